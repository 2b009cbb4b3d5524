#include "cli/Console.h"
#include "cli/Driver.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    int code = kova::runKovaMux(args);
    kova::console().flush();
    return code;
}
