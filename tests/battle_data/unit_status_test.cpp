/*
 * Checks the arithmetic that turns a race record and a unit's passives into walk values,
 * parameters, a summed base value and key levels. The free functions are called directly on
 * hand-built records: passives go into a map by efficacy, sums are collected from that map, and
 * the sums are then applied to the race's own values. The last test takes the same path through a
 * human whose race and passives come from reloaded tables, with a refresh after the passives
 * change.
 */
#include "data/unit_status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "olib/pre_shared.h"

namespace {

using namespace orvik::Data;
using orvik::Info::raceinf_t;
using orvik::Info::Passive::EFFICACY_ID;
using orvik::Info::Passive::passiveinf_t;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;

// The single jump value feeds both the third and the fourth walk value, so a jump of 2 reads as 2,
// 2 at the end of the expected profiles.
raceinf_t walker(std::int8_t land, std::int8_t water, std::int16_t jump) {
    raceinf_t r = zero_record<raceinf_t>();
    r.id = 1;
    r.move_land = land;
    r.move_water = water;
    r.jump = jump;
    return r;
}

// Numbers not passed stay 0. Note that value comes before d, so a passive that fills d has to
// spell out value as well, as add_1 does with 2.0 and 14.
passiveinf_t passive(EFFICACY_ID efficacy, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0,
                     double value = 0.0, std::int32_t d = 0) {
    passiveinf_t p = zero_record<passiveinf_t>();
    p.efficacy = efficacy;
    p.a = a;
    p.b = b;
    p.c = c;
    p.d = d;
    p.value = value;
    return p;
}

// The map stores pointers into the vector, so the vector must outlive it. A braced list passed
// straight into a call lives until the end of that full expression, which is long enough for the
// calls below. Several passives with the same efficacy must all stay in the map: the 74 total
// counts both +5 and -20.
efficacy_map_t map_of(const std::vector<passiveinf_t>& passives) {
    efficacy_map_t map;
    for (const passiveinf_t& p : passives) map.emplace(p.efficacy, &p);
    return map;
}

// Both steps need the same map: the first collects flats and rates into sums, the second reads the
// map again for passives that override the result, such as movement_best and movement_one.
walk_profile profile_of(const raceinf_t& race, const std::vector<passiveinf_t>& passives) {
    const efficacy_map_t map = map_of(passives);
    walk_sums_t sums;
    sum_status_passives(map, race, sums);
    return apply_status_passives(map, race, sums);
}

TEST(UnitStatus, WalkProfileFromRaceAndMovementPassives) {
    const raceinf_t race = walker(4, 0, 2);
    const passiveinf_t move_1 = passive(EFFICACY_ID::movement_change, 1, 0);
    const passiveinf_t move_rate = passive(EFFICACY_ID::movement_change, 0, 1);
    const passiveinf_t best = passive(EFFICACY_ID::movement_best);
    const passiveinf_t one = passive(EFFICACY_ID::movement_one);
    const passiveinf_t heights = passive(EFFICACY_ID::height_change, 1, 2, 2);
    struct case_t {
        const char* what;
        std::vector<passiveinf_t> passives;
        walk_profile expected;
    };
    // Each value comes out as base x (1 + rate) + flat. In the height row A = 1, B = 2 and C = 2
    // give flats 2 and 4 and a rate of 1, so the jump of 2 becomes 2 x 2 + 2 = 6 and 2 x 2 + 4 =
    // 8.
    const case_t cases[] = {
        {"no passives", {}, {4, 0, 2, 2}},
        {"+1 on land; water stays 0", {move_1}, {5, 0, 2, 2}},
        {"rate 1 doubles land", {move_rate}, {8, 0, 2, 2}},
        {"66: both moves the larger, climbs at least 10", {move_1, best}, {5, 5, 10, 10}},
        {"6: a move above 0 becomes 1", {one}, {1, 0, 2, 2}},
        {"8: flats 2A and 2B, rates C - 1", {heights}, {4, 0, 6, 8}},
    };
    for (const case_t& c : cases) EXPECT_EQ(profile_of(race, c.passives), c.expected) << c.what;
    // A race that swims but cannot walk gains the movement passive on water only.
    EXPECT_EQ(profile_of(walker(0, 3, 2), {move_1}), (walk_profile {0, 4, 2, 2}));
    // The sum comes first and the override second: water goes from 3 to 4 and is then cut to 1,
    // while land stays at 0 because only a move above 0 is changed.
    EXPECT_EQ(profile_of(walker(0, 3, 2), {move_1, one}), (walk_profile {0, 1, 2, 2}));
}

TEST(UnitStatus, WalkValuesRoundUpFromHalfAndStayWithin127) {
    const raceinf_t race = walker(1, 0, 0);
    const efficacy_map_t none;
    // Puts the flat straight into the sums, with no passives to override it, so the result is the
    // race's land move of 1 plus flat after rounding and clamping. A flat of 299 gives 300, which
    // is clamped to 127.
    const auto land_with = [&](double flat) {
        walk_sums_t sums;
        sums.flat[walk_land] = flat;
        return apply_status_passives(none, race, sums)[walk_land];
    };
    EXPECT_EQ(land_with(-0.501), 0);  // 0.499
    EXPECT_EQ(land_with(-0.5), 1);    // 0.5
    EXPECT_EQ(land_with(0.9999), 2);  // 1.9999 counts as 2
    EXPECT_EQ(land_with(299), 127);
    EXPECT_EQ(land_with(-1000), 0);
    // Converting a double that is out of range, or NaN, to an integer is undefined in C++, so both
    // cases must be settled before the conversion.
    EXPECT_EQ(land_with(1e300), 127);
    EXPECT_EQ(land_with(std::nan("")), 0);
}

TEST(UnitStatus, LowRatio) {
    // The limit of one fifth is inclusive: 20 of 100 is low, 21 of 100 is not.
    EXPECT_TRUE(is_low_ratio(20, 100));
    EXPECT_TRUE(is_low_ratio(0, 100));
    EXPECT_FALSE(is_low_ratio(21, 100));
    // With a maximum of 0 there is no ratio, and the answer is false even when the current value
    // is 0 too.
    EXPECT_FALSE(is_low_ratio(5, 0));
    EXPECT_FALSE(is_low_ratio(0, 0));
    EXPECT_FALSE(is_low_ratio(std::nan(""), 100));
}

TEST(UnitStatus, ScaleValue) {
    struct case_t {
        double factor;
        float value;
        float expected;
    };
    // Here p is factor x value, and m is one less than the whole part of value. A factor below 1
    // must cost at least a point: 0.95 x 10 gives p = 9.5, which is cut to m = 9. With 0.1 x 5, p
    // = 0.5 is lifted to 1, but with 1.5 m is 0 and nothing is left.
    const case_t cases[] = {
        {0.5, 10.0f, 5.0f},   // p within 1..m
        {0.95, 10.0f, 9.0f},  // at least one whole point off: m = 9
        {0.5, 1.5f, 0.0f},    // m = 0
        {0.1, 5.0f, 1.0f},    // p below 1 with m = 4
        {2.0, 3.0f, 6.0f},
        {1.0, 3.0f, 3.0f},
        {2.0, -3.0f, -3.0f},  // never lowered
        {0.0, 3.0f, 0.0f},
        {-1.0, 3.0f, -3.0f},
        {-1.0, -3.0f, 0.99999988f},  // below 1 even when p is not
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(scale_value(c.factor, c.value), c.expected) << c.factor << " x " << c.value;
    }
}

TEST(UnitStatus, ParametersAtLevel) {
    raceinf_t race = walker(1, 0, 0);
    for (int i = 0; i < 4; ++i) {
        race.param_base[i] = 10.0f * (i + 1);
        race.param_growth[i] = 0.5f;
        race.param_add[i] = 1.0f;
        race.param_mul[i] = 2.0f;
    }
    // The race's bases are 10, 20, 30 and 40, so base + own is 11, 22, 33 and 44. At level 1 the
    // first value is (11 x 1 + 1) x 2 = 24; at level 3 with divisor 4 it is (11 x 2.5 + 1) x 2 =
    // 57.
    const std::array<float, 4> own {1, 2, 3, 4};
    // Level 1: growth does not count.
    EXPECT_EQ(parameters_at_level(race, own, 1, 1.0f), (std::array<float, 4> {24, 46, 68, 90}));
    // Level 3, divisor 4: ((base + own) x (2 x 0.5 + 1 + 0.5) + 1) x 2.
    EXPECT_EQ(parameters_at_level(race, own, 3, 4.0f), (std::array<float, 4> {57, 112, 167, 222}));
    // A divisor of 0 would make every value infinite: it counts as 1.
    EXPECT_EQ(parameters_at_level(race, own, 3, 0.0f), parameters_at_level(race, own, 3, 1.0f));
    EXPECT_EQ(parameters_at_level(race, own, 3, std::nanf("")), parameters_at_level(race, own, 3, 1.0f));
    // Floors of the first two.
    raceinf_t empty = walker(1, 0, 0);
    // Slot 0 keeps a multiplier of 0 and is lifted from 0 to 1. Slots 1 and 2 both compute to -5,
    // but only slot 1 has a floor, at 0.
    empty.param_base[1] = -5.0f;
    empty.param_mul[1] = 1.0f;
    empty.param_base[2] = -5.0f;
    empty.param_mul[2] = 1.0f;
    EXPECT_EQ(parameters_at_level(empty, {}, 1, 1.0f), (std::array<float, 4> {1, 0, -5, 0}));
}

TEST(UnitStatus, Efficacy74Total) {
    raceinf_t race = walker(1, 0, 0);
    race.base_value_74 = 100;
    const passiveinf_t plus = passive(EFFICACY_ID::base_value_74, 5);
    const passiveinf_t minus = passive(EFFICACY_ID::base_value_74, -20);
    const passiveinf_t other = passive(EFFICACY_ID::movement_change, 1000);
    // 100 + 5 - 20 = 85; the 1000 sits under another efficacy and does not count.
    EXPECT_EQ(efficacy_74_total(map_of({plus, minus, other}), race), 85);
    race.base_value_74 = -100;
    EXPECT_EQ(efficacy_74_total(map_of({plus}), race), 0);
    // The sum must be formed in a wider type or checked first, since adding to the largest int32
    // would overflow. It stops at that maximum, just as a negative total stops at 0.
    race.base_value_74 = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(efficacy_74_total(map_of({passive(EFFICACY_ID::base_value_74, 1 << 30)}), race),
              std::numeric_limits<std::int32_t>::max());
}

TEST(UnitStatus, PassiveKeyLevels) {
    const passiveinf_t base_1 = passive(EFFICACY_ID::movement_change, 10, 0, 11, 1.9);
    const passiveinf_t base_2 = passive(EFFICACY_ID::movement_change, 10, 12, 0, 0.5);  // 10 keeps 1
    const passiveinf_t add_1 = passive(EFFICACY_ID::movement_change, 11, 13, 0, 2.0, 14);
    const passiveinf_t add_2 = passive(EFFICACY_ID::movement_change, 12, 14, 0, -3.0);
    const passiveinf_t add_3 = passive(EFFICACY_ID::movement_change, 13, 0, 0, 1e300);
    // The null entry must be skipped. Base passives give a key the highest of their whole levels
    // (1.9 counts as 1, 0.5 as 0), while the added ones are summed on top, and the result is held
    // within -1 to 2.
    const std::vector<const passiveinf_t*> base {&base_1, nullptr, &base_2};
    const std::vector<const passiveinf_t*> added {&add_1, &add_2, &add_3};
    const key_levels_t levels = passive_key_levels(base, added);
    // 10: max(1, 0); 11: 1 + 2 = 3 -> 2; 12: 0 - 3 -> -1; 13: 2 + huge -> 2;
    // 14: 2 - 3 = -1. Zero values name no key.
    EXPECT_EQ(levels, (key_levels_t {{10, 1}, {11, 2}, {12, -1}, {13, 2}, {14, -1}}));
}

// The unit's own operations over its race record and collected passives.
TEST(UnitStatus, OfAPersistentUnit) {
    record_fixture_t f;
    raceinf_t race = walker(4, 0, 1);  // the table doubles the jump to 2
    race.id = 7;
    race.flags = orvik::Info::race_equips_class_20;
    race.base_value_74 = 50;
    for (int i = 0; i < 4; ++i) {
        race.param_base[i] = 10.0f;
        race.param_growth[i] = 1.0f;
        race.param_mul[i] = 1.0f;
    }
    f.put("btRace", std::vector {race});
    f.put("btMaster", std::vector<orvik::Info::Master::masterinf_t> {});
    // The owner is left at 0 here, so this passive is loaded but collected for no unit of race 7.
    f.put("btPassive", std::vector {passive(EFFICACY_ID::base_value_74, 5)});
    f.reload(orvik::Info::race_table());
    f.reload(orvik::Info::master_table());
    f.reload(orvik::Info::Passive::passive_table());
    auto human = orvik::pre_shared::make_shared<human_t>(7);
    EXPECT_EQ(human->compute_status(), (walk_profile {4, 0, 2, 2}));
    EXPECT_EQ(human->sum_efficacy_74(), 50);  // the passive belongs to owner 0, not to the unit
    EXPECT_EQ(human->compute_parameters()[0], 10.0f);

    passiveinf_t every_human = passive(EFFICACY_ID::movement_change, 1);
    every_human.owner = orvik::Info::Passive::owners::every_human;
    passiveinf_t own_74 = passive(EFFICACY_ID::base_value_74, 5);
    own_74.owner = 7;
    f.put("btPassive", std::vector {every_human, own_74});
    f.reload(orvik::Info::Passive::passive_table());
    // The unit keeps the passives it has collected, so after the table is reloaded it must drop
    // them before the new ones count. Then both owners apply: every_human raises land from 4 to 5,
    // and the passive owned by race 7 raises 50 to 55.
    human->refresh();
    EXPECT_EQ(human->compute_status(), (walk_profile {5, 0, 2, 2}));
    EXPECT_EQ(human->sum_efficacy_74(), 55);
    // The level the status reads: at level 3, k = 2 with the default divisor.
    human->level_state.level.value = 3;
    EXPECT_EQ(human->compute_parameters()[0], 10.0f * (2.0f + 1.0f + 2.0f / level_divisor()));
    human.reset();
    // The refresh may have left the old passives in the release bin; emptying it keeps them from
    // reaching a later test.
    orvik::Data::empty_the_trash();
}

}  // namespace
