// The readying after start-up: which sizes the grab and the editor are
// readied for, when a run happens, and that readying leaves pictures and
// windows as a capture wants them without showing anything.
#include "app/Prewarm.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include "app/CaptureController.h"
#include "editor/EditorWindow.h"
#include "platform/ScreenGrabber.h"

#include <gtest/gtest.h>

namespace {

// A reader that only notes what it is asked to ready.
class RecordingGrabber final : public ScreenGrabber {
public:
    explicit RecordingGrabber(std::vector<QSize>& prepared) : prepared(prepared) {}
    bool grab(const QRect&, QImage&) override { return false; }
    void prepare(const QSize& monitor) override { prepared.push_back(monitor); }

private:
    std::vector<QSize>& prepared;
};

std::vector<QSize> screenSizes() {
    QList<QRect> monitors;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        monitors.append(screen->geometry());
    const QList<QSize> sizes = Prewarm::monitorSizes(monitors);
    return std::vector<QSize>(sizes.begin(), sizes.end());
}

// A Prewarm over a recording reader, with spies on what it tells.
struct PrewarmRun {
    std::vector<QSize> prepared;
    Prewarm prewarm{std::make_unique<RecordingGrabber>(prepared)};
    QSignalSpy editorRequests{&prewarm, &Prewarm::editorPrepareRequested};
    QSignalSpy finished{&prewarm, &Prewarm::finished};

    bool waitFinished() { return finished.count() > 0 || finished.wait(5000); }
};

TEST(Prewarm, MonitorSizesAreEachSizeOnceLargestFirst) {
    struct Case {
        const char* name;
        QList<QRect> monitors;
        QList<QSize> sizes;
    };
    const Case cases[] = {
        {"no monitor", {}, {}},
        {"one monitor", {QRect(0, 0, 1920, 1080)}, {QSize(1920, 1080)}},
        {"a smaller monitor first",
         {QRect(0, 0, 1280, 1024), QRect(1280, 0, 3840, 2160)},
         {QSize(3840, 2160), QSize(1280, 1024)}},
        {"two of a size count once",
         {QRect(0, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080), QRect(1920, 0, 1280, 720)},
         {QSize(1920, 1080), QSize(1280, 720)}},
        {"turned monitors are another size of the same area, kept in order",
         {QRect(0, 0, 1080, 1920), QRect(1080, 0, 1920, 1080)},
         {QSize(1080, 1920), QSize(1920, 1080)}},
        {"empty rectangles are no monitor", {QRect(), QRect(5, 5, 0, 10), QRect(0, 0, 800, 600)}, {QSize(800, 600)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Prewarm::monitorSizes(c.monitors), c.sizes);
    }
}

TEST(Prewarm, ARunReadiesTheGrabForEveryScreenAndTheEditorForOne) {
    PrewarmRun run;
    EXPECT_FALSE(run.prewarm.isRunning());
    run.prewarm.schedule(0);
    EXPECT_TRUE(run.prewarm.isRunning());
    // Nothing happens before the event loop gets its turn.
    EXPECT_TRUE(run.prepared.empty());
    EXPECT_EQ(run.editorRequests.count(), 0);

    ASSERT_TRUE(run.waitFinished());
    EXPECT_FALSE(run.prewarm.isRunning());
    EXPECT_EQ(run.prepared, screenSizes());
    ASSERT_EQ(run.editorRequests.count(), 1);
    // The offscreen pointer rests on the primary screen.
    EXPECT_EQ(run.editorRequests.at(0).at(0).toSize(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_EQ(run.finished.count(), 1);
}

TEST(Prewarm, SchedulingAgainBeforeARunEndsStartsItOver) {
    PrewarmRun run;
    run.prewarm.schedule(0);
    run.prewarm.schedule(0);
    ASSERT_TRUE(run.waitFinished());
    // One run, not two: nothing is left to come.
    EXPECT_FALSE(run.prewarm.isRunning());
    EXPECT_EQ(run.prepared, screenSizes());
    EXPECT_EQ(run.editorRequests.count(), 1);
    EXPECT_EQ(run.finished.count(), 1);
}

TEST(Prewarm, AChangedMonitorStartsAnotherRun) {
    PrewarmRun run;
    ASSERT_FALSE(run.prewarm.isRunning());
    QScreen* screen = QGuiApplication::primaryScreen();
    // The offscreen platform never changes its screen; the signal stands in
    // for the change, with the geometry it has.
    emit screen->geometryChanged(screen->geometry());
    EXPECT_TRUE(run.prewarm.isRunning());
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.prepared, screenSizes());
    EXPECT_EQ(run.editorRequests.count(), 1);
}

// How many pages of the picture's memory the kernel has not handed out yet.
size_t pagesNotInMemory(const QImage& picture) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(picture.constBits()) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(picture.constBits()) + static_cast<uintptr_t>(picture.sizeInBytes());
    std::vector<unsigned char> resident((end - start + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, resident.data()) != 0)
        return resident.size();
    size_t missing = 0;
    for (unsigned char r : resident)
        missing += (r & 1) ? 0 : 1;
    return missing;
}

TEST(Prewarm, PreparedPicturesHaveTheShapeAGrabKeeps) {
    struct Case {
        const char* name;
        QImage before;
    };
    const QSize size(321, 123);
    const Case cases[] = {
        {"no picture yet", QImage()},
        {"another size", QImage(640, 480, QImage::Format_RGB32)},
        {"another format", QImage(size, QImage::Format_ARGB32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture = c.before;
        Prewarm::preparePicture(picture, size);
        EXPECT_EQ(picture.size(), size);
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    }

    // A whole-screen picture is in memory before anything is drawn into it.
    QImage large;
    Prewarm::preparePicture(large, QSize(1920, 1080));
    EXPECT_EQ(pagesNotInMemory(large), 0u);

    // A picture of that shape is the one the last capture used: it stays,
    // pixels and all.
    QImage used(size, QImage::Format_RGB32);
    used.fill(Qt::red);
    const uchar* const bits = used.constBits();
    Prewarm::preparePicture(used, size);
    EXPECT_EQ(used.constBits(), bits);
    EXPECT_EQ(used.pixel(7, 7), QColor(Qt::red).rgb());

    QImage none;
    Prewarm::preparePicture(none, QSize());
    EXPECT_TRUE(none.isNull());
}

TEST(Prewarm, TheBackBufferIsMadeWithoutShowingTheWindow) {
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.resize(0, 0);
    // No native window yet: there is no back buffer to ready.
    Prewarm::prepareBackingStore(&window, QSize(400, 300));
    window.winId();
    ASSERT_NE(window.backingStore(), nullptr);

    Prewarm::prepareBackingStore(&window, QSize(400, 300));
    EXPECT_EQ(window.backingStore()->size(), QSize(400, 300));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.windowHandle()->isVisible());
    Prewarm::prepareBackingStore(nullptr, QSize(400, 300));
}

TEST(Prewarm, TheEditorReadiesOnlyWhileNoEditIsOpen) {
    EditorWindow editor;
    editor.finishStartup();
    // Readying never grabs: no reader is needed.
    CaptureController capturer(&editor, nullptr);
    capturer.prepareFor(QSize(480, 320));
    EXPECT_FALSE(editor.isVisible());
    ASSERT_NE(editor.backingStore(), nullptr);
    EXPECT_EQ(editor.backingStore()->size(), QSize(480, 320));

    // An open editor keeps its buffer at the size it shows at.
    editor.setGeometry(0, 0, 300, 200);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::qWait(0);
    ASSERT_EQ(editor.backingStore()->size(), QSize(300, 200));
    capturer.prepareFor(QSize(640, 480));
    EXPECT_EQ(editor.backingStore()->size(), QSize(300, 200));
    editor.setExiting();
    editor.close();
}

// The session's own reader takes being readied: on the offscreen platform
// that is Qt's, which keeps nothing, and a grab afterwards is as before.
TEST(Prewarm, TheSessionsReaderCanBeReadied) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const std::unique_ptr<ScreenGrabber> grabber = ScreenGrabber::create();
    grabber->prepare(screen.size());
    QImage raw;
    ASSERT_TRUE(grabber->grab(screen, raw));
    EXPECT_EQ(raw.size(), screen.size());
}

}  // namespace
