// GT.M starts once in a process: a second engine starts nothing and says why, and the first
// goes on working.
#include "inprocess/GtmEngine.h"
#include "tests/support/TestRegister.h"

#include <gtest/gtest.h>

namespace nakazy {
namespace {

TEST(GtmEngine, aSecondEngineInTheProcessRunsNothingAndSaysWhy)
{
    const auto first = test::TestRegister::engine();
    ASSERT_EQ(first->startError(), "");

    LocalRegister reg;
    reg.globalDirectory = test::TestRegister::folder() + "/nakazy.gld";
    GtmEngine second(reg);
    EXPECT_NE(second.startError(), "");
    const RunOutcome outcome = second.run(u"1+2", u"p");
    EXPECT_EQ(outcome.value, u"");
    EXPECT_EQ(outcome.p0, u"p");
    EXPECT_NE(outcome.error, u"");

    EXPECT_EQ(first->run(u"1+2", u"").value, u"3");
}

} // namespace
} // namespace nakazy
