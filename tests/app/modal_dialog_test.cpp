/*
 * Runs shell::RunModalDialog against scripted dialog procedures and checks the order of init,
 * command and destroy and which value becomes the result. The fixture's recorder appends these
 * messages to events_. A presenter plays the user where one is set; with none, the run answers
 * itself, from the environment or with command 1. Presenter, installed procedure and environment
 * variable outlive a single call, so the fixture resets them around the tests. The font test at
 * the end stands apart and merges a language's font with a dialog's own.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "app/log_fixture.h"
#include "app/modal_dialog.h"
#include "platform/dialog_model.h"

namespace {

using namespace platform;

constexpr std::int32_t settings_dialog = 131;  // a template with a Close button and a tab control
constexpr std::int32_t close_button = 1432;
constexpr std::int32_t no_such_dialog = 99999;

// A dialog procedure that keeps the order of what it is told and closes on
// every command with the result it is given, as the settings dialog does.
class ModalDialog : public LogCapture {
protected:
    void SetUp() override {
        LogCapture::SetUp();
        ::unsetenv("HALVORINE_DIALOG_ANSWERS");
        // An empty presenter means there is no user, which is what makes a run answer itself.
        shell::SetDialogPresenter({});
    }
    void TearDown() override {
        shell::SetDialogPresenter({});
        // An installed recorder captures this fixture, so one left behind would be called on a
        // destroyed object by a later run.
        shell::SetDialogProcedure(settings_dialog, {});
        ::unsetenv("HALVORINE_DIALOG_ANSWERS");
        LogCapture::TearDown();
    }

    // The returned procedure holds a pointer to this fixture and must not outlive the test. With
    // end_on_command false it takes the command but leaves the dialog open, to show what the run
    // does when nobody ends it.
    dialog_proc_t recorder(std::intptr_t close_with, bool end_on_command = true) {
        return [this, close_with, end_on_command](dialog_t& d, std::uint32_t m, wparam_t w, lparam_t l) -> std::intptr_t {
            switch (m) {
                case dm::initdialog:
                    events_.push_back("init " + std::to_string(l));
                    caption_ = d.text();
                    return 1;
                case dm::command:
                    // The low word is the control's id, the high word the notification code. The
                    // lparam names the control only when one sent the command: answer 1432 is
                    // recorded with its button, answer 1 without.
                    events_.push_back("command " + std::to_string(low_word(w)) + " " + std::to_string(high_word(w)) +
                                      (lparam_control(l) ? " from its button" : ""));
                    // Ending does not destroy at once; the destroy message still follows as a
                    // separate event.
                    if (end_on_command) EXPECT_TRUE(shell::EndDialog(&d, close_with));
                    return 1;
                case dm::destroy: events_.push_back("destroy"); return 1;
                default: return 0;
            }
        };
    }

    std::vector<std::string> events_;
    std::u16string caption_;
};

TEST_F(ModalDialog, UnattendedTheAnswerIsTheCommandBetweenInitAndDestroy) {
    // The run sends command 1 by itself, the recorder ends with 0, and that 0 is the result, not
    // the 1.
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 41015, recorder(0)), 0);
    EXPECT_EQ(events_, (std::vector<std::string>{"init 41015", "command 1 0", "destroy"}));
    EXPECT_EQ(caption_, u"Settings");
    EXPECT_NE(debug_.find(u"RunModalDialog(131): answered without a user: 1"), std::u16string::npos) << platform::text::utf16_to_utf8(debug_);

    // The environment's answer, here the Close button itself.
    events_.clear();
    ::setenv("HALVORINE_DIALOG_ANSWERS", "131=1432", 1);
    // The pair 131=1432 ties the answer to this dialog's resource. The command goes through the
    // procedure, so the result is the recorder's 7 and not 1432.
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 0, recorder(7)), 7);
    EXPECT_EQ(events_, (std::vector<std::string>{"init 0", "command 1432 0 from its button", "destroy"}));
    EXPECT_NE(debug_.find(u"RunModalDialog(131): answered without a user: 1432"), std::u16string::npos);

    // A procedure that does not end on the answer still gets its destroy;
    // the answer is the result.
    events_.clear();
    // The variable is still set, so 1432 is the answer again, now returned in place of the 7 that
    // was never used.
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 0, recorder(7, false)), close_button);
    EXPECT_EQ(events_.back(), "destroy");
}

TEST_F(ModalDialog, APresenterDrivesTheDialogUntilItEnds) {
    std::vector<std::string> seen_by_presenter;
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        EXPECT_EQ(r.resource, settings_dialog);
        EXPECT_EQ(r.argument, 41012);
        // A failed EXPECT does not leave the lambda, so a null dialog must return before the
        // dereferences below.
        if (!r.dialog) return -1;
        seen_by_presenter = events_;  // the init has run, the destroy not yet
        // Escape reaches the procedure as command 2, and the recorder ends the dialog within this
        // call. The destroy waits until the presenter has returned.
        dialog_input::press_escape(*r.dialog);
        EXPECT_TRUE(r.dialog->ended());
        EXPECT_FALSE(r.dialog->destroyed());
        return 99;  // not the result: the dialog ended with its own
    });
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 41012, recorder(0)), 0);
    EXPECT_EQ(seen_by_presenter, std::vector<std::string>{"init 41012"});
    EXPECT_EQ(events_, (std::vector<std::string>{"init 41012", "command 2 0", "destroy"}));
    EXPECT_EQ(debug_.find(u"answered without a user"), std::u16string::npos);

    // A presenter that gives up without an end answers for the dialog.
    events_.clear();
    // No input is sent here, so no command appears between init and destroy.
    shell::SetDialogPresenter([](const shell::dialog_request_t&) -> std::intptr_t { return 4; });
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 41012, recorder(0)), 4);
    EXPECT_EQ(events_, (std::vector<std::string>{"init 41012", "destroy"}));
}

TEST_F(ModalDialog, ADialogEndedByItsInitIsNotShownAndWithoutATemplateNothingRuns) {
    bool shown = false;
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        shown = true;
        // Runs only for the resource without a template: the presenter is still asked, but with a
        // null dialog, and its 3 is the result.
        EXPECT_EQ(r.dialog, nullptr);
        return 3;
    });
    std::vector<std::uint32_t> messages;
    const dialog_proc_t ends_at_once = [&](dialog_t& d, std::uint32_t m, wparam_t, lparam_t) -> std::intptr_t {
        messages.push_back(m);
        // Ending during init skips both presenter and command, yet the destroy still comes.
        if (m == dm::initdialog) shell::EndDialog(&d, 6);
        return 1;
    };
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 0, ends_at_once), 6);
    EXPECT_FALSE(shown);
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{dm::initdialog, dm::destroy}));

    messages.clear();
    EXPECT_EQ(shell::RunModalDialog(no_such_dialog, nullptr, 0, ends_at_once), 3);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.empty());
    shell::SetDialogPresenter({});
    // With neither template nor presenter the result falls back to ok.
    EXPECT_EQ(shell::RunModalDialog(no_such_dialog, nullptr, 0, ends_at_once), shell::dialog_result::ok);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(shell::EndDialog(nullptr, 1));
}

TEST_F(ModalDialog, AnInstalledProcedureRunsWhereTheCallerNamesNone) {
    shell::SetDialogProcedure(settings_dialog, recorder(5));
    // No procedure is passed, so the one installed for resource 131 gets the messages and its 5 is
    // the result.
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 41015), 5);
    EXPECT_EQ(events_, (std::vector<std::string>{"init 41015", "command 1 0", "destroy"}));

    // The caller's own procedure wins over the installed one.
    events_.clear();
    std::vector<std::uint32_t> own;
    const dialog_proc_t callers = [&](dialog_t& d, std::uint32_t m, wparam_t, lparam_t) -> std::intptr_t {
        own.push_back(m);
        if (m == dm::command) shell::EndDialog(&d, 9);
        return 1;
    };
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 0, callers), 9);
    // The recorder is still installed, so an empty list proves it got no message at all, not even
    // init.
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(own, (std::vector<std::uint32_t>{dm::initdialog, dm::command, dm::destroy}));

    // Another resource keeps none; a replacement replaces; an empty one removes.
    EXPECT_EQ(shell::RunModalDialog(no_such_dialog, nullptr, 0), shell::dialog_result::ok);
    EXPECT_TRUE(events_.empty());
    shell::SetDialogProcedure(settings_dialog, recorder(8));
    // An 8 instead of 5 shows that a resource holds one procedure, the last one set.
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 0), 8);
    events_.clear();
    shell::SetDialogProcedure(settings_dialog, {});
    EXPECT_EQ(shell::RunModalDialog(settings_dialog, nullptr, 0), shell::dialog_result::ok);
    EXPECT_TRUE(events_.empty());
}

}  // namespace

namespace {

TEST(ModalDialogFont, TheLanguagesFontWinsWhereItSaysSomething) {
    const platform::dialog_font_t own{u"Segoe UI", 9.0f, 400, 0};
    UiText::font_desc_t language;
    // A fresh description sets nothing, so face, size and weight all come from the dialog's own
    // font.
    platform::dialog_font_t font = shell::LanguageDialogFont(language, own);
    EXPECT_EQ(font.face, u"Segoe UI");
    EXPECT_FLOAT_EQ(font.points, 9.0f);
    EXPECT_EQ(font.weight, 400);

    UiText::SetFaceName(language.logfont, u"Noto Sans CJK JP");
    // A negative lfHeight is the character height in pixels; at 96 pixels an inch, 16 * 72 / 96
    // gives 12.
    language.logfont.lfHeight = -16;  // 12 points
    language.logfont.lfWeight = 700;
    language.logfont.lfCharSet = 128;
    font = shell::LanguageDialogFont(language, own);
    EXPECT_EQ(font.face, u"Noto Sans CJK JP");
    EXPECT_FLOAT_EQ(font.points, 12.0f);
    EXPECT_EQ(font.weight, 700);
    EXPECT_EQ(font.charset, 128);
}

}  // namespace
