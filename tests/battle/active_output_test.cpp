// The output records of an active-skill use: the working record's view of
// a unit as it was when the record was made, the capture queries, the hit
// numbers by kind and the hash of the working records' keys.
#include <gtest/gtest.h>

#include "battle/active_fixture.h"
#include "battle/logic/active_output.h"
#include "battle/logic/reimyaku.h"

namespace {

using namespace active_test;

class ActiveOutputTest : public ::testing::Test {
public:
    // The world is loaded before a test body runs, so the tests can add units straight away and
    // need no load call of their own.
    ActiveOutputTest() { w.world.load(); }
    field_world_t w;
};

TEST_F(ActiveOutputTest, RecordTakesTheGaugesAsTheyStartAndFacesTheTarget) {
    // The hero starts with facing 0, so the facing of 2 found below can only come from making the
    // computer, which turns the unit toward the aimed cell.
    auto hero_unit = w.world.add_human(hero, {2, 2}, 0);
    auto low = w.world.add_enemy(foe, {2, 3});
    auto high = w.world.add_enemy(foe, {4, 4});
    // The two lives lie at the ends the record has to correct: 0.5 is less than one point and
    // counts as 0, and 1000 is cut to the unit's maximum. Making the record also writes the
    // corrected value back to the unit, which is why low->life() reads 0 afterwards.
    low->set_life(0.5f);
    high->set_life(1000.0f);
    auto input = w.input_for(*hero_unit, poke, {2, 3});
    auto computer = Logic::make_active_computer(*input, 0);

    // The acting unit turns toward the aimed cell (south) when it is standing.
    Logic::ActiveWork::unit_t& acting = *computer->acting;
    EXPECT_EQ(acting.facing_before, 2);
    EXPECT_EQ(hero_unit->facing(), 2);
    EXPECT_EQ(computer->user, &acting.view());
    EXPECT_EQ(computer->user_key, hero_unit->key());

    // The first status value is the maximum of the life gauge. Read from low, it serves for high
    // too, because both units are of the same foe race.
    const float max_life = low->status()[0];
    Logic::ActiveWork::unit_t low_work(*computer, low, nullptr, false);
    Logic::ActiveWork::unit_t high_work(*computer, high, nullptr, false);
    EXPECT_EQ(low_work.gauge_before[0], 0.0f);
    EXPECT_EQ(high_work.gauge_before[0], max_life);
    EXPECT_EQ(high_work.maximum_before[0], max_life);
    // The unit's own gauge follows the record.
    EXPECT_EQ(low->life(), 0.0f);
    EXPECT_EQ(low_work.cell_before, (cell_t{2, 3}));
    EXPECT_EQ(low_work.down_kind, -1);
    EXPECT_EQ(low_work.aftermath, 1);
    EXPECT_EQ(low_work.phase_a_pending, 1);
    EXPECT_EQ(low_work.phase_b_pending, 1);
}

TEST_F(ActiveOutputTest, CaptureQueriesFollowTheResult) {
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto input = w.input_for(*hero_unit, poke, {2, 3});
    auto computer = Logic::make_active_computer(*input, 0);
    Logic::ActiveOutput::unit_t& view = computer->acting->view();
    struct case_t {
        std::int32_t result;
        bool has, gained, lost;
    };
    // The sign of capture_result decides the three answers: 0 means no capture at all, 1 a capture
    // gained and -1 one lost. has_capture() is true for both signs, so it must not be read as
    // "gained".
    for (const case_t c : {case_t{0, false, false, false}, case_t{1, true, true, false}, case_t{-1, true, false, true}}) {
        computer->acting->capture_result = c.result;
        EXPECT_EQ(view.has_capture(), c.has) << c.result;
        EXPECT_EQ(view.capture_gained(), c.gained) << c.result;
        EXPECT_EQ(view.capture_lost(), c.lost) << c.result;
    }
}

TEST_F(ActiveOutputTest, NumbersKeepTheirOrderWithinAKind) {
    Logic::number_map_t numbers;
    numbers.add(Logic::number_map_t::life_lost, 3);
    numbers.add(Logic::number_map_t::life_restored, 9);
    numbers.add(Logic::number_map_t::life_lost, 1);
    numbers.add(Logic::number_map_t::life_lost, 2);
    // The values come back in the order they were added, 3, 1, 2, and not sorted. The 9 added
    // between them belongs to another kind and does not show up here, nor does removing this kind
    // touch it.
    EXPECT_EQ(numbers.values(Logic::number_map_t::life_lost), (std::vector<std::int32_t>{3, 1, 2}));
    numbers.remove(Logic::number_map_t::life_lost);
    EXPECT_FALSE(numbers.contains(Logic::number_map_t::life_lost));
    EXPECT_EQ(numbers.count(Logic::number_map_t::life_restored), 1u);
}

TEST_F(ActiveOutputTest, WorksHashIsFnv1aOverTheKeyLowByteFirst) {
    const Logic::pre_active_computer_t::key_hash_t hash;
    // FNV-1a takes the xor with a byte first and multiplies afterwards. With zero bytes the xor
    // changes nothing, so this value is the 32-bit offset basis 0x811C9DC5 multiplied four times
    // by the prime 0x01000193, modulo 2^32. The second case fixes the byte order, since 0x61 has
    // to go in first.
    EXPECT_EQ(hash(0u), 0x4B95F515u);  // four zero bytes
    EXPECT_EQ(hash(0x00000061u), 0xF5E1D3E4u);  // "a\0\0\0"
}

TEST_F(ActiveOutputTest, ResetPresentationDropsEveryLink) {
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto input = w.input_for(*hero_unit, poke, {2, 3});
    auto computer = Logic::make_active_computer(*input, 0);
    auto marker = std::make_shared<int>(1);
    computer->presentation_link = marker;
    computer->acting->attach_view(marker);
    computer->reset_presentation();
    EXPECT_EQ(computer->presentation_link, nullptr);
    EXPECT_EQ(computer->acting->view_link, nullptr);
    // An empty weak pointer counts as expired, so the first half holds when the weak link was
    // reset. If it still points at the marker, the marker's local pointer must be its single
    // owner, which shows that no strong link was left behind.
    EXPECT_TRUE(computer->acting->view_link_weak.expired() || marker.use_count() == 1);
    // The output keeps itself through its weak self pointer.
    EXPECT_EQ(computer->shared_from_this(), computer);
}

TEST_F(ActiveOutputTest, ViewRecordsAreMadeOnFirstNoteAndTakenOnce) {
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto input = w.input_for(*hero_unit, poke, {2, 3});
    auto computer = Logic::make_active_computer(*input, 0);
    EXPECT_EQ(computer->pending_view_records(), nullptr);
    // The target is noted before the acting unit, and the list taken below must keep that order.
    // Until this first note the pending list is null, not empty.
    computer->note_view_record(*computer->work_of(*target));
    computer->note_view_record(*computer->acting);
    ASSERT_NE(computer->pending_view_records(), nullptr);
    // Taking the records hands the list over and leaves the pending pointer null again, so a
    // second taker would find nothing.
    const auto records = computer->take_view_records();
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].unit_key, target->key());
    EXPECT_EQ((*records)[0].cell, (cell_t{2, 3}));
    EXPECT_EQ((*records)[1].unit_key, hero_unit->key());
    EXPECT_EQ(computer->pending_view_records(), nullptr);
}

TEST_F(ActiveOutputTest, ClaimLeyLinesTakesEveryLineOnTheCellForItsSide) {
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto input = w.input_for(*hero_unit, poke, {2, 3});
    auto computer = Logic::make_active_computer(*input, 0);
    // The last four numbers place the line. The first two lines take in the cell (3, 4) and the
    // third does not, so it must keep its state 0 through the claim.
    auto wide = Logic::reimyaku_t::create({1, 0x900030, 0, 2, 3, 4, 5});
    auto small = Logic::reimyaku_t::create({2, 0x900010, 0, 3, 4, 4, 5});
    auto elsewhere = Logic::reimyaku_t::create({3, 0x900010, 0, 0, 0, 1, 1});

    // A side's code is its index plus one: side 1 fills claimed[1] with side_code 2 and sets the
    // lines to state 2, while side 0 below gives 1. The list of the side that claims nothing stays
    // null.
    computer->claim_ley_lines(1, {3, 4});
    EXPECT_EQ(computer->claimed[0], nullptr);
    ASSERT_NE(computer->claimed[1], nullptr);
    EXPECT_EQ(computer->claimed[1]->side_code, 2);
    std::vector<std::uint32_t> ids;
    for (const auto& claim : computer->claimed[1]->claims) ids.push_back(claim.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(wide->state(), 2);
    EXPECT_EQ(small->state(), 2);
    EXPECT_EQ(elsewhere->state(), 0);
    // Side 0 takes them back into its own list.
    computer->claim_ley_lines(0, {3, 4});
    ASSERT_NE(computer->claimed[0], nullptr);
    EXPECT_EQ(computer->claimed[0]->side_code, 1);
    EXPECT_EQ(wide->state(), 1);
}

}  // namespace
