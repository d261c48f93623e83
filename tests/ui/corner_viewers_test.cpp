// The corner panels over a small world of their own: a scene core with its
// draw container, a test bridge attached to it (whose observables the
// panels follow), the device, and battle texts and a difficulty of the
// test's own.
#include "ui/corner_viewers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "data/money_and_difficulty.h"
#include "files/log_lines.h"
#include "graphics/shared_font.h"
#include "olib/program_globals.h"
#include "olib/rounding.h"
#include "olib/scene_core.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "ui/balloon_fixture.h"
#include "ui/battle_texts.h"
#include "ui/menu_registry.h"
#include "ui/money_difficulty_lookup.h"
#include "ui/observables.h"
#include "ui/test_bridge.h"
#include "ui/text_width.h"

namespace {

using namespace orvik;
using UI::difficulty_viewer_t;
using UI::money_viewer_t;
using widget::font_text_t;
using widget::rect_t;
using up_down_t = UI::up_down_viewer_t<40, 1, 2, 3>;

// Battle texts by (group, id).
struct text_table_t final : UI::battle_text_service_t {
    // find() hands out addresses into this map. std::map keeps them valid when other entries are
    // added, but overwriting a key changes the text behind a pointer already given out.
    std::map<std::pair<std::int32_t, std::int32_t>, text_holder_t> texts;
    void add(std::int32_t group, std::int32_t id, const char* text) {
        texts[{group, id}] = text_holder_t(shared_string_t(text));
    }
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        const auto it = texts.find({group, id});
        // One text per key, so an index other than 0 answers null just as an unknown key does. The
        // nameless difficulty at the end of the difficulty viewer's test rests on that null.
        return index == 0 && it != texts.end() ? &it->second : nullptr;
    }
};

// The fields are read at the moment of the call and nobody is told when a test assigns them,
// unlike the values in the observables.
struct fixed_values_t final : UI::money_difficulty_service_t {
    std::int32_t money_value = 0, difficulty_value = 0;
    std::int32_t money() override { return money_value; }
    std::int32_t difficulty() override { return difficulty_value; }
};

// A missing text object or an unset text reads as "(none)", so a check against u"" passes only
// when a text is really there and empty.
std::u16string text_of(const std::shared_ptr<font_text_t>& t) {
    return t && t->text() ? *t->text() : std::u16string(u"(none)");
}

class CornerViewerTest : public BalloonTest {
protected:
    void SetUp() override {
        BalloonTest::SetUp();
        graphics::GDIPLUS::Initialize();
        widget::Menu::reset_menu_registry_for_testing();
        globals::InitInterfacePalettes();
        // The scale is process-wide. The tests expect pixel rects that hold at scale 1, so the old
        // value is kept here and put back in TearDown.
        saved_scale_ = DisplayScale;
        DisplayScale = 1.0;
        // Both groups are static and outlast a test. A panel left in one could count as the newest
        // member and decide what the next test finds or shows.
        UI::base_money_viewer_t::process_group().clear();
        difficulty_viewer_t::process_group().clear();
        texts = std::make_shared<text_table_t>();
        texts->add(0, 40, "Money");
        texts->add(0, 43, "Change");
        texts->add(0, 44, "After");
        texts->add(0, 65, "Difficulty");
        // Group 10 is keyed by the difficulty value itself. Only -2 and 1 have names; 0 stays
        // without one.
        texts->add(10, -2, "Very easy");
        texts->add(10, 1, "Hard");
        UI::BattleTextService.install(texts);
        values = std::make_shared<fixed_values_t>();
        UI::MoneyDifficultyService.install(values);
        // The services are in place before the core and the bridge, and both come before a test
        // body makes its panels, which read texts and values as soon as they are shown.
        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->attach(*core, nullptr, nullptr);
        observables = bridge->observables();
    }
    void TearDown() override {
        // The panels are locals of the test bodies and have gone by now. The observables are let
        // go before the bridge they came from, and the bridge before the core it is attached to.
        observables.reset();
        bridge.reset();
        core.reset();
        UI::base_money_viewer_t::process_group().clear();
        difficulty_viewer_t::process_group().clear();
        UI::BattleTextService.uninstall();
        UI::MoneyDifficultyService.uninstall();
        DisplayScale = saved_scale_;
        widget::Menu::reset_menu_registry_for_testing();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        BalloonTest::TearDown();
    }

    // The frames in the core's draw container, by their rects.
    std::vector<rect_t> frames() const {
        std::vector<rect_t> out;
        core->draws().visit([&](draw::node_t& n) {
            // Nodes of other kinds are passed over. A hidden panel has no frame here, so the size
            // of the result tells how many panels are showing.
            if (auto* frame = dynamic_cast<widget::Menu::frame_box_t*>(&n)) out.push_back(frame->frame_rect());
        });
        return out;
    }

    std::shared_ptr<text_table_t> texts;
    std::shared_ptr<fixed_values_t> values;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<UI::observables_t> observables;
    double saved_scale_ = 1.0;
};

void expect_rect(const rect_t& got, const rect_t& want, const char* what) {
    EXPECT_FLOAT_EQ(got.left, want.left) << what;
    EXPECT_FLOAT_EQ(got.top, want.top) << what;
    EXPECT_FLOAT_EQ(got.right, want.right) << what;
    EXPECT_FLOAT_EQ(got.bottom, want.bottom) << what;
}

// ---- measures ----

TEST(CornerViewerMeasures, RowTrimGrowsWithTheDisplayScaleWithinItsLimits) {
    // 0.5 and 3.0 lie outside the limits and stay at 1.3 and 1.5. Between them the trim grows by
    // 0.4 per unit of scale: 1.3 + 0.25 × 0.4 = 1.4.
    struct row_t {
        double scale;
        float trim;
    } rows[] = {{0.5, 1.3f}, {1.0, 1.3f}, {1.25, 1.4f}, {1.5, 1.5f}, {3.0, 1.5f}};
    for (const row_t& r : rows) {
        EXPECT_NEAR(UI::corner_row_trim(r.scale), r.trim, 1e-6f) << r.scale;
    }
    // One row at scale 1: (1 − 1.3) × 24 + 21; three rows: (3 − 1.3) × 24 + 21.
    EXPECT_NEAR(UI::corner_panel_height(1.0f, 1.0), 13.8f, 1e-4f);
    EXPECT_NEAR(UI::corner_panel_height(3.0f, 1.0), 61.8f, 1e-4f);
}

// A line of 0 pixels still makes one cell: cells 0.3, max(1, −0.2) = 1.
TEST(CornerViewerMeasures, DifficultyBoxStandsFortyPixelsFromTheCorner) {
    // Cells are px / 20 + 0.3, and the box is max(1, cells − 0.5) × 20 + 1 wide. 100 px give 5.3
    // cells and 4.8 × 20 + 1 = 97, so left is 1240 − 97 = 1143. 24 px give 1.5 cells, exactly the
    // one-cell minimum of 21. The bottom is the top plus the one-row height, 666 + 13.8.
    struct row_t {
        std::uint32_t px;
        float cells;
        rect_t box;
    } rows[] = {
        {0, 0.3f, {1219.0f, 666.0f, 1240.0f, 679.8f}},
        {24, 1.5f, {1219.0f, 666.0f, 1240.0f, 679.8f}},
        {100, 5.3f, {1143.0f, 666.0f, 1240.0f, 679.8f}},
        {105, 5.55f, {1138.0f, 666.0f, 1240.0f, 679.8f}},  // 1280 − 102 − 40, 102 wide
    };
    for (const row_t& r : rows) {
        float cells = 0.0f;
        const rect_t box = difficulty_viewer_t::box_for(r.px, 1.0, &cells);
        EXPECT_FLOAT_EQ(cells, r.cells) << r.px;
        expect_rect(box, r.box, "box");
    }
}

// ---- money viewer ----

TEST_F(CornerViewerTest, MoneyViewerShowsTheMoneyAndFollowsIt) {
    // Set before the panel exists, so the first text must come from reading the stored value and
    // not from a change being delivered.
    observables->set_value(UI::observables_t::key_money, 1200);
    auto viewer = pre_shared::make_shared<money_viewer_t>();
    ASSERT_TRUE(viewer->shown()) << "shown when made";
    ASSERT_NE(viewer->number(), nullptr);
    EXPECT_EQ(text_of(viewer->number()), u"1200") << "the current value at once";
    EXPECT_EQ(viewer->number()->get_color(), viewer->palette()[1]);
    // 8.25 × 20 − 6 = 159, the same column rule that places the difficulty's name.
    EXPECT_EQ(viewer->number()->get_position().x, 159.0f) << "column 8.25";

    observables->set_value(UI::observables_t::key_money, 75);
    EXPECT_EQ(text_of(viewer->number()), u"75");

    const std::vector<rect_t> boxes = frames();
    ASSERT_EQ(boxes.size(), 1u);
    // One row high: 40 + 13.8 = 53.8.
    expect_rect(boxes[0], {1084.0f, 40.0f, 1240.0f, 53.8f}, "money box");
    ASSERT_NE(viewer->root(), nullptr);
    bool labelled = false;
    viewer->root()->children().visit([&](draw::node_t& child) {
        // The text is tested before it is read, since a child may have none. Without a child
        // reading "Money" the flag stays false and the check below fails.
        if (auto* t = dynamic_cast<font_text_t*>(&child); t && t->text() && *t->text() == u"Money") {
            labelled = t->get_color() == viewer->palette()[0];
        }
    });
    EXPECT_TRUE(labelled) << "label (0, 40) in palette entry 0";
}

// ---- up-down viewer ----

// The change shows its magnitude, coloured by its sign.
TEST_F(CornerViewerTest, UpDownChangeShowsItsMagnitudeColouredByItsSign) {
    auto viewer = UI::get_or_make_up_down_viewer();
    ASSERT_TRUE(viewer->shown());
    const auto& palette = viewer->palette();
    ASSERT_NE(viewer->second_number(), nullptr);
    EXPECT_EQ(text_of(viewer->second_number()), u"0");
    EXPECT_EQ(viewer->second_number()->get_color(), 0xFFFFFFFFu);

    struct row_t {
        std::int32_t change;
        const char16_t* shown;
        std::uint32_t colour;
    } rows[] = {
        {-250, u"250", palette[4]},
        {40, u"40", palette[3]},
        {0, u"0", 0xFFFFFFFFu},
        // The lowest value has no magnitude in 32 bits: it shows as the
        // value it wraps to, without a fault.
        {INT_MIN, u"-2147483648", palette[4]},
    };
    // The rows run on one living panel, so each also shows that the previous colour is replaced: 0
    // must turn white again after the 40.
    for (const row_t& r : rows) {
        observables->set_value(2, r.change);
        EXPECT_EQ(text_of(viewer->second_number()), r.shown) << r.change;
        EXPECT_EQ(viewer->second_number()->get_color(), r.colour) << r.change;
    }
    // The table compares with the panel's own palette and would follow a changed entry. This
    // literal pins the colour itself.
    EXPECT_EQ(palette[4], 0xFF55BBFFu);
    EXPECT_EQ(viewer->third_number()->get_color(), palette[6]);
    // Same sides as the one-row money box, with the three-row height: 40 + 61.8 = 101.8.
    expect_rect(frames().at(0), {1084.0f, 40.0f, 1240.0f, 101.8f}, "three rows");
}

// Rows 0 and 2 are read together: a change of either key refreshes both
// from the current values.
TEST_F(CornerViewerTest, SettingTheBalanceRefreshesTheMoneyRowToo) {
    observables->set_value(1, 500);
    auto viewer = UI::get_or_make_up_down_viewer();
    EXPECT_EQ(text_of(viewer->first_number()), u"500");
    EXPECT_EQ(text_of(viewer->third_number()), u"0");

    // A held money change is stored but not delivered.
    observables->value_entry(1).set_hold(true);
    observables->set_value(1, 700);
    EXPECT_EQ(text_of(viewer->first_number()), u"500");

    // Key 1 is still held, so the 700 can reach the first row only because the change of key 3
    // reads both values afresh.
    observables->set_value(3, 300);
    EXPECT_EQ(text_of(viewer->first_number()), u"700");
    EXPECT_EQ(text_of(viewer->third_number()), u"300");
    EXPECT_EQ(text_of(viewer->second_number()), u"0") << "row 1 follows only its own key";
}

// ---- the money group ----

TEST_F(CornerViewerTest, NewestMoneyPanelIsTheOneShown) {
    auto money = pre_shared::make_shared<money_viewer_t>();
    EXPECT_EQ(UI::find_money_viewer(), money);

    auto shop = UI::get_or_make_up_down_viewer();
    EXPECT_EQ(UI::get_or_make_up_down_viewer(), shop) << "the same panel while it lives";
    EXPECT_FALSE(money->shown());
    EXPECT_EQ(money->number(), nullptr) << "a hidden panel holds no text";
    // The lookup judges the newest member alone. It does not go back to the older money viewer,
    // although that one is still alive.
    EXPECT_EQ(UI::find_money_viewer(), nullptr) << "the newest member is the shop's";
    EXPECT_EQ(frames().size(), 1u);

    // A change while hidden is delivered when the panel shows again.
    observables->set_value(1, 42);
    // This was the last reference to the shop's panel. The group does not keep its members alive,
    // so the panel goes and the money viewer is the newest again.
    shop.reset();
    ASSERT_TRUE(money->shown());
    EXPECT_EQ(text_of(money->number()), u"42");

    // A money viewer made after the shop's hides it.
    shop = UI::get_or_make_up_down_viewer();
    auto newer = pre_shared::make_shared<money_viewer_t>();
    EXPECT_FALSE(shop->shown());
    EXPECT_EQ(shop->second_number(), nullptr);
    // The panel made here is held by a temporary and is gone at the end of the statement.
    EXPECT_NE(UI::get_or_make_up_down_viewer(), shop) << "a new one when the shop's is not the newest";
}

// ---- difficulty viewer ----

TEST_F(CornerViewerTest, DifficultyViewerSizesItsBoxToTheLabelAndName) {
    // Must be set before the panel is made, because showing it reads the name.
    values->difficulty_value = 1;
    auto viewer = UI::get_or_make_difficulty_viewer();
    ASSERT_TRUE(viewer->shown());
    EXPECT_EQ(UI::get_or_make_difficulty_viewer(), viewer);
    ASSERT_NE(viewer->font(), nullptr);
    // Label, one space and name are measured as a single line in the panel's own font, so the test
    // does not depend on the width of a particular font.
    const auto px = static_cast<std::uint32_t>(
        widget::text_width(*viewer->font(), shared_wstring_t(u"Difficulty Hard")));
    // A width of 0 would give the minimum box and prove nothing about the measured text.
    ASSERT_GT(px, 0u);
    float cells = 0.0f;
    const rect_t want = difficulty_viewer_t::box_for(px, 1.0, &cells);
    expect_rect(frames().at(0), want, "difficulty box");
    EXPECT_FLOAT_EQ(want.right, 1240.0f);

    ASSERT_NE(viewer->name(), nullptr);
    EXPECT_EQ(text_of(viewer->name()), u"Hard");
    EXPECT_EQ(viewer->name()->get_color(), viewer->palette()[1]);
    // With cells = px / 20 + 0.3 this comes back to the measured width: for 105 px, 5.55 × 20 − 6
    // = 105. The rounding takes off what float arithmetic leaves over.
    EXPECT_EQ(viewer->name()->get_position().x, Battle::round_half_even(cells * 20.0f - 6.0f));

    // The name is read when the panel is shown, not while it shows.
    values->difficulty_value = -2;
    EXPECT_EQ(text_of(viewer->name()), u"Hard");
    // The old panel has to go first: while it lives, the getter returns that same panel with the
    // name it has already read.
    viewer.reset();
    viewer = UI::get_or_make_difficulty_viewer();
    EXPECT_EQ(text_of(viewer->name()), u"Very easy");

    // A difficulty without a name shows an empty one.
    viewer.reset();
    values->difficulty_value = 0;
    viewer = UI::get_or_make_difficulty_viewer();
    EXPECT_EQ(text_of(viewer->name()), u"");
}

// ---- the lookup ----

TEST(MoneyDifficultyLookup, NullAnswersNothingAndSaysSoTheDataOneReadsTheParty) {
    UI::MoneyDifficultyService.uninstall();
    // A missing service is reported once for each call name. Forgetting earlier reports lets the
    // counts below start afresh, and the two difficulty calls still make one line.
    service::forget_reports();
    {
        files_test::log_lines_t log;
        EXPECT_EQ(UI::party_money(), 0);
        EXPECT_EQ(UI::current_difficulty(), 0);
        EXPECT_EQ(UI::current_difficulty(), 0);
        EXPECT_EQ(log.count("Service not installed: money and difficulty, call difficulty."), 1u);
        EXPECT_EQ(log.count("Service not installed: money and difficulty, call money."), 1u);
    }
    UI::MoneyDifficultyService.install(std::make_shared<UI::data_money_difficulty_service_t>());
    // The party data is process-wide, so it is reset before the values are set and again at the
    // end, to leave nothing for later tests.
    Data::reset_money_and_difficulty();
    Data::set_difficulty(-1);
    (void)Data::set_money(1);  // the tuning table's cap is 1 here
    EXPECT_EQ(UI::current_difficulty(), -1);
    EXPECT_EQ(UI::party_money(), 1);
    Data::reset_money_and_difficulty();
    UI::MoneyDifficultyService.uninstall();
}

}  // namespace
