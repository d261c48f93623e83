// The action voices: which units ask for which lines after an action, at
// which timing and delay; the actor's own lines only when the action
// charges (never in a preview), the row's voice flags, the group lines and
// the units that may not speak.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "battle/active_fixture.h"
#include "battle/logic/action_voices.h"
#include "battle/logic/active_computer.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit_registry.h"

namespace {

using namespace active_test;
using Logic::active_computer_t;

constexpr std::uint8_t speaks = 0x80;
constexpr gameid::RACE_ID ally = 2;
constexpr gameid::RACE_ID quiet = 3;  // holds efficacy 36
constexpr gameid::RACE_ID mute = 4;   // its race never speaks
constexpr gameid::RACE_ID pet = 0x20000101;
constexpr gameid::SKILL_ID alone = 0x20000030;     // voice_flags bit 0
constexpr gameid::SKILL_ID cry = 0x20000031;       // flags bit 6
constexpr gameid::SKILL_ID cry_alt = 0x20000032;   // flags bit 6, voice_flags bit 2
constexpr gameid::SKILL_ID crowd = 0x20000033;     // voice_flags bit 3
constexpr gameid::SKILL_ID no_boast = 0x20000034;  // cost_flags bit 5
constexpr Info::CONDITION_ID sleepy = 0x29000077;
constexpr Info::CONDITION_ID shy = 0x29000078;  // its record has no line

// One request: category, delay, race, line.
using line_t = std::tuple<std::int32_t, double, std::uint32_t, std::uint32_t>;
using lines_t = std::vector<line_t>;

lines_t lines_of(const Logic::active_output_t& output) {
    lines_t lines;
    for (const auto& [category, timed] : output.timed_voices)
        for (const Logic::timed_voice_t& entry : timed)
            for (const Logic::voice_request_t& voice : entry.voices) {
                EXPECT_EQ(voice.variant, 0u);
                lines.emplace_back(category, entry.delay, voice.race, voice.kind);
            }
    std::sort(lines.begin(), lines.end());
    return lines;
}

lines_t sorted(lines_t lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

class ActionVoicesTest : public ::testing::Test {
public:
    ActionVoicesTest() {
        Logic::clear_unit_registry();
        w.world.races = {race_record(hero, speaks), race_record(foe, speaks), race_record(ally, speaks),
                         race_record(quiet, speaks), race_record(mute), race_record(pet, speaks | 0x0C)};
        auto row = [this](gameid::SKILL_ID id, std::uint32_t flags, std::uint8_t voice, std::uint8_t cost) {
            auto a = skill_row(id, cross_range, Range::range_it);
            a.flags = flags;
            a.voice_flags = voice;
            a.cost_flags = cost;
            w.world.actives.push_back(a);
        };
        row(alone, 0, 0x01, 0);
        row(cry, 0x40, 0, 0);
        row(cry_alt, 0x40, 0x04, 0);
        row(crowd, 0, 0x08, 0);
        row(no_boast, 0, 0, 0x20);
        w.world.passives = {passive_record(quiet, EFFICACY_ID::silent),
                            passive_record(sleepy, EFFICACY_ID::evasion_factor),
                            passive_record(shy, EFFICACY_ID::evasion_factor)};
        w.world.load();
        auto drowsy = condition_record(sleepy);
        drowsy.voice_line = 33;
        w.world.records.put("btCondition", std::vector<Info::conditioninf_t>{drowsy, condition_record(shy)});
        w.world.records.reload(Info::condition_table());
    }

    std::shared_ptr<active_computer_t> computer_for(Logic::unit_t& actor, gameid::SKILL_ID skill,
                                                    std::int32_t mode = active_computer_t::mode_execute) {
        inputs.push_back(w.input_for(actor, skill, {actor.cell().x, actor.cell().z + 1}));
        return Logic::make_active_computer(*inputs.back(), mode);
    }

    static Logic::ActiveWork::unit_t& work(active_computer_t& computer, const std::shared_ptr<Logic::unit_t>& unit) {
        auto& slot = computer.works[unit->key()];
        if (!slot) slot = std::make_shared<Logic::ActiveWork::unit_t>(computer, unit, nullptr, false);
        return *slot;
    }

    field_world_t w;
    std::vector<std::shared_ptr<Logic::action_input_t>> inputs;
};

// An opponent falls and another evades: the actor says lines 4 and 10 only
// when the action charges; the fallen unit says line 8 in a preview too,
// but not when the row lets only the actor speak.
TEST_F(ActionVoicesTest, TheActorsOwnLinesNeedACharge) {
    struct case_t {
        gameid::SKILL_ID skill;
        std::int32_t mode;
        lines_t expected;
    };
    const line_t felled{5, 0.0, hero, 4}, evaded{2, 0.0, hero, 10}, down{5, 0.0, foe, 8};
    const case_t cases[] = {
        {poke, active_computer_t::mode_execute, {felled, evaded, down}},
        {poke, active_computer_t::mode_apply, {down}},
        {alone, active_computer_t::mode_execute, {felled, evaded}},
        {alone, active_computer_t::mode_apply, {}},
        {no_boast, active_computer_t::mode_execute, {evaded, down}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.skill << " mode " << c.mode);
        auto actor = w.world.add_human(hero, {2, 2});
        auto victim = w.world.add_enemy(foe, {2, 3});
        auto dodger = w.world.add_enemy(foe, {3, 2});
        auto computer = computer_for(*actor, c.skill, c.mode);
        EXPECT_EQ(computer->charges, c.mode == active_computer_t::mode_execute);
        auto& fallen = work(*computer, victim);
        fallen.result = Logic::ActiveOutput::unit_t::hit;
        fallen.down_kind = 2;
        work(*computer, dodger).result = Logic::ActiveOutput::unit_t::evaded;
        Logic::action_voices(*computer, computer->charges);
        EXPECT_EQ(lines_of(*computer), sorted(c.expected));
        w.world.units.clear();
        inputs.clear();
    }
}

// Anyone struck critically ends the evasion line: nobody evaded alone.
TEST_F(ActionVoicesTest, NoEvasionLineWhenSomeoneWasHit) {
    auto actor = w.world.add_human(hero, {2, 2});
    auto dodger = w.world.add_enemy(foe, {2, 3});
    auto struck = w.world.add_enemy(foe, {3, 2});
    auto computer = computer_for(*actor, poke);
    work(*computer, dodger).result = Logic::ActiveOutput::unit_t::evaded;
    work(*computer, struck).result = Logic::ActiveOutput::unit_t::critical;
    Logic::action_voices(*computer, true);
    EXPECT_EQ(lines_of(*computer), lines_t{});
}

// With voice_flags bit 3 every standing unit but the actor says line 26,
// hit or not; a fallen unit, one of a race that never speaks and one
// holding efficacy 36 do not.
TEST_F(ActionVoicesTest, BystandersSayLine26) {
    auto actor = w.world.add_human(hero, {2, 2});
    auto friend_unit = w.world.add_human(ally, {0, 0});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto fallen = w.world.add_enemy(foe, {3, 2});
    auto silent = w.world.add_human(quiet, {5, 5});
    auto dumb = w.world.add_human(mute, {5, 4});
    auto computer = computer_for(*actor, crowd);
    work(*computer, friend_unit);
    work(*computer, target).result = Logic::ActiveOutput::unit_t::hit;
    work(*computer, fallen).down_kind = 2;
    work(*computer, silent);
    work(*computer, dumb);
    Logic::action_voices(*computer, true);
    EXPECT_EQ(lines_of(*computer), sorted({{5, 0.0, ally, 26},
                                           {5, 0.0, foe, 26},
                                           {5, 0.0, foe, 8},
                                           {5, 0.0, hero, 4}}));
}

// With the row's flags bit 6 a critical hit or lost life points make the
// struck cry (line 5, or 6 with voice_flags bit 2) at the hit; falling into
// low life says 7 and a newly held condition its own line at the end. A
// unit down when its record was made says nothing of that, though raised.
TEST_F(ActionVoicesTest, AStruckUnitCriesOutAndTellsItsLowLifeAndNewConditions) {
    for (const gameid::SKILL_ID skill : {cry, cry_alt}) {
        SCOPED_TRACE(skill);
        const std::uint32_t cry_line = skill == cry ? 5 : 6;
        auto actor = w.world.add_human(hero, {2, 2});
        auto critical = w.world.add_enemy(foe, {2, 3});
        auto wounded = w.world.add_human(ally, {3, 2});
        auto dazed = w.world.add_human(pet, {1, 2});
        auto raised = w.world.add_enemy(foe, {0, 0});
        raised->set_down_state(2);
        auto computer = computer_for(*actor, skill);
        work(*computer, critical).result = Logic::ActiveOutput::unit_t::critical;
        auto& hurt = work(*computer, wounded);
        ASSERT_EQ(hurt.gauge_before[0], 100.0f);
        wounded->set_life(15.5f);
        auto& sleeper = work(*computer, dazed);
        sleeper.conditions_before = std::make_unique<std::vector<Info::CONDITION_ID>>();
        ASSERT_TRUE(dazed->add_condition(Info::find_conditioninf(sleepy), 3));
        ASSERT_TRUE(dazed->add_condition(Info::find_conditioninf(shy), 3));
        auto& back = work(*computer, raised);
        back.result = Logic::ActiveOutput::unit_t::critical;
        raised->set_down_state(0);
        Logic::action_voices(*computer, true);
        EXPECT_EQ(lines_of(*computer), sorted({{1, 0.0, foe, cry_line},
                                               {1, 0.0, ally, cry_line},
                                               {5, 0.0, ally, 7},
                                               {5, 0.0, pet, 33}}));
        w.world.units.clear();
        inputs.clear();
    }
}

// A fallen valet makes every standing player-side unit that may speak say
// line 14; one holding efficacy 36 keeps silent.
TEST_F(ActionVoicesTest, AFallenValetBringsTheGroupLine) {
    auto actor = w.world.add_enemy(foe, {2, 2});
    auto hero_unit = w.world.add_human(hero, {5, 5});
    auto friend_unit = w.world.add_human(ally, {5, 4});
    auto silent = w.world.add_human(quiet, {5, 3});
    auto valet = w.world.add_valet(pet, {2, 3}, hero_unit);
    ASSERT_NE(valet->side_flags() & 0x02, 0);
    auto computer = computer_for(*actor, poke);
    auto& fallen = work(*computer, valet);
    fallen.result = Logic::ActiveOutput::unit_t::hit;
    fallen.down_kind = 2;
    valet->set_down_state(2);
    Logic::action_voices(*computer, true);
    EXPECT_EQ(lines_of(*computer), sorted({{5, 0.0, foe, 4},
                                           {5, 0.0, pet, 8},
                                           {5, 0.0, hero, 14},
                                           {5, 0.0, ally, 14}}));
}

// Ley lines that changed hands: the actor says 11 for its own side's, 12
// for the other side's, and every unit taking part inside a ley line the
// other side took says 11, all half a second after the end; a unit holding
// efficacy 36 joins none of them.
TEST_F(ActionVoicesTest, LeyLinesTakenBringTheirLinesAfterHalfASecond) {
    const auto own_line = Logic::reimyaku_t::create({41, 0x900010, 0, 2, 2, 3, 3});
    const auto their_line = Logic::reimyaku_t::create({42, 0x900010, 0, 3, 2, 5, 4});
    auto actor = w.world.add_human(hero, {2, 2});
    auto inside = w.world.add_enemy(foe, {3, 2});
    auto friend_unit = w.world.add_human(ally, {4, 3});
    auto silent = w.world.add_human(quiet, {3, 3});
    auto outside = w.world.add_enemy(foe, {0, 0});
    auto computer = computer_for(*actor, poke);
    for (const auto& unit : {inside, outside}) work(*computer, unit);
    for (const auto& unit : {friend_unit, silent}) work(*computer, unit);
    computer->claim_ley_lines(0, {2, 2});
    computer->claim_ley_lines(1, {4, 3});
    ASSERT_NE(computer->claimed[0], nullptr);
    ASSERT_NE(computer->claimed[1], nullptr);
    Logic::action_voices(*computer, true);
    EXPECT_EQ(lines_of(*computer), sorted({{5, 0.5, hero, 11},
                                           {5, 0.5, hero, 12},
                                           {5, 0.5, foe, 11},
                                           {5, 0.5, ally, 11}}));
}

// Under a forecast nothing is asked for.
TEST_F(ActionVoicesTest, AForecastAsksForNothing) {
    auto actor = w.world.add_human(hero, {2, 2});
    auto victim = w.world.add_enemy(foe, {2, 3});
    auto computer = computer_for(*actor, poke);
    work(*computer, victim).down_kind = 2;
    const auto scope = Logic::open_forecast_scope({});
    Logic::action_voices(*computer, true);
    EXPECT_TRUE(computer->timed_voices.empty());
}

// The battle's speech entries for an event: every unit that may say it.
TEST_F(ActionVoicesTest, TheBattlesSpeechEntriesComeFromEveryUnitThatMaySpeak) {
    (void)w.world.add_human(hero, {2, 2});
    (void)w.world.add_human(quiet, {3, 2});
    (void)w.world.add_human(mute, {4, 2});
    auto down = w.world.add_enemy(foe, {2, 3});
    down->set_down_state(2);
    const Logic::voice_requests_t lines = Logic::battle_speeches(12);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].race, static_cast<std::uint32_t>(hero));
    EXPECT_EQ(lines[0].kind, 12u);
    EXPECT_EQ(Logic::battle_speeches(8).size(), 2u) << "line 8 is said down too";
}

}  // namespace
