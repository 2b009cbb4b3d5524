#pragma once
// The state and the common operations of every node.
#include "xml/DOMNamedNodeMap.h"
#include "xml/DOMNode.h"
#include "xml/DOMNodeList.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class DOMNodeVirtual : public DOMNode {
public:
    // Frees the whole subtree without recursing per level, so trees of any
    // depth can be deleted.
    ~DOMNodeVirtual() override;
    DOMNodeVirtual(const DOMNodeVirtual&) = delete;
    DOMNodeVirtual& operator=(const DOMNodeVirtual&) = delete;

    const std::u16string& getNodeName() const override { return name_; }
    void setNodeName(std::u16string name) override { name_ = std::move(name); }
    const std::u16string& getNodeValue() const override { return value_; }
    void setNodeValue(std::u16string value) override { value_ = std::move(value); }
    std::uint16_t getNodeType() const override { return type_; }
    DOMNode* getParentNode() const override { return parent_; }
    DOMNode* getFirstChild() const override;
    DOMNode* getLastChild() const override;
    DOMNode* getPreviousSibling() const override;
    DOMNode* getNextSibling() const override;
    const std::u16string& getNamespaceURI() const override { return namespaceURI_; }
    void setNamespaceURI(std::u16string uri) override { namespaceURI_ = std::move(uri); }
    const std::u16string& getPrefix() const override { return prefix_; }
    const std::u16string& getLocalName() const override { return name_; }
    DOMClone cloneNode(bool deep) override;
    DOMNode* insertBefore(std::unique_ptr<DOMNode>&& newChild, DOMNode* refChild) override;
    DOMNode* replaceChild(std::unique_ptr<DOMNode>&& newChild, DOMNode* oldChild) override;
    std::unique_ptr<DOMNode> removeChild(DOMNode* oldChild) override;
    DOMNode* appendChild(std::unique_ptr<DOMNode>&& newChild) override;
    using DOMNode::appendChild;
    bool hasChildNodes() const override { return children_.getLength() > 0; }
    void normalize() override;
    bool isSupported(const std::u16string& feature, const std::u16string& version) const override;
    void setPrefix(std::u16string prefix) override { prefix_ = std::move(prefix); }
    bool hasAttributes() const override { return attributes_ && attributes_->getLength() > 0; }
    void release() override;
    DOMNamedNodeMap* getAttributes() const override;
    DOMNodeList* getChildNodes() const override { return &children_; }
    DOMNamedNodeMap* getNamespaceDeclarations() const override;

    // The maps of node if it has ever had any, else null. Unlike the getters
    // these never create a map, so walking a large tree costs nothing extra.
    static const DOMNamedNodeMap* attributesOf(const DOMNode& node);
    static const DOMNamedNodeMap* namespaceDeclarationsOf(const DOMNode& node);

protected:
    DOMNodeVirtual(std::uint16_t type, std::u16string name = {}, std::u16string value = {});

    // Sets the parent link of a node that is being attached here or detached
    // (null); does nothing for nodes of a foreign implementation.
    static void setParentOf(DOMNode* node, DOMNode* parent);

private:
    // Moves every node this node owns (children, attributes, namespace
    // declarations) to out.
    void releaseOwned(std::vector<std::unique_ptr<DOMNode>>& out);
    std::size_t indexInParent() const;

    std::uint16_t type_;
    DOMNode* parent_ = nullptr;
    mutable DOMNodeList children_;
    std::u16string name_;
    // Both maps exist from the first time anyone asks for them; a node that
    // never had any is cheaper that way.
    mutable std::unique_ptr<DOMNamedNodeMap> attributes_;
    std::u16string value_;
    std::u16string namespaceURI_;
    std::u16string prefix_;
    mutable std::unique_ptr<DOMNamedNodeMap> namespaceDeclarations_;
    // Where this node was last seen in its parent's child list.
    mutable std::size_t indexHint_ = 0;
};

} // namespace kova
