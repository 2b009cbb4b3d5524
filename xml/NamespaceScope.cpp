/*
 * Keeps, for each prefix, a stack of the URIs declared by the open elements, with the innermost at
 * the back. push() and pop() must pair up: a frame records which stacks its element grew, and
 * pop() shrinks exactly those.
 */
#include "xml/NamespaceScope.h"

#include "xml/DOMElement.h"

#include <string_view>
#include <unordered_set>

namespace kova {

NamespaceScope::NamespaceScope(const DOMNode* outer) : outer_(outer) {}

void NamespaceScope::push(const DOMNode& element)
{
    std::vector<std::u16string> prefixes;
    std::unordered_set<std::u16string_view> seen;
    if (const DOMNamedNodeMap* declarations = DOMNodeVirtual::namespaceDeclarationsOf(element)) {
        for (std::size_t i = 0; i < declarations->itemCount(); ++i) {
            const DOMNode* d = declarations->item(i);
            // The first declaration of a prefix on an element is the one that counts.
            if (!seen.insert(d->getNodeName()).second) continue;
            prefixes.push_back(d->getNodeName());
            uris_[d->getNodeName()].push_back(d->getNodeValue());
        }
    }
    // Pushed even when it is empty, so an element without declarations still has a frame for its
    // pop() to remove.
    frames_.push_back(std::move(prefixes));
}

void NamespaceScope::pop()
{
    if (frames_.empty()) return;
    for (const auto& prefix : frames_.back()) {
        auto it = uris_.find(prefix);
        // push() added one URI for each prefix in the frame, so the entry is found and its stack
        // is not empty.
        it->second.pop_back();
        // An empty stack must go, because lookup() calls back() on whatever entry it finds.
        if (it->second.empty()) uris_.erase(it);
    }
    frames_.pop_back();
}

std::optional<std::u16string> NamespaceScope::lookup(const std::u16string& prefix) const
{
    auto it = uris_.find(prefix);
    if (it != uris_.end()) return it->second.back();
    if (outer_) return DOMElement::lookupNamespaceURIFrom(outer_, prefix);
    return std::nullopt;
}

} // namespace kova
