// Who and what a real nakazy-server refuses: peers without the office's certificate before
// any run, frames that are too large or no frames at all (closing only their own
// connection), and connections over its limits.
#include "CertificateForge.h"
#include "RemoteTestSupport.h"
#include "remote/RemoteEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"
#include "wire/Wire.h"

#include <QSslError>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace nakazy {
namespace {

using remote::RemoteEngine;
using test::RawConnection;
using test::ServerProcess;
using test::TestRegister;

// The register is started once for the suite and emptied before each test, so an order found by
// stored() was written by the running test. Each test starts a server of its own, and its log
// counts therefore cover that test alone.
class Refusals : public testing::Test
{
protected:
    static void SetUpTestSuite() { TestRegister::start(); }
    void SetUp() override { TestRegister::clear(); }
};

// The requests of a save's five writes, frame after frame, as a workstation sends them.
std::string writeRequest(const std::string& number)
{
    std::string frames;
    for (int index = 0; index < kFieldCount; ++index)
        frames += remote::frameOf(remote::requestPayload(
            "$$ZAPYS^NAKAZY(.P0)", "2026*" + number + "*" + std::to_string(index) + "*чужий*x"));
    return frames;
}

bool stored(const std::string& number)
{
    // $D gives 0 only for a node with neither a value nor descendants, so one written field is
    // enough to count as stored. The lookup goes to the register directly and works whatever state
    // the server is in.
    return TestRegister::eval(u"$D(^NAKAZY(\"2026\"," + fromUtf8(number) + u"))") != u"0";
}

TEST_F(Refusals, aPeerWithoutTheOfficesCertificateIsRefusedBeforeAnyRun)
{
    ServerProcess server;
    const test::Certificates& certificates = test::certificates();
    const remote::TlsFiles stranger = certificates.stranger();
    struct Case
    {
        const char* what;
        RawConnection::Peer peer;
        const char* logged;
    };
    const Case cases[] = {
        {"no certificate",
         {certificates.folder + "/ca.pem", "", ""},
         "did not return a certificate"},
        {"a certificate of another authority",
         {certificates.folder + "/ca.pem", stranger.certificate, stranger.key},
         "certificate verify failed"},
    };
    int number = 100;
    for (const Case& c : cases) {
        const std::string order = std::to_string(++number);
        RawConnection connection(server, c.peer);
        // With TLS 1.3 the peer's side of the handshake is over before the server has looked
        // at its certificate: the write goes out, and is never read.
        if (connection.encrypted())
            connection.send(writeRequest(order));
        EXPECT_TRUE(connection.closedByServer()) << c.what;
        EXPECT_TRUE(server.waitForLog(c.logged)) << c.what << ": " << server.log();
        EXPECT_FALSE(stored(order)) << c.what;
    }
    EXPECT_EQ(server.countInLog("під час рукостискання"), 2);
    EXPECT_EQ(server.countInLog("виконань "), 0) << server.log();
}

TEST_F(Refusals, theWorkstationSaysWhyItWasRefusedOrDidNotTrustTheServer)
{
    ServerProcess server;
    const test::Certificates& certificates = test::certificates();
    const remote::TlsFiles stranger = certificates.stranger();
    struct Case
    {
        const char* what;
        remote::TlsFiles files;
        std::u16string says;
    };
    const Case cases[] = {
        {"its certificate is of another authority",
         {certificates.folder + "/ca.pem", stranger.certificate, stranger.key},
         u"не прийняв сертифікат цього робочого місця"},
        {"it trusts another authority than the server's",
         {certificates.otherFolder + "/ca.pem", stranger.certificate, stranger.key},
         u"не довів, що він сервер реєстру установи"},
    };
    for (const Case& c : cases) {
        ServerLink link(
            std::make_shared<RemoteEngine>(remote::ServerSettings{server.address(), c.files}));
        EXPECT_EQ(writeOrderCard(link, u"2026", u"200", {u"чужий", u"x", u"", u"", u""}).lastAnswer,
                  u"")
            << c.what;
        EXPECT_TRUE(link.linkFailed()) << c.what;
        EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::certificate) << c.what;
        EXPECT_NE(link.ErrorText().find(c.says), std::u16string::npos)
            << c.what << ": " << toUtf8(link.ErrorText());
    }
    EXPECT_FALSE(stored("200"));
    EXPECT_EQ(server.countInLog("виконань "), 0) << server.log();
}

// The office's authority signed the server's certificate, but for another name, or long ago:
// the workstation refuses it before sending anything, in Qt's words for why.
TEST_F(Refusals, theWorkstationTrustsOnlyACertificateOfTheNameItReachedAndInItsTime)
{
    const test::Certificates& certificates = test::certificates();
    const std::string folder = test::scratchFolder() + "/server-names";
    std::filesystem::create_directories(folder);
    const auto serverCertificate = [&](const char* name, std::string names, long seconds) {
        test::ForgedCertificate forged;
        forged.subject = {{"O", "Office"}, {"CN", name}};
        forged.extendedKeyUsage = "serverAuth";
        forged.subjectAltName = std::move(names);
        forged.secondsValid = seconds;
        return test::forgeCertificate(certificates.folder, folder, name, forged);
    };
    constexpr long kYear = 365L * 24 * 3600;
    struct Case
    {
        const char* what;
        remote::TlsFiles server;
        const char* host;        // as the workstation names the server
        QSslError::SslError why; // NoError for a server that is trusted
    };
    const Case cases[] = {
        {"its own name", serverCertificate("own", "DNS:localhost", kYear), "localhost",
         QSslError::NoError},
        {"another name", serverCertificate("other", "DNS:register.example", kYear), "localhost",
         QSslError::HostNameMismatch},
        {"a name, reached by its address", serverCertificate("named", "DNS:localhost", kYear),
         "127.0.0.1", QSslError::HostNameMismatch},
        {"its address", serverCertificate("address", "IP:127.0.0.1", kYear), "127.0.0.1",
         QSslError::NoError},
        {"expired", serverCertificate("expired", "DNS:localhost", -60), "localhost",
         QSslError::CertificateExpired},
    };
    int number = 500;
    for (const Case& c : cases) {
        const std::string order = std::to_string(++number);
        ServerProcess server({.tls = c.server});
        ServerLink link(std::make_shared<RemoteEngine>(
            remote::ServerSettings{server.address(c.host), certificates.workstation("ws-01")}));
        const std::u16string answer =
            writeOrderCard(link, u"2026", fromUtf8(order), {u"наказ", u"x", u"", u"", u""})
                .lastAnswer;
        if (c.why == QSslError::NoError) {
            EXPECT_EQ(answer, u"1") << c.what << ": " << toUtf8(link.ErrorText());
            EXPECT_TRUE(stored(order)) << c.what;
            continue;
        }
        EXPECT_EQ(answer, u"") << c.what;
        EXPECT_EQ(link.lastLinkFailure().kind, LinkFailure::certificate) << c.what;
        EXPECT_NE(link.ErrorText().find(u"не довів, що він сервер реєстру установи"),
                  std::u16string::npos)
            << c.what << ": " << toUtf8(link.ErrorText());
        // Qt's words for the reason, in the language of Qt's texts loaded.
        EXPECT_NE(link.ErrorText().find(u"(" + QSslError(c.why).errorString().toStdU16String()),
                  std::u16string::npos)
            << c.what << ": " << toUtf8(link.ErrorText());
        EXPECT_FALSE(stored(order)) << c.what;
        EXPECT_EQ(server.countInLog("виконань "), 0) << c.what << ": " << server.log();
    }
}

TEST_F(Refusals, aMalformedFrameClosesOnlyItsOwnConnection)
{
    ServerProcess server;
    const remote::TlsFiles office = test::certificates().workstation("ws-03");
    const RawConnection::Peer peer{office.ca, office.certificate, office.key};
    // A workstation whose connection is open beside the bad ones.
    const auto bystanderEngine =
        std::make_shared<RemoteEngine>(test::workstationSettings(server, "ws-01"));
    ServerLink bystander(bystanderEngine);
    EXPECT_EQ(CurrentYear(bystander).size(), 4u);

    const std::string request = writeRequest("300");
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a frame announcing 3 MiB", std::string("\x01\x00\x30\x00\x00", 5) + "R"},
        {"a frame of another version", std::string(1, '\x02').append(request, 1)},
        {"an HTTP request", "GET / HTTP/1.1\r\nHost: register\r\n\r\n"},
        {"a frame whose payload is no request", remote::frameOf(std::string("R\x00\x00\x00\x09"
                                                                            "1",
                                                                            6))},
        {"an answer sent as a request",
         remote::frameOf(remote::AnswerBuilder({"1", "", "", false}).payload())},
    };
    for (const Case& c : cases) {
        RawConnection connection(server, peer);
        ASSERT_TRUE(connection.encrypted()) << c.what;
        connection.send(c.bytes);
        EXPECT_TRUE(connection.closedByServer()) << c.what;
    }
    EXPECT_TRUE(test::pollUntil([&] { return server.countInLog("кадр неправильної будови") == 5; }))
        << server.log();
    EXPECT_FALSE(stored("300"));

    // The bystander's connection was not touched: its next run goes on the same connection.
    const long connections = bystanderEngine->counts().connections;
    EXPECT_EQ(CurrentYear(bystander).size(), 4u);
    EXPECT_FALSE(bystander.linkFailed());
    EXPECT_EQ(bystanderEngine->counts().connections, connections);
}

// Frames that arrive in pieces, and frames that arrive together, are each one frame.
TEST_F(Refusals, aFrameThatArrivesInPiecesIsOneFrame)
{
    ServerProcess server;
    const remote::TlsFiles office = test::certificates().workstation("ws-03");
    RawConnection connection(server, {office.ca, office.certificate, office.key});
    ASSERT_TRUE(connection.encrypted());
    const std::string request = writeRequest("400");
    std::size_t sent = 0;
    for (std::size_t cut :
         {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{20}, request.size()}) {
        connection.send(request.substr(sent, cut - sent));
        sent = cut;
    }
    for (int index = 0; index < kFieldCount; ++index) {
        const std::optional<std::string> payload = connection.readPayload();
        ASSERT_TRUE(payload) << index;
        const std::optional<remote::AnswerView> answer = remote::readAnswer(*payload);
        ASSERT_TRUE(answer) << index;
        EXPECT_EQ(answer->asked.value, "1") << index;
    }
    EXPECT_TRUE(stored("400"));
}

TEST_F(Refusals, connectionsOverTheLimitsAreClosedAtOnceAndServedOnceThereIsRoom)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> limits;
        std::vector<const char*> certificates; // of the three workstations
        const char* logged;
    };
    const std::vector<const char*> three = {"ws-01", "ws-02", "ws-03"};
    const Case cases[] = {
        {"in all",
         {"--max-connections", "2"},
         three,
         "забагато з'єднань (2 усього, 2 з цієї адреси, 0 із цим сертифікатом)"},
        {"from one address",
         {"--max-per-address", "2"},
         three,
         "забагато з'єднань (2 усього, 2 з цієї адреси, 0 із цим сертифікатом)"},
        // One certificate takes no more room than one address, from wherever it connects.
        {"of one certificate",
         {"--max-per-certificate", "2"},
         {"ws-01", "ws-01", "ws-01"},
         "забагато з'єднань (2 усього, 2 з цієї адреси, 2 із цим сертифікатом)"},
    };
    for (const Case& c : cases) {
        ServerProcess server({.arguments = c.limits});
        std::vector<std::unique_ptr<ServerLink>> links;
        for (const char* name : c.certificates)
            links.push_back(std::make_unique<ServerLink>(
                std::make_shared<RemoteEngine>(test::workstationSettings(server, name))));
        EXPECT_EQ(CurrentYear(*links[0]).size(), 4u) << c.what;
        EXPECT_EQ(CurrentYear(*links[1]).size(), 4u) << c.what;
        EXPECT_EQ(CurrentYear(*links[2]), u"") << c.what;
        EXPECT_TRUE(links[2]->linkFailed()) << c.what;
        EXPECT_TRUE(server.waitForLog(c.logged)) << c.what << ": " << server.log();
        // Once one of the two has gone, the third is served. Its process ends a moment after
        // its last log line (GT.M's run-down): until the supervisor has seen it end, a new
        // connection is still one too many, so the third tries again until then.
        links[0].reset();
        EXPECT_TRUE(server.waitForLog("суб'єкт \"CN=ws-01")) << c.what;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::u16string year;
        for (;;) {
            year = CurrentYear(*links[2]);
            if (!links[2]->linkFailed() || std::chrono::steady_clock::now() > giveUp)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(year.size(), 4u) << c.what;
        EXPECT_FALSE(links[2]->linkFailed()) << c.what << ": " << toUtf8(links[2]->ErrorText());
    }
}

} // namespace
} // namespace nakazy
