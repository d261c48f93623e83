// The corner panels over a small world of their own: a scene core with its
// draw container, a test bridge attached to it (whose observables the
// panels follow), the device, and battle texts and a difficulty of the
// test's own.
#include "ui/screens/corner_viewers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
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
#include "ui/menu/menu_registry.h"
#include "ui/money_difficulty_lookup.h"
#include "ui/observables.h"
#include "ui/test_bridge.h"
#include "ui/widget/text_width.h"

namespace {

using namespace orvik;
using UI::difficulty_viewer_t;
using UI::money_viewer_t;
using widget::font_text_t;
using widget::rect_t;
using up_down_t = UI::up_down_viewer_t<40, 1, 2, 3>;

// Battle texts by (group, id).
struct text_table_t final : UI::battle_text_service_t {
    std::map<std::pair<std::int32_t, std::int32_t>, text_holder_t> texts;
    void add(std::int32_t group, std::int32_t id, const char* text) {
        texts[{group, id}] = text_holder_t(shared_string_t(text));
    }
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        const auto it = texts.find({group, id});
        return index == 0 && it != texts.end() ? &it->second : nullptr;
    }
};

struct fixed_values_t final : UI::money_difficulty_service_t {
    std::int32_t difficulty_value = 0;
    std::int32_t difficulty() override { return difficulty_value; }
};

// The lookup the process had before a test installs its own, given back
// after it: the program's start-up installs the data lookup, which later
// tests in this process may rely on.
class lookup_restorer_t {
public:
    lookup_restorer_t() : had_lookup_(UI::MoneyDifficultyService.installed()) {}
    ~lookup_restorer_t() {
        if (had_lookup_)
            UI::MoneyDifficultyService.install(std::make_shared<UI::data_money_difficulty_service_t>());
        else
            UI::MoneyDifficultyService.uninstall();
    }

private:
    bool had_lookup_;
};

// The texts among a panel's cells, with their positions and colours.
struct cell_t {
    std::u16string text;
    widget::vector2_t at;
    std::uint32_t colour;
};
std::vector<cell_t> cells_of(UI::text_viewer_t& viewer) {
    std::vector<cell_t> out;
    if (!viewer.root()) return out;
    viewer.root()->children().visit([&](draw::node_t& child) {
        if (auto* t = dynamic_cast<font_text_t*>(&child); t && t->text())
            out.push_back({*t->text(), t->get_position(), t->get_color()});
    });
    return out;
}
const cell_t* cell_with(const std::vector<cell_t>& cells, std::u16string_view text) {
    for (const cell_t& c : cells)
        if (c.text == text) return &c;
    return nullptr;
}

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
        saved_scale_ = DisplayScale;
        DisplayScale = 1.0;
        UI::base_money_viewer_t::process_group().clear();
        difficulty_viewer_t::process_group().clear();
        texts = std::make_shared<text_table_t>();
        texts->add(0, 40, "Money");
        texts->add(0, 43, "Change");
        texts->add(0, 44, "After");
        texts->add(0, 65, "Difficulty");
        texts->add(10, -2, "Very easy");
        texts->add(10, 1, "Hard");
        UI::BattleTextService.install(texts);
        values = std::make_shared<fixed_values_t>();
        lookup_ = std::make_unique<lookup_restorer_t>();
        UI::MoneyDifficultyService.install(values);
        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->attach(*core, nullptr, nullptr);
        observables = bridge->observables();
    }
    void TearDown() override {
        observables.reset();
        bridge.reset();
        core.reset();
        UI::base_money_viewer_t::process_group().clear();
        difficulty_viewer_t::process_group().clear();
        UI::BattleTextService.uninstall();
        lookup_.reset();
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
    std::unique_ptr<lookup_restorer_t> lookup_;
};

void expect_rect(const rect_t& got, const rect_t& want, const char* what) {
    EXPECT_FLOAT_EQ(got.left, want.left) << what;
    EXPECT_FLOAT_EQ(got.top, want.top) << what;
    EXPECT_FLOAT_EQ(got.right, want.right) << what;
    EXPECT_FLOAT_EQ(got.bottom, want.bottom) << what;
}

// ---- measures ----

TEST(CornerViewerMeasures, RowTrimGrowsWithTheDisplayScaleWithinItsLimits) {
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
    observables->set_value(UI::observables_t::key_money, 1200);
    auto viewer = pre_shared::make_shared<money_viewer_t>();
    ASSERT_TRUE(viewer->shown()) << "shown when made";
    ASSERT_NE(viewer->number(), nullptr);
    EXPECT_EQ(text_of(viewer->number()), u"1200") << "the current value at once";
    EXPECT_EQ(viewer->number()->get_color(), viewer->palette()[1]);
    EXPECT_EQ(viewer->number()->get_position().x, 159.0f) << "column 8.25";

    observables->set_value(UI::observables_t::key_money, 75);
    EXPECT_EQ(text_of(viewer->number()), u"75");

    const std::vector<rect_t> boxes = frames();
    ASSERT_EQ(boxes.size(), 1u);
    expect_rect(boxes[0], {1084.0f, 40.0f, 1240.0f, 53.8f}, "money box");
    ASSERT_NE(viewer->root(), nullptr);
    bool labelled = false;
    viewer->root()->children().visit([&](draw::node_t& child) {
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
    for (const row_t& r : rows) {
        observables->set_value(2, r.change);
        EXPECT_EQ(text_of(viewer->second_number()), r.shown) << r.change;
        EXPECT_EQ(viewer->second_number()->get_color(), r.colour) << r.change;
    }
    EXPECT_EQ(palette[4], 0xFF55BBFFu);
    EXPECT_EQ(viewer->third_number()->get_color(), palette[6]);
    expect_rect(frames().at(0), {1084.0f, 40.0f, 1240.0f, 101.8f}, "three rows");
}

// Money, change and balance stand in rows 0, 1 and 2 (a row is 24 pixels,
// its text's baseline 14 below the row's top), each under its label in
// palette entry 0 at column 0 (x −6).
TEST_F(CornerViewerTest, UpDownRowsStandUnderTheirLabels) {
    observables->set_value(1, 900);
    observables->set_value(2, -50);
    observables->set_value(3, 850);
    auto viewer = UI::get_or_make_up_down_viewer();
    const auto& palette = viewer->palette();
    const std::vector<cell_t> cells = cells_of(*viewer);
    struct row_t {
        const char16_t* label;
        const char16_t* number;
        float y;
        std::uint32_t number_colour;
    } rows[] = {
        {u"Money", u"900", 14.0f, palette[1]},
        {u"Change", u"50", 38.0f, palette[4]},
        {u"After", u"850", 62.0f, palette[6]},
    };
    for (const row_t& r : rows) {
        const cell_t* label = cell_with(cells, r.label);
        ASSERT_NE(label, nullptr) << "label of row y " << r.y;
        EXPECT_EQ(label->at.x, -6.0f) << "column 0";
        EXPECT_EQ(label->at.y, r.y);
        EXPECT_EQ(label->colour, palette[0]);
        const cell_t* number = cell_with(cells, r.number);
        ASSERT_NE(number, nullptr) << "number of row y " << r.y;
        EXPECT_EQ(number->at.x, 159.0f) << "column 8.25";
        EXPECT_EQ(number->at.y, r.y);
        EXPECT_EQ(number->colour, r.number_colour);
    }
    EXPECT_EQ(cells.size(), 6u) << "three labels and three numbers";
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
    EXPECT_EQ(UI::find_money_viewer(), nullptr) << "the newest member is the shop's";
    EXPECT_EQ(frames().size(), 1u);

    // A change while hidden is delivered when the panel shows again.
    observables->set_value(1, 42);
    shop.reset();
    ASSERT_TRUE(money->shown());
    EXPECT_EQ(text_of(money->number()), u"42");

    // A money viewer made after the shop's hides it.
    shop = UI::get_or_make_up_down_viewer();
    auto newer = pre_shared::make_shared<money_viewer_t>();
    EXPECT_FALSE(shop->shown());
    EXPECT_EQ(shop->second_number(), nullptr);
    EXPECT_NE(UI::get_or_make_up_down_viewer(), shop) << "a new one when the shop's is not the newest";
}

// Hiding drops the token, which ends the subscriptions; showing again
// subscribes anew and shows the values set meanwhile at once.
TEST_F(CornerViewerTest, UpDownViewerShownAgainShowsTheValuesSetWhileHidden) {
    auto shop = UI::get_or_make_up_down_viewer();
    ASSERT_FALSE(shop->shown_keep_list().empty());
    std::vector<std::weak_ptr<const void>> kept(shop->shown_keep_list().begin(), shop->shown_keep_list().end());

    auto newer = pre_shared::make_shared<money_viewer_t>();
    ASSERT_FALSE(shop->shown());
    EXPECT_TRUE(shop->shown_keep_list().empty());
    for (const auto& k : kept) EXPECT_TRUE(k.expired()) << "the token and cells die with the hiding";

    observables->set_value(1, 640);
    observables->set_value(2, 120);
    observables->set_value(3, 760);
    newer.reset();
    ASSERT_TRUE(shop->shown());
    EXPECT_EQ(text_of(shop->first_number()), u"640");
    EXPECT_EQ(text_of(shop->second_number()), u"120");
    EXPECT_EQ(shop->second_number()->get_color(), shop->palette()[3]);
    EXPECT_EQ(text_of(shop->third_number()), u"760");

    // And the new subscriptions follow later changes.
    observables->set_value(2, -30);
    EXPECT_EQ(text_of(shop->second_number()), u"30");
    EXPECT_EQ(shop->second_number()->get_color(), shop->palette()[4]);
    observables->set_value(1, 700);
    EXPECT_EQ(text_of(shop->first_number()), u"700");
}

// ---- difficulty viewer ----

TEST_F(CornerViewerTest, DifficultyViewerSizesItsBoxToTheLabelAndName) {
    values->difficulty_value = 1;
    auto viewer = UI::get_or_make_difficulty_viewer();
    ASSERT_TRUE(viewer->shown());
    EXPECT_EQ(UI::get_or_make_difficulty_viewer(), viewer);
    ASSERT_NE(viewer->font(), nullptr);
    const auto px = static_cast<std::uint32_t>(
        widget::text_width(*viewer->font(), shared_wstring_t(u"Difficulty Hard")));
    ASSERT_GT(px, 20u) << "a line of more than one cell";
    // The line padded by 6 pixels, in cells of 20; the box loses half a cell
    // and gains a border pixel, and ends 40 pixels from the right edge.
    const double cells = (px + 6.0) / 20.0;
    const double width = (cells - 0.5) * 20.0 + 1.0;
    const rect_t box = frames().at(0);
    EXPECT_NEAR(box.right - box.left, width, 1e-3);
    EXPECT_NEAR(box.right, 1240.0, 0.5) << "the left edge is rounded, the width kept";
    EXPECT_EQ(box.left, std::nearbyint(box.left));
    EXPECT_FLOAT_EQ(box.top, 666.0f) << "720 − 13.8 − 40, rounded";
    EXPECT_FLOAT_EQ(box.bottom, 679.8f);

    const std::vector<cell_t> cells_shown = cells_of(*viewer);
    const cell_t* label = cell_with(cells_shown, u"Difficulty");
    ASSERT_NE(label, nullptr) << "label (0, 65)";
    EXPECT_EQ(label->colour, viewer->palette()[0]);
    EXPECT_EQ(label->at.x, -6.0f);
    ASSERT_NE(viewer->name(), nullptr);
    EXPECT_EQ(text_of(viewer->name()), u"Hard");
    EXPECT_EQ(viewer->name()->get_color(), viewer->palette()[1]);
    EXPECT_NEAR(viewer->name()->get_position().x, cells * 20.0 - 6.0, 0.5) << "right-aligned at the line's end";

    // The name is read when the panel is shown, not while it shows.
    values->difficulty_value = -2;
    EXPECT_EQ(text_of(viewer->name()), u"Hard");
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

TEST(MoneyDifficultyLookup, NullAnswersNormalAndSaysSoTheDataOneReadsTheParty) {
    const lookup_restorer_t restore;
    UI::MoneyDifficultyService.uninstall();
    service::forget_reports();
    {
        files_test::log_lines_t log;
        EXPECT_EQ(UI::current_difficulty(), 0);
        EXPECT_EQ(UI::current_difficulty(), 0);
        EXPECT_EQ(log.count("Service not installed: money and difficulty, call difficulty."), 1u);
    }
    UI::MoneyDifficultyService.install(std::make_shared<UI::data_money_difficulty_service_t>());
    Data::reset_money_and_difficulty();
    Data::set_difficulty(-1);
    EXPECT_EQ(UI::current_difficulty(), -1);
    Data::reset_money_and_difficulty();
}

}  // namespace
