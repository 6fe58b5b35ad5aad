// The link's own cost: one run through ServerLink against the bare call-in with the same
// code, the order listing against the same PIPP calls made in M alone, and a card load.
#include "BenchRegister.h"
#include "GtmEngine.h"
#include "RegisterCalls.h"
#include "ServerLink.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <string>

using namespace nakazy;

namespace {

ServerLink& benchLink()
{
    static ServerLink link(bench::engine());
    return link;
}

void BM_LinkRun(benchmark::State& state, const char16_t* code)
{
    ServerLink& link = benchLink();
    link.setP0(u"");
    for (auto _ : state) {
        link.RunCode(code);
        benchmark::DoNotOptimize(link.ResultValue().data());
    }
    if (!link.ErrorText().empty() || link.ResultValue().empty())
        state.SkipWithError("the run failed");
}

void BM_BareCallIn(benchmark::State& state, const char* code)
{
    const auto engine = bench::engine();
    GtmEngine::RunnerOutcome outcome;
    for (auto _ : state) {
        outcome = engine->callRunner(code, "");
        benchmark::DoNotOptimize(outcome.value.data());
    }
    if (outcome.status != 0 || !outcome.error.empty() || outcome.value.empty())
        state.SkipWithError("the call-in failed");
}

BENCHMARK_CAPTURE(BM_LinkRun, data, u"$$DATA^NAKAZY(.P0)");
BENCHMARK_CAPTURE(BM_BareCallIn, data, "$$DATA^NAKAZY(.P0)");
BENCHMARK_CAPTURE(BM_LinkRun, one, u"1");
BENCHMARK_CAPTURE(BM_BareCallIn, one, "1");

void BM_ListOrders(benchmark::State& state)
{
    bench::listFilledYear(state, benchLink());
}

void BM_PippLoopInM(benchmark::State& state)
{
    const auto engine = bench::engine();
    const std::string code = "$$LOOP^NKZBENCH(\"" + std::string(bench::kYear) + "\")";
    std::string listed;
    for (auto _ : state)
        listed = engine->callRunner(code, "").value;
    if (listed != std::to_string(bench::kOrders))
        state.SkipWithError("the M loop did not list every order");
    state.counters["orders"] = std::stod(listed.empty() ? "0" : listed);
}

// The same PIPP runs as ListOrders makes, on the bare call-in: the floor that any link over
// this runner has, without texts converted or records cut.
void BM_PippLoopBareCallIn(benchmark::State& state)
{
    const auto engine = bench::engine();
    const std::string start = std::string(bench::kYear) + "*";
    std::string cursor;
    int listed = 0;
    for (auto _ : state) {
        cursor = start;
        listed = 0;
        for (;;) {
            const GtmEngine::RunnerOutcome outcome =
                engine->callRunner("$$PIPP^NAKAZY(.P0)", cursor);
            if (outcome.status != 0 || outcome.value.empty() || !outcome.error.empty())
                break;
            cursor = outcome.p0;
            ++listed;
        }
    }
    if (listed != bench::kOrders)
        state.SkipWithError("the bare call-in loop did not list every order");
    state.counters["orders"] = listed;
}

BENCHMARK(BM_ListOrders)->Unit(benchmark::kMillisecond)->MinTime(1.5);
BENCHMARK(BM_PippLoopInM)->Unit(benchmark::kMillisecond)->MinTime(1.5);
BENCHMARK(BM_PippLoopBareCallIn)->Unit(benchmark::kMillisecond)->MinTime(1.5);

// What the order card does when a number is typed: one existence test and five reads.
void BM_CardLoad(benchmark::State& state)
{
    ServerLink& link = benchLink();
    const std::u16string number = u"50000";
    std::size_t characters = 0;
    for (auto _ : state) {
        characters = 0;
        if (OrderExists(link, bench::kYear16, number) != 0)
            for (int index = 0; index < kFieldCount; ++index)
                characters += ReadOrderField(link, bench::kYear16, number, index).size();
        benchmark::DoNotOptimize(characters);
    }
    if (characters == 0)
        state.SkipWithError("the card loaded nothing");
}

BENCHMARK(BM_CardLoad)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        bench::useBenchRoutines();
        bench::makeThrowAwayRegister();
        bench::fillYear(bench::kYear, bench::kOrders);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nakazy-bench-link: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
