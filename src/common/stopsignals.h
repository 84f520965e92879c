#pragma once

#include <QObject>

class QSocketNotifier;

namespace exam {

// SIGTERM and SIGINT as a Qt signal on the thread that made the object, so that a program
// without windows (a service under systemd, a program in a terminal) ends through its own
// clean-up instead of dying where it stands. The handler only writes the signal's number
// into a socket pair; the notifier reads it in the event loop. One object per process; the
// signals' earlier handling comes back when it goes.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace exam
