#include "platform/GlobalShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include "platform/VirtualKeys.h"

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString captureId = QStringLiteral("capture");
// For a program outside a sandbox the portal knows no application id, and
// Plasma names the desktop's entry for our shortcut after the session's
// token instead: a fixed one keeps the user's binding with us from one run
// to the next, under a name the user recognises.
const QString sessionToken = QStringLiteral("clipvane");

// What the desktop says about keys is shown to the user; longer than any
// key's name is not one.
constexpr int maxTriggerChars = 100;
// Activation tokens are short identifiers (a UUID, a startup id).
constexpr int maxTokenBytes = 1024;

// One entry of the a(sa{sv}) lists of shortcuts the portal takes and gives.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

// The portal names objects after our unique name on the bus, ":1.42"
// becoming "1_42".
QString senderPart(const QDBusConnection& bus) {
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

// A D-Bus object path of sane length, checked before anything is made of it.
bool isObjectPath(const QString& path) {
    static const QRegularExpression form(QStringLiteral("^/([A-Za-z0-9_]+(/[A-Za-z0-9_]+)*)?$"));
    return path.size() <= 1024 && form.match(path).hasMatch();
}

QString describeError(const QDBusMessage& reply) {
    return QStringLiteral("%1: %2").arg(reply.errorName(), reply.errorMessage().left(200));
}

// The capture shortcut's key as the desktop names it, from a list of
// shortcuts as the portal sends them; found tells whether the list holds
// the capture shortcut at all.
QString captureTriggerIn(const QVariant& list, bool& found) {
    found = false;
    if (list.metaType() != QMetaType::fromType<QDBusArgument>())
        return {};
    const QDBusArgument argument = list.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(sa{sv})"))
        return {};
    const auto shortcuts = qdbus_cast<QList<PortalShortcut>>(argument);
    for (const PortalShortcut& s : shortcuts) {
        if (s.id != captureId)
            continue;
        found = true;
        return GlobalShortcutsPortal::readableTrigger(s.properties.value(QStringLiteral("trigger_description")));
    }
    return {};
}

}  // namespace

// The bus calls slots by their D-Bus types, which only this file knows.
class GlobalShortcutsReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit GlobalShortcutsReceiver(GlobalShortcutsPortal* portal) : QObject(portal), portal(portal) {}

public slots:
    void response(uint code, const QVariantMap& results) {
        if (calledFromDBus())
            portal->response(message().path(), code, results);
    }
    // Its signature is the signal's, so the bus hands it nothing else.
    void activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong, const QVariantMap& options) {
        portal->activatedOn(session.path(), shortcut, options);
    }
    void shortcutsChanged(const QDBusMessage& message) { portal->shortcutsChanged(message); }
    void sessionClosed(const QDBusMessage& message) { portal->sessionClosed(message); }

private:
    GlobalShortcutsPortal* portal;
};

GlobalShortcutsPortal::GlobalShortcutsPortal(QObject* parent)
    : QObject(parent), receiver(new GlobalShortcutsReceiver(this)) {
    registerTypes();
    answerTimer.setSingleShot(true);
    answerTimer.setInterval(answerMs);
    connect(&answerTimer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("the portal did not answer the request for a session within %1 s").arg(answerMs / 1000));
    });
}

// Nothing on the bus may still point at us once we are gone.
GlobalShortcutsPortal::~GlobalShortcutsPortal() { stopListening(); }

QString GlobalShortcutsPortal::triggerFor(bool printScreen, uint8_t modifiers, uint16_t virtualKey) {
    if (printScreen)
        return QStringLiteral("Print");
    const char* key = VirtualKeys::xdgKeyName(virtualKey);
    if (!key)
        return {};
    QString trigger;
    // The order the desktops write them in; other bits grab nothing on
    // X11 either.
    if (modifiers & 2)
        trigger += QLatin1String("CTRL+");
    if (modifiers & 1)
        trigger += QLatin1String("ALT+");
    if (modifiers & 4)
        trigger += QLatin1String("SHIFT+");
    return trigger + QLatin1String(key);
}

QByteArray GlobalShortcutsPortal::activationTokenOf(const QVariantMap& options) {
    const QVariant value = options.value(QStringLiteral("activation_token"));
    if (value.metaType() != QMetaType::fromType<QString>())
        return {};
    const QByteArray token = value.toString().toUtf8();
    if (token.size() > maxTokenBytes)
        return {};
    // It ends up in the environment and on the wire to the compositor:
    // printable ASCII only, no blanks.
    for (const char c : token)
        if (c < 0x21 || c > 0x7e)
            return {};
    return token;
}

QString GlobalShortcutsPortal::readableTrigger(const QVariant& description) {
    if (description.metaType() != QMetaType::fromType<QString>())
        return {};
    QString text = description.toString().left(maxTriggerChars);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text.trimmed();
}

void GlobalShortcutsPortal::start(const QString& shortcutDescription, const QString& trigger) {
    description = shortcutDescription;
    preferredTrigger = trigger;
    if (state != State::Idle)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    state = State::Probing;
    QDBusMessage get = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, probeMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        probed(w->reply());
    });
}

void GlobalShortcutsPortal::probed(const QDBusMessage& reply) {
    if (state != State::Probing)
        return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        fail(reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                 ? QStringLiteral("the desktop portal did not answer within %1 s").arg(probeMs / 1000)
                 : QStringLiteral("the desktop portal offers no GlobalShortcuts (%1)").arg(describeError(reply)));
        return;
    }
    bool ok = false;
    const uint version = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt(&ok);
    if (!ok || version < 1) {
        fail(QStringLiteral("the desktop portal's GlobalShortcuts has no version"));
        return;
    }
    createSession();
}

void GlobalShortcutsPortal::createSession() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString sender = senderPart(bus);
    const QString token = QStringLiteral("clipvane%1").arg(QRandomGenerator::global()->generate());
    sessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(sender, sessionToken);
    // The answer comes as a signal on a request object named after us and
    // our token: we listen before asking, so it cannot come first.
    listenToRequest(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    bus.connect(service, objectPath, interface, QStringLiteral("Activated"), receiver,
                SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.connect(service, objectPath, interface, QStringLiteral("ShortcutsChanged"), receiver,
                SLOT(shortcutsChanged(QDBusMessage)));

    QVariantMap shortcut;
    shortcut.insert(QStringLiteral("description"), description);
    if (!preferredTrigger.isEmpty())
        shortcut.insert(QStringLiteral("preferred_trigger"), preferredTrigger);
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("session_handle_token"), sessionToken);
    // Given here, the desktop takes the shortcut with the session; asking
    // for it later (BindShortcuts) opens the desktop's settings instead on
    // some desktops.
    options.insert(QStringLiteral("shortcuts"),
                   QVariant::fromValue(QList<PortalShortcut>{PortalShortcut{captureId, shortcut}}));
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("CreateSession"));
    call << options;
    state = State::Registering;
    answerTimer.start();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        sessionCreated(w->reply());
    });
}

void GlobalShortcutsPortal::sessionCreated(const QDBusMessage& reply) {
    if (state != State::Registering)
        return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        fail(QStringLiteral("the desktop portal refused a session (%1)").arg(describeError(reply)));
        return;
    }
    // A portal older than handle_token names a request of its own.
    const QString named = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!named.isEmpty() && named != requestPath)
        listenToRequest(named);
}

void GlobalShortcutsPortal::listenToRequest(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!requestPath.isEmpty())
        bus.disconnect(service, requestPath, requestInterface, QStringLiteral("Response"), receiver,
                       SLOT(response(uint, QVariantMap)));
    requestPath = path;
    bus.connect(service, requestPath, requestInterface, QStringLiteral("Response"), receiver,
                SLOT(response(uint, QVariantMap)));
}

void GlobalShortcutsPortal::response(const QString& path, uint code, const QVariantMap& results) {
    // A late answer to a request given up on is not this one's.
    if (state != State::Registering || path != requestPath)
        return;
    answerTimer.stop();
    QDBusConnection::sessionBus().disconnect(service, requestPath, requestInterface, QStringLiteral("Response"), receiver,
                                             SLOT(response(uint, QVariantMap)));
    requestPath.clear();
    if (code != 0) {
        fail(code == 1 ? QStringLiteral("the desktop declined the shortcut")
                       : QStringLiteral("the desktop portal could not make a session (response %1)").arg(code));
        return;
    }
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    QString named;
    if (handle.metaType() == QMetaType::fromType<QString>())
        named = handle.toString();
    else if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        named = handle.value<QDBusObjectPath>().path();
    if (!isObjectPath(named)) {
        fail(QStringLiteral("the desktop portal's answer names no session"));
        return;
    }
    sessionPath = named;
    QDBusConnection::sessionBus().connect(service, sessionPath, sessionInterface, QStringLiteral("Closed"), receiver,
                                          SLOT(sessionClosed(QDBusMessage)));
    bool found = false;
    const QString trigger = captureTriggerIn(results.value(QStringLiteral("shortcuts")), found);
    state = State::Registered;
    emit registered(trigger);
}

void GlobalShortcutsPortal::activatedOn(const QString& session, const QString& shortcut, const QVariantMap& options) {
    // Other programs' sessions' shortcuts come past as well.
    if (state != State::Registered || session != sessionPath || shortcut != captureId)
        return;
    emit activated(activationTokenOf(options));
}

void GlobalShortcutsPortal::shortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (state != State::Registered || arguments.size() != 2 ||
        arguments.at(0).value<QDBusObjectPath>().path() != sessionPath)
        return;
    bool found = false;
    const QString trigger = captureTriggerIn(arguments.at(1), found);
    if (found)
        emit triggerChanged(trigger);
}

void GlobalShortcutsPortal::sessionClosed(const QDBusMessage& message) {
    if (state != State::Registered || message.path() != sessionPath)
        return;
    stopListening();
    state = State::Closed;
    emit closed();
}

void GlobalShortcutsPortal::stopListening() {
    answerTimer.stop();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!requestPath.isEmpty())
        bus.disconnect(service, requestPath, requestInterface, QStringLiteral("Response"), receiver,
                       SLOT(response(uint, QVariantMap)));
    requestPath.clear();
    bus.disconnect(service, objectPath, interface, QStringLiteral("Activated"), receiver,
                   SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.disconnect(service, objectPath, interface, QStringLiteral("ShortcutsChanged"), receiver,
                   SLOT(shortcutsChanged(QDBusMessage)));
    if (!sessionPath.isEmpty())
        bus.disconnect(service, sessionPath, sessionInterface, QStringLiteral("Closed"), receiver,
                       SLOT(sessionClosed(QDBusMessage)));
}

void GlobalShortcutsPortal::fail(const QString& why) {
    stopListening();
    state = State::Unavailable;
    emit unavailable(why);
}

#include "GlobalShortcutsPortal.moc"
