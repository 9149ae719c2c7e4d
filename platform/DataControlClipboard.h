#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <vector>

class QSocketNotifier;
struct zwlr_data_control_offer_v1;

// What one selection holds: the MIME types it is offered in and the bytes
// a paste in each of them gets.
class ClipboardOffer {
public:
    // UTF-8 in every text type that X11 and Wayland programs ask for.
    static ClipboardOffer text(const QString& text);
    // A PNG, encoded when a paste first asks for it (most pictures put on
    // the clipboard are never pasted): until then the offer holds the
    // picture and isEncoded() is false.
    static ClipboardOffer image(const QImage& image);

    const QByteArrayList& mimeTypes() const { return types; }
    bool offers(const QByteArray& mimeType) const { return types.contains(mimeType); }

    bool isEncoded() const { return picture.isNull(); }
    const QImage& pictureToEncode() const { return picture; }
    void setEncoded(QByteArray png);
    // What every offered type gets, once encoded.
    const QByteArray& bytes() const { return content; }

    // The PNG of image; empty when it cannot be encoded. Safe on any thread.
    static QByteArray encodePng(const QImage& image);

private:
    QByteArrayList types;
    QByteArray content;
    QImage picture;
};

// The clipboard selection owned from the background on Wayland, through the
// compositor's data-control protocol (zwlr_data_control_manager_v1, offered
// by wlroots compositors such as sway, and by KWin). Qt's own clipboard sets
// the selection through the focused window, so a link that comes back while
// no window of ours has focus would reach no other program.
//
// It speaks over a connection of its own to the compositor, read and written
// from the event loop; a picture is encoded on a worker thread and every
// paste is written out without blocking (ClipboardTransfer), so a paste by
// another program never stalls ours. The content set last is offered until
// another program takes the selection.
class DataControlClipboard : public QObject {
    Q_OBJECT
public:
    // Null off Qt's wayland platform, or where the compositor does not offer
    // data-control and a seat; says once in the log which way the clipboard
    // goes on Wayland.
    static std::unique_ptr<DataControlClipboard> create();
    ~DataControlClipboard() override;

    // Makes text or image the selection. False when the connection to the
    // compositor is gone (the caller then needs another way).
    bool setText(const QString& text);
    bool setImage(const QImage& image);

    // False once the compositor closed the connection or withdrew the seat.
    bool isUsable() const { return !broken; }

    // The longest a paste may take nothing before it is given up on.
    static constexpr int stallLimitMs = 30000;
    // Pastes written out at once; a further one gets nothing.
    static constexpr int maxTransfers = 16;

signals:
    // Another program took the selection: our content is no longer offered.
    void selectionLost();

private:
    struct Connection;
    struct Source;

    explicit DataControlClipboard(std::unique_ptr<Connection> connection);
    bool startDevice();
    bool offer(ClipboardOffer content);
    void readEvents();
    void dispatchAndFlush();
    void flush();
    void fail(const char* what);

    // Called from the compositor's events (and encoded from an encoding's
    // end).
    void sendRequested(Source* source, const char* mimeType, int fd);
    void encoded(Source* source, QByteArray png);
    void startTransfer(int fd, const QByteArray& bytes);
    void sourceCancelled(Source* source);
    void offerArrived(zwlr_data_control_offer_v1* offer);
    void selectionChanged(zwlr_data_control_offer_v1* offer);
    void deviceFinished();

    std::unique_ptr<Connection> connection;
    // Every source not yet cancelled, and cancelled ones whose picture is
    // still being encoded for pastes asked for before.
    std::vector<std::unique_ptr<Source>> sources;
    // The selection we set last, until another program takes it.
    Source* current = nullptr;
    // The compositor's offers of the current selection (ours included),
    // which we never read but must let go of.
    std::vector<zwlr_data_control_offer_v1*> offers;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    // Pastes written out or waiting for their picture's encoding.
    int transfers = 0;
    // The PNG encodings; waited for before the sources they report to go.
    QThreadPool encoders;
    bool broken = false;
    bool refusalSaid = false;
};
