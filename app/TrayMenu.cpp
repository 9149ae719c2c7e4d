#include "app/TrayMenu.h"

#include "Version.h"

QList<TrayMenuItem> trayMenuItems(int monitorCount) {
    QList<TrayMenuItem> items;
    items.append({QStringLiteral("Printscreen1"), QStringLiteral("&Print screen"), TrayMenuItem::Capture, 0});
    for (int k = 1; k < monitorCount; ++k)
        items.append({QStringLiteral("Printscreen%1").arg(k + 1),
                      QStringLiteral("Print screen (monitor %1)").arg(k + 1), TrayMenuItem::Capture, k});
    items.append({QStringLiteral("History1"), QStringLiteral("&History"), TrayMenuItem::History, -1});
    items.append({QStringLiteral("Settings1"), QStringLiteral("Se&ttings"), TrayMenuItem::Settings, -1});
    items.append({QStringLiteral("About2"), QStringLiteral("&About"), TrayMenuItem::About, -1});
    items.append({QStringLiteral("MenuItem1"), QStringLiteral("-"), TrayMenuItem::Separator, -1});
    items.append({QStringLiteral("Exit2"), QStringLiteral("E&xit"), TrayMenuItem::Exit, -1});
    return items;
}

QString aboutCaption() {
    return QStringLiteral("Clipvane v %1.%2.%3.%4")
        .arg(CLIPVANE_VERSION_MAJOR)
        .arg(CLIPVANE_VERSION_MINOR)
        .arg(CLIPVANE_VERSION_PATCH)
        .arg(CLIPVANE_VERSION_TWEAK);
}
