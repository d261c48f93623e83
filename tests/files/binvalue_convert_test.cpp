/*
 * Checks how items of the binary document format convert to integers, reals and identifiers, and
 * when the caller's default is returned instead. Single items are built by hand, as a type byte
 * and its payload, and read through make_view. Whole documents are written with writer_t, finished
 * into a byte vector and parsed back, then read by member name, item by item or in document order.
 * Each default differs from the value a successful conversion would give, so a wrongly taken
 * default shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "files/binvalue.h"
#include "files/binvalue_writer.h"

namespace {

using namespace orvik::binvalue;
using bytes_t = std::vector<std::uint8_t>;

// The low four bits of the type byte are the kind and the high four the width code: 0x35 is an
// unsigned item with a four-byte payload. The payload is copied in the machine's own byte order,
// which has to be low byte first to agree with the items written out by hand, where 0x2C 0x01 is
// 300.
template <typename T>
bytes_t item_of(std::uint8_t type, T payload) {
    bytes_t b{type};
    b.resize(1 + sizeof payload);
    std::memcpy(b.data() + 1, &payload, sizeof payload);
    return b;
}

// The conversions of the document readers, each with a default that shows
// when it was taken: int 77, uint 77, float 7.5, int64 77.
TEST(BinvalueConvert, EveryKindAndWidthConvertsOrGivesTheDefault) {
    // The result expected of both 32-bit integer forms when a real lies outside the range of
    // int32.
    constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
    // Integers are narrowed to their low 32 bits, so 2^32 + 5 gives 5, while its float rounds to
    // 4294967296. Reals drop their fraction: -2.9 gives -2, or 4294967294 unsigned. Text converts
    // as far as its number goes, so " -7x" is -7, and text without digits is 0, not the default.
    // Items with no payload are 0 as well.
    struct case_t {
        const char* what;
        bytes_t item;
        std::int32_t i;
        std::uint32_t u;
        float f;
        std::int64_t i64;
    } cases[] = {
        {"signed 8-bit 0xFF", {0x14, 0xFF}, -1, 4294967295u, -1.0f, -1},
        {"signed no payload", {0x04}, 0, 0, 0.0f, 0},
        {"signed 16-bit", {0x24, 0x2C, 0x01}, 300, 300, 300.0f, 300},
        {"unsigned 8-bit 0xFF", {0x15, 0xFF}, 255, 255, 255.0f, 255},
        {"unsigned 32-bit above the signed range", item_of<std::uint32_t>(0x35, 0x80000001u), low + 1, 0x80000001u, 2147483648.0f, 0x80000001},
        {"unsigned 64-bit 2^32 + 5", item_of<std::uint64_t>(0x45, (std::uint64_t{1} << 32) + 5), 5, 5, 4294967296.0f, 4294967301},
        {"32-bit real 2.9", item_of<float>(0x36, 2.9f), 2, 2, 2.9f, 2},
        {"32-bit real -2.9", item_of<float>(0x36, -2.9f), -2, 4294967294u, -2.9f, -2},
        {"64-bit real 1e20", item_of<double>(0x46, 1e20), low, 0x80000000u, 1e20f, std::numeric_limits<std::int64_t>::min()},
        {"64-bit real -3e9", item_of<double>(0x46, -3e9), low, 0x80000000u, -3e9f, -3000000000LL},
        {"64-bit real 3e9", item_of<double>(0x46, 3e9), low, 0x80000000u, 3e9f, 3000000000LL},
        {"real of width code 1", {0x16, 0x01}, 77, 77, 7.5f, 77},
        {"real of width code 2", {0x26, 0x01, 0x02}, 77, 77, 7.5f, 77},
        {"real without payload", {0x06}, 0, 0, 0.0f, 0},
        {"4-byte integer cut by the end", {0x34, 0x01, 0x02}, 77, 77, 7.5f, 77},
        {"width code 5", {0x54, 0, 0, 0, 0}, 77, 77, 7.5f, 77},
        {"null", {0x01}, 77, 77, 7.5f, 77},
        {"false", {0x02}, 77, 77, 7.5f, 77},
        {"true", {0x03}, 77, 77, 7.5f, 77},
        {"binary", {0x1A, 0x01, 0xAA}, 77, 77, 7.5f, 77},
        {"text \"12\"", {0x17, 0x02, '1', '2'}, 12, 12, 12.0f, 12},
        {"text \" -7x\"", {0x17, 0x04, ' ', '-', '7', 'x'}, -7, 4294967289u, -7.0f, -7},
        {"text \"2.5\"", {0x17, 0x03, '2', '.', '5'}, 2, 2, 2.5f, 2},
        {"text without digits", {0x17, 0x03, 'a', 'b', 'c'}, 0, 0, 0.0f, 0},
        {"empty text", {0x07}, 0, 0, 0.0f, 0},
        {"shared text with no table", {0x0B}, 77, 77, 7.5f, 77},
    };
    for (const auto& c : cases) {
        // No string table is passed, so the shared text item has nothing to look up and gives the
        // default.
        const value_t v = make_view(c.item.data(), c.item.data() + c.item.size(), nullptr);
        EXPECT_EQ(v.to_int(77), c.i) << c.what;
        // The free functions must agree with the members on every row.
        EXPECT_EQ(node_to_int(v, 77), c.i) << c.what;
        EXPECT_EQ(v.to_uint(77), c.u) << c.what;
        EXPECT_EQ(node_to_uint(v, 77), c.u) << c.what;
        EXPECT_EQ(v.to_float(7.5f), c.f) << c.what;
        EXPECT_EQ(v.to_int64(77), c.i64) << c.what;
    }
    // String-table texts of every index width convert; an index past the
    // table does not.
    const auto table = std::make_shared<string_table_t>(string_table_t{orvik::shared_string_t("34")});
    // An item without payload means index 0. The table has one entry, so index 5 is past its end.
    const std::pair<bytes_t, std::int32_t> shared_cases[] = {
        {{0x0B}, 34}, {{0x1B, 0x00}, 34}, {item_of<std::uint64_t>(0x4B, 0), 34}, {{0x1B, 0x05}, 77}};
    for (const auto& [item, expected] : shared_cases) {
        const value_t v = make_view(item.data(), item.data() + item.size(), table);
        EXPECT_EQ(v.to_int(77), expected) << testing::PrintToString(item);
    }

    // The 64-bit real form keeps what the 32-bit one rounds.
    const bytes_t precise = item_of<double>(0x46, 0.1);
    // Compared exactly: passing through a 32-bit real would give about 0.1000000015.
    EXPECT_EQ(make_view(precise.data(), precise.data() + precise.size(), nullptr).to_double(9.0), 0.1);
}

TEST(BinvalueConvert, AbsentItemsAndContainersGiveTheDefault) {
    // Writes [4, [], {"k": 6}].
    writer_t w;
    w.begin_array();
    w.put_int(4);
    w.begin_array();
    w.end();
    w.begin_object();
    w.put_string("k");
    w.put_int(6);
    w.end();
    w.end();
    bytes_t doc;
    w.finish(doc);
    const std::uint8_t* pos = doc.data();
    const value_t root = parse(pos, doc.data() + doc.size());

    items_t items(root);
    // Each call of next() moves on by one item, so the order of these checks is the order of the
    // document.
    EXPECT_EQ(items.next().to_int(-1), 4);
    EXPECT_EQ(items.next().to_int(-1), -1);  // an array
    // The reference is still used after next() has run past the end, so it must keep referring to
    // this object and not to a slot that later calls overwrite.
    const value_t& object = items.next();
    EXPECT_EQ(object.to_int(-1), -1);
    EXPECT_EQ(object.member("k").to_int(-1), 6);
    EXPECT_EQ(object.member("missing").to_int(-1), -1);
    EXPECT_TRUE(items.done());
    // Past the end next() keeps giving an empty value, which converts to the default like an
    // absent member.
    EXPECT_TRUE(items.next().is_empty());
    EXPECT_EQ(items.next().to_float(1.25f), 1.25f);

    // A scalar has no items; an identifier type converts as its 32-bit form.
    EXPECT_TRUE(items_t(object.member("k")).done());
    enum class race_t : std::int32_t {};
    EXPECT_EQ(object.member("k").to_id(race_t{3}), race_t{6});
    EXPECT_EQ(object.member("x").to_id(race_t{3}), race_t{3});
    // Counts the calls of the lambda: the default is computed only when the member is missing, and
    // then once, giving 1 + 40.
    int computed = 0;
    EXPECT_EQ(object.member("k").to_int_or([&] { return ++computed; }), 6);
    EXPECT_EQ(computed, 0);
    EXPECT_EQ(object.member("x").to_int_or([&] { return ++computed + 40; }), 41);
}

// The object map is a hash map; the readers that must follow the document
// walk its members in the order they were written, with their UTF-8 names.
TEST(BinvalueConvert, MembersComeInDocumentOrder) {
    writer_t w;
    w.begin_object();
    // The repeated "2" must appear once in the walk, at the place where it was first written.
    for (const char* name : {"zeta", "10", "2", "\xC3\xA4", "alpha", "2"}) {
        w.put_string(name);
        // Each value repeats its name, so the walk below can tell whether a name was paired with
        // another member's value.
        w.put_string(name);
    }
    w.end();
    bytes_t doc;
    w.finish(doc);
    const std::uint8_t* pos = doc.data();
    const value_t root = parse(pos, doc.data() + doc.size());
    ASSERT_TRUE(root.is_object());

    std::vector<std::string> names;
    for (const auto& m : root.object()->in_document_order()) {
        names.emplace_back(m.name);
        EXPECT_EQ(std::string(m.value->to_text().value.view()), std::string(m.name));
    }
    const std::vector<std::string> expected{"zeta", "10", "2", "\xC3\xA4", "alpha"};
    EXPECT_EQ(names, expected);

    // A copy walks its own members.
    const value_t copy = root;
    EXPECT_EQ(copy.object()->in_document_order().size(), expected.size());
    // The addresses must differ; a copied list still pointing into the original's members would
    // dangle once the original is gone.
    EXPECT_NE(copy.object()->in_document_order()[0].value, root.object()->in_document_order()[0].value);
}

}  // namespace
