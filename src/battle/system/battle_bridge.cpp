#include "battle/system/battle_bridge.h"

#include <cmath>
#include <limits>

#include "battle/logic/under.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/screen_joins.h"
#include "battle/system/system.h"
#include "battle/system/unit_model.h"
#include "data/battle_texts.h"
#include "data/stock_items.h"
#include "data/unit_passives.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/camera_env.h"
#include "olib/update_v2.h"

namespace orvik::Battle {

namespace {

using EFFICACY_ID = Info::Passive::EFFICACY_ID;

// The view cache starts with this many buckets.
constexpr std::size_t view_cache_initial_buckets = 8;
// Tuning value of group 0: the factor of a valet's race value.
constexpr std::int32_t config_valet_value_factor = 60;
// Battle text group of the names of races, items and registered objects.
constexpr std::int32_t name_text_group = 2;
// The answer of operation 20 for a key that names no unit.
constexpr std::int32_t absent_speed = 100;

// Compared unsigned, so a key with its top bit set counts as a large number and not as a negative
// one below the limit. Key 0 passes too, so callers that need a real unit test further.
constexpr bool is_human_key(gameid::UNIT_ID key) { return static_cast<std::uint32_t>(key) < 0x01000000u; }
// The unsigned shift fills with zeros: 0x30000005 gives 0x30.
constexpr std::uint32_t top_byte(gameid::UNIT_ID key) { return static_cast<std::uint32_t>(key) >> 24; }
constexpr std::uint32_t battle_only_top = 0x30;

Logic::unit_t* battle_unit(gameid::UNIT_ID key) { return Logic::find_unit_by_any_key(key); }

// Keys 1 to 255 a human, top byte 0x35 a valet.
Data::unit_t* persistent_unit(gameid::UNIT_ID key) { return Data::find_unit(key).get(); }

// The persistent record behind a battle unit as the screens name it: a
// player's persistent unit, an enemy's data record.
const Data::base_unit_t* record_of(Logic::unit_t& unit) {
    // Humans and valets are both players, so one cast serves the two.
    if (auto* player = dynamic_cast<Logic::player_t*>(&unit)) return &player->persistent();
    if (auto* enemy = dynamic_cast<Logic::enemy_t*>(&unit)) return &enemy->data();
    return nullptr;
}

shared_wstring_t record_name(Logic::unit_t& unit) {
    const Data::base_unit_t* record = record_of(unit);
    return record ? record->name() : shared_wstring_t();
}

shared_wstring_t battle_text(std::int32_t id) {
    const text_holder_t* text = Info::find_bt_text(name_text_group, id);
    return text ? text->wide() : shared_wstring_t();
}

// The unit whose carried items operations 28 to 32 read.
Data::carry_on_items_t* carried_items(gameid::UNIT_ID key) {
    // A battle unit settles the answer. One that is no player gives null here, and the persistent
    // unit of the key is not tried.
    if (Logic::unit_t* unit = battle_unit(key)) {
        auto* player = dynamic_cast<Logic::player_t*>(unit);
        return player ? &player->persistent().carried() : nullptr;
    }
    Data::unit_t* persistent = persistent_unit(key);
    return persistent ? &persistent->carried() : nullptr;
}

// The entry at the index; null past the end or for an empty slot.
Data::carry_on_item_t* carried_entry(gameid::UNIT_ID key, std::int32_t index) {
    Data::carry_on_items_t* items = carried_items(key);
    // The index is tested before the cast, which would turn -1 into the largest size.
    if (!items || index < 0) return nullptr;
    return items->at(static_cast<std::size_t>(index));
}

// The values are placed by position, so their order has to match the fields of small_status_t.
Data::small_status_t small_status(const Data::walk_profile& walk) {
    return {walk[Data::walk_land], walk[Data::walk_water], walk[Data::walk_climb], walk[Data::walk_water_climb]};
}

bool has_efficacy(gameid::UNIT_ID key, EFFICACY_ID efficacy) {
    // The battle unit's answer is final: when it lacks the efficacy, the persistent unit is not
    // asked.
    if (Logic::unit_t* unit = battle_unit(key)) return unit->has_efficacy(efficacy);
    Data::unit_t* persistent = persistent_unit(key);
    return persistent && persistent->has_efficacy(efficacy);
}

}  // namespace

bridge_t::bridge_t(const std::shared_ptr<bridge_t>& self) : bridge_i(self), views_(view_cache_initial_buckets) {
    // The table grows before its entries outnumber its buckets. A rehash does not move the
    // observed units themselves, since the entries hold them by pointer.
    views_.max_load_factor(1.0f);
}

bridge_t::~bridge_t() = default;

void bridge_t::attach(core::core_t& core, std::shared_ptr<UI::screen_machine_t> machine, const char* name_prefix) {
    bridge_i::attach(core, std::move(machine), name_prefix);
    // The token dies with the bridge, before the base lets the observables
    // go, so the callback never outlives `this`.
    highlight_following_ = observables()->highlighted().subscribe(
        [this](const UI::hot_inf_t& entry) {
            const auto key = static_cast<gameid::UNIT_ID>(entry.get_char());
            // The hold counts as expired both before any token was made and after the last holder
            // has let go, so following needs no separate switch.
            if (key != 0 && camera_hold_.expired()) look_at_unit(key);
        },
        nullptr);
}

std::shared_ptr<void> bridge_t::add_deferred_call(std::function<void()> callback) {
    system_t* const system = current_system();
    // Without a running system the callback is dropped unrun and the caller gets null.
    if (!system) return nullptr;
    return system->core().add_deferred_call(std::move(callback));
}

void bridge_t::run_deferred_calls() {
    if (system_t* const system = current_system()) system->core().run_deferred_calls();
}

// --- keys and records ----------------------------------------------------

std::vector<gameid::UNIT_ID> bridge_t::human_keys() {
    std::vector<gameid::UNIT_ID> keys;
    for (const Logic::human_t* human : Logic::list_human_units()) keys.push_back(human->key());
    return keys;
}

std::vector<gameid::UNIT_ID> bridge_t::valet_keys() {
    std::vector<gameid::UNIT_ID> keys;
    for (const Logic::valet_t* valet : Logic::list_valet_units()) keys.push_back(valet->key());
    return keys;
}

std::vector<gameid::UNIT_ID> bridge_t::unit_keys() {
    std::vector<gameid::UNIT_ID> keys = human_keys();
    const std::vector<gameid::UNIT_ID> valets = valet_keys();
    keys.insert(keys.end(), valets.begin(), valets.end());
    return keys;
}

gameid::RACE_ID bridge_t::unit_race(gameid::UNIT_ID key) {
    if (const Logic::unit_t* unit = battle_unit(key)) return unit->race();
    if (const Data::unit_t* persistent = persistent_unit(key)) return persistent->race;
    // Reached when the registered object under the key is not found as a battle unit; its kind
    // then serves as the race.
    if (top_byte(key) == battle_only_top) {
        if (const auto object = Logic::find_registered(static_cast<std::uint32_t>(key)))
            return static_cast<gameid::RACE_ID>(object->kind());
    }
    return 0;
}

shared_wstring_t bridge_t::unit_name(gameid::UNIT_ID key) {
    // The battle unit settles the name, even when it has no record and the name is therefore
    // empty.
    if (Logic::unit_t* unit = battle_unit(key)) return record_name(*unit);
    if (const Data::unit_t* persistent = persistent_unit(key)) return persistent->name();
    // The key itself is the text id: key 300 with no unit behind it reads text 300 of the name
    // group.
    if (is_human_key(key)) return battle_text(key);
    if (top_byte(key) == battle_only_top) {
        if (const auto object = Logic::find_registered(static_cast<std::uint32_t>(key))) return object->name();
    }
    return {};
}

Data::unit_t* bridge_t::unit_data(gameid::UNIT_ID key) {
    if (Logic::unit_t* unit = battle_unit(key)) {
        auto* player = dynamic_cast<Logic::player_t*>(unit);
        return player ? &player->persistent() : nullptr;
    }
    return persistent_unit(key);
}

Data::unit_t* bridge_t::unit_base_data(gameid::UNIT_ID key) {
    // Only a player can come back here. Any other key goes on to the persistent lookup, where
    // unit_data would stop with null at an enemy.
    if (Logic::player_t* player = Logic::find_any_unit(key)) return &player->persistent();
    return persistent_unit(key);
}

Data::human_t* bridge_t::unit_human(gameid::UNIT_ID key) {
    // Two ways lead to a human: a small key is looked up as a race, a key of top byte 0x30 as a
    // registered unit. The second needs the cast, because valets and enemies may be registered in
    // the same range.
    if (is_human_key(key)) {
        if (Logic::human_t* human = Logic::find_human_by_race(key)) return &human->persistent_human();
    } else if (top_byte(key) == battle_only_top) {
        if (auto* human = dynamic_cast<Logic::human_t*>(Logic::find_unit(key))) return &human->persistent_human();
    }
    // Reached when no battle human was found. The range is narrower than is_human_key: key 300
    // passes that test but gives null here, as does each key of top byte 0x30.
    return key >= 1 && key <= 255 ? Data::find_human(key).get() : nullptr;
}

Data::valet_t* bridge_t::unit_valet(gameid::UNIT_ID key) {
    // A registered unit is settled inside this branch: if it is no valet the answer is null, with
    // no persistent lookup.
    if (top_byte(key) == battle_only_top) {
        auto* valet = dynamic_cast<Logic::valet_t*>(Logic::find_unit(key));
        return valet ? &valet->persistent_valet() : nullptr;
    }
    if (top_byte(key) != (Data::valet_key_top >> 24)) return nullptr;
    // A valet that takes part in the battle answers with the record its battle unit holds; the
    // stored one is asked for only when there is no such unit.
    if (Logic::valet_t* valet = Logic::find_valet_by_key(key)) return &valet->persistent_valet();
    return Data::find_valet(key).get();
}

Data::level_state_t* bridge_t::unit_progress(gameid::UNIT_ID key) {
    // Screens only read the record; an enemy keeps its own.
    if (Logic::unit_t* unit = battle_unit(key)) return const_cast<Data::level_state_t*>(&unit->level_record());
    Data::unit_t* persistent = persistent_unit(key);
    return persistent ? &persistent->level_state : nullptr;
}

// --- status ------------------------------------------------------------------

UI::gauge_pair_t bridge_t::unit_gauges(gameid::UNIT_ID key) {
    if (Logic::unit_t* unit = battle_unit(key)) return unit->gauges();
    // There is no live gauge to read here, so the first two values that unit_status would return
    // for the same unit take its place.
    if (Data::unit_t* persistent = persistent_unit(key)) {
        const std::array<float, 4> status = persistent->compute_parameters();
        return {status[0], status[1]};
    }
    return {0.0f, 0.0f};
}

UI::status_values_t bridge_t::unit_status(gameid::UNIT_ID key) {
    if (Logic::unit_t* unit = battle_unit(key)) return unit->status();
    if (Data::unit_t* persistent = persistent_unit(key)) return persistent->compute_parameters();
    return {};
}

Data::small_status_t bridge_t::unit_movement_pair(gameid::UNIT_ID key) {
    if (Logic::unit_t* unit = battle_unit(key)) return small_status(unit->movement());
    if (Data::unit_t* persistent = persistent_unit(key)) return small_status(persistent->compute_status());
    return {};
}

std::int32_t bridge_t::unit_movement_range(gameid::UNIT_ID key) {
    if (Logic::unit_t* unit = battle_unit(key)) return unit->jump_height();
    // This is the climb that unit_movement_pair reports for the same persistent unit. For a battle
    // unit the two may differ, since jump_height answers here.
    if (Data::unit_t* persistent = persistent_unit(key)) return persistent->compute_status()[Data::walk_climb];
    return 0;
}

std::int32_t bridge_t::unit_movement_value(gameid::UNIT_ID key) {
    if (Logic::unit_t* unit = battle_unit(key)) return unit->speed();
    if (Data::unit_t* persistent = persistent_unit(key)) return persistent->sum_efficacy_74();
    return absent_speed;
}

bool bridge_t::unit_has_efficacy_1(gameid::UNIT_ID key) { return has_efficacy(key, EFFICACY_ID::flies); }

UI::equip_preview_t bridge_t::unit_equip_preview(gameid::UNIT_ID key, std::int32_t, gameid::ITEM_ID) {
    UI::equip_preview_t preview;
    // A reference into the preview: this half is filled completely before it is copied to the
    // other, so a new field has to be set before the copy or it would be missing from the second
    // half.
    UI::equip_preview_t::half_t& now = preview.before;
    now.status = unit_status(key);
    const Data::small_status_t movement = unit_movement_pair(key);
    now.movement_pair[0] = movement.pair_first;
    now.movement_pair[1] = movement.pair_second;
    now.movement_range = unit_movement_range(key);
    // Both passive ranges come from battle units only. For a persistent unit they are empty
    // although the status and movement values around them are filled.
    now.passives_45 = unit_passives_of(key, EFFICACY_ID::condition_affinity_add);
    now.passives_65 = unit_passives_of(key, EFFICACY_ID::condition_affinity);
    now.movement_value = unit_movement_value(key);
    // The battle equips nothing: the preview is the unit as it is.
    preview.after = now;
    return preview;
}

std::vector<Info::ABILITY_ID> bridge_t::unit_abilities(gameid::UNIT_ID key) {
    if (const Logic::unit_t* unit = battle_unit(key)) return unit->abilities();
    return {};
}

Data::passive_range_t bridge_t::unit_passives_of(gameid::UNIT_ID key, Info::Passive::EFFICACY_ID efficacy) {
    if (Logic::unit_t* unit = battle_unit(key)) return unit->efficacy_rows(efficacy);
    return empty_passives();
}

std::vector<Data::mastered_active_t> bridge_t::unit_skills(gameid::UNIT_ID key, bool flag) {
    std::vector<Data::mastered_active_t> skills;
    if (Logic::unit_t* unit = battle_unit(key)) {
        // The entries are copied in the order of the list: one with rate 0.25 is kept, one with
        // rate 0 is left out.
        for (const Data::mastered_active_t& entry : unit->usable_skills(flag))
            if (entry.rate > 0.0) skills.push_back(entry);
    }
    return skills;
}

std::int32_t bridge_t::unit_skill_capacity(gameid::UNIT_ID key) {
    const Logic::player_t* player = Logic::find_any_unit(key);
    return player ? player->persistent().skill_slots() : 0;
}

std::vector<Data::skill_entry_t> bridge_t::unit_all_skills(gameid::UNIT_ID key) {
    Logic::unit_t* unit = battle_unit(key);
    if (!unit) return {};
    const Data::efficacy_map_t& efficacies = unit->efficacy_map();
    // A player's persistent unit builds its own list, so the race's list and the filter below
    // apply to other units only.
    if (auto* player = dynamic_cast<Logic::player_t*>(unit)) return player->persistent().base_skills(efficacies);
    std::vector<Data::skill_entry_t> entries = Data::mastery_skills(unit->race(), efficacies);
    if (auto* enemy = dynamic_cast<Logic::enemy_t*>(unit)) {
        const Logic::skill_list_t& offered = enemy->skills();
        // An entry stays when at least one offered skill has its id. With entries for skills 5, 7
        // and 9 and an offer of 7 and 9, only 5 is erased.
        std::erase_if(entries, [&offered](const Data::skill_entry_t& entry) {
            // An offered skill is a range of records. An empty one has first equal to last and
            // must not be read through, so it is passed over and matches nothing.
            for (const Data::mastered_active_t& skill : offered)
                if (skill.first != skill.last && skill.first->id == entry.skill) return false;
            return true;
        });
    }
    return entries;
}

// --- carried items -------------------------------------------------------------

gameid::ITEM_ID bridge_t::equip_item(gameid::UNIT_ID key, std::int32_t index) {
    const Data::carry_on_item_t* entry = carried_entry(key, index);
    // The answer 0 covers an unknown unit, an index outside the list and an empty slot alike.
    return entry ? entry->item() : 0;
}

std::uint8_t bridge_t::equip_slot_flag(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) {
    const Data::carry_on_item_t* entry = carried_entry(key, index);
    // The caller's fallback comes back unchanged when there is no entry, so the caller decides
    // what a missing item looks like.
    return entry ? static_cast<std::uint8_t>(entry->consumed()) : fallback;
}

std::uint8_t bridge_t::equip_slot_flag2(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) {
    const Data::carry_on_item_t* entry = carried_entry(key, index);
    return entry ? static_cast<std::uint8_t>(entry->used()) : fallback;
}

std::int32_t bridge_t::equip_slot_count(gameid::UNIT_ID key) {
    const Data::carry_on_items_t* items = carried_items(key);
    return items ? static_cast<std::int32_t>(items->size()) : 0;
}

std::int32_t bridge_t::equip_flags(gameid::UNIT_ID key) {
    const Data::carry_on_items_t* items = carried_items(key);
    return items ? static_cast<std::int32_t>(items->maximum()) : 0;
}

// --- valets --------------------------------------------------------------------

std::int32_t bridge_t::unit_point_capacity(gameid::UNIT_ID key, std::int32_t) {
    // Found through unit_valet, so this also works for a valet that is not in the battle.
    const Data::valet_t* valet = unit_valet(key);
    if (!valet) return 0;
    const Info::raceinf_t* race = Info::find_raceinf(valet->race);
    if (!race) return 0;
    // A race value of 3 and a tuning factor of 20 give 60.
    return race->valet_value * btConfig::get_int(config_valet_value_factor, 1);
}

shared_wstring_t bridge_t::valet_master_name(gameid::UNIT_ID key) {
    // Only a valet in the battle gets past this point; a valet known only by its persistent unit
    // gives an empty name.
    auto* valet = dynamic_cast<Logic::valet_t*>(battle_unit(key));
    if (!valet) return {};
    // The strong reference keeps the master alive while its name is read. Once it has gone, the
    // key and race stored in the valet still lead to a name.
    if (const std::shared_ptr<Logic::unit_t> master = valet->master.lock()) return record_name(*master);
    if (const Data::unit_t* persistent = persistent_unit(valet->master_key)) return persistent->name();
    return battle_text(valet->master_race);
}

std::int32_t bridge_t::valet_parameter_total(gameid::UNIT_ID key) {
    const Data::valet_t* valet = unit_valet(key);
    if (!valet) return 0;
    std::int32_t total = 0;
    // Values of 3, 4, 5 and 6 give 18.
    for (const std::int32_t value : valet->heredity_params) total += value;
    return total;
}

// The battle never equips.
bool bridge_t::can_equip(gameid::UNIT_ID, std::int32_t, gameid::ITEM_ID) { return false; }

bool bridge_t::unit_has_efficacy_56(gameid::UNIT_ID key) { return has_efficacy(key, EFFICACY_ID::free_actions); }

std::int32_t bridge_t::battle_unit_value1(gameid::UNIT_ID key) {
    const Logic::unit_t* unit = battle_unit(key);
    if (!unit) return 0;
    // Toward zero; a gauge beyond the 32-bit range stops at its end.
    const double charge = std::trunc(unit->charge);
    // The negated test also catches a NaN, which fails each comparison. Neither a NaN nor a value
    // out of range may reach the integer cast, whose result would be undefined.
    if (!(charge > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    // The largest 32-bit integer is exact as a double, so the comparison is precise. What passes
    // fits the cast: a charge of 12.9 has become 12, one of -2.7 has become -2.
    if (charge >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(charge);
}

std::int32_t bridge_t::battle_unit_value2(gameid::UNIT_ID key) {
    const Logic::unit_t* unit = battle_unit(key);
    return unit ? unit->turn_count : 0;
}

// --- view values ---------------------------------------------------------------

View::observable_unit_t* bridge_t::find_view(gameid::UNIT_ID key) {
    // Key 0 names no unit and gets no cache entry; the callers turn the null into their empty
    // answers.
    if (key == 0) return nullptr;
    const auto it = views_.find(key);
    if (it != views_.end() && !it->second.stand_in) return it->second.view.get();
    // A unit's view comes later than a screen may ask for it (a unit the
    // set-up shows afterwards): a stand-in gives way to the view as soon
    // as there is one, or the screens would follow a value nobody writes.
    std::shared_ptr<View::observable_unit_t> view;
    // The view stays null both when the key names no battle unit and when that unit has no view
    // yet.
    if (const Logic::unit_t* unit = battle_unit(key)) view = ScreenJoins->observed(*unit);
    if (it != views_.end()) {
        if (view) it->second = view_entry_t{std::move(view), false};
        return it->second.view.get();
    }
    const bool stand_in = view == nullptr;
    // Even a key without a battle unit gets an object, so screens can subscribe before the unit
    // appears.
    if (stand_in) view = std::make_shared<View::observable_unit_t>();
    // The key is known to be absent here, so emplace inserts and its iterator leads to the new
    // entry.
    return views_.emplace(key, view_entry_t{std::move(view), stand_in}).first->second.view.get();
}

OBSERVABLE::reactive_serialed_value_t<UI::value_pair_t>* bridge_t::find_gauge(gameid::UNIT_ID key,
                                                                              std::int32_t index) {
    // Tested before find_view, so a wrong index neither reads outside the gauges nor adds a cache
    // entry.
    if (index != 0 && index != 1) return nullptr;
    View::observable_unit_t* view = find_view(key);
    return view ? view->gauges[index] : nullptr;
}

OBSERVABLE::observable_i<std::int32_t>& bridge_t::observable_value(gameid::UNIT_ID key) {
    View::observable_unit_t* view = find_view(key);
    // The cast gives both branches the interface type, so the result refers to the value itself.
    // Key 0 gets the bridge's empty value instead.
    return view ? static_cast<OBSERVABLE::observable_i<std::int32_t>&>(view->level) : empty_value();
}

OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_first_pair(gameid::UNIT_ID key) {
    return observable_pair(key, 0);
}

OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_second_pair(gameid::UNIT_ID key) {
    return observable_pair(key, 1);
}

OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_pair(gameid::UNIT_ID key, std::int32_t index) {
    auto* gauge = find_gauge(key, index);
    // Key 0 and an index other than 0 or 1 both end up at the empty pair.
    return gauge ? static_cast<OBSERVABLE::observable_i<UI::value_pair_t>&>(*gauge) : empty_pair();
}

void bridge_t::set_observed_value(gameid::UNIT_ID key, std::int32_t value) {
    if (View::observable_unit_t* view = find_view(key)) (void)view->level.write(value);
}

void bridge_t::set_first_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second) {
    set_observed_pair(key, 0, first, second);
}

void bridge_t::set_second_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second) {
    set_observed_pair(key, 1, first, second);
}

void bridge_t::set_observed_pair(gameid::UNIT_ID key, std::int32_t index, std::int32_t first, std::int32_t second) {
    // With key 0 or an index other than 0 and 1 there is no gauge, and the write is dropped.
    if (auto* gauge = find_gauge(key, index)) (void)gauge->write({first, second});
}

std::int32_t bridge_t::observed_value(gameid::UNIT_ID key) {
    // Reading goes through find_view as well, so asking about a key not seen before adds an entry
    // to the cache.
    View::observable_unit_t* view = find_view(key);
    return view ? view->level.get() : 0;
}

UI::value_pair_t bridge_t::observed_first_pair(gameid::UNIT_ID key) { return observed_pair(key, 0); }

UI::value_pair_t bridge_t::observed_second_pair(gameid::UNIT_ID key) { return observed_pair(key, 1); }

UI::value_pair_t bridge_t::observed_pair(gameid::UNIT_ID key, std::int32_t index) {
    const auto* gauge = find_gauge(key, index);
    return gauge ? gauge->get() : UI::value_pair_t{0, 0};
}

// --- camera and screen ------------------------------------------------------------

void bridge_t::look_at_unit(gameid::UNIT_ID key) {
    if (system_t* const system = current_system()) (void)system->look_at_unit_id(key, bridge_camera_time, nullptr);
}

void bridge_t::look_at_position(const platform::math::vector3_t& position, bool flag) {
    if (system_t* const system = current_system())
        (void)system->look_at_position(position.x, position.y, position.z, bridge_camera_time, flag ? 0 : 1, nullptr);
}

std::shared_ptr<platform::math::vector3_t> bridge_t::focus_point() {
    system_t* const system = current_system();
    core::environment_t* const environment = system ? system->camera_3d() : nullptr;
    // Null tells the caller that there is no running system or no camera, while a camera without a
    // target gives a default point below.
    if (!environment) return nullptr;
    const std::shared_ptr<graphic::raw_camera_t>& target = environment->block().target_camera;
    if (!target) return std::make_shared<platform::math::vector3_t>();
    // The point is a copy: later moves of the camera do not change it, and changing it does not
    // move the camera.
    return std::make_shared<platform::math::vector3_t>(platform::math::vector3_t{target->x, target->y, target->z});
}

std::shared_ptr<std::int32_t> bridge_t::hold_token() {
    // All holders share one token, so following resumes only when the last of them lets go.
    if (std::shared_ptr<std::int32_t> live = camera_hold_.lock()) return live;
    auto token = std::make_shared<std::int32_t>(1);
    // Kept weakly: a strong reference here would keep the hold alive for as long as the bridge
    // lives.
    camera_hold_ = token;
    return token;
}

void bridge_t::release_screen() {
    system_t* const system = current_system();
    if (!system) return;
    // The nodes come first, so their release operations run before the system lets the scene go.
    system->advancer_container().walk_release();
    // The screen has closed: nothing of the battle is kept alive for it.
    system->release_scene();
}

// --- command input --------------------------------------------------------------

void collect_unit_ids(unit_id_sets_t& sets, Logic::unit_t& unit) {
    // The sets are added to and not cleared, so calls for several units gather their ids. Two
    // units of race 12 leave two keys in the first set but a single 12 in the second.
    sets[0].insert(unit.key());
    // The race the unit has now, which can differ from the one unit_race reports.
    sets[1].insert(unit.race_info().id);
    sets[2].insert(0);
    // Any other unit leaves the fourth set as it was, so that set can stay empty while the first
    // three are filled.
    if (const auto* valet = dynamic_cast<const Logic::valet_t*>(&unit))
        sets[3].insert(static_cast<std::int32_t>(valet->persistent_valet().valet_id));
}

}  // namespace orvik::Battle
