#pragma once

#include <QLabel>

namespace nakazy {

// A label of one line of plain text drawn with a thin dark outline, so that a light text
// (the workstation's name, white on the window's grey) reads on a light background while both
// keep their colours.
class OutlinedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit OutlinedLabel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nakazy
