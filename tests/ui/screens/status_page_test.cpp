// The status page's row builders over a small world of their own: a scene
// core with its draw container, a test bridge with a unit's equipment,
// battle texts and active-skill records of the test's own, and a status
// viewer whose panel is a plain frame.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/scene_core.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "ui/battle_texts.h"
#include "ui/page_texts.h"
#include "ui/screens/status_viewer.h"
#include "ui/test_bridge.h"
#include "ui/widget/font_text.h"
#include "ui/widget/image_box.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik;
using UI::cell_anchor_t;
using UI::wide_anchor_t;
namespace Active = Info::Active;

// The records loaded in SetUp cover fire, hidden and special. The id unknown gets a name in the
// text table but no btActive record, so a test can tell a skill without a record from one without
// a name.
constexpr gameid::SKILL_ID fire = 0x20000001, hidden = 0x20000002, special = 0x20000003, unknown = 0x20000009;
constexpr gameid::ITEM_ID sword = 0x11000001, charm = 0x12000002;
// The camp page test relies on how these ids are spread: fighter and party_race lie within 1 to
// 255, beast far above, and that range decides which equipment heading is expected.
constexpr gameid::RACE_ID fighter = 3, beast = 0x20000101, party_race = 1;
constexpr Info::ABILITY_ID guard = 0x700, haste = 0x701;

using text_table_t = ui_test::page_texts_t;

// A unit with three slots (the middle one empty) and a row count, of a
// race a test chooses.
class equipped_bridge_t final : public ui_test::test_bridge_t {
public:
    explicit equipped_bridge_t(const std::shared_ptr<equipped_bridge_t>& self) : test_bridge_t(self) {}
    std::int32_t rows = 5;
    gameid::RACE_ID race = 0;
    gameid::RACE_ID unit_race(UNIT_ID) override { return race; }
    // The gap at slot 1 is deliberate: it makes the charm's slot index (2) differ from its row in
    // the list (1), so a mix-up of the two shows in the equipment test.
    gameid::ITEM_ID equip_item(UNIT_ID, std::int32_t slot) override {
        return slot == 0 ? sword : slot == 2 ? charm : 0;
    }
    std::int32_t equip_slot_count(UNIT_ID) override { return 3; }
    std::int32_t equip_flags(UNIT_ID) override { return rows; }
};

// Gives the abstract viewer a panel at a fixed place, so that the row builders can be called
// directly. The cells they make are children of root(), which is where cells() looks for them.
class page_t final : public UI::base_status_viewer_t {
public:
    explicit page_t(const std::shared_ptr<page_t>& self) : base_status_viewer_t(self) {}

protected:
    draw::has_children_t* make_panel(std::weak_ptr<const void>& frame) override {
        return open_at(100, 100, 600, 400, frame);
    }
};

// A copy of what a text cell showed when it was read. It holds values and not a pointer to the
// node, so it can still be read after page->clear().
struct cell_t {
    std::u16string text;
    float x, y;
    std::uint32_t colour;
};

// Starts from a zeroed record, so a test sets just the bits it is about. SetUp passes voice flag
// 0x40 for the skill that must take no row, and flag 0x200 for the one drawn as special.
Active::activeinf_t active(gameid::SKILL_ID id, std::uint8_t voice_flags = 0, std::uint32_t flags = 0) {
    auto a = battle_data_test::zero_record<Active::activeinf_t>();
    a.id = id;
    a.voice_flags = voice_flags;
    a.flags = flags;
    return a;
}

// Bit 0x80 of the flags is what puts a condition into the affinity grid. Condition 2 is made
// without it and must not appear there.
Info::conditioninf_t condition(std::int32_t id, bool listed) {
    auto c = battle_data_test::zero_record<Info::conditioninf_t>();
    c.id = id;
    c.flags = listed ? 0x80 : 0;
    return c;
}

// Both a and b name condition ids the value applies to, so one record can raise two conditions:
// affinity(1.9, 1, 3) counts for condition 1 and for condition 3. The default 0 leaves the second
// place empty.
Info::Passive::passiveinf_t affinity(double value, std::int32_t a, std::int32_t b = 0) {
    auto p = battle_data_test::zero_record<Info::Passive::passiveinf_t>();
    p.value = value;
    p.a = a;
    p.b = b;
    return p;
}

// The flags decide which parts of a page a race gets. SetUp uses 0 for fighter, 0x4C for beast and
// 0x03 for party_race, and the name row and camp page tests tell the three apart by them.
Info::raceinf_t race(gameid::RACE_ID id, std::uint8_t flags) {
    auto r = battle_data_test::zero_record<Info::raceinf_t>();
    r.id = id;
    r.flags = flags;
    return r;
}

class StatusPageTest : public WidgetMenuTest {
protected:
    // The order counts: the texts and the record tables are in place before the page exists, the
    // bridge is attached to a living core, and the page is shown last, so root() is there when a
    // test starts.
    void SetUp() override {
        WidgetMenuTest::SetUp();
        globals::InitInterfacePalettes();
        // DisplayScale is a global that outlives the test. It is saved here and put back in
        // TearDown, so the panel rect test may change it freely.
        saved_scale_ = DisplayScale;
        DisplayScale = 1.0;
        UI::status_panel_stack().clear();
        texts = std::make_shared<text_table_t>();
        texts->add(0, 37, "Level");
        // The last argument selects a second form of the same text id. Level and Lv share id 37,
        // and Land and L share id 0 of table 9, so the tests can see which form a builder picked.
        texts->add(0, 37, "Lv", 1);
        texts->add(0, 39, "Next");
        for (int i = 1; i <= 4; ++i) texts->add(5, i, ("S" + std::to_string(i)).c_str());
        texts->add(0, 21, "up");
        texts->add(0, 25, "-");
        texts->add(0, 149, "Skills");
        texts->add(0, 138, "Gear");
        texts->add(2, fire, "Fire");
        texts->add(2, hidden, "Hidden");
        texts->add(2, special, "Star");
        texts->add(2, unknown, "Unknown");
        texts->add(2, sword, "Sword");
        texts->add(2, charm, "Charm");
        UI::BattleTextService.install(texts);
        records.put("btActive", std::vector{active(fire), active(hidden, 0x40), active(special, 0, 0x200)});
        records.reload(Active::active_table());
        records.put("btRace", std::vector{race(fighter, 0), race(beast, 0x0C | 0x40), race(party_race, 0x03)});
        records.reload(Info::race_table());
        // The order of this list is part of the affinity test: the grid sorts by a record's place
        // here, so conditions 1, 3 and 4 come out in that order.
        records.put("btCondition",
                    std::vector{condition(1, true), condition(2, false), condition(3, true), condition(4, true)});
        records.reload(Info::condition_table());
        // Table 14 is keyed by the affinity level itself, from -1 to 2, so the word in a cell
        // tells a test which level was worked out.
        texts->add(14, -1, "weak");
        texts->add(14, 0, "even");
        texts->add(14, 1, "good");
        texts->add(14, 2, "best");
        for (const auto& [id, text] : std::vector<std::pair<std::int32_t, const char*>>{
                 {58, "Move"}, {45, "Range"}, {46, "Fixed"}, {47, "Passives"}, {48, ","}, {49, "/"},
                 {157, "Race"}, {158, "Worth"}, {159, "Points"}, {160, "Owner"}})
            texts->add(0, id, text);
        texts->add(9, 0, "Land");
        texts->add(9, 0, "L", 1);
        texts->add(9, 1, "Sea");
        texts->add(9, 1, "S", 1);
        texts->add(2, beast, "Beast");
        texts->add(2, guard, "Guard");
        texts->add(2, haste, "Haste");
        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<equipped_bridge_t>();
        bridge->attach(*core, nullptr, nullptr);
        page = pre_shared::make_shared<page_t>();
        page->show();
    }
    // Takes things down against the order of SetUp. The page goes first, then one step runs while
    // the core still lives, and after that the bridge and the core are released. Resetting the
    // core before the step would leave step() without an object to walk.
    void TearDown() override {
        page.reset();
        step();  // a build context's finishing call lets its holds go
        bridge.reset();
        core.reset();
        UI::status_panel_stack().clear();
        UI::BattleTextService.uninstall();
        DisplayScale = saved_scale_;
        WidgetMenuTest::TearDown();
    }
    // Runs one fixed step of the core by hand. Both elapsed times are set to the step length, so
    // input timing and scene timing move together, and nothing depends on the real clock.
    void step() {
        inputter::state_t s;
        s.running = true;
        s.advancing = true;
        s.elapsed = s.input_elapsed = core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    // Reads the direct children of the page's root in the order visited, which is the order the
    // tests compare with. Nodes that are not text, such as the condition icons, and text nodes
    // without a text are passed over.
    std::vector<cell_t> cells() const {
        std::vector<cell_t> out;
        page->root()->children().visit([&](draw::node_t& child) {
            if (auto* t = dynamic_cast<widget::font_text_t*>(&child); t && t->text())
                out.push_back({*t->text(), t->get_position().x, t->get_position().y, t->get_color()});
        });
        return out;
    }
    // The cell of the text in the page as it is now; each answer stays
    // valid for the test, beside the answers before it.
    const cell_t* cell(std::u16string_view text) const {
        // Kept in a std::list, whose elements stay where they are when more are added. The member
        // is mutable because this lookup is const and still has to store what it read.
        const std::vector<cell_t>& now = snapshots_.emplace_back(cells());
        for (const cell_t& c : now)
            if (c.text == text) return &c;
        return nullptr;
    }
    std::vector<std::u16string> texts_in_order() const {
        std::vector<std::u16string> out;
        for (const cell_t& c : cells()) out.push_back(c.text);
        return out;
    }
    // The pixel of a column: cells stand 6 pixels left of it.
    static float column(float c) { return std::nearbyint(c * 20.0f - 6.0f); }
    // Rows are 24 pixels high and start 14 pixels down: row(0.75f) is 18 + 14 = 32, and row(5.15f)
    // is 137.6, rounded to 138.
    static float row(float r) { return std::nearbyint(r * 24.0f + 14.0f); }
    std::uint32_t colour(std::size_t entry) const { return page->palette()[entry]; }
    // Makes a fresh, empty set of help entries and a build context that points into it by raw
    // pointer. A second call replaces helps, so the context from the call before must be gone by
    // then; the equipment test gets this by declaring its context inside the loop.
    std::unique_ptr<UI::help_layout_t> context() {
        helps = pre_shared::make_shared<UI::helps_t>(*bridge, nullptr);
        return std::make_unique<UI::help_layout_t>(*bridge, helps.get(), nullptr, nullptr, nullptr, order);
    }

    battle_data_test::record_fixture_t records;
    std::shared_ptr<text_table_t> texts;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<equipped_bridge_t> bridge;
    std::shared_ptr<page_t> page;
    std::shared_ptr<UI::helps_t> helps;
    std::shared_ptr<UI::help_order_t> order = std::make_shared<UI::help_order_t>();
    mutable std::list<std::vector<cell_t>> snapshots_;
    double saved_scale_ = 1.0;
};

TEST_F(StatusPageTest, LevelRowOnTheCampAnchorAndWithoutProgress) {
    // The last two values, 1.25 and 0.75, are the column and row the line starts at, and the
    // numbers end up 8.25 to the right of that column: 1.25 + 8.25 = 9.5.
    const UI::level_anchor_t camp{8.25f, 0.0f, 8.25f, 1.25f, 0.75f};
    page->add_level_row(7, 120, camp);
    ASSERT_TRUE(cell(u"Lv")) << "the short form with a next-level value";
    EXPECT_EQ(cell(u"Lv")->x, column(1.25f));
    EXPECT_EQ(cell(u"7")->x, column(3.75f));
    EXPECT_EQ(cell(u"Next")->x, column(4.5f));
    EXPECT_EQ(cell(u"120")->x, column(9.5f));
    EXPECT_EQ(cell(u"120")->y, row(0.75f));

    (void)page->clear();
    // A next value of -1 means there is no progress to show. The long form Level then replaces Lv,
    // and the level itself moves from column 3.75 to 9.5, the place the next value had before.
    page->add_level_row(1, -1, camp);
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Level", u"1"})) << "no next-level label";
    EXPECT_EQ(cell(u"1")->x, column(9.5f));
}

TEST_F(StatusPageTest, AFourDigitGaugeMovesTheCurrentColumnOneCellLeft) {
    struct case_t {
        float maximum, current;
        float slash_column;  // the "/" cell, 0.75 right of the current value
    };
    // The larger of the two values decides, so 1000 / 5 and 5 / 1000 both shift from 7.25 to 6.25.
    // The minus sign of -5000 must not count as a digit or make it a four-digit number.
    const case_t cases[] = {
        {999, 999, 7.25f},  {1000, 5, 6.25f},  {5, 1000, 6.25f},
        {0, 0, 7.25f},      {-5, -5, 7.25f},   {-5000, 3, 7.25f},  // 0 and below: fewer than four digits
    };
    for (const case_t& c : cases) {
        (void)page->clear();
        const UI::gauge_pair_t current{c.current, 1.0f};
        // The second gauge stays at 1 / 100 throughout. Its slash would stand in the unshifted
        // column, and the check below reads the first gauge because cell() returns the first
        // match.
        page->add_status_rows({c.maximum, 100, 10, 10}, nullptr, &current, false, wide_anchor_t{1.25f, 2.15f, 8.25f});
        ASSERT_TRUE(cell(u"/")) << c.maximum;
        EXPECT_EQ(cell(u"/")->x, column(c.slash_column)) << c.maximum << " / " << c.current;
    }

    // A fifth of the maximum or less warns.
    (void)page->clear();
    // The two values sit on either side of the limit: 20 of 100 is exactly a fifth and warns, 21
    // of 100 does not.
    const UI::gauge_pair_t current{20, 21};
    page->add_status_rows({100, 100, 10, 10}, nullptr, &current, false, wide_anchor_t{1.25f, 2.15f, 8.25f});
    EXPECT_EQ(cell(u"20")->colour, colour(UI::page_colour::warning));
    EXPECT_EQ(cell(u"21")->colour, colour(UI::page_colour::value));
    // The fourth row stands three rows below the anchor: 2.15 + 3 = 5.15.
    EXPECT_EQ(cell(u"S4")->y, row(5.15f));
}

TEST_F(StatusPageTest, TheRiseMarkerIsFormattedOnlyByTheCheckedFormatter) {
    struct case_t {
        const char* pattern;
        const char16_t* shown;  // null: no marker text
    };
    // The pattern is text data, so it may hold anything. One %s takes the text "up" and gives
    // "[up]"; %n, a second %s and %d do not fit the one string argument, and the row is then built
    // without a marker.
    const case_t cases[] = {{"[%s]", u"[up]"}, {"%n", nullptr}, {"%s%s", nullptr}, {"%d", nullptr}};
    for (const case_t& c : cases) {
        texts->add(0, 31, c.pattern);
        (void)page->clear();
        page->add_status_rows({10, 10, 10, 10}, nullptr, nullptr, true, wide_anchor_t{1, 0, 8});
        std::size_t markers = 0;
        // Markers are counted by their column and not by their text, so a wrongly formatted one
        // would be counted too. An empty cell in that column does not count.
        for (const cell_t& cell : cells())
            if (cell.x == column(9.5f) && !cell.text.empty()) ++markers;
        // All four rows rise here, hence four markers or none.
        EXPECT_EQ(markers, c.shown ? 4u : 0u) << c.pattern;
        if (c.shown) EXPECT_TRUE(cell(c.shown)) << c.pattern;
    }
}

TEST_F(StatusPageTest, HiddenSkillsTakeNoRowAndShortListsArePadded) {
    const std::span<const Active::activeinf_t> fire_rows = Active::find_activeinf(fire);
    ASSERT_EQ(fire_rows.size(), 1u);
    // Only fire is usable, so the special skill is listed but must be drawn in a darker colour
    // than a usable one.
    const std::vector<Data::mastered_active_t> usable{{fire_rows.data(), fire_rows.data() + 1, 1.0, 1}};
    // Two of the four entries must drop out for different reasons: hidden by its record's flag,
    // and unknown because it has no record. Special stands last, so a row left blank for either of
    // them would push Star down from row 2.5.
    const std::vector<Data::skill_entry_t> all{{fire}, {hidden}, {unknown}, {special}};
    auto build = context();
    page->add_skill_list(all, usable, 4, nullptr, false, build.get(), cell_anchor_t{17.5f, 0.5f});

    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Skills", u"Fire", u"Star", u"-", u"-"}));
    EXPECT_EQ(cell(u"Fire")->y, row(1.5f));
    EXPECT_EQ(cell(u"Star")->y, row(2.5f));
    EXPECT_EQ(cell(u"Fire")->colour, colour(UI::page_colour::value));
    EXPECT_NE(cell(u"Star")->colour, colour(UI::page_colour::special)) << "a special skill not usable is darker";
    EXPECT_EQ(cell(u"-")->colour, colour(UI::page_colour::dim));

    // The upper part of a help id is the kind of entry and the lower part the row. Rows are
    // counted after the dropped skills: special is entry 3 of the input but gets 0x20001.
    const UI::help_t* first = helps->find(UI::HELP_ID{0x20000});
    const UI::help_t* second = helps->find(UI::HELP_ID{0x20001});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(static_cast<const UI::active_help_t*>(second)->skill, special);
    ASSERT_TRUE(first->menu);
    EXPECT_EQ(first->menu, second->menu) << "one help menu for the rows";
    // The list is padded to four rows, but the two dashes are not selectable, so the menu has two
    // cells.
    EXPECT_EQ(first->menu->GetAddressedColumnCellCount(), 2u);
}

TEST_F(StatusPageTest, TheEmptySlotFlagOffersExactlyOneSelectableEmptyRow) {
    struct case_t {
        bool empty_slot;
        std::int32_t rows;
        std::vector<std::u16string> shown;
        std::size_t entries;
    };
    // The rows add up to the bridge's count. With 5 rows, two items and an offered row worth two
    // leave 5 - 2 - 2 = 1 dash of padding; without the offer there are three. The empty middle
    // slot takes no row of its own.
    const case_t cases[] = {
        {true, 5, {u"Gear", u"Sword", u"Charm", u"-", u"-"}, 3},  // the offered row counts two
        {false, 5, {u"Gear", u"Sword", u"Charm", u"-", u"-", u"-"}, 2},
        {true, 2, {u"Gear", u"Sword", u"Charm"}, 2},  // no room left
    };
    for (const case_t& c : cases) {
        (void)page->clear();
        bridge->rows = c.rows;
        auto build = context();
        page->add_equipment_list(3, 3, *bridge, c.empty_slot, build.get(), cell_anchor_t{17.5f, 9.175f});
        EXPECT_EQ(texts_in_order(), c.shown) << c.rows;
        EXPECT_EQ(helps->size(), c.entries) << c.rows;
        // With two rows both are taken by items, so the flag alone is not enough for an offered
        // row to exist and there is nothing to look up.
        if (c.empty_slot && c.rows == 5) {
            const auto* offered = static_cast<const UI::item_help_t*>(helps->find(UI::HELP_ID{0x40002}));
            ASSERT_TRUE(offered);
            EXPECT_EQ(offered->item_index, 2);
            // Both dashes read the same, so colour is what tells the selectable one from the
            // padding. Exactly one may have the normal value colour.
            std::size_t bright_empty = 0;
            for (const cell_t& cell : cells())
                if (cell.text == u"-" && cell.colour == colour(UI::page_colour::value)) ++bright_empty;
            EXPECT_EQ(bright_empty, 1u);
        }
        const auto* charm_entry = static_cast<const UI::item_help_t*>(helps->find(UI::HELP_ID{0x40001}));
        ASSERT_TRUE(charm_entry);
        EXPECT_EQ(charm_entry->item_index, 2) << "the slot's index, the row's key";
    }
}

TEST_F(StatusPageTest, NameRowShowsTheRaceNameOfAValetLikeRaceOnly) {
    const shared_wstring_t name(u"Aria");
    page->add_name_row(name, fighter, nullptr, wide_anchor_t{0.5f, -0.25f, 6.0f});
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Aria"}));
    (void)page->clear();
    page->add_name_row(name, beast, nullptr, wide_anchor_t{0.5f, 0, 6.0f});
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Aria", u"Beast"}));
    // The race name starts at the anchor's column plus its third value: 0.5 + 6.0 = 6.5.
    EXPECT_EQ(cell(u"Beast")->x, column(6.5f));
    (void)page->clear();
    page->add_name_row(name, 0x5555, nullptr, wide_anchor_t{0.5f, 0, 6.0f});
    EXPECT_FALSE(cell(u"Aria")) << "no race record, no name";
}

TEST_F(StatusPageTest, MovementRowsInTheNormalAndTheCompactForm) {
    // The two pairs differ in their first value alone. Land must show 4, the marker and 5, while
    // Sea stays at -2 and gets neither a marker nor a second value.
    const Data::small_status_t pair{4, -2, 0, 0}, more{5, -2, 0, 0};
    // The range values 7 and 9 are shown as 3 and 4, which is half of each with the remainder
    // dropped. In this form every line has a row of its own, so Range stands three rows below the
    // start: 6.55 + 3 = 9.55.
    page->add_movement_rows(pair, more, 7, 9, 3, 3, false, false, wide_anchor_t{1.25f, 6.55f, 8.25f});
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Move", u"3", u"Land", u"4", u"up", u"5", u"Sea",
                                                             u"-2", u"Range", u"3", u"up", u"4"}));
    EXPECT_EQ(cell(u"Range")->y, row(9.55f));
    EXPECT_EQ(cell(u"5")->colour, colour(UI::page_colour::rise));

    (void)page->clear();
    // The compact form uses the short labels and puts both values on one row, S three columns
    // right of the start at 1.25 + 3 = 4.25. The last line therefore moves up from 9.55 to 8.55.
    page->add_movement_rows(pair, pair, 7, 7, 3, 3, true, true, wide_anchor_t{1.25f, 6.55f, 8.25f});
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Move", u"3", u"L", u"4", u"S", u"-2", u"Fixed"}));
    EXPECT_EQ(cell(u"S")->x, column(4.25f));
    EXPECT_EQ(cell(u"S")->y, cell(u"L")->y) << "one row for the pair";
    EXPECT_EQ(cell(u"Fixed")->y, row(8.55f));
}

TEST_F(StatusPageTest, PassivesAreAreasOfTheirOwnAndNoneShowsTheDimText) {
    auto build = context();
    page->add_passive_list({0, 0}, fighter, nullptr, build.get(), cell_anchor_t{1.25f, 10.95f});
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Passives", u"-"}));
    EXPECT_EQ(cell(u"-")->colour, colour(UI::page_colour::dim));
    EXPECT_EQ(helps->size(), 0u) << "no help menu";

    (void)page->clear();
    // The zero between the two abilities is skipped without leaving a separator, and it uses up no
    // number either: the help ids below are 0x50000 and 0x50001.
    page->add_passive_list({guard, 0, haste}, beast, nullptr, build.get(), cell_anchor_t{1.25f, 10.95f});
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Passives", u"Guard", u"/", u"Haste"}))
        << "the race's separator";
    // Just the order from left to right is checked, because the exact places depend on the width
    // of the drawn text.
    EXPECT_GT(cell(u"/")->x, cell(u"Guard")->x);
    EXPECT_GT(cell(u"Haste")->x, cell(u"/")->x);
    const auto* first = static_cast<const UI::ability_help_t*>(helps->find(UI::HELP_ID{0x50000}));
    const auto* second = static_cast<const UI::ability_help_t*>(helps->find(UI::HELP_ID{0x50001}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->ability, haste);
    ASSERT_TRUE(first->menu && second->menu);
    EXPECT_NE(first->menu, second->menu) << "every passive is an area of its own";
}

TEST_F(StatusPageTest, ValetRowsLeaveOutTheEmptyMarkerAndMakeRoomForAnOwner) {
    const shared_wstring_t owner(u"Kay");
    page->add_valet_rows(120, UI::base_status_viewer_t::valet_value_none, &owner, wide_anchor_t{17.5f, 0.5f, 8.0f});
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"Worth", u"120", u"Owner", u"Kay"}));
    // With an owner the block starts half a row higher, at 0.5 - 0.5 = 0.0, which gives the third
    // line its room.
    EXPECT_EQ(cell(u"Worth")->y, row(0.0f));
    EXPECT_EQ(cell(u"Owner")->y, row(1.5f));

    (void)page->clear();
    page->add_valet_rows(120, 30, nullptr, wide_anchor_t{17.5f, 0.5f, 8.0f});
    EXPECT_EQ(cell(u"Points")->y, row(2.25f));
    // Added to the same page without clearing it. The name goes one row below the anchor: 13.175 +
    // 1 = 14.175.
    page->add_race_row(beast, cell_anchor_t{17.5f, 13.175f});
    EXPECT_EQ(cell(u"Beast")->y, row(14.175f));
}

TEST_F(StatusPageTest, AffinityGridShowsTheListedConditionsInSortOrderWithTheirLevels) {
    // Condition 3 is one row below zero, condition 1 at 1.9 + 1 (each
    // truncated) gets 2, condition 4 none.
    const Info::Passive::passiveinf_t a = affinity(1.9, 1, 3), b = affinity(-2.5, 3), c = affinity(1.0, 1);
    Data::efficacy_map_t map{{Info::Passive::EFFICACY_ID::condition_affinity_add, &a},
                             {Info::Passive::EFFICACY_ID::condition_affinity_add, &b},
                             {Info::Passive::EFFICACY_ID::condition_affinity, &c}};
    // These ranges are iterators into the map, and the map points at the records above, so all of
    // them must stay alive while the row is built.
    const UI::base_status_viewer_t::affinity_passives_t shown{
        map.equal_range(Info::Passive::EFFICACY_ID::condition_affinity_add),
        map.equal_range(Info::Passive::EFFICACY_ID::condition_affinity)};
    page->add_affinity_row(shown, shown, false, cell_anchor_t{1.25f, 12.45f});
    // The sort key is the record's place in the file.
    EXPECT_EQ(texts_in_order(), (std::vector<std::u16string>{u"best", u"weak", u"even"})) << "listed ones only";
    EXPECT_EQ(cell(u"weak")->colour, colour(12));
    EXPECT_EQ(cell(u"even")->colour, colour(UI::page_colour::value));
    EXPECT_EQ(cell(u"best")->colour, globals::InterfacePalette(1)[14]) << "the standout pair on a status page";
    EXPECT_EQ(cell(u"best")->x, column(1.75f));
    EXPECT_EQ(cell(u"best")->y, row(13.95f)) << "a row below its icon";
    // The grid's cells stand 1.1 columns apart: 1.75 and then 2.85.
    EXPECT_EQ(cell(u"weak")->x, column(2.85f));
    std::size_t icons = 0;
    page->root()->children().visit(
        [&](draw::node_t& child) { icons += dynamic_cast<widget::image_box_t*>(&child) != nullptr; });
    EXPECT_EQ(icons, 3u);

    // Compared with no passives: a compared level below the shown one rises.
    (void)page->clear();
    // An empty map gives level 0 for every condition. Against that, "weak" at -1 falls, "best" at
    // 2 rises, and "even" at 0 is unchanged and drawn dim.
    Data::efficacy_map_t none;
    const UI::base_status_viewer_t::affinity_passives_t nothing{
        none.equal_range(Info::Passive::EFFICACY_ID::condition_affinity_add),
        none.equal_range(Info::Passive::EFFICACY_ID::condition_affinity)};
    page->add_affinity_row(shown, nothing, true, cell_anchor_t{1.25f, 12.45f});
    EXPECT_EQ(cell(u"weak")->colour, colour(UI::page_colour::fall));
    EXPECT_EQ(cell(u"best")->colour, colour(UI::page_colour::rise));
    EXPECT_EQ(cell(u"even")->colour, colour(UI::page_colour::dim));
}

TEST_F(StatusPageTest, TheCampPagePlacesItsListsByTheRacesFlags) {
    struct case_t {
        gameid::RACE_ID race;
        float skills_row, equipment_row;
        bool race_row;
    };
    // Party_race has its lists higher up than the other two. Fighter and beast share the same
    // rows, and beast alone has the race row as well.
    const case_t cases[] = {{party_race, 0.5f, 9.175f, false}, {fighter, 4.0f, 10.0f, false},
                            {beast, 4.0f, 10.0f, true}};
    // Both headings need a text of their own, or the check below could not tell which one the
    // builder chose.
    texts->add(0, 139, "Gear of others");
    for (const case_t& c : cases) {
        (void)page->clear();
        // The builder asks the bridge for the race, so this must be set before the page is built.
        bridge->race = c.race;
        UI::build_status_page(*page, 3, false, nullptr);
        ASSERT_TRUE(cell(u"Skills")) << c.race;
        EXPECT_EQ(cell(u"Skills")->y, row(c.skills_row)) << c.race;
        // Party_race (1) and fighter (3) fall within 1 to 255 and get "Gear"; beast, 0x20000101,
        // gets the other heading.
        const cell_t* gear = cell(c.race >= 1 && c.race <= 255 ? u"Gear" : u"Gear of others");
        ASSERT_TRUE(gear) << c.race;
        EXPECT_EQ(gear->y, row(c.equipment_row)) << c.race;
        EXPECT_EQ(cell(u"Race") != nullptr, c.race_row) << c.race;
        ASSERT_TRUE(cell(u"Level")) << "no progress: level 1 without the next-level label";
        EXPECT_FALSE(cell(u"Next"));
    }
}

TEST_F(StatusPageTest, ThePanelRectGrowsShorterWithTheDisplayScaleUpToAPoint) {
    struct case_t {
        double scale;
        float height;
    };
    // Only the height follows the scale: 13.7 rows give 349.8 at 1.0, 13.6 give 347.4 at 1.25, and
    // 13.5 give 345 at 2.0. A scale of 0.5 gives the same as 1.0, so the panel does not grow
    // taller below that.
    const case_t cases[] = {{1.0, (15 - 1.3f) * 24 + 21}, {1.25, (15 - 1.4f) * 24 + 21}, {2.0, (15 - 1.5f) * 24 + 21},
                            {0.5, (15 - 1.3f) * 24 + 21}};
    for (const case_t& c : cases) {
        DisplayScale = c.scale;
        const widget::rect_t r = UI::status_panel_rect();
        EXPECT_EQ(r.left, 385);
        EXPECT_EQ(r.top, 168);
        EXPECT_EQ(r.right, 916);
        EXPECT_FLOAT_EQ(r.bottom - r.top, c.height) << c.scale;
    }
}

}  // namespace
