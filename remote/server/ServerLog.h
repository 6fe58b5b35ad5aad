#pragma once

#include <string>
#include <string_view>

// The server's log: one line per event on standard error, for the journal. Each line is one
// write, so the lines of the connections' processes never mix. No text of a run is logged.
namespace nakazy::remote {

void logLine(std::string_view line);

// The time now as "2026-01-31T12:34:56Z".
std::string utcNow();

} // namespace nakazy::remote
