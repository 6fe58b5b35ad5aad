#include "RemoteMaker.h"
#include "RemoteModule.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace nakazy {

namespace {

namespace fs = std::filesystem;

// The library beside the program's own files: lib/nakazy/modules under the prefix, found from
// the executable's folder, in the build tree as where it is installed.
std::string remoteModulePath()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return (program.parent_path() / NAKAZY_MODULES_FROM_BIN / kRemoteModuleFile)
        .lexically_normal()
        .string();
}

// Loaded once a process, never unloaded: the engines it makes live to the process's end.
// The function `name` of it; nothing, and `report` a sentence, when there is none.
void* moduleFunction(const char* name, std::string& report)
{
    static std::string failure;
    static void* const module = [] {
        const std::string path = remoteModulePath();
        void* opened = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!opened) {
            const char* why = dlerror();
            failure = "Не вдалося завантажити бібліотеку зв'язку з сервером " + path + ": " +
                      (why ? why : "невідома помилка") + ".";
        }
        return opened;
    }();
    void* function = module ? dlsym(module, name) : nullptr;
    if (!function)
        report =
            module ? "У бібліотеці зв'язку з сервером немає " + std::string(name) + "." : failure;
    return function;
}

} // namespace

std::shared_ptr<Engine> makeRemoteEngine(const remote::ServerSettings& settings,
                                         std::string& report)
{
    const auto maker =
        reinterpret_cast<RemoteModuleMaker>(moduleFunction(kRemoteModuleMaker, report));
    if (!maker)
        return nullptr;
    std::shared_ptr<Engine> engine;
    maker(settings, engine);
    return engine;
}

std::string loadedInForceListLine(const std::string& folder)
{
    std::string report;
    const auto listLine =
        reinterpret_cast<RemoteModuleListLine>(moduleFunction(kRemoteModuleListLine, report));
    if (!listLine)
        return "список відкликаних: невідомо: " + report + "\n";
    std::string line;
    listLine(folder, line);
    return line;
}

} // namespace nakazy
