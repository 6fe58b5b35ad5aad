/*
 * These checks tell whether accounts other than the rightful ones can reach a register, and they
 * change nothing on disk. One report compares permission bits with the modes that modesOf gives
 * for the folder, and follows symbolic links. The other looks at the links themselves and judges
 * type, owner and write bits against the process's effective account. Both skip files that do not
 * exist and gather every finding before they build one sentence.
 */
#include "Ownership.h"

#include "Layout.h"

#include <algorithm>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

// Follows links, so the mode is the target's. Any failure, a missing file included, gives no
// value.
std::optional<struct stat> statOf(const fs::path& path)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

// rwxr-x--- as ls shows it.
std::string modeText(mode_t mode)
{
    std::string text = "rwxrwxrwx";
    // Bit 0 tests 0400 and bit 8 tests 0001, so 0640 becomes rw-r-----.
    for (int bit = 0; bit < 9; ++bit)
        if (!(mode & (0400u >> bit)))
            text[static_cast<std::size_t>(bit)] = '-';
    return text;
}

bool memberOf(gid_t group)
{
    // Tested apart because getgroups need not list the effective group.
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    // A failed call, or a count that changed between the two calls, means not a member.
    return count > 0 && getgroups(count, groups.data()) == count &&
           std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::string groupName(gid_t id)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    // The entry's strings lie in `buffer`, so the name is copied out on return. A failed lookup,
    // or an entry too long for the buffer, falls back to the number.
    if (getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(id);
}

// The register as its folder has it: the owner's alone, or shared by the folder's group.
struct RegisterOwnership
{
    bool shared;
    uid_t owner;
    // The one group that may have write permission, and only when `shared` is set.
    gid_t group;
};

// What makes one part of the register another account's, "" when nothing does.
std::string foreignPart(const std::string& name, const struct stat& st, bool isFolder,
                        const RegisterOwnership& reg)
{
    const std::string whose = isFolder ? "теки" : name;
    // Must come first: on Linux a link's own mode is 0777, which the tests below would report as
    // writable by all. It works only on a status taken with lstat.
    if (S_ISLNK(st.st_mode))
        return name + " — символьне посилання";
    // A shared folder must belong to this account or to a group it is in. A file in a shared
    // register passes here whoever owns it; its group matters only in the group-write test below.
    const bool ownedRight = isFolder ? st.st_uid == geteuid() || (reg.shared && memberOf(st.st_gid))
                                     : reg.shared || st.st_uid == geteuid();
    if (!ownedRight)
        return name + " належить користувачеві " + accountName(st.st_uid);
    if (st.st_mode & S_IWOTH)
        return "до " + whose + " можуть писати всі (" + modeText(st.st_mode & 0777) + ")";
    // A 0660 file passes in a register shared by the file's own group. With another group, or in a
    // 0700 folder, it is reported.
    if ((st.st_mode & S_IWGRP) && !(reg.shared && st.st_gid == reg.group))
        return "до " + whose + " може писати група " + groupName(st.st_gid) + " (" +
               modeText(st.st_mode & 0777) + ")";
    return {};
}

} // namespace

Status exposureReport(const fs::path& folder)
{
    const RegisterModes modes = modesOf(folder);
    std::vector<std::pair<std::string, fs::path>> parts{{"тека", folder}};
    for (const char* name : {kGlobalDirectoryName, kDatabaseName, kJournalName})
        parts.emplace_back(name, folder / name);
    for (const fs::path& generation : journalGenerations(folder))
        parts.emplace_back(generation.filename().string(), generation);

    std::string exposed;
    for (const auto& [name, path] : parts) {
        const auto st = statOf(path);
        if (!st)
            continue;
        // Masked to the nine permission bits, so a set-group-ID bit on the folder plays no part.
        const mode_t allowed = (path == folder ? modes.folder : modes.file) & 0777;
        const mode_t mode = st->st_mode & 0777;
        // Only extra bits count. With 0600 allowed, 0640 leaves 0040 and is reported, while the
        // stricter 0400 leaves nothing.
        if ((mode & ~allowed) == 0)
            continue;
        exposed += exposed.empty() ? "" : ", ";
        exposed += name + " (" + modeText(mode) + ")";
    }
    if (exposed.empty())
        return Status::done();
    const bool shared = modes.folder == kGroupModes.folder;
    return Status::failed(
        "Реєстр у " + folder.string() + " відкритий для інших користувачів машини: " + exposed +
        "; права не змінено, обмежте їх самі: chmod " + (shared ? "2770" : "700") +
        " на теку, chmod " + (shared ? "660" : "600") + " на її файли nakazy.*.");
}

std::string accountName(uid_t account)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(account, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(account);
}

Status foreignRegisterReport(const fs::path& folder)
{
    struct stat st
    {
    };
    // A link in the folder's place is let through here so that foreignPart can report it.
    if (lstat(folder.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
        return Status::done(); // what is missing is told by the start's other checks
    // Shared means the group has all of rwx: 0770 is shared, 0750 is not. The values are copied
    // because `st` is reused for each file below.
    const RegisterOwnership reg{(st.st_mode & S_IRWXG) == S_IRWXG, st.st_uid, st.st_gid};
    std::vector<std::string> wrong;
    if (std::string part = foreignPart("тека", st, true, reg); !part.empty())
        wrong.push_back(std::move(part));
    std::vector<fs::path> files;
    // A linked folder is refused for the link alone, without looking at the files behind it.
    if (!S_ISLNK(st.st_mode)) {
        for (const char* name : {kGlobalDirectoryName, kDatabaseName, kJournalName, kLockName})
            files.push_back(folder / name);
        for (fs::path& generation : journalGenerations(folder))
            files.push_back(std::move(generation));
    }
    for (const fs::path& file : files)
        if (lstat(file.c_str(), &st) == 0)
            if (std::string part = foreignPart(file.filename().string(), st, false, reg);
                !part.empty())
                wrong.push_back(std::move(part));
    if (wrong.empty())
        return Status::done();
    std::string list;
    for (const std::string& part : wrong)
        list += (list.empty() ? "" : "; ") + part;
    return Status::failed(
        "Реєстр у " + folder.string() + " не відкрито: він не лише ваш (" + list +
        "). Тека реєстру та її файли мають бути справжніми, не посиланнями, належати вам і " +
        "давати писати лише вам (у спільному реєстрі — ще його групі): перенесіть реєстр у " +
        "свою теку або виправте власника й права (chown, chmod 700 на теку, 600 на файли).");
}

} // namespace nakazy::detail
