// A register kept on two hosts: two nakazy-server processes on loopback ports, each with its
// own register folder, the primary's GT.M source server sending to the standby's receiver over
// GT.M's TLS with the pair's own certificates; workstations are nakazy-cli runs.
#include "CertificateForge.h"
#include "ReplicationPair.h"
#include "gtm/ProgramFiles.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <pwd.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::Host;
using test::killEveryProcessOf;

// The command lines of the processes that name `host`'s folder: GT.M's replication servers
// (daemons of their own) name it by their log files.
std::string processesOf(const Host& host)
{
    return test::runProgram({"pgrep", "-a", "-f", host.folder + "/"}).out;
}

// The signals `pid` blocks, as /proc tells them.
unsigned long long blockedSignals(pid_t pid)
{
    std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return ~0ULL;
}

// Whether `pid` holds the socket that listens on `port` (by its inode in /proc/net/tcp*).
bool holdsListeningSocket(pid_t pid, std::uint16_t port)
{
    char portText[8];
    std::snprintf(portText, sizeof portText, ":%04X", port);
    std::set<std::string> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream rows(fileText(table));
        std::string row;
        std::getline(rows, row); // the column names
        while (std::getline(rows, row)) {
            std::istringstream fields(row);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (state == "0A" && local.size() > 5 && local.ends_with(portText))
                listening.insert("socket:[" + inode + "]");
        }
    }
    std::error_code error;
    for (const fs::directory_entry& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (listening.count(fs::read_symlink(fd.path(), error).string()))
            return true;
    return false;
}

class Replication : public ::testing::Test, protected test::ReplicationPair
{
protected:
    // A failed case shows what GT.M's replication servers said: their logs tell a receiver
    // that ended from one that never had the transaction.
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << replicationLogs();
    }
};

TEST_F(Replication, aWriteOnThePrimaryReadsBackOnTheStandby)
{
    startPair();
    const test::ProgramResult written =
        cli({"write", "2026", "15", "Про відпустку", "Петренко", "", "", "в роботі"}, primary_);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(shows(standby_, "15", "Про відпустку\nПетренко\n\n\nв роботі\n"))
        << fileText(standby_.folder + "/replication-receiver.log");
    // A field of almost 1 MiB crosses too: the pools are large enough for it with its audit.
    ServerLink link(
        std::make_shared<remote::RemoteEngine>(test::workstationSettings(*primary_.server)));
    CardTexts card;
    card[0] = std::u16string(1000000, u'x');
    ASSERT_EQ(writeOrderCard(link, u"2026", u"16", card).verdict, SaveVerdict::Written)
        << toUtf8(link.ErrorText());
    EXPECT_TRUE(shows(standby_, "16", std::string(1000000, 'x') + "\n\n\n\n\n"));

    // The folders keep their modes (GDE writes the global directory anew), and say so.
    for (const Host* host : {&primary_, &standby_}) {
        EXPECT_EQ(fs::status(host->folder + "/nakazy.gld").permissions(), fs::perms(0600));
        EXPECT_EQ(fs::status(host->folder + "/nakazy.repl").permissions(), fs::perms(0600));
        EXPECT_EQ(host->server->log().find("відкритий для інших"), std::string::npos);
        // Two new registers: nothing to make the standby from.
        EXPECT_EQ(host->server->log().find("уже є записи"), std::string::npos);
    }
    // The stream is GT.M's TLS, each side checking the other's certificate.
    EXPECT_NE(fileText(primary_.folder + "/replication-source.log").find("TLS/SSL"),
              std::string::npos);
    EXPECT_EQ(primary_.server->stop(), 0);
    EXPECT_EQ(standby_.server->stop(), 0);
    // Stopping a server stops its GT.M replication servers.
    for (const Host* host : {&primary_, &standby_})
        EXPECT_EQ(processesOf(*host), "") << host->server->log();
    EXPECT_NE(primary_.server->log().find("Реплікація: зупинка -source"), std::string::npos);
}

TEST_F(Replication, aRestartedPrimaryIsFollowedAgain)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "до", "", "", "", ""}, primary_).exitCode, 0);
    ASSERT_TRUE(shows(standby_, "1", "до\n\n\n\n\n"));
    // The primary's server stopped for an upgrade: the standby's receiver waits for it.
    EXPECT_EQ(primary_.server->stop(), 0);
    EXPECT_NE(processesOf(standby_).find("-receiver"), std::string::npos)
        << fileText(standby_.folder + "/replication-receiver.log");
    start(primary_, "primary", standby_);
    ASSERT_EQ(cli({"write", "2026", "2", "після", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_TRUE(shows(standby_, "2", "після\n\n\n\n\n"))
        << fileText(standby_.folder + "/replication-receiver.log");
}

TEST_F(Replication, aStandbyMadeFromThePrimarysBackupHasTheOrdersOfBeforeTheReplication)
{
    // An office's register with orders of before it had a standby, then started as the primary.
    ASSERT_EQ(administer({"write", "2026", "5", "давній", "", "", "", ""}, primary_).exitCode, 0);
    start(primary_, "primary", standby_);
    // Its first start as the primary says how its standby is to be made.
    EXPECT_NE(primary_.server->log().find("резервний реєстр пари робіть із резервної копії"),
              std::string::npos)
        << primary_.server->log();
    ASSERT_EQ(cli({"write", "2026", "6", "до копії", "", "", "", ""}, primary_).exitCode, 0);
    // Its online backup carries the primary's instance file; restored on the standby's host,
    // the standby's first start follows the primary from the backup's point.
    const std::string backup = fs::path(primary_.folder).parent_path() / "backup";
    const test::ProgramResult copied = administer({"backup", backup}, primary_);
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_TRUE(fs::exists(backup + "/nakazy-primary.repl")) << copied.err;
    ASSERT_EQ(cli({"write", "2026", "7", "після копії", "", "", "", ""}, primary_).exitCode, 0);
    const test::ProgramResult restored = administer({"restore", backup}, standby_);
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    start(standby_, "standby", primary_);
    EXPECT_TRUE(shows(standby_, "5", "давній\n\n\n\n\n"));
    EXPECT_TRUE(shows(standby_, "6", "до копії\n\n\n\n\n"));
    EXPECT_TRUE(shows(standby_, "7", "після копії\n\n\n\n\n"));
    ASSERT_EQ(cli({"write", "2026", "8", "новий", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_TRUE(shows(standby_, "8", "новий\n\n\n\n\n"));
    // Once: the primary's instance file is used up, the state says so, and a restart of the
    // standby follows on as any.
    EXPECT_FALSE(fs::exists(standby_.folder + "/nakazy-primary.repl"));
    EXPECT_NE(fileText(standby_.folder + "/replication.state").find("updateresync="),
              std::string::npos);
    EXPECT_EQ(standby_.server->stop(), 0);
    start(standby_, "standby", primary_);
    ASSERT_EQ(cli({"write", "2026", "9", "далі", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_TRUE(shows(standby_, "9", "далі\n\n\n\n\n"));
}

// The folder a restore left in `folder` whose name begins with `prefix`; "" when none.
fs::path folderNamed(const std::string& folder, const std::string& prefix)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            return entry.path();
    return {};
}

// The pair's primary with an order written after its backup, its server stopped: a restore of
// that backup there, as an administrator tries it.
class PairRestore : public Replication
{
protected:
    void SetUp() override
    {
        startPair();
        ASSERT_EQ(cli({"write", "2026", "1", "до копії", "", "", "", ""}, primary_).exitCode, 0);
        backup_ = (fs::path(primary_.folder).parent_path() / "backup").string();
        const test::ProgramResult copied = administer({"backup", backup_}, primary_);
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        ASSERT_EQ(cli({"write", "2026", "2", "після копії", "", "", "", ""}, primary_).exitCode, 0);
        ASSERT_TRUE(shows(standby_, "2", "після копії\n\n\n\n\n"));
        ASSERT_EQ(primary_.server->stop(), 0);
    }

    std::string backup_;
};

TEST_F(PairRestore, makesThePrimaryTheStandbyOfItsPeerWhichHasEverythingWrittenSince)
{
    // Before it acts, the restore says what it means for the pair, and changes nothing.
    const test::ProgramResult asked = administer({"restore", backup_}, primary_);
    EXPECT_EQ(asked.exitCode, 1) << asked.out;
    EXPECT_NE(asked.err.find("основний пари (A), і його резервний B має все, записане після копії"),
              std::string::npos)
        << asked.err;
    EXPECT_NE(asked.err.find("nakazy-cli restore --yes " + backup_), std::string::npos)
        << asked.err;
    EXPECT_NE(asked.err.find("на машині B: nakazy-cli promote --yes"), std::string::npos)
        << asked.err;
    EXPECT_EQ(folderNamed(primary_.folder, "replaced-"), fs::path()) << "nothing changed";
    // The copy's orders can be had without the pair, as it says: restored in a folder apart.
    const Host apart{"", (fs::path(backup_).parent_path() / "apart").string(), 0, 0, nullptr, {}};
    const test::ProgramResult aside = administer({"restore", backup_}, apart);
    EXPECT_EQ(aside.exitCode, 0) << aside.err;
    EXPECT_EQ(administer({"show", "2026", "1"}, apart).out, "до копії\n\n\n\n\n");

    const test::ProgramResult restored = administer({"restore", "--yes", backup_}, primary_);
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("тепер резервний (A) машини B"), std::string::npos) << restored.out;
    EXPECT_NE(restored.out.find("nakazy-cli restore --undo"), std::string::npos) << restored.out;

    // The steps it named: B promoted, A's server started as before follows B, and has what
    // was written after the copy.
    const test::ProgramResult promoted = administer({"promote", "--yes"}, standby_);
    ASSERT_EQ(promoted.exitCode, 0) << promoted.err;
    start(primary_, "primary", standby_);
    EXPECT_TRUE(primary_.server->waitForLog("Реплікація: роль реєстру - standby"))
        << primary_.server->log();
    EXPECT_TRUE(shows(primary_, "2", "після копії\n\n\n\n\n"));
    ASSERT_EQ(cli({"write", "2026", "3", "на B", "", "", "", ""}, standby_).exitCode, 0);
    EXPECT_TRUE(shows(primary_, "3", "на B\n\n\n\n\n"));
    for (const Host* host : {&primary_, &standby_}) {
        test::ProgramResult whole;
        EXPECT_TRUE(test::pollUntil([&] { return (whole = status(*host)).exitCode == 0; }))
            << host->name << "\n"
            << whole.out;
    }
}

TEST_F(PairRestore, leavesAPrimaryToBeHadWhenThePeerIsLost)
{
    // B lost with what it had: the restored standby is promoted in its place, and takes writes.
    ASSERT_EQ(standby_.server->stop(), 0);
    const test::ProgramResult restored = administer({"restore", "--yes", backup_}, primary_);
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("Коли B втрачено, запустіть nakazy-server тут і зробіть цей "
                                "реєстр основним (nakazy-cli promote --yes тут)"),
              std::string::npos)
        << restored.out;
    start(primary_, "primary", standby_);
    test::ProgramResult promoted;
    EXPECT_TRUE(test::pollUntil([&] {
        return (promoted = administer({"promote", "--yes"}, primary_)).exitCode == 0;
    })) << promoted.err;
    EXPECT_TRUE(primary_.server->waitForLog("promote зробив реєстр основним"))
        << primary_.server->log();
    ASSERT_EQ(cli({"write", "2026", "3", "сам", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_EQ(cli({"show", "2026", "1"}, primary_).out, "до копії\n\n\n\n\n");
}

TEST_F(PairRestore, isUndoneByACommandAndAServerThatCannotStartNamesGtmsReason)
{
    const test::ProgramResult restored = administer({"restore", "--yes", backup_}, primary_);
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    // What a restore used to leave: the restored database beside the instance file it
    // replaced, the role the primary's. The server's failure names GT.M's reason.
    const fs::path replaced = folderNamed(primary_.folder, "replaced-");
    ASSERT_NE(replaced, fs::path());
    fs::rename(replaced / "nakazy.repl", primary_.folder + "/nakazy.repl");
    fs::remove(primary_.folder + "/nakazy-primary.repl");
    std::string record = fileText(primary_.folder + "/replication.state");
    record.replace(record.find("role=standby"), 12, "role=primary");
    std::ofstream(primary_.folder + "/replication.state") << record;
    std::string failure;
    try {
        start(primary_, "primary", standby_);
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    EXPECT_NE(failure.find("(exit status 2)"), std::string::npos) << failure;
    EXPECT_NE(
        failure.find("Реплікація GT.M не запустилася (сервер-джерело): %GTM-E-REPLINSTDBMATCH"),
        std::string::npos)
        << failure;
    EXPECT_NE(failure.find("nakazy-cli restore --undo"), std::string::npos) << failure;

    // Undone: the register as it was before the restore; what the restore placed kept aside.
    const test::ProgramResult undone = administer({"restore", "--undo"}, primary_);
    ASSERT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_NE(undone.out.find("Відновлення з копії " + backup_ + " скасовано"), std::string::npos)
        << undone.out;
    EXPECT_FALSE(fs::exists(replaced));
    const fs::path aside = folderNamed(primary_.folder, "undone-");
    ASSERT_NE(aside, fs::path());
    EXPECT_TRUE(fs::exists(aside / "nakazy.dat"));
    const test::ProgramResult again = administer({"restore", "--undo"}, primary_);
    EXPECT_EQ(again.exitCode, 1) << again.out;
    EXPECT_NE(again.err.find("немає відновлення, яке можна скасувати"), std::string::npos)
        << again.err;

    // The primary again, with every order, and followed by its standby.
    start(primary_, "primary", standby_);
    EXPECT_EQ(cli({"show", "2026", "2"}, primary_).out, "після копії\n\n\n\n\n");
    ASSERT_EQ(cli({"write", "2026", "3", "далі", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_TRUE(shows(standby_, "3", "далі\n\n\n\n\n"));
}

TEST_F(Replication, theStandbyRefusesEveryWriteWithItsOwnRule)
{
    startPair();
    const test::ProgramResult refused =
        cli({"write", "2026", "3", "a", "b", "c", "d", "e"}, standby_);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Запис відхилено (STANDBY): це резервний реєстр"), std::string::npos)
        << refused.err;
    // Nothing of it is on either host; the primary takes the same write.
    EXPECT_EQ(cli({"show", "2026", "3"}, standby_).out, "\n\n\n\n\n");
    ASSERT_EQ(cli({"write", "2026", "3", "a", "b", "c", "d", "e"}, primary_).exitCode, 0);
    EXPECT_TRUE(shows(standby_, "3", "a\nb\nc\nd\ne\n"));
}

TEST_F(Replication, aWorkstationOfThePairWritesToThePrimaryAndReadsFromTheStandbyAlone)
{
    startPair();
    // The standby named first: the workstation asks each in turn and writes to the primary.
    remote::ServerSettings both = test::workstationSettings(*standby_.server);
    both.otherAddresses = {primary_.server->address()};
    const std::string pair = test::writeServerConf(
        both, fs::path(primary_.folder).parent_path().filename().string() + "-both");
    const test::ProgramResult written =
        cli({"write", "2026", "21", "обидва", "", "", "", ""}, pair);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(shows(standby_, "21", "обидва\n\n\n\n\n"));
    EXPECT_TRUE(shows(primary_, "21", "обидва\n\n\n\n\n"));

    // The primary gone, the standby answers what it has, and refuses the write with its rule.
    EXPECT_EQ(primary_.server->stop(), 0);
    const test::ProgramResult read = cli({"show", "2026", "21"}, pair);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "обидва\n\n\n\n\n");
    const test::ProgramResult refused = cli({"write", "2026", "22", "x", "", "", "", ""}, pair);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("(STANDBY)"), std::string::npos) << refused.err;
}

TEST_F(Replication, theStatusOfEitherHostTellsAMonitorWhetherThePairIsHealthy)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "5", "a", "", "", "", ""}, primary_).exitCode, 0);
    test::ProgramResult primary;
    // The standby acknowledges with its heartbeat, once a second.
    EXPECT_TRUE(test::pollUntil([&] { return (primary = status(primary_)).exitCode == 0; }))
        << primary.out << primary.err;
    EXPECT_NE(primary.out.find("роль: основний (primary)\nпара: B, з'єднано\n"), std::string::npos)
        << primary.out;
    EXPECT_NE(primary.out.find("відставання: 0 транзакцій"), std::string::npos) << primary.out;
    EXPECT_NE(primary.out.find("стан: справна"), std::string::npos) << primary.out;
    const test::ProgramResult standby = status(standby_);
    EXPECT_EQ(standby.exitCode, 0) << standby.out << standby.err;
    EXPECT_NE(standby.out.find("роль: резервний (standby)\nпара: A, з'єднано, приймач працює\n"),
              std::string::npos)
        << standby.out;

    // The standby's receiver stopped (SIGSTOP): what the primary writes is not acknowledged.
    const pid_t receiver = receiverPid();
    ASSERT_GT(receiver, 0);
    ASSERT_EQ(kill(receiver, SIGSTOP), 0);
    ASSERT_EQ(cli({"write", "2026", "6", "b", "", "", "", ""}, primary_).exitCode, 0);
    const test::ProgramResult lagging = status(primary_, "1");
    kill(receiver, SIGCONT);
    EXPECT_EQ(lagging.exitCode, 1) << lagging.out;
    EXPECT_NE(lagging.out.find("понад 2 с"), std::string::npos) << lagging.out;
    EXPECT_NE(lagging.out.find("стан: відстає"), std::string::npos) << lagging.out;

    // The standby's server stopped: the pair is broken.
    EXPECT_EQ(standby_.server->stop(), 0);
    test::ProgramResult broken;
    EXPECT_TRUE(test::pollUntil([&] { return (broken = status(primary_)).exitCode == 3; }))
        << broken.out;
    EXPECT_NE(broken.out.find("не з'єднано"), std::string::npos) << broken.out;
    EXPECT_EQ(status(standby_).exitCode, 3);
}

// A standby that hears nothing from its primary is not healthy, however little it has left to
// apply: the primary silent beyond the pair's lease (3 s), stopped, or sending elsewhere.
TEST_F(Replication, theStandbysStatusIsNoLongerHealthyOnceItDoesNotHearItsPrimary)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "5", "a", "", "", "", ""}, primary_).exitCode, 0);
    ASSERT_TRUE(shows(standby_, "5", "a\n\n\n\n\n"));
    test::ProgramResult heard;
    EXPECT_TRUE(test::pollUntil([&] { return (heard = status(standby_)).exitCode == 0; }))
        << heard.out;
    EXPECT_NE(heard.out.find("основний: надсилав "), std::string::npos) << heard.out;

    // The primary's source server stopped (SIGSTOP): connected, and silent; past the lease the
    // standby lags, and says for how long it has heard nothing.
    const pid_t source = sourcePid(primary_);
    ASSERT_GT(source, 0);
    ASSERT_EQ(kill(source, SIGSTOP), 0);
    test::ProgramResult silent;
    EXPECT_TRUE(test::pollUntil([&] { return (silent = status(standby_)).exitCode == 1; }))
        << silent.out;
    kill(source, SIGCONT);
    EXPECT_NE(silent.out.find("пара: A, з'єднано"), std::string::npos) << silent.out;
    EXPECT_NE(silent.out.find("основний: мовчить "), std::string::npos) << silent.out;
    EXPECT_NE(silent.out.find(" с (довше за 3 с)"), std::string::npos) << silent.out;
    EXPECT_NE(silent.out.find("стан: відстає"), std::string::npos) << silent.out;

    // The primary's server stopped: broken, not connected.
    EXPECT_EQ(primary_.server->stop(), 0);
    const test::ProgramResult stopped = status(standby_);
    EXPECT_EQ(stopped.exitCode, 3) << stopped.out;
    EXPECT_NE(stopped.out.find("пара: A, не з'єднано, приймач працює"), std::string::npos)
        << stopped.out;
    EXPECT_NE(stopped.out.find("стан: не працює"), std::string::npos) << stopped.out;

    // The primary started towards a wrong peer (a port where no receiver listens): both hosts
    // say they are not connected, and both are broken.
    Host elsewhere{standby_.name,       standby_.folder, test::freePort(),
                   standby_.serverPort, nullptr,         {}};
    start(primary_, "primary", elsewhere);
    const test::ProgramResult sendingElsewhere = status(primary_);
    EXPECT_EQ(sendingElsewhere.exitCode, 3) << sendingElsewhere.out;
    EXPECT_NE(sendingElsewhere.out.find("пара: B, не з'єднано"), std::string::npos)
        << sendingElsewhere.out;
    const test::ProgramResult notSentTo = status(standby_);
    EXPECT_EQ(notSentTo.exitCode, 3) << notSentTo.out;
    EXPECT_NE(notSentTo.out.find("пара: A, не з'єднано"), std::string::npos) << notSentTo.out;
}

TEST_F(Replication, aSaveIsAcknowledgedOnlyOnceTheStandbyHasIt)
{
    // A wait far longer than the test's steps: the save waits for the standby alone.
    serverArguments_ = {"--sync-wait", "120000"};
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "перший", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_TRUE(standby_.server->waitForLog("резервний повідомляє основному серверу"))
        << standby_.server->log();

    // The standby's receiver stopped: the save is written on the primary, and not answered.
    const pid_t receiver = receiverPid();
    ASSERT_GT(receiver, 0);
    ASSERT_EQ(kill(receiver, SIGSTOP), 0);
    auto saved = std::async(std::launch::async, [this] {
        return cli({"write", "2026", "2", "другий", "", "", "", ""}, primary_);
    });
    EXPECT_EQ(saved.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    EXPECT_EQ(cli({"show", "2026", "2"}, standby_).out, "\n\n\n\n\n");
    // Resumed, the standby receives it, and only then is the save acknowledged.
    ASSERT_EQ(kill(receiver, SIGCONT), 0);
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const test::ProgramResult written = saved.get();
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(shows(standby_, "2", "другий\n\n\n\n\n"));
    EXPECT_EQ(primary_.server->log().find("резервний відстає"), std::string::npos)
        << primary_.server->log();
    test::ProgramResult protectedNow;
    EXPECT_TRUE(test::pollUntil([&] { return (protectedNow = status(primary_)).exitCode == 0; }))
        << protectedNow.out;
    EXPECT_NE(protectedNow.out.find("захист записів: є (protected)"), std::string::npos)
        << protectedNow.out;
}

TEST_F(Replication, aReporterThatEndsIsStartedAgainSoThatSavesWaitForTheStandbyOnly)
{
    // A wait far longer than a workstation waits for an answer (10 s): the save is answered
    // in time only if the standby reports again.
    serverArguments_ = {"--sync-wait", "120000"};
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "перший", "", "", "", ""}, primary_).exitCode, 0);
    const pid_t reporter = reporterPid(standby_);
    ASSERT_GT(reporter, 0) << processesOf(standby_);

    ASSERT_EQ(kill(reporter, SIGKILL), 0);
    auto saved = std::async(std::launch::async, [this] {
        return cli({"write", "2026", "2", "другий", "", "", "", ""}, primary_);
    });
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const test::ProgramResult written = saved.get();
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(standby_.server->waitForLog("завершився; запуск знову за 1 с"))
        << standby_.server->log();
    EXPECT_EQ(standby_.server->countInLog("резервний повідомляє основному серверу"), 2)
        << standby_.server->log();
    const pid_t again = reporterPid(standby_);
    ASSERT_GT(again, 0);
    EXPECT_NE(again, reporter);
    // Started by the supervisor, it takes none of its blocked signals or sockets: it ends at the
    // server's SIGTERM, and holds no workstation's connection open.
    EXPECT_EQ(blockedSignals(again) & (1ULL << (SIGTERM - 1)), 0u);
    EXPECT_FALSE(holdsListeningSocket(again, standby_.server->port()));
    EXPECT_TRUE(holdsListeningSocket(standby_.server->pid(), standby_.server->port()));
    EXPECT_EQ(primary_.server->log().find("резервний відстає"), std::string::npos)
        << primary_.server->log();
}

TEST_F(Replication, thePairsOwnLinkTakesNoWorkstationsRoom)
{
    // One workstation in all, of one address and of one certificate: a kept link takes the one
    // room, and a save waits for the standby far longer than a workstation would.
    serverArguments_ = {"--sync-wait",       "120000", "--max-connections",     "1",
                        "--max-per-address", "1",      "--max-per-certificate", "1"};
    startPair();
    ServerLink kept(
        std::make_shared<remote::RemoteEngine>(test::workstationSettings(*primary_.server)));
    ASSERT_EQ(writeOrderCard(kept, u"2026", u"1", test::cardOf(1)).verdict, SaveVerdict::Written)
        << toUtf8(kept.ErrorText());
    ServerLink other(std::make_shared<remote::RemoteEngine>(
        test::workstationSettings(*primary_.server, "ws-02")));
    EXPECT_EQ(CurrentYear(other), u"");
    EXPECT_TRUE(primary_.server->waitForLog("забагато з'єднань (1 усього"))
        << primary_.server->log();

    // The standby's reporter started again connects while the room is taken, and is let in:
    // the kept workstation's save is answered once the standby has it.
    const pid_t reporter = reporterPid(standby_);
    ASSERT_GT(reporter, 0);
    ASSERT_EQ(kill(reporter, SIGKILL), 0);
    EXPECT_TRUE(standby_.server->waitForLog("завершився; запуск знову за 1 с"));
    EXPECT_TRUE(test::pollUntil([this] {
        return standby_.server->countInLog("резервний повідомляє основному серверу") == 2;
    })) << standby_.server->log();
    EXPECT_EQ(writeOrderCard(kept, u"2026", u"2", test::cardOf(2)).verdict, SaveVerdict::Written)
        << toUtf8(kept.ErrorText());
    EXPECT_TRUE(shows(standby_, "2",
                      toUtf8(test::cardOf(2)[0]) + "\n" + toUtf8(test::cardOf(2)[1]) + "\n" +
                          toUtf8(test::cardOf(2)[2]) + "\n" + toUtf8(test::cardOf(2)[3]) + "\n" +
                          toUtf8(test::cardOf(2)[4]) + "\n"));
    EXPECT_EQ(primary_.server->countInLog("забагато з'єднань"), 1) << primary_.server->log();
    EXPECT_EQ(primary_.server->log().find("резервний відстає"), std::string::npos)
        << primary_.server->log();
}

// Whatever writes it, the standby's server's log is entries of the log's form: GT.M's own word
// when the reporter is ended with SIGTERM (as at a promote or the server's stop), the server's
// stop, and its start's notice of a register open to others.
TEST_F(Replication, everyLineOfTheStandbysLogIsAnEntryWhenItsReporterIsEndedAndAtItsStart)
{
    startPair();
    ASSERT_TRUE(test::pollUntil([this] {
        return standby_.server->countInLog("резервний повідомляє основному серверу") == 1;
    })) << standby_.server->log();
    const pid_t reporter = reporterPid(standby_);
    ASSERT_GT(reporter, 0) << processesOf(standby_);
    ASSERT_EQ(kill(reporter, SIGTERM), 0);
    EXPECT_TRUE(test::pollUntil([this] {
        return standby_.server->countInLog("резервний повідомляє основному серверу") == 2;
    })) << standby_.server->log();
    EXPECT_EQ(standby_.server->countInLog(
                  "[" + std::to_string(reporter) +
                  "]: процес, що повідомляє основному серверу, що отримав резервний: "
                  "%GTM-F-FORCEDHALT"),
              1)
        << standby_.server->log();
    ASSERT_EQ(standby_.server->stop(), 0);
    const std::string stopped = standby_.server->log();
    EXPECT_EQ(test::linesOutsideTheLogsForm(stopped), "") << stopped;

    fs::permissions(standby_.folder + "/nakazy.dat", fs::perms::others_read, fs::perm_options::add);
    start(standby_, "standby", primary_);
    const std::string started = standby_.server->log();
    EXPECT_NE(started.find("відкритий для інших користувачів машини"), std::string::npos)
        << started;
    EXPECT_EQ(test::linesOutsideTheLogsForm(started), "") << started;
}

TEST_F(Replication, aPrimarysSourceServerThatDiesIsStartedAgainAndSavesAreProtectedAgain)
{
    // A wait far longer than a workstation waits for an answer (10 s): a save is answered in
    // time only if the standby gets it, that is, once a source server sends again.
    serverArguments_ = {"--sync-wait", "120000"};
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "перший", "", "", "", ""}, primary_).exitCode, 0);
    const pid_t source = sourcePid(primary_);
    ASSERT_GT(source, 0) << processesOf(primary_);

    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(source, SIGKILL), 0);
    ASSERT_TRUE(test::pollUntil([source] { return !test::processRuns(source); }));
    auto saved = std::async(std::launch::async, [this] {
        return cli({"write", "2026", "2", "другий", "", "", "", ""}, primary_);
    });
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::cout << "a save made right after the source server's kill answered "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count()
              << " s after it\n";
    const test::ProgramResult written = saved.get();
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(shows(standby_, "2", "другий\n\n\n\n\n"));
    EXPECT_EQ(primary_.server->countInLog("сервер-джерело GT.M основного завершився"), 1)
        << primary_.server->log();
    EXPECT_TRUE(primary_.server->waitForLog("завершився; запуск знову за 1 с"))
        << primary_.server->log();
    EXPECT_EQ(primary_.server->countInLog("сервер-джерело GT.M основного не працював; запущено "
                                          "знову"),
              1)
        << primary_.server->log();
    const pid_t again = sourcePid(primary_);
    EXPECT_GT(again, 0);
    EXPECT_NE(again, source);
    // The save waited for the standby and was protected: no lag was ever logged.
    EXPECT_EQ(primary_.server->log().find("резервний відстає"), std::string::npos)
        << primary_.server->log();
    test::ProgramResult protectedNow;
    EXPECT_TRUE(test::pollUntil([&] { return (protectedNow = status(primary_)).exitCode == 0; }))
        << protectedNow.out;
    EXPECT_NE(protectedNow.out.find("захист записів: є (protected)"), std::string::npos)
        << protectedNow.out;
    // The server's stop stops the source server, and its care starts none after it.
    EXPECT_EQ(primary_.server->stop(), 0);
    EXPECT_EQ(processesOf(primary_), "") << primary_.server->log();
}

TEST_F(Replication, aStoppedStandbyLeavesSavesAcknowledgedAfterTheWaitAndTheRegisterUnprotected)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "a", "", "", "", ""}, primary_).exitCode, 0);
    test::ProgramResult healthy;
    EXPECT_TRUE(test::pollUntil([&] { return (healthy = status(primary_)).exitCode == 0; }))
        << healthy.out;
    EXPECT_NE(healthy.out.find("(protected)"), std::string::npos) << healthy.out;

    // The certificate of the pair's server is no workstation's: without the reports' greeting
    // its holder is refused, as any certificate made for servers.
    const std::string asServer = test::writeServerConf(
        {primary_.server->address(), test::certificates().server()},
        fs::path(primary_.folder).parent_path().filename().string() + "-as-server");
    const test::ProgramResult read = cli({"show", "2026", "1"}, asServer);
    EXPECT_NE(read.exitCode, 0) << read.out;
    EXPECT_NE(read.err.find("це сертифікат сервера, а не робочого місця"), std::string::npos)
        << read.err;

    // A workstation that says it is the standby and has everything is no standby: its number
    // counts for nothing.
    const remote::TlsFiles workstation = test::certificates().workstation();
    test::RawConnection forged(*primary_.server,
                               {workstation.ca, workstation.certificate, workstation.key});
    forged.send("nakazy-standby 1\n4611686018427387904\n");
    EXPECT_TRUE(forged.closedByServer());

    // A standby reporting with another host's server certificate (the primary's own, which
    // does not name the standby) is told by that mistake, not as a malformed frame.
    test::ForgedCertificate primarys;
    primarys.subject = {{"O", "Office"}, {"CN", "a.example.org"}};
    primarys.extendedKeyUsage = "serverAuth,clientAuth";
    primarys.subjectAltName = "DNS:a.example.org";
    const std::string forgedFolder = fs::path(primary_.folder).parent_path().string() + "/forged";
    fs::create_directories(forgedFolder);
    const remote::TlsFiles notItsOwn =
        test::forgeCertificate(test::certificates().folder, forgedFolder, "a-server", primarys);
    test::RawConnection mistaken(*primary_.server,
                                 {workstation.ca, notItsOwn.certificate, notItsOwn.key});
    mistaken.send("nakazy-standby 1\n1\n");
    EXPECT_TRUE(mistaken.closedByServer());
    EXPECT_TRUE(primary_.server->waitForLog("резервна пари звітує з сертифікатом сервера, "
                                            "який не її"))
        << primary_.server->log();
    std::istringstream lines(primary_.server->log());
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.find("CN=a.example.org") != std::string::npos &&
                     line.find("кадр неправильної будови") != std::string::npos)
            << line;

    // The standby's receiver stopped: each save waits the set time (2 s), then is acknowledged
    // all the same; the log says once that the standby lags, and the register is unprotected.
    const pid_t receiver = receiverPid();
    ASSERT_GT(receiver, 0);
    ASSERT_EQ(kill(receiver, SIGSTOP), 0);
    for (const char* number : {"2", "3"}) {
        const test::ProgramResult written =
            cli({"write", "2026", number, "b", "", "", "", ""}, primary_);
        EXPECT_EQ(written.exitCode, 0) << written.err;
    }
    EXPECT_EQ(primary_.server->countInLog("резервний відстає"), 1) << primary_.server->log();
    const test::ProgramResult unprotected = status(primary_, "1");
    EXPECT_GE(unprotected.exitCode, 1) << unprotected.out;
    EXPECT_NE(unprotected.out.find("захист записів: немає (unprotected)"), std::string::npos)
        << unprotected.out;

    // Resumed, it catches up, and the register is protected again.
    ASSERT_EQ(kill(receiver, SIGCONT), 0);
    test::ProgramResult caughtUp;
    EXPECT_TRUE(test::pollUntil([&] { return (caughtUp = status(primary_)).exitCode == 0; }))
        << caughtUp.out;
    EXPECT_NE(caughtUp.out.find("(protected)"), std::string::npos) << caughtUp.out;
    EXPECT_TRUE(primary_.server->waitForLog("записи знову захищені"));
    EXPECT_TRUE(shows(standby_, "3", "b\n\n\n\n\n"));
}

TEST_F(Replication, aStandbysPassiveSourceServerThatEndsIsStartedAgainSoThatItCanBePromoted)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "перший", "", "", "", ""}, primary_).exitCode, 0);
    const pid_t source = sourcePid(standby_);
    ASSERT_GT(source, 0) << processesOf(standby_);
    ASSERT_EQ(kill(source, SIGTERM), 0);
    EXPECT_TRUE(standby_.server->waitForLog(
        "пасивний сервер-джерело GT.M на резервному завершився; запущено знову"))
        << standby_.server->log();
    EXPECT_GT(sourcePid(standby_), 0);
    EXPECT_NE(sourcePid(standby_), source);

    // The primary's server stops (a kill would leave its GT.M objects behind this test): the
    // standby's server, never restarted, is promoted.
    primary_.server->stop();
    test::ProgramResult promoted;
    EXPECT_TRUE(test::pollUntil([&] {
        promoted =
            test::runProgram({NAKAZY_CLI, "--register", standby_.folder, "promote", "--yes"},
                             {{"NAKAZY_SERVER_CONF", std::nullopt}, {"gtmgbldir", std::nullopt}});
        return promoted.exitCode == 0;
    })) << promoted.err;
    EXPECT_TRUE(standby_.server->waitForLog("promote зробив реєстр основним"))
        << standby_.server->log();
    const test::ProgramResult written =
        cli({"write", "2026", "2", "після", "", "", "", ""}, standby_);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(cli({"show", "2026", "1"}, standby_).out, "перший\n\n\n\n\n");
}

TEST_F(Replication, theStandbyPromotedAfterThePrimaryDiedHasEverySaveItAcknowledged)
{
    startPair();
    remote::ServerSettings both = test::workstationSettings(*primary_.server);
    both.otherAddresses = {standby_.server->address()};
    const std::string workstation = test::writeServerConf(
        both, fs::path(primary_.folder).parent_path().filename().string() + "-ws");
    std::vector<std::string> acknowledged;
    for (int k = 1; k <= 20; ++k) {
        const std::string number = std::to_string(k);
        if (cli({"write", "2026", number, "наказ " + number, "", "", "", ""}, workstation)
                .exitCode == 0)
            acknowledged.push_back(number);
    }
    ASSERT_EQ(acknowledged.size(), 20u);

    // No two primaries: refused while the primary's source server still sends.
    const auto promote = [this] {
        return test::runProgram(
            {NAKAZY_CLI, "--register", standby_.folder, "promote", "--yes"},
            {{"NAKAZY_SERVER_CONF", std::nullopt}, {"gtmgbldir", std::nullopt}});
    };
    const test::ProgramResult refused = promote();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("ще відповідає"), std::string::npos) << refused.err;

    killEveryProcessOf(primary_);
    test::ProgramResult promoted;
    EXPECT_TRUE(test::pollUntil([&] { return (promoted = promote()).exitCode == 0; }))
        << promoted.err;
    EXPECT_NE(promoted.out.find("тепер основний (B)"), std::string::npos) << promoted.out;
    // Its server, running on, becomes the primary's.
    EXPECT_TRUE(standby_.server->waitForLog("promote зробив реєстр основним"))
        << standby_.server->log();
    for (const std::string& number : acknowledged)
        EXPECT_TRUE(shows(standby_, number, "наказ " + number + "\n\n\n\n\n")) << number;

    // The same workstation's configuration goes on against the new primary.
    const test::ProgramResult written =
        cli({"write", "2026", "99", "після", "", "", "", ""}, workstation);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(cli({"show", "2026", "99"}, standby_).out, "після\n\n\n\n\n");
    // Promote stopped the receiver on purpose: the server's care of it did not start it again.
    EXPECT_EQ(standby_.server->log().find("приймач GT.M на резервному завершився"),
              std::string::npos)
        << standby_.server->log();
    // The role stays the register's: the standby's server, started again, starts a primary.
    EXPECT_EQ(standby_.server->stop(), 0);
    start(standby_, "standby", primary_);
    EXPECT_TRUE(standby_.server->waitForLog("Реплікація: роль реєстру - primary"));
    // Its peer is down (neither a standby's receiver nor a primary's source server): it
    // starts alone, and says so.
    EXPECT_TRUE(standby_.server->waitForLog("Реплікація: пара A"));
    EXPECT_EQ(cli({"write", "2026", "100", "ще", "", "", "", ""}, standby_).exitCode, 0);

    // The old primary rejoins as the standby: rolled back to the new primary's history (none
    // of its acknowledged saves is lost), then its server, started with its old configuration,
    // follows the new primary.
    const test::ProgramResult rejoined =
        test::runProgram({NAKAZY_CLI, "--register", primary_.folder, "rejoin"},
                         {{"NAKAZY_SERVER_CONF", std::nullopt}, {"gtmgbldir", std::nullopt}});
    EXPECT_EQ(rejoined.exitCode, 0) << rejoined.err;
    EXPECT_NE(rejoined.out.find("тепер резервний (A)"), std::string::npos) << rejoined.out;
    EXPECT_NE(rejoined.out.find("Втрачених транзакцій немає."), std::string::npos) << rejoined.out;
    start(primary_, "primary", standby_);
    EXPECT_TRUE(primary_.server->waitForLog("Реплікація: роль реєстру - standby"));
    EXPECT_TRUE(shows(primary_, "100", "ще\n\n\n\n\n"));
    EXPECT_EQ(cli({"write", "2026", "101", "x", "", "", "", ""}, primary_).exitCode, 1);
}

TEST_F(Replication, aRejoiningPrimaryNamesTheSavesTheStandbyNeverHad)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "є", "", "", "", ""}, primary_).exitCode, 0);
    ASSERT_TRUE(shows(standby_, "1", "є\n\n\n\n\n"));
    // GT.M's replication is asynchronous: a save the primary acknowledged while its source
    // server sent nothing (SIGSTOP) is on the primary alone when it dies.
    const pid_t source = sourcePid(primary_);
    ASSERT_GT(source, 0);
    ASSERT_EQ(kill(source, SIGSTOP), 0);
    ASSERT_EQ(cli({"write", "2026", "2", "лише тут", "", "", "", ""}, primary_).exitCode, 0);
    killEveryProcessOf(primary_);
    const std::vector<std::string> promote = {NAKAZY_CLI, "--register", standby_.folder, "promote",
                                              "--yes"};
    const test::EnvironmentChanges local = {{"NAKAZY_SERVER_CONF", std::nullopt},
                                            {"gtmgbldir", std::nullopt}};
    EXPECT_TRUE(test::pollUntil([&] { return test::runProgram(promote, local).exitCode == 0; }));
    EXPECT_EQ(cli({"show", "2026", "2"}, standby_).out, "\n\n\n\n\n");

    const test::ProgramResult rejoined =
        test::runProgram({NAKAZY_CLI, "--register", primary_.folder, "rejoin"}, local);
    EXPECT_EQ(rejoined.exitCode, 0) << rejoined.err;
    EXPECT_NE(rejoined.out.find("Відкочено записи, яких новий основний не мав"), std::string::npos)
        << rejoined.out;
    EXPECT_NE(rejoined.out.find("\n  2026 2 0\n"), std::string::npos) << rejoined.out;
    EXPECT_EQ(rejoined.out.find("2026 1 "), std::string::npos) << rejoined.out;
}

// rejoin where the peer is a standby (its receiver listens) has no new primary to follow:
// refused at once, nothing changed, on the pair's primary and on a primary handed over.
TEST_F(Replication, aRejoinWhileThePeerIsAStandbyIsRefusedAtOnce)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "є", "", "", "", ""}, primary_).exitCode, 0);
    ASSERT_TRUE(shows(standby_, "1", "є\n\n\n\n\n"));
    EXPECT_EQ(primary_.server->stop(), 0);
    const auto began = std::chrono::steady_clock::now();
    const test::ProgramResult onPrimary = administer({"rejoin"}, primary_);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_EQ(onPrimary.exitCode, 1) << onPrimary.err;
    EXPECT_NE(
        onPrimary.err.find("основний пари (A): B - резервний (його приймач слухає 127.0.0.1:" +
                           std::to_string(standby_.replicationPort) + ")"),
        std::string::npos)
        << onPrimary.err;
    EXPECT_NE(onPrimary.err.find("лишиться основним"), std::string::npos) << onPrimary.err;

    // Handed over, not yet promoted there: the pair has no primary to rejoin.
    ASSERT_EQ(administer({"switchover", "--yes"}, primary_).exitCode, 0);
    const test::ProgramResult handedOver = administer({"rejoin"}, primary_);
    EXPECT_EQ(handedOver.exitCode, 1) << handedOver.err;
    EXPECT_NE(handedOver.err.find("уже резервний (A), а B - резервний"), std::string::npos)
        << handedOver.err;
    EXPECT_NE(handedOver.err.find("promote --yes"), std::string::npos) << handedOver.err;

    // Nothing was changed: promoted, B takes writes, and A follows it.
    ASSERT_EQ(administer({"promote", "--yes"}, standby_).exitCode, 0);
    start(primary_, "primary", standby_);
    ASSERT_EQ(cli({"write", "2026", "2", "далі", "", "", "", ""}, standby_).exitCode, 0);
    EXPECT_TRUE(shows(primary_, "2", "далі\n\n\n\n\n"));
    for (const auto& entry : fs::directory_iterator(primary_.folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with("lost-")) << entry.path();
}

// A switchover after a stop that found the standby with everything, or (true) after a stop
// while the standby's receiver was stopped (SIGSTOP), so that the switchover itself sends it
// the last save.
class Switchover : public Replication, public ::testing::WithParamInterface<bool>
{
};

TEST_P(Switchover, handsThePrimarysRoleToTheStandbyWithNothingLost)
{
    startPair();
    const std::string workstation = confForBoth(primary_, standby_, "switch");
    std::vector<std::string> numbers;
    for (int k = 1; k <= 10; ++k) {
        numbers.push_back(std::to_string(k));
        ASSERT_EQ(cli({"write", "2026", numbers.back(), "до " + numbers.back(), "", "", "", ""},
                      workstation)
                      .exitCode,
                  0);
    }
    // Run where it does not belong, or before the primary's server stopped: refused, nothing
    // changed.
    EXPECT_EQ(administer({"switchover"}, primary_).exitCode, 2);
    const test::ProgramResult onStandby = administer({"switchover", "--yes"}, standby_);
    EXPECT_EQ(onStandby.exitCode, 1);
    EXPECT_NE(onStandby.err.find("резервний: switchover виконують на машині основного"),
              std::string::npos)
        << onStandby.err;
    const test::ProgramResult running = administer({"switchover", "--yes"}, primary_);
    EXPECT_EQ(running.exitCode, 1);
    EXPECT_NE(running.err.find("зупиніть nakazy-server"), std::string::npos) << running.err;

    const bool lagging = GetParam();
    pid_t receiver = 0;
    if (lagging) {
        receiver = receiverPid();
        ASSERT_GT(receiver, 0);
        ASSERT_EQ(kill(receiver, SIGSTOP), 0);
        numbers.push_back("11");
        ASSERT_EQ(cli({"write", "2026", "11", "до 11", "", "", "", ""}, workstation).exitCode, 0);
    }

    // The primary's server stopped: nothing writes there, and the standby, the one server
    // answering, refuses a workstation's write with its rule until it is promoted.
    EXPECT_EQ(primary_.server->stop(), 0);
    if (lagging)
        kill(receiver, SIGCONT);
    const test::ProgramResult meanwhile =
        cli({"write", "2026", "50", "під час", "", "", "", ""}, workstation);
    EXPECT_EQ(meanwhile.exitCode, 1);
    EXPECT_NE(meanwhile.err.find("(STANDBY)"), std::string::npos) << meanwhile.err;
    const test::ProgramResult handed = administer({"switchover", "--yes"}, primary_);
    ASSERT_EQ(handed.exitCode, 0) << handed.err;
    EXPECT_NE(handed.out.find("тепер резервний (A): B має всі його транзакції"), std::string::npos)
        << handed.out;
    EXPECT_NE(handed.out.find("nakazy-cli promote --yes"), std::string::npos) << handed.out;
    // Sent again only when the server's stop left the standby without everything.
    EXPECT_EQ(handed.err.find("Реплікація: switchover, зупинка") != std::string::npos, lagging)
        << handed.err;
    // The standby no longer sees a primary: promoted at once.
    const test::ProgramResult promoted = administer({"promote", "--yes"}, standby_);
    ASSERT_EQ(promoted.exitCode, 0) << promoted.err;

    // The same workstation writes to the new primary; the old one, started with its
    // configuration unchanged, follows it with no rollback, and refuses writes.
    const test::ProgramResult after =
        cli({"write", "2026", "51", "після", "", "", "", ""}, workstation);
    EXPECT_EQ(after.exitCode, 0) << after.err;
    start(primary_, "primary", standby_);
    EXPECT_TRUE(primary_.server->waitForLog("Реплікація: роль реєстру - standby"));
    EXPECT_TRUE(shows(primary_, "51", "після\n\n\n\n\n"))
        << fileText(primary_.folder + "/replication-receiver.log");
    for (const std::string& number : numbers)
        for (const Host* host : {&primary_, &standby_})
            EXPECT_EQ(cli({"show", "2026", number}, *host).out, "до " + number + "\n\n\n\n\n")
                << host->name << " " << number;
    EXPECT_EQ(cli({"show", "2026", "50"}, standby_).out, "\n\n\n\n\n");
    EXPECT_EQ(cli({"write", "2026", "52", "x", "", "", "", ""}, primary_).exitCode, 1);
    ASSERT_EQ(cli({"write", "2026", "53", "далі", "", "", "", ""}, workstation).exitCode, 0);
    EXPECT_TRUE(shows(primary_, "53", "далі\n\n\n\n\n"));
    for (const auto& entry : fs::directory_iterator(primary_.folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with("lost-")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Replication, Switchover, ::testing::Bool());

TEST_F(Replication, aSwitchoverWhileTheStandbyDoesNotAnswerIsRefusedAndThePrimaryStaysThePrimary)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "є", "", "", "", ""}, primary_).exitCode, 0);
    ASSERT_TRUE(shows(standby_, "1", "є\n\n\n\n\n"));
    // The standby's receiver stopped (SIGSTOP): a save it never got, then the primary's stop.
    const pid_t receiver = receiverPid();
    ASSERT_GT(receiver, 0);
    ASSERT_EQ(kill(receiver, SIGSTOP), 0);
    EXPECT_EQ(cli({"write", "2026", "2", "лише тут", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_EQ(primary_.server->stop(), 0);
    const test::ProgramResult refused = administer({"switchover", "--yes"}, primary_);
    kill(receiver, SIGCONT);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("(B, 127.0.0.1:" + std::to_string(standby_.replicationPort) +
                               ") не з'єднався"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("лишається основним"), std::string::npos) << refused.err;
    EXPECT_EQ(processesOf(primary_), "");

    // Started again, it is the primary, and the standby catches up with it.
    start(primary_, "primary", standby_);
    EXPECT_EQ(primary_.server->log().find("роль реєстру - standby"), std::string::npos);
    EXPECT_TRUE(shows(standby_, "2", "лише тут\n\n\n\n\n"));
    EXPECT_EQ(cli({"write", "2026", "3", "далі", "", "", "", ""}, primary_).exitCode, 0);
}

TEST_F(Replication, anOldPrimaryDoesNotStartAsThePrimaryAfterAPromoteUntilItRejoins)
{
    // A wait far longer than the test's steps: a save that waits, waits for the standby alone.
    serverArguments_ = {"--sync-wait", "120000"};
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "є", "", "", "", ""}, primary_).exitCode, 0);
    ASSERT_TRUE(shows(standby_, "1", "є\n\n\n\n\n"));
    killEveryProcessOf(primary_);
    EXPECT_TRUE(test::pollUntil([&] {
        return administer({"promote", "--yes"}, standby_).exitCode == 0;
    }));
    // The standby's server, running on, becomes the primary's: its saves wait for a standby
    // from now, and meanwhile, its standby gone, it runs unprotected and they do not wait.
    EXPECT_TRUE(standby_.server->waitForLog("promote зробив реєстр основним"))
        << standby_.server->log();
    const test::ProgramResult alone = status(standby_);
    EXPECT_NE(alone.out.find("захист записів: немає (unprotected)"), std::string::npos)
        << alone.out;
    ASSERT_EQ(cli({"write", "2026", "2", "на новому", "", "", "", ""}, standby_).exitCode, 0);

    // Its host back, the old primary's server, started as before, finds the new primary's
    // source server calling it and refuses to make a second primary.
    std::string refusal;
    try {
        start(primary_, "primary", standby_);
    } catch (const std::runtime_error& error) {
        refusal = error.what();
    }
    EXPECT_NE(refusal.find("(exit status 4)"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("B уже основний"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("nakazy-cli rejoin"), std::string::npos) << refusal;
    EXPECT_EQ(cli({"write", "2026", "3", "далі", "", "", "", ""}, standby_).exitCode, 0);

    const test::ProgramResult rejoined = administer({"rejoin"}, primary_);
    EXPECT_EQ(rejoined.exitCode, 0) << rejoined.err;
    start(primary_, "primary", standby_);
    EXPECT_TRUE(primary_.server->waitForLog("Реплікація: роль реєстру - standby"));
    EXPECT_TRUE(shows(primary_, "3", "далі\n\n\n\n\n"));

    // The new standby caught up, the new primary's server, never restarted, is protected, and
    // a save waits for the new standby's receiver.
    test::ProgramResult protectedNow;
    EXPECT_TRUE(test::pollUntil([&] { return (protectedNow = status(standby_)).exitCode == 0; }))
        << protectedNow.out;
    EXPECT_NE(protectedNow.out.find("захист записів: є (protected)"), std::string::npos)
        << protectedNow.out;
    const pid_t receiver = receiverPid(primary_);
    ASSERT_GT(receiver, 0);
    ASSERT_EQ(kill(receiver, SIGSTOP), 0);
    auto saved = std::async(std::launch::async, [this] {
        return cli({"write", "2026", "4", "захищений", "", "", "", ""}, standby_);
    });
    EXPECT_EQ(saved.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    ASSERT_EQ(kill(receiver, SIGCONT), 0);
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const test::ProgramResult written = saved.get();
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(shows(primary_, "4", "захищений\n\n\n\n\n"));
}

// The numbers of the orders of 2026 `host` lists (the first column of `orders`).
std::set<long> ordersListedBy(const Host& host)
{
    std::set<long> numbers;
    std::istringstream lines(test::ReplicationPair::cli({"orders", "2026"}, host).out);
    for (std::string line; std::getline(lines, line);)
        numbers.insert(std::stol(line.substr(0, line.find('\t'))));
    return numbers;
}

// The documented upgrade of a pair (docs/admin/upgrades.md): the standby first, then a
// switchover, then the old primary, while a workstation naming both saves all along. The
// standby's restart refuses no save; the switchover refuses saves only between the primary's
// stop and the promote; no acknowledged save is lost.
TEST_F(Replication, aRollingUpgradeRefusesNoSaveWhileTheStandbyRestartsAndLosesNone)
{
    using Clock = std::chrono::steady_clock;
    startPair();
    remote::ServerSettings both = test::workstationSettings(*primary_.server);
    both.otherAddresses = {standby_.server->address()};
    test::Workstation workstation(1, both);
    const auto saving = [&] {
        const long now = workstation.acknowledged();
        return test::pollUntil([&] { return workstation.acknowledged() >= now + 5; });
    };
    ASSERT_TRUE(saving());

    // 1. The standby's package: its server restarted while the primary takes every save.
    const Clock::time_point standbyStopped = Clock::now();
    EXPECT_EQ(standby_.server->stop(), 0);
    start(standby_, "standby", primary_);
    test::ProgramResult healthy;
    EXPECT_TRUE(test::pollUntil([&] { return (healthy = status(primary_)).exitCode == 0; }))
        << healthy.out;
    const Clock::time_point standbyBack = Clock::now();
    ASSERT_TRUE(saving());

    // 2. The switchover: the primary's server stopped, handed over, the standby promoted.
    const Clock::time_point primaryStopped = Clock::now();
    EXPECT_EQ(primary_.server->stop(), 0);
    const Clock::time_point stoppedAt = Clock::now();
    const test::ProgramResult handed = administer({"switchover", "--yes"}, primary_);
    ASSERT_EQ(handed.exitCode, 0) << handed.err;
    const Clock::time_point handedAt = Clock::now();
    const test::ProgramResult promoted = administer({"promote", "--yes"}, standby_);
    ASSERT_EQ(promoted.exitCode, 0) << promoted.err;
    const Clock::time_point promotedAt = Clock::now();
    std::cout << "stop " << std::chrono::duration<double>(stoppedAt - primaryStopped).count()
              << " s, switchover " << std::chrono::duration<double>(handedAt - stoppedAt).count()
              << " s, promote " << std::chrono::duration<double>(promotedAt - handedAt).count()
              << " s\n";
    ASSERT_TRUE(saving());

    // 3. The old primary's package: its server, started as before, follows the new primary.
    start(primary_, "primary", standby_);
    EXPECT_TRUE(primary_.server->waitForLog("Реплікація: роль реєстру - standby"));
    ASSERT_TRUE(saving());
    workstation.finish();

    std::set<long> acknowledged;
    long refusedInSwitch = 0;
    Clock::time_point firstRefused = Clock::time_point::max(), lastRefused{};
    for (const test::Workstation::Save& save : workstation.saves()) {
        if (save.acknowledged) {
            acknowledged.insert(save.number);
            continue;
        }
        EXPECT_FALSE(save.answered > standbyStopped && save.answered < standbyBack)
            << "save " << save.number << " refused while the standby restarted";
        EXPECT_TRUE(save.answered > primaryStopped &&
                    save.answered < promotedAt + std::chrono::seconds(1))
            << "save " << save.number << " refused outside the switchover";
        ++refusedInSwitch;
        firstRefused = std::min(firstRefused, save.answered);
        lastRefused = std::max(lastRefused, save.answered);
    }
    using Seconds = std::chrono::duration<double>;
    std::cout << acknowledged.size() << " saves acknowledged; " << refusedInSwitch
              << " not acknowledged during the switchover"
              << (refusedInSwitch
                      ? ", over " + std::to_string(Seconds(lastRefused - firstRefused).count()) +
                            " s"
                      : "")
              << "; the primary's stop to the promote's end took "
              << Seconds(promotedAt - primaryStopped).count() << " s\n";
    for (const Host* host : {&standby_, &primary_}) {
        std::set<long> listed;
        EXPECT_TRUE(test::pollUntil([&] {
            listed = ordersListedBy(*host);
            return std::includes(listed.begin(), listed.end(), acknowledged.begin(),
                                 acknowledged.end());
        })) << host->name
            << " lacks acknowledged saves";
    }
}

// GT.M's replication servers on the register in `folder`, as anyone with GT.M, its TLS plugin
// and a copy of the register could start them, presenting `files` and trusting `trusted` (the
// real peer's own certificate, so that only the real peer decides). Shut down with the object.
class StrangeServers
{
public:
    StrangeServers(const std::string& folder, const remote::TlsFiles& files,
                   const std::string& trusted)
    {
        const std::string config = folder + "/strange-tls.conf";
        std::ofstream(config) << "tls: {\n  CAfile: \"" << trusted
                              << "\";\n  nakazy: {\n    format: \"PEM\";\n    cert: \""
                              << files.certificate << "\";\n    key: \"" << files.key
                              << "\";\n  };\n};\n";
        environment_ = {{"gtm_dist", gtmDistWithTls()},
                        {"gtmcrypt_config", config},
                        {"gtmtls_passwd_nakazy", "00"},
                        {"USER", getpwuid(geteuid())->pw_name},
                        {"gtm_repl_instance", folder + "/nakazy.repl"},
                        {"gtmgbldir", folder + "/nakazy.gld"}};
    }
    ~StrangeServers()
    {
        run({"-receiver", "-shutdown", "-timeout=0"});
        run({"-source", "-shutdown", "-timeout=0"});
    }

    // `mupip replicate ARGUMENTS -tlsid=nakazy`.
    test::ProgramResult start(std::vector<std::string> arguments) const
    {
        arguments.push_back("-tlsid=nakazy");
        return run(arguments);
    }

    StrangeServers(const StrangeServers&) = delete;
    StrangeServers& operator=(const StrangeServers&) = delete;

private:
    test::ProgramResult run(std::vector<std::string> arguments) const
    {
        const std::string mupip = *environment_.at("gtm_dist") + "/mupip";
        arguments.insert(arguments.begin(), {mupip, "replicate"});
        return test::runProgram(arguments, environment_);
    }

    // The gtm_dist with the TLS plugin that nakazy-server made in the cache.
    static std::string gtmDistWithTls()
    {
        for (const auto& entry : fs::directory_iterator(detail::routineCacheHome() + "/nakazy"))
            if (const std::string name = entry.path().filename().string();
                name.starts_with("gtm-tls-") && name.find(".new") == std::string::npos)
                return entry.path().string();
        return {};
    }

    test::EnvironmentChanges environment_;
};

// Certificates no pair's own: each side of the stream must refuse them.
struct Stranger
{
    const char* what;
    remote::TlsFiles files;
};
constexpr std::size_t kStrangers = 4;
const std::array<Stranger, kStrangers>& strangers()
{
    static const std::array<Stranger, kStrangers> all = {{
        {"a workstation's certificate of the office", test::certificates().workstation()},
        {"the office's server certificate, which the pair used before its own",
         test::certificates().server()},
        {"a server's certificate of another authority that the host's OpenSSL trusts",
         test::certificates().strangerServer()},
        {"another pair's own certificate", test::pairCertificate("C")},
    }};
    return all;
}
// The other authority, which the host's OpenSSL trusts as it trusts the system's: the
// stream must not.
const test::EnvironmentChanges& trustingAnotherAuthority()
{
    static const test::EnvironmentChanges changes = {
        {"SSL_CERT_FILE", test::certificates().otherFolder + "/ca.pem"}};
    return changes;
}

// Each certificate no pair's own against one new pair (a case each, so that they run side by
// side): refused, and the pair's own peer taken afterwards.
class StrangePeer : public Replication, public ::testing::WithParamInterface<std::size_t>
{
protected:
    const Stranger& stranger() const { return strangers().at(GetParam()); }
};

TEST_P(StrangePeer, theStandbyTakesOnlyThePairsOwnPrimary)
{
    SCOPED_TRACE(stranger().what);
    // The primary's register made replicated by its server, stopped before any standby
    // listened: nothing has crossed yet.
    start(primary_, "primary", standby_);
    ASSERT_EQ(primary_.server->stop(), 0);
    const fs::path receiverLog = standby_.folder + "/replication-receiver.log";
    start(standby_, "standby", primary_, trustingAnotherAuthority());
    {
        const std::string sourceLog = primary_.folder + "/strange-source.log";
        const StrangeServers source(primary_.folder, stranger().files,
                                    test::pairCertificate("B").certificate);
        const test::ProgramResult started =
            source.start({"-source", "-start", "-instsecondary=B",
                          "-secondary=127.0.0.1:" + std::to_string(standby_.replicationPort),
                          "-buffsize=1048576", "-log=" + sourceLog});
        ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
        // The source took the standby's certificate; the standby refused the source's.
        EXPECT_TRUE(test::pollUntil([&] {
            return fileText(sourceLog).find("Secure communication enabled") != std::string::npos &&
                   fileText(receiverLog).find("TLSHANDSHAKE") != std::string::npos;
        })) << fileText(receiverLog)
            << fileText(sourceLog);
        EXPECT_EQ(fileText(receiverLog).find("REPL_HISTREC"), std::string::npos)
            << fileText(receiverLog);
    }
    // The pair's own primary is taken (GT.M's receiver ends after a handshake it refused: the
    // standby meets it with a new one).
    fs::rename(receiverLog, receiverLog.string() + ".stranger");
    standby_.server.reset();
    start(standby_, "standby", primary_);
    start(primary_, "primary", standby_);
    ASSERT_EQ(cli({"write", "2026", "7", "Про пару", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_TRUE(shows(standby_, "7", "Про пару\n\n\n\n\n")) << fileText(receiverLog);
}

TEST_P(StrangePeer, thePrimarySendsOnlyToThePairsOwnStandby)
{
    SCOPED_TRACE(stranger().what);
    // The standby's register made replicated by its server, stopped before any primary
    // connected.
    start(standby_, "standby", primary_);
    standby_.server.reset();
    const fs::path sourceLog = primary_.folder + "/replication-source.log";
    {
        const std::string receiverLog = standby_.folder + "/strange-receiver.log";
        const StrangeServers receiver(standby_.folder, stranger().files,
                                      test::pairCertificate("A").certificate);
        ASSERT_EQ(
            receiver
                .start({"-source", "-start", "-passive", "-instsecondary=A", "-buffsize=1048576",
                        "-log=" + standby_.folder + "/strange-passive.log"})
                .exitCode,
            0);
        ASSERT_EQ(receiver
                      .start({"-receiver", "-start",
                              "-listenport=" + std::to_string(standby_.replicationPort),
                              "-buffsize=1048576", "-log=" + receiverLog})
                      .exitCode,
                  0);
        start(primary_, "primary", standby_, trustingAnotherAuthority());
        // The receiver got as far as the handshake, and the primary's source refused it there.
        EXPECT_TRUE(test::pollUntil([&] {
            return fileText(receiverLog).find("Sending REPL_TLS_INFO") != std::string::npos &&
                   fileText(sourceLog).find("TLSHANDSHAKE") != std::string::npos;
        })) << fileText(sourceLog)
            << fileText(receiverLog);
        EXPECT_EQ(fileText(receiverLog).find("REPL_HISTREC"), std::string::npos)
            << fileText(receiverLog);
        primary_.server.reset();
    }
    // The pair's own standby is sent to.
    fs::rename(sourceLog, sourceLog.string() + ".stranger");
    start(standby_, "standby", primary_);
    start(primary_, "primary", standby_);
    ASSERT_EQ(cli({"write", "2026", "8", "Про пару", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_TRUE(shows(standby_, "8", "Про пару\n\n\n\n\n")) << fileText(sourceLog);
}

INSTANTIATE_TEST_SUITE_P(Replication, StrangePeer, ::testing::Range<std::size_t>(0, kStrangers));

std::size_t timesIn(const std::string& text, const std::string& what)
{
    std::size_t times = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++times;
    return times;
}

TEST_F(Replication, theStandbysServerStartsItsReceiverAgainAfterAStrangersSourceEndedIt)
{
    startPair();
    // The primary's server stopped (an upgrade, a reboot): the standby's receiver listens for
    // a source server again, and takes a connection from anyone who reaches its port.
    EXPECT_EQ(primary_.server->stop(), 0);
    const pid_t before = receiverPid();
    ASSERT_NE(before, -1);
    const std::string restarted = "Реплікація: приймач GT.M на резервному завершився; запущено";
    {
        // GT.M's source server with a workstation's certificate: the receiver refuses its
        // handshake, and ends.
        const StrangeServers stranger(primary_.folder, test::certificates().workstation(),
                                      test::pairCertificate("B").certificate);
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(stranger
                      .start({"-source", "-start", "-instsecondary=B",
                              "-secondary=127.0.0.1:" + std::to_string(standby_.replicationPort),
                              "-buffsize=1048576", "-log=" + primary_.folder + "/strange.log"})
                      .exitCode,
                  0);
        EXPECT_TRUE(test::pollUntil([&] { return !test::processRuns(before); }))
            << fileText(standby_.folder + "/replication-receiver.log");
        const auto ended = std::chrono::steady_clock::now();
        // The standby's server starts it again, and says so with the receiver's last words.
        EXPECT_TRUE(test::pollUntil([&] {
            const pid_t after = receiverPid();
            return after != -1 && after != before &&
                   timesIn(standby_.server->log(), restarted) >= 1;
        })) << standby_.server->log();
        using Seconds = std::chrono::duration<double>;
        std::cout << "the receiver ended " << Seconds(ended - began).count()
                  << " s after the stranger's source started; started again "
                  << Seconds(std::chrono::steady_clock::now() - ended).count()
                  << " s after it ended\n";
        EXPECT_NE(standby_.server->log().find("TLSHANDSHAKE"), std::string::npos)
            << standby_.server->log();
    }
    // The stranger gone, the pair's own primary, started again, is followed.
    start(primary_, "primary", standby_);
    ASSERT_EQ(cli({"write", "2026", "40", "знову", "", "", "", ""}, primary_).exitCode, 0);
    EXPECT_TRUE(shows(standby_, "40", "знову\n\n\n\n\n"))
        << fileText(standby_.folder + "/replication-receiver.log");
    // The server's stop starts nothing again: no GT.M server outlives it.
    EXPECT_EQ(standby_.server->stop(), 0);
    EXPECT_EQ(processesOf(standby_), "") << standby_.server->log();
}

} // namespace
} // namespace nakazy
