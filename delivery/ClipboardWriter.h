#pragma once

class QImage;
class QString;

// Where a delivery's link and picture go instead of Qt's clipboard, for
// sessions where Qt's clipboard does not reach other programs while no
// window of ours has focus (the link comes back long after the editor has
// closed).
class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;
    virtual void setText(const QString& text) = 0;
    virtual void setImage(const QImage& image) = 0;
};
