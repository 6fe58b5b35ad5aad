#pragma once

#include "Command.h"
#include "Verb.h"
#include "app/usage/Usage.h"
#include "serverlink/ServerLink.h"

#include <ostream>

namespace nakazy::cli {

// Exit codes of the program: scripts tell a typo (2) from a register that cannot be used (3).
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = nakazy::kExitUsage;
inline constexpr int kExitRegister = 3; // cannot be reached or needs recovery

// Runs one command over the register calls and prints its outcome (UTF-8, escaped texts).
// The link is reached only when the command needs the register; an administrator's command
// is refused where a register server keeps the register.
int runCommand(const Command& command, const LinkAccess& link, std::ostream& out,
               std::ostream& err);

// The verbs of any register, as the window calls it (the administrator's are in Admin.h).
int showHelp(const RunContext& context);
int showVersion(const RunContext& context);
int listYears(const RunContext& context);
int currentYear(const RunContext& context);
int listOrders(const YearArgument& year, const RunContext& context);
int showOrder(const OrderKey& key, const RunContext& context);
int writeOrder(const OrderCard& card, const RunContext& context);

} // namespace nakazy::cli
