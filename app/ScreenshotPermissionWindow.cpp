/*
 * Builds the permission dialog: a selectable text label above Allow and Not now buttons. showState
 * is the only way it is shown. It takes its text from message and sets which buttons show and are
 * enabled, what the close button reads and which is the default, then brings the window to the
 * front with the focus on that button. Allow only emits allowRequested, and the other button hides
 * the dialog through reject.
 */
#include "app/ScreenshotPermissionWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ScreenshotPermissionWindow::ScreenshotPermissionWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("screenshotPermission"));
    setWindowTitle(tr("Clipvane: allow screenshots"));
    // Closing it must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("permissionText"));
    // Plain text, so a command in the detail shows exactly as it must be typed.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // The command in a refusal is meant to be copied.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // About sixty average characters wide, so long wrapped messages do not make a narrow, tall
    // window.
    text_->setMinimumWidth(text_->fontMetrics().averageCharWidth() * 60);
    layout->addWidget(text_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    allow_ = new QPushButton(tr("Allow screenshots"), this);
    allow_->setObjectName(QStringLiteral("allowScreenshotsButton"));
    close_ = new QPushButton(tr("Not now"), this);
    close_->setObjectName(QStringLiteral("permissionCloseButton"));
    buttons->addWidget(allow_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    connect(allow_, &QPushButton::clicked, this, &ScreenshotPermissionWindow::allowRequested);
    // reject only hides the dialog, and the last state stays set.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

void ScreenshotPermissionWindow::showState(State state, const QString& detail) {
    state_ = state;
    text_->setText(message(state, detail));
    // Allow appears in every state but Waiting and Allowed, e.g. after Refused, so the user can
    // ask again once the command has run.
    const bool offer = state != State::Waiting && state != State::Allowed;
    allow_->setVisible(offer);
    // Re-enabled on leaving Waiting, since the same buttons serve every state.
    allow_->setEnabled(state != State::Waiting);
    // Allowed and Refused are final answers, so the button reads Close; in the other states it
    // reads Not now.
    close_->setText(state == State::Allowed || state == State::Refused ? tr("Close") : tr("Not now"));
    // While the desktop's question is open, the window cannot be dismissed by its button.
    close_->setEnabled(state != State::Waiting);
    // Enter presses what the state offers first.
    QPushButton* first = offer ? allow_ : close_;
    allow_->setDefault(first == allow_);
    close_->setDefault(first == close_);
    // The messages differ greatly in length, so the window refits to each.
    adjustSize();
    show();
    raise();
    activateWindow();
    first->setFocus();
}

QString ScreenshotPermissionWindow::message(State state, const QString& detail) {
    // Shared by Offer and AfterCapture, the two states that invite the first request.
    const QString how = tr("Press Allow screenshots, then choose Allow in the question GNOME shows. GNOME keeps "
                           "the answer: after that, captures from your shortcut and the tray work without asking.");
    switch (state) {
    case State::Offer:
        return tr("GNOME asks before a program may take screenshots, and Clipvane takes one for every capture.") +
               QStringLiteral("\n\n") + how;
    case State::AfterCapture:
        return tr("That capture did not happen: GNOME has not yet been asked whether programs may take "
                  "screenshots.") +
               QStringLiteral("\n\n") + how;
    case State::Waiting:
        return tr("Waiting for your answer in GNOME's question...");
    case State::Allowed:
        return tr("Screenshots are allowed. Captures from your shortcut and the tray now work.");
    case State::Refused:
        return tr("GNOME keeps the answer Deny, so Clipvane cannot capture the screen. The answer holds for every "
                  "program installed outside Flatpak, and GNOME Settings has no switch for it. To be asked again, "
                  "run this command in a terminal, then press Allow screenshots:") +
               QStringLiteral("\n\n") + detail;
    case State::NotAllowed:
        return tr("Screenshots were not allowed. Press Allow screenshots to be asked again.");
    case State::NoAnswer:
        return tr("GNOME did not pass on an answer in time. If its question is still open, answer it, then press "
                  "Allow screenshots again.");
    case State::Failed:
        return tr("The question could not be asked: %1").arg(detail);
    }
    // Reached only by a value outside the enumeration.
    return {};
}
