#include "platform/DataControlClipboard.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>
#include "platform/ClipboardTransfer.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

// The whole of the start-up talk with the compositor is two round trips; a
// compositor that takes longer is not one to hand the clipboard to.
constexpr int setupTimeoutMs = 2000;

// Everything a text paste may ask for: the MIME types of Wayland and GTK/Qt
// programs first, then the X11 target names that XWayland programs use.
const QByteArrayList textTypes = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};
const QByteArrayList imageTypes = {"image/png"};

// A round trip with a time limit: sends a sync and reads and dispatches
// until the compositor has answered it. False on a timeout or a broken
// connection.
bool roundtrip(wl_display* display, int timeoutMs) {
    bool answered = false;
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_callback* callback = wl_display_sync(display);
    if (!callback)
        return false;
    wl_callback_add_listener(callback, &listener, &answered);

    const QDeadlineTimer deadline(timeoutMs);
    const int fd = wl_display_get_fd(display);
    bool ok = false;
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0)
            break;
        if (answered) {
            ok = true;
            break;
        }
        int flushed;
        while ((flushed = wl_display_flush(display)) < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            const int ready = ::poll(&out, 1, int(deadline.remainingTime()));
            if (ready == 0 || (ready < 0 && errno != EINTR))
                break;
        }
        if (flushed < 0)
            break;
        if (wl_display_prepare_read(display) != 0)
            continue;  // events are queued already: dispatch them first
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, int(deadline.remainingTime()));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        if (wl_display_read_events(display) < 0)
            break;
    }
    wl_callback_destroy(callback);
    return ok;
}

}  // namespace

ClipboardOffer ClipboardOffer::text(const QString& text) {
    ClipboardOffer offer;
    offer.types = textTypes;
    offer.content = text.toUtf8();
    return offer;
}

ClipboardOffer ClipboardOffer::image(const QImage& image) {
    ClipboardOffer offer;
    offer.types = imageTypes;
    offer.picture = image;
    return offer;
}

void ClipboardOffer::setEncoded(QByteArray png) {
    content = std::move(png);
    picture = QImage();
}

QByteArray ClipboardOffer::encodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

struct DataControlClipboard::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;

    ~Connection() {
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        if (manager)
            zwlr_data_control_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }
};

struct DataControlClipboard::Source {
    DataControlClipboard* owner = nullptr;
    zwlr_data_control_source_v1* proxy = nullptr;  // null once cancelled
    ClipboardOffer content;
    bool encoding = false;
    // The pastes waiting for the picture's encoding.
    std::vector<int> waiting;

    ~Source() {
        for (const int fd : waiting)
            ::close(fd);
        if (proxy)
            zwlr_data_control_source_v1_destroy(proxy);
    }
};

std::unique_ptr<DataControlClipboard> DataControlClipboard::create() {
    // Only where Qt itself is a Wayland client: elsewhere Qt's clipboard
    // works from the background, and the compositor Qt talks to is the one
    // whose clipboard the user pastes from.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    auto refuse = [](const char* why) {
        qWarning("clipvane: %s, so the clipboard goes through Qt, which other programs may not see while no window "
                 "of ours has focus",
                 why);
        return nullptr;
    };

    auto connection = std::make_unique<Connection>();
    connection->display = wl_display_connect(nullptr);
    if (!connection->display)
        return refuse("cannot open a connection of our own to the compositor");
    connection->registry = wl_display_get_registry(connection->display);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            auto* c = static_cast<Connection*>(data);
            // Version 1 of each is all we use; a second seat is left alone,
            // the first is the one a desktop has.
            if (!c->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
                c->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (!c->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
                c->manager = static_cast<zwlr_data_control_manager_v1*>(
                    wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(connection->registry, &listener, connection.get());
    if (!roundtrip(connection->display, setupTimeoutMs))
        return refuse("the compositor did not answer in time on a connection of our own");
    if (!connection->manager)
        return refuse("the compositor does not offer data-control (zwlr_data_control_manager_v1)");
    if (!connection->seat)
        return refuse("the compositor has no seat");

    std::unique_ptr<DataControlClipboard> clipboard(new DataControlClipboard(std::move(connection)));
    if (!clipboard->startDevice())
        return refuse("the compositor did not set up data-control in time");
    qInfo("clipvane: the clipboard is set through the compositor's data-control protocol, so other programs "
          "can paste while no window of ours has focus");
    return clipboard;
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<Connection> connection)
    : connection(std::move(connection)) {
    // One picture at a time: a second paste of it waits for the same bytes.
    encoders.setMaxThreadCount(1);
}

DataControlClipboard::~DataControlClipboard() {
    // An encoding reports back to this object; it is never long. The
    // transfers under way end with their file descriptors; the protocol
    // objects go before the connection.
    encoders.waitForDone();
    delete readable;
    delete writable;
    for (zwlr_data_control_offer_v1* offer : offers)
        zwlr_data_control_offer_v1_destroy(offer);
    sources.clear();
    connection.reset();
}

bool DataControlClipboard::startDevice() {
    Connection& c = *connection;
    c.device = zwlr_data_control_manager_v1_get_data_device(c.manager, c.seat);
    static const zwlr_data_control_device_v1_listener listener = {
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            static_cast<DataControlClipboard*>(data)->offerArrived(offer);
        },
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            static_cast<DataControlClipboard*>(data)->selectionChanged(offer);
        },
        [](void* data, zwlr_data_control_device_v1*) { static_cast<DataControlClipboard*>(data)->deviceFinished(); },
        // Bound at version 1: no primary selection comes.
        [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
    };
    zwlr_data_control_device_v1_add_listener(c.device, &listener, this);
    // The device answers with the current selection; a protocol error
    // would show here too.
    if (!roundtrip(c.display, setupTimeoutMs) || broken)
        return false;

    const int fd = wl_display_get_fd(c.display);
    readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(readable, &QSocketNotifier::activated, this, &DataControlClipboard::readEvents);
    // Only while a flush found the socket full.
    writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    writable->setEnabled(false);
    connect(writable, &QSocketNotifier::activated, this, &DataControlClipboard::flush);
    return true;
}

bool DataControlClipboard::setText(const QString& text) { return offer(ClipboardOffer::text(text)); }

bool DataControlClipboard::setImage(const QImage& image) { return offer(ClipboardOffer::image(image)); }

bool DataControlClipboard::offer(ClipboardOffer content) {
    if (broken)
        return false;
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->content = std::move(content);
    source->proxy = zwlr_data_control_manager_v1_create_data_source(connection->manager);
    if (!source->proxy) {
        fail("a data source could not be made");
        return false;
    }
    static const zwlr_data_control_source_v1_listener listener = {
        [](void* data, zwlr_data_control_source_v1*, const char* mimeType, int32_t fd) {
            auto* source = static_cast<Source*>(data);
            source->owner->sendRequested(source, mimeType, fd);
        },
        [](void* data, zwlr_data_control_source_v1*) {
            auto* source = static_cast<Source*>(data);
            source->owner->sourceCancelled(source);
        },
    };
    zwlr_data_control_source_v1_add_listener(source->proxy, &listener, source.get());
    for (const QByteArray& type : source->content.mimeTypes())
        zwlr_data_control_source_v1_offer(source->proxy, type.constData());
    // The source set before is cancelled by the compositor, and goes then.
    zwlr_data_control_device_v1_set_selection(connection->device, source->proxy);
    current = source.get();
    sources.push_back(std::move(source));
    flush();
    return !broken;
}

void DataControlClipboard::readEvents() {
    if (broken)
        return;
    wl_display* display = connection->display;
    // When events are queued already, they are dispatched first and the
    // socket, still readable, brings us back here.
    if (wl_display_prepare_read(display) == 0 && wl_display_read_events(display) < 0) {
        fail("reading from the compositor failed");
        return;
    }
    dispatchAndFlush();
}

void DataControlClipboard::dispatchAndFlush() {
    if (broken)
        return;
    if (wl_display_dispatch_pending(connection->display) < 0) {
        fail("the compositor's events could not be handled");
        return;
    }
    flush();
}

void DataControlClipboard::flush() {
    if (broken)
        return;
    if (wl_display_flush(connection->display) >= 0) {
        writable->setEnabled(false);
        return;
    }
    if (errno == EAGAIN)
        writable->setEnabled(true);  // the rest goes when the socket has room
    else
        fail("writing to the compositor failed");
}

void DataControlClipboard::fail(const char* what) {
    if (broken)
        return;
    broken = true;
    QString detail;
    if (const int error = wl_display_get_error(connection->display)) {
        if (error == EPROTO) {
            const wl_interface* interface = nullptr;
            uint32_t id = 0;
            const uint32_t code = wl_display_get_protocol_error(connection->display, &interface, &id);
            detail = QStringLiteral(": protocol error %1 on %2").arg(code).arg(
                QLatin1String(interface ? interface->name : "an unknown object"));
        } else {
            detail = QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
        }
    }
    qWarning("clipvane: the clipboard connection to the compositor is lost (%s%s); the clipboard goes through Qt "
             "from now on",
             what, qPrintable(detail));
    if (readable)
        readable->setEnabled(false);
    if (writable)
        writable->setEnabled(false);
}

void DataControlClipboard::sendRequested(Source* source, const char* mimeType, int fd) {
    if (!source->content.offers(QByteArray(mimeType))) {
        ::close(fd);  // a type we never offered: the reader gets nothing
        return;
    }
    if (transfers >= maxTransfers) {
        // A program asking for paste after paste and reading none.
        if (!refusalSaid)
            qWarning("clipvane: %d pastes of our clipboard are under way; further ones get nothing until they end",
                     maxTransfers);
        refusalSaid = true;
        ::close(fd);
        return;
    }
    ++transfers;
    if (source->content.isEncoded()) {
        startTransfer(fd, source->content.bytes());
        return;
    }
    source->waiting.push_back(fd);
    if (source->encoding)
        return;
    source->encoding = true;
    const QImage picture = source->content.pictureToEncode();
    encoders.start([this, source, picture] {
        QByteArray png = ClipboardOffer::encodePng(picture);
        // This object outlives every encoding (its destructor waits), and
        // the source stays while it is encoded.
        QMetaObject::invokeMethod(
            this, [this, source, png = std::move(png)]() mutable { encoded(source, std::move(png)); },
            Qt::QueuedConnection);
    });
}

void DataControlClipboard::encoded(Source* source, QByteArray png) {
    source->encoding = false;
    source->content.setEncoded(std::move(png));
    const std::vector<int> waiting = std::exchange(source->waiting, {});
    for (const int fd : waiting)
        startTransfer(fd, source->content.bytes());
    if (!source->proxy)  // cancelled while it was encoded
        std::erase_if(sources, [source](const std::unique_ptr<Source>& s) { return s.get() == source; });
}

void DataControlClipboard::startTransfer(int fd, const QByteArray& bytes) {
    // Counted in transfers already.
    auto* transfer = new ClipboardTransfer(fd, bytes, stallLimitMs, this);
    connect(transfer, &ClipboardTransfer::finished, this, [this, transfer] {
        --transfers;
        transfer->deleteLater();
    });
    transfer->start();
}

void DataControlClipboard::sourceCancelled(Source* source) {
    // The proxy goes from its own event, and is not touched again.
    zwlr_data_control_source_v1_destroy(source->proxy);
    source->proxy = nullptr;
    const bool wasSelection = source == current;
    if (wasSelection)
        current = nullptr;
    // Pastes asked for before still get the picture being encoded.
    if (!source->encoding)
        std::erase_if(sources, [source](const std::unique_ptr<Source>& s) { return s.get() == source; });
    if (wasSelection)
        emit selectionLost();
}

void DataControlClipboard::offerArrived(zwlr_data_control_offer_v1* offer) { offers.push_back(offer); }

void DataControlClipboard::selectionChanged(zwlr_data_control_offer_v1* offer) {
    for (zwlr_data_control_offer_v1* o : offers)
        if (o != offer)
            zwlr_data_control_offer_v1_destroy(o);
    offers.clear();
    if (offer)
        offers.push_back(offer);
}

void DataControlClipboard::deviceFinished() {
    // The seat went away; without a device no selection can be set.
    fail("the compositor withdrew the seat's data-control device");
}
