// The "who" of a write made through the server is the certificate subject of the connection
// it came on, set in that connection's process: never what the server's own environment
// held, and nothing a workstation sends. The stand-in NAKAZY (m/) records it for each write.
#include "RemoteEngine.h"
#include "RemoteTestSupport.h"
#include "TestRegister.h"
#include "serverlink/RegisterCalls.h"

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
        EXPECT_EQ(WriteOrderField(link, u"2026", number, 0, u"текст", u"x"), u"1");
    }
    EXPECT_EQ(TestRegister::eval(u"$G(^NKZTACT(\"2026*1*0\"))"),
              u"CN=ws-01,OU=workstations,O=Office");
    EXPECT_EQ(TestRegister::eval(u"$G(^NKZTACT(\"2026*2*0\"))"),
              u"CN=ws-02,OU=workstations,O=Office");
    EXPECT_EQ(TestRegister::eval(u"$G(^NAKAZY(\"2026\",2,0))"), u"текст");
}

} // namespace
} // namespace nakazy
