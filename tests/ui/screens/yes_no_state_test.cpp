#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "olib/input_info.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/scene_core.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"
#include "ui/battle_texts.h"
#include "ui/screens/yes_no_state.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;
using device_t = input_info::device;

constexpr EVENT event_push_screen = static_cast<EVENT>(10);
constexpr RESPONSE_ID answer_yes = static_cast<RESPONSE_ID>(7);
constexpr RESPONSE_ID answer_no = static_cast<RESPONSE_ID>(8);
constexpr std::int32_t text_id_question = 30;

class scene_t final : public core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// The asking screen (also pushed over a dialog as "another dialog"): one
// row; the answers reach it as its parameter when it resumes.
class screen_t final : public choice_state_t {
public:
    screen_t(const std::shared_ptr<screen_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
        : choice_state_t(self, std::move(bridge), param, 0) {}

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t&) override {
        items.push_back(wm::make_choice_item(text_holder_t(shared_string_t("Ask")), 0, nullptr));
    }
};

struct texts_t final : battle_text_service_t {
    text_holder_t question{shared_string_t("Sell it?")};
    text_holder_t yes{shared_string_t("Yes")};
    text_holder_t no{shared_string_t("No")};
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        if (group != interface_text_group || index != 0) return nullptr;
        if (id == text_id_question) return &question;
        if (id == text_id_yes) return &yes;
        if (id == text_id_no) return &no;
        return nullptr;
    }
};

std::u16string text_of(const wm::choice_item_t& item) { return std::u16string(item.text.wide().view()); }

// A device, a scene core (whose inputter container is the current one), a
// test bridge and its machine, the asking screen first and the dialogs
// registered from any state. Keys are pressed in DIApplication's tables as
// the shell's poll lands them.
class YesNoStateTest : public WidgetMenuTest {
protected:
    void SetUp() override {
        WidgetMenuTest::SetUp();
        globals::InitInterfacePalettes();
        BattleTextService.install(std::make_shared<texts_t>());
        clear_keys();
        core = pre_shared::make_shared<scene_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        machine = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, "Camp");
        machine->register_transition<void, yes_no_state_t>(event_yes_no, [this](const Any::any_t& p) {
            return pre_shared::make_shared<yes_no_state_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        machine->register_transition<void, yes_no_cancel_state_t>(event_yes_no_cancel, [this](const Any::any_t& p) {
            return pre_shared::make_shared<yes_no_cancel_state_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        machine->register_transition<void, screen_t>(event_push_screen, [this](const Any::any_t& p) {
            return pre_shared::make_shared<screen_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        machine->initialize<screen_t>([this](const Any::any_t& p) {
            return pre_shared::make_shared<screen_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        step();
        screen = current<screen_t>();
        ASSERT_TRUE(screen);
    }
    void TearDown() override {
        machine->shutdown(true);
        screen.reset();
        machine.reset();
        bridge.reset();
        core.reset();
        clear_keys();
        BattleTextService.uninstall();
        WidgetMenuTest::TearDown();
    }

    static void clear_keys() {
        std::memset(DIApplication.keys, 0, sizeof DIApplication.keys);
        std::memset(DIApplication.previous_keys, 0, sizeof DIApplication.previous_keys);
    }
    // The next step's key table: the keys held so far stay held, these
    // go down.
    static void press(std::initializer_list<std::uint8_t> keys) {
        DIApplication.BeginStep();
        for (const std::uint8_t key : keys) DIApplication.keys[key] = 0x80;
    }
    // The core's input walk with unconsumed input; false when a node took it.
    bool input() {
        inputter::state_t s;
        s.input_accepted = true;
        input_info::dispatch_input(core->inputters(), s);
        return s.input_accepted;
    }
    void step() { machine->advance(inputter::state_t()); }
    template <typename State>
    std::shared_ptr<State> current() const {
        return std::dynamic_pointer_cast<State>(machine->current_state());
    }
    std::vector<std::int32_t> sounds() const { return dynamic_cast<sound_effect_t&>(*bridge->sound_player()).queue(); }
    void clear_sounds() { bridge->sound_player()->request(sound_request_clear); }

    std::shared_ptr<yes_no_state_t> open(const yes_no_param_t& param) {
        screen->open_yes_no(param, device_t::pad);
        step();
        clear_sounds();
        return current<yes_no_state_t>();
    }
    template <typename Param>
    void push_dialog(EVENT event, const Param& param) {
        screen->push_state(event, Any::any_t(result_pair_t(device_t::pad, Any::any_t(param))));
        step();
        clear_sounds();
    }

    std::shared_ptr<scene_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<screen_machine_t> machine;
    std::shared_ptr<screen_t> screen;
};

// How a dialog is left.
enum class way_t { first_row, second_row, back_row, cancel, key_y, key_n };

class YesNoWays : public YesNoStateTest {
protected:
    // Leaves the current dialog by `way`, then steps the machine.
    void leave_by(way_t way) {
        const auto state = std::dynamic_pointer_cast<choice_state_t>(machine->current_state());
        ASSERT_TRUE(state && state->current_menu());
        const auto menu = state->current_menu();
        const auto last_row = static_cast<std::int32_t>(menu->items().size()) - 1;
        switch (way) {
            case way_t::first_row:
                menu->decide(true, wm::cell_t{0, 0}, false);
                break;
            case way_t::second_row:
                menu->decide(true, wm::cell_t{0, 1}, false);
                break;
            case way_t::back_row:
                menu->decide(true, wm::cell_t{0, last_row}, true);
                break;
            case way_t::cancel:
                menu->cancel_callback()(-1);
                break;
            case way_t::key_y:
            case way_t::key_n: {
                press({way == way_t::key_y ? yes_no_state_t::key_yes : yes_no_state_t::key_no});
                EXPECT_FALSE(input()) << "the key consumes the input";
                break;
            }
        }
        step();
        clear_keys();
    }
};

// The dialogs' headers, read through their hook.
template <typename Dialog>
class header_probe_t final : public Dialog {
public:
    // A dialog that is a node takes its node base from the most derived
    // class.
    header_probe_t(const std::shared_ptr<header_probe_t>& self, std::weak_ptr<bridge_i> bridge,
                   const Any::any_t& param) requires std::is_base_of_v<UpdateV2::node_t, Dialog>
        : UpdateV2::node_t(self), Dialog(self, std::move(bridge), param) {}
    header_probe_t(const std::shared_ptr<header_probe_t>& self, std::weak_ptr<bridge_i> bridge,
                   const Any::any_t& param) requires(!std::is_base_of_v<UpdateV2::node_t, Dialog>)
        : Dialog(self, std::move(bridge), param) {}
    using Dialog::fill_header;
};

}  // namespace

// The yes/no dialog with a question made from a text id (the no answer
// response_no) and without a parameter: every way out, its answer, device
// and sound. Only the yes row and Y answer the yes response; without a
// parameter the yes row answers no too, while Y answers 6.
TEST_F(YesNoWays, TheYesNoDialogsAnswers) {
    struct case_t {
        bool with_param;
        way_t way;
        RESPONSE_ID response;
        device_t device;
        std::int32_t sound;
    };
    const std::int32_t decide = sound_request_decide, cancel = sound_request_cancel;
    for (const case_t c : {
             case_t{true, way_t::first_row, answer_yes, device_t::none, decide},
             case_t{true, way_t::back_row, response_no, device_t::mouse, cancel},
             case_t{true, way_t::cancel, response_no, device_t::none, cancel},
             case_t{true, way_t::key_y, answer_yes, device_t::key, decide},
             case_t{true, way_t::key_n, response_no, device_t::key, decide},
             case_t{false, way_t::first_row, response_no, device_t::none, decide},
             case_t{false, way_t::back_row, response_no, device_t::mouse, cancel},
             case_t{false, way_t::cancel, response_no, device_t::none, cancel},
             case_t{false, way_t::key_y, yes_no_state_t::default_yes_response, device_t::key, decide},
             case_t{false, way_t::key_n, response_no, device_t::key, decide},
         }) {
        SCOPED_TRACE(testing::Message() << "param " << c.with_param << " way " << static_cast<int>(c.way));
        if (c.with_param) {
            open(yes_no_param_t(text_id_question, answer_yes));
        } else {
            screen->push_with_device(event_yes_no, device_t::pad);
            step();
            clear_sounds();
        }
        ASSERT_TRUE(current<yes_no_state_t>());
        leave_by(c.way);
        ASSERT_EQ(current<screen_t>(), screen);
        EXPECT_EQ(param_response(screen->param()), c.response);
        EXPECT_EQ(param_device(screen->param()), static_cast<std::int32_t>(c.device));
        EXPECT_EQ(sounds(), std::vector<std::int32_t>{c.sound});
        clear_sounds();
    }
}

// What the dialog shows: the question as the header in its colour, the yes
// row and the no button from the parameter, the cursor on the yes row; the
// default rows without a parameter, and no header.
TEST_F(YesNoStateTest, TheQuestionTheRowsAndTheCursor) {
    yes_no_param_t param(text_id_question, answer_yes);
    param.no_text = shared_wstring_t(u"Keep it");
    param.no_colour = 0xFF112233u;
    const auto dialog = open(param);
    ASSERT_TRUE(dialog && dialog->current_menu());
    auto menu = dialog->current_menu();
    ASSERT_EQ(menu->items().size(), 2u);
    EXPECT_EQ(text_of(*menu->items()[0]), u"Yes");
    EXPECT_EQ(menu->items()[0]->color, globals::InterfacePalette(0)[palette_value]);
    EXPECT_EQ(text_of(*menu->items()[1]), u"Keep it");
    EXPECT_EQ(menu->items()[1]->color, 0xFF112233u);
    ASSERT_TRUE(menu->pending_selection());
    EXPECT_EQ(menu->pending_selection()->cell.row, 0);
    EXPECT_EQ(dialog->yes_response(), answer_yes);
    EXPECT_EQ(dialog->no_response(), response_no);
    EXPECT_TRUE(menu->area().has_header);

    dialog->back_cancelled(device_t::key);
    step();
    screen->push_with_device(event_yes_no, device_t::key);
    step();
    ASSERT_TRUE(current<yes_no_state_t>() && current<yes_no_state_t>()->current_menu());
    menu = current<yes_no_state_t>()->current_menu();
    EXPECT_FALSE(menu->area().has_header);
    ASSERT_EQ(menu->items().size(), 2u);
    EXPECT_EQ(text_of(*menu->items()[0]), u"Yes");
    EXPECT_FALSE(menu->pending_selection()) << "without a parameter the cursor is left alone";
}

// The header is the question in the question colour, for both dialogs;
// none without a question or without a parameter.
TEST_F(YesNoStateTest, TheHeaderIsTheQuestion) {
    yes_no_param_t yes_no(text_id_question, answer_yes);
    yes_no.question_colour = 0xFF010203u;
    yes_no_cancel_param_t yes_no_cancel;
    yes_no_cancel.question = shared_wstring_t(u"Sell it?");
    yes_no_cancel.question_colour = 0xFF010203u;
    yes_no_param_t no_question(shared_wstring_t(), answer_yes);
    const auto pair = [](const Any::any_t& inner) { return Any::any_t(result_pair_t(device_t::key, inner)); };
    const std::weak_ptr<bridge_i> weak(bridge);
    const auto yes_no_probe = pre_shared::make_shared<header_probe_t<yes_no_state_t>>(weak, Any::any_t());
    const auto cancel_probe = pre_shared::make_shared<header_probe_t<yes_no_cancel_state_t>>(weak, Any::any_t());
    struct case_t {
        const char* name;
        choice_state_t* dialog;
        Any::any_t param;
        bool present;
    };
    for (const case_t& c : {case_t{"yes/no", yes_no_probe.get(), pair(Any::any_t(yes_no)), true},
                            case_t{"yes/no/cancel", cancel_probe.get(), pair(Any::any_t(yes_no_cancel)), true},
                            case_t{"no question", yes_no_probe.get(), pair(Any::any_t(no_question)), false},
                            case_t{"no parameter", yes_no_probe.get(), Any::any_t(device_t::key), false},
                            case_t{"other dialog's", cancel_probe.get(), pair(Any::any_t(yes_no)), false}}) {
        SCOPED_TRACE(c.name);
        wm::choice_header_t header;
        if (auto* p = dynamic_cast<header_probe_t<yes_no_state_t>*>(c.dialog))
            p->fill_header(header, c.param);
        else
            dynamic_cast<header_probe_t<yes_no_cancel_state_t>&>(*c.dialog).fill_header(header, c.param);
        EXPECT_EQ(header.present, c.present);
        if (c.present) {
            EXPECT_EQ(std::u16string(header.text.wide().view()), u"Sell it?");
            EXPECT_EQ(header.color, 0xFF010203u);
        }
    }
}

// A key held since before the dialog opened does not answer; a press that
// begins while it is current does.
TEST_F(YesNoStateTest, YHeldFromBeforeOpeningDoesNothing) {
    press({yes_no_state_t::key_yes});
    const auto dialog = open(yes_no_param_t(text_id_question, answer_yes));
    ASSERT_TRUE(dialog && dialog->keys_attached());
    press({});
    EXPECT_TRUE(input()) << "held, not pressed: the input stays unconsumed";
    step();
    EXPECT_EQ(current<yes_no_state_t>(), dialog);

    DIApplication.keys[yes_no_state_t::key_yes] = 0;
    press({});
    press({yes_no_state_t::key_yes});
    EXPECT_FALSE(input());
    step();
    EXPECT_EQ(current<screen_t>(), screen);
    EXPECT_EQ(param_response(screen->param()), answer_yes);
}

// The key node is attached only while the dialog is current: paused under
// another dialog, Y does nothing; resumed it answers again; at exit it is
// detached. The parameter's keep list lives under the dialog above.
TEST_F(YesNoStateTest, TheKeysActOnlyWhileTheDialogIsCurrent) {
    auto kept = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = kept;
    yes_no_param_t param(shared_wstring_t(u"Sure?"), answer_yes, answer_no);
    param.keep_list.push_back(std::move(kept));
    auto dialog = open(param);
    param.keep_list.clear();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->keys_attached());
    const auto in_container = [&] {
        bool found = false;
        core->inputters().visit([&](inputter::node_t& node) { found = found || &node == dialog.get(); });
        return found;
    };
    EXPECT_TRUE(in_container());

    dialog->push_state(event_push_screen, Any::any_t());
    step();
    ASSERT_TRUE(current<screen_t>());
    EXPECT_FALSE(dialog->keys_attached());
    EXPECT_FALSE(in_container());
    EXPECT_FALSE(watch.expired());
    press({yes_no_state_t::key_yes});
    EXPECT_TRUE(input());
    step();
    ASSERT_TRUE(current<screen_t>());
    EXPECT_NE(current<screen_t>(), screen) << "the dialog above is still current";

    current<screen_t>()->back_cancelled(device_t::key);
    step();
    ASSERT_EQ(current<yes_no_state_t>(), dialog);
    EXPECT_TRUE(dialog->keys_attached());
    // Resumed, the dialog's parameter is the answer from above: only the
    // exit keep list holds the object now.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(dialog->exit_keep_list().size(), 1u);
    EXPECT_EQ(dialog->yes_response(), answer_yes) << "the answers are taken on first entry and kept";
    EXPECT_EQ(dialog->no_response(), answer_no);
    press({yes_no_state_t::key_no});
    EXPECT_FALSE(input());
    step();
    ASSERT_EQ(current<screen_t>(), screen);
    EXPECT_EQ(param_response(screen->param()), answer_no);
    EXPECT_FALSE(dialog->keys_attached());
    EXPECT_FALSE(in_container());
    EXPECT_TRUE(watch.expired()) << "released at exit, while the dialog object still lives";
}

// The yes/no/cancel dialog holds its parameter's keep list from its first
// entry until it exits, across a pause under another dialog.
TEST_F(YesNoStateTest, TheYesNoCancelDialogKeepsItsListUntilExit) {
    auto kept = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = kept;
    {
        yes_no_cancel_param_t param;
        param.keep_list.push_back(std::move(kept));
        push_dialog(event_yes_no_cancel, param);
    }
    const auto dialog = current<yes_no_cancel_state_t>();
    ASSERT_TRUE(dialog);
    dialog->push_state(event_push_screen, Any::any_t());
    step();
    ASSERT_TRUE(current<screen_t>());
    current<screen_t>()->back_cancelled(device_t::key);
    step();
    ASSERT_EQ(current<yes_no_cancel_state_t>(), dialog);
    EXPECT_FALSE(watch.expired()) << "only the exit keep list holds it after the resume";
    EXPECT_EQ(dialog->exit_keep_list().size(), 1u);

    dialog->back_cancelled(device_t::key);
    step();
    ASSERT_EQ(current<screen_t>(), screen);
    EXPECT_TRUE(watch.expired()) << "released at exit, while the dialog object still lives";
}

// The cursor starts on the row the parameter names, in both dialogs.
TEST_F(YesNoStateTest, TheCursorStartsOnTheParametersRow) {
    yes_no_param_t yes_no(text_id_question, answer_yes);
    yes_no.cursor = 1;
    const auto dialog = open(yes_no);
    ASSERT_TRUE(dialog && dialog->current_menu());
    ASSERT_TRUE(dialog->current_menu()->pending_selection());
    EXPECT_EQ(dialog->current_menu()->pending_selection()->cell.row, 1) << "the no button";
    dialog->back_cancelled(device_t::key);
    step();
    ASSERT_EQ(current<screen_t>(), screen);

    for (const std::int32_t row : {1, 2}) {
        SCOPED_TRACE(row);
        yes_no_cancel_param_t yes_no_cancel;
        yes_no_cancel.cursor = row;
        push_dialog(event_yes_no_cancel, yes_no_cancel);
        const auto cancel_dialog = current<yes_no_cancel_state_t>();
        ASSERT_TRUE(cancel_dialog && cancel_dialog->current_menu());
        ASSERT_TRUE(cancel_dialog->current_menu()->pending_selection());
        EXPECT_EQ(cancel_dialog->current_menu()->pending_selection()->cell.row, row);
        cancel_dialog->back_cancelled(device_t::key);
        step();
        ASSERT_EQ(current<screen_t>(), screen);
    }
}

// Without a current inputter container the failure is logged, the keys do
// nothing, and the menu still answers.
TEST_F(YesNoStateTest, WithoutAnInputterContainerOnlyTheMenuAnswers) {
    const std::weak_ptr<inputter::container_t> container = core->inputter_container();
    core.reset();
    ASSERT_TRUE(container.expired());
    ASSERT_EQ(UpdateV2::find_inputter_container(), nullptr);
    olib_test::log_capture_t capture;
    const auto dialog = open(yes_no_param_t(shared_wstring_t(u"Sure?"), answer_yes, answer_no));
    ASSERT_TRUE(dialog && dialog->current_menu());
    EXPECT_FALSE(dialog->keys_attached());
    // The inputter's line (the draw nodes log theirs under another line).
    const std::u16string line = u"olib\\oclUpdateV2(309): error: Container not found.";
    EXPECT_NE(capture.file_text().find(line), std::u16string::npos) << "logged";

    dialog->current_menu()->decide(true, wm::cell_t{0, 0}, false);
    step();
    ASSERT_EQ(current<screen_t>(), screen);
    EXPECT_EQ(param_response(screen->param()), answer_yes);
}

// Y and N pressed in one step answer once, yes. A key pressed in the step
// in which a row was already chosen is consumed but leaves that answer
// alone (the machine refuses a second transition while one waits).
TEST_F(YesNoStateTest, OneAnswerPerStep) {
    open(yes_no_param_t(shared_wstring_t(u"Sure?"), answer_yes, answer_no));
    press({yes_no_state_t::key_yes, yes_no_state_t::key_no});
    EXPECT_FALSE(input());
    step();
    ASSERT_EQ(current<screen_t>(), screen);
    EXPECT_EQ(param_response(screen->param()), answer_yes);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{sound_request_decide});
    clear_keys();
    clear_sounds();

    const auto dialog = open(yes_no_param_t(shared_wstring_t(u"Sure?"), answer_yes, answer_no));
    ASSERT_TRUE(dialog && dialog->current_menu());
    dialog->current_menu()->decide(true, wm::cell_t{0, 1}, false);
    press({yes_no_state_t::key_yes});
    EXPECT_NO_THROW(EXPECT_FALSE(input()) << "the key is the dialog's even when the row's answer stands");
    step();
    ASSERT_EQ(current<screen_t>(), screen);
    EXPECT_EQ(param_response(screen->param()), answer_no);
}

// The yes/no/cancel dialog: its rows answer the parameter's responses, the
// cancel button and a cancel answer response_no whatever those are; without
// a parameter every way answers response_no.
TEST_F(YesNoWays, TheYesNoCancelDialogsAnswers) {
    yes_no_cancel_param_t param;
    param.question = shared_wstring_t(u"Save first?");
    param.yes_response = answer_yes;
    param.yes_text = shared_wstring_t(u"Save");
    param.no_response = answer_no;
    param.no_text = shared_wstring_t(u"Discard");
    param.cancel_text = shared_wstring_t(u"Stay");
    param.cancel_colour = 0xFF445566u;
    struct case_t {
        bool with_param;
        way_t way;
        RESPONSE_ID response;
    };
    for (const case_t c : {
             case_t{true, way_t::first_row, answer_yes},
             case_t{true, way_t::second_row, answer_no},
             case_t{true, way_t::back_row, response_no},
             case_t{true, way_t::cancel, response_no},
             case_t{false, way_t::first_row, response_no},
             case_t{false, way_t::second_row, response_no},
             case_t{false, way_t::cancel, response_no},
         }) {
        SCOPED_TRACE(testing::Message() << "param " << c.with_param << " way " << static_cast<int>(c.way));
        if (c.with_param)
            push_dialog(event_yes_no_cancel, param);
        else
            push_dialog(event_yes_no_cancel, device_t::pad);
        const auto dialog = current<yes_no_cancel_state_t>();
        ASSERT_TRUE(dialog && dialog->current_menu());
        const auto& items = dialog->current_menu()->items();
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(text_of(*items[0]), c.with_param ? u"Save" : u"Yes");
        EXPECT_EQ(text_of(*items[1]), c.with_param ? u"Discard" : u"No");
        if (c.with_param) {
            EXPECT_EQ(text_of(*items[2]), u"Stay");
            EXPECT_EQ(items[2]->color, 0xFF445566u);
        }
        leave_by(c.way);
        ASSERT_EQ(current<screen_t>(), screen);
        EXPECT_EQ(param_response(screen->param()), c.response);
        clear_sounds();
    }
    // A parameter nobody filled in answers no from its rows as well.
    push_dialog(event_yes_no_cancel, yes_no_cancel_param_t());
    leave_by(way_t::first_row);
    ASSERT_EQ(current<screen_t>(), screen);
    EXPECT_EQ(param_response(screen->param()), response_no);
}
