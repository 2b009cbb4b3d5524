#include "core/Interrupt.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace kova {

namespace {
volatile std::sig_atomic_t gSignal = 0;

extern "C" void recordSignal(int signal)
{
    // The first signal decides; the handler does nothing else.
    if (gSignal == 0) gSignal = signal;
}

// SIGPIPE: whoever reads our output went away (a pipe into head, a front-end
// that was killed); the run stops as it does on SIGTERM.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
} // namespace

void installInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART
    for (int s : kStopSignals) {
        // A signal ignored by whoever started us stays ignored (nohup,
        // background jobs of a shell without job control).
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

int interruptSignal() { return gSignal; }

const char* signalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
    }
}

void endWithSignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

} // namespace kova
