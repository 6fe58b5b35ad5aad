#include "MultiLineTextBox.h"

#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace nakazy {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// The text cut to `limit` characters, CR LF counting two; a break that does not fit whole
// is dropped whole.
QString cutCarried(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    QString cut = text.left(limit);
    if (cut.endsWith(u'\r') && text.at(limit) == u'\n')
        cut.chop(1);
    return cut;
}
} // namespace

MultiLineTextBox::MultiLineTextBox(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent), maxLength_(maxLength)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The margin keeps a second line of a one-line-high box out of sight until it scrolls in.
    document()->setDocumentMargin(2);
    connect(document(), &QTextDocument::contentsChange, this, &MultiLineTextBox::noteChange);
    connect(this, &QPlainTextEdit::textChanged, this, &MultiLineTextBox::cutToLimit);
}

QString MultiLineTextBox::text() const
{
    QString plain = toPlainText();
    plain.replace(u'\n', kCrLf);
    return plain;
}

void MultiLineTextBox::setText(const QString& text)
{
    QString shown = cutCarried(text, maxLength_);
    shown.replace(kCrLf, QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    setPlainText(shown);
}

int MultiLineTextBox::carriedLength() const
{
    const QTextDocument* doc = document();
    // characterCount() holds one paragraph separator per block, the last one included.
    const int breaks = doc->blockCount() - 1;
    return doc->characterCount() - 1 + breaks;
}

void MultiLineTextBox::noteChange(int position, int, int charsAdded)
{
    lastChangeEnd_ = position + charsAdded;
}

// Typing or pasting past the limit keeps only what fits of the text just put in, as a box
// with a maximum length refuses the rest.
void MultiLineTextBox::cutToLimit()
{
    if (cutting_ || carriedLength() <= maxLength_)
        return;
    cutting_ = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    int end = std::min(lastChangeEnd_, document()->characterCount() - 1);
    while (carriedLength() > maxLength_ && end > 0) {
        cursor.setPosition(end);
        cursor.deletePreviousChar();
        --end;
    }
    cursor.endEditBlock();
    cutting_ = false;
    QTextCursor caret = textCursor();
    caret.setPosition(std::max(0, end));
    setTextCursor(caret);
}

} // namespace nakazy
