#pragma once
// The text converters: UTF-8 <-> UTF-16 and Latin-1 -> UTF-8. Every
// conversion between the wide texts held in memory and the 8-bit texts of
// files and the console goes through these functions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Decodes count bytes of UTF-8 into at most capacity UTF-16 units. A leading
// EF BB BF is skipped and reported through byteOrderMark (may be null).
// Returns the number of units written, or -1 for malformed input (bad lead or
// continuation byte, a sequence cut off by the end, a code point above
// U+10FFFF) or when the output does not fit. Overlong forms and encoded
// surrogates are accepted as they decode.
std::ptrdiff_t utf8ToUtf16(const std::uint8_t* bytes, std::size_t count, char16_t* output, std::size_t capacity,
                           bool* byteOrderMark);

// Encodes count UTF-16 units as UTF-8 into at most capacity bytes, preceded by
// EF BB BF when writeMark is set. A high surrogate must be followed by a low
// one; a lone low surrogate is encoded like any other unit. Returns the number
// of bytes written, or -1 for a lone high surrogate or when the output does
// not fit.
std::ptrdiff_t utf16ToUtf8(const char16_t* units, std::size_t count, std::uint8_t* output, std::size_t capacity,
                           bool writeMark);

// Latin-1 bytes as UTF-8 (every byte from 0x80 up becomes two bytes).
std::string latin1ToUtf8(const std::uint8_t* bytes, std::size_t count);
std::string latin1ToUtf8(std::string_view bytes);

// Whole-string forms of the strict converters: false (and out unchanged) on
// malformed input.
bool utf8ToUtf16(std::string_view utf8, std::u16string& out, bool* byteOrderMark = nullptr);
bool utf16ToUtf8(std::u16string_view utf16, std::string& out, bool writeMark = false);

// Forgiving forms for messages and names: never fail; every malformed UTF-8
// byte and every unpaired surrogate becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// What the forgiving decoder met: the byte offsets of the malformed bytes
// (each became U+FFFD) and the number of well-formed multi-byte sequences,
// which tell a UTF-8 text with a few bad bytes from one in another encoding.
struct Utf8Account {
    std::vector<std::size_t> malformed;
    std::size_t multiByte = 0;
};
std::u16string toUtf16(std::string_view utf8, Utf8Account& account);

} // namespace kova
