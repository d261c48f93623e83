// The Language Selection dialog: what it offers, what Next stores and
// answers at start-up and later, its failures; and the restart: the
// program's file started with no arguments, never through a shell, after
// this process's windows gave up their instance locks.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/language_dialog.h"
#include "app/modal_dialog.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_fixture.h"
#include "files/product_identity.h"

namespace {

namespace input = platform::dialog_input;
using namespace shell::language_dialog;

// Windows language identifiers for US English, French as used in France, and Japanese; the offers
// and the stored setting use the same numbers.
constexpr std::uint16_t english = 0x409, french = 0x40C, japanese = 0x411;

// Runs the dialog without a person. The presenter that run() installs copies what the dialog shows
// into the members below and then lets the test's action work on it. A run that does not reach the
// presenter leaves the earlier values in place, so presented_ tells whether they are fresh.
class LanguageDialogTest : public ShellTest {
protected:
    // An empty result stands for a setting that cannot be read, which keeps it apart from a stored
    // 0.
    static std::optional<std::uint32_t> stored_language() {
        std::uint32_t value = 0;
        if (!RegReadValue(section_main, u"Language", value)) return std::nullopt;
        return value;
    }

    // Runs dialog 235 over the offer; the presenter records what it saw
    // and then acts as the person does. Without an action nobody is asked.
    std::intptr_t run(const shell::language_offer_t& offer, std::intptr_t startup,
                      std::function<void(platform::dialog_t&)> act) {
        // Cleared first, because only the presenter sets it: false after the run means that the
        // dialog ended before it was shown.
        presented_ = false;
        // The action is captured by value because the presenter stays installed after run()
        // returns, until the next run replaces it.
        shell::SetDialogPresenter([this, act](const shell::dialog_request_t& request) -> std::intptr_t {
            presented_ = true;
            platform::dialog_t& d = *request.dialog;
            // Everything is recorded before the action runs, so a test sees the dialog as it
            // opened and not as the action left it.
            caption_ = d.text();
            next_text_ = d.item_text(platform::dlgid::ok);
            const platform::list_box_t* list = d.list_box(id_list);
            lines_.clear();
            for (std::int32_t i = 0; list && i < list->count(); ++i)
                lines_.emplace_back(list->line_text(i), list->item_data(i));
            // A dialog without the list records -1, which cannot be mistaken for a line.
            selected_ = list ? list->cur_sel() : -1;
            tooltips_ = 0;
            // Three controls are asked, so a count of 3 means that Next, the cancel button and the
            // list each have a tooltip.
            for (std::int32_t id : {platform::dlgid::ok, platform::dlgid::cancel, id_list})
                if (d.item(id) && d.item(id)->has_tooltip()) ++tooltips_;
            if (act) act(d);
            return 0;
        });
        // The procedure gets its offer through a function; the lambda holds its own copy and does
        // not depend on the caller's object.
        return shell::RunModalDialog(shell::language_dialog_resource, nullptr, startup,
                                     shell::MakeLanguageDialogProc([offer] { return offer; }));
    }

    static shell::language_offer_t offer(std::uint16_t current) {
        return {{{u"English", english, u"en-US"}, {u"Fran\u00E7ais", french, u"fr-FR"}, {u"Japanese", japanese, u"ja-JP"}},
                current};
    }

    bool presented_ = false;
    std::u16string caption_, next_text_;
    std::vector<std::pair<std::u16string, std::intptr_t>> lines_;
    std::int32_t selected_ = -1;
    int tooltips_ = 0;
};

TEST_F(LanguageDialogTest, StoreLanguageChoiceWritesOnlyWhatChangesSomething) {
    // One call of StoreLanguageChoice: the setting before it, its two arguments, the expected
    // answer and the setting after it. An empty optional means that no value is stored.
    struct row_t {
        const char* what;
        std::optional<std::uint32_t> before;
        std::uint32_t language;
        std::intptr_t startup;
        std::int32_t answer;
        std::optional<std::uint32_t> after;
    };
    // Only the low 16 bits name the language: 0x10000 leaves 0 and stores nothing, while 0x7040C
    // leaves 0x40C, French. Choosing the stored language answers 2 later on but 1 at start-up,
    // where an unchanged choice still counts as made.
    const row_t rows[] = {
        {"no language", std::nullopt, 0, 1, 0, std::nullopt},
        {"only high bits", std::nullopt, 0x10000, 0, 0, std::nullopt},
        {"later, the stored one", french, french, 0, 2, french},
        {"later, another one", english, french, 0, 1, french},
        {"later, none stored", std::nullopt, french, 0, 1, french},
        {"at start-up, the stored one", french, french, 1, 1, french},
        {"the low 16 bits", std::nullopt, 0x7040C, 1, 1, french},
    };
    // The setting is deleted before each row, so that a row does not inherit what the one before
    // it stored.
    for (const row_t& r : rows) {
        (void)RegDeleteSettingValue(section_main, u"Language");
        if (r.before) ASSERT_TRUE(RegWriteDword(section_main, u"Language", *r.before));
        EXPECT_EQ(shell::StoreLanguageChoice(r.language, r.startup), r.answer) << r.what;
        EXPECT_EQ(stored_language(), r.after) << r.what;
    }
}

TEST_F(LanguageDialogTest, OffersEveryLanguageWithTheCurrentOneSelected) {
    // The presenter reads the list before Escape ends the dialog, so a cancelled run still shows
    // the whole offer.
    EXPECT_EQ(run(offer(french), 0, [](platform::dialog_t& d) { input::press_escape(d); }), result_cancelled);
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_EQ(lines_[1], (std::pair<std::u16string, std::intptr_t>{u"Fran\u00E7ais", french}));
    EXPECT_EQ(lines_[2].second, japanese);
    EXPECT_EQ(selected_, 1);
    EXPECT_EQ(tooltips_, 3);
    // A current language the packs do not list: the first line.
    (void)run(offer(0x407), 0, [](platform::dialog_t& d) { input::press_escape(d); });
    EXPECT_EQ(selected_, 0);
    // Neither cancelled run may store a language, not even the one that was already selected.
    EXPECT_FALSE(stored_language());
}

TEST_F(LanguageDialogTest, LaterNextOnTheStoredLanguageChangesNothing) {
    ASSERT_TRUE(RegWriteDword(section_main, u"Language", french));
    // Enter takes Next with French still selected. The setting holds French already, so a later
    // opening must end as if it had been cancelled.
    EXPECT_EQ(run(offer(french), 0, [](platform::dialog_t& d) { input::press_enter(d); }), result_cancelled);
    EXPECT_EQ(stored_language(), french);
    // A later opening keeps the dialog's own caption and retitles Next.
    EXPECT_EQ(caption_, u"Language Selection");
    // The expected title comes from the program's own text table, so the test does not depend on
    // its wording.
    EXPECT_EQ(next_text_, shell::UiTextOrEmpty(text_next_later));

    // Another line is stored and answers 1.
    EXPECT_EQ(run(offer(french), 0,
                  [](platform::dialog_t& d) {
                      ASSERT_TRUE(input::choose_item(d, id_list, 2));
                      ASSERT_TRUE(input::click(d, platform::dlgid::ok));
                  }),
              result_stored);
    EXPECT_EQ(stored_language(), japanese);
}

TEST_F(LanguageDialogTest, AtStartUpTheChoiceIsStoredUnderTheProductTitle) {
    ASSERT_TRUE(RegWriteDword(section_main, u"Language", french));
    // The same choice on the same stored value as in the test before, but with start-up set: now
    // it ends as stored.
    EXPECT_EQ(run(offer(french), 1, [](platform::dialog_t& d) { input::press_enter(d); }), result_stored);
    EXPECT_EQ(stored_language(), french);
    EXPECT_EQ(caption_, UiText::product_info());
    // At start-up the button keeps its plain title and is not retitled as in a later opening.
    EXPECT_EQ(next_text_, u"Next");
    // Exit at start-up stores nothing.
    (void)RegDeleteSettingValue(section_main, u"Language");
    // The setting was deleted just before, so its absence afterwards shows that Exit wrote
    // nothing.
    EXPECT_EQ(run(offer(french), 1, [](platform::dialog_t& d) { input::click(d, platform::dlgid::cancel); }),
              result_cancelled);
    EXPECT_FALSE(stored_language());
}

TEST_F(LanguageDialogTest, WhatCannotBeStoredEndsWithMinusTwo) {
    // An identifier of 0, and no line selected.
    shell::language_offer_t zero{{{u"Nothing", 0, u""}}, 0};
    // The only line carries the same 0 as the current language, so there is a line to choose and
    // it is the identifier that cannot be stored.
    EXPECT_EQ(run(zero, 1, [](platform::dialog_t& d) { input::press_enter(d); }), result_failed);
    EXPECT_FALSE(stored_language());
    EXPECT_EQ(run(offer(english), 1,
                  [](platform::dialog_t& d) {
                      (void)d.list_box(id_list)->set_cur_sel(platform::item_list_t::no_selection);
                      // The selection was removed after the dialog opened; with English still
                      // selected, Enter would have stored it.
                      input::press_enter(d);
                  }),
              result_failed);
    EXPECT_FALSE(stored_language());
    // Nothing to offer: the dialog ends while it starts, nobody is asked.
    EXPECT_EQ(run({}, 1, [](platform::dialog_t& d) { input::press_enter(d); }), result_failed);
    EXPECT_FALSE(presented_);
    // The error sound is checked through its entry in the log.
    EXPECT_NE(log_utf8().find("MessageBeep(MB_ICONERROR)"), std::string::npos);
}

// A program that writes down how it was started: its arguments' count and
// its working folder. Its name would run a second command through a shell.
class RestartTest : public ShellTest {
protected:
    // The folder name holds a blank and the file name a semicolon, which a shell would split if
    // the path reached it unquoted.
    void SetUp() override {
        ShellTest::SetUp();
        shell::SetRestartRefused(false);
        folder_ = home_ / "program folder";
        std::filesystem::create_directories(folder_);
        record_ = home_ / "started.txt";
        program_ = folder_ / "halvorine; touch injected";
        // The script writes to a .part file and renames it when done. started() waits only for the
        // final name to exist, so it cannot read a half-written record.
        std::ofstream(program_) << "#!/bin/sh\necho \"$# $(pwd)\" >'" << record_.string() << ".part'\nmv '"
                                << record_.string() << ".part' '" << record_.string() << "'\n";
        ::chmod(program_.c_str(), 0755);
    }
    // The refusal switch outlives a single test, so it is set back here for the tests that follow.
    void TearDown() override {
        shell::SetRestartRefused(false);
        ShellTest::TearDown();
    }

    // The record of the started program; empty when it did not start.
    std::string started() const {
        // The started program runs on its own, so its record is awaited for up to 500 times 20 ms,
        // about ten seconds. If none appears, the stream does not open and the line stays empty.
        for (int wait = 0; wait < 500 && !std::filesystem::exists(record_); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(record_);
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::filesystem::path folder_, record_, program_;
};

TEST_F(RestartTest, StartsTheFileItselfWithoutArgumentsAndGivesUpTheWindowsClass) {
    std::string error;
    auto window = platform::window::window_t::create(
        {"halvorine_restart_probe", u"probe", platform::window::style::overlapped, 0, {0, 0, 64, 64},
         [](platform::window::window_t&, std::uint32_t, platform::window::wparam_t, platform::window::lparam_t) {
             return platform::window::lresult_t{0};
         }},
        error);
    ASSERT_TRUE(window) << error;
    // Shows that the class can be found before the restart; without this, the check at the end
    // could pass for the wrong reason.
    ASSERT_TRUE(platform::window::find_window("halvorine_restart_probe", {}));

    ASSERT_TRUE(shell::StartProgramAnew(program_));
    // No arguments, and the working folder of this process rather than the program's own folder.
    EXPECT_EQ(started(), "0 " + std::filesystem::current_path().string());
    // Had a shell run the second half of the file name, touch would have left this file in its
    // working folder; both likely folders are checked.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "injected"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "injected"));
    // The new process may take the class: this one ends.
    EXPECT_FALSE(platform::window::find_window("halvorine_restart_probe", {}));
}

TEST_F(RestartTest, AFailedStartKeepsTheClassAndSaysWhy) {
    std::string error;
    auto window = platform::window::window_t::create(
        {"halvorine_restart_probe", u"probe", platform::window::style::overlapped, 0, {0, 0, 64, 64},
         [](platform::window::window_t&, std::uint32_t, platform::window::wparam_t, platform::window::lparam_t) {
             return platform::window::lresult_t{0};
         }},
        error);
    ASSERT_TRUE(window) << error;
    EXPECT_FALSE(shell::StartProgramAnew(folder_ / "missing"));
    // After a failed start this process goes on, so its window must still be found by class and
    // title.
    EXPECT_TRUE(platform::window::find_window("halvorine_restart_probe", u"probe"));
    EXPECT_NE(log_utf8().find("RestartProgram: "), std::string::npos);

    // A run that ends by itself starts no copy of itself.
    shell::SetRestartRefused(true);
    // This program exists and can run, so only the refusal keeps it from starting.
    EXPECT_FALSE(shell::StartProgramAnew(program_));
    EXPECT_TRUE(platform::window::find_window("halvorine_restart_probe", {}));
    // Gives a program started by mistake time to leave its record. The file is then checked
    // directly, because started() would wait the full ten seconds for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(record_));
    EXPECT_NE(log_utf8().find("no copy of it is started"), std::string::npos);
}

}  // namespace
