/*
 * Checks the reading side of the binary value format, on documents spelled out byte by byte and on
 * documents made by the writer. In a type byte the low four bits are the kind, the next three a
 * width class (0 to 4 for 0, 1, 2, 4 and 8 bytes), and the top bit an end mark that closes the
 * innermost open container before the byte's own item is taken. Parsed scalars are views into the
 * document, so a byte vector has to outlive the tree read from it. Some tests parse whole trees,
 * others hand a single item straight to the typed readers.
 */
#include "files/binvalue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/binvalue_writer.h"
#include "platform/text.h"

namespace {

using namespace orvik::binvalue;
using bytes_t = std::vector<std::uint8_t>;

// The result points into doc, so pass a vector that lives as long as the tree, not a temporary.
// parse moves pos past what it read, which makes the distance from the start the number of bytes
// consumed.
value_t parse_all(const bytes_t& doc, std::size_t* consumed = nullptr) {
    const std::uint8_t* pos = doc.data();
    value_t v = parse(pos, doc.data() + doc.size());
    if (consumed) *consumed = static_cast<std::size_t>(pos - doc.data());
    return v;
}

// Writes a parsed tree back, members in key order, the way a document
// written in key order was made.
void encode(const value_t& v, writer_t& w) {
    // array() and object() double as type tests, giving null for a value of another kind; what
    // passes both is written as a scalar.
    if (const auto* a = v.array()) {
        w.begin_array();
        for (const auto& child : *a) encode(child, w);
        w.end();
    } else if (const auto* o = v.object()) {
        // The index has no order to rely on, so the members are sorted by key. Sorting pointers
        // avoids moving the entries or deep-copying the values under them.
        std::vector<const object_t::value_type*> members;
        for (const auto& m : *o) members.push_back(&m);
        std::sort(members.begin(), members.end(), [](auto* x, auto* y) { return x->first.view() < y->first.view(); });
        w.begin_object();
        for (const auto* m : members) {
            w.put_string(m->first.view());
            encode(m->second, w);
        }
        w.end();
    } else {
        switch (v.kind()) {
            case k_null: w.put_null(); break;
            case k_false: w.put_bool(false); break;
            case k_true: w.put_bool(true); break;
            // Signed and unsigned stay apart because their type bytes differ: 200 is 15 C8 as
            // unsigned, but would need two payload bytes as signed.
            case k_signed: w.put_int(v.as_int64()); break;
            case k_unsigned: w.put_uint(v.as_uint64()); break;
            case k_float: w.put_number(v.as_double()); break;
            // Inline and shared strings both arrive here as resolved text; the second writer
            // decides afresh which of them go into its table.
            default: w.put_string(v.to_text().value.view()); break;
        }
    }
}

TEST(Binvalue, RoundTripsByteForByte) {
    writer_t w(true);
    // Keys must be put in ascending order at every level (armour, names, zeta; then hp, mp,
    // nested), since encode sorts them. A key out of order would make the two documents differ
    // even after a correct parse.
    w.begin_object();
    w.put_string("armour");
    w.begin_array();
    // These reach each number form: no payload for 0, one byte for 1 and -1, two for 300, four for
    // -70000, eight for 6e9, a float for 0.5, and doubles for 0.1 and 1e300.
    for (double d : {0.0, 1.0, -1.0, 300.0, 0.5, 0.1, 1e300, -70000.0, 6e9}) w.put_number(d);
    w.put_uint(std::uint64_t{18446744073709551615ull});
    w.put_null();
    w.put_bool(false);
    w.end();
    w.put_string("names");
    w.begin_object();
    w.put_string("hp");
    // A length of 300 needs two bytes, and a string this long stays inline even with the table on.
    w.put_string(std::string(300, 'h'));
    w.put_string("mp");
    w.put_string("");
    w.put_string("nested");
    w.begin_array();
    w.begin_array();
    w.end();
    w.begin_object();
    w.end();
    w.end();
    w.end();
    w.put_string("zeta");
    w.put_string("hp");
    bytes_t doc;
    w.finish(doc);

    std::size_t consumed = 0;
    const value_t root = parse_all(doc, &consumed);
    EXPECT_EQ(consumed, doc.size());
    ASSERT_TRUE(root.is_object());
    writer_t again(true);
    encode(root, again);
    bytes_t doc2;
    again.finish(doc2);
    EXPECT_EQ(doc2, doc);
}

TEST(Binvalue, TypedReadersGiveValueAndValidity) {
    // 0x36 is a real of four bytes and 0x46 one of eight. The payload is copied in the host's own
    // byte order.
    const float f275 = 2.75f;
    bytes_t single = {0x36};
    single.insert(single.end(), reinterpret_cast<const std::uint8_t*>(&f275), reinterpret_cast<const std::uint8_t*>(&f275) + 4);
    const double big = 1e20;
    bytes_t dbl = {0x46};
    dbl.insert(dbl.end(), reinterpret_cast<const std::uint8_t*>(&big), reinterpret_cast<const std::uint8_t*>(&big) + 8);

    // A reader can give a usable value and still report it as not valid: the string 42 reads as 42
    // with i32_valid false, because the item is not a number. Reals are cut toward zero and held
    // to the range, so 2.75 gives 2 and 1e20 gives 2147483647. Integers keep their low 32 bits
    // instead, so the largest signed 64-bit value gives -1.
    struct case_t {
        bytes_t item;
        std::int32_t i32;
        bool i32_valid;
        std::string text;
        bool text_valid;
    } cases[] = {
        {{0x24, 0x2C, 0x01}, 300, true, "300", true},
        {{0x14, 0xFF}, -1, true, "-1", true},
        {{0x15, 0xFF}, 255, true, "255", true},
        {{0x04}, 0, true, "0", true},
        {single, 2, true, "2.75", true},
        {dbl, 2147483647, true, "1e+20", true},
        {{0x17, 0x02, 0x34, 0x32}, 42, false, "42", true},
        {{0x17, 0x03, 0x20, 0x2D, 0x37}, -7, false, " -7", true},
        {{0x14}, 0, false, "", false},                 // payload missing
        {{0x17, 0x05, 0x41}, 0, false, "", false},     // string runs past the end
        {{0x54, 0, 0, 0, 0}, 0, false, "", false},     // width class 5
        {{0x01}, 0, false, "null", true},
        {{0x02}, 0, false, "false", true},
        {{0x03}, 0, false, "true", true},
        {{0x0A}, 0, false, "binary(size:0)", false},
        {{0x1A, 0x02, 0xAA, 0xBB}, 0, false, "binary(size:2)", false},
        {{0x0B}, 0, false, "", false},                 // no string table
        {{0x0C}, 0, false, "unknown", false},
        {{0x44, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, -1, true, "9223372036854775807", true},
        {{0x35, 0xFF, 0xFF, 0xFF, 0xFF}, -1, true, "4294967295", true},
    };
    for (const auto& c : cases) {
        const auto* b = c.item.data();
        const auto* e = b + c.item.size();
        const auto i = to_int32(b, e);
        EXPECT_EQ(i.value, c.i32) << testing::PrintToString(c.item);
        EXPECT_EQ(i.valid, c.i32_valid) << testing::PrintToString(c.item);
        const auto t = to_text(b, e);
        EXPECT_EQ(std::string(t.value.view()), c.text) << testing::PrintToString(c.item);
        EXPECT_EQ(t.valid, c.text_valid) << testing::PrintToString(c.item);
    }
}

TEST(Binvalue, OtherReadersFollowTheSameRules) {
    const bytes_t u5 = {0x05}, s1 = {0x17, 0x01, 0x41}, shared0 = {0x0B}, nan_single = {0x36, 0x00, 0x00, 0xC0, 0x7F};
    EXPECT_EQ(to_bool(u5.data(), u5.data() + 1).valid, true);
    EXPECT_EQ(to_bool(u5.data(), u5.data() + 1).value, false);
    EXPECT_EQ(to_bool(s1.data(), s1.data() + 3).value, true);
    EXPECT_EQ(to_bool(s1.data(), s1.data() + 3).valid, false);
    // Without a table the reference cannot be resolved, yet it counts as true; to_text on the same
    // byte gives an empty, invalid text.
    EXPECT_EQ(to_bool(shared0.data(), shared0.data() + 1).value, true);
    // The payload is a quiet NaN, which is not equal to zero and so reads as true.
    EXPECT_TRUE(to_bool(nan_single.data(), nan_single.data() + 5).value);

    const bytes_t wide = {0x34, 0x01, 0x00, 0x01, 0x00};  // 65537 kept to its low 16 bits
    EXPECT_EQ(to_int16(wide.data(), wide.data() + wide.size()).value, 1);
    const bytes_t text = {0x17, 0x04, '2', '.', '5', 'x'};
    // The number at the front of the text is taken and the x after it ignored; valid is false
    // because the item is a string.
    const auto d = to_double(text.data(), text.data() + text.size());
    EXPECT_DOUBLE_EQ(d.value, 2.5);
    EXPECT_FALSE(d.valid);
    // 0xFE is sign-extended from one byte to -2 before it is converted, so each unsigned reader
    // gives -2 wrapped to its own width and the float reader gives -2.0.
    const bytes_t minus = {0x14, 0xFE};
    EXPECT_EQ(to_uint32(minus.data(), minus.data() + 2).value, 0xFFFFFFFEu);
    EXPECT_EQ(to_uint64(minus.data(), minus.data() + 2).value, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_FLOAT_EQ(to_float(minus.data(), minus.data() + 2).value, -2.0f);
    const bytes_t neg_text = {0x17, 0x02, '-', '1'};
    EXPECT_EQ(to_uint32(neg_text.data(), neg_text.data() + 4).value, 0xFFFFFFFFu);
    const bytes_t raw = {0x1A, 0x03, 1, 2, 3};
    EXPECT_EQ(to_uint32(raw.data(), raw.data() + 5, nullptr, true).value, 3u);
    // The range covers the three payload bytes without the type and length bytes. With the end one
    // byte earlier the payload no longer fits, and the range is invalid rather than shortened.
    const auto range = binary_range(raw.data(), raw.data() + 5);
    EXPECT_TRUE(range.valid);
    EXPECT_EQ(range.last - range.first, 3);
    EXPECT_FALSE(binary_range(raw.data(), raw.data() + 4).valid);
}

TEST(Binvalue, SharedStringsResolveThroughTheTable) {
    // The leading 00 opens the string table, each entry is a length and its text, and a zero
    // length closes it. After that 0B is index 0 with no index byte (hp), and 1B 01 is index 1
    // (mp).
    const bytes_t doc = {0x00, 0x02, 'h', 'p', 0x02, 'm', 'p', 0x00, 0x09, 0x0B, 0x14, 0x05, 0x1B, 0x01, 0x14, 0x07, 0x80};
    const value_t root = parse_all(doc);
    ASSERT_TRUE(root.is_object());
    ASSERT_TRUE(root.table());
    EXPECT_EQ(root.table()->size(), 2u);
    EXPECT_EQ(root.object()->size(), 2u);
    ASSERT_TRUE(root.find("hp"));
    EXPECT_EQ(root.find("hp")->to_int32().value, 5);
    EXPECT_EQ(root.find("mp")->to_int32().value, 7);

    // 9B both ends the array held by hp and is the key mp.
    const bytes_t merged = {0x00, 0x02, 'h', 'p', 0x02, 'm', 'p', 0x00, 0x09, 0x0B, 0x08, 0x14, 0x05, 0x9B, 0x01, 0x14, 0x07, 0x80};
    const value_t r2 = parse_all(merged);
    ASSERT_TRUE(r2.find("hp") && r2.find("hp")->is_array());
    EXPECT_EQ(r2.find("hp")->array()->size(), 1u);
    EXPECT_EQ(r2.find("mp")->to_int32().value, 7);
    // A reference past the table's end.
    const bytes_t bad_index = {0x00, 0x01, 'a', 0x00, 0x08, 0x1B, 0x05, 0x80};
    // The parser keeps the item although index 5 is outside a table of one entry; the bad
    // reference shows only when its text is read. whole_document_size is stricter and gives 0 for
    // such a document.
    const value_t r3 = parse_all(bad_index);
    ASSERT_EQ(r3.array()->size(), 1u);
    EXPECT_FALSE((*r3.array())[0].to_text().valid);
}

// parse is lenient once a root container is open: what was read before the bytes ran out is kept.
// In 08 14 01 14 the last item lacks its payload but still counts, hence two members. Without a
// container root the result is empty and carries no table, even if one was started.
TEST(Binvalue, DocumentShapes) {
    struct case_t {
        bytes_t doc;
        unsigned kind;  // 0 for an empty result
        bool has_table;
        std::size_t members;
    } cases[] = {
        {{0x00, 0x00, 0x09, 0x80}, k_object, true, 0},
        {{0x09, 0x80}, k_object, false, 0},
        {{0x08, 0x80}, k_array, false, 0},
        {{0x00}, 0, false, 0},
        {{0x00, 0x05, 'a', 'b'}, 0, false, 0},  // the table's last entry runs past the end
        {{}, 0, false, 0},
        {{0x14, 0x01}, 0, false, 0},            // a scalar root
        {{0x80, 0x09, 0x80}, 0, false, 0},      // an end with nothing open
        {{0x08, 0x14, 0x01, 0x14}, k_array, false, 2},  // cut short: what was read stays
        {{0x08, 0x80, 0x08, 0x14, 0x01, 0x80}, k_array, false, 0},  // a second root is not read
    };
    for (const auto& c : cases) {
        const value_t v = parse_all(c.doc);
        EXPECT_EQ(v.kind(), c.kind) << testing::PrintToString(c.doc);
        EXPECT_EQ(bool(v.table()), c.has_table) << testing::PrintToString(c.doc);
        // A failed EXPECT does not stop the loop, so the count is read only behind the type test;
        // array() would be null for another kind.
        if (v.is_array()) {
            EXPECT_EQ(v.array()->size(), c.members);
        }
        if (v.is_object()) {
            EXPECT_EQ(v.object()->size(), c.members);
        }
    }
}

// Only a document whole as the encoder writes it has a size; every way of
// being cut, padded or broken has none.
TEST(Binvalue, WholeDocumentSize) {
    writer_t w;
    w.begin_object();
    w.put_string("money");
    w.put_int(-300);
    w.put_string("party");
    w.begin_array();
    // The payload is 01 00 00 35, and its last byte would pass for the type byte of a four-byte
    // unsigned number if the scan stepped by a wrong width.
    w.put_uint(0x35000001u);
    w.put_number(0.5);
    w.put_string(std::string(300, 'x'));
    w.end();
    w.put_string("none");
    w.begin_object();
    w.end();
    w.end();
    bytes_t written;
    w.finish(written);
    ASSERT_EQ(written[0], 0x00) << "the keys are in a string table";
    EXPECT_EQ(whole_document_size(written.data(), written.data() + written.size()), written.size());
    // The root's closing byte comes last, so no shorter prefix, the empty one included, can be
    // whole.
    for (std::size_t cut = 0; cut < written.size(); ++cut)
        EXPECT_EQ(whole_document_size(written.data(), written.data() + cut), 0u) << "cut at " << cut;

    // A size of 0 means the bytes are not a whole document. The row without a table adds up as 1
    // for the object, 3 for key a, 1 for the array, 2 for the number, 3 for key b with its end
    // mark, 1 for true and 1 for the end: 12.
    const struct case_t {
        const char* what;
        bytes_t doc;
        std::size_t size;
    } cases[] = {
        {"the worked example", {0x00, 0x01, 'a', 0x01, 'b', 0x00, 0x09, 0x0B, 0x08, 0x14, 0x01, 0x9B, 0x01, 0x03, 0x80}, 15},
        {"without a table", {0x09, 0x17, 0x01, 'a', 0x08, 0x14, 0x01, 0x97, 0x01, 'b', 0x03, 0x80}, 12},
        {"an empty array", {0x08, 0x80}, 2},
        {"bytes after the root: not its own", {0x08, 0x80, 0x00}, 2},
        {"a root closed by a merged byte", {0x08, 0x94, 0x01}, 0},
        {"a scalar root", {0x14, 0x01}, 0},
        {"an end with nothing open", {0x80}, 0},
        {"a shared index outside the table", {0x00, 0x01, 'a', 0x00, 0x09, 0x1B, 0x01, 0x03, 0x80}, 0},
        {"a shared string without a table", {0x08, 0x0B, 0x80}, 0},
        {"a key without its value", {0x09, 0x17, 0x01, 'a', 0x80}, 0},
        {"a container as a key", {0x09, 0x08, 0x80, 0x03, 0x80}, 0},
        {"a string running past the end", {0x08, 0x17, 0x05, 'a', 0x80}, 0},
        {"an unused kind", {0x08, 0x0C, 0x80}, 0},
        {"a width class past 8 bytes", {0x08, 0x54, 0x80}, 0},
        {"a real of one byte", {0x08, 0x16, 0x00, 0x80}, 0},
        {"a null with a payload", {0x08, 0x11, 0x00, 0x80}, 0},
        {"an end byte of kind 0 with a width", {0x08, 0x08, 0x90, 0x80}, 0},
        {"a table entry running past the end", {0x00, 0x05, 'a', 'b'}, 0},
        {"nothing", {}, 0},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(whole_document_size(c.doc.data(), c.doc.data() + c.doc.size()), c.size) << c.what;
}

TEST(Binvalue, KeysAndRepeatedKeys) {
    // The documents stay alive while their views are read.
    const bytes_t number_key = {0x09, 0x15, 0x0C, 0x03, 0x80};
    const bytes_t repeated = {0x09, 0x17, 0x01, 'a', 0x14, 0x01, 0x17, 0x01, 'a', 0x14, 0x02, 0x80};
    // 97 is 17 with the end mark: it closes the first array and at once begins the key a again.
    // The last two bytes close the second array and then the object.
    const bytes_t two_arrays = {0x09, 0x17, 0x01, 'a', 0x08, 0x14, 0x01, 0x97, 0x01, 'a', 0x08, 0x14, 0x02, 0x80, 0x80};
    const bytes_t over_scalar = {0x09, 0x17, 0x01, 'a', 0x14, 0x01, 0x17, 0x01, 'a', 0x08, 0x14, 0x02, 0x97, 0x01, 'b', 0x14, 0x03, 0x80};
    // Here 97 follows 08 directly, so the array closes before it has an item and parsing goes on
    // to b. In over_scalar the item 14 02 comes first and ends the parse before b is reached.
    const bytes_t empty_over_scalar = {0x09, 0x17, 0x01, 'a', 0x14, 0x01, 0x17, 0x01, 'a', 0x08, 0x97, 0x01, 'b', 0x14, 0x03, 0x80};
    const bytes_t zero_in_key = {0x09, 0x17, 0x03, 'k', 0x00, 'x', 0x03, 0x80};

    // A key written as a number is its decimal text.
    EXPECT_TRUE(parse_all(number_key).find("12"));
    // A repeated key keeps its first value.
    const value_t first = parse_all(repeated);
    EXPECT_EQ(first.object()->size(), 1u);
    EXPECT_EQ(first.find("a")->to_int32().value, 1);
    // Two arrays under one key become one.
    const value_t joined = parse_all(two_arrays);
    ASSERT_TRUE(joined.find("a")->is_array());
    EXPECT_EQ(joined.find("a")->array()->size(), 2u);
    // A container under a key that holds a scalar: its first item ends the parse,
    const value_t stopped = parse_all(over_scalar);
    EXPECT_EQ(stopped.object()->size(), 1u);
    EXPECT_FALSE(stopped.find("b"));
    // while an empty one is dropped.
    const value_t dropped = parse_all(empty_over_scalar);
    EXPECT_EQ(dropped.find("a")->to_int32().value, 1);
    ASSERT_TRUE(dropped.find("b"));
    EXPECT_EQ(dropped.find("b")->to_int32().value, 3);
    // A key cut at a zero byte compares as the text before it.
    EXPECT_TRUE(parse_all(zero_in_key).find("k"));
}

TEST(Binvalue, CopiesAreDeepAndViewsShallow) {
    const bytes_t doc = {0x08, 0x08, 0x14, 0x05, 0x80, 0x80};
    value_t root = parse_all(doc);
    value_t copy = root;
    (*copy.array())[0].array()->clear();
    EXPECT_EQ((*root.array())[0].array()->size(), 1u);
    // Copies share no containers, but a scalar still points at its type byte in the document, here
    // the 14 at offset 2.
    EXPECT_EQ((*(*root.array())[0].array())[0].item(), doc.data() + 2);
    value_t moved = std::move(root);
    EXPECT_TRUE(root.is_empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.is_array());
}

TEST(Binvalue, DeepNestingStopsAtTheLimitWithoutCrashing) {
    bytes_t doc(100000, 0x08);
    const value_t root = parse_all(doc);
    std::size_t depth = 0;
    // Each level holds at most one child, so following the first element visits them all. The walk
    // is a loop, and the count includes the root.
    for (const value_t* v = &root; v && v->is_array(); v = v->array()->empty() ? nullptr : &v->array()->front()) ++depth;
    EXPECT_EQ(depth, max_depth);
    // Copying and dumping both go through every level the parser let in, so the limit has to be
    // low enough for them too.
    const value_t copy = root;
    EXPECT_FALSE(dump(copy).empty());
}

TEST(Binvalue, DumpAndKindText) {
    // The single 80 closes the inner array; the object is never closed, and the parser keeps it
    // with its member.
    const bytes_t doc = {0x00, 0x01, 'a', 0x00, 0x09, 0x0B, 0x08, 0x14, 0x01, 0x01, 0x17, 0x01, 'x', 0x1A, 0x01, 0x00, 0x80};
    const value_t root = parse_all(doc);
    EXPECT_EQ(platform::text::utf16_to_utf8(dump(root)), "{\"a\":[1,null,\"x\",(binary:1)]}");
    EXPECT_EQ(dump(value_t()), u"(empty)");
    // Each byte is described alone, with no payload behind it, and the text is appended to out. 89
    // is an object with the end mark, 0D a kind without a name, and 40 is kind 0 with width class
    // 4, shown as 8 bytes.
    const bytes_t items = {0x17, 0x89, 0x0D, 0x40};
    std::u16string out;
    kind_text(out, &items[0]);
    kind_text(out, &items[1]);
    kind_text(out, &items[2]);
    kind_text(out, &items[3]);
    EXPECT_EQ(out, u"(string,1)(object,0,end)(kind(13),0)(unknown,8)");
}

TEST(Binvalue, ContainersAndEmptyValuesReadAsInvalid) {
    const bytes_t doc = {0x08, 0x80};
    const value_t root = parse_all(doc);
    EXPECT_FALSE(root.to_int32().valid);
    EXPECT_FALSE(value_t().to_text().valid);
    EXPECT_EQ(root.binary_bytes().first, nullptr);
}

}  // namespace
