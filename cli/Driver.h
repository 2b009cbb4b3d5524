#pragma once
// The muxer's run driver: parses the command line and runs title or menu
// construction. Returns the process exit code.
#include <string>
#include <vector>

namespace kova {

int runKovaMux(const std::vector<std::string>& args);

} // namespace kova
