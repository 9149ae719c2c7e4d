#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>
#include <unistd.h>
#include "platform/PortalScreenshotGrabber.h"
#include "platform/ScreenshotPermission.h"
#include "tests/unit/scoped_env.h"

// What GNOME's portal has stored about screenshots, read from its
// permission store's answer, and what a request does without a bus. The
// question itself, on a real GNOME Shell, is the end-to-end tests'
// (test_gnome.py).

namespace {

using Answer = ScreenshotPermission::Answer;
using Outcome = ScreenshotPermission::Outcome;

TEST(ScreenshotPermission, OnlyGnomeAsksFirst) {
    struct Case {
        const char* desktop;
        bool asks;
    };
    const Case cases[] = {
        {"GNOME", true},
        {"ubuntu:GNOME", true},
        {"GNOME-Classic:GNOME", true},
        {"gnome", true},
        {"GNOME-Flashback", false},
        {"KDE", false},
        {"sway", false},
        {"X-Cinnamon", false},
        {"", false},
        {":::", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenshotPermission::desktopAsks(QString::fromLatin1(c.desktop)), c.asks) << c.desktop;
    {
        ScopedEnv env("XDG_CURRENT_DESKTOP", QByteArray("ubuntu:GNOME"));
        EXPECT_TRUE(ScreenshotPermission::desktopAsks());
    }
    ScopedEnv env("XDG_CURRENT_DESKTOP", std::nullopt);
    EXPECT_FALSE(ScreenshotPermission::desktopAsks());
}

// Only the entry of programs outside a sandbox (app id "") is ours, and
// only its first word counts, as the portal reads it.
TEST(ScreenshotPermission, ReadsTheAnswerStoredForProgramsOutsideASandbox) {
    struct Case {
        const char* name;
        QMap<QString, QStringList> permissions;
        Answer answer;
    };
    const Case cases[] = {
        {"no entry", {}, Answer::WillAsk},
        {"yes", {{QString(), {QStringLiteral("yes")}}}, Answer::Yes},
        {"no", {{QString(), {QStringLiteral("no")}}}, Answer::No},
        {"ask", {{QString(), {QStringLiteral("ask")}}}, Answer::WillAsk},
        {"no words", {{QString(), {}}}, Answer::WillAsk},
        {"unknown word", {{QString(), {QStringLiteral("YES")}}}, Answer::WillAsk},
        {"first word only", {{QString(), {QStringLiteral("no"), QStringLiteral("yes")}}}, Answer::No},
        {"another app's yes", {{QStringLiteral("org.example.App"), {QStringLiteral("yes")}}}, Answer::WillAsk},
        {"ours among others",
         {{QStringLiteral("org.example.App"), {QStringLiteral("yes")}}, {QString(), {QStringLiteral("no")}}},
         Answer::No},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenshotPermission::answerOf(c.permissions), c.answer) << c.name;
}

// The unit tests run without a session bus: nothing is known, which must
// not read as a refusal, and a request ends at once instead of hanging.
TEST(ScreenshotPermission, WithoutASessionBusNothingIsKnownAndARequestFailsAtOnce) {
    EXPECT_EQ(ScreenshotPermission::lookup(), Answer::Unknown);

    ScreenshotPermission permission;
    QSignalSpy looked(&permission, &ScreenshotPermission::lookedUp);
    permission.lookUp();
    ASSERT_TRUE(looked.wait(2000));
    EXPECT_EQ(looked.first().first().value<Answer>(), Answer::Unknown);

    QSignalSpy finished(&permission, &ScreenshotPermission::requestFinished);
    permission.request(60000);
    EXPECT_TRUE(finished.isEmpty()) << "told later, not inside the call";
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(finished.first().at(0).value<Outcome>(), Outcome::Failed);
    EXPECT_FALSE(finished.first().at(1).toString().isEmpty());
    EXPECT_FALSE(permission.isRequesting());
}

// The command a refusal gives names the store's entry for programs outside
// a sandbox, and nothing a shell would expand.
TEST(ScreenshotPermission, TheForgetCommandRemovesOurEntryOnly) {
    const QString command = ScreenshotPermission::forgetCommand();
    EXPECT_TRUE(command.startsWith(QLatin1String("gdbus call --session ")));
    EXPECT_TRUE(command.endsWith(QLatin1String(".DeletePermission screenshot screenshot ''")));
    for (const char* risky : {"$", "`", "\"", ";", "|", "&", "\n"})
        EXPECT_FALSE(command.contains(QLatin1String(risky))) << risky;
}

// The picture GNOME took to answer the question is deleted; nothing else.
TEST(ScreenshotPermission, DeletesOnlyTheAnswersPictureInTheHomeFolder) {
    const QString folder = QDir::home().filePath(QStringLiteral("permission-test"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString picture = folder + QStringLiteral("/Screenshot.png");
    const QString link = folder + QStringLiteral("/Screenshot-1.png");
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
    }
    ASSERT_EQ(symlink(picture.toUtf8().constData(), link.toUtf8().constData()), 0);
    const QString uri = QUrl::fromLocalFile(picture).toString();
    EXPECT_FALSE(PortalScreenshotGrabber::removeAnswerFile(QUrl::fromLocalFile(link).toString())) << "a link";
    EXPECT_FALSE(PortalScreenshotGrabber::removeAnswerFile(QStringLiteral("http://localhost") + picture));
    EXPECT_FALSE(PortalScreenshotGrabber::removeAnswerFile(picture)) << "a path is no uri";
    EXPECT_TRUE(QFile::exists(picture));
    EXPECT_TRUE(PortalScreenshotGrabber::removeAnswerFile(uri));
    EXPECT_FALSE(QFile::exists(picture));
    EXPECT_FALSE(PortalScreenshotGrabber::removeAnswerFile(uri)) << "gone already";
    QFile::remove(link);
    QDir(folder).removeRecursively();
}

}  // namespace
