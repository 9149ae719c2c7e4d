#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include "delivery/Export.h"
#include "delivery/Upload.h"
#include "settings/Settings.h"

class MessageBoxes;
class QMessageBox;
class UploadQueue;

// The warning after a failed upload: where the picture went (or that it
// went nowhere), then why the upload failed.
QString uploadWarningText(const SaveResult& saved, const QString& reason);
// The words for a save that did not go where it was asked to: where the
// picture went instead and why the images folder did not take it, or that
// no folder took it and why each did not. Empty for a save that went to
// the images folder (or wrote nothing).
QString saveWarningText(const SaveResult& saved);

// Everything that happens to one encoded picture after the editor closes:
// the background upload, the file when saving is on, and for an upload that
// brings no link, the picture kept on disk with a warning. What it does
// follows the settings last handed to it.
//
// A picture is never lost: a save that the images folder cannot take goes
// to the fallback folder with a warning that says where and why, a failed
// upload saves it (once: a delivery that already saved it names that file),
// and at exit every picture whose upload has not come back is saved before
// the uploads are cut off.
class DeliveryController : public QObject {
    Q_OBJECT
public:
    explicit DeliveryController(MessageBoxes* boxes, QObject* parent = nullptr);
    ~DeliveryController() override;

    // Where pictures go when the images folder cannot take them;
    // Paths::fallbackImagesFolder unless set otherwise.
    void setFallbackFolder(std::function<QString()> folder);
    // The settings in force: whether to upload and save, and where.
    void setSettings(const Settings& settings);

    // One delivery of one encoding: starts its upload with config when
    // uploading is on, and saves it at once when saving is on (into the
    // fallback folder, with a warning, when the images folder fails).
    void deliver(const QByteArray& jpeg, const UploadConfig& config);

    // An upload runs or a warning about one is still open: the tray
    // animates.
    bool isBusy() const;
    int uploadsRunning() const;

    // Saves every picture whose upload has not come back and that its
    // delivery did not save already; safe to call more than once (a picture
    // is saved once). For the end of the session and for exit.
    void saveUnfinished();
    // Ends all network work within a moment; the cut uploads report nothing.
    void cancelUploads();

    UploadQueue& queue() { return *uploads; }

signals:
    void busyChanged(bool busy);
    // An upload came back with its link (never empty).
    void linkReady(const QString& link);

private:
    struct Pending {
        QByteArray jpeg;
        QString savedPath;  // the file this delivery wrote; empty when none
        bool cancelled = false;  // cut off: it will never come back
    };

    void finished(const UploadOutcome& outcome, const QByteArray& jpeg);
    void reportFailure(const Pending& delivery, const QString& reason);
    QList<Pending>::iterator find(const QByteArray& jpeg);
    void updateBusy();

    MessageBoxes* boxes;
    UploadQueue* uploads;
    // Every upload started and not come back, oldest first, as the queue
    // keeps them; cancelled ones stay, so that their pictures are saved once.
    QList<Pending> pending;
    QList<QPointer<QMessageBox>> warnings;
    std::function<QString()> fallbackFolder;
    Settings settings;
    bool wasBusy = false;
};
