#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QWidget>
#include <optional>
#include "editor/TextTool.h"

namespace {

// Bounding box of the pixels that differ from the background.
std::optional<QRect> InkBox(const QImage& image, QRgb background, int top = 0, int bottom = -1) {
    if (bottom < 0)
        bottom = image.height();
    std::optional<QRect> box;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    return box;
}

QImage Black(int w = 400, int h = 300) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

TEST(DrawTextRows, RowsFollowTheFixedPitchFromTheMemoCorner) {
    struct Case {
        int Size;
        int Pitch;
    };
    for (const Case c : {Case{8, 14}, Case{12, 21}, Case{25, 45}, Case{40, 72}}) {
        // The same glyph on two rows: the second row's ink is the first's
        // moved down by exactly the pitch, whatever the face's line height.
        QImage one = Black(600, 400), two = Black(600, 400);
        DrawTextRows(one, {QStringLiteral("I")}, 30, 20, c.Size, 0x0000FF);
        DrawTextRows(two, {QString(), QStringLiteral("I")}, 30, 20, c.Size, 0x0000FF);
        const auto first = InkBox(one, qRgb(0, 0, 0));
        const auto second = InkBox(two, qRgb(0, 0, 0));
        ASSERT_TRUE(first && second) << c.Size;
        EXPECT_EQ(second->top() - first->top(), c.Pitch) << c.Size;
        EXPECT_EQ(second->left(), first->left()) << c.Size;
        // Row 0 starts two pixels below the memo's top, one "s" to the right.
        EXPECT_GE(first->top(), 22) << c.Size;
        EXPECT_GE(first->left(), 30 + QFontMetrics(TextToolFont(c.Size)).horizontalAdvance(QLatin1Char('s')))
            << c.Size;
        // Drawn in the tool colour (0x00BBGGRR): red here.
        EXPECT_EQ(qRed(one.pixel(first->center())) > 0 && qBlue(one.pixel(first->center())) == 0, true) << c.Size;
    }
}

TEST(DrawTextRows, TextPastTheEdgeIsCutOff) {
    QImage image = Black(50, 20);
    DrawTextRows(image, {QStringLiteral("Il long line that runs off the picture")}, 30, 0, 20, 0xFFFFFF);
    EXPECT_TRUE(InkBox(image, qRgb(0, 0, 0)).has_value());
    QImage nothing;
    DrawTextRows(nothing, {QStringLiteral("x")}, 0, 0, 8, 0xFFFFFF);  // no picture: nothing happens
}

class TextPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Window.resize(800, 600);
        QImage capture(800, 600, QImage::Format_RGB32);
        capture.fill(qRgb(10, 20, 30));
        E.History.Push(capture);
        E.ToolColor = 0x00FFFF;  // yellow
        Panel = new TTextPanel(E, &Window);
        Window.show();
    }
    QWidget Window;
    TEditorState E;
    TTextPanel* Panel = nullptr;
};

TEST_F(TextPanelTest, CommitDrawsTheRowsIntoANewStepAndCloses) {
    Panel->Open(100, 80);
    EXPECT_TRUE(Panel->isVisible());
    Panel->Memo1->setPlainText(QStringLiteral("Hello\nworld"));
    Panel->CommitText();
    ASSERT_EQ(E.History.Steps.size(), 2u);
    EXPECT_FALSE(Panel->isVisible());
    EXPECT_TRUE(Panel->Memo1->toPlainText().isEmpty());
    const auto ink = InkBox(E.History.Current(), qRgb(10, 20, 30));
    ASSERT_TRUE(ink);
    // Below and right of the memo's corner (panel + (40, 40)); two rows.
    EXPECT_GE(ink->left(), 140);
    EXPECT_GE(ink->top(), 122);
    EXPECT_GE(ink->height(), 14);
    EXPECT_EQ(qRgb(10, 20, 30), E.History.Steps[0].pixel(ink->center()));  // the capture is untouched
}

TEST_F(TextPanelTest, EmptyCommitStillAddsAnIdenticalStep) {
    Panel->CommitText();
    ASSERT_EQ(E.History.Steps.size(), 2u);
    EXPECT_EQ(E.History.Steps[0], E.History.Steps[1]);
}

TEST_F(TextPanelTest, OpeningAgainCommitsPendingTextAtTheOldPlace) {
    Panel->Open(100, 80);
    Panel->Memo1->setPlainText(QStringLiteral("first"));
    Panel->Open(400, 300);
    ASSERT_EQ(E.History.Steps.size(), 2u);
    EXPECT_EQ(Panel->pos(), QPoint(400, 300));
    const auto ink = InkBox(E.History.Current(), qRgb(10, 20, 30));
    ASSERT_TRUE(ink);
    EXPECT_LT(ink->bottom(), 300);
    // An empty memo opens elsewhere without a step.
    Panel->Open(10, 10);
    EXPECT_EQ(E.History.Steps.size(), 2u);
}

TEST_F(TextPanelTest, RowsAreTheDisplayedOnesWithoutATrailingEmptyLine) {
    Panel->Open(0, 0);
    Panel->Memo1->setPlainText(QStringLiteral("a\nb\n"));
    EXPECT_EQ(Panel->DisplayedRows(), QStringList({"a", "b"}));
    Panel->Memo1->setPlainText(QStringLiteral("a\n\nb"));
    EXPECT_EQ(Panel->DisplayedRows(), QStringList({"a", "", "b"}));

    // A line longer than the memo is wide gives one row per displayed row.
    const QString longLine = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    Panel->Memo1->setPlainText(longLine);
    QApplication::processEvents();
    const QStringList rows = Panel->DisplayedRows();
    EXPECT_GT(rows.size(), 1);
    EXPECT_EQ(rows.join(QLatin1Char(' ')), longLine);
}

TEST_F(TextPanelTest, FontSizeIsBoundedAndFollowed) {
    Panel->FontSizeEdit->setValue(100);
    EXPECT_EQ(Panel->FontSizeEdit->value(), 40);
    Panel->FontSizeEdit->setValue(2);
    EXPECT_EQ(Panel->FontSizeEdit->value(), 8);
    Panel->FontSizeEdit->setValue(20);
    EXPECT_EQ(Panel->Memo1->font().pixelSize(), TextToolFont(20).pixelSize());
}

}  // namespace
