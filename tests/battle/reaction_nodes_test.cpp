// The reactions the motion player plays without a command, made through the
// installed makers and run on a stepped clock of the test's own: the cover
// run to an ally and back, the evasion step, the death fade-out and the
// staged capture with its message, voice and effect. Only steps that
// advance game time move them; a gone puppet still runs the times and the
// capture's token still goes at the end.
#include "battle/presentation/reaction_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/effect_test_outputs.h"
#include "battle/hud/battle_messages.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/system/effect_playback.h"
#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "data/battle_texts.h"
#include "data/media_records.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/binvalue_json.h"
#include "olib/runner.h"
#include "olib/update_v2.h"

namespace {

using namespace orvik;
namespace Motion = orvik::Battle::Motion;
using platform::math::vector3_t;

// The clock moves in steps of this length, so a stage change can show up to one step late. The
// sample times and tolerances below leave room for that.
constexpr double step_seconds = 0.01;
constexpr float pi = std::numbers::pi_v<float>;

// Races: 10 speaks, 11 has no voices, 12 is a party character of element 3.
constexpr gameid::RACE_ID speaking_race = 10;
constexpr gameid::RACE_ID silent_race = 11;
constexpr gameid::UNIT_ID party_key = 12;

// The puppets need an installed live service. This one answers that battles have no shadows.
struct live_service_t final : puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

// Sound effects are dropped, while voices are kept in the order they were asked for, so a test can
// compare the whole list of speaker and number pairs.
struct recorded_voices_t final : Motion::motion_sounds_t {
    void play_se(std::u16string_view, float) override {}
    void play_voice(gameid::RACE_ID speaker, std::int32_t number) override { voices.push_back({speaker, number}); }
    std::vector<std::pair<gameid::RACE_ID, std::int32_t>> voices;
};

// Wraps the free function that marks the battle texts for loading in a member, so the texts can be
// passed to records.reload like the record tables.
struct bt_text_table_t {
    void set_needs_load() { Info::set_bt_text_needs_load(); }
};

// The fields not set here stay zero, so a test depends only on the id, flags and element it names.
Info::raceinf_t race(gameid::RACE_ID id, std::uint8_t flags, std::int32_t element) {
    auto r = battle_data_test::zero_record<Info::raceinf_t>();
    r.id = id;
    r.flags = flags;
    r.element = element;
    return r;
}

imageinf_t image(IMAGE_ID id, std::int32_t code) {
    auto r = battle_data_test::zero_record<imageinf_t>();
    r.id = id;
    r.code = code;
    return r;
}

// The same angle, whatever turn it was given in.
bool same_angle(float a, float b) {
    // std::remainder brings the difference into the range from -pi to pi, so whole turns drop out.
    // For 3*pi/2 and -pi/2 the difference is 2*pi and the remainder is 0.
    const float d = std::remainder(a - b, 2 * pi);
    return std::fabs(d) < 1e-4f;
}

class ReactionNodesTest : public ::testing::Test {
protected:
    // The containers are published and the services installed before a test makes puppets or
    // nodes. The tables follow, each put into the fixture first and then reloaded, so that what is
    // read afterwards is this test's data.
    void SetUp() override {
        UpdateV2::publish_advancer_container(advancers);
        UpdateV2::publish_render_container(renders);
        puppet::Service.install(std::make_shared<live_service_t>());
        Motion::reset_motion_makers();
        Motion::install_reaction_node_makers();
        Motion::MotionSounds.install(sounds);
        Battle::EffectOutputs.install(outputs);
        puppets = puppet::get_shared();
        // These are the names that playing() reports. Each gets a single part with a set duration,
        // stored under its upper-case name in the record that make_puppet uses.
        for (const char* name : {"STAND", "RUN", "DAMAGE"}) {
            auto anime = std::make_shared<puppet::anime_inf_t>();
            puppet::anime_part_t part;
            part.flags = puppet::part_has_duration;
            part.set_duration(10.0);
            anime->source->parts->push_back(part);
            puppets->record('A', name_).animations[puppet::upper_name(name)] = anime;
        }
        // Identity matrices and a depth range from 0 to 1 give drawn() a complete screen to
        // prepare puppets against. The render state only points at the screen, so both live in the
        // fixture.
        screen.view = screen.projection = platform::math::matrix_t::identity();
        screen.viewport.min_z = 0;
        screen.viewport.max_z = 1;
        render_state.screen = &screen;

        // The speaking and the silent race differ only in their id and the 0x80 flag, so that flag
        // decides whether a voice is heard in the message test.
        records.put("btRace", std::vector<Info::raceinf_t>{race(speaking_race, 0x80, 1), race(silent_race, 0, 1),
                                                          race(party_key, Info::race_human, 3)});
        records.reload(Info::race_table());
        // The expected join line begins with {35}, which matches the code 0x35 of this single
        // image record.
        records.put("btImage", std::vector<imageinf_t>{image(53, 0x35)});
        records.reload(image_table());
        records.put("btEffect", std::vector<Info::effectinf_t>{battle_test::record_at_actor(1027)});
        records.reload(Info::effect_table());
        records.reload(texts);
        // Entry 264 is a list and the join line comes from its second element. Its two %s take the
        // image code and the unit's name. Entry 270 is plain text.
        put_texts(R"({"264": ["unused", "%s%s joins the party"], "270": "Captured"})");
        Data::human_table().clear();
        Data::mark_humans_dirty();
        // Posted messages outlive a fixture, so they are forgotten here and again in TearDown.
        // Otherwise a line left by one test would be counted by the next.
        UI::forget_posted_messages();
    }
    void TearDown() override {
        // The drain comes first, while the containers are still published and the services still
        // installed.
        suiciders->drain();
        UpdateV2::publish_advancer_container(nullptr);
        UpdateV2::publish_render_container(nullptr);
        Motion::reset_motion_makers();
        test_services::uninstall_all_services();
        UI::forget_posted_messages();
        Data::reset_units();
    }

    // Group 0 as given; group 2 names the party character.
    void put_texts(const std::string& group0) {
        // The whole text document is written anew on each call, so group 2 has to be included
        // every time. Its key 12 is the value of party_key, which gives that unit the name Rin.
        records.put_bytes("btText", binvalue::json_to_document(nlohmann::json::parse(
                                        R"({"0": )" + group0 + R"(, "2": {"12": "Rin"}})")));
        Info::set_bt_text_needs_load();
    }

    std::shared_ptr<puppet::puppet_t> make_puppet() { return puppet::make_puppet_from_record('A', name_, 1.0f, 1.0f); }

    std::shared_ptr<Motion::motion_t> make_motion() {
        auto user = std::make_shared<Motion::user_t>();
        return Motion::make_motion(0x20000001, nullptr, user, {0, 0});
    }
    // Old and new cell are the same, so any movement a test sees comes from the node and not from
    // a change of cell. The record is returned so that a test can still set directions and links
    // before it starts the node.
    std::shared_ptr<Motion::suffer_t> add_sufferer(Motion::motion_t& motion, gameid::UNIT_ID key,
                                                   std::int32_t outcome, Motion::cell3_t cell,
                                                   const std::shared_ptr<puppet::puppet_t>& puppet) {
        auto s = Motion::make_sufferer();
        s->unit_key = key;
        s->outcome = outcome;
        s->old_cell = s->new_cell = cell;
        s->puppet = puppet;
        motion.add_sufferer(s);
        return s;
    }

    // Walks the advancers without touching clock_. Only run_until counts time, so a test that
    // mixes the two must use plain steps where the count no longer matters, or uncounted ones.
    void step(int count = 1, bool counted = true) {
        for (int i = 0; i < count; ++i) {
            inputter::state_t s;
            s.running = s.advancing = counted;
            s.elapsed = step_seconds;
            // An uncounted step still reports elapsed time but has no input time and is not
            // advancing. A node that moved by elapsed alone would be caught by the tests that step
            // this way.
            s.input_elapsed = counted ? step_seconds : 0.0;
            advancers->walk_sorted(s);
        }
    }
    // Steps until the game clock of this test reaches the time.
    void run_until(double seconds) {
        // The time is absolute since clock_ was last zero, and a time already reached makes no
        // step. The half step absorbs rounding: if thirty additions of 0.01 give slightly less
        // than 0.3, no thirty-first step is made.
        while (clock_ + step_seconds / 2 < seconds) {
            step();
            clock_ += step_seconds;
        }
    }

    // Prepares the puppet as for a frame. Position and opacity are read after this, so they
    // include the offsets and factors that nodes have attached.
    puppet::implement_t& drawn(const std::shared_ptr<puppet::puppet_t>& p) {
        puppet::implement_t* live = puppet::live_of(p.get());
        live->prepare(render_state);
        return *live;
    }
    // Gives an empty string when there is no current request, which differs from every animation
    // name.
    static std::string playing(const std::shared_ptr<puppet::puppet_t>& p) {
        auto request = puppet::live_of(p.get())->playback().current_request();
        return request ? std::string(request->name.view()) : std::string();
    }
    static float facing(const std::shared_ptr<puppet::puppet_t>& p) { return puppet::live_of(p.get())->part()->facing; }
    static bool expired(const std::shared_ptr<Runner::node_t>& node) { return node->state() == Runner::node_t::expired; }

    std::shared_ptr<advancer::container_t> advancers = std::make_shared<advancer::container_t>();
    std::shared_ptr<render::container_t> renders = std::make_shared<render::container_t>();
    std::shared_ptr<suicider::container_t> suiciders = suicider::container_registry_get(0x0C0E);
    std::shared_ptr<recorded_voices_t> sounds = std::make_shared<recorded_voices_t>();
    std::shared_ptr<battle_test::recorded_outputs_t> outputs = std::make_shared<battle_test::recorded_outputs_t>();
    std::shared_ptr<puppet::shared_t> puppets;
    graphic::screen_context_t screen;
    render::render_state_t render_state;
    battle_data_test::record_fixture_t records;
    bt_text_table_t texts;
    const shared_wstring_t name_{std::u16string_view(u"Guard")};
    // A test that loops over cases sets this back to zero for each new node, because run_until
    // takes times counted from the node's start.
    double clock_ = 0.0;
};

// --- cover -----------------------------------------------------------------------------

// The guard on (2, 5) covers the ally on (4, 5) and will face south: it
// runs toward the ally to a third of a cell south of it, stands facing
// south until the hold ends, and runs back. Sufferers without a puppet or
// a live link stay.
TEST_F(ReactionNodesTest, CoverRunsToTheAllyHoldsAndRunsBack) {
    auto motion = make_motion();
    const auto guard_puppet = make_puppet(), idle_puppet = make_puppet();
    const vector3_t base{3.0f, 0.0f, -7.0f};
    // A base away from the origin shows that the cover offset is added to the puppet's own
    // position and does not replace it.
    puppet::live_of(guard_puppet.get())->base_position = base;
    auto ally = add_sufferer(*motion, 1, 1, {4, 5, 2}, nullptr);
    auto guard = add_sufferer(*motion, 2, 0, {2, 5, 0}, guard_puppet);
    guard->new_direction = 2;
    guard->cover_link = ally;
    add_sufferer(*motion, 3, 0, {0, 0, 0}, nullptr)->cover_link = ally;  // no puppet
    auto gone = Motion::make_sufferer();
    add_sufferer(*motion, 4, 0, {1, 1, 0}, idle_puppet)->cover_link = gone;
    gone.reset();  // the link no longer refers to a live record

    auto node = Motion::make_cover_node(motion, std::make_shared<Motion::shared_t>(), 0.5);
    auto* cover = dynamic_cast<Motion::cover_node_t*>(node.get());
    ASSERT_NE(cover, nullptr);
    node->start();
    ASSERT_EQ(cover->records().size(), 1u);
    const vector3_t from = Battle::cell_centre({2, 5, 0}), to = Battle::cell_centre({4, 5, 2});
    // The target is an offset from the guard's own cell, not a place in the world. A cell is 5
    // units wide, so a third of a cell south takes 5/3 off z.
    const vector3_t target = cover->records()[0].target;
    EXPECT_NEAR(target.x, to.x - from.x, 1e-4f);
    EXPECT_NEAR(target.y, to.y - from.y, 1e-4f);
    EXPECT_NEAR(target.z, to.z - from.z - 5.0f / 3.0f, 1e-4f);
    // With x as the first argument and z as the second, angle 0 looks along positive z, which is
    // north. South is therefore pi, the angle expected during the hold.
    const float toward = std::atan2(target.x, target.z);
    EXPECT_TRUE(same_angle(facing(guard_puppet), toward)) << "it turns toward the ally";
    EXPECT_EQ(playing(guard_puppet), "RUN");
    EXPECT_EQ(playing(idle_puppet), "STAND");

    step(10, false);  // steps without game time change nothing
    EXPECT_EQ(cover->records()[0].offset->get().x, 0.0f);

    run_until(0.075);  // half the run, eased out
    // The fraction comes from clock_ and not from 0.075, because that time lies between two steps.
    // Easing out puts the guard ahead of an even pace: at f = 0.5 the formula gives 1.5 * 0.5 =
    // 0.75 of the way.
    const double f = clock_ / Motion::cover_node_t::travel_seconds;
    EXPECT_NEAR(cover->records()[0].offset->get().x, target.x * (2 - f) * f, 1e-3f);
    run_until(0.3);
    EXPECT_EQ(cover->phase(), Motion::cover_node_t::hold);
    EXPECT_NEAR(drawn(guard_puppet).final_position().x, base.x + target.x, 1e-4f);
    EXPECT_TRUE(same_angle(facing(guard_puppet), pi)) << "it stands facing its own direction";
    EXPECT_NE(playing(guard_puppet), "RUN");

    run_until(0.52);
    EXPECT_EQ(cover->phase(), Motion::cover_node_t::go_back);
    EXPECT_TRUE(same_angle(facing(guard_puppet), toward - pi)) << "it faces home";
    EXPECT_EQ(playing(guard_puppet), "RUN");
    run_until(0.6);
    // Both bounds are strict, so the guard must be between the two ends. This needs a positive
    // target.x, which holds because the ally's cell has the larger x.
    const float back = cover->records()[0].offset->get().x;
    EXPECT_GT(back, 0.0f);
    EXPECT_LT(back, target.x);

    run_until(0.7);
    EXPECT_TRUE(expired(node));
    // The records go when the node ends and their offsets go with them, so the puppet is drawn at
    // its base again. The cell checked below never changed, since a cover moves only the drawn
    // puppet.
    EXPECT_TRUE(cover->records().empty());
    EXPECT_NEAR(drawn(guard_puppet).final_position().x, base.x, 1e-5f) << "back on its own cell";
    EXPECT_EQ(guard->old_cell, (Motion::cell3_t{2, 5, 0}));
}

TEST_F(ReactionNodesTest, ACoverHoldShorterThanTheRunTurnsBackRightAfterArriving) {
    auto motion = make_motion();
    const auto guard_puppet = make_puppet();
    auto ally = add_sufferer(*motion, 1, 1, {2, 3, 0}, nullptr);
    auto guard = add_sufferer(*motion, 2, 0, {2, 5, 0}, guard_puppet);
    guard->cover_link = ally;
    auto node = Motion::make_cover_node(motion, std::make_shared<Motion::shared_t>(), 0.1);
    auto* cover = dynamic_cast<Motion::cover_node_t*>(node.get());
    node->start();
    // The hold of 0.1 s is over before the run is, yet the run is not cut short. The limit of 30
    // steps keeps the loop from hanging if the phase never changes.
    int steps = 0;
    while (cover->phase() == Motion::cover_node_t::approach && steps < 30) step(), ++steps;
    // The phase changes only on a step, so the measured time may be off by a step. The tolerance
    // is one and a half steps.
    EXPECT_NEAR(steps * step_seconds, Motion::cover_node_t::travel_seconds, 0.015);
    step();
    EXPECT_EQ(cover->phase(), Motion::cover_node_t::go_back);
    EXPECT_EQ(playing(guard_puppet), "RUN");
    // Twenty steps are 0.2 s, longer than the run home.
    step(20);
    EXPECT_TRUE(expired(node));
}

// Cancelled before it ended, a cover or evasion node takes its offsets
// away at once.
TEST_F(ReactionNodesTest, ADroppedCoverOrEvasionTakesItsOffsetsAway) {
    for (const bool evasion : {false, true}) {
        SCOPED_TRACE(evasion);
        auto motion = make_motion();
        const auto p = make_puppet();
        auto ally = add_sufferer(*motion, 1, 1, {2, 3, 0}, nullptr);
        // One setup serves both nodes: outcome -2 makes the unit an evader, while outcome 0 with a
        // live link makes it a guard.
        auto s = add_sufferer(*motion, 2, evasion ? -2 : 0, {2, 5, 0}, p);
        s->cover_link = ally;
        auto shared = std::make_shared<Motion::shared_t>();
        auto node = evasion ? Motion::make_avoid_node(motion, shared, 0.5) : Motion::make_cover_node(motion, shared, 0.5);
        node->start();
        // Read after the start but before any step, while the offset is still zero.
        const float rest = drawn(p).final_position().z;
        step(10);
        EXPECT_GT(std::fabs(drawn(p).final_position().z - rest), 0.1f);
        node->cancel();
        // The last reference goes here, so the check that follows sees a puppet that no node holds
        // any more.
        node.reset();
        EXPECT_NEAR(drawn(p).final_position().z, rest, 1e-5f);
    }
}

// --- evasion ---------------------------------------------------------------------------

// The evader faces north (direction 0) and steps 0.3 cells south: world z
// goes to -1.5. Fractions of the whole step at sample times.
TEST_F(ReactionNodesTest, EvasionStepsBackHoldsForTheWindowAndReturns) {
    struct case_t {
        double window;
        // Going out eases as (2 - f) * f and coming back is one minus that. With the 0.5 s window
        // each way takes 0.2 s: at 0.1 s f is 0.5 and gives 0.75, and at 0.69 s f is 0.95 and
        // leaves 0.0025. With the 0.1 s window the way out is squeezed into 0.1 s, so 0.75 is
        // reached at 0.05 s, while the return still takes 0.2 s and ends at 0.3 s.
        std::vector<std::pair<double, double>> samples;  // (time, fraction)
        double back_by;
    } cases[] = {
        {0.5, {{0.1, 0.75}, {0.21, 1.0}, {0.45, 1.0}, {0.6, 0.25}, {0.69, 0.0025}}, 0.71},
        {0.1, {{0.05, 0.75}, {0.2, 0.25}}, 0.31},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.window);
        clock_ = 0.0;
        auto motion = make_motion();
        const auto evader_puppet = make_puppet(), hit_puppet = make_puppet(), bare_puppet = make_puppet();
        auto evader = add_sufferer(*motion, 1, -2, {2, 5, 0}, evader_puppet);
        // The old direction differs from the new one, so the facing of 0 checked below can only
        // come from the new direction.
        evader->old_direction = 1;
        auto hit = add_sufferer(*motion, 2, 1, {3, 5, 0}, hit_puppet);
        auto missed = add_sufferer(*motion, 3, -1, {4, 5, 0}, bare_puppet);
        // Outcomes -2 and -3 count as evading, 1 and -1 do not. Without a puppet this unit gets no
        // step record, but its current direction is still switched to the new one.
        auto bodiless = add_sufferer(*motion, 4, -3, {5, 5, 0}, nullptr);
        bodiless->new_direction = 2;

        auto node = Motion::make_avoid_node(motion, std::make_shared<Motion::shared_t>(), c.window);
        auto* avoid = dynamic_cast<Motion::avoid_node_t*>(node.get());
        ASSERT_NE(avoid, nullptr);
        node->start();
        ASSERT_EQ(avoid->records().size(), 1u) << "only the evader with a puppet steps";
        EXPECT_EQ(evader->current_direction, &evader->new_direction);
        EXPECT_EQ(bodiless->current_direction, &bodiless->new_direction);
        EXPECT_EQ(hit->current_direction, &hit->old_direction);
        EXPECT_EQ(missed->current_direction, &missed->old_direction);
        EXPECT_TRUE(same_angle(facing(evader_puppet), 0.0f));

        for (const auto& [time, fraction] : c.samples) {
            SCOPED_TRACE(time);
            run_until(time);
            const vector3_t offset = avoid->records()[0].offset->get();
            EXPECT_NEAR(offset.z, -1.5f * fraction, 2e-3f);
            EXPECT_NEAR(offset.x, 0.0f, 1e-5f);
            EXPECT_FALSE(expired(node));
        }
        run_until(c.back_by);
        EXPECT_TRUE(expired(node));
        // The unit that was hit serves as the reference: its puppet comes from the same record and
        // was never given an offset.
        EXPECT_NEAR(drawn(evader_puppet).final_position().z, drawn(hit_puppet).final_position().z, 1e-5f)
            << "back where it stood, as the unit that did not move";
    }
}

// --- deaths ----------------------------------------------------------------------------

TEST_F(ReactionNodesTest, AFadeOutTakesGameTimeAndKeepsItsOpacityUntilThePuppetGoes) {
    auto p = make_puppet();
    auto node = Motion::make_death_fadeout_node(p, true);
    auto* fade = dynamic_cast<Motion::death_fadeout_t*>(node.get());
    ASSERT_NE(fade, nullptr);
    node->start();
    EXPECT_EQ(playing(p), "DAMAGE");
    // Held weakly, so the test itself does not keep the factor alive and can see when its last
    // owner lets go.
    const std::weak_ptr<double> factor = fade->factor();
    run_until(0.2);
    EXPECT_NEAR(drawn(p).opacity(), 0.5f, 1e-3f);
    step(50, false);  // game time stopped: half faded it stays
    EXPECT_NEAR(drawn(p).opacity(), 0.5f, 1e-3f);
    EXPECT_FALSE(expired(node));
    // The fade lasts 0.4 s, and the checks at 0.39 and 0.42 enclose its end. The uncounted steps
    // above left clock_ alone, so these times still hold.
    run_until(0.39);
    EXPECT_FALSE(expired(node));
    run_until(0.42);
    EXPECT_TRUE(expired(node));
    node.reset();
    step(5);
    EXPECT_EQ(drawn(p).opacity(), 0.0f) << "the unit stays faded while its puppet lives";
    EXPECT_FALSE(factor.expired());
    p.reset();
    // The check comes one step after the puppet is dropped, so a release made during the walk
    // counts too.
    step();
    EXPECT_TRUE(factor.expired()) << "the factor goes with the puppet";

    // Without the hurt flag no animation is asked for.
    auto quiet = make_puppet();
    auto quiet_node = Motion::make_death_fadeout_node(quiet, false);
    quiet_node->start();
    EXPECT_EQ(playing(quiet), "STAND");
}

// Kind 0 starts at the message: 0.1 s hold, then 0.7 s fade-out. Kinds 1
// and 2 fade out (0.4 s), hold (0.3 s or 0.5 s), fade in (0.4 s) first.
TEST_F(ReactionNodesTest, ACaptureRunsItsStagesByKind) {
    // For kind 1 the stages end at 0.4, 0.7, 1.1, 1.2 and 1.9 s, so 0.9 is halfway through the
    // fade-in and 1.17 lies in the message hold. For kind 2 the longer hold moves everything after
    // it by 0.2 s, to an end at 2.1 s. For kind 0, 0.45 is half of the 0.7 s fade that begins at
    // 0.1.
    struct case_t {
        std::int32_t kind;
        std::vector<std::pair<double, double>> opacity;  // (time, opacity)
        double ends_after;
        double ended_by;
    } cases[] = {
        {0, {{0.05, 1.0}, {0.45, 0.5}}, 0.78, 0.84},
        {1, {{0.2, 0.5}, {0.6, 0.0}, {0.9, 0.5}, {1.17, 1.0}}, 1.88, 1.96},
        {2, {{0.2, 0.5}, {0.8, 0.0}, {1.1, 0.5}, {1.37, 1.0}}, 2.08, 2.16},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.kind);
        clock_ = 0.0;
        auto p = make_puppet();
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = token;
        Motion::capture_request_t request;
        request.puppet = p;
        // The token is moved into the request and the request into the node, so the test keeps
        // only the weak reference and the sequence alone decides how long the token lives.
        request.token = std::move(token);
        request.capture_kind = c.kind;
        request.play_hurt = true;
        auto node = Motion::make_death_capture_node(std::move(request));
        auto* capture = dynamic_cast<Motion::death_capture_t*>(node.get());
        ASSERT_NE(capture, nullptr);
        node->start();
        EXPECT_EQ(capture->stage(), c.kind == 0 ? Motion::death_capture_t::message_hold
                                                : Motion::death_capture_t::first_fade_out);
        EXPECT_EQ(playing(p), "DAMAGE");
        for (const auto& [time, opacity] : c.opacity) {
            SCOPED_TRACE(time);
            run_until(time);
            // One step changes a 0.4 s fade by 0.025, so the tolerance allows about two steps of
            // delay gathered over the stage changes.
            EXPECT_NEAR(drawn(p).opacity(), opacity, 0.06);
            // The sample at 0.6 of kind 1 meets this, inside its hold from 0.4 to 0.7.
            if (c.kind != 0 && time > 0.5 && time < 0.7) {
                EXPECT_NE(playing(p), "DAMAGE") << "the hold drops the hurt";
            }
        }
        run_until(c.ends_after);
        EXPECT_FALSE(expired(node));
        EXPECT_FALSE(watched.expired());
        run_until(c.ended_by);
        EXPECT_TRUE(expired(node));
        // The node is still held here, so it is the end of the sequence that releases the token
        // and not the node's destruction.
        EXPECT_TRUE(watched.expired()) << "the token goes when the sequence has finished";
        EXPECT_EQ(drawn(p).opacity(), 0.0f);
    }
}

// The capture message at the hold: 264 names the joining party unit through
// the checked formatter, speaks kind 13 and starts effect 1027 on the cell;
// without the party unit it shows nothing and speaks kind 10; any other id
// shows its text and speaks kind 10. Only a race with voices speaks. The
// puppet has gone: the message comes all the same.
TEST_F(ReactionNodesTest, TheCaptureMessageNamesTheJoiningUnitAndSpeaks) {
    struct case_t {
        const char* what;
        std::int32_t message;
        // Key 99 is in none of the tables set up here, so it stands for a party unit that cannot
        // be found.
        gameid::UNIT_ID party;
        gameid::RACE_ID race;
        std::u16string text;
        // Each pair is the speaker's race and the voice kind, so {10, 13} is race 10 speaking kind
        // 13. An empty list means that nobody speaks.
        std::vector<std::pair<gameid::RACE_ID, std::int32_t>> voices;
        std::size_t effects;
    } cases[] = {
        {"264 with its party unit", 264, party_key, speaking_race, u"{35}Rin joins the party", {{10, 13}}, 1},
        {"264 without one", 264, 99, speaking_race, u"", {{10, 10}}, 0},
        {"270", 270, party_key, speaking_race, u"Captured", {{10, 10}}, 0},
        {"270 by a race without voices", 270, party_key, silent_race, u"Captured", {}, 0},
        {"no message", 0, party_key, speaking_race, u"", {}, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        clock_ = 0.0;
        // The recorders and the posted messages are shared by all cases, so each case empties them
        // before it counts.
        sounds->voices.clear();
        outputs->spawns.clear();
        UI::forget_posted_messages();
        Motion::capture_request_t request;
        request.party_key = c.party;
        request.cell = {3, 4, 0};
        request.effect_direction = 1;
        request.race = c.race;
        request.message_id = c.message;
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = token;
        request.token = std::move(token);
        auto node = Motion::make_death_capture_node(std::move(request));
        node->start();
        // Read without a single step: the request leaves its kind at the default, which begins at
        // the message, so start() itself posts the line, speaks and spawns the effect.
        const std::vector<shared_wstring_t> lines = UI::posted_message_lines();
        if (c.text.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(std::u16string(lines[0].view()), c.text);
        }
        EXPECT_EQ(sounds->voices, c.voices);
        ASSERT_EQ(outputs->spawns.size(), c.effects);
        if (c.effects) {
            const float* at = outputs->spawns[0].request.position;
            // The effect is given a point in the world, so it is turned back into a cell. This
            // checks the cell without fixing the exact point inside it.
            const Battle::effect_cell_t cell = Battle::cell_of_point({at[0], at[1], at[2]});
            EXPECT_EQ(outputs->spawns[0].request.id, 1027);
            EXPECT_EQ(cell.x, 3);
            EXPECT_EQ(cell.y, 4);
        }
        // The hold and the fade together take 0.8 s. The line is still up at 0.9 s, after the node
        // has ended, and is gone by 1.3 s, so its time does not depend on the node.
        run_until(0.9);
        EXPECT_TRUE(expired(node)) << "no puppet, the same times";
        EXPECT_TRUE(watched.expired());
        if (!c.text.empty()) {
            EXPECT_EQ(UI::posted_message_lines().size(), 1u) << "a timed line";
        }
        run_until(1.3);
        EXPECT_TRUE(UI::posted_message_lines().empty());
    }
}

// Message 264 is data: a pattern that does not fit its two texts is
// refused by the checked formatter and shows nothing; the voice and the
// effect still come.
TEST_F(ReactionNodesTest, AJoinMessageWhosePatternDoesNotFitShowsNothing) {
    // Both arguments are texts, so %d does not fit, and %n would make a plain printf write through
    // a pointer. The new document also replaces the texts from SetUp.
    put_texts(R"({"264": ["unused", "%d joins %n"]})");
    Motion::capture_request_t request;
    request.party_key = party_key;
    request.race = speaking_race;
    request.message_id = 264;
    auto node = Motion::make_death_capture_node(std::move(request));
    node->start();
    EXPECT_TRUE(UI::posted_message_lines().empty());
    // Kind 13 is spoken because the party unit was found. The choice does not depend on whether
    // the line could be shown.
    EXPECT_EQ(sounds->voices, (std::vector<std::pair<gameid::RACE_ID, std::int32_t>>{{10, 13}}));
    EXPECT_EQ(outputs->spawns.size(), 1u);
}

// The join effect faces the direction it is given: east and west give
// opposite yaws.
TEST_F(ReactionNodesTest, TheJoinEffectFacesTheGivenDirection) {
    for (const Info::DIR_ID direction : {1, 3}) {
        Motion::capture_request_t request;
        request.party_key = party_key;
        request.effect_direction = direction;
        request.message_id = 264;
        // The node is a temporary and is gone at the end of the statement. That is enough, because
        // the effect is already recorded during start().
        Motion::make_death_capture_node(std::move(request))->start();
    }
    ASSERT_EQ(outputs->spawns.size(), 2u);
    const float east = outputs->spawns[0].request.orientation[0], west = outputs->spawns[1].request.orientation[0];
    // The two yaws are half a turn apart, and same_angle accepts the difference as pi or -pi.
    EXPECT_TRUE(same_angle(east - west, pi)) << east << " " << west;
}

// A death node ended before its time still lets the unit keep the opacity
// it reached until the puppet goes, and a capture drops its token.
TEST_F(ReactionNodesTest, ADeathNodeEndedEarlyKeepsItsOpacityAndDropsItsToken) {
    for (const bool capture : {false, true}) {
        SCOPED_TRACE(capture);
        clock_ = 0.0;
        auto p = make_puppet();
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = token;
        std::shared_ptr<Runner::node_t> node;
        if (capture) {
            Motion::capture_request_t request;
            request.puppet = p;
            request.token = std::move(token);
            // Kind 1 begins with the same 0.4 s fade-out as the plain death node, so both cases
            // reach 1 - 0.1 / 0.4 = 0.75 after 0.1 s. Kind 0 would still be in its message hold.
            request.capture_kind = 1;
            node = Motion::make_death_capture_node(std::move(request));
        } else {
            node = Motion::make_death_fadeout_node(p, false);
            // The plain fade takes no token, so it is dropped here and the shared check below
            // holds for this case as well.
            token.reset();
        }
        node->start();
        // Both nodes share the base that owns the factor. The cast to a reference throws if a
        // maker returns another type.
        const std::weak_ptr<double> factor = dynamic_cast<Motion::death_node_t&>(*node).factor();
        run_until(0.1);
        node->cancel();
        node.reset();
        EXPECT_TRUE(watched.expired());
        // These steps count game time. A fade still running would take the opacity down to about
        // 0.675, so 0.75 shows that it stopped with the node.
        step(3);
        EXPECT_NEAR(drawn(p).opacity(), 0.75f, 1e-3f);
        EXPECT_FALSE(factor.expired());
        p.reset();
        step();
        EXPECT_TRUE(factor.expired());
    }
}

}  // namespace
