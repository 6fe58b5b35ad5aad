#pragma once

#include "Verb.h"
#include "register/Maintenance.h"
#include "replication/Replication.h"

#include <functional>
#include <string>
#include <vector>

// The administrator's verbs of nakazy-cli, run on the machine that holds the register: export,
// import, delete and history through the register calls; backup, restore, check and env on the
// register's files with GT.M's own tools; the pair's status and role changes. Each answers the
// program's exit status.
namespace nakazy::cli {

// export YEAR [FILE], export --all [FILE]: CSV with a byte-order mark, every field whole.
int exportOrders(const ExportRequest& request, const RunContext& context);

// import FILE: every row checked first, the whole file refused on any bad row; then each order
// written in one transaction.
int importOrders(const ImportRequest& request, const RunContext& context);

// delete YEAR NUMBER --yes
int deleteOrder(const OrderKey& key, const RunContext& context);

// history YEAR NUMBER: the recorded changes, newest first.
int showHistory(const OrderKey& key, const RunContext& context);

// backup FOLDER, restore FOLDER, check, env: what GT.M's tools did in child processes (this
// process never opens the register: a restore needs it closed by everyone).
int reportMaintenance(const MaintenanceOutcome& outcome, const RunContext& context);

// replication status: this host's part of a pair, on standard output; 0 healthy, 1 lagging
// beyond the limit, 3 broken (or no replication).
int showReplicationStatus(const LagLimit& limit, const RunContext& context);

// promote --yes (promoteStandby), rejoin (rejoinAsStandby), switchover --yes
// (handOverToStandby) on this machine's register: 0 done, 1 refused (why on standard error),
// 3 the register cannot be reached.
int changePairRole(const std::function<PairChange(const std::string& folder)>& change,
                   const RunContext& context);

// The header row of an export, which an import expects first.
const std::vector<std::string>& exportHeader();

} // namespace nakazy::cli
