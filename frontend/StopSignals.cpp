#include "frontend/StopSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kova {

namespace {
int gPipe[2] = {-1, -1};

// Runs in signal context, where write() is allowed but Qt calls are not.
extern "C" void writeSignal(int signal)
{
    const char number = static_cast<char>(signal);
    const ssize_t written = ::write(gPipe[1], &number, 1);
    (void)written;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::onReadable);
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue; // ignored by whoever started us: stays ignored
        ::sigaction(s, &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == writeSignal)
            ::sigaction(s, &action, nullptr);
    }
}

void StopSignals::onReadable()
{
    char number = 0;
    while (::read(gPipe[0], &number, 1) == 1) {
        if (received_ != 0) continue;
        received_ = number;
        emit stopRequested(received_);
    }
}

} // namespace kova
