// gtmroutines set for the process: its folders are searched before the project's routines,
// so a stand-in NAKAZY found there answers instead of the real one; GT.M's own % routines
// come from GT.M's folder whatever stands in for them there.
#include "inprocess/GtmEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "tests/support/TestRegister.h"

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
    const std::size_t standIn = routines.find(NAKAZY_STANDIN_FOLDER);
    EXPECT_NE(standIn, std::string::npos);
    EXPECT_LT(standIn, routines.rfind(' ')) << "the program's objects come last: " << routines;
    EXPECT_EQ(routines.find('('), std::string::npos)
        << "no source folder GT.M would compile from by itself: " << routines;
}

TEST(RoutineSearch, gtmsOwnPercentRoutinesComeFromGtmsFolderOnly)
{
    test::TestRegister::start();
    ServerLink link(test::TestRegister::engine());
    link.RunCode(u"$$^%PEEKBYNAME(\"sgmnt_data.freeze\",\"DEFAULT\")");
    EXPECT_EQ(link.ErrorText(), u"");
    EXPECT_EQ(link.ResultValue(), u"0") << "a stand-in ran for GT.M's own routine";
}

} // namespace
} // namespace nakazy
