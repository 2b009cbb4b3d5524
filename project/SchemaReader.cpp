/*
 * Turns the scanned tags of a project file into records and ends at the first problem.
 * processProjectFile builds one reader over the project, the context and a name registry; root
 * hands each child to the title or menu reading, which enters names as it goes, and bindNames ties
 * the names to their records at the end. Problems travel as a thrown ElementError, which
 * processProjectFile turns into the error code and text.
 */
#include "project/SchemaReader.h"

#include "project/ProjectApi.h"
#include "xml/TextConvert.h"

#include <cstdint>
#include <initializer_list>

namespace kova {

namespace schema {

void SchemaReader::root(const ScannedTag& tag)
{
    const char* element = "KovaMediaFile";
    read(tag, element); // Version: 1 is the only one accepted
    for (const ScannedTag& child : tag.children) {
        if (named(child, u"Title"))
            title(child);
        else if (named(child, u"Menus"))
            menus(child);
        else
            unexpected(child, element);
    }
    // Has to come last: adding another title or menu can move records already read, which would
    // leave earlier pointers dangling.
    bindNames();
}

void SchemaReader::unexpected(const ScannedTag& child, const char* element, const char* shown)
{
    if (!shown) shown = element;
    fail(kErrUnexpectedElement, element, toUtf16(shownValue(child.name)), at(child),
         "<" + shownValue(child.name) + "> cannot stand in " + shown + "; allowed: " + projectElement(shown).children);
}

void SchemaReader::enterName(const std::u16string& name, int kind, SourcePosition where, int code, const char* element,
                             SourcePosition nameAt)
{
    // Zero means the name is taken, so the find below has an entry to describe. The object is null
    // because the record is still being built.
    if (registry().enter(name, nullptr, kind, where) != 0) return;
    const NameRegistry::Entry* first = registry().find(name);
    std::string cause = quotedValue(name) + " is already the name of a " + NameRegistry::kindName(first->kind);
    if (first->at.known())
        cause += " at line " + std::to_string(first->at.line) + ", column " + std::to_string(first->at.column);
    cause += "; titles, chapters, menus and buttons share one set of names across every menu, language group and "
             "title, so each needs a name of its own";
    fail(code, element, name, nameAt, cause);
}

void SchemaReader::bindNames()
{
    auto bind = [&](const std::u16string& name, const void* object, int kind) {
        const NameRegistry::Entry* e = registry().find(name);
        // Chapters may repeat a name, so only an entry of the same kind that is still null is
        // bound: of two chapters called "Intro" the first in title order gets it.
        if (e != nullptr && e->kind == kind && e->object == nullptr) registry().rebind(name, object);
    };
    for (const ProjectTitle& t : project_.titles) {
        bind(t.name, &t, NameRegistry::kTitle);
        for (const ProjectChapter& c : t.chapters) bind(c.name, &c, NameRegistry::kChapter);
    }
    if (!project_.menus) return;
    for (const ProjectMenuGroup& g : project_.menus->groups)
        for (const ProjectMenu& m : g.menus) {
            bind(m.name, &m, NameRegistry::kMenu);
            for (const ProjectButton& b : m.buttons) bind(b.name, &b, NameRegistry::kButton);
        }
}

} // namespace schema

using namespace schema;

int processProjectFile(const ScannedTag& root, Project& project, const SchemaContext& context, std::string& errorText)
{
    errorText.clear();
    project.projectFile = context.file;
    NameRegistry ownNames;
    try {
        // The fallback registry lives for this call only. Records added before a failure stay in
        // project.
        SchemaReader(project, context, context.names ? *context.names : ownNames).root(root);
        return 0;
    } catch (const ElementError& e) {
        errorText = positionPrefix(context.file, e.at) + "Error processing " + e.element +
                    " element - Error: " + projectErrorMessage(e.code) + " - " + shownValue(e.argument);
        if (!e.cause.empty()) errorText += ": " + e.cause;
        return e.code;
    }
}

} // namespace kova
