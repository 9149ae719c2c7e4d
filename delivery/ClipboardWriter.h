#pragma once

class QImage;
class QString;

// What became of a link or picture handed to the clipboard.
enum class ClipboardWrite {
    // Other programs' paste gets it now.
    Copied,
    // Held until a window of ours has the keyboard focus, which the
    // session's clipboard asks for; the writer tells later whether it went.
    Waiting,
    // It is not on the clipboard (the settings leave the clipboard alone,
    // or nothing could take it).
    NotCopied,
};

// Where a delivery's link and picture go instead of Qt's clipboard, for
// sessions where Qt's clipboard does not reach other programs while no
// window of ours has focus (the link comes back long after the editor has
// closed).
class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;
    virtual ClipboardWrite setText(const QString& text) = 0;
    virtual ClipboardWrite setImage(const QImage& image) = 0;
};
