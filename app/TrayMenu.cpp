/*
 * Lists the tray menu's entries top to bottom and formats the About caption from the build's four
 * version numbers; the captions are translated under the TrayMenu context.
 */
#include "app/TrayMenu.h"

#include <QCoreApplication>

#include "Version.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(TrayMenu)
};
}  // namespace

QList<TrayMenuItem> trayMenuItems(int monitorCount) {
    QList<TrayMenuItem> items;
    items.append({QStringLiteral("captureAction1"), Texts::tr("&Print screen"), TrayMenuItem::Capture, 0});
    // Monitor k, counted from 0, gets the name captureAction<k+1> and the number k+1 in its
    // caption; for monitorCount 3 the names are captureAction1 to captureAction3, with indices 0,
    // 1 and 2. A count of 0 or less still yields the first item.
    for (int k = 1; k < monitorCount; ++k)
        items.append({QStringLiteral("captureAction%1").arg(k + 1),
                      Texts::tr("Print screen (monitor %1)").arg(k + 1), TrayMenuItem::Capture, k});
    items.append({QStringLiteral("historyAction"), Texts::tr("&History"), TrayMenuItem::History, -1});
    items.append({QStringLiteral("settingsAction"), Texts::tr("Se&ttings"), TrayMenuItem::Settings, -1});
    items.append({QStringLiteral("aboutAction"), Texts::tr("&About"), TrayMenuItem::About, -1});
    items.append({QStringLiteral("separator"), QStringLiteral("-"), TrayMenuItem::Separator, -1});
    items.append({QStringLiteral("exitAction"), Texts::tr("E&xit"), TrayMenuItem::Exit, -1});
    return items;
}

QString aboutCaption() {
    return QStringLiteral("Clipvane v %1.%2.%3.%4")
        .arg(CLIPVANE_VERSION_MAJOR)
        .arg(CLIPVANE_VERSION_MINOR)
        .arg(CLIPVANE_VERSION_PATCH)
        .arg(CLIPVANE_VERSION_TWEAK);
}
