/*
 * Turns the finished titles and menus into the XML project text and saves it. Writer's methods
 * append to one string, so the order of the calls is the order of the document: titles first, then
 * the menus inside a single language group. title and menu hand their nested parts to description
 * and action, and values reach the text through attribute, which escapes them. By then the menus
 * need their media paths, links and boxes filled in. Saving is separate from building, so the text
 * can be had without touching the project file.
 */
#include "disc/ProjectWriter.h"

#include "core/KovaException.h"
#include "disc/MenuWords.h"

#include <filesystem>
#include <fstream>

namespace kova {

namespace {

std::string escaped(const std::string& text)
{
    std::string out;
    // Works character by character on the input, so the "&" of an entity just added is not escaped
    // again. Apostrophes may stay, as attribute uses double quotes.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Text that may stand in an XML comment: no "--" in it.
std::string commentText(std::string text)
{
    // Searches from the start after each change, since a run of hyphens needs several: "---"
    // becomes "- --", then "- - -".
    for (std::size_t at; (at = text.find("--")) != std::string::npos;) text.replace(at, 2, "- -");
    // XML does not allow a comment's text to end in a hyphen right before the closing mark.
    if (!text.empty() && text.back() == '-') text += ' ';
    return text;
}

// Begins with a space, so attributes can be strung directly after an element's name. The name
// itself is written as given and must be valid XML.
std::string attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + escaped(value) + "\"";
}

class Writer {
public:
    Writer(const std::string& language, const std::string& folder) : language_(language), folder_(folder) {}

    // Gives the path as seen from the project's folder, so the two can be moved together. With the
    // project in /a/disc, /a/disc/media/t.avi becomes media/t.avi, while /a/other/t.avi keeps its
    // full path.
    std::string relative(const std::string& path) const
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        // weakly_canonical also accepts a path whose last parts do not exist yet; symbolic links
        // in the existing part are resolved, so both paths compare alike.
        const fs::path file = fs::weakly_canonical(path, ec);
        const fs::path base = fs::weakly_canonical(folder_.empty() ? "." : folder_, ec);
        const fs::path rel = file.lexically_relative(base);
        // A relative path that starts with ".." lies outside the folder.
        if (ec || rel.empty() || *rel.begin() == "..") return file.string();
        return rel.string();
    }

    void description(const std::string& indent, const std::string& text)
    {
        out_ += indent + "<Description>\n" + indent + "  <Translation" + attribute("Language", language_) +
                attribute("Value", text) + "/>\n" + indent + "</Description>\n";
    }

    void title(const DiscTitle& t)
    {
        const int audio = static_cast<int>(t.audioLanguages.size());
        // Tracks are counted from 1; a title without audio gets 0 as its default.
        out_ += "  <Title" + attribute("Name", t.plan.objectName) +
                attribute("DefaultAudioTrack", audio > 0 ? "1" : "0") +
                attribute("DefaultSubtitleTrack", std::to_string(t.defaultSubtitle)) + ">\n";
        description("    ", t.plan.label);
        const MenuWords& words = menuWords(language_);
        if (!t.chapterFrames.empty()) {
            out_ += "    <Chapters>\n";
            for (std::size_t k = 0; k < t.chapterFrames.size(); ++k) {
                // End frames are inclusive, one before the next start. Starts 0 and 7500 in a
                // title of 9000 frames give 0 to 7499 and 7500 to 8999.
                const long long end = k + 1 < t.chapterFrames.size() ? t.chapterFrames[k + 1] - 1 : t.frames - 1;
                // chapterFrames runs parallel to plan.chapters and must not be longer, as the
                // index is not checked.
                const std::string& own = t.plan.chapters[k].label;
                // The max keeps a chapter from ending before it starts: if two start at frame 100,
                // the first would otherwise end at 99.
                out_ += "      <Chapter" + attribute("Name", chapterName(static_cast<int>(k + 1))) +
                        attribute("StartFrame", std::to_string(t.chapterFrames[k])) +
                        attribute("EndFrame", std::to_string(std::max(t.chapterFrames[k], end))) + ">\n";
                // A chapter without a name of its own is numbered in the menu language, "Kapitel
                // 3" in German.
                description("        ", own.empty() ? std::string(words.chapter) + " " + std::to_string(k + 1) : own);
                out_ += "      </Chapter>\n";
            }
            out_ += "    </Chapters>\n";
        }
        const std::string file = relative(t.file);
        out_ += "    <TitleMedia>\n      <VideoMedia" + attribute("FileName", file) + "/>\n";
        // Audio and subtitles come from the same file as the video and are told apart by element
        // and number. The count starts again at 1 for each sort: two audio tracks and one subtitle
        // give 1, 2 and 1.
        auto tracks = [&](const char* element, const std::vector<std::string>& languages) {
            for (std::size_t k = 0; k < languages.size(); ++k) {
                out_ += std::string("      <") + element + attribute("FileName", file) +
                        attribute("SourceTrack", std::to_string(k + 1)) + ">\n";
                description("        ", languageLabel(languages[k]));
                out_ += std::string("      </") + element + ">\n";
            }
        };
        tracks("AudioMedia", t.audioLanguages);
        tracks("SubtitleMedia", t.subtitleLanguages);
        out_ += "    </TitleMedia>\n  </Title>\n";
    }

    void action(const std::string& indent, const DiscAction& a)
    {
        // The track choices are written ahead of the jump, so they stand first in the action. An
        // action that neither plays nor opens a menu consists of them alone.
        for (const DiscSelect& s : a.selects)
            out_ += indent + (s.subtitle ? "<SubtitleSelect" : "<AudioSelect") + attribute("Title", s.title) +
                    attribute("Track", std::to_string(s.track)) + "/>\n";
        if (a.kind == DiscAction::Kind::Play)
            out_ += indent + "<Play" + attribute("Title", a.title) +
                    (a.chapter.empty() ? std::string() : attribute("Chapter", a.chapter)) + "/>\n";
        if (a.kind == DiscAction::Kind::Menu)
            out_ += indent + "<MenuTransition" + attribute("Menu", a.menu) +
                    (a.button.empty() ? std::string() : attribute("Button", a.button)) + "/>\n";
    }

    void menu(const DiscMenu& m)
    {
        // The first button is the starting one, the same from which reachable walks the links. A
        // menu without buttons leaves the attribute out.
        out_ += "      <Menu" + attribute("Name", m.name) + attribute("Type", m.type) +
                (m.buttons.empty() ? std::string() : attribute("StartButton", m.buttons.front().name)) + ">\n";
        // The words drawn on the menu picture, for whoever edits the project.
        for (const DiscCaption& c : m.captions)
            out_ +=
                std::string("        <!-- ") + (c.heading ? "heading: " : "caption: ") + commentText(c.text) + " -->\n";
        // Both paths are set by MenuArtwork::write, which therefore has to run before the project
        // is written.
        out_ += "        <MenuMedia>\n          <VideoMedia" + attribute("FileName", relative(m.videoFile)) +
                "/>\n          <OverlayMedia" + attribute("FileName", relative(m.overlayFile)) +
                "/>\n        </MenuMedia>\n";
        out_ += "        <ExitAction>\n";
        action("          ", m.exit);
        out_ += "        </ExitAction>\n";
        for (std::size_t k = 0; k < m.buttons.size(); ++k) {
            const DiscButton& b = m.buttons[k];
            // OverlayFrame counts from 0 and picks the highlight at that position in the
            // description file; both follow the order of m.buttons, so sorting one alone would
            // light up the wrong button.
            out_ +=
                "        <Button" + attribute("Name", b.name) + attribute("OverlayFrame", std::to_string(k)) + ">\n";
            out_ += "          <!-- label: " + commentText(b.label) + " -->\n";
            out_ += "          <Position" + attribute("Left", std::to_string(b.box.x)) +
                    attribute("Top", std::to_string(b.box.y)) + attribute("Width", std::to_string(b.box.w)) +
                    attribute("Height", std::to_string(b.box.h)) + "/>\n";
            // A direction without a neighbour gets no attribute; a button with none at all still
            // has an empty Nav element.
            out_ += "          <Nav";
            if (!b.up.empty()) out_ += attribute("Up", b.up);
            if (!b.down.empty()) out_ += attribute("Down", b.down);
            if (!b.left.empty()) out_ += attribute("Left", b.left);
            if (!b.right.empty()) out_ += attribute("Right", b.right);
            out_ += "/>\n          <SelectAction>\n";
            action("            ", b.action);
            out_ += "          </SelectAction>\n        </Button>\n";
        }
        out_ += "      </Menu>\n";
    }

    // Needs at least one menu: menus.front() is read without a check. That first menu serves as
    // initial, start and root menu, so its place in the list matters.
    std::string text(const std::vector<DiscTitle>& titles, const std::vector<DiscMenu>& menus)
    {
        // Assigned, not appended: text left from an earlier call is discarded.
        out_ = "<!-- A menu disc: its titles, then its menus. Build it again with\n"
               "     kovamux -x <this file> -t <the media folder> -o <the disc> -->\n";
        out_ += "<KovaMediaFile Version=\"1\">\n";
        for (const DiscTitle& t : titles) title(t);
        out_ += "  <Menus" + attribute("InitialMenu", menus.front().name) +
                attribute("DefaultMenuLanguage", language_) + ">\n";
        out_ += "    <LanguageGroup" + attribute("Language", language_) + attribute("StartMenu", menus.front().name) +
                attribute("RootMenu", menus.front().name) + ">\n";
        for (const DiscMenu& m : menus) menu(m);
        out_ += "    </LanguageGroup>\n  </Menus>\n</KovaMediaFile>\n";
        return out_;
    }

private:
    std::string language_;
    std::string folder_;
    std::string out_;
};

} // namespace

std::string projectText(const std::string& language, const std::vector<DiscTitle>& titles,
                        const std::vector<DiscMenu>& menus, const std::string& projectFolder)
{
    return Writer(language, projectFolder).text(titles, menus);
}

// Writes to a neighbouring file and renames it at the end, so a failed write leaves an existing
// project as it was. Being in the same folder, the rename stays on one file system.
void writeProjectFile(const std::string& path, const std::string& text)
{
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << text;
        // Closed before the test because buffered data may reach the disk only now; a full disk
        // would otherwise go unnoticed.
        out.close();
        if (!out.good()) {
            std::remove(partial.c_str());
            throw KovaException("File: " + path + ": the project cannot be written");
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) throw KovaException("File: " + path + ": the project cannot be written: " + ec.message());
}

} // namespace kova
