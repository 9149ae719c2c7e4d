#pragma once
#include <QString>
#include <QDialog>
#include <QTimer>
#include <cstdint>

#include "settings/Settings.h"

class QLabel;

// Without a tray host the program has no icon and no menu, and would look
// as if it had not started at all. This small window says so, says that the
// capture hot key still works and how to reach the settings instead. It
// never blocks anything (it is shown, never run modal) and goes away by
// itself when a tray turns up.
class TrayMissingNotice : public QDialog {
    Q_OBJECT
public:
    // Trays often start a moment after the programs of a session.
    static constexpr int gracePeriodMs = 3000;
    // While the notice shows, how often it looks for a tray again.
    static constexpr int recheckMs = 2000;

    explicit TrayMissingNotice(QWidget* parent = nullptr);

    // Looks for a tray when the grace period is over and shows the notice
    // if there is none.
    void watch();
    // Shows the notice again if the tray is still missing (another start of
    // the program without a request).
    void remind();
    // The settings whose capture key the notice names.
    void setSettings(const Settings& settings);

    // Where programs get no global hot key: how to bind a capture key
    // instead, or where the desktop holds it, which the notice says in
    // place of naming the settings' key (at once when it shows).
    void setHotkeyAdvice(const QString& advice);

    // The notice's text for a hot key named as the settings dialog does, or,
    // with advice, for a desktop where that key does nothing. currentDesktop
    // (as XDG_CURRENT_DESKTOP) decides where the tray could come from and
    // the other ways to a capture.
    static QString message(const QString& hotkey, const QString& noHotkeyAdvice = {},
                           const QString& currentDesktop = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")));
    // "Print Screen", or the custom shortcut such as "Ctrl+Alt+F6"
    // (modifiers: 1 Alt, 2 Ctrl, 4 Shift, as the settings file keeps them).
    static QString hotkeyName(bool printScreen, int modifiers, uint16_t key);

private:
    void showIfNoTray();
    void hideIfTray();

    QLabel* text_ = nullptr;
    QTimer grace_;
    QTimer recheck_;
    Settings settings_;
    QString hotkeyAdvice_;
};
