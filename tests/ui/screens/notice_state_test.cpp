#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/scene_core.h"
#include "ui/battle_texts.h"
#include "ui/menu/list_menu.h"
#include "ui/menu/menu2.h"
#include "ui/screens/notice_state.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;

constexpr EVENT event_push_opener = static_cast<EVENT>(10);

class scene_t final : public core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// The screen that opens the notice: one row, and the answers it was
// resumed with.
class opener_t final : public choice_state_t {
public:
    opener_t(const std::shared_ptr<opener_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
        : choice_state_t(self, std::move(bridge), param, 0) {}

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t&) override {
        items.push_back(wm::make_choice_item(text_holder_t(shared_string_t("Row")), 0, nullptr));
    }
};

struct back_text_t final : battle_text_service_t {
    text_holder_t back{shared_string_t("Back")};
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        return group == interface_text_group && id == text_id_back && index == 0 ? &back : nullptr;
    }
};

// A device, a scene, a test bridge and its machine: an opener at the bottom,
// the notice registered for event_notice and another opener for pushes over
// the notice.
class NoticeStateTest : public WidgetMenuTest {
protected:
    void SetUp() override {
        WidgetMenuTest::SetUp();
        BattleTextService.install(std::make_shared<back_text_t>());
        core = pre_shared::make_shared<scene_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        machine = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, "Camp");
        machine->register_transition<void, notice_state_t>(event_notice, [this](const Any::any_t& p) {
            return pre_shared::make_shared<notice_state_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        machine->register_transition<void, opener_t>(event_push_opener, [this](const Any::any_t& p) {
            return pre_shared::make_shared<opener_t>(std::weak_ptr<bridge_i>(bridge), p);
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

    // The opener opens the notice; the notice with its menu.
    std::shared_ptr<notice_state_t> open(const notice_param_t& param) {
        opener->open_notice(param, input_info::device::key);
        step();
        clear_sounds();
        auto notice = current<notice_state_t>();
        EXPECT_TRUE(notice && notice->current_menu());
        return notice;
    }

    std::shared_ptr<scene_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<screen_machine_t> machine;
    std::shared_ptr<opener_t> opener;
};

std::u16string text_of(const wm::choice_item_t& item) { return std::u16string(item.text.wide().view()); }

notice_param_t notice_of(const char16_t* text) { return notice_param_t(shared_wstring_t(text)); }

}  // namespace

// Every line but the last is a header-look row in the parameter's colour;
// the last labels the button, the only row the cursor can take, drawn
// without a cursor. A single line is just the button.
TEST_F(NoticeStateTest, LinesBecomeRowsAndTheLastOneLabelsTheButton) {
    struct case_t {
        const char16_t* text;
        std::vector<std::u16string> rows;
    };
    for (const case_t& c : {case_t{u"A/B/OK", {u"A", u"B", u"OK"}}, case_t{u"OK", {u"OK"}},
                            case_t{u"A\n/OK", {u"A", u"", u"OK"}}}) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.text));
        notice_param_t param = notice_of(c.text);
        param.colour = 0xFF123456u;
        const auto notice = open(param);
        ASSERT_TRUE(notice);
        const auto menu = notice->current_menu();
        ASSERT_EQ(menu->items().size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const wm::choice_item_t& item = *menu->items()[i];
            const bool button = i + 1 == c.rows.size();
            EXPECT_EQ(text_of(item), c.rows[i]);
            EXPECT_EQ(item.color, 0xFF123456u);
            EXPECT_EQ(item.header_look, !button);
            EXPECT_EQ(item.selectable, !button);
            EXPECT_TRUE(item.decide_callback);
        }
        EXPECT_FALSE(menu->pending_selection());
        EXPECT_TRUE(menu->menu().decide_without_position);
        EXPECT_EQ(menu->priority(), 0x7FFF0002);

        notice->back_cancelled(input_info::device::key);
        step();
        ASSERT_EQ(current<opener_t>(), opener);
    }
}

// Every way out answers the notice's response (1 by default, or the
// parameter's) with the device, and ends with the decide sound; a notice
// pushed without its parameter shows the back row alone and answers 1.
TEST_F(NoticeStateTest, EveryWayOutAnswersTheResponse) {
    enum class way_t { button, row, decide_without_row, cancel_input, cancel_action };
    struct case_t {
        way_t way;
        std::int32_t response;
        bool has_param;
        std::vector<std::int32_t> sounds;
    };
    const std::vector<std::int32_t> decide_twice{sound_request_decide, sound_request_decide};
    const std::vector<std::int32_t> cancel_then_decide{sound_request_cancel, sound_request_decide};
    for (const case_t& c : {case_t{way_t::button, 1, true, decide_twice}, case_t{way_t::row, 1, true, decide_twice},
                            case_t{way_t::decide_without_row, 7, true, decide_twice},
                            case_t{way_t::cancel_input, 7, true, decide_twice},
                            case_t{way_t::cancel_action, 7, true, decide_twice},
                            case_t{way_t::button, 1, false, cancel_then_decide},
                            case_t{way_t::cancel_input, 1, false, cancel_then_decide}}) {
        SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(c.way) << " response " << c.response
                                        << " param " << c.has_param);
        std::shared_ptr<notice_state_t> notice;
        if (c.has_param) {
            notice_param_t param = notice_of(u"A/B/OK");
            param.response = static_cast<RESPONSE_ID>(c.response);
            notice = open(param);
        } else {
            opener->push_state(event_notice, Any::any_t(input_info::device::key));
            step();
            clear_sounds();
            notice = current<notice_state_t>();
        }
        ASSERT_TRUE(notice && notice->current_menu());
        const auto menu = notice->current_menu();
        if (!c.has_param) {
            ASSERT_EQ(menu->items().size(), 1u);
            EXPECT_EQ(text_of(*menu->items()[0]), u"Back");
            EXPECT_EQ(menu->items()[0]->color, globals::InterfacePalette(0)[palette_back]);
        }
        const std::int32_t last = static_cast<std::int32_t>(menu->items().size()) - 1;
        switch (c.way) {
        case way_t::button: menu->decide(true, wm::cell_t{0, last}, true); break;
        case way_t::row: menu->items()[0]->decide(-1); break;
        case way_t::decide_without_row: menu->decide(true, wm::cell_t{0, -1}, false); break;
        case way_t::cancel_input: menu->decide(false, wm::cell_t{0, -1}, false); break;
        case way_t::cancel_action: menu->cancel_callback()(-1); break;
        }
        step();
        ASSERT_EQ(current<opener_t>(), opener);
        EXPECT_EQ(param_response(opener->param()), static_cast<RESPONSE_ID>(c.response));
        const auto device = c.way == way_t::button ? input_info::device::mouse : input_info::device::none;
        EXPECT_EQ(param_device(opener->param()), static_cast<std::int32_t>(device));
        EXPECT_EQ(sounds(), c.sounds);
        clear_sounds();
    }
}

// A notice that is the machine's only state takes event_leave with its
// answer.
TEST_F(NoticeStateTest, WithNothingBelowTheNoticeLeavesWithItsAnswer) {
    auto leave_param = std::make_shared<Any::any_t>();
    machine->register_transition<void, opener_t>(event_leave, [this, leave_param](const Any::any_t& p) {
        *leave_param = p;
        return pre_shared::make_shared<opener_t>(std::weak_ptr<bridge_i>(bridge), p);
    });
    notice_param_t param = notice_of(u"OK");
    param.response = static_cast<RESPONSE_ID>(3);
    opener->change_state(event_notice, Any::any_t(result_pair_t(input_info::device::pad, Any::any_t(param))));
    step();
    const auto notice = current<notice_state_t>();
    ASSERT_TRUE(notice);
    ASSERT_EQ(machine->stack_size(), 0u);
    notice->back_cancelled(input_info::device::pad);
    step();
    EXPECT_TRUE(current<opener_t>());
    EXPECT_EQ(param_response(*leave_param), static_cast<RESPONSE_ID>(3));
    EXPECT_EQ(param_device(*leave_param), static_cast<std::int32_t>(input_info::device::pad));
}

// Position 0 puts the menu's top at 0, 1 its bottom at 720; 0.5 leaves it
// where the choice menu centred it. A menu as high as the screen stays at
// the top at any position.
TEST_F(NoticeStateTest, TheVerticalPositionPlacesTheMenu) {
    struct case_t {
        const char16_t* text;
        float position;
        bool odd_height;
    };
    // Four rows make an even height; three an odd one, whose centred top
    // (720 - h) x 0.5 would not be whole.
    for (const case_t c : {case_t{u"A/B/C/OK", 0.0f, false}, case_t{u"A/B/C/OK", 1.0f, false},
                           case_t{u"A/B/C/OK", 0.5f, false}, case_t{u"A/B/C/OK", 0.25f, false},
                           case_t{u"A/B/OK", 0.5f, true}, case_t{u"A/B/OK", 1.0f, true}}) {
        const float position = c.position;
        SCOPED_TRACE(testing::Message() << platform::text::utf16_to_utf8(c.text) << " at " << position);
        notice_param_t param = notice_of(c.text);
        param.vertical_position = position;
        const auto notice = open(param);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->vertical_position(), position);
        const auto menu = notice->current_menu();
        const widget::rect_t& centred = menu->area().rect;
        const widget::rect_t& rect = menu->get_rect();
        const float height = centred.bottom - centred.top;
        EXPECT_EQ(rect.bottom - rect.top, height);
        EXPECT_EQ(rect.left, centred.left);
        EXPECT_EQ(rect.right, centred.right);
        if (position == 0.5f) {
            EXPECT_EQ(rect, centred);
            if (c.odd_height) {
                EXPECT_NE((720.0f - height) * 0.5f, centred.top) << "the case needs an odd height";
            }
        } else {
            EXPECT_EQ(rect.top, (720.0f - height) * position);
        }
        if (position == 0.0f) {
            EXPECT_EQ(rect.top, 0.0f);
        }
        if (position == 1.0f) {
            EXPECT_EQ(rect.bottom, 720.0f);
        }
        notice->back_cancelled(input_info::device::key);
        step();
    }
    EXPECT_EQ(notice_top(720.0f, std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(notice_top(720.0f, 0.75f), 0.0f);
    EXPECT_EQ(notice_top(120.0f, 0.5f), 300.0f);
}

// The objects of the keep list live while the notice is paused under
// another screen and go when the notice is popped, even while the notice
// itself is still held. Resumed, the notice rebuilds its menu from the
// answer it was resumed with: the back row alone, still answering the
// notice's response.
TEST_F(NoticeStateTest, TheKeepListLivesUntilTheNoticeIsPopped) {
    auto widget = std::make_shared<wm::list_texts_t>();
    const std::weak_ptr<wm::list_texts_t> watched = widget;
    {
        notice_param_t param = notice_of(u"Kept/OK");
        param.keep_list.push_back(std::move(widget));
        const auto notice = open(param);
        ASSERT_TRUE(notice);
    }
    auto notice = current<notice_state_t>();
    EXPECT_FALSE(watched.expired());

    notice->push_state(event_push_opener, Any::any_t());
    step();
    ASSERT_TRUE(current<opener_t>());
    EXPECT_FALSE(watched.expired()) << "paused, not popped";
    current<opener_t>()->back_cancelled(input_info::device::key);
    step();
    ASSERT_EQ(current<notice_state_t>(), notice);
    EXPECT_EQ(notice->exit_keep_list().size(), 1u) << "listed once, though the menu was rebuilt";
    EXPECT_FALSE(watched.expired());
    const auto menu = notice->current_menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items().size(), 1u);
    EXPECT_EQ(text_of(*menu->items()[0]), u"Back");

    clear_sounds();
    menu->decide(true, wm::cell_t{0, 0}, false);
    step();
    ASSERT_EQ(current<opener_t>(), opener);
    EXPECT_EQ(param_response(opener->param()), notice_param_t::default_response);
    EXPECT_TRUE(watched.expired()) << "popped, though the notice is still held";
}

// Popped straight from its first entry, the notice lets the objects go
// with its exit, not with its last holder: its stored parameter gave them
// up.
TEST_F(NoticeStateTest, TheKeepListGoesAtThePopWhileTheNoticeIsStillHeld) {
    auto object = std::make_shared<int>(5);
    const std::weak_ptr<int> watched = object;
    notice_param_t param = notice_of(u"OK");
    param.keep_list.push_back(std::move(object));
    const auto notice = open(param);
    param.keep_list.clear();
    ASSERT_TRUE(notice);
    const auto* stored = notice->param().get_if<result_pair_t>()->second.get_if<notice_param_t>();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->keep_list.empty());
    EXPECT_EQ(notice->exit_keep_list().size(), 1u);

    notice->back_cancelled(input_info::device::key);
    step();
    ASSERT_EQ(current<opener_t>(), opener);
    EXPECT_TRUE(watched.expired());
}
