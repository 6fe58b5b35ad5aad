// The link's own cost on the benchmarks' register: ListOrders of each year against the bare
// call-ins of the same PIPP runs (and the same walk in M alone), a card load of fresh numbers
// against the same number again and again, a save, and one run through ServerLink against the
// bare call-in.
#include "BenchRegister.h"
#include "inprocess/GtmEngine.h"
#include "serverlink/CodeShape.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <numeric>
#include <random>
#include <string>

using namespace nakazy;
using bench::BenchYear;

namespace {

ServerLink& benchLink()
{
    static ServerLink link(bench::engine());
    return link;
}

// Large years are listed once per repetition: one listing of a million orders takes seconds.
void listingIterations(benchmark::internal::Benchmark* benchmark, const BenchYear& year)
{
    benchmark->Unit(benchmark::kMillisecond);
    if (year.orders >= 1000000)
        benchmark->Iterations(1);
    else
        benchmark->MinTime(1.0);
}

void BM_LinkRun(benchmark::State& state, const char16_t* code)
{
    ServerLink& link = benchLink();
    link.setP0(u"");
    for (auto _ : state) {
        link.RunCode(code);
        benchmark::DoNotOptimize(link.ResultValueUtf8().data());
    }
    if (!link.ErrorText().empty() || link.ResultValue().empty())
        state.SkipWithError("the run failed");
}

// The call-in that the link makes for the code: its shape's entry, or the general runner.
void BM_BareCallIn(benchmark::State& state, const char* code)
{
    const auto engine = bench::engine();
    const RecognisedCode recognised = recogniseCode(code);
    GtmEngine::RunnerOutcome outcome;
    for (auto _ : state) {
        outcome = recognised.shape == CodeShape::Other ? engine->callRunner(code, "")
                                                       : engine->callShape(recognised, "");
        benchmark::DoNotOptimize(outcome.value.data());
    }
    if (outcome.status != 0 || !outcome.error.empty() || outcome.value.empty())
        state.SkipWithError("the call-in failed");
}

BENCHMARK_CAPTURE(BM_LinkRun, data, u"$$DATA^NAKAZY(.P0)");
BENCHMARK_CAPTURE(BM_BareCallIn, data, "$$DATA^NAKAZY(.P0)");
BENCHMARK_CAPTURE(BM_LinkRun, one, u"1");
BENCHMARK_CAPTURE(BM_BareCallIn, one, "1");

// The page faults a listing took, each iteration's counted.
void countPageFaults(benchmark::State& state, long before)
{
    state.counters["page_faults"] =
        static_cast<double>(bench::pageFaults() - before) / static_cast<double>(state.iterations());
}

void BM_ListOrders(benchmark::State& state, const BenchYear& year)
{
    std::size_t listed = 0;
    const long faults = bench::pageFaults();
    for (auto _ : state) {
        const OrderList orders = ListOrders(benchLink(), year.year16);
        listed = orders.size();
        benchmark::DoNotOptimize(&orders);
    }
    countPageFaults(state, faults);
    if (listed != static_cast<std::size_t>(year.orders))
        state.SkipWithError("ListOrders did not list every order");
}

// The same PIPP runs as ListOrders makes, on the bare call-in of the entry the link uses: the
// floor of any link over this engine, with no text converted, copied or kept.
void BM_PippBareCallIns(benchmark::State& state, const BenchYear& year)
{
    const auto engine = bench::engine();
    const RecognisedCode pipp = recogniseCode("$$PIPP^NAKAZY(.P0)");
    std::string cursor;
    int listed = 0;
    for (auto _ : state) {
        cursor = year.year + "*";
        listed = 0;
        for (;;) {
            const GtmEngine::RunnerOutcome outcome = engine->callShape(pipp, cursor);
            if (outcome.status != 0 || outcome.value.empty() || !outcome.error.empty())
                break;
            cursor = outcome.p0;
            ++listed;
        }
    }
    if (listed != year.orders)
        state.SkipWithError("the bare call-ins did not list every order");
}

// The same walk as one run of M: PIPP called from M, no call-in per order.
void BM_PippLoopInM(benchmark::State& state, const BenchYear& year)
{
    const auto engine = bench::engine();
    const std::string code = "$$LOOP^NKZBENCH(\"" + year.year + "\")";
    std::string listed;
    const long faults = bench::pageFaults();
    for (auto _ : state)
        listed = engine->callRunner(code, "").value;
    countPageFaults(state, faults);
    if (listed != std::to_string(year.orders))
        state.SkipWithError("the M loop did not list every order");
}

// The card's runs when a number is typed: the existence test and five reads.
std::size_t loadCard(ServerLink& link, const std::u16string& year, const std::u16string& number)
{
    std::size_t characters = 0;
    if (OrderExists(link, year, number) != 0)
        for (int index = 0; index < kFieldCount; ++index)
            characters += ReadOrderField(link, year, number, index).size();
    return characters;
}

std::u16string numberText(int number)
{
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

// Card loads of numbers drawn at random without repeats from the largest year, so that no code
// text is seen twice; and of one number again and again. The same count of loads each.
constexpr int kCardLoads = 20000;

void BM_CardLoadFresh(benchmark::State& state, const BenchYear& year)
{
    // Every repetition goes on where the one before it stopped.
    static const std::vector<int> numbers = [&year] {
        std::vector<int> shuffled(static_cast<std::size_t>(year.orders));
        std::iota(shuffled.begin(), shuffled.end(), 1);
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20260101));
        return shuffled;
    }();
    static std::size_t next = 0;
    std::size_t characters = 0;
    for (auto _ : state) {
        characters = loadCard(benchLink(), year.year16, numberText(numbers[next]));
        next = (next + 1) % numbers.size();
        benchmark::DoNotOptimize(characters);
    }
    if (characters == 0)
        state.SkipWithError("the card loaded nothing");
}

void BM_CardLoadSame(benchmark::State& state, const BenchYear& year)
{
    std::size_t characters = 0;
    for (auto _ : state) {
        characters = loadCard(benchLink(), year.year16, numberText(year.orders / 2));
        benchmark::DoNotOptimize(characters);
    }
    if (characters == 0)
        state.SkipWithError("the card loaded nothing");
}

// The same card loads in M alone, kCardLoadsPerCall to a call-in: what the database itself
// costs for a fresh number against the same one, with no link around the runs.
constexpr int kCardLoadsPerCall = 1000;

void BM_CardLoadsInM(benchmark::State& state, const BenchYear& year, bool fresh)
{
    // Far from the numbers the link's benchmark starts with; each repetition goes on.
    static long from = year.orders / 2;
    std::string characters;
    for (auto _ : state) {
        characters = bench::eval("$$CARDS^NKZBENCH(\"" + year.year + "\"," +
                                 std::to_string(kCardLoadsPerCall) + "," + std::to_string(from) +
                                 "," + (fresh ? "1" : "0") + ")");
        if (fresh)
            from += kCardLoadsPerCall;
    }
    if (characters.empty() || characters == "0")
        state.SkipWithError("the cards loaded nothing");
}

// The save's five journaled writes, each to an order of its own in a year no listing reads.
void BM_Save(benchmark::State& state)
{
    const CardTexts texts = {
        u"Про затвердження положення про відділ кадрів", u"Наказ директора від 12.03.2026 року",
        u"Відділ кадрів, виконавець Петренко О. В.", u"Контроль покладено на заступника директора",
        u"Ознайомлено: бухгалтерія, 12 осіб"};
    int number = 0;
    SaveOutcome outcome;
    for (auto _ : state)
        outcome = writeOrderCard(benchLink(), u"2099", numberText(++number), texts);
    if (outcome.verdict != SaveVerdict::Written)
        state.SkipWithError("the save was not written");
}

void registerBenchmarks()
{
    const std::vector<BenchYear> years = bench::benchYears();
    for (const BenchYear& year : years) {
        const std::string size = "/" + std::to_string(year.orders);
        listingIterations(
            benchmark::RegisterBenchmark(("BM_ListOrders" + size).c_str(), BM_ListOrders, year),
            year);
        listingIterations(benchmark::RegisterBenchmark(("BM_PippBareCallIns" + size).c_str(),
                                                       BM_PippBareCallIns, year),
                          year);
        listingIterations(
            benchmark::RegisterBenchmark(("BM_PippLoopInM" + size).c_str(), BM_PippLoopInM, year),
            year);
    }
    const BenchYear& largest = years.back();
    const int loads = std::min(kCardLoads, largest.orders);
    benchmark::RegisterBenchmark("BM_CardLoadFresh", BM_CardLoadFresh, largest)
        ->Iterations(loads)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_CardLoadSame", BM_CardLoadSame, largest)
        ->Iterations(loads)
        ->Unit(benchmark::kMicrosecond);
    for (const bool fresh : {true, false})
        benchmark::RegisterBenchmark(fresh ? "BM_CardLoadsInM/fresh" : "BM_CardLoadsInM/same",
                                     BM_CardLoadsInM, largest, fresh)
            ->Iterations(std::max(1, loads / kCardLoadsPerCall))
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Save", BM_Save)
        ->Iterations(200)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        bench::openBenchRegister();
        registerBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nakazy-bench-link: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
