#pragma once
// The pages of the automatic header menu's menus: entries (titles or
// chapters) laid out by HeaderMenuLayout, as many to a page as fit, joined by
// Previous and Next, with Return where the menu has one, and the arrow keys
// between them.
#include "generator/HeaderMenuLayout.h"
#include "model/ModelNodes.h"

#include <string>
#include <vector>

namespace kova {

// One page of a header menu: its menu, its buttons and what its overlay
// pictures draw, in button order (entries, then Previous, Return, Next).
struct MenuPage {
    KovaMediaMenu* menu = nullptr;
    std::vector<ButtonMenu*> entries;
    ButtonMenu* previous = nullptr;
    ButtonMenu* back = nullptr;
    ButtonMenu* next = nullptr;
    std::vector<ButtonRect> rects;
    std::vector<std::u16string> labels;

    int buttonCount() const { return static_cast<int>(rects.size()); }
};

// Sets the select action of a button to a menu transition, followed by a
// button transition when `button` is given.
void goTo(ButtonMenu& from, const KovaMediaMenu& menu, const ButtonMenu* button);

// The pages of one menu of the group: the entries in a centred column, as
// many to a page as fit, with Previous and Next between the pages and, when
// withReturn, a Return button on every page. The select actions of the
// entries and of Return, and the exit actions, are the caller's.
// Each page carries `name` as its menu name, with its number after it when
// there are several ("Chapters: Holiday, 2 of 3").
std::vector<MenuPage> makeMenuPages(LanguageMenus& group, const char16_t* menuType, const std::u16string& name,
                                    const std::vector<std::u16string>& entryLabels, bool withReturn,
                                    HeaderMenuLayout& layout);

} // namespace kova
