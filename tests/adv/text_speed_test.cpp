// The per-character time, the segment queue, the end-of-text marker and the
// skip and wheel tests of the frame.
#include <gtest/gtest.h>

#include <cmath>

#include "adv/adv_runtime.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "adv/text_speed.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "olib/shell_services.h"
#include "platform/input.h"

namespace {

TEST(TextSpeed, WaitTimeBySpeedAndDensity) {
    struct row_t {
        std::int64_t speed;  // as stored; negative ones are read unsigned
        std::uint32_t density;
        double seconds;
    };
    const row_t rows[] = {
        {8, 50, 0.015 * std::pow(0.5, 1.5)},  // the defaults: about 0.0053
        {8, 100, 0.015},
        {0, 100, 0.115},
        {11, 100, 0.0025},
        {8, 200, 0.015 * std::pow(2.0, 1.5)},
        {12, 100, 0.0},
        {12, 400, 0.0},
        {20, 100, 0.0},
        {-1, 100, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.speed);
        EXPECT_DOUBLE_EQ(adv::TextWaitTime(std::uint32_t(row.speed), row.density), row.seconds);
    }
    EXPECT_NEAR(adv::TextWaitTime(8, 50), 0.0053, 0.00005);

    ProcessSettings() = Settings{};
    EXPECT_NEAR(adv::GetTextWaitTime(), 0.0053, 0.00005);  // the English defaults of the tests
    ProcessSettings().TextSpeed = std::uint32_t(-1);
    EXPECT_EQ(adv::GetTextWaitTime(), 0.0);
    ProcessSettings() = Settings{};
}

class TextRevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_services::uninstall_all_services();
        shell::ResetShellState();
        DIApplication = CDIApplication{};
        ProcessSettings() = Settings{};
        adv::ScriptRuntime() = adv::script_runtime_t{};
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        test_services::install_fake<test_services::fake_shell_t>(ShellService).key_down = [this](std::uint8_t key) {
            return key == platform::input::vk::control && ctrl_held;
        };
    }
    void TearDown() override {
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        test_services::uninstall_all_services();
    }
    bool ctrl_held = false;
};

TEST_F(TextRevealTest, QueueShownStateAndClear) {
    auto& r = adv::TextReveal();
    EXPECT_TRUE(adv::AllTextSegmentsShown());
    adv::glyph_draw_t due_now;
    due_now.start = 0.0;
    r.queue.push_back(due_now);
    EXPECT_FALSE(adv::AllTextSegmentsShown());
    r.queue[0].start = -1.0;
    EXPECT_TRUE(adv::AllTextSegmentsShown());

    r.queue[0].start = 3.0;
    adv::CompleteTextReveal();
    EXPECT_EQ(r.queue[0].start, 0.0);
    r.running_time = 2.5;
    r.clock = 1.0;
    adv::ClearTextSegments();
    EXPECT_TRUE(r.queue.empty());
    EXPECT_EQ(r.running_time, 0.0);
    EXPECT_EQ(r.clock, 0.0);
}

TEST_F(TextRevealTest, MarkerMovesByHalfTheUnitsPlusThreeQuartersOfALine) {
    // No font: the line height is 1.1 times the message font height (25 here).
    const std::int32_t line = std::int32_t(1.1 * 25);
    adv::MoveEndOfTextMarker(100, 40, nullptr, 1);
    EXPECT_EQ(adv::TextReveal().marker_x, std::int32_t(100 + 0.75f * line));
    EXPECT_EQ(adv::TextReveal().marker_y, 40);
    adv::MoveEndOfTextMarker(100, 40, nullptr, 2);  // a surrogate pair
    EXPECT_EQ(adv::TextReveal().marker_x, std::int32_t(100 + 1.75f * line));
    EXPECT_EQ(adv::GetEndOfTextMarker().x, adv::TextReveal().marker_x);

    // Text drawn for the backlog, its view shown or still closing, leaves
    // the page's marker alone.
    for (const bool shown : {true, false}) {
        adv::GetBacklog().view = std::make_unique<adv::BacklogView>();
        adv::GetBacklog().view->shown = shown;
        adv::MoveEndOfTextMarker(500, 90, nullptr, 1);
        EXPECT_EQ(adv::TextReveal().marker_x, std::int32_t(100 + 1.75f * line)) << shown;
    }
    adv::GetBacklog().view.reset();
}

TEST_F(TextRevealTest, MarkerFromTheFixedOriginToAScriptPoint) {
    // F = 25: the fixed origin inside the target is (2, 14); the word plane
    // sits at the viewport's corner.
    GameViewportRect = {0, 0, 1280, 720, 1280, 720};
    DisplayScale = 1.0;
    auto& r = adv::TextReveal();
    r.marker_x = 2 + 30;
    r.marker_y = 14 + 27;
    r.overrides.point_x = 300;
    r.overrides.point_y = 200;
    const auto p = adv::GetEndOfTextMarker();
    EXPECT_EQ(p.x, 300 + 30);
    EXPECT_EQ(p.y, 200 + 27);
}

TEST_F(TextRevealTest, SkipInputByCtrlFlagsAndPad) {
    using namespace adv::system_flag;
    ctrl_held = true;
    EXPECT_TRUE(adv::IsSkipInputActive());

    // Flag 20: Ctrl does not skip, a requested skip and pad button 2 still do.
    adv::StoreSystemFlag(cancel_load_skip, true);
    EXPECT_FALSE(adv::IsSkipInputActive());
    adv::StoreSystemFlag(msg_skip_mode, true);
    EXPECT_TRUE(adv::IsSkipInputActive());
    adv::StoreSystemFlag(msg_skip_mode, false);
    DIApplication.pad.joy.buttons[2] = 0x80;
    EXPECT_TRUE(adv::IsSkipInputActive());
    DIApplication.pad.joy.buttons[2] = 0;
    adv::StoreSystemFlag(cancel_load_skip, false);

    // Flags 8 and 4 stop every skip.
    for (int flag : {disable_input, disable_skip}) {
        adv::StoreSystemFlag(flag, true);
        adv::StoreSystemFlag(msg_skip_mode, true);
        EXPECT_FALSE(adv::IsSkipInputActive()) << flag;
        adv::StoreSystemFlag(flag, false);
        adv::StoreSystemFlag(msg_skip_mode, false);
    }

    // After a skip ended with Ctrl down, Ctrl must come up once first.
    adv::StoreSystemFlag(disable_ctrl_skip, true);
    EXPECT_FALSE(adv::IsSkipInputActive());
    EXPECT_FALSE(adv::IsSkipInputActive());
    ctrl_held = false;
    EXPECT_FALSE(adv::IsSkipInputActive());
    EXPECT_FALSE(adv::GetSystemFlag(disable_ctrl_skip));
    ctrl_held = true;
    EXPECT_TRUE(adv::IsSkipInputActive());
}

TEST_F(TextRevealTest, WheelAdvancePastTheThresholdOutOfCooldown) {
    DIApplication.wheel_threshold = 60;
    auto& r = adv::ScriptRuntime();
    r.wheel = -60;
    EXPECT_FALSE(adv::IsWheelAdvance());
    r.wheel = -61;
    EXPECT_TRUE(adv::IsWheelAdvance());
    r.wheel_cooldown = 0.1;
    EXPECT_FALSE(adv::IsWheelAdvance());
    r.wheel_cooldown = 0.0;
    r.wheel = 200;  // away from the reader
    EXPECT_FALSE(adv::IsWheelAdvance());
}

}  // namespace
