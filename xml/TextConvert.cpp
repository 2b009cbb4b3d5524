/*
 * Converts between UTF-8, UTF-16 and Latin-1 by way of single code points: a decoder reads one
 * sequence and reports its length, and an encoder hands the result unit by unit to a sink chosen
 * by the caller. Two policies are built on these helpers. The utf8ToUtf16 and utf16ToUtf8
 * functions stop at the first sequence the decoder refuses and report failure, while toUtf16 and
 * toUtf8 put a replacement character in its place and go on.
 */
#include "xml/TextConvert.h"

namespace kova {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence starting at bytes[i]. On success stores the code point
// and the sequence length and returns true. Never reads at or past count.
bool decodeUtf8(const std::uint8_t* bytes, std::size_t count, std::size_t i, char32_t& codePoint, std::size_t& length)
{
    const std::uint8_t lead = bytes[i];
    std::size_t extra;
    char32_t c;
    // The lead byte fixes the length, and its remaining bits start the code point. For E2 82 AC, c
    // begins as 2, becomes 0x82 after the second byte and 0x20AC after the third.
    if (lead < 0x80) {
        codePoint = lead;
        length = 1;
        return true;
    } else if (lead < 0xC0) {
        // 0x80 to 0xBF are continuation bytes and cannot start a sequence.
        return false;
    } else if (lead < 0xE0) {
        extra = 1;
        c = lead & 0x1F;
    } else if (lead < 0xF0) {
        extra = 2;
        c = lead & 0x0F;
    } else if (lead < 0xF8) {
        extra = 3;
        c = lead & 0x07;
    } else {
        return false;
    }
    // Callers keep i below count, so the subtraction cannot wrap. It must come before the loop,
    // which reads bytes[i + k] unchecked.
    if (count - i - 1 < extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        const std::uint8_t b = bytes[i + k];
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    // Four bytes can carry more than Unicode allows: F4 90 80 80 gives 0x110000 and is refused.
    if (c > 0x10FFFF) return false;
    codePoint = c;
    length = extra + 1;
    return true;
}

bool hasByteOrderMark(const std::uint8_t* bytes, std::size_t count)
{
    // The length is tested first so that shorter input is not read past its end.
    return count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

template <class Sink>
void appendUtf16(char32_t c, Sink&& put)
{
    if (c < 0x10000) {
        put(static_cast<char16_t>(c));
    } else {
        // What is left fits in 20 bits, split into two halves of ten. U+1F600 leaves 0xF600: the
        // upper half 0x3D gives D83D, the lower half 0x200 gives DE00. This needs c to be at most
        // 0x10FFFF.
        c -= 0x10000;
        put(static_cast<char16_t>(0xD800 | (c >> 10)));
        put(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

template <class Sink>
void appendUtf8(char32_t c, Sink&& put)
{
    // The limits are the largest values that 7, 11 and 16 payload bits can hold, plus one. U+20AC
    // takes the three-byte branch and becomes E2 82 AC.
    if (c < 0x80) {
        put(static_cast<std::uint8_t>(c));
    } else if (c < 0x800) {
        put(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
        put(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        put(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
        put(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else {
        put(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
        put(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
        put(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one code point of UTF-16 at units[i]; returns false for a high
// surrogate without a following low one.
bool decodeUtf16(const char16_t* units, std::size_t count, std::size_t i, char32_t& codePoint, std::size_t& length)
{
    const char16_t u = units[i];
    if (!isHighSurrogate(u)) {
        codePoint = u;
        length = 1;
        return true;
    }
    // The bounds test must come first, since a high surrogate may be the last unit.
    if (i + 1 >= count || !isLowSurrogate(units[i + 1])) return false;
    // The reverse of the split in appendUtf16: D83D DE00 gives 0x3D shifted to 0xF400, plus 0x200,
    // plus 0x10000, which is 0x1F600.
    codePoint = 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (units[i + 1] - 0xDC00));
    length = 2;
    return true;
}

} // namespace

// Returns the number of units written, or -1 for a refused sequence or too little room; in both
// cases output may already hold part of the text. A capacity equal to count is enough, because one
// to three bytes give one unit and four bytes give two. No terminator is added.
std::ptrdiff_t utf8ToUtf16(const std::uint8_t* bytes, std::size_t count, char16_t* output, std::size_t capacity,
                           bool* byteOrderMark)
{
    std::size_t i = 0;
    const bool mark = hasByteOrderMark(bytes, count);
    if (byteOrderMark) *byteOrderMark = mark;
    if (mark) i = 3;
    std::size_t written = 0;
    bool overflow = false;
    // The sink cannot return a failure, so it drops the unit and raises a flag that is tested
    // after each code point.
    auto put = [&](char16_t u) {
        if (written >= capacity) {
            overflow = true;
            return;
        }
        output[written++] = u;
    };
    while (i < count) {
        char32_t c;
        std::size_t length;
        if (!decodeUtf8(bytes, count, i, c, length)) return -1;
        appendUtf16(c, put);
        if (overflow) return -1;
        i += length;
    }
    return static_cast<std::ptrdiff_t>(written);
}

// Returns the bytes written or -1, again with output possibly part filled. Three bytes per unit,
// plus three for the mark, is enough room: a surrogate pair needs four bytes for its two units.
std::ptrdiff_t utf16ToUtf8(const char16_t* units, std::size_t count, std::uint8_t* output, std::size_t capacity,
                           bool writeMark)
{
    std::size_t written = 0;
    bool overflow = false;
    auto put = [&](std::uint8_t b) {
        if (written >= capacity) {
            overflow = true;
            return;
        }
        output[written++] = b;
    };
    if (writeMark) {
        put(0xEF);
        put(0xBB);
        put(0xBF);
        if (overflow) return -1;
    }
    for (std::size_t i = 0; i < count;) {
        char32_t c;
        std::size_t length;
        if (!decodeUtf16(units, count, i, c, length)) return -1;
        appendUtf8(c, put);
        if (overflow) return -1;
        i += length;
    }
    return static_cast<std::ptrdiff_t>(written);
}

std::string latin1ToUtf8(const std::uint8_t* bytes, std::size_t count)
{
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A Latin-1 byte is its own code point, so two bytes are the most it can need: E9 becomes
        // C3 A9.
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    return latin1ToUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool utf8ToUtf16(std::string_view utf8, std::u16string& out, bool* byteOrderMark)
{
    // Never more units than bytes.
    std::u16string buffer(utf8.size(), u'\0');
    const std::ptrdiff_t n = utf8ToUtf16(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), buffer.data(),
                                         buffer.size(), byteOrderMark);
    // On failure out keeps its old content, but byteOrderMark has already been set if it was
    // given.
    if (n < 0) return false;
    buffer.resize(static_cast<std::size_t>(n));
    out = std::move(buffer);
    return true;
}

bool utf16ToUtf8(std::u16string_view utf16, std::string& out, bool writeMark)
{
    // Built apart from out, so a refused surrogate leaves the caller's string unchanged.
    std::string buffer;
    buffer.reserve(utf16.size() + (writeMark ? 3 : 0));
    if (writeMark) buffer.append("\xEF\xBB\xBF");
    auto put = [&](std::uint8_t b) { buffer.push_back(static_cast<char>(b)); };
    for (std::size_t i = 0; i < utf16.size();) {
        char32_t c;
        std::size_t length;
        if (!decodeUtf16(utf16.data(), utf16.size(), i, c, length)) return false;
        appendUtf8(c, put);
        i += length;
    }
    out = std::move(buffer);
    return true;
}

// Adds to account without clearing it, so one account can sum up several texts. A leading
// byte-order mark is not skipped here: it becomes U+FEFF and counts as a multi-byte sequence.
std::u16string toUtf16(std::string_view utf8, Utf8Account& account)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::u16string out;
    out.reserve(utf8.size());
    auto put = [&](char16_t u) { out.push_back(u); };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c;
        std::size_t length;
        if (decodeUtf8(bytes, utf8.size(), i, c, length)) {
            appendUtf16(c, put);
            if (length > 1) ++account.multiByte;
            i += length;
        } else {
            put(static_cast<char16_t>(kReplacement));
            // Records the byte offset and moves on by a single byte, so decoding picks up again at
            // the next valid lead. E2 82 41 gives two replacements, at offsets 0 and 1, followed
            // by the letter A.
            account.malformed.push_back(i);
            ++i;
        }
    }
    return out;
}

std::u16string toUtf16(std::string_view utf8)
{
    Utf8Account ignored;
    return toUtf16(utf8, ignored);
}

std::string toUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    auto put = [&](std::uint8_t b) { out.push_back(static_cast<char>(b)); };
    for (std::size_t i = 0; i < utf16.size();) {
        char32_t c;
        std::size_t length;
        if (decodeUtf16(utf16.data(), utf16.size(), i, c, length) && !isLowSurrogate(static_cast<char16_t>(c))) {
            appendUtf8(c, put);
            i += length;
        } else {
            appendUtf8(kReplacement, put);
            // Skips just the one unit, so what follows is still decoded: D83D 0041 becomes EF BF
            // BD 41.
            ++i;
        }
    }
    return out;
}

} // namespace kova
