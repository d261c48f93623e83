// The scenario's choice menus: a popup menu of text items over the scene
// that the scripts build in one call (`_select`) or item by item with codes,
// hotkeys and marks (`_newmenu`, `_param`, `_clearmenu`). A pick or a cancel
// writes "Result" and "Code", is recorded in the choice history for the save
// point's replay, and closes the menu. After a load the replay answers the
// choices from that history instead of showing them. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/d3d_font.h"
#include "ui/menu/popup_menu.h"

namespace adv {

// ------------------------------------------------------------ choice history

// A pick or cancel of a choice or a link: the item index and its code, both
// -1 for a cancel.
struct choice_record_t {
    std::int32_t index = 0, code = 0;
};
// Every pick and cancel since the last save point, in order; the save
// point's replay block.
std::vector<choice_record_t>& ChoiceHistory();
// The history is emptied (every save point, the runtime reset, a load).
void ClearChoiceHistory();
// Appends one entry; nothing during a load replay, whose answers come from
// the history itself.
void AppendChoice(std::int32_t index, std::int32_t code);
// During a load replay that is not a fast-forward: the next recorded entry
// (true). When the history is used up, false after ending the replay at
// this point (EndLoadReplayHere), so that the caller shows its choice or
// link selection to the player. False without taking anything when no load
// replay runs or a fast-forward runs.
bool TakeReplayChoice(choice_record_t& out);

// ------------------------------------------------------------ the menu

// The choice menu: a popup menu with a table of hotkeys, each an 8-bit key
// code mapped to the item it picks and the key's state at the last test.
class CSelectMenu : public CMenu {
public:
    struct hotkey_t {
        std::int32_t index = 0;
        std::uint8_t state = 0;  // bit 7: down at the last test
    };
    using hotkey_table_t = std::map<std::uint8_t, hotkey_t>;

    // Null until the first hotkey is given; an entry is only ever inserted,
    // so the first item given a key keeps it.
    std::unique_ptr<hotkey_table_t> hotkeys;
};

// The marks' item flags are the popup menu's own bits: '+' gives 4 (drawn
// centred), '*' gives 8 (the cursor skips it, no click or Enter picks it)
// and '@' gives 16 (the cursor may rest on it, nothing picks it).
namespace choice_item_flag {
inline constexpr std::uint32_t plus_mark = popup_item_flag::centred;           // 0x4
inline constexpr std::uint32_t star_mark = popup_item_flag::unselectable;      // 0x8
inline constexpr std::uint32_t at_mark = popup_item_flag::undecidable;         // 0x10
// The item's lowest flag bars a pick as well; no mark sets it.
inline constexpr std::uint32_t barred = 0x1;
// An item no pick may choose.
inline constexpr std::uint32_t not_selectable = barred | star_mark | at_mark;
}  // namespace choice_item_flag
// The colour of the '*' and '@' items.
inline constexpr std::uint32_t disabled_choice_color = 0xFF0090FF;

// The process-wide choice state.
struct choice_state_t {
    CSelectMenu* building = nullptr;  // the menu item calls add to; null when none
    std::uint32_t building_serial = 0;  // tells that menu from a later one at its address
    std::int32_t default_cursor = -1;   // -1 none
    std::int32_t choice_id = 0;         // the id given by `_select` (seen-choice record)
    std::string hover_function;         // script function told of cursor moves
    bool open = false;                  // a menu opened by SelectMenu is shown
    bool cancel_allowed = false;
    std::pair<float, float> next_anchor{0.5f, 0.5f};  // screen fractions for the next menu
    std::int32_t next_color = -1;                     // colour for the next menu, -1 default
    std::map<const CMenu*, std::pair<float, float>> anchors;  // of each open menu
};
choice_state_t& Choices();
// The anchor and colour the next menu takes (`_SetMenuPos`, `_SetMenuColor`).
void SetNextMenuAnchor(float x, float y);
void SetNextMenuColor(std::int32_t color);

// True when the menu is still a registered popup menu (not yet destroyed).
bool IsRegisteredPopupMenu(const CMenu* menu);
// The choice menu under construction, when it is still registered; null
// when there is none.
CSelectMenu* BuildingSelectMenu();

// A new choice menu, registered and under no construction yet: the hover
// function cleared, the next anchor taken as its anchor and reset, the
// font the given description (null: the message font) at the screen's base
// text height, the next colour, the mode icon hidden. Null when the menu
// could not be made, with the next anchor and colour reset.
CSelectMenu* CreateSelectMenu(const graphics::D3DFontDesc* font);
// Copies the font record of kind & 0xF into out and returns &out: 1 the
// message font, 2 the proportional interface font, 3 the localized dialog
// font. Null for any other kind (the caller then takes the message font).
graphics::D3DFontDesc* GetFontByKind(std::int32_t kind, graphics::D3DFontDesc& out);

// The number of item texts `_select` passes.
inline constexpr std::size_t select_text_count = 16;
// Builds, opens and places a whole menu from up to sixteen texts (a first
// text "$name" names the hover function; items end at the first empty or
// null text) and puts the cursor on `cursor` when above 0, else on the
// default cursor. During a load replay the menu is not shown: "Result" and
// "Code" come from the history; when it is used up, "Script Loading Error.
// select(%d)" goes to the debug output, the replay ends here and the menu
// is shown. A fast-forward is stopped and the menu shown.
void SelectMenu(std::int32_t choice_id, bool cancel_allowed, std::int32_t cursor,
                const std::array<const char*, select_text_count>& texts);
// Adds one item with its leading marks ('!', '&+c', '&-c', '&c', '*', '+',
// '@') to the menu under construction, making one when none is; an empty
// text clears the menu instead. Nothing during a load replay that is not a
// fast-forward while recorded answers remain (the menu will not be shown);
// once they are used up the item is added, since SelectMenu then shows the
// menu to the player.
void AddChoiceItem(const char* text, std::int32_t code, const char* tip);
// Sizes and places the menu under construction by its anchor.
void PlaceSelectMenu();
// Destroys the menu under construction when it is still registered; no
// menu under construction and no default cursor afterwards.
void ClearSelectMenu();
// The callback of the choice menus: pick (1), cancel (2), cursor moved
// (14), item state (16), key test (17), after draw (18), closed (20).
std::int32_t SelectMenuEvent(CMenu* menu, std::int32_t event, std::intptr_t parameter, void* user);

// Every registered popup menu deleted (the runtime reset).
void DeleteAllPopupMenus();
// Every choice state back to its start, the history kept (tests, reset).
void ResetChoiceState();

}  // namespace adv
