#include "FailureLog.h"

#include <QDateTime>
#include <cerrno>
#include <unistd.h>

namespace nakazy {

namespace {

QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            line += QLatin1String("\\\\");
            break;
        case u'\n':
            line += QLatin1String("\\n");
            break;
        case u'\r':
            line += QLatin1String("\\r");
            break;
        case u'\t':
            line += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                line += c;
        }
    }
    return line;
}

} // namespace

QString failureLogLine(const QString& time, long long pid, const QString& what,
                       const QString& reason, const QString& report)
{
    QString line = QStringLiteral("%1 nakazy[%2]: %3: %4")
                       .arg(time)
                       .arg(pid)
                       .arg(oneLine(what), oneLine(reason));
    if (!report.isEmpty())
        line += QStringLiteral(" Звіт: ") + oneLine(report);
    return line;
}

void logFailure(const QString& what, const QString& reason, const QString& report)
{
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QByteArray line =
        (failureLogLine(time, static_cast<long long>(getpid()), what, reason, report) + u'\n')
            .toUtf8();
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t n = write(STDERR_FILENO, line.constData() + written,
                                static_cast<size_t>(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

} // namespace nakazy
