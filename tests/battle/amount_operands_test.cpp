// The amount operands of a gauge-changing row: the plain, drawn, chosen and
// ley-line modes of the factors, and the base read from a unit by the
// descriptor's source kind and flags (gauges, status values, the losses
// dealt so far, the skill's cost, heights, ley-line counts).
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "battle/hit_fixture.h"
#include "battle/logic/amount_operands.h"
#include "battle/logic/reimyaku.h"

namespace {

using namespace hit_test;
using Info::Active::EFFICACY_ID;
using Logic::amount_operands_t;

constexpr gameid::RACE_ID boss = 0x21000030;  // a boss-class race
constexpr gameid::RACE_ID flier = 0x21000031;  // flies
constexpr gameid::RACE_ID wader = 0x21000032;  // climbs less on water

// The amount descriptor: gauge kind, gauge flags, source kind, source flags.
constexpr std::int32_t descriptor(std::uint8_t gauge, std::uint8_t source, std::uint8_t source_flags = 0) {
    return static_cast<std::int32_t>(gauge | (source << 16) | (static_cast<std::uint32_t>(source_flags) << 24));
}

activeinf_t operand_row(std::uint32_t modifier_flags, std::int32_t condition, std::initializer_list<double> r = {}) {
    auto row = row_of(EFFICACY_ID::damage, 0, condition);
    row.modifier_flags = modifier_flags;
    std::size_t i = 0;
    for (const double v : r) row.modifier[i++] = v;
    return row;
}

class AmountOperandsTest : public ::testing::Test {
public:
    AmountOperandsTest() {
        w.world.races[1].param_base[2] = 7.0f;  // foe: status values 3 and 4
        w.world.races[1].param_base[3] = 9.0f;
        auto boss_race = race_record(boss, 0x20);
        w.world.races.push_back(boss_race);
        w.world.races.push_back(race_record(flier));
        w.world.races.push_back(race_record(wader));
        auto lower_on_water = passive_record(wader, Info::Passive::EFFICACY_ID::height_change, 0, -1);
        lower_on_water.c = 1;
        w.world.passives = {open_passive(flier, Info::Passive::EFFICACY_ID::flies), lower_on_water};
        w.load();
        hero_unit = w.world.add_human(hero, {2, 2});
    }

    work_t& record_of(const std::shared_ptr<Logic::active_computer_t>& c, Logic::unit_t& unit) {
        return *c->work_of(unit);
    }

    hit_world_t w;
    std::shared_ptr<Logic::human_t> hero_unit;
};

TEST_F(AmountOperandsTest, PlainAndChosenFactors) {
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *foe_unit);
    const double nan = std::nan("");
    struct case_t {
        const char* name;
        std::uint32_t flags;
        std::initializer_list<double> r;
        double factor1, factor2, addition1, addition2;
    };
    const case_t cases[] = {
        {"plain", 0x00, {2, 3, 4}, 2, 3, 0, 0},
        {"plain with both additions", 0x06, {2, 3, 4}, 2, 3, 4, 4},
        {"by the acting human's class", 0x10, {5, 6, 7}, 5, 0, 0, 0},
        {"by class into the second slot", 0x50, {5, 6, 7}, 0, 5, 0, 0},
        {"a chosen factor that is not a number", 0x10, {nan, 6, 7}, 0, 0, 0, 0},
        {"chosen rows take no additions", 0x16, {5, 6, 7}, 5, 0, 0, 0},
    };
    for (const case_t& k : cases) {
        const amount_operands_t o = c->evaluate_operands(operand_row(k.flags, descriptor(1, 1), k.r), t, *c->acting);
        EXPECT_EQ(o.factor1, k.factor1) << k.name;
        EXPECT_EQ(o.factor2, k.factor2) << k.name;
        EXPECT_EQ(o.addition1, k.addition1) << k.name;
        EXPECT_EQ(o.addition2, k.addition2) << k.name;
        EXPECT_EQ(o.base, 100.0) << k.name;
    }

    // Chosen by an enemy's class: the ordinary unit's column.
    auto other = w.world.add_enemy(foe, {3, 3});
    auto by_foe = w.computer_for(*foe_unit, {3, 3});
    const auto o = by_foe->evaluate_operands(operand_row(0x10, descriptor(1, 1), {5, 6, 7}),
                                             record_of(by_foe, *other), *by_foe->acting);
    EXPECT_EQ(o.factor1, 6.0);
}

TEST_F(AmountOperandsTest, DrawnFactors) {
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *foe_unit);
    bool fractional = false;
    std::set<double> wholes;
    for (int i = 0; i < 300; ++i) {
        const auto real = c->evaluate_operands(operand_row(0x08, descriptor(1, 1), {10, 20}), t, *c->acting);
        EXPECT_GE(real.factor1, 10.0);
        EXPECT_LT(real.factor1, 20.0);
        EXPECT_EQ(real.factor2, 0.0);
        fractional |= real.factor1 != std::floor(real.factor1);
        // With 0x40 and the second gauge: a whole number, both ends included.
        const auto whole = c->evaluate_operands(operand_row(0x48, descriptor(2, 1), {10, 20}), t, *c->acting);
        EXPECT_EQ(whole.factor1, 0.0);
        EXPECT_EQ(whole.factor2, std::floor(whole.factor2));
        wholes.insert(whole.factor2);
    }
    EXPECT_TRUE(fractional);
    EXPECT_EQ(*wholes.begin(), 10.0);
    EXPECT_EQ(*wholes.rbegin(), 20.0);
    EXPECT_EQ(wholes.size(), 11u);
    // 0x40 with the life gauge draws a real into the second slot.
    const auto real = c->evaluate_operands(operand_row(0x48, descriptor(1, 1), {10.25, 10.5}), t, *c->acting);
    EXPECT_GE(real.factor2, 10.25);
    EXPECT_LT(real.factor2, 10.5);
    // Equal bounds give that bound.
    EXPECT_EQ(c->evaluate_operands(operand_row(0x08, descriptor(1, 1), {4, 4}), t, *c->acting).factor1, 4.0);
}

TEST_F(AmountOperandsTest, TheBaseBySourceKindAndFlags) {
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *foe_unit);
    foe_unit->set_life(60.0f);
    foe_unit->set_second_gauge(5.0f);
    hero_unit->set_life(80.0f);
    namespace f = Logic::amount_source_flags;
    struct case_t {
        const char* name;
        std::int32_t descriptor;
        double base;
    };
    const case_t cases[] = {
        {"life now", descriptor(1, 1), 60},
        {"life before the action", descriptor(1, 1, f::before), 100},
        {"the maximum wins over before", descriptor(1, 1, f::maximum | f::before), 100},
        {"the acting unit's life", descriptor(1, 1, f::acting), 80},
        {"the target wins over the acting unit", descriptor(1, 1, f::acting | f::target), 60},
        {"second gauge now", descriptor(2, 2), 5},
        {"second gauge maximum", descriptor(2, 2, f::maximum), 20},
        {"status value 3", descriptor(1, 3), 7},
        {"status value 4", descriptor(1, 4), 9},
        {"an unlisted kind reads life", descriptor(1, 7), 60},
        {"kind 0 reads life", descriptor(1, 0), 60},
        {"no ley lines held by the foe's class", descriptor(1, ' '), 0},
    };
    for (const case_t& k : cases)
        EXPECT_EQ(c->evaluate_operands(operand_row(0, k.descriptor), t, *c->acting).base, k.base) << k.name;
}

TEST_F(AmountOperandsTest, TheSkillsSecondGaugeCost) {
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto input = w.input_for(*hero_unit, poke, {2, 3});
    auto use = Logic::make_skill_use(poke);
    use.cost.gauge = 6;
    ASSERT_TRUE(input->set_skill(use));
    input->set_target({2, 3});
    auto c = Logic::make_active_computer(*input, 0);
    EXPECT_EQ(c->evaluate_operands(operand_row(0, descriptor(1, '#')), record_of(c, *foe_unit), *c->acting).base, 6.0);
}

TEST_F(AmountOperandsTest, LossesDealtSoFar) {
    auto a = w.world.add_enemy(foe, {2, 3});
    auto b = w.world.add_enemy(foe, {3, 3});
    auto d = w.world.add_enemy(foe, {4, 3});
    auto healed = w.world.add_enemy(foe, {5, 3});
    auto untouched = w.world.add_enemy(foe, {1, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    healed->set_life(50.0f);
    for (Logic::unit_t* u : {a.get(), b.get(), d.get(), healed.get(), untouched.get()}) (void)record_of(c, *u);
    a->set_life(95.0f);
    d->set_life(88.0f);
    untouched->set_life(10.0f);  // not affected: not counted
    for (Logic::unit_t* u : {a.get(), b.get(), d.get()}) record_of(c, *u).affected = 1;
    const auto all = operand_row(0, descriptor(1, '!'));
    work_t& t = record_of(c, *a);

    EXPECT_FALSE(c->any_hit(all.condition));
    EXPECT_EQ(c->evaluate_operands(all, t, *c->acting).base, 17.0);
    record_of(c, *b).result = 1;
    EXPECT_TRUE(c->any_hit(all.condition));

    // A unit healed above its start gives a negative share; losses are
    // counted within 0..maximum.
    record_of(c, *healed).affected = 1;
    healed->set_life(70.0f);
    EXPECT_EQ(c->evaluate_operands(all, t, *c->acting).base, -3.0);
    d->set_life(-40.0f);
    EXPECT_EQ(c->evaluate_operands(all, t, *c->acting).base, 85.0);

    // 0x22: only the given unit.
    const auto one = operand_row(0, descriptor(1, '"'));
    EXPECT_EQ(c->evaluate_operands(one, t, *c->acting, a->key()).base, 5.0);
    EXPECT_EQ(c->evaluate_operands(one, t, *c->acting, untouched->key()).base, 0.0);
}

TEST_F(AmountOperandsTest, HeightsTimesLife) {
    // The foe's height limit on land is its race's doubled jump.
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto wet = w.world.add_enemy(wader, {3, 3});
    auto dry = w.world.add_enemy(wader, {5, 3});
    auto flying = w.world.add_enemy(flier, {4, 3});
    w.field.cells[3 * 6 + 3] = Info::Terrain::terrain_water;
    auto c = w.computer_for(*hero_unit, {2, 3});
    ASSERT_EQ(foe_unit->movement()[2], 4);
    ASSERT_EQ(wet->movement()[2], 4);
    ASSERT_EQ(wet->movement()[3], 2);
    foe_unit->set_life(50.0f);
    struct case_t {
        const char* name;
        Logic::unit_t* unit;
        double r4;
        double base;
    };
    const case_t cases[] = {
        {"six steps over four: one", foe_unit.get(), 3.0, 50},
        {"the fixed height rounds r4 + 0.5 down", foe_unit.get(), 3.4, 50},
        {"ten steps over four: three", foe_unit.get(), 5.0, 150},
        {"a height limit at the height gives 0", foe_unit.get(), 2.0, 0},
        {"a height limit above it gives 0", foe_unit.get(), 1.0, 0},
        {"on water the water limit counts", wet.get(), 2.0, 100},
        {"on land the land limit", dry.get(), 2.0, 0},
        {"a flying unit gives 0", flying.get(), 5.0, 0},
    };
    for (const case_t& k : cases) {
        const auto row = operand_row(0, descriptor(1, '%'), {0, 0, 0, 0, k.r4});
        EXPECT_EQ(c->evaluate_operands(row, record_of(c, *k.unit), *c->acting).base, k.base) << k.name;
    }
    // A unit that has not moved fell no height.
    EXPECT_EQ(c->evaluate_operands(operand_row(0, descriptor(1, '$')), record_of(c, *foe_unit), *c->acting).base, 0.0);
}

TEST_F(AmountOperandsTest, LeyLineMode) {
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto boss_unit = w.world.add_enemy(boss, {3, 3});
    // A level-2 ley line the enemies hold under the foe, a level-3 one they
    // hold elsewhere, and a level-1 one the humans hold.
    auto under = Logic::reimyaku_t::create(
        {1, Logic::ley_kind_of(2, 2), Logic::ley_held_side2, 2, 3, 3, 4});
    auto far = Logic::reimyaku_t::create({2, Logic::ley_kind_of(3, 2), Logic::ley_held_side2, 0, 5, 2, 6});
    auto ours = Logic::reimyaku_t::create({3, Logic::ley_kind_of(1, 1), Logic::ley_held_side1, 3, 3, 4, 4});
    const Logic::ley_totals_t enemies = Logic::ley_lines_of_class(2);
    EXPECT_EQ(enemies.count, 2);
    EXPECT_EQ(enemies.strength, 5) << "a ley line over four cells counts once";

    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *foe_unit);
    work_t& on_ours = record_of(c, *boss_unit);
    const std::initializer_list<double> r = {1, 2, 10, 30, 40};
    // The foe's class holds its cell: r3; then r0 for an ordinary source unit.
    auto o = c->evaluate_operands(operand_row(0x20, descriptor(1, 1), r), t, *c->acting);
    EXPECT_EQ(o.factor1, 30.0);
    EXPECT_EQ(o.factor2, 1.0);
    EXPECT_EQ(o.base, 100.0) << "the base still comes from the source kind";
    // The boss stands on a ley line of the other class: r4, and r1 as a
    // boss-class source.
    o = c->evaluate_operands(operand_row(0x20, descriptor(1, 1), r), on_ours, *c->acting);
    EXPECT_EQ(o.factor1, 40.0);
    EXPECT_EQ(o.factor2, 2.0);
    // Source ' ': the base is r0 (r1 for a boss) plus r2 times the strength
    // of the class's ley lines; factor2 is 0.
    o = c->evaluate_operands(operand_row(0x20, descriptor(1, ' '), r), t, *c->acting);
    EXPECT_EQ(o.base, 1.0 + 10.0 * 5);
    EXPECT_EQ(o.factor2, 0.0);
    o = c->evaluate_operands(operand_row(0x20, descriptor(1, ' '), r), on_ours, *c->acting);
    EXPECT_EQ(o.base, 2.0 + 10.0 * 5);
    // Without the mode, ' ' counts the ley lines of the source unit's class.
    EXPECT_EQ(c->evaluate_operands(operand_row(0, descriptor(1, ' ')), t, *c->acting).base, 2.0);
    EXPECT_EQ(c->evaluate_operands(operand_row(0, descriptor(1, ' ', 0x02)), t, *c->acting).base, 1.0);
}

}  // namespace
