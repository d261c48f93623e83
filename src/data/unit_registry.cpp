/*
 * Keeps the persistent units in one shared state object: humans, built from the race table when a
 * look-up finds the dirty mark set, and valets, which are created, numbered, registered and
 * removed here. A unit key's top byte decides which table is searched. A new valet is given its
 * level before it is numbered and put in the table; a removed one leaves the party first and the
 * table last. Objects handed to deferred release wait in the current bin until it is emptied,
 * which also makes the next bin current. The service class at the end passes calls on to these
 * functions and puts the id lists in a fixed order.
 */
#include "data/unit_registry.h"

#include <algorithm>
#include <array>
#include <utility>

#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit_capture.h"
#include "data/unit_levels.h"
#include "data/unit_orders.h"
#include "data/unit_records.h"
#include "data/valet_creation.h"
#include "olib/battle_entry.h"
#include "olib/camp_entry.h"
#include "olib/log_stream.h"
#include "olib/puppet.h"

namespace orvik::Data {

namespace {

constexpr std::uint32_t fnv_offset_basis = 2166136261U;
constexpr std::uint32_t fnv_prime = 16777619U;
constexpr std::uint32_t key_top_mask = 0xFF000000U;
constexpr gameid::UNIT_ID first_human_key = 1;
constexpr gameid::UNIT_ID last_human_key = 255;
// The serial part of a valet id. It must be masked before valet_key_top is added, or a serial past
// 24 bits would carry into the byte that tells valets from humans.
constexpr std::uint32_t valet_serial_mask = 0x00FFFFFFU;

struct registry_t {
    human_table_t humans;
    valet_table_t valets;
    // A new process has no humans yet: the first look-up builds them.
    bool humans_dirty = true;
    // A shared_ptr<const void> keeps the deleter it was made with, so objects of unrelated types
    // can share a bin and still be destroyed as what they are.
    std::array<std::vector<std::shared_ptr<const void>>, release_bin_count> bins;
    // Counts up without being reduced; current_bin takes the remainder. Since 2^32 is a multiple
    // of the four bins, the cycle stays unbroken when the counter wraps.
    std::atomic<std::uint32_t> bin_counter {0};
    // A bin past release_bin_warning_size has been reported.
    bool bin_warned = false;
    std::vector<std::int32_t> order_keys;
    // Holds the whole id, top byte included; next_valet_id uses only its low 24 bits. From 0 the
    // first id handed out is therefore valet_key_top + 1.
    std::uint32_t last_valet_id = 0;
    std::uint64_t serial_counter = 0;
};

// Built on the first call, so it is ready even for a caller that runs during static
// initialisation.
registry_t& registry() {
    static registry_t instance;
    return instance;
}

// The reference names the bin that is current now, for example bin 2 when the counter is 6. It
// does not follow the counter, so fetch it again after the trash has been emptied.
std::vector<std::shared_ptr<const void>>& current_bin() {
    registry_t& r = registry();
    return r.bins[r.bin_counter.load() % release_bin_count];
}

template <typename Table>
std::vector<std::int32_t> sorted_keys(const Table& table) {
    std::vector<std::int32_t> keys;
    keys.reserve(table.size());
    for (const auto& [key, unit] : table) keys.push_back(static_cast<std::int32_t>(key));
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

// The bytes come from shifts, so the result does not depend on the machine's byte order, and the
// unsigned product wraps at 32 bits as the hash requires. Zero bytes still count: for key 1 the
// last three rounds change nothing by the xor but multiply all the same.
std::size_t unit_key_hash::operator()(std::int32_t key) const noexcept {
    auto bits = static_cast<std::uint32_t>(key);
    std::uint32_t hash = fnv_offset_basis;
    for (int byte = 0; byte < 4; ++byte) {
        hash ^= bits & 0xFFU;
        hash *= fnv_prime;
        bits >>= 8;
    }
    return hash;
}

human_table_t& human_table() noexcept { return registry().humans; }
valet_table_t& valet_table() noexcept { return registry().valets; }

void mark_humans_dirty() noexcept { registry().humans_dirty = true; }
bool humans_dirty() noexcept { return registry().humans_dirty; }

void refresh_humans() {
    registry_t& r = registry();
    // Cleared before the walk, so that a find_human call made while a human is being built does
    // not start a second rebuild.
    r.humans_dirty = false;
    for (const Info::raceinf_t& race : Info::race_table()) {
        // Humans already in the table are kept as they are, so pointers held elsewhere go on
        // naming the same unit after a rebuild.
        if ((race.flags & Info::race_human) == 0 || r.humans.contains(race.id)) continue;
        r.humans.emplace(race.id, pre_shared::make_shared<human_t>(race.id));
    }
}

std::shared_ptr<human_t> find_human(gameid::UNIT_ID key) {
    if (humans_dirty()) refresh_humans();
    const human_table_t& humans = human_table();
    const auto found = humans.find(key);
    return found == humans.end() ? nullptr : found->second;
}

std::shared_ptr<valet_t> find_valet(gameid::UNIT_ID key) {
    const valet_table_t& valets = valet_table();
    const auto found = valets.find(static_cast<VALET_ID>(key));
    return found == valets.end() ? nullptr : found->second;
}

std::shared_ptr<unit_t> find_unit(gameid::UNIT_ID key) {
    // Taken as unsigned, so that a negative key shows a top byte of 0x80 or more and matches
    // neither kind.
    const auto top = static_cast<std::uint32_t>(key) & key_top_mask;
    // The range is tested as well as the top byte: 0 and 300 both have a zero top byte, yet name
    // no human.
    if (top == 0 && key >= first_human_key && key <= last_human_key) return find_human(key);
    if (top == valet_key_top) return find_valet(key);
    return nullptr;
}

void defer_release(std::shared_ptr<const void> object) {
    if (!object) return;
    std::vector<std::shared_ptr<const void>>& bin = current_bin();
    bin.push_back(std::move(object));
    registry_t& r = registry();
    // A bin that only grows means nobody empties the trash; said once, so
    // that a long run does not fill the log with it.
    if (bin.size() > release_bin_warning_size && !r.bin_warned) {
        // One mark serves all the bins, and reset_units leaves it set, so the warning appears at
        // most once in a run.
        r.bin_warned = true;
        LOG::log() << u"warning: a release bin holds more than " << release_bin_warning_size
                   << u" objects; is the trash never emptied?" << LOG::endl;
    }
}

// An object deferred between two calls is released by the second of them. One deferred while the
// bin is being cleared goes back into that same bin, because the counter moves only afterwards,
// and it then waits for the fourth call after this one.
void empty_the_trash() {
    // Taken out first: an object whose end defers another lands in the bin
    // again instead of in a vector being cleared.
    std::vector<std::shared_ptr<const void>> released = std::exchange(current_bin(), {});
    released.clear();
    registry().bin_counter.fetch_add(1);
}

std::size_t current_bin_size() noexcept { return current_bin().size(); }
std::uint32_t release_bin_counter() noexcept { return registry().bin_counter.load(); }

VALET_ID last_valet_id() noexcept { return static_cast<VALET_ID>(registry().last_valet_id); }
void set_last_valet_id(std::uint32_t id) noexcept { registry().last_valet_id = id; }
std::uint64_t serial_counter() noexcept { return registry().serial_counter; }
void set_serial_counter(std::uint64_t value) noexcept { registry().serial_counter = value; }
// The counter moves before it is read, so the first serial after a reset is serial_counter_start +
// 1.
std::uint64_t next_serial() noexcept { return ++registry().serial_counter; }

VALET_ID next_valet_id() {
    registry_t& r = registry();
    std::uint32_t n = (r.last_valet_id & valet_serial_mask) + 1;
    // At most 2^24 tries: with every id taken the last one tried is given
    // (and replaces its holder when registered) rather than looping forever.
    for (std::uint32_t tries = 0;; ++tries, ++n) {
        const std::uint32_t id = valet_key_top + (n & valet_serial_mask);
        // Stored for each id tried, taken or not. A second call made before the first id is
        // registered therefore moves on instead of giving the same id again.
        r.last_valet_id = id;
        if (!r.valets.contains(static_cast<VALET_ID>(id)) || tries == valet_serial_mask) {
            return static_cast<VALET_ID>(id);
        }
    }
}

// A null valet changes nothing, not even an existing entry. A valet that gets replaced lives on
// while others hold it, and still carries the same id.
void register_valet(VALET_ID id, std::shared_ptr<valet_t> valet) {
    if (!valet) return;
    valet->valet_id = id;
    registry().valets.insert_or_assign(id, std::move(valet));
}

std::shared_ptr<valet_t> add_valet(gameid::RACE_ID race, std::int32_t level) {
    const Info::raceinf_t* record = Info::find_raceinf(race);
    if (!record) return nullptr;
    const std::uint8_t flags = record->flags;
    // Either of the two bits is enough. The race is checked before next_valet_id is called, so a
    // refused race uses up no id.
    if ((flags & Info::race_valet) == 0) return nullptr;
    std::shared_ptr<valet_t> valet = create_valet(race);
    (void)set_level(*valet, level);
    register_valet(next_valet_id(), valet);
    return valet;
}

// The party is cleared of the key even when the table holds no such valet.
std::shared_ptr<valet_t> del_valet(gameid::UNIT_ID key) {
    del_party(key);
    valet_table_t& valets = registry().valets;
    const auto found = valets.find(static_cast<VALET_ID>(key));
    if (found == valets.end()) return nullptr;
    // A copy, not a reference: it keeps the valet alive while its items are cleared and after the
    // table entry has gone.
    std::shared_ptr<valet_t> valet = found->second;
    if (valet) valet->carried().clear();
    // Found again: the item observers ran in between.
    valets.erase(static_cast<VALET_ID>(key));
    return valet;
}

// availability is 0 until the first call, then 1 or -1, so the file is looked for once and the
// answer stands while availability is not set back to 0. A race without a record has no flags and
// counts as available.
bool valet_t::is_available() {
    if (availability == 0) {
        availability = 1;
        const Info::raceinf_t* record = Info::find_raceinf(race);
        const std::uint8_t flags2 = record ? record->flags2 : 0;
        const Info::actorinf_t* actor = Info::find_actorinf_or_default(race);
        if ((flags2 & Info::race_needs_actor_file) != 0 && !Info::actor_model_exists(*actor)) {
            // Set before del_party, so that a call back into is_available during the removal
            // already answers false.
            availability = -1;
            del_party(id());
            // The path as the model check made it, so the missing file can
            // be found.
            puppet_record_t model;
            model.kind = static_cast<std::uint32_t>(actor->kind);
            model.name = actor->model_name();
            // model_name has already put the number into the name, so the mark for a name still to
            // be formatted is taken off.
            model.flags = actor->flags & ~puppet_flag_formatted;
            LOG::log() << u"warning: valet " << id() << u" was taken out of the party: its model file \""
                       << resource_record_path(model) << u"\" is missing." << LOG::endl;
        }
    }
    return availability > 0;
}

// More than a plain count: the first check of a valet can take it out of the party and write to
// the log.
std::size_t count_available_valets() {
    std::size_t count = 0;
    for (const auto& [key, valet] : valet_table()) {
        if (valet && valet->is_available()) ++count;
    }
    return count;
}

std::vector<std::shared_ptr<valet_t>> valets_of_race(gameid::RACE_ID race) {
    std::vector<std::shared_ptr<valet_t>> out;
    for (const auto& [key, valet] : valet_table()) {
        // The race is compared first, so valets of other races are not put through the file check.
        if (valet && valet->race == race && valet->is_available()) out.push_back(valet);
    }
    return out;
}

std::vector<std::int32_t>& order_keys() noexcept { return registry().order_keys; }

void reset_units() {
    // The running battle and camp hold units; their processes go first.
    Battle::abort_battle();
    Camp::abort_camp();
    registry_t& r = registry();
    r.humans_dirty = true;
    r.humans.clear();
    r.valets.clear();
    stock().restore({});
    clear_party();
    r.order_keys.clear();
    reset_money_and_difficulty();
    r.last_valet_id = 0;
    r.serial_counter = serial_counter_start;
    // Each call empties one bin and advances the counter, so one pass per bin reaches all four and
    // ends on the bin it began with. It comes last to release what the steps above have deferred.
    for (std::uint32_t i = 0; i < release_bin_count; ++i) empty_the_trash();
}

void data_unit_model_service_t::refresh_humans() {
    // The namespace must be written out; the bare name would find this method and call it again
    // without end.
    if (humans_dirty()) Data::refresh_humans();
}

std::vector<std::int32_t> data_unit_model_service_t::human_ids() {
    refresh_humans();
    // In their races' order (the race file's), the id breaking ties.
    std::vector<std::pair<std::int64_t, std::int32_t>> ranked;
    ranked.reserve(human_table().size());
    // Pairs compare by order value, then by id: ids 3 and 7 with order values 2 and 1 come out as
    // 7, 3. An empty entry ranks as 0.
    for (const auto& [key, human] : human_table()) ranked.emplace_back(human ? human->order_value() : 0, key);
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::int32_t> ids;
    ids.reserve(ranked.size());
    for (const auto& entry : ranked) ids.push_back(entry.second);
    return ids;
}

std::vector<std::int32_t> data_unit_model_service_t::valet_ids() {
    // In the valet order; valets the order keys cannot tell apart keep the
    // ids' own order, whatever the table's iteration order.
    std::vector<std::int32_t> ids = sorted_keys(valet_table());
    sort_by_order_keys(ids);
    return ids;
}

void data_unit_model_service_t::settle_carried_items(std::int32_t unit) {
    if (const std::shared_ptr<unit_t> found = find_unit(unit)) found->carried().refresh();
}

void data_unit_model_service_t::drop_derived_record(std::int32_t unit) {
    if (const std::shared_ptr<unit_t> found = find_unit(unit)) found->release_battle_view();
}

void data_unit_model_service_t::set_random_value(std::int32_t valet, std::uint32_t value) {
    if (const std::shared_ptr<valet_t> found = find_valet(valet)) found->random_word = value;
}

std::uint64_t data_unit_model_service_t::random64() { return Data::random64(); }
void data_unit_model_service_t::check_valet_models() {
    for (const auto& [key, valet] : valet_table()) {
        // Called for its effect: valets not checked yet are settled here, and those lacking their
        // file leave the party.
        if (valet) (void)valet->is_available();
    }
}
bool data_unit_model_service_t::capture_units(std::vector<std::uint8_t>& buffer) {
    write_unit_tree(buffer);
    return true;
}
bool data_unit_model_service_t::restore_units(const std::uint8_t* begin, const std::uint8_t* end) {
    return read_unit_tree(begin, end);
}
bool data_unit_model_service_t::check_units(const std::uint8_t* begin, const std::uint8_t* end) {
    return check_unit_tree(begin, end);
}
void data_unit_model_service_t::clear_units() { reset_units(); }

void InstallUnitModelService() { UnitModelService.install(std::make_shared<data_unit_model_service_t>()); }

}  // namespace orvik::Data
