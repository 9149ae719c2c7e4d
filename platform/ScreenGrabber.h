#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <memory>

// Why a grab read nothing, for the words the user gets.
struct GrabFailure {
    enum class Kind {
        None,
        // The desktop asks the user before a program may read the screen,
        // and has not asked yet.
        NotAllowedYet,
        // The desktop's answer is no.
        Refused,
        // The desktop did not answer in time.
        NoAnswer,
        // Anything else; detail says what.
        Failed,
    };
    Kind kind = Kind::None;
    QString detail;
};

// One way of reading a monitor for a capture. A grab fills raw with the
// monitor's pixels (Format_RGB32, opaque, one picture pixel per screen
// pixel); the editor dims them as it draws. monitor is in virtual-desktop
// pixels, as QScreen::geometry() gives it. False when nothing could be
// read; raw is then unspecified.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    virtual bool grab(const QRect& monitor, QImage& raw) = 0;

    // Readies what the reader keeps from one grab to the next for monitors
    // of that size, so that the first grab costs what later ones do. Asked
    // for once per monitor size, largest first; reads nothing off the screen.
    virtual void prepare(const QSize& monitor);

    // Between these two, the grabs of one capture of several monitors: a
    // reader that reads the whole desktop at once (the portal) reads it
    // once and cuts every monitor out of that one picture.
    virtual void beginCapture() {}
    virtual void endCapture() {}

    // Why the last grab that returned false read nothing.
    virtual GrabFailure lastFailure() const;
    // Whether the desktop must allow this reader before its first grab
    // (the desktop portal on GNOME).
    virtual bool needsPermission() const;

    // The reader for this session: our own xcb one when the program talks to
    // an X server itself; on Qt's wayland platform the first of wlroots
    // screencopy, KWin's ScreenShot2 and the desktop portal's Screenshot
    // that the session offers and lets us use; Qt's otherwise. The log says
    // once which one a Wayland session got.
    static std::unique_ptr<ScreenGrabber> create();
};

// Reads the root window through the program's X connection, by shared
// memory when the server offers it. Where the server will not give us the
// pixels in a layout we read directly (a depth other than 24 or 32 bits, a
// refused request) Qt's copy stands in, so a capture still happens.
class XcbScreenGrabber final : public ScreenGrabber {
public:
    bool grab(const QRect& monitor, QImage& raw) override;
    // The shared segment the server writes into, grown to the monitor and
    // with its pages in memory.
    void prepare(const QSize& monitor) override;
};

// Qt's own copy of the screen, for platform plugins that give us no X
// connection. Slower, and the picture is whatever the plugin can read.
class QtScreenGrabber final : public ScreenGrabber {
public:
    bool grab(const QRect& monitor, QImage& raw) override;

    // The second half of grab: the copy Qt made, in whatever format and size
    // the plugin chose, made into raw of the monitor's size. A plugin that
    // could read nothing hands back a null copy; the monitor then reads as
    // black rather than failing the capture.
    static void fromCopy(const QImage& copy, QSize monitor, QImage& raw);
};
