/*
 * Creates valets and fuses two of them, drawing chance values from two process-wide engines and
 * parameters from story script calls. Creation takes a local engine off the shared one and fills
 * the fields in a fixed order of draws. A fusion goes through a check, a preview object that
 * copies what it needs from both parents, an optional skill choice on a copy of that preview, and
 * finally the step that writes to the base and deletes the material. Up to that last step neither
 * parent's fields are assigned, so a preview can be dropped or rebuilt freely.
 */
#include "data/valet_creation.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "data/battle_texts.h"
#include "data/skill_records.h"
#include "data/unit_passives.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace orvik::Data {

namespace {

using Info::Passive::EFFICACY_ID;

constexpr std::int32_t config_group_0 = 0;
constexpr double default_empty_skill_rate = 1.0;
// With this fallback chance() is false, so a missing tuning entry means the rare passive is not
// drawn.
constexpr double default_rare_passive_percent = 0.0;
constexpr double percent = 0.01;
// Keeps the low two bits, giving 0..3, which matches the four slots of param4_t; the mask and the
// array size must change together.
constexpr std::uint32_t heredity_slot_mask = 3;

constexpr const char* individual_param_function = "GetIndividualParam";
constexpr const char* heredity_param_function = "GetHeredityParam";
constexpr const char* kotodama_function = "CheckKotodama";
constexpr const char* stage_variable = "StageId";

// Seeded once, on first use, and never again: a reset of the units keeps
// the sequences going.
random_t& creation_engine() {
    static random_t engine;
    return engine;
}

random_t& word_engine() {
    static random_t engine;
    return engine;
}

// A tuning entry of any numeric kind as a double.
double entry_as_double(const btConfig::entry_t& entry, double fallback) {
    // An entry that holds 0 is returned as 0; the fallback applies just to an entry whose type is
    // none of the three numeric kinds.
    switch (entry.type) {
    case btConfig::entry_t::signed_int: return static_cast<double>(entry.i);
    case btConfig::entry_t::unsigned_int: return static_cast<double>(entry.u);
    case btConfig::entry_t::real: return entry.d;
    default: return fallback;
    }
}

// A script number as a 32-bit integer: truncated toward zero, saturated at
// the ends of the range, 0 for not-a-number.
std::int32_t script_number_to_int(double value) {
    if (std::isnan(value)) return 0;
    // Both ends are tested before the cast because converting an out-of-range double to an integer
    // is undefined in C++. So 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

// Narrows a 64-bit sum by clamping, so a large total shows as the 32-bit maximum instead of
// wrapping to a negative number.
std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Adds in 64 bits, where four 32-bit values cannot overflow: four times 2147483647 is 8589934588.
// Callers compare or clamp the wide sum before narrowing it.
std::int64_t sum_of(const param4_t& params) {
    std::int64_t sum = 0;
    for (const std::int32_t p : params) sum += p;
    return sum;
}

// Calls a global script function that answers one table of four integers.
param4_t call_for_int4(const char* function, const std::function<int(lua_State*)>& push_arguments) {
    // Stays four zeros unless the result reader below runs, which is how a failed call ends in
    // zeros. The argument callback pushes its values and returns how many it pushed; null means no
    // arguments.
    param4_t out {};
    const ScriptErrorCountKeeper keep;
    (void)CallScriptFunctionOnStack(GetScriptHost(), function, push_arguments, 1,
                                    [&out](lua_State* L, int first) { out = read_lua_int4(L, first); });
    return out;
}

bool list_has_skill(const std::vector<skill_entry_t>& list, gameid::SKILL_ID skill) {
    return std::any_of(list.begin(), list.end(), [skill](const skill_entry_t& e) { return e.skill == skill; });
}

// The mastery record's own and rare passive, each when not 0.
void append_mastery_candidates(std::vector<std::int32_t>& out, gameid::RACE_ID race) {
    const Info::Master::masterinf_t* master = Info::find_masterinf(race);
    if (!master) return;
    for (const std::int32_t key :
         {static_cast<std::int32_t>(master->own_passive), static_cast<std::int32_t>(master->rare_passive)}) {
        // The own passive goes in before the rare one, and the order matters because synthesize
        // picks a candidate by position. Skipping a key already present keeps a passive from
        // counting twice in that pick.
        if (key != 0 && std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
    }
}

void append_candidate(std::vector<std::int32_t>& out, std::int32_t key) {
    if (key != 0 && std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
}

// Adds the A, B, C and D values of the valet's efficacy-44 passives in;
// wrapping, as 32-bit sums do.
void add_heredity_bonus(param4_t& bonus, valet_t& valet) {
    const passive_range_t range = valet.passives_of(EFFICACY_ID::heredity_bonus);
    for (auto it = range.first; it != range.second; ++it) {
        const Info::Passive::passiveinf_t* record = it->second;
        const std::int32_t values[4] = {record->a, record->b, record->c, record->d};
        for (std::size_t i = 0; i < bonus.size(); ++i) {
            // The sum goes through unsigned because signed overflow is undefined; 2147483647 plus
            // 1 becomes -2147483648. The bonus accumulates, so calling this for each parent adds
            // both sets together.
            bonus[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bonus[i]) +
                                                 static_cast<std::uint32_t>(values[i]));
        }
    }
}

heredity_source_t source_of(const std::shared_ptr<valet_t>& valet) {
    if (!valet) throw std::invalid_argument("A fusion needs two valets.");
    // Copies the inherited parameters as they are now and holds shared ownership, so the raw
    // pointer stays valid for as long as the source does.
    return {valet->heredity_params, valet, valet.get()};
}

// Puts "StageId" back when the call is over, whatever happened in it.
class stage_id_restorer_t {
public:
    explicit stage_id_restorer_t(std::int32_t value) : value_(value) {}
    ~stage_id_restorer_t() { SetScriptVar(stage_variable, value_); }
    // Not copyable, since a second object would write the variable once more when it is destroyed.
    stage_id_restorer_t(const stage_id_restorer_t&) = delete;
    stage_id_restorer_t& operator=(const stage_id_restorer_t&) = delete;

private:
    std::int32_t value_;
};

}  // namespace

std::uint32_t random64() { return word_engine().next(); }

random_t next_creation_engine() {
    // The shared engine moves one step per call however many draws the local copy makes later, so
    // extra draws for one valet do not shift the sequence of the next.
    random_t& engine = creation_engine();
    (void)engine.next();
    return random_t(engine.state());
}

bool chance(double probability, random_t& engine) {
    if (probability >= 1.0) return true;
    // Written as a negated comparison so that not-a-number also gives false. Neither early return
    // draws from the engine, so certain and impossible chances leave its sequence where it was.
    if (!(probability > 0.0)) return false;
    return engine.uniform() < probability;
}

std::int32_t pick_own_passive(random_t& engine, gameid::RACE_ID race) {
    const Info::Master::masterinf_t* master = Info::find_masterinf(race);
    return master ? draw_master_ability(*master, engine) : 0;
}

std::int32_t draw_master_ability(const Info::Master::masterinf_t& master, random_t& engine) {
    const auto own = static_cast<std::int32_t>(master.own_passive);
    const auto rare = static_cast<std::int32_t>(master.rare_passive);
    // Returns before the tuning look-up and the draw, so a record with no rare passive uses
    // nothing from the engine.
    if (rare == 0) return own;
    const double probability =
        entry_as_double(btConfig::find(config_group_rare_passive, config_rare_passive_percent),
                        default_rare_passive_percent) *
        percent;
    return chance(probability, engine) ? rare : own;
}

param4_t one_hot_heredity(random_t& engine) {
    param4_t params {};
    params[engine.next() & heredity_slot_mask] = 1;
    return params;
}

skill_entry_t empty_skill_entry() {
    const double rate =
        entry_as_double(btConfig::find(config_group_0, config_empty_skill_rate), default_empty_skill_rate);
    return {0, skill_level_lowest, skill_level_unbounded, rate, 0};
}

param4_t read_lua_int4(lua_State* L, int index) {
    param4_t out {};
    if (!L) return out;
    // Made absolute: the look-ups below push.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    if (lua_type(L, index) != LUA_TTABLE) return out;
    for (int i = 0; i < 4; ++i) {
        // A raw read, so metamethods do not run. The type test also refuses numeric strings, which
        // Lua would otherwise convert: the table {3, "4", 2.9} gives 3, 0, 2, 0.
        lua_rawgeti(L, index, i + 1);
        if (lua_type(L, -1) == LUA_TNUMBER) out[static_cast<std::size_t>(i)] = script_number_to_int(lua_tonumber(L, -1));
        // Pops the element whether or not it was a number, so the stack height is the same after
        // each round.
        lua_pop(L, 1);
    }
    return out;
}

param4_t get_individual_param() { return call_for_int4(individual_param_function, nullptr); }

param4_t get_heredity_param(const param4_t& base, const param4_t& material, const param4_t& bonus) {
    return call_for_int4(heredity_param_function, [&](lua_State* L) {
        // The script receives three tables in the order base, material, bonus; the 3 returned
        // below must match the number pushed.
        for (const param4_t* array : {&base, &material, &bonus}) {
            push_int_array(L, std::vector<std::int32_t>(array->begin(), array->end()));
        }
        return 3;
    });
}

std::int32_t check_kotodama() {
    std::int32_t result = 0;
    const ScriptErrorCountKeeper keep;
    (void)CallScriptFunctionOnStack(GetScriptHost(), kotodama_function, nullptr, 1, [&result](lua_State* L, int first) {
        if (lua_type(L, first) == LUA_TNUMBER) result = script_number_to_int(lua_tonumber(L, first));
    });
    return result;
}

std::int32_t check_kotodama_for_stage() {
    if (GetScriptVar(stage_variable) != kotodama_stage) return check_kotodama();
    // Built before the variable is changed, so an exception from here on still restores it. The
    // result of the call is computed before the destructor runs.
    const stage_id_restorer_t restore(kotodama_stage);
    SetScriptVar(stage_variable, kotodama_stage_seen);
    return check_kotodama();
}

std::shared_ptr<valet_t> create_valet(gameid::RACE_ID race) {
    // 1. Every own field zero, no name (the constructor's doing), an empty
    // extra skill.
    std::shared_ptr<valet_t> valet = pre_shared::make_shared<valet_t>(race);
    valet->extra_skill = empty_skill_entry();
    // 2. An engine of this valet's own.
    random_t local = next_creation_engine();
    // 3. to 8.
    valet->serial = next_serial();
    valet->random_word = random64();
    valet->individual_params = get_individual_param();
    // Takes the first draw of the local engine, and the own passive below may take the next;
    // swapping the two would give different valets from the same engine state.
    valet->heredity_params = one_hot_heredity(local);
    valet->own_passive_key = pick_own_passive(local, race);
    // The empty entry comes with source 0; the valet source marks it as the valet's own skill,
    // which the preview's usability test accepts without a level range.
    valet->extra_skill.source = skill_source_valet;
    // 9. The constructor already follows the carried items.
    return valet;
}

std::int32_t check_synthesis(valet_t& base, valet_t& material) {
    // Tested first, so a barred valet fused with itself reports 254 and not 252.
    if (material.has_efficacy(EFFICACY_ID::not_fusion_material)) return synthesis_not_material;
    if (&base == &material) return synthesis_same_valet;
    // Inherited parameters of 3, 2, 1 and 0 need a raw level of 6: level 5 is refused and level 6
    // passes.
    if (base.level_state.raw_level.value < sum_of(base.heredity_params)) return synthesis_level_too_low;
    return synthesis_allowed;
}

std::int32_t check_synthesis_skill(valet_t& base, valet_t& material, gameid::SKILL_ID skill) {
    const std::int32_t code = check_synthesis(base, material);
    if (code != synthesis_allowed) return code;
    // Skill 0 means no skill was chosen and passes without a search. Each valet's list is built
    // from its own efficacy map.
    if (skill != 0 && !list_has_skill(base.base_skills(base.efficacy_map()), skill) &&
        !list_has_skill(material.base_skills(material.efficacy_map()), skill)) {
        return synthesis_skill_not_held;
    }
    return synthesis_allowed;
}

skill_entry_t find_inheritable_skill(valet_t& base, valet_t& material, gameid::SKILL_ID skill) {
    if (skill != 0) {
        // The base is searched first, so when both parents hold the skill, the base's level range
        // and rate are the ones inherited.
        for (valet_t* valet : {&base, &material}) {
            for (const skill_entry_t& entry : valet->base_skills(valet->efficacy_map())) {
                if (entry.skill == skill) return entry;
            }
        }
    }
    return empty_skill_entry();
}

valet_summary_t make_valet_summary(const valet_t& valet) {
    return {valet.race, valet.name(), saturate(sum_of(valet.heredity_params))};
}

// Members are initialised in declaration order, so source_of has refused a null parent before
// a->race is read. Declaring race ahead of the two sources would undo that.
synthesized_t::synthesized_t(const std::shared_ptr<valet_t>& a, const std::shared_ptr<valet_t>& b)
    : base(source_of(a)), material(source_of(b)), race(a->race) {
    // 2. The fusion table decides the race, unless the base keeps its own.
    if (!a->has_efficacy(EFFICACY_ID::fusion_keeps_race)) {
        // The look-up takes the base's race first and the material's second. Without a record, or
        // with a result of 0, the base's race stays.
        if (const Info::synthesisinf_t* record = Info::find_synthesis(a->race, b->race)) {
            const gameid::RACE_ID result = record->result;
            if (result != 0) race = result;
        }
    }
    // 3.
    if (const Info::raceinf_t* record = Info::find_raceinf(race)) element = record->element;
    // A custom name survives a change of race; otherwise the name is that of the result race, and
    // stays empty when there is no text for it.
    if (!a->custom_name.empty()) {
        name = a->custom_name;
    } else if (const text_holder_t* text = Info::find_bt_text(race_name_text_group, race)) {
        name = text->wide();
    }
    // 4. The mean experience, its sum taken in 64 bits.
    const std::int64_t mean =
        (static_cast<std::int64_t>(a->level_state.experience) + b->level_state.experience) / 2;
    // Experience of 100 and 301 gives a mean of 200, the half dropped. A mean of two 32-bit values
    // fits in 32 bits, so the narrowing loses nothing.
    levels = levels_for_experience(*a, static_cast<std::int32_t>(mean));
    // 5. The result race's mastery slots only: passives that stand in for
    // them belong to the units, not to the race.
    skills = mastery_skills(race, efficacy_map_t {});
    // A negative setting is raised to 0 because as a size it would turn into a huge number and
    // reserve would throw. This reserves room and does not limit the list.
    skill_view.reserve(static_cast<std::size_t>(std::max(0, btConfig::get_int(config_valet_skill_slots, 0))));
    for (const skill_entry_t& entry : skills) {
        // A rate of 0 or less makes any skill unusable. For the others the upper limit is
        // exclusive: a range of 10 to 20 covers skill levels 10 to 19.
        const bool usable = entry.rate > 0.0 &&
                            (entry.source == skill_source_valet ||
                             (entry.min_level <= levels.skill_level && levels.skill_level < entry.level_limit));
        skill_view.push_back({entry, usable});
    }
    // 6.
    random_mix = a->random_word ^ b->random_word;
    heredity_cap = static_cast<std::int32_t>(std::min<std::int64_t>(
        btConfig::get_int(config_heredity_cap, 2), sum_of(a->heredity_params) + sum_of(b->heredity_params)));
    // 7. The material's own passive joins first when it hands it on, and is
    // the one key added without the duplicate test.
    if (b->has_efficacy(EFFICACY_ID::fusion_material_passive)) {
        if (b->own_passive_key != 0) passive_candidates.push_back(b->own_passive_key);
        // Reached with an empty list when the material's own passive is 0; its race's mastery
        // passives then stand in. If these are missing too, the general candidates below apply.
        if (passive_candidates.empty()) append_mastery_candidates(passive_candidates, b->race);
    }
    if (passive_candidates.empty()) {
        // Mastery passives 11 and 12 with parents' own passives 11 and 15 give the list 11, 12,
        // 15, the repeated 11 left out.
        append_mastery_candidates(passive_candidates, race);
        append_candidate(passive_candidates, a->own_passive_key);
        append_candidate(passive_candidates, b->own_passive_key);
    }
    // 8.
    add_heredity_bonus(heredity_bonus, *a);
    add_heredity_bonus(heredity_bonus, *b);
    inherited = empty_skill_entry();
}

synthesized_t synthesized_t::with_skill(const skill_entry_t& entry) const {
    synthesized_t out = *this;
    out.chosen_skill = entry.skill;
    // The rate passes through a percent in single precision, as the camp
    // stores it.
    const auto percent_rate = static_cast<float>(entry.rate * 100.0);
    // The round trip can change the last digits: a rate of 0.333 comes back as about 0.33299999.
    // The valet source replaces whatever source the entry had.
    out.inherited = {entry.skill, entry.min_level, entry.level_limit, static_cast<double>(percent_rate) * percent,
                     skill_source_valet};
    if (entry.skill != 0 && !list_has_skill(out.skills, entry.skill)) {
        out.skill_view.push_back({out.inherited, true});
    } else {
        // A skill the result race already has is not inherited a second time; the extra skill is
        // left empty, while chosen_skill still holds the id asked for.
        out.inherited.skill = 0;
    }
    return out;
}

synthesis_record_t synthesize(valet_t& base, const synthesized_t& result) {
    if (!result.material.valet) throw std::invalid_argument("A fusion result without a material.");
    // 1.
    synthesis_record_t record;
    // Both summaries are taken before the first change, since the base's race and parameters are
    // overwritten below.
    record.before = make_valet_summary(base);
    record.material = make_valet_summary(*result.material.valet);
    // When the preview was made from another object, ownership comes from the base itself, which
    // must already be held by a shared pointer or shared_from_this throws.
    record.base = result.base.valet == &base ? result.base.shared
                                              : std::static_pointer_cast<valet_t>(base.shared_from_this());
    // 2. to 4.
    base.race = result.race;
    (void)set_experience(base, result.levels.experience);
    base.extra_skill = result.inherited;
    // Set again because a preview that never went through with_skill still carries the empty entry
    // with source 0.
    base.extra_skill.source = skill_source_valet;
    // 5. The pick depends on the parents' random words alone.
    const std::vector<std::int32_t>& candidates = result.passive_candidates;
    if (candidates.empty()) {
        // With no candidates the base loses its former own passive; it is not kept.
        base.own_passive_key = 0;
    } else if (candidates.size() == 1) {
        base.own_passive_key = candidates.front();
    } else {
        // Seeding from the mixed words makes the pick repeatable: previewing the same pair again
        // with the same candidates gives the same passive. The exclusive-or is the same whichever
        // parent is the base.
        random_t pick((static_cast<std::uint64_t>(fusion_pick_high_word) << 32) | result.random_mix);
        base.own_passive_key = candidates[pick.next() % candidates.size()];
    }
    // 6. to 8.
    base.individual_params = get_individual_param();
    // Uses the parents' values copied when the preview was made, not what the base holds at this
    // moment.
    base.heredity_params =
        get_heredity_param(result.base.heredity_params, result.material.heredity_params, result.heredity_bonus);
    // A new word gives the base's next fusion a different mix, and so a fresh pick.
    base.random_word = random64();
    // 9. and 10.
    (void)del_valet(result.material.valet->id());
    // Comes last so that it works on the finished fields with the material already deleted.
    base.refresh();
    return record;
}

gameid::UNIT_ID synthesize_by_id(gameid::UNIT_ID base_id, gameid::UNIT_ID material_id, gameid::SKILL_ID skill) {
    const std::shared_ptr<valet_t> base = find_valet(base_id);
    const std::shared_ptr<valet_t> material = find_valet(material_id);
    if (!base || !material) return 0;
    // Looked up before the check; a skill neither parent holds gives the empty entry here and is
    // then refused with 0, before anything has changed.
    const skill_entry_t entry = find_inheritable_skill(*base, *material, skill);
    if (check_synthesis_skill(*base, *material, skill) != synthesis_allowed) return 0;
    const synthesized_t result = synthesized_t(base, material).with_skill(entry);
    (void)synthesize(*base, result);
    return base->id();
}

}  // namespace orvik::Data
