// The model tree: construction, lookups, renumbering and destruction.
#include "core/KovaException.h"
#include "model/MetadataNodes.h"
#include "model/ModelNodes.h"
#include "model/ObjectIds.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

TEST(ModelNode, NewNodesTakeConsecutiveIdsAndTheirClassName)
{
    // Peeking does not use the id up, so the first node takes it. The counter is shared by the
    // classes, and a node created between these lines would shift the numbers checked.
    const std::int32_t next = ModelNode::peekNextObjectID();
    Title a;
    Chapter b;
    PlayFromCurrentOffsetAction c;
    EXPECT_EQ(a.getObjectID(), next);
    EXPECT_EQ(b.getObjectID(), next + 1);
    EXPECT_EQ(c.getObjectID(), next + 2);
    EXPECT_EQ(a.getTypeName(), u"Title");
    EXPECT_EQ(c.getTypeName(), u"PlayFromCurrentOffsetAction");
    EXPECT_EQ(a.getParent(), nullptr);
    EXPECT_EQ(a.getChildCount(), 0u);
}

TEST(ModelNode, FieldsStartAtTheirDocumentedValues)
{
    KovaMediaManager m;
    EXPECT_EQ(m.getStartingMenuID(), -1);
    EXPECT_EQ(m.getVersion(), u"1.0");
    EXPECT_EQ(m.getMenuVersion(), 1);
    EXPECT_EQ(m.getReserved(), 0);
    MediaTrack t;
    EXPECT_EQ(t.getSourceTrackID(), u"none");
    EXPECT_EQ(t.getStartFrame(), 0);
    EXPECT_EQ(t.getEndFrame(), -1);
    EXPECT_EQ(t.getMediaSourceID(), -1);
    MenuRectangle r;
    EXPECT_EQ(r.getTop(), -1);
    EXPECT_EQ(r.getHeight(), -1);
    MetaData md;
    EXPECT_EQ(md.getVersion(), u"1.0");
    QuantizerMetaData q;
    EXPECT_EQ(q.getPass(), 0);
    EXPECT_TRUE(q.getQuantizerDistribution().empty());
}

TEST(ModelNode, MenuVersionCannotBeChanged)
{
    KovaMediaManager m;
    // The setter accepts the call and leaves the value at 1.
    m.setMenuVersion(7);
    EXPECT_EQ(m.getMenuVersion(), 1);
}

TEST(ModelNode, RootMenuFollowsTheStartingMenuUntilSet)
{
    LanguageMenus lm;
    lm.setStartingMenuID(5);
    EXPECT_EQ(lm.getRootMenuID(), 5);
    lm.setRootMenuID(9);
    EXPECT_EQ(lm.getRootMenuID(), 9);
    // Once a root menu id has been set, it no longer follows changes of the starting menu.
    lm.setStartingMenuID(6);
    EXPECT_EQ(lm.getRootMenuID(), 9);
}

TEST(ModelNode, ChildrenKeepOrderAndTypeLookupsWalkInPreOrder)
{
    Media media;
    auto* t1 = attachChild(media, std::make_unique<Title>());
    auto* tracks = attachChild(media, std::make_unique<MenuTracks>());
    auto* t2 = attachChild(media, std::make_unique<Title>());
    // Attached after t2 but inside t1, so a pre-order walk reaches it before t2. childrenByType
    // looks at direct children and leaves it out.
    auto* nested = attachChild(*t1, std::make_unique<Title>());
    auto* source = attachChild(*tracks, std::make_unique<MediaSource>());

    EXPECT_EQ(t1->getParent(), &media);
    EXPECT_EQ(media.getChild(0), t1);
    EXPECT_EQ(media.getChild(2), t2);
    EXPECT_EQ(media.getChild(3), nullptr);
    EXPECT_EQ(media.childrenByType(u"Title"), (std::vector<ModelNode*>{t1, t2}));

    std::vector<ModelNode*> titles;
    media.collectDescendantsByType(u"Title", titles);
    EXPECT_EQ(titles, (std::vector<ModelNode*>{t1, nested, t2}));
    std::vector<ModelNode*> sources;
    t1->collectDescendantsByType(u"Title", sources);
    EXPECT_EQ(sources, (std::vector<ModelNode*>{nested})); // not the node itself
    EXPECT_EQ(media.findByObjectIDAndType(source->getObjectID(), u"MediaSource"), source);
    EXPECT_EQ(media.findByObjectIDAndType(source->getObjectID(), u"Title"), nullptr);

    // Ownership moves to the caller. The detached tracks node and the source below it stay alive
    // through removed, which the checks after this line depend on.
    std::unique_ptr<ModelNode> removed = media.removeChild(tracks);
    EXPECT_EQ(removed.get(), tracks);
    EXPECT_EQ(tracks->getParent(), nullptr);
    EXPECT_EQ(media.getChildCount(), 2u);
    EXPECT_EQ(media.removeChild(source), nullptr); // not a direct child
}

TEST(ModelNode, FindByObjectIdReturnsTheFirstInPreOrder)
{
    Media root;
    root.setObjectID(1);
    auto* a = attachChild(root, std::make_unique<Title>());
    a->setObjectID(2);
    auto* a1 = attachChild(*a, std::make_unique<Chapter>());
    a1->setObjectID(7);
    auto* b = attachChild(root, std::make_unique<Title>());
    // Two nodes share id 7 here: setObjectID does not enforce uniqueness, so the order of the
    // search decides which one is found.
    b->setObjectID(7);

    EXPECT_EQ(root.findByObjectID(7), a1); // an earlier child's subtree before a later child
    EXPECT_EQ(root.findByObjectID(1), &root);
    EXPECT_EQ(root.findByObjectID(99), nullptr);
    a->setObjectID(7);
    EXPECT_EQ(root.findByObjectID(7), a); // a node before its children
    root.setObjectID(7);
    EXPECT_EQ(root.findByObjectID(7), &root);
}

TEST(ObjectIds, RenumberingGivesPreOrderPositionsAndRewritesReferences)
{
    // root -> (A -> (A1), B)
    KovaMediaManager root;
    root.setObjectID(40);
    auto* a = attachChild(root, std::make_unique<LanguageMenus>());
    a->setObjectID(50);
    auto* a1 = attachChild(*a, std::make_unique<KovaMediaMenu>());
    a1->setObjectID(60);
    auto* b = attachChild(root, std::make_unique<KovaMediaMenu>());
    b->setObjectID(70);

    // B is numbered last but referenced from the root, so its new id must be known before the
    // root's references are rewritten. The mapping is 40 to 0, 50 to 1, 60 to 2, 70 to 3.
    root.setStartingMenuID(70);   // B
    a->setStartingMenuID(60);     // A1; the root menu is left unset and follows it
    a1->setBackgroundVideoID(-1); // none stays none
    a1->setExitAction(12345);     // no node has it
    b->setEnterAction(50);

    renumberObjectIDs(root);

    EXPECT_EQ(root.getObjectID(), 0);
    EXPECT_EQ(a->getObjectID(), 1);
    EXPECT_EQ(a1->getObjectID(), 2);
    EXPECT_EQ(b->getObjectID(), 3);
    EXPECT_EQ(root.getStartingMenuID(), 3);
    EXPECT_EQ(a->getStartingMenuID(), 2);
    EXPECT_EQ(a->getRootMenuID(), 2);
    EXPECT_EQ(a1->getBackgroundVideoID(), -1);
    // A reference to an id that no node has becomes 0, which is also the root's new number; -1 is
    // kept apart and survives.
    EXPECT_EQ(a1->getExitAction(), 0);
    EXPECT_EQ(b->getEnterAction(), 1);
}

TEST(ObjectIds, EveryReferenceFieldFollowsTheRenumbering)
{
    KovaMediaManager root;
    root.setObjectID(100);
    auto* button = attachChild(root, std::make_unique<ButtonMenu>());
    button->setObjectID(101);
    auto* play = attachChild(root, std::make_unique<PlayFromCurrentOffsetAction>());
    play->setObjectID(102);
    auto* track = attachChild(root, std::make_unique<MediaTrack>());
    track->setObjectID(103);
    auto* select = attachChild(root, std::make_unique<SubtitleSelectAction>());
    auto* chapter = attachChild(root, std::make_unique<Chapter>());
    // MetaData and TitleMetaData have no reference set here to rewrite, but the update must still
    // know them, because it throws for a type it does not recognise.
    attachChild(root, std::make_unique<MetaData>());
    attachChild(root, std::make_unique<TitleMetaData>());

    // Old ids 100 to 103 become 0 to 3, the positions in pre-order. Up and down point at the
    // button itself and left at the root, so a reference may name its own node or an ancestor.
    button->setOverlayID(103);
    button->setSelectAction(102);
    button->setUpAction(101);
    button->setDownAction(101);
    button->setLeftAction(100);
    button->setRightAction(-1);
    play->setMediaObjectID(103);
    play->setTitleID(101);
    track->setMediaSourceID(102);
    track->setTranslationLookupID(100);
    select->setTitleID(103);
    chapter->setTranslationLookupID(102);

    renumberObjectIDs(root);
    EXPECT_EQ(button->getOverlayID(), 3);
    EXPECT_EQ(button->getSelectAction(), 2);
    EXPECT_EQ(button->getUpAction(), 1);
    EXPECT_EQ(button->getDownAction(), 1);
    EXPECT_EQ(button->getLeftAction(), 0);
    EXPECT_EQ(button->getRightAction(), -1);
    EXPECT_EQ(play->getMediaObjectID(), 3);
    EXPECT_EQ(play->getTitleID(), 1);
    EXPECT_EQ(track->getMediaSourceID(), 2);
    EXPECT_EQ(track->getTranslationLookupID(), 0);
    EXPECT_EQ(select->getTitleID(), 3);
    EXPECT_EQ(chapter->getTranslationLookupID(), 2);
}

TEST(ObjectIds, AnUnknownTypeStopsTheUpdate)
{
    Media root;
    // A plain ModelNode can carry an arbitrary name. The update has no rule for this one and
    // throws rather than passing the node over, so a new node type has to be added there as well.
    attachChild(root, std::make_unique<ModelNode>(u"MediaSourceExternal"));
    try {
        renumberObjectIDs(root);
        FAIL() << "no exception";
    } catch (const KovaException& e) {
        EXPECT_EQ(e.message(), "Unhandled tag : MediaSourceExternal in KovaMediaGenerator::updateObjectID");
    }
}

TEST(ModelNode, VeryDeepTreesAreWalkedAndFreedWithoutRecursion)
{
    // One call frame per level at this depth would exhaust a usual thread stack, so the search,
    // the collecting, the renumbering and the destructor have to keep their pending nodes off the
    // call stack.
    constexpr int kDepth = 1000000;
    auto root = std::make_unique<Title>();
    ModelNode* last = root.get();
    for (int i = 0; i < kDepth; ++i) last = attachChild(*last, std::make_unique<Title>());
    // The search has to go down all the way to meet this id.
    last->setObjectID(-77);
    EXPECT_EQ(root->findByObjectID(-77), last);
    std::vector<ModelNode*> all;
    root->collectDescendantsByType(u"Title", all);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kDepth));
    renumberObjectIDs(*root);
    // The tree has kDepth + 1 nodes. The root gets 0 and the deepest kDepth; the collection above
    // counts kDepth because it leaves out the starting node.
    EXPECT_EQ(last->getObjectID(), kDepth);
    root.reset(); // the sanitizer build checks that every node is freed once
}

} // namespace
} // namespace kova
