#pragma once

class QCoreApplication;

namespace nakazy {

// Qt's own texts in Ukrainian, whatever the machine's locale: the window's (the context menus
// of the boxes, the standard buttons) and those of TLS that a report of the remote register
// quotes (why a server's certificate was not trusted), so that the window and nakazy-cli say
// the same sentences. Installs Qt's Ukrainian catalogue qtbase_uk from Qt's translations
// folder (Debian's qt6-translations-l10n). Returns whether it was found.
bool useUkrainianQtTexts(QCoreApplication& application);

} // namespace nakazy
