#pragma once
// Why the last thing that failed failed, in plain words, for the line that
// follows a report of the failure.
//
// Whatever notices the reason (a file that cannot be opened, a folder that is
// full, an input that turns out to be a pipe) notes it where it happens;
// whoever reports the failure prints it after its own lines with
// printFailureCause(), which also forgets it. The first cause noted since the
// last report is kept: it is the one nearest the origin, later ones are
// consequences.
#include <string>

namespace kova {

// Notes the cause unless one is noted already. Empty texts are ignored.
void noteFailureCause(std::string text);
// The same, with the system's description of an error number:
// "<what>: <strerror(error)>" (for example "Cannot create out.kova: Permission denied").
void noteSystemFailure(const std::string& what, int error);
// Replaces whatever was noted (for a cause that explains better than the
// consequences noted on the way).
void replaceFailureCause(std::string text);

// The cause noted so far (empty: none), and forgetting it.
const std::string& failureCause();
void clearFailureCause();

// Writes the noted cause as a line of its own on the console and forgets it;
// nothing when none is noted.
void printFailureCause();

// The system's description of an error number ("No space left on device").
std::string systemErrorText(int error);

} // namespace kova
