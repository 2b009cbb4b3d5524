/*
 * Turns the tag tree of an authoring project file into the Project model, with one table of
 * elements and attributes behind the checks and the "allowed" texts. processProjectFile starts
 * SchemaReader at the root tag; its methods descend element by element, read attributes through
 * Attributes, fill a record and move it into its parent. The first error is thrown as ElementError
 * and becomes a code and a text at the entry point, while warnings are noted and reading goes on.
 * Object names go into the shared NameRegistry without a pointer while records still move;
 * bindNames adds the pointers as the last step.
 */
#include "project/ProjectSchema.h"

#include "project/ProjectApi.h"

#include "core/StreamName.h"
#include "project/NameRegistry.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kova {

// Finds a text by position: code -1 is the first entry and -27 the last. The lexeme splitter's
// results fit the same numbering, so kLexemeTooLong (-7) gives index 6, "Parsing buffer
// overflowed", and kLexemeOpenQuote (-8) gives index 7, "String value not terminated".
const char* projectErrorMessage(int code)
{
    // The order carries the meaning: inserting or moving an entry renumbers those after it. A
    // further text belongs at the end, and the lower bound in the test below has to move with it.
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
    // Code 0, the result of a successful run, and codes outside the table give an empty string
    // instead of a null pointer, so a caller can append the result to a message without testing
    // it.
    if (code > -1 || code < -27) return "";
    return kMessages[-code - 1];
}

namespace {

// The limits are doubles because one range in AttrSpec serves whole and decimal numbers alike. A
// double holds every 32-bit integer exactly, so 2147483647 and 2147483648 still compare correctly
// at the edge.
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;
constexpr double kUInt32Max = 4294967295.0;
// Stands for "no upper limit": attributeTypeText writes "up" instead of this number, while check()
// still compares against it.
constexpr double kRealMax = 1e300;

// Attribute lists of the elements. Ranges are what the model can hold: frame
// numbers, rectangles and track numbers are 32-bit signed there.
constexpr AttrSpec kRootAttributes[] = {
    {u"Version", AttrType::Int32, true, 1, 1, nullptr, "The version of the format; 1 is the only one."},
};
// The "1" and "none" here are only descriptive text to this code. The fallbacks that take effect
// are passed by title(), 1 for audio and -1 for subtitles, so both places have to change together.
// The ranges reach below zero because title() folds any value under 1 into -1, meaning no default
// track.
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
constexpr AttrSpec kTranslationAttributes[] = {
    {u"Language", AttrType::Text, true, 0, 0, nullptr, "Two-letter language code (en, fr, ...)."},
    {u"Value", AttrType::Text, true, 0, 0, nullptr,
     "The text in that language. A second Translation of the same language replaces the first (with a warning)."},
};
// There is no SourceTrack here because media() takes the first video stream of the chosen title;
// writing one on a VideoMedia is refused as an unknown attribute.
constexpr AttrSpec kVideoMediaAttributes[] = {
    {u"FileName", AttrType::Text, true, 0, 0, nullptr,
     "The media file (.avi, .kova), relative to the project file's folder. Its first video stream is taken."},
    {u"TitleNumber", AttrType::UInt32, false, 1, kUInt32Max, "1",
     "Which title of an interactive media file to take the stream from, counted from 1."},
};
// Shared by AudioMedia, SubtitleMedia and OverlayMedia. Inside MenuMedia, CountryCode and
// MediaDesc are accepted and MediaDesc is range checked, but media() returns before it uses them.
// The limit of 99 keeps MediaDesc within the two digits that a stream name has for the role.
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
// None of the four limits is marked required, since either the time pair or the frame pair will
// do. The table cannot express that choice, so chapter() enforces it. Frame numbers stop at the
// 32-bit signed limit although they are read as 64-bit values.
constexpr AttrSpec kChapterAttributes[] = {
    {u"Name", AttrType::Text, true, 0, 0, nullptr, "The chapter's name within its title, used by Play Chapter."},
    {u"StartTime", AttrType::Real, false, 0, kRealMax, nullptr,
     "Start in seconds from the start of the title. Give StartTime and EndTime, or StartFrame and EndFrame."},
    {u"EndTime", AttrType::Real, false, 0, kRealMax, nullptr, "End in seconds; not before StartTime."},
    {u"StartFrame", AttrType::UInt64, false, 0, kInt32Max, nullptr, "First video frame, counted from 0."},
    {u"EndFrame", AttrType::UInt64, false, 0, kInt32Max, nullptr, "Last video frame; not before StartFrame."},
};
constexpr AttrSpec kMenusAttributes[] = {
    {u"InitialMenu", AttrType::Text, false, 0, 0, nullptr, "The menu shown first; must name a menu."},
    {u"DefaultMenuLanguage", AttrType::Text, false, 0, 0, "none",
     "Two-letter language of the menus shown when the player's language has none."},
};
constexpr AttrSpec kGlobalMenusAttributes[] = {
    {u"Start", AttrType::Text, false, 0, 0, nullptr, "Read and not used (a warning says so)."},
};
constexpr AttrSpec kLanguageGroupAttributes[] = {
    {u"Language", AttrType::Text, true, 0, 0, nullptr, "Two-letter language of the group's menus."},
    {u"StartMenu", AttrType::Text, true, 0, 0, nullptr, "The group's first menu; must name a menu."},
    {u"RootMenu", AttrType::Text, true, 0, 0, nullptr, "The group's root menu; must name a menu."},
};
// Type is plain text to the table, so Attributes accepts any word for it; menu() compares the word
// with its own list. A new type needs an entry there, in the error text beside it and in this
// description.
constexpr AttrSpec kMenuAttributes[] = {
    {u"Name", AttrType::Text, true, 0, 0, nullptr,
     "The menu's object name. Unique among all object names of the project."},
    {u"Type", AttrType::Text, false, 0, 0, "other", "One of force, chapter, audio, subtitle, title."},
    {u"StartButton", AttrType::Text, false, 0, 0, "the first button",
     "The button selected when the menu opens; must name a button of this menu."},
};
constexpr AttrSpec kButtonAttributes[] = {
    {u"Name", AttrType::Text, true, 0, 0, nullptr,
     "The button's object name. Unique among all object names of the project, across every menu and language."},
    {u"OverlayFrame", AttrType::Int32, true, 0, kInt32Max, nullptr,
     "Which picture of the menu's OverlayMedia highlights the button, counted from 0; the overlay must have it."},
};
// A direction that is not given is read as an empty string, and checkButtons passes over empty
// targets. That is how "stay" is represented in the records.
constexpr AttrSpec kNavAttributes[] = {
    {u"Left", AttrType::Text, false, 0, 0, "stay", "The button of this menu reached with the left arrow."},
    {u"Right", AttrType::Text, false, 0, 0, "stay", "The button of this menu reached with the right arrow."},
    {u"Up", AttrType::Text, false, 0, 0, "stay", "The button of this menu reached with the up arrow."},
    {u"Down", AttrType::Text, false, 0, 0, "stay", "The button of this menu reached with the down arrow."},
};
constexpr AttrSpec kPositionAttributes[] = {
    {u"Left", AttrType::Int32, true, 0, kInt32Max, nullptr, "Left edge of the button, in pixels of the menu video."},
    {u"Top", AttrType::Int32, true, 0, kInt32Max, nullptr, "Top edge of the button, in pixels."},
    {u"Width", AttrType::Int32, true, 1, kInt32Max, nullptr, "Width in pixels."},
    {u"Height", AttrType::Int32, true, 1, kInt32Max, nullptr, "Height in pixels."},
};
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
constexpr AttrSpec kPlayAttributes[] = {
    {u"Title", AttrType::Text, true, 0, 0, nullptr, "The title to play; must name a title."},
    {u"Chapter", AttrType::Text, false, 0, 0, "the title's start", "The chapter of that title to start at."},
};
constexpr AttrSpec kMenuTransitionAttributes[] = {
    {u"Menu", AttrType::Text, true, 0, 0, nullptr, "The menu to show; must name a menu."},
    {u"Button", AttrType::Text, false, 0, 0, "the menu's StartButton", "The button of that menu to select."},
};
constexpr AttrSpec kResumeAttributes[] = {
    {u"Title", AttrType::Text, true, 0, 0, nullptr, "The title to go on playing where it was left."},
};
constexpr AttrSpec kButtonSelectAttributes[] = {
    {u"Button", AttrType::Text, true, 0, 0, nullptr, "The button of the same menu to select."},
};

// Drives attribute checking and messages, but not nesting: the list of children is text for error
// messages, while the tests in SchemaReader's methods decide which tags are taken. A new child
// element therefore needs an entry here, a branch in its parent's method and a mention in the
// parent's text. The root has to stay first, because projectElement falls back to entry 0.
constexpr ElementSpec kElements[] = {
    {"KovaMediaFile", "the root", kRootAttributes, "Title, Menus (at most one)",
     "An authoring project: the titles of an interactive media file and its menus."},
    {"Title", "KovaMediaFile", kTitleAttributes, "Description (required), TitleMedia, Chapters",
     "One title: a video with its audio and subtitle tracks."},
    {"Description", "Title, Chapter, AudioMedia, SubtitleMedia", {}, "Translation (one or more)",
     "The name of the object in every language; players show it in menus and track lists."},
    {"Translation", "Description", kTranslationAttributes, "nothing", "The name in one language."},
    {"TitleMedia", "Title", {}, "VideoMedia (required), AudioMedia, SubtitleMedia",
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
    {"GlobalMenus", "Menus", kGlobalMenusAttributes, "Menu",
     "Menus shown whatever the player's language is."},
    {"LanguageGroup", "Menus", kLanguageGroupAttributes, "Menu", "The menus of one language."},
    {"Menu", "GlobalMenus, LanguageGroup", kMenuAttributes,
     "MenuMedia, EnterAction, ExitAction (required), Button",
     "One menu: a background video with buttons highlighted by the pictures of its overlay."},
    {"MenuMedia", "Menu", {}, "VideoMedia (required), AudioMedia, OverlayMedia",
     "The menu's background video, its sound and its overlay pictures."},
    {"OverlayMedia", "MenuMedia", kMediaAttributes, "nothing",
     "The button highlights: a subtitle file whose pictures, counted from 0, are named by OverlayFrame. Its "
     "errors are reported as SubtitleMedia."},
    {"EnterAction", "Menu", {}, "AudioSelect, SubtitleSelect (at least one)",
     "What happens when the menu opens."},
    {"ExitAction", "Menu", {}, "AudioSelect, SubtitleSelect, and at most one of Play, MenuTransition, Resume",
     "What happens when the menu is left."},
    {"Button", "Menu", kButtonAttributes, "SelectAction, Nav, Position (each exactly once)",
     "A button of the menu."},
    {"SelectAction", "Button", {},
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

// Prints without decimals, so 4294967295.0 becomes "4294967295". A frame number worked out from an
// enormous EndTime can have more digits than the buffer holds; snprintf then cuts the text at 31
// characters and still ends it with a null.
std::string numberText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// The first problem found; unwinds to processProjectFile.
struct ElementError {
    int code;
    // Only the pointer is kept, so it must outlive the unwinding. The callers pass string
    // literals.
    const char* element;
    std::u16string argument;
    SourcePosition at;
    std::string cause;
};

// Must not return: callers go on as if the tested condition held. media(), for example,
// dereferences source and found right after the tests that call this for null.
[[noreturn]] void fail(int code, const char* element, std::u16string argument, SourcePosition at = {},
                       std::string cause = {})
{
    throw ElementError{code, element, std::move(argument), at, std::move(cause)};
}

std::u16string u16(const char* text) { return toUtf16(text); }
std::string u8(const char16_t* text) { return toUtf8(text); }

// The names of a list, for "allowed" texts.
template <class Range, class Name>
std::string listOf(const Range& range, Name name)
{
    // The name function picks the text to show from an item, which lets one loop serve attribute
    // tables, code tables, menus and buttons.
    std::u16string list;
    for (const auto& item : range) {
        if (!list.empty()) list += u", ";
        list += name(item);
    }
    // An empty list reads as "none", so a message about a menu without buttons ends in "its
    // buttons: none" rather than breaking off.
    return list.empty() ? std::string("none") : shownValue(list);
}

std::u16string trimmed(const std::u16string& text)
{
    const std::size_t first = text.find_first_not_of(u" \t\r\n");
    // Text made up of white space alone comes back empty, and both number parsers then refuse it.
    if (first == std::u16string::npos) return {};
    const std::size_t last = text.find_last_not_of(u" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A whole number: an optional sign and decimal digits, nothing else.
bool parseWhole(const std::u16string& text, bool& negative, std::uint64_t& magnitude)
{
    // White space around the number is dropped first, so " 12 " is read as 12, while a blank
    // inside, as in "1 2", fails at the digit test.
    const std::u16string t = trimmed(text);
    std::size_t i = 0;
    negative = false;
    magnitude = 0;
    // The sign is reported apart from the magnitude, so the full unsigned 64-bit range is
    // available for the digits. A sign with nothing after it is refused by the next test.
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return false;
        const std::uint64_t digit = t[i] - u'0';
        // Holds the value at the maximum instead of wrapping, so 99999999999999999999 reaches
        // check() as a huge number and is called too large instead of passing as a small one. The
        // bound is tested by division before the multiplication: with digit 5 the largest
        // magnitude let through is 1844674407370955161, which gives exactly 18446744073709551615.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            magnitude = std::numeric_limits<std::uint64_t>::max();
        else
            magnitude = magnitude * 10 + digit;
    }
    return true;
}

// A decimal number such as 3, 2.5 or 1e3.
bool parseReal(const std::u16string& text, double& value)
{
    const std::u16string t = trimmed(text);
    std::string narrow;
    for (char16_t c : t) {
        // Refusing characters beyond ASCII here makes the narrowing cast below lossless; otherwise
        // a wide character could turn into a digit.
        if (c > 0x7F) return false;
        narrow += static_cast<char>(c);
    }
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over here to treat
    // "+2.5" like "2.5".
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto [end, ec] = std::from_chars(first, last, value);
    // All of the text must be used, so "2.5s" fails. from_chars also understands "inf" and "nan",
    // which isfinite turns away, and it reports 1e999 as out of range, which fails through ec.
    return ec == std::errc() && end == last && std::isfinite(value);
}

// The attributes of one tag, read against the element's list.
class Attributes {
public:
    // Only sizes the slots; nothing is parsed until read() is called, and before that every
    // attribute looks absent. The spec, context and tag are held by reference and have to outlive
    // this object.
    Attributes(const ElementSpec& spec, const char* label, const SchemaContext& context, const ScannedTag& tag)
        : spec_(spec), label_(label), context_(context), tag_(tag), values_(spec.attributes.size()),
          offsets_(spec.attributes.size())
    {
    }

    // Tells a missing attribute from one given as an empty string. text() returns an empty string
    // for both, so code that treats the two differently has to ask here.
    bool has(const char16_t* name) const { return value(name) != nullptr; }
    std::u16string text(const char16_t* name) const
    {
        const std::u16string* v = value(name);
        return v ? *v : std::u16string();
    }
    // Numbers were checked against their range when read.
    double real(const char16_t* name, double fallback) const
    {
        const std::u16string* v = value(name);
        double d = fallback;
        if (v) parseReal(*v, d);
        return d;
    }
    // Parses the stored text again without testing the result, because read() has already refused
    // text that is no whole number. The fallback is returned as it is, without a range check,
    // which lets callers use values outside the table's range as markers.
    std::int64_t whole(const char16_t* name, std::int64_t fallback) const
    {
        const std::u16string* v = value(name);
        if (!v) return fallback;
        bool negative = false;
        std::uint64_t magnitude = 0;
        parseWhole(*v, negative, magnitude);
        return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    }
    // The cast loses nothing as long as the attribute is declared Int32 in its table, since
    // check() has then held the value to that range. The unsigned readers below depend on their
    // declared types in the same way.
    std::int32_t int32(const char16_t* name, std::int32_t fallback) const
    {
        return static_cast<std::int32_t>(whole(name, fallback));
    }
    std::uint32_t uint32(const char16_t* name, std::uint32_t fallback) const
    {
        return static_cast<std::uint32_t>(whole(name, fallback));
    }
    std::uint64_t uint64(const char16_t* name, std::uint64_t fallback) const
    {
        return static_cast<std::uint64_t>(whole(name, static_cast<std::int64_t>(fallback)));
    }

    // Where the attribute stands; the element's place when it is not given.
    SourcePosition at(const char16_t* name) const
    {
        const std::size_t i = indexOf(name, std::char_traits<char16_t>::length(name));
        // Lexeme offsets count from the start of the attribute text and the line table counts from
        // the start of the file, so the two are added: with attributesOffset 106 and a lexeme at
        // 1, the position asked for is 107.
        if (i < offsets_.size() && values_[i]) return context_.lines.at(tag_.attributesOffset + offsets_[i]);
        return element();
    }
    SourcePosition element() const { return context_.lines.at(tag_.offset); }

    // Reads the attribute text; the first problem is thrown.
    void read()
    {
        const std::u16string& attributeText = tag_.attributes;
        std::vector<Lexeme> lexemes;
        std::size_t failedAt = 0;
        // Splitting comes before references are decoded, so a &quot; or an encoded '=' inside a
        // value cannot end the value or act as syntax.
        const int split = splitLexemes(attributeText, lexemes, &failedAt);
        if (split != 0) {
            std::u16string shown = attributeText;
            const std::size_t first = shown.find_first_not_of(u" \t\r\n");
            shown.erase(0, first == std::u16string::npos ? shown.size() : first);
            std::string cause;
            if (split == kLexemeTooLong) {
                const std::size_t begin = failedAt + (attributeText[failedAt] == u'"' ? 1 : 0);
                const std::size_t end = attributeText.find_first_of(u"\" \t\r\n=", begin);
                const std::size_t length = (end == std::u16string::npos ? attributeText.size() : end) - begin;
                cause = "a name or value of " + std::to_string(length) + " characters; at most " +
                        std::to_string(kLexemeLimit - 1) + " are read";
            } else {
                cause = "the value's closing double quote is missing";
            }
            // The splitter's result is passed on as the error code. This works because its values
            // -7 and -8 are also the places of the two matching texts in projectErrorMessage.
            fail(split, label_, toUtf16(shownValue(shown)), context_.lines.at(tag_.attributesOffset + failedAt),
                 cause);
        }
        // Quoting matters here: in Name="=" the second '=' is a quoted lexeme and counts as the
        // value, not as another equals sign.
        auto isEquals = [](const Lexeme& l) { return !l.quoted && l.text == u"="; };
        // Takes three lexemes per round: a name, an '=' and a value. The name reference stays
        // bound to its lexeme while i moves on, which is sound because the vector is not changed
        // in the loop.
        for (std::size_t i = 0; i < lexemes.size();) {
            const std::u16string& name = lexemes[i].text;
            const SourcePosition nameAt = context_.lines.at(tag_.attributesOffset + lexemes[i].offset);
            const std::size_t index = indexOf(name.c_str(), name.size());
            if (index == spec_.attributes.size())
                fail(kErrUnrecognisedProperty, label_, toUtf16(shownValue(name)), nameAt,
                     quotedValue(name) + " is not an attribute of " + spec_.name + "; allowed: " +
                         listOf(spec_.attributes, [](const AttrSpec& a) { return std::u16string(a.name); }));
            ++i;
            if (i >= lexemes.size() || !isEquals(lexemes[i]))
                fail(kErrUnexpectedCharacter, label_, name, nameAt, "an '=' and a value must follow " + toUtf8(name));
            ++i;
            if (i >= lexemes.size() || isEquals(lexemes[i]))
                fail(kErrValueNotFound, label_, name, nameAt, "no value after " + toUtf8(name) + "=");
            // Only values are decoded. An attribute name is compared as written, so one that
            // contains a reference matches nothing in the table.
            const std::u16string v = decodeReferences(lexemes[i].text);
            // The first value wins and the repeat is dropped with a warning, before any range
            // check. TitleNumber="2" TitleNumber="x" therefore gives 2 and a warning, not an
            // error.
            if (values_[index]) {
                noteProjectWarning(positionPrefix(context_.file, nameAt) + "WARNING: " + spec_.name + " attribute " +
                                   toUtf8(name) + " is given twice; the first value " + quotedValue(*values_[index]) +
                                   " is used and " + quotedValue(v) + " is ignored");
            } else {
                values_[index] = v;
                // By now i stands on the value, so the name is two lexemes back. Positions
                // reported for an attribute point at its name.
                offsets_[index] = lexemes[i - 2].offset;
                check(spec_.attributes[index], v, nameAt);
            }
            ++i;
        }
        // Runs only after all given attributes have been read, so a bad value is reported ahead of
        // a missing attribute. The position is that of the tag, since a missing attribute has
        // none.
        for (std::size_t i = 0; i < spec_.attributes.size(); ++i)
            if (spec_.attributes[i].required && !values_[i])
                fail(kErrValueNotFound, label_, spec_.attributes[i].name, element(),
                     std::string("the attribute ") + u8(spec_.attributes[i].name) + " is required");
    }

private:
    // A number must fit its field: the type and the range of the table.
    void check(const AttrSpec& spec, const std::u16string& v, SourcePosition at) const
    {
        // Text is taken as it stands, even when empty. Further rules, such as a name that must
        // exist, belong to the method that reads the element.
        if (spec.type == AttrType::Text) return;
        const std::string allowed = "; allowed: " + attributeTypeText(spec);
        if (spec.type == AttrType::Real) {
            double d = 0;
            if (!parseReal(v, d)) fail(kErrValueNotValid, label_, spec.name, at, quotedValue(v) + " is not a number" + allowed);
            if (d < spec.min || d > spec.max)
                fail(kErrValueNotValid, label_, spec.name, at, quotedValue(v) + " is out of range" + allowed);
            return;
        }
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!parseWhole(v, negative, magnitude))
            fail(kErrValueNotValid, label_, spec.name, at, quotedValue(v) + " is not a whole number" + allowed);
        // A negative number is compared by magnitude against the negated minimum: with a minimum
        // of -2147483648, the magnitude 2147483649 is greater than 2147483648 and so too small.
        // With a minimum of 0, "-3" has 3 > 0 and is reported as negative.
        const bool below = negative ? (magnitude > 0 && static_cast<double>(magnitude) > -spec.min)
                                    : static_cast<double>(magnitude) < spec.min;
        const bool above = !negative && static_cast<double>(magnitude) > spec.max;
        if (below || above)
            fail(kErrValueNotValid, label_, spec.name, at,
                 quotedValue(v) + (below ? (negative && spec.min >= 0 ? " is negative" : " is too small")
                                         : " is too large") + allowed);
    }

    // Returns the number of attributes when the name is unknown, and callers compare against that
    // size. The comparison is exact, so "name" does not match "Name".
    std::size_t indexOf(const char16_t* name, std::size_t length) const
    {
        for (std::size_t i = 0; i < spec_.attributes.size(); ++i)
            if (std::u16string_view(spec_.attributes[i].name) == std::u16string_view(name, length)) return i;
        return spec_.attributes.size();
    }
    const std::u16string* value(const char16_t* name) const
    {
        const std::size_t i = indexOf(name, std::char_traits<char16_t>::length(name));
        // The pointer leads into values_ and is valid only as long as this object lives; null
        // means the attribute was not given.
        return i < spec_.attributes.size() && values_[i] ? &*values_[i] : nullptr;
    }

    const ElementSpec& spec_;
    const char* label_;
    const SchemaContext& context_;
    const ScannedTag& tag_;
    // Runs parallel to spec_.attributes, as does offsets_: slot i belongs to attribute i. An empty
    // optional marks an attribute that was not given, and its offset then has no meaning.
    std::vector<std::optional<std::u16string>> values_;
    std::vector<std::size_t> offsets_;
};

bool named(const ScannedTag& tag, const char16_t* name) { return tag.name == name; }

// A title's first video stream; null when it has none.
const ProjectStream* firstVideo(const ProjectTitle& t)
{
    // The result points into the title's stream list, so it must not be kept across a change to
    // that list.
    for (const ProjectStream& s : t.streams)
        if (s.type == ProjectStreamType::Video) return &s;
    return nullptr;
}

} // namespace

// The span covers a table with static lifetime, so callers may keep it.
std::span<const ElementSpec> projectElements() { return kElements; }

// A name the table lacks gives the root's entry instead of an error. Callers therefore have to
// pass a name exactly as it stands in kElements, or a tag would be checked against the root's
// attributes.
const ElementSpec& projectElement(std::string_view name)
{
    for (const ElementSpec& e : kElements)
        if (name == e.name) return e;
    return kElements[0];
}

// Makes the text after "allowed:" in value errors. Version with its range 1 to 1 gives "whole
// number 1", TitleNumber gives "whole number from 1 to 4294967295", and StartTime gives "decimal
// number from 0 up".
std::string attributeTypeText(const AttrSpec& spec)
{
    switch (spec.type) {
    case AttrType::Text: return "text";
    case AttrType::Real:
        return "decimal number from " + numberText(spec.min) + (spec.max >= kRealMax ? " up" : " to " + numberText(spec.max));
    case AttrType::Int32:
    case AttrType::UInt32:
    case AttrType::UInt64:
        if (spec.min == spec.max) return "whole number " + numberText(spec.min);
        return "whole number from " + numberText(spec.min) + " to " + numberText(spec.max);
    }
    return "text";
}

namespace {

// Walks one project file and serves for a single root() call, since menusSeen_ is not set back.
// Most element methods follow one pattern: read the attributes, enter a name if there is one,
// handle the children, check what needs all of them, then move the record into its parent. A throw
// on the way leaves the unfinished record out of the parent.
class SchemaReader {
public:
    SchemaReader(Project& project, const SchemaContext& context) : project_(project), context_(context) {}

    // Titles and Menus may come in any order. Attributes are checked before children are looked
    // at, so a wrong Version is reported ahead of anything inside the file.
    void root(const ScannedTag& tag)
    {
        const char* element = "KovaMediaFile";
        read(tag, element);   // Version: 1 is the only one accepted
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"Title")) title(child);
            else if (named(child, u"Menus")) menus(child);
            else unexpected(child, element);
        }
        // Has to be last: adding another title can still move those already stored, and a pointer
        // taken earlier would go stale.
        bindNames();
    }

private:
    NameRegistry& registry() { return NameRegistry::instance(); }

    SourcePosition at(const ScannedTag& tag) const { return context_.lines.at(tag.offset); }

    // Element selects the attribute table and label is the name used in error texts. They differ
    // for OverlayMedia alone, which is checked by its own table but reported as SubtitleMedia. The
    // returned object still refers to the tag and the context.
    Attributes read(const ScannedTag& tag, const char* element, const char* label = nullptr)
    {
        Attributes a(projectElement(element), label ? label : element, context_, tag);
        a.read();
        return a;
    }

    // A child the element does not take; shown names the element in the
    // cause where the error text names another (OverlayMedia).
    [[noreturn]] void unexpected(const ScannedTag& child, const char* element, const char* shown = nullptr)
    {
        // Without a separate shown name both texts use element. For OverlayMedia the heading says
        // SubtitleMedia, while the cause and the list of allowed children come from OverlayMedia.
        if (!shown) shown = element;
        fail(kErrUnexpectedElement, element, toUtf16(shownValue(child.name)), at(child),
             "<" + shownValue(child.name) + "> cannot stand in " + shown + "; allowed: " +
                 projectElement(shown).children);
    }

    void noChildren(const ScannedTag& tag, const char* element)
    {
        for (const ScannedTag& child : tag.children) unexpected(child, element);
    }

    void warn(SourcePosition where, const std::string& text)
    {
        noteProjectWarning(positionPrefix(context_.file, where) + "WARNING: " + text);
    }

    // Enters an object name; a taken one fails with code, saying where the
    // name was used first.
    void enterName(const std::u16string& name, int kind, SourcePosition where, int code, const char* element,
                   SourcePosition nameAt)
    {
        // A result of 0 means the name is already taken. The object is entered as null because the
        // record is still a local variable that will be moved; bindNames fills it in later.
        if (registry().enter(name, nullptr, kind, where) != 0) return;
        // The entry exists here, since enter has just refused the name because of it. It supplies
        // the kind and the place of the first use for the message.
        const NameRegistry::Entry* first = registry().find(name);
        std::string cause = quotedValue(name) + " is already the name of a " + NameRegistry::kindName(first->kind);
        if (first->at.known())
            cause += " at line " + std::to_string(first->at.line) + ", column " + std::to_string(first->at.column);
        cause += "; titles, chapters, menus and buttons share one set of names across every menu, language group and "
                 "title, so each needs a name of its own";
        fail(code, element, name, nameAt, cause);
    }

    // ----- titles -----

    void title(const ScannedTag& tag)
    {
        const char* element = "Title";
        const Attributes a = read(tag, element);
        ProjectTitle t;
        t.at = at(tag);
        t.name = a.text(u"Name");
        t.defaultAudioTrack = a.int32(u"DefaultAudioTrack", 1);
        // Folds 0 and every negative number into -1, so the rest of the program has a single value
        // for "none".
        if (t.defaultAudioTrack < 1) t.defaultAudioTrack = -1;
        t.defaultSubtitleTrack = a.int32(u"DefaultSubtitleTrack", -1);
        if (t.defaultSubtitleTrack < 1) t.defaultSubtitleTrack = -1;
        // The name is entered before the children are read, so the title holds it ahead of its own
        // chapters.
        enterName(t.name, NameRegistry::kTitle, t.at, kErrNameInUse, element, a.at(u"Name"));

        for (const ScannedTag& child : tag.children) {
            if (named(child, u"Description")) description(child, t.description);
            else if (named(child, u"TitleMedia")) titleMedia(child, t);
            else if (named(child, u"Chapters")) chapters(child, t);
            else unexpected(child, element);
        }
        if (!t.description) fail(kErrRequiredChildNotFound, element, u"Description", t.at, "a Title needs a Description");
        checkChapterBounds(t);

        // A default track the title does not have would be dropped.
        auto checkDefault = [&](const char16_t* attribute, int value, int count, const char* kind) {
            // Skips the test when the attribute was not written, so a title without audio tracks
            // passes although its default is 1. It also skips "none". With two audio tracks,
            // DefaultAudioTrack="3" fails and the text offers 1 to 2, or 0 for none.
            if (!a.has(attribute) || value < 1 || value <= count) return;
            fail(kErrValueNotValid, element, attribute, a.at(attribute),
                 quotedValue(a.text(attribute)) + " is not one of the " + std::to_string(count) + " " + kind +
                     " tracks of title " + shownValue(t.name) + "; allowed: " +
                     (count > 0 ? "1 to " + std::to_string(count) + ", or 0 for none" : std::string("0 for none")));
        };
        // Counted after all children are read, because the order of TitleMedia and the other
        // children is free.
        const TitleTrackCounts tracks = trackCountsOf(t);
        checkDefault(u"DefaultAudioTrack", t.defaultAudioTrack, tracks.audio, "audio");
        checkDefault(u"DefaultSubtitleTrack", t.defaultSubtitleTrack, tracks.subtitles, "subtitle");
        project_.titles.push_back(std::move(t));
    }

    void description(const ScannedTag& tag, std::optional<ProjectDescription>& out)
    {
        const char* element = "Description";
        read(tag, element);
        // The record is created once and then added to, so a second Description in the same parent
        // extends the first one's translations.
        if (!out) out.emplace();
        // Counts within this element, not in the whole record: an empty second Description is
        // refused even when the first one brought translations.
        int translations = 0;
        for (const ScannedTag& child : tag.children) {
            if (!named(child, u"Translation")) unexpected(child, element);
            const char* inner = "Translation";
            const Attributes a = read(child, inner);
            noChildren(child, inner);
            const std::u16string language = a.text(u"Language");
            // Must come before set(), while the old text is still there to be quoted in the
            // warning.
            for (const ProjectDescription::Translation& t : out->translations)
                if (t.language == language)
                    warn(a.at(u"Language"), "a second Translation for language " + quotedValue(language) +
                                                " replaces " + quotedValue(t.text) + " by " +
                                                quotedValue(a.text(u"Value")));
            out->set(language, a.text(u"Value"));
            ++translations;
        }
        if (translations == 0)
            fail(kErrRequiredChildNotFound, element, u"Translation", at(tag), "a Description needs a Translation");
    }

    void chapters(const ScannedTag& tag, ProjectTitle& t)
    {
        const char* element = "Chapters";
        read(tag, element);
        int count = 0;
        for (const ScannedTag& child : tag.children) {
            if (!named(child, u"Chapter")) unexpected(child, element);
            chapter(child, t);
            ++count;
        }
        if (count == 0) fail(kErrRequiredChildNotFound, element, u"Chapters", at(tag), "Chapters needs a Chapter");
    }

    void chapter(const ScannedTag& tag, ProjectTitle& t)
    {
        const char* element = "Chapter";
        const Attributes a = read(tag, element);
        ProjectChapter c;
        c.at = at(tag);
        c.name = a.text(u"Name");

        const bool startTime = a.has(u"StartTime"), endTime = a.has(u"EndTime");
        const bool startFrame = a.has(u"StartFrame"), endFrame = a.has(u"EndFrame");
        // Mixing the two kinds is tested first, so StartTime with EndFrame is reported as a mix
        // and not as a missing EndTime. After this test at most one of the pairs is in play.
        if ((startTime || endTime) && (startFrame || endFrame))
            fail(kErrFramesAndTime, element, startFrame ? u"StartFrame" : u"EndFrame",
                 a.at(startFrame ? u"StartFrame" : u"EndFrame"), "give times or frames, not both");
        // An end without a start lands here, as does a chapter with no limits at all. A start
        // without an end is left to the next test.
        if (!startTime && !startFrame)
            fail(kErrStartAndEnd, element, u"StartFrame", c.at, "give StartTime and EndTime, or StartFrame and EndFrame");
        if ((startTime && !endTime) || (startFrame && !endFrame))
            fail(kErrValueNotFound, element, u"EndTime", c.at,
                 startTime ? "StartTime needs an EndTime" : "StartFrame needs an EndFrame");
        // A chapter that ends before it starts has no frames to play.
        auto checkOrder = [&](const char16_t* start, const char16_t* end, bool ordered) {
            // Equal limits pass, so StartFrame="10" EndFrame="10" is accepted. The error points at
            // the end attribute, which is the one called out of order.
            if (ordered) return;
            fail(kErrValueNotValid, element, end, a.at(end),
                 quotedValue(a.text(end)) + " is before " + u8(start) + " " + quotedValue(a.text(start)) +
                     ": a chapter cannot end before it starts; allowed: " + u8(start) + " or later");
        };
        if (startTime) {
            c.startTime = a.real(u"StartTime", -1.0);
            c.endTime = a.real(u"EndTime", -1.0);
            checkOrder(u"StartTime", u"EndTime", c.endTime >= c.startTime);
        } else {
            c.startFrame = a.uint64(u"StartFrame", 0);
            c.endFrame = a.uint64(u"EndFrame", 0);
            c.hasFrames = true;
            checkOrder(u"StartFrame", u"EndFrame", c.endFrame >= c.startFrame);
        }
        // Chapters of different titles may share a name, so the result is ignored. The entry still
        // occupies the name: a title, menu or button read later with the same name fails in
        // enterName.
        registry().enter(c.name, nullptr, NameRegistry::kChapter, c.at);   // a taken name is no error

        std::optional<ProjectDescription> d;
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"Description")) description(child, d);
            else unexpected(child, element);
        }
        // The description is gathered in a local optional first, because the chapter's own field
        // cannot show whether one was given.
        if (!d) fail(kErrRequiredChildNotFound, element, u"Description", c.at, "a Chapter needs a Description");
        c.description = std::move(*d);
        t.chapters.push_back(std::move(c));
    }

    void titleMedia(const ScannedTag& tag, ProjectTitle& t)
    {
        const char* element = "TitleMedia";
        read(tag, element);
        bool video = false;
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"VideoMedia")) {
                t.streams.push_back(media(child, ProjectStreamType::Video, "VideoMedia", true));
                video = true;
            } else if (named(child, u"AudioMedia")) {
                t.streams.push_back(media(child, ProjectStreamType::Audio, "AudioMedia", true));
            } else if (named(child, u"SubtitleMedia")) {
                t.streams.push_back(media(child, ProjectStreamType::Subtitle, "SubtitleMedia", true));
            } else {
                unexpected(child, element);
            }
        }
        if (!video) fail(kErrRequiredChildNotFound, element, u"VideoMedia", at(tag), "TitleMedia needs a VideoMedia");
        computeChapterFrames(t);
    }

    // Chapters given in seconds get their frames from the title's first
    // video stream.
    void computeChapterFrames(ProjectTitle& t)
    {
        const ProjectStream* video = firstVideo(t);
        // Rate divided by scale is frames per second, so a scale of 0 would divide by zero.
        // Chapters are then left as they were written.
        if (!video || video->scale == 0) return;
        const double rate = video->rate, scale = video->scale;
        for (ProjectChapter& c : t.chapters) {
            // A negative start time marks a chapter given in frames. A written StartTime cannot
            // look like that, since its range begins at 0.
            if (c.startTime < 0) continue;   // given in frames
            // Rounds down to the frame on show at that moment: at 30000/1001 frames a second, 10
            // seconds is 299.7 and gives frame 299.
            const double start = std::trunc(c.startTime * rate / scale);
            const double end = std::trunc(c.endTime * rate / scale);
            // Frame numbers of the model are 32-bit.
            if (end > kInt32Max)
                fail(kErrValueNotValid, "Chapter", u"EndTime", c.at,
                     "frame " + numberText(end) + " at " + numberText(rate) + "/" + numberText(scale) +
                         " frames a second is past the last frame a title can have (" + numberText(kInt32Max) + ")");
            // Only the end was tested against the 32-bit limit. That covers the start too, because
            // chapter() has refused any start later than its end.
            c.startFrame = start > 0 ? static_cast<std::uint64_t>(start) : 0;
            c.endFrame = end > 0 ? static_cast<std::uint64_t>(end) : 0;
            c.hasFrames = true;
        }
    }

    // A chapter should lie within its title's video; one that does not is
    // kept as written, with a warning.
    void checkChapterBounds(const ProjectTitle& t)
    {
        const ProjectStream* video = firstVideo(t);
        // A frame count of 0 is taken as unknown and not as an empty video, so no warning is given
        // in that case.
        if (!video || video->scale == 0 || video->frameCount == 0) return;
        const double perSecond = static_cast<double>(video->rate) / video->scale;
        const std::uint64_t frames = video->frameCount;
        for (const ProjectChapter& c : t.chapters) {
            // Times are converted here again instead of reading the frame fields, so the check
            // does not depend on those having been filled.
            const bool times = c.startTime >= 0;
            const double start = times ? std::trunc(c.startTime * perSecond) : static_cast<double>(c.startFrame);
            const double end = times ? std::trunc(c.endTime * perSecond) : static_cast<double>(c.endFrame);
            // Start and end are judged differently. With 100 frames, numbered 0 to 99, a start at
            // 100 is past the video, but an end at 100 is accepted: at 25 frames a second that is
            // EndTime="4", exactly the length of the title. An end at 101 brings the warning.
            const bool startsAfter = start >= static_cast<double>(frames);
            if (!startsAfter && end <= static_cast<double>(frames)) continue;
            char length[64];
            std::snprintf(length, sizeof length, "%.2f", static_cast<double>(frames) / perSecond);
            warn(c.at, "Chapter " + shownValue(c.name) + (startsAfter ? " starts at frame " : " ends at frame ") +
                           numberText(startsAfter ? start : end) + ", past the end of title " + shownValue(t.name) +
                           ", which has " + std::to_string(frames) + " frames (" + length + " seconds)");
        }
    }

    // A path that begins with '/' is used as it is; any other is appended to the folder. No
    // separator is put in, so context_.folder has to end with one, as in "/work/" + "a.avi".
    std::string joinedPath(const std::u16string& fileName) const
    {
        const std::string name = toUtf8(fileName);
        if (!name.empty() && name.front() == '/') return name;
        return context_.folder + name;
    }

    // A media element: the referenced stream, and inside TitleMedia its
    // description and name.
    ProjectStream media(const ScannedTag& tag, ProjectStreamType type, const char* element, bool inTitle,
                        bool overlay = false)
    {
        const bool video = type == ProjectStreamType::Video;
        const char* label = overlay ? "OverlayMedia" : element;
        // The two names look swapped but are meant so: label picks the attribute table, and
        // element is the name errors are reported under.
        const Attributes a = read(tag, label, element);
        std::optional<ProjectDescription> d;
        for (const ScannedTag& child : tag.children) {
            // Only audio and subtitle streams inside TitleMedia take a Description; in other media
            // elements it is refused like any unknown child.
            if (!video && inTitle && named(child, u"Description")) description(child, d);
            else unexpected(child, element, label);
        }
        if (!video && inTitle && !d)
            fail(kErrRequiredChildNotFound, element, u"Description", at(tag),
                 std::string(element) + " in TitleMedia needs a Description");

        const std::u16string fileName = a.text(u"FileName");
        std::string reason;
        // A context without a loader and a loader that returns null end in the same error. In the
        // first case the reason stays empty and the message simply has no cause. The loaded
        // project is only read here and not released.
        Project* source =
            context_.loadReference ? context_.loadReference(joinedPath(fileName), overlay, reason) : nullptr;
        if (source == nullptr) fail(kErrMediaLoad, element, fileName, a.at(u"FileName"), reason);
        const std::uint32_t titleNumber = a.uint32(u"TitleNumber", 1);
        if (titleNumber > source->titles.size())
            fail(kErrTitleNotFound, element, u"TitleNumber", a.at(u"TitleNumber"),
                 quotedValue(a.text(u"TitleNumber")) + ": " + shownValue(fileName) + " holds " +
                     std::to_string(source->titles.size()) + " title(s)");
        const ProjectTitle& sourceTitle = source->titles[titleNumber - 1];

        const ProjectStream* found = nullptr;
        std::uint32_t seen = 0;
        if (video) {
            found = firstVideo(sourceTitle);
        } else {
            const std::uint32_t sourceTrack = a.uint32(u"SourceTrack", 1);
            // The counter moves only for streams of the wanted kind, because the second operand is
            // not evaluated for others. With video, audio, subtitle, audio, an AudioMedia with
            // SourceTrack="2" takes the fourth stream.
            for (const ProjectStream& s : sourceTitle.streams)
                if (s.type == type && ++seen == sourceTrack) {
                    found = &s;
                    break;
                }
            seen = 0;
            for (const ProjectStream& s : sourceTitle.streams) seen += s.type == type ? 1 : 0;
        }
        if (found == nullptr) {
            const char* kind = video ? "video" : type == ProjectStreamType::Audio ? "audio" : "subtitle";
            fail(kErrStreamNotFound, element, fileName, video ? a.at(u"FileName") : a.at(u"SourceTrack"),
                 video ? std::string("the file holds no video stream")
                       : "SourceTrack " + quotedValue(a.text(u"SourceTrack").empty() ? u"1" : a.text(u"SourceTrack")) +
                             ": the file holds " + std::to_string(seen) + " " + kind + " stream(s)");
        }

        // Works on a copy, so the changes below do not touch the loaded project, from which
        // another media element may take a stream.
        ProjectStream stream = *found;
        stream.element = label;
        stream.fileName = toUtf8(fileName);
        const std::string prefix = positionPrefix(context_.file, at(tag));
        stream.origin = prefix.size() > 2 ? prefix.substr(0, prefix.size() - 2) : std::string();
        // The copy brings along the name and description the stream had in its source file. They
        // are cleared so that only what this project states can be set below.
        stream.streamName.clear();
        stream.description.reset();
        if (video) return stream;

        const std::u16string locale = a.text(u"Locale");
        if (locale.size() > 2)
            warn(a.at(u"Locale"), std::string(label) + " Locale " + quotedValue(locale) +
                                      ": only the first two characters are used");
        // A given Locale overrides the language found in the file; without one the stream keeps
        // the file's own. Longer text is cut, so "en-US" is used as "en" with a warning.
        if (!locale.empty()) stream.language = locale.substr(0, 2);
        // Streams in a menu need no language, role or description, so the remaining checks apply
        // to titles only.
        if (!inTitle) return stream;

        if (stream.language.empty()) {
            // The track is shown as 0 when SourceTrack was not written, although the search above
            // used 1 in that case.
            const int track = a.has(u"SourceTrack") ? static_cast<int>(a.uint32(u"SourceTrack", 0)) : 0;
            char text[64];
            std::snprintf(text, sizeof text, "  Track: %d", track);
            fail(kErrLocaleNotSpecified, element, u"File: " + fileName + u16(text), a.at(u"FileName"),
                 "the file names no language for the stream; give Locale");
        }
        if (a.has(u"MediaDesc") && !a.has(u"CountryCode"))
            fail(kErrMediaDescWithoutCountry, element, fileName, a.at(u"MediaDesc"), "give CountryCode with MediaDesc");
        // The parts are checked before the name is put together, so an unknown code fails here
        // with its own attribute named.
        if (a.has(u"MediaDesc")) checkStreamName(a, type, stream.language, element);
        if (a.has(u"MediaDesc")) {
            char role[16];
            // Two digits with a leading zero: for audio with language "en", CountryCode "US" and
            // MediaDesc 2 the result is "Audio - en-US;02".
            std::snprintf(role, sizeof role, ";%02u", static_cast<unsigned>(a.uint32(u"MediaDesc", 0)));
            stream.streamName = std::string(type == ProjectStreamType::Audio ? "Audio" : "Subtitle") + " - " +
                                toUtf8(stream.language) + "-" + toUtf8(a.text(u"CountryCode")) + role;
        }
        stream.description = std::move(d);
        return stream;
    }

    // A stream name made of Locale, CountryCode and MediaDesc must pass the
    // file tests: each part from its table.
    void checkStreamName(const Attributes& a, ProjectStreamType type, const std::u16string& language,
                         const char* element)
    {
        const std::string kind = type == ProjectStreamType::Audio ? "Audio" : "Subtitle";
        auto codes = [](std::span<const CodeName> table) {
            return listOf(table, [](const CodeName& c) { return toUtf16(c.code); });
        };
        // The language may come from the media file and not from Locale. The position then falls
        // back to the tag, because at() finds no such attribute.
        if (language.size() != 2 || languageName(toUtf8(language)) == nullptr)
            fail(kErrValueNotValid, element, u"Locale", a.at(u"Locale"),
                 quotedValue(language) + " is no language code a stream name can carry; allowed: " +
                     codes(languageTable()));
        const std::u16string country = a.text(u"CountryCode");
        if (country.size() != 2 || countryName(toUtf8(country)) == nullptr)
            fail(kErrValueNotValid, element, u"CountryCode", a.at(u"CountryCode"),
                 quotedValue(country) + " is no country code a stream name can carry; allowed: " +
                     codes(countryTable()));
        char role[16];
        // Formatted as in the stream name, so the lookup sees the same "02" that will be written.
        // The length test keeps anything other than two digits away from the table.
        std::snprintf(role, sizeof role, "%02u", static_cast<unsigned>(a.uint32(u"MediaDesc", 0)));
        if (std::char_traits<char>::length(role) != 2 || roleName(kind, role) == nullptr)
            fail(kErrValueNotValid, element, u"MediaDesc", a.at(u"MediaDesc"),
                 quotedValue(a.text(u"MediaDesc")) + " is no " + kind + " role; allowed: " +
                     listOf(roleTable(kind), [](const CodeName& c) {
                         // The conversion to a number drops the leading zero, so the list shows
                         // the value as it is written in MediaDesc, 2 and not 02.
                         return toUtf16(std::to_string(std::atoi(c.code)) + " " + c.name);
                     }));
    }

    // ----- menus -----

    void menus(const ScannedTag& tag)
    {
        const char* element = "Menus";
        // Tested before the attributes are read, so a second Menus element is refused whatever it
        // contains.
        if (menusSeen_) fail(kErrMenusTitlesCollision, element, u"Menus", at(tag), "a project has one Menus element");
        menusSeen_ = true;
        const Attributes a = read(tag, element);
        ProjectMenus m;
        const std::u16string language = a.text(u"DefaultMenuLanguage");
        if (language.size() > 2)
            warn(a.at(u"DefaultMenuLanguage"), "Menus DefaultMenuLanguage " + quotedValue(language) +
                                                   ": only the first two characters are used");
        m.defaultMenuLanguage = language.substr(0, 2);
        m.initialMenu = a.text(u"InitialMenu");
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"GlobalMenus")) globalMenus(child, m);
            else if (named(child, u"LanguageGroup")) languageGroup(child, m);
            else unexpected(child, element);
        }
        // Comes after the children because menu() enters the menu names; at the time InitialMenu
        // is read, none of them is known yet. The menus are still in the local m, which is why it
        // is passed along for the message.
        if (a.has(u"InitialMenu") && !registry().contains(m.initialMenu))
            fail(kErrValueNotValid, element, u"InitialMenu", a.at(u"InitialMenu"), namesNoMenu(m.initialMenu, &m));
        project_.menus = std::move(m);
    }

    // The cause for a name that should name a menu.
    std::string namesNoMenu(const std::u16string& name, const ProjectMenus* m, const ProjectMenuGroup* g = nullptr)
    {
        // Lists the menus read so far. A language group under construction is not yet part of m,
        // so it is passed separately as g; otherwise its own menus would be absent from the list.
        std::vector<std::u16string> names;
        if (m)
            for (const ProjectMenuGroup& group : m->groups)
                for (const ProjectMenu& menu : group.menus) names.push_back(menu.name);
        if (g)
            for (const ProjectMenu& menu : g->menus) names.push_back(menu.name);
        return quotedValue(name) + " names no menu; menus: " + listOf(names, [](const std::u16string& n) { return n; });
    }

    void globalMenus(const ScannedTag& tag, ProjectMenus& m)
    {
        const char* element = "GlobalMenus";
        const Attributes a = read(tag, element);
        if (a.has(u"Start"))
            warn(a.at(u"Start"), "GlobalMenus Start " + quotedValue(a.text(u"Start")) +
                                     " is not used; Menus InitialMenu names the first menu");
        // Every GlobalMenus element adds to the one group without language.
        auto global = std::find_if(m.groups.begin(), m.groups.end(),
                                   [](const ProjectMenuGroup& g) { return g.language.empty(); });
        // emplace_back can move the groups and invalidate the iterator, so it is taken anew from
        // the end.
        if (global == m.groups.end()) {
            m.groups.emplace_back();
            global = m.groups.end() - 1;
        }
        // An index is kept because it stays right even if the group list is reallocated, which an
        // iterator or reference would not survive.
        const std::size_t index = static_cast<std::size_t>(global - m.groups.begin());
        for (const ScannedTag& child : tag.children) {
            if (!named(child, u"Menu")) unexpected(child, element);
            menu(child, m.groups[index]);
        }
    }

    void languageGroup(const ScannedTag& tag, ProjectMenus& m)
    {
        const char* element = "LanguageGroup";
        const Attributes a = read(tag, element);
        ProjectMenuGroup g;
        g.language = a.text(u"Language");
        g.startMenu = a.text(u"StartMenu");
        g.rootMenu = a.text(u"RootMenu");
        for (const ScannedTag& child : tag.children) {
            if (!named(child, u"Menu")) unexpected(child, element);
            menu(child, g);
        }
        // Tested after the group's menus are read, since their names enter the registry only then.
        // A menu of a LanguageGroup further down the file is not known at this point.
        if (!registry().contains(g.startMenu))
            fail(kErrValueNotValid, element, u"StartMenu", a.at(u"StartMenu"), namesNoMenu(g.startMenu, &m, &g));
        if (!registry().contains(g.rootMenu))
            fail(kErrValueNotValid, element, u"RootMenu", a.at(u"RootMenu"), namesNoMenu(g.rootMenu, &m, &g));
        // The start menu leads its group.
        const auto start = std::find_if(g.menus.begin(), g.menus.end(),
                                        [&](const ProjectMenu& menu) { return menu.name == g.startMenu; });
        // Moves one menu to the front and keeps the order of the others: with menus A, B, C and
        // StartMenu C the result is C, A, B. Swapping the two would disturb that order. If the
        // start menu is not in this group, nothing moves.
        if (start != g.menus.end()) std::rotate(g.menus.begin(), start, start + 1);
        m.groups.push_back(std::move(g));
    }

    void menu(const ScannedTag& tag, ProjectMenuGroup& group)
    {
        const char* element = "Menu";
        const Attributes a = read(tag, element);
        ProjectMenu m;
        m.at = at(tag);
        m.name = a.text(u"Name");
        if (a.has(u"Type")) {
            static const struct {
                const char16_t* word;
                ProjectMenuType type;
            } kTypes[] = {{u"force", ProjectMenuType::Force},
                          {u"chapter", ProjectMenuType::Chapter},
                          {u"audio", ProjectMenuType::Audio},
                          {u"subtitle", ProjectMenuType::Subtitle},
                          {u"title", ProjectMenuType::Title}};
            const std::u16string word = a.text(u"Type");
            const auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                            [&](const auto& t) { return word == t.word; });
            if (found == std::end(kTypes))
                fail(kErrInvalidMenuType, element, toUtf16(shownValue(word)), a.at(u"Type"),
                     quotedValue(word) + " is no menu type; allowed: force, chapter, audio, subtitle, title");
            m.type = found->type;
        }
        // Entered ahead of the children, so a button that repeats the name of its own menu is the
        // one reported.
        enterName(m.name, NameRegistry::kMenu, m.at, kErrMenuNameCollision, element, a.at(u"Name"));

        for (const ScannedTag& child : tag.children) {
            if (named(child, u"MenuMedia")) menuMedia(child, m);
            else if (named(child, u"EnterAction")) m.enterEvent = event(child, "EnterAction", false, false);
            else if (named(child, u"ExitAction")) m.exitEvent = event(child, "ExitAction", true, false);
            else if (named(child, u"Button")) button(child, m);
            else unexpected(child, element);
        }
        if (!m.exitEvent) fail(kErrRequiredChildNotFound, element, u"ExitAction", m.at, "a Menu needs an ExitAction");
        // Without a StartButton attribute the first button in file order is selected. The name can
        // be checked only here, when all buttons of the menu are known.
        if (!m.buttons.empty()) {
            m.startButton = a.has(u"StartButton") ? a.text(u"StartButton") : m.buttons.front().name;
            if (a.has(u"StartButton") && !hasButton(m, m.startButton))
                fail(kErrValueNotValid, element, u"StartButton", a.at(u"StartButton"), namesNoButton(m, m.startButton));
        }
        // Has to wait for all children: a Nav may name a button that stands further down, and
        // MenuMedia may follow the buttons whose OverlayFrame depends on it.
        checkButtons(m);
        group.menus.push_back(std::move(m));
    }

    static bool hasButton(const ProjectMenu& m, const std::u16string& name)
    {
        return std::any_of(m.buttons.begin(), m.buttons.end(), [&](const ProjectButton& b) { return b.name == name; });
    }

    static std::string namesNoButton(const ProjectMenu& m, const std::u16string& name)
    {
        return quotedValue(name) + " names no button of menu " + shownValue(m.name) + "; its buttons: " +
               listOf(m.buttons, [](const ProjectButton& b) { return b.name; });
    }

    // Navigation and selection stay within the menu, and every button's
    // highlight must be a picture of the menu's overlay.
    void checkButtons(const ProjectMenu& m)
    {
        // Menu media hold a subtitle stream only through OverlayMedia. The loop does not stop at
        // the first, so with several the last one is used.
        const ProjectStream* overlay = nullptr;
        for (const ProjectStream& s : m.media)
            if (s.type == ProjectStreamType::Subtitle) overlay = &s;
        for (const ProjectButton& b : m.buttons) {
            // Pairs each direction with its attribute name and position, so one loop can check all
            // four and still name the right arrow. The targets are references into b, not copies.
            const struct {
                const char16_t* attribute;
                const std::u16string& target;
                SourcePosition at;
            } directions[] = {{u"Left", b.navLeft, b.navLeftAt},
                              {u"Right", b.navRight, b.navRightAt},
                              {u"Up", b.navUp, b.navUpAt},
                              {u"Down", b.navDown, b.navDownAt}};
            for (const auto& d : directions)
                if (!d.target.empty() && !hasButton(m, d.target))
                    fail(kErrValueNotValid, "Nav", d.attribute, d.at, namesNoButton(m, d.target));
            // Only ButtonSelect is tested, as its target has to be in this same menu. The button
            // of a MenuTransition belongs to the menu it leads to and is not looked at here.
            if (b.selectEvent && b.selectEvent->navigation == ProjectEvent::Navigation::ButtonSelect &&
                !hasButton(m, b.selectEvent->target))
                fail(kErrValueNotValid, "ButtonSelect", u"Button", b.selectEvent->targetAt,
                     namesNoButton(m, b.selectEvent->target));
            // An overlay whose stream does not count its pictures is left to
            // the generator's own check.
            const std::uint64_t pictures = overlay ? overlay->frameCount : 0;
            if (overlay && pictures == 0) continue;
            // With 4 pictures the frames 0 to 3 pass. Without an overlay the count is 0, so every
            // button fails here and gets the text about the absent OverlayMedia. The cast cannot
            // wrap, because OverlayFrame is held to 0 or more when it is read.
            if (static_cast<std::uint64_t>(b.overlayFrame) >= pictures)
                fail(kErrValueNotValid, "Button", u"OverlayFrame", b.overlayFrameAt,
                     "\"" + std::to_string(b.overlayFrame) + "\" names no picture for button " + shownValue(b.name) +
                         " of menu " + shownValue(m.name) + ": " +
                         (overlay ? "its OverlayMedia " + overlay->fileName + " holds " + std::to_string(pictures) +
                                        " picture(s); allowed: 0 to " + std::to_string(pictures - 1)
                                  : std::string("the menu has no OverlayMedia; add one to MenuMedia")));
        }
    }

    void menuMedia(const ScannedTag& tag, ProjectMenu& m)
    {
        const char* element = "MenuMedia";
        read(tag, element);
        bool video = false;
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"VideoMedia")) {
                m.media.push_back(media(child, ProjectStreamType::Video, "VideoMedia", false));
                video = true;
            } else if (named(child, u"AudioMedia")) {
                m.media.push_back(media(child, ProjectStreamType::Audio, "AudioMedia", false));
            } else if (named(child, u"OverlayMedia")) {
                m.media.push_back(media(child, ProjectStreamType::Subtitle, "SubtitleMedia", false, true));
            } else {
                unexpected(child, element);
            }
        }
        if (!video) fail(kErrRequiredChildNotFound, element, u"VideoMedia", at(tag), "MenuMedia needs a VideoMedia");
        // Video first, then audio, then the overlay.
        auto rank = [](const ProjectStream& s) {
            return s.type == ProjectStreamType::Video ? 0 : s.type == ProjectStreamType::Audio ? 1 : 2;
        };
        // The stable sort keeps streams of the same kind in file order, so the menu's audio tracks
        // do not change places.
        std::stable_sort(m.media.begin(), m.media.end(),
                         [&](const ProjectStream& x, const ProjectStream& y) { return rank(x) < rank(y); });
    }

    // The flags say what the event may hold: EnterAction passes neither, ExitAction allows
    // navigation, and SelectAction also allows ButtonSelect. Track selections are allowed in all
    // three.
    ProjectEvent event(const ScannedTag& tag, const char* element, bool navigation, bool buttonSelect)
    {
        read(tag, element);
        ProjectEvent e;
        int activities = 0;
        for (const ScannedTag& child : tag.children) {
            const bool select = named(child, u"AudioSelect") || named(child, u"SubtitleSelect");
            // A navigation tag that the event may not hold counts as an unexpected element, so
            // Play in an EnterAction is refused here and never gets to the conflict test.
            const bool nav = navigation && (named(child, u"Play") || named(child, u"MenuTransition") ||
                                            named(child, u"Resume") || (buttonSelect && named(child, u"ButtonSelect")));
            if (!select && !nav) unexpected(child, element);
            ++activities;
            if (select) {
                streamSelection(child, e);
                continue;
            }
            // Selections do not count as navigation, so an event may combine several of them with
            // one Play. The test comes before the second action is read, and the first one's
            // target is not overwritten.
            if (e.navigation != ProjectEvent::Navigation::None)
                fail(kErrConflictingAction, element, child.name, at(child),
                     "an event holds at most one of Play, MenuTransition, Resume and ButtonSelect");
            navigationAction(child, e);
        }
        if (activities == 0)
            fail(kErrEmptyEvent, element, toUtf16(element), at(tag), std::string(element) + " holds no action");
        return e;
    }

    void streamSelection(const ScannedTag& tag, ProjectEvent& e)
    {
        const bool audio = named(tag, u"AudioSelect");
        const char* element = audio ? "AudioSelect" : "SubtitleSelect";
        const Attributes a = read(tag, element);
        noChildren(tag, element);
        // The kind is 0 for audio and 1 for subtitles. Both positions are kept with the selection,
        // so a later message can still point at the attribute.
        ProjectStreamSelection s{a.text(u"Title"), a.int32(u"Track", 0), audio ? 0 : 1, a.at(u"Title"),
                                 a.at(u"Track")};
        for (ProjectStreamSelection& existing : e.selections)
            if (existing.title == s.title && existing.kind == s.kind) {
                warn(at(tag), std::string(element) + " of title " + quotedValue(s.title) + " replaces track " +
                                  std::to_string(existing.track) + " chosen earlier in this event by track " +
                                  std::to_string(s.track));
                // Replaced in place, so the selection keeps the position of the first one. Title
                // and kind must both match; an audio and a subtitle choice for the same title
                // stand side by side.
                existing = s;
                return;
            }
        e.selections.push_back(std::move(s));
    }

    void navigationAction(const ScannedTag& tag, ProjectEvent& e)
    {
        using Nav = ProjectEvent::Navigation;
        // The four actions differ only in their attribute names. The first attribute goes to
        // target and the second, if the action has one, to secondary: Play with Title "Film" and
        // Chapter "End" gives target "Film" and secondary "End".
        const char* element;
        const char16_t* first;
        const char16_t* second = nullptr;
        Nav kind;
        if (named(tag, u"Play")) {
            element = "Play", first = u"Title", second = u"Chapter", kind = Nav::Play;
        } else if (named(tag, u"MenuTransition")) {
            element = "MenuTransition", first = u"Menu", second = u"Button", kind = Nav::MenuTransition;
        } else if (named(tag, u"Resume")) {
            element = "Resume", first = u"Title", kind = Nav::Resume;
        } else {
            element = "ButtonSelect", first = u"Button", kind = Nav::ButtonSelect;
        }
        const Attributes a = read(tag, element);
        noChildren(tag, element);
        e.navigation = kind;
        e.target = a.text(first);
        e.secondary = second ? a.text(second) : std::u16string();
        e.targetAt = a.at(first);
        // When there is no second attribute, or it was not written, this is the position of the
        // tag itself.
        e.secondaryAt = second ? a.at(second) : at(tag);
    }

    void button(const ScannedTag& tag, ProjectMenu& m)
    {
        const char* element = "Button";
        const Attributes a = read(tag, element);
        ProjectButton b;
        b.at = at(tag);
        b.name = a.text(u"Name");
        b.overlayFrame = a.int32(u"OverlayFrame", 0);
        b.overlayFrameAt = a.at(u"OverlayFrame");
        enterName(b.name, NameRegistry::kButton, b.at, kErrNameInUse, element, a.at(u"Name"));

        bool select = false, nav = false, position = false;
        // Marks a child as seen before it is handled, so a repeated SelectAction, Nav or Position
        // is reported as such, even if its own content is faulty too.
        auto once = [&](bool& seen, const ScannedTag& child) {
            if (seen)
                fail(kErrMultiplyDefined, element, child.name, at(child),
                     "a Button holds one " + toUtf8(child.name));
            seen = true;
        };
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"SelectAction")) {
                once(select, child);
                b.selectEvent = event(child, "SelectAction", true, true);
            } else if (named(child, u"Nav")) {
                once(nav, child);
                navigation(child, b);
            } else if (named(child, u"Position")) {
                once(position, child);
                buttonPosition(child, b);
            } else {
                unexpected(child, element);
            }
        }
        if (!select) fail(kErrRequiredChildNotFound, element, u"SelectAction", b.at, "a Button needs a SelectAction");
        if (!nav) fail(kErrRequiredChildNotFound, element, u"Nav", b.at, "a Button needs a Nav");
        if (!position) fail(kErrRequiredChildNotFound, element, u"Position", b.at, "a Button needs a Position");
        m.buttons.push_back(std::move(b));
    }

    void navigation(const ScannedTag& tag, ProjectButton& b)
    {
        const char* element = "Nav";
        const Attributes a = read(tag, element);
        noChildren(tag, element);
        // A direction that was not written gives an empty name here, and its position below is
        // then that of the Nav tag.
        b.navLeft = a.text(u"Left");
        b.navRight = a.text(u"Right");
        b.navUp = a.text(u"Up");
        b.navDown = a.text(u"Down");
        b.navLeftAt = a.at(u"Left");
        b.navRightAt = a.at(u"Right");
        b.navUpAt = a.at(u"Up");
        b.navDownAt = a.at(u"Down");
    }

    void buttonPosition(const ScannedTag& tag, ProjectButton& b)
    {
        const char* element = "Position";
        const Attributes a = read(tag, element);
        noChildren(tag, element);
        b.left = a.int32(u"Left", 0);
        b.top = a.int32(u"Top", 0);
        b.width = a.int32(u"Width", 0);
        b.height = a.int32(u"Height", 0);
    }

    // The names were entered while the records were still moving; point
    // them at the records where they now rest.
    void bindNames()
    {
        // Sets the pointer only if the entry has the same kind and is still unbound. If two titles
        // have a chapter "Intro", the first keeps the entry; if the name belongs to a menu, the
        // chapter is passed over. From here on the records must stay where they are, since adding
        // or reordering them could leave the registry's pointers behind.
        auto bind = [&](const std::u16string& name, const void* object, int kind) {
            const NameRegistry::Entry* e = registry().find(name);
            if (e != nullptr && e->kind == kind && e->object == nullptr) registry().rebind(name, object);
        };
        for (const ProjectTitle& t : project_.titles) {
            bind(t.name, &t, NameRegistry::kTitle);
            for (const ProjectChapter& c : t.chapters) bind(c.name, &c, NameRegistry::kChapter);
        }
        if (!project_.menus) return;
        for (const ProjectMenuGroup& g : project_.menus->groups)
            for (const ProjectMenu& m : g.menus) {
                bind(m.name, &m, NameRegistry::kMenu);
                for (const ProjectButton& b : m.buttons) bind(b.name, &b, NameRegistry::kButton);
            }
    }

    Project& project_;
    // Held by reference, like project_; both have to outlive the reader, which processProjectFile
    // ensures by using it within one expression.
    const SchemaContext& context_;
    bool menusSeen_ = false;
};

} // namespace

// Returns 0 or the negative code of the first error. After an error the project keeps the titles
// finished before it, so it is complete only on 0. Nothing here empties the NameRegistry: names
// from this run stay entered, and a following run meets them as taken unless the registry is
// cleared in between.
int processProjectFile(const ScannedTag& root, Project& project, const SchemaContext& context,
                       std::string& errorText)
{
    errorText.clear();
    project.projectFile = context.file;
    try {
        SchemaReader(project, context).root(root);
        return 0;
    } catch (const ElementError& e) {
        // Puts together position, element, general text and argument, then the cause if there is
        // one. A chapter with mixed limits reads "Error processing Chapter element - Error: Cannot
        // specify both frames and time", followed by the attribute and the advice. Other
        // exceptions, such as a failed allocation, pass through to the caller.
        errorText = positionPrefix(context.file, e.at) + "Error processing " + e.element + " element - Error: " +
                    projectErrorMessage(e.code) + " - " + shownValue(e.argument);
        if (!e.cause.empty()) errorText += ": " + e.cause;
        return e.code;
    }
}

} // namespace kova
