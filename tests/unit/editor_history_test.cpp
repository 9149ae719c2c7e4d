#include <gtest/gtest.h>

#include <QImage>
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
            // A renderer reads the current step before it pushes its copy.
            QImage step = history.current().copy();
            step.fill(qRgb(i, i, i));
            history.push(step);
        }
    }
    History history;
    Arrows shown;
};

TEST_F(HistoryTest, CaptureAloneCannotGoBack) {
    Capture(0);
    EXPECT_EQ(history.steps.size(), 1u);
    EXPECT_EQ(history.position, 0);
    EXPECT_EQ(levelOf(history.back()), 0);
    EXPECT_EQ(history.position, 0);
    EXPECT_FALSE(shown.back);
    EXPECT_FALSE(shown.forward);
}

TEST_F(HistoryTest, UndoHidesBackArrowOneStepEarly) {
    Capture(3);  // capture, A, B, C
    EXPECT_EQ(history.position, 3);
    EXPECT_TRUE(shown.back);

    EXPECT_EQ(levelOf(history.back()), 2);  // B
    EXPECT_TRUE(shown.back);
    EXPECT_TRUE(shown.forward);

    EXPECT_EQ(levelOf(history.back()), 1);  // A: the back arrow hides at position 1
    EXPECT_FALSE(shown.back);
    EXPECT_TRUE(shown.forward);

    EXPECT_EQ(levelOf(history.back()), 0);  // still reachable with the key
    EXPECT_EQ(history.position, 0);
}

TEST_F(HistoryTest, PushAfterUndoKeepsUndoneSteps) {
    Capture(3);
    history.back();
    history.back();  // at A
    QImage d = history.current().copy();
    d.fill(qRgb(4, 4, 4));
    history.push(d);
    ASSERT_EQ(history.steps.size(), 5u);  // capture, A, B, C, D
    EXPECT_EQ(history.position, 4);
    // The read of Current before the push saw a step to redo; the push keeps
    // that flag, so the forward arrow stays although nothing is ahead.
    EXPECT_TRUE(shown.forward);
    EXPECT_EQ(levelOf(history.back()), 3);  // C, not A
}

TEST_F(HistoryTest, ForwardAtNewestChangesNothingAndHidesArrow) {
    Capture(2);
    history.back();
    QImage e = history.current().copy();
    history.push(e);
    EXPECT_TRUE(shown.forward);
    const int before = history.position;
    history.forward();
    EXPECT_EQ(history.position, before);
    EXPECT_FALSE(shown.forward);
}

TEST_F(HistoryTest, KeepsTheNewestTwentyOneSteps) {
    Capture(25);
    ASSERT_EQ(history.steps.size(), 21u);
    EXPECT_EQ(levelOf(history.steps.front()), 5);
    EXPECT_EQ(levelOf(history.steps.back()), 25);
    EXPECT_EQ(history.position, 20);
    for (int i = 0; i < 30; ++i)
        history.back();
    EXPECT_EQ(levelOf(history.current()), 5);  // the capture is gone
}

TEST_F(HistoryTest, ClearKeepsPositionAndFlagsUntilNextPush) {
    Capture(3);
    history.back();  // position 2: back arrow shown
    history.clear();
    EXPECT_TRUE(history.steps.empty());
    EXPECT_EQ(history.position, 2);
    EXPECT_TRUE(history.current().isNull());

    // A new editor starts with one step but still shows the back arrow,
    // which does nothing and hides when clicked.
    history.push(picture(9));
    EXPECT_EQ(history.position, 0);
    EXPECT_EQ(history.steps.size(), 1u);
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

}  // namespace
