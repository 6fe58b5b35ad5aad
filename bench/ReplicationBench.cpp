// The register kept on two hosts (two nakazy-server processes with GT.M's replication between
// them on loopback, as the replication's tests start them): a save's time with a standby
// against a server without one; the standby's lag while twenty workstations write; and, in
// rounds, the time from the primary's death (every process of its host killed) to the
// workstations writing again, with the administrator's promote retried every 0.1 s.
// Beside the pair, a bare GT.M pair of the same settings that no nakazy process runs (BarePair):
// GT.M's own time to bring a transaction to the standby, the floor of the primary's wait.
// Beside them, the save's own floor (its transaction in M on the first server's register), and
// PostgreSQL with a streaming standby (PostgresPair), when the build has its client library.
// Prints "NAME VALUE..." lines for scripts/bench (times in milliseconds).
#include "BarePair.h"
#ifdef NAKAZY_BENCH_POSTGRES
#include "PostgresPair.h"
#endif
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"
#include "tests/remote/ReplicationPair.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <unistd.h>

using namespace nakazy;
using Clock = std::chrono::steady_clock;
using test::Host;
using namespace std::chrono_literals;

namespace {

constexpr int kWorkstations = 20;
constexpr int kSaveRounds = 5;
constexpr int kSavesPerRound = 200;
constexpr int kFailoverRounds = 3;

double millisecondsSince(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void printSeries(const char* name, const std::vector<double>& values)
{
    std::printf("%s", name);
    for (const double value : values)
        std::printf(" %.3f", value);
    std::printf("\n");
    std::fflush(stdout);
}

class Bench : public test::ReplicationPair
{
public:
    Bench() { serverArguments_ = {"--max-per-address", "64", "--max-per-certificate", "64"}; }

    // A save's time through a server without a standby and through the pair's primary; the
    // one-transaction floor on the first server's register; the bare pair's commit alone and
    // with its wait for the standby's receive pool (and for its update process); PostgreSQL's
    // save with each of its commit's waits: in rounds taken in turn, the milliseconds each
    // took in each round (the mean of its kSavesPerRound saves or commits).
    void saves()
    {
        const std::string alone = test::scratchFolder() + "/alone";
        test::ServerProcess server(
            {.arguments = {"--register", alone}, .environment = {{"gtmgbldir", std::nullopt}}});
        startPair();
        bench::BarePair bare;
        ServerLink withoutStandby(
            std::make_shared<remote::RemoteEngine>(test::workstationSettings(server)));
        ServerLink withStandby(
            std::make_shared<remote::RemoteEngine>(test::workstationSettings(*primary_.server)));
        bench::OneTransaction oneTransaction(alone);
        long number = 1;
        std::vector<std::pair<std::string, std::function<double()>>> figures = {
            {"save_without_standby_ms", [&] { return timeSaves(withoutStandby, number); }},
            {"save_with_standby_ms", [&] { return timeSaves(withStandby, number); }},
            {"m_one_transaction_ms",
             [&] { return meanOf([&] { return oneTransaction.commit(); }); }},
            {"bare_pair_commit_ms", [&] { return meanOf([&] { return bare.commitOnly(); }); }},
            {"bare_pair_received_ms",
             [&] { return meanOf([&] { return bare.commitAndAwait(false); }); }},
            {"bare_pair_applied_ms",
             [&] { return meanOf([&] { return bare.commitAndAwait(true); }); }}};
#ifdef NAKAZY_BENCH_POSTGRES
        const std::unique_ptr<bench::PostgresPair> postgres = startPostgres();
        long postgresNumber = 0; // each save a new order, as on the servers
        for (std::size_t wait = 0; postgres && wait < bench::kPostgresWaits.size(); ++wait)
            figures.emplace_back(
                std::string("postgres_") + bench::kPostgresWaits[wait] + "_ms", [&, wait] {
                    return meanOf([&] { return postgres->save(wait, ++postgresNumber); });
                });
#endif
        std::vector<std::vector<double>> series(figures.size());
        for (int round = 0; round <= kSaveRounds; ++round) { // round 0 warms all up
            for (std::size_t figure = 0; figure < figures.size(); ++figure) {
                const double value = figures[figure].second();
                if (round > 0)
                    series[figure].push_back(value);
            }
            number += kSavesPerRound;
        }
        for (std::size_t figure = 0; figure < figures.size(); ++figure)
            printSeries(figures[figure].first.c_str(), series[figure]);
    }

    // Twenty workstations writing for 5 s: the lag sampled meanwhile, in transactions (posted
    // on the primary against received on the standby, read at once) and in milliseconds (from
    // reading the primary's posted number until the standby has received it, and until it has
    // applied it, which is what a save waits for); then how long after the last save the
    // standby had applied everything.
    void lag()
    {
        std::vector<std::unique_ptr<test::Workstation>> workstations;
        for (int index = 0; index < kWorkstations; ++index)
            workstations.push_back(std::make_unique<test::Workstation>(
                100000L * (index + 1), test::workstationSettings(*primary_.server)));
        const long long postedBefore = posted(primary_);
        const Clock::time_point began = Clock::now();
        std::vector<double> transactions, milliseconds, appliedMilliseconds, probes;
        std::this_thread::sleep_for(500ms);
        while (millisecondsSince(began) < 5000) {
            const Clock::time_point probe = Clock::now();
            const long long now = posted(primary_);
            probes.push_back(millisecondsSince(probe));
            const Clock::time_point read = Clock::now();
            long long received = this->received(standby_);
            transactions.push_back(static_cast<double>(std::max(0LL, now - received)));
            while (received < now && millisecondsSince(read) < 30000)
                received = this->received(standby_);
            milliseconds.push_back(millisecondsSince(read));
            while (applied(standby_) < now && millisecondsSince(read) < 30000)
                ;
            appliedMilliseconds.push_back(millisecondsSince(read));
        }
        long acknowledged = 0;
        for (const auto& workstation : workstations) {
            workstation->finish();
            acknowledged += workstation->acknowledged();
        }
        const double seconds = millisecondsSince(began) / 1000;
        const Clock::time_point stopped = Clock::now();
        const long long last = posted(primary_);
        while (applied(standby_) < last && millisecondsSince(stopped) < 60000)
            std::this_thread::sleep_for(10ms);
        const double caughtUp = millisecondsSince(stopped);
        printSeries("lag_transactions", transactions);
        printSeries("lag_ms", milliseconds);
        printSeries("lag_applied_ms", appliedMilliseconds);
        printSeries("lag_probe_ms", probes);
        std::printf("lag_saves_per_second %.0f\nlag_transactions_per_second %.0f\n"
                    "lag_caught_up_ms %.1f\n",
                    static_cast<double>(acknowledged) / seconds,
                    static_cast<double>(last - postedBefore) / seconds, caughtUp);
        std::fflush(stdout);
    }

    // Rounds of: twenty workstations (each naming both hosts) writing, every process of the
    // primary's host killed, the standby promoted (retried every 0.1 s); how long the promote
    // took from the kill, and from its end how long until a first, then every, workstation had
    // a save acknowledged again; then the old primary rejoined and started as the standby.
    void failovers()
    {
        Host* primary = &primary_;
        Host* standby = &standby_;
        std::vector<double> promote, first, every;
        for (int round = 0; round < kFailoverRounds; ++round) {
            std::vector<std::unique_ptr<test::Workstation>> workstations;
            for (int index = 0; index < kWorkstations; ++index) {
                remote::ServerSettings both = test::workstationSettings(*primary->server);
                both.otherAddresses = {standby->server->address()};
                workstations.push_back(std::make_unique<test::Workstation>(
                    10000000L * (round + 1) + 100000L * index, both));
            }
            std::this_thread::sleep_for(1500ms);
            test::killEveryProcessOf(*primary);
            const Clock::time_point killed = Clock::now();
            while (administer({"promote", "--yes"}, *standby).exitCode != 0) {
                if (millisecondsSince(killed) > 60000)
                    throw std::runtime_error("promote did not succeed within a minute");
                std::this_thread::sleep_for(100ms);
            }
            const Clock::time_point promoted = Clock::now();
            promote.push_back(std::chrono::duration<double, std::milli>(promoted - killed).count());
            std::vector<double> resumed;
            for (const auto& workstation : workstations) {
                while (workstation->lastAcknowledged() < promoted &&
                       millisecondsSince(promoted) < 120000)
                    std::this_thread::sleep_for(1ms);
                resumed.push_back(std::chrono::duration<double, std::milli>(
                                      workstation->lastAcknowledged() - promoted)
                                      .count());
            }
            first.push_back(*std::min_element(resumed.begin(), resumed.end()));
            every.push_back(*std::max_element(resumed.begin(), resumed.end()));
            workstations.clear();
            const test::ProgramResult rejoined = administer({"rejoin"}, *primary);
            if (rejoined.exitCode != 0)
                throw std::runtime_error("rejoin failed: " + rejoined.out + rejoined.err);
            start(*primary, "standby", *standby);
            std::swap(primary, standby);
        }
        printSeries("failover_promote_ms", promote);
        printSeries("failover_first_save_ms", first);
        printSeries("failover_every_save_ms", every);
    }

private:
#ifdef NAKAZY_BENCH_POSTGRES
    // PostgreSQL's pair, or none (said on the standard error) when its programs are not there.
    static std::unique_ptr<bench::PostgresPair> startPostgres()
    {
        if (access(NAKAZY_BENCH_POSTGRES_BIN "/postgres", X_OK) != 0) {
            std::fprintf(stderr, "nakazy-bench-replication: no PostgreSQL in %s, not measured\n",
                         NAKAZY_BENCH_POSTGRES_BIN);
            return nullptr;
        }
        return std::make_unique<bench::PostgresPair>(NAKAZY_BENCH_POSTGRES_BIN);
    }
#endif

    // Running GT.M's replication tools on a host's register, in its folder.
    static detail::GtmToolRun tool(const Host& host, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {detail::gtmTool("mupip"), "replicate"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::filesystem::path folder = host.folder;
        return detail::runGtmToolFor(
            argv, "", (folder / "nakazy.gld").string(),
            {host.folder, -1, {"gtm_repl_instance=" + (folder / "nakazy.repl").string()}});
    }
    static long long posted(const Host& host)
    {
        return detail::numberAfter(tool(host, {"-source", "-showbacklog"}).output,
                                   "sequence number posted");
    }
    static long long received(const Host& host)
    {
        return detail::numberBefore(tool(host, {"-receiver", "-showbacklog"}).output,
                                    ": sequence number of last transaction received");
    }
    static long long applied(const Host& host)
    {
        return detail::numberBefore(tool(host, {"-receiver", "-showbacklog"}).output,
                                    ": sequence number of last transaction processed");
    }

    // The mean of kSavesPerRound times `measure` gives.
    template <typename Measure> static double meanOf(const Measure& measure)
    {
        double total = 0;
        for (int k = 0; k < kSavesPerRound; ++k)
            total += measure();
        return total / kSavesPerRound;
    }

    // The mean time of one save in a round of them on `link`, orders `first` and up.
    static double timeSaves(ServerLink& link, long first)
    {
        const Clock::time_point began = Clock::now();
        for (long number = first; number < first + kSavesPerRound; ++number)
            if (writeOrderCard(link, u"2026", fromUtf8(std::to_string(number)),
                               test::cardOf(number))
                    .verdict != SaveVerdict::Written)
                throw std::runtime_error("a save was not written: " + toUtf8(link.ErrorText()));
        return millisecondsSince(began) / kSavesPerRound;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    try {
        if (const Status gtm = prepareGtmEnvironment(); !gtm)
            throw std::runtime_error(gtm.why());
        Bench bench;
        bench.saves();
        bench.lag();
        bench.failovers();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nakazy-bench-replication: %s\n", e.what());
        return 1;
    }
    return 0;
}
