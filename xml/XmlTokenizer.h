#pragma once
// Splits the text of an XML document into markup delimiters and words.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

class XmlTokenizer {
public:
    // The longest word the terminator search accepts.
    static constexpr std::size_t kMaxWordLength = 9998;

    XmlTokenizer();

    // Takes the text and starts again at its beginning with fresh lists.
    void reset(std::u16string text);

    // The next token after any whitespace: a markup delimiter, or else a word
    // up to the nearest word terminator (or the end of the text); an empty
    // token at the end of the text. A delimiter or terminator preceded by a
    // backslash does not count. Whitespace after a word is passed over.
    // Moves only the lookahead. A word longer than kMaxWordLength throws
    // DOMException code 5.
    std::u16string peekToken();
    // Commits the lookahead.
    void consume() { position_ = lookahead_; }
    // The character at the position (NUL past the end); the lookahead moves one past it.
    char16_t peekChar();
    // The text from the position up to the first occurrence of delimiter (up
    // to the end when there is none); the lookahead moves to that occurrence.
    std::u16string peekUntil(std::u16string_view delimiter);

    std::size_t position() const { return position_; }
    std::size_t lookahead() const { return lookahead_; }
    bool atEnd() const { return position_ >= text_.size(); }
    const std::u16string& text() const { return text_; }

    const std::vector<std::u16string>& markupDelimiters() const { return delimiters_; }
    const std::vector<std::u16string>& wordTerminators() const { return terminators_; }
    const std::vector<std::u16string>& entities() const { return entities_; }
    static bool isWhitespace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

private:
    bool escapedAt(std::size_t index) const { return index > 0 && text_[index - 1] == u'\\'; }
    bool startsWith(std::size_t index, std::u16string_view s) const;
    bool terminatorAt(std::size_t index) const;

    std::u16string text_;
    std::size_t position_ = 0;
    std::vector<std::u16string> delimiters_;
    std::vector<std::u16string> terminators_;
    std::size_t lookahead_ = 0;
    std::vector<std::u16string> entities_;
};

} // namespace kova
