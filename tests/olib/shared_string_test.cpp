/*
 * Checks shared_string_t and shared_wstring_t: how a string is made from pointers, ranges and
 * other strings, when two holders share one counted block, and which bytes the sampled hash reads.
 * The hash tests compare with fnv1_at, which is told the positions to read, so the sampling rule
 * is spelled out in each test and not taken from the code under test. Null and empty sources recur
 * because an empty text is expected to be a null string. The tests share no state but the process
 * locale, which one of them changes and puts back.
 */
#include "olib/shared_string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace orvik;

namespace {

constexpr std::uint32_t fnv_basis = 2166136261u;
constexpr std::uint32_t fnv_prime = 16777619u;

// FNV-1 over the given positions, written out independently of the code.
std::uint32_t fnv1_at(const std::string& s, std::initializer_list<int> positions) {
    // Multiplying before the xor is what makes this FNV-1 and not FNV-1a; the other order gives
    // other values. With no positions the basis itself comes back, the value expected for a null
    // string.
    std::uint32_t h = fnv_basis;
    for (int p : positions) {
        h *= fnv_prime;
        // The signed char step fixes the sign extension whatever the platform's plain char is:
        // byte 0xE9 becomes -23, so 0xFFFFFFE9 goes into the xor.
        h ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(s[p])));
    }
    return h;
}

}  // namespace

TEST(SharedString, EmptyAndNullSourcesGiveNull) {
    EXPECT_TRUE(shared_string_t("").is_null());
    EXPECT_TRUE(shared_string_t(static_cast<const char*>(nullptr)).is_null());
    EXPECT_TRUE(shared_wstring_t(u"").is_null());
    // The null pointer decides here, not the length: the five characters must not be read.
    EXPECT_TRUE(shared_string_t::from_chars(nullptr, 5).is_null());
    EXPECT_TRUE(shared_string_t::from_chars("abc", 0).is_null());
    EXPECT_TRUE(shared_string_t::allocate(0).is_null());
    EXPECT_STREQ(shared_string_t().c_str(), "");
    EXPECT_EQ(shared_string_t().length(), 0);
    EXPECT_EQ(sampled_hash(shared_string_t("")), fnv_basis);
}

TEST(SharedString, FromCharsTakesALengthOrRunsToTheTerminator) {
    EXPECT_EQ(shared_string_t::from_chars("abcdef", 3).view(), "abc");
    EXPECT_EQ(shared_string_t::from_chars("abcdef", -1).view(), "abcdef");
    // The source has 'd' at this index, so a zero shows that the copy got a terminator of its own.
    EXPECT_EQ(shared_string_t::from_chars("abcdef", 3).c_str()[3], '\0');
    EXPECT_EQ(shared_wstring_t::from_chars(u"wide", -1).view(), u"wide");

    auto s = shared_string_t::allocate(4);
    ASSERT_NE(s.data(), nullptr);
    std::copy_n("word", 4, s.data());
    EXPECT_EQ(s.view(), "word");
    EXPECT_EQ(s.c_str()[4], '\0');
}

TEST(SharedString, CopiesShareOneCountedBlock) {
    shared_string_t a("name");
    EXPECT_EQ(a.use_count(), 1);
    {
        shared_string_t b = a;
        EXPECT_TRUE(b.same_block(a));
        EXPECT_EQ(a.use_count(), 2);
        shared_string_t c;
        c = b;
        EXPECT_EQ(a.use_count(), 3);
        // The move hands c's share to d, so the count stays at 3 (a, b, d) and falls to 1 when b
        // and d go at the brace.
        shared_string_t d = std::move(c);
        EXPECT_TRUE(c.is_null());
        EXPECT_EQ(a.use_count(), 3);
    }
    EXPECT_EQ(a.use_count(), 1);
    // Self-assignment with a count of 1: releasing the old block before taking the new one would
    // free the text.
    a = a;
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(a, shared_string_t("name"));
    EXPECT_FALSE(a == shared_string_t("other"));
}

TEST(SharedString, BlockSizesFollowTheLayout) {
    // 10 + 17 = 27 bytes and 20 + 18 = 38: the fixed parts differ by one byte, as a terminator of
    // one or two bytes beside the same 16 bytes would make them.
    EXPECT_EQ(shared_string_t::block_size(10), 10u + 17u);
    EXPECT_EQ(shared_wstring_t::block_size(10), 10u * 2u + 18u);
}

TEST(SampledHash, SamplesAboutTenBytes) {
    // Length 25: step 25 / 10 + 1 = 3, positions 0, 3, ... 24.
    const std::string text = "abcdefghijklmnopqrstuvwxy";
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(sampled_hash(shared_string_t(text.c_str())), fnv1_at(text, {0, 3, 6, 9, 12, 15, 18, 21, 24}));
    // Under ten characters every byte counts; high bytes are sign-extended.
    const std::string high = "a\xE9z";
    // Length 3 gives step 3 / 10 + 1 = 1, hence the positions 0, 1, 2.
    EXPECT_EQ(sampled_hash(shared_string_t(high.c_str())), fnv1_at(high, {0, 1, 2}));
    EXPECT_NE(sampled_hash(shared_string_t("ab")), sampled_hash(shared_string_t("ba")));
}

TEST(SampledHash, ZeroBecomesOneAndIsCached) {
    // FNV-1 of these seven bytes is 0.
    const std::string zero = "ebnfpjF";
    // Guards the premise: with a text that did not hash to 0, the checks below would say nothing
    // about the replacement by 1.
    ASSERT_EQ(fnv1_at(zero, {0, 1, 2, 3, 4, 5, 6}), 0u);
    shared_string_t s(zero.c_str());
    EXPECT_EQ(sampled_hash(s), 1u);
    EXPECT_EQ(sampled_hash(s), 1u);
    shared_string_t copy = s;
    EXPECT_EQ(sampled_hash(copy), 1u);
}

TEST(SharedWstring, UpperCasingChangesOnlyTheHolderThatAsked) {
    // The emoji is a surrogate pair, two units without a case, and both must come through
    // unchanged.
    shared_wstring_t a(u"abc\U0001F600xyz");
    shared_wstring_t b = a;
    a.to_upper();
    EXPECT_EQ(a.view(), u"ABC\U0001F600XYZ");
    EXPECT_EQ(b.view(), u"abc\U0001F600xyz");
    // Both shared one block until to_upper, so a must have moved to a block of its own, which
    // leaves each count at 1.
    EXPECT_FALSE(a.same_block(b));
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(b.use_count(), 1);

    shared_wstring_t none;
    none.to_upper();
    EXPECT_TRUE(none.is_null());
}

TEST(SharedWstring, UpperCasingUsesTheCurrentLocale) {
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    shared_wstring_t s(u"\u00E9t\u00E9");
    s.to_upper();
    std::setlocale(LC_CTYPE, previous.c_str());
    EXPECT_EQ(s.view(), u"\u00C9T\u00C9");
}

namespace {

TEST(SharedWstring, ConcatCountsLengthsTerminatorsAndNulls) {
    // Longer than the counted cases take, so a length that was ignored would bring "XY" or "bXY"
    // into the result.
    const char16_t ab[] = u"abXY";
    struct case_t {
        const char16_t* a;
        std::int32_t a_length;
        const char16_t* b;
        std::int32_t b_length;
        std::u16string_view expected;
    } cases[] = {
        {ab, 2, u"cd", -1, u"abcd"},   // a counted, b to the terminator
        {ab, -1, ab, 1, u"abXYa"},     // the other way round
        {nullptr, 5, u"cd", -1, u"cd"},  // a null pointer is empty whatever its length
        {ab, 0, nullptr, -1, u""},
        {u"", -1, u"", -1, u""},
    };
    for (const auto& c : cases) {
        const shared_wstring_t s = concat_counted_wstring(c.a, c.a_length, c.b, c.b_length);
        EXPECT_EQ(s.view(), c.expected);
        EXPECT_EQ(s.is_null(), c.expected.empty());
        // For a null result this reads index 0, so c_str() must point to a terminator even without
        // a block.
        EXPECT_EQ(s.c_str()[s.length()], u'\0');
    }
}

TEST(SharedWstring, AppendSharesTheOnlyTextAndMayAssignToAnOperand) {
    const shared_wstring_t xy(u"xy"), z(u"z"), none;
    shared_wstring_t target(u"old");
    shared_wstring_t::append(target, xy, z);
    EXPECT_EQ(target.view(), u"xyz");
    EXPECT_FALSE(target.same_block(xy));

    shared_wstring_t::append(target, none, z);
    // With only one text there is nothing to join, so the target takes a share of z's block and no
    // copy is made.
    EXPECT_TRUE(target.same_block(z));
    shared_wstring_t::append(target, xy, none);
    EXPECT_TRUE(target.same_block(xy));
    shared_wstring_t::append(target, none, none);
    EXPECT_TRUE(target.is_null());

    // The target as its own operand, as a table extends an entry in place.
    shared_wstring_t entry(u"ab");
    // The old block is also the left operand, so it has to stay alive until "ab" has been copied
    // into the new one.
    shared_wstring_t::append(entry, entry, z);
    EXPECT_EQ(entry.view(), u"abz");
    shared_wstring_t::append(entry, none, entry);
    EXPECT_EQ(entry.view(), u"abz");
    // Assigning the entry its own block must take and release one share evenly.
    EXPECT_EQ(entry.use_count(), 1);
}

TEST(SharedWstring, FromUtf8ConvertsARange) {
    const std::string text = "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80z";  // a, e acute, a kana, an emoji, z
    const shared_wstring_t s = shared_wstring_t::from_utf8(text.data(), text.data() + text.size());
    EXPECT_EQ(s.view(), u"a\u00E9\u3042\U0001F600z");
    // The range stops before the two-byte character, although the text goes on.
    EXPECT_EQ(shared_wstring_t::from_utf8(text.data(), text.data() + 1).view(), u"a");  // only the range is read
    EXPECT_TRUE(shared_wstring_t::from_utf8(text.data(), text.data()).is_null());
    EXPECT_TRUE(shared_wstring_t::from_utf8(nullptr, nullptr).is_null());
    // 0xFF occurs nowhere in valid UTF-8; it becomes one U+FFFD, and the conversion goes on to the
    // y.
    const std::string bad = "x\xFFy";
    EXPECT_EQ(shared_wstring_t::from_utf8(bad.data(), bad.data() + bad.size()).view(), u"x\uFFFDy");
}

TEST(SharedWstring, FromUtf8RefusesARangePastTheCountLimit) {
    // The limit is checked before a byte is read, so the range need not exist.
    const char byte = 'a';
    // 0x80000000 is 2147483648, one more than the largest int and so the smallest length to be
    // refused. The address is computed as an integer because pointer arithmetic that far past the
    // object is undefined.
    const auto far = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(&byte) + 0x80000000u);
    try {
        (void)shared_wstring_t::from_utf8(&byte, far);
        FAIL() << "no length error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(),
                     "string_cast_t<wchar_t,char8_t>::work_t<R> length limit is std::numeric_limits<int>::max().");
    }
    // A range that ends before it begins has its own error type: its difference of -1, taken as
    // unsigned, would otherwise look like a huge length.
    EXPECT_THROW((void)shared_wstring_t::from_utf8(&byte + 1, &byte), std::invalid_argument);
}

}  // namespace

TEST(SharedWstring, EqualsByUnitsWithNullAsEmpty) {
    using orvik::shared_wstring_t;
    EXPECT_TRUE(shared_wstring_t::equals(shared_wstring_t(), shared_wstring_t(u"")));
    EXPECT_TRUE(shared_wstring_t::equals(shared_wstring_t(u"ab"), shared_wstring_t(u"ab")));
    EXPECT_FALSE(shared_wstring_t::equals(shared_wstring_t(u"ab"), shared_wstring_t(u"abc")));
    EXPECT_FALSE(shared_wstring_t::equals(shared_wstring_t(), shared_wstring_t(u"a")));

    std::basic_ostringstream<char16_t> out;
    orvik::write_shared_wstring(out, shared_wstring_t(u"x\u00e9"));
    // A null string writes nothing, so the stream still holds just the first text.
    orvik::write_shared_wstring(out, shared_wstring_t());
    EXPECT_EQ(out.str(), u"x\u00e9");
}
