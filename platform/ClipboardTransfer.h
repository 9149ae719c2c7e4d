#pragma once
#include <QByteArray>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Hands the bytes of one paste to the program that asked for them, through
// the file descriptor it gave (the write end of its pipe), without ever
// blocking the thread: what the reader cannot take yet is written when the
// descriptor is writable again. The reader is another program and may be
// slow, stuck or gone: one that closed its end ends the transfer (no
// SIGPIPE reaches the program), one that takes nothing for stallLimitMs is
// given up on. The descriptor is closed when the transfer ends, which is
// how the reader learns that the content is complete.
class ClipboardTransfer : public QObject {
    Q_OBJECT
public:
    // Takes fd over, whatever happens next.
    ClipboardTransfer(int fd, QByteArray bytes, int stallLimitMs, QObject* parent = nullptr);
    ~ClipboardTransfer() override;

    // Writes what the reader takes now and the rest as it takes it.
    // finished() may come before this returns.
    void start();

    qsizetype bytesWritten() const { return written; }

signals:
    // Once: complete is true when every byte went out.
    void finished(bool complete);

private:
    void writeMore();
    void finish(bool complete);

    int fd;
    QByteArray bytes;
    qsizetype written = 0;
    QSocketNotifier* writable = nullptr;
    QTimer stall;
    bool done = false;
};
