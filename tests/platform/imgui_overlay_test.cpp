/*
 * Checks that several windows can carry an overlay at once, with a Dear ImGui context for each and
 * one overlay current at a time. A test makes its windows, starts overlays on them and draws
 * through frame, which fills a window with a colour and reads back its centre pixel. Since frame
 * draws with whatever overlay is current, start or select has to come before it for the same
 * window. The tests then stop overlays or destroy a window and look at which one is current
 * afterwards.
 */
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <imgui.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/imgui_overlay.h"
#include "platform/window.h"

namespace win = platform::window;
namespace overlay = platform::imgui_overlay;

namespace {

// Two windows of classes of their own, each of which can carry an overlay.
class ImguiOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("h13_overlay_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, so the test starts
        // without old state.
        std::filesystem::remove_all(folder_);
        win::set_instance_folder(folder_);
    }
    void TearDown() override {
        // The windows go first, then the loop below drains messages still queued, so that none
        // reaches the next test. The folder is removed last, once no window is left to use it.
        first_.reset();
        second_.reset();
        win::message_t m;
        while (win::peek_message(m, true)) win::dispatch_message(m);
        win::set_instance_folder({});
        std::filesystem::remove_all(folder_);
    }
    static std::unique_ptr<win::window_t> make(const std::string& class_name, int width, int height) {
        win::create_params_t p;
        p.class_name = class_name;
        p.title = u"overlay";
        p.rect = {0, 0, width, height};
        p.procedure = [](win::window_t& w, std::uint32_t m, win::wparam_t wp, win::lparam_t lp) {
            return win::def_window_proc(w, m, wp, lp);
        };
        std::string error;
        std::unique_ptr<win::window_t> w = win::window_t::create(p, error);
        // EXPECT and not ASSERT, because ASSERT returns from the function without a value and this
        // one returns a pointer. Callers check for null themselves.
        EXPECT_TRUE(w) << error;
        return w;
    }

    // One frame of the current overlay that fills its window with the
    // colour, drawn over black and read back at the centre.
    static std::array<unsigned char, 3> frame(win::window_t& w, ImU32 colour) {
        const int width = w.drawable_width(), height = w.drawable_height();
        overlay::begin_frame(width, height, 1.0f / 60);
        // The foreground list belongs to no ImGui window, so the rectangle covers the whole
        // drawable without a Begin and End pair.
        ImGui::GetForegroundDrawList()->AddRectFilled(
            ImVec2(0, 0), ImVec2(static_cast<float>(width), static_cast<float>(height)), colour);
        overlay::end_frame();
        // The window's GL context must be current before the clear, the draw and the read. Black
        // underneath means that a colour read back came from the overlay.
        w.make_current();
        w.clear(0, 0, 0, 1);
        overlay::draw();
        unsigned char px[4] = {};
        glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }

    std::filesystem::path folder_;
    std::unique_ptr<win::window_t> first_, second_;
};

using rgb = std::array<unsigned char, 3>;
// Opaque and pure, so blending leaves the values exact and the tests can compare without a
// tolerance.
constexpr ImU32 red = IM_COL32(255, 0, 0, 255), blue = IM_COL32(0, 0, 255, 255);

TEST_F(ImguiOverlay, EachWindowDrawsWithItsOwnContextAndOneStoppingLeavesTheOther) {
    first_ = make("overlay_first", 320, 200);
    second_ = make("overlay_second", 200, 120);
    ASSERT_TRUE(first_ && second_);
    std::string error;
    ASSERT_TRUE(overlay::start(*first_, error)) << error;
    ImGuiContext* first_context = ImGui::GetCurrentContext();
    ASSERT_TRUE(overlay::start(*second_, error)) << error;
    ImGuiContext* second_context = ImGui::GetCurrentContext();
    // The second start keeps the first overlay and makes its own current.
    EXPECT_NE(first_context, second_context);
    EXPECT_TRUE(overlay::running(*first_));
    EXPECT_EQ(overlay::current_window(), second_.get());

    EXPECT_EQ(frame(*second_, blue), (rgb{0, 0, 255}));
    ASSERT_TRUE(overlay::select(*first_));
    EXPECT_EQ(ImGui::GetCurrentContext(), first_context);
    EXPECT_EQ(frame(*first_, red), (rgb{255, 0, 0}));
    // Starting a window again only selects it.
    ASSERT_TRUE(overlay::start(*second_, error));
    EXPECT_EQ(ImGui::GetCurrentContext(), second_context);

    // Stopping the one that is not current leaves the current one drawing.
    overlay::stop(*first_);
    EXPECT_FALSE(overlay::running(*first_));
    // Selecting a stopped window fails and must leave the current overlay as it is, which the next
    // two checks confirm.
    EXPECT_FALSE(overlay::select(*first_));
    EXPECT_EQ(overlay::current_window(), second_.get());
    EXPECT_EQ(frame(*second_, red), (rgb{255, 0, 0}));

    // The current overlay goes with its window, and nothing is left current.
    second_.reset();
    EXPECT_FALSE(overlay::running());
    EXPECT_EQ(overlay::current_window(), nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    overlay::begin_frame(10, 10, 1.0f / 60);  // nothing runs: nothing happens
    EXPECT_FALSE(overlay::use_font("", 0, 13, U"x"));
}

TEST_F(ImguiOverlay, StoppingTheCurrentOneMakesTheOneStartedLastBeforeItCurrent) {
    first_ = make("overlay_first", 160, 100);
    second_ = make("overlay_second", 160, 100);
    ASSERT_TRUE(first_ && second_);
    std::string error;
    ASSERT_TRUE(overlay::start(*first_, error)) << error;
    ASSERT_TRUE(overlay::start(*second_, error)) << error;
    // Without an argument, stop acts on the current overlay, here the second window's, and the
    // first becomes current again.
    overlay::stop();
    EXPECT_EQ(overlay::current_window(), first_.get());
    EXPECT_EQ(frame(*first_, blue), (rgb{0, 0, 255}));
    overlay::stop();
    EXPECT_FALSE(overlay::running());
}

}  // namespace
