#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <jpeglib.h>
#include "delivery/Jpeg.h"

// Rectangles in failure messages as position and size.
[[maybe_unused]] static void PrintTo(const QRect& r, std::ostream* Out) {
    *Out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top to bottom
};

// Decoded with libjpeg itself, so the check does not depend on Qt's plugin.
Decoded decode(const QByteArray& jpeg) {
    Decoded out;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

struct Segment {
    unsigned char marker;
    QByteArray body;  // without marker and length
};

// The marker segments before the entropy-coded data.
std::vector<Segment> segments(const QByteArray& jpeg) {
    std::vector<Segment> out;
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.constData());
    qsizetype i = 2;  // after SOI
    while (i + 4 <= jpeg.size() && p[i] == 0xFF) {
        const unsigned char marker = p[i + 1];
        const int length = (p[i + 2] << 8) | p[i + 3];
        out.push_back({marker, jpeg.mid(i + 4, length - 2)});
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return out;
}

// Smooth in both directions, as photographs mostly are, and different at
// every position, so a region taken from the wrong place shows.
QImage gradient(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 2) % 256, (y * 2) % 256, (x + y) % 256));
    return img;
}

}  // namespace

TEST(encodeJpeg, EmptyOrMissedRegionGivesNoBytes) {
    const QImage img = gradient(40, 30);
    const QRect cases[] = {
        QRect(0, 0, 0, 0),      QRect(10, 10, 0, 10),   QRect(10, 10, 10, 0),
        QRect(20, 20, -10, -10),  // negative size holds nothing; QRect's own & would turn it round
        QRect(40, 0, 20, 30),   // just right of the image: x + width, not right(), is the far edge
        QRect(-20, -20, 20, 20), QRect(0, 30, 40, 20),
    };
    for (const QRect& r : cases)
        EXPECT_TRUE(encodeJpeg(img, r).isEmpty()) << testing::PrintToString(r);
    EXPECT_TRUE(encodeJpeg(QImage(), QRect(0, 0, 10, 10)).isEmpty());
}

// JPEG stops at 65500 pixels a side; the library's refusal must come back as
// no bytes, not end the program.
TEST(encodeJpeg, PictureTooLargeForJpegGivesNoBytes) {
    QImage wide(70000, 2, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    EXPECT_TRUE(encodeJpeg(wide, QRect(0, 0, 70000, 2)).isEmpty());
    EXPECT_FALSE(encodeJpeg(wide, QRect(0, 0, 65000, 2)).isEmpty());
}

// Each region must decode to its own pixels: the size shows the crop, the
// colours the offset (the gradient climbs 2 levels a pixel, so a region
// taken a few pixels off is far outside what quality 100 loses).
TEST(encodeJpeg, DecodesBackToTheRegionsPixels) {
    const QImage img = gradient(120, 90);
    struct Case {
        QRect region;
        QRect expected;  // what is encoded, cut to the image
    };
    const Case cases[] = {
        {QRect(0, 0, 120, 90), QRect(0, 0, 120, 90)},       // whole image
        {QRect(37, 21, 54, 43), QRect(37, 21, 54, 43)},     // inside, odd offsets and sizes
        {QRect(100, 70, 100, 80), QRect(100, 70, 20, 20)},  // past the right and bottom edges
        {QRect(-15, -8, 32, 17), QRect(0, 0, 17, 9)},       // past the left and top edges
        {QRect(60, 45, 1, 1), QRect(60, 45, 1, 1)},         // a single pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.region));
        const Decoded d = decode(encodeJpeg(img, c.region));
        ASSERT_EQ(d.width, c.expected.width());
        ASSERT_EQ(d.height, c.expected.height());
        int worst = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                const QRgb want = img.pixel(c.expected.x() + x, c.expected.y() + y);
                const unsigned char* got = &d.rgb[(static_cast<size_t>(y) * d.width + x) * 3];
                worst = std::max({worst, std::abs(got[0] - qRed(want)), std::abs(got[1] - qGreen(want)),
                                  std::abs(got[2] - qBlue(want))});
            }
        EXPECT_LE(worst, 4);
    }
}

// A picture that is not Format_RGB32 is encoded all the same.
TEST(encodeJpeg, OtherPixelFormatsAreConverted) {
    const QImage img = gradient(32, 16).convertToFormat(QImage::Format_RGB888);
    const Decoded d = decode(encodeJpeg(img, QRect(0, 0, 32, 16)));
    ASSERT_EQ(d.width, 32);
    ASSERT_EQ(d.height, 16);
    EXPECT_NEAR(d.rgb[(5 * 32 + 20) * 3 + 0], qRed(img.pixel(20, 5)), 4);
    EXPECT_NEAR(d.rgb[(5 * 32 + 20) * 3 + 1], qGreen(img.pixel(20, 5)), 4);
}

// Baseline JFIF at quality 100: SOF0 only, every quantisation value 1, the
// library's default 2x2 luminance sampling.
TEST(encodeJpeg, IsBaselineJfifAtQuality100) {
    const QByteArray jpeg = encodeJpeg(gradient(50, 40), QRect(3, 4, 45, 33));
    ASSERT_GE(jpeg.size(), 4);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[jpeg.size() - 2]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[jpeg.size() - 1]), 0xD9);

    int sof0 = 0, tables = 0;
    bool jfif = false;
    for (const Segment& s : segments(jpeg)) {
        if (s.marker == 0xE0)
            jfif = s.body.startsWith(QByteArray("JFIF\0", 5));
        EXPECT_FALSE(s.marker >= 0xC1 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
                     s.marker != 0xCC)
            << "not a baseline frame: marker " << std::hex << int(s.marker);
        if (s.marker == 0xDB) {
            // Each table: precision/id byte, then 64 values (8-bit precision).
            for (qsizetype i = 0; i < s.body.size(); i += 65) {
                EXPECT_EQ(static_cast<unsigned char>(s.body[i]) >> 4, 0) << "16-bit table";
                for (int k = 1; k <= 64; ++k)
                    ASSERT_EQ(static_cast<unsigned char>(s.body[i + k]), 1) << "value " << k;
                ++tables;
            }
        }
        if (s.marker == 0xC0) {
            ++sof0;
            const auto* b = reinterpret_cast<const unsigned char*>(s.body.constData());
            EXPECT_EQ(b[0], 8);                 // bits per sample
            EXPECT_EQ((b[1] << 8) | b[2], 33);  // height
            EXPECT_EQ((b[3] << 8) | b[4], 45);  // width
            ASSERT_EQ(b[5], 3);                 // components
            EXPECT_EQ(b[7], 0x22);              // Y sampled 2x2
            EXPECT_EQ(b[10], 0x11);
            EXPECT_EQ(b[13], 0x11);
        }
    }
    EXPECT_TRUE(jfif);
    EXPECT_EQ(sof0, 1);
    EXPECT_EQ(tables, 2);
}

// Every setting but the quality at the library's defaults means the same bytes
// as libjpeg-turbo's own command-line encoder makes of the same pixels. Pure
// noise compresses worst of all and makes the output buffer grow on the way.
TEST(encodeJpeg, SameBytesAsCjpegAtQuality100) {
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (cjpeg.isEmpty())
        GTEST_SKIP() << "cjpeg is not installed";
    std::srand(7);
    QImage mixed(67, 45, QImage::Format_RGB32);
    for (int y = 0; y < mixed.height(); ++y)
        for (int x = 0; x < mixed.width(); ++x)
            mixed.setPixel(x, y, qRgb((x * 3 + std::rand() % 20) % 256, (y * 5) % 256, std::rand() % 256));
    QImage noise(802, 603, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(std::rand() % 256, std::rand() % 256, std::rand() % 256));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::pair<QImage, QRect> cases[] = {{mixed, QRect(5, 3, 61, 41)}, {noise, QRect(1, 2, 800, 600)}};
    for (const auto& [img, region] : cases) {
        const QString ppm = dir.filePath(QStringLiteral("region.ppm"));
        QFile f(ppm);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("P6\n%1 %2\n255\n").arg(region.width()).arg(region.height()).toLatin1());
        for (int y = region.y(); y < region.y() + region.height(); ++y)
            for (int x = region.x(); x < region.x() + region.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                const char rgb[3] = {char(qRed(p)), char(qGreen(p)), char(qBlue(p))};
                f.write(rgb, 3);
            }
        f.close();

        QProcess process;
        process.start(cjpeg, {QStringLiteral("-quality"), QStringLiteral("100"), ppm});
        ASSERT_TRUE(process.waitForFinished(20000));
        ASSERT_EQ(process.exitCode(), 0);
        const QByteArray expected = process.readAllStandardOutput();
        const QByteArray got = encodeJpeg(img, region);
        EXPECT_EQ(got.size(), expected.size()) << img.width() << "x" << img.height();
        EXPECT_TRUE(got == expected) << img.width() << "x" << img.height();
    }
}
