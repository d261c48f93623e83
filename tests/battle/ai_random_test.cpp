// The enemy AI's per-race engines, index draw and shuffles, and its skill
// and cell lookups. Expected draws were computed apart from this code, from
// the xorshift steps themselves.
#include "battle/ai/ai_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "battle/ai/skill_lookup.h"
#include "battle/battle_unit_fixture.h"

namespace {

using namespace orvik;
using Battle::ai_engine_t;
using Battle::grid_cell_t;

constexpr std::uint32_t known_seed = 0x12345678;

// Each test starts without engine sets and with the known seed state, and
// leaves the run's seed as it found it.
class AiRandomTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = random_seed_state();
        random_seed_state() = known_seed;
        Battle::reset_ai_engine_sets();
    }
    void TearDown() override {
        Battle::reset_ai_engine_sets();
        random_seed_state() = saved_;
    }

private:
    std::uint32_t saved_ = 0;
};

TEST_F(AiRandomTest, AnEngineSetComesFromFiveStepsOfTheSeedState) {
    struct row_t {
        std::uint64_t state;
        std::uint32_t draws[3];
    };
    const row_t rows[5] = {
        {0x139408d43cc2d52, {0x6cfaa188, 0x8b2c36cb, 0x2522bc66}},
        {0x139408d0aad9251, {0xf3fc7d35, 0x3dbc688f, 0x14f0d39e}},
        {0x139408d24107a62, {0x31268216, 0x19828a92, 0xee4f6b07}},
        {0x139408d40d9d64c, {0xbb2476e0, 0xef89860d, 0x4674b641}},
        {0x139408d381d03c4, {0x14d348c3, 0xe214be92, 0x4ff3736f}},
    };
    Battle::ai_engine_set_t& set = Battle::engine_set_of_race(0x21000001);
    EXPECT_EQ(random_seed_state(), 0x703a0788u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        random_t& engine = set.engines[i];
        EXPECT_EQ(engine.state(), rows[i].state);
        for (std::uint32_t draw : rows[i].draws) EXPECT_EQ(engine.next(), draw);
    }
}

TEST_F(AiRandomTest, EachRaceHasOneSetMadeOnItsFirstUse) {
    Battle::ai_engine_link_t first_enemy, second_enemy, other_race;
    Battle::ai_engine_set_t& shared = Battle::engine_set_for(first_enemy, 7);
    EXPECT_EQ(&Battle::engine_set_for(second_enemy, 7), &shared);
    Battle::ai_engine_set_t& other = Battle::engine_set_for(other_race, -3);
    EXPECT_NE(&other, &shared);
    EXPECT_EQ(Battle::ai_engine_set_count(), 2u);
    // The second race takes the next five steps of the seed state.
    EXPECT_EQ(other.engines[0].state(), 0x139408d14d47126u);
    EXPECT_EQ(random_seed_state(), 0x3ab14b11u);

    // Draws of one race leave the other's engines where they were.
    const std::uint64_t before = other[ai_engine_t::behaviours].state();
    for (int i = 0; i < 10; ++i) shared[ai_engine_t::behaviours].next();
    EXPECT_EQ(other[ai_engine_t::behaviours].state(), before);

    // A link keeps its set when the unit's race changes later.
    EXPECT_EQ(&Battle::engine_set_for(first_enemy, -3), &shared);
}

TEST_F(AiRandomTest, TwoEnemiesOfOneRaceInterleaveTheirShuffles) {
    Battle::ai_engine_link_t a, b;
    const std::vector<int> list{0, 1, 2, 3, 4, 5};
    const std::vector<std::vector<int>> expected{
        {4, 2, 3, 1, 0, 5}, {1, 2, 5, 4, 3, 0}, {4, 3, 2, 0, 5, 1}, {5, 1, 2, 0, 3, 4}};
    for (std::size_t turn = 0; turn < expected.size(); ++turn) {
        SCOPED_TRACE(turn);
        Battle::ai_engine_link_t& unit = turn % 2 == 0 ? a : b;
        std::vector<int> order = list;
        Battle::shuffle_stepped(Battle::engine_set_for(unit, 7), ai_engine_t::behaviours, order);
        EXPECT_EQ(order, expected[turn]);
    }
    EXPECT_EQ(Battle::engine_set_for(a, 7)[ai_engine_t::behaviours].state(), 0x7350d994bb77209eu);
}

TEST_F(AiRandomTest, AShuffleMovesItsEngineExactlyOneStep) {
    for (std::size_t size : {0u, 1u, 2u, 9u}) {
        SCOPED_TRACE(size);
        Battle::ai_engine_set_t& set = Battle::engine_set_of_race(static_cast<gameid::RACE_ID>(size));
        random_t once = set[ai_engine_t::call_candidates];
        once.next();
        const random_t untouched = set[ai_engine_t::support];
        std::vector<int> items(size);
        for (std::size_t i = 0; i < size; ++i) items[i] = static_cast<int>(i);
        Battle::shuffle_stepped(set, ai_engine_t::call_candidates, items);
        EXPECT_EQ(set[ai_engine_t::call_candidates].state(), once.state());
        EXPECT_EQ(set[ai_engine_t::support].state(), untouched.state());
    }
}

TEST(AiUniformIndex, RejectsDrawsInTheUnevenTop) {
    struct row_t {
        std::uint32_t seed;  // the engine is make_ai_engine(seed)
        std::uint64_t n;
        std::uint32_t result;
        int draws;
    };
    const row_t rows[] = {
        // First draw 0xb031506a lies above 0x80000001: drawn again.
        {0x12345678, 0x80000001, 161245258, 2},
        {0xf, 0xc0000000, 641035716, 2},
        // Three draws in the top third before one below it.
        {0xb7, 0xaaaaaaab, 1348269034, 4},
        // A power of two splits the draws evenly: the top is kept.
        {0xf, 0x80000000, 1502536135, 1},
        {0x12345678, 0x100000000, 2956021866, 1},
        {0x12345678, 6, 0, 1},
        // One value: nothing drawn.
        {0x12345678, 1, 0, 0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.n);
        random_t engine = Battle::make_ai_engine(row.seed);
        random_t counted = engine;
        EXPECT_EQ(Battle::uniform_index(engine, row.n), row.result);
        for (int i = 0; i < row.draws; ++i) counted.next();
        EXPECT_EQ(engine.state(), counted.state());
    }
}

TEST(AiUniformIndex, RefusesAnEmptyOrTooWideRange) {
    random_t engine = Battle::make_ai_engine(1);
    EXPECT_THROW(Battle::uniform_index(engine, 0), std::invalid_argument);
    EXPECT_THROW(Battle::uniform_index(engine, 0x100000001ull), std::invalid_argument);
}

TEST(AiCellLookup, CellInSortedList) {
    // Cell order: rows first, then columns, both signed.
    const std::vector<grid_cell_t> cells{{3, -2}, {-1, 0}, {4, 0}, {0, 1}, {2, 5}};
    struct row_t {
        grid_cell_t cell;
        bool found;
    };
    const row_t rows[] = {
        {{3, -2}, true}, {{2, 5}, true},   {{4, 0}, true},   {{-1, 0}, true},
        {{-2, -2}, false}, {{3, 5}, false}, {{0, 0}, false}, {{1, 0}, false},
        // The same column and row swapped is another cell.
        {{-2, 3}, false}, {{5, 2}, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cell.x << "," << row.cell.z);
        EXPECT_EQ(Battle::cell_in_list(row.cell, cells), row.found);
    }
    EXPECT_FALSE(Battle::cell_in_list({0, 0}, {}));
    EXPECT_EQ(Battle::cell_sub({2, -3}, {5, 4}), (grid_cell_t{-3, -7}));
}

TEST(AiSkillLookup, SkillRecordsAreTheRunOfOneId) {
    using namespace battle_unit_test;
    unit_world_t world;
    world.actives = {active_record(0x20000003, 0, 1), active_record(0x20000001, 0, 2),
                     active_record(0x20000003, 0, 3), active_record(-9, 0, 4)};
    world.load();
    const auto table_begin = Info::Active::active_table().begin();

    const Battle::skill_records_t two = Battle::skill_records(0x20000003);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].amount, 1);
    EXPECT_EQ(two[1].amount, 3);
    ASSERT_EQ(Battle::skill_records(-9).size(), 1u);
    EXPECT_EQ(Battle::skill_records(-9).data(), table_begin);

    // An id without records: an empty range where it would be inserted.
    const Battle::skill_records_t none = Battle::skill_records(0x20000002);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.data(), table_begin + 2);
    EXPECT_EQ(Battle::skill_records(0x7fffffff).data(), table_begin + 4);
}

}  // namespace
