#pragma once
// The ordered child list of a node; owns the children.
#include "xml/DOMNode.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kova {

// Makes room for one more element, growing geometrically, so that the next
// push_back cannot fail and a failed insertion changes nothing.
template <class Vector>
void reserveOneMore(Vector& v)
{
    if (v.size() == v.capacity()) v.reserve(v.empty() ? 4 : v.size() * 2);
}

class DOMNodeList {
public:
    DOMNodeList();
    ~DOMNodeList();
    DOMNodeList(const DOMNodeList&) = delete;
    DOMNodeList& operator=(const DOMNodeList&) = delete;

    // The node at index; an index past the end throws code 1.
    DOMNode* item(std::size_t index) const;
    std::size_t getLength() const { return nodes_.size(); }

    // Takes node out of the list and hands it back; null if it is not in it.
    std::unique_ptr<DOMNode> remove(const DOMNode* node);

private:
    friend class DOMNodeVirtual;
    std::vector<std::unique_ptr<DOMNode>> nodes_;
};

} // namespace kova
