#include "ChildTable.h"

#include <csignal>

namespace nakazy::remote {

pid_t ChildTable::add(ChildKind kind, Pidfd process, std::optional<ConnectionWatch> connection)
{
    const pid_t pid = process.pid();
    Child& child = children_[pid];
    child.kind = kind;
    child.process = std::move(process);
    child.startedAt = Clock::now();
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
    child.killAt.reset();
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

void ChildTable::addPolled(std::vector<pollfd>& fds, std::vector<Owner>& owners) const
{
    for (const auto& [pid, child] : children_) {
        if (child.ended)
            continue;
        fds.push_back({child.process.fd(), POLLIN, 0});
        owners.push_back({pid, Polled::Ended});
        if (!child.connection || child.killed)
            continue;
        if (child.connection->line) {
            fds.push_back({child.connection->line.get(), POLLIN, 0});
            owners.push_back({pid, Polled::Line});
        }
        if (child.connection->errors) {
            fds.push_back({child.connection->errors.get(), POLLIN, 0});
            owners.push_back({pid, Polled::Errors});
        }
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
        ended.push_back({it->first, std::move(it->second), status.value_or(-1)});
        it = children_.erase(it);
    }
    return ended;
}

} // namespace nakazy::remote
