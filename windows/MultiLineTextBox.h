#pragma once

#include "FieldBox.h"

#include <QPlainTextEdit>

namespace nakazy {

// A multi-line text box of the classic forms: the text wraps, Enter starts a new line, Tab
// moves on to the next control, and the text holds at most maxLength() characters.
//
// Its text, as the program reads it, is exactly what the program put in (cut to the limit)
// until the user edits the box: a text stored by another program keeps its line feeds and
// carriage returns as they were. Once the user has edited it, the text carries every line
// break as CR LF, as a typed Enter does, and a line break counts two characters towards the
// limit, as it does in the register.
//
// A text the program puts in shows from its first line, with the caret at its start; while the
// user types, the caret's line stays in view, and the box never scrolls past its last line.
// Only whole lines show: a box one line high shows no strip of the next.
class MultiLineTextBox : public QPlainTextEdit, public FieldBox
{
    Q_OBJECT

public:
    MultiLineTextBox(int maxLength, QWidget* parent);

    int maxLength() const override { return maxLength_; }

    QString text() const override;
    // Shows `text` (CR LF, CR or LF break a line), cut to maxLength() characters; the box
    // counts as not edited until the user changes it.
    void setText(const QString& text) override;

    // Whether the user has changed the text since the program last put one in.
    bool edited() const { return edited_; }

    QWidget* widget() override { return this; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int wholeLinesBottom() const;
    QString editedText() const;
    void noteChange(int position, int charsRemoved, int charsAdded);
    void cutToLimit();
    void stayOnTheText();
    int removeFromEnd(int end, int start, int excess);

    int maxLength_;
    QString programText_;
    QString programContents_; // the document's raw text as setText left it
    bool edited_ = false;
    bool settingText_ = false;
    bool cutting_ = false;
    int lastChangeEnd_ = 0;
    int lastChangeAdded_ = 0;
};

} // namespace nakazy
