#pragma once

#include <string_view>

// Reading GT.M's error reports ($ZSTATUS: "number,place,%GTM-E-MNEMONIC, text...").
namespace nakazy::detail {

// Whether the report tells that the register itself could not be used: its global directory
// or database cannot be opened, read or written, it needs recovery, or GT.M's own
// installation is missing. An error of the code run (a division by zero, an undefined
// name) is not such a failure.
bool reportsRegisterFailure(std::string_view report);

} // namespace nakazy::detail
