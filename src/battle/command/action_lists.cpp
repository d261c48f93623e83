/*
 * Fills the battle's lists of actives, skills and carried items, and turns a decided row into a
 * selection on the shared action input. Each row gets its callbacks while the list is filled:
 * highlighting replaces the held display nodes and publishes the highlight, while deciding either
 * opens a refusal notice or sets the selection and opens the valet or target choice. On entry a
 * result to forward comes first, then a kept action that can be restored, and only then the menu.
 * The field displays are reached through a slot that starts on null displays, whose holders are
 * empty.
 */
#include "battle/command/action_lists.h"

#include <algorithm>
#include <utility>

#include "battle/command/battle_texts_access.h"
#include "battle/command/panel_stacks.h"
#include "battle/command/screen_helpers.h"
#include "battle/command/screen_widgets.h"
#include "battle/command/unit_previews.h"
#include "battle/flow/event_payloads.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/battle_events.h"
#include "data/battle_texts.h"
#include "data/enum_texts.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/color.h"
#include "olib/log_stream.h"
#include "olib/text_format.h"
#include "olib/unbuilt.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/dialog_params.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

namespace wm = widget::Menu;
using Info::Active::activeinf_t;

// Flag bits of an active-skill record (its flag word from byte 104 on).
constexpr std::uint32_t flag_second_group = 0x00000200;   // byte 105 bit 1
// Read from the first record of a skill's run only; the same bit on a later record does not hide
// the skill from the active list.
constexpr std::uint32_t flag_not_in_active = 0x00100000;  // byte 106 bit 4
// Decides which currency a row costs and shows: with the bit the record's amount is due in karuma,
// without it the unit's attack amount is due in gauge (row_cost, cost_shown).
constexpr std::uint32_t flag_fixed_amount = Info::Active::flags::fixed_amount;

// The battle text group of names.
constexpr std::int32_t group_names = 2;
// The name of a skill as its list shows it, when the entry has one.
constexpr std::uint32_t skill_list_name_index = 5;

// The preview's colours and marker.
constexpr std::uint32_t overlay_valid = 0xFFFF0000u;
constexpr std::uint32_t overlay_other = 0xFF800000u;
constexpr float overlay_alpha = 0.333333f;
constexpr std::int32_t marker_effect_cells = 456;

// Highlighted-entry kinds of the lists: a carried item by its index, a skill.
constexpr auto hot_kind_carried_item = static_cast<UI::HOT_KIND>(8);
constexpr auto hot_kind_skill = static_cast<UI::HOT_KIND>(9);

// Makes a copy that owns its characters, so the row or header keeps no tie to the shared text.
std::u16string text_of(const shared_wstring_t& text) { return std::u16string(text.view()); }

shared_wstring_t name_of(std::int32_t id) { return battle_text_third(id); }

// The skill's name in the skill list: text 5 of its name entry when there is
// one, else the main text.
shared_wstring_t skill_list_name(gameid::SKILL_ID id) {
    const auto key = static_cast<std::int32_t>(id);
    if (const text_holder_t* own = Info::find_bt_text_entry(group_names, key, skill_list_name_index)) {
        shared_wstring_t text = own->wide();
        // An entry with empty text counts as having none, so the row falls back to the main name
        // instead of showing a blank.
        if (!text.view().empty()) return text;
    }
    return name_of(key);
}

// The category is the top byte of the id: 0x12000034 gives 0x12.
std::uint8_t category_of(gameid::ITEM_ID item) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(item) >> 24); }

// A missing unit gives a null race, which the callers hand on to the icon lookup as it is.
const Info::raceinf_t* race_of(const Logic::unit_t* unit) { return unit ? Info::find_raceinf(unit->race()) : nullptr; }

// Says once per run that the tuning asked for more supply lines than shown.
void report_supply_cap(std::uint32_t asked, std::uint32_t shown) {
    // Lives as long as the program: once the first cap is logged, later ones stay silent even when
    // the numbers differ.
    static bool said = false;
    if (said) return;
    said = true;
    DebugPrintf("The supply list shows %u lines, not the %u that tuning key 7 asks for.", shown, asked);
}

}  // namespace

// Derives the refused colour from the gold one, so a change of the gold carries over. The four
// channels are converted to hue, saturation and lightness, the lightness is lowered by 0.3, and
// hue, saturation and alpha go back unchanged.
std::uint32_t row_color_second_group_refused() {
    const std::uint32_t gold = row_color_second_group;
    // Cuts one byte out of the packed colour and scales it to 0..1: a byte of 0x80 gives 128 /
    // 255, about 0.502. The shifts follow the layout alpha 24, red 16, green 8, blue 0.
    const auto channel = [gold](int shift) { return static_cast<float>((gold >> shift) & 0xFFu) / 255.0f; };
    color::hsla_t hsl = color::clamp_and_hsv(channel(16), channel(8), channel(0), channel(24));
    return color_to_argb(hsl.h, hsl.s, hsl.l - 0.3f, hsl.a);
}

// Answers false when the argument carries no action input or the input has no actor, so costs are
// then charged as usual.
bool has_free_actions(const Any::any_t& argument) {
    const std::shared_ptr<Logic::action_input_t> input = UI::any_to_shared_action_input(&argument);
    return input && input->actor() && input->actor()->has_efficacy(Info::Passive::EFFICACY_ID::free_actions);
}

// Walks the whole unit registry and matches on the master's key alone; no other state of the valet
// is tested. The skill list uses the count to number the next summon.
std::int32_t valets_in_battle(const Logic::unit_t& master) {
    std::int32_t count = 0;
    for (Logic::unit_t* unit : Logic::all_units()) {
        // The cast gives null for a unit of another type, so units that are not valets drop out
        // here.
        const auto* valet = dynamic_cast<const Logic::valet_t*>(unit);
        if (valet && valet->master_key == master.key()) ++count;
    }
    return count;
}

// --- the displays of a preview ------------------------------------------------------------

namespace {
const unbuilt::piece_t cell_overlay_piece("cell overlay of the list preview", PreviewDisplays);
const unbuilt::piece_t grid_lines_piece("grid lines of the list preview", PreviewDisplays);
const unbuilt::piece_t cell_markers_piece("cell markers of the list preview", PreviewDisplays);
const unbuilt::piece_t walk_overlay_piece("cell overlay of the walk ranges", PreviewDisplays);
const unbuilt::piece_t range_outline_piece("range outline", PreviewDisplays);
const unbuilt::piece_t valet_marker_piece("valet marker", PreviewDisplays);
const unbuilt::piece_t terrain_overlay_piece("terrain overlay", PreviewDisplays);
}  // namespace

// The null displays mark their piece as reached and return an empty holder. Callers push that
// holder into their node lists without testing it, so an empty entry there is normal.
std::shared_ptr<const void> null_preview_displays_t::cell_overlay(const Logic::cell_list_t&, std::uint32_t, float) {
    cell_overlay_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_preview_displays_t::grid_lines(const Logic::cell_list_t&) {
    grid_lines_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_preview_displays_t::cell_markers(const Logic::cell_list_t&, std::int32_t) {
    cell_markers_piece.reach();
    return nullptr;
}

// Shares the piece of cell_markers, so a request for the cursor marker is reported under that name
// too.
std::shared_ptr<const void> null_preview_displays_t::cursor_marker(Info::Terrain::grid_cell_t, std::int32_t) {
    cell_markers_piece.reach();
    return nullptr;
}

// Has its own piece, apart from the plain cell overlay, so that the two requests can be told
// apart.
std::shared_ptr<const void> null_preview_displays_t::cell_overlay_around(const Logic::cell_list_t&, std::uint32_t,
                                                                         float, Info::Terrain::grid_cell_t) {
    walk_overlay_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_preview_displays_t::range_outline(const Logic::cell_list_t&,
                                                                   const Logic::cell_list_t&,
                                                                   const Logic::cell_list_t&) {
    range_outline_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_preview_displays_t::valet_marker(gameid::UNIT_ID) {
    valet_marker_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_preview_displays_t::terrain_overlay(float) {
    terrain_overlay_piece.reach();
    return nullptr;
}

namespace {
// Must be defined before the slot below: objects of one source file are set up in order, and the
// slot is built with this one.
null_preview_displays_t null_preview_displays;
}
// Stays on the null displays until something is installed; InstallBattleSystem puts the real field
// displays here.
service::slot_t<preview_displays_i> PreviewDisplays("list preview displays", null_preview_displays);

// Shows where a skill can be aimed: cells with a valid target in bright red, the other aimable
// cells in dark red with grid lines on top. The covered cells are not handled here;
// add_area_preview marks them.
std::shared_ptr<const void> request_area_markers(const Logic::target_area_t& area) {
    // The two cell lists are captured by value, because add_area_preview passes a local area that
    // is gone once it returns.
    return traffic_regulation_t::request(
        [valid = area.valid_cells, other = area.other_cells](traffic_regulation_t::nodes_t& nodes) {
            // The slot is read when the callback runs, so the displays installed at that moment
            // are the ones used.
            preview_displays_i& displays = PreviewDisplays.get();
            nodes.push_back(displays.cell_overlay(valid, overlay_valid, overlay_alpha));
            nodes.push_back(displays.cell_overlay(other, overlay_other, overlay_alpha));
            nodes.push_back(displays.grid_lines(other));
        });
}

// Works out the target cells first and the area from them, then adds two holders to the nodes: the
// aimable-cell request and the markers of the covered cells. The preview lasts as long as the
// caller keeps those nodes. A valet key of 0 is passed when no valet has been chosen.
void add_area_preview(std::vector<std::shared_ptr<const void>>& nodes, Logic::action_input_t& input,
                      const Logic::skill_set_t& selection, gameid::UNIT_ID valet_key) {
    const Logic::target_area_t area =
        Logic::target_area(input, Logic::target_cells(input, selection, valet_key), selection);
    nodes.push_back(request_area_markers(area));
    nodes.push_back(PreviewDisplays->cell_markers(area.effect_cells, marker_effect_cells));
}

// --- base_list_active_state_t --------------------------------------------------------------

base_list_active_state_t::base_list_active_state_t(const std::shared_ptr<base_list_active_state_t>& self,
                                                   std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument)
    : base_list_state_t(self, std::move(bridge), argument),
      has_context_t(payload_unit(argument), make_context_action_input(0, argument)) {}

// The order of the three checks matters: a forwarded result ends the entry before anything is
// restored, and a restored action ends it before the base class builds the menu. Only when both
// decline does the list open, with its help viewer.
std::int32_t base_list_active_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) {
    if (forward_result(*this, param)) return decision_accept;
    // The starting value is never returned from here by itself: the result is read only when
    // reopen() answers true, and reopen() then has to set it.
    std::int32_t result = decision_open_menu;
    if (reopen(param, result)) return result;
    (void)base_list_state_t::decide_entry(resumed, param, keep_mode);
    if (const auto help = get_or_make_help_viewer()) {
        help->show();
        keep_until_pause(help);
        keep_until_exit(help);
    }
    // The menu goes when the screen is paused; a refusal notice keeps it
    // drawn underneath through the kept menus.
    keep_mode = 1;
    return decision_open_menu;
}

void base_list_active_state_t::on_accept(const Any::any_t&) {}

// By default nothing is kept, so the entry goes on to its menu; base_choice_active_state_t
// overrides this with the kept action.
bool base_list_active_state_t::reopen(const Any::any_t&, std::int32_t&) { return false; }

void base_list_active_state_t::menu_built(widget::Menu::list_t& menu) {
    base_list_state_t::menu_built(menu);
    // The menu being built is the current one by now.
    const std::shared_ptr<wm::list_t> built = current_menu();
    // The menu comes in as a plain reference, so its shared pointer has to be taken from
    // current_menu(). The comparison keeps a different menu from being recorded in its place.
    if (built.get() == &menu) kept_menus_.push_back(built);
}

// Returns true when the choice is refused, and the caller must then stop. Code 0 means allowed;
// any other code is itself the id of the battle text that gives the reason, so a new reason needs
// a text under its number.
bool base_list_active_state_t::refuse(std::int32_t code, input_info::device device) {
    if (code == 0) return false;
    UI::notice_param_t notice(battle_text_first(code));
    notice.colour = row_color_usable;
    notice.vertical_position = 0.5f;
    notice.response = static_cast<UI::RESPONSE_ID>(1);
    // The kept menus are held weakly, so one that is already gone is skipped. Those still alive
    // are held strongly by the notice's keep list.
    for (const auto& kept : kept_menus_)
        if (auto menu = kept.lock()) notice.keep_list.push_back(std::move(menu));
    open_notice(notice, device);
    return true;
}

// --- base_choice_active_state_t ------------------------------------------------------------

base_choice_active_state_t::base_choice_active_state_t(const std::shared_ptr<base_choice_active_state_t>& self,
                                                       std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument)
    : base_list_active_state_t(self, std::move(bridge), argument), free_actions_(has_free_actions(argument)) {}

void base_choice_active_state_t::on_leave_hook(bool paused) {
    base_list_active_state_t::on_leave_hook(paused);
    // A pause leaves the displays standing, so that a refusal notice can open over them; decide()
    // clears them itself before it moves on to the next screen.
    if (!paused) clear_preview();
}

// Puts a kept action back on the input and answers which event should follow. A captured skill
// brings its own cost, caption and valet and leads to the target choice after a move; any other
// action uses the reopener's selection, cost and valet and leads to the ordinary target choice.
UI::EVENT restore_kept_action(const reopener_t& kept, Logic::action_input_t& input, bool with_valet) {
    // Does nothing when no valet was kept or when the caller leaves the valet to a later screen.
    const auto choose_valet = [&](const Logic::summon_choice_t* valet, const Logic::skill_cost_t& cost) {
        if (with_valet && valet)
            input.set_summon_choice(valet->unit_key, valet->enemy_parameter, valet->mode, valet->life_rate, cost);
    };
    // Has to come first: the branch below asks the input, not the reopener, whether there is a
    // captured skill.
    input.set_captured_skill(kept.captured.get());
    if (const Logic::captured_active_skill_t* captured = input.captured_skill()) {
        (void)input.set_selection({captured->skill, captured->cost}, captured->caption);
        choose_valet(captured->summon.get(), captured->cost);
        return event_target_after_move;
    }
    (void)input.set_skill({kept.selection, kept.cost});
    choose_valet(kept.valet, kept.cost);
    return event_target_choice;
}

// Skips the menu when an action is kept: the action is restored and the following screen is pushed
// at once. On every false return the result is untouched and nothing has been restored, so the
// caller can open the menu normally.
bool base_choice_active_state_t::reopen(const Any::any_t& param, std::int32_t& result) {
    const reopener_t& kept = current_reopener();
    if (!kept.selection.names_skill()) return false;
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    if (!input) return false;
    // The valet is left off the input here, because a kept valet sends the flow to the valet
    // choice just below.
    UI::EVENT next = restore_kept_action(kept, *input, false);
    // Overrides whichever event was answered above, also the one for a captured skill.
    if (kept.valet) next = event_valet_choice;
    UI::push_with_pair(*this, next, input, UI::param_input_device(param));
    result = decision_accept;
    return true;
}

void base_choice_active_state_t::menu_built(widget::Menu::list_t& menu) {
    base_list_active_state_t::menu_built(menu);
    auto cancel = UI::while_menu_open(*this, [this](std::int32_t button) {
        // Dropped before going back; otherwise reopen() would still find the kept action at the
        // next entry and jump past the menu.
        clear_reopener();
        back_cancelled(UI::device_of_button(button));
    });
    if (bridge().is_battle())
        menu.set_cancel_with_button(std::move(cancel));
    else
        menu.set_cancel(std::move(cancel));
}

// Fills in one of two currencies. With an attack amount of 20 the cost is gauge 20 and karuma 0,
// or gauge 0 with free actions. A fixed record with amount 3 costs gauge 0 and karuma 3, and free
// actions do not lift that. Without a unit the cost stays at its defaults.
Logic::skill_cost_t base_choice_active_state_t::row_cost(const activeinf_t& record) {
    Logic::skill_cost_t cost;
    Logic::unit_t* const unit = context_unit().get();
    if (!unit) return cost;
    // The logic's amount is 0 for a fixed cost, which is paid in "Karuma".
    const std::int32_t amount = unit->attack_amount(record);
    cost.gauge = free_actions_ ? 0 : amount;
    cost.karuma = (record.flags & flag_fixed_amount) ? record.amount : 0;
    return cost;
}

// Picks the currency the record is paid in. Free actions therefore show 0 on a gauge skill, while
// a fixed cost keeps its number.
std::int32_t base_choice_active_state_t::cost_shown(const activeinf_t& record, const Logic::skill_cost_t& cost) {
    return (record.flags & flag_fixed_amount) ? cost.karuma : cost.gauge;
}

// Binds a row to decide(). The refusal code is the one found when the row was built; it is not
// worked out again when the row is decided.
row_decide_t base_choice_active_state_t::decide_row(action_t action, shared_wstring_t name, std::int32_t code) {
    std::weak_ptr<const void> alive = exit_alive();
    return [this, alive, action = std::move(action), name = std::move(name), code](input_info::device device) {
        // The callback holds a bare this pointer, so the alive token must be tested before
        // menu_open() touches the object; the order of the two tests cannot be swapped.
        if (alive.expired() || !menu_open()) return;
        decide(action, name, code, device);
    };
}

// Holds its own copy of the selection and the same alive token as decide_row, since the row may
// call it after the list has ended.
row_preview_t base_choice_active_state_t::preview_row(Logic::skill_set_t selection) {
    std::weak_ptr<const void> alive = exit_alive();
    return [this, alive, selection = std::move(selection)](nodes_t& out) {
        if (!alive.expired()) preview(selection, out);
    };
}

// The index is passed on even without a selection, so a line with nothing to aim still publishes
// its place in the carried list.
row_preview_t base_choice_active_state_t::supply_preview_row(std::int32_t index,
                                                             std::optional<Logic::skill_set_t> selection) {
    std::weak_ptr<const void> alive = exit_alive();
    return [this, alive, index, selection = std::move(selection)](nodes_t& out) {
        if (!alive.expired()) supply_preview(index, selection, out);
    };
}

void base_choice_active_state_t::decide(const action_t& action, const shared_wstring_t& name, std::int32_t code,
                                        input_info::device device) {
    // Null when the selection names no skill; such a row counts as having no valet, and
    // set_selection() below turns it away.
    const activeinf_t* first = action.skill.record();
    const bool names_valet = first && first->efficacy == Info::Active::EFFICACY_ID::summon;
    // A valet action is checked by the valet choice instead.
    if (!names_valet && refuse(code, device)) return;
    // Comes after the refusal check, so a refused row keeps its preview, and before the push, so
    // the next screen does not open over this list's displays.
    clear_preview();
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    if (!input) return;
    // A row that names no action has nothing to aim.
    if (!input->set_selection(action, name)) return;
    UI::push_with_pair(*this, names_valet ? event_valet_choice : event_target_choice, input, device);
}

// Adds the displays for aiming the selection from the input's present state: the area with its
// covered cells, then the unit previews when there is an actor. Without an input or a named skill
// the nodes stay as they were.
void base_choice_active_state_t::add_target_preview(nodes_t& nodes, const Logic::skill_set_t& selection) {
    Logic::action_input_t* const input = raw_action_input() ? raw_action_input() : action_input().get();
    if (!input || !selection.names_skill()) return;
    const Logic::summon_choice_t* valet = input->summon_choice();
    add_area_preview(nodes, *input, selection, valet ? valet->unit_key : 0);
    if (Logic::unit_t* actor = input->actor()) add_unit_previews(nodes, *actor, {selection, input->cost()});
}

// Takes the record by value because it adds the unit's key and race before publishing. Without a
// unit the record goes out without those two fields; with no enabled observables nothing is
// published.
void base_choice_active_state_t::publish_highlight(UI::hot_inf_t record) {
    UI::observables_t* const values = observables();
    if (!values || !values->is_enabled()) return;
    if (const Logic::unit_t* unit = context_unit().get()) {
        record.fields[UI::hot_char] = Any::any_t(static_cast<UI::CHAR_ID>(unit->key()));
        record.fields[UI::hot_race] = Any::any_t(unit->race());
    }
    values->publish(record);
}

void base_choice_active_state_t::preview(const Logic::skill_set_t& selection, nodes_t&) {
    // The old displays stay until the new ones stand, so nothing blinks.
    nodes_t old = std::move(preview_nodes_);
    // A moved-from vector has no promised content, so it is emptied before new nodes are added.
    preview_nodes_.clear();
    add_target_preview(preview_nodes_, selection);
    if (const activeinf_t* first = selection.record()) {
        UI::hot_inf_t record(hot_kind_skill);
        record.set_skill(first->id);
        publish_highlight(std::move(record));
    } else {
        // An empty record replaces the previous row's skill, which would otherwise remain the
        // published highlight.
        publish_highlight(UI::hot_inf_t());
    }
    old.clear();
}

// Swaps the displays as preview() does. For an empty line or an item that is no battle item
// nothing new is added, so the old displays vanish, but the item index is still published.
void base_choice_active_state_t::supply_preview(std::int32_t index, const std::optional<Logic::skill_set_t>& selection,
                                                nodes_t&) {
    nodes_t old = std::move(preview_nodes_);
    preview_nodes_.clear();
    if (selection) add_target_preview(preview_nodes_, *selection);
    UI::hot_inf_t record(hot_kind_carried_item);
    record.set_item_index(static_cast<UI::ITEM_INDEX>(index));
    publish_highlight(std::move(record));
    old.clear();
}

// For the cancel row: the displays go first, whether or not help can be published, and the cancel
// help then takes the place of a skill or item highlight.
void base_choice_active_state_t::cancel_preview() {
    clear_preview();
    UI::observables_t* const values = observables();
    if (!values || !values->is_enabled()) return;
    UI::publish_hot_help(*values, list_text::cancel_help, UI::hot_help_third_text);
}

// --- the active list ---------------------------------------------------------------------

choice_active_state_t::choice_active_state_t(const std::shared_ptr<choice_active_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument)
    : base_choice_active_state_t(self, std::move(bridge), argument) {}

// Column 0 takes the skill icon, 1 the name and 2 the cost.
void choice_active_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, 12.0f));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::right, wm::align::right, 2.0f));
}

void choice_active_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    header.set_text(1, text_of(battle_text_first(list_text::active_title)));
    header.set_text(2, text_of(battle_text_first(list_text::cost_title)));
}

// Makes one row per skill out of the record table, where a skill is a run of neighbouring records
// with the same id. Ids 5, 5, 7 give two rows, the first with two records. The records of one id
// must therefore stand together, or the skill would be listed twice.
std::int32_t choice_active_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t&) {
    auto& table = Info::Active::active_table();
    const activeinf_t* const begin = table.begin();
    const activeinf_t* const end = table.end();
    // An upper bound: there can be at most as many skills as records.
    rows.reserve(rows.size() + static_cast<std::size_t>(end - begin) + 1);
    const Info::raceinf_t* const race = race_of(context_unit().get());
    for (const activeinf_t* group = begin; group != end;) {
        const activeinf_t* next = group;
        while (next != end && next->id == group->id) ++next;
        const std::span<const activeinf_t> run(group, next);
        // Advanced before the flag test below, so that its continue moves on to the next skill
        // instead of looping on the same one.
        group = next;
        const activeinf_t& first = run.front();
        if (first.flags & flag_not_in_active) continue;
        const shared_wstring_t name = name_of(static_cast<std::int32_t>(first.id));
        const Logic::skill_cost_t cost = row_cost(first);
        const Logic::skill_set_t selection(run);
        // The code is 0, so rows of this list are never refused when decided.
        auto row = make_list_row(first.number, row_color_usable, {}, decide_row({selection, cost}, name, 0),
                                 preview_row(selection));
        row->set_text(0, text_of(Info::skill_icon_tag(run, race)));
        row->set_text(1, text_of(name));
        widget::set_number_text(*row, 2, cost_shown(first, cost));
        rows.push_back(std::move(row));
    }
    // Stable, so rows with equal values keep the order of the record table.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a->user_value_1 < b->user_value_1; });
    return 1;
}

// --- the skill list ----------------------------------------------------------------------

choice_skill_state_t::choice_skill_state_t(const std::shared_ptr<choice_skill_state_t>& self,
                                           std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument)
    : base_choice_active_state_t(self, std::move(bridge), argument) {}

void choice_skill_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, 10.0f));
    // Column 3 holds the fixed-cost word and stays empty on other rows; column 2 holds the number.
    wm::set_list_column(columns, 3, wm::list_column_t(wm::column_side::right, wm::align::right, 2.0f));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::right, wm::align::right, 2.0f));
}

void choice_skill_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    header.set_text(1, text_of(battle_text_first(list_text::skill_title)));
    header.set_text(2, text_of(battle_text_first(list_text::cost_title)));
}

std::int32_t choice_skill_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t&) {
    Logic::unit_t* const unit = context_unit().get();
    if (!unit) return 1;
    // A copy: building the rows may ask the unit for its lists again.
    const Logic::skill_list_t skills = unit->skills();
    rows.reserve(rows.size() + skills.size() + 2);
    // Second-group skills are put aside and added after the others, each group in the unit's own
    // order: A, B (second group), C is listed as A, C, B.
    std::vector<Logic::skill_set_t> second;
    for (const auto& entry : skills) {
        const Logic::skill_set_t selection(std::span<const activeinf_t>(entry.first, entry.last));
        const activeinf_t* first = selection.record();
        // An entry without records gives no row; add_skill_row relies on this, as it reads the
        // first record unchecked.
        if (!first) continue;
        if (first->flags & flag_second_group)
            second.push_back(selection);
        else
            add_skill_row(rows, selection, row_color_usable, false);
    }
    for (const auto& selection : second) add_skill_row(rows, selection, row_color_second_group, true);
    return 1;
}

// Needs a context unit and a selection with at least one record; fill_rows has checked both. The
// given colour is for a usable skill and is replaced when the unit cannot use it.
void choice_skill_state_t::add_skill_row(rows_t& rows, const Logic::skill_set_t& selection, std::uint32_t color,
                                         bool second_group) {
    Logic::unit_t* const unit = context_unit().get();
    const activeinf_t& first = *selection.record();
    const Logic::skill_cost_t cost = row_cost(first);
    const std::int32_t code = unit->can_use_skill(&first, cost, false);
    shared_wstring_t name = skill_list_name(first.id);
    if (first.id == summoning_skill) {
        // The pattern is data: only the checked formatter sees it.
        const std::int32_t n = std::max(valets_in_battle(*unit) + 1, 1);
        shared_wstring_t counted;
        (void)format_counted_string(counted, battle_text_chars(list_text::summon_name), name.c_str(), n);
        name = std::move(counted);
    }
    // A refused skill is dimmed but stays in the list, and its code travels with the row so that
    // decide() can show the reason.
    if (code != 0) color = second_group ? row_color_second_group_refused() : row_color_refused;
    auto row =
        make_list_row(0, color, {}, decide_row({selection, cost}, name, code), preview_row(selection));
    row->set_text(0, text_of(Info::skill_icon_tag(selection.run(), race_of(unit))));
    row->set_text(1, text_of(name));
    widget::set_number_text(*row, 2, cost_shown(first, cost));
    if (first.flags & flag_fixed_amount) row->set_text(3, text_of(battle_text_first(list_text::fixed_cost)));
    rows.push_back(std::move(row));
}

// --- the supply list ---------------------------------------------------------------------

choice_supply_state_t::choice_supply_state_t(const std::shared_ptr<choice_supply_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument)
    : base_choice_active_state_t(self, std::move(bridge), argument) {}

void choice_supply_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, 14.0f));
}

void choice_supply_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    header.set_text(1, text_of(battle_text_first(list_text::supply_title)));
}

// Lists the carried items that are left, then pads with empty lines up to the configured number.
// The setting and its cap govern the padding only: with more items left than slots, all of them
// are still listed. Only a player unit carries items, so other units get no rows.
std::int32_t choice_supply_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t&) {
    auto* const unit = dynamic_cast<Logic::player_t*>(context_unit().get());
    if (!unit) return 1;
    const Data::carry_on_items_t& carried = unit->carried();
    std::uint32_t slots = btConfig::get_uint(config_supply_slots, 1);
    // A huge setting must not make the list build that many lines: no more
    // than the unit can carry, and no more than a screen can sensibly hold.
    const std::uint32_t most = std::min(carried.maximum(), most_supply_slots);
    if (slots > most) {
        report_supply_cap(slots, most);
        slots = most;
    }
    rows.reserve(rows.size() + std::max<std::size_t>(carried.size(), slots) + 1);
    // Two counters on purpose: made counts the rows listed, index the places in the carried list.
    // With entries item, used, empty, item the rows have indices 0 and 3 and made is 2; with 4
    // slots two empty lines follow with indices 4 and 5.
    std::size_t made = 0;
    std::int32_t index = 0;
    for (const auto& entry : carried.items()) {
        const std::int32_t i = index++;
        // Used-up entries and empty slots are not listed but keep their index.
        if (!entry || entry->used()) continue;
        const gameid::ITEM_ID item = entry->item();
        // The item id doubles as the skill id under which the item's effect is looked up.
        const auto skill_id = static_cast<gameid::SKILL_ID>(static_cast<std::uint32_t>(item));
        const Logic::skill_set_t selection(Info::Active::find_activeinf(skill_id));
        // Using an item takes no gauge and no karuma; the price is the item itself, named by its
        // id and its place in the carried list.
        const Logic::skill_cost_t cost{0, 0, item, i};
        std::int32_t code = unit->can_use_skill(selection.record(), cost, true);
        const bool battle_item = category_of(item) == battle_item_category;
        // Set only when no other reason was found, so the unit's own refusal is the one shown.
        if (!battle_item && code == 0) code = reason_not_a_battle_item;
        const shared_wstring_t name = name_of(static_cast<std::int32_t>(item));
        auto row = make_list_row(0, code == 0 ? row_color_usable : row_color_refused, {},
                                 decide_row({selection, cost}, name, code),
                                 supply_preview_row(i, battle_item ? std::optional(selection) : std::nullopt));
        row->set_text(0, text_of(Info::item_icon_tag(item)));
        row->set_text(1, text_of(name));
        rows.push_back(std::move(row));
        ++made;
    }
    for (; made < slots; ++made) {
        // An empty line has no decide callback, but it can still be highlighted, which clears the
        // displays of the row before it.
        auto row = make_list_row(0, row_color_refused, {}, nullptr, supply_preview_row(index++, std::nullopt));
        row->set_text(1, text_of(battle_text_first(list_text::empty_slot)));
        rows.push_back(std::move(row));
    }
    return 1;
}

}  // namespace orvik::Battle
