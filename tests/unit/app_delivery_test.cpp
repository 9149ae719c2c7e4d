// What happens to a delivered picture: the upload against a local HTTPS
// server (tests/tools/https_server.py) or against sockets that refuse or
// never answer, the file on disk, the warning and the busy state.
#include "app/DeliveryController.h"
#include "app/MessageBoxes.h"
#include "delivery/UploadQueue.h"
#include "settings/SettingsStore.h"
#include "tests/unit/local_https_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

const QString caption = QStringLiteral("Sorry. Something went wrong");
const QString savedLine = QStringLiteral("Your image has been saved to directory.");
const QString unsavedLine = QStringLiteral("Your image could not be saved.");

// Lets deferred deletions and queued signals run.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QByteArray picture(int w = 40, int h = 30, int seed = 1) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * seed) % 256, (y * 3) % 256, seed * 40 % 256));
    return encodeJpeg(image, {0, 0, w, h});
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// A socket on 127.0.0.1 that accepts connections into its backlog and
// never says a word: an upload to it hangs in the TLS handshake.
class SilentListener {
public:
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd, 8);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(); }
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int port = 0;

private:
    int fd = -1;
};

int refusingPort() {
    SilentListener listener;
    return listener.port;  // closed again on return: connections are refused
}

UploadConfig configFor(int port, const QString& caFile = QString()) {
    UploadConfig config;
    config.url = "https://127.0.0.1:" + std::to_string(port) + "/3/image";
    config.clientId = LocalServer::clientId;
    config.caFile = caFile.toStdString();
    return config;
}

class DeliveryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkdir("images");
        QDir(root.path()).mkdir("fallback");
        images = root.filePath("images");
        fallback = root.filePath("fallback");
        settings.imagesDir = images;
        settings.upload = true;
        settings.save = false;
        delivery.setFallbackFolder([this] {
            ++fallbackAsked;
            return fallbackFolder;
        });
        QObject::connect(&delivery, &DeliveryController::busyChanged, [this](bool busy) { busyLog.append(busy); });
        QObject::connect(&delivery, &DeliveryController::linkReady, [this](const QString& l) { links.append(l); });
    }
    void TearDown() override {
        delivery.cancelUploads();
        delivery.queue().waitForIdle(3000);
    }

    QList<QMessageBox*> warnings() const {
        QList<QMessageBox*> found;
        for (QMessageBox* box : boxes.openBoxes())
            if (box->objectName() == "UploadWarning")
                found.append(box);
        return found;
    }
    QList<QMessageBox*> saveErrors() const {
        QList<QMessageBox*> found;
        for (QMessageBox* box : boxes.openBoxes())
            if (box->objectName() == "SaveError")
                found.append(box);
        return found;
    }
    bool waitFinished() {
        return QTest::qWaitFor([this] { return delivery.uploadsRunning() == 0; }, 20000);
    }
    static void dismiss(QMessageBox* box) {
        box->button(QMessageBox::Ok)->click();
        settle();
    }

    Settings settings;
    QTemporaryDir root;
    QString images, fallback;
    QString fallbackFolder = root.filePath("fallback");
    int fallbackAsked = 0;
    QWidget editor;
    MessageBoxes boxes{&editor};
    DeliveryController delivery{&boxes};
    QList<bool> busyLog;
    QStringList links;
};

TEST(uploadWarningText, NamesTheFileOrSaysItWasNotSaved) {
    struct Case {
        const char* what;
        SaveResult saved;
        QString reason;
        QString want;
    };
    const Case cases[] = {
        {"saved", {"/p/2024-03-05_14-07-09.jpg", {}}, "HTTP 500",
         "Your image has been saved to directory.\n/p/2024-03-05_14-07-09.jpg\nHTTP 500"},
        {"not saved", {{}, "Unable to create file \"/x/a.jpg\""}, "HTTP 500", "Your image could not be saved.\nHTTP 500"},
        {"no reason", {"/p/a.jpg", {}}, {}, "Your image has been saved to directory.\n/p/a.jpg"},
        {"reason of two lines", {"/p/a.jpg", {}}, "first\nsecond",
         "Your image has been saved to directory.\n/p/a.jpg\nfirst\nsecond"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uploadWarningText(c.saved, c.reason), c.want) << c.what;
}

// Replies without a usable link, and errors, keep the picture on disk with
// a warning; a link is handed on and nothing is written. Saving on: the
// delivery's own file is the only one, and the warning names it.
TEST_F(DeliveryTest, OutcomesOfTheServersReplies) {
    const QString link = "https://i.example/abc.png";
    struct Case {
        const char* what;
        QString script;
        bool save;
        bool wantLink;
        QString wantReasonPart;  // in the warning's last line; empty: any
    };
    const Case cases[] = {
        {"link, save off", "200:{\"data\":{\"link\":\"" + link + "\"},\"success\":true}", false, true, {}},
        {"link, save on", "200:{\"data\":{\"link\":\"" + link + "\"},\"success\":true}", true, true, {}},
        {"no link", "200:{\"success\":true,\"status\":200}", false, false, "no link in the reply"},
        {"empty link", "200:{\"data\":{\"link\":\"\"}}", false, false, "no link in the reply"},
        {"no link, save on", "200:{\"success\":true,\"status\":200}", true, false, "no link in the reply"},
        {"server error", "500", false, false, {}},
        {"server error, save on", "500", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : filesIn(images))
            QFile::remove(images + '/' + f);
        links.clear();
        busyLog.clear();
        LocalServer server(c.script);
        ASSERT_TRUE(server.ready()) << "local server did not start";
        settings.save = c.save;
        const QByteArray jpeg = picture();

        delivery.setSettings(settings);

        delivery.deliver(jpeg, server.config());
        EXPECT_EQ(busyLog, QList<bool>{true});
        const QStringList savedAtOnce = filesIn(images);
        EXPECT_EQ(savedAtOnce.size(), c.save ? 1 : 0);
        ASSERT_TRUE(waitFinished());
        settle();

        const QStringList files = filesIn(images);
        if (c.wantLink) {
            EXPECT_EQ(links, QStringList{link});
            EXPECT_TRUE(warnings().isEmpty());
            EXPECT_EQ(files, savedAtOnce);
            EXPECT_EQ(busyLog, (QList<bool>{true, false}));
            continue;
        }
        EXPECT_TRUE(links.isEmpty());
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();  // never a second copy
        EXPECT_EQ(readFile(images + '/' + files[0]), jpeg);
        const QList<QMessageBox*> open = warnings();
        ASSERT_EQ(open.size(), 1);
        QMessageBox* box = open[0];
        EXPECT_EQ(box->windowTitle(), caption);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        const QStringList lines = box->text().split('\n');
        ASSERT_GE(lines.size(), 3) << box->text().toStdString();
        EXPECT_EQ(lines[0], savedLine);
        EXPECT_EQ(lines[1], images + '/' + files[0]);
        EXPECT_FALSE(lines.mid(2).join('\n').trimmed().isEmpty());
        if (!c.wantReasonPart.isEmpty())
            EXPECT_TRUE(box->text().contains(c.wantReasonPart, Qt::CaseInsensitive)) << box->text().toStdString();
        // The tray keeps animating while the warning waits for the user.
        EXPECT_TRUE(delivery.isBusy());
        EXPECT_EQ(busyLog, QList<bool>{true});
        dismiss(box);
        EXPECT_FALSE(delivery.isBusy());
        EXPECT_EQ(busyLog, (QList<bool>{true, false}));
        EXPECT_EQ(fallbackAsked, 0);
    }
}

TEST_F(DeliveryTest, FailureSavesToTheFallbackWhenTheImagesFolderCannotTakeIt) {
    struct Case {
        const char* what;
        bool fallbackWorks;
    };
    const Case cases[] = {{"images folder missing", true}, {"both unusable", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : filesIn(fallback))
            QFile::remove(fallback + '/' + f);
        settings.imagesDir = root.filePath("missing");
        fallbackFolder = c.fallbackWorks ? fallback : root.filePath("missing-too");
        const QByteArray jpeg = picture();
        delivery.setSettings(settings);
        delivery.deliver(jpeg, configFor(refusingPort()));
        ASSERT_TRUE(waitFinished());
        settle();
        const QList<QMessageBox*> open = warnings();
        ASSERT_EQ(open.size(), 1);
        const QStringList lines = open[0]->text().split('\n');
        if (c.fallbackWorks) {
            ASSERT_EQ(filesIn(fallback).size(), 1);
            const QString path = fallback + '/' + filesIn(fallback)[0];
            EXPECT_EQ(readFile(path), jpeg);
            EXPECT_EQ(lines.value(0), savedLine);
            EXPECT_EQ(lines.value(1), path);
            EXPECT_TRUE(saveErrors().isEmpty());
        } else {
            EXPECT_EQ(lines.value(0), unsavedLine);
            EXPECT_GE(lines.size(), 2);
            // The file error is reported on its own, as for any save, with
            // each folder and the system's reason.
            const QList<QMessageBox*> errors = saveErrors();
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0]->text(), "Your image could not be saved anywhere: \"" + root.filePath("missing") +
                                             "\" (No such file or directory), \"" + root.filePath("missing-too") +
                                             "\" (No such file or directory).");
            dismiss(errors[0]);
        }
        EXPECT_FALSE(QDir(root.filePath("missing")).exists());
        dismiss(open[0]);
        EXPECT_FALSE(delivery.isBusy());
    }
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

// Saving only: the delivery's file is the one place the picture goes, so a
// folder that cannot take it must not lose it. It goes to the fallback
// folder with a warning that names the file and the folder's trouble in
// the system's words; the images folder is never made.
TEST_F(DeliveryTest, SaveOnlyFallsBackWhenTheImagesFolderCannotTakeIt) {
    QFile plain(root.filePath("plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir(root.path()).mkdir("read-only");
    ::chmod(QFile::encodeName(root.filePath("read-only")).constData(), 0555);
    struct Case {
        const char* what;
        QString imagesDir;
        QString wantReason;
        bool needsNonRoot = false;
    };
    const Case cases[] = {
        {"missing", root.filePath("missing"), "No such file or directory"},
        {"a file in its place", root.filePath("plain-file"), "Not a directory"},
        {"under a file", root.filePath("plain-file/images"), "Not a directory"},
        // Read from a settings file that was not UTF-8.
        {"name not UTF-8", root.filePath(QStringLiteral("caf\uFFFD")), "its name is not valid UTF-8"},
        {"not set", QString(), "no folder is set"},
        {"read-only", root.filePath("read-only"), "Permission denied", true},
    };
    settings.upload = false;
    settings.save = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && ::geteuid() == 0)
            continue;  // root writes into read-only folders
        for (const QString& f : filesIn(fallback))
            QFile::remove(fallback + '/' + f);
        settings.imagesDir = c.imagesDir;
        const QByteArray jpeg = picture();
        delivery.setSettings(settings);
        delivery.deliver(jpeg, configFor(refusingPort()));
        settle();

        ASSERT_EQ(filesIn(fallback).size(), 1);
        const QString path = fallback + '/' + filesIn(fallback)[0];
        EXPECT_EQ(readFile(path), jpeg);
        EXPECT_TRUE(saveErrors().isEmpty());
        QList<QMessageBox*> open;
        for (QMessageBox* box : boxes.openBoxes())
            if (box->objectName() == "SaveWarning")
                open.append(box);
        ASSERT_EQ(open.size(), 1);
        EXPECT_EQ(open[0]->icon(), QMessageBox::Warning);
        const QString text = open[0]->text();
        EXPECT_TRUE(text.startsWith("Your image could not be saved to \"" + c.imagesDir + "\" (" + c.wantReason))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith("so it was saved to " + path + " instead.")) << text.toStdString();
        // Nothing is busy: the warning is for reading, not waiting on.
        EXPECT_FALSE(delivery.isBusy());
        dismiss(open[0]);
    }
    ::chmod(QFile::encodeName(root.filePath("read-only")).constData(), 0755);
    EXPECT_FALSE(QDir(root.filePath("missing")).exists());
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(DeliveryTest, SaveOnlyWithNoFolderThatTakesItSaysWhyForEach) {
    settings.upload = false;
    settings.save = true;
    settings.imagesDir = root.filePath("missing");
    fallbackFolder = root.filePath("missing-too");
    delivery.setSettings(settings);
    delivery.deliver(picture(), configFor(refusingPort()));
    settle();
    const QList<QMessageBox*> errors = saveErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0]->icon(), QMessageBox::Critical);
    EXPECT_EQ(errors[0]->text(), "Your image could not be saved anywhere: \"" + root.filePath("missing") +
                                     "\" (No such file or directory), \"" + root.filePath("missing-too") +
                                     "\" (No such file or directory).");
    EXPECT_EQ(fallbackAsked, 1);
    EXPECT_TRUE(filesIn(images).isEmpty());
    EXPECT_TRUE(filesIn(fallback).isEmpty());
}

// Saving and uploading: the save falls back at once, and when the upload
// fails as well its warning names that file rather than writing a second.
TEST_F(DeliveryTest, SaveThatFellBackIsTheFileTheUploadWarningNames) {
    settings.save = true;
    settings.imagesDir = root.filePath("missing");
    const QByteArray jpeg = picture();
    delivery.setSettings(settings);
    delivery.deliver(jpeg, configFor(refusingPort()));
    ASSERT_EQ(filesIn(fallback).size(), 1);
    const QString path = fallback + '/' + filesIn(fallback)[0];
    ASSERT_TRUE(waitFinished());
    settle();
    EXPECT_EQ(filesIn(fallback).size(), 1) << "a second copy";
    EXPECT_EQ(readFile(path), jpeg);
    const QList<QMessageBox*> open = warnings();
    ASSERT_EQ(open.size(), 1);
    const QStringList lines = open[0]->text().split('\n');
    EXPECT_EQ(lines.value(0), savedLine);
    EXPECT_EQ(lines.value(1), path);
    EXPECT_EQ(fallbackAsked, 1);
    ASSERT_EQ(boxes.openBoxes().size(), 2);  // this warning and the save's
    EXPECT_TRUE(boxes.openBoxes().contains(open[0]));
}

// Several failures at once: the tray stops only when the last warning is
// dismissed and no upload runs any more.
TEST_F(DeliveryTest, BusyUntilTheLastWarningIsDismissed) {
    delivery.setSettings(settings);
    delivery.deliver(picture(40, 30, 1), configFor(refusingPort()));
    delivery.setSettings(settings);
    delivery.deliver(picture(40, 30, 2), configFor(refusingPort()));
    ASSERT_TRUE(waitFinished());
    settle();
    QList<QMessageBox*> open = warnings();
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(filesIn(images).size(), 2);
    dismiss(open[0]);
    EXPECT_TRUE(delivery.isBusy());
    EXPECT_EQ(busyLog, QList<bool>{true});

    // A new upload while one warning is open keeps the tray busy after the
    // warning goes, until the upload is done too.
    SilentListener stalled;
    delivery.setSettings(settings);
    delivery.deliver(picture(40, 30, 3), configFor(stalled.port));
    dismiss(open[1]);
    EXPECT_TRUE(delivery.isBusy());
    EXPECT_EQ(busyLog, QList<bool>{true});
    delivery.cancelUploads();
    EXPECT_TRUE(delivery.queue().waitForIdle(3000));
}

TEST_F(DeliveryTest, EmptyPictureReportsNothing) {
    delivery.setSettings(settings);
    delivery.deliver(QByteArray(), configFor(refusingPort()));
    ASSERT_TRUE(waitFinished());
    settle();
    EXPECT_TRUE(boxes.openBoxes().isEmpty());
    EXPECT_TRUE(filesIn(images).isEmpty());
    EXPECT_EQ(busyLog, (QList<bool>{true, false}));
}

// Exit while an upload hangs: the picture is saved once (not again when the
// delivery saved it already, nor on a second call), the upload ends at
// once and reports nothing.
TEST_F(DeliveryTest, UnfinishedUploadsAreSavedOnceAtExit) {
    struct Case {
        const char* what;
        bool save;
        bool imagesMissing;
    };
    const Case cases[] = {
        {"save off", false, false},
        {"save on", true, false},
        {"images folder missing", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& dir : {images, fallback})
            for (const QString& f : filesIn(dir))
                QFile::remove(dir + '/' + f);
        settings.save = c.save;
        settings.imagesDir = c.imagesMissing ? root.filePath("missing") : images;
        fallbackFolder = fallback;
        SilentListener stalled;
        const QByteArray first = picture(40, 30, 1), second = picture(40, 30, 2);
        delivery.setSettings(settings);
        delivery.deliver(first, configFor(stalled.port));
        delivery.setSettings(settings);
        delivery.deliver(second, configFor(stalled.port));
        QThread::msleep(200);
        QCoreApplication::processEvents();
        ASSERT_EQ(delivery.uploadsRunning(), 2);

        delivery.saveUnfinished();
        delivery.saveUnfinished();
        const QString where = c.imagesMissing ? fallback : images;
        const QStringList files = filesIn(where);
        ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
        QList<QByteArray> contents;
        for (const QString& f : files)
            contents.append(readFile(where + '/' + f));
        EXPECT_TRUE(contents.contains(first) && contents.contains(second));

        delivery.cancelUploads();
        EXPECT_TRUE(delivery.queue().waitForIdle(2000));
        settle();
        EXPECT_TRUE(warnings().isEmpty());
        EXPECT_EQ(filesIn(where).size(), 2);
    }
}

}  // namespace
