/*
 * Limits a line edit's length and undoes QLineEdit::setText's move of the caret to the end.
 */
#include "SingleLineTextBox.h"

namespace nakazy {

SingleLineTextBox::SingleLineTextBox(int maxLength, QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(maxLength);
}

void SingleLineTextBox::setText(const QString& text)
{
    QLineEdit::setText(text);
    setCursorPosition(0);
}

} // namespace nakazy
