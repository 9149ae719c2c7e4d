/*
 * Tests the export and delivery functions: clipping a selection to the image, cropping it to a
 * JPEG, building a clipboard picture padded with black, stamping a file name with the time, and
 * saving that JPEG without ever replacing an existing file. The helpers build images whose every
 * pixel colour follows from its coordinates, so a test can recompute what a crop must hold. The
 * SaveRegionTest fixture gives each test a fresh temporary folder and a small JPEG. The save tests
 * then check the files left behind, the error text and the per-folder refusals, and, for
 * saveRegionOrFallback, whether and how often the fallback folder is asked for.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "delivery/Export.h"

// Rectangles in failure messages as position and size.
[[maybe_unused]] static void PrintTo(const QRect& r, std::ostream* Out) {
    *Out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

// Colour is red x % 256, green y % 256, blue (7x + 13y) % 256; for example (300, 10) gives red 44,
// green 10, blue 2230 % 256 = 182. The clipboard test repeats this formula for each source
// position it expects.
QImage pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 13) % 256));
    return img;
}

// Compares only the dimensions of the decoded JPEG, since lossy encoding makes exact pixel values
// unreliable.
QSize jpegSize(const QByteArray& jpeg) {
    return QImage::fromData(jpeg, "JPEG").size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // An unreadable file and an empty one both give an empty array; the tests that care use
    // entries() to tell them apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // A fatal assertion here returns only from this helper, so the calling test carries on after
    // it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QStringList entries(const QString& dir) {
    // Hidden and system files are listed too, so a dot-named temporary left behind by a save would
    // show up in the counts. Sorting by name keeps comparisons with a list stable.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A fixed "now", so every saved name is predictable: this one stamps as 2024-03-05_14-07-09.
const QDateTime example(QDate(2024, 3, 5), QTime(14, 7, 9));

}  // namespace

// Selections are position and size; the far edges are x + width and
// y + height, never QRect's inclusive right() and bottom().
TEST(exportRect, CutsTheSelectionToTheImage) {
    // Only the image's size matters here; its pixels are never read.
    const QImage img(1920, 1080, QImage::Format_RGB32);
    struct Case {
        QRect sel, want;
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
        SCOPED_TRACE(testing::PrintToString(c.sel));
        // Far edges are clamped, then the start. (1800, 1000, 500, 200) reaches 2300, 1200, which
        // are cut to 1920, 1080, giving 120 x 80. (-300, -20, 450, 110) reaches 150, 90, and its
        // start moves to 0, 0, giving 150 x 90. A selection wholly right of the image keeps x =
        // 2000 and gets width 0 rather than being moved back.
        const QRect got = exportRect(c.sel, img);
        EXPECT_EQ(got, c.want);
        EXPECT_GE(got.width(), 0);
        EXPECT_GE(got.height(), 0);
    }
}

TEST(encodeRegion, CropsTheCurrentStepToTheSelection) {
    const QImage capture = pattern(1920, 1080);
    struct Case {
        QRect sel;
        QSize want;  // empty: no JPEG at all
    };
    const Case cases[] = {
        {QRect(100, 50, 300, 200), QSize(300, 200)},
        {QRect(1700, 50, 900, 200), QSize(220, 200)},  // a drag that ended beyond the right edge is cut there
        {QRect(960, 540, 0, 0), QSize()},
        {QRect(400, 250, -300, -200), QSize()},        // negative size: nothing, not the flipped rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sel));
        // The edge drag case: 1700 + 900 = 2600 is cut to 1920, leaving 220 pixels of width.
        const QByteArray jpeg = encodeRegion(capture, c.sel);
        if (c.want.isEmpty())
            EXPECT_TRUE(jpeg.isEmpty());
        else
            EXPECT_EQ(jpegSize(jpeg), c.want);
    }
}

// The picture encoded is the one handed in (the editor passes its current
// undo step), not some other copy of the capture.
TEST(encodeRegion, EncodesThePixelsOfTheGivenImage) {
    QImage annotated = pattern(200, 100);
    // The fill replaces the pattern with one flat colour, so any sampled pixel must come out near
    // it whatever the crop.
    annotated.fill(qRgb(200, 30, 30));

    const QImage decoded = QImage::fromData(encodeRegion(annotated, QRect(30, 20, 120, 60)), "JPEG");
    ASSERT_EQ(decoded.size(), QSize(120, 60));
    // The centre of the 120 x 60 crop, away from its edges. The tolerance of 4 per channel allows
    // for JPEG loss.
    const QRgb p = decoded.pixel(60, 30);
    EXPECT_NEAR(qRed(p), 200, 4);
    EXPECT_NEAR(qGreen(p), 30, 4);
    EXPECT_NEAR(qBlue(p), 30, 4);
}

TEST(clipboardPicture, IsTheSelectionWithBlackOutsideTheImage) {
    const QImage picture = pattern(64, 48);
    struct Case {
        QImage current;
        QRect sel;
    };
    const Case cases[] = {
        {picture, QRect(10, 5, 30, 20)},
        {picture, QRect(50, 40, 30, 20)},
        {picture, QRect(-6, -4, 16, 12)},
        {picture, QRect(-2, -2, 72, 54)},
        {picture, QRect(70, 0, 10, 10)},
        {picture.convertToFormat(QImage::Format_RGB888), QRect(-3, 40, 20, 12)},  // converted first
        {QImage(), QRect(0, 0, 4, 3)},  // no picture at all: all black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sel));
        const QImage pic = clipboardPicture(c.current, c.sel);
        // Unlike exportRect, the picture keeps the full selection size even where the selection
        // lies outside the image.
        ASSERT_EQ(pic.size(), c.sel.size());
        EXPECT_EQ(pic.format(), QImage::Format_RGB32);
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x) {
                const int sx = c.sel.x() + x, sy = c.sel.y() + y;
                // A source pixel counts only when it falls inside the image. With selection (-6,
                // -4, 16, 12), output (7, 5) reads source (1, 1) and expects qRgb(1, 1, 20), while
                // output (0, 0) reads (-6, -4) and must be black. A null current image has width
                // 0, so every pixel it yields is black.
                const bool inside = sx >= 0 && sy >= 0 && sx < c.current.width() && sy < c.current.height();
                const QRgb want = inside ? qRgb(sx % 256, sy % 256, (sx * 7 + sy * 13) % 256) : qRgb(0, 0, 0);
                ASSERT_EQ(pic.pixel(x, y), want) << "at " << x << "," << y;
            }
    }
}

TEST(clipboardPicture, SelectionWithoutAreaGivesANullImage) {
    const QImage current = pattern(64, 48);
    // Zero width, zero height and negative size each give a null image, not an empty picture.
    for (const QRect& sel : {QRect(5, 5, 0, 15), QRect(5, 5, 15, 0), QRect(40, 25, -30, -20)})
        EXPECT_TRUE(clipboardPicture(current, sel).isNull()) << testing::PrintToString(sel);
}

TEST(saveFileName, StampsTheLocalTimeAfterTheFolder) {
    struct Case {
        QString dir;
        QDateTime now;
        QString want;
    };
    const Case cases[] = {
        {"/home/u/shots", example, "/home/u/shots/2024-03-05_14-07-09.jpg"},
        {"/home/u/shots/", example, "/home/u/shots//2024-03-05_14-07-09.jpg"},  // separator always added
        {"", example, "/2024-03-05_14-07-09.jpg"},
        {"pics", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)), "pics/2025-12-31_23-59-59.jpg"},
        {"/p q", QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0)), "/p q/2024-01-02_00-00-00.jpg"},
    };
    // The folder is joined to the stamp with a '/' as given, without normalising. A trailing slash
    // therefore doubles it, and an empty folder yields a name at the root.
    for (const Case& c : cases)
        EXPECT_EQ(saveFileName(c.dir, c.now), c.want);
}

// Each test gets its own temporary folder, removed with the fixture, so the file counts start from
// an empty folder.
class SaveRegionTest : public testing::Test {
protected:
    // A temporary folder that could not be made stops the test before any save runs.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Name(const QString& leaf) const { return dir.filePath(leaf); }
    QTemporaryDir dir;
    // Encodes the whole 30 x 20 pattern; the save tests compare files with these bytes exactly.
    const QByteArray jpeg = encodeJpeg(pattern(30, 20), QRect(0, 0, 30, 20));
};

TEST_F(SaveRegionTest, WritesTheBytesUnderTheStampedNameAndNothingElse) {
    const SaveResult r = saveRegion(jpeg, dir.path(), example);
    EXPECT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_EQ(r.path, Name("2024-03-05_14-07-09.jpg"));
    EXPECT_EQ(readFile(r.path), jpeg);
    EXPECT_EQ(entries(dir.path()), QStringList{"2024-03-05_14-07-09.jpg"});  // no temporary file left
    // An ordinary file, readable by others as the umask allows.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(r.path).constData(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and put straight back. A umask of
    // 022, for example, expects mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(SaveRegionTest, SameSecondNeverReplacesAFile) {
    writeFile(Name("2024-03-05_14-07-09.jpg"), "earlier");
    // With the plain name and _3 taken, the first save gets _2, the lowest free suffix. The second
    // skips the taken _3 and gets _4.
    writeFile(Name("2024-03-05_14-07-09_3.jpg"), "other");
    const QByteArray second = encodeJpeg(pattern(10, 10), QRect(0, 0, 10, 10));

    EXPECT_EQ(saveRegion(jpeg, dir.path(), example).path, Name("2024-03-05_14-07-09_2.jpg"));
    EXPECT_EQ(saveRegion(second, dir.path(), example).path, Name("2024-03-05_14-07-09_4.jpg"));

    EXPECT_EQ(readFile(Name("2024-03-05_14-07-09.jpg")), "earlier");
    EXPECT_EQ(readFile(Name("2024-03-05_14-07-09_2.jpg")), jpeg);
    EXPECT_EQ(readFile(Name("2024-03-05_14-07-09_3.jpg")), "other");
    EXPECT_EQ(readFile(Name("2024-03-05_14-07-09_4.jpg")), second);
    // Two files written beforehand and two saved, with none of the earlier ones overwritten.
    EXPECT_EQ(entries(dir.path()).size(), 4);
}

// Deliveries racing for one name each get a file of their own, whole.
TEST_F(SaveRegionTest, ConcurrentSavesInOneSecondAllSurvive) {
    constexpr int threads = 6, each = 5;
    std::vector<QByteArray> payloads;
    for (int t = 0; t < threads; ++t)
        payloads.push_back(QByteArray(1000 + t * 777, char('a' + t)));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                saveRegion(payloads[t], dir.path(), example);
        });
    for (auto& w : workers)
        w.join();

    const QStringList files = entries(dir.path());
    // Thirty saves all stamped with the same second must leave thirty distinct files.
    ASSERT_EQ(files.size(), threads * each) << files.join(' ').toStdString();
    std::vector<int> seen(threads, 0);
    for (const QString& f : files) {
        EXPECT_TRUE(f.startsWith("2024-03-05_14-07-09") && f.endsWith(".jpg")) << f.toStdString();
        const QByteArray data = readFile(Name(f));
        ASSERT_FALSE(data.isEmpty());
        const int t = data[0] - 'a';
        ASSERT_TRUE(t >= 0 && t < threads);
        EXPECT_EQ(data, payloads[t]) << f.toStdString();
        ++seen[t];
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(seen[t], each);
}

TEST_F(SaveRegionTest, EmptyJpegWritesNothing) {
    // An empty picture counts as nothing to do: it is not a failure, and no path is set.
    const SaveResult r = saveRegion(QByteArray(), dir.path(), example);
    EXPECT_FALSE(r.Failed());
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST_F(SaveRegionTest, FolderThatCannotTakeTheFileGivesTheMessage) {
    writeFile(Name("plain-file"), "x");
    // A missing folder, a missing folder one level deeper, a plain file, and an empty setting. The
    // message is the folder, '/', and the stamp, so the empty setting reads
    // "/2024-03-05_14-07-09.jpg".
    const QString cases[] = {Name("missing"), Name("missing/deeper"), Name("plain-file"), QString()};
    for (const QString& dir : cases) {
        const SaveResult r = saveRegion(jpeg, dir, example);
        EXPECT_TRUE(r.path.isEmpty());
        EXPECT_EQ(r.error, "Unable to create file \"" + dir + "/2024-03-05_14-07-09.jpg\"");
    }
    // Saving never creates a missing folder.
    EXPECT_FALSE(QDir(Name("missing")).exists());  // the folder is not made
    EXPECT_EQ(entries(dir.path()), QStringList{"plain-file"});
}

TEST_F(SaveRegionTest, ReadOnlyFolderGivesTheMessageAndNoFile) {
    // Root ignores the permission bits, so the save would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString folder = Name("ro");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // Write permission is given back right after the call, so the fixture can remove the folder
    // even when an expectation fails.
    const SaveResult r = saveRegion(jpeg, folder, example);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(r.error, "Unable to create file \"" + folder + "/2024-03-05_14-07-09.jpg\"");
    EXPECT_TRUE(entries(folder).isEmpty());
}

// What the user is told about a folder that did not take the picture is
// the system's reason, not a bare "unable".
TEST_F(SaveRegionTest, RefusalNamesTheFolderAndTheSystemsReason) {
    writeFile(Name("plain-file"), "x");
    const struct {
        QString folder;
        QString reason;
    } cases[] = {
        {Name("missing"), "No such file or directory"},
        {Name("plain-file"), "Not a directory"},
        {Name("plain-file/below"), "Not a directory"},
        {QString(), "no folder is set"},
        // A name read from a file that was not UTF-8.
        {Name(QStringLiteral("caf\uFFFD")), "its name is not valid UTF-8 text, so it cannot be found"},
    };
    // The first three reasons are the system's own error text. The empty setting and the name
    // containing U+FFFD get wording of the save function's own.
    for (const auto& c : cases) {
        const SaveResult r = saveRegion(jpeg, c.folder, example);
        EXPECT_TRUE(r.Failed()) << c.folder.toStdString();
        EXPECT_EQ(r.refusals, (QList<SaveRefusal>{{c.folder, c.reason}})) << c.folder.toStdString();
    }
    // A save that works lists no refused folder and is not a fall-back.
    const SaveResult saved = saveRegion(jpeg, dir.path(), example);
    EXPECT_TRUE(saved.refusals.isEmpty());
    EXPECT_FALSE(saved.fellBack());
}

// A write that fails part-way, as on a full disk or past a quota, leaves
// neither the file nor its temporary behind, and says why. The file size
// limit stands in for the full disk: the write fails the same way, with
// EFBIG instead of ENOSPC.
TEST_F(SaveRegionTest, AWriteThatFailsPartWayLeavesNothingAndSaysWhy) {
    // 64 KiB is far past the 4096-byte limit below, so the write fails part-way through.
    const QByteArray big(64 * 1024, 'j');
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Past the limit the kernel would end the process instead of failing
    // the write.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays, so the original can be restored.
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the signal handler are restored before any expectation is checked, so a
    // failure cannot leave the process limited.
    const SaveResult r = saveRegion(big, dir.path(), example);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(r.Failed());
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_EQ(r.error, "Unable to create file \"" + Name("2024-03-05_14-07-09.jpg") + "\"");
    // The refusal carries Qt's text for EFBIG, the error the failed write gave.
    EXPECT_EQ(r.refusals, (QList<SaveRefusal>{{dir.path(), qt_error_string(EFBIG)}}));
    EXPECT_TRUE(entries(dir.path()).isEmpty()) << entries(dir.path()).join(' ').toStdString();
}

// The failure and exit paths: the images folder first, the fallback folder
// only when that fails, asked for only then, and one file in all.
TEST_F(SaveRegionTest, OrFallbackTriesTheFallbackOnlyWhenTheImagesFolderFails) {
    ASSERT_TRUE(QDir().mkdir(Name("images")));
    ASSERT_TRUE(QDir().mkdir(Name("fallback")));
    writeFile(Name("plain-file"), "x");
    const QString stamp = "/2024-03-05_14-07-09.jpg";
    const QString images = Name("images"), fallback = Name("fallback"), missing = Name("missing"),
                  blocked = Name("plain-file");
    struct Case {
        const char* what;
        QString imagesDir;
        // With "-", fallbackDir stays an empty std::function. The save must then not ask at all,
        // and must still report the images folder's failure.
        QString fallback;  // "-": no fallback function at all
        bool wantAsked;
        QString wantPath;
        QString wantError;
        QStringList wantRefused;
    };
    const Case cases[] = {
        {"images folder takes it", images, fallback, false, images + stamp, {}, {}},
        {"missing images folder", missing, fallback, true, fallback + stamp, {}, {missing}},
        {"empty images setting", QString(), fallback, true, fallback + stamp, {}, {QString()}},
        {"images folder is a file", blocked, fallback, true, fallback + stamp, {}, {blocked}},
        {"both fail", missing, blocked, true, {},
         "Unable to create file \"" + missing + stamp + "\"\nUnable to create file \"" + blocked + stamp + "\"",
         {missing, blocked}},
        {"no fallback known", missing, QString(), true, {}, "Unable to create file \"" + missing + stamp + "\"",
         {missing}},
        {"fallback is the same folder", missing, missing + "/", true, {},
         "Unable to create file \"" + missing + stamp + "\"", {missing}},
        {"no fallback function", missing, "-", false, {}, "Unable to create file \"" + missing + stamp + "\"",
         {missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are emptied before each case, so the final count reflects only that case.
        for (const QString& dir : {images, fallback})
            for (const QString& f : entries(dir))
                QFile::remove(dir + '/' + f);
        int asked = 0;
        std::function<QString()> fallbackDir;
        if (c.fallback != "-")
            fallbackDir = [&] {
                // Counts the calls: at most one, and only after the images folder has refused.
                ++asked;
                return c.fallback;
            };
        // In "fallback is the same folder", missing + "/" is not tried a second time, so only one
        // refusal and one message appear. When both folders fail, their messages are joined by a
        // newline.
        const SaveResult r = saveRegionOrFallback(jpeg, c.imagesDir, fallbackDir, example);
        EXPECT_EQ(asked > 0, c.wantAsked);
        EXPECT_LE(asked, 1);
        EXPECT_EQ(r.path, c.wantPath);
        EXPECT_EQ(r.error, c.wantError);
        // Every folder that did not take it is named, even when another did.
        QStringList refused;
        for (const SaveRefusal& refusal : r.refusals)
            refused.append(refusal.folder);
        EXPECT_EQ(refused, c.wantRefused);
        // fellBack holds only when a file was written and the images folder was not the one that
        // took it.
        EXPECT_EQ(r.fellBack(), !c.wantPath.isEmpty() && c.imagesDir != images);
        if (!c.wantPath.isEmpty())
            EXPECT_EQ(readFile(c.wantPath), jpeg);
        // On success exactly one file exists across both folders; on failure there is none.
        EXPECT_EQ(entries(images).size() + entries(fallback).size(), c.wantPath.isEmpty() ? 0 : 1);
    }
    EXPECT_FALSE(QDir(missing).exists());
}

TEST_F(SaveRegionTest, OrFallbackWithAnEmptyPictureWritesNothingAndAsksNothing) {
    bool asked = false;
    // With no picture, even a missing images folder does not lead to asking for the fallback.
    const SaveResult r = saveRegionOrFallback(QByteArray(), Name("missing"), [&] {
        asked = true;
        return dir.path();
    }, example);
    EXPECT_FALSE(r.Failed());
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}
