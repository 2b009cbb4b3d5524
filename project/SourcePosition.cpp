/*
 * Turns offsets into lines and columns, and formats positions and values for messages. LineIndex
 * scans the text once and keeps the offset where each line starts, so a lookup is a binary search;
 * positionPrefix and shownValue keep no state.
 */
#include "project/SourcePosition.h"

#include "xml/TextConvert.h"

#include <algorithm>
#include <cstdio>

namespace kova {

LineIndex::LineIndex(std::u16string_view text)
{
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF, a lone CR and a lone LF each end a line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        if (text[i] == u'\n' || text[i] == u'\r') starts_.push_back(i + 1);
    }
}

SourcePosition LineIndex::at(std::size_t offset) const
{
    if (starts_.empty()) return {};
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const std::size_t line = static_cast<std::size_t>(next - starts_.begin());
    return SourcePosition{static_cast<int>(line), static_cast<int>(offset - starts_[line - 1] + 1)};
}

std::string positionPrefix(const std::string& file, SourcePosition position)
{
    if (file.empty()) return {};
    if (!position.known()) return file + ": ";
    return file + ":" + std::to_string(position.line) + ":" + std::to_string(position.column) + ": ";
}

std::string shownValue(std::u16string_view value)
{
    std::u16string cut;
    std::size_t characters = 0;
    std::size_t i = 0;
    // The limit counts characters of the value, not of the output: an escape such as \x01 counts
    // as one.
    for (; i < value.size() && characters < kShownValueLength; ++characters) {
        const char16_t c = value[i++];
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            if (c == u'\n')
                std::snprintf(escaped, sizeof escaped, "\\n");
            else if (c == u'\r')
                std::snprintf(escaped, sizeof escaped, "\\r");
            else if (c == u'\t')
                std::snprintf(escaped, sizeof escaped, "\\t");
            else
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            for (const char* p = escaped; *p; ++p) cut += static_cast<char16_t>(*p);
            continue;
        }
        cut += c;
        // A surrogate pair is one character.
        if (c >= 0xD800 && c <= 0xDBFF && i < value.size() && value[i] >= 0xDC00 && value[i] <= 0xDFFF)
            cut += value[i++];
    }
    std::string shown = toUtf8(cut);
    // Input is left over only when the limit stopped the loop, so a value of exactly 80 characters
    // gets no ellipsis.
    if (i < value.size()) shown += "\u2026";
    return shown;
}

std::string quotedValue(std::u16string_view value) { return "\"" + shownValue(value) + "\""; }

} // namespace kova
