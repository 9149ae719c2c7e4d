#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include "settings/SettingsStore.h"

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

public slots:
    // monitor -1 is the one under the pointer.
    void capture(int monitor);
    void showHistory();
    void showSettings();
    void exit();

private:
    void loadSettings();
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
    std::unique_ptr<LinkPopup> linkPopup;
    std::unique_ptr<SettingsDialog> settingsForm;
    std::unique_ptr<UploadHistoryWindow> historyForm;
    // Settings written on the side (a tool choice, entering the selection)
    // report a file that cannot be written once a run, not at every step.
    bool implicitSaveReported = false;
};
