#include "ErrorLine.h"

#include "FailureLog.h"

#include <QFontMetrics>
#include <QLabel>

namespace nakazy {

namespace {

const QString kStartNoticeWords = QStringLiteral("Зауваження до реєстру");
const QString kWaitingWords = QStringLiteral("Чекаю на сервер…");

QString fromU16(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A tooltip that shows `paragraphs` as plain text, wrapped to the screen. Rich text wraps
// where plain text would make one line as wide as the report; pre-wrap keeps the report's
// own blanks and line breaks (GT.M puts two blanks between its sentences).
// A CR LF is one line break, as a lone CR or LF is.
QString plainToolTip(const QStringList& paragraphs)
{
    QString tip;
    for (QString paragraph : paragraphs)
        if (!paragraph.isEmpty()) {
            paragraph.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            paragraph.replace(u'\r', u'\n');
            tip += QStringLiteral("<p style=\"white-space:pre-wrap\">") +
                   paragraph.toHtmlEscaped() + QStringLiteral("</p>");
        }
    return tip;
}

} // namespace

ErrorLine::ErrorLine(QLabel& label) : label_(label) {}

QStringList ErrorLine::shortSentences()
{
    QStringList sentences = {kStartNoticeWords, kWaitingWords};
    for (const LinkFailure kind : linkFailureKinds())
        sentences << fromU16(linkFailureShortSentence(kind));
    return sentences;
}

void ErrorLine::clear()
{
    show({}, {});
}

// As it comes: the caption is the report, however far the line shows it.
void ErrorLine::showServerReport(const std::u16string& report)
{
    const QString text = QString::fromStdU16String(report);
    label_.setText(fitted(text));
    label_.setToolTip(plainToolTip({text}));
    showsLinkFailure_ = false;
}

void ErrorLine::showWaiting(const QString& awaited)
{
    if (!waiting_) {
        textBeforeWait_ = label_.text();
        toolTipBeforeWait_ = label_.toolTip();
    }
    waiting_ = true;
    label_.setText(fitted(kWaitingWords));
    label_.setToolTip(plainToolTip({awaited}));
}

void ErrorLine::endWaiting()
{
    if (!waiting_)
        return;
    waiting_ = false;
    label_.setText(textBeforeWait_);
    label_.setToolTip(toolTipBeforeWait_);
}

void ErrorLine::showStartNotice(const std::u16string& notice)
{
    if (notice.empty())
        show({}, {});
    else
        show(kStartNoticeWords, {QString::fromStdU16String(notice)});
}

bool ErrorLine::tellLinkFailure(const ServerLink& link, const QString& operation, Calls calls)
{
    noteLink(link);
    const std::uint64_t workedBefore = workedRunsSeen_;
    workedRunsSeen_ = link.workedRuns();
    if (const ServerLink::LinkFailureRecord* failure = showNewLinkFailure(link)) {
        logFailure(operation, fromU16(linkFailureSentence(failure->kind)),
                   QString::fromStdU16String(failure->report));
        return true;
    }
    if (showsLinkFailure_ && calls == Calls::useTheRegister && workedRunsSeen_ != workedBefore)
        clear();
    return false;
}

const ServerLink::LinkFailureRecord* ErrorLine::showNewLinkFailure(const ServerLink& link)
{
    noteLink(link);
    const ServerLink::LinkFailureRecord& last = link.lastLinkFailure();
    if (last.count == toldFailures_)
        return nullptr;
    toldFailures_ = last.count;
    workedRunsSeen_ = link.workedRuns(); // runs before the failure do not end its words
    show(fromU16(linkFailureShortSentence(last.kind)),
         {fromU16(linkFailureSentence(last.kind)), QString::fromStdU16String(last.report)});
    showsLinkFailure_ = true;
    return &last;
}

void ErrorLine::noteLink(const ServerLink& link)
{
    if (&link == toldLink_)
        return;
    toldLink_ = &link; // made anew: its counts start again
    toldFailures_ = 0;
    workedRunsSeen_ = 0;
}

// The line shows `words`, cut with "…" where the window's font makes them wider than the
// line; the tooltip shows the paragraphs.
void ErrorLine::show(const QString& words, const QStringList& paragraphs)
{
    label_.setText(fitted(words));
    label_.setToolTip(plainToolTip(paragraphs));
    showsLinkFailure_ = false;
}

// On one line: a line break would push the text out of the line's sight.
QString ErrorLine::fitted(const QString& words) const
{
    QString line = words;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar lineBreak : {QChar(u'\r'), QChar(u'\n'), QChar(QChar::LineSeparator),
                                  QChar(QChar::ParagraphSeparator)})
        line.replace(lineBreak, u' ');
    const int width = label_.contentsRect().width();
    return QFontMetrics(label_.font()).elidedText(line, Qt::ElideRight, width);
}

} // namespace nakazy
