#pragma once
#include <QList>
#include <QPoint>
#include <QRect>

// The monitor a capture takes: monitorIndex >= 0 picks that entry of the
// list (-1 when there is none); a negative index picks the monitor that
// contains pointer, else the one nearest to it.
int chooseMonitor(const QList<QRect>& monitors, int monitorIndex, QPoint pointer);
