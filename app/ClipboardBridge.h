#pragma once
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include "delivery/ClipboardWriter.h"

class DataControlClipboard;
class QWindow;

// The deliveries' clipboard where Qt's does not reach other programs from
// the background (Wayland): the compositor's data-control clipboard where
// it has one; otherwise Qt's, which the compositor takes only from a client
// with the keyboard focus (GNOME's refuses the selection of any other), so
// a link that comes back while no window of ours has the focus is held
// until one has it (the result pop-up, shown for that link, takes it) and
// only then put on the clipboard.
class ClipboardBridge : public QObject, public ClipboardWriter {
    Q_OBJECT
public:
    // qtNeedsFocus: Qt's clipboard reaches other programs only while a
    // window of ours has the keyboard focus.
    explicit ClipboardBridge(std::unique_ptr<DataControlClipboard> clipboard, bool qtNeedsFocus = false,
                             QObject* parent = nullptr);
    ~ClipboardBridge() override;

    ClipboardWrite setText(const QString& text) override;
    ClipboardWrite setImage(const QImage& image) override;

    // How long content is held for the focus before it is given up on.
    void setFocusWait(int ms) { focusWait.setInterval(ms); }
    static constexpr int focusWaitMs = 10000;

signals:
    // The end of a setText that was Waiting: copied, or given up on (no
    // window of ours got the focus in time, or later content took its
    // place).
    void textCopied(const QString& text, bool copied);

private:
    ClipboardWrite throughQt(const QString& text, const QImage& image);
    void focusChanged(QWindow* window);
    void giveUp();
    void dropPending(bool tell);

    std::unique_ptr<DataControlClipboard> clipboard;
    bool qtNeedsFocus;
    // What waits for the focus: a text, or a picture when text is null.
    bool pending = false;
    QString pendingText;
    QImage pendingImage;
    QTimer focusWait;
    bool gaveUpSaid = false;
};
