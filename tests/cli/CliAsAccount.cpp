/*
 * Runs the command-line program under another uid, gid and group list by putting setpriv in front
 * of its command. A probe run as that account first decides whether the built program and its data
 * can be reached; if not, a copy with the same relative layout is used. The final command is a
 * chain of execs: sh enters the working folder, setpriv changes the identity, and the program
 * takes its place, so the exit code that comes back is the program's own.
 */
#include "CliAsAccount.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace nakazy::test {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> becoming(const Account& account)
{
    std::vector<std::string> argv{"setpriv", "--reuid=" + std::to_string(account.uid),
                                  "--regid=" + std::to_string(account.gid)};
    // setpriv refuses --regid unless told what to do with supplementary groups, so one of the two
    // options is given in either case. Groups 4 and 27 become "--groups=4,27".
    if (account.groups.empty()) {
        argv.push_back("--clear-groups");
    } else {
        std::string groups;
        for (gid_t group : account.groups)
            groups += (groups.empty() ? "" : ",") + std::to_string(group);
        argv.push_back("--groups=" + groups);
    }
    return argv;
}

// <root>/bin/nakazy-cli gives <root>/share/nakazy.
fs::path dataOf(const fs::path& program)
{
    return program.parent_path().parent_path() / "share" / "nakazy";
}

bool reaches(const Account& account, const fs::path& program)
{
    std::vector<std::string> argv = becoming(account);
    // The paths are passed as $0 and $1 instead of being pasted into the script, so blanks or
    // quotes in them need no escaping.
    argv.insert(argv.end(), {"sh", "-c", "test -x \"$0\" && test -r \"$1\"", program.string(),
                             (dataOf(program) / "nakazy.ci").string()});
    return runProgram(argv).exitCode == 0;
}

// The program and its data laid out as in the build tree, in a folder of /tmp open to all.
class CopiedCli
{
public:
    CopiedCli()
    {
        std::string pattern = (fs::temp_directory_path() / "nakazy-cli-copy-XXXXXX").string();
        // mkdtemp writes the final name into the string and makes the folder with mode 0700, which
        // is why it is opened to others next.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder for nakazy-cli's copy");
        root_ = pattern;
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        const fs::path built = cliPath();
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "share");
        fs::copy_file(built, program());
        fs::copy(dataOf(built), dataOf(program()), fs::copy_options::recursive);
        const fs::path modules = root_ / "bin" / NAKAZY_MODULES_FROM_BIN;
        fs::create_directories(modules);
        fs::copy(built.parent_path() / NAKAZY_MODULES_FROM_BIN, modules,
                 fs::copy_options::recursive);
    }
    ~CopiedCli()
    {
        // With an error_code remove_all reports failure instead of throwing out of a destructor.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path program() const { return root_ / "bin" / fs::path(cliPath()).filename(); }

private:
    fs::path root_;
};

} // namespace

std::string cliFor(const Account& account)
{
    if (reaches(account, cliPath()))
        return cliPath();
    // Made at the first call that needs it and shared by later calls for whichever account;
    // destroyed, folder included, at normal process exit.
    static const std::unique_ptr<CopiedCli> copy = std::make_unique<CopiedCli>();
    return copy->program().string();
}

CliResult runCliAs(const Account& account, const std::string& workingFolder,
                   const std::vector<std::string>& arguments, const EnvironmentChanges& changes)
{
    // The folder is entered before the account is taken on: it may be one the account
    // itself could not enter.
    std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && exec \"$@\"", workingFolder};
    const std::vector<std::string> taken = becoming(account);
    argv.insert(argv.end(), taken.begin(), taken.end());
    argv.push_back(cliFor(account));
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, changes);
}

} // namespace nakazy::test
