#pragma once
#include <QByteArray>
#include <QRect>

class QWidget;

namespace WindowPlacement {
// Whether a window shown asks for the keyboard focus: of several shown at
// once, one does.
enum class Focus { Take, Leave };

// Shows window over the whole monitor (in virtual-desktop pixels, as
// QScreen::geometry() gives it), above everything else, and asks for the
// keyboard focus unless told to leave it. On X11 the window is put there; a
// Wayland client cannot place itself, so it asks the compositor to show it
// full screen on that monitor's output.
void showCovering(QWidget* window, const QRect& monitor, Focus focus = Focus::Take);

// Whether a window's opacity can be set here: not on Wayland, where Qt's
// plug-in has no way to.
bool opacityWorks();

// Whether Qt's clipboard reaches other programs only while a window of ours
// has the keyboard focus: on Wayland, where the compositor takes the
// selection from the focused client alone.
bool clipboardNeedsFocus();

// The next window that asks for the focus presents token, the desktop's
// grant of it to a launch (xdg-activation). Empty: nothing changes.
void useActivationToken(const QByteArray& token);
}  // namespace WindowPlacement
