/*
 * Prepares a private copy of the GT.M folder, made of links, with the program's TLS plugin in
 * place. The links are first made in a folder named after the process and then renamed to the
 * final name, so other processes see either no folder or a complete one. The final name is a
 * digest of the GT.M and plugin paths, so another build or another place of the program gets a
 * folder of its own.
 */
#include "TlsDist.h"

#include "Environment.h"
#include "ProgramFiles.h"

#include <filesystem>
#include <unistd.h>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

// The links of `folder`, made in full under a name of this process's.
std::string fillLinks(const fs::path& folder, const fs::path& gtmDist, const fs::path& plugin)
{
    std::error_code error;
    fs::create_directories(folder / "plugin", error);
    if (error)
        return "не вдалося створити теку " + folder.string() + ": " + error.message();
    for (const fs::directory_entry& entry : fs::directory_iterator(gtmDist, error)) {
        // GT.M's own plugin folder (its sources) is a link out of the build: never through it.
        if (entry.path().filename() == "plugin")
            continue;
        fs::create_symlink(entry.path(), folder / entry.path().filename(), error);
        if (error)
            return "не вдалося створити посилання в " + folder.string() + ": " + error.message();
    }
    // A folder that cannot be opened gives an empty range, so its error shows only here, after the
    // loop.
    if (error)
        return "не вдалося прочитати теку GT.M " + gtmDist.string() + ": " + error.message();
    fs::create_symlink(plugin, folder / "plugin" / "libgtmtls.so", error);
    return error ? "не вдалося створити посилання на " + plugin.string() + ": " + error.message()
                 : std::string();
}

} // namespace

TlsDist gtmDistWithTls()
{
    const std::string plugin = tlsPluginFile();
    if (plugin.empty())
        return {{},
                "Немає бібліотеки TLS для GT.M (libgtmtls.so) поруч із програмою: програму "
                "встановлено не повністю"};
    const fs::path gtmDist = gtmDistFolder();
    const fs::path folder = fs::path(routineCacheHome()) / "nakazy" /
                            ("gtm-tls-" + digestOf({gtmDist.string(), plugin}));
    std::error_code error;
    // The plugin link stands for the whole folder. The test follows the link, so the plugin it
    // leads to must exist too.
    if (fs::exists(folder / "plugin" / "libgtmtls.so", error))
        return {folder.string(), {}};
    const fs::path made = folder.string() + ".new-" + std::to_string(getpid());
    // Clears what an earlier process with the same number may have left. Removing a link leaves
    // its target alone.
    fs::remove_all(made, error);
    if (std::string report = fillLinks(made, gtmDist, plugin); !report.empty()) {
        fs::remove_all(made, error);
        return {{}, "Не вдалося приготувати GT.M для реплікації: " + report};
    }
    // Both names share a parent folder, so this is a rename within one file system. It fails when
    // another process has already put its filled folder there; that one is then used, and the
    // check below, not this error, decides the result.
    fs::rename(made, folder, error);
    if (error) // made meanwhile by another process
        fs::remove_all(made, error);
    if (!fs::exists(folder / "plugin" / "libgtmtls.so", error))
        return {{}, "Не вдалося приготувати GT.M для реплікації в " + folder.string()};
    return {folder.string(), {}};
}

} // namespace nakazy::detail
