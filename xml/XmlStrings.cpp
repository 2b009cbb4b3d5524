/*
 * Builds wide text from numbers and lower-cases ASCII letters, independently of any locale.
 */
#include "xml/XmlStrings.h"

namespace kova {

std::u16string decimalText(std::size_t value)
{
    const std::string digits = std::to_string(value);
    // Decimal digits are ASCII, so widening each char gives the right UTF-16 unit.
    return std::u16string(digits.begin(), digits.end());
}

std::u16string asciiLower(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

} // namespace kova
