/*
 * Gives checked access to a node's owned children by position and releases single ones by address.
 */
#include "xml/DOMNodeList.h"

#include "xml/DOMException.h"
#include "xml/XmlStrings.h"

namespace kova {

DOMNodeList::DOMNodeList() = default;
DOMNodeList::~DOMNodeList() = default;

DOMNode* DOMNodeList::item(std::size_t index) const
{
    if (index >= nodes_.size()) {
        throw DOMException(DOMException::INDEX_SIZE_ERR, u"DOMNodeList::item(" + decimalText(index) +
                                                             u") out of range: 0 to " + decimalText(nodes_.size()));
    }
    return nodes_[index].get();
}

std::unique_ptr<DOMNode> DOMNodeList::remove(const DOMNode* node)
{
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if (it->get() == node) {
            // Ownership moves out before erase, which would otherwise delete the node. Erasing
            // shifts the later siblings down by one, so the index they remember goes stale.
            std::unique_ptr<DOMNode> taken = std::move(*it);
            nodes_.erase(it);
            return taken;
        }
    }
    return nullptr;
}

} // namespace kova
