#include "xml/DOMDocument.h"

#include "xml/DOMException.h"

namespace kova {

DOMDocument::DOMDocument() : DOMNodeVirtual(DOCUMENT_NODE) {}

DOMDocument::~DOMDocument() = default;

DOMNode* DOMDocument::appendChild(std::unique_ptr<DOMNode>&& newChild)
{
    DOMNode* child = DOMNodeVirtual::appendChild(std::move(newChild));
    // Only the first element is recorded; later ones are appended but leave the pointer alone. The
    // base call has already taken newChild, so the returned pointer is used here.
    if (!documentElement_ && child && child->getNodeType() == ELEMENT_NODE) {
        documentElement_ = dynamic_cast<DOMElement*>(child);
    }
    return child;
}

std::unique_ptr<DOMNode> DOMDocument::removeChild(DOMNode* oldChild)
{
    std::unique_ptr<DOMNode> taken = DOMNodeVirtual::removeChild(oldChild);
    // The pointer must not outlive the element's place in the tree, since the caller now owns it
    // and may destroy it.
    if (taken.get() == documentElement_) {
        documentElement_ = nullptr;
        const DOMNodeList* children = getChildNodes();
        // The next element in child order takes over. With children comment, b, c left after a is
        // removed, b becomes the document element; with no element left it stays null.
        for (std::size_t i = 0; i < children->getLength() && !documentElement_; ++i) {
            if (children->item(i)->getNodeType() == ELEMENT_NODE) {
                documentElement_ = dynamic_cast<DOMElement*>(children->item(i));
            }
        }
    }
    return taken;
}

std::unique_ptr<DOMElement> DOMDocument::createElement(std::u16string tagName)
{
    return std::make_unique<DOMElement>(std::move(tagName));
}

std::unique_ptr<DOMNode> DOMDocument::createDocumentFragment()
{
    throwNotSupported(u"DOMDocument::createDocumentFragment");
}

std::unique_ptr<DOMText> DOMDocument::createTextNode(const std::u16string&)
{
    throwNotSupported(u"DOMDocument::createTextNode");
}

std::unique_ptr<DOMComment> DOMDocument::createComment(std::u16string data)
{
    return std::make_unique<DOMComment>(std::move(data));
}

std::unique_ptr<DOMCDATASection> DOMDocument::createCDATASection(std::u16string data)
{
    return std::make_unique<DOMCDATASection>(std::move(data));
}

std::unique_ptr<DOMNode> DOMDocument::createProcessingInstruction(const std::u16string&, const std::u16string&)
{
    throwNotSupported(u"DOMDocument::createProcessingInstruction");
}

std::unique_ptr<DOMAttr> DOMDocument::createAttribute(std::u16string name)
{
    return std::make_unique<DOMAttr>(std::move(name));
}

std::unique_ptr<DOMNode> DOMDocument::createEntityReference(const std::u16string&)
{
    throwNotSupported(u"DOMDocument::createEntityReference");
}

DOMNodeList* DOMDocument::getElementsByTagName(const std::u16string&) const
{
    throwNotSupported(u"DOMDocument::getElementsByTagName");
}

std::unique_ptr<DOMNode> DOMDocument::importNode(DOMNode*, bool) { throwNotSupported(u"DOMDocument::importNode"); }

// Splits at the first ':' only: "a:b:c" gives prefix "a" and name "b:c", and ":item" gives an
// empty prefix. The URI is stored as given, without a check against the prefix.
std::unique_ptr<DOMElement> DOMDocument::createElementNS(std::u16string namespaceURI,
                                                         const std::u16string& qualifiedName)
{
    const std::size_t colon = qualifiedName.find(u':');
    if (colon == std::u16string::npos) {
        throw DOMException(DOMException::NAMESPACE_ERR, u"Improper qualifiedName: " + qualifiedName);
    }
    auto element = std::make_unique<DOMElement>(qualifiedName.substr(colon + 1));
    element->setNamespaceURI(std::move(namespaceURI));
    element->setPrefix(qualifiedName.substr(0, colon));
    return element;
}

std::unique_ptr<DOMAttr> DOMDocument::createAttributeNS(const std::u16string&, const std::u16string&)
{
    throwNotSupported(u"DOMDocument::createAttributeNS");
}

DOMNodeList* DOMDocument::getElementsByTagNameNS(const std::u16string&, const std::u16string&) const
{
    throwNotSupported(u"DOMDocument::getElementsByTagNameNS");
}

DOMElement* DOMDocument::getElementById(const std::u16string&) const
{
    throwNotSupported(u"DOMDocument::getElementById");
}

} // namespace kova
