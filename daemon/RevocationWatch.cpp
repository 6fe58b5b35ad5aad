#include "RevocationWatch.h"

#include "gtm/Environment.h"
#include "inprocess/GtmEngine.h"
#include "log/Log.h"
#include "wire/Admission.h"
#include "wire/RevocationCopy.h"

#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

// The longest list the register keeps: tens of thousands of revocations, and a record GT.M
// stores in one transaction.
constexpr std::size_t kLongestList = 512 * 1024;
// A list a standby's register did not take is tried again so often: a promote may have made
// it the primary's.
constexpr std::chrono::seconds kStoreAgainAfter{5};

// What tells a file changed: it is always written anew and renamed over.
struct FileStamp
{
    ino_t inode = 0;
    timespec modified{};
    off_t size = -1;
    bool operator==(const FileStamp& other) const
    {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && size == other.size;
    }
};

FileStamp stampOf(const std::string& file)
{
    struct stat info
    {
    };
    if (stat(file.c_str(), &info) != 0)
        return {};
    return {info.st_ino, info.st_mtim, info.st_size};
}

class Watch
{
public:
    Watch(const RevocationWatchSettings& settings, Engine& engine)
        : settings_(settings), engine_(engine), server_(getppid())
    {
    }

    void look()
    {
        const bool changed = readRegister();
        readInForce();
        if (changed && registered_ && inForce_ && inForce_->newerThan(*registered_))
            logEntry("список відкликаних сертифікатів реєстру не взято: він (" +
                     registered_->summary() + ") старіший за чинний (" + inForce_->summary() + ")");
        if (registered_ && (!inForce_ || registered_->newerThan(*inForce_)))
            offer(*registered_);
        else if (inForce_ && (!registered_ || inForce_->newerThan(*registered_)))
            store(*inForce_);
    }

private:
    // The register's list, read again when its mark moved: whether it did.
    bool readRegister()
    {
        const Utf8RunOutcome mark = engine_.runUtf8("$$MARK^NKZCRL()", {});
        if (!mark.error.empty() || mark.linkFailed) {
            tellOnce("список відкликаних сертифікатів: реєстру не прочитати", mark.error);
            return false;
        }
        if (mark.value == mark_)
            return false;
        // The outcome's texts hold only until the next run.
        const std::string moved(mark.value);
        const Utf8RunOutcome text = engine_.runUtf8("$$TEXT^NKZCRL()", {});
        if (!text.error.empty() || text.linkFailed)
            return false;
        mark_ = moved;
        registered_.reset();
        if (text.value.empty())
            return true;
        auto read = RevocationList::fromText(std::string(text.value), "у реєстрі (^NKZCRL)",
                                             settings_.caFile);
        if (const auto* problem = std::get_if<std::string>(&read))
            logEntry("список відкликаних сертифікатів реєстру не взято", *problem);
        else
            registered_ = std::get<RevocationList>(std::move(read));
        return true;
    }

    // The list in force on this host's server, read again when its file changed.
    void readInForce()
    {
        const std::string file = inForceListFile(settings_.folder);
        const FileStamp stamp = stampOf(file);
        if (stamp == inForceStamp_)
            return;
        inForceStamp_ = stamp;
        inForce_.reset();
        auto read = RevocationList::read(file, settings_.caFile);
        if (auto* list = std::get_if<RevocationList>(&read))
            inForce_ = std::move(*list);
    }

    // Once for each list: the server takes it, or says why not.
    void offer(const RevocationList& list)
    {
        const std::string pem = list.pem();
        if (pem == offered_)
            return;
        offered_ = pem;
        if (const Status written = writeListFile(offeredListFile(settings_.folder), pem);
            !written) {
            logEntry("список відкликаних сертифікатів реєстру не передано серверу", written.why());
            return;
        }
        if (getppid() == server_)
            kill(server_, SIGUSR1);
    }

    void store(const RevocationList& list)
    {
        const std::string pem = list.pem();
        const Clock::time_point now = Clock::now();
        if (pem == tried_ && now < tryAgainAt_)
            return;
        if (pem.size() > kLongestList) {
            tellOnce("список відкликаних сертифікатів не записано в реєстр",
                     "він довший за " + std::to_string(kLongestList) + " байтів");
            return;
        }
        const bool first = pem != tried_;
        tried_ = pem;
        tryAgainAt_ = now + kStoreAgainAfter;
        const Utf8RunOutcome stored = engine_.runUtf8("$$PUT^NKZCRL(P0)", pem);
        if (stored.error.empty() && !stored.linkFailed) {
            logEntry("список відкликаних сертифікатів (" + list.summary() +
                     ") записано в реєстр: друга машина пари візьме його звідти");
            return;
        }
        if (!first)
            return;
        if (stored.error.find("SCNDDBNOUPD") != std::string_view::npos)
            logEntry("список відкликаних сертифікатів (" + list.summary() +
                     ") новіший за список реєстру, але реєстр резервного не приймає записів: "
                     "покладіть його на основний сервер і перечитайте там (systemctl reload "
                     "nakazy-server)");
        else
            logEntry("список відкликаних сертифікатів не записано в реєстр", stored.error);
    }

    void tellOnce(const std::string& what, std::string_view report)
    {
        const std::string told = what + ": " + std::string(report);
        if (told == told_)
            return;
        told_ = told;
        logEntry(what, report);
    }

    const RevocationWatchSettings& settings_;
    Engine& engine_;
    const pid_t server_;
    std::string mark_ = "-";
    std::optional<RevocationList> registered_;
    FileStamp inForceStamp_{0, {}, -2};
    std::optional<RevocationList> inForce_;
    std::string offered_;
    std::string tried_;
    Clock::time_point tryAgainAt_{};
    std::string told_;
};

volatile std::sig_atomic_t endAsked = 0;

void askToEnd(int)
{
    endAsked = 1;
}

// GT.M's own handler would end the process on SIGTERM with a line of its own in the log: the
// watch ends between two looks instead, and stops GT.M in order.
void endBetweenLooks()
{
    struct sigaction ending
    {
    };
    ending.sa_handler = askToEnd;
    sigemptyset(&ending.sa_mask);
    sigaction(SIGTERM, &ending, nullptr);
}

} // namespace

int runRevocationWatch(const RevocationWatchSettings& settings)
{
    prctl(PR_SET_NAME, "nakazy-crlwatch"); // told apart from the connections in ps and top
    quietStandardStreams();
    LocalRegister reg;
    reg.globalDirectory = settings.globalDirectory;
    GtmEngine engine(reg);
    if (!engine.startError().empty()) {
        logEntry("список відкликаних сертифікатів: реєстру не відкрити", engine.startError());
        return 1;
    }
    endBetweenLooks();
    Watch watch(settings, engine);
    while (!endAsked) {
        watch.look();
        std::this_thread::sleep_for(kRevocationWatchEvery);
    }
    return 0;
}

} // namespace nakazy::remote
