// The link when its register cannot be opened: built twice, once with the global directory
// missing and once with the database file missing (NAKAZY_MISSING_DATABASE). Every run that
// touches the register fails with a report that names the missing file; the process goes on.
// A missing database beside its global directory and journal is found before GT.M starts:
// GT.M does not start then, nothing is made in its place, and the report says how to restore.
#include "inprocess/GtmEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "tests/support/TestRegister.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace nakazy {
namespace {

std::string& missingPath()
{
    static std::string path;
    return path;
}

// Points the process at a register that lacks one of its files, before GT.M starts.
void breakRegister()
{
    test::TestRegister::start();
    const std::filesystem::path folder = test::TestRegister::folder();
#if NAKAZY_MISSING_DATABASE
    missingPath() = (folder / "nakazy.dat").string();
#else
    missingPath() = (folder / "missing.gld").string();
    setenv("gtmgbldir", missingPath().c_str(), 1);
#endif
    std::filesystem::remove(missingPath());
}

class BrokenRegister : public testing::Test
{
protected:
    void expectReportNamingThePath()
    {
        const std::string report(link.ErrorText().begin(), link.ErrorText().end());
        EXPECT_NE(report.find(missingPath()), std::string::npos) << "report: " << report;
    }

    ServerLink link{test::TestRegister::engine()};
};

#if NAKAZY_MISSING_DATABASE
TEST_F(BrokenRegister, everyRunFailsWithTheReportOfTheMissingFileAndNothingIsMade)
{
    for (const std::u16string code : {u"$D(^NAKAZY)", u"1+2"}) {
        link.setResultValue(u"1");
        link.RunCode(code);
        EXPECT_EQ(link.ResultValue(), u"");
        expectReportNamingThePath();
        EXPECT_NE(link.ErrorText().find(u"відсутній"), std::u16string::npos);
        EXPECT_NE(link.ErrorText().find(u"nakazy-cli restore"), std::u16string::npos);
        EXPECT_TRUE(link.linkFailed());
    }
    EXPECT_FALSE(std::filesystem::exists(missingPath()));
}
#else
TEST_F(BrokenRegister, aRunOnTheRegisterFailsWithAReportAndTheProcessGoesOn)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        link.setResultValue(u"1");
        link.RunCode(u"$D(^NAKAZY)");
        EXPECT_EQ(link.ResultValue(), u"");
        expectReportNamingThePath();
        EXPECT_TRUE(link.linkFailed());
    }
    link.RunCode(u"1+2");
    EXPECT_EQ(link.ResultValue(), u"3");
    EXPECT_EQ(link.ErrorText(), u"");
    EXPECT_FALSE(link.linkFailed());
    link.RunCode(u"1/0");
    EXPECT_NE(link.ErrorText(), u"");
    EXPECT_FALSE(link.linkFailed()) << "an error of the code is no failure of the link";
}
#endif

TEST_F(BrokenRegister, registerCallsEndWithTheReport)
{
    EXPECT_TRUE(ListYears(link).empty());
    expectReportNamingThePath();
    EXPECT_TRUE(ListOrders(link, u"2004").empty());
    expectReportNamingThePath();
    EXPECT_EQ(OrderExists(link, u"2004", u"15"), 0);
    EXPECT_EQ(ReadOrderField(link, u"2004", u"15", 0), u"");
    EXPECT_EQ(WriteOrderField(link, u"2004", u"15", 0, u"a", u""), u"");
    expectReportNamingThePath();
#if !NAKAZY_MISSING_DATABASE
    EXPECT_EQ(CurrentYear(link).size(), 4u) << "a code that needs no register still runs";
#endif
}

// The register's fixed code texts, run without being compiled, fail with the very report the
// general runner gives for the same text, and count as failures of the link.
TEST_F(BrokenRegister, theRegistersShapesFailAsTheirTexts)
{
    GtmEngine& engine = *test::TestRegister::engine();
    // One of each entry's kinds: a node reference and a label call.
    for (const char* code : {"$G(^NAKAZY(\"2004\",15,3))", "$$PIPP^NAKAZY(.P0)"}) {
        const std::string p0 = "2004*15*0*a*b";
        const RecognisedCode recognised = recogniseCode(code);
        ASSERT_NE(recognised.shape, CodeShape::Other) << code;
        const GtmEngine::RunnerOutcome shaped = engine.callShape(recognised, p0);
        const std::string shapedError(shaped.error), shapedValue(shaped.value);
        const GtmEngine::RunnerOutcome general = engine.callRunner(code, p0);
        EXPECT_NE(shapedError, "") << code;
        EXPECT_EQ(shapedError, general.error) << code;
        EXPECT_EQ(shapedValue, general.value) << code;
        EXPECT_TRUE(engine.runUtf8(code, p0).linkFailed) << code;
    }
}

} // namespace
} // namespace nakazy

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    nakazy::breakRegister();
    return RUN_ALL_TESTS();
}
