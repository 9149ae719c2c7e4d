#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include "editor/Color.h"

// Each channel c becomes (c x Factor) >> 6 on its 16-bit value (v x 257),
// narrowed back by taking the high byte. The capture dims with Factor 32.
TColor ScaleColor(TColor Colour, int8_t Factor);

// The monitor a capture takes: MonitorIndex >= 0 picks that entry of the
// list (-1 when there is none); a negative index picks the monitor that
// contains Pointer, else the one nearest to it.
int ChooseMonitor(const QList<QRect>& Monitors, int MonitorIndex, QPoint Pointer);
