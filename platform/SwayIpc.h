#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// sway's IPC (the i3 protocol) through the socket sway names in $SWAYSOCK:
// a few questions and commands where the Wayland protocols leave a client
// without an answer (which output is the user's, focusing our own window).
namespace SwayIpc {
enum Type : quint32 { RunCommand = 0, GetOutputs = 3, GetTree = 4 };

// The reply to one message of that type, or none when the socket does not
// answer within timeoutMs, answers with a malformed message or one larger
// than maxReply.
std::optional<QByteArray> ask(const QString& socketPath, Type type, const QByteArray& payload, int timeoutMs,
                              quint32 maxReply = 1 << 20);

// The socket of the sway this program runs under, on Qt's Wayland
// platform; empty anywhere else.
QString socketPath();

// The name of the output a get_outputs reply calls focused; empty when none.
QString focusedOutput(const QByteArray& outputsReply);
// The id of the full-screen window of process pid in a get_tree reply; none
// when it has none (yet: sway adds a window when its first picture comes).
std::optional<qint64> fullScreenWindowOf(const QByteArray& treeReply, qint64 pid);
}  // namespace SwayIpc
