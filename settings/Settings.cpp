#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <optional>
#include <unistd.h>
#include <vector>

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

QByteArray ExecValue(const QString& ExePath) { return EscapeExecValue(QuoteExecArgument(ExePath)).toUtf8(); }

// One line of a Desktop Entry file as the launchers read it: group headers
// and key=value pairs, blanks around keys and values ignored, "#" comments.
struct TEntryLine {
    QByteArray Text;  // without its line end
    QByteArray End;   // "\r" kept apart so that a CR LF file stays CR LF
    bool Header = false;
    QByteArray Group;
    QByteArray Key;
    QByteArray Value;
};

std::vector<TEntryLine> SplitEntry(const QByteArray& Bytes) {
    std::vector<TEntryLine> lines;
    for (const QByteArray& raw : Bytes.split('\n')) {
        TEntryLine line;
        line.Text = raw;
        if (line.Text.endsWith('\r')) {
            line.Text.chop(1);
            line.End = "\r";
        }
        const QByteArray trimmed = line.Text.trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            line.Header = true;
            line.Group = trimmed.mid(1, trimmed.size() - 2);
        } else if (!trimmed.startsWith('#')) {
            const qsizetype eq = line.Text.indexOf('=');
            if (eq > 0) {
                line.Key = line.Text.left(eq).trimmed();
                line.Value = line.Text.mid(eq + 1).trimmed();
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

QByteArray JoinEntry(const std::vector<TEntryLine>& Lines) {
    QByteArray out;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += Lines[i].Text + Lines[i].End;
    }
    return out;
}

// Booleans as the desktops' key-file readers take them.
bool IsTrue(const QByteArray& Value) { return Value == "true" || Value == "1"; }
bool IsFalse(const QByteArray& Value) { return Value == "false" || Value == "0"; }

const QByteArray DesktopEntryGroup = "Desktop Entry";
const QByteArray HiddenKey = "Hidden";
const QByteArray GnomeEnabledKey = "X-GNOME-Autostart-enabled";

}  // namespace

QByteArray AutostartEntry(const QString& ExePath) {
    QByteArray out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=Clipvane\n";
    out += "Exec=" + ExecValue(ExePath) + "\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

bool AutostartEntryEnabled(const QByteArray& Entry) {
    bool inGroup = false;
    for (const TEntryLine& line : SplitEntry(Entry)) {
        if (line.Header) {
            inGroup = line.Group == DesktopEntryGroup;
            continue;
        }
        if (!inGroup)
            continue;
        if (line.Key == HiddenKey && IsTrue(line.Value))
            return false;
        if (line.Key == GnomeEnabledKey && IsFalse(line.Value))
            return false;
    }
    return true;
}

QByteArray AutostartEntryFor(const QByteArray& Existing, const QString& ExePath, bool Enable) {
    std::vector<TEntryLine> lines = SplitEntry(Existing);
    const QByteArray exec = ExecValue(ExePath);
    int header = -1;
    int lastInGroup = -1;  // the group's last line that is not blank
    bool inGroup = false;
    bool hasExec = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        TEntryLine& line = lines[i];
        if (line.Header) {
            // A second group of the same name is an error the launchers
            // reject; only the first one counts.
            inGroup = header < 0 && line.Group == DesktopEntryGroup;
            if (inGroup)
                header = lastInGroup = i;
            continue;
        }
        if (!inGroup)
            continue;
        if (!line.Text.trimmed().isEmpty())
            lastInGroup = i;
        // A line whose value already says what is wanted keeps its spelling,
        // so an entry that needs nothing comes back byte for byte.
        if (line.Key == "Exec" && !hasExec) {
            hasExec = true;
            if (line.Value != exec)
                line.Text = "Exec=" + exec;
        } else if (Enable && line.Key == HiddenKey && IsTrue(line.Value)) {
            line.Text = HiddenKey + "=false";
        } else if (Enable && line.Key == GnomeEnabledKey && IsFalse(line.Value)) {
            line.Text = GnomeEnabledKey + "=true";
        }
    }
    if (header < 0)
        return AutostartEntry(ExePath);
    if (!hasExec) {
        TEntryLine line;
        line.Text = "Exec=" + exec;
        line.End = lines[header].End;
        lines.insert(lines.begin() + lastInGroup + 1, std::move(line));
    }
    return JoinEntry(lines);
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

bool HotkeyDiffers(const TSettings& A, const TSettings& B) {
    return A.PRNTSCR != B.PRNTSCR || A.MOD != B.MOD || A.key != B.key;
}

TSettingsStore::TSettingsStore(QString IniPath, QString AutostartPath, QString ExePath, QObject* parent)
    : QObject(parent),
      FIniPath(std::move(IniPath)),
      FAutostartPath(std::move(AutostartPath)),
      FExePath(std::move(ExePath)) {
    SaveTimer.setSingleShot(true);
    SaveTimer.setInterval(0);
    connect(&SaveTimer, &QTimer::timeout, this, [this] { runPendingSave(); });
    // A choice made just before Exit is kept like any other.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TSettingsStore::flushPendingSave);
}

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
    return Paths::FallbackImagesFolder();
}

void TSettingsStore::ShowError(const QString& Message) {
    if (isSignalConnected(QMetaMethod::fromSignal(&TSettingsStore::errorOccurred)))
        emit errorOccurred(Message);
    else
        qWarning("%s", qUtf8Printable(Message));
}

namespace {

// The entry's bytes; nullopt when there is none or it cannot be read.
std::optional<QByteArray> ReadEntry(const QString& Path) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

}  // namespace

// The box in the dialog is on: an entry the user or the desktop set up keeps
// its own lines and is only pointed here and switched on.
bool TSettingsStore::WriteAutostart() const {
    const QString folder = QFileInfo(FAutostartPath).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    const std::optional<QByteArray> existing = ReadEntry(FAutostartPath);
    const QByteArray wanted = existing ? AutostartEntryFor(*existing, FExePath, true) : AutostartEntry(FExePath);
    if (existing && *existing == wanted)
        return true;
    return SaveFileAtomically(FAutostartPath, wanted);
}

bool TSettingsStore::RemoveAutostart() const {
    QFile file(FAutostartPath);
    if (!file.exists())
        return true;
    // Switched off by the desktop's start-up manager, the entry already
    // means "off"; deleting it would take it out of that manager's list too.
    if (const std::optional<QByteArray> existing = ReadEntry(FAutostartPath))
        if (!AutostartEntryEnabled(*existing))
            return true;
    return file.remove();
}

// At load: whether the entry starts the program. An enabled entry follows
// the program when it has been moved; the file is written only when that
// changes it, so loading never touches a file it has nothing to say to.
bool TSettingsStore::FollowAutostart() const {
    const std::optional<QByteArray> existing = ReadEntry(FAutostartPath);
    if (!existing)
        return true;  // there but unreadable: it exists, which is all "on" means
    if (!AutostartEntryEnabled(*existing))
        return false;
    const QByteArray wanted = AutostartEntryFor(*existing, FExePath, false);
    if (wanted != *existing)
        SaveFileAtomically(FAutostartPath, wanted);  // a failure changes nothing about its existence
    return true;
}

void TSettingsStore::saveLater() {
    if (!SaveTimer.isActive())
        SaveTimer.start();
}

void TSettingsStore::flushPendingSave() {
    if (SaveTimer.isActive())
        runPendingSave();
}

bool TSettingsStore::runPendingSave() {
    SaveTimer.stop();
    const QScopedValueRollback<bool> later(SavingLater, true);
    return SaveSettings();
}

void TSettingsStore::LoadSettings() {
    // The waiting save ends with a load of its own; only when it failed is
    // there anything left to read.
    if (SaveTimer.isActive() && runPendingSave())
        return;

    TSettings loaded;

    loaded.startup = QFileInfo::exists(FAutostartPath) && FollowAutostart();

    // A file that exists but cannot be read leaves the last copy in use.
    Ini.Load(FIniPath);

    loaded.PRNTSCR = Ini.ReadBool(SectionHook, QStringLiteral("PRNTSCR"), true);
    loaded.MOD = static_cast<uint8_t>(Ini.ReadInteger(SectionHook, QStringLiteral("MOD"), 1));
    loaded.key = static_cast<uint16_t>(Ini.ReadInteger(SectionHook, QStringLiteral("key"), 80));

    loaded.upload = Ini.ReadBool(SectionPictures, QStringLiteral("upload"), true);
    loaded.save = Ini.ReadBool(SectionPictures, QStringLiteral("save"), false);
    loaded.upload_btn1 = Ini.ReadInteger(SectionPictures, QStringLiteral("upload_btn1"), 0);
    loaded.upload_btn2 = static_cast<uint16_t>(Ini.ReadInteger(SectionPictures, QStringLiteral("upload_btn2"), 13));
    // The default only when it is needed: finding it may make a folder.
    const std::optional<QString> imagesDir = Ini.Value(SectionPictures, QStringLiteral("images_dir"));
    loaded.images_dir = imagesDir ? *imagesDir : DefaultImagesDir();

    loaded.use_clipboard = Ini.ReadBool(SectionResult, QStringLiteral("use_clipboard"), true);
    loaded.link_to_clipboard = Ini.ReadBool(SectionResult, QStringLiteral("link_to_clipboard"), true);
    loaded.image_to_clipboard = Ini.ReadBool(SectionResult, QStringLiteral("image_to_clipboard"), false);
    loaded.autohide = Ini.ReadBool(SectionResult, QStringLiteral("autohide"), false);

    loaded.client_id = Ini.ReadString(SectionPictures, QStringLiteral("client_id"), QString());
    loaded.api_url = Ini.ReadString(SectionPictures, QStringLiteral("api_url"), DefaultApiUrl);
    loaded.ca_file = Ini.ReadString(SectionPictures, QStringLiteral("ca_file"), QString());

    const TSettings before = Settings;
    Settings = loaded;

    TToolValues tools;
    tools.Volume = Ini.ReadInteger(SectionTools, QStringLiteral("volume"), 2);
    tools.Prev = Ini.ReadInteger(SectionTools, QStringLiteral("prev"), 1);
    tools.ColorX = Ini.ReadInteger(SectionTools, QStringLiteral("color_x"), 209);
    const TToolValues toolsBefore = LoadedTools;
    LoadedTools = tools;
    emit toolValuesLoaded(tools);

    // Told only of a real change: regrabbing the hot key costs round trips
    // to the X server, and most saves (a tool choice) leave it alone.
    if (!(loaded == before) || !(tools == toolsBefore))
        emit changed();
    if (HotkeyDiffers(loaded, before))
        emit hotkeyChanged();
}

bool TSettingsStore::SaveSettings() {
    SaveTimer.stop();
    const TDialogValues dialog = dialogSource ? dialogSource->dialogValues() : DialogValuesFromSettings(Settings);
    const TToolValues tools = toolSource ? toolSource->toolValues() : LoadedTools;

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
