#pragma once
// A preview of the menus of an interactive media file: per menu the first
// picture of its video with the buttons' overlays in their normal look and
// in their highlighted look, the buttons outlined and labelled, one picture
// per selected button as the player shows it, and index.html, one page to
// click through the menus.
#include "preview/MenuFileReader.h"
#include "preview/ProjectNames.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kova {

// The files made for one menu, named relative to the output folder.
struct MenuPictureFiles {
    std::string normal;      // every button in its normal look, outlined and labelled
    std::string highlighted; // every button in its highlighted look, outlined and labelled
    std::string plain;       // the first picture with no overlay
    int width = 0;           // of the pictures
    int height = 0;
    std::map<std::int32_t, std::string> selected; // by button ID: the player's view with that button selected
    std::map<std::int32_t, int> tagColumns;       // by button ID: where the label may go, clear of its pictures
};

// The key by which the page names a node of model m: "m:objectID".
std::string nodeKey(std::size_t model, std::int32_t id);

// The button's label: its text, or "Button n" (n from 1 in menu order) when
// it has none.
std::string buttonLabel(const ModelNode& button, std::size_t index);

// The names the page shows besides those of the model itself.
struct PreviewNames {
    // The author's names from the project the file was built from; empty
    // without one.
    AuthorNames author;
    // By title key, by track code ("01wb"): the stream name the title's AVI
    // gives that track.
    std::map<std::string, std::map<std::string, std::string>> streams;
};

// What the page knows about the models: sections, menus, buttons and their
// actions, titles with chapters and tracks. files: by menu key. Menus and
// buttons go by the author's names where names has them, else by the names
// the file carries.
nlohmann::json pageData(const std::vector<MenuModel>& models, const std::map<std::string, MenuPictureFiles>& files,
                        const std::string& sourceName, const PreviewNames& names = {});

// The stream names of every title of the models, read from the titles' AVI
// headers in the file.
std::map<std::string, std::map<std::string, std::string>> titleStreamNames(const std::string& path,
                                                                           const std::vector<MenuModel>& models);

// The page itself, with the data inlined.
std::string pageHtml(const nlohmann::json& data);

// Writes the whole preview of the file into folder (created when missing).
// With projectPath (the project the file was built from), menus and buttons
// go by the author's names. report gets one line per file written. Throws
// PreviewError.
void writePreview(const std::string& path, const std::string& folder,
                  const std::function<void(const std::string&)>& report, const std::string& projectPath = {});

} // namespace kova
