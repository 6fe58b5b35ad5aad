#pragma once

#include <string>
#include <vector>

// GT.M's own utilities (mumps -run GDE, mupip), started as child processes.
namespace nakazy::detail {

// Runs `argv` (argv[0] a full path) with `input` on its standard input and its output
// captured; the environment is this process's with gtmgbldir set to `globalDirectory`.
// Returns "" when the tool ended with status 0, else a report that holds its output.
std::string runGtmTool(const std::vector<std::string>& argv, const std::string& input,
                       const std::string& globalDirectory);

} // namespace nakazy::detail
