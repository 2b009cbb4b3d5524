#include "xml/DOMNamedNodeMap.h"

#include "xml/DOMException.h"
#include "xml/DOMNodeList.h"
#include "xml/XmlStrings.h"

namespace kova {

DOMNamedNodeMap::DOMNamedNodeMap() = default;
DOMNamedNodeMap::~DOMNamedNodeMap() = default;

DOMNode* DOMNamedNodeMap::setNamedItem(std::unique_ptr<DOMNode>&& node)
{
    if (!node) return nullptr;
    // Room is made first so that the push_back below cannot fail after the index has changed. If a
    // step before it throws, the caller still holds node.
    reserveOneMore(items_);
    // Setting a="1" and then a="2" leaves one index entry, "2", but two nodes. The entry is a
    // copy, so renaming the node later does not change it.
    names_.insert_or_assign(node->getNodeName(), node->getNodeValue());
    items_.push_back(std::move(node));
    return items_.back().get();
}

DOMNode* DOMNamedNodeMap::item(std::size_t index) const
{
    if (index >= items_.size()) {
        throw DOMException(DOMException::INDEX_SIZE_ERR, u"DOMNamedNodeMap::item(" + decimalText(index) +
                                                             u") out of range: 0 to " + decimalText(items_.size()));
    }
    return items_[index].get();
}

DOMNode* DOMNamedNodeMap::getNamedItem(std::u16string_view name) const
{
    for (const auto& node : items_) {
        if (node->getNodeName() == name) return node.get();
    }
    return nullptr;
}

std::unique_ptr<DOMNode> DOMNamedNodeMap::removeNamedItem(const std::u16string&)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMNamedNodeMap::removeNamedItem()");
}

DOMNode* DOMNamedNodeMap::getNamedItemNS(const std::u16string&, const std::u16string&) const
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMNamedNodeMap::getNamedItemNS()");
}

DOMNode* DOMNamedNodeMap::setNamedItemNS(std::unique_ptr<DOMNode>&& node) { return setNamedItem(std::move(node)); }

std::unique_ptr<DOMNode> DOMNamedNodeMap::removeNamedItemNS(const std::u16string&, const std::u16string&)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMNamedNodeMap::removeNamedItemNS()");
}

} // namespace kova
