#include "model/ObjectIds.h"

#include "core/KovaException.h"
#include "model/ModelNodes.h"
#include "model/NodeFields.h"
#include "xml/TextConvert.h"

#include <vector>

namespace kova {

namespace {

bool hasReferences(const fields::NodeFields& table)
{
    for (const fields::Field& f : table.fields) {
        if (f.reference) return true;
    }
    return false;
}

void rewrite(ModelNode& node, std::unordered_map<std::int32_t, std::int32_t>& idMap)
{
    const fields::NodeFields* table = fields::fieldsOf(node);
    if (!table) {
        // A node whose class is not that of its type name is left alone when
        // that type holds no references.
        table = fields::fieldsForType(node.getTypeName());
        if (table && !hasReferences(*table)) return;
        throw KovaException("Unhandled tag : " + toUtf8(node.getTypeName()) + " in KovaMediaGenerator::updateObjectID");
    }
    // Every reference is read before any is set: the root menu of a language
    // follows its starting menu while unset, and keeps the value read.
    std::vector<std::int32_t> before;
    for (const fields::Field& f : table->fields) {
        if (f.reference) before.push_back(static_cast<std::int32_t>(std::get<std::int64_t>(f.get(node))));
    }
    std::size_t next = 0;
    for (const fields::Field& f : table->fields) {
        if (f.reference) f.set(node, std::int64_t{idMap[before[next++]]});
    }
}

} // namespace

void updateObjectID(ModelNode& root, std::unordered_map<std::int32_t, std::int32_t>& idMap)
{
    root.forEachPreOrder([&](ModelNode& node, std::size_t) { rewrite(node, idMap); });
}

void renumberObjectIDs(ModelNode& root)
{
    std::unordered_map<std::int32_t, std::int32_t> idMap;
    // Without this entry a reference of -1 would count as missing and turn into 0, the root's new
    // ID.
    idMap[-1] = -1;
    std::int32_t counter = 0;
    root.forEachPreOrder([&](ModelNode& n, std::size_t) {
        // Old IDs 10, 20, 30 in walk order map to 0, 1, 2. When two nodes share an old ID, the
        // later one overwrites the entry and receives the references.
        idMap[n.getObjectID()] = counter;
        n.setObjectID(counter);
        ++counter;
    });
    updateObjectID(root, idMap);
}

} // namespace kova
