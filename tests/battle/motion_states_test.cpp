// The motion states over the battle's machine: the waits and the play of
// one output or of several side by side, the one pop (at the chain's end,
// at once without output, on resume, never twice, never from a torn-down
// battle), the HUD panel hidden while a state lives, and a move's end
// position, busy handle, mover request and ley-line changes; the put-back
// and ley-line replays of the player phase.
#include "battle/presentation/motion_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/ai/ai_random.h"
#include "battle/flow/event_payloads.h"
#include "battle/hud/hud_panel.h"
#include "battle/logic/active_output.h"
#include "battle/logic/move_computer.h"
#include "battle/presentation/after_images.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/view_reimyaku.h"
#include "battle/presentation/view_unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "battle_machine_fixture.h"
#include "olib/battle_entry.h"
#include "olib/graphics_services.h"
#include "olib/pre_shared.h"
#include "olib/runner.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;
using StateMachine::internal::state_ptr_t;
using device_t = input_info::device;

// A step length that adds up without rounding.
constexpr double frame = 1.0 / 64.0;

// The state the motions return to: counts its resumes.
class below_state_t : public UI::base_state_t {
public:
    below_state_t(const std::shared_ptr<below_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                  const Any::any_t& argument)
        : UI::base_state_t(self, std::move(bridge), argument) {}
    void on_start(bool resumed, const Any::any_t&) override { resumes += resumed ? 1 : 0; }
    int resumes = 0;
};

// A state pushed over a motion.
class over_state_t : public UI::base_state_t {
public:
    over_state_t(const std::shared_ptr<over_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                 const Any::any_t& argument)
        : UI::base_state_t(self, std::move(bridge), argument) {}
};

// The walk of one unit: as long as the test says, noting when it starts.
class fake_mover_t : public Runner::Interval::node_t {
public:
    fake_mover_t(const std::shared_ptr<fake_mover_t>& self, double seconds, const double* clock, double* started)
        : Runner::Interval::node_t(self), left_(seconds), clock_(clock), started_(started) {}

protected:
    void on_begin() override { *started_ = *clock_; }
    void tick(const inputter::state_t& step) override {
        left_ -= step.input_elapsed;
        if (left_ <= 0.0) complete();
    }

private:
    double left_;
    const double* clock_;
    double* started_;
};

// Hands out hide tokens and keeps an eye on them.
class counting_panel_t final : public UI::hud_panel_i {
public:
    std::shared_ptr<void> hide_token() override {
        auto token = std::make_shared<int>(0);
        tokens.push_back(token);
        return token;
    }
    std::size_t live() const {
        std::size_t n = 0;
        for (const auto& t : tokens) n += t.expired() ? 0 : 1;
        return n;
    }
    std::vector<std::weak_ptr<int>> tokens;
};

class trail_makers_t final : public after_image_makers_t {
public:
    std::shared_ptr<nachbild_t> make_trail(const std::shared_ptr<puppet::puppet_t>&, double rate) override {
        rates.push_back(rate);
        return nullptr;
    }
    std::shared_ptr<accelerator_t> make_slow_motion(const std::shared_ptr<std::int32_t>&,
                                                    const std::shared_ptr<std::int32_t>&, double) override {
        return nullptr;
    }
    std::vector<double> rates;
};

// A move output without an action input behind it.
class test_move_t : public Logic::move_output_t {
public:
    explicit test_move_t(const std::shared_ptr<test_move_t>& self) : move_output_t(self) {}
};

Info::Terrain::waypoint_t point(float x, float z) {
    Info::Terrain::waypoint_t w;
    w.grid_x = x;
    w.grid_z = z;
    w.direction = 1;
    return w;
}

class MotionStatesTest : public battle_test::battle_machine_test_t {
protected:
    void SetUp() override {
        battle_machine_test_t::SetUp();
        Motion::reset_motion_makers();
        Motion::node_makers().mover = [this](Motion::mover_request_t request) -> Motion::node_ref {
            const gameid::UNIT_ID key = request.grid ? request.grid->unit_key() : 0;
            requests.push_back(request);
            walk_started[key] = -1.0;
            return pre_shared::make_shared<fake_mover_t>(walk_seconds[key], &clock, &walk_started[key]);
        };
        UI::HudPanel.install(panel);
        AfterImageMakers.install(trails);
        machine->register_transition<below_state_t, move_motion_state_t>(110, [this](const Any::any_t& a) -> state_ptr_t {
            return make_state<move_motion_state_t>(machine->entity(), a);
        });
        machine->register_transition<move_motion_state_t, over_state_t>(900, [this](const Any::any_t& a) -> state_ptr_t {
            return make_state<over_state_t>(machine->entity(), a);
        });
        below = enter<below_state_t>();
    }
    void TearDown() override {
        below.reset();
        requests.clear();
        views.clear();
        battle_machine_test_t::TearDown();
        Motion::reset_motion_makers();
        UI::HudPanel.uninstall();
        AfterImageMakers.uninstall();
    }

    // One counted step of game time.
    void tick(double seconds = frame) {
        clock += seconds;
        inputter::state_t s;
        s.running = true;
        s.elapsed = seconds;
        s.input_elapsed = seconds;
        core->advancers().walk_sorted(s);
    }
    // Steps until the state below is resumed; the clock then, or -1.
    double run_until_back(double limit = 5.0) {
        while (clock < limit) {
            if (below->resumes > 0) return clock;
            tick();
        }
        return below->resumes > 0 ? clock : -1.0;
    }

    std::shared_ptr<View::unit_t> add_view(gameid::UNIT_ID key, std::int32_t x, std::int32_t y) {
        View::unit_init_t init;
        init.key = key;
        init.cell_x = x;
        init.cell_y = y;
        init.direction = 2;
        auto view = pre_shared::make_shared<View::unit_t>(std::move(init));
        views.push_back(view);
        return view;
    }
    static std::shared_ptr<Logic::move_output_t> move_of(gameid::UNIT_ID key, std::vector<Info::Terrain::waypoint_t> path,
                                                          Logic::cell_t end, std::int32_t facing) {
        auto move = pre_shared::make_shared<test_move_t>();
        move->mover_id = key;
        move->waypoints = std::move(path);
        move->destination = end;
        move->facing = facing;
        return move;
    }
    void push_move(const Any::any_t& payload) {
        machine->push_state(110, make_event_argument(device_t::key, payload));
        tick();
    }

    double clock = 0.0;
    std::map<gameid::UNIT_ID, double> walk_seconds;
    std::map<gameid::UNIT_ID, double> walk_started;
    std::vector<Motion::mover_request_t> requests;
    std::shared_ptr<counting_panel_t> panel = std::make_shared<counting_panel_t>();
    std::shared_ptr<trail_makers_t> trails = std::make_shared<trail_makers_t>();
    std::vector<std::shared_ptr<View::unit_t>> views;
    std::shared_ptr<below_state_t> below;
};

using Moves = std::vector<std::shared_ptr<Logic::move_output_t>>;

TEST_F(MotionStatesTest, WithoutAnOutputTheStatePopsInTheStepItWasPushed) {
    const struct {
        const char* what;
        Any::any_t payload;
    } cases[] = {
        {"an empty vector", Moves{}},
        {"a vector of null outputs", Moves(2)},
        {"a null output", std::shared_ptr<Logic::move_output_t>()},
        {"another type", 5},
        {"an active output's vector", std::vector<std::shared_ptr<Logic::active_output_t>>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        below->resumes = 0;
        push_move(c.payload);
        EXPECT_EQ(machine->current_state(), below);
        EXPECT_EQ(below->resumes, 1);
        EXPECT_TRUE(below->param().empty()) << "back with an empty argument";
        tick();
        EXPECT_EQ(below->resumes, 1) << "one pop only";
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(panel->live(), 0u) << "the panel comes back with the state gone";
}

// The first motion of an action waits 0.225 s before and after the camera
// move, later ones 0 s and 0.1 s; the flag is taken by the first entry.
TEST_F(MotionStatesTest, TheFirstActionWaitsLongerAndIsTakenOnce) {
    add_view(7, 0, 0);
    walk_seconds[7] = 0.5;
    const auto move = move_of(7, {point(0, 0), point(1, 0)}, {1, 0}, 1);
    move->ai_mark = 1;
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        below->resumes = 0;
        const double pushed = clock;
        push_move(move);
        EXPECT_EQ(move->ai_mark, 0);
        const double back = run_until_back();
        ASSERT_GE(back, 0.0);
        const double waits = walk_started[7] - pushed;
        const double expected = first ? 0.45 : 0.1;
        EXPECT_GE(waits, expected);
        EXPECT_LT(waits, expected + 4 * frame);
        // A runner started in a step is first stepped in that same step.
        EXPECT_GE(back - walk_started[7], 0.5 - frame) << "the pop waits for the walk";
        EXPECT_LT(back - walk_started[7], 0.5 + 3 * frame);
    }
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_TRUE(trails->rates.empty()) << "no after-images unless asked";
}

// Several outputs start in the same step, without waits, and the state
// pops after the slowest.
TEST_F(MotionStatesTest, OutputsOfAVectorPlaySideBySide) {
    add_view(1, 0, 0);
    add_view(2, 3, 3);
    walk_seconds[1] = 1.0;
    walk_seconds[2] = 0.25;
    const Moves moves{move_of(1, {point(0, 0), point(1, 0)}, {1, 0}, 1), nullptr,
                      move_of(2, {point(3, 3), point(3, 4)}, {3, 4}, 2)};
    moves[0]->ai_mark = 1;
    push_move(moves);
    const double back = run_until_back();
    ASSERT_GE(back, 0.0);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(walk_started[1], walk_started[2]) << "both walks start in the same step";
    EXPECT_LE(walk_started[1], 2 * frame) << "no waits in this form";
    EXPECT_GE(back, walk_started[1] + 1.0 - frame) << "back after the slower walk";
    EXPECT_LT(back, walk_started[1] + 1.0 + 3 * frame);
    EXPECT_EQ(moves[0]->ai_mark, 1) << "no first-action handling in this form";
    EXPECT_EQ(below->resumes, 1);
}

// The view unit takes its end position before anything moves; the mover
// gets the path, the flight flag, the related units' views and the rates;
// a busy handle keeps the scene busy until the walk has ended.
TEST_F(MotionStatesTest, AMoveWritesTheEndFirstAndWalksWhileTheSceneIsBusy) {
    const auto mover = add_view(4, 0, 0);
    const auto watcher = add_view(5, 2, 2);
    walk_seconds[4] = 0.5;
    const auto move = move_of(4, {point(0, 0), point(1, 0), point(1, 1)}, {1, 1}, 3);
    move->over_units = 1;
    move->use_rate = 1;  // after-images
    move->rate = 1.5;
    move->speed = 0.9;
    Logic::move_reaction_t reaction;
    reaction.passive_ids = {11, 12};
    reaction.direction = 3;
    move->reactions.push_back(reaction);  // a logic unit without a view shows nothing
    push_move(move);

    EXPECT_EQ(mover->grid_position(), (Unit::grid_position_t{1, 1, 0})) << "at once";
    EXPECT_EQ(mover->direction(), 3);
    EXPECT_LT(walk_started[4], 0.0) << "the walk comes after the waits";
    EXPECT_EQ(panel->live(), 1u);
    EXPECT_EQ(UpdateV2::find_apothanasia_container().get(), &core->apothanasia());
    EXPECT_TRUE(core->apothanasia().trim()) << "the busy handle is registered from the start";

    while (walk_started[4] < 0.0 && clock < 1.0) tick();
    ASSERT_EQ(requests.size(), 1u);
    const Motion::mover_request_t& r = requests[0];
    EXPECT_TRUE(r.hovering);
    EXPECT_EQ(r.grid.get(), static_cast<Unit::unit_grid_i*>(mover.get()));
    EXPECT_EQ(r.path.size(), 3u);
    EXPECT_TRUE(r.camera_follow);
    EXPECT_DOUBLE_EQ(r.rate, 1.5);
    EXPECT_DOUBLE_EQ(r.travel_factor, 0.9);
    ASSERT_EQ(r.related.size(), 1u);
    EXPECT_EQ(r.related[0].values, (std::vector<std::int32_t>{11, 12}));
    EXPECT_EQ(r.related[0].direction, 3);
    ASSERT_NE(mover->puppet(), nullptr);
    EXPECT_EQ(trails->rates, std::vector<double>{1.5}) << "after-images at the output's rate";
    EXPECT_TRUE(core->apothanasia().trim()) << "busy while walking";

    ASSERT_GE(run_until_back(), 0.0);
    EXPECT_FALSE(core->apothanasia().trim()) << "the walk's end releases the busy handle";
    tick();
    EXPECT_EQ(panel->live(), 0u);
    (void)watcher;
}

// A unit without a view walks nowhere, but its ley-line changes still play,
// with the 0.35 s pause only when the mark wait asks for it and there is a
// change to wait after.
TEST_F(MotionStatesTest, LeyLineChangesPlayWithoutAViewAndPauseWhenAsked) {
    const auto line = View::make_reimyaku(0x9001, 1.0f, 1.0f, 1, 1);
    ASSERT_NE(line, nullptr);
    const struct {
        bool entries;
        std::int32_t mark_wait;
        double pause;
    } cases[] = {{true, 0, 0.0}, {true, 1, 0.35}, {false, 1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " " << c.mark_wait);
        line->set_highlight(false);
        below->resumes = 0;
        auto move = move_of(99, {point(0, 0), point(1, 0)}, {1, 0}, 1);
        move->mark_wait = c.mark_wait;
        move->claimed.side_code = 2;
        if (c.entries) move->claimed.claims.push_back({nullptr, 1, 0x9001});
        const double pushed = clock;
        push_move(move);
        const double back = run_until_back();
        ASSERT_GE(back, 0.0);
        EXPECT_EQ(line->highlighted(), c.entries);
        EXPECT_GE(back - pushed, 0.1 + c.pause);
        EXPECT_LT(back - pushed, 0.1 + c.pause + 5 * frame);
    }
    EXPECT_TRUE(requests.empty()) << "no view, no walk";
}

// Resumed over a state pushed above it, the motion pops at once and plays
// nothing more; its chain's end asks for no second pop.
TEST_F(MotionStatesTest, AResumedMotionPopsAtOnceAndOnlyOnce) {
    add_view(3, 0, 0);
    walk_seconds[3] = 1.0;
    push_move(move_of(3, {point(0, 0), point(1, 0)}, {1, 0}, 1));
    while (requests.empty() && clock < 1.0) tick();
    ASSERT_EQ(requests.size(), 1u);
    machine->push_state(900, Any::any_t());
    tick();
    ASSERT_EQ(class_of(machine->current_state()), typeid(over_state_t));
    EXPECT_EQ(panel->live(), 1u) << "still hidden under the state above";
    machine->pop_state(Any::any_t(), false);
    tick();
    EXPECT_EQ(machine->current_state(), below);
    EXPECT_EQ(below->resumes, 1);
    for (int i = 0; i < 100; ++i) tick();  // the walk ends meanwhile
    EXPECT_EQ(machine->current_state(), below);
    EXPECT_EQ(below->resumes, 1);
    EXPECT_EQ(requests.size(), 1u);
}

// A motion whose chain ends while another state covers it leaves that state
// alone and pops when it is uncovered.
TEST_F(MotionStatesTest, AChainEndingUnderAnotherStateWaitsForTheResume) {
    add_view(3, 0, 0);
    walk_seconds[3] = 0.1;
    push_move(move_of(3, {point(0, 0), point(1, 0)}, {1, 0}, 1));
    machine->push_state(900, Any::any_t());
    tick();
    for (int i = 0; i < 100; ++i) tick();
    EXPECT_EQ(class_of(machine->current_state()), typeid(over_state_t));
    machine->pop_state(Any::any_t(), false);
    tick();
    EXPECT_EQ(machine->current_state(), below);
    EXPECT_EQ(below->resumes, 1);
}

// The battle torn down mid-motion: the chain does not keep the state, and
// its end asks nothing of the machine that is gone.
TEST_F(MotionStatesTest, ATornDownBattleEndsTheMotionWithoutAPop) {
    add_view(3, 0, 0);
    walk_seconds[3] = 1.0;
    push_move(move_of(3, {point(0, 0), point(1, 0)}, {1, 0}, 1));
    std::weak_ptr<StateMachine::internal::untyped_state_t> motion = machine->current_state();
    ASSERT_FALSE(motion.expired());
    for (int i = 0; i < 20; ++i) tick();
    machine->shutdown(true);
    below.reset();
    EXPECT_TRUE(motion.expired()) << "nothing but the machine held the state";
    machine.reset();
    for (int i = 0; i < 100; ++i) tick();  // the walk and the closing callback end
    EXPECT_EQ(panel->live(), 0u);
}

// The player phase's operations: a unit put back on its cell and faced,
// after the next step; ley-line changes replayed without a pause.
TEST_F(MotionStatesTest, PutBackAndLeyLineReplaysActAfterTheNextStep) {
    const auto view = add_view(6, 4, 4);
    put_unit_back({1, 2}, 6, 0);
    EXPECT_EQ(view->grid_position(), (Unit::grid_position_t{4, 4, 0}));
    tick();
    EXPECT_EQ(view->grid_position(), (Unit::grid_position_t{1, 2, 0}));
    EXPECT_EQ(view->direction(), 0);
    put_unit_back({0, 0}, 4242, 1);  // no view: nothing
    tick();

    const auto line = View::make_reimyaku(0x9002, 2.0f, 2.0f, 1, 1);
    line->set_highlight(true);
    reimyaku_change_list_t list;
    list.side_code = 1;
    list.claims.push_back({nullptr, -1, 0x9002});
    list.claims.push_back({nullptr, 1, 0x7777});  // a view that does not exist
    apply_reimyaku_changes(list);
    EXPECT_TRUE(line->highlighted());
    tick();
    EXPECT_FALSE(line->highlighted());

    // The chain helper: the list's callbacks, and the pause only with entries.
    Runner::node_ref_t start(Runner::make_next_frame());
    const Runner::node_ref_t with = append_reimyaku_changes(start, list, true);
    EXPECT_NE(with.last.get(), start.last.get());
    reimyaku_change_list_t empty;
    const Runner::node_ref_t without = append_reimyaku_changes(start, empty, true);
    EXPECT_EQ(without.last.get(), start.last.get());
}

}  // namespace

// --- through the program's own start-up ----------------------------------------------

namespace {

// Frames of the sample battle, played unseen: in its first round an enemy
// walks, and the move motion that plays it lasts several frames before the
// flow goes on (about 240 frames in, with the seed fixed).
struct walk_probe_t final : null_input_service_t {
    static constexpr int last_poll = 480;
    int polls = 0;
    bool made = false, ran = false, ended = false;
    int moves = 0, move_frames = 0;
    bool went_on = false;
    float travelled = 0.0f;
    const void* playing = nullptr;
    const void* last_state = nullptr;
    std::vector<std::string> seen;
    std::map<gameid::UNIT_ID, platform::math::vector3_t> before;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (ended || !orvik::graphic::Device()) return;
        ++polls;
        if (polls == 1) {
            orvik::random_seed_state() = 1;
            made = Battle::start_battle(1, 1, false, 0, false, false, 0);
            ran = Battle::run_battle();
            return;
        }
        Battle::system_t* const system = Battle::current_system();
        if (!system) return;
        const state_ptr_t state = system->state_machine().current_state();
        if (state.get() != last_state) {
            last_state = state.get();
            seen.push_back(state ? StateMachine::internal::type_name(typeid(*state)) : std::string("none"));
        }
        if (dynamic_cast<move_motion_state_t*>(state.get())) {
            ++move_frames;
            if (state.get() != playing) {
                playing = state.get();
                ++moves;
                before.clear();
                for (Logic::enemy_t* enemy : Logic::list_enemy_units())
                    if (const View::unit_t* view = View::find_unit(enemy->key()))
                        before[enemy->key()] = view->current_position();
            }
            for (const auto& [key, start] : before)
                if (const View::unit_t* view = View::find_unit(key)) {
                    const auto now = view->current_position();
                    travelled = std::max(travelled, std::hypot(now.x - start.x, now.z - start.z));
                }
        } else if (moves > 0 && state) {
            went_on = true;
        }
        if (polls == last_poll || (went_on && moves > 0 && polls > 2)) {
            (void)Battle::abort_battle();
            ended = true;
        }
    }
};

class MotionStatesStartupTest : public DemoProgramTest {
protected:
    std::shared_ptr<walk_probe_t> run() {
        UsePlainBattleDrawing();
        graphics::RunProgramStartup();
        program::InstallProgramServices();
        auto probe = std::make_shared<walk_probe_t>();
        InputService.install(probe);
        shell::shell_options_t options;
        options.frames = walk_probe_t::last_poll + 5;
        options.frame_step = 1.0 / 60.0;
        EXPECT_EQ(shell::ShellMain(options), 0);
        return probe;
    }
};

TEST_F(MotionStatesStartupTest, AnEnemyWalksInItsMoveMotionAndTheFlowGoesOn) {
    const auto probe = run();
    ASSERT_TRUE(probe->made);
    ASSERT_TRUE(probe->ran);
    ASSERT_GT(probe->moves, 0) << "an enemy moved within " << probe->polls << " frames; "
                               << testing::PrintToString(probe->seen);
    EXPECT_GT(probe->move_frames, 10) << "the waits and the walk take time";
    EXPECT_GT(probe->travelled, 0.5f * Info::Terrain::cell_size) << "the enemy's figure walked";
    EXPECT_TRUE(probe->went_on) << "the motion popped and the flow went on";
    EXPECT_TRUE(probe->ended);
}

}  // namespace
