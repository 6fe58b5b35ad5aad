#include "BenchRegister.h"

#include "GtmEngine.h"
#include "RegisterCalls.h"
#include "RegisterFolder.h"
#include "TestRegister.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace nakazy::bench {

void useBenchRoutines()
{
    const std::string routines = NAKAZY_BENCH_ROUTINE_OBJECTS "(" NAKAZY_BENCH_ROUTINE_SOURCES ")";
    setenv("gtmroutines", routines.c_str(), 1);
}

void makeThrowAwayRegister()
{
    test::TestRegister::start();
}

void listFilledYear(benchmark::State& state, ServerLink& link)
{
    std::size_t listed = 0;
    for (auto _ : state) {
        const OrderList rows = ListOrders(link, kYear16);
        listed = rows.size();
        benchmark::DoNotOptimize(&rows);
    }
    if (listed != kOrders)
        state.SkipWithError("ListOrders did not list every order");
    state.counters["orders"] = static_cast<double>(listed);
}

std::shared_ptr<GtmEngine> engine()
{
    static const auto engine = std::make_shared<GtmEngine>(openLocalRegister());
    return engine;
}

std::string eval(std::string_view code)
{
    const auto engine = bench::engine();
    if (!engine->startError().empty())
        throw std::runtime_error(engine->startError());
    const GtmEngine::RunnerOutcome outcome = engine->callRunner(code, {});
    if (outcome.status != 0 || !outcome.error.empty())
        throw std::runtime_error("M code failed: " + std::string(code) + ": " +
                                 std::string(outcome.error));
    return std::string(outcome.value);
}

void fillYear(std::string_view year, int count)
{
    const std::string answer =
        eval("$$FILL^NKZBENCH(\"" + std::string(year) + "\"," + std::to_string(count) + ")");
    if (answer != std::to_string(count))
        throw std::runtime_error("FILL^NKZBENCH answered " + answer);
}

long peakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

} // namespace nakazy::bench
