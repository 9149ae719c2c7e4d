#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>
#include "delivery/UploadHistory.h"
#include "delivery/UploadHistoryWindow.h"
#include "delivery/LinkPopup.h"
#include "dpi_child_process.h"

namespace {

// The opacities a fade sets, on the 0 to 255 scale, from the hidden pop-up's
// 50 up to full and from full down to hidden again.
std::vector<int> fadeIn() {
    std::vector<int> v{50};
    for (int o = 60; o <= 250; o += 10)
        v.push_back(o);
    v.push_back(255);
    return v;
}

std::vector<int> fadeOut() {
    std::vector<int> v;
    for (int o = 245; o >= 45; o -= 10)
        v.push_back(o);
    v.push_back(50);
    return v;
}

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int opacityOf(const QWidget& w) { return qRound(w.windowHandle()->opacity() * 255); }

// Runs the event loop until done() holds or timeoutMs pass; false on the
// time-out. Checks after every pass of the loop, so a 1 ms fade moves on by
// a step or so between checks.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

// Lets the event loop run for a while, long enough for tens of fade steps
// should a fade still be running.
void settle(int ms = 60) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Follows a window's opacity as a compositor sees it: the value it starts
// at, then every change the window reports; and for each change whether the
// window was visible when it was made.
class OpacitySteps : public QObject {
public:
    explicit OpacitySteps(QWidget& watched) : window(watched) {
        restart();
        connect(window.windowHandle(), &QWindow::opacityChanged, this, [this](qreal level) {
            values.push_back(qRound(level * 255));
            visibleAtChange.push_back(window.isVisible());
        });
    }
    // Forgets what was seen; the current value becomes the first one.
    void restart() {
        values = {opacityOf(window)};
        visibleAtChange.clear();
    }
    int last() const { return values.back(); }

    QWidget& window;
    std::vector<int> values;
    std::vector<bool> visibleAtChange;
};

// The cells of a row as the list shows them.
QStringList row(const QAbstractItemModel* model, int r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c)
        cells << model->index(r, c).data().toString();
    return cells;
}

std::vector<QWidget*> prepared;
void recordPrepared(QWidget* w) { prepared.push_back(w); }

// The offscreen platform warns at every opacity step; the values are still
// kept by the window, which is what the tests read.
QtMessageHandler previousHandler = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support"))
        return;
    previousHandler(type, context, message);
}

void clickCloseBox(LinkPopup& popup) {
    const QPointF inside(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, inside, popup.closeBox->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, popup.closeBox->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(popup.closeBox, &press);
    QApplication::sendEvent(popup.closeBox, &release);
}

class PopupTest : public testing::Test {
protected:
    void SetUp() override { previousHandler = qInstallMessageHandler(quietOffscreen); }
    void TearDown() override { qInstallMessageHandler(previousHandler); }

public:
    bool fadedIn() {
        return runUntil([&] { return popup.isVisible() && steps.last() == 255; });
    }
    bool hidden() {
        return runUntil([&] { return !popup.isVisible() && steps.last() == 50; });
    }
    // A result fully faded in, with autohide as asked; steps starts after it.
    void shown(const QString& link, bool autohide) {
        popup.showLink(link, autohide);
        ASSERT_TRUE(fadedIn());
        steps.restart();
    }
    const QTimer& hideTimer() const { return popup.hideTimer(); }

    LinkPopup popup;
    OpacitySteps steps{popup};
};

}  // namespace

TEST(ModalForm, HasItsControlsWhereTheyBelong) {
    LinkPopup f;
    EXPECT_EQ(f.size(), QSize(317, 100));
    EXPECT_EQ(f.objectName(), "linkPopup");
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(41, 39, 39));
    EXPECT_EQ(f.font().family(), "DejaVu Sans");
    EXPECT_EQ(f.font().pixelSize(), 11);

    struct Control {
        const char* Name;
        QRect geometry;
    };
    for (const Control& c : {Control{"background", {0, 0, 317, 100}}, Control{"captionLabel", {62, 13, 174, 18}},
                             Control{"linkEdit", {62, 40, 177, 21}}, Control{"closeBox", {292, 5, 20, 20}}}) {
        const QWidget* w = f.findChild<QWidget*>(c.Name);
        ASSERT_NE(w, nullptr) << c.Name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.Name;
    }
    EXPECT_EQ(f.background->pixmap().size(), QSize(317, 100));
    EXPECT_EQ(f.captionLabel->text(), "Link copied to clipboard.");
    EXPECT_TRUE(f.captionLabel->font().bold());
    EXPECT_EQ(f.captionLabel->font().pixelSize(), 15);
    EXPECT_EQ(f.captionLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(f.closeBox->text().isEmpty());
    EXPECT_EQ(f.closeBox->cursor().shape(), Qt::PointingHandCursor);
    // The close box lies above the background picture, the label over both.
    EXPECT_EQ(f.childAt(300, 12), f.closeBox);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(opacityOf(f), 50);
}

TEST(Forms, PrepareTheirNativeWindowOnceBeforeShowing) {
    prepared.clear();
    LinkPopup popup(recordPrepared);
    UploadHistory model;
    UploadHistoryWindow history(&model, recordPrepared);
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared[0], &popup);
    EXPECT_EQ(prepared[1], &history);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(popup.isVisible());
    popup.show();
    EXPECT_EQ(prepared.size(), 2u);
}

TEST_F(PopupTest, ResultIsShownAtTheCornerAndFadedIn) {
    popup.showLink("https://i.example/a.jpg", false);

    EXPECT_TRUE(popup.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 1583, 920 on a 1920 x 1080 primary screen.
    EXPECT_EQ(popup.pos(), QPoint(screen.x() + screen.width() - 337, screen.y() + screen.height() - 160));
    EXPECT_EQ(popup.focusWidget(), popup.linkEdit);
    EXPECT_EQ(popup.linkEdit->text(), "https://i.example/a.jpg");
    // The call returns before the first step: the fade runs from the event
    // loop, which stays free for clicks and other results meanwhile.
    EXPECT_EQ(steps.values, std::vector<int>{50});

    ASSERT_TRUE(fadedIn());
    settle();
    EXPECT_EQ(steps.values, fadeIn());
    EXPECT_EQ(steps.visibleAtChange, std::vector<bool>(fadeIn().size() - 1, true));
    EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);
    EXPECT_FALSE(hideTimer().isActive());  // autohide off: stays until closed
}

// Where windows cannot be see-through (Qt's Wayland plug-in complains at
// every step), the pop-up shows whole and the fades keep only their timing.
TEST_F(PopupTest, WithoutOpacityTheFadesKeepTheirTimingAndSetNothing) {
    popup.setOpacitySupported(false);
    EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);
    steps.values.clear();
    popup.showLink("L", true);
    EXPECT_TRUE(popup.isVisible());
    ASSERT_TRUE(runUntil([&] { return hideTimer().isActive(); })) << "the fade-in's end";
    popup.fadeOut();
    ASSERT_TRUE(runUntil([&] { return !popup.isVisible(); })) << "hidden after the fade-out";
    EXPECT_EQ(steps.values, std::vector<int>{}) << "no opacity was set";
    EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);
}

TEST_F(PopupTest, AutohideStartsTheTimerOnceFadedInButNeverRestartsIt) {
    popup.showLink("L1", true);
    EXPECT_FALSE(hideTimer().isActive());  // the three seconds count from full opacity
    ASSERT_TRUE(fadedIn());
    ASSERT_TRUE(hideTimer().isActive());
    EXPECT_EQ(hideTimer().interval(), LinkPopup::hideDelayMs);
    // Restarting would wind the timer back to its full three seconds (its
    // id says nothing: a stopped timer's id is handed out again).
    settle(200);
    popup.showLink("L2", true);
    ASSERT_TRUE(fadedIn());
    settle();
    EXPECT_TRUE(hideTimer().isActive());
    EXPECT_LT(hideTimer().remainingTime(), LinkPopup::hideDelayMs - 100);
    EXPECT_EQ(steps.values, joined(fadeIn(), fadeIn()));
}

TEST_F(PopupTest, HideTimerFadesOutAndHides) {
    shown("L", true);
    popup.fadeOut();
    EXPECT_FALSE(hideTimer().isActive());
    EXPECT_TRUE(popup.isVisible());  // the fade-out too runs from the event loop
    ASSERT_TRUE(hidden());
    settle();
    EXPECT_EQ(steps.values, joined({255}, fadeOut()));
    // Visible from full opacity through the last step, 45; hidden when set
    // back to 50.
    std::vector<bool> visible(fadeOut().size(), true);
    visible.back() = false;
    EXPECT_EQ(steps.visibleAtChange, visible);
    EXPECT_FALSE(hideTimer().isActive());
}

// With a shorter delay: one result fades in, waits, fades out and hides,
// all by itself.
TEST_F(PopupTest, AutohideRunsTheWholeCycleFromTheEventLoop) {
    popup.setHideDelay(20);
    popup.showLink("L", true);
    ASSERT_TRUE(runUntil([&] { return steps.values.size() > fadeIn().size() && hidden(); }));
    settle();
    EXPECT_EQ(steps.values, joined(fadeIn(), fadeOut()));
    EXPECT_FALSE(hideTimer().isActive());
}

// A fade-in cut short by the hide timer belongs to a later result that found
// the timer already running: the fade-out takes over from full opacity
// down, and nothing starts the timer again for another fade-out.
TEST_F(PopupTest, HideTimerDuringAFadeInFadesOutForGood) {
    shown("L1", true);
    popup.showLink("L2", true);
    ASSERT_TRUE(runUntil([&] { return steps.last() >= 100; }));
    ASSERT_LT(steps.last(), 255);
    steps.restart();
    popup.fadeOut();
    ASSERT_TRUE(hidden());
    settle();
    EXPECT_EQ(steps.values, joined({steps.values.front()}, fadeOut()));
    EXPECT_FALSE(hideTimer().isActive());
    EXPECT_FALSE(popup.isVisible());
}

namespace {

// Where a fade stands when the user or a new result steps in.
struct Moment {
    const char* Name;
    // Brings the fixture to the moment; steps then holds everything seen.
    void (*reach)(PopupTest&);
    // The full sequence whose beginning steps holds at the moment.
    std::vector<int> (*sequence)();
};

void fadingIn(PopupTest& t, bool autohide) {
    t.popup.showLink("L1", autohide);
    ASSERT_TRUE(runUntil([&] { return t.steps.last() >= 150; }));
}

void fadingOut(PopupTest& t) {
    t.shown("L1", true);
    t.popup.fadeOut();
    ASSERT_TRUE(runUntil([&] { return t.steps.last() <= 145; }));
}

std::vector<int> fadeOutFromFull() { return joined({255}, fadeOut()); }

const Moment fadingInWithAutohide{"FadingInWithAutohide", [](PopupTest& t) { fadingIn(t, true); }, fadeIn};
const Moment fadingInWithoutAutohide{"FadingInWithoutAutohide", [](PopupTest& t) { fadingIn(t, false); }, fadeIn};
const Moment fadingOutMoment{"FadingOut", fadingOut, fadeOutFromFull};
const Moment shownWithAutohide{"Shown", [](PopupTest& t) { t.shown("L1", true); },
                               [] { return std::vector<int>{255}; }};

// Names a case in gtest's messages rather than dumping its bytes.
template <typename Case>
void printCase(const Case& c, std::ostream* os) {
    *os << c.at.Name;
}

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.at.Name;
}

void expectStartOf(const std::vector<int>& seen, const std::vector<int>& sequence) {
    ASSERT_LE(seen.size(), sequence.size());
    EXPECT_EQ(seen, std::vector<int>(sequence.begin(), sequence.begin() + seen.size()));
}

struct CloseCase {
    Moment at;
    // Whether the hide timer runs after the click: the close box leaves it alone,
    // and a fade-in it cuts short still starts it as its end would have.
    bool timerRunsAfter;
};

void PrintTo(const CloseCase& c, std::ostream* os) { printCase(c, os); }

class CloseBoxTest : public PopupTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseBoxTest, HidesAtOnceStopsTheFadeAndLeavesTheTimer) {
    const CloseCase& c = GetParam();
    c.at.reach(*this);
    if (HasFatalFailure())
        return;
    expectStartOf(steps.values, c.at.sequence());
    const std::vector<int> before = steps.values;

    clickCloseBox(popup);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(opacityOf(popup), 50);
    settle();
    EXPECT_EQ(steps.values, joined(before, {50}));  // no step after the click
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(hideTimer().isActive(), c.timerRunsAfter);

    // The timer's event, when it comes, fades the hidden pop-up unseen.
    steps.restart();
    popup.fadeOut();
    ASSERT_TRUE(runUntil([&] { return steps.values.size() == 1 + fadeOut().size(); }));
    settle();
    EXPECT_EQ(steps.values, joined({50}, fadeOut()));
    EXPECT_EQ(steps.visibleAtChange, std::vector<bool>(fadeOut().size(), false));
    EXPECT_FALSE(hideTimer().isActive());
}

INSTANTIATE_TEST_SUITE_P(Moments, CloseBoxTest,
                         testing::Values(CloseCase{shownWithAutohide, true}, CloseCase{fadingInWithAutohide, true},
                                         CloseCase{fadingInWithoutAutohide, false},
                                         CloseCase{fadingOutMoment, false}),
                         caseName<CloseCase>);

struct NewResultCase {
    Moment at;
    // A fade-in cut short starts the timer it owes at once; after a fade-out
    // the new result starts it at the end of its own fade-in.
    bool timerRunsAtOnce;
};

void PrintTo(const NewResultCase& c, std::ostream* os) { printCase(c, os); }

class NewResultTest : public PopupTest, public testing::WithParamInterface<NewResultCase> {};

// The new link is shown at once and faded in from 50; the fade it cut short
// neither steps on nor hides it.
TEST_P(NewResultTest, ShowsTheNewLinkAndFadesInFromTheStart) {
    const NewResultCase& c = GetParam();
    c.at.reach(*this);
    if (HasFatalFailure())
        return;
    expectStartOf(steps.values, c.at.sequence());
    const std::vector<int> before = steps.values;

    popup.showLink("L2", true);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.linkEdit->text(), "L2");
    EXPECT_EQ(hideTimer().isActive(), c.timerRunsAtOnce);
    ASSERT_TRUE(fadedIn());
    settle();
    EXPECT_EQ(steps.values, joined(before, fadeIn()));
    EXPECT_EQ(steps.visibleAtChange, std::vector<bool>(steps.values.size() - 1, true));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(hideTimer().isActive());  // the new result hides in its turn
}

INSTANTIATE_TEST_SUITE_P(Moments, NewResultTest,
                         testing::Values(NewResultCase{fadingInWithAutohide, true},
                                         NewResultCase{fadingOutMoment, false}),
                         caseName<NewResultCase>);

}  // namespace

TEST(HistoryForm, StartsWithTheTitleRowAndOneEmptyRow) {
    UploadHistory model;
    UploadHistoryWindow f(&model);
    EXPECT_EQ(f.windowTitle(), "History");
    EXPECT_EQ(f.size(), QSize(411, 219));
    EXPECT_EQ(f.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(f.font().pixelSize(), 11);
    const QTableView* t = f.findChild<QTableView*>("historyList");
    ASSERT_EQ(t, f.historyList);
    ASSERT_EQ(t->model(), &model);
    EXPECT_EQ(t->geometry(), QRect(8, 8, 395, 203));
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Date");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Link");
    EXPECT_FALSE(t->horizontalHeader()->isHidden());
    EXPECT_TRUE(t->verticalHeader()->isHidden());
    EXPECT_EQ(t->columnWidth(0), 130);
    EXPECT_EQ(t->columnWidth(1), 230);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(row(&model, 0), QStringList({"", ""}));
    EXPECT_EQ(t->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::AllEditTriggers);
    EXPECT_TRUE(t->showGrid());
    EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
}

TEST(HistoryForm, NewestRowFirstAndTheEmptyRowLast) {
    UploadHistory model;
    UploadHistoryWindow f(&model);
    const QAbstractItemModel* t = f.historyList->model();
    model.add(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)), "https://i.example/1.jpg");
    model.add(QDateTime(QDate(2024, 3, 5), QTime(10, 5, 0)), "https://i.example/2.jpg");
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(row(t, 0), QStringList({"2024-03-05 10:05:00", "https://i.example/2.jpg"}));
    EXPECT_EQ(row(t, 1), QStringList({"2024-03-05 10:00:00", "https://i.example/1.jpg"}));
    EXPECT_EQ(row(t, 2), QStringList({"", ""}));

    // A cell edited by hand is only text; the next row goes above it.
    EXPECT_TRUE(model.setData(model.index(0, 1), "edited"));
    model.add(QDateTime(QDate(2024, 3, 5), QTime(10, 9, 0)), "https://i.example/3.jpg");
    EXPECT_EQ(row(t, 0)[1], "https://i.example/3.jpg");
    EXPECT_EQ(row(t, 1)[1], "edited");
    EXPECT_EQ(row(t, 3), QStringList({"", ""}));
}

TEST(HistoryForm, ClosingOnlyHidesAndShowingCentres) {
    UploadHistory model;
    UploadHistoryWindow f(&model);
    model.add(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)), "L");
    f.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(f.pos(), QPoint(screen.x() + (screen.width() - 411) / 2, screen.y() + (screen.height() - 219) / 2));
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(model.rowCount(), 2);
    f.show();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(row(&model, 0)[1], "L");
}

TEST(formatHistoryDate, ZeroPaddedTwentyFourHourClock) {
    const std::pair<QDateTime, QString> cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), "2024-03-05 14:07:09"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), "2024-12-31 23:59:59"},
        {QDateTime(QDate(987, 1, 1), QTime(0, 0, 0)), "0987-01-01 00:00:00"},
    };
    for (const auto& [when, want] : cases)
        EXPECT_EQ(formatHistoryDate(when), want);
}

// The caption says the link is on the clipboard only when it is; while it
// is not, a Copy button shows, and it or Ctrl+C in the link box (nothing
// selected) copies the whole link and the caption says so. A late word on
// a link held for the focus counts only for the link shown.
TEST_F(PopupTest, CaptionSaysCopiedOnlyWhenTheLinkIsOnTheClipboard) {
    struct RecordingWriter : ClipboardWriter {
        QStringList texts;
        ClipboardWrite setText(const QString& text) override {
            texts << text;
            return ClipboardWrite::Copied;
        }
        ClipboardWrite setImage(const QImage&) override { return ClipboardWrite::Copied; }
    };
    const QString link = QStringLiteral("https://i.example/c.jpg");
    const QString copied = QStringLiteral("Link copied to clipboard.");
    const auto copyButtonShown = [&] { return popup.copyButton->isVisibleTo(&popup); };

    struct Case {
        const char* what;
        ClipboardWrite copy;
        bool claimsCopied, copyButton;
    };
    for (const Case& c : {Case{"copied", ClipboardWrite::Copied, true, false},
                          Case{"held for the focus", ClipboardWrite::Waiting, false, false},
                          Case{"not copied", ClipboardWrite::NotCopied, false, true}}) {
        SCOPED_TRACE(c.what);
        popup.showLink(link, false, c.copy);
        EXPECT_EQ(popup.captionLabel->text() == copied, c.claimsCopied) << popup.captionLabel->text().toStdString();
        EXPECT_NE(popup.captionLabel->text(), QString());
        EXPECT_EQ(copyButtonShown(), c.copyButton);
        const QFontMetrics metrics(popup.captionLabel->font());
        EXPECT_LE(metrics.horizontalAdvance(popup.captionLabel->text()), popup.captionLabel->width());
    }

    popup.showLink(link, false, ClipboardWrite::Waiting);
    popup.linkCopied(QStringLiteral("https://i.example/older.jpg"), true);
    EXPECT_NE(popup.captionLabel->text(), copied);
    popup.linkCopied(link, false);
    EXPECT_NE(popup.captionLabel->text(), copied);
    EXPECT_TRUE(copyButtonShown());
    popup.linkCopied(link, true);
    EXPECT_EQ(popup.captionLabel->text(), copied);
    EXPECT_FALSE(copyButtonShown());

    // Copy through Qt's clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    popup.showLink(link, false, ClipboardWrite::NotCopied);
    popup.copyButton->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    EXPECT_EQ(popup.captionLabel->text(), copied);

    // Ctrl+C in the link box with nothing selected, through the writer.
    RecordingWriter writer;
    popup.setClipboardWriter(&writer);
    popup.showLink(link, false, ClipboardWrite::NotCopied);
    popup.linkEdit->deselect();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(popup.linkEdit, &press);
    EXPECT_EQ(writer.texts, QStringList{link});
    EXPECT_EQ(popup.captionLabel->text(), copied);
    popup.setClipboardWriter(nullptr);
}

namespace {
TEST(ModalFormText, TheLabelSentenceFitsItsLabel) {
    LinkPopup form;
    const QFontMetrics metrics(form.captionLabel->font());
    EXPECT_LE(metrics.horizontalAdvance(form.captionLabel->text()), form.captionLabel->width());
}
}  // namespace

// The pop-up and the history at the screen's DPI: the design's 96 dpi
// layout grown by dpi / 96 (places to the nearest pixel, sizes up to the next
// whole pixel), with nothing it shows cut off.
namespace {

double screenFactor(const QWidget& w) {
    if (DpiChild::requestedDpi() != 0)
        EXPECT_EQ(w.logicalDpiY(), DpiChild::requestedDpi()) << "QT_FONT_DPI did not take";
    return std::max(1.0, w.logicalDpiY() / 96.0);
}

int up(int design, double factor) { return static_cast<int>(std::ceil(design * factor - 1e-9)); }

::testing::AssertionResult scaled(const QRect& actual, const QRect& design, double factor) {
    const auto place = [&](int a, int d) { return std::abs(a - d * factor) <= 0.5; };
    if (place(actual.x(), design.x()) && place(actual.y(), design.y()) && actual.width() == up(design.width(), factor) &&
        actual.height() == up(design.height(), factor))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.x() << "," << actual.y() << " " << actual.width() << "x"
                                         << actual.height() << " at " << factor;
}

TEST(PopupAtScreenDpi, GrowsWithTheDpiAndShowsItsSentence) {
    previousHandler = qInstallMessageHandler(quietOffscreen);
    LinkPopup f;
    const double k = screenFactor(f);
    EXPECT_EQ(f.size(), QSize(up(317, k), up(100, k)));
    for (const auto& [name, design] : {std::pair{"background", QRect(0, 0, 317, 100)}, std::pair{"captionLabel", QRect(62, 13, 174, 18)},
                                       std::pair{"linkEdit", QRect(62, 40, 177, 21)}, std::pair{"closeBox", QRect(292, 5, 20, 20)}}) {
        const QWidget* w = f.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(scaled(w->geometry(), design, k)) << name;
    }
    // The background, close box drawn in, covers the whole pop-up.
    EXPECT_EQ(f.background->pixmap().size(), f.size());
    EXPECT_EQ(f.font().pixelSize(), static_cast<int>(std::floor(11 * k + 1e-9)));
    EXPECT_EQ(f.captionLabel->font().pixelSize(), static_cast<int>(std::floor(15 * k + 1e-9)));
    EXPECT_LE(f.captionLabel->fontMetrics().horizontalAdvance(f.captionLabel->text()), f.captionLabel->width());
    EXPECT_LE(f.captionLabel->fontMetrics().height(), f.captionLabel->height());
    EXPECT_LE(f.linkEdit->fontMetrics().height() + 2, f.linkEdit->height());

    f.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(f.pos(), QPoint(screen.x() + screen.width() - f.width() - qRound(20 * k),
                              screen.y() + screen.height() - f.height() - qRound(60 * k)));
    qInstallMessageHandler(previousHandler);
}

TEST(HistoryAtScreenDpi, GrowsWithTheDpiAndShowsADateWhole) {
    UploadHistory model;
    UploadHistoryWindow f(&model);
    const double k = screenFactor(f);
    EXPECT_EQ(f.size(), QSize(up(411, k), up(219, k)));
    EXPECT_TRUE(scaled(f.historyList->geometry(), QRect(8, 8, 395, 203), k));
    EXPECT_EQ(f.historyList->columnWidth(0), qRound(130 * k));
    EXPECT_EQ(f.historyList->columnWidth(1), qRound(230 * k));
    EXPECT_EQ(f.font().pixelSize(), static_cast<int>(std::floor(11 * k + 1e-9)));
    model.add(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), QStringLiteral("https://i.example/a.jpg"));
    const QFontMetrics m = f.historyList->fontMetrics();
    EXPECT_LT(m.horizontalAdvance(QStringLiteral("2024-12-31 23:59:59")), f.historyList->columnWidth(0));
    EXPECT_LE(m.height(), f.historyList->rowHeight(0));
}

class FormsDpi : public ::testing::TestWithParam<int> {};

TEST_P(FormsDpi, PopupAndHistoryInAChildAtThisDpi) {
    if (DpiChild::requestedDpi() != 0)
        GTEST_SKIP() << "already a child";
    EXPECT_TRUE(DpiChild::passesAt(GetParam(), QStringLiteral("PopupAtScreenDpi.*:HistoryAtScreenDpi.*")));
}

INSTANTIATE_TEST_SUITE_P(Dpi, FormsDpi, ::testing::Values(72, 120, 144, 168, 192, 240));

}  // namespace
