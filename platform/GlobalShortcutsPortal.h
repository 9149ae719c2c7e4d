#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <cstdint>

class GlobalShortcutsReceiver;
class QDBusMessage;

// The capture key as a global shortcut of the desktop, through the desktop
// portal's GlobalShortcuts interface (org.freedesktop.portal.GlobalShortcuts),
// for sessions where no program may grab a key itself (Wayland). The one
// shortcut is registered with the session it opens (CreateSession); its key
// is only our preference: the desktop binds it the first time and keeps the
// user's binding from then on, so later preferences change nothing there.
//
// Everything is asynchronous and every wait has a time limit: the portal is
// asked whether it offers the interface, then for the session; what comes
// back arrives as signals on the UI thread, and a portal that does not
// answer in time counts as one without the interface.
class GlobalShortcutsPortal : public QObject {
    Q_OBJECT
public:
    // The portal may have to be started by the bus first, and the desktop
    // may start its own part behind it.
    static constexpr int probeMs = 10000;
    static constexpr int answerMs = 10000;

    explicit GlobalShortcutsPortal(QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // Finds out whether the portal offers GlobalShortcuts and registers the
    // capture shortcut with it: description in the user's words, and the
    // key we would like it on (XDG shortcuts format, triggerFor; empty for
    // none). Only the first call asks; a later one before the registration
    // went out changes what it asks for.
    void start(const QString& description, const QString& preferredTrigger);
    bool isRegistered() const { return state == State::Registered; }

    // The settings' hot key (Print Screen alone, or the modifier flags 1 Alt,
    // 2 Ctrl, 4 Shift with a virtual-key code) in the XDG shortcuts format:
    // "Print", "CTRL+SHIFT+s". Empty when the key has no name there.
    static QString triggerFor(bool printScreen, uint8_t modifiers, uint16_t virtualKey);
    // The desktop's grant of the focus in an Activated signal's options:
    // empty when there is none, or none that could be one.
    static QByteArray activationTokenOf(const QVariantMap& options);
    // How the desktop names a key it reports, made fit to show: no control
    // characters, bounded. Empty when it is not text.
    static QString readableTrigger(const QVariant& description);

signals:
    // The shortcut is the desktop's: trigger is how it names the key it put
    // it on (empty when none yet).
    void registered(const QString& trigger);
    // No shortcut through the portal in this session; why, for the log.
    void unavailable(const QString& why);
    // The user put the shortcut on another key in the desktop's settings.
    void triggerChanged(const QString& trigger);
    // The shortcut was pressed. activationToken, when not empty, lets the
    // window shown for it take the focus.
    void activated(const QByteArray& activationToken);
    // The desktop ended the session: the shortcut no longer arrives.
    void closed();

private:
    // What the bus delivers to us arrives through the receiver.
    friend class GlobalShortcutsReceiver;
    void response(const QString& path, uint code, const QVariantMap& results);
    void activatedOn(const QString& session, const QString& shortcut, const QVariantMap& options);
    void shortcutsChanged(const QDBusMessage& message);
    void sessionClosed(const QDBusMessage& message);

    enum class State { Idle, Probing, Registering, Registered, Unavailable, Closed };

    void probed(const QDBusMessage& reply);
    void createSession();
    void sessionCreated(const QDBusMessage& reply);
    void listenToRequest(const QString& path);
    void stopListening();
    void fail(const QString& why);

    State state = State::Idle;
    QString description;
    QString preferredTrigger;
    QString requestPath;
    QString sessionPath;
    QTimer answerTimer;
    GlobalShortcutsReceiver* receiver = nullptr;
};
