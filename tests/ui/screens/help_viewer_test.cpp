// The help pane over a small world of its own: a scene core with its draw
// container, a test bridge whose observables the pane follows, battle texts
// and active-skill records of the test's own.
#include "ui/screens/help_viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "ui/battle_texts.h"
#include "ui/status_fixture.h"
#include "ui/widget/font_text.h"

namespace {

using namespace orvik;
namespace Active = Info::Active;

// Battle texts by (group, id, index).
struct text_table_t final : UI::battle_text_service_t {
    // The index picks one form of a text: for an item in group 2, form 0 is the name and form 2
    // the description.
    std::map<std::tuple<std::int32_t, std::int32_t, std::uint32_t>, text_holder_t> texts;
    void add(std::int32_t group, std::int32_t id, const char* text, std::uint32_t index = 0) {
        // Assigning replaces an existing text, so a test can swap one that SetUp put in, such as
        // the cost format 164 or the repeat label 7.
        texts[{group, id, index}] = text_holder_t(shared_string_t(text));
    }
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        const auto it = texts.find({group, id, index});
        // Null tells a missing text from an empty one that was added.
        return it != texts.end() ? &it->second : nullptr;
    }
};

class pane_t final : public UI::help_viewer_t {
public:
    // The first argument is the pane's own shared pointer, which pre_shared::make_shared supplies;
    // a test passes the flags alone.
    pane_t(const std::shared_ptr<pane_t>& self, UI::help_flags_t flags) : help_viewer_t(self, flags) {}
};

// A copy of one text on the pane. It stays usable after the pane has been cleared or drawn anew.
struct cell_t {
    std::u16string text;
    float x, y;
    std::uint32_t colour;
};

// The names tell what records the tests give each skill: two equal effects for `twin`, hidden ones
// for `veiled`, references to each other for the two loops, a cost for `priced`, and another
// skill's effects for `borrower`.
constexpr gameid::SKILL_ID strike = 0x20000001, twin = 0x20000002, veiled = 0x20000003, loop_a = 0x20000004,
                           loop_b = 0x20000005, priced = 0x20000006, borrower = 0x20000007;
// An item's id can also stand in the table of active records. `scroll` gets such a record in the
// carrier test and `blade` never does, which is what sets the two apart there.
constexpr gameid::ITEM_ID scroll = 0x12000001, blade = 0x11000001;

// An effect record: kind 2 (damage) or 3 (heal), the effect bytes and
// the two values.
Active::activeinf_t effect(gameid::SKILL_ID id, std::int32_t kind, std::uint8_t type, std::uint8_t target,
                           std::uint8_t value_flags, double first, double second) {
    // A zeroed record, so that the fields a test does not set read as 0, among them the flags, the
    // cost and the race flags.
    auto r = battle_data_test::zero_record<Active::activeinf_t>();
    r.id = id;
    r.efficacy = static_cast<Active::EFFICACY_ID>(kind);
    // The condition packs four bytes, the effect type lowest and the target in bits 16 to 23. Type
    // 1 with target 4 gives 0x00040001. The two bytes between and above stay 0 here, and the
    // effect-line test fills them in.
    r.condition = type | (target << 16);
    r.modifier_flags = value_flags;
    // What the two values mean depends on the value flags: with none set, the first is a fraction
    // shown in percent and the second a flat amount.
    r.modifier[0] = first;
    r.modifier[1] = second;
    return r;
}

Active::activeinf_t reference(gameid::SKILL_ID id, gameid::SKILL_ID to) {
    // A record of kind 24 has no effect of its own. Its condition is not four packed bytes but the
    // whole id of the skill whose effects are taken over.
    auto r = battle_data_test::zero_record<Active::activeinf_t>();
    r.id = id;
    r.efficacy = static_cast<Active::EFFICACY_ID>(24);
    r.condition = to;
    return r;
}

// A unit with an item in slot 1 (marked) and a learning level of 2.
class slot_bridge_t final : public ui_test::test_bridge_t {
public:
    explicit slot_bridge_t(const std::shared_ptr<slot_bridge_t>& self) : test_bridge_t(self) {
        // The level 2 lies below the 5 that the slot test's mastery record gives, so the pane has
        // a level to show until the test raises this one.
        progress.skill_level.value = 2;
    }
    // Race 1 is the id of the mastery record that the slot test writes. Other units have race 0.
    gameid::RACE_ID unit_race(UNIT_ID key) override { return key == 1 ? 1 : 0; }
    // Slot 1 of unit 1 holds the blade; 0 means that nothing is there, which the pane shows as an
    // empty slot.
    gameid::ITEM_ID equip_item(UNIT_ID key, std::int32_t slot) override { return key == 1 && slot == 1 ? blade : 0; }
    std::uint8_t equip_slot_flag(UNIT_ID key, std::int32_t slot, std::uint8_t fallback) override {
        return key == 1 && slot == 1 ? 1 : fallback;
    }
    // The pointer leads into this bridge, so a change a test makes to `progress` is what the pane
    // reads the next time it draws.
    Data::level_state_t* unit_progress(UNIT_ID key) override { return key == 1 ? &progress : nullptr; }
    Data::level_state_t progress;
};

class HelpViewerTest : public StatusFixture {
protected:
    void SetUp() override {
        StatusFixture::SetUp();
        // Made after the fixture's own program folder, so that the tables
        // are read from this one.
        records.emplace();
        // The panel stack is global. It is emptied before and after each test, so that no test
        // meets the panels of another.
        UI::help_panel_stack().clear();
        texts = std::make_shared<text_table_t>();
        // In group 5, form 0 is an effect's name and form 4 its prefix, so type 3 gives "E3" and
        // "T3:". An effect line can then be read back to the number that chose each part.
        for (int t = 1; t <= 9; ++t) {
            texts->add(5, t, ("E" + std::to_string(t)).c_str());
            texts->add(5, t, ("T" + std::to_string(t) + ":").c_str(), 4);
        }
        texts->add(0, 7, "x");
        texts->add(0, 33, "~");
        texts->add(0, 53, "Cost");
        texts->add(0, 54, "Price");
        texts->add(0, 51, "Range");
        texts->add(0, 52, "Target");
        texts->add(0, 55, "Use it");
        texts->add(0, 163, "All");
        texts->add(0, 164, "%d%%");
        texts->add(0, 246, "<");
        texts->add(0, 247, "all ");
        texts->add(0, 248, ">");
        texts->add(0, 249, "+heal");
        texts->add(0, 276, "%u of %u");
        texts->add(2, strike, "Strike");
        texts->add(2, scroll, "Scroll");
        texts->add(2, scroll, "Burns./Once.", 2);
        UI::BattleTextService.install(texts);
    }
    void TearDown() override {
        // The pane goes first, while the texts and tables it draws from still stand. The records
        // go before the base fixture, as they were made after it.
        pane.reset();
        UI::help_panel_stack().clear();
        UI::BattleTextService.uninstall();
        records.reset();
        StatusFixture::TearDown();
    }
    // Default flags give the plain pane; the tests pass {1, 1, 1} for the battle variant.
    void make(UI::help_flags_t flags = {}) { pane = pre_shared::make_shared<pane_t>(flags); }
    void put_actives(std::vector<Active::activeinf_t> rows) {
        // Records are numbered from 1 in the order given. The list is a copy, so the caller's
        // records keep their own numbers.
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].number = static_cast<std::int32_t>(i + 1);
        records->put("btActive", rows);
        // The table is read again from what was just written. The tests therefore look a record up
        // after each call and keep no pointer from before it.
        records->reload(Active::active_table());
    }
    std::vector<cell_t> cells() const {
        std::vector<cell_t> out;
        // Only direct children of the root that are text nodes with a text count. A node with an
        // empty text is kept, so a blank cell can be told from no cell at all.
        pane->root()->children().visit([&](draw::node_t& child) {
            if (auto* t = dynamic_cast<widget::font_text_t*>(&child); t && t->text())
                out.push_back({*t->text(), t->get_position().x, t->get_position().y, t->get_color()});
        });
        return out;
    }
    std::vector<std::u16string> texts_in_order() const {
        std::vector<std::u16string> out;
        for (const cell_t& c : cells()) out.push_back(c.text);
        return out;
    }
    // The cell at (column, row), or one with the text "?" when none stands
    // there.
    cell_t cell_at(float column, float row) const {
        for (const cell_t& c : cells())
            if (c.x == std::nearbyint(column * 20.0f - 6.0f) && c.y == std::nearbyint(row * 24.0f + 14.0f)) return c;
        // An empty cell has the text "", so "?" can only mean that no cell stands there, as long
        // as no test draws a "?" itself.
        return {u"?", 0, 0, 0};
    }
    std::u16string at(float column, float row) const { return cell_at(column, row).text; }
    std::vector<std::u16string> effect_texts() const {
        std::vector<std::u16string> out;
        // A line is written as its text, a star and how often it occurs, as in "T1:E1 +5*2". The
        // count is made from one digit, so it reads right up to 9.
        for (const UI::effect_piece_t& piece : pane->effect_list())
            out.push_back(piece.text + u"*" + std::u16string(1, static_cast<char16_t>(u'0' + piece.count)));
        return out;
    }
    void publish(const UI::hot_inf_t& record) { bridge->observables()->publish(record); }

    std::optional<battle_data_test::record_fixture_t> records;
    std::shared_ptr<text_table_t> texts;
    std::shared_ptr<pane_t> pane;
};

TEST_F(HelpViewerTest, ThePaneStandsAtTheBottomAndTheBattleVariantFurtherLeft) {
    struct case_t {
        double scale;
        bool shift;
        float left, top, height;
    };
    // At scale 1 the shift moves the pane 50 to the left, from 324 to 274; at scale 2 it moves it
    // 42, to 282. The width stays 631 throughout. Scale 0.5 gives the same place as scale 1,
    // because the values are clamped there.
    const case_t cases[] = {
        {1.0, false, 324, 587, 109.8f},
        {1.0, true, 274, 587, 109.8f},
        // Every clamp at its far end: s = 1.5, t = 0.525, u = 0.85.
        {2.0, false, 324, 598, 105.0f},
        {2.0, true, 282, 598, 105.0f},
        // Below 1 the lower clamps: s = 1.3, t = 0.625, u = 1.15.
        {0.5, true, 274, 587, 109.8f},
    };
    for (const case_t& c : cases) {
        // pane_rect takes the scale from this global, not from an argument.
        DisplayScale = c.scale;
        const widget::rect_t rect = UI::help_viewer_t::pane_rect(c.shift);
        EXPECT_EQ(rect.left, c.left) << c.scale << " " << c.shift;
        EXPECT_EQ(rect.top, c.top) << c.scale;
        EXPECT_FLOAT_EQ(rect.bottom - rect.top, c.height) << c.scale;
        EXPECT_EQ(rect.right - rect.left, 631.0f);
    }
    // Back to 1 before the pane is made, since its origin comes from the same sum: 274 and 587 are
    // the shifted case at scale 1.
    DisplayScale = 1.0;
    make({1, 1, 1});
    EXPECT_TRUE(pane->shown()) << "the pane is up when it is made";
    EXPECT_EQ(pane->origin().x, 274.0f);
    EXPECT_EQ(pane->origin().y, 587.0f);
    EXPECT_EQ(pane->palette(), globals::InterfacePalette(1)) << "the light balloon's palette";
}

TEST_F(HelpViewerTest, HelpTextsBreakAtLineEndsAndSlashes) {
    make();
    struct case_t {
        const char16_t* text;
        std::vector<std::u16string> lines;
    };
    // A CR and LF together are one break, while either alone, or a slash, is one as well. Two
    // breaks in a row leave an empty line between them, a slash at the end adds no line, and an
    // empty text still makes one empty line.
    const case_t cases[] = {
        {u"a\r\n\r\nb", {u"a", u"", u"b"}}, {u"a/b", {u"a", u"b"}}, {u"a/", {u"a"}}, {u"", {u""}},
        {u"a\rb\nc", {u"a", u"b", u"c"}},   {u"plain", {u"plain"}},
    };
    for (const case_t& c : cases) {
        ASSERT_TRUE(pane->clear());
        // The result is the number of lines added, which lets a caller go on below them. The lines
        // stand in one column on consecutive rows, here from row 2.
        EXPECT_EQ(pane->add_help_text(shared_wstring_t(c.text), 1.0f, 2.0f), c.lines.size()) << c.lines.size();
        EXPECT_EQ(texts_in_order(), c.lines);
        for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(at(1.0f, 2.0f + i), c.lines[i]);
    }
}

TEST_F(HelpViewerTest, TextLinesFollowEachOtherAndOtherKindsBlankThePane) {
    make();
    UI::hot_inf_t lines(UI::hot_kind_text);
    // The first text takes rows 0 and 1, so the second starts at row 2 and its three lines end at
    // row 4.
    lines.set_texts({shared_wstring_t(u"one/two"), shared_wstring_t(u"three\r\nfour\nfive")});
    publish(lines);
    EXPECT_EQ(at(0, 1), u"two");
    EXPECT_EQ(at(0, 2), u"three");
    EXPECT_EQ(at(0, 4), u"five");

    for (const std::int32_t kind : {0, 1, 5, 12, 13, 15}) {
        // The text lines go up again before each kind, and the check that cells exist makes sure
        // there is something for that kind to blank.
        publish(lines);
        ASSERT_FALSE(cells().empty());
        publish(UI::hot_inf_t(static_cast<UI::HOT_KIND>(kind)));
        EXPECT_TRUE(cells().empty()) << "kind " << kind;
    }

    // The difficulty 0 is a difficulty like the others.
    texts->add(10, 0, "Normal");
    UI::hot_inf_t difficulty(static_cast<UI::HOT_KIND>(11));
    difficulty.fields[UI::hot_difficulty] = std::int32_t {0};
    publish(difficulty);
    EXPECT_EQ(texts_in_order(), std::vector<std::u16string> {u"Normal"});
}

// One record per row of effect_line's branches: the value flags, the
// sign rule, the heal mark, the target flags and the effect flags.
TEST_F(HelpViewerTest, EffectLinesByValueFlagsAndTheSignRule) {
    struct case_t {
        Active::activeinf_t record;
        const char16_t* text;
    };
    // Fills the two bytes of the condition that effect() leaves at 0. Type 1 with effect flags
    // 0x10 and target flags 0x08 becomes 0x08001001. The race flags go into a field of their own.
    const auto with = [](Active::activeinf_t r, std::uint8_t effect_flags, std::uint8_t target_flags,
                         std::uint8_t race_flags) {
        r.condition |= (effect_flags << 8) | (target_flags << 24);
        r.target[2] = race_flags;
        return r;
    };
    // With target 0 the type byte picks both texts, "T1:" and "E1"; a target of 4 picks "T4:" and
    // "E4" instead. A part with value 0 is left out. Under the range and race-choice flags, 0x40
    // makes the values whole numbers; without it they are fractions, so 0.1 and 0.25 read
    // "10~25%".
    const case_t cases[] = {
        // Plain: a percentage, then a flat value with "+".
        {effect(strike, 2, 1, 0, 0, 0.5, 10), u"T1:E1 50%+10"},
        {effect(strike, 2, 1, 0, 0, 0, 10), u"T1:E1 +10"},
        {effect(strike, 2, 1, 0, 0, 0, -3), u"T1:E1 -3"},
        {effect(strike, 2, 1, 0, 0, 0.125, 0), u"T1:E1 12%"},  // 12.5 to even
        // A heal on its own effect type: marked, its flat value unsigned ...
        {effect(strike, 3, 1, 0, 0, 0, 10), u"T1:E1+heal 10"},
        // ... but after a percentage signed again.
        {effect(strike, 3, 1, 0, 0, 0.2, 10), u"T1:E1+heal 20%+10"},
        // A heal on another type has no mark.
        {effect(strike, 3, 1, 4, 0, 0, 10), u"T4:E4 +10"},
        // Range, whole and in percent.
        {effect(strike, 2, 1, 0, 0x08 | 0x40, 3, 7), u"T1:E1 3~7"},
        {effect(strike, 2, 1, 0, 0x08, 0.1, 0.25), u"T1:E1 10~25%"},
        // Race choice: the second value for a unit without a race ...
        {effect(strike, 2, 1, 0, 0x10 | 0x40, 5, 8), u"T1:E1 +8"},
        {effect(strike, 2, 1, 0, 0x10, 0.05, 0.3), u"T1:E1 30%"},
        // ... also when the race-choice bit is set.
        {with(effect(strike, 2, 1, 0, 0x10 | 0x40, 5, 8), 0, 0, 1), u"T1:E1 +8"},
        // The texts before and after the value, and "all" for a damage.
        {with(effect(strike, 2, 1, 0, 0, 0, 4), 0x10, 0x08, 0), u"T1:<all E1 +4>"},
        {with(effect(strike, 3, 1, 0, 0, 0, 4), 0x20, 0x08, 0), u"T1:E1+heal 4>"},
    };
    make();
    for (const case_t& c : cases) {
        // The record stands alone in the table, so the skill has exactly one effect line and it
        // must come from this case.
        put_actives({c.record});
        ASSERT_TRUE(pane->clear());
        pane->add_skill_description(strike, Active::find_activeinf(strike), 0, {});
        ASSERT_EQ(pane->effect_list().size(), 1u)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // Effect lines stand in column 19 from row 0 down.
        EXPECT_EQ(at(19, 0), c.text);
    }

    // A target type '#' is the cost of the skill's first record.
    auto cost = effect(strike, 3, 2, '#', 0, 0, 0);
    cost.amount = 12;
    put_actives({cost});
    ASSERT_TRUE(pane->clear());
    pane->add_skill_description(strike, Active::find_activeinf(strike), 0, {});
    EXPECT_EQ(at(19, 0), u"T2:E2+heal 12");
}

TEST_F(HelpViewerTest, EqualLinesMergeHiddenOnesShowOnlyAloneAndReferencesEndOnACycle) {
    // Both effects of this skill carry the hidden flag, so by the usual rule it would show no line
    // at all.
    auto hidden = effect(veiled, 2, 1, 0, 0, 0, 5);
    hidden.flags = 0x080000;
    auto hidden_heal = effect(veiled, 3, 1, 0, 0, 0, 6);
    hidden_heal.flags = 0x080000;
    // The order matters: `borrower` has its reference before its own effect, and `loop_a` refers
    // to `loop_b` and then to itself, while `loop_b` refers back.
    put_actives({effect(twin, 2, 1, 0, 0, 0, 5), effect(twin, 2, 1, 0, 0, 0, 5), effect(twin, 3, 2, 0, 0, 0, 1), hidden,
                 hidden_heal, effect(loop_a, 2, 1, 0, 0, 0, 1), reference(loop_a, loop_b), reference(loop_a, loop_a),
                 effect(loop_b, 2, 2, 0, 0, 0, 2), reference(loop_b, loop_a), reference(borrower, twin),
                 effect(borrower, 2, 3, 0, 0, 0, 9)});
    // The repeat label becomes text that a formatter would act on if it were ever used as the
    // format.
    texts->add(0, 7, "%s");
    make();
    pane->add_skill_description(twin, Active::find_activeinf(twin), 0, {});
    // The two equal effects become one line with a count of 2. The heal differs in its text and
    // keeps a line of its own.
    EXPECT_EQ(effect_texts(), (std::vector<std::u16string> {u"T1:E1 +5*2", u"T2:E2+heal 1*1"}));
    EXPECT_EQ(at(19, 0), u"(T1:E1 +5[])%s2") << "the repeat label goes in as an argument, not a format";
    EXPECT_EQ(at(19, 1), u"T2:E2+heal 1");

    ASSERT_TRUE(pane->clear());
    // With nothing visible, the first hidden effect is shown so that the description is not blank.
    // The hidden heal of 6 stays out.
    pane->add_skill_description(veiled, Active::find_activeinf(veiled), 0, {});
    EXPECT_EQ(effect_texts(), std::vector<std::u16string> {u"T1:E1 +5*1"}) << "the first effect, forced";

    ASSERT_TRUE(pane->clear());
    // `loop_a` gives +1, then its reference brings in +2 from `loop_b`. The way back and the
    // reference to itself meet a skill already visited and add nothing, which is what ends the
    // walk.
    pane->add_skill_description(loop_a, Active::find_activeinf(loop_a), 0, {});
    EXPECT_EQ(effect_texts(), (std::vector<std::u16string> {u"T1:E1 +1*1", u"T2:E2 +2*1"}))
        << "each skill of the cycle once";

    ASSERT_TRUE(pane->clear());
    // References wait until the skill's own effects are listed, even where they stand earlier in
    // the table. Effects taken over are merged like the others, hence the count of 2.
    pane->add_skill_description(borrower, Active::find_activeinf(borrower), 0, {});
    EXPECT_EQ(effect_texts(), (std::vector<std::u16string> {u"T3:E3 +9*1", u"T1:E1 +5*2", u"T2:E2+heal 1*1"}))
        << "the taken-over effects after the skill's own";
}

TEST_F(HelpViewerTest, CostLinesAndTheirFormats) {
    struct case_t {
        std::int32_t cost;
        const char* format;
        float column;
        const char16_t* text;
    };
    // A negative cost is a percentage put through text 164, and -100 is the word for all instead.
    // A positive cost is a plain number one column further right that does not use the format, so
    // 15 gets no percent sign.
    const case_t cases[] = {
        {-100, "%d%%", 3.5f, u"All"}, {-30, "%d%%", 3.5f, u"30%"},
        {-30, "%s", 3.5f, u""},  // refused by the checked formatter
        {-30, "%n", 3.5f, u""},       {15, "%d%%", 4.5f, u"15"},
    };
    make();
    for (const case_t& c : cases) {
        auto r = effect(priced, 2, 1, 0, 0, 0, 1);
        r.amount = c.cost;
        put_actives({r});
        // The format is swapped before each line is built, because the pane looks the text up when
        // it draws.
        texts->add(0, 164, c.format);
        ASSERT_TRUE(pane->clear());
        pane->add_cost_line(0, Active::find_activeinf(priced));
        EXPECT_EQ(at(1, 4), u"Cost");
        EXPECT_EQ(at(c.column, 4), c.text) << c.cost << " " << c.format;
    }
}

TEST_F(HelpViewerTest, ACarrierItemEndsItsDescriptionWithItsOwnLine) {
    // The effect is filed under the item's own id, and this is what makes the scroll a carrier.
    put_actives({effect(scroll, 2, 1, 0, 0, 0, 3)});
    make();
    UI::hot_inf_t item(static_cast<UI::HOT_KIND>(7));
    item.fields[UI::hot_item] = scroll;
    publish(item);
    EXPECT_EQ(at(1, 0), u"Scroll");
    // The description breaks at its slash into rows 1 and 2, so the carrier's own line follows on
    // row 3.
    EXPECT_EQ(at(1, 1), u"Burns.");
    EXPECT_EQ(at(1, 2), u"Once.");
    EXPECT_EQ(at(1, 3), u"Use it");
    EXPECT_EQ(at(1, 4), u"Cost") << "a carrier shows its cost line without the held count";
    EXPECT_EQ(at(19, 0), u"T1:E1 +3");

    // The blade has no active record and no description text here. Its description is one empty
    // line on row 1, with nothing below it and no cost line.
    item.fields[UI::hot_item] = blade;
    publish(item);
    EXPECT_EQ(at(1, 1), u"") << "another item: its description alone";
    EXPECT_EQ(at(1, 2), u"?");
    EXPECT_EQ(at(1, 4), u"?");
}

TEST_F(HelpViewerTest, AValetWithReasonOneShowsTheValetCountThroughTheFormat) {
    make();
    UI::hot_inf_t unit(static_cast<UI::HOT_KIND>(3));
    unit.fields[UI::hot_char] = UI::CHAR_ID {0x35000001};
    unit.fields[UI::hot_reason] = UI::REASON_ID {1};
    publish(unit);
    // The pane remembers which unit it shows, and later records can rely on that.
    EXPECT_EQ(pane->unit(), 0x35000001);
    // No valets have been registered, so both counts are 0.
    EXPECT_EQ(at(1, 4), u"0 of 0");

    texts->add(0, 276, "%s of %u");
    // The empty record between the two makes the second publish of the same unit a change of
    // record and not a repeat, and the line is built with the new format.
    publish(UI::hot_inf_t());
    publish(unit);
    EXPECT_EQ(at(1, 4), u"") << "a format the counts do not fit";

    unit.fields[UI::hot_reason] = UI::REASON_ID {0};
    publish(unit);
    EXPECT_EQ(at(1, 4), u"?") << "reason 0: the name row alone";
}

TEST_F(HelpViewerTest, SlotsStockItemsAndSkillsWithTheBattleFlags) {
    const auto slots = pre_shared::make_shared<slot_bridge_t>();
    // This second bridge joins the same core before the pane is made. The test publishes through
    // it, so that units, slots and levels are answered by its overrides.
    slots->attach(*core, nullptr, nullptr);
    auto master = battle_data_test::zero_record<Info::Master::masterinf_t>();
    master.id = 1;
    // The mastery record gives race 1 the skill at level 5. It stands in the fourth place, after
    // entries that are all zero, so the search must not stop at an empty one.
    master.skills[3] = {strike, 5, 99, 100};
    records->put("btMaster", std::vector {master});
    records->reload(Info::master_table());
    put_actives({effect(strike, 2, 1, 0, 0, 0, 4)});
    for (const auto& [id, text] : std::vector<std::pair<std::int32_t, const char*>> {
             {141, "Held"}, {142, "Free"}, {162, "Lv"}, {250, "Empty"}, {251, "Locked"}})
        texts->add(0, id, text);
    texts->add(2, blade, "Blade");
    make({1, 1, 1});

    UI::hot_inf_t slot(static_cast<UI::HOT_KIND>(8));
    slot.fields[UI::hot_char] = UI::CHAR_ID {1};
    slot.set_item_index(UI::ITEM_INDEX {1});
    slots->observables()->publish(slot);
    EXPECT_EQ(pane->unit(), 1);
    EXPECT_EQ(pane->item_index(), 1);
    EXPECT_EQ(at(1, 0), u"Blade");
    EXPECT_EQ(at(1, 4), u"Held") << "the held count, also without records";
    EXPECT_EQ(at(4.5f, 4), u"0");
    // The slot's flag of 1 adds this mark; the other slots give the fallback.
    EXPECT_EQ(at(6, 4), u"Locked");
    slot.set_item_index(UI::ITEM_INDEX {0});
    // Slot 0 holds no item, and the whole content of the pane is compared, so nothing of the blade
    // may be left behind.
    slots->observables()->publish(slot);
    EXPECT_EQ(texts_in_order(), std::vector<std::u16string> {u"Empty"});

    // The stock record carries its own counts, 3 held and 2 free, so no unit is asked. The free
    // count is drawn first.
    slots->observables()->publish(UI::hot_inf_t(blade, UI::stock_item_t {{3, 2, 0}}));
    EXPECT_EQ(at(1, 3), u"Free");
    EXPECT_EQ(at(5.5f, 3), u"2");
    EXPECT_EQ(at(8, 3), u"Held");
    EXPECT_EQ(at(11.5f, 3), u"3");

    // The unit of the slot stays: its race's mastery puts the skill at
    // level 5, above its learning level.
    UI::hot_inf_t skill(static_cast<UI::HOT_KIND>(9));
    // The record names a skill but no unit; the pane goes on with unit 1 from the slot record.
    skill.set_skill(strike);
    slots->observables()->publish(skill);
    EXPECT_EQ(at(1, 0), u"Strike");
    // The mastery's 5 is above the learning level of 2, so the level is shown.
    EXPECT_EQ(at(31, 4), u"5");
    EXPECT_EQ(at(29.5f, 4), u"Lv");
    EXPECT_EQ(at(19, 0), u"T1:E1 +4");
    // Once the learning level has reached 5, the mastery has nothing more to give and the level is
    // left out.
    slots->progress.skill_level.value = 5;
    slots->observables()->publish(UI::hot_inf_t());
    slots->observables()->publish(skill);
    EXPECT_EQ(at(31, 4), u"?") << "learnt already";
    // The slot bridge is local and dies at the end of this test, before TearDown would drop the
    // pane, so the pane is let go here while the bridge still stands.
    pane.reset();
}

// A valet of the party's data: its status values from its race, its
// gauges from its battle view's two ratios, its race's name for its own.
TEST_F(HelpViewerTest, AValetSummaryReadsThePartyData) {
    constexpr gameid::RACE_ID beast = 0x20000101;
    constexpr gameid::UNIT_ID key = 0x35000001;
    auto race = battle_data_test::zero_record<Info::raceinf_t>();
    race.id = beast;
    race.flags = 0x0C;
    // With multipliers of 1 these are the status values themselves. All four differ, so each
    // number on the pane shows which one it came from.
    const float base[4] = {40, 20, 7, 5};
    for (int i = 0; i < 4; ++i) {
        race.param_base[i] = base[i];
        race.param_mul[i] = 1;
    }
    records->put("btRace", std::vector {race});
    records->reload(Info::race_table());
    texts->add(2, beast, "Beast");
    const auto valet = pre_shared::make_shared<Data::valet_t>(beast);
    // The two factors are ratios of the status values: 0 of 40 gives a life of 0, and twice 20
    // gives 40, which is above the status of 20.
    valet->for_battle().factor_1 = 0.0;  // a current life of 0
    valet->for_battle().factor_2 = 2.0;  // above the status value
    Data::register_valet(static_cast<Data::VALET_ID>(key), valet);

    make();
    UI::hot_inf_t entry(static_cast<UI::HOT_KIND>(6));
    entry.fields[UI::hot_valet] = static_cast<Data::VALET_ID>(key);
    publish(entry);
    EXPECT_EQ(at(0, 0), u"Beast") << "no own name: the race's";
    EXPECT_EQ(at(1, 1), u"E1");
    // The status value stands in the right column and the current one to its left, on the row of
    // its gauge.
    EXPECT_EQ(at(9.25f, 1), u"40");
    EXPECT_EQ(at(5.875f, 1), u"0");
    EXPECT_EQ(cell_at(5.875f, 1).colour, pane->palette()[5]) << "a low gauge";
    // The second gauge is cut from 40 to its status of 20, and being full it has the normal
    // colour, entry 1 of the palette, where the low one has entry 5.
    EXPECT_EQ(at(5.875f, 2), u"20") << "the gauge above its status shows the status";
    EXPECT_EQ(cell_at(5.875f, 2).colour, pane->palette()[1]);
    EXPECT_EQ(at(4.8f, 3), u"7");
    EXPECT_EQ(at(9.25f, 3), u"5");

    // The test still holds the valet, so it is the missing key in the table that blanks the pane
    // and not a dead object.
    Data::valet_table().clear();
    publish(UI::hot_inf_t());
    publish(entry);
    EXPECT_TRUE(cells().empty()) << "a key that names no valet blanks the pane";
    Data::empty_the_trash();
}

TEST_F(HelpViewerTest, AValetGaugeStaysWithinItsStatusAndWarnsWhenLow) {
    struct case_t {
        float current, status;
        std::int32_t shown;
        bool low;
    };
    // The current value is first held between 0 and the status, so -3 counts as 0 and 55 of 40.5
    // shows 40. The warning looks at the ratio before the fraction is dropped: 8 and 8.5 of 40
    // both show 8, but only 8, exactly a fifth, is low. A status of 0 is not low, as there is no
    // ratio to take.
    const case_t cases[] = {
        {0.5f, 40.0f, 0, true},    {8.0f, 40.0f, 8, true},  {8.5f, 40.0f, 8, false},
        {55.0f, 40.5f, 40, false}, {-3.0f, 40.0f, 0, true}, {0.0f, 0.0f, 0, false},  // no divide by 0
    };
    for (const case_t& c : cases) {
        // The rule is a static function of its two numbers, so it is checked here without making a
        // pane.
        const UI::help_viewer_t::gauge_cell_t cell = UI::help_viewer_t::gauge_cell(c.current, c.status);
        EXPECT_EQ(cell.shown, c.shown) << c.current << " of " << c.status;
        EXPECT_EQ(cell.low, c.low) << c.current << " of " << c.status;
    }
}

}  // namespace
