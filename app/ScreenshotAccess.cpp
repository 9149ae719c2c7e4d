/*
 * Keeps track of whether the desktop lets the program take screenshots, and tells the user how
 * that stands and why a capture failed. At start, checkAtStart looks up the stored answer, and
 * looked sets the settings dialog's status line from it, offering the permission window when
 * nobody has been asked yet. A press of Allow calls ask, which starts the desktop's question. Its
 * end comes to asked, which looks up the stored answer again and parks the outcome in pending. The
 * next looked then hands both to present, which shows the result in the window or in a warning
 * box. Failed captures go through captureFailed.
 */
#include "app/ScreenshotAccess.h"

#include <QGuiApplication>
#include <QMessageBox>
#include "app/MessageBoxes.h"
#include <utility>

ScreenshotAccess::ScreenshotAccess(MessageBoxes& boxes, QObject* parent)
    : QObject(parent), boxes(boxes), window_(std::make_unique<ScreenshotPermissionWindow>()) {
    // Lookups and requests both answer asynchronously through these signals; the window's Allow
    // button leads back into ask.
    connect(&permission, &ScreenshotPermission::lookedUp, this, &ScreenshotAccess::looked);
    connect(&permission, &ScreenshotPermission::requestFinished, this, &ScreenshotAccess::asked);
    connect(window_.get(), &ScreenshotPermissionWindow::allowRequested, this, &ScreenshotAccess::ask);
}

ScreenshotAccess::~ScreenshotAccess() = default;

void ScreenshotAccess::setNeeded(bool isNeeded) {
    needed = isNeeded;
    // When no permission is needed, the status is emptied, so the settings dialog says nothing
    // about it.
    if (!needed)
        setStatus({});
}

void ScreenshotAccess::checkAtStart() {
    if (!needed)
        return;
    // Only a lookup started here may offer the window; the lookup that follows a request must not.
    offerOnLook = true;
    permission.lookUp();
}

void ScreenshotAccess::looked(ScreenshotPermission::Answer answer) {
    using Answer = ScreenshotPermission::Answer;
    // Reading the flag also clears it, so at most the first answer after checkAtStart can offer
    // the window.
    const bool offer = std::exchange(offerOnLook, false);
    switch (answer) {
    case Answer::Yes:
        setStatus(tr("GNOME lets Clipvane take screenshots."));
        break;
    case Answer::No:
        setStatus(tr("GNOME refuses screenshots to Clipvane."));
        break;
    case Answer::WillAsk:
        setStatus(tr("GNOME has not yet allowed Clipvane to take screenshots."));
        break;
    case Answer::Unknown:
        setStatus(tr("GNOME's permission to take screenshots is not known."));
        break;
    }
    // A lookup started by asked: its answer only tells how the request ended. It goes to present
    // instead of any offer, and pending is emptied first.
    if (pending) {
        present(*std::exchange(pending, std::nullopt), answer);
        return;
    }
    // While a request is under way the window already shows Waiting, and an offer must not replace
    // it.
    if (offer && answer == Answer::WillAsk && !permission.isRequesting())
        window_->showState(ScreenshotPermissionWindow::State::Offer);
}

void ScreenshotAccess::captureFailed(const GrabFailure& failure) {
    // When no permission is needed, even NotAllowedYet falls through to an ordinary warning box.
    if (failure.kind == GrabFailure::Kind::NotAllowedYet && needed) {
        if (!permission.isRequesting())
            window_->showState(ScreenshotPermissionWindow::State::AfterCapture);
        return;
    }
    warn(failureText(failure));
}

void ScreenshotAccess::ask() {
    if (permission.isRequesting())
        return;
    // A press in the visible window gets its answer there; a press elsewhere, such as the settings
    // dialog, gets the status line and, unless the answer is yes, a box.
    answerInWindow = window_->isVisible();
    if (answerInWindow)
        window_->showState(ScreenshotPermissionWindow::State::Waiting);
    setStatus(tr("Waiting for your answer in GNOME's question..."));
    permission.request();
}

void ScreenshotAccess::asked(ScreenshotPermission::Outcome outcome, const QString& detail) {
    switch (outcome) {
    case ScreenshotPermission::Outcome::Allowed:
        qInfo("clipvane: screenshots: GNOME's answer: allowed");
        break;
    case ScreenshotPermission::Outcome::Refused:
        qInfo("clipvane: screenshots: GNOME's answer: not allowed (%s)", qPrintable(detail));
        break;
    case ScreenshotPermission::Outcome::NoAnswer:
    case ScreenshotPermission::Outcome::Failed:
        qWarning("clipvane: screenshots: asking GNOME: %s", qPrintable(detail));
        break;
    }
    // What GNOME now keeps tells a refusal from a question closed unanswered.
    pending = Asked{outcome, detail};
    // The stored answer reaches looked, which passes it on with pending to present.
    permission.lookUp();
}

void ScreenshotAccess::present(const Asked& done, ScreenshotPermission::Answer stored) {
    using Outcome = ScreenshotPermission::Outcome;
    using State = ScreenshotPermissionWindow::State;
    // Outcome::Failed keeps this state and the request's own detail.
    State state = State::Failed;
    QString detail = done.detail;
    switch (done.outcome) {
    case Outcome::Allowed:
        state = State::Allowed;
        break;
    case Outcome::Refused:
        // A Refused outcome with No stored is a real refusal; otherwise the question was only
        // closed. Either way, the detail becomes the command that makes the desktop forget the
        // answer, which only the Refused text shows.
        state = stored == ScreenshotPermission::Answer::No ? State::Refused : State::NotAllowed;
        detail = ScreenshotPermission::forgetCommand();
        break;
    case Outcome::NoAnswer:
        state = State::NoAnswer;
        break;
    case Outcome::Failed:
        break;
    }
    // The window that asked shows the answer; asked from the settings
    // dialog, its line does, and a box tells anything but a yes.
    if (std::exchange(answerInWindow, false) || window_->isVisible())
        window_->showState(state, detail);
    else if (state != State::Allowed)
        warn(ScreenshotPermissionWindow::message(state, detail));
}

// Kinds without their own text share the general one, e.g. detail "timeout" gives "could not read
// the screen (timeout)".
QString ScreenshotAccess::failureText(const GrabFailure& failure) {
    switch (failure.kind) {
    case GrabFailure::Kind::NotAllowedYet:
        return tr("No capture: GNOME has not yet been asked whether programs may take screenshots. Open "
                  "Clipvane's settings and press Allow screenshots.");
    case GrabFailure::Kind::Refused:
        return tr("No capture: GNOME refuses screenshots to Clipvane. The answer holds for every program "
                  "installed outside Flatpak, and GNOME Settings has no switch for it. To be asked again, run "
                  "this command in a terminal, then press Allow screenshots in Clipvane's settings:") +
               QStringLiteral("\n\n") + ScreenshotPermission::forgetCommand();
    case GrabFailure::Kind::NoAnswer:
        return tr("No capture: the desktop did not hand over a picture of the screen in time. Try again; if it "
                  "keeps happening, the desktop's screenshot service may need a new login.");
    case GrabFailure::Kind::None:
    case GrabFailure::Kind::Failed:
        break;
    }
    if (failure.detail.isEmpty())
        return tr("No capture: Clipvane could not read the screen. Try again; the program's log says more.");
    return tr("No capture: Clipvane could not read the screen (%1). Try again; the program's log says more.")
        .arg(failure.detail);
}

void ScreenshotAccess::setStatus(const QString& status) {
    // An unchanged status emits nothing, so repeated lookups with the same answer do not signal
    // again.
    if (status == status_)
        return;
    status_ = status;
    emit statusChanged(status_);
}

void ScreenshotAccess::warn(const QString& text) {
    // Every capture warning shares one title and the key "CaptureWarning".
    boxes.open(QMessageBox::Warning, tr("Clipvane: no capture"), text, QStringLiteral("CaptureWarning"));
}
