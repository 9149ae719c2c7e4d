#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <optional>
#include <unistd.h>

#include "platform/Paths.h"
#include "settings/KeyNames.h"

Settings currentSettings;

namespace {

const QString sectionHook = QStringLiteral("Hook");
const QString sectionPictures = QStringLiteral("Pictures");
const QString sectionResult = QStringLiteral("Result");
const QString sectionTools = QStringLiteral("Tools");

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

DialogValues dialogValuesFromSettings(const Settings& values) {
    DialogValues d;  // the controls' initial state, then loadControls
    d.prntScrRadio = values.usePrintScreen;
    d.uploadBox = values.upload;
    d.saveBox = values.save;
    d.clipboardBox = values.useClipboard;
    d.startupBox = values.startup;
    d.autohideBox = values.autohide;
    d.linkToClipRadio = values.linkToClipboard;
    d.imageToClipRadio = !values.linkToClipboard;
    d.modPrint = modPrintIndexFor(values.modifiers, 0);
    d.keyPrint = keyCodeToName(values.key);
    d.uploadShift = uploadShiftIndexFor(values.uploadBtn1, 0, 4);
    d.uploadKey = keyCodeToName(values.uploadBtn2);
    d.imagesDir = values.imagesDir;
    return d;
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

void SettingsStore::saveLater() {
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
    return saveSettings();
}

void SettingsStore::loadSettings() {
    // The waiting save ends with a load of its own; only when it failed is
    // there anything left to read.
    if (saveTimer.isActive() && runPendingSave())
        return;

    Settings loaded;

    loaded.startup = autostart.followExecutable();

    // A file that exists but cannot be read leaves the last copy in use.
    ini.load(iniFile);

    loaded.usePrintScreen = ini.readBool(sectionHook, QStringLiteral("PRNTSCR"), true);
    loaded.modifiers = static_cast<uint8_t>(ini.readInteger(sectionHook, QStringLiteral("MOD"), 1));
    loaded.key = static_cast<uint16_t>(ini.readInteger(sectionHook, QStringLiteral("key"), 80));

    loaded.upload = ini.readBool(sectionPictures, QStringLiteral("upload"), true);
    loaded.save = ini.readBool(sectionPictures, QStringLiteral("save"), false);
    loaded.uploadBtn1 = ini.readInteger(sectionPictures, QStringLiteral("upload_btn1"), 0);
    loaded.uploadBtn2 = static_cast<uint16_t>(ini.readInteger(sectionPictures, QStringLiteral("upload_btn2"), 13));
    // The default only when it is needed: finding it may make a folder.
    const std::optional<QString> imagesDir = ini.value(sectionPictures, QStringLiteral("images_dir"));
    loaded.imagesDir = imagesDir ? *imagesDir : defaultImagesDir();

    loaded.useClipboard = ini.readBool(sectionResult, QStringLiteral("use_clipboard"), true);
    loaded.linkToClipboard = ini.readBool(sectionResult, QStringLiteral("link_to_clipboard"), true);
    loaded.imageToClipboard = ini.readBool(sectionResult, QStringLiteral("image_to_clipboard"), false);
    loaded.autohide = ini.readBool(sectionResult, QStringLiteral("autohide"), false);

    loaded.clientId = ini.readString(sectionPictures, QStringLiteral("client_id"), QString());
    loaded.apiUrl = ini.readString(sectionPictures, QStringLiteral("api_url"), defaultApiUrl);
    loaded.caFile = ini.readString(sectionPictures, QStringLiteral("ca_file"), QString());

    const Settings before = currentSettings;
    currentSettings = loaded;

    ToolValues tools;
    tools.strokeWidth = ini.readInteger(sectionTools, QStringLiteral("volume"), 2);
    tools.prev = ini.readInteger(sectionTools, QStringLiteral("prev"), 1);
    tools.colorX = ini.readInteger(sectionTools, QStringLiteral("color_x"), 209);
    const ToolValues toolsBefore = loadedTools;
    loadedTools = tools;
    emit toolValuesLoaded(tools);

    // Told only of a real change: regrabbing the hot key costs round trips
    // to the X server, and most saves (a tool choice) leave it alone.
    if (!(loaded == before) || !(tools == toolsBefore))
        emit changed();
    if (hotkeyDiffers(loaded, before))
        emit hotkeyChanged();
}

bool SettingsStore::saveSettings() {
    saveTimer.stop();
    const DialogValues dialog = dialogSource ? dialogSource->dialogValues() : dialogValuesFromSettings(currentSettings);
    const ToolValues tools = toolSource ? toolSource->toolValues() : loadedTools;

    if (dialog.startupBox) {
        // An entry launchers would refuse starts nothing at log-on while the
        // box says it does: the user is told why instead.
        if (!autostart.canStartExecutable()) {
            showError(autostart.cannotStartMessage());
            return false;
        }
        if (!autostart.enable()) {
            showError(QStringLiteral("Failed to set data for value \"Clipvane\""));
            return false;
        }
    } else if (!autostart.disable()) {
        // Left in place, the entry would go on starting the program at log-on
        // while the dialog says it does not.
        showError(QStringLiteral("Failed to delete value \"Clipvane\""));
        return false;
    }

    // What is on disk now, so that an edit made by hand while the program
    // runs survives; the program's own keys are then written over it.
    IniFile file = ini;
    file.load(iniFile);

    file.writeBool(sectionHook, QStringLiteral("PRNTSCR"), dialog.prntScrRadio);
    static constexpr int modFlags[] = {1, 2, 4};
    if (dialog.modPrint >= 0 && dialog.modPrint < 3)
        file.writeInteger(sectionHook, QStringLiteral("MOD"), modFlags[dialog.modPrint]);
    file.writeInteger(sectionHook, QStringLiteral("key"), keyNameToCode(dialog.keyPrint));

    file.writeBool(sectionPictures, QStringLiteral("upload"), dialog.uploadBox);
    file.writeBool(sectionPictures, QStringLiteral("save"), dialog.saveBox);
    file.writeInteger(sectionPictures, QStringLiteral("upload_btn1"), dialog.uploadShift);
    file.writeInteger(sectionPictures, QStringLiteral("upload_btn2"), keyNameToCode(dialog.uploadKey));
    file.writeString(sectionPictures, QStringLiteral("images_dir"), dialog.imagesDir);

    file.writeBool(sectionResult, QStringLiteral("use_clipboard"), dialog.clipboardBox);
    file.writeBool(sectionResult, QStringLiteral("link_to_clipboard"), dialog.linkToClipRadio);
    file.writeBool(sectionResult, QStringLiteral("image_to_clipboard"), dialog.imageToClipRadio);
    file.writeBool(sectionResult, QStringLiteral("autohide"), dialog.autohideBox);

    file.writeInteger(sectionTools, QStringLiteral("color_x"), tools.colorX);
    file.writeInteger(sectionTools, QStringLiteral("volume"), tools.strokeWidth);
    file.writeInteger(sectionTools, QStringLiteral("prev"), tools.prev);

    if (!file.save(iniFile)) {
        showError(QStringLiteral("Unable to create file \"") + iniFile + QLatin1Char('"'));
        return false;
    }
    ini = file;
    loadSettings();
    return true;
}
