/*
 * Splits a list of labels into menu pages and builds the model nodes for each: a menu, its buttons
 * with their rectangles, the arrow key links and the jumps between pages. Labels are shortened and
 * placed by the layout, then every button is created in drawing order and recorded in its
 * MenuPage. Nodes refer to each other by object ID, so a target must exist before a link to it is
 * set; page jumps are therefore made in a second pass.
 */
#include "generator/HeaderMenuPages.h"

#include "generator/HeaderMenu.h"
#include "xml/TextConvert.h"

#include <algorithm>

namespace kova {

namespace {

void addRectangle(ButtonMenu& button, const ButtonRect& r)
{
    MenuRectangle* rect = addNode<MenuRectangle>(button);
    rect->setLeft(r.left);
    rect->setTop(r.top);
    rect->setWidth(r.width);
    rect->setHeight(r.height);
}

// The action is a child of the button, but the button finds it through the stored ID, so both
// steps are needed.
Action* addSelectAction(ButtonMenu& button)
{
    Action* action = addNode<Action>(button);
    button.setSelectAction(action->getObjectID());
    return action;
}

// The arrows of a page: up and down along the column of entries, from its
// last entry down to the bar (to Return where there is one), up from every
// bar button to the last entry, and left and right along the bar. Nothing
// wraps around.
void setPageNavigation(const MenuPage& page)
{
    const std::vector<ButtonMenu*>& e = page.entries;
    for (std::size_t k = 0; k < e.size(); ++k) {
        if (k >= 1) e[k]->setUpAction(e[k - 1]->getObjectID());
        if (k + 1 < e.size()) e[k]->setDownAction(e[k + 1]->getObjectID());
    }
    std::vector<ButtonMenu*> bar;
    // Left to right order on the frame, the same as in makeMenuPages; absent buttons are left out,
    // so their neighbours link directly.
    for (ButtonMenu* b : {page.previous, page.back, page.next})
        if (b) bar.push_back(b);
    if (bar.empty()) return;
    for (std::size_t k = 0; k < bar.size(); ++k) {
        if (k >= 1) bar[k]->setLeftAction(bar[k - 1]->getObjectID());
        if (k + 1 < bar.size()) bar[k]->setRightAction(bar[k + 1]->getObjectID());
        if (!e.empty()) bar[k]->setUpAction(e.back()->getObjectID());
    }
    // The loop above left the last entry without a down action. A page without a bar has returned
    // by now, so there it stays without one.
    if (!e.empty()) e.back()->setDownAction((page.back ? page.back : bar.front())->getObjectID());
}

} // namespace

void goTo(ButtonMenu& from, const KovaMediaMenu& menu, const ButtonMenu* button)
{
    Action* action = addSelectAction(from);
    addNode<MenuTransitionAction>(*action)->setMenuID(menu.getObjectID());
    if (button) addNode<ButtonTransitionAction>(*action)->setButtonMenuID(button->getObjectID());
}

std::vector<MenuPage> makeMenuPages(LanguageMenus& group, const char16_t* menuType, const std::u16string& name,
                                    const std::vector<std::u16string>& entryLabels, bool withReturn,
                                    HeaderMenuLayout& layout)
{
    const std::size_t rows = static_cast<std::size_t>(layout.rows());
    // A bar costs one row. It is spared only when there is no Return and all entries fit on one
    // page. With 6 rows, 6 entries without Return make one page of 6, while 7 go 5 to a page, on
    // two pages.
    const std::size_t perPage = !withReturn && entryLabels.size() <= rows ? rows : rows - 1;
    // Rounded up: 13 entries at 5 a page give (13 + 4) / 5 = 3 pages. An empty list still gets one
    // page.
    const std::size_t pageCount = std::max<std::size_t>(1, (entryLabels.size() + perPage - 1) / perPage);
    const std::u16string& language = group.getLanguageCode();
    std::u16string previousLabel = HeaderMenu::previousWord(language);
    std::u16string nextLabel = HeaderMenu::nextWord(language);
    const std::u16string returnLabel = layout.fitted(HeaderMenu::returnWord(language));
    // Tested with all three labels even if no page shows them together, so that the wording is the
    // same on every page. Return keeps its word.
    if (!layout.barFits({previousLabel, returnLabel, nextLabel})) previousLabel = u"<", nextLabel = u">";

    std::vector<MenuPage> pages(pageCount);
    for (std::size_t p = 0; p < pageCount; ++p) {
        MenuPage& page = pages[p];
        page.menu = addNode<KovaMediaMenu>(group);
        page.menu->setMenuType(menuType);
        page.menu->setMenuName(pageCount == 1 ? name
                                              : name + u", " + toUtf16(std::to_string(p + 1)) + u" of " +
                                                    toUtf16(std::to_string(pageCount)));
        std::vector<std::u16string> entries;
        for (std::size_t i = p * perPage; i < std::min(entryLabels.size(), (p + 1) * perPage); ++i)
            entries.push_back(layout.fitted(entryLabels[i]));
        std::vector<std::u16string> bar;
        if (p > 0) bar.push_back(previousLabel);
        if (withReturn) bar.push_back(returnLabel);
        if (p + 1 < pageCount) bar.push_back(nextLabel);
        const HeaderMenuLayout::Page places = layout.place(entries, bar);
        // Adds to rects and labels together, so index k in both belongs to the k-th button made.
        // The calls below must keep the order entries, Previous, Return, Next.
        auto button = [&](const std::u16string& label, const ButtonRect& rect) {
            ButtonMenu* b = addNode<ButtonMenu>(*page.menu);
            b->setText(label);
            addRectangle(*b, rect);
            page.rects.push_back(rect);
            page.labels.push_back(label);
            return b;
        };
        for (std::size_t i = 0; i < entries.size(); ++i) page.entries.push_back(button(entries[i], places.entries[i]));
        std::size_t slot = 0;
        if (p > 0) page.previous = button(bar[slot], places.bar[slot]), ++slot;
        if (withReturn) page.back = button(bar[slot], places.bar[slot]), ++slot;
        if (p + 1 < pageCount) page.next = button(bar[slot], places.bar[slot]);
        // Without entries the cursor starts on Return; with neither, no starting button is set.
        ButtonMenu* start = !page.entries.empty() ? page.entries.front() : page.back;
        if (start) page.menu->setStartingMenuItemID(start->getObjectID());
        setPageNavigation(page);
    }
    // Previous and Next lead to the neighbouring page, to the button that
    // leads back.
    for (std::size_t p = 0; p < pageCount; ++p) {
        // Previous exists only from the second page on and Next only before the last, so p - 1 and
        // p + 1 stay in range.
        if (pages[p].previous) goTo(*pages[p].previous, *pages[p - 1].menu, pages[p - 1].next);
        if (pages[p].next) goTo(*pages[p].next, *pages[p + 1].menu, pages[p + 1].previous);
    }
    return pages;
}

} // namespace kova
