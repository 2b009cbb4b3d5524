/*
 * Cuts the document text into tokens by moving two offsets over one string. The peek functions
 * read from position_ and record in lookahead_ where they stopped; consume() then commits that
 * stop, so peeking again without it starts from the same place. reset() must come before reading a
 * new text, since it rewinds both offsets.
 */
#include "xml/XmlTokenizer.h"

#include "xml/DOMException.h"
#include "xml/XmlStrings.h"

#include <algorithm>

namespace kova {

XmlTokenizer::XmlTokenizer() { reset({}); }

void XmlTokenizer::reset(std::u16string text)
{
    text_ = std::move(text);
    position_ = 0;
    lookahead_ = 0;
    // The first match wins, so the longer forms starting with "<" must stand before "<" itself.
    delimiters_ = {u"=", u"</", u"<!--", u"<![CDATA[", u"<", u">", u"/>", u"-->", u"]]>"};
    // Each terminator other than whitespace is also a delimiter; otherwise peekToken() could
    // return an empty word before the end of the text.
    terminators_ = {u" ", u"=", u"\t", u"</", u"<", u">", u"/>", u"\r", u"\n", u"-->", u"]]>"};
    entities_ = {u"&amp;", u"&apos;", u"&gt;", u"&lt;", u"&quot;"};
}

bool XmlTokenizer::startsWith(std::size_t index, std::u16string_view s) const
{
    // index must not exceed the text's size, or the unsigned subtraction wraps.
    return text_.size() - index >= s.size() && std::u16string_view(text_).substr(index, s.size()) == s;
}

bool XmlTokenizer::terminatorAt(std::size_t index) const
{
    // Cheap filter on the first character, to be kept in step with terminators_. A lone '-' passes
    // it but matches no entry, so "a-b" stays one word.
    switch (text_[index]) {
    case u' ':
    case u'=':
    case u'\t':
    case u'<':
    case u'>':
    case u'/':
    case u'\r':
    case u'\n':
    case u'-':
    case u']': break;
    default: return false;
    }
    for (const auto& t : terminators_) {
        if (startsWith(index, t)) return true;
    }
    return false;
}

std::u16string XmlTokenizer::peekToken()
{
    const std::size_t n = text_.size();
    std::size_t at = position_;
    while (at < n && isWhitespace(text_[at])) ++at;
    lookahead_ = at;
    if (at >= n) return {};
    if (!escapedAt(at)) {
        for (const auto& d : delimiters_) {
            if (startsWith(at, d)) {
                // Whitespace after a delimiter is not skipped, so peekUntil() still returns it as
                // content.
                lookahead_ = at + d.size();
                return d;
            }
        }
    }
    // A word: up to the nearest terminator that is not escaped, which must
    // start less than kMaxWordLength + 1 characters away. The end of the text
    // ends a word too.
    const std::size_t limit = std::min(n, at + kMaxWordLength + 1);
    std::size_t end = at;
    while (end < limit && (escapedAt(end) || !terminatorAt(end))) ++end;
    if (end == limit && limit < n) {
        throw DOMException(DOMException::INVALID_CHARACTER_ERR,
                           u"Token of more than 9998 characters at offset " + decimalText(at));
    }
    std::u16string word = text_.substr(at, end - at);
    while (end < n && isWhitespace(text_[end])) ++end;
    lookahead_ = end;
    return word;
}

char16_t XmlTokenizer::peekChar()
{
    if (position_ >= text_.size()) {
        lookahead_ = text_.size();
        return u'\0';
    }
    lookahead_ = position_ + 1;
    return text_[position_];
}

std::u16string XmlTokenizer::peekUntil(std::u16string_view delimiter)
{
    const std::size_t start = std::min(position_, text_.size());
    std::size_t found = text_.find(delimiter, start);
    if (found == std::u16string::npos) found = text_.size();
    lookahead_ = found;
    return text_.substr(start, found - start);
}

} // namespace kova
