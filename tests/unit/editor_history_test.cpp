#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>
#include "editor/History.h"

namespace {

// A 4 x 4 picture filled with one grey level, so steps can be told apart.
QImage picture(int level) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(level, level, level));
    return image;
}

int levelOf(const QImage& image) { return image.isNull() ? -1 : qRed(image.pixel(0, 0)); }

struct Arrows {
    bool back = false;
    bool forward = false;
    int updates = 0;
};

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&history, &History::historyChanged, [this](bool back, bool forward) {
            shown.back = back;
            shown.forward = forward;
            ++shown.updates;
        });
    }
    // A capture followed by annotations A, B, C... as levels 0, 1, 2...
    void Capture(int annotations) {
        history.clear();
        history.push(picture(0));
        for (int i = 1; i <= annotations; ++i) {
            // A renderer draws into a copy of the current step and pushes it.
            QImage step = history.currentCopy();
            step.fill(qRgb(i, i, i));
            history.push(step);
        }
    }
    History history;
    Arrows shown;
};

TEST_F(HistoryTest, CaptureAloneCannotGoBack) {
    Capture(0);
    EXPECT_EQ(history.stepCount(), 1u);
    EXPECT_EQ(history.position(), 0);
    EXPECT_EQ(levelOf(history.back()), 0);
    EXPECT_EQ(history.position(), 0);
    EXPECT_FALSE(shown.back);
    EXPECT_FALSE(shown.forward);
}

TEST_F(HistoryTest, UndoHidesBackArrowOneStepEarly) {
    Capture(3);  // capture, A, B, C
    EXPECT_EQ(history.position(), 3);
    EXPECT_TRUE(shown.back);

    EXPECT_EQ(levelOf(history.back()), 2);  // B
    EXPECT_TRUE(shown.back);
    EXPECT_TRUE(shown.forward);

    EXPECT_EQ(levelOf(history.back()), 1);  // A: the back arrow hides at position 1
    EXPECT_FALSE(shown.back);
    EXPECT_TRUE(shown.forward);

    EXPECT_EQ(levelOf(history.back()), 0);  // still reachable with the key
    EXPECT_EQ(history.position(), 0);
}

TEST_F(HistoryTest, PushAfterUndoKeepsUndoneSteps) {
    Capture(3);
    history.back();
    history.back();  // at A
    QImage d = history.currentCopy();
    d.fill(qRgb(4, 4, 4));
    history.push(d);
    ASSERT_EQ(history.stepCount(), 5u);  // capture, A, B, C, D
    EXPECT_EQ(history.position(), 4);
    // The copy taken before the push saw a step to redo; the push keeps
    // that flag, so the forward arrow stays although nothing is ahead.
    EXPECT_TRUE(shown.forward);
    EXPECT_EQ(levelOf(history.back()), 3);  // C, not A
}

TEST_F(HistoryTest, ForwardAtNewestChangesNothingAndHidesArrow) {
    Capture(2);
    history.back();
    QImage e = history.currentCopy();
    history.push(e);
    EXPECT_TRUE(shown.forward);
    const int before = history.position();
    history.forward();
    EXPECT_EQ(history.position(), before);
    EXPECT_FALSE(shown.forward);
}

TEST_F(HistoryTest, KeepsTheNewestTwentyOneSteps) {
    Capture(25);
    ASSERT_EQ(history.stepCount(), 21u);
    EXPECT_EQ(levelOf(history.stepPicture(0)), 5);
    EXPECT_EQ(levelOf(history.stepPicture(20)), 25);
    EXPECT_EQ(history.position(), 20);
    for (int i = 0; i < 30; ++i)
        history.back();
    EXPECT_EQ(levelOf(history.current()), 5);  // the capture is gone
}

TEST_F(HistoryTest, ClearKeepsPositionAndFlagsUntilNextPush) {
    Capture(3);
    history.back();  // position 2: back arrow shown
    history.clear();
    EXPECT_EQ(history.stepCount(), 0u);
    EXPECT_EQ(history.position(), 2);
    EXPECT_TRUE(history.current().isNull());

    // A new editor starts with one step but still shows the back arrow,
    // which does nothing and hides when clicked.
    history.push(picture(9));
    EXPECT_EQ(history.position(), 0);
    EXPECT_EQ(history.stepCount(), 1u);
    EXPECT_EQ(levelOf(history.back()), 9);
    EXPECT_FALSE(shown.back);
}

TEST_F(HistoryTest, PushStoresACopy) {
    QImage image = picture(7);
    history.push(image);
    image.fill(qRgb(8, 8, 8));
    EXPECT_EQ(levelOf(history.current()), 7);
    QImage back = history.back();
    back.fill(qRgb(1, 1, 1));
    EXPECT_EQ(levelOf(history.current()), 7);
}

TEST_F(HistoryTest, PushingThePictureOnShowAfterUndoAddsItAsTheNewest) {
    Capture(3);
    history.back();
    history.back();  // at A
    history.push(history.current());
    ASSERT_EQ(history.stepCount(), 5u);
    EXPECT_EQ(levelOf(history.current()), 1);
    EXPECT_EQ(levelOf(history.stepPicture(3)), 3);  // C is still there, one back
    EXPECT_EQ(levelOf(history.back()), 3);
}

TEST_F(HistoryTest, PicturesHandedOutStayAsTheyWere) {
    // Undo and redo patch the picture in place; copies callers hold must
    // not change with it.
    Capture(2);
    const QImage held = history.current();
    const QImage undone = history.back();
    EXPECT_EQ(levelOf(held), 2);
    EXPECT_EQ(levelOf(undone), 1);
    history.back();
    history.forward();
    history.forward();
    EXPECT_EQ(levelOf(held), 2);
    EXPECT_EQ(levelOf(undone), 1);
    EXPECT_EQ(levelOf(history.current()), 2);
}

TEST_F(HistoryTest, StepsOutsideTheHistoryAreEmpty) {
    Capture(2);
    EXPECT_TRUE(history.stepPicture(-1).isNull());
    EXPECT_TRUE(history.stepPicture(3).isNull());
    history.clear();
    EXPECT_TRUE(history.stepPicture(0).isNull());
}

// What a step costs: the pixels that changed, once, not a picture.
constexpr int wideW = 400;
constexpr int wideH = 300;

QImage wideCapture() {
    QImage image(wideW, wideH, QImage::Format_RGB32);
    for (int y = 0; y < wideH; ++y)
        for (int x = 0; x < wideW; ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
    return image;
}

struct CostCase {
    const char* what;
    void (*edit)(QImage&);
    size_t minBytes;
    size_t maxBytes;
};

TEST(HistoryCost, AStepKeepsWhatChangedOnly) {
    const size_t picture = size_t(wideW) * wideH * 4;
    const CostCase table[] = {
        {"nothing changed", [](QImage&) {}, 0, 0},
        {"ten pixels in a row", [](QImage& i) { QPainter(&i).fillRect(100, 5, 10, 1, Qt::red); }, 40, 40},
        {"two far corners", [](QImage& i) {
             i.setPixel(0, 0, qRgb(1, 2, 3));
             i.setPixel(wideW - 1, wideH - 1, qRgb(1, 2, 3));
         }, 8, 8},
        {"a slanted line across", [](QImage& i) {
             QPainter p(&i);
             p.setPen(QPen(Qt::red, 1));
             p.drawLine(0, 0, wideW - 1, wideH - 1);
         }, 4 * wideW, picture / 10},
        {"the outline of a large rectangle", [](QImage& i) {
             QPainter p(&i);
             p.setPen(QPen(Qt::red, 1));
             p.drawRect(20, 20, wideW - 40, wideH - 40);
         }, 4 * 2 * (wideW + wideH - 80), picture / 4},
        {"every pixel", [](QImage& i) { i.invertPixels(); }, picture, picture},
    };
    for (const CostCase& c : table) {
        SCOPED_TRACE(c.what);
        History history;
        history.push(wideCapture());
        QImage next = history.currentCopy();
        c.edit(next);
        history.push(next);
        EXPECT_GE(history.storedBytes(), c.minBytes);
        EXPECT_LE(history.storedBytes(), c.maxBytes);
        // Undo and redo trade pixels with the picture: the cost stays.
        const size_t kept = history.storedBytes();
        const QImage drawn = next.copy();
        history.back();
        EXPECT_EQ(history.storedBytes(), kept);
        EXPECT_TRUE(next == drawn) << "undo reached the pushed picture";
        history.forward();
        EXPECT_EQ(history.storedBytes(), kept);
        EXPECT_TRUE(history.current() == next);
    }
}

TEST(HistoryCost, DroppingTheOldestStepDropsItsPixels) {
    History history;
    history.push(wideCapture());
    for (int i = 0; i < 30; ++i) {
        QImage next = history.currentCopy();
        QPainter(&next).fillRect(10, i * 9, 10, 1, QColor(i, 0, 0));
        history.push(next);
    }
    EXPECT_EQ(history.stepCount(), 21u);
    EXPECT_EQ(history.storedBytes(), 20u * 40u);
}

}  // namespace
