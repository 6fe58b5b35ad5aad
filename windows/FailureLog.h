#pragma once

#include <QString>

namespace nakazy {

// Writes one line to standard error (which the journal of a desktop session collects):
// "TIME nakazy[PID]: WHAT: REASON Звіт: REPORT", the time in UTC to the millisecond, the
// report left out when empty. Line breaks, tabs and other control characters in the texts are
// written as escapes (\n, \r, \t, \\, \xHH; \u2028 and \u2029), so a report is always one line; the
// line is written by one write, so lines of several threads or processes do not mix.
void logFailure(const QString& what, const QString& reason, const QString& report = {});

// The line logFailure() writes at `time` (ISO 8601, UTC) by process `pid`, without its end.
QString failureLogLine(const QString& time, long long pid, const QString& what,
                       const QString& reason, const QString& report);

} // namespace nakazy
