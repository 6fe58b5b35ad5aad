#pragma once

#include "FieldBox.h"

#include <QLineEdit>

namespace nakazy {

// A one-line field box; QLineEdit itself cuts a longer text to its maximum length. A text the
// program puts in shows from its start, the caret before its first character.
class SingleLineTextBox : public QLineEdit, public FieldBox
{
    Q_OBJECT

public:
    SingleLineTextBox(int maxLength, QWidget* parent);

    QString text() const override { return QLineEdit::text(); }
    void setText(const QString& text) override;
    int maxLength() const override { return QLineEdit::maxLength(); }
    QWidget* widget() override { return this; }
};

} // namespace nakazy
