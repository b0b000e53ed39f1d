#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a start script, a shutdown, a watchdog, a
// terminal) as the Qt signal received() on the thread that built this
// object, so that they can end the program the way "exit" does instead of
// killing it with its settings unsaved and its children orphaned.
//
// The handlers only write the signal's number into a pipe (async-signal-
// safe); a socket notifier reads it in the event loop. One instance per
// process; the destructor gives the three signals their default action back.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe could not be made; the signals then keep their
    // default action (the process ends at once).
    bool isActive() const { return notifier != nullptr; }

signals:
    void received(int signalNumber);

private slots:
    void onReadable();

private:
    QSocketNotifier* notifier;
};
