#pragma once

#include <string>
#include <vector>

// The program's routines as GT.M runs them: compiled by the program itself from the sources it
// read, into a folder that only this account can write, each object with the digest of the
// source it came from and its own. GT.M is given that folder of objects alone, never a source
// folder it would compile from by itself, so only the program's own objects run.
namespace nakazy::detail {

// One routine source as read for compiling: the file's name without ".m" (GT.M's name of the
// object, "_X" for routine %X) and its text.
struct RoutineSource
{
    std::string name;
    std::string text;
};

// The .m files of `folder`, ordered by name.
std::vector<RoutineSource> readRoutineSources(const std::string& folder);

// 16 hexadecimal digits that stand for the names and texts of `sources`.
std::string digestOfSources(const std::vector<RoutineSource>& sources);

// "" when `folder` is a folder itself (not a symbolic link), owned by this account and
// writable by nobody else; else a sentence saying what is wrong with it.
std::string foreignFolderReport(const std::string& folder);

// What placeRoutines made of the routines.
struct PlacedRoutines
{
    std::string folder;               // the folder of objects for the routine path
    std::vector<std::string> notices; // a folder that was not used and why
    std::string report;               // "" or why the routines cannot be had
};

// Makes sure `folder` (made when missing, mode 0700) holds an object of every one of
// `sources` compiled from exactly that text: an object missing, changed since it was compiled,
// or compiled from another text is compiled again with GT.M's mumps (the process environment
// must be GT.M's already), and an object of no such source is removed. When `folder` or one of
// the folders above it up to `cacheHome` may be changed by another account, it is not used: a
// new folder of this process's own is made and compiled into instead, and a notice says so;
// so too, with no notice, when the cache cannot be made for an account with no home. Such a
// folder is removed when the process exits.
PlacedRoutines placeRoutines(const std::vector<RoutineSource>& sources, const std::string& folder,
                             const std::string& cacheHome);

} // namespace nakazy::detail
