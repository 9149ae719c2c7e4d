#include "app/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include "app/ClipboardBridge.h"
#include "app/DeliveryWarnings.h"
#include "app/HotkeyController.h"
#include "app/CaptureController.h"
#include "editor/EditorWindow.h"
#include "app/MessageBoxes.h"
#include "app/Prewarm.h"
#include "app/ScreenshotAccess.h"
#include "app/TrayController.h"
#include "delivery/DeliveryService.h"
#include "delivery/UploadHistoryWindow.h"
#include "delivery/LinkPopup.h"
#include "platform/DataControlClipboard.h"
#include "platform/Paths.h"
#include "platform/ScreenGrabber.h"
#include "platform/UnixSignals.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowPlacement.h"
#include "platform/X11Window.h"
#include "settings/SettingsDialog.h"

namespace {
// Shows a modeless window, or brings it to the front when it is open.
void showInFront(QWidget* window) {
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}
}  // namespace

ClipvaneApp::ClipvaneApp()
    : store(SettingsStore::defaultIniPath(), SettingsStore::defaultAutostartPath(), Paths::executablePath()) {
    editor = std::make_unique<EditorWindow>();
    boxes = new MessageBoxes(editor.get(), this);
    loadSettings();

    tray = new TrayController(boxes, static_cast<int>(QGuiApplication::screens().size()), this);
    tray->show();
    createDelivery();
    equipEditor(editor.get());
    std::unique_ptr<ScreenGrabber> grabber = ScreenGrabber::create();
    access = new ScreenshotAccess(*boxes, this);
    access->setNeeded(grabber->needsPermission());
    capturer = new CaptureController(editor.get(), std::move(grabber), this);
    capturer->setExtraEditorMaker([this] {
        auto extra = std::make_unique<EditorWindow>();
        equipEditor(extra.get());
        return extra;
    });

    linkPopup = std::make_unique<LinkPopup>(X11Window::skipTaskbarAndPager, nullptr, WindowPlacement::opacityWorks());
    // The fades step the opacity from a timer; each step must show as it
    // is set.
    X11Window::sendOpacityChangesAtOnce(linkPopup.get());
    if (clipboardBridge) {
        linkPopup->setClipboardWriter(clipboardBridge);
        connect(clipboardBridge, &ClipboardBridge::textCopied, linkPopup.get(), &LinkPopup::linkCopied);
    }
    settingsForm = std::make_unique<SettingsDialog>(store);
    settingsForm->setHotkeyHint(hotkeys->hotkeyAdvice());
    connect(hotkeys, &HotkeyController::hotkeyAdviceChanged, settingsForm.get(), &SettingsDialog::setHotkeyHint);
    connect(hotkeys, &HotkeyController::hotkeyAdviceChanged, this, &ClipvaneApp::hotkeyAdviceChanged);
    settingsForm->setDesktopKeyActions(hotkeys->canAddGnomeKey(), hotkeys->canRemoveGnomeKey());
    connect(hotkeys, &HotkeyController::gnomeKeyActionsChanged, settingsForm.get(), &SettingsDialog::setDesktopKeyActions);
    connect(settingsForm.get(), &SettingsDialog::addDesktopKeyRequested, hotkeys, &HotkeyController::addGnomeKey);
    connect(settingsForm.get(), &SettingsDialog::removeDesktopKeyRequested, hotkeys, &HotkeyController::removeGnomeKey);
    settingsForm->setScreenshotPermission(access->status());
    connect(access, &ScreenshotAccess::statusChanged, settingsForm.get(), &SettingsDialog::setScreenshotPermission);
    connect(settingsForm.get(), &SettingsDialog::allowScreenshotsRequested, access, &ScreenshotAccess::ask);
    historyForm = std::make_unique<UploadHistoryWindow>(&delivery->history(), X11Window::skipTaskbarAndPager);
    connect(historyForm.get(), &UploadHistoryWindow::deleteConfirmed, delivery, &DeliveryService::deleteFromHost);
    connect(linkPopup.get(), &LinkPopup::deleteConfirmed, this, [this] { delivery->deleteFromHost(popupRow); });
    // The pop-up's Delete follows its row: off while a request of it runs,
    // and for good once the picture is gone or the history cleared.
    const auto followPopupRow = [this] { linkPopup->setDeleteEnabled(delivery->history().canDelete(popupRow)); };
    connect(&delivery->history(), &QAbstractItemModel::dataChanged, this, followPopupRow);
    connect(&delivery->history(), &QAbstractItemModel::modelReset, this, followPopupRow);

    // What the first capture would pay for once is readied in idle time
    // shortly after start-up, and again when the monitors change.
    auto* prewarm = new Prewarm(ScreenGrabber::create(), this);
    connect(prewarm, &Prewarm::editorPrepareRequested, capturer, &CaptureController::prepareFor);
    prewarm->schedule(Prewarm::startDelayMs);

    connect(tray, &TrayController::captureRequested, this, &ClipvaneApp::capture);
    connect(tray, &TrayController::historyRequested, this, &ClipvaneApp::showHistory);
    connect(tray, &TrayController::settingsRequested, this, &ClipvaneApp::showSettings);
    connect(tray, &TrayController::exitRequested, this, &ClipvaneApp::exit);
    connect(hotkeys, &HotkeyController::captureRequested, this, [this] { capture(-1); });
    connect(capturer, &CaptureController::captured, hotkeys, &HotkeyController::captureTaken);
    connect(capturer, &CaptureController::captureFailed, access, &ScreenshotAccess::captureFailed);
    // Where the desktop must allow screenshots, nobody asked yet is found
    // out now rather than by the first capture.
    access->checkAtStart();
}

ClipvaneApp::~ClipvaneApp() {
    // The windows go in the reverse order of their making; the hot key goes
    // before the editor. Nothing is written here.
    historyForm.reset();
    settingsForm.reset();
    linkPopup.reset();
    delete hotkeys;
    hotkeys = nullptr;
}

void ClipvaneApp::loadSettings() {
    connect(&store, &SettingsStore::errorOccurred, this, &ClipvaneApp::showSettingsError);
    store.loadSettings();

    // Grabbed once here, then again only when a save changes the key.
    hotkeys = new HotkeyController(this);
    hotkeys->grabFor(store.settings());
    connect(&store, &SettingsStore::hotkeyChanged, hotkeys, [this] { hotkeys->grabFor(store.settings()); });
}

void ClipvaneApp::equipEditor(EditorWindow* target) {
    // Direct: the editor holds the values a load brings before the load
    // goes on to tell of the change.
    connect(&store, &SettingsStore::toolValuesLoaded, target, &EditorWindow::applyToolValues,
            Qt::DirectConnection);
    connect(&store, &SettingsStore::settingsChanged, target, &EditorWindow::setSettings);
    target->applyToolValues(store.toolValues());
    target->setSettings(store.settings());
    // Asked for while a frame is composed (the hover rule) or a control is
    // released: the file is written from the event loop, once for every
    // request made before it gets there, with the newest values.
    connect(target, &EditorWindow::saveSettingsRequested, this,
            [this, target] { store.saveToolValuesLater(target->toolValues()); });
    target->setVirtualKeys([](const QKeyEvent& e) {
        return VirtualKeys::ofKeyEvent(e.key(), e.modifiers() & Qt::KeypadModifier, e.nativeVirtualKey(),
                                       e.nativeScanCode());
    });
    target->setDelivery(delivery);
    target->finishStartup();
    X11Window::skipTaskbarAndPager(target);
}

void ClipvaneApp::showSettingsError(const QString& message) {
    if (store.isSavingLater()) {
        if (implicitSaveReported)
            return;
        implicitSaveReported = true;
    }
    boxes->open(QMessageBox::Critical, QStringLiteral("Clipvane"), message, QStringLiteral("SettingsError"));
}

void ClipvaneApp::createDelivery() {
    delivery = new DeliveryService(this);
    delivery->setFallbackFolder(&Paths::fallbackImagesFolder);
    // On Wayland the link must reach other programs' paste while no window
    // of ours has focus: the compositor's data-control gives that; where
    // there is none, the link waits for the result pop-up to have the focus.
    auto clipboard = DataControlClipboard::create();
    if (const bool qtNeedsFocus = WindowPlacement::clipboardNeedsFocus(); clipboard || qtNeedsFocus) {
        clipboardBridge = new ClipboardBridge(std::move(clipboard), qtNeedsFocus, delivery);
        delivery->setClipboardWriter(clipboardBridge);
    }
    connect(&store, &SettingsStore::settingsChanged, delivery, &DeliveryService::setSettings);
    connect(delivery, &DeliveryService::busyChanged, tray, &TrayController::setBusy);
    connect(delivery, &DeliveryService::linkReady, this, [this](const QString& link, ClipboardWrite copy) {
        // The link's row is the newest one by the time it is announced.
        popupRow = delivery->history().idAt(0);
        linkPopup->setDeleteEnabled(delivery->history().canDelete(popupRow));
        linkPopup->showLink(link, store.settings().autohide, copy);
    });
    showDeliveryWarnings(*delivery, *boxes);
    // After the warnings are connected: the first settings may read a
    // damaged stored history, which is worth a word.
    delivery->setSettings(store.settings());

    // However the program ends (Exit, a termination signal, the session
    // closing), pictures still on their way to the host are kept on disk
    // first, and the uploads are cut off rather than waited for.
    auto* terminate = new UnixSignals(this);
    connect(terminate, &UnixSignals::terminationRequested, this, &ClipvaneApp::exit);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        stopForExit();
        delivery->saveUnfinished();
        delivery->cancelUploads();
    });
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { delivery->saveUnfinished(); });
#endif
}

QString ClipvaneApp::hotkeyAdvice() const { return hotkeys->hotkeyAdvice(); }

void ClipvaneApp::capture(int monitor) { capturer->captureScreen(monitor); }

void ClipvaneApp::showHistory() { showInFront(historyForm.get()); }

void ClipvaneApp::showSettings() { showInFront(settingsForm.get()); }

void ClipvaneApp::stopForExit() {
    hotkeys->stop();
    editor->setExiting();
}

void ClipvaneApp::exit() {
    stopForExit();
    editor->close();
    QApplication::quit();
}
