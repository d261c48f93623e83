// Test helper: puts the shell values and services the scene core reads back to
// their start, so each test builds its own small world of cores and
// processes, and records what the core sends to the shell and the device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/service_fakes.h"
#include "olib/cursor_owner.h"
#include "olib/graphics_services.h"
#include "olib/menu_services.h"
#include "olib/process.h"
#include "olib/scenario_services.h"
#include "olib/scene_core.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"

namespace olib_test {

inline void reset_shell_values() {
    DIApplication = CDIApplication();
    test_services::uninstall_all_services();
    MainWindowHandle = nullptr;
    GameViewportRect = game_viewport_t();
    DisplayScale = 1.0;
    ClientDrawRect = rect32_t {0, 0, 1280, 720};
    FrameTick = frame_tick_counters_t();
    PauseInactive = 0;
    Vsync = 1;
    WheelEnable = true;
    CursorAutoMove = cursor_auto_move_t();
    OpenMenuLayerCount = 0;
    CapturedFlag = 0;
    ScenarioModeFlags = scenario_mode_flags_t();
    auto& owners = orvik::input_info::cursor_owner_stack();
    owners.owners.clear();
    owners.block.reset();
    owners.mode = 0;
    owners.requested = false;
    orvik::core::core_t::forget_process_wide_choices_for_testing();
}

// A plain scene core, as the camp's system derives it.
class test_core_t : public orvik::core::core_t {
public:
    explicit test_core_t(const std::shared_ptr<test_core_t>& owner, std::int32_t mode = 0) : core_t(owner, mode) {}
    void on_fast_forward(bool on) override { fast_forward_calls.push_back(on); }
    double fast_forward_factor() override { return factor; }

    std::vector<bool> fast_forward_calls;
    double factor = 5.0;
};

// Records the step states it is given.
class input_recorder_t : public orvik::inputter::node_t {
public:
    struct seen_t {
        double elapsed, input_elapsed;
        bool accepted, advancing, running, foreground;
    };

    explicit input_recorder_t(const std::shared_ptr<input_recorder_t>& owner)
        : orvik::UpdateV2::node_t(owner), orvik::inputter::node_t(owner) {
        orvik::UpdateV2::attach_to_inputter(*this);
    }
    void input(const orvik::inputter::state_t& s) override {
        seen.push_back({s.elapsed, s.input_elapsed, s.input_accepted, s.advancing, s.running, s.foreground});
    }

    std::vector<seen_t> seen;
};

class scene_test_t : public ::testing::Test {
protected:
    void SetUp() override { reset_shell_values(); }
    void TearDown() override {
        EXPECT_EQ(orvik::core::core_t::state_maker_t::find(), nullptr) << "a core outlived its test";
        reset_shell_values();
    }

    // Counts draw-counter moves as the frame tick does.
    void next_tick() {
        ++FrameTick.update_counter;
        ++FrameTick.draw_counter;
    }
};

}  // namespace olib_test
