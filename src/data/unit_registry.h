// The process-wide tables of persistent units: the humans keyed by race id
// and the valets keyed by valet id, the unit model service the lower areas
// call, and the four deferred-release bins that keep objects alive until a
// script empties the current bin. Main thread only, except that the bin
// counter advances atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "data/game_ids.h"
#include "data/unit.h"
#include "olib/unit_model_services.h"

namespace orvik::Data {

// 32-bit FNV-1a over the key's four bytes, low byte first: the unit tables'
// hash.
struct unit_key_hash {
    std::size_t operator()(std::int32_t key) const noexcept;
    std::size_t operator()(VALET_ID key) const noexcept { return (*this)(static_cast<std::int32_t>(key)); }
};

using human_table_t = std::unordered_map<gameid::UNIT_ID, std::shared_ptr<human_t>, unit_key_hash>;
using valet_table_t = std::unordered_map<VALET_ID, std::shared_ptr<valet_t>, unit_key_hash>;

// The tables themselves, for the operations that walk or change them (the
// registry operations, capture and restore, tests).
human_table_t& human_table() noexcept;
valet_table_t& valet_table() noexcept;

// The human table is rebuilt before its next use. A new process starts
// marked, so that the first look-up builds the humans.
void mark_humans_dirty() noexcept;
bool humans_dirty() noexcept;

// Clears the dirty mark, then walks the race table in table order and makes
// a human for every playable race (flag bit 0 or 1) that has none yet.
// Humans are never removed by a rebuild.
void refresh_humans();

// The human of the race, rebuilding the table first when it is marked
// dirty; null when the race has no human.
std::shared_ptr<human_t> find_human(gameid::UNIT_ID key);
// The valet of the key; null when none.
std::shared_ptr<valet_t> find_valet(gameid::UNIT_ID key);
// By the key's top byte: 1..255 a human, 0x35 a valet; null for any other
// key and for a key that names no unit.
std::shared_ptr<unit_t> find_unit(gameid::UNIT_ID key);

// The counters that name new valets: the last valet id handed out and the
// last acquisition serial (a reset starts it at serial_counter_start).
inline constexpr std::uint64_t serial_counter_start = 16777216;
VALET_ID last_valet_id() noexcept;
void set_last_valet_id(std::uint32_t id) noexcept;
std::uint64_t serial_counter() noexcept;
void set_serial_counter(std::uint64_t value) noexcept;
// The next acquisition serial: the counter plus one, stored back.
std::uint64_t next_serial() noexcept;

// A free valet id: from the last id's low 24 bits plus one, wrapping after
// 0x35FFFFFF to 0x35000000, skipping ids in use; stored as the last id.
VALET_ID next_valet_id();
// Registers a valet under the id and stores the id in it (restore, and
// add_valet after next_valet_id). An id already taken is replaced.
void register_valet(VALET_ID id, std::shared_ptr<valet_t> valet);
// A new valet of a valet race (flag bit 2 or 3) at the level, registered
// under a fresh id and not added to the party; null for any other race.
std::shared_ptr<valet_t> add_valet(gameid::RACE_ID race, std::int32_t level);
// Takes the key out of the party and the valet out of the table, its
// carried items' stock copies given back (the items stay, used up); the
// removed valet, or null when none.
std::shared_ptr<valet_t> del_valet(gameid::UNIT_ID key);
// Valets whose availability holds (valet_t::is_available).
std::size_t count_available_valets();
// The available valets of the race, in the table's iteration order.
std::vector<std::shared_ptr<valet_t>> valets_of_race(gameid::RACE_ID race);

// The valet order keys: signed sort keys, the last the most significant
// (data/unit_orders.h reads them).
std::vector<std::int32_t>& order_keys() noexcept;

// Every persistent unit dropped, as a new story or a loaded save needs:
// the running battle and camp processes released, humans marked dirty, the
// human and valet tables, the stock, the party and the order keys cleared,
// money, difficulty and the last valet id 0, the serial counter at
// serial_counter_start, and all four release bins emptied.
void reset_units();

// Deferred release: four bins, the current one chosen by the counter mod 4.
inline constexpr std::uint32_t release_bin_count = 4;
// A bin holding more than this many objects says so in the log, once.
inline constexpr std::size_t release_bin_warning_size = 4096;
// Keeps the object alive in the current bin; an empty pointer is ignored.
void defer_release(std::shared_ptr<const void> object);
// Releases everything in the current bin and advances the counter (script
// BTL_EmptyTheTrash).
void empty_the_trash();
// How many objects the current bin holds, and the counter.
std::size_t current_bin_size() noexcept;
std::uint32_t release_bin_counter() noexcept;

// The unit model as the script host and the battle entry reach it.
class data_unit_model_service_t final : public unit_model_service_t {
public:
    // Rebuilds when marked dirty only.
    void refresh_humans() override;
    std::vector<std::int32_t> human_ids() override;
    std::vector<std::int32_t> valet_ids() override;
    // The unit's carried items take their copies again; items without one
    // are dropped and the used marks cleared. Unknown keys: nothing.
    void settle_carried_items(std::int32_t unit) override;
    // Releases the unit's battle view. Unknown keys: nothing.
    void drop_derived_record(std::int32_t unit) override;
    void set_random_value(std::int32_t valet, std::uint32_t value) override;
    std::uint64_t random64() override;
    void check_valet_models() override;
    bool capture_units(std::vector<std::uint8_t>& buffer) override;
    bool restore_units(const std::uint8_t* begin, const std::uint8_t* end) override;
    bool check_units(const std::uint8_t* begin, const std::uint8_t* end) override;
    void clear_units() override;
};

// Installs data_unit_model_service_t as the unit model service.
void InstallUnitModelService();

}  // namespace orvik::Data
