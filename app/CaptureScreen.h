#pragma once
#include <QList>
#include <QPoint>
#include <QRect>

// The monitor a capture takes: monitorIndex >= 0 picks that entry of the
// list (-1 when there is none); a negative index picks the monitor that
// contains pointer, else the one nearest to it.
int chooseMonitor(const QList<QRect>& monitors, int monitorIndex, QPoint pointer);

// The monitors a capture opens an editor on, the one to take the keyboard
// focus first: the one monitorIndex names (none when there is no such
// entry); else the user's current one where the desktop names it
// (activeIndex >= 0); else, where the pointer's place is known or there is
// but one monitor, the one chooseMonitor finds by pointer. Where nothing
// tells, every monitor, the one chooseMonitor finds first: the user shows
// which one they meant by starting there.
QList<int> monitorsToCapture(const QList<QRect>& monitors, int monitorIndex, int activeIndex, bool pointerKnown,
                             QPoint pointer);
