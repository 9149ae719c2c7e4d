#pragma once
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <vector>

// Pictures and cursors of the program's own, read once from the resource
// file (resources/pictures/*.png) and kept; only the toolbar's colour strip
// is computed.
namespace Pictures {
// Toolbar background, 501 x 81, Format_RGB32: tool icons, width track and
// the colour strip whose pixels the colour knob picks.
const QImage& toolbarBackground();
// The colour strip's coloured columns in toolbarBackground(): white at the
// first, the hues, black at the last.
inline constexpr int colorStripFirst = 116;
inline constexpr int colorStripLast = 418;
const QImage& colorKnob();      // 15 x 15 ring, transparent around it
const QImage& widthKnob();     // 15 x 15 ring, transparent around it
const QImage& hoverBar();       // 33 x 6
const QImage& pressedFrame();   // 33 x 33 square frame, transparent inside
// The pixelate button, smaller than the tiles of toolbar.png and so a
// picture of its own, with its own cuts of the pressed frame and the hover
// bar: those two lose their middle columns (the frame its middle rows too),
// so that their rounded ends stay as they are.
const QImage& pixelateButton();      // 21 x 21 tile, transparent around its corners
const QImage& pixelatePressedFrame();  // 21 x 21, cut from pressedFrame()
const QImage& pixelateHoverBar();      // 21 x 6, cut from hoverBar()
const QImage& uploadButton();   // 58 x 58
const QImage& backArrow();      // 32 x 20
const QImage& forwardArrow();   // 32 x 20
const QImage& trayIcon();       // 16 x 16, the "TRAY" picture
const std::vector<QImage>& busyFrames();  // 28 frames of 16 x 16
const QImage& popupBackground();  // 317 x 100, close box at (292, 5), 20 x 20
const QImage& folderIcon();     // 16 x 16
const QImage& dragHandle();     // 35 x 37
const QImage& resizeHandle();   // 26 x 24
// "CROSS": hot spot at the centre; "PEN": 32 x 32, hot spot (0, 15).
QCursor crossCursor();
QCursor penCursor();

// The cross comes in these sizes; crossCursorSize picks the one nearest to
// 32 pixels times the screen's device pixel ratio (ties take the bigger).
inline constexpr int crossCursorSizes[] = {32, 48, 64, 96, 128};
int crossCursorSize(qreal devicePixelRatio);
// The cross at one of crossCursorSizes, hot spot at (size / 2, size / 2).
const QImage& crossCursorImage(int size);
const QImage& penCursorImage();  // 32 x 32, pen tip at (0, 15)
// The application icon of the desktop entry, for the program's windows.
QIcon applicationIcon();
}  // namespace Pictures
