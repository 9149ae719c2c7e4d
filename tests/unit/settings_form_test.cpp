/*
 * Drives the settings dialog through its widgets, each found by object name, against a
 * SettingsStore whose ini file, autostart entry and program path all sit in a temporary folder. A
 * case writes the ini bytes first, then openForm builds a fresh store and a dialog that loads from
 * it on creation, and Entry rereads the file on disk to see what Ok wrote. Store errors are
 * collected through errorOccurred, so a failing save can be checked. The cases cover defaults,
 * layout and Tab order, load and save round trips, the modifier table, the optional rows of the
 * capture group and every way of closing without Ok.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "settings/SettingsDialog.h"
#include "tests/unit/file_bytes.h"

namespace {

// A dialog on a store whose files live in a temporary folder. The file's
// content is written before the dialog is made, since making it loads.
class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The store is handed bin/clipvane as its program path, so its folder is made here;
        // DefaultSettingsShowInTheControls expects that folder as the default images folder.
        ASSERT_TRUE(QDir(dir.path()).mkpath("bin"));
        // Set only here; a case may point it elsewhere before its first openForm, as
        // OkHidesOnSuccessAndStaysOpenOnFailure does.
        iniPath = dir.filePath("clipvane.ini");
    }

    SettingsDialog& openForm(const QByteArray& ini = QByteArray()) {
        // An empty argument leaves the file as it is, so a first call sees no file and a later
        // call sees whatever earlier saves wrote.
        if (!ini.isEmpty())
            EXPECT_TRUE(writeAll(iniPath, ini));
        // The form refers to its store to the end, so a second dialog in one
        // case drops the first one before the store it refers to.
        formPtr.reset();
        // A new store each call, so the file is read again and nothing carries over from the
        // dialog that came before.
        store = std::make_unique<SettingsStore>(iniPath, dir.filePath("autostart/Clipvane.desktop"),
                                                 dir.filePath("bin/clipvane"));
        // The lambda captures this, and errors keep growing across several openForm calls in one
        // case.
        QObject::connect(store.get(), &SettingsStore::errorOccurred, [this](const QString& m) { errors << m; });
        // Constructing the dialog loads the store's settings into the controls; nothing is written
        // at this point.
        formPtr = std::make_unique<SettingsDialog>(*store);
        return *formPtr;
    }

    template <typename t>
    t* get(const char* Name) {
        // findChild searches all descendants, so widgets inside group boxes are found too.
        t* w = formPtr->findChild<t*>(QLatin1String(Name));
        // A missing name fails the case with that name in the message, and null is returned.
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }

    // The entry as it stands in the file now.
    QString Entry(const QString& Section, const QString& key) {
        // A fresh IniFile on every call, so the result reflects the bytes on disk and not any
        // state held in memory.
        IniFile ini;
        EXPECT_TRUE(ini.load(iniPath));
        // The "<missing>" default tells an absent key apart from a key stored with an empty value.
        return ini.readString(Section, key, QStringLiteral("<missing>"));
    }

    // Removed together with the fixture, along with the ini and autostart files inside it.
    QTemporaryDir dir;
    QString iniPath;
    // Declared after the store so that it is destroyed first.
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsDialog> formPtr;
    // Every message the stores reported during the case, in order.
    QStringList errors;
};

TEST_F(SettingsFormTest, DefaultSettingsShowInTheControls) {
    // No ini is written, so every control shows its built-in default.
    openForm();
    EXPECT_TRUE(get<QRadioButton>("printScreenRadio")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("customKeyRadio")->isChecked());
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->currentText(), QStringLiteral("ALT"));
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("P"));
    EXPECT_TRUE(get<QCheckBox>("uploadBox")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("saveBox")->isChecked());
    EXPECT_EQ(get<QComboBox>("uploadModifierCombo")->currentText(), QStringLiteral("------"));
    EXPECT_EQ(get<QLineEdit>("uploadKeyEdit")->text(), QStringLiteral("ENTER"));
    // The default images folder is the folder of the program path given to the store, dir/bin.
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
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Settings"));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
    EXPECT_EQ(form.size(), form.sizeHint());
    const Qt::WindowFlags flags = form.windowFlags();
    // The mask isolates the window type from the hint bits, so only the type is compared with
    // Qt::Tool.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(form.font().pixelSize(), 11);

    // The four groups two by two, the buttons under them at the right.
    const QRect capture = get<QGroupBox>("captureGroup")->geometry();
    const QRect startup = get<QGroupBox>("startupGroup")->geometry();
    const QRect pictures = get<QGroupBox>("picturesGroup")->geometry();
    const QRect result = get<QGroupBox>("resultGroup")->geometry();
    // The capture and startup groups share a top edge, and capture lies fully to the left; the
    // second row begins below the first.
    EXPECT_EQ(capture.top(), startup.top());
    EXPECT_LT(capture.right(), startup.left());
    EXPECT_EQ(pictures.top(), result.top());
    EXPECT_LT(capture.bottom(), pictures.top());
    EXPECT_EQ(capture.left(), pictures.left());
    const QRect ok = get<QPushButton>("saveButton")->geometry();
    const QRect cancel = get<QPushButton>("cancelButton")->geometry();
    // The buttons sit below the result group and reach past its middle, so they lean toward the
    // right edge.
    EXPECT_GT(ok.top(), result.bottom());
    EXPECT_LT(ok.right(), cancel.left());
    EXPECT_LE(cancel.right(), form.width());
    EXPECT_GT(cancel.right(), result.center().x());

    // Tab visits the controls in their reading order, Ok then Cancel last.
    const char* order[] = {"printScreenRadio", "customKeyRadio", "captureModifierCombo", "captureKeyEdit",
                           "startupBox", "uploadBox", "uploadModifierCombo", "uploadKeyEdit", "saveBox",
                           "imagesDirEdit", "folderButton", "clipboardBox", "linkToClipboardRadio",
                           "imageToClipboardRadio", "autohideBox", "saveButton", "cancelButton"};
    // The walk follows nextInFocusChain from the first control and skips widgets without a name or
    // without Tab focus, such as the inner parts of composite widgets.
    QStringList visited;
    QWidget* w = get<QWidget>(order[0]);
    for (size_t i = 0; i < std::size(order); ++i) {
        visited << w->objectName();
        // The do-while steps at least once, so the start widget is not counted twice; each name
        // gets exactly one step, so a chain that loops back early shows up as a mismatch.
        do
            w = w->nextInFocusChain();
        while (w->objectName().isEmpty() || !(w->focusPolicy() & Qt::TabFocus));
    }
    QStringList expected;
    for (const char* name : order)
        expected << QLatin1String(name);
    EXPECT_EQ(visited, expected);

    EXPECT_EQ(get<QGroupBox>("captureGroup")->title(), QStringLiteral("Capture screen"));
    EXPECT_EQ(get<QGroupBox>("startupGroup")->title(), QStringLiteral("Startup"));
    EXPECT_EQ(get<QGroupBox>("picturesGroup")->title(), QStringLiteral("Pictures"));
    EXPECT_EQ(get<QGroupBox>("resultGroup")->title(), QStringLiteral("Result"));
    EXPECT_EQ(get<QRadioButton>("printScreenRadio")->text(), QStringLiteral("Snapshot on PrintScreen"));
    EXPECT_EQ(get<QRadioButton>("customKeyRadio")->text(), QStringLiteral("Custom snapshot shortcut:"));
    EXPECT_EQ(get<QCheckBox>("startupBox")->text(), QStringLiteral("Launch on system startup"));
    EXPECT_EQ(get<QCheckBox>("uploadBox")->text(), QStringLiteral("Upload image"));
    EXPECT_EQ(get<QCheckBox>("saveBox")->text(), QStringLiteral("Save image"));
    EXPECT_EQ(get<QCheckBox>("clipboardBox")->text(), QStringLiteral("Copy result to clipboard"));
    EXPECT_EQ(get<QRadioButton>("linkToClipboardRadio")->text(), QStringLiteral("Copy link to clipboard"));
    EXPECT_EQ(get<QRadioButton>("imageToClipboardRadio")->text(), QStringLiteral("Copy image to clipboard"));
    EXPECT_EQ(get<QCheckBox>("autohideBox")->text(), QStringLiteral("Automatically hide result window"));
    EXPECT_EQ(get<QPushButton>("saveButton")->text(), QStringLiteral("Ok"));
    EXPECT_EQ(get<QPushButton>("cancelButton")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(get<QLabel>("captureKeyPlusLabel")->text(), QStringLiteral("+"));
    EXPECT_EQ(get<QLabel>("uploadKeyPlusLabel")->text(), QStringLiteral("+"));
    EXPECT_EQ(get<QRadioButton>("linkToClipboardRadio")->parentWidget(), get<QGroupBox>("resultGroup"));

    const QComboBox* shift = get<QComboBox>("uploadModifierCombo");
    // Four entries in the upload combo, the first "------" and the last SHIFT, against three in
    // the capture combo.
    ASSERT_EQ(shift->count(), 4);
    EXPECT_EQ(shift->itemText(0), QStringLiteral("------"));
    EXPECT_EQ(shift->itemText(3), QStringLiteral("SHIFT"));
    EXPECT_FALSE(shift->isEditable());
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->count(), 3);
    // Both key boxes take at most ten characters, which TypedF5WithCtrlSavesUploadKey checks by
    // typing past the limit.
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->maxLength(), 10);
    EXPECT_EQ(get<QLineEdit>("uploadKeyEdit")->maxLength(), 10);
    EXPECT_FALSE(get<QToolButton>("folderButton")->icon().isNull());
}

TEST_F(SettingsFormTest, LoadControlsAndDialogValuesAgree) {
    // Traced: MOD=4 shows SHIFT, key=117 shows F6, upload_btn1=3 shows SHIFT, upload_btn2=32 shows
    // SPACE, and use_clipboard=0 greys out both clipboard radios.
    openForm(
        "[Hook]\r\nPRNTSCR=0\r\nMOD=4\r\nkey=117\r\n"
        "[Pictures]\r\nupload=0\r\nsave=1\r\nupload_btn1=3\r\nupload_btn2=32\r\nimages_dir=/srv/pics\r\n"
        "[Result]\r\nuse_clipboard=0\r\nlink_to_clipboard=0\r\nimage_to_clipboard=0\r\nautohide=1\r\n");
    EXPECT_TRUE(get<QRadioButton>("customKeyRadio")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_FALSE(get<QRadioButton>("imageToClipboardRadio")->isEnabled());
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->currentText(), QStringLiteral("SHIFT"));
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("F6"));
    EXPECT_EQ(get<QComboBox>("uploadModifierCombo")->currentText(), QStringLiteral("SHIFT"));
    EXPECT_EQ(get<QLineEdit>("uploadKeyEdit")->text(), QStringLiteral("SPACE"));
    // editedSettings reads the controls back into a Settings value without saving.
    const Settings d = formPtr->editedSettings();
    EXPECT_FALSE(d.usePrintScreen);
    EXPECT_EQ(d.modifiers, 4);
    EXPECT_EQ(d.key, 117);
    EXPECT_FALSE(d.upload);
    EXPECT_TRUE(d.save);
    EXPECT_EQ(d.uploadBtn1, 3);
    EXPECT_EQ(d.uploadBtn2, 32);
    EXPECT_EQ(d.imagesDir, QStringLiteral("/srv/pics"));
    EXPECT_FALSE(d.useClipboard);
    EXPECT_FALSE(d.linkToClipboard);
    // link_to_clipboard=0 leaves the image radio checked, so the edited value is true even though
    // the file holds 0.
    EXPECT_TRUE(d.imageToClipboard);  // the pair is one choice; imageToClipboard is not read
    EXPECT_TRUE(d.autohide);
    EXPECT_FALSE(d.startup);
    // Loaded values from an unchanged dialog save back unchanged.
    formPtr->accept();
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
    // The image choice is made before the box is unchecked, so the test can see that the choice
    // outlives the greying.
    get<QRadioButton>("imageToClipboardRadio")->setChecked(true);
    get<QCheckBox>("clipboardBox")->click();
    EXPECT_FALSE(get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_FALSE(get<QRadioButton>("imageToClipboardRadio")->isEnabled());
    EXPECT_TRUE(get<QRadioButton>("imageToClipboardRadio")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("linkToClipboardRadio")->isChecked());
    // The file records the radio choice even while use_clipboard is 0.
    get<QPushButton>("saveButton")->click();
    EXPECT_EQ(Entry("Result", "use_clipboard"), QStringLiteral("0"));
    EXPECT_EQ(Entry("Result", "link_to_clipboard"), QStringLiteral("0"));
    EXPECT_EQ(Entry("Result", "image_to_clipboard"), QStringLiteral("1"));

    // Checking the box again enables the radios, and the choice held while greyed is still there.
    get<QCheckBox>("clipboardBox")->click();
    EXPECT_TRUE(get<QRadioButton>("linkToClipboardRadio")->isEnabled());
    EXPECT_TRUE(get<QRadioButton>("imageToClipboardRadio")->isChecked());
}

// One row of the MOD table: what the file holds, what the combo shows and what Ok writes back.
struct ModCase {
    const char* stored;      // the MOD entry in the file
    const char* shown;       // captureModifierCombo's text
    const char* savedBack;   // the MOD entry after Ok
};

class SettingsFormModTest : public SettingsFormTest, public ::testing::WithParamInterface<ModCase> {};

TEST_P(SettingsFormModTest, ShowsAndSavesTheModifier) {
    const ModCase& c = GetParam();
    // Only MOD is given, so every other entry keeps its default.
    openForm(QByteArray("[Hook]\r\nMOD=") + c.stored + "\r\n");
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->currentText(), QString::fromLatin1(c.shown));
    formPtr->accept();
    EXPECT_EQ(Entry("Hook", "MOD"), QString::fromLatin1(c.savedBack));
}

// 1, 2 and 4 map to ALT, CTRL and SHIFT. 3 and 6 match no single entry, leaving the selection made
// at creation (ALT), so Ok writes 1. 0 clears the selection, shown as empty text, and 0 is written
// back.
INSTANTIATE_TEST_SUITE_P(table, SettingsFormModTest,
                         ::testing::Values(ModCase{"1", "ALT", "1"}, ModCase{"2", "CTRL", "2"},
                                           ModCase{"4", "SHIFT", "4"},
                                           ModCase{"3", "ALT", "1"},  // the selection left from creation
                                           ModCase{"0", "", "0"},     // nothing selected: entry untouched
                                           ModCase{"6", "ALT", "1"}));

// Where the desktop gives programs no global key, the capture group says
// how to bind one, without moving the controls out of their order.
TEST_F(SettingsFormTest, HotkeyHintShowsUnderTheCaptureKeyAndGoesAgain) {
    SettingsDialog& form = openForm();
    auto* hint = get<QLabel>("hotkeyHintLabel");
    ASSERT_NE(hint, nullptr);
    form.show();
    // Visibility and geometry are only meaningful once the window is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(hint->isVisible()) << "no hint where the key works";

    const QString text = QStringLiteral("This desktop gives programs no global hot key.\nBind clipvane --capture.");
    form.setHotkeyHint(text);
    // Lets the layout settle after the label appears, before its geometry is read.
    QApplication::processEvents();
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), text);
    auto* group = get<QGroupBox>("captureGroup");
    auto* keyEdit = get<QLineEdit>("captureKeyEdit");
    // The hint must sit inside the capture group's contents rect and below the key edit, in a row
    // of its own.
    EXPECT_TRUE(group->contentsRect().contains(hint->geometry())) << "the hint fits its group";
    EXPECT_GT(hint->y(), keyEdit->y()) << "under the key";
    EXPECT_FALSE(hint->focusPolicy() & Qt::TabFocus) << "Tab passes it by";

    // An empty text is the way to hide the hint again.
    form.setHotkeyHint(QString());
    EXPECT_FALSE(hint->isVisible());
    form.hide();
}

// Where the desktop asks before a screenshot, a line under the capture key
// says where the permission stands and a button asks for it; elsewhere
// neither shows, and the other controls keep their places.
TEST_F(SettingsFormTest, ScreenshotPermissionRowShowsOnlyWhenGivenAndAsks) {
    SettingsDialog& form = openForm();
    auto* label = get<QLabel>("screenshotPermissionLabel");
    auto* button = get<QPushButton>("allowScreenshotsButton");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(button, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(button->isVisible());
    // Positions taken before the row appears, so the checks can confirm that showing it moves
    // neither the key edit nor the startup group.
    const QRect startupBefore = get<QGroupBox>("startupGroup")->geometry();
    const QPoint keyBefore = get<QLineEdit>("captureKeyEdit")->pos();

    form.setScreenshotPermission(QStringLiteral("GNOME has not yet allowed Clipvane to take screenshots."));
    QApplication::processEvents();
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(button->isVisible());
    // Alt+A presses it from anywhere in the dialog.
    EXPECT_EQ(button->text(), QStringLiteral("&Allow screenshots"));
    auto* group = get<QGroupBox>("captureGroup");
    auto* keyEdit = get<QLineEdit>("captureKeyEdit");
    EXPECT_TRUE(group->contentsRect().contains(button->geometry())) << "the button fits its group";
    EXPECT_GT(label->y(), keyEdit->y());
    EXPECT_GT(button->y(), label->y());
    EXPECT_EQ(keyEdit->pos(), keyBefore);
    EXPECT_EQ(get<QGroupBox>("startupGroup")->geometry().topLeft(), startupBefore.topLeft());
    EXPECT_FALSE(button->isDefault()) << "Enter still means Ok";
    // Tab reaches it after the capture key, and goes on to the next group.
    QWidget* next = keyEdit->nextInFocusChain();
    while (next->objectName().isEmpty() || !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, button);

    // The spy counts emissions of the request signal; the dialog only asks, and nothing is granted
    // here.
    QSignalSpy asked(&form, &SettingsDialog::allowScreenshotsRequested);
    button->click();
    EXPECT_EQ(asked.size(), 1);
    // The button emits its request while the dialog stays open, unlike Ok.
    EXPECT_TRUE(form.isVisible()) << "asking is no Ok";

    // An empty message hides both the label and the button.
    form.setScreenshotPermission(QString());
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(button->isVisible());
    form.hide();
}

// Where the desktop's own shortcuts can be joined (GNOME without global
// shortcuts), buttons under the hint add the capture key there and take it
// out again, each shown only while it can act; elsewhere neither shows and
// the other controls keep their places.
TEST_F(SettingsFormTest, DesktopKeyButtonsShowOnlyWhenGivenAndHandOverTheKeyShown) {
    // Stored as PrintScreen with MOD=1 and key=80, so any key handed over later can only have come
    // from the edited controls.
    SettingsDialog& form = openForm("[Hook]\r\nPRNTSCR=1\r\nMOD=1\r\nkey=80\r\n");
    auto* add = get<QPushButton>("addDesktopKeyButton");
    auto* remove = get<QPushButton>("removeDesktopKeyButton");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(remove, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(add->isVisible());
    EXPECT_FALSE(remove->isVisible());
    const QRect startupBefore = get<QGroupBox>("startupGroup")->geometry();
    const QPoint keyBefore = get<QLineEdit>("captureKeyEdit")->pos();

    form.setHotkeyHint(QStringLiteral("Clipvane can add the key set above to GNOME's own keyboard shortcuts."));
    form.setScreenshotPermission(QStringLiteral("GNOME lets Clipvane take screenshots."));
    // The two flags choose separately whether the add button and the remove button show.
    form.setDesktopKeyActions(true, false);
    QApplication::processEvents();
    EXPECT_TRUE(add->isVisible());
    EXPECT_FALSE(remove->isVisible());
    EXPECT_EQ(add->text(), QStringLiteral("Add the capture &key to GNOME"));
    auto* group = get<QGroupBox>("captureGroup");
    auto* keyEdit = get<QLineEdit>("captureKeyEdit");
    auto* hint = get<QLabel>("hotkeyHintLabel");
    auto* allow = get<QPushButton>("allowScreenshotsButton");
    EXPECT_TRUE(group->contentsRect().contains(add->geometry())) << "the button fits its group";
    EXPECT_GT(add->y(), hint->y()) << "under the hint";
    // The add button lies between the hint and the permission row.
    EXPECT_LT(add->y(), allow->y()) << "above the permission row";
    EXPECT_EQ(keyEdit->pos(), keyBefore);
    EXPECT_EQ(get<QGroupBox>("startupGroup")->geometry().topLeft(), startupBefore.topLeft());
    EXPECT_FALSE(add->isDefault()) << "Enter still means Ok";
    // Tab: the capture key, the button, then the permission's.
    QWidget* next = keyEdit->nextInFocusChain();
    while (next->objectName().isEmpty() || !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, add);

    // The key the controls show now, not the stored one, is handed over.
    std::vector<Settings> adds;
    QObject::connect(&form, &SettingsDialog::addDesktopKeyRequested, [&](const Settings& s) { adds.push_back(s); });
    // Traced: custom key checked, combo index 1 gives modifiers 2, and the typed "S" gives key
    // code 'S'.
    get<QRadioButton>("customKeyRadio")->setChecked(true);
    get<QComboBox>("captureModifierCombo")->setCurrentIndex(1);
    keyEdit->setText(QStringLiteral("S"));
    add->click();
    ASSERT_EQ(adds.size(), 1);
    const Settings& handed = adds.front();
    EXPECT_FALSE(handed.usePrintScreen);
    EXPECT_EQ(handed.modifiers, 2);
    EXPECT_EQ(handed.key, 'S');
    EXPECT_TRUE(form.isVisible()) << "adding is no Ok";
    // The request only hands over a Settings value; the file still holds PRNTSCR=1.
    EXPECT_EQ(Entry("Hook", "PRNTSCR"), QStringLiteral("1")) << "nothing saved";

    // Only remove now shows, and a click emits a single remove request.
    form.setDesktopKeyActions(false, true);
    QApplication::processEvents();
    EXPECT_FALSE(add->isVisible());
    EXPECT_TRUE(remove->isVisible());
    QSignalSpy removes(&form, &SettingsDialog::removeDesktopKeyRequested);
    remove->click();
    EXPECT_EQ(removes.size(), 1);

    // With both flags false, neither button shows.
    form.setDesktopKeyActions(false, false);
    EXPECT_FALSE(add->isVisible());
    EXPECT_FALSE(remove->isVisible());
    form.hide();
}

TEST_F(SettingsFormTest, EmptyKeyBoxSavesKeyZero) {
    openForm();
    // An empty key box saves key 0, both in the file and in the store's settings in force.
    get<QLineEdit>("captureKeyEdit")->clear();
    formPtr->accept();
    EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("0"));
    EXPECT_EQ(store->settings().key, 0);
}

TEST_F(SettingsFormTest, TypedF5WithCtrlSavesUploadKey) {
    openForm();
    // Upload combo index 2 is saved as upload_btn1=2.
    get<QComboBox>("uploadModifierCombo")->setCurrentIndex(2);
    QLineEdit* key = get<QLineEdit>("uploadKeyEdit");
    key->selectAll();
    // Typed input goes through insert and is upper-cased, while setText below keeps the text
    // exactly as given.
    key->insert(QStringLiteral("f5"));  // typed: letters turn upper case
    EXPECT_EQ(key->text(), QStringLiteral("F5"));
    // Inserting "x" at position 1 gives "FX5" with the cursor after the inserted letter, at 2.
    key->setCursorPosition(1);
    key->insert(QStringLiteral("x"));
    EXPECT_EQ(key->text(), QStringLiteral("FX5"));
    EXPECT_EQ(key->cursorPosition(), 2);
    key->selectAll();
    // Sixteen letters are cut to the ten that maxLength allows.
    key->insert(QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(key->text(), QStringLiteral("ABCDEFGHIJ"));
    key->setText(QStringLiteral("f5"));  // set, not typed: stays
    EXPECT_EQ(key->text(), QStringLiteral("f5"));
    formPtr->accept();
    EXPECT_EQ(Entry("Pictures", "upload_btn1"), QStringLiteral("2"));
    // The lower-case "f5" still saves as 116, and the controls reload from the saved settings, so
    // the box then shows "F5".
    EXPECT_EQ(Entry("Pictures", "upload_btn2"), QStringLiteral("116"));
    EXPECT_EQ(key->text(), QStringLiteral("F5")) << "reloaded from the saved settings";
}

// Codes whose one-character names are not what a user would type (code 0, a
// lower-case Latin-1 letter) survive an Ok that did not touch them.
TEST_F(SettingsFormTest, StoredKeyCodesSaveBackUnchanged) {
    // Each code is stored both as the capture key and as upload_btn2, and a fresh dialog for every
    // code is accepted without any edit.
    for (const char* code : {"0", "233", "44", "255", "123"}) {
        openForm(QByteArray("[Hook]\r\nkey=") + code + "\r\n[Pictures]\r\nupload_btn2=" + code + "\r\n");
        formPtr->accept();
        EXPECT_EQ(Entry("Hook", "key"), QString::fromLatin1(code));
        EXPECT_EQ(Entry("Pictures", "upload_btn2"), QString::fromLatin1(code));
    }
}

TEST_F(SettingsFormTest, FolderButtonTakesTheChosenFolderOnly) {
    openForm();
    QStringList asked;
    QString answer;
    // pickFolder replaces the folder dialog; it receives the caption and the starting folder, and
    // an empty answer counts as cancelled.
    formPtr->pickFolder = [&](const QString& caption, const QString& start) {
        asked << caption << start;
        return answer;
    };
    QLineEdit* dir = get<QLineEdit>("imagesDirEdit");
    dir->setText(QStringLiteral("/start/here"));
    get<QToolButton>("folderButton")->click();  // cancelled
    // The starting folder is whatever the edit holds at the moment of the click.
    EXPECT_EQ(asked, (QStringList{"Select a directory", "/start/here"}));
    EXPECT_EQ(dir->text(), QStringLiteral("/start/here"));

    answer = QStringLiteral("/chosen/folder");
    get<QToolButton>("folderButton")->click();
    EXPECT_EQ(dir->text(), QStringLiteral("/chosen/folder"));
    // Picking only changes the edit; no ini file appears until Ok.
    EXPECT_FALSE(QFile::exists(iniPath)) << "nothing is saved by the picker";
}

TEST_F(SettingsFormTest, OkHidesOnSuccessAndStaysOpenOnFailure) {
    // The folder "nowhere" does not exist yet, so the first save cannot create the file.
    iniPath = dir.filePath("nowhere/clipvane.ini");
    SettingsDialog& form = openForm();
    form.show();
    // Lower-case text and a cleared modifier selection, so the test can see whether the controls
    // were reloaded.
    get<QLineEdit>("captureKeyEdit")->setText(QStringLiteral("q"));
    get<QComboBox>("captureModifierCombo")->setCurrentIndex(-1);
    get<QPushButton>("saveButton")->click();
    // The store reports the failure through errorOccurred, with the path in quotes.
    EXPECT_EQ(errors, QStringList{"Unable to create file \"" + iniPath + "\""});
    EXPECT_TRUE(form.isVisible());
    // After a failed save the controls keep exactly what the user left, "q" and index -1 alike.
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("q")) << "controls unchanged";
    EXPECT_EQ(get<QComboBox>("captureModifierCombo")->currentIndex(), -1);

    // Once the folder exists the same click saves, hides the dialog and reloads the controls: "q"
    // comes back as "Q" and key 81 is in force.
    ASSERT_TRUE(QDir(dir.path()).mkdir("nowhere"));
    get<QPushButton>("saveButton")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("Q"));
    EXPECT_EQ(store->settings().key, 81);
}

// Edits of a dialog closed without Ok are dropped, however it was closed: a
// later save of the editor's tool values (a tool choice) writes none of
// them, the settings in force keep theirs, and the next showing starts from
// those.
TEST_F(SettingsFormTest, ClosingWithoutOkChangesNothing) {
    // Each way of closing runs the same steps, and SCOPED_TRACE names the way in any failure.
    const std::pair<const char*, std::function<void(SettingsDialog&)>> ways[] = {
        {"close box", [](SettingsDialog& form) { EXPECT_TRUE(form.close()); }},
        {"Escape", [](SettingsDialog& form) { QTest::keyClick(&form, Qt::Key_Escape); }},
        {"Cancel", [this](SettingsDialog&) { get<QPushButton>("cancelButton")->click(); }},
    };
    for (const auto& [way, closeIt] : ways) {
        SCOPED_TRACE(way);
        // Removing the file first makes each round start from the defaults.
        QFile::remove(iniPath);
        SettingsDialog& form = openForm();
        form.show();
        get<QCheckBox>("uploadBox")->setChecked(false);
        get<QLineEdit>("captureKeyEdit")->setText(QStringLiteral("K"));
        get<QCheckBox>("startupBox")->setChecked(true);
        closeIt(form);
        EXPECT_FALSE(form.isVisible());

        // A later save of the tool values writes its Tools section only; the entries edited in the
        // closed dialog stay absent from the file.
        ASSERT_TRUE(store->saveToolValues(ToolValues{300, 4, 6}));
        EXPECT_EQ(Entry("Pictures", "upload"), QStringLiteral("<missing>"));
        EXPECT_EQ(Entry("Hook", "key"), QStringLiteral("<missing>"));
        EXPECT_EQ(Entry("Tools", "prev"), QStringLiteral("6"));
        EXPECT_TRUE(store->settings().upload);
        // The settings in force keep their defaults, upload on and key 80, and no autostart file
        // was written for the checked startup box.
        EXPECT_EQ(store->settings().key, 80);
        EXPECT_FALSE(QFile::exists(dir.filePath("autostart/Clipvane.desktop")));

        // Showing the dialog again resets the controls to the settings in force.
        form.show();
        EXPECT_TRUE(get<QCheckBox>("uploadBox")->isChecked());
        EXPECT_EQ(get<QLineEdit>("captureKeyEdit")->text(), QStringLiteral("P"));
        EXPECT_FALSE(get<QCheckBox>("startupBox")->isChecked());
        // Ok now writes what the dialog shows, the settings in force.
        get<QPushButton>("saveButton")->click();
        EXPECT_EQ(Entry("Pictures", "upload"), QStringLiteral("1"));
        EXPECT_EQ(Entry("Tools", "prev"), QStringLiteral("6"));
    }
    // No round, across all three ways, reported any store error.
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
