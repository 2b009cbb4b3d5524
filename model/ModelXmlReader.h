#pragma once
// Builds a model tree from the elements of a parsed model XML document.
#include "model/ModelFactory.h"
#include "model/ModelNode.h"
#include "xml/DOMNode.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kova {

// Deepest nesting of nodes that the readers of model XML and MENU chunks
// accept (the root is level 1). Real models are a few levels deep; the limit
// keeps hostile files from making outputs that grow with the square of
// their depth.
inline constexpr std::size_t kMaxModelDepth = 1000;

class ModelXmlReader {
public:
    // A reader without factories: register one before building.
    ModelXmlReader();
    ~ModelXmlReader();
    ModelXmlReader(ModelXmlReader&&) noexcept;
    ModelXmlReader& operator=(ModelXmlReader&&) noexcept;
    void registerFactory(std::unique_ptr<ModelNodeFactory> factory);

    // Builds the node of element and, below it, of every child element that
    // is not a comment. Node types are found by element name without regard
    // to case; the node keeps the element's spelling as its type name.
    // Attribute names are matched without regard to case. Throws
    // KovaException for an element no factory knows ("Can't instantiate node
    // unhandled tag name : "), a missing required attribute ("<name> not set
    // in <type> objectID: <id>"), an attribute the type does not have
    // ("Unhandled attribute found in: <type> objectID: <id> <name> = <value>")
    // and nesting deeper than kMaxModelDepth. Works without recursion.
    std::unique_ptr<ModelNode> build(const DOMNode& element);
    // The same, attaching the new node to parent (which then owns it, also
    // when building fails further down); returns the node.
    ModelNode* build(const DOMNode& element, ModelNode& parent);

private:
    std::unique_ptr<ModelNode> create(const DOMNode& element) const;
    ModelNode* buildTree(const DOMNode& element, ModelNode* parent, std::unique_ptr<ModelNode>& owner);

    std::vector<std::unique_ptr<ModelNodeFactory>> factories_;
};

// A reader with the factory of every model type registered.
ModelXmlReader makeModelXmlReader();

} // namespace kova
