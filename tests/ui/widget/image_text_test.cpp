/*
 * Tests a widget that draws a number as a line of digit pictures, from the glyph list through
 * layout to pixels on the back buffer. The fixture installs two in-memory record services, tests
 * fill their maps, and a text object reads them through glyph and kerning tables shared by set id.
 * Because those tables outlive a text object, the fixture resets them around each test, and tests
 * fill a set before the first text prepares from it. Layout tests call prepare() and inspect the
 * child boxes, while drawing tests write small pictures, draw within a scene and read pixels after
 * the scene ends. Two tests use the data-backed lookup instead, one on a table file built by hand
 * and one on the demo archive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/media_records.h"
#include "files/fld_table.h"
#include "graphics/program_folder_fixture.h"
#include "olib/pre_shared.h"
#include "olib/transform.h"
#include "ui/image_records.h"
#include "ui/numbers_records.h"
#include "ui/widget/image_text.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
using widget::image_text_t;
using widget::vector2_t;

// Alpha is in the top byte, then red, green and blue. The drawing tests compare whole 32-bit
// pixels with these, so the alpha of FF has to match as well.
constexpr std::uint32_t black = 0xFF000000u, red = 0xFFFF0000u, green = 0xFF00FF00u;
constexpr std::int32_t digits_id = 7;
constexpr std::int32_t left = image_text_t::align_left, center = image_text_t::align_center,
                       right = image_text_t::align_right;
constexpr std::int32_t top = image_text_t::align_top, middle = image_text_t::align_middle,
                       origin = image_text_t::align_origin, bottom = image_text_t::align_bottom;

// Returns pointers straight into the map. Map nodes do not move, so a pointer stays valid while
// other ids are added, but replacing the record of the same id changes what earlier callers see.
class fake_image_records_t : public Info::image_record_service_t {
public:
    const Info::imageinf_t* find_imageinf(std::int32_t id) override {
        const auto it = records.find(id);
        return it == records.end() ? nullptr : &it->second;
    }
    std::map<std::int32_t, Info::imageinf_t> records;
};

// Counts each request before looking up the set, so misses are counted too. The table test uses
// the counts to tell a cached answer from a repeated lookup. An unknown id yields a
// default-constructed set, not a failure.
class fake_numbers_t : public Info::numbers_record_service_t {
public:
    Info::numbers_set_t find_numbers(std::int32_t id) override {
        ++lookups[id];
        const auto it = sets.find(id);
        return it == sets.end() ? Info::numbers_set_t{} : it->second;
    }
    std::map<std::int32_t, Info::numbers_set_t> sets;
    std::map<std::int32_t, int> lookups;
};

class ImageTextTest : public ProgramFolderTest {
protected:
    // The shared number tables are cleared before the fakes go in, because they are kept by id:
    // many tests reuse digits_id with other widths, offsets or kerning and would otherwise see a
    // previous test's glyphs.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        widget::reset_numbers_tables_for_testing();
        Info::ImageRecordService.install(images_);
        Info::NumbersRecordService.install(numbers_);
    }
    // Undoes SetUp in reverse. The data tables are also marked for reloading, so records read from
    // one test's program folder do not carry over into the next test.
    void TearDown() override {
        Info::NumbersRecordService.uninstall();
        Info::ImageRecordService.uninstall();
        widget::reset_numbers_tables_for_testing();
        reset_data_tables();
        ProgramFolderTest::TearDown();
    }
    // Drops the loaded records and marks both tables as needing a load, so the next lookup reads
    // the data again. Call it after the data on disk or the mounted archive has changed, not
    // before.
    static void reset_data_tables() {
        orvik::image_table().release();
        orvik::image_table().set_needs_load();
        orvik::numbers_table().release();
        orvik::numbers_table().set_needs_load();
    }

    // Digits 0 to 9 of the set: glyph g shows image 100 + g, a w × h picture
    // standing on the origin line; every glyph advances `advance`.
    void digit_set(float advance, float width, float h = 16.0f) {
        // Builds the set locally and stores it whole, which also discards kerning or offsets set
        // earlier for digits_id. It has to run before a text first prepares from this id, since
        // the shared table is then kept.
        Info::numbers_set_t set;
        for (std::uint32_t g = 0; g < 10; ++g) {
            set.glyphs.push_back({g, std::int32_t(100 + g), 0.0f, advance, width});
            Info::imageinf_t rec;
            rec.id = std::int32_t(100 + g);
            // The anchor is the picture's top relative to the origin line, and the height is added
            // to it: with h = 16 the picture runs from -16 to -16 + 16 = 0.
            rec.anchor_x = 0, rec.anchor_y = -h;
            rec.right = width, rec.bottom = h;
            // The name carries no extension; the drawing tests place matching files such as
            // digit1.png in the program's bmp folder. Layout tests need only the record and write
            // no picture.
            rec.file_name = u"digit" + std::u16string(1, char16_t(u'0' + g));
            images_->records[rec.id] = rec;
        }
        numbers_->sets[digits_id] = set;
    }
    static std::shared_ptr<image_text_t> text(vector2_t position = {0, 0}, float scale = 1.0f) {
        return pre_shared::make_shared<image_text_t>(digits_id, position, scale, 1.0);
    }
    // Runs both drawing passes, so a test need not know which one draws the boxes. The tests
    // change a text and call this without prepare(), relying on drawing to bring the children up
    // to date.
    static void show(image_text_t& t) {
        draw::state_t state(transform::identity(), 1);
        t.draw_unsorted(state);
        t.draw_sorted(state);
    }
    static std::vector<float> child_xs(const image_text_t& t) {
        std::vector<float> xs;
        for (const auto& c : t.children()) xs.push_back(c.box->get_position().x);
        return xs;
    }
    // The children's x against the expected, to float precision.
    static void expect_xs(const image_text_t& t, const std::vector<float>& expected) {
        // The size check guards the indexing below. A fatal assertion in a helper leaves only the
        // helper, so the calling test carries on after a mismatch.
        const auto xs = child_xs(t);
        ASSERT_EQ(xs.size(), expected.size());
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], expected[i], 1e-4) << "glyph " << i;
    }

    // The fixture keeps its own reference to each fake, so tests can edit the maps after the
    // services have been installed.
    std::shared_ptr<fake_image_records_t> images_ = std::make_shared<fake_image_records_t>();
    std::shared_ptr<fake_numbers_t> numbers_ = std::make_shared<fake_numbers_t>();
};

// ---- what is shown

TEST_F(ImageTextTest, GlyphListIsPrefixUnsignedDigitsAndSuffix) {
    digit_set(10, 12);
    // A wider signed type holds the full unsigned range plus two special values. -1 is cast to
    // 4294967295 and passed on, so "not set" needs a different marker, -2. For prefix and suffix,
    // -1 adds no glyph.
    struct row_t {
        std::int64_t number;  // -2: not set
        std::int32_t prefix, suffix;
        std::vector<std::uint32_t> glyphs;
    };
    const std::vector<row_t> rows = {
        {0, -1, -1, {0}},
        {105, 11, -1, {11, 1, 0, 5}},
        {7, -1, 12, {7, 12}},
        {4294967295, -1, -1, {4, 2, 9, 4, 9, 6, 7, 2, 9, 5}},
        {-1, -1, -1, {4, 2, 9, 4, 9, 6, 7, 2, 9, 5}},  // read unsigned
        {-2, 11, -1, {11, 4, 2, 9, 4, 9, 6, 7, 2, 9, 5}},  // the record starts with every field unset
    };
    for (const row_t& r : rows) {
        auto t = text();
        // With -2 the setter is skipped, but set_prefix(11) below still creates the record. Its
        // unset number then reads as all bits set, hence the digits of 4294967295 after glyph 11.
        if (r.number != -2) t->set_number(static_cast<std::uint32_t>(r.number));
        t->set_prefix(r.prefix).set_suffix(r.suffix);
        t->prepare();
        EXPECT_EQ(t->glyph_list(), r.glyphs) << r.number;
        // Glyphs beyond the set (10 and up here) take no child.
        const auto drawn = std::count_if(r.glyphs.begin(), r.glyphs.end(), [](std::uint32_t g) { return g < 10; });
        // Glyphs 11 and 12 appear in the list but not among the children: prefix 11 with 105 lists
        // four glyphs and makes three boxes.
        EXPECT_EQ(t->children().size(), std::size_t(drawn)) << r.number;
    }
    // Without a number record nothing is shown.
    auto none = text();
    // No setter has been called here, unlike the -2 row above, so there is no record at all and
    // not even the unset digits appear. top() is then still FLT_MAX, as no picture has lowered it.
    none->prepare();
    EXPECT_TRUE(none->glyph_list().empty());
    EXPECT_TRUE(none->children().empty());
    EXPECT_EQ(none->top(), FLT_MAX);
}

TEST_F(ImageTextTest, SharedTablesAreStableByIdAndLaterEntriesWin) {
    Info::numbers_set_t set;
    // Each glyph is index, image, offset, advance and width. Index 1 occurs twice, and so does the
    // pair (1, 3), to show that the later entry wins in both tables. Index 0x10000 is out of range
    // and must not stretch the table.
    set.glyphs = {{1, 11, 0, 5, 5}, {3, 13, 0, 6, 6}, {1, 21, 1, 7, 7}, {0x10000, 9, 0, 1, 1}};
    set.kerning = {{1, 3, -1.0f}, {1, 3, -2.0f}, {3, 1, 0.5f}};
    numbers_->sets[4] = set;

    const auto glyphs = widget::numbers_glyphs(4);
    // Compares the pointers, not the contents: both calls must hand out the very same table.
    EXPECT_EQ(widget::numbers_glyphs(4), glyphs);
    EXPECT_EQ(widget::numbers_kerning(4), widget::numbers_kerning(4));
    // Four calls so far, two for glyphs and two for kerning, cost one lookup, so both tables are
    // built from a single answer.
    EXPECT_EQ(numbers_->lookups[4], 1);
    // Index 1 from its later entry; 0 and 2 empty; the stray index refused.
    ASSERT_EQ(glyphs->size(), 4u);
    EXPECT_EQ((*glyphs)[1].image_id, 21);
    EXPECT_EQ((*glyphs)[1].advance, 7.0f);
    EXPECT_EQ((*glyphs)[0].index, Info::numbers_glyph_t::no_index);
    EXPECT_EQ((*glyphs)[2].image_id, 0);
    EXPECT_EQ((*glyphs)[3].image_id, 13);
    const auto kerning = widget::numbers_kerning(4);
    EXPECT_EQ(kerning->at(1).at(3), -2.0f);
    EXPECT_EQ(kerning->at(3).at(1), 0.5f);

    // An id without records shares the empty table and is asked again.
    EXPECT_TRUE(widget::numbers_glyphs(5)->empty());
    EXPECT_EQ(widget::numbers_glyphs(5), widget::numbers_glyphs(6));
    widget::numbers_glyphs(5);
    // Ids 5 and 6 give the same empty table, but the miss is not remembered: the three calls for
    // id 5 above each reach the service. Checked before the text below, which asks for id 5 as
    // well.
    EXPECT_EQ(numbers_->lookups[5], 3);
    auto t = pre_shared::make_shared<image_text_t>(5, vector2_t{0, 0}, 1.0f, 1.0);
    t->set_number(42).prepare();
    EXPECT_TRUE(t->children().empty());
}

TEST_F(ImageTextTest, DataLookupReadsGlyphAndKerningEntries) {
    // Set 3: one record with two glyphs, a kerning pair (1, 2) of -1.5 and
    // an unused slot; a second record of the same key replaces glyph 1.
    numbersinf_t a{}, b{}, other{};
    a.key = 3, b.key = 3, other.key = 8;
    const auto glyph = [](numbersinf_t::entry_t& e, std::uint32_t index, std::uint32_t image, float advance) {
        // An entry stores raw 32-bit words, so floats go in by their bits: image, offset, advance,
        // then width. An advance of 8 thus gives offset 0.5 and width 9.
        e = {index, {image, std::bit_cast<std::uint32_t>(0.5f), std::bit_cast<std::uint32_t>(advance),
                     std::bit_cast<std::uint32_t>(advance + 1)}};
    };
    // A zeroed entry would carry index 0, which is a valid glyph, so each slot is first marked
    // empty. A slot that is empty and holds only zeros adds neither a glyph nor a kerning pair.
    for (numbersinf_t* r : {&a, &b, &other})
        for (auto& e : r->entries) e = {numbersinf_t::empty_entry, {0, 0, 0, 0}};
    glyph(a.entries[0], 0, 100, 8);
    glyph(a.entries[1], 1, 101, 6);
    // A kerning pair sits in a slot marked empty: the first word packs the left glyph in its low
    // half and the right one in its high half, 1 | 2 << 16 = 0x00020001, and the second word holds
    // the adjustment's bits.
    a.entries[2] = {numbersinf_t::empty_entry, {1u | 2u << 16, std::bit_cast<std::uint32_t>(-1.5f), 0, 0}};
    glyph(b.entries[0], 1, 111, 4);
    glyph(other.entries[0], 0, 900, 9);
    // Key 8 is placed between the two records of key 3, so the lookup finds both only once they
    // are sorted together. Stability keeps a before b, which decides whose glyph 1 comes later.
    const std::vector<numbersinf_t> records = {a, other, b};  // the table sorts them by key, stably
    const auto bytes = orvik::FLD::make_file(1, sizeof(numbersinf_t), records.data(), std::uint32_t(records.size()));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tables are reset and read it.
    std::ofstream(program_ / "data" / "btNumbers.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    reset_data_tables();

    Info::data_numbers_record_service_t data;
    const Info::numbers_set_t set = data.find_numbers(3);
    // The lookup itself drops no duplicates: two glyphs from the first record and one from the
    // second make three. The later glyph 1 wins only when the widget builds its table by index.
    ASSERT_EQ(set.glyphs.size(), 3u);
    EXPECT_EQ(set.glyphs[0].image_id, 100);
    EXPECT_EQ(set.glyphs[0].offset, 0.5f);
    EXPECT_EQ(set.glyphs[0].advance, 8.0f);
    EXPECT_EQ(set.glyphs[0].width, 9.0f);
    EXPECT_EQ(set.glyphs[2].index, 1u);
    EXPECT_EQ(set.glyphs[2].image_id, 111);
    ASSERT_EQ(set.kerning.size(), 1u);
    EXPECT_EQ(set.kerning[0].first, 1);
    EXPECT_EQ(set.kerning[0].second, 2);
    EXPECT_EQ(set.kerning[0].adjustment, -1.5f);
    // Key 4 falls between the stored keys 3 and 8, so a search that settled for a neighbouring
    // record would fail here.
    EXPECT_TRUE(data.find_numbers(4).empty());
}

// ---- layout

TEST_F(ImageTextTest, LineIsLaidOutByAlignmentFromANudgedOrigin) {
    digit_set(10, 12);
    // first_x and y_out are the expected position of the first box. An x of 10.5 goes to 10 and is
    // nudged up to 10.15, while 11.5 goes to 12 and is nudged down to 11.85; a whole x is nudged
    // up. For y, top alignment moves the origin line down by the scaled height: 50 + 16 * 2 = 82
    // at scale 2.
    struct row_t {
        float x, y;
        std::int32_t ax, ay;
        float scale;
        float first_x, y_out;
    };
    // Three glyphs: line width 10 + 10 + 12 = 32; glyphs 16 high on the
    // origin line (top -16, bottom 0).
    const row_t rows[] = {
        {100, 50, center, middle, 1, 100.15f - 16, 58},
        {10.5f, 50, left, origin, 1, 10.15f, 50},
        {11.5f, 50, left, top, 1, 11.85f, 66},
        {100, 50, right, bottom, 1, 100.15f - 32, 50},
        {100, 50, right, top, 2, 100.15f - 64, 82},
        // y rounded to the nearest, halves to even.
        {100, 50.4f, left, origin, 1, 100.15f, 50},
        {100, 50.5f, left, origin, 1, 100.15f, 50},
        {100, 51.5f, left, origin, 1, 100.15f, 52},
        {100, 50.5f, center, middle, 1, 100.15f - 16, 58},  // 58.5
        {100, 51.5f, center, middle, 1, 100.15f - 16, 60},  // 59.5
    };
    for (const row_t& r : rows) {
        auto t = text({r.x, r.y}, r.scale);
        t->set_number(123).set_align(r.ax, r.ay);
        t->prepare();
        // Width, top and bottom are measured before scaling, so they are the same in the row with
        // scale 2. Scale enters only in the box positions and the boxes' own scale.
        EXPECT_EQ(t->line_width(), 32.0f);
        EXPECT_EQ(t->top(), -16.0f);
        EXPECT_EQ(t->bottom(), 0.0f);
        ASSERT_EQ(t->children().size(), 3u);
        const float s = r.scale;
        SCOPED_TRACE(testing::Message() << "x " << r.x << " align " << r.ax << ", " << r.ay);
        expect_xs(*t, {r.first_x, r.first_x + 10 * s, r.first_x + 20 * s});
        for (const auto& c : t->children()) {
            EXPECT_EQ(c.box->get_position().y, r.y_out) << r.ay;
            EXPECT_EQ(c.box->get_scale().x, s);
            // The box's own rect follows in the same prepare.
            EXPECT_EQ(c.box->drawn_rect().left, c.box->get_position().x);
        }
    }
}

TEST_F(ImageTextTest, FirstAndLastOffsetsPlaceTheLineByAlignment) {
    digit_set(10, 12);
    // "10": glyph 1 first with offset 1, glyph 0 last with offset 3; line
    // width 10 + 12 = 22; scale 2 from the nudged origin 100.15.
    auto& glyphs = numbers_->sets[digits_id].glyphs;
    // Changed through a reference into the fake before a text has prepared from this set; once the
    // shared table is built, such an edit would go unnoticed.
    glyphs[1].offset = 1.0f;
    glyphs[0].offset = 3.0f;
    // The expected positions are 100.15 + 2 = 102.15 for left, 100.15 - 18 = 82.15 for center,
    // where the mean offset is (1 + 3) / 2 = 2, and 100.15 - 38 = 62.15 for right.
    const struct {
        std::int32_t ax;
        float first_x;
    } rows[] = {
        {left, 100.15f + 1 * 2},                // first offset
        {center, 100.15f - (11 - 2) * 2},       // half the line less the mean offset
        {right, 100.15f - (22 - 3) * 2},        // last offset
    };
    for (const auto& r : rows) {
        auto t = text({100, 50}, 2.0f);
        t->set_number(10).set_align(r.ax, origin);
        t->prepare();
        ASSERT_EQ(t->line_width(), 22.0f);
        SCOPED_TRACE(testing::Message() << "align " << r.ax);
        // The second box stands exactly one scaled advance after the first. The last glyph's
        // offset of 3 shifts the line as a whole and does not move its own box within it.
        expect_xs(*t, {r.first_x, r.first_x + 10 * 2});
    }
}

TEST_F(ImageTextTest, GlyphWithoutPictureRecordAdvancesButSetsNoHeightAndNanAnchorCentres) {
    // Glyph 0's picture has no record; glyph 1's has no anchor (NaN), 20
    // high, so it is centred on the origin line (-10 to 10); glyph 2's hangs
    // well above the line (-30 to -20).
    Info::numbers_set_t set;
    set.glyphs = {{0, 500, 0, 10, 12}, {1, 501, 0, 10, 12}, {2, 502, 0, 10, 12}};
    numbers_->sets[digits_id] = set;
    Info::imageinf_t centred;
    centred.id = 501, centred.anchor_x = 0, centred.anchor_y = std::nanf("");
    centred.right = 8, centred.bottom = 20;
    images_->records[501] = centred;
    Info::imageinf_t high = centred;
    high.id = 502, high.anchor_y = -30, high.bottom = 10;
    images_->records[502] = high;

    // The y of a box is that of the origin line. Top gives 50 - top, bottom gives 50 - bottom, and
    // middle subtracts their mean: for 210 the extent is -30 to 10, the mean -10, and y = 50 + 10
    // = 60.
    const struct {
        std::uint32_t number;
        std::int32_t ay;
        float top, bottom, y;
    } rows[] = {
        {1, top, -10, 10, 60},
        {1, middle, -10, 10, 50},
        {1, bottom, -10, 10, 40},
        {20, top, -30, -20, 80},  // glyph 0 widens nothing, not even to 0
        {20, bottom, -30, -20, 70},
        {210, middle, -30, 10, 60},
    };
    for (const auto& r : rows) {
        auto t = text({100, 50});
        t->set_number(r.number).set_align(left, r.ay);
        t->prepare();
        SCOPED_TRACE(testing::Message() << r.number << " align " << r.ay);
        // Every glyph has a child and advances the line, with or without a picture.
        const auto count = std::to_string(r.number).size();
        ASSERT_EQ(t->children().size(), count);
        // The last glyph counts with its width instead of its advance: 210 gives 10 + 10 + 12 =
        // 32.
        EXPECT_EQ(t->line_width(), 10.0f * float(count - 1) + 12.0f);
        EXPECT_EQ(t->top(), r.top);
        EXPECT_EQ(t->bottom(), r.bottom);
        for (const auto& c : t->children()) EXPECT_EQ(c.box->get_position().y, r.y);
    }
    // Only pictureless glyphs: a child and a width, but no height at all.
    auto t = text({100, 50});
    // With no picture to measure, top and bottom keep their inverted starting limits, FLT_MAX
    // above -FLT_MAX, although the line has a width.
    t->set_number(0).prepare();
    ASSERT_EQ(t->children().size(), 1u);
    EXPECT_EQ(t->line_width(), 12.0f);
    EXPECT_EQ(t->top(), FLT_MAX);
    EXPECT_EQ(t->bottom(), -FLT_MAX);
}

TEST_F(ImageTextTest, KerningMovesTheSecondOfAPairAndAMissingGlyphStillLeadsAPair) {
    digit_set(10, 12);
    // The second pair starts with glyph 40, which the set does not contain; it matters only once
    // the prefix is set below.
    numbers_->sets[digits_id].kerning = {{1, 1, -2.0f}, {40, 1, -3.0f}};
    auto t = text({0, 0}, 2.0f);
    t->set_align(left, origin).set_number(11);
    t->prepare();
    ASSERT_EQ(t->children().size(), 2u);
    // The stored kerning is unscaled, while the position moves by the scaled amount: 0.15 + 20 - 4
    // = 16.15.
    EXPECT_EQ(t->children()[1].kerning, -2.0f);
    expect_xs(*t, {0.15f, 0.15f + 2 * 10 - 2 * 2});
    EXPECT_EQ(t->line_width(), 10 - 2 + 12);
    // Glyph 40 is not in the set: no child, no advance, but it is the left
    // side of the pair (40, 1).
    t->set_prefix(40);
    t->prepare();
    ASSERT_EQ(t->children().size(), 2u);
    // The prefix has no box, so the first child is the first "1". Its pair with glyph 40 moves it
    // by -3, and the line width drops from 20 to 17.
    EXPECT_EQ(t->children()[0].kerning, -3.0f);
    EXPECT_EQ(t->line_width(), -3 + 10 - 2 + 12);
}

TEST_F(ImageTextTest, ColourRecoloursMoveReplacesNothingContentRebuilds) {
    digit_set(10, 12);
    auto t = text({20, 20});
    t->set_number(45).prepare();
    // Collects addresses, so equal lists mean that the same box objects are still in use and not
    // merely boxes that look the same.
    const auto boxes = [&] {
        std::vector<const void*> v;
        for (const auto& c : t->children()) v.push_back(c.box.get());
        return v;
    };
    const auto first = boxes();
    const auto xs = child_xs(*t);
    // Copied by value, so that it can be compared after the colour change. An unchanged stamp
    // shows that recolouring leaves the box's geometry alone.
    const auto stamp = t->children()[0].box->geometry_stamp;

    t->set_color(0xFF336699u).set_alpha(0.5);
    t->prepare();
    EXPECT_EQ(boxes(), first);
    EXPECT_EQ(child_xs(*t), xs);
    EXPECT_EQ(t->children()[0].box->geometry_stamp, stamp);
    for (const auto& c : t->children()) {
        EXPECT_EQ(c.box->get_color(), 0xFF336699u);
        EXPECT_EQ(c.box->get_alpha(), 0.5);
    }

    t->set_position({30, 20});
    t->prepare();
    EXPECT_EQ(boxes(), first);
    EXPECT_NEAR(t->children()[0].box->get_position().x, xs[0] + 10, 1e-4);

    // Rounding is content: new boxes, rounding like the text, and coloured.
    t->set_round(true);
    t->prepare();
    EXPECT_NE(boxes()[0], first[0]);
    EXPECT_TRUE(t->children()[0].box->get_round());
    EXPECT_EQ(t->children()[0].box->get_color(), 0xFF336699u);
    EXPECT_NEAR(t->children()[0].box->get_position().x, xs[0] + 10, 1e-4);

    // Setting what it already shows changes no stamp and rebuilds nothing,
    // whether the prefix and suffix are unset or set.
    for (const std::int32_t g : {image_text_t::no_glyph, 3}) {
        // The first pass prepares the text with this prefix and suffix and records the result. The
        // same values are then set again, and both the stamp and the boxes have to stay as they
        // were.
        t->set_prefix(g).set_suffix(g);
        t->prepare();
        const auto content = t->content_stamp;
        const auto current = boxes();
        t->set_number(45).set_prefix(g).set_suffix(g);
        EXPECT_EQ(t->content_stamp, content) << g;
        t->prepare();
        EXPECT_EQ(boxes(), current) << g;
    }
}

// ---- drawing

TEST_F(ImageTextTest, DrawsEachDigitsPictureAndRestoresTheFilters) {
    // The digits are 4 wide with an advance of 6, which leaves a gap of 2 pixels between them for
    // the checks on black.
    begin_text_scene(black);
    digit_set(6, 4, 6);
    // "1" red, "2" green, 4 by 6 each.
    for (std::uint32_t g : {1u, 2u}) {
        const std::string name = "digit" + std::to_string(g);
        const std::uint32_t colour = g == 1 ? red : green;
        const std::u16string written = write_picture(name + ".png", 4, 6, [=](std::uint32_t, std::uint32_t) { return colour; });
        // The picture goes into the program's bmp folder under the name held in its image record,
        // digit1 or digit2, so that the lookup made while drawing finds it.
        std::filesystem::copy_file(platform::text::utf16_to_utf8(written), program_ / "bmp" / (name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::uint32_t min_before = 0, mag_before = 0;
    // Point filtering differs from the linear filtering that unrounded text draws with, so a
    // filter left behind by the text would show in the values read back below.
    ASSERT_EQ(device().set_sampler_state(0, gpu::samp::minfilter, gpu::texf::point), gpu::ok);
    ASSERT_EQ(device().set_sampler_state(0, gpu::samp::magfilter, gpu::texf::point), gpu::ok);

    auto t = text({20, 10});
    t->set_number(12).set_align(left, top).set_round(true);
    show(*t);
    t->set_round(false).set_position({20, 30});
    show(*t);
    EXPECT_EQ(device().get_sampler_state(0, gpu::samp::minfilter, min_before), gpu::ok);
    EXPECT_EQ(device().get_sampler_state(0, gpu::samp::magfilter, mag_before), gpu::ok);
    EXPECT_EQ(min_before, gpu::texf::point);
    EXPECT_EQ(mag_before, gpu::texf::point);

    device().end_scene();
    std::uint32_t w = 0;
    // back_buffer fills in w, the row length in pixels that the indexing below depends on. The
    // scene has to be ended before the pixels are read.
    const auto px = back_buffer(w);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * w + x]; };
    // Rounded: "1" over x 20 to 23, a gap of 2, "2" over 26 to 29; rows 10 to 15.
    for (int y : {10, 15}) {
        EXPECT_EQ(at(20, y), red);
        EXPECT_EQ(at(23, y), red);
        EXPECT_EQ(at(24, y), black);
        EXPECT_EQ(at(26, y), green);
        EXPECT_EQ(at(29, y), green);
        EXPECT_EQ(at(30, y), black);
    }
    EXPECT_EQ(at(21, 9), black);
    EXPECT_EQ(at(21, 16), black);
    // Unrounded, the second line still shows both digits inside their cells.
    EXPECT_EQ(at(21, 32), red);
    EXPECT_EQ(at(27, 32), green);
}

TEST_F(ImageTextTest, UnroundedTextSamplesLinearlyRoundedLeavesTheFiltersAlone) {
    begin_text_scene(black);
    digit_set(6, 4, 6);
    // "1" in one-texel stripes, red and green.
    const std::u16string written =
        write_picture("digit1.png", 4, 6, [](std::uint32_t x, std::uint32_t) { return x % 2 ? green : red; });
    std::filesystem::copy_file(platform::text::utf16_to_utf8(written), program_ / "bmp" / "digit1.png",
                               std::filesystem::copy_options::overwrite_existing);
    // A setting neither the text nor its boxes would choose.
    const std::uint32_t sentinel = gpu::texf::anisotropic;
    ASSERT_EQ(device().set_sampler_state(0, gpu::samp::minfilter, sentinel), gpu::ok);
    ASSERT_EQ(device().set_sampler_state(0, gpu::samp::magfilter, sentinel), gpu::ok);
    const auto expect_filters = [&](const char* when) {
        std::uint32_t min = 0, mag = 0;
        EXPECT_EQ(device().get_sampler_state(0, gpu::samp::minfilter, min), gpu::ok);
        EXPECT_EQ(device().get_sampler_state(0, gpu::samp::magfilter, mag), gpu::ok);
        EXPECT_EQ(min, sentinel) << when;
        EXPECT_EQ(mag, sentinel) << when;
    };

    // Rounded at (20, 10), drawn with the filters as they stand; then
    // unrounded at (20, 30), whose origin is nudged to 20.15 so that every
    // pixel falls between two texel centres.
    auto t = text({20, 10});
    t->set_number(1).set_align(left, top).set_round(true);
    show(*t);
    expect_filters("rounded");
    // The device is set to point filtering before the unrounded draw, so any mixing of stripes
    // must come from a filter the text sets itself. The reads afterwards show that it puts point
    // filtering back.
    ASSERT_EQ(device().set_sampler_state(0, gpu::samp::minfilter, gpu::texf::point), gpu::ok);
    ASSERT_EQ(device().set_sampler_state(0, gpu::samp::magfilter, gpu::texf::point), gpu::ok);
    t->set_round(false).set_position({20, 30});
    show(*t);
    std::uint32_t min = 0, mag = 0;
    EXPECT_EQ(device().get_sampler_state(0, gpu::samp::minfilter, min), gpu::ok);
    EXPECT_EQ(device().get_sampler_state(0, gpu::samp::magfilter, mag), gpu::ok);
    EXPECT_EQ(min, gpu::texf::point);
    EXPECT_EQ(mag, gpu::texf::point);

    device().end_scene();
    std::uint32_t w = 0;
    const auto px = back_buffer(w);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * w + x]; };
    // Rounded: the stripes as they are.
    EXPECT_EQ(at(20, 12), red);
    EXPECT_EQ(at(21, 12), green);
    EXPECT_EQ(at(22, 12), red);
    // Unrounded: sampled linearly although the device was left on point,
    // so the inner pixels mix both stripes.
    for (int x : {21, 22}) {
        const std::uint32_t c = at(x, 32);
        // Point sampling would give pure red or pure green, with the other channel at 0. Requiring
        // both channels above 0x10 proves a mix without fixing the exact weights.
        const std::uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF;
        EXPECT_GT(r, 0x10u) << std::hex << c << " at " << std::dec << x;
        EXPECT_GT(g, 0x10u) << std::hex << c << " at " << std::dec << x;
    }
}

TEST_F(ImageTextTest, SampleGameDigitSetDrawsTenDistinctDigits) {
    // The archive is mounted first and the tables are reset after it, so that the next lookup
    // loads from the archive. The data-backed services then take the place of the fakes from
    // SetUp, and TearDown uninstalls them as usual.
    mount_demo_archive(home_);
    reset_data_tables();
    Info::ImageRecordService.install(std::make_shared<Info::data_image_record_service_t>());
    Info::NumbersRecordService.install(std::make_shared<Info::data_numbers_record_service_t>());
    constexpr std::int32_t sample_digits = 1;
    const auto glyphs = widget::numbers_glyphs(sample_digits);
    ASSERT_EQ(glyphs->size(), 12u) << "the digits, the percent mark and the plus sign";

    begin_text_scene(black);
    auto t = pre_shared::make_shared<image_text_t>(sample_digits, vector2_t{40, 20}, 1.0f, 1.0);
    // Contains each digit once and fits in 32 unsigned bits. Rounding keeps the boxes on whole
    // pixels, so the cells can be cut out by plain arithmetic.
    t->set_number(1234567890).set_align(left, top).set_round(true);
    show(*t);
    device().end_scene();
    std::uint32_t w = 0;
    const auto px = back_buffer(w);

    // Each cell in the order drawn: 1 to 9, then 0; each has light and dark
    // pixels, and no two look alike.
    const float advance = (*glyphs)[0].advance;
    // A set of pixel blocks: two digits that look alike would collapse into one entry, so ten
    // entries at the end mean ten different pictures.
    std::set<std::vector<std::uint32_t>> cells;
    for (int i = 0; i < 10; ++i) {
        std::vector<std::uint32_t> cell;
        std::set<std::uint32_t> colours;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < int(advance); ++x) {
                const std::uint32_t c = px[std::size_t(20 + y) * w + std::size_t(40 + i * int(advance) + x)];
                cell.push_back(c);
                colours.insert(c);
            }
        EXPECT_GE(colours.size(), 3u) << "cell " << i;  // figure, edge and background
        cells.insert(cell);
    }
    EXPECT_EQ(cells.size(), 10u);
    // Nothing beyond the line.
    EXPECT_EQ(px[std::size_t(25) * w + std::size_t(40 + 10 * int(advance))], black);
    EXPECT_EQ(px[std::size_t(19) * w + 45], black);
}

}  // namespace
