#include "project/ProjectApi.h"

namespace kova {

// Not built yet: every project is refused without a description, so the
// driver reports the file itself.
int loadProject(const std::string&, std::string& errorText)
{
    errorText.clear();
    return -1;
}

} // namespace kova
