// The effect table and its passes: registration and slot reuse, the update
// of one effect (start delay, first step, groups, inherited spawn group and
// volume), owner-kept effects, effects made and deleted inside the passes,
// the layer draws with their device states, and ClearEffects.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/engine/effect.h"
#include "effects/engine/effect_service.h"
#include "effects/engine/sound_cues.h"
#include "olib/device_fixture.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/log_capture.h"
#include "olib/service.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;
namespace graphic = orvik::graphic;

// A test effect: records its updates and draws, runs what a test gives it,
// and names itself in a shared list when it is destroyed.
class probe_t : public CEffect {
public:
    using update_fn = std::function<bool(probe_t&, double)>;
    using draw_fn = std::function<void(probe_t&)>;

    // The base constructor does the registering, so with any mode that places the effect it is in
    // the table before the body here ends, and the table then deletes it. Mode 0 leaves it out,
    // which is what stack objects need. The literal 1 becomes the draw mask.
    probe_t(std::int32_t kind, std::int32_t update_mask, double start = 0, std::int32_t mode = register_reuse_slot,
            std::string name = {}, std::vector<std::string>* deaths = nullptr)
        : CEffect(kind, update_mask, 1, start, mode), name(std::move(name)), deaths(deaths) {}
    // The list must outlive the effect. TearDown deletes what is left in the table after the
    // test's locals are gone, so a test that passes a list has to see its named effects deleted
    // before it returns.
    ~probe_t() override {
        if (deaths) deaths->push_back(name);
    }
    bool Update(double dt) override {
        // Recorded before the callback runs, because the callback may delete this object and no
        // member may be touched afterwards. A callback therefore sees its own step already
        // counted: updates.size() is 1 during the first one.
        updates.push_back({dt, time});
        // A copy: the function may delete this effect while it runs.
        const update_fn run = on_update;
        // Only the local copy and the argument are used here, so the result comes back even when
        // the object is gone. Without a callback the effect reports that it goes on.
        return run ? run(*this, dt) : true;
    }
    bool Draw() override {
        // Counted first for the same reason as in Update: the callback may clear the whole table,
        // this effect included.
        ++draws;
        const draw_fn run = on_draw;
        if (run) run(*this);
        return true;
    }

    // The dt handed to Update and the effect's own clock at that moment, kept apart because a
    // first step has both at 0 while later ones differ.
    struct step_t {
        double dt, clock;
    };
    std::vector<step_t> updates;
    int draws = 0;
    update_fn on_update;
    draw_fn on_draw;
    std::string name;
    std::vector<std::string>* deaths;
};

using effects_test::reset_pass_state;

// The table, the masks, the spawn flag and the volume are globals shared by the tests of this
// program, so each test has to start from a known state and leave one behind.
class EffectTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears directly through the Run function, since the engine behind ClearEffects is
        // installed only two lines further on.
        RunClearEffects();
        reset_pass_state();
        InstallEffectEngine();
    }
    void TearDown() override {
        // Deletes the effects the test made with new and left in the table. This comes before the
        // uninstall, while the engine is still in place.
        RunClearEffects();
        reset_pass_state();
        EffectService.uninstall();
    }
    // An effect that has had its first update (dt 0).
    probe_t* started(std::int32_t kind, std::int32_t mask) {
        // Registers itself in the last freed slot, or at the end of the table if none is free, so
        // the order of these calls fixes the indices that tests rely on.
        auto* e = new probe_t(kind, mask);
        UpdateEffect(e);
        // Drops the record of the dt-0 first step, so that a test's counts start with its own
        // passes. The effect itself stays marked as updated and can be drawn.
        e->updates.clear();
        return e;
    }
    static bool drawn_in(std::int32_t layer, probe_t& e, std::int32_t draw_mask = -1) {
        // Both globals stay as set here after the call. The default draw mask of -1 has every bit
        // set and so shares a group with any nonzero mask.
        EffectCurrentLayer = layer;
        EffectDrawMask = draw_mask;
        const int before = e.draws;
        DrawEffect(&e);
        // DrawEffect gives no answer that is used here; a raised counter is the proof that Draw
        // really ran.
        return e.draws > before;
    }
};

TEST_F(EffectTableTest, ADelayedEffectWaitsThenStartsWithDtZeroAndClockZero) {
    auto* e = new probe_t(0, 1, -0.5);
    UpdateEffects(0.3);  // through the engine core's entry point
    EXPECT_TRUE(e->updates.empty());
    EXPECT_DOUBLE_EQ(e->time, -0.2);
    EXPECT_FALSE(drawn_in(0, *e)) << "not drawn while waiting";

    UpdateEffects(0.3);  // the delay ends 0.1 s into this step
    ASSERT_EQ(e->updates.size(), 1u);
    EXPECT_EQ(e->updates[0].dt, 0.0);
    // The clock goes from -0.2 past zero to 0.1, but the effect starts at exactly 0: the 0.1 s
    // left over from the delay is dropped, not passed on. That is why the next step shows a clock
    // of 0.3 and not 0.4.
    EXPECT_EQ(e->updates[0].clock, 0.0);
    EXPECT_TRUE(drawn_in(0, *e));

    UpdateEffects(0.3);
    ASSERT_EQ(e->updates.size(), 2u);
    EXPECT_DOUBLE_EQ(e->updates[1].dt, 0.3);
    EXPECT_DOUBLE_EQ(e->updates[1].clock, 0.3) << "Update sees its clock already advanced";
    EXPECT_EQ(EffectFrameTime, 0.0) << "0 outside the pass";
}

TEST_F(EffectTableTest, AnUndelayedEffectsFirstUpdateGetsDtZeroToo) {
    auto* e = new probe_t(0, 1);
    EXPECT_FALSE(drawn_in(0, *e)) << "never drawn before its first update";
    UpdateEffects(0.25);
    UpdateEffects(0.25);
    ASSERT_EQ(e->updates.size(), 2u);
    EXPECT_EQ(e->updates[0].dt, 0.0);
    EXPECT_EQ(e->updates[1].dt, 0.25);
    EXPECT_TRUE(e->flags & effect_updated);
}

// The battle step in slow motion 0.5: group 2 with the real dt, then every
// group but 2 with half of it.
TEST_F(EffectTableTest, SlowMotionAdvancesGroupOneByHalfAndGroupTwoWhole) {
    probe_t* ordinary = started(0, effect_group_ordinary);
    probe_t* real_time = started(0, effect_group_real_time);
    probe_t* waiting = new probe_t(0, effect_group_ordinary, -0.15);
    // Called outside a pass, where the frame time is 0, so the delay stays at -0.15.
    UpdateEffect(waiting);
    const double before = ordinary->time;
    EffectUpdateMask = 2;
    UpdateEffects(0.2);
    // -3 is every bit except the one with value 2. The ordinary effect now gets 0.2 * 0.5 = 0.1,
    // while the real-time one gets dt 0 and keeps the 0.2 from the first call.
    EffectUpdateMask = -3;
    UpdateEffects(0.2 * 0.5);
    EffectUpdateMask = -1;
    EXPECT_DOUBLE_EQ(ordinary->time - before, 0.1);
    EXPECT_DOUBLE_EQ(real_time->time, 0.2);
    ASSERT_EQ(ordinary->updates.size(), 2u) << "updated by both calls, the first with dt 0";
    EXPECT_EQ(ordinary->updates[0].dt, 0.0);
    EXPECT_DOUBLE_EQ(ordinary->updates[1].dt, 0.1);
    // -0.15 plus nothing from the group-2 pass plus 0.1 from the second gives -0.05, so the effect
    // is still waiting.
    EXPECT_DOUBLE_EQ(waiting->time, -0.05) << "a delay counts down by the time of its groups";
}

TEST_F(EffectTableTest, AnEffectOutsideTheUpdateGroupsIsFrozenButDrawn) {
    probe_t* e = started(0, effect_group_ordinary);
    auto* delayed = new probe_t(0, effect_group_ordinary, -0.5);
    // A clock value set by hand, so that any advance by the 0.5 s pass would show.
    e->time = 1.0;
    EffectUpdateMask = 2;
    UpdateEffects(0.5);
    EXPECT_EQ(e->time, 1.0);
    EXPECT_EQ(delayed->time, -0.5);
    // Frozen does not mean skipped: Update still runs once per pass, with dt 0, so an effect must
    // cope with steps in which no time passes.
    ASSERT_EQ(e->updates.size(), 1u);
    EXPECT_EQ(e->updates[0].dt, 0.0);
    EXPECT_TRUE(drawn_in(0, *e));
}

TEST_F(EffectTableTest, SpawnGroup2DecidesTheUpdateMaskOfNewEffects) {
    struct case_t {
        std::uint8_t flag;
        std::int32_t given, stored;
    } cases[] = {{0, 1, 1}, {0, -1, -1}, {1, 1, 2}, {1, -1, -1}, {1, effect_group_scenario, 2}, {1, 2, 2}};
    // With the flag clear the given mask is stored as it is. With it set, a mask is replaced by 2,
    // the scenario group included, but -1 is kept, since it already belongs to all groups.
    for (const case_t& c : cases) {
        EffectSpawnGroup2 = c.flag;
        // Mode 0 keeps this stack object out of the table, which would otherwise hold a pointer to
        // it and could delete it.
        probe_t e(5, c.given, 0, 0);
        EXPECT_EQ(e.update_mask, c.stored) << int(c.flag) << " " << c.given;
        EXPECT_EQ(e.draw_mask, 1);
    }
}

// What an Update sees and leaves: group 2 and the effect's volume inside;
// after it the caller's volume and the spawn group cleared; effects made
// inside inherit both.
TEST_F(EffectTableTest, UpdatesInstallAndPutBackTheSpawnGroupAndVolume) {
    // An effect takes its volume from the global when it is constructed. Setting 40 for this one
    // and 100 again afterwards lets the test tell the effect's own volume from the caller's.
    EffectVolumePercent = 40;
    probe_t* real_time = started(0, effect_group_real_time);
    EffectVolumePercent = 100;
    probe_t* child = nullptr;
    // 9 is neither of the flag's two values, so a callback that never ran cannot pass for one that
    // saw 0 or 1.
    std::uint8_t flag_inside = 9;
    std::int32_t volume_inside = 0;
    real_time->on_update = [&](probe_t&, double) {
        flag_inside = EffectSpawnGroup2;
        volume_inside = EffectVolumePercent;
        // Asks for the ordinary group on purpose: that the child ends up in the real-time group
        // with volume 40 can only come from its parent's update.
        if (!child) child = new probe_t(5, effect_group_ordinary);
        return true;
    };
    probe_t* ordinary = started(0, effect_group_ordinary);
    std::uint8_t ordinary_flag = 9;
    ordinary->on_update = [&](probe_t&, double) {
        ordinary_flag = EffectSpawnGroup2;
        return true;
    };
    UpdateEffects(0.1);
    EXPECT_EQ(flag_inside, 1);
    EXPECT_EQ(volume_inside, 40);
    EXPECT_EQ(ordinary_flag, 0) << "clear again after the group-2 effect";
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->update_mask, effect_group_real_time);
    EXPECT_EQ(child->volume_percent, 40);
    EXPECT_EQ(EffectSpawnGroup2, 0);
    EXPECT_EQ(EffectVolumePercent, 100);

}

// A caller that runs the pass with the flag set (a modal screen) sets it
// for the pass, and the first effect's update ends it: the effects that
// the ordinary effects after it make stay ordinary, and the pass leaves
// the flag cleared for the caller to restore. One UpdateEffect clears it
// the same way.
TEST_F(EffectTableTest, EachUpdateClearsTheSpawnGroupTheCallerSet) {
    std::vector<probe_t*> made;
    const auto spawning = [&](probe_t& self, double) {
        // The step is recorded before the callback runs, so a size of 1 means the first step, and
        // each effect makes just one child however often it is updated.
        if (self.updates.size() == 1) made.push_back(new probe_t(5, effect_group_ordinary));
        return true;
    };
    probe_t* first = started(0, effect_group_ordinary);
    probe_t* second = started(0, effect_group_ordinary);
    first->updates.clear(), second->updates.clear();
    first->on_update = second->on_update = spawning;
    // Neither effect is in this group, yet both are updated with dt 0. The flag is cleared by that
    // call too, not only by steps that advance the clock.
    EffectUpdateMask = effect_group_real_time;
    EffectSpawnGroup2 = 1;
    UpdateEffects(0.1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->update_mask, effect_group_real_time) << "made while the caller's flag stood";
    EXPECT_EQ(made[1]->update_mask, effect_group_ordinary) << "made after the first update cleared it";
    EXPECT_EQ(EffectSpawnGroup2, 0);

    EffectSpawnGroup2 = 1;
    EXPECT_TRUE(UpdateEffect(first));
    EXPECT_EQ(EffectSpawnGroup2, 0);
    // An effect still in its delay is not updated and leaves the flag.
    probe_t* delayed = new probe_t(0, effect_group_ordinary, -5.0);
    // Set after the effect was made, or its mask would have become the real-time group.
    EffectSpawnGroup2 = 1;
    EXPECT_TRUE(UpdateEffect(delayed));
    EXPECT_EQ(EffectSpawnGroup2, 1);
}

TEST_F(EffectTableTest, RegistrationModesPlaceEffectsAndCountKinds) {
    // A freed slot at 0 and 1, slot 1 last.
    auto* a = new probe_t(6, 1);
    // Deleting slot 0 and then slot 1 leaves the free list as 0, 1, and reuse takes from the back.
    // So the first reuse gets slot 1 and the next one slot 0.
    auto* b = new probe_t(6, 1);
    new probe_t(6, 1);
    delete a;
    delete b;
    EffectTable& t = Effects();
    ASSERT_EQ(t.free_indices, (std::vector<std::int32_t>{0, 1}));

    struct case_t {
        std::int32_t kind, mode, index;
    } cases[] = {
        {0, register_reuse_slot, 1}, {0, register_append, 3}, {2, register_by_kind, 4},
        {1, register_by_kind, 5},    {3, register_by_kind, 0}, {7, 2, -1}, {8, 4, -1}, {8, 0, -1},
    };
    // The table deletes only what it holds, so the effects it did not take need an owner here.
    std::vector<std::unique_ptr<probe_t>> unregistered;
    for (const case_t& c : cases) {
        auto* e = new probe_t(c.kind, 1, 0, c.mode);
        EXPECT_EQ(e->index, c.index) << "kind " << c.kind << " mode " << c.mode;
        EXPECT_EQ((e->flags & effect_registered) != 0, c.index >= 0);
        if (c.index < 0) unregistered.emplace_back(e);
        else EXPECT_EQ(t.entries[static_cast<std::size_t>(c.index)], e);
    }
    EXPECT_EQ(t.kind_counts[0], 2);
    EXPECT_EQ(t.kind_counts[1], 1);
    EXPECT_EQ(t.kind_counts[2], 1);
    EXPECT_EQ(t.kind_counts[3], 1);
    EXPECT_EQ(t.kind_counts[6], 1);
    EXPECT_EQ(t.kind_counts[7] + t.kind_counts[8], 0);
    EXPECT_TRUE(t.free_indices.empty());

    // Registering twice, or unregistering what is out, changes nothing.
    CEffect* first = t.entries[1];
    first->Register(register_append);
    EXPECT_EQ(first->index, 1);
    EXPECT_EQ(t.entries.size(), 6u);
    unregistered[0]->Unregister();
    EXPECT_TRUE(t.free_indices.empty());
    // The unregistered one joins later, counted then.
    unregistered[0]->Register(register_reuse_slot);
    // The free list is empty and slots 0 to 5 are taken, so even the reuse mode has to append.
    EXPECT_EQ(unregistered[0]->index, 6);
    EXPECT_EQ(t.kind_counts[7], 1);
    unregistered[0]->Unregister();
    // An index of 0 or more is therefore no sign of being in the table; the registered flag is.
    EXPECT_EQ(unregistered[0]->index, 6) << "the index is left as it was";
    EXPECT_EQ(t.kind_counts[7], 0);
    EXPECT_EQ(t.entries[6], nullptr);
}

TEST_F(EffectTableTest, DirectPlacementLeavesFlagsAndCountsToTheCaller) {
    probe_t e(4, 1, 0, 0);
    EXPECT_EQ(AppendEffect(&e), 0);
    EXPECT_EQ(e.flags, 0u);
    EXPECT_EQ(Effects().kind_counts[4], 0);
    // An inline registration finishes the job itself.
    e.flags |= effect_registered;
    e.index = 0;
    ++Effects().kind_counts[4];
    e.Unregister();
    EXPECT_EQ(AddEffectReuseSlot(&e), 0);
    // The effect is on the stack and is not marked as registered, so its destructor would leave
    // the pointer in the table, and the clear in TearDown would then delete a stack object.
    Effects().entries[0] = nullptr;
}

TEST_F(EffectTableTest, FreedSlotsAreReusedLastFreedFirstAndTheTableNeverShrinks) {
    std::vector<probe_t*> e;
    for (int i = 0; i < 5; ++i) e.push_back(new probe_t(5, 1));
    // The free list becomes 1, 3, 2 and is used from the back: slots 2, 3 and 1 in turn, after
    // which the fourth new effect has to go to the end at 5.
    delete e[1];
    delete e[3];
    delete e[2];
    EffectTable& t = Effects();
    EXPECT_EQ(t.entries.size(), 5u);
    EXPECT_EQ(t.entries[1], nullptr);
    EXPECT_EQ(t.kind_counts[5], 2);
    EXPECT_EQ((new probe_t(5, 1))->index, 2);
    EXPECT_EQ((new probe_t(5, 1))->index, 3);
    EXPECT_EQ((new probe_t(5, 1))->index, 1);
    EXPECT_EQ((new probe_t(5, 1))->index, 5);
    delete e[4];
    delete e[0];
    EXPECT_EQ(t.entries.size(), 6u);
    EXPECT_EQ((new probe_t(5, 1))->index, 0);
}

TEST_F(EffectTableTest, AFinishedOwnerKeptEffectIsOnlyUnregistered) {
    std::vector<std::string> deaths;
    auto* kept = new probe_t(0, 1, 0, register_reuse_slot, "kept", &deaths);
    // The flag changes only what happens when Update returns false: the slot is freed and the
    // count lowered, but the object stays valid for its owner.
    kept->flags |= effect_owner_keeps;
    kept->on_update = [](probe_t&, double) { return false; };
    EXPECT_FALSE(UpdateEffect(kept));
    EXPECT_TRUE(deaths.empty()) << "its owner deletes it";
    EXPECT_FALSE(kept->flags & effect_registered);
    EXPECT_TRUE(kept->flags & effect_updated);
    EXPECT_EQ(Effects().entries[0], nullptr);
    EXPECT_EQ(Effects().kind_counts[0], 0);
    delete kept;
    EXPECT_EQ(deaths, std::vector<std::string>{"kept"});

    // Without the flag the table deletes it.
    auto* plain = new probe_t(0, 1, 0, register_reuse_slot, "plain", &deaths);
    plain->on_update = [](probe_t&, double) { return false; };
    UpdateEffects(0.1);
    EXPECT_EQ(deaths.back(), "plain");
    EXPECT_EQ(Effects().kind_counts[0], 0);
    EXPECT_FALSE(UpdateEffect(nullptr));
}

TEST_F(EffectTableTest, DrawEffectNeedsTimeGroupsKindAndAFirstUpdate) {
    probe_t* e = started(5, 1);
    // Two group bits, the lowest and the highest. One bit shared with the pass is enough, as the
    // next two checks show one after the other.
    e->draw_mask = 0x80000001;
    EXPECT_TRUE(drawn_in(5, *e, -1));
    EXPECT_TRUE(drawn_in(5, *e, static_cast<std::int32_t>(0x80000000)));
    EXPECT_FALSE(drawn_in(5, *e, 2)) << "no shared draw group";
    EXPECT_FALSE(drawn_in(3, *e)) << "another layer";
    // The effect has already had its first update, so this shows that the clock is tested
    // separately from that mark.
    e->time = -0.01;
    EXPECT_FALSE(drawn_in(5, *e)) << "waiting";
    DrawEffect(nullptr);
}

TEST_F(EffectTableTest, AKindOutsideTheTableIsRefused) {
    // The last valid kind is 16. The check must come before the slot is taken: a constructor that
    // throws runs no destructor for the object, so a registered pointer would be left dangling.
    EXPECT_THROW(probe_t(17, 1), std::out_of_range);
    EXPECT_THROW(probe_t(-1, 1), std::out_of_range);
    EXPECT_TRUE(Effects().entries.empty()) << "nothing registered";
}

TEST_F(EffectTableTest, ClearEffectsDeletesInIndexOrderAndResets) {
    std::vector<std::string> deaths;
    auto* a = new probe_t(0, 1, 0, register_reuse_slot, "a", &deaths);
    new probe_t(16, 1, 0, register_reuse_slot, "b", &deaths);
    auto* c = new probe_t(5, 2, -1, register_reuse_slot, "c", &deaths);
    new probe_t(3, 1, 0, register_reuse_slot, "d", &deaths);
    // The new effect e therefore comes first in the clear although it was made after b, c and d:
    // the order is by index, not by age.
    delete a;  // a free slot at 0, filled by e
    new probe_t(2, 1, 0, register_reuse_slot, "e", &deaths);
    (void)c;
    // A destructor that deletes a later effect and makes a new one, which
    // is deleted too.
    struct parent_t : probe_t {
        using probe_t::probe_t;
        CEffect* doomed = nullptr;
        ~parent_t() override {
            // A derived destructor's body runs before the base destructor that writes the name, so
            // "doomed" is listed before "parent".
            delete doomed;
            // Appended while the clear is running, at index 6 behind the doomed effect's slot. A
            // clear that fixed its end beforehand would miss it.
            new probe_t(8, 1, 0, register_append, "late", deaths);
        }
    };
    auto* parent = new parent_t(4, 1, 0, register_append, "parent", &deaths);
    parent->doomed = new probe_t(4, 1, 0, register_append, "doomed", &deaths);
    // Removes the "a" left by the delete above, so the list holds only what the clear does.
    deaths.clear();
    EffectVolumePercent = 30;

    ClearEffects();  // the engine core's entry point
    EXPECT_EQ(deaths, (std::vector<std::string>{"e", "b", "c", "d", "doomed", "parent", "late"}));
    EffectTable& t = Effects();
    EXPECT_TRUE(t.entries.empty());
    EXPECT_EQ(t.entries.capacity(), 0u) << "the array is freed";
    EXPECT_TRUE(t.free_indices.empty());
    for (std::int32_t count : t.kind_counts) EXPECT_EQ(count, 0);
    EXPECT_EQ(EffectVolumePercent, 100);
    EXPECT_EQ((new probe_t(0, 1))->index, 0);
}

// The passes keep the recent cue names: a step with time counts them down,
// a step of 0 does not, and ClearEffects forgets them.
TEST_F(EffectTableTest, TheUpdatePassCountsCueNamesDownAndClearForgetsThem) {
    ASSERT_TRUE(ReserveEffectSound(u"ef064"));
    UpdateEffects(0);
    // Leaves 0.02 s of the 0.05 s block. The refused attempt that follows does not renew it, or
    // the name would still be blocked after the next 0.03 s.
    UpdateEffects(0.03);
    EXPECT_FALSE(ReserveEffectSound(u"ef064")) << "blocked for 0.05 s of effect time";
    UpdateEffects(0.03);
    EXPECT_TRUE(ReserveEffectSound(u"ef064")) << "freed after 0.06 s";
    ClearEffects();
    EXPECT_TRUE(ReserveEffectSound(u"ef064")) << "forgotten by ClearEffects";
    ClearEffects();
}

// --- effects made and deleted inside the passes ---

TEST_F(EffectTableTest, AnUpdateThatDeletesItselfIsNeverTouchedAgain) {
    std::vector<std::string> deaths;
    // Both answers matter after the effect has deleted itself: false must not lead to a second
    // delete, and true must not lead to a write of the updated mark into freed memory.
    for (const bool reported_alive : {false, true}) {
        auto* self = new probe_t(0, 1, 0, register_reuse_slot, "self", &deaths);
        self->on_update = [reported_alive](probe_t& me, double) {
            delete &me;
            return reported_alive;
        };
        auto* after = new probe_t(0, 1);
        EXPECT_FALSE(UpdateEffect(self)) << "deleted: not alive, whatever Update said";
        EXPECT_EQ(deaths.size(), 1u) << "deleted once";
        UpdateEffects(0.1);
        EXPECT_EQ(after->updates.size(), 1u);
        deaths.clear();
        RunClearEffects();
    }
}

TEST_F(EffectTableTest, AnUpdateThatDeletesOthersLeavesThemOutOfThePass) {
    std::vector<std::string> deaths;
    auto* earlier = started(0, 1);
    auto* killer = started(0, 1);
    auto* later = new probe_t(0, 1, 0, register_reuse_slot, "later", &deaths);
    auto* last = started(0, 1);
    killer->on_update = [&](probe_t&, double) {
        // One victim still ahead in the pass and one already visited. Only "later" has a name
        // list, so the deaths of the other two do not show in it.
        delete later;
        delete earlier;
        earlier = nullptr;
        return false;  // and ends itself
    };
    UpdateEffects(0.1);
    EXPECT_EQ(deaths, std::vector<std::string>{"later"});
    EXPECT_EQ(last->updates.size(), 1u) << "the pass goes on with the right entries";
    EXPECT_EQ(Effects().kind_counts[0], 1);
    // Freed slots stay empty and nothing moves up, so an effect keeps its index for as long as it
    // is registered.
    EXPECT_EQ(Effects().entries[3], last);
}

TEST_F(EffectTableTest, AnEffectDeletedByANestedUpdateIsNotTouchedByTheOuterOne) {
    std::vector<std::string> deaths;
    auto* outer = new probe_t(0, 1, 0, register_reuse_slot, "outer", &deaths);
    UpdateEffect(outer);
    auto* inner = started(0, 1);
    auto* last = started(0, 1);
    // The outer effect's Update updates the inner one, whose Update deletes
    // the outer effect; the outer Update then reports it goes on.
    inner->on_update = [&](probe_t&, double) {
        delete outer;
        // Needed because the pass reaches the inner effect again at its own index; the second
        // delete then gets a null pointer and does nothing.
        outer = nullptr;
        return true;
    };
    outer->on_update = [&](probe_t&, double) {
        EXPECT_TRUE(UpdateEffect(inner));
        return true;
    };
    UpdateEffects(0.1);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(deaths, std::vector<std::string>{"outer"}) << "deleted once, never again by the pass";
    EXPECT_EQ(Effects().entries[0], nullptr);
    EXPECT_EQ(last->updates.size(), 1u) << "the pass goes on with the right entries";
}

TEST_F(EffectTableTest, EffectsMadeInAnUpdateJoinThisPassOnlyInAFreeSlotAhead) {
    probe_t* a = started(0, 1);
    probe_t* maker = started(0, 1);
    probe_t* c = started(0, 1);
    probe_t* d = started(0, 1);
    delete c;  // slot 2 free, ahead of the maker
    delete a;  // slot 0 free, behind it; reused first
    probe_t* behind = nullptr;
    probe_t* ahead = nullptr;
    probe_t* appended = nullptr;
    maker->on_update = [&](probe_t&, double) {
        // The maker is updated in the second pass as well and must not make three more.
        if (!behind) {
            behind = new probe_t(0, 1);
            ahead = new probe_t(0, 1);
            appended = new probe_t(0, 1);
        }
        return true;
    };
    UpdateEffects(0.1);
    EXPECT_EQ(behind->index, 0);
    EXPECT_EQ(ahead->index, 2);
    EXPECT_EQ(appended->index, 4);
    EXPECT_TRUE(behind->updates.empty()) << "behind the running index";
    ASSERT_EQ(ahead->updates.size(), 1u) << "ahead of it: in this pass";
    EXPECT_EQ(ahead->updates[0].dt, 0.0);
    EXPECT_TRUE(appended->updates.empty()) << "appended: next frame";
    EXPECT_EQ(d->updates.size(), 1u);
    UpdateEffects(0.1);
    EXPECT_EQ(appended->updates.size(), 1u);
}

// The freed slot (and maybe the freed memory) goes straight to the new
// effect: it must be neither marked as updated nor deleted for the old one.
TEST_F(EffectTableTest, AnEffectThatReplacesItselfLeavesTheNewOneAlone) {
    std::vector<std::string> deaths;
    probe_t* fresh = nullptr;
    for (const bool reported_alive : {false, true}) {
        auto* old = started(0, 1);
        old->on_update = [&, reported_alive](probe_t& me, double) {
            delete &me;
            // The slot just freed is the last one on the free list, so the new effect lands at
            // index 0, where the old one is still being updated. An occupied slot alone does not
            // show that the old effect is alive.
            fresh = new probe_t(0, 1, 0, register_reuse_slot, "fresh", &deaths);
            return reported_alive;
        };
        UpdateEffects(0.1);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(deaths.empty()) << "the new effect lives";
        EXPECT_EQ(fresh->index, 0);
        EXPECT_EQ(Effects().entries[0], fresh);
        EXPECT_FALSE(fresh->flags & effect_updated) << "its first update is still to come";
        UpdateEffects(0.1);
        ASSERT_EQ(fresh->updates.size(), 1u);
        EXPECT_EQ(fresh->updates[0].dt, 0.0);
        // The clear writes "fresh" into the list, so the list has to be emptied after it for the
        // next round's check.
        RunClearEffects();
        deaths.clear();
    }
}

TEST_F(EffectTableTest, ClearEffectsInsideAnUpdateOrADrawEndsThePassSafely) {
    std::vector<std::string> deaths;
    auto* ender = started(0, 1);
    new probe_t(0, 1, 0, register_reuse_slot, "other", &deaths);
    // Deletes the running effect and empties the array under the pass, then still reports that it
    // goes on. The pass must look at the table again before it uses another entry.
    ender->on_update = [](probe_t&, double) {
        RunClearEffects();
        return true;
    };
    EXPECT_TRUE(RunEffectUpdates(0.1));
    EXPECT_EQ(deaths, std::vector<std::string>{"other"});
    EXPECT_TRUE(Effects().entries.empty());

    probe_t* drawer = started(0, 1);
    new probe_t(0, 1, 0, register_reuse_slot, "second", &deaths);
    // The same from a draw: "second" is gone by the time the loop would come to it.
    drawer->on_draw = [](probe_t&) { RunClearEffects(); };
    EffectCurrentLayer = 0;
    ForEachEffectDraw(2);
    EXPECT_TRUE(Effects().entries.empty());
}

TEST_F(EffectTableTest, TheLightsReachTheEffectEngine) {
    olib_test::log_capture_t log;
    orvik::service::forget_reports();
    ApplyEffectLights();
    EXPECT_EQ(log.debug_text().find(u"Service not installed: effect lights"), std::u16string::npos);
    EXPECT_TRUE(EffectService.installed());
}

// --- the layer draws on a real device ---

class EffectLayerDrawTest : public effects_test::effect_device_test_t {
protected:
    probe_t* started(std::int32_t kind) {
        auto* e = new probe_t(kind, 1);
        UpdateEffect(e);
        return e;
    }
    std::vector<std::string> order;
};

TEST_F(EffectLayerDrawTest, LayerZeroSetsItsSixStatesInOrderAndPutsThemBack) {
    const std::uint32_t states[] = {gpu::rs::alpharef,         gpu::rs::alphafunc, gpu::rs::alphatestenable,
                                    gpu::rs::alphablendenable, gpu::rs::srcblend,  gpu::rs::destblend};
    // Each value differs from the one the layer wants, so both the setting and the putting back
    // can be seen for all six states.
    const std::uint32_t before[] = {3, gpu::cmp::less, 0, 0, gpu::blend::one, gpu::blend::zero};
    for (int i = 0; i < 6; ++i) device->set_render_state(states[i], before[i]);
    const std::uint32_t wanted[] = {8, gpu::cmp::greaterequal, 1, 1, gpu::blend::srcalpha, gpu::blend::invsrcalpha};

    struct case_t {
        const char* name;
        std::uint32_t failing;  // a state whose read fails, or 0
    } cases[] = {{"all read", 0}, {"ALPHAFUNC unreadable", gpu::rs::alphafunc}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The effect of the previous round would be drawn again, and its callback refers to
        // variables of that round which no longer exist.
        RunClearEffects();
        probe_t* e = started(0);
        std::vector<std::uint32_t> reads;
        bool recording = true;
        device->set_get_failure([&](gpu::get_kind_t kind, std::uint32_t state, std::uint32_t) {
            // The hook sees the test's own reads too. Once recording is off they are neither
            // listed nor made to fail, so the checks get the true values.
            if (kind != gpu::get_kind_t::render_state || !recording) return false;
            for (std::uint32_t s : states)
                if (s == state) reads.push_back(state);
            return state == c.failing;
        });
        std::vector<std::uint32_t> inside;
        e->on_draw = [&](probe_t&) {
            // Switched off before the reads below, which would otherwise be listed as the layer's
            // own and fail for the unreadable state.
            recording = false;
            for (std::uint32_t s : states) inside.push_back(render_state(s));
        };
        DrawEffectLayer(0, all_effect_groups);
        recording = false;
        EXPECT_EQ(e->draws, 1);
        EXPECT_EQ(reads, std::vector<std::uint32_t>(std::begin(states), std::end(states))) << "read in this order";
        ASSERT_EQ(inside.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(inside[i], states[i] == c.failing ? before[i] : wanted[i]) << "state " << states[i];
        // A state that could not be read has no old value to put back, so the layer leaves it
        // unset from the start, and it too ends with its old value.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(render_state(states[i]), before[i]) << "state " << states[i];
        // The hook holds references to variables of this round and must go before they do.
        device->set_get_failure({});
    }
}

TEST_F(EffectLayerDrawTest, LayerFiveModulatesTwiceThenDrawsKindThreeWithTheOldOperation) {
    device->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    // Index 0 against index 1 for the kind-5 effect: going by the table alone, kind 3 would be
    // drawn first.
    probe_t* three = started(3);  // a lower index: the layer decides the order
    probe_t* five = started(5);
    started(4);
    for (probe_t* e : {three, five})
        e->on_draw = [this](probe_t& me) {
            order.push_back(std::to_string(me.kind) + ":" + std::to_string(stage_state(0, gpu::tss::colorop)));
            EXPECT_EQ(EffectCurrentLayer, me.kind);
        };
    DrawEffectLayer(5, all_effect_groups);
    // The number after the colon is the colour operation seen in the draw: 5 while the layer's own
    // kind is drawn, and the old 4 again before kind 3 follows.
    EXPECT_EQ(order, (std::vector<std::string>{"5:5", "3:4"}));
    EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::modulate);
    EXPECT_EQ(EffectCurrentLayer, 5);
}

TEST_F(EffectLayerDrawTest, LayersTwoAndThreeDrawKindThreeWithoutStates) {
    device->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    // Layer 0 would set 8 here, so a 3 seen inside the draw shows that no layer states were
    // applied.
    device->set_render_state(gpu::rs::alpharef, 3);
    probe_t* three = started(3);
    three->on_draw = [this](probe_t&) {
        order.push_back("3:" + std::to_string(stage_state(0, gpu::tss::colorop)) + ":" +
                        std::to_string(render_state(gpu::rs::alpharef)));
    };
    // Kind 3 is drawn by this layer even when its own kind has no effect alive.
    DrawEffectLayer(2, all_effect_groups);  // no kind 2 alive
    DrawEffectLayer(3, all_effect_groups);
    EXPECT_EQ(order, (std::vector<std::string>{"3:4:3", "3:4:3"}));
    probe_t* two = started(2);
    two->on_draw = [this](probe_t&) { order.push_back("2"); };
    order.clear();
    DrawEffectLayer(2, all_effect_groups);
    EXPECT_EQ(order, (std::vector<std::string>{"2", "3:4:3"}));
    EXPECT_EQ(EffectCurrentLayer, 2);
    // Layer 4 modulates twice and draws no kind 3.
    probe_t* four = started(4);
    four->on_draw = [this](probe_t&) { order.push_back("4:" + std::to_string(stage_state(0, gpu::tss::colorop))); };
    order.clear();
    DrawEffectLayer(4, all_effect_groups);
    // The kind-3 effect is still alive and its callback would add an entry, so the single entry
    // proves it was not drawn.
    EXPECT_EQ(order, (std::vector<std::string>{"4:5"}));
}

TEST_F(EffectLayerDrawTest, TheDrawMaskIsTheCallersAndTheWorldTransformComesBack) {
    graphic::matrix_t world = graphic::matrix_t::identity();
    // A value the draw below does not use: the moved matrix has 0 here and 9 in the next column,
    // so a transform left behind would show in both checks.
    world.m[3][0] = 7;
    orvik::graphic::SetWorldTransform(world);
    probe_t* scenario = started(5);
    scenario->draw_mask = effect_group_scenario;
    probe_t* plain = started(5);
    plain->on_draw = [](probe_t&) {
        graphic::matrix_t moved = graphic::matrix_t::identity();
        moved.m[3][1] = 9;
        orvik::graphic::SetWorldTransform(moved);
    };
    // Only the top bit. The plain effect has the default draw mask 1, shares no group with it and
    // is left out.
    DrawEffectLayer(5, 0x80000000u);
    EXPECT_EQ(scenario->draws, 1);
    EXPECT_EQ(plain->draws, 0);
    DrawEffectLayer(5, all_effect_groups);
    EXPECT_EQ(plain->draws, 1);
    EXPECT_EQ(transform(graphic::transform_world).m[3][0], 7.0f);
    EXPECT_EQ(transform(graphic::transform_world).m[3][1], 0.0f);
    EXPECT_EQ(ScreenContext::valid, 0) << "the refreshed bytes are cleared after the layer";
}

TEST_F(EffectLayerDrawTest, ALayerWithNothingToDrawTouchesNoDeviceState) {
    int reads = 0;
    // The hook serves as a counter and makes no read fail. A layer reads the old states before it
    // sets its own, so zero reads means it did not begin with them.
    device->set_get_failure([&](gpu::get_kind_t, std::uint32_t, std::uint32_t) {
        ++reads;
        return false;
    });
    DrawEffectLayer(0, all_effect_groups);  // empty table
    started(5);
    started(3);
    DrawEffectLayer(0, all_effect_groups);  // no kind 0
    DrawEffectLayer(6, all_effect_groups);
    DrawEffectLayer(17, all_effect_groups);  // no such layer
    DrawEffectLayer(-1, all_effect_groups);
    EXPECT_EQ(reads, 0);
    RunClearEffects();
    // Leaves a table that is not empty but holds only a null entry, a different case from the
    // empty table above.
    delete started(0);  // every slot free
    DrawEffectLayer(0, all_effect_groups);
    EXPECT_EQ(reads, 0);
    // Having nothing to draw still counts as success.
    EXPECT_TRUE(RunEffectLayerDraw(0, -1));
}

}  // namespace
