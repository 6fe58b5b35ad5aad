/*
 * Runs code texts through a ServerLink on GtmEngine against a test register: a sum, a stored
 * Cyrillic field, an existence test after clearing, and an error. The register is started first,
 * and the steps share one link.
 */
#include "GtmEngine.h"
#include "ServerLink.h"
#include "TestRegister.h"

#include <gtest/gtest.h>
using namespace nakazy;
TEST(GtmEngine, smoke)
{
    test::TestRegister::start();
    ServerLink link(GtmEngine::instance());
    link.setP0(u"a");
    link.RunCode(u"1+2");
    EXPECT_EQ(link.ResultValue(), u"3");
    EXPECT_EQ(link.ErrorText(), u"");
    test::TestRegister::put(u"2004", u"15", 0, u"Привіт");
    link.RunCode(u"$G(^NAKAZY(\"2004\",15,0))");
    EXPECT_EQ(link.ResultValue(), u"Привіт");
    test::TestRegister::clear();
    link.RunCode(u"$D(^NAKAZY(\"2004\",15))");
    EXPECT_EQ(link.ResultValue(), u"0");
    link.RunCode(u"1/0");
    EXPECT_EQ(link.ResultValue(), u"");
    EXPECT_NE(link.ErrorText(), u"");
}
