#include "project/ProjectSchema.h"

#include "project/ProjectApi.h"

#include "project/NameRegistry.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kova {

const char* projectErrorMessage(int code)
{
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
    if (code > -1 || code < -27) return "";
    return kMessages[-code - 1];
}

namespace {

// The first problem found; unwinds to processProjectFile.
struct ElementError {
    int code;
    const char* element;
    std::u16string argument;
};

[[noreturn]] void fail(int code, const char* element, std::u16string argument)
{
    throw ElementError{code, element, std::move(argument)};
}

std::u16string u16(const char* text) { return toUtf16(text); }

enum class AttrType { Text, Real, Int32, UInt32, UInt64 };

struct AttrSpec {
    const char16_t* name;
    AttrType type;
    bool required;
};

// Leading sign and digits of a value; a value that does not start with a
// number reads as 0.
struct Digits {
    bool negative = false;
    std::uint64_t magnitude = 0;   // saturated
};

Digits leadingDigits(const std::u16string& text)
{
    Digits d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) d.negative = text[i++] == u'-';
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const std::uint64_t digit = text[i] - u'0';
        if (d.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            d.magnitude = std::numeric_limits<std::uint64_t>::max();
        else
            d.magnitude = d.magnitude * 10 + digit;
    }
    if (d.magnitude == 0) d.negative = false;
    return d;
}

double leadingReal(const std::u16string& text)
{
    // Sign, digits, one point and an exponent: the characters a decimal
    // number may hold. Anything else ends it.
    std::string narrow;
    for (char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) break;
        narrow += static_cast<char>(c);
    }
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) negative = *first++ == '-';
    if (first == last || !((*first >= '0' && *first <= '9') || *first == '.')) return 0.0;
    double value = 0.0;
    if (std::from_chars(first, last, value).ec != std::errc()) return 0.0;
    return negative ? -value : value;
}

// The attributes of one tag, read against the element's list.
class Attributes {
public:
    Attributes(std::span<const AttrSpec> specs) : specs_(specs), values_(specs.size()) {}

    bool has(const char16_t* name) const { return value(name) != nullptr; }
    std::u16string text(const char16_t* name) const
    {
        const std::u16string* v = value(name);
        return v ? *v : std::u16string();
    }
    double real(const char16_t* name, double fallback) const
    {
        const std::u16string* v = value(name);
        return v ? leadingReal(*v) : fallback;
    }
    std::int32_t int32(const char16_t* name, std::int32_t fallback) const
    {
        const std::u16string* v = value(name);
        if (!v) return fallback;
        const Digits d = leadingDigits(*v);
        if (d.negative) return d.magnitude > 0x80000000ULL ? std::numeric_limits<std::int32_t>::min()
                                                            : static_cast<std::int32_t>(-static_cast<std::int64_t>(d.magnitude));
        return static_cast<std::int32_t>(std::min<std::uint64_t>(d.magnitude, 0x7FFFFFFF));
    }
    // Negative values read as 0.
    std::uint32_t uint32(const char16_t* name, std::uint32_t fallback) const
    {
        const std::u16string* v = value(name);
        if (!v) return fallback;
        const Digits d = leadingDigits(*v);
        return d.negative ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(d.magnitude, 0xFFFFFFFFULL));
    }
    std::uint64_t uint64(const char16_t* name, std::uint64_t fallback) const
    {
        const std::u16string* v = value(name);
        if (!v) return fallback;
        const Digits d = leadingDigits(*v);
        return d.negative ? 0 : d.magnitude;
    }

    // Reads the attribute text; the first problem is thrown for element.
    void read(const std::u16string& attributeText, const char* element)
    {
        std::vector<Lexeme> lexemes;
        const int split = splitLexemes(attributeText, lexemes);
        if (split != 0) {
            std::u16string shown = attributeText;
            const std::size_t first = shown.find_first_not_of(u' ');
            shown.erase(0, first == std::u16string::npos ? shown.size() : first);
            fail(split, element, shown);
        }
        auto isEquals = [](const Lexeme& l) { return !l.quoted && l.text == u"="; };
        for (std::size_t i = 0; i < lexemes.size();) {
            const std::u16string& name = lexemes[i].text;
            const std::size_t index = indexOf(name.c_str(), name.size());
            if (index == specs_.size()) fail(kErrUnrecognisedProperty, element, name);
            ++i;
            if (i >= lexemes.size() || !isEquals(lexemes[i])) fail(kErrUnexpectedCharacter, element, name);
            ++i;
            if (i >= lexemes.size() || isEquals(lexemes[i])) fail(kErrValueNotFound, element, name);
            if (!values_[index]) values_[index] = decodeReferences(lexemes[i].text);
            ++i;
        }
        for (std::size_t i = 0; i < specs_.size(); ++i)
            if (specs_[i].required && !values_[i]) fail(kErrValueNotFound, element, specs_[i].name);
    }

private:
    std::size_t indexOf(const char16_t* name, std::size_t length) const
    {
        for (std::size_t i = 0; i < specs_.size(); ++i)
            if (std::u16string_view(specs_[i].name) == std::u16string_view(name, length)) return i;
        return specs_.size();
    }
    const std::u16string* value(const char16_t* name) const
    {
        const std::size_t i = indexOf(name, std::char_traits<char16_t>::length(name));
        return i < specs_.size() && values_[i] ? &*values_[i] : nullptr;
    }

    std::span<const AttrSpec> specs_;
    std::vector<std::optional<std::u16string>> values_;
};

Attributes readAttributes(const ScannedTag& tag, const char* element, std::span<const AttrSpec> specs)
{
    Attributes a(specs);
    a.read(tag.attributes, element);
    return a;
}

bool named(const ScannedTag& tag, const char16_t* name) { return tag.name == name; }

constexpr AttrSpec kMediaAttributes[] = {
    {u"FileName", AttrType::Text, true},    {u"TitleNumber", AttrType::UInt32, false},
    {u"SourceTrack", AttrType::UInt32, false}, {u"Locale", AttrType::Text, false},
    {u"CountryCode", AttrType::Text, false}, {u"MediaDesc", AttrType::UInt32, false},
};
constexpr AttrSpec kVideoMediaAttributes[] = {
    {u"FileName", AttrType::Text, true},
    {u"TitleNumber", AttrType::UInt32, false},
};

class SchemaReader {
public:
    SchemaReader(Project& project, const SchemaContext& context) : project_(project), context_(context) {}

    void root(const ScannedTag& tag)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Version", AttrType::Int32, true}};
        const char* element = "KovaMediaFile";
        const Attributes a = readAttributes(tag, element, kSpecs);
        if (a.int32(u"Version", 0) != 1) fail(kErrValueNotValid, element, u"Version");
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"Title")) title(child);
            else if (named(child, u"Menus")) menus(child);
            else fail(kErrUnexpectedElement, element, child.name);
        }
        bindNames();
    }

private:
    NameRegistry& registry() { return NameRegistry::instance(); }

    // ----- titles -----

    void title(const ScannedTag& tag)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Name", AttrType::Text, true},
                                              {u"DefaultAudioTrack", AttrType::Int32, false},
                                              {u"DefaultSubtitleTrack", AttrType::Int32, false}};
        const char* element = "Title";
        const Attributes a = readAttributes(tag, element, kSpecs);
        ProjectTitle t;
        t.name = a.text(u"Name");
        t.defaultAudioTrack = a.int32(u"DefaultAudioTrack", 1);
        if (t.defaultAudioTrack < 1) t.defaultAudioTrack = -1;
        t.defaultSubtitleTrack = a.int32(u"DefaultSubtitleTrack", -1);
        if (t.defaultSubtitleTrack < 1) t.defaultSubtitleTrack = -1;
        if (registry().enter(t.name, nullptr, NameRegistry::kTitle) == 0) fail(kErrNameInUse, element, t.name);

        for (const ScannedTag& child : tag.children) {
            if (named(child, u"Description")) description(child, t.description);
            else if (named(child, u"TitleMedia")) titleMedia(child, t);
            else if (named(child, u"Chapters")) chapters(child, t);
            else fail(kErrUnexpectedElement, element, child.name);
        }
        if (!t.description) fail(kErrRequiredChildNotFound, element, u"Description");
        project_.titles.push_back(std::move(t));
    }

    void noAttributes(const ScannedTag& tag, const char* element) { readAttributes(tag, element, {}); }

    void description(const ScannedTag& tag, std::optional<ProjectDescription>& out)
    {
        const char* element = "Description";
        noAttributes(tag, element);
        if (!out) out.emplace();
        int translations = 0;
        for (const ScannedTag& child : tag.children) {
            if (!named(child, u"Translation")) fail(kErrUnexpectedElement, element, child.name);
            static constexpr AttrSpec kSpecs[] = {{u"Language", AttrType::Text, true},
                                                  {u"Value", AttrType::Text, true}};
            const char* inner = "Translation";
            const Attributes a = readAttributes(child, inner, kSpecs);
            for (const ScannedTag& grandchild : child.children) fail(kErrUnexpectedElement, inner, grandchild.name);
            out->set(a.text(u"Language"), a.text(u"Value"));
            ++translations;
        }
        if (translations == 0) fail(kErrRequiredChildNotFound, element, u"Translation");
    }

    void chapters(const ScannedTag& tag, ProjectTitle& t)
    {
        const char* element = "Chapters";
        noAttributes(tag, element);
        int count = 0;
        for (const ScannedTag& child : tag.children) {
            if (!named(child, u"Chapter")) fail(kErrUnexpectedElement, element, child.name);
            chapter(child, t);
            ++count;
        }
        if (count == 0) fail(kErrRequiredChildNotFound, element, u"Chapters");
    }

    void chapter(const ScannedTag& tag, ProjectTitle& t)
    {
        static constexpr AttrSpec kSpecs[] = {
            {u"Name", AttrType::Text, true},        {u"StartTime", AttrType::Real, false},
            {u"EndTime", AttrType::Real, false},    {u"StartFrame", AttrType::UInt64, false},
            {u"EndFrame", AttrType::UInt64, false},
        };
        const char* element = "Chapter";
        const Attributes a = readAttributes(tag, element, kSpecs);
        ProjectChapter c;
        c.name = a.text(u"Name");

        const bool startTime = a.has(u"StartTime"), endTime = a.has(u"EndTime");
        const bool startFrame = a.has(u"StartFrame"), endFrame = a.has(u"EndFrame");
        if ((startTime || endTime) && (startFrame || endFrame))
            fail(kErrFramesAndTime, element, startFrame ? u"StartFrame" : u"EndFrame");
        if (!startTime && !startFrame) fail(kErrStartAndEnd, element, u"StartFrame");
        if ((startTime && !endTime) || (startFrame && !endFrame)) fail(kErrValueNotFound, element, u"EndTime");
        if (startTime) {
            c.startTime = a.real(u"StartTime", -1.0);
            c.endTime = a.real(u"EndTime", -1.0);
            // A negative or endless time has no frame to start or end at.
            if (!std::isfinite(c.startTime) || c.startTime < 0) fail(kErrValueNotValid, element, u"StartTime");
            if (!std::isfinite(c.endTime) || c.endTime < 0) fail(kErrValueNotValid, element, u"EndTime");
        } else {
            c.startFrame = a.uint64(u"StartFrame", 0);
            c.endFrame = a.uint64(u"EndFrame", 0);
            c.hasFrames = true;
        }
        registry().enter(c.name, nullptr, NameRegistry::kChapter);   // a taken name is no error

        std::optional<ProjectDescription> d;
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"Description")) description(child, d);
            else fail(kErrUnexpectedElement, element, child.name);
        }
        if (!d) fail(kErrRequiredChildNotFound, element, u"Description");
        c.description = std::move(*d);
        t.chapters.push_back(std::move(c));
    }

    void titleMedia(const ScannedTag& tag, ProjectTitle& t)
    {
        const char* element = "TitleMedia";
        noAttributes(tag, element);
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
                fail(kErrUnexpectedElement, element, child.name);
            }
        }
        if (!video) fail(kErrRequiredChildNotFound, element, u"VideoMedia");
        computeChapterFrames(t);
    }

    // Chapters given in seconds get their frames from the title's first
    // video stream.
    static void computeChapterFrames(ProjectTitle& t)
    {
        const auto video = std::find_if(t.streams.begin(), t.streams.end(),
                                        [](const ProjectStream& s) { return s.type == ProjectStreamType::Video; });
        if (video == t.streams.end() || video->scale == 0) return;
        const double rate = video->rate, scale = video->scale;
        auto frameAt = [&](double seconds) -> std::uint64_t {
            const double frames = std::trunc(seconds * rate / scale);
            if (!(frames > 0)) return 0;
            if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
            return static_cast<std::uint64_t>(frames);
        };
        for (ProjectChapter& c : t.chapters) {
            if (c.startTime < 0) continue;   // given in frames
            c.startFrame = frameAt(c.startTime);
            c.endFrame = frameAt(c.endTime);
            c.hasFrames = true;
        }
    }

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
        const Attributes a = video ? readAttributes(tag, element, kVideoMediaAttributes)
                                   : readAttributes(tag, element, kMediaAttributes);
        std::optional<ProjectDescription> d;
        for (const ScannedTag& child : tag.children) {
            if (!video && inTitle && named(child, u"Description")) description(child, d);
            else fail(kErrUnexpectedElement, element, child.name);
        }
        if (!video && inTitle && !d) fail(kErrRequiredChildNotFound, element, u"Description");

        const std::u16string fileName = a.text(u"FileName");
        const char* label = overlay ? "OverlayMedia" : element;
        std::string reason;
        Project* source =
            context_.loadReference ? context_.loadReference(joinedPath(fileName), overlay, reason) : nullptr;
        if (source == nullptr) {
            if (!reason.empty()) noteProjectFailure(std::string(label) + " " + toUtf8(fileName) + ": " + reason);
            fail(kErrMediaLoad, element, fileName);
        }
        const std::uint32_t titleNumber = a.uint32(u"TitleNumber", 1);
        if (titleNumber < 1) fail(kErrValueNotValid, element, u"TitleNumber");
        if (titleNumber > source->titles.size()) fail(kErrTitleNotFound, element, u"TitleNumber");
        const ProjectTitle& sourceTitle = source->titles[titleNumber - 1];

        const ProjectStream* found = nullptr;
        if (video) {
            for (const ProjectStream& s : sourceTitle.streams)
                if (s.type == ProjectStreamType::Video) {
                    found = &s;
                    break;
                }
        } else {
            const std::uint32_t sourceTrack = a.uint32(u"SourceTrack", 1);
            if (sourceTrack < 1) fail(kErrValueNotValid, element, u"SourceTrack");
            std::uint32_t seen = 0;
            for (const ProjectStream& s : sourceTitle.streams)
                if (s.type == type && ++seen == sourceTrack) {
                    found = &s;
                    break;
                }
        }
        if (found == nullptr) fail(kErrStreamNotFound, element, fileName);

        ProjectStream stream = *found;
        stream.element = label;
        stream.fileName = toUtf8(fileName);
        stream.streamName.clear();
        stream.description.reset();
        if (video) return stream;

        const std::u16string locale = a.text(u"Locale");
        if (!locale.empty()) stream.language = locale.substr(0, 2);
        if (!inTitle) return stream;

        if (stream.language.empty()) {
            const int track = a.has(u"SourceTrack") ? static_cast<int>(a.uint32(u"SourceTrack", 0)) : 0;
            char text[64];
            std::snprintf(text, sizeof text, "  Track: %d", track);
            fail(kErrLocaleNotSpecified, element, u"File: " + fileName + u16(text));
        }
        if (a.has(u"MediaDesc") && !a.has(u"CountryCode")) fail(kErrMediaDescWithoutCountry, element, fileName);
        if (a.has(u"MediaDesc")) {
            char role[16];
            std::snprintf(role, sizeof role, ";%02u", static_cast<unsigned>(a.uint32(u"MediaDesc", 0)));
            stream.streamName = std::string(type == ProjectStreamType::Audio ? "Audio" : "Subtitle") + " - " +
                                toUtf8(stream.language) + "-" + toUtf8(a.text(u"CountryCode")) + role;
        }
        stream.description = std::move(d);
        return stream;
    }

    // ----- menus -----

    void menus(const ScannedTag& tag)
    {
        static constexpr AttrSpec kSpecs[] = {{u"InitialMenu", AttrType::Text, false},
                                              {u"DefaultMenuLanguage", AttrType::Text, false}};
        const char* element = "Menus";
        if (menusSeen_) fail(kErrMenusTitlesCollision, element, u"Menus");
        menusSeen_ = true;
        const Attributes a = readAttributes(tag, element, kSpecs);
        ProjectMenus m;
        m.defaultMenuLanguage = a.text(u"DefaultMenuLanguage").substr(0, 2);
        m.initialMenu = a.text(u"InitialMenu");
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"GlobalMenus")) globalMenus(child, m);
            else if (named(child, u"LanguageGroup")) languageGroup(child, m);
            else fail(kErrUnexpectedElement, element, child.name);
        }
        if (a.has(u"InitialMenu") && !registry().contains(m.initialMenu))
            fail(kErrValueNotValid, element, u"InitialMenu");
        project_.menus = std::move(m);
    }

    void globalMenus(const ScannedTag& tag, ProjectMenus& m)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Start", AttrType::Text, false}};
        const char* element = "GlobalMenus";
        readAttributes(tag, element, kSpecs);
        // Every GlobalMenus element adds to the one group without language.
        auto global = std::find_if(m.groups.begin(), m.groups.end(),
                                   [](const ProjectMenuGroup& g) { return g.language.empty(); });
        if (global == m.groups.end()) {
            m.groups.emplace_back();
            global = m.groups.end() - 1;
        }
        const std::size_t index = static_cast<std::size_t>(global - m.groups.begin());
        for (const ScannedTag& child : tag.children) {
            if (!named(child, u"Menu")) fail(kErrUnexpectedElement, element, child.name);
            menu(child, m.groups[index]);
        }
    }

    void languageGroup(const ScannedTag& tag, ProjectMenus& m)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Language", AttrType::Text, true},
                                              {u"StartMenu", AttrType::Text, true},
                                              {u"RootMenu", AttrType::Text, true}};
        const char* element = "LanguageGroup";
        const Attributes a = readAttributes(tag, element, kSpecs);
        ProjectMenuGroup g;
        g.language = a.text(u"Language");
        g.startMenu = a.text(u"StartMenu");
        g.rootMenu = a.text(u"RootMenu");
        for (const ScannedTag& child : tag.children) {
            if (!named(child, u"Menu")) fail(kErrUnexpectedElement, element, child.name);
            menu(child, g);
        }
        if (!registry().contains(g.startMenu)) fail(kErrValueNotValid, element, u"StartMenu");
        if (!registry().contains(g.rootMenu)) fail(kErrValueNotValid, element, u"RootMenu");
        // The start menu leads its group.
        const auto start = std::find_if(g.menus.begin(), g.menus.end(),
                                        [&](const ProjectMenu& menu) { return menu.name == g.startMenu; });
        if (start != g.menus.end()) std::rotate(g.menus.begin(), start, start + 1);
        m.groups.push_back(std::move(g));
    }

    void menu(const ScannedTag& tag, ProjectMenuGroup& group)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Name", AttrType::Text, true},
                                              {u"Type", AttrType::Text, false},
                                              {u"StartButton", AttrType::Text, false}};
        const char* element = "Menu";
        const Attributes a = readAttributes(tag, element, kSpecs);
        ProjectMenu m;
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
            if (found == std::end(kTypes)) fail(kErrInvalidMenuType, element, word);
            m.type = found->type;
        }
        if (registry().enter(m.name, nullptr, NameRegistry::kMenu) == 0) fail(kErrMenuNameCollision, element, m.name);

        for (const ScannedTag& child : tag.children) {
            if (named(child, u"MenuMedia")) menuMedia(child, m);
            else if (named(child, u"EnterAction")) m.enterEvent = event(child, "EnterAction", false, false);
            else if (named(child, u"ExitAction")) m.exitEvent = event(child, "ExitAction", true, false);
            else if (named(child, u"Button")) button(child, m);
            else fail(kErrUnexpectedElement, element, child.name);
        }
        if (!m.exitEvent) fail(kErrRequiredChildNotFound, element, u"ExitAction");
        if (!m.buttons.empty()) m.startButton = a.has(u"StartButton") ? a.text(u"StartButton") : m.buttons.front().name;
        group.menus.push_back(std::move(m));
    }

    void menuMedia(const ScannedTag& tag, ProjectMenu& m)
    {
        const char* element = "MenuMedia";
        noAttributes(tag, element);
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
                fail(kErrUnexpectedElement, element, child.name);
            }
        }
        if (!video) fail(kErrRequiredChildNotFound, element, u"VideoMedia");
        // Video first, then audio, then the overlay.
        auto rank = [](const ProjectStream& s) {
            return s.type == ProjectStreamType::Video ? 0 : s.type == ProjectStreamType::Audio ? 1 : 2;
        };
        std::stable_sort(m.media.begin(), m.media.end(),
                         [&](const ProjectStream& x, const ProjectStream& y) { return rank(x) < rank(y); });
    }

    ProjectEvent event(const ScannedTag& tag, const char* element, bool navigation, bool buttonSelect)
    {
        noAttributes(tag, element);
        ProjectEvent e;
        int activities = 0;
        for (const ScannedTag& child : tag.children) {
            const bool select = named(child, u"AudioSelect") || named(child, u"SubtitleSelect");
            const bool nav = navigation && (named(child, u"Play") || named(child, u"MenuTransition") ||
                                            named(child, u"Resume") || (buttonSelect && named(child, u"ButtonSelect")));
            if (!select && !nav) fail(kErrUnexpectedElement, element, child.name);
            ++activities;
            if (select) {
                streamSelection(child, e);
                continue;
            }
            if (e.navigation != ProjectEvent::Navigation::None) fail(kErrConflictingAction, element, child.name);
            navigationAction(child, e);
        }
        if (activities == 0) fail(kErrEmptyEvent, element, toUtf16(element));
        return e;
    }

    void streamSelection(const ScannedTag& tag, ProjectEvent& e)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Title", AttrType::Text, true}, {u"Track", AttrType::Int32, true}};
        const bool audio = named(tag, u"AudioSelect");
        const char* element = audio ? "AudioSelect" : "SubtitleSelect";
        const Attributes a = readAttributes(tag, element, kSpecs);
        for (const ScannedTag& child : tag.children) fail(kErrUnexpectedElement, element, child.name);
        ProjectStreamSelection s{a.text(u"Title"), a.int32(u"Track", 0), audio ? 0 : 1};
        for (ProjectStreamSelection& existing : e.selections)
            if (existing.title == s.title && existing.kind == s.kind) {
                existing.track = s.track;
                return;
            }
        e.selections.push_back(std::move(s));
    }

    void navigationAction(const ScannedTag& tag, ProjectEvent& e)
    {
        using Nav = ProjectEvent::Navigation;
        static constexpr AttrSpec kPlay[] = {{u"Title", AttrType::Text, true}, {u"Chapter", AttrType::Text, false}};
        static constexpr AttrSpec kTransition[] = {{u"Menu", AttrType::Text, true}, {u"Button", AttrType::Text, false}};
        static constexpr AttrSpec kResume[] = {{u"Title", AttrType::Text, true}};
        static constexpr AttrSpec kButtonSelect[] = {{u"Button", AttrType::Text, true}};
        const char* element;
        std::span<const AttrSpec> specs;
        const char16_t* first;
        const char16_t* second = nullptr;
        Nav kind;
        if (named(tag, u"Play")) {
            element = "Play", specs = kPlay, first = u"Title", second = u"Chapter", kind = Nav::Play;
        } else if (named(tag, u"MenuTransition")) {
            element = "MenuTransition", specs = kTransition, first = u"Menu", second = u"Button";
            kind = Nav::MenuTransition;
        } else if (named(tag, u"Resume")) {
            element = "Resume", specs = kResume, first = u"Title", kind = Nav::Resume;
        } else {
            element = "ButtonSelect", specs = kButtonSelect, first = u"Button", kind = Nav::ButtonSelect;
        }
        const Attributes a = readAttributes(tag, element, specs);
        for (const ScannedTag& child : tag.children) fail(kErrUnexpectedElement, element, child.name);
        e.navigation = kind;
        e.target = a.text(first);
        e.secondary = second ? a.text(second) : std::u16string();
    }

    void button(const ScannedTag& tag, ProjectMenu& m)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Name", AttrType::Text, true},
                                              {u"OverlayFrame", AttrType::Int32, true}};
        const char* element = "Button";
        const Attributes a = readAttributes(tag, element, kSpecs);
        ProjectButton b;
        b.name = a.text(u"Name");
        b.overlayFrame = a.int32(u"OverlayFrame", 0);
        if (registry().enter(b.name, nullptr, NameRegistry::kButton) == 0) fail(kErrNameInUse, element, b.name);

        bool select = false, nav = false, position = false;
        for (const ScannedTag& child : tag.children) {
            if (named(child, u"SelectAction")) {
                if (select) fail(kErrMultiplyDefined, element, child.name);
                select = true;
                b.selectEvent = event(child, "SelectAction", true, true);
            } else if (named(child, u"Nav")) {
                if (nav) fail(kErrMultiplyDefined, element, child.name);
                nav = true;
                navigation(child, b);
            } else if (named(child, u"Position")) {
                if (position) fail(kErrMultiplyDefined, element, child.name);
                position = true;
                buttonPosition(child, b);
            } else {
                fail(kErrUnexpectedElement, element, child.name);
            }
        }
        if (!select) fail(kErrRequiredChildNotFound, element, u"SelectAction");
        if (!nav) fail(kErrRequiredChildNotFound, element, u"Nav");
        if (!position) fail(kErrRequiredChildNotFound, element, u"Position");
        m.buttons.push_back(std::move(b));
    }

    void navigation(const ScannedTag& tag, ProjectButton& b)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Left", AttrType::Text, false},
                                              {u"Right", AttrType::Text, false},
                                              {u"Up", AttrType::Text, false},
                                              {u"Down", AttrType::Text, false}};
        const char* element = "Nav";
        const Attributes a = readAttributes(tag, element, kSpecs);
        for (const ScannedTag& child : tag.children) fail(kErrUnexpectedElement, element, child.name);
        b.navLeft = a.text(u"Left");
        b.navRight = a.text(u"Right");
        b.navUp = a.text(u"Up");
        b.navDown = a.text(u"Down");
    }

    void buttonPosition(const ScannedTag& tag, ProjectButton& b)
    {
        static constexpr AttrSpec kSpecs[] = {{u"Left", AttrType::Int32, true},
                                              {u"Top", AttrType::Int32, true},
                                              {u"Width", AttrType::Int32, true},
                                              {u"Height", AttrType::Int32, true}};
        const char* element = "Position";
        const Attributes a = readAttributes(tag, element, kSpecs);
        for (const ScannedTag& child : tag.children) fail(kErrUnexpectedElement, element, child.name);
        b.left = a.int32(u"Left", 0);
        b.top = a.int32(u"Top", 0);
        b.width = a.int32(u"Width", 0);
        b.height = a.int32(u"Height", 0);
        if (b.left < 0) fail(kErrValueNotValid, element, u"Left");
        if (b.top < 0) fail(kErrValueNotValid, element, u"Top");
        if (b.width < 1) fail(kErrValueNotValid, element, u"Width");
        if (b.height < 1) fail(kErrValueNotValid, element, u"Height");
    }

    // The names were entered while the records were still moving; point
    // them at the records where they now rest.
    void bindNames()
    {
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
    const SchemaContext& context_;
    bool menusSeen_ = false;
};

} // namespace

int processProjectFile(const ScannedTag& root, Project& project, const SchemaContext& context,
                       std::string& errorText)
{
    errorText.clear();
    try {
        SchemaReader(project, context).root(root);
        return 0;
    } catch (const ElementError& e) {
        errorText = std::string("Error processing ") + e.element + " element - Error: " +
                    projectErrorMessage(e.code) + " - " + toUtf8(e.argument);
        return e.code;
    }
}

} // namespace kova
