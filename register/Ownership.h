#pragma once

#include "base/Status.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

// Whose a register's folder and files are and who besides may use them, as a program's start
// checks them (acting as the owner is Owner.h).
namespace nakazy::detail {

// Done when nobody but the owner (and, for a shared register, its group) can read or write the
// register's folder and files; else failed with a sentence naming those others can use, with
// their modes (the register is used all the same: the start tells it).
Status exposureReport(const std::filesystem::path& folder);

// Done when the register folder and its files are the account's own: none of them a symbolic
// link, none another account's, none that others may write (the folder's owner and group may,
// in a register shared by a group, and its files may be any member's, in the register's
// group); else failed with a sentence that refuses the register and says what to mend. Only
// the folder and the register's files are looked at, not the folders above it.
Status foreignRegisterReport(const std::filesystem::path& folder);

// The name of `account` in the account database, else its number.
std::string accountName(uid_t account);

} // namespace nakazy::detail
