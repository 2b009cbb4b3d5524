#pragma once
// Stopping a run cleanly on SIGINT, SIGTERM, SIGHUP and SIGPIPE. The handler only
// records the signal; the run looks at interrupted() at its loops, stops
// there and unwinds, so its temporary files are removed by the code that
// owns them. Once the cleanup is done, endWithSignal() ends the process with
// the status a shell shows as 128 + the signal number.
namespace kova {

// Installs the recording handler for SIGINT, SIGTERM, SIGHUP and SIGPIPE, except for
// a signal that was ignored when the program started (nohup). Interrupted
// system calls are not restarted, so a wait on a slow device ends too.
void installInterruptHandlers();

// The signal that asked the run to stop, or 0.
int interruptSignal();
inline bool interrupted() { return interruptSignal() != 0; }

// The name of a signal ("SIGINT").
const char* signalName(int signal);

// Ends the process by the default action of that signal, or with exit status
// 128 + signal when it does not end the process.
[[noreturn]] void endWithSignal(int signal);

} // namespace kova
