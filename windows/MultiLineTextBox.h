#pragma once

#include "FieldBox.h"

#include <QPlainTextEdit>

namespace nakazy {

// A multi-line text box of the classic forms: the text wraps, Enter starts a new line, Tab
// moves on to the next control, and the text holds at most maxLength() characters.
// Its text, as the program reads and writes it, carries every line break as CR LF, and a
// line break counts two characters towards the limit, as it does in the register.
class MultiLineTextBox : public QPlainTextEdit, public FieldBox
{
    Q_OBJECT

public:
    MultiLineTextBox(int maxLength, QWidget* parent);

    int maxLength() const override { return maxLength_; }

    // The text with CR LF line breaks.
    QString text() const override;
    // Shows `text` (CR LF, CR or LF break a line), cut to maxLength() characters.
    void setText(const QString& text) override;

    QWidget* widget() override { return this; }

private:
    void noteChange(int position, int charsRemoved, int charsAdded);
    void cutToLimit();
    int carriedLength() const;

    int maxLength_;
    int lastChangeEnd_ = 0;
    bool cutting_ = false;
};

} // namespace nakazy
