#pragma once

#include <string>

// The process environment that GT.M reads when it starts, and that its utilities started
// from this process inherit.
namespace nakazy {

// The UTF-8 build folder of GT.M (what gtm_dist names).
const std::string& gtmDistFolder();

// Sets gtm_dist, UTF-8 mode (gtm_chset, gtm_icu_version, a UTF-8 locale), the call-in table
// (GTMCI), the date form, a journal that is never switched off (gtm_error_on_jnl_file_lost)
// and the routine search path: the folders of gtmroutines when it is
// set come first, the register's own routines after them. gtmgbldir is not touched.
// Done once per process; returns "" or a report of what is wrong.
std::string prepareGtmEnvironment();

} // namespace nakazy
