#include "Namespace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nakazy {

namespace fs = std::filesystem;

namespace {

const std::string kGtmDist = NAKAZY_GTM_DIST;
const std::string kDatabaseName = "nakazy.dat";
const std::string kJournalName = "nakazy.mjl";

std::string envOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

bool hasControlCharacter(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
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

// A tool that ends before it reads its input must not end this process with SIGPIPE: the
// signal is held back for the write and any pending one taken away, as EPIPE tells enough.
void writeIgnoringBrokenPipe(int fd, const std::string& text)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EPIPE) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Runs a GT.M utility with `input` on its standard input and its output captured; the
// environment is this process's plus gtmgbldir. Returns "" or a report with the output.
std::string runTool(const std::vector<std::string>& argv, const std::string& input,
                    const std::string& globalDirectory)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "gtmgbldir=", 10) != 0)
            environment.emplace_back(*entry);
    environment.push_back("gtmgbldir=" + globalDirectory);

    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return "pipe: " + std::string(std::strerror(errno));
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return "pipe: " + std::string(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return argv[0] + ": " + std::strerror(spawned);
    }
    // The tools read little and write little: their whole input fits the pipe.
    writeIgnoringBrokenPipe(toChild[1], input);
    close(toChild[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fromChild[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    return fs::path(argv[0]).filename().string() + " failed: " + output;
}

// Makes the parts of a register that are missing. An existing database is never made
// anew: it holds the orders, and a lost journal or global directory is no reason to drop them.
std::string completeRegister(const fs::path& folder)
{
    const std::string globalDirectory = (folder / kGlobalDirectoryName).string();
    const std::string database = (folder / kDatabaseName).string();
    const std::string journal = (folder / kJournalName).string();

    if (!fs::exists(globalDirectory)) {
        // The file name goes last: GDE takes the rest of the line as the name.
        const std::string gdeCommands =
            "change -segment DEFAULT -block_size=4096 -file_name=" + database +
            "\n"
            "change -region DEFAULT -record_size=1048576 -key_size=1019\n"
            "exit\n";
        if (auto error =
                runTool({kGtmDist + "/mumps", "-run", "GDE"}, gdeCommands, globalDirectory);
            !error.empty())
            return error;
    }
    if (!fs::exists(database))
        if (auto error = runTool({kGtmDist + "/mupip", "create"}, "", globalDirectory);
            !error.empty())
            return error;
    if (fs::exists(journal))
        return {};
    return runTool({kGtmDist + "/mupip", "set", "-journal=enable,on,before,file=" + journal,
                    "-region", "DEFAULT"},
                   "", globalDirectory);
}

// Held for the life of the object: one process at a time makes a register in a folder.
class FolderLock
{
public:
    explicit FolderLock(const fs::path& folder)
        : fd_(open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_;
};

// Everything but the global directory; done once, since gtmroutines is extended.
std::string prepareProcessEnvironment()
{
    static bool prepared = false;
    if (prepared)
        return {};
    if (!fs::exists(kGtmDist + "/libgtmshr.so"))
        return "GT.M не знайдено: немає " + kGtmDist + "/libgtmshr.so";
    setenv("gtm_dist", kGtmDist.c_str(), 1);
    setenv("gtm_chset", "UTF-8", 1);
    setenv("gtm_icu_version", NAKAZY_ICU_VERSION, 1);
    if (!isUtf8Locale())
        setenv("LC_ALL", "C.UTF-8", 1);
    setenv("GTMCI", NAKAZY_CALLIN_TABLE, 1);
    setenv("gtm_zdate_form", "1", 1);

    std::string routines = std::string(NAKAZY_ROUTINE_OBJECTS) + "(" + NAKAZY_ROUTINE_SOURCES +
                           ") " + kGtmDist + "/libgtmutil.so";
    if (const char* own = std::getenv("gtmroutines"); own && *own)
        routines = std::string(own) + " " + routines;
    setenv("gtmroutines", routines.c_str(), 1);
    prepared = true;
    return {};
}

} // namespace

std::string defaultNamespaceFolder()
{
    const std::string dataHome = envOr("XDG_DATA_HOME", envOr("HOME", ".") + "/.local/share");
    return dataHome + "/nakazy/" + kNamespace;
}

std::string globalDirectoryIn(const std::string& folder)
{
    return (fs::path(folder) / kGlobalDirectoryName).string();
}

std::string ensureRegister(const std::string& folder)
{
    if (std::string report = prepareProcessEnvironment(); !report.empty())
        return report;
    if (hasControlCharacter(folder))
        return "Назва теки реєстру містить керівні символи: " + folder;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return "Не вдалося створити теку реєстру " + folder + ": " + error.message();
    FolderLock lock(folder);
    if (!lock.locked())
        return "Не вдалося відкрити теку реєстру " + folder + ": " + std::strerror(errno);
    if (std::string report = completeRegister(folder); !report.empty())
        return "Не вдалося створити реєстр у " + folder + ": " + report;
    return {};
}

std::string prepareGtmEnvironment()
{
    if (std::string report = prepareProcessEnvironment(); !report.empty())
        return report;
    if (const char* own = std::getenv("gtmgbldir"); own && *own)
        return {};
    const std::string folder = defaultNamespaceFolder();
    if (std::string report = ensureRegister(folder); !report.empty())
        return report;
    setenv("gtmgbldir", globalDirectoryIn(folder).c_str(), 1);
    return {};
}

} // namespace nakazy
