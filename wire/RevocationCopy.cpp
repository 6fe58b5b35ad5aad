/*
 * Names the two list files of a folder, writes a list file whole through a new one renamed over
 * it, and words the status line of the list in force. writeListFile takes a full path, so the
 * caller picks the list, while inForceListLine finds its own.
 */
#include "RevocationCopy.h"

#include "Admission.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::remote {

std::string inForceListFile(const std::string& folder)
{
    return folder + "/revocation-list.pem";
}

std::string offeredListFile(const std::string& folder)
{
    return folder + "/revocation-list.offered.pem";
}

Status writeListFile(const std::string& file, const std::string& pem)
{
    // In the same folder as the file, since rename cannot cross filesystems.
    const std::string fresh = file + ".new";
    // O_TRUNC drops what an interrupted run left under this name. The umask can narrow this 0644,
    // so fchmod sets it again below.
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Status::failed("не вдалося записати " + fresh + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < pem.size()) {
        const ssize_t n = write(fd, pem.data() + written, pem.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // Whole on the disk before it takes the name: after a power loss the list in force is
    // either the old one or the new one.
    const bool whole = written == pem.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // Saved before close, which may set errno itself.
    const int error = errno;
    close(fd);
    if (!whole || std::rename(fresh.c_str(), file.c_str()) != 0) {
        // errno is rename's own when the copy was whole; otherwise the saved one tells why.
        const std::string why = std::strerror(whole ? errno : error);
        std::remove(fresh.c_str());
        return Status::failed("не вдалося записати " + file + ": " + why);
    }
    return Status::done();
}

std::string inForceListLine(const std::string& folder, std::time_t now)
{
    const std::optional<RevocationList> list = RevocationList::readAsKept(inForceListFile(folder));
    if (!list)
        return "список відкликаних: немає (сервер не має списку відкликаних сертифікатів)\n";
    return "список відкликаних: " + list->summary() +
           (list->outOfDate(now) ? " - застарів: сервер не приймає жодного робочого місця" : "") +
           "\n";
}

} // namespace nakazy::remote
