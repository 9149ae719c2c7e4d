#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class MessageBoxes;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;

// The program's face while no editor is open: the tray icon, which captures
// on a click; its menu (a capture item per monitor, History, Settings, About,
// Exit); the animation that runs on it while uploads are busy; and the About
// box. Everything else the menu offers is asked for with a signal.
class TrayController : public QObject {
    Q_OBJECT
public:
    // One busy frame lasts this long.
    static constexpr int busyFrameMs = 50;

    // boxes shows the About box. The menu is made once, for monitorCount
    // monitors: monitors added or removed later do not change it.
    TrayController(MessageBoxes* boxes, int monitorCount, QObject* parent = nullptr);
    ~TrayController() override;

    QSystemTrayIcon* icon() const { return trayIcon; }
    QMenu* menu() const { return popupMenu.get(); }
    bool isAnimating() const { return busyTimer.isActive(); }

public slots:
    void show();
    // An upload runs: the icon animates, from the first frame, until it stops.
    void setBusy(bool busy);
    void startBusyAnimation();
    void stopBusyAnimation();
    // Opens the About box, or brings the open one to the front.
    void showAbout();

signals:
    // monitor -1 is the one under the pointer.
    void captureRequested(int monitor);
    void historyRequested();
    void settingsRequested();
    void exitRequested();

private:
    void showNextBusyFrame();

    MessageBoxes* boxes;
    QSystemTrayIcon* trayIcon = nullptr;
    std::unique_ptr<QMenu> popupMenu;
    QTimer busyTimer;
    size_t busyFrame = 0;
    QPointer<QMessageBox> aboutBox;
};
