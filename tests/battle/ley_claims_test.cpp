/*
 * Checks how ley lines change hands and how claims record it. A line carries a kind, state bits
 * and a pending mark, and setting its state updates them together. A successful claim changes the
 * line, adds an entry to the claimer's list and, when given a map, notes the state the line had
 * before. Lines can be found by cell for as long as they live, so the tests keep them in shared
 * pointers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/ley_claims.h"
#include "battle/logic/reimyaku.h"

namespace orvik {
namespace {

using Logic::ley_claims_t;
using Logic::ley_state_t;
using Logic::ley_states_t;
using Logic::reimyaku_init_t;
using Logic::reimyaku_t;

// The last four numbers are a first cell and an end cell that is itself outside, so each line made
// here covers just (0, 0).
std::shared_ptr<reimyaku_t> ley_line(std::uint32_t key, std::uint32_t kind, std::uint32_t flags = 0) {
    return reimyaku_t::create({key, kind, flags, 0, 0, 1, 1});
}

TEST(Reimyaku, LevelAndSizeFollowTheKind) {
    struct row_t {
        std::uint32_t kind;
        std::int32_t level, size;
    };
    // The second hex digit from the right gives the level: 0x90004E is level 4. Levels 3 and 4
    // have size 2. A last digit of 1, as in 0x900041, or an unrelated kind falls back to level 1
    // and size 1.
    const row_t rows[] = {
        {0x900010, 1, 1}, {0x90001F, 1, 1}, {0x900020, 2, 1}, {0x90002E, 2, 1}, {0x90003F, 3, 2},
        {0x900040, 4, 2}, {0x90004E, 4, 2}, {0x900041, 1, 1}, {7, 1, 1},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto line = ley_line(1, row.kind);
        EXPECT_EQ(line->level(), row.level);
        EXPECT_EQ(line->size(), row.size);
    }
}

TEST(Reimyaku, SetStateChangesKindHeldBitsAndPendingFlag) {
    const auto line = ley_line(5, 0x900020, 0x10);
    line->set_mark(1);
    // State 2 ends the kind in E and sets 0x400, state 1 ends it in F and sets 0x04, and state 0
    // ends it in 0 with neither bit. The 0x10 given at creation survives each change.
    EXPECT_TRUE(line->set_state(2));
    EXPECT_EQ(line->kind(), 0x90002Eu);
    EXPECT_EQ(line->state_flags(), 0x410u);  // other bits kept
    EXPECT_EQ(line->state(), 1);              // the first claim byte still holds 0x10
    EXPECT_EQ(line->mark(), 1);               // side code 2 keeps it pending

    EXPECT_TRUE(line->set_state(1));
    EXPECT_EQ(line->kind(), 0x90002Fu);
    EXPECT_EQ(line->state_flags(), 0x14u);
    EXPECT_EQ(line->mark(), 0);
    EXPECT_FALSE(line->set_state(1));  // no change

    line->set_mark(1);
    // States outside 0 to 2 are refused before anything is touched, so the kind and the mark stay
    // as they were.
    EXPECT_FALSE(line->set_state(3));
    EXPECT_FALSE(line->set_state(-1));
    EXPECT_EQ(line->kind(), 0x90002Fu);
    EXPECT_EQ(line->mark(), 1);
    EXPECT_TRUE(line->set_state(0));
    EXPECT_EQ(line->kind(), 0x900020u);
    EXPECT_EQ(line->state_flags(), 0x10u);
    EXPECT_EQ(line->mark(), 0);

    // A kind of no level takes level 1's kinds.
    const auto odd = ley_line(6, 0x1234);
    EXPECT_TRUE(odd->set_state(0));
    EXPECT_EQ(odd->kind(), 0x900010u);
}

TEST(Reimyaku, FoundByTheCellsItCoversWhileItLives) {
    using Info::Terrain::grid_cell_t;
    // The end cell is excluded: (2, 3) to (4, 5) covers four cells, and (3, 4) to (4, 5) covers
    // only (3, 4), which both lines share.
    auto wide = reimyaku_t::create({1, 0x900030, 0, 2, 3, 4, 5});
    auto small = reimyaku_t::create({2, 0x900010, 0, 3, 4, 4, 5});
    for (const grid_cell_t cell : {grid_cell_t{2, 3}, grid_cell_t{3, 3}, grid_cell_t{2, 4}}) {
        EXPECT_TRUE(wide->is_at(cell));
        EXPECT_EQ(Logic::reimyaku_at(cell), std::vector<reimyaku_t*>{wide.get()});
    }
    EXPECT_EQ(Logic::reimyaku_at({3, 4}), (std::vector<reimyaku_t*>{wide.get(), small.get()}));
    EXPECT_FALSE(wide->is_at({4, 3}));
    EXPECT_TRUE(Logic::reimyaku_at({4, 3}).empty());

    // Releasing the last owner takes the line out of the lookup. The pointers the lookup returns
    // are plain ones and do not keep a line alive.
    wide.reset();
    EXPECT_EQ(Logic::reimyaku_at({3, 4}), std::vector<reimyaku_t*>{small.get()});
    EXPECT_TRUE(Logic::reimyaku_at({2, 3}).empty());
    small.reset();
    EXPECT_TRUE(Logic::reimyaku_at({3, 4}).empty());
}

TEST(LeyClaims, ClaimRecordsLinesThatChangeHands) {
    const auto held = ley_line(11, 0x90001F, 0x04);
    const auto pending = ley_line(12, 0x90001E, 0x400);
    pending->set_mark(1);
    const auto neutral = ley_line(13, 0x900010);
    neutral->set_mark(1);

    ley_claims_t claims;
    claims.side_code = 1;
    ley_states_t states;
    EXPECT_FALSE(claims.claim(*held, &states));  // already ours
    EXPECT_TRUE(claims.claims.empty());
    EXPECT_TRUE(states.empty());

    // The line was in state 2 with mark 1, which the map keeps as {2, 1}. The claim clears the
    // mark, and its entry notes that change as -1.
    EXPECT_TRUE(claims.claim(*pending, &states));
    // Without a map the claim is still recorded in the list, which is why the map stays at one
    // entry.
    EXPECT_TRUE(claims.claim(*neutral));
    ASSERT_EQ(claims.claims.size(), 2u);
    EXPECT_EQ(claims.claims[0].ley_line, pending.get());
    EXPECT_EQ(claims.claims[0].mark, -1);
    EXPECT_EQ(claims.claims[0].id, 12u);
    EXPECT_EQ(pending->mark(), 0);
    EXPECT_EQ(pending->kind(), 0x90001Fu);
    EXPECT_EQ(claims.claims[1].mark, -1);  // neutral but pending, taken by side code 1
    EXPECT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at(12), (ley_state_t{2, 1}));

    // Side code 2 takes a pending line without the mark, and keeps it pending.
    const auto theirs = ley_line(14, 0x900020);
    theirs->set_mark(1);
    ley_claims_t enemy;
    enemy.side_code = 2;
    EXPECT_TRUE(enemy.claim(*theirs));
    ASSERT_EQ(enemy.claims.size(), 1u);
    EXPECT_EQ(enemy.claims[0].mark, 0);
    EXPECT_EQ(theirs->mark(), 1);
}

TEST(LeyClaims, MoveRecordKeepsTheStateFromBeforeTheFirstClaim) {
    const auto line = ley_line(21, 0x900030, 0x04);  // held by side code 1
    ley_states_t states;
    ley_claims_t enemy;
    enemy.side_code = 2;
    ley_claims_t player;
    player.side_code = 1;
    // The first claim stores {1, 0}, the state under side code 1 without a mark. Before the second
    // claim the line stands at state 2 with mark 1, but the entry for this id already exists and
    // is kept.
    EXPECT_TRUE(enemy.claim(*line, &states));
    line->set_mark(1);
    EXPECT_TRUE(player.claim(*line, &states));
    EXPECT_TRUE(enemy.claim(*line, &states));
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at(21), (ley_state_t{1, 0}));
    EXPECT_EQ(line->kind(), 0x90003Eu);
}

}  // namespace
}  // namespace orvik
