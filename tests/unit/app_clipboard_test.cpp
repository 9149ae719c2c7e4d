// The deliveries' clipboard on Wayland when the compositor's data-control
// clipboard is not there (or its connection has ended): Qt's clipboard takes
// the link and the picture rather than losing them, and where it reaches
// other programs only from a focused window (GNOME), only once a window of
// ours has the focus.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest/QTest>
#include "app/ClipboardBridge.h"
#include "platform/DataControlClipboard.h"

TEST(ClipboardBridge, WithoutDataControlQtsClipboardTakesTextAndPicture) {
    ClipboardBridge bridge(nullptr);
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(bridge.setText(QStringLiteral("https://i.example/b.jpg")), ClipboardWrite::Copied);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://i.example/b.jpg"));

    QImage picture(13, 7, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    bridge.setImage(picture);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);
}

namespace {
// A window of ours given the keyboard focus, as the result pop-up takes it.
bool focusSomeWindow(QWindow& window) {
    window.resize(40, 30);
    window.show();
    window.requestActivate();
    return QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 5000);
}
}  // namespace

// A link that comes back while no window of ours has the focus is held, not
// set where no other program would see it, and goes on the clipboard when a
// window of ours takes the focus; one that no window takes in time is given
// up, and one that later content replaces is told not copied.
TEST(ClipboardBridge, WhereQtNeedsTheFocusTheLinkWaitsForIt) {
    const QString link = QStringLiteral("https://i.example/f.jpg");
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);

    {
        SCOPED_TRACE("a window takes the focus");
        ClipboardBridge bridge(nullptr, true);
        QSignalSpy told(&bridge, &ClipboardBridge::textCopied);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        EXPECT_EQ(bridge.setText(link), ClipboardWrite::Waiting);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QWindow window;
        ASSERT_TRUE(focusSomeWindow(window));
        ASSERT_TRUE(told.count() == 1 || told.wait(5000));
        EXPECT_EQ(told.first(), (QList<QVariant>{link, true}));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), link);

        // With the focus there, the next goes at once.
        EXPECT_EQ(bridge.setText(QStringLiteral("https://i.example/g.jpg")), ClipboardWrite::Copied);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://i.example/g.jpg"));
        window.destroy();
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 5000));
    }
    {
        SCOPED_TRACE("no window takes it in time");
        ClipboardBridge bridge(nullptr, true);
        bridge.setFocusWait(50);
        QSignalSpy told(&bridge, &ClipboardBridge::textCopied);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        EXPECT_EQ(bridge.setText(link), ClipboardWrite::Waiting);
        ASSERT_TRUE(told.wait(5000));
        EXPECT_EQ(told.first(), (QList<QVariant>{link, false}));
        // A focus that comes afterwards puts nothing on the clipboard.
        QWindow window;
        ASSERT_TRUE(focusSomeWindow(window));
        QTest::qWait(50);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_EQ(told.count(), 1);
        window.destroy();
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 5000));
    }
    {
        SCOPED_TRACE("later content takes its place");
        ClipboardBridge bridge(nullptr, true);
        QSignalSpy told(&bridge, &ClipboardBridge::textCopied);
        EXPECT_EQ(bridge.setText(link), ClipboardWrite::Waiting);
        EXPECT_EQ(bridge.setText(QStringLiteral("https://i.example/h.jpg")), ClipboardWrite::Waiting);
        ASSERT_EQ(told.count(), 1);
        EXPECT_EQ(told.first(), (QList<QVariant>{link, false}));
    }
}
