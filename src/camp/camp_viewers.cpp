/*
 * Builds highlighted-entry records for units, carried slots, skills, items and fusion pairs, and
 * publishes each as a fresh record on the caller's observables. The unit and slot routines share
 * one filler for the unit's fields. The flag poll and the name lookup at the end stand apart and
 * publish nothing.
 */
#include "camp/camp_viewers.h"

#include <utility>

#include "data/battle_texts.h"
#include "data/unit.h"

namespace orvik::UI {

namespace {
// Battle text group of the names of races and items.
constexpr std::int32_t name_text_group = 2;
}  // namespace

// Fills the fields and leaves publishing to the caller, so a slot entry can carry the unit's ids
// beside its own index.
void publish_hot_unit(hot_inf_t& entry, const Data::unit_t& unit, REASON_ID reason) {
    const gameid::UNIT_ID key = unit.id();
    entry.fields[hot_char] = static_cast<CHAR_ID>(key);
    entry.fields[hot_race] = unit.race;
    entry.fields[hot_reason] = reason;
    if (unit.kind == Data::valet_kind) entry.fields[hot_valet] = static_cast<Data::VALET_ID>(key);
}

void publish_hot_unit_entry(observables_t& observables, const Data::unit_t& unit) {
    hot_inf_t entry(hot_kind_unit);
    publish_hot_unit(entry, unit, REASON_ID {0});
    observables.publish(entry);
}

void publish_hot_slot_of_unit(observables_t& observables, ITEM_INDEX index, const Data::unit_t* unit) {
    hot_inf_t entry(hot_kind_item_slot);
    entry.set_item_index(index);
    // Without a unit the entry goes out with the slot index and no unit fields.
    if (unit) publish_hot_unit(entry, *unit, REASON_ID {0});
    observables.publish(entry);
}

void publish_hot_skill_entry(observables_t& observables, gameid::SKILL_ID skill) {
    hot_inf_t entry(hot_kind_skill);
    entry.set_skill(skill);
    observables.publish(entry);
}

void publish_hot_item_entry(observables_t& observables, gameid::ITEM_ID item) {
    hot_inf_t entry(hot_kind_item_entry);
    entry.fields[hot_item] = item;
    entry.set_texts({});
    observables.publish(entry);
}

void publish_hot_kind_13(observables_t& observables, std::shared_ptr<const Data::synthesize_candidate2_t> record) {
    hot_inf_t entry(hot_kind_fusion_pair);
    entry.fields[hot_candidate2] = std::move(record);
    observables.publish(entry);
}

void set_flag_poll(std::function<bool()>& callback, bool& flag) {
    // A raised flag answers true once, then false until it is raised again.
    callback = [&flag] { return std::exchange(flag, false); };
}

shared_wstring_t unit_text_name(gameid::UNIT_ID key) {
    const text_holder_t* text = Info::find_bt_text(name_text_group, key);
    return text ? text->wide() : shared_wstring_t();
}

}  // namespace orvik::UI
