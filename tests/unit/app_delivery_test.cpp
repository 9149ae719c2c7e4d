// What happens to a delivered picture, with the boxes the application
// shows for it: the upload against a local HTTPS server
// (tests/tools/https_server.py) or against sockets that refuse or never
// answer, the file on disk, the warning and the busy state.
#include "app/DeliveryWarnings.h"
#include "app/MessageBoxes.h"
#include "delivery/DeliveryService.h"
#include "delivery/UploadQueue.h"
#include "settings/Settings.h"
#include "tests/unit/local_https_server.h"
#include "tests/unit/local_sockets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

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

QImage picture(int w = 40, int h = 30, int seed = 1) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * seed) % 256, (y * 3) % 256, seed * 40 % 256));
    return image;
}

// The bytes a delivery of the whole picture uploads and saves.
QByteArray jpegOf(const QImage& image) { return encodeRegion(image, image.rect()); }

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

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
        showDeliveryWarnings(delivery, boxes);
        QObject::connect(&delivery, &DeliveryService::busyChanged, [this](bool busy) { busyLog.append(busy); });
        QObject::connect(&delivery, &DeliveryService::linkReady, [this](const QString& l) { links.append(l); });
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
    // The whole of image, delivered with the settings as they stand and
    // uploaded as config says.
    void deliver(const QImage& image, const UploadConfig& config) {
        settings.apiUrl = QString::fromStdString(config.url);
        settings.clientId = QString::fromStdString(config.clientId);
        settings.caFile = QString::fromStdString(config.caFile);
        delivery.setSettings(settings);
        EXPECT_TRUE(delivery.deliver(image, image.rect()));
    }

    Settings settings;
    QTemporaryDir root;
    QString images, fallback;
    QString fallbackFolder = root.filePath("fallback");
    int fallbackAsked = 0;
    QWidget editor;
    MessageBoxes boxes{&editor};
    DeliveryService delivery;
    QList<bool> busyLog;
    QStringList links;
};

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
        const QByteArray jpeg = jpegOf(picture());

        deliver(picture(), server.config());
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
        const QByteArray jpeg = jpegOf(picture());
        deliver(picture(), configFor(refusingPort()));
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
        const QByteArray jpeg = jpegOf(picture());
        deliver(picture(), configFor(refusingPort()));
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
    deliver(picture(), configFor(refusingPort()));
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
    const QByteArray jpeg = jpegOf(picture());
    deliver(picture(), configFor(refusingPort()));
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
    deliver(picture(40, 30, 1), configFor(refusingPort()));
    deliver(picture(40, 30, 2), configFor(refusingPort()));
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
    deliver(picture(40, 30, 3), configFor(stalled.port));
    dismiss(open[1]);
    EXPECT_TRUE(delivery.isBusy());
    EXPECT_EQ(busyLog, QList<bool>{true});
    delivery.cancelUploads();
    EXPECT_TRUE(delivery.queue().waitForIdle(3000));
}

TEST_F(DeliveryTest, EmptySelectionReportsNothing) {
    settings.apiUrl = QString::fromStdString(configFor(refusingPort()).url);
    delivery.setSettings(settings);
    EXPECT_TRUE(delivery.deliver(picture(), QRect(10, 10, 0, 0)));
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
        const QByteArray first = jpegOf(picture(40, 30, 1)), second = jpegOf(picture(40, 30, 2));
        deliver(picture(40, 30, 1), configFor(stalled.port));
        deliver(picture(40, 30, 2), configFor(stalled.port));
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
