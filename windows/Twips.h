#pragma once

#include <QRect>

// Positions and sizes of the windows are kept in twips (1/1440 inch) and placed in
// device-independent pixels: 15 twips make one pixel at 96 dpi, so the windows scale with
// the screen's device pixel ratio.
namespace nakazy {

inline constexpr int kTwipsPerPixel = 15;

constexpr int twips(int value)
{
    // Round to the nearest pixel, also for negative positions.
    return value >= 0 ? (value + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-value + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

// A horizontal line from (x1, y) to (x2, y), one pixel high.
constexpr QRect twipsHorizontalLine(int x1, int x2, int y)
{
    return QRect(twips(x1), twips(y), twips(x2) - twips(x1) + 1, 1);
}

} // namespace nakazy
