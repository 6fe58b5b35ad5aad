#pragma once

#include <string>
#include <string_view>

// What every executable of the project says for --version and for a usage error, the same way.
namespace nakazy {

// The exit status of a usage error, in every executable.
inline constexpr int kExitUsage = 2;

// "PROGRAM VERSION", the version being the project's.
std::string versionLine(std::string_view program);

// Two lines: "PROGRAM: PROBLEM", then "Використання: USAGE; спробуйте --help".
std::string usageErrorText(std::string_view program, std::string_view problem,
                           std::string_view usage);

} // namespace nakazy
