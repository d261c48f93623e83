/*
 * Checks how input scripts are read, first one line at a time through ParseInputLine and then as
 * whole files through LoadInputScript, and finally how a fixed frame step behaves. The line tests
 * run over tables whose rows pair a text with the fields or the piece of error message it must
 * give. Each row gets a fresh line and error string, so no result leaks into the next. The file
 * tests write a temporary script through the fixture and load it back. The last test moves the
 * fixed clock and measures the step in turn, on the shared shell state.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame_tick.h"
#include "app/input_script.h"
#include "app/shell_fixture.h"
#include "app/shell_state.h"

using namespace shell;

namespace {

// One table row: the text and the fields it must parse to. Fields that an action does not use are
// expected as zero, false or empty, so a row also checks that they stay clear.
struct good_t {
    const char* text;
    std::int64_t frame;
    input_action_t action;
    const char* name;
    bool down;
    double x, y;
    std::int32_t value;
};

}  // namespace

TEST(InputScriptLine, GoodLinesParse) {
    // The rows cover blanks as well as actions: a tab may separate words, blanks at both ends are
    // dropped, and a key name may hold a blank because the last word is the state.
    const good_t cases[] = {
        {"0 key Return down", 0, input_action_t::key, "Return", true, 0, 0, 0},
        {"  12\tkey F3 up  ", 12, input_action_t::key, "F3", false, 0, 0, 0},
        {"4 key Left Shift down", 4, input_action_t::key, "Left Shift", true, 0, 0, 0},
        {"3 text hello there, world ", 3, input_action_t::text, "hello there, world", false, 0, 0, 0},
        {"4 move -5 700", 4, input_action_t::move, "", false, -5, 700, 0},
        {"5 button right down", 5, input_action_t::button, "right", true, 0, 0, 0},
        {"6 wheel -3", 6, input_action_t::wheel, "", false, 0, 0, -3},
        {"7 pad dpup up", 7, input_action_t::pad, "dpup", false, 0, 0, 0},
        {"8 stick -1 0.25", 8, input_action_t::stick, "", false, -1, 0.25, 0},
        {"9 command 41036", 9, input_action_t::command, "", false, 0, 0, 41036},
        {"10 shot out/picture one.png", 10, input_action_t::shot, "out/picture one.png", false, 0, 0, 0},
        {"11 close", 11, input_action_t::close, "", false, 0, 0, 0},
    };
    for (const good_t& c : cases) {
        SCOPED_TRACE(c.text);
        input_line_t line;
        std::string error;
        // A row that does not parse stops the test here, since the fields compared below would
        // mean nothing.
        ASSERT_EQ(ParseInputLine(c.text, line, error), input_parse_t::line) << error;
        EXPECT_EQ(line.frame, c.frame);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.name, c.name);
        EXPECT_EQ(line.down, c.down);
        EXPECT_EQ(line.x, c.x);
        EXPECT_EQ(line.y, c.y);
        EXPECT_EQ(line.value, c.value);
    }
    // A # after leading blanks still makes the line a comment, so the last text is skipped
    // although a frame number follows.
    for (const char* skipped : {"", "   \t", "# a comment", "  #10 key A down"}) {
        input_line_t line;
        std::string error;
        EXPECT_EQ(ParseInputLine(skipped, line, error), input_parse_t::skipped) << skipped;
    }
}

TEST(InputScriptLine, BadLinesSayWhy) {
    // Twenty nines do not fit a 64-bit frame number (at most about 9.2e18), and nan must fail the
    // range check although it compares false with both bounds.
    const std::pair<const char*, const char*> cases[] = {
        {"x key A down", "bad frame number \"x\""},
        {"-1 key A down", "bad frame number \"-1\""},
        {"1.5 key A down", "bad frame number \"1.5\""},
        {"99999999999999999999 key A down", "bad frame number"},
        {"3", "missing action"},
        {"3 jump", "unknown action \"jump\""},
        {"3 key", "key needs a name and down or up"},
        {"3 key A", "key needs a name and down or up"},
        {"3 key Nokey down", "unknown key \"Nokey\""},
        {"3 key A pressed", "expected down or up, not \"pressed\""},
        {"3 key A down now", "too many arguments for key"},
        {"3 pad z down", "unknown pad button \"z\""},
        {"3 button middle down", "unknown button \"middle\""},
        {"3 text", "text needs characters"},
        {"3 move 10", "move needs X and Y"},
        {"3 move 1.5 2", "bad point \"1.5 2\""},
        {"3 stick 0 1.01", "a stick axis lies in -1..1"},
        {"3 stick nan 0", "a stick axis lies in -1..1"},
        {"3 wheel", "wheel needs a number of notches"},
        {"3 wheel 1x", "bad number \"1x\""},
        {"3 command 70000", "a command id lies in 0..65535"},
        {"3 command -1", "a command id lies in 0..65535"},
        {"3 shot", "shot needs a file name"},
        {"3 close now", "too many arguments for close"},
    };
    for (const auto& [text, why] : cases) {
        input_line_t line;
        std::string error;
        EXPECT_EQ(ParseInputLine(text, line, error), input_parse_t::error) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << " -> " << error;
    }
}

class InputScriptFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time from sharing a script.
        file_ = std::filesystem::temp_directory_path() / ("h27_input_" + std::to_string(::getpid()) + ".txt");
    }
    void TearDown() override { std::filesystem::remove(file_); }
    // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of the
    // statement, so the file is complete before it is loaded, and a second write replaces the
    // first.
    void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

    std::filesystem::path file_;
};

TEST_F(InputScriptFile, LinesKeepTheirOrderWithinAFrame) {
    // Six lines, of which the comment and the empty one drop out and leave four.
    write("# start\n0 move 1 2\n\n5 key A down\r\n5 key A up\n9 text hi\n");
    std::vector<input_line_t> lines;
    std::string error;
    ASSERT_TRUE(LoadInputScript(file_, lines, error)) << error;
    ASSERT_EQ(lines.size(), 4u);
    // The source is the text after the frame number, without the carriage return that ended this
    // line.
    EXPECT_EQ(lines[1].source, "key A down");
    EXPECT_TRUE(lines[1].down);
    EXPECT_FALSE(lines[2].down);
    EXPECT_EQ(lines[3].frame, 9);
}

TEST_F(InputScriptFile, ErrorsNameTheFileAndLine) {
    // Comment lines count in the reported number, hence :3: in the first row. Frames may repeat
    // but not go back: 5, 5, 4 fails at the 4.
    const std::pair<const char*, const char*> cases[] = {
        {"0 key A down\n# fine\n2 key A flap\n", ":3: expected down or up"},
        {"5 key A down\n5 key A up\n4 key B down\n", ":3: frame 4 comes after frame 5"},
        {"1 wheel\n", ":1: wheel needs"},
    };
    for (const auto& [text, why] : cases) {
        write(text);
        std::vector<input_line_t> lines;
        std::string error;
        EXPECT_FALSE(LoadInputScript(file_, lines, error)) << text;
        // Searching backwards from position 0 can match only there, so this tests that the message
        // begins with the path.
        EXPECT_EQ(error.rfind(file_.string(), 0), 0u) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
        // The good lines before the bad one are not handed out either.
        EXPECT_TRUE(lines.empty());
    }
    std::vector<input_line_t> lines;
    std::string error;
    EXPECT_FALSE(LoadInputScript(file_.string() + ".missing", lines, error));
    EXPECT_EQ(error, file_.string() + ".missing: cannot be read");
}

// A fixed step gives every frame after the first exactly that step, however
// fast the machine runs them; a step under the shortest is clamped, and its
// sleep does not hang the run.
TEST_F(ShellTest, FixedFrameStepGivesEveryFrameTheSameStep) {
    shell::Shell().active = 1;
    for (const auto& [step, want] : {std::pair{0.02, 0.02}, std::pair{0.0005, shell::min_frame_step}}) {
        // Clearing the time makes the next measurement a first frame again, so the second step
        // does not depend on the first.
        shell::Shell().last_frame_time = 0;
        UseFixedFrameStep(step);
        AdvanceFixedFrameClock();
        ComputeFrameStep(true);  // the first frame measures nothing
        for (int frame = 0; frame < 3; ++frame) {
            AdvanceFixedFrameClock();
            EXPECT_DOUBLE_EQ(ComputeFrameStep(true), want) << step;
        }
    }
}
