#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/scene_core.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/battle_texts.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/count_state.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;

constexpr std::uint32_t no_number = count_param_t::count_no_number;

class scene_t final : public core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// The screen that opens the count.
class opener_t final : public choice_state_t {
public:
    opener_t(const std::shared_ptr<opener_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
        : choice_state_t(self, std::move(bridge), param, 0) {}

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t&) override {
        items.push_back(wm::make_choice_item(text_holder_t(shared_string_t("Buy")), 0, nullptr));
    }
};

struct back_text_t final : battle_text_service_t {
    text_holder_t back{shared_string_t("Back")};
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        return group == interface_text_group && id == text_id_back && index == 0 ? &back : nullptr;
    }
};

// A device, a scene, a test bridge and its machine with an opener at the
// bottom and the count registered for event_count.
class CountStateTest : public WidgetMenuTest {
protected:
    void SetUp() override {
        WidgetMenuTest::SetUp();
        BattleTextService.install(std::make_shared<back_text_t>());
        core = pre_shared::make_shared<scene_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        machine = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, "Camp");
        machine->register_transition<void, count_state_t>(event_count, [this](const Any::any_t& p) {
            return pre_shared::make_shared<count_state_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        machine->initialize<opener_t>([this](const Any::any_t& p) {
            return pre_shared::make_shared<opener_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        step();
        opener = current<opener_t>();
        ASSERT_TRUE(opener);
    }
    void TearDown() override {
        opener.reset();
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        BattleTextService.uninstall();
        WidgetMenuTest::TearDown();
    }

    void step() { machine->advance(inputter::state_t()); }
    template <typename State>
    std::shared_ptr<State> current() const {
        return std::dynamic_pointer_cast<State>(machine->current_state());
    }
    std::vector<std::int32_t> sounds() const {
        return dynamic_cast<sound_effect_t&>(*bridge->sound_player()).queue();
    }
    void clear_sounds() { bridge->sound_player()->request(sound_request_clear); }

    // The opener opens the count; the count with its menu.
    std::shared_ptr<count_state_t> open(const count_param_t& param) {
        opener->open_count(param, input_info::device::key);
        step();
        clear_sounds();
        auto count = current<count_state_t>();
        EXPECT_TRUE(count && count->current_menu());
        return count;
    }
    // Back at the opener: its answer.
    RESPONSE_ID answer() {
        step();
        EXPECT_EQ(current<opener_t>(), opener);
        return param_response(opener->param());
    }

    std::shared_ptr<scene_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<screen_machine_t> machine;
    std::shared_ptr<opener_t> opener;
};

const wm::list_item_t& row_at(const wm::list_t& menu, std::int32_t row) {
    const auto* item = dynamic_cast<const wm::list_item_t*>(menu.item_at({0, row}).first);
    EXPECT_TRUE(item) << row;
    static const wm::list_item_t none;
    return item ? *item : none;
}

// One prepare pass, which applies the list's first cursor.
void prepare(wm::list_t& list) {
    draw::state_t state(transform::identity(), 1);
    list.draw_unsorted(state);
}

std::u16string cell(const wm::list_item_t& row, std::size_t column) {
    return column < row.size() ? row[column] : u"<none>";
}

}  // namespace

// The rows run from the maximum down to the minimum, the number in column
// 1, the back label after them in column 1 too; the cursor starts on the
// minimum; the list is two columns in the count's rect.
TEST_F(CountStateTest, RowsFromTheMaximumDownWithTheCursorOnTheMinimum) {
    count_param_t param({100.0f, 200.0f}, 3);
    const auto count = open(param);
    ASSERT_TRUE(count);
    const auto menu = count->current_menu();
    ASSERT_EQ(menu->row_count(), 4u);
    for (std::int32_t row = 0; row < 3; ++row) {
        const wm::list_item_t& item = row_at(*menu, row);
        EXPECT_EQ(item.user_value_1, 3 - row);
        EXPECT_EQ(item.user_value_2, 0);
        EXPECT_EQ(cell(item, 0), u"");
        EXPECT_EQ(cell(item, 1), std::u16string(1, static_cast<char16_t>(u'3' - row)));
        EXPECT_EQ(item.color, globals::InterfacePalette(0)[palette_value]);
    }
    EXPECT_EQ(cell(row_at(*menu, 3), 1), u"Back");
    ASSERT_TRUE(menu->pending_selection());
    EXPECT_EQ(menu->pending_selection()->cell.row, 2);

    EXPECT_EQ(count->width(), 3.5f);
    const widget::rect_t& rect = menu->get_rect();
    EXPECT_EQ(rect.left, 100.0f);
    EXPECT_EQ(rect.top, 200.0f);
    EXPECT_EQ(rect.right - rect.left, 61.0f);
    EXPECT_EQ(rect, count_area_at_scale(&param, DisplayScale).rect);

    ASSERT_EQ(menu->columns().size(), 2u);
    EXPECT_EQ(menu->columns()[0].width, -0.75f);
    EXPECT_EQ(menu->columns()[0].alignment, wm::align::left);
    EXPECT_EQ(menu->columns()[1].width, 3.5f);
    EXPECT_EQ(menu->columns()[1].alignment, wm::align::centre);
    EXPECT_EQ(menu->columns()[1].side, wm::column_side::left);
}

// The widest range: 65535 rows and the back row, five digits wide.
TEST_F(CountStateTest, TheWidestRangeGivesEveryNumberARow) {
    const count_param_t param({0.0f, 0.0f}, 65535);
    EXPECT_EQ(param.number_width, 2.5f);
    const auto count = open(param);
    ASSERT_TRUE(count);
    const auto menu = count->current_menu();
    ASSERT_EQ(menu->row_count(), 65536u);
    EXPECT_EQ(row_at(*menu, 0).user_value_1, 65535);
    EXPECT_EQ(cell(row_at(*menu, 0), 1), u"65535");
    EXPECT_EQ(row_at(*menu, 65534).user_value_1, 1);
    ASSERT_TRUE(menu->pending_selection());
    EXPECT_EQ(menu->pending_selection()->cell.row, 65534);
    EXPECT_EQ(count->width(), 3.5f);
}

// A maximum argument of 0 counts from 1 down to 0 and the count ends there.
TEST_F(CountStateTest, AMaximumOfZeroShowsOneAndZero) {
    const auto count = open(count_param_t({0.0f, 0.0f}, 0));
    ASSERT_TRUE(count);
    const auto menu = count->current_menu();
    ASSERT_EQ(menu->row_count(), 3u);
    EXPECT_EQ(cell(row_at(*menu, 0), 1), u"1");
    EXPECT_EQ(cell(row_at(*menu, 1), 1), u"0");
    EXPECT_EQ(cell(row_at(*menu, 2), 1), u"Back");
    ASSERT_TRUE(menu->pending_selection());
    EXPECT_EQ(menu->pending_selection()->cell.row, 1);

    row_at(*menu, 1).decide_callback(-1);
    EXPECT_EQ(answer(), static_cast<RESPONSE_ID>(0)) << "0 is a number, not the back answer";
}

// A suffix follows each number and widens the column.
TEST_F(CountStateTest, ASuffixFollowsTheNumber) {
    count_param_t param({10.0f, 20.0f}, 12);
    param.suffix = shared_wstring_t(u"pcs.");
    const auto count = open(param);
    ASSERT_TRUE(count);
    const auto menu = count->current_menu();
    EXPECT_EQ(cell(row_at(*menu, 7), 1), u"5pcs.");
    EXPECT_EQ(count->width(), 4.0f);
    EXPECT_EQ(menu->columns()[1].width, 4.0f);
}

// The area by parameter and display scale: width, rect, and the row trim
// between its bounds; without a parameter 41 pixels, centred.
TEST(CountArea, TheRectByParameterAndDisplayScale) {
    struct case_t {
        const char* name;
        std::uint16_t maximum;
        const char16_t* suffix;
        float x, y;
        double scale;
        float width;
        widget::rect_t rect;
    };
    const case_t cases[] = {
        {"maximum 3", 3, nullptr, 100.0f, 200.0f, 1.0, 3.5f, {100, 200, 161, 214}},
        {"suffix of two", 999, u"pc", 100.0f, 200.0f, 1.0, 3.5f, {100, 200, 161, 214}},
        {"suffix of two, wide", 65535, u"pc", 0.0f, 0.0f, 1.0, 4.5f, {0, 0, 81, 14}},
        {"halves to even", 4, nullptr, 10.5f, 11.5f, 1.0, 3.5f, {10, 12, 72, 25}},
        {"largest trim", 4, nullptr, 0.0f, 0.0f, 2.0, 3.5f, {0, 0, 61, 9}},
        {"middle trim", 4, nullptr, 0.0f, 0.0f, 1.25, 3.5f, {0, 0, 61, 11}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        count_param_t param({c.x, c.y}, c.maximum);
        if (c.suffix) param.suffix = shared_wstring_t(c.suffix);
        const count_area_t area = count_area_at_scale(&param, c.scale);
        EXPECT_EQ(area.width, c.width);
        EXPECT_EQ(area.rect.left, c.rect.left);
        EXPECT_EQ(area.rect.top, c.rect.top);
        EXPECT_EQ(area.rect.right, c.rect.right);
        EXPECT_EQ(area.rect.bottom, c.rect.bottom);
    }
    const count_area_t none = count_area_at_scale(nullptr, 1.0);
    EXPECT_EQ(none.width, 2.5f);
    EXPECT_EQ(none.rect.left, 620.0f);
    EXPECT_EQ(none.rect.right, 661.0f);
    EXPECT_EQ(none.rect.top, 353.0f);
    EXPECT_EQ(none.rect.bottom, 367.0f);
}

// Choosing a row answers its number with the decide sound; the back row,
// the cancel input and (in the battle, without a back row) the on-screen
// cancel answer response_no with the cancel sound.
TEST_F(CountStateTest, ARowAnswersItsNumberAndEveryCancelNone) {
    enum class way_t { row_of_2, back_row, cancel_input, cancel_button };
    struct case_t {
        way_t way;
        bool battle;
        RESPONSE_ID response;
        std::int32_t sound;
        input_info::device device;
    };
    for (const case_t& c : {case_t{way_t::row_of_2, false, static_cast<RESPONSE_ID>(2), sound_request_decide,
                                   input_info::device::mouse},
                            case_t{way_t::back_row, false, response_no, sound_request_cancel, input_info::device::none},
                            case_t{way_t::cancel_input, false, response_no, sound_request_cancel,
                                   input_info::device::none},
                            case_t{way_t::cancel_button, true, response_no, sound_request_cancel,
                                   input_info::device::mouse}}) {
        SCOPED_TRACE(static_cast<int>(c.way));
        bridge->battle = c.battle;
        const auto count = open(count_param_t({0.0f, 0.0f}, 3));
        ASSERT_TRUE(count);
        const auto menu = count->current_menu();
        ASSERT_EQ(menu->row_count(), c.battle ? 3u : 4u);
        switch (c.way) {
        case way_t::row_of_2: menu->decide(true, wm::cell_t{0, 1}, true); break;
        case way_t::back_row: menu->decide(true, wm::cell_t{0, 3}, false); break;
        case way_t::cancel_input: menu->decide(false, wm::cell_t{0, -1}, false); break;
        case way_t::cancel_button:
            ASSERT_TRUE(menu->button());
            menu->button()->clicked();
            break;
        }
        EXPECT_EQ(answer(), c.response);
        EXPECT_EQ(param_device(opener->param()), static_cast<std::int32_t>(c.device));
        EXPECT_EQ(sounds(), std::vector<std::int32_t>{c.sound});
        clear_sounds();
    }
}

// Pushed without a count parameter: no number rows; in the camp the back
// row alone, 41 pixels wide in the middle; a cancel still answers none.
TEST_F(CountStateTest, WithoutAParameterOnlyTheBackRow) {
    opener->push_state(event_count, Any::any_t(input_info::device::key));
    step();
    const auto count = current<count_state_t>();
    ASSERT_TRUE(count && count->current_menu());
    const auto menu = count->current_menu();
    ASSERT_EQ(menu->row_count(), 1u);
    EXPECT_EQ(cell(row_at(*menu, 0), 1), u"Back");
    EXPECT_EQ(menu->get_rect(), count_area_at_scale(nullptr, DisplayScale).rect);
    EXPECT_EQ(menu->get_rect().right - menu->get_rect().left, 41.0f);
    menu->cancel_callback()(-1);
    EXPECT_EQ(answer(), response_no);
}

// Highlighting a row tells the callback its number, the first one when
// the list opens with the cursor on the minimum; the back row tells it
// count_no_number. Without a callback nothing is told.
TEST_F(CountStateTest, HighlightingTellsTheCallback) {
    std::vector<std::uint32_t> told;
    count_param_t param({0.0f, 0.0f}, 3);
    param.highlight_callback = [&told](std::uint32_t n) { told.push_back(n); };
    auto count = open(param);
    ASSERT_TRUE(count);
    auto menu = count->current_menu();
    EXPECT_TRUE(told.empty());
    prepare(*menu);
    EXPECT_EQ(told, std::vector<std::uint32_t>{1}) << "the cursor starts on the minimum";
    told.clear();
    menu->highlight({0, 1});
    menu->highlight({0, 3});
    menu->highlight({0, 2});
    EXPECT_EQ(told, (std::vector<std::uint32_t>{2, no_number, 1}));
    count->back_cancelled(input_info::device::key);
    (void)answer();

    param.highlight_callback = nullptr;
    count = open(param);
    ASSERT_TRUE(count);
    menu = count->current_menu();
    EXPECT_FALSE(row_at(*menu, 1).select_callback);
    EXPECT_FALSE(row_at(*menu, 3).select_callback);
}

// The keep list lives while the count is paused under another screen and
// goes when the count exits, even while the count itself is still held.
// Resumed, the count rebuilds its list from the answer it was resumed with:
// no number rows, the back row alone in the middle.
TEST_F(CountStateTest, TheKeepListLivesUntilTheCountExits) {
    constexpr EVENT event_push_opener = static_cast<EVENT>(10);
    machine->register_transition<void, opener_t>(event_push_opener, [this](const Any::any_t& p) {
        return pre_shared::make_shared<opener_t>(std::weak_ptr<bridge_i>(bridge), p);
    });
    auto object = std::make_shared<int>(5);
    const std::weak_ptr<int> watched = object;
    std::shared_ptr<count_state_t> count;
    {
        count_param_t param({0.0f, 0.0f}, 2);
        param.keep_list.push_back(std::move(object));
        count = open(param);
        ASSERT_TRUE(count);
    }
    EXPECT_EQ(count->exit_keep_list().size(), 1u);

    count->push_state(event_push_opener, Any::any_t());
    step();
    const auto above = current<opener_t>();
    ASSERT_TRUE(above && above != opener);
    EXPECT_FALSE(watched.expired()) << "paused, not exited";
    above->back_cancelled(input_info::device::key);
    step();
    ASSERT_EQ(current<count_state_t>(), count);
    EXPECT_EQ(count->exit_keep_list().size(), 1u);
    const auto menu = count->current_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->row_count(), 1u);
    EXPECT_EQ(menu->get_rect(), count_area_at_scale(nullptr, DisplayScale).rect);

    menu->cancel_callback()(-1);
    EXPECT_EQ(answer(), response_no);
    EXPECT_TRUE(watched.expired()) << "exited, though the count is still held";
}

// Answered straight from its first entry, the count lets the objects go
// with its exit, not with its last holder: its stored parameter gave them
// up.
TEST_F(CountStateTest, TheKeepListGoesAtTheExitWhileTheCountIsStillHeld) {
    auto object = std::make_shared<int>(5);
    const std::weak_ptr<int> watched = object;
    count_param_t param({0.0f, 0.0f}, 2);
    param.keep_list.push_back(std::move(object));
    const auto count = open(param);
    param.keep_list.clear();
    ASSERT_TRUE(count);
    const auto* stored = count->param().get_if<result_pair_t>()->second.get_if<count_param_t>();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->keep_list.empty());
    EXPECT_EQ(count->exit_keep_list().size(), 1u);

    count->current_menu()->decide(true, wm::cell_t{0, 0}, false);
    EXPECT_FALSE(watched.expired()) << "until the machine moves";
    EXPECT_EQ(answer(), static_cast<RESPONSE_ID>(2));
    EXPECT_TRUE(watched.expired());
}
