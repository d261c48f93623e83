// The one-shot motion commands run as the nodes the player makes of them:
// hit marks and effects aimed at the sufferers, sounds and voices by their
// conditions, turns, the damage node of the hit window, and the quit mark
// letting go of relocations that were never shown.
#include "battle/presentation/oneshot_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "battle/effect_test_outputs.h"
#include "battle/logic/dispatch.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/view_unit.h"
#include "data/unit_records.h"
#include "battle/system/effect_playback.h"
#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "effects/engine/effect.h"
#include "olib/log_capture.h"
#include "olib/puppet.h"
#include "olib/random.h"
#include "olib/runner.h"
#include "olib/update_v2.h"

namespace {

namespace Battle = orvik::Battle;
namespace Motion = orvik::Battle::Motion;
namespace puppet = orvik::puppet;
using battle_test::recorded_outputs_t;

// Single motion commands are run against recording fakes, and the tests read back what reached
// those fakes, the puppets or the log. SetUp installs the makers, services and effect table; a
// test then makes a motion, adds sufferers, and lets run() make and start the command's node. Work
// that lasts is driven by step(), which walks the advancer container published in SetUp by 0.01 s.
// motion() puts a new user into the fixture on every call, so a test must set the user's fields
// after it and before run().
constexpr double step_seconds = 0.01;
// Facings are radians, and a direction number times this gives the expected one: direction 1 is a
// quarter turn, direction 3 is three of them.
constexpr float quarter = static_cast<float>(std::numbers::pi / 2);

// A btEffect record that spawns its own key once at every target.
orvik::Info::effectinf_t record_at_targets(std::int32_t key) {
    // The record is built from raw bytes, so the offsets below must follow the layout of
    // effectinf_t if that changes. The buffer starts zeroed, which leaves every field not written
    // here at zero.
    orvik::Info::effectinf_t out;
    unsigned char b[sizeof out] = {};
    const float scale = 1.0f;
    // The key is written twice so that the id reaching spawn() equals the id the command was
    // given; the tests compare the two directly.
    std::memcpy(b + 0, &key, 4);
    std::memcpy(b + 4, &key, 4);
    b[8 + 12] = Battle::point_kind::target;
    b[24 + 12] = Battle::point_kind::target;
    std::memcpy(b + 40, &scale, 4);
    std::memcpy(&out, b, sizeof out);
    return out;
}

// Effect outputs that note the effect engine's state at every spawn and
// draw from it, as a real effect does when it is made.
struct drawing_outputs_t final : Battle::effect_outputs_t {
    CEffect* spawn(const EffectRequest& request) override {
        ids.push_back(request.id);
        // The world position is turned back into a grid cell, with the height dropped, so a test
        // can tell by x which sufferer was aimed at.
        cells.push_back(Battle::cell_of_point({request.position[0], 0.0f, request.position[2]}));
        // The state is noted before the draw below. Each entry is thus the state its spawn began
        // from, and two spawns in a row differ unless the engine was set back between them.
        states.push_back(xorshift128_engine());
        (void)xorshift128_next();
        return nullptr;
    }
    void play_cue(std::u16string_view) override {}
    void raise_dust(const platform::math::vector3_t&, float,
                    const std::optional<platform::math::vector3_t>&) override {}
    CEffect* make_pulse(const platform::math::vector3_t&, float, std::int32_t) override { return nullptr; }

    std::vector<std::int32_t> ids;
    std::vector<Battle::effect_cell_t> cells;
    std::vector<xorshift128_state_t> states;
};

// Names and volumes are pushed together and share an index as long as neither list is cleared
// alone. Voices keep the speaker beside the number, since both are checked.
struct recorded_sounds_t final : Motion::motion_sounds_t {
    void play_se(std::u16string_view name, float volume) override {
        sounds.emplace_back(name);
        volumes.push_back(volume);
    }
    void play_voice(gameid::RACE_ID speaker, std::int32_t number) override { voices.push_back({speaker, number}); }
    std::vector<std::u16string> sounds;
    std::vector<float> volumes;
    std::vector<std::pair<gameid::RACE_ID, std::int32_t>> voices;
};

struct live_service_t final : puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

class OneShotCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvik::UpdateV2::publish_advancer_container(advancers);
        // The reset comes before the install so that a test starts from the standard makers,
        // whatever an earlier one left in the shared table.
        Motion::reset_motion_makers();
        Motion::install_motion_makers();
        Motion::MotionSounds.install(sounds);
        Battle::EffectOutputs.install(outputs);
        puppet::Service.install(std::make_shared<live_service_t>());
        puppets = puppet::get_shared();
        // Both animations are stored under 'A' and the hero name, the same pair hero_puppet() asks
        // for. A change to one must be made to the other, or playing() no longer finds these
        // names.
        for (const char* name : {"STAND", "DAMAGE"}) {
            auto anime = std::make_shared<puppet::anime_inf_t>();
            puppet::anime_part_t part;
            part.flags = puppet::part_has_duration;
            // Ten seconds outlasts every window stepped through here, so when DAMAGE stops after
            // 0.3 s it is the window that ended it and not the animation running out.
            part.set_duration(10.0);
            anime->source->parts->push_back(part);
            puppets->record('A', hero).animations[puppet::upper_name(name)] = anime;
        }
        // Only ids 101 and 102 have records; the tests use ids such as 777 for the case without
        // one. The reload below makes the table take up the new rows.
        files.put("btEffect", std::vector<orvik::Info::effectinf_t>{record_at_targets(101), record_at_targets(102)});
        files.reload(orvik::Info::effect_table());
    }
    void TearDown() override {
        // Drained first, while the advancer container, the makers and the services are still in
        // place.
        suiciders->drain();
        orvik::UpdateV2::publish_advancer_container(nullptr);
        Motion::reset_motion_makers();
        test_services::uninstall_all_services();
    }

    // The kind 7 given to the new user is the speaker expected in the voice test.
    std::shared_ptr<Motion::motion_t> motion() {
        user = std::make_shared<Motion::user_t>();
        user->kind = 7;
        return Motion::make_motion(0x20000001, nullptr, user, {5, 5});
    }
    // Makes a sufferer and attaches it to the motion. Only x of the old cell varies, so x serves
    // as the sufferer's mark in the recorded cells.
    static std::shared_ptr<Motion::suffer_t> sufferer(Motion::motion_t& m, gameid::UNIT_ID key, std::int32_t outcome,
                                                      std::int32_t x) {
        auto s = Motion::make_sufferer();
        s->unit_key = key;
        s->outcome = outcome;
        s->old_cell = {x, 0, 0};
        m.add_sufferer(s);
        return s;
    }
    // Runs the command's node for the motion.
    void run(const Motion::command_t& command, const std::shared_ptr<Motion::motion_t>& m) {
        // Every run gets a fresh shared_t, so nothing kept in its animation slot passes from one
        // command to the next. The slot test makes its nodes itself for that reason.
        const auto node = command.make_node(m, std::make_shared<Motion::shared_t>());
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // own checks.
        ASSERT_TRUE(node);
        node->start();
    }
    // One tick with the game running and advancing, and with both clocks moved by the same 0.01 s;
    // 95 calls make 0.95 s.
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.advancing = true;
        s.elapsed = step_seconds;
        s.input_elapsed = step_seconds;
        advancers->walk_sorted(s);
    }
    std::shared_ptr<puppet::puppet_t> hero_puppet() { return puppet::make_puppet_from_record('A', hero, 1.0f, 1.0f); }
    // Gives an empty string when nothing is requested. The name is copied out because the request
    // ends with this function.
    static std::string playing(const std::shared_ptr<puppet::puppet_t>& p) {
        auto request = puppet::live_of(p.get())->playback().current_request();
        return request ? std::string(request->name.view()) : std::string();
    }
    // The part must exist; the turn test asserts that before it gets here.
    static float facing(const std::shared_ptr<puppet::puppet_t>& p) {
        return puppet::live_of(p.get())->part()->facing;
    }

    std::shared_ptr<orvik::advancer::container_t> advancers = std::make_shared<orvik::advancer::container_t>();
    std::shared_ptr<orvik::suicider::container_t> suiciders = orvik::suicider::container_registry_get(0x0E5E);
    std::shared_ptr<drawing_outputs_t> outputs = std::make_shared<drawing_outputs_t>();
    std::shared_ptr<recorded_sounds_t> sounds = std::make_shared<recorded_sounds_t>();
    std::shared_ptr<puppet::shared_t> puppets;
    battle_data_test::record_fixture_t files;
    std::shared_ptr<Motion::user_t> user;
    const orvik::shared_wstring_t hero{std::u16string_view(u"Hero")};
};

// The heavy mark at the sufferer hit hard, then the light one at the
// others; both begin from the same random state.
TEST_F(OneShotCommandsTest, TheHitMarkLaunchesHeavyThenLightOnTheSameRandomValues) {
    // An id of 0 means no mark of that weight. With light 101 and heavy 0, the sufferer at x 3
    // with outcome 3 gets nothing at all, since the light mark does not stand in for the heavy
    // one: the cells are 1 and 0.
    struct case_t {
        std::int32_t light, heavy;
        std::vector<std::int32_t> ids;
        std::vector<std::int32_t> cells_x;
    } cases[] = {
        {101, 102, {102, 101, 101}, {3, 1, 0}},
        {101, 0, {101, 101}, {1, 0}},
        {0, 102, {102}, {3}},
        {0, 0, {}, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.heavy);
        outputs->ids.clear();
        outputs->cells.clear();
        outputs->states.clear();
        auto m = motion();
        // The hard-hit sufferer is added second but its mark is expected first, so the order 3, 1,
        // 0 shows two passes: heavy over the list, then light in the order of adding.
        sufferer(*m, 11, 1, 1);
        sufferer(*m, 12, 3, 3);
        sufferer(*m, 13, 0, 0);
        run(Motion::hitmark_t(c.light, c.heavy), m);
        EXPECT_EQ(outputs->ids, c.ids);
        std::vector<std::int32_t> xs;
        for (const auto& cell : outputs->cells) xs.push_back(cell.x);
        EXPECT_EQ(xs, c.cells_x);
        if (c.light != 0 && c.heavy != 0) {
            ASSERT_EQ(outputs->states.size(), 3u);
            const xorshift128_state_t heavy = outputs->states[0], light = outputs->states[1];
            // The fake draws at every spawn, so equal states here mean the engine was put back
            // after the heavy mark. The third state differs because no such step comes between two
            // light marks.
            EXPECT_TRUE(heavy.x == light.x && heavy.y == light.y && heavy.z == light.z && heavy.w == light.w);
            const xorshift128_state_t next = outputs->states[2];
            EXPECT_FALSE(next.x == light.x && next.y == light.y) << "the light marks draw on";
        }
    }
}

// A sufferer that covers another is aimed at through the covered one's
// record; the covered one is no target by itself, nor is a record that
// does not react. An effect id without a record launches nothing.
TEST_F(OneShotCommandsTest, EffectsAimThroughCoverAndSkipRecordsThatDoNotReact) {
    auto m = motion();
    auto cover = sufferer(*m, 21, 1, 2);
    auto covered = sufferer(*m, 22, 0, 6);
    // The link is set from both sides: the covered record names its cover by key, and the cover
    // points to the covered record, whose cell x 6 is then used instead of the cover's own x 2.
    covered->cover_key = 21;
    cover->cover_link = covered;
    auto still = sufferer(*m, 23, 1, 4);
    still->reacting = false;
    sufferer(*m, 24, 2, 8);

    run(Motion::effect_t(101, true), m);
    EXPECT_EQ(outputs->ids, (std::vector<std::int32_t>{101, 101}));
    ASSERT_EQ(outputs->cells.size(), 2u);
    EXPECT_EQ(outputs->cells[0].x, 6) << "the cover is shown where the covered unit stands";
    EXPECT_EQ(outputs->cells[1].x, 8);

    outputs->ids.clear();
    run(Motion::effect_t(777, false), m);
    run(Motion::hitmark_t(777, 778), m);
    EXPECT_TRUE(outputs->ids.empty());

    // With an outcome list the effect aims at it instead.
    outputs->ids.clear();
    outputs->cells.clear();
    // The four sufferers are still attached, so a single spawn at x 9 shows that the list replaces
    // them as targets and is not added to them.
    m->outcome_list = std::make_unique<std::vector<Motion::target_record_t>>();
    Motion::target_record_t r;
    r.cell = {9, 9, 0};
    m->outcome_list->push_back(r);
    run(Motion::effect_t(102, false), m);
    ASSERT_EQ(outputs->cells.size(), 1u);
    EXPECT_EQ(outputs->cells[0].x, 9);
}

TEST_F(OneShotCommandsTest, SoundsAndVoicesFollowTheirConditions) {
    // Condition 0 plays regardless. Condition 4 plays for outcomes 1 and 2 but is silent once a 3
    // is among them; 1 is silent without a hit; 2 plays with no sufferers and not with one hit;
    // 0x1000 wants a relocated sufferer.
    struct sound_case_t {
        std::int32_t conditions;
        std::vector<std::int32_t> outcomes;
        bool relocated;
        bool plays;
    } sound_cases[] = {
        {4, {1, 3}, false, false}, {4, {1, 2}, false, true},  {1, {0, 0}, false, false}, {1, {}, false, false},
        {2, {}, false, true},      {2, {1}, false, false},    {0, {3}, false, true},     {0x1000, {1}, false, false},
        {0x1000, {1}, true, true}, {0x1000, {}, false, false},
    };
    for (const sound_case_t& c : sound_cases) {
        SCOPED_TRACE(c.conditions);
        sounds->sounds.clear();
        auto m = motion();
        gameid::UNIT_ID key = 30;
        // Keys count up from 31 so that the sufferers of a case stay distinct. An empty outcome
        // list adds none, and then the relocated flag has nothing to be set on.
        for (std::int32_t outcome : c.outcomes) sufferer(*m, ++key, outcome, 0)->relocation_flag = c.relocated;
        run(Motion::sound_t(orvik::shared_wstring_t(std::u16string_view(u"sb005")), c.conditions, 0.5f), m);
        EXPECT_EQ(sounds->sounds.size(), c.plays ? 1u : 0u);
    }
    // The volumes are not cleared between cases, so this reads the last sound that played, which
    // is the relocated 0x1000 case.
    EXPECT_EQ(sounds->volumes.back(), 0.5f);

    struct voice_case_t {
        // Voices 27 and 31 are bases to which the speech mode is added: 27 in mode 2 speaks 29,
        // and 31 in mode 1 speaks 32. Mode 0 silences 27. Voice 5 is spoken as it is even in mode
        // 3, and voice 0 is silent.
        std::int32_t voice, mode, spoken;  // 0: nothing
    } voice_cases[] = {{27, 2, 29}, {27, 1, 28}, {27, 3, 30}, {27, 0, 0}, {31, 2, 33}, {31, 1, 32}, {5, 3, 5}, {0, 1, 0}};
    for (const voice_case_t& c : voice_cases) {
        SCOPED_TRACE(c.voice * 10 + c.mode);
        sounds->voices.clear();
        auto m = motion();
        user->speech_mode = c.mode;
        run(Motion::speak_t(c.voice, 0), m);
        const std::vector<std::pair<gameid::RACE_ID, std::int32_t>> expected =
            c.spoken ? std::vector<std::pair<gameid::RACE_ID, std::int32_t>>{{7, c.spoken}}
                     : std::vector<std::pair<gameid::RACE_ID, std::int32_t>>{};
        EXPECT_EQ(sounds->voices, expected);
    }
}

// Turns count from the direction the flags name; the user's fields stay.
TEST_F(OneShotCommandsTest, TurnsCountQuarterTurnsFromTheNamedDirection) {
    // The sum wraps to four directions. Flags 0 start at the current direction: 0 - 1 gives 3, and
    // 0 - 6 gives 2. 0x80 starts at the new one, 1 + 2 = 3, and 0x40 at the old one, 2 + 1 = 3.
    struct case_t {
        std::int32_t turns;
        std::uint8_t flags;
        float facing;
    } cases[] = {{-1, 0, 3 * quarter}, {2, 0x80, 3 * quarter}, {1, 0x40, 3 * quarter}, {-6, 0, 2 * quarter}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.turns);
        auto p = hero_puppet();
        ASSERT_NE(puppet::live_of(p.get())->part(), nullptr);
        auto m = motion();
        user->puppet = p;
        // The old direction is 2 for the 0x40 case so that a turn counted from the new direction,
        // 1 + 1 = 2, would miss the expected 3.
        user->old_direction = c.flags == 0x40 ? 2 : 0;
        user->new_direction = 1;
        // From the old direction the current one must not be the same.
        user->current_direction = c.flags == 0x40 ? &user->new_direction : &user->old_direction;
        run(Motion::turn_t(c.turns, c.flags), m);
        EXPECT_FLOAT_EQ(facing(p), c.facing);
        EXPECT_EQ(user->new_direction, 1);
    }
    // A gone puppet does nothing.
    auto m = motion();
    user->puppet = hero_puppet();
    run(Motion::turn_t(1, 0), m);
}

// The damage node turns and animates the sufferers hit with an outcome of 2
// or more for the window's length.
TEST_F(OneShotCommandsTest, TheDamageNodePlaysDamageForTheWindowOnly) {
    auto m = motion();
    auto hard = sufferer(*m, 41, 2, 0);
    auto soft = sufferer(*m, 42, 1, 1);
    auto hard_puppet = hero_puppet(), soft_puppet = hero_puppet();
    hard->puppet = hard_puppet;
    soft->puppet = soft_puppet;
    hard->new_direction = 1;
    soft->new_direction = 3;
    // Outcome 2 is the lowest that counts, so the pair of 2 and 1 tests both sides of the limit.
    // The node is held to the end of the test while the window runs.
    const auto node = Motion::make_damage_node(m, 0.3, std::make_shared<Motion::shared_t>());
    node->start();
    EXPECT_EQ(playing(hard_puppet), "DAMAGE");
    EXPECT_FLOAT_EQ(facing(hard_puppet), quarter);
    // The current direction is a pointer into the sufferer's own fields; being hit moves it from
    // the old to the new one. The soft sufferer's stays on the old, so its new direction 3 does
    // not show in its facing.
    EXPECT_EQ(hard->current_direction, &hard->new_direction);
    EXPECT_EQ(playing(soft_puppet), "STAND");
    EXPECT_EQ(soft->current_direction, &soft->old_direction);
    EXPECT_FLOAT_EQ(facing(soft_puppet), 0.0f);

    // 25 steps make 0.25 s, inside the 0.3 s window, and 10 more make 0.35 s, past it. The margin
    // of five steps on each side keeps rounding of the summed steps from deciding the result.
    for (int i = 0; i < 25; ++i) step();
    EXPECT_EQ(playing(hard_puppet), "DAMAGE");
    for (int i = 0; i < 10; ++i) step();
    EXPECT_NE(playing(hard_puppet), "DAMAGE");
    EXPECT_THROW((void)Motion::make_damage_node(nullptr, 0.3, std::make_shared<Motion::shared_t>()), std::exception);
}

TEST_F(OneShotCommandsTest, AnimationsAreUpperCasedAndTheSlotKeepsTheLatest) {
    auto m = motion();
    auto p = hero_puppet();
    user->puppet = p;
    // All three nodes below share this object, because the slot they fill, replace and empty lives
    // in it.
    auto shared = std::make_shared<Motion::shared_t>();
    Motion::begin_anime_t("damage", 5).make_node(m, shared)->start();
    EXPECT_EQ(playing(p), "DAMAGE");
    // Watched through a weak pointer, since a strong one would itself keep the first animation
    // alive and hide whether the slot let it go.
    std::weak_ptr<void> first = shared->animation;
    Motion::begin_anime_t("stand", 6).make_node(m, shared)->start();
    EXPECT_TRUE(first.expired()) << "the second replaces the first";
    Motion::end_anime_t().make_node(m, shared)->start();
    EXPECT_EQ(shared->animation, nullptr);
    // The missing slot is refused when the node is made; start() is not reached.
    EXPECT_THROW((void)Motion::end_anime_t().make_node(m, nullptr), std::exception);

    // Results held under a name are released by name; an unknown name does
    // nothing.
    std::weak_ptr<void> held;
    {
        // The inner scope ends the test's own reference, which leaves the motion's map as the last
        // owner, so expiry of the weak pointer shows that the command removed the entry.
        auto result = std::make_shared<int>(1);
        held = result;
        m->outcome_map[u"hold"].push_back(result);
    }
    run(Motion::discard_t(orvik::shared_wstring_t(std::u16string_view(u"other"))), m);
    EXPECT_FALSE(held.expired());
    run(Motion::discard_t(orvik::shared_wstring_t(std::u16string_view(u"hold"))), m);
    EXPECT_TRUE(held.expired());
}

// A relocation token still held at the quit mark is dropped 1.0 s later and
// the unit named in the log; none is dropped while the motion has gone.
TEST_F(OneShotCommandsTest, TheQuitMarkLetsGoOfRelocationsThatWereNeverShown) {
    olib_test::log_capture_t log;
    auto m = motion();
    auto moved = sufferer(*m, 51, 1, 0);
    moved->relocation = orvik::Logic::make_relocation_record();
    moved->relocation->collision_token = std::make_shared<orvik::Logic::collision_token_t>();
    moved->new_cell = {4, 2, 0};
    moved->new_direction = 3;
    std::weak_ptr<orvik::Logic::collision_token_t> token = moved->relocation->collision_token;
    // The unit's view still stands where it started.
    orvik::Info::actorinf_t actor {};
    // The id must equal the race given to the view below, and the kind and sprite must name the
    // puppet recorded in SetUp. The four sprite bytes need no terminator of their own, as the rest
    // of the record is zero.
    actor.id = 7;
    actor.kind = 'A';
    std::memcpy(actor.sprite, "Hero", 4);
    actor.size = actor.scale = 1.0f;
    files.put("btActor", std::vector<orvik::Info::actorinf_t>{actor});
    files.reload(orvik::Info::actor_table());
    Battle::View::unit_init_t init;
    // The same key as the sufferer's, which ties this view to the relocation that was not shown.
    init.key = 51;
    init.race = 7;
    init.life = {10, 10};
    const auto view = orvik::pre_shared::make_shared<Battle::View::unit_t>(std::move(init));

    run(Motion::quit_t(), m);
    // 95 steps stop at 0.95 s, just before the drop, and the 10 after them reach 1.05 s.
    for (int i = 0; i < 95; ++i) step();
    EXPECT_FALSE(token.expired());
    EXPECT_EQ(view->grid_position(), (Battle::Unit::grid_position_t{0, 0, 0}));
    for (int i = 0; i < 10; ++i) step();
    EXPECT_TRUE(token.expired());
    EXPECT_EQ(view->grid_position(), (Battle::Unit::grid_position_t{4, 2, 0})) << "put on the logic's cell";
    EXPECT_EQ(view->direction(), 3);
    const std::u16string text = log.file_text() + log.debug_text();
    EXPECT_NE(text.find(u"Relocation of unit #51 was not shown; its view is put on (4, 2)."), std::u16string::npos);

    // Dropped already: nothing is scheduled, nothing logged again.
    auto again = motion();
    auto shown = sufferer(*again, 52, 1, 0);
    shown->relocation = orvik::Logic::make_relocation_record();
    run(Motion::quit_t(), again);
    for (int i = 0; i < 120; ++i) step();
    EXPECT_EQ((log.file_text() + log.debug_text()).find(u"#52"), std::u16string::npos);

    // The motion gone before the second: the token stays.
    auto gone = motion();
    // This pointer keeps the sufferer, and with it the token, alive after the motion is reset. The
    // token could then expire only if the quit mark's delayed work still let go of it.
    auto held = sufferer(*gone, 53, 1, 0);
    held->relocation = orvik::Logic::make_relocation_record();
    held->relocation->collision_token = std::make_shared<orvik::Logic::collision_token_t>();
    token = held->relocation->collision_token;
    run(Motion::quit_t(), gone);
    gone.reset();
    for (int i = 0; i < 120; ++i) step();
    EXPECT_FALSE(token.expired());
}

}  // namespace
