// The pictures of a menu preview: overlays laid where their packets say, each
// button in its normal and highlighted look, outlines, the first picture of
// the menu video; the page's data; the files kmfpreview refuses.
#include "tests/preview/PreviewSupport.h"

#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "preview/MenuFileReader.h"
#include "preview/MenuPicture.h"
#include "preview/MenuPreview.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace kova {
namespace {

using test::ScratchDir;

constexpr Rgb kGrey{90, 90, 90};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

// A full-frame overlay whose pixels are set by rectangle: (left, top, width,
// height, colour index).
struct Paint {
    int left, top, width, height, index;
};
OverlayPicture overlay(int width, int height, const std::vector<Paint>& paints)
{
    OverlayPicture o;
    o.bitmap = SubtitleBitmap(width, height);
    for (const Paint& p : paints)
        for (int y = p.top; y < p.top + p.height; ++y)
            for (int x = p.left; x < p.left + p.width; ++x)
                o.bitmap.setPixel(x, height - 1 - y, static_cast<std::uint8_t>(p.index));
    o.palette[0] = Rgb{0, 0, 0};
    o.palette[1] = Rgb{32, 32, 32};
    o.palette[2] = kWhite;
    o.palette[3] = kRed;
    return o;
}

// Two buttons side by side on a 40 x 12 grey frame: A at (2, 2), B at (22,
// 2), both 10 x 6. A pixel at x = 0 lies nearest A, one at x = 39 nearest B.
TEST(MenuPicture, EachButtonTakesItsLookFromThePictureAPlayerShows)
{
    const RgbImage frame(40, 12, kGrey);
    const Paint aNormal{2, 2, 10, 6, 2}, aHigh{2, 2, 10, 6, 3}, bNormal{22, 2, 10, 6, 2}, bHigh{22, 2, 10, 6, 3};
    const Paint aSpill{0, 4, 2, 1, 3}; // a highlight that spills left of A's rectangle
    struct Case {
        const char* name;
        std::vector<std::vector<Paint>> overlays;
        std::vector<int> overlayOf; // per button
        Rgb normalA, normalB, highA, highB;
    } cases[] = {
        // Labels drawn in every picture, the selected one highlighted.
        {"every label in every picture",
         {{aHigh, bNormal, aSpill}, {aNormal, bHigh}},
         {0, 1},
         kWhite,
         kWhite,
         kRed,
         kRed},
        // Only the selected button's frame is drawn: unselected buttons show the video.
        {"only the selected button drawn", {{aHigh, aSpill}, {bHigh}}, {0, 1}, kGrey, kGrey, kRed, kRed},
        // One picture for both: always on screen, in both looks.
        {"one picture shared", {{aHigh, bNormal}}, {0, 0}, kRed, kWhite, kRed, kWhite},
        // No overlay at all.
        {"no overlays", {}, {-1, -1}, kGrey, kGrey, kGrey, kGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OverlayPicture> overlays;
        for (const auto& paints : c.overlays) overlays.push_back(overlay(40, 12, paints));
        std::vector<ButtonArea> buttons{{"A", 2, 2, 10, 6, c.overlayOf[0]}, {"B", 22, 2, 10, 6, c.overlayOf[1]}};
        const RgbImage normal = composeButtons(frame, buttons, overlays, false);
        const RgbImage high = composeButtons(frame, buttons, overlays, true);
        EXPECT_EQ(normal.at(5, 4), c.normalA);
        EXPECT_EQ(normal.at(25, 4), c.normalB);
        EXPECT_EQ(high.at(5, 4), c.highA);
        EXPECT_EQ(high.at(25, 4), c.highB);
        // Outside every overlay the video shows.
        EXPECT_EQ(high.at(16, 10), kGrey);
        EXPECT_EQ(normal.at(16, 10), kGrey);
        // A's spill is A's: highlighted with A, never in the normal look.
        if (c.overlays.size() == 2 && c.overlayOf[0] == 0) {
            EXPECT_EQ(high.at(0, 4), kRed);
            EXPECT_EQ(normal.at(0, 4), kGrey);
        }
    }
}

TEST(MenuPicture, OverlayPacketLandsAtItsPlaceTopRowFirst)
{
    // A 6 x 4 picture whose top-left pixel is 3 and bottom-right pixel 1,
    // placed at (100, 50).
    SubtitleBitmap bitmap(6, 4);
    bitmap.setPixel(0, 3, 3); // row 3 is the top
    bitmap.setPixel(5, 0, 1);
    std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(bitmap);
    ASSERT_TRUE(packet);
    packet->left = 100;
    packet->top = 50;
    packet->right = 105;
    packet->bottom = 53;
    const std::uint8_t palette[12] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::copy(std::begin(palette), std::end(palette), packet->palette);
    const std::vector<std::uint8_t> bytes = serializeSubtitlePacket(*packet);
    std::optional<OverlayPicture> o = decodeOverlay(bytes);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->indexAt(100, 50), 3);
    EXPECT_EQ(o->indexAt(105, 53), 1);
    EXPECT_EQ(o->indexAt(101, 50), 0);
    EXPECT_EQ(o->indexAt(99, 50), 0);
    EXPECT_EQ(o->indexAt(106, 53), 0);
    EXPECT_EQ(o->palette[3], (Rgb{7, 8, 9}));

    const RgbImage frame(200, 100, kGrey);
    const RgbImage shown = composeSelected(frame, &*o);
    EXPECT_EQ(shown.at(100, 50), (Rgb{7, 8, 9}));
    EXPECT_EQ(shown.at(105, 53), (Rgb{1, 2, 3}));
    EXPECT_EQ(shown.at(102, 51), kGrey);

    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 20);
    EXPECT_FALSE(decodeOverlay(cut));
}

const ModelNode* byID(const ModelNode& root, std::int32_t id)
{
    return const_cast<ModelNode&>(root).findByObjectID(id);
}

// The first picture of a video, decoded by the ffmpeg program.
RgbImage ffmpegFirstPicture(const std::string& video, const ScratchDir& dir)
{
    const std::string png = dir.file(std::filesystem::path(video).stem().string() + "-ffmpeg.png");
    const test::ProcessResult run =
        test::runProgram("ffmpeg", {"-v", "error", "-y", "-i", video, "-frames:v", "1", "-pix_fmt", "rgb24", png});
    if (run.exitCode != 0) throw std::runtime_error("ffmpeg cannot decode " + video + ": " + run.output);
    return test::readPng(png);
}

double meanDifference(const RgbImage& a, const RgbImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.at(x, y), q = b.at(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * a.width() * a.height());
}

// The demo's files through the whole preview: the first picture is the menu
// video's, each button's own overlay appears highlighted around it where the
// packet puts it, the normal look differs, the outline is there.
TEST(Preview, DemoMenusShowTheirOverlaysWhereTheModelSays)
{
    ScratchDir dir;
    const test::DemoFiles& demo = test::demoFiles();
    struct Case {
        std::string file;
        std::string label;
        // The background video of the first menu of each language group of
        // the first model, by group.
        std::vector<std::string> backgrounds;
    } cases[] = {
        {demo.sample, "sample", {"menu_main_en.avi", "menu_main_fr.avi"}},
        {demo.header, "header", {"header_background.avi", "header_background.avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = dir.file(c.label);
        writePreview(c.file, out, [](const std::string&) {});
        ASSERT_TRUE(std::filesystem::exists(out + "/index.html"));

        const std::vector<MenuModel> models = readMenuModels(c.file);
        const ModelNode& root = *models[0].root;
        const std::vector<ModelNode*> groups = root.childrenByType(type::LanguageMenus);
        ASSERT_EQ(groups.size(), c.backgrounds.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const auto* group = nodeAs<LanguageMenus>(groups[g], type::LanguageMenus);
            const auto* menu = nodeAs<KovaMediaMenu>(byID(root, group->getStartingMenuID()), type::KovaMediaMenu);
            ASSERT_TRUE(menu);
            const std::string base = out + "/menu-0-" + std::to_string(menu->getObjectID()) + "-";
            const RgbImage plain = test::readPng(base + "plain.png");
            const RgbImage normal = test::readPng(base + "normal.png");
            const RgbImage high = test::readPng(base + "highlighted.png");
            const RgbImage reference = ffmpegFirstPicture(test::examplesDir() + "/media/" + c.backgrounds[g], dir);
            ASSERT_EQ(plain.width(), reference.width());
            ASSERT_EQ(plain.height(), reference.height());
            EXPECT_LT(meanDifference(plain, reference), 2.0) << "not the first picture of " << c.backgrounds[g];

            // The overlay packets of the menu video, by the model's overlay tracks.
            const auto* videoTrack = nodeAs<MediaTrack>(byID(root, menu->getBackgroundVideoID()), type::MediaTrack);
            const auto* source = nodeAs<MediaSource>(byID(root, videoTrack->getMediaSourceID()), type::MediaSource);
            const MenuVideo video = readMenuVideo(c.file, source->getEmbeddedOffset(), source->getEmbeddedSize(),
                                                  streamNumberOfTrack(videoTrack->getTrackID()), 1);
            std::vector<const ButtonMenu*> buttons;
            for (const ModelNode* n : menu->childrenByType(type::ButtonMenu))
                buttons.push_back(nodeAs<ButtonMenu>(n, type::ButtonMenu));
            ASSERT_GE(buttons.size(), 2u);
            for (const ButtonMenu* button : buttons) {
                SCOPED_TRACE("button " + std::to_string(button->getObjectID()));
                const auto* rect = nodeAs<MenuRectangle>(button->getChild(0), type::MenuRectangle);
                ASSERT_TRUE(rect);
                const auto* track = nodeAs<MediaTrack>(byID(root, button->getOverlayID()), type::MediaTrack);
                ASSERT_TRUE(track);
                const auto& packets = video.overlays.at(streamNumberOfTrack(track->getTrackID()));
                const auto own = decodeOverlay(packets.at(static_cast<std::size_t>(track->getStartFrame())));
                ASSERT_TRUE(own);
                // Pixels of the button's own picture in and around its
                // rectangle (nearer to it than to any other button), in its
                // left half and off the outline's lines: highlighted in the
                // packet's colour there.
                const int left = rect->getLeft(), top = rect->getTop();
                const int bottom = top + rect->getHeight();

                auto nearest = [&](int x, int y) {
                    auto distance = [&](const ButtonMenu* other) {
                        const auto* r = nodeAs<MenuRectangle>(other->getChild(0), type::MenuRectangle);
                        const int dx = std::max({r->getLeft() - x, 0, x - (r->getLeft() + r->getWidth() - 1)});
                        const int dy = std::max({r->getTop() - y, 0, y - (r->getTop() + r->getHeight() - 1)});
                        return dx * dx + dy * dy;
                    };
                    const int mine = distance(button);
                    for (const ButtonMenu* other : buttons)
                        if (other != button && distance(other) <= mine) return false;
                    return true;
                };
                auto onAnOutline = [&](int x, int y) {
                    for (const ButtonMenu* other : buttons) {
                        const auto* r = nodeAs<MenuRectangle>(other->getChild(0), type::MenuRectangle);
                        const int l = r->getLeft() - 1, t = r->getTop() - 1;
                        const int rr = r->getLeft() + r->getWidth(), bb = r->getTop() + r->getHeight();
                        if ((x == l || x == rr) && y >= t && y <= bb) return true;
                        if ((y == t || y == bb) && x >= l && x <= rr) return true;
                    }
                    return false;
                };
                int checked = 0, differing = 0;
                for (int y = top - 6; y < bottom + 6; ++y)
                    for (int x = left - 6; x < left + rect->getWidth() / 2; ++x) {
                        if (onAnOutline(x, y) || !nearest(x, y)) continue;
                        const int index = own->indexAt(x, y);
                        if (index == 0) continue;
                        ++checked;
                        EXPECT_EQ(high.at(x, y), own->palette[index]) << x << "," << y;
                        if (!(normal.at(x, y) == high.at(x, y))) ++differing;
                    }
                EXPECT_GT(checked, 20);
                EXPECT_GT(differing, checked / 2) << "the normal look is the highlighted one";
                // The dashed outline starts with a dash at the top-left corner.
                for (int step = 0; step < 4; ++step) {
                    EXPECT_EQ(high.at(rect->getLeft() - 1 + step, rect->getTop() - 1), kOutlineColour);
                    EXPECT_EQ(normal.at(rect->getLeft() - 1, rect->getTop() - 1 + step), kOutlineColour);
                }
            }
        }
    }
}

// The header menu of the example read back from the built file: every
// label, in its own overlay picture, stands at least 1/20 of the picture high
// and centred on it; the buttons of a page stand in one centred column; a
// chapter menu's Escape leads back to the title menu, to its title's button.
TEST(Preview, HeaderMenuReadBackReadsFromAcrossTheRoom)
{
    const std::string file = test::demoFiles().header;
    const std::vector<MenuModel> models = readMenuModels(file);
    ASSERT_TRUE(models[0].inFirstTitle);
    ModelNode& root = *models[0].root;
    std::vector<ModelNode*> menus;
    root.collectDescendantsByType(type::KovaMediaMenu, menus);
    ASSERT_EQ(menus.size(), 4u); // per language: titles, and the feature's chapters
    int chapterMenus = 0;
    for (const ModelNode* node : menus) {
        const auto* menu = nodeAs<KovaMediaMenu>(node, type::KovaMediaMenu);
        SCOPED_TRACE(toUtf8(menu->getMenuName()));
        const auto* videoTrack = nodeAs<MediaTrack>(byID(root, menu->getBackgroundVideoID()), type::MediaTrack);
        const auto* source = nodeAs<MediaSource>(byID(root, videoTrack->getMediaSourceID()), type::MediaSource);
        const MenuVideo video = readMenuVideo(file, source->getEmbeddedOffset(), source->getEmbeddedSize(),
                                              streamNumberOfTrack(videoTrack->getTrackID()), 1);
        const int width = video.video.width, height = video.video.height;
        std::vector<const ButtonMenu*> column;
        for (const ModelNode* n : menu->childrenByType(type::ButtonMenu)) {
            const auto* button = nodeAs<ButtonMenu>(n, type::ButtonMenu);
            const auto* rect = nodeAs<MenuRectangle>(button->getChild(0), type::MenuRectangle);
            const auto* track = nodeAs<MediaTrack>(byID(root, button->getOverlayID()), type::MediaTrack);
            ASSERT_TRUE(rect && track);
            const auto own = decodeOverlay(video.overlays.at(streamNumberOfTrack(track->getTrackID()))
                                               .at(static_cast<std::size_t>(track->getStartFrame())));
            ASSERT_TRUE(own);
            // The highlighted label: the pixels of the highlight's body colour.
            int top = height, bottom = -1, left = width, right = -1;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (own->indexAt(x, y) == 3) {
                        top = std::min(top, y), bottom = std::max(bottom, y);
                        left = std::min(left, x), right = std::max(right, x);
                    }
            ASSERT_GE(bottom, 0) << "no highlighted label";
            EXPECT_GE(bottom - top + 1, height / 20);
            EXPECT_GE(top, rect->getTop());
            EXPECT_LE(bottom, rect->getTop() + rect->getHeight());
            EXPECT_NEAR((left + right) / 2.0, width / 2.0, 3.0);
            EXPECT_GE(rect->getTop(), height / 10);
            EXPECT_LE(rect->getTop() + rect->getHeight(), height - height / 10);
            column.push_back(button);
        }
        for (const ButtonMenu* button : column) {
            const auto* rect = nodeAs<MenuRectangle>(button->getChild(0), type::MenuRectangle);
            EXPECT_NEAR(rect->getLeft() + rect->getWidth() / 2.0, width / 2.0, 1.0);
        }
        if (menu->getMenuType() != u"chapter") continue;
        ++chapterMenus;
        const ModelNode* exit = byID(root, menu->getExitAction());
        ASSERT_TRUE(exit);
        ASSERT_EQ(exit->getChildCount(), 2u);
        const auto* toMenu = nodeAs<MenuTransitionAction>(exit->getChild(0), type::MenuTransitionAction);
        const auto* toButton = nodeAs<ButtonTransitionAction>(exit->getChild(1), type::ButtonTransitionAction);
        ASSERT_TRUE(toMenu && toButton);
        const auto* titleMenu = nodeAs<KovaMediaMenu>(byID(root, toMenu->getMenuID()), type::KovaMediaMenu);
        ASSERT_TRUE(titleMenu);
        EXPECT_EQ(titleMenu->getMenuType(), u"other");
        const ModelNode* titleButton = byID(root, toButton->getButtonMenuID());
        ASSERT_TRUE(titleButton);
        EXPECT_EQ(titleButton->getParent(), titleMenu);
        // That button is the one that opens this chapter menu.
        const ModelNode* select = byID(root, nodeAs<ButtonMenu>(titleButton, type::ButtonMenu)->getSelectAction());
        ASSERT_TRUE(select);
        const auto* opens = nodeAs<MenuTransitionAction>(select->getChild(0), type::MenuTransitionAction);
        ASSERT_TRUE(opens);
        EXPECT_EQ(opens->getMenuID(), menu->getObjectID());
    }
    EXPECT_EQ(chapterMenus, 2);
}

TEST(Preview, PageDataHasASectionPerLanguageAndTheModelsNames)
{
    const std::vector<MenuModel> models = readMenuModels(test::demoFiles().header);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_TRUE(models[0].inFirstTitle);
    EXPECT_FALSE(models[1].inFirstTitle);
    const nlohmann::json data = pageData(models, {}, "sample_header.kova");
    ASSERT_EQ(data["models"].size(), 2u);
    EXPECT_EQ(data["models"][0]["label"], "Header menu");
    EXPECT_EQ(data["models"][1]["label"], "Menus");
    for (std::size_t m = 0; m < 2; ++m) {
        const auto& sections = data["models"][m]["sections"];
        ASSERT_EQ(sections.size(), 2u);
        EXPECT_EQ(sections[0]["language"], "en");
        EXPECT_EQ(sections[1]["language"], "fr");
        const auto groups = models[m].root->childrenByType(type::LanguageMenus);
        for (std::size_t s = 0; s < 2; ++s) {
            const auto* group = nodeAs<LanguageMenus>(groups[s], type::LanguageMenus);
            EXPECT_EQ(sections[s]["start"], nodeKey(m, group->getStartingMenuID()));
            std::vector<ModelNode*> menus;
            group->collectDescendantsByType(type::KovaMediaMenu, menus);
            EXPECT_EQ(sections[s]["menus"].size(), menus.size());
        }
    }
    // Labels: the button's text where the model has one, else its place.
    const auto& header = data["models"][0]["sections"][0];
    const auto& titleMenu = data["menus"][header["start"].get<std::string>()];
    EXPECT_EQ(data["buttons"][titleMenu["buttons"][0].get<std::string>()]["name"], "The Feature");
    const auto& main = data["menus"][data["models"][1]["sections"][1]["start"].get<std::string>()];
    EXPECT_EQ(data["buttons"][main["buttons"][2].get<std::string>()]["name"], "Button 3");
    // Title names in every language, for the play panel.
    bool found = false;
    for (const auto& [key, title] : data["titles"].items())
        if (title["names"].value("fr", "") == "Le Film & ses Épisodes") found = true;
    EXPECT_TRUE(found);
    // Nothing in the data can end the page's script element.
    EXPECT_EQ(pageHtml(nlohmann::json{{"x", "</script><b>"}}).find("</script><b>"), std::string::npos);
}

// Without a project the page names tracks as the file does: each title's
// stream names, read from the title's own AVI header in the file, whichever
// model names the title.
TEST(Preview, TracksCarryTheStreamNamesOfTheirTitles)
{
    const std::string file = test::demoFiles().header;
    const std::vector<MenuModel> models = readMenuModels(file);
    PreviewNames names;
    names.streams = titleStreamNames(file, models);
    const nlohmann::json data = pageData(models, {}, "sample_header.kova", names);
    int features = 0, extras = 0;
    for (const auto& [key, title] : data["titles"].items()) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(title["author"].is_null());
        if (title["names"].value("en", "") == "The Feature") {
            ++features;
            EXPECT_EQ(title["audio"]["01wb"].value("stream", ""), "Audio - en-US;02");
            EXPECT_EQ(title["audio"]["02wb"].value("stream", ""), "Audio - fr-FR;02");
            EXPECT_EQ(title["subtitle"]["04sb"].value("stream", ""), "Subtitle - fr-FR;02");
        } else {
            ++extras;
            EXPECT_EQ(title["audio"]["01wb"].value("stream", ""), "Audio - en-US;01");
        }
    }
    EXPECT_EQ(features, 2); // in the header menu and in the menus
    EXPECT_EQ(extras, 2);
}

TEST(KmfPreviewTool, RefusesFilesItCannotShowNamingFileAndCause)
{
    ScratchDir dir;
    const std::string text = dir.file("notes.kova");
    std::ofstream(text) << "these are notes, not a media file\n";
    const std::string title = dir.file("title.kova");
    std::filesystem::copy_file(test::examplesDir() + "/media/video_only.avi", title);
    // The example build cut inside its first menu video.
    const std::string cut = dir.file("cut.kova");
    std::vector<std::uint8_t> bytes = test::readWholeFile(test::demoFiles().sample);
    const std::string whole(bytes.begin(), bytes.end());
    const std::size_t menuVideo = whole.find("MRIF");
    ASSERT_NE(menuVideo, std::string::npos);
    bytes.resize(menuVideo + 3000);
    test::writeWholeFile(cut, bytes);
    std::filesystem::create_directory(dir.file("folder.kova"));

    struct Case {
        std::string input;
        std::string cause;
    } cases[] = {
        {text, text + " is not an interactive media file: it does not begin with a RIFF header"},
        {title, title + " holds no menus: it is a plain title"},
        {dir.file("missing.kova"), "Cannot read " + dir.file("missing.kova") + ": no such file"},
        {dir.file("folder.kova"), "Cannot read " + dir.file("folder.kova") + ": it is a folder, not a file"},
        {cut, "Cannot read " + cut + " (the menu video at offset " + std::to_string(menuVideo) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = dir.file("out");
        const test::ProcessResult run = test::runProgram(KMFPREVIEW_BIN, {c.input, "-o", out});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("kmfpreview: " + c.cause), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out + "/index.html"));
    }
}

// A project that is not the one the file was built from is refused before
// anything is written, naming the project and what does not match.
TEST(KmfPreviewTool, RefusesAProjectThatDoesNotDescribeTheFile)
{
    ScratchDir dir;
    const std::string sample = test::demoFiles().sample;
    const std::vector<std::uint8_t> example = test::readWholeFile(test::examplesDir() + "/project.xml");
    std::string text(example.begin(), example.end());
    const std::string notes = dir.file("notes.xml");
    std::ofstream(notes) << "<Notes>not a project</Notes>\n";
    // The example without its second title.
    const std::string oneTitle = dir.file("one_title.xml");
    const std::size_t extra = text.find("<Title Name=\"Extra\"");
    const std::size_t extraEnd = text.find("</Title>", extra) + std::string("</Title>").size();
    ASSERT_NE(extra, std::string::npos);
    std::ofstream(oneTitle) << text.substr(0, extra) + text.substr(extraEnd);
    // The example with one button fewer in its French chapter menu.
    const std::string fewer = dir.file("fewer.xml");
    const std::size_t back = text.find("<Button Name=\"Retour\"");
    const std::size_t backEnd = text.find("</Button>", back) + std::string("</Button>").size();
    std::ofstream(fewer) << text.substr(0, back) + text.substr(backEnd);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {{"--project", dir.file("missing.xml")},
         1,
         "Cannot read the project " + dir.file("missing.xml") + ": No such file"},
        {{"--project", notes}, 1, notes + " is no authoring project: it has no KovaMediaFile element"},
        {{"--project", oneTitle},
         1,
         oneTitle + " does not describe the menus of " + sample + ": it lists 1 title(s), the file holds 2"},
        {{"--project", fewer},
         1,
         fewer + " does not describe the menus of " + sample +
             ": its menu ChapitresFr has 2 button(s), the file's "
             "menu in that place 3; give the project the file was built from"},
        {{"--project"}, 2, "--project needs the project file after it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string out = dir.file("out");
        std::vector<std::string> args = {sample, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ProcessResult run = test::runProgram(KMFPREVIEW_BIN, args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out + "/index.html"));
    }
}

// A file the user may not read: refused with the system's reason. Run as
// another user when the tests run as root, for whom permissions do not
// apply; that user runs a copy of the program, since the build folder may be
// closed to it.
TEST(KmfPreviewTool, RefusesAFileItMayNotReadWithTheSystemsReason)
{
    ScratchDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string locked = dir.file("locked.kova");
    test::writeWholeFile(locked, test::readWholeFile(test::demoFiles().sample));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const std::string out = dir.file("out");
    test::ProcessResult run;
    if (::geteuid() == 0) {
        const std::string copy = dir.file("kmfpreview");
        std::filesystem::copy_file(KMFPREVIEW_BIN, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec |
                                               std::filesystem::perms::others_read);
        run =
            test::runProgram("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", copy, locked, "-o", out});
    } else {
        run = test::runProgram(KMFPREVIEW_BIN, {locked, "-o", out});
    }
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("kmfpreview: Cannot read " + locked + ": Permission denied"), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(out + "/index.html"));
}

} // namespace
} // namespace kova
