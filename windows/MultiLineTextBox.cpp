#include "MultiLineTextBox.h"

#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace nakazy {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// The text cut to `limit` characters; a CR LF that does not fit whole is dropped whole.
QString cutCarried(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    QString cut = text.left(limit);
    if (cut.endsWith(u'\r') && text.at(limit) == u'\n')
        cut.chop(1);
    return cut;
}

// A document holds a line break as a paragraph separator (Enter) or a line separator
// (Shift+Enter); either is carried as CR LF.
bool isBreak(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

int carriedWeight(QChar c)
{
    return isBreak(c) ? 2 : 1;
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
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MultiLineTextBox::stayOnTheText);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MultiLineTextBox::stayOnTheText);
}

QString MultiLineTextBox::text() const
{
    return edited_ ? editedText() : programText_;
}

void MultiLineTextBox::setText(const QString& text)
{
    programText_ = cutCarried(text, maxLength_);
    settingText_ = true;
    setPlainText(programText_); // a CR, an LF and a CR LF each start a new paragraph
    settingText_ = false;
    programContents_ = document()->toRawText();
    edited_ = false;
    // A text put in shows from its first line, the caret at its start, however far down the
    // text before it had been scrolled.
    moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(0);
}

// A box about one line high holds no whole line with its margins, so the scroll bar reaches
// one line past the last (the view scrolls by lines): the box would show nothing. It never
// goes further than the last line, which is the caret's while the user types at the end.
void MultiLineTextBox::stayOnTheText()
{
    QScrollBar* bar = verticalScrollBar();
    const int lastLine = std::max(0, document()->lineCount() - 1);
    if (bar->value() > lastLine)
        bar->setValue(lastLine);
}

// The text is painted down to the last line the view holds whole; the box's own background
// fills the rest.
void MultiLineTextBox::paintEvent(QPaintEvent* event)
{
    QPaintEvent wholeLines(event->region() & QRect(0, 0, viewport()->width(), wholeLinesBottom()));
    QPlainTextEdit::paintEvent(&wholeLines);
}

// The bottom of the last line that the view shows whole, in the view's coordinates; the view's
// bottom when not even the first line it shows fits whole.
int MultiLineTextBox::wholeLinesBottom() const
{
    const int height = viewport()->height();
    int bottom = 0;
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF place = blockBoundingGeometry(block).translated(offset);
        if (place.top() >= height)
            break;
        const QTextLayout* layout = block.layout();
        for (int line = 0; layout && line < layout->lineCount(); ++line) {
            const qreal lineBottom = place.top() + layout->lineAt(line).rect().bottom();
            if (lineBottom > height)
                return bottom > 0 ? bottom : height;
            bottom = static_cast<int>(std::ceil(lineBottom));
        }
    }
    return height;
}

// What the box shows, every line break as CR LF. The raw text keeps what toPlainText()
// would change (a no-break space would come back as a blank).
QString MultiLineTextBox::editedText() const
{
    const QString raw = document()->toRawText();
    QString text;
    text.reserve(raw.size() + 16);
    for (QChar c : raw) {
        if (isBreak(c))
            text += kCrLf;
        else
            text += c;
    }
    return text;
}

void MultiLineTextBox::noteChange(int position, int, int charsAdded)
{
    if (settingText_ || cutting_)
        return;
    lastChangeEnd_ = position + charsAdded;
    lastChangeAdded_ = charsAdded;
    // A change of the characters' formats alone is no edit.
    if (!edited_ && document()->toRawText() != programContents_)
        edited_ = true;
}

// Removes characters before `end`, not before `start`, until `excess` carried characters are
// gone or `start` is reached; a line break goes whole. Gives the position the removal ended at.
int MultiLineTextBox::removeFromEnd(int end, int start, int excess)
{
    int from = end;
    for (int removed = 0; from > start && removed < excess; --from)
        removed += carriedWeight(document()->characterAt(from - 1));
    if (from < end) {
        QTextCursor cursor(document());
        cursor.setPosition(from);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return from;
}

// Typing or pasting past the limit keeps only what fits of the text just put in, as a box
// with a maximum length refuses the rest. A text the program put in that grows past the
// limit once its line breaks count two (a stored text with lone line feeds) loses its end,
// as a longer text put into the box is cut.
void MultiLineTextBox::cutToLimit()
{
    if (!edited_ || cutting_)
        return;
    int excess = static_cast<int>(editedText().size()) - maxLength_;
    if (excess <= 0)
        return;
    cutting_ = true;
    const int end = std::min(lastChangeEnd_, document()->characterCount() - 1);
    const int caret = removeFromEnd(end, std::max(0, end - lastChangeAdded_), excess);
    excess = static_cast<int>(editedText().size()) - maxLength_;
    if (excess > 0)
        removeFromEnd(document()->characterCount() - 1, 0, excess);
    cutting_ = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(caret, document()->characterCount() - 1));
    setTextCursor(cursor);
}

} // namespace nakazy
