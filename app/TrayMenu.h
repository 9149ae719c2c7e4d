#pragma once
#include <QList>
#include <QString>

// One entry of the tray menu, top to bottom.
struct TrayMenuItem {
    enum Kinds { Capture, History, Settings, About, Separator, Exit };
    QString name;      // object name of the menu item
    QString caption;   // "-" for the separator
    Kinds kind;
    int monitorIndex;  // the monitor a capture item captures; -1 otherwise
};

// The menu for monitorCount monitors: one capture item per monitor (the
// first as "&Print screen"), then History, Settings, About, a separator and
// Exit.
QList<TrayMenuItem> trayMenuItems(int monitorCount);

// "Clipvane v " and the version of this build, as four numbers.
QString aboutCaption();
