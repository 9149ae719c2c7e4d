// The deliveries' clipboard on Wayland when the compositor's data-control
// clipboard is not there (or its connection has ended): Qt's clipboard takes
// the link and the picture rather than losing them.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include "app/ClipboardBridge.h"
#include "platform/DataControlClipboard.h"

TEST(ClipboardBridge, WithoutDataControlQtsClipboardTakesTextAndPicture) {
    ClipboardBridge bridge(nullptr);
    QGuiApplication::clipboard()->clear();
    bridge.setText(QStringLiteral("https://i.example/b.jpg"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://i.example/b.jpg"));

    QImage picture(13, 7, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    bridge.setImage(picture);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);
}
