// The remote register against the same register calls in process: a card load and the
// listing of a year of 100,000 orders over loopback TLS to a real nakazy-server, with the
// round trips they took, also as the windows make them (their runs on a thread of the link's
// own, WaitingEngine); and many workstations at once against one. What bounds a run through
// the server is measured beside it: the same work in M alone and a bare loopback round trip.
#include "BenchRegister.h"
#include "WholeProcess.h"
#include "remote/RemoteEngine.h"
#include "tests/remote/RemoteTestSupport.h"
#ifdef NAKAZY_BENCH_WINDOW
#include "windows/WaitingEngine.h"
#endif
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"
#include "tests/remote/RemoteTestSupport.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

#ifdef NAKAZY_BENCH_WINDOW
void BM_CardLoadWindow(benchmark::State& state)
{
    ServerLink link(std::make_shared<WaitingEngine>(remoteEngine()));
    OrderExists(link, listedYear().year16, u"1");
    cardLoad(state, link);
}
#endif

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

#ifdef NAKAZY_BENCH_WINDOW
void BM_ListOrdersWindow(benchmark::State& state)
{
    ServerLink link(std::make_shared<WaitingEngine>(remoteEngine()));
    CurrentYear(link);
    listYear(state, link);
}
#endif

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

#ifdef NAKAZY_BENCH_WINDOW
void BM_RunWindow(benchmark::State& state)
{
    ServerLink link(std::make_shared<WaitingEngine>(remoteEngine()));
    for (auto _ : state)
        benchmark::DoNotOptimize(CurrentYear(link).size());
}
#endif

BENCHMARK(BM_RunInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunRemote)->Unit(benchmark::kMicrosecond);
#ifdef NAKAZY_BENCH_WINDOW
BENCHMARK(BM_RunWindow)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_CardLoadInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardLoadRemote)->Unit(benchmark::kMicrosecond);
#ifdef NAKAZY_BENCH_WINDOW
BENCHMARK(BM_CardLoadWindow)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_ListOrdersInProcess)->Unit(benchmark::kMillisecond)->MinTime(1.5);
BENCHMARK(BM_ListOrdersRemote)->Unit(benchmark::kMillisecond)->MinTime(1.5);
#ifdef NAKAZY_BENCH_WINDOW
BENCHMARK(BM_ListOrdersWindow)->Unit(benchmark::kMillisecond)->MinTime(1.5);
#endif

// `nakazy-cli show` of one order as a whole process, through the server and in process, against
// an M process that opens the register and prints the same lines, two ways: "held", on the
// benchmarks' register, which this process has open (so every timed process only attaches
// GT.M's shared memory); and "alone", on a register of the same year that only the timed
// processes open, through a server of its own, so that each creates GT.M's shared memory and
// runs it down at its exit, as an office's first command of the day does. The six in turn,
// 15 rounds, each the same command.
constexpr int kShowRounds = 15;

// The register nobody holds, made and filled by nakazy-bench-fill (a process of its own, gone
// before the runs) with the listed year alone; its global directory.
std::string aloneRegister()
{
    const std::string folder = test::scratchFolder() + "/alone-register";
    std::filesystem::remove_all(folder);
    const std::string fill =
        std::filesystem::path(bench::cliPath()).replace_filename("nakazy-bench-fill").string();
    std::string printed;
    bench::timedRun({{fill, folder},
                     {{"NAKAZY_BENCH_SIZES", std::to_string(listedYear().orders)},
                      {"gtmgbldir", std::nullopt}}},
                    &printed);
    return printed.substr(0, printed.find('\n'));
}

// Waits until the server has no connection's process left (the last has run GT.M down), so
// that the next timed process finds the register closed.
void waitForNoConnections(const test::ServerProcess& via)
{
    const std::string pid = std::to_string(via.pid());
    const std::string children = "/proc/" + pid + "/task/" + pid + "/children";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (long child = 0; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::microseconds(200))) {
        std::ifstream list(children);
        if (!(list >> child))
            return;
    }
}

struct ShowProgram
{
    std::string name;
    bench::TimedProgram program;
    const test::ServerProcess* server = nullptr; // through it: its connection waited for
};

// The three programs of one way on the register of `globalDirectory`, the remote one via `via`.
void addShowPrograms(std::vector<ShowProgram>& programs, const std::string& way,
                     const std::string& globalDirectory, const test::ServerProcess& via)
{
    const std::string year = listedYear().year;
    const std::string number = std::to_string(listedYear().orders / 3);
    // No server configuration of this machine's, no GT.M settings of this process's.
    static const std::string noConfig = test::scratchFolder() + "/no-config";
    std::filesystem::create_directories(noConfig);
    const bench::EnvironmentChanges cli = {{"gtmroutines", std::nullopt},
                                           {"gtm_dist", std::nullopt},
                                           {"GTMCI", std::nullopt},
                                           {"XDG_CONFIG_HOME", noConfig},
                                           {"NAKAZY_SERVER_CONF", std::nullopt},
                                           {"gtmgbldir", globalDirectory}};
    bench::EnvironmentChanges remote = cli;
    remote["NAKAZY_SERVER_CONF"] =
        test::writeServerConf(test::workstationSettings(via, "ws-01"), "show-" + way);
    bench::EnvironmentChanges m = bench::mumpsEnvironment();
    m["gtmgbldir"] = globalDirectory;
    programs.push_back({"remote_" + way, {{bench::cliPath(), "show", year, number}, remote}, &via});
    programs.push_back({"local_" + way, {{bench::cliPath(), "show", year, number}, cli}});
    programs.push_back(
        {"m_" + way, {{bench::mumpsPath(), "-run", "SHOW^NKZBENCH", year + " " + number}, m}});
}

double timedShow(const ShowProgram& show, std::string* output = nullptr)
{
    const double seconds = bench::timedRun(show.program, output);
    if (show.server)
        waitForNoConnections(*show.server);
    return seconds;
}

void BM_ShowWholeProcess(benchmark::State& state)
{
    static const std::string alone = aloneRegister(); // once for every repetition
    test::ServerProcess aloneServer(
        {.arguments = {"--max-per-address", "64"}, .environment = {{"gtmgbldir", alone}}});
    std::vector<ShowProgram> programs;
    addShowPrograms(programs, "alone", alone, aloneServer);
    addShowPrograms(programs, "held", std::getenv("gtmgbldir"), *server);
    std::map<std::string, std::string> printed;
    for (const ShowProgram& show : programs)
        timedShow(show, &printed[show.name]);
    for (const auto& [name, lines] : printed)
        if (lines != printed["m_held"]) {
            state.SkipWithError("nakazy-cli show and SHOW^NKZBENCH print different lines");
            return;
        }
    std::map<std::string, std::vector<double>> times;
    for (auto _ : state)
        for (int round = 0; round < kShowRounds; ++round)
            for (const ShowProgram& show : programs)
                times[show.name].push_back(timedShow(show));
    for (const auto& [name, measured] : times) {
        state.counters[name + "_ms_min"] = bench::minimumOf(measured) * 1e3;
        state.counters[name + "_ms_median"] = bench::medianOf(measured) * 1e3;
    }
}

BENCHMARK(BM_ShowWholeProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    state.counters["rounds"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Workstations)
    ->Threads(1)
    ->Threads(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// The anchors, in M alone in this process (no link, no wire): a card load of the order the
// remote one loads ($D, then its five fields; 1,000 to a call-in), and one clerk's round as
// BM_Workstations makes it (ROUNDS^NKZBENCH: the year of 200 listed by PIPP, a card read, a
// save of five fields in one transaction), its own order 899.
constexpr int kCardLoadsPerCall = 1000;

void BM_CardLoadInM(benchmark::State& state)
{
    std::string characters;
    for (auto _ : state)
        characters = bench::eval("$$CARDS^NKZBENCH(\"" + listedYear().year + "\"," +
                                 std::to_string(kCardLoadsPerCall) + ",1,0)");
    if (characters.empty() || characters == "0")
        state.SkipWithError("the cards loaded nothing");
    state.counters["card_load"] =
        benchmark::Counter(kCardLoadsPerCall, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void BM_RoundInM(benchmark::State& state)
{
    const std::string round = "$$ROUNDS^NKZBENCH(\"" + toUtf8(kBusyYear) + "\",17,899,1)";
    std::string listed;
    for (auto _ : state)
        listed = bench::eval(round);
    if (listed.empty() || std::stoi(listed) < kBusyOrders)
        state.SkipWithError("the busy year was not listed whole");
    state.counters["rounds"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A bare round trip over loopback TCP, 64 bytes each way, to a thread that echoes them: what
// the kernel's wake-ups cost a run through the server before TLS, the frames and GT.M.
void BM_LoopbackRoundTrip(benchmark::State& state)
{
    const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 1) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listening);
        state.SkipWithError("no loopback socket");
        return;
    }
    std::thread echo([listening] {
        const int peer = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        char bytes[64];
        for (ssize_t got; (got = read(peer, bytes, sizeof bytes)) > 0;)
            if (write(peer, bytes, static_cast<std::size_t>(got)) != got)
                break;
        close(peer);
    });
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected)
        shutdown(listening, SHUT_RDWR); // the echo's accept returns
    char bytes[64] = {};
    for (auto _ : state) {
        if (!connected || write(fd, bytes, sizeof bytes) != sizeof bytes) {
            state.SkipWithError("the echo broke");
            break;
        }
        for (std::size_t have = 0; have < sizeof bytes;) {
            const ssize_t got = read(fd, bytes + have, sizeof bytes - have);
            if (got <= 0)
                break;
            have += static_cast<std::size_t>(got);
        }
    }
    close(fd);
    echo.join();
    close(listening);
}

BENCHMARK(BM_CardLoadInM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundInM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopbackRoundTrip)->Unit(benchmark::kMicrosecond);

// A card's save, its five writes, each save to an order of its own in a year nothing lists;
// with the register's journal fsyncs a save, as GT.M counts them for the database (JFS of its
// statistics, which every process that has the register open adds to: the server's too).
constexpr std::string_view kSavedYear = "2098";

double journalFsyncs()
{
    const std::string stats = bench::eval("$VIEW(\"GVSTATS\",\"DEFAULT\")");
    const std::size_t at = stats.find("JFS:");
    return at == std::string::npos ? -1 : std::stod(stats.substr(at + 4));
}

void saveCards(benchmark::State& state, ServerLink& link, long& number)
{
    const CardTexts texts = {
        u"Про затвердження положення про відділ кадрів", u"Наказ директора від 12.03.2026 року",
        u"Відділ кадрів, виконавець Петренко О. В.", u"Контроль покладено на заступника директора",
        u"Ознайомлено: бухгалтерія, 12 осіб"};
    const std::u16string year = fromUtf8(kSavedYear);
    const double fsyncsBefore = journalFsyncs();
    SaveOutcome outcome;
    for (auto _ : state)
        outcome = writeOrderCard(link, year, fromUtf8(std::to_string(++number)), texts);
    if (outcome.verdict != SaveVerdict::Written)
        state.SkipWithError("the save was not written");
    state.counters["journal_fsyncs"] =
        (journalFsyncs() - fsyncsBefore) / static_cast<double>(state.iterations());
}

void BM_SaveInProcess(benchmark::State& state)
{
    static long number = 0;
    saveCards(state, localLink(), number);
}

void BM_SaveRemote(benchmark::State& state)
{
    static long number = 500000;
    ServerLink link(remoteEngine());
    CurrentYear(link); // connected before the measuring
    saveCards(state, link, number);
}

// The anchor of a save: the same five fields in one transaction in M alone (SAVES^NKZBENCH), 100
// saves to a call-in, each to an order of its own in a year of its own; in real time, as its
// journal fsync waits for the disk.
constexpr int kSavesPerCall = 100;

void BM_SaveInM(benchmark::State& state)
{
    static long number = 0;
    std::string saved;
    const double fsyncsBefore = journalFsyncs();
    for (auto _ : state) {
        saved = bench::eval("$$SAVES^NKZBENCH(2097," + std::to_string(number + 1) + "," +
                            std::to_string(kSavesPerCall) + ")");
        number += kSavesPerCall;
    }
    if (saved != std::to_string(kSavesPerCall))
        state.SkipWithError("the saves were not made");
    state.counters["save"] = benchmark::Counter(
        kSavesPerCall, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["journal_fsyncs"] =
        (journalFsyncs() - fsyncsBefore) / static_cast<double>(state.iterations() * kSavesPerCall);
}

BENCHMARK(BM_SaveInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRemote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveInM)->UseRealTime()->Unit(benchmark::kMillisecond);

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
