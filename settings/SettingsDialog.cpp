#include "settings/SettingsDialog.h"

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
void checkOneOf(QRadioButton* first, QRadioButton* second, bool firstChecked) {
    (firstChecked ? first : second)->setChecked(true);
}

template <typename t>
t* make(QWidget* parent, const char* name, const DpiScale& scale, QRect design, bool inGroup) {
    auto* w = new t(parent);
    w->setObjectName(QLatin1String(name));
    if (inGroup)
        design.translate(SettingsDialog::groupClientLeft, SettingsDialog::groupClientTop);
    w->setGeometry(scale.scaled(design));
    return w;
}

template <typename t>
t* child(QWidget* group, const char* name, const DpiScale& scale, int left, int top, int width, int height) {
    return make<t>(group, name, scale, QRect(left, top, width, height), true);
}

QGroupBox* group(QWidget* form, const char* name, const DpiScale& scale, const char* caption, int left, int top,
                 int width, int height) {
    auto* box = make<QGroupBox>(form, name, scale, QRect(left, top, width, height), false);
    box->setTitle(QLatin1String(caption));
    return box;
}

QLineEdit* keyBox(QWidget* group, const char* name, const DpiScale& scale, int left, int top) {
    auto* edit = child<QLineEdit>(group, name, scale, left, top, 38, 21);
    edit->setMaxLength(10);
    // Letters typed or pasted turn upper case at once. Text the program sets
    // stays as it is, so that a stored code such as 233 (shown "é") is
    // saved back unchanged rather than as 201.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        QString upper = text;
        for (QChar& c : upper)
            c = c.toUpper();
        if (upper == text)
            return;
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
    return edit;
}

}  // namespace

SettingsDialog::SettingsDialog(SettingsStore& storeRef, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      store(storeRef) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    // Laid out in the pixels of a 96 dpi screen and scaled to this one's.
    const DpiScale scale = DpiScale::of(this);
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

    captureGroup = group(this, "captureGroup", scale, "Capture screen", 8, 8, 317, 88);
    printScreenRadio = child<QRadioButton>(captureGroup, "printScreenRadio", scale, 16, 11, 138, 19);
    printScreenRadio->setText(QStringLiteral("Snapshot on PrintScreen"));
    printScreenRadio->setChecked(true);
    customKeyRadio = child<QRadioButton>(captureGroup, "customKeyRadio", scale, 16, 34, 150, 19);
    customKeyRadio->setText(QStringLiteral("Custom snapshot shortcut:"));
    captureModifierCombo = child<QComboBox>(captureGroup, "captureModifierCombo", scale, 172, 31, 65, 22);
    captureModifierCombo->addItems({QStringLiteral("ALT"), QStringLiteral("CTRL"), QStringLiteral("SHIFT")});
    captureModifierCombo->setCurrentIndex(0);
    captureKeyPlusLabel = child<QLabel>(captureGroup, "captureKeyPlusLabel", scale, 243, 35, 8, 13);
    captureKeyPlusLabel->setText(QStringLiteral("+"));
    captureKeyEdit = keyBox(captureGroup, "captureKeyEdit", scale, 257, 32);
    captureKeyEdit->setText(QStringLiteral("P"));

    startupGroup = group(this, "startupGroup", scale, "Startup", 331, 8, 317, 88);
    startupBox = child<QCheckBox>(startupGroup, "startupBox", scale, 16, 24, 144, 19);
    startupBox->setText(QStringLiteral("Launch on system startup"));

    picturesGroup = group(this, "picturesGroup", scale, "Pictures", 8, 102, 317, 110);
    uploadBox = child<QCheckBox>(picturesGroup, "uploadBox", scale, 16, 9, 84, 19);
    uploadBox->setText(QStringLiteral("Upload image"));
    uploadBox->setChecked(true);
    uploadModifierCombo = child<QComboBox>(picturesGroup, "uploadModifierCombo", scale, 172, 16, 65, 22);
    uploadModifierCombo->addItems(
        {QStringLiteral("------"), QStringLiteral("ALT"), QStringLiteral("CTRL"), QStringLiteral("SHIFT")});
    uploadModifierCombo->setCurrentIndex(0);
    uploadKeyPlusLabel = child<QLabel>(picturesGroup, "uploadKeyPlusLabel", scale, 243, 19, 8, 13);
    uploadKeyPlusLabel->setText(QStringLiteral("+"));
    uploadKeyEdit = keyBox(picturesGroup, "uploadKeyEdit", scale, 257, 16);
    uploadKeyEdit->setText(QStringLiteral("ENTER"));
    saveBox = child<QCheckBox>(picturesGroup, "saveBox", scale, 16, 32, 75, 19);
    saveBox->setText(QStringLiteral("Save image"));
    imagesDirEdit = child<QLineEdit>(picturesGroup, "imagesDirEdit", scale, 16, 55, 257, 21);
    imagesDirEdit->setText(QStringLiteral("ImagesDir"));
    folderButton = child<QToolButton>(picturesGroup, "folderButton", scale, 272, 55, 23, 21);
    folderButton->setAutoRaise(true);
    folderButton->setIconSize(scale.scaled(QSize(16, 16)));
    folderButton->setIcon(QIcon(QPixmap::fromImage(Pictures::folderIcon())));

    resultGroup = group(this, "resultGroup", scale, "Result", 331, 102, 317, 110);
    clipboardBox = child<QCheckBox>(resultGroup, "clipboardBox", scale, 16, 9, 134, 19);
    clipboardBox->setText(QStringLiteral("Copy result to clipboard"));
    clipboardBox->setChecked(true);
    linkToClipboardRadio = child<QRadioButton>(resultGroup, "linkToClipboardRadio", scale, 16, 32, 122, 19);
    linkToClipboardRadio->setText(QStringLiteral("Copy link to clipboard"));
    linkToClipboardRadio->setChecked(true);
    imageToClipboardRadio = child<QRadioButton>(resultGroup, "imageToClipboardRadio", scale, 159, 32, 135, 19);
    imageToClipboardRadio->setText(QStringLiteral("Copy image to clipboard"));
    autohideBox = child<QCheckBox>(resultGroup, "autohideBox", scale, 16, 57, 176, 19);
    autohideBox->setText(QStringLiteral("Automatically hide result window"));

    saveButton = make<QPushButton>(this, "saveButton", scale, QRect(573, 224, 75, 25), false);
    saveButton->setText(QStringLiteral("Ok"));

    connect(clipboardBox, &QCheckBox::clicked, this, &SettingsDialog::clipboardBoxClick);
    connect(folderButton, &QToolButton::clicked, this, &SettingsDialog::folderButtonClick);
    connect(saveButton, &QPushButton::clicked, this, &SettingsDialog::saveButtonClick);

    pickFolder = [this](const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(this, caption, start);
    };

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The window manager reads the task-bar state when the window is first
    // mapped, so it goes on the native window before any show.
    winId();
    X11Window::skipTaskbarAndPager(this);

    store.setDialogValuesSource(this);

    store.loadSettings();
    loadControls();
}

SettingsDialog::~SettingsDialog() {
    if (store.dialogValuesSource() == this)
        store.setDialogValuesSource(nullptr);
}

void SettingsDialog::loadControls() {
    checkOneOf(printScreenRadio, customKeyRadio, currentSettings.usePrintScreen);
    uploadBox->setChecked(currentSettings.upload);
    saveBox->setChecked(currentSettings.save);
    clipboardBox->setChecked(currentSettings.useClipboard);
    startupBox->setChecked(currentSettings.startup);
    autohideBox->setChecked(currentSettings.autohide);
    linkToClipboardRadio->setEnabled(clipboardBox->isChecked());
    imageToClipboardRadio->setEnabled(clipboardBox->isChecked());
    // imageToClipboard is not consulted: the pair is one choice.
    checkOneOf(linkToClipboardRadio, imageToClipboardRadio, currentSettings.linkToClipboard);
    captureModifierCombo->setCurrentIndex(modPrintIndexFor(currentSettings.modifiers, captureModifierCombo->currentIndex()));
    captureKeyEdit->setText(keyCodeToName(currentSettings.key));
    uploadModifierCombo->setCurrentIndex(
        uploadShiftIndexFor(currentSettings.uploadBtn1, uploadModifierCombo->currentIndex(), uploadModifierCombo->count()));
    uploadKeyEdit->setText(keyCodeToName(currentSettings.uploadBtn2));
    imagesDirEdit->setText(currentSettings.imagesDir);
}

DialogValues SettingsDialog::dialogValues() const {
    DialogValues d;
    d.prntScrRadio = printScreenRadio->isChecked();
    d.modPrint = captureModifierCombo->currentIndex();
    d.keyPrint = captureKeyEdit->text();
    d.uploadBox = uploadBox->isChecked();
    d.saveBox = saveBox->isChecked();
    d.uploadShift = uploadModifierCombo->currentIndex();
    d.uploadKey = uploadKeyEdit->text();
    d.imagesDir = imagesDirEdit->text();
    d.clipboardBox = clipboardBox->isChecked();
    d.linkToClipRadio = linkToClipboardRadio->isChecked();
    d.imageToClipRadio = imageToClipboardRadio->isChecked();
    d.autohideBox = autohideBox->isChecked();
    d.startupBox = startupBox->isChecked();
    return d;
}

void SettingsDialog::clipboardBoxClick() {
    linkToClipboardRadio->setEnabled(clipboardBox->isChecked());
    imageToClipboardRadio->setEnabled(clipboardBox->isChecked());
}

void SettingsDialog::folderButtonClick() {
    const QString chosen = pickFolder(QStringLiteral("Select a directory"), imagesDirEdit->text());
    if (!chosen.isEmpty())
        imagesDirEdit->setText(chosen);
}

void SettingsDialog::saveButtonClick() {
    if (!store.saveSettings())
        return;
    loadControls();
    close();
}
