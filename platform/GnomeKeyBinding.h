#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

class QProcess;

// The capture key as one of GNOME's own custom keyboard shortcuts, for GNOME
// sessions whose portal offers no global shortcuts (GNOME 43 and older):
// gnome-settings-daemon runs the command of every entry listed in
// org.gnome.settings-daemon.plugins.media-keys custom-keybindings. Ours is
// the entry at entryPath, added to that list and taken out of it again only
// when the user asks; every other entry of the list stays as it was.
//
// The settings are read and written with GNOME's gsettings tool, one
// process at a time, each given an argument list (no shell) and a time
// limit; the results arrive as signals on the UI thread. One operation runs
// at a time: another asked for meanwhile is refused with failed().
class GnomeKeyBinding : public QObject {
    Q_OBJECT
public:
    // gsettings may have to start dconf's service first.
    static constexpr int stepMs = 10000;
    // What gsettings prints for the keys read here is a few hundred bytes;
    // far more is no answer of its.
    static constexpr qsizetype maxOutputBytes = 256 * 1024;
    // A list longer than this is not one a user made.
    static constexpr int maxEntries = 1000;

    static const QString listSchema;
    static const QString listKey;
    static const QString entrySchema;
    static const QString entryPath;

    explicit GnomeKeyBinding(QObject* parent = nullptr);
    ~GnomeKeyBinding() override;

    // Whether XDG_CURRENT_DESKTOP (a colon-separated list) names GNOME.
    static bool desktopIsGnome(const QString& currentDesktop);
    static bool desktopIsGnome();

    // The settings' hot key (Print Screen alone, or the modifier flags 1 Alt,
    // 2 Ctrl, 4 Shift with a virtual-key code) in GNOME's accelerator
    // syntax: "Print", "<Control><Shift>s". Empty when the key has no name.
    static QString acceleratorFor(bool printScreen, uint8_t modifiers, uint16_t virtualKey);
    // The keys to try, best first, for the settings' hot key: that key, and
    // for Print Screen, which GNOME keeps for its own screenshot tool, the
    // nearest ones GNOME leaves free by default.
    static QStringList choicesFor(bool printScreen, uint8_t modifiers, uint16_t virtualKey);
    // An accelerator as the user reads it: "<Control><Shift>s" becomes
    // "Ctrl+Shift+S". Empty when it is not one.
    static QString readableAccelerator(const QString& accelerator);
    // Whether two accelerators name the same key ("<Primary>S" and
    // "<Ctrl>s" do).
    static bool sameAccelerator(const QString& a, const QString& b);

    // The command GNOME runs for the key: the executable, quoted for
    // GNOME's command-line parser where it needs it, with --capture.
    static QString captureCommand(const QString& executable);

    // A string array as gsettings prints it ("['/a/', '/b/']", "@as []");
    // nullopt when the text is not one, or not a sane one.
    static std::optional<QStringList> parseStringArray(const QString& text);
    // One string as gsettings prints it ("'x'", "\"it's\""); nullopt when the
    // text is not one.
    static std::optional<QString> parseString(const QString& text);
    // A string, and a string array, as gsettings reads them.
    static QString formatString(const QString& value);
    static QString formatStringArray(const QStringList& values);
    // The list with our entry at its end, once; every other entry kept in
    // its place.
    static QStringList withOurEntry(const QStringList& list);
    // The list without our entry; every other entry kept in its place.
    static QStringList withoutOurEntry(const QStringList& list);
    // The keys of a "gsettings list-recursively" output that hold
    // accelerator (one or a list of them), as "schema key" each.
    static QStringList keysHolding(const QString& listing, const QString& accelerator);

    // Where GNOME keeps the key bindings of its own that a new one would
    // clash with.
    static const QStringList bindingSchemas;

    // Finds out whether our entry is in GNOME's list, and its key.
    void lookUp();
    // Puts the capture key in GNOME on the first of accelerators that GNOME
    // binds to nothing of its own: name is what GNOME's keyboard settings
    // show, command what it runs. When all are bound, nothing is written
    // and taken() names where the first one is.
    void add(const QStringList& accelerators, const QString& command, const QString& name);
    // Takes our entry out of GNOME's list and forgets its keys.
    void remove();
    bool isBusy() const { return busy; }

    // The gsettings tool to run; replaceable for the tests. Empty: the one
    // on PATH.
    void setTool(const QString& path) { tool = path; }

signals:
    // What GNOME holds now: whether our entry is in its list, and the key
    // it is on (empty when none or not in the list).
    void found(bool listed, const QString& accelerator);
    // accelerator is GNOME's already, under these "schema key" names; the
    // list was not changed.
    void taken(const QString& accelerator, const QStringList& where);
    // Why an operation could not finish, for the user and the log.
    void failed(const QString& why);

private:
    using Next = std::function<void(const QString& output)>;
    // Runs gsettings with arguments; next gets its standard output when it
    // ends well. orElse, when given, gets the error text instead of the
    // operation failing.
    void run(const QStringList& arguments, Next next, Next orElse = {});
    void stepEnded();
    void fail(const QString& why);
    void finish();
    void readList(const std::function<void(const QStringList& list)>& next);
    // The bindings of every schema of bindingSchemas this GNOME has, as
    // "gsettings list-recursively" prints them, one after the other.
    void readBindings(int schema, QString listing, const std::function<void(const QString&)>& next);
    void write(const QString& accelerator, const QString& command, const QString& name);

    QString tool;
    QProcess* process = nullptr;
    QTimer deadline;
    Next onOutput;
    Next onError;
    QString stepName;
    bool busy = false;
};
