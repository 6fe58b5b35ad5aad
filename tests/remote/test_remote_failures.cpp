// What a workstation meets when the server goes away: a connection it closed for idling is
// replaced unseen, a stopped server gives the time-out report within 10 s and the next run
// after it goes on works (the stopped connection's process is ended), a killed one gives its
// report at once, one that never answers TLS gives it at the run's deadline, a stopping one
// refuses a write rather than cutting a save. A wait for a silent server to answer again ends
// when it does, when it refuses, or when its caller stops it.
#include "RemoteTestSupport.h"
#include "remote/RemoteEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace nakazy {
namespace {

using remote::RemoteEngine;
using test::ServerProcess;
using test::TestRegister;
using Clock = std::chrono::steady_clock;

class Failures : public testing::Test
{
protected:
    static void SetUpTestSuite() { TestRegister::start(); }
    void SetUp() override { TestRegister::clear(); }
};

void fillYear(int count)
{
    for (int number = 1; number <= count; ++number)
        TestRegister::put(u"2026", fromUtf8(std::to_string(number)), 0, u"наказ");
}

bool says(const ServerLink& link, std::u16string_view words)
{
    return link.ErrorText().find(words) != std::u16string::npos;
}

TEST_F(Failures, aConnectionTheServerClosedForIdlingIsReplacedUnseen)
{
    ServerProcess server({.arguments = {"--idle-timeout", "1"}});
    const auto engine = std::make_shared<RemoteEngine>(test::workstationSettings(server));
    ServerLink link(engine);
    EXPECT_EQ(CurrentYear(link).size(), 4u);
    ASSERT_TRUE(server.waitForLog("простій довший, ніж дозволено"));
    EXPECT_EQ(CurrentYear(link).size(), 4u);
    EXPECT_FALSE(link.linkFailed()) << toUtf8(link.ErrorText());
    EXPECT_EQ(engine->counts().connections, 2);
}

// The server's stop (SIGTERM): a workstation in the middle of a save has its next write
// refused with the stop's rule, not its connection cut, so nothing of the save is stored and
// it knows so; reads go on; the stop ends once the stop's grace has ended an idle connection.
TEST_F(Failures, aStoppingServerRefusesTheNextWriteRatherThanCuttingTheSave)
{
    ServerProcess server;
    ServerLink saving(std::make_shared<RemoteEngine>(test::workstationSettings(server)));
    ServerLink idle(std::make_shared<RemoteEngine>(test::workstationSettings(server)));
    EXPECT_EQ(CurrentYear(idle).size(), 4u);
    ASSERT_EQ(WriteOrderField(saving, u"2026", u"5", 0, u"почато", u"x"), u"1");

    ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
    // The stop closes the listener first.
    EXPECT_TRUE(test::pollUntil([&] {
        ServerLink probe(std::make_shared<RemoteEngine>(test::workstationSettings(server)));
        CurrentYear(probe);
        return probe.linkFailed();
    }));
    EXPECT_EQ(WriteOrderField(saving, u"2026", u"5", 1, u"під час зупинки", u"x"), u"0");
    EXPECT_FALSE(saving.linkFailed()) << toUtf8(saving.ErrorText());
    EXPECT_TRUE(saving.ErrorText().starts_with(u"Запис відхилено (STOPPING): сервер реєстру "
                                               u"зупиняється"))
        << toUtf8(saving.ErrorText());
    EXPECT_EQ(CurrentYear(saving).size(), 4u);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(Failures, aStoppedServerGivesTheTimeOutReportAndTheNextRunAfterItWorks)
{
    ServerProcess server;
    ServerLink link(std::make_shared<RemoteEngine>(test::workstationSettings(server)));
    EXPECT_EQ(CurrentYear(link).size(), 4u);

    server.signalAll(SIGSTOP);
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(WriteOrderField(link, u"2026", u"5", 0, u"під час зупинки", u"x"), u"");
    const Clock::duration took = Clock::now() - asked;
    EXPECT_TRUE(link.linkFailed());
    EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::serverTimedOut);
    EXPECT_TRUE(says(link, u"не відповів за 10 с")) << toUtf8(link.ErrorText());
    // The server may yet make the write: the report does not say it was not.
    EXPECT_TRUE(says(link, u"невідомо")) << toUtf8(link.ErrorText());
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LE(took, std::chrono::seconds(12));

    server.signalAll(SIGCONT);
    EXPECT_EQ(CurrentYear(link).size(), 4u);
    EXPECT_FALSE(link.linkFailed()) << toUtf8(link.ErrorText());
    // The stopped connection's process has the write in its socket, and its workstation has
    // gone: either it makes the write and ends by itself, saying so to the supervisor (stopped
    // too) before its own line, or the supervisor ends it inside the run (SIGTERM, which GT.M
    // takes only outside a commit) and tells that instead. Never both: the process's SIGTERM
    // is blocked once it has said it ends. The workstation never sent the write again.
    EXPECT_TRUE(test::pollUntil([&] { return server.connectionProcesses().size() == 1; }))
        << server.log();
    EXPECT_TRUE(server.countInLog("виконань 2 (0 наперед)") +
                    server.countInLog("завершено сигналом SIGTERM") ==
                1)
        << server.log();
}

// awaitServer on a stopped server: it waits, asking `stopped` as it goes, until the server
// goes on (the first asks continue it here) and then keeps the connection that answered for
// the next run; a server that is gone answers at once; a caller that stops it ends the wait.
TEST_F(Failures, aWaitForASilentServerEndsWhenItAnswersOrIsStopped)
{
    ServerProcess server;
    const auto remote = std::make_shared<RemoteEngine>(test::workstationSettings(server),
                                                       std::chrono::milliseconds(1000));
    RemoteEngine& engine = *remote;
    ServerLink link(remote);
    EXPECT_EQ(CurrentYear(link).size(), 4u);
    server.signalAll(SIGSTOP);
    EXPECT_EQ(CurrentYear(link), u"");
    EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::serverTimedOut);

    int asked = 0;
    const Clock::time_point began = Clock::now();
    EXPECT_FALSE(engine.awaitServer([&] { return ++asked > 5; })); // stopped by its caller
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(3));
    asked = 0;
    EXPECT_TRUE(engine.awaitServer([&] {
        if (++asked == 5)
            server.signalAll(SIGCONT);
        return asked > 1000;
    }));
    EXPECT_GE(asked, 5);
    const long connections = engine.counts().connections;
    EXPECT_EQ(CurrentYear(link).size(), 4u);
    EXPECT_FALSE(link.linkFailed()) << toUtf8(link.ErrorText());
    EXPECT_EQ(engine.counts().connections, connections); // the connection that answered

    server.signalAll(SIGKILL);
    asked = 0;
    EXPECT_TRUE(engine.awaitServer([&] { return ++asked > 1000; })); // refused: answered
    EXPECT_LT(asked, 10);
    EXPECT_EQ(CurrentYear(link), u"");
    EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::serverUnreachable);
}

// A server whose kernel takes the connection but which never answers TLS (hung, or stopped
// before it could take it): a run on a new connection gives the time-out report at its
// deadline, nothing having been sent; a wait for it, its handshake under way, ends when its
// caller stops it, asked between the waits; with a server that answers named after it, the
// wait ends with that one.
TEST_F(Failures, aHandshakeNeverAnsweredEndsAtTheDeadlineOrWhenTheWaitIsStopped)
{
    const test::SilentHost hung(true);
    const remote::TlsFiles files = test::certificates().workstation("ws-01");
    const auto engine = std::make_shared<RemoteEngine>(
        remote::ServerSettings{hung.address(), files}, std::chrono::milliseconds(1000));
    ServerLink link(engine);
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(CurrentYear(link), u"");
    const Clock::duration took = Clock::now() - asked;
    EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::serverTimedOut);
    EXPECT_TRUE(says(link, u"не відповів за 1 с")) << toUtf8(link.ErrorText());
    EXPECT_FALSE(says(link, u"невідомо")) << toUtf8(link.ErrorText());
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::seconds(5));

    int asks = 0;
    EXPECT_FALSE(engine->awaitServer([&] { return ++asks > 3; }));
    EXPECT_EQ(asks, 4);

    ServerProcess server;
    remote::ServerSettings both = test::workstationSettings(server);
    both.otherAddresses = {both.address};
    both.address = hung.address();
    RemoteEngine pair(both);
    asks = 0;
    EXPECT_TRUE(pair.awaitServer([&] { return ++asks > 1000; }));
    EXPECT_LT(asks, 1000);
}

// A workstation that names two hosts, one of which does not answer at all (down, or cut off):
// a new connection is not held up by the silent one, whichever is named first, and while the
// silent one is remembered the next connection does not try it before the one that answers.
TEST_F(Failures, aHostThatDoesNotAnswerIsNotWaitedFor)
{
    ServerProcess server({.arguments = {"--idle-timeout", "1"}});
    const test::SilentHost silent;
    // With a run's whole time of 60 s, a host waited out would take half of it.
    constexpr std::chrono::seconds kRunDeadline{60};
    for (const bool silentFirst : {true, false}) {
        remote::ServerSettings both = test::workstationSettings(server);
        both.otherAddresses = {silent.address()};
        if (silentFirst)
            std::swap(both.address, both.otherAddresses.front());
        const auto engine = std::make_shared<RemoteEngine>(both, kRunDeadline);
        ServerLink link(engine);
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(CurrentYear(link).size(), 4u) << toUtf8(link.ErrorText());
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10)) << silentFirst;
        EXPECT_EQ(engine->counts().connections, 1) << silentFirst;
        // Named first, the silent host was tried; named after a host that answers, never.
        EXPECT_EQ(engine->counts().hostsTried, silentFirst ? 2 : 1) << silentFirst;
        if (!silentFirst)
            continue;
        // The server closes the idle connection; the next one goes straight to it.
        ASSERT_TRUE(server.waitForLog("простій довший, ніж дозволено"));
        EXPECT_EQ(CurrentYear(link).size(), 4u) << toUtf8(link.ErrorText());
        EXPECT_EQ(engine->counts().connections, 2);
        EXPECT_EQ(engine->counts().hostsTried, 3);
    }
}

// An engine that kills the server before a chosen run, while a listing goes on.
class KillingEngine final : public Engine
{
public:
    KillingEngine(std::shared_ptr<Engine> engine, long killBefore, std::function<void()> kill)
        : engine_(std::move(engine)), killBefore_(killBefore), kill_(std::move(kill))
    {
    }
    RunOutcome run(std::u16string_view code, std::u16string_view p0) override
    {
        if (++runs_ == killBefore_) {
            kill_();
            killedAt_ = Clock::now();
        }
        return engine_->run(code, p0);
    }
    Clock::time_point killedAt() const { return killedAt_; }

private:
    std::shared_ptr<Engine> engine_;
    long killBefore_;
    std::function<void()> kill_;
    long runs_ = 0;
    Clock::time_point killedAt_{};
};

TEST_F(Failures, aServerKilledDuringAListingGivesTheReportAtOnce)
{
    fillYear(2500);
    ServerProcess server;
    const auto remote = std::make_shared<RemoteEngine>(test::workstationSettings(server));
    // Killed in the middle of the second answer's runs: the rest of that answer is listed,
    // and the run after it fails.
    const auto killing =
        std::make_shared<KillingEngine>(remote, 1500, [&server] { server.signalAll(SIGKILL); });
    ServerLink link(killing);
    const std::vector<OrderRow> rows = ListOrders(link, u"2026").rows();
    const Clock::duration took = Clock::now() - killing->killedAt();
    EXPECT_EQ(rows.size(), 2000u);
    EXPECT_TRUE(link.linkFailed());
    EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::serverUnreachable);
    // Whether the close had come in before the run was sent decides which of the two.
    EXPECT_TRUE(says(link, u"Зв'язок із сервером реєстру") ||
                says(link, u"Немає з'єднання з сервером реєстру"))
        << toUtf8(link.ErrorText());
    EXPECT_LT(took, std::chrono::seconds(3));

    // The next run fails at once too, with its own report, and nothing waits.
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(CurrentYear(link), u"");
    EXPECT_TRUE(link.linkFailed());
    EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::serverUnreachable);
    EXPECT_TRUE(says(link, u"Немає з'єднання з сервером реєстру")) << toUtf8(link.ErrorText());
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3));
}

} // namespace
} // namespace nakazy
