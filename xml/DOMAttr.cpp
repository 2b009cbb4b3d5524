/*
 * Builds attribute nodes and clones them, the result owning the node only when it is a new one.
 */
#include "xml/DOMAttr.h"

namespace kova {

DOMAttr::DOMAttr(std::u16string name, std::u16string value)
    : DOMNodeVirtual(ATTRIBUTE_NODE, std::move(name), std::move(value))
{}

DOMClone DOMAttr::cloneNode(bool deep)
{
    if (!deep) return {this, nullptr};
    auto copy = std::make_unique<DOMAttr>(getNodeName(), getNodeValue());
    // A new attribute starts out as specified.
    copy->setSpecified(specified_);
    DOMClone clone;
    clone.node = copy.get();
    clone.owned = std::move(copy);
    return clone;
}

} // namespace kova
