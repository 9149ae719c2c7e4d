#pragma once
#include <QLocale>
#include <QString>

class QCoreApplication;

// Installs the program's translation for locale, and Qt's own for the texts
// of its standard buttons and dialogs, where there are any; English needs
// none. Looks for clipvane_<language>.qm in folder (the program's resources
// unless told otherwise). Returns whether the program's own was found.
bool installTranslations(QCoreApplication& app, const QLocale& locale,
                         const QString& folder = QStringLiteral(":/translations"));
