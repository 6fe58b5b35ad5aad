// Which register a command of nakazy-cli works on, and as whom: a command that only reads
// never makes one; --register and --server-config point any command at a register, over
// gtmgbldir and a workstation's server.conf; run by root on another account's register, a
// command works as that account, so that every file it makes stays the owner's; run by
// another account, it is refused with the line that runs it as the owner.
#include "CliAsAccount.h"
#include "CliProcess.h"
#include "register/Layout.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

// Each test starts nakazy-cli as a child process and judges it by exit code, printed text and the
// files left under a temporary folder. The helpers differ in who runs it and from where: cli()
// uses the test's own account, asNobody() goes through setpriv, and inFolder() goes through a
// shell that changes folder first. They start from an environment that names no register, so a
// test chooses one by the XDG folders, by options or by variables it passes itself. The two tests
// that involve a second account need root and are skipped without it.
constexpr uid_t kNobody = 65534;

class CliRegister : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nakazy-cli-register-XXXXXX").string();
        // mkdtemp writes the real name over the X's in the string's own buffer, so pattern is the
        // folder's path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // mkdtemp makes the folder with mode 0700. Adding execute without read (0711) lets the
        // account nobody reach a path it is given below root_, but not list root_ itself.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec |
                                   fs::perms::others_exec); // another account passes through
        // The config folder is not made, so no server.conf can be found under the XDG_CONFIG_HOME
        // that cli() sets.
        fs::create_directories(root_ / "data");
        fs::create_directories(root_ / "cache");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The nakazy-cli of these cases: a copy laid out as the package installs it (the program in
    // bin/, its data where it finds it from there) in the test's folder, for a command run by
    // root goes on as the register's owner, and the build tree may be where that account cannot
    // enter (a clone under /root, or in a folder of mktemp -d).
    std::string program() const
    {
        const fs::path programs = root_ / "programs";
        const fs::path program = programs / "bin" / "nakazy-cli";
        if (fs::exists(program))
            return program.string();
        fs::create_directories(program.parent_path());
        fs::copy_file(test::cliPath(), program);
        const fs::path data = (program.parent_path() / NAKAZY_DATA_FROM_BIN).lexically_normal();
        fs::create_directories(data);
        fs::copy((fs::path(test::cliPath()).parent_path() / NAKAZY_DATA_FROM_BIN), data,
                 fs::copy_options::recursive);
        // And the library it loads for a server, where it looks for it from there.
        const fs::path modules =
            (program.parent_path() / NAKAZY_MODULES_FROM_BIN).lexically_normal();
        fs::create_directories(modules);
        fs::copy(fs::path(test::cliPath()).parent_path() / NAKAZY_MODULES_FROM_BIN, modules,
                 fs::copy_options::recursive);
        // Readable by all, as installed, whatever the modes of the build tree.
        const auto readable = [](const fs::path& path) {
            const bool entered = fs::is_directory(path) || path.filename() == "nakazy-cli";
            fs::permissions(path, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::others_read |
                                      (entered ? fs::perms::group_exec | fs::perms::others_exec
                                               : fs::perms::none));
        };
        readable(programs);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(programs))
            readable(entry.path());
        return program.string();
    }

    // No register named in the environment, no server.conf of its own, and none of the tests'
    // routine folders (gtmroutines: they are in the build tree too).
    test::EnvironmentChanges environment() const
    {
        return {{"gtmgbldir", std::nullopt},
                {"gtmroutines", std::nullopt},
                {"NAKAZY_SERVER_CONF", std::nullopt},
                {"NAKAZY_ACTOR", std::nullopt},
                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                {"XDG_DATA_HOME", (root_ / "data").string()},
                {"XDG_CACHE_HOME", (root_ / "cache").string()}};
    }

    CliResult cli(const std::vector<std::string>& arguments,
                  test::EnvironmentChanges more = {}) const
    {
        test::EnvironmentChanges changes = environment();
        for (auto& [name, value] : more)
            changes[name] = value;
        return test::runProgram(program(), arguments, changes);
    }

    // nakazy-cli run as the account nobody, with a cache of its own.
    CliResult asNobody(std::vector<std::string> arguments) const
    {
        const fs::path cache = root_ / "nobody-cache";
        if (!fs::exists(cache)) {
            fs::create_directories(cache);
            EXPECT_EQ(chown(cache.c_str(), kNobody, kNobody), 0);
        }
        arguments.insert(arguments.begin(),
                         {"--reuid=65534", "--regid=65534", "--clear-groups", program()});
        test::EnvironmentChanges changes = environment();
        changes["HOME"] = "/nonexistent";
        changes["XDG_CONFIG_HOME"] = std::nullopt;
        changes["XDG_DATA_HOME"] = std::nullopt;
        changes["XDG_CACHE_HOME"] = cache.string();
        return test::runProgram("setpriv", arguments, changes);
    }

    // nakazy-cli as cli() runs it, with `folder` its working folder.
    CliResult inFolder(const fs::path& folder, std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(),
                         {"-c", "cd \"$0\" && exec \"$@\"", folder.string(), program()});
        return test::runProgram("sh", arguments, environment());
    }

    // The register used when nothing names another, below the XDG_DATA_HOME that cli() and
    // inFolder() set.
    fs::path ownFolder() const { return root_ / "data" / "nakazy" / "USER"; }

    // Why the account nobody cannot reach the test's folder, "" when it can: a folder above it
    // that others may not enter (a TMPDIR of root's own).
    std::string nobodyCannotEnter() const
    {
        for (fs::path folder = root_; folder != folder.root_path(); folder = folder.parent_path())
            if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none)
                return "the account nobody cannot enter " + folder.string() +
                       ", above the test's folder: set TMPDIR to a folder it may enter";
        return {};
    }

    fs::path root_;
};

TEST_F(CliRegister, aCommandThatOnlyReadsNeverMakesARegisterAndSaysWhereItLooked)
{
    // The commands share one root_ and no register is made between them, so each meets the same
    // absence. The paths given to export and backup lie under root_ too, so a stray file would go
    // with it in TearDown.
    const std::vector<std::vector<std::string>> reading = {
        {"years"},
        {"current-year"},
        {"orders", "2026"},
        {"show", "2026", "101"},
        {"export", "2026"},
        {"export", "--all", (root_ / "all.csv").string()},
        {"history", "2026", "101"},
        {"check"},
        {"backup", (root_ / "copy").string()}};
    for (const auto& arguments : reading) {
        const CliResult result = cli(arguments);
        EXPECT_EQ(result.exitCode, 3) << arguments[0] << ": " << result.err;
        EXPECT_NE(result.err.find("Реєстру в " + ownFolder().string() + " немає"),
                  std::string::npos)
            << arguments[0] << ": " << result.err;
        // Checked after every command rather than once at the end, so that a failure names the
        // command that made the folder.
        EXPECT_FALSE(fs::exists(root_ / "data" / "nakazy")) << arguments[0] << " made it";
        EXPECT_FALSE(fs::exists(root_ / "copy" / detail::kDatabaseName));
    }
    // Those that write make it on first use.
    EXPECT_EQ(cli({"delete", "2026", "101", "--yes"}).exitCode, 1);
    // The delete exits with 1, having no order 101 to remove, but the database file is there
    // afterwards. The write that follows then works on this same register.
    EXPECT_TRUE(fs::exists(ownFolder() / detail::kDatabaseName));
    EXPECT_EQ(cli({"write", "2026", "101", "a", "b", "c", "d", "e"}).out, "ЗАПИСАНО !\n");
}

TEST_F(CliRegister, registerAndServerConfigPointAnyCommandAtOneRegister)
{
    const fs::path folder = root_ / "served";
    const CliResult made =
        cli({"--register", folder.string(), "write", "2026", "7", "там", "", "", "", ""});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(fs::exists(folder / detail::kDatabaseName));
    EXPECT_FALSE(fs::exists(ownFolder()));

    const fs::path settings = root_ / "nakazy-server.conf";
    std::ofstream(settings) << "listen = 0.0.0.0:7443\nregister = " << folder.string() << "\n";
    // A workstation's server.conf and gtmgbldir are both passed over.
    const fs::path workstation = root_ / "server.conf";
    std::ofstream(workstation) << "[server]\naddress=192.0.2.1:7443\nca=a\ncertificate=b\nkey=c\n";
    const test::EnvironmentChanges elsewhere{
        {"NAKAZY_SERVER_CONF", workstation.string()},
        {"gtmgbldir", (root_ / "other" / detail::kGlobalDirectoryName).string()}};
    for (const auto& choice : {std::vector<std::string>{"--register", folder.string()},
                               std::vector<std::string>{"--register=" + folder.string()},
                               std::vector<std::string>{"--server-config", settings.string()},
                               std::vector<std::string>{"--server-config=" + settings.string()}}) {
        std::vector<std::string> arguments = choice;
        arguments.insert(arguments.end(), {"orders", "2026"});
        const CliResult listed = cli(arguments, elsewhere);
        EXPECT_EQ(listed.exitCode, 0) << choice[0] << ": " << listed.err;
        EXPECT_EQ(listed.out, "7\tтам\t\t\t\t\n") << choice[0];
        arguments = choice;
        arguments.push_back("check");
        EXPECT_EQ(cli(arguments, elsewhere).exitCode, 0) << choice[0];
    }

    const fs::path nameless = root_ / "nameless.conf";
    std::ofstream(nameless) << "listen = 0.0.0.0:7443\n";
    // A file the server would refuse is refused here too, at its line.
    const fs::path mistyped = root_ / "mistyped.conf";
    std::ofstream(mistyped) << "register = " << folder.string() << "\nmax-conections = 8\n";
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {{"--register"}, 2, "Параметр --register потребує теки."},
        {{"--register", ""}, 2, "Параметр --register потребує теки."},
        {{"--register", folder.string()}, 2, "Не вказано команду."},
        {{"--register", "a", "--server-config", "b", "years"}, 2, "Реєстр вказують один раз"},
        {{"years", "--register", "a"}, 2, "Команда years очікує аргументів: 0, а дано 2."},
        {{"--server-config", nameless.string(), "years"},
         2,
         nameless.string() + " не називає теки реєстру (register = ТЕКА)."},
        {{"--server-config", mistyped.string(), "years"},
         2,
         mistyped.string() + ":2: Невідомий параметр «--max-conections»."},
        {{"--server-config", (root_ / "none.conf").string(), "years"},
         2,
         (root_ / "none.conf").string() + ": такого файлу немає"},
    };
    for (const Case& c : cases) {
        const CliResult result = cli(c.arguments);
        EXPECT_EQ(result.exitCode, c.status) << c.said;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
}

// A command on a register of this machine's starts without OpenSSL; one that a server.conf sends
// to a server loads the program's library of the remote side, and with it libssl (the loader's
// own account of the files it opens, LD_DEBUG).
TEST_F(CliRegister, onlyACommandForAServerLoadsTheRemoteLibraryAndOpenSsl)
{
    const fs::path folder = root_ / "here";
    const std::string loaded = "LD_DEBUG";
    const CliResult made =
        cli({"--register", folder.string(), "write", "2026", "7", "тут", "", "", "", ""});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const CliResult here = cli({"--register", folder.string(), "years"}, {{loaded, "files"}});
    EXPECT_EQ(here.exitCode, 0);
    EXPECT_NE(here.err.find("file=libQt6Core.so"), std::string::npos) << here.err;
    for (const char* library : {"libssl.so", "libcrypto.so", "libnakazy-remote.so"})
        EXPECT_EQ(here.err.find(library), std::string::npos) << library;

    const fs::path workstation = root_ / "server.conf";
    std::ofstream(workstation) << "[server]\naddress=192.0.2.1:7443\nca=a\ncertificate=b\nkey=c\n";
    const CliResult remote =
        cli({"years"}, {{"NAKAZY_SERVER_CONF", workstation.string()}, {loaded, "files"}});
    EXPECT_NE(remote.exitCode, 0);
    EXPECT_NE(remote.err.find("libnakazy-remote.so"), std::string::npos) << remote.err;
    EXPECT_NE(remote.err.find("file=libssl.so"), std::string::npos) << remote.err;
    EXPECT_EQ(remote.err.find("Не вдалося завантажити бібліотеку"), std::string::npos)
        << remote.err;
}

// As the packaged server's register is kept: owned by its account, restored by root.
TEST_F(CliRegister, rootWorksAsTheOwnerSoThatTheOwnerCanStillReadAndWriteAfterARestore)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    if (const std::string why = nobodyCannotEnter(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path area = root_ / "nobody";
    fs::create_directories(area);
    ASSERT_EQ(chown(area.c_str(), kNobody, kNobody), 0);
    const fs::path folder = area / "register";
    const std::string registerOption = "--register=" + folder.string();
    const CliResult made =
        asNobody({registerOption, "write", "2026", "1", "до копії", "", "", "", ""});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // Root's backup goes where the owner may write; root's write is recorded as root's.
    const CliResult backup = cli({registerOption, "backup", (area / "copy").string()});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    // From root's own folder, which the owner may not enter (a relative path taken from it).
    const fs::path rootsOwn = root_ / "roots-own";
    fs::create_directories(rootsOwn);
    fs::permissions(rootsOwn, fs::perms::owner_all);
    const CliResult rootWrote =
        inFolder(rootsOwn, {registerOption, "write", "2026", "2", "після копії", "", "", "", ""});
    ASSERT_EQ(rootWrote.exitCode, 0) << rootWrote.err;
    const CliResult history = cli({registerOption, "history", "2026", "2"});
    EXPECT_NE(history.out.find("\troot\t"), std::string::npos) << history.out << history.err;

    const CliResult restored = inFolder(rootsOwn, {registerOption, "restore", "../nobody/copy"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status
        {
        };
        ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, kNobody) << entry.path();
        EXPECT_EQ(status.st_gid, kNobody) << entry.path();
        EXPECT_EQ(status.st_mode & 077, 0u) << entry.path();
    }
    EXPECT_TRUE(fs::exists(folder / detail::kDatabaseName));

    const CliResult read = asNobody({registerOption, "orders", "2026"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "1\tдо копії\t\t\t\t\n");
    const CliResult written =
        asNobody({registerOption, "write", "2026", "3", "після відновлення", "", "", "", ""});
    EXPECT_EQ(written.exitCode, 0) << written.err;
}

TEST_F(CliRegister, anotherAccountIsRefusedWithTheLineThatRunsTheCommandAsTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to be the other account";
    if (const std::string why = nobodyCannotEnter(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path folder = root_ / "roots";
    ASSERT_EQ(
        cli({"--register", folder.string(), "write", "2026", "1", "x", "", "", "", ""}).exitCode,
        0);
    for (const auto& arguments : {std::vector<std::string>{"--register", folder.string(), "years"},
                                  std::vector<std::string>{"--register", folder.string(), "write",
                                                           "2026", "1", "it's", "", "", "", ""}}) {
        const CliResult refused = asNobody(arguments);
        EXPECT_EQ(refused.exitCode, 3) << refused.err;
        std::string line = "sudo -u 'root' nakazy-cli --register '" + folder.string() + "'";
        for (std::size_t k = 2; k < arguments.size(); ++k)
            line += " '" + (arguments[k] == "it's" ? std::string("it'\\''s") : arguments[k]) + "'";
        EXPECT_NE(refused.err.find("належить користувачу root"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("\n  " + line + "\n"), std::string::npos) << refused.err;
    }
}

// As a monitoring account meets the packaged register (/var/lib/nakazy is 0700): every command
// is refused in a sentence with the line that runs it as the owner; an account with no home
// leaves none of its temporary folders behind, refused or served.
TEST_F(CliRegister, anAccountAFolderKeepsOutIsToldWhomToRunAsAndNoAccountLeavesAFolderBehind)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to be the other account";
    const fs::path shut = root_ / "shut";
    fs::create_directories(shut);
    fs::permissions(shut, fs::perms::owner_all);
    const fs::path folder = shut / "register";
    ASSERT_EQ(
        cli({"--register", folder.string(), "write", "2026", "1", "x", "", "", "", ""}).exitCode,
        0);
    const fs::path temporary = root_ / "nobody-tmp";
    fs::create_directories(temporary);
    ASSERT_EQ(chown(temporary.c_str(), kNobody, kNobody), 0);
    const test::EnvironmentChanges homeless{{"gtmgbldir", std::nullopt},
                                            {"gtmroutines", std::nullopt},
                                            {"GTMCI", std::nullopt},
                                            {"gtm_dist", std::nullopt},
                                            {"NAKAZY_SERVER_CONF", std::nullopt},
                                            {"HOME", "/nonexistent"},
                                            {"XDG_CACHE_HOME", std::nullopt},
                                            {"XDG_DATA_HOME", std::nullopt},
                                            {"TMPDIR", temporary.string()}};
    const auto leftBehind = [&temporary] {
        return std::distance(fs::directory_iterator(temporary), fs::directory_iterator());
    };
    const std::vector<std::vector<std::string>> commands = {
        {"years"},
        {"replication", "status"},
        {"check"},
        {"write", "2026", "2", "y", "", "", "", ""}};
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> arguments{"--register", folder.string()};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const CliResult refused = test::runCliAs({}, "/", arguments, homeless);
        EXPECT_EQ(refused.exitCode, 3) << command[0] << ": " << refused.err;
        std::string line = "sudo -u 'root' nakazy-cli --register '" + folder.string() + "'";
        for (const std::string& word : command)
            line += " '" + word + "'";
        EXPECT_NE(refused.err.find("\n  " + line + "\n"), std::string::npos) << refused.err;
        EXPECT_EQ(leftBehind(), 0) << command[0];
    }

    // The owner with no home is served, from a cache of its own made and removed by the run,
    // also from a working folder it may not enter (as `sudo -u` leaves it).
    const fs::path area = root_ / "nobody";
    fs::create_directories(area);
    ASSERT_EQ(chown(area.c_str(), kNobody, kNobody), 0);
    const std::string own = "--register=" + (area / "register").string();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{own, "write", "2026", "1", "свій", "", "", "", ""},
          std::vector<std::string>{own, "years"}}) {
        const CliResult served = test::runCliAs({}, shut.string(), arguments, homeless);
        EXPECT_EQ(served.exitCode, 0) << arguments[1] << ": " << served.err;
        EXPECT_EQ(served.err, "") << arguments[1];
        EXPECT_EQ(leftBehind(), 0) << arguments[1];
    }
}

} // namespace
} // namespace nakazy
