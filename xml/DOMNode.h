#pragma once
// The node interface of the document model. Every node is owned by exactly
// one place: its parent's child list, an attribute or namespace-declaration
// map, or a std::unique_ptr held by the caller. Parent links do not own.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace kova {

class DOMNodeList;
class DOMNamedNodeMap;
struct DOMClone;

class DOMNode {
public:
    enum NodeType : std::uint16_t {
        ELEMENT_NODE = 1,
        ATTRIBUTE_NODE = 2,
        TEXT_NODE = 3,
        CDATA_SECTION_NODE = 4,
        COMMENT_NODE = 8,
        DOCUMENT_NODE = 9,
        DOCUMENT_TYPE_NODE = 10,
    };

    virtual ~DOMNode();

    virtual const std::u16string& getNodeName() const = 0;
    virtual void setNodeName(std::u16string name) = 0;
    virtual const std::u16string& getNodeValue() const = 0;
    virtual void setNodeValue(std::u16string value) = 0;
    virtual std::uint16_t getNodeType() const = 0;
    virtual DOMNode* getParentNode() const = 0;
    virtual DOMNode* getFirstChild() const = 0;
    virtual DOMNode* getLastChild() const = 0;
    virtual DOMNode* getPreviousSibling() const = 0;
    virtual DOMNode* getNextSibling() const = 0;
    virtual const std::u16string& getNamespaceURI() const = 0;
    virtual void setNamespaceURI(std::u16string uri) = 0;
    virtual const std::u16string& getPrefix() const = 0;
    virtual const std::u16string& getLocalName() const = 0;
    // A shallow clone is the node itself; a deep clone is a new tree that the
    // caller owns. Documents, text nodes and document types give no clone.
    virtual DOMClone cloneNode(bool deep) = 0;
    virtual DOMNode* insertBefore(std::unique_ptr<DOMNode>&& newChild, DOMNode* refChild) = 0;
    virtual DOMNode* replaceChild(std::unique_ptr<DOMNode>&& newChild, DOMNode* oldChild) = 0;
    // Takes the child out of the child list and hands it to the caller.
    virtual std::unique_ptr<DOMNode> removeChild(DOMNode* oldChild) = 0;
    // Appends the child and takes it over; returns it. On failure the
    // argument keeps the node.
    virtual DOMNode* appendChild(std::unique_ptr<DOMNode>&& newChild) = 0;
    virtual bool hasChildNodes() const = 0;
    virtual void normalize() = 0;
    virtual bool isSupported(const std::u16string& feature, const std::u16string& version) const = 0;
    virtual void setPrefix(std::u16string prefix) = 0;
    virtual bool hasAttributes() const = 0;
    virtual void release() = 0;
    virtual DOMNamedNodeMap* getAttributes() const = 0;
    virtual DOMNodeList* getChildNodes() const = 0;
    virtual DOMNamedNodeMap* getNamespaceDeclarations() const = 0;

    // appendChild for a node of a derived class; returns it with its own type.
    template <class T>
    requires std::derived_from<T, DOMNode> &&(!std::same_as<T, DOMNode>)T* appendChild(std::unique_ptr<T>&& newChild)
    {
        T* raw = newChild.get();
        std::unique_ptr<DOMNode> node(newChild.release());
        try {
            appendChild(std::move(node));
        } catch (...) {
            newChild.reset(static_cast<T*>(node.release()));
            throw;
        }
        return raw;
    }
};

// What cloneNode gives back: node is the clone (null when there is none);
// owned holds it when it is a new copy, and is empty for a shallow clone,
// which is the node itself.
struct DOMClone {
    DOMNode* node = nullptr;
    std::unique_ptr<DOMNode> owned;
};

} // namespace kova
