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

#include "settings/Settings.h"
#include "tests/unit/scoped_env.h"

namespace {

QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool WriteAll(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

// Whether this process can write where permission bits say it may not
// (root): cases about unwritable folders cannot fail for it.
bool PermissionsBind(const QString& Folder) {
    return ::access(QFile::encodeName(Folder).constData(), W_OK) != 0;
}

// Providers that answer a save with whatever the case holds at that moment.
class ToolValuesOf : public ToolValuesSource {
public:
    explicit ToolValuesOf(const TToolValues& Values, int* Reads = nullptr) : values(Values), reads(Reads) {}
    TToolValues toolValues() const override {
        if (reads)
            ++*reads;
        return values;
    }

private:
    const TToolValues& values;
    int* reads;
};

class DialogValuesOf : public DialogValuesSource {
public:
    explicit DialogValuesOf(const TDialogValues& Values) : values(Values) {}
    TDialogValues dialogValues() const override { return values; }

private:
    const TDialogValues& values;
};

// A store on files inside a temporary folder, connected so as to record what
// the rest of the program would be told.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir(Dir.path()).mkpath("bin"));
        IniPath = Dir.filePath("clipvane.ini");
        AutostartPath = Dir.filePath("config/autostart/Clipvane.desktop");
        ExeFolder = Dir.filePath("bin");
        ExePath = ExeFolder + "/clipvane";
        Settings = TSettings{};
    }

    TSettingsStore& Store() {
        if (!StorePtr) {
            StorePtr = std::make_unique<TSettingsStore>(IniPath, AutostartPath, ExePath);
            QObject::connect(StorePtr.get(), &TSettingsStore::errorOccurred, [this](const QString& m) { Errors << m; });
            QObject::connect(StorePtr.get(), &TSettingsStore::toolValuesLoaded,
                             [this](const TToolValues& t) { Applied = t; });
            StorePtr->setToolValuesSource(&EditorSource);
            Changed = std::make_unique<QSignalSpy>(StorePtr.get(), &TSettingsStore::changed);
            HotkeyChanged = std::make_unique<QSignalSpy>(StorePtr.get(), &TSettingsStore::hotkeyChanged);
        }
        return *StorePtr;
    }

    // Saves read the dialog's controls from Values, as they stand then.
    void ReadDialogFrom(const TDialogValues& Values) {
        DialogSource = std::make_unique<DialogValuesOf>(Values);
        Store().setDialogValuesSource(DialogSource.get());
    }

    QTemporaryDir Dir;
    QString IniPath, AutostartPath, ExeFolder, ExePath;
    std::unique_ptr<TSettingsStore> StorePtr;
    std::unique_ptr<QSignalSpy> Changed, HotkeyChanged;
    QStringList Errors;
    int ToolReads = 0;  // one for every save that got as far as reading the editor
    TToolValues Applied{-1, -1, -1};
    TToolValues EditorTools{250, 5, 3};
    ToolValuesOf EditorSource{EditorTools, &ToolReads};
    std::unique_ptr<DialogValuesOf> DialogSource;
};

TEST_F(SettingsStoreTest, LoadWithoutFilesGivesDefaultsAndCreatesNothing) {
    Store().LoadSettings();
    EXPECT_TRUE(Settings.PRNTSCR);
    EXPECT_EQ(Settings.MOD, 1);
    EXPECT_EQ(Settings.key, 80);
    EXPECT_TRUE(Settings.upload);
    EXPECT_FALSE(Settings.save);
    EXPECT_EQ(Settings.upload_btn1, 0);
    EXPECT_EQ(Settings.upload_btn2, 13);
    EXPECT_EQ(Settings.images_dir, ExeFolder);
    EXPECT_TRUE(Settings.use_clipboard);
    EXPECT_TRUE(Settings.link_to_clipboard);
    EXPECT_FALSE(Settings.image_to_clipboard);
    EXPECT_FALSE(Settings.autohide);
    EXPECT_FALSE(Settings.startup);
    EXPECT_EQ(Settings.client_id, QString());
    EXPECT_EQ(Settings.api_url, QStringLiteral("https://api.imgur.com/3/image"));
    EXPECT_EQ(Settings.ca_file, QString());
    EXPECT_EQ(Applied.ColorX, 209);
    EXPECT_EQ(Applied.Volume, 2);
    EXPECT_EQ(Applied.Prev, 1);
    EXPECT_EQ(Changed->count(), 1);  // the images folder was found
    EXPECT_EQ(HotkeyChanged->count(), 0) << "the defaults are the key grabbed at start";
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("config")));
}

// One entry in an otherwise missing file, and the field it lands in.
struct TLoadCase {
    const char* Section;
    const char* Line;
    std::function<qint64(const TSettings&)> Field;
    qint64 Expected;
};

class SettingsLoadTest : public SettingsStoreTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(SettingsLoadTest, ReadsTheEntry) {
    const TLoadCase& c = GetParam();
    ASSERT_TRUE(WriteAll(IniPath, QByteArray("[") + c.Section + "]\r\n" + c.Line + "\r\n"));
    Store().LoadSettings();
    EXPECT_EQ(c.Field(Settings), c.Expected) << c.Section << " " << c.Line;
}

const auto Key = [](const TSettings& s) -> qint64 { return s.key; };
const auto Mod = [](const TSettings& s) -> qint64 { return s.MOD; };
const auto Btn1 = [](const TSettings& s) -> qint64 { return s.upload_btn1; };
const auto Btn2 = [](const TSettings& s) -> qint64 { return s.upload_btn2; };
const auto PrntScr = [](const TSettings& s) -> qint64 { return s.PRNTSCR; };
const auto Upload = [](const TSettings& s) -> qint64 { return s.upload; };
const auto Save = [](const TSettings& s) -> qint64 { return s.save; };
const auto Autohide = [](const TSettings& s) -> qint64 { return s.autohide; };

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsLoadTest,
    ::testing::Values(TLoadCase{"Hook", "key=abc", Key, 80}, TLoadCase{"Hook", "key=", Key, 80},
                      TLoadCase{"Hook", "key=65", Key, 65}, TLoadCase{"hook", "KEY = 70", Key, 70},
                      TLoadCase{"Hook", "key=65616", Key, 80},  // low 16 bits
                      TLoadCase{"Hook", "key=-1", Key, 65535}, TLoadCase{"Hook", "MOD=257", Mod, 1},
                      TLoadCase{"Hook", "MOD=3", Mod, 3}, TLoadCase{"Hook", "MOD=0", Mod, 0},
                      TLoadCase{"Hook", "MOD=-1", Mod, 255}, TLoadCase{"Hook", "PRNTSCR=yes", PrntScr, 0},
                      TLoadCase{"Hook", "PRNTSCR=", PrntScr, 1}, TLoadCase{"Hook", "PRNTSCR=0", PrntScr, 0},
                      TLoadCase{"Pictures", "upload=1abc", Upload, 1}, TLoadCase{"Pictures", "upload=0", Upload, 0},
                      TLoadCase{"Pictures", "save=1", Save, 1}, TLoadCase{"Pictures", "save=true", Save, 0},
                      TLoadCase{"Pictures", "upload_btn1=-7", Btn1, -7},
                      TLoadCase{"Pictures", "upload_btn1=x", Btn1, 0},
                      TLoadCase{"Pictures", "upload_btn2=116", Btn2, 116},
                      TLoadCase{"Pictures", "upload_btn2=65549", Btn2, 13},
                      TLoadCase{"Result", "autohide=1", Autohide, 1},
                      TLoadCase{"Pictures", "key=65", Key, 80}));  // wrong section

TEST_F(SettingsStoreTest, LoadReadsStringsAndToolValues) {
    ASSERT_TRUE(WriteAll(IniPath, "[Pictures]\r\nimages_dir=\r\nclient_id=0123456789abcde\r\n"
                                  "api_url=https://example.test/up\r\nca_file=/etc/ca.pem\r\n"
                                  "[Tools]\r\nvolume=11\r\nprev=0\r\ncolor_x=5000\r\n"));
    Store().LoadSettings();
    EXPECT_EQ(Settings.images_dir, QString());  // present but empty
    EXPECT_EQ(Settings.client_id, QStringLiteral("0123456789abcde"));
    EXPECT_EQ(Settings.api_url, QStringLiteral("https://example.test/up"));
    EXPECT_EQ(Settings.ca_file, QStringLiteral("/etc/ca.pem"));
    // Passed on unclamped: the editor owns the bounds.
    EXPECT_EQ(Applied.Volume, 11);
    EXPECT_EQ(Applied.Prev, 0);
    EXPECT_EQ(Applied.ColorX, 5000);
}

// The executable's folder cannot take pictures (one that does not exist
// cannot be written to, even by root): the default comes from a home of the
// case's own.
class ImagesDirFallbackTest : public SettingsStoreTest {
protected:
    void SetUp() override {
        SettingsStoreTest::SetUp();
        ExePath = Dir.filePath("gone/clipvane");
        Home = Dir.filePath("home");
        ASSERT_TRUE(QDir().mkpath(Home));
        Env = std::make_unique<ScopedEnv>(std::initializer_list<std::pair<const char*, ScopedEnv::Value>>{
            {"HOME", qPrintable(Home)},
            {"XDG_CONFIG_HOME", qPrintable(Home + "/.config")},
            {"XDG_PICTURES_DIR", std::nullopt}});
    }
    void TearDown() override {
        QFile::setPermissions(Home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Env.reset();
    }

    QString Home;
    std::unique_ptr<ScopedEnv> Env;
};

TEST_F(ImagesDirFallbackTest, MakesThePicturesFolderWhenItIsMissing) {
    Store().LoadSettings();
    EXPECT_EQ(Settings.images_dir, Home + "/Pictures");
    EXPECT_TRUE(QFileInfo(Home + "/Pictures").isDir()) << "a save into it would fail";
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("gone")));
}

TEST_F(ImagesDirFallbackTest, TakesTheHomeFolderWhenNoPicturesFolderCanBeMade) {
    ASSERT_TRUE(QFile::setPermissions(Home, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (!PermissionsBind(Home))
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    Store().LoadSettings();
    EXPECT_EQ(Settings.images_dir, Home);
    EXPECT_FALSE(QFileInfo::exists(Home + "/Pictures"));
}

TEST_F(ImagesDirFallbackTest, IsNotLookedForWhenTheFileNamesAFolder) {
    ASSERT_TRUE(WriteAll(IniPath, "[Pictures]\r\nimages_dir=/srv/shots\r\n"));
    Store().LoadSettings();
    EXPECT_EQ(Settings.images_dir, QStringLiteral("/srv/shots"));
    EXPECT_FALSE(QFileInfo::exists(Home + "/Pictures")) << "no folder made for a default not used";
}

TEST_F(SettingsStoreTest, ImagesDirOfExecutableInRootHasItsSeparator) {
    StorePtr = std::make_unique<TSettingsStore>(IniPath, AutostartPath, "/clipvane");
    if (::access("/", W_OK) != 0)
        GTEST_SKIP() << "the root folder is not writable here";
    EXPECT_EQ(StorePtr->DefaultImagesDir(), QStringLiteral("/"));
}

TEST_F(SettingsStoreTest, SaveFromScratchWritesTheFullLayout) {
    Store().LoadSettings();
    ASSERT_TRUE(Store().SaveSettings());
    const QByteArray expected = "[Hook]\r\nPRNTSCR=1\r\nMOD=1\r\nkey=80\r\n\r\n"
                                "[Pictures]\r\nupload=1\r\nsave=0\r\nupload_btn1=0\r\nupload_btn2=13\r\nimages_dir=" +
                                ExeFolder.toUtf8() +
                                "\r\n\r\n"
                                "[Result]\r\nuse_clipboard=1\r\nlink_to_clipboard=1\r\nimage_to_clipboard=0\r\n"
                                "autohide=0\r\n\r\n"
                                "[Tools]\r\ncolor_x=250\r\nvolume=5\r\nprev=3\r\n";
    EXPECT_EQ(ReadAll(IniPath), expected);
    // Settings mirror what was written; the hot key stayed as it was.
    EXPECT_EQ(Changed->count(), 2);
    EXPECT_EQ(HotkeyChanged->count(), 0);
    EXPECT_EQ(Applied.ColorX, 250);
    EXPECT_EQ(Applied.Volume, 5);
    EXPECT_EQ(Applied.Prev, 3);
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clipvane.ini"});
}

TEST_F(SettingsStoreTest, SaveTakesEveryValueFromTheDialog) {
    Store().LoadSettings();
    TDialogValues d;
    d.PrntScrRadio = false;
    d.ModPrint = 2;
    d.KeyPrint = "f5";
    d.UploadBox = false;
    d.SaveBox = true;
    d.UploadShift = 2;
    d.UploadKey = "F5";
    d.ImagesDir = " /srv/shots ";
    d.ClipboardBox = false;
    d.LinkToClipRadio = false;
    d.ImageToClipRadio = true;
    d.AutohideBox = true;
    d.StartupBox = false;
    ReadDialogFrom(d);
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_FALSE(Settings.PRNTSCR);
    EXPECT_EQ(Settings.MOD, 4);
    EXPECT_EQ(Settings.key, 116);
    EXPECT_FALSE(Settings.upload);
    EXPECT_TRUE(Settings.save);
    EXPECT_EQ(Settings.upload_btn1, 2);
    EXPECT_EQ(Settings.upload_btn2, 116);
    EXPECT_EQ(Settings.images_dir, QStringLiteral(" /srv/shots "));  // as typed, blanks and all
    EXPECT_FALSE(Settings.use_clipboard);
    EXPECT_FALSE(Settings.link_to_clipboard);
    EXPECT_TRUE(Settings.image_to_clipboard);
    EXPECT_TRUE(Settings.autohide);

    // No modifier selected and an empty key box.
    d.ModPrint = -1;
    d.KeyPrint = "";
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_EQ(Settings.MOD, 4);  // entry left as it was
    EXPECT_EQ(Settings.key, 0);
    EXPECT_TRUE(ReadAll(IniPath).contains("\r\nkey=0\r\n"));
}

TEST_F(SettingsStoreTest, SaveWithoutDialogKeepsWhatWasLoaded) {
    ASSERT_TRUE(WriteAll(IniPath, "[Hook]\r\nPRNTSCR=0\r\nMOD=0\r\nkey=70\r\n"
                                  "[Pictures]\r\nupload_btn1=3\r\nupload_btn2=32\r\nimages_dir=/x\r\n"
                                  "[Result]\r\nlink_to_clipboard=0\r\n"));
    Store().LoadSettings();
    ASSERT_TRUE(Store().SaveSettings());
    const QByteArray text = ReadAll(IniPath);
    EXPECT_TRUE(text.startsWith("[Hook]\r\nPRNTSCR=0\r\nMOD=0\r\nkey=70\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("upload_btn1=3\r\nupload_btn2=32\r\nimages_dir=/x\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("\r\nlink_to_clipboard=0\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("\r\nimage_to_clipboard=1\r\n")) << text.constData();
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
    ASSERT_TRUE(WriteAll(IniPath, original));
    Store().LoadSettings();
    ASSERT_TRUE(Store().SaveSettings());
    const QByteArray expected =
        "\xEF\xBB\xBF; written by hand\r\n"
        "[Pictures]\r\n"
        "client_id=0123456789abcde\r\n"
        "upload=0\r\n"
        "api_url=https://example.test/up\r\n"
        "save=0\r\nupload_btn1=0\r\nupload_btn2=13\r\nimages_dir=" +
        ExeFolder.toUtf8() +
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
    EXPECT_EQ(ReadAll(IniPath), expected);
    EXPECT_EQ(Settings.client_id, QStringLiteral("0123456789abcde"));
}

TEST_F(SettingsStoreTest, SaveKeepsAnEditMadeByHandWhileRunning) {
    Store().LoadSettings();
    ASSERT_TRUE(Store().SaveSettings());
    // The user edits the file while the program runs.
    QByteArray edited = ReadAll(IniPath);
    edited.replace("[Pictures]\r\n", "[Pictures]\r\n; my key\r\nclient_id=fedcba987654321\r\n");
    edited.replace("autohide=0", "autohide=1");  // a key the program owns
    ASSERT_TRUE(WriteAll(IniPath, edited));

    EditorTools.Volume = 9;  // then chooses a width in the editor
    ASSERT_TRUE(Store().SaveSettings());
    const QByteArray text = ReadAll(IniPath);
    EXPECT_TRUE(text.contains("[Pictures]\r\n; my key\r\nclient_id=fedcba987654321\r\nupload=1\r\n"))
        << text.constData();
    EXPECT_TRUE(text.contains("autohide=0\r\n")) << "the program's own keys come from the program";
    EXPECT_TRUE(text.contains("volume=9\r\n"));
    EXPECT_EQ(Settings.client_id, QStringLiteral("fedcba987654321"));
}

TEST_F(SettingsStoreTest, SaveIntoMissingFolderReportsAndStops) {
    IniPath = Dir.filePath("nowhere/clipvane.ini");
    Store().LoadSettings();
    EXPECT_FALSE(Store().SaveSettings());
    EXPECT_EQ(Errors, QStringList{"Unable to create file \"" + IniPath + "\""});
    EXPECT_EQ(Applied.ColorX, 209) << "LoadSettings must not run after a failed save";
    EXPECT_EQ(Changed->count(), 1);
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("nowhere")));
}

TEST_F(SettingsStoreTest, SaveIntoUnwritableFolderLeavesTheOldFile) {
    const QString folder = Dir.filePath("locked");
    ASSERT_TRUE(QDir(Dir.path()).mkdir("locked"));
    IniPath = folder + "/clipvane.ini";
    const QByteArray old = "; old\r\n[Hook]\r\nkey=70\r\n";
    ASSERT_TRUE(WriteAll(IniPath, old));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    Store().LoadSettings();
    EXPECT_FALSE(Store().SaveSettings());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(Errors, QStringList{"Unable to create file \"" + IniPath + "\""});
    EXPECT_EQ(ReadAll(IniPath), old);
}

// A full disk, made with a file-size limit that binds root too.
TEST_F(SettingsStoreTest, SaveOnFullDiskLeavesTheOldFileWhole) {
    const QByteArray old = "; old file, to be kept whole\r\n[Hook]\r\nkey=70\r\n";
    ASSERT_TRUE(WriteAll(IniPath, old));
    Store().LoadSettings();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool saved_ok = Store().SaveSettings();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(Errors, QStringList{"Unable to create file \"" + IniPath + "\""});
    EXPECT_EQ(ReadAll(IniPath), old);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clipvane.ini"});
}

TEST_F(SettingsStoreTest, AutostartAbsentIsOffAndLoadCreatesNone) {
    Store().LoadSettings();
    EXPECT_FALSE(Settings.startup);
    EXPECT_FALSE(QFileInfo::exists(AutostartPath));
}

// An autostart entry found at load: whether it reads as on, and what the
// file holds afterwards. "@EXEC@" stands for this executable's Exec value.
struct TAutostartLoadCase {
    const char* Name;
    QByteArray Before;
    bool Startup;
    QByteArray After;  // null: the file is left alone, not even rewritten
};

class AutostartLoadTest : public SettingsStoreTest, public ::testing::WithParamInterface<TAutostartLoadCase> {
protected:
    QByteArray Expand(QByteArray Text) const { return Text.replace("@EXEC@", "\"" + ExePath.toUtf8() + "\""); }
};

TEST_P(AutostartLoadTest, ReadsTheEntryAndRewritesItOnlyWhenItMustChange) {
    const TAutostartLoadCase& c = GetParam();
    const QByteArray before = Expand(c.Before);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(AutostartPath).absolutePath()));
    ASSERT_TRUE(WriteAll(AutostartPath, before));
    // An old time stamp, so that a rewrite in the same second still shows.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile f(AutostartPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(AutostartPath).constData(), &st), 0);
    const ino_t inode = st.st_ino;

    Store().LoadSettings();
    EXPECT_EQ(Settings.startup, c.Startup);
    if (c.After.isNull()) {
        EXPECT_EQ(ReadAll(AutostartPath), before);
        ASSERT_EQ(::stat(QFile::encodeName(AutostartPath).constData(), &st), 0);
        EXPECT_EQ(st.st_ino, inode) << "the file was replaced";
        EXPECT_EQ(QFileInfo(AutostartPath).lastModified(), old) << "the file was written";
    } else {
        EXPECT_EQ(ReadAll(AutostartPath), Expand(c.After));
    }
    // A second load has nothing left to change.
    ASSERT_EQ(::stat(QFile::encodeName(AutostartPath).constData(), &st), 0);
    const ino_t settled = st.st_ino;
    Store().LoadSettings();
    ASSERT_EQ(::stat(QFile::encodeName(AutostartPath).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, settled);
    EXPECT_TRUE(Errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutostartLoadTest,
    ::testing::Values(
        TAutostartLoadCase{"OwnEntryForThisExecutable",
                           "[Desktop Entry]\nType=Application\nName=Clipvane\nExec=@EXEC@\n"
                           "X-GNOME-Autostart-enabled=true\n",
                           true, QByteArray()},
        TAutostartLoadCase{"ExtraKeysAndCommentsForThisExecutable",
                           "# set up by hand\n[Desktop Entry]\nName=Clipvane\nComment[fr]=Captures\n"
                           "Exec = @EXEC@\nX-KDE-autostart-phase=2\n\n[Desktop Action x]\nExec=/other\n",
                           true, QByteArray()},
        TAutostartLoadCase{"HiddenByTheDesktop", "[Desktop Entry]\nExec=/old/place/clipvane\nHidden=true\n", false,
                           QByteArray()},
        TAutostartLoadCase{"HiddenWithBlanksAndAsOne", "[Desktop Entry]\nExec=/old/clipvane\nHidden = 1\n", false,
                           QByteArray()},
        TAutostartLoadCase{"SwitchedOffByGnome",
                           "[Desktop Entry]\nType=Application\nExec=@EXEC@\nX-GNOME-Autostart-enabled=false\n",
                           false, QByteArray()},
        TAutostartLoadCase{"MovedExecutableKeepsEveryOtherLine",
                           "[Desktop Entry]\nType=Application\nName=Clipvane\n# mine\nExec=/old/place/clipvane\n"
                           "Hidden=false\nX-GNOME-Autostart-enabled=true\nX-Extra=1",
                           true,
                           "[Desktop Entry]\nType=Application\nName=Clipvane\n# mine\nExec=@EXEC@\n"
                           "Hidden=false\nX-GNOME-Autostart-enabled=true\nX-Extra=1"},
        TAutostartLoadCase{"MovedExecutableInACrLfFile", "[Desktop Entry]\r\nExec=/old/clipvane\r\nName=C\r\n", true,
                           "[Desktop Entry]\r\nExec=@EXEC@\r\nName=C\r\n"},
        TAutostartLoadCase{"ExecOnlyInAnotherGroupGetsOneInTheEntry",
                           "[Desktop Entry]\nName=Clipvane\n\n[Desktop Action x]\nExec=/old/clipvane\nHidden=true\n",
                           true,
                           "[Desktop Entry]\nName=Clipvane\nExec=@EXEC@\n\n[Desktop Action x]\nExec=/old/clipvane\n"
                           "Hidden=true\n"},
        TAutostartLoadCase{"NoEntryGroupAtAll", "not a desktop entry\n", true,
                           "[Desktop Entry]\nType=Application\nName=Clipvane\nExec=@EXEC@\n"
                           "X-GNOME-Autostart-enabled=true\n"}),
    [](const ::testing::TestParamInfo<TAutostartLoadCase>& info) { return std::string(info.param.Name); });

// What Ok does to an entry the desktop switched off.
TEST_F(SettingsStoreTest, SaveLeavesADisabledEntryOffAndSwitchesItOnWhenAskedTo) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(AutostartPath).absolutePath()));
    const QByteArray disabled = "[Desktop Entry]\nName=Clipvane\nExec=/old/clipvane\nHidden=true\n"
                                "X-GNOME-Autostart-enabled=false\nX-Extra=1\n";
    ASSERT_TRUE(WriteAll(AutostartPath, disabled));
    Store().LoadSettings();
    ASSERT_FALSE(Settings.startup);
    TDialogValues d = DialogValuesFromSettings(Settings);
    ReadDialogFrom(d);

    // Box left unchecked: already off, and the desktop's manager keeps its item.
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_EQ(ReadAll(AutostartPath), disabled);
    EXPECT_FALSE(Settings.startup);

    d.StartupBox = true;
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_EQ(ReadAll(AutostartPath), "[Desktop Entry]\nName=Clipvane\nExec=\"" + ExePath.toUtf8() +
                                          "\"\nHidden=false\nX-GNOME-Autostart-enabled=true\nX-Extra=1\n");
    EXPECT_TRUE(Settings.startup);

    d.StartupBox = false;  // an enabled entry goes
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_FALSE(QFileInfo::exists(AutostartPath));
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(SettingsStoreTest, SaveWithTheBoxOnDoesNotRewriteAnEntryThatIsRight) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(AutostartPath).absolutePath()));
    const QByteArray entry = "[Desktop Entry]\nExec=\"" + ExePath.toUtf8() + "\"\nX-Mine=yes\n";
    ASSERT_TRUE(WriteAll(AutostartPath, entry));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(AutostartPath).constData(), &st), 0);
    const ino_t inode = st.st_ino;
    Store().LoadSettings();
    ASSERT_TRUE(Settings.startup);
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_EQ(ReadAll(AutostartPath), entry);
    ASSERT_EQ(::stat(QFile::encodeName(AutostartPath).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
}

TEST_F(SettingsStoreTest, SaveWritesAndDeletesAutostartFromTheStartupBox) {
    Store().LoadSettings();
    TDialogValues d = DialogValuesFromSettings(Settings);
    ReadDialogFrom(d);

    d.StartupBox = true;  // the folder does not exist yet
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_EQ(ReadAll(AutostartPath),
              "[Desktop Entry]\nType=Application\nName=Clipvane\nExec=\"" + ExePath.toUtf8() +
                  "\"\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(Settings.startup);

    d.StartupBox = false;
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_FALSE(QFileInfo::exists(AutostartPath));
    EXPECT_FALSE(Settings.startup);

    ASSERT_TRUE(Store().SaveSettings());  // deleting a missing entry is no error
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(SettingsStoreTest, AutostartThatCannotBeWrittenStopsTheSave) {
    // The autostart folder's place is taken by a file: no folder can be made.
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("config")));
    ASSERT_TRUE(WriteAll(Dir.filePath("config/autostart"), "not a folder"));
    Store().LoadSettings();
    TDialogValues d = DialogValuesFromSettings(Settings);
    d.StartupBox = true;
    ReadDialogFrom(d);
    EXPECT_FALSE(Store().SaveSettings());
    EXPECT_EQ(Errors, QStringList{"Failed to set data for value \"Clipvane\""});
    EXPECT_FALSE(QFileInfo::exists(IniPath)) << "no INI entry may be written";
    EXPECT_EQ(Applied.ColorX, 209) << "LoadSettings must not run";
    EXPECT_EQ(Changed->count(), 1);
}

TEST_F(SettingsStoreTest, AutostartThatCannotBeDeletedStopsTheSave) {
    // Something that is not a file stands at the entry's path.
    ASSERT_TRUE(QDir().mkpath(AutostartPath + "/inside"));
    Store().LoadSettings();
    TDialogValues d = DialogValuesFromSettings(Settings);
    d.StartupBox = false;
    ReadDialogFrom(d);
    EXPECT_FALSE(Store().SaveSettings());
    EXPECT_EQ(Errors, QStringList{"Failed to delete value \"Clipvane\""});
    EXPECT_FALSE(QFileInfo::exists(IniPath));
}

struct TExecCase {
    QString Path;
    QByteArray Exec;
};

class AutostartExecTest : public ::testing::TestWithParam<TExecCase> {};

// Quoted as an Exec argument ("\"", "`", "$", "\\" escaped), then as a string
// value (backslashes doubled), with "%" doubled against field codes.
TEST_P(AutostartExecTest, QuotesThePath) {
    const QByteArray entry = AutostartEntry(GetParam().Path);
    EXPECT_TRUE(entry.contains("\nExec=" + GetParam().Exec + "\n")) << entry.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutostartExecTest,
    ::testing::Values(TExecCase{"/usr/bin/clipvane", "\"/usr/bin/clipvane\""},
                      TExecCase{"/opt/my apps/clipvane", "\"/opt/my apps/clipvane\""},
                      TExecCase{"/a\"b/c", "\"/a\\\\\"b/c\""}, TExecCase{"/a`b", "\"/a\\\\`b\""},
                      TExecCase{"/a$HOME", "\"/a\\\\$HOME\""}, TExecCase{"/a\\b", "\"/a\\\\\\\\b\""},
                      TExecCase{"/100%/x", "\"/100%%/x\""}, TExecCase{"/a\nb", "\"/a\\nb\""},
                      TExecCase{QStringLiteral("/\u00E9/x"), "\"/\xC3\xA9/x\""}));

TEST(DialogValuesFromSettings, FollowsTheDialogsSelectionRules) {
    TSettings s;
    struct {
        uint8_t Mod;
        int Index;
    } mods[] = {{0, -1}, {1, 0}, {2, 1}, {3, 0}, {4, 2}, {5, 0}, {255, 0}};
    for (const auto& m : mods) {
        s.MOD = m.Mod;
        EXPECT_EQ(DialogValuesFromSettings(s).ModPrint, m.Index) << int(m.Mod);
    }
    struct {
        int32_t Btn1;
        int Index;
    } shifts[] = {{-2, 0}, {-1, -1}, {0, 0}, {3, 3}, {4, 0}};
    for (const auto& u : shifts) {
        s.upload_btn1 = u.Btn1;
        EXPECT_EQ(DialogValuesFromSettings(s).UploadShift, u.Index) << u.Btn1;
    }
    EXPECT_EQ(ModPrintIndexFor(3, 2), 2);
    EXPECT_EQ(UploadShiftIndexFor(9, -1, 4), -1);
}

// --- signals --------------------------------------------------------------

// One change made between two saves, and the signals it must give.
struct TSignalCase {
    const char* Name;
    std::function<void(TDialogValues&, TToolValues&)> Edit;
    bool Changed;
    bool Hotkey;
};

void PrintTo(const TSignalCase& Case, std::ostream* Out) { *Out << Case.Name; }

class StoreSignalTest : public SettingsStoreTest, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(StoreSignalTest, SaveTellsOfWhatItChangedOnce) {
    const TSignalCase& c = GetParam();
    ASSERT_TRUE(WriteAll(IniPath, "[Hook]\r\nPRNTSCR=0\r\nMOD=2\r\nkey=75\r\n"));
    Store().LoadSettings();
    EditorTools = Applied;
    TDialogValues d = DialogValuesFromSettings(Settings);
    ReadDialogFrom(d);
    ASSERT_TRUE(Store().SaveSettings());  // the file takes the whole layout; nothing changes
    Changed->clear();
    HotkeyChanged->clear();

    c.Edit(d, EditorTools);
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_EQ(Changed->count(), c.Changed ? 1 : 0);
    EXPECT_EQ(HotkeyChanged->count(), c.Hotkey ? 1 : 0);
    // The same save again has nothing new to tell.
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_EQ(Changed->count(), c.Changed ? 1 : 0);
    EXPECT_EQ(HotkeyChanged->count(), c.Hotkey ? 1 : 0);
    EXPECT_TRUE(Errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreSignalTest,
    ::testing::Values(
        TSignalCase{"Nothing", [](TDialogValues&, TToolValues&) {}, false, false},
        TSignalCase{"ToolChoice", [](TDialogValues&, TToolValues& t) { t.Prev = 7; }, true, false},
        TSignalCase{"Colour", [](TDialogValues&, TToolValues& t) { t.ColorX = 300; }, true, false},
        TSignalCase{"Width", [](TDialogValues&, TToolValues& t) { t.Volume = 9; }, true, false},
        TSignalCase{"PrintScreenKey", [](TDialogValues& d, TToolValues&) { d.PrntScrRadio = true; }, true, true},
        TSignalCase{"Modifier", [](TDialogValues& d, TToolValues&) { d.ModPrint = 0; }, true, true},
        TSignalCase{"Key", [](TDialogValues& d, TToolValues&) { d.KeyPrint = "F5"; }, true, true},
        TSignalCase{"ModifierAndKeyTogether",
                    [](TDialogValues& d, TToolValues&) {
                        d.ModPrint = 2;
                        d.KeyPrint = "L";
                    },
                    true, true},
        TSignalCase{"NoModifierChosenKeepsTheEntry", [](TDialogValues& d, TToolValues&) { d.ModPrint = -1; }, false,
                    false},
        TSignalCase{"Autohide", [](TDialogValues& d, TToolValues&) { d.AutohideBox = true; }, true, false},
        TSignalCase{"ImagesFolder", [](TDialogValues& d, TToolValues&) { d.ImagesDir = "/srv/shots"; }, true, false},
        TSignalCase{"Startup", [](TDialogValues& d, TToolValues&) { d.StartupBox = true; }, true, false},
        TSignalCase{"KeyAndToolTogether",
                    [](TDialogValues& d, TToolValues& t) {
                        d.KeyPrint = "F6";
                        t.Prev = 2;
                    },
                    true, true}),
    [](const ::testing::TestParamInfo<TSignalCase>& info) { return std::string(info.param.Name); });

TEST_F(SettingsStoreTest, LoadTellsOfAKeyChangedByHandWithSettingsAlreadyNew) {
    Store().LoadSettings();
    int keySeen = -1;
    QObject::connect(&Store(), &TSettingsStore::hotkeyChanged, [&] { keySeen = Settings.key; });
    Changed->clear();

    Store().LoadSettings();  // the same file again
    EXPECT_EQ(Changed->count(), 0);
    EXPECT_EQ(HotkeyChanged->count(), 0);

    ASSERT_TRUE(WriteAll(IniPath, "[Hook]\r\nkey=75\r\n"));
    Store().LoadSettings();
    EXPECT_EQ(Changed->count(), 1);
    EXPECT_EQ(HotkeyChanged->count(), 1);
    EXPECT_EQ(keySeen, 75);

    // Read-only entries count as changes too, but grab nothing.
    ASSERT_TRUE(WriteAll(IniPath, "[Hook]\r\nkey=75\r\n[Pictures]\r\nclient_id=abc\r\n"));
    Store().LoadSettings();
    EXPECT_EQ(Changed->count(), 2);
    EXPECT_EQ(HotkeyChanged->count(), 1);
}

// The editor must hold the loaded values, read after Settings is new, by the
// time the rest of the program hears of the change; a load hands them over
// even when nothing changed, since the editor may have moved on since.
TEST_F(SettingsStoreTest, LoadHandsTheToolValuesOverFirstAndEveryTime) {
    Store().LoadSettings();
    QStringList order;
    QObject::connect(&Store(), &TSettingsStore::toolValuesLoaded, [&](const TToolValues& t) {
        order << QStringLiteral("tools key=%1 volume=%2").arg(Settings.key).arg(t.Volume);
    });
    QObject::connect(&Store(), &TSettingsStore::changed, [&] { order << "changed"; });
    QObject::connect(&Store(), &TSettingsStore::hotkeyChanged, [&] { order << "hotkey"; });

    ASSERT_TRUE(WriteAll(IniPath, "[Hook]\r\nkey=75\r\n[Tools]\r\nvolume=9\r\n"));
    Store().LoadSettings();
    EXPECT_EQ(order, (QStringList{"tools key=75 volume=9", "changed", "hotkey"}));

    order.clear();
    Store().LoadSettings();
    EXPECT_EQ(order, QStringList{"tools key=75 volume=9"});
}

TEST_F(SettingsStoreTest, SaveWithoutToolSourceWritesTheValuesLastLoaded) {
    ASSERT_TRUE(WriteAll(IniPath, "[Tools]\r\ncolor_x=300\r\nvolume=9\r\nprev=4\r\n"));
    Store().LoadSettings();
    Store().setToolValuesSource(nullptr);
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_EQ(ToolReads, 0);
    EXPECT_TRUE(ReadAll(IniPath).contains("[Tools]\r\ncolor_x=300\r\nvolume=9\r\nprev=4\r\n"));
    EXPECT_EQ(Applied, (TToolValues{300, 9, 4}));
}

// Messages logged while it lives.
class LogCapture {
public:
    LogCapture() {
        Lines().clear();
        previous = qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
            if (Type == QtWarningMsg)
                Lines() << Message;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }

private:
    QtMessageHandler previous;
};

// A failure reaches whoever listens and only them; with no one listening it
// is not lost but logged.
TEST(SettingsStoreErrors, GoToTheListenerOrElseToTheLog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath("nowhere/clipvane.ini");
    const QString expected = "Unable to create file \"" + ini + "\"";
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "listening" : "nobody listening");
        TSettingsStore store(ini, dir.filePath("autostart/Clipvane.desktop"), dir.filePath("clipvane"));
        QStringList told;
        if (listening)
            QObject::connect(&store, &TSettingsStore::errorOccurred, [&](const QString& m) { told << m; });
        LogCapture log;
        EXPECT_FALSE(store.SaveSettings());
        EXPECT_EQ(told, listening ? QStringList{expected} : QStringList{});
        EXPECT_EQ(LogCapture::Lines(), listening ? QStringList{} : QStringList{expected});
    }
}

TEST(HotkeyDiffers, LooksAtTheThreeHotkeyEntriesOnly) {
    const TSettings base;
    const std::pair<const char*, std::function<void(TSettings&)>> table[] = {
        {"PRNTSCR", [](TSettings& s) { s.PRNTSCR = !s.PRNTSCR; }},
        {"MOD", [](TSettings& s) { s.MOD = 4; }},
        {"key", [](TSettings& s) { s.key = 75; }},
    };
    for (const auto& [name, edit] : table) {
        TSettings other = base;
        edit(other);
        EXPECT_TRUE(HotkeyDiffers(base, other)) << name;
        EXPECT_TRUE(HotkeyDiffers(other, base)) << name;
    }
    TSettings other = base;
    other.upload_btn2 = 32;
    other.autohide = true;
    other.images_dir = "/x";
    EXPECT_FALSE(HotkeyDiffers(base, other));
}

// --- saves from the event loop ------------------------------------------------

// Counts the times one file is written, however quickly the writes follow
// each other: a save links its finished (unnamed) temporary file in under the
// name when there is no file yet, else renames a named one over it, each one
// inotify event for the name.
class FileWrites {
public:
    explicit FileWrites(const QString& Path) : Name(QFile::encodeName(QFileInfo(Path).fileName())) {
        Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (Fd >= 0 && inotify_add_watch(Fd, QFile::encodeName(QFileInfo(Path).absolutePath()).constData(),
                                         IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    ~FileWrites() {
        if (Fd >= 0)
            ::close(Fd);
    }
    bool Valid() const { return Fd >= 0; }
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(Fd, buffer, sizeof buffer);
            if (n <= 0)
                return Writes;
            for (ssize_t pos = 0; pos < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
                if (event->len > 0 && QByteArray(event->name) == Name)
                    ++Writes;
                pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray Name;
    int Fd = -1;
    int Writes = 0;
};

// Lets the event loop run until the store has no save waiting.
bool SaveWaitingGone(TSettingsStore& Store) {
    return QTest::qWaitFor([&] { return !Store.hasPendingSave(); }, 5000);
}

// Lets any event already due be handled, so that a save wrongly left waiting
// would have been written.
void RunDueEvents() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QByteArray IniValue(const QByteArray& Text, const QByteArray& Key) {
    for (const QByteArray& line : Text.split('\n'))
        if (line.startsWith(Key + "="))
            return line.mid(Key.size() + 1).trimmed();
    return {};
}

TEST_F(SettingsStoreTest, SaveLaterWritesNothingUntilTheEventLoopRuns) {
    Store().LoadSettings();
    FileWrites writes(IniPath);
    ASSERT_TRUE(writes.Valid());
    ToolReads = 0;

    Store().saveLater();
    EXPECT_TRUE(Store().hasPendingSave());
    EXPECT_EQ(ToolReads, 0) << "the editor is read when the write happens";
    EXPECT_FALSE(QFileInfo::exists(IniPath));

    ASSERT_TRUE(SaveWaitingGone(Store()));
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(ToolReads, 1);
    EXPECT_EQ(IniValue(ReadAll(IniPath), "prev"), "3");
    EXPECT_EQ(Applied.Prev, 3);
    EXPECT_FALSE(Store().isSavingLater());
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(SettingsStoreTest, RequestsOfOneTurnShareOneWriteWithTheValuesOfItsTime) {
    Store().LoadSettings();
    FileWrites writes(IniPath);
    ASSERT_TRUE(writes.Valid());
    ToolReads = 0;
    Changed->clear();

    for (int32_t prev : {4, 5, 6}) {
        EditorTools.Prev = prev;
        Store().saveLater();
    }
    EditorTools.ColorX = 300;  // changed after the last request, before the write
    ASSERT_TRUE(SaveWaitingGone(Store()));
    RunDueEvents();
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(ToolReads, 1);
    const QByteArray text = ReadAll(IniPath);
    EXPECT_EQ(IniValue(text, "prev"), "6");
    EXPECT_EQ(IniValue(text, "color_x"), "300");
    EXPECT_EQ(Changed->count(), 1);
    EXPECT_EQ(HotkeyChanged->count(), 0) << "a tool choice grabs no key";

    // A request in a later turn is a write of its own, even with nothing new
    // in it: every entry into the selection is kept once.
    Store().saveLater();
    ASSERT_TRUE(SaveWaitingGone(Store()));
    RunDueEvents();
    EXPECT_EQ(writes.Count(), 2);
    EXPECT_EQ(ReadAll(IniPath), text);
    EXPECT_EQ(Changed->count(), 1);
    EXPECT_EQ(HotkeyChanged->count(), 0);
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
    const TToolValues steps[] = {{209, 2, 3}, {300, 4, 3}, {300, 4, 7}};
    TDialogValues dialog;
    dialog.ImagesDir = "/srv/shots";  // the same in both folders
    dialog.AutohideBox = true;

    int run = 0;
    for (const QByteArray& start : starts) {
        QByteArray result[2];
        for (int later = 0; later < 2; ++later) {
            const QString folder = Dir.filePath(QStringLiteral("twin%1").arg(run++));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString ini = folder + "/clipvane.ini";
            if (!start.isNull())
                ASSERT_TRUE(WriteAll(ini, start));
            TToolValues editor;
            const ToolValuesOf tools(editor);
            const DialogValuesOf controls(dialog);
            TSettingsStore store(ini, folder + "/autostart/Clipvane.desktop", ExePath);
            store.setToolValuesSource(&tools);
            store.setDialogValuesSource(&controls);
            QObject::connect(&store, &TSettingsStore::errorOccurred, [&](const QString& m) { Errors << m; });
            store.LoadSettings();
            for (const TToolValues& step : steps) {
                editor = step;
                if (later)
                    store.saveLater();
                else
                    ASSERT_TRUE(store.SaveSettings());
            }
            if (later)
                ASSERT_TRUE(SaveWaitingGone(store));
            result[later] = ReadAll(ini);
        }
        EXPECT_EQ(result[1], result[0]) << "starting from: " << start.constData();
        EXPECT_EQ(IniValue(result[1], "prev"), "7");
    }
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(SettingsStoreTest, ASaveMadeAtOnceTakesOverAWaitingOne) {
    Store().LoadSettings();
    FileWrites writes(IniPath);
    ASSERT_TRUE(writes.Valid());
    EditorTools.Prev = 5;
    Store().saveLater();
    EditorTools.Prev = 6;
    ASSERT_TRUE(Store().SaveSettings());
    EXPECT_FALSE(Store().hasPendingSave());
    RunDueEvents();
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(IniValue(ReadAll(IniPath), "prev"), "6");
}

TEST_F(SettingsStoreTest, ALoadWhileASaveWaitsWritesTheSaveFirst) {
    Store().LoadSettings();
    EditorTools.Prev = 7;
    Store().saveLater();
    Store().LoadSettings();
    // Saved at once, the choice would have reached the file before the load:
    // the load must not hand the editor the file's older value.
    EXPECT_EQ(Applied.Prev, 7);
    EXPECT_EQ(IniValue(ReadAll(IniPath), "prev"), "7");
    EXPECT_FALSE(Store().hasPendingSave());

    // When that write fails, the load still reads what there is.
    ASSERT_TRUE(WriteAll(IniPath, "[Tools]\r\nprev=2\r\n"));
    StorePtr.reset();
    IniPath = Dir.filePath("nowhere/clipvane.ini");
    Store().LoadSettings();
    Store().saveLater();
    Store().LoadSettings();
    EXPECT_EQ(Errors, QStringList{"Unable to create file \"" + IniPath + "\""});
    EXPECT_EQ(Applied.Prev, 1);
    EXPECT_FALSE(Store().hasPendingSave());
}

TEST_F(SettingsStoreTest, FlushWritesAWaitingSaveAtOnceAndNothingElse) {
    Store().LoadSettings();
    FileWrites writes(IniPath);
    ASSERT_TRUE(writes.Valid());
    Store().flushPendingSave();
    EXPECT_EQ(writes.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(IniPath));

    Store().saveLater();
    Store().flushPendingSave();
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_FALSE(Store().hasPendingSave());
    RunDueEvents();
    EXPECT_EQ(writes.Count(), 1);
}

TEST_F(SettingsStoreTest, QuittingWritesAWaitingSave) {
    Store().LoadSettings();
    FileWrites writes(IniPath);
    ASSERT_TRUE(writes.Valid());
    EditorTools.Prev = 4;
    Store().saveLater();
    // What QCoreApplication::exec does on its way out.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(IniValue(ReadAll(IniPath), "prev"), "4");
    EXPECT_FALSE(Store().hasPendingSave());
}

TEST_F(SettingsStoreTest, AFailureOfAWaitingSaveSaysWhereItCameFrom) {
    IniPath = Dir.filePath("nowhere/clipvane.ini");
    Store().LoadSettings();
    QList<bool> later;
    QObject::connect(&Store(), &TSettingsStore::errorOccurred, [&] { later << Store().isSavingLater(); });
    Store().saveLater();
    ASSERT_TRUE(SaveWaitingGone(Store()));
    EXPECT_FALSE(Store().SaveSettings());
    EXPECT_EQ(later, (QList<bool>{true, false}));
    EXPECT_EQ(Errors.size(), 2);
    EXPECT_FALSE(Store().isSavingLater());
}

}  // namespace
