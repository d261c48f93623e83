/*
 * Checks the type-erased value any_t: copying it, comparing it and turning what it holds into
 * text. Small local types supply the unusual cases, such as one with neither comparison nor stream
 * output. The equality and text tests walk tables of rows, so another held type is covered by
 * adding a row. Each text row is checked in a narrow and a UTF-16 form, and the last test sends
 * text through the stream operators.
 */
#include "olib/any.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "olib/input_info.h"
#include "olib/shared_string.h"

namespace {

using orvik::Any::any_t;
using orvik::input_info::device;

// Has no operator== and no operator<<, so it drives the fallbacks: it never compares equal, and
// its text is its type name in angle brackets.
struct marker_t {};
struct printable_t {
    int n = 0;
};
// Must stay in the namespace of printable_t: argument-dependent lookup then finds it from
// templates in the header included above.
std::ostream& operator<<(std::ostream& stream, const printable_t& p) { return stream << "printable#" << p.n; }
// The negative value shows that the sign survives: red must print as -3, not as 65533.
enum class colour_t : std::int16_t { red = -3 };

using pair_t = std::pair<device, any_t>;
using page_t = std::pair<std::vector<int>, std::function<void(bool)>>;

std::u16string wide(const any_t& value) { return value.to_u16string(); }

TEST(AnyValue, CopyClonesAndReadsInPlace) {
    any_t a = std::u16string(u"abc");
    any_t b = a;
    // get_if points at the value inside b, so this write would show up in a if the two shared
    // storage.
    b.get_if<std::u16string>()->push_back(u'd');
    EXPECT_EQ(*a.get_if<std::u16string>(), u"abc");
    EXPECT_EQ(*b.get_if<std::u16string>(), u"abcd");
    // Asking for another type gives null; the held UTF-16 string is not converted.
    EXPECT_EQ(a.get_if<std::string>(), nullptr);
    EXPECT_TRUE(any_t().empty());
    EXPECT_EQ(any_t().type(), typeid(void));

    // Shared pointers share their target.
    auto target = std::make_shared<int>(7);
    any_t p = target;
    any_t q = p;
    EXPECT_EQ(q.get_if<std::shared_ptr<int>>()->get(), target.get());
    // The three owners are target itself, the copy in p and the copy in q.
    EXPECT_EQ(target.use_count(), 3);
    q.reset();
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(target.use_count(), 2);

    any_t moved = std::move(p);
    EXPECT_TRUE(moved.holds<std::shared_ptr<int>>());
}

TEST(AnyValue, EqualityFollowsTheHeldType) {
    auto shared = std::make_shared<int>(1);
    // Both entries have one target. The row with other targets also points at a 1, so it passes
    // only if shared pointers compare by address and not by the value they point to.
    const std::vector<std::shared_ptr<int>> outputs {shared, shared};
    struct row_t {
        const char* name;
        any_t a, b;
        bool equal;
    };
    const row_t rows[] = {
        {"both empty", any_t(), any_t(), true},
        {"empty and value", any_t(), any_t(0), false},
        {"same int", 5, 5, true},
        {"different int", 5, 6, false},
        {"int and long", 5, 5L, false},
        {"pair double bool", std::pair(0.5, true), std::pair(0.5, true), true},
        {"pair differs in bool", std::pair(0.5, true), std::pair(0.5, false), false},
        {"u16 strings", std::u16string(u"x"), std::u16string(u"x"), true},
        {"shared wide strings by characters", orvik::shared_wstring_t(u"ab"), orvik::shared_wstring_t(u"ab"), true},
        {"tuple of strings", std::tuple(orvik::shared_wstring_t(u"a"), orvik::shared_string_t("b")),
         std::tuple(orvik::shared_wstring_t(u"a"), orvik::shared_string_t("b")), true},
        {"tuple second differs", std::tuple(orvik::shared_wstring_t(u"a"), orvik::shared_string_t("b")),
         std::tuple(orvik::shared_wstring_t(u"a"), orvik::shared_string_t("c")), false},
        {"vector of same targets", outputs, outputs, true},
        {"vector of other targets", outputs,
         std::vector<std::shared_ptr<int>> {shared, std::make_shared<int>(1)}, false},
        {"vector length", outputs, std::vector<std::shared_ptr<int>> {shared}, false},
        {"marker never equal", marker_t {}, marker_t {}, false},
        {"page never equal", page_t {}, page_t {}, false},
        {"nested result pairs", pair_t(device::key, 3), pair_t(device::key, 3), true},
        {"nested inner differs", pair_t(device::key, 3), pair_t(device::key, 4), false},
        {"nested marker", pair_t(device::key, marker_t {}), pair_t(device::key, marker_t {}), false},
    };
    for (const row_t& row : rows) {
        EXPECT_EQ(row.a == row.b, row.equal) << row.name;
        // Swaps the operands and uses the named method, so each row covers symmetry as well.
        EXPECT_EQ(row.b.equals(row.a), row.equal) << row.name;
    }
    // A marker is not even equal to itself.
    const any_t marker = marker_t {};
    // Both sides are one object here, so a shortcut on identity would fail this check.
    EXPECT_FALSE(marker == marker);
}

TEST(AnyValue, TextForms) {
    struct row_t {
        any_t value;
        std::string narrow;
    };
    // The bracketed type names depend on how the toolchain spells them. Pairs print each half in
    // its own text form, and a device value without a name prints its number.
    const row_t rows[] = {
        {-42, "-42"},
        {std::uint32_t {4000000000u}, "4000000000"},
        {0.25, "0.25"},
        {true, "1"},
        {colour_t::red, "-3"},
        {device::none, "dat"},
        {device::mouse, "mouse"},
        {device::pad, "pad"},
        {static_cast<device>(7), "device(7)"},
        {std::u16string(u"h\u00e9"), "h\xc3\xa9"},
        {std::string("h\xc3\xa9"), "h\xc3\xa9"},
        {orvik::shared_wstring_t(u"label"), "label"},
        {orvik::shared_wstring_t(), ""},
        {pair_t(device::key, 5), "(key, 5)"},
        {pair_t(device::none, any_t()), "(dat, <void>)"},
        {printable_t {3}, "printable#3"},
        {marker_t {}, "<(anonymous namespace)::marker_t>"},
        {std::make_shared<int>(1), "<std::shared_ptr<int>>"},
        {any_t(), "<void>"},
    };
    for (const row_t& row : rows) {
        EXPECT_EQ(row.value.to_string(), row.narrow);
        std::u16string expected;
        for (std::size_t i = 0; i < row.narrow.size(); ++i) {
            // The rows hold ASCII apart from one é.
            if (static_cast<unsigned char>(row.narrow[i]) == 0xc3) {
                expected.push_back(u'\u00e9');
                // In UTF-8 é takes two bytes, c3 a9, but it is one UTF-16 unit. The extra step
                // skips a9, so three narrow bytes "hé" give two wide units.
                ++i;
            } else {
                expected.push_back(static_cast<char16_t>(row.narrow[i]));
            }
        }
        EXPECT_EQ(wide(row.value), expected) << row.narrow;
    }
}

TEST(AnyValue, StreamOperatorsWriteTheTextForm) {
    std::ostringstream narrow;
    narrow << any_t(pair_t(device::mouse, std::u16string(u"go")));
    EXPECT_EQ(narrow.str(), "(mouse, go)");
    // Standard locales have no number facet for char16_t, so the 12 has to reach this stream as
    // finished characters.
    std::basic_ostringstream<char16_t> wide_stream;
    wide_stream << any_t(12);
    EXPECT_EQ(wide_stream.str(), u"12");
}

}  // namespace
