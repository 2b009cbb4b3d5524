/*
 * Reads project text in stages: decodeProjectText makes UTF-16 of the bytes, ProjectScanner builds
 * a tree of tags, splitLexemes cuts an attribute text into words, and decodeReferences replaces
 * character references. Within the scanner, scan and readChildren both pull tags from nextTag,
 * which moves the shared position pos_ forward, so the recursion needs no position of its own.
 * Text between tags is skipped, not stored. Attribute text stays raw in the tree, and offsets into
 * the text are kept with it so that messages can point at the source. A false result comes with a
 * message and errorOffset_ set.
 */
#include "project/ProjectScanner.h"

#include "project/SourcePosition.h"
#include "xml/TextConvert.h"

#include <cstdint>
#include <utility>

namespace kova {

namespace {

constexpr char16_t kSpace = u' ';

std::u16string ascii(const char* text)
{
    std::u16string out;
    for (; *text != '\0'; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

bool isWhite(char16_t c) { return c == kSpace || c == u'\t' || c == u'\r' || c == u'\n'; }
bool isNameEnd(char16_t c) { return c == u'/' || c == u'>' || isWhite(c); }

// Letters of the text alone are raised to upper case, so the prefix must be given in upper case or
// it can never match.
bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

ProjectScanner::ProjectScanner(std::u16string text) : text_(std::move(text)) {}

ProjectScanner::Next ProjectScanner::nextTag(RawTag& tag, std::u16string& error)
{
    for (;;) {
        const std::size_t open = text_.find(u'<', pos_);
        if (open == std::u16string::npos) {
            pos_ = text_.size();
            return Next::EndOfInput;
        }
        std::size_t p = open + 1;
        while (p < text_.size() && text_[p] == kSpace) ++p;

        tag = RawTag{};
        tag.offset = open;
        // A comment runs to its "-->", whatever it holds.
        if (text_.compare(p, 3, u"!--") == 0) {
            // The search starts behind the opening "!--", so the dashes of "<!-->" do not also
            // count as its end. A comment that is never closed counts as the end of the input.
            const std::size_t end = text_.find(u"-->", p + 3);
            if (end == std::u16string::npos) {
                pos_ = text_.size();
                return Next::EndOfInput;
            }
            pos_ = end + 3;
            continue;
        }
        // A document type or an entity declaration would change what the
        // text means; the reader knows neither.
        if (startsWithNoCase(std::u16string_view(text_).substr(p), u"!DOCTYPE") ||
            startsWithNoCase(std::u16string_view(text_).substr(p), u"!ENTITY")) {
            errorOffset_ = open;
            error = ascii(kDeclarationsNotSupported);
            return Next::Error;
        }
        std::size_t nameStart = p;
        // An end tag keeps its slash in the name, so "</Menu>" yields "/Menu". readChildren relies
        // on this when it compares names from the second character on.
        if (p < text_.size() && text_[p] == u'/') {
            tag.endTag = true;
            tag.name = u"/";
            nameStart = ++p;
        }
        while (p < text_.size() && !isNameEnd(text_[p])) ++p;
        tag.name.append(text_, nameStart, p - nameStart);

        // The closing '>', stepping over double-quoted stretches.
        std::size_t close = p;
        // Without this flag, a value such as "a > b" would end the tag at its inner '>'. A quote
        // that is never closed swallows everything after it, and the tag is then reported as the
        // end of the input.
        bool quoted = false;
        while (close < text_.size() && (quoted || text_[close] != u'>')) {
            if (text_[close] == u'"') quoted = !quoted;
            ++close;
        }
        if (close >= text_.size()) {
            pos_ = text_.size();
            return Next::EndOfInput;
        }
        pos_ = close + 1;

        tag.attributes.assign(text_, p, close - p);
        tag.attributesOffset = p;
        const std::size_t last = tag.attributes.find_last_not_of(u" \t\r\n");
        // In <Button Name="x" /> the last character that is not white space is the slash, so it is
        // removed and the tag has no children. A slash inside quotes is not last, because the
        // closing quote follows it, but an unquoted value ending in a slash also makes the tag
        // self-closing. Nothing except white space follows the erased character, so offsets into
        // the attribute text stay right.
        if (last != std::u16string::npos && tag.attributes[last] == u'/') {
            tag.attributes.erase(last, 1);
            tag.selfClosing = true;
        }

        if (tag.name.empty()) {
            errorOffset_ = open;
            error = ascii("Empty tag name");
            return Next::Error;
        }
        return Next::Tag;
    }
}

// Fills node with its children until the matching end tag is consumed, calling itself for each
// child that is not self-closing. The depth is that of node, with 1 for a top-level tag. On
// failure node may hold the children completed so far.
bool ProjectScanner::readChildren(ScannedTag& node, int depth, std::u16string& error)
{
    for (;;) {
        RawTag raw;
        const Next next = nextTag(raw, error);
        if (next == Next::Error) return false;
        // The open tag as the message shows it: its attribute text cut short.
        auto improper = [&](const std::u16string& found) {
            return ascii("Improper termination of node: <") + node.name + u" " + toUtf16(shownValue(node.attributes)) +
                   ascii("> with ") + found;
        };
        if (next == Next::EndOfInput) {
            errorOffset_ = node.offset;
            error = improper(u"NULL");
            // A line like <?xml version="1.0"?> does not end in a slash, so it is taken for an
            // open tag named "?xml" and the rest of the file becomes its children. The error
            // therefore shows up only at the end of the input.
            if (!node.name.empty() && node.name.front() == u'?')
                error += ascii(": declarations such as <?xml ... ?> are not supported; remove it");
            else
                error += ascii(": the end of the file came before its end tag </") + node.name + u">";
            return false;
        }
        if (raw.endTag) {
            // For "Menu" the end tag "/Menu" must have 5 characters, one more than the name, and
            // agree from index 1. Case matters.
            if (raw.name.size() == node.name.size() + 1 && raw.name.compare(1, std::u16string::npos, node.name) == 0)
                return true;
            errorOffset_ = raw.offset;
            error = improper(raw.name) + ascii(": the end tag does not match <") + node.name +
                    ascii("> opened at line ") + toUtf16(std::to_string(LineIndex(text_).at(node.offset).line));
            return false;
        }
        ScannedTag child{std::move(raw.name), std::move(raw.attributes), {}, raw.offset, raw.attributesOffset};
        if (!raw.selfClosing) {
            // Bounds the recursion, and with it the use of the stack. Self-closing tags are not
            // tested, as they cause no further call.
            if (depth + 1 >= kMaxTagDepth) {
                errorOffset_ = raw.offset;
                error = ascii("Tags nested too deeply");
                return false;
            }
            if (!readChildren(child, depth + 1, error)) return false;
        }
        node.children.push_back(std::move(child));
    }
}

bool ProjectScanner::scan(std::vector<ScannedTag>& tags, std::u16string& error)
{
    pos_ = 0;
    tags.clear();
    error.clear();
    for (;;) {
        RawTag raw;
        const Next next = nextTag(raw, error);
        if (next == Next::Error) return false;
        // An end tag at the top level closes nothing and stops the scan just as the end of the
        // text does: the tags collected before it are kept and the result is true. Empty text
        // gives true and an empty list.
        if (next == Next::EndOfInput || raw.endTag) return true;
        ScannedTag tag{std::move(raw.name), std::move(raw.attributes), {}, raw.offset, raw.attributesOffset};
        if (!raw.selfClosing && !readChildren(tag, 1, error)) return false;
        tags.push_back(std::move(tag));
    }
}

std::u16string decodeProjectText(std::string_view bytes)
{
    std::u16string text;
    if (utf8ToUtf16(bytes, text)) return text; // skips a byte-order mark itself
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        bytes.remove_prefix(3);
    text.clear();
    text.reserve(bytes.size());
    // Bytes that are not valid UTF-8 are taken one by one as Latin-1, so 0xE9 becomes U+00E9.
    // Going through unsigned char keeps bytes above 0x7F from turning negative and widening to
    // 0xFFxx.
    for (char c : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(c));
    return text;
}

namespace {

// The character of the reference body (between '&' and ';'); false when the
// reference is not one we know.
bool referenceValue(std::u16string_view body, std::uint32_t& value)
{
    static const struct {
        const char16_t* name;
        char16_t value;
    } kNamed[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}};
    for (const auto& n : kNamed)
        if (body == n.name) {
            value = n.value;
            return true;
        }
    if (body.size() < 2 || body[0] != u'#') return false;
    std::size_t i = 1;
    int base = 10;
    if (body[1] == u'x' || body[1] == u'X') {
        base = 16;
        i = 2;
    }
    if (i >= body.size()) return false;
    std::uint32_t v = 0;
    for (; i < body.size(); ++i) {
        const char16_t c = body[i];
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        v = v * base + static_cast<std::uint32_t>(digit);
        // Testing after each digit also prevents overflow: v is at most 0x10FFFF before the next
        // multiplication, and 16 times that plus 15 still fits in 32 bits.
        if (v > 0x10FFFF) return false;
    }
    // Zero and lone surrogate values are refused, so decodeReferences leaves such a reference in
    // the text as written.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return false;
    value = v;
    return true;
}

} // namespace

// Makes a single pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". An unknown reference is no error: its '&' is copied and reading goes on with the next
// character.
std::u16string decodeReferences(std::u16string_view text)
{
    // Longest reference body worth looking at ("#x10FFFF" and a few zeros).
    constexpr std::size_t kLongestBody = 16;
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'&') {
            const std::size_t semi = text.find(u';', i + 1);
            std::uint32_t value = 0;
            if (semi != std::u16string_view::npos && semi - i - 1 <= kLongestBody &&
                referenceValue(text.substr(i + 1, semi - i - 1), value)) {
                if (value >= 0x10000) {
                    // Characters beyond U+FFFF need a surrogate pair. For U+1F600 the remainder is
                    // 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200
                    // give 0xDE00.
                    value -= 0x10000;
                    out += static_cast<char16_t>(0xD800 + (value >> 10));
                    out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
                } else {
                    out += static_cast<char16_t>(value);
                }
                i = semi + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// Splits Name="Main menu" into Name, = and Main menu, the last marked as quoted, so an empty or
// "=" value in quotes can be told from a bare one. On failure out keeps the lexemes before the bad
// one, and failedAt holds the offset where that one starts.
int splitLexemes(std::u16string_view text, std::vector<Lexeme>& out, std::size_t* failedAt)
{
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (isWhite(text[i])) {
            ++i;
            continue;
        }
        Lexeme lexeme;
        lexeme.offset = i;
        if (failedAt) *failedAt = i;
        if (text[i] == u'"') {
            // No escape is known here, so a value can hold a quote only as &quot;, and references
            // must be decoded after the split, not before.
            const std::size_t close = text.find(u'"', i + 1);
            if (close == std::u16string_view::npos) return kLexemeOpenQuote;
            lexeme.text.assign(text.substr(i + 1, close - i - 1));
            lexeme.quoted = true;
            i = close + 1;
        } else if (text[i] == u'=') {
            lexeme.text = u"=";
            ++i;
        } else {
            // A quote in the middle of an unquoted word is an ordinary character. The first
            // character is neither white space nor '=', so the loop below always moves forward.
            const std::size_t start = i;
            while (i < text.size() && !isWhite(text[i]) && text[i] != u'=') ++i;
            lexeme.text.assign(text.substr(start, i - start));
        }
        // The length is counted without the quotes, and a text of exactly kLexemeLimit characters
        // is already too long.
        if (lexeme.text.size() >= kLexemeLimit) return kLexemeTooLong;
        out.push_back(std::move(lexeme));
    }
    return 0;
}

} // namespace kova
