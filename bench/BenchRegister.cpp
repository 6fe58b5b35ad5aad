/*
 * Prepares the register the benchmarks run on and measures the process that runs them.
 * openBenchRegister() sets the routine path, then either keeps a register already filled or starts
 * a test one and fills each year through eval(). The calls into M share the one engine that
 * engine() makes on first use, so the environment has to be set before it.
 */
#include "BenchRegister.h"

#include "inprocess/GtmEngine.h"
#include "register/Opening.h"
#include "tests/support/TestRegister.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>

namespace nakazy::bench {

namespace {

constexpr const char* kSizesVariable = "NAKAZY_BENCH_SIZES";
constexpr int kYearOfTenThousand = 2010; // each tenfold size the year after

} // namespace

BenchYear yearOfSize(int orders)
{
    // 10,000 or fewer give 2010. For 100,000 the loop steps once, to 2011; 25,000 gives 2011 too,
    // so two sizes within the same tenfold step share a year.
    int year = kYearOfTenThousand;
    for (int size = 10000; size < orders; size *= 10)
        ++year;
    const std::string text = std::to_string(year);
    // The digits are ASCII, so widening each char gives valid UTF-16.
    return {orders, text, std::u16string(text.begin(), text.end())};
}

std::vector<BenchYear> benchYears()
{
    const char* sizes = std::getenv(kSizesVariable);
    // An empty value counts as unset.
    std::istringstream list(sizes && *sizes ? sizes : "10000,100000");
    std::vector<BenchYear> years;
    for (std::string size; std::getline(list, size, ',');)
        years.push_back(yearOfSize(std::stoi(size)));
    return years;
}

void useBenchRoutines()
{
    const std::string routines = NAKAZY_BENCH_ROUTINE_OBJECTS "(" NAKAZY_BENCH_ROUTINE_SOURCES ")";
    setenv("gtmroutines", routines.c_str(), 1);
}

void openBenchRegister()
{
    useBenchRoutines();
    const char* sizes = std::getenv(kSizesVariable);
    if (sizes && *sizes && std::getenv("gtmgbldir"))
        return; // made and filled by scripts/bench
    test::TestRegister::start();
    for (const BenchYear& year : benchYears())
        fillYear(year);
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

void fillYear(const BenchYear& year)
{
    const std::string count = std::to_string(year.orders);
    // FILL answers with a count, and one that differs from the count asked for is a failure.
    const std::string answer = eval("$$FILL^NKZBENCH(\"" + year.year + "\"," + count + ")");
    if (answer != count)
        throw std::runtime_error("FILL^NKZBENCH answered " + answer);
}

long long answerBytes(const BenchYear& year)
{
    return std::stoll(eval("$$BYTES^NKZBENCH(\"" + year.year + "\")"));
}

long peakMemoryKiB()
{
    // The figure follows the six characters of the label; strtol skips the blanks before it and
    // stops at the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

} // namespace nakazy::bench
