/*
 * Holds the process-wide reporter pointer, which stays null until one is set.
 */
#include "core/Progress.h"

namespace kova {

namespace {
ProgressReporter* current = nullptr;
}

void setProgressReporter(ProgressReporter* reporter) { current = reporter; }

ProgressReporter* progressReporter() { return current; }

} // namespace kova
