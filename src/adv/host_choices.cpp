// The choice functions of the script API: menus built in one call or item
// by item.
#include "adv/host_scenario.h"

#include <array>

#include "adv/choices.h"

namespace script_api {

// The old menu is destroyed before the new one is made, since ClearSelectMenu ends the
// construction state. When no menu can be made, `building` is null and the serial 0, and the next
// `param` makes a menu itself.
void newmenu(int font_kind) {
    adv::choice_state_t& c = adv::Choices();
    if (c.building) adv::ClearSelectMenu();
    // GetFontByKind returns this variable's address or null, so it has to stay alive until
    // CreateSelectMenu returns.
    graphics::D3DFontDesc description;
    c.building = adv::CreateSelectMenu(adv::GetFontByKind(font_kind, description));
    c.building_serial = c.building ? c.building->serial() : 0;
    c.default_cursor = -1;
}

void clearmenu() { adv::ClearSelectMenu(); }

void select_menu(int choice_id, bool cancel_allowed, int cursor, const char* item1, const char* item2,
                 const char* item3, const char* item4, const char* item5, const char* item6, const char* item7,
                 const char* item8, const char* item9, const char* item10, const char* item11, const char* item12,
                 const char* item13, const char* item14, const char* item15, const char* item16) {
    // The order of the texts is the order of the items, and the first empty or null one ends the
    // list.
    adv::SelectMenu(choice_id, cancel_allowed, cursor,
                    {item1, item2, item3, item4, item5, item6, item7, item8, item9, item10, item11, item12, item13,
                     item14, item15, item16});
}

void param(const char* text, int code, const char* tip) { adv::AddChoiceItem(text, code, tip); }

}  // namespace script_api
