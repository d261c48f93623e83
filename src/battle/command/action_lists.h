// The action lists of a unit's turn: the list of the active-skill table
// (event 118), the unit's skill list (119) and its carried items (120).
// Each lists what the unit could do, previews where the highlighted row
// reaches, and, decided, either shows why it cannot be used or writes the
// choice into the command menu's action input and opens the valet choice
// (121) or the target choice (123). A finished action input coming back is
// handed on down at once; a choice kept in the current reopener is played
// again. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "battle/command/command_bases.h"
#include "battle/command/list_rows.h"
#include "battle/command/player_phase.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/target_areas.h"
#include "olib/service.h"
#include "olib/shared_string.h"
#include "ui/observables.h"

namespace orvik::Battle {

// --- colours, texts and numbers of the lists ---------------------------------------------

// Usable rows and titles; refused rows; the skills of the second group
// (hue 52.5 degrees); refused skills of the second group (the gold with its
// lightness 0.3 lower).
inline constexpr std::uint32_t row_color_usable = 0xFFFFFFFFu;
inline constexpr std::uint32_t row_color_refused = 0xFF666666u;
inline constexpr std::uint32_t row_color_second_group = 0xFFFFDF00u;
std::uint32_t row_color_second_group_refused();

// Battle texts of group 0.
namespace list_text {
inline constexpr std::int32_t empty_slot = 25;
inline constexpr std::int32_t fixed_cost = 54;
inline constexpr std::int32_t cancel_help = 59;
inline constexpr std::int32_t skill_title = 77;
inline constexpr std::int32_t supply_title = 79;
inline constexpr std::int32_t active_title = 80;
inline constexpr std::int32_t cost_title = 151;
inline constexpr std::int32_t summon_name = 161;
}  // namespace list_text

// The reason the supply list gives itself for an item the logic allows
// but that is not of the category used in battle.
inline constexpr std::int32_t reason_not_a_battle_item = Logic::reason::item_other_category;

// The summoning skill, whose name counts the unit's valets in the battle.
inline constexpr gameid::SKILL_ID summoning_skill = 0x20000107;
// The category (top byte of the id) of the items usable in battle.
inline constexpr std::uint8_t battle_item_category = 0x11;
// Tuning key of the supply list's lines.
inline constexpr std::int32_t config_supply_slots = 7;
// The most lines the supply list shows empty, whatever the tuning asks.
inline constexpr std::uint32_t most_supply_slots = 64;

// The action input of the payload (a device pair holding it) has a unit
// with a passive of efficacy 56: its actions cost nothing of its second
// gauge.
bool has_free_actions(const Any::any_t& argument);

// The unit's valets that take part in the battle.
std::int32_t valets_in_battle(const Logic::unit_t& master);

// --- the displays of a preview ------------------------------------------------------------

// What the HUD draws on the field for the command screens: a list row's
// preview, the walk ranges, the cursor's markers and the terrain overlay.
// Each answer keeps its display shown while held. The battle start-up installs the HUD's field
// displays; the null one makes nothing and says once in the log that it is not built yet.
class preview_displays_i {
public:
    virtual ~preview_displays_i() = default;
    // The cells tinted in the colour at the alpha.
    virtual std::shared_ptr<const void> cell_overlay(const Logic::cell_list_t& cells, std::uint32_t argb,
                                                     float alpha) = 0;
    // Grid lines around the cells.
    virtual std::shared_ptr<const void> grid_lines(const Logic::cell_list_t& cells) = 0;
    // The marker image on every cell.
    virtual std::shared_ptr<const void> cell_markers(const Logic::cell_list_t& cells, std::int32_t image) = 0;
    // The marker image raised over the cursor's cell, its shadow on the
    // ground.
    virtual std::shared_ptr<const void> cursor_marker(Info::Terrain::grid_cell_t cell, std::int32_t image) = 0;
    // As cell_overlay, but the cell given stays untinted: the unit standing
    // there is not covered by its own range.
    virtual std::shared_ptr<const void> cell_overlay_around(const Logic::cell_list_t& cells, std::uint32_t argb,
                                                            float alpha, Info::Terrain::grid_cell_t own) = 0;
    // The outline of a unit's three walk areas: the outer border of each
    // area in the area's colour.
    virtual std::shared_ptr<const void> range_outline(const Logic::cell_list_t& move, const Logic::cell_list_t& reach,
                                                      const Logic::cell_list_t& further) = 0;
    // The marker of a valet over its cell.
    virtual std::shared_ptr<const void> valet_marker(gameid::UNIT_ID valet) = 0;
    // The whole field tinted by each cell's terrain kind at the alpha.
    virtual std::shared_ptr<const void> terrain_overlay(float alpha) = 0;
};

class null_preview_displays_t final : public preview_displays_i {
public:
    std::shared_ptr<const void> cell_overlay(const Logic::cell_list_t& cells, std::uint32_t argb,
                                             float alpha) override;
    std::shared_ptr<const void> grid_lines(const Logic::cell_list_t& cells) override;
    std::shared_ptr<const void> cell_markers(const Logic::cell_list_t& cells, std::int32_t image) override;
    std::shared_ptr<const void> cursor_marker(Info::Terrain::grid_cell_t cell, std::int32_t image) override;
    std::shared_ptr<const void> cell_overlay_around(const Logic::cell_list_t& cells, std::uint32_t argb, float alpha,
                                                    Info::Terrain::grid_cell_t own) override;
    std::shared_ptr<const void> range_outline(const Logic::cell_list_t& move, const Logic::cell_list_t& reach,
                                              const Logic::cell_list_t& further) override;
    std::shared_ptr<const void> valet_marker(gameid::UNIT_ID valet) override;
    std::shared_ptr<const void> terrain_overlay(float alpha) override;
};

extern service::slot_t<preview_displays_i> PreviewDisplays;

// The aimable cells in red, the other cells in dark red with grid lines
// around them, through the display arbiter; the token keeps the request.
std::shared_ptr<const void> request_area_markers(const Logic::target_area_t& area);
// Where the selection reaches for the action input, aimed with the valet
// key (0: none): the area markers, and marker 456 on the effect cells.
void add_area_preview(std::vector<std::shared_ptr<const void>>& nodes, Logic::action_input_t& input,
                      const Logic::skill_set_t& selection, gameid::UNIT_ID valet_key);

// Puts a kept action back into the input and answers the screen that aims
// it: the captured skill when the walk before it was recorded (the choice
// after the move), else the kept selection (the target choice). With
// `with_valet`, the valet chosen for it too.
UI::EVENT restore_kept_action(const reopener_t& kept, Logic::action_input_t& input, bool with_valet);

// --- the screens --------------------------------------------------------------------------

// A list screen with a battle context: its action input is the one the
// entry payload carries (the command menu's own).
class base_list_active_state_t : public base_list_state_t, public has_context_t {
public:
    using nodes_t = std::vector<std::shared_ptr<const void>>;

    // A finished action input or a relayed undo goes on down at once;
    // otherwise the reopen hook may replay a kept choice; otherwise the
    // list opens (held until the screen is paused) with the battle help
    // panel shown.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // The entry has handled everything already.
    void on_accept(const Any::any_t& param) override;

    // False for code 0; otherwise opens the notice of the reason's battle
    // text, with the menus built so far kept drawn under it, and answers
    // true.
    bool refuse(std::int32_t code, input_info::device device);

    const std::vector<std::weak_ptr<widget::Menu::list_t>>& kept_menus() const noexcept { return kept_menus_; }

protected:
    base_list_active_state_t(const std::shared_ptr<base_list_active_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                             const Any::any_t& argument);

    // Replays a kept choice: true when it handled the entry (result: what
    // decide_entry answers). Default: not handled.
    virtual bool reopen(const Any::any_t& param, std::int32_t& result);
    // The turn marker, then the menu joins the kept menus.
    void menu_built(widget::Menu::list_t& menu) override;

private:
    std::vector<std::weak_ptr<widget::Menu::list_t>> kept_menus_;
};

// The lists whose rows each stand for one action.
class base_choice_active_state_t : public base_list_active_state_t {
public:
    // What a row decides: the rows of the action and its cost.
    using action_t = Logic::skill_use_t;

    // Kind 7 (names a valet) is never refused here. Otherwise a non-zero
    // code shows the reason and stops. The choice goes into the action
    // input and the valet choice (kind 7) or the target choice opens.
    void decide(const action_t& action, const shared_wstring_t& name, std::int32_t code, input_info::device device);
    // Shows where the action reaches and publishes it as the highlighted
    // skill; the previous preview goes only once the new one stands. The
    // screen holds the displays (preview_nodes), so that they stay while it
    // is paused under the next choice and go when it is cleared; the menu's
    // highlight is handed none.
    void preview(const Logic::skill_set_t& selection, nodes_t& menu_payloads);
    // The same for a carried item (its rows only for an item usable in
    // battle), published as the highlighted carried-item index.
    void supply_preview(std::int32_t index, const std::optional<Logic::skill_set_t>& selection,
                        nodes_t& menu_payloads);

    // Leaving the rows for the cancel button: the preview goes and the
    // list's help line shows.
    void cancel_preview();

    bool free_actions() const noexcept { return free_actions_; }
    const nodes_t& preview_nodes() const noexcept { return preview_nodes_; }
    void clear_preview() { preview_nodes_.clear(); }

    // Exit: the preview goes.
    void on_leave_hook(bool paused) override;

protected:
    base_choice_active_state_t(const std::shared_ptr<base_choice_active_state_t>& self,
                               std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument);

    bool reopen(const Any::any_t& param, std::int32_t& result) override;
    // Cancelling drops the current reopener, then goes back.
    void menu_built(widget::Menu::list_t& menu) override;

    // The cost block of a skill row: the second-gauge amount (0 with free
    // actions or a fixed amount) and the fixed "Karuma" amount.
    Logic::skill_cost_t row_cost(const Logic::activeinf_t& record);
    // The cost column: the fixed amount with the fixed-amount flag, else the
    // amount.
    static std::int32_t cost_shown(const Logic::activeinf_t& record, const Logic::skill_cost_t& cost);
    // A decide callback of the row that calls decide on this screen while
    // it lives.
    row_decide_t decide_row(action_t action, shared_wstring_t name, std::int32_t code);
    row_preview_t preview_row(Logic::skill_set_t selection);
    row_preview_t supply_preview_row(std::int32_t index, std::optional<Logic::skill_set_t> selection);

private:
    // The target area of the selection and its displays.
    void add_target_preview(nodes_t& nodes, const Logic::skill_set_t& selection);
    void publish_highlight(UI::hot_inf_t record);

    // Held while the screen lives: its rows act only then.
    std::weak_ptr<const void> exit_alive() const { return alive_; }

    bool free_actions_;
    nodes_t preview_nodes_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The active-skill table's actions (event 118), ordered by their order
// value.
class choice_active_state_t : public base_choice_active_state_t {
public:
    choice_active_state_t(const std::shared_ptr<choice_active_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                          const Any::any_t& argument);

protected:
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
};

// The unit's skills (event 119): the first group in white, then the second
// group in gold.
class choice_skill_state_t : public base_choice_active_state_t {
public:
    choice_skill_state_t(const std::shared_ptr<choice_skill_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                         const Any::any_t& argument);

protected:
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;

private:
    void add_skill_row(rows_t& rows, const Logic::skill_set_t& selection, std::uint32_t color, bool second_group);
};

// The unit's carried items (event 120), padded with empty lines to the
// tuning's number of lines.
class choice_supply_state_t : public base_choice_active_state_t {
public:
    choice_supply_state_t(const std::shared_ptr<choice_supply_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                          const Any::any_t& argument);

protected:
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
};

}  // namespace orvik::Battle
