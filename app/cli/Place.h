#pragma once

#include "Command.h"
#include "register/Opening.h"

#include <ostream>
#include <string>
#include <vector>

// Which register a command of nakazy-cli works on, and as whom.
namespace nakazy::cli {

// Before the command runs: the register that --register or --server-config names is chosen
// for this process; the file an import reads or an export writes is opened by the account
// that ran the command; then, for a command on a register of this machine, this process acts
// as the register's owner (actAsRegisterOwner), or, run by another account, refuses with the
// `sudo -u OWNER` line that runs the same command as the owner. kExitDone to go on, else the
// exit status, the report on `err`.
int takeRegister(Command& command, const std::vector<std::string>& arguments, std::ostream& err);

// The folder nakazy-server's settings file names as its register (its setting `register`), or
// a report of why none: the file cannot be read, does not name one, or has a setting the
// server would refuse (told with the file and line).
struct SettingsRegister
{
    std::string folder;
    std::string report;
};
SettingsRegister registerOfServerSettings(const std::string& file);

} // namespace nakazy::cli
