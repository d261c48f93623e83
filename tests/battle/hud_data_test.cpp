/*
 * Checks the registry that keeps one HUD entry per unit key, and the shown karma value with its
 * exact form. Looking up a missing key creates an entry with a life ratio of 1.0, and the life
 * setter writes to the entry that later lookups return. The registry is shared by all callers, so
 * the fixture empties it before and after each test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "battle/hud/karma_state.h"
#include "battle/hud/unit_hud_registry.h"

namespace {

using namespace orvik::UI;

class UnitHudRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { clear_unit_hud_registry(); }
    void TearDown() override { clear_unit_hud_registry(); }
};

TEST_F(UnitHudRegistryTest, ALookupInsertsAFreshEntry) {
    unit_hud_entry_t& entry = unit_hud_entry(0x35000001);
    EXPECT_EQ(entry.life_ratio, 1.0);
    EXPECT_TRUE(entry.life_gauge.expired());
    EXPECT_TRUE(entry.ability.expired());
    entry.life_ratio = 0.25;
    EXPECT_EQ(unit_hud_entry(0x35000001).life_ratio, 0.25);  // the same entry, not a new one
    EXPECT_EQ(unit_hud_registry().size(), 1u);
    clear_unit_hud_registry();
    EXPECT_TRUE(unit_hud_registry().empty());
    EXPECT_EQ(unit_hud_entry(0x35000001).life_ratio, 1.0);
}

TEST_F(UnitHudRegistryTest, LifeRatioFromHitPoints) {
    struct row_t {
        std::int32_t hit_points, maximum;
        double ratio;
    };
    // The ratio is hit points over maximum, 30 / 120 = 0.25. A maximum of zero or less gives 1.0,
    // whatever the hit points.
    const row_t rows[] = {
        {30, 120, 0.25}, {120, 120, 1.0}, {0, 50, 0.0}, {7, 0, 1.0}, {7, -3, 1.0},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), 1.0},
    };
    for (const row_t& row : rows) {
        set_unit_life_ratio(4, row.hit_points, row.maximum);
        EXPECT_EQ(unit_hud_entry(4).life_ratio, row.ratio) << row.hit_points << "/" << row.maximum;
    }
    // Another unit's entry is its own.
    set_unit_life_ratio(5, 1, 4);
    EXPECT_EQ(unit_hud_entry(4).life_ratio, 1.0);
    EXPECT_EQ(unit_hud_entry(5).life_ratio, 0.25);
}

TEST(KarmaState, TheSetterSetsBothForms) {
    KARMA_VIEWER::set_shown_karma(-12);
    EXPECT_EQ(KARMA_VIEWER::shown_karma(), -12);
    EXPECT_EQ(KARMA_VIEWER::shown_karma_exact(), -12.0);
    // Going back to zero shows that neither form holds on to the earlier -12.
    KARMA_VIEWER::set_shown_karma(0);
    EXPECT_EQ(KARMA_VIEWER::shown_karma(), 0);
    EXPECT_EQ(KARMA_VIEWER::shown_karma_exact(), 0.0);
}

}  // namespace
