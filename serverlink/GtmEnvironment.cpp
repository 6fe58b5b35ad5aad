#include "GtmEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <unistd.h>

namespace nakazy {

namespace {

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

std::string routineSearchPath()
{
    std::string routines = std::string(NAKAZY_ROUTINE_OBJECTS) + "(" + NAKAZY_ROUTINE_SOURCES +
                           ") " + gtmDistFolder() + "/libgtmutil.so";
    if (const char* own = std::getenv("gtmroutines"); own && *own)
        routines = std::string(own) + " " + routines;
    return routines;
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

} // namespace

const std::string& gtmDistFolder()
{
    static const std::string folder = NAKAZY_GTM_DIST;
    return folder;
}

std::string prepareGtmEnvironment()
{
    static bool prepared = false; // gtmroutines is extended, so only once
    if (prepared)
        return {};
    if (!std::filesystem::exists(gtmDistFolder() + "/libgtmshr.so"))
        return "GT.M не знайдено: немає " + gtmDistFolder() + "/libgtmshr.so";
    setenv("gtm_dist", gtmDistFolder().c_str(), 1);
    setenv("gtm_chset", "UTF-8", 1);
    setenv("gtm_icu_version", NAKAZY_ICU_VERSION, 1);
    if (!isUtf8Locale())
        setenv("LC_ALL", "C.UTF-8", 1);
    setenv("GTMCI", NAKAZY_CALLIN_TABLE, 1);
    setenv("gtm_zdate_form", "1", 1);
    setenv("gtmroutines", routineSearchPath().c_str(), 1);
    nameTheWriter();
    prepared = true;
    return {};
}

} // namespace nakazy
