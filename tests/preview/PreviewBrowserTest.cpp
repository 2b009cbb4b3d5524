// The preview page in a real browser: headless chromium loads index.html
// from the disk, the page follows every button by a click and along each
// arrow key and writes what it showed into the page; the expectation comes
// from the models read with the model library. Screenshots of the page are
// kept in the build folder (artifacts/).
#include "tests/preview/PreviewSupport.h"

#include "tests/disc/DiscFixture.h"

#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <cstring>
#include <regex>
#include <sstream>

namespace kova {
namespace {

using nlohmann::json;

// The form in which the page names menus, buttons and titles: object 12 of the first model is
// "0:12". The model's index is part of it because two models may use the same ID.
std::string key(std::size_t model, std::int32_t id) { return std::to_string(model) + ":" + std::to_string(id); }

std::string artifacts()
{
    std::filesystem::create_directories(KOVA_ARTIFACT_DIR);
    return KOVA_ARTIFACT_DIR;
}

std::vector<std::string> chromiumArgs(const std::string& profile)
{
    return {"120",
            "chromium",
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--user-data-dir=" + profile,
            "--enable-logging=stderr",
            "--v=0",
            "--virtual-time-budget=10000"};
}

// Lines the page wrote to the browser's console (errors, uncaught exceptions).
std::vector<std::string> consoleLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find(":CONSOLE") != std::string::npos) lines.push_back(line);
    return lines;
}

std::string unescapeHtml(std::string text)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += std::strlen(to))
            text.replace(at, std::strlen(from), to);
    return text;
}

// What an action (a button's select action, a menu's exit action) should
// show, from the model: a play panel for a play action (title, chapter or
// title, resume, and the tracks this action selects for that title), else the
// menu a transition leads to with the button selected there, else the same
// menu with the button a button transition names, else nothing changes.
// selected: the button selected when the action runs (-1 for none).
json expectedResult(const ModelNode& root, std::size_t m, const KovaMediaMenu& menu, std::int32_t actionID,
                    std::int32_t selected)
{
    auto& r = const_cast<ModelNode&>(root);
    const ModelNode* action = r.findByObjectIDAndType(actionID, type::Action);
    std::int32_t toMenu = -1, toButton = -1;
    json play = nullptr;
    std::map<std::int32_t, std::string> audio, subtitle;
    for (std::size_t i = 0; action && i < action->getChildCount(); ++i) {
        const ModelNode* a = action->getChild(i);
        if (const auto* t = nodeAs<MenuTransitionAction>(a, type::MenuTransitionAction)) toMenu = t->getMenuID();
        if (const auto* t = nodeAs<ButtonTransitionAction>(a, type::ButtonTransitionAction))
            toButton = t->getButtonMenuID();
        if (const auto* s = nodeAs<AudioSelectAction>(a, type::AudioSelectAction))
            audio[s->getTitleID()] = toUtf8(s->getTrackID());
        if (const auto* s = nodeAs<SubtitleSelectAction>(a, type::SubtitleSelectAction))
            subtitle[s->getTitleID()] = toUtf8(s->getTrackID());
        const bool resume = nodeAs<PlayFromCurrentOffsetAction>(a, type::PlayFromCurrentOffsetAction) != nullptr;
        const auto* p = resume ? nodeAs<PlayFromCurrentOffsetAction>(a, type::PlayFromCurrentOffsetAction)
                               : nodeAs<PlayAction>(a, type::PlayAction);
        if (p)
            play = {{"title", key(m, p->getTitleID())},
                    {"media", key(m, p->getMediaObjectID())},
                    {"resume", resume},
                    {"titleID", p->getTitleID()}};
    }
    if (!play.is_null()) {
        const std::int32_t title = play["titleID"];
        play.erase("titleID");
        if (audio.count(title)) play["audio"] = audio[title];
        if (subtitle.count(title)) play["subtitle"] = subtitle[title];
        return {{"play", play}};
    }
    if (toMenu >= 0) {
        const auto* target = nodeAs<KovaMediaMenu>(r.findByObjectID(toMenu), type::KovaMediaMenu);
        if (!target) return {{"menu", key(m, toMenu)}};
        std::int32_t selected = toButton >= 0 ? toButton : target->getStartingMenuItemID();
        if (selected < 0 && target->getChildCount() > 0)
            for (const ModelNode* b : target->childrenByType(type::ButtonMenu)) {
                selected = b->getObjectID();
                break;
            }
        return {{"menu", key(m, toMenu)}, {"button", key(m, selected)}};
    }
    return {{"menu", key(m, menu.getObjectID())}, {"button", key(m, toButton >= 0 ? toButton : selected)}};
}

// What the page showed against what the model says.
void expectShown(const json& got, const json& expected)
{
    // Play panels are compared by the expected fields, so the page may report more than those.
    // Menu results must be equal as a whole.
    if (expected.contains("play")) {
        ASSERT_TRUE(got.contains("play")) << got.dump();
        for (const auto& [field, value] : expected["play"].items())
            EXPECT_EQ(got["play"][field], value) << field << " in " << got.dump();
    } else {
        EXPECT_EQ(got, expected);
    }
}

// The result stays null when the page holds no self-test output and becomes a discarded value when
// that output is not JSON; the test's is_object() check refuses both.
struct PageRun {
    json result;
    std::vector<std::string> console;
    std::string output;
};

PageRun runSelfTest(const std::string& folder, const std::string& profile)
{
    std::vector<std::string> args = chromiumArgs(profile);
    // Prints the document as it stands after the scripts have run, which is how the page's own
    // report gets out of the browser.
    args.push_back("--dump-dom");
    args.push_back("file://" + folder + "/index.html#selftest");
    const test::ProcessResult run = test::runProgram("timeout", args);
    PageRun page;
    page.output = run.output;
    page.console = consoleLines(run.output);
    // Must match the browser's serialised form to the letter, including the empty value it writes
    // for the hidden attribute.
    const std::string open = "<pre id=\"selftest\" hidden=\"\">";
    const std::size_t start = run.output.find(open);
    const std::size_t end = start == std::string::npos ? start : run.output.find("</pre>", start);
    if (start != std::string::npos && end != std::string::npos) {
        // The tag is 29 characters long: found at 100 with the closing tag at 200, the text begins
        // at 129 and has 71 characters. It is escaped as HTML and must be decoded before it is
        // parsed.
        const std::string text = unescapeHtml(run.output.substr(start + open.size(), end - start - open.size()));
        // The last argument turns exceptions off, so broken JSON reaches the caller as a value
        // along with the browser's output.
        page.result = json::parse(text, nullptr, false);
    }
    return page;
}

void screenshot(const std::string& folder, const std::string& fragment, const std::string& png,
                const std::string& profile)
{
    std::vector<std::string> args = chromiumArgs(profile);
    args.push_back("--window-size=1500,1150");
    args.push_back("--hide-scrollbars");
    args.push_back("--screenshot=" + png);
    args.push_back("file://" + folder + "/index.html" + fragment);
    // A picture left from an earlier run would otherwise satisfy the check below when the browser
    // writes none.
    std::filesystem::remove(png);
    const test::ProcessResult run = test::runProgram("timeout", args);
    EXPECT_TRUE(std::filesystem::exists(png)) << run.output;
    // The width has to agree with the window size given above. The picture's content is not
    // compared.
    EXPECT_EQ(test::readPng(png).width(), 1500) << png;
    EXPECT_TRUE(consoleLines(run.output).empty()) << run.output;
}

// The key of the first button of a model whose action plays something.
std::string firstPlayButton(const ModelNode& root, std::size_t m)
{
    std::vector<ModelNode*> buttons;
    root.collectDescendantsByType(type::ButtonMenu, buttons);
    for (const ModelNode* b : buttons) {
        const auto* button = nodeAs<ButtonMenu>(b, type::ButtonMenu);
        const ModelNode* action =
            const_cast<ModelNode&>(root).findByObjectIDAndType(button->getSelectAction(), type::Action);
        if (!action) continue;
        if (!action->childrenByType(type::PlayAction).empty()) return key(m, button->getObjectID());
    }
    return "";
}

// Checks what the page showed against the models of the file: every button,
// clicked and pressed, leads where its select action says, every arrow key
// where its navigation says, every Escape where its menu's exit says.
// Returns the number of buttons.
std::size_t expectEveryButtonLeadsWhereTheModelSays(const std::string& file, const PageRun& page)
{
    EXPECT_TRUE(page.console.empty()) << "the page wrote to the console:\n" << page.output;
    if (!page.result.is_object()) {
        ADD_FAILURE() << "no self-test result in the page:\n" << page.output;
        return 0;
    }
    EXPECT_EQ(page.result.value("done", false), true);
    EXPECT_EQ(page.result["problems"], json::array()) << page.result["problems"].dump();

    // Results by button key.
    std::map<std::string, json> clicks, enters, exits;
    for (const json& c : page.result["clicks"]) clicks[c["button"]] = c["result"];
    for (const json& c : page.result["enters"]) enters[c["button"]] = c["result"];
    for (const json& c : page.result["exits"]) exits[c["menu"]] = c["result"];
    std::map<std::pair<std::string, std::string>, json> keys;
    for (const json& k : page.result["keys"]) keys[{k["button"], k["key"]}] = k;

    const auto roots = test::menuModelsOf(file);
    std::size_t buttonCount = 0;
    for (std::size_t m = 0; m < roots.size(); ++m) {
        std::vector<ModelNode*> menus;
        roots[m]->collectDescendantsByType(type::KovaMediaMenu, menus);
        for (const ModelNode* node : menus) {
            const auto* menu = nodeAs<KovaMediaMenu>(node, type::KovaMediaMenu);
            {
                // Escape: the exit action, with the menu's starting button selected.
                SCOPED_TRACE("exit of menu " + key(m, menu->getObjectID()));
                EXPECT_TRUE(exits.count(key(m, menu->getObjectID()))) << "the page never left it";
                std::int32_t start = menu->getStartingMenuItemID();
                const auto buttons = menu->childrenByType(type::ButtonMenu);
                if (start < 0 && !buttons.empty()) start = buttons[0]->getObjectID();
                expectShown(exits[key(m, menu->getObjectID())],
                            expectedResult(*roots[m], m, *menu, menu->getExitAction(), start));
            }
            for (const ModelNode* b : menu->childrenByType(type::ButtonMenu)) {
                const auto* button = nodeAs<ButtonMenu>(b, type::ButtonMenu);
                const std::string k = key(m, button->getObjectID());
                SCOPED_TRACE("button " + k);
                ++buttonCount;
                if (!clicks.count(k) || !enters.count(k)) {
                    ADD_FAILURE() << "the page never clicked it or pressed Enter on it";
                    continue;
                }
                const json expected =
                    expectedResult(*roots[m], m, *menu, button->getSelectAction(), button->getObjectID());
                expectShown(clicks[k], expected);
                expectShown(enters[k], expected);
                const std::pair<const char*, std::int32_t> arrows[] = {{"ArrowUp", button->getUpAction()},
                                                                       {"ArrowDown", button->getDownAction()},
                                                                       {"ArrowLeft", button->getLeftAction()},
                                                                       {"ArrowRight", button->getRightAction()}};
                for (const auto& [arrow, target] : arrows) {
                    if (!keys.count({k, arrow})) {
                        ADD_FAILURE() << arrow;
                        continue;
                    }
                    const json& moved = keys[{k, arrow}];
                    EXPECT_EQ(moved["menu"], key(m, menu->getObjectID())) << arrow;
                    EXPECT_EQ(moved["selected"], target >= 0 ? key(m, target) : k) << arrow;
                }
            }
        }
    }
    EXPECT_EQ(page.result["clicks"].size(), buttonCount);
    return buttonCount;
}

TEST(PreviewPage, EveryButtonLeadsWhereTheModelSaysInABrowser)
{
    const test::DemoFiles& demo = test::demoFiles();
    test::ScratchDir profile;
    const std::pair<std::string, std::string> files[] = {{demo.sample, "sample"}, {demo.header, "header"}};
    for (const auto& [file, name] : files) {
        SCOPED_TRACE(name);
        const std::string folder = artifacts() + "/preview-" + name;
        std::filesystem::remove_all(folder);
        const test::ProcessResult made = test::runProgram(KMFPREVIEW_BIN, {file, "-o", folder});
        ASSERT_EQ(made.exitCode, 0) << made.output;

        const PageRun page = runSelfTest(folder, profile.file("chromium"));
        EXPECT_GE(expectEveryButtonLeadsWhereTheModelSays(file, page), 14u);

        // Screenshots: the first menus, and the play panel of the first
        // button of the first model that plays something.
        screenshot(folder, "", artifacts() + "/preview-" + name + "-page.png", profile.file("chromium"));
        const auto roots = test::menuModelsOf(file);
        const std::string play = firstPlayButton(*roots[0], 0);
        ASSERT_FALSE(play.empty());
        screenshot(folder, "#press=" + play, artifacts() + "/preview-" + name + "-play.png", profile.file("chromium"));
    }
}

// Texts that name objects by their numbers or tracks by their codes: what an
// author does not know them by.
bool namesByNumber(const std::string& text)
{
    static const std::regex numbered(R"((menu|Button|object) [0-9]+|\b[0-9]{2}(wb|sb)\b)");
    return std::regex_search(text, numbered);
}

// The example project with subtitles turned off by one French chapter
// button, built; its project file beside it.
struct OffFiles {
    std::string project;
    std::string file;
};
OffFiles subtitlesOffExample(const test::ScratchDir& dir)
{
    std::filesystem::copy(test::examplesDir() + "/media", dir.file("media"), std::filesystem::copy_options::recursive);
    const std::vector<std::uint8_t> bytes = test::readWholeFile(test::examplesDir() + "/project.xml");
    std::string text(bytes.begin(), bytes.end());
    const std::string from =
        "<SubtitleSelect Title=\"Feature\" Track=\"2\"/>\n            <Play Title=\"Feature\" Chapter=\"Opening\"/>";
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return {};
    text.replace(
        at, from.size(),
        "<SubtitleSelect Title=\"Feature\" Track=\"0\"/>\n            <Play Title=\"Feature\" Chapter=\"Opening\"/>");
    OffFiles files{dir.file("off.xml"), dir.file("off.kova")};
    test::writeWholeFile(files.project, std::vector<std::uint8_t>(text.begin(), text.end()));
    const test::ProcessResult run = test::runKovaMux({"-x", files.project, "-t", dir.file("work"), "-o", files.file});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return files;
}

// With the project the file was built from, the page names menus and
// buttons as the author did and tracks by their descriptions; no object
// number or track code shows. A button that turns subtitles off shows them
// off.
TEST(PreviewPage, WithTheProjectTheAuthorsNamesShow)
{
    test::ScratchDir dir;
    test::ScratchDir profile;
    const OffFiles off = subtitlesOffExample(dir);
    ASSERT_FALSE(off.file.empty());
    const std::string folder = artifacts() + "/preview-project";
    std::filesystem::remove_all(folder);
    const test::ProcessResult made =
        test::runProgram(KMFPREVIEW_BIN, {off.file, "-o", folder, "--project", off.project});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const PageRun page = runSelfTest(folder, profile.file("chromium"));
    EXPECT_GE(expectEveryButtonLeadsWhereTheModelSays(off.file, page), 14u);

    // Every menu of the example, with its buttons in file order.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"Main", {"PlayButton", "ChaptersButton", "ExtraButton", "ResumeButton"}},
        {"Chapters", {"OpeningButton", "ClosingButton", "BackButton"}},
        {"Principal", {"Lecture", "Chapitres", "Bonus", "Reprendre"}},
        {"ChapitresFr", {"Ouverture", "Cloture", "Retour"}},
    };
    std::map<std::string, std::vector<std::string>> shown;
    for (const json& menu : page.result["shown"]) {
        shown[menu["name"]] = menu["tags"].get<std::vector<std::string>>();
        EXPECT_FALSE(namesByNumber(menu["heading"])) << menu.dump();
    }
    EXPECT_EQ(shown, expected);

    // The play panels: tracks by their descriptions in the menu's language,
    // "off" where the button turns subtitles off.
    std::map<std::string, json> panels; // by button key
    for (const json& c : page.result["clicks"])
        if (c["result"].contains("play")) {
            panels[c["button"]] = c["result"]["play"]["rows"];
            for (const auto& [row, text] : c["result"]["play"]["rows"].items())
                EXPECT_FALSE(namesByNumber(text)) << row << ": " << text;
        }
    const auto roots = test::menuModelsOf(off.file);
    std::map<std::string, std::string> keyOf; // button name -> key, from the model's French chapter menu
    std::vector<ModelNode*> menus;
    roots[0]->collectDescendantsByType(type::KovaMediaMenu, menus);
    ASSERT_EQ(menus.size(), 4u);
    const auto french = menus[3]->childrenByType(type::ButtonMenu); // ChapitresFr: Ouverture, Cloture, Retour
    ASSERT_EQ(french.size(), 3u);
    const json& opening = panels[key(0, french[0]->getObjectID())];
    const json& closing = panels[key(0, french[1]->getObjectID())];
    EXPECT_EQ(opening.value("Subtitle", ""), "off") << opening.dump();
    EXPECT_EQ(closing.value("Subtitle", ""), "Sous-titres fran\u00e7ais") << closing.dump();
    EXPECT_EQ(closing.value("Title", ""), "Le Film & ses \u00c9pisodes (Feature)") << closing.dump();

    // As the player shows it: the same page without outlines and labels.
    screenshot(folder, "#menu=" + key(0, menus[0]->getObjectID()), artifacts() + "/preview-project-page.png",
               profile.file("chromium"));
    screenshot(folder, "#player&menu=" + key(0, menus[0]->getObjectID()), artifacts() + "/preview-project-player.png",
               profile.file("chromium"));
    screenshot(folder, "#press=" + key(0, french[0]->getObjectID()), artifacts() + "/preview-project-off.png",
               profile.file("chromium"));
}

// A menu disc made by kovamux --menu-disc, with the project written beside
// it: every button leads where the model says, and the page names menus,
// buttons and tracks as the project does, never by their numbers.
TEST(PreviewPage, AMenuDiscWithItsProjectGoesByTheProjectsNames)
{
    const test::DiscFiles& disc = test::menuDisc();
    ASSERT_EQ(disc.exitCode, 0) << disc.log;
    test::ScratchDir profile;
    const std::string folder = artifacts() + "/preview-disc";
    std::filesystem::remove_all(folder);
    const test::ProcessResult made =
        test::runProgram(KMFPREVIEW_BIN, {disc.disc, "-o", folder, "--project", disc.project});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const PageRun page = runSelfTest(folder, profile.file("chromium"));
    // Main (3), the chapter menus (three chapters, Play, the language menu
    // and Back; three chapters, Play and Back), the language menu (7).
    EXPECT_EQ(expectEveryButtonLeadsWhereTheModelSays(disc.disc, page), 21u);

    std::vector<std::string> menus;
    for (const json& menu : page.result["shown"]) {
        menus.push_back(menu["name"]);
        EXPECT_FALSE(namesByNumber(menu["heading"])) << menu.dump();
        for (const json& tag : menu["tags"]) EXPECT_FALSE(namesByNumber(tag)) << menu.dump();
    }
    EXPECT_EQ(menus, (std::vector<std::string>{"Main", "AChapters", "ALanguages", "BChapters"}));
    for (const json& c : page.result["clicks"]) {
        if (!c["result"].contains("play")) continue;
        for (const auto& [row, text] : c["result"]["play"]["rows"].items())
            EXPECT_FALSE(namesByNumber(text)) << row << ": " << text;
    }

    const auto roots = test::menuModelsOf(disc.disc);
    ASSERT_EQ(roots.size(), 1u);
    std::vector<ModelNode*> nodes;
    roots[0]->collectDescendantsByType(type::KovaMediaMenu, nodes);
    for (std::size_t k = 0; k < nodes.size(); ++k)
        screenshot(folder, "#menu=" + key(0, nodes[k]->getObjectID()),
                   artifacts() + "/preview-disc-menu" + std::to_string(k) + ".png", profile.file("chromium"));
    screenshot(folder, "#player&menu=" + key(0, nodes[0]->getObjectID()), artifacts() + "/preview-disc-player.png",
               profile.file("chromium"));
}

} // namespace
} // namespace kova
