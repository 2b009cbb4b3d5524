/*
 * Turns a model tree into a DOM document and prints that as XML text. writeKovaMediaManager walks
 * the tree with an explicit stack: each child is checked against its parent's row in kChildRules
 * and against its own class, gets an element under the parent's element, and has its attributes
 * set from a table of fields. All attribute values pass through Attributes::set, which refuses a
 * text that would not survive being read back. A node that breaks a rule ends the whole run with a
 * KovaException, so the caller gets a full document or none.
 */
#include "model/ModelXmlWriter.h"

#include "core/KovaException.h"
#include "model/MetadataNodes.h"
#include "model/ModelNodes.h"
#include "model/NodeFields.h"
#include "xml/DOMImplementation.h"
#include "xml/NodeHandlers.h"
#include "xml/XmlTokenizer.h"
#include "xml/TextConvert.h"
#include "xml/XmlWriter.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace kova {

namespace {

std::u16string decimal(std::int64_t v) { return toUtf16(std::to_string(v)); }

// Prints six digits after the point, so 23.976 becomes 23.976000.
std::u16string fixed(double v)
{
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, "%f", v);
    if (n < 0) return u"0.000000";
    // n leaves out the terminating zero, so 511 characters still fit the buffer and 512 do not. A
    // longer text is printed again into a string of its exact size.
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return toUtf16(std::string_view(buffer, static_cast<std::size_t>(n)));
    // The extra byte is for the terminator that snprintf writes; resize drops it again.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%f", v);
    big.resize(static_cast<std::size_t>(n));
    return toUtf16(big);
}

// True when the XML reader gives value back unchanged from the written
// attribute. Only backslashes can go wrong: the reader takes a backslash as
// an escape, so "a\ b" would come back as "a b" and a value ending in a
// backslash would swallow its closing quote.
bool readsBackUnchanged(std::u16string_view value)
{
    if (value.find(u'\\') == std::u16string_view::npos) return true;
    const std::u16string written = escapeAttributeValue(value); // holds no double quote
    std::u16string read;
    bool escaped = false;
    for (char16_t c : written) {
        // A backslash is only remembered here and goes in front of the next other character, so a
        // run of them shrinks to one: a\\b becomes a\b before escapes are removed.
        if (c == u'\\') {
            escaped = true;
            continue;
        }
        if (escaped) read.push_back(u'\\');
        read.push_back(c);
        escaped = false;
    }
    if (escaped) return false;
    // Made once, on the first value that gets this far, and shared by later calls.
    static const XmlTokenizer tokenizer;
    return removeEscapes(decodeEntities(read), tokenizer) == value;
}

// Sets the attributes of one element in the order they are called.
class Attributes {
public:
    Attributes(DOMElement& element, const ModelNode& node) : element_(element), node_(node) {}

    void integer(std::u16string_view name, std::int64_t v) { set(name, decimal(v)); }
    void text(std::u16string_view name, const std::u16string& v) { set(name, v); }
    void textIfNotEmpty(std::u16string_view name, const std::u16string& v)
    {
        if (!v.empty()) text(name, v);
    }
    // The attributes of the node's rows, in row order.
    void rows(const fields::NodeFields& table)
    {
        for (const fields::Field& f : table.fields) {
            if (f.xml.write == fields::XmlWrite::Never || !f.inXml(node_)) continue;
            const bool always = f.xml.write == fields::XmlWrite::Always;
            const fields::Value v = f.get(node_);
            if (auto* i = std::get_if<std::int64_t>(&v)) {
                // A negative number counts as unset: 0 is written, while -1 is left out unless the
                // row is marked Always.
                if (always || *i >= 0) integer(f.name, *i);
            } else if (auto* r = std::get_if<double>(&v)) {
                // The comparison is false for NaN too, so that is also left out unless the row is
                // marked Always.
                if (always || *r >= 0.0) set(f.name, fixed(*r));
            } else {
                // The two remaining kinds are text. A std::string is converted from UTF-8, a
                // UTF-16 string is copied, and an empty one is written only for a row marked
                // Always.
                std::u16string t = std::holds_alternative<std::string>(v) ? toUtf16(std::get<std::string>(v))
                                                                          : std::get<std::u16string>(v);
                if (always || !t.empty()) set(f.name, std::move(t));
            }
        }
    }

private:
    void set(std::u16string_view name, std::u16string value)
    {
        // Numbers come through here as well, but hold no backslash and pass at once.
        if (!readsBackUnchanged(value)) {
            throw KovaException("Text cannot be stored in model XML: " + toUtf8(node_.getTypeName()) + " objectID: " +
                                std::to_string(node_.getObjectID()) + " " + toUtf8(name) + " = " + toUtf8(value));
        }
        element_.setAttribute(std::u16string(name), std::move(value));
    }
    DOMElement& element_;
    const ModelNode& node_;
};

// The allowed children of each parent type and the texts of the error for
// any other child.
struct ChildRule {
    std::u16string_view parent;
    std::initializer_list<std::u16string_view> children;
    // The message is first, the child's type name and second run together, so the spaces around
    // the name belong to these texts.
    const char* first;
    const char* second;
};

// The KovaMediaManager row must stay first, because writeKovaMediaManager takes it by index for
// the root; the other rows are found by name and may stand in any order. A row says which children
// may occur, not how many or in what order. Title lists itself, so titles can nest. A type without
// a row, such as MediaSource, may have no children, so a new parent type needs a row before its
// children can be written.
const ChildRule kChildRules[] = {
    {type::KovaMediaManager,
     {type::LanguageMenus, type::Media, type::KovaMediaMenu, type::TranslationTable, type::MetaData},
     "Unhandled KovaMediaManager child : ",
     " in writeKovaMediaManager"},
    {type::LanguageMenus, {type::KovaMediaMenu}, "Unhandled LanguageMenus child : ", " in writeLanguageMenu"},
    {type::KovaMediaMenu,
     {type::ButtonMenu, type::Action},
     "Unhandled KovaMediaMenu child : ",
     " in writeKovaMediaMenuChildren"},
    {type::ButtonMenu,
     {type::MenuRectangle, type::Action},
     "Unhandled ButtonMenu child : ",
     " in writeButtonMenuChildren"},
    {type::Action,
     {type::PlayAction, type::PlayFromCurrentOffsetAction, type::MenuTransitionAction, type::ButtonTransitionAction,
      type::SubtitleSelectAction, type::AudioSelectAction},
     "Unhandled PlayAction child : ",
     " in writeActionChildren"},
    {type::Media, {type::MenuTracks, type::Title}, "Unhandled Media child : ", " in writeMedia"},
    {type::MenuTracks, {type::MediaSource, type::MediaTrack}, "Unhandled MenuTracks child : ", " in writeMenuTracks"},
    {type::Title,
     {type::MediaSource, type::MediaTrack, type::Chapter, type::Title},
     "Unhandled Title child : ",
     " in writeTitle"},
    {type::Chapter, {type::MediaTrack}, "Unhandled Chapter child : ", " in writeChapter"},
    {type::TranslationTable,
     {type::TranslationLookup},
     "Unhandled TranslationTable child : ",
     " in writeTranslationTable"},
    {type::TranslationLookup, {type::Translation}, "Unhandled Translation child : ", " in writeTranslationLookup"},
    {type::MetaData,
     {type::CertLevelMetaData,
      type::CodecInfoMetaData,
      type::CodecSettingsMetaData,
      type::CreatorMetaData,
      type::CreatorToolMetaData,
      type::EncoderNameMetaData,
      type::EncoderURIMetaData,
      type::FileIDMetaData,
      type::FrameRateMetaData,
      type::FrameTypeMetaData,
      type::GenreMetaData,
      type::InputSourceMetaData,
      type::PixelAspectRatioMetaData,
      type::PublisherMetaData,
      type::QuantizerMetaData,
      type::RightsMetaData,
      type::RuntimeMetaData,
      type::TitleMetaData,
      type::TypeMetaData,
      type::VideoResolutionMetaData},
     "Unhandled MetaData child : ",
     " in writeMetaDataChildren"},
};

// Also called for a child whose type is on the list but whose class does not fit, so the message
// can name a type that the rule allows.
[[noreturn]] void unhandledChild(const ModelNode& parent, const ModelNode& child, const ChildRule* rule)
{
    if (rule) throw KovaException(rule->first + toUtf8(child.getTypeName()) + rule->second);
    // A node type that holds no children at all.
    throw KovaException("Unhandled " + toUtf8(parent.getTypeName()) + " child : " + toUtf8(child.getTypeName()) +
                        " in writeModelNode");
}

// Writes the attributes of node; false when node is not of the class its
// type name says.
bool writeAttributes(const ModelNode& node, DOMElement& element)
{
    Attributes a(element, node);
    // A metadata node whose class is not that of its type name is written
    // by what its class holds.
    const fields::NodeFields* table = fields::fieldsOf(node);
    if (!table) table = fields::metadataFieldsByClass(node);
    if (!table) return false;
    a.rows(*table);
    return true;
}

// True when the class of node matches its metadata type name (texts and
// sizes are also written by class, so check the exact pairing here).
bool metadataClassMatches(const ModelNode& node)
{
    // setTypeName changes the name but not the class, so the two can disagree. writeAttributes
    // would then fall back on the class and write its values under the wrong element name, which
    // is why this check has to come first.
    const std::u16string& t = node.getTypeName();
    if (t == type::TitleMetaData) return dynamic_cast<const TitleMetaData*>(&node);
    if (t == type::RightsMetaData) return dynamic_cast<const RightsMetaData*>(&node);
    if (t == type::PublisherMetaData) return dynamic_cast<const PublisherMetaData*>(&node);
    if (t == type::TypeMetaData) return dynamic_cast<const TypeMetaData*>(&node);
    if (t == type::GenreMetaData) return dynamic_cast<const GenreMetaData*>(&node);
    if (t == type::CreatorToolMetaData) return dynamic_cast<const CreatorToolMetaData*>(&node);
    if (t == type::EncoderNameMetaData) return dynamic_cast<const EncoderNameMetaData*>(&node);
    if (t == type::EncoderURIMetaData) return dynamic_cast<const EncoderURIMetaData*>(&node);
    if (t == type::CertLevelMetaData) return dynamic_cast<const CertLevelMetaData*>(&node);
    if (t == type::FileIDMetaData) return dynamic_cast<const FileIDMetaData*>(&node);
    if (t == type::PixelAspectRatioMetaData) return dynamic_cast<const PixelAspectRatioMetaData*>(&node);
    if (t == type::VideoResolutionMetaData) return dynamic_cast<const VideoResolutionMetaData*>(&node);
    // The remaining types, those outside the metadata included, are not checked here.
    // writeAttributes still refuses a node for which it finds no table.
    return true;
}

const ChildRule* ruleFor(const ModelNode& parent)
{
    for (const ChildRule& rule : kChildRules) {
        // Points into the constant table, so a frame can hold it for the whole walk.
        if (rule.parent == parent.getTypeName()) return &rule;
    }
    return nullptr;
}

bool allowed(const ChildRule* rule, const ModelNode& child)
{
    // No rule means that the parent may have no children, so whatever it holds is refused.
    if (!rule) return false;
    for (std::u16string_view t : rule->children) {
        // Case counts here, unlike in the reader's lookup of node types: a node whose type name
        // was set to kovamediamenu is refused.
        if (t == child.getTypeName()) return true;
    }
    return false;
}

} // namespace

std::unique_ptr<DOMDocument> ModelXmlWriter::writeKovaMediaManager(const ModelNode& root)
{
    // The root is judged by its class and not by its type name. Its element is called
    // KovaMediaManager whatever that name says.
    const auto* manager = dynamic_cast<const KovaMediaManager*>(&root);
    if (!manager) {
        throw KovaException("Unhandled root node : " + toUtf8(root.getTypeName()) + " in writeKovaMediaManager");
    }
    DOMImplementation implementation;
    std::unique_ptr<DOMDocument> document = implementation.createDocument(
        u"", std::u16string(type::KovaMediaManager), implementation.createDocumentType(u"doc", u"12345", u"6789"));

    DOMElement* rootElement = document->appendChild(document->createElement(std::u16string(type::KovaMediaManager)));
    Attributes a(*rootElement, root);
    a.rows(*fields::fieldsForType(type::KovaMediaManager));

    // Children in order, depth first, with an explicit stack.
    struct Frame {
        const ModelNode* node;
        DOMElement* element;
        const ChildRule* rule;
        std::size_t next;
    };
    const ChildRule* rootRule = &kChildRules[0];
    std::vector<Frame> stack{{&root, rootElement, rootRule, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        // getChild gives null past the end, and that alone ends a frame. addChild drops null
        // pointers, so a null cannot stand for a gap between children.
        const ModelNode* child = top.node->getChild(top.next++);
        if (!child) {
            stack.pop_back();
            continue;
        }
        if (!allowed(top.rule, *child) || !metadataClassMatches(*child)) unhandledChild(*top.node, *child, top.rule);
        DOMElement* element = top.element->appendChild(document->createElement(child->getTypeName()));
        if (!writeAttributes(*child, *element)) unhandledChild(*top.node, *child, top.rule);
        // A leaf needs no frame. The push may move the frames, so top must not be used after it,
        // while child and element point outside the stack and stay valid.
        if (child->getChildCount() > 0) stack.push_back({child, element, ruleFor(*child), 0});
    }
    return document;
}

std::u16string modelXmlText(const ModelNode& root)
{
    ModelXmlWriter writer;
    // The document is only a stage on the way to the text and is freed on return. Exceptions from
    // the writer pass straight through to the caller.
    std::unique_ptr<DOMDocument> document = writer.writeKovaMediaManager(root);
    return writeNode(document.get(), 0, true);
}

} // namespace kova
