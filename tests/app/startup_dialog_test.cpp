#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_presenter.h"
#include "app/input_script.h"
#include "app/settings_dialog.h"
#include "app/startup_fixture.h"
#include "app/startup.h"
#include "files/pak_archive.h"
#include "olib/process.h"

namespace {

// The whole program's start-up and message loop, headless.
class DialogPresenterStartup : public ProgramStartupTest {
protected:
    static std::shared_ptr<shell::input_player_t> play(std::initializer_list<const char*> texts) {
        std::vector<shell::input_line_t> lines;
        for (const char* text : texts) {
            shell::input_line_t line;
            std::string error;
            EXPECT_EQ(shell::ParseInputLine(text, line, error), shell::input_parse_t::line) << error;
            lines.push_back(line);
        }
        return std::make_shared<shell::input_player_t>(std::move(lines));
    }

};

// Sits on the process stack and watches the shell while the game runs.
class watcher_process_t final : public CProcess {
public:
    watcher_process_t() : CProcess("Watcher") {}
    // The dialog's loop draws the game again each frame: the watcher sees
    // the dialog from behind it.
    std::int32_t Update(double) override {
        installed = installed || shell::DialogPresenterInstalled();
        ++updates;
        const platform::dialog_t* d = shell::PresentedDialog();
        if (!d || d->resource() != shell::settings_dialog_resource) return 0;
        shown_settings = true;
        if (const platform::tab_control_t* tabs = d->tab_control(shell::settings_tab_control)) tab = tabs->cur_sel();
        for (std::size_t i = 0; i < d->page_count(); ++i)
            if (const platform::dialog_t* page = d->page_at(i); page && !page->destroyed())
                page_resource = page->resource();
        return 0;
    }
    std::int32_t WndProc(window_t, std::uint32_t message, wparam_t, lparam_t) override {
        if (message == shell::settings_changed_message) ++settings_changed;
        return 1;
    }
    bool installed = false;
    int updates = 0;
    bool shown_settings = false;
    std::int32_t tab = -1, page_resource = 0;
    int settings_changed = 0;
};

TEST_F(DialogPresenterStartup, OnlyARunWithSomeoneToAnswerGetsThePresenter) {
    struct case_t {
        bool with_input;
        bool installed;
    };
    for (const case_t c : {case_t{false, false}, case_t{true, true}}) {
        watcher_process_t watcher;
        shell::shell_options_t options;
        options.frames = 4;
        if (c.with_input) options.input = play({});
        EXPECT_EQ(shell::ShellMain(options), 0);
        EXPECT_GT(watcher.updates, 0);
        EXPECT_EQ(watcher.installed, c.installed) << "with input: " << c.with_input;
        // The shutdown takes it down with the window.
        EXPECT_FALSE(shell::DialogPresenterInstalled());
    }
}

// The window menu's Voice command opens the settings dialog on its third
// tab through the installed dialog service; Escape, as SDL key events of
// the input script, closes it, and the top process hears once that
// settings changed.
TEST_F(DialogPresenterStartup, TheVoiceCommandOpensItsTabAndEscapeClosesTheDialogOnce) {
    shell::InstallSettingsDialogService();
    watcher_process_t watcher;
    shell::shell_options_t options;
    options.frames = 20;
    options.input = play({"3 command 41015", "8 key Escape down", "9 key Escape up"});
    EXPECT_EQ(shell::ShellMain(options), 0);
    EXPECT_TRUE(watcher.shown_settings);
    EXPECT_EQ(watcher.tab, 2);
    EXPECT_EQ(watcher.page_resource, 148);
    EXPECT_EQ(watcher.settings_changed, 1);
    EXPECT_EQ(shell::DialogBoxNesting(), 0);
}

}  // namespace
