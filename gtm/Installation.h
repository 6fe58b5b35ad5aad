#pragma once

#include "base/Status.h"

#include <string>
#include <vector>

// Finding, when the program starts, the GT.M build and the ICU it runs on: nothing of either
// is fixed when the program is built, so an upgrade of GT.M or ICU needs no new build.
namespace nakazy::detail {

// A UTF-8 build of GT.M: a folder named utf8 with the call-in library, the utility routines
// compiled for UTF-8, the compiler, mupip and gtmsecshr (gtm_init ends the process when the
// last is missing).
bool isUtf8Build(const std::string& folder);

struct GtmBuild
{
    std::string folder; // the UTF-8 build, "" when none was found
    std::string report; // "" or what is missing
};

// The build gtm_dist names (`gtmDist`, may be null) when it is one or holds one as its utf8
// subfolder, as GT.M's own profile takes it; when gtm_dist is unset, the newest UTF-8 build
// V*/utf8 under `installRoots` (Debian's fis-gtm puts them in <libdir>/fis-gtm).
GtmBuild findGtmBuild(const char* gtmDist, const std::vector<std::string>& installRoots);

// The folders where this machine's packages install GT.M.
std::vector<std::string> gtmInstallRoots();

// Orders versions and folder names such as V7.0-005_x86_64 by their numbers, not as text:
// negative, zero or positive as a comes before, with or after b.
int compareVersions(const std::string& a, const std::string& b);

// What keeps apart the routine objects of one GT.M release from another's: the release's name
// (the folder above utf8, e.g. V7.0-005_x86_64, as GT.M's installer names it), else a name
// made from the library's path, size and time.
std::string gtmReleaseKey(const std::string& buildFolder);

// The newest ICU in `libraryFolders` as gtm_icu_version names it ("72.1"), from the
// libicuio.so.N that GT.M loads; "" when there is none.
std::string findIcuVersion(const std::vector<std::string>& libraryFolders);

// The ICU this process has loaded already (Qt's), as gtm_icu_version names it, when its
// libicuio is beside it: GT.M then shares it, and no library folder is looked through. ""
// when none is loaded.
std::string loadedIcuVersion();

// The folders the dynamic linker searches on this machine.
std::vector<std::string> systemLibraryFolders();

// Whether GT.M can load the ICU of `version`: done, or a report (GT.M itself would end the
// process instead).
Status checkIcu(const std::string& version);

} // namespace nakazy::detail
