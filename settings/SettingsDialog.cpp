#include "settings/SettingsDialog.h"

#include "resources/Pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/X11Window.h"
#include "resources/DpiScale.h"
#include "settings/KeyNames.h"

namespace {

// Exactly one of a pair of exclusive radio buttons checked. Qt will not
// uncheck the checked button of an exclusive pair by itself, so the one to
// check is always the one set.
void checkOneOf(QRadioButton* first, QRadioButton* second, bool firstChecked) {
    (firstChecked ? first : second)->setChecked(true);
}

template <typename T>
T* named(QWidget* parent, const char* name) {
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

template <typename T>
T* withText(QWidget* parent, const char* name, const QString& text) {
    auto* w = named<T>(parent, name);
    w->setText(text);
    return w;
}

QGroupBox* group(QWidget* form, const char* name, const QString& caption) {
    auto* box = named<QGroupBox>(form, name);
    box->setTitle(caption);
    return box;
}

// Holds ten characters at most; wide enough for the longest key name that
// is usually typed ("ENTER") whatever the font.
QLineEdit* keyBox(QWidget* group, const char* name) {
    auto* edit = named<QLineEdit>(group, name);
    edit->setMaxLength(10);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("ENTER")) +
                          edit->fontMetrics().averageCharWidth() * 2);
    edit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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

// modifier, "+" and key, side by side.
QHBoxLayout* shortcutRow(QComboBox* modifier, QLabel* plus, QLineEdit* key) {
    auto* row = new QHBoxLayout;
    row->addWidget(modifier);
    row->addWidget(plus);
    row->addWidget(key);
    return row;
}

}  // namespace

SettingsDialog::SettingsDialog(SettingsStore& storeRef, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      store(storeRef) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(tr("Settings"));
    // The close box only hides the dialog; it never ends the program, even
    // when no other window is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Text is given in pixels (11 at 96 dpi), so it follows the screen's
    // DPI through the scale; the layouts then size every control for it.
    const DpiScale scale = DpiScale::of(this);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(scale.fontPixels(11));
    setFont(font);

    // Made in the order the Tab key visits them.
    captureGroup = group(this, "captureGroup", tr("Capture screen"));
    printScreenRadio = withText<QRadioButton>(captureGroup, "printScreenRadio", tr("Snapshot on PrintScreen"));
    printScreenRadio->setChecked(true);
    customKeyRadio = withText<QRadioButton>(captureGroup, "customKeyRadio", tr("Custom snapshot shortcut:"));
    captureModifierCombo = named<QComboBox>(captureGroup, "captureModifierCombo");
    captureModifierCombo->addItems({tr("ALT"), tr("CTRL"), tr("SHIFT")});
    captureModifierCombo->setCurrentIndex(0);
    captureKeyPlusLabel = withText<QLabel>(captureGroup, "captureKeyPlusLabel", QStringLiteral("+"));
    captureKeyEdit = keyBox(captureGroup, "captureKeyEdit");
    captureKeyEdit->setText(QStringLiteral("P"));
    hotkeyHintLabel = named<QLabel>(captureGroup, "hotkeyHintLabel");
    hotkeyHintLabel->setWordWrap(true);
    hotkeyHintLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hotkeyHintLabel->hide();

    startupGroup = group(this, "startupGroup", tr("Startup"));
    startupBox = withText<QCheckBox>(startupGroup, "startupBox", tr("Launch on system startup"));

    picturesGroup = group(this, "picturesGroup", tr("Pictures"));
    uploadBox = withText<QCheckBox>(picturesGroup, "uploadBox", tr("Upload image"));
    uploadBox->setChecked(true);
    uploadModifierCombo = named<QComboBox>(picturesGroup, "uploadModifierCombo");
    uploadModifierCombo->addItems(
        {QStringLiteral("------"), tr("ALT"), tr("CTRL"), tr("SHIFT")});
    uploadModifierCombo->setCurrentIndex(0);
    uploadKeyPlusLabel = withText<QLabel>(picturesGroup, "uploadKeyPlusLabel", QStringLiteral("+"));
    uploadKeyEdit = keyBox(picturesGroup, "uploadKeyEdit");
    uploadKeyEdit->setText(QStringLiteral("ENTER"));
    saveBox = withText<QCheckBox>(picturesGroup, "saveBox", tr("Save image"));
    imagesDirEdit = withText<QLineEdit>(picturesGroup, "imagesDirEdit", QStringLiteral("ImagesDir"));
    folderButton = named<QToolButton>(picturesGroup, "folderButton");
    folderButton->setAutoRaise(true);
    folderButton->setIconSize(scale.scaled(QSize(16, 16)));
    folderButton->setIcon(QIcon(QPixmap::fromImage(Pictures::folderIcon())));

    resultGroup = group(this, "resultGroup", tr("Result"));
    clipboardBox = withText<QCheckBox>(resultGroup, "clipboardBox", tr("Copy result to clipboard"));
    clipboardBox->setChecked(true);
    linkToClipboardRadio =
        withText<QRadioButton>(resultGroup, "linkToClipboardRadio", tr("Copy link to clipboard"));
    linkToClipboardRadio->setChecked(true);
    imageToClipboardRadio =
        withText<QRadioButton>(resultGroup, "imageToClipboardRadio", tr("Copy image to clipboard"));
    autohideBox = withText<QCheckBox>(resultGroup, "autohideBox", tr("Automatically hide result window"));

    saveButton = withText<QPushButton>(this, "saveButton", tr("Ok"));
    cancelButton = withText<QPushButton>(this, "cancelButton", tr("Cancel"));
    // Shown only where the desktop asks before a screenshot; made last so
    // that, hidden, it is no stop in the Tab order of the others.
    screenshotPermissionLabel = named<QLabel>(captureGroup, "screenshotPermissionLabel");
    screenshotPermissionLabel->setWordWrap(true);
    screenshotPermissionLabel->hide();
    allowScreenshotsButton = withText<QPushButton>(captureGroup, "allowScreenshotsButton", tr("&Allow screenshots"));
    allowScreenshotsButton->setAutoDefault(false);
    allowScreenshotsButton->hide();
    // Likewise only where the desktop's shortcuts can be joined.
    addDesktopKeyButton = withText<QPushButton>(captureGroup, "addDesktopKeyButton", tr("Add the capture &key to GNOME"));
    addDesktopKeyButton->setAutoDefault(false);
    addDesktopKeyButton->hide();
    removeDesktopKeyButton = withText<QPushButton>(captureGroup, "removeDesktopKeyButton", tr("&Remove it"));
    removeDesktopKeyButton->setAutoDefault(false);
    removeDesktopKeyButton->hide();

    auto* capture = new QGridLayout(captureGroup);
    capture->addWidget(printScreenRadio, 0, 0, 1, 2);
    capture->addWidget(customKeyRadio, 1, 0);
    capture->addLayout(shortcutRow(captureModifierCombo, captureKeyPlusLabel, captureKeyEdit), 1, 1, Qt::AlignLeft);
    capture->addWidget(hotkeyHintLabel, 2, 0, 1, 2);
    auto* desktopKeyRow = new QHBoxLayout;
    desktopKeyRow->addWidget(addDesktopKeyButton);
    desktopKeyRow->addWidget(removeDesktopKeyButton);
    desktopKeyRow->addStretch(1);
    capture->addLayout(desktopKeyRow, 3, 0, 1, 2);
    capture->addWidget(screenshotPermissionLabel, 4, 0, 1, 2);
    capture->addWidget(allowScreenshotsButton, 5, 0, 1, 2, Qt::AlignLeft);
    capture->setRowStretch(6, 1);

    auto* startup = new QVBoxLayout(startupGroup);
    startup->addWidget(startupBox);
    startup->addStretch(1);

    auto* pictures = new QGridLayout(picturesGroup);
    pictures->addWidget(uploadBox, 0, 0);
    pictures->addLayout(shortcutRow(uploadModifierCombo, uploadKeyPlusLabel, uploadKeyEdit), 0, 1, Qt::AlignLeft);
    pictures->addWidget(saveBox, 1, 0, 1, 2);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(0);
    folderRow->addWidget(imagesDirEdit);
    folderRow->addWidget(folderButton);
    pictures->addLayout(folderRow, 2, 0, 1, 2);
    pictures->setRowStretch(3, 1);

    auto* result = new QGridLayout(resultGroup);
    result->addWidget(clipboardBox, 0, 0, 1, 2);
    result->addWidget(linkToClipboardRadio, 1, 0);
    result->addWidget(imageToClipboardRadio, 1, 1);
    result->addWidget(autohideBox, 2, 0, 1, 2);
    result->setRowStretch(3, 1);

    auto* groups = new QGridLayout;
    groups->addWidget(captureGroup, 0, 0);
    groups->addWidget(startupGroup, 0, 1);
    groups->addWidget(picturesGroup, 1, 0);
    groups->addWidget(resultGroup, 1, 1);
    groups->setColumnStretch(0, 1);
    groups->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);

    auto* form = new QVBoxLayout(this);
    form->addLayout(groups);
    form->addLayout(buttons);
    // Not resizable: the dialog takes the size its contents ask for, which
    // grows with the font and the DPI.
    form->setSizeConstraint(QLayout::SetFixedSize);

    connect(clipboardBox, &QCheckBox::clicked, this, &SettingsDialog::enableClipboardChoices);
    connect(folderButton, &QToolButton::clicked, this, &SettingsDialog::pickImagesFolder);
    connect(allowScreenshotsButton, &QPushButton::clicked, this, &SettingsDialog::allowScreenshotsRequested);
    connect(addDesktopKeyButton, &QPushButton::clicked, this, [this] { emit addDesktopKeyRequested(editedSettings()); });
    connect(removeDesktopKeyButton, &QPushButton::clicked, this, &SettingsDialog::removeDesktopKeyRequested);
    connect(saveButton, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &SettingsDialog::reject);

    pickFolder = [this](const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(this, caption, start);
    };

    store.loadSettings();
    loadControls();

    form->activate();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The window manager reads the task-bar state when the window is first
    // mapped, so it goes on the native window before any show.
    winId();
    X11Window::skipTaskbarAndPager(this);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::setHotkeyHint(const QString& text) {
    hotkeyHintLabel->setText(text);
    hotkeyHintLabel->setVisible(!text.isEmpty());
}

void SettingsDialog::setScreenshotPermission(const QString& status) {
    screenshotPermissionLabel->setText(status);
    screenshotPermissionLabel->setVisible(!status.isEmpty());
    allowScreenshotsButton->setVisible(!status.isEmpty());
    // Tab reaches it right after the capture key, in reading order.
    if (!status.isEmpty()) {
        QWidget* before = !removeDesktopKeyButton->isHidden() ? removeDesktopKeyButton
                          : !addDesktopKeyButton->isHidden()  ? static_cast<QWidget*>(addDesktopKeyButton)
                                                              : captureKeyEdit;
        setTabOrder(before, allowScreenshotsButton);
    }
}

void SettingsDialog::setDesktopKeyActions(bool canAdd, bool canRemove) {
    // The button that goes keeps the focus from falling out of the dialog.
    const bool hadFocus = addDesktopKeyButton->hasFocus() || removeDesktopKeyButton->hasFocus();
    addDesktopKeyButton->setVisible(canAdd);
    removeDesktopKeyButton->setVisible(canRemove);
    // Tab reaches it right after the capture key, in reading order.
    if (canAdd)
        setTabOrder(captureKeyEdit, addDesktopKeyButton);
    if (canRemove)
        setTabOrder(captureKeyEdit, removeDesktopKeyButton);
    if (hadFocus && !addDesktopKeyButton->isVisible() && !removeDesktopKeyButton->isVisible())
        captureKeyEdit->setFocus();
    else if (hadFocus)
        (canAdd ? addDesktopKeyButton : removeDesktopKeyButton)->setFocus();
}

void SettingsDialog::loadControls() {
    const Settings& s = store.settings();
    checkOneOf(printScreenRadio, customKeyRadio, s.usePrintScreen);
    uploadBox->setChecked(s.upload);
    saveBox->setChecked(s.save);
    clipboardBox->setChecked(s.useClipboard);
    startupBox->setChecked(s.startup);
    autohideBox->setChecked(s.autohide);
    enableClipboardChoices();
    // imageToClipboard is not consulted: the pair is one choice.
    checkOneOf(linkToClipboardRadio, imageToClipboardRadio, s.linkToClipboard);
    captureModifierCombo->setCurrentIndex(modPrintIndexFor(s.modifiers, captureModifierCombo->currentIndex()));
    captureKeyEdit->setText(keyCodeToName(s.key));
    uploadModifierCombo->setCurrentIndex(
        uploadShiftIndexFor(s.uploadBtn1, uploadModifierCombo->currentIndex(), uploadModifierCombo->count()));
    uploadKeyEdit->setText(keyCodeToName(s.uploadBtn2));
    imagesDirEdit->setText(s.imagesDir);
}

Settings SettingsDialog::editedSettings() const {
    Settings s = store.settings();
    s.usePrintScreen = printScreenRadio->isChecked();
    // No modifier chosen (a stored 0) keeps the stored value.
    static constexpr uint8_t modifierFlags[] = {1, 2, 4};
    const int modifier = captureModifierCombo->currentIndex();
    if (modifier >= 0 && modifier < 3)
        s.modifiers = modifierFlags[modifier];
    s.key = keyNameToCode(captureKeyEdit->text());
    s.upload = uploadBox->isChecked();
    s.save = saveBox->isChecked();
    s.uploadBtn1 = uploadModifierCombo->currentIndex();
    s.uploadBtn2 = keyNameToCode(uploadKeyEdit->text());
    s.imagesDir = imagesDirEdit->text();
    s.useClipboard = clipboardBox->isChecked();
    s.linkToClipboard = linkToClipboardRadio->isChecked();
    s.imageToClipboard = imageToClipboardRadio->isChecked();
    s.autohide = autohideBox->isChecked();
    s.startup = startupBox->isChecked();
    return s;
}

void SettingsDialog::enableClipboardChoices() {
    linkToClipboardRadio->setEnabled(clipboardBox->isChecked());
    imageToClipboardRadio->setEnabled(clipboardBox->isChecked());
}

void SettingsDialog::pickImagesFolder() {
    const QString chosen = pickFolder(tr("Select a directory"), imagesDirEdit->text());
    if (!chosen.isEmpty())
        imagesDirEdit->setText(chosen);
}

void SettingsDialog::accept() {
    // On a failure the store has said why; the dialog stays open with the
    // user's edits so that they can be mended and tried again.
    if (!store.saveSettings(editedSettings()))
        return;
    loadControls();
    close();
}

void SettingsDialog::reject() { close(); }

void SettingsDialog::showEvent(QShowEvent* event) {
    // Edits of a showing that ended without Ok are gone: the dialog opens on
    // the settings in force.
    if (!event->spontaneous()) {
        loadControls();
        // Each showing starts on the first control, as a fresh dialog does.
        (printScreenRadio->isChecked() ? printScreenRadio : customKeyRadio)->setFocus();
    }
    QWidget::showEvent(event);
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        reject();
        return;
    }
    QWidget::keyPressEvent(event);
}
