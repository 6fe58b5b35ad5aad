// One revocation reaches both hosts of a pair: the administrator's one step on the primary (the
// new list in its file, a reload) and the register carries the list to the standby, which
// refuses the revoked workstation as the primary does and ends its open connection; a list in
// the register that no authority of the office signed, or older than the one in force, is
// refused and logged. A workstation naming both hosts is told the certificates' sentence and
// tries no other host; one of its hosts silent, it does not wait for it.
#include "CertificateForge.h"
#include "ReplicationPair.h"
#include "gtm/Environment.h"
#include "register/Opening.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>

namespace nakazy {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::Host;

class PairRevocation : public ::testing::Test, protected test::ReplicationPair
{
protected:
    void SetUp() override
    {
        serverFiles_ = office_.server();
        ws02_ = office_.workstation("ws-02");
        serial02_ = test::serialOf(ws02_.certificate);
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << replicationLogs();
    }

    // nakazy-certs on the office's authority; its output.
    std::string certs(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command{NAKAZY_CERTS, arguments.front(), office_.folder};
        command.insert(command.end(), arguments.begin() + 1, arguments.end());
        const test::ProgramResult result = test::runProgram(command);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }
    // A new list of the authority's put where the primary's settings name it, as an
    // administrator installs it: a copy beside it, renamed over it.
    void installNewList()
    {
        certs({"crl"});
        fs::copy_file(office_.folder + "/crl.pem", crl_ + ".new",
                      fs::copy_options::overwrite_existing);
        fs::rename(crl_ + ".new", crl_);
    }
    // The standby with no list of its own, then the primary with its file.
    void startWithTheListOnThePrimary()
    {
        installNewList();
        start(standby_, "standby", primary_);
        serverArguments_ = {"--crl", crl_};
        start(primary_, "primary", standby_);
        serverArguments_.clear();
    }
    // ws-02's files once revoked: nakazy-certs moves them beside its record.
    void revokeWs02()
    {
        certs({"revoke", "ws-02"});
        ws02_ = {office_.folder + "/ca.pem", office_.folder + "/revoked/" + serial02_ + ".pem",
                 office_.folder + "/revoked/" + serial02_ + ".key"};
    }

    remote::ServerSettings settingsOf(const remote::TlsFiles& files, const Host& first,
                                      const Host* second = nullptr) const
    {
        remote::ServerSettings settings{first.server->address(), files};
        if (second)
            settings.otherAddresses = {second->server->address()};
        return settings;
    }

    test::Certificates office_ = test::makeCertificates({});
    std::string crl_ = office_.folder + "/installed-crl.pem";
    remote::TlsFiles ws02_;
    std::string serial02_;
};

struct Tried
{
    bool refused = false; // the certificate was refused
    std::u16string report;
    long connections = 0;
};

// One run (the current year) on a new connection.
Tried readWith(const remote::ServerSettings& settings)
{
    const auto engine = std::make_shared<remote::RemoteEngine>(settings);
    ServerLink link(engine);
    CurrentYear(link);
    return {link.linkFailed() && link.lastLinkFailure().kind == LinkFailure::certificate,
            link.ErrorText(), engine->counts().connections};
}

bool served(const remote::ServerSettings& settings)
{
    const Tried tried = readWith(settings);
    return !tried.refused && tried.report.empty();
}

TEST_F(PairRevocation, oneRevocationOnThePrimaryReachesTheStandbyAndEndsItsOpenConnection)
{
    startWithTheListOnThePrimary();
    // The standby had no list: the primary's, through the register.
    ASSERT_TRUE(standby_.server->waitForLog("список відкликаних сертифікатів реєстру взято: № 1"))
        << standby_.server->log();
    for (const Host* host : {&primary_, &standby_}) {
        const std::string told = status(*host).out;
        EXPECT_NE(told.find("список відкликаних: № 1, відкликаних 0, наступне оновлення до "),
                  std::string::npos)
            << host->name << ": " << told;
    }
    // ws-02 reads from the standby on a connection it keeps.
    const auto keptEngine = std::make_shared<remote::RemoteEngine>(settingsOf(ws02_, standby_));
    ServerLink kept(keptEngine);
    ASSERT_EQ(CurrentYear(kept).size(), 4u) << toUtf8(kept.ErrorText());

    // The administrator's one step: the new list into the primary's file, and a reload there.
    revokeWs02();
    installNewList();
    const Clock::time_point revoked = Clock::now();
    kill(primary_.server->pid(), SIGHUP);
    EXPECT_TRUE(test::pollUntil(
        [&] {
            return readWith(settingsOf(ws02_, primary_)).refused &&
                   readWith(settingsOf(ws02_, standby_)).refused;
        },
        std::chrono::seconds(20)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - revoked);
    std::cout << "from the reload on the primary to both hosts refusing: " << took.count()
              << " ms\n";
    // Through the register, as the watch looks (every 0.1 s): not at a restart, nor a day later.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(standby_.server->waitForLog("його сертифікат " + serial02_ + " відкликано"))
        << standby_.server->log();
    EXPECT_TRUE(test::pollUntil([&] {
        CurrentYear(kept);
        return kept.linkFailed() && kept.lastLinkFailure().kind == LinkFailure::certificate;
    })) << toUtf8(kept.ErrorText());
    EXPECT_EQ(keptEngine->counts().connections, 2);

    // Naming both hosts, either first: the certificates' sentence, and no other host tried.
    for (const auto& [first, second] : {std::pair{&primary_, &standby_}, {&standby_, &primary_}}) {
        const Tried both = readWith(settingsOf(ws02_, *first, second));
        EXPECT_TRUE(both.refused) << first->name << ": " << toUtf8(both.report);
        EXPECT_NE(both.report.find(u"не прийняв сертифікат цього робочого місця (сертифікат "
                                   u"відкликано)"),
                  std::u16string::npos)
            << toUtf8(both.report);
        EXPECT_EQ(both.connections, 1) << first->name;
    }
    const std::string bothConf = test::writeServerConf(
        settingsOf(ws02_, primary_, &standby_),
        fs::path(primary_.folder).parent_path().filename().string() + "-ws02");
    const test::ProgramResult shown = cli({"show", "2026", "1"}, bothConf);
    EXPECT_NE(shown.exitCode, 0);
    EXPECT_NE(shown.err.find("(сертифікат відкликано)"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.find("обірвався"), std::string::npos) << shown.err;
    // The others are served by both.
    for (const Host* host : {&primary_, &standby_})
        EXPECT_TRUE(served(settingsOf(office_.workstation("ws-01"), *host))) << host->name;
    for (const Host* host : {&primary_, &standby_})
        EXPECT_NE(status(*host).out.find("список відкликаних: № 2, відкликаних 1"),
                  std::string::npos)
            << status(*host).out;

    // Started again without a list of its own, the standby begins from the one it had.
    EXPECT_EQ(standby_.server->stop(), 0);
    start(standby_, "standby", primary_);
    EXPECT_TRUE(readWith(settingsOf(ws02_, standby_)).refused);
    EXPECT_TRUE(served(settingsOf(office_.workstation("ws-01"), standby_)));
}

// A list written into `host`'s register by hand (mumps), past every check of the servers'.
void storeInRegister(const Host& host, const std::string& pemFile)
{
    // GT.M's environment in this process, for mumps to inherit.
    ASSERT_TRUE(prepareGtmEnvironment().ok());
    const test::ProgramResult written = test::runProgram(
        {gtmDistFolder() + "/mumps", "-run", "%XCMD",
         "set f=\"" + pemFile +
             "\",t=\"\" open f:(readonly) use f xecute \"for  read l quit:$zeof  set "
             "t=t_l_$char(10)\" close f tstart () set ^NKZCRL(\"pem\")=t,^NKZCRL=$get(^NKZCRL)+1 "
             "tcommit"},
        {{"gtmgbldir", globalDirectoryIn(host.folder)}});
    ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
}

TEST_F(PairRevocation, aListInTheRegisterThatIsForgedOrOlderIsRefusedAndLogged)
{
    certs({"crl"}); // № 1, older than the one the pair starts with
    const std::string older = office_.folder + "/crl-1.pem";
    fs::copy_file(office_.folder + "/crl.pem", older);
    startWithTheListOnThePrimary();
    ASSERT_TRUE(standby_.server->waitForLog("список відкликаних сертифікатів реєстру взято: № 2"))
        << standby_.server->log();
    const remote::TlsFiles ws01 = office_.workstation("ws-01");

    // Another authority's list, revoking ws-01, numbered far ahead: neither host takes it, and
    // the primary puts its own back.
    const std::string forged = office_.folder + "/forged.pem";
    const std::time_t now = std::time(nullptr);
    test::writeRevocationList(office_.otherFolder, forged, {test::serialOf(ws01.certificate)}, now,
                              now + 86400, 1000);
    storeInRegister(primary_, forged);
    for (const Host* host : {&primary_, &standby_})
        EXPECT_TRUE(host->server->waitForLog("у реєстрі (^NKZCRL) підписав не центр сертифікації"))
            << host->server->log();
    EXPECT_TRUE(primary_.server->waitForLog("записано в реєстр"));
    EXPECT_TRUE(test::pollUntil([&] {
        return primary_.server->countInLog("записано в реєстр") == 2;
    })) << primary_.server->log();
    for (const Host* host : {&primary_, &standby_})
        EXPECT_TRUE(served(settingsOf(ws01, *host))) << host->name;

    // The authority's own list, but older than the one in force: the same.
    storeInRegister(primary_, older);
    for (const Host* host : {&primary_, &standby_})
        EXPECT_TRUE(host->server->waitForLog("(№ 1, відкликаних 0, наступне оновлення до "))
            << host->server->log();
    EXPECT_TRUE(test::pollUntil([&] {
        return primary_.server->countInLog("записано в реєстр") == 3;
    })) << primary_.server->log();
    for (const Host* host : {&primary_, &standby_}) {
        EXPECT_NE(host->server->log().find("старіший за чинний (№ 2"), std::string::npos)
            << host->server->log();
        EXPECT_NE(status(*host).out.find("список відкликаних: № 2, "), std::string::npos)
            << status(*host).out;
    }
    // Neither was ever in force on the standby: the one it took is the primary's.
    EXPECT_EQ(standby_.server->countInLog("список відкликаних сертифікатів реєстру взято"), 1)
        << standby_.server->log();

    // Nor does the older list in the primary's own file win at a reload.
    fs::copy_file(older, crl_, fs::copy_options::overwrite_existing);
    kill(primary_.server->pid(), SIGHUP);
    EXPECT_TRUE(primary_.server->waitForLog(crl_ + " старіший (№ 1")) << primary_.server->log();
    EXPECT_NE(status(primary_).out.find("список відкликаних: № 2, "), std::string::npos);
}

// One host silent (down, or cut off) and named first: the other answers at once, the primary
// for writes and the standby for reads, without waiting out the silent one.
TEST_F(PairRevocation, aSilentHostNamedFirstIsNotWaitedFor)
{
    startPair();
    const test::SilentHost silent;
    for (const Host* answering : {&primary_, &standby_}) {
        remote::ServerSettings settings{
            silent.address(), office_.workstation("ws-01"), {answering->server->address()}};
        const auto engine =
            std::make_shared<remote::RemoteEngine>(settings, std::chrono::seconds(60));
        ServerLink link(engine);
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(CurrentYear(link).size(), 4u) << toUtf8(link.ErrorText());
        // Waited out, the silent host would have taken 30 s of the 60.
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10)) << answering->name;
        EXPECT_EQ(engine->counts().connections, 1);
    }
}

} // namespace
} // namespace nakazy
