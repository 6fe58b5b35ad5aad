#pragma once

#include <QString>

class QWidget;

namespace nakazy {

// One of the order card's field boxes Text(0) to Text(4), whatever kind of box it is: a text
// the program reads and writes, held to at most maxLength() characters.
class FieldBox
{
public:
    virtual ~FieldBox() = default;

    virtual QString text() const = 0;
    // Shows `text`, cut to maxLength() characters.
    virtual void setText(const QString& text) = 0;
    virtual int maxLength() const = 0;

    // The box as a control of its window.
    virtual QWidget* widget() = 0;
};

} // namespace nakazy
