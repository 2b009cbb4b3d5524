/*
 * Keeps the text of character nodes in the node value; the classes differ mainly in the node type
 * their constructors pass down. Reading a part and appending work on that value, while inserting,
 * deleting and replacing end in throwNotSupported. Cloning shares one template, except in DOMText.
 */
#include "xml/DOMCharacterData.h"

#include "xml/DOMException.h"
#include "xml/XmlStrings.h"

namespace kova {

namespace {

// T must be the node's own class, since its constructor fixes the type of the copy.
template <class T>
DOMClone copyOf(DOMNode& node, bool deep)
{
    if (!deep) return {&node, nullptr};
    auto copy = std::make_unique<T>(node.getNodeValue());
    // The constructors leave the name empty, so it is carried over separately.
    copy->setNodeName(node.getNodeName());
    DOMClone clone;
    // Taken before the move, which leaves `copy` null.
    clone.node = copy.get();
    clone.owned = std::move(copy);
    return clone;
}

} // namespace

DOMCharacterData::DOMCharacterData(std::u16string data) : DOMNodeVirtual(TEXT_NODE, {}, std::move(data)) {}

DOMCharacterData::DOMCharacterData(std::uint16_t type, std::u16string data) : DOMNodeVirtual(type, {}, std::move(data))
{}

DOMClone DOMCharacterData::cloneNode(bool deep) { return copyOf<DOMCharacterData>(*this, deep); }

std::u16string DOMCharacterData::substringData(std::size_t offset, std::size_t count) const
{
    const std::u16string& data = getNodeValue();
    // An offset equal to the size passes: on "abcd", 4 gives an empty string and 5 throws. A count
    // past the end is cut, so offset 2 with count 10 gives "cd".
    if (offset > data.size()) {
        throw DOMException(DOMException::INDEX_SIZE_ERR, u"DOMCharacterData::substringData(" + decimalText(offset) +
                                                             u") out of range: 0 to " + decimalText(data.size()));
    }
    return data.substr(offset, count);
}

void DOMCharacterData::appendData(const std::u16string& text) { setNodeValue(getNodeValue() + text); }

void DOMCharacterData::insertData(std::size_t, const std::u16string&)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMCharacterData::insertData()");
}

void DOMCharacterData::deleteData(std::size_t, std::size_t)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMCharacterData::deleteData()");
}

void DOMCharacterData::replaceData(std::size_t, std::size_t, const std::u16string&)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMCharacterData::replaceData()");
}

DOMComment::DOMComment(std::u16string data) : DOMCharacterData(COMMENT_NODE, std::move(data)) {}

DOMClone DOMComment::cloneNode(bool deep) { return copyOf<DOMComment>(*this, deep); }

DOMText::DOMText(std::u16string data) : DOMCharacterData(TEXT_NODE, std::move(data)) {}

DOMText::DOMText(std::uint16_t type, std::u16string data) : DOMCharacterData(type, std::move(data)) {}

DOMClone DOMText::cloneNode(bool) { return {}; }

DOMCDATASection::DOMCDATASection(std::u16string data) : DOMText(CDATA_SECTION_NODE, std::move(data)) {}

// Overridden again, as the inherited DOMText version gives an empty result.
DOMClone DOMCDATASection::cloneNode(bool deep) { return copyOf<DOMCDATASection>(*this, deep); }

} // namespace kova
