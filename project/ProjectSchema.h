#pragma once
// The schema of authoring project files: which elements may appear where,
// their attributes (types, required ones, defaults) and the rules between
// them. Processing a "KovaMediaFile" tag fills a Project or stops at the
// first problem with a code and a formatted text.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "project/ProjectScanner.h"
#include "project/SourcePosition.h"

namespace kova {

struct Project;
class NameRegistry;

// Element error codes (the message of each is projectErrorMessage(code)).
enum ProjectErrorCode : int {
    kErrUnrecognisedTopLevel = -1,
    kErrUnrecognisedProperty = -2,
    kErrUnexpectedCharacter = -3,
    kErrRequiredPropertyNotFound = -4,
    kErrValueNotFound = -5,
    kErrValueNotValid = -6,
    kErrBufferOverflow = -7,
    kErrStringNotTerminated = -8,
    kErrUnexpectedElement = -9,
    kErrNameInUse = -10,
    kErrRequiredChildNotFound = -11,
    kErrMediaLoad = -12,
    kErrTitleNotFound = -13,
    kErrMediaDescWithoutCountry = -14,
    kErrStreamNotFound = -15,
    kErrLocaleNotSpecified = -16,
    kErrUnexpectedProperty = -17,
    kErrFramesAndTime = -18,
    kErrStartAndEnd = -19,
    kErrMenusTitlesCollision = -20,
    kErrMenuNameCollision = -21,
    kErrInvalidMenuType = -22,
    kErrEmptyEvent = -23,
    kErrActionTwice = -24,
    kErrConflictingAction = -25,
    kErrMultiplyDefined = -26,
    kErrInternal = -27,
};

// The message of an element error code (-1 to -27); an empty text for any
// other value.
const char* projectErrorMessage(int code);

// ----- The schema tables: what the reader accepts, and what the reference
// of the format (docs/project-format.md) is generated from.

enum class AttrType { Text, Real, Int32, UInt32, UInt64 };

struct AttrSpec {
    const char16_t* name;
    AttrType type;
    bool required;
    double min, max;         // numbers: the accepted range, both included
    const char* defaultText; // what leaving the attribute out means; null when nothing
    const char* meaning;
};

struct ElementSpec {
    const char* name;
    const char* parents; // where the element stands
    std::span<const AttrSpec> attributes;
    const char* children; // what it holds, in words
    const char* meaning;
};

// Every element of the format, the root first.
std::span<const ElementSpec> projectElements();
// The element of that name; the reader knows every name it asks for.
const ElementSpec& projectElement(std::string_view name);

// The words for an attribute's type and range in messages and the reference,
// for example "whole number from 1 to 2147483647".
std::string attributeTypeText(const AttrSpec& spec);

// What processing needs from the loader.
struct SchemaContext {
    // The project file as named, and its line starts, for the positions
    // that begin every message.
    std::string file;
    LineIndex lines;
    // The folder of the project file, ending in '/', or empty when the file
    // was named without one. Relative media names are joined to it.
    std::string folder;
    // Loads a file that a media element names, as a project of its own.
    // Returns null when it cannot be loaded. The project returned stays
    // alive as long as the project being built. overlay is set for the
    // overlay of a menu, whose subtitle pictures are kept whole and in place.
    // On failure `reason` says why when that is known.
    std::function<Project*(const std::string& path, bool overlay, std::string& reason)> loadReference;
    // The names of the load the file belongs to; null: the file's own.
    NameRegistry* names = nullptr;
};

// Processes the "KovaMediaFile" tag into project (which must be empty).
// Returns 0, or the code of the first error with errorText set to
// "file:line:column: Error processing <element> element - Error: <message> -
// <argument>", followed by ": " and the cause in words where there is more to
// say. Warnings (a repeated attribute, a replaced translation) are printed as
// they are found.
int processProjectFile(const ScannedTag& root, Project& project, const SchemaContext& context, std::string& errorText);

} // namespace kova
