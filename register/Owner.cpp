#include "Owner.h"

#include "Layout.h"
#include "base/Status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nakazy {

namespace fs = std::filesystem;

namespace {

struct Account
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
};

std::optional<Account> accountOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // The entry's pointers lead into the local buffer, so the strings are copied before it goes.
    return Account{found->pw_uid, found->pw_gid, found->pw_name ? found->pw_name : "",
                   found->pw_dir ? found->pw_dir : ""};
}

// The folder as far as this account can look: the folder itself; for root, when it is not
// made yet, the nearest folder above it that exists; for any account, when a folder above
// keeps it out, the nearest folder it may look at (`shut` then says so).
struct SeenFolder
{
    fs::path path;
    bool shut = false;
};
std::optional<SeenFolder> existingFolder(const fs::path& folder, bool climb)
{
    std::error_code error;
    bool shut = false;
    for (fs::path path = fs::absolute(folder, error).lexically_normal(); !error;
         path = path.parent_path()) {
        struct stat status
        {
        };
        if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return SeenFolder{path, shut};
        shut = shut || errno == EACCES;
        if (!(climb || shut) || path == path.parent_path())
            break;
    }
    return std::nullopt;
}

bool inGroup(gid_t group)
{
    // The effective group is tested separately because getgroups need not list it.
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && getgroups(count, groups.data()) == count)
        for (gid_t each : groups)
            if (each == group)
                return true;
    return false;
}

std::string& privateCache()
{
    static std::string folder;
    return folder;
}

void removePrivateCache()
{
    std::error_code ignored;
    if (!privateCache().empty())
        fs::remove_all(privateCache(), ignored);
}

// The owner's HOME for its routine cache, when the owner may write there; else a temporary
// folder of its own, removed at exit.
Status useOwnersCache(const Account& owner)
{
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", owner.home.c_str(), 1);
    if (!owner.home.empty() && owner.home.front() == '/' &&
        access(owner.home.c_str(), W_OK | X_OK) == 0)
        return Status::done();
    std::string pattern = (fs::temp_directory_path() / "nakazy-cache-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return Status::failed("Не вдалося створити тимчасову теку кешу для " + owner.name + ": " +
                              std::strerror(errno));
    privateCache() = pattern;
    std::atexit(removePrivateCache);
    setenv("XDG_CACHE_HOME", pattern.c_str(), 1);
    return Status::done();
}

// GT.M cannot link a routine from a working folder its process may not enter (root's home,
// 0700; a monitoring account's, for `sudo -u OWNER`): the register's folder is then the
// working folder, or "/" before the register is made. Done, or why it cannot be.
Status leaveClosedWorkingFolder(const fs::path& folder)
{
    if (access(".", R_OK | X_OK) == 0)
        return Status::done();
    if (chdir(folder.c_str()) != 0 && chdir("/") != 0)
        return Status::failed("Не вдалося перейти до теки " + folder.string() + ": " +
                              std::strerror(errno));
    return Status::done();
}

Status becomeOwner(const Account& owner, gid_t group, const fs::path& folder)
{
    if (!getenv("NAKAZY_ACTOR") || !*getenv("NAKAZY_ACTOR"))
        if (const auto self = accountOf(getuid()); self && !self->name.empty())
            setenv("NAKAZY_ACTOR", self->name.c_str(), 1);
    if (initgroups(owner.name.c_str(), group) != 0 || setgid(group) != 0 || setuid(owner.uid) != 0)
        return Status::failed("Не вдалося перейти до користувача " + owner.name +
                              ", власника реєстру: " + std::strerror(errno));
    setenv("USER", owner.name.c_str(), 1);
    setenv("LOGNAME", owner.name.c_str(), 1);
    // mupip integ's snapshot goes to the working folder (root's) unless told otherwise.
    setenv("gtm_snaptmpdir", folder.c_str(), 0);
    if (Status left = leaveClosedWorkingFolder(folder); !left)
        return left;
    umask(detail::modesOf(folder).folder == detail::kGroupModes.folder ? 007 : 077);
    return useOwnersCache(owner);
}

// Another account's folder keeps this one out of the register: it is that account's to run.
OwnerCheck shutOut(const std::string& folderName, const fs::path& keeper, uid_t keeperUid)
{
    const std::optional<Account> owner = accountOf(keeperUid);
    if (keeperUid == geteuid() || !owner)
        return {OwnerCheck::Outcome::Failed,
                {},
                "Не вдалося дістатися до реєстру в " + folderName + ": тека " + keeper.string() +
                    " не пускає цього користувача далі (немає права x)."};
    return {OwnerCheck::Outcome::Refused, owner->name, {}};
}

} // namespace

OwnerCheck actAsRegisterOwner(const std::string& folderName)
{
    const bool root = geteuid() == 0;
    const std::optional<SeenFolder> seen = existingFolder(folderName, root);
    struct stat status
    {
    };
    if (!seen || stat(seen->path.c_str(), &status) != 0) {
        if (Status left = leaveClosedWorkingFolder("/"); !left)
            return {OwnerCheck::Outcome::Failed, {}, left.why()};
        return {};
    }
    const fs::path& folder = seen->path;
    if (seen->shut)
        return shutOut(folderName, folder, status.st_uid);
    if (status.st_uid == geteuid()) {
        if (Status left = leaveClosedWorkingFolder(folder); !left)
            return {OwnerCheck::Outcome::Failed, {}, left.why()};
        return {};
    }
    const std::optional<Account> owner = accountOf(status.st_uid);
    if (!owner)
        return {OwnerCheck::Outcome::Failed,
                {},
                "Власник теки " + folder.string() + " (uid " + std::to_string(status.st_uid) +
                    ") не має облікового запису на цій машині."};
    if (!root) {
        const bool shared = detail::modesOf(folder).folder == detail::kGroupModes.folder;
        if (shared && inGroup(status.st_gid)) {
            if (Status left = leaveClosedWorkingFolder(folder); !left)
                return {OwnerCheck::Outcome::Failed, owner->name, left.why()};
            return {OwnerCheck::Outcome::Member, owner->name, {}};
        }
        return {OwnerCheck::Outcome::Refused, owner->name, {}};
    }
    if (const Status became = becomeOwner(*owner, status.st_gid, folder); !became)
        return {OwnerCheck::Outcome::Failed, owner->name, became.why()};
    return {OwnerCheck::Outcome::Switched, owner->name, {}};
}

} // namespace nakazy
