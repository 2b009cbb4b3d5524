#pragma once
// The reader of a project's tags: walks the "KovaMediaFile" tag's elements,
// reads each one's attributes, fills the project's records, and throws an
// ElementError at the first problem. Titles are read in TitleReader.cpp,
// menus in MenuReader.cpp.
#include "project/AttributeReader.h"
#include "project/NameRegistry.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"
#include "project/ProjectSchema.h"

#include <optional>
#include <string>

namespace kova::schema {

class SchemaReader {
public:
    SchemaReader(Project& project, const SchemaContext& context, NameRegistry& names)
        : project_(project), context_(context), names_(names)
    {}

    void root(const ScannedTag& tag);

private:
    NameRegistry& registry() { return names_; }

    SourcePosition at(const ScannedTag& tag) const { return context_.lines.at(tag.offset); }

    Attributes read(const ScannedTag& tag, const char* element, const char* label = nullptr)
    {
        Attributes a(projectElement(element), label ? label : element, context_, tag);
        a.read();
        return a;
    }

    // A child the element does not take; shown names the element in the
    // cause where the error text names another (OverlayMedia).
    [[noreturn]] void unexpected(const ScannedTag& child, const char* element, const char* shown = nullptr);

    void noChildren(const ScannedTag& tag, const char* element)
    {
        for (const ScannedTag& child : tag.children) unexpected(child, element);
    }

    void warn(SourcePosition where, const std::string& text)
    {
        noteProjectWarning(positionPrefix(context_.file, where) + "WARNING: " + text);
    }

    // Enters an object name; a taken one fails with code, saying where the
    // name was used first.
    void enterName(const std::u16string& name, int kind, SourcePosition where, int code, const char* element,
                   SourcePosition nameAt);

    // ----- titles -----

    void title(const ScannedTag& tag);

    void description(const ScannedTag& tag, std::optional<ProjectDescription>& out);

    void chapters(const ScannedTag& tag, ProjectTitle& t);

    void chapter(const ScannedTag& tag, ProjectTitle& t);

    void titleMedia(const ScannedTag& tag, ProjectTitle& t);

    // Chapters given in seconds get their frames from the title's first
    // video stream.
    void computeChapterFrames(ProjectTitle& t);

    // A chapter should lie within its title's video; one that does not is
    // kept as written, with a warning.
    void checkChapterBounds(const ProjectTitle& t);

    std::string joinedPath(const std::u16string& fileName) const
    {
        const std::string name = toUtf8(fileName);
        if (!name.empty() && name.front() == '/') return name;
        return context_.folder + name;
    }

    // A media element: the referenced stream, and inside TitleMedia its
    // description and name.
    ProjectStream media(const ScannedTag& tag, ProjectStreamType type, const char* element, bool inTitle,
                        bool overlay = false);

    // A stream name made of Locale, CountryCode and MediaDesc must pass the
    // file tests: each part from its table.
    void checkStreamName(const Attributes& a, ProjectStreamType type, const std::u16string& language,
                         const char* element);

    // ----- menus -----

    void menus(const ScannedTag& tag);

    // The cause for a name that should name a menu.
    std::string namesNoMenu(const std::u16string& name, const ProjectMenus* m, const ProjectMenuGroup* g = nullptr);

    void globalMenus(const ScannedTag& tag, ProjectMenus& m);

    void languageGroup(const ScannedTag& tag, ProjectMenus& m);

    void menu(const ScannedTag& tag, ProjectMenuGroup& group);

    static bool hasButton(const ProjectMenu& m, const std::u16string& name)
    {
        return std::any_of(m.buttons.begin(), m.buttons.end(), [&](const ProjectButton& b) { return b.name == name; });
    }

    static std::string namesNoButton(const ProjectMenu& m, const std::u16string& name)
    {
        return quotedValue(name) + " names no button of menu " + shownValue(m.name) +
               "; its buttons: " + listOf(m.buttons, [](const ProjectButton& b) { return b.name; });
    }

    // Navigation and selection stay within the menu, and every button's
    // highlight must be a picture of the menu's overlay.
    void checkButtons(const ProjectMenu& m);

    void menuMedia(const ScannedTag& tag, ProjectMenu& m);

    ProjectEvent event(const ScannedTag& tag, const char* element, bool navigation, bool buttonSelect);

    void streamSelection(const ScannedTag& tag, ProjectEvent& e);

    void navigationAction(const ScannedTag& tag, ProjectEvent& e);

    void button(const ScannedTag& tag, ProjectMenu& m);

    void navigation(const ScannedTag& tag, ProjectButton& b);

    void buttonPosition(const ScannedTag& tag, ProjectButton& b);

    // The names were entered while the records were still moving; point
    // them at the records where they now rest.
    void bindNames();

    Project& project_;
    const SchemaContext& context_;
    NameRegistry& names_;
    bool menusSeen_ = false;
};

} // namespace kova::schema
