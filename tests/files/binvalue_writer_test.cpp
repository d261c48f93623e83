/*
 * Checks the bytes the writer produces: numbers in their narrowest form, strings inline or through
 * a shared table, and end marks merged into the next type byte. Each test makes its calls on a
 * writer_t and examines what finish hands over. The constructor's flag allows the string table
 * (true) or keeps strings inline (false).
 */
#include "files/binvalue_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<std::uint8_t>;
using orvik::binvalue::writer_t;

// The writer is taken by reference because finish also resets it, so the same object can begin
// another document.
bytes_t finish(writer_t& w) {
    bytes_t out;
    w.finish(out);
    return out;
}

bytes_t le_bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return bytes_t(b, b + n);
}

bytes_t concat(bytes_t a, const bytes_t& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A whole number is written as an integer: -40000 is below the 16-bit minimum of -32768, so it
// takes four bytes. 0.5 survives as a float, while 0.1 would change and stays a double.
TEST(BinvalueWriter, NumbersTakeTheSmallestForm) {
    const float half = 0.5f;
    const double tenth = 0.1;
    const float huge = std::numeric_limits<float>::infinity();
    struct case_t {
        double value;
        bytes_t expected;
    } cases[] = {
        {3.0, {0x14, 0x03}},
        {0.0, {0x04}},
        {-1.0, {0x14, 0xFF}},
        {300.0, {0x24, 0x2C, 0x01}},
        {-40000.0, {0x34, 0xC0, 0x63, 0xFF, 0xFF}},
        {5e9, {0x44, 0x00, 0xF2, 0x05, 0x2A, 0x01, 0x00, 0x00, 0x00}},
        {0.5, concat({0x36}, le_bytes(&half, 4))},
        {0.1, concat({0x46}, le_bytes(&tenth, 8))},
        {huge, concat({0x36}, le_bytes(&huge, 4))},
    };
    for (const auto& c : cases) {
        writer_t w(false);
        w.put_number(c.value);
        EXPECT_EQ(finish(w), c.expected) << c.value;
    }
    writer_t w(false);
    w.put_number(std::nan(""));
    const bytes_t nan_bytes = finish(w);
    // Only the length and type byte are checked, since the bits of a NaN can differ between
    // platforms.
    ASSERT_EQ(nan_bytes.size(), 5u);
    EXPECT_EQ(nan_bytes[0], 0x36);
}

TEST(BinvalueWriter, IntegersOfEveryWidth) {
    writer_t w(false);
    w.put_uint(std::uint32_t{4294967295u});
    w.put_uint(std::uint32_t{200});
    w.put_uint(std::uint64_t{0});
    w.put_int(std::int64_t{-129});
    w.put_int(std::int32_t{127});
    w.put_uint(std::uint64_t{0x100000000ull});
    // -129 is one below what a signed byte holds, so it takes two bytes, 7F FF. No container is
    // open, so finish adds no end byte.
    EXPECT_EQ(finish(w), (bytes_t{0x35, 0xFF, 0xFF, 0xFF, 0xFF, 0x15, 0xC8, 0x05, 0x24, 0x7F, 0xFF, 0x14, 0x7F, 0x45, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(BinvalueWriter, StringsInlineAndShared) {
    const std::string long_text(300, 'x');
    writer_t w(true);
    w.begin_array();
    w.put_string(long_text);
    w.put_string("");
    w.put_string("hp");
    w.put_string("mp");
    w.put_string("hp");
    // The table lists hp and mp in order of first use; the second hp reuses index 0. The long and
    // the empty string stay out of it.
    const bytes_t head = {0x00, 0x02, 'h', 'p', 0x02, 'm', 'p', 0x00, 0x08, 0x27, 0x2C, 0x01};
    const bytes_t tail = {0x07, 0x0B, 0x1B, 0x01, 0x0B, 0x80};
    const bytes_t expected = concat(concat(head, bytes_t(long_text.begin(), long_text.end())), tail);
    EXPECT_EQ(finish(w), expected);
}

TEST(BinvalueWriter, SharedIndexWidthGrowsWithTheTable) {
    writer_t w(true);
    w.begin_array();
    for (int i = 0; i < 300; ++i) w.put_string(std::to_string(i));
    bytes_t doc = finish(w);
    // The last reference is index 299: kind 11 with a two-byte index, then the end.
    ASSERT_GE(doc.size(), 4u);
    // The first 2B is the type byte, the second the low byte of 299, which is 0x012B.
    EXPECT_EQ((bytes_t(doc.end() - 4, doc.end())), (bytes_t{0x2B, 0x2B, 0x01, 0x80}));
}

TEST(BinvalueWriter, DocumentWithoutShortStringsHasNoTable) {
    writer_t w(true);
    w.begin_object();
    w.put_string("");
    w.put_bool(true);
    EXPECT_EQ(finish(w), (bytes_t{0x09, 0x07, 0x03, 0x80}));
}

TEST(BinvalueWriter, EndBytesMergeIntoTheNextType) {
    writer_t w(false);
    w.begin_array();
    w.begin_array();
    w.end();
    w.put_bool(true);
    w.end();
    // The first end waits for the next item and turns its 03 into 83; the last has no item after
    // it and is written as a bare 80.
    EXPECT_EQ(finish(w), (bytes_t{0x08, 0x08, 0x83, 0x80}));
}

TEST(BinvalueWriter, WorkedExampleWithAndWithoutTable) {
    auto write = [](writer_t& w) {
        w.begin_object();
        w.put_string("a");
        w.begin_array();
        w.put_number(1);
        w.end();
        w.put_string("b");
        w.put_bool(true);
        // the root is ended by finish
    };
    writer_t shared(true);
    write(shared);
    EXPECT_EQ(finish(shared), (bytes_t{0x00, 0x01, 0x61, 0x01, 0x62, 0x00, 0x09, 0x0B, 0x08, 0x14, 0x01, 0x9B, 0x01, 0x03, 0x80}));
    writer_t inline_only(false);
    write(inline_only);
    EXPECT_EQ(finish(inline_only), (bytes_t{0x09, 0x17, 0x01, 0x61, 0x08, 0x14, 0x01, 0x97, 0x01, 0x62, 0x03, 0x80}));
}

TEST(BinvalueWriter, FinishStartsAFreshDocument) {
    writer_t w(true);
    w.begin_array();
    w.put_string("a");
    finish(w);
    w.begin_array();
    w.put_string("b");
    // b gets index 0, so nothing of the first table remains.
    EXPECT_EQ(finish(w), (bytes_t{0x00, 0x01, 'b', 0x00, 0x08, 0x0B, 0x80}));
}

}  // namespace
