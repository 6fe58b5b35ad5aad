// The "who" of a write made through the server is the certificate subject of the connection
// it came on, set in that connection's process: never what the server's own environment
// held, and nothing a workstation sends. The stand-in NAKAZY (m/) records it for each write.
#include "RemoteTestSupport.h"
#include "remote/RemoteEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <gtest/gtest.h>

namespace nakazy {
namespace {

using test::TestRegister;

TEST(Actor, isTheSubjectOfTheConnectionsCertificate)
{
    TestRegister::start();
    TestRegister::clear();
    test::ServerProcess server({.environment = {{"NAKAZY_ACTOR", "the server's own user"}}});
    for (const char* name : {"ws-01", "ws-02"}) {
        ServerLink link(
            std::make_shared<remote::RemoteEngine>(test::workstationSettings(server, name)));
        const std::u16string number = name == std::string("ws-01") ? u"1" : u"2";
        // P0 is the workstation's to set, and names no one.
        link.setP0(u"NAKAZY_ACTOR=clerk");
        EXPECT_EQ(writeOrderCard(link, u"2026", number, {u"текст", u"x", u"", u"", u""}).verdict,
                  SaveVerdict::Written);
    }
    // The subject, then what tells two certificates of one subject apart.
    for (const char* name : {"ws-01", "ws-02"}) {
        const std::string pem = test::certificates().workstation(name).certificate;
        const std::string serial =
            test::runProgram({"openssl", "x509", "-in", pem, "-noout", "-serial"}).out.substr(7);
        const std::string fingerprint =
            test::runProgram({"openssl", "x509", "-in", pem, "-noout", "-fingerprint", "-sha256"})
                .out.substr(19);
        const std::u16string number = name == std::string("ws-01") ? u"1" : u"2";
        EXPECT_EQ(TestRegister::eval(u"$G(^NKZTACT(\"2026*" + number + u"*0\"))"),
                  fromUtf8("CN=" + std::string(name) + ",OU=workstations,O=Office; serial " +
                           serial.substr(0, serial.size() - 1) + "; SHA-256 " +
                           fingerprint.substr(0, fingerprint.size() - 1)));
    }
    EXPECT_EQ(TestRegister::eval(u"$G(^NAKAZY(\"2026\",2,0))"), u"текст");
}

} // namespace
} // namespace nakazy
