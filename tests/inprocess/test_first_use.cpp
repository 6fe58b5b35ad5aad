// The register made on first use: with gtmgbldir unset, the link makes the namespace's
// register under $XDG_DATA_HOME/nakazy/USER and works on it.
#include "inprocess/GtmEngine.h"
#include "register/Opening.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace nakazy {
namespace {

namespace fs = std::filesystem;

std::string& dataHome()
{
    static std::string folder;
    return folder;
}

void removeDataHome()
{
    std::error_code ignored;
    fs::remove_all(dataHome(), ignored);
}

// A data folder of our own and no global directory named, before GT.M starts.
void useFreshDataHome()
{
    std::string pattern = (fs::temp_directory_path() / "nakazy-first-use-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    dataHome() = pattern;
    std::atexit(removeDataHome); // runs after the engine has stopped
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    unsetenv("gtmgbldir");
}

TEST(FirstUse, theNamespaceRegisterIsMadeUnderTheDataFolderAndWorks)
{
    const fs::path folder = fs::path(dataHome()) / "nakazy" / "USER";
    EXPECT_FALSE(fs::exists(folder));

    ServerLink link(std::make_shared<GtmEngine>(openLocalRegister()));
    const std::u16string longText(142, u'Ж'); // needs records longer than GT.M's default
    EXPECT_EQ(writeOrderCard(link, u"2004", u"15", {longText, u"", u"", u"", u""}).verdict,
              SaveVerdict::Written)
        << "report: " << testing::PrintToString(link.ErrorText());
    EXPECT_EQ(ReadOrderField(link, u"2004", u"15", 0), longText);
    EXPECT_EQ(ListYears(link), std::vector<std::u16string>{u"2004"});

    for (const char* file : {"nakazy.gld", "nakazy.dat", "nakazy.mjl"})
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    const char* globalDirectory = std::getenv("gtmgbldir");
    ASSERT_NE(globalDirectory, nullptr);
    EXPECT_EQ(fs::path(globalDirectory), folder / "nakazy.gld");
}

} // namespace
} // namespace nakazy

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    nakazy::useFreshDataHome();
    return RUN_ALL_TESTS();
}
