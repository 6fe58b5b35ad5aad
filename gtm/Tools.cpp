#include "Tools.h"

#include "Environment.h"
#include "log/Log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace nakazy::detail {

namespace {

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
        // SIGPIPE from a failed write is pending for this thread. It is taken off with a zero
        // timeout before the old mask returns, since unblocking it while pending would deliver it.
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Gives this process's environment with gtmgbldir and the variables of `more` put in place of any
// inherited ones. Each item of `more` must have the form NAME=value. The comparison includes the
// "=", so setting gtm_dist does not remove a variable such as gtm_dist_old.
std::vector<std::string> environmentWith(const std::string& globalDirectory,
                                         const std::vector<std::string>& more)
{
    std::vector<std::string> set = more;
    set.push_back("gtmgbldir=" + globalDirectory);
    const auto replaced = [&set](const char* entry) {
        for (const std::string& variable : set)
            if (std::strncmp(entry, variable.c_str(), variable.find('=') + 1) == 0)
                return true;
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry))
            environment.emplace_back(*entry);
    environment.insert(environment.end(), set.begin(), set.end());
    return environment;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// null at the end is what posix_spawn expects of both argument and environment lists.
std::vector<char*> pointersTo(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

std::string readAll(int fd)
{
    std::string output;
    char buffer[4096];
    // Zero is the end of the data. An interrupted read is tried again; another error ends the loop
    // and what was read so far is returned.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    return output;
}

// A file with no name for a tool's output, read once the tool has ended: a tool that must
// outlive its starter cannot write to a pipe, whose reader dies with the starter (the tool's
// next message would end it with SIGPIPE, a recovery half done).
int outputFile()
{
    const char* folder = std::getenv("TMPDIR");
    const std::string place = folder && *folder == '/' ? folder : "/tmp";
    // Not every file system supports O_TMPFILE. The fallback makes a named file and unlinks it at
    // once, so it too vanishes when its last descriptor is closed.
    int fd = open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = place + "/nakazy-tool-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            unlink(name.c_str());
    }
    return fd;
}

// The global directory as a path that holds from any working folder; a name GT.M expands
// itself ("$VAR/...") is left as it is.
std::string absoluteGlobalDirectory(const std::string& globalDirectory)
{
    if (globalDirectory.empty() || globalDirectory.front() == '/' ||
        globalDirectory.find('$') != std::string::npos)
        return globalDirectory;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(globalDirectory, error);
    return error ? globalDirectory : absolute.lexically_normal().string();
}

// The folder a tool runs in when its caller names none: the global directory's own when this
// account may write it, else a private one made for the run and removed after it.
class ToolFolder
{
public:
    explicit ToolFolder(const std::string& globalDirectory)
    {
        const std::string folder =
            globalDirectory.empty() || globalDirectory.front() != '/'
                ? std::string()
                : std::filesystem::path(globalDirectory).parent_path().string();
        if (!folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0) {
            path_ = folder;
            return;
        }
        const char* temporary = std::getenv("TMPDIR");
        std::string name = (temporary && *temporary == '/' ? std::string(temporary) : "/tmp") +
                           "/nakazy-tool-XXXXXX";
        if (!mkdtemp(name.data())) {
            report_ = "no folder to run in: " + name + ": " + std::strerror(errno);
            return;
        }
        path_ = name;
        made_ = true;
    }
    ~ToolFolder()
    {
        std::error_code ignored;
        if (made_)
            std::filesystem::remove_all(path_, ignored);
    }
    ToolFolder(const ToolFolder&) = delete;
    ToolFolder& operator=(const ToolFolder&) = delete;

    const std::string& path() const { return path_; }
    const std::string& report() const { return report_; }

private:
    std::string path_;
    std::string report_;
    bool made_ = false;
};

} // namespace

GtmToolRun runGtmToolFor(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& globalDirectory, const GtmToolPlace& place)
{
    if (place.workingFolder.empty()) {
        const ToolFolder folder(absoluteGlobalDirectory(globalDirectory));
        if (!folder.report().empty())
            return {-1, folder.report()};
        GtmToolPlace inFolder = place;
        inFolder.workingFolder = folder.path();
        return runGtmToolFor(argv, input, globalDirectory, inFolder);
    }
    const std::vector<std::string> environment =
        environmentWith(absoluteGlobalDirectory(globalDirectory), place.environment);
    std::vector<char*> args = pointersTo(argv);
    std::vector<char*> envp = pointersTo(environment);

    GtmToolRun run;
    int toChild[2];
    int fromChild[2] = {-1, -1};
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        run.output = "pipe: " + std::string(std::strerror(errno));
        return run;
    }
    const bool outlivesUs = place.heldLock >= 0;
    if (outlivesUs) {
        fromChild[0] = outputFile();
        fromChild[1] = fromChild[0] < 0 ? -1 : dup(fromChild[0]);
    }
    if (outlivesUs ? fromChild[1] < 0 : pipe2(fromChild, O_CLOEXEC) != 0) {
        run.output = "output: " + std::string(std::strerror(errno));
        if (outlivesUs && fromChild[0] >= 0)
            close(fromChild[0]);
        close(toChild[0]);
        close(toChild[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, place.workingFolder.c_str());
    // A copy without close-on-exec is what the tool inherits.
    const int heldLock = place.heldLock >= 0 ? fcntl(place.heldLock, F_DUPFD, 3) : -1;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (heldLock >= 0)
        close(heldLock);
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        run.output = argv[0] + ": " + std::strerror(spawned);
        return run;
    }
    // The tools read little: their whole input fits the pipe.
    writeIgnoringBrokenPipe(toChild[1], input);
    close(toChild[1]);
    int status = 0;
    if (outlivesUs) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        lseek(fromChild[0], 0, SEEK_SET);
        run.output = readAll(fromChild[0]);
        close(fromChild[0]);
    } else {
        run.output = readAll(fromChild[0]);
        close(fromChild[0]);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

Status runGtmTool(const std::vector<std::string>& argv, const std::string& input,
                  const std::string& globalDirectory)
{
    const GtmToolRun run = runGtmToolFor(argv, input, globalDirectory);
    if (run.succeeded())
        return Status::done();
    return Status::failed(std::filesystem::path(argv[0]).filename().string() +
                          " не вдався: " + run.output);
}

bool toolSaid(const GtmToolRun& run, std::string_view text)
{
    return run.output.find(text) != std::string::npos;
}

// The number GT.M prints after `label` on a line of `output` ("...posted  : 120"); -1 when
// there is none.
long long numberAfter(const std::string& output, const std::string& label)
{
    const auto at = output.find(label);
    if (at == std::string::npos)
        return -1;
    const auto digits = output.find_first_of("0123456789", at + label.size());
    // The number must stand on the label's own line. For "posted  : \n120" the newline comes
    // before the digits and the result is -1; with no newline after the label, npos is greater
    // than any position and the number is taken.
    if (digits == std::string::npos || output.find('\n', at) < digits)
        return -1;
    // Eighteen digits always fit a long long, so stoll cannot overflow; a longer number is cut.
    return std::stoll(output.substr(digits, 18));
}

// The number GT.M prints before `label` ("2 : sequence number of last transaction ...").
long long numberBefore(const std::string& output, const std::string& label)
{
    const auto at = output.find(label);
    if (at == std::string::npos)
        return -1;
    const auto lineStart = output.rfind('\n', at);
    const std::string line =
        output.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                      at - (lineStart == std::string::npos ? 0 : lineStart + 1));
    // The first digits of the line are taken, not those nearest the label: "2 : sequence number"
    // gives 2.
    const auto digits = line.find_first_of("0123456789");
    return digits == std::string::npos ? -1 : std::stoll(line.substr(digits, 18));
}

// Trailing newlines and spaces are trimmed on a view, so run.output itself stays as it was.
void logToolRun(const std::string& what, const GtmToolRun& run)
{
    std::string_view output = run.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.remove_suffix(1);
    logEntry(what + " (код виходу " + std::to_string(run.status) + ")", output);
}

// Call after prepareGtmEnvironment: before it the folder is "" and the result would be a path in
// the root folder, such as "/mupip".
std::string gtmTool(const char* name)
{
    return gtmDistFolder() + "/" + name;
}

} // namespace nakazy::detail
