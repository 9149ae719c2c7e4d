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
#include "settings/SettingsForm.h"

namespace {

// The dialog on a store in a temporary folder; the dialog goes first.
class SettingsFormAtScreenDpi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Store = std::make_unique<TSettingsStore>(Dir.filePath("clipvane.ini"), Dir.filePath("autostart/Clipvane.desktop"),
                                                 Dir.filePath("bin/clipvane"));
        Form = std::make_unique<TSettingsForm>(*Store);
        if (DpiChild::requestedDpi() != 0)
            ASSERT_EQ(Form->logicalDpiY(), DpiChild::requestedDpi()) << "QT_FONT_DPI did not take";
        Factor = std::max(1.0, Form->logicalDpiY() / 96.0);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TSettingsForm> Form;
    double Factor = 1.0;
};

std::string NameOf(const QWidget* w) { return w->objectName().toStdString(); }

// No caption is cut off: each control is at least as large as its contents
// want to be, and each lies wholly inside its parent, below a group's title.
TEST_F(SettingsFormAtScreenDpi, NothingIsClipped) {
    for (const QAbstractButton* b : Form->findChildren<QAbstractButton*>()) {
        if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)) {
            EXPECT_LE(b->sizeHint().width(), b->width()) << NameOf(b);
            EXPECT_LE(b->sizeHint().height(), b->height()) << NameOf(b);
        }
    }
    for (const QLabel* l : Form->findChildren<QLabel*>()) {
        EXPECT_LE(l->sizeHint().width(), l->width()) << NameOf(l);
        EXPECT_LE(l->sizeHint().height(), l->height()) << NameOf(l);
    }
    for (const QComboBox* c : Form->findChildren<QComboBox*>()) {
        EXPECT_LE(c->sizeHint().width(), c->width()) << NameOf(c);
        EXPECT_LE(c->sizeHint().height(), c->height()) << NameOf(c);
    }
    for (const QGroupBox* g : Form->findChildren<QGroupBox*>()) {
        EXPECT_LE(g->fontMetrics().horizontalAdvance(g->title()), g->width()) << NameOf(g);
        for (const QWidget* child : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_GE(child->y(), g->fontMetrics().height()) << NameOf(child) << " under the title of " << NameOf(g);
    }
    // The key boxes show names up to "ENTER" inside their frames.
    for (const char* name : {"captureKeyEdit", "uploadKeyEdit"}) {
        const auto* edit = Form->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(QStringLiteral("ENTER")) + 4, edit->width()) << name;
        EXPECT_LE(edit->fontMetrics().height() + 2, edit->height()) << name;
    }
    const auto* ok = Form->findChild<QPushButton*>(QStringLiteral("saveButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_LE(ok->fontMetrics().horizontalAdvance(ok->text()) + 2 * ok->style()->pixelMetric(QStyle::PM_ButtonMargin),
              ok->width());
    EXPECT_LE(ok->sizeHint().height(), ok->height());
    const auto* folder = Form->findChild<QToolButton*>(QStringLiteral("folderButton"));
    ASSERT_NE(folder, nullptr);
    EXPECT_LE(folder->iconSize().width(), folder->width());
    EXPECT_LE(folder->iconSize().height(), folder->height());

    for (const QWidget* w : Form->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !w->parentWidget())
            continue;
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << NameOf(w) << " leaves its parent";
    }
}

// The design's 96 dpi layout, grown by dpi / 96: places to the nearest
// pixel, sizes to the next whole pixel up; the fonts grow with it.
TEST_F(SettingsFormAtScreenDpi, LayoutGrowsWithTheDpi) {
    struct {
        const char* Name;
        QRect Design;  // at 96 dpi, in the parent's coordinates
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
    const auto place = [this](int actual, int design) { return std::abs(actual - design * Factor) <= 0.5; };
    const auto size = [this](int actual, int design) {
        return actual >= design * Factor - 1e-9 && actual < design * Factor + 1;
    };
    EXPECT_EQ(Form->size(), QSize(static_cast<int>(std::ceil(656 * Factor - 1e-9)),
                                  static_cast<int>(std::ceil(257 * Factor - 1e-9))));
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize()) << "still a fixed size";
    for (const auto& l : layout) {
        const QWidget* w = Form->findChild<QWidget*>(QLatin1String(l.Name));
        ASSERT_NE(w, nullptr) << l.Name;
        const QRect g = w->geometry();
        EXPECT_TRUE(place(g.x(), l.Design.x()) && place(g.y(), l.Design.y()) && size(g.width(), l.Design.width()) &&
                    size(g.height(), l.Design.height()))
            << l.Name << ": " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << " at " << Factor;
    }
    EXPECT_EQ(Form->font().pixelSize(), static_cast<int>(std::floor(11 * Factor + 1e-9)));
    EXPECT_EQ(Form->font().family(), QStringLiteral("DejaVu Sans"));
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
