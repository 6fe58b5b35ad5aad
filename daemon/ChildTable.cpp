/*
 * Keeps one entry per child process, keyed by pid, from add until reapEnded hands it back to the
 * caller. In between, addPolled lists the descriptors to watch, and askToEnd, killOverdue and kill
 * take a child from SIGTERM to SIGKILL. Nothing here sets a child's ended flag: the caller does so
 * once the pidfd polls ready, and reapEnded passes over the children without it. A killed child
 * stays in the table until then.
 */
#include "ChildTable.h"

#include "log/Log.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace nakazy::remote {

namespace {

// A longer line of a process's standard error is logged in pieces.
constexpr std::size_t kLongestErrorLine = 4096;

} // namespace

// Reads until the pipe is empty, so it counts on a non-blocking pipe: EAGAIN is what ends the loop
// while the process lives.
void ChildErrors::read(pid_t pid, bool ended)
{
    const auto tell = [&](std::string_view line) {
        if (!line.empty())
            logEntryFor(pid, name, line);
    };
    char came[4096];
    while (pipe) {
        const ssize_t n = ::read(pipe.get(), came, sizeof came);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && !ended)
            return;
        if (n <= 0) {
            // Its end (or its process's, when one it started holds the pipe still): what is
            // left of a line too.
            tell(received);
            received.clear();
            pipe.reset();
            return;
        }
        received.append(came, static_cast<std::size_t>(n));
        // After "ab\ncd" has come, "ab" is logged and "cd" waits for the next read to complete it.
        for (std::size_t end; (end = received.find('\n')) != std::string::npos;) {
            tell(std::string_view(received).substr(0, end));
            received.erase(0, end + 1);
        }
        // Only an unfinished line is left here; with up to 4095 bytes kept and 4096 read, a piece
        // is at most 8191 bytes.
        if (received.size() >= kLongestErrorLine) {
            tell(received);
            received.clear();
        }
    }
}

pid_t ChildTable::add(ChildKind kind, ForkedChild process, std::string name,
                      std::optional<ConnectionWatch> connection)
{
    const pid_t pid = process.process.pid();
    // The pid cannot belong to an older entry: the system does not reuse it before the reaping,
    // and reapEnded erases the entry in the same pass.
    Child& child = children_[pid];
    child.kind = kind;
    child.process = std::move(process.process);
    child.startedAt = Clock::now();
    child.errors = {std::move(process.errors), std::move(name), {}};
    child.connection = std::move(connection);
    return pid;
}

std::size_t ChildTable::count(ChildKind kind) const
{
    std::size_t n = 0;
    for (const auto& [pid, child] : children_)
        n += child.kind == kind;
    return n;
}

void ChildTable::askToEnd(Child& child, std::optional<Clock::duration> killAfter)
{
    // Only the first request counts: asked at 0 s with 5 s to go and again at 3 s, the child is
    // still killed at 5 s.
    if (child.killed || child.endingFrom)
        return;
    child.process.signal(SIGTERM);
    child.endingFrom = Clock::now();
    if (killAfter)
        child.killAt = *child.endingFrom + *killAfter;
}

void ChildTable::kill(Child& child)
{
    child.process.signal(SIGKILL);
    child.killed = true;
    // Without a deadline left, killOverdue does not signal it again and nextKill passes it over.
    child.killAt.reset();
    // An open copy of the socket here would hold the connection open after the process has died.
    if (child.connection) {
        child.connection->socket.reset();
        child.connection->line.reset();
    }
}

void ChildTable::killOverdue(Clock::time_point now)
{
    for (auto& [pid, child] : children_)
        if (child.killAt && now >= *child.killAt)
            kill(child);
}

std::optional<ChildTable::Clock::time_point> ChildTable::nextKill() const
{
    std::optional<Clock::time_point> soonest;
    for (const auto& [pid, child] : children_)
        if (child.killAt && (!soonest || *child.killAt < *soonest))
            soonest = child.killAt;
    return soonest;
}

// Appends to both lists in step, so fds[i] belongs to owners[i] if they came in equally long.
void ChildTable::addPolled(std::vector<pollfd>& fds, std::vector<Owner>& owners) const
{
    for (const auto& [pid, child] : children_) {
        // A pidfd stays ready until its process is reaped, so polling it again would return at
        // once.
        if (child.ended)
            continue;
        fds.push_back({child.process.fd(), POLLIN, 0});
        owners.push_back({pid, Polled::Ended});
        if (child.killed)
            continue;
        if (child.errors.pipe) {
            fds.push_back({child.errors.pipe.get(), POLLIN, 0});
            owners.push_back({pid, Polled::Errors});
        }
        if (!child.connection)
            continue;
        if (child.connection->line) {
            fds.push_back({child.connection->line.get(), POLLIN, 0});
            owners.push_back({pid, Polled::Line});
        }
        // The peer's close stays signalled too, so the socket is left out once goneAt is set.
        if (child.connection->socket && !child.connection->goneAt) {
            fds.push_back({child.connection->socket.get(), POLLRDHUP, 0});
            owners.push_back({pid, Polled::Socket});
        }
    }
}

std::vector<ChildTable::Ended> ChildTable::reapEnded()
{
    std::vector<Ended> ended;
    for (auto it = children_.begin(); it != children_.end();) {
        if (!it->second.ended) {
            ++it;
            continue;
        }
        // A pidfd polls ready once its process has ended: a wait that finds nothing means it
        // was reaped by another wait, its status lost.
        const std::optional<int> status = it->second.process.reap();
        // What it wrote last comes before any word of its end.
        it->second.errors.read(it->first, true);
        // The child is moved out before its entry is erased, and its descriptors go with it to the
        // caller.
        ended.push_back({it->first, std::move(it->second), status.value_or(-1)});
        it = children_.erase(it);
    }
    return ended;
}

} // namespace nakazy::remote
