#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The administrator's commands of nakazy-cli that work on the register's files with GT.M's own
// tools (backup, restore, check, env). They run only on the machine that holds the register.
namespace nakazy::cli {

// Runs `arguments` (argv[1..]) when they name one of these commands and gives the exit status;
// nothing for any other command. `remote`: this machine's programs reach a register server,
// so there is no register here to work on (refused).
std::optional<int> runAdminCommand(const std::vector<std::string>& arguments, bool remote,
                                   std::ostream& out, std::ostream& err);

} // namespace nakazy::cli
