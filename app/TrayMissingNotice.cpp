/*
 * A dialog that tells the user the desktop shows no tray and how to reach the program anyway.
 * watch() starts a single-shot grace timer; when it fires, the tray is checked, and if there is
 * none the text is built from the hot key's name and any advice from the desktop, and the notice
 * shows. A repeating timer then closes it as soon as a tray appears. remind() shows it again once
 * the grace period is over, and setHotkeyAdvice rewrites the text of a notice that is showing.
 */
#include "app/TrayMissingNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include "platform/GnomeKeyBinding.h"
#include "settings/KeyNames.h"

TrayMissingNotice::TrayMissingNotice(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("trayMissingNotice"));
    setWindowTitle(tr("Clipvane: no system tray"));
    // Closing the notice must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    // Laid out rather than placed, so that it grows with the font at any
    // DPI instead of clipping.
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("noticeText"));
    // Plain text keeps the advice and key names from being read as markup; selectable text lets
    // the user copy the commands.
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("noticeOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // The grace timer fires once per watch(); the recheck timer repeats every recheckMs until it
    // is stopped.
    grace_.setSingleShot(true);
    connect(&grace_, &QTimer::timeout, this, &TrayMissingNotice::showIfNoTray);
    recheck_.setInterval(recheckMs);
    connect(&recheck_, &QTimer::timeout, this, &TrayMissingNotice::hideIfTray);
}

void TrayMissingNotice::setSettings(const Settings& settings) { settings_ = settings; }

// A second call restarts the grace period from its start.
void TrayMissingNotice::watch() { grace_.start(gracePeriodMs); }

void TrayMissingNotice::remind() {
    // Within the grace period the pending look decides.
    if (!grace_.isActive())
        showIfNoTray();
}

void TrayMissingNotice::showIfNoTray() {
    // With a tray present nothing is shown and no rechecking starts.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // The settings may have changed the hot key since the last showing.
    text_->setText(message(hotkeyName(settings_.usePrintScreen, settings_.modifiers, settings_.key), hotkeyAdvice_));
    adjustSize();
    show();
    raise();
    activateWindow();
    // Rechecking runs only while a notice has been shown.
    recheck_.start();
}

void TrayMissingNotice::hideIfTray() {
    // Closed by the user: the polling ends as well, and only the next showing starts it again.
    if (!isVisible()) {
        recheck_.stop();
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        recheck_.stop();
        // accept() hides the dialog, as the OK button does.
        accept();
    }
}

void TrayMissingNotice::setHotkeyAdvice(const QString& advice) {
    hotkeyAdvice_ = advice;
    // The desktop's answer about the key may come while the notice shows.
    if (isVisible()) {
        text_->setText(message(hotkeyName(settings_.usePrintScreen, settings_.modifiers, settings_.key), hotkeyAdvice_));
        adjustSize();
    }
}

QString TrayMissingNotice::message(const QString& hotkey, const QString& noHotkeyAdvice, const QString& currentDesktop) {
    // On GNOME, advice that is not empty replaces the sentence naming the hot key, and the
    // launcher's action is listed as well.
    if (GnomeKeyBinding::desktopIsGnome(currentDesktop))
        // GNOME has the tray host it needs only as an extension, which many
        // users lack; the launcher's action is there in any case.
        return tr("Clipvane is running, but GNOME shows no tray icons without an extension (such as "
                  "\"AppIndicator and KStatusNotifierItem Support\"), so its icon and menu cannot be shown.\n"
                  "\n"
                  "%1\n"
                  "A capture from GNOME's launcher: the \"Capture the Screen\" action of Clipvane's icon (right-click "
                  "it in the dash or the app grid).\n"
                  "To change the settings, run:  clipvane --settings\n"
                  "The upload history:  clipvane --history\n"
                  "A capture from a script:  clipvane --capture")
            .arg(noHotkeyAdvice.isEmpty() ? tr("%1 still captures the screen.").arg(hotkey) : noHotkeyAdvice);
    // Elsewhere, advice that is not empty likewise takes the place of the line saying the hot key
    // still captures.
    if (!noHotkeyAdvice.isEmpty())
        return tr("Clipvane is running, but this desktop has no system tray, so its icon and menu cannot be shown.\n"
                  "\n"
                  "%1\n"
                  "To change the settings, run:  clipvane --settings\n"
                  "The upload history:  clipvane --history\n"
                  "A capture from a launcher or a script:  clipvane --capture")
            .arg(noHotkeyAdvice);
    return tr("Clipvane is running, but this desktop has no system tray, so its icon and menu cannot be shown.\n"
              "\n"
              "%1 still captures the screen.\n"
              "To change the settings, run:  clipvane --settings\n"
              "The upload history:  clipvane --history\n"
              "A capture from a launcher or a script:  clipvane --capture")
        .arg(hotkey);
}

QString TrayMissingNotice::hotkeyName(bool printScreen, int modifiers, uint16_t key) {
    // Print Screen ignores modifiers and key altogether.
    if (printScreen)
        return tr("Print Screen");
    QString name;
    // Bit 2 is Ctrl, bit 1 Alt and bit 4 Shift, always written in that order; modifiers 6 gives
    // "Ctrl+Shift+" and 5 gives "Alt+Shift+", followed by the key's name.
    if (modifiers & 2)
        name += QStringLiteral("Ctrl+");
    if (modifiers & 1)
        name += QStringLiteral("Alt+");
    if (modifiers & 4)
        name += QStringLiteral("Shift+");
    return name + keyCodeToName(key);
}
