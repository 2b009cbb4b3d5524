// The grammar of authoring projects: the texts of the element error codes,
// and the table of every element with its place, its attributes (types,
// ranges, defaults, meanings) and what it holds. The reader checks against
// it and the format's reference is written from it.
#include "project/ProjectSchema.h"

#include "project/AttributeReader.h"

namespace kova {

using namespace schema;

// Turns a negative element error code into its fixed text. The result points to static storage, so
// the caller neither frees it nor has to copy it, and a code outside the table gives an empty text
// rather than null.
const char* projectErrorMessage(int code)
{
    // The position in this list is the code: entry 0 belongs to -1 and the last, entry 26, to -27.
    // A text inserted or removed in the middle would shift the meaning of the codes after it, so
    // new ones go at the end, together with the lower bound below.
    static const char* const kMessages[] = {
        "Unrecognised top level element",
        "Unrecognised property",
        "Unexpected character",
        "Required property not found",
        "Value not found for the property",
        "Property value not valid",
        "Parsing buffer overflowed",
        "String value not terminated",
        "Unexpected element found",
        "Object Name already in use",
        "Required child element not found",
        "Error loading file for media",
        "Specified Title not found in file",
        "MediaDesc not legal without Country Code",
        "Specified Stream not found in file",
        "Locale not specified in XML or in input file",
        "Unexpected property found",
        "Cannot specify both frames and time",
        "Must specify both start and end properties",
        "Object name collision between Menus and Titles",
        "Object name collision between Menus",
        "Invalid Menu Type",
        "An event was defined with no activities",
        "An action is defined twice for an event",
        "An action is defined that conflicts with other actions in the event",
        "Required element multiply defined in same scope",
        "Internal System Error!",
    };
    // Zero and positive values have no text here. The bounds also keep the index below inside the
    // 27 entries.
    if (code > -1 || code < -27) return "";
    // Code -10 gives index 9, "Object Name already in use".
    return kMessages[-code - 1];
}

namespace {

// Attribute lists of the elements. Ranges are what the model can hold: frame
// numbers, rectangles and track numbers are 32-bit signed there.
constexpr AttrSpec kRootAttributes[] = {
    {u"Version", AttrType::Int32, true, 1, 1, nullptr, "The version of the format; 1 is the only one."},
};
// A row gives name, type, whether it is required, smallest and largest value, the default in
// words, and the meaning. For Text rows the two limits are just 0, and attributeTypeText does not
// look at them. The default tracks accept negative numbers because a value below 1 means none;
// that a track exists in the title is a rule the range can't express, so the meaning states it.
constexpr AttrSpec kTitleAttributes[] = {
    {u"Name", AttrType::Text, true, 0, 0, nullptr,
     "The title's object name, used by Play, Resume and the selections. Unique among all object names."},
    {u"DefaultAudioTrack", AttrType::Int32, false, kInt32Min, kInt32Max, "1",
     "The audio track played first, counted from 1 among the title's AudioMedia; a value below 1 means none. "
     "It must be one of the title's audio tracks."},
    {u"DefaultSubtitleTrack", AttrType::Int32, false, kInt32Min, kInt32Max, "none",
     "The subtitle track shown first, counted from 1 among the title's SubtitleMedia; a value below 1 means "
     "none. It must be one of the title's subtitle tracks."},
};
// Both are required, so a translation without a text is not a way to leave a language out. The
// language code is plain Text here: its two-letter form appears in the meaning, not in the type.
constexpr AttrSpec kTranslationAttributes[] = {
    {u"Language", AttrType::Text, true, 0, 0, nullptr, "Two-letter language code (en, fr, ...)."},
    {u"Value", AttrType::Text, true, 0, 0, nullptr,
     "The text in that language. A second Translation of the same language replaces the first (with a warning)."},
};
// Unlike kMediaAttributes this has no SourceTrack, since the first video stream is the one taken,
// and no language attributes.
constexpr AttrSpec kVideoMediaAttributes[] = {
    {u"FileName", AttrType::Text, true, 0, 0, nullptr,
     "The media file (.avi, .kova), relative to the project file's folder. Its first video stream is taken."},
    {u"TitleNumber", AttrType::UInt32, false, 1, kUInt32Max, "1",
     "Which title of an interactive media file to take the stream from, counted from 1."},
};
// Shared by AudioMedia, SubtitleMedia and OverlayMedia in kElements, so a change here alters all
// three. MediaDesc stops at 99 because the stream name writes it with two digits, as the 2 in
// ";02". The default of Locale is a description, not a value that could be written in a project.
constexpr AttrSpec kMediaAttributes[] = {
    {u"FileName", AttrType::Text, true, 0, 0, nullptr,
     "The file: .avi or .kova, a subtitle file (.srt, .idx, .txt) or an audio file (.mp3, .ac3); relative to "
     "the project file's folder."},
    {u"TitleNumber", AttrType::UInt32, false, 1, kUInt32Max, "1",
     "Which title of an interactive media file to take the stream from, counted from 1."},
    {u"SourceTrack", AttrType::UInt32, false, 1, kUInt32Max, "1",
     "Which stream of this kind in that file, counted from 1."},
    {u"Locale", AttrType::Text, false, 0, 0, "the stream's own language",
     "Two-letter language of the stream (en, fr, ...); needed when the file does not name one."},
    {u"CountryCode", AttrType::Text, false, 0, 0, nullptr,
     "Two-letter country of the stream's language (US, FR, ...); a known code when MediaDesc is given."},
    {u"MediaDesc", AttrType::UInt32, false, 1, 99, nullptr,
     "The stream's role (audio: 2 primary feature, 3 director commentary, ...; subtitles: 2 normal, 7 forced, "
     "...). With Locale and CountryCode it names the stream \"Audio - en-US;02\"; all three must be known codes."},
};
// Start and end come as a pair, either in seconds or in frames, so none of the four can be marked
// required by itself. The pairing rules have their own texts in projectErrorMessage: -18 for
// mixing frames and time, -19 for a lone start or end. Frames are typed UInt64 but limited to
// kInt32Max, so a larger number can be read whole and then refused by range instead of wrapping.
constexpr AttrSpec kChapterAttributes[] = {
    {u"Name", AttrType::Text, true, 0, 0, nullptr, "The chapter's name within its title, used by Play Chapter."},
    {u"StartTime", AttrType::Real, false, 0, kRealMax, nullptr,
     "Start in seconds from the start of the title. Give StartTime and EndTime, or StartFrame and EndFrame."},
    {u"EndTime", AttrType::Real, false, 0, kRealMax, nullptr, "End in seconds; not before StartTime."},
    {u"StartFrame", AttrType::UInt64, false, 0, kInt32Max, nullptr, "First video frame, counted from 0."},
    {u"EndFrame", AttrType::UInt64, false, 0, kInt32Max, nullptr, "Last video frame; not before StartFrame."},
};
// Both may be left out. InitialMenu has a null default, so the table names no menu to take its
// place, while a missing DefaultMenuLanguage is described as "none".
constexpr AttrSpec kMenusAttributes[] = {
    {u"InitialMenu", AttrType::Text, false, 0, 0, nullptr, "The menu shown first; must name a menu."},
    {u"DefaultMenuLanguage", AttrType::Text, false, 0, 0, "none",
     "Two-letter language of the menus shown when the player's language has none."},
};
// The row keeps Start a known attribute of the grammar although its value has no effect; without
// it, projects that carry Start would no longer match the table.
constexpr AttrSpec kGlobalMenusAttributes[] = {
    {u"Start", AttrType::Text, false, 0, 0, nullptr, "Read and not used (a warning says so)."},
};
// A language group has to name both its first and its root menu; there is no fallback for either,
// so the default column is null throughout.
constexpr AttrSpec kLanguageGroupAttributes[] = {
    {u"Language", AttrType::Text, true, 0, 0, nullptr, "Two-letter language of the group's menus."},
    {u"StartMenu", AttrType::Text, true, 0, 0, nullptr, "The group's first menu; must name a menu."},
    {u"RootMenu", AttrType::Text, true, 0, 0, nullptr, "The group's root menu; must name a menu."},
};
// Type is plain Text, so its five permitted words stand in the meaning alone and attributeTypeText
// shows just "text". A new menu type therefore needs this wording changed by hand; the text for a
// wrong one is code -22 of projectErrorMessage.
constexpr AttrSpec kMenuAttributes[] = {
    {u"Name", AttrType::Text, true, 0, 0, nullptr,
     "The menu's object name. Unique among all object names of the project."},
    {u"Type", AttrType::Text, false, 0, 0, "other", "One of force, chapter, audio, subtitle, title."},
    {u"StartButton", AttrType::Text, false, 0, 0, "the first button",
     "The button selected when the menu opens; must name a button of this menu."},
};
// OverlayFrame counts from 0, unlike the track and title numbers, which count from 1: a button
// using the third picture of the overlay says 2. It is required, so there is no button without a
// highlight picture.
constexpr AttrSpec kButtonAttributes[] = {
    {u"Name", AttrType::Text, true, 0, 0, nullptr,
     "The button's object name. Unique among all object names of the project, across every menu and language."},
    {u"OverlayFrame", AttrType::Int32, true, 0, kInt32Max, nullptr,
     "Which picture of the menu's OverlayMedia highlights the button, counted from 0; the overlay must have it."},
};
// Each direction is optional by itself, and one left out keeps the selection where it is.
constexpr AttrSpec kNavAttributes[] = {
    {u"Left", AttrType::Text, false, 0, 0, "stay", "The button of this menu reached with the left arrow."},
    {u"Right", AttrType::Text, false, 0, 0, "stay", "The button of this menu reached with the right arrow."},
    {u"Up", AttrType::Text, false, 0, 0, "stay", "The button of this menu reached with the up arrow."},
    {u"Down", AttrType::Text, false, 0, 0, "stay", "The button of this menu reached with the down arrow."},
};
// Left and Top may be 0, the edge of the video, but Width and Height start at 1, so a rectangle
// without area is out of range.
constexpr AttrSpec kPositionAttributes[] = {
    {u"Left", AttrType::Int32, true, 0, kInt32Max, nullptr, "Left edge of the button, in pixels of the menu video."},
    {u"Top", AttrType::Int32, true, 0, kInt32Max, nullptr, "Top edge of the button, in pixels."},
    {u"Width", AttrType::Int32, true, 1, kInt32Max, nullptr, "Width in pixels."},
    {u"Height", AttrType::Int32, true, 1, kInt32Max, nullptr, "Height in pixels."},
};
// Track starts at 1 here, so sound can't be switched off this way. That lower limit is why
// subtitles have a list of their own below, where 0 is in range.
constexpr AttrSpec kAudioSelectAttributes[] = {
    {u"Title", AttrType::Text, true, 0, 0, nullptr, "The title whose track is chosen; must name a title."},
    {u"Track", AttrType::Int32, true, 1, kInt32Max, nullptr,
     "The track, counted from 1 among the title's tracks of this kind; the title must have it."},
};
// Subtitles can also be turned off: track 0 selects none.
constexpr AttrSpec kSubtitleSelectAttributes[] = {
    {u"Title", AttrType::Text, true, 0, 0, nullptr, "The title whose track is chosen; must name a title."},
    {u"Track", AttrType::Int32, true, 0, kInt32Max, nullptr,
     "The track, counted from 1 among the title's subtitle tracks; the title must have it. 0 turns the "
     "title's subtitles off (\"Subtitles off\")."},
};
// Chapter names are unique within their title and not across the project, so Chapter has a meaning
// only together with Title, which is required.
constexpr AttrSpec kPlayAttributes[] = {
    {u"Title", AttrType::Text, true, 0, 0, nullptr, "The title to play; must name a title."},
    {u"Chapter", AttrType::Text, false, 0, 0, "the title's start", "The chapter of that title to start at."},
};
// A target button belongs to the menu named beside it, not to the one being left. Without it the
// StartButton of the target menu applies.
constexpr AttrSpec kMenuTransitionAttributes[] = {
    {u"Menu", AttrType::Text, true, 0, 0, nullptr, "The menu to show; must name a menu."},
    {u"Button", AttrType::Text, false, 0, 0, "the menu's StartButton", "The button of that menu to select."},
};
// There is no Chapter as in Play, because the place to go on from is where the title was left.
constexpr AttrSpec kResumeAttributes[] = {
    {u"Title", AttrType::Text, true, 0, 0, nullptr, "The title to go on playing where it was left."},
};
// No menu is named: the button is looked for in the menu that holds the action, and kElements
// accordingly places ButtonSelect under SelectAction alone.
constexpr AttrSpec kButtonSelectAttributes[] = {
    {u"Button", AttrType::Text, true, 0, 0, nullptr, "The button of the same menu to select."},
};

// A row gives name, the elements it may stand in, attributes, what it may hold, and the meaning.
// The places and contents are prose, so the two sides must be kept in step by hand: allowing Play
// in EnterAction, for example, means editing both the Play row and the EnterAction row. The root
// must stay first, as projectElement falls back to entry 0, and names must not repeat, as its
// search stops at the first match. Empty braces mean no attributes.
constexpr ElementSpec kElements[] = {
    {"KovaMediaFile", "the root", kRootAttributes, "Title, Menus (at most one)",
     "An authoring project: the titles of an interactive media file and its menus."},
    {"Title", "KovaMediaFile", kTitleAttributes, "Description (required), TitleMedia, Chapters",
     "One title: a video with its audio and subtitle tracks."},
    {"Description",
     "Title, Chapter, AudioMedia, SubtitleMedia",
     {},
     "Translation (one or more)",
     "The name of the object in every language; players show it in menus and track lists."},
    {"Translation", "Description", kTranslationAttributes, "nothing", "The name in one language."},
    {"TitleMedia",
     "Title",
     {},
     "VideoMedia (required), AudioMedia, SubtitleMedia",
     "The title's streams: one video, then audio tracks and subtitle tracks, numbered from 1 in file order."},
    {"VideoMedia", "TitleMedia, MenuMedia", kVideoMediaAttributes, "nothing", "The video stream."},
    {"AudioMedia", "TitleMedia, MenuMedia", kMediaAttributes,
     "Description (required inside TitleMedia, not allowed inside MenuMedia)", "An audio stream."},
    {"SubtitleMedia", "TitleMedia", kMediaAttributes, "Description (required)", "A subtitle stream."},
    {"Chapters", "Title", {}, "Chapter (one or more)", "The chapters of the title, in order."},
    {"Chapter", "Chapters", kChapterAttributes, "Description (required)",
     "A stretch of the title that Play can start at. Times are turned into frames with the title's frame rate."},
    {"Menus", "KovaMediaFile", kMenusAttributes, "GlobalMenus, LanguageGroup",
     "Every menu of the project: menus for all languages and menus per language."},
    {"GlobalMenus", "Menus", kGlobalMenusAttributes, "Menu", "Menus shown whatever the player's language is."},
    {"LanguageGroup", "Menus", kLanguageGroupAttributes, "Menu", "The menus of one language."},
    {"Menu", "GlobalMenus, LanguageGroup", kMenuAttributes, "MenuMedia, EnterAction, ExitAction (required), Button",
     "One menu: a background video with buttons highlighted by the pictures of its overlay."},
    {"MenuMedia",
     "Menu",
     {},
     "VideoMedia (required), AudioMedia, OverlayMedia",
     "The menu's background video, its sound and its overlay pictures."},
    {"OverlayMedia", "MenuMedia", kMediaAttributes, "nothing",
     "The button highlights: a subtitle file whose pictures, counted from 0, are named by OverlayFrame. Its "
     "errors are reported as SubtitleMedia."},
    {"EnterAction", "Menu", {}, "AudioSelect, SubtitleSelect (at least one)", "What happens when the menu opens."},
    {"ExitAction",
     "Menu",
     {},
     "AudioSelect, SubtitleSelect, and at most one of Play, MenuTransition, Resume",
     "What happens when the menu is left."},
    {"Button", "Menu", kButtonAttributes, "SelectAction, Nav, Position (each exactly once)", "A button of the menu."},
    {"SelectAction",
     "Button",
     {},
     "AudioSelect, SubtitleSelect, and at most one of Play, MenuTransition, Resume, ButtonSelect",
     "What happens when the button is pressed."},
    {"Nav", "Button", kNavAttributes, "nothing", "Where the arrow keys lead from this button."},
    {"Position", "Button", kPositionAttributes, "nothing", "The button's rectangle on the menu video."},
    {"AudioSelect", "EnterAction, ExitAction, SelectAction", kAudioSelectAttributes, "nothing",
     "Chooses an audio track of a title. A second one for the same title in one event replaces the first."},
    {"SubtitleSelect", "EnterAction, ExitAction, SelectAction", kSubtitleSelectAttributes, "nothing",
     "Chooses a subtitle track of a title, or none (Track=\"0\"): the title then plays without subtitles. A "
     "second one for the same title in one event replaces the first."},
    {"Play", "ExitAction, SelectAction", kPlayAttributes, "nothing", "Plays a title, or one of its chapters."},
    {"MenuTransition", "ExitAction, SelectAction", kMenuTransitionAttributes, "nothing", "Shows another menu."},
    {"Resume", "ExitAction, SelectAction", kResumeAttributes, "nothing",
     "Goes on playing a title from where it was left."},
    {"ButtonSelect", "SelectAction", kButtonSelectAttributes, "nothing", "Selects another button of the menu."},
};

} // namespace

// A view of the static table in its written order, root first; it stays valid for the whole run
// and copies nothing.
std::span<const ElementSpec> projectElements() { return kElements; }

// Finds an element by its exact, case-sensitive name. The result refers into the static table, so
// it can be kept.
const ElementSpec& projectElement(std::string_view name)
{
    for (const ElementSpec& e : kElements)
        if (name == e.name) return e;
    // An unknown name yields the root element, not an error. A caller that must tell the two apart
    // has to compare the name of the result with the one it asked for.
    return kElements[0];
}

// Puts type and range of an attribute into words, taken from the same limits the table holds, so
// the wording follows when a limit changes.
std::string attributeTypeText(const AttrSpec& spec)
{
    switch (spec.type) {
    case AttrType::Text: return "text";
    case AttrType::Real:
        // An upper limit of kRealMax stands for no limit, so StartTime reads "from 0 up" instead
        // of showing a huge number.
        return "decimal number from " + numberText(spec.min) +
               (spec.max >= kRealMax ? " up" : " to " + numberText(spec.max));
    case AttrType::Int32:
    case AttrType::UInt32:
    case AttrType::UInt64:
        // A range of one value is shown as that value: Version, with 1 and 1, becomes "whole
        // number 1", while MediaDesc becomes "whole number from 1 to 99".
        if (spec.min == spec.max) return "whole number " + numberText(spec.min);
        return "whole number from " + numberText(spec.min) + " to " + numberText(spec.max);
    }
    // Reached just for a type value outside the cases above. The switch has no default, so a
    // compiler can warn when a new AttrType is left out.
    return "text";
}

} // namespace kova
