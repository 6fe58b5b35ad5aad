#pragma once

#include "tests/support/StandardErrorCapture.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <unistd.h>

namespace nakazy::test {

// The log lines of this process among what `capture` holds, in order.
inline QStringList logLinesOf(const StandardErrorCapture& capture)
{
    static const QRegularExpression logLine(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\S+\\[%1\\]: ")
            .arg(getpid()));
    QStringList lines;
    for (const QString& line : QString::fromStdString(capture.text()).split(u'\n'))
        if (logLine.match(line).hasMatch())
            lines << line;
    return lines;
}

} // namespace nakazy::test
