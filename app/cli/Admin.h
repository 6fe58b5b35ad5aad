#pragma once

#include "Command.h"
#include "serverlink/ServerLink.h"

#include <ostream>

// The administrator's commands of nakazy-cli, run on the machine that holds the register: export,
// import, delete and history through the register calls; backup, restore, check and env on the
// register's files with GT.M's own tools. Each answers the program's exit status.
namespace nakazy::cli {

// export YEAR [FILE], export --all [FILE]: CSV with a byte-order mark, every field whole.
int exportOrders(const Command& command, const LinkAccess& link, std::ostream& out,
                 std::ostream& err);

// import FILE: every row checked first, the whole file refused on any bad row; then each order
// written in one transaction.
int importOrders(const Command& command, const LinkAccess& link, std::ostream& out,
                 std::ostream& err);

// delete YEAR NUMBER --yes
int deleteOrder(const Command& command, const LinkAccess& link, std::ostream& out,
                std::ostream& err);

// history YEAR NUMBER: the recorded changes, newest first.
int showHistory(const Command& command, const LinkAccess& link, std::ostream& out,
                std::ostream& err);

// backup FOLDER, restore FOLDER, check, env: done by GT.M's tools in child processes; this
// process never opens the register (a restore needs it closed by everyone).
int maintainRegister(const Command& command, std::ostream& out, std::ostream& err);

// replication status: this host's part of a pair, on standard output; 0 healthy, 1 lagging
// beyond the limit, 3 broken (or no replication).
int showReplicationStatus(const Command& command, std::ostream& out, std::ostream& err);

// promote --yes (this host's standby made the primary), rejoin (the old primary made the new
// one's standby), switchover --yes (this host's primary, its server stopped, made the standby
// once the standby has everything): 0 done, 1 refused (why on standard error), 3 the register
// cannot be reached.
int changePairRole(const Command& command, std::ostream& out, std::ostream& err);

// The header row of an export, which an import expects first.
const std::vector<std::string>& exportHeader();

} // namespace nakazy::cli
