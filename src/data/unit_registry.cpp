#include "data/unit_registry.h"

#include <algorithm>
#include <array>
#include <utility>

#include "data/stock_items.h"
#include "data/unit_capture.h"
#include "data/unit_orders.h"
#include "data/unit_records.h"

namespace orvik::Data {

namespace {

constexpr std::uint32_t fnv_offset_basis = 2166136261U;
constexpr std::uint32_t fnv_prime = 16777619U;
constexpr std::uint32_t key_top_mask = 0xFF000000U;
constexpr gameid::UNIT_ID first_human_key = 1;
constexpr gameid::UNIT_ID last_human_key = 255;

struct registry_t {
    human_table_t humans;
    valet_table_t valets;
    // A new process has no humans yet: the first look-up builds them.
    bool humans_dirty = true;
    std::array<std::vector<std::shared_ptr<const void>>, release_bin_count> bins;
    std::atomic<std::uint32_t> bin_counter {0};
};

registry_t& registry() {
    static registry_t instance;
    return instance;
}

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
    r.humans_dirty = false;
    for (const Info::raceinf_t& race : Info::race_table()) {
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
    const auto top = static_cast<std::uint32_t>(key) & key_top_mask;
    if (top == 0 && key >= first_human_key && key <= last_human_key) return find_human(key);
    if (top == valet_key_top) return find_valet(key);
    return nullptr;
}

void defer_release(std::shared_ptr<const void> object) {
    if (object) current_bin().push_back(std::move(object));
}

void empty_the_trash() {
    // Taken out first: an object whose end defers another lands in the bin
    // again instead of in a vector being cleared.
    std::vector<std::shared_ptr<const void>> released = std::exchange(current_bin(), {});
    released.clear();
    registry().bin_counter.fetch_add(1);
}

std::size_t current_bin_size() noexcept { return current_bin().size(); }
std::uint32_t release_bin_counter() noexcept { return registry().bin_counter.load(); }

void data_unit_model_service_t::refresh_humans() {
    if (humans_dirty()) Data::refresh_humans();
}

std::vector<std::int32_t> data_unit_model_service_t::human_ids() {
    refresh_humans();
    // In their races' order (the race file's), the id breaking ties.
    std::vector<std::pair<std::int64_t, std::int32_t>> ranked;
    ranked.reserve(human_table().size());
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

std::uint64_t data_unit_model_service_t::random64() { return null_unit_model_service_t().random64(); }
void data_unit_model_service_t::check_valet_models() { null_unit_model_service_t().check_valet_models(); }
bool data_unit_model_service_t::capture_units(std::vector<std::uint8_t>& buffer) {
    write_unit_tree(buffer);
    return true;
}
bool data_unit_model_service_t::restore_units(const std::uint8_t* begin, const std::uint8_t* end) {
    return read_unit_tree(begin, end);
}
void data_unit_model_service_t::clear_units() { null_unit_model_service_t().clear_units(); }

void InstallUnitModelService() { UnitModelService.install(std::make_shared<data_unit_model_service_t>()); }

std::vector<std::int32_t>& order_keys() noexcept { static std::vector<std::int32_t> keys; return keys; }

}  // namespace orvik::Data
