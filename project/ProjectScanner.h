#pragma once
// The reader of authoring project files. A project file is read as tags
// only: text between tags is ignored and everything is carried in
// attributes. The scanner turns the text into a tree of tags; the lexeme
// splitter cuts one tag's attribute text into names, '=' signs and values.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// One tag of the project file with the tags it encloses.
struct ScannedTag {
    std::u16string name;
    // The text between the name and the closing '>' (a closing '/' of a
    // self-closing tag removed).
    std::u16string attributes;
    std::vector<ScannedTag> children;
    // Offsets in the scanned text of the tag's '<' and of its attribute text.
    std::size_t offset = 0;
    std::size_t attributesOffset = 0;
};

// Deepest nesting of tags accepted; deeper files are refused as a scan error.
inline constexpr int kMaxTagDepth = 256;

class ProjectScanner {
public:
    explicit ProjectScanner(std::u16string text);

    // Reads the tags from the start of the text. Returns true with the
    // top-level tags in file order (an end tag at the top level ends the
    // scan), or false with a description of the first nesting problem.
    bool scan(std::vector<ScannedTag>& tags, std::u16string& error);
    // Where the problem of a failed scan stands in the text.
    std::size_t errorOffset() const { return errorOffset_; }

private:
    struct RawTag {
        std::u16string name;
        std::u16string attributes;
        bool selfClosing = false;
        bool endTag = false;
        std::size_t offset = 0;
        std::size_t attributesOffset = 0;
    };
    enum class Next { Tag, EndOfInput, Error };

    Next nextTag(RawTag& tag, std::u16string& error);
    bool readChildren(ScannedTag& node, int depth, std::u16string& error);

    std::u16string text_;
    std::size_t pos_ = 0;
    std::size_t errorOffset_ = 0;
};

// The text a DOCTYPE or entity declaration is refused with.
inline constexpr const char* kDeclarationsNotSupported = "DOCTYPE and entity declarations are not supported";

// Decodes the bytes of a project file: as UTF-8 when they are valid UTF-8,
// else as ISO-8859-1 (each byte one character). A UTF-8 byte-order mark at
// the start is skipped.
std::u16string decodeProjectText(std::string_view bytes);

// Replaces the predefined entity references (&amp; &lt; &gt; &quot; &apos;)
// and numeric character references (&#233; &#xE9;) by their characters. A
// reference that is unknown or malformed stays as written.
std::u16string decodeReferences(std::u16string_view text);

struct Lexeme {
    std::u16string text;
    bool quoted = false;    // written between double quotes
    std::size_t offset = 0; // where it starts in the attribute text
};

// Longest lexeme the splitter accepts is one character less than this.
inline constexpr std::size_t kLexemeLimit = 510;

// Lexeme splitter results besides 0.
inline constexpr int kLexemeTooLong = -7;
inline constexpr int kLexemeOpenQuote = -8;

// Splits an attribute text into lexemes: runs of characters separated by
// white space (spaces, tabs and line ends, so that the attributes of a tag
// may stand on several lines) or '=' signs, double-quoted stretches (quotes
// dropped) and single '=' signs. Returns 0, kLexemeTooLong for a lexeme of
// kLexemeLimit characters or more, or kLexemeOpenQuote when a quoted
// stretch is not closed; failedAt then gives where that lexeme starts.
int splitLexemes(std::u16string_view text, std::vector<Lexeme>& out, std::size_t* failedAt = nullptr);

} // namespace kova
