/*
 * Tests the guide screen from the bottom up: guide text is cut into lines, battle texts become a
 * table of cells, the table becomes boxes, lines and placed texts, and an input snapshot is judged
 * to end the guide or not. The last fixture runs these parts together, opening the guide from
 * another state on a machine. There a key goes into the global DIApplication, an input walk lets
 * the guide take it, and a machine step delivers the answer to the opener. The battle text service
 * and the key arrays are global, so the fixtures reset what they set after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "olib/shell_services.h"
#include "ui/screens/dialog_state_fixture.h"
#include "ui/screens/instruction_state.h"
#include "ui/screens/instruction_viewer.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
using device_t = input_info::device;

// Copies each line into a string of its own, so the result stays valid when the cell belongs to a
// temporary table, as in read_guide_table(false)[0][3].
std::vector<std::u16string> lines_of(const guide_cell_t& cell) {
    std::vector<std::u16string> out;
    for (const shared_wstring_t& line : cell) out.emplace_back(line.view());
    return out;
}

TEST(GuideLines, SlashesCutLinesAndDoubledStandForOne) {
    struct row_t {
        std::u16string_view text;
        std::vector<std::u16string> lines;
    };
    const row_t rows[] = {
        {u"", {}},
        {u"Enter", {u"Enter"}},
        {u"Enter/Space", {u"Enter", u"Space"}},
        {u"a//b", {u"a/b"}},
        {u"Enter/", {u"Enter"}},           // a closing "/" makes no empty line
        {u"a/b/c", {u"a", u"b", u"c"}},
        {u"a///b", {u"a/", u"b"}},         // "//" first, then a break
        {u"/a", {u"", u"a"}},              // an opening "/" keeps its empty line
        {u"e\u0301/x", {u"e\u0301", u"x"}},  // clusters, not units
    };
    // The failure label narrows each UTF-16 unit to a char, so the row with the combining mark
    // prints garbled there; the comparison itself uses the full units.
    for (const row_t& row : rows)
        EXPECT_EQ(lines_of(split_guide_lines(shared_wstring_t(row.text))), row.lines)
            << std::string(row.text.begin(), row.text.end());
    EXPECT_TRUE(split_guide_lines(shared_wstring_t()).empty());
}

// Battle texts for the guide's group, installed for one test.
class GuideTable : public ::testing::Test {
protected:
    // read_guide_table takes no text source, just the pad flag, so the texts have to be in the
    // global service before it is called.
    void SetUp() override { BattleTextService.install(texts); }
    void TearDown() override { BattleTextService.uninstall(); }
    std::shared_ptr<dialog_test::battle_texts_t> texts = std::make_shared<dialog_test::battle_texts_t>();
};

TEST_F(GuideTable, RowsEndAtTheFirstMissingEntryAndAtTwenty) {
    // 25 entries without a hole, so it is the limit of twenty rows and not a missing entry that
    // ends the table.
    for (int k = 0; k < 25; ++k) texts->add(guide_text_group, k, {"label", "a", "b", "keys", "pad"});
    EXPECT_EQ(read_guide_table(false).size(), 20u);

    // The service shares this object with the fixture, so changing it here is enough for the next
    // read; nothing is installed again.
    texts->texts.clear();
    // Entry 3 is the hole: entries 0, 1 and 2 give three rows, and entry 4 is not reached although
    // it exists.
    for (int k : {0, 1, 2, 4}) texts->add(guide_text_group, k, {"label"});
    const guide_table_t rows = read_guide_table(false);
    ASSERT_EQ(rows.size(), 3u);
    // Missing forms are cells without lines; every row has four cells.
    ASSERT_EQ(rows[1].size(), 4u);
    EXPECT_EQ(lines_of(rows[1][0]), std::vector<std::u16string>{u"label"});
    EXPECT_TRUE(rows[1][1].empty() && rows[1][3].empty());

    texts->texts.clear();
    EXPECT_TRUE(read_guide_table(true).empty()) << "no entry 0: no rows";
}

TEST_F(GuideTable, TheLastColumnIsThePadsWithAPad) {
    // Five forms feed four cells. The last cell takes form 3 ("Keys/Enter", cut into two lines)
    // without a pad and form 4 ("Pad") with one; the cells before it keep their forms.
    texts->add(guide_text_group, 0, {"Action", "Mouse", "Wheel", "Keys/Enter", "Pad"});
    EXPECT_EQ(lines_of(read_guide_table(false)[0][3]), (std::vector<std::u16string>{u"Keys", u"Enter"}));
    EXPECT_EQ(lines_of(read_guide_table(true)[0][3]), std::vector<std::u16string>{u"Pad"});
    EXPECT_EQ(lines_of(read_guide_table(true)[0][2]), std::vector<std::u16string>{u"Wheel"});
}

// ---- the layout

guide_cell_t cell(std::initializer_list<const char16_t*> lines) {
    guide_cell_t c;
    for (const char16_t* line : lines) c.emplace_back(std::u16string_view(line));
    return c;
}

// Ten back-buffer pixels a unit.
float ten_per_unit(std::u16string_view line) { return 10.0f * static_cast<float>(line.size()); }

TEST(InstructionLayout, RowsAreOneAndAHalfLinesOrTheMostLinesOfACell) {
    guide_table_t rows = {{cell({u"Act"}), cell({u"Mouse"})}, {cell({u"Go"}), cell({u"Click"})},
                          {cell({u"Back"}), cell({u"Right"})}};
    // Lines are 19 high with 8 of padding. A cell with one line would need 19 + 8 = 27, so the
    // minimum of 1.5 x 19 + 8 = 36.5 applies to the header and the rows alike.
    instruction_layout_t l = layout_instruction_table(rows, ten_per_unit, 1.0);
    EXPECT_FLOAT_EQ(l.header_height, 36.5f);
    EXPECT_FLOAT_EQ(l.row_height, 36.5f);
    EXPECT_FLOAT_EQ(l.bottom - l.top, 36.5f * 3);

    // Two lines need 2 x 19 + 8 = 46, which beats the minimum of 36.5. One tall cell raises the
    // rows below the header together, while the header keeps its own height.
    rows[2][1] = cell({u"Right", u"Esc"});
    l = layout_instruction_table(rows, ten_per_unit, 1.0);
    EXPECT_FLOAT_EQ(l.header_height, 36.5f);
    EXPECT_FLOAT_EQ(l.row_height, 46.0f) << "every row below the header";
    // The table is centred on y = 0: its height is 36.5 + 92 = 128.5, so the top lies at -64.25.
    EXPECT_FLOAT_EQ(l.top, -(36.5f + 2 * 46.0f) / 2);
}

TEST(InstructionLayout, ThreeLinesSitAroundTheCellsCentre) {
    const guide_table_t rows = {{cell({u"H"})}, {cell({u"a", u"b", u"c"})}};
    const instruction_layout_t l = layout_instruction_table(rows, ten_per_unit, 1.0);
    // Text 0 is the header's "H"; texts 1 to 3 are the lines of the second row, in order.
    ASSERT_EQ(l.texts.size(), 4u);
    // With a header of 36.5 and a row of 65 the top is -50.75, so the centre is -50.75 + 36.5 +
    // 32.5 = 18.25 and the lines sit at -0.75, 18.25 and 37.25.
    const float centre = l.top + l.header_height + l.row_height / 2;
    EXPECT_FLOAT_EQ(l.row_height, 3 * 19.0f + 8);
    EXPECT_FLOAT_EQ(l.texts[1].at.y, centre - 19);
    EXPECT_FLOAT_EQ(l.texts[2].at.y, centre);
    EXPECT_FLOAT_EQ(l.texts[3].at.y, centre + 19);
    EXPECT_FLOAT_EQ(l.texts[1].at.x, l.left + l.label_width / 2);
}

TEST(InstructionLayout, ColumnsTakeTheWidestTextAndTheGridCoversThemAll) {
    // The widest value (12 units) is wider than the widest label (4): the
    // label column takes the value column's width. Row 1 has fewer cells.
    const guide_table_t rows = {{cell({u"Act"}), cell({u"Mouse"}), cell({u"Keyboard/Pad"})},
                                {cell({u"Back"})},
                                {cell({u"Go"}), cell({u"Left button!"}), cell({u"Enter"})}};
    const instruction_layout_t l = layout_instruction_table(rows, ten_per_unit, 2.0);
    // Texts are measured in back-buffer pixels, so the width is divided by the display scale
    // before the padding of 32 is added: 120 / 2 + 32 = 92. With three columns of 92 the grid is
    // 276 wide.
    EXPECT_FLOAT_EQ(l.value_width, 120.0f / 2 + 32);
    EXPECT_FLOAT_EQ(l.label_width, l.value_width);
    EXPECT_FLOAT_EQ(l.right - l.left, l.label_width + 2 * l.value_width);
    ASSERT_EQ(l.boxes.size(), 3u);
    // The third box covers the value cells: right of the label column and below the header.
    EXPECT_EQ(l.boxes[2].rect, (widget::rect_t{l.left + l.label_width, l.top + l.header_height, l.right, l.bottom}));
    EXPECT_EQ(l.boxes[1].colour, 0xFF0000C0u);
    // Left edge and one line per column; top edge and one line per row.
    ASSERT_EQ(l.segments.size(), 1u + 3u + 1u + 3u);
    // Vertical lines come first, the left edge at index 0 and then the right side of each column,
    // so index 3 closes the grid. The horizontal lines follow, the bottom edge last.
    EXPECT_FLOAT_EQ(l.segments[3].from.x, l.right);
    EXPECT_FLOAT_EQ(l.segments.back().from.y, l.bottom);
    // The value texts centre in their columns.
    EXPECT_FLOAT_EQ(l.texts[2].at.x, l.left + l.label_width + 1.5f * l.value_width);
}

TEST(InstructionLayout, ATableWithoutRowsOrCellsLaysOutNothing) {
    // The second table has rows but no cells, so a check for an empty table alone would not cover
    // it.
    for (const guide_table_t& rows : {guide_table_t{}, guide_table_t{{}, {}}}) {
        const instruction_layout_t l = layout_instruction_table(rows, ten_per_unit, 1.0);
        EXPECT_TRUE(l.boxes.empty() && l.segments.empty() && l.texts.empty());
        EXPECT_EQ(l.right - l.left, 0.0f);
    }
}

// ---- the ending rule

struct presses_t {
    std::vector<std::uint32_t> keys;
    std::vector<int> pad;
    std::vector<int> mouse;
};
CDIApplication pressed(const presses_t& p) {
    // Sets the current state and leaves the previous one untouched, so everything listed counts as
    // newly pressed.
    CDIApplication in;
    for (std::uint32_t k : p.keys) in.keys[k] = 0x80;
    for (int b : p.pad) in.pad.joy.buttons[b] = 0x80;
    for (int b : p.mouse) in.mouse.buttons[b] = 0x80;
    return in;
}

TEST(GuideEnding, TheFirstTestThatFiresDecides) {
    constexpr auto key = static_cast<std::int32_t>(device_t::key);
    constexpr auto mouse = static_cast<std::int32_t>(device_t::mouse);
    constexpr auto pad = static_cast<std::int32_t>(device_t::pad);
    struct row_t {
        const char* name;
        std::int32_t opened_with;
        presses_t presses;
        bool ends;
        device_t device;
        std::int32_t sound;
    };
    // The order of the tests shows where two presses meet: Enter with pad button 1 ends as the pad
    // with sound 2, not as a key with sound 1. F2 counts just for a guide opened from the keys;
    // from the pad, F2 with Enter ends through Enter.
    const row_t rows[] = {
        {"F2 opened from the keys", key, {{0x71}, {}, {}}, true, device_t::key, 1},
        {"F2 opened from the pad", pad, {{0x71}, {}, {}}, false, device_t::none, 0},
        {"F2 and Enter from the pad", pad, {{0x71, 0x0D}, {}, {}}, true, device_t::key, 1},
        {"pad button 0", -1, {{}, {0}, {}}, true, device_t::pad, 1},
        {"pad button 1", key, {{}, {1}, {}}, true, device_t::pad, 2},
        {"pad before keys", key, {{0x0D}, {1}, {}}, true, device_t::pad, 2},
        {"key 0xC3", mouse, {{0xC3}, {}, {}}, true, device_t::key, 1},
        {"Escape", key, {{0x1B}, {}, {}}, true, device_t::key, 2},
        {"Backspace", key, {{0x08}, {}, {}}, true, device_t::key, 2},
        {"Space", key, {{0x20}, {}, {}}, true, device_t::key, 2},
        {"mouse 3", mouse, {{}, {}, {3}}, true, device_t::mouse, 1},
        {"mouse 2", mouse, {{}, {}, {2}}, true, device_t::mouse, 2},
        {"another key", key, {{0x41}, {}, {}}, false, device_t::none, 0},
    };
    for (const row_t& row : rows) {
        guide_ending_t ending;
        const CDIApplication in = pressed(row.presses);
        ASSERT_EQ(guide_ending(row.opened_with, in, ending), row.ends) << row.name;
        // Without an ending there is nothing to compare, so the device and sound in those rows are
        // mere fillers.
        if (!row.ends) continue;
        EXPECT_EQ(ending.device, row.device) << row.name;
        EXPECT_EQ(ending.sound_request, row.sound) << row.name;
    }
    // Held since the previous step: no press.
    CDIApplication held = pressed({{0x0D}, {}, {}});
    held.previous_keys[0x0D] = 0x80;
    guide_ending_t ending;
    EXPECT_FALSE(guide_ending(key, held, ending));
}

// ---- the state over a machine

class InstructionStateTest : public dialog_test::DialogStateTest<instruction_state_t> {
protected:
    InstructionStateTest() : DialogStateTest(event_instruction) {}
    void install_services() override {
        // The texts must be in place before a guide opens, since its viewer builds its rows from
        // them. The keys are cleared because DIApplication outlives a single test.
        texts = std::make_shared<dialog_test::battle_texts_t>();
        texts->add(guide_text_group, 0, {"Action", "Mouse", "-", "Keys", "Pad"});
        texts->add(guide_text_group, 1, {"Decide", "Left", "-", "Enter/Space", "A"});
        BattleTextService.install(texts);
        clear_keys();
    }
    void TearDown() override {
        // The base is taken down first, while the texts are still installed; the service goes
        // last.
        DialogStateTest::TearDown();
        clear_keys();
        BattleTextService.uninstall();
    }
    static void clear_keys() {
        std::memset(DIApplication.keys, 0, sizeof DIApplication.keys);
        // The previous keys go too, or a key held earlier would make the next press of it look
        // like no press.
        std::memset(DIApplication.previous_keys, 0, sizeof DIApplication.previous_keys);
    }
    static void press(std::uint8_t key) {
        // The step begins before the key is set, so the key belongs to the new step and reads as a
        // fresh press.
        DIApplication.BeginStep();
        DIApplication.keys[key] = 0x80;
    }
    std::shared_ptr<instruction_state_t> open(const Any::any_t& inner) {
        // The pad in the outer pair is a decoy: the guide takes its device from the inner value,
        // so a guide opened with a key inside reports the key. The push takes effect in the step
        // below, and the sounds of opening are then dropped.
        opener->push_state(event_instruction, Any::any_t(result_pair_t(device_t::pad, inner)));
        step();
        clear_sounds();
        return current<instruction_state_t>();
    }
    // The core's input walk with unconsumed input; false when a node took it.
    bool input(bool unconsumed = true) {
        inputter::state_t s;
        // True means that the input is still free. Called with false, the walk starts with the
        // input already taken, so the result is false whatever the guide does.
        s.input_accepted = unconsumed;
        input_info::dispatch_input(core->inputters(), s);
        return s.input_accepted;
    }
    std::shared_ptr<dialog_test::battle_texts_t> texts;
};

TEST_F(InstructionStateTest, TheParameterGivesTheDeviceOrTheLowerFlag) {
    auto guide = open(Any::any_t(device_t::key));
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->device(), static_cast<std::int32_t>(device_t::key));
    EXPECT_FALSE(guide->lower());
    EXPECT_TRUE(guide->input_attached());
    {
        // Held in a block of its own, so this pointer is gone before the guide closes and cannot
        // keep the viewer alive for the check below.
        const auto viewer = guide->viewer();
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->rows().size(), 2u);
        // Three boxes, 1 + 4 vertical and 1 + 2 horizontal lines, nine lines of text.
        EXPECT_EQ(viewer->made().size(), 3u + 5u + 3u + 9u);
        EXPECT_FLOAT_EQ(viewer->bone().transform->m[3][1], 360.0f);
    }
    // F2 closes a guide opened from the keys, with the decide sound.
    press(0x71);
    EXPECT_FALSE(input());
    // Taking the input just requests the end; the opener gets its answer when the machine steps.
    step();
    ASSERT_EQ(opener->answers.size(), 1u);
    EXPECT_EQ(param_device(opener->answers[0]), static_cast<std::int32_t>(device_t::key));
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{1});
    EXPECT_FALSE(guide->input_attached());
    EXPECT_FALSE(guide->viewer()) << "the viewer leaves with the state";
    guide.reset();

    // F2 is still down from the first half. Left so, the last press could read as held, and F2
    // being refused would prove nothing about how the guide was opened.
    clear_keys();
    guide = open(Any::any_t(true));
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->device(), -1);
    EXPECT_TRUE(guide->lower());
    // The lower flag moves the viewer down by 18, from 360 to 378.
    EXPECT_FLOAT_EQ(guide->viewer()->bone().transform->m[3][1], 378.0f);
    press(0x71);
    EXPECT_TRUE(input()) << "F2 only ends a guide opened from the keys";
}

TEST_F(InstructionStateTest, WithoutEntryZeroTheViewerMakesNothing) {
    // Emptied before the guide opens, because the rows are read while it is being built.
    texts->texts.clear();
    const auto guide = open(Any::any_t(device_t::key));
    ASSERT_TRUE(guide && guide->viewer());
    EXPECT_TRUE(guide->viewer()->rows().empty());
    EXPECT_TRUE(guide->viewer()->made().empty());
    EXPECT_TRUE(guide->viewer()->children().empty());
    press(0x0D);
    EXPECT_FALSE(input()) << "still ends as any guide";
}

TEST_F(InstructionStateTest, OnlyAnUnconsumedInputEndsItOnce) {
    auto guide = open(Any::any_t(device_t::pad));
    ASSERT_TRUE(guide);
    press(0x0D);
    EXPECT_FALSE(input(false));
    step();
    EXPECT_TRUE(opener->answers.empty()) << "another node took the input";
    // Two walks in one step: the second is consumed but moves nothing more.
    press(0x1B);
    EXPECT_FALSE(input());
    EXPECT_FALSE(input());
    step();
    ASSERT_EQ(opener->answers.size(), 1u);
    // A single sound request as well as a single answer: the second walk queued nothing.
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{2});
}

}  // namespace
