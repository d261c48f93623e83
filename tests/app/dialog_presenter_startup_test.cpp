#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_presenter.h"
#include "app/input_script.h"
#include "app/shell_fixture.h"
#include "app/startup.h"
#include "files/pak_archive.h"
#include "olib/process.h"

namespace {

// The whole program's start-up and message loop, headless, over a program
// folder of the test's own with the start script as a loose file.
class DialogPresenterStartup : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    ClearArchives();
    program_ = home_ / "program";
    std::filesystem::create_directories(program_ / "script");
    std::ofstream(program_ / "script" / "trial.scb") << "-- the start script\n";
    file_roots_t roots = DefaultFileNameRoots();
    roots.program = program_;
    SetFileNameRoots(roots);
  }
  void TearDown() override {
    ClearArchives();
    SetFileNameRoots(DefaultFileNameRoots());
    ShellTest::TearDown();
  }

  static std::shared_ptr<shell::input_player_t>
  play(std::initializer_list<const char *> texts) {
    std::vector<shell::input_line_t> lines;
    for (const char *text : texts) {
      shell::input_line_t line;
      std::string error;
      EXPECT_EQ(shell::ParseInputLine(text, line, error),
                shell::input_parse_t::line)
          << error;
      lines.push_back(line);
    }
    return std::make_shared<shell::input_player_t>(std::move(lines));
  }

  std::filesystem::path program_;
};

// Sits on the process stack and watches the shell while the game runs.
class watcher_process_t final : public CProcess {
public:
  watcher_process_t() : CProcess("Watcher") {}
  std::int32_t Update(double) override {
    installed = installed || shell::DialogPresenterInstalled();
    ++updates;
    return 0;
  }
  bool installed = false;
  int updates = 0;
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
    if (c.with_input)
      options.input = play({});
    EXPECT_EQ(shell::ShellMain(options), 0);
    EXPECT_GT(watcher.updates, 0);
    EXPECT_EQ(watcher.installed, c.installed) << "with input: " << c.with_input;
    // The shutdown takes it down with the window.
    EXPECT_FALSE(shell::DialogPresenterInstalled());
  }
}

} // namespace
