/*
 * Checks lookups over living units: by key, race, side and cell, and through the efficacy index,
 * along with the remembered ratios, the choice of the next actor and the seeded engines. The
 * fixtures fill a world with records and load it before a test adds units. A unit is then owned by
 * both the world's list and the test's own pointer, and it drops out of the answers once both are
 * gone or it has left its container. Most expectations compare raw pointers, so they ask for the
 * very same object, and list answers are expected in the order of adding.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_engines.h"
#include "battle/logic/unit_registry.h"
#include "data/unit.h"

namespace orvik {
namespace {

using namespace battle_unit_test;
using Logic::unit_t;

// A human's race is also its key, so 3 serves below both as a race and as something to look up.
constexpr gameid::RACE_ID human_race = 3;
constexpr gameid::RACE_ID valet_race = 0x20000101;
constexpr gameid::RACE_ID enemy_race = 0x20000201;
constexpr gameid::RACE_ID boss_race = 0x20000202;
constexpr gameid::RACE_ID other_race = 0x20000203;

// The test framework builds a new fixture for each test, so a test starts with its own world and
// the five races below.
class UnitRegistryTest : public ::testing::Test {
protected:
    UnitRegistryTest() {
        // The boss flag is what later sets boss_race apart as a counted enemy. other_race has a
        // record but gets no unit in this fixture's tests, so it stands for a race that is absent.
        w.races = {race_record(human_race, Info::race_human), race_record(valet_race), race_record(enemy_race),
                   race_record(boss_race, Info::race_boss), race_record(other_race)};
        w.load();
    }

    unit_world_t w;
};

// Releases the world's last reference to the unit.
template <typename U>
void release(unit_world_t& w, std::shared_ptr<U>& unit) {
    // Equality of shared pointers is identity of the object, so other units of the same race stay
    // in the list.
    std::erase(w.units, std::static_pointer_cast<unit_t>(unit));
    // The parameter is a reference so that this clears the caller's own pointer. With a copy, the
    // caller would still own the unit and nothing would expire.
    unit.reset();
}

// Runs two lookups over the same keys: one that accepts every kind of unit and one that answers a
// player_t, and so gives null for an enemy.
TEST_F(UnitRegistryTest, FindsByEveryKindOfKey) {
    auto h = w.add_human(human_race, {0, 0});
    auto v = w.add_valet(valet_race, {1, 0}, h);
    auto e = w.add_enemy(enemy_race, {2, 0});
    ASSERT_EQ(e->key() >> 24, 0x30);
    // A valet is looked up by the id of its persistent record, not by its race. The lookups take
    // signed keys, hence the cast.
    const std::int32_t valet_key = static_cast<std::int32_t>(v->persistent_valet().valet_id);

    struct row_t {
        std::int32_t key;
        unit_t* by_any_key;
        Logic::player_t* any_unit;
    };
    // The enemy_race row is null although an enemy of that race is standing: an enemy answers to
    // its generated key alone. 0xF0000001 turns negative as a signed key (-268435455) and must
    // still miss quietly.
    const row_t rows[] = {
        {human_race, h.get(), h.get()},
        {static_cast<std::int32_t>(e->key()), e.get(), nullptr},
        {valet_key, v.get(), v.get()},
        {0x01000000, nullptr, nullptr},
        {0x00FFFFFF, nullptr, nullptr},
        {enemy_race, nullptr, nullptr},
        {static_cast<std::int32_t>(0xF0000001u), nullptr, nullptr},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Logic::find_unit_by_any_key(r.key), r.by_any_key) << std::hex << r.key;
        EXPECT_EQ(Logic::find_any_unit(r.key), r.any_unit) << std::hex << r.key;
    }
    EXPECT_EQ(Logic::find_unit(human_race), h.get());
    EXPECT_EQ(Logic::find_valet_by_key(valet_key), v.get());
}

// Two grunts of one race with a boss between them show that the filters keep the order of adding
// and skip what does not match.
TEST_F(UnitRegistryTest, WalksAnswerOverOneSmallWorld) {
    auto h1 = w.add_human(human_race, {0, 0});
    auto v = w.add_valet(valet_race, {1, 0}, h1);
    auto grunt = w.add_enemy(enemy_race, {2, 0});
    auto boss = w.add_enemy(boss_race, {3, 0});
    auto grunt2 = w.add_enemy(enemy_race, {4, 0});

    EXPECT_EQ(Logic::all_units(), (std::vector<unit_t*> {h1.get(), v.get(), grunt.get(), boss.get(), grunt2.get()}));
    EXPECT_EQ(Logic::list_human_units(), (std::vector<Logic::human_t*> {h1.get()}));
    EXPECT_EQ(Logic::list_valet_units(), (std::vector<Logic::valet_t*> {v.get()}));
    EXPECT_EQ(Logic::list_player_units(), (std::vector<Logic::player_t*> {h1.get(), v.get()}));
    EXPECT_EQ(Logic::list_enemy_units(), (std::vector<Logic::enemy_t*> {grunt.get(), boss.get(), grunt2.get()}));
    // Being an enemy is not enough to be counted: the grunts, whose race record has no boss flag,
    // are left out.
    EXPECT_EQ(Logic::list_counted_enemy_units(), (std::vector<Logic::enemy_t*> {boss.get()}));
    EXPECT_EQ(Logic::units_of_race(enemy_race), (std::vector<unit_t*> {grunt.get(), grunt2.get()}));
    EXPECT_EQ(Logic::count_units_of_race(enemy_race), 2);
    EXPECT_TRUE(Logic::any_unit_of_race(boss_race));
    EXPECT_FALSE(Logic::any_unit_of_race(other_race));
    EXPECT_EQ(Logic::count_players(), 2);
    EXPECT_EQ(Logic::count_enemies(), 3);
    EXPECT_EQ(Logic::units_of_side(0), (std::vector<unit_t*> {grunt.get(), boss.get(), grunt2.get()}));
    EXPECT_EQ(Logic::units_of_side(1), (std::vector<unit_t*> {h1.get(), v.get()}));
    // This query numbers the sides the other way round from units_of_side: there 0 lists the three
    // enemies, here 1 counts them.
    EXPECT_EQ(Logic::count_units_by_side_flag(1), 3);
    EXPECT_EQ(Logic::count_units_by_side_flag(0), 2);
    // The valet belongs to h1 because h1 was passed when it was added. The question may be put to
    // an enemy too and gives 0.
    EXPECT_EQ(Logic::count_valets_of(*h1), 1);
    EXPECT_EQ(Logic::count_valets_of(*grunt), 0);

    // The end-of-battle questions: counted enemies go before the others.
    EXPECT_TRUE(Logic::any_counted_enemy());
    // The boss goes first so that the two questions part: no counted enemy is left while two
    // grunts still stand.
    release(w, boss);
    EXPECT_FALSE(Logic::any_counted_enemy());
    EXPECT_TRUE(Logic::any_enemy());
    release(w, grunt);
    release(w, grunt2);
    EXPECT_FALSE(Logic::any_enemy());
    EXPECT_TRUE(Logic::any_player());
}

// Shows what a shared key costs: adding the second human hides the first from lookups by key.
TEST_F(UnitRegistryTest, TwoHumansOfOneRaceShareOneKey) {
    auto first = w.add_human(human_race, {0, 0});
    auto second = w.add_human(human_race, {1, 0});
    // Both stand under the race as their key: the map holds the later one,
    // the walk meets the earlier slot first.
    EXPECT_EQ(Logic::find_unit(human_race), second.get());
    EXPECT_EQ(Logic::find_human_by_race(human_race), second.get());
    // Releasing the later human does not put the earlier one back under the key. It is still alive
    // and is found through its cell, but no longer by its race.
    release(w, second);
    EXPECT_EQ(Logic::find_human_by_race(human_race), nullptr) << "the key's entry named the released unit";
    EXPECT_EQ(Logic::units_at({0, 0}), (std::vector<unit_t*> {first.get()}));
}

// Puts a human and an enemy in one cell, so the queries must drop the released enemy without
// losing its neighbour.
TEST_F(UnitRegistryTest, ReleasedUnitIsFoundByNoQuery) {
    auto h = w.add_human(human_race, {0, 0});
    auto e = w.add_enemy(enemy_race, {0, 0});
    // The key is copied first because release leaves the pointer null.
    const auto key = e->key();
    release(w, e);
    EXPECT_EQ(Logic::find_unit(key), nullptr);
    EXPECT_EQ(Logic::find_unit_by_any_key(static_cast<std::int32_t>(key)), nullptr);
    EXPECT_FALSE(Logic::has_enemy_at({0, 0}));
    EXPECT_TRUE(Logic::has_player_at({0, 0}));
    EXPECT_EQ(Logic::enemies_at({0, 0}), std::vector<Logic::enemy_t*> {});
    EXPECT_EQ(Logic::humans_at({0, 0}), (std::vector<Logic::human_t*> {h.get()}));
    EXPECT_EQ(Logic::all_units(), (std::vector<unit_t*> {h.get()}));
}

// A cell keeps an entry for a released unit until some query clears it. The order of calls matters
// here: asking units_at first would already have removed the entry that the count of 2 is meant to
// show.
TEST_F(UnitRegistryTest, OccupiedReadsFromTheBackAndUnitsAtPurgesInPlace) {
    auto gone = w.add_enemy(enemy_race, {5, 5});
    auto live = w.add_enemy(enemy_race, {5, 5});
    release(w, gone);

    // The live unit was added last, so a look from the back finds it at once and never reaches the
    // expired entry.
    EXPECT_TRUE(Logic::cell_occupied({5, 5}));
    EXPECT_EQ(Logic::cell_entries({5, 5}), 2u) << "the expired entry in front stays";
    EXPECT_EQ(Logic::units_at({5, 5}), (std::vector<unit_t*> {live.get()}));
    EXPECT_EQ(Logic::cell_entries({5, 5}), 1u);
    EXPECT_EQ(Logic::shared_units_at({5, 5}), (std::vector<std::shared_ptr<unit_t>> {live}));

    auto only_gone = w.add_enemy(enemy_race, {7, 7});
    release(w, only_gone);
    // With nothing alive in the cell, this same question does clear up: it passes the expired
    // entry, finds no unit and leaves no entries behind.
    EXPECT_FALSE(Logic::cell_occupied({7, 7}));
    EXPECT_EQ(Logic::cell_entries({7, 7}), 0u) << "the emptied cell's key is gone";
}

// Both enemies share race and cell, so the purge has to tell their entries apart by whether the
// unit still lives.
TEST_F(UnitRegistryTest, TeardownPurgeKeepsLiveEntries) {
    auto kept = w.add_enemy(enemy_race, {1, 1});
    auto gone = w.add_enemy(enemy_race, {1, 1});
    const auto gone_key = gone->key();
    release(w, gone);
    Logic::registry::purge_expired();
    EXPECT_EQ(Logic::find_unit(kept->key()), kept.get());
    EXPECT_EQ(Logic::find_unit(gone_key), nullptr);
    EXPECT_EQ(Logic::units_at({1, 1}), (std::vector<unit_t*> {kept.get()}));
}

// An unknown race reads as 1, a neutral factor, so a caller can't tell it from a remembered 1
// without has_remembered_ratio. The second write replaces the first: 0.25 then 0.5 reads 0.5.
TEST_F(UnitRegistryTest, RatioMemoryAnswersOneWhenNothingIsRemembered) {
    EXPECT_EQ(Logic::remembered_ratio(other_race), 1.0f);
    Logic::remember_ratio(other_race, 0.25f);
    Logic::remember_ratio(other_race, 0.5f);
    EXPECT_EQ(Logic::remembered_ratio(other_race), 0.5f);
    Logic::forget_ratio(other_race);
    EXPECT_FALSE(Logic::has_remembered_ratio(other_race));
    EXPECT_EQ(Logic::remembered_ratio(other_race), 1.0f);
}

// Pins the order of the tie rules: readiness, greater charge, players before enemies, smaller
// side, smaller key. A row for a later rule makes the earlier ones equal.
TEST_F(UnitRegistryTest, NextActorTieOrder) {
    auto h = w.add_human(human_race, {0, 0});
    auto e1 = w.add_enemy(enemy_race, {1, 0});
    auto e2 = w.add_enemy(enemy_race, {2, 0});
    auto boss = w.add_enemy(boss_race, {3, 0});
    auto detached = w.add_enemy(enemy_race, {4, 0});
    auto container = std::make_shared<suicider::container_t>();
    // The world's list follows the order of adding, so these four are h, e1, e2 and boss. The
    // fifth, detached, stays outside on purpose.
    for (const auto& u : {w.units[0], w.units[1], w.units[2], w.units[3]})
        ASSERT_TRUE(suicider::container_t::attach(container, *u));
    // Any comparison with NaN is false, so a charge of NaN can't win by being greater.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct row_t {
        const char* what;
        std::vector<unit_t*> units;
        std::vector<double> charges;
        std::vector<std::int32_t> down;
        unit_t* expected;
    };
    // In the first row the first unit wins with 50 against 90, as charge does not matter when
    // nobody is ready. Where the expected unit stands second, simply returning the first would
    // fail. In the smaller key row e1 wins because it was made before e2 and so has the lower key.
    const std::vector<row_t> rows = {
        {"none ready: the first", {e2.get(), e1.get()}, {50, 90}, {2, 2}, e2.get()},
        {"the ready one", {e1.get(), e2.get()}, {90, 10}, {2, 0}, e2.get()},
        {"greater charge", {e1.get(), e2.get()}, {10, 20}, {0, 0}, e2.get()},
        {"players before enemies", {e1.get(), h.get()}, {30, 30}, {0, 0}, h.get()},
        {"smaller side", {boss.get(), e2.get()}, {30, 30}, {0, 0}, e2.get()},
        {"smaller key", {e2.get(), e1.get()}, {30, 30}, {0, 0}, e1.get()},
        {"a not-a-number charge is not greater", {e1.get(), e2.get()}, {30, nan}, {0, 0}, e1.get()},
        {"a unit out of its container is not ready", {e1.get(), detached.get()}, {10, 90}, {0, 0}, e1.get()},
        {"fallen but not out is ready", {e1.get(), h.get()}, {10, 20}, {0, 1}, h.get()},
    };
    for (const auto& r : rows) {
        for (std::size_t i = 0; i < r.units.size(); ++i) {
            r.units[i]->charge = r.charges[i];
            r.units[i]->set_down_state(r.down[i]);
        }
        const auto it = Logic::pick_next_actor(r.units.cbegin(), r.units.cend());
        // An assertion, as the next line dereferences the iterator.
        ASSERT_NE(it, r.units.cend()) << r.what;
        EXPECT_EQ(*it, r.expected) << r.what;
        for (auto* u : r.units) u->set_down_state(0);
    }
    // An empty range gives its end, which a caller must test for before reading the result.
    const std::vector<unit_t*> empty;
    EXPECT_EQ(Logic::pick_next_actor(empty.cbegin(), empty.cend()), empty.cend());
    container->drain();
}

// An enemy that looks itself up before its factory returns, and one whose
// constructor fails after registering.
class probe_enemy_t : public Logic::enemy_t {
public:
    // The node_t base is virtual, so this most derived class has to initialise it. The lookup runs
    // after enemy_t is built but before this body, and a throw from the body destroys the finished
    // bases, which takes the registration back.
    probe_enemy_t(const std::shared_ptr<probe_enemy_t>& owner, const Logic::enemy_init_t& init, bool fail)
        : UpdateV2::node_t(owner), enemy_t(owner, init), found_while_built(Logic::find_unit(key())) {
        if (fail) throw std::runtime_error("probe");
    }
    unit_t* found_while_built;
};

// Code running inside a constructor may look its own unit up, and a constructor that throws must
// leave neither key nor cell behind.
TEST_F(UnitRegistryTest, FactoryRegistersBeforeTheConstructorReturns) {
    auto init = Logic::make_enemy_init(enemy_race, 1, {3, 3}, 0);
    // The factory supplies the owner pointer as the first constructor argument, so just the other
    // two are passed.
    auto probe = pre_shared::make_shared<probe_enemy_t>(init, false);
    EXPECT_EQ(probe->found_while_built, probe.get());
    EXPECT_EQ(Logic::find_unit(init.key), probe.get());

    // The key is already fixed in the init record, which lets the test ask for a unit that never
    // came to exist.
    auto failing = Logic::make_enemy_init(enemy_race, 1, {4, 4}, 0);
    EXPECT_THROW(pre_shared::make_shared<probe_enemy_t>(failing, true), std::runtime_error);
    EXPECT_EQ(Logic::find_unit(failing.key), nullptr) << "a failed unit is gone from the registry";
    EXPECT_FALSE(Logic::cell_occupied({4, 4}));
}

// Views the enemy through the base type of persistent units: it reports its key and race but
// carries nothing, can't equip and has zero parameters.
TEST_F(UnitRegistryTest, EnemyShowsAsAPersistentUnit) {
    auto e = w.add_enemy(enemy_race, {0, 0});
    Data::base_unit_t& data = e->data();
    EXPECT_EQ(data.id(), e->key());
    EXPECT_EQ(data.race, enemy_race);
    EXPECT_FALSE(data.has_carried_items());
    EXPECT_FALSE(data.can_equip(Info::iteminf_t {}));
    EXPECT_EQ(data.parameters(), (std::array<float, 4> {}));
    EXPECT_EQ(data.shared_from_this().get(), &data) << "made by the factory with its self pointer";
}

// The efficacy index: one entry per passive row of the unit's abilities
// (the race's own rows do not count), gone when the unit leaves.
class EfficacyIndexTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t twice = 0x2A000010;  // an ability with two flank-control rows
    EfficacyIndexTest() {
        w.races = {race_record(enemy_race), race_record(other_race)};
        // Two equal rows under one ability test repetition. The third row is owned by the race
        // other_race itself and must not reach the index.
        w.passives = {passive_record(twice, EFFICACY_ID::flank_control),
                      passive_record(twice, EFFICACY_ID::flank_control),
                      passive_record(other_race, EFFICACY_ID::flank_control)};
        give_abilities(w, enemy_race, twice);
        w.load();
    }
    unit_world_t w;
};

// The index may name one unit several times, so its length is a number of rows, not of units.
TEST_F(EfficacyIndexTest, OneEntryPerRowOfTheAbilities) {
    auto container = std::make_shared<suicider::container_t>();
    auto flanker = w.add_enemy(enemy_race, {0, 0});
    auto plain = w.add_enemy(other_race, {1, 0});
    ASSERT_TRUE(suicider::container_t::attach(container, *flanker));
    EXPECT_EQ(Logic::units_with_efficacy(EFFICACY_ID::flank_control),
              (std::vector<unit_t*> {flanker.get(), flanker.get()}));
    // The test still holds its pointer here, so the entries vanish because the unit left and not
    // because it expired.
    EXPECT_TRUE(flanker->suicide());
    EXPECT_EQ(Logic::units_with_efficacy(EFFICACY_ID::flank_control), std::vector<unit_t*> {});
    EXPECT_EQ(Logic::find_unit(flanker->key()), nullptr) << "its leaving erased its key";
    EXPECT_EQ(Logic::find_unit(plain->key()), plain.get());
}

// Each kind of engine has its own stream, derived from the one seed.
TEST(UnitEngineTest, SameSeedGivesTheSameDraws) {
    // Drawing advances the engine, so a second call goes on from where the first stopped.
    // Comparing runs needs a new seeding in between.
    const auto draws = [](Logic::unit_engine_t which) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < 4; ++i) out.push_back(Logic::unit_engine(which).next());
        return out;
    };
    Logic::set_unit_engine_seed(42);
    const auto held = draws(Logic::unit_engine_t::held_items);
    const auto drops = draws(Logic::unit_engine_t::drops);
    Logic::set_unit_engine_seed(42);
    // Drops are drawn first this time, where held items were first before. Equal results show that
    // the order between kinds has no effect.
    EXPECT_EQ(draws(Logic::unit_engine_t::drops), drops) << "kinds do not disturb each other";
    EXPECT_EQ(draws(Logic::unit_engine_t::held_items), held);
    EXPECT_NE(held, drops);
    Logic::set_unit_engine_seed(43);
    EXPECT_NE(draws(Logic::unit_engine_t::held_items), held);
    // Even a seed of 0 must give a start value other than 0.
    EXPECT_NE(Logic::unit_engine_start(0, Logic::unit_engine_t::master_ability), 0u);
}

}  // namespace
}  // namespace orvik
