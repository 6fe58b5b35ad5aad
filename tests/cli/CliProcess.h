#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nakazy::test {

// What one run of nakazy-cli gave.
struct CliResult
{
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Changes to the child's environment: a value sets the variable, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Runs the built nakazy-cli with `arguments` (no shell), this process's environment with
// `changes`, and waits for it.
CliResult runCli(const std::vector<std::string>& arguments, const EnvironmentChanges& changes = {});

} // namespace nakazy::test
