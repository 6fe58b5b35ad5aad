// Every executable as its users expect: --help and --version on standard output, a usage error
// as one line of what is wrong and one usage line, exit status 2; none of them makes a
// register, a cache or needs a display for it.
#include "tests/cli/CliProcess.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;

// What one executable is held to. `name` must open its messages, `usageLine` is matched to the
// letter in every usage error, and each entry of `usageErrors` is one complete argument list that
// must be refused.
struct Program
{
    std::string name;
    std::string path;
    std::string usageLine;
    std::vector<std::vector<std::string>> usageErrors;
};

// An empty inner list means a start without arguments, an error for the two command-line tools;
// the desktop program's list has no such entry. --help or --version with anything beside it counts
// as an error too.
std::vector<Program> programs()
{
    std::vector<Program> list = {
        {"nakazy-cli",
         test::cliPath(),
         "nakazy-cli [--register ТЕКА | --server-config ФАЙЛ] КОМАНДА [АРГУМЕНТИ]",
         {{}, {"--verbose"}, {"frobnicate"}, {"--help", "years"}, {"show", "2004"}}},
        {"nakazy-makeregister",
         NAKAZY_MAKEREGISTER,
         "nakazy-makeregister [--group ГРУПА] ТЕКА",
         {{}, {"-v"}, {"a", "b"}, {"--version", "a"}, {"--group"}, {"--group", "staff"}}},
    };
#ifdef NAKAZY_DESKTOP
    list.push_back({"nakazy",
                    NAKAZY_DESKTOP,
                    "nakazy [ПАРАМЕТРИ Qt]",
                    {{"--verbose"}, {"file.txt"}, {"-platform"}, {"--help", "-reverse"}}});
#endif
    return list;
}

class ProgramOptions : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's in place, so it needs a string of its own to
        // change.
        std::string pattern = (fs::temp_directory_path() / "nakazy-options-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        home_ = pattern;
        // Both folders must exist beforehand, as fs::is_empty throws on a path that is missing.
        fs::create_directories(home_ / "data");
        fs::create_directories(home_ / "cache");
    }
    void TearDown() override { fs::remove_all(home_); }

    // No display, no register named, folders of its own to make things in.
    test::CliResult run(const Program& program, const std::vector<std::string>& arguments) const
    {
        // A gtmgbldir left set would keep a program from making the default register, and
        // nothingMade could then not notice an attempt.
        return test::runProgram(program.path, arguments,
                                {{"DISPLAY", std::nullopt},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"QT_QPA_PLATFORM", std::nullopt},
                                 {"gtmgbldir", std::nullopt},
                                 {"XDG_DATA_HOME", (home_ / "data").string()},
                                 {"XDG_CACHE_HOME", (home_ / "cache").string()}});
    }
    bool nothingMade() const
    {
        // Any entry counts, even an empty folder left behind.
        return fs::is_empty(home_ / "data") && fs::is_empty(home_ / "cache");
    }

    fs::path home_;
};

TEST_F(ProgramOptions, helpAndVersionGoToStandardOutputAndMakeNothing)
{
    for (const Program& program : programs()) {
        const auto help = run(program, {"--help"});
        EXPECT_EQ(help.exitCode, 0) << program.name;
        EXPECT_TRUE(help.out.starts_with("Використання: " + program.name)) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "") << program.name;

        const auto version = run(program, {"--version"});
        EXPECT_EQ(version.exitCode, 0) << program.name;
        EXPECT_EQ(version.out, program.name + " " + NAKAZY_VERSION + "\n");
        EXPECT_EQ(version.err, "") << program.name;
        // The folders are not emptied between programs, so after a failure the first name reported
        // is the one that made something.
        EXPECT_TRUE(nothingMade()) << program.name;
    }
}

TEST_F(ProgramOptions, aUsageErrorIsOneLineOfWhatIsWrongAndOneUsageLine)
{
    for (const Program& program : programs()) {
        for (const std::vector<std::string>& arguments : program.usageErrors) {
            // Names the program and its arguments in each failure, as one loop covers many cases.
            const std::string what = program.name + " " + testing::PrintToString(arguments);
            const auto result = run(program, arguments);
            EXPECT_EQ(result.exitCode, 2) << what;
            EXPECT_EQ(result.out, "") << what;
            EXPECT_TRUE(result.err.starts_with(program.name + ": ")) << what << ": " << result.err;
            // The leading newline in the expected ending puts the usage text on a line of its own.
            EXPECT_TRUE(result.err.ends_with("\nВикористання: " + program.usageLine +
                                             "; спробуйте --help\n"))
                << what << ": " << result.err;
            // One newline ends the message and one the usage line. With the checks of start and
            // end, a third would mean the message itself runs over several lines.
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << what;
        }
        EXPECT_TRUE(nothingMade()) << program.name;
    }
}

} // namespace
} // namespace nakazy
