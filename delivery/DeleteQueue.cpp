/*
 * Runs each delete request on its own QThread and hands the outcome back through a queued
 * finished(), so it arrives on the queue's thread. All workers share one cancel flag; the
 * destructor sets it, waits about a second, and deletes only threads that have finished.
 */
#include "delivery/DeleteQueue.h"

#include <QDeadlineTimer>
#include <QThread>

DeleteQueue::DeleteQueue(QObject* parent) : QObject(parent) {}

DeleteQueue::~DeleteQueue() {
    cancel->store(true);
    waitForIdle(1000);
    for (const QPointer<QThread>& worker : std::as_const(workers))
        if (worker && worker->isFinished())
            delete worker.data();
}

void DeleteQueue::start(quint64 key, const QString& deleteHash, const UploadConfig& config) {
    initUploadLibrary();
    // Written by the worker before its thread ends, read here once the
    // thread's finished() has come through the event queue.
    auto outcome = std::make_shared<DeleteOutcome>();
    // The hash is rebuilt from its characters, so the worker holds its own string data.
    QThread* worker = QThread::create([hash = QString(deleteHash.constData(), deleteHash.size()), config,
                                       stop = cancel, outcome] { *outcome = deleteUpload(hash, config, stop.get()); });
    worker->setObjectName(QStringLiteral("delete"));
    connect(worker, &QThread::finished, this, [this, key, outcome] { emit finished(key, *outcome); },
            Qt::QueuedConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater, Qt::QueuedConnection);
    // Drops entries whose threads deleteLater has already removed, so the list does not grow.
    workers.removeAll(QPointer<QThread>());
    workers.append(worker);
    worker->start();
}

bool DeleteQueue::waitForIdle(int msecs) {
    // One deadline covers every worker, so the whole wait stays within msecs.
    const QDeadlineTimer deadline(msecs);
    for (const QPointer<QThread>& worker : std::as_const(workers))
        if (worker && !worker->wait(deadline))
            return false;
    return true;
}
