#include "data/skill_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/record_range.h"

namespace orvik::Info {

namespace {

// A 32-bit float to a signed 32-bit integer, truncated: out-of-range values
// take the nearer limit and NaN gives 0, where a plain conversion is undefined.
std::int32_t saturate_to_int32(float value) {
    if (std::isnan(value)) return 0;
    // 2^31 is exact in a float; every float below it fits.
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

void synthesisinf_t::normalize_t::operator()(synthesisinf_t* first, synthesisinf_t* last) const {
    for (synthesisinf_t* r = first; r != last; ++r) {
        if (r->second < r->first) {
            const gameid::RACE_ID low = r->second;
            r->second = r->first;
            r->first = low;
        }
    }
}

effect_table_t& effect_table() {
    static effect_table_t table(u"btEffect");
    return table;
}

item_table_t& item_table() {
    static item_table_t table(u"btItem");
    return table;
}

condition_table_t& condition_table() {
    static condition_table_t table(u"btCondition");
    return table;
}

synthesis_table_t& synthesis_table() {
    static synthesis_table_t table(u"btSynthesis");
    return table;
}

const effectinf_t* find_effectinf(Motion::EFFECT_ID id) { return effect_table().find(id); }

const iteminf_t* find_iteminf(gameid::ITEM_ID id) { return item_table().find(id); }

const conditioninf_t* find_conditioninf(CONDITION_ID id) { return condition_table().find(id); }

const synthesisinf_t* find_synthesis(gameid::RACE_ID a, gameid::RACE_ID b) {
    return synthesis_table().find(make_synthesiskey(std::min(a, b), std::max(a, b)));
}

namespace Active {

active_table_t& active_table() {
    static active_table_t table(u"btActive");
    return table;
}

std::span<const activeinf_t> find_activeinf(gameid::SKILL_ID id) { return key_range(active_table(), id); }

std::int32_t resolve_amount(const activeinf_t& row, std::int32_t& fixed, float current, float maximum) {
    const std::int32_t amount = row.amount;
    if (row.flags & flags::fixed_amount) {
        fixed = amount;
        return 0;
    }
    fixed = 0;
    if (amount >= 0) return amount;
    // A percentage of the current value, kept in 32-bit floats as the game
    // computes it, so that results round alike.
    const float top = maximum > 0.0f ? maximum : 0.0f;
    const float base = current < 0.0f ? 0.0f : (current > top ? top : current);
    return saturate_to_int32(std::floor(static_cast<float>(amount) * base * -0.01f));
}

}  // namespace Active

namespace Passive {

passive_table_t& passive_table() {
    static passive_table_t table(u"btPassive");
    return table;
}

std::span<const passiveinf_t> find_by_owner(std::int32_t owner) { return key_range(passive_table(), owner); }

}  // namespace Passive

}  // namespace orvik::Info
