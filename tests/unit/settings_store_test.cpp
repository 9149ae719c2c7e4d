/*
 * Exercises the settings store against real files in a temporary folder: loading an INI file into
 * Settings and tool values, saving dialog and editor values back while keeping text the store does
 * not own, keeping the desktop autostart entry in step with the startup box, and the signals and
 * error reports that follow. A fixture builds the store on first use and records everything it
 * emits. save() acts like Ok in the dialog: it queues the editor's tool values, then saves the
 * dialog's values at once, and that immediate save takes the queued write over. Saves requested
 * for later are checked against the event loop, quitting and loads, with inotify counting how
 * often the file's name is written.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/SettingsStore.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/scoped_env.h"
#include "tests/unit/file_bytes.h"

namespace {

// Whether this process can write where permission bits say it may not
// (root): cases about unwritable folders cannot fail for it.
bool permissionsBind(const QString& folder) {
    // access() with W_OK tests the rights actually granted. It returns 0 for a process that
    // ignores permission bits, and nonzero only when the bits really refuse writing.
    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
}

// A store on files inside a temporary folder, connected so as to record what
// the rest of the program would be told.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Every path lies inside the temporary folder, so no case touches the user's own files. Only
    // bin is made here; the INI file and the autostart folder are left for the store or the case
    // to create.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("bin"));
        iniPath = dir.filePath("clipvane.ini");
        autostartPath = dir.filePath("config/autostart/Clipvane.desktop");
        exeFolder = dir.filePath("bin");
        // The executable itself is never created. Its folder bin is what the default images folder
        // comes out as when loading without a file.
        exePath = exeFolder + "/clipvane";
    }

    // The store is built on first use rather than in SetUp, so a case can change iniPath or
    // exePath beforehand. The connections and spies exist from construction, so even the first
    // load is recorded.
    SettingsStore& store() {
        if (!storePtr) {
            storePtr = std::make_unique<SettingsStore>(iniPath, autostartPath, exePath);
            // With this connection in place, errors reach the listener instead of the log (see
            // GoToTheListenerOrElseToTheLog), and the cases compare this list.
            QObject::connect(storePtr.get(), &SettingsStore::errorOccurred, [this](const QString& m) { errors << m; });
            QObject::connect(storePtr.get(), &SettingsStore::toolValuesLoaded,
                             [this](const ToolValues& t) { applied = t; });
            changed = std::make_unique<QSignalSpy>(storePtr.get(), &SettingsStore::settingsChanged);
            hotkeyChanged = std::make_unique<QSignalSpy>(storePtr.get(), &SettingsStore::hotkeyChanged);
        }
        return *storePtr;
    }

    const Settings& settings() { return store().settings(); }

    // Ok in the settings dialog, with values as they stand then (the
    // settings in force when none are set), after the editor has handed
    // over its tool values as it does when they change.
    bool save() {
        // Queued first, as the editor does whenever its values change. The immediate saveSettings
        // that follows takes the waiting save over, so one file write carries both.
        store().saveToolValuesLater(editorTools);
        // dialog points at a Settings the case owns and keeps editing between saves, so each later
        // change to it reaches the next save.
        return store().saveSettings(dialog ? *dialog : store().settings());
    }
    // Only the address is kept, so the Settings passed must outlive every save that follows.
    void readDialogFrom(const Settings& values) { dialog = &values; }

    QTemporaryDir dir;
    QString iniPath, autostartPath, exeFolder, exePath;
    std::unique_ptr<SettingsStore> storePtr;
    std::unique_ptr<QSignalSpy> changed, hotkeyChanged;
    QStringList errors;
    // The -1s show that no load or save has handed tool values to the editor yet; several cases
    // read colorX to tell whether a reload ran.
    ToolValues applied{-1, -1, -1};
    // What save() hands over as the editor's values. Cases expect these numbers in the written
    // [Tools] section as color_x=250, volume=5 and prev=3.
    ToolValues editorTools{250, 5, 3};
    const Settings* dialog = nullptr;
};

TEST_F(SettingsStoreTest, LoadWithoutFilesGivesDefaultsAndCreatesNothing) {
    store().loadSettings();
    EXPECT_TRUE(settings().usePrintScreen);
    EXPECT_EQ(settings().modifiers, 1);
    EXPECT_EQ(settings().key, 80);
    EXPECT_TRUE(settings().upload);
    EXPECT_FALSE(settings().save);
    EXPECT_EQ(settings().uploadBtn1, 0);
    EXPECT_EQ(settings().uploadBtn2, 13);
    EXPECT_EQ(settings().imagesDir, exeFolder);
    EXPECT_TRUE(settings().useClipboard);
    EXPECT_TRUE(settings().linkToClipboard);
    EXPECT_FALSE(settings().imageToClipboard);
    EXPECT_FALSE(settings().autohide);
    EXPECT_FALSE(settings().startup);
    EXPECT_EQ(settings().clientId, QString());
    EXPECT_EQ(settings().apiUrl, QStringLiteral("https://api.imgur.com/3/image"));
    EXPECT_EQ(settings().caFile, QString());
    EXPECT_FALSE(settings().keepHistory) << "the history stays in memory unless asked";
    // The loaded tool values 209, 2, 1 differ from editorTools (250, 5, 3), so later cases can
    // tell a load from a save by them.
    EXPECT_EQ(applied.colorX, 209);
    EXPECT_EQ(applied.strokeWidth, 2);
    EXPECT_EQ(applied.prev, 1);
    EXPECT_EQ(changed->count(), 1);  // the images folder was found
    EXPECT_EQ(hotkeyChanged->count(), 0) << "the defaults are the key grabbed at start";
    EXPECT_TRUE(errors.isEmpty());
    // Hidden files are listed too, so neither the INI file nor a leftover temporary file may
    // appear from a load.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("config")));
}

// One entry in an otherwise missing file, and the field it lands in.
struct LoadCase {
    const char* Section;
    const char* line;
    // Picks the field to compare, widened to qint64 so that booleans, bytes, 16-bit keys and
    // signed button numbers share one column.
    std::function<qint64(const Settings&)> field;
    qint64 expected;
};

class SettingsLoadTest : public SettingsStoreTest, public ::testing::WithParamInterface<LoadCase> {};

// Section and key names match in any case, and blanks around '=' are ignored ('hook', 'KEY = 70').
// An entry under a section other than its own is not read.
TEST_P(SettingsLoadTest, ReadsTheEntry) {
    const LoadCase& c = GetParam();
    // The file holds only this section and this line, so every other field keeps its default.
    ASSERT_TRUE(writeAll(iniPath, QByteArray("[") + c.Section + "]\r\n" + c.line + "\r\n"));
    store().loadSettings();
    EXPECT_EQ(c.field(settings()), c.expected) << c.Section << " " << c.line;
}

// Readers for the fields under test, used as LoadCase::field.
const auto key = [](const Settings& s) -> qint64 { return s.key; };
const auto mod = [](const Settings& s) -> qint64 { return s.modifiers; };
const auto btn1 = [](const Settings& s) -> qint64 { return s.uploadBtn1; };
const auto btn2 = [](const Settings& s) -> qint64 { return s.uploadBtn2; };
const auto prntScr = [](const Settings& s) -> qint64 { return s.usePrintScreen; };
const auto Upload = [](const Settings& s) -> qint64 { return s.upload; };
const auto save = [](const Settings& s) -> qint64 { return s.save; };
const auto autohide = [](const Settings& s) -> qint64 { return s.autohide; };
const auto keepHistory = [](const Settings& s) -> qint64 { return s.keepHistory; };

// Numbers keep only their low bits: 65616 is 0x10050, so key becomes 0x50 = 80, and -1 becomes
// 65535. For the byte-wide MOD, 257 gives 1 and -1 gives 255. upload_btn2 behaves like key: 65549
// - 65536 = 13. upload_btn1 keeps its sign (-7). An empty value keeps the default, as does text
// for key. Text in PRNTSCR, save or keep reads as 0, while only the leading digit of '1abc'
// counts.
INSTANTIATE_TEST_SUITE_P(
    table, SettingsLoadTest,
    ::testing::Values(LoadCase{"Hook", "key=abc", key, 80}, LoadCase{"Hook", "key=", key, 80},
                      LoadCase{"Hook", "key=65", key, 65}, LoadCase{"hook", "KEY = 70", key, 70},
                      LoadCase{"Hook", "key=65616", key, 80},  // low 16 bits
                      LoadCase{"Hook", "key=-1", key, 65535}, LoadCase{"Hook", "MOD=257", mod, 1},
                      LoadCase{"Hook", "MOD=3", mod, 3}, LoadCase{"Hook", "MOD=0", mod, 0},
                      LoadCase{"Hook", "MOD=-1", mod, 255}, LoadCase{"Hook", "PRNTSCR=yes", prntScr, 0},
                      LoadCase{"Hook", "PRNTSCR=", prntScr, 1}, LoadCase{"Hook", "PRNTSCR=0", prntScr, 0},
                      LoadCase{"Pictures", "upload=1abc", Upload, 1}, LoadCase{"Pictures", "upload=0", Upload, 0},
                      LoadCase{"Pictures", "save=1", save, 1}, LoadCase{"Pictures", "save=true", save, 0},
                      LoadCase{"Pictures", "upload_btn1=-7", btn1, -7},
                      LoadCase{"Pictures", "upload_btn1=x", btn1, 0},
                      LoadCase{"Pictures", "upload_btn2=116", btn2, 116},
                      LoadCase{"Pictures", "upload_btn2=65549", btn2, 13},
                      LoadCase{"Result", "autohide=1", autohide, 1},
                      LoadCase{"History", "keep=1", keepHistory, 1}, LoadCase{"History", "keep=0", keepHistory, 0},
                      LoadCase{"History", "keep=yes", keepHistory, 0},
                      LoadCase{"Result", "keep=1", keepHistory, 0},  // wrong section
                      LoadCase{"Pictures", "key=65", key, 80}));  // wrong section

TEST_F(SettingsStoreTest, LoadReadsStringsAndToolValues) {
    // images_dir is present but empty and stays empty, rather than falling back to the
    // executable's folder.
    ASSERT_TRUE(writeAll(iniPath, "[Pictures]\r\nimages_dir=\r\nclient_id=0123456789abcde\r\n"
                                  "api_url=https://example.test/up\r\nca_file=/etc/ca.pem\r\n"
                                  "[Tools]\r\nvolume=11\r\nprev=0\r\ncolor_x=5000\r\n"));
    // The [Tools] entries arrive through toolValuesLoaded, not Settings: volume lands in
    // strokeWidth, color_x in colorX.
    store().loadSettings();
    EXPECT_EQ(settings().imagesDir, QString());  // present but empty
    EXPECT_EQ(settings().clientId, QStringLiteral("0123456789abcde"));
    EXPECT_EQ(settings().apiUrl, QStringLiteral("https://example.test/up"));
    EXPECT_EQ(settings().caFile, QStringLiteral("/etc/ca.pem"));
    // Passed on unclamped: the editor owns the bounds.
    EXPECT_EQ(applied.strokeWidth, 11);
    EXPECT_EQ(applied.prev, 0);
    EXPECT_EQ(applied.colorX, 5000);
}

// Every tool code goes through the file as it is: those of older versions
// and the pixelate tool's 8, read from a file and written back by a save.
TEST_F(SettingsStoreTest, ToolCodesGoThroughTheFileUnchanged) {
    // Each round writes the three tool entries in the store's own order. The save must then
    // reproduce the file byte for byte, with prev unchanged.
    for (int32_t code = 0; code <= 8; ++code) {
        SCOPED_TRACE(code);
        const QByteArray line = "prev=" + QByteArray::number(code) + "\r\n";
        ASSERT_TRUE(writeAll(iniPath, "[Tools]\r\ncolor_x=250\r\nvolume=5\r\n" + line));
        // Dropping the store makes store() build a new one, whose load reads the file just
        // written.
        storePtr.reset();
        store().loadSettings();
        EXPECT_EQ(applied.prev, code);
        // The editor hands back exactly the loaded code, so any difference in the file comes from
        // the store.
        editorTools.prev = applied.prev;
        // saveToolValues writes at once and then reloads, which hands the values to applied again.
        ASSERT_TRUE(store().saveToolValues(editorTools));
        EXPECT_EQ(readAll(iniPath), "[Tools]\r\ncolor_x=250\r\nvolume=5\r\n" + line);
        EXPECT_EQ(applied.prev, code) << "the reload after the save";
    }
    EXPECT_TRUE(errors.isEmpty());
}

// The executable's folder cannot take pictures (one that does not exist
// cannot be written to, even by root): the default comes from a home of the
// case's own.
class ImagesDirFallbackTest : public SettingsStoreTest {
protected:
    void SetUp() override {
        SettingsStoreTest::SetUp();
        exePath = dir.filePath("gone/clipvane");
        home = dir.filePath("home");
        ASSERT_TRUE(QDir().mkpath(home));
        // HOME and XDG_CONFIG_HOME point into the temporary folder, and XDG_PICTURES_DIR is given
        // std::nullopt for the case's length, so the user's real folders play no part in the
        // fallback.
        env = std::make_unique<ScopedEnv>(std::initializer_list<std::pair<const char*, ScopedEnv::Value>>{
            {"HOME", qPrintable(home)},
            {"XDG_CONFIG_HOME", qPrintable(home + "/.config")},
            {"XDG_PICTURES_DIR", std::nullopt}});
    }
    void TearDown() override {
        // Owner rights are given back before the temporary folder is removed, since one case takes
        // write access away from home. The environment is restored afterwards.
        QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.reset();
    }

    QString home;
    std::unique_ptr<ScopedEnv> env;
};

TEST_F(ImagesDirFallbackTest, MakesThePicturesFolderWhenItIsMissing) {
    // The fallback is settled during the load, and the Pictures folder under home is created then.
    store().loadSettings();
    EXPECT_EQ(settings().imagesDir, home + "/Pictures");
    EXPECT_TRUE(QFileInfo(home + "/Pictures").isDir()) << "a save into it would fail";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
}

TEST_F(ImagesDirFallbackTest, TakesTheHomeFolderWhenNoPicturesFolderCanBeMade) {
    // Read and search only: no folder can be made inside home, so the load has to settle for home
    // itself.
    ASSERT_TRUE(QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // For a process that ignores permission bits, the missing write bit changes nothing, and the
    // case cannot be shown.
    if (!permissionsBind(home))
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    store().loadSettings();
    EXPECT_EQ(settings().imagesDir, home);
    EXPECT_FALSE(QFileInfo::exists(home + "/Pictures"));
}

TEST_F(ImagesDirFallbackTest, IsNotLookedForWhenTheFileNamesAFolder) {
    // A folder named in the file is taken as it stands, so the default is never worked out.
    ASSERT_TRUE(writeAll(iniPath, "[Pictures]\r\nimages_dir=/srv/shots\r\n"));
    store().loadSettings();
    EXPECT_EQ(settings().imagesDir, QStringLiteral("/srv/shots"));
    EXPECT_FALSE(QFileInfo::exists(home + "/Pictures")) << "no folder made for a default not used";
}

TEST_F(SettingsStoreTest, ImagesDirOfExecutableInRootHasItsSeparator) {
    // An executable directly in '/' has '/' as its folder, and the expected value keeps that
    // separator instead of an empty path.
    storePtr = std::make_unique<SettingsStore>(iniPath, autostartPath, "/clipvane");
    // The executable's folder serves only when it can be written, so the check needs a writable
    // '/'.
    if (::access("/", W_OK) != 0)
        GTEST_SKIP() << "the root folder is not writable here";
    EXPECT_EQ(storePtr->defaultImagesDir(), QStringLiteral("/"));
}

// From no file, a save writes every owned entry in a fixed order with CRLF endings. Each section
// except the last is closed by a blank line, and [Tools] carries the editor's 250, 5, 3. Neither
// startup, which lives in the autostart file, nor the history setting gets an entry.
TEST_F(SettingsStoreTest, SaveFromScratchWritesTheFullLayout) {
    store().loadSettings();
    ASSERT_TRUE(save());
    const QByteArray expected = "[Hook]\r\nPRNTSCR=1\r\nMOD=1\r\nkey=80\r\n\r\n"
                                "[Pictures]\r\nupload=1\r\nsave=0\r\nupload_btn1=0\r\nupload_btn2=13\r\nimages_dir=" +
                                exeFolder.toUtf8() +
                                "\r\n\r\n"
                                "[Result]\r\nuse_clipboard=1\r\nlink_to_clipboard=1\r\nimage_to_clipboard=0\r\n"
                                "autohide=0\r\n\r\n"
                                "[Tools]\r\ncolor_x=250\r\nvolume=5\r\nprev=3\r\n";
    EXPECT_EQ(readAll(iniPath), expected);
    // Settings mirror what was written; the hot key stayed as it was.
    EXPECT_EQ(changed->count(), 2);
    EXPECT_EQ(hotkeyChanged->count(), 0);
    // The reload after writing hands the saved tool values back to the editor.
    EXPECT_EQ(applied.colorX, 250);
    EXPECT_EQ(applied.strokeWidth, 5);
    EXPECT_EQ(applied.prev, 3);
    EXPECT_TRUE(errors.isEmpty());
    // Only the INI file remains: the save leaves no temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clipvane.ini"});
}

TEST_F(SettingsStoreTest, SaveTakesEveryValueFromTheDialog) {
    store().loadSettings();
    Settings d;
    d.usePrintScreen = false;
    d.modifiers = 4;
    d.key = 116;
    d.upload = false;
    d.save = true;
    d.uploadBtn1 = 2;
    d.uploadBtn2 = 116;
    // Blanks around the path are kept: the folder is stored as typed.
    d.imagesDir = " /srv/shots ";
    d.useClipboard = false;
    d.linkToClipboard = false;
    d.imageToClipboard = true;
    d.autohide = true;
    d.startup = false;
    readDialogFrom(d);
    ASSERT_TRUE(save());
    EXPECT_FALSE(settings().usePrintScreen);
    EXPECT_EQ(settings().modifiers, 4);
    EXPECT_EQ(settings().key, 116);
    EXPECT_FALSE(settings().upload);
    EXPECT_TRUE(settings().save);
    EXPECT_EQ(settings().uploadBtn1, 2);
    EXPECT_EQ(settings().uploadBtn2, 116);
    EXPECT_EQ(settings().imagesDir, QStringLiteral(" /srv/shots "));  // as typed, blanks and all
    EXPECT_FALSE(settings().useClipboard);
    EXPECT_FALSE(settings().linkToClipboard);
    EXPECT_TRUE(settings().imageToClipboard);
    EXPECT_TRUE(settings().autohide);

    // No modifier selected and an empty key box.
    d.key = 0;
    // A key of 0 is written and read back as 0, unlike text in the key entry, which falls back to
    // 80.
    ASSERT_TRUE(save());
    EXPECT_EQ(settings().modifiers, 4);
    EXPECT_EQ(settings().key, 0);
    EXPECT_TRUE(readAll(iniPath).contains("\r\nkey=0\r\n"));
}

TEST_F(SettingsStoreTest, OkOnUnchangedSettingsKeepsWhatWasLoaded) {
    // A partial file: the loaded values must survive an Ok with nothing changed, and owned keys
    // missing from it are added with their defaults (image_to_clipboard=0).
    ASSERT_TRUE(writeAll(iniPath, "[Hook]\r\nPRNTSCR=0\r\nMOD=0\r\nkey=70\r\n"
                                  "[Pictures]\r\nupload_btn1=3\r\nupload_btn2=32\r\nimages_dir=/x\r\n"
                                  "[Result]\r\nlink_to_clipboard=0\r\n"));
    store().loadSettings();
    ASSERT_TRUE(save());
    const QByteArray text = readAll(iniPath);
    // [Hook] keeps its place at the top of the file, with the loaded values.
    EXPECT_TRUE(text.startsWith("[Hook]\r\nPRNTSCR=0\r\nMOD=0\r\nkey=70\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("upload_btn1=3\r\nupload_btn2=32\r\nimages_dir=/x\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("\r\nlink_to_clipboard=0\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("\r\nimage_to_clipboard=0\r\n")) << text.constData();
}

TEST_F(SettingsStoreTest, SaveKeepsWhatItDoesNotOwn) {
    const QByteArray original =
        "\xEF\xBB\xBF; written by hand\r\n"
        "[Pictures]\r\n"
        "client_id=0123456789abcde\r\n"
        "upload=0\r\n"
        "api_url=https://example.test/up\r\n"
        "\r\n"
        "[Extra]\r\n"
        "mine=1\r\n"
        "\r\n"
        "[hook]\r\n"
        "key=65\r\n";
    ASSERT_TRUE(writeAll(iniPath, original));
    store().loadSettings();
    ASSERT_TRUE(save());
    // The byte-order mark, the comment, foreign keys and sections, the spelling '[hook]' and
    // existing lines all stay where they were. Missing owned keys are added at the end of their
    // own section, before its blank line, and sections the file lacks follow at its end. Where the
    // file ended without a blank line, one is put before them.
    const QByteArray expected =
        "\xEF\xBB\xBF; written by hand\r\n"
        "[Pictures]\r\n"
        "client_id=0123456789abcde\r\n"
        "upload=0\r\n"
        "api_url=https://example.test/up\r\n"
        "save=0\r\nupload_btn1=0\r\nupload_btn2=13\r\nimages_dir=" +
        exeFolder.toUtf8() +
        "\r\n"
        "\r\n"
        "[Extra]\r\n"
        "mine=1\r\n"
        "\r\n"
        "[hook]\r\n"
        "key=65\r\n"
        "PRNTSCR=1\r\nMOD=1\r\n"
        "\r\n"
        "[Result]\r\nuse_clipboard=1\r\nlink_to_clipboard=1\r\nimage_to_clipboard=0\r\nautohide=0\r\n"
        "\r\n"
        "[Tools]\r\ncolor_x=250\r\nvolume=5\r\nprev=3\r\n";
    EXPECT_EQ(readAll(iniPath), expected);
    // client_id is not among the entries a save writes from scratch; it survives as the file's own
    // line and is read back by the reload.
    EXPECT_EQ(settings().clientId, QStringLiteral("0123456789abcde"));
}

TEST_F(SettingsStoreTest, SaveKeepsAnEditMadeByHandWhileRunning) {
    store().loadSettings();
    // The save rereads the file at save time. Lines added by hand after the load therefore
    // survive, while keys the program owns get its values again.
    ASSERT_TRUE(save());
    // The user edits the file while the program runs.
    QByteArray edited = readAll(iniPath);
    edited.replace("[Pictures]\r\n", "[Pictures]\r\n; my key\r\nclient_id=fedcba987654321\r\n");
    edited += "[History]\r\nkeep=1\r\n";
    edited.replace("autohide=0", "autohide=1");  // a key the program owns
    ASSERT_TRUE(writeAll(iniPath, edited));

    editorTools.strokeWidth = 9;  // then chooses a width in the editor
    ASSERT_TRUE(save());
    const QByteArray text = readAll(iniPath);
    EXPECT_TRUE(text.contains("[Pictures]\r\n; my key\r\nclient_id=fedcba987654321\r\nupload=1\r\n"))
        << text.constData();
    EXPECT_TRUE(text.contains("autohide=0\r\n")) << "the program's own keys come from the program";
    EXPECT_TRUE(text.contains("volume=9\r\n"));
    // The reload after the second save picks up the hand-written client_id and the History entry.
    EXPECT_EQ(settings().clientId, QStringLiteral("fedcba987654321"));
    EXPECT_TRUE(text.contains("[History]\r\nkeep=1\r\n")) << "a setting only the file holds stays";
    EXPECT_TRUE(settings().keepHistory);
}

TEST_F(SettingsStoreTest, SaveIntoMissingFolderReportsAndStops) {
    iniPath = dir.filePath("nowhere/clipvane.ini");
    // The store does not create the INI file's folder. The failed save emits one error naming the
    // file and skips the reload.
    store().loadSettings();
    EXPECT_FALSE(save());
    EXPECT_EQ(errors, QStringList{"Unable to create file \"" + iniPath + "\""});
    EXPECT_EQ(applied.colorX, 209) << "LoadSettings must not run after a failed save";
    // Only the first load's signal: a save that wrote nothing tells of no change.
    EXPECT_EQ(changed->count(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
}

TEST_F(SettingsStoreTest, SaveIntoUnwritableFolderLeavesTheOldFile) {
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    iniPath = folder + "/clipvane.ini";
    const QByteArray old = "; old\r\n[Hook]\r\nkey=70\r\n";
    ASSERT_TRUE(writeAll(iniPath, old));
    // Read and search only: the existing file stays readable, but nothing new can be created
    // beside it. The save needs that, and so fails even though the file itself is writable.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Rights are given back before skipping, so the temporary folder can still be removed.
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    store().loadSettings();
    EXPECT_FALSE(save());
    // Rights are restored before the checks, so the temporary folder can be removed whatever they
    // find.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(errors, QStringList{"Unable to create file \"" + iniPath + "\""});
    EXPECT_EQ(readAll(iniPath), old);
}

// A full disk, made with a file-size limit that binds root too.
TEST_F(SettingsStoreTest, SaveOnFullDiskLeavesTheOldFileWhole) {
    const QByteArray old = "; old file, to be kept whole\r\n[Hook]\r\nkey=70\r\n";
    ASSERT_TRUE(writeAll(iniPath, old));
    store().loadSettings();

    // RLIMIT_FSIZE caps the size any file of this process may grow to at 16 bytes. Ignoring
    // SIGXFSZ makes a write past the cap fail with an error instead of ending the process.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The old file is already longer than 16 bytes; only the new file the save writes is cut
    // short.
    const bool savedOk = save();
    // Limit and handler are restored before any check, so a failing expectation leaves the process
    // as it was.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(savedOk);
    EXPECT_EQ(errors, QStringList{"Unable to create file \"" + iniPath + "\""});
    EXPECT_EQ(readAll(iniPath), old);
    // The cut-short new file is gone, and the old one is untouched.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clipvane.ini"});
}

TEST_F(SettingsStoreTest, AutostartAbsentIsOffAndLoadCreatesNone) {
    store().loadSettings();
    EXPECT_FALSE(settings().startup);
    EXPECT_FALSE(QFileInfo::exists(autostartPath));
}

// An autostart entry found at load: whether it reads as on, and what the
// file holds afterwards. "@EXEC@" stands for this executable's Exec value.
struct AutostartLoadCase {
    const char* Name;
    QByteArray before;
    bool startup;
    QByteArray after;  // null: the file is left alone, not even rewritten
};

class AutostartLoadTest : public SettingsStoreTest, public ::testing::WithParamInterface<AutostartLoadCase> {
protected:
    // Replaces the @EXEC@ marker with the executable path in double quotes, the form the store
    // writes.
    QByteArray expand(QByteArray text) const { return text.replace("@EXEC@", "\"" + exePath.toUtf8() + "\""); }
};

// Only the [Desktop Entry] group decides: Exec and Hidden lines in other groups count for nothing.
TEST_P(AutostartLoadTest, ReadsTheEntryAndRewritesItOnlyWhenItMustChange) {
    const AutostartLoadCase& c = GetParam();
    const QByteArray before = expand(c.before);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(autostartPath).absolutePath()));
    ASSERT_TRUE(writeAll(autostartPath, before));
    // An old time stamp, so that a rewrite in the same second still shows.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile f(autostartPath);
        // The file must be open for setFileTime to work; the back-dated time shows any write, even
        // one in the same second.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(autostartPath).constData(), &st), 0);
    // The inode tells a file replaced by a rename from one left in place, even when the bytes are
    // equal.
    const ino_t inode = st.st_ino;

    store().loadSettings();
    EXPECT_EQ(settings().startup, c.startup);
    // Cases the store must leave alone need equal bytes, inode and modification time. The others
    // compare only the bytes written.
    if (c.after.isNull()) {
        EXPECT_EQ(readAll(autostartPath), before);
        ASSERT_EQ(::stat(QFile::encodeName(autostartPath).constData(), &st), 0);
        EXPECT_EQ(st.st_ino, inode) << "the file was replaced";
        EXPECT_EQ(QFileInfo(autostartPath).lastModified(), old) << "the file was written";
    } else {
        EXPECT_EQ(readAll(autostartPath), expand(c.after));
    }
    // A second load has nothing left to change.
    ASSERT_EQ(::stat(QFile::encodeName(autostartPath).constData(), &st), 0);
    const ino_t settled = st.st_ino;
    store().loadSettings();
    ASSERT_EQ(::stat(QFile::encodeName(autostartPath).constData(), &st), 0);
    // Once the first load has settled the entry, a second load neither rewrites nor replaces it.
    EXPECT_EQ(st.st_ino, settled);
    EXPECT_TRUE(errors.isEmpty());
}

// A present file reads as on unless Hidden is true or 1, with blanks around '=' allowed, or
// X-GNOME-Autostart-enabled is false; switched-off entries are never rewritten. In an enabled
// entry, an Exec that runs the same file name from elsewhere (an old path or a bare name) is
// replaced in place. Every other line and the file's line endings are kept, even a missing final
// newline. A missing Exec is added at the end of the entry group.
INSTANTIATE_TEST_SUITE_P(
    table, AutostartLoadTest,
    ::testing::Values(
        AutostartLoadCase{"OwnEntryForThisExecutable",
                           "[Desktop Entry]\nType=Application\nName=Clipvane\nExec=@EXEC@\n"
                           "X-GNOME-Autostart-enabled=true\n",
                           true, QByteArray()},
        AutostartLoadCase{"ExtraKeysAndCommentsForThisExecutable",
                           "# set up by hand\n[Desktop Entry]\nName=Clipvane\nComment[fr]=Captures\n"
                           "Exec = @EXEC@\nX-KDE-autostart-phase=2\n\n[Desktop Action x]\nExec=/other\n",
                           true, QByteArray()},
        AutostartLoadCase{"HiddenByTheDesktop", "[Desktop Entry]\nExec=/old/place/clipvane\nHidden=true\n", false,
                           QByteArray()},
        AutostartLoadCase{"HiddenWithBlanksAndAsOne", "[Desktop Entry]\nExec=/old/clipvane\nHidden = 1\n", false,
                           QByteArray()},
        AutostartLoadCase{"SwitchedOffByGnome",
                           "[Desktop Entry]\nType=Application\nExec=@EXEC@\nX-GNOME-Autostart-enabled=false\n",
                           false, QByteArray()},
        AutostartLoadCase{"MovedExecutableKeepsEveryOtherLine",
                           "[Desktop Entry]\nType=Application\nName=Clipvane\n# mine\nExec=/old/place/clipvane\n"
                           "Hidden=false\nX-GNOME-Autostart-enabled=true\nX-Extra=1",
                           true,
                           "[Desktop Entry]\nType=Application\nName=Clipvane\n# mine\nExec=@EXEC@\n"
                           "Hidden=false\nX-GNOME-Autostart-enabled=true\nX-Extra=1"},
        AutostartLoadCase{"MovedExecutableInACrLfFile", "[Desktop Entry]\r\nExec=/old/clipvane\r\nName=C\r\n", true,
                           "[Desktop Entry]\r\nExec=@EXEC@\r\nName=C\r\n"},
        AutostartLoadCase{"ExecOnlyInAnotherGroupGetsOneInTheEntry",
                           "[Desktop Entry]\nName=Clipvane\n\n[Desktop Action x]\nExec=/old/clipvane\nHidden=true\n",
                           true,
                           "[Desktop Entry]\nName=Clipvane\nExec=@EXEC@\n\n[Desktop Action x]\nExec=/old/clipvane\n"
                           "Hidden=true\n"},
        // Not an entry at all: it is there, so the box reads on, but it is
        // not this program's to turn into one.
        AutostartLoadCase{"NoEntryGroupAtAll", "not a desktop entry\n", true, QByteArray()},
        AutostartLoadCase{"EntryOfAnotherProgram", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other --x\n",
                           true, QByteArray()},
        AutostartLoadCase{"ProgramFoundOnThePath", "[Desktop Entry]\nExec=clipvane\n", true,
                           "[Desktop Entry]\nExec=@EXEC@\n"}),
    [](const ::testing::TestParamInfo<AutostartLoadCase>& info) { return std::string(info.param.Name); });

// What Ok does to an entry the desktop switched off.
TEST_F(SettingsStoreTest, SaveLeavesADisabledEntryOffAndSwitchesItOnWhenAskedTo) {
    // While the box stays off, a disabled entry is left byte for byte. Checking the box turns
    // Hidden and X-GNOME-Autostart-enabled on and replaces Exec in place, keeping X-Extra.
    // Unchecking an enabled entry deletes the file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(autostartPath).absolutePath()));
    const QByteArray disabled = "[Desktop Entry]\nName=Clipvane\nExec=/old/clipvane\nHidden=true\n"
                                "X-GNOME-Autostart-enabled=false\nX-Extra=1\n";
    ASSERT_TRUE(writeAll(autostartPath, disabled));
    store().loadSettings();
    ASSERT_FALSE(settings().startup);
    // d is read at each save, so toggling d.startup below changes only that field.
    Settings d = settings();
    readDialogFrom(d);

    // Box left unchecked: already off, and the desktop's manager keeps its item.
    ASSERT_TRUE(save());
    EXPECT_EQ(readAll(autostartPath), disabled);
    EXPECT_FALSE(settings().startup);

    d.startup = true;
    ASSERT_TRUE(save());
    EXPECT_EQ(readAll(autostartPath), "[Desktop Entry]\nName=Clipvane\nExec=\"" + exePath.toUtf8() +
                                          "\"\nHidden=false\nX-GNOME-Autostart-enabled=true\nX-Extra=1\n");
    EXPECT_TRUE(settings().startup);

    d.startup = false;  // an enabled entry goes
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFileInfo::exists(autostartPath));
    EXPECT_TRUE(errors.isEmpty());
}

// With the box on and the entry already naming this executable, even with a key of its own added,
// the file keeps its bytes and inode.
TEST_F(SettingsStoreTest, SaveWithTheBoxOnDoesNotRewriteAnEntryThatIsRight) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(autostartPath).absolutePath()));
    const QByteArray entry = "[Desktop Entry]\nExec=\"" + exePath.toUtf8() + "\"\nX-Mine=yes\n";
    ASSERT_TRUE(writeAll(autostartPath, entry));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(autostartPath).constData(), &st), 0);
    const ino_t inode = st.st_ino;
    store().loadSettings();
    ASSERT_TRUE(settings().startup);
    ASSERT_TRUE(save());
    EXPECT_EQ(readAll(autostartPath), entry);
    ASSERT_EQ(::stat(QFile::encodeName(autostartPath).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
}

// A new entry, in an autostart folder the save itself creates, has four lines: Type, Name, the
// quoted Exec and the enabled flag.
TEST_F(SettingsStoreTest, SaveWritesAndDeletesAutostartFromTheStartupBox) {
    store().loadSettings();
    Settings d = settings();
    readDialogFrom(d);

    d.startup = true;  // the folder does not exist yet
    ASSERT_TRUE(save());
    EXPECT_EQ(readAll(autostartPath),
              "[Desktop Entry]\nType=Application\nName=Clipvane\nExec=\"" + exePath.toUtf8() +
                  "\"\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(settings().startup);

    d.startup = false;
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFileInfo::exists(autostartPath));
    EXPECT_FALSE(settings().startup);

    ASSERT_TRUE(save());  // deleting a missing entry is no error
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SettingsStoreTest, AutostartThatCannotBeWrittenStopsTheSave) {
    // The autostart folder's place is taken by a file: no folder can be made.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("config")));
    ASSERT_TRUE(writeAll(dir.filePath("config/autostart"), "not a folder"));
    store().loadSettings();
    Settings d = settings();
    d.startup = true;
    readDialogFrom(d);
    EXPECT_FALSE(save());
    EXPECT_EQ(errors, QStringList{"Failed to set data for value \"Clipvane\""});
    EXPECT_FALSE(QFileInfo::exists(iniPath)) << "no INI entry may be written";
    EXPECT_EQ(applied.colorX, 209) << "LoadSettings must not run";
    // Only the first load's signal.
    EXPECT_EQ(changed->count(), 1);
}

TEST_F(SettingsStoreTest, AutostartThatCannotBeDeletedStopsTheSave) {
    // Something that is not a file stands at the entry's path.
    ASSERT_TRUE(QDir().mkpath(autostartPath + "/inside"));
    store().loadSettings();
    Settings d = settings();
    d.startup = false;
    readDialogFrom(d);
    // A folder cannot be removed as a file, so switching autostart off fails, and again no INI
    // file is written.
    EXPECT_FALSE(save());
    EXPECT_EQ(errors, QStringList{"Failed to delete value \"Clipvane\""});
    EXPECT_FALSE(QFileInfo::exists(iniPath));
}

struct ExecCase {
    QString path;
    QByteArray exec;
};

class AutostartExecTest : public ::testing::TestWithParam<ExecCase> {};

// Quoted as an Exec argument ("\"", "`", "$", "\\" escaped), then as a string
// value (backslashes doubled), with "%" doubled against field codes.
TEST_P(AutostartExecTest, QuotesThePath) {
    // autostartEntry is a free function, so it is checked without a store or any file.
    const QByteArray entry = autostartEntry(GetParam().path);
    EXPECT_TRUE(entry.contains("\nExec=" + GetParam().exec + "\n")) << entry.constData();
}

// Worked for a backslash: /a\b first becomes /a\\b inside the Exec quotes, and writing that as a
// string value doubles both, so the file holds four backslashes. A quote, backtick or dollar ends
// up behind two. A newline becomes backslash and n, a percent sign is doubled, blanks need only
// the quotes, and other characters are written as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    table, AutostartExecTest,
    ::testing::Values(ExecCase{"/usr/bin/clipvane", "\"/usr/bin/clipvane\""},
                      ExecCase{"/opt/my apps/clipvane", "\"/opt/my apps/clipvane\""},
                      ExecCase{"/a\"b/c", "\"/a\\\\\"b/c\""}, ExecCase{"/a`b", "\"/a\\\\`b\""},
                      ExecCase{"/a$HOME", "\"/a\\\\$HOME\""}, ExecCase{"/a\\b", "\"/a\\\\\\\\b\""},
                      ExecCase{"/100%/x", "\"/100%%/x\""}, ExecCase{"/a\nb", "\"/a\\nb\""},
                      ExecCase{QStringLiteral("/\u00E9/x"), "\"/\xC3\xA9/x\""}));

// The selections a freshly made dialog (both lists on their first item)
// shows for stored values.
TEST(SelectionRules, FollowTheStoredValues) {
    struct {
        uint8_t mod;
        int index;
    } mods[] = {{0, -1}, {1, 0}, {2, 1}, {3, 0}, {4, 2}, {5, 0}, {255, 0}};
    // With the current index 0, MOD 1, 2 and 4 select items 0, 1 and 2, and 0 clears the selection
    // (-1). Any other byte keeps the current index, so 3 with current 2 gives 2.
    for (const auto& m : mods)
        EXPECT_EQ(modPrintIndexFor(m.mod, 0), m.index) << int(m.mod);
    struct {
        int32_t btn1;
        int index;
    } shifts[] = {{-2, 0}, {-1, -1}, {0, 0}, {3, 3}, {4, 0}};
    // upload_btn1 values 0 to 3 select that item of a four-item list, and -1 clears the selection.
    // Any other value keeps the current index, whether that is 0 or -1.
    for (const auto& u : shifts)
        EXPECT_EQ(uploadShiftIndexFor(u.btn1, 0, 4), u.index) << u.btn1;
    EXPECT_EQ(modPrintIndexFor(3, 2), 2);
    EXPECT_EQ(uploadShiftIndexFor(9, -1, 4), -1);
}

// --- signals --------------------------------------------------------------

// One change made between two saves, and the signals it must give.
struct SignalCase {
    const char* Name;
    std::function<void(Settings&, ToolValues&)> edit;
    bool changed;
    bool hotkey;
};

// Prints only the case name in gtest messages, instead of the raw bytes of the struct and its
// std::function.
void PrintTo(const SignalCase& Case, std::ostream* Out) { *Out << Case.Name; }

class StoreSignalTest : public SettingsStoreTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StoreSignalTest, SaveTellsOfWhatItChangedOnce) {
    const SignalCase& c = GetParam();
    ASSERT_TRUE(writeAll(iniPath, "[Hook]\r\nPRNTSCR=0\r\nMOD=2\r\nkey=75\r\n"));
    store().loadSettings();
    // The editor starts from the loaded tool values, so the first save changes no tool entry.
    editorTools = applied;
    Settings d = settings();
    readDialogFrom(d);
    ASSERT_TRUE(save());  // the file takes the whole layout; nothing changes
    changed->clear();
    hotkeyChanged->clear();

    c.edit(d, editorTools);
    ASSERT_TRUE(save());
    // One settingsChanged for any change; hotkeyChanged only when PRNTSCR, MOD or key moved.
    EXPECT_EQ(changed->count(), c.changed ? 1 : 0);
    EXPECT_EQ(hotkeyChanged->count(), c.hotkey ? 1 : 0);
    // The same save again has nothing new to tell.
    ASSERT_TRUE(save());
    EXPECT_EQ(changed->count(), c.changed ? 1 : 0);
    EXPECT_EQ(hotkeyChanged->count(), c.hotkey ? 1 : 0);
    EXPECT_TRUE(errors.isEmpty());
}

// Tool values, autohide, the images folder and the startup box change settings without touching
// the hot key. A key change made together with a tool change still signals each once.
INSTANTIATE_TEST_SUITE_P(
    table, StoreSignalTest,
    ::testing::Values(
        SignalCase{"Nothing", [](Settings&, ToolValues&) {}, false, false},
        SignalCase{"ToolChoice", [](Settings&, ToolValues& t) { t.prev = 7; }, true, false},
        SignalCase{"Colour", [](Settings&, ToolValues& t) { t.colorX = 300; }, true, false},
        SignalCase{"Width", [](Settings&, ToolValues& t) { t.strokeWidth = 9; }, true, false},
        SignalCase{"PrintScreenKey", [](Settings& d, ToolValues&) { d.usePrintScreen = true; }, true, true},
        SignalCase{"Modifier", [](Settings& d, ToolValues&) { d.modifiers = 1; }, true, true},
        SignalCase{"Key", [](Settings& d, ToolValues&) { d.key = 116; }, true, true},
        SignalCase{"ModifierAndKeyTogether",
                    [](Settings& d, ToolValues&) {
                        d.modifiers = 4;
                        d.key = 'L';
                    },
                    true, true},
        SignalCase{"Autohide", [](Settings& d, ToolValues&) { d.autohide = true; }, true, false},
        SignalCase{"ImagesFolder", [](Settings& d, ToolValues&) { d.imagesDir = "/srv/shots"; }, true, false},
        SignalCase{"Startup", [](Settings& d, ToolValues&) { d.startup = true; }, true, false},
        SignalCase{"KeyAndToolTogether",
                    [](Settings& d, ToolValues& t) {
                        d.key = 117;
                        t.prev = 2;
                    },
                    true, true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.Name); });

TEST_F(SettingsStoreTest, LoadTellsOfAKeyChangedByHandWithSettingsAlreadyNew) {
    // A load compares the new values with those in force. An unchanged file signals nothing, and
    // by the time hotkeyChanged arrives, settings() already holds the new key.
    store().loadSettings();
    int keySeen = -1;
    QObject::connect(&store(), &SettingsStore::hotkeyChanged, [&] { keySeen = settings().key; });
    changed->clear();

    store().loadSettings();  // the same file again
    EXPECT_EQ(changed->count(), 0);
    EXPECT_EQ(hotkeyChanged->count(), 0);

    ASSERT_TRUE(writeAll(iniPath, "[Hook]\r\nkey=75\r\n"));
    store().loadSettings();
    EXPECT_EQ(changed->count(), 1);
    EXPECT_EQ(hotkeyChanged->count(), 1);
    EXPECT_EQ(keySeen, 75);

    // Read-only entries count as changes too, but grab nothing.
    ASSERT_TRUE(writeAll(iniPath, "[Hook]\r\nkey=75\r\n[Pictures]\r\nclient_id=abc\r\n"));
    store().loadSettings();
    // client_id counts as a change and raises settingsChanged, but hotkeyChanged stays at one.
    EXPECT_EQ(changed->count(), 2);
    EXPECT_EQ(hotkeyChanged->count(), 1);
}

// The editor must hold the loaded values, read after Settings is new, by the
// time the rest of the program hears of the change; a load hands them over
// even when nothing changed, since the editor may have moved on since.
TEST_F(SettingsStoreTest, LoadHandsTheToolValuesOverFirstAndEveryTime) {
    store().loadSettings();
    QStringList order;
    QObject::connect(&store(), &SettingsStore::toolValuesLoaded, [&](const ToolValues& t) {
        order << QStringLiteral("tools key=%1 volume=%2").arg(settings().key).arg(t.strokeWidth);
    });
    QObject::connect(&store(), &SettingsStore::settingsChanged, [&] { order << "changed"; });
    QObject::connect(&store(), &SettingsStore::hotkeyChanged, [&] { order << "hotkey"; });

    ASSERT_TRUE(writeAll(iniPath, "[Hook]\r\nkey=75\r\n[Tools]\r\nvolume=9\r\n"));
    store().loadSettings();
    // Within one load: tool values first, then settingsChanged, then hotkeyChanged.
    EXPECT_EQ(order, (QStringList{"tools key=75 volume=9", "changed", "hotkey"}));

    order.clear();
    store().loadSettings();
    // Nothing changed this time, yet the tool values are handed over again.
    EXPECT_EQ(order, QStringList{"tools key=75 volume=9"});
}

TEST_F(SettingsStoreTest, OkWithoutNewToolValuesWritesTheValuesLastLoaded) {
    ASSERT_TRUE(writeAll(iniPath, "[Tools]\r\ncolor_x=300\r\nvolume=9\r\nprev=4\r\n"));
    store().loadSettings();
    // saveSettings alone, with no tool values handed over since the load, writes back the loaded
    // 300, 9, 4.
    ASSERT_TRUE(store().saveSettings(settings()));
    EXPECT_TRUE(readAll(iniPath).contains("[Tools]\r\ncolor_x=300\r\nvolume=9\r\nprev=4\r\n"));
    EXPECT_EQ(applied, (ToolValues{300, 9, 4}));
}

// A failure reaches whoever listens and only them; with no one listening it
// is not lost but logged.
TEST(SettingsStoreErrors, GoToTheListenerOrElseToTheLog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath("nowhere/clipvane.ini");
    const QString expected = "Unable to create file \"" + ini + "\"";
    // Each round has its own store, so the first round's connection cannot carry over.
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "listening" : "nobody listening");
        SettingsStore store(ini, dir.filePath("autostart/Clipvane.desktop"), dir.filePath("clipvane"));
        QStringList told;
        if (listening)
            QObject::connect(&store, &SettingsStore::errorOccurred, [&](const QString& m) { told << m; });
        LogCapture log;
        EXPECT_FALSE(store.saveSettings(store.settings()));
        EXPECT_EQ(told, listening ? QStringList{expected} : QStringList{});
        // Without a listener the same text goes to the log; with one, the log stays empty.
        EXPECT_EQ(LogCapture::lines(), listening ? QStringList{} : QStringList{expected});
    }
}

// hotkeyDiffers gives the same answer either way round and looks only at usePrintScreen, modifiers
// and key.
TEST(hotkeyDiffers, LooksAtTheThreeHotkeyEntriesOnly) {
    const Settings base;
    const std::pair<const char*, std::function<void(Settings&)>> table[] = {
        {"PRNTSCR", [](Settings& s) { s.usePrintScreen = !s.usePrintScreen; }},
        {"MOD", [](Settings& s) { s.modifiers = 4; }},
        {"key", [](Settings& s) { s.key = 75; }},
    };
    for (const auto& [name, edit] : table) {
        Settings other = base;
        edit(other);
        EXPECT_TRUE(hotkeyDiffers(base, other)) << name;
        EXPECT_TRUE(hotkeyDiffers(other, base)) << name;
    }
    // Several fields outside the hot key, changed at once, still do not count.
    Settings other = base;
    other.uploadBtn2 = 32;
    other.autohide = true;
    other.imagesDir = "/x";
    EXPECT_FALSE(hotkeyDiffers(base, other));
}

// --- saves from the event loop ------------------------------------------------

// Counts the times one file is written, however quickly the writes follow
// each other: a save links its finished (unnamed) temporary file in under the
// name when there is no file yet, else renames a named one over it, each one
// inotify event for the name.
class FileWrites {
public:
    // Watches the folder rather than the file, since a rename puts a new inode under the name and
    // a watch on the old one would see nothing. Events are filtered by the file's name.
    explicit FileWrites(const QString& path) : Name(QFile::encodeName(QFileInfo(path).fileName())) {
        // Non-blocking, so count() can drain what is queued and return at once.
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // On any failure fd stays -1, and valid() lets the case stop by assertion.
        if (fd >= 0 && inotify_add_watch(fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                         IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~FileWrites() {
        if (fd >= 0)
            ::close(fd);
    }
    bool valid() const { return fd >= 0; }
    // Drains every queued event, adds those for the watched name to a running total and returns
    // the total. A later call adds only events since the previous one.
    int count() {
        // Aligned for inotify_event, so the cast below reads a properly aligned header.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // With the queue empty, the non-blocking read fails instead of waiting, which ends the
            // drain.
            if (n <= 0)
                return writes;
            for (ssize_t pos = 0; pos < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
                // Events with len 0 carry no name. name is NUL-padded, so the QByteArray stops at
                // its first NUL.
                if (event->len > 0 && QByteArray(event->name) == Name)
                    ++writes;
                // Each record is the fixed header followed by len bytes of name.
                pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray Name;
    int fd = -1;
    int writes = 0;
};

// Lets the event loop run until the store has no save waiting.
bool saveWaitingGone(SettingsStore& store) {
    // Processes events for up to 5000 ms; false if a save is still waiting then.
    return QTest::qWaitFor([&] { return !store.hasPendingSave(); }, 5000);
}

// Lets any event already due be handled, so that a save wrongly left waiting
// would have been written.
void runDueEvents() {
    // Repeated so that events posted while earlier ones are handled get their turn as well.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Returns the trimmed value of the first line beginning with key and '=', searching the whole text
// regardless of section, or an empty array when there is none. The key's case must match exactly.
QByteArray iniValue(const QByteArray& text, const QByteArray& key) {
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

TEST_F(SettingsStoreTest, SaveLaterWritesNothingUntilTheEventLoopRuns) {
    store().loadSettings();
    FileWrites writes(iniPath);
    ASSERT_TRUE(writes.valid());

    // The request only marks a save as waiting; the file appears once the event loop runs.
    store().saveToolValuesLater(editorTools);
    EXPECT_TRUE(store().hasPendingSave());
    EXPECT_FALSE(QFileInfo::exists(iniPath));

    ASSERT_TRUE(saveWaitingGone(store()));
    EXPECT_EQ(writes.count(), 1);
    // The editor's keys alone: nothing else of the settings is the editor's.
    EXPECT_EQ(readAll(iniPath), "[Tools]\r\ncolor_x=250\r\nvolume=5\r\nprev=3\r\n");
    EXPECT_EQ(applied.prev, 3);
    // After the write, the store no longer counts as saving from the event loop.
    EXPECT_FALSE(store().isSavingLater());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SettingsStoreTest, RequestsOfOneTurnShareOneWriteWithTheValuesOfItsTime) {
    store().loadSettings();
    FileWrites writes(iniPath);
    ASSERT_TRUE(writes.valid());
    changed->clear();

    // Three requests in one turn: one write, holding the last values (prev 6), and one
    // settingsChanged.
    for (int32_t prev : {4, 5, 6}) {
        editorTools.prev = prev;
        store().saveToolValuesLater(editorTools);
    }
    ASSERT_TRUE(saveWaitingGone(store()));
    runDueEvents();
    EXPECT_EQ(writes.count(), 1);
    const QByteArray text = readAll(iniPath);
    EXPECT_EQ(iniValue(text, "prev"), "6");
    EXPECT_EQ(iniValue(text, "color_x"), "250");
    EXPECT_EQ(changed->count(), 1);
    EXPECT_EQ(hotkeyChanged->count(), 0) << "a tool choice grabs no key";

    // A request in a later turn is a write of its own, even with nothing new
    // in it: every entry into the selection is kept once.
    store().saveToolValuesLater(editorTools);
    ASSERT_TRUE(saveWaitingGone(store()));
    runDueEvents();
    EXPECT_EQ(writes.count(), 2);
    // The same bytes are written again, and no signal follows, since nothing changed.
    EXPECT_EQ(readAll(iniPath), text);
    EXPECT_EQ(changed->count(), 1);
    EXPECT_EQ(hotkeyChanged->count(), 0);
}

// Two stores on twin folders go through the same steps, one saving at once
// after each, the other asking for saves that run from the event loop: the
// files must come out byte for byte the same.
TEST_F(SettingsStoreTest, AWriteFromTheEventLoopHasTheBytesOfOneMadeAtOnce) {
    const QByteArray starts[] = {
        QByteArray(),  // no file yet
        "\xEF\xBB\xBF; mine\r\n[Tools]\r\nprev=1\r\n\r\n[Extra]\r\nx=1\r\n",
        "[tools]\nVOLUME = 3\n[hook]\nkey=70\n",
    };
    // Each step changes one thing against the one before; the last ends on prev 7.
    const ToolValues steps[] = {{209, 2, 3}, {300, 4, 3}, {300, 4, 7}};

    int run = 0;
    for (const QByteArray& start : starts) {
        QByteArray result[2];
        // With later 0 each step is saved at once; with later 1 all three are queued and the event
        // loop writes them.
        for (int later = 0; later < 2; ++later) {
            // Each run gets its own folder, so the two stores never share a file.
            const QString folder = dir.filePath(QStringLiteral("twin%1").arg(run++));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString ini = folder + "/clipvane.ini";
            // A null start means no file; QByteArray() is null, unlike an empty literal.
            if (!start.isNull())
                ASSERT_TRUE(writeAll(ini, start));
            SettingsStore store(ini, folder + "/autostart/Clipvane.desktop", exePath);
            QObject::connect(&store, &SettingsStore::errorOccurred, [&](const QString& m) { errors << m; });
            store.loadSettings();
            for (const ToolValues& step : steps) {
                if (later)
                    store.saveToolValuesLater(step);
                else
                    ASSERT_TRUE(store.saveToolValues(step));
            }
            if (later)
                ASSERT_TRUE(saveWaitingGone(store));
            result[later] = readAll(ini);
        }
        EXPECT_EQ(result[1], result[0]) << "starting from: " << start.constData();
        EXPECT_EQ(iniValue(result[1], "prev"), "7");
    }
    EXPECT_TRUE(errors.isEmpty());
}

// A tool choice rewrites the three tool entries and nothing else: hand edits,
// comments, spellings and values the program would write otherwise stay
// byte for byte.
TEST_F(SettingsStoreTest, ToolSavesChangeTheToolEntriesAlone) {
    const QByteArray handMade = "\xEF\xBB\xBF; kept as written\r\n"
                                "[hook]\r\nprntscr = yes\r\nMOD=3\r\nkey=  75\r\n"
                                "[Pictures]\r\nupload='0'\r\nimages_dir=\r\n; comment\r\n"
                                "[TOOLS]\r\nVolume = 1\r\n; between\r\nprev=2\r\n"
                                "[Result]\r\nautohide=maybe\r\n";
    ASSERT_TRUE(writeAll(iniPath, handMade));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(autostartPath).absolutePath()));
    ASSERT_TRUE(writeAll(autostartPath, "[Desktop Entry]\nExec=/old/place/clipvane\nHidden=true\n"));
    store().loadSettings();

    ASSERT_TRUE(store().saveToolValues(ToolValues{300, 7, 4}));
    // Volume = 1 is rewritten in place as Volume=7, keeping the file's spelling of the key but not
    // its blanks. prev is replaced in place, and the missing color_x is added after the section's
    // last line.
    EXPECT_EQ(readAll(iniPath), "\xEF\xBB\xBF; kept as written\r\n"
                                "[hook]\r\nprntscr = yes\r\nMOD=3\r\nkey=  75\r\n"
                                "[Pictures]\r\nupload='0'\r\nimages_dir=\r\n; comment\r\n"
                                "[TOOLS]\r\nVolume=7\r\n; between\r\nprev=4\r\ncolor_x=300\r\n"
                                "[Result]\r\nautohide=maybe\r\n");
    EXPECT_EQ(readAll(autostartPath), "[Desktop Entry]\nExec=/old/place/clipvane\nHidden=true\n")
        << "a tool choice is no answer to the startup box";
    EXPECT_EQ(applied, (ToolValues{300, 7, 4}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SettingsStoreTest, ASaveMadeAtOnceTakesOverAWaitingOne) {
    store().loadSettings();
    FileWrites writes(iniPath);
    ASSERT_TRUE(writes.valid());
    editorTools.prev = 5;
    store().saveToolValuesLater(editorTools);
    editorTools.prev = 6;
    // saveSettings, called by save(), drops the waiting request and writes once, with the newer
    // prev 6; no second write follows from the event loop.
    ASSERT_TRUE(save());
    EXPECT_FALSE(store().hasPendingSave());
    runDueEvents();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(iniValue(readAll(iniPath), "prev"), "6");
}

TEST_F(SettingsStoreTest, ALoadWhileASaveWaitsWritesTheSaveFirst) {
    store().loadSettings();
    editorTools.prev = 7;
    store().saveToolValuesLater(editorTools);
    store().loadSettings();
    // Saved at once, the choice would have reached the file before the load:
    // the load must not hand the editor the file's older value.
    EXPECT_EQ(applied.prev, 7);
    EXPECT_EQ(iniValue(readAll(iniPath), "prev"), "7");
    EXPECT_FALSE(store().hasPendingSave());

    // When that write fails, the load still reads what there is.
    ASSERT_TRUE(writeAll(iniPath, "[Tools]\r\nprev=2\r\n"));
    // A new store on a path whose folder is missing: the waiting save fails and is reported, yet
    // the load still runs.
    storePtr.reset();
    iniPath = dir.filePath("nowhere/clipvane.ini");
    store().loadSettings();
    store().saveToolValuesLater(editorTools);
    store().loadSettings();
    EXPECT_EQ(errors, QStringList{"Unable to create file \"" + iniPath + "\""});
    // prev 1 is the default handed over when nothing can be read at the new path.
    EXPECT_EQ(applied.prev, 1);
    EXPECT_FALSE(store().hasPendingSave());
}

TEST_F(SettingsStoreTest, FlushWritesAWaitingSaveAtOnceAndNothingElse) {
    store().loadSettings();
    FileWrites writes(iniPath);
    ASSERT_TRUE(writes.valid());
    // With nothing waiting, a flush writes nothing at all.
    store().flushPendingSave();
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(iniPath));

    store().saveToolValuesLater(editorTools);
    store().flushPendingSave();
    // Written before flushPendingSave returns, and the event loop adds no second write.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_FALSE(store().hasPendingSave());
    runDueEvents();
    EXPECT_EQ(writes.count(), 1);
}

TEST_F(SettingsStoreTest, QuittingWritesAWaitingSave) {
    store().loadSettings();
    FileWrites writes(iniPath);
    ASSERT_TRUE(writes.valid());
    editorTools.prev = 4;
    store().saveToolValuesLater(editorTools);
    // What QCoreApplication::exec does on its way out.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // The write happens while aboutToQuit is handled, without the event loop running.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(iniValue(readAll(iniPath), "prev"), "4");
    EXPECT_FALSE(store().hasPendingSave());
}

TEST_F(SettingsStoreTest, AFailureOfAWaitingSaveSaysWhereItCameFrom) {
    iniPath = dir.filePath("nowhere/clipvane.ini");
    store().loadSettings();
    QList<bool> later;
    // isSavingLater is true only while a save requested for later is being written. The first
    // error comes from the event-loop save, the second from the immediate one.
    QObject::connect(&store(), &SettingsStore::errorOccurred, [&] { later << store().isSavingLater(); });
    store().saveToolValuesLater(editorTools);
    ASSERT_TRUE(saveWaitingGone(store()));
    EXPECT_FALSE(save());
    EXPECT_EQ(later, (QList<bool>{true, false}));
    EXPECT_EQ(errors.size(), 2);
    EXPECT_FALSE(store().isSavingLater());
}

}  // namespace
