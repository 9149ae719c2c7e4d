// One-off: writes the pictures that Pictures.cpp draws by code into PNG files
// next to this file, so that they can live in the resource file from now on.
// Each file is read back and compared pixel for pixel with the drawn picture
// (in the picture's own format) before the tool reports success.
//
// Build against the resources library of a build folder and run it there:
//   g++ -std=c++20 -fPIC -I. resources/pictures/export-pictures.cpp \
//       build/libclipvane_resources.a $(pkg-config --cflags --libs Qt6Widgets) \
//       -o /tmp/export-pictures
//   QT_QPA_PLATFORM=offscreen /tmp/export-pictures resources/pictures
#include "resources/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

bool Export(const QDir& dir, const QString& name, const QImage& picture) {
    const QString path = dir.filePath(name);
    if (!picture.save(path, "PNG", 0)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    const QImage back = QImage(path).convertToFormat(picture.format());
    if (back != picture) {
        std::fprintf(stderr, "%s does not read back as drawn\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(name), picture.width(), picture.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: export-pictures <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));

    // The colour strip and its frame are computed when the toolbar loads, so
    // the file leaves their place in the plain background colour.
    QImage toolbar = Pictures::ToolbarBackground().copy();
    QPainter(&toolbar).fillRect(QRect(QPoint(115, 62), QPoint(419, 68)), QColor(23, 18, 21));

    // The busy frames sit side by side in one strip, first frame on the left.
    const auto& frames = Pictures::BusyFrames();
    QImage busy(16 * int(frames.size()), 16, frames.front().format());
    busy.fill(Qt::transparent);
    {
        QPainter p(&busy);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (std::size_t i = 0; i < frames.size(); ++i) p.drawImage(16 * int(i), 0, frames[i]);
    }

    bool ok = Export(dir, "toolbar.png", toolbar) &&
              Export(dir, "color-knob.png", Pictures::ColorKnob()) &&
              Export(dir, "width-knob.png", Pictures::VolumeKnob()) &&
              Export(dir, "hover-bar.png", Pictures::HoverBar()) &&
              Export(dir, "pressed-frame.png", Pictures::PressedFrame()) &&
              Export(dir, "upload-button.png", Pictures::UploadButton()) &&
              Export(dir, "back-arrow.png", Pictures::BackArrow()) &&
              Export(dir, "forward-arrow.png", Pictures::ForwardArrow()) &&
              Export(dir, "tray.png", Pictures::TrayIcon()) &&
              Export(dir, "tray-busy.png", busy) &&
              Export(dir, "popup.png", Pictures::PopupBackground()) &&
              Export(dir, "folder.png", Pictures::FolderIcon()) &&
              Export(dir, "drag-handle.png", Pictures::DragHandle()) &&
              Export(dir, "resize-handle.png", Pictures::ResizeHandle()) &&
              Export(dir, "cursor-pen.png", Pictures::PenCursorImage());
    for (int size : Pictures::CrossCursorSizes)
        ok = ok && Export(dir, QStringLiteral("cursor-cross-%1.png").arg(size),
                          Pictures::CrossCursorImage(size));
    return ok ? 0 : 1;
}
