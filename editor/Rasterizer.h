#pragma once
#include <QImage>
#include "editor/Color.h"

// A 1-pixel antialiased line (Xiaolin Wu) blended into Canvas; pixels off
// the canvas are skipped. Canvas is Format_RGB32.
void AntialiasedLine(QImage& Canvas, double X0, double Y0, double X1, double Y1, TColor Color);
