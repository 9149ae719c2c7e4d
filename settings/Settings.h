#pragma once
#include <QString>
#include <cstdint>
#include <functional>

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
};

// The one global value; only TSettingsStore::LoadSettings writes it.
extern TSettings Settings;

// The editor's values kept in section "Tools".
struct TToolValues {
    int32_t ColorX = 209;  // left position of the colour marker
    int32_t Volume = 2;    // stroke width step
    int32_t Prev = 1;      // last annotation tool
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

// Keeps the configuration between runs: the INI file, the XDG autostart entry
// that stands for the Run-key value, and the global Settings.
class TSettingsStore {
public:
    TSettingsStore(QString IniPath, QString AutostartPath, QString ExePath);

    static QString DefaultIniPath();        // $HOME/clipvane.ini
    static QString DefaultAutostartPath();  // <autostart folder>/Clipvane.desktop

    // Reads the autostart entry and the INI file into Settings, hands the
    // tool values to the editor and has the capture hot key registered again.
    // An entry switched off by the desktop reads as off and is left alone;
    // an enabled one is pointed at the current executable, written only when
    // that changes it. Never writes the INI file.
    void LoadSettings();
    // Writes the autostart entry and the INI file from the dialog and the
    // editor, then runs LoadSettings. False when it stopped on a failure,
    // after showing its message.
    bool SaveSettings();

    const QString& IniPath() const { return FIniPath; }
    const QString& AutostartPath() const { return FAutostartPath; }
    const QString& ExePath() const { return FExePath; }
    // images_dir when the file has none: the executable's folder, or, when
    // the user cannot write there, the user's pictures folder (made when it
    // is missing) or the home folder.
    QString DefaultImagesDir() const;

    struct Hooks {
        // LoadSettings: volume, prev and color_x to the editor.
        std::function<void(const TToolValues&)> ApplyToolValues;
        // SaveSettings: the editor's current values (when unset, the values
        // last loaded).
        std::function<TToolValues()> ReadToolValues;
        // SaveSettings: the dialog's controls (when unset, derived from
        // Settings). The settings dialog sets this to itself.
        std::function<TDialogValues()> ReadDialog;
        // Last step of LoadSettings: the app registers the hot key from Settings.
        std::function<void()> RegisterHotkey;
        // The platform's error box.
        std::function<void(const QString&)> ShowError;
    } Hook;

private:
    bool WriteAutostart() const;
    bool RemoveAutostart() const;
    bool FollowAutostart() const;
    void ShowError(const QString& Message) const;

    QString FIniPath;
    QString FAutostartPath;
    QString FExePath;
    TIniFile Ini;  // the file as last read or written
    TToolValues LoadedTools;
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
