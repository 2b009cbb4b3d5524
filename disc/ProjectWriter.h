#pragma once
// The authoring project of a disc: its titles with their chapters and
// tracks, and its menus with their media, buttons, arrow keys and actions,
// written so that menu construction (-x) builds the disc from it, and an
// author can change it and build again.
#include "disc/DiscMenus.h"

#include <string>
#include <vector>

namespace kova {

// The project's text; file names are written relative to `projectFolder`
// (where they lie inside it) or as they are.
std::string projectText(const std::string& language, const std::vector<DiscTitle>& titles,
                        const std::vector<DiscMenu>& menus, const std::string& projectFolder);

// Writes the text to the file. Throws KovaException naming it when it
// cannot be written.
void writeProjectFile(const std::string& path, const std::string& text);

} // namespace kova
