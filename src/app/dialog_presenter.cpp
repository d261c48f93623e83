#include "app/dialog_presenter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "app/d3d_application.h"
#include "app/frame_tick.h"
#include "app/menu_presenter.h"
#include "app/platform_utilities.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/debug_print.h"
#include "files/save_file.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "platform/gpu.h"
#include "platform/gpu_chrome.h"
#include "platform/image.h"
#include "platform/imgui_overlay.h"
#include "platform/input.h"
#include "platform/path.h"
#include "platform/text.h"

namespace shell {

namespace {

namespace win = platform::window;
namespace vk = platform::input::vk;
namespace overlay = platform::imgui_overlay;
namespace drive = platform::dialog_input;

// The letters whose average width makes a font's horizontal base unit.
constexpr std::u16string_view base_unit_letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr float dialog_presenter_points_per_inch = 72.0f, dialog_presenter_pixels_per_inch = 96.0f;
// Horizontal dialog units per base unit, and vertical ones.
constexpr float units_per_base_x = 4.0f, units_per_base_y = 8.0f;
constexpr double milliseconds = 1000.0;
constexpr std::uint32_t balloon_time_mask = 0xFFFF;
// A balloon is at most this wide, as the game's tooltips are.
constexpr float balloon_max_width = 1280.0f;
// The UI text of the styles the message font chooser leaves out.
constexpr std::uint32_t style_pattern_text = 214;
// The UI texts of the message box buttons, and the chooser's labels.
constexpr std::uint32_t text_yes = 5, text_no = 6, text_cancel = 129, text_ok = 130;
// A frame's pause where a display shows the dialog (about 60 a second);
// headless runs draw as fast as they can.
constexpr std::chrono::milliseconds frame_pause{16};
// The room around a dialog's client area that ImGui's window adds, and the
// padding of frames (a caption's too) above and below their text.
constexpr float window_padding = 8.0f;
constexpr float frame_padding_x = 4.0f, frame_padding_y = 3.0f;
// A balloon goes after resting so long, as the game's tooltips set their
// automatic pop delay.
constexpr double balloon_autopop_seconds = 32.767;
// A combo box's drop-down list shows so many lines before it scrolls.
constexpr int combo_visible_lines = 12;
// The sample text of the font chooser.
constexpr const char* font_sample = "AaBbYyZz 0123";

std::string utf8(std::u16string_view text) { return platform::text::utf16_to_utf8(text); }

std::u16string ui_text(std::uint32_t number, std::u16string_view fallback) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text && *text ? std::u16string(text) : std::u16string(fallback);
}

// Labels carry the control's id after "##", so two controls with one text
// stay apart and an empty text still makes a widget.
std::string label(std::u16string_view text, const void* id) {
    std::string out = utf8(text);
    // A dialog's "&" marks the access key; ImGui shows text as it is.
    out.erase(std::remove(out.begin(), out.end(), '&'), out.end());
    char tail[32];
    std::snprintf(tail, sizeof tail, "##%p", id);
    return out + tail;
}

std::wstring wide32(std::u16string_view text) {
    std::u32string u32;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        u32.push_back(c);
    }
    return std::wstring(u32.begin(), u32.end());
}

// ------------------------------------------------------------ state

// One modal loop's box on the stack of open dialogs: the boxes below the
// innermost stay drawn, inert, as owned windows stay on screen.
struct layer_t {
    platform::dialog_t* dialog = nullptr;  // null for message boxes and the chooser
    platform::dialog_font_t font;
    std::function<void(std::u32string& characters)> characters;
    std::function<void(bool active)> draw;
    std::function<bool()> finished;  // the loop is done
};

struct presenter_state_t {
    win::window_t* window = nullptr;
    modal_frame_hook_t frame_hook;
    double last_frame = -1;  // the frame clock at the last dialog frame; -1 before the first
    // Per control: what the presenter remembers between frames.
    std::map<const platform::control_t*, std::int32_t> shown_tab;  // the tab the model had last frame
    std::map<const platform::control_t*, double> rested;           // seconds the pointer rested on it
    const platform::control_t* hovered = nullptr;
    std::map<const platform::control_t*, win::rect_t> drawn;  // this frame's control rectangles
    // The owner-drawn statics' pictures as textures, each kept while its
    // control is drawn (the picture is held, so its address stays its own).
    struct shown_picture_t {
        std::shared_ptr<const platform::image::picture_t> source;
        overlay::picture_id_t texture = 0;
    };
    std::map<const platform::control_t*, shown_picture_t> pictures;
    std::vector<const layer_t*> layers;                       // the modal loops running, innermost last
    // The fonts of controls of their own in the open dialogs, each in the
    // overlay's place 1 + its index here (place 0: the dialog font).
    std::vector<platform::dialog_font_t> control_fonts;
    // The position requests already applied, so a person may move the
    // dialog afterwards.
    std::map<const platform::dialog_t*, platform::dialog_t::position_t> placed;
    // What the person did to the dialogs in this frame, done once the
    // frame has ended: a procedure may open another modal loop, whose
    // frames cannot start inside this one.
    std::vector<std::pair<platform::dialog_t*, std::function<void(platform::dialog_t&)>>> actions;
    // The modeless dialogs' drawing at the game's presents: whether it holds
    // the present overlay, the pointer as the game's messages last told it
    // (other frames of the overlay, a menu's, move ImGui's in between), and
    // where their boxes lay in the last frame (what their input hits).
    bool modeless_held = false;
    ImVec2 modeless_mouse{-FLT_MAX, -FLT_MAX};
    std::vector<win::rect_t> modeless_boxes;
    std::chrono::steady_clock::time_point modeless_last{};
    // Where the next modeless frame puts the window's picture (a shot).
    platform::image::picture_t* window_shot = nullptr;
};

presenter_state_t& state() {
    static presenter_state_t s;
    return s;
}

void later(platform::dialog_t& dialog, std::function<void(platform::dialog_t&)> action) {
    state().actions.emplace_back(&dialog, std::move(action));
}

bool holds(const platform::dialog_t& dialog, const platform::dialog_t* wanted) {
    if (&dialog == wanted) return true;
    for (std::size_t i = 0; i < dialog.page_count(); ++i)
        if (const platform::dialog_t* page = dialog.page_at(i); page && holds(*page, wanted)) return true;
    return false;
}

// The frame's actions, each only while its dialog (or page) is still open
// and its modal dialog has not ended: an earlier one may have closed it,
// and an ended dialog's loop takes nothing more.
void run_actions() {
    presenter_state_t& s = state();
    const auto actions = std::move(s.actions);
    s.actions.clear();
    for (const auto& entry : actions) {
        platform::dialog_t* const dialog = entry.first;
        const std::vector<platform::dialog_t*> modeless = ModelessDialogs();
        const bool open = std::any_of(s.layers.begin(), s.layers.end(), [&](const layer_t* layer) {
            return layer->dialog && !layer->dialog->destroyed() && !layer->dialog->ended() &&
                   holds(*layer->dialog, dialog);
        }) || std::any_of(modeless.begin(), modeless.end(), [&](const platform::dialog_t* d) {
            return !d->destroyed() && holds(*d, dialog);
        });
        if (open) entry.second(*dialog);
    }
}

// ------------------------------------------------------------ input

// ImGui's keys, in the virtual-key slots of its key table.
void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = vk::tab;
    io.KeyMap[ImGuiKey_LeftArrow] = vk::left;
    io.KeyMap[ImGuiKey_RightArrow] = vk::right;
    io.KeyMap[ImGuiKey_UpArrow] = vk::up;
    io.KeyMap[ImGuiKey_DownArrow] = vk::down;
    io.KeyMap[ImGuiKey_PageUp] = vk::prior;
    io.KeyMap[ImGuiKey_PageDown] = vk::next;
    io.KeyMap[ImGuiKey_Home] = vk::home;
    io.KeyMap[ImGuiKey_End] = vk::end;
    io.KeyMap[ImGuiKey_Insert] = vk::insert;
    io.KeyMap[ImGuiKey_Delete] = vk::delete_;
    io.KeyMap[ImGuiKey_Backspace] = vk::back;
    io.KeyMap[ImGuiKey_Space] = vk::space;
    io.KeyMap[ImGuiKey_Enter] = vk::return_;
    io.KeyMap[ImGuiKey_Escape] = vk::escape;
    io.KeyMap[ImGuiKey_KeyPadEnter] = vk::numpad_enter;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
}

bool is_input_message(std::uint32_t m) {
    return (m >= win::wm::keyfirst && m <= win::wm::keylast) || (m >= win::wm::mousemove && m <= win::wm::xbuttonup);
}

enum class dialog_key_t { none, enter, escape };

// Feeds one input message to ImGui; Enter and Escape come back for the
// dialog to answer, unless ImGui needs them (an open drop-down list).
dialog_key_t feed(const win::message_t& m) {
    ImGuiIO& io = ImGui::GetIO();
    const auto key = static_cast<std::uint32_t>(m.wparam & 0xFF);
    switch (m.message) {
        case win::wm::keydown:
        case win::wm::syskeydown:
        case win::wm::keyup:
        case win::wm::syskeyup: {
            const bool down = m.message == win::wm::keydown || m.message == win::wm::syskeydown;
            const std::uint8_t generic = platform::input::generic_modifier(static_cast<std::uint8_t>(key));
            const std::uint32_t slot = generic ? generic : key;
            overlay::set_key(static_cast<int>(slot), down);
            io.KeyShift = (m.modifiers & win::modifier::shift) != 0 || (down && slot == vk::shift);
            io.KeyCtrl = (m.modifiers & win::modifier::control) != 0 || (down && slot == vk::control);
            io.KeyAlt = (m.modifiers & win::modifier::alt) != 0 || (down && slot == vk::menu);
            if (!down || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return dialog_key_t::none;
            if (key == vk::escape) return dialog_key_t::escape;
            if (key == vk::return_ || key == vk::numpad_enter) return dialog_key_t::enter;
            return dialog_key_t::none;
        }
        case win::wm::char_: io.AddInputCharacterUTF16(static_cast<ImWchar16>(m.wparam)); return dialog_key_t::none;
        case win::wm::mousemove:
            io.MousePos =
                ImVec2(static_cast<float>(win::point_x(m.lparam)), static_cast<float>(win::point_y(m.lparam)));
            return dialog_key_t::none;
        case win::wm::lbuttondown:
        case win::wm::lbuttondblclk:
        case win::wm::lbuttonup:
        case win::wm::rbuttondown:
        case win::wm::rbuttonup:
        case win::wm::mbuttondown:
        case win::wm::mbuttonup: {
            io.MousePos =
                ImVec2(static_cast<float>(win::point_x(m.lparam)), static_cast<float>(win::point_y(m.lparam)));
            const bool down = m.message == win::wm::lbuttondown || m.message == win::wm::lbuttondblclk ||
                              m.message == win::wm::rbuttondown || m.message == win::wm::mbuttondown;
            const int button = (m.message <= win::wm::lbuttondblclk)   ? 0
                               : (m.message <= win::wm::rbuttondblclk) ? 1
                                                                       : 2;
            overlay::set_mouse_button(button, down);
            return dialog_key_t::none;
        }
        case win::wm::mousewheel:
            io.MouseWheel +=
                static_cast<float>(static_cast<std::int16_t>(win::high_word(m.wparam))) / platform::input::wheel_delta;
            return dialog_key_t::none;
        default: return dialog_key_t::none;
    }
}

// ------------------------------------------------------------ fonts

void collect(std::u32string& out, std::u16string_view text) {
    for (const char16_t c : text)
        if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF)) out.push_back(c);
}

void collect_dialog(std::u32string& out, const platform::dialog_t& dialog) {
    collect(out, dialog.text());
    for (std::size_t i = 0; i < dialog.control_count(); ++i) {
        const platform::control_t* c = dialog.control_at(i);
        collect(out, c->text());
        if (c->has_tooltip()) collect(out, c->tooltip());
        if (const auto* list = dynamic_cast<const platform::item_list_t*>(c))
            for (std::int32_t k = 0; k < list->count(); ++k) collect(out, list->line_text(k));
        if (const auto* tabs = dynamic_cast<const platform::tab_control_t*>(c))
            for (std::int32_t k = 0; k < tabs->count(); ++k) collect(out, tabs->item_text(k));
    }
    for (std::size_t i = 0; i < dialog.page_count(); ++i)
        if (const platform::dialog_t* page = dialog.page_at(i)) collect_dialog(out, *page);
}

float dpi_scale() { return WindowDpiScale(state().window); }

// The face ImGui draws a dialog font with, with the characters the texts
// hold; nothing when the lookup finds none.
std::optional<overlay::face_t> dialog_face(const platform::dialog_font_t& font, const std::u32string& characters) {
    platform::font::description_t d;
    d.family = font.face;
    d.height = -static_cast<std::int32_t>(std::lround(DialogFontPixels(font, dpi_scale())));
    d.weight = font.weight;
    d.charset = font.charset;
    platform::font::match_t match;
    if (platform::font::lookup(d, match) != platform::font::status_t::ok || !match.face) return std::nullopt;
    // The language's texts may need a face the dialog font is not: the
    // first that holds what the dialog's own face lacks.
    const auto missing =
        std::find_if(characters.begin(), characters.end(), [&](char32_t c) { return !match.face->has_glyph(c); });
    platform::font::match_t other;
    if (missing != characters.end() &&
        platform::font::lookup_for_character(d, *missing, other) == platform::font::status_t::ok && other.face)
        match = other;
    return overlay::face_t{match.face->file(), match.face->index(), static_cast<float>(-d.height)};
}

void collect_control_fonts(std::vector<platform::dialog_font_t>& out, const platform::dialog_t& dialog) {
    for (std::size_t i = 0; i < dialog.control_count(); ++i)
        if (const auto& font = dialog.control_at(i)->font();
            font && std::find(out.begin(), out.end(), *font) == out.end())
            out.push_back(*font);
    for (std::size_t i = 0; i < dialog.page_count(); ++i)
        if (const platform::dialog_t* page = dialog.page_at(i)) collect_control_fonts(out, *page);
}

// ------------------------------------------------------------ pictures

// The picture's pixels as ImGui's texture wants them: four bytes a pixel,
// red first, rows top first. Only the 32-bit formats pictures decode to;
// nothing for others.
std::optional<std::vector<std::uint8_t>> rgba_pixels(const platform::image::picture_t& picture) {
    namespace fmt = platform::gpu::fmt;
    constexpr std::size_t bytes_per_pixel = 4;
    const bool opaque = picture.format == fmt::x8r8g8b8;
    if (picture.format != fmt::a8r8g8b8 && !opaque) return std::nullopt;
    if (picture.width == 0 || picture.height == 0 || picture.pitch < picture.width * bytes_per_pixel ||
        picture.pixels.size() / picture.pitch < picture.height)
        return std::nullopt;
    std::vector<std::uint8_t> out(std::size_t{picture.width} * picture.height * bytes_per_pixel);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // A8R8G8B8 lies in memory as blue, green, red, alpha.
            const std::uint8_t* from = &picture.pixels[y * picture.pitch + x * bytes_per_pixel];
            std::uint8_t* to = &out[(std::size_t{y} * picture.width + x) * bytes_per_pixel];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = opaque ? 0xFF : from[3];
        }
    return out;
}

// The texture of a control's picture, made when the control first shows it
// (or shows another); 0 when it cannot be made, which is logged once per
// picture.
overlay::picture_id_t picture_texture(const platform::control_t& control) {
    presenter_state_t::shown_picture_t& shown = state().pictures[&control];
    if (shown.source == control.picture()) return shown.texture;
    overlay::free_picture(shown.texture);
    shown = {control.picture(), 0};
    const std::optional<std::vector<std::uint8_t>> rgba = rgba_pixels(*shown.source);
    if (rgba)
        shown.texture = overlay::make_picture(static_cast<int>(shown.source->width),
                                              static_cast<int>(shown.source->height), rgba->data(), rgba->size());
    if (!shown.texture)
        DebugPrintf("%s(%d): %s", "DrawItem", control.id(), "the control's picture cannot be shown");
    return shown.texture;
}

// Lets go of the textures of controls the last frame did not draw (every
// texture, with `all`): a frame's drawing only uses those it drew.
void drop_pictures(bool all) {
    presenter_state_t& s = state();
    for (auto it = s.pictures.begin(); it != s.pictures.end();) {
        if (!all && s.drawn.count(it->first)) {
            ++it;
            continue;
        }
        overlay::free_picture(it->second.texture);
        it = s.pictures.erase(it);
    }
}

// ------------------------------------------------------------ the loop

void draw_modeless(int width, int height);

// While a loop runs, every present of the device (a WM_PAINT's frame too)
// draws the dialog's last frame over the game's picture; afterwards the
// modeless dialogs are drawn over it again, when any is open.
void hold_overlay(bool on) {
    D3DApplication* owner = GetD3DApplication();
    if (!owner || !owner->device) return;
    presenter_state_t& s = state();
    s.modeless_held = false;
    if (on) {
        owner->device->set_present_overlay([](int, int) { overlay::draw(); });
    } else if (!ModelessDialogs().empty()) {
        // The modeless dialogs are drawn over the game again.
        owner->device->set_present_overlay(draw_modeless);
        s.modeless_held = true;
    } else {
        owner->device->set_present_overlay({});
    }
}

void draw_over_game() {
    presenter_state_t& s = state();
    D3DApplication* owner = GetD3DApplication();
    if (owner && owner->device) {
        // The game's picture again, paused; the present draws ImGui over it.
        DrawFrameNow(false);
        return;
    }
    if (!s.window || s.window->destroyed()) return;
    s.window->make_current();
    s.window->clear(0, 0, 0, 1);
    overlay::draw();
    s.window->present();
}

// Takes the waiting messages: input to ImGui, the rest dispatched. False
// when the loop must give up (quit, or the window went away).
bool pump(dialog_key_t& key) {
    presenter_state_t& s = state();
    key = dialog_key_t::none;
    win::message_t m;
    while (win::peek_message(m, true)) {
        if (m.message == win::wm::quit) {
            // The game's own loop ends on it: it waits there again.
            win::post_quit_message(static_cast<int>(m.wparam));
            return false;
        }
        if (m.window == s.window && is_input_message(m.message)) {
            // The innermost dialog's own keys become its commands, told
            // with the frame's other actions.
            platform::dialog_t* top = s.layers.empty() ? nullptr : s.layers.back()->dialog;
            if (top && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
                if (const win::accelerator_t* a = win::match_accelerator(top->accelerators(), m)) {
                    const std::uint16_t command = a->command;
                    later(*top, [command](platform::dialog_t& d) { d.send_command(command, 1); });
                    continue;
                }
            const dialog_key_t k = feed(m);
            if (k != dialog_key_t::none && key == dialog_key_t::none) key = k;
            continue;
        }
        win::dispatch_message(m);
        if (!s.window || s.window->destroyed()) return false;
    }
    return !s.window->destroyed();
}

// The step of a dialog frame on the frame clock, so that a run with a
// fixed frame step moves the dialogs' timers by that step.
float frame_seconds() {
    presenter_state_t& s = state();
    const double now = FrameClockSeconds();
    float dt = s.last_frame < 0 ? 1.0f / 60 : static_cast<float>(now - s.last_frame);
    s.last_frame = now;
    return std::clamp(dt, 1.0f / 1000, 1.0f / 4);
}

void end_of_frame() {
    presenter_state_t& s = state();
    DispatchCallbackTimers();
    if (s.frame_hook) s.frame_hook();
    if (s.window && !s.window->headless()) std::this_thread::sleep_for(frame_pause);
}

// The font of the innermost box, with the characters of every box shown,
// then the fonts controls of the open dialogs have of their own (in the
// order of control_fonts).
void prepare_font() {
    presenter_state_t& s = state();
    std::u32string characters;
    for (const layer_t* layer : s.layers) layer->characters(characters);
    // The modeless dialogs stay drawn below every loop's boxes.
    const std::vector<platform::dialog_t*> modeless = ModelessDialogs();
    for (const platform::dialog_t* d : modeless) collect_dialog(characters, *d);
    s.control_fonts.clear();
    for (const platform::dialog_t* d : modeless) collect_control_fonts(s.control_fonts, *d);
    for (const layer_t* layer : s.layers)
        if (layer->dialog && !layer->dialog->destroyed()) collect_control_fonts(s.control_fonts, *layer->dialog);
    const platform::dialog_font_t& font = s.layers.empty() ? modeless.front()->font() : s.layers.back()->font;
    const std::optional<overlay::face_t> first = dialog_face(font, characters);
    if (!first) return;
    std::vector<overlay::face_t> faces{*first};
    for (const platform::dialog_font_t& font : s.control_fonts)
        faces.push_back(dialog_face(font, characters).value_or(*first));
    overlay::use_fonts(faces, characters);
}

// The control's own font over the dialog's while it is drawn.
class own_font_t {
public:
    explicit own_font_t(const platform::control_t& c) {
        if (!c.font()) return;
        const std::vector<platform::dialog_font_t>& fonts = state().control_fonts;
        const auto it = std::find(fonts.begin(), fonts.end(), *c.font());
        ImFont* font = it == fonts.end() ? nullptr : overlay::font(1 + static_cast<std::size_t>(it - fonts.begin()));
        // A font the atlas has not made yet (set during this frame) waits
        // for the next frame.
        if (!font || !font->IsLoaded()) return;
        ImGui::PushFont(font);
        pushed_ = true;
    }
    ~own_font_t() {
        if (pushed_) ImGui::PopFont();
    }
    own_font_t(const own_font_t&) = delete;
    own_font_t& operator=(const own_font_t&) = delete;

private:
    bool pushed_ = false;
};

void draw_modeless_boxes(bool active);

bool run_frames(const std::function<void(dialog_key_t)>& build) {
    presenter_state_t& s = state();
    s.last_frame = -1;
    const layer_t& top = *s.layers.back();
    for (;;) {
        if (top.finished()) return true;
        dialog_key_t key;
        if (!pump(key)) return false;
        const float dt = frame_seconds();
        // The font may change only between frames.
        prepare_font();
        drop_pictures(false);
        s.drawn.clear();
        overlay::begin_frame(s.window->drawable_width(), s.window->drawable_height(), dt);
        s.hovered = nullptr;
        // The boxes below first, so the innermost lies over them.
        draw_modeless_boxes(false);
        const std::vector<const layer_t*> below(s.layers.begin(), s.layers.end() - 1);
        for (const layer_t* layer : below)
            if (!layer->dialog || !layer->dialog->destroyed()) layer->draw(false);
        build(key);
        // A balloon starts again when the pointer comes back.
        for (auto it = s.rested.begin(); it != s.rested.end();)
            it = it->first == s.hovered ? std::next(it) : s.rested.erase(it);
        overlay::end_frame();
        run_actions();
        if (top.finished()) return true;
        draw_over_game();
        // Every open dialog's timers run, as the innermost loop dispatches
        // the timer messages of all the program's windows.
        const auto elapsed = static_cast<std::uint32_t>(std::lround(dt * milliseconds));
        const std::vector<const layer_t*> open = s.layers;
        for (const layer_t* layer : open)
            if (layer->dialog) layer->dialog->advance_timers(elapsed);
        end_of_frame();
        if (!s.window || s.window->destroyed()) return false;
    }
}

// One modal loop: `build` handles the frame's key and draws the innermost
// box (the layer's draw, active); the loop runs until the layer has
// finished. False when it gave up.
bool run_modal(const layer_t& layer, const std::function<void(dialog_key_t)>& build) {
    presenter_state_t& s = state();
    s.layers.push_back(&layer);
    if (s.layers.size() == 1) hold_overlay(true);
    const auto leave = [&] {
        s.layers.pop_back();
        if (!s.layers.empty()) return;
        hold_overlay(false);
        drop_pictures(true);
        // A loop that threw leaves nothing to do behind.
        s.actions.clear();
    };
    bool done = false;
    try {
        done = run_frames(build);
    } catch (...) {
        leave();
        throw;
    }
    leave();
    return done;
}

// ------------------------------------------------------------ controls

struct placement_t {
    dialog_base_units_t units;
    ImVec2 origin;  // the pixel position of the dialog units' origin in the ImGui
                    // window
    // The dialog's template places nothing (no rectangles): its controls
    // follow one another in their order, pages under their tab control and
    // push buttons in a row at the end.
    bool flow = false;
};

bool unplaced(const platform::dialog_rect_t& r) { return r.cx == 0 && r.cy == 0; }

// Whether any control of the dialog has a rectangle of its own.
bool places_controls(const platform::dialog_t& dialog) {
    for (std::size_t i = 0; i < dialog.control_count(); ++i)
        if (!unplaced(dialog.control_at(i)->rect())) return true;
    return false;
}

// A control's size where the template gives none, by its kind.
ImVec2 natural_size(const platform::dialog_t& dialog, const platform::control_t& c) {
    const float em = ImGui::GetFontSize(), line = ImGui::GetFrameHeight();
    constexpr float wide = 16, narrow = 5, lines = 6;
    if (c.is_class(platform::window_class::button)) {
        const std::uint32_t type = c.style() & platform::bs::type_mask;
        const float text = ImGui::CalcTextSize(utf8(c.text()).c_str()).x;
        if (type == platform::bs::groupbox) return ImVec2(em * wide, line);
        if (type == platform::bs::pushbutton || type == platform::bs::defpushbutton)
            return ImVec2(std::max(text + 2 * ImGui::GetStyle().FramePadding.x, em * narrow), line);
        if (type == platform::bs::splitbutton || type == platform::bs::defsplitbutton)
            return ImVec2(std::max(text + 2 * ImGui::GetStyle().FramePadding.x, em * narrow) + line, line);
        return ImVec2(em + ImGui::GetStyle().ItemInnerSpacing.x + text, line);
    }
    if (const auto* edit = dialog.edit(c.id()); edit == &c) {
        if (c.style() & platform::es::multiline) return ImVec2(em * wide * 2, line * lines);
        return ImVec2(em * ((c.style() & platform::es::number) ? narrow : wide), line);
    }
    if (dialog.list_box(c.id()) == &c) return ImVec2(em * wide, line * lines);
    if (c.is_class(platform::window_class::static_text))
        return ImVec2(ImGui::CalcTextSize(utf8(c.text()).c_str()).x, ImGui::GetTextLineHeight());
    return ImVec2(em * wide, line);
}

bool is_owner_drawn(const platform::control_t& c) {
    return c.is_class(platform::window_class::static_text) && (c.style() & 0x1F) == platform::ss::ownerdraw;
}

// A picture with a rectangle of its own among flowing controls (a page's
// view) is drawn at that rectangle's size, made smaller, in its
// proportions, where the room left above the dialog's buttons is less.
ImVec2 flowing_picture_size(const platform::control_t& c, const placement_t& p) {
    const win::rect_t px = DialogUnitsToPixels(c.rect(), p.units);
    const ImVec2 wanted(static_cast<float>(std::max(px.width(), 1)), static_cast<float>(std::max(px.height(), 1)));
    const ImVec2 room = ImGui::GetContentRegionAvail();
    const float below = 2 * ImGui::GetFrameHeightWithSpacing();
    float scale = 1.0f;
    if (room.x > 0) scale = std::min(scale, room.x / wanted.x);
    if (room.y > below) scale = std::min(scale, (room.y - below) / wanted.y);
    return ImVec2(std::floor(wanted.x * scale), std::floor(wanted.y * scale));
}

bool is_push_button(const platform::control_t& c) {
    const std::uint32_t type = c.style() & platform::bs::type_mask;
    return c.is_class(platform::window_class::button) &&
           (type == platform::bs::pushbutton || type == platform::bs::defpushbutton);
}

ImVec2 to_pixels(const placement_t& p, const platform::dialog_rect_t& r, ImVec2& size) {
    const win::rect_t px = DialogUnitsToPixels(r, p.units);
    size = ImVec2(static_cast<float>(px.width()), static_cast<float>(px.height()));
    return ImVec2(p.origin.x + static_cast<float>(px.left), p.origin.y + static_cast<float>(px.top));
}

void balloon(const platform::control_t& control, float dt) {
    presenter_state_t& s = state();
    // A disabled control gets no pointer moves, so its tooltip never shows.
    if (!control.has_tooltip() || !control.enabled() || !ImGui::IsItemHovered()) return;
    s.hovered = &control;
    double& rested = s.rested[&control];
    // A press hides the balloon and it waits its delay again afterwards,
    // as a click lets the control's tooltip go.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        rested = 0;
        return;
    }
    rested += dt;
    const Settings& settings = ProcessSettings();
    if (!BalloonDue(rested, settings.BalloonEnable, settings.BalloonTime)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(balloon_max_width);
    ImGui::TextUnformatted(utf8(control.tooltip()).c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Edits: the procedure may answer a typed text with another (a number put
// back into its range); the box shows what the model holds afterwards.
struct edit_context_t {
    platform::dialog_t* dialog;
    const platform::control_t* control;
};

int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* context = static_cast<edit_context_t*>(data->UserData);
    const std::u16string typed = platform::text::utf8_to_utf16(std::string_view(data->Buf, data->BufTextLen));
    if (!drive::type_text(*context->dialog, context->control->id(), typed)) {
        // Refused (a number box given other characters): the old text.
        const std::string back = utf8(context->control->text());
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, back.c_str());
        return 0;
    }
    const std::string now = utf8(context->control->text());
    if (now != std::string_view(data->Buf, data->BufTextLen)) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, now.c_str());
    }
    return 0;
}

// A colour of the dialog code (red in the low byte) for ImGui, opaque.
ImU32 imgui_color(platform::color_ref_t color) {
    constexpr unsigned byte = 0xFF, green_shift = 8, blue_shift = 16;
    return IM_COL32(color & byte, (color >> green_shift) & byte, (color >> blue_shift) & byte, byte);
}

// A control's own colours over ImGui's while it is drawn (what its dialog
// answers WM_CTLCOLORSTATIC or WM_CTLCOLOREDIT with): its text, and its
// background as every state of the frame, so it stays opaque and its own.
class own_colors_t {
public:
    explicit own_colors_t(const platform::control_t& c) {
        if (!c.colors()) return;
        ImGui::PushStyleColor(ImGuiCol_Text, imgui_color(c.colors()->text));
        for (const ImGuiCol slot : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
            ImGui::PushStyleColor(slot, imgui_color(c.colors()->background));
        pushed_ = frame_slots;
    }
    ~own_colors_t() { ImGui::PopStyleColor(pushed_); }
    own_colors_t(const own_colors_t&) = delete;
    own_colors_t& operator=(const own_colors_t&) = delete;

private:
    static constexpr int frame_slots = 4;
    int pushed_ = 0;
};

// A check box or radio button: the whole control is what a click hits, as
// on the game's platform, not only its box and label.
void draw_check(platform::dialog_t& dialog, platform::control_t& c, ImVec2 size, bool radio) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed =
        ImGui::InvisibleButton(label(u"", &c).c_str(), ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    const float box = std::min(size.y, ImGui::GetFontSize());
    const float pad = std::max(1.0f, box / 6);
    const ImVec2 b0(at.x, at.y + (size.y - box) / 2), b1(b0.x + box, b0.y + box);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 frame = ImGui::GetColorU32(held      ? ImGuiCol_FrameBgActive
                                           : hovered ? ImGuiCol_FrameBgHovered
                                                     : ImGuiCol_FrameBg);
    const ImU32 mark = ImGui::GetColorU32(ImGuiCol_CheckMark);
    if (radio) {
        const ImVec2 centre((b0.x + b1.x) / 2, (b0.y + b1.y) / 2);
        draw->AddCircleFilled(centre, box / 2, frame);
        if (c.checked()) draw->AddCircleFilled(centre, box / 2 - 2 * pad, mark);
    } else {
        draw->AddRectFilled(b0, b1, frame, ImGui::GetStyle().FrameRounding);
        if (c.check() == platform::bst::checked)
            ImGui::RenderCheckMark(draw, ImVec2(b0.x + pad, b0.y + pad), mark, box - 2 * pad);
        else if (c.check() != platform::bst::unchecked)
            draw->AddRectFilled(ImVec2(b0.x + 2 * pad, b0.y + 2 * pad), ImVec2(b1.x - 2 * pad, b1.y - 2 * pad), mark);
    }
    std::string text = utf8(c.text());
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    draw->AddText(ImVec2(b1.x + ImGui::GetStyle().ItemInnerSpacing.x, at.y + (size.y - ImGui::GetFontSize()) / 2),
                  ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
    if (pressed) later(dialog, [id = c.id()](platform::dialog_t& d) { (void)drive::click(d, id); });
}

// A picture that tells where it was clicked (ss::notify): a press and a
// release over it send nm::click with the release's point in the picture's
// own pixels, however large the control draws it.
void draw_clickable_picture(platform::dialog_t& dialog, platform::control_t& c, ImVec2 size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 extent(std::max(size.x, 1.0f), std::max(size.y, 1.0f));
    const bool clicked = ImGui::InvisibleButton(label(u"", &c).c_str(), extent);
    if (const overlay::picture_id_t texture = picture_texture(c))
        ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(texture), at,
                                             ImVec2(at.x + size.x, at.y + size.y));
    if (!clicked) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const platform::image::picture_t& picture = *c.picture();
    const auto to_picture = [](float offset, float drawn, std::uint32_t pixels) {
        const auto v = static_cast<std::int32_t>(std::floor(offset * static_cast<float>(pixels) / drawn));
        return std::clamp(v, 0, std::max(static_cast<std::int32_t>(pixels) - 1, 0));
    };
    const platform::window::point_t point{to_picture(mouse.x - at.x, extent.x, picture.width),
                                          to_picture(mouse.y - at.y, extent.y, picture.height)};
    later(dialog, [id = c.id(), point](platform::dialog_t& d) { (void)drive::click_at(d, id, point); });
}

void draw_button(platform::dialog_t& dialog, platform::control_t& c, ImVec2 size) {
    const std::uint32_t type = c.style() & platform::bs::type_mask;
    const std::string text = label(c.text(), &c);
    switch (type) {
        case platform::bs::checkbox:
        case platform::bs::autocheckbox:
        case platform::bs::threestate:
        case platform::bs::autothreestate: draw_check(dialog, c, size, false); break;
        case platform::bs::radiobutton:
        case platform::bs::autoradiobutton: draw_check(dialog, c, size, true); break;
        case platform::bs::groupbox: {
            if (unplaced(c.rect())) {
                const std::string shown = utf8(c.text());
                if (!shown.empty()) ImGui::TextDisabled("%s", shown.c_str());
                ImGui::Separator();
                break;
            }
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float half_line = ImGui::GetTextLineHeight() / 2;
            draw->AddRect(ImVec2(at.x, at.y + half_line), ImVec2(at.x + size.x, at.y + size.y),
                          ImGui::GetColorU32(ImGuiCol_Border));
            const std::string shown = utf8(c.text());
            if (!shown.empty()) {
                ImGui::SetCursorScreenPos(ImVec2(at.x + half_line, at.y));
                ImGui::TextUnformatted(shown.c_str());
            }
            break;
        }
        case platform::bs::splitbutton:
        case platform::bs::defsplitbutton: {
            // The body clicks; the arrow part at the right end drops down.
            const float arrow = std::min(ImGui::GetFrameHeight(), size.x / 2);
            if (ImGui::Button(text.c_str(), ImVec2(std::max(size.x - arrow, 1.0f), size.y)))
                later(dialog, [id = c.id()](platform::dialog_t& d) { (void)drive::click(d, id); });
            ImGui::SameLine(0, 0);
            if (ImGui::ArrowButtonEx("##drop", ImGuiDir_Down, ImVec2(std::max(arrow, 1.0f), size.y)))
                later(dialog, [id = c.id()](platform::dialog_t& d) { (void)drive::drop_down(d, id); });
            break;
        }
        default:
            if (ImGui::Button(text.c_str(), size))
                later(dialog, [id = c.id()](platform::dialog_t& d) { (void)drive::click(d, id); });
            break;
    }
}

// A report list view as a table: a header row, then a row a line with one
// cell a column, each column as wide as it says (pixels at 96 DPI) and
// widened by dragging its edge. A column of width 0 starts hidden; the
// header's context menu shows it.
void draw_list_view(const platform::list_view_t& view, ImVec2 size) {
    const std::int32_t count = view.column_count();
    // ImGui's tables take at most 64 columns.
    if (count <= 0 || count > 64) {
        ImGui::Dummy(size);
        return;
    }
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_Resizable | ImGuiTableFlags_Hideable |
                                  ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                  ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable(label(u"", &view).c_str(), count, flags, size)) return;
    const float scale = dpi_scale();
    for (std::int32_t i = 0; i < count; ++i) {
        const platform::list_view_t::column_t& column = *view.column(i);
        ImGuiTableColumnFlags column_flags = ImGuiTableColumnFlags_WidthFixed;
        if (column.width <= 0) column_flags |= ImGuiTableColumnFlags_DefaultHide;
        ImGui::TableSetupColumn(utf8(column.header).c_str(), column_flags,
                                static_cast<float>(std::max(column.width, 1)) * scale);
    }
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableHeadersRow();
    for (std::int32_t row = 0; row < view.item_count(); ++row) {
        ImGui::TableNextRow();
        for (std::int32_t i = 0; i < count; ++i) {
            if (!ImGui::TableSetColumnIndex(i)) continue;
            const std::string text = utf8(view.item_text(row, i));
            ImGui::TextUnformatted(text.c_str());
        }
    }
    ImGui::EndTable();
}

void draw_control(platform::dialog_t& dialog, platform::control_t& c, const placement_t& p, float dt) {
    if (!c.visible()) return;
    const own_font_t own_font(c);
    ImVec2 size;
    if (p.flow || unplaced(c.rect()))
        size = !unplaced(c.rect()) && is_owner_drawn(c) ? flowing_picture_size(c, p) : natural_size(dialog, c);
    else
        ImGui::SetCursorPos(to_pixels(p, c.rect(), size));
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        state().drawn[&c] = {static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y),
                             static_cast<std::int32_t>(at.x + size.x), static_cast<std::int32_t>(at.y + size.y)};
    }
    ImGui::PushID(&c);
    ImGui::BeginDisabled(!c.enabled());
    if (c.is_class(platform::window_class::button)) {
        draw_button(dialog, c, size);
    } else if (auto* edit = dialog.edit(c.id()); edit == &c) {
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit;
        if (c.style() & platform::es::readonly) flags |= ImGuiInputTextFlags_ReadOnly;
        if (c.style() & platform::es::number) flags |= ImGuiInputTextFlags_CharsDecimal;
        std::string buffer = utf8(c.text());
        // Room for the limit in UTF-8 (up to three bytes a unit), capped to
        // what a person could type in a sitting.
        constexpr std::size_t most = 4096;
        buffer.resize(std::max(buffer.size(), std::min(edit->limit() * 3, most)) + 1);
        edit_context_t context{&dialog, &c};
        const own_colors_t own(c);
        ImGui::SetNextItemWidth(size.x);
        if (c.style() & platform::es::multiline)
            ImGui::InputTextMultiline(label(u"", &c).c_str(), buffer.data(), buffer.size(), size, flags, edit_callback,
                                      &context);
        else
            ImGui::InputText(label(u"", &c).c_str(), buffer.data(), buffer.size(), flags, edit_callback, &context);
    } else if (auto* slider = dialog.trackbar(c.id()); slider == &c) {
        int position = slider->pos();
        ImGui::SetNextItemWidth(size.x);
        if (ImGui::SliderInt(label(u"", &c).c_str(), &position, slider->range_min(), slider->range_max(), ""))
            later(dialog, [id = c.id(), position](platform::dialog_t& d) { (void)drive::drag_slider(d, id, position); });
        if (ImGui::IsItemDeactivatedAfterEdit())
            later(dialog, [id = c.id()](platform::dialog_t& d) { (void)drive::release_slider(d, id); });
    } else if (auto* combo = dialog.combo_box(c.id()); combo == &c) {
        const float drop = std::max(size.x, static_cast<float>(combo->dropped_width()));
        ImGui::SetNextItemWidth(size.x);
        ImGui::SetNextWindowSizeConstraints(
            ImVec2(drop, 0), ImVec2(FLT_MAX, ImGui::GetTextLineHeightWithSpacing() * combo_visible_lines));
        const std::string preview = utf8(combo->line_text(combo->cur_sel()));
        if (ImGui::BeginCombo(label(u"", &c).c_str(), preview.c_str())) {
            for (std::int32_t i = 0; i < combo->count(); ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(utf8(combo->line_text(i)).c_str(), i == combo->cur_sel()))
                    later(dialog, [id = c.id(), i](platform::dialog_t& d) { (void)drive::choose_item(d, id, i); });
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    } else if (auto* list = dialog.list_box(c.id()); list == &c) {
        if (ImGui::BeginListBox(label(u"", &c).c_str(), size)) {
            for (std::int32_t i = 0; i < list->count(); ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(utf8(list->line_text(i)).c_str(), i == list->cur_sel()))
                    later(dialog, [id = c.id(), i](platform::dialog_t& d) { (void)drive::choose_item(d, id, i); });
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
    } else if (auto* tabs = dialog.tab_control(c.id()); tabs == &c) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (!unplaced(c.rect()))
            ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + size.x, at.y + size.y),
                                                ImGui::GetColorU32(ImGuiCol_Border));
        // The model chooses the tab; ImGui is told only when the model's
        // choice changed, so a person's click is not overruled.
        std::int32_t& shown = state().shown_tab.try_emplace(&c, platform::tab_control_t::no_selection).first->second;
        const bool model_moved = shown != tabs->cur_sel();
        std::int32_t open = platform::tab_control_t::no_selection;
        ImGui::PushItemWidth(size.x);
        if (ImGui::BeginTabBar(label(u"", &c).c_str(), ImGuiTabBarFlags_NoTooltip)) {
            for (std::int32_t i = 0; i < tabs->count(); ++i) {
                const ImGuiTabItemFlags flags = model_moved && i == tabs->cur_sel() ? ImGuiTabItemFlags_SetSelected : 0;
                if (ImGui::BeginTabItem(label(tabs->item_text(i), reinterpret_cast<const char*>(&c) + i).c_str(),
                                        nullptr, flags)) {
                    open = i;
                    ImGui::EndTabItem();
                }
            }
            ImGui::EndTabBar();
        }
        ImGui::PopItemWidth();
        shown = tabs->cur_sel();
        if (!model_moved && open != platform::tab_control_t::no_selection && open != tabs->cur_sel()) {
            later(dialog, [id = c.id(), open](platform::dialog_t& d) {
                (void)drive::choose_tab(d, id, open);
                if (const platform::tab_control_t* now = d.tab_control(id)) state().shown_tab[now] = now->cur_sel();
            });
        }
    } else if (auto* view = dialog.list_view(c.id()); view == &c) {
        draw_list_view(*view, size);
    } else if (c.is_class(platform::window_class::progress)) {
        const platform::progress_t* bar = dialog.progress(c.id());
        ImGui::ProgressBar(bar == &c ? bar->fraction() : 0.0f, size, "");
    } else if (c.is_class(platform::window_class::static_text)) {
        const std::uint32_t kind = c.style() & 0x1F;
        if (kind == platform::ss::left || kind == platform::ss::center || kind == platform::ss::right) {
            const std::string text = utf8(c.text());
            const float width = ImGui::CalcTextSize(text.c_str(), nullptr, false, size.x).x;
            const own_colors_t own(c);
            if (c.colors()) {
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                                                          imgui_color(c.colors()->background));
            }
            if (kind != platform::ss::left && width < size.x) {
                const float shift = kind == platform::ss::center ? (size.x - width) / 2 : size.x - width;
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
            }
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x);
            ImGui::TextUnformatted(text.c_str());
            ImGui::PopTextWrapPos();
        } else if (kind == platform::ss::ownerdraw && c.picture() && (c.style() & platform::ss::notify)) {
            draw_clickable_picture(dialog, c, size);
        } else if (kind == platform::ss::ownerdraw && c.picture()) {
            // What the dialog would draw on WM_DRAWITEM: its picture over
            // the whole control.
            if (const overlay::picture_id_t texture = picture_texture(c))
                ImGui::Image(reinterpret_cast<ImTextureID>(texture), size);
            else
                ImGui::Dummy(size);
        } else {
            // Pictures the page draws itself: an empty box holds their place.
            ImGui::Dummy(size);
        }
    } else {
        ImGui::Dummy(size);
    }
    ImGui::EndDisabled();
    balloon(c, dt);
    ImGui::PopID();
}

void draw_pages(platform::dialog_t& dialog, const placement_t& p, float dt);

void draw_controls(platform::dialog_t& dialog, const placement_t& p, float dt) {
    if (!p.flow) {
        for (std::size_t i = 0; i < dialog.control_count(); ++i) draw_control(dialog, *dialog.control_at(i), p, dt);
        draw_pages(dialog, p, dt);
        return;
    }
    bool buttons = false;
    for (std::size_t i = 0; i < dialog.control_count(); ++i) {
        platform::control_t& c = *dialog.control_at(i);
        // A button a procedure put right after a control belongs to that
        // control's line (a row's own button), not to the dialog's buttons.
        const bool beside = c.placed_after() && i > 0 && dialog.control_at(i - 1) == c.placed_after();
        if (is_push_button(c) && !beside) {
            buttons = buttons || c.visible();
            continue;
        }
        if (beside && c.visible() && c.placed_after()->visible()) ImGui::SameLine();
        draw_control(dialog, c, p, dt);
        if (c.visible() && c.is_class(platform::window_class::tab_control)) {
            ImGui::Indent();
            draw_pages(dialog, p, dt);
            ImGui::Unindent();
        }
    }
    if (!buttons) return;
    ImGui::Separator();
    bool first = true;
    for (std::size_t i = 0; i < dialog.control_count(); ++i) {
        platform::control_t& c = *dialog.control_at(i);
        const bool beside = c.placed_after() && i > 0 && dialog.control_at(i - 1) == c.placed_after();
        if (!is_push_button(c) || beside || !c.visible()) continue;
        if (!first) ImGui::SameLine();
        first = false;
        draw_control(dialog, c, p, dt);
    }
}

// A dialog's live pages: those its tab control made. A page lies in its
// parent at its own rectangle; one put where a tab control's tabs are
// starts below them, in the control's display area. A page without a
// rectangle follows the controls.
void draw_pages(platform::dialog_t& dialog, const placement_t& p, float dt) {
    for (std::size_t i = 0; i < dialog.page_count(); ++i) {
        platform::dialog_t* page = dialog.page_at(i);
        if (!page || page->destroyed()) continue;
        ImGui::PushID(page);
        if (p.flow || unplaced(page->rect())) {
            draw_controls(*page, placement_t{p.units, ImGui::GetCursorPos(), true}, dt);
            ImGui::PopID();
            continue;
        }
        ImVec2 ignored;
        placement_t inner{p.units, to_pixels(p, page->rect(), ignored)};
        for (std::size_t k = 0; k < dialog.control_count(); ++k) {
            const platform::control_t* c = dialog.control_at(k);
            if (!c->visible() || !c->is_class(platform::window_class::tab_control)) continue;
            ImVec2 size;
            const ImVec2 at = to_pixels(p, c->rect(), size);
            const float strip = ImGui::GetFrameHeightWithSpacing();
            if (inner.origin.x >= at.x && inner.origin.x < at.x + size.x && inner.origin.y >= at.y &&
                inner.origin.y < at.y + strip)
                inner.origin.y = at.y + strip;
        }
        draw_controls(*page, inner, dt);
        ImGui::PopID();
    }
}

ImVec2 window_size_for(const platform::dialog_t& dialog, const dialog_base_units_t& units) {
    const win::rect_t px = DialogUnitsToPixels(dialog.rect(), units);
    const float title = (dialog.style() & platform::ws::caption) == platform::ws::caption ? ImGui::GetFrameHeight() : 0;
    return ImVec2(static_cast<float>(px.width()) + 2 * window_padding,
                  static_cast<float>(px.height()) + 2 * window_padding + title);
}

// How a box's ImGui window starts: an inner box (active) takes the focus
// and the input; the boxes below it are drawn inert. Without `at` the box
// is centred when it appears.
struct box_t {
    const std::string& title;
    ImVec2 size;  // 0: as its contents need
    bool caption = true;
    bool active = true;
    bool close_box = false;  // a close box in the caption
    std::optional<ImVec2> at;
    // Contents laid out by flow in a box of a given size may need more
    // room than it has (a larger font): they scroll then.
    bool scrolls = false;
};

// Starts the box's ImGui window; false when its close box was clicked.
bool begin_box(const box_t& box) {
    const ImGuiIO& io = ImGui::GetIO();
    if (box.at)
        ImGui::SetNextWindowPos(*box.at, ImGuiCond_Always);
    else
        ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
    if (box.size.x > 0) ImGui::SetNextWindowSize(box.size, ImGuiCond_Always);
    ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (!box.scrolls) flags |= ImGuiWindowFlags_NoScrollbar;
    if (box.active)
        ImGui::SetNextWindowFocus();
    else
        flags |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
    if (box.size.x <= 0) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (!box.caption) flags |= ImGuiWindowFlags_NoTitleBar;
    bool open = true;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(window_padding, window_padding));
    ImGui::Begin(box.title.c_str(), box.caption && box.close_box ? &open : nullptr, flags);
    ImGui::PopStyleVar();
    return open;
}

// Where a dialog that asked for a position goes this frame; nothing when
// it is centred, or when its request was applied already (the person may
// have moved it since). A dialog laid out by its contents learns its size
// only after a frame: its request stays pending until then.
std::optional<ImVec2> requested_position(const platform::dialog_t& dialog, const std::string& title, ImVec2 size,
                                         bool caption) {
    presenter_state_t& s = state();
    const std::optional<platform::dialog_t::position_t>& request = dialog.requested_position();
    if (!request) return std::nullopt;
    if (const auto applied = s.placed.find(&dialog); applied != s.placed.end() && applied->second == *request)
        return std::nullopt;
    bool known = size.x > 0;
    if (!known)
        if (const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str()); w && w->Size.x > 0) {
            size = w->Size;
            // Settled once ImGui no longer hides it to measure it.
            known = w->HiddenFramesCannotSkipItems == 0 && w->HiddenFramesCanSkipItems == 0;
        }
    const float title_height = caption ? ImGui::GetFrameHeight() : 0;
    const pixel_size_t window{static_cast<std::int32_t>(size.x), static_cast<std::int32_t>(size.y)};
    const pixel_size_t client{static_cast<std::int32_t>(size.x - 2 * window_padding),
                              static_cast<std::int32_t>(size.y - 2 * window_padding - title_height)};
    const ImGuiIO& io = ImGui::GetIO();
    const pixel_size_t display{static_cast<std::int32_t>(io.DisplaySize.x), static_cast<std::int32_t>(io.DisplaySize.y)};
    const win::point_t at = PlaceDialog(*request, window, client, display);
    if (known) s.placed[&dialog] = *request;
    return ImVec2(static_cast<float>(at.x), static_cast<float>(at.y));
}

// A dialog's ImGui window with its controls and pages.
// `kept`: where the box goes when it asks for no new position (a box that
// is not drawn in every frame of the overlay would be centred again).
void draw_dialog(platform::dialog_t& dialog, const std::string& title, bool active,
                 std::optional<ImVec2> kept = std::nullopt) {
    const bool caption = (dialog.style() & platform::ws::caption) == platform::ws::caption;
    const dialog_base_units_t units = DialogFontBaseUnits(dialog.font(), dpi_scale());
    // A dialog whose template gives only its own size lays its controls out
    // by flow inside that size.
    const bool flow = unplaced(dialog.rect()) || !places_controls(dialog);
    const ImVec2 size = unplaced(dialog.rect()) ? ImVec2(0, 0) : window_size_for(dialog, units);
    std::optional<ImVec2> at = requested_position(dialog, title, size, caption);
    if (!at) at = kept;
    const box_t box{title,
                    size,
                    caption,
                    active,
                    (dialog.style() & platform::ws::sysmenu) != 0,
                    at,
                    flow && size.x > 0};
    const bool open = begin_box(box);
    const placement_t p{units, ImGui::GetCursorPos(), flow};
    draw_controls(dialog, p, ImGui::GetIO().DeltaTime);
    ImGui::End();
    // The frame's close box: WM_CLOSE, then Cancel when not handled.
    if (active && !open) later(dialog, [](platform::dialog_t& d) {
        if (!d.ended()) drive::close_box(d);
    });
}

std::u16string caption_or(std::u16string_view caption, std::u16string_view fallback) {
    return caption.empty() ? std::u16string(fallback) : std::u16string(caption);
}

struct box_button_t {
    std::intptr_t result;
    std::u16string text;
};

std::vector<box_button_t> box_buttons(std::uint32_t type) {
    const box_button_t ok{dialog_result::ok, ui_text(text_ok, u"OK")},
        cancel{dialog_result::cancel, ui_text(text_cancel, u"Cancel")},
        yes{dialog_result::yes, ui_text(text_yes, u"Yes")}, no{dialog_result::no, ui_text(text_no, u"No")};
    switch (type & mb::type_mask) {
        case mb::okcancel: return {ok, cancel};
        case mb::yesno: return {yes, no};
        case mb::yesnocancel: return {yes, no, cancel};
        default: return {ok};
    }
}

// Escape answers a box only where it has a Cancel button or only OK, as
// the system's boxes do.
std::optional<std::intptr_t> escape_answer(std::uint32_t type) {
    if ((type & mb::type_mask) == mb::yesno) return std::nullopt;
    return SafeMessageBoxResult(type);
}

// The open modeless dialogs' boxes, oldest below; with `active` they take
// the pointer, and where they lie is kept for the game's messages.
void draw_modeless_boxes(bool active) {
    presenter_state_t& s = state();
    if (active) s.modeless_boxes.clear();
    for (platform::dialog_t* d : ModelessDialogs()) {
        const std::string title = label(caption_or(d->text(), u" "), d);
        const ImGuiWindow* before = ImGui::FindWindowByName(title.c_str());
        draw_dialog(*d, title, active, before ? std::optional<ImVec2>(before->Pos) : std::nullopt);
        if (!active) continue;
        if (const ImGuiWindow* w = ImGui::FindWindowByName(title.c_str()))
            s.modeless_boxes.push_back({static_cast<std::int32_t>(w->Pos.x), static_cast<std::int32_t>(w->Pos.y),
                                        static_cast<std::int32_t>(w->Pos.x + w->Size.x),
                                        static_cast<std::int32_t>(w->Pos.y + w->Size.y)});
    }
}

// At each present of the game: the modeless dialogs over its picture, in
// a frame of their own; while a loop of the presenter's or of the menus'
// runs, its last frame instead (the modeless boxes are in it).
void draw_modeless(int width, int height) {
    presenter_state_t& s = state();
    if (!s.window || s.window->destroyed() || !overlay::running(*s.window)) return;
    win::window_t* was_current = overlay::current_window();
    if (!overlay::select(*s.window)) return;
    const auto restore = [&] {
        if (was_current && was_current != s.window) (void)overlay::select(*was_current);
    };
    if (!s.layers.empty() || MenuLoopRunning() || ImGui::GetCurrentContext()->WithinFrameScope) {
        overlay::draw();
        restore();
        return;
    }
    // Ended dialogs wait for SettleModelessDialogs, outside the present.
    if (ModelessDialogs().empty()) {
        s.modeless_boxes.clear();
        restore();
        return;
    }
    prepare_font();
    ImGui::GetIO().MousePos = s.modeless_mouse;
    const auto now = std::chrono::steady_clock::now();
    const float dt = s.modeless_last.time_since_epoch().count() == 0
                         ? 1.0f / 60
                         : std::clamp(std::chrono::duration<float>(now - s.modeless_last).count(), 1.0f / 1000, 1.0f / 4);
    s.modeless_last = now;
    drop_pictures(false);
    s.drawn.clear();
    overlay::begin_frame(width, height, dt);
    s.hovered = nullptr;
    draw_modeless_boxes(true);
    overlay::end_frame();
    overlay::draw();
    if (s.window_shot && overlay::read_window(width, height, *s.window_shot)) s.window_shot = nullptr;
    // What the pointer did: a close box's WM_CLOSE among it.
    run_actions();
    restore();
}

void log_give_up(std::int32_t resource) {
    DebugPrintf("%s(%d): %s", "RunModalDialog", resource, "the game is ending, the dialog is cancelled");
}

}  // namespace

// ------------------------------------------------------------ units

float DialogFontPixels(const platform::dialog_font_t& font, float dpi_scale) {
    const float points = font.points > 0 ? font.points : platform::dialog_font_t{}.points;
    return points * dialog_presenter_pixels_per_inch / dialog_presenter_points_per_inch * (dpi_scale > 0 ? dpi_scale : 1.0f);
}

dialog_base_units_t DialogFontBaseUnits(const platform::dialog_font_t& font, float dpi_scale) {
    platform::font::description_t d;
    d.family = font.face;
    d.height = -static_cast<std::int32_t>(std::lround(DialogFontPixels(font, dpi_scale)));
    d.weight = font.weight;
    d.charset = font.charset;
    platform::font::font_ptr sized;
    if (platform::font::font_t::open(d, sized) != platform::font::status_t::ok || !sized) return default_base_units;
    platform::font::extent_t extent;
    if (sized->text_extent(base_unit_letters, extent) != platform::font::status_t::ok) return default_base_units;
    const platform::font::text_metrics_t& metrics = sized->metrics();
    if (extent.cx <= 0 || metrics.height <= 0) return default_base_units;
    // The average letter, rounded as the dialog manager rounds it.
    const auto x = static_cast<std::int32_t>((extent.cx / 26 + 1) / 2);
    return {x > 0 ? x : default_base_units.x, metrics.height};
}

win::rect_t DialogUnitsToPixels(const platform::dialog_rect_t& rect, dialog_base_units_t units) {
    const auto scale = [](std::int32_t v, std::int32_t base, float per) {
        return static_cast<std::int32_t>(std::lround(static_cast<float>(v) * static_cast<float>(base) / per));
    };
    const std::int32_t left = scale(rect.x, units.x, units_per_base_x);
    const std::int32_t top = scale(rect.y, units.y, units_per_base_y);
    return {left, top, left + scale(rect.cx, units.x, units_per_base_x),
            top + scale(rect.cy, units.y, units_per_base_y)};
}

// ------------------------------------------------------------ balloons

double BalloonDelaySeconds(std::uint32_t balloon_time) { return (balloon_time & balloon_time_mask) / milliseconds; }

bool BalloonDue(double rested_seconds, std::uint32_t balloon_enable, std::uint32_t balloon_time) {
    const double delay = BalloonDelaySeconds(balloon_time);
    return balloon_enable != 0 && rested_seconds >= delay && rested_seconds < delay + balloon_autopop_seconds;
}

// ------------------------------------------------------------ styles

style_filter_t::style_filter_t(std::u16string_view pattern) {
    if (pattern.empty()) return;
    try {
        compiled_.emplace(wide32(pattern), std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        // The pattern comes with the language: a bad one hides no style.
        DebugPrintW(u"%s: %s \"%s\": %S", u"ChooseFont", u"the style pattern does not compile", pattern, e.what());
    }
}

bool style_filter_t::hides(std::u16string_view style) const {
    if (!compiled_) return false;
    const std::wstring text = wide32(style);
    return std::regex_search(text, *compiled_);
}

std::vector<platform::font::style_entry_t>
style_filter_t::filter(std::vector<platform::font::style_entry_t> styles) const {
    styles.erase(std::remove_if(styles.begin(), styles.end(),
                                [&](const platform::font::style_entry_t& s) { return hides(s.style); }),
                 styles.end());
    return styles;
}

const style_filter_t& MessageFontStyleFilter() {
    static const style_filter_t filter([] {
        const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, style_pattern_text);
        return std::u16string(text ? text : u"");
    }());
    return filter;
}

// ------------------------------------------------------------ presenters

void SetModalFrameHook(modal_frame_hook_t hook) { state().frame_hook = std::move(hook); }
const modal_frame_hook_t& ModalFrameHook() { return state().frame_hook; }

const platform::dialog_t* PresentedDialog() {
    const presenter_state_t& s = state();
    return s.layers.empty() ? nullptr : s.layers.back()->dialog;
}

bool DrawOpenDialogs() {
    const presenter_state_t& s = state();
    if (s.layers.empty()) return false;
    const std::vector<const layer_t*> open = s.layers;
    for (const layer_t* layer : open)
        if (!layer->dialog || !layer->dialog->destroyed()) layer->draw(false);
    return true;
}

win::point_t PlaceDialog(const platform::dialog_t::position_t& request, pixel_size_t window, pixel_size_t client,
                         pixel_size_t display) {
    win::point_t at = request.point;
    if (request.less_half_client) {
        at.x -= client.width / 2;
        at.y -= client.height / 2;
    }
    // Inside the main window; a dialog larger than it starts at its top-left.
    at.x = std::clamp(at.x, 0, std::max(0, display.width - window.width));
    at.y = std::clamp(at.y, 0, std::max(0, display.height - window.height));
    return at;
}

std::int32_t DialogCaptionHeight(const platform::dialog_font_t& font, float dpi_scale) {
    return static_cast<std::int32_t>(std::lround(DialogFontPixels(font, dpi_scale) + 2 * frame_padding_y));
}

std::optional<pixel_size_t> DialogBoxSize(const platform::dialog_t& dialog, float dpi_scale) {
    if (unplaced(dialog.rect())) return std::nullopt;
    const win::rect_t px = DialogUnitsToPixels(dialog.rect(), DialogFontBaseUnits(dialog.font(), dpi_scale));
    const bool caption = (dialog.style() & platform::ws::caption) == platform::ws::caption;
    const auto padding = static_cast<std::int32_t>(2 * window_padding);
    return pixel_size_t{px.width() + padding,
                        px.height() + padding + (caption ? DialogCaptionHeight(dialog.font(), dpi_scale) : 0)};
}

float WindowDpiScale(const win::window_t* window) {
    return window ? static_cast<float>(window->dpi()) / dialog_presenter_pixels_per_inch : 1.0f;
}

std::optional<win::rect_t> DialogControlRect(const platform::control_t& control) {
    const auto it = state().drawn.find(&control);
    if (it == state().drawn.end()) return std::nullopt;
    return it->second;
}

std::intptr_t PresentDialog(const dialog_request_t& request) {
    presenter_state_t& s = state();
    platform::dialog_t* dialog = request.dialog;
    if (!dialog || !s.window || !overlay::running()) {
        // Nothing to show: the dialog is answered as nobody were there.
        DebugPrintf("%s(%d): %s", "RunModalDialog", request.resource, "no dialog to show, cancelled");
        return dialog_result::cancel;
    }
    const std::string title = label(caption_or(dialog->text(), u" "), dialog);
    layer_t layer;
    layer.dialog = dialog;
    layer.font = dialog->font();
    layer.characters = [dialog](std::u32string& out) { collect_dialog(out, *dialog); };
    layer.draw = [dialog, &title](bool active) { draw_dialog(*dialog, title, active); };
    layer.finished = [dialog] { return dialog->ended() || dialog->destroyed(); };
    const bool done = run_modal(layer, [&](dialog_key_t key) {
        if (key == dialog_key_t::escape) later(*dialog, drive::press_escape);
        if (key == dialog_key_t::enter) later(*dialog, drive::press_enter);
        layer.draw(true);
    });
    for (std::size_t i = 0; i < dialog->control_count(); ++i) {
        s.shown_tab.erase(dialog->control_at(i));
        s.rested.erase(dialog->control_at(i));
    }
    s.placed.erase(dialog);
    if (!done) log_give_up(request.resource);
    return done ? dialog->result() : dialog_result::cancel;
}

std::intptr_t PresentMessageBox(const message_box_request_t& request) {
    presenter_state_t& s = state();
    if (!s.window || !overlay::running()) return SafeMessageBoxResult(request.type);
    const std::vector<box_button_t> buttons = box_buttons(request.type);
    const std::intptr_t by_default = DefaultMessageBoxResult(request.type);
    std::optional<std::intptr_t> answer;
    const std::string title = label(caption_or(request.caption, u" "), &request);
    layer_t layer;
    layer.characters = [&](std::u32string& characters) {
        collect(characters, request.text);
        collect(characters, request.caption);
        for (const box_button_t& b : buttons) collect(characters, b.text);
    };
    layer.draw = [&](bool active) {
        begin_box({title, ImVec2(0, 0), true, active, false, std::nullopt});
        ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x / 2);
        ImGui::TextUnformatted(utf8(request.text).c_str());
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        for (const box_button_t& b : buttons) {
            if (&b != &buttons.front()) ImGui::SameLine();
            if (ImGui::Button(label(b.text, &b).c_str()) && active) answer = b.result;
        }
        ImGui::End();
    };
    layer.finished = [&] { return answer.has_value(); };
    const bool done = run_modal(layer, [&](dialog_key_t key) {
        if (key == dialog_key_t::enter) answer = by_default;
        if (key == dialog_key_t::escape && escape_answer(request.type)) answer = escape_answer(request.type);
        if (!answer) layer.draw(true);
    });
    if (!done || !answer) return SafeMessageBoxResult(request.type);
    return *answer;
}

std::optional<font_choice_t> ChooseFontDialog(win::window_t* owner, const font_choice_t& initial) {
    presenter_state_t& s = state();
    (void)owner;
    if (!s.window || !overlay::running()) {
        DebugPrintf("%s: %s", "ChooseFont", "nobody can choose a font here, cancelled");
        return std::nullopt;
    }
    const std::vector<std::u16string> families = platform::font::installed_families();
    font_choice_t choice = initial;
    std::vector<platform::font::style_entry_t> styles;
    std::u16string styles_of;
    const auto load_styles = [&] {
        styles = MessageFontStyleFilter().filter(platform::font::family_styles(choice.face));
        styles_of = choice.face;
        // The nearest style to the weight asked for stays chosen.
        const auto nearest = std::min_element(styles.begin(), styles.end(), [&](const auto& a, const auto& b) {
            return std::abs(a.weight - choice.weight) < std::abs(b.weight - choice.weight);
        });
        if (nearest != styles.end()) choice.weight = nearest->weight, choice.italic = nearest->italic;
    };
    load_styles();
    std::optional<bool> confirmed;
    const std::string title = label(u"Font", &choice);
    layer_t layer;
    layer.characters = [&](std::u32string& characters) {
        for (const auto& f : families) collect(characters, f);
    };
    layer.draw = [&](bool active) {
        if (styles_of != choice.face) load_styles();
        begin_box({title, ImVec2(0, 0), true, active, false, std::nullopt});
        const float list_width = ImGui::GetFontSize() * 14, list_height = ImGui::GetTextLineHeightWithSpacing() * 12;
        if (ImGui::BeginListBox("##families", ImVec2(list_width, list_height))) {
            for (const auto& f : families) {
                const bool chosen = f == choice.face;
                if (ImGui::Selectable(label(f, &f).c_str(), chosen)) choice.face = f;
                if (chosen && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
            }
            ImGui::EndListBox();
        }
        ImGui::SameLine();
        if (ImGui::BeginListBox("##styles", ImVec2(list_width / 2, list_height))) {
            for (const auto& st : styles)
                if (ImGui::Selectable(label(st.style, &st).c_str(),
                                      st.weight == choice.weight && st.italic == choice.italic))
                    choice.weight = st.weight, choice.italic = st.italic;
            ImGui::EndListBox();
        }
        ImGui::TextUnformatted(font_sample);
        if (ImGui::Button(label(ui_text(text_ok, u"OK"), &families).c_str())) confirmed = true;
        ImGui::SameLine();
        if (ImGui::Button(label(ui_text(text_cancel, u"Cancel"), &styles).c_str())) confirmed = false;
        ImGui::End();
    };
    layer.finished = [&] { return confirmed.has_value(); };
    const bool done = run_modal(layer, [&](dialog_key_t key) {
        if (key == dialog_key_t::enter) confirmed = true;
        if (key == dialog_key_t::escape) confirmed = false;
        if (!confirmed) layer.draw(true);
    });
    if (!done || !confirmed || !*confirmed || choice.face.empty()) return std::nullopt;
    return choice;
}

bool InstallDialogPresenter(win::window_t& window) {
    std::string error;
    if (!overlay::start(window, error)) {
        DebugPrintf("%s: %s", "InstallDialogPresenter", error.c_str());
        return false;
    }
    map_keys(ImGui::GetIO());
    ImGui::StyleColorsLight();
    // DialogCaptionHeight tells dialogs the caption these paddings make.
    ImGui::GetStyle().FramePadding = ImVec2(frame_padding_x, frame_padding_y);
    state().window = &window;
    SetDialogPresenter(PresentDialog);
    // A modeless dialog is drawn over the game from the next present on.
    SetModelessPresenter([](platform::dialog_t&) { SettleModelessDialogs(); });
    SetMessageBoxPresenter(PresentMessageBox);
    SetFontChooserPresenter([](const font_chooser_request_t& request) -> std::optional<font_chooser_answer_t> {
        const std::optional<font_choice_t> chosen =
            ChooseFontDialog(request.owner, font_choice_t{request.face, request.weight, false});
        if (!chosen) return std::nullopt;
        return font_chooser_answer_t{chosen->face, chosen->weight};
    });
    return true;
}

void RemoveDialogPresenter() {
    if (!state().window) return;
    SetDialogPresenter({});
    SetModelessPresenter({});
    if (D3DApplication* owner = GetD3DApplication(); owner && owner->device && state().modeless_held)
        owner->device->set_present_overlay({});
    state().modeless_held = false;
    state().modeless_boxes.clear();
    SetMessageBoxPresenter({});
    SetFontChooserPresenter({});
    // Its own window's overlay: another window may carry one too.
    overlay::stop(*state().window);
    state().window = nullptr;
}

bool DialogPresenterInstalled() { return state().window != nullptr; }

bool ModelessOverlayHeld() { return state().modeless_held && !ModelessDialogs().empty(); }

void SettleModelessDialogs() {
    SweepModelessDialogs();
    presenter_state_t& s = state();
    D3DApplication* owner = GetD3DApplication();
    // A loop that holds the overlay hands it over when it ends.
    if (!s.window || !s.layers.empty() || !owner || !owner->device) return;
    const bool open = !ModelessDialogs().empty();
    if (open && !s.modeless_held && !platform::gpu::has_present_overlay(*owner->device)) {
        owner->device->set_present_overlay(draw_modeless);
        s.modeless_held = true;
    } else if (!open && s.modeless_held) {
        s.modeless_held = false;
        s.modeless_boxes.clear();
        owner->device->set_present_overlay({});
    }
}

bool SaveModelessShot(std::u16string_view file) {
    presenter_state_t& s = state();
    if (!s.modeless_held || ModelessDialogs().empty() || file.empty()) return false;
    platform::image::picture_t picture;
    s.window_shot = &picture;
    // The game's picture again, paused: its present draws the dialogs and
    // reads the window back.
    DrawFrameNow(false);
    const bool taken = s.window_shot == nullptr;
    s.window_shot = nullptr;
    std::vector<std::uint8_t> bytes;
    if (!taken || !platform::image::encode_png(picture, bytes)) return false;
    std::error_code ec;
    std::filesystem::create_directories(platform::path::to_native(file).parent_path(), ec);
    return SaveFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
}

bool ModelessDialogMessage(const win::message_t& message) {
    presenter_state_t& s = state();
    if (!s.window || message.window != s.window || s.modeless_boxes.empty()) return false;
    if (message.message < win::wm::mousemove || message.message > win::wm::xbuttonup) return false;
    win::window_t* was_current = overlay::current_window();
    if (!overlay::select(*s.window)) return false;
    const win::point_t at{win::point_x(message.lparam), win::point_y(message.lparam)};
    const auto inside = [&](float x, float y) {
        return std::any_of(s.modeless_boxes.begin(), s.modeless_boxes.end(), [&](const win::rect_t& r) {
            return x >= static_cast<float>(r.left) && x < static_cast<float>(r.right) &&
                   y >= static_cast<float>(r.top) && y < static_cast<float>(r.bottom);
        });
    };
    // A wheel message carries the pointer in screen pixels: it goes where
    // the last move left the pointer.
    const bool wheel = message.message == win::wm::mousewheel;
    const bool hits = wheel ? inside(s.modeless_mouse.x, s.modeless_mouse.y)
                            : inside(static_cast<float>(at.x), static_cast<float>(at.y));
    // A button let go outside still ends a drag or click that began inside.
    const bool release = message.message == win::wm::lbuttonup || message.message == win::wm::rbuttonup ||
                         message.message == win::wm::mbuttonup;
    if (hits || release || message.message == win::wm::mousemove) {
        (void)feed(message);
        if (!wheel) s.modeless_mouse = ImVec2(static_cast<float>(at.x), static_cast<float>(at.y));
    }
    if (was_current && was_current != s.window) (void)overlay::select(*was_current);
    // The game keeps the pointer's moves and what happens beside the boxes.
    return hits && message.message != win::wm::mousemove;
}

}  // namespace shell
