#pragma once
// The namespace declarations in force while a tree is read or written from
// the top down: those of the open elements, innermost first, then those
// reachable from an outer node. Answers what lookupNamespaceURI on the
// innermost open element would answer, without walking up the tree each time.
#include "xml/DOMNode.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kova {

class NamespaceScope {
public:
    // outer: where a prefix is looked up in the tree when no open element
    // declares it (its own declarations, then its element ancestors'); may be null.
    explicit NamespaceScope(const DOMNode* outer);

    // Opens element: its declarations take precedence until pop().
    void push(const DOMNode& element);
    // Closes the innermost open element.
    void pop();

    std::optional<std::u16string> lookup(const std::u16string& prefix) const;

private:
    const DOMNode* outer_;
    // Per prefix, the URIs declared by open elements, innermost last.
    std::unordered_map<std::u16string, std::vector<std::u16string>> uris_;
    // Per open element, the prefixes it declared.
    std::vector<std::vector<std::u16string>> frames_;
};

} // namespace kova
