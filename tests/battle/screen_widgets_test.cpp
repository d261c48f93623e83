// The battle screens' drawing, input and widget helpers: the shared
// identity, draw order changes, the design-screen mapping, colour packing,
// pressed edges, choice item serials, image boxes, and the face picture.
#include "battle/command/screen_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "common/service_fakes.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "platform/image.h"
#include "ui/menu/choice_menu.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;

TEST(ScreenWidgetsTest, AGridOffsetTurnsIntoAnAngleAndALength) {
    constexpr float pi = std::numbers::pi_v<float>;
    const struct {
        std::int32_t x, z;
        float angle, length;
    } rows[] = {
        {1, 0, pi / 2, 1.0f}, {0, -1, 0.0f, 1.0f}, {0, 1, pi, 1.0f}, {-1, 0, -pi / 2, 1.0f}, {3, 4, pi / 2 + std::atan2(4.0f, 3.0f), 5.0f},
        {0, 0, pi / 2, 0.0f},
    };
    for (const auto& row : rows) {
        const polar_t polar = grid_offset_to_polar(row.x, row.z);
        EXPECT_NEAR(polar.angle, row.angle, 1e-6f) << row.x << "," << row.z;
        EXPECT_FLOAT_EQ(polar.length, row.length) << row.x << "," << row.z;
    }
}

TEST(ScreenWidgetsTest, TheFirstUnitInOrderGoesByTeamSideRaceAndKey) {
    battle_unit_test::unit_world_t world;
    world.races = {battle_unit_test::race_record(1), battle_unit_test::race_record(2),
                   battle_unit_test::race_record(0x21000001)};
    world.load();
    // The enemy is both added first and listed first, and the second human is added before the
    // first, so neither the order of adding nor the place in the list can give the expected
    // answer. The null entry must be passed over.
    const std::shared_ptr<Logic::unit_t> enemy = world.add_enemy(0x21000001, {0, 0});
    const std::shared_ptr<Logic::unit_t> second = world.add_human(2, {1, 0});
    const std::shared_ptr<Logic::unit_t> first = world.add_human(1, {2, 0});
    std::vector<std::shared_ptr<Logic::unit_t>> units{enemy, nullptr, second, first};
    EXPECT_EQ(*first_unit_in_order(units.begin(), units.end()), first);
    // Removes the first human, which stands last in the list, leaving the enemy, the null and the
    // other human.
    units.pop_back();
    EXPECT_EQ(*first_unit_in_order(units.begin(), units.end()), second) << "players before enemies";
    const std::vector<std::shared_ptr<Logic::unit_t>> none;
    // An empty range gives its end, so a caller has to compare with the end before dereferencing.
    EXPECT_EQ(first_unit_in_order(none.begin(), none.end()), none.end());
}

TEST(ScreenWidgetsTest, NeutralMatricesAreTheOneSharedIdentity) {
    // These compare pointers, not contents: a neutral matrix has to be the shared object itself,
    // so callers can recognise it by address and must not write to it.
    EXPECT_EQ(make_translation(0.0f, 0.0f), transform::identity());
    EXPECT_EQ(make_scaling(1.0f), transform::identity());

    const auto moved = make_translation(3.0f, -4.0f);
    ASSERT_NE(moved, transform::identity());
    // The offsets sit in the fourth row, the layout for row vectors.
    EXPECT_EQ(moved->m[3][0], 3.0f);
    EXPECT_EQ(moved->m[3][1], -4.0f);
    EXPECT_EQ(moved->m[3][2], 0.0f);
    EXPECT_NE(make_translation(3.0f, -4.0f), moved) << "each call makes its own matrix";
    // One zero axis is not enough for the shared identity; both have to be zero.
    EXPECT_NE(make_translation(0.0f, 1.0f), transform::identity());

    const auto scaled = make_scaling(2.0f);
    ASSERT_NE(scaled, transform::identity());
    EXPECT_EQ(scaled->m[0][0], 2.0f);
    EXPECT_EQ(scaled->m[1][1], 2.0f);
    // Scaling touches x and y only, leaving depth as it was.
    EXPECT_EQ(scaled->m[2][2], 1.0f);
    EXPECT_EQ(scaled->m[3][3], 1.0f);
}

// The smallest drawable node: it starts at priority 5 and depth 0.5 and draws nothing, so only the
// order changes made by the tests matter.
class plain_node_t final : public draw::node_t {
public:
    explicit plain_node_t(const std::shared_ptr<plain_node_t>& self) : UpdateV2::node_t(self), draw::node_t(self, 5, 0.5f) {}
    void draw_sorted(const draw::state_t&) override {}
};

TEST(ScreenWidgetsTest, SettingTheSameOrderLeavesTheDrawOrderCounter) {
    const auto node = pre_shared::make_shared<plain_node_t>();
    // The counter is static and shared by all containers, so it is read after the node has been
    // made and only differences are checked, not values.
    const std::int32_t before = draw::container_t::order_counter();
    set_order(*node, 5, 0.5f);
    EXPECT_EQ(draw::container_t::order_counter(), before);

    set_order(*node, 5, 0.25f);
    EXPECT_NE(draw::container_t::order_counter(), before);
    EXPECT_EQ(node->depth(), 0.25f);
    // A fresh reading, since the depth change has already moved the counter and comparing with the
    // first one would prove nothing about the priority.
    const std::int32_t after_depth = draw::container_t::order_counter();
    set_order(*node, 9, 0.25f);
    EXPECT_NE(draw::container_t::order_counter(), after_depth);
    EXPECT_EQ(node->priority(), 9);
}

TEST(ScreenWidgetsTest, TheViewportMapsOntoTheDesignScreen) {
    // The viewport is a global, so it is saved here and put back at the end. The checks between
    // are EXPECTs, which do not leave the test early and so cannot skip the restore.
    const game_viewport_t saved = GameViewportRect;
    // A viewport of 640 by 360 makes the factor 2 on both axes: the point (420, 230) lies 320 and
    // 180 from its corner and maps to (640, 360).
    GameViewportRect.left = 100, GameViewportRect.top = 50, GameViewportRect.right = 740, GameViewportRect.bottom = 410;
    EXPECT_EQ(to_virtual_screen(100, 50).x, 0.0f);
    EXPECT_EQ(to_virtual_screen(100, 50).y, 0.0f);
    EXPECT_EQ(to_virtual_screen(740, 410).x, 1280.0f);
    EXPECT_EQ(to_virtual_screen(740, 410).y, 720.0f);
    EXPECT_EQ(to_virtual_screen(420, 230).x, 640.0f);
    EXPECT_EQ(to_virtual_screen(420, 230).y, 360.0f);

    // An empty range maps to the far edge, on its own axis only.
    GameViewportRect.right = 100;
    // The width is now 0, which would mean dividing by zero. Any x then gives 1280, while y still
    // goes through its own height.
    EXPECT_EQ(to_virtual_screen(5, 230).x, 1280.0f);
    EXPECT_EQ(to_virtual_screen(5, 230).y, 360.0f);
    GameViewportRect = saved;
}

TEST(ScreenWidgetsTest, ColoursPackRoundedAndClampedChannels) {
    struct case_t {
        float h, s, l, a;
        std::uint32_t argb;
    };
    // Channels are packed as alpha, red, green, blue from the top byte down. An alpha of 0.5 is
    // 127.5 of 255 and rounds to 128, or 0x80. Values outside 0 to 1 are clamped, so they cannot
    // spill into the neighbouring byte.
    const case_t cases[] = {
        {0.0f, 0.0f, 1.0f, 0.5f, 0x80FFFFFFu},   // alpha 0.5 rounds up to 128
        {0.0f, 0.0f, 0.0f, 1.0f, 0xFF000000u},
        {0.0f, 1.0f, 0.5f, 1.0f, 0xFFFF0000u},   // hue 0 is red
        {0.0f, 0.0f, 2.0f, 3.0f, 0xFFFFFFFFu},   // at or above 1: 255
        {0.0f, 0.0f, -1.0f, -0.5f, 0x00000000u}, // at or below 0: 0
    };
    for (const case_t& c : cases)
        EXPECT_EQ(color_to_argb(c.h, c.s, c.l, c.a), c.argb) << c.h << ' ' << c.s << ' ' << c.l << ' ' << c.a;
}

TEST(ScreenWidgetsTest, PressedEdgesNeedTheButtonUpAtThePreviousStep) {
    auto input = std::make_unique<CDIApplication>();
    input->keys[65] = 0x80;
    EXPECT_TRUE(key_pressed(*input, 65));
    // With the key down at both steps there is no edge, so a held key counts as pressed for one
    // step only.
    input->previous_keys[65] = 0x80;
    EXPECT_FALSE(key_pressed(*input, 65)) << "held, not pressed";
    input->keys[66] = 0x01;
    EXPECT_FALSE(key_pressed(*input, 66)) << "only the top bit counts";
    // There are 256 keys, so -1 and 256 lie just outside the array and must give false without
    // being read.
    EXPECT_FALSE(key_pressed(*input, -1));
    EXPECT_FALSE(key_pressed(*input, 256));

    input->pad.joy.buttons[0] = 0x80;
    input->pad.joy.buttons[127] = 0x80;
    EXPECT_TRUE(pad_button_down(*input, 0));
    EXPECT_TRUE(pad_button_pressed(*input, 0));
    // Button 127 is the last one; 128 and -1 below are refused in the same way as keys out of
    // range.
    EXPECT_TRUE(pad_button_pressed(*input, 127));
    input->previous_pad.joy.buttons[0] = 0x80;
    // Down looks at the present step only, so a held button stays down while its pressed edge is
    // over.
    EXPECT_TRUE(pad_button_down(*input, 0));
    EXPECT_FALSE(pad_button_pressed(*input, 0));
    EXPECT_FALSE(pad_button_down(*input, 1));
    EXPECT_FALSE(pad_button_down(*input, 128));
    EXPECT_FALSE(pad_button_down(*input, -1));
    EXPECT_FALSE(pad_button_pressed(*input, 128));
}

TEST(ScreenWidgetsTest, ChoiceItemSerialsSkipZeroWhenTheyWrap) {
    // The serial counter is shared by all choice items. Set to 0xFFFFFFFE, it gives 0xFFFFFFFF
    // next, and the wrap then passes over 0 to 1.
    widget::Menu::set_last_choice_item_serial_for_testing(0xFFFFFFFEu);
    const auto last = widget::Menu::make_choice_item({}, 0, nullptr);
    const auto wrapped = widget::Menu::make_choice_item({}, 0, nullptr);
    const auto next = widget::Menu::make_choice_item({}, 0, nullptr);
    EXPECT_EQ(last->serial, 0xFFFFFFFFu);
    EXPECT_EQ(wrapped->serial, 1u);
    EXPECT_EQ(next->serial, 2u);
}

TEST(ScreenWidgetsTest, ScreenImageBoxesStartRoundedAtTheOriginAtFullSize) {
    const auto box = make_screen_image_box(7);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->position.x, 0.0f);
    EXPECT_EQ(box->position.y, 0.0f);
    EXPECT_EQ(box->scale.x, 1.0f);
    EXPECT_EQ(box->scale.y, 1.0f);
    EXPECT_TRUE(box->round);
    EXPECT_EQ(box->alpha, 1.0);
}

// Replaces the data file service by two hooks that know a single picture, ch007, and records each
// path that is asked for.
class FacePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::uint8_t> png;
        // The 40 by 30 size of this picture is the source of the image bounds and the anchor
        // checked below.
        ASSERT_TRUE(platform::image::encode_png(platform::image::picture_t::make(40, 30, platform::gpu::fmt::a8r8g8b8), png));
        // Only table 17 is answered, so a lookup in any other table would find no picture.
        test_services::data_files().name = [](std::int32_t table, std::u16string_view name, std::u16string& path) {
            if (table != 17) return false;
            path = u"bmp\\" + std::u16string(name) + u".png";
            return true;
        };
        // The picture bytes are captured by value because the local vector ends with SetUp, while
        // the hook is called later from the tests.
        test_services::data_files().load = [this, png](std::u16string_view path, std::vector<std::uint8_t>& data) {
            // Recorded before the path is checked, so refused paths count too; the overlong name
            // test needs this to show that no load was tried.
            asked.emplace_back(path);
            if (path != u"bmp\\battle\\face\\ch007.png") return false;
            data = png;
            return true;
        };
    }
    // The hooks outlive the fixture and one of them holds a pointer to it, so they must be cleared
    // before it is destroyed.
    void TearDown() override {
        test_services::data_files().load = nullptr;
        test_services::data_files().name = nullptr;
    }

    std::vector<std::u16string> asked;
};

TEST_F(FacePictureTest, APictureSitsOnTheFrameHalfItsHeightUp) {
    const auto picture = make_face_picture(u"battle\\face\\ch007");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->x, 24.0f);
    EXPECT_EQ(picture->y, 8.0f);
    EXPECT_EQ(picture->anchor, widget::Menu::anchor::left);
    EXPECT_EQ(picture->scale, 1.0f);
    EXPECT_EQ(picture->image.left, 0.0f);
    EXPECT_EQ(picture->image.top, 0.0f);
    EXPECT_EQ(picture->image.right, 40.0f);
    EXPECT_EQ(picture->image.bottom, 30.0f);
    EXPECT_EQ(picture->image.anchor_x, 0.0f);
    // Minus half the height: 30 / 2 = 15, upwards. The horizontal anchor stays at the left edge.
    EXPECT_EQ(picture->image.anchor_y, -15.0f);
    // The name is kept as the caller gave it, without the folder and extension that the lookup
    // adds.
    EXPECT_EQ(picture->image.file_name, u"battle\\face\\ch007");
}

TEST_F(FacePictureTest, AMissingOrOverlongPictureGivesNone) {
    // The name lookup succeeds for ch008 but the load fails, and that has to end in null rather
    // than in an empty picture.
    EXPECT_EQ(make_face_picture(u"battle\\face\\ch008"), nullptr);
    EXPECT_EQ(make_face_picture(u""), nullptr);
    const std::size_t before = asked.size();
    // A name of exactly the limit is already too long, so the longest one accepted is a character
    // shorter.
    EXPECT_EQ(make_face_picture(std::u16string(face_picture_name_limit, u'a')), nullptr);
    EXPECT_EQ(asked.size(), before) << "an overlong name is refused before any file is read";
    // A good name still works after the refusals, so a failed request leaves nothing behind that
    // blocks the next.
    EXPECT_NE(make_face_picture(std::u16string(u"battle\\face\\ch007")), nullptr);
}

}  // namespace
