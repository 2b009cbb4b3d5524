// A whole model through every form: model XML, the model file, the MENU chunk
// and back to model XML.
#include "model/MetadataNodes.h"
#include "model/MenuChunkUtility.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "model/ModelXmlWriter.h"
#include "model/ObjectIds.h"
#include "tests/model/SampleModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

// Resets what the MENU chunk does not store: metadata, the media sources'
// type and location, the tracks' source track and stream name, the version
// texts.
void dropUnstoredFields(ModelNode& root)
{
    while (!root.childrenByType(u"MetaData").empty()) root.removeChild(root.childrenByType(u"MetaData").front());
    root.forEachPreOrder([](ModelNode& node, std::size_t) {
        if (auto* s = dynamic_cast<MediaSource*>(&node)) {
            s->setMediaType(u"");
            s->setLocation(u"");
        } else if (auto* t = dynamic_cast<MediaTrack*>(&node)) {
            t->setSourceTrackID(u"none");
            t->setStrn("");
        } else if (auto* m = dynamic_cast<KovaMediaManager*>(&node)) {
            m->setVersion(u"1.0");
        }
    });
}

TEST(RoundTrip, ModelXmlFileChunkAndBackKeepTheText)
{
    test::ScratchDir dir;
    std::unique_ptr<KovaMediaManager> built = test::sampleModel();
    const std::u16string original = modelXmlText(*built);

    // Model XML file and back: the same text, metadata and all.
    const std::string path = dir.file("sample.v1.xml");
    writeModelFile(*built, path);
    std::unique_ptr<ModelNode> loaded = loadModelFile(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(modelXmlText(*loaded), original);

    // MENU chunk and back: the same text apart from what the chunk does not hold.
    const std::vector<std::uint8_t> chunk = MenuChunkUtility::serializeMenu(*loaded, 0);
    std::unique_ptr<ModelNode> parsed = MenuChunkUtility::parseMenu(chunk);
    dropUnstoredFields(*loaded);
    EXPECT_EQ(modelXmlText(*parsed), modelXmlText(*loaded));
    EXPECT_NE(modelXmlText(*loaded), original); // the sample does hold unstored fields

    // The chunk of the parsed model is the same chunk.
    EXPECT_EQ(MenuChunkUtility::serializeMenu(*parsed, 0), chunk);
}

TEST(RoundTrip, RenumberedModelsStayConsistent)
{
    std::unique_ptr<KovaMediaManager> model = test::sampleModel();
    renumberObjectIDs(*model);
    // Every reference still names a node of the right type.
    auto* manager = model.get();
    EXPECT_NE(manager->findByObjectIDAndType(manager->getStartingMenuID(), u"KovaMediaMenu"), nullptr);
    std::vector<ModelNode*> plays;
    model->collectDescendantsByType(u"PlayAction", plays);
    ASSERT_FALSE(plays.empty());
    for (ModelNode* node : plays) {
        auto* play = dynamic_cast<PlayAction*>(node);
        EXPECT_NE(model->findByObjectIDAndType(play->getTitleID(), u"Title"), nullptr);
        EXPECT_NE(model->findByObjectID(play->getMediaObjectID()), nullptr);
    }
    std::vector<ModelNode*> tracks;
    model->collectDescendantsByType(u"MediaTrack", tracks);
    for (ModelNode* node : tracks) {
        auto* track = dynamic_cast<MediaTrack*>(node);
        EXPECT_NE(model->findByObjectIDAndType(track->getMediaSourceID(), u"MediaSource"), nullptr);
    }
    // Renumbering twice changes nothing more.
    const std::u16string once = modelXmlText(*model);
    renumberObjectIDs(*model);
    EXPECT_EQ(modelXmlText(*model), once);
}

} // namespace
} // namespace kova
