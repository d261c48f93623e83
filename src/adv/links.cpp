#include "adv/links.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/choices.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "app/input_devices.h"
#include "app/settings.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/text.h"
#include "platform/window.h"
#include "script/script_vars.h"

namespace adv {

namespace {

namespace vk = platform::input::vk;

// The cursor position when the main window is not active: far outside
// every link.
constexpr std::int32_t no_cursor = std::numeric_limits<std::int32_t>::min();
// Cursor modes: the mouse pointer, the keyboard or pad cursor.
constexpr std::int32_t cursor_mode_none = 0, cursor_mode_mouse = 1, cursor_mode_keys = 2;
// The layer links' highlight pair: raised while highlighted, resting otherwise.
constexpr float layer_highlight = 3.0f, layer_rest = 0.5f;
// A '_' marker shows for a while after each mouse move, then fades out.
constexpr std::int32_t wait_kind = 7;
constexpr double marker_show_seconds = 2.0, marker_fade_seconds = 1.0;
constexpr std::uint32_t opaque = 255;
// The arrow score: a link straight in the direction scores 0.01 × length².
constexpr double straight_bias = 1.01;

struct point_t {
    double x = 0.0, y = 0.0;
};

bool same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && platform::text::compare_no_case(a, b) == 0;
}

const std::string* animation_of(const link_t& link, std::int32_t state) {
    const auto it = link.animations.find(state);
    return it == link.animations.end() ? nullptr : &it->second;
}
// The state's animation, the empty name when the link has none.
const char* animation_name(const link_t& link, std::int32_t state) {
    const std::string* name = animation_of(link, state);
    return name ? name->c_str() : "";
}

void reset_selection() {
    link_selection_t& s = Links();
    s.cancel_name.clear();
    s.active = false;
    s.cancel_allowed = false;
    ScriptRuntime().link_cancel_latch = false;
    s.current = -1;
}

// The client cursor, or (no_cursor, no_cursor) while the main window is not
// active.
void cursor_position(std::int32_t& x, std::int32_t& y) {
    if (!IsMainWindowActive() || !GetCursorClientPosition(x, y)) x = y = no_cursor;
}

// Puts the pointer on a client point at once: no glide of the cursor auto-move.
// Not every platform reports a warp as a mouse move (some cannot warp at all),
// so the move is posted here: the current link follows the keys and the pad
// everywhere.
void warp_cursor(std::int32_t x, std::int32_t y) {
    (void)SetCursorClientPosition(x, y);
    CursorAutoMove.start_x = CursorAutoMove.start_y = -1.0;
    CursorAutoMove.target_x = CursorAutoMove.target_y = -1;
    PostMessageToWindow(MainWindowHandle, platform::window::wm::mousemove, shell::GetMouseButtonState(),
                        platform::window::make_point_lparam(x, y));
}

// The steady animation each highlight callback starts, kept apart from the
// link list: a plain cancel empties the list while the highlight end still
// plays, and its sprite must still come to rest on its idle loop.
std::map<const graphics::ISprite*, std::string>& steady_after_highlight() {
    static std::map<const graphics::ISprite*, std::string> names;
    return names;
}

// The end callback of the highlight start and end: it removes itself,
// then starts the steady animation looping. The zero answer ends the
// player's advance, whose remaining steps belonged to the ended animation.
std::int32_t after_highlight(graphics::ISprite* sprite, double, void*) {
    sprite->end_hook = {};
    auto& names = steady_after_highlight();
    const auto it = names.find(sprite);
    if (it != names.end()) {
        const std::string steady = std::move(it->second);
        names.erase(it);
        (void)sprite->Play(steady.c_str(), link_play_looping, 0.0);
    }
    return 0;
}

// Every link of the code: the transition animation once, its end starting the
// steady one; without a transition the steady one at once. Layer links take
// the highlight pair.
void change_group(std::int32_t code, bool highlight) {
    const std::int32_t transition = highlight ? link_state::highlight_start : link_state::highlight_end;
    const std::int32_t steady = highlight ? link_state::highlighted : link_state::idle;
    for (const link_t& link : Links().links) {
        if (link.code != code) continue;
        if (CSprite* sprite = FindSprite(link.name)) {
            if (const std::string* once = animation_of(link, transition)) {
                steady_after_highlight()[sprite] = animation_name(link, steady);
                sprite->end_hook = {&after_highlight, nullptr};
                (void)sprite->Play(once->c_str(), link_play_once, 0.0);
            } else {
                (void)sprite->Play(animation_name(link, steady), link_play_looping, 0.0);
            }
        } else if (CLayer* layer = FindLayer(link.name)) {
            layer->shake_x = layer->shake_y = highlight ? layer_highlight : layer_rest;
        }
    }
}

// The '_' markers: the current link's is hidden, the others show and fade.
void update_markers() {
    const link_selection_t& s = Links();
    const link_t* current = s.current >= 0 ? &s.links[std::size_t(s.current)] : nullptr;
    for (SceneObject& o : SceneObjects()) {
        if (o.name.empty() || o.name[0] != u'_') continue;
        const bool hide = current && same_name(std::u16string_view(o.name).substr(1), current->name);
        const std::uint32_t alpha = hide ? 0 : opaque;
        if (o.layer) {
            o.layer->colour = (alpha << 24) | (o.layer->colour & 0x00FFFFFFu);
            o.layer->flags |= graphics::D3DPlane::alpha_due;
        }
        if (o.sprite) o.sprite->colour = (alpha << 24) | (o.sprite->colour & 0x00FFFFFFu);
        if (hide) continue;
        AnimationCommandList fade;
        fade.emplace_back(wait_kind, 0, marker_show_seconds);
        fade.emplace_back(AnimationCommand::alpha, 0, marker_fade_seconds);
        if (o.layer)
            o.layer->commands = std::move(fade);
        else if (o.sprite)
            o.sprite->commands = std::move(fade);
    }
}

// A link's point for the arrows: its sprite's position, else its layer's.
std::optional<point_t> link_point(const link_t& link) {
    if (const CSprite* sprite = FindSprite(link.name)) return point_t{sprite->position.x, sprite->position.y};
    if (const CLayer* layer = FindLayer(link.name)) return point_t{layer->position[0], layer->position[1]};
    return std::nullopt;
}

// The signed distance along the key's direction (its sign tells whether
// the point lies that way) and the dot of the unit vector with it.
bool along(std::uint8_t key, double dx, double dy, double length, double& dot) {
    switch (key) {
    case vk::left: return dot = -dx / length, dx < 0;
    case vk::up: return dot = -dy / length, dy < 0;
    case vk::right: return dot = dx / length, dx > 0;
    case vk::down: return dot = dy / length, dy > 0;
    default: return false;
    }
}

}  // namespace

link_selection_t& Links() {
    static link_selection_t state;
    return state;
}

void SetLink(std::u16string_view name, std::int32_t code,
             const std::array<const char*, link_state::count>& animations) {
    load_replay_t& replay = LoadReplay();
    if (replay.running && replay.fast_forward) replay.stop_request = true;
    link_t link{std::u16string(name), code, {}};
    for (std::size_t state = 0; state < animations.size(); ++state) {
        if (!animations[state] || !*animations[state]) break;
        link.animations[std::int32_t(state)] = animations[state];
    }
    CSprite* sprite = FindSprite(name);
    if (!sprite) return;
    link_selection_t& s = Links();
    s.active = false;
    s.cancel_allowed = false;
    ScriptRuntime().link_cancel_latch = false;
    s.links.push_back(std::move(link));
    (void)sprite->Play(animation_name(s.links.back(), link_state::idle), link_play_looping, 0.0);
}

void StartLink(bool cancel_allowed, std::u16string_view cursor_target, std::u16string_view cancel_name) {
    ApplySaveSnapshotRule();
    load_replay_t& replay = LoadReplay();
    if (replay.running && !replay.fast_forward) {
        choice_record_t record;
        if (TakeReplayChoice(record)) {
            SetScriptVar("Code", record.code);
            if (!(cancel_allowed && record.index < 0)) ClearLinks();
            reset_selection();
            return;
        }
        // The save's record ends before this selection: the replay has
        // stopped here and the player picks.
        DebugPrintf("Script Loading Error. startlink");
    }
    if (replay.running && replay.fast_forward) replay.stop_request = true;
    ResetMessageWaits(true);
    SetModeIconVisible(false);
    ++ScriptRuntime().advance_lock;
    SetCursorMode(cursor_mode_mouse);
    if (ProcessSettings().CursorAutoMove && !cursor_target.empty()) {
        std::optional<point_t> target;
        if (const SceneObject* o = FindSceneObjectByPrefix(cursor_target); o && o->sprite) {
            for (const AnimationCommand& c : o->sprite->commands)
                if (c.kind == AnimationCommand::position || c.kind == AnimationCommand::move_by) {
                    target = point_t{c.a.f, c.b.f};
                    break;
                }
        }
        if (!target)
            if (const CSprite* sprite = FindSprite(cursor_target))
                target = point_t{sprite->position.x, sprite->position.y};
        if (target) warp_cursor(std::int32_t(target->x), std::int32_t(target->y));
    }
    link_selection_t& s = Links();
    s.current = -1;
    s.active = true;
    s.cancel_allowed = cancel_allowed;
    ScriptRuntime().link_cancel_latch = cancel_allowed;
    s.cancel_name = std::u16string(cancel_name);
}

void PickLink(std::int32_t index) {
    link_selection_t& s = Links();
    bool for_cancel = false;
    if (index < 0 && s.cancel_allowed) {
        if (s.current >= 0) change_group(s.links[std::size_t(s.current)].code, false);
        if (!s.cancel_name.empty())
            for (std::size_t i = 0; i < s.links.size(); ++i)
                if (s.links[i].name == s.cancel_name) {
                    index = std::int32_t(i);
                    for_cancel = true;
                    break;
                }
        // No cancel name, or no link of that name to pick for it: a plain cancel.
        if (!for_cancel) {
            s.links.clear();
            reset_selection();
            SoundService->play_effect(u"se002");
            SetScriptVar("Code", -1);
            if (!LoadReplayRunning()) AppendChoice(-1, -1);
            return;
        }
    }
    if (index < 0 || std::size_t(index) >= s.links.size()) return;
    const std::int32_t code = s.links[std::size_t(index)].code;
    auto& lock = ScriptRuntime().advance_lock;
    for (const link_t& link : s.links) {
        if (CSprite* sprite = FindSprite(link.name)) {
            sprite->end_hook = {};
            steady_after_highlight().erase(sprite);
            const std::string* chosen = link.code == code ? animation_of(link, link_state::chosen) : nullptr;
            if (!chosen) continue;
            // Held before the start: an animation that ends as it starts
            // still gives the lock back.
            ++lock;
            sprite->end_hook = {&EndLinkSelection, nullptr};
            if (!sprite->Play(chosen->c_str(), link_play_once, 0.0) && sprite->end_hook.function == &EndLinkSelection) {
                sprite->end_hook = {};
                --lock;
            }
        } else if (CLayer* layer = FindLayer(link.name)) {
            layer->shake_x = layer->shake_y = layer_rest;
        }
    }
    SetScriptVar("Code", code);
    ClearLinks();
    reset_selection();
    if (!for_cancel) --lock;
    SetCursorMode(cursor_mode_none);
    SoundService->play_effect(u"se001");
    if (!LoadReplayRunning()) AppendChoice(index, code);
}

void UpdateLinkHover() {
    link_selection_t& s = Links();
    std::int32_t x = 0, y = 0;
    cursor_position(x, y);
    std::int64_t best = std::numeric_limits<std::int32_t>::max();
    std::int32_t hit = -1;
    for (std::size_t i = 0; i < s.links.size(); ++i) {
        const link_t& link = s.links[i];
        if (CSprite* sprite = FindSprite(link.name)) {
            platform::gpu::rect_t r;
            sprite->GetBounds(r);
            if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
            const std::int64_t dx = std::int64_t(x) - std::int32_t(sprite->position.x);
            const std::int64_t dy = std::int64_t(y) - std::int32_t(sprite->position.y);
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                hit = std::int32_t(i);
            }
        } else if (const CLayer* layer = FindLayer(link.name)) {
            const double left = layer->position[0] - layer->pivot[0], top = layer->position[1] - layer->pivot[1];
            const double right = left + 2.0 * layer->pivot[0], bottom = top + 2.0 * layer->pivot[1];
            if (x >= left && x < right && y >= top && y < bottom) hit = std::int32_t(i);
        }
    }
    const std::int32_t old = s.current;
    const auto group = [&](std::int32_t i) { return s.links[std::size_t(i)].code; };
    if (old != -1 && hit != old && (hit == -1 || group(hit) != group(old))) change_group(group(old), false);
    if (hit != -1 && (old == -1 || group(hit) != group(old))) change_group(group(hit), true);
    if (hit != -1) SetCursorMode(cursor_mode_keys);
    s.current = hit;
    update_markers();
}

void MoveToLink(std::uint8_t key) {
    if (key != vk::left && key != vk::up && key != vk::right && key != vk::down) return;
    const link_selection_t& s = Links();
    point_t reference;
    const CSprite* current = s.current >= 0 ? FindSprite(s.links[std::size_t(s.current)].name) : nullptr;
    if (current) {
        reference = {current->position.x, current->position.y};
    } else {
        std::int32_t x = 0, y = 0;
        cursor_position(x, y);
        reference = {double(x), double(y)};
    }
    std::optional<point_t> best, nearest;
    double best_score = 0.0, nearest_length = 0.0;
    for (std::size_t j = 0; j < s.links.size(); ++j) {
        if (std::int32_t(j) == s.current) continue;
        const std::optional<point_t> p = link_point(s.links[j]);
        if (!p) continue;
        const double dx = p->x - reference.x, dy = p->y - reference.y;
        const double length2 = dx * dx + dy * dy;
        if (!nearest || length2 < nearest_length) {
            nearest = p;
            nearest_length = length2;
        }
        double dot = 0.0;
        if (!along(key, dx, dy, std::sqrt(length2), dot)) continue;
        const double score = (straight_bias - dot * dot) * std::trunc(length2);
        if (!best || score < best_score) {
            best = p;
            best_score = score;
        }
    }
    if (!best && s.current == -1) best = nearest;
    if (!best) return;
    warp_cursor(std::int32_t(best->x), std::int32_t(best->y));
    SetCursorMode(cursor_mode_keys);
}

void ReleaseCurrentLinkGroup() {
    link_selection_t& s = Links();
    if (s.current < 0 || std::size_t(s.current) >= s.links.size()) return;
    change_group(s.links[std::size_t(s.current)].code, false);
    s.current = -1;
}

void ClearLinks() {
    link_selection_t& s = Links();
    for (const link_t& link : s.links)
        if (CSprite* sprite = FindSprite(link.name))
            if (sprite->end_hook.function == &after_highlight) {
                sprite->end_hook = {};
                steady_after_highlight().erase(sprite);
            }
    s.links.clear();
    s.current = -1;
}

std::int32_t EndLinkSelection(graphics::ISprite* sprite, double, void*) {
    // Once: a later animation of the same sprite must not lower the lock again.
    if (sprite) sprite->end_hook = {};
    --ScriptRuntime().advance_lock;
    Links().current = -1;
    return 1;
}

bool HasLink(std::u16string_view name) {
    const link_selection_t& s = Links();
    if (name.empty()) return s.exist();
    for (const link_t& link : s.links)
        if (same_name(link.name, name)) return true;
    return false;
}

bool IsLinkSprite(const CSprite& sprite) {
    for (const link_t& link : Links().links)
        if (FindSprite(link.name) == &sprite) return true;
    return false;
}

}  // namespace adv
