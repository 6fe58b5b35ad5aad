#pragma once

#include "base/Status.h"

#include <string>

extern "C" {
#include <gtmxc_types.h>
}

// GT.M's call-in library, libgtmshr.so, loaded at run time from the GT.M build found when the
// program starts (Installation.h), so that no version's folder is pinned in the binary. The
// header gives the types and prototypes only; the functions are reached through here.
namespace nakazy::gtm {

// Loads `buildFolder`/libgtmshr.so and its call-in functions, once per process: a later
// call returns what the first one did: done, or a report of what is missing.
Status loadLibrary(const std::string& buildFolder);

struct Functions
{
    decltype(&gtm_init) init = nullptr;
    decltype(&gtm_exit) exit = nullptr;
    decltype(&gtm_cip) cip = nullptr;
    decltype(&gtm_zstatus) zstatus = nullptr;
};

// The loaded functions; valid once loadLibrary has returned "".
const Functions& functions();

inline gtm_status_t init()
{
    return functions().init();
}

inline gtm_status_t exit()
{
    return functions().exit();
}

template <typename... Arguments> gtm_status_t cip(ci_name_descriptor* entry, Arguments... arguments)
{
    return functions().cip(entry, arguments...);
}

inline void zstatus(char* message, int length)
{
    functions().zstatus(message, length);
}

} // namespace nakazy::gtm
