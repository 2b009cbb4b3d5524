#include "project/ProjectApi.h"

namespace kova {

// Not built yet.
int generateMediaFile(int, const std::string&, std::string& errorText)
{
    errorText.clear();
    return -5;
}

} // namespace kova
