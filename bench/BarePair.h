#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

// A bare GT.M pair: two registers replicated with the program's own settings (made and
// started by replication/Replication.h, as nakazy-server starts its pair), and no nakazy
// process beside them: what GT.M alone takes to bring a transaction to the standby, the floor
// of the primary's wait for it.
namespace nakazy::bench {

// An M process spoken to by lines: each line written to it is answered by one line.
class MProcess
{
public:
    MProcess(const std::string& entry, const std::string& globalDirectory,
             const std::string& routines);
    ~MProcess();
    std::string ask(const std::string& line);
    MProcess(const MProcess&) = delete;
    MProcess& operator=(const MProcess&) = delete;

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string pending_; // read past the last answer
};

class BarePair
{
public:
    // Both registers made, replicated and their servers started, the standby's first; an M
    // process on each, the primary's to commit, the standby's to watch its pools.
    BarePair();
    // The replication servers stopped, the M processes ended.
    ~BarePair();

    // One transaction of five writes committed on the primary, then waited for until the
    // standby's receive pool has it (`applied`: until its update process has applied it);
    // the milliseconds from before the commit to the standby's having it.
    double commitAndAwait(bool applied);
    // The same transaction with no wait: what the commit itself takes.
    double commitOnly();

    BarePair(const BarePair&) = delete;
    BarePair& operator=(const BarePair&) = delete;

private:
    std::string primaryFolder_, standbyFolder_;
    std::unique_ptr<MProcess> committer_;
    std::unique_ptr<MProcess> watcher_;
    long transactions_ = 0;
};

// The one-transaction floor of a save: an M process on a register with no replication (the
// folder of one, which a nakazy-server may be serving) committing the bare pair's transaction
// of five writes.
class OneTransaction
{
public:
    explicit OneTransaction(const std::string& folder);
    ~OneTransaction();
    // One transaction committed: the milliseconds from the line sent to its answer.
    double commit();

    OneTransaction(const OneTransaction&) = delete;
    OneTransaction& operator=(const OneTransaction&) = delete;

private:
    std::unique_ptr<MProcess> committer_;
    long transactions_ = 0;
};

} // namespace nakazy::bench
