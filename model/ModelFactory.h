#pragma once
// Creating model nodes by type name.
#include "model/ModelNode.h"
#include "xml/XmlStrings.h"

#include <memory>
#include <string_view>

namespace kova {

// The node class of an exact (case-sensitive) type name, menu, media and
// metadata types alike; null for any other name.
std::unique_ptr<ModelNode> createModelNode(std::u16string_view typeName);

// What the XML reader asks for a node of an element.
class ModelNodeFactory {
public:
    virtual ~ModelNodeFactory();
    // A new node for the element name, or null when this factory knows no
    // such type.
    virtual std::unique_ptr<ModelNode> create(std::u16string_view elementName) const = 0;
};

// The factory of every node type of the model, metadata types included. It
// matches element names without regard to ASCII letter case.
class KovaNodeFactory : public ModelNodeFactory {
public:
    std::unique_ptr<ModelNode> create(std::u16string_view elementName) const override;
};

} // namespace kova
