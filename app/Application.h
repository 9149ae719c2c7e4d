#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include "settings/SettingsStore.h"

class ClipboardBridge;
class DeliveryService;
class HotkeyController;
class MessageBoxes;
class CaptureController;
class EditorWindow;
class UploadHistoryWindow;
class LinkPopup;
class ScreenshotAccess;
class SettingsDialog;
class TrayController;

// The running program: the settings store, the tray, the capture key, the
// editor, the deliveries and the result, settings and history windows, made
// once in this order and wired together. Whatever ends the program (Exit, a
// termination signal, the session closing) keeps the pictures still on their
// way to the host on disk first.
class ClipvaneApp : public QObject {
    Q_OBJECT
public:
    ClipvaneApp();
    ~ClipvaneApp() override;

    const SettingsStore& settingsStore() const { return store; }
    // What the user needs to know about the capture key here (see
    // HotkeyController::hotkeyAdvice); it changes once the desktop answers.
    QString hotkeyAdvice() const;

signals:
    void hotkeyAdviceChanged(const QString& advice);

public slots:
    // monitor -1 is the one under the pointer.
    void capture(int monitor);
    void showHistory();
    void showSettings();
    void exit();

private:
    void loadSettings();
    // What every editor is given, the first one at start-up and one made
    // at a capture for a further monitor alike: the settings and tool
    // values and their changes, the keys, the delivery; then it starts up,
    // hidden.
    void equipEditor(EditorWindow* target);
    void showSettingsError(const QString& message);
    void createDelivery();
    void stopForExit();

    SettingsStore store;
    std::unique_ptr<EditorWindow> editor;
    CaptureController* capturer = nullptr;
    ScreenshotAccess* access = nullptr;
    MessageBoxes* boxes = nullptr;
    HotkeyController* hotkeys = nullptr;
    TrayController* tray = nullptr;
    DeliveryService* delivery = nullptr;
    // The deliveries' clipboard on Wayland; none on X11, where Qt's reaches
    // other programs from the background.
    ClipboardBridge* clipboardBridge = nullptr;
    std::unique_ptr<LinkPopup> linkPopup;
    // The history row of the link the pop-up shows.
    quint64 popupRow = 0;
    std::unique_ptr<SettingsDialog> settingsForm;
    std::unique_ptr<UploadHistoryWindow> historyForm;
    // Settings written on the side (a tool choice, entering the selection)
    // report a file that cannot be written once a run, not at every step.
    bool implicitSaveReported = false;
};
