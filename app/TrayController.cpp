/*
 * Builds the tray icon and its context menu from the entries trayMenuItems gives, and turns their
 * clicks into signals so that the owner handles captures, History, Settings and Exit, while the
 * About box is opened here. A repeating timer swaps the busy frames onto the icon while uploads
 * run, and stopping it puts the plain icon back. The menu is held by a unique_ptr rather than
 * parented, so the destructor deletes the icon first, before the menu it points to goes.
 */
#include "app/TrayController.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QSystemTrayIcon>
#include "app/MessageBoxes.h"
#include "app/TrayMenu.h"
#include "resources/Pictures.h"

TrayController::TrayController(MessageBoxes* boxes, int monitorCount, QObject* parent)
    : QObject(parent), boxes(boxes) {
    // The timer repeats: each timeout shows the next frame until stopBusyAnimation.
    busyTimer.setInterval(busyFrameMs);
    connect(&busyTimer, &QTimer::timeout, this, &TrayController::showNextBusyFrame);

    trayIcon = new QSystemTrayIcon(QIcon(QPixmap::fromImage(Pictures::trayIcon())), this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setToolTip(QStringLiteral("Clipvane"));
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click captures, at -1, the monitor under the pointer; other activation
        // reasons do nothing here.
        if (reason == QSystemTrayIcon::Trigger)
            emit captureRequested(-1);
    });

    // A QMenu's parent must be a widget, and this object is not one, so the unique_ptr owns it.
    popupMenu = std::make_unique<QMenu>();
    popupMenu->setObjectName(QStringLiteral("trayMenu"));
    for (const TrayMenuItem& item : trayMenuItems(monitorCount)) {
        if (item.kind == TrayMenuItem::Separator) {
            popupMenu->addSeparator()->setObjectName(item.name);
            continue;
        }
        QAction* action = popupMenu->addAction(item.caption);
        action->setObjectName(item.name);
        // Capture items carry their monitor index here; every other item carries -1.
        action->setData(item.monitorIndex);
        switch (item.kind) {
        case TrayMenuItem::Capture:
            connect(action, &QAction::triggered, this,
                    [this, monitor = item.monitorIndex] { emit captureRequested(monitor); });
            break;
        case TrayMenuItem::History: connect(action, &QAction::triggered, this, &TrayController::historyRequested); break;
        case TrayMenuItem::Settings:
            connect(action, &QAction::triggered, this, &TrayController::settingsRequested);
            break;
        case TrayMenuItem::About: connect(action, &QAction::triggered, this, &TrayController::showAbout); break;
        case TrayMenuItem::Exit: connect(action, &QAction::triggered, this, &TrayController::exitRequested); break;
        case TrayMenuItem::Separator: break;
        }
    }
    trayIcon->setContextMenu(popupMenu.get());
}

TrayController::~TrayController() {
    // The icon lets go of its menu before the menu goes.
    delete trayIcon;
}

void TrayController::show() { trayIcon->show(); }

void TrayController::setBusy(bool busy) {
    if (busy)
        startBusyAnimation();
    else
        stopBusyAnimation();
}

void TrayController::startBusyAnimation() {
    // Each start begins again at the first frame, which appears one busyFrameMs after the start;
    // until then the icon is unchanged.
    busyFrame = 0;
    busyTimer.start();
}

void TrayController::stopBusyAnimation() {
    busyTimer.stop();
    trayIcon->setIcon(QIcon(QPixmap::fromImage(Pictures::trayIcon())));
}

void TrayController::showNextBusyFrame() {
    const std::vector<QImage>& frames = Pictures::busyFrames();
    if (frames.empty())
        return;
    // The modulo keeps the index in range if the frame list is shorter than busyFrame; with 4
    // frames, busyFrame runs 0, 1, 2, 3, 0.
    trayIcon->setIcon(QIcon(QPixmap::fromImage(frames[busyFrame % frames.size()])));
    busyFrame = (busyFrame + 1) % frames.size();
}

void TrayController::showAbout() {
    // The QPointer turns null once the box is destroyed, so only a box that still exists is
    // brought forward.
    if (aboutBox) {
        aboutBox->show();
        aboutBox->raise();
        aboutBox->activateWindow();
        return;
    }
    // Without boxes the About item does nothing.
    if (!boxes)
        return;
    aboutBox = boxes->open(QMessageBox::Information, aboutCaption(),
                           tr("Clipvane, a screenshot tool by the Clipvane developers."),
                           QStringLiteral("AboutBox"));
}
