/*
 * Tests the dialog model without a window system: dialogs are built from templates, driven through
 * the dialog_input functions, and watched through the messages their procedures receive. Input
 * first changes the control and then notifies the procedure, so the tests check both the state and
 * the order of the messages. Timers move only when advance_timers is called, which makes their
 * results exact. Pages are dialogs owned by a parent and are told when they begin and end. The
 * remaining tests call lists, tabs, list views, progress bars and the number parser directly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog_model.h"

namespace {

using namespace platform;

TEST(DialogModel, TemplatesBuildADialogWithChildControls) {
    // Id 7 appears twice on purpose: lookup by id finds the earlier control, and the later one is
    // reached only by its position.
    static const control_template_t controls[] = {
        {6, window_class::button, u"&Yes", ws::visible | ws::tabstop | bs::pushbutton, {10, 50, 50, 14}},
        {7, window_class::button, u"&No", ws::visible | bs::defpushbutton},
        {1298, window_class::static_text, u"", ws::visible},
        {7, window_class::edit, u"second of the same id", 0},
    };
    const dialog_template_t t{138, ws::popup | ws::caption | ds::modalframe | ds::setfont, u"Confirm", u"Segoe UI",
                              9.0f, {0, 0, 200, 80}, controls};
    const auto dialog = build_dialog(t);
    EXPECT_EQ(dialog->resource(), 138);
    EXPECT_EQ(dialog->text(), u"Confirm");
    EXPECT_EQ(dialog->class_name(), window_class::dialog);
    EXPECT_FALSE(dialog->is_child());
    EXPECT_EQ(dialog->font().face, u"Segoe UI");
    EXPECT_FLOAT_EQ(dialog->font().points, 9.0f);
    EXPECT_EQ(dialog->rect().cx, 200);
    ASSERT_EQ(dialog->control_count(), 4u);

    control_t* yes = dialog->item(6);
    ASSERT_NE(yes, nullptr);
    EXPECT_TRUE(yes->is_child());
    // The style word also holds window bits such as visible and tabstop; the mask leaves the
    // button kind.
    EXPECT_EQ(yes->style() & bs::type_mask, bs::pushbutton);
    EXPECT_EQ(yes->rect().y, 50);
    EXPECT_EQ(dialog->item(7)->class_name(), window_class::button);  // the first of an id
    EXPECT_EQ(dialog->item(99), nullptr);
    EXPECT_EQ(dialog->control_at(3)->text(), u"second of the same id");
    // Four controls have positions 0 to 3, so 4 is outside and gives null, as an unknown id does.
    EXPECT_EQ(dialog->control_at(4), nullptr);

    yes->set_text(u"&Ja");
    EXPECT_EQ(dialog->item(6)->text(), u"&Ja");
    dialog->set_font({u"Arial", 10.5f, 700, 0});
    EXPECT_EQ(dialog->font().weight, 700);
    // With no neighbour given, the control goes behind the others and placed_after stays null.
    control_t& added = dialog->add_control(1300, window_class::edit, es::multiline, u"memo");
    EXPECT_EQ(dialog->item(1300), &added);
    EXPECT_EQ(dialog->control_at(4), &added);  // last in the z-order
    EXPECT_EQ(added.placed_after(), nullptr);

    // Placed after a control: right behind it, and it remembers where.
    control_t& beside = dialog->add_control(1301, window_class::button, bs::pushbutton, u"100 %", {}, yes);
    EXPECT_EQ(dialog->control_at(0), yes);
    EXPECT_EQ(dialog->control_at(1), &beside);
    EXPECT_EQ(beside.placed_after(), yes);
    // The insertion at position 1 pushed this control from 4 to 5. The references taken earlier
    // still name the same controls, so their addresses survive insertions.
    EXPECT_EQ(dialog->control_at(5), &added);
    // A control of another dialog places nothing: it goes last.
    const control_t stranger(1, window_class::button, 0, u"");
    control_t& last = dialog->add_control(1302, window_class::button, 0, u"", {}, &stranger);
    EXPECT_EQ(dialog->control_at(6), &last);
    EXPECT_EQ(last.placed_after(), nullptr);
}

}  // namespace

namespace {

using namespace platform;

TEST(DialogModel, ComboBoxHoldsLinesWithItemDataAndOneSelection) {
    static const control_template_t controls[] = {
        {1010, window_class::combo_box, u"", ws::visible | ws::vscroll},
        {1011, window_class::button, u"OK", ws::visible},
        {1012, u"COMBOBOX", u"", ws::visible},  // class names ignore case
    };
    const auto dialog = build_dialog({140, ws::popup, u"Options", u"Segoe UI", 9.0f, {}, controls});
    EXPECT_NE(dialog->combo_box(1012), nullptr);
    EXPECT_EQ(dialog->combo_box(1011), nullptr);  // not a combo box
    EXPECT_EQ(dialog->combo_box(99), nullptr);
    combo_box_t* box = dialog->combo_box(1010);
    ASSERT_NE(box, nullptr);
    // The typed lookup returns the same object as item(), so changes through either pointer are
    // seen through the other.
    EXPECT_EQ(box, dialog->item(1010));
    EXPECT_EQ(box->cur_sel(), combo_box_t::no_selection);

    EXPECT_EQ(box->add_string(u"Off"), 0);
    EXPECT_EQ(box->add_string(u"On"), 1);
    EXPECT_TRUE(box->set_item_data(1, 1012));
    EXPECT_FALSE(box->set_item_data(2, 7));
    EXPECT_EQ(box->item_data(0), 0);
    EXPECT_EQ(box->item_data(1), 1012);
    // A line outside the list reads as 0, just like a line whose data was never set, so the value
    // alone cannot tell them apart.
    EXPECT_EQ(box->item_data(2), 0);
    EXPECT_EQ(box->line_text(1), u"On");
    EXPECT_EQ(box->line_text(-1), u"");

    EXPECT_TRUE(box->set_cur_sel(1));
    EXPECT_EQ(box->cur_sel(), 1);
    EXPECT_FALSE(box->set_cur_sel(2));  // outside the list: nothing selected
    EXPECT_EQ(box->cur_sel(), combo_box_t::no_selection);
    // Selects a line again so that reset_content has a selection to drop.
    EXPECT_TRUE(box->set_cur_sel(0));

    box->reset_content();
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(box->cur_sel(), combo_box_t::no_selection);
    EXPECT_EQ(box->add_string(u"again"), 0);
}

}  // namespace

namespace {

using namespace platform;

// What a procedure saw: each message with its words, and for commands and
// notifications the sender.
struct seen_t {
    // One recorded message. The two notify fields stay 0 for other messages, which lets whole
    // records be compared with ==.
    std::uint32_t message;
    wparam_t wparam;
    lparam_t lparam;
    std::int32_t notify_id = 0, notify_code = 0;
    bool operator==(const seen_t&) const = default;
};

// Supplies a dialog with the control kinds that input can act on and a procedure that logs what it
// is sent. A test acts on dialog_ and then compares take() with the messages it expects; command()
// builds the expected record for a control.
class DialogDriver : public ::testing::Test {
protected:
    static constexpr std::uint32_t shown = ws::visible | ws::tabstop;
    static constexpr std::int32_t check_id = 10, three_id = 11, radio_a = 12, radio_b = 13, radio_c = 14,
                                  push_id = 15, close_id = 16, number_id = 20, slider_id = 30, combo_id = 40,
                                  list_id = 41, tabs_id = 50, split_id = 17;

    void SetUp() override {
        static const control_template_t controls[] = {
            {check_id, window_class::button, u"Check", shown | bs::autocheckbox},
            {three_id, window_class::button, u"Three", shown | bs::autothreestate},
            {radio_a, window_class::button, u"A", shown | ws::group | bs::autoradiobutton},
            {radio_b, window_class::button, u"B", shown | bs::autoradiobutton},
            {radio_c, window_class::button, u"C", shown | ws::group | bs::autoradiobutton},  // a group of its own
            {push_id, window_class::button, u"Push", shown | bs::pushbutton},
            {close_id, window_class::button, u"Close", shown | bs::defpushbutton},
            {split_id, window_class::button, u"Split", shown | bs::splitbutton},
            {number_id, window_class::edit, u"", shown | es::number},
            {slider_id, window_class::trackbar, u"", shown},
            {combo_id, window_class::combo_box, u"", shown},
            {list_id, window_class::list_box, u"", shown},
            {tabs_id, window_class::tab_control, u"", shown},
        };
        // The procedure is attached after the controls are built, so the log starts with the first
        // input of a test.
        dialog_ = build_dialog({131, ws::popup, u"Driven", u"Segoe UI", 9.0f, {}, controls});
        dialog_->set_procedure([this](dialog_t& d, std::uint32_t m, wparam_t w, lparam_t l) -> std::intptr_t {
            EXPECT_EQ(&d, dialog_.get());
            seen_t s{m, w, l};
            // The header behind lparam lives only during the call, so its id and code are copied
            // now.
            if (m == dm::notify) {
                s.notify_id = notify_header(l)->id_from;
                s.notify_code = notify_header(l)->code;
                EXPECT_EQ(notify_header(l)->from, d.item(s.notify_id));
            }
            seen_.push_back(s);
            return answer_;
        });
    }
    lparam_t at(std::int32_t id) const { return control_lparam(dialog_->item(id)); }
    seen_t command(std::int32_t id, std::uint32_t code) const {
        return {dm::command, make_wparam(static_cast<std::uint32_t>(id), code), at(id)};
    }
    // Empties the log as it returns it, so each comparison covers only what happened since the one
    // before.
    std::vector<seen_t> take() { return std::exchange(seen_, {}); }

    // Before the dialog, which tells its procedure when it goes.
    std::vector<seen_t> seen_;
    // The procedure's reply to each message. 1 means handled; a test sets 0 to see what the dialog
    // does by itself.
    std::intptr_t answer_ = 1;
    std::unique_ptr<dialog_t> dialog_;
};

TEST_F(DialogDriver, ButtonsChangeTheirStateThenTellTheProcedure) {
    using namespace dialog_input;
    ASSERT_TRUE(click(*dialog_, check_id));
    EXPECT_EQ(dialog_->button_state(check_id), bst::checked);
    EXPECT_EQ(take(), std::vector<seen_t>{command(check_id, bn::clicked)});
    ASSERT_TRUE(click(*dialog_, check_id));
    EXPECT_EQ(dialog_->button_state(check_id), bst::unchecked);

    // From unchecked, a three-state button goes to checked, then indeterminate, then back to
    // unchecked.
    std::vector<std::int32_t> states;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(click(*dialog_, three_id));
        states.push_back(dialog_->button_state(three_id));
    }
    EXPECT_EQ(states, (std::vector<std::int32_t>{bst::checked, bst::indeterminate, bst::unchecked}));

    // Radio buttons clear the others of their group only.
    ASSERT_TRUE(click(*dialog_, radio_c));
    // A group runs from a control with ws::group up to the next one that has it: A and B form one,
    // C starts another. C was clicked first so that the clicks on A and B have a chance to clear
    // it by mistake.
    ASSERT_TRUE(click(*dialog_, radio_a));
    ASSERT_TRUE(click(*dialog_, radio_b));
    EXPECT_EQ(dialog_->button_state(radio_a), bst::unchecked);
    EXPECT_EQ(dialog_->button_state(radio_b), bst::checked);
    EXPECT_EQ(dialog_->button_state(radio_c), bst::checked);

    // A push button keeps its state; it only commands.
    take();
    ASSERT_TRUE(click(*dialog_, push_id));
    EXPECT_EQ(dialog_->button_state(push_id), bst::unchecked);
    EXPECT_EQ(take(), std::vector<seen_t>{command(push_id, bn::clicked)});
}

TEST_F(DialogDriver, OnlyASplitButtonsArrowNotifiesItsDropDown) {
    using namespace dialog_input;
    // The arrow sends a notification and no command, so a procedure can tell it from a click on
    // the body.
    ASSERT_TRUE(drop_down(*dialog_, split_id));
    const std::vector<seen_t> seen = take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, dm::notify);
    EXPECT_EQ(seen[0].notify_id, split_id);
    EXPECT_EQ(seen[0].notify_code, bcn::dropdown);
    // Its body is a push button; other buttons have no arrow.
    ASSERT_TRUE(click(*dialog_, split_id));
    EXPECT_EQ(take(), std::vector<seen_t>{command(split_id, bn::clicked)});
    EXPECT_FALSE(drop_down(*dialog_, push_id));
    EXPECT_FALSE(drop_down(*dialog_, check_id));
    EXPECT_FALSE(drop_down(*dialog_, combo_id));
    // Disabling the split button refuses its arrow too, and nothing reaches the procedure.
    dialog_->enable_item(split_id, false);
    EXPECT_FALSE(drop_down(*dialog_, split_id));
    EXPECT_TRUE(seen_.empty());
}

TEST_F(DialogDriver, UnusableControlsRefuseInputAndSayNothing) {
    using namespace dialog_input;
    ASSERT_TRUE(dialog_->enable_item(check_id, false));
    EXPECT_TRUE(dialog_->item(check_id)->style() & ws::disabled);
    ASSERT_TRUE(dialog_->show_item(push_id, false));
    EXPECT_FALSE(dialog_->item(push_id)->visible());
    dialog_->enable_item(slider_id, false);
    dialog_->enable_item(tabs_id, false);
    // With a tab at index 0, the refusal below can only come from the disabled state, not from a
    // missing tab.
    dialog_->tab_control(tabs_id)->insert_item(0, u"only");

    EXPECT_FALSE(click(*dialog_, check_id));
    EXPECT_EQ(dialog_->button_state(check_id), bst::unchecked);
    EXPECT_FALSE(click(*dialog_, push_id));
    EXPECT_FALSE(click(*dialog_, 999));
    EXPECT_FALSE(click(*dialog_, number_id));  // not a button
    EXPECT_FALSE(type_text(*dialog_, check_id, u"1"));
    EXPECT_FALSE(slide(*dialog_, slider_id, 5));
    EXPECT_EQ(dialog_->trackbar(slider_id)->pos(), 0);
    // The combo box itself is usable; index 0 is refused because it has no line yet.
    EXPECT_FALSE(choose_item(*dialog_, combo_id, 0));  // an empty list
    EXPECT_FALSE(choose_tab(*dialog_, tabs_id, 0));
    EXPECT_TRUE(seen_.empty());

    dialog_->enable_item(check_id, true);
    // The same click that was refused above now works, since usability is looked up at the time of
    // the input.
    EXPECT_TRUE(click(*dialog_, check_id));
}

TEST_F(DialogDriver, TypingKeepsTheLimitAndTheNumberStyle) {
    using namespace dialog_input;
    dialog_->edit(number_id)->set_limit(3);
    // The limit of 3 cuts the five digits to "150" and the input still counts as accepted.
    ASSERT_TRUE(type_text(*dialog_, number_id, u"15099"));
    EXPECT_EQ(dialog_->item_text(number_id), u"150");
    // One call to type_text gives one update and then one change, however many characters it
    // carries.
    EXPECT_EQ(take(), (std::vector<seen_t>{command(number_id, en::update), command(number_id, en::change)}));
    // Text with a character other than a digit is refused whole: the 1 is not picked out of "1a",
    // and the old text stays.
    EXPECT_FALSE(type_text(*dialog_, number_id, u"1a"));
    EXPECT_FALSE(type_text(*dialog_, number_id, u"-1"));
    EXPECT_EQ(dialog_->item_text(number_id), u"150");
    EXPECT_TRUE(seen_.empty());
    // The program itself may set longer texts; a limit of 0 allows the most.
    dialog_->set_item_text(number_id, u"123456");
    EXPECT_EQ(dialog_->item_text(number_id), u"123456");
    dialog_->edit(number_id)->set_limit(0);
    EXPECT_EQ(dialog_->edit(number_id)->limit(), edit_t::no_limit);
    // The text reads as 123456, above the upper bound, so the bound comes back.
    EXPECT_EQ(dialog_->item_int(number_id, 0, 100), 100);
}

TEST_F(DialogDriver, SlidersTrackThenSettleInsideTheirRange) {
    using namespace dialog_input;
    trackbar_t& slider = *dialog_->trackbar(slider_id);
    slider.set_range(10, 50);
    EXPECT_EQ(slider.pos(), 10);  // moved inside the range
    // 70 lies above the range, so the slider stops at 50, and the message carries 50 rather than
    // the requested value.
    ASSERT_TRUE(drag_slider(*dialog_, slider_id, 70));
    EXPECT_EQ(slider.pos(), 50);
    // Letting go sends two messages, the final position and then the end of tracking, whose
    // position word is 0.
    ASSERT_TRUE(release_slider(*dialog_, slider_id));
    const lparam_t l = at(slider_id);
    EXPECT_EQ(take(), (std::vector<seen_t>{{dm::hscroll, make_wparam(tb::thumbtrack, 50), l},
                                           {dm::hscroll, make_wparam(tb::thumbposition, 50), l},
                                           {dm::hscroll, make_wparam(tb::endtrack, 0), l}}));
    // slide() is a drag and a release in one, hence three messages. -3 is below the range and
    // lands on 10.
    ASSERT_TRUE(slide(*dialog_, slider_id, -3));
    EXPECT_EQ(slider.pos(), 10);
    EXPECT_EQ(take().size(), 3u);
    // The style is read when the message is sent, so switching to vertical turns hscroll into
    // vscroll.
    slider.set_style(slider.style() | tbs::vert);
    ASSERT_TRUE(drag_slider(*dialog_, slider_id, 20));
    EXPECT_EQ(take().at(0).message, dm::vscroll);
    // Returns the position actually taken, 50 for a request of 99; a progress bar's set_pos
    // returns the previous one instead.
    EXPECT_EQ(slider.set_pos(99), 50);
    // The position was 50, so besides swapping the ends this pulls it down to 40.
    slider.set_range(40, 30);  // put in order
    EXPECT_EQ(slider.range_min(), 30);
    EXPECT_EQ(slider.range_max(), 40);
    EXPECT_EQ(slider.pos(), 40);
}

TEST_F(DialogDriver, ChoosingLinesAndTabsNotifies) {
    using namespace dialog_input;
    // Both kinds are driven through their shared item_list_t interface; only the notification code
    // differs.
    for (const std::int32_t id : {combo_id, list_id}) {
        item_list_t& list = *dialog_->item_list(id);
        list.add_string(u"one");
        list.add_string(u"two");
        ASSERT_TRUE(choose_item(*dialog_, id, 1));
        EXPECT_EQ(list.cur_sel(), 1);
        // A line past the end is refused and the selection stays, whereas set_cur_sel on the box
        // itself would clear it.
        EXPECT_FALSE(choose_item(*dialog_, id, 2));
        EXPECT_EQ(list.cur_sel(), 1);
    }
    // Just one command per list: adding lines and the refused choice sent nothing.
    EXPECT_EQ(take(), (std::vector<seen_t>{command(combo_id, cbn::selchange), command(list_id, lbn::selchange)}));

    tab_control_t& tabs = *dialog_->tab_control(tabs_id);
    for (const char16_t* label : {u"Volume", u"Message", u"Voice"}) tabs.insert_item(tabs.count(), label);
    // set_cur_sel on tabs returns the earlier selection, so this also shows that inserting tabs
    // selects none of them.
    EXPECT_EQ(tabs.set_cur_sel(0), tab_control_t::no_selection);
    ASSERT_TRUE(choose_tab(*dialog_, tabs_id, 2));
    EXPECT_EQ(tabs.cur_sel(), 2);
    const lparam_t any = 0;
    std::vector<seen_t> got = take();
    // The recorded lparam pointed to a header that is gone by now; setting it to 0 lets the other
    // fields be compared.
    for (seen_t& s : got) s.lparam = any;  // the header lives only while it is sent
    // selchanging comes before selchange. The procedure answered 1 to both, and the tab changed
    // all the same.
    const std::vector<seen_t> notified{{dm::notify, tabs_id, any, tabs_id, tcn::selchanging},
                                       {dm::notify, tabs_id, any, tabs_id, tcn::selchange}};
    EXPECT_EQ(got, notified);
    // Choosing the current tab succeeds without a message, so true does not imply that the
    // procedure was called.
    EXPECT_TRUE(choose_tab(*dialog_, tabs_id, 2));  // already chosen: nothing to say
    EXPECT_FALSE(choose_tab(*dialog_, tabs_id, 3));
    EXPECT_TRUE(seen_.empty());
}

TEST_F(DialogDriver, EnterEscapeAndTheCloseBox) {
    using namespace dialog_input;
    // Enter acts as a click on the close button, so the command carries that control's lparam; the
    // one from Escape has 0.
    press_enter(*dialog_);  // the default push button
    press_escape(*dialog_);  // no control 2: the command comes alone
    EXPECT_EQ(take(), (std::vector<seen_t>{command(close_id, bn::clicked),
                                           {dm::command, make_wparam(dlgid::cancel, bn::clicked), 0}}));
    // A greyed default button: Enter does nothing, OK included.
    dialog_->enable_item(close_id, false);
    // A disabled default button still counts as the default, which keeps Enter from turning into
    // OK.
    press_enter(*dialog_);
    EXPECT_TRUE(take().empty());
    // Without a default button, Enter is OK.
    dialog_->item(close_id)->set_style(dialog_->item(close_id)->style() & ~bs::type_mask);
    press_enter(*dialog_);
    EXPECT_EQ(take(), (std::vector<seen_t>{{dm::command, make_wparam(dlgid::ok, bn::clicked), 0}}));

    // answer_ is 1 here, so the procedure has dealt with the close message and no Cancel follows.
    close_box(*dialog_);  // handled
    EXPECT_EQ(take(), (std::vector<seen_t>{{dm::close, 0, 0}}));
    answer_ = 0;
    close_box(*dialog_);  // not handled: Cancel
    EXPECT_EQ(take(), (std::vector<seen_t>{{dm::close, 0, 0},
                                           {dm::command, make_wparam(dlgid::cancel, bn::clicked), 0}}));
}

TEST_F(DialogDriver, TimersFireOncePerDuePeriod) {
    dialog_->set_timer(3, 10);
    dialog_->set_timer(7, 0);  // at least 10 ms
    dialog_->advance_timers(9);
    EXPECT_TRUE(seen_.empty());
    dialog_->advance_timers(1);
    // A timer message carries the id in wparam; timers due in the same call are reported in the
    // order they were set.
    EXPECT_EQ(take(), (std::vector<seen_t>{{dm::timer, 3, 0}, {dm::timer, 7, 0}}));
    // 95 ms cover nine periods of 10 ms, yet each timer sends one message.
    dialog_->advance_timers(95);  // missed periods are not made up
    EXPECT_EQ(take().size(), 2u);
    // The time is now 105 ms and the next multiple of 10 is 110, so 5 ms are enough. Counting anew
    // from 105 would have needed 10.
    dialog_->advance_timers(5);  // 105 + 5: the remainder counted on
    EXPECT_EQ(take().size(), 2u);

    EXPECT_TRUE(dialog_->kill_timer(7));
    EXPECT_FALSE(dialog_->kill_timer(7));
    // Setting a known id replaces its timer; with the old 10 ms period the next 50 ms would have
    // fired it.
    dialog_->set_timer(3, 100);  // restarted with the new period
    dialog_->advance_timers(50);
    EXPECT_TRUE(seen_.empty());

    std::vector<std::uintptr_t> called;
    // Id 0 asks the dialog to pick a free id, which is returned and is not 0. With a callback, the
    // call replaces the timer message.
    const std::uintptr_t own = dialog_->set_timer(0, 100, [&](dialog_t& d, std::uintptr_t id) {
        called.push_back(id);
        d.kill_timer(3);  // killed before its turn: it does not fire
    });
    EXPECT_NE(own, 0u);
    EXPECT_NE(dialog_->set_timer(0, 100), own);
    // Setting timer 3 anew clears the 50 ms it had counted and puts its turn behind the callback's
    // timer, so it is due in the same call but can still be killed first.
    dialog_->kill_timer(3);
    dialog_->set_timer(3, 100);
    dialog_->advance_timers(100);
    EXPECT_EQ(called, std::vector<std::uintptr_t>{own});
    EXPECT_FALSE(dialog_->has_timer(3));
    for (const seen_t& s : take()) EXPECT_NE(s.wparam, 3u);  // the other own timer fired as a message
}

TEST_F(DialogDriver, PagesLiveFromTheirInitToTheirDestroy) {
    std::vector<std::string> events;
    // Makes a procedure that logs under the given name. The name is copied into it because the
    // parameter is gone once the factory returns, while events is shared by both pages.
    const auto page_proc = [&events](std::string name) {
        return [&events, name](dialog_t& d, std::uint32_t m, wparam_t w, lparam_t l) -> std::intptr_t {
            if (m == dm::initdialog) events.push_back(name + " init " + std::to_string(l));
            if (m == dm::destroy) events.push_back(name + " destroy");
            if (m == dm::timer) events.push_back(name + " timer " + std::to_string(w));
            // d is the page itself, so ending it marks only the page and leaves the parent
            // running.
            if (m == dm::command) d.end(5);  // a page's end stops nothing
            return 1;
        };
    };
    static const control_template_t page_controls[] = {{1, window_class::button, u"OK", ws::visible}};
    const dialog_template_t page{143, ws::child, u"", u"Segoe UI", 9.0f, {}, page_controls};

    // add_page sends initdialog before it returns, passing the last argument as lparam; this is
    // where "first init 41012" comes from.
    dialog_t& first = dialog_->add_page(build_dialog(page), page_proc("first"), 41012);
    EXPECT_EQ(first.parent(), dialog_.get());
    // A control belongs to the page it sits on, not to the dialog around it, so its commands go to
    // the page's procedure.
    EXPECT_EQ(first.item(1)->parent(), &first);
    dialog_t& second = dialog_->add_page(build_dialog(page), page_proc("second"), 41015);
    EXPECT_EQ(dialog_->page_count(), 2u);
    second.set_timer(3, 10);
    // Advancing the parent also advances the timers of its pages, so the page's timer fires
    // without a call on the page.
    dialog_->advance_timers(10);
    dialog_input::click(first, 1);
    EXPECT_TRUE(first.ended());
    EXPECT_FALSE(dialog_->ended());

    // Destroying a page sends it a destroy message and frees it; first must not be used as a
    // dialog afterwards. The next call passes only its address, which no longer matches a page.
    EXPECT_TRUE(dialog_->destroy_page(&first));
    EXPECT_FALSE(dialog_->destroy_page(&first));
    EXPECT_EQ(dialog_->page_count(), 1u);
    // A dialog that was never added is refused and left alone.
    dialog_t other(1, 0, u"", {});
    EXPECT_FALSE(dialog_->destroy_page(&other));

    // Takes the page that is still there along, so "second destroy" is logged without a
    // destroy_page call.
    dialog_->destroy();
    EXPECT_TRUE(dialog_->destroyed());
    EXPECT_EQ(dialog_->page_count(), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"first init 41012", "second init 41015", "second timer 3",
                                                "first destroy", "second destroy"}));
    // The dialog was told first, and nothing reaches it afterwards.
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_.back().message, dm::destroy);
    take();
    // answer_ is 1, so a result of 0 shows that the procedure was not called.
    EXPECT_EQ(dialog_->send(dm::command, 1, 0), 0);
    dialog_->destroy();
    EXPECT_TRUE(seen_.empty());
}

// The settings dialog's shape: the tab's notification destroys the shown
// page and makes the next, from inside the parent's procedure.
TEST(DialogModel, APageMayBeReplacedWhileItsParentIsNotified) {
    static const control_template_t controls[] = {{1270, window_class::tab_control, u"", ws::visible}};
    auto dialog = build_dialog({131, ws::popup, u"", u"", 9.0f, {}, controls});
    // Points to the page on show without owning it; make_page renews it each time a page is
    // replaced.
    dialog_t* shown = nullptr;
    std::vector<std::intptr_t> made, gone;
    const auto make_page = [&](dialog_t& parent, std::intptr_t tab) {
        // The page logs its own tab number, copied into its procedure, when it begins and when it
        // is destroyed.
        shown = &parent.add_page(std::make_unique<dialog_t>(143, ws::child, u"", dialog_font_t{}),
                                 [&made, &gone, tab](dialog_t&, std::uint32_t m, wparam_t, lparam_t) -> std::intptr_t {
                                     if (m == dm::initdialog) made.push_back(tab);
                                     if (m == dm::destroy) gone.push_back(tab);
                                     return 0;
                                 },
                                 0);
    };
    dialog->set_procedure([&](dialog_t& d, std::uint32_t m, wparam_t, lparam_t l) -> std::intptr_t {
        // selchanging is let through: the page is swapped only once the new tab is selected,
        // because make_page is given cur_sel().
        if (m == dm::notify && notify_header(l)->code == tcn::selchange) {
            d.destroy_page(shown);
            make_page(d, d.tab_control(1270)->cur_sel());
        }
        return 0;
    });
    tab_control_t& tabs = *dialog->tab_control(1270);
    // The third argument is a value stored with the tab: 41012 + 2 gives the 41014 checked below.
    for (int i = 0; i < 3; ++i) tabs.insert_item(i, u"tab", 41012 + i);
    EXPECT_EQ(tabs.item_param(2), 41014);
    // Selecting from code sends no notification, so the first page has to be made by hand on the
    // next line.
    tabs.set_cur_sel(0);
    make_page(*dialog, 0);
    ASSERT_TRUE(dialog_input::choose_tab(*dialog, 1270, 2));
    ASSERT_TRUE(dialog_input::choose_tab(*dialog, 1270, 1));
    // Destroyed here and not at the end of the scope: made and gone are declared after dialog and
    // would be gone before it, while the last page still writes to gone.
    dialog.reset();  // destroyed with the last page
    EXPECT_EQ(made, (std::vector<std::intptr_t>{0, 2, 1}));
    EXPECT_EQ(gone, (std::vector<std::intptr_t>{0, 2, 1}));
}

TEST(DialogModel, ListsInsertDeleteAndFindKeepingTheSelection) {
    list_box_t list(1, window_class::list_box, 0, u"");
    for (const char16_t* s : {u"alpha", u"Beta", u"gamma"}) list.add_string(s);
    list.set_cur_sel(1);
    EXPECT_EQ(list.insert_string(0, u"first"), 0);
    EXPECT_EQ(list.cur_sel(), 2);  // still "Beta"
    // -1 appends. The list is now first, alpha, Beta, gamma, last, so the new line has index 4.
    EXPECT_EQ(list.insert_string(-1, u"last"), 4);
    // An index past the end is refused here, while a tab control appends in that case.
    EXPECT_EQ(list.insert_string(9, u"nowhere"), item_list_t::no_selection);
    // The search starts behind the given line, so -1 covers the list from its top. Case is
    // ignored, but the whole text must match.
    EXPECT_EQ(list.find_string_exact(-1, u"BETA"), 2);
    EXPECT_EQ(list.find_string_exact(2, u"beta"), 2);  // round from the top again
    EXPECT_EQ(list.find_string_exact(-1, u"bet"), item_list_t::no_selection);
    // Returns the number of lines left, not an index. The selection follows its line from 2 to 1.
    EXPECT_EQ(list.delete_string(0), 4);
    EXPECT_EQ(list.cur_sel(), 1);
    // This is the selected line itself, so the selection goes away instead of moving to a
    // neighbour.
    EXPECT_EQ(list.delete_string(1), 3);
    EXPECT_EQ(list.cur_sel(), item_list_t::no_selection);
    EXPECT_EQ(list.delete_string(3), item_list_t::no_selection);
    EXPECT_EQ(list.line_text(2), u"last");

    tab_control_t tabs(2, window_class::tab_control, 0, u"");
    // Tabs treat -1 as an error, unlike insert_string above.
    EXPECT_EQ(tabs.insert_item(-1, u"no"), tab_control_t::no_selection);
    EXPECT_EQ(tabs.insert_item(5, u"b", 20), 0);  // past the end: appended
    EXPECT_EQ(tabs.set_cur_sel(0), tab_control_t::no_selection);
    // The new tab takes index 0, and the selection moves to 1 to stay on the tab it was on, which
    // keeps its parameter 20.
    EXPECT_EQ(tabs.insert_item(0, u"a", 10), 0);
    EXPECT_EQ(tabs.cur_sel(), 1);
    // An index outside the tabs returns no_selection and leaves the current tab selected.
    EXPECT_EQ(tabs.set_cur_sel(7), tab_control_t::no_selection);
    EXPECT_EQ(tabs.cur_sel(), 1);
    EXPECT_EQ(tabs.item_text(0), u"a");
    EXPECT_EQ(tabs.item_param(1), 20);
    tabs.delete_all_items();
    EXPECT_EQ(tabs.cur_sel(), tab_control_t::no_selection);
}

TEST(DialogModel, AReportListViewKeepsColumnsAndRowsInStep) {
    const control_template_t controls[] = {{7, u"syslistview32", u"", lvs::report | lvs::singlesel}};
    const auto dialog = build_dialog({1, 0, u"", u"", 9, {}, controls});
    list_view_t* view = dialog->list_view(7);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->report_view());
    // A row may exist before the columns do; its text is held as column 0.
    EXPECT_EQ(view->insert_item(0, u"before any column"), 0);
    EXPECT_EQ(view->item_text(0, 0), u"before any column");
    EXPECT_EQ(view->insert_column(0, {u"Name", 120}), 0);
    EXPECT_EQ(view->insert_column(9, {u"Value", 40}), 1);  // past the end: appended
    EXPECT_EQ(view->insert_column(0, {u"No.", 0}), 0);     // the rows' texts move with their columns
    EXPECT_EQ(view->insert_column(-1, {u"x", 1}), list_view_t::none);
    // The new column at 0 pushed the text to index 1 and is itself empty in the existing row.
    EXPECT_EQ(view->item_text(0, 1), u"before any column");
    EXPECT_EQ(view->item_text(0, 0), u"");
    ASSERT_NE(view->column(0), nullptr);
    EXPECT_EQ(view->column(0)->width, 0);
    EXPECT_TRUE(view->set_column_width(0, 30));
    EXPECT_EQ(view->column(0)->width, 30);
    EXPECT_FALSE(view->set_column_width(3, 30));
    EXPECT_EQ(view->column(3), nullptr);

    EXPECT_EQ(view->insert_item(-1, u"no"), list_view_t::none);
    // With one row present, 5 is past the end, so the row is appended and its real index, 1, is
    // returned.
    EXPECT_EQ(view->insert_item(5, u"1"), 1);
    EXPECT_TRUE(view->set_item_text(1, 2, u"42"));
    EXPECT_FALSE(view->set_item_text(1, 3, u"no column"));
    EXPECT_FALSE(view->set_item_text(2, 0, u"no row"));
    EXPECT_EQ(view->item_text(1, 2), u"42");
    // Reading outside the table gives an empty text, while writing there returns false.
    EXPECT_EQ(view->item_text(1, 7), u"");
    EXPECT_EQ(view->item_text(-1, 0), u"");
    view->delete_all_items();
    EXPECT_EQ(view->item_count(), 0);
    // Removing the rows leaves the columns and their layout in place.
    EXPECT_EQ(view->column_count(), 3);
}

TEST(DialogModel, ControlsKeepTheirKindsStateAndDataByClass) {
    // The class name, compared without case, decides which kind of object is built, and the typed
    // lookups return null for another kind.
    static const control_template_t controls[] = {
        {1, u"edit", u"", 0},       {2, u"MSCTLS_TRACKBAR32", u"", 0}, {3, window_class::list_box, u"", 0},
        {4, window_class::tab_control, u"", 0}, {5, window_class::static_text, u"", 0},
    };
    auto dialog = build_dialog({1, 0, u"", u"", 9.0f, {}, controls});
    EXPECT_NE(dialog->edit(1), nullptr);
    EXPECT_NE(dialog->trackbar(2), nullptr);
    EXPECT_NE(dialog->list_box(3), nullptr);
    EXPECT_EQ(dialog->combo_box(3), nullptr);
    // item_list accepts list boxes as well as combo boxes, whereas combo_box above refuses a list
    // box.
    EXPECT_NE(dialog->item_list(3), nullptr);
    EXPECT_NE(dialog->tab_control(4), nullptr);
    EXPECT_EQ(dialog->edit(5), nullptr);
    EXPECT_EQ(dialog->edit(1)->limit(), edit_t::default_limit);

    control_t& label = *dialog->item(5);
    EXPECT_FALSE(label.has_tooltip());
    label.set_tooltip(u"");
    // An empty tooltip is still a tooltip. tooltip() reads as empty in both cases, so only
    // has_tooltip() tells them apart.
    EXPECT_TRUE(label.has_tooltip());
    label.set_tooltip(u"Louder");
    EXPECT_EQ(label.tooltip(), u"Louder");
    label.clear_tooltip();
    EXPECT_EQ(label.tooltip(), u"");
    label.set_user_data(0x1234);
    EXPECT_EQ(label.user_data(), 0x1234);
    label.set_rect({1, 2, 3, 4});
    EXPECT_EQ(label.rect(), (dialog_rect_t{1, 2, 3, 4}));

    EXPECT_TRUE(dialog->set_item_int(5, -42));
    EXPECT_EQ(dialog->item_text(5), u"-42");
    // The text -42 is a valid number below the range, so the lower bound is returned.
    EXPECT_EQ(dialog->item_int(5, -10, 10), -10);
    EXPECT_FALSE(dialog->set_item_int(99, 1));
    // A missing control gives nullopt instead of a bound, so a caller can tell it from a small
    // number.
    EXPECT_EQ(dialog->item_int(99, 0, 1), std::nullopt);
    EXPECT_FALSE(dialog->check_button(99, bst::checked));
    EXPECT_EQ(dialog->button_state(99), bst::unchecked);
    // The check state is not tied to the button class: this control is a static text.
    EXPECT_TRUE(dialog->check_button(5, bst::indeterminate));
    EXPECT_EQ(dialog->button_state(5), bst::indeterminate);
}

TEST(DialogModel, AProgressBarStaysInsideItsRange) {
    static const control_template_t controls[] = {{1, u"msctls_progress32", u"", 0}, {2, window_class::static_text, u"", 0}};
    auto dialog = build_dialog({1, 0, u"", u"", 9.0f, {}, controls});
    ASSERT_NE(dialog->progress(1), nullptr);
    EXPECT_EQ(dialog->progress(2), nullptr);
    progress_t& bar = *dialog->progress(1);
    // Returns the position before the call, here the starting 0.
    EXPECT_EQ(bar.set_pos(60), 0);
    bar.set_range(1000, 0);  // put in order
    EXPECT_EQ(bar.range_min(), 0);
    EXPECT_EQ(bar.range_max(), 1000);
    // The old position 60 was inside the new range and so was kept; 250 of 1000 is then a fraction
    // of 0.25.
    EXPECT_EQ(bar.set_pos(250), 60);
    EXPECT_FLOAT_EQ(bar.fraction(), 0.25f);
    (void)bar.set_pos(1200);
    EXPECT_EQ(bar.pos(), 1000);
    bar.set_range(0, 500);  // the position follows into the range
    EXPECT_EQ(bar.pos(), 500);
    // Both ends are equal, so there is no span to divide by and the fraction is 0.
    bar.set_range(7, 7);
    EXPECT_FLOAT_EQ(bar.fraction(), 0.0f);
}

TEST(DialogModel, TypedNumbersStopAtTheirBoundsNeverWrap) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // Leading blanks, a sign and leading zeros are accepted, but the rest must be digits to the
    // end, so "12a" and "1 2" give nullopt. Values past 64 bits stop at the nearest limit:
    // 9223372036854775808 is one too many and gives the maximum.
    const struct {
        std::u16string_view text;
        std::optional<std::int64_t> number;
    } cases[] = {
        {u"0", 0},
        {u"  42", 42},
        {u"-7", -7},
        {u"+5", 5},
        {u"007", 7},
        {u"99999999999", 99999999999},
        {u"9223372036854775807", most},
        {u"9223372036854775808", most},
        {u"99999999999999999999999", most},
        {u"-9223372036854775808", least},
        {u"-9223372036854775809", least},
        {u"-99999999999999999999999", least},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u" ", std::nullopt},
        {u"12a", std::nullopt},
        {u"1 2", std::nullopt},
        {u"4294967296x", std::nullopt},
    };
    // The texts are plain ASCII, so copying them unit by unit into a narrow string is enough for
    // the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(parse_dialog_number(c.text), c.number) << std::string(c.text.begin(), c.text.end());

    dialog_t dialog(1, 0, u"", {});
    dialog.add_control(1, window_class::edit, 0, u"99999999999");
    // 99999999999 exceeds 32 bits and still comes back as the upper bound, 255.
    EXPECT_EQ(dialog.item_int(1, 0, 255), 255);
    dialog.set_item_text(1, u"150");
    EXPECT_EQ(dialog.item_int(1, 0, 100), 100);
    dialog.set_item_text(1, u"-3");
    EXPECT_EQ(dialog.item_int(1, 0, 100), 0);
}

}  // namespace
