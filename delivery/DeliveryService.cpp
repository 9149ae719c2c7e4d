#include "delivery/DeliveryService.h"

#include <QCoreApplication>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include "delivery/ClipboardWriter.h"
#include "delivery/DeleteQueue.h"
#include "delivery/HistoryFile.h"
#include "delivery/UploadHistory.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(DeliveryService)
};
}  // namespace

QString uploadWarningText(const QString& savedFile, const QString& reason) {
    QString text = savedFile.isEmpty() ? Texts::tr("Your image could not be saved.")
                                       : Texts::tr("Your image has been saved to directory.\n") + savedFile;
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

QString saveWarningText(const SaveResult& saved) {
    if (saved.fellBack()) {
        const SaveRefusal& refused = saved.refusals.first();
        return Texts::tr("Your image could not be saved to \"%1\" (%2), so it was saved to %3 instead.")
            .arg(refused.folder, refused.reason, saved.path);
    }
    if (!saved.Failed())
        return {};
    QStringList folders;
    for (const SaveRefusal& refused : saved.refusals)
        folders.append(QStringLiteral("\"%1\" (%2)").arg(refused.folder, refused.reason));
    return Texts::tr("Your image could not be saved anywhere: %1.").arg(folders.join(QStringLiteral(", ")));
}

DeliveryService::DeliveryService(QObject* parent)
    : QObject(parent),
      uploads(new UploadQueue(this)),
      uploadHistory(new UploadHistory(this)),
      deletes(new DeleteQueue(this)),
      historyFile(HistoryFile::defaultPath()),
      fallbackFolder([] { return QString(); }) {
    connect(uploads, &UploadQueue::finished, this, &DeliveryService::finished);
    connect(deletes, &DeleteQueue::finished, this, &DeliveryService::deleteFinished);
    connect(uploadHistory, &UploadHistory::keepFailed, this, &DeliveryService::historyProblem);
}

DeliveryService::~DeliveryService() = default;

void DeliveryService::setFallbackFolder(std::function<QString()> folder) { fallbackFolder = std::move(folder); }

void DeliveryService::setSettings(const Settings& values) {
    settings = values;
    // With keeping off the disk is not touched at all, not even read.
    const QString problem = uploadHistory->keepIn(settings.keepHistory ? historyFile : QString());
    if (!problem.isEmpty())
        emit historyProblem(problem);
}

void DeliveryService::setHistoryFile(const QString& path) { historyFile = path; }

void DeliveryService::deleteFromHost(UploadHistory::RowId row) {
    if (!uploadHistory->canDelete(row))
        return;
    uploadHistory->setDeleting(row, true);
    deletes->start(row, uploadHistory->deleteHashOf(row), uploadConfig());
}

void DeliveryService::deleteFinished(quint64 row, const DeleteOutcome& outcome) {
    if (outcome.deleted) {
        uploadHistory->markDeleted(row);
        return;
    }
    // Left as it was, so that the user can try again.
    uploadHistory->setDeleting(row, false);
    emit deleteFailed(outcome.text);
}

void DeliveryService::setClipboardWriter(ClipboardWriter* writer) { clipboardWriter = writer; }

UploadConfig DeliveryService::uploadConfig() const {
    UploadConfig config;
    config.url = settings.apiUrl.toStdString();
    // Read at the delivery, like the address: a client id added to the file
    // counts from the next load (Ok in the settings dialog) on.
    config.clientId = settings.clientId.toStdString();
    config.caFile = settings.caFile.toStdString();
    return config;
}

SaveResult DeliveryService::saveOrFallback(const QByteArray& jpeg) const {
    return saveRegionOrFallback(jpeg, settings.imagesDir, fallbackFolder, QDateTime::currentDateTime());
}

bool DeliveryService::deliver(const QImage& current, const QRect& selection) {
    if (settings.useClipboard && settings.imageToClipboard) {
        const QImage picture = clipboardPicture(current, selection);
        if (!picture.isNull()) {
            if (clipboardWriter)
                clipboardWriter->setImage(picture);
            else
                QGuiApplication::clipboard()->setImage(picture);
        }
    }
    if (!settings.upload && !settings.save)
        return false;  // only the clipboard: the edit goes on

    // One encoding serves the upload and the file.
    const QByteArray jpeg = encodeRegion(current, selection);
    if (settings.upload) {
        const UploadId id = uploads->start(jpeg, uploadConfig());
        pending.append({id, jpeg, QString()});
        updateBusy();
    }
    if (settings.save) {
        // Once the editor closes, a picture the images folder cannot take
        // exists nowhere else unless the upload brings it back.
        const SaveResult saved = saveOrFallback(jpeg);
        // The upload's failure, if it comes, names this file rather than
        // writing the same picture a second time.
        if (settings.upload && !saved.path.isEmpty())
            pending.last().savedPath = saved.path;
        // Only a save that did not go where it was asked to is worth a word.
        if (saved.Failed() || saved.fellBack())
            emit saveProblem(saved);
    }
    return true;
}

int DeliveryService::uploadsRunning() const {
    return static_cast<int>(std::count_if(pending.begin(), pending.end(), [](const Pending& p) { return !p.cancelled; }));
}

bool DeliveryService::isBusy() const { return uploadsRunning() > 0 || openWarnings > 0; }

void DeliveryService::warningClosed() {
    if (openWarnings > 0)
        --openWarnings;
    updateBusy();
}

void DeliveryService::finished(UploadId id, const UploadOutcome& outcome) {
    const auto it = std::find_if(pending.begin(), pending.end(), [id](const Pending& p) { return p.id == id; });
    if (it == pending.end()) {
        updateBusy();
        return;  // not one of ours
    }
    const Pending delivery = *it;
    pending.erase(it);
    switch (outcome.kind) {
    case UploadResult::Nothing: break;
    case UploadResult::Link:
        // An empty link would blank the user's clipboard and show an empty
        // pop-up; it is as good as no link at all.
        if (outcome.text.isEmpty())
            reportFailure(delivery, Texts::tr("There was no link in the reply."));
        else
            linkCameBack(outcome.text, outcome.deleteHash);
        break;
    default: reportFailure(delivery, outcome.text); break;
    }
    updateBusy();
}

void DeliveryService::linkCameBack(const QString& link, const QString& deleteHash) {
    ClipboardWrite copy = ClipboardWrite::NotCopied;
    if (settings.useClipboard && settings.linkToClipboard) {
        if (clipboardWriter) {
            copy = clipboardWriter->setText(link);
        } else {
            QGuiApplication::clipboard()->setText(link);
            copy = ClipboardWrite::Copied;
        }
    }
    // In the history before anyone is told, so that whatever shows the link
    // finds its row there.
    uploadHistory->add(QDateTime::currentDateTime(), link, deleteHash);
    emit linkReady(link, copy);
}

void DeliveryService::reportFailure(const Pending& delivery, const QString& reason) {
    QString savedFile = delivery.savedPath;
    if (savedFile.isEmpty()) {
        const SaveResult saved = saveOrFallback(delivery.jpeg);
        // The failure names the fallback file; only a picture saved nowhere
        // needs a word of its own.
        if (saved.Failed())
            emit saveProblem(saved);
        savedFile = saved.path;
    }
    // The tray keeps animating until the user has seen every warning.
    ++openWarnings;
    emit failed(savedFile, reason);
}

void DeliveryService::saveUnfinished() {
    for (const UploadId id : uploads->unfinished()) {
        const auto it = std::find_if(pending.begin(), pending.end(), [id](const Pending& p) { return p.id == id; });
        if (it == pending.end() || !it->savedPath.isEmpty())
            continue;
        const SaveResult saved = saveOrFallback(it->jpeg);
        // No box can be seen any more: the program is on its way out.
        if (saved.Failed())
            qWarning("clipvane: a picture whose upload did not finish was lost. %s", qPrintable(saveWarningText(saved)));
        // Saved once: a second call (session end, then quit) skips it.
        if (!saved.path.isEmpty())
            it->savedPath = saved.path;
    }
}

void DeliveryService::cancelUploads() {
    uploads->cancelAll();
    // Cut uploads never report back: they no longer count as running.
    for (Pending& p : pending)
        p.cancelled = true;
    updateBusy();
}

void DeliveryService::updateBusy() {
    const bool busy = isBusy();
    if (busy == wasBusy)
        return;
    wasBusy = busy;
    emit busyChanged(busy);
}
