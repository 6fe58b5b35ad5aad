#pragma once

#include <QString>
#include <functional>

class QWidget;

// The program's message boxes, reached through one function so that a test can answer them.
namespace nakazy {

// Windows message box styles: OK only, with no icon, an exclamation or an information icon.
inline constexpr int kMessagePlain = 0;
inline constexpr int kMessageExclamation = 48;
inline constexpr int kMessageInformation = 64;

// The application's title, the caption of messages that belong to no document.
inline const QString kApplicationTitle = QStringLiteral("Реєстр наказів");

// Shows `text` under `caption` with the style's icon and returns once it is answered.
using MessageBox = std::function<void(int style, const QString& caption, const QString& text)>;

// A modal QMessageBox over `parent`, OK only, wide enough for its caption.
MessageBox realMessageBox(QWidget* parent);

} // namespace nakazy
