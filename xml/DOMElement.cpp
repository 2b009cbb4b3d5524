/*
 * Implements elements: deep copying, adding attributes and namespace declarations, and finding the
 * URI of a prefix. Attributes and declarations live in two separate maps, and prefix lookup reads
 * only the declarations, going up from element to element. Cloning copies each element without its
 * children and then fills in the children from a work list. Many of the by-name operations throw,
 * so callers work on the maps instead.
 */
#include "xml/DOMElement.h"

#include "xml/DOMException.h"

#include <utility>
#include <vector>

namespace kova {

DOMElement::DOMElement(std::u16string name) : DOMNodeVirtual(ELEMENT_NODE, std::move(name)) {}

namespace {

// A copy of element without its children: names, value, prefix, namespace
// URI, and clones of its attributes and namespace declarations.
std::unique_ptr<DOMElement> copyWithoutChildren(const DOMNode& element)
{
    auto copy = std::make_unique<DOMElement>(element.getNodeName());
    copy->setNamespaceURI(element.getNamespaceURI());
    copy->setNodeValue(element.getNodeValue());
    copy->setPrefix(element.getPrefix());
    if (const DOMNamedNodeMap* attributes = DOMNodeVirtual::attributesOf(element)) {
        for (std::size_t i = 0; i < attributes->itemCount(); ++i) {
            // A deep clone is needed here: a shallow one returns the original attribute and owns
            // nothing that could be added to the copy.
            DOMClone attr = attributes->item(i)->cloneNode(true);
            if (attr.owned) copy->getAttributes()->setNamedItem(std::move(attr.owned));
        }
    }
    if (const DOMNamedNodeMap* declarations = DOMNodeVirtual::namespaceDeclarationsOf(element)) {
        for (std::size_t i = 0; i < declarations->itemCount(); ++i) {
            DOMClone decl = declarations->item(i)->cloneNode(true);
            if (decl.owned) copy->getNamespaceDeclarations()->setNamedItem(std::move(decl.owned));
        }
    }
    return copy;
}

} // namespace

DOMClone DOMElement::cloneNode(bool deep)
{
    if (!deep) return {this, nullptr};
    // Walks the tree with an explicit stack so that any depth can be cloned.
    std::unique_ptr<DOMElement> root = copyWithoutChildren(*this);
    // An element whose copy exists but still lacks its children. Both pointers are borrowed: the
    // copy belongs to the tree under root.
    struct Pending {
        const DOMNode* source;
        DOMNode* copy;
    };
    std::vector<Pending> stack{{this, root.get()}};
    while (!stack.empty()) {
        // Copied out because pop_back destroys the entry and push_back below may move the others.
        const Pending p = stack.back();
        stack.pop_back();
        const DOMNodeList* children = p.source->getChildNodes();
        for (std::size_t i = 0; i < children->getLength(); ++i) {
            DOMNode* child = children->item(i);
            // The copy is always a plain DOMElement, even when the child is of a derived class.
            if (child->getNodeType() == ELEMENT_NODE && dynamic_cast<DOMElement*>(child)) {
                // Appended before its own children are known, which keeps siblings in order: for
                // children b and c both copies are attached in that order, though c is popped and
                // filled first.
                DOMNode* copy = p.copy->appendChild(copyWithoutChildren(*child));
                stack.push_back({child, copy});
            } else {
                // Other nodes clone themselves; plain text nodes give nothing and are dropped.
                DOMClone clone = child->cloneNode(true);
                if (clone.owned) p.copy->appendChild(std::move(clone.owned));
            }
        }
    }
    DOMClone clone;
    clone.node = root.get();
    clone.owned = std::move(root);
    return clone;
}

const std::u16string& DOMElement::getTagName() const
{
    // Static because the caller gets a reference that must stay valid after the return.
    static const std::u16string none;
    return none;
}

// Attributes are read through the map from getAttributes(); this call throws for any name.
const std::u16string& DOMElement::getAttribute(const std::u16string&) const
{
    throwNotSupported(u"* NOT_SUPPORTED_ERR DOMElement::getAttribute");
}

DOMAttr* DOMElement::getAttributeNode(const std::u16string&) const
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::getAttributeNode");
}

DOMNodeList* DOMElement::getElementsByTagName(const std::u16string&) const
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::getElementsByTagName");
}

void DOMElement::setAttribute(std::u16string name, std::u16string value)
{
    getAttributes()->setNamedItem(std::make_unique<DOMAttr>(std::move(name), std::move(value)));
}

DOMAttr* DOMElement::setAttributeNode(std::unique_ptr<DOMAttr>&& attr)
{
    // Kept for the return value, since the map takes ownership below. A null attr changes nothing
    // and returns null.
    DOMAttr* raw = attr.get();
    if (!raw) return nullptr;
    getAttributes()->setNamedItem(std::unique_ptr<DOMNode>(attr.release()));
    return raw;
}

std::unique_ptr<DOMAttr> DOMElement::removeAttributeNode(DOMAttr*)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::removeAttributeNode");
}

void DOMElement::removeAttribute(const std::u16string&)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::removeAttribute(");
}

const std::u16string& DOMElement::getAttributeNS(const std::u16string&, const std::u16string&) const
{
    throwNotSupported(u"* NOT_SUPPORTED_ERR DOMElement::getAttributeNS");
}

// The part after the colon is not used: "dc:title" declares the prefix "dc" with value as its URI,
// and "xmlns:dc" would declare "xmlns".
void DOMElement::setAttributeNS(const std::u16string& qualifiedName, std::u16string value)
{
    const std::size_t colon = qualifiedName.find(u':');
    if (colon == std::u16string::npos || colon == 0) {
        throw DOMException(DOMException::INVALID_CHARACTER_ERR,
                           u"DOMElement::setAttributeNS ':' not found in qualified name: " + qualifiedName);
    }
    getNamespaceDeclarations()->setNamedItem(
        std::make_unique<DOMAttr>(qualifiedName.substr(0, colon), std::move(value)));
}

void DOMElement::removeAttributeNS(const std::u16string&, const std::u16string&)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::removeAttributeNS(");
}

DOMAttr* DOMElement::getAttributeNodeNS(const std::u16string&, const std::u16string&) const
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::getAttributeNodeNS");
}

// Here the whole name of attr serves as the prefix, as lookupNamespaceURIFrom searches the map by
// node name; no colon is split off.
DOMAttr* DOMElement::setAttributeNodeNS(std::unique_ptr<DOMAttr>&& attr)
{
    DOMAttr* raw = attr.get();
    if (!raw) return nullptr;
    getNamespaceDeclarations()->setNamedItem(std::unique_ptr<DOMNode>(attr.release()));
    return raw;
}

DOMNodeList* DOMElement::getElementsByTagNameNS(const std::u16string&, const std::u16string&) const
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::getElementsByTagNameNS");
}

bool DOMElement::hasAttribute(const std::u16string&) const
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::hasAttribute(");
}

bool DOMElement::hasAttributeNS(const std::u16string&, const std::u16string&) const
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMElement::hasAttributeNS(");
}

std::optional<std::u16string> DOMElement::lookupNamespaceURI(const std::u16string& prefix) const
{
    return lookupNamespaceURIFrom(this, prefix);
}

// The nearest declaration wins, so an inner element can redeclare a prefix. A prefix declared with
// an empty URI returns an empty string, which differs from none; a null node gives none.
std::optional<std::u16string> DOMElement::lookupNamespaceURIFrom(const DOMNode* node, const std::u16string& prefix)
{
    while (node) {
        const DOMNamedNodeMap* declarations = namespaceDeclarationsOf(*node);
        if (const DOMNode* declaration = declarations ? declarations->getNamedItem(prefix) : nullptr) {
            return declaration->getNodeValue();
        }
        const DOMNode* parent = node->getParentNode();
        // Stops below the document, so declarations count only on the starting node and on
        // elements above it.
        if (!parent || parent->getNodeType() != ELEMENT_NODE) break;
        node = parent;
    }
    return std::nullopt;
}

} // namespace kova
