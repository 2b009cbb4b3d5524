#pragma once
// The XML form of a model: one element per node, named by its type, its
// fields as attributes, its children as child elements.
#include "model/ModelNode.h"
#include "xml/DOMDocument.h"

#include <memory>
#include <string>

namespace kova {

class ModelXmlWriter {
public:
    // The document of a model whose root is a KovaMediaManager. Only the
    // children that the tree shape allows are written; any other child stops
    // writing with KovaException ("Unhandled <parent> child : <type> in
    // write<parent>"). Trees of any depth are written without recursion.
    std::unique_ptr<DOMDocument> writeKovaMediaManager(const ModelNode& root);
};

// The document of the model printed as text (indented, one element a line),
// as model files hold it.
std::u16string modelXmlText(const ModelNode& root);

} // namespace kova
