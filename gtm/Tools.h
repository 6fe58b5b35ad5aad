#pragma once

#include "base/Status.h"

#include <string>
#include <string_view>
#include <vector>

// GT.M's own utilities (mumps -run GDE, mupip), started as child processes.
namespace nakazy::detail {

// How one run of a tool ended.
struct GtmToolRun
{
    int status = -1;    // its exit status; -1 when it could not start or did not exit normally
    std::string output; // standard output and standard error together (mupip writes to the latter)
    bool succeeded() const { return status == 0; }
};

// Where a tool runs beyond its arguments.
struct GtmToolPlace
{
    // The folder it runs in (recovery writes its lost and broken transaction files there,
    // integ its snapshot); "" for the folder of the global directory, or, when there is none,
    // a private folder made for the run. Never this process's own: a service runs in "/",
    // which its account may not write.
    std::string workingFolder;
    // A descriptor of a lock (flock) the tool keeps open for its whole life, so that the lock
    // outlasts this process when it dies before the tool ends; -1 for none. Such a tool writes
    // its output to a file, not to a pipe that would break when this process dies.
    int heldLock = -1;
    // Variables ("NAME=value") set for the tool beyond this process's environment, each in
    // place of one of the same name.
    std::vector<std::string> environment = {};
};

// Runs `argv` (argv[0] a full path, every path in it absolute) with `input` on its standard
// input and its output captured; the environment is this process's with gtmgbldir set to
// `globalDirectory` (made absolute).
GtmToolRun runGtmToolFor(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& globalDirectory, const GtmToolPlace& place = {});

// The same, for a tool whose success is all that matters: done when it ended with status 0,
// else a report that holds its output.
Status runGtmTool(const std::vector<std::string>& argv, const std::string& input,
                  const std::string& globalDirectory);

// Whether the tool's output holds `text` (one of GT.M's messages, e.g. "BACKUPSUCCESS").
bool toolSaid(const GtmToolRun& run, std::string_view text);

// The number a tool prints after `label` on a line of `output` ("...posted  : 120"), or before
// it ("2 : sequence number of last transaction ..."); -1 when there is none.
long long numberAfter(const std::string& output, const std::string& label);
long long numberBefore(const std::string& output, const std::string& label);

// The run in the log: a line that says what it was for, then its output indented under it.
void logToolRun(const std::string& what, const GtmToolRun& run);

// The full path of a GT.M utility (mupip, mumps, ...) of the build prepareGtmEnvironment found.
std::string gtmTool(const char* name);

} // namespace nakazy::detail
