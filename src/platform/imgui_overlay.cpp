#include "platform/imgui_overlay.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <array>
#include <fstream>
#include <set>

#include "platform/window.h"

namespace platform::imgui_overlay {

namespace {

// The shaders of the renderer, for the window's OpenGL 3.3 core context.
constexpr const char* glsl_version = "#version 330 core";
constexpr ImWchar basic_latin_first = 0x20, basic_latin_last = 0x7E;
// ImGui keeps characters in 16 bits here: the rest cannot be drawn.
constexpr char32_t widest_character = 0xFFFF;

struct overlay_t {
    window::window_t* window = nullptr;
    bool renderer = false;
    bool frame_begun_once = false;  // the renderer made its font texture
    std::string font_file;
    int font_index = -1;
    float font_pixels = 0;
    std::set<char32_t> characters;
    ImVector<ImWchar> ranges;  // must outlive the atlas build
};

overlay_t& overlay() {
    static overlay_t o;
    return o;
}

}  // namespace

bool start(window::window_t& window, std::string& error) {
    overlay_t& o = overlay();
    if (o.renderer && o.window == &window) return true;
    if (o.renderer) stop();
    window.make_current();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No settings file beside the program: dialogs place themselves.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init(glsl_version)) {
        ImGui::DestroyContext();
        error = "the OpenGL 3 renderer of Dear ImGui did not start";
        return false;
    }
    o.window = &window;
    o.renderer = true;
    return true;
}

void stop() {
    overlay_t& o = overlay();
    if (!o.renderer) return;
    if (o.window && !o.window->destroyed()) o.window->make_current();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    // Field by field: ImGui's vector copies its storage with memcpy even
    // when it has none, which the sanitizer rightly refuses.
    o.window = nullptr;
    o.renderer = false;
    o.frame_begun_once = false;
    o.font_file.clear();
    o.font_index = -1;
    o.font_pixels = 0;
    o.characters.clear();
    o.ranges.clear();
}

bool running() { return overlay().renderer; }

bool use_font(const std::string& file, int index, float pixel_height, const std::u32string& characters) {
    overlay_t& o = overlay();
    if (!o.renderer) return false;
    bool grows = file != o.font_file || index != o.font_index || pixel_height != o.font_pixels;
    for (const char32_t c : characters)
        if (c <= widest_character && c >= basic_latin_first && o.characters.insert(c).second) grows = true;
    if (!grows) return true;

    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(std::array<ImWchar, 3>{basic_latin_first, basic_latin_last, 0}.data());
    for (const char32_t c : o.characters) builder.AddChar(static_cast<ImWchar>(c));
    ImVector<ImWchar> ranges;
    builder.BuildRanges(&ranges);

    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig config;
    config.FontNo = index;
    bool loaded = false;
    // ImGui asserts on a file it cannot read: it is asked only for one
    // that opens.
    if (!file.empty() && std::ifstream(file, std::ios::binary).good()) {
        o.ranges.swap(ranges);
        loaded = io.Fonts->AddFontFromFileTTF(file.c_str(), pixel_height, &config, o.ranges.Data) != nullptr;
    }
    if (!loaded) io.Fonts->AddFontDefault();
    // Before the first frame the renderer makes the texture itself.
    if (o.frame_begun_once) {
        o.window->make_current();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    o.font_file = loaded ? file : std::string();
    o.font_index = loaded ? index : -1;
    o.font_pixels = loaded ? pixel_height : 0;
    return loaded;
}

void begin_frame(int width, int height, float delta_seconds) {
    overlay_t& o = overlay();
    if (!o.renderer) return;
    o.window->make_current();
    ImGui_ImplOpenGL3_NewFrame();
    o.frame_begun_once = true;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DeltaTime = delta_seconds > 0 ? delta_seconds : 1.0f / 60;
    ImGui::NewFrame();
}

void end_frame() {
    if (overlay().renderer) ImGui::Render();
}

void draw() {
    overlay_t& o = overlay();
    if (!o.renderer) return;
    ImDrawData* data = ImGui::GetDrawData();
    if (data && data->Valid) ImGui_ImplOpenGL3_RenderDrawData(data);
}

}  // namespace platform::imgui_overlay
