#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "delivery/Export.h"

// Rectangles in failure messages as position and size.
[[maybe_unused]] static void PrintTo(const QRect& R, std::ostream* Out) {
    *Out << "QRect(" << R.x() << ", " << R.y() << ", " << R.width() << ", " << R.height() << ")";
}

namespace {

QImage Pattern(int W, int H) {
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 13) % 256));
    return img;
}

QSize JpegSize(const QByteArray& Jpeg) {
    return QImage::fromData(Jpeg, "JPEG").size();
}

QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

QStringList Entries(const QString& Dir) {
    return QDir(Dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

const QDateTime Example(QDate(2024, 3, 5), QTime(14, 7, 9));

}  // namespace

// Selections are position and size; the far edges are x + width and
// y + height, never QRect's inclusive right() and bottom().
TEST(ExportRect, CutsTheSelectionToTheImage) {
    const QImage img(1920, 1080, QImage::Format_RGB32);
    struct Case {
        QRect Sel, Want;
    };
    const Case cases[] = {
        {QRect(100, 50, 300, 200), QRect(100, 50, 300, 200)},      // inside
        {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},        // exactly the image
        {QRect(1800, 1000, 500, 200), QRect(1800, 1000, 120, 80)}, // past right and bottom
        {QRect(-300, -20, 450, 110), QRect(0, 0, 150, 90)},        // past left and top
        {QRect(-5, -5, 3005, 2005), QRect(0, 0, 1920, 1080)},      // around the image
        {QRect(960, 540, 0, 0), QRect(960, 540, 0, 0)},            // empty, as after a capture
        {QRect(2000, 100, 100, 100), QRect(2000, 100, 0, 100)},    // wholly right of the image
        {QRect(100, -300, 100, 200), QRect(100, 0, 100, 0)},       // wholly above it
        {QRect(300, 250, -200, -200), QRect(300, 250, 0, 0)},      // negative size: not turned round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Sel));
        const QRect got = ExportRect(c.Sel, img);
        EXPECT_EQ(got, c.Want);
        EXPECT_GE(got.width(), 0);
        EXPECT_GE(got.height(), 0);
    }
}

TEST(EncodeRegion, CropsTheCurrentStepToTheSelection) {
    const QImage capture = Pattern(1920, 1080);
    struct Case {
        QRect Sel;
        QSize Want;  // empty: no JPEG at all
    };
    const Case cases[] = {
        {QRect(100, 50, 300, 200), QSize(300, 200)},
        {QRect(1700, 50, 900, 200), QSize(220, 200)},  // a drag that ended beyond the right edge is cut there
        {QRect(960, 540, 0, 0), QSize()},
        {QRect(400, 250, -300, -200), QSize()},        // negative size: nothing, not the flipped rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Sel));
        const QByteArray jpeg = EncodeRegion(capture, c.Sel);
        if (c.Want.isEmpty())
            EXPECT_TRUE(jpeg.isEmpty());
        else
            EXPECT_EQ(JpegSize(jpeg), c.Want);
    }
}

// The picture encoded is the one handed in (the editor passes its current
// undo step), not some other copy of the capture.
TEST(EncodeRegion, EncodesThePixelsOfTheGivenImage) {
    QImage annotated = Pattern(200, 100);
    annotated.fill(qRgb(200, 30, 30));

    const QImage decoded = QImage::fromData(EncodeRegion(annotated, QRect(30, 20, 120, 60)), "JPEG");
    ASSERT_EQ(decoded.size(), QSize(120, 60));
    const QRgb p = decoded.pixel(60, 30);
    EXPECT_NEAR(qRed(p), 200, 4);
    EXPECT_NEAR(qGreen(p), 30, 4);
    EXPECT_NEAR(qBlue(p), 30, 4);
}

TEST(ClipboardPicture, IsTheSelectionWithBlackOutsideTheImage) {
    const QImage pattern = Pattern(64, 48);
    struct Case {
        QImage Current;
        QRect Sel;
    };
    const Case cases[] = {
        {pattern, QRect(10, 5, 30, 20)},
        {pattern, QRect(50, 40, 30, 20)},
        {pattern, QRect(-6, -4, 16, 12)},
        {pattern, QRect(-2, -2, 72, 54)},
        {pattern, QRect(70, 0, 10, 10)},
        {pattern.convertToFormat(QImage::Format_RGB888), QRect(-3, 40, 20, 12)},  // converted first
        {QImage(), QRect(0, 0, 4, 3)},  // no picture at all: all black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Sel));
        const QImage pic = ClipboardPicture(c.Current, c.Sel);
        ASSERT_EQ(pic.size(), c.Sel.size());
        EXPECT_EQ(pic.format(), QImage::Format_RGB32);
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x) {
                const int sx = c.Sel.x() + x, sy = c.Sel.y() + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.Current.width() && sy < c.Current.height();
                const QRgb want = inside ? qRgb(sx % 256, sy % 256, (sx * 7 + sy * 13) % 256) : qRgb(0, 0, 0);
                ASSERT_EQ(pic.pixel(x, y), want) << "at " << x << "," << y;
            }
    }
}

TEST(ClipboardPicture, SelectionWithoutAreaGivesANullImage) {
    const QImage current = Pattern(64, 48);
    for (const QRect& sel : {QRect(5, 5, 0, 15), QRect(5, 5, 15, 0), QRect(40, 25, -30, -20)})
        EXPECT_TRUE(ClipboardPicture(current, sel).isNull()) << testing::PrintToString(sel);
}

TEST(SaveFileName, StampsTheLocalTimeAfterTheFolder) {
    struct Case {
        QString Dir;
        QDateTime Now;
        QString Want;
    };
    const Case cases[] = {
        {"/home/u/shots", Example, "/home/u/shots/2024-03-05_14-07-09.jpg"},
        {"/home/u/shots/", Example, "/home/u/shots//2024-03-05_14-07-09.jpg"},  // separator always added
        {"", Example, "/2024-03-05_14-07-09.jpg"},
        {"pics", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)), "pics/2025-12-31_23-59-59.jpg"},
        {"/p q", QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0)), "/p q/2024-01-02_00-00-00.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveFileName(c.Dir, c.Now), c.Want);
}

class SaveRegionTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    QString Name(const QString& Leaf) const { return Dir.filePath(Leaf); }
    QTemporaryDir Dir;
    const QByteArray Jpeg = EncodeJpeg(Pattern(30, 20), QRect(0, 0, 30, 20));
};

TEST_F(SaveRegionTest, WritesTheBytesUnderTheStampedNameAndNothingElse) {
    const TSaveResult r = SaveRegion(Jpeg, Dir.path(), Example);
    EXPECT_FALSE(r.Failed()) << r.Error.toStdString();
    EXPECT_EQ(r.Path, Name("2024-03-05_14-07-09.jpg"));
    EXPECT_EQ(ReadFile(r.Path), Jpeg);
    EXPECT_EQ(Entries(Dir.path()), QStringList{"2024-03-05_14-07-09.jpg"});  // no temporary file left
    // An ordinary file, readable by others as the umask allows.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(r.Path).constData(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(SaveRegionTest, SameSecondNeverReplacesAFile) {
    WriteFile(Name("2024-03-05_14-07-09.jpg"), "earlier");
    WriteFile(Name("2024-03-05_14-07-09_3.jpg"), "other");
    const QByteArray second = EncodeJpeg(Pattern(10, 10), QRect(0, 0, 10, 10));

    EXPECT_EQ(SaveRegion(Jpeg, Dir.path(), Example).Path, Name("2024-03-05_14-07-09_2.jpg"));
    EXPECT_EQ(SaveRegion(second, Dir.path(), Example).Path, Name("2024-03-05_14-07-09_4.jpg"));

    EXPECT_EQ(ReadFile(Name("2024-03-05_14-07-09.jpg")), "earlier");
    EXPECT_EQ(ReadFile(Name("2024-03-05_14-07-09_2.jpg")), Jpeg);
    EXPECT_EQ(ReadFile(Name("2024-03-05_14-07-09_3.jpg")), "other");
    EXPECT_EQ(ReadFile(Name("2024-03-05_14-07-09_4.jpg")), second);
    EXPECT_EQ(Entries(Dir.path()).size(), 4);
}

// Deliveries racing for one name each get a file of their own, whole.
TEST_F(SaveRegionTest, ConcurrentSavesInOneSecondAllSurvive) {
    constexpr int Threads = 6, Each = 5;
    std::vector<QByteArray> payloads;
    for (int t = 0; t < Threads; ++t)
        payloads.push_back(QByteArray(1000 + t * 777, char('a' + t)));
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < Each; ++i)
                SaveRegion(payloads[t], Dir.path(), Example);
        });
    for (auto& w : workers)
        w.join();

    const QStringList files = Entries(Dir.path());
    ASSERT_EQ(files.size(), Threads * Each) << files.join(' ').toStdString();
    std::vector<int> seen(Threads, 0);
    for (const QString& f : files) {
        EXPECT_TRUE(f.startsWith("2024-03-05_14-07-09") && f.endsWith(".jpg")) << f.toStdString();
        const QByteArray data = ReadFile(Name(f));
        ASSERT_FALSE(data.isEmpty());
        const int t = data[0] - 'a';
        ASSERT_TRUE(t >= 0 && t < Threads);
        EXPECT_EQ(data, payloads[t]) << f.toStdString();
        ++seen[t];
    }
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(seen[t], Each);
}

TEST_F(SaveRegionTest, EmptyJpegWritesNothing) {
    const TSaveResult r = SaveRegion(QByteArray(), Dir.path(), Example);
    EXPECT_FALSE(r.Failed());
    EXPECT_TRUE(r.Path.isEmpty());
    EXPECT_TRUE(Entries(Dir.path()).isEmpty());
}

TEST_F(SaveRegionTest, FolderThatCannotTakeTheFileGivesTheMessage) {
    WriteFile(Name("plain-file"), "x");
    const QString cases[] = {Name("missing"), Name("missing/deeper"), Name("plain-file"), QString()};
    for (const QString& dir : cases) {
        const TSaveResult r = SaveRegion(Jpeg, dir, Example);
        EXPECT_TRUE(r.Path.isEmpty());
        EXPECT_EQ(r.Error, "Unable to create file \"" + dir + "/2024-03-05_14-07-09.jpg\"");
    }
    EXPECT_FALSE(QDir(Name("missing")).exists());  // the folder is not made
    EXPECT_EQ(Entries(Dir.path()), QStringList{"plain-file"});
}

TEST_F(SaveRegionTest, ReadOnlyFolderGivesTheMessageAndNoFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString folder = Name("ro");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const TSaveResult r = SaveRegion(Jpeg, folder, Example);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(r.Error, "Unable to create file \"" + folder + "/2024-03-05_14-07-09.jpg\"");
    EXPECT_TRUE(Entries(folder).isEmpty());
}

// The failure and exit paths: the images folder first, the fallback folder
// only when that fails, asked for only then, and one file in all.
TEST_F(SaveRegionTest, OrFallbackTriesTheFallbackOnlyWhenTheImagesFolderFails) {
    ASSERT_TRUE(QDir().mkdir(Name("images")));
    ASSERT_TRUE(QDir().mkdir(Name("fallback")));
    WriteFile(Name("plain-file"), "x");
    const QString stamp = "/2024-03-05_14-07-09.jpg";
    const QString images = Name("images"), fallback = Name("fallback"), missing = Name("missing"),
                  blocked = Name("plain-file");
    struct Case {
        const char* What;
        QString ImagesDir;
        QString Fallback;  // "-": no fallback function at all
        bool WantAsked;
        QString WantPath;
        QString WantError;
    };
    const Case cases[] = {
        {"images folder takes it", images, fallback, false, images + stamp, {}},
        {"missing images folder", missing, fallback, true, fallback + stamp, {}},
        {"empty images setting", QString(), fallback, true, fallback + stamp, {}},
        {"images folder is a file", blocked, fallback, true, fallback + stamp, {}},
        {"both fail", missing, blocked, true, {},
         "Unable to create file \"" + missing + stamp + "\"\nUnable to create file \"" + blocked + stamp + "\""},
        {"no fallback known", missing, QString(), true, {}, "Unable to create file \"" + missing + stamp + "\""},
        {"fallback is the same folder", missing, missing + "/", true, {},
         "Unable to create file \"" + missing + stamp + "\""},
        {"no fallback function", missing, "-", false, {}, "Unable to create file \"" + missing + stamp + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        for (const QString& dir : {images, fallback})
            for (const QString& f : Entries(dir))
                QFile::remove(dir + '/' + f);
        int asked = 0;
        std::function<QString()> fallbackDir;
        if (c.Fallback != "-")
            fallbackDir = [&] {
                ++asked;
                return c.Fallback;
            };
        const TSaveResult r = SaveRegionOrFallback(Jpeg, c.ImagesDir, fallbackDir, Example);
        EXPECT_EQ(asked > 0, c.WantAsked);
        EXPECT_LE(asked, 1);
        EXPECT_EQ(r.Path, c.WantPath);
        EXPECT_EQ(r.Error, c.WantError);
        if (!c.WantPath.isEmpty())
            EXPECT_EQ(ReadFile(c.WantPath), Jpeg);
        EXPECT_EQ(Entries(images).size() + Entries(fallback).size(), c.WantPath.isEmpty() ? 0 : 1);
    }
    EXPECT_FALSE(QDir(missing).exists());
}

TEST_F(SaveRegionTest, OrFallbackWithAnEmptyPictureWritesNothingAndAsksNothing) {
    bool asked = false;
    const TSaveResult r = SaveRegionOrFallback(QByteArray(), Name("missing"), [&] {
        asked = true;
        return Dir.path();
    }, Example);
    EXPECT_FALSE(r.Failed());
    EXPECT_TRUE(r.Path.isEmpty());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(Entries(Dir.path()).isEmpty());
}
