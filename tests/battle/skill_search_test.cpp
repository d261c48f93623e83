// The enemy's skill search: support for allies in need, the attack scores
// and their eighths, the tie-breaks, barring a chosen skill, the hakkou
// burst, and the support search's seeded draws.
#include "battle/ai/skill_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/ai/ai_random.h"
#include "battle/ai/plan_context.h"
#include "battle/hit_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/scene_fixture.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
using Battle::candidate_set_t;
using Battle::grid_cell_t;
using Battle::skill_entry_t;
using Info::Active::activeinf_t;
using AE = Info::Active::EFFICACY_ID;

// In decimal this is 839909381, the key under which SetUp puts the diamond's cell list into
// btRange. If one of the two changes, the other must follow, or a skill aimed with this range
// finds no cells of its own.
constexpr Info::RANGE_ID diamond_range = 0x32100005;  // every cell one or two steps away
constexpr gameid::RACE_ID pet = 0x22000001;
constexpr Info::CONDITION_ID plain_condition = 0x29000401;
constexpr std::uint8_t allies_alive = 0x23;

// A skill row: effect kind and parameter, where it aims and what it covers.
activeinf_t skill(gameid::SKILL_ID id, std::int32_t kind, Info::RANGE_ID impact, Info::RANGE_ID effect,
                  std::uint8_t units = enemies_alive, std::int32_t parameter = 0) {
    auto r = skill_row(id, impact, effect, units);
    // The kinds are passed as plain numbers, so the cast lets a test name kinds such as 1, 3 or 14
    // directly. They end up in the same field that the search sorts its candidate lists by.
    r.efficacy = static_cast<AE>(kind);
    // What the parameter means depends on the kind: the kind 4 rows below pass a condition id
    // here, while the heals of kind 3 pass 1.
    r.condition = parameter;
    return r;
}

// A damage row whose power is its first value.
activeinf_t damage(gameid::SKILL_ID id, double value, Info::RANGE_ID impact = cross_range) {
    auto r = skill(id, 2, impact, Info::Range::range_it);
    // Only the first value is set. With no modifier flags that is the value damage_power reads, so
    // the number given here is the power the tests reason with.
    r.modifier[0] = value;
    return r;
}

// Gives each test a hit world with extra ranges, races and conditions. A test adds what records it
// needs, calls give_skills, which loads them and builds the context, then places units, and only
// then builds a candidate set and searches. Records pushed after give_skills are too late for that
// load. The random seed, the engine sets and the tuning table outlive a test, so SetUp and
// TearDown bring them back to a known state.
class SkillSearchTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        // The null claims, whatever an earlier battle of this process installed.
        Battle::install_behaviour_claims(nullptr);
        // The seed is shared by the whole process and the replay test overwrites it, so the value
        // found here is kept and TearDown puts it back.
        saved_seed_ = orvik::random_seed_state();
        Battle::reset_ai_engine_sets();
        // The fixture's ranges and a diamond of radius 2 around the centre.
        w.world.records.put_bytes("btRange", orvik::binvalue::json_to_document(nlohmann::json::parse(R"({
            "839909378": [[0, -1, -1, 0, 1, 0, 0, 1], 1],
            "839909379": [[0, -1, -1, 0, 0, 0, 1, 0, 0, 1], 1],
            "839909381": [[0, -2, -1, -1, 0, -1, 1, -1, -2, 0, -1, 0, 1, 0, 2, 0, -1, 1, 0, 1, 1, 1, 0, 2], 1]})")));
        // Drops the range table that may already be loaded, so that the next lookup reads the
        // btRange bytes put just above. Without it the diamond could be missing.
        Info::Range::drop_table();
        // Humans are added below as races 2, 3 and 4 and valets as the pet race, so their records
        // have to exist before a unit is made from them.
        for (gameid::RACE_ID race = 2; race <= 6; ++race) w.world.races.push_back(race_record(race));
        w.world.races.push_back(race_record(pet));
        w.world.passives.push_back(open_passive(plain_condition, EFFICACY_ID::damage_bonus));
        w.conditions.push_back(condition_record(plain_condition));
        // All three classes get the same rate, so a test that expects 0.5 for this condition does
        // not depend on the resistance class of its target.
        w.conditions.back().rate[0] = 0.5f;
        w.conditions.back().rate[1] = 0.5f;
        w.conditions.back().rate[2] = 0.5f;
        w.conditions.push_back(condition_record(Battle::plan_ids::condition_10));
        // This has to stay the last condition pushed here: ConditionRateByClassAndModifier changes
        // w.conditions.back() and expects it to be this one.
        w.conditions.push_back(condition_record(Battle::plan_ids::condition_11));
        w.world.passives.push_back(open_passive(Battle::plan_ids::condition_10, EFFICACY_ID::damage_bonus));
        w.world.passives.push_back(open_passive(Battle::plan_ids::condition_11, EFFICACY_ID::damage_bonus));
    }
    void TearDown() override {
        // The context was built over the field, the leylines and the barred skills, so it goes
        // first, before any of the shared state is reset.
        context.reset();
        // An empty group 0 drops the keys a test has set, such as 94 at 2, so they do not reach
        // the next test.
        config("{}");
        Battle::reset_ai_engine_sets();
        orvik::random_seed_state() = saved_seed_;
        scene_test_t::TearDown();
    }

    // Group 0 of the tuning table.
    void config(const std::string& group0) {
        // The argument must be the text of a JSON object, since it is pasted in as the value of
        // group 0: {"94": 2} becomes {"0": {"94": 2}}.
        w.world.records.config(("{\"0\": " + group0 + "}").c_str());
        // The table keeps what it has already read. Without this mark a second call in the same
        // test, as in the loop over the hakkou rows, could go on using the earlier keys.
        orvik::btConfig::table().set_needs_load();
    }
    // The foe race's skills (usable at every level, always drawn) over the
    // given rows; its normal attack is a poke of power 1.
    void give_skills(std::vector<activeinf_t> rows, const std::vector<gameid::SKILL_ID>& skills) {
        // The normal attack is added here for every caller, so a test must not pass a poke row
        // itself. It also means that a foe can still attack beside it when its skills find
        // nothing.
        rows.push_back(damage(poke, 1.0));
        w.world.actives = std::move(rows);
        // The rows replace the earlier ones but the master record is appended. A test that calls
        // this again therefore clears w.world.masters first, or the foe race would have two
        // masters.
        auto& master = w.world.masters.emplace_back(master_record(foe, poke));
        std::size_t slot = 0;
        for (const gameid::SKILL_ID id : skills) master.skills[slot++] = {id, 0, 0x7fff, 100};
        // The load comes after the rows and the master are in place and before the context is
        // built. Conditions, races and passives a test pushed beforehand are taken in by the same
        // load.
        w.load();
        context = std::make_unique<Battle::plan_context_t>(w.field, leylines, barred);
    }
    candidate_set_t set_for(Logic::enemy_t& unit) {
        // Reads *context, so give_skills must have run. The set reflects the unit as it is at this
        // moment: tallies, life or conditions changed later need a new set.
        candidate_set_t set;
        Battle::build_candidate_set(set, *context, unit, -1);
        return set;
    }
    std::shared_ptr<Logic::action_input_t> input_for(Logic::unit_t& unit) {
        // The input starts at the unit's own cell and facing. A search writes its choice into it,
        // which is why the tests read the skill and the target from the input afterwards.
        return Logic::make_action_input(unit, unit.cell(), unit.facing(), &w.field);
    }
    // Runs the attack search of the unit's set against every up player.
    std::unique_ptr<Battle::attack_search_t> attack(Logic::enemy_t& unit, Logic::action_input_t& input,
                                                    const candidate_set_t& set) {
        // This only builds the search; the caller still has to call run(). The allies and targets
        // are gathered without any argument, so all units must be on the field before this call.
        return std::make_unique<Battle::attack_search_t>(input, unit, *context, set, Battle::search_allies(),
                                                         Battle::search_targets());
    }
    // Also forgets the barred skills: they are kept by unit address, and a
    // new unit may take the address of one just gone.
    void clear_units() {
        w.world.units.clear();
        Logic::clear_unit_registry();
        barred.clear();
    }
    static gameid::SKILL_ID chosen_skill(const Battle::decision_t& decision) {
        // Zero stands for every case without a skill: no decision at all, an action of another
        // kind, or a skill without a record. The rows that expect no skill compare against it.
        if (!decision || decision->kind() != Logic::action_input_t::kind_skill) return 0;
        const activeinf_t* record = decision->skill().record();
        return record ? record->id : 0;
    }
    static std::optional<double> score_at(const Battle::attack_search_t& search, grid_cell_t cell) {
        // The keys hold more than the cell, and the first entry on the cell is returned. That is
        // enough for tests in which one skill aims at the cell. An empty result means that no
        // score was kept there, which is not the same as a score of zero.
        for (const auto& [key, score] : search.scores())
            if (key.cell == cell) return score;
        return std::nullopt;
    }

    hit_world_t w;
    Battle::leyline_map_t leylines;
    Battle::barred_skills_t barred;
    // Declared after the members it is built from, so it is destroyed before them even if TearDown
    // did not get to reset it.
    std::unique_ptr<Battle::plan_context_t> context;

private:
    std::uint32_t saved_seed_ = 0;
};

// Comparing this text instead of the cells makes a failed check print readable coordinates such as
// (3, 2).
std::string cell_text(grid_cell_t c) { return "(" + std::to_string(c.x) + ", " + std::to_string(c.z) + ")"; }

// From (2, 2) the foe can aim at (2, 1), (1, 2), (3, 2) and (2, 3), and no human stands on any of
// them. The scores thus come from what the plus covers around the aimed cell: at (2, 1) it reaches
// (3, 1) but not (4, 2), which makes 1, and at (2, 3) it reaches neither.
TEST_F(SkillSearchTest, KindOneScoresItsHitsAndTheWiderOptionWins) {
    constexpr gameid::SKILL_ID wipe = 0x20000201;
    give_skills({skill(wipe, 1, cross_range, plus_range)}, {wipe});
    const auto foe_unit = w.world.add_enemy(foe, {2, 2});
    (void)w.world.add_human(2, {3, 1});
    (void)w.world.add_human(3, {4, 2});
    const candidate_set_t set = set_for(*foe_unit);
    const auto input = input_for(*foe_unit);
    const auto search = attack(*foe_unit, *input, set);

    // run() returns whether an option was found, and on success it has filled in the input checked
    // below.
    ASSERT_TRUE(search->run());
    EXPECT_EQ(score_at(*search, {3, 2}), 2.0) << "the plus at (3, 2) covers both";
    EXPECT_EQ(score_at(*search, {2, 1}), 1.0);
    EXPECT_FALSE(score_at(*search, {2, 3})) << "no hit, no score";
    EXPECT_EQ(input->kind(), Logic::action_input_t::kind_skill);
    EXPECT_EQ(chosen_skill(input), wipe);
    EXPECT_EQ(input->target(), (grid_cell_t {3, 2}));
}

TEST_F(SkillSearchTest, DamagePowerFollowsTheModifierFlags) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row_t {
        std::uint32_t flags;
        double first;
        double second;
        double power;
    };
    // The rows pin these rules: without flags the first value counts; with 0x08 the larger one
    // does, so 3 and 5 give 5 while 6 and 5 give 6; with 0x10 the second value is read, as the NaN
    // there shows. Adding 0x40 to either flag brings the power down to the floor of 0.1. A NaN in
    // the value that is read also ends at the floor instead of spreading into the score.
    const row_t rows[] = {
        {0x00, 0.0, 0.0, 0.1},  // nothing still counts a tenth
        {0x00, 3.0, 5.0, 3.0},  {0x08, 3.0, 5.0, 5.0}, {0x08, 6.0, 5.0, 6.0}, {0x48, 3.0, 5.0, 0.1},
        {0x10, 3.0, 5.0, 5.0},  {0x50, 3.0, 5.0, 0.1}, {0x18, 3.0, 5.0, 5.0}, {0x00, nan, 5.0, 0.1},
        {0x10, 3.0, nan, 0.1},  {0x100, 2.0, 5.0, 2.0},  // only the low byte holds flags
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << row.flags << std::dec << " values " << row.first
                                        << ", " << row.second);
        auto r = damage(0x20000210, row.first);
        r.modifier_flags = row.flags;
        r.modifier[1] = row.second;
        // One skill can be a run of several records. The middle one is of kind 4 and must add
        // nothing, so only the two damage records count.
        const std::vector<activeinf_t> run {r, skill(0x20000210, 4, cross_range, cross_range), r};
        // The entry points into the vector as a half-open range, so the vector has to stay alive
        // and unchanged while the entry is used.
        const skill_entry_t entry {run.data(), run.data() + run.size(), 1.0, 1};
        EXPECT_DOUBLE_EQ(Battle::damage_power(entry, 1.0), 2 * row.power) << "two damage records, one other";
        // The second argument scales the whole sum: two records times 1.5 make three times the
        // power, so a power of 5 gives 15.
        EXPECT_DOUBLE_EQ(Battle::damage_power(entry, 1.5), 3 * row.power);
    }
}

TEST_F(SkillSearchTest, ScoresAreKeptInEighthsHalvesToEven) {
    // 1.0625 is 8.5 eighths and goes down to 8, 1.1875 is 9.5 and goes up to 10, and 1.3125 is
    // 10.5 and goes down to 10. These halves and the eighths are exact in binary, so the plain
    // equality check is sound.
    const std::pair<double, double> rows[] = {
        {1.06, 1.0}, {1.1, 1.125}, {1.0625, 1.0}, {1.1875, 1.25}, {1.3125, 1.25}, {0.0625, 0.0}, {2.0, 2.0},
    };
    for (const auto& [score, quantised] : rows) EXPECT_EQ(Battle::quantise_score(score), quantised) << score;

    // Two skills on the same target: the eighths decide which wins, and a
    // difference below half an eighth is a tie that map order settles.
    constexpr gameid::SKILL_ID first = 0x20000221;
    constexpr gameid::SKILL_ID second = 0x20000222;
    struct row_t {
        double first_power;
        double second_power;
        gameid::SKILL_ID chosen;
    };
    // Rounded, the pairs are 1.0 and 1.125, 1.0 and 1.0, 1.125 and 1.0, and 1.0 and 1.25, so only
    // the second is a tie. The third case swaps the powers of the first, which shows that the
    // score decides and not the place in the list.
    const row_t cases[] = {{1.06, 1.1, second}, {1.0, 1.0625, first}, {1.1, 1.06, first}, {1.0, 1.1875, second}};
    for (const row_t& row : cases) {
        SCOPED_TRACE(testing::Message() << row.first_power << " against " << row.second_power);
        // The cases share one fixture. Without clearing both, the next case would find the old
        // units on the same cells and a second master for the foe race.
        clear_units();
        w.world.masters.clear();
        give_skills({damage(first, row.first_power), damage(second, row.second_power)}, {first, second});
        const auto foe_unit = w.world.add_enemy(foe, {2, 2});
        (void)w.world.add_human(2, {3, 2});
        const candidate_set_t set = set_for(*foe_unit);
        const auto input = input_for(*foe_unit);
        ASSERT_TRUE(attack(*foe_unit, *input, set)->run());
        EXPECT_EQ(chosen_skill(input), row.chosen);
    }
}

TEST_F(SkillSearchTest, TiesGoToTheFlaggedTargetThenTheNearestAimedCell) {
    constexpr gameid::SKILL_ID reach = 0x20000231;
    // Kind 1 on a single cell scores one hit wherever it lands, so every option is worth the same
    // and only the tie-breaks can choose. The diamond lets targets one and two steps away compete.
    give_skills({skill(reach, 1, diamond_range, Info::Range::range_it)}, {reach});
    struct row_t {
        const char* what;
        grid_cell_t foe_cell;
        std::optional<grid_cell_t> human;
        std::vector<grid_cell_t> valets;
        grid_cell_t chosen;
    };
    const row_t rows[] = {
        {"the human's cell though the valet is nearer", {2, 2}, grid_cell_t {4, 2}, {{3, 2}}, {4, 2}},
        // Without a human there is no flagged cell: (0, 0) gains nothing.
        {"no human: the nearest", {1, 1}, std::nullopt, {{0, 0}, {1, 2}}, {1, 2}},
        {"a human at (0, 0) is flagged", {1, 1}, grid_cell_t {0, 0}, {{1, 2}}, {0, 0}},
        {"equally near: the first in cell order", {2, 2}, std::nullopt, {{3, 2}, {2, 3}}, {3, 2}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        clear_units();
        const auto foe_unit = w.world.add_enemy(foe, row.foe_cell);
        if (row.human) (void)w.world.add_human(2, *row.human);
        for (const grid_cell_t& cell : row.valets) (void)w.world.add_valet(pet, cell);
        const candidate_set_t set = set_for(*foe_unit);
        const auto input = input_for(*foe_unit);
        const auto search = attack(*foe_unit, *input, set);
        ASSERT_TRUE(search->run());
        // The flagged cell has to be empty when there is no human. A default cell would be (0, 0),
        // and the second row puts a valet exactly there, two steps away, to show that it does not
        // win.
        EXPECT_EQ(search->flagged_cell().has_value(), row.human.has_value());
        // Confirms that the options really are tied. If their scores differed, the check of the
        // target could pass without any tie-break being tried.
        for (const auto& [key, score] : search->scores()) EXPECT_EQ(score, 1.0) << cell_text(key.cell);
        EXPECT_EQ(cell_text(input->target()), cell_text(row.chosen));
    }
}

TEST_F(SkillSearchTest, AChosenSkillIsBarredForTheRestOfTheTurnUnlessRepeatable) {
    constexpr gameid::SKILL_ID strong = 0x20000241;
    constexpr gameid::SKILL_ID weak = 0x20000242;
    for (const bool repeatable : {false, true}) {
        SCOPED_TRACE(repeatable ? "repeatable" : "plain");
        clear_units();
        w.world.masters.clear();
        auto strong_row = damage(strong, 3.0);
        // The bit is set on the record before it is handed over, since give_skills moves the rows
        // into the world and loads them.
        if (repeatable) strong_row.flags |= Battle::plan_bits::repeatable;
        give_skills({strong_row, damage(weak, 1.0)}, {strong, weak});
        const auto foe_unit = w.world.add_enemy(foe, {2, 2});
        (void)w.world.add_human(2, {3, 2});

        // Both decisions use the same context but build their own set, so what the first one
        // barred can affect the second. Barring happens in default_action, not in the test.
        const Battle::decision_t first = Battle::default_action(*foe_unit, *context, set_for(*foe_unit), w.field);
        EXPECT_EQ(chosen_skill(first), strong);
        EXPECT_EQ(Battle::barred_skill_of(*context, *foe_unit), repeatable ? 0 : strong);
        const Battle::decision_t second = Battle::default_action(*foe_unit, *context, set_for(*foe_unit), w.field);
        // With the strong skill barred, the weak one is chosen although its power of 1 is no more
        // than that of the normal attack.
        EXPECT_EQ(chosen_skill(second), repeatable ? strong : weak);
        EXPECT_EQ(cell_text(second->target()), "(3, 2)");
    }
}

// The last move of an enemy's turn is its last skill use: two a turn here,
// whatever grid moves it has left.
TEST_F(SkillSearchTest, HakkouFiresOnTheLastMoveWhenATargetIsNear) {
    constexpr gameid::SKILL_ID strike = 0x20000251;
    const auto hakkou = Battle::plan_ids::hakkou;
    struct row_t {
        const char* what;
        const char* keys;
        std::int32_t skills_used, walks_used;
        grid_cell_t human;
        gameid::SKILL_ID chosen;
    };
    // The human must be nearer than the value of key 94: one step passes at 2, two steps pass at 3
    // but not at 2, and with the default even one step is too far. On the last move the burst
    // comes before the attacks; otherwise it is used only when no attack reaches, as with the
    // human at (4, 2), two steps away from a strike that reaches one.
    const row_t rows[] = {
        {"last move, key 94 at 2: before any attack", R"({"94": 2})", 1, 0, {3, 2}, hakkou},
        {"last move after its walk", R"({"94": 2})", 1, 1, {3, 2}, hakkou},
        {"last move, default key: nobody is near enough", "{}", 1, 0, {3, 2}, strike},
        {"not the last move: the attack first", R"({"94": 2})", 0, 1, {3, 2}, strike},
        {"not the last move, its walk still left: the attack first", R"({"94": 2})", 0, 0, {3, 2}, strike},
        {"not the last move, no attack reaches: burst as a fallback", R"({"94": 3})", 0, 1, {4, 2}, hakkou},
        {"last move, target too far for key 94", R"({"94": 2})", 1, 0, {4, 2}, 0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        clear_units();
        w.world.masters.clear();
        config(row.keys);
        // The passive is needed only while give_skills loads, and it raises the foe to two skill
        // uses a turn. It is popped right after, so that the rows do not pile up more of them; the
        // check for exactly 2 below would catch that.
        w.world.passives.push_back(valued_passive(foe, EFFICACY_ID::action_limit, 1.0));
        give_skills({damage(strike, 2.0), skill(hakkou, 2, cross_range, plus_range)}, {strike, hakkou});
        w.world.passives.pop_back();
        const auto foe_unit = w.world.add_enemy(foe, {2, 2});
        ASSERT_EQ(foe_unit->actions_per_turn(), 2);
        // The tallies are set by hand in place of playing the turn. This must happen before
        // set_for, as the skills a unit offers depend on how many it has used.
        foe_unit->turn_tallies().actions = row.skills_used;
        foe_unit->turn_tallies().moves = row.walks_used;
        (void)w.world.add_human(2, row.human);
        const candidate_set_t set = set_for(*foe_unit);
        // The burst gets a list of its own, and it is there in each row, also when it is not the
        // last move. Whether it fires is decided later, in default_action.
        ASSERT_EQ(set.hakkou.size(), 1u);
        // The normal attack must not rescue the far rows.
        const Battle::decision_t decision = Battle::default_action(*foe_unit, *context, set, w.field);
        EXPECT_EQ(chosen_skill(decision), row.chosen);
        if (row.chosen == hakkou) {
            EXPECT_EQ(decision->target(), foe_unit->cell()) << "aimed at its own cell";
            EXPECT_EQ(Battle::barred_skill_of(*context, *foe_unit), 0) << "never barred";
        }
    }
}

// Skills kept for the last move join the enemy's list only then.
TEST_F(SkillSearchTest, TheLastMoveOffersTheCompleteSkillList) {
    constexpr gameid::SKILL_ID finale = 0x20000252;
    auto kept = damage(finale, 2.0);
    // This bit is what holds the skill back. The passive pushed next gives two skill uses, so
    // there is a first use at which the skill must be missing.
    kept.cost_flags = 0x08;
    w.world.passives.push_back(valued_passive(foe, EFFICACY_ID::action_limit, 1.0));
    give_skills({kept}, {finale});
    const auto foe_unit = w.world.add_enemy(foe, {2, 2});
    auto offers = [&] {
        // An entry is a half-open run of records, so an empty one has to be passed over before its
        // first record is read.
        for (const auto& entry : foe_unit->usable_skills(false))
            if (entry.first != entry.last && entry.first->id == finale) return true;
        return false;
    };
    EXPECT_FALSE(offers()) << "first of two skill uses";
    // Passing true asks for the complete list whatever the tally says, so it is already longer
    // here, where the kept skill is not yet on offer.
    EXPECT_TRUE(foe_unit->usable_skills(true).size() > foe_unit->usable_skills(false).size());
    foe_unit->turn_tallies().actions = 1;
    EXPECT_TRUE(offers()) << "the last one";
    foe_unit->turn_tallies().actions = 2;
    EXPECT_FALSE(offers()) << "none left";
}

TEST_F(SkillSearchTest, SupportGoesOnlyToAlliesInNeed) {
    constexpr gameid::SKILL_ID heal = 0x20000261;
    struct row_t {
        const char* what;
        grid_cell_t low_ally;
        gameid::SKILL_ID chosen;
        grid_cell_t target;
    };
    const row_t rows[] = {
        {"the heal reaches only a healthy ally: the attack instead", {5, 5}, poke, {2, 1}},
        {"an ally in need beside it", {1, 2}, heal, {1, 2}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        clear_units();
        w.world.masters.clear();
        // The human at (2, 1) is within reach of the normal attack in both rows. Choosing the heal
        // in the second row thus shows that support goes before attacking.
        give_skills({skill(heal, 3, cross_range, Info::Range::range_it, allies_alive, 1)}, {heal});
        const auto foe_unit = w.world.add_enemy(foe, {2, 2});
        (void)w.world.add_enemy(foe, {3, 2});  // healthy
        const auto low = w.world.add_enemy(foe, row.low_ally);
        // A tenth of the first status value is well under what counts as low. The check after it
        // makes sure the ally is really in need, otherwise the second row would test nothing.
        low->set_life(low->status()[0] * 0.1f);
        ASSERT_TRUE(low->is_life_low());
        (void)w.world.add_human(2, {2, 1});
        const candidate_set_t set = set_for(*foe_unit);
        // The list depends on the skill alone: it holds the heal also in the first row, where no
        // ally in need is within reach.
        ASSERT_EQ(set.life_healing.size(), 1u);
        const Battle::decision_t decision = Battle::default_action(*foe_unit, *context, set, w.field);
        EXPECT_EQ(chosen_skill(decision), row.chosen);
        EXPECT_EQ(cell_text(decision->target()), cell_text(row.target));
    }
}

TEST_F(SkillSearchTest, SupportListsPutTheirAlliesInNeedFirst) {
    // Beside the caster: an ally that walks (east) and one that cannot move
    // and has no attack (west), carrying a condition the cure list treats.
    constexpr gameid::RACE_ID rooted = 0x21000002;
    constexpr Info::CONDITION_ID ailment = 0x29000403;
    constexpr Info::CONDITION_ID flagged = 0x29000404;
    constexpr gameid::SKILL_ID cure = 0x20000265;
    constexpr gameid::SKILL_ID seal = 0x20000266;
    constexpr gameid::SKILL_ID hex = 0x20000267;
    w.world.races.push_back(race_record(rooted));
    // With no movement on land or water, and no master record to give it an attack, a unit of this
    // race cannot get at the human from where it stands.
    w.world.races.back().move_land = 0;
    w.world.races.back().move_water = 0;
    w.world.passives.push_back(open_passive(ailment, EFFICACY_ID::damage_bonus));
    w.conditions.push_back(condition_record(ailment, Logic::condition_bits::group_bit_4));
    w.conditions.push_back(condition_record(flagged, Battle::plan_ids::flagged_condition));
    w.conditions.push_back(condition_record(Battle::plan_ids::condition_170));
    struct row_t {
        const char* what;
        gameid::SKILL_ID skill;
        grid_cell_t target;
    };
    const row_t rows[] = {
        {"cure: the ally with a curable condition", cure, {1, 2}},
        {"condition 0x29000170: the ally that reaches no target", seal, {1, 2}},
        {"flagged condition: the ally that reaches a target", hex, {3, 2}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        clear_units();
        w.world.masters.clear();
        // The records of all three skills are loaded each time, but the foe is given only the one
        // of the row, so the others cannot compete.
        give_skills({skill(cure, 5, cross_range, Info::Range::range_it, allies_alive),
                     skill(seal, 4, cross_range, Info::Range::range_it, allies_alive, Battle::plan_ids::condition_170),
                     skill(hex, 4, cross_range, Info::Range::range_it, allies_alive, flagged)},
                    {row.skill});
        const auto foe_unit = w.world.add_enemy(foe, {2, 2});
        (void)w.world.add_enemy(foe, {3, 2});
        const auto stuck = w.world.add_enemy(rooted, {1, 2});
        // The stuck ally carries the condition in all three rows. In the last one the walking ally
        // must still win, so merely being afflicted does not put an ally first.
        ASSERT_TRUE(stuck->add_condition(Info::find_conditioninf(ailment), 3));
        (void)w.world.add_human(2, {4, 5});
        const Battle::decision_t decision =
            Battle::default_action(*foe_unit, *context, set_for(*foe_unit), w.field);
        EXPECT_EQ(chosen_skill(decision), row.skill);
        // A missing decision has already failed the check above; the guard keeps the test from
        // reading through a null pointer and lets the other rows run.
        if (decision) EXPECT_EQ(cell_text(decision->target()), cell_text(row.target));
    }
}

TEST_F(SkillSearchTest, MarkedAndStealSkillsCountTheTargetsThatQualify) {
    constexpr gameid::SKILL_ID mark = 0x20000275;
    constexpr gameid::SKILL_ID steal = 0x20000276;
    constexpr Info::CONDITION_ID guarded = 0x29000405;  // gives efficacy 57
    const Info::CONDITION_ID marked = Logic::hit_only_holding;
    w.world.passives.push_back(open_passive(marked, EFFICACY_ID::damage_bonus));
    w.world.passives.push_back(open_passive(guarded, EFFICACY_ID::no_steal));
    w.conditions.push_back(condition_record(marked));
    w.conditions.push_back(condition_record(guarded));
    auto mark_row = skill(mark, 2, cross_range, plus_range);
    mark_row.target[1] = Battle::plan_bits::marked;
    // Each value is what one qualifying target is worth: key 92 for the marked skill, key 93 for
    // the steal. Both are whole eighths, so rounding leaves them as they are.
    config(R"({"92": 1.5, "93": 0.75})");

    // The plus at (3, 2) covers three humans: p, marked and holding an item,
    // q holding one it may not be robbed of, and r; the other aims cover q
    // or r alone.
    const auto setup = [&](gameid::SKILL_ID id, const activeinf_t& row) {
        clear_units();
        w.world.masters.clear();
        give_skills({row}, {id});
        const auto foe_unit = w.world.add_enemy(foe, {2, 2});
        const auto p = w.world.add_human(2, {4, 2});
        const auto q = w.world.add_human(3, {3, 1});
        (void)w.world.add_human(4, {3, 3});
        // The lambda returns a value, and the ASSERT macros work only in functions that return
        // nothing, so its checks have to be EXPECT.
        EXPECT_TRUE(p->add_condition(Info::find_conditioninf(marked), 3));
        p->give_held_item(0x11000001);
        q->give_held_item(0x11000001);
        EXPECT_TRUE(q->add_condition(Info::find_conditioninf(guarded), 3));
        return foe_unit;
    };
    {
        SCOPED_TRACE("marked");
        const auto foe_unit = setup(mark, mark_row);
        const candidate_set_t set = set_for(*foe_unit);
        ASSERT_EQ(set.marked.size(), 1u);
        const auto input = input_for(*foe_unit);
        const auto search = attack(*foe_unit, *input, set);
        ASSERT_TRUE(search->run());
        EXPECT_EQ(score_at(*search, {2, 1}), std::nullopt) << "covers no marked target";
        // Of the three humans covered only p is marked, so the score is 1 times 1.5. The row has
        // no power of its own, which shows that the key and not the damage sets the score.
        EXPECT_EQ(score_at(*search, {3, 2}), 1.5);
        EXPECT_EQ(cell_text(input->target()), "(3, 2)");
    }
    {
        SCOPED_TRACE("steal");
        const auto foe_unit = setup(steal, skill(steal, 14, cross_range, plus_range));
        const candidate_set_t set = set_for(*foe_unit);
        ASSERT_EQ(set.kind_14.size(), 1u);
        const auto input = input_for(*foe_unit);
        const auto search = attack(*foe_unit, *input, set);
        ASSERT_TRUE(search->run());
        // p and q hold an item but q is guarded, and r holds nothing, so one target counts: 1
        // times 0.75.
        EXPECT_EQ(score_at(*search, {3, 2}), 0.75) << "only the unguarded holder";
        EXPECT_EQ(score_at(*search, {2, 1}), std::nullopt) << "the guarded holder alone";
        EXPECT_EQ(cell_text(input->target()), "(3, 2)");
    }
}

TEST_F(SkillSearchTest, TargetsThatAlreadyHaveTheConditionDoNotCount) {
    constexpr gameid::SKILL_ID curse = 0x20000271;
    // The skill covers only the aimed cell, so each score belongs to a single human and the two
    // can be told apart.
    give_skills({skill(curse, 4, cross_range, Info::Range::range_it, enemies_alive, plain_condition)}, {curse});
    const auto foe_unit = w.world.add_enemy(foe, {2, 2});
    const auto cursed = w.world.add_human(2, {3, 2});
    ASSERT_TRUE(cursed->add_condition(Info::find_conditioninf(plain_condition), 3));
    (void)w.world.add_human(3, {1, 2});
    const candidate_set_t set = set_for(*foe_unit);
    ASSERT_EQ(set.other_conditions.size(), 1u);
    const auto input = input_for(*foe_unit);
    const auto search = attack(*foe_unit, *input, set);
    ASSERT_TRUE(search->run());
    EXPECT_FALSE(score_at(*search, {3, 2})) << "already cursed";
    EXPECT_EQ(score_at(*search, {1, 2}), 0.5) << "the base rate of its class";
    EXPECT_EQ(input->target(), (grid_cell_t {1, 2}));

    // Condition 0x29000010 is also held through 0x29000011.
    const auto other = w.world.add_human(4, {0, 5});
    ASSERT_TRUE(other->add_condition(Info::find_conditioninf(Battle::plan_ids::condition_11), 3));
    EXPECT_TRUE(Battle::already_has_condition(*other, Battle::plan_ids::condition_10));
    EXPECT_TRUE(Battle::already_has_condition(*other, Battle::plan_ids::condition_11));
    EXPECT_FALSE(Battle::already_has_condition(*other, plain_condition));
    EXPECT_TRUE(Battle::already_has_condition(*cursed, plain_condition));
    EXPECT_FALSE(Battle::already_has_condition(*cursed, Battle::plan_ids::condition_10));
}

TEST_F(SkillSearchTest, ConditionRateByClassAndModifier) {
    // back() is the condition SetUp pushed last, the one the rows below name. The rates must be
    // changed before give_skills, which loads them; it is called with no skills for that alone.
    w.conditions.back().rate[0] = 0.2f;
    w.conditions.back().rate[1] = 0.4f;
    w.conditions.back().rate[2] = 0.6f;
    give_skills({}, {});
    struct row_t {
        std::uint32_t flags;
        std::int32_t resistance_class;
        double rate;
    };
    // The class picks both the base rate and the modifier value. Flag 0x04 multiplies them, 0x02
    // adds them and 0x01 puts the value in place of the rate. When several are set, 0x04 goes
    // before 0x02 and 0x02 before 0x01: 0x06 on class 2 gives 0.6 times 3, and 0x03 on class 0
    // gives 0.2 plus 0.5. The expected values start from floats because the rates are stored as
    // such.
    const row_t rows[] = {
        {0x04, 0, 0.2f * 0.5}, {0x02, 1, 0.4f + 2.0}, {0x01, 2, 3.0},      {0x00, 1, 0.4f},
        {0x06, 2, 0.6f * 3.0}, {0x03, 0, 0.2f + 0.5}, {0x01, 5, 3.0},  // out of range: the last class
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << row.flags << " class " << row.resistance_class);
        auto r = skill(0x20000281, 4, cross_range, Info::Range::range_it, enemies_alive, Battle::plan_ids::condition_11);
        r.modifier_flags = row.flags;
        r.modifier[0] = 0.5;
        r.modifier[1] = 2.0;
        r.modifier[2] = 3.0;
        // A missing rate turns into -1, which no row expects, so it fails the check instead of
        // being read as an empty value.
        EXPECT_DOUBLE_EQ(Battle::condition_rate(r, row.resistance_class).value_or(-1.0), row.rate);
    }
    // No condition record has this id, so the result must be empty and not a rate of zero.
    auto unknown = skill(0x20000281, 4, cross_range, Info::Range::range_it, enemies_alive, 0x29000499);
    EXPECT_FALSE(Battle::condition_rate(unknown, 0));
}

TEST_F(SkillSearchTest, SupportSearchDrawsReplayFromTheSeed) {
    constexpr gameid::SKILL_ID heals[] = {0x20000291, 0x20000292, 0x20000293};
    std::vector<activeinf_t> rows;
    for (const gameid::SKILL_ID id : heals)
        rows.push_back(skill(id, 3, cross_range, Info::Range::range_it, allies_alive, 1));
    give_skills(rows, {heals[0], heals[1], heals[2]});
    struct row_t {
        std::uint32_t seed;
        gameid::SKILL_ID skill;
        grid_cell_t cell;
    };
    // Worked out apart from this code from the xorshift steps: the support
    // engine of the race's set, one step, the shuffle from a copy, then the
    // draw between the options (1, 2) and (3, 2).
    const row_t replays[] = {
        {1, heals[1], {1, 2}},
        {2, heals[2], {1, 2}},
        {7, heals[2], {3, 2}},
        {0x12345678, heals[0], {3, 2}},
    };
    for (const row_t& row : replays) {
        SCOPED_TRACE(testing::Message() << "seed " << row.seed);
        clear_units();
        // The seed has to be set before the engine sets are reset, so that the sets made
        // afterwards start from it. In the other order a row could replay the seed of the one
        // before.
        orvik::random_seed_state() = row.seed;
        Battle::reset_ai_engine_sets();
        const auto foe_unit = w.world.add_enemy(foe, {2, 2});
        std::vector<Logic::unit_t*> low;
        for (const grid_cell_t cell : {grid_cell_t {3, 2}, grid_cell_t {1, 2}}) {
            const auto ally = w.world.add_enemy(foe, cell);
            ally->set_life(ally->status()[0] * 0.1f);
            // Plain pointers are enough: the list lives for one row only, and the units stay in
            // the world until the next row clears them.
            low.push_back(ally.get());
        }
        const candidate_set_t set = set_for(*foe_unit);
        ASSERT_EQ(set.life_healing.size(), 3u);
        // The engine the search draws from, as it stands before the search.
        orvik::random_t expected = Battle::engine_set_of_race(foe)[Battle::ai_engine_t::support];
        const auto input = input_for(*foe_unit);
        ASSERT_TRUE(Battle::support_search(*input, *foe_unit, *context, set, set.life_healing, low, {}));
        EXPECT_EQ(chosen_skill(input), row.skill);
        EXPECT_EQ(cell_text(input->target()), cell_text(row.cell));
        // A support skill is barred once chosen, just like an attack.
        EXPECT_EQ(Battle::barred_skill_of(*context, *foe_unit), row.skill);
        // One step for the shuffle, then the draw between the two allies.
        expected.next();
        (void)Battle::uniform_index(expected, 2);
        // Equal states show that the search drew exactly this much. One draw more or less would
        // shift each later decision that uses this engine, even if this choice came out right.
        EXPECT_EQ(Battle::engine_set_of_race(foe)[Battle::ai_engine_t::support].state(), expected.state());
    }
}

}  // namespace
