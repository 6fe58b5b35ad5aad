// The packaged daily backup (app/server/nakazy-backup, run by nakazy-backup.service): an
// online copy by nakazy-cli into BACKUPS/DATE, the newest backup-keep copies kept, and a
// failure told as an error (priority 3 for the journal) with a failed exit.
#include "CliProcess.h"
#include "register/Layout.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

// The tests run the backup script with its settings file, backups folder and nakazy-cli all named
// by environment variables, so that it works wholly under a temporary folder. A test writes the
// settings with writeSettings(), runs backup(), and compares what copies() then finds. The
// settings must be written first, as SetUp() only chooses the file's path.
class DailyBackup : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nakazy-daily-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "backups");
        settings_ = root_ / "nakazy-server.conf";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Opening the stream empties the file, so each call replaces the earlier settings, and they
    // are complete on disk once the statement ends.
    void writeSettings(const std::string& more) const
    {
        std::ofstream(settings_) << "listen = 0.0.0.0:7443\nregister = "
                                 << (root_ / "register").string() << "\n"
                                 << more;
    }
    CliResult backup() const
    {
        return test::runProgram(NAKAZY_BACKUP_SCRIPT, {},
                                {{"NAKAZY_SERVER_SETTINGS", settings_.string()},
                                 {"NAKAZY_BACKUPS", (root_ / "backups").string()},
                                 {"NAKAZY_CLI", test::cliPath()},
                                 {"gtmgbldir", std::nullopt},
                                 {"XDG_CACHE_HOME", (root_ / "cache").string()}});
    }
    // Only the last part of each path is kept, in a set, so the order in which the folder is read
    // doesn't matter.
    std::set<std::string> copies() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "backups"))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path root_;
    fs::path settings_;
};

TEST_F(DailyBackup, copiesTheRegisterIntoTodaysFolderAndKeepsTheNewest)
{
    writeSettings("backup-keep = 2\n");
    // The write makes the register; a backup alone would find none and fail.
    ASSERT_EQ(test::runCli({"--server-config", settings_.string(), "write", "2026", "1", "a", "",
                            "", "", ""},
                           {{"XDG_CACHE_HOME", (root_ / "cache").string()}})
                  .exitCode,
              0);
    // Two dated folders older than today, and one whose name is no date and so must not count as a
    // copy.
    for (const char* old : {"2020-01-01", "2020-01-02", "notes"})
        fs::create_directories(root_ / "backups" / old);

    // The date takes 10 characters and the closing null, which fits in 16.
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    const CliResult first = backup();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(fs::exists(root_ / "backups" / today / detail::kDatabaseName));
    // With today's there are three dated copies and 2 are kept, so only the oldest, 2020-01-01,
    // goes.
    EXPECT_EQ(copies(), (std::set<std::string>{"2020-01-02", today, "notes"}));
    EXPECT_NE(first.out.find("Видалено старих резервних копій: 1 (зберігається 2)."),
              std::string::npos)
        << first.out;

    // A second copy the same day goes beside the first, under its time.
    const CliResult second = backup();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const std::set<std::string> names = copies();
    // The new copy makes three dated ones again and 2020-01-02 goes. Today's two and notes are
    // left; the exact name of the second is not checked.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(names.contains(today));
    EXPECT_FALSE(names.contains("2020-01-02"));
    EXPECT_TRUE(names.contains("notes")) << "only dated copies are removed";
}

TEST_F(DailyBackup, aFailureIsAnErrorForTheJournalAndAFailedExit)
{
    struct Case
    {
        const char* what;
        std::string settings;
        std::string said;
    };
    // No case has a register, yet the last three must complain of backup-keep: the number is
    // checked before a copy is tried. Zero is refused like a word or too large a number.
    const Case cases[] = {
        {"no register yet", "", "<3>Резервну копію реєстру в "},
        {"a bad number to keep", "backup-keep = many\n",
         "<3>Резервну копію не зроблено: backup-keep = «many»"},
        {"none to keep", "backup-keep = 0\n", "<3>Резервну копію не зроблено: backup-keep = «0»"},
        {"too many to keep", "backup-keep = 99999\n",
         "<3>Резервну копію не зроблено: backup-keep = «99999»"},
    };
    for (const Case& c : cases) {
        writeSettings(c.settings);
        const CliResult result = backup();
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.what << ": " << result.err;
        // A failed run must not leave even an empty dated folder, which could later be counted as
        // a copy.
        EXPECT_TRUE(copies().empty()) << c.what;
    }
}

} // namespace
} // namespace nakazy
