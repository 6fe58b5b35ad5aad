#pragma once

#include "base/Status.h"
#include "register/Opening.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// nakazy-cli's verbs as one table of {name, parse, run}: each verb reads the arguments after
// its name into a type of its own, and runs on what it read.
namespace nakazy::cli {

// A usage error: what is wrong, in words for the user.
struct UsageError
{
    std::string message;
};

// What each verb's arguments say.
struct NoArguments // years, current-year, check, env, rejoin, switchover
{
};
struct YearArgument // orders YEAR (which may be empty)
{
    std::u16string year;
};
struct OrderKey // show, history, delete: YEAR NUMBER
{
    std::u16string year;
    std::u16string number;
};
struct OrderCard // write YEAR NUMBER TEXT0 ... TEXT4
{
    std::u16string year;
    std::u16string number;
    CardTexts texts;
};
struct ExportRequest
{
    std::optional<std::u16string> year;   // nothing: --all
    std::string file;                     // "" for standard output; a path as given
    char separator = ',';                 // --separator: ';' or a tab for other spreadsheets
    std::shared_ptr<std::ostream> output; // `file`, when opened before acting as the owner
};
struct ImportRequest
{
    std::string file;
    bool replace = false;                // --replace: orders already stored may be changed
    bool dryRun = false;                 // --dry-run: what it would do, nothing written
    std::shared_ptr<std::istream> input; // `file`, when opened before acting as the owner
};
struct FolderArgument // backup: a path as given
{
    std::string folder;
};
struct RestoreRequest // restore [--yes] FOLDER, restore --undo
{
    std::string folder;     // a path as given; "" with --undo
    bool confirmed = false; // --yes: a pair's primary restored into its peer's standby
    bool undo = false;      // --undo: the newest restore undone
};
struct LagLimit // replication status [SECONDS]: the lag that still counts as healthy
{
    int seconds = 10;
};
struct PromoteRequest // promote --yes [--force]
{
    bool force = false; // without waiting for the old primary's lease to run out (strict pair)
};
using VerbArguments =
    std::variant<NoArguments, YearArgument, OrderKey, OrderCard, ExportRequest, ImportRequest,
                 FolderArgument, RestoreRequest, LagLimit, PromoteRequest>;

// What a verb runs with: the register, reached only when it asks for it, and the output.
struct RunContext
{
    const LinkAccess& link;
    std::ostream& out;
    std::ostream& err;
};

enum class Reach
{
    None,        // --help, --version: no register at all
    AnyRegister, // this machine's register or a register server's
    ThisMachine, // the administrator's: only on the machine that keeps the register
};

struct Verb
{
    std::string_view name;
    // The arguments after the name, read; a usage error says what is wrong with them.
    std::variant<VerbArguments, UsageError> (*parse)(std::string_view name,
                                                     const std::vector<std::string>& arguments);
    // The program's exit status.
    int (*run)(const VerbArguments& arguments, const RunContext& context);
    Reach reach = Reach::AnyRegister;
    // write, import and delete make the register on first use; the others only read it.
    RegisterMaking making = RegisterMaking::never;
    // Run as the register's owner (takeRegister): all but env, which only prints.
    bool asOwner = true;
    // Done by root before it acts as the register's owner, who may reach neither the files a
    // verb reads or writes nor root's working folder: the files opened, the paths made
    // absolute. Failed: why a file cannot be opened. nullptr when there is nothing to do.
    Status (*beforeOwner)(VerbArguments& arguments) = nullptr;
};

// The files and folders the arguments name, made absolute against the working folder.
void makePathsAbsolute(VerbArguments& arguments);

// The verb of this name, or nullptr.
const Verb* findVerb(std::string_view name);

// --help and --version: options of the program, which run as verbs do.
const Verb& helpVerb();
const Verb& versionVerb();

} // namespace nakazy::cli
