#pragma once
#include <QString>

// A Wayland client does not know where the pointer is; some compositors
// say which output is the user's current one.
namespace ActiveOutput {
// The name of the output the compositor calls focused or active, on Qt's
// Wayland platform where it tells (sway's IPC, KWin's activeOutputName);
// empty where nothing tells.
QString name();

// Whether the pointer's place on the whole desktop is known here (what
// QCursor::pos() gives): on X11 it is; a Wayland client learns it only while
// the pointer is over a window of its own.
bool pointerPositionKnown();

// sway's answer through its IPC socket at socketPath: the focused output of
// get_outputs. Empty when the socket does not answer within timeoutMs, or
// answers with anything but a well-formed list that names one.
QString fromSway(const QString& socketPath, int timeoutMs);
}  // namespace ActiveOutput
