#pragma once
// The base of every node of the menu and media model. A node has an object
// ID (its identity within one model; nodes refer to each other by it), a type
// name that all per-type processing selects on, a parent link that does not
// own, and an ordered list of children that it owns.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

class ModelNode {
public:
    // A new node draws its object ID from the process-wide counter (0, 1, 2,
    // ... in construction order), has no parent and no children.
    explicit ModelNode(std::u16string_view typeName);
    // Frees the whole subtree without recursing per level, so trees of any
    // depth can be destroyed.
    virtual ~ModelNode();
    ModelNode(const ModelNode&) = delete;
    ModelNode& operator=(const ModelNode&) = delete;

    std::int32_t getObjectID() const { return objectID_; }
    void setObjectID(std::int32_t id) { objectID_ = id; }
    const std::u16string& getTypeName() const { return typeName_; }
    void setTypeName(std::u16string name) { typeName_ = std::move(name); }
    ModelNode* getParent() const { return parent_; }
    void setParent(ModelNode* parent) { parent_ = parent; }

    // Appends the node at the end of the children. It does not set the
    // child's parent link: attachChild does both.
    virtual void addChild(std::unique_ptr<ModelNode> child);

    // The child at index, or null past the end.
    ModelNode* getChild(std::size_t index) const;
    std::size_t getChildCount() const { return children_.size(); }
    // Takes a child out of the list and hands it to the caller (its parent
    // link is cleared); null when the node is not a child of this one.
    std::unique_ptr<ModelNode> removeChild(const ModelNode* child);

    // The direct children of that type name, in child order.
    std::vector<ModelNode*> childrenByType(std::u16string_view typeName) const;
    // Appends every descendant (not this node) of that type name, in
    // depth-first pre-order.
    void collectDescendantsByType(std::u16string_view typeName, std::vector<ModelNode*>& out) const;
    // The first node in pre-order (this node first) with that object ID; null
    // when there is none.
    ModelNode* findByObjectID(std::int32_t id);
    const ModelNode* findByObjectID(std::int32_t id) const;
    // findByObjectID, and null unless the node found has that type name.
    ModelNode* findByObjectIDAndType(std::int32_t id, std::u16string_view typeName);

    // Depth-first pre-order walk of this node and its descendants, without
    // recursion. visit(node, depth) with depth 0 for this node.
    template <class Visit>
    void forEachPreOrder(Visit&& visit) const
    {
        walkPreOrder(this, visit);
    }
    template <class Visit>
    void forEachPreOrder(Visit&& visit)
    {
        walkPreOrder(this, visit);
    }

    // The value the next node will take as its object ID.
    static std::int32_t peekNextObjectID();

private:
    template <class Node, class Visit>
    static void walkPreOrder(Node* root, Visit& visit);

    std::int32_t objectID_;
    std::u16string typeName_;
    ModelNode* parent_ = nullptr;
    std::vector<std::unique_ptr<ModelNode>> children_;
};

// Appends child to parent and sets its parent link; returns the child.
template <class T>
requires std::derived_from<T, ModelNode> T* attachChild(ModelNode& parent, std::unique_ptr<T> child)
{
    T* raw = child.get();
    raw->setParent(&parent);
    parent.addChild(std::unique_ptr<ModelNode>(std::move(child)));
    return raw;
}

// Appends a new T, made with its defaults, to parent; returns it.
template <class T>
requires std::derived_from<T, ModelNode> T* addNode(ModelNode& parent)
{
    return attachChild(parent, std::make_unique<T>());
}

template <class Node, class Visit>
void ModelNode::walkPreOrder(Node* root, Visit& visit)
{
    struct Frame {
        Node* node;
        std::size_t next;
    };
    visit(*root, std::size_t{0});
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->children_.size()) {
            stack.pop_back();
            continue;
        }
        Node* child = top.node->children_[top.next++].get();
        visit(*child, stack.size());
        if (!child->children_.empty()) stack.push_back({child, 0});
    }
}

} // namespace kova
