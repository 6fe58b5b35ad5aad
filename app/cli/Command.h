#pragma once

#include "Verb.h"

#include <string>
#include <variant>
#include <vector>

// What the command line asks for, read before anything reaches the register: the options
// before the verb, then the verb (Verb.h), which reads the rest.
namespace nakazy::cli {

struct Command
{
    const Verb* verb = &helpVerb();
    VerbArguments arguments; // what the verb's parse read
    // Before the verb: the register any command works on, over gtmgbldir and the user's own,
    // given as its folder (--register) or as nakazy-server's settings file that names it
    // (--server-config); either turns a workstation's server.conf off for the command.
    std::string registerFolder;
    std::string serverSettings;
};

// `arguments` are argv[1..] as given (UTF-8).
std::variant<Command, UsageError> parseCommand(const std::vector<std::string>& arguments);

// The help text (--help).
const char* usageText();

// The usage line printed with a usage error.
inline constexpr const char* kUsageLine =
    "nakazy-cli [--register ТЕКА | --server-config ФАЙЛ] КОМАНДА [АРГУМЕНТИ]";

} // namespace nakazy::cli
