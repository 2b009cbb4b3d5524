// The field rows of the model's node types: every row of every type comes
// back from the model XML and from the MENU chunk with the value written.
#include "model/MenuChunkUtility.h"
#include "model/MenuException.h"
#include "model/MetadataNodes.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "model/ModelXmlWriter.h"
#include "model/NodeFields.h"
#include "model/ObjectIds.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kova {
namespace {

using fields::Coding;
using fields::Field;
using fields::Value;

std::string show(const Value& v)
{
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* r = std::get_if<double>(&v)) return std::to_string(*r);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    std::string out;
    for (char16_t c : std::get<std::u16string>(v)) out.push_back(static_cast<char>(c));
    return out;
}

// Gives every row but the object ID a value of its own that differs from
// the default, and that both forms can hold.
void fill(ModelNode& node, int& counter)
{
    // The ASSERT leaves fill alone, not its caller: a node without a table is reported as a
    // failure, yet add still returns it and the tree goes on growing.
    const fields::NodeFields* table = fields::fieldsOf(node);
    ASSERT_NE(table, nullptr) << show(Value(node.getTypeName()));
    std::vector<Value> given;
    for (const Field& f : table->fields) {
        // The counter belongs to the caller and runs on from node to node, so numbers differ
        // across the whole model and not just within one node. It also advances for rows that are
        // left as they are.
        const int n = ++counter;
        // The kind of value the getter returns now decides which kind is written back, so the
        // setter receives the alternative its row already uses.
        const Value current = f.get(node);
        Value v = current;
        if (f.xml.read == fields::XmlRead::Identity || f.name == u"menuVersion") {
            // The object ID stays unique; the menu version is always 1.
        } else if (std::holds_alternative<std::int64_t>(current)) {
            // The offset sets these numbers apart from small values: the row with n = 7 gets 1007.
            v = std::int64_t{1000 + n};
        } else if (std::holds_alternative<double>(current)) {
            // With n = 7 this is 7.5, that is 7500 milliseconds, so nothing is lost to rounding in
            // a form that counts milliseconds.
            v = n + 0.5; // whole milliseconds
        } else if (std::holds_alternative<std::string>(current)) {
            v = "strn" + std::to_string(n);
        } else if (f.name == u"quantizerDistribution") {
            v = std::u16string(u"7, 300, 65535");
        } else if (f.chunk.coding == Coding::Track) {
            v = std::u16string(u"03wb");
        } else {
            // The letter repeats after 26 counts: n = 1 and n = 27 both give "textB" plus the
            // accented letter. The last character lies outside ASCII, so the text also tests the
            // encoding of each form.
            v = u"text" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) + u"\u00e9";
        }
        f.set(node, v);
        given.push_back(v);
    }
    // Each row's getter gives what its setter took, so no row reads or
    // writes another's field.
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(show(table->fields[i].get(node)), show(given[i]))
            << show(Value(node.getTypeName())) << " field " << show(Value(std::u16string(table->fields[i].name)));
    }
}

template <class T>
T* add(ModelNode& parent, int& counter)
{
    T* node = attachChild(parent, std::make_unique<T>());
    fill(*node, counter);
    return node;
}

// One node of every type that has rows, under the parents the XML form
// allows, and a track counted in frames beside one counted in seconds.
// The chunk leaves the metadata out.
std::unique_ptr<KovaMediaManager> everyNodeType()
{
    // One counter serves the whole tree. A type that gains rows in the field tables needs a node
    // here too, or the closing loop of expectRowsBack fails for its name.
    int counter = 0;
    auto root = std::make_unique<KovaMediaManager>();
    fill(*root, counter);
    ModelNode* languages = add<LanguageMenus>(*root, counter);
    ModelNode* menu = add<KovaMediaMenu>(*languages, counter);
    ModelNode* button = add<ButtonMenu>(*menu, counter);
    add<MenuRectangle>(*button, counter);
    ModelNode* actions = add<Action>(*button, counter);
    add<PlayAction>(*actions, counter);
    add<PlayFromCurrentOffsetAction>(*actions, counter);
    add<MenuTransitionAction>(*actions, counter);
    add<ButtonTransitionAction>(*actions, counter);
    add<SubtitleSelectAction>(*actions, counter);
    add<AudioSelectAction>(*actions, counter);
    ModelNode* media = add<Media>(*root, counter);
    ModelNode* menuTracks = add<MenuTracks>(*media, counter);
    add<MediaSource>(*menuTracks, counter);
    ModelNode* title = add<Title>(*media, counter);
    // The track ID is set after add returns, since fill runs inside add and would overwrite it.
    // The three tracks thus get three different IDs.
    add<MediaTrack>(*title, counter)->setTrackID(u"00dc");
    add<MediaTrack>(*title, counter)->setTrackID(u"01wb");
    ModelNode* chapter = add<Chapter>(*title, counter);
    add<MediaTrack>(*chapter, counter)->setTrackID(u"02sb");
    ModelNode* table = add<TranslationTable>(*root, counter);
    ModelNode* lookup = add<TranslationLookup>(*table, counter);
    add<Translation>(*lookup, counter);
    ModelNode* metaData = add<MetaData>(*root, counter);
    add<CertLevelMetaData>(*metaData, counter);
    add<CodecInfoMetaData>(*metaData, counter);
    add<CodecSettingsMetaData>(*metaData, counter);
    add<CreatorMetaData>(*metaData, counter);
    add<CreatorToolMetaData>(*metaData, counter);
    add<EncoderNameMetaData>(*metaData, counter);
    add<EncoderURIMetaData>(*metaData, counter);
    add<FileIDMetaData>(*metaData, counter);
    add<FrameRateMetaData>(*metaData, counter);
    add<FrameTypeMetaData>(*metaData, counter);
    add<GenreMetaData>(*metaData, counter);
    add<InputSourceMetaData>(*metaData, counter);
    add<PixelAspectRatioMetaData>(*metaData, counter);
    add<PublisherMetaData>(*metaData, counter);
    add<QuantizerMetaData>(*metaData, counter);
    add<RightsMetaData>(*metaData, counter);
    add<RuntimeMetaData>(*metaData, counter);
    add<TitleMetaData>(*metaData, counter);
    add<TypeMetaData>(*metaData, counter);
    add<VideoResolutionMetaData>(*metaData, counter);
    return root;
}

// Selects both the rows that expectRowsBack compares and the value it expects of them.
enum class Form { Xml, Chunk };

// Compares, node by node, every row the form holds.
void expectRowsBack(const ModelNode& written, const ModelNode& read, Form form)
{
    std::vector<std::u16string> typesSeen;
    // Walks the written tree and looks up each partner by object ID, so the order of nodes in the
    // read tree does not matter but their IDs must have survived. A failed ASSERT inside the
    // lambda ends the work on that node, and the walk goes on with the next.
    written.forEachPreOrder([&](const ModelNode& w, std::size_t) {
        const fields::NodeFields* table = fields::fieldsOf(w);
        ASSERT_NE(table, nullptr);
        // A type with an empty chunk code has no place in the chunk, so its absence from the read
        // tree is not an error.
        if (form == Form::Chunk && table->chunkCode.empty()) return;
        const ModelNode* r = read.findByObjectID(w.getObjectID());
        ASSERT_NE(r, nullptr) << show(Value(w.getTypeName()));
        ASSERT_EQ(r->getTypeName(), w.getTypeName());
        // Recorded after the partner was found with the right type, so a node that got lost does
        // not count as having taken part.
        typesSeen.push_back(w.getTypeName());
        auto compare = [&](const Field& f) {
            // A Zero64 row is stored as 0 whatever the node held, so the read node is expected to
            // give 0 and not the written value.
            const Value expected =
                form == Form::Chunk && f.chunk.coding == Coding::Zero64 ? Value(std::int64_t{0}) : f.get(w);
            EXPECT_EQ(show(f.get(*r)), show(expected))
                << show(Value(w.getTypeName())) << " field " << show(Value(std::u16string(f.name))) << " slot "
                << f.chunk.slot;
        };
        if (form == Form::Chunk) {
            // Which rows apply is asked of the written node, here and through inXml below. A row
            // left out for this node is not compared, as its value could not come back.
            table->forEachChunkField(w, compare);
        } else {
            for (const Field& f : table->fields) {
                if (f.xml.write != fields::XmlWrite::Never && f.inXml(w)) compare(f);
            }
        }
    });
    // Every type with rows took part.
    for (const fields::NodeFields& t : fields::allNodeFields()) {
        if (form == Form::Chunk && t.chunkCode.empty()) continue;
        EXPECT_NE(std::find(typesSeen.begin(), typesSeen.end(), t.typeName), typesSeen.end())
            << show(Value(std::u16string(t.typeName)));
    }
}

TEST(NodeFields, EveryRowComesBackFromTheModelXml)
{
    test::ScratchDir dir;
    std::unique_ptr<KovaMediaManager> root = everyNodeType();
    const std::string path = dir.file("rows.v1.xml");
    writeModelFile(*root, path);
    std::unique_ptr<ModelNode> loaded = loadModelFile(path);
    ASSERT_NE(loaded, nullptr);
    expectRowsBack(*root, *loaded, Form::Xml);
}

TEST(NodeFields, EveryRowComesBackFromTheMenuChunk)
{
    std::unique_ptr<KovaMediaManager> root = everyNodeType();
    root->setReserved(77); // read from the chunk, but always written as 0
    const std::vector<std::uint8_t> chunk = MenuChunkUtility::serializeMenu(*root, 0);
    std::unique_ptr<ModelNode> parsed = MenuChunkUtility::parseMenu(chunk);
    ASSERT_NE(parsed, nullptr);
    expectRowsBack(*root, *parsed, Form::Chunk);
    // Compares the bytes as well, which covers what the row comparison does not look at, such as
    // the order and number of the nodes.
    EXPECT_EQ(MenuChunkUtility::serializeMenu(*parsed, 0), chunk);
}

// The slots of each type's chunk fields run from 0 without a gap, and two
// rows share a slot only when one of them is left out of the chunk.
TEST(NodeFields, ChunkSlotsRunWithoutGaps)
{
    for (const fields::NodeFields& t : fields::allNodeFields()) {
        // Stays at -1 for a type without chunk fields, and the slot loop below then does not run.
        int top = -1;
        for (const Field& f : t.fields) top = std::max(top, f.chunk.slot);
        // Rows in slots 0, 1, 1, 2 give a top of 2 and pass if one of the two in slot 1 has a
        // chunkWhen condition. Rows in slots 0 and 2 fail, because slot 1 has no row.
        for (int slot = 0; slot <= top; ++slot) {
            int rows = 0;
            bool conditional = false;
            for (const Field& f : t.fields) {
                if (f.chunk.slot != slot) continue;
                ++rows;
                conditional = conditional || f.chunkWhen;
            }
            EXPECT_GE(rows, 1) << show(Value(std::u16string(t.typeName))) << " slot " << slot;
            if (rows > 1) {
                EXPECT_TRUE(conditional) << show(Value(std::u16string(t.typeName))) << " slot " << slot;
            }
        }
        for (const Field& f : t.fields) {
            // The two marks must agree in both directions: a row without coding has a negative
            // slot, and a row with coding has a slot of 0 or more.
            EXPECT_EQ(f.chunk.coding == Coding::None, f.chunk.slot < 0) << show(Value(std::u16string(f.name)));
        }
    }
}

// Every reference follows the renumbering, every other number stays.
TEST(NodeFields, RenumberingMovesEveryReferenceAndNothingElse)
{
    // The fields that name another node; a field missing here would keep a
    // stale object ID after renumbering.
    std::vector<std::string> expected = {
        "KovaMediaManager.startingMenuID",
        "LanguageMenus.startingMenuID",
        "LanguageMenus.rootMenuID",
        "KovaMediaMenu.backgroundVideoID",
        "KovaMediaMenu.backgroundAudioID",
        "KovaMediaMenu.startingMenuItemID",
        "KovaMediaMenu.enterAction",
        "KovaMediaMenu.exitAction",
        "ButtonMenu.overlayID",
        "ButtonMenu.downAction",
        "ButtonMenu.upAction",
        "ButtonMenu.leftAction",
        "ButtonMenu.rightAction",
        "ButtonMenu.selectAction",
        "PlayAction.titleID",
        "PlayAction.mediaObjectID",
        "PlayFromCurrentOffsetAction.titleID",
        "PlayFromCurrentOffsetAction.mediaObjectID",
        "MenuTransitionAction.menuID",
        "ButtonTransitionAction.buttonMenuID",
        "SubtitleSelectAction.titleID",
        "AudioSelectAction.titleID",
        "MediaTrack.mediaSourceID",
        "MediaTrack.translationLookupID",
        "Title.translationLookupID",
        "Chapter.translationLookupID",
    };
    std::vector<std::string> flagged;
    for (const fields::NodeFields& t : fields::allNodeFields()) {
        for (const Field& f : t.fields) {
            if (f.reference) flagged.push_back(show(Value(std::u16string(t.typeName) + u"." + std::u16string(f.name))));
        }
    }
    // Both lists are sorted so that the order of types and rows in the tables does not matter.
    // Comparing whole vectors still shows a missing, an extra or a doubled entry.
    std::sort(expected.begin(), expected.end());
    std::sort(flagged.begin(), flagged.end());
    EXPECT_EQ(flagged, expected);

    // Every reference of a model names another node; after renumbering each
    // still names it, and every other number is as it was.
    std::unique_ptr<KovaMediaManager> root = everyNodeType();
    std::vector<ModelNode*> nodes;
    root->forEachPreOrder([&](ModelNode& n, std::size_t) {
        // All IDs move in a pass of their own, before the loop below copies target IDs into
        // reference fields; shifting them later would leave those references pointing at old
        // numbers.
        n.setObjectID(n.getObjectID() + 5000); // far from the new numbers
        nodes.push_back(&n);
    });
    // References and targets are filled in step, as are numbers and numbersBefore, so one index
    // joins the entries of a pair. The kept row pointers lead into the field tables, not into
    // copies.
    std::vector<std::pair<ModelNode*, const Field*>> references;
    std::vector<ModelNode*> targets;
    std::vector<std::pair<ModelNode*, const Field*>> numbers;
    std::vector<std::string> numbersBefore;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (const Field& f : fields::fieldsOf(*nodes[i])->fields) {
            if (f.reference) {
                // Adding the count of references so far gives neighbouring rows different targets,
                // so two mixed-up references would show. At i = 1 with one reference placed, the
                // row gets nodes[3] and the next row of that node nodes[4]; the modulo wraps at
                // the end of the list.
                ModelNode* target = nodes[(i + 1 + references.size()) % nodes.size()];
                f.set(*nodes[i], std::int64_t{target->getObjectID()});
                references.emplace_back(nodes[i], &f);
                targets.push_back(target);
            } else if (f.xml.read != fields::XmlRead::Identity &&
                       std::holds_alternative<std::int64_t>(f.get(*nodes[i]))) {
                numbers.emplace_back(nodes[i], &f);
                numbersBefore.push_back(show(f.get(*nodes[i])));
            }
        }
    }
    renumberObjectIDs(*root);
    for (std::size_t i = 0; i < references.size(); ++i) {
        const auto& [node, f] = references[i];
        // The expected number is read from the target node after renumbering. The kept pointers
        // stand for the nodes themselves, so the check does not depend on how new IDs are handed
        // out.
        EXPECT_EQ(show(f->get(*node)), std::to_string(targets[i]->getObjectID()))
            << show(Value(node->getTypeName())) << " " << show(Value(std::u16string(f->name)));
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto& [node, f] = numbers[i];
        EXPECT_EQ(show(f->get(*node)), numbersBefore[i])
            << show(Value(node->getTypeName())) << " " << show(Value(std::u16string(f->name)));
    }
}

// A node whose type name was changed is written by its class: a metadata
// node by what its class holds, any other node not at all.
TEST(NodeFields, ARenamedNodeIsWrittenByItsClass)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<ModelNode>()> make;
        std::u16string_view name;
        std::string expected; // a piece of the XML text, or the error
    };
    // The first three nodes are written with the new name as the tag and the attributes their
    // class holds; the last two are refused with an error. In the size case width is set before
    // height, yet height comes first in the text, so the order of attributes does not follow the
    // order of the setter calls.
    const std::vector<Case> cases = {
        {"a text under another type's name",
         [] {
             auto n = std::make_unique<GenreMetaData>();
             n->setText(u"drama");
             return n;
         },
         type::CreatorMetaData, "<CreatorMetaData objectID=\"@\" text=\"drama\" />"},
        {"a text in a language",
         [] {
             auto n = std::make_unique<TitleMetaData>();
             n->setText(u"Noon");
             n->setLanguage(u"en");
             return n;
         },
         type::RuntimeMetaData, "<RuntimeMetaData objectID=\"@\" text=\"Noon\" language=\"en\" />"},
        {"a size",
         [] {
             auto n = std::make_unique<PixelAspectRatioMetaData>();
             n->setTrackID(u"00dc");
             n->setWidth(16);
             n->setHeight(9);
             return n;
         },
         type::QuantizerMetaData, "<QuantizerMetaData objectID=\"@\" trackID=\"00dc\" height=\"9\" width=\"16\" />"},
        {"a text type whose class must match its name", [] { return std::make_unique<PublisherMetaData>(); },
         type::GenreMetaData, "Unhandled MetaData child : GenreMetaData in writeMetaDataChildren"},
        {"a track-less node under a track type's name", [] { return std::make_unique<CreatorMetaData>(); },
         type::RuntimeMetaData, "Unhandled MetaData child : RuntimeMetaData in writeMetaDataChildren"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KovaMediaManager root;
        root.setDefaultMenuLanguage(u"en");
        ModelNode* metaData = attachChild(root, std::make_unique<MetaData>());
        ModelNode* node = attachChild(*metaData, c.make());
        // Changes the name alone: the object is still of the class that make created, and this
        // mismatch is what the case tests.
        node->setTypeName(std::u16string(c.name));
        std::string expected = c.expected;
        // The @ stands for the object ID, which is read from the node once it is in the tree. With
        // ID 3 the piece becomes objectID="3". The two error texts have no @ and stay as they are.
        if (const std::size_t at = expected.find('@'); at != std::string::npos) {
            expected.replace(at, 1, std::to_string(node->getObjectID()));
        }
        // Holds either the XML or the error text, so one search serves both kinds of case. It
        // looks for a piece because the XML also contains the nodes around the metadata.
        std::string got;
        try {
            got = show(Value(modelXmlText(root)));
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_NE(got.find(expected), std::string::npos) << got;
    }

    // A menu node under another type's name is refused by both forms.
    KovaMediaManager root;
    ModelNode* languages = attachChild(root, std::make_unique<LanguageMenus>());
    ModelNode* menu = attachChild(*languages, std::make_unique<KovaMediaMenu>());
    // The inner node is a KovaMediaMenu by class and a ButtonMenu by name, placed below a real
    // menu so that the writers reach it as a menu's child.
    attachChild(*menu, std::make_unique<KovaMediaMenu>())->setTypeName(std::u16string(type::ButtonMenu));
    try {
        modelXmlText(root);
        // Reached when nothing was thrown. Without it a writer that accepted the node would let
        // the test pass, since the check of the message sits in the catch block.
        ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unhandled KovaMediaMenu child : ButtonMenu in writeKovaMediaMenuChildren");
    }
    try {
        MenuChunkUtility::serializeMenu(root, 0);
        ADD_FAILURE() << "written";
    } catch (const MenuException& e) {
        // The chunk writer reports through its own exception type and a 16-bit message that ends
        // in a line break, so the text must match including that break.
        EXPECT_EQ(e.getMessage(), u"MenuChunkUtility::writeChunk Unhandled menuNode: ButtonMenu\n");
    }
}

} // namespace
} // namespace kova
