#pragma once

#include "serverlink/RegisterCalls.h"

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

// What the command line asks for, parsed before anything reaches the register.
namespace nakazy::cli {

struct Command
{
    enum class Kind
    {
        Help,
        Version,
        Years,
        CurrentYear,
        Orders,
        Show,
        Write,
        Export,
        Import,
        Delete,
        History,
        Backup,
        Restore,
        Check,
        Env,
        ReplicationStatus,
        Promote,
        Rejoin,
        Switchover
    };
    Kind kind = Kind::Help;
    std::u16string year;
    std::u16string number;
    CardTexts texts;        // write only: TEXT0 to TEXT4
    std::string file;       // export (optional), import, backup, restore: a path as given
    bool allYears = false;  // export --all
    bool confirmed = false; // delete, promote, switchover --yes
    bool replace = false;   // import --replace: orders already stored may be changed
    bool dryRun = false;    // import --dry-run: what it would do, nothing written
    char separator = ',';   // export --separator: ';' or a tab for other spreadsheets
    int lagLimit = 10;      // replication status: seconds of lag that still count as healthy
    // Before the command: the register any command works on, over gtmgbldir and the user's
    // own, given as its folder (--register) or as nakazy-server's settings file that names
    // it (--server-config); either turns a workstation's server.conf off for the command.
    std::string registerFolder;
    std::string serverSettings;
    // The file an import reads or an export writes when it was opened before the command
    // began to act as the register's owner (takeRegister); else `file` is opened when needed.
    std::shared_ptr<std::istream> input;
    std::shared_ptr<std::ostream> output;
};

// The administrator's commands: they run only on the machine that holds the register.
bool isAdministration(Command::Kind kind);

// A usage error: what is wrong, in words for the user.
struct UsageError
{
    std::string message;
};

// `arguments` are argv[1..] as given (UTF-8).
std::variant<Command, UsageError> parseCommand(const std::vector<std::string>& arguments);

// The help text (--help).
const char* usageText();

// The usage line printed with a usage error.
inline constexpr const char* kUsageLine =
    "nakazy-cli [--register ТЕКА | --server-config ФАЙЛ] КОМАНДА [АРГУМЕНТИ]";

} // namespace nakazy::cli
