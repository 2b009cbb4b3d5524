#pragma once
// Small helpers for building the wide texts of the document model.
#include <cstddef>
#include <string>
#include <string_view>

namespace kova {

// A number in decimal, as wide text.
std::u16string decimalText(std::size_t value);

// ASCII letters lower-cased; every other unit unchanged.
std::u16string asciiLower(std::u16string_view text);

} // namespace kova
