// The server under faults, with the register's own routine (faults-m/ adds only a write that
// does not end in time): a flood of connections that never authenticate locks no clerk out;
// a connection's process ended with SIGTERM inside a save holds no other write up, one killed
// with SIGKILL holds them no longer than GT.M's journal makes it and leaves no processes
// piling up; no connection's process outlives its workstation by more than the time limit.
#include "RemoteTestSupport.h"
#include "daemon/Listener.h"
#include "daemon/RunServer.h"
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "register/Layout.h"
#include "register/Opening.h"
#include "remote/RemoteEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"
#include "tests/support/GtmLeftovers.h"
#include "tests/support/TestRegister.h"
#include "wire/Wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace nakazy {
namespace {

using remote::RemoteEngine;
using test::ServerProcess;
using test::TestRegister;
using Clock = std::chrono::steady_clock;

class Faults : public testing::Test
{
protected:
    static void SetUpTestSuite() { TestRegister::start(); }
    void SetUp() override { TestRegister::clear(); }
};

double secondsSince(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Plain TCP connections from a few loopback addresses that never begin a handshake, each
// opened again as soon as the server closes it; in a thread of its own, for at most two
// minutes.
class Flood
{
public:
    Flood(std::uint16_t port, int sockets, std::vector<std::string> from)
        : port_(port), from_(std::move(from)), sockets_(static_cast<std::size_t>(sockets), -1)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Flood()
    {
        stop_ = true;
        thread_.join();
        for (int fd : sockets_)
            if (fd >= 0)
                close(fd);
    }
    long opened() const { return opened_; }

private:
    int openFrom(const std::string& address) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port_);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
        return fd;
    }

    void run()
    {
        const auto giveUp = Clock::now() + std::chrono::minutes(2);
        std::vector<pollfd> fds(sockets_.size());
        while (!stop_ && Clock::now() < giveUp) {
            for (std::size_t k = 0; k < sockets_.size(); ++k) {
                if (sockets_[k] < 0) {
                    sockets_[k] = openFrom(from_[k % from_.size()]);
                    ++opened_;
                }
                fds[k] = {sockets_[k], POLLIN | POLLRDHUP, 0};
            }
            if (poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (std::size_t k = 0; k < sockets_.size(); ++k)
                if (fds[k].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
                    close(sockets_[k]);
                    sockets_[k] = -1;
                }
        }
    }

    std::uint16_t port_;
    std::vector<std::string> from_;
    std::vector<int> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::thread thread_;
};

// Loopback addresses 127.0.0.FIRST and on, `count` of them.
std::vector<std::string> loopbackAddresses(int first, int count)
{
    std::vector<std::string> addresses;
    for (int k = first; k < first + count; ++k)
        addresses.push_back("127.0.0." + std::to_string(k));
    return addresses;
}

TEST_F(Faults, aFloodOfConnectionsWithoutCertificatesLocksNoClerkOut)
{
    struct Case
    {
        const char* what;
        int sockets;
        std::vector<std::string> from;
    };
    // The clerk connects from 127.0.0.1, which sorts before every flooding address: at the
    // cap, a tie of one pending connection each must not go against it.
    const Case cases[] = {
        {"200 sockets from four addresses", 200, loopbackAddresses(2, 4)},
        {"one socket from each of 60 addresses", 60, loopbackAddresses(10, 60)},
    };
    for (const Case& c : cases) {
        ServerProcess server;
        constexpr int kCalls = 20;
        int served = 0;
        {
            Flood flood(server.port(), c.sockets, c.from);
            ASSERT_TRUE(test::pollUntil([&] { return flood.opened() > 2L * c.sockets; }))
                << c.what << ": the flood's sockets were not renewed";
            // Each call on a connection of its own, a handshake among the flood's.
            for (int call = 0; call < kCalls; ++call) {
                ServerLink link(std::make_shared<RemoteEngine>(test::workstationSettings(server)));
                const std::u16string year = CurrentYear(link);
                EXPECT_FALSE(link.linkFailed())
                    << c.what << ", " << call << ": " << toUtf8(link.ErrorText());
                served += year.size() == 4 ? 1 : 0;
            }
            std::printf("%s: clerks' calls served under the flood: %d of %d (the flood opened "
                        "%ld connections)\n",
                        c.what, served, kCalls, flood.opened());
        }
        EXPECT_EQ(served, kCalls) << c.what;
        EXPECT_TRUE(server.waitForLog("покинуто з'єднань до прийняття: ")) << server.log();
        // The flood held nothing but pending processes: the workstation still has its limit.
        EXPECT_EQ(server.countInLog("забагато з'єднань"), 0) << server.log();
    }
}

// The processes of a server's connections.
std::set<pid_t> connectionProcesses(const ServerProcess& server)
{
    const std::vector<pid_t> children = server.connectionProcesses();
    return {children.begin(), children.end()};
}

// What each of `processes` is doing, for a failure's message: its state, what it waits for in
// the kernel, and its system call.
std::string describe(const std::set<pid_t>& processes)
{
    std::string text;
    for (const pid_t pid : processes) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::ifstream stat(proc + "/stat"), wchan(proc + "/wchan"), syscall(proc + "/syscall");
        std::string line, waits, call;
        std::getline(stat, line);
        std::getline(wchan, waits);
        std::getline(syscall, call);
        text += "process " + line.substr(0, 60) + " waits in " + waits + ", call " + call + "\n";
    }
    return text;
}

// Whether the process sleeps, and not in poll() as a connection's process does between
// requests: inside a run that waits.
bool sleepsOutsidePoll(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat"), wchan(proc + "/wchan");
    std::string line, waits;
    std::getline(stat, line);
    std::getline(wchan, waits);
    const auto state = line.rfind(") ");
    return state != std::string::npos && line.substr(state + 2, 1) == "S" &&
           waits.find("poll") == std::string::npos;
}

// A workstation saving one order in a process of its own, and its connection's process on
// the server, caught once that process has the register's journal open: inside the save.
struct SaveUnderWay
{
    pid_t writer = -1;
    pid_t connection = -1;
    std::string output;
};

SaveUnderWay saveInAnotherProcess(const ServerProcess& server, const std::string& configuration,
                                  long number)
{
    static int started = 0;
    SaveUnderWay save;
    const std::set<pid_t> before = connectionProcesses(server);
    save.output = test::scratchFolder() + "/faults-writer-" + std::to_string(++started) + ".out";
    save.writer = test::startProgram({NAKAZY_REMOTE_WRITER, "2026", std::to_string(number), "1"},
                                     save.output, {{"NAKAZY_SERVER_CONF", configuration}});
    test::pollUntil([&] {
        for (pid_t pid : connectionProcesses(server))
            if (!before.contains(pid))
                save.connection = pid;
        return save.connection > 0;
    });
    if (save.connection > 0)
        test::awaitFileOpen(save.connection, TestRegister::folder() + "/" + detail::kJournalName);
    return save;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Order `number` saved by the workstation ws-02, with a fresh connection.
bool writeAsAnotherWorkstation(const ServerProcess& server, long number)
{
    ServerLink link(std::make_shared<RemoteEngine>(test::workstationSettings(server, "ws-02")));
    return writeOrderCard(link, u"2026", fromUtf8(std::to_string(number)),
                          {u"інше місце", u"x", u"", u"", u""})
               .verdict == SaveVerdict::Written;
}

// The five fields of order `number` as stored, joined by "|".
std::u16string storedCard(long number)
{
    std::u16string card;
    for (int index = 0; index < kFieldCount; ++index)
        card += (index ? u"|" : u"") +
                TestRegister::eval(u"$G(^NAKAZY(\"2026\"," + fromUtf8(std::to_string(number)) +
                                   u"," + fromUtf8(std::to_string(index)) + u"))");
    return card;
}

TEST_F(Faults, aConnectionEndedWithSigtermInsideASaveHoldsNoOtherWriteUp)
{
    ServerProcess server;
    const std::string configuration =
        test::writeServerConf(test::workstationSettings(server, "ws-01"), "faults-sigterm");
    std::mt19937 random(std::random_device{}());
    int caught = 0;
    double longest = 0;
    for (long round = 1; round <= 20; ++round) {
        const SaveUnderWay save = saveInAnotherProcess(server, configuration, round);
        ASSERT_GT(save.connection, 0) << server.log();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
        caught += kill(save.connection, SIGTERM) == 0 ? 1 : 0;
        const Clock::time_point asked = Clock::now();
        EXPECT_TRUE(writeAsAnotherWorkstation(server, 1000 + round)) << round;
        longest = std::max(longest, secondsSince(asked));
        EXPECT_LT(secondsSince(asked), 5.0) << round;
        EXPECT_EQ(test::waitForProgram(save.writer), 0);
        // The save either was acknowledged and is there whole, or was not and says so: then
        // it is there whole (its commit ended before the process, its answer never went) or
        // nothing of it is.
        const std::string said = fileText(save.output);
        std::u16string whole;
        for (int index = 0; index < kFieldCount; ++index)
            whole += (index ? u"|" : u"") +
                     fromUtf8("Наказ " + std::to_string(round) + ", поле " + std::to_string(index));
        if (said.starts_with("written ")) {
            EXPECT_EQ(storedCard(round), whole) << round;
        } else {
            EXPECT_TRUE(said.starts_with("not written ")) << said;
            const std::u16string stored = storedCard(round);
            EXPECT_TRUE(stored == whole || stored == u"||||")
                << round << ": " << toUtf8(stored) << "\n"
                << said;
        }
    }
    std::printf("SIGTERM inside a save, %d times: the next write acknowledged within %.3f s\n",
                caught, longest);
    EXPECT_GT(caught, 10) << "the saves ended before their processes got SIGTERM";
    EXPECT_EQ(server.countInLog("убито сигналом"), 0) << server.log();
}

TEST_F(Faults, aConnectionKilledInsideASaveHoldsWritesUpOnlyAsLongAsGtmDoes)
{
    ServerProcess server;
    const std::string configuration =
        test::writeServerConf(test::workstationSettings(server, "ws-01"), "faults-sigkill");
    // Its journal open, a save may still end before the kill lands (a loaded machine): the
    // next one is killed then.
    Clock::time_point killed;
    for (long number = 1;; ++number) {
        const SaveUnderWay save = saveInAnotherProcess(server, configuration, number);
        ASSERT_GT(save.connection, 0) << server.log();
        kill(save.connection, SIGKILL);
        killed = Clock::now();
        test::waitForProgram(save.writer);
        test::removeObjectsLeftBy({save.connection});
        const std::string told =
            "його процес " + std::to_string(save.connection) + " убито сигналом SIGKILL";
        ASSERT_TRUE(server.waitForLog(told)) << server.log();
        if (server.countInLog(told + " під час виконання") == 1)
            break;
        ASSERT_LT(number, 5) << "no kill landed inside a save's run\n" << server.log();
    }

    // Another workstation writes until a write is acknowledged, each time on a new
    // connection after the one before timed out; meanwhile the processes are counted.
    std::atomic<bool> written{false};
    std::atomic<std::size_t> mostProcesses{0};
    std::thread counter([&] {
        while (!written && secondsSince(killed) < 90) {
            mostProcesses = std::max(mostProcesses.load(), connectionProcesses(server).size());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int attempts = 0;
    while (!written && secondsSince(killed) < 80) {
        ++attempts;
        written = writeAsAnotherWorkstation(server, 2000 + attempts);
    }
    const double stall = secondsSince(killed);
    counter.join();
    std::printf("after a SIGKILL inside a save: the next write acknowledged %.1f s later, at "
                "attempt %d; at most %zu connection processes at once\n",
                stall, attempts, mostProcesses.load());
    EXPECT_TRUE(written) << server.log();
    EXPECT_LT(stall, 65.0);
    // The processes of the attempts that timed out ended once their workstations had gone.
    EXPECT_TRUE(test::pollUntil([&] { return connectionProcesses(server).empty(); },
                                std::chrono::seconds(20)))
        << describe(connectionProcesses(server)) << server.log();
    EXPECT_LE(mostProcesses.load(), static_cast<std::size_t>(attempts) + 1) << server.log();
}

TEST_F(Faults, noConnectionProcessOutlivesItsWorkstationByMoreThanTheTimeLimit)
{
    ServerProcess server;
    const double limit = std::chrono::duration<double>(remote::ListenerSettings{}.runLimit).count();
    // A workstation that gives up on the write after its deadline and closes the connection.
    {
        ServerLink link(std::make_shared<RemoteEngine>(test::workstationSettings(server)));
        EXPECT_EQ(CurrentYear(link).size(), 4u);
        const std::set<pid_t> processes = connectionProcesses(server);
        ASSERT_EQ(processes.size(), 1u);
        EXPECT_EQ(WriteOrderField(link, u"2026", u"1", 0, u"ждати", u"x"), u"");
        EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::serverTimedOut);
        const Clock::time_point gaveUp = Clock::now();
        EXPECT_TRUE(test::pollUntil([&] { return connectionProcesses(server).empty(); },
                                    std::chrono::seconds(30)));
        EXPECT_LT(secondsSince(gaveUp), limit);
    }
    EXPECT_TRUE(server.waitForLog("завершено сигналом SIGTERM")) << server.log();
    // A workstation that is still connected but waits no more: the run's time is up.
    {
        const remote::TlsFiles office = test::certificates().workstation("ws-03");
        test::RawConnection connection(server, {office.ca, office.certificate, office.key});
        ASSERT_TRUE(connection.encrypted());
        connection.send(
            remote::frameOf(remote::requestPayload("$$ZAPYS^NAKAZY(.P0)", "2026*2*0*ждати*x")));
        const Clock::time_point sent = Clock::now();
        EXPECT_TRUE(connection.closedByServer(std::chrono::seconds(30)));
        EXPECT_LT(secondsSince(sent), 2 * limit) << server.log();
        EXPECT_TRUE(test::pollUntil([&] { return connectionProcesses(server).empty(); },
                                    std::chrono::seconds(10)));
    }
    EXPECT_TRUE(server.waitForLog("довше, ніж робоче місце чекає відповіді")) << server.log();
    // A workstation that closes the connection once its run is under way: the run is ended a
    // second or so later, long before its limit.
    {
        const remote::TlsFiles office = test::certificates().workstation("ws-03");
        Clock::time_point closed;
        {
            test::RawConnection connection(server, {office.ca, office.certificate, office.key});
            ASSERT_TRUE(connection.encrypted());
            // Served a first run: accepted, GT.M started, and waiting for the next request.
            connection.send(remote::frameOf(remote::requestPayload("$P($ZD($H),\"/\",3)", "")));
            ASSERT_TRUE(connection.readPayload());
            connection.send(
                remote::frameOf(remote::requestPayload("$$ZAPYS^NAKAZY(.P0)", "2026*3*0*ждати*x")));
            ASSERT_TRUE(test::pollUntil([&] {
                const std::set<pid_t> processes = connectionProcesses(server);
                return processes.size() == 1 && sleepsOutsidePoll(*processes.begin());
            })) << describe(connectionProcesses(server));
            closed = Clock::now();
        }
        EXPECT_TRUE(test::pollUntil([&] { return connectionProcesses(server).empty(); },
                                    std::chrono::seconds(10)));
        EXPECT_LT(secondsSince(closed), limit / 2) << server.log();
    }
    EXPECT_TRUE(server.waitForLog("робоче місце закрило з'єднання під час виконання"))
        << server.log();
    EXPECT_EQ(server.countInLog("убито сигналом"), 0) << server.log();
    // GT.M's own word of each SIGTERM is an entry of the log in the process's name, as every
    // other line.
    EXPECT_EQ(server.countInLog(": %GTM-F-FORCEDHALT, Image HALTed by MUPIP STOP"), 3)
        << server.log();
    EXPECT_EQ(test::linesOutsideTheLogsForm(server.log()), "");
}

// A save that wrote field 0 and went on to other runs, or fell silent, keeps its order locked
// no longer: another workstation's save of the order is then taken (not refused as LOCKED
// after the lock's 2 s wait); the save's own write after its end is refused, and nothing of
// it is stored over the other's. The server waits for a save's next write 4 s here
// (--save-wait).
TEST_F(Faults, aSaveLeftAfterItsFirstFieldHoldsItsOrderNoLonger)
{
    constexpr std::chrono::seconds kSaveWait{4};
    ServerProcess server({.arguments = {"--save-wait", std::to_string(kSaveWait.count())}});
    ServerLink first(std::make_shared<RemoteEngine>(test::workstationSettings(server, "ws-01")));
    const auto otherSaves = [&server](const std::u16string& number) {
        ServerLink other(
            std::make_shared<RemoteEngine>(test::workstationSettings(server, "ws-02")));
        return writeOrderCard(other, u"2026", number, {u"інше місце", u"x", u"", u"", u""})
                   .verdict == SaveVerdict::Written;
    };
    const auto stored = [](const char16_t* number, int index) {
        return TestRegister::eval(u"$G(^NAKAZY(\"2026\"," + std::u16string(number) + u"," +
                                  std::u16string(1, char16_t(u'0' + index)) + u"))");
    };
    EXPECT_EQ(WriteOrderField(first, u"2026", u"15", 0, u"почато", u"x"), u"1");
    EXPECT_EQ(CurrentYear(first).size(), 4u);
    EXPECT_TRUE(otherSaves(u"15"));
    EXPECT_EQ(WriteOrderField(first, u"2026", u"15", 1, u"почато", u"x"), u"0");

    for (int index = 0; index < kFieldCount - 1; ++index)
        EXPECT_EQ(WriteOrderField(first, u"2026", u"16", index, u"почато", u"x"), u"1");
    const Clock::time_point wrote = Clock::now();
    // While the save waits for its next write, the order is its own.
    EXPECT_FALSE(otherSaves(u"16"));
    EXPECT_LT(Clock::now(), wrote + kSaveWait) << "the refusal came too late to tell";
    std::this_thread::sleep_until(wrote + kSaveWait + std::chrono::milliseconds(500));
    EXPECT_TRUE(otherSaves(u"16"));
    EXPECT_LT(Clock::now(), wrote + kSaveWait + std::chrono::seconds(10));
    // The save's field 4, late: refused, never stored over fields it no longer has.
    EXPECT_EQ(WriteOrderField(first, u"2026", u"16", 4, u"пізно", u"x"), u"0");
    EXPECT_NE(toUtf8(first.ErrorText()).find("(NOSAVE)"), std::string::npos)
        << toUtf8(first.ErrorText());
    for (const char16_t* number : {u"15", u"16"}) {
        EXPECT_EQ(stored(number, 0), u"інше місце");
        EXPECT_EQ(stored(number, 4), u"");
    }
    // The first workstation's connection is still there for its next run.
    EXPECT_EQ(CurrentYear(first).size(), 4u);
    EXPECT_FALSE(first.linkFailed()) << toUtf8(first.ErrorText());
}

// A failure of the register that a connection meets is in the server's log: here a journal
// switched off, as GT.M does when it cannot write it (a full disk).
TEST_F(Faults, theRegisterFailuresConnectionsMeetAreLogged)
{
    ServerProcess server;
    const auto journal = [](const std::string& state) {
        return detail::runGtmTool(
                   {gtmDistFolder() + "/mupip", "set", "-journal=" + state, "-region", "DEFAULT"},
                   "", globalDirectoryIn(TestRegister::folder()))
            .why();
    };
    journal("enable,off");
    {
        ServerLink link(std::make_shared<RemoteEngine>(test::workstationSettings(server)));
        EXPECT_EQ(WriteOrderField(link, u"2026", u"1", 0, u"текст", u"x"), u"0");
        EXPECT_EQ(WriteOrderField(link, u"2026", u"2", 0, u"текст", u"x"), u"0");
    }
    journal("enable,on,before");
    EXPECT_TRUE(server.waitForLog("збій реєстру: Запис відхилено (JOURNAL)")) << server.log();
    // Each report once a connection.
    EXPECT_EQ(server.countInLog("збій реєстру"), 1) << server.log();
}

} // namespace
} // namespace nakazy
