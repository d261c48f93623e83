#include "adv/advance_modes.h"

#include <cmath>
#include <string>

#include "adv/adv_runtime.h"
#include "adv/message_frame.h"
#include "adv/message_layout.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/text_speed.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/ui_text_tables.h"
#include "graphics/d3d_font.h"
#include "graphics/sprite.h"
#include "olib/shell_services.h"
#include "platform/clock.h"

namespace adv {

namespace gpu = platform::gpu;

// ------------------------------------------------------------ advance modes

advance_modes_t& AdvanceModes() {
    static advance_modes_t state;
    return state;
}

bool SkipRequested() { return GetSystemFlag(system_flag::msg_skip_mode); }
bool AutoModeOn() { return GetSystemFlag(system_flag::msg_auto_mode); }

void ToggleSkipMode() {
    const bool may_start = (ProcessSettings().MsgSkipUnseen != 0 || AdvanceModes().current_text_read) &&
                           PopupMenusAllHidden();
    const bool requested = may_start ? !SkipRequested() : false;
    StoreSystemFlag(system_flag::msg_skip_mode, requested);
    SetAutoModeOff();
    const bool blocked = GetSystemFlag(system_flag::disable_input) || GetSystemFlag(system_flag::disable_skip);
    StoreSystemFlag(system_flag::msg_skip_flag, requested && !blocked);
    UpdateMessageButtons();
    UpdateModeIcon();
}

void SetAutoModeOff() {
    if (!AutoModeOn()) return;
    StoreSystemFlag(system_flag::msg_auto_mode, false);
    auto& modes = AdvanceModes();
    MessageWindows().page_waits = MessageWindows().saved_page_waits;
    if (modes.auto_interval != 0) modes.auto_countdown = 0;
}

void ToggleAutoMode() {
    const bool was_on = AutoModeOn();
    const bool on = PopupMenusAllHidden() ? !was_on : false;
    if (was_on && !on) SetAutoModeOff();
    StoreSystemFlag(system_flag::msg_auto_mode, on);
    StoreSystemFlag(system_flag::msg_skip_mode, false);
    if (on && IsBacklogShown()) CloseBacklogView();
    UpdateMessageButtons();
    UpdateModeIcon();
}

void SwitchModesOff() {
    StoreSystemFlag(system_flag::msg_skip_mode, false);
    SetAutoModeOff();
}

mode_icon_t& ModeIcon() {
    // Never destroyed: at exit the sprite list and the device owner are
    // gone before the icon's sprite could let go of them.
    static mode_icon_t& icon = *new mode_icon_t;
    return icon;
}

namespace {

namespace flag = graphics::sprite_flag;
// A begin or end animation plays looping and drawn by the frame tick; its
// end action then starts the steady one, looping, drawn while the icon is.
constexpr std::uint32_t transition_play = flag::auto_draw | flag::playing | flag::loop;  // 25
constexpr std::uint32_t steady_play = flag::playing | flag::loop;                        // 0x18

constexpr std::int32_t sprite_file_table = 5;     // "sprite\%s.spr"
constexpr std::uint32_t page_end_glyph_text = 9;  // the fallback glyph's interface text
constexpr std::uint32_t glyph_colour = 0xFFFFFFFFu;
// The font object's creation options, and the icon bits set for the glyph's draw.
constexpr std::uint32_t font_option_bits = 0x7;
// The sine's 333 ms per radian give the glyph's bounce a period of about 1.05 s.
constexpr double bounce_ms_per_radian = 333.0;
constexpr double bounce_height = 4.0;

// Whether "tilo" exists: tested once per process (-1 not yet).
int tilo_file_state = -1;

std::int32_t watcher(graphics::ISprite*, double, void*);

bool sprite_visible(const graphics::ISprite& s) { return (s.flags & flag::auto_draw) != 0; }

// Starts the named animation as the steady one, drawn while the icon is.
void start_steady(graphics::ISprite& s, const char* name) {
    (void)s.Play(name, steady_play | (s.flags & flag::auto_draw), 0.0);
}

// End actions: each clears itself before it starts its animation. The zero
// answer ends the player's advance, whose remaining steps belonged to the
// animation that ended.
std::int32_t end_to_family(graphics::ISprite* s, double, void*) {
    s->end_hook = {};
    start_steady(*s, ModeIcon().shows_auto ? "AUTO" : "SKIP");
    return 0;
}
std::int32_t end_to_standard(graphics::ISprite* s, double, void*) {
    s->end_hook = {};
    start_steady(*s, "STANDARD");
    return 0;
}

// The transitions; true when one started an animation.
bool begin_transition() {
    mode_icon_t& icon = ModeIcon();
    graphics::ISprite* s = icon.sprite.get();
    if (!s || !sprite_visible(*s)) return false;
    const bool on = AutoModeOn();
    const std::string& current = s->animation_name;
    if (on ? (current == "AUTO" || current == "AUTO_BEGIN") : (current == "SKIP" || current == "SKIP_BEGIN"))
        return false;
    s->advance_hook = {&watcher, nullptr};
    icon.shows_auto = on;
    icon.last_mode = on;
    s->end_hook = {&end_to_family, nullptr};
    (void)s->Play(on ? "AUTO_BEGIN" : "SKIP_BEGIN", transition_play, 0.0);
    icon.flags |= mode_icon_t::marker_visible;
    return true;
}

bool end_transition() {
    mode_icon_t& icon = ModeIcon();
    graphics::ISprite* s = icon.sprite.get();
    if (!s || !sprite_visible(*s)) return false;
    const char* end_name = icon.shows_auto ? "AUTO_END" : "SKIP_END";
    const std::string& current = s->animation_name;
    if (current == end_name || current == "STANDARD") return false;
    s->advance_hook = {&watcher, nullptr};
    if (s->flags & flag::playing) {
        s->end_hook = {&end_to_standard, nullptr};
        (void)s->Play(end_name, transition_play, 0.0);
    } else {
        start_steady(*s, "STANDARD");
    }
    icon.last_mode = AutoModeOn();
    return true;
}

// Every frame the icon advances: a change of the automatic mode since the
// last animation started runs the matching transition.
std::int32_t watcher(graphics::ISprite*, double, void*) {
    mode_icon_t& icon = ModeIcon();
    const bool on = AutoModeOn();
    if (on == icon.last_mode) return 1;
    const bool started = on ? begin_transition() : end_transition();
    icon.last_mode = on;
    return started ? 0 : 1;
}

}  // namespace

void UpdateModeIcon() {
    if (AutoModeOn() || SkipInEffect()) ShowModeIconBegin();
    else ShowModeIconEnd();
}
void ShowModeIconBegin() { (void)begin_transition(); }
void ShowModeIconEnd() { (void)end_transition(); }

bool CreateModeIcon() {
    mode_icon_t& icon = ModeIcon();
    icon.flags = mode_icon_t::attempted | mode_icon_t::marker_visible;
    if (!icon.enabled || icon.hidden) return true;
    if (tilo_file_state < 0) {
        const char16_t* path = CreateFileName(DataFileNames, sprite_file_table, u"tilo");
        tilo_file_state = path && *path && FileExists(path) ? 1 : 0;
    }
    if (tilo_file_state == 0) return true;
    DestroyModeIcon();
    icon.sprite = graphics::CreateSprite(u"tilo", 0);
    if (!icon.sprite) return true;
    const MessageWindowRecord& w = CurrentMessageWindow();
    const double factor = shell::Shell().screen_scale;
    icon.sprite->position = {float(w.icon_x), float(w.icon_y), 0.0f};
    icon.sprite->scale = {float(factor), float(factor), float(factor)};
    icon.sprite->texture_filter = factor == 1.0 ? gpu::texf::point : gpu::texf::linear;
    return true;
}

void ForgetModeIconFileTest() { tilo_file_state = -1; }

void DestroyModeIcon() {
    ModeIcon().flags = 0;
    ModeIcon().sprite.reset();
}

void SetModeIconVisible(bool show) {
    mode_icon_t& icon = ModeIcon();
    if (icon.sprite) {
        if (show) icon.sprite->flags |= flag::auto_draw;
        else icon.sprite->flags &= ~flag::auto_draw;
    }
    if (show) icon.flags |= mode_icon_t::marker_visible;
    else icon.flags &= ~mode_icon_t::marker_visible;
}

namespace {

// The bouncing glyph in the sprite's place: interface text 9 in the
// window's text font, its icons from the window's system-icon font.
void draw_page_end_glyph(MessageWindowRecord& w, std::int32_t x, std::int32_t y, std::int32_t line) {
    graphics::D3DFont* font = w.text_font.get();
    if (!font) return;
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, page_end_glyph_text);
    if (!text) return;
    EnsureSystemIconFont();
    const double t = double(platform::clock::milliseconds());
    const double scale = shell::Shell().screen_scale;
    const std::int32_t bounce = std::int32_t(bounce_height * scale * std::fabs(std::sin(t / bounce_ms_per_radian)));

    const std::shared_ptr<graphics::D3DFont_UserIcon> previous_icons = font->icons;
    const std::uint32_t previous_flags = font->draw_flags;
    std::uint32_t flags = previous_flags & ~font_option_bits;
    if (w.icon_font) {
        font->icons = w.icon_font;
        flags = (flags | graphics::font_flag::icons_at_every_offset) & ~graphics::font_flag::no_icons;
    } else {
        flags |= graphics::font_flag::no_icons;
    }
    font->draw_flags = flags;
    DrawTextRun(x - line / 2, y - line + bounce, font, glyph_colour, nullptr, text, -1, 1);
    font->icons = previous_icons;
    font->draw_flags = previous_flags & ~font_option_bits;
}

}  // namespace

void DrawModeIcon() {
    mode_icon_t& icon = ModeIcon();
    if (!icon.enabled || icon.hidden) icon.sprite.reset();
    else if (!icon.sprite) (void)CreateModeIcon();
    if (!icon.enabled) return;

    MessageWindowRecord& w = CurrentMessageWindow();
    const std::int32_t line = MessageCellHeight(MessageFontHeightSetting());
    std::int32_t x = w.icon_x, y = w.icon_y;
    if (icon.follows_text && !IsSkipInputActive()) {
        const marker_point_t m = GetEndOfTextMarker();
        double ox = 0.0, oy = 0.0;
        if (w.word_plane) {
            ox = w.word_plane->position[0];
            oy = w.word_plane->position[1];
        } else {
            ox = GameViewportRect.left;
            oy = GameViewportRect.top;
        }
        x = std::int32_t(m.x + ox);
        y = std::int32_t(m.y + oy);
        if (icon.sprite) y += std::int32_t(0.35 * line);
    }
    if (w.face_plane && w.face_right) x -= 3 * line;

    if (icon.sprite) {
        icon.sprite->position.x = float(x);
        icon.sprite->position.y = float(y);
        return;  // the frame tick's pass over visible sprites draws it
    }
    if (icon.flags & mode_icon_t::marker_visible) draw_page_end_glyph(w, x, y, line);
}

}  // namespace adv
