// A register made before it had room for the longest write, kept open by another process so
// that the start cannot give it that room: a write too big for its buffers, or for its journal's
// generation, is refused with the TOOLONG rule in words, and nothing of it is written; one that
// fits is made. GT.M runs in this process once.
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "inprocess/GtmEngine.h"
#include "register/Ipc.h"
#include "register/Layout.h"
#include "register/Opening.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;

struct OldRegister
{
    fs::path folder;
    FILE* holder = nullptr; // a GT.M process that has the register open until its input closes
};

OldRegister& oldRegister()
{
    static OldRegister reg;
    return reg;
}

void removeOldRegister()
{
    if (oldRegister().holder)
        pclose(oldRegister().holder);
    std::error_code ignored;
    fs::remove_all(oldRegister().folder, ignored);
}

std::string mupipSet(const std::string& option, const std::string& globalDirectory)
{
    return detail::runGtmTool({detail::gtmTool("mupip"), "set", option, "-region", "DEFAULT"}, "",
                              globalDirectory)
        .why();
}

// The register as one made before, with GT.M's default buffers and an 8 MiB journal
// generation, and another process that has it open.
void makeOldRegisterInUse()
{
    std::string pattern = (fs::temp_directory_path() / "nakazy-long-writes-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    OldRegister& reg = oldRegister();
    reg.folder = fs::path(pattern) / "USER";
    std::atexit(removeOldRegister); // runs after the engine has stopped
    const std::string globalDirectory = globalDirectoryIn(reg.folder.string());
    for (const std::string& made :
         {ensureRegister(reg.folder.string()).why(),
          mupipSet("-global_buffers=1024", globalDirectory),
          mupipSet("-journal=enable,on,before,autoswitchlimit=16384", globalDirectory)})
        if (!made.empty())
            throw std::runtime_error(made);
    setenv("gtmgbldir", globalDirectory.c_str(), 1);
    const std::string command =
        "'" + detail::gtmTool("mumps") + "' -run %XCMD 'set x=$data(^NAKAZY) read line' >/dev/null";
    reg.holder = popen(command.c_str(), "w");
    for (int tries = 0; tries < 500; ++tries) { // at most 10 s
        if (detail::registerUse(reg.folder, globalDirectory) == detail::RegisterUse::InUse)
            return;
        usleep(20000);
    }
    throw std::runtime_error("the holder did not open the register");
}

TEST(LongWrites, whatAnOldRegisterCannotHoldInOneTransactionIsRefusedInWordsBeforeAnyWrite)
{
    const LocalRegister reg = openRegisterIn(oldRegister().folder.string());
    ASSERT_EQ(reg.report, "");
    ASSERT_EQ(detail::headerRoom(oldRegister().folder).value_or(detail::HeaderRoom{}).buffers, 1024)
        << "given room while in use";
    ServerLink link(std::make_shared<GtmEngine>(reg));
    const auto stored = [&link] { return ReadOrderField(link, u"2026", u"1", 0); };
    const auto refusedAsTooLong = [&link](const char* what) {
        const std::string report = toUtf8(link.ErrorText());
        EXPECT_NE(report.find("(TOOLONG)"), std::string::npos) << what << ": " << report;
        EXPECT_NE(report.find("за один раз разом з історією"), std::string::npos) << report;
        EXPECT_EQ(report.find("TRANS2BIG"), std::string::npos) << report;
    };

    // A save's five fields are stored in one transaction, which its field 4 commits: that
    // write is the one refused, and nothing of the save is stored.
    const auto save = [&link](const char16_t* number, const CardTexts& texts) {
        return writeOrderCard(link, u"2026", number, texts);
    };
    const auto refusedAtTheCommit = [](const SaveOutcome& outcome) {
        return outcome.verdict == SaveVerdict::Refused && outcome.lastIndex == 4;
    };

    // 600,000 bytes replaced fit 1,024 buffers; 700,000 do not.
    const std::u16string first(600000, u'a'), second(600000, u'b'), third(700000, u'c');
    EXPECT_EQ(save(u"1", {first, u"", u"", u"", u""}).verdict, SaveVerdict::Written)
        << toUtf8(link.ErrorText());
    EXPECT_EQ(save(u"1", {second, u"", u"", u"", u""}).verdict, SaveVerdict::Written)
        << toUtf8(link.ErrorText());
    EXPECT_TRUE(refusedAtTheCommit(save(u"1", {third, u"", u"", u"", u""})));
    refusedAsTooLong("past the buffers");
    EXPECT_EQ(stored(), second);

    // Five fields of 200,000 bytes, each far within the buffers alone, are weighed together.
    const std::u16string fifth(200000, u'e');
    EXPECT_TRUE(refusedAtTheCommit(save(u"4", {fifth, fifth, fifth, fifth, fifth})));
    refusedAsTooLong("five fields past the buffers together");
    EXPECT_EQ(OrderExists(link, u"2026", u"4"), 0);

    // A field of 1,048,000 bytes in a new order: its journal records pass the 8 MiB
    // generation, which GT.M finds only at the commit.
    EXPECT_TRUE(
        refusedAtTheCommit(save(u"2", {std::u16string(1048000, u'd'), u"", u"", u"", u""})));
    refusedAsTooLong("past the journal's generation");
    EXPECT_EQ(ReadOrderField(link, u"2026", u"2", 0), u"");
    EXPECT_EQ(link.ErrorText(), u"");
    EXPECT_EQ(save(u"3", {u"після", u"", u"", u"", u""}).verdict, SaveVerdict::Written)
        << "the register goes on: " << toUtf8(link.ErrorText());
}

} // namespace
} // namespace nakazy

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    try {
        if (const nakazy::Status gtm = nakazy::prepareGtmEnvironment(); !gtm)
            throw std::runtime_error(gtm.why());
        nakazy::makeOldRegisterInUse();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "FAIL: %s\n", failure.what());
        return 1;
    }
    return RUN_ALL_TESTS();
}
