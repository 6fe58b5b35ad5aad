#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// What keeps the standby's reports true. The standby tells its primary the number its update
// process has applied, the register's own sequence number (a receiver that stops drops what
// its receive pool holds unapplied, so that a received number would promise what can still be
// lost). That number is the register's, not the pair's: once promote made the register the
// primary, its own saves move it. So it is read only under the folder's role lock, shared
// (RoleLock.h), and only while the register's record names the standby: promote holds the lock
// exclusively for its whole run, and from its start no number reaches the old primary.
namespace nakazy::replication {

// The next transaction the standby's update process will apply (GT.M's reg_seqno in the
// database's header, one past the last applied): it needs only the region open, stays while the
// update process is stopped, survives a receiver's shutdown, and keeps no receive pool attached.
inline constexpr std::string_view kAppliedCode =
    R"($$^%PEEKBYNAME("sgmnt_data.reg_seqno","DEFAULT"))";

class ReportGate
{
public:
    explicit ReportGate(std::string folder);

    enum class Now
    {
        Read,      // the number, or nothing when it could not be read
        Held,      // promote runs: nothing may be told now
        NotStandby // the register is no standby (promoted): nothing to tell
    };
    struct Reading
    {
        Now now = Now::NotStandby;
        std::optional<std::uint64_t> number;
    };
    // `read` run under the lock, while the register is the standby's.
    Reading read(const std::function<std::optional<std::uint64_t>()>& read);
    // Whether the register's record names the standby now (read again whenever it changed).
    bool standby();

private:
    std::string folder_;
    // The record as last read: its file's identity, and whether it named the standby.
    ino_t inode_ = 0;
    timespec modified_{};
    off_t size_ = -1;
    bool standby_ = false;
};

} // namespace nakazy::replication
