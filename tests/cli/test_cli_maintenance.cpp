// The administrator's commands of nakazy-cli on the register's files, on registers of their
// own: an online backup while another process writes, a restore that brings back every write
// made before the backup, the journal's old generations pruned once a backup covers them, the
// integrity check, and GT.M's environment printed for GT.M's own tools; and the journal as a
// start finds it (switched off: turned back on). GT.M runs only in child processes here.
#include "CliProcess.h"
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "register/Layout.h"
#include "register/Opening.h"
#include "tests/support/TestRegister.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace nakazy {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

// A GT.M process running `commands` (one line of M) in the background on the register
// gtmgbldir names, its output in `log`; ended by its PID.
class MProcess
{
public:
    MProcess(const std::string& globalDirectory, const std::string& commands, const fs::path& log)
        : pid_(test::startProgram({gtmDistFolder() + "/mumps", "-run", "%XCMD", commands},
                                  log.string(), {{"gtmgbldir", globalDirectory}}))
    {
    }
    ~MProcess() { stop(SIGTERM); }

    // Sends `signal` (none: 0) and waits for the process; gives its exit status (-1 when
    // signalled).
    int stop(int signal)
    {
        if (pid_ <= 0)
            return -1;
        if (signal)
            kill(pid_, signal);
        const int status = test::waitForProgram(pid_);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

// Polls `condition` until it holds or a generous deadline passes.
template <typename Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Maintenance : public testing::Test
{
protected:
    void SetUp() override
    {
        root_ = test::folderRemovedAtExit("nakazy-maintenance");
        folder_ = root_ / "register";
        ASSERT_EQ(ensureRegister(folder_.string()).why(), "");
    }

    std::string globalDirectory() const { return globalDirectoryIn(folder_.string()); }

    CliResult cli(const std::vector<std::string>& arguments) const
    {
        return test::runCli(arguments, {{"gtmgbldir", globalDirectory()}});
    }

    // One line of M in a fresh GT.M process on the register; what it wrote.
    std::string runM(const std::string& commands) const
    {
        const fs::path log = root_ / "m.log";
        MProcess process(globalDirectory(), commands, log);
        process.stop(0);
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
    fs::path folder_;
};

TEST_F(Maintenance, aBackupTakenWhileAnotherProcessWritesRestoresEveryEarlierWrite)
{
    for (const char* number : {"1", "2", "3"})
        ASSERT_EQ(
            cli({"write", "2026", number, "Наказ " + std::string(number), "т1", "т2", "т3", "т4"})
                .exitCode,
            0);
    // The writer commits order after order, each in a transaction, until ^STOP is set; the
    // first commit is there before the backup begins.
    const fs::path ready = root_ / "ready";
    MProcess writer(globalDirectory(),
                    "for i=1:1 quit:$data(^STOP)  tstart  set ^NAKAZY(\"2027\",i,0)=i  tcommit  "
                    "if i=1 open \"" +
                        ready.string() + "\":newversion use \"" + ready.string() +
                        "\" write 1 close \"" + ready.string() + "\"",
                    root_ / "writer.log");
    ASSERT_TRUE(eventually([&] { return fs::exists(ready); }));

    const CliResult backup = cli({"backup", (root_ / "copy").string()});
    EXPECT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_NE(backup.out.find((root_ / "copy" / "nakazy.dat").string()), std::string::npos);
    runM("set ^STOP=1");
    EXPECT_EQ(writer.stop(0), 0);
    const std::string writtenAll = runM("write $order(^NAKAZY(\"2027\",\"\"),-1)");
    ASSERT_GT(std::stoi(writtenAll), 1);

    struct stat st
    {
    };
    ASSERT_EQ(stat((root_ / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((root_ / "copy" / "nakazy.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const CliResult restore = cli({"restore", (root_ / "copy").string()});
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    for (const char* number : {"1", "2", "3"})
        EXPECT_EQ(cli({"show", "2026", number}).out,
                  "Наказ " + std::string(number) + "\nт1\nт2\nт3\nт4\n");
    // The backup holds the writer's commits up to a point, each whole, none missing before it.
    EXPECT_EQ(runM("set n=0,m=$order(^NAKAZY(\"2027\",\"\"),-1),i=\"\" for  set "
                   "i=$order(^NAKAZY(\"2027\",i)) write:i=\"\" $select(n=m:\"prefix\",1:"
                   "\"gap\"),\" \",n'<1,! quit:i=\"\"  set n=n+1 write:^NAKAZY(\"2027\",i,0)'=i "
                   "\"bad \",i,!"),
              "prefix 1\n");
    EXPECT_EQ(runM("write $data(^STOP)"), "0\n") << "set after the backup";
    EXPECT_EQ(cli({"check"}).exitCode, 0);
    EXPECT_EQ(runM("write $view(\"JNLACTIVE\",\"DEFAULT\")"), "2\n") << "journaled again";
    // The replaced files are kept aside, the later writes in them.
    const auto kept =
        std::find_if(fs::directory_iterator(folder_), fs::directory_iterator(),
                     [](const fs::directory_entry& entry) {
                         return entry.path().filename().string().starts_with("replaced-");
                     });
    ASSERT_NE(kept, fs::directory_iterator());
    EXPECT_TRUE(fs::exists(kept->path() / detail::kDatabaseName));
    EXPECT_TRUE(fs::exists(kept->path() / detail::kJournalName));
}

TEST_F(Maintenance, aRestoreIsUndoneByACommand)
{
    ASSERT_EQ(cli({"write", "2026", "1", "до копії", "", "", "", ""}).exitCode, 0);
    ASSERT_EQ(cli({"backup", (root_ / "copy").string()}).exitCode, 0);
    ASSERT_EQ(cli({"write", "2026", "2", "після копії", "", "", "", ""}).exitCode, 0);
    const CliResult nothing = cli({"restore", "--undo"});
    EXPECT_EQ(nothing.exitCode, 1) << nothing.out;
    EXPECT_NE(nothing.err.find("немає відновлення, яке можна скасувати"), std::string::npos)
        << nothing.err;

    const CliResult restored = cli({"restore", (root_ / "copy").string()});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("скасувати: nakazy-cli restore --undo"), std::string::npos)
        << restored.out;
    ASSERT_EQ(cli({"show", "2026", "2"}).out, "\n\n\n\n\n");
    const CliResult undone = cli({"restore", "--undo"});
    ASSERT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_EQ(cli({"show", "2026", "2"}).out, "після копії\n\n\n\n\n");
    EXPECT_EQ(cli({"check"}).exitCode, 0);
    ASSERT_EQ(cli({"write", "2026", "3", "далі", "", "", "", ""}).exitCode, 0);
    // Nothing removed: what the restore placed is aside, and the replaced folder is gone.
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(folder_))
        if (entry.is_directory())
            kept.push_back(entry.path().filename().string().substr(0, 7));
    EXPECT_EQ(kept, std::vector<std::string>{"undone-"});
    EXPECT_EQ(cli({"restore", "--undo"}).exitCode, 1) << "undone once";
}

TEST_F(Maintenance, aBackupPrunesTheJournalGenerationsItCovers)
{
    // Records of 1 MB, four more than the switch limit has MiB, journal more than it.
    const int records = detail::kJournalSwitchBlocks / 2048 + 4;
    EXPECT_EQ(runM("for i=1:1:" + std::to_string(records) +
                   " tstart  set ^NAKAZY(\"2026\",i,0)=$justify(i,1000000)  tcommit"),
              "");
    const std::vector<fs::path> before = detail::journalGenerations(folder_);
    ASSERT_FALSE(before.empty()) << "the journal switched at its limit";

    const CliResult backup = cli({"backup", (root_ / "copy").string()});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_NE(backup.out.find(std::to_string(before.size())), std::string::npos) << backup.out;
    for (const fs::path& generation : before)
        EXPECT_FALSE(fs::exists(generation)) << generation;
    // Only the generation the backup closed is left, for the next backup.
    EXPECT_EQ(detail::journalGenerations(folder_).size(), 1u);
    EXPECT_EQ(runM("write $length(^NAKAZY(\"2026\"," + std::to_string(records) + ",0))"),
              "1000000\n");
    EXPECT_EQ(cli({"check"}).exitCode, 0);

    // A second backup into the same folder is refused, the first kept.
    const CliResult again = cli({"backup", (root_ / "copy").string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("уже є копія"), std::string::npos) << again.err;
}

// The journal at a program's start: switched off (as GT.M does by itself when it cannot write
// it) it is turned back on and the user told to make a backup; disabled by an administrator
// it is left so, with a warning. Either way the write is made.
struct JournalCase
{
    const char* option;
    const char* notice;
    const char* stateAfter;
};

class JournalAtStart : public Maintenance, public testing::WithParamInterface<JournalCase>
{
};

TEST_P(JournalAtStart, isTurnedBackOnUnlessDisabledOnPurpose)
{
    const JournalCase& c = GetParam();
    ASSERT_EQ(detail::runGtmTool({detail::gtmTool("mupip"), "set", c.option, "-region", "DEFAULT"},
                                 "", globalDirectory())
                  .why(),
              "");
    const CliResult write = cli({"write", "2026", "7", "Наказ", "т1", "т2", "т3", "т4"});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    EXPECT_NE(write.err.find(c.notice), std::string::npos) << write.err;
    EXPECT_EQ(runM("write $view(\"JNLACTIVE\",\"DEFAULT\"),\" \",^NAKAZY(\"2026\",7,0)"),
              std::string(c.stateAfter) + " Наказ\n");
    // Said once: the next start finds nothing to mend.
    if (std::string(c.stateAfter) == "2") {
        EXPECT_EQ(cli({"show", "2026", "7"}).err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(States, JournalAtStart,
                         testing::Values(JournalCase{"-journal=off", "його знову ввімкнено", "2"},
                                         JournalCase{"-journal=disable",
                                                     "Журнал реєстру вимкнено навмисно", "0"}));

TEST_F(Maintenance, aRestoreIsRefusedWhileTheRegisterIsInUseOrTheCopyIsNoDatabase)
{
    ASSERT_EQ(cli({"write", "2026", "1", "було", "", "", "", ""}).exitCode, 0);
    ASSERT_EQ(cli({"backup", (root_ / "copy").string()}).exitCode, 0);
    ASSERT_EQ(cli({"write", "2026", "1", "стало", "", "", "", ""}).exitCode, 0);

    fs::create_directories(root_ / "junk");
    std::ofstream(root_ / "junk" / "nakazy.dat") << "not a database";
    const CliResult junk = cli({"restore", (root_ / "junk").string()});
    EXPECT_EQ(junk.exitCode, 1);
    EXPECT_NE(junk.err.find("перевірку цілісності"), std::string::npos) << junk.err;
    EXPECT_NE(junk.err.find("не є базою даних GT.M"), std::string::npos) << junk.err;
    const CliResult none = cli({"restore", (root_ / "nowhere").string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("немає копії"), std::string::npos) << none.err;

    {
        const fs::path ready = root_ / "open";
        MProcess user(globalDirectory(),
                      "set x=$get(^NAKAZY(\"2026\",1,0)) open \"" + ready.string() +
                          "\":newversion use \"" + ready.string() + "\" write 1 close \"" +
                          ready.string() + "\" hang 300",
                      root_ / "user.log");
        ASSERT_TRUE(eventually([&] { return fs::exists(ready); }));
        const CliResult busy = cli({"restore", (root_ / "copy").string()});
        EXPECT_EQ(busy.exitCode, 1);
        EXPECT_NE(busy.err.find("користуються"), std::string::npos) << busy.err;
    }
    EXPECT_EQ(cli({"show", "2026", "1"}).out, "стало\n\n\n\n\n") << "nothing was changed";

    ASSERT_EQ(cli({"restore", (root_ / "copy").string()}).exitCode, 0);
    EXPECT_EQ(cli({"show", "2026", "1"}).out, "було\n\n\n\n\n");
}

TEST_F(Maintenance, checkSaysInOneLineWhetherTheRegisterIsSound)
{
    for (const char* number : {"1", "2", "3"})
        ASSERT_EQ(cli({"write", "2026", number, "т", "", "", "", ""}).exitCode, 0);
    const CliResult sound = cli({"check"});
    EXPECT_EQ(sound.exitCode, 0);
    EXPECT_EQ(std::count(sound.out.begin(), sound.out.end(), '\n'), 1) << sound.out;
    EXPECT_NE(sound.out.find("цілий"), std::string::npos) << sound.out;

    // A block of the orders' tree marked at a wrong level: integ finds it.
    const std::string dse = "printf 'change -block=3 -level=5\\n' | gtmgbldir='" +
                            globalDirectory() + "' '" + gtmDistFolder() + "/dse' >/dev/null 2>&1";
    ASSERT_EQ(std::system(dse.c_str()), 0);
    const CliResult broken = cli({"check"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("пошкоджено"), std::string::npos) << broken.err;
}

TEST_F(Maintenance, envSetsUpGtmsOwnToolsOnTheRegister)
{
    ASSERT_EQ(cli({"write", "2026", "7", "Ґанок і їжак", "", "", "", ""}).exitCode, 0);
    const CliResult env = cli({"env"});
    ASSERT_EQ(env.exitCode, 0) << env.err;
    const fs::path script = root_ / "env.sh";
    std::ofstream(script) << env.out;
    // A shell with none of GT.M's variables and GT.M's folder not on PATH.
    const CliResult tools = test::runProgram(
        "/bin/sh",
        {"-c", ". '" + script.string() +
                   "' && mupip integ -region DEFAULT 2>&1 | grep -c 'No errors detected' && "
                   "mumps -run %XCMD 'write $length(^NAKAZY(2026,7,0))'"},
        {{"gtmgbldir", std::nullopt},
         {"gtm_dist", std::nullopt},
         {"gtmroutines", std::nullopt},
         {"GTMCI", std::nullopt},
         {"gtm_chset", std::nullopt},
         {"gtm_icu_version", std::nullopt},
         {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(tools.exitCode, 0) << tools.out << tools.err;
    // 12 characters: the UTF-8 mode counts characters, not bytes.
    EXPECT_EQ(tools.out, "1\n12\n");
}

TEST_F(Maintenance, usageErrorsAndARegisterNotYetMade)
{
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"backup"},
                                                      {"restore", "a", "b"},
                                                      {"check", "x"},
                                                      {"env", "-v"},
                                                      {"backup", ""}}) {
        const CliResult result = cli(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments[0];
        EXPECT_NE(result.err.find("Використання: nakazy-cli"), std::string::npos);
    }
    const fs::path empty = root_ / "home";
    const CliResult check =
        test::runCli({"check"}, {{"gtmgbldir", std::nullopt}, {"XDG_DATA_HOME", empty.string()}});
    EXPECT_EQ(check.exitCode, 3);
    EXPECT_NE(check.err.find("Реєстру в " + (empty / "nakazy" / "USER").string() + " немає"),
              std::string::npos)
        << check.err;
    EXPECT_FALSE(fs::exists(empty / "nakazy" / "USER" / detail::kDatabaseName)) << "none made";
}

} // namespace
} // namespace nakazy
