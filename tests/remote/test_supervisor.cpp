// The supervisor's own machinery, with real processes: what a connection's process may say on
// its line, what a forked child keeps of the server, how the processes a role keeps are started
// again and retired, and the role's changes as the register's record tells them.
#include "daemon/ChildTable.h"
#include "daemon/ConnectionCare.h"
#include "daemon/ForkChild.h"
#include "daemon/KeptChildren.h"
#include "daemon/PairRole.h"
#include "daemon/SupervisorLine.h"
#include "log/Log.h"
#include "register/PairRecord.h"
#include "tests/support/StandardErrorCapture.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nakazy::remote {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(SupervisorLine, readsEachWholeLineAsOneMessage)
{
    using Kind = SupervisorMessage::Kind;
    struct Case
    {
        std::string received;
        std::optional<Kind> kind; // nothing: no whole line yet
        PeerKind peer = PeerKind::Workstation;
        std::string serial;
    };
    const Case cases[] = {
        {"speaks\n", Kind::Speaks, PeerKind::Workstation, ""},
        {"accepted 0A1B\n", Kind::Accepted, PeerKind::Workstation, "0A1B"},
        {"reports 0A1B\n", Kind::Accepted, PeerKind::StandbyReports, "0A1B"},
        {"ending\n", Kind::Ending, PeerKind::Workstation, ""},
        // Runs are told by the run word, never on the line.
        {"run\n", Kind::Unknown, PeerKind::Workstation, ""},
        {"accepted \n", Kind::Unknown, PeerKind::Workstation, ""},
        {"reports\n", Kind::Unknown, PeerKind::Workstation, ""},
        {"run now\n", Kind::Unknown, PeerKind::Workstation, ""},
        {"accepted 0A1B", std::nullopt, PeerKind::Workstation, ""},
        {"", std::nullopt, PeerKind::Workstation, ""},
    };
    for (const Case& c : cases) {
        std::string received = c.received;
        const std::optional<SupervisorMessage> message = takeSupervisorMessage(received);
        ASSERT_EQ(message.has_value(), c.kind.has_value()) << c.received;
        if (!message)
            continue;
        EXPECT_EQ(message->kind, *c.kind) << c.received;
        EXPECT_EQ(message->peer, c.peer) << c.received;
        EXPECT_EQ(message->serial, c.serial) << c.received;
        EXPECT_EQ(received, "") << c.received;
    }
    // Two lines that came in one read are two messages, in order.
    std::string both = "accepted 0A1B\nending\nend";
    EXPECT_EQ(takeSupervisorMessage(both)->kind, Kind::Accepted);
    EXPECT_EQ(takeSupervisorMessage(both)->kind, Kind::Ending);
    EXPECT_FALSE(takeSupervisorMessage(both));
    EXPECT_EQ(both, "end");
}

// A child keeps no descriptor of the server's but those it is given, blocks no signal, and
// cannot speak to systemd for the server.
TEST(ForkChild, keepsOnlyWhatItIsGiven)
{
    int kept[2];
    int other[2];
    ASSERT_EQ(pipe2(kept, O_CLOEXEC), 0);
    ASSERT_EQ(pipe(other), 0); // not close-on-exec: only the fork's own care closes it
    setenv("NOTIFY_SOCKET", "/run/systemd/notify", 1);
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    sigprocmask(SIG_BLOCK, &hup, nullptr);
    Pidfd child = forkChild({kept[1]}, [&] {
        sigset_t blocked;
        sigprocmask(SIG_SETMASK, nullptr, &blocked);
        const int faults =
            (fcntl(kept[1], F_GETFD) < 0 ? 1 : 0) | (fcntl(other[0], F_GETFD) >= 0 ? 2 : 0) |
            (fcntl(other[1], F_GETFD) >= 0 ? 4 : 0) | (fcntl(kept[0], F_GETFD) >= 0 ? 8 : 0) |
            (std::getenv("NOTIFY_SOCKET") ? 16 : 0) | (sigismember(&blocked, SIGHUP) ? 32 : 0);
        return faults;
    });
    sigprocmask(SIG_UNBLOCK, &hup, nullptr);
    unsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(child);
    const std::optional<int> status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "faults (bits): " << WEXITSTATUS(*status);
    for (int fd : {kept[0], kept[1], other[0], other[1]})
        close(fd);
}

// Waits for every child of the table that ends within `wait` and hands each to `ended`.
void reapWithin(ChildTable& table, std::chrono::milliseconds wait,
                const std::function<void(ChildTable::Ended&)>& ended)
{
    const Clock::time_point end = Clock::now() + wait;
    while (!table.empty() && Clock::now() < end) {
        std::vector<pollfd> fds;
        std::vector<ChildTable::Owner> owners;
        table.addPolled(fds, owners);
        if (poll(fds.data(), fds.size(), 50) > 0)
            for (std::size_t k = 0; k < fds.size(); ++k)
                if (fds[k].revents && owners[k].what == ChildTable::Polled::Ended)
                    table.children().at(owners[k].pid).ended = true;
        table.killOverdue(Clock::now());
        for (ChildTable::Ended& each : table.reapEnded())
            ended(each);
    }
}

double secondsFromNow(std::optional<Clock::time_point> at)
{
    return at ? std::chrono::duration<double>(*at - Clock::now()).count() : -1;
}

// A kept process that keeps failing is started again after 1 s, then 2 s; one that ends by
// its own decision (status 0, under OnFailure) is not; a retired one is not either.
TEST(KeptChildren, startAgainWithTheOneBackoffByTheirPolicy)
{
    ChildTable table;
    KeptChildren kept(table);
    int starts = 0;
    ASSERT_TRUE(
        kept.keep({ChildKind::Reporter, RestartPolicy::Always, "процес-невдаха", 1s, [&starts] {
                       ++starts;
                       return forkLoggedChild({}, [] { return 1; });
                   }}));
    int ends = 0;
    const auto handOver = [&](ChildTable::Ended& each) {
        ++ends;
        kept.ended(each.child, each.status);
    };
    reapWithin(table, 5s, handOver);
    ASSERT_EQ(ends, 1);
    EXPECT_NEAR(secondsFromNow(kept.nextStart()), 1.0, 0.2);
    kept.startDue(*kept.nextStart());
    EXPECT_EQ(starts, 2);
    reapWithin(table, 5s, handOver);
    ASSERT_EQ(ends, 2);
    EXPECT_NEAR(secondsFromNow(kept.nextStart()), 2.0, 0.2);
    kept.retire(ChildKind::Reporter);
    EXPECT_FALSE(kept.nextStart());

    ASSERT_TRUE(kept.keep({ChildKind::ReceiverCare, RestartPolicy::OnFailure, "процес-що-пішов", 1s,
                           [] { return forkLoggedChild({}, [] { return 0; }); }}));
    reapWithin(table, 5s, handOver);
    ASSERT_EQ(ends, 3);
    EXPECT_FALSE(kept.nextStart());
}

// A retired process that does not end within its grace after SIGTERM is killed.
TEST(KeptChildren, aRetiredOneThatOutlastsItsGraceIsKilled)
{
    ChildTable table;
    KeptChildren kept(table);
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_TRUE(
        kept.keep({ChildKind::Reporter, RestartPolicy::Always, "упертий процес", 300ms, [&ready] {
                       return forkLoggedChild({ready[1]}, [&ready] {
                           std::signal(SIGTERM, SIG_IGN);
                           close(ready[1]);
                           for (;;)
                               pause();
                           return 0;
                       });
                   }}));
    close(ready[1]);
    char none;
    ASSERT_EQ(read(ready[0], &none, 1), 0); // SIGTERM is ignored from here
    close(ready[0]);
    const Clock::time_point retired = Clock::now();
    kept.retire(ChildKind::Reporter);
    std::optional<int> status;
    reapWithin(table, 5s, [&](ChildTable::Ended& each) {
        status = each.status;
        kept.ended(each.child, each.status);
    });
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
    EXPECT_GE(Clock::now() - retired, 300ms);
    EXPECT_FALSE(kept.nextStart());
}

// What a kept process writes on its standard error by itself (GT.M's word when SIGTERM ends
// it) is an entry of the log in its name and its process, its last piece of a line too; its own
// entries are the log's as they are.
TEST(KeptChildren, whatTheyWriteOnStandardErrorIsLoggedInTheirName)
{
    unsetenv("JOURNAL_STREAM");
    setLogProgram("nakazy-test");
    const test::StandardErrorCapture captured;
    ChildTable table;
    KeptChildren kept(table);
    ASSERT_TRUE(kept.keep(
        {ChildKind::Reporter, RestartPolicy::OnFailure, "процес, що пише", 1s, [] {
             return forkLoggedChild({}, [] {
                 logEntry("своє");
                 const std::string stray = "%GTM-F-FORCEDHALT, Image HALTed by MUPIP STOP\nпів";
                 return write(STDERR_FILENO, stray.data(), stray.size()) == ssize_t(stray.size())
                            ? 0
                            : 1;
             });
         }}));
    const pid_t pid = table.children().begin()->first;
    std::optional<int> status;
    reapWithin(table, 5s, [&](ChildTable::Ended& each) { status = each.status; });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    const std::string text = captured.text();
    const std::string entry = " nakazy-test[" + std::to_string(pid) + "]: ";
    EXPECT_NE(text.find(entry + "своє\n"), std::string::npos) << text;
    EXPECT_NE(text.find(entry + "процес, що пише: %GTM-F-FORCEDHALT, Image HALTed by MUPIP STOP\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(entry + "процес, що пише: пів\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n%GTM"), std::string::npos) << text;
}

// A connection's process that tells the supervisor its peer is accepted as `kind`, waits until
// the supervisor lets its line go, and exits 0 when it was let serve, 1 when refused.
pid_t connectionSaying(ChildTable& table, PeerKind kind, const std::string& serial)
{
    int line[2];
    int connection[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection) != 0)
        throw std::runtime_error("no socket pair");
    Pidfd process = forkChild({line[1]}, [&] {
        detail::setSupervisorLine(line[1]);
        const bool served = tellAccepted(kind, serial);
        char none;
        while (read(line[1], &none, 1) > 0) {
        }
        return served ? 0 : 1;
    });
    close(line[1]);
    close(connection[1]);
    ConnectionWatch watch;
    watch.address = "192.0.2.1";
    watch.peer = "192.0.2.1:" + serial;
    watch.socket = UniqueFd(connection[0]);
    watch.line = UniqueFd(line[0]);
    return table.add(ChildKind::Connection, {std::move(process), {}}, {}, std::move(watch));
}

// Reads what `pid` says until it is accepted or refused.
void hearOut(ConnectionCare& care, ChildTable& table, pid_t pid)
{
    ChildTable::Child& child = table.children().at(pid);
    for (int tries = 0; tries < 100 && child.connection->serial.empty(); ++tries) {
        pollfd fds{child.connection->line.get(), POLLIN, 0};
        if (poll(&fds, 1, 100) > 0)
            care.readLine(pid, child);
    }
}

// The standby's report stream is a child of its own kind: it takes no workstation's room, and
// the limits still hold for the workstations.
TEST(ConnectionCare, theStandbysReportsTakeNoWorkstationsRoom)
{
    ListenerSettings settings;
    settings.maxConnections = 1;
    ChildTable table;
    ConnectionCare care(settings, table);
    const pid_t first = connectionSaying(table, PeerKind::Workstation, "1001");
    hearOut(care, table, first);
    const pid_t reports = connectionSaying(table, PeerKind::StandbyReports, "2002");
    hearOut(care, table, reports);
    const pid_t second = connectionSaying(table, PeerKind::Workstation, "3003");
    hearOut(care, table, second);
    EXPECT_EQ(table.children().at(first).kind, ChildKind::Connection);
    EXPECT_EQ(table.children().at(reports).kind, ChildKind::StandbyReports);
    EXPECT_EQ(table.count(ChildKind::StandbyReports), 1u);
    for (auto& [pid, child] : table.children())
        child.connection->line.reset(); // each process ends
    std::map<pid_t, int> statuses;
    reapWithin(table, 5s, [&](ChildTable::Ended& each) { statuses[each.pid] = each.status; });
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(WEXITSTATUS(statuses[first]), 0);
    EXPECT_EQ(WEXITSTATUS(statuses[reports]), 0);
    EXPECT_EQ(WEXITSTATUS(statuses[second]), 1) << "over the limit of 1 workstation";
}

// A process that writes its run word, as a connection's process does, and then waits to be
// ended: in a run that began at `began`, or idle.
pid_t processInARun(ChildTable& table, std::optional<Clock::time_point> began)
{
    RunWord run = RunWord::make();
    int ready[2];
    if (!run || pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("no run word");
    Pidfd process = forkChild({ready[1]}, [&] {
        if (began)
            run.writer().begin(*began);
        close(ready[1]);
        for (;;)
            pause();
        return 0;
    });
    run.keepFromLaterForks();
    close(ready[1]);
    char none;
    while (read(ready[0], &none, 1) > 0) {
    }
    close(ready[0]);
    ConnectionWatch watch;
    watch.address = "192.0.2.1";
    watch.peer = "192.0.2.1:" + std::to_string(process.pid());
    watch.accepted = true;
    watch.run = std::move(run);
    return table.add(ChildKind::Connection, {std::move(process), {}}, {}, std::move(watch));
}

// Kills what is left of the table's processes and reaps them, each end handed to `care`.
void endEveryone(ChildTable& table, ConnectionCare& care)
{
    for (auto& [pid, child] : table.children())
        if (!child.killed)
            table.kill(child);
    reapWithin(table, 5s, [&](ChildTable::Ended& each) { care.ended(each.pid, each.child, 0); });
}

// The supervisor reads a process's run from the word it writes, also once the process has
// died; a process forked after it has no way to write that word.
TEST(RunWord, isReadByTheSupervisorAloneEvenAfterItsProcessDied)
{
    ChildTable table;
    const Clock::time_point began = Clock::now() - 3s;
    const pid_t pid = processInARun(table, began);
    ChildTable::Child& child = table.children().at(pid);
    ASSERT_TRUE(child.connection->run.since());
    EXPECT_EQ(*child.connection->run.since(), began);

    // A later process writing through the same address does not reach the word.
    const RunWord::Writer stray = child.connection->run.writer();
    Pidfd later = forkChild({}, [&stray] {
        prctl(PR_SET_DUMPABLE, 0); // its fault leaves no core file
        stray.end();
        return 0;
    });
    ASSERT_TRUE(later);
    const std::optional<int> status = later.wait();
    ASSERT_TRUE(status);
    EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(*child.connection->run.since(), began);

    table.kill(child);
    std::optional<ChildTable::Ended> ended;
    reapWithin(table, 5s, [&](ChildTable::Ended& each) { ended = std::move(each); });
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->child.connection->run.since()) << "the word of a process killed in a run";
    EXPECT_EQ(*ended->child.connection->run.since(), began);
    EXPECT_FALSE(RunWord().since());
}

// A run past the workstation's wait gets SIGTERM, and so does one whose workstation closed the
// connection during it; idle processes are let be, and the soonest deadline is a run's own.
TEST(ConnectionCare, endsARunPastItsLimitOrWhoseWorkstationWentDuringIt)
{
    ListenerSettings settings;
    ChildTable table;
    ConnectionCare care(settings, table);
    const Clock::time_point now = Clock::now();
    const pid_t overdue = processInARun(table, now - settings.runLimit - 1s);
    const pid_t idle = processInARun(table, std::nullopt);
    const pid_t young = processInARun(table, now);
    const pid_t leftAlone = processInARun(table, now - 2s);
    const pid_t idleLeftAlone = processInARun(table, std::nullopt);
    const auto& children = table.children();
    EXPECT_EQ(care.nextDeadline(), now - 1s) << "the overdue run's";
    care.enforceDeadlines(now);
    EXPECT_TRUE(children.at(overdue).endingFrom);
    EXPECT_NE(children.at(overdue).connection->endedBecause.find(
                  "довше, ніж робоче місце чекає відповіді"),
              std::string::npos);
    EXPECT_FALSE(children.at(idle).endingFrom);
    EXPECT_FALSE(children.at(young).endingFrom);
    EXPECT_EQ(care.nextDeadline(), now - 2s + settings.runLimit) << "the oldest run left's";

    care.peerGone(table.children().at(leftAlone), now);
    care.peerGone(table.children().at(idleLeftAlone), now);
    care.enforceDeadlines(now + 1500ms);
    EXPECT_EQ(children.at(leftAlone).connection->endedBecause,
              "робоче місце закрило з'єднання під час виконання");
    EXPECT_FALSE(children.at(idleLeftAlone).endingFrom) << "an idle one sees the close itself";
    EXPECT_FALSE(children.at(young).endingFrom);
    endEveryone(table, care);
}

// After a process was killed inside a run, the longest run waits out the salvage of GT.M's
// journal latch (70 s) while the others past their limit are ended; a process killed while
// idle spares nobody.
TEST(ConnectionCare, sparesTheLongestRunOnlyAfterAKillInsideARun)
{
    ListenerSettings settings;
    ChildTable table;
    ConnectionCare care(settings, table);
    const auto killAndReap = [&](pid_t pid) {
        kill(pid, SIGKILL);
        reapWithin(table, 5s, [&](ChildTable::Ended& each) {
            if (each.pid == pid)
                care.ended(each.pid, each.child, each.status);
        });
    };
    const Clock::time_point now = Clock::now();
    killAndReap(processInARun(table, std::nullopt));
    const pid_t lone = processInARun(table, now - 30s);
    care.enforceDeadlines(now);
    EXPECT_TRUE(table.children().at(lone).endingFrom) << "no salvage after an idle one's kill";
    endEveryone(table, care);

    const Clock::time_point later = Clock::now();
    killAndReap(processInARun(table, later - 1s));
    const pid_t longest = processInARun(table, later - 30s);
    const pid_t shorter = processInARun(table, later - 15s);
    care.enforceDeadlines(later);
    EXPECT_FALSE(table.children().at(longest).endingFrom) << "the longest run is spared";
    EXPECT_TRUE(table.children().at(shorter).endingFrom);
    // No turn of the loop is spent on the spared run's past deadline.
    ASSERT_TRUE(care.nextDeadline());
    EXPECT_GT(*care.nextDeadline(), Clock::now() + 60s);
    care.enforceDeadlines(Clock::now() + 71s);
    EXPECT_TRUE(table.children().at(longest).endingFrom) << "once the salvage is over";
    endEveryone(table, care);
}

// A connection's process that never says anything: pending until it is dropped.
pid_t pendingFrom(ChildTable& table, const std::string& address, Clock::time_point startedAt)
{
    int line[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0)
        throw std::runtime_error("no socket pair");
    Pidfd process = forkChild({line[1]}, [&] {
        char none;
        while (read(line[1], &none, 1) > 0) {
        }
        return 0;
    });
    close(line[1]);
    ConnectionWatch watch;
    watch.address = address;
    watch.peer = address + ":1";
    watch.line = UniqueFd(line[0]);
    const pid_t pid =
        table.add(ChildKind::Connection, {std::move(process), {}}, {}, std::move(watch));
    table.children().at(pid).startedAt = startedAt;
    return pid;
}

// At the cap of pending connections a silent one goes before one whose peer speaks, the pair's
// other host's last; among them the oldest of the addresses with the most pending, whatever the
// addresses sort as.
TEST(ConnectionCare, atThePendingCapTheOldestOfTheBusiestAddressesGoes)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> pending; // oldest first; "+" after an address: its peer speaks
        std::vector<std::string> reserved;
        std::size_t dropped; // which of them
    };
    const Case cases[] = {
        {"one each: the oldest, not the smallest address",
         {"192.0.2.9", "192.0.2.1", "192.0.2.5"},
         {},
         0},
        {"the most pending first", {"192.0.2.1", "192.0.2.7", "192.0.2.7"}, {}, 1},
        {"a silent one before one that speaks", {"192.0.2.1+", "192.0.2.7", "192.0.2.7+"}, {}, 1},
        {"one that speaks once none is silent", {"192.0.2.1+", "192.0.2.7+"}, {}, 0},
        {"the pair's other host last", {"192.0.2.9", "192.0.2.1+", "192.0.2.5+"}, {"192.0.2.9"}, 1},
        {"the pair's other host alone", {"192.0.2.9", "192.0.2.9", "192.0.2.9"}, {"192.0.2.9"}, 0},
    };
    for (const Case& c : cases) {
        ListenerSettings settings;
        settings.maxPending = static_cast<int>(c.pending.size());
        ChildTable table;
        ConnectionCare care(settings, table);
        care.reserveFor(c.reserved);
        std::vector<pid_t> pids;
        const Clock::time_point first = Clock::now() - 10s;
        for (std::size_t k = 0; k < c.pending.size(); ++k) {
            const bool speaks = c.pending[k].ends_with('+');
            const std::string address = c.pending[k].substr(0, c.pending[k].size() - speaks);
            pids.push_back(pendingFrom(table, address, first + k * 1s));
            table.children().at(pids.back()).connection->speaks = speaks;
        }
        care.makeRoomForOnePending();
        for (std::size_t k = 0; k < pids.size(); ++k)
            EXPECT_EQ(table.children().at(pids[k]).killed, k == c.dropped) << c.what << ": " << k;
        for (auto& [pid, child] : table.children())
            child.connection->line.reset();
        reapWithin(table, 5s, [](ChildTable::Ended&) {});
    }
}

// A pending connection whose peer closed: a silent one is dropped at once; one whose peer began
// a handshake is left to end it and log why (a certificate refused inside the handshake is told
// to the peer first, and the peer may close before the line is written), by its deadline.
TEST(ConnectionCare, aPeerGoneDropsASilentPendingOneAndLetsAHandshakeLogItsEnd)
{
    ListenerSettings settings;
    ChildTable table;
    ConnectionCare care(settings, table);
    const Clock::time_point now = Clock::now();
    const pid_t silent = pendingFrom(table, "192.0.2.1", now);
    const pid_t speaking = pendingFrom(table, "192.0.2.2", now);
    table.children().at(speaking).connection->speaks = true;
    care.peerGone(table.children().at(silent), now);
    care.peerGone(table.children().at(speaking), now);
    EXPECT_TRUE(table.children().at(silent).killed);
    EXPECT_FALSE(table.children().at(speaking).killed);
    care.enforceDeadlines(now + settings.handshakeDeadline + 1h);
    EXPECT_TRUE(table.children().at(speaking).killed) << "past its handshake's deadline";
    for (auto& [pid, child] : table.children())
        child.connection->line.reset();
    reapWithin(table, 5s, [](ChildTable::Ended&) {});
}

std::string scratchFolder()
{
    char folder[] = "/tmp/nakazy-role-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("no scratch folder");
    return folder;
}

void recordRole(const std::string& folder, const char* role)
{
    ASSERT_EQ(writePairRecord(folder, {{"role", role}}).why(), "");
}

// The role as the register's record has it, each change once; what systemd is told of it.
TEST(PairRole, followsTheRecordFromStandbyToPromotedOnce)
{
    const std::string folder = scratchFolder();
    ReplicationSettings settings;
    settings.role = ReplicationRole::Primary; // the record's role goes over the settings'
    settings.peerHost = "192.0.2.7";
    recordRole(folder, "standby");
    PairRoleState role(folder, settings, PairLinkSettings{});
    EXPECT_EQ(role.role(), PairRole::Standby);
    ASSERT_TRUE(role.takeUp().ok());
    EXPECT_FALSE(role.sync());
    EXPECT_FALSE(role.look());
    EXPECT_EQ(role.statusText(), "резервний реєстр пари: записи приймає основний");

    recordRole(folder, "primary");
    EXPECT_TRUE(role.look());
    EXPECT_EQ(role.role(), PairRole::Promoted);
    EXPECT_TRUE(role.isPrimary());
    ASSERT_TRUE(role.sync());
    // Its standby is the primary that died: unprotected until a standby has caught up.
    EXPECT_EQ(role.statusText().rfind("основний після promote реєстр пари: записи незахищені", 0),
              0u)
        << role.statusText();
    EXPECT_FALSE(role.look());
    std::filesystem::remove_all(folder);
}

TEST(PairRole, aPrimaryStartsProtectedAndAServerAloneHasNoPair)
{
    const std::string folder = scratchFolder();
    ReplicationSettings settings;
    settings.role = ReplicationRole::Primary;
    PairRoleState primary(folder, settings, PairLinkSettings{});
    EXPECT_EQ(primary.role(), PairRole::Primary);
    ASSERT_TRUE(primary.takeUp().ok());
    ASSERT_TRUE(primary.sync());
    EXPECT_EQ(primary.statusText(), "основний реєстр пари: записи захищені");
    EXPECT_FALSE(primary.look());

    PairRoleState alone(folder, std::nullopt, PairLinkSettings{});
    EXPECT_EQ(alone.role(), PairRole::Alone);
    EXPECT_TRUE(alone.takeUp().ok());
    EXPECT_EQ(alone.statusText(), "реєстр без пари");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace nakazy::remote
