/*
 * Runs the bar of message buttons: it builds one sprite per button, slides the bar in and out,
 * follows the pointer over it, and turns keys, pad and mouse into button actions. The shared state
 * is the single record behind MessageButtons(), which holds sprites, states, cached rectangles and
 * slide progress. BuildMessageButtons must run before there is anything to measure; rectangles are
 * then measured once and reused until ForgetButtonBarLayout. On input the keys go first and the
 * mouse second, linked by the `handled` flag. State changes go through SetButtonState and
 * RefreshButtonAnimation, which pick the animation to show.
 */
#include "adv/message_buttons.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/choices.h"
#include "adv/links.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "app/neighbour_services.h"
#include "app/platform_utilities.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "graphics/sprite.h"
#include "olib/process.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "script/save_slots.h"

namespace adv {

namespace {

namespace vk = platform::input::vk;

constexpr std::uint32_t play_once = graphics::sprite_flag::playing;
constexpr std::int32_t design_width = 1280, design_height = 720;
// The bar slides fully in or out in this many seconds.
constexpr double slide_seconds = 0.2;
// Hover and the Enter and Escape keys wait until the bar is this far in.
constexpr double hover_progress = 0.9;
// The activation zone's margin and the distance from the screen edge under
// which the zone reaches the edge, in design pixels.
constexpr double zone_margin = 16.0, zone_edge = 32.0;
// How far beside the bar a cursor taken off it lands, in design pixels.
constexpr double escape_distance = 24.0;
// Cursor modes: none, the mouse pointer, the keys or pad.
constexpr std::int32_t cursor_none = 0, cursor_mouse = 1, cursor_keys = 2;
// Key-configuration slots of Enter and Escape.
constexpr std::size_t enter_slot = 4, escape_slot = 5;
// The window-menu slot commands of quick save and quick load (slot 0).
constexpr std::uint32_t quick_save_command = 40400, quick_load_command = 40200;

// The value is handed to the key repeat as a plain number, with none as 0.
enum class key_t : std::uint16_t { none = 0, left, right, enter, escape };

// Indexed by button number, and also the first half of the animation names, so the order must
// match the message_button values.
constexpr const char* button_names[message_button_count] = {"SKIP", "AUTO", "LOG",  "MENU",
                                                            "SAVE", "QSAVE", "LOAD", "QLOAD"};
// Indexed by button state. States 2 and 3 share a word, so a button locked by its running mode
// looks the same as one held down.
constexpr const char* state_words[4] = {"ENABLE", "OVER", "DOWN", "DOWN"};

void play(const char16_t* name) { SoundService->play_effect(name); }
void confirm() { play(u"se001"); }
void cancel() { play(u"se002"); }
void refuse() { play(u"se003"); }

double scale() { return shell::Shell().screen_scale; }
// Design pixels to screen pixels, truncated: at a scale of 1.5 the 16 pixel margin becomes 24.
std::int32_t scaled(double pixels) { return static_cast<std::int32_t>(pixels * scale()); }

bool backlog_shown() { return IsBacklogShown(); }
bool backlog_has_entries() { return !GetBacklog().entries.empty(); }

// Looks at the last entry of the process stack; an empty stack or a null entry there counts as no
// script.
bool script_on_top() {
    const auto& stack = ProcessStack();
    return !stack.empty() && stack.back() && stack.back()->IsNamed("Script");
}
// The condition shared by the buttons: the script process is on top and neither a top-level menu
// nor the save and load menu is open.
bool base_rule() { return script_on_top() && !TopLevelMenuOpen() && !shell::SystemMenuService->save_load_menu_open(); }
bool free_rule() { return !backlog_shown() && PopupMenusAllHidden(); }
bool flag(int f) { return GetSystemFlag(f); }
bool menu_available() { return shell::SystemMenuService->system_menu_available(); }

// Works out the answer from the live flags on each call; nothing is cached here. Skip and auto
// stay enabled while requested or on, whatever the other rules say, so that the player can still
// switch them off.
bool enabled_now(std::int32_t i) {
    using namespace system_flag;
    switch (i) {
    case message_button::skip:
        return SkipRequested() || (base_rule() && !flag(disable_input) && !flag(disable_skip) && free_rule());
    case message_button::auto_mode:
        return AutoModeOn() || (base_rule() && !flag(disable_input) && free_rule());
    case message_button::log:
        return base_rule() && !flag(disable_input) && !flag(disable_log) && backlog_has_entries();
    case message_button::menu:
        return base_rule() && menu_available();
    case message_button::save:
        return base_rule() && menu_available() && flag(save_enable);
    case message_button::quick_save:
        return base_rule() && flag(save_enable);
    case message_button::load:
        return base_rule() && menu_available() && flag(load_enable);
    case message_button::quick_load:
        // The cheap tests come first, so the slot catalogue is loaded only when quick load is
        // otherwise possible. The button then needs slot 0 to be in use.
        if (!base_rule() || !flag(load_enable)) return false;
        SlotCatalogueService->ensure_loaded();
        return SlotCatalogueService->slot_used(0);
    // Not a button of the bar, but it shares this rule and ExecuteMessageButton. An open choice or
    // a running link selection forbids it.
    case fast_forward_command:
        return base_rule() && !flag(disable_input) && !flag(disable_sel_skip) && free_rule() && !Choices().open &&
               !Links().active;
    default:
        return false;
    }
}

// The hover mark, silent while skipping and on AUTO while its mode is on.
void hover_sound(std::int32_t i) {
    // UpdateButtonHover takes a locked button under the pointer to hover and back to locked on
    // each call. Without the skip and auto tests the mark would sound again at each of those
    // updates.
    if (!MessageButtons().enabled[i] || SkipInEffect()) return;
    if (i == message_button::auto_mode && AutoModeOn()) return;
    play(u"se004");
}

// The cursor while the main window is not active: far from every button.
constexpr std::int32_t message_buttons_no_cursor = std::numeric_limits<std::int32_t>::min();

button_point_t centre(const button_rect_t& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Left and top are inside, right and bottom are outside.
bool client_inside(std::int32_t x, std::int32_t y) {
    return x >= ClientDrawRect.left && x < ClientDrawRect.right && y >= ClientDrawRect.top && y < ClientDrawRect.bottom;
}

// Puts the pointer on the point at once; no glide.
void message_buttons_warp_cursor(button_point_t p, bool& cursor_inside) {
    (void)SetCursorClientPosition(p.x, p.y);
    // Clearing both the start and the target drops a glide still under way, which would otherwise
    // pull the pointer away from the new point.
    CursorAutoMove.start_x = CursorAutoMove.start_y = -1.0;
    CursorAutoMove.target_x = CursorAutoMove.target_y = -1;
    cursor_inside = client_inside(p.x, p.y);
    SetCursorMode(cursor_mouse);
}

// Hands the point to the cursor auto-move, which glides the pointer there.
void glide_cursor(button_point_t p) {
    CursorAutoMove.target_x = p.x;
    CursorAutoMove.target_y = p.y;
    SetCursorMode(cursor_keys);
}

// A cursor that is shown at all takes the mode; a hidden one (0) stays hidden.
void set_cursor_mode_if_on(std::int32_t mode) {
    if (RequestedCursorMode() != cursor_none) SetCursorMode(mode);
}

bool key_pressed(std::uint8_t key) { return KeyPressed(DIApplication, key); }
bool slot_pressed(std::size_t slot) {
    const auto key = GetKeyCustomSetting(slot);
    // A slot holding 0 has no key, so it never counts as pressed.
    return key != 0 && KeyPressed(DIApplication, key);
}
// Pad buttons counted from 0.
bool message_buttons_pad_pressed(int button) { return PadButtonPressed(DIApplication, button + 1); }

// Later tests overwrite earlier ones, so the last match wins: with Left and Escape down together
// the result is escape, and a pad button beats the stick and the keyboard.
key_t read_key() {
    key_t key = key_t::none;
    if (IsLeftKeyDown()) key = key_t::left;
    if (IsRightKeyDown()) key = key_t::right;
    if (key_pressed(vk::return_) || key_pressed(vk::numpad_enter) || slot_pressed(enter_slot)) key = key_t::enter;
    if (key_pressed(vk::escape) || key_pressed(vk::back) || slot_pressed(escape_slot)) key = key_t::escape;
    // The stick counts from nine tenths of its range: a range of 1000 gives 900. The lower bound
    // of 1 matters for a range of 0, where a centred stick would otherwise read as pushed.
    const std::int32_t d = std::max(1, DIApplication.axis_max * 9 / 10);
    if (DIApplication.pad.stick_x <= -d) key = key_t::left;
    if (DIApplication.pad.stick_x >= d) key = key_t::right;
    if (message_buttons_pad_pressed(0) || message_buttons_pad_pressed(3)) key = key_t::enter;
    if (message_buttons_pad_pressed(1) || message_buttons_pad_pressed(2)) key = key_t::escape;
    // Left and Right pass even while the bar is hidden, so they can still bring the pointer to it;
    // Enter and Escape are dropped.
    if ((key == key_t::enter || key == key_t::escape) && MessageButtons().show_progress < hover_progress)
        key = key_t::none;
    return key;
}

// The button whose centre is nearest to the point (the first of equals); 8
// when no button has a rectangle.
std::int32_t nearest_button(button_point_t p) {
    std::int32_t best = no_message_button;
    double best_distance = 0.0;
    for (std::int32_t i = 0; i < message_button_count; ++i) {
        button_rect_t r;
        if (!GetButtonRect(i, r, false)) continue;
        const button_point_t c = centre(r);
        const double d = std::hypot(double(c.x - p.x), double(c.y - p.y));
        // The strict comparison keeps the earlier button on a tie. The test of best comes first
        // because best_distance means nothing until one button has been found.
        if (best == no_message_button || d < best_distance) best = i, best_distance = d;
    }
    return best;
}

// The next button along the bar from h: Left the nearest below h's centre,
// Right the nearest above; past the end it wraps to the far end (`wrapped`).
std::int32_t next_button(std::int32_t h, bool rightward, bool& wrapped) {
    // A negative side means a vertical bar, where Left and Right step by the y of the centres
    // instead of the x.
    const bool vertical = GetButtonBarSide() < 0;
    auto coordinate = [vertical](const button_rect_t& r) { return vertical ? centre(r).y : centre(r).x; };
    button_rect_t hr;
    (void)GetButtonRect(h, hr, false);
    // h was found by the hover test, which needs a rectangle, so the result of the call above can
    // be ignored.
    const std::int32_t from = coordinate(hr);
    auto search = [&](bool beyond_h_only) {
        std::int32_t chosen = no_message_button, chosen_value = 0;
        for (std::int32_t i = 0; i < message_button_count; ++i) {
            button_rect_t r;
            if (!GetButtonRect(i, r, false)) continue;
            const std::int32_t v = coordinate(r);
            // Buttons level with h are left out too, so a step always changes the coordinate
            // unless it wraps.
            if (beyond_h_only && (rightward ? v <= from : v >= from)) continue;
            // Beyond h the nearest; round the bar the far end. Both are
            // the smallest for Right and the greatest for Left.
            const bool better = rightward ? v < chosen_value : v > chosen_value;
            if (chosen == no_message_button || better) chosen = i, chosen_value = v;
        }
        return chosen;
    };
    wrapped = false;
    std::int32_t chosen = search(true);
    // With centres at 100, 200 and 300, Right from 300 finds nothing beyond, and the second search
    // takes the smallest, 100. That search includes h itself, so a bar of one button wraps onto
    // itself.
    if (chosen == no_message_button) {
        wrapped = true;
        chosen = search(false);
    }
    return chosen;
}

// The keys and the pad on the bar.
void handle_keys(button_point_t cursor, double dt, bool& handled, bool& cursor_inside) {
    // The bar takes keys only while a page waits and neither auto mode nor skipping runs. Existing
    // links shut it out, because they use the arrow keys themselves.
    if (handled || TopLevelMenuOpen() || !MessageWindows().page_waits || AutoModeOn() || SkipInEffect() ||
        !AreMessageButtonsLive() || Links().exist())
        return;
    const key_t key = read_key();
    // Step is also given none, so the repeat learns when a key is let go. A result of 0 means
    // there is nothing to do for this call.
    if (MessageButtons().repeat.Step(dt, static_cast<std::uint16_t>(key)) == 0) return;
    // Forced and blind to enabling: the keys can walk over disabled buttons and work while the
    // cursor is hidden. The hover states this leaves behind are set again by handle_mouse, which
    // runs right after.
    const std::int32_t h = UpdateButtonHover(cursor, true, true);
    button_point_t target = cursor;
    bool wrapped = false;
    if (h == no_message_button) {
        // Off the bar these keys are not the bar's; `handled` stays as it was for the caller.
        if (key == key_t::enter || key == key_t::escape) return;
        std::int32_t aim = nearest_button(cursor);
        if (aim == no_message_button && key == key_t::left) aim = message_button::skip;
        button_rect_t r;
        if (aim == no_message_button || !GetButtonRect(aim, r, false)) return;
        target = centre(r);
    } else if (key == key_t::enter || key == key_t::escape) {
        if (key == key_t::enter) {
            // With the cursor hidden the player cannot see which button is meant, so Enter does
            // nothing here.
            if (RequestedCursorMode() == cursor_none) return;
            if (!IsMessageButtonEnabled(h)) {
                refuse();
                handled = true;
                return;
            }
            // Set at once, because the return below for a pointer that does not move would skip
            // the assignment at the end.
            if (ExecuteMessageButton(h, true)) handled = true;
        } else {
            cancel();
        }
        // Enter and Escape both leave the bar afterwards. If the pointer is over no button
        // rectangle by now, it keeps its x and goes to a point a little above the viewport's
        // bottom edge.
        if (!FindButtonEscapePoint(target, cursor)) target.y = GameViewportRect.bottom - scaled(escape_distance);
    } else {
        const std::int32_t next = next_button(h, key == key_t::right, wrapped);
        button_rect_t r;
        if (next == no_message_button || !GetButtonRect(next, r, false)) return;
        target = centre(r);
    }
    if (target == cursor) return;
    // A wrapped step jumps even when gliding is on, since a glide would drag the pointer across
    // the buttons in between.
    if (wrapped || !ProcessSettings().CursorAutoMove) {
        message_buttons_warp_cursor(target, cursor_inside);
    } else {
        glide_cursor(target);
    }
    handled = true;
}

// A click is a press and a release over the same enabled button. b.pressed remembers the button
// between the two and survives the pointer leaving it while the mouse button is held.
void handle_mouse(button_point_t cursor, bool& handled, bool& cursor_inside) {
    auto& b = MessageButtons();
    const std::int32_t h = UpdateButtonHover(cursor, false, false);
    const bool press = MouseButtonPressed(DIApplication, 0);
    // The high bit of the button byte is set while the button is down, whereas `press` is true
    // only when it goes down.
    const bool held = (DIApplication.mouse.buttons[0] & 0x80) != 0;
    // Something else has used this input, so a press in progress is forgotten without running its
    // button.
    if (handled) {
        if (b.pressed != no_message_button) {
            if (b.states[b.pressed] == button_pressed) b.states[b.pressed] = button_normal;
            b.pressed = no_message_button;
        }
        return;
    }
    if (h == no_message_button) {
        if (b.pressed == no_message_button) {
            // The hover found no enabled button, so this second look includes the disabled ones to
            // tell a click on one of them from a click beside the bar. It also marks that button
            // as hovered, which the call after it undoes.
            if (press && UpdateButtonHover(cursor, false, true) != no_message_button) {
                (void)UpdateButtonHover(cursor, false, false);
                refuse();
                handled = true;
            }
            return;
        }
        (void)SetButtonState(b.pressed, button_normal);
        set_cursor_mode_if_on(cursor_mouse);
        // Dragged off while held: the button looks released but stays in b.pressed, so moving back
        // shows it down again. A release out here forgets it and runs nothing.
        if (held) {
            handled = true;
            return;
        }
        b.pressed = no_message_button;
        return;
    }
    if (press) {
        // The action waits for the release; a press only marks the button.
        if (b.pressed != no_message_button && b.pressed != h) (void)SetButtonState(b.pressed, button_normal);
        (void)SetButtonState(h, button_pressed);
        set_cursor_mode_if_on(cursor_keys);
        b.pressed = h;
        cursor_inside = false;
        return;
    }
    if (b.pressed != no_message_button) {
        // The pointer is over an enabled button again with the mouse button still down, so the
        // remembered one goes back to its pressed look.
        if (held) {
            (void)SetButtonState(b.pressed, button_pressed);
            return;
        }
        // The button leaves the pressed state before its action runs, because UpdateButtonHover,
        // which the skip and auto actions call, leaves pressed buttons alone.
        const std::int32_t p = b.pressed;
        (void)SetButtonState(p, button_normal);
        set_cursor_mode_if_on(cursor_mouse);
        // A release over a different button runs neither of the two, but still counts as handled.
        if (h == p) (void)ExecuteMessageButton(p, true);
        b.pressed = no_message_button;
        handled = true;
        return;
    }
    set_cursor_mode_if_on(cursor_keys);
}

}  // namespace

// One record for the whole program, created on the first call.
message_buttons_t& MessageButtons() {
    static message_buttons_t state;
    return state;
}

const char* MessageButtonName(std::int32_t index) {
    return index >= 0 && index < message_button_count ? button_names[index] : nullptr;
}

// Makes the next query measure again, so it must follow any change of the sprites. Slide progress,
// states and enabled marks are kept, and a rebuilt bar carries on where the old one stood.
void ForgetButtonBarLayout() {
    auto& b = MessageButtons();
    for (auto& r : b.rects) r = button_rect_t{};
    b.bar = button_rect_t{};
    b.zone = button_rect_t{};
    b.side = bar_side::unknown;
}

void ReleaseMessageButtonSprites() {
    for (auto& s : MessageButtons().sprites) s.reset();
    ForgetButtonBarLayout();
}

// The old layout is forgotten first, or GetButtonRect would go on answering with the rectangles of
// the previous sprites.
void BuildMessageButtons(const graphics::ISprite& frame, const std::u16string& sprite_name) {
    auto& b = MessageButtons();
    ForgetButtonBarLayout();
    for (std::int32_t i = 0; i < message_button_count; ++i) {
        // A clone shares the frame's cached sprite data and plays on its own.
        b.sprites[i] = graphics::CreateSprite(sprite_name.c_str(), 0);
        // Reduced to 0 or 1, the two values UpdateMessageButtons compares with.
        b.enabled[i] = b.enabled[i] ? 1 : 0;
        RefreshButtonAnimation(i);
        if (b.states[i] == button_hover) hover_sound(i);
        // The clones take the frame's filtering and scale but not its auto
        // draw flag: the frame tick's pass over such sprites would draw them a
        // second time, and even while no window is drawn. DrawMessageButtons
        // draws them, with the window's fade, whenever the frame shows.
        if (graphics::ISprite* s = b.sprites[i].get()) {
            s->texture_filter = frame.texture_filter;
            s->scale = frame.scale;
            // The viewport's bottom left corner is where the sprites stand when the bar is fully
            // in, the same anchor PlaceButtonBar starts from.
            s->position = {float(GameViewportRect.left), float(GameViewportRect.bottom), 0.0f};
        }
    }
    (void)GetButtonBarRect(false);
    // The bar was measured just above while still at the anchor. The cached rectangles therefore
    // describe the bar fully in, and sliding does not renew them.
    PlaceButtonBar();
}

// Hover, keys and the slide all depend on this: the current window must be fully shown with text
// on its page, no fade may be running, and the backlog must be closed.
bool AreMessageButtonsLive() {
    const MessageWindowRecord& w = CurrentMessageWindow();
    return w.fade_state == MessageWindowRecord::shown && w.render_target && w.page_lines > 0 &&
           MessageWindows().fade_timer <= 0.0 && !backlog_shown();
}

// Asks the rules afresh, unlike the enabled array, which holds the result of the last build or
// update and decides the animation and the hover sound.
bool IsMessageButtonEnabled(std::int32_t index) { return enabled_now(index); }

void UpdateMessageButtons() {
    auto& b = MessageButtons();
    for (std::int32_t i = 0; i < message_button_count; ++i) {
        const std::uint8_t now = enabled_now(i) ? 1 : 0;
        // An unchanged button is skipped so that it keeps the animation it is already playing.
        if (now == b.enabled[i]) continue;
        b.enabled[i] = now;
        RefreshButtonAnimation(i);
    }
}

void RefreshButtonAnimation(std::int32_t index) {
    auto& b = MessageButtons();
    if (index < 0 || index >= message_button_count || !b.sprites[index]) return;
    graphics::ISprite& s = *b.sprites[index];
    const std::int32_t state = std::clamp(b.states[index], 0, 3);
    // Disabled wins over the state: button 0 in state 1 plays "SKIP_OVER" when enabled and
    // "SKIP_DISABLE" when not.
    const std::string name =
        std::string(button_names[index]) + "_" + (b.enabled[index] ? state_words[state] : "DISABLE");
    if (s.Play(name.c_str(), play_once, 0.0)) return;
    // The empty animation: the button shows nothing.
    s.animation_name.clear();
    s.current_pattern = -1;
    s.command_start = graphics::ISprite::no_command;
    s.flags = play_once;
}

bool SetButtonState(std::int32_t index, std::int32_t state) {
    auto& b = MessageButtons();
    // Returns true only for a real change. The equality test also keeps the hover sound from
    // repeating while the pointer rests on a button.
    if (index < 0 || index >= message_button_count || state < 0 || state > 3 || b.states[index] == state)
        return false;
    b.states[index] = state;
    RefreshButtonAnimation(index);
    if (state == button_hover) hover_sound(index);
    return true;
}

// Answers from the cache once a rectangle is measured. When nothing can be measured, `keep` leaves
// both the cache and `out` untouched; without it both become an empty rectangle.
bool GetButtonRect(std::int32_t index, button_rect_t& out, bool keep) {
    if (index < 0 || index >= message_button_count) return false;
    auto& b = MessageButtons();
    button_rect_t& cached = b.rects[index];
    if (cached.measured()) {
        out = cached;
        return !cached.empty();
    }
    if (graphics::ISprite* s = b.sprites[index].get()) {
        platform::gpu::rect_t r;
        s->GetBounds(r);
        if (!(r.right > r.left || r.bottom > r.top)) {
            // Drawn once without alpha: the sprite measures itself unseen.
            const std::uint32_t colour = s->colour;
            s->colour &= 0x00FFFFFFu;
            s->Draw(true);
            s->colour = colour;
            s->GetBounds(r);
        }
        if (r.right > r.left || r.bottom > r.top) {
            cached = {r.left, r.top, r.right, r.bottom};
            out = cached;
            return true;
        }
    }
    if (!keep) out = cached = button_rect_t{0, 0, 0, 0};
    return false;
}

button_rect_t GetButtonBarRect(bool keep) {
    auto& b = MessageButtons();
    if (b.bar.measured()) return b.bar;
    constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max(), small = std::numeric_limits<std::int32_t>::min();
    // Starts inside out so that the first rectangle replaces all four edges. Buttons at {10, 600,
    // 110, 650} and {120, 600, 220, 660} give {10, 600, 220, 660}.
    button_rect_t bar{big, big, small, small};
    bool found = false;
    for (std::int32_t i = 0; i < message_button_count; ++i) {
        button_rect_t r;
        if (!GetButtonRect(i, r, keep)) continue;
        found = true;
        bar.left = std::min(bar.left, r.left);
        bar.top = std::min(bar.top, r.top);
        bar.right = std::max(bar.right, r.right);
        bar.bottom = std::max(bar.bottom, r.bottom);
    }
    if (!found && !keep) bar = button_rect_t{0, 0, 0, 0};
    b.bar = bar;
    return bar;
}

std::int32_t GetButtonBarSide() {
    auto& b = MessageButtons();
    if (b.side != bar_side::unknown) return b.side;
    const button_rect_t bar = GetButtonBarRect(false);
    const std::int32_t w = bar.right - bar.left, h = bar.bottom - bar.top;
    // Not stored, so the side is worked out again on the next call, when the buttons may have a
    // size.
    if (w < 1 && h < 1) return bar_side::unknown;
    // Taller than wide means a vertical bar, and a square one counts as horizontal. A bar from x
    // 1200 to 1260 has its middle at 1230, past 640, so it is on the right.
    if (w < h)
        b.side = bar.left + w / 2 >= design_width / 2 ? bar_side::right : bar_side::left;
    else
        b.side = bar.top + h / 2 >= b.side_divider ? bar_side::bottom : bar_side::top;
    return b.side;
}

// Moves the sprites off their anchor by the hidden share of the bar's size, towards its own edge.
// A bottom bar 40 high at progress 0.25 is 0.75 hidden and stands 30 lower. With an unknown side
// it stays at the anchor.
void PlaceButtonBar() {
    auto& b = MessageButtons();
    float x = float(GameViewportRect.left), y = float(GameViewportRect.bottom);
    const double p = b.show_progress;
    if (p < 1.0) {
        const button_rect_t bar = GetButtonBarRect(false);
        const double hidden = 1.0 - p;
        const double w = bar.right - bar.left, h = bar.bottom - bar.top;
        switch (GetButtonBarSide()) {
        case bar_side::top: y = float(y - h * hidden); break;
        case bar_side::bottom: y = float(y + h * hidden); break;
        case bar_side::left: x = float(x - w * hidden); break;
        case bar_side::right: x = float(x + w * hidden); break;
        default: break;
        }
    }
    for (auto& s : b.sprites)
        if (s) s->position = {x, y, s->position.z};
}

void UpdateButtonBarSlide(button_point_t cursor, double dt) {
    auto& b = MessageButtons();
    if (!ProcessSettings().MsgBtnAutoHide) {
        // With auto-hide off the bar appears at once, without sliding.
        if (b.show_progress < 1.0) {
            b.show_progress = 1.0;
            PlaceButtonBar();
        }
        return;
    }
    // While the buttons are not live the bar stops where it is, part way in or not.
    if (!AreMessageButtonsLive()) return;
    // Worked out once and kept until the layout is forgotten. It comes from the rectangle of the
    // bar fully in, so it does not move with the slide.
    if (!b.zone.measured()) {
        const std::int32_t m = scaled(zone_margin), n = scaled(zone_edge);
        const button_rect_t r = GetButtonBarRect(false);
        switch (GetButtonBarSide()) {
        // At scale 1 a bar from y 10 to 50 lies within 32 of the top, so its zone starts at 0 - 16
        // = -16 and ends at 66. A bar starting at 40 would get a zone from 24.
        case bar_side::top: b.zone = {-m, (r.top >= n ? r.top : 0) - m, design_width + m, r.bottom + m}; break;
        case bar_side::bottom:
            b.zone = {-m, r.top - m, design_width + m, (design_height - r.bottom < n ? design_height : r.bottom) + m};
            break;
        case bar_side::left: b.zone = {(r.left >= n ? r.left : 0) - m, -m, r.right + m, design_height + m}; break;
        case bar_side::right:
            b.zone = {r.left - m, -m, (design_width - r.right < n ? design_width : r.right) + m, design_height + m};
            break;
        default: b.zone = {0, 0, 0, 0}; break;
        }
    }
    if (!b.zone.contains(cursor.x, cursor.y)) {
        if (b.show_progress > 0.0) {
            // A dt of 0.05 moves the progress by 0.25, so four such steps hide the bar; the clamp
            // catches the overshoot.
            b.show_progress = std::max(0.0, b.show_progress - dt / slide_seconds);
            PlaceButtonBar();
        }
    } else if (b.show_progress < 1.0) {
        b.show_progress = std::min(1.0, b.show_progress + dt / slide_seconds);
        PlaceButtonBar();
    }
}

std::int32_t UpdateButtonHover(button_point_t point, bool force, bool ignore_enabling) {
    auto& b = MessageButtons();
    // Leaves the states as they are and reports no button, even if the point lies on one.
    if (!AreMessageButtonsLive() || b.show_progress < hover_progress) return no_message_button;
    // A hidden cursor hovers nothing unless forced, so the loop then sets the buttons back to
    // normal.
    const bool tracking = force || RequestedCursorMode() != cursor_none;
    std::int32_t result = no_message_button;
    for (std::int32_t i = 0; i < message_button_count; ++i) {
        button_rect_t r;
        const bool hovered = tracking && (ignore_enabling || IsMessageButtonEnabled(i)) && GetButtonRect(i, r, false) &&
                             r.contains(point.x, point.y);
        // If rectangles overlap, the last button is returned, though each one under the point
        // shows hover.
        if (hovered) result = i;
        if (b.states[i] != button_pressed) (void)SetButtonState(i, hovered ? button_hover : button_normal);
    }
    // Must follow the loop, which has just set these buttons to normal or hover. A running mode
    // thus keeps its button down wherever the pointer is.
    if (SkipInEffect()) (void)SetButtonState(message_button::skip, button_locked);
    if (AutoModeOn()) (void)SetButtonState(message_button::auto_mode, button_locked);
    return result;
}

void UpdateButtonHoverAtCursor() {
    std::int32_t x = 0, y = 0;
    if (!GetCursorClientPosition(x, y)) return;
    (void)UpdateButtonHover({x, y}, false, false);
}

// `open` matters for log and menu, which it opens when true and closes when false. Skip, auto,
// save, load and the quick slots are not tested for being enabled here; the bar's own input does
// that beforehand. Leaving the switch by a break means refused: the sound plays and the result is
// false.
bool ExecuteMessageButton(std::int32_t index, bool open) {
    switch (index) {
    case message_button::skip:
        ToggleSkipMode();
        // Run after the toggle so that the button shows its locked or released look at once.
        UpdateButtonHoverAtCursor();
        confirm();
        return true;
    case message_button::auto_mode:
        ToggleAutoMode();
        UpdateButtonHoverAtCursor();
        confirm();
        return true;
    case message_button::log:
        if (!open && backlog_shown()) {
            CloseBacklogView();
            cancel();
            return true;
        }
        if (open && !backlog_shown() && base_rule() && !flag(system_flag::disable_input) &&
            !flag(system_flag::disable_log) && backlog_has_entries()) {
            OpenBacklogView(false);
            confirm();
            return true;
        }
        break;
    case message_button::menu:
        if (!open) {
            cancel();
            if (ToplevelMenusService->close_members()) return true;
            refuse();
            return false;
        }
        // A refusal is heard once.
        if (!shell::SystemMenuService->toggle_system_menu()) {
            refuse();
            return false;
        }
        // Drops a waiting glide, which would otherwise go on moving the pointer over the opened
        // menu.
        CursorAutoMove.target_x = CursorAutoMove.target_y = -1;
        confirm();
        return true;
    case message_button::save:
        confirm();
        (void)ToplevelMenusService->open_save_menu(false, false);
        return true;
    case message_button::quick_save:
        // No sound is played here for the quick slots.
        shell::SystemMenuService->run_slot_command(quick_save_command, -1, -1);
        return true;
    case message_button::load:
        confirm();
        (void)ToplevelMenusService->open_load_menu(false);
        return true;
    case message_button::quick_load:
        shell::SystemMenuService->run_slot_command(quick_load_command, 1, -1);
        return true;
    case fast_forward_command:
        // The fast-forward confirms when it ran and is refused otherwise.
        if (FastForward()) {
            confirm();
            return true;
        }
        break;
    default:
        break;
    }
    refuse();
    return false;
}

void HandleMessageButtonInput(button_point_t cursor, double dt, bool& handled, bool& cursor_inside) {
    // The keys go first so that the mouse sees what they used. The mouse part runs even then,
    // because it has to forget a press in progress.
    handle_keys(cursor, dt, handled, cursor_inside);
    handle_mouse(cursor, handled, cursor_inside);
}

// Keeps one coordinate and moves the other to 24 design pixels beyond the button, on the side
// facing the screen's middle. At scale 1 a bottom bar's button with its top at 680 gives y 656. On
// false `out` is not written, and handle_keys relies on that.
bool FindButtonEscapePoint(button_point_t& out, button_point_t point) {
    for (std::int32_t i = 0; i < message_button_count; ++i) {
        button_rect_t r;
        if (!GetButtonRect(i, r, false) || !r.contains(point.x, point.y)) continue;
        const std::int32_t a = scaled(escape_distance);
        out = point;
        switch (GetButtonBarSide()) {
        case bar_side::top: out.y = r.bottom + a; break;
        case bar_side::bottom: out.y = r.top - a; break;
        case bar_side::left: out.x = r.right + a; break;
        case bar_side::right: out.x = r.left - a; break;
        // With no known side the button's own place decides: upwards if it ends within 32 design
        // pixels of the bottom, otherwise downwards.
        default: out.y = r.bottom > design_height - zone_edge * scale() ? r.top - a : r.bottom + a; break;
        }
        return true;
    }
    return false;
}

bool MoveCursorOffButtons(button_point_t point, bool& cursor_inside) {
    button_point_t target;
    // Links keep the pointer where it is, since the link under it is the highlighted one.
    if (TopLevelMenuOpen() || !AreMessageButtonsLive() || Links().exist() || !FindButtonEscapePoint(target, point))
        return false;
    if (ProcessSettings().CursorAutoMove)
        glide_cursor(target);
    else
        message_buttons_warp_cursor(target, cursor_inside);
    return true;
}

bool MoveCursorOffButtonsAtCursor(bool& cursor_inside) {
    std::int32_t x = 0, y = 0;
    if (!IsMainWindowActive() || !GetCursorClientPosition(x, y)) return false;
    return MoveCursorOffButtons({x, y}, cursor_inside);
}

void RunMessageButtonSlide(double dt) {
    std::int32_t x = message_buttons_no_cursor, y = message_buttons_no_cursor;
    // With the window inactive the stand-by point lies outside the zone, so an auto-hiding bar
    // slides out.
    if (IsMainWindowActive()) (void)GetCursorClientPosition(x, y);
    UpdateButtonBarSlide({x, y}, dt);
}

void RunMessageButtonInput(double dt, bool& handled, bool& cursor_inside) {
    std::int32_t x = message_buttons_no_cursor, y = message_buttons_no_cursor;
    if (IsMainWindowActive()) (void)GetCursorClientPosition(x, y);
    HandleMessageButtonInput({x, y}, dt, handled, cursor_inside);
}

void DrawMessageButtons(std::uint8_t alpha) {
    for (auto& s : MessageButtons().sprites) {
        if (!s) continue;
        // Replaces the top byte and keeps the colour: alpha 0x80 on 0xFFFFFFFF gives 0x80FFFFFF.
        // At alpha 0 the colour is still stored but nothing is drawn.
        s->colour = (std::uint32_t(alpha) << 24) | (s->colour & 0x00FFFFFFu);
        if (alpha) s->Draw(true);
    }
}

std::int32_t MessageButtonBarTop() {
    const std::int32_t limit = MessageButtons().choice_bottom_limit;
    // A limit of 0 means none is set, and the viewport's bottom edge is used.
    return limit != 0 ? limit : GameViewportRect.bottom;
}

}  // namespace adv
