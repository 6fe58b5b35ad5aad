/*
 * Tests a key file's permission bits with stat: any group or other bit, even execute alone, gets
 * its mode reported.
 */
#include "TlsFiles.h"

#include <cstdio>
#include <sys/stat.h>

namespace nakazy::remote {

std::string exposedKeyMode(const std::string& path)
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return mode;
}

} // namespace nakazy::remote
