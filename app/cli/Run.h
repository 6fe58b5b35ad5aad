#pragma once

#include "Command.h"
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
// The link is reached only when the command needs the register.
int runCommand(const Command& command, const LinkAccess& link, std::ostream& out,
               std::ostream& err);

} // namespace nakazy::cli
