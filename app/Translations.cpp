/*
 * Loads Qt's qtbase catalogue, then the program's own, each as a translator parented to app; one
 * that fails to load is deleted rather than installed.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installTranslations(QCoreApplication& app, const QLocale& locale, const QString& folder) {
    auto* qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;

    auto* own = new QTranslator(&app);
    if (!own->load(locale, QStringLiteral("clipvane"), QStringLiteral("_"), folder)) {
        delete own;
        // False speaks only of the program's own catalogue; Qt's may still have been installed.
        return false;
    }
    QCoreApplication::installTranslator(own);
    return true;
}
