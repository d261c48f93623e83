/*
 * Checks the finder functions over the record tables, then the amount calculation on its own. A
 * table test describes its rows as CSV text, has them packed into a table file and reloaded
 * through the fixture, and then looks records up and compares their fields, order and numbering.
 * The tables come from accessor functions rather than from the fixture, so a test loads a table
 * before it queries it. The missing-file test reloads without writing a file, and the amount test
 * builds its rows in memory.
 */
#include "data/skill_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "battle_data/record_fixture.h"
#include "files/fld_source.h"
#include "files/log_lines.h"
#include "platform/text.h"

namespace {

using namespace orvik::Info;
using bytes_t = std::vector<std::uint8_t>;

// A table's file from its CSV source, built as the table builder builds it,
// and the table made to read it.
struct tables_t : battle_data_test::record_fixture_t {
    // The file has to be stored under the table's own name before reload, which reads it back.
    // trailing appends that many filler bytes after the last whole record.
    template <typename Table>
    void put(Table& table, const std::string& csv, std::size_t trailing = 0) {
        const auto source = orvik::fld_source::parse_csv(csv);
        // The column text has to add up to the record's exact size. A wrong or missing pad column
        // fails here instead of showing up later as shifted fields.
        EXPECT_EQ(source.record_size, sizeof(typename Table::record_type));
        bytes_t file = orvik::FLD::make_file(1, source.record_size, source.records.data(), source.count);
        // Bytes of a record the file stops inside, counted in its stated size.
        file.insert(file.end(), trailing, 0x5A);
        // The header was made before the filler went in, so the size at offset 4 is written again
        // to cover the longer file.
        const auto size = static_cast<std::uint32_t>(file.size());
        std::memcpy(file.data() + 4, &size, 4);
        put_bytes(platform::text::utf16_to_utf8(table.name()), file);
        reload(table);
    }
};

// Pad columns take a cell in each row like the others. The widths add up to 108 bytes with the
// reals starting at offset 48, so the record has no tail padding up to a multiple of 8.
const std::string active_columns =
    "id:i32,number:i32,_:pad4,element:i32,target:u32,impact:i32,effect:i32,"
    "amount:i32,efficacy:i32,condition:i32,"
    "modifier_flags:u32,effect_flags:u32,m0:f64,m1:f64,m2:f64,m3:f64,m4:f64,"
    "motion:i32,exp_rate:f32,exp_flat:f32,"
    "voice:u8,cost:u8,cover:u8,_:pad1,flags:u32\n";
// Three 32-bit fields come first, which puts the reals at offset 12, off their natural 8-byte
// alignment; the whole record is 64 bytes.
const std::string passive_columns =
    "owner:i32,number:i32,efficacy:i32,value:f64,value2:f64,value3:f64,value4:"
    "f64,a:i32,b:i32,c:i32,d:i32,flags:u32\n";
// 28 bytes a record, with number only 16 bits wide.
const std::string item_columns =
    "id:i32,_:pad4,buy:i32,sell:i32,availability:"
    "i32,_:pad4,number:i16,flags:u8,_:pad1\n";

TEST(SkillRecords, FusionPairIsFoundInEitherOrder) {
    tables_t t;
    // The first and third rows are written larger id first, the second smaller id first, so both
    // stored orders are covered.
    t.put(synthesis_table(), "first:i32,second:i32,result:i32\n7,3,100\n5,9,200\n4,-1,300\n");
    const synthesisinf_t* a = find_synthesis(3, 7);
    ASSERT_NE(a, nullptr);
    // Compares addresses: both argument orders must reach the very same record, not merely equal
    // ones.
    EXPECT_EQ(a, find_synthesis(7, 3));
    EXPECT_EQ(a->result, 100);
    // Stored ascending after the load.
    EXPECT_EQ(std::make_pair(a->first, a->second), std::make_pair(3, 7));
    ASSERT_NE(find_synthesis(9, 5), nullptr);
    EXPECT_EQ(find_synthesis(9, 5)->result, 200);
    // The order is signed: -1 comes before 4.
    ASSERT_NE(find_synthesis(4, -1), nullptr);
    EXPECT_EQ(find_synthesis(-1, 4)->result, 300);
    // 3 and 9 both occur in the table but in different rows, so a match on one half of the pair is
    // not enough.
    EXPECT_EQ(find_synthesis(3, 3), nullptr);
    EXPECT_EQ(find_synthesis(3, 9), nullptr);
}

TEST(SkillRecords, SkillRowsComeInFileOrderNumberedAscending) {
    tables_t t;
    // Skill 20's three rows interleaved with others; amount tells the rows apart.
    t.put(Active::active_table(), active_columns +
                                      "20,,,1,,0x32000001,0x32000001,11,2,,,,1.5,,,,,,0.25,3,,,,,"
                                      "0x00200000\n"
                                      "30,,,,,,,90,,,,,,,,,,,,,,,,,\n"
                                      "20,,,,,,,12,,,,,,,,,,,,,,,,,\n"
                                      "10,,,,,,,80,,,,,,,,,,,,,,,,,\n"
                                      "20,,,,,,,13,3,,,,,,,,,77,,,0x10,0x44,0x02,,0x08000000\n"
                                      "-5,,,,,,,70,,,,,,,,,,,,,,,,,\n");
    const auto rows = Active::find_activeinf(20);
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::pair<int, int>> seen;
    for (const auto& r : rows) seen.emplace_back(r.amount, r.number);
    // The number cells are empty and the load fills them with the row's place in the file, counted
    // from 1 over all skills. Skill 20 sits on rows 1, 3 and 5, and grouping by id must keep those
    // rows in that order.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{11, 1}, {12, 3}, {13, 5}}));
    // The fields land where the layout puts them.
    EXPECT_EQ(rows[0].element, 1);
    EXPECT_EQ(rows[0].impact_range, 0x32000001);
    EXPECT_EQ(rows[0].efficacy, Active::EFFICACY_ID::damage);
    // Exact comparison works because 1.5, like 0.25 and 3 below, has an exact binary form.
    EXPECT_EQ(rows[0].modifier[0], 1.5);
    EXPECT_EQ(rows[0].exp_rate, 0.25f);
    EXPECT_EQ(rows[0].exp_flat, 3.0f);
    EXPECT_EQ(rows[0].flags, Active::flags::fixed_amount);
    EXPECT_EQ(rows[2].motion, 77);
    EXPECT_EQ(rows[2].voice_flags, 0x10);
    EXPECT_EQ(rows[2].cost_flags, 0x44);
    EXPECT_EQ(rows[2].cover_flags, Active::cover_flags::allows_cover);
    EXPECT_EQ(rows[2].flags, Active::flags::reverse);
    // The whole table is in signed key order.
    std::vector<int> ids;
    for (const auto& r : Active::active_table()) ids.push_back(r.id);
    // -5 is the last row of the file; compared as unsigned it would be 0xFFFFFFFB and stay last
    // instead of moving to the front.
    EXPECT_EQ(ids, (std::vector<int>{-5, 10, 20, 20, 20, 30}));
    // 15 falls between the stored 10 and 20, so the search ends inside the table, not at its end.
    EXPECT_TRUE(Active::find_activeinf(15).empty());
    EXPECT_EQ(Active::find_activeinf(-5).size(), 1u);
}

TEST(SkillRecords, PassivesOfAnOwnerInFileOrder) {
    tables_t t;
    t.put(Passive::passive_table(), passive_columns +
                                        "0x28000005,,52,2.5,,,,,,,,\n"
                                        "0x28000001,,2,0.75,0.125,3,536870913,0x20000010,2,3,4,1\n"
                                        "0x28000005,,1,,,,,,,,,\n");
    // Rows 1 and 3 of the file belong to this owner and the row between them to another, hence the
    // numbers 1 and 3 below.
    const auto common = Passive::find_by_owner(Passive::owners::every_unit);
    ASSERT_EQ(common.size(), 2u);
    EXPECT_EQ(common[0].efficacy, Passive::EFFICACY_ID::range_extension);
    // The braces copy the real out of its unaligned place first, since EXPECT_EQ takes its
    // arguments by reference.
    EXPECT_EQ(double{common[0].value}, 2.5);
    EXPECT_EQ(common[0].number, 1);
    EXPECT_EQ(common[1].efficacy, Passive::EFFICACY_ID::flies);
    EXPECT_EQ(common[1].number, 3);
    const auto human = Passive::find_by_owner(Passive::owners::every_human);
    ASSERT_EQ(human.size(), 1u);
    EXPECT_EQ(double{human[0].value}, 0.75);
    EXPECT_EQ(double{human[0].value2}, 0.125);
    EXPECT_EQ(double{human[0].value3}, 3.0);
    // The cell holds 536870913, which is 0x20000001 in decimal. A double holds every 32-bit
    // integer exactly, so nothing is rounded.
    EXPECT_EQ(double{human[0].value4}, 0x20000001);
    EXPECT_EQ(std::vector<int>({human[0].a, human[0].b, human[0].c, human[0].d}),
              (std::vector<int>{0x20000010, 2, 3, 4}));
    EXPECT_EQ(human[0].flags, 1u);
    EXPECT_TRUE(Passive::find_by_owner(Passive::owners::every_valet).empty());
}

TEST(SkillRecords, ItemsKeepTheFirstOfAnIdAndDropAPartialRecord) {
    tables_t t;
    // The last record stops 10 bytes in.
    t.put(item_table(),
          item_columns +
              "0x11000001,,100,50,1,,,0x10,\n0x12000002,,0,0,,,,,"
              "\n0x11000001,,999,1,,,,,\n",
          10);
    // The duplicate id still counts as a record; the 10 filler bytes, short of the 28 a record
    // needs, do not.
    EXPECT_EQ(item_table().size(), 3u);
    const iteminf_t* potion = find_iteminf(0x11000001);
    ASSERT_NE(potion, nullptr);
    EXPECT_EQ(potion->buy_price, 100);
    EXPECT_EQ(potion->sell_price, 50);
    EXPECT_EQ(potion->number, 1);
    EXPECT_EQ(potion->flags, item_flags::carried_rules);
    ASSERT_NE(find_iteminf(0x12000002), nullptr);
    EXPECT_EQ(find_iteminf(0x12000002)->number, 2);
    // The partial record's bytes form no record.
    EXPECT_EQ(find_iteminf(0x5A5A5A5A), nullptr);
    // The repeated id 0x11000001 is still last, behind the larger 0x12000002, so this table keeps
    // file order where the skill table is sorted.
    EXPECT_EQ(item_table().end()[-1].buy_price, 999);
    EXPECT_EQ(item_table().end()[-1].number, 3);
}

TEST(SkillRecords, ConditionsAndEffectsByKey) {
    tables_t t;
    t.put(condition_table(),
          "id:i32,_:pad24,group:i32,effect:i32,voice:i32,capture:f32,d0:u8,d1:u8,"
          "d2:u8,d3:u8,d4:u8,d5:u8,_:pad2,"
          "r0:f32,r1:f32,r2:f32,number:i32,flags:u8,flags2:u8,_:pad2\n"
          "0x29000250,,3,0x40000001,12,25,1,2,3,4,5,6,,0.5,0.25,0,,0x88,0x30,\n"
          "0x29000001,,,,,,,,,,,,,,,,,,,\n");
    const conditioninf_t* c = find_conditioninf(condition_ids::removed_by_sure_hit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->group, 3);
    EXPECT_EQ(c->effect, 0x40000001);
    EXPECT_EQ(c->voice_line, 12);
    EXPECT_EQ(c->capture_percent, 25.0f);
    // The six bytes d0 to d5 fill three pairs, so the third pair holds d4 and d5.
    EXPECT_EQ(c->duration[2][0], 5);
    EXPECT_EQ(c->duration[2][1], 6);
    EXPECT_EQ(c->rate[1], 0.25f);
    // The larger id comes first in the file and still gets number 1: numbers follow the file, not
    // the key order.
    EXPECT_EQ(c->number, 1);
    EXPECT_EQ(c->flags, condition_flags::listed | condition_flags::time_stop);
    EXPECT_EQ(c->flags2, 0x30);
    ASSERT_NE(find_conditioninf(condition_ids::down_changed), nullptr);
    EXPECT_EQ(find_conditioninf(condition_ids::down_changed)->number, 2);
    EXPECT_EQ(find_conditioninf(0x29000002), nullptr);

    t.put(effect_table(), "id:i32,_:pad80,tail:u32\n0x40000001,,7\n0x40000002,,8\n");
    ASSERT_NE(find_effectinf(0x40000002), nullptr);
    // The padding starts at offset 4, right after the id, so index 80 is offset 84, the low byte
    // of tail in the second row.
    EXPECT_EQ(find_effectinf(0x40000002)->presentation[80], 8);
    EXPECT_EQ(find_effectinf(0x40000003), nullptr);
}

TEST(SkillRecords, MissingFilesLeaveEmptyTables) {
    tables_t t;
    // Declared before the reloads so that it is already listening when they report the missing
    // files.
    files_test::log_lines_t log;
    t.reload(Active::active_table());
    t.reload(synthesis_table());
    EXPECT_TRUE(Active::find_activeinf(1).empty());
    EXPECT_EQ(find_synthesis(1, 2), nullptr);
    EXPECT_TRUE(log.has("File not found."));
}

// A negative amount is a percentage of the current value, which is held to the maximum first: for
// -30 with 50 of 40, 30 % of 40 gives 12, where 30 % of 50 would give 15. Zero and positive
// amounts come back unchanged unless the fixed flag is set.
TEST(SkillRecords, ResolveAmount) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
    // Its magnitude, 2147483648, does not fit in 32 signed bits, so the percentage cannot be had
    // by negating the amount as an int32.
    constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
    // result is the expected return value, fixed the value expected in the output argument.
    struct case_t {
        std::int32_t amount;
        std::uint32_t flags;
        float current, maximum;
        std::int32_t result, fixed;
    } cases[] = {
        {-30, 0, 50, 40, 12, 0},  // 30 % of the current value, held to the maximum
        {-30, 0, 20, 40, 6, 0},
        {-30, 0, -5, 40, 0, 0},
        {-30, 0, 50, -1, 0, 0},
        {-33, 0, 10, 10, 3, 0},  // 3.3 floored
        {25, 0, 50, 40, 25, 0},
        {0, 0, 50, 40, 0, 0},
        // The fixed amount goes out through fixed whatever its sign.
        {-30, Active::flags::fixed_amount, 50, 40, 0, -30},
        {30, Active::flags::fixed_amount | Active::flags::hostile, 50, 40, 0, 30},
        // Saturated, never an undefined conversion.
        {-50, 0, nan, 40, 0, 0},
        {-50, 0, 40, nan, 0, 0},
        {-100, 0, 3e9f, 3e9f, int_max, 0},
        {int_min, 0, inf, inf, int_max, 0},
    };
    for (const auto& c : cases) {
        Active::activeinf_t row{};
        row.amount = c.amount;
        row.flags = c.flags;
        // Starts at a value that no case expects, so the cases expecting 0 show that the call
        // writes fixed even when there is no fixed amount.
        std::int32_t fixed = 12345;
        EXPECT_EQ(Active::resolve_amount(row, fixed, c.current, c.maximum), c.result)
            << c.amount << " " << c.current << " " << c.maximum;
        EXPECT_EQ(fixed, c.fixed) << c.amount;
    }
}

}  // namespace
