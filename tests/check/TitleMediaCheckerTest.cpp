/*
 * Runs TitleMediaChecker over small in-memory models whose titles name media files on disk. The
 * tests build the tree with addTitle, check it from the root and then look at the child count, the
 * segment numbers and the ids that play actions refer to. Console output is captured around each
 * check. The cases are a lone title, two of the same make, two that differ and a file that cannot
 * be opened.
 */
#include <gtest/gtest.h>

#include <string>

#include "check/TitleMediaChecker.h"
#include "core/Console.h"
#include "core/KovaException.h"
#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "tests/support/TestSupport.h"

using namespace kova;

namespace {

struct Model {
    KovaMediaManager root;
    Media* media = attachChild(root, std::make_unique<Media>());
    // These pointers do not own their nodes: the tree took each one over as a unique_ptr.
    std::vector<Title*> titles;
    std::vector<MediaSource*> sources;

    Title* addTitle(const std::string& file)
    {
        auto* title = attachChild(*media, std::make_unique<Title>());
        auto* source = attachChild(*title, std::make_unique<MediaSource>());
        source->setMediaType(u"featureAvi");
        source->setLocation(std::u16string(file.begin(), file.end()));
        auto* video = attachChild(*title, std::make_unique<MediaTrack>());
        video->setType(u"video");
        // The track names its source by object id, not by its place in the tree, so the source has
        // to exist first.
        video->setMediaSourceID(source->getObjectID());
        titles.push_back(title);
        sources.push_back(source);
        return title;
    }
};

// The capture ends here if check returns; a test that expects an exception has to end it in its
// own handler.
bool runCheck(ModelNode& root)
{
    console().beginCapture();
    TitleMediaChecker checker;
    const bool changed = checker.check(root);
    console().endCapture();
    return changed;
}

} // namespace

TEST(TitleMediaChecker, OneTitleIsLeftAlone)
{
    Model m;
    m.addTitle(test::mediaFixture("av_xvid_mp3.avi"));
    EXPECT_FALSE(runCheck(m.root));
    EXPECT_EQ(m.media->getChildCount(), 1u);
}

TEST(TitleMediaChecker, TitlesOfTheSameMakeAreMergedIntoTheFirst)
{
    Model m;
    Title* first = m.addTitle(test::mediaFixture("av_xvid_mp3.avi"));
    Title* second = m.addTitle(test::mediaFixture("av_xvid_mp3.avi"));
    // Read before the check, which takes the second title out of the media node.
    const std::int32_t secondId = second->getObjectID();
    auto* action = attachChild(m.root, std::make_unique<Action>());
    auto* play = attachChild(*action, std::make_unique<PlayAction>());
    play->setTitleID(secondId);
    play->setMediaObjectID(secondId);

    EXPECT_TRUE(runCheck(m.root));
    ASSERT_EQ(m.media->getChildCount(), 1u);
    EXPECT_EQ(m.media->getChild(0), first);
    EXPECT_EQ(m.sources[0]->getSegment(), 0u);
    EXPECT_EQ(m.sources[1]->getSegment(), 1u);
    EXPECT_EQ(m.sources[1]->getParent(), first);
    const auto chapters = first->childrenByType(type::Chapter);
    ASSERT_EQ(chapters.size(), 1u);
    const auto moved = chapters[0]->childrenByType(type::MediaTrack);
    ASSERT_EQ(moved.size(), 1u);
    const auto* video = static_cast<const MediaTrack*>(moved[0]);
    EXPECT_EQ(video->getStartFrame(), 150); // after the first title's 150 frames
    // The end frame is inclusive: 150 + 150 - 1 = 299. The start of 6.0 seconds is 150 frames at
    // 25 a second.
    EXPECT_EQ(video->getEndFrame(), 299);
    EXPECT_DOUBLE_EQ(video->getStartTime(), 6.0);
    EXPECT_EQ(play->getTitleID(), first->getObjectID());
    EXPECT_EQ(play->getMediaObjectID(), chapters[0]->getObjectID());
}

TEST(TitleMediaChecker, DifferentMediaLeaveTheModelUnchanged)
{
    Model m;
    m.addTitle(test::mediaFixture("av_xvid_mp3.avi"));
    m.addTitle(test::mediaFixture("av_xvid_mp3_ac3.avi"));
    EXPECT_FALSE(runCheck(m.root));
    EXPECT_EQ(m.media->getChildCount(), 2u);
    EXPECT_EQ(m.sources[1]->getSegment(), 0u);
}

TEST(TitleMediaChecker, UnreadableMediaThrow)
{
    Model m;
    m.addTitle(test::mediaFixture("av_xvid_mp3.avi"));
    m.addTitle("/nonexistent/b.avi");
    console().beginCapture();
    try {
        TitleMediaChecker().check(m.root);
        console().endCapture();
        // FAIL returns from the test, so the capture has to be ended before it.
        FAIL() << "no exception";
    } catch (const KovaException& e) {
        console().endCapture();
        EXPECT_EQ(e.message(), "Unable to open file : /nonexistent/b.avi");
    }
}
