// Writers killed with SIGKILL at random points, and a crash of the whole machine simulated:
// at the next start the register is recovered by itself, every save that was answered 1 is
// there, a save cut before its last field left nothing of itself, and `mupip integ` finds no
// error. GT.M runs only in child processes here.
//
// NAKAZY_CRASH_KILLS (default 50) sets the kills of each writer loop, NAKAZY_CRASH_ROUNDS
// (default 5) the machine crashes; NAKAZY_CRASH_SEED repeats a run's random points;
// NAKAZY_CRASH_KEEP=1 keeps a failed test's register and logs.
#include "CrashCards.h"
#include "register/FolderLock.h"
#include "register/Ipc.h"
#include "register/Layout.h"
#include "register/Opening.h"
#include "register/Recovery.h"
#include "serverlink/Utf16.h"
#include "tests/cli/CliAsAccount.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GtmLeftovers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nakazy {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kYear = "2031";

long settingOr(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::stol(value) : fallback;
}

std::string fileText(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool saysRecovered(const std::string& log)
{
    return log.find(detail::kRecovered) != std::string::npos;
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A program on the register in `registerFolder`, started with its standard output on a pipe
// and its standard error in a file, in the process group `group` (0: a group of its own, named
// by its PID). Killed with SIGKILL when the object goes, if it has not been reaped by then.
class Child
{
public:
    Child(const std::vector<std::string>& argv, const fs::path& errorLog,
          const fs::path& registerFolder, pid_t group = 0)
        : register_(registerFolder)
    {
        std::vector<std::string> arguments = argv;
        std::vector<char*> args;
        for (std::string& arg : arguments)
            args.push_back(arg.data());
        args.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errorLog.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, group);
        const int spawned =
            posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
        out_ = out[0];
    }
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            reap();
        }
        if (out_ >= 0)
            close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Reads the numbers the child printed, one a line, until `count` of them came in all,
    // its output ended or a generous deadline passed; gives whether `count` came.
    bool awaitNumbers(std::size_t count)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (numbers_.size() < count && out_ >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return false;
            if (fd.revents != 0)
                readSome();
        }
        return numbers_.size() >= count;
    }

    // Waits for the child's end (after a kill) and reads what is left on its pipe; gives its
    // wait status. What a child killed with SIGKILL left of GT.M goes with it.
    int reap()
    {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            test::removeObjectsLeftBy({pid_}, {register_});
        pid_ = -1;
        while (out_ >= 0)
            readSome();
        return status;
    }

    // Every number the child printed so far, one a line (other lines are passed over): the
    // saves answered 1.
    const std::vector<long>& numbers() const { return numbers_; }

private:
    void readSome()
    {
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            close(out_);
            out_ = -1;
            return;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                numbers_.push_back(std::stol(line));
        }
    }

    fs::path register_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::vector<long> numbers_;
};

struct LoopFigures
{
    long kills = 0;
    long leftOpen = 0;   // kills that left the register needing recovery
    long recoveries = 0; // starts that said they recovered it
    long starts = 0;
    std::vector<long> saved;
};

class Crash : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nakazy-crash-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
        ASSERT_EQ(ensureRegister(folder().string()).why(), "");
        setenv("gtmgbldir", globalDirectory().c_str(), 1);
        const long seed = settingOr("NAKAZY_CRASH_SEED", std::random_device{}());
        random_.seed(static_cast<std::mt19937::result_type>(seed));
        RecordProperty("seed", std::to_string(seed));
        std::printf("random points from NAKAZY_CRASH_SEED=%ld\n", seed);
    }
    void TearDown() override
    {
        if (HasFailure() && settingOr("NAKAZY_CRASH_KEEP", 0)) {
            std::printf("kept: %s\n", root_.c_str());
            return;
        }
        // A register an assertion left crashed keeps nothing of the system's once its folder goes.
        test::removeLeftGtmObjects(folder());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path folder() const { return root_ / "register"; }
    std::string globalDirectory() const { return globalDirectoryIn(folder().string()); }
    fs::path log(const std::string& name) const { return root_ / (name + ".log"); }

    long uniform(long low, long high)
    {
        return std::uniform_int_distribution<long>(low, high)(random_);
    }
    void pause(long lowMs, long highMs)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(lowMs, highMs)));
    }

    // Whether the register needs recovery now, once any tool a killed program left running
    // (a recovery goes on without its starter) has ended and let the folder's lock go.
    bool needsRecovery() const
    {
        detail::FolderLock settled(folder());
        return detail::registerUse(folder(), globalDirectory()) == detail::RegisterUse::Crashed;
    }

    // Every card in `saved` read back through the register calls by a program that starts
    // after the crashes, then `nakazy-cli check`. Gives the checker's standard error.
    std::string expectEverySaveThere(const std::vector<long>& saved)
    {
        const fs::path list = root_ / "saved.txt";
        {
            std::ofstream out(list);
            for (long number : saved)
                out << number << '\n';
        }
        const test::CliResult read =
            test::runProgram(NAKAZY_CRASH_WRITER, {"check", kYear, list.string()});
        EXPECT_EQ(read.exitCode, 0) << "cards not as saved:\n" << read.out << read.err;
        EXPECT_NE(read.err.find("checked " + std::to_string(saved.size()) + ", wrong 0"),
                  std::string::npos)
            << read.err;
        const test::CliResult check = test::runCli({"check"});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        const detail::IntegrityCheck integ = detail::checkIntegrity(globalDirectory());
        EXPECT_TRUE(integ.sound) << integ.output;
        return read.err;
    }

    // The end of a loop of kills: every acknowledged save there, the last start's recovery
    // as the last kill left the register, and the loop's figures printed.
    void expectEverySaveFound(LoopFigures& figures, bool crashed, const char* loop,
                              Clock::time_point began)
    {
        const std::string checker = expectEverySaveThere(figures.saved);
        figures.recoveries += saysRecovered(checker) ? 1 : 0;
        EXPECT_EQ(saysRecovered(checker), crashed) << checker;
        std::printf("%s: %ld starts, %ld kills (%ld left it to recover), %ld recoveries said, "
                    "%zu saves acknowledged and found, %.1f s\n",
                    loop, figures.starts, figures.kills, figures.leftOpen, figures.recoveries,
                    figures.saved.size(),
                    std::chrono::duration<double>(Clock::now() - began).count());
    }

    fs::path root_;
    std::mt19937 random_;
};

// The loop of one kind of writer: started, killed at a random point, started again; each
// start after a kill that left the register open must say that it recovered it.
TEST_F(Crash, aWriterInProcessKilledAtRandomPointsLosesNoSave)
{
    const long kills = settingOr("NAKAZY_CRASH_KILLS", 50);
    const auto began = Clock::now();
    LoopFigures figures;
    bool crashed = false;
    for (long round = 0; figures.kills < kills; ++round) {
        const fs::path errors = log("writer-" + std::to_string(round));
        Child writer({NAKAZY_CRASH_WRITER, "write", kYear, std::to_string(round * 10000 + 1)},
                     errors, folder());
        ++figures.starts;
        // The point: during the start (a recovery among it) or between and within saves.
        const long acknowledged = uniform(0, 3);
        if (acknowledged == 0) {
            pause(0, 300);
        } else {
            ASSERT_TRUE(writer.awaitNumbers(static_cast<std::size_t>(acknowledged)))
                << fileText(errors);
            pause(0, 20);
        }
        kill(writer.pid(), SIGKILL);
        const int status = writer.reap();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself:\n" << fileText(errors);
        ++figures.kills;
        const std::string said = fileText(errors);
        EXPECT_EQ(said.find("не вдалося"), std::string::npos) << said;
        if (!writer.numbers().empty()) {
            // It got past its start: it recovered exactly when the register needed it.
            EXPECT_EQ(saysRecovered(said), crashed) << "round " << round << ":\n" << said;
        }
        figures.saved.insert(figures.saved.end(), writer.numbers().begin(), writer.numbers().end());
        figures.recoveries += saysRecovered(said) ? 1 : 0;
        crashed = needsRecovery();
        figures.leftOpen += crashed ? 1 : 0;
    }
    expectEverySaveFound(figures, crashed, "in process", began);
    EXPECT_GT(figures.leftOpen, figures.kills / 4) << "the kills seldom hit an open register";
}

TEST_F(Crash, nakazyCliWritesKilledAtRandomPointsLoseNoSave)
{
    const long kills = settingOr("NAKAZY_CRASH_KILLS", 50);
    const auto began = Clock::now();
    LoopFigures figures;
    bool crashed = false;
    // Three kills in four come within a millisecond of the write's opening the journal, while
    // it has the register open; the others at any point of a run, whose length from start to
    // end is learnt from the runs that were not killed: [0] with nothing to recover, [1] with
    // a recovery first.
    double runMs[2] = {100, 300};
    for (long number = 1; figures.kills < kills; ++number) {
        const fs::path errors = log("cli-" + std::to_string(number));
        std::vector<std::string> argv{test::cliPath(), "write", kYear, std::to_string(number)};
        for (const std::u16string& text : test::crashCard(number))
            argv.push_back(toUtf8(text));
        const auto started = Clock::now();
        Child write(argv, errors, folder());
        ++figures.starts;
        double& expected = runMs[crashed ? 1 : 0];
        const bool anyPoint = uniform(0, 3) == 0;
        if (anyPoint) {
            std::this_thread::sleep_for(
                std::chrono::microseconds(uniform(0, long(expected * 1000))));
        } else {
            test::awaitFileOpen(write.pid(), folder() / detail::kJournalName);
            std::this_thread::sleep_for(std::chrono::microseconds(uniform(0, 1000)));
        }
        kill(write.pid(), SIGKILL);
        const int status = write.reap();
        const std::string said = fileText(errors);
        EXPECT_EQ(said.find("не вдалося"), std::string::npos) << said;
        if (WIFSIGNALED(status)) {
            ++figures.kills;
        } else {
            ASSERT_EQ(WEXITSTATUS(status), 0) << said;
            EXPECT_EQ(saysRecovered(said), crashed) << "write " << number << ":\n" << said;
            figures.saved.push_back(number);
            expected = (expected +
                        std::chrono::duration<double, std::milli>(Clock::now() - started).count()) /
                       2;
        }
        figures.recoveries += saysRecovered(said) ? 1 : 0;
        crashed = needsRecovery();
        figures.leftOpen += crashed ? 1 : 0;
        // Killed before its end: runs are longer than thought (a slower build's, a loaded
        // machine's), and some must end so that their saves are checked.
        if (anyPoint && WIFSIGNALED(status))
            expected *= 1.5;
    }
    expectEverySaveFound(figures, crashed, "nakazy-cli write", began);
    EXPECT_GT(figures.leftOpen, figures.kills / 2) << "the kills seldom hit an open register";
    EXPECT_FALSE(figures.saved.empty()) << "no write was let run to its end";
}

// What a reboot leaves of the System V objects GT.M keeps for the register: nothing. The
// disk cache survives (every file holds what was written to it), so this is no test of fsync.
void removeRegisterIpc(const fs::path& folder, const std::string& globalDirectory)
{
    const std::optional<detail::RegisterIpc> ipc = detail::registerIpc(folder, globalDirectory);
    ASSERT_TRUE(ipc);
    if (ipc->memory != -1) {
        EXPECT_EQ(shmctl(static_cast<int>(ipc->memory), IPC_RMID, nullptr), 0) << errno;
    }
    if (ipc->semaphore != -1) {
        EXPECT_EQ(semctl(static_cast<int>(ipc->semaphore), 0, IPC_RMID), 0) << errno;
    }
    if (const int ftok = ipc->key == -1 ? -1 : semget(static_cast<key_t>(ipc->key), 0, 0);
        ftok >= 0) {
        EXPECT_EQ(semctl(ftok, 0, IPC_RMID), 0) << errno;
    }
}

TEST_F(Crash, aRecoveryThatFailsLeavesTheRegisterAsItWasAndNamesTheLog)
{
    {
        Child writer({NAKAZY_CRASH_WRITER, "write", kYear, "1"}, log("writer"), folder());
        ASSERT_TRUE(writer.awaitNumbers(1)) << fileText(log("writer"));
        kill(writer.pid(), SIGKILL);
        writer.reap();
    }
    ASSERT_TRUE(needsRecovery());
    // The journal recovery needs is lost.
    fs::remove(folder() / detail::kJournalName);
    const auto names = [this] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = names();
    const test::CliResult write = test::runCli({"write", kYear, "99", "а", "б", "в", "г", "ґ"});
    EXPECT_EQ(write.exitCode, 3) << write.err;
    EXPECT_NE(write.err.find(detail::recoveryFailedReport(folder())), std::string::npos)
        << write.err;
    EXPECT_EQ(names(), before);
    // Nor is it used at the next start.
    const test::CliResult show = test::runCli({"show", kYear, "1"});
    EXPECT_EQ(show.exitCode, 3) << show.out;
    EXPECT_NE(show.err.find(detail::recoveryFailedReport(folder())), std::string::npos) << show.err;
    EXPECT_EQ(names(), before);
    // The crashed register's objects go as a reboot would take them: a file made later may get
    // this database's inode, and with it the key of the ftok semaphore left here.
    removeRegisterIpc(folder(), globalDirectory());
}

// A writer that saves one order over and over, killed between the fields of a save (or within
// a write), every other time with the machine's crash after it: after recovery the order is
// one whole card, never fields of two saves, and no older than the last save answered 1. Most
// kills land between two writes of a save.
TEST_F(Crash, aWriterKilledBetweenTheFieldsOfASaveLeavesTheOrderWhole)
{
    const long kills = std::max(settingOr("NAKAZY_CRASH_KILLS", 50) / 2, 1L);
    const auto began = Clock::now();
    long betweenFields = 0, keptAsBefore = 0;
    for (long round = 0; round < kills; ++round) {
        const fs::path errors = log("resave-" + std::to_string(round));
        Child writer({NAKAZY_CRASH_WRITER, "resave", kYear, "7"}, errors, folder());
        // After a write of a save, fields 0 to 3 most often: the writer pauses after them.
        ASSERT_TRUE(writer.awaitNumbers(static_cast<std::size_t>(uniform(1, 12))))
            << fileText(errors);
        std::this_thread::sleep_for(std::chrono::microseconds(uniform(0, 2500)));
        kill(writer.pid(), SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(writer.reap())) << fileText(errors);
        const long last = writer.numbers().back();
        const long acknowledged = last % 10 == 4 ? last / 10 : last / 10 - 1;

        const test::CliResult whole = test::runProgram(NAKAZY_CRASH_WRITER, {"whole", kYear, "7"});
        ASSERT_EQ(whole.exitCode, 0)
            << "round " << round << ", after " << last << ": not one card:\n"
            << whole.err;
        const long stored = std::stol(whole.out);
        EXPECT_GE(stored, acknowledged) << "round " << round << ", after " << last;
        EXPECT_LE(stored, last / 10 + 1) << "round " << round << ", after " << last;
        if (last % 10 != 4) {
            ++betweenFields;
            keptAsBefore += stored == acknowledged ? 1 : 0;
        }
    }
    const test::CliResult check = test::runCli({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const detail::IntegrityCheck integ = detail::checkIntegrity(globalDirectory());
    EXPECT_TRUE(integ.sound) << integ.output;
    std::printf("saves cut: %ld kills, %ld after a field before the last, %ld of them left the "
                "order as before, %.1f s\n",
                kills, betweenFields, keptAsBefore,
                std::chrono::duration<double>(Clock::now() - began).count());
    EXPECT_GT(keptAsBefore, kills / 3) << "the kills seldom cut a save between its fields";
}

// A crash of the whole machine under a writer that saved `first` (and maybe more).
void crashMachineUnder(const fs::path& errorLog, long first, const fs::path& folder,
                       const std::string& globalDirectory)
{
    {
        Child writer({NAKAZY_CRASH_WRITER, "write", kYear, std::to_string(first)}, errorLog,
                     folder);
        ASSERT_TRUE(writer.awaitNumbers(1)) << fileText(errorLog);
        kill(writer.pid(), SIGKILL);
        writer.reap();
    }
    removeRegisterIpc(folder, globalDirectory);
}

// As the packaged unit starts after a power loss: as the register's account, in the working
// folder "/", which that account may not write. The recovery's integrity check runs where it
// may write; a check that cannot run at all (its snapshot's folder closed to it) is told as
// such, never as damage.
TEST_F(Crash, aMachineCrashIsRecoveredByItsAccountFromAFolderItMayNotWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to be the register's account";
    const test::Account nobody;
    // The crash's writer runs as root, the start after it as the register's account.
    const auto giveTo = [this](uid_t uid, gid_t gid) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_))
            ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
        ASSERT_EQ(lchown(root_.c_str(), uid, gid), 0);
    };
    const auto becomeNobodys = [&] { giveTo(nobody.uid, nobody.gid); };
    const test::EnvironmentChanges service{
        {"gtmgbldir", std::nullopt},    {"gtmroutines", std::nullopt},
        {"GTMCI", std::nullopt},        {"gtm_dist", std::nullopt},
        {"HOME", "/nonexistent"},       {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"XDG_DATA_HOME", std::nullopt}};
    const std::vector<std::string> show{"--register", folder().string(), "show", kYear, "1"};
    fs::create_directories(root_ / "cache");
    crashMachineUnder(log("writer"), 1, folder(), globalDirectory());
    becomeNobodys();
    ASSERT_TRUE(needsRecovery());
    const test::CliResult recovered = test::runCliAs(nobody, "/", show, service);
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_NE(recovered.out.find(toUtf8(test::crashCard(1)[0])), std::string::npos)
        << recovered.out << recovered.err;
    EXPECT_TRUE(saysRecovered(recovered.err)) << recovered.err;
    EXPECT_FALSE(needsRecovery());

    // Again, with integ's snapshot sent where the account may not write.
    giveTo(0, 0);
    crashMachineUnder(log("writer"), 101, folder(), globalDirectory());
    becomeNobodys();
    test::EnvironmentChanges closed = service;
    closed["gtm_snaptmpdir"] = "/";
    const test::CliResult unchecked = test::runCliAs(nobody, "/", show, closed);
    EXPECT_EQ(unchecked.exitCode, 0) << unchecked.err;
    EXPECT_NE(unchecked.err.find(detail::uncheckedNotice()), std::string::npos) << unchecked.err;
    EXPECT_EQ(unchecked.err.find("пошкоджено"), std::string::npos) << unchecked.err;
    const test::CliResult check =
        test::runCliAs(nobody, "/", {"--register", folder().string(), "check"}, closed);
    EXPECT_EQ(check.exitCode, 3) << check.err;
    EXPECT_NE(
        check.err.find("Перевірити цілісність реєстру в " + folder().string() + " не вдалося"),
        std::string::npos)
        << check.err;
    const test::CliResult checked =
        test::runCliAs(nobody, "/", {"--register", folder().string(), "check"}, service);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
}

TEST_F(Crash, aMachineCrashAmidWritersOfEveryKindLosesNoSave)
{
    const long rounds = settingOr("NAKAZY_CRASH_ROUNDS", 5);
    const auto began = Clock::now();
    // A nakazy-cli write after another, each number printed once its write was answered 1.
    const std::string cliLoop =
        "n=$3; while :; do"
        " \"$1\" write \"$2\" $n \"наказ $n поле 0\" \"наказ $n поле 1\" \"наказ $n поле 2\""
        " \"наказ $n поле 3$4\" \"наказ $n поле 4\" >/dev/null || exit 1; echo $n; n=$((n+1));"
        " done";
    const std::string tail =
        toUtf8(test::crashCard(0)[3].substr(std::u16string_view(u"наказ 0 поле 3").size()));
    LoopFigures figures;
    for (long round = 0; round < rounds; ++round) {
        const fs::path errors = log("machine-" + std::to_string(round));
        const std::string first = std::to_string(round * 10000 + 1);
        std::vector<std::unique_ptr<Child>> writers;
        writers.push_back(std::make_unique<Child>(
            std::vector<std::string>{NAKAZY_CRASH_WRITER, "write", kYear, first}, errors,
            folder()));
        const pid_t machine = writers.front()->pid();
        // A failed assertion must not leave the group's nakazy-cli behind.
        const std::unique_ptr<pid_t, void (*)(pid_t*)> machineGuard(new pid_t(machine),
                                                                    [](pid_t* group) {
                                                                        killpg(*group, SIGKILL);
                                                                        delete group;
                                                                    });
        writers.push_back(
            std::make_unique<Child>(std::vector<std::string>{NAKAZY_CRASH_WRITER, "write", kYear,
                                                             std::to_string(round * 10000 + 3001)},
                                    errors, folder(), machine));
        writers.push_back(std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c", cliLoop, "sh", test::cliPath(), kYear,
                                     std::to_string(round * 10000 + 6001), tail},
            errors, folder(), machine));
        figures.starts += 3;
        for (auto& writer : writers)
            ASSERT_TRUE(writer->awaitNumbers(static_cast<std::size_t>(uniform(1, 3))))
                << fileText(errors);
        pause(0, 50);
        // Every process of the register at once, tools and all, then what the system held.
        std::vector<pid_t> machineProcesses = test::processGroupMembers(machine);
        ASSERT_EQ(killpg(machine, SIGKILL), 0);
        for (const pid_t pid : test::processGroupMembers(machine))
            machineProcesses.push_back(pid);
        for (auto& writer : writers) {
            EXPECT_TRUE(WIFSIGNALED(writer->reap()));
            figures.saved.insert(figures.saved.end(), writer->numbers().begin(),
                                 writer->numbers().end());
        }
        test::removeObjectsLeftBy(machineProcesses, {folder()});
        ++figures.kills;
        const std::string said = fileText(errors);
        EXPECT_EQ(said.find("не вдалося"), std::string::npos) << said;
        // The first start after a crash recovers; the others find it open, already mended.
        EXPECT_EQ(countOf(said, std::string(detail::kRecovered)), round == 0 ? 0u : 1u) << said;
        figures.recoveries += static_cast<long>(countOf(said, std::string(detail::kRecovered)));
        removeRegisterIpc(folder(), globalDirectory());
        ASSERT_TRUE(needsRecovery());
    }
    const std::string checker = expectEverySaveThere(figures.saved);
    EXPECT_TRUE(saysRecovered(checker)) << checker;
    figures.recoveries += saysRecovered(checker) ? 1 : 0;
    std::printf("machine crashes: %ld, %ld starts, %ld recoveries, %zu saves acknowledged and "
                "found, %.1f s\n",
                figures.kills, figures.starts, figures.recoveries, figures.saved.size(),
                std::chrono::duration<double>(Clock::now() - began).count());
}

} // namespace
} // namespace nakazy
