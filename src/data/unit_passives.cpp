/*
 * Gathers the passive records that apply to a unit into a map keyed by efficacy, and works out
 * from that map and the race's mastery record which skills the unit can use. Control starts at
 * efficacy_map, which fills passive_cache on first use through collect_passives and
 * build_efficacy_map. get_skills then hands the map to base_skills for the candidate list and to
 * usable_skills for the level filter and the granted skills. The collection order matters beyond
 * the map, because the first passive granting a skill decides its tag. The equipment rules at the
 * end use none of this and go by item id bits and race flags.
 */
#include "data/unit_passives.h"

#include <algorithm>
#include <iterator>

#include "data/stock_items.h"
#include "data/unit.h"

namespace orvik::Data {

namespace {

using Info::Passive::EFFICACY_ID;
namespace owners = Info::Passive::owners;

constexpr std::int32_t first_element = 1;
constexpr std::int32_t last_element = 5;
// Mastery rates are stored in percent.
constexpr double unit_passives_percent = 0.01;
constexpr double granted_rate = 1.0;

// Item categories by who may equip them.
constexpr std::uint8_t human_category_first = 17;
constexpr std::uint8_t human_category_last = 19;
// Category 19 lies in both ranges, so an item of it can pass the human rule as well as the valet
// rule.
constexpr std::uint8_t valet_category_first = 19;
constexpr std::uint8_t valet_category_last = 20;
// Equip classes from this up are restricted.
constexpr std::uint8_t restricted_class = 0x20;
// Each of these bits is at least restricted_class, so a class carrying one of them is restricted.
// A class may carry several: 0x60 holds both race bits, and either matching race flag is then
// enough.
constexpr std::uint8_t class_for_race_bit_0 = 0x20;
constexpr std::uint8_t class_for_race_bit_1 = 0x40;
constexpr std::uint8_t class_for_valets = 0x80;
constexpr std::int32_t equip_class_shift = 16;

// Skill 0 stands for an empty slot and gives an empty run without a table lookup.
std::span<const Info::Active::activeinf_t> actives_of(gameid::SKILL_ID skill) {
    return skill != 0 ? Info::Active::find_activeinf(skill) : std::span<const Info::Active::activeinf_t> {};
}

// The entry borrows the rows as a pointer pair and copies none of them. An empty run leaves first
// equal to last, so first must not be read before that is checked.
mastered_active_t usable(std::span<const Info::Active::activeinf_t> rows, double rate, std::int32_t source) {
    return {rows.data(), rows.data() + rows.size(), rate, source};
}

}  // namespace

// --- collection ------------------------------------------------------------

void append_passives_of(std::vector<static_passive_t>& out, std::int32_t owner) {
    for (const Info::Passive::passiveinf_t& record : Info::Passive::find_by_owner(owner)) out.emplace_back(&record);
}

// Adds to whatever block.first already holds, so it expects a freshly made block; a second run
// would enter each record twice.
void build_efficacy_map(passive_block_t& block) {
    efficacy_map_t& map = block.first;
    map.reserve(block.second.size());
    for (const static_passive_t& passive : block.second) {
        const Info::Passive::passiveinf_t* record = passive.record();
        if (!record) continue;
        // Inserted after the last entry of its efficacy, so that entries of
        // one efficacy keep the collection order ("the first passive" that
        // grants a skill names its tag).
        auto [first, last] = map.equal_range(record->efficacy);
        if (first == last) {
            map.emplace(record->efficacy, record);
        } else {
            // The loop leaves hint on the last entry of this efficacy, one before the end of the
            // range. With A and B present it stops at B, and the new record goes in behind B.
            auto hint = first;
            for (auto it = first; it != last; ++it) hint = it;
            map.emplace_hint(hint, record->efficacy, record);
        }
    }
}

// The order of these steps becomes the order within each efficacy. When the race and a carried
// item grant the same skill, the race's passive comes first and its tag is kept.
void unit_t::collect_passives(std::vector<static_passive_t>& out, const Info::raceinf_t& race_record) const {
    out.reserve(out.size() + passive_reserve);
    if (race != 0) append_passives_of(out, race);
    append_passives_of(out, owners::every_unit);
    // The element is an offset into the owner keys: element 3 reads owner element_base + 3. A
    // value outside 1 to 5 must not get there, since it would address some other owner.
    if (race_record.element >= first_element && race_record.element <= last_element) {
        append_passives_of(out, owners::element_base + race_record.element);
    }
    for (const carry_on_items_t::item_ptr& item : carried().items()) {
        if (item && !item->consumed() && item->item() != 0) append_passives_of(out, item->item());
    }
    if (const std::int32_t own = own_passive(); own != 0) append_passives_of(out, own);
}

// The passives of the kind go in ahead of the common ones, so their grants take precedence over
// those of the race when tags are chosen.
void human_t::collect_passives(std::vector<static_passive_t>& out, const Info::raceinf_t& race_record) const {
    append_passives_of(out, owners::every_human);
    unit_t::collect_passives(out, race_record);
}

void valet_t::collect_passives(std::vector<static_passive_t>& out, const Info::raceinf_t& race_record) const {
    append_passives_of(out, owners::every_valet);
    append_passives_of(out, owners::every_valet_2);
    unit_t::collect_passives(out, race_record);
}

// The block is completed before it is stored, so an exception midway leaves the cache empty and
// the next call starts over. A change of race, carried items or own passive shows up only once
// passive_cache has been emptied. The returned reference lasts as long as that block does.
const efficacy_map_t& unit_t::efficacy_map() {
    if (!passive_cache) {
        auto block = std::make_shared<passive_block_t>();
        // get_raceinf answers with a default record for an unknown race, never with null, so it
        // can be dereferenced directly.
        collect_passives(block->second, *Info::get_raceinf(race));
        build_efficacy_map(*block);
        passive_cache = std::move(block);
    }
    return passive_cache->first;
}

passive_range_t unit_t::passives_of(Info::Passive::EFFICACY_ID efficacy) {
    return efficacy_map().equal_range(efficacy);
}

bool unit_t::has_efficacy(Info::Passive::EFFICACY_ID efficacy) { return efficacy_map().count(efficacy) != 0; }

// --- skills ----------------------------------------------------------------

std::vector<skill_entry_t> mastery_skills(gameid::RACE_ID race, const efficacy_map_t& efficacies) {
    std::vector<skill_entry_t> out;
    const Info::Master::masterinf_t* master = Info::find_masterinf(race);
    if (!master) return out;
    out.reserve(skill_list_reserve);
    const auto [first49, end49] = efficacies.equal_range(EFFICACY_ID::skill_by_index);
    if ((master->flags & Info::Master::master_skills_from_passives) && first49 != end49) {
        // Starting from 1, the A values can only lower k. Values 2 and 3 leave it at 1, and a
        // single 0 brings it to 0. A value of -1 gives k = -1, which selects neither column and
        // leads on to the mastery slots.
        std::int32_t k = 1;
        for (auto it = first49; it != end49; ++it) {
            // Copied out of the packed record before it is compared.
            if (it->second) k = std::min(k, std::int32_t{it->second->a});
        }
        if (k == 0 || k == 1) {
            for (auto [it, end] = efficacies.equal_range(EFFICACY_ID::skills_by_id); it != end; ++it) {
                const Info::Passive::passiveinf_t* p = it->second;
                if (!p) continue;
                const gameid::SKILL_ID skill = k == 0 ? p->a : p->b;
                if (skill != 0) {
                    out.push_back({skill, skill_level_lowest, skill_level_unbounded, granted_rate, skill_source_race});
                }
            }
            if (!out.empty()) return out;
        }
    }
    for (const Info::Master::master_skill_t& slot : master->skills) {
        if (slot.skill == 0) continue;
        // The rate is narrowed to a 32-bit float before the multiplication in double, so it
        // carries float precision; a stored 50 becomes 0.5.
        out.push_back({slot.skill, slot.min_level, slot.level_limit,
                       static_cast<double>(static_cast<float>(slot.rate)) * unit_passives_percent, skill_source_race});
    }
    return out;
}

std::vector<mastered_active_t> usable_skills(const std::vector<skill_entry_t>& base, std::int32_t skill_level,
                                             const efficacy_map_t& efficacies) {
    std::vector<mastered_active_t> out;
    out.reserve(skill_list_reserve);
    for (const skill_entry_t& entry : base) {
        // Written as a negated comparison so that a rate that is not a number is dropped too; rate
        // <= 0.0 would let it through.
        if (!(entry.rate > 0.0)) continue;
        // The upper limit is exclusive: a band of 10 to 20 takes level 10 and refuses level 20.
        const bool in_band = entry.min_level <= skill_level && skill_level < entry.level_limit;
        if (entry.source == skill_source_valet || in_band) {
            out.push_back(usable(actives_of(entry.skill), entry.rate, entry.source));
        }
    }
    // Granted skills: one entry per skill, the greatest rate of its grants
    // and the tag of the first grant.
    const std::size_t kept = out.size();
    for (auto [it, end] = efficacies.equal_range(EFFICACY_ID::grants_skill); it != end; ++it) {
        const Info::Passive::passiveinf_t* p = it->second;
        if (!p || p->a == 0 || !(p->value > 0.0)) continue;
        const auto rows = actives_of(p->a);
        if (rows.empty()) continue;
        // Skills are matched by the address of their first active record. The empty runs skipped
        // above would have no such address to compare.
        const auto known = std::find_if(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end(),
                                        [&](const mastered_active_t& s) { return s.first == rows.data(); });
        if (known != out.end()) {
            // The record is packed: its rate is copied, never bound by reference.
            const double rate = p->value;
            // Only the rate is raised and the source stays. Grants of 0.3 with tag 7 and then 0.5
            // with tag 9 end as rate 0.5 with tag 7.
            known->rate = std::max(known->rate, rate);
        } else {
            out.push_back(usable(rows, p->value, p->c));
        }
    }
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end(),
                     [](const mastered_active_t& x, const mastered_active_t& y) {
                         // Each entry past kept has at least one record, so first can be read.
                         // Base entries may have none, which is why the sort must not be widened
                         // to the whole list.
                         return x.first->number < y.first->number;
                     });
    return out;
}

std::vector<skill_entry_t> unit_t::base_skills(const efficacy_map_t& efficacies) const {
    return mastery_skills(race, efficacies);
}

// The extra skill goes last, so master_level, which stops at the first match, reports the race's
// entry when both name the same skill. The source is set on a copy, whatever the stored entry
// says.
std::vector<skill_entry_t> valet_t::base_skills(const efficacy_map_t& efficacies) const {
    std::vector<skill_entry_t> out = unit_t::base_skills(efficacies);
    if (extra_skill.skill != 0) {
        skill_entry_t own = extra_skill;
        own.source = skill_source_valet;
        out.push_back(own);
    }
    return out;
}

// The list is built anew at each call; only the efficacy map is cached. A changed skill level
// therefore takes effect at once.
std::vector<mastered_active_t> unit_t::get_skills() {
    const efficacy_map_t& efficacies = efficacy_map();
    return usable_skills(base_skills(efficacies), level_state.skill_level.value, efficacies);
}

// Looks at the mastery slots alone, ignoring level band, rate and passives, so it can be true for
// a skill that get_skills leaves out, and the reverse.
bool race_has_active(gameid::RACE_ID race, gameid::SKILL_ID skill) {
    if (skill == 0) return false;
    const Info::Master::masterinf_t* master = Info::find_masterinf(race);
    if (!master) return false;
    return std::any_of(std::begin(master->skills), std::end(master->skills),
                       [skill](const Info::Master::master_skill_t& slot) { return slot.skill == skill; });
}

bool unit_t::has_active(gameid::SKILL_ID skill) const { return race_has_active(race, skill); }

bool valet_t::has_active(gameid::SKILL_ID skill) const {
    // Zero is ruled out first, because an empty extra_skill also holds 0 and would match.
    if (skill != 0 && extra_skill.skill == skill) return true;
    return unit_t::has_active(skill);
}

skill_entry_t extra_skill_entry(gameid::SKILL_ID skill, std::int32_t min_level, double rate) {
    // Clamped in 32 bits before narrowing: 40000 becomes 32767 instead of wrapping to a negative
    // level, and -5 becomes 1.
    const auto lowest = static_cast<std::int16_t>(std::clamp<std::int32_t>(min_level, 1, skill_level_unbounded));
    return {skill, lowest, skill_level_unbounded, rate, skill_source_valet};
}

bool human_t::set_extra_skill(std::int32_t, gameid::SKILL_ID, std::int32_t, double) { return false; }

// Overwrites the one slot there is. Passing skill 0 empties it, since base_skills skips an extra
// skill of 0. With any flag but 0 nothing is stored.
bool valet_t::set_extra_skill(std::int32_t flag, gameid::SKILL_ID skill, std::int32_t min_level, double rate) {
    if (flag != 0) return false;
    extra_skill = extra_skill_entry(skill, min_level, rate);
    return true;
}

// Goes through get_skills, so the level band counts and granted skills are included, unlike in
// has_active.
bool is_master_skill(unit_t& unit, gameid::SKILL_ID skill) {
    const auto rows = actives_of(skill);
    if (rows.empty()) return false;
    const std::vector<mastered_active_t> skills = unit.get_skills();
    return std::any_of(skills.begin(), skills.end(),
                       [&](const mastered_active_t& s) { return s.first == rows.data(); });
}

// Searches the list before the band and rate filter, so a skill the unit is still too low for is
// found. Skills granted through usable_skills are not part of this list.
std::int32_t master_level(unit_t& unit, gameid::SKILL_ID skill) {
    for (const skill_entry_t& entry : unit.base_skills(unit.efficacy_map())) {
        if (entry.skill == skill) return entry.min_level;
    }
    return no_master_level;
}

// --- equipment -------------------------------------------------------------

std::uint8_t item_equip_class(gameid::ITEM_ID item) noexcept {
    // The cast to 8 bits cuts off the category part above: id 0x11200005 shifts to 0x1120 and
    // gives class 0x20.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(item) >> equip_class_shift);
}

bool human_rule_can_equip(const Info::iteminf_t& item, const Info::raceinf_t* race) {
    const std::uint8_t category = item_category(item.id);
    if (category < human_category_first || category > human_category_last) return false;
    const std::uint8_t equip_class = item_equip_class(item.id);
    // Open classes pass before the race is looked at, so a null race matters only for restricted
    // ones.
    if (equip_class < restricted_class) return true;
    if (!race) return false;
    return ((race->flags & Info::race_equips_class_20) && (equip_class & class_for_race_bit_0)) ||
           ((race->flags & Info::race_equips_class_40) && (equip_class & class_for_race_bit_1));
}

bool valet_rule_can_equip(const Info::iteminf_t& item) {
    const std::uint8_t category = item_category(item.id);
    if (category < valet_category_first || category > valet_category_last) return false;
    const std::uint8_t equip_class = item_equip_class(item.id);
    return equip_class < restricted_class || (equip_class & class_for_valets) != 0;
}

// Uses find_raceinf, which can give null, rather than the default record; the rule handles the
// null itself.
bool human_t::can_equip(const Info::iteminf_t& item) const { return human_rule_can_equip(item, Info::find_raceinf(race)); }

bool valet_t::can_equip(const Info::iteminf_t& item) const { return valet_rule_can_equip(item); }

// The human flag is tested first, so a race with both flags follows the human rule only. A race
// with neither can equip nothing.
bool race_can_equip(const Info::iteminf_t& item, const Info::raceinf_t& race_record) {
    if (race_record.flags & Info::race_human) return human_rule_can_equip(item, &race_record);
    if (race_record.flags & Info::race_valet) return valet_rule_can_equip(item);
    return false;
}

}  // namespace orvik::Data
