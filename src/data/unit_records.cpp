/*
 * Owns the record tables for races, mastery, actors, levels, difficulties and names, and settles
 * what a lookup answers when the key has no record. Each table is a static object created at the
 * first call of its accessor and shared from then on. Plain find functions for races, mastery and
 * actors pass on the table's answer, while the defaulting ones put a constant record in place of
 * null. The level table goes further: it computes records beyond its rows and keeps them, with the
 * level caps, until it is loaded or released again.
 */
#include "data/unit_records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "data/battle_texts.h"
#include "olib/puppet.h"
#include "platform/format.h"

namespace orvik::Info {

namespace {

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

// Tuning values of group 0: the level caps of kind 0 and of the other kind.
constexpr std::int32_t tuning_level_cap = 9;
constexpr std::int32_t tuning_level_cap_other = 10;

// Saturates instead of wrapping; callers do their sums in 64 bits and narrow only here.
std::int32_t clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, int32_min, int32_max)); }

}  // namespace

void raceinf_t::order_t::operator()(raceinf_t* first, raceinf_t* last) const {
    recorde_order_t<raceinf_t, std::int32_t, 1, &raceinf_t::order>{}(first, last);
    // Doubles jump in place, so it must run once per set of records: a second pass would turn a
    // stored 3 into 12. The result is narrowed to 16 bits, so stored values have to lie within
    // -16384 to 16383.
    for (raceinf_t* r = first; r != last; ++r) r->jump = static_cast<std::int16_t>(r->jump * 2);
}

// A name that fills the whole array has no terminator, and then the array's size ends it. The view
// points into the record and must not outlive it.
std::string_view actorinf_t::sprite_name() const {
    const void* end = std::memchr(sprite, 0, sizeof sprite);
    return std::string_view(sprite, end ? static_cast<const char*>(end) - sprite : sizeof sprite);
}

std::string actorinf_t::model_name() const {
    const std::string_view name = sprite_name();
    if (!(flags & actor_numbered_name)) return std::string(name);
    // A name from a data file goes through the checked formatter only; one
    // that does not take exactly one number is looked for as it stands.
    const platform::fmt_arg_t zero(0);
    std::string out;
    // Returns a fresh copy of the name rather than out, which may hold part of the text after a
    // failed format.
    if (!platform::vformat_append(out, name, std::span<const platform::fmt_arg_t>(&zero, 1)).ok())
        return std::string(name);
    return out;
}

std::u16string_view nameinf_t::text() const {
    const char16_t* end = std::find(name, name + std::size(name), u'\0');
    return std::u16string_view(name, static_cast<std::size_t>(end - name));
}

level_table_t::level_table_t(std::u16string name, btConfig::table_t& config)
    : fld_t(std::move(name)), config_(config) {}

// The cached records and caps derive from the old rows, so they are dropped before the new ones
// come in.
void level_table_t::load() {
    forget();
    fld_t::load();
}

void level_table_t::release() {
    forget();
    fld_t::release();
}

// Ends the life of every record find computed for a level outside the table; pointers to them must
// not be kept across load or release.
void level_table_t::forget() {
    extrapolated_.clear();
    max_level_[0].reset();
    max_level_[1].reset();
}

// Never returns null. A level inside the table is simply its row index; others get a record made
// on first request and reused afterwards.
const levelinf_t* level_table_t::find(std::int32_t level) {
    const levelinf_t* first = begin();
    const std::int64_t n = static_cast<std::int64_t>(size());
    if (level >= 0 && level < n) return first + level;
    std::unique_ptr<levelinf_t>& slot = extrapolated_[level];
    if (!slot) {
        // Extends the nearest end row by 1 experience per level. With rows 0 to 99, level 102
        // copies row 99 and adds 3, and level -2 copies row 0 and subtracts 2. An empty table
        // starts from an all-zero record, and level 5 gets 6.
        levelinf_t record{};
        if (n > 0) record = level < 0 ? first[0] : first[n - 1];
        const std::int64_t past = level < 0 ? level : level - (n - 1);
        // Far from the table the total would leave 32 bits: it stops at the limit.
        record.experience = clamp32(record.experience + past);
        slot = std::make_unique<levelinf_t>(record);
    }
    return slot.get();
}

// The last row index, lowered to the configured cap but not below 1: with 100 rows a cap of 50
// gives 50, a cap of 200 gives 99 and a cap of 0 gives 1. Every kind but 0 shares the second slot.
// The answer is cached, so a later change of the tuning value is not seen until the table is
// loaded or released.
std::int32_t level_table_t::max_level(std::int32_t kind) {
    const std::int64_t top = static_cast<std::int64_t>(size()) - 1;
    std::optional<std::int32_t>& cached = max_level_[kind == 0 ? 0 : 1];
    if (!cached) {
        const std::int32_t cap = config_.get_int(kind == 0 ? tuning_level_cap : tuning_level_cap_other, int32_max);
        cached = top >= cap ? std::max(cap, 1) : clamp32(top);
    }
    return *cached;
}

std::int32_t level_table_t::level_of_experience(std::int64_t experience) {
    if (experience <= 0) return clamp32(experience + 1);
    const levelinf_t* first = begin();
    const levelinf_t* last = end();
    if (first == last) return clamp32(experience - int32_max);
    // The level is the row before the first one whose total exceeds the experience. With totals 0,
    // 0, 10, 30, experience 10 stops at row 3 and gives level 2. The totals must not fall from row
    // to row, because the scan ends at the first larger one.
    const levelinf_t* above =
        std::find_if(first, last, [experience](const levelinf_t& r) { return r.experience > experience; });
    if (above != last) return clamp32((above - first) - 1);
    // Past the table each level costs 1. The total is positive here, so the
    // only overflow is upward, and it saturates.
    std::int64_t beyond = 0;
    std::int64_t level = 0;
    // Mirrors find beyond the last row: if row 99 holds 1000, experience 1003 is 3 beyond and
    // gives level 102.
    if (__builtin_sub_overflow(experience, static_cast<std::int64_t>(last[-1].experience), &beyond) ||
        __builtin_add_overflow(beyond, static_cast<std::int64_t>(last - first) - 1, &level))
        return int32_max;
    return clamp32(level);
}

race_table_t& race_table() {
    static race_table_t table(u"btRace");
    return table;
}
master_table_t& master_table() {
    static master_table_t table(u"btMaster");
    return table;
}
actor_table_t& actor_table() {
    static actor_table_t table(u"btActor");
    return table;
}
level_table_t& level_table() {
    static level_table_t table(u"btLevel");
    return table;
}
difficulty_table_t& difficulty_table() {
    static difficulty_table_t table(u"btDifficulty");
    return table;
}
name_table_t& name_table() {
    static name_table_t table(u"btName");
    return table;
}

const raceinf_t* find_raceinf(gameid::RACE_ID id) { return race_table().find(id); }

// Stands in for a race without a record. Its order is the largest 32-bit value, so such units come
// last when sorted ascending by race order.
const raceinf_t& default_raceinf() {
    static const raceinf_t record = [] {
        raceinf_t r{};
        r.valet_value = int32_max;
        r.base_value_74 = 100;
        r.move_land = 1;
        r.order = int32_max;
        return r;
    }();
    return record;
}

const raceinf_t* get_raceinf(gameid::RACE_ID id) {
    const raceinf_t* r = find_raceinf(id);
    return r ? r : &default_raceinf();
}

namespace Master {
const masterinf_t* find_masterinf(gameid::RACE_ID id) { return master_table().find(id); }
}  // namespace Master

const actorinf_t* find_actorinf(std::int32_t id) { return actor_table().find(id); }

const actorinf_t& default_actorinf() {
    static const actorinf_t record = [] {
        actorinf_t r{};
        r.kind = 'S';
        constexpr char name[] = "unit\\ch001";
        // The size of the array includes the terminator, so sprite_name finds the end of the
        // copied name.
        std::memcpy(r.sprite, name, sizeof name);
        r.height = 4.0f;
        r.size = 1.75f;
        r.scale = 1.0f;
        return r;
    }();
    return record;
}

const actorinf_t* find_actorinf_or_default(std::int32_t id) {
    const actorinf_t* r = find_actorinf(id);
    return r ? r : &default_actorinf();
}

// Works on a separate puppet record; the flag is cleared there and the actor stays unchanged.
bool actor_model_exists(const actorinf_t& actor) {
    puppet_record_t record;
    record.kind = static_cast<std::uint32_t>(actor.kind);
    record.name = actor.model_name();
    // Already formatted above: the check must not format it a second time.
    record.flags = actor.flags & ~puppet_flag_formatted;
    return resource_record_exists(record);
}

const levelinf_t* find_levelinf(std::int32_t level) { return level_table().find(level); }
std::int32_t max_level(std::int32_t kind) { return level_table().max_level(kind); }
std::int32_t level_of_experience(std::int64_t experience) { return level_table().level_of_experience(experience); }

const difficultyinf_t& default_difficultyinf() {
    static const difficultyinf_t record{};
    return record;
}

// Never returns null. Both searches are binary, so the table has to be sorted by ascending id.
const difficultyinf_t* find_difficultyinf(DIFFICULTY_ID difficulty) {
    difficulty_table_t& table = difficulty_table();
    const difficultyinf_t* first = table.begin();
    const difficultyinf_t* last = table.end();
    if (first == last) return &default_difficultyinf();
    const auto key_less = [](const difficultyinf_t& r, DIFFICULTY_ID d) { return r.id < d; };
    if (difficulty > 0) {
        // The largest key not above it; when every key is above, the last.
        const difficultyinf_t* above = std::upper_bound(
            first, last, difficulty, [](DIFFICULTY_ID d, const difficultyinf_t& r) { return d < r.id; });
        // With keys -2, 1 and 3, difficulty 2 gets record 1. With only 3 and 5, difficulty 1 has
        // nothing at or below it and gets 5.
        return above == first ? last - 1 : above - 1;
    }
    const difficultyinf_t* at = std::lower_bound(first, last, difficulty, key_less);
    // A negative difficulty takes the smallest key not below it: with keys -2 and 1, -1 gets
    // record 1. If all keys are below, it gets the first.
    if (difficulty < 0) return at == last ? first : at;
    // lower_bound has already passed the negative keys, so only a record with id exactly 0
    // qualifies here.
    return at != last && at->id <= 0 ? at : &default_difficultyinf();
}

std::vector<difficulty_choice_t> difficulty_choices(DIFFICULTY_ID current) {
    std::vector<difficulty_choice_t> out;
    for (const DIFFICULTY_ID d : {1, 0, -1, -2}) {
        // The all-zero default counts as normal's record: normal is always offered.
        if (find_difficultyinf(d)->id != d && d != current) continue;
        const text_holder_t* text = find_bt_text(difficulty_text_group, d);
        // A difficulty without a text is still offered, with an empty name.
        out.push_back({text ? text->wide() : shared_wstring_t(), d});
    }
    return out;
}

}  // namespace orvik::Info
