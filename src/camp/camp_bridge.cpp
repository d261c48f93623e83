/*
 * Answers the camp screens' questions about persistent units and keeps the display values they
 * observe. Most operations turn the key into a unit through resolve on each call and read the unit
 * afresh, so nothing about the unit is cached. The exception is the three view maps: an entry
 * starts from the unit on first use and from then on follows only the setters. The equip preview
 * is the one operation that alters a unit for a while, and a guard puts it back. Deferred calls
 * and screen release go to whichever camp is running at that moment.
 */
#include "camp/camp_bridge.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

extern "C" {
#include <lua.h>
}

#include "camp/camp_system.h"
#include "camp/camp_viewers.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit_orders.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/protected_call.h"
#include "olib/scene_core.h"
#include "olib/update_v2.h"
#include "script/script_host.h"

namespace orvik::Camp {

namespace {

using EFFICACY_ID = Info::Passive::EFFICACY_ID;

// Tuning value of group 0: the factor of a valet's race value.
constexpr std::int32_t config_valet_value_factor = 60;
// The answer of operation 20 for a key that names no unit.
constexpr std::int32_t absent_efficacy_74 = 100;
// The gauge index that names the magic points.
constexpr std::int32_t magic_point_index = 1;

// The cast to unsigned comes before the shift, so a key with its highest bit set gives a plain
// byte and no sign extension. Key 0x35000007 gives 0x35.
constexpr std::uint32_t top_byte(gameid::UNIT_ID key) { return static_cast<std::uint32_t>(key) >> 24; }
constexpr bool is_human_key(gameid::UNIT_ID key) { return key >= 1 && key <= 255; }
constexpr bool is_valet_key(gameid::UNIT_ID key) { return top_byte(key) == (Data::valet_key_top >> 24); }

// Keys 1 to 255 a human, top byte 0x35 a valet, nothing else.
Data::unit_t* resolve(gameid::UNIT_ID key) {
    if (is_human_key(key)) return Data::find_human(key).get();
    if (is_valet_key(key)) return Data::find_valet(key).get();
    return nullptr;
}

// The entry at the index: null for a negative index, past the list, an
// empty slot or no unit.
Data::carry_on_item_t* carried_entry(gameid::UNIT_ID key, std::int32_t index) {
    Data::unit_t* unit = resolve(key);
    if (!unit || index < 0) return nullptr;
    return unit->carried().at(static_cast<std::size_t>(index));
}

std::int32_t truncate_to_int(float value) {
    // The test is written as a negated > so that NaN, which fails every comparison, lands in this
    // branch and becomes 0. Anything else here is at or below the lowest integer and becomes that
    // integer.
    if (!(value > static_cast<float>(std::numeric_limits<std::int32_t>::min())))
        return std::isnan(value) ? 0 : std::numeric_limits<std::int32_t>::min();
    // The largest integer rounds up to 2147483648 as a float, so >= stops the first value whose
    // cast would overflow. 45.7 passes both tests and gives 45.
    if (value >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// One half of the equip preview: the unit's values as its passives stand.
void fill_half(Data::unit_t& unit, UI::equip_preview_t::half_t& half) {
    half.status = unit.compute_parameters();
    const Data::walk_profile walk = unit.compute_status();
    half.movement_pair[0] = walk[Data::walk_land];
    half.movement_pair[1] = walk[Data::walk_water];
    half.movement_range = walk[Data::walk_climb];
    half.passives_45 = unit.passives_of(EFFICACY_ID::condition_affinity_add);
    half.passives_65 = unit.passives_of(EFFICACY_ID::condition_affinity);
    half.movement_value = unit.sum_efficacy_74();
}

// Puts a unit's carried items and the stock back as they were when it was
// made, on every way out of the preview. The preview works on stand-ins
// of the unit's items: the items themselves wait aside with the copies
// they hold, so they come back as the very same objects.
class carried_items_guard_t {
public:
    explicit carried_items_guard_t(Data::unit_t& unit) : unit_(unit) {
        for (const auto& [id, entry] : Data::stock().entries())
            if (entry) counts_.push_back({entry, entry->total, entry->lent});
        Data::carry_on_items_t& list = unit.carried();
        std::vector<Data::carry_on_items_t::item_ptr> stand_ins;
        stand_ins.reserve(list.size());
        for (const auto& item : list.items()) stand_ins.push_back(stand_in_for(item.get()));
        aside_ = std::move(stand_ins);
        list.swap_items(aside_);
    }
    // Throws only what the unit's followers throw on the normal way out;
    // while an exception passes, theirs is dropped for it.
    ~carried_items_guard_t() noexcept(false) {
        unit_.carried().swap_items(aside_);
        // The stand-ins and what the preview put in go now; what they give
        // back is overwritten with the counts of before.
        aside_.clear();
        for (const saved_count_t& saved : counts_) {
            saved.entry->total = saved.total;
            saved.entry->lent = saved.lent;
        }
        // An equal count means the scope is left normally, even if the guard was made while
        // another exception was already passing. A higher count, such as 1 against 0 at the start,
        // means this scope is being unwound; a second exception leaving the destructor would then
        // end the program, so it is caught below.
        if (std::uncaught_exceptions() == exceptions_in_flight_) {
            unit_.refresh();
            return;
        }
        try {
            unit_.refresh();
        } catch (...) {
        }
    }
    carried_items_guard_t(const carried_items_guard_t&) = delete;
    carried_items_guard_t& operator=(const carried_items_guard_t&) = delete;

private:
    // The shared pointer keeps the stock entry alive until its counts are written back, even if
    // the stock drops it meanwhile.
    struct saved_count_t {
        std::shared_ptr<Data::stock_item_t> entry;
        std::int32_t total;
        std::int32_t lent;
    };

    // An item of the same id, entry and marks. One that holds a copy takes
    // the copy its original would give back, so the lent count stands.
    Data::carry_on_items_t::item_ptr stand_in_for(const Data::carry_on_item_t* original) {
        if (!original) return nullptr;
        std::shared_ptr<Data::stock_item_t> entry = original->stock_entry();
        auto item = std::make_unique<Data::carry_on_item_t>(changes_, entry, original->item());
        if (!original->consumed() && entry) {
            --entry->lent;
            if (!item->take()) ++entry->lent;
        }
        item->set_used(original->used());
        return item;
    }

    Data::unit_t& unit_;
    // Set before the constructor body runs; the destructor compares against it to tell a normal
    // exit from unwinding.
    const int exceptions_in_flight_ = std::uncaught_exceptions();
    std::vector<saved_count_t> counts_;
    // Holds the originals while the preview runs, and the preview's items between the swap back
    // and the clear.
    std::vector<Data::carry_on_items_t::item_ptr> aside_;
    // What the stand-ins tell on their way out reaches nobody.
    std::shared_ptr<Data::carried_subject_t> changes_ = std::make_shared<Data::carried_subject_t>();
};

}  // namespace

// The start id is kept for call_script, which passes it as the first argument, and the start
// option for entry_argument.
bridge_t::bridge_t(const std::shared_ptr<bridge_t>& self, std::int32_t start_id, std::int32_t start_option)
    : bridge_i(self),
      start_id_(start_id),
      start_option_(start_option),
      level_views_(initial_view_buckets),
      hit_point_views_(initial_view_buckets),
      magic_point_views_(initial_view_buckets) {
    level_views_.max_load_factor(1.0f);
    hit_point_views_.max_load_factor(1.0f);
    magic_point_views_.max_load_factor(1.0f);
}

bridge_t::~bridge_t() = default;

std::shared_ptr<bridge_t> bridge_t::make(std::int32_t start_id, std::int32_t start_option) {
    // Only the two numbers are passed here; make_shared supplies the self pointer that the
    // constructor takes first.
    return pre_shared::make_shared<bridge_t>(start_id, start_option);
}

std::shared_ptr<void> bridge_t::add_deferred_call(std::function<void()> callback) {
    // The camp is looked up on every call, as the bridge keeps no pointer to it. Without one the
    // callback is dropped and never runs.
    system_t* const system = current_system();
    if (!system) return nullptr;
    return system->core().add_deferred_call(std::move(callback));
}

void bridge_t::run_deferred_calls() {
    if (system_t* const system = current_system()) system->core().run_deferred_calls();
}

void bridge_t::call_script(std::int32_t value) {
    ScriptHost* const host = GetScriptHost();
    if (!host || !host->state) return;
    lua_State* const L = host->state;
    // Made before anything is pushed, so the stack returns to this height on every way out, the
    // error path included.
    const ScriptStackKeeper keep(L);
    lua::call_t call(L);
    // An undefined global is pushed as nil, and calling nil fails inside the protected call. A
    // missing function therefore takes the same error path as one that fails.
    lua_getfield(L, LUA_GLOBALSINDEX, save_function_name);
    lua_pushinteger(L, start_id_);
    lua_pushinteger(L, value);
    const lua::call_result_t result = call.pcall();
    if (!result.ok) {
        // The camp goes on; a label that is running does not fail for it.
        const ScriptErrorCountKeeper count;
        ReportScriptError(L, LUA_ERRRUN, u"calling function<CMP_Save>");
    }
}

// --- keys and records ----------------------------------------------------

std::vector<gameid::UNIT_ID> bridge_t::human_keys() {
    if (Data::humans_dirty()) Data::refresh_humans();
    std::vector<gameid::UNIT_ID> keys;
    keys.reserve(Data::human_table().size());
    // These keys follow the table's order, which need not be the sorted order that unit_keys uses
    // for the humans.
    for (const auto& [key, human] : Data::human_table()) keys.push_back(key);
    return keys;
}

std::vector<gameid::UNIT_ID> bridge_t::valet_keys(bool party_first) {
    std::vector<Data::valet_t*> valets;
    for (const auto& [key, valet] : Data::valet_table())
        if (valet && valet->is_available()) valets.push_back(valet.get());
    // The table's iteration order is no order: start from the keys' own.
    std::sort(valets.begin(), valets.end(), [](const Data::valet_t* a, const Data::valet_t* b) {
        // Compared as unsigned, so an id with its highest bit set sorts after the others and not
        // before them.
        return static_cast<std::uint32_t>(a->valet_id) < static_cast<std::uint32_t>(b->valet_id);
    });
    // Stable, so valets that compare_units finds equal stay in key order and the list comes out
    // the same on every call.
    std::stable_sort(valets.begin(), valets.end(),
                     [](const Data::valet_t* a, const Data::valet_t* b) { return Data::compare_units(*a, *b); });
    if (party_first) {
        // Stable again, to keep the sorted order of those outside the party; only the members are
        // then re-sorted. If the sorted list is A B C D and the party is D then B, the partition
        // gives B D A C and the sort below D B A C.
        const auto members_end = std::stable_partition(valets.begin(), valets.end(), [](const Data::valet_t* v) {
            return Data::is_in_party(v->id());
        });
        std::stable_sort(valets.begin(), members_end, [](const Data::valet_t* a, const Data::valet_t* b) {
            return Data::party_index(*a) < Data::party_index(*b);
        });
    }
    std::vector<gameid::UNIT_ID> keys;
    keys.reserve(valets.size());
    for (const Data::valet_t* valet : valets) keys.push_back(valet->id());
    return keys;
}

std::vector<gameid::UNIT_ID> bridge_t::unit_keys(bool party_first) {
    std::vector<gameid::UNIT_ID> keys;
    // party_first has no effect on this part: the humans lead the list in either case.
    for (const std::int32_t id : Data::data_unit_model_service_t().human_ids()) keys.push_back(id);
    const std::vector<gameid::UNIT_ID> valets = valet_keys(party_first);
    keys.insert(keys.end(), valets.begin(), valets.end());
    return keys;
}

gameid::RACE_ID bridge_t::unit_race(gameid::UNIT_ID key) {
    // Answers without asking whether such a unit exists: key 300 gives race 300 although resolve
    // finds nothing for it. The unsigned comparison keeps negative keys out of this branch.
    if (static_cast<std::uint32_t>(key) < 0x01000000u) return static_cast<gameid::RACE_ID>(key);
    if (is_valet_key(key)) {
        const Data::valet_t* valet = unit_valet(key);
        return valet ? valet->race : 0;
    }
    return 0;
}

shared_wstring_t bridge_t::unit_name(gameid::UNIT_ID key) {
    if (const Data::unit_t* unit = resolve(key)) return unit->name();
    return UI::unit_text_name(key);
}

// In the camp the persistent unit is also its own base, so this and unit_base_data give the same
// object.
Data::unit_t* bridge_t::unit_data(gameid::UNIT_ID key) { return resolve(key); }
Data::unit_t* bridge_t::unit_base_data(gameid::UNIT_ID key) { return resolve(key); }

Data::human_t* bridge_t::unit_human(gameid::UNIT_ID key) {
    return is_human_key(key) ? Data::find_human(key).get() : nullptr;
}

// The kind of key is tested before the lookup, so a human's key gives null here, where resolve
// would find the human.
Data::valet_t* bridge_t::unit_valet(gameid::UNIT_ID key) {
    return is_valet_key(key) ? Data::find_valet(key).get() : nullptr;
}

Data::level_state_t* bridge_t::unit_progress(gameid::UNIT_ID key) {
    Data::unit_t* unit = resolve(key);
    // Points into the unit, so it is valid only as long as the unit is.
    return unit ? &unit->level_state : nullptr;
}

// --- status ------------------------------------------------------------------

UI::gauge_pair_t bridge_t::unit_gauges(gameid::UNIT_ID key) {
    // Computed from the unit now; values stored by set_first_pair or set_second_pair do not show
    // here.
    const UI::status_values_t status = unit_status(key);
    return {status[0], status[1]};
}

UI::status_values_t bridge_t::unit_status(gameid::UNIT_ID key) {
    Data::unit_t* unit = resolve(key);
    return unit ? unit->compute_parameters() : UI::status_values_t {};
}

Data::small_status_t bridge_t::unit_movement_pair(gameid::UNIT_ID key) {
    Data::unit_t* unit = resolve(key);
    if (!unit) return {};
    const Data::walk_profile walk = unit->compute_status();
    return {walk[Data::walk_land], walk[Data::walk_water], walk[Data::walk_climb], walk[Data::walk_water_climb]};
}

std::int32_t bridge_t::unit_movement_range(gameid::UNIT_ID key) { return unit_movement_pair(key).range; }

std::int32_t bridge_t::unit_movement_value(gameid::UNIT_ID key) {
    Data::unit_t* unit = resolve(key);
    // A missing unit answers 100 and not 0, so callers cannot use 0 to detect one.
    return unit ? unit->sum_efficacy_74() : absent_efficacy_74;
}

bool bridge_t::unit_has_efficacy_1(gameid::UNIT_ID key) {
    Data::unit_t* unit = resolve(key);
    return unit && unit->has_efficacy(EFFICACY_ID::flies);
}

UI::equip_preview_t bridge_t::unit_equip_preview(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) {
    UI::equip_preview_t preview;
    Data::unit_t* unit = resolve(key);
    if (!unit) return preview;
    // Passive ranges handed out before stay valid: refresh keeps the old
    // passive collection in the release bin.
    unit->refresh();
    fill_half(*unit, preview.before);
    {
        // The inner block ends the guard's life before the return, so the unit is already restored
        // when the caller gets the preview.
        const carried_items_guard_t guard(*unit);
        Data::carry_on_items_t& list = unit->carried();
        // Going through unsigned turns a negative slot into a huge position: -1 becomes
        // 4294967295, far past the end of a list, and not an index near its start.
        const auto position = static_cast<std::size_t>(static_cast<std::uint32_t>(slot));
        // An item without a record matches neither branch. The list then stays as it is and the
        // second half is computed from unchanged items.
        if (item == 0) {
            (void)list.erase(position);
        } else if (const Info::iteminf_t* record = Info::find_iteminf(item)) {
            (void)list.set(position, *record);
        }
        // Brings the unit in line with the changed list; without it the second half would be read
        // from the state before the change.
        unit->refresh();
        fill_half(*unit, preview.after);
    }
    return preview;
}

std::vector<Info::ABILITY_ID> bridge_t::unit_abilities(gameid::UNIT_ID key) {
    const Data::unit_t* unit = resolve(key);
    // Ability 0 stands for none, so it gives an empty list and not a list holding 0.
    if (!unit || unit->own_passive() == 0) return {};
    return {static_cast<Info::ABILITY_ID>(unit->own_passive())};
}

Data::passive_range_t bridge_t::unit_passives_of(gameid::UNIT_ID key, Info::Passive::EFFICACY_ID efficacy) {
    Data::unit_t* unit = resolve(key);
    return unit ? unit->passives_of(efficacy) : empty_passives();
}

std::vector<Data::mastered_active_t> bridge_t::unit_skills(gameid::UNIT_ID key, bool) {
    Data::unit_t* unit = resolve(key);
    return unit ? unit->get_skills() : std::vector<Data::mastered_active_t> {};
}

std::int32_t bridge_t::unit_skill_capacity(gameid::UNIT_ID key) {
    const Data::unit_t* unit = resolve(key);
    return unit ? unit->skill_slots() : 0;
}

std::vector<Data::skill_entry_t> bridge_t::unit_all_skills(gameid::UNIT_ID key) {
    Data::unit_t* unit = resolve(key);
    return unit ? unit->base_skills(unit->efficacy_map()) : std::vector<Data::skill_entry_t> {};
}

// --- carried items -------------------------------------------------------------

gameid::ITEM_ID bridge_t::equip_item(gameid::UNIT_ID key, std::int32_t index) {
    const Data::carry_on_item_t* entry = carried_entry(key, index);
    return entry ? entry->item() : 0;
}

std::uint8_t bridge_t::equip_slot_flag(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) {
    const Data::carry_on_item_t* entry = carried_entry(key, index);
    // The fallback answers only for a missing entry. An entry that is not used up gives 0 even
    // when the fallback is 1.
    return entry ? static_cast<std::uint8_t>(entry->consumed()) : fallback;
}

std::uint8_t bridge_t::equip_slot_flag2(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) {
    return equip_slot_flag(key, index, fallback);
}

std::int32_t bridge_t::equip_slot_count(gameid::UNIT_ID key) {
    const Data::unit_t* unit = resolve(key);
    return unit ? static_cast<std::int32_t>(unit->carried().size()) : 0;
}

std::int32_t bridge_t::equip_flags(gameid::UNIT_ID key) {
    const Data::unit_t* unit = resolve(key);
    return unit ? static_cast<std::int32_t>(unit->carried().maximum()) : 0;
}

std::int32_t bridge_t::unit_point_capacity(gameid::UNIT_ID key, std::int32_t) {
    const Data::valet_t* valet = unit_valet(key);
    if (!valet) return 0;
    const Info::raceinf_t* race = Info::find_raceinf(valet->race);
    if (!race) return 0;
    // A race value of 5 with a factor of 2 gives 10; with the factor unset the default of 1 leaves
    // 5. The operation's second argument plays no part.
    return race->valet_value * btConfig::get_int(config_valet_value_factor, 1);
}

shared_wstring_t bridge_t::valet_master_name(gameid::UNIT_ID) { return {}; }

std::int32_t bridge_t::valet_parameter_total(gameid::UNIT_ID key) {
    const Data::valet_t* valet = unit_valet(key);
    if (!valet) return 0;
    std::int32_t total = 0;
    for (const std::int32_t value : valet->heredity_params) total += value;
    return total;
}

bool bridge_t::can_equip(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) {
    const Data::unit_t* unit = resolve(key);
    // Converts the slot just as unit_equip_preview does, so both treat a negative slot as the same
    // far position.
    return unit && unit->carried().can_set(static_cast<std::size_t>(static_cast<std::uint32_t>(slot)), item);
}

// --- view values ---------------------------------------------------------------

bridge_t::level_view_t& bridge_t::level_view(gameid::UNIT_ID key) {
    // An existing view is returned without looking at the unit, so a later change of the unit's
    // level does not reach it. References handed out stay valid as the map grows, because
    // unordered_map does not move its elements and nothing here erases them.
    if (const auto it = level_views_.find(key); it != level_views_.end()) return it->second;
    const Data::unit_t* unit = resolve(key);
    // A key without a unit gets a view too, starting at 0, and keeps it even if the unit appears
    // later.
    return level_views_.try_emplace(key, unit ? unit->level_state.level.value : 0).first->second;
}

bridge_t::gauge_view_t& bridge_t::hit_point_view(gameid::UNIT_ID key) {
    if (const auto it = hit_point_views_.find(key); it != hit_point_views_.end()) return it->second;
    const std::int32_t maximum = truncate_to_int(unit_status(key)[0]);
    // The gauge starts full: a status value of 45.7 gives {45, 45}. Without a unit the status is
    // all zeros and the pair is {0, 0}.
    return hit_point_views_.try_emplace(key, UI::value_pair_t {maximum, maximum}).first->second;
}

bridge_t::gauge_view_t& bridge_t::magic_point_view(gameid::UNIT_ID key) {
    if (const auto it = magic_point_views_.find(key); it != magic_point_views_.end()) return it->second;
    const std::int32_t maximum = truncate_to_int(unit_status(key)[1]);
    return magic_point_views_.try_emplace(key, UI::value_pair_t {maximum, maximum}).first->second;
}

bridge_t::gauge_view_t& bridge_t::gauge_view(gameid::UNIT_ID key, std::int32_t index) {
    // The indexed and the named operations share their views: observable_pair with index 1 and
    // observable_second_pair return the same object for a key.
    return index == magic_point_index ? magic_point_view(key) : hit_point_view(key);
}

OBSERVABLE::observable_i<std::int32_t>& bridge_t::observable_value(gameid::UNIT_ID key) { return level_view(key); }

OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_first_pair(gameid::UNIT_ID key) {
    return hit_point_view(key);
}

OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_second_pair(gameid::UNIT_ID key) {
    return magic_point_view(key);
}

OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_pair(gameid::UNIT_ID key, std::int32_t index) {
    return gauge_view(key, index);
}

// A missing view is first made at the unit's level and then set. For a unit of level 5, a first
// call with 5 therefore notifies nobody, while one with 6 does.
void bridge_t::set_observed_value(gameid::UNIT_ID key, std::int32_t value) { (void)level_view(key).set(value); }

// The pair is passed on as given, with no check of the first number against the second, so {30,
// 20} is possible.
void bridge_t::set_first_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second) {
    (void)hit_point_view(key).set({first, second});
}

void bridge_t::set_second_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second) {
    (void)magic_point_view(key).set({first, second});
}

void bridge_t::set_observed_pair(gameid::UNIT_ID key, std::int32_t index, std::int32_t first, std::int32_t second) {
    (void)gauge_view(key, index).set({first, second});
}

// Reading also makes the view when the key has none, so this and the three reads below can raise
// the view counts.
std::int32_t bridge_t::observed_value(gameid::UNIT_ID key) { return level_view(key).get(); }
UI::value_pair_t bridge_t::observed_first_pair(gameid::UNIT_ID key) { return hit_point_view(key).get(); }
UI::value_pair_t bridge_t::observed_second_pair(gameid::UNIT_ID key) { return magic_point_view(key).get(); }

UI::value_pair_t bridge_t::observed_pair(gameid::UNIT_ID key, std::int32_t index) {
    return gauge_view(key, index).get();
}

void bridge_t::release_screen() {
    if (system_t* const system = current_system()) system->advancer_container().walk_release();
}

}  // namespace orvik::Camp
