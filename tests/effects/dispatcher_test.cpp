// The effect-id dispatcher: the placeholder ids, the return rule over every
// id, the ground fire's pre-run, the update-group side effect and the
// deferred form, the rows built so far, and the whole numbers it takes
// from request data.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/placeholder_smoke.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/spells/combo_aria.h"
#include "olib/log_capture.h"
#include "olib/service.h"

namespace {

using DispatcherTest = effects_test::effect_device_test_t;

EffectRequest request_for(std::int32_t id, float scale = 1.0f) {
    EffectRequest r;
    r.id = id;
    r.position[0] = 1.5f;
    r.position[1] = -2.0f;
    r.position[2] = 4.0f;
    r.scale[0] = r.scale[1] = r.scale[2] = scale;
    return r;
}

template <class T>
std::vector<T*> registered() {
    std::vector<T*> found;
    for (CEffect* e : Effects().entries)
        if (auto* t = dynamic_cast<T*>(e)) found.push_back(t);
    return found;
}

// The ids whose recipe hands its main effect to the caller, as the id
// tables list them.
const std::vector<std::int32_t>& returning_ids() {
    static const std::vector<std::int32_t> ids = [] {
        std::vector<std::int32_t> v = {96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 107, 118, 119, 120,
                                       126, 127, 129, 131, 133, 136, 137, 138, 142, 143, 144, 145, 146, 147,
                                       149, 153, 156, 158, 209, 210, 213, 214, 278, 281, 282, 283, 332, 348,
                                       349, 372, 402, 645, 654, 666, 668, 692, 693, 694, 695, 702};
        for (std::int32_t id = 110; id <= 117; ++id) v.push_back(id);
        for (std::int32_t id = 121; id <= 125; ++id) v.push_back(id);
        for (std::int32_t id = 469; id <= 479; ++id) v.push_back(id);
        return v;
    }();
    return ids;
}

TEST_F(DispatcherTest, IdsWithoutARecipeBuildOnePlaceholderAndReturnNull) {
    for (std::int32_t id : {0, -1, 720, 106, 108, 109, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(id);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request_for(id, 2.5f)), nullptr);
        const auto smokes = registered<efEffect::CSmokeTest>();
        ASSERT_EQ(smokes.size(), 1u);
        EXPECT_EQ(smokes[0]->position[0], 1.5f);
        EXPECT_EQ(smokes[0]->position[1], -2.0f);
        EXPECT_EQ(smokes[0]->position[2], 4.0f);
        EXPECT_EQ(smokes[0]->scale, 2.5f);
        EXPECT_EQ(Effects().entries.size(), 1u);
        EXPECT_FALSE(EffectIdHasRecipe(id));
    }
}

// Every id from 1 to 719: the 78 ids of the return rule hand over an
// effect, all others return null, and none but 106, 108 and 109 reaches the
// placeholder. No row is left empty: every id but those three has its
// recipe in the table, the three are the placeholder's rows, and none says
// in the log that the table left it empty.
TEST_F(DispatcherTest, EveryIdFollowsTheReturnRuleAndOnlyThreeReachThePlaceholder) {
    ASSERT_EQ(returning_ids().size(), 78u);
    orvik::service::forget_reports();
    olib_test::log_capture_t log;
    std::vector<std::int32_t> placeholder_ids, returned_ids, empty_ids, unnamed_placeholders;
    for (std::int32_t id = 1; id <= effect_id_count; ++id) {
        RunClearEffects();
        if (EffectRowFilled(id) != EffectIdHasRecipe(id)) empty_ids.push_back(id);
        const char* name = EffectRowName(id);
        if ((name && std::string(name) == "placeholder") != !EffectIdHasRecipe(id)) unnamed_placeholders.push_back(id);
        CEffect* made = SpawnEffectById(request_for(id));
        if (made) returned_ids.push_back(id);
        if (!registered<efEffect::CSmokeTest>().empty()) placeholder_ids.push_back(id);
        if (made && !(made->flags & effect_registered)) delete made;
    }
    EXPECT_EQ(placeholder_ids, (std::vector<std::int32_t>{106, 108, 109}));
    std::vector<std::int32_t> expected = returning_ids();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(returned_ids, expected);
    EXPECT_EQ(empty_ids, std::vector<std::int32_t>{});
    EXPECT_EQ(unnamed_placeholders, std::vector<std::int32_t>{});
    const std::u16string text = log.debug_text();
    const std::string line = "effect recipes, call effect id";
    EXPECT_EQ(text.find(std::u16string(line.begin(), line.end())), std::u16string::npos);
}

// The returned ground fire has run ahead: its clock at 0.6 s (36 steps) or
// 3 s (180 steps) and its second derived word back at 0.
TEST_F(DispatcherTest, GroundFireIdsComeBackAlreadyBurning) {
    for (auto [id, seconds] : {std::pair{282, 0.6}, std::pair{283, 3.0}}) {
        SCOPED_TRACE(id);
        const std::unique_ptr<CEffect> fire(SpawnEffectById(request_for(id)));
        ASSERT_NE(fire, nullptr);
        EXPECT_FALSE(fire->flags & effect_registered) << "its receiver holds it";
        EXPECT_NEAR(fire->time, seconds, 1e-9);
        EXPECT_EQ(fire->user[1], 0u);
    }
}

// What the pre-run shows the effect at each step.
class pre_run_probe_t final : public CEffect {
public:
    pre_run_probe_t() : CEffect(effect_kind_logic, 1, 1, 0, 0) {}
    bool Update(double dt) override {
        steps.push_back({time, std::bit_cast<float>(user[1]), dt});
        return true;
    }
    struct step_t {
        double time;
        float word;
        double dt;
    };
    std::vector<step_t> steps;
};

TEST_F(DispatcherTest, ThePreRunCountsTheDerivedWordDownAsTheClockAdvances) {
    pre_run_probe_t probe;
    PreRunEffect(probe, 36, 0.6f);
    ASSERT_EQ(probe.steps.size(), 36u);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{35}}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(probe.steps[i].time, double(i + 1) / 60.0, 1e-12);
        EXPECT_NEAR(probe.steps[i].word, 0.6 - double(i) / 60.0, 1e-6);
        EXPECT_DOUBLE_EQ(probe.steps[i].dt, 1.0 / 60.0);
    }
    EXPECT_EQ(probe.user[1], 0u);
}

// The real-time combo id builds its combos in update group 2 and leaves
// the spawn group at 0, whatever it was (the other combo rows are tested
// with the combo, the cut-in's with the cut-in).
TEST_F(DispatcherTest, RealTimeIdsClearTheSpawnGroupAndOthersLeaveIt) {
    RunClearEffects();
    EffectSpawnGroup2 = 1;
    CEffect* returned = SpawnEffectById(request_for(10));
    EXPECT_EQ(EffectSpawnGroup2, 0);
    const auto made = registered<efEffect::CCombo>();
    ASSERT_EQ(made.size(), 2u);
    for (const efEffect::CCombo* e : made) EXPECT_EQ(e->update_mask, effect_group_real_time);
    EXPECT_EQ(returned, nullptr);
    EffectSpawnGroup2 = 1;
    (void)SpawnEffectById(request_for(1));
    EXPECT_EQ(EffectSpawnGroup2, 1);
}

TEST_F(DispatcherTest, TheDeferredFormSpawnsInItsGroupAndRestoresTheCallers) {
    for (std::uint8_t callers : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(int(callers));
        RunClearEffects();
        EffectSpawnGroup2 = callers;
        DeferredEffectSpawn{request_for(1), 1}();
        EXPECT_EQ(EffectSpawnGroup2, callers);
        const auto explosions = registered<efEffect::CExplode>();
        ASSERT_EQ(explosions.size(), 1u);
        EXPECT_EQ(explosions[0]->update_mask, effect_group_real_time);
        // Id 10 clears the group inside; the caller's value comes back.
        DeferredEffectSpawn{request_for(10), 1}();
        EXPECT_EQ(EffectSpawnGroup2, callers);
    }
}

TEST_F(DispatcherTest, IdOneBuildsAnExplosionSizedByTheScaleThatStartsAtOnce) {
    struct case_t {
        float scale;
        float puff;
    };
    for (const case_t c : {case_t{1, 1.3f}, case_t{10, 3.0f}, case_t{0, 1.3f}}) {
        SCOPED_TRACE(c.scale);
        RunClearEffects();
        EffectRequest r = request_for(1, c.scale);
        r.start_time = -2;  // id 1 does not take the start time
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto explosions = registered<efEffect::CExplode>();
        ASSERT_EQ(explosions.size(), 1u);
        const efEffect::CExplode& e = *explosions[0];
        EXPECT_FLOAT_EQ(e.puff_size, c.puff);
        EXPECT_EQ(e.start_radius, 0.0f);
        EXPECT_EQ(e.end_radius, c.scale);
        EXPECT_EQ(e.spherical, 1);
        EXPECT_EQ(e.colour, 0x8cc85032u);
        EXPECT_EQ(e.group_mask, 1);
        EXPECT_EQ(e.depth_test, 0);
        EXPECT_EQ(e.duration, 0.5);
        EXPECT_EQ(e.time, 0.0);
        EXPECT_EQ(e.position[2], 4.0f);
    }
}

// The flat explosions: the radius by id and the colour by maker.
TEST_F(DispatcherTest, ExplosionIdsPickTheirRadiusAndColour) {
    struct case_t {
        std::int32_t id;
        float radius;
        std::uint32_t colour;
    };
    const case_t cases[] = {{480, 3, 0xffc85032}, {481, 8, 0xffc85032}, {482, 13, 0xffc85032},
                            {486, 4, 0xffc85032}, {483, 3, 0xff643296}, {484, 8, 0xff643296},
                            {485, 13, 0xff643296}, {489, 3, 0xff969632}, {490, 5, 0xff969632}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request_for(c.id, 7.0f)), nullptr);
        const auto explosions = registered<efEffect::CExplode>();
        ASSERT_EQ(explosions.size(), 1u);
        EXPECT_EQ(explosions[0]->end_radius, c.radius);
        EXPECT_EQ(explosions[0]->colour, c.colour);
        EXPECT_EQ(explosions[0]->spherical, 0);
    }
}

// Smoke rows: 140 drifts by param A from a quarter of the scale up, its
// clock at 0.4; 578 rises 3 above the point, its clock at 0.2.
TEST_F(DispatcherTest, SmokeIdsPlaceTheirRing) {
    EffectRequest r = request_for(140, 2.0f);
    r.param_a = -1.5f;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    auto smokes = registered<efEffect::CSmoke>();
    ASSERT_EQ(smokes.size(), 1u);
    EXPECT_EQ(smokes[0]->position[1], -2.0f + 0.5f);
    EXPECT_EQ(smokes[0]->velocity[0], -1.5f);
    EXPECT_EQ(smokes[0]->has_velocity, 1);
    EXPECT_EQ(smokes[0]->radius, 2.0f);
    EXPECT_DOUBLE_EQ(smokes[0]->time, 0.4);

    RunClearEffects();
    EXPECT_EQ(SpawnEffectById(request_for(578, 2.0f)), nullptr);
    smokes = registered<efEffect::CSmoke>();
    ASSERT_EQ(smokes.size(), 1u);
    EXPECT_EQ(smokes[0]->position[1], 1.0f);
    EXPECT_EQ(smokes[0]->colour, 0xa0c8c8c8u);
    EXPECT_EQ(smokes[0]->has_velocity, 0);
    EXPECT_DOUBLE_EQ(smokes[0]->time, 0.2);
}

// The engine core's entries reach the engine: a spawn and the landing
// dust, which runs in update group 2 and leaves the caller's group alone.
TEST_F(DispatcherTest, TheEngineCoresEntriesReachTheEngine) {
    EXPECT_EQ(SpawnRequestedEffect(request_for(1)), nullptr);
    EXPECT_EQ(registered<efEffect::CExplode>().size(), 1u);
    const float point[3] = {0, 0, 0};
    SpawnLandingDust(point, 2.0f, nullptr);
    const auto dust = registered<efEffect::CSmoke>();
    ASSERT_EQ(dust.size(), 1u);
    EXPECT_EQ(dust[0]->update_mask, effect_group_real_time);
    EXPECT_EQ(EffectSpawnGroup2, 0);
}

TEST(RequestValuesTest, WholeNumbersSaturateAndNaNGivesZero) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct case_t {
        float value;
        std::int32_t whole;
    };
    for (const case_t c : {case_t{1.9f, 1}, case_t{-1.9f, -1}, case_t{0.0f, 0}, case_t{NAN, 0},
                           case_t{3e9f, INT32_MAX}, case_t{-3e9f, INT32_MIN}, case_t{inf, INT32_MAX},
                           case_t{-inf, INT32_MIN}, case_t{2147483520.0f, 2147483520}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(efEffect::WholeOf(c.value), c.whole);
    }
}

TEST(RequestValuesTest, CountsAreCappedAndTheCapIsLoggedOnce) {
    efEffect::ForgetRequestCountCapLog();  // another test may have logged it
    olib_test::log_capture_t log;
    EXPECT_EQ(efEffect::RequestCount(154, 12.7f), 12);
    EXPECT_EQ(efEffect::RequestCount(154, -3.0f), 0);
    EXPECT_EQ(efEffect::RequestCount(154, NAN), 0);
    EXPECT_EQ(efEffect::RequestCount(154, float(efEffect::request_count_cap)), efEffect::request_count_cap);
    EXPECT_TRUE(log.debug_text().empty());
    EXPECT_EQ(efEffect::RequestCount(154, 1e9f), efEffect::request_count_cap);
    EXPECT_EQ(efEffect::RequestCount(154, INFINITY), efEffect::request_count_cap);
    const std::u16string text = log.debug_text();
    const std::u16string line = u"SpawnEffectById: id 154 count 1000000000 capped at 256";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(u"capped at", at + line.size()), std::u16string::npos);
}

}  // namespace
