/*
 * Turns the attribute text of one tag into checked values and gives them out as numbers. read()
 * splits the text into lexemes, walks them as name, '=' and value, and stores the first value of a
 * name in the slot that the name's position in the element's list gives it. check() tests that
 * value at once against its type and range. real() and whole() parse the stored text again with
 * the same parsers, so read() has to run first; until then the slots are empty and the fallbacks
 * come back. A problem leaves through fail() as an exception, while a repeated attribute only
 * gives a warning.
 */
#include "project/AttributeReader.h"

#include "project/ProjectApi.h"
#include "xml/TextConvert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kova::schema {

// Rounds to a whole number and writes no exponent, so 4294967295.0 becomes "4294967295".
std::string numberText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

std::u16string trimmed(const std::u16string& text)
{
    const std::size_t first = text.find_first_not_of(u" \t\r\n");
    if (first == std::u16string::npos) return {};
    const std::size_t last = text.find_last_not_of(u" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Sign and digits are returned apart, so "-12" gives negative = true and magnitude = 12, and the
// full unsigned 64-bit range fits. Empty text, blanks alone and a lone sign return false.
bool parseWhole(const std::u16string& text, bool& negative, std::uint64_t& magnitude)
{
    const std::u16string t = trimmed(text);
    std::size_t i = 0;
    negative = false;
    magnitude = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return false;
        const std::uint64_t digit = t[i] - u'0';
        // Saturates instead of wrapping, so that a huge number still fails a range check. With
        // magnitude 1844674407370955161 a digit of 5 gives exactly the 64-bit maximum, while a
        // digit of 6 is over the limit and sets the maximum. Once there, further digits leave it
        // unchanged.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            magnitude = std::numeric_limits<std::uint64_t>::max();
        else
            magnitude = magnitude * 10 + digit;
    }
    return true;
}

bool parseReal(const std::u16string& text, double& value)
{
    const std::u16string t = trimmed(text);
    std::string narrow;
    for (char16_t c : t) {
        // Refused before the narrowing cast, which would keep only the low byte: U+0131 would turn
        // into 0x31, the digit '1'.
        if (c > 0x7F) return false;
        narrow += static_cast<char>(c);
    }
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // from_chars does not take a leading '+', so it is skipped here.
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto [end, ec] = std::from_chars(first, last, value);
    // The end test refuses trailing text such as "3px", and isfinite refuses "inf" and "nan",
    // which from_chars accepts. In these cases value has already been written although the result
    // is false.
    return ec == std::errc() && end == last && std::isfinite(value);
}

double Attributes::real(const char16_t* name, double fallback) const
{
    const std::u16string* v = value(name);
    double d = fallback;
    if (v) parseReal(*v, d);
    return d;
}

// The fallback stands only for an attribute that was not given. A magnitude above the signed range
// wraps in the cast and uint64() casts it back: 18446744073709551615 passes through here as -1.
std::int64_t Attributes::whole(const char16_t* name, std::int64_t fallback) const
{
    const std::u16string* v = value(name);
    if (!v) return fallback;
    bool negative = false;
    std::uint64_t magnitude = 0;
    parseWhole(*v, negative, magnitude);
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

void Attributes::read()
{
    const std::u16string& attributeText = tag_.attributes;
    std::vector<Lexeme> lexemes;
    std::size_t failedAt = 0;
    const int split = splitLexemes(attributeText, lexemes, &failedAt);
    if (split != 0) {
        std::u16string shown = attributeText;
        const std::size_t first = shown.find_first_not_of(u" \t\r\n");
        shown.erase(0, first == std::u16string::npos ? shown.size() : first);
        std::string cause;
        if (split == kLexemeTooLong) {
            // The length counts from the failed lexeme, without its opening quote, up to the next
            // quote, blank or '=', or to the end of the text.
            const std::size_t begin = failedAt + (attributeText[failedAt] == u'"' ? 1 : 0);
            const std::size_t end = attributeText.find_first_of(u"\" \t\r\n=", begin);
            const std::size_t length = (end == std::u16string::npos ? attributeText.size() : end) - begin;
            cause = "a name or value of " + std::to_string(length) + " characters; at most " +
                    std::to_string(kLexemeLimit - 1) + " are read";
        } else {
            cause = "the value's closing double quote is missing";
        }
        fail(split, label_, toUtf16(shownValue(shown)), context_.lines.at(tag_.attributesOffset + failedAt), cause);
    }
    // A quoted "=" is a value and not a separator, so the quoted flag has to be tested along with
    // the text.
    auto isEquals = [](const Lexeme& l) { return !l.quoted && l.text == u"="; };
    for (std::size_t i = 0; i < lexemes.size();) {
        const std::u16string& name = lexemes[i].text;
        const SourcePosition nameAt = context_.lines.at(tag_.attributesOffset + lexemes[i].offset);
        const std::size_t index = indexOf(name.c_str(), name.size());
        if (index == spec_.attributes.size())
            fail(kErrUnrecognisedProperty, label_, toUtf16(shownValue(name)), nameAt,
                 quotedValue(name) + " is not an attribute of " + spec_.name + "; allowed: " +
                     listOf(spec_.attributes, [](const AttrSpec& a) { return std::u16string(a.name); }));
        ++i;
        if (i >= lexemes.size() || !isEquals(lexemes[i]))
            fail(kErrUnexpectedCharacter, label_, name, nameAt, "an '=' and a value must follow " + toUtf8(name));
        ++i;
        if (i >= lexemes.size() || isEquals(lexemes[i]))
            fail(kErrValueNotFound, label_, name, nameAt, "no value after " + toUtf8(name) + "=");
        // References are decoded after the split, so a decoded quote or '=' cannot be taken for a
        // delimiter.
        const std::u16string v = decodeReferences(lexemes[i].text);
        // The first value wins. A later one is only reported, without a check against the type.
        if (values_[index]) {
            noteProjectWarning(positionPrefix(context_.file, nameAt) + "WARNING: " + spec_.name + " attribute " +
                               toUtf8(name) + " is given twice; the first value " + quotedValue(*values_[index]) +
                               " is used and " + quotedValue(v) + " is ignored");
        } else {
            values_[index] = v;
            // At this point i is on the value, so i - 2 is the name: for lexemes 0, 1 and 2 the
            // offset kept is that of lexeme 0. at() reports it later.
            offsets_[index] = lexemes[i - 2].offset;
            check(spec_.attributes[index], v, nameAt);
        }
        ++i;
    }
    // Runs after the whole text because attributes may come in any order. An empty value counts as
    // given.
    for (std::size_t i = 0; i < spec_.attributes.size(); ++i)
        if (spec_.attributes[i].required && !values_[i])
            fail(kErrValueNotFound, label_, spec_.attributes[i].name, element(),
                 std::string("the attribute ") + u8(spec_.attributes[i].name) + " is required");
}

void Attributes::check(const AttrSpec& spec, const std::u16string& v, SourcePosition at) const
{
    if (spec.type == AttrType::Text) return;
    const std::string allowed = "; allowed: " + attributeTypeText(spec);
    if (spec.type == AttrType::Real) {
        double d = 0;
        if (!parseReal(v, d))
            fail(kErrValueNotValid, label_, spec.name, at, quotedValue(v) + " is not a number" + allowed);
        if (d < spec.min || d > spec.max)
            fail(kErrValueNotValid, label_, spec.name, at, quotedValue(v) + " is out of range" + allowed);
        return;
    }
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!parseWhole(v, negative, magnitude))
        fail(kErrValueNotValid, label_, spec.name, at, quotedValue(v) + " is not a whole number" + allowed);
    // The magnitude has no sign, so a negative number is compared with the negated minimum. For a
    // minimum of -2147483648, "-2147483648" passes and "-2147483649" is below. For a minimum of 0,
    // "-0" passes and "-1" fails.
    const bool below = negative ? (magnitude > 0 && static_cast<double>(magnitude) > -spec.min)
                                : static_cast<double>(magnitude) < spec.min;
    const bool above = !negative && static_cast<double>(magnitude) > spec.max;
    if (below || above)
        fail(kErrValueNotValid, label_, spec.name, at,
             quotedValue(v) +
                 (below ? (negative && spec.min >= 0 ? " is negative" : " is too small") : " is too large") + allowed);
}

// The pointer leads into t.streams and holds only as long as that list is not changed.
const ProjectStream* firstVideo(const ProjectTitle& t)
{
    for (const ProjectStream& s : t.streams)
        if (s.type == ProjectStreamType::Video) return &s;
    return nullptr;
}

} // namespace kova::schema
