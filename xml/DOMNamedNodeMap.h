#pragma once
// The attribute map and the namespace-declaration map of a node: the nodes in
// insertion order (owned) and an index from node name to value.
#include "xml/DOMNode.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

class DOMNamedNodeMap {
public:
    DOMNamedNodeMap();
    ~DOMNamedNodeMap();
    DOMNamedNodeMap(const DOMNamedNodeMap&) = delete;
    DOMNamedNodeMap& operator=(const DOMNamedNodeMap&) = delete;

    // Appends node (a later node of an existing name replaces the indexed
    // value, both nodes stay); returns it. A null node adds nothing.
    DOMNode* setNamedItem(std::unique_ptr<DOMNode>&& node);
    // The node at index in insertion order; past the end throws code 1.
    DOMNode* item(std::size_t index) const;
    // The first node, in insertion order, of that name; null if none.
    DOMNode* getNamedItem(std::u16string_view name) const;
    std::unique_ptr<DOMNode> removeNamedItem(const std::u16string& name);                               // not supported
    DOMNode* getNamedItemNS(const std::u16string& namespaceURI, const std::u16string& localName) const; // not supported
    // Same as setNamedItem.
    DOMNode* setNamedItemNS(std::unique_ptr<DOMNode>&& node);
    std::unique_ptr<DOMNode> removeNamedItemNS(const std::u16string& namespaceURI,
                                               const std::u16string& localName); // not supported

    // The number of distinct names.
    std::size_t getLength() const { return names_.size(); }
    // The number of nodes (differs from getLength only when a name was set twice).
    std::size_t itemCount() const { return items_.size(); }

private:
    friend class DOMNodeVirtual;
    std::map<std::u16string, std::u16string, std::less<>> names_;
    std::vector<std::unique_ptr<DOMNode>> items_;
};

} // namespace kova
