#pragma once

#include "base/Status.h"

#include <string>
#include <vector>

// The process environment that GT.M reads when it starts, and that its utilities started
// from this process inherit.
namespace nakazy {

// The UTF-8 build folder of GT.M found by prepareGtmEnvironment (what gtm_dist names), "" before.
const std::string& gtmDistFolder();

// Finds GT.M's UTF-8 build and ICU, the program's routines and call-in table, and sets gtm_dist,
// UTF-8 mode (gtm_chset, gtm_icu_version unless set, a UTF-8 locale), the call-in table (GTMCI),
// the date form, a journal that is never switched off (gtm_error_on_jnl_file_lost) and the
// routine search path: GT.M's utilities, then the folders of gtmroutines when it is set, then
// the register's own routines, compiled by the program into a folder of the user's cache that
// only the user can write (CompiledRoutines.h).
// NAKAZY_ACTOR, who the register records as the writer of a change, is the account's name
// unless it is set already. gtmgbldir is not touched. Everything GT.M would end the process for is
// checked here instead. Done once per process: done, or a report of what is wrong.
Status prepareGtmEnvironment();

// What prepareGtmEnvironment found worth telling the user (and logged): a folder of compiled
// routines it did not trust.
const std::vector<std::string>& gtmEnvironmentNotices();

// GT.M takes standard input and output as its principal device: a server's process points them
// at nothing, so that no run can read or write the service's own streams. Standard error stays
// the log.
void quietStandardStreams();

} // namespace nakazy
