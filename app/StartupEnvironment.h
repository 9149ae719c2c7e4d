#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>

// What the environment must look like before the GUI library starts, and
// whether the program can run here at all.
struct StartupPlan {
    // Variables to remove, then variables to set.
    QList<QByteArray> unset;
    QList<QPair<QByteArray, QByteArray>> set;
    // The X display ($DISPLAY) must be tried before the start: the X11
    // platform plug-in aborts the program when it cannot connect.
    bool probeDisplay = false;
    // When not empty, the program cannot run here: this one line goes to
    // the standard error and the program ends with status 1.
    QString fatal;
    // One line for the standard error, said once by the copy that stays.
    QString note;
    // The program runs on Qt's native Wayland platform; the compositor
    // ($WAYLAND_DISPLAY) must be tried before the start, as the X display is.
    bool wayland = false;
    // The display the running copy is found by: one copy per display.
    QString instanceDisplay;
};

StartupPlan planStartup(const QProcessEnvironment& environment);

// The line for a display that did not answer the probe.
QString displayProblem(const QString& reason);
// The same for a Wayland display.
QString waylandDisplayProblem(const QString& reason);
