#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "settings/SettingsDialog.h"

namespace {

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A dialog on a store whose files live in a temporary folder. The file's
// content is written before the dialog is made, since making it loads.
class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("bin"));
        iniPath = dir.filePath("clipvane.ini");
        currentSettings = Settings{};
    }

    SettingsDialog& openForm(const QByteArray& ini = QByteArray()) {
        if (!ini.isEmpty())
            EXPECT_TRUE(writeAll(iniPath, ini));
        // The form holds its store to the end (its destructor unsets its
        // dialog source), so a second dialog in one case drops the first one
        // before the store it refers to.
        formPtr.reset();
        store = std::make_unique<SettingsStore>(iniPath, dir.filePath("autostart/Clipvane.desktop"),
                                                 dir.filePath("bin/clipvane"));
        QObject::connect(store.get(), &SettingsStore::errorOccurred, [this](const QString& m) { errors << m; });
        formPtr = std::make_unique<SettingsDialog>(*store);
        return *formPtr;
    }

    template <typename t>
    t* get(const char* Name) {
        t* w = formPtr->findChild<t*>(QLatin1String(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }

    // The entry as it stands in the file now.
    QString Entry(const QString& Section, const QString& key) {
        IniFile ini;
        EXPECT_TRUE(ini.load(iniPath));
        return ini.readString(Section, key, QStringLiteral("<missing>"));
    }

    QTemporaryDir dir;
    QString iniPath;
    // Declared after the store so that it is destroyed first.
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsDialog> formPtr;
    QStringList errors;
};

TEST_F(SettingsFormTest, DefaultSettingsShowInTheControls) {
    openForm();
    EXPECT_TRUE(get<QRadioButton>("printScreenRadio")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("customKeyRadio")->isChecked());
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->currentText(), QStringLiteral("ALT"));
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("P"));
    EXPECT_TRUE(get<QCheckBox>("uploadBox")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("saveBox")->isChecked());
    EXPECT_EQ(get<QComboBox>("uploadModifierCombo")->currentText(), QStringLiteral("------"));
    EXPECT_EQ(get<QLineEdit>("uploadKeyEdit")->text(), QStringLiteral("ENTER"));
    EXPECT_EQ(get<QLineEdit>("imagesDirEdit")->text(), dir.filePath("bin"));
    EXPECT_TRUE(get<QCheckBox>("clipboardBox")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("linkToClipboardRadio")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_FALSE(get<QRadioButton>("imageToClipboardRadio")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("autohideBox")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("startupBox")->isChecked());
    EXPECT_FALSE(QFile::exists(iniPath)) << "creating the dialog only loads";
}

TEST_F(SettingsFormTest, WindowAndControlsAreLaidOutAsDesigned) {
    SettingsDialog& form = openForm();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(form.size(), QSize(656, 257));
    EXPECT_EQ(form.minimumSize(), QSize(656, 257));
    EXPECT_EQ(form.maximumSize(), QSize(656, 257));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(form.font().pixelSize(), 11);
    // Every caption fits its control, indicator and all.
    for (const QAbstractButton* b : form.findChildren<QAbstractButton*>())
        if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b))
            EXPECT_LE(b->sizeHint().width(), b->width()) << b->objectName().toStdString();
    for (const QGroupBox* g : form.findChildren<QGroupBox*>())
        EXPECT_LE(g->fontMetrics().horizontalAdvance(g->title()), g->width()) << g->objectName().toStdString();

    const QPoint client(SettingsDialog::groupClientLeft, SettingsDialog::groupClientTop);
    struct {
        const char* Name;
        QRect geometry;  // as laid out, group children in client coordinates
        bool inGroup;
    } layout[] = {
        {"captureGroup", {8, 8, 317, 88}, false},     {"startupGroup", {331, 8, 317, 88}, false},
        {"picturesGroup", {8, 102, 317, 110}, false},  {"resultGroup", {331, 102, 317, 110}, false},
        {"saveButton", {573, 224, 75, 25}, false},    {"printScreenRadio", {16, 11, 138, 19}, true},
        {"captureModifierCombo", {172, 31, 65, 22}, true},     {"captureKeyEdit", {257, 32, 38, 21}, true},
        {"startupBox", {16, 24, 144, 19}, true},   {"uploadModifierCombo", {172, 16, 65, 22}, true},
        {"imagesDirEdit", {16, 55, 257, 21}, true},    {"folderButton", {272, 55, 23, 21}, true},
        {"imageToClipboardRadio", {159, 32, 135, 19}, true}, {"autohideBox", {16, 57, 176, 19}, true},
    };
    for (const auto& l : layout) {
        const QWidget* w = get<QWidget>(l.Name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), l.inGroup ? l.geometry.translated(client) : l.geometry) << l.Name;
    }
    EXPECT_EQ(get<QGroupBox>("captureGroup")->title(), QStringLiteral("Capture screen"));
    EXPECT_EQ(get<QGroupBox>("resultGroup")->title(), QStringLiteral("Result"));
    EXPECT_EQ(get<QRadioButton>("customKeyRadio")->text(), QStringLiteral("Custom snapshot shortcut:"));
    EXPECT_EQ(get<QCheckBox>("autohideBox")->text(), QStringLiteral("Automatically hide result window"));
    EXPECT_EQ(get<QPushButton>("saveButton")->text(), QStringLiteral("Ok"));
    EXPECT_EQ(get<QLabel>("uploadKeyPlusLabel")->text(), QStringLiteral("+"));
    EXPECT_EQ(get<QRadioButton>("linkToClipboardRadio")->parentWidget(), get<QGroupBox>("resultGroup"));

    const QComboBox* shift = get<QComboBox>("uploadModifierCombo");
    ASSERT_EQ(shift->count(), 4);
    EXPECT_EQ(shift->itemText(0), QStringLiteral("------"));
    EXPECT_EQ(shift->itemText(3), QStringLiteral("SHIFT"));
    EXPECT_FALSE(shift->isEditable());
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->count(), 3);
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->maxLength(), 10);
    EXPECT_EQ(get<QLineEdit>("uploadKeyEdit")->maxLength(), 10);
    EXPECT_FALSE(get<QToolButton>("folderButton")->icon().isNull());
}

TEST_F(SettingsFormTest, LoadControlsAndDialogValuesAgree) {
    openForm(
        "[Hook]\r\nPRNTSCR=0\r\nMOD=4\r\nkey=117\r\n"
        "[Pictures]\r\nupload=0\r\nsave=1\r\nupload_btn1=3\r\nupload_btn2=32\r\nimages_dir=/srv/pics\r\n"
        "[Result]\r\nuse_clipboard=0\r\nlink_to_clipboard=0\r\nimage_to_clipboard=0\r\nautohide=1\r\n");
    EXPECT_TRUE(get<QRadioButton>("customKeyRadio")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_FALSE(get<QRadioButton>("imageToClipboardRadio")->isEnabled());
    const DialogValues d = formPtr->dialogValues();
    EXPECT_FALSE(d.prntScrRadio);
    EXPECT_EQ(d.modPrint, 2);
    EXPECT_EQ(d.keyPrint, QStringLiteral("F6"));
    EXPECT_FALSE(d.uploadBox);
    EXPECT_TRUE(d.saveBox);
    EXPECT_EQ(d.uploadShift, 3);
    EXPECT_EQ(d.uploadKey, QStringLiteral("SPACE"));
    EXPECT_EQ(d.imagesDir, QStringLiteral("/srv/pics"));
    EXPECT_FALSE(d.clipboardBox);
    EXPECT_FALSE(d.linkToClipRadio);
    EXPECT_TRUE(d.imageToClipRadio);  // the pair is one choice; imageToClipboard is not read
    EXPECT_TRUE(d.autohideBox);
    EXPECT_FALSE(d.startupBox);
    // Loaded values from an unchanged dialog save back unchanged.
    formPtr->saveButtonClick();
    EXPECT_EQ(Entry("Hook", "MOD"), QStringLiteral("4"));
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("117"));
    EXPECT_EQ(Entry("Pictures", "upload_btn2"), QStringLiteral("32"));
    EXPECT_EQ(Entry("Result", "image_to_clipboard"), QStringLiteral("1"));

    // A second load onto the same controls turns them back.
    openForm("[Hook]\r\nPRNTSCR=1\r\n[Result]\r\nlink_to_clipboard=1\r\n");
    EXPECT_TRUE(get<QRadioButton>("printScreenRadio")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("customKeyRadio")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("linkToClipboardRadio")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("imageToClipboardRadio")->isChecked());
}

TEST_F(SettingsFormTest, UncheckingClipboardGreysOutTheOptionsAndKeepsTheChoice) {
    openForm();
    get<QRadioButton>("imageToClipboardRadio")->setChecked(true);
    get<QCheckBox>("clipboardBox")->click();
    EXPECT_FALSE(get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_FALSE(get<QRadioButton>("imageToClipboardRadio")->isEnabled());
    EXPECT_TRUE(get<QRadioButton>("imageToClipboardRadio")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("linkToClipboardRadio")->isChecked());
    get<QPushButton>("saveButton")->click();
    EXPECT_EQ(Entry("Result", "use_clipboard"), QStringLiteral("0"));
    EXPECT_EQ(Entry("Result", "link_to_clipboard"), QStringLiteral("0"));
    EXPECT_EQ(Entry("Result", "image_to_clipboard"), QStringLiteral("1"));

    get<QCheckBox>("clipboardBox")->click();
    EXPECT_TRUE(get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_TRUE(get<QRadioButton>("imageToClipboardRadio")->isChecked());
}

struct ModCase {
    const char* stored;      // the MOD entry in the file
    const char* shown;       // captureModifierCombo's text
    const char* savedBack;   // the MOD entry after Ok
};

class SettingsFormModTest : public SettingsFormTest, public ::testing::WithParamInterface<ModCase> {};

TEST_P(SettingsFormModTest, ShowsAndSavesTheModifier) {
    const ModCase& c = GetParam();
    openForm(QByteArray("[Hook]\r\nMOD=") + c.stored + "\r\n");
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->currentText(), QString::fromLatin1(c.shown));
    formPtr->saveButtonClick();
    EXPECT_EQ(Entry("Hook", "MOD"), QString::fromLatin1(c.savedBack));
}

INSTANTIATE_TEST_SUITE_P(table, SettingsFormModTest,
                         ::testing::Values(ModCase{"1", "ALT", "1"}, ModCase{"2", "CTRL", "2"},
                                           ModCase{"4", "SHIFT", "4"},
                                           ModCase{"3", "ALT", "1"},  // the selection left from creation
                                           ModCase{"0", "", "0"},     // nothing selected: entry untouched
                                           ModCase{"6", "ALT", "1"}));

TEST_F(SettingsFormTest, EmptyKeyBoxSavesKeyZero) {
    openForm();
    get<QLineEdit>("captureKeyEdit")->clear();
    formPtr->saveButtonClick();
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("0"));
    EXPECT_EQ(currentSettings.key, 0);
}

TEST_F(SettingsFormTest, TypedF5WithCtrlSavesUploadKey) {
    openForm();
    get<QComboBox>("uploadModifierCombo")->setCurrentIndex(2);
    QLineEdit* key = get<QLineEdit>("uploadKeyEdit");
    key->selectAll();
    key->insert(QStringLiteral("f5"));  // typed: letters turn upper case
    EXPECT_EQ(key->text(), QStringLiteral("F5"));
    key->setCursorPosition(1);
    key->insert(QStringLiteral("x"));
    EXPECT_EQ(key->text(), QStringLiteral("FX5"));
    EXPECT_EQ(key->cursorPosition(), 2);
    key->selectAll();
    key->insert(QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(key->text(), QStringLiteral("ABCDEFGHIJ"));
    key->setText(QStringLiteral("f5"));  // set, not typed: stays
    EXPECT_EQ(key->text(), QStringLiteral("f5"));
    formPtr->saveButtonClick();
    EXPECT_EQ(Entry("Pictures", "upload_btn1"), QStringLiteral("2"));
    EXPECT_EQ(Entry("Pictures", "upload_btn2"), QStringLiteral("116"));
    EXPECT_EQ(key->text(), QStringLiteral("F5")) << "reloaded from the saved settings";
}

// Codes whose one-character names are not what a user would type (code 0, a
// lower-case Latin-1 letter) survive an Ok that did not touch them.
TEST_F(SettingsFormTest, StoredKeyCodesSaveBackUnchanged) {
    for (const char* code : {"0", "233", "44", "255", "123"}) {
        openForm(QByteArray("[Hook]\r\nkey=") + code + "\r\n[Pictures]\r\nupload_btn2=" + code + "\r\n");
        formPtr->saveButtonClick();
        EXPECT_EQ(Entry("Hook", "key"), QString::fromLatin1(code));
        EXPECT_EQ(Entry("Pictures", "upload_btn2"), QString::fromLatin1(code));
    }
}

TEST_F(SettingsFormTest, FolderButtonTakesTheChosenFolderOnly) {
    openForm();
    QStringList asked;
    QString answer;
    formPtr->pickFolder = [&](const QString& caption, const QString& start) {
        asked << caption << start;
        return answer;
    };
    QLineEdit* dir = get<QLineEdit>("imagesDirEdit");
    dir->setText(QStringLiteral("/start/here"));
    get<QToolButton>("folderButton")->click();  // cancelled
    EXPECT_EQ(asked, (QStringList{"Select a directory", "/start/here"}));
    EXPECT_EQ(dir->text(), QStringLiteral("/start/here"));

    answer = QStringLiteral("/chosen/folder");
    get<QToolButton>("folderButton")->click();
    EXPECT_EQ(dir->text(), QStringLiteral("/chosen/folder"));
    EXPECT_FALSE(QFile::exists(iniPath)) << "nothing is saved by the picker";
}

TEST_F(SettingsFormTest, OkHidesOnSuccessAndStaysOpenOnFailure) {
    iniPath = dir.filePath("nowhere/clipvane.ini");
    SettingsDialog& form = openForm();
    form.show();
    get<QLineEdit>("captureKeyEdit")->setText(QStringLiteral("q"));
    get<QComboBox>("captureModifierCombo")->setCurrentIndex(-1);
    get<QPushButton>("saveButton")->click();
    EXPECT_EQ(errors, QStringList{"Unable to create file \"" + iniPath + "\""});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("q")) << "controls unchanged";
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->currentIndex(), -1);

    ASSERT_TRUE(QDir(dir.path()).mkdir("nowhere"));
    get<QPushButton>("saveButton")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("Q"));
    EXPECT_EQ(currentSettings.key, 81);
}

TEST_F(SettingsFormTest, CloseBoxOnlyHidesAndLaterSavesTakeTheEdits) {
    SettingsDialog& form = openForm();
    form.show();
    get<QLineEdit>("captureKeyEdit")->setText(QStringLiteral("K"));
    get<QCheckBox>("startupBox")->setChecked(true);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("K"));

    // A tool choice in the editor saves, reading the hidden dialog.
    ASSERT_TRUE(store->saveSettings());
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("75"));
    EXPECT_TRUE(QFile::exists(dir.filePath("autostart/Clipvane.desktop")));
    EXPECT_TRUE(currentSettings.startup);
}

// Saves made anywhere read the dialog while it exists; once it is gone they
// fall back to Settings, and a source someone else set is not taken away.
TEST_F(SettingsFormTest, TheDialogIsTheStoresSourceOnlyWhileItLives) {
    SettingsDialog& form = openForm();
    EXPECT_EQ(store->dialogValuesSource(), &form);
    get<QLineEdit>("captureKeyEdit")->setText(QStringLiteral("K"));
    ASSERT_TRUE(store->saveSettings());
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("75"));

    formPtr.reset();
    EXPECT_EQ(store->dialogValuesSource(), nullptr);
    ASSERT_TRUE(store->saveSettings());
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("75"));

    struct Fixed : DialogValuesSource {
        DialogValues dialogValues() const override { return dialogValuesFromSettings(currentSettings); }
    } other;
    formPtr = std::make_unique<SettingsDialog>(*store);
    store->setDialogValuesSource(&other);
    formPtr.reset();
    EXPECT_EQ(store->dialogValuesSource(), &other);
    store->setDialogValuesSource(nullptr);
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
