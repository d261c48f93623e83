// The camp main menu: the choice screen that start 200 opens over its
// invisible root, and that the shop and fusion roots push with event 300.
// Its entries open the camp screens (status, stock items, party, difficulty,
// options) or end the camp with a result for the script (save 1, load -1).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "files/string_cast.h"
#include "olib/any.h"
#include "olib/input_info.h"
#include "ui/screens/choice_state.h"

namespace orvik::Camp {

// The labels of the entries: interface battle texts (group 0).
namespace camp_menu_text {
inline constexpr std::int32_t status = 62;
inline constexpr std::int32_t stock_items = 63;
inline constexpr std::int32_t party = 115;
inline constexpr std::int32_t difficulty = 67;
inline constexpr std::int32_t options = 68;
inline constexpr std::int32_t save = 89;
inline constexpr std::int32_t load = 90;
}  // namespace camp_menu_text

// The camp's events that its menus push.
namespace camp_event {
inline constexpr UI::EVENT camp_menu = static_cast<UI::EVENT>(300);
inline constexpr UI::EVENT status = static_cast<UI::EVENT>(302);
inline constexpr UI::EVENT stock_items = static_cast<UI::EVENT>(303);
inline constexpr UI::EVENT difficulty = static_cast<UI::EVENT>(304);
inline constexpr UI::EVENT buy = static_cast<UI::EVENT>(305);
inline constexpr UI::EVENT sell = static_cast<UI::EVENT>(306);
inline constexpr UI::EVENT fusion = static_cast<UI::EVENT>(350);
inline constexpr UI::EVENT party = static_cast<UI::EVENT>(356);
inline constexpr UI::EVENT rename = static_cast<UI::EVENT>(358);
inline constexpr UI::EVENT release = static_cast<UI::EVENT>(359);
}  // namespace camp_event

// The scenario's system flags that gate the save and load entries.
inline constexpr int system_flag_load_allowed = 0;
inline constexpr int system_flag_save_allowed = 1;

// What entries 6 and 7 leave in "Result" for the script.
inline constexpr std::int32_t result_saved = 1;
inline constexpr std::int32_t result_loaded = -1;

// The entry colours: white for an entry that can be used, dark grey for
// one that cannot (hue 0, saturation 0, lightness 0.4).
std::uint32_t camp_entry_color();
std::uint32_t camp_unavailable_color();

// The interface battle text (group 0) of the id as a menu label; empty when
// the text is missing.
text_holder_t camp_label(std::int32_t id);

// Empties the data layer's holding list of the holding counter mod 4 and
// advances the counter: the camp roots do it at each arrival so that the
// passive maps units retired keep going in turn.
void empty_holding_list();

// Whether choosing the save (resp. load) entry ends the camp: its system
// flag is set.
bool camp_save_allowed();
bool camp_load_allowed();
// Whether the entry is shown in the usable colour: allowed, and no save or
// load menu is open. An entry shown unavailable while such a menu is open
// still ends the camp when it is allowed.
bool camp_save_shown_usable();
bool camp_load_shown_usable();

class camp_menu_state_t : public UI::choice_state_t {
public:
    // The position of each entry, top to bottom; the back row follows.
    enum entry_t : std::int32_t { status = 0, stock_items, party, difficulty, options, save, load, entry_count };

    // A choice state of kind 1 without settings.
    camp_menu_state_t(const std::shared_ptr<camp_menu_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                      const Any::any_t& param);
    ~camp_menu_state_t() override;

    // Every arrival: empties one holding list; the first arrival takes the
    // shared money panel until the menu exits. Always opens the menu, so
    // the colours of save and load are computed again each time it shows.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    // Runs the entry's action as chosen by the device.
    void choose(entry_t entry, input_info::device device);

protected:
    // The seven entries, in order.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;

private:
    // Save or load: when allowed, writes "Result", lets the roots below go
    // and closes the camp; otherwise the refusal sound.
    void end_camp(bool allowed, std::int32_t result, input_info::device device);
};

}  // namespace orvik::Camp
