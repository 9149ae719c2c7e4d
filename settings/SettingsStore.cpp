#include "settings/SettingsStore.h"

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
#include "settings/SettingsKeys.h"

namespace {

const QString defaultApiUrl = QStringLiteral("https://api.imgur.com/3/image");

// The folder of a file, without a trailing separator; the root keeps its "/".
QString folderOf(const QString& filePath) {
    QString dir = QFileInfo(filePath).absolutePath();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

// access() rather than the permission bits: it also says no for a folder on
// a read-only mount.
bool isWritableFolder(const QString& dir) {
    return !dir.isEmpty() && QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}

// One argument of an Exec line: double quotes, with the characters that keep
// a meaning inside them escaped by a backslash.
QString quoteExecArgument(const QString& arg) {
    QString quoted;
    quoted.reserve(arg.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// A Desktop Entry string value: backslashes doubled, control characters as
// escapes, and "%" doubled since Exec reads "%x" as a field code.
QString escapeExecValue(const QString& exec) {
    QString out;
    out.reserve(exec.size() * 2);
    for (const QChar c : exec) {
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

QByteArray execValue(const QString& exePath) { return escapeExecValue(quoteExecArgument(exePath)).toUtf8(); }

// One line of a Desktop Entry file as the launchers read it: group headers
// and key=value pairs, blanks around keys and values ignored, "#" comments.
struct EntryLine {
    QByteArray text;  // without its line end
    QByteArray end;   // "\r" kept apart so that a CR LF file stays CR LF
    bool header = false;
    QByteArray group;
    QByteArray key;
    QByteArray value;
};

std::vector<EntryLine> splitEntry(const QByteArray& bytes) {
    std::vector<EntryLine> lines;
    for (const QByteArray& raw : bytes.split('\n')) {
        EntryLine line;
        line.text = raw;
        if (line.text.endsWith('\r')) {
            line.text.chop(1);
            line.end = "\r";
        }
        const QByteArray trimmed = line.text.trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            line.header = true;
            line.group = trimmed.mid(1, trimmed.size() - 2);
        } else if (!trimmed.startsWith('#')) {
            const qsizetype eq = line.text.indexOf('=');
            if (eq > 0) {
                line.key = line.text.left(eq).trimmed();
                line.value = line.text.mid(eq + 1).trimmed();
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

QByteArray joinEntry(const std::vector<EntryLine>& lines) {
    QByteArray out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines[i].text + lines[i].end;
    }
    return out;
}

// Booleans as the desktops' key-file readers take them.
bool isTrue(const QByteArray& value) { return value == "true" || value == "1"; }
bool isFalse(const QByteArray& value) { return value == "false" || value == "0"; }

const QByteArray desktopEntryGroup = "Desktop Entry";
const QByteArray hiddenKey = "Hidden";
const QByteArray gnomeEnabledKey = "X-GNOME-Autostart-enabled";

}  // namespace

QByteArray autostartEntry(const QString& exePath) {
    QByteArray out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=Clipvane\n";
    out += "Exec=" + execValue(exePath) + "\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

bool autostartEntryEnabled(const QByteArray& Entry) {
    bool inGroup = false;
    for (const EntryLine& line : splitEntry(Entry)) {
        if (line.header) {
            inGroup = line.group == desktopEntryGroup;
            continue;
        }
        if (!inGroup)
            continue;
        if (line.key == hiddenKey && isTrue(line.value))
            return false;
        if (line.key == gnomeEnabledKey && isFalse(line.value))
            return false;
    }
    return true;
}

QByteArray autostartEntryFor(const QByteArray& existing, const QString& exePath, bool enable) {
    std::vector<EntryLine> lines = splitEntry(existing);
    const QByteArray exec = execValue(exePath);
    int header = -1;
    int lastInGroup = -1;  // the group's last line that is not blank
    bool inGroup = false;
    bool hasExec = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        EntryLine& line = lines[i];
        if (line.header) {
            // A second group of the same name is an error the launchers
            // reject; only the first one counts.
            inGroup = header < 0 && line.group == desktopEntryGroup;
            if (inGroup)
                header = lastInGroup = i;
            continue;
        }
        if (!inGroup)
            continue;
        if (!line.text.trimmed().isEmpty())
            lastInGroup = i;
        // A line whose value already says what is wanted keeps its spelling,
        // so an entry that needs nothing comes back byte for byte.
        if (line.key == "Exec" && !hasExec) {
            hasExec = true;
            if (line.value != exec)
                line.text = "Exec=" + exec;
        } else if (enable && line.key == hiddenKey && isTrue(line.value)) {
            line.text = hiddenKey + "=false";
        } else if (enable && line.key == gnomeEnabledKey && isFalse(line.value)) {
            line.text = gnomeEnabledKey + "=true";
        }
    }
    if (header < 0)
        return autostartEntry(exePath);
    if (!hasExec) {
        EntryLine line;
        line.text = "Exec=" + exec;
        line.end = lines[header].end;
        lines.insert(lines.begin() + lastInGroup + 1, std::move(line));
    }
    return joinEntry(lines);
}

int modPrintIndexFor(uint8_t mod, int current) {
    switch (mod) {
    case 0: return -1;
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return current;
    }
}

int uploadShiftIndexFor(int32_t uploadBtn1, int current, int count) {
    if (uploadBtn1 < -1 || uploadBtn1 >= count)
        return current;
    return uploadBtn1;
}

bool hotkeyDiffers(const Settings& a, const Settings& b) {
    return a.usePrintScreen != b.usePrintScreen || a.modifiers != b.modifiers || a.key != b.key;
}

SettingsStore::SettingsStore(QString iniPath, QString autostartPath, QString exePath, QObject* parent)
    : QObject(parent),
      iniFile(std::move(iniPath)),
      autostartFile(std::move(autostartPath)),
      exeFile(std::move(exePath)) {
    saveTimer.setSingleShot(true);
    saveTimer.setInterval(0);
    connect(&saveTimer, &QTimer::timeout, this, [this] { runPendingSave(); });
    // A choice made just before Exit is kept like any other.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SettingsStore::flushPendingSave);
}

QString SettingsStore::defaultIniPath() {
    const QString profile = Paths::profileFolder();
    if (profile.isEmpty())
        return QStringLiteral("clipvane.ini");
    return profile + QStringLiteral("/clipvane.ini");
}

QString SettingsStore::defaultAutostartPath() {
    return Paths::autostartFolder() + QStringLiteral("/Clipvane.desktop");
}

QString SettingsStore::defaultImagesDir() const {
    const QString exeFolder = folderOf(exeFile);
    if (isWritableFolder(exeFolder))
        return exeFolder;
    // Installed under /usr/bin, say: pictures saved there would fail.
    return Paths::fallbackImagesFolder();
}

void SettingsStore::showError(const QString& message) {
    if (isSignalConnected(QMetaMethod::fromSignal(&SettingsStore::errorOccurred)))
        emit errorOccurred(message);
    else
        qWarning("%s", qUtf8Printable(message));
}

namespace {

// The entry's bytes; nullopt when there is none or it cannot be read.
std::optional<QByteArray> readEntry(const QString& path) {
    QFile file(path);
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
bool SettingsStore::writeAutostart() const {
    const QString folder = QFileInfo(autostartFile).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    const std::optional<QByteArray> existing = readEntry(autostartFile);
    const QByteArray wanted = existing ? autostartEntryFor(*existing, exeFile, true) : autostartEntry(exeFile);
    if (existing && *existing == wanted)
        return true;
    return saveFileAtomically(autostartFile, wanted);
}

bool SettingsStore::removeAutostart() const {
    QFile file(autostartFile);
    if (!file.exists())
        return true;
    // Switched off by the desktop's start-up manager, the entry already
    // means "off"; deleting it would take it out of that manager's list too.
    if (const std::optional<QByteArray> existing = readEntry(autostartFile))
        if (!autostartEntryEnabled(*existing))
            return true;
    return file.remove();
}

// At load: whether the entry starts the program. An enabled entry follows
// the program when it has been moved; the file is written only when that
// changes it, so loading never touches a file it has nothing to say to.
bool SettingsStore::followAutostart() const {
    const std::optional<QByteArray> existing = readEntry(autostartFile);
    if (!existing)
        return true;  // there but unreadable: it exists, which is all "on" means
    if (!autostartEntryEnabled(*existing))
        return false;
    const QByteArray wanted = autostartEntryFor(*existing, exeFile, false);
    if (wanted != *existing)
        saveFileAtomically(autostartFile, wanted);  // a failure changes nothing about its existence
    return true;
}

void SettingsStore::saveToolValuesLater(const ToolValues& values) {
    pendingTools = values;
    if (!saveTimer.isActive())
        saveTimer.start();
}

void SettingsStore::flushPendingSave() {
    if (saveTimer.isActive())
        runPendingSave();
}

bool SettingsStore::runPendingSave() {
    saveTimer.stop();
    const QScopedValueRollback<bool> later(savingLater, true);
    return saveToolValues(pendingTools);
}

namespace {

bool readBool(const IniFile& ini, const SettingsKey& key, bool fallback) {
    return ini.readBool(key.section, key.name, fallback);
}
int32_t readInteger(const IniFile& ini, const SettingsKey& key, int32_t fallback) {
    return ini.readInteger(key.section, key.name, fallback);
}
QString readString(const IniFile& ini, const SettingsKey& key, const QString& fallback) {
    return ini.readString(key.section, key.name, fallback);
}

void writeToolValues(IniFile& file, const ToolValues& values) {
    file.writeInteger(SettingsKeys::colorX.section, SettingsKeys::colorX.name, values.colorX);
    file.writeInteger(SettingsKeys::strokeWidth.section, SettingsKeys::strokeWidth.name, values.strokeWidth);
    file.writeInteger(SettingsKeys::prevTool.section, SettingsKeys::prevTool.name, values.prev);
}

}  // namespace

void SettingsStore::loadSettings() {
    // The waiting save ends with a load of its own; only when it failed is
    // there anything left to read.
    if (saveTimer.isActive() && runPendingSave())
        return;

    namespace k = SettingsKeys;
    Settings loaded;

    loaded.startup = QFileInfo::exists(autostartFile) && followAutostart();

    // A file that exists but cannot be read leaves the last copy in use.
    ini.load(iniFile);

    loaded.usePrintScreen = readBool(ini, k::usePrintScreen, true);
    loaded.modifiers = static_cast<uint8_t>(readInteger(ini, k::modifiers, 1));
    loaded.key = static_cast<uint16_t>(readInteger(ini, k::key, 80));

    loaded.upload = readBool(ini, k::upload, true);
    loaded.save = readBool(ini, k::save, false);
    loaded.uploadBtn1 = readInteger(ini, k::uploadBtn1, 0);
    loaded.uploadBtn2 = static_cast<uint16_t>(readInteger(ini, k::uploadBtn2, 13));
    // The default only when it is needed: finding it may make a folder.
    const std::optional<QString> imagesDir = ini.value(k::imagesDir.section, k::imagesDir.name);
    loaded.imagesDir = imagesDir ? *imagesDir : defaultImagesDir();

    loaded.useClipboard = readBool(ini, k::useClipboard, true);
    loaded.linkToClipboard = readBool(ini, k::linkToClipboard, true);
    loaded.imageToClipboard = readBool(ini, k::imageToClipboard, false);
    loaded.autohide = readBool(ini, k::autohide, false);

    loaded.clientId = readString(ini, k::clientId, QString());
    loaded.apiUrl = readString(ini, k::apiUrl, defaultApiUrl);
    loaded.caFile = readString(ini, k::caFile, QString());

    const Settings before = current;
    current = loaded;

    ToolValues loadedTools;
    loadedTools.strokeWidth = readInteger(ini, k::strokeWidth, 2);
    loadedTools.prev = readInteger(ini, k::prevTool, 1);
    loadedTools.colorX = readInteger(ini, k::colorX, 209);
    const ToolValues toolsBefore = tools;
    tools = loadedTools;
    emit toolValuesLoaded(tools);

    // Told only of a real change: regrabbing the hot key costs round trips
    // to the X server, and most saves (a tool choice) leave it alone.
    if (!(current == before) || !(tools == toolsBefore))
        emit settingsChanged(current);
    if (hotkeyDiffers(current, before))
        emit hotkeyChanged();
}

bool SettingsStore::saveIni(const IniFile& file) {
    if (!file.save(iniFile)) {
        showError(QStringLiteral("Unable to create file \"") + iniFile + QLatin1Char('"'));
        return false;
    }
    ini = file;
    return true;
}

bool SettingsStore::saveSettings(const Settings& edited) {
    // This save writes the tool values as they stand, which takes in any
    // that were waiting.
    const ToolValues toolsToWrite = saveTimer.isActive() ? pendingTools : tools;
    saveTimer.stop();

    if (edited.startup) {
        if (!writeAutostart()) {
            showError(QStringLiteral("Failed to set data for value \"Clipvane\""));
            return false;
        }
    } else if (!removeAutostart()) {
        // Left in place, the entry would go on starting the program at log-on
        // while the dialog says it does not.
        showError(QStringLiteral("Failed to delete value \"Clipvane\""));
        return false;
    }

    // What is on disk now, so that an edit made by hand while the program
    // runs survives; the program's own keys are then written over it.
    IniFile file = ini;
    file.load(iniFile);

    namespace k = SettingsKeys;
    file.writeBool(k::usePrintScreen.section, k::usePrintScreen.name, edited.usePrintScreen);
    file.writeInteger(k::modifiers.section, k::modifiers.name, edited.modifiers);
    file.writeInteger(k::key.section, k::key.name, edited.key);

    file.writeBool(k::upload.section, k::upload.name, edited.upload);
    file.writeBool(k::save.section, k::save.name, edited.save);
    file.writeInteger(k::uploadBtn1.section, k::uploadBtn1.name, edited.uploadBtn1);
    file.writeInteger(k::uploadBtn2.section, k::uploadBtn2.name, edited.uploadBtn2);
    file.writeString(k::imagesDir.section, k::imagesDir.name, edited.imagesDir);

    file.writeBool(k::useClipboard.section, k::useClipboard.name, edited.useClipboard);
    file.writeBool(k::linkToClipboard.section, k::linkToClipboard.name, edited.linkToClipboard);
    file.writeBool(k::imageToClipboard.section, k::imageToClipboard.name, edited.imageToClipboard);
    file.writeBool(k::autohide.section, k::autohide.name, edited.autohide);

    writeToolValues(file, toolsToWrite);

    if (!saveIni(file))
        return false;
    loadSettings();
    return true;
}

bool SettingsStore::saveToolValues(const ToolValues& values) {
    saveTimer.stop();
    IniFile file = ini;
    file.load(iniFile);
    writeToolValues(file, values);
    if (!saveIni(file))
        return false;
    loadSettings();
    return true;
}
