#pragma once
// The background uploads of the deliveries: one worker thread per upload,
// the outcome handed back on the thread that owns the queue.

#include "delivery/Upload.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <memory>

class QThread;

// Names one upload from its start to its outcome; never 0, never reused
// within a queue.
using UploadId = quint64;

class UploadQueue : public QObject {
    Q_OBJECT
public:
    explicit UploadQueue(QObject* parent = nullptr);
    // cancelAll(), then waits at most about a second for the workers. One
    // that takes longer is left to end on its own: it holds everything it
    // uses and reports to nobody.
    ~UploadQueue() override;

    // Starts one background upload of its own copy of jpeg; returns at once
    // with the id its finished() will carry.
    UploadId start(const QByteArray& jpeg, const UploadConfig& config);
    // Any upload whose finished() has not been emitted, cancelled ones
    // included.
    bool isBusy() const;
    // Uploads whose finished() has not been emitted yet, oldest first. A
    // cancelled upload stays here: its picture was never delivered.
    QList<UploadId> unfinished() const;
    // Ends all network work within a moment; cancelled uploads never emit
    // finished(), not even one that had already come back.
    void cancelAll();
    // True when every worker thread has ended within msecs (for exit and
    // tests); finished() of those not cancelled still comes from the event
    // loop.
    bool waitForIdle(int msecs);

signals:
    // On the queue's (UI) thread, once per started upload that was not
    // cancelled, with the id start() gave it.
    void finished(UploadId id, const UploadOutcome& outcome);

private:
    struct Upload;

    void workerDone(const std::shared_ptr<Upload>& upload);

    QList<std::shared_ptr<Upload>> uploads;  // finished() not emitted yet, oldest first
    QList<QPointer<QThread>> workers;        // started and not yet deleted
    UploadId lastId = 0;
};

Q_DECLARE_METATYPE(UploadOutcome)
