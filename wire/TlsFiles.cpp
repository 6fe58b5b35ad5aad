#include "TlsFiles.h"

#include <cstdio>
#include <sys/stat.h>

namespace nakazy::remote {

std::string exposedKeyMode(const std::string& path)
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0)
        return {};
    const bool ownerOnly = (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    const bool rootsForOneGroup =
        status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IXGRP | S_IRWXO)) == 0;
    if (ownerOnly || rootsForOneGroup)
        return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return mode;
}

} // namespace nakazy::remote
