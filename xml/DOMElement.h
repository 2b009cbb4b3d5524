#pragma once
// An element: a tag name with an optional namespace prefix, its attributes,
// its namespace declarations, its children and its text (the node value).
#include "xml/DOMAttr.h"
#include "xml/DOMNodeVirtual.h"

#include <memory>
#include <optional>
#include <string>

namespace kova {

class DOMElement : public DOMNodeVirtual {
public:
    explicit DOMElement(std::u16string name = {});

    // Deep: a new independent tree with the same names, values, attributes,
    // declarations and children (children without a clone are left out).
    // Shallow: the node itself.
    DOMClone cloneNode(bool deep) override;

    // Always empty: the tag name is getNodeName().
    virtual const std::u16string& getTagName() const;
    virtual const std::u16string& getAttribute(const std::u16string& name) const; // not supported
    virtual DOMAttr* getAttributeNode(const std::u16string& name) const;          // not supported
    virtual DOMNodeList* getElementsByTagName(const std::u16string& name) const;  // not supported
    // Adds a new attribute to the attribute map.
    virtual void setAttribute(std::u16string name, std::u16string value);
    // Adds attr to the attribute map; returns it.
    virtual DOMAttr* setAttributeNode(std::unique_ptr<DOMAttr>&& attr);
    virtual std::unique_ptr<DOMAttr> removeAttributeNode(DOMAttr* attr); // not supported
    virtual void removeAttribute(const std::u16string& name);            // not supported
    virtual const std::u16string& getAttributeNS(const std::u16string& namespaceURI,
                                                 const std::u16string& localName) const; // not supported
    // Adds a namespace declaration named by the part of qualifiedName before
    // its first ':' (which must not be first); throws code 5 otherwise.
    virtual void setAttributeNS(const std::u16string& qualifiedName, std::u16string value);
    virtual void removeAttributeNS(const std::u16string& namespaceURI,
                                   const std::u16string& localName); // not supported
    virtual DOMAttr* getAttributeNodeNS(const std::u16string& namespaceURI,
                                        const std::u16string& localName) const; // not supported
    // Adds attr to the namespace-declaration map; returns it.
    virtual DOMAttr* setAttributeNodeNS(std::unique_ptr<DOMAttr>&& attr);
    virtual DOMNodeList* getElementsByTagNameNS(const std::u16string& namespaceURI,
                                                const std::u16string& localName) const; // not supported
    virtual bool hasAttribute(const std::u16string& name) const;                        // not supported
    virtual bool hasAttributeNS(const std::u16string& namespaceURI,
                                const std::u16string& localName) const; // not supported

    // The URI declared for prefix on this element or the nearest element
    // above it; none if no element in reach declares it.
    std::optional<std::u16string> lookupNamespaceURI(const std::u16string& prefix) const;

    // The same lookup starting at any node: its own declarations, then those
    // of its parent for as long as the parent is an element.
    static std::optional<std::u16string> lookupNamespaceURIFrom(const DOMNode* node, const std::u16string& prefix);
};

} // namespace kova
