#pragma once
// The background delete requests of pictures on the image host: one worker
// thread per request, the outcome handed back on the thread that owns the
// queue, as UploadQueue does for uploads.

#include "delivery/Upload.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class QThread;

class DeleteQueue : public QObject {
    Q_OBJECT
public:
    explicit DeleteQueue(QObject* parent = nullptr);
    // Cuts the requests off and waits at most about a second for them; a
    // worker that takes longer ends on its own and reports to nobody.
    ~DeleteQueue() override;

    // Starts one request; finished() carries key back.
    void start(quint64 key, const QString& deleteHash, const UploadConfig& config);
    bool waitForIdle(int msecs);

signals:
    void finished(quint64 key, const DeleteOutcome& outcome);

private:
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    QList<QPointer<QThread>> workers;
};

Q_DECLARE_METATYPE(DeleteOutcome)
