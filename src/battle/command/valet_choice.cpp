/*
 * Shows the list from which the acting unit picks a party valet to bring into battle, below a row
 * that opens the dialog for the list's order. An entry that opens the list first counts the valets
 * already in battle, and that count feeds both the costs and the title. The rows then come from
 * the freshly sorted party, carrying a cost and a refusal code worked out while they are built.
 * Deciding a row writes the valet into the shared action input and pushes the target choice;
 * leaving the list for good takes the valet out of that input again.
 */
#include "battle/command/valet_choice.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "battle/command/battle_texts_access.h"
#include "battle/command/screen_helpers.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/logic/world.h"
#include "battle/system/battle_events.h"
#include "data/battle_texts.h"
#include "data/enum_texts.h"
#include "data/party.h"
#include "data/unit.h"
#include "data/unit_orders.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/text_format.h"
#include "ui/help_records.h"
#include "ui/observables.h"

namespace orvik::Battle {

namespace {

namespace wm = widget::Menu;

// The help record the list shows.
constexpr std::int32_t valet_help_id = 2;
// The highlighted-entry kind of a valet row: the valet and the acting unit.
constexpr auto hot_kind_valet_row = static_cast<UI::HOT_KIND>(6);

std::u16string valet_choice_text_of(const shared_wstring_t& text) { return std::u16string(text.view()); }

// The text of the entry of the group at the index of its list; empty when
// there is none.
shared_wstring_t entry_text(std::int32_t group, std::int32_t id, std::uint32_t index) {
    const text_holder_t* entry = Info::find_bt_text_entry(group, id, index);
    return entry ? entry->wide() : shared_wstring_t();
}

// The order key the party is listed by now: the most significant one.
std::int32_t current_order_key() {
    const std::vector<std::int32_t>& keys = Data::order_keys();
    return keys.empty() ? Data::order_by_serial : keys.back();
}

// Whether a battle valet of the running battle stands for the valet.
bool stands_in_battle(gameid::UNIT_ID key) {
    // The match goes by the id in the persistent valet record, not by a key of the battle unit.
    // Null entries of the list are skipped.
    for (Logic::valet_t* unit : Logic::list_valet_units())
        if (unit && static_cast<gameid::UNIT_ID>(unit->persistent_valet().valet_id) == key) return true;
    return false;
}

// The round the acting unit's turn belongs to, against which the rounds in
// which valets came in are compared; the largest value when no battle runs
// or nobody acts.
std::int32_t acting_round(const Logic::world_t* world) {
    // The largest value exceeds the rounds valet_code compares it with, so outside a turn a past
    // call refuses nobody.
    if (!world || !world->acting_unit()) return std::numeric_limits<std::int32_t>::max();
    return world->round_count();
}

// The party, sorted in place by the current order keys, and its valets in
// that order.
std::vector<std::shared_ptr<Data::valet_t>> sorted_party_valets() {
    // The sort runs on a copy of the keys, and the party is then replaced as a whole, so the new
    // order outlasts this list.
    std::vector<gameid::UNIT_ID> keys;
    for (const std::uint32_t key : Data::party()) keys.push_back(static_cast<gameid::UNIT_ID>(key));
    Data::sort_by_order_keys(keys);
    Data::party_t sorted;
    std::vector<std::shared_ptr<Data::valet_t>> valets;
    for (const gameid::UNIT_ID key : keys) {
        sorted.push_back(static_cast<std::uint32_t>(key));
        // A key without a valet record keeps its place in the party but gets no row.
        if (std::shared_ptr<Data::valet_t> valet = Data::find_valet(key)) valets.push_back(std::move(valet));
    }
    Data::restore_party(std::move(sorted));
    return valets;
}

}  // namespace

// Whether actions are free is read from the argument once and holds for the state's whole life;
// valet_cost then answers 0 for every valet.
choice_valet_state_t::choice_valet_state_t(const std::shared_ptr<choice_valet_state_t>& self,
                                           std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_list_active_state_t(self, std::move(context), argument), free_actions_(has_free_actions(argument)) {}

// The base decides first, and a result other than opening the menu is passed on untouched, so the
// camera, highlight and help below are set up only when the list is really shown.
std::int32_t choice_valet_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) {
    const std::int32_t entry = base_list_active_state_t::decide_entry(resumed, param, keep_mode);
    if (entry != decision_open_menu) return entry;
    // The order dialog has answered: what the earlier entries kept until
    // exit would otherwise pile up with each answer.
    const auto* pair = param.get_if<UI::result_pair_t>();
    if (pair && pair->second.get_if<Info::VALET_ORDER_ID>()) exit_keep_list().clear();

    Logic::unit_t* const unit = context_unit().get();
    // valet_cost and the title read this count, so it is taken anew at each entry that opens the
    // list. Without a unit, or with one that is no player, the cast gives null and the count is 0.
    calls_so_far_ = dynamic_cast<Logic::player_t*>(unit) ? valets_in_battle(*unit) : 0;
    keep_until_pause(bridge().hold_token());
    if (unit && observables()) UI::publish_hot_char_id(*observables(), static_cast<UI::CHAR_ID>(unit->key()));
    if (Logic::action_input_t* const input = raw_action_input()) {
        // The camera is pointed at the middle of the origin cell, hence the added halves: cell (4,
        // 7) gives the point (4.5, 7.5).
        const Logic::cell_t origin = input->origin();
        const platform::math::vector3_t point = input->terrain().point_at(
            {static_cast<float>(origin.x) + 0.5f, static_cast<float>(origin.z) + 0.5f}, 0.0f);
        bridge().look_at_position(point, false);
    }
    keep_until_pause(UI::make_help_for_id(valet_help_id));
    return decision_open_menu;
}

void choice_valet_state_t::on_leave_hook(bool paused) {
    base_list_active_state_t::on_leave_hook(paused);
    // On a pause the choice must stay in the action input, because the target screen pushed by
    // decide_valet works on that same input.
    if (paused) return;
    preview_nodes_.clear();
    Logic::action_input_t* const input = raw_action_input();
    // Skill, cost and caption are put back as they were, so the valet is what the input loses. An
    // input without a chosen valet is left alone.
    if (input && input->summon_choice()) {
        // A selection set again carries no valet; the list below sets its
        // own caption once it is decided anew.
        const shared_wstring_t caption = input->caption();
        (void)input->set_selection({input->skill(), input->cost()}, caption);
    }
}

// The cost is a share per valet already in battle plus the weighted value of the race. With 5 per
// called valet, 2 in battle, weight 1 and a race value of 30 it is 5 * 2 + 1 * 30 = 40.
std::int32_t choice_valet_state_t::valet_cost(const Data::valet_t& valet) const {
    if (free_actions_) return 0;
    // Worked out in 64 bits: the tuning and the race's value are data, and
    // the cost is the 32-bit word they come to, wrapped as the cost block
    // holds it.
    std::int64_t cost = std::int64_t{btConfig::get_int(config_cost_per_called_valet, 0)} * calls_so_far_;
    // A race without a record adds nothing, which leaves the share per called valet.
    if (const Info::raceinf_t* race = Info::find_raceinf(valet.race))
        cost += std::int64_t{btConfig::get_int(config_valet_value_weight, 1)} * race->valet_value;
    // A sum of 4294967301 comes out as 5, and one of 2147483648 as -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(cost));
}

// Answers 0 when the valet can be chosen, else the first reason found. The order of the tests
// therefore settles which reason the player gets when several apply.
std::int32_t choice_valet_state_t::valet_code(const Data::valet_t& valet, const Logic::skill_cost_t& cost) const {
    Logic::unit_t* const unit = context_unit().get();
    const Logic::action_input_t* const input = raw_action_input();
    if (!unit || !input) return Logic::reason::no_skill;
    // The unit's own ability to pay and use the skill comes before the state of the valet, and is
    // tested with the very cost the row shows.
    if (const std::int32_t code = unit->can_use_skill(input->skill().record(), cost, false)) return code;
    const gameid::UNIT_ID key = valet.id();
    if (stands_in_battle(key)) return valet_text::in_battle;
    // for_battle() cannot be called on a const valet. The cast is sound because the rows' valets
    // come from find_valet as non-const objects.
    auto& battle_record = const_cast<Data::valet_t&>(valet).for_battle();
    // Written as a negated comparison so that a NaN factor is refused along with zero and negative
    // ones.
    if (!(battle_record.factor_1 > 0.0)) return valet_text::worn_out;
    if (const Logic::world_t* world = Logic::current_world()) {
        const Logic::valet_rounds_t& rounds = world->valet_rounds();
        const auto called = rounds.find(static_cast<Data::VALET_ID>(key));
        // Reached only by a valet that no longer stands in battle. One that came in during round 4
        // is refused while the acting round is 4 (4 <= 4) and offered again from round 5.
        if (called != rounds.end() && acting_round(world) <= called->second) return valet_text::called_this_round;
    }
    return 0;
}

void choice_valet_state_t::decide_valet(const valet_row_action_t& action, input_info::device device) {
    // The code is the one stored when the row was built; it is not worked out again here.
    if (refuse(action.code, device)) return;
    // The area preview of the highlighted row goes before the next screen opens, so that it does
    // not linger beneath it.
    preview_nodes_.clear();
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    if (!input) return;
    // The second word of the choice is the enemy parameter, which a valet
    // called by the player does not use.
    input->set_summon_choice(action.valet, 0, 0, 0.0f, action.cost);
    // The choice has to be in the input before this push, since the target screen is handed the
    // same shared object.
    UI::push_with_pair(*this, event_target_choice, input, device);
}

// Fills the caller's node list with the area preview and publishes the highlighted entry. A valet
// that is gone puts the highlight back on the acting unit and adds no nodes.
void choice_valet_state_t::preview_valet(nodes_t& nodes, const std::weak_ptr<Data::valet_t>& valet) {
    Logic::unit_t* const unit = context_unit().get();
    UI::observables_t* const values = observables();
    const std::shared_ptr<Data::valet_t> shown = valet.lock();
    if (!shown) {
        if (unit && values) UI::publish_hot_char_id(*values, static_cast<UI::CHAR_ID>(unit->key()));
        return;
    }
    if (Logic::action_input_t* const input = raw_action_input())
        add_area_preview(nodes, *input, input->skill(), shown->id());
    // Tested after the area preview, which is therefore drawn even when nobody observes the
    // highlight.
    if (!values || !values->is_enabled()) return;
    UI::hot_inf_t record(hot_kind_valet_row);
    record.fields[UI::hot_valet] = Any::any_t(static_cast<Data::VALET_ID>(shown->id()));
    if (unit) {
        record.fields[UI::hot_char] = Any::any_t(static_cast<UI::CHAR_ID>(unit->key()));
        // The race published is that of the acting unit, not of the valet.
        record.fields[UI::hot_race] = Any::any_t(unit->race());
    }
    values->publish(record);
}

// Picks up an action kept from before: it is restored into the input, and the screen that
// restoring names is pushed. On false, nothing was pushed and the result is untouched.
bool choice_valet_state_t::reopen(const Any::any_t& param, std::int32_t& result) {
    const reopener_t& kept = current_reopener();
    if (!kept.selection.names_skill()) return false;
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    if (!input) return false;
    const UI::EVENT next = restore_kept_action(kept, *input, true);
    UI::push_with_pair(*this, next, input, UI::param_input_device(param));
    result = decision_accept;
    return true;
}

// Header and rows address the columns by these numbers: 0 the element icon, 1 the name, 2 the
// cost, 3 the level. On the right side the numbers do not follow the order of the calls.
void choice_valet_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, 11.0f));
    wm::set_list_column(columns, 3, wm::list_column_t(wm::column_side::right, wm::align::right, 1.0f));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::right, wm::align::right, 2.0f));
}

// The title carries the number of the coming call: with two valets in battle it is given 3, with
// none 1. The skill's name stays empty when there is no input or skill record.
void choice_valet_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    const Logic::action_input_t* const input = raw_action_input();
    const Info::Active::activeinf_t* const skill = input ? input->skill().record() : nullptr;
    const shared_wstring_t name = skill ? battle_text_third(static_cast<std::int32_t>(skill->id)) : shared_wstring_t();
    // The pattern is data: only the checked formatter sees it.
    shared_wstring_t title;
    (void)format_counted_string(title, battle_text_chars(valet_text::summon_title), name.c_str(),
                                std::max(calls_so_far_ + 1, 1));
    header.set_text(1, valet_choice_text_of(title));
    header.set_text(3, battle_text_chars(valet_text::level_title, 1));
    header.set_text(2, battle_text_chars(valet_text::cost_title, 1));
}

std::int32_t choice_valet_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    rows.push_back(make_valet_order_row(*this));
    // Row 0 is the order row, so the cursor starts on the first valet unless one has been chosen
    // before.
    cursor = 1;
    // Sorting at each build is what makes a newly picked order show in the rows.
    const std::vector<std::shared_ptr<Data::valet_t>> valets = sorted_party_valets();
    rows.reserve(rows.size() + valets.size() + 1);
    const Logic::action_input_t* const input = raw_action_input();
    const Logic::summon_choice_t* const chosen = input ? input->summon_choice() : nullptr;
    std::int32_t counter = 0;
    for (const std::shared_ptr<Data::valet_t>& valet : valets) {
        valet_row_action_t action;
        action.valet = valet->id();
        action.cost = Logic::skill_cost_t{valet_cost(*valet), 0, 0, -1};
        // Needs the cost set just above, as the skill check is made against it.
        action.code = valet_code(*valet, action.cost);
        const std::uint32_t color = action.code == 0 ? row_color_usable : row_color_refused;
        rows.push_back(make_valet_row(*this, valet, action, color));
        ++counter;
        // The counter has already moved on, so it equals the row's index with the order row
        // counted: the third valet gives 3.
        if (chosen && chosen->unit_key == action.valet) cursor = counter;
    }
    // A list of the order row alone starts on it.
    if (valets.empty()) cursor = 0;
    return 1;
}

std::shared_ptr<wm::list_item_t> make_valet_order_row(choice_valet_state_t& state) {
    const shared_wstring_t order_name = entry_text(order_name_group, current_order_key(), 0);
    shared_wstring_t caption;
    (void)format_counted_string(caption, battle_text_chars(valet_text::order_row, 1), order_name.c_str());
    // The dialog opens only while the state lives with its menu open.
    row_decide_t decide = [&state, alive = state.row_alive()](input_info::device device) {
        // The expiry test must stand first: the state is held by reference, and asking it for its
        // menu after its end would touch a dead object.
        if (alive.expired() || !state.menu_open()) return;
        state.push_with_device(UI::event_choice_order, device);
    };
    UI::observables_t* const values = state.observables();
    row_preview_t preview = [values](std::vector<std::shared_ptr<const void>>&) {
        if (values && values->is_enabled()) UI::publish_hot_help(*values, valet_text::order_row, UI::hot_help_third_text);
    };
    auto row = make_list_row(0, row_color_usable, {}, std::move(decide), std::move(preview));
    row->set_text(1, valet_choice_text_of(caption));
    return row;
}

// The action is copied into the row's callback, so what is decided later is exactly the valet,
// cost and code the row was built with.
std::shared_ptr<wm::list_item_t> make_valet_row(choice_valet_state_t& state,
                                                const std::shared_ptr<Data::valet_t>& valet,
                                                const valet_row_action_t& action, std::uint32_t color) {
    const std::weak_ptr<const void> alive = state.row_alive();
    row_decide_t decide = [&state, alive, action](input_info::device device) {
        if (alive.expired() || !state.menu_open()) return;
        state.decide_valet(action, device);
    };
    // The row holds the valet weakly and so does not keep it alive; preview_valet handles one that
    // has gone.
    row_preview_t preview = [&state, alive, weak = std::weak_ptr<Data::valet_t>(valet)](
                                std::vector<std::shared_ptr<const void>>& nodes) {
        if (!alive.expired()) state.preview_valet(nodes, weak);
    };
    auto row = make_list_row(0, color, {}, std::move(decide), std::move(preview));
    const Info::raceinf_t* const race = Info::find_raceinf(valet->race);
    // Without a race record, or with an element outside 1 to 5, the icon column gets no text.
    if (race && race->element >= 1 && race->element <= 5)
        row->set_text(0, valet_choice_text_of(Info::icon_of_element(race->element, race)));
    row->set_text(1, valet_choice_text_of(valet->name()));
    shared_wstring_t level;
    (void)format_counted_string(level, u"%d", valet->level_state.level.value);
    row->set_text(3, valet_choice_text_of(level));
    // The cost column's pattern reads its argument as 32 bits.
    shared_wstring_t cost;
    (void)format_counted_string(cost, u"%I32d", action.cost.gauge);
    row->set_text(2, valet_choice_text_of(cost));
    return row;
}

}  // namespace orvik::Battle
