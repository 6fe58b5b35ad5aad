#pragma once

#include "base/Status.h"

#include <string>
#include <vector>

// The program's own files, found from where the running executable is, so that one binary
// works from its build tree, an installed prefix or an unpacked package alike: the register's
// routine sources and the call-in table in <bindir>/../share/nakazy, and the routines compiled
// from them in a cache of the user's.
namespace nakazy::detail {

struct ProgramData
{
    std::string routines;    // the routine sources
    std::string callInTable; // what GTMCI names
    std::string report;      // "" or what is missing
};

// The data beside the running executable.
ProgramData findProgramData();

// GT.M's TLS plugin built with the program (<bindir>/../lib/nakazy/gtm-plugin/libgtmtls.so); ""
// when it is missing.
std::string tlsPluginFile();

// The user's cache: $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache.
std::string routineCacheHome();

// Where the routines whose sources have the digest `sourcesDigest` (digestOfSources of the
// texts read for compiling) compiled by the GT.M release `gtmRelease` are kept:
// CACHE/nakazy/RELEASE/DIGEST/utf8, so that an object compiled from other sources is never
// taken for theirs, whatever the files' times.
std::string routineCacheFolder(const std::string& gtmRelease, const std::string& sourcesDigest);

// A digest of the names and texts of the .m files in `folder` (digestOfSources).
std::string routineSourcesHash(const std::string& folder);

// 16 hexadecimal digits that stand for `parts` (FNV-1a, the same on every build and machine).
std::string digestOf(const std::vector<std::string>& parts);

// Makes `folder` and its missing parents (mode 0700) and checks that it can be written:
// done, or a report.
Status ensureCacheFolder(const std::string& folder);

} // namespace nakazy::detail
