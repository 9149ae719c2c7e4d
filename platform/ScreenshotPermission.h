#pragma once
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

// GNOME's desktop portal takes a screenshot for a program without asking
// only once the user has allowed it: the first time a program asks, GNOME
// shows its own question and keeps the answer in the portal's permission
// store (table "screenshot", entry "screenshot"), under the program's app
// id, which is empty for every program not in a sandbox. Until then a
// capture cannot happen; after a "Deny" none can. This reads the stored
// answer, and asks GNOME's question on purpose, at a moment the user
// expects it.
class ScreenshotPermission : public QObject {
    Q_OBJECT
public:
    // The stored answer. Unknown: the permission store did not answer.
    enum class Answer { Unknown, WillAsk, Yes, No };
    Q_ENUM(Answer)
    // How one request (GNOME's question) ended.
    enum class Outcome { Allowed, Refused, NoAnswer, Failed };
    Q_ENUM(Outcome)

    // GNOME's portal gives up on its own question after 25 s and then never
    // answers; past this the request counts as unanswered.
    static constexpr int requestMs = 30000;
    // A look at the store is a local call; past this it is not there.
    static constexpr int lookupMs = 1500;

    explicit ScreenshotPermission(QObject* parent = nullptr);
    ~ScreenshotPermission() override;

    // Whether the desktop (XDG_CURRENT_DESKTOP, a colon-separated list) is
    // one whose portal asks before a screenshot: GNOME.
    static bool desktopAsks(const QString& currentDesktop);
    static bool desktopAsks();

    // The answer stored for programs outside a sandbox, from a Lookup
    // reply's permissions (app id -> words).
    static Answer answerOf(const QMap<QString, QStringList>& permissions);
    // The stored answer, asked on the session bus, waiting lookupMs at
    // most.
    static Answer lookup();

    // A command a user can run to have the stored answer forgotten, so that
    // GNOME asks again.
    static QString forgetCommand();

    // Looks at the stored answer without blocking; lookedUp tells it.
    void lookUp();
    // Asks the portal for one screenshot, which makes GNOME ask its
    // question when no answer is stored; the picture it takes is deleted.
    // requestFinished tells how it ended, after timeoutMs at most. A
    // request while one is under way is ignored.
    void request(int timeoutMs = requestMs);
    bool isRequesting() const { return !requestPath.isEmpty(); }

signals:
    void lookedUp(ScreenshotPermission::Answer answer);
    void requestFinished(ScreenshotPermission::Outcome outcome, const QString& detail);

private slots:
    void response(uint code, const QVariantMap& results);

private:
    void listen(const QString& path);
    void stopListening();
    void finish(Outcome outcome, const QString& detail);

    QString requestPath;
    QTimer deadline;
    quint64 requests = 0;
};
