/*
 * Turns parsed XML elements into model nodes and insists that every attribute is accounted for.
 * buildTree walks the elements with its own stack: for each one create asks the factories for a
 * node, the node goes to its owner, and readNode fills it. Attributes pass through an AttributeSet
 * that gives each one up as it is read, so whatever remains at the end is one the type does not
 * have. Which attributes a type takes, and which it must have, comes from its table of fields.
 */
#include "model/ModelXmlReader.h"

#include "core/KovaException.h"
#include "model/ModelNodes.h"
#include "model/NodeFields.h"
#include "xml/DOMNamedNodeMap.h"
#include "xml/DOMNodeList.h"
#include "xml/TextConvert.h"
#include "xml/XmlStrings.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace kova {

namespace {

enum Need { Optional, Required };

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

using fields::scanInteger;

// Ordinary decimal conversion: the longest number at the start (after white
// space), 0 when there is none.
double scanReal(std::u16string_view text)
{
    // from_chars works on char and takes neither leading white space nor a plus sign, so the text
    // is converted and both are stepped over: " +29.97 fps" gives 29.97.
    std::string s = toUtf8(text);
    std::size_t i = 0;
    while (i < s.size() && isSpace(static_cast<char16_t>(s[i]))) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    double value = 0.0;
    const auto result = std::from_chars(s.data() + i, s.data() + s.size(), value);
    // A number too large for a double, such as 1e999, also gives 0.0.
    return result.ec == std::errc() ? value : 0.0;
}

// The attributes of one element by lower-cased name, in element order. Each
// lookup takes the attribute out.
class AttributeSet : public fields::AttributeLookup {
public:
    AttributeSet(const DOMNode& element, const ModelNode& node) : node_(node)
    {
        const DOMNamedNodeMap* attributes = element.getAttributes();
        if (!attributes) return;
        for (std::size_t i = 0; i < attributes->itemCount(); ++i) {
            const DOMNode* attribute = attributes->item(i);
            std::u16string name = asciiLower(attribute->getNodeName());
            bool replaced = false;
            for (auto& item : items_) {
                // Names that differ only in case fall together: Width="1" width="2" leaves one
                // entry, width = 2, in the place of the first.
                if (item.first == name) {
                    item.second = attribute->getNodeValue();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) items_.emplace_back(std::move(name), attribute->getNodeValue());
        }
    }

    std::optional<std::u16string> text(std::u16string_view name, Need need)
    {
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->first == name) {
                // The value is moved out before erase destroys the entry. Removing it is also what
                // marks the attribute as handled for checkNothingLeft.
                std::u16string value = std::move(it->second);
                items_.erase(it);
                return value;
            }
        }
        if (need == Required) {
            throw KovaException(toUtf8(name) + " not set in " + toUtf8(node_.getTypeName()) +
                                " objectID: " + std::to_string(node_.getObjectID()));
        }
        return std::nullopt;
    }

    // None when absent (optional) or not a number.
    std::optional<std::int32_t> integer(std::u16string_view name, Need need)
    {
        std::optional<std::u16string> value = text(name, need);
        return value ? scanInteger(*value) : std::nullopt;
    }

    // The value of an attribute without taking it.
    std::u16string peek(std::u16string_view name) const override
    {
        // An attribute that text has already taken no longer shows here and gives the same empty
        // result as an absent one.
        for (const auto& item : items_) {
            if (item.first == name) return item.second;
        }
        return {};
    }

    void checkNothingLeft() const
    {
        if (items_.empty()) return;
        const auto& [name, value] = items_.front();
        throw KovaException("Unhandled attribute found in: " + toUtf8(node_.getTypeName()) + " objectID: " +
                            std::to_string(node_.getObjectID()) + " " + toUtf8(name) + " = " + toUtf8(value));
    }

private:
    // A reference, because messages read the ID at the moment of the throw: the one from the file
    // once readNode has set it, and the one from the counter when objectid itself is missing.
    const ModelNode& node_;
    std::vector<std::pair<std::u16string, std::u16string>> items_;
};

template <class Setter>
void setIf(const std::optional<std::int32_t>& v, Setter set)
{
    if (v) set(*v);
}

// The attributes of the node's rows, in row order.
void readFields(AttributeSet& a, const fields::NodeFields& table, ModelNode& node)
{
    // Row order matters: inXml and requiredWhen see the node as earlier rows left it, and peek
    // finds only attributes not taken yet.
    for (const fields::Field& f : table.fields) {
        if (f.xml.read == fields::XmlRead::Identity || f.xml.read == fields::XmlRead::None || !f.inXml(node)) continue;
        const bool required =
            f.xml.requiredWhen ? f.xml.requiredWhen(node, a) : f.xml.read == fields::XmlRead::Required;
        std::optional<std::u16string> text = a.text(asciiLower(f.name), required ? Required : Optional);
        if (!text) continue;
        // Only the kind of the current value counts here: it picks the conversion for the text.
        const fields::Value current = f.get(node);
        if (std::holds_alternative<std::int64_t>(current)) {
            // Not a number: the node keeps its value.
            if (std::optional<std::int32_t> v = scanInteger(*text)) f.set(node, std::int64_t{*v});
        } else if (std::holds_alternative<double>(current)) {
            // Unlike the integer case, a text without a number does not keep the old value but
            // sets 0.0.
            f.set(node, scanReal(*text));
        } else if (std::holds_alternative<std::string>(current)) {
            f.set(node, toUtf8(*text));
        } else {
            f.set(node, std::move(*text));
        }
    }
}

void readAttributes(AttributeSet& a, ModelNode& node)
{
    if (const fields::NodeFields* table = fields::fieldsOf(node)) readFields(a, *table, node);
    // Any type name spelled otherwise than exactly: nothing but objectID.
}

} // namespace

ModelXmlReader::ModelXmlReader() = default;
ModelXmlReader::~ModelXmlReader() = default;
ModelXmlReader::ModelXmlReader(ModelXmlReader&&) noexcept = default;
ModelXmlReader& ModelXmlReader::operator=(ModelXmlReader&&) noexcept = default;

void ModelXmlReader::registerFactory(std::unique_ptr<ModelNodeFactory> factory)
{
    // Registration order counts, since create takes the first factory that returns a node.
    if (factory) factories_.push_back(std::move(factory));
}

std::unique_ptr<ModelNode> ModelXmlReader::create(const DOMNode& element) const
{
    const std::u16string& name = element.getNodeName();
    for (const auto& factory : factories_) {
        if (std::unique_ptr<ModelNode> node = factory->create(name)) {
            node->setTypeName(name);
            return node;
        }
    }
    throw KovaException("Can't instantiate node unhandled tag name : " + toUtf8(name));
}

namespace {

void readNode(const DOMNode& element, ModelNode& node)
{
    AttributeSet a(element, node);
    // Read first, so that errors about the other attributes name the ID from the file. The
    // attribute must be present, but a text that is not a number leaves the ID drawn from the
    // counter.
    setIf(a.integer(u"objectid", Required), [&](std::int32_t v) { node.setObjectID(v); });
    readAttributes(a, node);
    a.checkNothingLeft();
}

} // namespace

ModelNode* ModelXmlReader::buildTree(const DOMNode& element, ModelNode* parent, std::unique_ptr<ModelNode>& owner)
{
    std::unique_ptr<ModelNode> first = create(element);
    ModelNode* top = first.get();
    if (parent) {
        // Attached before its attributes are read, so a throw from readNode leaves the partly
        // filled node in parent.
        attachChild(*parent, std::move(first));
    } else {
        owner = std::move(first);
    }
    readNode(element, *top);

    struct Frame {
        const DOMNode* element;
        ModelNode* node;
        std::size_t next;
    };
    std::vector<Frame> stack{{&element, top, 0}};
    while (!stack.empty()) {
        // The push_back at the end of the loop may move the frames, so this reference must not be
        // used after it.
        Frame& frame = stack.back();
        const DOMNodeList* children = frame.element->getChildNodes();
        if (!children || frame.next >= children->getLength()) {
            stack.pop_back();
            continue;
        }
        const DOMNode* childElement = children->item(frame.next++);
        // Comments are skipped before the depth check, so one inside a node at the deepest level
        // is accepted. Any other child goes on to create, which throws unless a factory knows its
        // name.
        if (childElement->getNodeType() == DOMNode::COMMENT_NODE) continue;
        // The stack holds one frame per open level, so the child would sit at level stack.size() +
        // 1. With 999 frames open it becomes level 1000 and passes; with 1000 it would be level
        // 1001 and is refused.
        if (stack.size() >= kMaxModelDepth) {
            throw KovaException("Model nesting deeper than " + std::to_string(kMaxModelDepth) +
                                " levels at: " + toUtf8(childElement->getNodeName()));
        }
        ModelNode* child = attachChild(*frame.node, create(*childElement));
        readNode(*childElement, *child);
        stack.push_back({childElement, child, 0});
    }
    return top;
}

std::unique_ptr<ModelNode> ModelXmlReader::build(const DOMNode& element)
{
    std::unique_ptr<ModelNode> owner;
    buildTree(element, nullptr, owner);
    return owner;
}

ModelNode* ModelXmlReader::build(const DOMNode& element, ModelNode& parent)
{
    // Stays null, since buildTree fills owner only when there is no parent.
    std::unique_ptr<ModelNode> unused;
    return buildTree(element, &parent, unused);
}

ModelXmlReader makeModelXmlReader()
{
    ModelXmlReader reader;
    reader.registerFactory(std::make_unique<KovaNodeFactory>());
    return reader;
}

} // namespace kova
