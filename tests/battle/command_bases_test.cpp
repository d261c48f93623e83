// The battle's choice and list screen bases: the turn marker on a menu
// frame (given, replaced, taken away with no turn current, placed on the
// frame's top edge, gone with the frame) and the entry that clears the
// highlighted entry and opens the menu.
#include "battle/command/command_bases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/command/face_record.h"
#include "battle/command/screen_widgets.h"
#include "battle_machine_fixture.h"
#include "common/service_fakes.h"
#include "graphics/graphics_fixture.h"
#include "olib/pre_shared.h"
#include "platform/image.h"
#include "ui/observables.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;
namespace Menu = widget::Menu;

// Face pictures 1 and 2 exist, 16 by 20 pixels.
void fake_face_files() {
    // The picture is encoded once per process and kept, because the load fake below copies these
    // bytes into its caller's buffer on each request. If encoding fails, the assertion returns
    // from this helper alone, before either fake is installed.
    static std::vector<std::uint8_t> png;
    if (png.empty())
        ASSERT_TRUE(platform::image::encode_png(platform::image::picture_t::make(16, 20, platform::gpu::fmt::a8r8g8b8), png));
    test_services::data_files().name = [](std::int32_t table, std::u16string_view name, std::u16string& path) {
        // Table 17 resolves any name at all, so a face without a picture passes this step and
        // fails only at the load. For face 1 the name battle\face\ch001 becomes
        // bmp\battle\face\ch001.png, the exact path the load fake compares against.
        if (table != 17) return false;
        path = u"bmp\\" + std::u16string(name) + u".png";
        return true;
    };
    test_services::data_files().load = [](std::u16string_view path, std::vector<std::uint8_t>& data) {
        if (path != u"bmp\\battle\\face\\ch001.png" && path != u"bmp\\battle\\face\\ch002.png") return false;
        data = png;
        return true;
    };
}

// The fakes sit in an object that outlives a single test, so they have to be cleared or later
// tests would still find these faces.
void drop_face_files() {
    test_services::data_files().load = nullptr;
    test_services::data_files().name = nullptr;
}

// The number and the picture name come from the same argument, so a record cannot pair one face
// with another's picture.
face_record_t turn_of(std::int32_t face) { return {face, face_picture_name(face)}; }

class TurnMarkerTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        fake_face_files();
        // The rect's left 100 and top 200 are the numbers the position checks start from.
        frame = pre_shared::make_shared<Menu::frame_box_t>(widget::rect_t{100, 200, 300, 400}, 1.0);
    }
    void TearDown() override {
        // The frame goes first, and its marker with it, so both are released while the graphics of
        // the base fixture are still up.
        frame.reset();
        drop_face_files();
        GraphicsTest::TearDown();
    }
    // Draws the frame once, unsorted part before sorted. The root transform is the identity, so
    // the marker's position can be compared directly with the rect's coordinates.
    void pass() {
        const draw::state_t root(transform::identity());
        frame->draw_unsorted(root);
        frame->draw_sorted(root);
    }

    std::shared_ptr<Menu::frame_box_t> frame;
};

TEST_F(TurnMarkerTest, ATurnGivesTheFrameItsFaceAndANewTurnReplacesIt) {
    const face_record_t first = turn_of(1), second = turn_of(2);
    keep_turn_marker(*frame, &first);
    // Held weakly so that the test does not keep the marker alive; an expired pointer then proves
    // that the frame has let go of it.
    const std::weak_ptr<turn_marker_t> shown = turn_marker(*frame);
    ASSERT_FALSE(shown.expired());
    EXPECT_EQ(shown.lock()->picture().image.file_name, u"battle\\face\\ch001");

    // Placed on the frame's top edge: the outer left corner (the margins
    // beyond the rect) plus (24, 8); the picture's top half its height up.
    pass();
    const Menu::frame_margins_t& m = Menu::frame_margins();
    // With a margin of 8, for example, x would be 100 - 8 + 24 = 116 and y would be 200 - 8 + 8 =
    // 200.
    EXPECT_EQ(shown.lock()->position().x, 100.0f - float(m.x) + 24.0f);
    EXPECT_EQ(shown.lock()->position().y, 200.0f - float(m.y) + 8.0f);
    // The fake picture is 20 pixels high, so half its height above the origin is -10.
    EXPECT_EQ(shown.lock()->local_rect().top, -10.0f);

    keep_turn_marker(*frame, &second);
    EXPECT_TRUE(shown.expired()) << "the old marker is let go";
    ASSERT_NE(turn_marker(*frame), nullptr);
    EXPECT_EQ(turn_marker(*frame)->picture().image.file_name, u"battle\\face\\ch002");
}

TEST_F(TurnMarkerTest, NoCurrentTurnOrNoPictureTakesTheMarkerAway) {
    // Face 9 gets a picture name like the others, but the load fake refuses its path.
    const face_record_t first = turn_of(1), missing = turn_of(9);
    keep_turn_marker(*frame, &first);
    ASSERT_NE(turn_marker(*frame), nullptr);
    keep_turn_marker(*frame, nullptr);
    EXPECT_EQ(turn_marker(*frame), nullptr);

    // A marker is put back first, so that the null checks that follow show a removal and not just
    // a frame that never had one.
    keep_turn_marker(*frame, &first);
    keep_turn_marker(*frame, &missing);
    EXPECT_EQ(turn_marker(*frame), nullptr) << "never an earlier turn's face";

    // Without a running battle no turn is current.
    keep_turn_marker(*frame, &first);
    // Without a record argument the call finds the current turn by itself, and here it finds none.
    keep_turn_marker(*frame);
    EXPECT_EQ(turn_marker(*frame), nullptr);
    // A frame whose marker was taken away must still draw.
    pass();
}

TEST_F(TurnMarkerTest, TheMarkerGoesWithItsFrame) {
    const face_record_t first = turn_of(1);
    keep_turn_marker(*frame, &first);
    const std::weak_ptr<turn_marker_t> shown = turn_marker(*frame);
    ASSERT_FALSE(shown.expired());
    // The fixture holds the only owning pointer, so this reset destroys the frame.
    frame.reset();
    EXPECT_TRUE(shown.expired());

    // A new frame, perhaps at the old one's address, starts without one.
    frame = pre_shared::make_shared<Menu::frame_box_t>(widget::rect_t{0, 0, 10, 10}, 1.0);
    EXPECT_EQ(turn_marker(*frame), nullptr);
}

// --- the screens' entry ------------------------------------------------------------

class probe_choice_t final : public base_choice_state_t {
public:
    // The tests pass only the arguments after self; pre_shared::make_shared supplies the object's
    // own pointer in front of them.
    probe_choice_t(const std::shared_ptr<probe_choice_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                   const Any::any_t& param, bool marker)
        : base_choice_state_t(self, std::move(bridge), param, 0) {
        set_shows_turn_marker(marker);
    }
    void fill_choices(items_t&, const Any::any_t&, std::int32_t&) override {}
    // Runs the base's step for a finished menu on a menu the test made itself, so no screen has to
    // be opened.
    void built(widget::Menu::choice_t& menu) { menu_built(menu); }
};

class probe_list_t final : public base_list_state_t {
public:
    // There is no marker argument here, since a list screen keeps the marker without being asked
    // to.
    probe_list_t(const std::shared_ptr<probe_list_t>& self, std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
        : base_list_state_t(self, std::move(bridge), param) {}
    void fill_columns(widget::Menu::list_columns_t&, const Any::any_t&) override {}
    std::int32_t fill_rows(rows_t&, const Any::any_t&, std::int32_t&) override { return 0; }
    void built(widget::Menu::list_t& menu) { menu_built(menu); }
};

// The built menus keep the marker of the current turn (none here: no
// battle runs); a choice screen without the marker flag leaves it alone.
TEST_F(TurnMarkerTest, OnlyChoiceScreensWithTheFlagTouchTheMarker) {
    const auto bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
    const auto quiet = pre_shared::make_shared<probe_choice_t>(std::weak_ptr<UI::bridge_i>(bridge), Any::any_t(), false);
    const auto marked = pre_shared::make_shared<probe_choice_t>(std::weak_ptr<UI::bridge_i>(bridge), Any::any_t(), true);
    const auto list = pre_shared::make_shared<probe_list_t>(std::weak_ptr<UI::bridge_i>(bridge), Any::any_t());
    const auto menu = pre_shared::make_shared<widget::Menu::choice_t>(
        widget::Menu::choice_t::items_t{widget::Menu::make_choice_item({}, 0, nullptr)}, widget::Menu::choice_header_t{},
        24u, 0xFFFF);
    const auto rows = pre_shared::make_shared<widget::Menu::list_t>(
        widget::rect_t{0, 0, 200, 200}, widget::Menu::construct_list_columns(1), widget::Menu::list_header_t{}, 24u);
    const face_record_t first = turn_of(1);

    // The marker is set by hand so that leaving it alone and removing it look different. The quiet
    // screen has to come first, because the marked one takes the marker away.
    keep_turn_marker(*menu, &first);
    quiet->built(*menu);
    EXPECT_NE(turn_marker(*menu), nullptr) << "the flag is clear";
    marked->built(*menu);
    EXPECT_EQ(turn_marker(*menu), nullptr) << "no turn is current";

    keep_turn_marker(*rows, &first);
    list->built(*rows);
    EXPECT_EQ(turn_marker(*rows), nullptr) << "list screens always keep the marker";
}

using CommandBasesTest = battle_test::battle_machine_test_t;

TEST_F(CommandBasesTest, EnteringClearsTheHighlightAndOpensAtTheDefaultRow) {
    const auto choice = pre_shared::make_shared<probe_choice_t>(std::weak_ptr<UI::bridge_i>(bridge), Any::any_t(), true);
    const auto list = pre_shared::make_shared<probe_list_t>(std::weak_ptr<UI::bridge_i>(bridge), Any::any_t());
    EXPECT_TRUE(choice->shows_turn_marker());
    EXPECT_FALSE(pre_shared::make_shared<probe_choice_t>(std::weak_ptr<UI::bridge_i>(bridge), Any::any_t(), false)
                     ->shows_turn_marker());

    // The same observables serve for both screens below: the list's entry is checked through the
    // object obtained from the choice, so the two must share it.
    UI::observables_t* values = choice->observables();
    ASSERT_NE(values, nullptr);
    ASSERT_TRUE(values->is_enabled());
    const auto base_states = [&](UI::base_ui_state_ex& state) {
        // Publishing inside the lambda gives each screen a highlight of its own to clear;
        // otherwise the second check would pass on what the first had already emptied. The kind
        // goes from 2 to 0.
        values->publish(UI::hot_inf_t(shared_wstring_t(u"highlighted")));
        ASSERT_EQ(values->current().kind, 2);
        // Passed by reference, so the check for 1 afterwards shows that entering leaves the
        // caller's value untouched.
        std::int32_t keep_mode = 1;
        EXPECT_EQ(state.decide_entry(false, Any::any_t(), keep_mode), UI::base_ui_state_ex::decision_open_menu);
        EXPECT_EQ(values->current().kind, 0);
        EXPECT_TRUE(values->current().fields.empty());
        EXPECT_EQ(keep_mode, 1);
    };
    base_states(*choice);
    base_states(*list);
}

}  // namespace
