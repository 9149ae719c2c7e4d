#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "dpi_child_process.h"
#include "settings/SettingsDialog.h"

namespace {

// The dialog on a store in a temporary folder; the dialog goes first.
class SettingsFormAtScreenDpi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<SettingsStore>(dir.filePath("clipvane.ini"), dir.filePath("autostart/Clipvane.desktop"),
                                                 dir.filePath("bin/clipvane"));
        form = std::make_unique<SettingsDialog>(*store);
        if (DpiChild::requestedDpi() != 0)
            ASSERT_EQ(form->logicalDpiY(), DpiChild::requestedDpi()) << "QT_FONT_DPI did not take";
        factor = std::max(1.0, form->logicalDpiY() / 96.0);
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsDialog> form;
    double factor = 1.0;
};

std::string nameOf(const QWidget* w) { return w->objectName().toStdString(); }

// No caption is cut off: each control is at least as large as its contents
// want to be, and each lies wholly inside its parent, below a group's title.
TEST_F(SettingsFormAtScreenDpi, NothingIsClipped) {
    for (const QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
        if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)) {
            EXPECT_LE(b->sizeHint().width(), b->width()) << nameOf(b);
            EXPECT_LE(b->sizeHint().height(), b->height()) << nameOf(b);
        }
    }
    for (const QLabel* l : form->findChildren<QLabel*>()) {
        EXPECT_LE(l->sizeHint().width(), l->width()) << nameOf(l);
        EXPECT_LE(l->sizeHint().height(), l->height()) << nameOf(l);
    }
    for (const QComboBox* c : form->findChildren<QComboBox*>()) {
        EXPECT_LE(c->sizeHint().width(), c->width()) << nameOf(c);
        EXPECT_LE(c->sizeHint().height(), c->height()) << nameOf(c);
    }
    for (const QGroupBox* g : form->findChildren<QGroupBox*>()) {
        EXPECT_LE(g->fontMetrics().horizontalAdvance(g->title()), g->width()) << nameOf(g);
        for (const QWidget* child : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_GE(child->y(), g->fontMetrics().height()) << nameOf(child) << " under the title of " << nameOf(g);
    }
    // The key boxes show names up to "ENTER" inside their frames.
    for (const char* name : {"captureKeyEdit", "uploadKeyEdit"}) {
        const auto* edit = form->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(QStringLiteral("ENTER")) + 4, edit->width()) << name;
        EXPECT_LE(edit->fontMetrics().height() + 2, edit->height()) << name;
    }
    const auto* ok = form->findChild<QPushButton*>(QStringLiteral("saveButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_LE(ok->fontMetrics().horizontalAdvance(ok->text()) + 2 * ok->style()->pixelMetric(QStyle::PM_ButtonMargin),
              ok->width());
    EXPECT_LE(ok->sizeHint().height(), ok->height());
    const auto* folder = form->findChild<QToolButton*>(QStringLiteral("folderButton"));
    ASSERT_NE(folder, nullptr);
    EXPECT_LE(folder->iconSize().width(), folder->width());
    EXPECT_LE(folder->iconSize().height(), folder->height());

    for (const QWidget* w : form->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !w->parentWidget())
            continue;
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << nameOf(w) << " leaves its parent";
    }
}

// The design's 96 dpi layout, grown by dpi / 96: places to the nearest
// pixel, sizes to the next whole pixel up; the fonts grow with it.
TEST_F(SettingsFormAtScreenDpi, LayoutGrowsWithTheDpi) {
    struct {
        const char* Name;
        QRect design;  // at 96 dpi, in the parent's coordinates
    } layout[] = {
        {"captureGroup", {8, 8, 317, 88}},        {"startupGroup", {331, 8, 317, 88}},
        {"picturesGroup", {8, 102, 317, 110}},     {"resultGroup", {331, 102, 317, 110}},
        {"saveButton", {573, 224, 75, 25}},       {"printScreenRadio", {18, 26, 138, 19}},
        {"captureModifierCombo", {174, 46, 65, 22}},       {"captureKeyEdit", {259, 47, 38, 21}},
        {"startupBox", {18, 39, 144, 19}},     {"uploadModifierCombo", {174, 31, 65, 22}},
        {"imagesDirEdit", {18, 70, 257, 21}},      {"folderButton", {274, 70, 23, 21}},
        {"imageToClipboardRadio", {161, 47, 135, 19}}, {"autohideBox", {18, 72, 176, 19}},
        {"captureKeyPlusLabel", {245, 50, 8, 13}},
    };
    const auto place = [this](int actual, int design) { return std::abs(actual - design * factor) <= 0.5; };
    const auto size = [this](int actual, int design) {
        return actual >= design * factor - 1e-9 && actual < design * factor + 1;
    };
    EXPECT_EQ(form->size(), QSize(static_cast<int>(std::ceil(656 * factor - 1e-9)),
                                  static_cast<int>(std::ceil(257 * factor - 1e-9))));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "still a fixed size";
    for (const auto& l : layout) {
        const QWidget* w = form->findChild<QWidget*>(QLatin1String(l.Name));
        ASSERT_NE(w, nullptr) << l.Name;
        const QRect g = w->geometry();
        EXPECT_TRUE(place(g.x(), l.design.x()) && place(g.y(), l.design.y()) && size(g.width(), l.design.width()) &&
                    size(g.height(), l.design.height()))
            << l.Name << ": " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << " at " << factor;
    }
    EXPECT_EQ(form->font().pixelSize(), static_cast<int>(std::floor(11 * factor + 1e-9)));
    EXPECT_EQ(form->font().family(), QStringLiteral("DejaVu Sans"));
}

class SettingsFormDpi : public ::testing::TestWithParam<int> {};

TEST_P(SettingsFormDpi, FitsAndScalesInAChildAtThisDpi) {
    if (DpiChild::requestedDpi() != 0)
        GTEST_SKIP() << "already a child";
    EXPECT_TRUE(DpiChild::passesAt(GetParam(), QStringLiteral("SettingsFormAtScreenDpi.*")));
}

// 192 is Xft.dpi on a 2x screen; the others are the fractional steps
// desktops offer, and one lower than the design (kept at 96's layout).
INSTANTIATE_TEST_SUITE_P(Dpi, SettingsFormDpi, ::testing::Values(72, 120, 144, 168, 192, 240));

}  // namespace
