#pragma once

#include <QString>
#include <functional>

class QWidget;

// The program's message boxes, reached through one function so that a test can answer them.
namespace nakazy {

// Windows message box styles: OK only, with no icon, an exclamation or an information icon;
// Yes, No and Cancel with a question mark.
inline constexpr int kMessagePlain = 0;
inline constexpr int kMessageExclamation = 48;
inline constexpr int kMessageInformation = 64;
inline constexpr int kMessageYesNoCancelQuestion = 3 + 32;

// The button the user answered with, as Windows numbers them.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// The application's title, the caption of messages that belong to no document.
inline const QString kApplicationTitle = QStringLiteral("Реєстр наказів");

// Shows `text` under `caption` with the style's buttons and icon and returns the answer once
// it is given.
using MessageBox = std::function<int(int style, const QString& caption, const QString& text)>;

// A modal QMessageBox over `parent`, wide enough for its caption; a box closed without a
// button answers Cancel when it has one, else OK.
MessageBox realMessageBox(QWidget* parent);

} // namespace nakazy
