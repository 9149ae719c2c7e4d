#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

#include "platform/Paths.h"
#include "settings/KeyNames.h"

TSettings Settings;

namespace {

const QString SectionHook = QStringLiteral("Hook");
const QString SectionPictures = QStringLiteral("Pictures");
const QString SectionResult = QStringLiteral("Result");
const QString SectionTools = QStringLiteral("Tools");

const QString DefaultApiUrl = QStringLiteral("https://api.imgur.com/3/image");

// The folder of a file, without a trailing separator; the root keeps its "/".
QString FolderOf(const QString& FilePath) {
    QString dir = QFileInfo(FilePath).absolutePath();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

// access() rather than the permission bits: it also says no for a folder on
// a read-only mount.
bool IsWritableFolder(const QString& Dir) {
    return !Dir.isEmpty() && QFileInfo(Dir).isDir() && ::access(QFile::encodeName(Dir).constData(), W_OK) == 0;
}

// One argument of an Exec line: double quotes, with the characters that keep
// a meaning inside them escaped by a backslash.
QString QuoteExecArgument(const QString& Arg) {
    QString quoted;
    quoted.reserve(Arg.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : Arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// A Desktop Entry string value: backslashes doubled, control characters as
// escapes, and "%" doubled since Exec reads "%x" as a field code.
QString EscapeExecValue(const QString& Exec) {
    QString out;
    out.reserve(Exec.size() * 2);
    for (const QChar c : Exec) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '%': out += QLatin1String("%%"); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

QByteArray AutostartEntry(const QString& ExePath) {
    QByteArray out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=Clipvane\n";
    out += "Exec=" + EscapeExecValue(QuoteExecArgument(ExePath)).toUtf8() + "\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

int ModPrintIndexFor(uint8_t Mod, int Current) {
    switch (Mod) {
    case 0: return -1;
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return Current;
    }
}

int UploadShiftIndexFor(int32_t UploadBtn1, int Current, int Count) {
    if (UploadBtn1 < -1 || UploadBtn1 >= Count)
        return Current;
    return UploadBtn1;
}

TDialogValues DialogValuesFromSettings(const TSettings& Values) {
    TDialogValues d;  // the controls' initial state, then LoadControls
    d.PrntScrRadio = Values.PRNTSCR;
    d.UploadBox = Values.upload;
    d.SaveBox = Values.save;
    d.ClipboardBox = Values.use_clipboard;
    d.StartupBox = Values.startup;
    d.AutohideBox = Values.autohide;
    d.LinkToClipRadio = Values.link_to_clipboard;
    d.ImageToClipRadio = !Values.link_to_clipboard;
    d.ModPrint = ModPrintIndexFor(Values.MOD, 0);
    d.KeyPrint = KeyCodeToName(Values.key);
    d.UploadShift = UploadShiftIndexFor(Values.upload_btn1, 0, 4);
    d.UploadKey = KeyCodeToName(Values.upload_btn2);
    d.ImagesDir = Values.images_dir;
    return d;
}

TSettingsStore::TSettingsStore(QString IniPath, QString AutostartPath, QString ExePath)
    : FIniPath(std::move(IniPath)), FAutostartPath(std::move(AutostartPath)), FExePath(std::move(ExePath)) {}

QString TSettingsStore::DefaultIniPath() {
    const QString profile = Paths::ProfileFolder();
    if (profile.isEmpty())
        return QStringLiteral("clipvane.ini");
    return profile + QStringLiteral("/clipvane.ini");
}

QString TSettingsStore::DefaultAutostartPath() {
    return Paths::AutostartFolder() + QStringLiteral("/Clipvane.desktop");
}

QString TSettingsStore::DefaultImagesDir() const {
    const QString exeFolder = FolderOf(FExePath);
    if (IsWritableFolder(exeFolder))
        return exeFolder;
    // Installed under /usr/bin, say: pictures saved there would fail.
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

void TSettingsStore::ShowError(const QString& Message) const {
    if (Hook.ShowError)
        Hook.ShowError(Message);
    else
        qWarning("%s", qUtf8Printable(Message));
}

bool TSettingsStore::WriteAutostart() const {
    const QString folder = QFileInfo(FAutostartPath).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    return SaveFileAtomically(FAutostartPath, AutostartEntry(FExePath));
}

bool TSettingsStore::RemoveAutostart() const {
    QFile file(FAutostartPath);
    if (!file.exists())
        return true;
    return file.remove();
}

void TSettingsStore::LoadSettings() {
    TSettings loaded;

    // The entry is written again so that it follows the program when it has
    // been moved; a failure there changes nothing about its existence.
    loaded.startup = false;
    if (QFileInfo::exists(FAutostartPath)) {
        WriteAutostart();
        loaded.startup = true;
    }

    // A file that exists but cannot be read leaves the last copy in use.
    Ini.Load(FIniPath);

    loaded.PRNTSCR = Ini.ReadBool(SectionHook, QStringLiteral("PRNTSCR"), true);
    loaded.MOD = static_cast<uint8_t>(Ini.ReadInteger(SectionHook, QStringLiteral("MOD"), 1));
    loaded.key = static_cast<uint16_t>(Ini.ReadInteger(SectionHook, QStringLiteral("key"), 80));

    loaded.upload = Ini.ReadBool(SectionPictures, QStringLiteral("upload"), true);
    loaded.save = Ini.ReadBool(SectionPictures, QStringLiteral("save"), false);
    loaded.upload_btn1 = Ini.ReadInteger(SectionPictures, QStringLiteral("upload_btn1"), 0);
    loaded.upload_btn2 = static_cast<uint16_t>(Ini.ReadInteger(SectionPictures, QStringLiteral("upload_btn2"), 13));
    loaded.images_dir = Ini.ReadString(SectionPictures, QStringLiteral("images_dir"), DefaultImagesDir());

    loaded.use_clipboard = Ini.ReadBool(SectionResult, QStringLiteral("use_clipboard"), true);
    loaded.link_to_clipboard = Ini.ReadBool(SectionResult, QStringLiteral("link_to_clipboard"), true);
    loaded.image_to_clipboard = Ini.ReadBool(SectionResult, QStringLiteral("image_to_clipboard"), false);
    loaded.autohide = Ini.ReadBool(SectionResult, QStringLiteral("autohide"), false);

    loaded.client_id = Ini.ReadString(SectionPictures, QStringLiteral("client_id"), QString());
    loaded.api_url = Ini.ReadString(SectionPictures, QStringLiteral("api_url"), DefaultApiUrl);
    loaded.ca_file = Ini.ReadString(SectionPictures, QStringLiteral("ca_file"), QString());

    Settings = loaded;

    TToolValues tools;
    tools.Volume = Ini.ReadInteger(SectionTools, QStringLiteral("volume"), 2);
    tools.Prev = Ini.ReadInteger(SectionTools, QStringLiteral("prev"), 1);
    tools.ColorX = Ini.ReadInteger(SectionTools, QStringLiteral("color_x"), 209);
    LoadedTools = tools;
    if (Hook.ApplyToolValues)
        Hook.ApplyToolValues(tools);

    if (Hook.RegisterHotkey)
        Hook.RegisterHotkey();
}

bool TSettingsStore::SaveSettings() {
    const TDialogValues dialog = Hook.ReadDialog ? Hook.ReadDialog() : DialogValuesFromSettings(Settings);
    const TToolValues tools = Hook.ReadToolValues ? Hook.ReadToolValues() : LoadedTools;

    if (dialog.StartupBox) {
        if (!WriteAutostart()) {
            ShowError(QStringLiteral("Failed to set data for value \"Clipvane\""));
            return false;
        }
    } else if (!RemoveAutostart()) {
        // Left in place, the entry would go on starting the program at log-on
        // while the dialog says it does not.
        ShowError(QStringLiteral("Failed to delete value \"Clipvane\""));
        return false;
    }

    // What is on disk now, so that an edit made by hand while the program
    // runs survives; the program's own keys are then written over it.
    TIniFile file = Ini;
    file.Load(FIniPath);

    file.WriteBool(SectionHook, QStringLiteral("PRNTSCR"), dialog.PrntScrRadio);
    static constexpr int ModFlags[] = {1, 2, 4};
    if (dialog.ModPrint >= 0 && dialog.ModPrint < 3)
        file.WriteInteger(SectionHook, QStringLiteral("MOD"), ModFlags[dialog.ModPrint]);
    file.WriteInteger(SectionHook, QStringLiteral("key"), KeyNameToCode(dialog.KeyPrint));

    file.WriteBool(SectionPictures, QStringLiteral("upload"), dialog.UploadBox);
    file.WriteBool(SectionPictures, QStringLiteral("save"), dialog.SaveBox);
    file.WriteInteger(SectionPictures, QStringLiteral("upload_btn1"), dialog.UploadShift);
    file.WriteInteger(SectionPictures, QStringLiteral("upload_btn2"), KeyNameToCode(dialog.UploadKey));
    file.WriteString(SectionPictures, QStringLiteral("images_dir"), dialog.ImagesDir);

    file.WriteBool(SectionResult, QStringLiteral("use_clipboard"), dialog.ClipboardBox);
    file.WriteBool(SectionResult, QStringLiteral("link_to_clipboard"), dialog.LinkToClipRadio);
    file.WriteBool(SectionResult, QStringLiteral("image_to_clipboard"), dialog.ImageToClipRadio);
    file.WriteBool(SectionResult, QStringLiteral("autohide"), dialog.AutohideBox);

    file.WriteInteger(SectionTools, QStringLiteral("color_x"), tools.ColorX);
    file.WriteInteger(SectionTools, QStringLiteral("volume"), tools.Volume);
    file.WriteInteger(SectionTools, QStringLiteral("prev"), tools.Prev);

    if (!file.Save(FIniPath)) {
        ShowError(QStringLiteral("Unable to create file \"") + FIniPath + QLatin1Char('"'));
        return false;
    }
    Ini = file;
    LoadSettings();
    return true;
}
