#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "delivery/Export.h"
#include "editor/EditorState.h"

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

TEST(ExportRect, CutsTheSelectionToTheImage) {
    const QImage img(1920, 1080, QImage::Format_RGB32);
    struct Case {
        TRect Sel, Want;
    };
    const Case cases[] = {
        {{100, 50, 400, 250}, {100, 50, 400, 250}},       // inside
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},         // exactly the image
        {{1800, 1000, 2300, 1200}, {1800, 1000, 1920, 1080}},  // past right and bottom
        {{-300, -20, 150, 90}, {0, 0, 150, 90}},          // past left and top
        {{-5, -5, 3000, 2000}, {0, 0, 1920, 1080}},       // around the image
        {{960, 540, 960, 540}, {960, 540, 960, 540}},     // empty, as after a capture
        {{2000, 100, 2100, 200}, {2000, 100, 2000, 200}}, // wholly right of the image
        {{100, -300, 200, -100}, {100, 0, 200, 0}},       // wholly above it
    };
    for (const Case& c : cases) {
        const TRect got = ExportRect(c.Sel, img);
        EXPECT_EQ(got, c.Want) << c.Sel.Left << "," << c.Sel.Top << "," << c.Sel.Right << "," << c.Sel.Bottom
                               << " gave " << got.Left << "," << got.Top << "," << got.Right << "," << got.Bottom;
        EXPECT_GE(got.Width(), 0);
        EXPECT_GE(got.Height(), 0);
    }
}

TEST(EncodeRegion, CropsTheCurrentStepToTheSelection) {
    const QImage capture = Pattern(1920, 1080);
    EXPECT_EQ(JpegSize(EncodeRegion(capture, {100, 50, 400, 250})), QSize(300, 200));
    // A drag that ended beyond the right edge is cut there.
    EXPECT_EQ(JpegSize(EncodeRegion(capture, {1700, 50, 2600, 250})), QSize(220, 200));
    EXPECT_TRUE(EncodeRegion(capture, {960, 540, 960, 540}).isEmpty());
}

// The editor's state gives the selection as two corners in either order and
// the image of the current undo step.
TEST(EncodeRegion, TakesTheSelectionAndCurrentStepFromTheEditor) {
    TEditorState state;
    state.History.Push(Pattern(200, 100));
    QImage annotated = Pattern(200, 100);
    annotated.fill(qRgb(200, 30, 30));
    state.History.Push(annotated);
    state.SelStart = {150, 80};  // dragged up and to the left
    state.SelEnd = {30, 20};

    const QImage decoded = QImage::fromData(EncodeRegion(state), "JPEG");
    ASSERT_EQ(decoded.size(), QSize(120, 60));
    const QRgb p = decoded.pixel(60, 30);
    EXPECT_NEAR(qRed(p), 200, 4);
    EXPECT_NEAR(qGreen(p), 30, 4);
    EXPECT_NEAR(qBlue(p), 30, 4);
}

TEST(ClipboardPicture, IsTheSelectionWithBlackOutsideTheImage) {
    const QImage current = Pattern(64, 48);
    const TRect cases[] = {{10, 5, 40, 25}, {50, 40, 80, 60}, {-6, -4, 10, 8}, {-2, -2, 70, 52}, {70, 0, 80, 10}};
    for (const TRect& sel : cases) {
        SCOPED_TRACE(testing::Message() << sel.Left << "," << sel.Top << "," << sel.Right << "," << sel.Bottom);
        const QImage pic = ClipboardPicture(current, sel);
        ASSERT_EQ(pic.size(), QSize(sel.Width(), sel.Height()));
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x) {
                const int sx = sel.Left + x, sy = sel.Top + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < current.width() && sy < current.height();
                const QRgb want = inside ? qRgb(sx % 256, sy % 256, (sx * 7 + sy * 13) % 256) : qRgb(0, 0, 0);
                ASSERT_EQ(pic.pixel(x, y), want) << "at " << x << "," << y;
            }
    }
    EXPECT_TRUE(ClipboardPicture(current, {5, 5, 5, 20}).isNull());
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
    const QByteArray Jpeg = EncodeJpeg(Pattern(30, 20), {0, 0, 30, 20});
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
    const QByteArray second = EncodeJpeg(Pattern(10, 10), {0, 0, 10, 10});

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
