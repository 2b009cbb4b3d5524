#pragma once
// The fields of each menu and media node type, one row per field: how it is
// spelled, read and written in the model XML, and where and how it lies in
// the MENU chunk. The XML reader and writer and the chunk reader and writer
// all go through these rows, and renumbering goes through the rows that
// name another node. A new field is its member, getter and setter in the
// node class and one row in NodeFields.cpp: the attribute name, the XML rule
// (xml::...), the chunk coding and slot ({} when the chunk does not hold it;
// later slots move up by one), and .refersToNode() when it holds an object
// ID.
#include "model/ModelNode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace kova::fields {

// A field's value on its way between a node and a file form.
using Value = std::variant<std::int64_t, double, std::u16string, std::string>;

// How the XML reader treats the attribute (it matches the name in lower
// case, as every attribute name is lower-cased on reading).
enum class XmlRead {
    Required, // missing: an error
    Optional, // missing: the node keeps its default
    Identity, // the object ID: read from every element before any row
    None,     // not part of the XML form
};

// When the XML writer writes the attribute.
enum class XmlWrite {
    Always,
    IfSet,      // numbers of 0 and above only
    IfNotEmpty, // texts that are not empty only
    Never,
};

// The attribute values the XML reader has not taken yet, for rules that
// depend on another attribute of the same element.
class AttributeLookup {
public:
    virtual ~AttributeLookup() = default;
    // The value of the attribute of that lower-case name; empty when absent.
    virtual std::u16string peek(std::u16string_view lowerName) const = 0;
};

struct Xml {
    XmlRead read = XmlRead::None;
    XmlWrite write = XmlWrite::Never;
    // When set, decides Required (true) or Optional (false) in place of read.
    bool (*requiredWhen)(const ModelNode& node, const AttributeLookup& attributes) = nullptr;
};

// The XML rules the rows use.
namespace xml {
inline constexpr Xml identity{XmlRead::Identity, XmlWrite::Always};
inline constexpr Xml always{XmlRead::Required, XmlWrite::Always};
inline constexpr Xml requiredIfSet{XmlRead::Required, XmlWrite::IfSet};
inline constexpr Xml requiredIfNotEmpty{XmlRead::Required, XmlWrite::IfNotEmpty};
inline constexpr Xml optionalIfSet{XmlRead::Optional, XmlWrite::IfSet};
inline constexpr Xml optionalIfNotEmpty{XmlRead::Optional, XmlWrite::IfNotEmpty};
inline constexpr Xml none{};
} // namespace xml

// How a field is stored in the MENU chunk (little-endian throughout).
enum class Coding {
    None,         // not stored
    Int32,        // 4 bytes, signed
    UInt32,       // 4 bytes, unsigned (the low 32 bits on writing)
    UInt64,       // 8 bytes
    Zero64,       // 8 bytes, read into the field, always written as 0
    VersionMark,  // "VER" and the chunk version: optional on reading, a
                  // version newer than the reader knows is refused
    Text,         // a byte count and UTF-16 units, at most kMaxTextUnits
    Track,        // 4 bytes: the low byte of the first four characters;
                  // read up to the first zero byte
    TimedTrack,   // Track, and refused on reading unless it ends in "dc",
                  // "sb" (frame numbers follow) or "wb" (times follow)
    Milliseconds, // seconds as a 4-byte count of milliseconds
};

struct Chunk {
    Coding coding = Coding::None;
    // Its place among the node's fields in the chunk, from 0.
    int slot = -1;
};

// One field of one node type.
struct Field {
    // The attribute name as the writer spells it.
    std::u16string_view name;
    Xml xml;
    Chunk chunk;
    Value (*get)(const ModelNode& node) = nullptr;
    void (*set)(ModelNode& node, const Value& value) = nullptr;
    // When set, the field is part of the XML form (or the chunk) only for
    // nodes that pass it; on reading it sees the fields read before it.
    bool (*xmlWhen)(const ModelNode& node) = nullptr;
    bool (*chunkWhen)(const ModelNode& node) = nullptr;
    // The object ID of another node (-1: none), renumbered with the model.
    bool reference = false;

    constexpr Field onlyWhen(bool (*inXml)(const ModelNode&), bool (*inChunk)(const ModelNode&)) const
    {
        Field out = *this;
        out.xmlWhen = inXml;
        out.chunkWhen = inChunk;
        return out;
    }
    constexpr Field requiredWhen(bool (*rule)(const ModelNode&, const AttributeLookup&)) const
    {
        Field out = *this;
        out.xml.requiredWhen = rule;
        return out;
    }
    constexpr Field refersToNode() const
    {
        Field out = *this;
        out.reference = true;
        return out;
    }
    bool inXml(const ModelNode& node) const { return !xmlWhen || xmlWhen(node); }
    bool inChunk(const ModelNode& node) const
    {
        return chunk.coding != Coding::None && (!chunkWhen || chunkWhen(node));
    }
};

// The fields of one node type.
struct NodeFields {
    std::u16string_view typeName;
    // The four-character chunk code; empty for a type the chunk does not hold.
    std::string_view chunkCode;
    // True when node is of the class the rows read and write.
    bool (*isClass)(const ModelNode& node);
    std::unique_ptr<ModelNode> (*make)();
    // In the order of the XML form; the chunk order is given by the slots.
    std::span<const Field> fields;

    // The rows in chunk order, for a node whose fields so far decide which
    // rows are present (slot by slot, the first row present in it).
    template <class Visit>
    void forEachChunkField(const ModelNode& node, Visit&& visit) const;
};

// Every node type that has rows.
std::span<const NodeFields> allNodeFields();
// The rows of the node of that type name when it is of the class they read;
// null for any other node.
const NodeFields* fieldsOf(const ModelNode& node);
// The rows of that type name; null when there are none.
const NodeFields* fieldsForType(std::u16string_view typeName);
// The rows of the node type stored under that four-byte chunk code; null for
// an unknown code.
const NodeFields* fieldsForChunkCode(const std::uint8_t* code);

// The rows of a metadata node by what its class holds, for a node whose
// class is not that of its type name: the rows of a text, a text in a
// language or a size; null for any other node.
const NodeFields* metadataFieldsByClass(const ModelNode& node);

// An integer of the XML form as "%d" reads it: leading white space, an
// optional sign, decimal digits; values beyond 32 bits wrap. None when the
// text does not start with a number.
std::optional<std::int32_t> scanInteger(std::u16string_view text);

// ------------------------------------------------------------ row building

namespace detail {

template <class T>
struct Getter;
template <class N, class R>
struct Getter<R (N::*)() const> {
    using Node = N;
    using Type = std::remove_cvref_t<R>;
};

template <class T>
Value toValue(const T& v)
{
    if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(v);
    } else {
        return v;
    }
}

template <class T>
T fromValue(const Value& v)
{
    if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(std::get<std::int64_t>(v));
    } else {
        return std::get<T>(v);
    }
}

template <auto Get>
Value get(const ModelNode& node)
{
    using G = Getter<decltype(Get)>;
    return toValue((static_cast<const typename G::Node&>(node).*Get)());
}

template <auto Get, auto Set>
void set(ModelNode& node, const Value& value)
{
    using G = Getter<decltype(Get)>;
    (static_cast<typename G::Node&>(node).*Set)(fromValue<typename G::Type>(value));
}

} // namespace detail

// One row from the node class's getter and setter.
template <auto Get, auto Set>
constexpr Field field(std::u16string_view name, Xml xml, Chunk chunk)
{
    return Field{name, xml, chunk, &detail::get<Get>, &detail::set<Get, Set>};
}

template <class Visit>
void NodeFields::forEachChunkField(const ModelNode& node, Visit&& visit) const
{
    for (int slot = 0;; ++slot) {
        bool slotExists = false;
        for (const Field& f : fields) {
            if (f.chunk.slot != slot) continue;
            slotExists = true;
            if (f.inChunk(node)) {
                visit(f);
                break;
            }
        }
        if (!slotExists) return;
    }
}

} // namespace kova::fields
