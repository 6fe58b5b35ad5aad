// The register calls through a real nakazy-server on loopback TLS, with the real routine on a
// throw-away register: the same runs give the same answers as in process, the runs that
// follow predictably come in one round trip, and only the register's expressions run.
#include "RemoteTestSupport.h"
#include "daemon/RunServer.h"
#include "remote/RemoteEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"
#include "wire/QtTexts.h"

#include <QCoreApplication>
#include <QTranslator>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace nakazy {
namespace {

using remote::RemoteEngine;
using test::ServerProcess;
using test::TestRegister;

class RemoteRegister : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestRegister::start();
        server_ = new ServerProcess();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { TestRegister::clear(); }

    static std::shared_ptr<RemoteEngine> newEngine(const std::string& workstation = "ws-01")
    {
        return std::make_shared<RemoteEngine>(test::workstationSettings(*server_, workstation));
    }

    static ServerProcess* server_;
};

ServerProcess* RemoteRegister::server_ = nullptr;

void fillYear(const std::u16string& year, int count)
{
    for (int number = 1; number <= count; ++number)
        for (int index = 0; index < kFieldCount; ++index)
            TestRegister::put(year, fromUtf8(std::to_string(number)), index,
                              u"Наказ " + fromUtf8(std::to_string(number)) + u" поле " +
                                  std::u16string(1, static_cast<char16_t>(u'0' + index)));
}

TEST_F(RemoteRegister, everyRunGivesWhatTheSameRunGivesInProcess)
{
    fillYear(u"2025", 3);
    TestRegister::put(u"20\"26", u"7", 2, u"лапки");
    struct Run
    {
        std::u16string code;
        std::u16string p0;
    };
    const Run runs[] = {
        {u"$$DATA^NAKAZY(.P0)", u""},
        {u"$$DATA^NAKAZY(.P0)", u"2025"},
        {u"$$DATA^NAKAZY(.P0)", u"20\"26"},
        {u"$$PIPP^NAKAZY(.P0)", u"2025*"},
        {u"$$PIPP^NAKAZY(.P0)", u"2025*3"},
        {u"$$PIPP^NAKAZY(.P0)", u"немає*"},
        {u"$P($ZD($H),\"/\",3)", u"залишається"},
        {u"$D(^NAKAZY(\"2025\",2))", u"x"},
        {u"$D(^NAKAZY(\"2025\",0002))", u""},
        {u"$D(^NAKAZY(\"2025\",99))", u""},
        {u"$G(^NAKAZY(\"20\"\"26\",7,2))", u""},
        {u"$G(^NAKAZY(\"2025\",1,4))", u""},
        // Errors of the code travel as data, with the same report.
        {u"$D(^NAKAZY(\"" + std::u16string(1000, u'р') + u"\",1))", u""},
        // Field 4, the save's last write: it lets go of the order's lock, which a write of
        // field 0 keeps for the rest of its save and would hold against the server's process.
        {u"$$ZAPYS^NAKAZY(.P0)", u"2025*4*4*новий*текст"},
        {u"$$ZAPYS^NAKAZY(.P0)", u"2025*x*0*ні*ні"},
    };
    ServerLink local(TestRegister::engine());
    ServerLink remote(newEngine());
    for (const Run& run : runs) {
        for (ServerLink* link : {&local, &remote}) {
            link->setP0(run.p0);
            link->RunCode(run.code);
        }
        const std::string what = toUtf8(run.code) + " with P0 " + toUtf8(run.p0);
        EXPECT_EQ(remote.ResultValue(), local.ResultValue()) << what;
        EXPECT_EQ(remote.P0(), local.P0()) << what;
        EXPECT_EQ(remote.ErrorText(), local.ErrorText()) << what;
        EXPECT_FALSE(remote.linkFailed()) << what;
    }
}

TEST_F(RemoteRegister, theRegisterCallsWorkThroughTheServer)
{
    fillYear(u"2024", 2);
    fillYear(u"2026", 5);
    ServerLink link(newEngine());
    EXPECT_EQ(ListYears(link), (std::vector<std::u16string>{u"2024", u"2026"}));
    EXPECT_EQ(CurrentYear(link), TestRegister::eval(u"$P($ZD($H),\"/\",3)"));
    const std::vector<OrderRow> rows = ListOrders(link, u"2026").rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4].Number, u"5");
    EXPECT_EQ(rows[4].Columns[3], u"Наказ 5 поле 3");
    EXPECT_EQ(OrderExists(link, u"2026", u"3"), 10);
    EXPECT_EQ(ReadOrderField(link, u"2026", u"3", 1), u"Наказ 3 поле 1");

    const CardTexts texts{u"Про відпустку", u"Іваненко", u"", u"рядок 1\r\nрядок 2",
                          std::u16string(142, u'ї')};
    const SaveOutcome saved = writeOrderCard(link, u"2026", u"9", texts);
    EXPECT_EQ(saved.verdict, SaveVerdict::Written);
    EXPECT_EQ(link.ErrorText(), u"");
    for (int index = 0; index < kFieldCount; ++index)
        EXPECT_EQ(TestRegister::eval(u"$G(^NAKAZY(\"2026\",9," +
                                     std::u16string(1, static_cast<char16_t>(u'0' + index)) +
                                     u"))"),
                  texts[index]);
    EXPECT_EQ(ListOrders(link, u"2026").size(), 6u);
}

TEST_F(RemoteRegister, aListingTakesOneRoundTripPerBatchAndACardLoadOne)
{
    fillYear(u"2026", 2500);
    const auto engine = newEngine();
    ServerLink link(engine);
    const long before = engine->counts().roundTrips;
    const std::vector<OrderRow> rows = ListOrders(link, u"2026").rows();
    // 2,501 runs (the last ends the listing) in answers of 1,000 runs at most, the second and
    // the third made by the server before they were asked for.
    EXPECT_EQ(engine->counts().roundTrips - before, 3);
    ServerLink local(TestRegister::engine());
    const std::vector<OrderRow> expected = ListOrders(local, u"2026").rows();
    ASSERT_EQ(rows.size(), 2500u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k].Number, expected[k].Number) << k;
        ASSERT_EQ(rows[k].Columns, expected[k].Columns) << k;
    }

    const long beforeCard = engine->counts().roundTrips;
    EXPECT_EQ(OrderExists(link, u"2026", u"700"), 10);
    for (int index = 0; index < kFieldCount; ++index)
        EXPECT_EQ(ReadOrderField(link, u"2026", u"700", index),
                  u"Наказ 700 поле " + std::u16string(1, static_cast<char16_t>(u'0' + index)));
    EXPECT_EQ(engine->counts().roundTrips - beforeCard, 1);
}

TEST_F(RemoteRegister, aWriteGoesToTheServerAndDropsWhatWasMadeAhead)
{
    fillYear(u"2026", 3);
    const auto engine = newEngine();
    ServerLink link(engine);
    // The card of order 2 is loaded ahead by the existence test...
    EXPECT_EQ(OrderExists(link, u"2026", u"2"), 10);
    const long afterTest = engine->counts().roundTrips;
    // ... then it is saved: each of the save's writes is answered on its own,
    EXPECT_EQ(writeOrderCard(link, u"2026", u"2", {u"нове", u"x", u"", u"", u""}).verdict,
              SaveVerdict::Written);
    EXPECT_EQ(engine->counts().roundTrips, afterTest + kFieldCount);
    // and the read after it is not the answer made before the save.
    EXPECT_EQ(ReadOrderField(link, u"2026", u"2", 0), u"нове");
    EXPECT_EQ(engine->counts().roundTrips, afterTest + kFieldCount + 1);

    // A listing interrupted by a save goes on from the server, and sees the save.
    link.setP0(u"2026*");
    link.RunCode(u"$$PIPP^NAKAZY(.P0)");
    const std::u16string cursor = link.P0();
    EXPECT_EQ(writeOrderCard(link, u"2026", u"3", {u"", u"змінено", u"", u"", u""}).verdict,
              SaveVerdict::Written);
    link.setP0(cursor);
    const long beforeNext = engine->counts().roundTrips;
    link.RunCode(u"$$PIPP^NAKAZY(.P0)");
    link.RunCode(u"$$PIPP^NAKAZY(.P0)");
    EXPECT_EQ(engine->counts().roundTrips, beforeNext + 1);
    EXPECT_NE(link.ResultValue().find(u"змінено"), std::u16string::npos);
}

// The register's transaction number: one more for each transaction that wrote.
long committedTransactions()
{
    const std::string stats = toUtf8(TestRegister::eval(u"$VIEW(\"GVSTATS\",\"DEFAULT\")"));
    const std::size_t at = stats.find("CTN:");
    if (at == std::string::npos)
        throw std::runtime_error("no CTN in " + stats);
    return std::stol(stats.substr(at + 4));
}

// A save's five writes go in one write to the server, which takes them in turn: the card is
// stored in one transaction. A save refused at its field 0 (the order is being saved on another
// workstation) stores nothing, and its report is that refusal's, not the NOSAVE of the fields
// sent after it.
TEST_F(RemoteRegister, aSaveGoesInOneFlightAndItsFirstRefusalIsItsOutcome)
{
    fillYear(u"2026", 2);
    const auto engine = newEngine();
    ServerLink link(engine);
    const CardTexts texts{u"Про премію", u"Петренко", u"", u"", u"кінець"};
    const long before = committedTransactions();
    const long flightsBefore = engine->counts().flights;
    ASSERT_EQ(writeOrderCard(link, u"2026", u"2", texts).verdict, SaveVerdict::Written)
        << toUtf8(link.ErrorText());
    EXPECT_EQ(committedTransactions(), before + 1);
    EXPECT_EQ(engine->counts().flights, flightsBefore + 1);
    for (int index = 0; index < kFieldCount; ++index)
        EXPECT_EQ(ReadOrderField(link, u"2026", u"2", index), texts[index]);

    // Another workstation's save has begun on order 1: its field 0 holds the order's lock.
    ServerLink other(newEngine("ws-02"));
    ASSERT_EQ(WriteOrderField(other, u"2026", u"1", 0, u"чуже", u""), u"1");
    const long beforeRefused = committedTransactions();
    const SaveOutcome refused = writeOrderCard(link, u"2026", u"1", texts);
    EXPECT_EQ(refused.verdict, SaveVerdict::Refused);
    EXPECT_EQ(refused.lastIndex, 0);
    EXPECT_EQ(refused.lastAnswer, u"0");
    EXPECT_TRUE(link.ErrorText().starts_with(u"Запис відхилено (LOCKED): цей наказ саме записують"))
        << toUtf8(link.ErrorText());
    EXPECT_FALSE(link.linkFailed());
    EXPECT_EQ(committedTransactions(), beforeRefused);
    EXPECT_EQ(TestRegister::eval(u"$G(^NAKAZY(\"2026\",1,0))"), u"Наказ 1 поле 0");
    // The connection serves the next run: the answers of the refused fields were all taken.
    EXPECT_EQ(ReadOrderField(link, u"2026", u"2", 1), u"Петренко");
    // The server's line for the connection counts the runs a save made one write at a time
    // would have made: the five of the save, five reads, the refused field 0 and the read.
    engine->closeConnection();
    EXPECT_TRUE(server_->waitForLog("виконань 12 (0 наперед), відхилено 0;")) << server_->log();
}

TEST_F(RemoteRegister, aRefusedExpressionRunsNothingAndWritesNothing)
{
    const std::u16string refused[] = {
        u"$I(^NAKAZY(\"9999\",1,0))",
        u"$$ZAPYS^NAKAZY(.P0)_$I(^NAKAZY(\"9999\",1,0))",
        u"$D(^NAKAZY(\"9999\",1))+$I(^NAKAZY(\"9999\",1,0))",
        u"$D(^NAKAZY(\"9999\"_$I(^NAKAZY(\"9999\",1,0)),1))",
        u"$$PUT^NKZTFIX(\"9999*1*0*x\")",
        u"$ZSYSTEM(\"touch /tmp/nakazy-remote-test-refused\")",
    };
    {
        ServerLink link(newEngine("ws-02"));
        for (const std::u16string& code : refused) {
            link.setP0(u"9999*1*0*x*x");
            link.RunCode(code);
            EXPECT_EQ(link.ErrorText(), remote::kRefusedCodeReport) << toUtf8(code);
            EXPECT_EQ(link.ResultValue(), u"");
            EXPECT_EQ(link.P0(), u"9999*1*0*x*x");
            EXPECT_FALSE(link.linkFailed());
        }
        // The connection goes on.
        EXPECT_EQ(OrderExists(link, u"2026", u"1"), 0);
    }
    EXPECT_EQ(TestRegister::eval(u"$D(^NAKAZY(\"9999\"))"), u"0");
    struct stat ignored
    {
    };
    EXPECT_NE(stat("/tmp/nakazy-remote-test-refused", &ignored), 0);
    // The connection's log line counts the refusals, and names none of the texts.
    ASSERT_TRUE(server_->waitForLog("CN=ws-02,OU=workstations,O=Office"));
    ASSERT_TRUE(server_->waitForLog("виконань 1 (5 наперед), відхилено 6;")) << server_->log();
    EXPECT_EQ(server_->log().find("ZSYSTEM"), std::string::npos);
    EXPECT_EQ(server_->log().find("9999"), std::string::npos);
}

TEST_F(RemoteRegister, theCommandLineUsesTheServerItsConfigurationNames)
{
    const std::string conf =
        test::writeServerConf(test::workstationSettings(*server_, "ws-03"), "cli");
    const auto cli = [](std::vector<std::string> arguments, const std::string& configuration) {
        arguments.insert(arguments.begin(), NAKAZY_CLI);
        // No register of its own would be found in this process's data folder either.
        return test::runProgram(arguments, {{"NAKAZY_SERVER_CONF", configuration},
                                            {"gtmgbldir", std::nullopt},
                                            {"XDG_DATA_HOME", test::scratchFolder() + "/none"}});
    };
    const test::ProgramResult written =
        cli({"write", "2026", "15", "Про звіт", "Петренко", "", "", "в роботі"}, conf);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(TestRegister::eval(u"$G(^NAKAZY(\"2026\",15,4))"), u"в роботі");
    const test::ProgramResult shown = cli({"show", "2026", "15"}, conf);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "Про звіт\nПетренко\n\n\nв роботі\n");
    EXPECT_EQ(shown.err, "");

    const std::string exposedKey = test::scratchFolder() + "/exposed.key";
    std::filesystem::copy_file(test::certificates().workstation("ws-03").key, exposedKey);
    chmod(exposedKey.c_str(), 0644);
    remote::ServerSettings exposed = test::workstationSettings(*server_, "ws-03");
    exposed.tls.key = exposedKey;
    struct Case
    {
        const char* what;
        std::string configuration;
        const char* said;
    };
    const Case cases[] = {
        {"a key others may read", test::writeServerConf(exposed, "exposed"),
         "доступний не лише його власникові (права 0644)"},
        {"a named file that is missing", test::scratchFolder() + "/missing.conf",
         "NAKAZY_SERVER_CONF, не знайдено"},
    };
    for (const Case& c : cases) {
        const test::ProgramResult refused = cli({"show", "2026", "15"}, c.configuration);
        EXPECT_EQ(refused.exitCode, 3) << c.what; // the register cannot be used
        EXPECT_EQ(refused.out, "") << c.what;
        EXPECT_NE(refused.err.find(c.said), std::string::npos) << c.what << ": " << refused.err;
    }
    EXPECT_FALSE(std::filesystem::exists(test::scratchFolder() + "/none"));
}

// Why a server was not trusted is told in the same Ukrainian sentence by the window (whose
// application loads Qt's Ukrainian texts) and by nakazy-cli.
TEST_F(RemoteRegister, theCommandLineTellsAnUntrustedServerInTheWindowsWords)
{
    const test::Certificates& certificates = test::certificates();
    const remote::TlsFiles stranger = certificates.stranger();
    const remote::ServerSettings untrusting{
        server_->address(),
        {certificates.otherFolder + "/ca.pem", stranger.certificate, stranger.key}};

    QTranslator* installed = nullptr;
    {
        const auto before = QCoreApplication::instance()->findChildren<QTranslator*>();
        ASSERT_TRUE(useUkrainianQtTexts(*QCoreApplication::instance()));
        for (QTranslator* each : QCoreApplication::instance()->findChildren<QTranslator*>())
            if (!before.contains(each))
                installed = each;
    }
    ServerLink window(std::make_shared<RemoteEngine>(untrusting));
    CurrentYear(window);
    QCoreApplication::removeTranslator(installed);
    delete installed;
    ASSERT_EQ(window.lastLinkFailure().kind, LinkFailure::certificate);
    const std::string windowSays = toUtf8(window.ErrorText());

    const test::ProgramResult cli =
        test::runProgram({NAKAZY_CLI, "current-year"},
                         {{"NAKAZY_SERVER_CONF", test::writeServerConf(untrusting, "untrusting")},
                          {"LANGUAGE", "en"},
                          {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(cli.exitCode, 3);
    EXPECT_NE(cli.err.find(windowSays), std::string::npos)
        << "window: " << windowSays << "\ncli: " << cli.err;
    // Qt's own sentence, inside the brackets, is Ukrainian too.
    const std::string qtSentence = windowSays.substr(windowSays.rfind('('));
    EXPECT_EQ(
        std::count_if(qtSentence.begin(), qtSentence.end(),
                      [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }),
        0)
        << qtSentence;
}

} // namespace
} // namespace nakazy
