#pragma once
#include <QTimer>
#include <QWidget>
#include "delivery/ClipboardWriter.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Called once with a form's native window made and before its first show;
// the application passes X11Window::skipTaskbarAndPager so the form gets no
// task-bar button. Left empty in tests.
using PrepareWindow = void (*)(QWidget*);

// The result pop-up: a small frameless box at the bottom right of the primary
// screen that shows the last link, fades in when a result arrives and, with
// autohide on, fades out again hideDelayMs after it is fully shown. Both
// fades step the window's opacity once per tick of a 1 ms timer, so the
// event loop keeps running between the steps; the window's own
// QWindow::opacityChanged follows every step.
class LinkPopup : public QWidget {
    Q_OBJECT
public:
    // The size at 96 dpi; the pop-up scales with the screen's logical DPI.
    static constexpr int formWidth = 317;
    static constexpr int formHeight = 100;
    // Opacity, 0 to 255, whenever the pop-up is hidden.
    static constexpr int hiddenOpacity = 50;
    // With autohide, the pop-up stays fully shown this long before its
    // fade-out.
    static constexpr int hideDelayMs = 3000;

    // Without opacitySupported (see setOpacitySupported) no opacity is set,
    // from the start.
    explicit LinkPopup(PrepareWindow prepareWindow = nullptr, QWidget* parent = nullptr,
                       bool opacitySupported = true);

    QLabel* background = nullptr;
    QLabel* captionLabel = nullptr;
    QLineEdit* linkEdit = nullptr;
    QLabel* closeBox = nullptr;
    // Shown while the link is not on the clipboard: it, or Ctrl+C in the
    // pop-up, copies the whole link.
    QPushButton* copyButton = nullptr;
    // Next to the link: asks whether to delete the picture from the image
    // host and, if so, tells with deleteConfirmed(). Enabled only while
    // setDeleteEnabled(true) says the shown picture can be deleted.
    QPushButton* deleteButton = nullptr;
    void setDeleteEnabled(bool enabled);

    // Puts the link of a finished upload in the link box, shows the pop-up
    // and starts its fade-in from hiddenOpacity, cutting short whatever fade
    // runs; with autohide, the hide timer starts once the fade-in is done
    // unless it already runs then. The caption says what copy says: that
    // the link is on the clipboard only when it is.
    void showLink(const QString& link, bool autohide, ClipboardWrite copy = ClipboardWrite::Copied);
    // The clipboard's late word on a link it held back (Waiting): the
    // caption follows it while the pop-up still shows that link.
    void linkCopied(const QString& link, bool copied);
    // Copies the link shown, through writer when set (not owned; it must
    // outlive the pop-up), otherwise through Qt's clipboard.
    void setClipboardWriter(ClipboardWriter* writer);
    void copyLink();
    // What the hide timer does when it fires: stops it and starts the
    // fade-out, which hides the pop-up at its end.
    void fadeOut();
    // Where the platform cannot make a window see-through (Qt's Wayland
    // plug-in says so at every step), the fades keep their timing and the
    // pop-up shows whole.
    void setOpacitySupported(bool supported);
    // The close box: stops any fade and hides at once, leaving the hide
    // timer to run (or start, as the cut-off fade-in would have started it).
    void closeAtOnce();
    // Places the pop-up at the primary screen's bottom right and focuses
    // the link box; runs on every show.
    void placeAndFocus();

    // The autohide delay, hideDelayMs unless set otherwise.
    void setHideDelay(int ms);
    const QTimer& hideTimer() const { return autohideTimer; }

signals:
    void deleteConfirmed();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Fade { None, In, Out };

    void setOpacity(int value);
    void stepFade();
    void stopFade();
    void startPendingHideTimer();
    void showCopyState(ClipboardWrite copy);

    Fade fade = Fade::None;
    bool opacityWorks = true;
    // The fade's position on the 0 to 255 scale; a fade-out counts down from
    // 255 even when it cuts a fade-in short.
    int fadeLevel = hiddenOpacity;
    QTimer fadeTimer;
    // Runs from the end of a fade-in with autohide to the fade-out.
    QTimer autohideTimer;
    // The running fade-in starts autohideTimer at its end.
    bool hideAfterFadeIn = false;
    // The distance from the primary screen's right and bottom edges.
    int rightMargin = 0;
    int bottomMargin = 0;
    ClipboardWriter* clipboardWriter = nullptr;
    PrepareWindow prepare = nullptr;
};
