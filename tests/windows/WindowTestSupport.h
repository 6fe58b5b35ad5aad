#pragma once

#include "windows/FReestNAK.h"
#include "windows/MessageBoxes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QString>
#include <QTest>
#include <deque>
#include <memory>
#include <vector>

namespace nakazy::test {

struct Message
{
    int style;
    QString caption;
    QString text;
};

// The window's message boxes, answered at once and recorded: with the answers queued in
// `answers`, in turn; without one, a question is cancelled and any other box gets OK.
class MessageRecorder
{
public:
    MessageBox seam()
    {
        return [this](int style, const QString& caption, const QString& text) {
            messages.push_back({style, caption, text});
            if (!answers.empty()) {
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            }
            return style == kMessageYesNoCancelQuestion ? kAnswerCancel : kAnswerOk;
        };
    }
    QStringList texts() const
    {
        QStringList list;
        for (const Message& message : messages)
            list << message.text;
        return list;
    }

    std::vector<Message> messages;
    std::deque<int> answers;
};

template <typename Widget> Widget* child(const QWidget& window, const char* name)
{
    return window.findChild<Widget*>(QString::fromLatin1(name));
}

inline QString fromU16(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

} // namespace nakazy::test
