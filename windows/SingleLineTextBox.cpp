/*
 * Sets up a line edit whose maximum length is given at construction.
 */
#include "SingleLineTextBox.h"

namespace nakazy {

SingleLineTextBox::SingleLineTextBox(int maxLength, QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(maxLength);
}

} // namespace nakazy
