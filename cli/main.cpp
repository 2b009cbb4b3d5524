#include "cli/Driver.h"
#include "core/Console.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    int code = kova::runKovaMux(args);
    kova::console().flush();
    return code;
}
