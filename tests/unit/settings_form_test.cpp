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

#include "settings/SettingsForm.h"

namespace {

bool WriteAll(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

// A dialog on a store whose files live in a temporary folder. The file's
// content is written before the dialog is made, since making it loads.
class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir(Dir.path()).mkpath("bin"));
        IniPath = Dir.filePath("clipvane.ini");
        Settings = TSettings{};
    }

    TSettingsForm& Form(const QByteArray& Ini = QByteArray()) {
        if (!Ini.isEmpty())
            EXPECT_TRUE(WriteAll(IniPath, Ini));
        // The form holds its store to the end (its destructor unsets its
        // dialog source), so a second dialog in one case drops the first one
        // before the store it refers to.
        FormPtr.reset();
        Store = std::make_unique<TSettingsStore>(IniPath, Dir.filePath("autostart/Clipvane.desktop"),
                                                 Dir.filePath("bin/clipvane"));
        QObject::connect(Store.get(), &TSettingsStore::errorOccurred, [this](const QString& m) { Errors << m; });
        FormPtr = std::make_unique<TSettingsForm>(*Store);
        return *FormPtr;
    }

    template <typename T>
    T* Get(const char* Name) {
        T* w = FormPtr->findChild<T*>(QLatin1String(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }

    // The entry as it stands in the file now.
    QString Entry(const QString& Section, const QString& Key) {
        TIniFile ini;
        EXPECT_TRUE(ini.Load(IniPath));
        return ini.ReadString(Section, Key, QStringLiteral("<missing>"));
    }

    QTemporaryDir Dir;
    QString IniPath;
    // Declared after the store so that it is destroyed first.
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TSettingsForm> FormPtr;
    QStringList Errors;
};

TEST_F(SettingsFormTest, DefaultSettingsShowInTheControls) {
    Form();
    EXPECT_TRUE(Get<QRadioButton>("printScreenRadio")->isChecked());
    EXPECT_FALSE(Get<QRadioButton>("customKeyRadio")->isChecked());
    EXPECT_EQ(Get<QComboBox>("captureModifierCombo")->currentText(), QStringLiteral("ALT"));
    EXPECT_EQ(Get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("P"));
    EXPECT_TRUE(Get<QCheckBox>("uploadBox")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>("saveBox")->isChecked());
    EXPECT_EQ(Get<QComboBox>("uploadModifierCombo")->currentText(), QStringLiteral("------"));
    EXPECT_EQ(Get<QLineEdit>("uploadKeyEdit")->text(), QStringLiteral("ENTER"));
    EXPECT_EQ(Get<QLineEdit>("imagesDirEdit")->text(), Dir.filePath("bin"));
    EXPECT_TRUE(Get<QCheckBox>("clipboardBox")->isChecked());
    EXPECT_TRUE(Get<QRadioButton>("linkToClipboardRadio")->isChecked());
    EXPECT_TRUE(Get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_FALSE(Get<QRadioButton>("imageToClipboardRadio")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>("autohideBox")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>("startupBox")->isChecked());
    EXPECT_FALSE(QFile::exists(IniPath)) << "creating the dialog only loads";
}

TEST_F(SettingsFormTest, WindowAndControlsAreLaidOutAsDesigned) {
    TSettingsForm& form = Form();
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

    const QPoint client(TSettingsForm::GroupClientLeft, TSettingsForm::GroupClientTop);
    struct {
        const char* Name;
        QRect Geometry;  // as laid out, group children in client coordinates
        bool InGroup;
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
        const QWidget* w = Get<QWidget>(l.Name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), l.InGroup ? l.Geometry.translated(client) : l.Geometry) << l.Name;
    }
    EXPECT_EQ(Get<QGroupBox>("captureGroup")->title(), QStringLiteral("Capture screen"));
    EXPECT_EQ(Get<QGroupBox>("resultGroup")->title(), QStringLiteral("Result"));
    EXPECT_EQ(Get<QRadioButton>("customKeyRadio")->text(), QStringLiteral("Custom snapshot shortcut:"));
    EXPECT_EQ(Get<QCheckBox>("autohideBox")->text(), QStringLiteral("Automatically hide result window"));
    EXPECT_EQ(Get<QPushButton>("saveButton")->text(), QStringLiteral("Ok"));
    EXPECT_EQ(Get<QLabel>("uploadKeyPlusLabel")->text(), QStringLiteral("+"));
    EXPECT_EQ(Get<QRadioButton>("linkToClipboardRadio")->parentWidget(), Get<QGroupBox>("resultGroup"));

    const QComboBox* shift = Get<QComboBox>("uploadModifierCombo");
    ASSERT_EQ(shift->count(), 4);
    EXPECT_EQ(shift->itemText(0), QStringLiteral("------"));
    EXPECT_EQ(shift->itemText(3), QStringLiteral("SHIFT"));
    EXPECT_FALSE(shift->isEditable());
    EXPECT_EQ(Get<QComboBox>("captureModifierCombo")->count(), 3);
    EXPECT_EQ(Get<QLineEdit>("captureKeyEdit")->maxLength(), 10);
    EXPECT_EQ(Get<QLineEdit>("uploadKeyEdit")->maxLength(), 10);
    EXPECT_FALSE(Get<QToolButton>("folderButton")->icon().isNull());
}

TEST_F(SettingsFormTest, LoadControlsAndDialogValuesAgree) {
    Form(
        "[Hook]\r\nPRNTSCR=0\r\nMOD=4\r\nkey=117\r\n"
        "[Pictures]\r\nupload=0\r\nsave=1\r\nupload_btn1=3\r\nupload_btn2=32\r\nimages_dir=/srv/pics\r\n"
        "[Result]\r\nuse_clipboard=0\r\nlink_to_clipboard=0\r\nimage_to_clipboard=0\r\nautohide=1\r\n");
    EXPECT_TRUE(Get<QRadioButton>("customKeyRadio")->isChecked());
    EXPECT_FALSE(Get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_FALSE(Get<QRadioButton>("imageToClipboardRadio")->isEnabled());
    const TDialogValues d = FormPtr->dialogValues();
    EXPECT_FALSE(d.PrntScrRadio);
    EXPECT_EQ(d.ModPrint, 2);
    EXPECT_EQ(d.KeyPrint, QStringLiteral("F6"));
    EXPECT_FALSE(d.UploadBox);
    EXPECT_TRUE(d.SaveBox);
    EXPECT_EQ(d.UploadShift, 3);
    EXPECT_EQ(d.UploadKey, QStringLiteral("SPACE"));
    EXPECT_EQ(d.ImagesDir, QStringLiteral("/srv/pics"));
    EXPECT_FALSE(d.ClipboardBox);
    EXPECT_FALSE(d.LinkToClipRadio);
    EXPECT_TRUE(d.ImageToClipRadio);  // the pair is one choice; image_to_clipboard is not read
    EXPECT_TRUE(d.AutohideBox);
    EXPECT_FALSE(d.StartupBox);
    // Loaded values from an unchanged dialog save back unchanged.
    FormPtr->SaveButtonClick();
    EXPECT_EQ(Entry("Hook", "MOD"), QStringLiteral("4"));
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("117"));
    EXPECT_EQ(Entry("Pictures", "upload_btn2"), QStringLiteral("32"));
    EXPECT_EQ(Entry("Result", "image_to_clipboard"), QStringLiteral("1"));

    // A second load onto the same controls turns them back.
    Form("[Hook]\r\nPRNTSCR=1\r\n[Result]\r\nlink_to_clipboard=1\r\n");
    EXPECT_TRUE(Get<QRadioButton>("printScreenRadio")->isChecked());
    EXPECT_FALSE(Get<QRadioButton>("customKeyRadio")->isChecked());
    EXPECT_TRUE(Get<QRadioButton>("linkToClipboardRadio")->isChecked());
    EXPECT_FALSE(Get<QRadioButton>("imageToClipboardRadio")->isChecked());
}

TEST_F(SettingsFormTest, UncheckingClipboardGreysOutTheOptionsAndKeepsTheChoice) {
    Form();
    Get<QRadioButton>("imageToClipboardRadio")->setChecked(true);
    Get<QCheckBox>("clipboardBox")->click();
    EXPECT_FALSE(Get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_FALSE(Get<QRadioButton>("imageToClipboardRadio")->isEnabled());
    EXPECT_TRUE(Get<QRadioButton>("imageToClipboardRadio")->isChecked());
    EXPECT_FALSE(Get<QRadioButton>("linkToClipboardRadio")->isChecked());
    Get<QPushButton>("saveButton")->click();
    EXPECT_EQ(Entry("Result", "use_clipboard"), QStringLiteral("0"));
    EXPECT_EQ(Entry("Result", "link_to_clipboard"), QStringLiteral("0"));
    EXPECT_EQ(Entry("Result", "image_to_clipboard"), QStringLiteral("1"));

    Get<QCheckBox>("clipboardBox")->click();
    EXPECT_TRUE(Get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_TRUE(Get<QRadioButton>("imageToClipboardRadio")->isChecked());
}

struct TModCase {
    const char* Stored;      // the MOD entry in the file
    const char* Shown;       // captureModifierCombo's text
    const char* SavedBack;   // the MOD entry after Ok
};

class SettingsFormModTest : public SettingsFormTest, public ::testing::WithParamInterface<TModCase> {};

TEST_P(SettingsFormModTest, ShowsAndSavesTheModifier) {
    const TModCase& c = GetParam();
    Form(QByteArray("[Hook]\r\nMOD=") + c.Stored + "\r\n");
    EXPECT_EQ(Get<QComboBox>("captureModifierCombo")->currentText(), QString::fromLatin1(c.Shown));
    FormPtr->SaveButtonClick();
    EXPECT_EQ(Entry("Hook", "MOD"), QString::fromLatin1(c.SavedBack));
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFormModTest,
                         ::testing::Values(TModCase{"1", "ALT", "1"}, TModCase{"2", "CTRL", "2"},
                                           TModCase{"4", "SHIFT", "4"},
                                           TModCase{"3", "ALT", "1"},  // the selection left from creation
                                           TModCase{"0", "", "0"},     // nothing selected: entry untouched
                                           TModCase{"6", "ALT", "1"}));

TEST_F(SettingsFormTest, EmptyKeyBoxSavesKeyZero) {
    Form();
    Get<QLineEdit>("captureKeyEdit")->clear();
    FormPtr->SaveButtonClick();
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("0"));
    EXPECT_EQ(Settings.key, 0);
}

TEST_F(SettingsFormTest, TypedF5WithCtrlSavesUploadKey) {
    Form();
    Get<QComboBox>("uploadModifierCombo")->setCurrentIndex(2);
    QLineEdit* key = Get<QLineEdit>("uploadKeyEdit");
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
    FormPtr->SaveButtonClick();
    EXPECT_EQ(Entry("Pictures", "upload_btn1"), QStringLiteral("2"));
    EXPECT_EQ(Entry("Pictures", "upload_btn2"), QStringLiteral("116"));
    EXPECT_EQ(key->text(), QStringLiteral("F5")) << "reloaded from the saved settings";
}

// Codes whose one-character names are not what a user would type (code 0, a
// lower-case Latin-1 letter) survive an Ok that did not touch them.
TEST_F(SettingsFormTest, StoredKeyCodesSaveBackUnchanged) {
    for (const char* code : {"0", "233", "44", "255", "123"}) {
        Form(QByteArray("[Hook]\r\nkey=") + code + "\r\n[Pictures]\r\nupload_btn2=" + code + "\r\n");
        FormPtr->SaveButtonClick();
        EXPECT_EQ(Entry("Hook", "key"), QString::fromLatin1(code));
        EXPECT_EQ(Entry("Pictures", "upload_btn2"), QString::fromLatin1(code));
    }
}

TEST_F(SettingsFormTest, FolderButtonTakesTheChosenFolderOnly) {
    Form();
    QStringList asked;
    QString answer;
    FormPtr->pickFolder = [&](const QString& Caption, const QString& Start) {
        asked << Caption << Start;
        return answer;
    };
    QLineEdit* dir = Get<QLineEdit>("imagesDirEdit");
    dir->setText(QStringLiteral("/start/here"));
    Get<QToolButton>("folderButton")->click();  // cancelled
    EXPECT_EQ(asked, (QStringList{"Select a directory", "/start/here"}));
    EXPECT_EQ(dir->text(), QStringLiteral("/start/here"));

    answer = QStringLiteral("/chosen/folder");
    Get<QToolButton>("folderButton")->click();
    EXPECT_EQ(dir->text(), QStringLiteral("/chosen/folder"));
    EXPECT_FALSE(QFile::exists(IniPath)) << "nothing is saved by the picker";
}

TEST_F(SettingsFormTest, OkHidesOnSuccessAndStaysOpenOnFailure) {
    IniPath = Dir.filePath("nowhere/clipvane.ini");
    TSettingsForm& form = Form();
    form.show();
    Get<QLineEdit>("captureKeyEdit")->setText(QStringLiteral("q"));
    Get<QComboBox>("captureModifierCombo")->setCurrentIndex(-1);
    Get<QPushButton>("saveButton")->click();
    EXPECT_EQ(Errors, QStringList{"Unable to create file \"" + IniPath + "\""});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("q")) << "controls unchanged";
    EXPECT_EQ(Get<QComboBox>("captureModifierCombo")->currentIndex(), -1);

    ASSERT_TRUE(QDir(Dir.path()).mkdir("nowhere"));
    Get<QPushButton>("saveButton")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("Q"));
    EXPECT_EQ(Settings.key, 81);
}

TEST_F(SettingsFormTest, CloseBoxOnlyHidesAndLaterSavesTakeTheEdits) {
    TSettingsForm& form = Form();
    form.show();
    Get<QLineEdit>("captureKeyEdit")->setText(QStringLiteral("K"));
    Get<QCheckBox>("startupBox")->setChecked(true);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("K"));

    // A tool choice in the editor saves, reading the hidden dialog.
    ASSERT_TRUE(Store->SaveSettings());
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("75"));
    EXPECT_TRUE(QFile::exists(Dir.filePath("autostart/Clipvane.desktop")));
    EXPECT_TRUE(Settings.startup);
}

// Saves made anywhere read the dialog while it exists; once it is gone they
// fall back to Settings, and a source someone else set is not taken away.
TEST_F(SettingsFormTest, TheDialogIsTheStoresSourceOnlyWhileItLives) {
    TSettingsForm& form = Form();
    EXPECT_EQ(Store->dialogValuesSource(), &form);
    Get<QLineEdit>("captureKeyEdit")->setText(QStringLiteral("K"));
    ASSERT_TRUE(Store->SaveSettings());
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("75"));

    FormPtr.reset();
    EXPECT_EQ(Store->dialogValuesSource(), nullptr);
    ASSERT_TRUE(Store->SaveSettings());
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("75"));

    struct Fixed : DialogValuesSource {
        TDialogValues dialogValues() const override { return DialogValuesFromSettings(Settings); }
    } other;
    FormPtr = std::make_unique<TSettingsForm>(*Store);
    Store->setDialogValuesSource(&other);
    FormPtr.reset();
    EXPECT_EQ(Store->dialogValuesSource(), &other);
    Store->setDialogValuesSource(nullptr);
    EXPECT_TRUE(Errors.isEmpty());
}

}  // namespace
