/*
 * Works out where the program's own files and its cache of compiled routines lie, and makes the
 * digests that name cache folders. Installed files are found from the running executable's folder,
 * so the current directory does not matter to them. The cache path joins the cache home, the GT.M
 * release and the digest of the sources, so a change in either of the last two leads to a
 * different folder.
 */
#include "ProgramFiles.h"

#include "CompiledRoutines.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

} // namespace

std::string routineCacheHome()
{
    // A relative XDG_CACHE_HOME is ignored, as it would mean a different folder in each working
    // directory. With HOME unset or empty the result is "./.cache".
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return cache;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.cache";
}

namespace {

// On failure the result is an empty path and `error` is set, so callers check `error` before using
// it.
fs::path executableFolder(std::error_code& error)
{
    return fs::read_symlink("/proc/self/exe", error).parent_path();
}

} // namespace

ProgramData findProgramData()
{
    std::error_code error;
    const fs::path folder = executableFolder(error);
    if (error)
        return {
            {}, {}, "Не вдалося дізнатися, де лежить програма: /proc/self/exe: " + error.message()};
    const fs::path data = (folder / NAKAZY_DATA_FROM_BIN).lexically_normal();
    ProgramData found{(data / "routines").string(), (data / "nakazy.ci").string(), {}};
    // Stops at the first missing path. Both paths stay filled in, so a caller has to look at the
    // report, not at them.
    for (const std::string& needed : {found.routines, found.callInTable})
        if (!fs::exists(needed, error)) {
            found.report = "Немає файлу програми " + needed + ": програму встановлено не повністю";
            break;
        }
    return found;
}

// A missing plugin is no failure here: the answer is "" with no report.
std::string tlsPluginFile()
{
    std::error_code error;
    const fs::path folder = executableFolder(error);
    if (error)
        return {};
    const fs::path plugin = (folder / NAKAZY_PLUGIN_FROM_BIN / "libgtmtls.so").lexically_normal();
    return fs::is_regular_file(plugin, error) ? plugin.string() : std::string();
}

std::string routineCacheFolder(const std::string& gtmRelease, const std::string& sourcesDigest)
{
    return routineCacheHome() + "/nakazy/" + gtmRelease + "/" + sourcesDigest + "/utf8";
}

std::string routineSourcesHash(const std::string& folder)
{
    return digestOfSources(readRoutineSources(folder));
}

// The order of the parts counts. The result is part of cache folder names, so a change to this
// calculation makes existing folders go unfound.
std::string digestOf(const std::vector<std::string>& parts)
{
    // Eight bytes a step (a byte a step was a tenth of a millisecond of every start: the sources
    // and the objects are read at each), each step's high bits folded into the low ones.
    std::uint64_t hash = 14695981039346656037ULL;
    const auto add = [&hash](std::uint64_t word) {
        hash ^= word;
        hash *= 0x9E3779B97F4A7C15ULL;
        hash ^= hash >> 29;
    };
    for (const std::string& part : parts) {
        std::size_t at = 0;
        for (std::uint64_t word = 0; at + sizeof word <= part.size(); at += sizeof word) {
            std::memcpy(&word, part.data() + at, sizeof word);
            add(word);
        }
        // The last bytes with their count in the top byte: "ab" + "c" is not "a" + "bc".
        std::uint64_t last = 0;
        std::memcpy(&last, part.data() + at, part.size() - at);
        // At most 7 bytes remain, so the count plus one is 1 to 8 and never zero: an empty part
        // still changes the hash. A part of 10 bytes adds one whole word, then 2 bytes marked with
        // 3.
        add(last ^ (static_cast<std::uint64_t>(part.size() - at + 1) << 56));
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Filled from the right, lowest four bits first, so small values keep their leading zeros and
    // the length is always 16.
    for (auto digit = text.rbegin(); digit != text.rend(); ++digit, hash >>= 4)
        *digit = kDigits[hash & 0xF];
    return text;
}

Status ensureCacheFolder(const std::string& folder)
{
    fs::path made;
    for (const fs::path& part : fs::path(folder)) {
        made /= part;
        // Parts that exist already, "/" among them, give EEXIST and are passed over with their
        // mode unchanged; 0700 applies only to folders made here.
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return Status::failed("Не вдалося створити теку " + made.string() + ": " +
                                  std::strerror(errno));
    }
    // A folder that was there before may not be writable, which the loop above does not notice.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return Status::failed("До теки скомпільованих програм " + folder +
                              " не можна писати: " + std::strerror(errno));
    return Status::done();
}

} // namespace nakazy::detail
