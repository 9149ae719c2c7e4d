#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/PortalScreenshotGrabber.h"

// The parts of the portal reader that need no portal: which file an answer
// may name, reading it and deleting it, and cutting an output out of the
// picture of the whole desktop. The reader against a portal on a running
// desktop is the end-to-end tests' (test_wayland_kwin.py).

namespace {

using FileId = PortalScreenshotGrabber::FileId;

TEST(PortalScreenshotGrabber, TakesOnlyLocalFilesFromTheAnswer) {
    struct Case {
        const char* uri;
        const char* path;  // empty: refused
    };
    const Case cases[] = {
        {"file:///tmp/Screenshot.png", "/tmp/Screenshot.png"},
        {"file:///home/u/Pictures/Screenshot%20from%202024.png", "/home/u/Pictures/Screenshot from 2024.png"},
        {"file://localhost/tmp/a.png", "/tmp/a.png"},
        {"file:///tmp/%C3%A9t%C3%A9.png", "/tmp/\xC3\xA9t\xC3\xA9.png"},
        {"file://fileserver/share/a.png", ""},
        {"http://example.invalid/a.png", ""},
        {"/tmp/a.png", ""},
        {"file:a.png", ""},
        {"file:///tmp/a.png?b", ""},
        {"file:///tmp/a.png#b", ""},
        {"file:///tmp/a%00b.png", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalScreenshotGrabber::localPath(QString::fromUtf8(c.uri)), QString::fromUtf8(c.path)) << c.uri;
    EXPECT_EQ(PortalScreenshotGrabber::localPath(QStringLiteral("file:///") + QString(5000, QLatin1Char('a'))),
              QString());
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class PortalFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

TEST_F(PortalFiles, ReadsOnlyARegularFileOfBoundedSize) {
    writeBytes(at("shot.png"), "picture bytes");
    writeBytes(at("large.png"), QByteArray(2000, 'x'));
    ASSERT_EQ(symlink(at("shot.png").toUtf8().constData(), at("link.png").toUtf8().constData()), 0);
    ASSERT_EQ(mkfifo(at("fifo.png").toUtf8().constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    struct Case {
        const char* name;
        bool read;
    };
    const Case cases[] = {
        {"shot.png", true},
        {"large.png", false},  // past the bound of this case
        {"link.png", false},   // a link is not followed
        {"fifo.png", false},   // and a FIFO not waited on
        {"folder.png", false},
        {"missing.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        FileId id;
        QString why;
        EXPECT_EQ(PortalScreenshotGrabber::readFile(at(c.name), 1000, bytes, id, why), c.read) << why.toStdString();
        if (c.read) {
            EXPECT_EQ(bytes, QByteArray("picture bytes"));
            struct stat st {};
            ASSERT_EQ(stat(at(c.name).toUtf8().constData(), &st), 0);
            EXPECT_EQ(id.inode, quint64(st.st_ino));
            EXPECT_EQ(id.device, quint64(st.st_dev));
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST_F(PortalFiles, DeletesOnlyTheFileItReadAndOnlyInTheFoldersGiven) {
    const QString mine = at("mine");
    const QString other = at("other");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_TRUE(QDir().mkpath(mine + QStringLiteral("/Pictures")));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(symlink(mine.toUtf8().constData(), at("mine-link").toUtf8().constData()), 0);

    auto readId = [](const QString& path) {
        QByteArray bytes;
        FileId id;
        QString why;
        EXPECT_TRUE(PortalScreenshotGrabber::readFile(path, 1000, bytes, id, why)) << why.toStdString();
        return id;
    };
    struct Case {
        const char* name;
        QString path;
        QStringList folders;
        bool replaced;  // another file put in its place after the read
        bool removed;
    };
    const Case cases[] = {
        {"in a folder given", mine + QStringLiteral("/a.png"), {mine}, false, true},
        {"below a folder given", mine + QStringLiteral("/Pictures/b.png"), {mine}, false, true},
        {"a folder given through a link", mine + QStringLiteral("/c.png"), {at("mine-link")}, false, true},
        {"named through a link to a folder given", at("mine-link") + QStringLiteral("/d.png"), {mine}, false, true},
        {"outside the folders given", other + QStringLiteral("/e.png"), {mine}, false, false},
        {"a folder whose name starts alike", other + QStringLiteral("/f.png"), {at("oth")}, false, false},
        {"the whole machine given as a folder", other + QStringLiteral("/g.png"), {QStringLiteral("/")}, false, false},
        {"replaced after the read", mine + QStringLiteral("/h.png"), {mine}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(c.path, "png");
        const FileId id = readId(c.path);
        if (c.replaced) {
            // Made while the first still exists, so it cannot reuse its inode.
            writeBytes(at("spare"), "someone else's");
            ASSERT_EQ(::rename(at("spare").toUtf8().constData(), c.path.toUtf8().constData()), 0);
        }
        EXPECT_EQ(PortalScreenshotGrabber::removeIfOurs(c.path, id, c.folders), c.removed);
        EXPECT_EQ(QFile::exists(c.path), !c.removed);
    }
}

TEST_F(PortalFiles, DeletesNoLinkNorWhatItPointsAt) {
    const QString target = at("target.png");
    const QString link = at("link.png");
    writeBytes(target, "png");
    ASSERT_EQ(symlink(target.toUtf8().constData(), link.toUtf8().constData()), 0);
    QByteArray bytes;
    FileId id;
    QString why;
    ASSERT_TRUE(PortalScreenshotGrabber::readFile(target, 1000, bytes, id, why));
    // The link's target has the identity read, the link itself is no
    // regular file.
    EXPECT_FALSE(PortalScreenshotGrabber::removeIfOurs(link, id, {dir.path()}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}

TEST(PortalScreenshotGrabber, DecodesPicturesWithinBounds) {
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(qRgb(1, 2, 3));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(small.save(&buffer, "PNG"));
    EXPECT_EQ(PortalScreenshotGrabber::decode(png).size(), QSize(4, 3));

    // A header claiming a side past any desktop: refused before any pixel
    // is decoded, or memory sized for it. A PPM says its size in words.
    EXPECT_TRUE(PortalScreenshotGrabber::decode(QByteArray("P6\n40000 2\n255\n") + QByteArray(12, 'x')).isNull());
    EXPECT_TRUE(PortalScreenshotGrabber::decode(QByteArray("not a picture")).isNull());
    EXPECT_TRUE(PortalScreenshotGrabber::decode(png.left(png.size() / 2)).isNull());
}

// Two outputs side by side at 1x and a third below: the rectangles of the
// desktop picture each one is cut from.
TEST(PortalScreenshotGrabber, FindsTheOutputInThePictureOfTheDesktop) {
    const QRect desktop(0, 0, 3200, 1800);
    struct Case {
        const char* name;
        QRect monitor;
        QRect desktop;
        QSize picture;
        QRect part;
    };
    const Case cases[] = {
        {"one pixel per pixel, first output", {0, 0, 1920, 1080}, desktop, {3200, 1800}, {0, 0, 1920, 1080}},
        {"one pixel per pixel, second output", {1920, 0, 1280, 720}, desktop, {3200, 1800}, {1920, 0, 1280, 720}},
        {"the desktop starting left of zero", {-1280, 0, 1280, 720}, {-1280, 0, 3200, 1080}, {3200, 1080},
         {0, 0, 1280, 720}},
        {"a picture at twice the desktop", {1920, 0, 1280, 720}, desktop, {6400, 3600}, {3840, 0, 2560, 1440}},
        {"a picture at 1.5: the edges rounded", {1001, 0, 999, 501}, desktop, {4800, 2700},
         {1502, 0, 1498, 752}},
        {"the monitor outside the desktop", {3200, 0, 100, 100}, desktop, {3200, 1800}, {}},
        {"an empty picture", {0, 0, 1920, 1080}, desktop, {0, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalScreenshotGrabber::outputRect(c.monitor, c.desktop, c.picture), c.part) << c.name;

    // Outputs side by side at a fractional ratio get parts that touch,
    // neither overlapping nor leaving a column out.
    const QRect left(0, 0, 1001, 700), right(1001, 0, 999, 700);
    const QRect wide(0, 0, 2000, 700);
    const QSize picture(3000, 1050);
    const QRect a = PortalScreenshotGrabber::outputRect(left, wide, picture);
    const QRect b = PortalScreenshotGrabber::outputRect(right, wide, picture);
    EXPECT_EQ(a.right() + 1, b.left());
    EXPECT_EQ(a.left(), 0);
    EXPECT_EQ(b.right(), picture.width() - 1);
}

TEST(PortalScreenshotGrabber, CutsTheOutputOutOpaque) {
    // The desktop picture as portals write it, with alpha, every pixel
    // telling where it came from.
    QImage whole(60, 20, QImage::Format_ARGB32);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            whole.setPixel(x, y, qRgba(x * 4, y * 12, (x + y) & 0xFF, 0xFF));
    QImage raw(3, 3, QImage::Format_ARGB32);
    const QRect desktop(-20, 0, 60, 20);
    ASSERT_TRUE(PortalScreenshotGrabber::cut(whole, QRect(10, 5, 30, 15), desktop, raw));
    ASSERT_EQ(raw.format(), QImage::Format_RGB32);
    ASSERT_EQ(raw.size(), QSize(30, 15));
    for (int y = 0; y < raw.height(); ++y)
        for (int x = 0; x < raw.width(); ++x)
            ASSERT_EQ(reinterpret_cast<const QRgb*>(raw.constScanLine(y))[x], whole.pixel(x + 30, y + 5))
                << "at " << x << "," << y;
    EXPECT_FALSE(PortalScreenshotGrabber::cut(whole, QRect(100, 0, 10, 10), desktop, raw));
}

// The unit tests run without a session bus: no portal reader, and why.
TEST(PortalScreenshotGrabber, WithoutASessionBusThereIsNone) {
    QString why;
    EXPECT_EQ(PortalScreenshotGrabber::create(&why), nullptr);
    EXPECT_FALSE(why.isEmpty());
}

}  // namespace
