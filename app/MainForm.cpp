#include "app/MainForm.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include "app/CaptureScreen.h"
#include "editor/Keyboard.h"
#include "editor/Painting.h"
#include "editor/PictureControl.h"
#include "editor/Selection.h"
#include "editor/Tools.h"
#include "editor/TextTool.h"
#include "editor/ToolsPanel.h"
#include "delivery/Export.h"
#include "platform/ScreenGrabber.h"
#include "platform/VirtualKeys.h"
#include "platform/X11Window.h"

TMainForm::TMainForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Clipvane"));
    CreateEditorControls();
    SetTool(E, ToolNone);
    E.Tools.PrevTool = ToolArrow;
}

TMainForm::~TMainForm() = default;

void TMainForm::FinishStartup() {
    CreateTimers();
    resize(0, 0);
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
    connect(MainImage, &TMainImage::pressed, this, [this](TShiftState s, int x, int y) {
        MainImageMouseDown(E, s, x, y);
        RequestFrame();
    });
    connect(MainImage, &TMainImage::moved, this, [this](TShiftState s, int x, int y) {
        MainImageMouseMove(E, s, x, y);
        RequestFrame();
    });
    connect(MainImage, &TMainImage::released, this, [this](TShiftState s, int x, int y) {
        MainImageMouseUp(E, s, x, y);
        RequestFrame();
    });

    ToolsPnl = new TToolsPanel(E, this);
    connect(ToolsPnl, &TToolsPanel::toolButtonClicked, this, [this](int32_t tool) { ToolButtonClick(tool); });
    connect(ToolsPnl, &TToolsPanel::uploadClicked, this, [this] { UploadBtnClick(); });
    connect(ToolsPnl, &TToolsPanel::backClicked, this, [this] { Undo(); });
    connect(ToolsPnl, &TToolsPanel::forwardClicked, this, [this] { Redo(); });
    connect(ToolsPnl, &TToolsPanel::changed, this, [this] { RequestFrame(); });

    TextPnl = new TTextPanel(E, this);
    connect(TextPnl, &TTextPanel::changed, this, [this] { RequestFrame(); });

    connect(&E.History, &THistory::historyChanged, ToolsPnl, &TToolsPanel::ShowArrows);
    connect(&E, &TEditorState::pressedIndicatorChanged, ToolsPnl, &TToolsPanel::ShowPressed);
    connect(&E, &TEditorState::toolColorChanged, this, [this] {
        ToolsPnl->ShowToolColor();
        TextPnl->ShowToolColor();
    });
    connect(&E, &TEditorState::commitTextRequested, this, [this] { CommitText(); });
    connect(&E, &TEditorState::textPanelRequested, TextPnl, &TTextPanel::Open);
    connect(&E, &TEditorState::textPanelRepaintRequested, TextPnl, qOverload<>(&QWidget::update));
    connect(&E, &TEditorState::saveSettingsRequested, this, &TMainForm::saveSettingsRequested);
    connect(&E, &TEditorState::cursorChanged, MainImage, &TMainImage::ShowCursor);
}

void TMainForm::ApplyToolValues(const TToolValues& Values) {
    ::ApplyToolValues(E, Values.Volume, Values.Prev, Values.ColorX);
}

TToolValues TMainForm::ToolValues() const { return TToolValues{E.ColorImgLeft, E.ToolWidth, E.Tools.PrevTool}; }

void TMainForm::SetExiting() { ExitRequested = true; }

void TMainForm::CreateTimers() {
    FrameTimer.setSingleShot(true);
    connect(&FrameTimer, &QTimer::timeout, this, &TMainForm::ComposeFrame);
    SinceLastFrame.start();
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
    emit captured();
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
    emit editorOpened();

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
    emit deliveryReady(jpeg);
}

void TMainForm::PrepareDelivery() {
    CommitText();
    if (Settings.use_clipboard && Settings.image_to_clipboard) {
        const QImage picture = ClipboardPicture(E.History.Current(), SelRect(E).ToQRect());
        if (!picture.isNull())
            QGuiApplication::clipboard()->setImage(picture);
    }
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
    const std::vector<EditorKeyAction> actions =
        ::FormKeyDown(isVisible(), key, ShiftStateOf(event->modifiers(), QGuiApplication::mouseButtons()),
                      E.Tools.CurrentTool, Settings.upload_btn1, Settings.upload_btn2);
    for (const EditorKeyAction& action : actions) {
        switch (action.Command) {
        case EditorKeyCommand::None: break;
        case EditorKeyCommand::CloseEditor: CloseEditor(); break;
        case EditorKeyCommand::Deliver: Deliver(); break;
        case EditorKeyCommand::Undo: Undo(); break;
        case EditorKeyCommand::Redo: Redo(); break;
        case EditorKeyCommand::ChooseTool: ToolButtonClick(action.Tool); break;
        }
    }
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
