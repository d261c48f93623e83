// The playback of an active skill on a stepped clock: the rules it decides
// by (the motion choice, the death reactions, the slow-motion factor, the
// order of the numbers), and the ends of its chain: the pops token's life,
// the 2 s after a motion without numbers, the keep-alive held past `end`
// until the numbers are over, the slow motion, and the views taking the
// action's values.
#include "battle/presentation/active_playback.h"

#include <gtest/gtest.h>

#include "battle/menu_end_turn.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/active_fixture.h"
#include "battle/advance_step.h"
#include "battle/logic/active_output.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/after_images.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_data.h"
#include "battle/presentation/motion_player.h"
#include "battle/presentation/motion_states.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/system.h"
#include "olib/layer_3d.h"
#include "olib/runner.h"
#include "olib/unbuilt.h"
#include "olib/update_v2.h"

namespace {

using namespace active_test;
namespace Battle = orvik::Battle;
namespace Motion = orvik::Battle::Motion;
namespace Playback = orvik::Battle::Playback;
namespace Runner = orvik::Runner;
using Info::Active::activeinf_t;

// The clock's step also limits how exactly a time can be noted, so the tolerances below are
// written as multiples of it.
constexpr double step_seconds = 0.01;

// Builds a skill record with a second motion id and some flag bits set. The id is copied bytewise
// into unassigned_8; the bits are or-ed into the byte at the given offset of the record, so bits
// the fixture's record already has stay set. Offset 0 stands for "no bits" and leaves the record's
// first byte alone.
activeinf_t record_with(gameid::SKILL_ID id, std::int32_t second_motion, std::size_t byte, std::uint8_t bits) {
    activeinf_t r = active_record(id);
    std::memcpy(r.unassigned_8, &second_motion, sizeof second_motion);
    if (byte != 0) reinterpret_cast<unsigned char*>(&r)[byte] |= bits;
    return r;
}

TEST(ActivePlaybackRules, TheMotionChoice) {
    constexpr gameid::SKILL_ID skill = 0x20000010;
    struct case_t {
        const char* what;
        activeinf_t record;
        std::int32_t user_outcome;
        std::vector<std::int32_t> sufferers;
        bool play;
        std::int32_t id;
        std::int32_t fallback;
    };
    // Bit 0x80 of byte 100 adds 1 to the id unless some sufferer's outcome is above 0: {0, -1} has
    // none and gives skill + 1, {0, 2} has one and keeps skill. An id of 0 is not raised. Bit 0x40
    // of byte 106 suppresses the motion, but a user outcome of 2 or a single sufferer, even with
    // outcome 0, lets it play.
    const std::vector<case_t> cases = {
        {"the record's own id without a second id", record_with(skill, 0, 0, 0), 1, {1}, true, skill, 0},
        {"the second id wins", record_with(skill, 0x33000005, 0, 0), 1, {1}, true, 0x33000005, 0},
        {"+1 without a sufferer hit", record_with(skill, 0, 100, 0x80), 1, {0, -1}, true, skill + 1, 0},
        {"+1 with no sufferers at all", record_with(skill, 0, 100, 0x80), 1, {}, true, skill + 1, 0},
        {"one sufferer hit keeps the id", record_with(skill, 0, 100, 0x80), 1, {0, 2}, true, skill, 0},
        {"both ids 0 stay 0", record_with(0, 0, 100, 0x80), 1, {}, true, 0, 0},
        {"the fallback", record_with(skill, 0, 101, 0x80), 1, {1}, true, skill, Playback::fallback_motion_id},
        {"no motion alone", record_with(skill, 0, 106, 0x40), -1, {}, false, 0, 0},
        {"a user outcome of 2 plays", record_with(skill, 0, 106, 0x40), 2, {}, true, skill, 0},
        {"a sufferer plays", record_with(skill, 0, 106, 0x40), 1, {0}, true, skill, 0},
    };
    for (const case_t& c : cases) {
        const Playback::motion_choice_t choice = Playback::choose_motion(c.record, c.user_outcome, c.sufferers);
        EXPECT_EQ(choice.play, c.play) << c.what;
        // The id is compared only for a motion that plays; the rules leave it open what a
        // suppressed choice carries.
        if (c.play) EXPECT_EQ(choice.id, c.id) << c.what;
        EXPECT_EQ(choice.fallback, c.fallback) << c.what;
    }
}

TEST(ActivePlaybackRules, TheLookUpFallsBackOnlyToADifferentId) {
    // The motion table is shared by the whole process, so it is emptied before the test puts its
    // two entries in and again at the end. An entry left from elsewhere could answer a look-up
    // that must miss.
    Motion::reset_motion_table();
    constexpr std::int32_t kind = 7;
    Motion::motion_table()[0][kind] = Motion::motion_entry_t{};
    Motion::motion_table()[Playback::fallback_motion_id][kind] = Motion::motion_entry_t{};
    const Motion::motion_entry_t* zero = &Motion::motion_table()[0][kind];
    const Motion::motion_entry_t* fallback = &Motion::motion_table()[Playback::fallback_motion_id][kind];

    // Id 0 has an entry of its own here and is found directly, although a fallback is given. Id
    // 0x20000099 has none, so the look-up goes to the fallback, and a fallback of 0 is an ordinary
    // id that finds motion 0. A choice that does not play finds nothing, whatever its ids.
    EXPECT_EQ(Playback::find_chosen_motion(kind, {true, 0, Playback::fallback_motion_id}), zero);
    EXPECT_EQ(Playback::find_chosen_motion(kind, {true, 0x20000099, Playback::fallback_motion_id}), fallback);
    EXPECT_EQ(Playback::find_chosen_motion(kind, {true, 0x20000099, 0}), zero) << "the fallback 0 is motion 0";
    EXPECT_EQ(Playback::find_chosen_motion(kind, {false, 0, Playback::fallback_motion_id}), nullptr);
    Motion::reset_motion_table();
}

TEST(ActivePlaybackRules, DeathKinds) {
    struct case_t {
        std::int32_t stored;
        bool flagged, raised;
        std::int32_t kind;
    };
    // A stored kind from 3 to 8 is kept as the cases 3, 6 and 8 show, even with both flags set.
    // Other values are worked out: raised gives 7, or 8 when flagged; not raised, a stored 1 gives
    // 3, or 5 when flagged, while 0 gives 4 and a flagged 2 gives 6.
    for (const case_t c : {case_t{1, false, false, 3}, case_t{1, false, true, 7}, case_t{1, true, false, 5},
                           case_t{1, true, true, 8}, case_t{0, false, false, 4}, case_t{2, true, false, 6},
                           case_t{-1, false, true, 7}, case_t{9, true, true, 8}, case_t{3, true, true, 3},
                           case_t{6, false, false, 6}, case_t{8, false, false, 8}}) {
        EXPECT_EQ(Playback::death_kind(c.stored, c.flagged, c.raised), c.kind)
            << c.stored << " " << c.flagged << " " << c.raised;
    }
}

TEST(ActivePlaybackRules, FactorsAndNumbers) {
    // The factor is the reciprocal of the rate: 2 plays at half speed and 0.5 at double. Zero and
    // negative rates have no usable reciprocal and give 1000 instead.
    EXPECT_DOUBLE_EQ(Playback::slow_motion_factor(2.0), 0.5);
    EXPECT_DOUBLE_EQ(Playback::slow_motion_factor(0.5), 2.0);
    EXPECT_DOUBLE_EQ(Playback::slow_motion_factor(0.0), 1000.0);
    EXPECT_DOUBLE_EQ(Playback::slow_motion_factor(-3.0), 1000.0);
    // Three numbers take 3 × 0.33 + 0.35 = 1.34 s. With no numbers the closing 0.35 s falls away
    // too, and the life is exactly 0.
    EXPECT_NEAR(Playback::pops_token_life(3), 1.34, 1e-12);
    EXPECT_EQ(Playback::pops_token_life(0), 0.0);

    Logic::number_map_t numbers;
    numbers.add(Logic::number_map_t::life_lost, 4);
    numbers.add(Logic::number_map_t::life_restored, 9);
    numbers.add(Logic::number_map_t::life_lost, 2);
    // The numbers are ordered by kind first, so the 9 of kind 2 comes before both values of kind
    // 3, though it was added between them. Within kind 3 the order of adding holds: 4, then 2.
    EXPECT_EQ(Playback::pop_items(numbers),
              (std::vector<Playback::pop_item_t>{{2, 9}, {3, 4}, {3, 2}}));

    const activeinf_t quiet = record_with(1, 0, 0, 0);
    // A first argument of 0 gives mode 0 even with both bits set. With 1, bit 0x02 of byte 100
    // raises the mode from 1 to 2, and 0x04 together with it to 3.
    EXPECT_EQ(Playback::speech_mode(0, record_with(1, 0, 100, 0x06)), 0);
    EXPECT_EQ(Playback::speech_mode(1, quiet), 1);
    EXPECT_EQ(Playback::speech_mode(1, record_with(1, 0, 100, 0x02)), 2);
    EXPECT_EQ(Playback::speech_mode(1, record_with(1, 0, 100, 0x06)), 3);
}

// A real attack of the fixture's hero on a foe, played on a stepped clock
// with a motion entry of the test's own.
class ActivePlaybackTest : public ::testing::Test {
public:
    // The order matters: the makers and the published advancer container are in place before
    // anything is played, and the world is loaded before units are added. The attack is already
    // carried out here, by run_active in mode 0, so the tests start with its effects applied and
    // change only what the playback reads from the output.
    void SetUp() override {
        orvik::unbuilt::forget_reports();
        orvik::UpdateV2::publish_advancer_container(advancers);
        Motion::reset_motion_makers();
        Motion::install_motion_makers();
        Motion::reset_motion_table();
        Battle::AfterImageMakers.install(Battle::make_after_image_makers());
        w.world.load();
        hero_unit = w.world.add_human(hero, {2, 2}, 0);
        foe_unit = w.world.add_enemy(foe, {2, 3});
        input = w.input_for(*hero_unit, poke, {2, 3});
        output = Logic::run_active(*input, nullptr, 0);
        ASSERT_TRUE(output);
        // The foe's record is looked up by key, as the list also holds other units. foe_result is
        // a plain pointer into the output and is valid only as long as the output lives.
        for (Logic::ActiveOutput::unit_t* unit : output->units)
            if (unit && unit->unit_key == foe_unit->key()) foe_result = unit;
        ASSERT_NE(foe_result, nullptr);
    }
    // The output goes first, then the suicider container is drained, and only then is the advancer
    // container withdrawn. The makers and the motion table are process-wide and are reset so that
    // the next test does not start with this one's.
    void TearDown() override {
        output.reset();
        suiciders->drain();
        orvik::UpdateV2::publish_advancer_container(nullptr);
        Battle::AfterImageMakers.install(nullptr);
        Motion::reset_motion_makers();
        Motion::reset_motion_table();
    }

    // The attack's motion: one group at 0.2 s that ends it.
    void give_the_attack_a_motion() {
        Motion::motion_entry_t entry;
        entry.commands[{0.2, false}].push_back(std::make_shared<Motion::quit_t>());
        // The entry is filed under the skill's own id, which the motion choice takes for a record
        // without a second id, and under kind 0. The table is keyed by motion first and kind
        // second.
        Motion::motion_table()[poke][0] = std::move(entry);
    }
    // Replaces the numbers of the real attack with count losses of the foe, 10, 11, 12 and so on.
    // The old records are cleared first, or their numbers would lengthen the life of the pops
    // token.
    void give_the_foe_numbers(std::int32_t count) {
        output->hit_records.clear();
        Logic::hit_record_t& record = output->hit_records[foe_result];
        for (std::int32_t i = 0; i < count; ++i) record.numbers.add(Logic::number_map_t::life_lost, 10 + i);
    }

    // Plays the output behind a next-step node and steps until the chain
    // has ended (or 8 s have passed), noting when things happened.
    void play() {
        Runner::node_ref_t chain = Battle::play_active_output(Runner::node_ref_t(Runner::make_next_frame()), output);
        // Only a weak pointer is kept. A strong one would hold the token alive, and the state
        // waiting for it would not go on.
        pops_token = output->pops_token;
        // The callback stands behind the whole playback in the chain, so done_at is the time at
        // which the motion state let go.
        chain = Runner::then_node(chain, Runner::make_callback([this] { done_at = now; }));
        chain.start();
        for (int i = 0; i < 800 && std::isnan(done_at); ++i) step();
        // Three more seconds are stepped after the chain has ended, so that what outlasts it, such
        // as the time scale climbing back to 1, is finished when the test looks.
        for (int i = 0; i < 300; ++i) step();
    }
    void step() {
        // The clock moves before the step is carried out, so the callback in the chain and the
        // checks below read the same time for things that happen in one step. It counts unscaled
        // seconds, also while the scene is slowed.
        now += step_seconds;
        orvik::test::advance_step(*advancers, step_seconds);
        if (std::isnan(popped_at) && output->pops_shown) popped_at = now;
        if (std::isnan(ended_at) && output->committed) ended_at = now;
        // A weak pointer that was empty from the start is expired as well, so without a token this
        // time is noted in the first step.
        if (std::isnan(token_gone_at) && pops_token.expired()) token_gone_at = now;
        const double scale = orvik::core::current_time_scale();
        lowest_scale = std::min(lowest_scale, scale);
        // Unlike the other times this one is overwritten in each slowed step and ends as the last
        // of them. The margin below 1 keeps rounding in the scale from counting as slow motion.
        if (scale < 0.999) last_slow_at = now;
    }

    std::shared_ptr<orvik::advancer::container_t> advancers = std::make_shared<orvik::advancer::container_t>();
    std::shared_ptr<orvik::suicider::container_t> suiciders = orvik::suicider::container_registry_get(0x5EED);
    field_world_t w;
    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::enemy_t> foe_unit;
    std::shared_ptr<Logic::action_input_t> input;
    std::shared_ptr<Logic::active_output_t> output;
    Logic::ActiveOutput::unit_t* foe_result = nullptr;
    std::weak_ptr<void> pops_token;
    double now = 0.0;
    // Not-a-number means "has not happened". It makes each time be noted once, and a comparison
    // with it fails, so an event that did not come cannot pass as one that came at 0.
    double done_at = std::nan("");
    double popped_at = std::nan("");
    double ended_at = std::nan("");
    double token_gone_at = std::nan("");
    double last_slow_at = std::nan("");
    double lowest_scale = 1.0;
};

TEST_F(ActivePlaybackTest, ThreeNumbersKeepThePopsTokenAndTheStateFor1_34s) {
    give_the_attack_a_motion();
    give_the_foe_numbers(3);
    play();
    ASSERT_FALSE(std::isnan(popped_at)) << "the numbers started at the popped timing";
    ASSERT_FALSE(std::isnan(token_gone_at));
    // The motion itself ends at 0.2 s, so it is the token with its 3 × 0.33 + 0.35 s that holds
    // the state. The tolerance of 2.5 steps covers the step in which each of the two times is
    // noticed.
    EXPECT_NEAR(token_gone_at - popped_at, 1.34, 2.5 * step_seconds);
    ASSERT_FALSE(std::isnan(done_at));
    EXPECT_NEAR(done_at, token_gone_at, 2.5 * step_seconds) << "the state goes on when the token has gone";
    EXPECT_TRUE(output->hit_records.empty()) << "the pops take their list";
}

TEST_F(ActivePlaybackTest, PopsWithoutNumbersLetTheStateGoOnAfterTheMotion) {
    give_the_attack_a_motion();
    output->hit_records.clear();
    play();
    ASSERT_FALSE(std::isnan(ended_at));
    ASSERT_FALSE(std::isnan(done_at));
    // The bound is five steps, far below the 2 s wait, so the test tells a token dropped at once
    // from a state that merely ran into its time limit.
    EXPECT_LT(done_at - ended_at, 0.05) << "the pops dropped the token at once";
}

TEST_F(ActivePlaybackTest, WithoutAMotionEntryTheStateStillGoesOn2sAfterTheEnd) {
    // Two numbers would take 2 × 0.33 + 0.35 = 1.01 s. The state waits 2 s all the same, which
    // shows that the wait does not come from the numbers.
    give_the_foe_numbers(2);
    play();
    ASSERT_FALSE(std::isnan(ended_at)) << "a motion without an entry still raises end";
    EXPECT_TRUE(std::isnan(popped_at)) << "no pops start without the popped timing";
    EXPECT_NEAR(done_at - ended_at, 2.0, 3.5 * step_seconds);
}

TEST_F(ActivePlaybackTest, NoTwoSecondLimitLetsTheStateGoOnAfterTheMotion) {
    give_the_attack_a_motion();
    output->hit_records.clear();
    // Bit 6 of byte 107 of the skill record (the fixture's record is shared;
    // put it back afterwards).
    auto* record = const_cast<activeinf_t*>(output->skills.record());
    const std::uint32_t flags = record->flags;
    record->flags |= 0x40u << 24;
    play();
    // The flags are put back before the first assertion, because a failing ASSERT leaves the
    // function at once and the shared record would keep the changed bit for later tests.
    record->flags = flags;
    ASSERT_FALSE(std::isnan(ended_at));
    EXPECT_LT(done_at - ended_at, 0.05);
}

TEST_F(ActivePlaybackTest, SlowMotionHoldsUntilTheNumbersAreOverEvenPastEnd) {
    give_the_attack_a_motion();
    give_the_foe_numbers(5);  // 5 × 0.33 + 0.35 = 2.0 s of numbers, past end + 1 s
    // Writing the rate into the finished output leaves out the passives that normally lead to it;
    // the rate fixture below covers that way.
    output->power = 2.0;
    play();
    EXPECT_NEAR(lowest_scale, 0.5, 1e-9) << "a time scale of 2 slows the scene to 0.5";
    ASSERT_FALSE(std::isnan(ended_at));
    ASSERT_FALSE(std::isnan(token_gone_at));
    EXPECT_GT(token_gone_at, ended_at + 1.0 + 0.5);
    // The hold goes with the token; the scale climbs back at 1/0.3 per
    // second from 0.5: 0.15 s.
    EXPECT_GT(last_slow_at, token_gone_at - step_seconds);
    EXPECT_NEAR(last_slow_at, token_gone_at + 0.15, 3.5 * step_seconds);
    EXPECT_EQ(orvik::core::current_time_scale(), 1.0);
}

// The same attack by a hero whose passives give its actions a rate of 2.
class ActivePlaybackRateTest : public ActivePlaybackTest {
public:
    void SetUp() override {
        auto rate = passive_record(hero, EFFICACY_ID::cell_rate_factor);
        rate.value = 2.0;
        // The passive has to be in the world before the base SetUp runs, because that call loads
        // the world and carries out the attack. Added later, it could not reach the output's
        // power.
        w.world.passives = {rate};
        ActivePlaybackTest::SetUp();
    }
};

TEST_F(ActivePlaybackRateTest, TheActionsRateSlowsTheScene) {
    give_the_attack_a_motion();
    // The rate is not written by the test here but worked out by the resolution from the hero's
    // passive. Checking it first separates a wrong rate from a playback that ignores it.
    ASSERT_DOUBLE_EQ(output->power, 2.0);
    play();
    EXPECT_NEAR(lowest_scale, 0.5, 1e-9) << "the rate of 2 slows the scene to 0.5";
    EXPECT_EQ(orvik::core::current_time_scale(), 1.0);
}

TEST(ActivePlaybackRules, TheLogLineOfAMotion) {
    Playback::motion_line_t line;
    line.user = 7;
    EXPECT_EQ(Playback::describe_motion(line), "battle motion: none from #7");
    line.id = 536870913;
    line.variant = 0;
    // A sufferer is given by its key, the key of the unit covering it (0 for none) and whether it
    // is gone. The motion id is printed in decimal: 536870913 is 0x20000001.
    line.sufferers = {{1, 0, false}, {2, 9, false}, {3, 0, true}};
    line.slow_factor = 0.5;
    line.after_images = true;
    EXPECT_EQ(Playback::describe_motion(line),
              "battle motion: 536870913 variant 0 from #7 at #1, #2 covered by #9, #3 gone, slowed to 0.5, "
              "after-images");
}

TEST_F(ActivePlaybackTest, AFallenUnitAffectedWithKind1GetsKind3AndTheStateWaitsForIt) {
    give_the_attack_a_motion();
    // The output lists the units by their output view; the cast reaches the working record behind
    // it, whose fields the test has to set.
    auto* foe_work = dynamic_cast<Logic::ActiveWork::unit_t*>(foe_result);
    ASSERT_NE(foe_work, nullptr);
    foe_work->down_after = 2;
    // A stored kind of 1, neither flagged nor raised, is the first case of the DeathKinds test and
    // gives 3. The playback writes the result back into the record, where the test reads it.
    foe_work->aftermath = 1;
    foe_work->capture_result = -1;  // affected, not raised
    foe_work->capture_flag_value = 0;
    play();
    EXPECT_EQ(foe_result->aftermath, 3);
    EXPECT_FALSE(std::isnan(done_at)) << "without a puppet the death token goes with its record";
}

// Through the program's own start-up: the sample battle runs with nobody at
// the keys, and the first enemy attack plays as an active motion; the
// attacked unit loses hit points in the logic and in its view, and the
// battle's flow goes on once the motion state has popped.
struct battle_watch_t final : null_input_service_t {
    std::int32_t polls = 0;
    std::int32_t motion_seen_at = -1;  // the poll at which an active motion first played
    std::int32_t flow_on_at = -1;      // the first poll after it with another state on top
    std::vector<std::pair<gameid::UNIT_ID, std::int32_t>> life_before;  // player units, before it
    bool player_hurt = false;          // some player unit lost hit points in the logic
    bool view_follows = false;         // and its view shows the logic's value

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        ++polls;
        // The start-up polls the input before a battle exists; those polls are counted but nothing
        // is looked at.
        Battle::system_t* const system = Battle::current_system();
        if (!system) return;
        const auto top = system->state_machine().current_state();
        // The player's turns end at once, so that the enemy's come.
        if (battle_test::end_turn_from_menu(top)) return;
        const bool playing = dynamic_cast<Battle::active_motion_state_t*>(top.get()) != nullptr;
        if (motion_seen_at < 0) {
            // The logic applies the attack when it computes it, in the step
            // that pushes the motion: the lives are taken one poll earlier.
            if (playing) {
                motion_seen_at = polls;
                return;
            }
            // The list is made anew at each poll until the motion shows, so it ends up holding the
            // lives of the poll before. Reading them in the poll that first sees the motion would
            // be too late to see a loss.
            life_before.clear();
            for (const auto& unit : Logic::all_units())
                if (unit && unit->team() == 0) life_before.emplace_back(unit->key(), life_of(*unit));
        }
        // An empty state stack does not count as the flow going on; some other state has to be on
        // top. The comparison runs once, because flow_on_at is set here.
        if (motion_seen_at >= 0 && flow_on_at < 0 && !playing && top) {
            flow_on_at = polls;
            for (const auto& [key, before] : life_before) {
                Logic::unit_t* unit = Logic::find_unit(key);
                // A unit that has left the registry counts as having 0 hit points, so a fallen
                // unit is a hurt one. Its view may be gone as well, but a missing view is accepted
                // only with 0 hit points.
                const std::int32_t now = unit ? life_of(*unit) : 0;
                if (now >= before) continue;
                player_hurt = true;
                const Battle::View::unit_t* view = Battle::View::find_unit(key);
                view_follows = view == nullptr ? now == 0 : view->life.get().first == now;
            }
        }
    }
    // Turns the gauge into whole hit points: fractions are cut off, so 12.7 gives 12, and less
    // than one point gives 0.
    static std::int32_t life_of(Logic::unit_t& unit) {
        return unit.life() >= 1.0f ? static_cast<std::int32_t>(unit.life()) : 0;
    }
};

class ActivePlaybackStartupTest : public DemoProgramTest {
protected:
    void SetUp() override {
        DemoProgramTest::SetUp();
        // The environment belongs to the whole process. The variable is set before the body starts
        // the program and removed in TearDown, or later tests would start in the battle too.
        setenv("HALVORINE_DEMO_START", "battle", 1);
    }
    void TearDown() override {
        unsetenv("HALVORINE_DEMO_START");
        DemoProgramTest::TearDown();
    }
};

TEST_F(ActivePlaybackStartupTest, AnEnemyAttackPlaysAsAnActiveMotionAndTheFlowGoesOn) {
    UsePlainBattleDrawing();
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    auto watch = std::make_shared<battle_watch_t>();
    // The watch is installed after the program's own services, so that it is the input service in
    // place when the shell runs.
    InputService.install(watch);
    shell::shell_options_t options;
    // 900 frames of 1/60 s are 15 s of battle, in which the first enemy attack must come, play and
    // end.
    options.frames = 900;
    options.frame_step = 1.0 / 60.0;
    ASSERT_EQ(shell::ShellMain(options), 0);

    ASSERT_GE(watch->motion_seen_at, 0) << "no active motion played in " << watch->polls << " frames";
    ASSERT_GE(watch->flow_on_at, 0) << "the motion state never gave way";
    // It waits, turns the camera and plays its motion: more than a moment.
    EXPECT_GT(watch->flow_on_at - watch->motion_seen_at, 30);
    EXPECT_TRUE(watch->player_hurt) << "the attack reduced a player unit's hit points";
    EXPECT_TRUE(watch->view_follows) << "the view shows the hit points the logic holds";
}

}  // namespace
