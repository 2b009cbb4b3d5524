#pragma once
// The names an author gave the objects of an interactive media file in the
// project it was built from: menus, buttons and titles by their Name
// attributes. The project is read as tags only (none of its media is opened)
// and matched to the file's menu model by order: the model holds the
// project's titles, menus and buttons in the order the project lists them.
#include "preview/MenuFileReader.h"

#include <map>
#include <string>
#include <vector>

namespace kova {

struct AuthorNames {
    // By the page's node key ("model:objectID").
    std::map<std::string, std::string> menus;
    std::map<std::string, std::string> buttons;
    std::map<std::string, std::string> titles;
};

// The names of projectPath for the models of filePath. Throws PreviewError
// naming the project when it cannot be read, holds no project, or does not
// describe the file's menus (another number of titles, menus or buttons).
AuthorNames projectNames(const std::string& projectPath, const std::string& filePath,
                         const std::vector<MenuModel>& models);

} // namespace kova
