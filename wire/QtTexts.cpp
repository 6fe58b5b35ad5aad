/*
 * Loads Qt's Ukrainian catalogue into a translator the application owns, and installs it.
 */
#include "QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace nakazy {

bool useUkrainianQtTexts(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_uk"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A translator without a catalogue goes at once, not with the application.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace nakazy
