// gtmroutines set for the process: its folders are searched before the project's routines,
// so a stand-in NAKAZY found there answers instead of the real one.
#include "TestRegister.h"
#include "inprocess/GtmEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace nakazy {
namespace {

TEST(RoutineSearch, aStandInFoundFirstAnswersInsteadOfTheProjectsRoutine)
{
    test::TestRegister::start();
    ServerLink link(test::TestRegister::engine());
    EXPECT_EQ(ListYears(link), std::vector<std::u16string>{u"STANDIN"});
    EXPECT_EQ(link.ErrorText(), u"");

    link.RunCode(u"$$ZAPYS^NAKAZY(.P0)"); // the stand-in has no such label
    EXPECT_EQ(link.ResultValue(), u"");
    EXPECT_NE(link.ErrorText(), u"");

    const std::string routines = std::getenv("gtmroutines");
    EXPECT_NE(routines.find(NAKAZY_STANDIN_FOLDER), std::string::npos);
    EXPECT_LT(routines.find(NAKAZY_STANDIN_FOLDER), routines.find("/share/nakazy/routines)"))
        << "the stand-in's folder comes first: " << routines;
}

} // namespace
} // namespace nakazy
