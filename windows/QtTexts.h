#pragma once

class QCoreApplication;

namespace nakazy {

// Qt's own texts (the context menus of the boxes, the standard buttons) in Ukrainian,
// whatever the machine's locale: installs Qt's Ukrainian catalogue qtbase_uk from Qt's
// translations folder (Debian's qt6-translations-l10n). Returns whether it was found.
bool useUkrainianQtTexts(QCoreApplication& application);

} // namespace nakazy
