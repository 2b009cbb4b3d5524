/*
 * Turns the converted titles into one flat list of menus: main pages with a tile per title, then
 * for each title its chapter pages and, where there is a choice of tracks, a language menu. Menus
 * and buttons point at each other by name, and a link is often made before its target exists, so
 * both sides must form the name and decide whether the menu exists in the same way. Each page gets
 * its tiles or columns first and its bottom bar after them. The arrow-key links come last, when
 * the boxes are set.
 */
#include "disc/DiscMenus.h"

#include "disc/MenuLayout.h"
#include "disc/MenuWords.h"

#include <algorithm>
#include <map>

namespace kova {

namespace {

// Pixels added to the width of a bar button's label to get the width of the button.
constexpr int kBarPadding = 28;

DiscAction playAction(const std::string& title, const std::string& chapter = {})
{
    DiscAction a;
    a.kind = DiscAction::Kind::Play;
    a.title = title;
    a.chapter = chapter;
    return a;
}

DiscAction menuAction(const std::string& menu, const std::string& button = {})
{
    DiscAction a;
    a.kind = DiscAction::Kind::Menu;
    a.menu = menu;
    a.button = button;
    return a;
}

// The first page keeps the bare name and later ones count from 2: page 0 of "Main" is "Main", page
// 1 is "Main2".
std::string pageName(const std::string& first, int page)
{
    return page == 0 ? first : first + std::to_string(page + 1);
}

// One audio track alone leaves nothing to choose, but a single subtitle track does, since it can
// also be off. Links to the language menu and its creation both depend on this test; if they
// differed, a button would lead to a menu that is not there.
bool hasLanguageMenu(const DiscTitle& t) { return t.audioLanguages.size() > 1 || !t.subtitleLanguages.empty(); }

// Labels of tracks: the language's name, numbered where two share one.
std::vector<std::string> trackLabels(const std::vector<std::string>& languages)
{
    // Counted in full before any label is made, so that the first of two equal languages already
    // gets its number: for en, de, en the labels of en end in 1 and 2, and that of de has no
    // number.
    std::map<std::string, int> count, seen;
    for (const std::string& l : languages) ++count[l];
    std::vector<std::string> labels;
    for (const std::string& l : languages) {
        std::string label = languageLabel(l);
        if (count[l] > 1) label += " " + std::to_string(++seen[l]);
        labels.push_back(label);
    }
    return labels;
}

// Keeps references to the caller's titles and width function, so it must not outlive them. It
// serves for one build, which moves the finished menus out.
class Builder {
public:
    Builder(const std::string& language, const std::vector<DiscTitle>& titles, const LabelWidth& width)
        : words_(menuWords(language)), titles_(titles), width_(width)
    {}

    std::vector<DiscMenu> build(const std::string& discTitle)
    {
        mainPages(discTitle);
        for (std::size_t i = 0; i < titles_.size(); ++i) {
            chapterPages(i);
            if (hasLanguageMenu(titles_[i])) languageMenu(i);
        }
        for (DiscMenu& m : menus_) linkByPlace(m);
        return std::move(menus_);
    }

private:
    std::string titleButton(std::size_t i) const { return titles_[i].plan.objectName + "Button"; }
    // The page that holds title i's tile, in step with mainPages: with six tiles a page, index 6
    // gives 6 / 6 = 1, so "Main2".
    std::string mainPageOf(std::size_t i) const { return pageName("Main", static_cast<int>(i) / kTilesPerPage); }
    std::string chaptersMenu(std::size_t i, int page = 0) const
    {
        return pageName(titles_[i].plan.objectName + "Chapters", page);
    }
    std::string languagesMenu(std::size_t i) const { return titles_[i].plan.objectName + "Languages"; }
    // Where Back leads from a title's own menus.
    DiscAction backToMain(std::size_t i) const { return menuAction(mainPageOf(i), titleButton(i)); }

    // A bar of buttons along the bottom, in the order given.
    void addBar(DiscMenu& menu, std::vector<DiscButton> bar)
    {
        // The widths are collected first because barBoxes places the bar as a whole; it is taken
        // to return one box for each width, in the same order.
        std::vector<int> widths;
        for (const DiscButton& b : bar) widths.push_back(width_(b.label) + kBarPadding);
        const std::vector<Box> boxes = barBoxes(widths);
        for (std::size_t k = 0; k < bar.size(); ++k) {
            bar[k].box = boxes[k];
            menu.buttons.push_back(std::move(bar[k]));
        }
    }

    DiscButton button(const std::string& name, const std::string& label, DiscAction action) const
    {
        DiscButton b;
        b.name = name;
        b.label = label;
        b.action = std::move(action);
        return b;
    }

    // Adds one of the two paging buttons, or none at the first or last page. Previous goes to the
    // front of the bar and Next to its end, so callers add their own buttons before calling this.
    // On page 1 of 3 of "Main", "Main2Previous" leads to "Main" and "Main2Next" to "Main3".
    void pageButtons(std::vector<DiscButton>& bar, const std::string& first, const std::string& prefix, int page,
                     int pages, bool previous) const
    {
        if (previous && page > 0)
            bar.insert(bar.begin(), button(pageName(prefix, page) + "Previous", words_.previous,
                                           menuAction(pageName(first, page - 1))));
        if (!previous && page + 1 < pages)
            bar.push_back(button(pageName(prefix, page) + "Next", words_.next, menuAction(pageName(first, page + 1))));
    }

    void mainPages(const std::string& discTitle)
    {
        const int count = static_cast<int>(titles_.size());
        // Rounds up: 13 titles give (13 + 5) / 6 = 3 pages, the last with one tile. No titles give
        // no page.
        const int pages = (count + kTilesPerPage - 1) / kTilesPerPage;
        for (int page = 0; page < pages; ++page) {
            DiscMenu menu;
            menu.name = pageName("Main", page);
            menu.type = "title";
            menu.captions.push_back({headingBox(), discTitle, true});
            const int first = page * kTilesPerPage;
            const int n = std::min(kTilesPerPage, count - first);
            for (int k = 0; k < n; ++k) {
                const std::size_t i = static_cast<std::size_t>(first + k);
                const DiscTitle& t = titles_[i];
                // Leads to the first menu the title really has: chapters, else languages; with
                // neither, the tile plays the title at once. The tests match those by which
                // chapterPages and languageMenu are run or return early.
                DiscAction action = !t.chapterFrames.empty() ? menuAction(chaptersMenu(i))
                                    : hasLanguageMenu(t)     ? menuAction(languagesMenu(i))
                                                             : playAction(t.plan.objectName);
                DiscButton b = button(titleButton(i), t.plan.label, std::move(action));
                b.box = tileBox(k, n);
                b.pictureFile = t.file;
                // A tenth of the way into the title, in seconds: 3000 frames at 25 a second give
                // 300 / 25 = 12. With no frames counted it is the start.
                b.pictureTime = t.frames > 0 ? 0.1 * static_cast<double>(t.frames) / t.frameRate : 0;
                menu.buttons.push_back(std::move(b));
            }
            std::vector<DiscButton> bar;
            pageButtons(bar, "Main", "Main", page, pages, true);
            pageButtons(bar, "Main", "Main", page, pages, false);
            addBar(menu, std::move(bar));
            // Escape on a main page leads to that same page.
            menu.exit = menuAction(menu.name);
            menus_.push_back(std::move(menu));
        }
    }

    void chapterPages(std::size_t i)
    {
        const DiscTitle& t = titles_[i];
        const int count = static_cast<int>(t.chapterFrames.size());
        // Without chapters there is no page, and so no Back or Languages button here; the title's
        // tile and language menu then avoid this name.
        if (count == 0) return;
        const int pages = (count + kTilesPerPage - 1) / kTilesPerPage;
        const std::string& title = t.plan.objectName;
        for (int page = 0; page < pages; ++page) {
            DiscMenu menu;
            menu.name = chaptersMenu(i, page);
            menu.type = "chapter";
            menu.captions.push_back({headingBox(), t.plan.label + " – " + words_.chapters, true});
            const int first = page * kTilesPerPage;
            const int n = std::min(kTilesPerPage, count - first);
            for (int k = 0; k < n; ++k) {
                // The chapter's index in the whole title, not on the page: the first tile of the
                // second page is c = 6, chapter 7. It indexes both chapterFrames and
                // plan.chapters, which must therefore run in parallel.
                const int c = first + k;
                const std::string& own = t.plan.chapters[static_cast<std::size_t>(c)].label;
                const std::string label = own.empty() ? std::string(words_.chapter) + " " + std::to_string(c + 1) : own;
                DiscButton b = button(title + chapterName(c + 1), label, playAction(title, chapterName(c + 1)));
                b.box = tileBox(k, n);
                b.pictureFile = t.file;
                // Frame number to seconds: frame 750 at 25 a second is 30.
                b.pictureTime = static_cast<double>(t.chapterFrames[static_cast<std::size_t>(c)]) / t.frameRate;
                menu.buttons.push_back(std::move(b));
            }
            const std::string prefix = title + "Chapters";
            std::vector<DiscButton> bar;
            bar.push_back(button(pageName(prefix, page) + "Play", words_.play, playAction(title)));
            // On the first page this button's name ends in "ChaptersLanguages", the name
            // languageMenu gives as its way back; change the two together.
            if (hasLanguageMenu(t))
                bar.push_back(button(pageName(prefix, page) + "Languages", languageWord(t, pages > 1),
                                     menuAction(languagesMenu(i))));
            bar.push_back(button(pageName(prefix, page) + "Back", words_.back, backToMain(i)));
            pageButtons(bar, prefix, prefix, page, pages, true);
            pageButtons(bar, prefix, prefix, page, pages, false);
            addBar(menu, std::move(bar));
            menu.exit = backToMain(i);
            menus_.push_back(std::move(menu));
        }
    }

    // The label of the button to the language menu; short on a bar that
    // also holds Previous and Next.
    std::string languageWord(const DiscTitle& t, bool shortBar) const
    {
        // Called only for titles with a language menu, so no subtitles means several audio tracks.
        // On a short bar the audio word stands for both kinds, but a title with one audio track
        // still gets the subtitles word.
        if (t.subtitleLanguages.empty() || (shortBar && t.audioLanguages.size() > 1)) return words_.audio;
        if (t.audioLanguages.size() <= 1) return words_.subtitles;
        return std::string(words_.audio) + " / " + words_.subtitles;
    }

    void languageMenu(std::size_t i)
    {
        const DiscTitle& t = titles_[i];
        const std::string& title = t.plan.objectName;
        DiscMenu menu;
        menu.name = languagesMenu(i);
        menu.type = "audio";
        menu.captions.push_back({headingBox(), t.plan.label, true});
        const std::vector<std::string> audio = trackLabels(t.audioLanguages);
        std::vector<std::string> subtitles = trackLabels(t.subtitleLanguages);
        // Only with both kinds do the subtitles move to column 1; alone, either kind takes column
        // 0.
        const bool twoColumns = !audio.empty() && !subtitles.empty();
        int column = 0;
        if (!audio.empty()) {
            menu.captions.push_back({columnCaption(column), words_.audio, false});
            for (std::size_t k = 0; k < audio.size(); ++k) {
                DiscButton b = button(title + "Audio" + std::to_string(k + 1), audio[k], {});
                // The action's kind stays None: the button selects a track and names no menu or
                // title to go to. Tracks count from 1, hence k + 1.
                b.action.selects.push_back({false, title, static_cast<int>(k + 1)});
                b.box = columnBox(column, static_cast<int>(k), static_cast<int>(audio.size()));
                menu.buttons.push_back(std::move(b));
            }
            if (twoColumns) ++column;
        }
        if (!subtitles.empty()) {
            menu.captions.push_back({columnCaption(column), words_.subtitles, false});
            // One row more than there are tracks, for the Off button, so that the rows are laid
            // out with it in mind.
            const int n = static_cast<int>(subtitles.size()) + 1;
            for (std::size_t k = 0; k < subtitles.size(); ++k) {
                DiscButton b = button(title + "Subtitle" + std::to_string(k + 1), subtitles[k], {});
                b.action.selects.push_back({true, title, static_cast<int>(k + 1)});
                b.box = columnBox(column, static_cast<int>(k), n);
                menu.buttons.push_back(std::move(b));
            }
            DiscButton off = button(title + "SubtitlesOff", words_.off, {});
            // Track 0 with the subtitle flag set means no subtitles.
            off.action.selects.push_back({true, title, 0});
            off.box = columnBox(column, n - 1, n);
            menu.buttons.push_back(std::move(off));
        }
        // Returns to the first chapter page, whichever page the viewer came from, with its
        // Languages button selected. A title without chapters goes back to its tile on the main
        // page. Escape does the same as Back.
        const DiscAction back =
            !t.chapterFrames.empty() ? menuAction(chaptersMenu(i), title + "ChaptersLanguages") : backToMain(i);
        std::vector<DiscButton> bar;
        bar.push_back(button(title + "LanguagesPlay", words_.play, playAction(title)));
        bar.push_back(button(title + "LanguagesBack", words_.back, back));
        addBar(menu, std::move(bar));
        menu.exit = back;
        menus_.push_back(std::move(menu));
    }

    const MenuWords& words_;
    const std::vector<DiscTitle>& titles_;
    const LabelWidth& width_;
    std::vector<DiscMenu> menus_;
};

} // namespace

std::string chapterName(int k) { return "Chapter" + std::to_string(k); }

std::vector<DiscMenu> buildDiscMenus(const std::string& discTitle, const std::string& language,
                                     const std::vector<DiscTitle>& titles, const LabelWidth& labelWidth)
{
    // The Builder lives only for this call, so the references it holds stay valid throughout.
    return Builder(language, titles, labelWidth).build(discTitle);
}

} // namespace kova
