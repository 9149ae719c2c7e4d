#include <gtest/gtest.h>

#include <QImage>
#include <tuple>
#include <vector>
#include "app/CaptureScreen.h"
#include "app/TrayMenu.h"
#include "editor/Color.h"
#include "platform/VirtualKeys.h"
#include "platform/X11Capture.h"

namespace {

// The reference for the word-wide dimInto: the dimming written out channel
// by channel. Each channel c becomes (c x Factor) >> 6 on its 16-bit value
// (c x 257), narrowed back by taking the high byte; the capture dims with
// Factor 32.
Color scaleColor(Color colour, int8_t factor) {
    Color result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t v = (static_cast<uint32_t>(colour) >> shift) & 0xFF;
        const uint32_t wide = (v * 257u * static_cast<uint32_t>(static_cast<uint8_t>(factor))) >> 6;
        result |= static_cast<Color>(((wide >> 8) & 0xFF) << shift);
    }
    return result;
}

TEST(scaleColor, HalvesEveryChannelAtFactor32) {
    const std::vector<std::pair<Color, Color>> cases = {
        {0xFFFFFF, 0x7F7F7F}, {0x030201, 0x010100}, {0x000000, 0x000000}, {0x80FF01, 0x407F00}};
    for (auto [in, out] : cases)
        EXPECT_EQ(scaleColor(in, 32), out) << std::hex << in;
}

// The word-wide dimming must agree with scaleColor on every channel value,
// in both halves of a 64-bit word and in an odd last column.
TEST(dimInto, AgreesWithScaleColorForEveryLevel) {
    const int width = 257;  // odd: the last pixel takes the single-pixel path
    std::vector<uint32_t> source(width);
    for (int x = 0; x < width; ++x) {
        const uint32_t v = static_cast<uint32_t>(x % 256);
        source[x] = (v << 16) | (((v * 7) & 0xFF) << 8) | ((255 - v) & 0xFF);  // no alpha, as X delivers it
    }
    QImage raw(width, 1, QImage::Format_RGB32), dimmed(width, 1, QImage::Format_RGB32);
    dimInto(reinterpret_cast<const uchar*>(source.data()), width * 4, raw, dimmed);
    for (int x = 0; x < width; ++x) {
        const QRgb r = raw.pixel(x, 0), d = dimmed.pixel(x, 0);
        EXPECT_EQ(r, source[x] | 0xFF000000u) << x;
        const Color expected = scaleColor(static_cast<Color>(qRed(r) | qGreen(r) << 8 | qBlue(r) << 16), 32);
        EXPECT_EQ(qRed(d), expected & 0xFF) << x;
        EXPECT_EQ(qGreen(d), (expected >> 8) & 0xFF) << x;
        EXPECT_EQ(qBlue(d), (expected >> 16) & 0xFF) << x;
        EXPECT_EQ(qAlpha(d), 255) << x;
    }
}

TEST(chooseMonitor, PicksByIndexContainmentOrNearness) {
    const QList<QRect> monitors = {QRect(0, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080), QRect(1920, 200, 1280, 1024)};
    const std::vector<std::tuple<int, QPoint, int>> cases = {
        {-1, QPoint(10, 10), 0},        {-1, QPoint(-1, 500), 1},        {-1, QPoint(1920, 300), 2},
        {-1, QPoint(2500, 50), 2},      {-1, QPoint(-3000, -50), 1},     {1, QPoint(10, 10), 1},
        {2, QPoint(-100, 0), 2},        {3, QPoint(10, 10), -1},         {-1, QPoint(1919, 1079), 0},
    };
    for (const auto& [index, pointer, expected] : cases)
        EXPECT_EQ(chooseMonitor(monitors, index, pointer), expected) << index << " " << pointer.x() << "," << pointer.y();
    EXPECT_EQ(chooseMonitor({}, -1, QPoint()), -1);
}

TEST(TrayMenu, OneCaptureItemPerMonitor) {
    auto captions = [](int monitors) {
        QStringList list;
        for (const TrayMenuItem& item : trayMenuItems(monitors))
            list << item.caption;
        return list.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_EQ(captions(1), "&Print screen|&History|Se&ttings|&About|-|E&xit");
    EXPECT_EQ(captions(3),
              "&Print screen|Print screen (monitor 2)|Print screen (monitor 3)|&History|Se&ttings|&About|-|E&xit");
    const QList<TrayMenuItem> items = trayMenuItems(3);
    EXPECT_EQ(items[0].monitorIndex, 0);
    EXPECT_EQ(items[1].monitorIndex, 1);
    EXPECT_EQ(items[2].monitorIndex, 2);
}

TEST(TrayMenu, AboutCaptionCarriesTheBuildVersion) { EXPECT_EQ(aboutCaption().toStdString(), "Clipvane v 2.1.0.0"); }

TEST(VirtualKeys, MapsBothWays) {
    const std::vector<std::pair<uint16_t, uint32_t>> cases = {
        {44, 0xff61 /* Print */}, {'P', 'p'}, {'7', '7'}, {13, 0xff0d}, {32, ' '}, {112, 0xffbe /* F1 */},
        {123, 0xffc9 /* F12 */},  {96, 0xffb0 /* KP_0 */}, {27, 0xff1b}};
    for (auto [vk, sym] : cases) {
        EXPECT_EQ(VirtualKeys::toKeysym(vk), sym) << vk;
        EXPECT_EQ(VirtualKeys::fromKeysym(sym), vk) << vk;
    }
    EXPECT_EQ(VirtualKeys::fromKeysym('Z'), 'Z');
    EXPECT_EQ(VirtualKeys::fromKeysym(0xffb1 /* KP_1 */), 97);  // not the main keyboard's "1"
    EXPECT_EQ(VirtualKeys::toKeysym(0), 0u);
}

}  // namespace

namespace {
TEST(VirtualKeys, OfKeyEventPrefersTheKeysymAndKeepsKeypadApart) {
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_1, false, 0), '1');
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_1, true, 0), 97);
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_1, true, 0xffb1 /* KP_1 */), 97);
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Exclam, false, '!'), '1');  // Shift+1 on the main keyboard
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Z, false, 'Z'), 'Z');
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Return, false, 0), 13);
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Enter, true, 0xff8d /* KP_Enter */), 13);
}
}  // namespace
