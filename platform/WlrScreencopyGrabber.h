#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include "platform/ScreenGrabber.h"

class ScreencopyConnection;

// Reads outputs of a wlroots compositor (sway and its kin) through the
// screencopy protocol, on a Wayland connection of its own: Qt's connection
// and its event queue are never touched, and the compositor is only heard
// from inside grab and prepare, each wait on it bounded (about 2 s in all).
// The picture is the output as it shows it: its transform undone, one
// picture pixel per output pixel, without the pointer. Readers made in one
// process share the connection and the buffer the compositor copies into.
class WlrScreencopyGrabber final : public ScreenGrabber {
public:
    // Null unless WAYLAND_DISPLAY names a compositor that answers in time and
    // offers screencopy and wl_shm; whyNot, when given, then says why.
    static std::unique_ptr<WlrScreencopyGrabber> create(QString* whyNot = nullptr);
    ~WlrScreencopyGrabber() override;

    // raw gets the output's pixel size, which is the monitor's unless the
    // output is scaled. A timeout, a refused copy or a lost connection makes
    // it false, with one line in the log saying why.
    bool grab(const QRect& monitor, QImage& raw) override;
    // Learns from the compositor what buffer the outputs of that size copy
    // into and makes it, pages in memory; copies nothing.
    void prepare(const QSize& monitor) override;

    // What the compositor copied, as it lies in the shared buffer: a size and
    // stride as the compositor gave them, a wl_shm format, whether the rows
    // are stored bottom up (the frame's y_invert flag) and the output's
    // wl_output transform.
    struct Frame {
        const uchar* pixels = nullptr;
        QSize size;
        qsizetype stride = 0;
        uint32_t format = 0;
        bool yInvert = false;
        int transform = 0;
    };
    // The wl_shm formats a frame can be read from: 32-bit words with red
    // and blue either way round, the fourth byte ignored.
    static bool readsFormat(uint32_t format);
    // The preferred one among those offered, the one Qt's RGB32 matches
    // first; -1 when none is readable.
    static int preferredFormat(const uint32_t* formats, int count);
    // The picture the output shows, made from a frame in a readable format:
    // rows put the right way up, the transform undone, red and blue in
    // RGB32's places, every pixel opaque. raw's memory is reused when it
    // already has the size and format. False for a frame that cannot be
    // read (unknown format or transform, a stride too short for its width).
    static bool toPicture(const Frame& frame, QImage& raw);
    // The size of the picture of a size-sized buffer under transform: the
    // sides swap for quarter turns.
    static QSize pictureSize(QSize size, int transform);

private:
    explicit WlrScreencopyGrabber(std::shared_ptr<ScreencopyConnection> connection);
    std::shared_ptr<ScreencopyConnection> connection;
};
