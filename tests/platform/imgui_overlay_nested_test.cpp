// A frame begun in the middle of a frame (a menu tracked while a dialog's
// frame is being built) runs in a context of its own and leaves the outer
// frame, and its font texture, as they were.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/imgui_overlay.h"
#include "platform/window.h"

namespace {

namespace win = platform::window;
namespace overlay = platform::imgui_overlay;

class ImguiOverlayNested : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("h13_nested_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        win::set_instance_folder(folder_);
        win::create_params_t p;
        p.class_name = "halvorine_nested_overlay_" + std::to_string(::getpid());
        p.rect = {0, 0, 160, 120};
        p.procedure = [](win::window_t& w, std::uint32_t m, win::wparam_t wp, win::lparam_t lp) {
            return win::def_window_proc(w, m, wp, lp);
        };
        std::string error;
        window_ = win::window_t::create(p, error);
        ASSERT_TRUE(window_) << error;
        ASSERT_TRUE(overlay::start(*window_, error)) << error;
    }
    void TearDown() override {
        overlay::stop();
        window_.reset();
        win::set_instance_folder({});
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    std::unique_ptr<win::window_t> window_;
};

TEST_F(ImguiOverlayNested, TheOuterFrameGoesOnAsItWas) {
    // A first frame makes the renderer's font texture.
    overlay::begin_frame(160, 120, 1.0f / 60);
    overlay::end_frame();
    const ImTextureID texture = ImGui::GetIO().Fonts->TexID;
    ASSERT_NE(texture, ImTextureID{});

    overlay::begin_frame(160, 120, 1.0f / 60);
    ImGuiContext* outer = ImGui::GetCurrentContext();
    ImGui::Begin("outer");
    ImGui::TextUnformatted("before");

    ASSERT_TRUE(overlay::begin_nested());
    EXPECT_NE(ImGui::GetCurrentContext(), outer);
    EXPECT_FALSE(overlay::use_font("", 0, 13.0f, U"")) << "the shared atlas cannot change meanwhile";
    for (int frame = 0; frame < 2; ++frame) {
        overlay::begin_frame(160, 120, 1.0f / 60);
        ImGui::Begin("inner");
        ImGui::TextUnformatted("menu");
        ImGui::End();
        overlay::end_frame();
        window_->make_current();
        overlay::draw();
    }
    overlay::end_nested();

    EXPECT_EQ(ImGui::GetCurrentContext(), outer);
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, texture) << "the outer renderer's texture is back";
    ImGui::TextUnformatted("after");
    ImGui::End();
    overlay::end_frame();
    ASSERT_TRUE(ImGui::GetDrawData());
    EXPECT_TRUE(ImGui::GetDrawData()->Valid);
    overlay::draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Nothing nested is left to end.
    overlay::end_nested();
    EXPECT_EQ(ImGui::GetCurrentContext(), outer);
}

}  // namespace
