// The delivery service on its own: what reaches the clipboard, when the
// edit ends, where a link goes before it is announced, and which delivery
// an upload's outcome belongs to. Uploads go to a local HTTPS server
// (tests/tools/https_server.py) or to sockets that refuse or never answer.
#include "delivery/ClipboardWriter.h"
#include "delivery/DeliveryService.h"
#include "delivery/UploadHistory.h"
#include "tests/unit/local_https_server.h"
#include "tests/unit/local_sockets.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QImage picture(int w = 60, int h = 40) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 4 % 256, y * 6 % 256, (x + y) % 256));
    return image;
}

QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString linkReply(const QString& link) {
    return "200:{\"data\":{\"link\":\"" + link + "\"},\"success\":true}";
}

class ServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        settings.imagesDir = root.path();
        settings.upload = false;
        settings.save = false;
        delivery.setFallbackFolder([] { return QString(); });
        QGuiApplication::clipboard()->setText(before);
    }
    void TearDown() override {
        delivery.cancelUploads();
        delivery.queue().waitForIdle(3000);
    }
    void uploadTo(const std::string& url, const QString& caFile = QString()) {
        settings.upload = true;
        settings.apiUrl = QString::fromStdString(url);
        settings.clientId = LocalServer::clientId;
        settings.caFile = caFile;
    }
    bool waitFinished() {
        return QTest::qWaitFor([this] { return delivery.uploadsRunning() == 0; }, 20000);
    }

    const QString before = QStringLiteral("clipboard text from before");
    QTemporaryDir root;
    Settings settings;
    DeliveryService delivery;
};

}  // namespace

TEST(uploadWarningText, NamesTheFileOrSaysItWasNotSaved) {
    struct Case {
        const char* what;
        QString savedFile;
        QString reason;
        QString want;
    };
    const Case cases[] = {
        {"saved", "/p/2024-03-05_14-07-09.jpg", "HTTP 500",
         "Your image has been saved to directory.\n/p/2024-03-05_14-07-09.jpg\nHTTP 500"},
        {"not saved", {}, "HTTP 500", "Your image could not be saved.\nHTTP 500"},
        {"no reason", "/p/a.jpg", {}, "Your image has been saved to directory.\n/p/a.jpg"},
        {"reason of two lines", "/p/a.jpg", "first\nsecond",
         "Your image has been saved to directory.\n/p/a.jpg\nfirst\nsecond"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uploadWarningText(c.savedFile, c.reason), c.want) << c.what;
}

TEST(saveWarningText, SaysWhereThePictureWentAndWhy) {
    struct Case {
        const char* what;
        SaveResult saved;
        QString want;
    };
    const Case cases[] = {
        {"saved where asked", {"/p/a.jpg", {}, {}}, {}},
        {"nothing to save", {}, {}},
        {"fell back", {"/home/u/Pictures/a.jpg", {}, {{"/mnt/shots", "Permission denied"}}},
         "Your image could not be saved to \"/mnt/shots\" (Permission denied), so it was saved to "
         "/home/u/Pictures/a.jpg instead."},
        {"saved nowhere", {{}, "Unable to create file \"/mnt/shots/a.jpg\"\nUnable to create file \"/home/u/a.jpg\"",
                           {{"/mnt/shots", "Permission denied"}, {"/home/u", "No space left on device"}}},
         "Your image could not be saved anywhere: \"/mnt/shots\" (Permission denied), \"/home/u\" (No space left "
         "on device)."},
        {"no fallback to try", {{}, "Unable to create file \"/a.jpg\"", {{"", "no folder is set"}}},
         "Your image could not be saved anywhere: \"\" (no folder is set)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saveWarningText(c.saved), c.want) << c.what;
}

// The picture goes to the clipboard only when both clipboard settings say
// so, whether or not it also goes on; without upload and save the edit
// stays open, and nothing is written.
TEST_F(ServiceTest, PictureToTheClipboardAndWhetherTheEditEnds) {
    struct Case {
        const char* what;
        bool useClipboard, imageToClipboard, save;
        bool wantPicture, wantDone;
    };
    const Case cases[] = {
        {"clipboard only", true, true, false, true, false},
        {"clipboard and save", true, true, true, true, true},
        {"picture not asked for", true, false, false, false, false},
        {"clipboard off", false, true, false, false, false},
        {"save only", false, false, true, false, true},
    };
    const QImage image = picture();
    const QRect selection(10, 5, 30, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : filesIn(root.path()))
            QFile::remove(root.filePath(f));
        QGuiApplication::clipboard()->setText(before);
        settings.useClipboard = c.useClipboard;
        settings.imageToClipboard = c.imageToClipboard;
        settings.save = c.save;
        delivery.setSettings(settings);

        EXPECT_EQ(delivery.deliver(image, selection), c.wantDone);

        const QImage onClipboard = QGuiApplication::clipboard()->image();
        if (c.wantPicture) {
            EXPECT_EQ(onClipboard.convertToFormat(QImage::Format_RGB32), image.copy(selection));
        } else {
            EXPECT_TRUE(onClipboard.isNull());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), before);
        }
        const QStringList files = filesIn(root.path());
        if (c.save) {
            ASSERT_EQ(files.size(), 1);
            EXPECT_EQ(readFile(root.filePath(files[0])), encodeRegion(image, selection));
        } else {
            EXPECT_TRUE(files.isEmpty());
        }
        EXPECT_FALSE(delivery.isBusy());
    }
}

// By the time linkReady is told, the link is in the history (newest first,
// dated now) and, when the settings ask for it, on the clipboard: whatever
// shows the link finds it everywhere already, and is told whether it is on
// the clipboard (a pop-up must not say so when it is not).
TEST_F(ServiceTest, LinkGoesToTheHistoryAndTheClipboardBeforeItIsAnnounced) {
    struct Case {
        const char* what;
        bool useClipboard, linkToClipboard;
    };
    const Case cases[] = {
        {"link to the clipboard", true, true},
        {"picture mode", true, false},
        {"clipboard off", false, true},
    };
    const QRegularExpression date("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    int rows = 1;  // the empty row the history starts with
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString link = QStringLiteral("https://i.example/%1.jpg").arg(rows);
        LocalServer server(linkReply(link));
        ASSERT_TRUE(server.ready()) << "local server did not start";
        QGuiApplication::clipboard()->setText(before);
        settings.useClipboard = c.useClipboard;
        settings.linkToClipboard = c.linkToClipboard;
        uploadTo(server.url(), server.certificate);
        delivery.setSettings(settings);

        QStringList rowAtLink, clipboardAtLink;
        int rowsAtLink = 0;
        QObject receiver;
        QObject::connect(&delivery, &DeliveryService::linkReady, &receiver, [&](const QString& announced,
                                                                               ClipboardWrite copy) {
            EXPECT_EQ(announced, link);
            EXPECT_EQ(copy, c.useClipboard && c.linkToClipboard ? ClipboardWrite::Copied : ClipboardWrite::NotCopied);
            const UploadHistory& history = delivery.history();
            rowsAtLink = history.rowCount();
            rowAtLink = {history.index(0, UploadHistory::DateColumn).data().toString(),
                         history.index(0, UploadHistory::LinkColumn).data().toString()};
            clipboardAtLink << QGuiApplication::clipboard()->text();
        });
        ASSERT_TRUE(delivery.deliver(picture(), QRect(0, 0, 20, 20)));
        ASSERT_TRUE(waitFinished());
        ++rows;

        ASSERT_EQ(clipboardAtLink.size(), 1);
        EXPECT_EQ(rowsAtLink, rows);
        EXPECT_TRUE(date.match(rowAtLink.value(0)).hasMatch()) << rowAtLink.value(0).toStdString();
        EXPECT_EQ(rowAtLink.value(1), link);
        EXPECT_EQ(clipboardAtLink[0], c.useClipboard && c.linkToClipboard ? link : before);
    }
}

// The application's clipboard writer (on Wayland, the compositor's
// data-control clipboard) takes the picture at the delivery and the link
// when it comes back, each only when the settings ask for it, and before the
// link is announced; Qt's clipboard, which would not reach other programs
// there while no window of ours has focus, is left alone. What the writer
// says of the link (on the clipboard now, or held for the focus) is what the
// announcement says.
TEST_F(ServiceTest, ClipboardWriterTakesThePictureAndTheLink) {
    struct RecordingWriter : ClipboardWriter {
        QStringList texts;
        QList<QImage> images;
        ClipboardWrite answer = ClipboardWrite::Copied;
        ClipboardWrite setText(const QString& text) override {
            texts << text;
            return answer;
        }
        ClipboardWrite setImage(const QImage& image) override {
            images << image;
            return ClipboardWrite::Copied;
        }
    };
    struct Case {
        const char* what;
        bool useClipboard, imageToClipboard, linkToClipboard;
        ClipboardWrite answer = ClipboardWrite::Copied;
    };
    const Case cases[] = {
        {"link", true, false, true},
        {"link held for the focus", true, false, true, ClipboardWrite::Waiting},
        {"picture", true, true, false},
        {"picture and link", true, true, true},
        {"clipboard off", false, true, true},
    };
    const QImage image = picture();
    const QRect selection(10, 5, 30, 20);
    const QString link = QStringLiteral("https://i.example/w.jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalServer server(linkReply(link));
        ASSERT_TRUE(server.ready()) << "local server did not start";
        QGuiApplication::clipboard()->setText(before);
        RecordingWriter writer;
        writer.answer = c.answer;
        delivery.setClipboardWriter(&writer);
        settings.useClipboard = c.useClipboard;
        settings.imageToClipboard = c.imageToClipboard;
        settings.linkToClipboard = c.linkToClipboard;
        uploadTo(server.url(), server.certificate);
        delivery.setSettings(settings);
        QStringList textsAtLink;
        QList<ClipboardWrite> copies;
        QObject receiver;
        QObject::connect(&delivery, &DeliveryService::linkReady, &receiver, [&](const QString&, ClipboardWrite copy) {
            textsAtLink = writer.texts;
            copies << copy;
        });

        ASSERT_TRUE(delivery.deliver(image, selection));
        ASSERT_TRUE(waitFinished());
        delivery.setClipboardWriter(nullptr);

        const QStringList wantTexts = c.useClipboard && c.linkToClipboard ? QStringList{link} : QStringList{};
        EXPECT_EQ(writer.texts, wantTexts);
        EXPECT_EQ(textsAtLink, wantTexts);
        EXPECT_EQ(copies, QList<ClipboardWrite>{wantTexts.isEmpty() ? ClipboardWrite::NotCopied : c.answer});
        ASSERT_EQ(writer.images.size(), c.useClipboard && c.imageToClipboard ? 1 : 0);
        if (!writer.images.isEmpty())
            EXPECT_EQ(writer.images[0].convertToFormat(QImage::Format_RGB32), image.copy(selection));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), before);
        EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    }
}

// Every outcome belongs to the delivery whose upload it is, even when two
// deliveries hold the same picture: the failure of the second names the
// file the second saved, not the first one's, and at exit the first is not
// saved again.
TEST_F(ServiceTest, OutcomeReachesTheDeliveryItBelongsTo) {
    QDir(root.path()).mkdir("first");
    QDir(root.path()).mkdir("second");
    const QString first = root.filePath("first"), second = root.filePath("second");
    QSignalSpy failures(&delivery, &DeliveryService::failed);
    const QImage image = picture();
    const QRect all = image.rect();

    SilentListener stalled;
    settings.save = true;
    settings.imagesDir = first;
    uploadTo("https://127.0.0.1:" + std::to_string(stalled.port) + "/3/image");
    delivery.setSettings(settings);
    ASSERT_TRUE(delivery.deliver(image, all));

    settings.imagesDir = second;
    uploadTo("https://127.0.0.1:" + std::to_string(refusingPort()) + "/3/image");
    delivery.setSettings(settings);
    ASSERT_TRUE(delivery.deliver(image, all));

    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.size() == 1; }, 20000));
    ASSERT_EQ(filesIn(first).size(), 1);
    ASSERT_EQ(filesIn(second).size(), 1);
    EXPECT_EQ(failures[0][0].toString().toStdString(), (second + '/' + filesIn(second)[0]).toStdString());
    EXPECT_EQ(delivery.uploadsRunning(), 1);

    delivery.saveUnfinished();
    EXPECT_EQ(filesIn(first).size(), 1);
    EXPECT_EQ(filesIn(second).size(), 1);
    EXPECT_EQ(filesIn(root.path()).size(), 0);
}

// Busy from the start of an upload until its warning is answered, and
// not a moment longer; answers that come with nothing open change nothing.
TEST_F(ServiceTest, BusyUntilTheWarningIsAnswered) {
    QSignalSpy busy(&delivery, &DeliveryService::busyChanged);
    QSignalSpy failures(&delivery, &DeliveryService::failed);
    uploadTo("https://127.0.0.1:" + std::to_string(refusingPort()) + "/3/image");
    delivery.setSettings(settings);
    delivery.warningClosed();
    EXPECT_TRUE(busy.isEmpty());
    ASSERT_TRUE(delivery.deliver(picture(), QRect(0, 0, 8, 8)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.size() == 1; }, 20000));
    EXPECT_EQ(delivery.uploadsRunning(), 0);
    EXPECT_TRUE(delivery.isBusy());
    ASSERT_EQ(busy.size(), 1);
    delivery.warningClosed();
    EXPECT_FALSE(delivery.isBusy());
    delivery.warningClosed();
    ASSERT_EQ(busy.size(), 2);
    EXPECT_EQ(busy[0][0].toBool(), true);
    EXPECT_EQ(busy[1][0].toBool(), false);

    // The next failure keeps it busy again, not counting the extra answer.
    ASSERT_TRUE(delivery.deliver(picture(), QRect(0, 0, 8, 8)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.size() == 2; }, 20000));
    EXPECT_TRUE(delivery.isBusy());
}
