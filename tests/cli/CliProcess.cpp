/*
 * Funnels both ways of starting a child program into the runProgram overload that takes one
 * argument vector, with the program's path as element 0 and its arguments after it.
 */
#include "CliProcess.h"

namespace nakazy::test {

std::string cliPath()
{
    return NAKAZY_CLI;
}

CliResult runCli(const std::vector<std::string>& arguments, const EnvironmentChanges& changes)
{
    return runProgram(cliPath(), arguments, changes);
}

CliResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const EnvironmentChanges& changes)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, changes);
}

} // namespace nakazy::test
