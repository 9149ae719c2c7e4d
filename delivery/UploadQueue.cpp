#include "delivery/UploadQueue.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

struct UploadQueue::Upload {
    UploadId id = 0;
    // Shared with the worker, which may outlive the queue.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // Written by the worker before its thread ends; read here only once the
    // thread's finished() has come through the event queue, which orders the
    // two.
    std::shared_ptr<UploadOutcome> outcome = std::make_shared<UploadOutcome>();
    bool cancelled = false;
};

UploadQueue::UploadQueue(QObject* parent) : QObject(parent) {}

UploadQueue::~UploadQueue() {
    cancelAll();
    waitForIdle(1000);
    // Workers that have ended go now; a late one deletes itself through
    // deleteLater() if the event loop still runs, and otherwise ends with the
    // process. Either way it no longer reaches this queue: Qt drops the
    // connection to a destroyed receiver.
    for (const QPointer<QThread>& worker : std::as_const(workers))
        if (worker && worker->isFinished())
            delete worker.data();
}

UploadId UploadQueue::start(const QByteArray& jpeg, const UploadConfig& config) {
    initUploadLibrary();
    auto upload = std::make_shared<Upload>();
    upload->id = ++lastId;
    // A deep copy: nothing the caller does to its buffer reaches the worker.
    const QByteArray picture(jpeg.constData(), jpeg.size());

    QThread* worker = QThread::create(
        [picture, config, cancel = upload->cancel, outcome = upload->outcome] {
            *outcome = uploadRegion(picture, config, cancel.get());
        });
    worker->setObjectName(QStringLiteral("upload"));
    // The thread object lives here, its finished() is emitted on the worker:
    // both connections are queued to this thread.
    connect(worker, &QThread::finished, this, [this, upload] { workerDone(upload); },
            Qt::QueuedConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater, Qt::QueuedConnection);

    workers.removeAll(QPointer<QThread>());
    workers.append(worker);
    uploads.append(upload);
    worker->start();
    return upload->id;
}

void UploadQueue::workerDone(const std::shared_ptr<Upload>& upload) {
    if (upload->cancelled || !uploads.removeOne(upload))
        return;
    // Copies, so a receiver that starts or cancels uploads changes nothing
    // under the emission.
    const UploadOutcome outcome = *upload->outcome;
    emit finished(upload->id, outcome);
}

bool UploadQueue::isBusy() const {
    return !uploads.isEmpty();
}

QList<UploadId> UploadQueue::unfinished() const {
    QList<UploadId> ids;
    ids.reserve(uploads.size());
    for (const auto& upload : uploads)
        ids.append(upload->id);
    return ids;
}

void UploadQueue::cancelAll() {
    for (const auto& upload : std::as_const(uploads)) {
        upload->cancelled = true;
        upload->cancel->store(true);
    }
}

bool UploadQueue::waitForIdle(int msecs) {
    const QDeadlineTimer deadline(msecs);
    for (const QPointer<QThread>& worker : std::as_const(workers))
        if (worker && !worker->wait(deadline))
            return false;
    return true;
}
