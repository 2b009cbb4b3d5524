#pragma once
// Renumbering the object IDs of a model: the nodes get consecutive IDs in
// depth-first pre-order (the root 0) and every reference field follows.
#include "model/ModelNode.h"

#include <cstdint>
#include <unordered_map>

namespace kova {

// Gives every node of the tree its pre-order position as object ID and
// rewrites the references (updateObjectID). A reference to -1 stays -1; a
// reference to an ID that no node had becomes 0. Throws KovaException for a
// node of a type it does not know.
void renumberObjectIDs(ModelNode& root);

// Replaces every reference field of the tree (parents before children) by
// its value in idMap; a value missing from the map is entered with 0 and
// becomes 0. A node of an unknown type stops the walk with KovaException
// "Unhandled tag : <type> in KovaMediaGenerator::updateObjectID".
void updateObjectID(ModelNode& root, std::unordered_map<std::int32_t, std::int32_t>& idMap);

} // namespace kova
