#pragma once
#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT as a Qt signal on the thread that made this object, so
// that a polite "please end" from the session, a service manager or a
// terminal runs the same orderly quit as the tray menu's Exit. The handler
// itself only writes the signal's number to a pipe; everything else happens
// later in the event loop. One instance at a time: a second one takes the
// signals over from the first. The default actions come back when it goes.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

    // False when the pipe could not be made: the signals keep their default
    // action (the program simply ends).
    bool isActive() const { return notifier != nullptr; }

signals:
    // SignalNumber is SIGTERM or SIGINT; once per delivered signal.
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    int readEnd = -1;
    int writeEnd = -1;
    QSocketNotifier* notifier = nullptr;
};
