#include "platform/X11Capture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include "platform/MemoryPages.h"
#include "platform/X11Connection.h"

namespace {

// A shared segment the X server writes a grab into. The capture's picture
// is the segment itself (no copy of 33 MB at 4K), so a segment lives as long
// as the last picture made on it; the newest one is kept from capture to
// capture and grows when a larger monitor is captured.
struct SharedSegment {
    xcb_connection_t* conn = nullptr;
    xcb_shm_seg_t seg = 0;
    int id = -1;
    uchar* data = nullptr;
    size_t size = 0;
    // How much of the segment, from its start, the server has written to:
    // those pages are mapped on both sides.
    size_t residentBytes = 0;

    SharedSegment() = default;
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;
    // Only our mapping goes here: the server's side is given up while the
    // connection surely lives (detachFromServer), and at exit the
    // connection may be gone already.
    ~SharedSegment() {
        if (data)
            shmdt(data);
    }

    bool create(xcb_connection_t* c, size_t wanted) {
        id = shmget(IPC_PRIVATE, wanted, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* p = shmat(id, nullptr, 0);
        // Marked for removal at once: it then disappears with the process
        // even if we never get to release it.
        shmctl(id, IPC_RMID, nullptr);
        if (p == reinterpret_cast<void*>(-1)) {
            id = -1;
            return false;
        }
        data = static_cast<uchar*>(p);
        seg = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 0));
        if (error) {
            free(error);
            shmdt(data);
            data = nullptr;
            id = -1;
            return false;
        }
        conn = c;
        size = wanted;
        return true;
    }

    void detachFromServer() {
        if (conn)
            xcb_shm_detach(conn, seg);
        conn = nullptr;
    }

    // A fresh segment has no pages, and the X server maps the ones it writes
    // one fault at a time: 8000 of them for a 4K monitor, most of the first
    // capture's time. Here the server writes a grab's worth of the segment
    // once, from a scratch pixmap of the screen's depth rather than from the
    // screen; what it holds then is never looked at, and the first capture
    // overwrites it.
    void makeResident(const xcb_screen_t* screen, int width, int height) {
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        if (!data || !conn || residentBytes >= bytes || bytes > size)
            return;
        // Our side reads and writes every page after each grab.
        touchPages(data, bytes);
        const xcb_pixmap_t scratch = xcb_generate_id(conn);
        xcb_generic_error_t* error =
            xcb_request_check(conn, xcb_create_pixmap_checked(conn, screen->root_depth, scratch, screen->root,
                                                              static_cast<uint16_t>(width),
                                                              static_cast<uint16_t>(height)));
        if (error) {
            free(error);  // no room for it on the server: the capture pays, as before
            return;
        }
        xcb_shm_get_image_reply_t* reply =
            xcb_shm_get_image_reply(conn,
                                    xcb_shm_get_image(conn, scratch, 0, 0, static_cast<uint16_t>(width),
                                                      static_cast<uint16_t>(height), ~0u,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                                    &error);
        xcb_free_pixmap(conn, scratch);
        if (reply)
            residentBytes = bytes;
        free(reply);
        free(error);
    }
};

// The newest segment. A picture made on it holds a reference of its own.
std::shared_ptr<SharedSegment> newest;

// Drops the newest segment on the server's side; our mapping goes with the
// last picture made on it.
void retireNewest() {
    if (newest)
        newest->detachFromServer();
    newest.reset();
}

// The newest segment when it fits and no picture is made on it any more,
// else a fresh one in its place; null when none can be made.
SharedSegment* segmentFor(xcb_connection_t* c, size_t bytes) {
    if (newest && newest->conn == c && newest->size >= bytes && newest.use_count() == 1)
        return newest.get();
    retireNewest();
    auto fresh = std::make_shared<SharedSegment>();
    if (!fresh->create(c, bytes))
        return nullptr;
    newest = std::move(fresh);
    return newest.get();
}

// A picture over the newest segment's first bytes, keeping the segment alive.
QImage pictureOnNewest(int w, int h) {
    auto* keep = new std::shared_ptr<SharedSegment>(newest);
    return QImage(newest->data, w, h, static_cast<qsizetype>(w) * 4, QImage::Format_RGB32,
                  [](void* p) { delete static_cast<std::shared_ptr<SharedSegment>*>(p); }, keep);
}


bool shmUnavailable = false;

bool shmAvailable(xcb_connection_t* c) {
    if (shmUnavailable)
        return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present)
        shmUnavailable = true;
    return !shmUnavailable;
}

}  // namespace

void opaqueInto(const uchar* source, qsizetype sourceStride, QImage& rawCapture) {
    const int w = rawCapture.width();
    const int h = rawCapture.height();
    for (int y = 0; y < h; ++y) {
        // Rows of an odd width are only 4-byte aligned: words go in and out
        // through memcpy, which compiles to plain moves all the same.
        const uchar* src = source + y * sourceStride;
        uchar* raw = rawCapture.scanLine(y);
        for (int i = 0; i < w; ++i) {
            uint32_t v;
            std::memcpy(&v, src + i * 4, 4);
            v |= 0xFF000000u;
            std::memcpy(raw + i * 4, &v, 4);
        }
    }
}

bool prepareScreenCapture(const QSize& size) {
    xcb_connection_t* c = X11Connection::current();
    if (!c || size.isEmpty() || !shmAvailable(c))
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return false;  // captures read such a screen through Qt
    const size_t bytes = static_cast<size_t>(size.width()) * size.height() * 4;
    SharedSegment* segment = segmentFor(c, bytes);
    if (!segment)
        return false;
    segment->makeResident(screen, size.width(), size.height());
    return true;
}

bool screenSharesMemory() {
    xcb_connection_t* c = X11Connection::current();
    return c && newest && newest->conn == c && !shmUnavailable;
}

bool captureScreenRect(const QRect& rect, QImage& rawCapture) {
    xcb_connection_t* c = X11Connection::current();
    if (!c || rect.isEmpty())
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Only the common 24/32-bit true-colour layout is read directly.
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return false;

    const int w = rect.width();
    const int h = rect.height();

    const size_t bytes = static_cast<size_t>(w) * h * 4;
    if (shmAvailable(c)) {
        // The last capture's picture may stand on the newest segment; this
        // one replaces it, so it must not keep the segment busy.
        rawCapture = QImage();
        if (SharedSegment* segment = segmentFor(c, bytes)) {
            xcb_shm_get_image_cookie_t cookie = xcb_shm_get_image(
                c, screen->root, static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg, 0);
            xcb_generic_error_t* error = nullptr;
            xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(c, cookie, &error);
            if (reply) {
                free(reply);
                segment->residentBytes = std::max(segment->residentBytes, bytes);
                rawCapture = pictureOnNewest(w, h);
                // In place: each word is read before it is written back opaque.
                opaqueInto(segment->data, static_cast<qsizetype>(w) * 4, rawCapture);
                return true;
            }
            free(error);
        }
        // Fall through to the plain request, which also works remotely.
        retireNewest();
        shmUnavailable = true;
    }
    if (rawCapture.size() != rect.size() || rawCapture.format() != QImage::Format_RGB32)
        rawCapture = QImage(w, h, QImage::Format_RGB32);
    rawCapture.detach();

    // Without shared memory the image comes in bands, since one request is
    // limited in size.
    const int maxRows = std::max(1, static_cast<int>((xcb_get_maximum_request_length(c) * 4 - 64) / (w * 4)));
    for (int top = 0; top < h; top += maxRows) {
        const int rows = std::min(maxRows, h - top);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(rect.x()),
                          static_cast<int16_t>(rect.y() + top), static_cast<uint16_t>(w), static_cast<uint16_t>(rows),
                          ~0u),
            nullptr);
        if (!reply)
            return false;
        QImage rawBand(rawCapture.scanLine(top), w, rows, rawCapture.bytesPerLine(), QImage::Format_RGB32);
        opaqueInto(xcb_get_image_data(reply), static_cast<qsizetype>(w) * 4, rawBand);
        free(reply);
    }
    return true;
}
