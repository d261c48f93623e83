#include "platform/imgui_overlay.h"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/image.h"
#include "platform/window.h"

namespace platform::imgui_overlay {

namespace {

// The shaders of the renderer, for the window's OpenGL 3.3 core context.
constexpr const char* glsl_version = "#version 330 core";
constexpr ImWchar basic_latin_first = 0x20, basic_latin_last = 0x7E;
// ImGui keeps characters in 16 bits here: the rest cannot be drawn.
constexpr char32_t widest_character = 0xFFFF;

// One window's overlay. Never copied: ImGui's vector copies its storage
// with memcpy even when it has none, which the sanitizer rightly refuses.
struct overlay_t {
    window::window_t* window = nullptr;
    ImGuiContext* context = nullptr;
    bool frame_begun_once = false;  // the renderer made its font texture
    // The faces asked for last, and the fonts made of them in their places
    // (the first face's font where a later one could not be read).
    std::vector<face_t> faces;
    std::vector<ImFont*> fonts;
    std::set<char32_t> characters;
    ImVector<ImWchar> ranges;  // must outlive the atlas build
    // Frames begun in the middle of a frame (begin_nested): their contexts,
    // innermost last, and the atlas texture each one found.
    std::vector<ImGuiContext*> nested;
    std::vector<ImTextureID> outer_textures;
    // The textures of make_picture, freed with the overlay.
    std::vector<GLuint> pictures;
};

// Per ImGui context: the buttons and keys pressed since its last frame
// began, and those of them let go again, whose release waits for that
// frame to have seen the press.
struct presses_t {
    std::array<bool, IM_ARRAYSIZE(ImGuiIO::MouseDown)> mouse_unseen {}, mouse_released {};
    std::array<bool, IM_ARRAYSIZE(ImGuiIO::KeysDown)> keys_unseen {}, keys_released {};
};

std::map<const ImGuiContext*, presses_t>& presses() {
    static std::map<const ImGuiContext*, presses_t> p;
    return p;
}

template <std::size_t n>
void press(bool (&state)[n], std::array<bool, n>& unseen, std::array<bool, n>& released, int at, bool down) {
    if (at < 0 || static_cast<std::size_t>(at) >= n) return;
    const auto i = static_cast<std::size_t>(at);
    if (down) {
        state[i] = true;
        unseen[i] = true;
        released[i] = false;
    } else if (unseen[i]) {
        released[i] = true;
    } else {
        state[i] = false;
    }
}

// Once the frame began with them: the presses are seen, the releases come.
template <std::size_t n>
void settle(bool (&state)[n], std::array<bool, n>& unseen, std::array<bool, n>& released) {
    for (std::size_t i = 0; i < n; ++i) {
        if (released[i]) state[i] = false;
        unseen[i] = released[i] = false;
    }
}

// The context the overlay's calls reach: the innermost nested one.
ImGuiContext* active(const overlay_t& o) { return o.nested.empty() ? o.context : o.nested.back(); }

struct overlays_t {
    std::vector<std::unique_ptr<overlay_t>> started;  // in the order they started
    overlay_t* current = nullptr;
};

overlays_t& overlays() {
    static overlays_t o;
    return o;
}

overlay_t* find(const window::window_t& window) {
    for (const auto& o : overlays().started)
        if (o->window == &window) return o.get();
    return nullptr;
}

// The overlay's ImGui context and GL context become the ones calls reach.
void make_current(overlay_t& o) {
    overlays().current = &o;
    ImGui::SetCurrentContext(active(o));
    if (o.window) o.window->make_current();
}

// The current overlay with its contexts made current, or null: another
// ImGui context may have been current since the last call.
overlay_t* current() {
    overlay_t* o = overlays().current;
    if (o && ImGui::GetCurrentContext() != active(*o)) ImGui::SetCurrentContext(active(*o));
    return o;
}

void free_overlay(overlay_t& o) {
    // The renderer frees its GL objects in the context that made them; a
    // destroyed window keeps its context until the object goes.
    if (o.window) o.window->make_current();
    if (!o.pictures.empty()) glDeleteTextures(static_cast<GLsizei>(o.pictures.size()), o.pictures.data());
    o.pictures.clear();
    while (!o.nested.empty()) {
        ImGui::SetCurrentContext(o.nested.back());
        ImGui_ImplOpenGL3_Shutdown();
        presses().erase(o.nested.back());
        ImGui::DestroyContext(o.nested.back());
        o.nested.pop_back();
    }
    ImGui::SetCurrentContext(o.context);
    ImGui_ImplOpenGL3_Shutdown();
    presses().erase(o.context);
    ImGui::DestroyContext(o.context);
}

}  // namespace

bool start(window::window_t& window, std::string& error) {
    if (overlay_t* known = find(window)) {
        make_current(*known);
        return true;
    }
    overlay_t* before = overlays().current;
    window.make_current();
    IMGUI_CHECKVERSION();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // No settings file beside the program: dialogs place themselves.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init(glsl_version)) {
        ImGui::DestroyContext(context);
        if (before) make_current(*before);
        else ImGui::SetCurrentContext(nullptr);
        error = "the OpenGL 3 renderer of Dear ImGui did not start";
        return false;
    }
    auto made = std::make_unique<overlay_t>();
    made->window = &window;
    made->context = context;
    overlays().started.push_back(std::move(made));
    make_current(*overlays().started.back());
    return true;
}

bool select(window::window_t& window) {
    overlay_t* o = find(window);
    if (!o) return false;
    make_current(*o);
    return true;
}

void stop(window::window_t& window) {
    overlays_t& all = overlays();
    overlay_t* o = find(window);
    if (!o) return;
    const bool was_current = all.current == o;
    free_overlay(*o);
    all.started.erase(std::find_if(all.started.begin(), all.started.end(),
                                   [o](const std::unique_ptr<overlay_t>& p) { return p.get() == o; }));
    if (!was_current && all.current) {
        make_current(*all.current);
    } else if (!all.started.empty()) {
        make_current(*all.started.back());
    } else {
        all.current = nullptr;
        ImGui::SetCurrentContext(nullptr);
    }
}

void stop() {
    if (overlay_t* o = overlays().current) stop(*o->window);
}

bool running() { return overlays().current != nullptr; }

bool running(const window::window_t& window) { return find(window) != nullptr; }

window::window_t* current_window() { return overlays().current ? overlays().current->window : nullptr; }

bool use_font(const std::string& file, int index, float pixel_height, const std::u32string& characters) {
    return use_fonts({face_t{file, index, pixel_height}}, characters);
}

bool use_fonts(const std::vector<face_t>& faces, const std::u32string& characters) {
    overlay_t* current_overlay = current();
    if (!current_overlay || faces.empty()) return false;
    overlay_t& o = *current_overlay;
    // The outer frame's letters point into the shared atlas as it is.
    if (!o.nested.empty()) return false;
    bool grows = faces != o.faces;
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
    o.ranges.swap(ranges);
    std::vector<ImFont*> fonts;
    bool first_loaded = false;
    for (const face_t& face : faces) {
        ImFont* font = nullptr;
        // ImGui asserts on a file it cannot read: it is asked only for one
        // that opens.
        if (!face.file.empty() && face.pixel_height > 0 && std::ifstream(face.file, std::ios::binary).good()) {
            ImFontConfig config;
            config.FontNo = face.index;
            font = io.Fonts->AddFontFromFileTTF(face.file.c_str(), face.pixel_height, &config, o.ranges.Data);
        }
        if (fonts.empty()) {
            first_loaded = font != nullptr;
            if (!font) font = io.Fonts->AddFontDefault();
        } else if (!font) {
            font = fonts.front();
        }
        fonts.push_back(font);
    }
    // Before the first frame the renderer makes the texture itself.
    if (o.frame_begun_once) {
        o.window->make_current();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    o.fonts = std::move(fonts);
    // A first face that could not be read is tried again next time.
    o.faces = first_loaded ? faces : std::vector<face_t>{};
    return first_loaded;
}

ImFont* font(std::size_t place) {
    const overlay_t* o = current();
    return o && place < o->fonts.size() ? o->fonts[place] : nullptr;
}

picture_id_t make_picture(int width, int height, const std::uint8_t* rgba, std::size_t size) {
    overlay_t* o = current();
    constexpr std::size_t bytes_per_pixel = 4;
    if (!o || width <= 0 || height <= 0 || !rgba ||
        size / bytes_per_pixel / static_cast<std::size_t>(width) < static_cast<std::size_t>(height))
        return 0;
    o->window->make_current();
    // The window's context may be a device's too, which keeps its own
    // bindings: the upload leaves them as it found them.
    GLint bound = 0, unpack_buffer = 0, alignment = 0, row_length = 0, active_unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glActiveTexture(static_cast<GLenum>(active_unit));
    if (texture == 0) return 0;
    o->pictures.push_back(texture);
    return texture;
}

void free_picture(picture_id_t picture) {
    if (picture == 0) return;
    const auto texture = static_cast<GLuint>(picture);
    // Each context numbers its own textures: the current overlay's first.
    std::vector<overlay_t*> order;
    if (overlays().current) order.push_back(overlays().current);
    for (const auto& o : overlays().started)
        if (o.get() != overlays().current) order.push_back(o.get());
    for (overlay_t* o : order) {
        const auto it = std::find(o->pictures.begin(), o->pictures.end(), texture);
        if (it == o->pictures.end()) continue;
        o->window->make_current();
        glDeleteTextures(1, &texture);
        o->pictures.erase(it);
        if (overlay_t* now = overlays().current; now && now->window) now->window->make_current();
        return;
    }
}

void begin_frame(int width, int height, float delta_seconds) {
    overlay_t* o = current();
    if (!o) return;
    o->window->make_current();
    ImGui_ImplOpenGL3_NewFrame();
    o->frame_begun_once = true;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DeltaTime = delta_seconds > 0 ? delta_seconds : 1.0f / 60;
    ImGui::NewFrame();
    const auto found = presses().find(ImGui::GetCurrentContext());
    if (found == presses().end()) return;
    settle(io.MouseDown, found->second.mouse_unseen, found->second.mouse_released);
    settle(io.KeysDown, found->second.keys_unseen, found->second.keys_released);
}

void set_mouse_button(int button, bool down) {
    if (!current()) return;
    ImGuiIO& io = ImGui::GetIO();
    presses_t& p = presses()[ImGui::GetCurrentContext()];
    press(io.MouseDown, p.mouse_unseen, p.mouse_released, button, down);
}

void set_key(int slot, bool down) {
    if (!current()) return;
    ImGuiIO& io = ImGui::GetIO();
    presses_t& p = presses()[ImGui::GetCurrentContext()];
    press(io.KeysDown, p.keys_unseen, p.keys_released, slot, down);
}

bool begin_nested() {
    overlay_t* o = current();
    if (!o) return false;
    ImGuiIO& outer = ImGui::GetIO();
    ImFontAtlas* atlas = outer.Fonts;
    const ImGuiStyle style = ImGui::GetStyle();
    int key_map[ImGuiKey_COUNT];
    std::copy(std::begin(outer.KeyMap), std::end(outer.KeyMap), key_map);
    o->window->make_current();
    ImGuiContext* inner = ImGui::CreateContext(atlas);
    ImGui::SetCurrentContext(inner);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    std::copy(std::begin(key_map), std::end(key_map), io.KeyMap);
    ImGui::GetStyle() = style;
    const ImTextureID outer_texture = atlas->TexID;
    if (!ImGui_ImplOpenGL3_Init(glsl_version)) {
        ImGui::DestroyContext(inner);
        ImGui::SetCurrentContext(active(*o));
        return false;
    }
    o->nested.push_back(inner);
    o->outer_textures.push_back(outer_texture);
    return true;
}

void end_nested() {
    overlay_t* o = current();
    if (!o || o->nested.empty()) return;
    o->window->make_current();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // The renderer's shutdown frees its own texture of the shared atlas and
    // forgets the atlas's texture: the outer renderer's is put back.
    ImGui_ImplOpenGL3_Shutdown();
    presses().erase(o->nested.back());
    ImGui::DestroyContext(o->nested.back());
    atlas->SetTexID(o->outer_textures.back());
    o->nested.pop_back();
    o->outer_textures.pop_back();
    ImGui::SetCurrentContext(active(*o));
}

void end_frame() {
    if (current()) ImGui::Render();
}

void draw() {
    if (!current()) return;
    ImDrawData* data = ImGui::GetDrawData();
    if (data && data->Valid) ImGui_ImplOpenGL3_RenderDrawData(data);
}

bool read_window(int width, int height, image::picture_t& out) {
    if (!current() || width <= 0 || height <= 0) return false;
    image::picture_t picture = image::picture_t::make(static_cast<std::uint32_t>(width),
                                                      static_cast<std::uint32_t>(height), gpu::fmt::a8r8g8b8);
    GLint read_framebuffer = 0, pack = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<std::uint8_t> rows(picture.pixels.size());
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    // OpenGL's rows run up.
    for (std::uint32_t y = 0; y < picture.height; ++y)
        std::copy_n(rows.data() + (picture.height - 1 - y) * picture.pitch, picture.pitch,
                    picture.pixels.data() + y * picture.pitch);
    out = std::move(picture);
    return true;
}

}  // namespace platform::imgui_overlay
