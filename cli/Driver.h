#pragma once
// The muxer's run driver: parses the command line and runs title or menu
// construction. Returns the process exit code.
#include <string>
#include <vector>

namespace kova {

int runKovaMux(const std::vector<std::string>& args);

// The name the output is written under: ".kova" is appended unless the name
// already ends in ".kova" or ".avi" (compared case-sensitively).
std::string completeOutputName(const std::string& output);

// Why the output cannot be written in its folder (missing, not a folder,
// not writable), in plain words; empty when it can.
std::string outputFolderProblem(const std::string& output);
// Why the output given (and completed to `output`) names a folder: it ends
// in '/', or a folder has that name; empty when it does not.
std::string outputIsAFolder(const std::string& given, const std::string& output);

} // namespace kova
