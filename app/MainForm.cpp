#include "app/MainForm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>
#include "Version.h"
#include "app/CaptureScreen.h"
#include "app/DeliveryController.h"
#include "app/MessageBoxes.h"
#include "app/TrayMenu.h"
#include "editor/Keyboard.h"
#include "editor/Painting.h"
#include "editor/PictureControl.h"
#include "editor/Selection.h"
#include "editor/Tools.h"
#include "editor/TextTool.h"
#include "editor/ToolsPanel.h"
#include "delivery/Export.h"
#include "delivery/HistoryForm.h"
#include "delivery/ModalForm.h"
#include "platform/Paths.h"
#include "platform/ScreenGrabber.h"
#include "platform/UnixSignals.h"
#include "platform/VirtualKeys.h"
#include "platform/X11Window.h"
#include "resources/Pictures.h"
#include "settings/SettingsForm.h"

TMainForm* MainForm = nullptr;

namespace {
// Hot-key presses that come quicker than this after a capture wait for it,
// so captures keep a short gap without the UI thread ever sleeping.
constexpr int HotkeyPauseMs = 10;
}  // namespace

TMainForm::TMainForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Store(TSettingsStore::DefaultIniPath(), TSettingsStore::DefaultAutostartPath(), Paths::ExecutablePath()) {
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Clipvane"));
    FormCreate();
}

TMainForm::~TMainForm() {
    // FormDestroy: the hot key goes first; nothing is written at exit.
    Hotkey.reset();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::FormCreate() {
    CreateEditorControls();
    SetTool(E, ToolNone);
    E.Tools.PrevTool = ToolArrow;
    LoadSettingsAtStart();
    CreateTimers();
    resize(0, 0);
    CreateTray();
    CreateDelivery();
    hide();
    MainImage->ShowCursor(TCursor::Cross);
    ColorImgMouseMove(E, ssLeft, 0);
    ToolsPnl->Sync();
    qApp->installEventFilter(this);

    // The native window exists from here on, hidden, and is kept out of
    // task bars and switchers before its first show.
    winId();
    X11Window::SkipTaskbarAndPager(this);
}

void TMainForm::CreateEditorControls() {
    MainImage = new TMainImage(E, this);
    MainImage->OnMouseDown = [this](TShiftState s, int x, int y) {
        MainImageMouseDown(E, s, x, y);
        RequestFrame();
    };
    MainImage->OnMouseMove = [this](TShiftState s, int x, int y) {
        MainImageMouseMove(E, s, x, y);
        RequestFrame();
    };
    MainImage->OnMouseUp = [this](TShiftState s, int x, int y) {
        MainImageMouseUp(E, s, x, y);
        RequestFrame();
    };

    ToolsPnl = new TToolsPanel(E, this);
    ToolsPnl->OnToolButtonClick = [this](int32_t tool) { ToolButtonClick(tool); };
    ToolsPnl->OnUploadClick = [this] { UploadBtnClick(); };
    ToolsPnl->OnBackClick = [this] { Undo(); };
    ToolsPnl->OnForwardClick = [this] { Redo(); };
    ToolsPnl->OnChanged = [this] { RequestFrame(); };

    TextPnl = new TTextPanel(E, this);
    TextPnl->OnChanged = [this] { RequestFrame(); };

    E.History.OnUpdateButtons = [this](bool back, bool forward) { ToolsPnl->ShowArrows(back, forward); };
    E.Hook.ShowPressed = [this](bool visible, int left) { ToolsPnl->ShowPressed(visible, left); };
    E.Hook.ToolColorChanged = [this](TColor) {
        ToolsPnl->ShowToolColor();
        TextPnl->ShowToolColor();
    };
    E.Hook.CommitText = [this] { CommitText(); };
    E.Hook.OpenTextPanel = [this](int x, int y) { TextPnl->Open(x, y); };
    E.Hook.PaintTextPanel = [this] { TextPnl->update(); };
    E.Hook.SaveSettings = [this] { SaveSettingsImplicitly(); };
    E.Hook.SetCursor = [this](TCursor c) { MainImage->ShowCursor(c); };
}

void TMainForm::LoadSettingsAtStart() {
    Hotkey = std::make_unique<TX11Hotkey>();
    Hotkey->OnPressed = [this] { OnHotkey(); };
    Store.Hook.ApplyToolValues = [this](const TToolValues& v) { ApplyToolValues(E, v.Volume, v.Prev, v.ColorX); };
    Store.Hook.ReadToolValues = [this] { return TToolValues{E.ColorImgLeft, E.ToolWidth, E.Tools.PrevTool}; };
    Store.Hook.ShowError = [this](const QString& message) { ShowSettingsError(message); };
    Store.LoadSettings();
    // Grabbed once here, then again only when a save changes the key.
    RegisterHotkey();
    connect(&Store, &TSettingsStore::hotkeyChanged, this, &TMainForm::RegisterHotkey);
    // The upload client's authorization is prepared once, at start-up.
    StartupClientId = Settings.client_id;
}

void TMainForm::SaveSettingsImplicitly() {
    // Asked for while a frame is composed (the hover rule) or a control is
    // released: the file is written from the event loop, once for every
    // request made before it gets there.
    Store.saveLater();
}

void TMainForm::ShowSettingsError(const QString& Message) {
    if (Store.isSavingLater()) {
        if (ImplicitSaveReported)
            return;
        ImplicitSaveReported = true;
    }
    if (!Boxes)
        Boxes = new MessageBoxes(this, this);
    Boxes->open(QMessageBox::Critical, QStringLiteral("Clipvane"), Message, QStringLiteral("SettingsError"));
}

void TMainForm::CreateTimers() {
    // Presses before the first tick are dropped, as the start-up promises.
    HotkeyTimer.setSingleShot(true);
    HotkeyTimer.setInterval(100);
    connect(&HotkeyTimer, &QTimer::timeout, this, &TMainForm::HotkeyTimerTimer);
    HotkeyTimer.start();

    HideTimer.setInterval(TModalForm::HideDelayMs);
    connect(&HideTimer, &QTimer::timeout, this, [this] {
        if (ModalForm)
            ModalForm->HideTimerTimer(HideTimer);
    });
    BusyTimer.setInterval(50);
    connect(&BusyTimer, &QTimer::timeout, this, &TMainForm::BusyTimerTimer);
    FrameTimer.setSingleShot(true);
    connect(&FrameTimer, &QTimer::timeout, this, &TMainForm::ComposeFrame);
    SinceLastFrame.start();
}

void TMainForm::CreateTray() {
    TrayIcon1 = new QSystemTrayIcon(QIcon(QPixmap::fromImage(Pictures::TrayIcon())), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Clipvane"));
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            TrayIcon1Click();
    });

    // The menu is made once: monitors added or removed later do not change it.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    for (const TTrayMenuItem& item : TrayMenuItems(static_cast<int>(QGuiApplication::screens().size()))) {
        if (item.Kind == TTrayMenuItem::Separator) {
            PopupMenu1->addSeparator()->setObjectName(item.Name);
            continue;
        }
        QAction* action = PopupMenu1->addAction(item.Caption);
        action->setObjectName(item.Name);
        action->setData(item.MonitorIndex);
        switch (item.Kind) {
        case TTrayMenuItem::Capture: connect(action, &QAction::triggered, this, &TMainForm::Printscreen1Click); break;
        case TTrayMenuItem::History: connect(action, &QAction::triggered, this, &TMainForm::History1Click); break;
        case TTrayMenuItem::Settings: connect(action, &QAction::triggered, this, &TMainForm::Settings1Click); break;
        case TTrayMenuItem::About: connect(action, &QAction::triggered, this, &TMainForm::About2Click); break;
        case TTrayMenuItem::Exit: connect(action, &QAction::triggered, this, &TMainForm::Exit2Click); break;
        case TTrayMenuItem::Separator: break;
        }
    }
    TrayIcon1->setContextMenu(PopupMenu1);
    TrayIcon1->show();
}

void TMainForm::CreateDelivery() {
    if (!Boxes)
        Boxes = new MessageBoxes(this, this);
    Delivery = new DeliveryController(Boxes, this);
    connect(Delivery, &DeliveryController::busyChanged, this, [this](bool busy) {
        if (busy)
            StartBusyAnimation();
        else
            StopBusyAnimation();
    });
    connect(Delivery, &DeliveryController::linkReady, this, &TMainForm::ShowLink);

    // However the program ends (Exit, a termination signal, the session
    // closing), pictures still on their way to the host are kept on disk
    // first, and the uploads are cut off rather than waited for.
    auto* terminate = new UnixSignals(this);
    connect(terminate, &UnixSignals::terminationRequested, this, &TMainForm::Exit2Click);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        ExitRequested = true;
        Delivery->saveUnfinished();
        Delivery->cancelUploads();
    });
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Delivery->saveUnfinished(); });
#endif
}

void TMainForm::AttachWindows(TModalForm* Modal, TSettingsForm* Settings, THistoryForm* History) {
    ModalForm = Modal;
    SettingsForm = Settings;
    HistoryForm = History;
    Store.Hook.ReadDialog = [this] { return SettingsForm->DialogValues(); };
}

void TMainForm::RegisterHotkey() {
    if (!Hotkey)
        return;
    if (Settings.PRNTSCR)
        Hotkey->Register(0, VirtualKeys::VK_SNAPSHOT);
    else
        Hotkey->Register(Settings.MOD, Settings.key);
}

void TMainForm::HotkeyTimerTimer() { HotkeyLive = true; }

void TMainForm::OnHotkey() {
    if (!HotkeyLive || ExitRequested)
        return;
    if (HotkeyPending)
        return;
    const qint64 since = SinceLastCapture.isValid() ? SinceLastCapture.elapsed() : HotkeyPauseMs;
    if (since >= HotkeyPauseMs) {
        CaptureScreen(-1);
        return;
    }
    HotkeyPending = true;
    QTimer::singleShot(static_cast<int>(HotkeyPauseMs - since), this, [this] {
        HotkeyPending = false;
        CaptureScreen(-1);
    });
}

void TMainForm::CaptureScreen(int MonitorIndex) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> monitors;
    for (QScreen* s : screens)
        monitors.append(s->geometry());
    const int index = ChooseMonitor(monitors, MonitorIndex, QCursor::pos());
    if (index < 0)
        return;  // the menu outlived its monitor: nothing to capture

    const QRect R = monitors[index];
    if (!grabScreen(R, E.History.RawCapture, E.History.Dimmed))
        return;  // no screen left to read it from
    E.CaptureMonitor = R;
    if (E.Surface.size() != R.size())
        E.Surface = QImage(R.size(), QImage::Format_RGB32);
    OpenEditor();
    SinceLastCapture.restart();
}

void TMainForm::OpenEditor() {
    E.History.Clear();
    E.History.Push(E.History.RawCapture);

    const QRect& R = E.CaptureMonitor;
    setGeometry(R);
    MainImage->setGeometry(0, 0, R.width(), R.height());
    show();
    raise();
    activateWindow();
    if (QWindow* w = windowHandle())
        w->requestActivate();
    // Open boxes stay in sight above the editor, which keeps the keyboard.
    Boxes->raiseAll();

    // A capture taken over an open editor starts afresh: a text panel left
    // open over the old picture must not come back over the new one.
    TextPnl->dismiss();
    EditorReset(E);
    ToolsPnl->Sync();
    MainImage->update();
}

void TMainForm::ComposeFrame() {
    if (!isVisible())
        return;
    SinceLastFrame.restart();
    const TPoint strokeEnd = E.LastPoint;
    Painter(E);
    ToolsPnl->Sync();
    MainImage->update();
    // A pencil segment lands in its buffer after the frame has drawn the
    // buffer, so it shows in the next one.
    if (E.Tools.CurrentTool == ToolPencil && (E.PointerShift & ssLeft) && !(E.LastPoint == strokeEnd))
        RequestFrame();
}

void TMainForm::RequestFrame() {
    if (!isVisible() || FrameTimer.isActive())
        return;
    // Frames are composed when something they show may have changed, at
    // most once per refresh of the display.
    const QScreen* s = screen();
    const double hz = s && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    const int interval = static_cast<int>(1000.0 / hz);
    const qint64 since = SinceLastFrame.elapsed();
    FrameTimer.start(static_cast<int>(std::max<qint64>(0, interval - since)));
}

void TMainForm::ToolButtonClick(int32_t Tool) {
    SetTool(E, Tool);
    CommitText();
    RequestFrame();
}

void TMainForm::CommitText() {
    TextPnl->CommitText();
}

void TMainForm::Undo() {
    ShowStep(E.History.Back());
}

void TMainForm::Redo() {
    ShowStep(E.History.Forward());
}

void TMainForm::ShowStep(const QImage& Step) {
    // The step shows at once; the next frame composes over it anyway.
    QPainter p(&E.Surface);
    p.drawImage(0, 0, Step);
    p.end();
    MainImage->update();
    RequestFrame();
}

void TMainForm::UploadBtnClick() { Deliver(); }

void TMainForm::Deliver() {
    PrepareDelivery();
    if (!Settings.upload && !Settings.save)
        return;  // only the clipboard: the editor stays open
    // One encoding serves the upload and the file, before the history goes.
    const QByteArray jpeg = EncodeRegion(E.History.Current(), SelRect(E).ToQRect());
    CloseEditor();
    Delivery->deliver(jpeg, UploadConfig());
}

void TMainForm::PrepareDelivery() {
    CommitText();
    if (Settings.use_clipboard && Settings.image_to_clipboard) {
        const QImage picture = ClipboardPicture(E.History.Current(), SelRect(E).ToQRect());
        if (!picture.isNull())
            QGuiApplication::clipboard()->setImage(picture);
    }
}

TUploadConfig TMainForm::UploadConfig() const {
    TUploadConfig config;
    config.Url = Settings.api_url.toStdString();
    config.ClientId = StartupClientId.toStdString();
    config.CaFile = Settings.ca_file.toStdString();
    return config;
}

void TMainForm::ShowLink(const QString& Link) {
    if (Link.isEmpty())
        return;  // never an empty clipboard, pop-up or history row
    LastLink = Link;
    ModalForm->DeliverLink(LastLink, Settings.use_clipboard && Settings.link_to_clipboard);
    ModalForm->ShowResult(LastLink, Settings.autohide, HideTimer, *HistoryForm);
}

void TMainForm::StartBusyAnimation() {
    BusyFrame = 0;
    BusyTimer.start();
}

void TMainForm::StopBusyAnimation() {
    BusyTimer.stop();
    TrayIcon1->setIcon(QIcon(QPixmap::fromImage(Pictures::TrayIcon())));
}

void TMainForm::BusyTimerTimer() {
    const std::vector<QImage>& frames = Pictures::BusyFrames();
    if (frames.empty())
        return;
    TrayIcon1->setIcon(QIcon(QPixmap::fromImage(frames[BusyFrame % frames.size()])));
    BusyFrame = (BusyFrame + 1) % frames.size();
}

void TMainForm::CloseEditor() {
    hide();
    E.History.Clear();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Key preview: the editor sees every key before its focused control
    // (the memo, the font size box) and never consumes it. Keys are taken
    // where they enter the editor's native window, before Qt hands them to
    // whichever child holds the focus (it may be a hidden one, or none),
    // so each key is seen exactly once; a key left unhandled by a control
    // and passed up to its parents is not seen again.
    if (event->type() == QEvent::KeyPress && watched->isWindowType() && watched == windowHandle())
        FormKeyDown(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void TMainForm::FormKeyDown(QKeyEvent* event) {
    const uint16_t key = VirtualKeys::OfKeyEvent(event->key(), event->modifiers() & Qt::KeypadModifier,
                                                 event->nativeVirtualKey(), event->nativeScanCode());
    if (key == 0)
        return;
    TKeyCommands commands;
    commands.CloseEditor = [this] { CloseEditor(); };
    commands.Deliver = [this] { Deliver(); };
    commands.Undo = [this] { Undo(); };
    commands.Redo = [this] { Redo(); };
    commands.ToolButtonClick = [this](int32_t tool) { ToolButtonClick(tool); };
    ::FormKeyDown(isVisible(), key, ShiftStateOf(event->modifiers(), QGuiApplication::mouseButtons()),
                  E.Tools.CurrentTool, Settings.upload_btn1, Settings.upload_btn2, commands);
    RequestFrame();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A window manager's close request on the editor cancels the edit; only
    // Exit ends the program.
    if (!ExitRequested) {
        event->ignore();
        CloseEditor();
        return;
    }
    event->accept();
}

void TMainForm::TrayIcon1Click() { CaptureScreen(-1); }

void TMainForm::Printscreen1Click() {
    if (auto* action = qobject_cast<QAction*>(sender()))
        CaptureScreen(action->data().toInt());
}

namespace {
// Shows a modeless window, or brings it to the front when it is open.
void ShowInFront(QWidget* Window) {
    if (!Window)
        return;
    Window->show();
    Window->raise();
    Window->activateWindow();
}
}  // namespace

void TMainForm::History1Click() { ShowInFront(HistoryForm); }

void TMainForm::Settings1Click() { ShowInFront(SettingsForm); }

void TMainForm::About2Click() {
    if (AboutBox) {
        ShowInFront(AboutBox);
        return;
    }
    AboutBox = Boxes->open(QMessageBox::Information, AboutCaption(),
                           QStringLiteral("Clipvane, a screenshot tool by the Clipvane developers."),
                           QStringLiteral("AboutBox"));
}

void TMainForm::Exit2Click() {
    ExitRequested = true;
    close();
    QApplication::quit();
}
