#include "generator/HeaderMenu.h"

#include "cli/KovaException.h"

namespace kova {

// Not built yet.
void writeHeaderMenu(const std::string&, const ModelNode&, const std::string&, const std::string&)
{
    throw KovaException("Header menus are not available yet");
}

} // namespace kova
