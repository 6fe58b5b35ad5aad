#pragma once

#include "base/Status.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The command lines of nakazy-cli, nakazy-server and nakazy-makeregister, read alike by Qt's
// QCommandLineParser: `--name value` or `--name=value` for an option with a value, `--name` for
// a flag, each at most once, wherever it stands; a few have a one-letter spelling besides
// (`-h`). Every other argument is an operand, even one that begins with "-" (a number "-15", a
// text "-", "--" itself): an order's texts are free, so nothing ends the options but a
// program's own rule. The bytes are taken as given, in any encoding. A settings file
// (SettingsFile.h) may give the options the command line does not.
namespace nakazy::options {

struct Option
{
    std::string_view name;        // without its "--"
    bool takesValue = false;      // a flag, else `--name VALUE`
    char letter = 0;              // a one-letter spelling (`-h`), 0 for none
    bool commandLineOnly = false; // never a setting of a file (--config); a flag never is
};

// An option as it was given.
struct Given
{
    std::string name;     // its long name, without the "--"
    std::string spelling; // as it was written: "--help" or "-h"
    std::string value;    // "" for a flag
    std::string place;    // "" on the command line, else "FILE:LINE" of a settings file
};

struct CommandLine
{
    std::vector<Given> options; // each once, in the order given; a file's after the command line's
    std::vector<std::string> operands;

    const Given* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
};

// What is wrong with a command line.
struct Problem
{
    enum class Kind
    {
        Unknown,         // no such option
        MissingValue,    // the last argument, an option that takes a value
        UnexpectedValue, // `--flag=VALUE`
        Twice,
    };
    Kind kind = Kind::Unknown;
    std::string option;   // "--name": for Unknown, the argument up to its "="
    std::string argument; // the argument as written

    // "Невідомий параметр «--name».", "Параметр --name потребує значення.",
    // "Параметр --name не приймає значення.", "Параметр --name вказано двічі."
    std::string message() const;
};

enum class Operands
{
    Anywhere,   // options and operands in any order
    EndOptions, // the first operand ends the options: the rest are a command's own
};

std::variant<CommandLine, Problem> parseCommandLine(std::span<const Option> options,
                                                    const std::vector<std::string>& arguments,
                                                    Operands operands = Operands::Anywhere);

// The settings of `file` for every option `line` does not give yet: `name = value` is
// `--name value`. A setting that names no option, or one given on the command line only, is
// refused with the file and line ("FILE:LINE: Невідомий параметр «--name»."), as is a file
// that cannot be read or holds a line of another shape (readSettingsFile).
Status addSettingsFile(CommandLine& line, std::span<const Option> options, const std::string& file);

// "MESSAGE", or "PLACE: MESSAGE" for an option a settings file gave.
std::string toldAt(const Given& given, const std::string& message);

} // namespace nakazy::options
