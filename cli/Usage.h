#pragma once
// What kovamux prints about itself: the usage, the help and the version.

namespace kova {

// Writes the version line and the usage text to the console.
void printUsage();
// The usage, then the options for conversion and for scripts.
void printHelp();
// "kovamux version <major>.<minor> build <build>".
void printVersion();

} // namespace kova
