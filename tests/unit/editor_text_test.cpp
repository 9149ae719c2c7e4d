#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <optional>
#include <ostream>
#include <string>
#include "editor/EditorModel.h"
#include "editor/TextPanel.h"

// Failures show rows as text rather than as code units.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Bounding box of the pixels that differ from the background.
std::optional<QRect> inkBox(const QImage& image, QRgb background, int top = 0, int bottom = -1) {
    if (bottom < 0)
        bottom = image.height();
    std::optional<QRect> box;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    return box;
}

QImage black(int w = 400, int h = 300) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

TEST(drawTextRows, RowsFollowTheFixedPitchFromTheMemoCorner) {
    struct Case {
        int size;
        int pitch;
    };
    for (const Case c : {Case{8, 14}, Case{12, 21}, Case{25, 45}, Case{40, 72}}) {
        // The same glyph on two rows: the second row's ink is the first's
        // moved down by exactly the pitch, whatever the face's line height.
        QImage one = black(600, 400), two = black(600, 400);
        drawTextRows(one, {QStringLiteral("I")}, 30, 20, c.size, 0x0000FF);
        drawTextRows(two, {QString(), QStringLiteral("I")}, 30, 20, c.size, 0x0000FF);
        const auto first = inkBox(one, qRgb(0, 0, 0));
        const auto second = inkBox(two, qRgb(0, 0, 0));
        ASSERT_TRUE(first && second) << c.size;
        EXPECT_EQ(second->top() - first->top(), c.pitch) << c.size;
        EXPECT_EQ(second->left(), first->left()) << c.size;
        // Row 0 starts two pixels below the memo's top, one "s" to the right.
        EXPECT_GE(first->top(), 22) << c.size;
        EXPECT_GE(first->left(), 30 + QFontMetrics(textToolFont(c.size)).horizontalAdvance(QLatin1Char('s')))
            << c.size;
        // Drawn in the tool colour (0x00BBGGRR): red here.
        EXPECT_EQ(qRed(one.pixel(first->center())) > 0 && qBlue(one.pixel(first->center())) == 0, true) << c.size;
    }
}

TEST(drawTextRows, TextPastTheEdgeIsCutOff) {
    QImage image = black(50, 20);
    drawTextRows(image, {QStringLiteral("Il long line that runs off the picture")}, 30, 0, 20, 0xFFFFFF);
    EXPECT_TRUE(inkBox(image, qRgb(0, 0, 0)).has_value());
    QImage nothing;
    drawTextRows(nothing, {QStringLiteral("x")}, 0, 0, 8, 0xFFFFFF);  // no picture: nothing happens
}

class TextPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        QImage capture(800, 600, QImage::Format_RGB32);
        capture.fill(qRgb(10, 20, 30));
        model.addStep(capture);
        model.setColor(0x00FFFF);  // yellow
        panel = new TextPanel(model, &window);
        window.show();
    }
    QWidget window;
    EditorModel model;
    TextPanel* panel = nullptr;
};

TEST_F(TextPanelTest, CommitDrawsTheRowsIntoANewStepAndCloses) {
    panel->open(100, 80);
    EXPECT_TRUE(panel->isVisible());
    panel->memo->setPlainText(QStringLiteral("Hello\nworld"));
    panel->commitText();
    ASSERT_EQ(model.history().stepCount(), 2u);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->memo->toPlainText().isEmpty());
    const auto ink = inkBox(model.history().current(), qRgb(10, 20, 30));
    ASSERT_TRUE(ink);
    // Below and right of the memo's corner (panel + (40, 40)); two rows.
    EXPECT_GE(ink->left(), 140);
    EXPECT_GE(ink->top(), 122);
    EXPECT_GE(ink->height(), 14);
    EXPECT_EQ(qRgb(10, 20, 30), model.history().stepPicture(0).pixel(ink->center()));  // the capture is untouched
}

TEST_F(TextPanelTest, EmptyCommitStillAddsAnIdenticalStep) {
    panel->commitText();
    ASSERT_EQ(model.history().stepCount(), 2u);
    EXPECT_EQ(model.history().stepPicture(0), model.history().stepPicture(1));
}

TEST_F(TextPanelTest, OpeningAgainCommitsPendingTextAtTheOldPlace) {
    panel->open(100, 80);
    panel->memo->setPlainText(QStringLiteral("first"));
    panel->open(400, 300);
    ASSERT_EQ(model.history().stepCount(), 2u);
    EXPECT_EQ(panel->pos(), QPoint(400, 300));
    const auto ink = inkBox(model.history().current(), qRgb(10, 20, 30));
    ASSERT_TRUE(ink);
    EXPECT_LT(ink->bottom(), 300);
    // An empty memo opens elsewhere without a step.
    panel->open(10, 10);
    EXPECT_EQ(model.history().stepCount(), 2u);
}

TEST_F(TextPanelTest, RowsAreTheDisplayedOnesWithoutATrailingEmptyLine) {
    panel->open(0, 0);
    panel->memo->setPlainText(QStringLiteral("a\nb\n"));
    EXPECT_EQ(panel->displayedRows(), QStringList({"a", "b"}));
    panel->memo->setPlainText(QStringLiteral("a\n\nb"));
    EXPECT_EQ(panel->displayedRows(), QStringList({"a", "", "b"}));

    // A line longer than the memo is wide gives one row per displayed row.
    const QString longLine = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    panel->memo->setPlainText(longLine);
    QApplication::processEvents();
    const QStringList rows = panel->displayedRows();
    EXPECT_GT(rows.size(), 1);
    EXPECT_EQ(rows.join(QLatin1Char(' ')), longLine);
}

// --- rows as the memo lays them out ----------------------------------------

// The longest run of letter no wider than pixels in the memo's face.
QString wordOfWidth(QChar letter, int sizePt, int pixels) {
    const QFontMetrics metrics(textToolFont(sizePt));
    QString word(letter);
    while (metrics.horizontalAdvance(word + letter) <= pixels)
        word += letter;
    return word;
}

// The rows the memo itself has laid out, paragraph by paragraph from the
// first, up to the first paragraph it has not laid out yet.
QStringList memoLaidOutRows(QPlainTextEdit* memo, bool* all = nullptr) {
    QStringList rows;
    if (all)
        *all = true;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0) {
            if (all)
                *all = false;
            break;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QString row = block.text().mid(line.textStart(), line.textLength());
            if (i + 1 < layout->lineCount())
                while (row.endsWith(QLatin1Char(' ')))
                    row.chop(1);
            rows << row;
        }
    }
    return rows;
}

// Lets the memo show its text, which lays out what it shows.
void showMemo(QPlainTextEdit* memo) {
    QApplication::processEvents();
    memo->viewport()->grab();
}

// Each pasted line is two words that fit the memo one at a time but not
// side by side, whether or not the scroll bar takes its share of the width.
TEST_F(TextPanelTest, PastedWrappingLinesGiveTwoRowsEachNoneWiderThanTheMemo) {
    panel->open(100, 80);
    QStringList lines, expected;
    for (int i = 0; i < 10; ++i) {
        const QString first = wordOfWidth(QChar('a' + i), 8, 110);
        const QString second = wordOfWidth(QChar('k' + i), 8, 110);
        lines << first + QLatin1Char(' ') + second;
        expected << first << second;
    }
    // One edit inserting many paragraphs, as a paste is: the memo lays out
    // only what it gets to show.
    panel->memo->insertPlainText(lines.join(QLatin1Char('\n')));
    const QStringList rows = panel->displayedRows();
    EXPECT_EQ(rows, expected);
    const QFontMetrics metrics(textToolFont(8));
    const int memoWidth = panel->memo->viewport()->width();
    for (const QString& row : rows)
        EXPECT_LE(metrics.horizontalAdvance(row), memoWidth) << row.toStdString();

    // The same rows once the memo has shown itself, scrolled to the end.
    panel->memo->moveCursor(QTextCursor::End);
    showMemo(panel->memo);
    EXPECT_EQ(panel->displayedRows(), expected);

    // In the picture: twenty rows at the pitch, none reaching past the memo.
    const int memoLeft = 100 + panel->memo->x();
    const int memoTop = 80 + panel->memo->y();
    panel->commitText();
    const auto ink = inkBox(model.history().current(), qRgb(10, 20, 30));
    ASSERT_TRUE(ink);
    const int textLeft = memoLeft + metrics.horizontalAdvance(QLatin1Char('s'));
    EXPECT_LE(ink->right(), textLeft + memoWidth);
    EXPECT_GE(ink->bottom(), memoTop + 2 + 19 * 14);
    EXPECT_LT(ink->bottom(), memoTop + 2 + 20 * 14);
}

TEST_F(TextPanelTest, FontSizeChangeRewrapsLinesScrolledOutOfView) {
    panel->open(100, 80);
    // At size 20 the first line needs two rows; at size 8 it fits in one.
    const QString first = wordOfWidth(QLatin1Char('m'), 20, 110);
    const QString second = wordOfWidth(QLatin1Char('w'), 20, 110);
    QStringList lines{first + QLatin1Char(' ') + second};
    for (int i = 0; i < 12; ++i)
        lines << QString::number(i);
    panel->memo->setPlainText(lines.join(QLatin1Char('\n')));
    showMemo(panel->memo);
    ASSERT_EQ(panel->displayedRows().first(), lines.first());

    panel->memo->moveCursor(QTextCursor::End);
    showMemo(panel->memo);
    panel->fontSizeEdit->setValue(20);
    showMemo(panel->memo);
    QStringList expected{first, second};
    expected << lines.mid(1);
    EXPECT_EQ(panel->displayedRows(), expected);

    // Scrolled back, the memo shows the first line just so.
    panel->memo->moveCursor(QTextCursor::Start);
    showMemo(panel->memo);
    const QStringList shown = memoLaidOutRows(panel->memo);
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.mid(0, 2), expected.mid(0, 2));
    EXPECT_EQ(panel->displayedRows(), expected);
}

struct ShownRowsCase {
    const char* Name;
    QString text;
    int sizePt;
    QSize memo;  // empty: the memo's own size
};

void PrintTo(const ShownRowsCase& c, std::ostream* os) { *os << c.Name; }

class ShownRows : public TextPanelTest, public ::testing::WithParamInterface<ShownRowsCase> {};

// Whatever the memo has laid out to show is what a commit draws, row by row.
TEST_P(ShownRows, CommittedRowsAreTheRowsTheMemoShows) {
    const ShownRowsCase& c = GetParam();
    panel->open(50, 40);
    panel->fontSizeEdit->setValue(c.sizePt);
    if (!c.memo.isEmpty())
        panel->memo->resize(c.memo);
    panel->memo->setPlainText(c.text);
    panel->memo->moveCursor(QTextCursor::Start);
    showMemo(panel->memo);
    bool all = false;
    const QStringList shown = memoLaidOutRows(panel->memo, &all);
    ASSERT_FALSE(shown.isEmpty());
    const QStringList rows = panel->displayedRows();
    ASSERT_GE(rows.size(), shown.size() - 1);  // a trailing empty row is not counted
    EXPECT_EQ(rows.mid(0, shown.size()), shown.mid(0, rows.size()));
    if (all) {
        QStringList whole = shown;
        if (!whole.isEmpty() && whole.last().isEmpty())
            whole.removeLast();
        EXPECT_EQ(rows, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(
    texts, ShownRows,
    ::testing::Values(
        ShownRowsCase{"TwoShortLines", QStringLiteral("Hello\nworld"), 8, QSize(185, 300)},
        ShownRowsCase{"Sentence", QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), 8,
                      QSize(185, 300)},
        ShownRowsCase{"WordLongerThanTheMemo", QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnop end"), 12,
                      QSize(185, 300)},
        ShownRowsCase{"RunsOfBlanksAtTheBreak", QStringLiteral("alpha     beta      gamma      delta     epsilon"), 14,
                      QSize(185, 300)},
        ShownRowsCase{"TabsAndEmptyLines", QStringLiteral("a\tb\tc\td\te\tf\tg\th\ti\n\n\nlast\n"), 10,
                      QSize(185, 300)},
        ShownRowsCase{"LargestSize", QStringLiteral("Big letters wrap early"), 40, QSize(185, 400)},
        ShownRowsCase{"NarrowMemo", QStringLiteral("narrow memo keeps few letters on a row"), 8, QSize(60, 300)},
        ShownRowsCase{"WideMemo", QStringLiteral("a wide memo keeps a long line of words on a single row"), 8,
                      QSize(600, 89)},
        ShownRowsCase{"DefaultMemoScrolls",
                      QStringLiteral("first line that wraps around the memo\nsecond line that also wraps around\n3\n4"
                                     "\n5\n6\n7\n8\nninth line that wraps once more"),
                      8, QSize()}),
    [](const ::testing::TestParamInfo<ShownRowsCase>& info) { return std::string(info.param.Name); });

// --- keyboard focus ------------------------------------------------------

struct CloseCase {
    const char* Name;
    void (*close)(TextPanelTest& t);
    bool committed;  // the text became a step
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.Name; }

class PanelClosing : public TextPanelTest, public ::testing::WithParamInterface<CloseCase> {
public:
    TextPanel* panelUnderTest() { return panel; }
    QWidget& editorWindow() { return window; }
};

TEST_P(PanelClosing, FocusGoesBackToTheEditorWindow) {
    const CloseCase& c = GetParam();
    panel->open(100, 80);
    panel->memo->setPlainText(QStringLiteral("pending"));
    ASSERT_EQ(window.focusWidget(), panel->memo);

    c.close(*this);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(panel->memo->toPlainText().isEmpty());
    EXPECT_EQ(model.history().stepCount(), c.committed ? 2u : 1u);
    EXPECT_EQ(window.focusWidget(), &window);

    // The next time the editor shows, the keys go to the window, and the
    // panel stays closed until the text tool opens it.
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    ASSERT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), &window);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PanelClosing,
    ::testing::Values(
        CloseCase{"Commit", [](TextPanelTest& t) { static_cast<PanelClosing&>(t).panelUnderTest()->commitText(); }, true},
        CloseCase{"CtrlEnter",
                  [](TextPanelTest& t) {
                      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::ControlModifier);
                      QApplication::sendEvent(static_cast<PanelClosing&>(t).panelUnderTest()->memo, &release);
                  },
                  true},
        CloseCase{"Dismiss", [](TextPanelTest& t) { static_cast<PanelClosing&>(t).panelUnderTest()->dismiss(); }, false},
        // Closing the editor without delivering drops the pending text.
        CloseCase{"EditorWindowHidden", [](TextPanelTest& t) { static_cast<PanelClosing&>(t).editorWindow().hide(); },
                  false}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.Name); });

TEST_F(TextPanelTest, FocusHeldOutsideThePanelStaysWhereItIs) {
    auto* other = new QPlainTextEdit(&window);
    other->setGeometry(500, 400, 100, 50);
    other->show();
    panel->open(100, 80);
    other->setFocus();
    panel->commitText();
    EXPECT_EQ(window.focusWidget(), other);
}

TEST_F(TextPanelTest, FontSizeIsBoundedAndFollowed) {
    panel->fontSizeEdit->setValue(100);
    EXPECT_EQ(panel->fontSizeEdit->value(), 40);
    panel->fontSizeEdit->setValue(2);
    EXPECT_EQ(panel->fontSizeEdit->value(), 8);
    panel->fontSizeEdit->setValue(20);
    EXPECT_EQ(panel->memo->font().pixelSize(), textToolFont(20).pixelSize());
}

}  // namespace
