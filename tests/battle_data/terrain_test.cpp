/*
 * Checks how terrain records are read from "btTerrain" into a table and how the resulting fields
 * answer questions about their cells. A test writes a binary document with the writer, loads it
 * and looks records up by key, comparing sizes, cell kinds and the lines that were logged. The
 * table is process-wide and is read again only while it is empty, so the order of writing,
 * dropping and loading matters. The last test needs no table and covers the default terrain, the
 * texts of the cell kinds and the direction arithmetic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "data/terrain.h"
#include "files/binvalue_writer.h"
#include "files/log_lines.h"
#include "record_fixture.h"

namespace {

using namespace orvik::Info::Terrain;
using orvik::binvalue::writer_t;

// "btTerrain" written member by member, so that the members keep the order
// the test gives them; the table is read afresh before and after each test.
class TerrainTest : public ::testing::Test {
protected:
    TerrainTest() { drop_terrain_table(); }
    // Runs before the members below are destroyed, so the table is emptied while the record
    // fixture still exists. Without it the next test would find this test's records.
    ~TerrainTest() override { drop_terrain_table(); }

    // Only replaces the stored document and leaves the loaded table alone, which the test on
    // reading again depends on. The callback must write pairs, a key string followed by one value,
    // because the object is already open.
    void put(const std::function<void(writer_t&)>& members) {
        writer_t w;
        w.begin_object();
        members(w);
        w.end();
        std::vector<std::uint8_t> bytes;
        w.finish(bytes);
        f.put_bytes("btTerrain", bytes);
    }
    // The drop has to come between writing and loading: a table that already holds records ignores
    // the new document.
    void load(const std::function<void(writer_t&)>& members) {
        put(members);
        drop_terrain_table();
        load_terrain_table();
    }
    static void ints(writer_t& w, std::initializer_list<std::int32_t> values) {
        w.begin_array();
        for (const std::int32_t v : values) w.put_int(v);
        w.end();
    }
    // The cells that are not land, by kind.
    static std::map<std::pair<int, int>, TERRAIN_ID> not_land(const terraininf_t& t) {
        std::map<std::pair<int, int>, TERRAIN_ID> out;
        for (std::int32_t i = 0; i < t.cell_count(); ++i) {
            const grid_cell_t c = t.cell_of_index(i);
            if (t.cell_at(c) != terrain_land) out[{c.x, c.z}] = t.cell_at(c);
        }
        return out;
    }

    battle_data_test::record_fixture_t f;
    files_test::log_lines_t log;
};

TEST_F(TerrainTest, ListsMarkTheirCellsInOrderWaterBridgeFlyNone) {
    // A record is an array read by position: name, size, then the lists for water, bridge, fly and
    // none. Each list is a flat run of x, z pairs.
    load([](writer_t& w) {
        w.put_string("12");
        w.begin_array();
        w.put_string("meadow");
        ints(w, {10, 10});
        // (4, 2); the pair (99, 99) is outside and the trailing 5 has no
        // partner. (1, 1) is water, then none: the last list wins.
        ints(w, {4, 2, 99, 99, 1, 1, 5});
        // (-1, 0) and (10, 0) are just past either side of a field 10 wide. Both are dropped
        // without a log line; a plain z * width + x would have marked (0, 1) for the second.
        ints(w, {3, 3, -1, 0, 10, 0});
        ints(w, {5, 5});
        ints(w, {1, 1});
        w.end();
    });
    const terraininf_t* t = find_terrain(12);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name.view(), u"meadow");
    EXPECT_EQ(t->width, 10);
    EXPECT_EQ(t->height, 10);
    EXPECT_EQ(t->cell_count(), 100);
    EXPECT_EQ(not_land(*t), (std::map<std::pair<int, int>, TERRAIN_ID>{
                                {{4, 2}, terrain_water}, {{1, 1}, terrain_none}, {{3, 3}, terrain_bridge},
                                {{5, 5}, terrain_fly}}));
    // Not prepared yet.
    EXPECT_EQ(t->origin_x, 0.0f);
    EXPECT_EQ(t->origin_z, 0.0f);
    EXPECT_EQ(t->top, 1000.0f);
    EXPECT_TRUE(t->geometry.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TerrainTest, SizesAndNamesAreCorrectedSilently) {
    struct case_t {
        const char* key;
        std::function<void(writer_t&)> value;
        std::u16string name;
        std::int32_t width, height;
    };
    // Two numbers make a size, and each is raised to at least 1, so 0 and -4 become 1. Anything
    // that is not such a pair leaves the field at 0 by 0, which is a valid record without cells.
    const std::vector<case_t> cases = {
        {"1", [](writer_t& w) { w.put_string("a"), ints(w, {0, 3}); }, u"a", 1, 3},
        {"2", [](writer_t& w) { w.put_string("b"), ints(w, {-4, 2}); }, u"b", 1, 2},
        // One number is no size: no cells.
        {"3", [](writer_t& w) { w.put_string("c"), ints(w, {4}); }, u"c", 0, 0},
        // A size that is no array, and a name that is a number.
        {"4", [](writer_t& w) { w.put_int(std::int32_t{42}), w.put_string("4x4"); }, u"42", 0, 0},
        // A name without text holds its place; sizes given as text convert.
        {"5",
         [](writer_t& w) {
             w.put_null();
             w.begin_array();
             w.put_string("3");
             // The text "3" converts to 3 and the fraction is cut, not rounded: 2.7 becomes 2.
             w.put_number(2.7);
             w.end();
         },
         u"", 3, 2},
        // Only a name: no cells at all.
        {"6", [](writer_t& w) { w.put_string("f"); }, u"f", 0, 0},
    };
    load([&](writer_t& w) {
        for (const case_t& c : cases) {
            w.put_string(c.key);
            w.begin_array();
            c.value(w);
            w.end();
        }
        w.put_string("7");
        w.begin_array();
        w.end();
    });
    for (const case_t& c : cases) {
        const terraininf_t* t = find_terrain(std::stoi(c.key));
        ASSERT_NE(t, nullptr) << c.key;
        EXPECT_EQ(t->name.view(), c.name) << c.key;
        EXPECT_EQ(t->width, c.width) << c.key;
        EXPECT_EQ(t->height, c.height) << c.key;
        EXPECT_EQ(t->cell_count(), c.width * c.height) << c.key;
    }
    // An empty array is a record too, without a name or cells.
    const terraininf_t* empty = find_terrain(7);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->cell_count(), 0);
    EXPECT_EQ(empty->cell_at({0, 0}), terrain_none);
    EXPECT_EQ(empty->cell_of_index(0), invalid_cell);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TerrainTest, KeysAreDecimalAndTheFirstMemberOfAKeyStays) {
    // A key is read as far as its digits go: "07" is 7, " -3" is -3, "8x" is 8, and a key without
    // digits is 0. Five members thus make four records, and "second" is lost to "first".
    load([](writer_t& w) {
        for (const auto& [key, name] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"7", "first"}, {"07", "second"}, {" -3", "minus"}, {"field", "zero"}, {"8x", "eight"}}) {
            w.put_string(key);
            w.begin_array();
            w.put_string(name);
            w.end();
        }
    });
    EXPECT_EQ(terrain_table().size(), 4u);
    for (const auto& [key, name] : std::initializer_list<std::pair<std::int32_t, const char16_t*>>{
             {7, u"first"}, {-3, u"minus"}, {0, u"zero"}, {8, u"eight"}}) {
        const terraininf_t* t = find_terrain(key);
        ASSERT_NE(t, nullptr) << key;
        EXPECT_EQ(t->name.view(), name) << key;
    }
    EXPECT_EQ(find_terrain(1), nullptr);
}

TEST_F(TerrainTest, MembersThatAreNoArrayAreLoggedAndSkipped) {
    // An empty object is refused, although an empty array would be accepted as a record. The bad
    // members come first, so finding key 2 shows that loading goes on after an error.
    load([](writer_t& w) {
        w.put_string("5");
        w.put_int(std::int32_t{9});
        w.put_string("6");
        w.begin_object();
        w.end();
        w.put_string("2");
        w.begin_array();
        w.put_string("kept");
        w.end();
    });
    EXPECT_EQ(find_terrain(5), nullptr);
    EXPECT_EQ(find_terrain(6), nullptr);
    EXPECT_NE(find_terrain(2), nullptr);
    // The log lines are compared as whole strings, number in brackets included, so a change to the
    // message or its position text must be made here as well.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "battle\\btTerrain(474): error: terrain: Unknown type. 5:(signed,1)",
                               "battle\\btTerrain(474): error: terrain: Unknown type. 6:(unknown,0)"}));
}

// A size whose cell count passes the limit, or whose product does not fit 32
// bits, would ask for gigabytes of cells: the member is skipped.
TEST_F(TerrainTest, OversizedFieldsAreLoggedAndSkipped) {
    load([](writer_t& w) {
        w.put_string("1");
        w.begin_array();
        w.put_string("huge");
        // 2147483647 squared is 1 modulo 2 to the 32nd, so a product taken in 32 bits would look
        // like a single cell and pass the limit. The count has to be checked in a wider type.
        ints(w, {2147483647, 2147483647});
        w.end();
        w.put_string("2");
        w.begin_array();
        w.put_string("wide");
        ints(w, {static_cast<std::int32_t>(max_cell_count) + 1, 1});
        w.end();
        w.put_string("3");
        w.begin_array();
        w.put_string("largest");
        // The limit is inclusive: exactly max_cell_count cells load, and one more is refused. This
        // case really allocates that many cells.
        ints(w, {static_cast<std::int32_t>(max_cell_count), 1});
        w.end();
    });
    EXPECT_EQ(find_terrain(1), nullptr);
    EXPECT_EQ(find_terrain(2), nullptr);
    ASSERT_NE(find_terrain(3), nullptr);
    EXPECT_EQ(find_terrain(3)->cell_count(), max_cell_count);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "battle\\btTerrain(474): error: terrain: Too many cells. 1:2147483647x2147483647",
                               "battle\\btTerrain(474): error: terrain: Too many cells. 2:1048577x1"}));
}

TEST_F(TerrainTest, AnEmptyTableIsReadAgainAFullOneIsNot) {
    // No file, then a root that is an array: nothing is stored.
    load_terrain_table();
    EXPECT_TRUE(terrain_table().empty());
    f.put_bytes("btTerrain", orvik::binvalue::json_to_document(nlohmann::json::parse(R"([["a", [2, 2]]])")));
    load_terrain_table();
    EXPECT_TRUE(terrain_table().empty());
    // The elements of a root array are not taken as records under their index, so key 0 stays
    // unknown.
    EXPECT_EQ(find_terrain(0), nullptr);

    // Uses put and not load, since load would drop the table and hide whether it was read again.
    put([](writer_t& w) {
        w.put_string("4");
        w.begin_array();
        w.put_string("now");
        w.end();
    });
    load_terrain_table();
    const terraininf_t* t = find_terrain(4);
    ASSERT_NE(t, nullptr);
    put([](writer_t& w) {
        w.put_string("5");
        w.begin_array();
        w.end();
    });
    load_terrain_table();
    EXPECT_EQ(find_terrain(5), nullptr);
    // The same pointer as before: the third load neither replaced nor moved the stored record, so
    // a pointer obtained earlier remains usable until the table is dropped.
    EXPECT_EQ(find_terrain(4), t);
}

TEST_F(TerrainTest, CellQueriesTreatEveryOutsideCellAsNone) {
    load([](writer_t& w) {
        w.put_string("1");
        w.begin_array();
        w.put_string("g");
        ints(w, {10, 4});
        ints(w, {4, 0, 9, 3});
        w.end();
    });
    const terraininf_t& t = *find_terrain(1);
    struct case_t {
        grid_cell_t cell;
        TERRAIN_ID kind;
        std::int32_t index;
    };
    // The index is z * width + x, so (9, 3) is 3 * 10 + 9 = 39, the last of 40. Both coordinates
    // must be checked before that sum: (10, 0) would otherwise give 10, which belongs to (0, 1).
    for (const case_t& c : std::initializer_list<case_t>{
             {{4, 0}, terrain_water, 4},
             {{9, 3}, terrain_water, 39},
             {{0, 0}, terrain_land, 0},
             {{-1, 0}, terrain_none, invalid_index},
             {{10, 0}, terrain_none, invalid_index},
             {{0, 4}, terrain_none, invalid_index},
             {{0, -1}, terrain_none, invalid_index},
             {invalid_cell, terrain_none, invalid_index},
             // 10 * 429496730 wraps to 4 in 32 bits: still far outside.
             {{0, 429496730}, terrain_none, invalid_index},
         }) {
        EXPECT_EQ(t.cell_at(c.cell), c.kind) << c.cell.x << "," << c.cell.z;
        EXPECT_EQ(t.index_of(c.cell), c.index) << c.cell.x << "," << c.cell.z;
        EXPECT_EQ(t.contains(c.cell), c.index != invalid_index);
    }
    EXPECT_EQ(t.cell_of_index(0), (grid_cell_t{0, 0}));
    // The way back divides by the width: 13 / 10 = 1 is z and the remainder 3 is x.
    EXPECT_EQ(t.cell_of_index(13), (grid_cell_t{3, 1}));
    EXPECT_EQ(t.cell_of_index(39), (grid_cell_t{9, 3}));
    EXPECT_EQ(t.cell_of_index(40), invalid_cell);
    EXPECT_EQ(t.cell_of_index(-1), invalid_cell);
    EXPECT_EQ(t.cell_of_index(invalid_index), invalid_cell);
}

TEST(TerrainBasics, DefaultTerrainTextsAndDirections) {
    const terraininf_t& d = default_terrain();
    EXPECT_TRUE(d.name.empty());
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.height, 1);
    EXPECT_EQ(d.cells, std::vector<TERRAIN_ID>{terrain_land});
    EXPECT_EQ(d.cell_at({0, 0}), terrain_land);
    EXPECT_EQ(d.cell_at({1, 0}), terrain_none);
    EXPECT_EQ(d.origin_x, 0.0f);
    EXPECT_EQ(d.top, 1000.0f);
    EXPECT_EQ(d.base, 0.0f);
    EXPECT_TRUE(d.geometry.empty());
    // A reference holding null stands for the default terrain, and get() then returns that shared
    // object, so callers need no null check on it.
    EXPECT_TRUE(terrain_ref_t().is_default());
    EXPECT_TRUE(terrain_ref_t(nullptr).is_default());
    EXPECT_EQ(terrain_ref_t().get(), &default_terrain());

    // Kinds without a word of their own are spelled with their number, for which the caller
    // supplies the buffer. Whoever keeps such a text should copy it before using the buffer again.
    orvik::Info::enum_text_buffer_t buffer;
    for (const auto& [kind, text] : std::initializer_list<std::pair<TERRAIN_ID, std::string>>{
             {0, "none"}, {1, "land"}, {2, "water"}, {3, "bridge"}, {4, "fly"}, {5, "terrain(5)"}, {-1, "terrain(-1)"}})
        EXPECT_EQ(terrain_text(buffer, kind), text);

    using orvik::Info::direction_step;
    using orvik::Info::opposite_direction;
    // Directions wrap modulo 4, negative ones too: -6 + 8 = 2, whose step is (0, 1) and whose
    // opposite is 0. A plain remainder would leave -2, so negative input needs the extra care.
    for (const auto& [d, opposite, step] : std::initializer_list<std::tuple<int, int, grid_cell_t>>{
             {0, 2, {0, -1}}, {1, 3, {1, 0}}, {2, 0, {0, 1}}, {3, 1, {-1, 0}}, {5, 3, {1, 0}}, {-1, 1, {-1, 0}},
             {-6, 0, {0, 1}}}) {
        EXPECT_EQ(opposite_direction(d), opposite) << d;
        EXPECT_EQ(direction_step(d), step) << d;
    }
}

}  // namespace
