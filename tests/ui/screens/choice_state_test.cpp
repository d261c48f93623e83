#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/scene_core.h"
#include "ui/battle_texts.h"
#include "ui/menu/widgets.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/list_state.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;

constexpr EVENT event_push_choice = static_cast<EVENT>(10);
constexpr EVENT event_push_empty = static_cast<EVENT>(11);
constexpr EVENT event_push_list = static_cast<EVENT>(12);

class scene_t final : public core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// What the probe screens do beyond their rows: the row the cursor starts
// on, and whether customize_back_item gives the back row an action that
// only records its argument.
struct probe_setup_t {
    std::int32_t cursor = -1;
    bool own_back_action = false;
    std::vector<std::int32_t>* back_calls = nullptr;
};

void customize(const probe_setup_t& setup, std::function<void(std::int32_t)>& action) {
    if (!setup.own_back_action) return;
    action = [calls = setup.back_calls](std::int32_t button) { calls->push_back(button); };
}

// A choice screen of `rows` rows ("Row 1" …), with or without a back row.
class probe_choice_t final : public choice_state_t {
public:
    probe_choice_t(const std::shared_ptr<probe_choice_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param,
                   std::int32_t cancel_button, std::int32_t rows, bool back, probe_setup_t setup = {})
        : choice_state_t(self, std::move(bridge), param, cancel_button), rows_(rows), back_(back), setup_(setup) {}

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t& cursor) override {
        for (std::int32_t i = 1; i <= rows_; ++i) {
            const std::string text = "Row " + std::to_string(i);
            auto item = wm::make_choice_item(text_holder_t(shared_string_t(text.c_str())), 0, nullptr);
            item->user_value_1 = i;
            items.push_back(std::move(item));
        }
        cursor = setup_.cursor;
    }
    void customize_back_item(wm::choice_item_t& back, const Any::any_t&) override {
        customize(setup_, back.decide_callback);
    }
    bool has_back_item() override { return back_; }

private:
    std::int32_t rows_;
    bool back_;
    probe_setup_t setup_;
};

// A list screen of two columns and two rows whose back label goes into
// column 1.
// decide_entry opens the menu with the keep mode given (-1: the state's
// own).
class probe_list_t final : public list_state_t {
public:
    probe_list_t(const std::shared_ptr<probe_list_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param,
                 std::int32_t keep_mode = -1, probe_setup_t setup = {})
        : list_state_t(self, std::move(bridge), param), keep_mode_(keep_mode), setup_(setup) {}

    std::int32_t decide_entry(bool, const Any::any_t&, std::int32_t& keep_mode) override {
        if (keep_mode_ != -1) keep_mode = keep_mode_;
        return decision_open_menu;
    }

protected:
    void fill_columns(wm::list_columns_t& columns, const Any::any_t&) override {
        columns = wm::construct_list_columns(2);
        columns[0].width = 6;
        columns[1].width = 4;
    }
    std::int32_t fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) override {
        for (std::int32_t i = 1; i <= 2; ++i) {
            auto row = std::make_shared<wm::list_item_t>(std::vector<std::u16string>{u"Name", u"9"});
            row->user_value_1 = i;
            rows.push_back(std::move(row));
        }
        cursor = setup_.cursor;
        return 1;
    }
    void customize_back_item(wm::list_item_t& back, const Any::any_t&) override {
        customize(setup_, back.decide_callback);
    }

private:
    std::int32_t keep_mode_;
    probe_setup_t setup_;
};

struct back_text_t final : battle_text_service_t {
    text_holder_t back{shared_string_t("Back")};
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        return group == interface_text_group && id == text_id_back && index == 0 ? &back : nullptr;
    }
};

// A device, a scene, a test bridge and its screen machine with the probe
// screens registered for pushes from any state.
class ChoiceStateTest : public WidgetMenuTest {
protected:
    void SetUp() override {
        WidgetMenuTest::SetUp();
        core = pre_shared::make_shared<scene_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        make_machine();
    }
    void TearDown() override {
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        BattleTextService.uninstall();
        WidgetMenuTest::TearDown();
    }

    void register_push(EVENT event, std::int32_t rows, bool back) {
        machine->register_transition<void, probe_choice_t>(event, [this, rows, back](const Any::any_t& p) {
            return pre_shared::make_shared<probe_choice_t>(std::weak_ptr<bridge_i>(bridge), p, cancel_flag, rows, back);
        });
    }
    template <typename State>
    std::shared_ptr<State> start() {
        if constexpr (std::is_same_v<State, probe_list_t>)
            machine->initialize<probe_list_t>([this](const Any::any_t& p) {
                return pre_shared::make_shared<probe_list_t>(std::weak_ptr<bridge_i>(bridge), p, list_keep_mode, setup);
            });
        else
            machine->initialize<probe_choice_t>([this](const Any::any_t& p) {
                return pre_shared::make_shared<probe_choice_t>(std::weak_ptr<bridge_i>(bridge), p, cancel_flag, 3, true,
                                                               setup);
            });
        step();
        return current<State>();
    }
    void step() { machine->advance(inputter::state_t()); }
    template <typename State>
    std::shared_ptr<State> current() const {
        return std::dynamic_pointer_cast<State>(machine->current_state());
    }
    std::vector<std::int32_t> sounds() const {
        return dynamic_cast<sound_effect_t&>(*bridge->sound_player()).queue();
    }

    // A new machine on the same bridge, for the next case of a table.
    void make_machine() {
        machine = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, "Camp");
        register_push(event_push_choice, 3, true);
        register_push(event_push_empty, 0, false);
        machine->register_transition<void, probe_list_t>(event_push_list, [this](const Any::any_t& p) {
            return pre_shared::make_shared<probe_list_t>(std::weak_ptr<bridge_i>(bridge), p, list_keep_mode, setup);
        });
    }
    void restart() {
        machine->shutdown(true);
        make_machine();
    }

    std::shared_ptr<scene_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<screen_machine_t> machine;
    std::int32_t cancel_flag = 0;
    std::int32_t list_keep_mode = -1;
    probe_setup_t setup;
};

std::u16string text_of(const wm::choice_item_t& item) { return std::u16string(item.text.wide().view()); }

}  // namespace

// Each screen's menu draws above those below it: over two stacked states at
// 0x7FFF0003; a paused choice screen's menu is gone.
TEST_F(ChoiceStateTest, AMenuOverTwoStackedStatesDrawsAtTheThirdOrder) {
    const auto first = start<probe_choice_t>();
    ASSERT_TRUE(first && first->current_menu());
    EXPECT_EQ(first->current_menu()->priority(), 0x7FFF0001);
    EXPECT_EQ(first->current_menu()->depth(), 1.0f);

    first->push_state(event_push_choice, Any::any_t());
    step();
    current<probe_choice_t>()->push_state(event_push_choice, Any::any_t());
    step();
    const auto third = current<probe_choice_t>();
    ASSERT_TRUE(third && third->current_menu());
    EXPECT_EQ(machine->stack_size(), 2u);
    EXPECT_EQ(third->current_menu()->priority(), 0x7FFF0003);
    EXPECT_FALSE(first->current_menu()) << "keep mode 1: the menu dies with the pause";
}

// The back row: last in the camp (and in the battle without the flag),
// labelled from the battle texts; in the battle with the flag an on-screen
// cancel button instead.
TEST_F(ChoiceStateTest, TheBackRowOrTheCancelButtonByModeAndFlag) {
    struct case_t {
        bool battle;
        std::int32_t flag;
        bool texts;
        bool back_row;
    };
    for (const case_t c : {case_t{true, 1, true, false}, case_t{false, 1, true, true}, case_t{true, 0, true, true},
                           case_t{false, 0, false, true}}) {
        SCOPED_TRACE(testing::Message() << "battle " << c.battle << " flag " << c.flag << " texts " << c.texts);
        bridge->battle = c.battle;
        cancel_flag = c.flag;
        if (c.texts)
            BattleTextService.install(std::make_shared<back_text_t>());
        else
            BattleTextService.uninstall();
        const auto state = start<probe_choice_t>();
        const auto menu = state->current_menu();
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->items().size(), c.back_row ? 4u : 3u);
        EXPECT_EQ(text_of(*menu->items()[2]), u"Row 3");
        EXPECT_EQ(menu->button() != nullptr, !c.back_row);
        ASSERT_TRUE(menu->cancel_callback()) << "cancelling goes back either way";
        if (c.back_row) {
            const auto& back = *menu->items().back();
            EXPECT_EQ(text_of(back), c.texts ? u"Back" : u"");
            EXPECT_EQ(back.color, globals::InterfacePalette(0)[palette_back]);
            EXPECT_EQ(state->find_choice(back.serial).get(), &back);
        }
        restart();
    }
}

// Choosing the back row through the menu goes back to the screen below
// with the cancel sound; the menu's button number gives the device: the
// pointer's alternate decide is the mouse, a key or pad decide no device.
TEST_F(ChoiceStateTest, TheBackRowGoesBackWithTheDeviceOfTheMenusButton) {
    const auto first = start<probe_choice_t>();
    for (const bool alternate : {true, false}) {
        SCOPED_TRACE(alternate ? "alternate" : "plain");
        first->push_state(event_push_choice, Any::any_t());
        step();
        const auto second = current<probe_choice_t>();
        ASSERT_TRUE(second && second != first && second->current_menu());
        const auto menu = second->current_menu();
        menu->decide(true, wm::cell_t{0, static_cast<std::int32_t>(menu->items().size()) - 1}, alternate);
        step();
        EXPECT_EQ(current<probe_choice_t>(), first);
        EXPECT_EQ(param_device(first->param()),
                  static_cast<std::int32_t>(alternate ? input_info::device::mouse : input_info::device::none));
        EXPECT_EQ(sounds(), std::vector<std::int32_t>{sound_request_cancel});
        ASSERT_TRUE(first->current_menu()) << "rebuilt on resume";
        bridge->sound_player()->request(sound_request_clear);
    }
}

// A dialog pushed over a choice screen: the menu goes, its view is kept, and
// the menu rebuilt when the dialog answers shows that view.
TEST_F(ChoiceStateTest, ADialogOverAChoiceScreenLeavesTheRebuiltMenuOnItsSavedView) {
    const auto screen = start<probe_choice_t>();
    ASSERT_TRUE(screen->current_menu());
    wm::view_t view;
    view.first_visible = {0, 2};
    view.scroll[1] = 48.0f;
    view.user_value = 3;
    screen->current_menu()->set_pending_view(view);

    screen->push_state(event_push_choice, Any::any_t());
    step();
    const auto dialog = current<probe_choice_t>();
    ASSERT_NE(dialog, screen);
    EXPECT_FALSE(screen->current_menu());
    ASSERT_TRUE(screen->saved_view());
    EXPECT_EQ(screen->saved_view()->first_visible.row, 2);

    dialog->back_with_response(static_cast<RESPONSE_ID>(7), input_info::device::pad);
    step();
    ASSERT_EQ(current<probe_choice_t>(), screen);
    EXPECT_EQ(param_response(screen->param()), static_cast<RESPONSE_ID>(7));
    const auto rebuilt = screen->current_menu();
    ASSERT_TRUE(rebuilt);
    ASSERT_TRUE(rebuilt->pending_view());
    EXPECT_EQ(rebuilt->pending_view()->first_visible.row, 2);
    EXPECT_EQ(rebuilt->pending_view()->scroll[1], 48.0f);
    EXPECT_EQ(rebuilt->pending_view()->user_value, 3);
    EXPECT_FALSE(screen->saved_view()) << "the copy is handed over";
}

// A screen whose menu cannot be made (no rows at all) goes back cancelled at
// once, with the refused sound after the cancel.
TEST_F(ChoiceStateTest, AMenuThatCannotBeMadeGoesBackCancelledWithTheRefusedSound) {
    const auto first = start<probe_choice_t>();
    first->push_state(event_push_empty, Any::any_t(input_info::device::mouse));
    step();
    step();
    EXPECT_EQ(current<probe_choice_t>(), first);
    EXPECT_EQ(param_device(first->param()), static_cast<std::int32_t>(input_info::device::mouse));
    EXPECT_EQ(sounds(), (std::vector<std::int32_t>{sound_request_cancel, sound_request_refused}));
}

// A list screen: in the camp the back row is last with its label in the
// column fill_rows answered; in the battle there is none and the menu has a
// cancel button. Keep mode 0: the menu stays alive under a dialog and is
// replaced on resume.
TEST_F(ChoiceStateTest, AListScreensBackRowAndHeldMenu) {
    BattleTextService.install(std::make_shared<back_text_t>());
    for (const bool battle : {false, true}) {
        SCOPED_TRACE(battle ? "battle" : "camp");
        bridge->battle = battle;
        const auto list = start<probe_list_t>();
        ASSERT_TRUE(list);
        const auto menu = list->current_menu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->priority(), 0x7FFF0001);
        EXPECT_EQ(menu->button() != nullptr, battle);
        ASSERT_EQ(menu->row_count(), battle ? 2u : 3u);
        if (!battle) {
            const auto* back = dynamic_cast<const wm::list_item_t*>(menu->item_at({0, 2}).first);
            ASSERT_TRUE(back);
            ASSERT_EQ(back->size(), 2u);
            EXPECT_EQ((*back)[0], u"");
            EXPECT_EQ((*back)[1], u"Back");
        }
        EXPECT_EQ(list->find_row(2).get(), menu->item_at({0, 1}).first);
        EXPECT_EQ(list->held_menu(0), menu);

        list->push_state(event_push_choice, Any::any_t());
        step();
        EXPECT_EQ(list->current_menu(), menu) << "alive under the dialog";
        current<probe_choice_t>()->back_cancelled(input_info::device::key);
        step();
        ASSERT_EQ(current<probe_list_t>(), list);
        EXPECT_NE(list->current_menu(), menu);
        EXPECT_EQ(list->held_menu(0), list->current_menu());

        restart();
    }
}

// A list screen whose decide_entry switches to keep mode 1 holds its menu
// only until the pause: under a dialog it is gone, and the resume builds
// another.
TEST_F(ChoiceStateTest, AListMenuOpenedWithKeepModeOneDiesAtThePause) {
    list_keep_mode = 1;
    const auto list = start<probe_list_t>();
    ASSERT_TRUE(list && list->current_menu());
    EXPECT_EQ(list->held_menu(1), list->current_menu());
    EXPECT_FALSE(list->held_menu(0));

    list->push_state(event_push_choice, Any::any_t());
    step();
    EXPECT_FALSE(list->current_menu());
    EXPECT_FALSE(list->held_menu(1));
    current<probe_choice_t>()->back_cancelled(input_info::device::key);
    step();
    ASSERT_EQ(current<probe_list_t>(), list);
    EXPECT_TRUE(list->current_menu());
    EXPECT_EQ(list->held_menu(1), list->current_menu());
}

// A list menu kept alive under a dialog: its cancel action, its cancel
// button and its back row do nothing while the state is paused (they would
// otherwise pop the dialog); once resumed, the new menu's cancel goes back.
TEST_F(ChoiceStateTest, AListMenuUnderADialogDoesNotMoveThePausedState) {
    for (const bool battle : {false, true}) {
        SCOPED_TRACE(battle ? "battle" : "camp");
        bridge->battle = battle;
        const auto first = start<probe_choice_t>();
        first->push_state(event_push_list, Any::any_t());
        step();
        const auto list = current<probe_list_t>();
        ASSERT_TRUE(list);
        list->push_state(event_push_choice, Any::any_t());
        step();
        const auto dialog = current<probe_choice_t>();
        const auto menu = list->current_menu();
        ASSERT_TRUE(menu && dialog != first);
        ASSERT_TRUE(menu->cancel_callback());

        menu->cancel_callback()(-1);
        if (battle) {
            ASSERT_TRUE(menu->button());
            menu->button()->clicked();
        } else {
            menu->decide(true, wm::cell_t{0, 2}, false);
        }
        step();
        EXPECT_EQ(current<probe_choice_t>(), dialog);
        EXPECT_TRUE(sounds().empty());

        dialog->back_cancelled(input_info::device::key);
        step();
        ASSERT_EQ(current<probe_list_t>(), list);
        bridge->sound_player()->request(sound_request_clear);
        list->current_menu()->cancel_callback()(0);
        step();
        EXPECT_EQ(current<probe_choice_t>(), first);
        EXPECT_EQ(sounds(), std::vector<std::int32_t>{sound_request_cancel});
        bridge->sound_player()->request(sound_request_clear);
        restart();
    }
}

// The cursor fill_choices or fill_rows answers becomes the menu's pending
// selection; -1 leaves none. A back action that customize_back_item puts in
// is the one the cancel action calls.
TEST_F(ChoiceStateTest, TheCursorAndACustomizedBackAction) {
    std::vector<std::int32_t> calls;
    for (const std::int32_t cursor : {-1, 1}) {
        SCOPED_TRACE(cursor);
        setup = probe_setup_t{cursor, true, &calls};
        const auto choice = start<probe_choice_t>();
        ASSERT_TRUE(choice->current_menu());
        const auto& choice_selection = choice->current_menu()->pending_selection();
        EXPECT_EQ(choice_selection.has_value(), cursor != -1);
        if (choice_selection) {
            EXPECT_EQ(choice_selection->cell.row, cursor);
        }
        calls.clear();
        choice->current_menu()->cancel_callback()(-1);
        EXPECT_EQ(calls, std::vector<std::int32_t>{-1});

        choice->push_state(event_push_list, Any::any_t());
        step();
        const auto list = current<probe_list_t>();
        ASSERT_TRUE(list && list->current_menu());
        const auto& list_selection = list->current_menu()->pending_selection();
        EXPECT_EQ(list_selection.has_value(), cursor != -1);
        if (list_selection) {
            EXPECT_EQ(list_selection->cell.row, cursor);
        }
        calls.clear();
        list->current_menu()->cancel_callback()(0);
        EXPECT_EQ(calls, std::vector<std::int32_t>{0});
        step();
        EXPECT_EQ(current<probe_list_t>(), list) << "the customized action does not go back";
        restart();
    }
}

// on_accept gives the toolkit's top-level container the decided focus
// state while the menu lives, and does nothing once it is gone; the finds
// answer empty on a gone menu.
TEST_F(ChoiceStateTest, AcceptAndFindOnALiveAndAGoneMenu) {
    auto& focus = menu2::CWidgets::GetTopLevel()->focus_state;
    const std::int32_t focus_before = focus;
    list_keep_mode = 1;
    const auto choice = start<probe_choice_t>();
    ASSERT_TRUE(choice->current_menu());
    const std::uint32_t serial = choice->current_menu()->items()[0]->serial;
    EXPECT_TRUE(choice->find_choice(serial));
    focus = 0;
    choice->on_accept(Any::any_t());
    EXPECT_EQ(focus, 2);

    // The list over it: the choice menu dies with the pause.
    choice->push_state(event_push_list, Any::any_t());
    step();
    const auto list = current<probe_list_t>();
    ASSERT_TRUE(list && list->current_menu());
    focus = 0;
    choice->on_accept(Any::any_t());
    EXPECT_EQ(focus, 0);
    EXPECT_FALSE(choice->find_choice(serial));
    choice->refresh_choices();

    EXPECT_TRUE(list->find_row(1));
    list->on_accept(Any::any_t());
    EXPECT_EQ(focus, 2);

    // A dialog over the list: its keep-mode-1 menu dies as well.
    list->push_state(event_push_choice, Any::any_t());
    step();
    ASSERT_FALSE(list->current_menu());
    focus = 0;
    list->on_accept(Any::any_t());
    EXPECT_EQ(focus, 0);
    EXPECT_FALSE(list->find_row(1));
    list->refresh_rows();
    focus = focus_before;
}

// Handing the held menus over appends two entries, the keep-mode-0 menu
// and then the keep-mode-1 menu, an empty one for an empty slot, and
// remembers the view (forgets it once the menu is gone). Taking them back
// removes the last two entries and keeps each only when it is a list menu.
TEST_F(ChoiceStateTest, HandingTheHeldMenusOverAndTakingThemBack) {
    const auto list = start<probe_list_t>();
    auto menu = list->current_menu();
    ASSERT_TRUE(menu);
    const auto foreign = std::make_shared<wm::list_texts_t>();

    base_ui_state_ex::menu_queue_t queue{foreign};
    list->hand_over_menus(queue, true);
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0], foreign);
    EXPECT_EQ(queue[1], menu);
    EXPECT_FALSE(queue[2]) << "the empty keep-mode-1 slot keeps its place";
    EXPECT_FALSE(list->held_menu(0));
    EXPECT_FALSE(list->held_menu(1));
    EXPECT_TRUE(list->saved_view());

    list->hand_over_menus(queue, false);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0], foreign);
    EXPECT_EQ(list->held_menu(0), menu);
    EXPECT_FALSE(list->held_menu(1));

    // A foreign entry where the keep-mode-1 menu belongs is dropped from
    // the queue but not taken; the list menu before it is.
    list->hand_over_menus(queue, true);  // empties the holders
    queue = {menu, foreign};
    list->hand_over_menus(queue, false);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(list->held_menu(0), menu);
    EXPECT_FALSE(list->held_menu(1));

    // Swapped: the list menu last is the keep-mode-1 menu.
    list->hand_over_menus(queue, true);
    queue = {foreign, menu};
    list->hand_over_menus(queue, false);
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(list->held_menu(0));
    EXPECT_EQ(list->held_menu(1), menu);

    // Once nothing holds the menu, a hand-over forgets the saved view.
    list->hand_over_menus(queue, true);
    queue.clear();
    menu.reset();
    ASSERT_FALSE(list->current_menu());
    list->hand_over_menus(queue, true);
    EXPECT_FALSE(list->saved_view());
    EXPECT_EQ(queue.size(), 2u);
}

// The default list rectangle: centred 291 wide at (494, 168), its height
// shrinking with the display scale between two bounds.
TEST(ListStateRect, TheDefaultRectangleByDisplayScale) {
    struct case_t {
        double scale;
        float height;
    };
    for (const case_t c : {case_t{1.0, 13.7f * 24 + 21}, case_t{1.25, 13.6f * 24 + 21}, case_t{2.0, 13.5f * 24 + 21},
                           case_t{0.5, 13.7f * 24 + 21}}) {
        const widget::rect_t r = list_rect_at_scale(c.scale);
        EXPECT_EQ(r.left, 494.0f);
        EXPECT_EQ(r.top, 168.0f);
        EXPECT_EQ(r.right - r.left, 291.0f);
        EXPECT_NEAR(r.bottom - r.top, c.height, 1e-3) << c.scale;
    }
    const widget::rect_t& d = default_list_rect();
    EXPECT_EQ(d.left, 494.0f);
    EXPECT_EQ(d.top, 168.0f);
    EXPECT_EQ(d.right - d.left, 291.0f);
    EXPECT_EQ(&default_list_rect(), &d) << "computed once";
}
