/*
 * Follows the title's items from their binary records to cells that can be drawn and clicked.
 * Records are written and read back at fixed offsets; AppendTitleItems then spreads each one over
 * a grid, filters its cells by flag and page, numbers their result codes and attaches pictures and
 * the animations of the same key. The first tests build records in memory and read grid positions
 * back from the rectangles, while the later ones use real PNG and data files in a temporary
 * program folder. Gallery flags, title state, display scale and viewport belong to the whole
 * process, so guards and fixtures clear or restore them. Through CTitleProcess, Init has to come
 * before AddItem.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/binvalue.h"
#include "files/file_names.h"
#include "graphics/d3d_texture.h"
#include "graphics/program_folder_fixture.h"
#include "menus/title_process.h"
#include "menus/title_records.h"
#include "menus/title_service.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/codepage.h"
#include "platform/image.h"

using menus::TitleAnimationRecord;
using menus::TitleItem;
using menus::TitleItemPlacement;
using menus::TitleItemRecord;

namespace {

using items_t = std::vector<std::unique_ptr<TitleItem>>;
using point_t = std::pair<std::int32_t, std::int32_t>;

// Reads a little-endian word without the reader under test, so an error made alike in writer and
// reader still shows. The caller keeps the four bytes in range.
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A record of pictureless cells 10 x 10, placed 100 apart across and 1000
// down, so a cell's rectangle tells its grid position.
TitleItemRecord GridRecord(std::int32_t layout, std::int32_t columns, std::int32_t rows, std::int32_t maxCells) {
    TitleItemRecord r;
    // Two tests depend on this key: it appears in the log line about cut records, and it is the
    // first word of the file, which one test loads as a scramble code.
    r.key = 7;
    // A '*' marks a text field as not in use: the cell then gets no picture, an empty label and
    // the script "title".
    for (char* f : {r.normalPicture, r.hoverPicture, r.pressedPicture, r.scriptFile, r.label}) f[0] = '*';
    r.layout = layout;
    r.columns = columns;
    r.rows = rows;
    r.maxCells = maxCells;
    r.width = 10;
    r.height = 10;
    r.stepX = 100;
    r.stepY = 1000;
    // The two codes start 20 apart, so counting on over a few cells cannot make a left code look
    // like a right one.
    r.leftResult = 20;
    r.rightResult = 40;
    return r;
}

// Turns rectangles back into grid positions: left 200 and top 1000 give column 2, row 1. This
// holds only for records with GridRecord's steps, an offset of 0 and no scaling.
std::vector<point_t> Positions(const items_t& items) {
    std::vector<point_t> out;
    for (const auto& item : items) out.emplace_back(item->rect.left / 100, item->rect.top / 1000);
    return out;
}

// The gallery's name table and flag bytes for one test, put back after it.
class ScopedTitleFlags {
public:
    ScopedTitleFlags(std::vector<std::string> names, std::vector<std::uint8_t> flags) {
        // Resetting first also clears the tables not given here, such as pages and seen names. The
        // two lists may differ in length, which is how a test makes an entry without a flag byte.
        menus::ResetTitleFlags();
        menus::TitleFlags().nameEntries = std::move(names);
        menus::TitleFlags().flagBytes = std::move(flags);
    }
    // Leaves the tables empty instead of bringing back what was there before, so two of these must
    // not be nested.
    ~ScopedTitleFlags() { menus::ResetTitleFlags(); }
    ScopedTitleFlags(const ScopedTitleFlags&) = delete;
    ScopedTitleFlags& operator=(const ScopedTitleFlags&) = delete;
};

// Uses EXPECT because a function that returns a value cannot use ASSERT; on failure the test goes
// on with the items made so far. Calls that are meant to fail use AppendTitleItems directly.
items_t Append(const std::vector<TitleItemRecord>& records, const TitleItemPlacement& placement = {},
               const std::vector<TitleAnimationRecord>& animations = {}) {
    items_t items;
    EXPECT_TRUE(menus::AppendTitleItems(items, records, animations, placement));
    return items;
}

}  // namespace

// ---------------------------------------------------------------- the files

// Every field gets a value of its own and is found at its offset of the
// file layout, so two fields swapped in the reader and writer show.
TEST(TitleRecords, EveryFieldIsWrittenAndReadAtItsOffset) {
    const std::pair<std::size_t, std::int32_t TitleItemRecord::*> numbers[] = {
        {100, &TitleItemRecord::layer},         {108, &TitleItemRecord::columns},
        {112, &TitleItemRecord::rows},          {116, &TitleItemRecord::maxCells},
        {120, &TitleItemRecord::layout},        {124, &TitleItemRecord::width},
        {128, &TitleItemRecord::height},        {132, &TitleItemRecord::stepX},
        {136, &TitleItemRecord::stepY},         {140, &TitleItemRecord::x},
        {144, &TitleItemRecord::y},             {148, &TitleItemRecord::normalSourceX},
        {152, &TitleItemRecord::normalSourceY}, {156, &TitleItemRecord::hoverSourceX},
        {160, &TitleItemRecord::hoverSourceY},  {164, &TitleItemRecord::pressedSourceX},
        {168, &TitleItemRecord::pressedSourceY}, {236, &TitleItemRecord::leftResult},
        {240, &TitleItemRecord::rightResult},   {244, &TitleItemRecord::flagFilter},
        {248, &TitleItemRecord::pageFilter}};
    using text_field_t = char (TitleItemRecord::*)[menus::title_name_field];
    const std::pair<std::size_t, text_field_t> texts[] = {{4, &TitleItemRecord::normalPicture},
                                                          {36, &TitleItemRecord::hoverPicture},
                                                          {68, &TitleItemRecord::pressedPicture},
                                                          {172, &TitleItemRecord::scriptFile},
                                                          {204, &TitleItemRecord::label}};
    TitleItemRecord r;
    // Four different bytes in each word, so a wrong byte order shows as well as a wrong place.
    r.key = 0x01020304;
    r.flags = 0x0A0B0C0D;
    // Each number carries its own offset, such as -1100 for the layer at 100. Being negative, they
    // also show that the sign survives.
    for (const auto& [offset, field] : numbers) r.*field = -1000 - std::int32_t(offset);
    for (const auto& [offset, field] : texts)
        ASSERT_TRUE(menus::SetTitleRecordText(r.*field, "t" + std::to_string(offset)));
    std::vector<std::uint8_t> bytes;
    menus::WriteTitleItemRecord(bytes, r);
    ASSERT_EQ(bytes.size(), menus::title_item_record_size);
    EXPECT_EQ(U32At(bytes, 0), 0x01020304u);
    EXPECT_EQ(U32At(bytes, 104), 0x0A0B0C0Du);
    for (const auto& [offset, field] : numbers)
        EXPECT_EQ(static_cast<std::int32_t>(U32At(bytes, offset)), -1000 - std::int32_t(offset)) << "offset " << offset;
    for (const auto& [offset, field] : texts)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[offset])), "t" + std::to_string(offset))
            << "offset " << offset;

    // A second record cut short is ignored.
    bytes.resize(bytes.size() + menus::title_item_record_size - 1);
    // The buffer now holds one record and 251 bytes of a second if a record takes 252, as the last
    // field at 248 suggests; only whole records are counted.
    const auto back = menus::ReadTitleItemRecords(bytes);
    ASSERT_EQ(back.size(), 1u);
    // Compares every byte of the record, so the bytes behind a text's terminator must come back as
    // well.
    EXPECT_EQ(std::memcmp(&back[0], &r, sizeof r), 0);
    EXPECT_TRUE(menus::ReadTitleItemRecords({}).empty());

    const std::pair<std::size_t, float TitleAnimationRecord::*> floats[] = {
        {8, &TitleAnimationRecord::delay},  {12, &TitleAnimationRecord::duration}, {16, &TitleAnimationRecord::elapsed},
        {32, &TitleAnimationRecord::p0},    {36, &TitleAnimationRecord::p1},       {40, &TitleAnimationRecord::p2},
        {44, &TitleAnimationRecord::p3}};
    const std::pair<std::size_t, std::uint32_t TitleAnimationRecord::*> words[] = {
        {0, &TitleAnimationRecord::key},   {4, &TitleAnimationRecord::flags},   {20, &TitleAnimationRecord::type},
        {24, &TitleAnimationRecord::curve}, {28, &TitleAnimationRecord::reverse}};
    TitleAnimationRecord a;
    // Values such as 8.5 are exact in binary, so the floats can be compared for equality and not
    // just for nearness.
    for (const auto& [offset, field] : floats) a.*field = float(offset) + 0.5f;
    for (const auto& [offset, field] : words) a.*field = 0x100 + std::uint32_t(offset);
    a.curve = 21;  // a curve of the table, so that the record is read back
    std::vector<std::uint8_t> animation_bytes;
    menus::WriteTitleAnimationRecord(animation_bytes, a);
    ASSERT_EQ(animation_bytes.size(), menus::title_animation_record_size);
    for (const auto& [offset, field] : floats)
        EXPECT_EQ(std::bit_cast<float>(U32At(animation_bytes, offset)), float(offset) + 0.5f) << "offset " << offset;
    // Compares with the field itself and not with 0x100 plus the offset, because the curve has
    // been replaced by 21.
    for (const auto& [offset, field] : words)
        EXPECT_EQ(U32At(animation_bytes, offset), a.*field) << "offset " << offset;
    const auto animations = menus::ReadTitleAnimationRecords(animation_bytes);
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(std::memcmp(&animations[0], &a, sizeof a), 0);
}

TEST(TitleRecords, TextFieldsWithoutTheirNulAreCutAtTheField) {
    TitleItemRecord r;
    // Fills all 32 bytes and so leaves no terminator; the read has to stop at the end of the
    // field.
    std::memset(r.label, 'a', sizeof r.label);
    std::memset(r.scriptFile, 'b', sizeof r.scriptFile);
    EXPECT_EQ(menus::TitleRecordText(r.label), std::string(32, 'a'));
    // 32 characters would leave no room for the NUL, so the text is refused whole and not
    // shortened. 31 is the longest that fits.
    EXPECT_FALSE(menus::SetTitleRecordText(r.label, std::string(32, 'x')));
    // A text with a NUL inside would come back as just "a", so it is refused too.
    EXPECT_FALSE(menus::SetTitleRecordText(r.label, std::string("a\0b", 3)));
    EXPECT_EQ(menus::TitleRecordText(r.label), std::string(32, 'a'));  // unchanged
    ASSERT_TRUE(menus::SetTitleRecordText(r.label, std::string(31, 'x')));
    EXPECT_EQ(menus::TitleRecordText(r.label), std::string(31, 'x'));
}

TEST(TitleRecords, AnimationRecordsWithoutACurveOfTheTableAreDropped) {
    std::vector<std::uint8_t> bytes;
    // 22 is the last curve of the table, 23 the first beyond it. The valid 5 after the two bad
    // ones shows that a dropped record does not end the reading.
    for (std::uint32_t curve : {0u, 22u, 23u, 0xFFFFFFFFu, 5u}) {
        TitleAnimationRecord a;
        a.key = curve;
        a.curve = curve;
        a.delay = 0.25f;
        a.p3 = -2.5f;
        menus::WriteTitleAnimationRecord(bytes, a);
    }
    // The writer puts out all five records whatever their curve; only the reader drops those it
    // cannot use.
    ASSERT_EQ(bytes.size(), 5 * menus::title_animation_record_size);
    EXPECT_EQ(U32At(bytes, 24), 0u);
    // A record takes 48 bytes and the curve stands at byte 24, so the second record's curve is at
    // 72.
    EXPECT_EQ(U32At(bytes, 48 + 24), 22u);
    EXPECT_EQ(U32At(bytes, 8), 0x3E800000u);  // 0.25f
    bytes.push_back(0);                       // a trailing partial record
    const auto back = menus::ReadTitleAnimationRecords(bytes);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].curve, 0u);
    EXPECT_EQ(back[1].curve, 22u);
    EXPECT_EQ(back[2].curve, 5u);
    EXPECT_FLOAT_EQ(back[2].delay, 0.25f);
    EXPECT_FLOAT_EQ(back[2].p3, -2.5f);
}

// ---------------------------------------------------------------- the cells

TEST(TitleItems, LayoutsPlaceTheCellsInTheirOrder) {
    // Layout 1 fills row by row and layout 2 column by column, while layout 0 leaves all cells on
    // the first place. maxCells cuts in that same order: three cells of layout 2 are the whole
    // first column and the top of the second. A count of 0 or less gives no cells, and that is no
    // error.
    const struct {
        std::int32_t layout, columns, rows, maxCells;
        std::vector<point_t> cells;
    } cases[] = {
        {1, 3, 2, 99, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {2, 3, 2, 99, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
        {3, 2, 2, 99, {{0, 0}, {1, 1}, {1, 1}, {1, 1}}},
        {0, 2, 2, 99, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {1, 3, 2, 4, {{0, 0}, {1, 0}, {2, 0}, {0, 1}}},
        {2, 3, 2, 3, {{0, 0}, {0, 1}, {1, 0}}},
        {1, 3, 2, 0, {}},
        {1, 3, 2, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " maxCells " << c.maxCells);
        EXPECT_EQ(Positions(Append({GridRecord(c.layout, c.columns, c.rows, c.maxCells)})), c.cells);
    }
}

TEST(TitleItems, ResultCodesCountOnPerCellAndNotPastMaxCells) {
    // A code of -1 means no result, so it must not be counted on: the second cell would otherwise
    // get 0, which is a real code.
    TitleItemRecord none = GridRecord(1, 2, 1, 2);
    none.rightResult = -1;
    // maxCells 0 makes nothing and does not move the codes of the next record.
    const items_t items = Append({GridRecord(1, 3, 1, 0), GridRecord(1, 3, 1, 2), none});
    // No cells from the first record and two from each of the others. Every record starts its
    // codes afresh, so items 0 and 2 both have 20.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0]->leftResult, 20);
    EXPECT_EQ(items[0]->rightResult, 40);
    EXPECT_EQ(items[1]->leftResult, 21);
    EXPECT_EQ(items[1]->rightResult, 41);
    EXPECT_EQ(items[3]->leftResult, 21);
    EXPECT_EQ(items[3]->rightResult, -1);  // -1 stays
}

// A damaged record's counts make no more than the cell limit, and a flag
// filter does not walk the whole damaged grid either.
TEST(TitleItems, ADamagedRecordMakesNoMoreThanTheCellLimit) {
    // One entry that is still locked, so a filter for unlocked entries finds nothing in the huge
    // grid further down.
    const ScopedTitleFlags flags({"a"}, {0});
    std::u16string log;
    // The log switch belongs to the thread, so its value is kept and put back after the call.
    const std::int32_t log_switch = orvik::LOG::thread_log_switch();
    orvik::LOG::set_thread_log_switch(1);
    // The callback writes into the local string, so it has to be taken out again before that
    // string goes out of scope.
    orvik::LOG::set_debug_output([&](std::u16string_view line) { log += line; });
    TitleItemRecord huge = GridRecord(1, INT32_MAX, INT32_MAX, INT32_MAX);
    const std::size_t made = Append({huge}).size();
    orvik::LOG::set_debug_output({});
    orvik::LOG::set_thread_log_switch(log_switch);
    EXPECT_EQ(made, std::size_t(menus::title_item_cell_limit));
    EXPECT_NE(log.find(u"Title: item record (key 7, 2147483647 x 2147483647, maxCells 2147483647) makes more than "
                       u"4096 cells; cut."),
              std::u16string::npos);
    huge.flagFilter = menus::title_flag_unlocked;
    // The result is empty, but the limit still has to end the walk: 2147483647 x 2147483647 cells
    // could not be gone through in any useful time.
    EXPECT_TRUE(Append({huge}).empty());
    // A grid of exactly 4096 cells keeps them all, so the cut starts only with the cell after
    // that.
    EXPECT_EQ(Append({GridRecord(1, menus::title_item_cell_limit, 1, INT32_MAX)}).size(),
              std::size_t(menus::title_item_cell_limit));  // the limit itself is whole
}

TEST(TitleItems, TheFlagFilterShowsTheLockedOrTheUnlockedForm) {
    // Four kinds of entry: seen (bit 0 set), a placeholder, unseen, and one for which there is no
    // third flag byte. The grid's fifth cell lies beyond the table.
    const ScopedTitleFlags flags({"seen+other", "*placeholder", "unseen", "no flag byte"}, {1, 0, 0});
    TitleItemPlacement placement;
    placement.page = 1;
    auto record = [](std::int32_t filter) {
        TitleItemRecord r = GridRecord(1, 5, 1, 5);
        r.leftResult = 0;  // the first cell stands for entry 0
        r.flagFilter = filter;
        return r;
    };
    // With -1 nothing is filtered and no cell is tied to an entry. The placeholder, the entry
    // without a byte and the cell beyond the table are in neither the locked nor the unlocked
    // form.
    const struct {
        std::int32_t filter;
        std::vector<std::int32_t> flagIndices, leftResults;
    } cases[] = {
        {-1, {-1, -1, -1, -1, -1}, {0, 1, 2, 3, 4}},
        {1, {2}, {-1}},  // locked: not clickable with the left button
        {2, {0}, {0}},
        {0x102, {0}, {0}},  // only the low byte counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flagFilter " << c.filter);
        const items_t items = Append({record(c.filter)}, placement);
        std::vector<std::int32_t> indices, results;
        for (const auto& item : items) {
            indices.push_back(item->flagIndex);
            results.push_back(item->leftResult);
        }
        EXPECT_EQ(indices, c.flagIndices);
        EXPECT_EQ(results, c.leftResults);
    }
    // Once the entry is seen, the unlocked form shows and the locked one goes.
    menus::TitleFlags().flagBytes = {1, 0, 4};
    EXPECT_EQ(Append({record(1)}, placement).size(), 0u);
    ASSERT_EQ(Append({record(2)}, placement).size(), 2u);
}

TEST(TitleItems, OnPageZeroTheFirstFlaggedCellHasNoEntry) {
    const ScopedTitleFlags flags({"a", "b"}, {0, 0});
    TitleItemPlacement placement;
    placement.page = 0;
    TitleItemRecord r = GridRecord(1, 3, 1, 3);
    // On page 0 this 10 has no part in picking entries: cell 0 gets none, and cells 1 and 2 get
    // entries 0 and 1.
    r.leftResult = 10;
    r.flagFilter = 1;
    const items_t items = Append({r}, placement);
    ASSERT_EQ(items.size(), 2u);
    // A cell that is left out keeps its place empty; the others do not move up.
    EXPECT_EQ(Positions(items), (std::vector<point_t>{{1, 0}, {2, 0}}));
    EXPECT_EQ(items[0]->flagIndex, 0);
    EXPECT_EQ(items[1]->flagIndex, 1);
}

TEST(TitleItems, ThePageFilterPicksTheRecordsOfThePage) {
    // 0 shows a record on every page, 2 on page 2 only, and -2 on every page but 2. Without a
    // current page (-1) a positive filter hides the record and a negative one shows it.
    const struct {
        std::int32_t filter, page;
        bool shown;
    } cases[] = {
        {0, -1, true},  {0, 3, true},   {2, 2, true},  {2, 3, false},
        {2, -1, false}, {-2, 2, false}, {-2, 3, true}, {-2, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pageFilter " << c.filter << " page " << c.page);
        TitleItemRecord r = GridRecord(1, 1, 1, 1);
        r.pageFilter = c.filter;
        TitleItemPlacement placement;
        placement.page = c.page;
        EXPECT_EQ(Append({r}, placement).size(), c.shown ? 1u : 0u);
    }
}

TEST(TitleItems, CellsAreScaledToTheBackBufferAndKeepTheirTexts) {
    TitleItemRecord r = GridRecord(1, 2, 1, 2);
    // Odd numbers times 1.5 end in a half, so rounding instead of cutting would show in every
    // edge.
    r.x = 101;
    r.y = 33;
    r.width = 51;
    r.height = 21;
    r.stepX = 60;
    r.normalSourceX = 5;
    r.hoverSourceY = 7;
    ASSERT_TRUE(menus::SetTitleRecordText(r.scriptFile, "gallery"));
    ASSERT_TRUE(menus::SetTitleRecordText(r.label, "open"));
    TitleItemPlacement placement;
    placement.scale = 1.5;
    placement.originX = 10;
    placement.originY = 20;
    const items_t items = Append({r}, placement);
    ASSERT_EQ(items.size(), 2u);
    // trunc(101 x 1.5) + 10, trunc(33 x 1.5) + 20, sizes trunc(76.5),
    // trunc(31.5).
    EXPECT_EQ(items[0]->rect, (menus::TitleRect{161, 69, 237, 100}));
    // The second cell: trunc(161 x 1.5) + 10.
    EXPECT_EQ(items[1]->rect, (menus::TitleRect{251, 69, 327, 100}));
    // Source areas stay in texels: the second cell is one cell width on.
    EXPECT_EQ(items[1]->sourceRects[0], (menus::TitleRect{56, 0, 107, 21}));
    // Each of the three source areas steps on from its own start: the hover area goes from x 0 to
    // 51 and keeps its y of 7.
    EXPECT_EQ(items[1]->sourceRects[1], (menus::TitleRect{51, 7, 102, 28}));
    EXPECT_EQ(items[0]->scriptFile, u"gallery");
    EXPECT_EQ(items[0]->label, "open");
    for (const std::string& name : items[0]->pictureNames) EXPECT_EQ(name, "");

    // A record whose text fields are all '*' shows what a cell falls back to.
    const items_t none = Append({GridRecord(1, 1, 1, 1)});
    EXPECT_EQ(none[0]->scriptFile, u"title");
    EXPECT_EQ(none[0]->label, "");
    EXPECT_EQ(none[0]->pictures[0], nullptr);
}

// ------------------------------------------------------------ the pictures

namespace {

// Adds a picture folder with one real PNG to the program folder, so items load their pictures the
// way the game does.
class TitleItemPictures : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        std::filesystem::create_directories(program_ / "bmp" / "title");
        // The wrapping test counts on this size: source areas are taken modulo 64 across and 32
        // down.
        Picture("button", 64, 32);
    }
    void Picture(const std::string& name, std::uint32_t w, std::uint32_t h) {
        auto p = platform::image::picture_t::make(w, h, platform::gpu::fmt::a8r8g8b8);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(platform::image::encode_png(p, bytes));
        std::ofstream(program_ / "bmp" / "title" / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Makes a single cell with only a normal picture; hover and pressed keep their '*'. The key
    // ties the cell to its animations.
    static TitleItemRecord PictureRecord(std::uint32_t key, const char* picture) {
        TitleItemRecord r = GridRecord(1, 1, 1, 1);
        r.key = key;
        EXPECT_TRUE(menus::SetTitleRecordText(r.normalPicture, picture));
        return r;
    }
};

}  // namespace

TEST_F(TitleItemPictures, PicturesLoadAndSourceAreasWrapIntoThem) {
    TitleItemRecord r = PictureRecord(1, "button");
    ASSERT_TRUE(menus::SetTitleRecordText(r.pressedPicture, "button"));
    // 70 % 64 = 6 and 40 % 32 = 8, so with cells of 10 x 10 the area runs from 6 to 16 and from 8
    // to 18.
    r.normalSourceX = 70;    // beyond the width 64
    r.normalSourceY = 40;    // beyond the height 32
    r.pressedSourceX = -70;  // the remainder keeps the sign
    const items_t items = Append({r});
    ASSERT_EQ(items.size(), 1u);
    ASSERT_NE(items[0]->pictures[0], nullptr);
    // The hover field is '*', so its slot stays empty; the normal picture does not stand in for
    // it.
    EXPECT_EQ(items[0]->pictures[1], nullptr);
    ASSERT_NE(items[0]->pictures[2], nullptr);
    EXPECT_EQ(items[0]->pictureNames[0], "button");
    EXPECT_EQ(items[0]->sourceRects[0], (menus::TitleRect{6, 8, 16, 18}));
    // In C++ -70 % 64 is -6, so the area starts left of the picture and ends at 4.
    EXPECT_EQ(items[0]->sourceRects[2], (menus::TitleRect{-6, 0, 4, 10}));
}

TEST_F(TitleItemPictures, AMissingPictureStopsTheCallAndKeepsTheItemsBefore) {
    // Keys 1, 2, 1, with p0 telling the two of key 1 apart, so both the choice by key and the
    // order can be checked.
    std::vector<TitleAnimationRecord> animations(3);
    animations[0].key = 1;
    animations[0].p0 = 1;
    animations[1].key = 2;
    animations[2].key = 1;
    animations[2].p0 = 2;
    items_t items;
    const std::vector<TitleItemRecord> records = {PictureRecord(1, "button"), PictureRecord(2, "missing"),
                                                  PictureRecord(1, "button")};
    // The second record's picture is not there: the call ends with false, the first item stays in
    // the list, and the third record is not reached although its picture exists.
    EXPECT_FALSE(menus::AppendTitleItems(items, records, animations, {}));
    ASSERT_EQ(items.size(), 1u);
    // The item's animations: those of its key, in file order.
    ASSERT_EQ(items[0]->animations.size(), 2u);
    EXPECT_EQ(items[0]->animations[0].p0, 1.0f);
    EXPECT_EQ(items[0]->animations[1].p0, 2.0f);
    // Destroying the items gives their pictures back.
    const std::weak_ptr<graphics::D3DTexture> picture = items[0]->pictures[0];
    items.clear();
    EXPECT_TRUE(picture.expired());
}

// The sample game's title: Start and Load call their labels; the gallery
// cell shows its locked form until the opening's garden was seen.
TEST_F(TitleItemPictures, TheSampleGamesTitleItemsReadFromItsData) {
    mount_demo_archive(program_);
    auto read = [](const char16_t* name) {
        // The bytes are copied into a vector because the loaded file's buffer goes away when the
        // lambda returns.
        const file_data_t file = orvik::LoadFile(CreateFileName(DataFileNames, 4, name));
        return std::vector<std::uint8_t>(file.data.get(), file.data.get() + file.size);
    };
    const auto records = menus::ReadTitleItemRecords(read(u"titleItem"));
    const auto animations = menus::ReadTitleAnimationRecords(read(u"titleAnime"));
    ASSERT_FALSE(records.empty());
    ASSERT_FALSE(animations.empty());
    for (const std::uint8_t seen : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "garden seen " << int(seen));
        // The loop value serves directly as the flag byte of "garden": 0 for locked, 1 for its
        // first name seen.
        const ScopedTitleFlags flags({"garden"}, {seen});
        items_t items;
        ASSERT_TRUE(menus::AppendTitleItems(items, records, animations, {}));
        std::vector<std::string> labels;
        std::vector<std::int32_t> results;
        for (const auto& item : items) {
            EXPECT_NE(item->pictures[0], nullptr);
            labels.push_back(item->label);
            results.push_back(item->leftResult);
        }
        // There are four items either way, since the locked and the unlocked gallery are records
        // of their own and the filter lets one through. The locked one has no label and the code
        // -1, so it cannot be chosen.
        EXPECT_EQ(labels, (std::vector<std::string>{"", "start", "load", seen ? "gallery" : ""}));
        EXPECT_EQ(results, (std::vector<std::int32_t>{-1, 1, 2, seen ? 0 : -1}));
        EXPECT_FALSE(items[1]->animations.empty());
    }
}

namespace {

// AddItem works on the process-wide title state, flags, display scale and
// viewport: each test gets them back as they were, also when it fails early.
class TitleAddItem : public TitleItemPictures {
protected:
    void SetUp() override {
        TitleItemPictures::SetUp();
        // Kept before any test changes them, so TearDown can put them back even when an ASSERT
        // ends the test early.
        scale_ = ::DisplayScale;
        viewport_ = ::GameViewportRect;
        menus::ResetTitleFlags();
    }
    void TearDown() override {
        platform::codepage::clear_thread_ansi();
        ::DisplayScale = scale_;
        ::GameViewportRect = viewport_;
        // The title state holds items, and these hold pictures, so it is released before the base
        // fixture is taken down.
        menus::CurrentTitleState().reset();
        menus::ResetTitleFlags();
        TitleItemPictures::TearDown();
    }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // u8path reads the name as UTF-8 on every system, so "Über" gets the same name on disk
        // whatever the code page.
        std::ofstream(program_ / "data" / std::filesystem::u8path(name + ".dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    double scale_ = 1.0;
    game_viewport_t viewport_{};
};

}  // namespace

// AddItem reads the scripts' data files into the current title state, for
// the current page and flags, on the back buffer's letterboxed picture.
TEST_F(TitleAddItem, AddItemReadsTheDataFilesIntoTheTitleState) {
    std::vector<std::uint8_t> items_file, animations_file;
    TitleItemRecord other_page = GridRecord(1, 1, 1, 1);
    // Belongs to page 3 while the test stands on page 2, so this record makes no item, though it
    // comes first in the file.
    other_page.pageFilter = 3;
    TitleItemRecord gallery = PictureRecord(5, "button");
    gallery.columns = 2;
    gallery.maxCells = 2;
    gallery.leftResult = 0;
    // Of the gallery's two cells only the one whose entry was seen is made, and only on page 2.
    gallery.flagFilter = menus::title_flag_unlocked;
    gallery.pageFilter = 2;
    gallery.x = 10;
    for (const TitleItemRecord& r : {other_page, gallery}) menus::WriteTitleItemRecord(items_file, r);
    TitleAnimationRecord a;
    a.key = 5;
    menus::WriteTitleAnimationRecord(animations_file, a);
    write("items", items_file);
    write("anims", animations_file);
    write("empty", {});

    // Both files exist by now, so the refusal comes from the missing title state, which Init
    // creates.
    EXPECT_FALSE(menus::CTitleProcess::AddItem("items", nullptr));  // no title state
    menus::CTitleProcess::Init();
    menus::TitleFlagData& flags = menus::TitleFlags();
    flags.titleMode = 0;
    // The current page is looked up by title mode, so mode 0 takes the first element.
    flags.currentPage = {2};
    flags.nameEntries = {"garden", "night"};
    flags.flagBytes = {0, 1};
    ::DisplayScale = 2.0;
    ::GameViewportRect.top = 40;

    // A reference to the live list, so each later call shows in it at once. It would dangle if the
    // title state were made anew.
    const auto& items = menus::CurrentTitleState()->items;
    EXPECT_TRUE(menus::CTitleProcess::AddItem("items", "anims"));
    ASSERT_EQ(items.size(), 1u);  // page 2: entry 1 is unlocked, entry 0 not
    EXPECT_EQ(items[0]->flagIndex, 1);
    EXPECT_EQ(items[0]->leftResult, 1);
    // The second cell stands at 10 + 100 = 110, doubled to 220, and its size of 10 becomes 20. The
    // viewport's top of 40 is added after the scaling.
    EXPECT_EQ(items[0]->rect, (menus::TitleRect{220, 40, 240, 60}));
    EXPECT_EQ(items[0]->animations.size(), 1u);
    EXPECT_TRUE(menus::CTitleProcess::AddItem("items", "missing"));  // no animation file: no animations
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1]->animations.empty());
    EXPECT_TRUE(menus::CTitleProcess::AddItem("items", ""));
    // An animation file that is missing is accepted, but one that exists and is empty makes the
    // call fail, just like a missing, empty or null item file.
    for (const auto& [definition, animation] : {std::pair<const char*, const char*>{"missing", nullptr},
                                                {"empty", nullptr},
                                                {nullptr, nullptr},
                                                {"items", "empty"}})
        EXPECT_FALSE(menus::CTitleProcess::AddItem(definition, animation)) << (definition ? definition : "null");
    // The three successful calls each added one item to the list; the failed ones added none.
    EXPECT_EQ(items.size(), 3u);
}

// Every title data file a script names is found the same way: the name in
// the thread's ANSI code page, which need not be UTF-8.
TEST_F(TitleAddItem, ANonAsciiNameFindsTheSameFileForItemsAndTables) {
    std::vector<std::uint8_t> items_file;
    menus::WriteTitleItemRecord(items_file, GridRecord(1, 1, 1, 1));
    write("\u00DCber", items_file);  // "Über" on disk
    // Applies to this thread until TearDown clears it, so the setting does not reach other tests.
    platform::codepage::set_thread_ansi(1252);
    // The literal is split because "be" would otherwise be read as more digits of the hex escape.
    const char* name = "\xDC" "ber";  // "Über" in Windows-1252
    EXPECT_EQ(menus::TitleDataFilePath(name), std::u16string(CreateFileName(DataFileNames, 4, u"\u00DCber")));
    menus::CTitleProcess::Init();
    EXPECT_TRUE(menus::CTitleProcess::AddItem(name, nullptr));
    EXPECT_EQ(menus::CurrentTitleState()->items.size(), 1u);
    // Uses the item file as a code file, to show that both loaders turn the same name into the
    // same path.
    EXPECT_TRUE(menus::LoadTitleScrambleData(name));
    EXPECT_EQ(menus::TitleFlags().scrambleCode, 7u);  // the record's key, its first word
}
