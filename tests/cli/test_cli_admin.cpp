// The administrator's commands of nakazy-cli (export, import, delete, history) as a child
// process on a throw-away register with the real NAKAZY routine.
#include "CliProcess.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace nakazy {
namespace {

using test::runCli;
namespace fs = std::filesystem;

// The UTF-8 byte order mark. Exports begin with it; the import takes a file with or without it.
const std::string kMark = "\xEF\xBB\xBF";
const std::string kHeader = "рік,номер,поле 0,поле 1,поле 2,поле 3,поле 4\r\n";

// Like the fixture of the user's commands, with a folder for CSV files inside the register's own.
// The folder is made after clear(), before each test.
class CliAdmin : public testing::Test
{
protected:
    static void SetUpTestSuite() { test::TestRegister::start(); }
    void SetUp() override
    {
        test::TestRegister::clear();
        fs::create_directories(scratch());
    }

    static fs::path scratch() { return fs::path(test::TestRegister::folder()) / "admin"; }
    static std::string file(const std::string& name) { return (scratch() / name).string(); }

    static std::string readAll(const std::string& path)
    {
        // Binary mode, here and in writeFile: the tests compare CR LF and plain LF byte for byte.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string writeFile(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the file is whole when
        // its path is returned.
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
    static std::u16string eval(const std::u16string& code)
    {
        return test::TestRegister::eval(code);
    }
    static bool registerEmpty() { return eval(u"$D(^NAKAZY)") == u"0"; }
};

TEST_F(CliAdmin, exportThenImportIntoAnEmptyRegisterThenExportGivesTheSameFile)
{
    const std::u16string longText(300000, u'ж'); // 600,000 bytes: longer than a listing shows
    test::TestRegister::put(u"2004", u"15", 0, u"кома, \"лапки\" і\r\nрядки");
    test::TestRegister::put(u"2004", u"15", 2, longText);
    // Fields 0 to 3 are missing here; in the file they become empty columns so that this text
    // stays in the seventh.
    test::TestRegister::put(u"2004", u"7", 4, u"лише поле 4");
    test::TestRegister::put(u"2004", u"100", 1, u" пробіли ");
    test::TestRegister::put(u"2005", u"1", 3, u"\tтабуляція");
    test::TestRegister::put(u"рік з \"лапками\"", u"2", 0, u"текстовий рік");

    const std::string first = file("first.csv");
    auto result = runCli({"export", "--all", first});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Six fields were put but they make five orders, as 2004/15 has two of them.
    EXPECT_EQ(result.out, "Експортовано наказів: 5.\n");
    const std::string exported = readAll(first);
    ASSERT_TRUE(exported.starts_with(kMark + kHeader)) << exported.substr(0, 100);
    // 7 comes before 15 although it was put later. A comma, a quote or a line end in a field puts
    // the whole field in quotes, with the quotes inside doubled; the CR LF inside is kept as it
    // is.
    EXPECT_NE(
        exported.find("2004,7,,,,,лише поле 4\r\n2004,15,\"кома, \"\"лапки\"\" і\r\nрядки\",,"),
        std::string::npos)
        << "numeric order, quoted fields, CR LF ends";
    EXPECT_NE(exported.find(toUtf8(longText)), std::string::npos) << "a long field whole";
    EXPECT_NE(exported.find("\"рік з \"\"лапками\"\"\",2,текстовий рік,,,,\r\n"),
              std::string::npos);

    result = runCli({"export", "2004"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(kMark + kHeader + "2004,7,"))
        << "one year, to standard output";
    EXPECT_EQ(result.out.find("2005,"), std::string::npos);

    // Emptied, so that whatever is found afterwards can come only from the file.
    test::TestRegister::clear();
    result = runCli({"import", first});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Імпортовано наказів: 5.\n");
    EXPECT_EQ(eval(u"$G(^NAKAZY(2004,15,2))"), longText);

    const std::string second = file("second.csv");
    ASSERT_EQ(runCli({"export", "--all", second}).exitCode, 0);
    // A plain comparison inside EXPECT_TRUE: EXPECT_EQ would print both files on a mismatch, each
    // over 600,000 bytes.
    EXPECT_TRUE(readAll(second) == exported) << "the round trip changed the file";
}

TEST_F(CliAdmin, importTakesAFileWithoutTheMarkAndWithPlainLineEnds)
{
    // Several tolerances in one file: no mark, LF instead of CR LF, and a last row without a line
    // end. 007 must be stored under 7, and the LF inside quotes belongs to the text and must not
    // end the row.
    const std::string path = writeFile("plain.csv", "рік,номер,поле 0,поле 1,поле 2,поле 3,поле 4\n"
                                                    "2026,007,а,б,\"в\nг\",,д");
    const auto result = runCli({"import", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(eval(u"$G(^NAKAZY(2026,7,2))"), u"в\nг");
    EXPECT_EQ(eval(u"$G(^NAKAZY(2026,7,4))"), u"д");
}

struct BadFile
{
    // Also used as the test's name, so it must be unique and hold just characters gtest allows
    // there, with no blanks.
    const char* what;
    std::string text;
    std::string line; // what the report names, "рядок N"
};

// gtest finds this by argument lookup, so it must stay in BadFile's namespace. Without it a
// failure would print the struct as raw bytes.
void PrintTo(const BadFile& c, std::ostream* out)
{
    *out << c.what;
}

class CliImportRefusal : public CliAdmin, public testing::WithParamInterface<BadFile>
{
};

// For each file: exit code 1, the statement that nothing was written, the expected reason, and a
// register still empty. The last check matters most where a good row precedes the bad one, since
// an import that wrote row by row would have stored it already.
TEST_P(CliImportRefusal, refusesTheWholeFileNamingTheLine)
{
    const std::string good = "2026,1,a,b,c,d,e\r\n";
    const std::string path = writeFile("bad.csv", GetParam().text);
    const auto result = runCli({"import", path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("нічого не записано"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(GetParam().line), std::string::npos) << result.err;
    EXPECT_TRUE(registerEmpty()) << "the good rows before the bad one are not written";
}

const std::string kGood = kHeader + "2026,1,a,b,c,d,e\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, CliImportRefusal,
    testing::Values(
        BadFile{"sixColumns", kGood + "2026,2,a,b,c,d\r\n", "рядок 3: стовпців 6"},
        BadFile{"eightColumns", kGood + "2026,2,a,b,c,d,e,f\r\n", "рядок 3: стовпців 8"},
        BadFile{"emptyYear", kGood + ",2,a,b,c,d,e\r\n", "рядок 3: рік порожній"},
        BadFile{"longYear", kGood + std::string(256, 'y') + ",2,a,b,c,d,e\r\n", "рядок 3: рік"},
        BadFile{"letterInNumber", kGood + "2026,2a,a,b,c,d,e\r\n", "рядок 3: номер"},
        BadFile{"blankInNumber", kGood + "2026, 2,a,b,c,d,e\r\n", "рядок 3: номер"},
        BadFile{"unicodeDigits", kGood + "2026,٣,a,b,c,d,e\r\n", "рядок 3: номер"},
        BadFile{"nineteenDigits", kGood + "2026,1234567890123456789,a,b,c,d,e\r\n",
                "рядок 3: номер має понад 18"},
        BadFile{"star", kGood + "2026,2,a,b*,c,d,e\r\n", "рядок 3: поле 1 містить символ \"*\""},
        BadFile{"starInYear", kGood + "20*26,2,a,b,c,d,e\r\n", "рядок 3: рік містить"},
        BadFile{"twiceTheSameOrder", kGood + "2026,001,a,b,c,d,e\r\n",
                "рядок 3: наказ 2026/1 уже є в рядку 2"},
        BadFile{"overTheLongestString",
                kGood + "2026,2," + std::string(600000, 'a') + "," + std::string(500000, 'b') +
                    ",c,d,e\r\n",
                "рядок 3: запис наказу довший"},
        BadFile{"cp1251", kGood + "2026,2,\xCF\xF0\xE8\xEA\xE0\xE7,b,c,d,e\r\n",
                "рядок 3: текст не в UTF-8"},
        BadFile{"unclosedQuote", kGood + "2026,2,\"a,b,c,d,e\r\n", "рядок 3: лапки"},
        BadFile{"quoteInsideAField", kGood + "2026,2,a\"b,b,c,d,e\r\n", "рядок 3: лапки"},
        BadFile{"noHeader", "2026,1,a,b,c,d,e\r\n", "рядок 1: не заголовок"},
        BadFile{"empty", "", "файл порожній"},
        BadFile{"manyBadRows", kGood + "2026,x,a,b,c,d,e\r\n2026,3,a\r\n2026,4,a,b,c,d,e\r\n",
                "рядок 3: номер «x» не з самих цифр 0-9\n  рядок 4: стовпців 3"}),
    [](const testing::TestParamInfo<BadFile>& param) { return param.param.what; });

// An import that would change stored orders is refused unless --replace; --dry-run tells
// what it would do and writes nothing.
TEST_F(CliAdmin, importChangesNoStoredOrderUnlessToldToAndADryRunWritesNothing)
{
    test::TestRegister::put(u"2026", u"1", 0, u"як є");
    test::TestRegister::put(u"2026", u"2", 0, u"старий текст");
    const std::string path = writeFile("changing.csv", kMark + kHeader +
                                                           "2026,1,як є,,,,\r\n"
                                                           "2026,2,новий текст,,,,\r\n"
                                                           "2026,3,новий наказ,,,,\r\n");
    auto result = runCli({"import", "--dry-run", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Нових наказів: 1\nЗмінених наказів: 1\nБез змін: 1\n"
                          "  рядок 3: наказ 2026/2 уже є в реєстрі з іншими текстами\n"
                          "Нічого не записано (--dry-run); без --replace імпорт не прийняв би "
                          "файлу, що змінює накази реєстру.\n");
    // The dry run exits with 0 even though a real import would be refused, so the register itself
    // has to show that nothing was written.
    EXPECT_EQ(eval(u"$D(^NAKAZY(2026,3))"), u"0");

    // The same file without options: the one differing order stops the whole import, and the new
    // order 3 is not stored either.
    result = runCli({"import", path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("рядок 3: наказ 2026/2 уже є в реєстрі з іншими текстами"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("--replace"), std::string::npos);
    EXPECT_EQ(eval(u"$G(^NAKAZY(2026,2,0))"), u"старий текст");
    EXPECT_EQ(eval(u"$D(^NAKAZY(2026,3))"), u"0") << "nothing is half imported";

    result = runCli({"import", "--replace", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Two written, one new and one replaced; order 1 is counted apart because it is skipped.
    EXPECT_EQ(result.out, "Імпортовано наказів: 2 (нових: 1, замінено: 1); без змін, не "
                          "записано: 1.\n");
    EXPECT_EQ(eval(u"$G(^NAKAZY(2026,2,0))"), u"новий текст");
    EXPECT_EQ(eval(u"$G(^NAKAZY(2026,3,0))"), u"новий наказ");
    // Order 1 was put straight into the global, which left no history, so a line here could come
    // only from the import writing it.
    const auto history = runCli({"history", "2026", "1"});
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 0)
        << "an unchanged order is not written again: " << history.out;

    // With nothing to change, no --replace is needed.
    result = runCli({"import", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Імпортовано наказів: 0 (нових: 0, замінено: 0); без змін, не "
                          "записано: 3.\n");
}

// For spreadsheets whose locale separates with a semicolon; the import reads it back.
TEST_F(CliAdmin, exportWithASemicolonImportsBackTheSame)
{
    // Holds both separators, so the field needs quotes in either form of the file: for the
    // semicolon in one, for the comma in the other.
    test::TestRegister::put(u"2026", u"5", 0, u"крапка з комою; і кома, тут");
    test::TestRegister::put(u"2026", u"5", 1, u"просто");
    const std::string path = file("semicolon.csv");
    ASSERT_EQ(runCli({"export", "--separator", ";", "2026", path}).exitCode, 0);
    EXPECT_EQ(readAll(path), kMark + "рік;номер;поле 0;поле 1;поле 2;поле 3;поле 4\r\n" +
                                 "2026;5;\"крапка з комою; і кома, тут\";просто;;;\r\n");
    const auto plain = runCli({"export", "2026"});
    EXPECT_NE(plain.out.find("2026,5,\"крапка з комою; і кома, тут\",просто,,,\r\n"),
              std::string::npos)
        << "the comma stays the default";

    test::TestRegister::clear();
    // No separator is passed here; the import has to tell it from the file.
    const auto imported = runCli({"import", path});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(eval(u"$G(^NAKAZY(2026,5,0))"), u"крапка з комою; і кома, тут");
    EXPECT_EQ(eval(u"$G(^NAKAZY(2026,5,1))"), u"просто");
}

TEST_F(CliAdmin, importOfAFileThatIsNotThereSaysSo)
{
    const auto result = runCli({"import", file("nowhere.csv")});
    // Code 1, as for a file with bad rows, and not 3, which the program keeps for a broken
    // installation or link.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("nowhere.csv"), std::string::npos) << result.err;
}

TEST_F(CliAdmin, deleteAsksForYesThenRemovesTheOrderAndRecordsWhoAndWhen)
{
    ASSERT_EQ(runCli({"write", "2026", "15", "нуль", "один", "", "", ""}).exitCode, 0);
    auto result = runCli({"delete", "2026", "15"});
    // A missing --yes counts as a usage error, code 2, and must leave the order in place.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--yes"), std::string::npos) << result.err;
    // $D of 10 means descendants without a value of its own: the order's node holds just its
    // fields. After the deletion it must be 0.
    EXPECT_EQ(eval(u"$D(^NAKAZY(2026,15))"), u"10");

    // 015 reaches order 15, while the answer repeats the number as it was typed. The name in
    // NAKAZY_ACTOR is the one the history must show.
    result = runCli({"delete", "2026", "015", "--yes"}, {{"NAKAZY_ACTOR", "адміністратор"}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "ВИЛУЧЕНО: наказ 2026/015.\n");
    EXPECT_EQ(eval(u"$D(^NAKAZY(2026,15))"), u"0");

    result = runCli({"history", "2026", "15"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The deletion is recorded for the field with its old text and an empty new one, so the lost
    // text can still be read after the order is gone.
    EXPECT_NE(result.out.find("\tадміністратор\tвилучено\t0\tнуль\t\n"), std::string::npos)
        << result.out;

    // The order is gone by now, so even with --yes this fails with code 1 instead of passing
    // silently.
    result = runCli({"delete", "2026", "15", "--yes"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("(NOORDER)"), std::string::npos) << result.err;
}

TEST_F(CliAdmin, historyShowsEveryChangeNewestFirstWithWhoAndBothTexts)
{
    const test::EnvironmentChanges clerk{{"NAKAZY_ACTOR", "оператор"}};
    // The history has a line for each changed field, not for each write. This write changes fields
    // 0 and 1 from empty, the next one field 0 alone, and the third nothing: 2 + 1 + 0 gives the
    // three lines expected below.
    ASSERT_EQ(runCli({"write", "2026", "3", "перше", "a", "", "", ""}, clerk).exitCode, 0);
    ASSERT_EQ(runCli({"write", "2026", "3", "друге\\r\\nрядок", "a", "", "", ""}, clerk).exitCode,
              0);
    ASSERT_EQ(runCli({"write", "2026", "3", "друге\\r\\nрядок", "a", "", "", ""}).exitCode, 0)
        << "the same texts again record nothing";
    const auto result = runCli({"history", "2026", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    // Cuts the output at its line ends. A line end inside a text is printed as \r\n in letters, so
    // it cannot split a record.
    for (std::size_t at = 0; at < result.out.size();) {
        const std::size_t end = result.out.find('\n', at);
        lines.push_back(result.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << result.out;
    // "YYYY-MM-DD HH:MM:SS +ZZZZ", then who, the action, the field, the old and the new text
    EXPECT_EQ(lines[0].substr(25), "\tоператор\tзаписано\t0\tперше\tдруге\\r\\nрядок");
    EXPECT_EQ(lines[1].substr(25), "\tоператор\tзаписано\t1\t\ta");
    EXPECT_EQ(lines[2].substr(25), "\tоператор\tзаписано\t0\t\tперше");
    // The time itself changes from run to run, so just the century is checked.
    EXPECT_EQ(lines[0].substr(0, 2), "20");

    const auto none = runCli({"history", "2026", "4"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
    // The notice goes to standard error, which leaves standard output empty for a script that
    // reads it.
    EXPECT_NE(none.err.find("не записано"), std::string::npos);
}

} // namespace
} // namespace nakazy
