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

template <typename T>
T* Make(QWidget* Parent, const char* Name, const DpiScale& Scale, QRect Design, bool InGroup) {
    auto* w = new T(Parent);
    w->setObjectName(QLatin1String(Name));
    if (InGroup)
        Design.translate(TSettingsForm::GroupClientLeft, TSettingsForm::GroupClientTop);
    w->setGeometry(Scale.scaled(Design));
    return w;
}

template <typename T>
T* Child(QWidget* Group, const char* Name, const DpiScale& Scale, int Left, int Top, int Width, int Height) {
    return Make<T>(Group, Name, Scale, QRect(Left, Top, Width, Height), true);
}

QGroupBox* Group(QWidget* Form, const char* Name, const DpiScale& Scale, const char* Caption, int Left, int Top,
                 int Width, int Height) {
    auto* box = Make<QGroupBox>(Form, Name, Scale, QRect(Left, Top, Width, Height), false);
    box->setTitle(QLatin1String(Caption));
    return box;
}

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
        if (upper == Text)
            return;
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
    return edit;
}

}  // namespace

TSettingsForm::TSettingsForm(TSettingsStore& StoreRef, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Store(StoreRef) {
    setObjectName(QStringLiteral("SettingsForm"));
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

    GroupBox1 = Group(this, "GroupBox1", scale, "Capture screen", 8, 8, 317, 88);
    PrntScrRadio = Child<QRadioButton>(GroupBox1, "PrntScrRadio", scale, 16, 11, 138, 19);
    PrntScrRadio->setText(QStringLiteral("Snapshot on PrintScreen"));
    PrntScrRadio->setChecked(true);
    CustomRadio = Child<QRadioButton>(GroupBox1, "CustomRadio", scale, 16, 34, 150, 19);
    CustomRadio->setText(QStringLiteral("Custom snapshot shortcut:"));
    ModPrint = Child<QComboBox>(GroupBox1, "ModPrint", scale, 172, 31, 65, 22);
    ModPrint->addItems({QStringLiteral("ALT"), QStringLiteral("CTRL"), QStringLiteral("SHIFT")});
    ModPrint->setCurrentIndex(0);
    Label1 = Child<QLabel>(GroupBox1, "Label1", scale, 243, 35, 8, 13);
    Label1->setText(QStringLiteral("+"));
    KeyPrint = KeyBox(GroupBox1, "KeyPrint", scale, 257, 32);
    KeyPrint->setText(QStringLiteral("P"));

    GroupBox4 = Group(this, "GroupBox4", scale, "Startup", 331, 8, 317, 88);
    StartupBox = Child<QCheckBox>(GroupBox4, "StartupBox", scale, 16, 24, 144, 19);
    StartupBox->setText(QStringLiteral("Launch on system startup"));

    GroupBox2 = Group(this, "GroupBox2", scale, "Pictures", 8, 102, 317, 110);
    UploadBox = Child<QCheckBox>(GroupBox2, "UploadBox", scale, 16, 9, 84, 19);
    UploadBox->setText(QStringLiteral("Upload image"));
    UploadBox->setChecked(true);
    UploadShift = Child<QComboBox>(GroupBox2, "UploadShift", scale, 172, 16, 65, 22);
    UploadShift->addItems(
        {QStringLiteral("------"), QStringLiteral("ALT"), QStringLiteral("CTRL"), QStringLiteral("SHIFT")});
    UploadShift->setCurrentIndex(0);
    Label2 = Child<QLabel>(GroupBox2, "Label2", scale, 243, 19, 8, 13);
    Label2->setText(QStringLiteral("+"));
    UploadKey = KeyBox(GroupBox2, "UploadKey", scale, 257, 16);
    UploadKey->setText(QStringLiteral("ENTER"));
    SaveBox = Child<QCheckBox>(GroupBox2, "SaveBox", scale, 16, 32, 75, 19);
    SaveBox->setText(QStringLiteral("Save image"));
    ImagesDir = Child<QLineEdit>(GroupBox2, "ImagesDir", scale, 16, 55, 257, 21);
    ImagesDir->setText(QStringLiteral("ImagesDir"));
    SpeedButton1 = Child<QToolButton>(GroupBox2, "SpeedButton1", scale, 272, 55, 23, 21);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIconSize(scale.scaled(QSize(16, 16)));
    SpeedButton1->setIcon(QIcon(QPixmap::fromImage(Pictures::FolderIcon())));

    GroupBox3 = Group(this, "GroupBox3", scale, "Result", 331, 102, 317, 110);
    ClipboardBox = Child<QCheckBox>(GroupBox3, "ClipboardBox", scale, 16, 9, 134, 19);
    ClipboardBox->setText(QStringLiteral("Copy result to clipboard"));
    ClipboardBox->setChecked(true);
    LinkToClipRadio = Child<QRadioButton>(GroupBox3, "LinkToClipRadio", scale, 16, 32, 122, 19);
    LinkToClipRadio->setText(QStringLiteral("Copy link to clipboard"));
    LinkToClipRadio->setChecked(true);
    ImageToClipRadio = Child<QRadioButton>(GroupBox3, "ImageToClipRadio", scale, 159, 32, 135, 19);
    ImageToClipRadio->setText(QStringLiteral("Copy image to clipboard"));
    AutohideBox = Child<QCheckBox>(GroupBox3, "AutohideBox", scale, 16, 57, 176, 19);
    AutohideBox->setText(QStringLiteral("Automatically hide result window"));

    SaveBtn = Make<QPushButton>(this, "SaveBtn", scale, QRect(573, 224, 75, 25), false);
    SaveBtn->setText(QStringLiteral("Ok"));

    connect(ClipboardBox, &QCheckBox::clicked, this, &TSettingsForm::ClipboardBoxClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TSettingsForm::SpeedButton1Click);
    connect(SaveBtn, &QPushButton::clicked, this, &TSettingsForm::SaveBtnClick);

    PickFolder = [this](const QString& Caption, const QString& Start) {
        return QFileDialog::getExistingDirectory(this, Caption, Start);
    };

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The window manager reads the task-bar state when the window is first
    // mapped, so it goes on the native window before any show.
    winId();
    X11Window::SkipTaskbarAndPager(this);

    Store.Hook.ReadDialog = [this] { return DialogValues(); };

    Store.LoadSettings();
    LoadControls();
}

TSettingsForm::~TSettingsForm() {
    Store.Hook.ReadDialog = nullptr;
}

void TSettingsForm::LoadControls() {
    CheckOneOf(PrntScrRadio, CustomRadio, Settings.PRNTSCR);
    UploadBox->setChecked(Settings.upload);
    SaveBox->setChecked(Settings.save);
    ClipboardBox->setChecked(Settings.use_clipboard);
    StartupBox->setChecked(Settings.startup);
    AutohideBox->setChecked(Settings.autohide);
    LinkToClipRadio->setEnabled(ClipboardBox->isChecked());
    ImageToClipRadio->setEnabled(ClipboardBox->isChecked());
    // image_to_clipboard is not consulted: the pair is one choice.
    CheckOneOf(LinkToClipRadio, ImageToClipRadio, Settings.link_to_clipboard);
    ModPrint->setCurrentIndex(ModPrintIndexFor(Settings.MOD, ModPrint->currentIndex()));
    KeyPrint->setText(KeyCodeToName(Settings.key));
    UploadShift->setCurrentIndex(
        UploadShiftIndexFor(Settings.upload_btn1, UploadShift->currentIndex(), UploadShift->count()));
    UploadKey->setText(KeyCodeToName(Settings.upload_btn2));
    ImagesDir->setText(Settings.images_dir);
}

TDialogValues TSettingsForm::DialogValues() const {
    TDialogValues d;
    d.PrntScrRadio = PrntScrRadio->isChecked();
    d.ModPrint = ModPrint->currentIndex();
    d.KeyPrint = KeyPrint->text();
    d.UploadBox = UploadBox->isChecked();
    d.SaveBox = SaveBox->isChecked();
    d.UploadShift = UploadShift->currentIndex();
    d.UploadKey = UploadKey->text();
    d.ImagesDir = ImagesDir->text();
    d.ClipboardBox = ClipboardBox->isChecked();
    d.LinkToClipRadio = LinkToClipRadio->isChecked();
    d.ImageToClipRadio = ImageToClipRadio->isChecked();
    d.AutohideBox = AutohideBox->isChecked();
    d.StartupBox = StartupBox->isChecked();
    return d;
}

void TSettingsForm::ClipboardBoxClick() {
    LinkToClipRadio->setEnabled(ClipboardBox->isChecked());
    ImageToClipRadio->setEnabled(ClipboardBox->isChecked());
}

void TSettingsForm::SpeedButton1Click() {
    const QString chosen = PickFolder(QStringLiteral("Select a directory"), ImagesDir->text());
    if (!chosen.isEmpty())
        ImagesDir->setText(chosen);
}

void TSettingsForm::SaveBtnClick() {
    if (!Store.SaveSettings())
        return;
    LoadControls();
    close();
}
