/*
 * Joins what failed and why into one UTF-8 entry for the log.
 */
#include "FailureLog.h"

#include "log/Log.h"

namespace nakazy {

void logFailure(const QString& what, const QString& reason, const QString& report)
{
    logEntry((what + QStringLiteral(": ") + reason).toStdString(), report.toStdString());
}

} // namespace nakazy
