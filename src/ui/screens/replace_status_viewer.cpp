/*
 * Keeps the unit, slot and item last highlighted in a list and rebuilds a status page from them,
 * comparing before and after when the item can be equipped. show registers on_highlighted, which
 * merges a record into the kept values and calls refresh when something is new or still owed.
 * refresh clears the panel and adds the rows again from values read through the bridge, rather
 * than updating rows in place. The two derived viewers differ only in panel_left, which make_panel
 * asks for when the panel is opened.
 */
#include "ui/screens/replace_status_viewer.h"

#include "data/unit_levels.h"
#include "olib/rounding.h"

namespace orvik::UI {

namespace {

// The record that forgets the slot and the item.
constexpr std::int32_t hot_kind_forget_slot = 15;
// Race flags: party races and valet-like races.
constexpr std::uint8_t race_party = 0x03, race_valet_like = 0x0C;
// Shared by the level, status and movement anchors, so a change here affects all three; the valet
// rows use 8 instead.
constexpr float column = 8.25f;

}  // namespace

float base_replace_status_viewer_t::panel_top(panel_size_t) const { return screen_panel_top; }

draw::has_children_t* base_replace_status_viewer_t::make_panel(std::weak_ptr<const void>& frame) {
    // The size comes first because a derived panel_left may compute the position from the width.
    const panel_size_t size{status_panel_width, status_panel_height()};
    return open_at(panel_left(size), panel_top(size), size.width, size.height, frame);
}

float replace_status_viewer_from_items_t::panel_left(panel_size_t size) const {
    // A panel 531 wide lands at 1280 - 531 - 100 = 649; a wider one moves left, its right edge
    // staying 100 short of 1280, up to rounding.
    return Battle::round_half_even((1280.0f - size.width) - 100.0f);
}

float replace_status_viewer_from_status_t::panel_left(panel_size_t) const { return 385.0f; }

void base_replace_status_viewer_t::show() {
    follow_highlighted(*this, followed_, [this](const hot_inf_t& record) { on_highlighted(record); });
    visiblable_t::show();
}

void base_replace_status_viewer_t::on_highlighted(const hot_inf_t& record) {
    bool changed = pending;
    // Returns before the unit is read, so the kept unit stays and its page is rebuilt even if slot
    // and item were already empty.
    if (record.kind == hot_kind_forget_slot) {
        slot = -1;
        item = 0;
        refresh();
        return;
    }
    // A unit of 0, an index of -1 and an item of 0 count as nothing told and leave the kept value
    // alone. With unit 7, slot 1 and item 30 kept, a record that brings just slot 2 refreshes for
    // unit 7, slot 2, item 30.
    if (const auto u = static_cast<gameid::UNIT_ID>(record.get_char()); u != 0 && u != unit) {
        unit = u;
        changed = true;
    }
    if (const std::int32_t i = record.get_item_index(); i != -1 && i != slot) {
        slot = i;
        changed = true;
    }
    if (const gameid::ITEM_ID x = record.get_item(); x != 0 && x != item)
        item = x;
    else if (!changed)
        return;
    refresh();
}

void base_replace_status_viewer_t::refresh() {
    const std::shared_ptr<bridge_i> bridge = this->bridge();
    // clear() stands first so that it runs even when the unit is 0 or the bridge is gone; testing
    // those before it would leave the old rows standing.
    if (!clear() || unit == 0 || !bridge) {
        pending = true;
        return;
    }
    const gameid::RACE_ID race = bridge->unit_race(unit);
    const Info::raceinf_t* record = Info::find_raceinf(race);
    // The race may have no record; both flags are then false and the null pointer is passed on to
    // the rows.
    const bool party = record && (record->flags & race_party);
    const bool valet_like = record && (record->flags & race_valet_like);
    const std::vector<Data::mastered_active_t> usable = bridge->unit_skills(unit, false);

    add_name_row(bridge->unit_name(unit), race, record, wide_anchor_t{0.5f, -0.25f, 0.0f});
    const Data::level_state_t* progress = bridge->unit_progress(unit);
    add_level_row(progress ? progress->level.value : 1, progress ? Data::remain_exp(*progress) : -1,
                  level_anchor_t{column, 0.0f, column, 1.25f, 0.75f});
    add_passive_list(bridge->unit_abilities(unit), race, record, nullptr, cell_anchor_t{1.25f, 10.95f});
    add_skill_list(bridge->unit_all_skills(unit), usable, skill_list_minimum(*bridge, unit, party), record, false,
                   nullptr,
                   cell_anchor_t{17.5f, party ? 0.5f : 4.0f});
    if (valet_like) add_race_row(race, cell_anchor_t{17.5f, 13.175f});
    if (bridge->unit_valet(unit))
        add_valet_rows(bridge->valet_parameter_total(unit), bridge->unit_point_capacity(unit, 0), nullptr,
                       wide_anchor_t{17.5f, 0.5f, 8.0f});

    const wide_anchor_t status_at{1.25f, 2.15f, column}, movement_at{1.25f, 6.55f, column};
    const cell_anchor_t affinities_at{1.25f, 12.45f};
    const bool efficacy_1 = bridge->unit_has_efficacy_1(unit);
    // Slot -1 and item 0 are not filtered here: the bridge's answer alone chooses between the
    // comparison and the current values.
    if (bridge->can_equip(unit, slot, item)) {
        const equip_preview_t preview = bridge->unit_equip_preview(unit, slot, item);
        const equip_preview_t::half_t& before = preview.before;
        const equip_preview_t::half_t& after = preview.after;
        add_status_rows(before.status, &after.status, nullptr, false, status_at);
        // The preview holds the pair as an array; it is widened with zeros to the type that
        // unit_movement_pair returns in the other branch, so both can call add_movement_rows.
        const Data::small_status_t before_pair{before.movement_pair[0], before.movement_pair[1], 0, 0};
        const Data::small_status_t after_pair{after.movement_pair[0], after.movement_pair[1], 0, 0};
        add_movement_rows(before_pair, after_pair, before.movement_range, after.movement_range,
                          before.movement_value, after.movement_value, efficacy_1, false, movement_at);
        add_affinity_row(affinity_passives_t{before.passives_45, before.passives_65},
                         affinity_passives_t{after.passives_45, after.passives_65}, true, affinities_at);
    } else {
        add_status_rows(bridge->unit_status(unit), nullptr, nullptr, false, status_at);
        const Data::small_status_t pair = bridge->unit_movement_pair(unit);
        const std::int32_t range = bridge->unit_movement_range(unit), value = bridge->unit_movement_value(unit);
        // The same values serve as before and after, so the rows have no difference to show.
        add_movement_rows(pair, pair, range, range, value, value, efficacy_1, false, movement_at);
        // Equal sets: every affinity in the comparison's equal colour.
        const affinity_passives_t current{
            bridge->unit_passives_of(unit, Info::Passive::EFFICACY_ID::condition_affinity_add),
            bridge->unit_passives_of(unit, Info::Passive::EFFICACY_ID::condition_affinity)};
        add_affinity_row(current, current, true, affinities_at);
    }
    pending = false;
}

}  // namespace orvik::UI
