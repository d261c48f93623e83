// The previews of an action before it is chosen: the passive bonuses of a
// damage skill, the resistance levels to its conditions, the targets' life
// after its other rows by a forecast that leaves the battle as it found it,
// and where a leap leaves its user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <tuple>
#include <vector>

#include "battle/command/unit_previews.h"
#include "battle/hit_fixture.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/logic/action_previews.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/condition_triggers.h"
#include "battle/logic/active_moves.h"
#include "battle/logic/gauge_changes.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/time_stop_view.h"
#include "battle/logic/unit_registry.h"
#include "battle/logic/world.h"
#include "battle/presentation/invert_units.h"
#include "battle/presentation/time_stop_view.h"
#include "data/stock_items.h"

namespace {

using namespace hit_test;
using ACTIVE = Info::Active::EFFICACY_ID;
namespace flags = Info::Active::flags;

// The fixture's constructor gives this race a life of 20, the base of the gauge figures below:
// half life is 10, and the +20 of bolster makes the maximum 40.
constexpr gameid::RACE_ID frail = 0x21000040;  // life 20
// Rows made by storm_row share this one id, so the rows a test lists together form a single skill
// whose effects are weighed together.
constexpr gameid::SKILL_ID storm = 0x20000040;
// The turns range from 2 to 5 instead of being fixed, and daze below has a chance of 0.5, so that
// giving these conditions leaves something to chance. The snapshots of the generators and streak
// records can then show whether a forecast used up any draws.
constexpr Info::CONDITION_ID bolster = 0x29000600;  // life maximum +20, 2 to 5 turns
constexpr Info::CONDITION_ID daze = 0x29000601;     // at even odds
constexpr Info::CONDITION_ID halt = 0x29000602;     // stops time
constexpr std::uint8_t previewed = 0x20;            // flags A of a previewed passive's condition

// A row of the storm: one enemy beside the actor.
activeinf_t storm_row(ACTIVE efficacy, std::int32_t condition, std::uint32_t flags = 0) {
    auto row = skill_row(storm, cross_range, Range::range_it);
    row.efficacy = efficacy;
    // The meaning of this field depends on the efficacy. It holds a condition id for condition and
    // cure rows, a gauge number for damage and restore rows, the distance for a leap, and the
    // linked skill's id for a queued follow-up.
    row.condition = condition;
    row.flags = flags;
    return row;
}

// A damage row on life (the first byte of its descriptor 1) or on the
// second gauge (2).
activeinf_t damage_row(std::uint8_t gauge = 1) { return storm_row(ACTIVE::damage, gauge); }

// A passive of the owner that the previews weigh: its condition has flags A
// bit 0x20 and holds for any skill and element.
Info::Passive::passiveinf_t bonus_passive(std::int32_t owner, EFFICACY_ID efficacy, double value,
                                          std::uint8_t flags_a = previewed, double required = 0.0) {
    auto p = open_passive(owner, efficacy, value);
    // Flags A sit in bits 16 to 23 of b, so 0x20 is stored as 0x00200000. The shift is done on an
    // unsigned value so that a high flag bit cannot overflow a signed integer.
    p.b = static_cast<std::int32_t>(static_cast<std::uint32_t>(flags_a) << 16);
    // The id of a condition the owner must hold for the passive to count, carried as a double,
    // which represents a 32-bit id exactly. The default 0.0 asks for no condition.
    p.value2 = required;
    return p;
}

// The battle's world with the holds that stop time.
class lock_world_t final : public Logic::world_t {
public:
    // Only a reference to the terrain is kept, so the field passed in must outlive this world. The
    // tests pass the fixture's own field.
    explicit lock_world_t(Info::Terrain::terraininf_t& field) : field_(field) {}
    Info::Terrain::terraininf_t& terrain() const override { return field_; }
    std::int32_t stage_level() const override { return 1; }
    const Info::difficultyinf_t& difficulty_record() const override { return difficulty_; }
    std::int32_t script_mode() const override { return 0; }
    std::int32_t round_count() const override { return 1; }
    std::int32_t outcome() const override { return 0; }
    bool set_outcome(std::int32_t, std::uint8_t, bool) override { return false; }
    std::shared_ptr<Logic::unit_t> acting_unit() const override { return nullptr; }
    void link_units(std::int32_t, std::int32_t) override {}
    // A hold counts only while someone still owns its object. Expired entries stay in the vector
    // and are skipped here, so nobody has to unregister a lock: releasing the object ends the
    // hold.
    bool has_live_locks() const override {
        return std::any_of(locks_.begin(), locks_.end(), [](const auto& lock) { return !lock.expired(); });
    }
    // Stored as a weak pointer, so the world itself never keeps time stopped. The caller has to
    // keep the object alive for as long as the hold should last.
    void add_lock(std::shared_ptr<void> object) override { locks_.push_back(object); }
    Logic::drop_pools_t& drop_pools() override { return pools_; }
    const Logic::drop_pools_t& drop_pools() const override { return pools_; }
    const Logic::rates_3_t& drop_chances() const override { return rates_; }
    const Logic::rates_3_t& drop_factors_a() const override { return rates_; }
    const Logic::rates_3_t& drop_factors_b() const override { return rates_; }
    void add_loot_item(gameid::ITEM_ID, std::int32_t) override {}
    Logic::valet_rounds_t& valet_rounds() override { return rounds_; }
    const Logic::valet_rounds_t& valet_rounds() const override { return rounds_; }

private:
    Info::Terrain::terraininf_t& field_;
    Info::difficultyinf_t difficulty_ = zero_record<Info::difficultyinf_t>();
    std::vector<std::weak_ptr<void>> locks_;
    Logic::drop_pools_t pools_;
    Logic::rates_3_t rates_{};
    Logic::valet_rounds_t rounds_;
};

// Everything of a unit that an action may change.
struct unit_state_t {
    gameid::UNIT_ID key;
    cell_t cell;
    std::int32_t facing;
    float life, second, max_life, max_second;
    std::int32_t down;
    bool keep_up;
    double charge;
    bool tallies;
    std::vector<std::tuple<Info::CONDITION_ID, std::int32_t, std::int32_t, bool>> conditions;
    std::map<gameid::ITEM_ID, std::int32_t> held;
    std::int32_t uses;
    // These stay at -1 for units that are not enemies, so both snapshots of such a unit agree.
    std::int32_t attacked, roused, captured;
    std::int32_t marker_x = 0, marker_z = 0;
    std::size_t linked = 0;

    auto tie() const {
        return std::tie(key, cell.x, cell.z, facing, life, second, max_life, max_second, down, keep_up, charge, tallies,
                        conditions, held, uses, attacked, roused, captured, marker_x, marker_z, linked);
    }
    bool operator==(const unit_state_t& other) const { return tie() == other.tie(); }
};

// GoogleTest prints both states through this operator when an EXPECT_EQ on them fails. The hex
// manipulator sticks to the stream, so each id is followed by a switch back to decimal before the
// next number.
std::ostream& operator<<(std::ostream& out, const unit_state_t& s) {
    out << std::hex << s.key << std::dec << " at " << s.cell.x << "," << s.cell.z << " facing " << s.facing << " gauges "
        << s.life << "/" << s.max_life << " " << s.second << "/" << s.max_second << " down " << s.down << " keep_up "
        << s.keep_up << " charge " << s.charge << " tallies " << s.tallies << " uses " << s.uses << " alert "
        << s.attacked << s.roused << s.captured << " marker " << s.marker_x << "," << s.marker_z << " linked " << s.linked
        << " conditions";
    for (const auto& [id, remaining, elapsed, holder] : s.conditions)
        out << " " << std::hex << id << std::dec << ":" << remaining << "/" << elapsed << (holder ? "+holder" : "");
    return out;
}

// The braces fill the struct by position, so reordering the fields of unit_state_t means
// reordering this list as well. The conditions and held items start empty and are filled below,
// while the marker and link counts keep their default of 0 unless the unit has any.
unit_state_t state_of(Logic::unit_t& unit) {
    const auto [life, second] = unit.gauges();
    unit_state_t s{unit.key(), unit.cell(), unit.facing(), life, second, unit.status()[0], unit.status()[1],
                   unit.down_state(), unit.keep_up, unit.charge, unit.has_turn_tallies(), {}, {}, unit.use_count(storm),
                   -1, -1, -1};
    // Only the presence of a holder is recorded, not its address, next to the remaining and
    // elapsed turns.
    for (const auto& [key, entry] : unit.conditions())
        s.conditions.emplace_back(key, entry.remaining, entry.elapsed, entry.holder != nullptr);
    // Sorted so that a condition taken off and put back compares equal even if the container then
    // yields its entries in another order.
    std::sort(s.conditions.begin(), s.conditions.end());
    s.held.insert(unit.held_items().begin(), unit.held_items().end());
    // Expired links are not counted, so a link that dies during a forecast lowers the number even
    // if its weak pointer stays in the list.
    for (const auto& linked : unit.linked_units) s.linked += linked.expired() ? 0 : 1;
    if (unit.home_marker) {
        s.marker_x = unit.home_marker->cell.x;
        s.marker_z = unit.home_marker->cell.z;
    }
    if (auto* enemy = dynamic_cast<Logic::enemy_t*>(&unit)) {
        s.attacked = enemy->attacked;
        s.roused = enemy->roused;
        s.captured = enemy->captured;
    }
    return s;
}

// The whole battle as far as an action reaches it: every unit, the ley
// lines, the holds on time, the stock and the draws the generators and the
// condition chances' streak records would give next.
struct battle_state_t {
    std::vector<unit_state_t> units;
    std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t>> ley_lines;
    bool locked = false;
    std::size_t stock = 0;
    std::vector<std::uint32_t> draws;
    std::vector<bool> chances;

    bool operator==(const battle_state_t&) const = default;
};

// Part by part, so that a difference names what changed.
void expect_same(const battle_state_t& after, const battle_state_t& before) {
    ASSERT_EQ(after.units.size(), before.units.size());
    for (std::size_t i = 0; i < before.units.size(); ++i) EXPECT_EQ(after.units[i], before.units[i]);
    EXPECT_EQ(after.ley_lines, before.ley_lines);
    EXPECT_EQ(after.locked, before.locked) << "the holds on time";
    EXPECT_EQ(after.stock, before.stock);
    EXPECT_EQ(after.draws, before.draws) << "the warp's and the durations' generators";
    EXPECT_EQ(after.chances, before.chances) << "the condition chances' streak records";
}

battle_state_t state_of_battle(const Logic::world_t& world) {
    battle_state_t s;
    for (Logic::unit_t* unit : Logic::all_units()) s.units.push_back(state_of(*unit));
    for (Logic::reimyaku_t* line : Logic::all_reimyaku())
        s.ley_lines.emplace_back(line->id(), line->first_claim(), line->second_claim(), line->mark());
    s.locked = world.has_live_locks();
    s.stock = orvik::Data::stock().entries().size();
    // Copies: reading the next draws leaves the originals as they are.
    for (orvik::random_t engine : {Logic::warp_engine(), Logic::duration_engine()})
        for (int i = 0; i < 3; ++i) s.draws.push_back(engine.next());
    for (const std::int32_t team : {0, 1}) {
        // Declared with plain auto to get a copy of the team's table. A reference would let the
        // six draws below advance the battle's own streak records, and the act of taking a
        // snapshot would change what it measures.
        auto table = Logic::chance_table(Logic::chance_kind_t::condition, team);
        for (int i = 0; i < 6; ++i) s.chances.push_back(table.draw(0.5));
    }
    return s;
}

class ActionPreviewsTest : public ::testing::Test {
public:
    // Runs before each test and only fills the tables; nothing is loaded until start(). A
    // condition here is both an entry in w.conditions, with its turns and chance, and the owner of
    // passives filed under its id.
    ActionPreviewsTest() {
        w.world.races.push_back(race_record(frail, 0, 20.0f));
        auto stronger = open_passive(bolster, EFFICACY_ID::parameter_modifier, 0.0, 1);
        // The amount added to the life maximum: 20 + 20 = 40 for a frail unit holding bolster.
        stronger.value2 = 20.0;
        w.world.passives.push_back(stronger);
        w.world.passives.push_back(open_passive(daze, EFFICACY_ID::damage_bonus));
        w.world.passives.push_back(open_passive(halt, EFFICACY_ID::damage_bonus));
        w.conditions.push_back(timed_condition(bolster, 2, 5));
        w.conditions.push_back(timed_condition(daze, 3, 3, 0.5f));
        w.conditions.push_back(timed_condition(halt, 1, 1));
        // Applies to the entry pushed last, so it has to follow the line for halt directly.
        w.conditions.back().flags = Logic::condition_flags::time_stop;
    }

    // The storm's rows, after the given ones.
    void storm_rows(std::initializer_list<activeinf_t> rows) {
        for (const activeinf_t& row : rows) w.world.actives.push_back(row);
    }
    // Call this after the test has added its races, passives, conditions and rows, since w.load()
    // runs here and the hero is created from the loaded data. Enemies are added afterwards.
    void start(Logic::cell_t hero_cell = {2, 2}) {
        w.load();
        hero_unit = w.world.add_human(hero, hero_cell);
    }
    // Builds the skill use afresh and previews it for the hero, so start() must have run; before
    // that hero_unit is null.
    std::vector<Logic::gauge_preview_t> preview(const Logic::skill_cost_t& cost = {}) {
        Logic::skill_use_t use = Logic::make_skill_use(storm);
        use.cost = cost;
        return Logic::gauge_preview(*hero_unit, use);
    }

    hit_world_t w;
    std::shared_ptr<Logic::human_t> hero_unit;
};

// --- gauge preview ---------------------------------------------------------------

TEST_F(ActionPreviewsTest, AGaugePreviewLeavesTheBattleAsItFoundIt) {
    // The rows cover many kinds of change at once: conditions given and cured, units moved, turn
    // order shifted, time stopped. The damage row on life comes last and is needed, because a
    // skill without one yields no entries and the test would then prove nothing.
    storm_rows({storm_row(ACTIVE::condition, bolster, flags::hostile), storm_row(ACTIVE::condition, daze, flags::hostile),
                storm_row(ACTIVE::condition, halt), storm_row(ACTIVE::knockback, 1), storm_row(ACTIVE::move_to_cell, 0),
                storm_row(ACTIVE::turn_shift, 30), storm_row(ACTIVE::cure, Logic::links_b_condition), damage_row()});
    w.world.passives.push_back(open_passive(Logic::links_b_condition, EFFICACY_ID::damage_bonus));
    w.conditions.push_back(timed_condition(Logic::links_b_condition, 4, 4));
    Logic::TimeStopView.install(orvik::Battle::View::make_time_stop_view());
    auto world = std::make_shared<lock_world_t>(w.field);
    // The published world and the installed time stop view are shared beyond this test, so both
    // are taken back at its end.
    Logic::publish_world(world);
    start();
    auto struck = w.world.add_enemy(frail, {2, 3});
    auto bystander = w.world.add_enemy(frail, {4, 4});
    // Values away from their defaults, here and in the next two lines, so that a forecast that
    // reset them instead of restoring them would show up in the comparison.
    struck->set_life(10.0f);
    struck->charge = 12.5;
    struck->home_marker = Logic::make_home_marker(*struck, w.field);
    // The struck one is linked to the hero by a condition the storm cures.
    std::shared_ptr<Logic::condition_holder_t> link;
    ASSERT_TRUE(struck->add_condition(Info::find_conditioninf(Logic::links_b_condition), 4, false, &link));
    link->list_b.push_back(hero_unit);
    hero_unit->linked_units.push_back(struck);
    // Gives up the test's own reference to the holder. If it were kept, the holder would stay
    // alive here even when the cure removed the condition, and a broken link could go unseen.
    link.reset();
    (void)bystander->add_condition(Info::find_conditioninf(bolster), 4);
    const auto line = Logic::reimyaku_t::create({701, 0x900010, 0, 2, 4, 2, 4});
    const battle_state_t before = state_of_battle(*world);

    const auto entries = preview();

    // The bystander at {4, 4} gets an entry as well, although it does not stand beside the hero at
    // {2, 2}.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, struck->key());
    EXPECT_EQ(entries[0].life_before, 10.0f);
    EXPECT_EQ(entries[0].max_before, 20.0f);
    // The share of life is kept when the maximum grows: 10 / 20 is one half, and half of 40 is 20.
    // The damage row itself takes nothing off this figure.
    EXPECT_EQ(entries[0].life_after, 20.0f) << "10 of 20 with the maximum raised to 40";
    EXPECT_EQ(entries[1].key, bystander->key());
    expect_same(state_of_battle(*world), before);
    EXPECT_TRUE(orvik::Battle::View::invert_field_holder().expired());

    // The same storm carried out does change the battle.
    auto input = w.input_for(*hero_unit, storm, {2, 3});
    (void)Logic::run_active(*input, nullptr, 0);
    // This is the counter-check. Had the rows no effect at all, the comparison above would pass
    // for the wrong reason, so the same skill must now move the target, give it bolster and stop
    // time.
    EXPECT_NE(struck->cell(), (cell_t{2, 3}));
    EXPECT_TRUE(struck->has_condition(bolster));
    EXPECT_TRUE(world->has_live_locks()) << "the time stop holds";
    input.reset();
    Logic::publish_world({});
    Logic::TimeStopView.install(nullptr);
}

// A forecast gives a time stop's condition but makes nothing of what a time
// stop shows or holds.
TEST_F(ActionPreviewsTest, AForecastStartsNoTimeStop) {
    Logic::TimeStopView.install(orvik::Battle::View::make_time_stop_view());
    auto world = std::make_shared<lock_world_t>(w.field);
    Logic::publish_world(world);
    start();
    // Both passes make the same call and differ only in the open scope. The condition is expected
    // either way, while the lock and the inverted field may exist only in the pass without a
    // forecast.
    for (const bool forecast : {true, false}) {
        auto c = w.computer_for(*hero_unit, {2, 2});
        // Declared outside the if so that the scope stays open until the end of the pass, past the
        // checks and the removal of the condition.
        std::shared_ptr<Logic::forecast_scope_t> scope;
        if (forecast) scope = Logic::open_forecast_scope();
        // The always_hit flag keeps a miss from deciding the result, so both passes give the
        // condition for certain.
        c->compute_condition(storm_row(ACTIVE::condition, halt, flags::always_hit), {c->acting}, 1);
        EXPECT_TRUE(hero_unit->has_condition(halt)) << "forecast " << forecast;
        EXPECT_EQ(world->has_live_locks(), !forecast) << "forecast " << forecast;
        EXPECT_EQ(orvik::Battle::View::invert_field_holder().expired(), forecast) << "forecast " << forecast;
        (void)hero_unit->remove_condition(halt);
        // The pass's inputs are dropped together with its condition, so the second pass starts
        // without anything left over from the first.
        w.inputs.clear();
        w.input.reset();
    }
    Logic::publish_world({});
    Logic::TimeStopView.install(nullptr);
}

TEST_F(ActionPreviewsTest, TheLifeAfterFollowsTheOtherRowsOnly) {
    struct case_t {
        const char* name;
        std::vector<activeinf_t> rows;
        float life;       // the target's life before; unset for none
        float before;     // life before as previewed
        float after;      // life after
    };
    auto defeat = storm_row(ACTIVE::instant_defeat, 0);
    defeat.effect_flags = 0x04;  // the life goes to 0
    // In the last case 10 of 20 becomes 20 of 40. In the first, 15 stays 15, because the damage
    // row makes the skill eligible for a preview but its own damage is not part of the predicted
    // life.
    const std::vector<case_t> cases{
        {"damage only: unchanged", {damage_row()}, 15.0f, 15.0f, 15.0f},
        {"an unset life previews its maximum", {damage_row()}, Logic::gauge_unset, 20.0f, 20.0f},
        {"a defeat previews 0", {defeat, damage_row()}, 15.0f, 15.0f, 0.0f},
        {"a raised maximum rescales", {storm_row(ACTIVE::condition, bolster), damage_row()}, 10.0f, 10.0f, 20.0f},
    };
    for (const case_t& k : cases) {
        // Each case builds its own world, so rows, life and conditions from one case cannot leak
        // into the next. The fixture's w is left unloaded here.
        hit_world_t fresh;
        fresh.world.races.push_back(race_record(frail, 0, 20.0f));
        auto stronger = open_passive(bolster, EFFICACY_ID::parameter_modifier, 0.0, 1);
        stronger.value2 = 20.0;
        fresh.world.passives.push_back(stronger);
        fresh.conditions.push_back(timed_condition(bolster, 2, 2));
        for (const activeinf_t& row : k.rows) fresh.world.actives.push_back(row);
        fresh.load();
        auto actor = fresh.world.add_human(hero, {2, 2});
        auto target = fresh.world.add_enemy(frail, {2, 3});
        if (k.life != Logic::gauge_unset) target->set_life(k.life);
        const auto entries = Logic::gauge_preview(*actor, Logic::make_skill_use(storm));
        ASSERT_EQ(entries.size(), 1u) << k.name;
        EXPECT_EQ(entries[0].life_before, k.before) << k.name;
        EXPECT_EQ(entries[0].life_after, k.after) << k.name;
        EXPECT_EQ(entries[0].max_before, 20.0f) << k.name;
        // The remaining checks look at the unit itself: after a predicted defeat it still has its
        // life and stands, and after a predicted bolster it does not hold the condition. For the
        // unset case life() reads as the maximum, 20.
        EXPECT_EQ(target->life(), k.before) << k.name;
        EXPECT_EQ(target->down_state(), 0) << k.name;
        EXPECT_FALSE(target->has_condition(bolster)) << k.name;
    }
}

TEST_F(ActionPreviewsTest, ASkillWithoutALifeRowGivesNoEntries) {
    // Bolster would alter the life maximum and the other two rows work on the second gauge, yet
    // none of them is a damage row on life, so the list stays empty even with an enemy in reach.
    storm_rows({storm_row(ACTIVE::condition, bolster), damage_row(2), storm_row(ACTIVE::restore, 2)});
    start();
    w.world.add_enemy(frail, {2, 3});
    EXPECT_TRUE(preview().empty());
    EXPECT_TRUE(Logic::gauge_preview(*hero_unit, {}).empty()) << "no skill";
}

// The skill list's preview puts each target's predicted life on its bar
// while the preview's nodes are held.
TEST_F(ActionPreviewsTest, AHighlightedSkillShowsThePredictedLifeOnEachTargetsBar) {
    namespace cockpits = orvik::UI::LOWER_COCKPIT_VIEWER;
    auto defeat = storm_row(ACTIVE::instant_defeat, 0);
    defeat.effect_flags = 0x04;
    storm_rows({defeat, damage_row()});
    start();
    auto target = w.world.add_enemy(frail, {2, 3});
    // The registry outlives a single test, so it is emptied before use and again at the end.
    // Otherwise previews left by another test could upset the count of one.
    cockpits::cockpit_registry().clear();
    std::vector<std::shared_ptr<const void>> nodes;
    // The nodes own the previewed values and the cockpit entry only observes them through weak
    // pointers. Whoever asked for the preview therefore ends it by dropping the nodes.
    orvik::Battle::add_unit_previews(nodes, *hero_unit, Logic::make_skill_use(storm));
    const auto& previews = cockpits::cockpit_entry(target->key()).previews;
    ASSERT_EQ(previews.size(), 1u);
    ASSERT_FALSE(previews[0].expired());
    EXPECT_EQ(*previews[0].lock(), 0.0) << "the blow would fell it";
    EXPECT_EQ(target->life(), 20.0f);
    nodes.clear();
    // The entry keeps its slot after the value is gone, so a reader has to check for expiry before
    // using it.
    EXPECT_TRUE(cockpits::cockpit_entry(target->key()).previews[0].expired());
    cockpits::cockpit_registry().clear();
}

// --- passive bonuses ---------------------------------------------------------------

TEST_F(ActionPreviewsTest, PassiveBonusesOfTheActorAndEachCandidate) {
    constexpr gameid::RACE_ID tough = 0x21000041;
    w.world.races.push_back(race_record(tough));
    w.world.races.push_back(race_record(7));
    w.world.passives.push_back(bonus_passive(hero, EFFICACY_ID::damage_bonus, 0.25));
    w.world.passives.push_back(bonus_passive(hero, EFFICACY_ID::damage_bonus, 5.0, 0));      // not previewed
    w.world.passives.push_back(bonus_passive(hero, EFFICACY_ID::damage_bonus, 7.0, previewed,
                                             static_cast<double>(daze)));                    // needs daze
    w.world.passives.push_back(bonus_passive(tough, EFFICACY_ID::damage_taken_bonus, 0.5));
    // Chosen to cancel the hero's 0.25 almost entirely: 0.25 - 0.254 = -0.004, which is -0.4 % and
    // rounds to 0, so this enemy is left out of the first result.
    w.world.passives.push_back(bonus_passive(frail, EFFICACY_ID::damage_taken_bonus, -0.254));
    storm_rows({damage_row()});
    start();
    auto weak = w.world.add_enemy(frail, {2, 3});
    auto hard = w.world.add_enemy(tough, {4, 4});
    w.world.add_human(7, {0, 0});  // the actor's own side is no candidate
    const auto skill = Logic::make_skill_set(storm);

    auto bonuses = Logic::passive_bonuses(skill, *hero_unit);
    ASSERT_EQ(bonuses.size(), 1u) << "0.25 - 0.254 rounds to 0 %";
    EXPECT_EQ(bonuses[0].unit, hard.get());
    // The actor's 0.25 plus the target's own 0.5. The passive of 5.0 is ignored because it lacks
    // the preview flag, and the one of 7.0 because the hero does not hold daze yet.
    EXPECT_DOUBLE_EQ(bonuses[0].bonus, 0.75);

    // Holding the required condition adds that passive too.
    (void)hero_unit->add_condition(Info::find_conditioninf(daze), 3);
    bonuses = Logic::passive_bonuses(skill, *hero_unit);
    ASSERT_EQ(bonuses.size(), 2u);
    EXPECT_EQ(bonuses[0].unit, weak.get());
    // 0.25 + 7.0 - 0.254 = 6.996. The value is returned unrounded; rounding only decides whether a
    // unit is listed. Both enemies now pass, in the order they were added.
    EXPECT_DOUBLE_EQ(bonuses[0].bonus, 6.996);

    // No damage row, or only one without passives: no bonuses at all.
    auto bare = damage_row();
    bare.modifier_flags = 0x200;
    for (const activeinf_t& row : {storm_row(ACTIVE::condition, daze), bare}) {
        // The set is built straight from one row, so the storm's loaded damage row plays no part
        // in this check.
        const activeinf_t rows[] = {row};
        EXPECT_TRUE(Logic::passive_bonuses(Logic::skill_set_t(rows), *hero_unit).empty());
    }
}

// --- condition previews ------------------------------------------------------------

TEST_F(ActionPreviewsTest, ResistanceLevelsOfEachUnitToTheSkillsConditions) {
    constexpr gameid::RACE_ID tough = 0x21000041;
    constexpr gameid::RACE_ID timid = 0x21000042;
    w.world.races.push_back(race_record(tough));
    w.world.races.push_back(race_record(timid));
    auto resists = open_passive(tough, EFFICACY_ID::condition_affinity, 3.0, daze);
    w.world.passives.push_back(resists);
    auto more = open_passive(tough, EFFICACY_ID::condition_affinity_add, 1.0, daze);
    w.world.passives.push_back(more);
    // Bad data: a value that is not a number gives no level.
    w.world.passives.push_back(open_passive(frail, EFFICACY_ID::condition_affinity, std::nan(""), daze));
    auto weakens = open_passive(timid, EFFICACY_ID::condition_affinity_add, -1.0, Logic::fallen_condition);
    weakens.b = Logic::fallen_condition;  // listed twice: counts twice
    w.world.passives.push_back(weakens);
    auto fells = storm_row(ACTIVE::instant_defeat, 0);
    // With this flag the defeat row is previewed as the fallen condition, which is why a level for
    // that condition appears below although no row names it.
    fells.effect_flags = 0x10;
    storm_rows({storm_row(ACTIVE::condition, daze), fells, storm_row(ACTIVE::condition, bolster)});
    start();
    auto hard = w.world.add_enemy(tough, {2, 3});
    auto soft = w.world.add_enemy(timid, {4, 4});
    auto plain = w.world.add_enemy(frail, {5, 5});
    const std::vector<Logic::unit_t*> units{hard.get(), soft.get(), plain.get()};

    std::vector<Logic::condition_preview_t> result;
    Logic::condition_previews(Logic::make_skill_set(storm), units, result);
    // There is one result per unit in the order given, even for a unit without any level to show.
    // Bolster appears nowhere, since no passive here touches the affinity to it.
    ASSERT_EQ(result.size(), 3u);
    using levels_t = std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>;
    EXPECT_EQ(result[0].unit, hard.get());
    EXPECT_EQ(result[0].levels, (levels_t{{daze, 2}}));
    EXPECT_EQ(result[1].levels, (levels_t{{Logic::fallen_condition, -1}}));
    EXPECT_TRUE(result[2].levels.empty());

    // Nothing for no units.
    std::vector<Logic::condition_preview_t> none;
    Logic::condition_previews(Logic::make_skill_set(storm), {}, none);
    EXPECT_TRUE(none.empty());
}

// --- end cell ------------------------------------------------------------------------

TEST_F(ActionPreviewsTest, TheEndCellOfALeapAndOfALinkedLeap) {
    constexpr gameid::SKILL_ID vault = 0x20000041;
    constexpr gameid::SKILL_ID rush = 0x20000042;  // links the vault
    auto leap = skill_row(vault, cross_range, Range::range_it);
    leap.efficacy = ACTIVE::leap;
    // The leap covers three cells: from {2, 0} towards {2, 1} it ends at {2, 3}, passing over the
    // enemy on the target cell.
    leap.condition = 3;
    auto link = skill_row(rush, cross_range, Range::range_it);
    link.efficacy = ACTIVE::queued_follow_up;
    // The link names its skill by id in the signed condition field, hence the cast.
    link.condition = static_cast<std::int32_t>(vault);
    storm_rows({leap, link, damage_row()});
    start({2, 0});
    w.world.add_enemy(frail, {2, 1});

    const auto vaulted = Logic::end_cell(*hero_unit, Logic::make_skill_set(vault), {2, 1}, &w.field);
    EXPECT_TRUE(vaulted.moves);
    EXPECT_EQ(vaulted.cell, (cell_t{2, 3}));
    EXPECT_EQ(vaulted.facing, 2);
    EXPECT_EQ(hero_unit->cell(), (cell_t{2, 0}));

    const auto rushed = Logic::end_cell(*hero_unit, Logic::make_skill_set(rush), {2, 1}, &w.field);
    EXPECT_TRUE(rushed.moves) << "the linked skill's leap counts";
    EXPECT_EQ(rushed.cell, (cell_t{2, 3}));
    // leap_end_cell looks at the skill's own rows only and finds no leap in the rush, whereas
    // end_cell also follows the link to the vault.
    EXPECT_FALSE(Logic::leap_end_cell(*hero_unit, Logic::make_skill_set(rush), {2, 1}, &w.field).moves);

    // Facing 1 differs from the 2 that the leaps ended with, so the last check proves that a skill
    // without movement reports the unit's present facing and not one turned towards the target.
    hero_unit->set_position({2, 0}, 1);
    const auto still = Logic::end_cell(*hero_unit, Logic::make_skill_set(storm), {2, 1}, &w.field);
    EXPECT_FALSE(still.moves);
    EXPECT_EQ(still.cell, (cell_t{2, 0}));
    EXPECT_EQ(still.facing, 1);
}

}  // namespace
