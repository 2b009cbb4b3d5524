#include "xml/DOMNodeVirtual.h"

#include "xml/DOMException.h"

namespace kova {

DOMNode::~DOMNode() = default;

DOMNodeVirtual::DOMNodeVirtual(std::uint16_t type, std::u16string name, std::u16string value)
    : type_(type), name_(std::move(name)), value_(std::move(value))
{}

DOMNodeVirtual::~DOMNodeVirtual()
{
    // Deleting a child would delete its children in turn, one stack frame per
    // level. Instead the owned nodes are collected here and each one is
    // emptied before it is deleted, so every delete is shallow.
    std::vector<std::unique_ptr<DOMNode>> pending;
    releaseOwned(pending);
    while (!pending.empty()) {
        // For a chain a > b > c below this node, pending holds a, then b, then c. Each pass takes
        // one node, moves what it owns to pending and deletes it at the closing brace.
        std::unique_ptr<DOMNode> node = std::move(pending.back());
        pending.pop_back();
        if (auto* owner = dynamic_cast<DOMNodeVirtual*>(node.get())) owner->releaseOwned(pending);
    }
}

// The moved nodes keep their old parent link, so this fits only a tree that is being destroyed.
void DOMNodeVirtual::releaseOwned(std::vector<std::unique_ptr<DOMNode>>& out)
{
    auto move = [&out](std::vector<std::unique_ptr<DOMNode>>& nodes) {
        for (auto& node : nodes) out.push_back(std::move(node));
        nodes.clear();
    };
    move(children_.nodes_);
    if (attributes_) {
        move(attributes_->items_);
        attributes_->names_.clear();
    }
    if (namespaceDeclarations_) {
        move(namespaceDeclarations_->items_);
        namespaceDeclarations_->names_.clear();
    }
}

void DOMNodeVirtual::setParentOf(DOMNode* node, DOMNode* parent)
{
    if (auto* target = dynamic_cast<DOMNodeVirtual*>(node)) target->parent_ = parent;
}

// Needs a parent of this class; both callers check that first, as the cast is not tested here.
// Returns the number of siblings when this node is not in the list.
std::size_t DOMNodeVirtual::indexInParent() const
{
    auto* parent = dynamic_cast<const DOMNodeVirtual*>(parent_);
    const auto& siblings = parent->children_.nodes_;
    // Trying the hint first keeps a walk along siblings from scanning the list at each step. With
    // children a, b, c, removing a leaves b with hint 1, where c now stands, so the loop finds b
    // at 0 and stores that.
    if (indexHint_ < siblings.size() && siblings[indexHint_].get() == this) return indexHint_;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            indexHint_ = i;
            return i;
        }
    }
    return siblings.size();
}

DOMNode* DOMNodeVirtual::getFirstChild() const
{
    return children_.nodes_.empty() ? nullptr : children_.nodes_.front().get();
}

DOMNode* DOMNodeVirtual::getLastChild() const
{
    return children_.nodes_.empty() ? nullptr : children_.nodes_.back().get();
}

DOMNode* DOMNodeVirtual::getPreviousSibling() const
{
    if (!dynamic_cast<const DOMNodeVirtual*>(parent_)) return nullptr;
    const std::size_t i = indexInParent();
    const auto& siblings = static_cast<const DOMNodeVirtual*>(parent_)->children_.nodes_;
    if (i == 0 || i >= siblings.size()) return nullptr;
    return siblings[i - 1].get();
}

DOMNode* DOMNodeVirtual::getNextSibling() const
{
    if (!dynamic_cast<const DOMNodeVirtual*>(parent_)) return nullptr;
    const std::size_t i = indexInParent();
    const auto& siblings = static_cast<const DOMNodeVirtual*>(parent_)->children_.nodes_;
    // Covers the last child and a node not found: with three siblings, index 2 gives 3 >= 3 and
    // the not-found value 3 gives 4 >= 3.
    if (i + 1 >= siblings.size()) return nullptr;
    return siblings[i + 1].get();
}

DOMClone DOMNodeVirtual::cloneNode(bool) { return {}; }

DOMNode* DOMNodeVirtual::insertBefore(std::unique_ptr<DOMNode>&&, DOMNode*)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMNodeVirtual::insertBefore()");
}

DOMNode* DOMNodeVirtual::replaceChild(std::unique_ptr<DOMNode>&&, DOMNode*)
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMNodeVirtual::replaceChild()");
}

std::unique_ptr<DOMNode> DOMNodeVirtual::removeChild(DOMNode* oldChild)
{
    std::unique_ptr<DOMNode> taken = children_.remove(oldChild);
    if (!taken) {
        throw DOMException(DOMException::INDEX_SIZE_ERR,
                           u"Failed to remove node: " + (oldChild ? oldChild->getNodeName() : std::u16string()));
    }
    // Without this the detached node would keep pointing at its old parent, even after that parent
    // is deleted.
    setParentOf(taken.get(), nullptr);
    return taken;
}

// newChild is moved from only at the push_back, so a throw before it leaves the node with the
// caller. The typed appendChild in DOMNode relies on this to give the node back.
DOMNode* DOMNodeVirtual::appendChild(std::unique_ptr<DOMNode>&& newChild)
{
    if (!newChild) return nullptr;
    // A node cannot hold itself or one of its ancestors. Only a node with
    // children can be an ancestor, so the walk up is skipped for new leaves.
    if (newChild.get() == this || newChild->hasChildNodes()) {
        for (const DOMNode* n = this; n; n = n->getParentNode()) {
            if (n == newChild.get()) {
                throw DOMException(DOMException::HIERARCHY_REQUEST_ERR,
                                   u"HIERARCHY_REQUEST_ERR DOMNodeVirtual::appendChild()");
            }
        }
    }
    // Making room can throw, so it comes before the parent link is set.
    reserveOneMore(children_.nodes_);
    DOMNode* child = newChild.get();
    setParentOf(child, this);
    // The size before the push is the new child's index: 3 when three children are present.
    if (auto* v = dynamic_cast<DOMNodeVirtual*>(child)) v->indexHint_ = children_.nodes_.size();
    children_.nodes_.push_back(std::move(newChild));
    return child;
}

void DOMNodeVirtual::normalize() { throwNotSupported(u"NOT_SUPPORTED_ERR DOMNodeVirtual::normalize()"); }

bool DOMNodeVirtual::isSupported(const std::u16string&, const std::u16string&) const
{
    throwNotSupported(u"NOT_SUPPORTED_ERR DOMNodeVirtual::isSupported()");
}

void DOMNodeVirtual::release() { throwNotSupported(u"NOT_SUPPORTED_ERR DOMNodeVirtual::release()"); }

const DOMNamedNodeMap* DOMNodeVirtual::attributesOf(const DOMNode& node)
{
    if (auto* v = dynamic_cast<const DOMNodeVirtual*>(&node)) return v->attributes_.get();
    return node.getAttributes();
}

const DOMNamedNodeMap* DOMNodeVirtual::namespaceDeclarationsOf(const DOMNode& node)
{
    if (auto* v = dynamic_cast<const DOMNodeVirtual*>(&node)) return v->namespaceDeclarations_.get();
    return node.getNamespaceDeclarations();
}

DOMNamedNodeMap* DOMNodeVirtual::getAttributes() const
{
    // The map is mutable so that a const getter can create it. It is then kept as long as the
    // node, so the returned pointer stays valid until the node is deleted.
    if (!attributes_) attributes_ = std::make_unique<DOMNamedNodeMap>();
    return attributes_.get();
}

DOMNamedNodeMap* DOMNodeVirtual::getNamespaceDeclarations() const
{
    if (!namespaceDeclarations_) namespaceDeclarations_ = std::make_unique<DOMNamedNodeMap>();
    return namespaceDeclarations_.get();
}

} // namespace kova
