#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "settings/IniFile.h"

// The loaded configuration. Field order and names follow the INI keys.
struct TSettings {
    bool autohide = false;
    QString images_dir;
    bool link_to_clipboard = true;
    bool image_to_clipboard = false;
    uint16_t key = 80;
    uint8_t MOD = 1;  // hot-key modifier flags: 1 ALT, 2 CTRL, 4 SHIFT
    bool save = false;
    bool upload = true;
    int32_t upload_btn1 = 0;  // upload key modifier index: 0 none, 1 ALT, 2 CTRL, 3 SHIFT
    uint16_t upload_btn2 = 13;
    bool use_clipboard = true;
    bool PRNTSCR = true;
    bool startup = false;
    QString client_id;
    QString api_url;  // read only, never written
    QString ca_file;  // read only, never written

    bool operator==(const TSettings&) const = default;
};

// Whether two configurations grab different capture hot keys: PRNTSCR, MOD
// or key differ.
bool HotkeyDiffers(const TSettings& A, const TSettings& B);

// The one global value; only TSettingsStore::LoadSettings writes it.
extern TSettings Settings;

// The editor's values kept in section "Tools".
struct TToolValues {
    int32_t ColorX = 209;  // left position of the colour marker
    int32_t Volume = 2;    // stroke width step
    int32_t Prev = 1;      // last annotation tool

    bool operator==(const TToolValues&) const = default;
};

// What SaveSettings takes from the settings dialog's controls.
struct TDialogValues {
    bool PrntScrRadio = true;
    int ModPrint = 0;  // -1 none, 0 "ALT", 1 "CTRL", 2 "SHIFT"
    QString KeyPrint;
    bool UploadBox = true;
    bool SaveBox = false;
    int UploadShift = 0;  // -1 none, else the upload_btn1 index
    QString UploadKey;
    QString ImagesDir;
    bool ClipboardBox = true;
    bool LinkToClipRadio = true;
    bool ImageToClipRadio = false;
    bool AutohideBox = false;
    bool StartupBox = false;
};

// The selection a modifier list takes for a stored value, starting from the
// selection Current it has now (LoadControls' rules): MOD 0 selects nothing,
// 1, 2 and 4 select "ALT", "CTRL" and "SHIFT", anything else keeps Current.
int ModPrintIndexFor(uint8_t Mod, int Current);
// upload_btn1 selects its own index; -1 selects nothing; anything below -1 or
// beyond the last of Count items keeps Current.
int UploadShiftIndexFor(int32_t UploadBtn1, int Current, int Count);
// The dialog's controls as a freshly created dialog shows Values after
// LoadControls.
TDialogValues DialogValuesFromSettings(const TSettings& Values);

// What a save writes to section "Tools": the editor's values as they stand.
class ToolValuesSource {
public:
    virtual ~ToolValuesSource() = default;
    virtual TToolValues toolValues() const = 0;
};

// What a save writes from the settings dialog: its controls as they stand,
// whoever asks for the save.
class DialogValuesSource {
public:
    virtual ~DialogValuesSource() = default;
    virtual TDialogValues dialogValues() const = 0;
};

// Keeps the configuration between runs: the INI file, the XDG autostart entry
// that stands for the Run-key value, and the global Settings.
class TSettingsStore : public QObject {
    Q_OBJECT
public:
    TSettingsStore(QString IniPath, QString AutostartPath, QString ExePath, QObject* parent = nullptr);

    static QString DefaultIniPath();        // $HOME/clipvane.ini
    static QString DefaultAutostartPath();  // <autostart folder>/Clipvane.desktop

    // Reads the autostart entry and the INI file into Settings and hands the
    // tool values to the editor (toolValuesLoaded), then tells of what
    // changed (changed(), hotkeyChanged()). An entry switched off by the
    // desktop reads as off and is left alone; an enabled one is pointed at
    // the current executable, written only when that changes it. Writes the
    // INI file only to finish a save asked for by saveLater that has not run
    // yet: saved at once, it would be on disk before this load.
    void LoadSettings();
    // Writes the autostart entry and the INI file from the dialog and the
    // editor, then runs LoadSettings. False when it stopped on a failure,
    // after showing its message. A save waiting from saveLater is dropped:
    // this one writes the same values.
    bool SaveSettings();

    // SaveSettings from the event loop instead of now, for saves made on the
    // side (a tool choice, a colour, a width) by code that may be composing
    // a frame. Requests made before it runs share one write, which takes the
    // values current then. A save still waiting when the application quits
    // is written at its aboutToQuit.
    void saveLater();
    bool hasPendingSave() const { return SaveTimer.isActive(); }
    // True while the write asked for by saveLater runs (its errors come from
    // no action of the user's).
    bool isSavingLater() const { return SavingLater; }

    const QString& IniPath() const { return FIniPath; }
    const QString& AutostartPath() const { return FAutostartPath; }
    const QString& ExePath() const { return FExePath; }
    // images_dir when the file has none: the executable's folder, or, when
    // the user cannot write there, the user's pictures folder (made when it
    // is missing) or the home folder.
    QString DefaultImagesDir() const;

    // Where SaveSettings reads the editor's current tool values; with none
    // set, the values last loaded are written back. Not owned: the source
    // must outlive the store or be unset first.
    void setToolValuesSource(const ToolValuesSource* Source) { toolSource = Source; }
    const ToolValuesSource* toolValuesSource() const { return toolSource; }
    // Where SaveSettings reads the dialog's controls; with none set, they
    // are derived from Settings. The settings dialog sets itself here for
    // its lifetime.
    void setDialogValuesSource(const DialogValuesSource* Source) { dialogSource = Source; }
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
    // LoadSettings read volume, prev and color_x: the editor takes them
    // before changed() and hotkeyChanged() go out.
    void toolValuesLoaded(const TToolValues& values);
    // A failure the user must be told of (the platform's error box). With
    // nothing connected, it goes to the log instead.
    void errorOccurred(const QString& message);

private:
    bool WriteAutostart() const;
    bool RemoveAutostart() const;
    bool FollowAutostart() const;
    void ShowError(const QString& Message);
    bool runPendingSave();

    QString FIniPath;
    QString FAutostartPath;
    QString FExePath;
    TIniFile Ini;  // the file as last read or written
    TToolValues LoadedTools;
    const ToolValuesSource* toolSource = nullptr;
    const DialogValuesSource* dialogSource = nullptr;
    QTimer SaveTimer;  // zero delay: runs once the event in hand is done
    bool SavingLater = false;
};

// The Desktop Entry that starts ExePath at log-on, Exec quoted and escaped so
// that any path survives the launcher's parsing.
QByteArray AutostartEntry(const QString& ExePath);
// Whether an autostart entry starts the program at log-on: false when the
// desktop's start-up manager switched it off with Hidden=true or
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
bool AutostartEntryEnabled(const QByteArray& Entry);
// Existing pointed at ExePath: its Exec line alone changes (one is added
// when it has none) and every other byte stays; with Enable, the keys that
// switched it off are turned on as well. Something without a
// [Desktop Entry] group is no entry at all and gives AutostartEntry.
QByteArray AutostartEntryFor(const QByteArray& Existing, const QString& ExePath, bool Enable);
