#include "platform/WlrScreencopyGrabber.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

// Every exchange with the compositor, from the first request of a grab to
// its last event, fits in this; a compositor slower than that is treated as
// gone for this grab rather than freezing the program.
constexpr int answerMs = 2000;

// Anything the compositor says about sizes is checked against these before
// memory is sized from it.
constexpr uint32_t maxSide = 32768;
constexpr qsizetype maxBufferBytes = qsizetype(1) << 30;
constexpr qsizetype maxNameLength = 256;

// The drm fourcc codes of the two formats with red and blue swapped; the
// two with them in RGB32's places are wl_shm's own 0 and 1.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return uint32_t(uchar(a)) | uint32_t(uchar(b)) << 8 | uint32_t(uchar(c)) << 16 | uint32_t(uchar(d)) << 24;
}
constexpr uint32_t shmArgb8888 = WL_SHM_FORMAT_ARGB8888;
constexpr uint32_t shmXrgb8888 = WL_SHM_FORMAT_XRGB8888;
constexpr uint32_t shmXbgr8888 = fourcc('X', 'B', '2', '4');
constexpr uint32_t shmAbgr8888 = fourcc('A', 'B', '2', '4');
static_assert(shmXbgr8888 == WL_SHM_FORMAT_XBGR8888 && shmAbgr8888 == WL_SHM_FORMAT_ABGR8888);

bool swapsRedAndBlue(uint32_t format) { return format == shmXbgr8888 || format == shmAbgr8888; }

QString boundedName(const char* text) {
    return QString::fromUtf8(text, qsizetype(strnlen(text, maxNameLength)));
}

}  // namespace

bool WlrScreencopyGrabber::readsFormat(uint32_t format) {
    return format == shmXrgb8888 || format == shmArgb8888 || swapsRedAndBlue(format);
}

int WlrScreencopyGrabber::preferredFormat(const uint32_t* formats, int count) {
    // Words already in RGB32's order copy straight; the alpha byte is
    // overwritten either way, so X and A rank alike.
    for (const uint32_t wanted : {shmXrgb8888, shmArgb8888, shmXbgr8888, shmAbgr8888})
        for (int i = 0; i < count; ++i)
            if (formats[i] == wanted)
                return i;
    return -1;
}

QSize WlrScreencopyGrabber::pictureSize(QSize size, int transform) {
    return (transform & 1) ? size.transposed() : size;
}

bool WlrScreencopyGrabber::toPicture(const Frame& frame, QImage& raw) {
    const int w = frame.size.width();
    const int h = frame.size.height();
    if (!frame.pixels || w <= 0 || h <= 0 || frame.stride < qsizetype(w) * 4 || !readsFormat(frame.format) ||
        frame.transform < WL_OUTPUT_TRANSFORM_NORMAL || frame.transform > WL_OUTPUT_TRANSFORM_FLIPPED_270)
        return false;

    // The output shows its buffer turned by its transform; the picture is
    // what it shows. For picture pixel (x, y) the buffer pixel is
    // (bx, by) = (x0 + xx*x + xy*y, y0 + yx*x + yy*y), a row of the picture
    // being a straight walk through the buffer.
    struct Walk {
        int x0, xx, xy, y0, yx, yy;
    };
    Walk m{};
    switch (frame.transform) {
    case WL_OUTPUT_TRANSFORM_NORMAL: m = {0, 1, 0, 0, 0, 1}; break;
    case WL_OUTPUT_TRANSFORM_90: m = {0, 0, 1, h - 1, -1, 0}; break;
    case WL_OUTPUT_TRANSFORM_180: m = {w - 1, -1, 0, h - 1, 0, -1}; break;
    case WL_OUTPUT_TRANSFORM_270: m = {w - 1, 0, -1, 0, 1, 0}; break;
    case WL_OUTPUT_TRANSFORM_FLIPPED: m = {w - 1, -1, 0, 0, 0, 1}; break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_90: m = {0, 0, 1, 0, 1, 0}; break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_180: m = {0, 1, 0, h - 1, 0, -1}; break;
    case WL_OUTPUT_TRANSFORM_FLIPPED_270: m = {w - 1, 0, -1, h - 1, -1, 0}; break;
    }
    // A buffer stored bottom up has buffer row by at memory row h-1-by.
    if (frame.yInvert)
        m = {m.x0, m.xx, m.xy, h - 1 - m.y0, -m.yx, -m.yy};

    const QSize size = pictureSize(frame.size, frame.transform);
    if (raw.size() != size || raw.format() != QImage::Format_RGB32)
        raw = QImage(size, QImage::Format_RGB32);
    if (raw.isNull())
        return false;

    const qsizetype stride = frame.stride;
    const qsizetype stepX = qsizetype(m.xx) * 4 + m.yx * stride;
    const qsizetype stepY = qsizetype(m.xy) * 4 + m.yy * stride;
    const uchar* const start = frame.pixels + qsizetype(m.x0) * 4 + m.y0 * stride;
    const bool swap = swapsRedAndBlue(frame.format);
    const int pw = size.width();
    for (int y = 0; y < size.height(); ++y) {
        const uchar* src = start + y * stepY;
        auto* out = reinterpret_cast<quint32*>(raw.scanLine(y));
        // The buffer's words are little endian whatever the machine; rows of
        // an odd stride are not word aligned, which the unaligned load
        // copes with.
        if (!swap) {
            for (int x = 0; x < pw; ++x, src += stepX)
                out[x] = qFromLittleEndian<quint32>(src) | 0xFF000000u;
        } else {
            for (int x = 0; x < pw; ++x, src += stepX) {
                const quint32 v = qFromLittleEndian<quint32>(src);
                out[x] = (v & 0x0000FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16 | 0xFF000000u;
            }
        }
    }
    return true;
}

// What the compositor told us about one of its outputs.
struct ScreencopyOutput {
    uint32_t global = 0;
    uint32_t version = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    QString name;  // the xdg-output name, or wl_output's from version 4 on
    QString xdgName;
    QPoint logicalPosition;
    QSize logicalSize;
    QSize modeSize;  // the current mode, in the buffer's orientation
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    bool described = false;  // a done event came since it was bound
};

// One frame's events, gathered while a grab waits for them.
struct ScreencopyFrameState {
    struct Offer {
        uint32_t format, width, height, stride;
    };
    std::vector<Offer> offers;
    bool offersDone = false;
    bool ready = false;
    bool failed = false;
    uint32_t flags = 0;
};

class ScreencopyConnection {
public:
    static std::shared_ptr<ScreencopyConnection> open(QString& whyNot);
    ~ScreencopyConnection();
    ScreencopyConnection(const ScreencopyConnection&) = delete;
    ScreencopyConnection& operator=(const ScreencopyConnection&) = delete;

    // False once the connection broke or the compositor withdrew what a
    // grab needs; a new connection is then the only way on.
    bool usable() const { return wl_display_get_error(display) == 0 && manager && shm; }
    bool grab(const QRect& monitor, QImage& raw, QString& why);
    bool prepare(const QSize& monitor, QString& why);

private:
    ScreencopyConnection() = default;

    enum class Wait { Done, TimedOut, Broken };
    Wait dispatchUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline);
    Wait roundtrip(const QDeadlineTimer& deadline);
    // A roundtrip, then another while an output that just came has not been
    // described yet, so its name and place are known.
    Wait refreshOutputs(const QDeadlineTimer& deadline);
    QString waitProblem(Wait wait) const;

    ScreencopyOutput* outputFor(const QRect& monitor);
    void describe(ScreencopyOutput& output);
    // Asks the compositor what buffers a frame of output copies into, and
    // leaves the frame with them in state; null when it did not say in time.
    zwlr_screencopy_frame_v1* offersFor(ScreencopyOutput& output, ScreencopyFrameState& state,
                                        const QDeadlineTimer& deadline, QString& why);
    // The offer to copy into, and the wl_buffer for it; null with why set
    // when none is readable or the memory cannot be had.
    wl_buffer* bufferFor(const ScreencopyFrameState& state, ScreencopyFrameState::Offer& chosen, QString& why);
    bool reserve(qsizetype bytes, QString& why);
    void dropBuffers();

    static void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t version);
    static void registryGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static const wl_registry_listener registryListener;
    static const wl_output_listener outputListener;
    static const zxdg_output_v1_listener xdgOutputListener;
    static const zwlr_screencopy_frame_v1_listener frameListener;

    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* displayOnQueue = nullptr;  // the display wrapped onto our queue
    wl_registry* registry = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    uint32_t managerGlobal = 0;
    uint32_t managerVersion = 0;
    wl_shm* shm = nullptr;
    uint32_t shmGlobal = 0;
    zxdg_output_manager_v1* xdgOutputManager = nullptr;
    std::vector<std::unique_ptr<ScreencopyOutput>> outputs;

    // The memory the compositor copies into: one memfd, kept and grown, and
    // the wl_buffers over its start for the sizes and formats asked so far.
    int memfd = -1;
    uchar* mapped = nullptr;
    qsizetype mappedBytes = 0;
    wl_shm_pool* pool = nullptr;
    struct Buffer {
        wl_buffer* buffer;
        ScreencopyFrameState::Offer offer;
    };
    std::vector<Buffer> buffers;
};

namespace {
// The connection of the readers alive in this process, so that the one
// prepare readies is the one captures use.
std::weak_ptr<ScreencopyConnection>& sharedConnection() {
    static std::weak_ptr<ScreencopyConnection> connection;
    return connection;
}
}  // namespace

const wl_registry_listener ScreencopyConnection::registryListener = {
    &ScreencopyConnection::registryGlobal,
    &ScreencopyConnection::registryGlobalRemove,
};

const wl_output_listener ScreencopyConnection::outputListener = {
    // geometry
    [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) { static_cast<ScreencopyOutput*>(data)->transform = transform; },
    // mode
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) && width > 0 && height > 0 && uint32_t(width) <= maxSide &&
            uint32_t(height) <= maxSide)
            static_cast<ScreencopyOutput*>(data)->modeSize = QSize(width, height);
    },
    // done
    [](void* data, wl_output*) { static_cast<ScreencopyOutput*>(data)->described = true; },
    // scale: screencopy hands over physical pixels, so the scale changes nothing
    [](void*, wl_output*, int32_t) {},
    // name
    [](void* data, wl_output*, const char* name) { static_cast<ScreencopyOutput*>(data)->name = boundedName(name); },
    // description
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener ScreencopyConnection::xdgOutputListener = {
    // logical_position
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        static_cast<ScreencopyOutput*>(data)->logicalPosition = QPoint(x, y);
    },
    // logical_size
    [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        static_cast<ScreencopyOutput*>(data)->logicalSize = QSize(width, height);
    },
    // done: from version 3 on, wl_output's done closes the description
    [](void* data, zxdg_output_v1*) { static_cast<ScreencopyOutput*>(data)->described = true; },
    // name
    [](void* data, zxdg_output_v1*, const char* name) {
        static_cast<ScreencopyOutput*>(data)->xdgName = boundedName(name);
    },
    // description
    [](void*, zxdg_output_v1*, const char*) {},
};

const zwlr_screencopy_frame_v1_listener ScreencopyConnection::frameListener = {
    // buffer
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
        auto* state = static_cast<ScreencopyFrameState*>(data);
        if (state->offers.size() < 64)
            state->offers.push_back({format, width, height, stride});
    },
    // flags
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        static_cast<ScreencopyFrameState*>(data)->flags = flags;
    },
    // ready
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        static_cast<ScreencopyFrameState*>(data)->ready = true;
    },
    // failed
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<ScreencopyFrameState*>(data)->failed = true; },
    // damage: only copy_with_damage asks for it
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    // linux_dmabuf: we copy through shared memory only
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    // buffer_done
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<ScreencopyFrameState*>(data)->offersDone = true; },
};

void ScreencopyConnection::registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                          uint32_t version) {
    auto* self = static_cast<ScreencopyConnection*>(data);
    const auto bind = [&](const wl_interface* wanted, uint32_t upTo) {
        return wl_registry_bind(registry, name, wanted, std::min(version, upTo));
    };
    if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !self->manager) {
        self->managerVersion = std::min(version, 3u);
        self->manager = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 3));
        self->managerGlobal = name;
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm) {
        self->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        self->shmGlobal = name;
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !self->xdgOutputManager) {
        self->xdgOutputManager = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        for (const auto& output : self->outputs)
            self->describe(*output);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && self->outputs.size() < 64) {
        auto output = std::make_unique<ScreencopyOutput>();
        output->global = name;
        output->version = std::min(version, 4u);
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        wl_output_add_listener(output->output, &outputListener, output.get());
        self->describe(*output);
        self->outputs.push_back(std::move(output));
    }
}

void ScreencopyConnection::describe(ScreencopyOutput& output) {
    if (!xdgOutputManager || output.xdgOutput)
        return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputListener, &output);
    output.described = false;
}

namespace {
void destroyOutput(ScreencopyOutput& output) {
    if (output.xdgOutput)
        zxdg_output_v1_destroy(output.xdgOutput);
    if (output.version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output.output);
    else
        wl_output_destroy(output.output);
}
}  // namespace

void ScreencopyConnection::registryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<ScreencopyConnection*>(data);
    for (auto it = self->outputs.begin(); it != self->outputs.end(); ++it)
        if ((*it)->global == name) {
            destroyOutput(**it);
            self->outputs.erase(it);
            return;
        }
    // Without these the connection can read nothing more; the next grab
    // says so and a later reader connects anew.
    if (name == self->managerGlobal && self->manager) {
        zwlr_screencopy_manager_v1_destroy(self->manager);
        self->manager = nullptr;
    } else if (name == self->shmGlobal && self->shm) {
        self->dropBuffers();
        wl_shm_destroy(self->shm);
        self->shm = nullptr;
    }
}

std::shared_ptr<ScreencopyConnection> ScreencopyConnection::open(QString& whyNot) {
    if (auto existing = sharedConnection().lock(); existing && existing->usable())
        return existing;

    const QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    if (socket.isEmpty()) {
        whyNot = QStringLiteral("WAYLAND_DISPLAY is not set");
        return nullptr;
    }
    // libwayland would take a WAYLAND_SOCKET over the name; that descriptor
    // belongs to whoever the session handed it to.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET")) {
        whyNot = QStringLiteral("WAYLAND_SOCKET is set, and that connection is not ours to take");
        return nullptr;
    }
    std::shared_ptr<ScreencopyConnection> self(new ScreencopyConnection);
    self->display = wl_display_connect(socket.constData());
    if (!self->display) {
        whyNot = QStringLiteral("cannot connect to the compositor at %1: %2")
                     .arg(QString::fromLocal8Bit(socket.left(maxNameLength)), QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    // Our objects live on a queue of our own, dispatched only while a grab
    // or prepare waits for them.
    self->queue = wl_display_create_queue(self->display);
    self->displayOnQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(self->display));
    if (!self->queue || !self->displayOnQueue) {
        whyNot = QStringLiteral("out of memory");
        return nullptr;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(self->displayOnQueue), self->queue);
    self->registry = wl_display_get_registry(self->displayOnQueue);
    wl_registry_add_listener(self->registry, &registryListener, self.get());

    const QDeadlineTimer deadline(answerMs);
    if (const Wait wait = self->refreshOutputs(deadline); wait != Wait::Done) {
        whyNot = self->waitProblem(wait);
        return nullptr;
    }
    if (!self->manager) {
        whyNot = QStringLiteral("the compositor offers no wlroots screencopy");
        return nullptr;
    }
    if (!self->shm) {
        whyNot = QStringLiteral("the compositor offers no wl_shm");
        return nullptr;
    }
    sharedConnection() = self;
    return self;
}

void ScreencopyConnection::dropBuffers() {
    for (const Buffer& b : buffers)
        wl_buffer_destroy(b.buffer);
    buffers.clear();
    if (pool)
        wl_shm_pool_destroy(pool);
    pool = nullptr;
}

ScreencopyConnection::~ScreencopyConnection() {
    if (display) {
        dropBuffers();
        for (const auto& output : outputs)
            destroyOutput(*output);
        outputs.clear();
        if (xdgOutputManager)
            zxdg_output_manager_v1_destroy(xdgOutputManager);
        if (manager)
            zwlr_screencopy_manager_v1_destroy(manager);
        if (shm)
            wl_shm_destroy(shm);
        if (registry)
            wl_registry_destroy(registry);
        if (displayOnQueue)
            wl_proxy_wrapper_destroy(displayOnQueue);
        if (queue)
            wl_event_queue_destroy(queue);
        // Flushes the destroy requests on the way out.
        wl_display_disconnect(display);
    }
    if (mapped)
        munmap(mapped, size_t(mappedBytes));
    if (memfd >= 0)
        close(memfd);
}

ScreencopyConnection::Wait ScreencopyConnection::dispatchUntil(const std::function<bool()>& done,
                                                               const QDeadlineTimer& deadline) {
    const int fd = wl_display_get_fd(display);
    for (;;) {
        if (wl_display_dispatch_queue_pending(display, queue) < 0)
            return Wait::Broken;
        if (done())
            return Wait::Done;
        if (deadline.hasExpired())
            return Wait::TimedOut;
        if (wl_display_prepare_read_queue(display, queue) != 0)
            continue;  // events came in meanwhile: dispatch them first
        // Requests go out before we wait for their answers; a full socket is
        // waited on like any other answer.
        bool flushed = false;
        while (!flushed) {
            if (wl_display_flush(display) >= 0) {
                flushed = true;
            } else if (errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                if (poll(&out, 1, int(deadline.remainingTime())) == 0 || deadline.hasExpired()) {
                    wl_display_cancel_read(display);
                    return Wait::TimedOut;
                }
            } else if (errno == EPIPE) {
                flushed = true;  // the compositor hung up: read what it said last
            } else {
                wl_display_cancel_read(display);
                return Wait::Broken;
            }
        }
        pollfd in{fd, POLLIN, 0};
        const int n = poll(&in, 1, int(deadline.remainingTime()));
        if (n <= 0) {
            wl_display_cancel_read(display);
            if (n < 0 && errno != EINTR)
                return Wait::Broken;
            continue;  // a timeout is seen at the top
        }
        if (wl_display_read_events(display) < 0)
            return Wait::Broken;
    }
}

ScreencopyConnection::Wait ScreencopyConnection::roundtrip(const QDeadlineTimer& deadline) {
    bool answered = false;
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_callback* callback = wl_display_sync(displayOnQueue);
    wl_callback_add_listener(callback, &listener, &answered);
    const Wait wait = dispatchUntil([&] { return answered; }, deadline);
    // Gone before it answers, the callback cannot point at a dead flag.
    wl_callback_destroy(callback);
    return wait;
}

ScreencopyConnection::Wait ScreencopyConnection::refreshOutputs(const QDeadlineTimer& deadline) {
    for (int round = 0; round < 3; ++round) {
        if (const Wait wait = roundtrip(deadline); wait != Wait::Done)
            return wait;
        bool allDescribed = true;
        for (const auto& output : outputs)
            allDescribed = allDescribed && output->described;
        if (allDescribed)
            break;
    }
    return Wait::Done;
}

QString ScreencopyConnection::waitProblem(Wait wait) const {
    if (wait == Wait::TimedOut)
        return QStringLiteral("the compositor did not answer within %1 s").arg(answerMs / 1000);
    const int error = wl_display_get_error(display);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        return QStringLiteral("the compositor closed the connection for a protocol error (%1 %2)")
            .arg(interface ? QString::fromLatin1(interface->name) : QStringLiteral("?"))
            .arg(code);
    }
    return QStringLiteral("the connection to the compositor broke: %1")
        .arg(QString::fromLocal8Bit(strerror(error ? error : errno)));
}

ScreencopyOutput* ScreencopyConnection::outputFor(const QRect& monitor) {
    // Qt's wayland plugin names its screens after the outputs, and places
    // them where xdg-output says they are.
    QString name;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (screen->geometry() == monitor) {
            name = screen->name();
            break;
        }
    if (!name.isEmpty())
        for (const auto& output : outputs)
            if (output->xdgName == name || (output->xdgName.isEmpty() && output->name == name))
                return output.get();
    for (const auto& output : outputs)
        if (output->logicalPosition == monitor.topLeft() && output->logicalSize == monitor.size())
            return output.get();
    return nullptr;
}

zwlr_screencopy_frame_v1* ScreencopyConnection::offersFor(ScreencopyOutput& output, ScreencopyFrameState& state,
                                                          const QDeadlineTimer& deadline, QString& why) {
    // No pointer in the picture: the user is about to draw their own.
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(manager, 0, output.output);
    zwlr_screencopy_frame_v1_add_listener(frame, &frameListener, &state);
    // Before version 3 the single buffer event is all there is.
    const bool waitsForDone = managerVersion >= 3;
    const Wait wait = dispatchUntil(
        [&] { return state.failed || (waitsForDone ? state.offersDone : !state.offers.empty()); }, deadline);
    if (wait != Wait::Done || state.failed) {
        why = state.failed ? QStringLiteral("the compositor refused to copy the output") : waitProblem(wait);
        zwlr_screencopy_frame_v1_destroy(frame);
        return nullptr;
    }
    return frame;
}

bool ScreencopyConnection::reserve(qsizetype bytes, QString& why) {
    if (pool && bytes <= mappedBytes)
        return true;
    dropBuffers();
    if (memfd < 0) {
        memfd = memfd_create("clipvane-screencopy", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (memfd < 0) {
            why = QStringLiteral("no shared memory: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // The compositor maps it too; it must never shrink under it.
        fcntl(memfd, F_ADD_SEALS, F_SEAL_SHRINK);
    }
    if (mapped)
        munmap(mapped, size_t(mappedBytes));
    mapped = nullptr;
    mappedBytes = 0;
    if (ftruncate(memfd, bytes) != 0) {
        why = QStringLiteral("no shared memory of %1 bytes: %2")
                  .arg(bytes)
                  .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    void* map = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
    if (map == MAP_FAILED) {
        why = QStringLiteral("cannot map the shared memory: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    mapped = static_cast<uchar*>(map);
    mappedBytes = bytes;
    // Its pages in memory now, not while a grab waits for them.
    std::memset(mapped, 0, size_t(bytes));
    pool = wl_shm_create_pool(shm, memfd, int32_t(bytes));
    return true;
}

wl_buffer* ScreencopyConnection::bufferFor(const ScreencopyFrameState& state, ScreencopyFrameState::Offer& chosen,
                                           QString& why) {
    std::vector<uint32_t> formats;
    std::vector<ScreencopyFrameState::Offer> valid;
    for (const ScreencopyFrameState::Offer& offer : state.offers)
        if (offer.width > 0 && offer.height > 0 && offer.width <= maxSide && offer.height <= maxSide &&
            offer.stride >= offer.width * 4 && qsizetype(offer.stride) * offer.height <= maxBufferBytes) {
            valid.push_back(offer);
            formats.push_back(offer.format);
        }
    const int pick = WlrScreencopyGrabber::preferredFormat(formats.data(), int(formats.size()));
    if (pick < 0) {
        QStringList offered;
        for (const ScreencopyFrameState::Offer& offer : state.offers)
            offered << QStringLiteral("0x%1 %2x%3").arg(offer.format, 0, 16).arg(offer.width).arg(offer.height);
        const QString list = offered.join(QLatin1String(", "));
        why = offered.isEmpty() ? QStringLiteral("the compositor offered no shared-memory buffer")
                                : QStringLiteral("the compositor offered no buffer we read (%1)").arg(list);
        return nullptr;
    }
    chosen = valid[size_t(pick)];
    for (const Buffer& b : buffers)
        if (b.offer.format == chosen.format && b.offer.width == chosen.width && b.offer.height == chosen.height &&
            b.offer.stride == chosen.stride)
            return b.buffer;
    if (!reserve(qsizetype(chosen.stride) * chosen.height, why))
        return nullptr;
    // One buffer per monitor shape is plenty; a few shapes at most are
    // kept, the oldest going first.
    if (buffers.size() >= 4) {
        wl_buffer_destroy(buffers.front().buffer);
        buffers.erase(buffers.begin());
    }
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(chosen.width), int32_t(chosen.height),
                                                  int32_t(chosen.stride), chosen.format);
    buffers.push_back({buffer, chosen});
    return buffer;
}

bool ScreencopyConnection::grab(const QRect& monitor, QImage& raw, QString& why) {
    const QDeadlineTimer deadline(answerMs);
    if (const Wait wait = refreshOutputs(deadline); wait != Wait::Done) {
        why = waitProblem(wait);
        return false;
    }
    if (!manager || !shm) {
        why = QStringLiteral("the compositor withdrew screencopy or wl_shm");
        return false;
    }
    ScreencopyOutput* output = outputFor(monitor);
    if (!output) {
        why = QStringLiteral("no output of the compositor shows the monitor at %1,%2 %3x%4")
                  .arg(monitor.x())
                  .arg(monitor.y())
                  .arg(monitor.width())
                  .arg(monitor.height());
        return false;
    }
    const int transform = output->transform;
    const QString name = output->xdgName.isEmpty() ? output->name : output->xdgName;

    ScreencopyFrameState state;
    zwlr_screencopy_frame_v1* frame = offersFor(*output, state, deadline, why);
    if (!frame) {
        why = QStringLiteral("output %1: %2").arg(name, why);
        return false;
    }
    ScreencopyFrameState::Offer offer{};
    wl_buffer* buffer = bufferFor(state, offer, why);
    Wait wait = Wait::Done;
    if (buffer) {
        zwlr_screencopy_frame_v1_copy(frame, buffer);
        wait = dispatchUntil([&] { return state.ready || state.failed; }, deadline);
    }
    zwlr_screencopy_frame_v1_destroy(frame);
    if (!buffer) {
        why = QStringLiteral("output %1: %2").arg(name, why);
        return false;
    }
    if (wait != Wait::Done || !state.ready) {
        why = QStringLiteral("output %1: %2")
                  .arg(name, wait != Wait::Done ? waitProblem(wait)
                                                : QStringLiteral("the compositor could not copy the output"));
        return false;
    }
    const WlrScreencopyGrabber::Frame copied{mapped,
                                             QSize(int(offer.width), int(offer.height)),
                                             qsizetype(offer.stride),
                                             offer.format,
                                             (state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0,
                                             transform};
    if (!WlrScreencopyGrabber::toPicture(copied, raw)) {
        why = QStringLiteral("output %1: no memory for a %2x%3 picture, or transform %4 unknown")
                  .arg(name)
                  .arg(offer.width)
                  .arg(offer.height)
                  .arg(transform);
        return false;
    }
    return true;
}

bool ScreencopyConnection::prepare(const QSize& monitor, QString& why) {
    const QDeadlineTimer deadline(answerMs);
    if (const Wait wait = refreshOutputs(deadline); wait != Wait::Done) {
        why = waitProblem(wait);
        return false;
    }
    if (!manager || !shm) {
        why = QStringLiteral("the compositor withdrew screencopy or wl_shm");
        return false;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (screen->geometry().size() != monitor)
            continue;
        ScreencopyOutput* output = outputFor(screen->geometry());
        if (!output)
            continue;
        // A frame left uncopied reads nothing off the screen but tells the
        // buffer its copies need.
        ScreencopyFrameState state;
        zwlr_screencopy_frame_v1* frame = offersFor(*output, state, deadline, why);
        if (!frame)
            return false;
        ScreencopyFrameState::Offer offer{};
        const bool made = bufferFor(state, offer, why) != nullptr;
        zwlr_screencopy_frame_v1_destroy(frame);
        wl_display_flush(display);
        if (!made)
            return false;
    }
    return true;
}

WlrScreencopyGrabber::WlrScreencopyGrabber(std::shared_ptr<ScreencopyConnection> connection)
    : connection(std::move(connection)) {}

WlrScreencopyGrabber::~WlrScreencopyGrabber() = default;

std::unique_ptr<WlrScreencopyGrabber> WlrScreencopyGrabber::create(QString* whyNot) {
    QString why;
    std::shared_ptr<ScreencopyConnection> connection = ScreencopyConnection::open(why);
    if (!connection) {
        if (whyNot)
            *whyNot = why;
        return nullptr;
    }
    return std::unique_ptr<WlrScreencopyGrabber>(new WlrScreencopyGrabber(std::move(connection)));
}

bool WlrScreencopyGrabber::grab(const QRect& monitor, QImage& raw) {
    QString why;
    // A compositor that restarted, dropped us or withdrew screencopy is
    // connected to anew.
    if (!connection->usable()) {
        std::shared_ptr<ScreencopyConnection> fresh = ScreencopyConnection::open(why);
        if (!fresh) {
            qWarning("clipvane: capture: wlroots screencopy: %s", qPrintable(why));
            return false;
        }
        connection = std::move(fresh);
    }
    if (connection->grab(monitor, raw, why))
        return true;
    qWarning("clipvane: capture: wlroots screencopy: %s", qPrintable(why));
    return false;
}

void WlrScreencopyGrabber::prepare(const QSize& monitor) {
    QString why;
    if (monitor.isEmpty() || !connection->usable() || connection->prepare(monitor, why))
        return;
    qWarning("clipvane: capture: wlroots screencopy, getting ready: %s", qPrintable(why));
}
