#pragma once

#include "serverlink/ServerLink.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

class QLabel;

namespace nakazy {

// The main window's error line `Error`: what went wrong, as the window tells it.
//   - A report of the server's code is the line's caption as it comes, the tooltip holding
//     it whole.
//   - A failure of the link itself (the register cannot be reached, opened or written) shows
//     as a few words for the clerk that fit the line; the tooltip holds the whole sentence,
//     what to do included, and the engine's report. It is logged to standard error once.
//   - So does what the engine's start found worth telling (the register recovered after a
//     crash, its files open to others): the words for it, the notice in the tooltip.
//   - While the program waits on the register server (ServerWait), a few words say so, the
//     tooltip what for; then the line shows again what it showed.
// A link failure's words stay until a run through the link has worked since, or the line is
// set again; a server's report stays until the line is set again.
class ErrorLine
{
public:
    explicit ErrorLine(QLabel& label);

    // Every text of a few words the line shows for the clerk.
    static QStringList shortSentences();

    void clear();
    // The report as it comes, cut with "…" where it is wider than the line.
    void showServerReport(const std::u16string& report);
    void showStartNotice(const std::u16string& notice);

    void showWaiting(const QString& awaited);
    void endWaiting();

    // After the register calls of `operation` on `link`: a failure of the link the line has
    // not told yet is shown and logged (true). Else, when these calls used the register (not
    // only the engine, as the current year does, which works without it), the words of a
    // failure told before go once one of their runs has worked.
    enum class Calls
    {
        useTheRegister,
        leaveTheRegister
    };
    bool tellLinkFailure(const ServerLink& link, const QString& operation,
                         Calls calls = Calls::useTheRegister);
    // The same failure, shown but not logged: for a caller that logs a line of its own.
    const ServerLink::LinkFailureRecord* showNewLinkFailure(const ServerLink& link);

private:
    void show(const QString& words, const QStringList& paragraphs);
    QString fitted(const QString& words) const;

    QLabel& label_;
    void noteLink(const ServerLink& link);

    // The link whose failures the line has told, how many of them, and how many of its runs
    // had worked when the line last looked.
    const ServerLink* toldLink_ = nullptr;
    std::uint64_t toldFailures_ = 0;
    std::uint64_t workedRunsSeen_ = 0;
    bool showsLinkFailure_ = false;

    // What the line showed before a wait on the server.
    bool waiting_ = false;
    QString textBeforeWait_;
    QString toolTipBeforeWait_;
};

} // namespace nakazy
