/*
 * Turns CSV text with a typed header into packed binary records and checks them against a struct
 * of the same layout, then sends them through the FLD writer and loader to see that the bytes
 * survive. A second table feeds broken text to the parser and checks that the error names the line
 * and, where there is one, the column.
 */
#include "files/fld_source.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data_fixture.h"
#include "files/fld_table.h"

namespace {

using namespace orvik::fld_source;

#pragma pack(push, 1)
// Fields must keep the order and widths of the CSV header, without gaps: 4+8+2+1+1+4+8+6+2+8 is 44
// bytes. With normal alignment the size check and the copy would fail.
struct packed_t {
    std::int32_t id;
    char name[8];
    std::uint16_t hp;
    std::int8_t delta;
    std::uint8_t flag;
    float rate;
    double weight;
    char16_t title[3];
    std::uint8_t pad[2];
    std::uint64_t big;
};
#pragma pack(pop)

// Packed members are read by value: a reference to one may be misaligned.
template <typename T>
T value(T v) {
    return v;
}

TEST(FldSource, PacksEveryColumnType) {
    // The text also carries a byte order mark, a comment, an empty line and both kinds of line
    // end, none of which may produce a record.
    const char* csv =
        "\xEF\xBB\xBF# the heroes\n"
        "id:i32,name:str8,hp:u16,delta:i8,flag:bool,rate:f32,weight:f64,title:wstr3,_:pad2,big:u64\r\n"
        "\n"
        "1,Aria,120,-5,true,0.5,2.25,\xE5\x8B\x87,,18446744073709551615\r\n"
        "-2147483648,\"B, \"\"c\"\"\",0xFFFF,127,0,-1e3,,,,0x10\n";
    const table_t t = parse_csv(csv);
    ASSERT_EQ(t.record_size, sizeof(packed_t));
    ASSERT_EQ(t.count, 2u);
    packed_t r[2];
    std::memcpy(r, t.records.data(), sizeof r);
    EXPECT_EQ(value(r[0].id), 1);
    EXPECT_STREQ(r[0].name, "Aria");
    EXPECT_EQ(value(r[0].hp), 120);
    EXPECT_EQ(value(r[0].delta), -5);
    EXPECT_EQ(value(r[0].flag), 1);
    EXPECT_EQ(value(r[0].rate), 0.5f);
    EXPECT_EQ(value(r[0].weight), 2.25);
    EXPECT_EQ(value(r[0].title[0]), u'\u52c7');
    EXPECT_EQ(value(r[0].title[1]), 0);
    EXPECT_EQ(value(r[0].big), 18446744073709551615ull);
    EXPECT_EQ(value(r[1].id), INT32_MIN);
    // The quoted field keeps its comma, and doubled quotes become single ones. That leaves 6
    // characters, and zeros fill the column up to 8.
    EXPECT_EQ(std::string(r[1].name, 8), std::string("B, \"c\"\0", 8));
    EXPECT_EQ(value(r[1].hp), 0xFFFF);
    EXPECT_EQ(value(r[1].rate), -1000.0f);
    // An empty numeric field is stored as zero.
    EXPECT_EQ(value(r[1].weight), 0.0);
    EXPECT_EQ(value(r[1].big), 16u);

    // Made into a file and read back, the records are the same bytes.
    const auto file = orvik::FLD::make_file(1, t.record_size, t.records.data(), t.count);
    const auto loaded = orvik::FLD::load_bytes(files_test::as_file_data(file), u"heroes", true, t.record_size);
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(std::vector<std::uint8_t>(loaded.first, loaded.last), t.records);
}

TEST(FldSource, ErrorsNameTheirLine) {
    const struct {
        const char* csv;
        const char* message;
    } cases[] = {
        {"id:i33\n", "line 1: column \"id\": unknown type \"i33\""},
        {"id\n", "line 1: column \"id\" has no type"},
        {"s:str0\n", "line 1: column \"s\": bad size"},
        {"id:i8\n\n128\n", "line 3: column \"id\": 128 does not fit"},
        {"id:i8\n-129\n", "line 2: column \"id\": -129 does not fit"},
        {"id:u8\n-1\n", "line 2: column \"id\": -1 does not fit"},
        {"id:u16\nx1\n", "line 2: column \"id\": \"x1\" is not a number"},
        {"a:u8,b:u8\n1\n", "line 2: 1 fields where the header names 2"},
        {"a:str2\nabc\n", "line 2: column \"a\": text longer than 2 bytes"},
        {"a:pad1\nx\n", "line 2: column \"a\": a padding field stays empty"},
        {"a:bool\nyes\n", "line 2: column \"a\": \"yes\" is not 0, 1, true or false"},
        {"a:u8\n\"1\n", "line 2: a quoted field is not closed"},
        {"# only a comment\n", "no header row"},
    };
    for (const auto& c : cases) {
        try {
            parse_csv(c.csv);
            // Reached just when the parser accepted the text, which is a failure for each row.
            ADD_FAILURE() << c.csv;
        } catch (const source_error& e) {
            // Searches within the message, so text around the expected part does not matter.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
