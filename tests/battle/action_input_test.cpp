// The action input over a small world of battle units: what set_skill,
// set_target, set_move, reset and the summon choice leave in it, the range
// extensions, the opponents and the captured skill.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_computer.h"
#include "data/battle_texts.h"
#include "files/binvalue_json.h"
#include "olib/log_capture.h"

namespace {

using namespace battle_unit_test;
using Logic::action_input_t;
using Logic::cell_t;

// The foe's key lies in another range than the hero's. Ember's id is 536870928 in decimal, the key
// of its name in the text document below.
constexpr gameid::RACE_ID hero = 1;
constexpr gameid::RACE_ID foe = 0x21000001;
constexpr gameid::SKILL_ID ember = 0x20000010;
constexpr gameid::SKILL_ID self_heal = 0x20000011;
constexpr gameid::SKILL_ID wide = 0x20000012;
constexpr std::int32_t some_range = 0x32100002;

// The record fixture reloads a table through a member function, and this passes that call on to
// the free function for the battle texts.
struct bt_text_table_t {
    void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
};

Info::Passive::passiveinf_t valued(std::int32_t owner, EFFICACY_ID efficacy, double value) {
    auto p = passive_record(owner, efficacy);
    p.value = value;
    return p;
}

// The two ranges and the cost flags are what decide where a range extension goes, so each test
// skill sets all three.
Info::Active::activeinf_t ranged(gameid::SKILL_ID id, std::int32_t impact, std::int32_t effect, std::uint8_t cost_flags) {
    auto a = active_record(id);
    a.impact_range = impact;
    a.effect_range = effect;
    a.cost_flags = cost_flags;
    return a;
}

class ActionInputTest : public ::testing::Test {
public:
    // Fills the world but does not load it, so that a test can add its own races and passives
    // before calling load().
    ActionInputTest() {
        world.races = {race_record(hero), race_record(foe)};
        // Ember has a real impact range, self_heal has "it" for both ranges, and wide asks for its
        // effect range to be extended.
        world.actives = {ranged(ember, some_range, Info::Range::range_it, 0),
                         ranged(self_heal, Info::Range::range_it, Info::Range::range_it, 0),
                         ranged(wide, some_range, some_range, Info::Active::cost_flags::extend_effect_range)};
        terrain.width = 10;
        terrain.height = 10;
        world.records.reload(texts);
        world.records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                               R"({"0": {"243": "%s - %s"},
                                                   "2": {"536870928": "Ember", "7": "Rin %s%n"}})")));
    }
    // The input receives the address of the fixture's terrain, so it must not outlive the fixture.
    std::shared_ptr<action_input_t> input_for(Logic::unit_t& actor) {
        return Logic::make_action_input(actor, actor.cell(), actor.facing(), &terrain);
    }
    static std::u16string text(const orvik::shared_wstring_t& s) { return std::u16string(s.view()); }

    unit_world_t world;
    bt_text_table_t texts;
    Info::Terrain::terraininf_t terrain;
};

TEST_F(ActionInputTest, StartsEmptyAndSetSkillClearsTheTarget) {
    world.load();
    auto human = world.add_human(hero, {2, 2});
    auto input = input_for(*human);
    EXPECT_EQ(input->actor(), human.get());
    EXPECT_EQ(input->actor_id(), human->key());
    EXPECT_EQ(input->kind(), action_input_t::kind_none);
    EXPECT_EQ(input->target(), Info::Terrain::invalid_cell);
    EXPECT_EQ(input->cost().item_index, -1);
    // NaN marks a rate that has not been worked out. It never equals itself, so it has to be
    // tested with isnan.
    EXPECT_TRUE(std::isnan(input->rate()));
    EXPECT_EQ(input->shared_from_this(), input);

    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(ember)));
    input->set_target({4, 4});
    EXPECT_EQ(input->kind(), action_input_t::kind_skill);
    EXPECT_EQ(input->effect_range().centres(), (std::vector<cell_t>{{4, 4}}));
    // Set by hand to show that choosing the next skill clears it along with the target.
    input->scripted = 1;

    auto use = Logic::make_skill_use(wide);
    use.cost.gauge = 3;
    ASSERT_TRUE(input->set_skill(use));
    EXPECT_EQ(input->target(), Info::Terrain::invalid_cell);
    EXPECT_EQ(input->scripted, 0);
    EXPECT_EQ(input->cost().gauge, 3);
    EXPECT_EQ(input->skill().record()->id, wide);
    EXPECT_TRUE(input->caption().empty());  // no text for it

    // A set naming no skill changes nothing.
    EXPECT_FALSE(input->set_skill(Logic::make_skill_use(0x20000099)));
    EXPECT_EQ(input->skill().record()->id, wide);
    EXPECT_EQ(input->cost().gauge, 3);
}

TEST_F(ActionInputTest, RangeExtensionGoesWhereTheSkillSays) {
    world.passives = {valued_passive(hero, EFFICACY_ID::range_extension, 2.0)};
    world.load();
    auto human = world.add_human(hero, {2, 2});
    // Confirms that the passive reaches the unit as a whole-number total of 2 before the ranges
    // are built from it.
    ASSERT_EQ(human->efficacy_52_total(), 2);
    struct case_t {
        gameid::SKILL_ID skill;
        std::int32_t impact_range, impact_extension, effect_range, effect_extension;
    } cases[] = {
        {ember, some_range, 2, Info::Range::range_it, 0},
        {self_heal, Info::Range::range_it, 0, Info::Range::range_it, 0},  // "it" never grows
        {wide, some_range, 0, some_range, 2},                             // the effect grows instead
    };
    // One input serves all cases, so an extension left over from the previous skill would show as
    // a wrong number.
    auto input = input_for(*human);
    for (const auto& c : cases) {
        ASSERT_TRUE(input->set_skill(Logic::make_skill_use(c.skill)));
        EXPECT_EQ(input->impact_range().range(), c.impact_range) << c.skill;
        EXPECT_EQ(input->impact_range().extension(), c.impact_extension) << c.skill;
        EXPECT_EQ(input->effect_range().range(), c.effect_range) << c.skill;
        EXPECT_EQ(input->effect_range().extension(), c.effect_extension) << c.skill;
    }
    // The impact range of "it" is the actor's own cell.
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(self_heal)));
    // With no target set, a range of "it" already resolves to the actor's cell {2, 2}.
    EXPECT_EQ(input->impact_range().cells(), (std::vector<cell_t>{{2, 2}}));
}

TEST_F(ActionInputTest, RatesAreProductsOfPassiveValuesAndResetForgetsThem) {
    world.races.push_back(race_record(2));
    // The two move factors multiply to 0.5 * 3.0 = 1.5. The cell factor is kept apart from them,
    // and the flag record is what turns use_rate on.
    world.passives = {valued(2, EFFICACY_ID::move_rate_factor, 0.5), valued(2, EFFICACY_ID::move_rate_factor, 3.0),
                      valued(2, EFFICACY_ID::cell_rate_factor, 0.25), passive_record(2, EFFICACY_ID::rate_flag)};
    world.load();
    auto plain = world.add_human(hero, {2, 2});
    auto input = input_for(*plain);
    input->set_move({3, 2}, false);
    EXPECT_EQ(input->kind(), action_input_t::kind_move);
    EXPECT_EQ(input->target(), (cell_t{3, 2}));
    // A unit without such passives gets the empty product 1.0, which differs from the NaN of an
    // input that has no action yet.
    EXPECT_EQ(input->rate(), 1.0);
    EXPECT_EQ(input->use_rate, 0);
    input->reset();
    EXPECT_TRUE(std::isnan(input->rate()));
    EXPECT_EQ(input->kind(), action_input_t::kind_none);
    EXPECT_EQ(input->target(), Info::Terrain::invalid_cell);

    auto quick = world.add_human(2, {5, 5});
    auto rated = input_for(*quick);
    rated->set_move({5, 6}, false);
    EXPECT_DOUBLE_EQ(rated->rate(), 1.5);
    EXPECT_EQ(rated->use_rate, 1);
    ASSERT_TRUE(rated->set_skill(Logic::make_skill_use(ember)));
    rated->set_target({6, 6});
    // A skill's target takes the cell factor alone. Had the move factors stayed in, the result
    // would be 1.5 * 0.25 = 0.375.
    EXPECT_DOUBLE_EQ(rated->rate(), 0.25);
}

TEST_F(ActionInputTest, MoveOntoAFallenUnitIsNotedWhenAsked) {
    world.load();
    auto mover = world.add_human(hero, {2, 2});
    auto fallen = world.add_human(hero, {3, 2});
    fallen->set_down_state(1);
    auto input = input_for(*mover);
    // The fallen unit is on the target cell in this call too, but with false as the last argument
    // it is not noted.
    input->set_move({3, 2}, false);
    EXPECT_EQ(input->onto_downed, 0);
    input->set_move({3, 2}, true);
    EXPECT_EQ(input->onto_downed, 1);
    // Each move works the note out again, so going to an empty cell clears what the move before it
    // left.
    input->set_move({4, 2}, true);
    EXPECT_EQ(input->onto_downed, 0);
}

TEST_F(ActionInputTest, ResetKeepsTheTargetUnitsAndTheCapturedSkill) {
    world.load();
    auto human = world.add_human(hero, {2, 2});
    auto other = world.add_human(hero, {4, 2});
    auto input = input_for(*human);
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(ember)));
    // Gives the input a summon choice, so that the null after the reset is a real change.
    input->set_summon_choice(7, 0, 1, 0.5f, {});
    input->set_target({4, 2}, {other.get()});

    Logic::captured_active_skill_t snapshot;
    snapshot.skill = Logic::make_skill_set(ember);
    // Adds one extra row, which lets the copy held by the input be told from the cleared original.
    snapshot.skill.add_extra(active_record(wide));
    snapshot.summon = std::make_unique<Logic::summon_choice_t>(Logic::summon_choice_t{1, 2, 0.5f, 7});
    input->set_captured_skill(&snapshot);
    // Changing the snapshot after handing it over proves that the input holds a deep copy. A
    // shared summon choice would show 8 instead of 7, and a shared set would have no extra row.
    snapshot.skill.clear();
    snapshot.summon->unit_key = 8;

    input->reset();
    EXPECT_FALSE(input->skill().names_skill());
    EXPECT_TRUE(input->caption().empty());
    EXPECT_EQ(input->summon_choice(), nullptr);
    // The units handed to set_target remain after the reset, although the skill and the caption
    // are gone.
    EXPECT_EQ(input->target_units(), (std::vector<Logic::unit_t*>{other.get()}));
    ASSERT_NE(input->captured_skill(), nullptr);
    EXPECT_EQ(input->captured_skill()->skill.extra_count(), 1);
    EXPECT_EQ(input->captured_skill()->summon->unit_key, 7);
    // A null pointer drops the captured skill, which a reset does not do.
    input->set_captured_skill(nullptr);
    EXPECT_EQ(input->captured_skill(), nullptr);
}

TEST_F(ActionInputTest, SummonCaptionNamesTheChoiceForPlayersOnly) {
    world.load();
    auto human = world.add_human(hero, {2, 2});
    auto enemy = world.add_enemy(foe, {6, 6});
    auto player_input = input_for(*human);
    ASSERT_TRUE(player_input->set_skill(Logic::make_skill_use(ember)));
    EXPECT_EQ(text(player_input->caption()), u"Ember");
    Logic::skill_cost_t cost;
    cost.karuma = 4;
    // Key 7 has the name "Rin %s%n" in the text document. It is joined to the skill's caption, and
    // the cost given here becomes the input's cost.
    player_input->set_summon_choice(7, 9, 2, 0.75f, cost);
    // The name's own "%s" and "%n" are shown, never read as a pattern.
    EXPECT_EQ(text(player_input->caption()), u"Ember - Rin %s%n");
    EXPECT_EQ(player_input->cost().karuma, 4);
    ASSERT_NE(player_input->summon_choice(), nullptr);
    EXPECT_EQ(player_input->summon_choice()->mode, 2);
    EXPECT_EQ(player_input->summon_choice()->enemy_parameter, 9u);
    // 0.75 has an exact binary form and is passed on unchanged, so an exact comparison holds.
    EXPECT_EQ(player_input->summon_choice()->life_rate, 0.75f);
    EXPECT_EQ(player_input->summon_choice()->unit_key, 7);

    auto enemy_input = input_for(*enemy);
    ASSERT_TRUE(enemy_input->set_skill(Logic::make_skill_use(ember)));
    // The same key has a name, yet an enemy's caption stays with the skill alone.
    enemy_input->set_summon_choice(7, 0, 0, 1.0f, {});
    EXPECT_EQ(text(enemy_input->caption()), u"Ember");
}

TEST_F(ActionInputTest, OpponentsAreStandingFoesWithFlankControl) {
    world.races.push_back(race_record(0x21000002));
    constexpr std::uint32_t flanker = 0x2A000002;  // an ability with flank control
    world.passives = {passive_record(flanker, EFFICACY_ID::flank_control)};
    world.races.push_back(race_record(2));
    // Both foe races get the ability, so the one at {0, 2} is left out for being down and not for
    // lacking flank control.
    give_abilities(world, foe, flanker);
    give_abilities(world, 0x21000002, flanker);
    world.load();
    auto human = world.add_human(hero, {2, 2});
    auto south = world.add_enemy(foe, {2, 6});
    auto east = world.add_enemy(foe, {5, 2});
    auto down = world.add_enemy(0x21000002, {0, 2});
    down->set_down_state(2);
    world.add_human(2, {1, 1});  // same side
    auto input = input_for(*human);
    // Each opponent comes with a direction number: the foe further along y at {2, 6} has 0, and
    // the one further along x at {5, 2} has 3. Foes several cells away count too, and the list
    // follows the order in which they were added.
    std::vector<std::pair<Logic::unit_t*, std::int32_t>> expected{{south.get(), 0}, {east.get(), 3}};
    EXPECT_EQ(input->opponents(), expected);
}

TEST_F(ActionInputTest, AWatchedUnitStillOpenIsClosedWithTheInput) {
    world.load();
    auto human = world.add_human(hero, {2, 2});
    auto input = input_for(*human);
    std::vector<bool> closed;
    std::vector<std::shared_ptr<Logic::unit_t>> told;
    // The subscription is kept inside the input itself, so it lives as long as the input does. The
    // first callback receives the watched unit and the second the closing value.
    input->subscriptions.push_back(input->watched_unit().subscribe(
        [&told](const std::shared_ptr<Logic::unit_t>& u) { told.push_back(u); },
        [&closed](const bool& b) { closed.push_back(b); }));
    input->watched_unit().notify(human);
    EXPECT_EQ(told, (std::vector<std::shared_ptr<Logic::unit_t>>{human}));
    // This releases the test's shared pointer and so destroys the input; it is not the input's own
    // reset(). The close callback must run during that destruction, while the vector it writes to
    // still exists.
    input.reset();
    EXPECT_EQ(closed, (std::vector<bool>{true}));
}

// A skill use resolves in mode 1 and answers its output, also one naming
// no skill.
TEST_F(ActionInputTest, UseSkillResolvesAndPreviewLeavesNothing) {
    world.load();
    auto human = world.add_human(hero, {2, 2});
    int created = 0;
    // The callback counts units created by the use. Ember creates none, so the count must still be
    // 0 at the end.
    EXPECT_NE(Logic::use_skill(*human, Logic::make_skill_use(ember), {3, 3}, 7, 1.0f, 0, 0,
                               [&created](Logic::unit_t&) { ++created; }),
              nullptr);
    Logic::preview_skill_here(*human, Logic::make_skill_use(ember), {});
    // A use naming no skill resolves to an output whose actor missed.
    const auto none = Logic::use_skill(*human, Logic::make_skill_use(0x20000099), {3, 3}, 0, 1.0f, 0, 0);
    // The cast goes through the raw pointer and takes no ownership; the output stays alive through
    // the variable above.
    const auto* computer = dynamic_cast<const Logic::active_computer_t*>(none.get());
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(computer->acting->unit, human.get());
    EXPECT_EQ(computer->acting->result, -1);
    EXPECT_EQ(created, 0);
}

}  // namespace
