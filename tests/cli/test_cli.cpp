// nakazy-cli as a user runs it: a child process on a throw-away register with the real
// NAKAZY routine; what it writes is checked in the register itself.
#include "CliProcess.h"
#include "register/Opening.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace nakazy {
namespace {

using test::runCli;
namespace fs = std::filesystem;

const std::string kUsageStart = "Використання:";

// The register is started once for the suite and cleared before each test, so a test may count on
// an empty register and must put there whatever it wants to read.
class Cli : public testing::Test
{
protected:
    static void SetUpTestSuite() { test::TestRegister::start(); }
    void SetUp() override { test::TestRegister::clear(); }

    // Reads a field straight from the global, past the program under test: ("2004", "15", 1)
    // evaluates $G(^NAKAZY("2004",15,1)). The index becomes a single character, so it must be 0 to
    // 9, and the year goes between quotes as it is, so it must hold no quote. $G gives an empty
    // text for a missing node too; where the difference matters, use $D.
    static std::u16string stored(const std::u16string& year, const std::u16string& number,
                                 int index)
    {
        return test::TestRegister::eval(u"$G(^NAKAZY(\"" + year + u"\"," + number + u"," +
                                        char16_t(u'0' + index) + u"))");
    }
    // $D is 0 when the global has neither a value nor any descendants.
    static bool registerEmpty() { return test::TestRegister::eval(u"$D(^NAKAZY)") == u"0"; }

    static fs::path scratchFolder() { return fs::path(test::TestRegister::folder()) / "scratch"; }
};

TEST_F(Cli, helpGoesToStandardOutput)
{
    for (const char* option : {"--help", "-h"}) {
        const auto result = runCli({option});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out.starts_with(kUsageStart)) << result.out;
        EXPECT_NE(result.out.find("\\r"), std::string::npos) << "the escapes are explained";
        EXPECT_EQ(result.err, "");
    }
}

// Each parameter is a whole argument list, without the program's name.
class CliUsage : public Cli, public testing::WithParamInterface<std::vector<std::string>>
{
};

TEST_P(CliUsage, isRefusedWithOneUsageLineOnStandardError)
{
    const auto result = runCli(GetParam());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("nakazy-cli: ")) << result.err;
    EXPECT_TRUE(
        result.err.ends_with("\nВикористання: nakazy-cli [--register ТЕКА | --server-config ФАЙЛ] "
                             "КОМАНДА [АРГУМЕНТИ]; спробуйте "
                             "--help\n"))
        << result.err;
    // Two line ends: the reason, then the short usage line. The full help would add more.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << "not the whole help";
    // Two of the cases are write commands, so this also shows that a refused one stored nothing.
    EXPECT_TRUE(registerEmpty());
}

// Every usage error is in test_cli_arguments; here, what the program makes of one.
INSTANTIATE_TEST_SUITE_P(
    Errors, CliUsage,
    testing::Values(std::vector<std::string>{},
                    std::vector<std::string>{"write", "2004", "15", "a\\q", "b", "c", "d", "e"},
                    std::vector<std::string>{"write", "2004", "1234567890123456789", "a", "b", "c",
                                             "d", "e"}));

TEST_F(Cli, yearsAreListedInServerOrder)
{
    auto result = runCli({"years"});
    EXPECT_EQ(result.exitCode, 0);
    // No years is a normal answer: nothing printed, exit code 0.
    EXPECT_EQ(result.out, "");
    test::TestRegister::put(u"2004", u"1", 0, u"a");
    test::TestRegister::put(u"2003", u"1", 0, u"a");
    // Numeric subscripts collate before text ones, so this year comes last, and 2003 comes before
    // 2004 although it was put later. Its tab and backslash must be printed as \t and \\, or the
    // year could not be read back as one line of plain text.
    test::TestRegister::put(u"рік\tз\\табуляцією", u"1", 0, u"a");
    result = runCli({"years"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "2003\n2004\nрік\\tз\\\\табуляцією\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(Cli, currentYearIsTheServersYear)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto result = runCli({"current-year"});
    EXPECT_EQ(result.exitCode, 0);
    // tm_year counts from 1900: 126 stands for 2026.
    EXPECT_EQ(result.out, std::to_string(local.tm_year + 1900) + "\n");
}

TEST_F(Cli, writeStoresTheFiveFieldsAndShowAndOrdersGiveThemBackEscaped)
{
    const auto write = runCli(
        {"write", "2004", "  15 ", "рядок 1\\r\\nрядок 2", "Т1", "a\\tb", "back\\\\slash", ""});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    EXPECT_EQ(write.err, "");
    EXPECT_EQ(stored(u"2004", u"15", 0), u"рядок 1\r\nрядок 2");
    EXPECT_EQ(stored(u"2004", u"15", 1), u"Т1");
    EXPECT_EQ(stored(u"2004", u"15", 2), u"a\tb");
    EXPECT_EQ(stored(u"2004", u"15", 3), u"back\\slash");
    // $D of 1 means a node with a value and no descendants. stored() could not show this, as it
    // gives the same empty text for a missing field.
    EXPECT_EQ(test::TestRegister::eval(u"$D(^NAKAZY(\"2004\",15,4))"), u"1") << "stored empty";

    const auto show = runCli({"show", "2004", "15"});
    EXPECT_EQ(show.exitCode, 0);
    // One line for each field; the empty fifth field is the last bare line end.
    EXPECT_EQ(show.out, "рядок 1\\r\\nрядок 2\nТ1\na\\tb\nback\\\\slash\n\n");
    const auto orders = runCli({"orders", "2004"});
    EXPECT_EQ(orders.exitCode, 0);
    // The number and the five fields are separated by tabs, so the empty last field leaves a tab
    // before the line end.
    EXPECT_EQ(orders.out, "15\tрядок 1\\r\\nрядок 2\tТ1\ta\\tb\tback\\\\slash\t\n");
}

TEST_F(Cli, storedControlCharactersAreShownEscaped)
{
    // Put directly into the global, so the program's own unescaping of arguments plays no part and
    // the output side is tested alone.
    test::TestRegister::put(u"2004", u"7", 0, u"\\\t\r\n");
    test::TestRegister::put(u"2004", u"7", 2, u"Наказ №7");
    const auto show = runCli({"show", "2004", "7"});
    // Backslash, tab, CR and LF come out as \\\t\r\n on one line. Fields 1, 3 and 4 were not
    // stored and still get their empty lines, which keeps field 2 on the third line.
    EXPECT_EQ(show.out, "\\\\\\t\\r\\n\n\nНаказ №7\n\n\n");
}

TEST_F(Cli, ordersComeInNumericOrder)
{
    // Written out of order, and chosen so that sorting as text would give 10, 100, 2.
    for (const char* number : {"100", "2", "10"})
        EXPECT_EQ(runCli({"write", "2004", number, number, "", "", "", ""}).exitCode, 0);
    const auto result = runCli({"orders", "2004"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "2\t2\t\t\t\t\n10\t10\t\t\t\t\n100\t100\t\t\t\t\n");
    // A year without orders is an empty list, not an error.
    EXPECT_EQ(runCli({"orders", "1999"}).out, "");
}

TEST_F(Cli, showOfAnUnusableOrMissingNumberGivesFiveEmptyLines)
{
    test::TestRegister::put(u"2004", u"15", 0, u"a");
    // Order 15 exists, yet " 15" and "15 " do not find it: show takes the number as typed, while
    // write accepts blanks around it. "16" is well formed but not stored, and gives the same
    // answer as the unusable ones.
    for (const char* number : {" 15", "15 ", "1a", "", "-15", "16"}) {
        const auto result = runCli({"show", "2004", number});
        EXPECT_EQ(result.exitCode, 0) << number;
        EXPECT_EQ(result.out, "\n\n\n\n\n") << number;
    }
}

TEST_F(Cli, anAsteriskIsRefusedBeforeAnyWrite)
{
    // The asterisk stands in the year, the number, the last field and the first field in turn, so
    // a check that skipped one of these places would let a write through.
    const std::vector<std::vector<std::string>> writes{
        {"write", "20*04", "15", "a", "b", "c", "d", "e"},
        {"write", "2004", "1*5", "a", "b", "c", "d", "e"},
        {"write", "2004", "15", "a", "b", "c", "d", "e*"},
        {"write", "2004", "15", "*", "b", "c", "d", "e"}};
    for (const auto& arguments : writes) {
        const auto result = runCli(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("\"*\""), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // Checked once after the loop: one stored order from any of the four would show here.
    EXPECT_TRUE(registerEmpty());
}

TEST_F(Cli, aWriteTheServerRefusesExitsOne)
{
    // The last one is an Arabic-Indic digit three: a digit to Unicode, but not one of 0-9. These
    // are answered with exit code 1, unlike the usage errors above, which give 2.
    for (const char* number : {"1a", "-1", "", "٣"}) {
        const auto result = runCli({"write", "2004", number, "a", "b", "c", "d", "e"});
        EXPECT_EQ(result.exitCode, 1) << number;
        EXPECT_NE(result.err.find("НЕ ЗАПИСАНО"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(registerEmpty());
}

TEST_F(Cli, aMissingGlobalDirectoryIsALinkFailureNamingIt)
{
    const std::string missing = (scratchFolder() / "missing.gld").string();
    // The folder is made and the file is not, so the file is the one thing missing.
    fs::create_directories(scratchFolder());
    const test::EnvironmentChanges changes{{"gtmgbldir", missing}};
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"years"}, std::vector<std::string>{"orders", "2004"},
          std::vector<std::string>{"show", "2004", "15"}}) {
        const auto result = runCli(arguments, changes);
        EXPECT_EQ(result.exitCode, 3) << arguments.front();
        EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
    }
    // A write must fail in the same way as the three reading commands, with code 3 and the path,
    // and not look like a refusal of its texts, which is code 1.
    const auto write = runCli({"write", "2004", "15", "a", "b", "c", "d", "e"}, changes);
    EXPECT_EQ(write.exitCode, 3);
    EXPECT_NE(write.err.find(missing), std::string::npos) << write.err;
}

TEST_F(Cli, aMissingDatabaseIsALinkFailureNamingIt)
{
    const fs::path folder = scratchFolder() / "broken";
    // An empty why() means success; comparing the text makes a failure print its reason.
    ASSERT_EQ(ensureRegister(folder.string()).why(), "");
    const std::string database = (folder / "nakazy.dat").string();
    // The global directory stays and still names this database, so the start gets past the
    // directory and fails on the file behind it.
    fs::remove(database);
    const auto result = runCli({"years"}, {{"gtmgbldir", globalDirectoryIn(folder.string())}});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find(database), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(Cli, aBrokenInstallationIsExitThreeWithWhatIsMissing)
{
    // The program copied where no share/nakazy lies beside it.
    const fs::path alone = scratchFolder() / "alone" / "bin" / "nakazy-cli";
    // The bin level matters: data and modules are looked for relative to it, here in alone/share
    // and alone/lib.
    fs::create_directories(alone.parent_path());
    fs::copy_file(test::cliPath(), alone, fs::copy_options::overwrite_existing);
    auto result = test::runProgram(alone.string(), {"years"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find((scratchFolder() / "alone/share/nakazy").string()), std::string::npos)
        << result.err;
    // Sent to a server, without the library of the remote side beside it: said, with its path.
    const fs::path workstation = scratchFolder() / "alone" / "server.conf";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the child reads it. The address is from a range reserved for documentation and
    // belongs to no real server.
    std::ofstream(workstation) << "[server]\naddress=192.0.2.1:7443\nca=a\ncertificate=b\nkey=c\n";
    result =
        test::runProgram(alone.string(), {"years"}, {{"NAKAZY_SERVER_CONF", workstation.string()}});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find(
                  "Не вдалося завантажити бібліотеку зв'язку з сервером " +
                  (scratchFolder() / "alone/lib/nakazy/modules/libnakazy-remote.so").string()),
              std::string::npos)
        << result.err;

    // Version 1.1 is looked for as libicuio.so.11, the dot dropped. The name in the message shows
    // that the setting was taken up and that the program reported the failure itself.
    result = runCli({"years"}, {{"gtm_icu_version", "1.1"}});
    EXPECT_EQ(result.exitCode, 3) << "not GT.M's own end of the process (253)";
    EXPECT_NE(result.err.find("libicuio.so.11"), std::string::npos) << result.err;

    // GT.M's routine path cannot hold a folder with a space.
    result = runCli({"years"}, {{"XDG_CACHE_HOME", (scratchFolder() / "with space").string()}});
    EXPECT_EQ(result.exitCode, 3);
    // The message has to name the variable the user can change, not just the folder.
    EXPECT_NE(result.err.find("XDG_CACHE_HOME"), std::string::npos) << result.err;
}

TEST_F(Cli, worksOnTheNamespaceRegisterMadeOnFirstUse)
{
    const fs::path dataHome = scratchFolder() / "data";
    // With no value given for gtmgbldir, the program falls back to a register of its own under
    // XDG_DATA_HOME, in nakazy/USER, and makes it at the first write.
    const test::EnvironmentChanges changes{{"gtmgbldir", std::nullopt},
                                           {"XDG_DATA_HOME", dataHome.string()}};
    EXPECT_EQ(runCli({"write", "2004", "15", "Привіт", "", "", "", ""}, changes).exitCode, 0);
    EXPECT_EQ(runCli({"show", "2004", "15"}, changes).out, "Привіт\n\n\n\n\n");
    EXPECT_EQ(runCli({"years"}, changes).out, "2004\n");
    for (const char* file : {"nakazy.gld", "nakazy.dat", "nakazy.mjl"})
        EXPECT_TRUE(fs::is_regular_file(dataHome / "nakazy" / "USER" / file)) << file;
    EXPECT_TRUE(registerEmpty()) << "the register named by gtmgbldir is untouched";
}

// The routines are the program's own: an object changed in the cache is compiled again, and
// a cache another account may write is not used, with a word.
TEST_F(Cli, onlyTheProgramsOwnCompiledRoutinesRun)
{
    const fs::path cache = scratchFolder() / "cache";
    // An empty cache makes the next run compile the routines, which leaves the objects that the
    // rest of the test tampers with.
    fs::remove_all(cache);
    const test::EnvironmentChanges changes{{"XDG_CACHE_HOME", cache.string()}};
    ASSERT_EQ(runCli({"years"}, changes).exitCode, 0);
    // The folders between the cache and the objects are searched rather than spelled out, so the
    // test does not depend on their names.
    fs::path objects;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(cache))
        if (entry.path().filename() == "NAKAZY.o")
            objects = entry.path().parent_path();
    ASSERT_FALSE(objects.empty());

    // A well-formed object of another routine takes the place of NAKAZY.o. If it were loaded as it
    // stands, the order below would not be stored by the real routine.
    fs::copy_file(objects / "NKZLINK.o", objects / "NAKAZY.o",
                  fs::copy_options::overwrite_existing);
    auto result = runCli({"write", "2004", "16", "Своє", "", "", "", ""}, changes);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(stored(u"2004", u"16", 0), u"Своє");

    // Mode 0777 lets other accounts write there. The command must still answer correctly from
    // routines kept elsewhere, and warn on standard error, naming both the open folder and the
    // objects left unused.
    fs::permissions(cache / "nakazy", fs::perms::all);
    result = runCli({"show", "2004", "16"}, changes);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Своє\n\n\n\n\n");
    EXPECT_NE(result.err.find("до теки " + (cache / "nakazy").string() + " можуть писати інші"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(objects.string() + " не використано"), std::string::npos)
        << result.err;
}

// `flock .lock sleep 25` by an administrator: the start waits, saying who holds the folder,
// and goes on once it is let go.
TEST_F(Cli, aStartWaitsForAHeldFolderLockSayingWhoHoldsIt)
{
    ASSERT_EQ(runCli({"years"}).exitCode, 0); // the lock file is there
    // Taken before the run, so the program meets a folder already locked. Exit code 0 shows that
    // it waited instead of giving up, and the process number in the message must be the holder's.
    const test::LockHolder holder(test::TestRegister::folder() + "/.lock", 2);
    const auto result = runCli({"years"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("замкнув процес " + std::to_string(holder.pid()) + " (flock)"),
              std::string::npos)
        << result.err;
}

} // namespace
} // namespace nakazy
