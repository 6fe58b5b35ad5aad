#pragma once

#include "tests/support/ChildProcess.h"

#include <string>
#include <vector>

namespace nakazy::test {

using CliResult = ProgramResult;

// Runs `program` with `arguments` (no shell), this process's environment with `changes`, and
// waits for it.
CliResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const EnvironmentChanges& changes = {});

// The built nakazy-cli.
std::string cliPath();

// runProgram of the built nakazy-cli.
CliResult runCli(const std::vector<std::string>& arguments, const EnvironmentChanges& changes = {});

} // namespace nakazy::test
