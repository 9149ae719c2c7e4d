#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "settings/AutostartEntry.h"
#include "settings/IniFile.h"

// The loaded configuration. Field order and names follow the INI keys.
struct Settings {
    bool autohide = false;
    QString imagesDir;
    bool linkToClipboard = true;
    bool imageToClipboard = false;
    uint16_t key = 80;
    uint8_t modifiers = 1;  // hot-key modifier flags: 1 ALT, 2 CTRL, 4 SHIFT
    bool save = false;
    bool upload = true;
    int32_t uploadBtn1 = 0;  // upload key modifier index: 0 none, 1 ALT, 2 CTRL, 3 SHIFT
    uint16_t uploadBtn2 = 13;
    bool useClipboard = true;
    bool usePrintScreen = true;
    bool startup = false;
    QString clientId;
    QString apiUrl;  // read only, never written
    QString caFile;  // read only, never written

    bool operator==(const Settings&) const = default;
};

// Whether two configurations grab different capture hot keys: PRNTSCR, MOD
// or key differ.
bool hotkeyDiffers(const Settings& a, const Settings& b);

// The one global value; only SettingsStore::loadSettings writes it.
extern Settings currentSettings;

// The editor's values kept in section "Tools".
struct ToolValues {
    int32_t colorX = 209;  // left position of the colour marker
    int32_t strokeWidth = 2;    // stroke width step
    int32_t prev = 1;      // last annotation tool

    bool operator==(const ToolValues&) const = default;
};

// What saveSettings takes from the settings dialog's controls.
struct DialogValues {
    bool prntScrRadio = true;
    int modPrint = 0;  // -1 none, 0 "ALT", 1 "CTRL", 2 "SHIFT"
    QString keyPrint;
    bool uploadBox = true;
    bool saveBox = false;
    int uploadShift = 0;  // -1 none, else the uploadBtn1 index
    QString uploadKey;
    QString imagesDir;
    bool clipboardBox = true;
    bool linkToClipRadio = true;
    bool imageToClipRadio = false;
    bool autohideBox = false;
    bool startupBox = false;
};

// The selection a modifier list takes for a stored value, starting from the
// selection Current it has now (loadControls' rules): MOD 0 selects nothing,
// 1, 2 and 4 select "ALT", "CTRL" and "SHIFT", anything else keeps Current.
int modPrintIndexFor(uint8_t mod, int current);
// uploadBtn1 selects its own index; -1 selects nothing; anything below -1 or
// beyond the last of Count items keeps Current.
int uploadShiftIndexFor(int32_t uploadBtn1, int current, int count);
// The dialog's controls as a freshly created dialog shows Values after
// loadControls.
DialogValues dialogValuesFromSettings(const Settings& values);

// What a save writes to section "Tools": the editor's values as they stand.
class ToolValuesSource {
public:
    virtual ~ToolValuesSource() = default;
    virtual ToolValues toolValues() const = 0;
};

// What a save writes from the settings dialog: its controls as they stand,
// whoever asks for the save.
class DialogValuesSource {
public:
    virtual ~DialogValuesSource() = default;
    virtual DialogValues dialogValues() const = 0;
};

// Keeps the configuration between runs: the INI file, the XDG autostart entry
// that stands for the Run-key value, and the global currentSettings.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    SettingsStore(QString iniPath, QString autostartPath, QString exePath, QObject* parent = nullptr);

    static QString defaultIniPath();        // $HOME/clipvane.ini
    static QString defaultAutostartPath();  // <autostart folder>/Clipvane.desktop

    // Reads the autostart entry and the INI file into Settings and hands the
    // tool values to the editor (toolValuesLoaded), then tells of what
    // changed (changed(), hotkeyChanged()). The autostart entry is read as
    // AutostartEntry::followExecutable says: switched off by the desktop it
    // reads as off, this program's own enabled entry is pointed at the
    // current executable, anything else there reads as on. Writes the
    // INI file only to finish a save asked for by saveLater that has not run
    // yet: saved at once, it would be on disk before this load.
    void loadSettings();
    // Writes the autostart entry and the INI file from the dialog and the
    // editor, then runs loadSettings. False when it stopped on a failure,
    // after showing its message (with the startup box on, one saying so when
    // the executable's path cannot be started from an autostart entry). A save waiting from saveLater is dropped:
    // this one writes the same values.
    bool saveSettings();

    // saveSettings from the event loop instead of now, for saves made on the
    // side (a tool choice, a colour, a width) by code that may be composing
    // a frame. Requests made before it runs share one write, which takes the
    // values current then. A save still waiting when the application quits
    // is written at its aboutToQuit.
    void saveLater();
    bool hasPendingSave() const { return saveTimer.isActive(); }
    // True while the write asked for by saveLater runs (its errors come from
    // no action of the user's).
    bool isSavingLater() const { return savingLater; }

    const QString& iniPath() const { return iniFile; }
    const QString& autostartPath() const { return autostart.path(); }
    const QString& exePath() const { return exeFile; }
    // imagesDir when the file has none: the executable's folder, or, when
    // the user cannot write there, the user's pictures folder (made when it
    // is missing) or the home folder.
    QString defaultImagesDir() const;

    // Where saveSettings reads the editor's current tool values; with none
    // set, the values last loaded are written back. Not owned: the source
    // must outlive the store or be unset first.
    void setToolValuesSource(const ToolValuesSource* source) { toolSource = source; }
    const ToolValuesSource* toolValuesSource() const { return toolSource; }
    // Where saveSettings reads the dialog's controls; with none set, they
    // are derived from currentSettings. The settings dialog sets itself here for
    // its lifetime.
    void setDialogValuesSource(const DialogValuesSource* source) { dialogSource = source; }
    const DialogValuesSource* dialogValuesSource() const { return dialogSource; }

public slots:
    // Writes the save asked for by saveLater now, when one is waiting.
    void flushPendingSave();

signals:
    // After a load (a save's included) that left Settings or the tool values
    // different from before it.
    void changed();
    // After a load that changed the capture hot key (PRNTSCR, MOD or key):
    // the grab must be made again.
    void hotkeyChanged();
    // loadSettings read volume, prev and color_x: the editor takes them
    // before changed() and hotkeyChanged() go out.
    void toolValuesLoaded(const ToolValues& values);
    // A failure the user must be told of (the platform's error box). With
    // nothing connected, it goes to the log instead.
    void errorOccurred(const QString& message);

private:
    void showError(const QString& message);
    bool runPendingSave();

    QString iniFile;
    QString exeFile;
    AutostartEntry autostart;
    IniFile ini;  // the file as last read or written
    ToolValues loadedTools;
    const ToolValuesSource* toolSource = nullptr;
    const DialogValuesSource* dialogSource = nullptr;
    QTimer saveTimer;  // zero delay: runs once the event in hand is done
    bool savingLater = false;
};
