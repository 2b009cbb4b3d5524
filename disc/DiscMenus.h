#pragma once
// The menus of a disc as the project will say them: pages of buttons with
// their rectangles, labels, pictures, actions and arrow-key links.
#include "disc/DiscPlan.h"

#include <functional>
#include <string>
#include <vector>

namespace kova {

struct Box {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

struct DiscSelect {
    bool subtitle = false;
    std::string title;
    int track = 0; // from 1; 0 with subtitle: no subtitles
};

struct DiscAction {
    enum class Kind { None, Play, Menu };
    Kind kind = Kind::None;
    std::string title;   // Play
    std::string chapter; // Play: the chapter's name, empty for the start
    std::string menu;    // Menu
    std::string button;  // Menu: the button selected there, empty for its first
    std::vector<DiscSelect> selects;
};

struct DiscButton {
    std::string name;
    std::string label;
    Box box;
    // Where its picture is taken from: a frame of that title file at that
    // time; no picture when the file is empty.
    std::string pictureFile;
    double pictureTime = 0;
    DiscAction action;
    std::string up, down, left, right; // empty: the key stays
};

struct DiscCaption {
    Box box;
    std::string text;
    bool heading = false; // the page's heading, larger
};

struct DiscMenu {
    std::string name;
    std::string type; // title, chapter, audio
    std::vector<DiscCaption> captions;
    std::vector<DiscButton> buttons;
    DiscAction exit;       // Escape
    std::string videoFile; // written by the artwork
    std::string overlayFile;
};

// What the menus need of a converted title.
struct DiscTitle {
    PlannedTitle plan;
    std::string file; // the title's AVI file
    double frameRate = 25;
    long long frames = 0;
    std::vector<long long> chapterFrames; // one per plan chapter, on key frames
    std::vector<std::string> audioLanguages;
    std::vector<std::string> subtitleLanguages;
    int defaultSubtitle = 0; // from 1; 0 none
};

// Most tiles on one page of the main menu or of a chapter menu.
inline constexpr int kTilesPerPage = 6;

// The name of a title's chapter k (from 1) in the project.
std::string chapterName(int k);

// Every menu of the disc, the first one the main menu, navigation linked.
// labelWidth: the width a label takes on the picture, pixels.
using LabelWidth = std::function<int(const std::string&)>;
std::vector<DiscMenu> buildDiscMenus(const std::string& discTitle, const std::string& language,
                                     const std::vector<DiscTitle>& titles, const LabelWidth& labelWidth);

} // namespace kova
