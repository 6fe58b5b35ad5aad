/*
 * Finds the GT.M build and the ICU library to run with, by looking at folders, at links and at
 * what the process has already loaded. A build named by gtm_dist is tried before the installed
 * ones, and competing release folders are ordered by compareVersions. ICU versions start from a
 * libicuio.so.N name, and the file behind that link supplies the minor number when it has one.
 * Searches answer a missing folder with an empty result, not an exception; findGtmBuild and
 * checkIcu turn failure into a text for the user. checkIcu leaves the library it tried loaded in
 * the process.
 */
#include "Installation.h"

#include "ProgramFiles.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <regex>
#include <sys/stat.h>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

bool isDigit(char c)
{
    // isdigit is undefined for negative values other than EOF, and a plain char holding a
    // non-ASCII byte may be negative, hence the cast.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Empty text is no number, so a file called just "libicuio.so." is refused as well.
bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// Numbers compared as numbers, whatever their leading zeros.
int compareNumbers(std::string_view a, std::string_view b)
{
    // For all zeros find_first_not_of gives npos, which min turns into the full length: "000"
    // becomes empty and equals "0".
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    // With the zeros gone the longer number is the larger, so "10" comes after "9". Nothing is
    // converted to an integer, so no length of digits can overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

std::string_view leadingDigits(std::string_view text)
{
    std::size_t end = 0;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return text.substr(0, end);
}

std::string candidateList(const std::vector<std::string>& roots)
{
    std::string list;
    for (const std::string& root : roots)
        list += (list.empty() ? "" : ", ") + root + "/V*/utf8";
    return list;
}

// The newest UTF-8 build V*/utf8 under the roots, "" when there is none.
std::string newestInstalledBuild(const std::vector<std::string>& roots)
{
    std::string newest, newestName;
    for (const std::string& root : roots) {
        // With an error code, a root that does not exist gives an empty loop where the other
        // overload would throw.
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
            const std::string name = entry.path().filename().string();
            const std::string build = (entry.path() / "utf8").string();
            // The release folder's name is compared, not the path, so V7.0-005 beats V6.3-014
            // whichever root holds it. Only a strictly newer name replaces the best so far: for
            // equal names the earlier root wins.
            if (name.starts_with('V') && isUtf8Build(build) &&
                (newest.empty() || compareVersions(name, newestName) > 0)) {
                newest = build;
                newestName = name;
            }
        }
    }
    return newest;
}

// The number in the soname GT.M loads for a gtm_icu_version: "72.1" and "72" are 72, and the
// old form "7.2" is 72 too.
std::string icuSonameNumber(const std::string& version)
{
    const std::string major = version.substr(0, version.find('.'));
    // Just the three-character form is joined: "7.2" gives "72", while "72.1" is cut at its dot
    // and also gives "72".
    if (major.size() == 1 && version.size() == 3 && version[1] == '.' && isDigit(version[2]))
        return major + version[2];
    return major;
}

// The folder's path without "." or ".." parts or a trailing "/".
fs::path normalFolder(const std::string& folder)
{
    fs::path path = fs::path(folder).lexically_normal();
    // A path ending in "/" has an empty filename. Taking its parent drops the slash, so that
    // callers can rely on filename() being "utf8" and parent_path() being the release folder.
    return path.filename().empty() ? path.parent_path() : path;
}

} // namespace

bool isUtf8Build(const std::string& folder)
{
    const fs::path path = normalFolder(folder);
    if (path.filename() != "utf8")
        return false;
    std::error_code error;
    // A file that cannot be looked at counts as missing, since exists returns false on an error.
    for (const char* file : {"libgtmshr.so", "libgtmutil.so", "mumps", "mupip", "gtmsecshr"})
        if (!fs::exists(path / file, error))
            return false;
    return true;
}

GtmBuild findGtmBuild(const char* gtmDist, const std::vector<std::string>& installRoots)
{
    // Stays empty unless gtm_dist was set to something unusable. That alone is no failure: the
    // installed builds are still searched, and this text is shown only when they give nothing
    // either.
    std::string named;
    if (gtmDist && *gtmDist) {
        const std::string dist(gtmDist);
        // The folder itself goes first, then its utf8 subfolder, so gtm_dist may name either the
        // release folder or the UTF-8 build inside it.
        for (const std::string& folder : {dist, (fs::path(dist) / "utf8").string()})
            if (isUtf8Build(folder))
                return {normalFolder(folder).string(), {}};
        named = "gtm_dist=" + dist + " не має UTF-8 збірки GT.M; ";
    }
    if (std::string installed = newestInstalledBuild(installRoots); !installed.empty())
        return {installed, {}};
    return {{},
            "GT.M не знайдено: " + named + "немає UTF-8 збірки GT.M (тека utf8 з libgtmshr.so, " +
                "libgtmutil.so, mumps, mupip і gtmsecshr) у " + candidateList(installRoots) +
                ". Встановіть пакет fis-gtm або вкажіть її змінною gtm_dist."};
}

std::vector<std::string> gtmInstallRoots()
{
    std::vector<std::string> roots;
    // The architecture is a string literal fixed at build time; when it is empty there is no such
    // folder to add.
    if (*NAKAZY_LIBRARY_ARCHITECTURE)
        roots.push_back(std::string("/usr/lib/") + NAKAZY_LIBRARY_ARCHITECTURE + "/fis-gtm");
    roots.push_back("/usr/lib/fis-gtm");
    roots.push_back("/usr/local/lib/fis-gtm");
    return roots;
}

int compareVersions(const std::string& a, const std::string& b)
{
    // Both views are eaten from the front in step, a run of digits or one other character at a
    // time. V7.0-005 against V7.0-014 agrees up to the last run, where 5 < 14 gives -1.
    std::string_view x(a), y(b);
    while (!x.empty() && !y.empty()) {
        const std::string_view numberX = leadingDigits(x), numberY = leadingDigits(y);
        if (!numberX.empty() && !numberY.empty()) {
            if (const int order = compareNumbers(numberX, numberY); order != 0)
                return order;
            // Equal numbers may differ in length ("05" and "5"), so each side drops its own count
            // of digits.
            x.remove_prefix(numberX.size());
            y.remove_prefix(numberY.size());
            continue;
        }
        if (x.front() != y.front())
            return x.front() < y.front() ? -1 : 1;
        x.remove_prefix(1);
        y.remove_prefix(1);
    }
    // The text that runs out first comes first: V7.0-005 is before V7.0-005_x86_64.
    return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
}

std::string gtmReleaseKey(const std::string& buildFolder)
{
    const fs::path folder = normalFolder(buildFolder);
    const std::string release = folder.parent_path().filename().string();
    // V7.0-005_x86_64 fits this shape; a folder called "gtm" or "V7.0" does not and gets a digest
    // instead. A name that fits has no spaces or parentheses, which the routine path could not
    // take.
    static const std::regex kReleaseName("V[0-9]+\\.[0-9]+-[0-9A-Za-z_.-]+");
    if (std::regex_match(release, kReleaseName))
        return release;
    std::error_code error;
    // Links are resolved first, so a link moved to another library file changes the key even
    // though the build folder's name stays the same.
    const fs::path library = fs::canonical(folder / "libgtmshr.so", error);
    struct stat status
    {
    };
    stat(library.c_str(), &status);
    return "gtm-" + digestOf({library.string(), std::to_string(status.st_size),
                              std::to_string(status.st_mtim.tv_sec)});
}

namespace {

constexpr std::string_view kIcuioPrefix = "libicuio.so.";
constexpr std::string_view kIcuucPrefix = "libicuuc.so.";

// The version of the libicuio.so.N link `soname` (N is `number`): the soname link names the
// major number; the file it leads to has the minor too.
std::string icuVersionOf(const fs::path& soname, const std::string& number)
{
    // Where libicuio.so.72 leads to libicuio.so.72.1 the answer is "72.1". A target that cannot be
    // resolved, or whose ending is not one plain number, as in 72.1.2, leaves just "72".
    std::error_code error;
    const std::string real = fs::canonical(soname, error).filename().string();
    const std::string withMinor = std::string(kIcuioPrefix) + number + ".";
    if (!error && real.starts_with(withMinor) && allDigits(real.substr(withMinor.size())))
        return real.substr(kIcuioPrefix.size());
    return number;
}

} // namespace

std::string findIcuVersion(const std::vector<std::string>& libraryFolders)
{
    std::string bestNumber;
    fs::path bestFile;
    std::vector<fs::path> looked; // /lib is /usr/lib on most systems now: one look each
    for (const std::string& folder : libraryFolders) {
        std::error_code error;
        const fs::path real = fs::canonical(folder, error);
        if (error || std::find(looked.begin(), looked.end(), real) != looked.end())
            continue;
        looked.push_back(real);
        for (const fs::directory_entry& entry : fs::directory_iterator(real, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kIcuioPrefix))
                continue;
            const std::string number = name.substr(kIcuioPrefix.size());
            // Only soname links pass: "72" is all digits, "72.1" is not. The numbers are compared
            // as numbers, so 100 is newer than 72.
            if (allDigits(number) &&
                (bestNumber.empty() || compareNumbers(number, bestNumber) > 0)) {
                bestNumber = number;
                bestFile = entry.path();
            }
        }
    }
    // The minor number is read for the winner alone, after all folders have been looked through.
    return bestNumber.empty() ? std::string() : icuVersionOf(bestFile, bestNumber);
}

std::string loadedIcuVersion()
{
    std::string common; // the path the dynamic linker loaded libicuuc.so.N by
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (fs::path(name).filename().string().starts_with(kIcuucPrefix)) {
                *static_cast<std::string*>(found) = name;
                // A nonzero result ends dl_iterate_phdr, so the first libicuuc found is the one
                // used.
                return 1;
            }
            return 0;
        },
        &common);
    if (common.empty())
        return {};
    // The library may be loaded by its soname or by its full file name: suffixes "72" and "72.1"
    // both give number 72.
    const std::string suffix = fs::path(common).filename().string().substr(kIcuucPrefix.size());
    const std::string number = suffix.substr(0, suffix.find('.'));
    // GT.M needs libicuio, while the process may have loaded only libicuuc. Without its partner in
    // the same folder the result is "", and the caller can go on to search the library folders.
    const fs::path io = fs::path(common).parent_path() / (std::string(kIcuioPrefix) + number);
    std::error_code error;
    if (!allDigits(number) || !fs::exists(io, error))
        return {};
    return icuVersionOf(io, number);
}

std::vector<std::string> systemLibraryFolders()
{
    std::vector<std::string> folders;
    if (*NAKAZY_LIBRARY_ARCHITECTURE) {
        folders.push_back(std::string("/usr/lib/") + NAKAZY_LIBRARY_ARCHITECTURE);
        folders.push_back(std::string("/lib/") + NAKAZY_LIBRARY_ARCHITECTURE);
    }
    for (const char* folder : {"/usr/lib64", "/usr/lib", "/usr/local/lib"})
        folders.emplace_back(folder);
    return folders;
}

Status checkIcu(const std::string& version)
{
    const std::string number = icuSonameNumber(version);
    const std::string library = "libicuio.so." + number;
    // Text that is not a number never reaches dlopen and is reported like a missing library. The
    // bare file name leaves the search to the dynamic linker.
    void* handle = allDigits(number) ? dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL) : nullptr;
    if (!handle)
        return Status::failed(
            "ICU для GT.M (gtm_icu_version=" + version + ") не знайдено: немає " + library +
            ". Встановіть пакет libicu або вкажіть версію змінною gtm_icu_version.");
    // Left loaded: GT.M loads the same library when it starts.
    if (!dlsym(handle, ("u_getVersion_" + number).c_str()))
        return Status::failed("ICU " + library + " не підходить для GT.M (gtm_icu_version=" +
                              version + "): немає u_getVersion_" + number);
    return Status::done();
}

} // namespace nakazy::detail
