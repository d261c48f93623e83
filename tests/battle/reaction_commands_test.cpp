// The reaction commands on a stepped clock of the test's own: the makers'
// parameters and node choice, the user moved with and without its offsets
// kept, every sufferer placed at once, the put-back that blinks and sets the
// turn wait, the knock-back against an obstacle with its bump and hop, the
// fall with its landing by kind and damage, chained sufferers and a cycle of
// wait links, unaffected sufferers and gone puppets, and a node destroyed
// before its sufferers finished; slides follow the heights along the push.
#include "battle/presentation/reaction_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/flow/turn_states.h"
#include "battle/logic/active_output.h"
#include "battle/logic/dispatch.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"
#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "effects/engine/effect.h"
#include "files/binvalue.h"
#include "files/binvalue_json.h"
#include "olib/log_capture.h"
#include "olib/runner.h"
#include "olib/update_v2.h"

namespace {

using namespace orvik;
namespace Motion = orvik::Battle::Motion;
using point_t = Motion::reaction_point_t;

// A power of two: sums of steps are exact, so segments end on known steps.
constexpr double step_seconds = 0.0625;
constexpr float cell = Info::Terrain::cell_size;

// A btEffect record that spawns its own key once at every target.
Info::effectinf_t record_at_targets(std::int32_t key) {
    Info::effectinf_t out;
    // The record is laid out byte by byte and copied over at the end: the key at 0 and 4, so the
    // record spawns its own key, the target kind 12 bytes into each of the two 16-byte blocks at 8
    // and 24, and the scale at 40. The rest stays zero.
    unsigned char b[sizeof out] = {};
    const float scale = 1.0f;
    std::memcpy(b + 0, &key, 4);
    std::memcpy(b + 4, &key, 4);
    b[8 + 12] = Battle::point_kind::target;
    b[24 + 12] = Battle::point_kind::target;
    std::memcpy(b + 40, &scale, 4);
    std::memcpy(&out, b, sizeof out);
    return out;
}

struct spawned_t final : Battle::effect_outputs_t {
    CEffect* spawn(const EffectRequest& request) override {
        // The id is noted and null returned, so the code under test has to cope with a spawn that
        // gives no effect.
        ids.push_back(request.id);
        return nullptr;
    }
    void play_cue(std::u16string_view) override {}
    void raise_dust(const platform::math::vector3_t&, float,
                    const std::optional<platform::math::vector3_t>&) override {}
    CEffect* make_pulse(const platform::math::vector3_t&, float, std::int32_t) override { return nullptr; }
    std::vector<std::int32_t> ids;
};

struct sounds_t final : Motion::motion_sounds_t {
    void play_se(std::u16string_view name, float) override { names.emplace_back(name); }
    void play_voice(gameid::RACE_ID, std::int32_t) override {}
    std::vector<std::u16string> names;
};

struct live_service_t final : puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

// Drives one command by hand. start() reads a JSON array into a command, makes its node for the
// current motion and starts it; step() then walks the advancer container that drives the node and
// the puppets. Sounds and effects end in recorders, and the sufferers added with add_sufferer()
// before start() are the ones the node moves. Units refer to their puppets weakly, so the tests
// hold the puppets and can also make one disappear.
class ReactionCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Published before the puppets and nodes are made, so that they join the container that
        // step() walks.
        UpdateV2::publish_advancer_container(advancers);
        UpdateV2::publish_render_container(renders);
        puppet::Service.install(std::make_shared<live_service_t>());
        Motion::MotionSounds.install(sounds);
        Battle::EffectOutputs.install(effects);
        // The makers are shared by the whole process; clearing them first keeps those left by
        // other tests out of read().
        Motion::reset_motion_makers();
        Motion::install_reaction_makers();
        Battle::pending_turn_wait() = 0.0;
        // drawn_opacity() prepares puppets with this render state; identity matrices and a depth
        // range of 0 to 1 are enough, as no picture is checked.
        screen.view = screen.projection = platform::math::matrix_t::identity();
        screen.viewport.min_z = 0;
        screen.viewport.max_z = 1;
        render_state.screen = &screen;
        auto anime = std::make_shared<puppet::anime_inf_t>();
        puppet::anime_part_t part;
        // The animation lasts 10 seconds, longer than the motions here. When DAMAGE no longer
        // plays, the command has ended it; it cannot have run out.
        part.flags = puppet::part_has_duration;
        part.set_duration(10.0);
        anime->source->parts->push_back(part);
        puppets = puppet::get_shared();
        puppets->record('A', hero).animations[puppet::upper_name("DAMAGE")] = anime;
        std::vector<Info::effectinf_t> records;
        for (std::int32_t key : {51, 52, 53, 54, 1020}) records.push_back(record_at_targets(key));
        files.put("btEffect", records);
        files.reload(Info::effect_table());
        user = std::make_shared<Motion::user_t>();
        user->unit_key = 1;
        motion = Motion::make_motion(0x20000001, nullptr, user, {2, 4});
    }
    void TearDown() override {
        // The node goes first, while motion, makers and services still exist, because destroying
        // one that has not finished still places sufferers. The containers are withdrawn after the
        // queue is drained.
        node.reset();
        motion.reset();
        suiciders->drain();
        UpdateV2::publish_advancer_container(nullptr);
        UpdateV2::publish_render_container(nullptr);
        Motion::reset_motion_makers();
        Battle::pending_turn_wait() = 0.0;
        test_services::uninstall_all_services();
    }

    static std::shared_ptr<Motion::command_t> read(const std::string& array) {
        // The extra brackets make the single command a whole motion body: [14] becomes [[14]].
        const std::vector<std::uint8_t> bytes = binvalue::json_to_document(nlohmann::json::parse("[" + array + "]"));
        const std::uint8_t* pos = bytes.data();
        const binvalue::value_t root = binvalue::parse(pos, bytes.data() + bytes.size());
        Motion::motion_entry_t entry;
        if (const binvalue::array_t* body = root.array()) Motion::read_motion_body(*body, entry);
        if (entry.commands.empty() || entry.commands.begin()->second.empty()) return nullptr;
        return entry.commands.begin()->second.front();
    }

    std::shared_ptr<puppet::puppet_t> make_puppet(const point_t& at) {
        auto p = puppet::make_puppet_from_record('A', hero, 1.0f, 1.0f);
        live(p).set_position(at);
        return p;
    }
    static puppet::implement_t& live(const std::shared_ptr<puppet::puppet_t>& p) { return *puppet::live_of(p.get()); }
    static point_t at(const std::shared_ptr<puppet::puppet_t>& p) { return live(p).position(); }
    float drawn_opacity(const std::shared_ptr<puppet::puppet_t>& p) {
        // prepare() comes first, so the opacity read is the one a frame would draw.
        live(p).prepare(render_state);
        return live(p).opacity();
    }
    static std::string playing(const std::shared_ptr<puppet::puppet_t>& p) {
        auto request = live(p).playback().current_request();
        return request ? std::string(request->name.view()) : std::string();
    }

    // A sufferer with its own puppet standing on its old cell.
    std::shared_ptr<Motion::suffer_t> add_sufferer(gameid::UNIT_ID key, Motion::cell3_t from, Motion::cell3_t to,
                                                   std::int32_t outcome = 1) {
        // Outcome 1 is an affected sufferer and 0 an unaffected one, which the commands leave
        // where it is. The old cell is also where the puppet starts.
        auto s = Motion::make_sufferer();
        s->unit_key = key;
        s->outcome = outcome;
        s->old_cell = from;
        s->new_cell = to;
        auto p = make_puppet(Motion::reaction_cell_world(from));
        s->puppet = p;
        held_puppets.push_back(p);
        motion->add_sufferer(s);
        return s;
    }
    std::shared_ptr<puppet::puppet_t> puppet_of(const Motion::unit_t& unit) const { return unit.puppet.lock(); }

    // A unit's collision_token stands for its unfinished move. Another unit whose pusher_token
    // watches it waits until the token is gone; the watching is weak, so two units can watch each
    // other without keeping the tokens alive. The tests either reset a token themselves or look
    // whether the command has dropped it.
    static std::shared_ptr<Logic::re_locate_data_t> relocation() {
        auto r = Logic::make_relocation_record();
        r->collision_token = std::make_shared<Logic::collision_token_t>();
        return r;
    }

    void start(const std::string& array) {
        const std::shared_ptr<Motion::command_t> command = read(array);
        ASSERT_NE(command, nullptr) << array;
        node = command->make_node(motion, shared);
        ASSERT_NE(node, nullptr);
        node->start();
    }
    void step(int count = 1, bool counted = true) {
        for (int i = 0; i < count; ++i) {
            inputter::state_t s;
            // An uncounted step still passes elapsed time, but running and advancing are off and
            // input_elapsed is 0, so the commands must not move.
            s.running = s.advancing = counted;
            s.elapsed = step_seconds;
            s.input_elapsed = counted ? step_seconds : 0.0;
            advancers->walk_sorted(s);
        }
    }
    bool node_done() const { return node->is_expired(); }

    std::shared_ptr<advancer::container_t> advancers = std::make_shared<advancer::container_t>();
    std::shared_ptr<render::container_t> renders = std::make_shared<render::container_t>();
    std::shared_ptr<suicider::container_t> suiciders = suicider::container_registry_get(0x5E10);
    graphic::screen_context_t screen;
    render::render_state_t render_state;
    std::shared_ptr<sounds_t> sounds = std::make_shared<sounds_t>();
    std::shared_ptr<spawned_t> effects = std::make_shared<spawned_t>();
    std::shared_ptr<puppet::shared_t> puppets;
    battle_data_test::record_fixture_t files;
    const shared_wstring_t hero{std::u16string_view(u"Hero")};

    // The strong owner of the sufferers' puppets; clearing it leaves the sufferers with expired
    // pointers.
    std::vector<std::shared_ptr<puppet::puppet_t>> held_puppets;
    std::shared_ptr<Motion::user_t> user;
    std::shared_ptr<Motion::motion_t> motion;
    std::shared_ptr<Motion::shared_t> shared = std::make_shared<Motion::shared_t>();
    std::shared_ptr<Runner::node_t> node;
};

void expect_at(const point_t& got, const point_t& want, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(ReactionCommandsTest, TheMakersReadTheParametersAndChooseTheNode) {
    struct case_t {
        const char* array;
        std::int32_t type, is_locate;
        bool for_user, immediate;
        std::int32_t options;
    } cases[] = {
        {"[14]", 14, 1, false, false, 0x100},                 // sufferers step by step
        {"[14, true, false, 2048]", 14, 1, true, false, 0x900},
        {"[24, false, true, 512]", 24, 0, false, true, 0x200},  // bit 9 alone: bit 8 stays clear
        {"[24, 1, \"x\", 768]", 24, 0, true, false, 0x300},     // a text keeps the default
    };
    // Without bit 9 the maker adds bit 8 to the options: none gives 0x100 and 2048 (0x800) gives
    // 0x900. With bit 9 they are taken as written, so 512 stays 0x200 and 768 stays 0x300. The
    // number 1 counts as true, while the text leaves immediate at false.
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.array);
        const auto command = std::dynamic_pointer_cast<Motion::re_any_t>(read(c.array));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->type_id, c.type);
        EXPECT_EQ(command->is_locate, c.is_locate);
        EXPECT_EQ(command->for_user, c.for_user);
        EXPECT_EQ(command->immediate, c.immediate);
        EXPECT_EQ(command->options, c.options);
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<Motion::re_locate_t>(read("[14]")));
    EXPECT_TRUE(std::dynamic_pointer_cast<Motion::re_store_t>(read("[24]")));

    const auto node_of = [&](const char* array) { return read(array)->make_node(motion, shared); };
    // The user's node wins over immediate when both are asked for. The immediate sufferer node is
    // one class for both commands, so its kind has to tell them apart; step by step, each command
    // has its own node class.
    EXPECT_TRUE(std::dynamic_pointer_cast<Motion::re_any_t::user_node_t>(node_of("[24, true, true]")));
    EXPECT_TRUE(std::dynamic_pointer_cast<Motion::re_any_t::imm_suffer_node_t>(node_of("[14, false, true]")));
    EXPECT_TRUE(std::dynamic_pointer_cast<Motion::re_locate_t::stp_suffer_node_t>(node_of("[14]")));
    EXPECT_TRUE(std::dynamic_pointer_cast<Motion::re_store_t::stp_suffer_node_t>(node_of("[24]")));
    const auto kind_of = [&](const char* array) {
        return std::dynamic_pointer_cast<Motion::re_any_t::co_node_t>(node_of(array))->kind;
    };
    EXPECT_EQ(kind_of("[14, false, true]"), 1);
    EXPECT_EQ(kind_of("[24, false, true]"), 0);

    const auto command = read("[14]");
    for (const auto& [m, s, text] : {std::tuple{std::shared_ptr<Motion::motion_t>(), shared, "no motion"},
                                     std::tuple{motion, std::shared_ptr<Motion::shared_t>(), "no shared"}}) {
        try {
            (void)command->make_node(m, s);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

TEST_F(ReactionCommandsTest, TheUserJumpsToItsNewCellAndKeepsOffsetsOnlyWhenAsked) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep_offset" : "plain");
        // The offsets live in the shared record, so a new one keeps the first round's offsets from
        // reaching the second.
        shared = std::make_shared<Motion::shared_t>();
        user->old_cell = {2, 5, 2};
        user->new_cell = {4, 5, 0};
        user->new_direction = 1;
        // current_cell and current_direction point to the old or the new values, and moving the
        // unit means pointing them at the new ones. The checks therefore compare addresses.
        user->current_cell = &user->old_cell;
        user->current_direction = &user->old_direction;
        const point_t before = Motion::reaction_cell_world(user->old_cell);
        auto p = make_puppet(before);
        user->puppet = p;
        user->relocation = relocation();
        // The logic holds the user until the pusher's token goes.
        auto pusher = std::make_shared<Logic::collision_token_t>();
        user->relocation->pusher_token = pusher;
        const std::weak_ptr<Logic::collision_token_t> token = user->relocation->collision_token;

        // 2048 is the bit that keeps the offsets; it is the fourth number of the array, so
        // immediate has to be written out as false before it.
        start(keep ? "[14, true, false, 2048]" : "[14, true]");
        step(2);
        EXPECT_EQ(user->current_cell, &user->old_cell) << "waits for its link";
        expect_at(at(p), before);
        pusher.reset();
        step();
        ASSERT_TRUE(node_done());
        EXPECT_EQ(user->current_cell, &user->new_cell);
        EXPECT_EQ(user->current_direction, &user->new_direction);
        EXPECT_TRUE(token.expired());
        const point_t after = Motion::reaction_cell_world(user->new_cell);
        expect_at(at(p), after);
        const auto* horizontal = static_cast<puppet::offset_t*>(shared->horizontal.user_slot.handle.get());
        const auto* vertical = static_cast<puppet::offset_t*>(shared->vertical.user_slot.handle.get());
        if (!keep) {
            EXPECT_EQ(horizontal, nullptr);
            EXPECT_EQ(vertical, nullptr);
            continue;
        }
        // Shown where it was: the offsets make up the difference.
        ASSERT_NE(horizontal, nullptr);
        ASSERT_NE(vertical, nullptr);
        // The unit goes two cells along x and down from level 2, so the horizontal offset has just
        // an x part and the vertical one just y. Added to the new position they give the old one.
        expect_at(horizontal->get(), {before.x - after.x, 0.0f, 0.0f});
        expect_at(vertical->get(), {0.0f, before.y - after.y, 0.0f});
        // The slot names the command that claimed it by address, so it is compared with the node's
        // own command.
        const auto* claimer = &std::dynamic_pointer_cast<Motion::re_any_t::co_node_t>(node)->command;
        EXPECT_EQ(shared->horizontal.user_slot.owner, claimer);
    }
}

TEST_F(ReactionCommandsTest, ImmediatePlacesEveryAffectedSuffererInOneGameStep) {
    auto a = add_sufferer(11, {1, 1, 0}, {1, 3, 0});
    auto b = add_sufferer(12, {3, 1, 0}, {4, 2, 1});
    auto untouched = add_sufferer(13, {5, 5, 0}, {6, 6, 0}, 0);
    b->restore = std::make_shared<Logic::restore_locate_data_t>();
    // A restore record outranks the new cell: b lands on {2, 2}, not on {4, 2}.
    b->restore->cell = {2, 2};
    b->restore->release_token = std::make_shared<int>(0);
    const std::weak_ptr<void> b_token = b->restore->release_token;
    const point_t untouched_at = at(puppet_of(*untouched));

    start("[24, false, true]");
    step(1, false);
    EXPECT_EQ(a->current_cell, &a->old_cell) << "a step without game time plays nothing";
    step();
    EXPECT_TRUE(node_done()) << "the unaffected sufferer does not keep the node";
    expect_at(at(puppet_of(*a)), Motion::reaction_cell_world({1, 3, 0}));
    expect_at(at(puppet_of(*b)), Motion::reaction_cell_world({2, 2, 0}));  // put back on its restore cell
    EXPECT_EQ(a->current_cell, &a->new_cell);
    EXPECT_TRUE(b_token.expired());
    expect_at(at(puppet_of(*untouched)), untouched_at);
}

TEST_F(ReactionCommandsTest, APutBackOnAnotherCellBlinksSetsTheTurnWaitAndDropsTheToken) {
    struct case_t {
        Motion::cell3_t restore;
        bool moves;
    } cases[] = {{{3, 3, 0}, false}, {{1, 1, 0}, true}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.moves ? "another cell" : "same cell");
        motion = Motion::make_motion(0x20000001, nullptr, user, {2, 4});
        Battle::pending_turn_wait() = 0.0;
        auto s = add_sufferer(21, {3, 5, 0}, {3, 3, 0});
        s->restore = std::make_shared<Logic::restore_locate_data_t>();
        s->restore->cell = {c.restore.x, c.restore.y};
        s->restore->release_token = std::make_shared<int>(0);
        const std::weak_ptr<void> token = s->restore->release_token;
        auto p = puppet_of(*s);

        start("[24]");
        // new_cell is {3, 3} in both rounds. Restoring to the same cell gives nothing to show, so
        // no wait is set and one step ends the node. With another cell, start() sets the wait
        // itself, before the first step; at 0.85 s it outlasts the 0.75 s of blinking.
        if (!c.moves) {
            EXPECT_EQ(Battle::pending_turn_wait(), 0.0);
            step();
            EXPECT_TRUE(node_done()) << "nothing queued: finished at the first step";
            EXPECT_TRUE(token.expired());
            continue;
        }
        EXPECT_DOUBLE_EQ(Battle::pending_turn_wait(), 0.85);
        // Steps of 1/64 s: the timer reaches 0.025 s every second step, and
        // 0.75 s is 48 steps.
        std::vector<float> seen;
        for (int i = 0; i < 48; ++i) {
            inputter::state_t st;
            st.running = st.advancing = true;
            st.elapsed = st.input_elapsed = 1.0 / 64;
            advancers->walk_sorted(st);
            if (i == 0) expect_at(at(p), Motion::reaction_cell_world(c.restore));
            // The 48th step ends the blinking and shows the puppet whole, so it is not part of the
            // pattern and is checked after the loop.
            if (i == 47) break;
            seen.push_back(drawn_opacity(p));
            EXPECT_FALSE(token.expired()) << "step " << i;
        }
        // Two steps make 0.03125 s, past the 0.025 s, and the timer starts again from zero; if it
        // carried the rest over, it would flip at step 4 right after step 3. So the puppet is
        // hidden at 1 and 2, shown at 3 and 4, and hidden at 5 and 6.
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // Flips at steps 1, 3, 5 ... (0-based): off, on, off ...
            const float want = (i % 4 == 1 || i % 4 == 2) ? 0.0f : 1.0f;
            EXPECT_FLOAT_EQ(seen[i], want) << "step " << i;
        }
        EXPECT_TRUE(node_done()) << "0.75 s";
        EXPECT_TRUE(token.expired());
        EXPECT_FLOAT_EQ(drawn_opacity(p), 1.0f) << "whole again";
    }
}

TEST_F(ReactionCommandsTest, AUnitThrownAgainstAnObstacleSlidesPastBumpsAndHopsBack) {
    auto s = add_sufferer(31, {2, 5, 0}, {2, 3, 0});
    s->new_direction = 2;
    s->relocation = relocation();
    // A mark other than 0 says that the unit hits something. The command drops collision_object
    // and its token at the bump, not at the end of the hop, and the weak pointers below watch for
    // that moment.
    s->relocation->collision_mark = 7;
    s->relocation->collision_object = std::make_shared<int>(0);
    const std::weak_ptr<void> bump_object = s->relocation->collision_object;
    const std::weak_ptr<Logic::collision_token_t> token = s->relocation->collision_token;
    Info::actorinf_t actor{};
    actor.id = 7;
    actor.kind = 'A';
    // Four bytes without the ending zero are enough, as the record was zeroed above.
    std::memcpy(actor.sprite, "Hero", 4);
    actor.size = actor.scale = 1.0f;
    files.put("btActor", std::vector<Info::actorinf_t>{actor});
    files.reload(Info::actor_table());
    Battle::View::unit_init_t init;
    init.key = 31;
    init.race = 7;
    init.cell_x = 2;
    init.cell_y = 5;
    init.life = {10, 10};
    // The damage effect 1020 needs a view unit with the sufferer's key, 31, so one has to be alive
    // during the motion. The fall test makes none and gets the landing effect alone.
    const auto view = pre_shared::make_shared<Battle::View::unit_t>(std::move(init));
    auto p = puppet_of(*s);
    const point_t top = Motion::reaction_cell_world({2, 3, 0});
    const point_t bump = {top.x, 0.0f, top.z + 0.5f * cell};  // half a cell past, toward -z

    start("[14]");
    // The slide: 2.5 cells at 0.25 s a cell, 10 steps.
    step();
    EXPECT_EQ(playing(p), "DAMAGE");
    step(4);
    // Five of ten steps: the slide has an even speed, so the unit is halfway between its old cell
    // and the bump point.
    expect_at(at(p), {top.x, 0.0f, (Motion::reaction_cell_world({2, 5, 0}).z + bump.z) / 2});
    step(4);
    EXPECT_TRUE(sounds->names.empty()) << "no bump before the hop";
    step();
    // The hop started with the slide's last step: 0.3 s, highest halfway.
    EXPECT_EQ(sounds->names, std::vector<std::u16string>{u"sb005"});
    EXPECT_TRUE(token.expired()) << "the logic goes on at the bump";
    EXPECT_TRUE(bump_object.expired());
    EXPECT_EQ(effects->ids, std::vector<std::int32_t>{1020}) << "the collision damage over the unit";
    step(1);
    // 2 steps of a 0.3 s hop: u = 0.125 / 0.3.
    const float u = 0.125f / 0.3f;
    const float peak = 5.0f;
    // The parabola is 0 at both ends and 5 at u = 0.5. At u = 0.4167 it gives 20 * 0.4167 - 20 *
    // 0.1736 = 4.86.
    const float y = (2 * 0.0f - 4 * peak) * u * u + (4 * peak) * u;  // through 0, 5 and 0
    expect_at(at(p), {top.x, y, bump.z + (top.z - bump.z) * u}, 1e-3f);
    // With these the hop has had 5 steps, 0.3125 s, which is past its 0.3 s.
    step(3);
    EXPECT_TRUE(node_done());
    expect_at(at(p), top);
    step();
    EXPECT_NE(playing(p), "DAMAGE") << "the hurt animation ends with the move";
}

TEST_F(ReactionCommandsTest, AFallPausesDropsOnACubicAndLandsByKindAndDamage) {
    struct case_t {
        std::int32_t landing_kind, damage;
        const char16_t* sound;
        std::int32_t effect;
    } cases[] = {
        {1, 12, u"sc211", 54},
        {1, 0, u"sc179b", 53},
        {-1, 12, u"sb006", 52},
        {-1, 0, u"sc033", 51},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.landing_kind << " " << c.damage);
        motion = Motion::make_motion(0x20000001, nullptr, user, {2, 4});
        sounds->names.clear();
        effects->ids.clear();
        // From level 8 (10 units up) two cells over to the ground.
        auto s = add_sufferer(41, {2, 5, 8}, {2, 3, 0});
        s->relocation = relocation();
        // This and fall_mark choose the landing. A value of 1 here picks effect 54 or 53, -1 picks
        // 52 or 51, and in each pair the first is for a fall with damage.
        s->relocation->in_water = c.landing_kind;
        s->relocation->fall_mark = c.damage;
        s->relocation->fall_object = std::make_shared<int>(0);
        const std::weak_ptr<void> fall_object = s->relocation->fall_object;
        auto p = puppet_of(*s);
        const point_t ground = Motion::reaction_cell_world({2, 3, 0});
        const point_t top{ground.x, 10.0f, ground.z};

        start("[14]");
        step(4);
        // The old level is 10 units up and the new one 0; the slide keeps the greater of the two,
        // and the way down is left to the fall.
        EXPECT_NEAR(at(p).y, 10.0f, 1e-4f) << "slides at the higher height";
        step(4);  // 2 cells: 0.5 s; the pause gets the last step
        expect_at(at(p), top);
        step(3);  // the 0.2 s pause ends; the fall gets that step
        EXPECT_TRUE(sounds->names.empty());
        // The fall: 2 cells at 0.15 s a cell, eased with t³.
        const float f = static_cast<float>(0.125 / 0.3);
        // The fall has now had two steps, 0.125 of 0.3 s, so f is 0.4167, its cube 0.0723, and the
        // unit is at about 9.28. At an even speed it would be at 5.83 already.
        step();
        EXPECT_NEAR(at(p).y, 10.0f - 10.0f * f * f * f, 1e-3f);
        step(3);
        EXPECT_TRUE(node_done());
        expect_at(at(p), ground);
        EXPECT_EQ(sounds->names, std::vector<std::u16string>{c.sound});
        EXPECT_EQ(effects->ids, std::vector<std::int32_t>{c.effect}) << "no view unit: no number";
        EXPECT_TRUE(fall_object.expired());
        node.reset();
        suiciders->drain();
    }
}

TEST_F(ReactionCommandsTest, ASlideFollowsTheHeightsAlongThePushAndFallsFromTheLastOne) {
    auto s = add_sufferer(45, {2, 5, 0}, {2, 3, 0});
    s->relocation = relocation();
    // Level ground for the first 5 units, then 2 units up (a ledge).
    s->relocation->path = {{0.0f, 0.0f}, {5.0f, 2.0f}};
    auto p = puppet_of(*s);

    start("[14]");
    // The slide to the top point (10 units over, 2 up) takes 0.51 s: its
    // ninth step ends it.
    step(4);  // 4.9 units
    // The path gives heights by distance and holds each until the next entry. At 4.9 units the
    // height is still 0, where a straight line to the top would be near 1.
    EXPECT_NEAR(at(p).y, 0.0f, 1e-4f);
    step();  // 6.1 units: on the ledge
    EXPECT_NEAR(at(p).y, 2.0f, 1e-4f);
    step(4);
    const point_t ground = Motion::reaction_cell_world({2, 3, 0});
    expect_at(at(p), {ground.x, 2.0f, ground.z});
    EXPECT_TRUE(sounds->names.empty());
    step(3);  // the pause, then 0.4 cells of fall in one step
    // The pause ends in the third of these steps, which the fall gets whole: 2 units are 0.4
    // cells, 0.06 s at 0.15 s a cell, less than the step's 0.0625 s.
    EXPECT_TRUE(node_done());
    expect_at(at(p), ground);
    EXPECT_EQ(sounds->names, std::vector<std::u16string>{u"sc033"}) << "left the ledge: a landing";
}

TEST_F(ReactionCommandsTest, ChainedSufferersMoveInTheOrderTheirLinksSet) {
    // b waits for a, which comes first: both in the first step. c waits for
    // d, which comes later: c one step after d.
    auto a = add_sufferer(51, {1, 1, 0}, {1, 2, 0});
    auto b = add_sufferer(52, {2, 1, 0}, {2, 2, 0});
    auto c = add_sufferer(53, {3, 1, 0}, {3, 2, 0});
    auto d = add_sufferer(54, {4, 1, 0}, {4, 2, 0});
    for (const auto& s : {a, b, c, d}) s->relocation = relocation();
    b->relocation->pusher_token = a->relocation->collision_token;
    c->relocation->pusher_token = d->relocation->collision_token;

    // The immediate form obeys the links as well. In a step the sufferers are visited in the order
    // they were added, and a move drops the mover's token, so a later one sees it gone in the same
    // step while an earlier one has to wait for the next.
    start("[14, false, true]");
    step();
    EXPECT_EQ(a->current_cell, &a->new_cell);
    EXPECT_EQ(b->current_cell, &b->new_cell);
    EXPECT_EQ(d->current_cell, &d->new_cell);
    EXPECT_EQ(c->current_cell, &c->old_cell);
    EXPECT_FALSE(node_done());
    step();
    EXPECT_EQ(c->current_cell, &c->new_cell);
    EXPECT_TRUE(node_done());
}

TEST_F(ReactionCommandsTest, ACycleOfWaitLinksIsLoggedAndOpenedAtItsFirstSufferer) {
    olib_test::log_capture_t log;
    auto a = add_sufferer(61, {1, 1, 0}, {1, 2, 0});
    auto b = add_sufferer(62, {2, 1, 0}, {2, 2, 0});
    auto outside = add_sufferer(63, {3, 1, 0}, {3, 2, 0});
    for (const auto& s : {a, b, outside}) s->relocation = relocation();
    // a and b each wait for the other's token, so neither could begin by itself. The third unit
    // waits too, but for a token that belongs to no sufferer, which is not a cycle and must not be
    // opened.
    a->relocation->pusher_token = b->relocation->collision_token;
    b->relocation->pusher_token = a->relocation->collision_token;
    auto elsewhere = std::make_shared<Logic::collision_token_t>();
    outside->relocation->pusher_token = elsewhere;

    start("[14, false, true]");
    // The first step just finds the cycle and logs it; a is freed in the next one, and b, added
    // after a, follows within that same step.
    step();
    EXPECT_EQ(a->current_cell, &a->old_cell);
    EXPECT_EQ(b->current_cell, &b->old_cell);
    const std::u16string text = log.file_text() + log.debug_text();
    EXPECT_NE(text.find(u"form a cycle; unit #61 moves first"), std::u16string::npos);
    step();
    EXPECT_EQ(a->current_cell, &a->new_cell);
    EXPECT_EQ(b->current_cell, &b->new_cell) << "follows as soon as a's token has gone";
    step(5);
    EXPECT_EQ(outside->current_cell, &outside->old_cell) << "a link to something else is a plain wait";
    EXPECT_EQ((log.file_text() + log.debug_text()).find(u"#63"), std::u16string::npos);
    elsewhere.reset();
    step();
    EXPECT_TRUE(node_done());
}

TEST_F(ReactionCommandsTest, AGonePuppetStillRunsItsTimesAndDropsItsTokens) {
    auto s = add_sufferer(71, {2, 5, 8}, {2, 3, 0});
    s->relocation = relocation();
    s->relocation->fall_mark = 3;
    const std::weak_ptr<Logic::collision_token_t> token = s->relocation->collision_token;
    // held_puppets alone kept the puppet alive, so the sufferer's weak pointer is now empty.
    held_puppets.clear();
    ASSERT_TRUE(s->puppet.expired());

    start("[14]");
    // From the top point: no slide to speak of, the pause, then the fall.
    step(4);
    // The pause of 0.2 s ends in the fourth step, which already counts for the fall of 0.3 s; with
    // four more the fall has had 0.3125 s, and the eighth step ends the node.
    EXPECT_FALSE(node_done()) << "the pause and the fall still take their time";
    EXPECT_EQ(s->current_cell, &s->new_cell);
    step(4);
    EXPECT_TRUE(node_done());
    EXPECT_TRUE(token.expired());
    EXPECT_EQ(sounds->names, std::vector<std::u16string>{u"sb006"});
}

TEST_F(ReactionCommandsTest, ANodeDestroyedEarlyCutsItsSegmentsAndPlacesTheUnstartedOnes) {
    auto moving = add_sufferer(81, {2, 5, 8}, {2, 3, 0});
    auto waiting = add_sufferer(82, {4, 5, 0}, {4, 3, 0});
    for (const auto& s : {moving, waiting}) s->relocation = relocation();
    auto blocker = std::make_shared<Logic::collision_token_t>();
    // The blocker outlives the node, so this sufferer has not begun when the node is destroyed.
    waiting->relocation->pusher_token = blocker;
    auto p = puppet_of(*moving);

    start("[14]");
    step(2);
    EXPECT_EQ(playing(p), "DAMAGE");
    EXPECT_EQ(waiting->current_cell, &waiting->old_cell);
    // cancel() ends the node without playing the rest, and reset() destroys it. The advancers are
    // not walked in between, which is why DAMAGE still plays right after and goes with the next
    // step.
    node->cancel();
    node.reset();
    EXPECT_EQ(waiting->current_cell, &waiting->new_cell) << "never began: still on its new cell";
    EXPECT_TRUE(sounds->names.empty()) << "a fall cut short does not land";
    EXPECT_EQ(playing(p), "DAMAGE");
    step();
    EXPECT_NE(playing(p), "DAMAGE") << "the hurt animation goes a step later";
    EXPECT_FALSE(moving->relocation->collision_token == nullptr) << "not shown: the quit mark lets it go";
}

}  // namespace
