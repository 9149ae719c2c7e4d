#include "platform/X11Capture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include "platform/X11Connection.h"

namespace {

// One shared segment kept from capture to capture; it grows when a larger
// monitor is captured.
struct SharedSegment {
    xcb_connection_t* Conn = nullptr;
    xcb_shm_seg_t Seg = 0;
    int Id = -1;
    uchar* Data = nullptr;
    size_t Size = 0;

    bool Ensure(xcb_connection_t* c, size_t size) {
        if (Conn == c && Data && Size >= size)
            return true;
        Release();
        Id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (Id < 0)
            return false;
        void* p = shmat(Id, nullptr, 0);
        // Marked for removal at once: it then disappears with the process
        // even if we never get to release it.
        shmctl(Id, IPC_RMID, nullptr);
        if (p == reinterpret_cast<void*>(-1)) {
            Id = -1;
            return false;
        }
        Data = static_cast<uchar*>(p);
        Seg = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, Seg, static_cast<uint32_t>(Id), 0));
        if (error) {
            free(error);
            shmdt(Data);
            Data = nullptr;
            Id = -1;
            return false;
        }
        Conn = c;
        Size = size;
        return true;
    }

    void Release() {
        if (Data) {
            if (Conn)
                xcb_shm_detach(Conn, Seg);
            shmdt(Data);
        }
        Conn = nullptr;
        Data = nullptr;
        Id = -1;
        Size = 0;
    }
};

SharedSegment Shm;
bool ShmUnavailable = false;

bool ShmAvailable(xcb_connection_t* c) {
    if (ShmUnavailable)
        return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present)
        ShmUnavailable = true;
    return !ShmUnavailable;
}

}  // namespace

void DimInto(const uchar* Source, qsizetype SourceStride, QImage& RawCapture, QImage& Dimmed) {
    const int w = RawCapture.width();
    const int h = RawCapture.height();
    constexpr uint64_t Opaque = 0xFF000000FF000000ull;
    constexpr uint64_t HalfMask = 0x007F7F7F007F7F7Full;
    for (int y = 0; y < h; ++y) {
        const uchar* src = Source + y * SourceStride;
        // Rows of an odd width are only 4-byte aligned: words go in and out
        // through memcpy, which compiles to plain moves all the same.
        uchar* raw = RawCapture.scanLine(y);
        uchar* dim = Dimmed.scanLine(y);
        const int pairs = w / 2;
        for (int i = 0; i < pairs; ++i) {
            uint64_t v;
            std::memcpy(&v, src + i * 8, 8);
            const uint64_t r = v | Opaque;
            const uint64_t d = ((v >> 1) & HalfMask) | Opaque;
            std::memcpy(raw + i * 8, &r, 8);
            std::memcpy(dim + i * 8, &d, 8);
        }
        if (w & 1) {
            uint32_t v;
            std::memcpy(&v, src + (w - 1) * 4, 4);
            const uint32_t r = v | 0xFF000000u;
            const uint32_t d = ((v >> 1) & 0x007F7F7Fu) | 0xFF000000u;
            std::memcpy(raw + (w - 1) * 4, &r, 4);
            std::memcpy(dim + (w - 1) * 4, &d, 4);
        }
    }
}

bool CaptureScreenRect(const QRect& Rect, QImage& RawCapture, QImage& Dimmed) {
    xcb_connection_t* c = X11Connection::current();
    if (!c || Rect.isEmpty())
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Only the common 24/32-bit true-colour layout is read directly.
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return false;

    const int w = Rect.width();
    const int h = Rect.height();
    if (RawCapture.size() != Rect.size() || RawCapture.format() != QImage::Format_RGB32)
        RawCapture = QImage(w, h, QImage::Format_RGB32);
    if (Dimmed.size() != Rect.size() || Dimmed.format() != QImage::Format_RGB32)
        Dimmed = QImage(w, h, QImage::Format_RGB32);
    RawCapture.detach();
    Dimmed.detach();

    const size_t bytes = static_cast<size_t>(w) * h * 4;
    if (ShmAvailable(c) && Shm.Ensure(c, bytes)) {
        xcb_shm_get_image_cookie_t cookie =
            xcb_shm_get_image(c, screen->root, static_cast<int16_t>(Rect.x()), static_cast<int16_t>(Rect.y()),
                              static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              Shm.Seg, 0);
        xcb_generic_error_t* error = nullptr;
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(c, cookie, &error);
        if (reply) {
            free(reply);
            DimInto(Shm.Data, static_cast<qsizetype>(w) * 4, RawCapture, Dimmed);
            return true;
        }
        free(error);
        // Fall through to the plain request, which also works remotely.
        Shm.Release();
        ShmUnavailable = true;
    }

    // Without shared memory the image comes in bands, since one request is
    // limited in size.
    const int maxRows = std::max(1, static_cast<int>((xcb_get_maximum_request_length(c) * 4 - 64) / (w * 4)));
    for (int top = 0; top < h; top += maxRows) {
        const int rows = std::min(maxRows, h - top);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(Rect.x()),
                          static_cast<int16_t>(Rect.y() + top), static_cast<uint16_t>(w), static_cast<uint16_t>(rows),
                          ~0u),
            nullptr);
        if (!reply)
            return false;
        QImage rawBand(RawCapture.scanLine(top), w, rows, RawCapture.bytesPerLine(), QImage::Format_RGB32);
        QImage dimBand(Dimmed.scanLine(top), w, rows, Dimmed.bytesPerLine(), QImage::Format_RGB32);
        DimInto(xcb_get_image_data(reply), static_cast<qsizetype>(w) * 4, rawBand, dimBand);
        free(reply);
    }
    return true;
}
