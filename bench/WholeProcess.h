#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Programs timed as whole processes, from their start to their exit, for the benchmarks that
// compare a short command with an M process doing the same.
namespace nakazy::bench {

// Changes to the benchmark process's own environment: a value sets the variable, nullopt
// removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

struct TimedProgram
{
    std::vector<std::string> argv; // argv[0] a path
    EnvironmentChanges environment;
};

// Runs the program with its standard output to /dev/null (or to `output`), its standard error
// kept; the wall time in seconds. Throws with its standard error when it fails.
double timedRun(const TimedProgram& program, std::string* output = nullptr);

// The environment an M process of the benchmarks runs in: GT.M's UTF-8 mode, the benchmarks'
// routines before the register's (as bench-paths.json names them).
EnvironmentChanges mumpsEnvironment();
// The path of GT.M's mumps, and of the built nakazy-cli.
std::string mumpsPath();
std::string cliPath();

// The minimum and the median of a list of times.
double minimumOf(std::vector<double> times);
double medianOf(std::vector<double> times);

} // namespace nakazy::bench
