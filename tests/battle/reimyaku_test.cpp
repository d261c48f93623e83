// Objects under the units and ley lines: the cells a rectangle covers, the
// meeting test, the object and cell maps and the queries over them, and
// what a stage's kind makes. (A ley line's levels and state changes are
// tested with the claims.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/reimyaku.h"
#include "battle/logic/under.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "files/binvalue.h"

namespace Logic = orvik::Logic;
using Logic::reimyaku_t;
using cell_t = orvik::Info::Terrain::grid_cell_t;

namespace {

// The returned pointer is the only hold on the ley line: the maps find it only while a test keeps
// that pointer, so the result must not be dropped. In create's argument the flags come before the
// corners, although they come last here so that they can default to 0.
std::shared_ptr<reimyaku_t> ley_line(std::uint32_t key, std::uint32_t kind, std::int32_t x0, std::int32_t y0,
                                     std::int32_t x1, std::int32_t y1, std::uint32_t flags = 0) {
    return reimyaku_t::create({key, kind, flags, x0, y0, x1, y1});
}

// Records both callbacks separately, so a test can tell which of the two accept chose as well as
// what it was given.
struct rect_visitor_t final : orvik::Info::intersect_visitor_i {
    void visit_cell(cell_t) override { ++cells; }
    void visit_rect(const orvik::Info::cell_rect_t& r) override { rects.push_back(r); }
    int cells = 0;
    std::vector<orvik::Info::cell_rect_t> rects;
};

// Sorted because the tests compare sets of keys and do not rely on the order in which a query
// walks the lines. The pointers are raw, so the lines must still be held by the caller.
std::vector<std::uint32_t> keys_of(const std::vector<reimyaku_t*>& lines) {
    std::vector<std::uint32_t> keys;
    for (const reimyaku_t* line : lines) keys.push_back(line->key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(UnderObjectTest, ARectangleCoversItsCellsAndNoOthers) {
    const auto line = ley_line(101, 0x900030, 2, 3, 4, 5);
    // The far corner is exclusive: from (2, 3) to (4, 5) the area has columns 2 and 3 and rows 3
    // and 4, four cells in all. A cell's z is compared with the rectangle's y.
    for (const cell_t cell : {cell_t{2, 3}, cell_t{3, 3}, cell_t{2, 4}, cell_t{3, 4}}) {
        EXPECT_TRUE(line->is_at(cell)) << cell.x << "," << cell.z;
        const auto found = Logic::objects_at(cell);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].get(), line.get());
    }
    // One cell beyond each side: x = 4 and y = 5 are the exclusive far edges themselves, x = 1 and
    // y = 2 lie just before the near ones.
    for (const cell_t cell : {cell_t{4, 3}, cell_t{2, 5}, cell_t{1, 3}, cell_t{2, 2}}) {
        EXPECT_FALSE(line->is_at(cell)) << cell.x << "," << cell.z;
        EXPECT_TRUE(Logic::objects_at(cell).empty());
    }
    // The visitor is told the rectangle, not a cell.
    rect_visitor_t visitor;
    static_cast<Logic::under_t&>(*line).accept(visitor);
    ASSERT_EQ(visitor.rects.size(), 1u);
    EXPECT_EQ(visitor.cells, 0);
    EXPECT_EQ(visitor.rects[0].x0, 2);
    // The far edge arrives as it was given, still exclusive: 5, not the last covered row 4.
    EXPECT_EQ(visitor.rects[0].y1, 5);
}

TEST(UnderObjectTest, RectanglesMeetWhenTheyOverlapOrTouch) {
    const auto line = ley_line(102, 0x900030, 2, 3, 4, 5);
    struct row_t {
        orvik::Info::cell_rect_t rect;
        bool meets;
    };
    // Unlike the cell test, this one counts both edges as part of the rectangle. {4, 3, 6, 5}
    // shares only x = 4 with the line and no covered cell, yet it meets; {5, 3, 6, 5} starts past
    // 4 and does not.
    const row_t rows[] = {
        {{2, 3, 4, 5}, true},      // the same
        {{3, 4, 4, 5}, true},      // inside
        {{0, 0, 10, 10}, true},    // around
        {{4, 3, 6, 5}, true},      // touches the right edge
        {{0, 0, 2, 3}, true},      // touches a corner
        {{5, 3, 6, 5}, false},     // one column apart
        {{2, 6, 4, 8}, false},     // one row apart
        {{-3, 3, 1, 5}, false},    // left of it
        {{10, 10, 12, 12}, false},
    };
    for (const row_t& row : rows) {
        const auto& r = row.rect;
        EXPECT_EQ(static_cast<Logic::under_t&>(*line).is_inside(r), row.meets)
            << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
    }
}

TEST(ReimyakuTest, KindsTellTheirLevelSizeFlagsAndView) {
    struct row_t {
        std::uint32_t kind;
        std::int32_t level, size;
        std::uint32_t flags;
        std::int32_t view;
        bool state1, state2;
    };
    // In these rows a last digit F gives state 1 and E gives state 2, while the digit before it
    // gives the level: 0x90003F is level 3, size 2, state 1. Levels 1 and 2 have size 1, levels 3
    // and 4 size 2. The last two kinds fit no level and fall back to level 1, size 1 and no state.
    const row_t rows[] = {
        {0x900010, 1, 1, 0x10000, 0, false, false}, {0x90001F, 1, 1, 0x10004, 1, true, false},
        {0x90001E, 1, 1, 0x10400, 2, false, true},  {0x90002E, 2, 1, 0x10400, 2, false, true},
        {0x900030, 3, 2, 0x10000, 0, false, false}, {0x90003F, 3, 2, 0x10004, 1, true, false},
        {0x90004E, 4, 2, 0x10400, 2, false, true},  {0x90004F, 4, 2, 0x10004, 1, true, false},
        {0x900050, 1, 1, 0x10000, 0, false, false}, {0x90002D, 1, 1, 0x10000, 0, false, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(Logic::ley_level_of(row.kind), row.level);
        EXPECT_EQ(Logic::ley_size_of(row.kind), row.size);
        EXPECT_EQ(Logic::ley_flags_of(row.kind), row.flags);
        // The view is worked out from the flags, not from the kind: 0x4 gives 1, 0x400 gives 2 and
        // neither gives 0.
        EXPECT_EQ(Logic::ley_view_kind_of(row.flags), row.view);
        EXPECT_EQ(Logic::is_state_1_id(row.kind), row.state1);
        EXPECT_EQ(Logic::is_state_2_id(row.kind), row.state2);
    }
}

TEST(ReimyakuTest, MakingFromAStageKindSizesTheAreaAndCentresTheView) {
    // Kind 0x90003F has size 2, so the area runs from (3, 1) to (5, 3), and the centre is half the
    // size from the corner: 3 + 1 = 4 and 1 + 1 = 2.
    const Logic::ley_cell_t wide = Logic::make_ley_cell({3, 1}, 0x90003F, 110);
    ASSERT_TRUE(wide.object);
    EXPECT_EQ(wide.key, 110u);
    EXPECT_EQ(wide.object->size(), 2);
    EXPECT_EQ(wide.object->state_flags(), 0x10004u);
    EXPECT_EQ(wide.view_kind, 1);
    EXPECT_FLOAT_EQ(wide.centre_x, 4.0f);
    EXPECT_FLOAT_EQ(wide.centre_y, 2.0f);
    EXPECT_TRUE(wide.object->is_at({4, 2}));
    EXPECT_FALSE(wide.object->is_at({5, 1}));

    // The kind for no ley line makes nothing: the key comes back as 0 instead of the 111 passed
    // in, and nothing is registered under 111.
    const Logic::ley_cell_t none = Logic::make_ley_cell({3, 1}, Logic::no_ley_kind, 111);
    EXPECT_FALSE(none.object);
    EXPECT_EQ(none.key, 0u);
    EXPECT_FALSE(Logic::find_registered(111));
}

TEST(UnderMapsTest, AGoneObjectIsFoundNoMore) {
    auto line = ley_line(120, 0x900010, 7, 7, 8, 8);
    EXPECT_EQ(Logic::find_registered(120).get(), line.get());
    // This drops the last hold. The maps do not keep an object alive, so it is destroyed here and
    // has to take itself out of both of them.
    line.reset();
    EXPECT_FALSE(Logic::find_registered(120));
    // Counts the raw entries of the cell, so an expired entry that the queries merely skip would
    // still show up.
    EXPECT_EQ(Logic::cell_map_entries({7, 7}), 0u) << "no entry is left behind";
    EXPECT_TRUE(Logic::reimyaku_at({7, 7}).empty());
}

TEST(UnderMapsTest, ANewerObjectUnderTheSameKeyOutlivesTheOlder) {
    auto older = ley_line(121, 0x900010, 0, 9, 1, 10);
    // Takes over the entry of key 121 while the older object is still alive. The two cover
    // neighbouring cells, (0, 9) and (1, 9), so only the key is contested.
    auto newer = ley_line(121, 0x900020, 1, 9, 2, 10);
    EXPECT_EQ(Logic::find_registered(121).get(), newer.get());
    // If the older object erased by key alone, the newer one would vanish from the map here while
    // still being held.
    older.reset();
    EXPECT_EQ(Logic::find_registered(121).get(), newer.get()) << "the older one only removes its own entry";
    EXPECT_EQ(Logic::reimyaku_at({1, 9}).size(), 1u);
}

TEST(UnderMapsTest, QueriesWalkTheLiveLeyLinesByState) {
    // The total is compared with a starting count, but the state queries below expect exact
    // results, so no ley line from another test may still be alive.
    const auto before = Logic::all_reimyaku().size();
    auto neutral = ley_line(130, 0x900020, 0, 20, 1, 21);
    auto ours = ley_line(131, 0x90003F, 2, 20, 4, 22, 0x4);
    auto theirs = ley_line(132, 0x90002E, 5, 20, 6, 21, 0x400);
    auto theirs_too = ley_line(133, 0x90004E, 7, 20, 9, 22, 0x400);

    EXPECT_EQ(Logic::all_reimyaku().size(), before + 4);
    EXPECT_EQ(keys_of(Logic::reimyaku_in_state(2)), (std::vector<std::uint32_t>{132, 133}));
    // A line without any state, such as 130, counts as not being in state 2.
    EXPECT_EQ(keys_of(Logic::reimyaku_not_in_state(2)), (std::vector<std::uint32_t>{130, 131}));
    EXPECT_EQ(Logic::count_reimyaku_in_state(2), 2);
    // Levels come from the kinds: 0x90002E is level 2 and 0x90004E level 4, which makes 6; the
    // only line in state 1, 0x90003F, adds 3.
    EXPECT_EQ(Logic::level_total_in_state(2), 2 + 4);
    EXPECT_EQ(Logic::level_total_in_state(1), 3);
    EXPECT_TRUE(Logic::any_reimyaku_in_state(1));
    const Logic::ley_totals_t totals = Logic::ley_lines_of_class(2);
    EXPECT_EQ(totals.count, 2);
    EXPECT_EQ(totals.strength, 6);

    theirs_too.reset();
    EXPECT_EQ(Logic::count_reimyaku_in_state(2), 1);
    ours.reset();
    EXPECT_FALSE(Logic::any_reimyaku_in_state(1));
}

}  // namespace

namespace {

TEST(UnderObjectTest, ANameComesFromTheBattleTextsOfItsKind) {
    battle_data_test::record_fixture_t files;
    // The texts are keyed by the kind in decimal: 9437216 is 0x900020. The kind 0x900030 has no
    // entry, so its name is empty.
    files.put_bytes("btText", orvik::binvalue::json_to_document(
                                  nlohmann::json::parse(R"({"2": {"9437216": "Spring of the old road"}})")));
    // Forces the next lookup to read the table put in above instead of texts loaded earlier.
    orvik::Info::set_bt_text_needs_load();
    const auto named = ley_line(140, 0x900020, 0, 30, 1, 31);
    const auto unnamed = ley_line(141, 0x900030, 2, 30, 4, 32);
    EXPECT_EQ(named->name().view(), u"Spring of the old road");
    EXPECT_TRUE(unnamed->name().view().empty());
    // Marks the texts for loading once more, so that this table does not stay in use for later
    // tests.
    orvik::Info::set_bt_text_needs_load();
}

}  // namespace
