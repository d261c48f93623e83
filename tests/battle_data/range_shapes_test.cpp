#include "data/range_shapes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/binvalue_json.h"
#include "files/binvalue_writer.h"
#include "files/log_lines.h"
#include "record_fixture.h"

namespace {

using namespace orvik::Info::Range;
using orvik::Info::DIR_ID;
using orvik::Info::RANGE_ID;
using orvik::binvalue::writer_t;
using cells_t = std::vector<cell_t>;

// The range table is read again from this test's own "btRange" on its next
// look-up, and again after the test.
class RangeShapesTest : public ::testing::Test {
protected:
    RangeShapesTest() { drop_table(); }
    ~RangeShapesTest() override { drop_table(); }

    // "btRange" written member by member, in the order the test gives.
    void put(const std::function<void(writer_t&)>& members, bool intern = true) {
        writer_t w(intern);
        w.begin_object();
        members(w);
        w.end();
        std::vector<std::uint8_t> bytes;
        w.finish(bytes);
        f.put_bytes("btRange", bytes);
    }
    void put_json(const char* json) {
        f.put_bytes("btRange", orvik::binvalue::json_to_document(nlohmann::json::parse(json)));
    }
    static void list(writer_t& w, std::initializer_list<std::int32_t> numbers) {
        w.begin_array();
        for (std::int32_t n : numbers) w.put_int(n);
        w.end();
    }

    // The reader's own lines.
    std::vector<std::string> range_lines() const {
        std::vector<std::string> out;
        for (const std::string& line : log.lines())
            if (line.starts_with("battle\\btRange(")) out.push_back(line);
        return out;
    }

    battle_data_test::record_fixture_t f;
    files_test::log_lines_t log;
};

cells_t cells_of(const shape_t& shape) { return shape.cells(); }

// ---- shapes without the table ------------------------------------------------

TEST(RangeShapeValues, ExtendingAddsStepsInTheDirectionInCellOrder) {
    const shape_t one = diamond_shape(0);
    const shape_t pair = shape_t::owning(5, 1, {{1, 0}, {0, 0}});  // not in cell order
    struct case_t {
        const char* what;
        const shape_t* shape;
        std::int32_t steps;
        DIR_ID dir;
        cells_t expected;
    };
    const case_t cases[] = {
        {"two steps every way", &one, 2, dir_all,
         {{0, -2}, {0, -1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}}},
        {"north", &one, 2, 0, {{0, -2}, {0, -1}, {0, 0}}},
        {"west", &one, 1, 3, {{-1, 0}, {0, 0}}},
        {"overlapping east steps merge", &pair, 2, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"south of a pair", &pair, 1, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"no steps still sorts", &pair, 0, 1, {{0, 0}, {1, 0}}},
        {"negative steps", &pair, -3, dir_all, {{0, 0}, {1, 0}}},
        {"unknown direction", &pair, 2, dir_unknown, {{0, 0}, {1, 0}}},
        {"direction 4", &pair, 2, 4, {{0, 0}, {1, 0}}},
    };
    const grid_extent_t field(10, 10);
    for (const case_t& c : cases) {
        const shape_t extended = extend_shape(*c.shape, c.steps, c.dir, field);
        EXPECT_EQ(cells_of(extended), c.expected) << c.what;
        EXPECT_EQ(extended.flags, c.shape->flags) << c.what;
        EXPECT_EQ(extended.direction, c.shape->direction) << c.what;
        EXPECT_FALSE(extended.borrows()) << c.what;
    }
    EXPECT_TRUE(extend_shape(shape_t::owning(0, 0, {}), 3, dir_all, field).cells().empty());
}

// Steps from data may be any number: the cells made are those an origin on
// the field can carry onto it, each coordinate within the field's size
// either way, whatever the steps ask for.
TEST(RangeShapeValues, ExtendingIsBoundedByTheField) {
    const shape_t one = diamond_shape(0);
    const shape_t far = shape_t::owning(0, 0, {{-5, 0}, {0, 9}});
    struct case_t {
        const char* what;
        const shape_t* shape;
        std::int32_t steps;
        DIR_ID dir;
        grid_extent_t field;
        cells_t expected;
    };
    const case_t cases[] = {
        {"10^8 steps on a 3 by 2 field", &one, 100000000, dir_all, {3, 2},
         {{0, -1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {0, 1}}},
        {"east from far west comes back into reach", &far, 2000000000, 1, {3, 10},
         {{-5, 0}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {0, 9}, {1, 9}, {2, 9}}},
        {"an empty field adds nothing", &one, 5, dir_all, {0, 0}, {{0, 0}}},
    };
    for (const case_t& c : cases) EXPECT_EQ(cells_of(extend_shape(*c.shape, c.steps, c.dir, c.field)), c.expected) << c.what;
}

// The quarter turn toward a cell: exact diagonals fall to north or south,
// the same cell has none, and far or negative cells turn like near ones.
TEST(RangeShapeValues, DirectionTowardsACell) {
    struct row_t {
        cell_t from, to;
        DIR_ID direction;
    } rows[] = {
        {{3, 3}, {3, 3}, dir_unknown}, {{3, 3}, {3, 1}, 0},  {{3, 3}, {5, 3}, 1},
        {{3, 3}, {3, 4}, 2},           {{3, 3}, {0, 3}, 3},  {{3, 3}, {4, 2}, 0},
        {{3, 3}, {2, 2}, 0},           {{3, 3}, {4, 4}, 2},  {{3, 3}, {2, 4}, 2},
        {{0, 0}, {2, -1}, 1},          {{0, 0}, {1, -2}, 0}, {{0, 0}, {-2, 1}, 3},
        {{-5, 3}, {95, -97}, 0},       {{7, -4}, {-93, 96}, 2},
    };
    for (const row_t& r : rows)
        EXPECT_EQ(direction_towards(r.from, r.to), r.direction)
            << r.from.x << "," << r.from.z << " -> " << r.to.x << "," << r.to.z;
}

TEST(RangeShapeValues, DiamondsListTheirRowsInCellOrder) {
    for (std::int32_t radius : {0, -4}) EXPECT_EQ(cells_of(diamond_shape(radius)), (cells_t{{0, 0}})) << radius;
    EXPECT_EQ(cells_of(diamond_shape(1)), (cells_t{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}));
    const shape_t two = diamond_shape(2);
    EXPECT_EQ(two.cells().size(), 13u);
    EXPECT_TRUE(std::is_sorted(two.cells().begin(), two.cells().end()));
    EXPECT_EQ(two.cells().front(), (cell_t{0, -2}));
    EXPECT_EQ(two.cells()[1], (cell_t{-1, -1}));
    EXPECT_EQ(two.flags, 0u);
    EXPECT_EQ(two.direction, dir_all);
}

TEST(RangeShapeValues, PlacingAShapeAppendsAndSortsTheWholeList) {
    cells_t cells = {{9, 9}};
    append_cells(shape_t::owning(0, 0, {{0, -1}, {1, 0}}), cells, {3, 4});
    EXPECT_EQ(cells, (cells_t{{3, 3}, {4, 4}, {9, 9}}));
}

// ---- the table ---------------------------------------------------------------

TEST_F(RangeShapesTest, OneListTurnsForTheOtherDirectionsOnceAndInItsOwnOrder) {
    put_json(R"({"5": [[0, -1, 0, -2]], "6": [[0, -1, 0, -2], 1]})");
    const cells_t north = {{0, -2}, {0, -1}};  // read lists are in cell order
    EXPECT_EQ(find_range(5, 0), north);
    EXPECT_EQ(find_range(5, 1), (cells_t{{2, 0}, {1, 0}}));
    EXPECT_EQ(find_range(5, 2), (cells_t{{0, 2}, {0, 1}}));
    EXPECT_EQ(find_range(5, 3), (cells_t{{-2, 0}, {-1, 0}}));
    // Grown once, in the table: the same list comes back.
    EXPECT_EQ(&find_range(5, 1), &find_range(5, 1));
    EXPECT_EQ(&shape_of(5, 5).cells(), &find_range(5, 1));  // 5 wraps to east
    EXPECT_EQ(shape_of(5, 5).direction, 5);
    EXPECT_EQ(cells_of(shape_of(5, dir_all)),
              (cells_t{{0, -2}, {0, -1}, {-2, 0}, {-1, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}}));
    EXPECT_FALSE(shape_of(5, dir_all).borrows());

    // Bit 0: the one list serves every direction, and the all-direction
    // shape borrows it.
    for (DIR_ID dir = 0; dir < 4; ++dir) EXPECT_EQ(&find_range(6, dir), &find_range(6, 0)) << dir;
    EXPECT_EQ(find_range(6, 2), north);
    const shape_t all = shape_of(6, dir_all);
    EXPECT_TRUE(all.borrows());
    EXPECT_EQ(&all.cells(), &find_range(6, 0));
    EXPECT_EQ(all.flags, 1u);
    EXPECT_EQ(all.direction, dir_all);
    EXPECT_TRUE(range_lines().empty());
}

TEST_F(RangeShapesTest, TwoListsMirrorAndThreeListsLeaveWestEmpty) {
    put_json(R"({"2": [[0, -1], [1, 0]], "3": [[0, -1], [1, 0], [0, 1]], "4": [[0, -1], [1, 0], [0, 2], [-3, 0]]})");
    EXPECT_EQ(find_range(2, 2), (cells_t{{0, 1}}));
    EXPECT_EQ(find_range(2, 3), (cells_t{{-1, 0}}));
    // Three lists: the fourth direction has no cells, and nothing past the
    // lists is read.
    EXPECT_EQ(find_range(3, 2), (cells_t{{0, 1}}));
    EXPECT_TRUE(find_range(3, 3).empty());
    EXPECT_TRUE(shape_of(3, 3).cells().empty());
    EXPECT_TRUE(shape_of(3, dir_unknown).cells().empty());
    EXPECT_EQ(cells_of(shape_of(3, dir_all)), (cells_t{{0, -1}, {1, 0}, {0, 1}}));
    // Four lists are taken as they stand.
    EXPECT_EQ(find_range(4, 2), (cells_t{{0, 2}}));
    EXPECT_EQ(find_range(4, 3), (cells_t{{-3, 0}}));
    EXPECT_EQ(cells_of(shape_of(4, -6)), (cells_t{{0, 2}}));  // -6 wraps to south
}

TEST_F(RangeShapesTest, LookUpsOutsideTheTableAnswerEmptyOrTheOneCell) {
    put_json(R"({"9": [[0, -1]], "10": [1], "11": []})");
    for (DIR_ID dir : {-1, -2, 4, 100}) EXPECT_TRUE(find_range(9, dir).empty()) << dir;
    EXPECT_TRUE(find_range(12, 0).empty());
    EXPECT_EQ(&find_range(12, 0), &find_range(9, -1));  // the one empty list

    for (DIR_ID dir : {0, 3, -1, -2}) {
        const shape_t missing = shape_of(12, dir);
        EXPECT_EQ(cells_of(missing), (cells_t{{0, 0}})) << dir;
        EXPECT_EQ(missing.flags, 0u);
        EXPECT_EQ(missing.direction, dir_all);
    }
    // An entry without lists has no cells in any direction.
    EXPECT_TRUE(find_range(10, 1).empty());
    EXPECT_TRUE(shape_of(10, dir_all).cells().empty());
    EXPECT_EQ(shape_of(10, dir_all).flags, 1u);
    EXPECT_TRUE(shape_of(11, 2).cells().empty());
}

TEST_F(RangeShapesTest, DefaultsStandUnlessTheDocumentDefinesThem) {
    // No document at all.
    const shape_t it = shape_of(range_it, dir_all);
    EXPECT_EQ(cells_of(it), (cells_t{{0, 0}}));
    EXPECT_EQ(it.flags, flag_every_direction);
    const cell_list_t& infinity = find_range(range_infinity, 2);
    ASSERT_EQ(infinity.size(), 40401u);
    EXPECT_EQ(infinity.front(), (cell_t{-100, -100}));
    EXPECT_EQ(infinity[1], (cell_t{-99, -100}));
    EXPECT_EQ(infinity.back(), (cell_t{100, 100}));
    EXPECT_TRUE(std::is_sorted(infinity.begin(), infinity.end()));
    EXPECT_TRUE(find_range(range_near, 0).empty());
    EXPECT_EQ(cells_of(shape_of(range_near, dir_all)), (cells_t{{0, 0}}));

    // A document's "it" replaces the default; "infinity" stays.
    drop_table();
    put_json(R"({"838860801": [[0, 0, 0, -1], 1]})");
    EXPECT_EQ(find_range(range_it, 3), (cells_t{{0, -1}, {0, 0}}));
    EXPECT_EQ(find_range(range_infinity, 0).size(), 40401u);

    // A root that is no object reads as no document.
    drop_table();
    put_json(R"([[1, 2]])");
    EXPECT_EQ(find_range(range_it, 0), (cells_t{{0, 0}}));
    EXPECT_TRUE(range_lines().empty());
}

TEST_F(RangeShapesTest, TheFirstDefinitionOfAnIdWinsAndTheLaterOneIsStillChecked) {
    put([](writer_t& w) {
        w.put_string("7");
        w.begin_array();
        list(w, {0, -1});
        w.end();
        w.put_string("07");  // also 7: read, checked and dropped
        w.begin_array();
        list(w, {5, 5, 6});
        w.end();
        w.put_string("x");  // no digits: id 0
        w.begin_array();
        list(w, {1, 1});
        w.end();
    });
    EXPECT_EQ(find_range(7, 0), (cells_t{{0, -1}}));
    EXPECT_EQ(range_lines(), (std::vector<std::string>{
                                 "battle\\btRange(197): error: range: The coordinates are odd. range(7)",
                             }));
    EXPECT_EQ(find_range(0, 0), (cells_t{{1, 1}}));
}

TEST_F(RangeShapesTest, DocumentErrorsAreLoggedAndTheRestIsKept) {
    put(
        [](writer_t& w) {
            w.put_string("5");  // [[1, 2, 3]]
            w.begin_array();
            list(w, {1, 2, 3});
            w.end();
            w.put_string("6");  // [[1, 2], 1]
            w.begin_array();
            list(w, {1, 2});
            w.put_int(1);
            w.end();
            w.put_string("8");  // a pair with a text, reals, duplicates, two flags
            w.begin_array();
            w.begin_array();
            w.put_int(4);
            w.put_string("1");
            w.put_number(2.9);
            w.put_number(-1.9);
            w.put_int(3);
            w.put_int(3);
            w.put_int(2);
            w.put_int(-1);
            w.put_null();
            w.put_int(0);
            w.end();
            w.put_int(6);
            w.put_number(3.5);
            w.begin_object();
            w.end();
            w.put_bool(true);
            w.put_string("4");
            w.end();
            w.put_string("839909409");  // not an array
            w.put_string("near");
        },
        /*intern=*/false);
    EXPECT_EQ(find_range(5, 0), (cells_t{{1, 2}}));
    EXPECT_EQ(shape_of(5, 2).flags, 0u);
    EXPECT_EQ(find_range(6, 3), (cells_t{{1, 2}}));
    EXPECT_EQ(shape_of(6, 0).flags, 1u);
    // Pairs read: (2, -1) twice and (3, 3); reals truncate; the last number
    // of the entry is its flags (3.5 truncated).
    EXPECT_EQ(find_range(8, 2), (cells_t{{2, -1}, {3, 3}}));
    EXPECT_EQ(shape_of(8, dir_all).flags, 3u);
    EXPECT_TRUE(find_range(range_near, 0).empty());
    EXPECT_EQ(range_lines(), (std::vector<std::string>{
                                 "battle\\btRange(197): error: range: The coordinates are odd. range(5)",
                                 "battle\\btRange(202): error: range: The type of coordinates is wrong. range(8)",
                                 "battle\\btRange(202): error: range: The type of coordinates is wrong. range(8)",
                                 "battle\\btRange(215): error: range: Unknown type. range(8):(object,0)",
                                 // true's type byte also ends the empty object
                                 "battle\\btRange(215): error: range: Unknown type. range(8):(true,0,end)",
                                 "battle\\btRange(215): error: range: Unknown type. range(8):(string,1)",
                                 "battle\\btRange(165): error: range: Unknown type. near:(string,1)",
                             }));
}

// ---- evaluated ranges --------------------------------------------------------

// "near" and a plain north-only list, the ranges the evaluated ranges below
// are placed with.
constexpr RANGE_ID north_one = 20;
constexpr const char* ranges_json = R"({"839909409": [[0, -1, -1, 0, 1, 0, 0, 1], 1], "20": [[0, -1]]})";

TEST_F(RangeShapesTest, AnImpactRangeClipsItsShapeToTheGrid) {
    put_json(ranges_json);
    struct case_t {
        const char* what;
        RANGE_ID id;
        std::int32_t extension;
        cell_t origin;
        cells_t expected;
    };
    const case_t cases[] = {
        {"none: the one cell", range_none, 0, {0, 0}, {{0, 0}}},
        {"near on the corner", range_near, 0, {0, 0}, {{1, 0}, {0, 1}}},
        {"near inside", range_near, 0, {1, 1}, {{1, 0}, {0, 1}, {2, 1}, {1, 2}}},
        {"near at the far corner", range_near, 0, {3, 2}, {{3, 1}, {2, 2}}},
        {"near by one more step", range_near, 1, {0, 0}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}},
        {"north only: every direction", north_one, 0, {1, 1}, {{1, 0}, {0, 1}, {2, 1}, {1, 2}}},
        {"outside the grid", range_near, 0, {10, 10}, {}},
    };
    for (const case_t& c : cases) {
        impact_rangeinf_ex range({4, 3}, c.origin, 1);
        range.set_range(c.id);
        range.set_extension(c.extension);
        EXPECT_EQ(range.cells(), c.expected) << c.what;
        const auto& by_centre = range.cells_by_centre();
        ASSERT_EQ(by_centre.size(), 1u) << c.what;
        EXPECT_EQ(&by_centre.at(c.origin).get(), &range.cells()) << c.what;
    }
}

TEST_F(RangeShapesTest, AnEffectRangeTurnsEachCentresShapeTowardsItAndClipsOnlyTheUnion) {
    put_json(ranges_json);
    effect_rangeinf_ex range({10, 10}, {5, 5}, 1, north_one, 0);
    EXPECT_TRUE(range.cells().empty());  // no centres yet
    EXPECT_TRUE(range.cells_by_centre().empty());

    struct case_t {
        const char* what;
        cell_t centre;
        cell_t hit;
    };
    const case_t cases[] = {
        {"the origin: the facing (east)", {5, 5}, {6, 5}},
        {"north", {5, 1}, {5, 0}},
        {"north-east diagonal", {6, 4}, {6, 3}},
        {"far north-east diagonal", {7, 3}, {7, 2}},
        {"north-west diagonal", {4, 4}, {4, 3}},
        {"south-east diagonal", {6, 6}, {6, 7}},
        {"south-west diagonal", {4, 6}, {4, 7}},
        {"east", {8, 5}, {9, 5}},
        {"west", {2, 5}, {1, 5}},
        {"mostly north", {6, 3}, {6, 2}},
        {"mostly east", {7, 4}, {8, 4}},
        {"south, off the grid", {5, 9}, {5, 10}},
        {"north, off the grid", {5, 0}, {5, -1}},
    };
    cells_t centres, inside;
    for (const case_t& c : cases) {
        centres.push_back(c.centre);
        if (c.hit.x >= 0 && c.hit.x < 10 && c.hit.z >= 0 && c.hit.z < 10) inside.push_back(c.hit);
    }
    std::sort(inside.begin(), inside.end());
    range.set_origins(centres);
    EXPECT_EQ(range.cells(), inside);
    const auto& by_centre = range.cells_by_centre();
    EXPECT_EQ(by_centre.size(), std::size(cases));
    for (const case_t& c : cases) {
        const auto found = by_centre.find(c.centre);
        ASSERT_NE(found, by_centre.end()) << c.what;
        EXPECT_EQ(found->second.get(), (cells_t{c.hit})) << c.what;  // unclipped
    }
}

// An extension far beyond the grid reaches what one of the grid's size
// reaches.
TEST_F(RangeShapesTest, AHugeExtensionReachesWhatTheGridHolds) {
    put_json(ranges_json);
    impact_rangeinf_ex huge({4, 3}, {1, 1}, 1);
    huge.set_range(range_near);
    huge.set_extension(100000000);
    impact_rangeinf_ex enough({4, 3}, {1, 1}, 1);
    enough.set_range(range_near);
    enough.set_extension(4);
    EXPECT_EQ(huge.cells().size(), 12u);
    EXPECT_EQ(huge.cells(), enough.cells());
}

TEST_F(RangeShapesTest, AnEffectRangeExtendsEachShapeInItsOwnDirection) {
    put_json(ranges_json);
    effect_rangeinf_ex range({10, 10}, {5, 5}, 2, north_one, 2);
    range.set_origins({{5, 4}, {4, 5}});  // north and west of the origin
    EXPECT_EQ(range.cells(), (cells_t{{5, 1}, {5, 2}, {5, 3}, {1, 5}, {2, 5}, {3, 5}}));
    EXPECT_EQ(cells_of(range.shape_for(0)), (cells_t{{0, -3}, {0, -2}, {0, -1}}));
    EXPECT_EQ(&range.shape_for(0), &range.shape_for(0));
    EXPECT_EQ(range.shape_for(3).direction, 3);
    range.set_origin({5, 5});  // the facing, south
    EXPECT_EQ(range.cells(), (cells_t{{5, 6}, {5, 7}, {5, 8}}));
}

// The caches answer from what they computed: a table read anew reaches a
// range only when one of its inputs changes.
TEST_F(RangeShapesTest, RangesKeepTheirCellsUntilAnInputChanges) {
    put_json(ranges_json);
    impact_rangeinf_ex impact({10, 10}, {5, 5}, 0);
    impact.set_range(north_one);
    effect_rangeinf_ex effect({10, 10}, {5, 5}, 0, north_one, 0);
    effect.set_origins({{5, 5}});
    const cells_t impact_cells = {{5, 4}, {4, 5}, {6, 5}, {5, 6}};
    const cells_t effect_cells = {{5, 4}};
    EXPECT_EQ(impact.cells(), impact_cells);
    EXPECT_EQ(effect.cells(), effect_cells);

    drop_table();
    put_json(R"({"20": [[0, -2]], "21": [[0, -3]]})");
    impact.set_range(north_one);
    impact.set_extension(0);
    effect.set_range(north_one);
    effect.set_extension(0);
    effect.set_origins({{5, 5}});
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(impact.cells(), impact_cells);
        EXPECT_EQ(effect.cells(), effect_cells);
    }

    // New centres drop the cells but keep the shape of each direction.
    effect.set_origins({{5, 5}, {5, 6}});
    EXPECT_EQ(effect.cells(), (cells_t{{5, 4}, {5, 8}}));  // south is new: from the new table
    // A new range drops both.
    effect.set_range(21);
    EXPECT_EQ(effect.cells(), (cells_t{{5, 2}, {5, 9}}));
    impact.set_extension(1);
    EXPECT_EQ(impact.cells().size(), 20u);  // the four cells at 2, each with its neighbours
    impact.set_range(range_near);          // not in the new table: the one cell
    impact.set_extension(0);
    EXPECT_EQ(impact.cells(), (cells_t{{5, 5}}));
}

}  // namespace
