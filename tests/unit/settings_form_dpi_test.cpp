#include <gtest/gtest.h>

#include <QApplication>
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
        // Controls inside the groups are placed when the dialog shows.
        form->show();
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsDialog> form;
    double factor = 1.0;
};

std::string nameOf(const QWidget* w) { return w->objectName().toStdString(); }

// No caption is cut off: each control is at least as large as its contents
// want to be, and each lies wholly inside its parent, below a group's title.
void expectNothingClipped(const SettingsDialog* form) {
    for (const QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
        if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)) {
            EXPECT_LE(b->sizeHint().width(), b->width()) << nameOf(b);
            EXPECT_LE(b->sizeHint().height(), b->height()) << nameOf(b);
        }
    }
    for (const QLabel* l : form->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(form))
            continue;
        if (l->wordWrap()) {
            // Words wrap to the width they are given, in as many lines as
            // that takes.
            EXPECT_LE(l->heightForWidth(l->width()), l->height()) << nameOf(l);
            continue;
        }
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
            if (child->isVisibleTo(form))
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
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !w->parentWidget() ||
            !w->isVisibleTo(form))
            continue;
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << nameOf(w) << " leaves its parent";
    }
}

TEST_F(SettingsFormAtScreenDpi, NothingIsClipped) {
    expectNothingClipped(form.get());
    // Where the desktop gives programs no global key, the capture group
    // holds two more lines of words; the dialog grows around them.
    form->setHotkeyHint(QStringLiteral(
        "This desktop gives programs no global hot key, so the capture key of the settings does nothing here.\n"
        "In Plasma: System Settings, Shortcuts, Add Command, with the command  clipvane --capture"));
    QApplication::processEvents();
    SCOPED_TRACE("with the hot key hint");
    expectNothingClipped(form.get());
    EXPECT_EQ(form->size(), form->sizeHint());
}

// Text grows by dpi / 96 (rounded down to whole pixels), and the layouts give
// the dialog the size its grown contents ask for, still a fixed one.
TEST_F(SettingsFormAtScreenDpi, LayoutGrowsWithTheDpi) {
    EXPECT_EQ(form->font().pixelSize(), static_cast<int>(std::floor(11 * factor + 1e-9)));
    EXPECT_EQ(form->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "still a fixed size";
    EXPECT_EQ(form->size(), form->sizeHint());
    const auto* autohide = form->findChild<QCheckBox*>(QStringLiteral("autohideBox"));
    ASSERT_NE(autohide, nullptr);
    EXPECT_GE(form->width(), 2 * autohide->fontMetrics().horizontalAdvance(autohide->text()));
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
