#include "app/TrayMenu.h"

#include "Version.h"

QList<TTrayMenuItem> TrayMenuItems(int MonitorCount) {
    QList<TTrayMenuItem> items;
    items.append({QStringLiteral("Printscreen1"), QStringLiteral("&Print screen"), TTrayMenuItem::Capture, 0});
    for (int k = 1; k < MonitorCount; ++k)
        items.append({QStringLiteral("Printscreen%1").arg(k + 1),
                      QStringLiteral("Print screen (monitor %1)").arg(k + 1), TTrayMenuItem::Capture, k});
    items.append({QStringLiteral("History1"), QStringLiteral("&History"), TTrayMenuItem::History, -1});
    items.append({QStringLiteral("Settings1"), QStringLiteral("Se&ttings"), TTrayMenuItem::Settings, -1});
    items.append({QStringLiteral("About2"), QStringLiteral("&About"), TTrayMenuItem::About, -1});
    items.append({QStringLiteral("MenuItem1"), QStringLiteral("-"), TTrayMenuItem::Separator, -1});
    items.append({QStringLiteral("Exit2"), QStringLiteral("E&xit"), TTrayMenuItem::Exit, -1});
    return items;
}

QString AboutCaption() {
    return QStringLiteral("Clipvane v %1.%2.%3.%4")
        .arg(CLIPVANE_VERSION_MAJOR)
        .arg(CLIPVANE_VERSION_MINOR)
        .arg(CLIPVANE_VERSION_PATCH)
        .arg(CLIPVANE_VERSION_TWEAK);
}
