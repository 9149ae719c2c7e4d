#include <gtest/gtest.h>

#include <QImage>
#include <vector>
#include "editor/History.h"

namespace {

// A 4 x 4 picture filled with one grey level, so steps can be told apart.
QImage Picture(int level) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(level, level, level));
    return image;
}

int LevelOf(const QImage& image) { return image.isNull() ? -1 : qRed(image.pixel(0, 0)); }

struct Arrows {
    bool Back = false;
    bool Forward = false;
    int Updates = 0;
};

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&History, &THistory::historyChanged, [this](bool back, bool forward) {
            Shown.Back = back;
            Shown.Forward = forward;
            ++Shown.Updates;
        });
    }
    // A capture followed by annotations A, B, C... as levels 0, 1, 2...
    void Capture(int annotations) {
        History.Clear();
        History.Push(Picture(0));
        for (int i = 1; i <= annotations; ++i) {
            // A renderer reads the current step before it pushes its copy.
            QImage step = History.Current().copy();
            step.fill(qRgb(i, i, i));
            History.Push(step);
        }
    }
    THistory History;
    Arrows Shown;
};

TEST_F(HistoryTest, CaptureAloneCannotGoBack) {
    Capture(0);
    EXPECT_EQ(History.Steps.size(), 1u);
    EXPECT_EQ(History.Position, 0);
    EXPECT_EQ(LevelOf(History.Back()), 0);
    EXPECT_EQ(History.Position, 0);
    EXPECT_FALSE(Shown.Back);
    EXPECT_FALSE(Shown.Forward);
}

TEST_F(HistoryTest, UndoHidesBackArrowOneStepEarly) {
    Capture(3);  // capture, A, B, C
    EXPECT_EQ(History.Position, 3);
    EXPECT_TRUE(Shown.Back);

    EXPECT_EQ(LevelOf(History.Back()), 2);  // B
    EXPECT_TRUE(Shown.Back);
    EXPECT_TRUE(Shown.Forward);

    EXPECT_EQ(LevelOf(History.Back()), 1);  // A: the back arrow hides at position 1
    EXPECT_FALSE(Shown.Back);
    EXPECT_TRUE(Shown.Forward);

    EXPECT_EQ(LevelOf(History.Back()), 0);  // still reachable with the key
    EXPECT_EQ(History.Position, 0);
}

TEST_F(HistoryTest, PushAfterUndoKeepsUndoneSteps) {
    Capture(3);
    History.Back();
    History.Back();  // at A
    QImage d = History.Current().copy();
    d.fill(qRgb(4, 4, 4));
    History.Push(d);
    ASSERT_EQ(History.Steps.size(), 5u);  // capture, A, B, C, D
    EXPECT_EQ(History.Position, 4);
    // The read of Current before the push saw a step to redo; the push keeps
    // that flag, so the forward arrow stays although nothing is ahead.
    EXPECT_TRUE(Shown.Forward);
    EXPECT_EQ(LevelOf(History.Back()), 3);  // C, not A
}

TEST_F(HistoryTest, ForwardAtNewestChangesNothingAndHidesArrow) {
    Capture(2);
    History.Back();
    QImage e = History.Current().copy();
    History.Push(e);
    EXPECT_TRUE(Shown.Forward);
    const int before = History.Position;
    History.Forward();
    EXPECT_EQ(History.Position, before);
    EXPECT_FALSE(Shown.Forward);
}

TEST_F(HistoryTest, KeepsTheNewestTwentyOneSteps) {
    Capture(25);
    ASSERT_EQ(History.Steps.size(), 21u);
    EXPECT_EQ(LevelOf(History.Steps.front()), 5);
    EXPECT_EQ(LevelOf(History.Steps.back()), 25);
    EXPECT_EQ(History.Position, 20);
    for (int i = 0; i < 30; ++i)
        History.Back();
    EXPECT_EQ(LevelOf(History.Current()), 5);  // the capture is gone
}

TEST_F(HistoryTest, ClearKeepsPositionAndFlagsUntilNextPush) {
    Capture(3);
    History.Back();  // position 2: back arrow shown
    History.Clear();
    EXPECT_TRUE(History.Steps.empty());
    EXPECT_EQ(History.Position, 2);
    EXPECT_TRUE(History.Current().isNull());

    // A new editor starts with one step but still shows the back arrow,
    // which does nothing and hides when clicked.
    History.Push(Picture(9));
    EXPECT_EQ(History.Position, 0);
    EXPECT_EQ(History.Steps.size(), 1u);
    EXPECT_EQ(LevelOf(History.Back()), 9);
    EXPECT_FALSE(Shown.Back);
}

TEST_F(HistoryTest, PushStoresACopy) {
    QImage image = Picture(7);
    History.Push(image);
    image.fill(qRgb(8, 8, 8));
    EXPECT_EQ(LevelOf(History.Current()), 7);
    QImage back = History.Back();
    back.fill(qRgb(1, 1, 1));
    EXPECT_EQ(LevelOf(History.Current()), 7);
}

}  // namespace
