#include "CompiledRoutines.h"

#include "ProgramFiles.h"
#include "Tools.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

// Each object's line in it: NAME SOURCE_DIGEST OBJECT_DIGEST.
constexpr const char* kDigestsName = "routines.digests";
constexpr const char* kLockName = ".lock";
// The texts compiled, as they were read: the objects name them as their sources (for $TEXT
// and error reports), and the path is the same at every compile.
constexpr const char* kSourcesName = "sources";

// Read in blocks rather than a character at a time: every start reads the sources and the
// objects to check their digests.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string text;
    char block[16384];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        text.append(block, static_cast<std::size_t>(in.gcount()));
    return text;
}

// Reads errno, so it has to be called before another system call can overwrite the value.
std::string errorText()
{
    return std::strerror(errno);
}

// Mode 0755 gives false; 0775 gives true through the group's write bit, and 0757 through the
// others' bit.
bool writableByOthers(mode_t mode)
{
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder above the program's own: a system folder (root's), or this account's, that no one
// else may change, or one such as /tmp where each may change only his own.
std::string openFolderAboveReport(const fs::path& folder)
{
    // stat follows symbolic links, so the owner and mode judged here are those of the folder a
    // link leads to; foreignFolderReport uses lstat and refuses links.
    struct stat st
    {
    };
    if (stat(folder.c_str(), &st) != 0)
        return "тека " + folder.string() + ": " + errorText();
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return "тека " + folder.string() + " належить іншому користувачеві (" +
               std::to_string(st.st_uid) + ")";
    // A folder of mode 1777 passes, because the sticky bit keeps users from renaming or removing
    // each other's entries; the same folder with mode 0777 is refused.
    if (writableByOthers(st.st_mode) && !(st.st_mode & S_ISVTX))
        return "до теки " + folder.string() + " можуть писати інші користувачі";
    return {};
}

// The program's folders from the cache's own down to `folder`, the first one first.
std::vector<fs::path> ownFoldersDownTo(const fs::path& folder, const fs::path& cacheHome)
{
    std::vector<fs::path> chain;
    // With cacheHome /c and folder /c/a/b this collects /c/a/b and /c/a, then the reversal puts
    // /c/a first. cacheHome itself is left out because it is judged by the looser rule of
    // openFolderAboveReport. The comparison with parent_path ends the climb at the root, whose
    // parent is itself, when cacheHome is not met on the way.
    for (fs::path at = folder; !at.empty() && at != cacheHome && at != at.parent_path();
         at = at.parent_path())
        chain.push_back(at);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::string unusableReport(const fs::path& folder, const fs::path& cacheHome)
{
    // Goes from the top down and stops at the first complaint, so the report names the outermost
    // folder that fails.
    if (std::string report = openFolderAboveReport(cacheHome); !report.empty())
        return report;
    for (const fs::path& own : ownFoldersDownTo(folder, cacheHome))
        if (std::string report = foreignFolderReport(own.string()); !report.empty())
            return report;
    return {};
}

// The folders newOwnFolder made, removed when the process that made them exits (not a child
// forked from it, which shares them).
struct MadeFolders
{
    pid_t maker = getpid();
    std::vector<std::string> folders;
};
MadeFolders& madeFolders()
{
    static MadeFolders made;
    return made;
}
void removeMadeFolders()
{
    if (madeFolders().maker != getpid())
        return;
    std::error_code ignored;
    for (const std::string& folder : madeFolders().folders)
        fs::remove_all(folder, ignored);
}
void removeAtExit(const std::string& folder)
{
    if (madeFolders().folders.empty())
        std::atexit(removeMadeFolders);
    madeFolders().folders.push_back(folder);
}

// A folder of this process's own for when the usual one cannot be trusted or made: new, so
// nobody else has had it, and gone when the process ends.
std::string newOwnFolder(const fs::path& cacheHome, std::string& made)
{
    const char* temporary = std::getenv("TMPDIR");
    const fs::path base = openFolderAboveReport(cacheHome).empty() ? cacheHome
                          : temporary && *temporary == '/'         ? fs::path(temporary)
                                                                   : fs::path("/tmp");
    std::string name = (base / "nakazy-routines-XXXXXX").string();
    if (!mkdtemp(name.data()))
        return "Не вдалося створити теку для скомпільованих програм у " + base.string() + ": " +
               errorText();
    made = name;
    removeAtExit(name);
    return {};
}

// An account with no home (a service's, nobody's): no cache to keep, and nothing to fix.
bool homeless(const fs::path& cacheHome)
{
    struct stat st
    {
    };
    return stat(cacheHome.c_str(), &st) != 0 && errno == ENOENT;
}

// The two digests of one line in the digests file: of the routine text, and of the object compiled
// from it.
struct Recorded
{
    std::string source;
    std::string object;
};

std::map<std::string, Recorded> readDigests(const fs::path& folder)
{
    // A missing or unreadable file gives an empty map, which makes every routine count as stale.
    // An incomplete last line is dropped, and of two lines with one name the later wins.
    std::map<std::string, Recorded> digests;
    std::istringstream lines(fileText(folder / kDigestsName));
    std::string name, source, object;
    while (lines >> name >> source >> object)
        digests[name] = {source, object};
    return digests;
}

std::string writeFile(const fs::path& file, const std::string& text, mode_t mode)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
    // text cannot land in a file elsewhere.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return "Не вдалося записати " + file.string() + ": " + errorText();
    bool whole = true;
    // write may take only part of the text, so the loop goes on from done; an interrupted call is
    // repeated, and any other result that is not positive ends the loop as a failure.
    for (std::size_t done = 0; whole && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        whole = n > 0;
        done += whole ? static_cast<std::size_t>(n) : 0;
    }
    const std::string failure = whole ? "" : errorText();
    whole = close(fd) == 0 && whole;
    if (!whole)
        return "Не вдалося записати " + file.string() + ": " + failure;
    // The mode given to open is narrowed by the umask and ignored for a file that already exists,
    // so it is set again here to be exact.
    return fchmodat(AT_FDCWD, file.c_str(), mode, 0) == 0
               ? ""
               : "Не вдалося змінити права " + file.string() + ": " + errorText();
}

// The digest of an object file that nobody else has written, or "" for any other file.
std::string ownObjectDigest(const fs::path& object)
{
    struct stat st
    {
    };
    // lstat looks at the entry itself, so a symbolic link is no regular file and yields an empty
    // digest. That never equals a recorded digest, which is read as a non-empty word, and so the
    // routine is compiled again.
    if (lstat(object.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        writableByOthers(st.st_mode))
        return {};
    return digestOf({fileText(object)});
}

// Compiles the text of `source` (written into `staging` first, so what is compiled is what
// was read) into `staging`; gives the object's digest, or a report. Under the folder's lock.
std::string compileOne(const RoutineSource& source, const fs::path& staging, std::string& digest)
{
    const fs::path text = staging / (source.name + ".m");
    const fs::path object = staging / (source.name + ".o");
    if (std::string report = writeFile(text, source.text, 0600); !report.empty())
        return report;
    const GtmToolRun run = runGtmToolFor(
        {gtmTool("mumps"), "-nowarning", "-object=" + object.string(), text.string()}, "", "");
    if (!run.succeeded() || !fs::is_regular_file(object))
        return "GT.M не скомпілював програму " + source.name + ": " + run.output;
    // Under a loose umask the object could be writable by the group, and ownObjectDigest would
    // then reject it on every later run.
    if (chmod(object.c_str(), 0644) != 0)
        return "Не вдалося змінити права " + object.string() + ": " + errorText();
    digest = digestOf({fileText(object)});
    return {};
}

// Removes the objects in `folder` of no routine of `sources`: nothing else of it may run.
void removeStrayObjects(const fs::path& folder, const std::vector<RoutineSource>& sources)
{
    std::error_code error;
    // Looks only at the folder's direct entries, so the staging subfolder's contents stay.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".o")
            continue;
        const std::string name = path.stem().string();
        if (std::none_of(sources.begin(), sources.end(),
                         [&name](const RoutineSource& s) { return s.name == name; }))
            fs::remove(path, error);
    }
}

// Under the folder's own lock, so that programs starting at once compile each object once.
std::string compileWhatIsStale(const std::vector<RoutineSource>& sources, const fs::path& folder)
{
    const fs::path lockFile = folder / kLockName;
    // O_CLOEXEC keeps the descriptor out of the compiler process, which would otherwise share the
    // lock.
    const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return "Не вдалося відкрити " + lockFile.string() + ": " + errorText();
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::map<std::string, Recorded> digests = readDigests(folder);
    std::string report;
    fs::path staging;
    bool changed = false;
    for (const RoutineSource& source : sources) {
        const fs::path object = folder / (source.name + ".o");
        const std::string sourceDigest = digestOf({source.text});
        const auto recorded = digests.find(source.name);
        // An object is kept only if the text has the recorded source digest and the file on disk
        // still has the recorded object digest; editing either one leads to a new compile.
        if (recorded != digests.end() && recorded->second.source == sourceDigest &&
            ownObjectDigest(object) == recorded->second.object)
            continue;
        // The staging folder is made at the first stale routine, so a run with nothing to compile
        // leaves it alone. One left from an earlier run is reused, hence EEXIST is accepted.
        if (staging.empty()) {
            staging = folder / kSourcesName;
            if (mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) {
                report = "Не вдалося створити теку " + staging.string() + ": " + errorText();
                break;
            }
        }
        std::string objectDigest;
        if (report = compileOne(source, staging, objectDigest); !report.empty())
            break;
        std::error_code error;
        // Staging lies inside the folder, so this is a rename within one directory tree: a process
        // opening the object finds the old file or the complete new one, never a half-written one.
        fs::rename(staging / (source.name + ".o"), object, error);
        if (error) {
            report = "Не вдалося перенести " + object.string() + ": " + error.message();
            break;
        }
        digests[source.name] = {sourceDigest, objectDigest};
        changed = true;
    }
    // The digests are written after the objects are in place. If a routine fails midway, the
    // objects already replaced keep their old lines, no longer match them, and are compiled again
    // next time.
    if (report.empty() && changed) {
        std::string text;
        for (const auto& [name, recorded] : digests)
            text += name + " " + recorded.source + " " + recorded.object + "\n";
        const fs::path written = staging / kDigestsName;
        report = writeFile(written, text, 0644);
        std::error_code error;
        if (report.empty())
            fs::rename(written, folder / kDigestsName, error);
        if (error)
            report =
                "Не вдалося записати " + (folder / kDigestsName).string() + ": " + error.message();
    }
    // Stray objects are removed only after a full success.
    if (report.empty())
        removeStrayObjects(folder, sources);
    // Closing the descriptor releases the lock, so every path after the lock is taken leaves the
    // loop with break and comes through here.
    close(lock);
    return report;
}

} // namespace

std::vector<RoutineSource> readRoutineSources(const std::string& folder)
{
    std::vector<RoutineSource> sources;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".m")
            sources.push_back({entry.path().stem().string(), fileText(entry.path())});
    // Directory order is unspecified; sorting gives digestOfSources the same sequence for the same
    // files.
    std::sort(sources.begin(), sources.end(),
              [](const RoutineSource& a, const RoutineSource& b) { return a.name < b.name; });
    return sources;
}

std::string digestOfSources(const std::vector<RoutineSource>& sources)
{
    std::vector<std::string> parts;
    for (const RoutineSource& source : sources) {
        parts.push_back(source.name + ".m");
        parts.push_back(source.text);
    }
    return digestOf(parts);
}

std::string foreignFolderReport(const std::string& folder)
{
    struct stat st
    {
    };
    if (lstat(folder.c_str(), &st) != 0)
        return "тека " + folder + ": " + errorText();
    if (S_ISLNK(st.st_mode))
        return folder + " — символьне посилання, а не тека";
    if (!S_ISDIR(st.st_mode))
        return folder + " — не тека";
    // Stricter than the rule for folders above: one owned by root is refused too, unless the
    // process runs as root.
    if (st.st_uid != geteuid())
        return "тека " + folder + " належить іншому користувачеві (" + std::to_string(st.st_uid) +
               ")";
    if (writableByOthers(st.st_mode))
        return "до теки " + folder + " можуть писати інші користувачі";
    return {};
}

PlacedRoutines placeRoutines(const std::vector<RoutineSource>& sources, const std::string& folder,
                             const std::string& cacheHome)
{
    PlacedRoutines placed{folder, {}, {}};
    const Status made = ensureCacheFolder(folder);
    if (const std::string unusable = unusableReport(folder, cacheHome); !unusable.empty()) {
        if (placed.report = newOwnFolder(cacheHome, placed.folder); !placed.report.empty())
            return placed;
        if (made || !homeless(cacheHome))
            placed.notices.push_back("Теку скомпільованих програм " + folder +
                                     " не використано, бо " + unusable +
                                     ": програми скомпільовано в нову теку " + placed.folder +
                                     "; виправте права або вилучіть ту теку.");
    } else if (!made) {
        placed.report = made.why();
        return placed;
    }
    placed.report = compileWhatIsStale(sources, placed.folder);
    return placed;
}

} // namespace nakazy::detail
