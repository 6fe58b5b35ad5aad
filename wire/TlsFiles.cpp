/*
 * Reads the link's PEM files and puts into words why one cannot be used. `exposedKeyMode` and
 * `ownershipText` look only at a file's metadata and answer "" when stat fails; `readTlsFile`
 * opens the file and leaves its reason in the caller's `problem`, with the ownership added where
 * access may be the cause.
 */
#include "TlsFiles.h"

#include <QFile>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::remote {

std::string exposedKeyMode(const std::string& path)
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0)
        return {};
    // Mode 0600 has no group or other bits. 0640 has the group's read bit, so it fails here and
    // passes only the second test, for uid 0.
    const bool ownerOnly = (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    const bool rootsForOneGroup =
        status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IXGRP | S_IRWXO)) == 0;
    if (ownerOnly || rootsForOneGroup)
        return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return mode;
}

namespace {

std::string userName(uid_t uid)
{
    // The name is copied before another look-up can overwrite the entry; an account without one is
    // shown by its number.
    const passwd* entry = getpwuid(uid);
    return entry && entry->pw_name ? entry->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    const group* entry = getgrgid(gid);
    return entry && entry->gr_name ? entry->gr_name : std::to_string(gid);
}

} // namespace

std::string effectiveUserName()
{
    return userName(geteuid());
}

std::string ownershipText(const std::string& path)
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0)
        return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return "власник " + userName(status.st_uid) + ":" + groupName(status.st_gid) + ", права " +
           mode + ", а читає користувач " + userName(geteuid());
}

std::optional<QByteArray> readTlsFile(const std::string& path, TlsProblem& problem)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::string why = file.errorString().toStdString();
        // Not a missing file but a closed one: whose it is says what to change.
        if (file.error() == QFileDevice::OpenError && QFile::exists(file.fileName()))
            if (const std::string whose = ownershipText(path); !whose.empty())
                why += " (" + whose + ")";
        problem = {TlsProblem::Kind::Unreadable, path, why};
        return std::nullopt;
    }
    // An empty file gives an empty array, not nullopt, and `problem` stays untouched.
    return file.readAll();
}

} // namespace nakazy::remote
