#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct pg_conn;

// PostgreSQL beside the GT.M pair: a primary with a streaming standby on loopback, in a
// throw-away folder, as the same save's anchor in another engine. A save there is the same
// work: the five fields of one order written in one transaction (one statement of five rows),
// on a connection kept open, with the commit waiting as synchronous_commit says.
namespace nakazy::bench {

// The commit's waits measured, as synchronous_commit names them: none for the standby; until
// its server has written the record; has flushed it to its disk; has applied it.
inline constexpr std::array<const char*, 4> kPostgresWaits = {"local", "remote_write", "on",
                                                              "remote_apply"};

class PostgresPair
{
public:
    // Both clusters made by PostgreSQL's programs in `bin` (initdb, pg_basebackup, postgres)
    // in a folder of their own under the system's temporary folder, the standby streaming
    // over TCP on 127.0.0.1 and named the primary's synchronous standby; run as an account of
    // no privilege when this process is root (initdb refuses root). Throws when any of it fails.
    explicit PostgresPair(const std::string& bin);
    // Both servers stopped (SIGINT, their fast shutdown), by their process ids; the folder removed.
    ~PostgresPair();

    // One save of order `number` on the connection whose commits wait as kPostgresWaits[wait]
    // says: the milliseconds from before the statement was sent to its answer.
    double save(std::size_t wait, long number);

    PostgresPair(const PostgresPair&) = delete;
    PostgresPair& operator=(const PostgresPair&) = delete;

private:
    void start();
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log);
    void run(const std::vector<std::string>& argv, const std::string& log);
    pg_conn* connect(const std::string& options);
    void awaitSynchronousStandby(pg_conn* connection);
    void stopAll();
    static void stop(pid_t& server);

    std::string bin_, folder_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool asOther_ = false;
    std::uint16_t primaryPort_ = 0, standbyPort_ = 0;
    pid_t primary_ = -1, standby_ = -1;
    std::array<pg_conn*, kPostgresWaits.size()> connections_{};
};

} // namespace nakazy::bench
