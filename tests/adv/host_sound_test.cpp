// The sound group of the script API, called by Lua chunks in a real script
// host whose API the scenario's start-up completed: music and sounds, the
// scripts' registry values, random numbers and the lottery, the branch, the
// curtain, the existence tests, screen sizes and the version.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <set>
#include <string>

#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/scenario_joins.h"
#include "adv/sound_commands.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/sound_fixture.h"
#include "app/sound_front.h"
#include "files/version_block.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "script/script_call.h"
#include "script/script_fixture.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace {

// Every label enters by its jump function, which notes the label.
const char* const story_script = R"(
jumped = ""
function _story_jump_(label) jumped = label end
function _story_loop_(label) end
function _story_exist_(label) return label == "top" or label == "other" end
)";

// `_branch` with its sixteen labels, those not given as nil.
const char* const branch_helper = R"(
function branch(index, ...)
  local labels = {...}
  _branch(index, unpack(labels, 1, 16))
end
)";

// Each test gets a new script host on top of the sound fixture, and reaches it through Lua text:
// run gives the error text, empty on success, and value gives an expression's result as text. The
// flags, joins, sounds and backdrop are global, so they are reset around each test.
class HostSoundTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        std::filesystem::create_directories(program_ / "script");
        // Log output is gathered in debug_, where the branch test looks for the messages of a
        // refused index.
        orvik::LOG::set_debug_output([this](std::u16string_view s) { debug_ += s; });
        adv::ResetSystemFlags();
        adv::ResetScenarioJoins();
        adv::ResetSoundCommands();
        adv::InstallAdvServices();
        // A host left from before is destroyed first, so the Lua globals of an earlier test cannot
        // be seen in this one.
        DestroyScriptHost();
        ClearScriptErrorCount();
        ASSERT_TRUE(CreateScriptHost());
        // The helper is a Lua global and lives in this host's state, so it has to be loaded again
        // after each creation.
        ASSERT_EQ(run(branch_helper), "");
    }
    void TearDown() override {
        DestroyScriptHost();
        ClearScriptLocalVars();
        adv::StopAllSounds();
        adv::ResetSoundCommands();
        adv::ResetSystemFlags();
        adv::SceneBackdrop() = {};
        SoundTest::TearDown();
    }

    lua_State* state() { return GetScriptHost()->state; }
    std::string run(const std::string& code) { return script_test::run_chunk(state(), code); }
    std::string value(const std::string& expression) { return script_test::expression_text(state(), expression); }
    // std::stod throws on text that is no number, such as "nil", so a wrong kind of result fails
    // the test instead of being read as 0.
    double number(const std::string& expression) { return std::stod(value(expression)); }

    // The story entered at "top".
    void enter_story() {
        // strlen leaves the closing zero out, so the file holds the Lua source alone.
        write("script/story.scb", std::vector<std::uint8_t>(story_script, story_script + std::strlen(story_script)));
        const std::u16string path = CreateFileName(DataFileNames, 6, u"story");
        // Entering the script leaves a frame on the host, which the label and branch functions
        // work from, and runs the jump function with "top".
        ASSERT_TRUE(ExecScript(GetScriptHost(), path, "top"));
    }

    std::u16string debug_;
};

TEST_F(HostSoundTest, SoundFunctionsPassTheirArgumentsInTheirOrder) {
    open_sound();
    ProcessSettings().sound_level = 10000;
    write("sound/rain.wav", flat_wav(1, 22050, 44100, 0));
    // Channel and file have different names, so arguments passed on in the wrong order would show
    // in the checks below.
    ASSERT_EQ(run(R"(_playsound("weather", "rain", 1, 80))"), "");
    ASSERT_EQ(adv::LoopingSounds().size(), 1u);
    EXPECT_EQ(adv::LoopingSounds()[0].channel, u"weather");
    EXPECT_EQ(adv::LoopingSounds()[0].file, u"rain");
    EXPECT_EQ(adv::LoopingSounds()[0].percentage, 80);

    // 50 points are -50 dB: the share is 10^(-50/33.2) of the level.
    ASSERT_EQ(run(R"(_fadesound("weather", 50, 2))"), "");
    shell::DSSound* sound = shell::FindSoundByName(u"weather");
    ASSERT_NE(sound, nullptr);
    // The cast drops the fraction: a share of about 0.031 is 3.1 percent and is kept as 3.
    EXPECT_EQ(sound->percentage, static_cast<std::int32_t>(VolumeToLinear(-5000) * 100));
    EXPECT_EQ(sound->fade_target, -5000);
    // A fade length of 2 becomes 100 steps, 50 for each unit.
    EXPECT_EQ(sound->fade_steps_left, 100);
    // Fading a channel that plays nothing is no script error.
    ASSERT_EQ(run(R"(_fadesound("nobody", 50, 2))"), "");

    // Stopping takes away both records of the sound, the playing one and its entry in the list of
    // looping sounds.
    ASSERT_EQ(run(R"(_stopsound("weather"))"), "");
    EXPECT_EQ(shell::FindSoundByName(u"weather"), nullptr);
    EXPECT_TRUE(adv::LoopingSounds().empty());

    // Without the music window the number is still the scenario's.
    ASSERT_EQ(run("_playmusic(7, 1, 100)"), "");
    EXPECT_EQ(GetScriptVar(adv::music_number_variable), 7);
    ASSERT_EQ(run("_stopmusic()"), "");
    EXPECT_EQ(GetScriptVar(adv::music_number_variable), 0);
}

TEST_F(HostSoundTest, RegistryValuesOfTheScripts) {
    ASSERT_EQ(run(R"(_setregistry("Chapter", 7))"), "");
    EXPECT_EQ(value(R"(_getregistry("Chapter"))"), "7");
    // A value that was not stored reads as the number 0, not as nil.
    EXPECT_EQ(value(R"(_getregistry("Missing"))"), "0");
}

TEST_F(HostSoundTest, RandomNumbersStayInTheirRanges) {
    // Two zeros leave no range to divide by, and the answer is 0.
    EXPECT_EQ(value("_random(0, 0)"), "0");
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        // The bounds may come in either order and both can be drawn. Two equal bounds mean
        // something else: _random(5, 5) draws from 0 to 4.
        const int one_to_six = static_cast<int>(number("_random(6, 1)"));
        EXPECT_GE(one_to_six, 1);
        EXPECT_LE(one_to_six, 6);
        seen.insert(one_to_six);
        const int below_five = static_cast<int>(number("_random(5, 5)"));
        EXPECT_GE(below_five, 0);
        EXPECT_LT(below_five, 5);
        // The fractional form leaves its upper bound out, and equal bounds again start at 0:
        // _frandom(3, 3) is at least 0 and below 3.
        const double f = number("_frandom(2, 1)");
        EXPECT_GE(f, 1.0);
        EXPECT_LT(f, 2.0);
        const double g = number("_frandom(3, 3)");
        EXPECT_GE(g, 0.0);
        EXPECT_LT(g, 3.0);
    }
    // All six values must have come up. With 300 even draws the chance of missing one is about 1
    // in 10^23, so the test does not fail by bad luck.
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(HostSoundTest, TheRandomRuleOfADraw) {
    struct case_t {
        std::int32_t a, b;
        std::uint32_t r;
        std::int32_t expected;
    };
    // Unequal bounds give the lower one plus the draw modulo the number of values: for 1 and 6
    // with draw 11, 11 mod 6 is 5 and the result 6. For -3 and 3 there are seven values, so draw 7
    // comes back to -3. Equal bounds take the remainder alone: 12 mod 5 is 2.
    const case_t cases[] = {
        {0, 0, 12345, 0},
        {5, 5, 12, 2},
        {-5, -5, 12, 2},                   // the remainder of a positive draw
        {6, 1, 0, 1},
        {1, 6, 11, 6},
        {-3, 3, 7, -3},
        {INT32_MIN, INT32_MAX, 99, INT32_MIN},       // the range wraps to 0
        {0, INT32_MAX, 2147483647u, INT32_MAX},      // 2^31 values: the draw itself
    };
    for (const case_t& c : cases)
        EXPECT_EQ(adv::RandomFromDraw(c.a, c.b, c.r), c.expected) << c.a << ".." << c.b << " r " << c.r;
}

TEST_F(HostSoundTest, TheLotteryDrawsByWeight) {
    // -1 is the answer when nothing can be drawn, here from an empty table.
    EXPECT_EQ(value("_getlot()"), "-1");
    // An entry of weight 0 can be added but not drawn: the sum is 3, and each draw from 0 to 2
    // falls to 8.
    ASSERT_EQ(run("_setlot(7, 0) _setlot(8, 3)"), "");
    EXPECT_EQ(value("_totallot()"), "3");
    for (int i = 0; i < 50; ++i) EXPECT_EQ(value("_getlot()"), "8");
    ASSERT_EQ(run("_clearlot()"), "");
    EXPECT_EQ(value("_getlot()"), "-1");
    EXPECT_EQ(value("_totallot()"), "0");

    // The walk by running totals, and sums that cannot be drawn from.
    struct case_t {
        std::vector<adv::lottery_entry_t> entries;
        std::uint32_t r;
        std::int32_t expected;
    };
    // The draw is reduced modulo the sum of the weights, and the first entry whose running total
    // is above it wins. Weights 2 and 3 give totals 2 and 5: draw 1 is below 2 and picks the first
    // entry, draw 2 is not and picks the second.
    const case_t cases[] = {
        {{{1, 2}, {2, 3}}, 1, 1},
        {{{1, 2}, {2, 3}}, 2, 2},
        {{{1, 2}, {2, 3}}, 6, 1},     // 6 mod 5
        {{{1, 0}, {2, 0}}, 0, -1},    // a sum of 0
        {{{1, -4}, {2, 3}}, 0, -1},   // a negative sum
        {{{1, -2}, {2, 3}}, 0, 2},    // running totals -2, then 1 above the draw 0
    };
    for (const case_t& c : cases) {
        adv::Lottery() = c.entries;
        EXPECT_EQ(adv::LotteryPick(c.r), c.expected) << c.r;
    }
    // The table is global, so it is left empty for the tests that follow.
    adv::Lottery().clear();
}

TEST_F(HostSoundTest, BranchJumpsToTheLabelAtItsIndex) {
    enter_story();
    // The index counts from 0, so 1 picks the second label.
    ASSERT_EQ(run(R"(branch(1, "top", "other"))"), "");
    EXPECT_EQ(value("jumped"), "other");

    // The variable is cleared first, or the "other" of the jump before would still be there. An
    // empty label is passed over without a jump.
    ASSERT_EQ(run(R"(jumped = "" branch(2, "top", "other", ""))"), "");
    EXPECT_EQ(value("jumped"), "");
    ASSERT_EQ(run(R"(branch(3, "top", "other"))"), "");  // nil: nothing
    EXPECT_EQ(value("jumped"), "");
    // An empty or nil label at a valid index is no error, so nothing has been logged up to here.
    EXPECT_EQ(debug_.find(u"Branch("), std::u16string::npos);

    // With sixteen labels the valid indexes are 0 to 15. 16 and -1 lie just outside: both are
    // logged, neither raises a script error, and no jump follows.
    ASSERT_EQ(run(R"(branch(16, "top"))"), "");
    ASSERT_EQ(run(R"(branch(-1, "top"))"), "");
    EXPECT_EQ(value("jumped"), "");
    EXPECT_NE(debug_.find(u"Branch(16): error no. (16)"), std::u16string::npos) << std::string(debug_.begin(), debug_.end());
    EXPECT_NE(debug_.find(u"Branch(16): error no. (-1)"), std::u16string::npos);
}

// The curtain is drawn only in the letterbox's margins; the skip mode ends
// either way unless the setting keeps it.
TEST_F(HostSoundTest, CurtainActsOnlyWithMarginsAndEndsTheSkip) {
    struct case_t {
        game_viewport_t visible;
        const char* call;
        bool low_cancel;
        bool closing;
        float time;
        bool skip_after;
    };
    const game_viewport_t no_margins {};
    // The picture spans 160 to 1440 of a width of 1600, which leaves a margin of 160 on each side.
    const game_viewport_t pillarbox {160, 0, 1440, 720, 1600, 720};
    // A positive time is kept and -1 becomes 0.5 seconds. Without margins the backdrop keeps its
    // cleared state, yet the skip still ends. The last row sets the option that keeps the skip.
    const case_t cases[] = {
        {no_margins, "_curtain(true, 2)", false, false, 0.0f, false},
        {pillarbox, "_curtain(true, 2)", false, true, 2.0f, false},
        {pillarbox, "_curtain(true, -1)", false, true, 0.5f, false},
        {pillarbox, "_curtain(false, 0)", true, false, 0.0f, true},
    };
    for (const case_t& c : cases) {
        GameViewportRect = c.visible;
        adv::SceneBackdrop() = {};
        // Both skip flags start on and the mode icon starts hidden, so whatever differs after the
        // call was done by the call itself.
        adv::StoreSystemFlag(adv::system_flag::msg_skip_mode, true);
        adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
        ProcessSettings().MsgSkipLowCancel = c.low_cancel ? 1 : 0;
        adv::SetModeIconVisible(false);
        ASSERT_EQ(run(c.call), "");
        EXPECT_EQ(adv::SceneBackdrop().curtain_closing, c.closing) << c.call;
        EXPECT_FLOAT_EQ(adv::SceneBackdrop().curtain_time, c.time) << c.call;
        EXPECT_EQ(adv::GetSystemFlag(adv::system_flag::msg_skip_mode), c.skip_after) << c.call;
        EXPECT_EQ(adv::GetSystemFlag(adv::system_flag::msg_skip_flag), c.skip_after) << c.call;
        // The icon's marker comes back in each row, also where the skip is kept or no curtain is
        // drawn.
        EXPECT_NE(adv::ModeIcon().flags & adv::mode_icon_t::marker_visible, 0u) << c.call;
    }
}

TEST_F(HostSoundTest, MoviesAreNeverPlayed) {
    // The answer is false at once, so a script that waits for a movie has nothing to wait for.
    EXPECT_EQ(value("_waitmovie()"), "false");
    EXPECT_EQ(run("_stopmovie()"), "");
}

TEST_F(HostSoundTest, LabelsExistInTheCurrentOrANamedScript) {
    EXPECT_EQ(value(R"(_is_exist_label("top", ""))"), "false");  // no frame yet
    enter_story();
    // An empty name and "*" both stand for the script of the current frame; before the story was
    // entered there was none, and the answer was false.
    EXPECT_EQ(value(R"(_is_exist_label("top", ""))"), "true");
    EXPECT_EQ(value(R"(_is_exist_label("other", "*"))"), "true");
    EXPECT_EQ(value(R"(_is_exist_label("nowhere", ""))"), "false");
    // With a name given, that script is asked. One that cannot be found answers false and raises
    // no error.
    EXPECT_EQ(value(R"(_is_exist_label("other", "story"))"), "true");
    EXPECT_EQ(value(R"(_is_exist_label("top", "absent"))"), "false");
}

// Files are looked for below the data root only: a name that climbs out of
// it or is absolute is refused even when the file is there.
TEST_F(HostSoundTest, FilesExistOnlyBelowTheDataRoot) {
    write("data/thing.dat", {1, 2, 3});
    const std::filesystem::path outside = home_ / "outside.txt";
    std::ofstream(outside) << "x";
    // The file above the program folder can be reached by this path, so the false answers below
    // come from the refusal and not from a missing file.
    ASSERT_TRUE(std::filesystem::exists(program_ / ".." / "outside.txt"));
    const std::string absolute = outside.string();
    struct case_t {
        std::string name;
        int category;
        bool expected;
    };
    // Both separators work, letter case does not matter and a "." part is accepted.
    // "data\\..\\..\\outside.txt" goes down one level and up two, so it ends above the root and is
    // refused.
    const case_t cases[] = {
        {"data\\thing.dat", 1, true},
        {"DATA/Thing.DAT", 1, true},
        {"data\\none.dat", 1, false},
        {"..\\outside.txt", 1, false},
        {"data\\..\\..\\outside.txt", 1, false},
        {"../outside.txt", 1, false},
        {"data/..\\../outside.txt", 1, false},
        {"C:\\x", 1, false},
        {"\\data\\thing.dat", 1, false},
        {"data/./thing.dat", 1, true},
        {absolute, 1, false},
        {"", 1, false},
        {"thing", 2, false},
        {"BG", 3, false},
        {"BG", 4, false},
        {"data\\thing.dat", 9, false},
    };
    // Names go into Lua long brackets, where a backslash is an ordinary character; in a quoted
    // string it would start an escape.
    for (const case_t& c : cases)
        EXPECT_EQ(value("_is_exist([[" + c.name + "]], " + std::to_string(c.category) + ")"),
                  c.expected ? "true" : "false")
            << c.name << " " << c.category;
}

TEST_F(HostSoundTest, ScreenSizes) {
    ClientDrawRect = {0, 0, 1600, 900};
    // The visible part is measured between its edges: 855 - 45 gives a height of 810. The base
    // sizes stay 1280 by 720 whatever the window measures.
    GameViewportRect = {0, 45, 1600, 855, 1600, 900};
    EXPECT_EQ(value("_ClientWidth()"), "1600");
    EXPECT_EQ(value("_ClientHeight()"), "900");
    EXPECT_EQ(value("_ClientWidthBase()"), "1280");
    EXPECT_EQ(value("_ClientHeightBase()"), "720");
    EXPECT_EQ(value("_VisualWidth()"), "1600");
    EXPECT_EQ(value("_VisualHeight()"), "810");
}

TEST_F(HostSoundTest, VersionNumberOfTheProgram) {
    struct case_t {
        std::uint32_t major, minor, third;
        std::int32_t expected;
    };
    // The number is major * 256 plus minor * 10 + third, each part limited to 255. 1.2.3 gives 256
    // + 23 = 279, and 0.25.6 gives 250 + 6 = 256, which is cut to 255 so that it cannot run into
    // the major part.
    const case_t cases[] = {
        {1, 2, 3, 279},
        {1, 0, 0, 256},
        {0, 25, 6, 255},             // 256 caps at 255
        {300, 1, 0, 255 * 256 + 10},  // major caps at 255
    };
    for (const case_t& c : cases)
        EXPECT_EQ(adv::ScriptVersionNumber(c.major, c.minor, c.third), c.expected) << c.major << "." << c.minor;
    // A program without a version block gives null here, and the function then answers 256, the
    // number of version 1.0.0.
    const UiText::fixed_file_info_t* v = GetFileVersion();
    const std::int32_t expected =
        v ? adv::ScriptVersionNumber(v->product_version_ms >> 16, v->product_version_ms & 0xFFFF,
                                     v->product_version_ls >> 16)
          : 256;
    EXPECT_EQ(number("_GetVersion()"), expected);
}

}  // namespace
