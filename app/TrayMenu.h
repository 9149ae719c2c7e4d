#pragma once
#include <QList>
#include <QString>

// One entry of the tray menu, top to bottom.
struct TTrayMenuItem {
    enum Kinds { Capture, History, Settings, About, Separator, Exit };
    QString Name;      // object name of the menu item
    QString Caption;   // "-" for the separator
    Kinds Kind;
    int MonitorIndex;  // the monitor a capture item captures; -1 otherwise
};

// The menu for MonitorCount monitors: one capture item per monitor (the
// first as "&Print screen"), then History, Settings, About, a separator and
// Exit.
QList<TTrayMenuItem> TrayMenuItems(int MonitorCount);

// "Clipvane v " and the version of this build, as four numbers.
QString AboutCaption();
