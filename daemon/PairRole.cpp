/*
 * Holds a server's role in a pair and the state its saves wait on. The constructor settles the
 * role, takeUp makes the wait's state on a primary, and look moves a standby to Promoted, the one
 * change of role after the start. sync_ ties them together: takeUp or look fills it, and
 * statusText reads from it how far the writes are protected.
 */
#include "PairRole.h"

#include "log/Log.h"
#include "register/PairRecord.h"
#include "wire/Admission.h"

namespace nakazy::remote {

namespace {

PairRole roleOf(ReplicationRole role)
{
    // Promoted never comes from here: a promoted server that starts again with its record still
    // Primary is a plain Primary.
    return role == ReplicationRole::Primary ? PairRole::Primary : PairRole::Standby;
}

} // namespace

const char* roleText(PairRole role)
{
    switch (role) {
    case PairRole::Alone:
        return "без пари";
    case PairRole::Primary:
        return "основний";
    case PairRole::Standby:
        return "резервний";
    case PairRole::Promoted:
        return "основний після promote";
    }
    // Reached only by a value outside the enum; with no default case, a compiler can warn of a
    // role left out above.
    return "?";
}

PairRoleState::PairRoleState(std::string folder, std::optional<ReplicationSettings> replication,
                             PairLinkSettings link)
    : folder_(std::move(folder)), replication_(std::move(replication)), link_(link)
{
    if (!replication_)
        return;
    // The record outweighs the settings: with Primary in the settings and Standby recorded, the
    // server starts as Standby. An empty folder has no record to ask.
    const std::optional<ReplicationRole> recorded =
        folder_.empty() ? std::nullopt : recordedRole(folder_);
    role_ = roleOf(recorded.value_or(replication_->role));
}

void PairRoleState::become(PairRole role, const std::string& meaning)
{
    // Logged before the assignment, while role_ still holds the old role.
    logEntry("Реплікація: роль сервера: " + std::string(roleText(role_)) + " → " + roleText(role) +
             (meaning.empty() ? "" : ": " + meaning));
    role_ = role;
}

Status PairRoleState::takeUp()
{
    if (role_ == PairRole::Alone)
        return Status::done();
    if (role_ == PairRole::Primary) {
        // The false here is true in look, where the wait starts out unprotected. On failure sync_
        // stays empty and the caller gets the reason.
        auto sync = SyncState::create(folder_, link_.syncWait, false, replication_->strict);
        if (const auto* problem = std::get_if<std::string>(&sync))
            return Status::failed(*problem);
        sync_ = std::get<SyncState>(std::move(sync));
    }
    logEntry("Реплікація: роль сервера: " + std::string(roleText(role_)));
    return Status::done();
}

bool PairRoleState::look()
{
    // The record is read only while the role is Standby, so the looks after a promotion cost
    // nothing; a record that is absent compares unequal to Primary and changes nothing.
    if (role_ != PairRole::Standby || recordedRole(folder_) != ReplicationRole::Primary)
        return false;
    // Its standby being the primary that died, it runs unprotected from now until a standby has
    // caught up.
    auto sync = SyncState::create(folder_, link_.syncWait, true, replication_->strict);
    if (const auto* problem = std::get_if<std::string>(&sync)) {
        // The role stays Standby after a failure, so each later look tries again; the comparison
        // keeps a repeated reason from filling the log.
        if (*problem != promotionProblem_)
            logEntry("Реплікація: реєстр став основним, але записи не чекатимуть резервного",
                     *problem);
        promotionProblem_ = *problem;
        return false;
    }
    // Set before the role changes, so that a role of Promoted always has its wait's state.
    sync_ = std::get<SyncState>(std::move(sync));
    become(PairRole::Promoted, "promote зробив реєстр основним: записи чекають резервного (без "
                               "захисту, доки він не наздожене) у з'єднаннях, відкритих відтепер");
    return true;
}

std::string PairRoleState::statusText() const
{
    if (role_ == PairRole::Alone)
        return "реєстр без пари";
    if (!isPrimary())
        return "резервний реєстр пари: записи приймає основний";
    const std::string role = std::string(roleText(role_)) + " реєстр пари: ";
    // The order is one of precedence: reasons for refusing writes come first, then writes that do
    // not wait, and only then whether they are protected.
    if (sync_ && sync_->fenced())
        return role + "записи не приймаються: основна тепер друга машина (nakazy-cli rejoin)";
    if (sync_ && sync_->writeGate() == SyncState::WriteGate::Cutoff)
        return role + "записи не приймаються: резервний не відповідає (pair-mode strict)";
    if (!sync_ || sync_->limit().count() == 0)
        return role + "записи не чекають резервного";
    if (const std::optional<std::time_t> since = sync_->unprotectedSince())
        return role + "записи незахищені (unprotected) з " + utcText(*since);
    return role + "записи захищені";
}

} // namespace nakazy::remote
