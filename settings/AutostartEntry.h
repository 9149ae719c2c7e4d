#pragma once
#include <QByteArray>
#include <QSet>
#include <QString>

// The XDG autostart entry that starts the program at log-on: the stand-in
// for the Run-key value the settings dialog's "Launch on system startup" box
// switches. Whatever stands at the entry's path was put there by someone,
// not necessarily by this program: it is read only when it is a regular file
// of a few KiB, written only when it is this program's own entry, and never
// written through a link. Anything else is left alone and said once in the
// log.
class AutostartEntry {
public:
    // Larger than any entry written by hand or by a desktop's start-up
    // manager; anything bigger is not one.
    static constexpr qint64 maxSize = 64 * 1024;

    AutostartEntry(QString path, QString exePath);

    const QString& path() const { return entryPath; }
    const QString& exePath() const { return exeFile; }

    // At load: whether the box reads as on. Nothing there reads as off, and
    // so does an entry switched off by the desktop, which is left alone;
    // this program's own enabled entry is pointed at the executable, written
    // only when that changes it; anything else there (a dangling link, a
    // FIFO, a foreign file) reads as on, since something stands there,
    // and is left alone.
    bool followExecutable();
    // The box is on: writes the program's entry, or points this program's
    // own entry here and switches it on. False, and nothing written, when
    // something else stands there or the executable's path cannot be held
    // (canStartExecutable).
    bool enable();
    // The box is off: deletes the entry, a foreign file or a link (never
    // what it points at) included. An entry the desktop switched off is
    // already off and stays, so that the desktop's start-up manager keeps
    // listing it. False when what stands there is no file or link (a
    // folder, a FIFO, a device).
    bool disable();

    // Whether launchers can start the executable from an Exec line at all.
    bool canStartExecutable() const;
    // What the user is told when they cannot.
    QString cannotStartMessage() const;

private:
    struct Found;
    Found inspect() const;
    bool replaceWith(const Found& found, const QByteArray& bytes) const;
    void warnOnce(const QString& line);

    QString entryPath;
    QString exeFile;
    QSet<QString> warned;  // log lines already written this run
};

// The Desktop Entry that starts exePath at log-on, Exec quoted and escaped so
// that any path survives the launcher's parsing.
QByteArray autostartEntry(const QString& exePath);
// Whether an autostart entry starts the program at log-on: false when the
// desktop's start-up manager switched it off with Hidden=true or
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
bool autostartEntryEnabled(const QByteArray& entry);
// existing pointed at exePath: its Exec line alone changes (one is added
// when it has none) and every other byte stays; with enable, the keys that
// switched it off are turned on as well. Something without a
// [Desktop Entry] group is no entry at all and gives autostartEntry.
QByteArray autostartEntryFor(const QByteArray& existing, const QString& exePath, bool enable);
// Whether entry is this program's own: a [Desktop Entry] group whose Exec
// runs exePath, or any program file named "clipvane" or named as exePath
// is (the program moved or installed elsewhere), or whose Exec is missing
// (it starts nothing else).
bool isOwnAutostartEntry(const QByteArray& entry, const QString& exePath);
// The program the first [Desktop Entry] group's Exec runs, as launchers
// read it: string escapes and quoting undone, "%%" read as "%". Empty
// when there is no Exec.
QString autostartEntryProgram(const QByteArray& entry);
// Whether launchers can start exePath from an Exec line: false for a path
// holding "%" or bytes that are not UTF-8 (decoded as U+FFFD).
bool autostartCanStart(const QString& exePath);
