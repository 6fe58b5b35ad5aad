#include "Environment.h"

#include "CompiledRoutines.h"
#include "Installation.h"
#include "ProgramFiles.h"
#include "log/Log.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace nakazy {

namespace {

std::string& foundDistFolder()
{
    static std::string folder;
    return folder;
}

// GT.M's UTF-8 mode needs a UTF-8 character locale that exists on this machine.
bool isUtf8Locale()
{
    locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (!locale)
        return false;
    const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return utf8;
}

// The ICU version GT.M is to load: gtm_icu_version when it is set, else the one the process
// has loaded already, else the newest installed.
std::string prepareIcu()
{
    const char* named = std::getenv("gtm_icu_version");
    std::string version = named && *named ? named : detail::loadedIcuVersion();
    if (version.empty())
        version = detail::findIcuVersion(detail::systemLibraryFolders());
    if (version.empty())
        return "ICU не знайдено: немає libicuio.so.* у системних теках бібліотек. Встановіть "
               "пакет libicu або вкажіть версію змінною gtm_icu_version.";
    if (const Status icu = detail::checkIcu(version); !icu)
        return icu.why();
    setenv("gtm_icu_version", version.c_str(), 1);
    return {};
}

// GT.M's routine path separates its folders by spaces and names sources in parentheses, with
// no way to quote either.
std::string checkRoutineFolder(const std::string& folder, const char* whence)
{
    if (folder.find_first_of(" ()") == std::string::npos)
        return {};
    return "Тека програм M " + folder + " містить пробіл або дужку, а GT.M таких у gtmroutines " +
           "не приймає: " + whence;
}

std::vector<std::string>& foundNotices()
{
    static std::vector<std::string> notices;
    return notices;
}

// GT.M's own utilities first, so that no object found earlier on the path can stand in for
// one of its % routines; the folders of gtmroutines next; then the program's objects, with no
// source folder: GT.M compiles nothing by itself, so only the objects the program checked run.
std::string routineSearchPath(const std::string& objects)
{
    std::string routines = gtmDistFolder() + "/libgtmutil.so ";
    if (const char* own = std::getenv("gtmroutines"); own && *own)
        routines += std::string(own) + " ";
    return routines + objects;
}

// Compiles the routines (once the environment is GT.M's, which its compiler needs) into the
// checked folder of objects; the routine path names that folder.
std::string placeTheRoutines(const std::vector<detail::RoutineSource>& sources,
                             const std::string& objects)
{
    detail::PlacedRoutines placed =
        detail::placeRoutines(sources, objects, detail::routineCacheHome());
    for (std::string& notice : placed.notices) {
        logEntry(notice);
        foundNotices().push_back(std::move(notice));
    }
    if (!placed.report.empty())
        return placed.report;
    if (std::string report = checkRoutineFolder(placed.folder, "вкажіть іншу теку кешу змінною "
                                                               "XDG_CACHE_HOME");
        !report.empty())
        return report;
    setenv("gtmroutines", routineSearchPath(placed.folder).c_str(), 1);
    return {};
}

// Who the register records as the writer of a change: the account this process runs as,
// unless the process was started with a writer named already (the register server names the
// peer of each connection so).
void nameTheWriter()
{
    if (const char* named = std::getenv("NAKAZY_ACTOR"); named && *named)
        return;
    if (const passwd* account = getpwuid(geteuid()); account && account->pw_name)
        setenv("NAKAZY_ACTOR", account->pw_name, 1);
}

std::string prepare()
{
    const detail::GtmBuild build =
        detail::findGtmBuild(std::getenv("gtm_dist"), detail::gtmInstallRoots());
    if (!build.report.empty())
        return build.report;
    const detail::ProgramData data = detail::findProgramData();
    if (!data.report.empty())
        return data.report;
    if (std::string report = prepareIcu(); !report.empty())
        return report;
    // Read once: the digest that names the folder is of the very texts compiled into it.
    const std::vector<detail::RoutineSource> sources = detail::readRoutineSources(data.routines);
    if (sources.empty())
        return "Немає програм M у " + data.routines + ": програму встановлено не повністю";
    const std::string objects = detail::routineCacheFolder(detail::gtmReleaseKey(build.folder),
                                                           detail::digestOfSources(sources));
    if (std::string report =
            checkRoutineFolder(objects, "вкажіть іншу теку кешу змінною XDG_CACHE_HOME");
        !report.empty())
        return report;

    foundDistFolder() = build.folder;
    setenv("gtm_dist", build.folder.c_str(), 1);
    setenv("gtm_chset", "UTF-8", 1);
    if (!isUtf8Locale())
        setenv("LC_ALL", "C.UTF-8", 1);
    setenv("GTMCI", data.callInTable.c_str(), 1);
    setenv("gtm_zdate_form", "1", 1);
    // A journal that cannot be written (a full disk) fails the write instead of being
    // switched off, which would leave every later write without crash safety.
    setenv("gtm_error_on_jnl_file_lost", "1", 1);
    nameTheWriter();
    return placeTheRoutines(sources, objects);
}

} // namespace

const std::string& gtmDistFolder()
{
    return foundDistFolder();
}

const std::vector<std::string>& gtmEnvironmentNotices()
{
    return foundNotices();
}

Status prepareGtmEnvironment()
{
    static const std::string report = prepare(); // gtmroutines is extended, so only once
    return report.empty() ? Status::done() : Status::failed(report);
}

void quietStandardStreams()
{
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing < 0)
        return;
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    if (nothing > STDERR_FILENO)
        close(nothing);
}

} // namespace nakazy
