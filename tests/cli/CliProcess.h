#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nakazy::test {

// What one run of a program gave.
struct CliResult
{
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Changes to the child's environment: a value sets the variable, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Runs `program` with `arguments` (no shell), this process's environment with `changes`, and
// waits for it.
CliResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const EnvironmentChanges& changes = {});

// The built nakazy-cli.
std::string cliPath();

// runProgram of the built nakazy-cli.
CliResult runCli(const std::vector<std::string>& arguments, const EnvironmentChanges& changes = {});

} // namespace nakazy::test
