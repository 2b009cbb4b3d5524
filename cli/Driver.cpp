#include "cli/Driver.h"

#include "cli/Console.h"

namespace kova {

int runKovaMux(const std::vector<std::string>&)
{
    console().printf("KovaMux.exe version %d.%d build %d\n", 6, 1, 36);
    return -1;
}

} // namespace kova
