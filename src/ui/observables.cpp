/*
 * Keeps the numbers and the highlighted record that the interface watches, and accepts changes
 * only while the owning core is open. A record is a kind with a table of typed fields. publish
 * compares a new record with the current one field by field and drops it when they are equal,
 * unless force_all has marked its kind. A number gets its entry when first asked for, and
 * set_value changes it from there.
 */
#include "ui/observables.h"

#include <utility>

#include "data/money_and_difficulty.h"
#include "olib/scene_core.h"
#include "script/script_vars.h"

namespace orvik::UI {

namespace {

constexpr std::uint32_t fnv_offset_basis = 0x811C9DC5u;
constexpr std::uint32_t fnv_prime = 0x01000193u;
// The tables start small: a bridge holds a handful of keys.
constexpr std::size_t initial_buckets = 8;
constexpr float max_load = 1.0f;

// The script variable behind key_karuma.
constexpr const char* karuma_variable = "Karuma";

template <typename Table>
void size_table(Table& table) {
    // The load factor goes first because rehash takes it into account when it picks the bucket
    // count.
    table.max_load_factor(max_load);
    table.rehash(initial_buckets);
}

// Whether two values of the same type compare equal, for the payload types
// a record's fields hold. An unknown type answers false: a record carrying
// one is always delivered, never dropped by mistake.
template <typename... Types>
bool equal_as_one_of(const Any::any_t& a, const Any::any_t& b) {
    bool known = false;
    bool equal = false;
    (
        [&] {
            // The types are tried in turn, and the first that fits a settles the answer. If b does
            // not hold that type, y is null and the values count as different.
            if (known) return;
            const Types* x = a.get_if<Types>();
            if (!x) return;
            known = true;
            const Types* y = b.get_if<Types>();
            equal = y && *x == *y;
        }(),
        ...);
    return equal;
}

bool same_field_value(const Any::any_t& a, const Any::any_t& b) {
    // Two empty values are equal; an empty one never equals a filled one.
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    if (a.type() != b.type()) return false;
    // The 32-bit ids (race, item, skill, ability, difficulty) share int32_t.
    return equal_as_one_of<REASON_ID, text_lines_t, CHAR_ID, std::int32_t, Data::VALET_ID, ITEM_INDEX,
                           std::shared_ptr<const Data::synthesize_candidate1_t>,
                           std::shared_ptr<const Data::synthesize_candidate2_t>, stock_item_t>(a, b);
}

// The fallback also covers a field stored under another type, so a getter never fails on a record
// of a different kind.
template <typename T>
T field_or(const hot_inf_t::fields_t& fields, HOT_FIELD key, T fallback) {
    const auto it = fields.find(key);
    if (it == fields.end()) return fallback;
    const T* value = it->second.get_if<T>();
    return value ? *value : fallback;
}

}  // namespace

std::size_t fnv1a_key_hash_t::operator()(std::int32_t key) const noexcept {
    const auto bits = static_cast<std::uint32_t>(key);
    std::uint32_t hash = fnv_offset_basis;
    // The key is hashed byte by byte from the lowest, with the xor before the multiplication as
    // FNV-1a requires. Shifting the unsigned copy keeps negative keys well defined.
    for (int shift = 0; shift < 32; shift += 8) {
        hash ^= (bits >> shift) & 0xFFu;
        hash *= fnv_prime;
    }
    return hash;
}

// --- hot_inf_t ---------------------------------------------------------------

hot_inf_t::hot_inf_t() : kind(hot_kind_empty) { init_table(); }

hot_inf_t::hot_inf_t(HOT_KIND kind_) : kind(kind_) { init_table(); }

hot_inf_t::hot_inf_t(shared_wstring_t text) : kind(hot_kind_text) {
    init_table();
    fields[hot_texts] = text_lines_t {std::move(text)};
}

hot_inf_t::hot_inf_t(gameid::RACE_ID race) : kind(hot_kind_race) {
    init_table();
    fields[hot_race] = race;
}

hot_inf_t::hot_inf_t(gameid::ITEM_ID item, const stock_item_t& stock) : kind(hot_kind_stock_item) {
    init_table();
    fields[hot_item] = item;
    fields[hot_stock_item] = stock;
}

hot_inf_t::hot_inf_t(Data::VALET_ID valet, gameid::RACE_ID race) : kind(hot_kind_valet) {
    init_table();
    // The zero reason is stored, not left out, because equality counts fields: a record without it
    // would differ from one that has it.
    fields[hot_reason] = REASON_ID {0};
    fields[hot_char] = static_cast<CHAR_ID>(valet);
    fields[hot_race] = race;
    fields[hot_valet] = valet;
}

void hot_inf_t::init_table() { size_table(fields); }

void hot_inf_t::set_texts(text_lines_t lines) { fields[hot_texts] = std::move(lines); }
void hot_inf_t::set_item_index(ITEM_INDEX index) { fields[hot_item_index] = index; }
void hot_inf_t::set_skill(gameid::SKILL_ID skill) { fields[hot_skill] = skill; }

CHAR_ID hot_inf_t::get_char() const { return field_or(fields, hot_char, CHAR_ID {0}); }
gameid::RACE_ID hot_inf_t::get_race() const { return field_or<gameid::RACE_ID>(fields, hot_race, 0); }
Data::VALET_ID hot_inf_t::get_valet() const { return field_or(fields, hot_valet, Data::VALET_ID {0}); }
gameid::ITEM_ID hot_inf_t::get_item() const { return field_or<gameid::ITEM_ID>(fields, hot_item, 0); }
ITEM_INDEX hot_inf_t::get_item_index() const { return field_or(fields, hot_item_index, no_item_index); }

// With equal field counts, finding each key of a in b proves that the key sets match, so b needs
// no pass of its own. The order within the tables plays no part.
bool operator==(const hot_inf_t& a, const hot_inf_t& b) {
    if (a.kind != b.kind || a.fields.size() != b.fields.size()) return false;
    for (const auto& [key, value] : a.fields) {
        const auto it = b.fields.find(key);
        if (it == b.fields.end() || !same_field_value(value, it->second)) return false;
    }
    return true;
}

// --- observables_t
// -------------------------------------------------------------

observables_t::observables_t(const std::shared_ptr<observables_t>&, core::core_t& core)
    : owner_(core.weak_from_this()) {
    size_table(values_);
    size_table(forced_kinds_);
}

// The core is held weakly, so this object does not keep it alive; once it is gone the answer is
// simply false.
bool observables_t::is_enabled() const {
    const std::shared_ptr<core::core_t> core = owner_.lock();
    return core && core->open();
}

// The game data is read only when a key is first asked for. Later calls answer the stored entry,
// so a change in the data shows only through set_value. Other keys start at 0.
observables_t::value_t& observables_t::value_entry(std::int32_t key) {
    if (const auto it = values_.find(key); it != values_.end()) return it->second;
    std::int32_t initial = 0;
    if (key == key_money) {
        initial = Data::money();
    } else if (key == key_karuma) {
        initial = GetScriptVar(karuma_variable);
    }
    return values_.try_emplace(key, initial).first->second;
}

void observables_t::set_value(std::int32_t key, std::int32_t value) {
    // A value that arrives while the core is closed is dropped, not kept for later.
    if (!is_enabled()) return;
    (void)value_entry(key).set(value);
}

// Each kind's next publish goes through even if the record is unchanged. Forcing twice before that
// still forces only one.
void observables_t::force_all() {
    for (std::int32_t kind = 0; kind < hot_kind_count; ++kind) forced_kinds_.insert(kind);
}

void observables_t::publish(const hot_inf_t& record) {
    if (!is_enabled()) return;
    // erase both tests and uses up the mark. It comes after the enabled check, so a publish to a
    // closed core leaves the mark in place.
    if (forced_kinds_.erase(record.kind) == 0) {
        // Publishing the current record itself ends here without a comparison, which would call it
        // different if a field held a type that same_field_value does not know.
        if (&record == &highlighted_.get()) return;
        if (record == highlighted_.get()) return;
    }
    // The record is stored before the notice goes out, so an observer that reads it back finds the
    // new one.
    highlighted_.value() = record;
    highlighted_.notify();
}

}  // namespace orvik::UI
