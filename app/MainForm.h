#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include "app/MainImage.h"
#include "editor/EditorState.h"
#include "platform/X11Hotkey.h"
#include "delivery/Upload.h"
#include "settings/Settings.h"

class DeliveryController;
class MessageBoxes;
class QAction;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;
class TSettingsForm;
class TModalForm;
class TToolsPanel;
class TTextPanel;
class THistoryForm;

// The main window: the full-screen editor while a capture is edited, and
// otherwise the hidden owner of the tray icon, its menu, the timers and the
// capture hot key. Its handlers forward to the modules that own the
// behaviour; it keeps none of that behaviour itself.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    TMainForm();
    ~TMainForm() override;  // FormDestroy

    // The windows created after this one, which the handlers reach.
    void AttachWindows(TModalForm* Modal, TSettingsForm* Settings, THistoryForm* History);

    void CaptureScreen(int MonitorIndex);
    void CloseEditor();
    void Deliver();
    void PrepareDelivery();
    // The upload settings of a delivery made now.
    TUploadConfig UploadConfig() const;
    void ShowLink(const QString& Link);
    void StartBusyAnimation();
    void StopBusyAnimation();
    void CommitText();
    void Undo();
    void Redo();

    TEditorState E;
    TSettingsStore Store;
    bool ExitRequested = false;
    // The link of the last upload that returned one.
    QString LastLink;

public slots:
    void TrayIcon1Click();
    void Printscreen1Click();
    void History1Click();
    void Settings1Click();
    void About2Click();
    void Exit2Click();
    void HotkeyTimerTimer();
    void UploadBtnClick();
    void ToolButtonClick(int32_t Tool);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateEditorControls();
    void LoadSettingsAtStart();
    void CreateTimers();
    void CreateTray();
    void CreateDelivery();
    void ShowSettingsError(const QString& Message);
    void SaveSettingsImplicitly();
    void OpenEditor();
    void RegisterHotkey();
    void OnHotkey();
    void RequestFrame();
    void FormKeyDown(QKeyEvent* event);
    void ComposeFrame();
    void BusyTimerTimer();
    void ShowStep(const QImage& Step);

    TMainImage* MainImage = nullptr;
    TToolsPanel* ToolsPnl = nullptr;
    TTextPanel* TextPnl = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QTimer HotkeyTimer;
    QTimer HideTimer;
    QTimer FrameTimer;
    QTimer BusyTimer;
    size_t BusyFrame = 0;
    QString StartupClientId;
    QElapsedTimer SinceLastFrame;
    QElapsedTimer SinceLastCapture;
    bool HotkeyLive = false;
    bool HotkeyPending = false;
    std::unique_ptr<TX11Hotkey> Hotkey;
    QPointer<QMessageBox> AboutBox;
    MessageBoxes* Boxes = nullptr;
    DeliveryController* Delivery = nullptr;
    // Settings written on the side (a tool choice, entering the selection)
    // report a file that cannot be written once a run, not at every step.
    bool ImplicitSaveReported = false;
    TModalForm* ModalForm = nullptr;
    TSettingsForm* SettingsForm = nullptr;
    THistoryForm* HistoryForm = nullptr;
};

extern TMainForm* MainForm;
