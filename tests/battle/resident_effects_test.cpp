// Resident effects: the owner's pending commands, the node that keeps one
// live effect and the pulse that spawns a request again at its interval.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "battle/effect_test_outputs.h"
#include "battle/system/resident_effects.h"
#include "effects/blocks/pulse.h"
#include "effects/engine/effect.h"
#include "effects/skills/machine_gun.h"
#include "effects/spells/held_sprites.h"
#include "effects/status/set_trap.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"

namespace {

namespace Effect = orvik::Battle::Effect;
using battle_test::effect_log_t;
using battle_test::test_effect_t;

class ResidentEffectsTest : public olib_test::scene_test_t {
protected:
    // The count is taken after the core is made and before any test adds a node, so the core's own
    // nodes are not mistaken for the tested ones.
    void SetUp() override {
        scene_test_t::SetUp();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        resting = core->suiciders().size();
    }
    // Undone in the reverse order: the core is let go first, then the effects still in the table
    // are deleted, and the scene they ran in ends last.
    void TearDown() override {
        core.reset();
        RunClearEffects();
        scene_test_t::TearDown();
    }
    // Runs the nodes only. The effect table is not updated here, so a test that needs a whole
    // frame also calls RunEffectUpdates, and one that does not can see what the nodes do alone.
    void step(double seconds = 1.0 / 59.0) {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = seconds;
        core->advancers().walk_sorted(s);
    }
    // A node for a new test effect of the owner; the suicider container
    // keeps it.
    test_effect_t* keep(const std::shared_ptr<Effect::resident_t>& owner, std::int32_t mode) {
        // Mode 1 puts the effect in the table, mode 0 leaves it outside. The node owns the effect,
        // so the returned pointer is only for looking at and is good until the node or the table
        // deletes it.
        auto* effect = new test_effect_t(log, mode);
        orvik::pre_shared::make_shared<Effect::resident_effect_t>(effect, owner);
        return effect;
    }

    // The core's own suicider nodes: the nodes under test leave it at this.
    bool only_the_cores_nodes() const { return core->suiciders().size() == resting; }

    std::shared_ptr<olib_test::test_core_t> core;
    std::size_t resting = 0;
    // Shared with the effects, so deletions can still be counted after an effect is gone.
    std::shared_ptr<effect_log_t> log = std::make_shared<effect_log_t>();
};

TEST_F(ResidentEffectsTest, OnlyTheNewestCommandOfATypeIsApplied) {
    auto owner = std::make_shared<Effect::resident_t>();
    keep(owner, 1);
    owner->post(std::make_unique<Effect::resident_t::color_t>(0xFF000001u));
    // Writes straight into the slot for the type. The colour posted before has not been applied
    // yet, so it is lost rather than queued.
    owner->command_slot<Effect::resident_t::color_t>() = std::make_unique<Effect::resident_t::color_t>(0xFF000002u);
    owner->post(std::make_unique<Effect::resident_t::world_t>(1.0f, 2.0f, 3.0f));
    step();
    EXPECT_EQ(log->colours, std::vector<std::uint32_t>{0xFF000002u}) << "the first colour was replaced";
    EXPECT_EQ(log->positions, (std::vector<std::vector<float>>{{1, 2, 3}})) << "both types in one step";
    // The node takes the commands out as it applies them; left in place, they would be applied
    // again at the next step.
    EXPECT_FALSE(owner->has_commands()) << "taken out of the owner";
    step();
    EXPECT_EQ(log->colours.size(), 1u) << "applied once";
}

TEST_F(ResidentEffectsTest, TheNodeUpdatesOnlyAnEffectOutsideTheTable) {
    auto owner = std::make_shared<Effect::resident_t>();
    test_effect_t* loose = keep(owner, 0);
    step(0.25);
    step(0.25);
    EXPECT_EQ(log->updates, 2);
    EXPECT_DOUBLE_EQ(loose->time, 0.5);
    // With both effects kept, one step adds a single update, 2 + 1 = 3. Driving the registered one
    // from its node as well would give 4, and in a real frame the table would then update it a
    // second time.
    keep(owner, 1);
    step();
    EXPECT_EQ(log->updates, 3) << "the table updates its own effects";
}

// The battle's pulse registers itself: the table drives it and the node
// only passes the owner's commands, so its clock takes one step a frame.
TEST_F(ResidentEffectsTest, TheCellPulseTakesOneClockStepAFrame) {
    auto owner = std::make_shared<Effect::resident_t>();
    const float cell[3] = {1, 0, 2};
    auto* pulse = new efEffect::CPulse(cell, 1, 10);
    orvik::pre_shared::make_shared<Effect::resident_effect_t>(pulse, owner);
    (void)RunEffectUpdates(0);
    // Each pass is one whole frame: the nodes first, then the table. Three frames of 0.1 s give
    // 0.3; a pulse driven by both would reach 0.6.
    for (int i = 0; i < 3; ++i) {
        step(0.1);
        (void)RunEffectUpdates(0.1);
    }
    EXPECT_NEAR(pulse->time, 0.3, 1e-9);
    owner->post(std::make_unique<Effect::resident_t::color_t>(11));
    // No table update follows, so the colour can only have come from the node.
    step(0.1);
    EXPECT_EQ(pulse->colour_code, 11) << "the node applies the command";
    owner.reset();
    step();
    EXPECT_TRUE(only_the_cores_nodes());
}

// A ground fire comes back unregistered: the node drives it, one clock step
// a frame, and deletes it with its owner.
TEST_F(ResidentEffectsTest, TheNodeDrivesAnUnregisteredGroundFire) {
    auto owner = std::make_shared<Effect::resident_t>();
    const float cell[3] = {1, 0, 2};
    auto* fire = new efEffect::CGroundFire(cell, 1, 4, 0xA0C85032u, 1);
    orvik::pre_shared::make_shared<Effect::resident_effect_t>(fire, owner);
    // The same frame as for the pulse, but here the table's update passes the fire by and the 0.3
    // s come from the node's three steps.
    for (int i = 0; i < 3; ++i) {
        step(0.1);
        (void)RunEffectUpdates(0.1);
    }
    EXPECT_FALSE(fire->flags & effect_registered);
    EXPECT_NEAR(fire->time, 0.3, 1e-9) << "the node alone drives it";
    // The node notices the missing owner at the next step and deletes the fire, so the raw pointer
    // must not be read after that.
    owner.reset();
    step();
    EXPECT_TRUE(only_the_cores_nodes());
}

TEST_F(ResidentEffectsTest, DroppingTheOwnerDeletesTheEffectAtTheNextStep) {
    auto owner = std::make_shared<Effect::resident_t>();
    keep(owner, 1);
    keep(owner, 0);
    EXPECT_EQ(core->suiciders().size(), resting + 2) << "the container keeps the nodes";
    // Letting go of the owner deletes nothing by itself. Each node finds its owner gone when it is
    // next stepped, then deletes its effect, registered or not, and leaves the container.
    owner.reset();
    EXPECT_EQ(log->deleted, 0);
    step();
    EXPECT_EQ(log->deleted, 2);
    EXPECT_TRUE(only_the_cores_nodes()) << "the nodes left their container";
}

TEST_F(ResidentEffectsTest, AnEffectTheTableDroppedIsNeverDeletedAgain) {
    auto owner = std::make_shared<Effect::resident_t>();
    test_effect_t* kept = keep(owner, 1);
    ASSERT_EQ(Effects().entries[static_cast<std::size_t>(kept->index)], kept);

    // From here on the kept pointer dangles; the node must learn that its effect is gone without
    // reading through it.
    RunClearEffects();  // the scene's end deletes every registered effect
    EXPECT_EQ(log->deleted, 1);
    // Another effect may now live at the same address: the node must not
    // take it for its own.
    auto* stranger = new test_effect_t(log, 1);
    // The owner is still alive, so the command does reach the node, which takes it and has nothing
    // to apply it to.
    owner->post(std::make_unique<Effect::resident_t::color_t>(7));
    step();
    EXPECT_TRUE(log->colours.empty()) << "commands of a dropped effect are discarded";
    EXPECT_FALSE(owner->has_commands());
    owner.reset();
    step();
    EXPECT_EQ(log->deleted, 1) << "not deleted twice, the stranger left alone";
    // No node holds this effect, so the test deletes it itself, and only after the count above,
    // which its own deletion would change.
    delete stranger;
}

TEST_F(ResidentEffectsTest, AHandleKnowsWhetherItsEffectLivesAndIsInTheTable) {
    auto* effect = new test_effect_t(log, 1);
    effect_handle_t handle(effect);
    EXPECT_TRUE(handle.in_table());
    // Leaving the table does not end the effect: being registered and being alive are separate,
    // and the handle has to answer for both.
    effect->Unregister();
    EXPECT_FALSE(handle.in_table()) << "alive but out of the table";
    EXPECT_EQ(handle.get(), effect);
    delete effect;
    EXPECT_EQ(handle.get(), nullptr);
    handle.reset();  // nothing left to delete
    EXPECT_EQ(log->deleted, 1);
}

TEST_F(ResidentEffectsTest, APulseSpawnsAtOnceAndThenEveryIntervalWithTheOwnersCommands) {
    auto owner = std::make_shared<Effect::resident_t>();
    std::vector<EffectRequest> spawned;
    EffectRequest request;
    request.variant = 1;
    // The interval is 4 * 0.05 = 0.2 s and a step is 1/59 s, so 11 steps reach 0.186 s and the
    // 12th, at 0.203 s, is the first past it.
    orvik::pre_shared::make_shared<Effect::resident_pulse_t>(
        request, std::uint8_t{1}, [&](const EffectRequest& r, std::uint8_t) { spawned.push_back(r); }, owner,
        4 * 0.05);
    ASSERT_EQ(spawned.size(), 1u) << "at construction";
    for (int i = 0; i < 11; ++i) step();  // 0.186 s
    EXPECT_EQ(spawned.size(), 1u);
    // Posted between two spawns, the commands wait in the owner and are written into the request
    // before the next spawn: the colour into its variant, the world position into its position.
    owner->post(std::make_unique<Effect::resident_t::color_t>(0xFF00FF00u));
    owner->post(std::make_unique<Effect::resident_t::world_t>(4.0f, 5.0f, 6.0f));
    step();  // 0.203 s
    ASSERT_EQ(spawned.size(), 2u) << "on the 12th step";
    EXPECT_EQ(static_cast<std::uint32_t>(spawned[1].variant), 0xFF00FF00u);
    EXPECT_EQ(spawned[1].position[2], 6.0f);
    // Nothing new is posted during these steps, so the colour of the third spawn can only come
    // from the request the node keeps.
    for (int i = 0; i < 12; ++i) step();
    EXPECT_EQ(spawned.size(), 3u) << "every 12 steps after";
    EXPECT_EQ(static_cast<std::uint32_t>(spawned[2].variant), 0xFF00FF00u) << "the stored request keeps it";

    owner.reset();
    // Long enough for two more spawns if the node were still running.
    for (int i = 0; i < 24; ++i) step();
    EXPECT_EQ(spawned.size(), 3u);
    EXPECT_TRUE(only_the_cores_nodes());
}

TEST_F(ResidentEffectsTest, NodesOfAnOwnerAlreadyGoneAreNotAttached) {
    std::int32_t spawns = 0;
    // Never given an owner. Such a node does not enter the suicider container, so the pointer
    // returned by make_shared is its only hold and has to be kept, unlike in the other tests.
    std::shared_ptr<Effect::resident_t> gone;
    auto pulse = orvik::pre_shared::make_shared<Effect::resident_pulse_t>(
        EffectRequest{}, std::uint8_t{0}, [&](const EffectRequest&, std::uint8_t) { ++spawns; }, gone, 0.05);
    EXPECT_EQ(spawns, 1) << "the first spawn still happens";
    EXPECT_TRUE(only_the_cores_nodes());
    pulse.reset();
    auto* effect = new test_effect_t(log, 1);
    auto node = orvik::pre_shared::make_shared<Effect::resident_effect_t>(effect, gone);
    EXPECT_TRUE(only_the_cores_nodes());
    // Destroys the node at once, without a step, and the effect goes with it even though it is
    // registered in the table.
    node.reset();
    EXPECT_EQ(log->deleted, 1) << "its last holder takes the effect with it";
}

// A machine gun (id 209) or a flare burst (id 144) handed back unregistered
// is driven by its node alone, one step a frame with its held sprite, and
// never put in the table.
TEST_F(ResidentEffectsTest, AHandedBackEffectOutsideTheTableTakesOneStepAFrame) {
    const float at[3] = {0, 0, 0};
    for (const bool gun : {true, false}) {
        SCOPED_TRACE(gun);
        auto owner = std::make_shared<Effect::resident_t>();
        // The common base and the held sprite are kept apart from the concrete type, so both kinds
        // go through the same checks.
        CEffect* effect = nullptr;
        CBillboard* held = nullptr;
        if (gun) {
            auto* machine_gun = new efEffect::CMachineGun(at, 4, 0.25, 0, 1, 0.5f);
            effect = machine_gun;
            held = machine_gun->tracer;
        } else {
            auto* flare = new efEffect::CFlareBurst(at, 0.6, 0, 1, 2);
            effect = flare;
            held = flare->held;
        }
        orvik::pre_shared::make_shared<Effect::resident_effect_t>(effect, owner);
        for (int i = 0; i < 3; ++i) {
            step(0.05);
            (void)RunEffectUpdates(0.05);
        }
        // Three steps of 0.05 s give 0.15. The table is updated in each frame too, so an effect or
        // sprite that had also been registered would show 0.30.
        EXPECT_NEAR(effect->time, 0.15, 1e-9);
        EXPECT_NEAR(held->time, 0.15, 1e-9);
        // An index of -1 means that the effect has no slot in the table.
        EXPECT_EQ(effect->index, -1);
        EXPECT_FALSE(effect->flags & effect_registered);
        owner.reset();
        step();
        EXPECT_TRUE(only_the_cores_nodes());
    }
}

}  // namespace
