#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <optional>
#include <unistd.h>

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

}  // namespace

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
      exeFile(exePath),
      autostart(std::move(autostartPath), std::move(exePath)) {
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

void writeBool(IniFile& ini, const SettingsKey& key, bool value) { ini.writeBool(key.section, key.name, value); }
void writeInteger(IniFile& ini, const SettingsKey& key, int32_t value) { ini.writeInteger(key.section, key.name, value); }
void writeString(IniFile& ini, const SettingsKey& key, const QString& value) {
    ini.writeString(key.section, key.name, value);
}

void writeToolValues(IniFile& file, const ToolValues& values) {
    writeInteger(file, SettingsKeys::colorX, values.colorX);
    writeInteger(file, SettingsKeys::strokeWidth, values.strokeWidth);
    writeInteger(file, SettingsKeys::prevTool, values.prev);
}

}  // namespace

void SettingsStore::loadSettings() {
    // The waiting save ends with a load of its own; only when it failed is
    // there anything left to read.
    if (saveTimer.isActive() && runPendingSave())
        return;

    namespace k = SettingsKeys;
    Settings loaded;

    loaded.startup = autostart.followExecutable();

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
    // Off unless asked for: the stored rows hold the codes that delete the
    // pictures.
    loaded.keepHistory = readBool(ini, k::keepHistory, false);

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
        showError(tr("Unable to create file \"%1\"").arg(iniFile));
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
        // An entry launchers would refuse starts nothing at log-on while the
        // box says it does: the user is told why instead.
        if (!autostart.canStartExecutable()) {
            showError(autostart.cannotStartMessage());
            return false;
        }
        if (!autostart.enable()) {
            showError(tr("Failed to set data for value \"Clipvane\""));
            return false;
        }
    } else if (!autostart.disable()) {
        // Left in place, the entry would go on starting the program at log-on
        // while the dialog says it does not.
        showError(tr("Failed to delete value \"Clipvane\""));
        return false;
    }

    // What is on disk now, so that an edit made by hand while the program
    // runs survives; the program's own keys are then written over it.
    IniFile file = ini;
    file.load(iniFile);

    namespace k = SettingsKeys;
    writeBool(file, k::usePrintScreen, edited.usePrintScreen);
    writeInteger(file, k::modifiers, edited.modifiers);
    writeInteger(file, k::key, edited.key);

    writeBool(file, k::upload, edited.upload);
    writeBool(file, k::save, edited.save);
    writeInteger(file, k::uploadBtn1, edited.uploadBtn1);
    writeInteger(file, k::uploadBtn2, edited.uploadBtn2);
    writeString(file, k::imagesDir, edited.imagesDir);

    writeBool(file, k::useClipboard, edited.useClipboard);
    writeBool(file, k::linkToClipboard, edited.linkToClipboard);
    writeBool(file, k::imageToClipboard, edited.imageToClipboard);
    writeBool(file, k::autohide, edited.autohide);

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
