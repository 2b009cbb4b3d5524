/*
 * Implements ownership, lookup and teardown of the model tree. A node owns its children through
 * children_, while the parent link is a plain pointer that addChild leaves alone and removeChild
 * clears. Object IDs start out from one shared counter that setObjectID does not advance, so two
 * nodes can carry the same ID, and a lookup then gives the first in pre-order. Walks keep their
 * position in a vector, so deep trees cost heap and not call stack.
 */
#include "model/ModelNode.h"

#include <algorithm>

namespace kova {

namespace {

// The object-ID counter of the process: never reset during a run.
std::uint32_t gNextObjectID = 0;

} // namespace

ModelNode::ModelNode(std::u16string_view typeName)
    : objectID_(static_cast<std::int32_t>(gNextObjectID++)), typeName_(typeName)
{}

ModelNode::~ModelNode()
{
    // Move every descendant into one flat list and free them one by one, each
    // already without children, so no destructor recurses.
    std::vector<std::unique_ptr<ModelNode>> pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<ModelNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children_) pending.push_back(std::move(child));
        // The moves leave null pointers behind. Without the clear, this node's own destructor
        // would take over that list and dereference one of them.
        node->children_.clear();
    }
}

std::int32_t ModelNode::peekNextObjectID() { return static_cast<std::int32_t>(gNextObjectID); }

void ModelNode::addChild(std::unique_ptr<ModelNode> child)
{
    if (child) children_.push_back(std::move(child));
}

ModelNode* ModelNode::getChild(std::size_t index) const
{
    return index < children_.size() ? children_[index].get() : nullptr;
}

std::unique_ptr<ModelNode> ModelNode::removeChild(const ModelNode* child)
{
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const std::unique_ptr<ModelNode>& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    // Ownership leaves the slot first, because erase would otherwise destroy the node. Later
    // siblings move down one index.
    std::unique_ptr<ModelNode> owned = std::move(*it);
    children_.erase(it);
    owned->parent_ = nullptr;
    return owned;
}

std::vector<ModelNode*> ModelNode::childrenByType(std::u16string_view typeName) const
{
    std::vector<ModelNode*> out;
    for (const auto& child : children_) {
        if (child->typeName_ == typeName) out.push_back(child.get());
    }
    return out;
}

void ModelNode::collectDescendantsByType(std::u16string_view typeName, std::vector<ModelNode*>& out) const
{
    forEachPreOrder([&](const ModelNode& node, std::size_t depth) {
        if (depth > 0 && node.typeName_ == typeName) out.push_back(const_cast<ModelNode*>(&node));
    });
}

const ModelNode* ModelNode::findByObjectID(std::int32_t id) const
{
    // Pre-order: the node itself, then each child before that child's subtree.
    struct Frame {
        const ModelNode* node;
        std::size_t next;
    };
    if (objectID_ == id) return this;
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->children_.size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before any push, so when the child's subtree is done this frame
        // resumes at the next sibling. After push_back, top may dangle.
        const ModelNode* child = top.node->children_[top.next++].get();
        if (child->objectID_ == id) return child;
        if (!child->children_.empty()) stack.push_back({child, 0});
    }
    return nullptr;
}

ModelNode* ModelNode::findByObjectID(std::int32_t id)
{
    return const_cast<ModelNode*>(static_cast<const ModelNode*>(this)->findByObjectID(id));
}

ModelNode* ModelNode::findByObjectIDAndType(std::int32_t id, std::u16string_view typeName)
{
    ModelNode* node = findByObjectID(id);
    return node && node->typeName_ == typeName ? node : nullptr;
}

} // namespace kova
