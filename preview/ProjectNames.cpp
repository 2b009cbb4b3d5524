/*
 * Pairs the names in a project with the objects of a built file purely by position. The project is
 * first reduced to an outline of titles, menus and buttons, read once; each model is then compared
 * with it, and the first model whose counts agree receives the names. The comparison has to come
 * before the copying, because the copying loops use one subscript for both the outline and the
 * model. Objects without a name get no map entry, so a caller finds only real names.
 */
#include "preview/ProjectNames.h"

#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "preview/MenuPreview.h"
#include "preview/PreviewError.h"
#include "project/ProjectScanner.h"
#include "xml/TextConvert.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kova {

namespace {

// What the project lists, in its order.
struct ProjectOutline {
    // A title without a name still takes its place here as an empty string; dropping it would
    // shift every later title onto the wrong node.
    std::vector<std::string> titles;
    struct Menu {
        std::string name;
        std::vector<std::string> buttons;
    };
    std::vector<Menu> menus;
};

// Searches for three lexemes in a row: an unquoted Name, an unquoted equals sign and the value,
// which is returned as UTF-8 with its references decoded. The quoted tests keep another
// attribute's value that happens to read Name from being taken for the attribute itself. The
// result is empty when the attributes do not split or hold no Name.
std::string nameOf(const ScannedTag& tag)
{
    std::vector<Lexeme> lexemes;
    if (splitLexemes(tag.attributes, lexemes) != 0) return {};
    // Adding 2 to i, not subtracting it from the unsigned size, keeps lists of fewer than three
    // lexemes from wrapping round to a huge bound.
    for (std::size_t i = 0; i + 2 < lexemes.size(); ++i)
        if (!lexemes[i].quoted && lexemes[i].text == u"Name" && lexemes[i + 1].text == u"=" && !(lexemes[i + 1].quoted))
            return toUtf8(decodeReferences(lexemes[i + 2].text));
    return {};
}

// Looks at direct children only and keeps their order. The pointers lead into tag.children, so
// they last only while that tag tree is alive and unchanged.
std::vector<const ScannedTag*> childrenNamed(const ScannedTag& tag, std::u16string_view name)
{
    std::vector<const ScannedTag*> found;
    for (const ScannedTag& child : tag.children)
        if (child.name == name) found.push_back(&child);
    return found;
}

ProjectOutline readOutline(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PreviewError("Cannot read the project " + path + ": " + std::strerror(errno));
    // The extra parentheses around the first iterator matter: without them the line would declare
    // a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProjectScanner scanner(decodeProjectText(bytes));
    std::vector<ScannedTag> tags;
    std::u16string error;
    if (!scanner.scan(tags, error))
        throw PreviewError("Cannot read the project " + path + ": " + toUtf8(error) +
                           "; give the project the file was "
                           "built from");
    // Points into the local tags vector, which is why the outline takes copies of the names.
    const ScannedTag* root = nullptr;
    for (const ScannedTag& tag : tags)
        if (tag.name == u"KovaMediaFile") {
            root = &tag;
            break;
        }
    if (!root)
        throw PreviewError(path + " is no authoring project: it has no KovaMediaFile element; give the project the "
                                  "file was built from (kovamux -x)");
    ProjectOutline outline;
    for (const ScannedTag* title : childrenNamed(*root, u"Title")) outline.titles.push_back(nameOf(*title));
    for (const ScannedTag* menus : childrenNamed(*root, u"Menus"))
        for (const ScannedTag& group : menus->children) {
            // Menus are taken from these two kinds of group alone, in document order across
            // groups, giving one flat list to set against the model's menus.
            if (group.name != u"GlobalMenus" && group.name != u"LanguageGroup") continue;
            for (const ScannedTag* menu : childrenNamed(group, u"Menu")) {
                ProjectOutline::Menu m{nameOf(*menu), {}};
                for (const ScannedTag* button : childrenNamed(*menu, u"Button")) m.buttons.push_back(nameOf(*button));
                outline.menus.push_back(std::move(m));
            }
        }
    return outline;
}

// Goes exactly two levels down, from Media nodes to their Title nodes, and so yields the order
// that the outline's titles are matched against.
std::vector<const ModelNode*> titlesOf(const ModelNode& root)
{
    std::vector<const ModelNode*> titles;
    for (const ModelNode* media : root.childrenByType(type::Media))
        for (const ModelNode* title : media->childrenByType(type::Title)) titles.push_back(title);
    return titles;
}

// Why the outline does not describe the model; empty when it does.
std::string mismatch(const ProjectOutline& outline, const ModelNode& root)
{
    const auto titles = titlesOf(root);
    if (titles.size() != outline.titles.size())
        return "it lists " + std::to_string(outline.titles.size()) + " title(s), the file holds " +
               std::to_string(titles.size());
    std::vector<ModelNode*> menus;
    root.collectDescendantsByType(type::KovaMediaMenu, menus);
    if (menus.size() != outline.menus.size())
        return "it lists " + std::to_string(outline.menus.size()) + " menu(s), the file holds " +
               std::to_string(menus.size());
    // Both lists are equally long from here on, so i is valid in each.
    for (std::size_t i = 0; i < menus.size(); ++i) {
        const std::size_t buttons = menus[i]->childrenByType(type::ButtonMenu).size();
        if (buttons != outline.menus[i].buttons.size())
            return "its menu " + outline.menus[i].name + " has " + std::to_string(outline.menus[i].buttons.size()) +
                   " button(s), the file's menu in that place " + std::to_string(buttons);
    }
    return {};
}

} // namespace

AuthorNames projectNames(const std::string& projectPath, const std::string& filePath,
                         const std::vector<MenuModel>& models)
{
    const ProjectOutline outline = readOutline(projectPath);
    // This text survives only if no model gets compared; otherwise the error gives the reason
    // found for the last model compared.
    std::string why = "the file holds no menus built from a project";
    // m also counts skipped models, so node keys carry the position in models: if model 0 is
    // skipped, the names of the next one are keyed with 1.
    for (std::size_t m = 0; m < models.size(); ++m) {
        // The automatic header menu has no project of its own.
        if (models[m].inFirstTitle) continue;
        const ModelNode& root = *models[m].root;
        why = mismatch(outline, root);
        if (!why.empty()) continue;
        AuthorNames names;
        const auto titles = titlesOf(root);
        for (std::size_t i = 0; i < titles.size(); ++i)
            if (!outline.titles[i].empty()) names.titles[nodeKey(m, titles[i]->getObjectID())] = outline.titles[i];
        std::vector<ModelNode*> menus;
        root.collectDescendantsByType(type::KovaMediaMenu, menus);
        // The menus are collected by the same call as in mismatch, so their number and order are
        // those just checked.
        for (std::size_t i = 0; i < menus.size(); ++i) {
            const ProjectOutline::Menu& menu = outline.menus[i];
            if (!menu.name.empty()) names.menus[nodeKey(m, menus[i]->getObjectID())] = menu.name;
            const auto buttons = menus[i]->childrenByType(type::ButtonMenu);
            for (std::size_t b = 0; b < buttons.size(); ++b)
                if (!menu.buttons[b].empty()) names.buttons[nodeKey(m, buttons[b]->getObjectID())] = menu.buttons[b];
        }
        return names;
    }
    throw PreviewError(projectPath + " does not describe the menus of " + filePath + ": " + why +
                       "; give the project the file was built from");
}

} // namespace kova
