#pragma once

#include "serverlink/LinkFailure.h"

#include <optional>
#include <string_view>

// Reading GT.M's error reports ($ZSTATUS: "number,place,%GTM-E-MNEMONIC, text...").
namespace nakazy::detail {

// What kind of register failure the report tells of, if any: its global directory or
// database cannot be opened, read or written, it needs recovery, or GT.M's own installation
// is missing. An error of the code run (a division by zero, an undefined name) is none.
// A database file that cannot be opened but can be read is told as read-only when this
// process may not write it (the report names the file; it is looked at now).
std::optional<LinkFailure> registerFailureIn(std::string_view report);

// Whether registerFailureIn() finds a failure.
bool reportsRegisterFailure(std::string_view report);

// Whether a run's error text is GT.M's own report of an error, or of a write refused because
// GT.M could not write the journal (a full disk), rather than the register's answer.
bool isGtmErrorReport(std::string_view text);

} // namespace nakazy::detail
