/*
 * Routes clipboard writes. The data-control clipboard is tried first, then Qt's, which is written
 * at once unless it needs the focus and no visible window of ours has it. Such content is held as
 * the one pending item until focusChanged sees a visible focus window or the single-shot timer
 * calls giveUp. dropPending ends every wait and reports a held text's outcome through textCopied.
 */
#include "app/ClipboardBridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWindow>
#include "platform/DataControlClipboard.h"

ClipboardBridge::ClipboardBridge(std::unique_ptr<DataControlClipboard> clipboard, bool qtNeedsFocus, QObject* parent)
    : QObject(parent), clipboard(std::move(clipboard)), qtNeedsFocus(qtNeedsFocus) {
    focusWait.setSingleShot(true);
    focusWait.setInterval(focusWaitMs);
    connect(&focusWait, &QTimer::timeout, this, &ClipboardBridge::giveUp);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ClipboardBridge::focusChanged);
}

ClipboardBridge::~ClipboardBridge() = default;

ClipboardWrite ClipboardBridge::setText(const QString& text) {
    // A direct copy replaces anything still held, which is then reported as not copied.
    if (clipboard && clipboard->setText(text)) {
        dropPending(true);
        return ClipboardWrite::Copied;
    }
    return throughQt(text, {});
}

ClipboardWrite ClipboardBridge::setImage(const QImage& image) {
    if (clipboard && clipboard->setImage(image)) {
        dropPending(true);
        return ClipboardWrite::Copied;
    }
    return throughQt({}, image);
}

namespace {
// Qt goes on naming a window that has just been hidden (the editor, closed
// by the Enter that started the upload) as the focus window until the
// compositor's word that the focus left arrives; the compositor refuses
// the clipboard of a window that is gone.
bool hasFocus(const QWindow* window) { return window && window->isVisible(); }
}  // namespace

ClipboardWrite ClipboardBridge::throughQt(const QString& text, const QImage& image) {
    // Whatever waited is replaced: the clipboard holds one thing.
    dropPending(true);
    // Without the focus rule, Qt's clipboard is written right away.
    if (!qtNeedsFocus || hasFocus(QGuiApplication::focusWindow())) {
        // A null text marks a picture, since setImage passes {} for the text.
        if (text.isNull())
            QGuiApplication::clipboard()->setImage(image);
        else
            QGuiApplication::clipboard()->setText(text);
        return ClipboardWrite::Copied;
    }
    pending = true;
    pendingText = text;
    pendingImage = image;
    focusWait.start();
    return ClipboardWrite::Waiting;
}

void ClipboardBridge::focusChanged(QWindow* window) {
    if (!pending || !hasFocus(window))
        return;
    const QString text = pendingText;
    const QImage image = pendingImage;
    // The pending item is cleared without telling, so the text is reported once, as copied; a held
    // picture gets no signal.
    dropPending(false);
    if (text.isNull()) {
        QGuiApplication::clipboard()->setImage(image);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    emit textCopied(text, true);
}

void ClipboardBridge::giveUp() {
    if (!pending)
        return;
    // The warning is printed at most once per bridge, but each give-up still drops the content.
    if (!std::exchange(gaveUpSaid, true))
        qWarning("clipvane: no window of ours got the keyboard focus within %d ms, so the link was not put on "
                 "the clipboard (this desktop takes the clipboard only from the program with the focus); "
                 "the result pop-up's Copy button and Ctrl+C copy it",
                 focusWait.interval());
    dropPending(true);
}

void ClipboardBridge::dropPending(bool tell) {
    focusWait.stop();
    // With nothing held, only the timer stops and no signal goes out.
    if (!std::exchange(pending, false))
        return;
    const QString text = std::exchange(pendingText, QString());
    pendingImage = QImage();
    if (tell && !text.isNull())
        emit textCopied(text, false);
}
