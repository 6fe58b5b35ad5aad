#pragma once

#include "CliProcess.h"

#include <string>
#include <sys/types.h>
#include <vector>

// nakazy-cli run as another account (nobody above all) from a working folder of the test's
// choosing, as a service or a monitoring check runs it.
namespace nakazy::test {

struct Account
{
    uid_t uid = 65534;
    gid_t gid = 65534;
    std::vector<gid_t> groups = {}; // supplementary groups; none when empty
};

// The built nakazy-cli when `account` may run it and read its data where they lie; else a copy
// of both in a folder every account may reach (a checkout in a folder the account cannot
// enter), made once and removed when the test ends.
std::string cliFor(const Account& account);

// nakazy-cli run as `account` in `workingFolder` (entered first: the account itself may not
// be able to), with this process's environment and `changes`.
CliResult runCliAs(const Account& account, const std::string& workingFolder,
                   const std::vector<std::string>& arguments,
                   const EnvironmentChanges& changes = {});

} // namespace nakazy::test
