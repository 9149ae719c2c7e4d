#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include "delivery/ClipboardWriter.h"
#include "delivery/Export.h"
#include "delivery/Upload.h"
#include "delivery/UploadHistory.h"
#include "delivery/UploadQueue.h"
#include "settings/Settings.h"

class UploadHistory;
class DeleteQueue;

// The warning after a failed upload: where the picture went (savedFile,
// or that it went nowhere when that is empty), then why the upload failed.
QString uploadWarningText(const QString& savedFile, const QString& reason);
// The words for a save that did not go where it was asked to: where the
// picture went instead and why the images folder did not take it, or that
// no folder took it and why each did not. Empty for a save that went to
// the images folder (or wrote nothing).
QString saveWarningText(const SaveResult& saved);

// Everything that happens to the picture of a finished edit: the clipboard,
// the one JPEG encoding, the file when saving is on, the background upload,
// and what comes back of it: the link (to the clipboard and the upload
// history) or, for an upload that brings no link, the picture kept on disk
// with a warning. What it does follows the settings last handed to it.
//
// A picture is never lost: a save that the images folder cannot take goes
// to the fallback folder with a warning that says where and why, a failed
// upload saves it (once: a delivery that already saved it names that file),
// and at exit every picture whose upload has not come back is saved before
// the uploads are cut off.
//
// The service shows nothing itself: it tells of links, failures and save
// problems with signals, and whoever shows the warnings answers each
// failed() with warningClosed() once the user has dismissed it.
class DeliveryService : public QObject {
    Q_OBJECT
public:
    explicit DeliveryService(QObject* parent = nullptr);
    ~DeliveryService() override;

    // Where pictures go when the images folder cannot take them (the
    // application gives the user's pictures folder); none until set.
    void setFallbackFolder(std::function<QString()> folder);
    // The settings in force: the clipboard, whether to upload and save and
    // where, and the host to upload to.
    void setSettings(const Settings& settings);
    // Takes the link and the picture instead of Qt's clipboard; not owned,
    // and it must outlive the service. None (the default): Qt's clipboard.
    void setClipboardWriter(ClipboardWriter* writer);

    // One delivery of the pixels of current (the edit's current step) inside
    // selection. The picture goes to the clipboard when the settings say so;
    // with uploading or saving on, it is encoded once, its upload starts and
    // it is saved (into the fallback folder, with saveProblem, when the
    // images folder fails). True when it went on to an upload or a file:
    // the edit is over. False when only the clipboard could take it: the
    // editor stays open. Current is not kept past the call.
    bool deliver(const QImage& current, const QRect& selection);

    // An upload runs or a warning about one is still open: the tray
    // animates.
    bool isBusy() const;
    int uploadsRunning() const;
    // The warning of one failed() has been dismissed (or is gone).
    void warningClosed();

    // Saves every picture whose upload has not come back and that its
    // delivery did not save already; safe to call more than once (a picture
    // is saved once). For the end of the session and for exit.
    void saveUnfinished();
    // Ends all network work within a moment; the cut uploads report nothing.
    void cancelUploads();

    // Asks the image host to remove the picture of a history row, in the
    // background; nothing happens for a row that cannot be deleted (no
    // code, or a request of it under way). The row is marked once the host
    // has removed it; otherwise deleteFailed() says why and the row is left
    // as it was.
    void deleteFromHost(UploadHistory::RowId row);
    // Where the history is kept when the settings ask for it (the default
    // is HistoryFile::defaultPath()); set before the settings.
    void setHistoryFile(const QString& path);

    // The links that came back (during this run, or kept from earlier ones).
    UploadHistory& history() { return *uploadHistory; }
    UploadQueue& queue() { return *uploads; }

signals:
    void busyChanged(bool busy);
    // An upload came back with its link (never empty); it is in the
    // history already, and copy says whether it is on the clipboard: Copied
    // or NotCopied (the settings leave the link off the clipboard), or
    // Waiting, when the writer tells later.
    void linkReady(const QString& link, ClipboardWrite copy);
    // An upload came back without a link. The picture was saved to
    // savedFile (empty: no folder took it, and saveProblem told why);
    // reason says in plain words what went wrong. Busy until warningClosed().
    void failed(const QString& savedFile, const QString& reason);
    // A save that did not go where it was asked to: saved.fellBack() or
    // saved.Failed(); saveWarningText(saved) says so.
    void saveProblem(const SaveResult& saved);
    // A delete from the image host did not happen; reason in plain words.
    void deleteFailed(const QString& reason);
    // The kept history was damaged or could not be written.
    void historyProblem(const QString& reason);

private:
    struct Pending {
        UploadId id = 0;
        QByteArray jpeg;
        QString savedPath;  // the file this delivery wrote; empty when none
        bool cancelled = false;  // cut off: it will never come back
    };

    UploadConfig uploadConfig() const;
    SaveResult saveOrFallback(const QByteArray& jpeg) const;
    void finished(UploadId id, const UploadOutcome& outcome);
    void linkCameBack(const QString& link, const QString& deleteHash);
    void deleteFinished(quint64 row, const DeleteOutcome& outcome);
    void reportFailure(const Pending& delivery, const QString& reason);
    void updateBusy();

    UploadQueue* uploads;
    UploadHistory* uploadHistory;
    DeleteQueue* deletes;
    QString historyFile;
    // Every upload started and not come back, oldest first, as the queue
    // keeps them; cancelled ones stay, so that their pictures are saved once.
    QList<Pending> pending;
    // failed() told and warningClosed() not come yet.
    int openWarnings = 0;
    std::function<QString()> fallbackFolder;
    Settings settings;
    bool wasBusy = false;
    ClipboardWriter* clipboardWriter = nullptr;
};
