#pragma once
// Where something stands in a project file, in the form editors jump to
// ("file:line:column:"), and the quoting of values in messages.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// A line and column, both counted from 1; line 0 when unknown.
struct SourcePosition {
    int line = 0;
    int column = 0;
    bool known() const { return line > 0; }
};

// The line starts of a text, to turn offsets into positions.
class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(std::u16string_view text);
    // The position of the character at offset (columns count UTF-16 units).
    SourcePosition at(std::size_t offset) const;

private:
    std::vector<std::size_t> starts_;
};

// "file:line:column: ", or "file: " when the position is unknown, or an
// empty text when the file is not known either.
std::string positionPrefix(const std::string& file, SourcePosition position);

// Longest value shown in a message, in characters.
inline constexpr std::size_t kShownValueLength = 80;

// A value as shown in a message: cut to kShownValueLength characters with
// "…", control characters written as \n, \r, \t or \xNN.
std::string shownValue(std::u16string_view value);
// The same between double quotes.
std::string quotedValue(std::u16string_view value);

} // namespace kova
