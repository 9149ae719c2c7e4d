/*
 * Builds the settings dialog by hand, placing each control at a fixed position drawn for a 96 dpi
 * screen and scaled to the one the dialog opens on. Small helpers create each control, name it,
 * shift it into its group box's client area and size it. The constructor lays out the four groups,
 * wires the clipboard, folder and Ok buttons, makes itself the store's dialog values source, then
 * loads the settings and copies them into the controls. LoadControls fills the controls from
 * Settings, and dialogValues reads them back raw for the store's save. Ok saves, refills and
 * closes; a failed save leaves the dialog open with the edits.
 */
#include "settings/SettingsForm.h"

#include "resources/Pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include "platform/DpiScale.h"
#include "platform/X11Window.h"
#include "settings/KeyNames.h"

namespace {

// Exactly one of a pair of exclusive radio buttons checked. Qt will not
// uncheck the checked button of an exclusive pair by itself, so the one to
// check is always the one set.
void CheckOneOf(QRadioButton* First, QRadioButton* Second, bool FirstChecked) {
    (FirstChecked ? First : Second)->setChecked(true);
}

// Creates a T owned by Parent and named Name. Design is in 96 dpi pixels. Inside a group it is
// shifted by the client offset first, so (16,11) becomes (18,26) in the group's own coordinates,
// and only then scaled, so the offset grows with the rest of the layout.
template <typename T>
T* Make(QWidget* Parent, const char* Name, const DpiScale& Scale, QRect Design, bool InGroup) {
    auto* w = new T(Parent);
    w->setObjectName(QLatin1String(Name));
    if (InGroup)
        Design.translate(TSettingsForm::GroupClientLeft, TSettingsForm::GroupClientTop);
    w->setGeometry(Scale.scaled(Design));
    return w;
}

// Every child of a group box goes through here and so gets the client offset; controls placed
// straight on the form use Make with InGroup false.
template <typename T>
T* Child(QWidget* Group, const char* Name, const DpiScale& Scale, int Left, int Top, int Width, int Height) {
    return Make<T>(Group, Name, Scale, QRect(Left, Top, Width, Height), true);
}

// Group boxes sit on the form itself, so their rectangles take no client offset.
QGroupBox* Group(QWidget* Form, const char* Name, const DpiScale& Scale, const char* Caption, int Left, int Top,
                 int Width, int Height) {
    auto* box = Make<QGroupBox>(Form, Name, Scale, QRect(Left, Top, Width, Height), false);
    box->setTitle(QLatin1String(Caption));
    return box;
}

// A box for one key name, 38 by 21 design pixels; ten characters leave room for names longer than
// one letter, such as ENTER.
QLineEdit* KeyBox(QWidget* Group, const char* Name, const DpiScale& Scale, int Left, int Top) {
    auto* edit = Child<QLineEdit>(Group, Name, Scale, Left, Top, 38, 21);
    edit->setMaxLength(10);
    // Letters typed or pasted turn upper case at once. Text the program sets
    // stays as it is, so that a stored code such as 233 (shown "é") is
    // saved back unchanged rather than as 201.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& Text) {
        QString upper = Text;
        for (QChar& c : upper)
            c = c.toUpper();
        // Nothing to change, as with digits or text already in upper case. Returning here keeps
        // the cursor and the undo history, which setText would clear.
        if (upper == Text)
            return;
        // setText moves the cursor to the end, so the position is kept and restored; per-character
        // upper-casing keeps the length, so the position stays valid. setText does not emit
        // textEdited, so this handler does not run again.
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
    return edit;
}

}  // namespace

// CustomizeWindowHint drops the default decorations, so only a title and a close box are shown,
// with no minimise or maximise buttons.
TSettingsForm::TSettingsForm(TSettingsStore& StoreRef, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      store(StoreRef) {
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Settings"));
    // Laid out in the pixels of a 96 dpi screen and scaled to this one's.
    const DpiScale scale = DpiScale::of(this);
    // The size is fixed because every control has an absolute position and nothing would follow a
    // resize.
    setFixedSize(scale.scaled(QSize(656, 257)));
    // The close box only hides the dialog; it never ends the program, even
    // when no other window is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    // DejaVu Sans is wider than the face the layout was drawn for; its
    // condensed cut keeps every caption within its control's width.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(scale.fontPixels(11));
    font.setStretch(QFont::Condensed);
    setFont(font);

    // Each group's rectangle is in form coordinates; the numbers passed to Child below are
    // relative to that group's client area.
    captureGroup = Group(this, "captureGroup", scale, "Capture screen", 8, 8, 317, 88);
    printScreenRadio = Child<QRadioButton>(captureGroup, "printScreenRadio", scale, 16, 11, 138, 19);
    printScreenRadio->setText(QStringLiteral("Snapshot on PrintScreen"));
    printScreenRadio->setChecked(true);
    customKeyRadio = Child<QRadioButton>(captureGroup, "customKeyRadio", scale, 16, 34, 150, 19);
    customKeyRadio->setText(QStringLiteral("Custom snapshot shortcut:"));
    captureModifierCombo = Child<QComboBox>(captureGroup, "captureModifierCombo", scale, 172, 31, 65, 22);
    captureModifierCombo->addItems({QStringLiteral("ALT"), QStringLiteral("CTRL"), QStringLiteral("SHIFT")});
    captureModifierCombo->setCurrentIndex(0);
    captureKeyPlusLabel = Child<QLabel>(captureGroup, "captureKeyPlusLabel", scale, 243, 35, 8, 13);
    captureKeyPlusLabel->setText(QStringLiteral("+"));
    captureKeyEdit = KeyBox(captureGroup, "captureKeyEdit", scale, 257, 32);
    // P, and below it ENTER and ImagesDir, are design texts that LoadControls replaces before the
    // dialog is first shown.
    captureKeyEdit->setText(QStringLiteral("P"));

    startupGroup = Group(this, "startupGroup", scale, "Startup", 331, 8, 317, 88);
    startupBox = Child<QCheckBox>(startupGroup, "startupBox", scale, 16, 24, 144, 19);
    startupBox->setText(QStringLiteral("Launch on system startup"));

    picturesGroup = Group(this, "picturesGroup", scale, "Pictures", 8, 102, 317, 110);
    uploadBox = Child<QCheckBox>(picturesGroup, "uploadBox", scale, 16, 9, 84, 19);
    uploadBox->setText(QStringLiteral("Upload image"));
    uploadBox->setChecked(true);
    // Unlike the capture combo, this list starts with a dashes entry at index 0, so the same
    // modifier names sit one index higher here: ALT is 0 there and 1 here.
    uploadModifierCombo = Child<QComboBox>(picturesGroup, "uploadModifierCombo", scale, 172, 16, 65, 22);
    uploadModifierCombo->addItems(
        {QStringLiteral("------"), QStringLiteral("ALT"), QStringLiteral("CTRL"), QStringLiteral("SHIFT")});
    uploadModifierCombo->setCurrentIndex(0);
    uploadKeyPlusLabel = Child<QLabel>(picturesGroup, "uploadKeyPlusLabel", scale, 243, 19, 8, 13);
    uploadKeyPlusLabel->setText(QStringLiteral("+"));
    uploadKeyEdit = KeyBox(picturesGroup, "uploadKeyEdit", scale, 257, 16);
    uploadKeyEdit->setText(QStringLiteral("ENTER"));
    saveBox = Child<QCheckBox>(picturesGroup, "saveBox", scale, 16, 32, 75, 19);
    saveBox->setText(QStringLiteral("Save image"));
    imagesDirEdit = Child<QLineEdit>(picturesGroup, "imagesDirEdit", scale, 16, 55, 257, 21);
    imagesDirEdit->setText(QStringLiteral("ImagesDir"));
    folderButton = Child<QToolButton>(picturesGroup, "folderButton", scale, 272, 55, 23, 21);
    folderButton->setAutoRaise(true);
    // The icon size is scaled with the button, so it keeps its place within the 23 by 21 design
    // button.
    folderButton->setIconSize(scale.scaled(QSize(16, 16)));
    folderButton->setIcon(QIcon(QPixmap::fromImage(Pictures::FolderIcon())));

    resultGroup = Group(this, "resultGroup", scale, "Result", 331, 102, 317, 110);
    clipboardBox = Child<QCheckBox>(resultGroup, "clipboardBox", scale, 16, 9, 134, 19);
    clipboardBox->setText(QStringLiteral("Copy result to clipboard"));
    clipboardBox->setChecked(true);
    // Both radios share resultGroup as parent, which makes them one exclusive pair; the capture
    // radios share captureGroup in the same way.
    linkToClipboardRadio = Child<QRadioButton>(resultGroup, "linkToClipboardRadio", scale, 16, 32, 122, 19);
    linkToClipboardRadio->setText(QStringLiteral("Copy link to clipboard"));
    linkToClipboardRadio->setChecked(true);
    imageToClipboardRadio = Child<QRadioButton>(resultGroup, "imageToClipboardRadio", scale, 159, 32, 135, 19);
    imageToClipboardRadio->setText(QStringLiteral("Copy image to clipboard"));
    autohideBox = Child<QCheckBox>(resultGroup, "autohideBox", scale, 16, 57, 176, 19);
    autohideBox->setText(QStringLiteral("Automatically hide result window"));

    saveButton = Make<QPushButton>(this, "saveButton", scale, QRect(573, 224, 75, 25), false);
    saveButton->setText(QStringLiteral("Ok"));

    connect(clipboardBox, &QCheckBox::clicked, this, &TSettingsForm::ClipboardBoxClick);
    connect(folderButton, &QToolButton::clicked, this, &TSettingsForm::FolderButtonClick);
    connect(saveButton, &QPushButton::clicked, this, &TSettingsForm::SaveButtonClick);

    // The default picker is a modal folder dialog parented to this window.
    pickFolder = [this](const QString& Caption, const QString& Start) {
        return QFileDialog::getExistingDirectory(this, Caption, Start);
    };

    // Centres the window's client rectangle on the primary screen's free area; with no primary
    // screen the position is left as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The window manager reads the task-bar state when the window is first
    // mapped, so it goes on the native window before any show.
    winId();
    X11Window::SkipTaskbarAndPager(this);

    store.setDialogValuesSource(this);

    // Reading the file and then copying it in means the controls start from the stored settings,
    // not from the design values set above.
    store.LoadSettings();
    LoadControls();
}

TSettingsForm::~TSettingsForm() {
    // Clears the store's pointer only while it still names this dialog, so a dialog that
    // registered since keeps its place.
    if (store.dialogValuesSource() == this)
        store.setDialogValuesSource(nullptr);
}

void TSettingsForm::LoadControls() {
    CheckOneOf(printScreenRadio, customKeyRadio, Settings.PRNTSCR);
    uploadBox->setChecked(Settings.upload);
    saveBox->setChecked(Settings.save);
    clipboardBox->setChecked(Settings.use_clipboard);
    startupBox->setChecked(Settings.startup);
    autohideBox->setChecked(Settings.autohide);
    // clicked fires only on a user's click, not on setChecked, so ClipboardBoxClick never runs
    // from here and the enabled state is set directly.
    linkToClipboardRadio->setEnabled(clipboardBox->isChecked());
    imageToClipboardRadio->setEnabled(clipboardBox->isChecked());
    // image_to_clipboard is not consulted: the pair is one choice.
    CheckOneOf(linkToClipboardRadio, imageToClipboardRadio, Settings.link_to_clipboard);
    captureModifierCombo->setCurrentIndex(ModPrintIndexFor(Settings.MOD, captureModifierCombo->currentIndex()));
    captureKeyEdit->setText(KeyCodeToName(Settings.key));
    uploadModifierCombo->setCurrentIndex(
        UploadShiftIndexFor(Settings.upload_btn1, uploadModifierCombo->currentIndex(), uploadModifierCombo->count()));
    uploadKeyEdit->setText(KeyCodeToName(Settings.upload_btn2));
    imagesDirEdit->setText(Settings.images_dir);
}

// Raw control state: combo indexes and key texts as shown, with no conversion to codes here. Both
// clipboard radios are reported even while they are disabled.
TDialogValues TSettingsForm::dialogValues() const {
    TDialogValues d;
    d.PrntScrRadio = printScreenRadio->isChecked();
    d.ModPrint = captureModifierCombo->currentIndex();
    d.KeyPrint = captureKeyEdit->text();
    d.UploadBox = uploadBox->isChecked();
    d.SaveBox = saveBox->isChecked();
    d.UploadShift = uploadModifierCombo->currentIndex();
    d.UploadKey = uploadKeyEdit->text();
    d.ImagesDir = imagesDirEdit->text();
    d.ClipboardBox = clipboardBox->isChecked();
    d.LinkToClipRadio = linkToClipboardRadio->isChecked();
    d.ImageToClipRadio = imageToClipboardRadio->isChecked();
    d.AutohideBox = autohideBox->isChecked();
    d.StartupBox = startupBox->isChecked();
    return d;
}

// Disabled radios keep their checked state, so turning the box off and on again brings back the
// earlier choice.
void TSettingsForm::ClipboardBoxClick() {
    linkToClipboardRadio->setEnabled(clipboardBox->isChecked());
    imageToClipboardRadio->setEnabled(clipboardBox->isChecked());
}

void TSettingsForm::FolderButtonClick() {
    // Starts from whatever the edit holds, typed text included; an empty result, meaning a
    // cancelled picker, leaves the text unchanged.
    const QString chosen = pickFolder(QStringLiteral("Select a directory"), imagesDirEdit->text());
    if (!chosen.isEmpty())
        imagesDirEdit->setText(chosen);
}

// On failure the dialog stays open with the user's edits still in the controls. On success,
// LoadControls shows the values as they were stored, then close() hides the window without ending
// the program.
void TSettingsForm::SaveButtonClick() {
    if (!store.SaveSettings())
        return;
    LoadControls();
    close();
}
