#pragma once
#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the thread that made this
// object, so that a polite "please end" from the session, a service manager
// or a terminal, or the terminal hanging up, runs the same orderly quit as
// the tray menu's Exit. The handler itself only writes the signal's number
// to a pipe; everything else happens later in the event loop. A signal the
// program was started with ignored (nohup) is left ignored. One instance at
// a time: a second one takes the signals over from the first. The actions
// from before come back when the one holding the signals goes.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

    // False when the pipe could not be made: the signals keep their default
    // action (the program simply ends).
    bool isActive() const { return notifier != nullptr; }

signals:
    // signalNumber is SIGTERM, SIGINT or SIGHUP; once per delivered signal.
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    int readEnd = -1;
    int writeEnd = -1;
    QSocketNotifier* notifier = nullptr;
};
