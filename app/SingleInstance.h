#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include "app/CommandLine.h"

class QLocalServer;
class QLocalSocket;

// One copy of the program per user and display. The first start listens on
// a local socket in a private folder; a later start connects, hands its
// request over (capture, open a window, or nothing more) and ends.
//
// Not D-Bus: the program must work without a session bus. Plain X sessions
// and autostart entries may run without one, and the tests seal the bus
// off; a socket in the user's runtime folder needs nothing but the kernel.
//
// Whatever arrives on the socket is treated as hostile: the peer must run
// as this user (the kernel's SO_PEERCRED answer, on top of the socket's
// 0700 folder and 0600 mode), a request is one short line naming a known
// command, anything longer or slower is cut off, and only a few
// connections are served at a time.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // listening: this copy is the one that runs
        HandedOver,  // a running copy took the request: end with status 0
        NoAnswer,    // a copy runs but did not take the request (see problem())
        Alone,       // no socket to be had: run without hand-overs (see problem())
    };

    // A request line, line feed included, is at most this long.
    static constexpr int maxRequestBytes = 320;
    static constexpr int maxConnections = 8;
    // A connection that has not sent a whole request by then is dropped.
    static constexpr int connectionTimeoutMs = 2000;
    // How long a later start waits for the running copy to take a request
    // (a capture answers once the editor is open).
    static constexpr int replyTimeoutMs = 5000;

    // folder: a folder only this user can enter; name: socketName(display).
    SingleInstance(const QString& folder, const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands request to a running copy, or else becomes the copy that
    // listens. Waits only on the socket, briefly, before the event loop runs.
    Role claim(const InstanceRequest& request);
    // Hands request to a copy that already listens, without the lock or a
    // wait for a busy copy and without an application object, so that a
    // later start need not start the GUI library: nullopt when none takes
    // the connection (claim() then decides); HandedOver or NoAnswer, which
    // are final, when one does.
    std::optional<Role> handOverIfRunning(const InstanceRequest& request);
    // What went wrong, for Role::NoAnswer and Role::Alone, in the language
    // of the translations installed when it is asked for.
    QString problem() const { return problem_ ? problem_() : QString(); }
    QString socketPath() const;

    // The socket's name for an X display name ($DISPLAY): one per display,
    // whatever screen number or characters the name carries, and one for
    // all the names of a local display (":0", "unix:0.0", the socket path).
    static QString socketName(const QString& display);
    // A request as one line on the socket, and back; nullopt for anything
    // but a known request (line feed removed).
    static QByteArray encodeRequest(const InstanceRequest& request);
    static std::optional<InstanceRequest> decodeRequest(const QByteArray& line);

signals:
    // A later start's request, on the UI thread.
    void requestReceived(const InstanceRequest& request);

private:
    Role handOver(int fd, const InstanceRequest& request);
    void setProblem(const QString& text) {
        problem_ = [text] { return text; };
    }
    void acceptConnections();
    void readRequest(QLocalSocket* socket);

    QString folder_;
    QString name_;
    std::function<QString()> problem_;
    QLocalServer* server_ = nullptr;
    int connections_ = 0;
};
