#pragma once

#include <QCursor>
#include <QPixmap>
#include <QPoint>
#include <QSize>

// Pictures of the about window, drawn in code so the program carries no image files.
namespace nakazy {

inline constexpr QSize kProductPictureSize{101, 117};
inline constexpr QSize kHandCursorSize{32, 32};
// The tip of the index finger.
inline constexpr QPoint kHandHotSpot{12, 1};

// The product's picture: a stack of orders under a seal.
QPixmap productPicture();

// A pointing hand, the pointer over the about window.
QCursor pointingHandCursor();

} // namespace nakazy
