// The enemy's planning context and candidate sets: how records route an
// entry into the lists and condition maps, what the sets offer under the
// efficacies that forbid skills or the normal attack, and the skill gate's
// tests, usage conditions and chance draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/ai/ai_random.h"
#include "battle/ai/plan_context.h"
#include "battle/hit_fixture.h"
#include "battle/logic/streak_draw.h"
#include "battle/logic/unit.h"
#include "olib/log_capture.h"
#include "olib/scene_fixture.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
using Battle::candidate_set_t;
using Battle::skill_entry_t;
using Info::Active::activeinf_t;
using AE = Info::Active::EFFICACY_ID;

// The condition records that SetUp adds decide the routing. This one has no extra bits and lands
// in other_conditions, flagged_condition carries 0x40 and lands in flagged_conditions, and
// unknown_condition must stay without a record so that a kind 4 record naming it lands nowhere.
constexpr Info::CONDITION_ID plain_condition = 0x29000401;
constexpr Info::CONDITION_ID flagged_condition = 0x29000402;
constexpr Info::CONDITION_ID unknown_condition = 0x29000499;  // no condition record
// Base of a small range of ability ids. The test of the forbidding efficacies gives race i the
// ability foe_abilities + i, so each race meets only its own row's passives.
constexpr std::int32_t foe_abilities = 0x27000100;

activeinf_t record_of(gameid::SKILL_ID id, std::int32_t kind, std::int32_t parameter = 0, std::uint32_t flags = 0) {
    auto r = active_record(id, flags);
    // The kind is cast from a plain number so that tests can also pass kinds the candidate lists
    // do not take, such as 9. The parameter shares one field whose meaning depends on the kind: a
    // gauge for kind 3, a condition id for kind 4, a selector for kind 21.
    r.efficacy = static_cast<AE>(kind);
    r.condition = parameter;
    return r;
}

// A usage-condition record: selector, argument, chance cap, threshold.
activeinf_t usage_record(gameid::SKILL_ID id, std::int32_t selector, std::uint32_t argument, double cap,
                         double threshold = 0.0) {
    // Kind 21 marks a usage condition. It puts an entry in no list, but skill_gate reads it from
    // the same run as the skill's effects. The threshold matters to the gauge selectors 5 and 6.
    auto r = record_of(id, 21, selector);
    r.modifier_flags = argument;
    r.modifier[0] = cap;
    r.modifier[1] = threshold;
    return r;
}

// An entry over a run of records kept by the caller.
skill_entry_t entry_of(const std::vector<activeinf_t>& run, double chance = 1.0) {
    // The entry only points into the vector, so each caller keeps the run in a named local. A
    // temporary vector would leave both pointers dangling after the full expression. An empty run
    // gives first == last, the case that skill_gate must refuse.
    return {run.data(), run.data() + run.size(), chance, 1};
}

// Names the lists an entry stands in, for readable failures.
std::string lists_of(const candidate_set_t& set, const skill_entry_t* entry) {
    // The order of this table fixes the order of names in the result, so expected strings such as
    // "damage cure" or "condition_170 flagged" must follow it. A list that held the entry twice
    // would print its name twice and fail the comparison.
    const std::pair<const char*, const candidate_set_t::list_t*> lists[] = {
        {"kind_1", &set.kind_1},
        {"normal_attack", &set.normal_attack},
        {"damage", &set.damage},
        {"life_healing", &set.life_healing},
        {"second_healing", &set.second_healing},
        {"cure", &set.cure},
        {"condition_170", &set.condition_170},
        {"flagged", &set.flagged_conditions},
        {"other", &set.other_conditions},
        {"kind_14", &set.kind_14},
        {"marked", &set.marked},
        {"plain", &set.plain},
        {"hakkou", &set.hakkou},
    };
    std::string out;
    for (const auto& [name, list] : lists) {
        for (const skill_entry_t* e : *list) {
            // Entries are matched by address, not by skill id. The caller must pass the very
            // object that was handed to the set, and a copy of it would be found in no list.
            if (e != entry) continue;
            if (!out.empty()) out += ' ';
            out += name;
        }
    }
    return out;
}

// Tests fill the world's tables first, then call load_foe, and only then look up entries or build
// sets. The context is declared after the field, leylines and barred skills it is built from, so
// it is destroyed before them.
class PlanContextTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        // The usage-condition test puts plain_condition on the foe, and a condition needs a
        // passive row of its own to be held.
        w.world.passives.push_back(open_passive(plain_condition, EFFICACY_ID::damage_bonus));
        w.conditions.push_back(condition_record(plain_condition));
        w.conditions.push_back(condition_record(flagged_condition, 0x40));
        w.conditions.push_back(condition_record(Battle::plan_ids::condition_170));
        w.conditions.push_back(condition_record(Battle::plan_ids::condition_10));
        w.conditions.push_back(condition_record(Battle::plan_ids::condition_11));
        // The streak belongs to the whole process. A run of equal outcomes left by an earlier test
        // could force the next chance draw here, so it starts empty.
        Battle::process_draw_state().streak = {};
        // A program test run earlier in this process leaves the start-up's
        // claims installed; these tests start from the null ones.
        Battle::install_behaviour_claims(nullptr);
    }
    void TearDown() override {
        // The context goes first, while the scene that the base class tears down still stands.
        context.reset();
        scene_test_t::TearDown();
    }

    // Gives the foe race the skills, in slot order, usable at every level.
    void give_skills(const std::vector<std::pair<gameid::SKILL_ID, std::int32_t>>& skills) {
        // The slots are filled from 0 without a bounds check, so the list must fit the master
        // record. Call this before load_foe, since the load takes in the tables.
        auto& master = w.world.masters.emplace_back(master_record(foe, poke));
        std::size_t slot = 0;
        for (const auto& [skill, percent] : skills) master.skills[slot++] = {skill, 0, 0x7fff, percent};
    }
    std::shared_ptr<Logic::enemy_t> load_foe() {
        // The tables must be complete before this load, and the context is made over the loaded
        // field. Tests that need more units add them after this call.
        w.load();
        context = std::make_unique<Battle::plan_context_t>(w.field, leylines, barred);
        return w.world.add_enemy(foe, {2, 2});
    }
    // The entry of the skill in the foe's skill list.
    static const skill_entry_t* entry_in(Logic::unit_t& unit, gameid::SKILL_ID skill) {
        // The address returned is that of the element in the unit's own list. The candidate sets
        // store the same addresses, which lets the tests compare pointers and use them as map
        // keys. The result is null when the unit does not have the skill.
        for (const skill_entry_t& e : unit.usable_skills(false)) {
            if (e.first != e.last && e.first->id == skill) return &e;
        }
        return nullptr;
    }

    hit_world_t w;
    Battle::leyline_map_t leylines;
    Battle::barred_skills_t barred;
    std::unique_ptr<Battle::plan_context_t> context;
};

// Each row feeds one record to the classifier and checks every trace it leaves. A record routed to
// one condition map marks the other map as mixed, and a record routed to neither marks both. Over
// a whole entry, these marks tell whether its condition vector may be kept.
TEST_F(PlanContextTest, ClassifySkillRecordRoutesEachKind) {
    w.load();
    struct row_t {
        activeinf_t record;
        bool drop_10;
        const char* lists;
        bool mixed_first;
        bool mixed_second;
        std::vector<Info::CONDITION_ID> first;
        std::vector<Info::CONDITION_ID> second;
    };
    // For kind 3, parameter 0x101 still means life, 0x02 means the second gauge and 0x03 matches
    // no list. The drop flag removes condition_10 from both the list and the vector, yet leaves
    // condition_11 alone. Kinds 21 and 9 go unclassified.
    const row_t rows[] = {
        {record_of(1, 1), false, "kind_1", true, true, {}, {}},
        {record_of(1, 2), false, "damage", true, true, {}, {}},
        {record_of(1, 3, 0x101), false, "life_healing", true, true, {}, {}},
        {record_of(1, 3, 0x02), false, "second_healing", true, true, {}, {}},
        {record_of(1, 3, 0x03), false, "", true, true, {}, {}},
        {record_of(1, 5), false, "cure", true, true, {}, {}},
        {record_of(1, 14), false, "kind_14", true, true, {}, {}},
        {record_of(1, 4, Battle::plan_ids::condition_170), false, "condition_170", false, true,
         {Battle::plan_ids::condition_170}, {}},
        {record_of(1, 4, flagged_condition), false, "flagged", false, true, {flagged_condition}, {}},
        {record_of(1, 4, plain_condition), false, "other", true, false, {}, {plain_condition}},
        {record_of(1, 4, unknown_condition), false, "", true, true, {}, {}},
        {record_of(1, 4, Battle::plan_ids::condition_10), false, "other", true, false, {},
         {Battle::plan_ids::condition_10}},
        {record_of(1, 4, Battle::plan_ids::condition_10), true, "", true, true, {}, {}},
        {record_of(1, 4, Battle::plan_ids::condition_11), true, "other", true, false, {},
         {Battle::plan_ids::condition_11}},
        {record_of(1, 21, 1), false, "", true, true, {}, {}},
        {record_of(1, 9), false, "", true, true, {}, {}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(row.record.efficacy) << " parameter 0x"
                                        << std::hex << static_cast<long long>(row.record.condition) << " drop " << row.drop_10);
        const std::vector<activeinf_t> run {row.record};
        const skill_entry_t entry = entry_of(run);
        // The set and the state are fresh for each row, because the flags and vectors accumulate
        // over the records of an entry and would carry over from the row before.
        candidate_set_t set;
        Battle::entry_classification_t state;
        Battle::classify_skill_record(set, entry, run[0], row.drop_10, state);
        EXPECT_EQ(lists_of(set, &entry), row.lists);
        // An empty expected string means that no list took the record. The classifier then leaves
        // both flags false and does not use the plain list itself; the entry gets there only when
        // build_candidate_set finds none of its records classified.
        EXPECT_EQ(state.classified, *row.lists != '\0');
        EXPECT_EQ(set.any, *row.lists != '\0');
        EXPECT_EQ(state.mixed_first, row.mixed_first);
        EXPECT_EQ(state.mixed_second, row.mixed_second);
        EXPECT_EQ(state.first, row.first);
        EXPECT_EQ(state.second, row.second);
    }
}

TEST_F(PlanContextTest, BuildCandidateSetSortsTheSkillListIntoItsLists) {
    constexpr gameid::SKILL_ID strike = 0x20000101;     // two damage records, then a cure
    constexpr gameid::SKILL_ID curse = 0x20000102;      // two plain conditions
    constexpr gameid::SKILL_ID stun = 0x20000103;       // damage and a condition: no vector
    constexpr gameid::SKILL_ID mark = 0x20000104;       // marked, though it damages
    constexpr gameid::SKILL_ID picky = 0x20000105;      // the preferred record decides
    constexpr gameid::SKILL_ID oddity = 0x20000106;     // a kind no list takes
    constexpr gameid::SKILL_ID seal = 0x20000107;       // flagged and 0x29000170
    // Rows with the same id stand next to each other and form one entry's run, so strike has three
    // records. The record for poke is the foe's normal attack and is not among the skills given
    // below.
    w.world.actives = {record_of(strike, 2), record_of(strike, 2), record_of(strike, 5),
                       record_of(curse, 4, plain_condition), record_of(curse, 4, plain_condition),
                       record_of(stun, 2), record_of(stun, 4, plain_condition),
                       record_of(mark, 2),
                       record_of(picky, 2), record_of(picky, 3, 1, Battle::plan_bits::preferred),
                       record_of(oddity, 9),
                       record_of(seal, 4, flagged_condition), record_of(seal, 4, Battle::plan_ids::condition_170),
                       record_of(Battle::plan_ids::hakkou, 2), record_of(poke, 2)};
    for (auto& r : w.world.actives) {
        if (r.id == mark) r.target[1] = Battle::plan_bits::marked;
    }
    give_skills({{strike, 100}, {curse, 100}, {stun, 100}, {mark, 100}, {picky, 100}, {oddity, 100}, {seal, 100},
                 {Battle::plan_ids::hakkou, 100}});
    const auto foe_unit = load_foe();

    candidate_set_t set;
    Battle::build_candidate_set(set, *context, *foe_unit, -1);
    // Some entries bypass the usual sorting. The mark and hakkou skills have damage records but
    // stand only in their own lists, and picky is judged by its preferred healing record alone, so
    // its damage record does not count.
    const std::map<gameid::SKILL_ID, std::string> expected = {
        {strike, "damage cure"}, {curse, "other"},  {stun, "damage other"}, {mark, "marked"},
        {picky, "life_healing"}, {oddity, "plain"}, {seal, "condition_170 flagged"},
        {Battle::plan_ids::hakkou, "hakkou"},
    };
    for (const auto& [skill, lists] : expected) {
        const skill_entry_t* entry = entry_in(*foe_unit, skill);
        ASSERT_NE(entry, nullptr) << std::hex << skill;
        EXPECT_EQ(lists_of(set, entry), lists) << std::hex << skill;
    }
    // The two are strike and stun. The other damage records belong to mark, picky, hakkou and
    // poke, which go to other lists.
    EXPECT_EQ(set.damage.size(), 2u) << "strike once though it has two damage records";
    ASSERT_EQ(set.normal_attack.size(), 1u);
    // The set points at the entry inside the unit's normal attack, so the unit must outlive the
    // set.
    EXPECT_EQ(set.normal_attack[0], &foe_unit->normal_attack().skill);
    EXPECT_TRUE(set.any);
    EXPECT_FALSE(set.second_set_wanted);

    // Vectors only for entries whose records all route to one map.
    const skill_entry_t* curse_entry = entry_in(*foe_unit, curse);
    const skill_entry_t* seal_entry = entry_in(*foe_unit, seal);
    // One condition id is kept per record, duplicates included, although the entry itself stands
    // in the list once.
    EXPECT_EQ(set.second_conditions.at(curse_entry),
              (std::vector<Info::CONDITION_ID> {plain_condition, plain_condition}));
    EXPECT_EQ(set.first_conditions.at(seal_entry),
              (std::vector<Info::CONDITION_ID> {flagged_condition, Battle::plan_ids::condition_170}));
    EXPECT_EQ(set.first_conditions.size(), 1u);
    EXPECT_EQ(set.second_conditions.size(), 1u) << "stun has a damage record too";
}

// The drop is decided over the foe's whole skill list: eleven is a different skill, yet its
// presence removes condition_10 from ten. Left with no classified record, ten falls back to the
// plain list instead of vanishing from the set.
TEST_F(PlanContextTest, ConditionTenIsLeftOutWhenTheSkillsAlsoGiveEleven) {
    constexpr gameid::SKILL_ID ten = 0x20000111;
    constexpr gameid::SKILL_ID eleven = 0x20000112;
    w.world.actives = {record_of(ten, 4, Battle::plan_ids::condition_10),
                       record_of(eleven, 4, Battle::plan_ids::condition_11), record_of(poke, 2)};
    give_skills({{ten, 100}, {eleven, 100}});
    const auto foe_unit = load_foe();
    candidate_set_t set;
    Battle::build_candidate_set(set, *context, *foe_unit, -1);
    const skill_entry_t* ten_entry = entry_in(*foe_unit, ten);
    EXPECT_EQ(lists_of(set, ten_entry), "plain");
    EXPECT_EQ(set.second_conditions.count(ten_entry), 0u);
    EXPECT_EQ(lists_of(set, entry_in(*foe_unit, eleven)), "other");
}

TEST_F(PlanContextTest, SecondSetSkillsGoOnlyToTheModeOneSet) {
    constexpr gameid::SKILL_ID first_set = 0x20000121;
    constexpr gameid::SKILL_ID second_set = 0x20000122;
    w.world.actives = {record_of(first_set, 2), record_of(second_set, 2), record_of(poke, 2)};
    // Index 1 is the record of second_set in the list just above, so the order of that list
    // matters.
    w.world.actives[1].cover_flags = Battle::plan_bits::second_set;
    give_skills({{first_set, 100}, {second_set, 100}});
    const auto foe_unit = load_foe();
    const skill_entry_t* first_entry = entry_in(*foe_unit, first_set);
    const skill_entry_t* second_entry = entry_in(*foe_unit, second_set);

    candidate_set_t usual;
    Battle::build_candidate_set(usual, *context, *foe_unit, -1);
    // The usual set leaves the flagged skill out but reports that one exists, which tells a caller
    // that a set built with mode 1 has something to hold.
    EXPECT_TRUE(usual.second_set_wanted);
    EXPECT_EQ(usual.damage, (candidate_set_t::list_t {first_entry}));

    candidate_set_t second;
    Battle::build_candidate_set(second, *context, *foe_unit, 1);
    EXPECT_TRUE(second.second_set_wanted);
    EXPECT_EQ(second.damage, (candidate_set_t::list_t {second_entry}));
}

TEST_F(PlanContextTest, EfficaciesTwentyTwoAndTwentyThreeEmptyTheSet) {
    constexpr gameid::SKILL_ID strike = 0x20000131;
    struct row_t {
        std::vector<EFFICACY_ID> efficacies;
        bool skills;
        bool normal_attack;
    };
    // The two efficacies are independent. no_common_skills removes strike and keeps the normal
    // attack, while no_flagged_skills does the reverse. With both, nothing remains and any must be
    // false.
    const row_t rows[] = {
        {{}, true, true},
        {{EFFICACY_ID::no_common_skills}, false, true},
        {{EFFICACY_ID::no_flagged_skills}, true, false},
        {{EFFICACY_ID::no_flagged_skills, EFFICACY_ID::no_common_skills}, false, false},
    };
    // One race per row, each with the strike and the row's passives.
    w.world.actives = {record_of(strike, 2), record_of(poke, 2)};
    // The count 4 here and in the loop below must match the number of rows. Race foe + 1 + i owns
    // ability foe_abilities + i, so row 3, for example, tests race foe + 4 with both efficacies.
    for (std::int32_t i = 0; i < 4; ++i) {
        const gameid::RACE_ID race = foe + 1 + i;
        w.world.races.push_back(race_record(race));
        w.world.masters.push_back(master_record(race, poke));
        w.world.masters.back().skills[0] = {strike, 0, 0x7fff, 100};
        for (const EFFICACY_ID e : rows[i].efficacies) w.world.passives.push_back(passive_record(foe_abilities + i, e));
        give_abilities(w.world, race, static_cast<std::uint32_t>(foe_abilities + i));
    }
    // Only the load and the context are needed here; the foe it adds is not examined.
    load_foe();
    for (std::int32_t i = 0; i < 4; ++i) {
        const row_t& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        const auto unit = w.world.add_enemy(foe + 1 + i, {i, 4});
        candidate_set_t set;
        Battle::build_candidate_set(set, *context, *unit, -1);
        EXPECT_EQ(set.damage.size(), row.skills ? 1u : 0u);
        EXPECT_EQ(set.normal_attack.size(), row.normal_attack ? 1u : 0u);
        EXPECT_EQ(set.any, row.skills || row.normal_attack);
    }
}

TEST_F(PlanContextTest, BarredSkillIsRefusedToThatUnitOnly) {
    constexpr gameid::SKILL_ID strike = 0x20000141;
    constexpr gameid::SKILL_ID again = 0x20000142;  // repeatable: never barred
    w.world.actives = {record_of(strike, 2), record_of(again, 2, 0, Battle::plan_bits::repeatable), record_of(poke, 2)};
    give_skills({{strike, 100}, {again, 100}});
    const auto foe_unit = load_foe();
    const auto other = w.world.add_enemy(foe, {4, 4});
    const skill_entry_t& strike_entry = *entry_in(*foe_unit, strike);

    // The repeatable skill is tried first, while nothing is barred yet. The 0 that follows
    // therefore shows that nothing was recorded, and not that a later choice replaced it.
    Battle::bar_chosen_skill(*context, *foe_unit, *entry_in(*foe_unit, again));
    EXPECT_EQ(Battle::barred_skill_of(*context, *foe_unit), 0);
    Battle::bar_chosen_skill(*context, *foe_unit, strike_entry);
    EXPECT_EQ(Battle::barred_skill_of(*context, *foe_unit), strike);
    EXPECT_EQ(Battle::barred_skill_of(*context, *other), 0);

    candidate_set_t barred_set;
    Battle::build_candidate_set(barred_set, *context, *foe_unit, -1);
    EXPECT_EQ(barred_set.damage.size(), 1u) << "only the repeatable skill";
    candidate_set_t other_set;
    Battle::build_candidate_set(other_set, *context, *other, -1);
    EXPECT_EQ(other_set.damage.size(), 2u);
}

TEST_F(PlanContextTest, SkillGateTestsRecordsReserveAndCost) {
    const auto foe_unit = load_foe();
    foe_unit->set_second_gauge(10.0f);
    // Confirms that the gauge really holds 10 and was not limited by the unit's maximum, since the
    // cost rows of 10 and 11 depend on the exact value.
    ASSERT_EQ(foe_unit->second_gauge(), 10.0f);
    struct row_t {
        const char* what;
        activeinf_t record;
        bool check_reserved;
        bool expected;
    };
    auto costing = [](std::int32_t amount) { return active_record(0x20000151, 0, amount); };
    // The barred id passed to every call is 0x20000150, so only the row with that id is refused
    // for it. The same check_reserved switch governs the no_automatic flag. A cost may use up the
    // whole gauge: 10 of 10 passes and 11 does not.
    const row_t rows[] = {
        {"plain", record_of(0x20000151, 2), true, true},
        {"not for automatic use", record_of(0x20000151, 2, 0, Battle::plan_bits::no_automatic), true, false},
        {"not for automatic use, unchecked", record_of(0x20000151, 2, 0, Battle::plan_bits::no_automatic), false,
         true},
        {"barred", record_of(0x20000150, 2), true, false},
        {"cost equal to the gauge", costing(10), true, true},
        {"cost one above", costing(11), true, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<activeinf_t> run {row.record};
        EXPECT_EQ(Battle::skill_gate(entry_of(run), 0x20000150, *foe_unit, row.check_reserved, true, nullptr),
                  row.expected);
    }
    const std::vector<activeinf_t> none;
    // An entry without records is refused even with no barred skill and both checks switched off.
    EXPECT_FALSE(Battle::skill_gate(entry_of(none), 0, *foe_unit, false, false, nullptr));
}

TEST_F(PlanContextTest, UsageConditionsCapTheChance) {
    constexpr gameid::SKILL_ID skill = 0x20000161;
    const auto foe_unit = load_foe();
    foe_unit->turn_count = 6;
    ASSERT_TRUE(foe_unit->add_condition(Info::find_conditioninf(plain_condition), 3));
    foe_unit->set_life(foe_unit->status()[0] * 0.5f);
    foe_unit->set_second_gauge(foe_unit->status()[1] * 0.25f);
    struct row_t {
        activeinf_t record;
        bool holds;
    };
    // Selectors 1 and 2 ask whether the turn count is or is not divisible, 3 and 4 whether a
    // condition is held or not, 5 and 6 whether a gauge ratio is below the threshold or at least
    // equal to it. Life at 0.5 against 0.5 thus fails 5 and passes 6. A zero divisor, an unknown
    // gauge or an unknown selector never holds, even for the negated selector 2 or a threshold
    // that every ratio would meet.
    const row_t rows[] = {
        {usage_record(skill, 1, 3, 0.0), true},    // 6 divisible by 3
        {usage_record(skill, 1, 4, 0.0), false},
        {usage_record(skill, 2, 4, 0.0), true},
        {usage_record(skill, 2, 3, 0.0), false},
        {usage_record(skill, 1, 0, 0.0), false},   // no divisor
        {usage_record(skill, 2, 0, 0.0), false},
        {usage_record(skill, 3, plain_condition, 0.0), true},
        {usage_record(skill, 3, flagged_condition, 0.0), false},
        {usage_record(skill, 4, flagged_condition, 0.0), true},
        {usage_record(skill, 4, plain_condition, 0.0), false},
        {usage_record(skill, 5, 0x101, 0.0, 0.6), true},  // life 0.5 below 0.6
        {usage_record(skill, 5, 1, 0.0, 0.5), false},
        {usage_record(skill, 6, 1, 0.0, 0.5), true},
        {usage_record(skill, 5, 2, 0.0, 0.3), true},      // second 0.25
        {usage_record(skill, 6, 2, 0.0, 0.3), false},
        {usage_record(skill, 5, 3, 0.0, 2.0), false},     // no such gauge
        {usage_record(skill, 6, 3, 0.0, 0.0), false},
        {usage_record(skill, 7, 0, 0.0), false},
    };
    for (const row_t& row : rows) {
        // The record is packed: copy its fields before streaming them.
        const auto selector = row.record.condition;
        const auto argument = row.record.modifier_flags;
        SCOPED_TRACE(testing::Message() << "selector " << selector << " argument 0x" << std::hex << argument);
        EXPECT_EQ(Battle::usage_condition_holds(row.record, *foe_unit), row.holds);
        // A cap of 0 that holds always refuses; one that does not leaves the
        // certain chance.
        const std::vector<activeinf_t> run {record_of(skill, 2), row.record};
        // The condition follows an ordinary damage record, as in a real run. When it holds, the
        // chance drops from 1.0 to its cap of 0.0 and the gate refuses; otherwise the chance stays
        // 1.0 and the gate opens.
        EXPECT_EQ(Battle::skill_gate(entry_of(run, 1.0), 0, *foe_unit, true, true, nullptr), !row.holds);
    }
}

TEST_F(PlanContextTest, ChanceDrawEndsAndStreakRule) {
    constexpr gameid::SKILL_ID skill = 0x20000171;
    const auto foe_unit = load_foe();
    auto gate = [&](double chance) {
        const std::vector<activeinf_t> run {record_of(skill, 2)};
        return Battle::skill_gate(entry_of(run, chance), 0, *foe_unit, true, true, nullptr);
    };
    // This is the same state that skill_gate draws from, so the test can plant a streak in it and
    // watch whether the engine moves.
    auto& draw = Battle::process_draw_state();
    // The race's engines are made ready by a gate that rolls, even when it
    // need not draw.
    Battle::reset_ai_engine_sets();
    EXPECT_TRUE(gate(1.0));
    EXPECT_EQ(Battle::ai_engine_set_count(), 1u);
    // Chances of exactly 0 and 1 must keep their outcome however many gates came before; the
    // streak rule may not turn them.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(gate(0.0));
        EXPECT_TRUE(gate(1.0));
    }
    // A lower cap takes over the chance; a higher one does not raise it.
    {
        // Selector 7 is unknown and the foe does not hold condition 0, so neither the cap of 0.0
        // nor that of 0.5 applies and the chance of 1.0 stands.
        const std::vector<activeinf_t> capped {record_of(skill, 2), usage_record(skill, 7, 0, 0.0),
                                               usage_record(skill, 3, 0, 0.5)};
        EXPECT_TRUE(Battle::skill_gate(entry_of(capped, 1.0), 0, *foe_unit, true, true, nullptr))
            << "conditions that do not hold leave the chance";
    }
    struct row_t {
        double chance;
        bool last;
        std::int32_t run;
        bool forced;  // to the opposite of last
    };
    // A forced row is one where yet another equal outcome would be too unlikely. At 0.5, a fourth
    // success in a row has a chance of 0.0625 and is turned, while a third has 0.125 and is still
    // drawn. At 0.1 a second success, and at 0.9 a second failure, comes to 0.01.
    const row_t rows[] = {
        {0.1, true, 1, true},
        {0.5, true, 3, true},
        {0.5, true, 2, false},
        {0.9, false, 1, true},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "chance " << row.chance << " after " << row.run << " x " << row.last);
        for (int i = 0; i < 8; ++i) {
            // The streak is planted anew on each pass because the gate records its own outcome,
            // which would change the starting point of the next pass.
            draw.streak = {row.last, row.run};
            const std::uint64_t before = draw.engine.state();
            const bool outcome = gate(row.chance);
            if (row.forced) {
                EXPECT_EQ(outcome, !row.last);
                EXPECT_EQ(draw.engine.state(), before) << "a forced outcome draws nothing";
            } else {
                // The outcome itself is random, so only the movement of the engine is checked.
                EXPECT_NE(draw.engine.state(), before) << "the outcome is drawn";
            }
        }
    }
}

// Claims by pointer: the behaviours' own claims are not looked into here.
class fake_claims_t : public Battle::behaviour_claims_i {
public:
    bool claimed_by(const Battle::ai_t& behaviour, const skill_entry_t& entry) override {
        // Only the address of the behaviour is compared, so a test may pass a pointer to something
        // that is no behaviour at all. The entry must have at least one record, since its first id
        // is read.
        return &behaviour == claimer && entry.first->id == claimed;
    }
    bool claimed_by_any(Logic::unit_t&, const skill_entry_t& entry) override { return entry.first->id == claimed; }
    const Battle::ai_t* claimer = nullptr;
    gameid::SKILL_ID claimed = 0;
};

TEST_F(PlanContextTest, BehaviourClaimsReserveSkills) {
    constexpr gameid::SKILL_ID warp = 0x20000181;
    constexpr gameid::SKILL_ID strike = 0x20000182;
    const auto foe_unit = load_foe();
    const std::vector<activeinf_t> warp_run {record_of(warp, 10)};
    const std::vector<activeinf_t> strike_run {record_of(strike, 2)};
    {
        // With the null claims nothing is reserved: the kind 10 skill passes even with the reserve
        // check on, and the gate writes a debug line saying that the claims are absent.
        olib_test::log_capture_t log;
        EXPECT_TRUE(Battle::skill_gate(entry_of(warp_run), 0, *foe_unit, true, true, nullptr));
        EXPECT_NE(log.debug_text().find(u"Not built yet: the enemy behaviours' claims"), std::u16string::npos);
    }
    auto claims = std::make_shared<fake_claims_t>();
    const int token = 0;
    claims->claimer = reinterpret_cast<const Battle::ai_t*>(&token);  // never looked into
    claims->claimed = warp;
    Battle::install_behaviour_claims(claims);
    // The reserve check refuses a skill that any behaviour claims. The two calls with a claimer
    // below turn this round: there the gate opens only for skills which that behaviour claims, so
    // warp passes and strike does not.
    EXPECT_FALSE(Battle::skill_gate(entry_of(warp_run), 0, *foe_unit, true, true, nullptr)) << "reserved";
    EXPECT_TRUE(Battle::skill_gate(entry_of(strike_run), 0, *foe_unit, true, true, nullptr));
    EXPECT_TRUE(Battle::skill_gate(entry_of(warp_run), 0, *foe_unit, false, false, claims->claimer));
    EXPECT_FALSE(Battle::skill_gate(entry_of(strike_run), 0, *foe_unit, false, false, claims->claimer))
        << "the behaviour does not claim it";
    // The claims are installed for the whole process, so the fake ones are removed before other
    // tests can meet them.
    Battle::install_behaviour_claims(nullptr);
}

}  // namespace
