#pragma once
// Reading the attributes of one tag of a project against its element's
// list: names, values with their references decoded, numbers checked
// against their types and ranges; and the error a reader throws for the
// first problem it finds, with what it needs to say it.
#include "project/ProjectRecords.h"
#include "project/ProjectScanner.h"
#include "project/ProjectSchema.h"
#include "project/SourcePosition.h"
#include "xml/TextConvert.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kova::schema {

// Limits of the number types.
inline constexpr double kInt32Min = -2147483648.0;
inline constexpr double kInt32Max = 2147483647.0;
inline constexpr double kUInt32Max = 4294967295.0;
inline constexpr double kRealMax = 1e300;

// A whole number as the messages write it.
std::string numberText(double v);

// The first problem found; unwinds to processProjectFile.
struct ElementError {
    int code;
    const char* element;
    std::u16string argument;
    SourcePosition at;
    std::string cause;
};

[[noreturn]] inline void fail(int code, const char* element, std::u16string argument, SourcePosition at = {},
                              std::string cause = {})
{
    throw ElementError{code, element, std::move(argument), at, std::move(cause)};
}

inline std::u16string u16(const char* text) { return toUtf16(text); }
inline std::string u8(const char16_t* text) { return toUtf8(text); }

// The names of a list, for "allowed" texts.
template <class Range, class Name>
std::string listOf(const Range& range, Name name)
{
    std::u16string list;
    for (const auto& item : range) {
        if (!list.empty()) list += u", ";
        list += name(item);
    }
    return list.empty() ? std::string("none") : shownValue(list);
}

// The text without the blanks around it.
std::u16string trimmed(const std::u16string& text);

// A whole number: an optional sign and decimal digits, nothing else.
bool parseWhole(const std::u16string& text, bool& negative, std::uint64_t& magnitude);

// A decimal number such as 3, 2.5 or 1e3.
bool parseReal(const std::u16string& text, double& value);

// The attributes of one tag, read against the element's list.
class Attributes {
public:
    Attributes(const ElementSpec& spec, const char* label, const SchemaContext& context, const ScannedTag& tag)
        : spec_(spec), label_(label), context_(context), tag_(tag), values_(spec.attributes.size()),
          offsets_(spec.attributes.size())
    {}

    bool has(const char16_t* name) const { return value(name) != nullptr; }
    std::u16string text(const char16_t* name) const
    {
        const std::u16string* v = value(name);
        return v ? *v : std::u16string();
    }
    // Numbers were checked against their range when read.
    double real(const char16_t* name, double fallback) const;
    std::int64_t whole(const char16_t* name, std::int64_t fallback) const;
    std::int32_t int32(const char16_t* name, std::int32_t fallback) const
    {
        return static_cast<std::int32_t>(whole(name, fallback));
    }
    std::uint32_t uint32(const char16_t* name, std::uint32_t fallback) const
    {
        return static_cast<std::uint32_t>(whole(name, fallback));
    }
    std::uint64_t uint64(const char16_t* name, std::uint64_t fallback) const
    {
        return static_cast<std::uint64_t>(whole(name, static_cast<std::int64_t>(fallback)));
    }

    // Where the attribute stands; the element's place when it is not given.
    SourcePosition at(const char16_t* name) const
    {
        const std::size_t i = indexOf(name, std::char_traits<char16_t>::length(name));
        if (i < offsets_.size() && values_[i]) return context_.lines.at(tag_.attributesOffset + offsets_[i]);
        return element();
    }
    SourcePosition element() const { return context_.lines.at(tag_.offset); }

    // Reads the attribute text; the first problem is thrown.
    void read();

private:
    // A number must fit its field: the type and the range of the table.
    void check(const AttrSpec& spec, const std::u16string& v, SourcePosition at) const;

    std::size_t indexOf(const char16_t* name, std::size_t length) const
    {
        for (std::size_t i = 0; i < spec_.attributes.size(); ++i)
            if (std::u16string_view(spec_.attributes[i].name) == std::u16string_view(name, length)) return i;
        return spec_.attributes.size();
    }
    const std::u16string* value(const char16_t* name) const
    {
        const std::size_t i = indexOf(name, std::char_traits<char16_t>::length(name));
        return i < spec_.attributes.size() && values_[i] ? &*values_[i] : nullptr;
    }

    const ElementSpec& spec_;
    const char* label_;
    const SchemaContext& context_;
    const ScannedTag& tag_;
    std::vector<std::optional<std::u16string>> values_;
    std::vector<std::size_t> offsets_;
};

inline bool named(const ScannedTag& tag, const char16_t* name) { return tag.name == name; }

// A title's first video stream; null when it has none.
const ProjectStream* firstVideo(const ProjectTitle& t);

} // namespace kova::schema
