#pragma once

#include <QString>

namespace nakazy {

// Writes a failure the user was told of to the program's log (log/Log.h) as one line:
// "TIME nakazy[PID]: WHAT: REASON: REPORT", the report left out when empty.
void logFailure(const QString& what, const QString& reason, const QString& report = {});

} // namespace nakazy
