// The remote register against the same register calls in process: a card load and the
// listing of a year of 100,000 orders over loopback TLS to a real nakazy-server, with the
// round trips they took; and many workstations at once against one.
#include "BenchRegister.h"
#include "remote/RemoteEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"
#include "tests/remote/RemoteTestSupport.h"

#include <QCoreApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

using namespace nakazy;

namespace {

test::ServerProcess* server = nullptr;

std::shared_ptr<remote::RemoteEngine> remoteEngine(const std::string& workstation = "ws-01")
{
    return std::make_shared<remote::RemoteEngine>(test::workstationSettings(*server, workstation));
}

// One link per benchmark: in process, or through the server on a connection of its own.
ServerLink& localLink()
{
    static ServerLink link(bench::engine());
    return link;
}

// The year listed and loaded from: 100,000 orders.
const bench::BenchYear& listedYear()
{
    static const bench::BenchYear year = bench::yearOfSize(100000);
    return year;
}

void listYear(benchmark::State& state, ServerLink& link)
{
    std::size_t listed = 0;
    for (auto _ : state) {
        const OrderList orders = ListOrders(link, listedYear().year16);
        listed = orders.size();
        benchmark::DoNotOptimize(&orders);
    }
    if (listed != static_cast<std::size_t>(listedYear().orders))
        state.SkipWithError("ListOrders did not list every order");
}

void cardLoad(benchmark::State& state, ServerLink& link)
{
    const std::u16string number = u"50000";
    std::size_t characters = 0;
    for (auto _ : state) {
        characters = 0;
        if (OrderExists(link, listedYear().year16, number) != 0)
            for (int index = 0; index < kFieldCount; ++index)
                characters += ReadOrderField(link, listedYear().year16, number, index).size();
        benchmark::DoNotOptimize(characters);
    }
    if (characters == 0)
        state.SkipWithError("the card loaded nothing");
}

void BM_CardLoadInProcess(benchmark::State& state)
{
    cardLoad(state, localLink());
}

void BM_CardLoadRemote(benchmark::State& state)
{
    const auto engine = remoteEngine();
    ServerLink link(engine);
    OrderExists(link, listedYear().year16, u"1"); // connected before the measuring
    const long before = engine->counts().roundTrips;
    cardLoad(state, link);
    state.counters["round_trips"] = static_cast<double>(engine->counts().roundTrips - before) /
                                    static_cast<double>(state.iterations());
}

void BM_ListOrdersInProcess(benchmark::State& state)
{
    listYear(state, localLink());
}

// The processor time, in nanoseconds, that the server's connection processes (the children of
// its listening process) have taken so far.
double serverProcessorNanoseconds()
{
    double total = 0;
    std::ifstream children("/proc/" + std::to_string(server->pid()) + "/task/" +
                           std::to_string(server->pid()) + "/children");
    for (long child = 0; children >> child;) {
        std::ifstream schedstat("/proc/" + std::to_string(child) + "/schedstat");
        double onProcessor = 0;
        if (schedstat >> onProcessor)
            total += onProcessor;
    }
    return total;
}

void BM_ListOrdersRemote(benchmark::State& state)
{
    const auto engine = remoteEngine();
    ServerLink link(engine);
    CurrentYear(link);
    const long before = engine->counts().roundTrips;
    const double serverBefore = serverProcessorNanoseconds();
    listYear(state, link);
    const double listed = static_cast<double>(state.iterations()) * listedYear().orders;
    state.counters["round_trips"] = static_cast<double>(engine->counts().roundTrips - before) /
                                    static_cast<double>(state.iterations());
    state.counters["server_us_per_order"] =
        (serverProcessorNanoseconds() - serverBefore) / 1000 / listed;
}

// One run that nothing follows: the round trip itself.
void BM_RunInProcess(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CurrentYear(localLink()).size());
}

void BM_RunRemote(benchmark::State& state)
{
    ServerLink link(remoteEngine());
    for (auto _ : state)
        benchmark::DoNotOptimize(CurrentYear(link).size());
}

BENCHMARK(BM_RunInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunRemote)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardLoadInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardLoadRemote)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListOrdersInProcess)->Unit(benchmark::kMillisecond)->MinTime(1.5);
BENCHMARK(BM_ListOrdersRemote)->Unit(benchmark::kMillisecond)->MinTime(1.5);

// What one clerk's workstation does in a round: lists a small year, loads a card, saves one.
// Each benchmark thread is a workstation with a connection (and a server process) of its own.
constexpr std::u16string_view kBusyYear = u"2099";
constexpr int kBusyOrders = 200;

void BM_Workstations(benchmark::State& state)
{
    const auto engine = remoteEngine(state.thread_index() % 2 == 0 ? "ws-01" : "ws-02");
    ServerLink link(engine);
    // Its own order to save, 900 and up.
    const std::u16string own = fromUtf8(std::to_string(900 + state.thread_index()));
    CurrentYear(link);
    const long before = engine->counts().runs;
    const CardTexts texts{u"Наказ", u"Виконавець", u"Відділ", u"Контроль", u"Стан"};
    for (auto _ : state) {
        const OrderList rows = ListOrders(link, kBusyYear);
        if (rows.size() < kBusyOrders)
            state.SkipWithError("the busy year was not listed whole");
        OrderExists(link, kBusyYear, u"17");
        for (int index = 0; index < kFieldCount; ++index)
            benchmark::DoNotOptimize(ReadOrderField(link, kBusyYear, u"17", index).size());
        if (writeOrderCard(link, kBusyYear, own, texts).verdict != SaveVerdict::Written)
            state.SkipWithError("a save was not written");
    }
    state.counters["runs"] = benchmark::Counter(static_cast<double>(engine->counts().runs - before),
                                                benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Workstations)
    ->Threads(1)
    ->Threads(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        bench::openBenchRegister();
        bench::fillYear({kBusyOrders, "2099", std::u16string(kBusyYear)});
        server = new test::ServerProcess(
            {.arguments = {"--max-per-address", "64", "--max-per-certificate", "64"}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nakazy-bench-remote: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete server;
    return 0;
}
