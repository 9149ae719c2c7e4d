// The editor on a scaled output: the picture keeps the output's own pixels
// while Qt lays the window out in logical units (960x540 of them over a
// 1920x1080 output at scale 2) and paints it with a device pixel ratio. One
// view scale turns one into the other; these tests hold the views to it:
// pointer places to picture pixels, the surface painted pixel for pixel, the
// toolbar and the text panel placed and drawn where the picture has them.
// A picture rendered into an image of device pixel ratio 2 stands for the
// window's back buffer on such an output.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QWidget>
#include <climits>
#include <cmath>
#include <optional>
#include "editor/EditorModel.h"
#include "editor/SurfaceView.h"
#include "editor/TextPanel.h"
#include "editor/ToolsPanel.h"
#include "editor/ViewScale.h"

namespace {

// A picture whose every pixel differs from its neighbours, so a picture
// shown shifted, grown or shrunk by one pixel shows.
QImage distinctPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(x & 255, y & 255, (x * 7 + y * 13) & 255));
    return picture;
}

// Where a compositor hands a pointer over: Wayland's fixed-point numbers,
// 1/256 of a logical unit, to the nearest.
double wlFixed(double logical) { return std::round(logical * 256.0) / 256.0; }

std::optional<QRect> inkBox(const QImage& image, const QImage& background) {
    std::optional<QRect> box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background.pixel(x, y))
                box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    return box;
}

// --- the conversions ---------------------------------------------------------------

TEST(ViewScale, EveryDevicePixelIsFoundFromItsEdgeAndItsCentre) {
    // The output's width in its own pixels and in logical units: scale 2,
    // and the fractional ones sway rounds its layout for.
    struct Case {
        int device;
        int logical;
    };
    for (const Case c : {Case{1920, 960}, Case{1920, 1280}, Case{1920, 1536}, Case{1920, 1097}}) {
        const ViewScale view(QSize(c.device, 10), QSize(c.logical, 10));
        const double scale = double(c.device) / c.logical;
        std::vector<int> wrong;
        for (int d = 0; d < c.device; ++d)
            for (const double within : {0.0, 0.5}) {
                const PixelPoint p = view.toPicture(QPointF(wlFixed((d + within) / scale), 0));
                if (p.x != d)
                    wrong.push_back(d);
            }
        EXPECT_TRUE(wrong.empty()) << c.device << " pixels over " << c.logical << " units: pixel " << wrong.front()
                                   << " and " << wrong.size() - 1 << " more found elsewhere";
    }
}

TEST(ViewScale, ConversionsAtScaleTwoAndOneToOne) {
    const ViewScale two(QSize(1920, 1080), QSize(960, 540));
    EXPECT_FALSE(two.isIdentity());
    EXPECT_TRUE(two.isExactAt(2.0));
    EXPECT_FALSE(two.isExactAt(1.0));
    // A pointer half-way through a unit stands on the odd pixel.
    EXPECT_EQ(two.toPicture(QPointF(650.5, 400.5)), (PixelPoint{1301, 801}));
    EXPECT_EQ(two.toPicture(QPointF(650.0, 400.0)), (PixelPoint{1300, 800}));
    EXPECT_EQ(two.toPicture(QPointF(-0.5, -3.0)), (PixelPoint{-1, -6}));
    EXPECT_EQ(two.toPicture(QPoint(3, -2)), QPoint(6, -4));
    EXPECT_EQ(two.toPicture(QSize(500, 80)), QSize(1000, 160));
    EXPECT_EQ(two.toWindow(QPoint(451, 801)), QPoint(225, 400));
    // What to repaint covers every changed pixel; what a repaint shows
    // covers every pixel of the units it paints.
    EXPECT_EQ(two.windowCovering(QRect(5, 5, 1, 1)), QRect(2, 2, 1, 1));
    EXPECT_EQ(two.windowCovering(QRect(3, 3, 2, 2)), QRect(1, 1, 2, 2));
    EXPECT_EQ(two.windowCovering(QRegion(QRect(0, 0, 4, 4)) + QRect(9, 9, 1, 1)),
              QRegion(QRect(0, 0, 2, 2)) + QRect(4, 4, 1, 1));
    EXPECT_EQ(two.pictureCovering(QRect(2, 2, 1, 1)), QRect(4, 4, 2, 2));

    const ViewScale oneAndAHalf(QSize(1920, 1080), QSize(1280, 720));
    EXPECT_FALSE(oneAndAHalf.isExactAt(2.0));
    EXPECT_EQ(oneAndAHalf.toPicture(QSize(500, 80)), QSize(750, 120));
    EXPECT_EQ(oneAndAHalf.pictureCovering(QRect(1, 1, 1, 1)), QRect(1, 1, 2, 2));
    EXPECT_EQ(oneAndAHalf.windowCovering(QRect(1, 1, 2, 2)), QRect(0, 0, 2, 2));

    // One to one every conversion gives back what it is given, and a
    // position rounds to its pixel as it always has on X11.
    const ViewScale one(QSize(1920, 1080), QSize(1920, 1080));
    EXPECT_TRUE(one.isIdentity());
    EXPECT_TRUE(ViewScale().isIdentity());
    EXPECT_TRUE(ViewScale(QSize(), QSize(960, 540)).isIdentity());
    EXPECT_EQ(one.toPicture(QPointF(10.6, 3.4)), (PixelPoint{11, 3}));
    EXPECT_EQ(one.toWindow(QPoint(451, 801)), QPoint(451, 801));
    EXPECT_EQ(one.windowCovering(QRect(5, 5, 1, 1)), QRect(5, 5, 1, 1));
}

TEST(ViewScale, PointsFarOffTheWindowStayWholeNumbers) {
    const ViewScale two(QSize(1920, 1080), QSize(960, 540));
    EXPECT_EQ(two.toPicture(QPointF(1e12, -1e12)), (PixelPoint{INT32_MAX, INT32_MIN}));
    EXPECT_EQ(two.toPicture(QPoint(INT_MAX, INT_MIN)), QPoint(INT_MAX, INT_MIN));
}

// --- the surface -----------------------------------------------------------------

// An editor surface over a picture of that size, in a window of that
// logical size, as the editor window sets one up.
struct Surface {
    EditorModel model;
    ViewScale view;
    QWidget window;
    SurfaceView* surface;
    std::optional<QPoint> pressed;

    Surface(QSize picture, QSize logical) : view(picture, logical) {
        model.captureBuffer() = distinctPicture(picture.width(), picture.height());
        model.startEdit(QRect(QPoint(0, 0), picture));
        model.composeFrame();
        window.resize(logical);
        surface = new SurfaceView(model, view, &window);
        surface->setGeometry(QRect(QPoint(0, 0), logical));
        QObject::connect(surface, &SurfaceView::pressed,
                         [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y) { pressed = QPoint(x, y); });
    }

    // The window painted into a back buffer of that ratio, magenta where
    // nothing was painted.
    QImage painted(qreal ratio) {
        QImage buffer(window.size() * ratio, QImage::Format_RGB32);
        buffer.setDevicePixelRatio(ratio);
        buffer.fill(Qt::magenta);
        window.render(&buffer);
        buffer.setDevicePixelRatio(1.0);
        return buffer;
    }

    // A press as Qt hands it to the widget: the place on the widget rounded
    // to whole units, the window's place as the compositor gave it.
    void pressAt(QPointF inWindow) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(inWindow.toPoint()), inWindow, inWindow, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &event);
    }
};

TEST(SurfaceViewScaled, ShowsTheSurfacePixelForPixelAtTheWindowsRatio) {
    struct Case {
        QSize picture, logical;
        qreal ratio;
    };
    for (const Case& c : {Case{QSize(64, 48), QSize(32, 24), 2.0}, Case{QSize(96, 48), QSize(32, 16), 3.0},
                          Case{QSize(64, 48), QSize(64, 48), 1.0}}) {
        Surface s(c.picture, c.logical);
        EXPECT_EQ(s.painted(c.ratio), s.model.surface()) << c.ratio;
    }
}

TEST(SurfaceViewScaled, AFractionalScaleIsDrawnWholeAndNearTheSurface) {
    // 1.5: sway gives the window a ratio of 2 and scales it down itself.
    Surface s(QSize(96, 72), QSize(64, 48));
    const QImage buffer = s.painted(2.0);
    ASSERT_EQ(buffer.size(), QSize(128, 96));
    int unpainted = 0;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            unpainted += buffer.pixel(x, y) == QColor(Qt::magenta).rgb();
    EXPECT_EQ(unpainted, 0);
    // Each of the buffer's pixels shows about the surface's pixel under
    // its centre, three quarters as far in.
    for (const QPoint at : {QPoint(33, 25), QPoint(90, 10), QPoint(5, 80)}) {
        const QRgb shown = buffer.pixel(at);
        const QRgb under = s.model.surface().pixel(int((at.x() + 0.5) * 0.75), int((at.y() + 0.5) * 0.75));
        EXPECT_NEAR(qRed(shown), qRed(under), 2) << at.x() << "," << at.y();
        EXPECT_NEAR(qGreen(shown), qGreen(under), 2) << at.x() << "," << at.y();
    }
}

TEST(SurfaceViewScaled, APressLandsOnThePixelUnderThePointer) {
    Surface s(QSize(64, 48), QSize(32, 24));
    // Half-way through a unit: Qt's place on the widget says 11, the
    // compositor's says 10.5, and the pixel is the 21st.
    s.pressAt(QPointF(10.5, 7.5));
    ASSERT_TRUE(s.pressed);
    EXPECT_EQ(*s.pressed, QPoint(21, 15));
    s.pressAt(QPointF(0.25, 23.75));
    EXPECT_EQ(*s.pressed, QPoint(0, 47));

    Surface one(QSize(64, 48), QSize(64, 48));
    one.pressAt(QPointF(10, 7));
    ASSERT_TRUE(one.pressed);
    EXPECT_EQ(*one.pressed, QPoint(10, 7));
}

// --- the toolbar and the text panel ----------------------------------------------

TEST(ToolsPanelScaled, StandsAndDragsWhereThePictureHasIt) {
    EditorModel model;
    model.captureBuffer() = distinctPicture(1920, 1080);
    const ViewScale view(QSize(1920, 1080), QSize(960, 540));
    ToolsPanel panel(model, nullptr, 1);
    panel.setViewScale(view);
    model.setToolbarSize(view.toPicture(panel.size()));
    model.startEdit(QRect(0, 0, 1920, 1080));
    // At the centre the toolbar takes 1000x160 of the picture's pixels.
    EXPECT_EQ(model.toolbarPos(), QPoint(960 - 500, 540));
    panel.sync();
    EXPECT_EQ(panel.pos(), QPoint(230, 270));

    // A drag of its background by (3, 5) units moves it by as many units,
    // twice as many of the picture's pixels.
    emit panel.toolsImg->pressed(Qt::LeftButton, Qt::NoModifier, 10, 10);
    emit panel.toolsImg->moved(Qt::LeftButton, Qt::NoModifier, 13, 15);
    EXPECT_EQ(model.toolbarPos(), QPoint(460 + 6, 540 + 10));
    EXPECT_EQ(panel.pos(), QPoint(233, 275));
}

class TextPanelScaled : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(480, 320);
        capture = distinctPicture(960, 640);
        model.addStep(capture);
        model.setColor(0x00FFFF);
        panel = new TextPanel(model, &window);
        panel->setViewScale(view);
        window.show();
    }
    const ViewScale view{QSize(960, 640), QSize(480, 320)};
    QWidget window;
    QImage capture;
    EditorModel model;
    TextPanel* panel = nullptr;
};

TEST_F(TextPanelScaled, OpensAtThePressAndCommitsTextAsLargeAsShown) {
    panel->open(201, 121);
    EXPECT_EQ(panel->pos(), QPoint(100, 60));
    panel->memo->setPlainText(QStringLiteral("I"));
    panel->commitText();
    const auto ink = inkBox(model.history().current(), capture);
    ASSERT_TRUE(ink);

    // The same text at scale 1, at the memo's place there.
    QImage plain(480, 320, QImage::Format_RGB32);
    plain.fill(Qt::black);
    drawTextRows(plain, {QStringLiteral("I")}, 140, 100, panel->fontSizeEdit->value(), 0x00FFFF);
    QImage blank(480, 320, QImage::Format_RGB32);
    blank.fill(Qt::black);
    const auto small = inkBox(plain, blank);
    ASSERT_TRUE(small);
    // Twice as far from the memo's corner (280, 200 in the picture), twice
    // as tall, give or take the face's own rounding at the larger size.
    EXPECT_NEAR(ink->left(), 2 * small->left(), 2);
    EXPECT_NEAR(ink->top(), 2 * small->top(), 2);
    EXPECT_NEAR(ink->height(), 2 * small->height(), 2);
}

TEST_F(TextPanelScaled, ShowsThePictureUnderItPixelForPixel) {
    panel->open(201, 121);
    QImage buffer(panel->size() * 2, QImage::Format_RGB32);
    buffer.setDevicePixelRatio(2);
    buffer.fill(Qt::magenta);
    panel->render(&buffer);
    buffer.setDevicePixelRatio(1);
    // Left of the drag handle the panel shows the picture; so does the
    // empty memo, right of its text margin and below its first row.
    const QPoint corner = panel->pos() * 2;
    const QPoint memo = (panel->pos() + panel->memo->pos()) * 2;
    for (const QPoint at : {QPoint(2, 2), QPoint(12, 150), QPoint(60, 20), QPoint(memo.x() - corner.x() + 100,
                                                                                   memo.y() - corner.y() + 120)})
        EXPECT_EQ(buffer.pixel(at), capture.pixel(corner + at)) << at.x() << "," << at.y();
}

}  // namespace
