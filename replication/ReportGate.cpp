/*
 * Runs a caller's read only while the folder's shared lock is held and the pair record names the
 * standby, remembering the role between calls under the record file's inode, size and modification
 * time.
 */
#include "ReportGate.h"

#include "RoleLock.h"
#include "register/PairRecord.h"

#include <filesystem>
#include <sys/stat.h>

namespace nakazy::replication {

ReportGate::ReportGate(std::string folder) : folder_(std::move(folder)) {}

bool ReportGate::standby()
{
    struct stat record
    {
    };
    const std::string file = (std::filesystem::path(folder_) / kPairRecordName).string();
    if (stat(file.c_str(), &record) != 0)
        return standby_ = false;
    // Written aside and renamed: a new record is a new file.
    if (record.st_ino != inode_ || record.st_size != size_ ||
        record.st_mtim.tv_sec != modified_.tv_sec || record.st_mtim.tv_nsec != modified_.tv_nsec) {
        inode_ = record.st_ino;
        size_ = record.st_size;
        modified_ = record.st_mtim;
        standby_ = recordedRole(folder_) == ReplicationRole::Standby;
    }
    return standby_;
}

ReportGate::Reading ReportGate::read(const std::function<std::optional<std::uint64_t>()>& read)
{
    // Taken before the role is looked at and kept until read() has returned, so that promote
    // cannot change the role between the two.
    const RoleLock lock(folder_, RoleLock::Take::Look);
    if (!lock.held())
        return {Now::Held, std::nullopt};
    if (!standby())
        return {Now::NotStandby, std::nullopt};
    return {Now::Read, read()};
}

} // namespace nakazy::replication
