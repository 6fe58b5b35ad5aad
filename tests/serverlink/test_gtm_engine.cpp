#include "GtmEngine.h"
#include "ServerLink.h"
#include <gtest/gtest.h>
using namespace nakazy;
TEST(GtmEngine, smoke)
{
    ServerLink link(GtmEngine::instance());
    link.setP0(u"a");
    link.RunCode(u"1+2");
    EXPECT_EQ(link.ResultValue(), u"3");
    EXPECT_EQ(link.ErrorText(), u"");
    link.RunNow(u"$P($ZD($H),\"/\",3)");
    EXPECT_EQ(link.ResultValue(), u"2026");
    link.RunCode(u"$$DATA^NAKAZY(.P0)");
    link.RunCode(u"1/0");
    EXPECT_EQ(link.ResultValue(), u"");
    EXPECT_NE(link.ErrorText(), u"");
}
