#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "settings/AutostartEntry.h"
#include "settings/IniFile.h"

#include "settings/Settings.h"

// The selection a modifier list takes for a stored value, starting from the
// selection it has now: MOD 0 selects nothing, 1, 2 and 4 select "ALT",
// "CTRL" and "SHIFT", anything else keeps the current one.
int modPrintIndexFor(uint8_t mod, int current);
// uploadBtn1 selects its own index; -1 selects nothing; anything below -1 or
// beyond the last of count items keeps the current one.
int uploadShiftIndexFor(int32_t uploadBtn1, int current, int count);

// Keeps the configuration between runs: the INI file and the XDG autostart
// entry that stands for the Run-key value. It owns the Settings value in
// force and the editor's tool values as last loaded or handed over, and says
// when they change.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    SettingsStore(QString iniPath, QString autostartPath, QString exePath, QObject* parent = nullptr);

    static QString defaultIniPath();        // $HOME/clipvane.ini
    static QString defaultAutostartPath();  // <autostart folder>/Clipvane.desktop

    const Settings& settings() const { return current; }
    const ToolValues& toolValues() const { return tools; }

    // Reads the autostart entry and the INI file into the settings and hands
    // the tool values to the editor (toolValuesLoaded), then tells of what
    // changed (settingsChanged, hotkeyChanged). The autostart entry is read
    // as AutostartEntry::followExecutable says: switched off by the desktop
    // it reads as off, this program's own enabled entry is pointed at the
    // current executable, anything else there reads as on. A tool
    // save asked for by saveToolValuesLater that has not run yet is written
    // first: saved later, it would overwrite what this load reads.
    void loadSettings();
    // The settings dialog's Ok: writes the autostart entry and every value of
    // edited, with the tool values as they stand, then runs loadSettings.
    // False when it stopped on a failure, after telling of it (with the
    // startup box on, one saying so when the executable's path cannot be
    // started from an autostart entry); nothing in force changes then.
    bool saveSettings(const Settings& edited);

    // The editor's values, written to section "Tools" alone: every other
    // byte of the file stays as it is on disk. The Later form writes from
    // the event loop instead of now, for saves made on the side (a tool
    // choice, a colour, a width) by code that may be handling input; the
    // requests made before it runs share one write with the newest values. A
    // save still waiting when the application quits is written at its
    // aboutToQuit.
    bool saveToolValues(const ToolValues& values);
    void saveToolValuesLater(const ToolValues& values);
    bool hasPendingSave() const { return saveTimer.isActive(); }
    // True while the write asked for by saveToolValuesLater runs (its errors
    // come from no action of the user's).
    bool isSavingLater() const { return savingLater; }

    const QString& iniPath() const { return iniFile; }
    const QString& autostartPath() const { return autostart.path(); }
    const QString& exePath() const { return exeFile; }
    // imagesDir when the file has none: the executable's folder, or, when
    // the user cannot write there, the user's pictures folder (made when it
    // is missing) or the home folder.
    QString defaultImagesDir() const;

public slots:
    // Writes the tool values waiting for saveToolValuesLater now, when there
    // are any.
    void flushPendingSave();

signals:
    // After a load (a save's included) that left the settings or the tool
    // values different from before it.
    void settingsChanged(const Settings& settings);
    // After a load that changed the capture hot key (PRNTSCR, MOD or key):
    // the grab must be made again.
    void hotkeyChanged();
    // loadSettings read volume, prev and color_x: the editor takes them
    // before settingsChanged and hotkeyChanged go out.
    void toolValuesLoaded(const ToolValues& values);
    // A failure the user must be told of (the platform's error box). With
    // nothing connected, it goes to the log instead.
    void errorOccurred(const QString& message);

private:
    void showError(const QString& message);
    bool runPendingSave();
    // Writes file to disk and takes it as the copy in hand, or tells why not.
    bool saveIni(const IniFile& file);

    QString iniFile;
    QString exeFile;
    AutostartEntry autostart;
    IniFile ini;  // the file as last read or written
    Settings current;
    ToolValues tools;
    ToolValues pendingTools;  // what the waiting saveToolValuesLater writes
    QTimer saveTimer;         // zero delay: runs once the event in hand is done
    bool savingLater = false;
};
