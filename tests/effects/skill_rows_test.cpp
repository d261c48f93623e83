// The named rows of the effect-id table: the placeholder rows, the
// names of the heal, cure and fire rows, and every one of those ids spawned,
// stepped and cleared leaving nothing behind, the handed-back cures through
// the deferred spawn and a holder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/skills/healing.h"

namespace {

// The ids of this unit and the names of their rows.
struct named_id_t {
    std::int32_t id;
    const char* name;
};
constexpr named_id_t unit_ids[] = {
    {21, "CHealing"},   {22, "CHealing"},   {91, "CHealing"},   {601, "CHealing"},  {602, "CHealing"},
    {677, "CHealing"},  {678, "CHealing"},  {679, "CHealing"},  {213, "CPointCure"}, {214, "CPointCure"},
    {672, "CPointCure"}, {673, "CPointCure"}, {674, "CPointCure"}, {675, "CPointCure"}, {676, "CPointCure"},
    {60, "CFire"},      {215, "CFire"},     {528, "CFire"},     {529, "CFire"},     {530, "CFire"},
    {531, "CFire"},     {532, "CFire"},     {533, "CFire"},     {333, "CMolotov"},  {334, "CMolotov"},
    {335, "CMolotov"},  {526, "CMoveFire"}, {527, "CMoveFire"},
};

TEST(EffectRows, RowsAreNamedByWhatTheyBuild) {
    for (std::int32_t id : {0, 106, 108, 109, 720}) EXPECT_STREQ(EffectRowName(id), "placeholder") << id;
    for (const named_id_t& row : unit_ids) EXPECT_STREQ(EffectRowName(row.id), row.name) << row.id;
}

class SkillRowsTest : public effects_test::catalogue_test_t {};

// Every id of the heals and fires, with a flight time of 0 for the trails:
// spawned, run for a second and a half in steps of 1/30 s, and cleared, the
// table and every kind count are empty again.
TEST_F(SkillRowsTest, EveryIdLeavesNothingOnceCleared) {
    for (const named_id_t& row : unit_ids) {
        SCOPED_TRACE(row.id);
        EffectRequest r;
        r.id = row.id;
        r.scale[0] = r.scale[1] = r.scale[2] = 3;
        r.target[0] = 4;
        r.param_a = row.id == 526 || row.id == 527 ? 0.0f : 4.0f;
        effect_handle_t held(SpawnEffectById(r));
        const bool returned = row.id == 213 || row.id == 214;
        EXPECT_EQ(held.get() != nullptr, returned);
        if (held.get()) held.get()->flags |= effect_owner_keeps;
        for (int i = 0; i < 45; ++i) step(1.0 / 30);
        held.reset();
        ClearEffects();
        EXPECT_TRUE(table_empty());
    }
}

// The deferred spawn leaves a handed-back cure to the table, which ends it
// by itself.
TEST_F(SkillRowsTest, ADeferredCureEndsInTheTable) {
    for (std::int32_t id : {213, 214}) {
        DeferredEffectSpawn spawn;
        spawn.request.id = id;
        spawn.request.scale[0] = 2;
        spawn();
        const auto cures = [] {
            int n = 0;
            for (CEffect* e : Effects().entries) n += e && dynamic_cast<efEffect::CPointCure*>(e);
            return n;
        };
        EXPECT_EQ(cures(), 1) << "the table holds the cure";
        for (int i = 0; i < 20; ++i) step(1.0 / 30);
        EXPECT_EQ(cures(), 0) << "and ends it";
        ClearEffects();
        EXPECT_TRUE(table_empty()) << id;
    }
}

}  // namespace
