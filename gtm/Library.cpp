/*
 * Loads libgtmshr.so and keeps the addresses of the four call-in functions in one process-wide
 * table. loadLibrary must succeed before anything is called through functions(), because until
 * then the table holds null pointers. The table is filled only when all four were found, so a
 * failed load leaves it untouched.
 */
#include "Library.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace nakazy::gtm {

namespace {

Functions& loaded()
{
    static Functions functions;
    return functions;
}

// dlsym gives an object pointer; the C++ way to a function pointer is to copy its bits.
template <typename Function> bool resolve(void* library, const char* name, Function& function)
{
    void* symbol = dlsym(library, name);
    static_assert(sizeof symbol == sizeof function);
    std::memcpy(&function, &symbol, sizeof function);
    return symbol != nullptr;
}

std::string load(const std::string& buildFolder)
{
    const std::string path = (std::filesystem::path(buildFolder) / "libgtmshr.so").string();
    // Never closed: GT.M leaves its signal and exit handlers in it.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        return "Не вдалося завантажити бібліотеку GT.M " + path + ": " + (why ? why : "");
    }
    Functions functions;
    // The list is built before the loop starts, so all four lookups are done by then; the loop
    // only reports the first that failed.
    for (const auto& [name, found] :
         {std::pair{"gtm_init", resolve(library, "gtm_init", functions.init)},
          std::pair{"gtm_exit", resolve(library, "gtm_exit", functions.exit)},
          std::pair{"gtm_cip", resolve(library, "gtm_cip", functions.cip)},
          std::pair{"gtm_zstatus", resolve(library, "gtm_zstatus", functions.zstatus)}})
        if (!found)
            return "У бібліотеці GT.M " + path + " немає функції " + name;
    loaded() = functions;
    return {};
}

} // namespace

Status loadLibrary(const std::string& buildFolder)
{
    // Initialised by the first call alone, even when threads race. A later call with another
    // folder loads nothing, and a failure is not retried.
    static const std::string report = load(buildFolder);
    return report.empty() ? Status::done() : Status::failed(report);
}

const Functions& functions()
{
    return loaded();
}

} // namespace nakazy::gtm
