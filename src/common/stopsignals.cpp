/*
 * Turns SIGTERM and SIGINT into stopRequested. The constructor opens a socket pair and watches its
 * second end with a notifier. onStopSignal writes the signal number into the first end, and
 * readSignal reads one byte from the second end in the event loop.
 */
#include "common/stopsignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace exam {

namespace {

// Shared by the handler and the object. Each end is -1 while no pair is open, and the destructor
// sets them back to -1.
int pipeEnds[2] = {-1, -1};
struct sigaction previousTerm;
struct sigaction previousInt;

extern "C" void onStopSignal(int number)
{
    const char byte = char(number);
    // Nothing else is safe in a signal handler; a full socket means a stop is pending.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    // If the pair cannot be made, no handler is installed and the destructor restores nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void StopSignals::readSignal()
{
    char byte = 0;
    if (::read(pipeEnds[1], &byte, 1) == 1)
        emit stopRequested(int(byte));
}

} // namespace exam
