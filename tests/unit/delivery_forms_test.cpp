#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <cmath>
#include <vector>
#include "delivery/HistoryForm.h"
#include "delivery/ModalForm.h"
#include "dpi_child_process.h"

namespace {

std::vector<int> FadeIn() {
    std::vector<int> v{50};
    for (int o = 60; o <= 250; o += 10)
        v.push_back(o);
    v.push_back(255);
    return v;
}

std::vector<int> FadeOut() {
    std::vector<int> v;
    for (int o = 245; o >= 45; o -= 10)
        v.push_back(o);
    v.push_back(50);
    return v;
}

QStringList Row(const QTableWidget* t, int r) {
    QStringList cells;
    for (int c = 0; c < t->columnCount(); ++c)
        cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return cells;
}

std::vector<QWidget*> Prepared;
void RecordPrepared(QWidget* w) { Prepared.push_back(w); }

// The offscreen platform warns at every opacity step; the values are still
// kept by the widget, which is what the tests read.
QtMessageHandler PreviousHandler = nullptr;
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support"))
        return;
    PreviousHandler(type, context, message);
}

class PopupTest : public testing::Test {
protected:
    void SetUp() override {
        PreviousHandler = qInstallMessageHandler(QuietOffscreen);
        HideTimer.setInterval(TModalForm::HideDelayMs);
    }
    void TearDown() override { qInstallMessageHandler(PreviousHandler); }
    TModalForm Popup;
    THistoryForm History;
    QTimer HideTimer;
};

}  // namespace

TEST(ModalForm, HasItsControlsWhereTheyBelong) {
    TModalForm f;
    EXPECT_EQ(f.size(), QSize(317, 100));
    EXPECT_EQ(f.objectName(), "ModalForm");
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(41, 39, 39));
    EXPECT_EQ(f.font().family(), "DejaVu Sans");
    EXPECT_EQ(f.font().pixelSize(), 11);

    struct Control {
        const char* Name;
        QRect Geometry;
    };
    for (const Control& c : {Control{"Image1", {0, 0, 317, 100}}, Control{"Label1", {62, 13, 174, 18}},
                             Control{"Edit1", {62, 40, 177, 21}}, Control{"Label2", {292, 5, 20, 20}}}) {
        const QWidget* w = f.findChild<QWidget*>(c.Name);
        ASSERT_NE(w, nullptr) << c.Name;
        EXPECT_EQ(w->geometry(), c.Geometry) << c.Name;
    }
    EXPECT_EQ(f.Image1->pixmap().size(), QSize(317, 100));
    EXPECT_EQ(f.Label1->text(), "Link copied to clipboard.");
    EXPECT_TRUE(f.Label1->font().bold());
    EXPECT_EQ(f.Label1->font().pixelSize(), 15);
    EXPECT_EQ(f.Label1->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(f.Label2->text().isEmpty());
    EXPECT_EQ(f.Label2->cursor().shape(), Qt::PointingHandCursor);
    // The close box lies above the background picture, the label over both.
    EXPECT_EQ(f.childAt(300, 12), f.Label2);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.Opacity(), 50);
}

TEST(Forms, PrepareTheirNativeWindowOnceBeforeShowing) {
    Prepared.clear();
    TModalForm popup(RecordPrepared);
    THistoryForm history(RecordPrepared);
    ASSERT_EQ(Prepared.size(), 2u);
    EXPECT_EQ(Prepared[0], &popup);
    EXPECT_EQ(Prepared[1], &history);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(popup.isVisible());
    popup.show();
    EXPECT_EQ(Prepared.size(), 2u);
}

TEST_F(PopupTest, ResultIsRecordedShownAtTheCornerAndFadedIn) {
    Popup.DeliverLink("https://i.example/a.jpg", false);
    Popup.ShowResult("https://i.example/a.jpg", false, HideTimer, History);

    ASSERT_EQ(History.HistoryList->rowCount(), 2);
    EXPECT_EQ(Row(History.HistoryList, 0)[1], "https://i.example/a.jpg");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(Row(History.HistoryList, 0)[0])
                    .hasMatch());

    EXPECT_TRUE(Popup.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 1583, 920 on a 1920 x 1080 primary screen.
    EXPECT_EQ(Popup.pos(), QPoint(screen.x() + screen.width() - 337, screen.y() + screen.height() - 160));
    EXPECT_EQ(Popup.focusWidget(), Popup.Edit1);
    EXPECT_EQ(Popup.Edit1->text(), "https://i.example/a.jpg");
    EXPECT_EQ(Popup.OpacityLog, FadeIn());
    EXPECT_DOUBLE_EQ(Popup.windowOpacity(), 1.0);
    EXPECT_FALSE(HideTimer.isActive());  // autohide off: stays until closed
}

TEST_F(PopupTest, AutohideStartsTheTimerButNeverRestartsIt) {
    Popup.ShowResult("L1", true, HideTimer, History);
    ASSERT_TRUE(HideTimer.isActive());
    const int running = HideTimer.timerId();
    Popup.ShowResult("L2", true, HideTimer, History);
    EXPECT_EQ(HideTimer.timerId(), running);  // start() would have made a new one
    std::vector<int> twice = FadeIn();
    const std::vector<int> again = FadeIn();
    twice.insert(twice.end(), again.begin(), again.end());
    EXPECT_EQ(Popup.OpacityLog, twice);
}

TEST_F(PopupTest, HideTimerFadesOutAndHides) {
    Popup.ShowResult("L", true, HideTimer, History);
    Popup.OpacityLog.clear();
    Popup.HideTimerTimer(HideTimer);
    EXPECT_FALSE(HideTimer.isActive());
    EXPECT_FALSE(Popup.isVisible());
    EXPECT_EQ(Popup.OpacityLog, FadeOut());
    EXPECT_EQ(Popup.Opacity(), 50);
}

TEST_F(PopupTest, CloseBoxHidesAtOnceAndLeavesTheTimer) {
    Popup.ShowResult("L", true, HideTimer, History);
    Popup.OpacityLog.clear();
    const QPointF inside(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, inside, Popup.Label2->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, Popup.Label2->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Popup.Label2, &press);
    QApplication::sendEvent(Popup.Label2, &release);
    EXPECT_FALSE(Popup.isVisible());
    EXPECT_TRUE(Popup.OpacityLog.empty());  // no fade
    EXPECT_TRUE(HideTimer.isActive());

    // The timer still fires later and fades the hidden pop-up, unseen.
    Popup.HideTimerTimer(HideTimer);
    EXPECT_FALSE(Popup.isVisible());
    EXPECT_EQ(Popup.Opacity(), 50);
}

// A result arriving while the pop-up fades out (the fade handles events)
// shows its link; the old fade must not then hide it.
TEST_F(PopupTest, ResultDuringFadeOutStaysShown) {
    Popup.ShowResult("L1", true, HideTimer, History);
    Popup.OpacityLog.clear();
    QTimer::singleShot(0, &Popup, [&] {
        Popup.DeliverLink("L2", false);
        Popup.ShowResult("L2", true, HideTimer, History);
    });
    Popup.HideTimerTimer(HideTimer);

    EXPECT_TRUE(Popup.isVisible());
    EXPECT_EQ(Popup.Opacity(), 255);
    EXPECT_EQ(Popup.Edit1->text(), "L2");
    EXPECT_TRUE(HideTimer.isActive());  // the new result hides in its turn
    ASSERT_FALSE(Popup.OpacityLog.empty());
    EXPECT_EQ(Popup.OpacityLog.front(), 245);
    EXPECT_EQ(Popup.OpacityLog.back(), 255);
}

TEST_F(PopupTest, LinkGoesToTheClipboardOnlyWhenAsked) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    Popup.DeliverLink("https://i.example/picture-mode.jpg", false);
    EXPECT_EQ(Popup.Edit1->text(), "https://i.example/picture-mode.jpg");
    EXPECT_EQ(clipboard->text(), "before");
    Popup.DeliverLink("https://i.example/b.jpg", true);
    EXPECT_EQ(Popup.Edit1->text(), "https://i.example/b.jpg");
    EXPECT_EQ(clipboard->text(), "https://i.example/b.jpg");
}

TEST(HistoryForm, StartsWithTheTitleRowAndOneEmptyRow) {
    THistoryForm f;
    EXPECT_EQ(f.windowTitle(), "History");
    EXPECT_EQ(f.size(), QSize(411, 219));
    EXPECT_EQ(f.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(f.font().pixelSize(), 11);
    const QTableWidget* t = f.findChild<QTableWidget*>("HistoryList");
    ASSERT_EQ(t, f.HistoryList);
    EXPECT_EQ(t->geometry(), QRect(8, 8, 395, 203));
    ASSERT_EQ(t->columnCount(), 2);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "Date");
    EXPECT_EQ(t->horizontalHeaderItem(1)->text(), "Link");
    EXPECT_EQ(t->columnWidth(0), 130);
    EXPECT_EQ(t->columnWidth(1), 230);
    EXPECT_EQ(t->rowCount(), 1);
    EXPECT_EQ(Row(t, 0), QStringList({"", ""}));
    EXPECT_EQ(t->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_TRUE(t->showGrid());
    EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_TRUE(t->item(0, 1)->flags() & Qt::ItemIsEditable);
}

TEST(HistoryForm, NewestRowFirstAndTheEmptyRowLast) {
    THistoryForm f;
    QTableWidget* t = f.HistoryList;
    f.AddRow(FormatHistoryDate(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0))), "https://i.example/1.jpg");
    f.AddRow(FormatHistoryDate(QDateTime(QDate(2024, 3, 5), QTime(10, 5, 0))), "https://i.example/2.jpg");
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(Row(t, 0), QStringList({"2024-03-05 10:05:00", "https://i.example/2.jpg"}));
    EXPECT_EQ(Row(t, 1), QStringList({"2024-03-05 10:00:00", "https://i.example/1.jpg"}));
    EXPECT_EQ(Row(t, 2), QStringList({"", ""}));

    // A cell edited by hand is only text; the next row goes above it.
    t->item(0, 1)->setText("edited");
    f.AddRow("2024-03-05 10:09:00", "https://i.example/3.jpg");
    EXPECT_EQ(Row(t, 0)[1], "https://i.example/3.jpg");
    EXPECT_EQ(Row(t, 1)[1], "edited");
    EXPECT_EQ(Row(t, 3), QStringList({"", ""}));
}

TEST(HistoryForm, ClosingOnlyHidesAndShowingCentres) {
    THistoryForm f;
    f.AddRow("2024-03-05 10:00:00", "L");
    f.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(f.pos(), QPoint(screen.x() + (screen.width() - 411) / 2, screen.y() + (screen.height() - 219) / 2));
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.HistoryList->rowCount(), 2);
    f.show();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(Row(f.HistoryList, 0)[1], "L");
}

TEST(FormatHistoryDate, ZeroPaddedTwentyFourHourClock) {
    const std::pair<QDateTime, QString> cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), "2024-03-05 14:07:09"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), "2024-12-31 23:59:59"},
        {QDateTime(QDate(987, 1, 1), QTime(0, 0, 0)), "0987-01-01 00:00:00"},
    };
    for (const auto& [when, want] : cases)
        EXPECT_EQ(FormatHistoryDate(when), want);
}

namespace {
TEST(ModalFormText, TheLabelSentenceFitsItsLabel) {
    TModalForm form;
    const QFontMetrics metrics(form.Label1->font());
    EXPECT_LE(metrics.horizontalAdvance(form.Label1->text()), form.Label1->width());
}
}  // namespace

// The pop-up and the history at the screen's DPI: the design's 96 dpi
// layout grown by dpi / 96 (places to the nearest pixel, sizes up to the next
// whole pixel), with nothing it shows cut off.
namespace {

double ScreenFactor(const QWidget& w) {
    if (DpiChild::requestedDpi() != 0)
        EXPECT_EQ(w.logicalDpiY(), DpiChild::requestedDpi()) << "QT_FONT_DPI did not take";
    return std::max(1.0, w.logicalDpiY() / 96.0);
}

int Up(int design, double factor) { return static_cast<int>(std::ceil(design * factor - 1e-9)); }

::testing::AssertionResult Scaled(const QRect& actual, const QRect& design, double factor) {
    const auto place = [&](int a, int d) { return std::abs(a - d * factor) <= 0.5; };
    if (place(actual.x(), design.x()) && place(actual.y(), design.y()) && actual.width() == Up(design.width(), factor) &&
        actual.height() == Up(design.height(), factor))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.x() << "," << actual.y() << " " << actual.width() << "x"
                                         << actual.height() << " at " << factor;
}

TEST(PopupAtScreenDpi, GrowsWithTheDpiAndShowsItsSentence) {
    PreviousHandler = qInstallMessageHandler(QuietOffscreen);
    TModalForm f;
    const double k = ScreenFactor(f);
    EXPECT_EQ(f.size(), QSize(Up(317, k), Up(100, k)));
    for (const auto& [name, design] : {std::pair{"Image1", QRect(0, 0, 317, 100)}, std::pair{"Label1", QRect(62, 13, 174, 18)},
                                       std::pair{"Edit1", QRect(62, 40, 177, 21)}, std::pair{"Label2", QRect(292, 5, 20, 20)}}) {
        const QWidget* w = f.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(Scaled(w->geometry(), design, k)) << name;
    }
    // The background, close box drawn in, covers the whole pop-up.
    EXPECT_EQ(f.Image1->pixmap().size(), f.size());
    EXPECT_EQ(f.font().pixelSize(), static_cast<int>(std::floor(11 * k + 1e-9)));
    EXPECT_EQ(f.Label1->font().pixelSize(), static_cast<int>(std::floor(15 * k + 1e-9)));
    EXPECT_LE(f.Label1->fontMetrics().horizontalAdvance(f.Label1->text()), f.Label1->width());
    EXPECT_LE(f.Label1->fontMetrics().height(), f.Label1->height());
    EXPECT_LE(f.Edit1->fontMetrics().height() + 2, f.Edit1->height());

    f.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(f.pos(), QPoint(screen.x() + screen.width() - f.width() - qRound(20 * k),
                              screen.y() + screen.height() - f.height() - qRound(60 * k)));
    qInstallMessageHandler(PreviousHandler);
}

TEST(HistoryAtScreenDpi, GrowsWithTheDpiAndShowsADateWhole) {
    THistoryForm f;
    const double k = ScreenFactor(f);
    EXPECT_EQ(f.size(), QSize(Up(411, k), Up(219, k)));
    EXPECT_TRUE(Scaled(f.HistoryList->geometry(), QRect(8, 8, 395, 203), k));
    EXPECT_EQ(f.HistoryList->columnWidth(0), qRound(130 * k));
    EXPECT_EQ(f.HistoryList->columnWidth(1), qRound(230 * k));
    EXPECT_EQ(f.font().pixelSize(), static_cast<int>(std::floor(11 * k + 1e-9)));
    f.AddRow(QStringLiteral("2024-12-31 23:59:59"), QStringLiteral("https://i.example/a.jpg"));
    const QFontMetrics m = f.HistoryList->fontMetrics();
    EXPECT_LT(m.horizontalAdvance(QStringLiteral("2024-12-31 23:59:59")), f.HistoryList->columnWidth(0));
    EXPECT_LE(m.height(), f.HistoryList->rowHeight(0));
}

class FormsDpi : public ::testing::TestWithParam<int> {};

TEST_P(FormsDpi, PopupAndHistoryInAChildAtThisDpi) {
    if (DpiChild::requestedDpi() != 0)
        GTEST_SKIP() << "already a child";
    EXPECT_TRUE(DpiChild::passesAt(GetParam(), QStringLiteral("PopupAtScreenDpi.*:HistoryAtScreenDpi.*")));
}

INSTANTIATE_TEST_SUITE_P(Dpi, FormsDpi, ::testing::Values(72, 120, 144, 168, 192, 240));

}  // namespace
