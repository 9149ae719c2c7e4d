#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include "app/ScreenshotPermissionWindow.h"
#include "platform/ScreenGrabber.h"
#include "platform/ScreenshotPermission.h"

class MessageBoxes;

// Whether Clipvane may read the screen, and what the user hears when a
// capture reads nothing: no capture fails without a word. Where the
// desktop must allow screenshots first (GNOME, through its portal), the
// question is asked once at the right moment: the permission window at the
// first start, or when a capture found nobody asked yet; the settings
// dialog offers the same at any time.
class ScreenshotAccess : public QObject {
    Q_OBJECT
public:
    explicit ScreenshotAccess(MessageBoxes& boxes, QObject* parent = nullptr);
    ~ScreenshotAccess() override;

    // Whether the screen reader needs the desktop's permission.
    void setNeeded(bool needed);
    bool isNeeded() const { return needed; }

    // At start: a look at the stored answer, without waiting for it; the
    // permission window when nobody has been asked yet.
    void checkAtStart();
    // What the settings dialog says about the permission; empty when none
    // is needed.
    QString status() const { return status_; }

    // The texts of the warning boxes of a failed capture.
    static QString failureText(const GrabFailure& failure);

    ScreenshotPermissionWindow* window() const { return window_.get(); }

public slots:
    // A capture read nothing: the permission window when nobody has been
    // asked yet, a warning box otherwise.
    void captureFailed(const GrabFailure& failure);
    // Makes the desktop ask its question now (the permission window's and
    // the settings dialog's button).
    void ask();

signals:
    void statusChanged(const QString& status);

private:
    void looked(ScreenshotPermission::Answer answer);
    void asked(ScreenshotPermission::Outcome outcome, const QString& detail);
    struct Asked {
        ScreenshotPermission::Outcome outcome;
        QString detail;
    };
    void present(const Asked& done, ScreenshotPermission::Answer stored);
    void setStatus(const QString& status);
    void warn(const QString& text);

    MessageBoxes& boxes;
    ScreenshotPermission permission;
    std::unique_ptr<ScreenshotPermissionWindow> window_;
    bool needed = false;
    // The start's look may find nobody asked, and offer the window.
    bool offerOnLook = false;
    // The answer of the request under way is shown in the window.
    bool answerInWindow = false;
    // A request's end, told once the stored answer is known.
    std::optional<Asked> pending;
    QString status_;
};
