/*
 * Steps the running animations of the scene's layers and sprites once per call of UpdateWaitClock.
 * That function picks the time step, sorts the scene objects and sends each layer or sprite
 * through its runner, where one shared walk advances the command list and the runner's apply
 * writes the values into the object. Shaking, texture scrolling and the choice of texture filter
 * come after the walk, because they build on the values it has just set. A result of 0 travels
 * back up to UpdateWaitClock, which alone releases the object and erases its entry. A rewind ends
 * the object's step early and leaves its commands to run on the next call.
 */
#include "adv/animation_runner.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "adv/adv_runtime.h"
#include "adv/layer_commands.h"
#include "app/ds_sound.h"
#include "app/input_devices.h"
#include "files/debug_print.h"
#include "files/file_names.h"
#include "olib/random.h"
#include "olib/shell_services.h"
#include "platform/text.h"
#include "platform/window.h"

namespace adv {

namespace gpu = platform::gpu;

namespace {

// Sound files of the scene (file-name table "sound\%s").
constexpr std::int32_t sound_file_id = 8;
// Seconds between two shake offsets, so the shaking looks the same at frame rates above 60.
constexpr double shake_period = 1.0 / 60.0;
// Rotation commands count in degrees while a layer keeps radians.
constexpr float degrees_per_radian = 180.0f / std::numbers::pi_v<float>;

using kind = AnimationCommand::kind_t;

// What a command asks of its runner.
enum class outcome_t { go_on, remove, rewound };

// The blend presets of kind 9: source and destination.
constexpr std::uint32_t blend_presets[5][2] = {
    {gpu::blend::one, gpu::blend::zero},
    {gpu::blend::srcalpha, gpu::blend::invsrcalpha},
    {gpu::blend::srcalpha, gpu::blend::one},
    {gpu::blend::zero, gpu::blend::invsrccolor},
    {gpu::blend::zero, gpu::blend::invdestcolor},
};

// h is not held to 0..1 here, so an easing may overshoot: from 0 to 100 at h = 1.1 gives 110.
float lerp(float from, float to, float h) { return from + (to - from) * h; }

// Between two bytes. An extreme easing can bend h past 0..1 (or to NaN)
// by rounding: h is held to 0..1 first, so the value is a byte and its
// conversion defined.
std::int32_t lerp_byte(std::int32_t from, std::int32_t to, float h) {
    // The comparison is false for NaN, which therefore becomes 0 and never reaches the integer
    // conversion.
    h = h >= 0.0f ? std::min(h, 1.0f) : 0.0f;
    // The fraction is cut off, not rounded: from 255 to 0 at h = 0.5 gives 127.5, stored as 127.
    return std::int32_t(float(from) + float(to - from) * h);
}

// Blends the four bytes separately, so that a falling channel cannot borrow from the one above it.
std::uint32_t lerp_colour(std::uint32_t from, std::uint32_t to, float h) {
    std::uint32_t out = 0;
    // The byte at each shift is taken out, blended and put back at the same place, the top byte
    // (alpha) included.
    for (int shift = 0; shift < 32; shift += 8)
        out |= std::uint32_t(lerp_byte(std::int32_t((from >> shift) & 0xFF), std::int32_t((to >> shift) & 0xFF), h))
               << shift;
    return out;
}

// Replaces the top byte and keeps the lower 24 bits. The start alpha must already be in c.start_a,
// which apply fills when the command starts. A target outside a byte is held to it, so 300 acts as
// 255.
std::uint32_t with_alpha(std::uint32_t colour, const AnimationCommand& c, float h) {
    const std::int32_t to = std::clamp(c.a.i, 0, 255);
    return (colour & 0x00FFFFFFu) | std::uint32_t(lerp_byte(c.start_a.i, to, h)) << 24;
}

void play_sound(const AnimationCommand& c) {
    shell::DirectSound* device = shell::GetDirectSound();
    // Without a sound device the command silently does nothing and still counts as done.
    if (!device) return;
    const std::u16string name(c.text);
    const char16_t* path = CreateFileName(DataFileNames, sound_file_id, name.c_str());
    shell::DSSound* sound = nullptr;
    if (platform::hr::failed(device->CreateWaveBuffer(path, sound, 0, 0, 1.0f)) || !sound) return;
    // The command's volume counts up to 10000 for full: 10000 becomes 0, 7000 becomes -3000, and
    // larger values stay at 0. The subtraction is done in 64 bits because a very negative volume
    // would overflow 32.
    const std::int32_t volume = std::int32_t(std::clamp<std::int64_t>(std::int64_t(c.a.i) - 10000, -10000, 0));
    if (volume != sound->volume) (void)sound->SetVolume(volume);
    (void)sound->PlayAndDelete();
}

// A rewind makes commands active again: all of them, or (with a text)
// those after the first label marker, whatever its text.
void rewind(AnimationCommandList& commands, const std::u16string& text) {
    // Without a text the whole list is taken, the rewind command itself included, which is how an
    // endless loop is made.
    auto from = commands.begin();
    if (!text.empty()) {
        from = std::find_if(commands.begin(), commands.end(), [](const AnimationCommand& c) { return c.kind == kind::label; });
        if (from == commands.end()) {
            DebugPrintW(u"rewind error. is not found label [%s]", text.c_str());
            // A missing label is reported and then treated like a rewind without text.
            from = commands.begin();
        } else {
            // The label itself stays as it is; reactivation begins with the command behind it.
            ++from;
        }
    }
    const bool skipping = SkipInEffect();
    for (auto it = from; it != commands.end(); ++it) {
        it->state |= AnimationCommand::active;
        // Clearing the start mark makes walk see the command as starting again, so it captures new
        // start values from where the object is now. Commands of zero duration need no reset,
        // since walk treats them as starting whenever they run.
        if (it->duration != 0.0 && !skipping) {
            it->started = 0;
            it->elapsed = 0.0;
        }
    }
}

// One shake offset per 1/60 s around the resting position, from the effect
// generator: below |amplitude| pixels in hundredths, with a random sign.
float shake_offset(float amplitude) {
    // An amplitude of 3 gives a range of 300, so r is 0 to 299 and the offset at most 2.99 pixels
    // either way. A range of 0 must skip the remainder, which would divide by zero.
    const std::int32_t range = SaturateToInt32(std::fabs(double(amplitude) * 100.0));
    const std::uint32_t r = range > 0 ? xorshift128_next() % std::uint32_t(range) : 0;
    const float sign = xorshift128_next() % 2 == 0 ? -1.0f : 1.0f;
    return sign * float(r) / 100.0f;
}

template <class Clock>
void shake(float amp_x, float amp_y, Clock& clock, double step, float base_x, float base_y, float& x, float& y) {
    // The clock runs on even without an amplitude.
    clock = Clock(clock + step);
    if ((amp_x == 0.0f && amp_y == 0.0f) || clock < Clock(shake_period)) return;
    // Offsets are added to the resting position, not to the current one, so they don't pile up.
    // However many periods a long frame covers, one offset is drawn and the loop below drops the
    // surplus: a clock of 0.04 s ends at about 0.0067 s.
    x = base_x + shake_offset(amp_x);
    y = base_y + shake_offset(amp_y);
    while (clock > Clock(shake_period)) clock = Clock(clock - shake_period);
}

// The kinds that act once, when they start, alike on layers and sprites.
outcome_t act_once(AnimationCommandList& commands, AnimationCommand& c, bool starting) {
    // Later frames of a command with a duration must not repeat its sound, voice, removal or
    // rewind.
    if (!starting) return outcome_t::go_on;
    switch (c.kind) {
        case kind::remove: return outcome_t::remove;
        case kind::rewind: rewind(commands, c.text); return outcome_t::rewound;
        case kind::sound: play_sound(c); break;
        case kind::voice: PlayAnimationVoice(c.text); break;
        default: break;
    }
    // Labels and kinds the object has no use for also end here without effect, such as play on a
    // layer or pivot, rotation and scroll on a sprite.
    return outcome_t::go_on;
}

// ------------------------------------------------------------ the two kinds

struct layer_runner_t {
    CLayer& layer;
    // Read by RunObjectAnimation after the walk to choose the texture filter.
    bool moved = false;  // position or scale changed in this frame

    AnimationCommandList& commands() { return layer.commands; }

    // The coordinate scale of positions and scales: the stand picture's
    // factor (1 for other layers).
    float unit() const { return layer.scale_factor; }

    // Writes the command's value at progress h into the layer. On the starting call the current
    // value is saved in the command, and each later call blends from that saved value, not from
    // the last frame's result, so rounding does not build up. The flags mark which derived data of
    // the plane is due for renewal.
    outcome_t apply(AnimationCommand& c, float h, bool starting) {
        switch (c.kind) {
            case kind::pivot: {
                if (starting) c.start_a.f = layer.pivot[0], c.start_b.f = layer.pivot[1];
                // Only an immediate pivot change is compensated; a timed one leaves the position
                // alone. Moving the pivot from 100 to 150 with a factor of 0.5 shifts the position
                // by 25.
                if (c.duration == 0.0) {
                    // The picture stays where it is: the position follows.
                    const float dx = (c.a.f - c.start_a.f) * unit(), dy = (c.b.f - c.start_b.f) * unit();
                    layer.position[0] += dx, layer.position[1] += dy;
                    // The resting position must shift as well, or the next shake offset would pull
                    // the picture back to its old place.
                    layer.base_x += dx, layer.base_y += dy;
                    moved = true;
                }
                layer.pivot = {lerp(c.start_a.f, c.a.f, h), lerp(c.start_b.f, c.b.f, h)};
                layer.flags |= graphics::D3DPlane::transform_due;
                break;
            }
            case kind::position:
            case kind::move_by: {
                if (starting) c.start_a.f = layer.position[0], c.start_b.f = layer.position[1];
                const bool by = c.kind == kind::move_by;
                // The operand is a target for position and a distance for move_by: from 100 with
                // operand 40, h = 0.5 gives 70 for the first and 120 for the second. The resting
                // position follows, so a shake stays centred on a moving layer.
                layer.position[0] = layer.base_x = by ? c.start_a.f + h * c.a.f : lerp(c.start_a.f, c.a.f, h);
                layer.position[1] = layer.base_y = by ? c.start_b.f + h * c.b.f : lerp(c.start_b.f, c.b.f, h);
                layer.flags |= graphics::D3DPlane::transform_due;
                moved = true;
                break;
            }
            case kind::alpha:
                if (starting) c.start_a.i = std::int32_t(layer.colour >> 24);
                layer.colour = with_alpha(layer.colour, c, h);
                layer.flags |= graphics::D3DPlane::alpha_due;
                break;
            case kind::scale:
                // The stored scale contains the unit factor but the command's does not. With a
                // factor of 0.5, a stored 0.5 starts as 1.0, and a target of 2 ends as a stored
                // 1.0.
                if (starting) c.start_a.f = layer.scale[0] / unit(), c.start_b.f = layer.scale[1] / unit();
                layer.scale = {lerp(c.start_a.f, c.a.f, h) * unit(), lerp(c.start_b.f, c.b.f, h) * unit()};
                layer.flags |= graphics::D3DPlane::transform_due;
                moved = true;
                break;
            case kind::rotation:
                if (starting) c.start_a.f = layer.rotation * degrees_per_radian;
                layer.rotation = lerp(c.start_a.f, c.a.f, h) / degrees_per_radian;
                layer.flags |= graphics::D3DPlane::transform_due;
                break;
            case kind::shake:
                if (starting) c.start_a.f = layer.shake_x, c.start_b.f = layer.shake_y;
                layer.shake_x = lerp(c.start_a.f, c.a.f, h);
                layer.shake_y = lerp(c.start_b.f, c.b.f, h);
                // With both amplitudes at zero, shake returns before placing anything, so the last
                // offset has to be taken back here.
                if (layer.shake_x == 0.0f && layer.shake_y == 0.0f) {
                    layer.position[0] = layer.base_x, layer.position[1] = layer.base_y;
                    layer.flags |= graphics::D3DPlane::transform_due;
                }
                break;
            case kind::blend:
                if (!starting) break;
                // 0 to 4 choose a preset, a negative value sets the mosaic block from the second
                // operand instead, and values above 4 change nothing.
                if (c.a.i >= 0 && c.a.i <= 4) {
                    layer.source_blend = blend_presets[c.a.i][0];
                    layer.destination_blend = blend_presets[c.a.i][1];
                } else if (c.a.i < 0) {
                    layer.mosaic_block = c.b.i;
                }
                break;
            case kind::priority:
                if (!starting) break;
                // The list is not sorted again here, which would disturb the walk over it;
                // UpdateWaitClock sorts before its next pass.
                if (SceneObject* o = FindSceneObjectOfLayer(&layer)) o->priority = c.a.i;
                break;
            case kind::scroll:
                // These are speeds in texture units per second, not positions. They outlast the
                // command, so the texture goes on scrolling until another command sets them to
                // zero.
                if (starting) c.start_a.f = layer.scroll_x, c.start_b.f = layer.scroll_y;
                layer.scroll_x = lerp(c.start_a.f, c.a.f, h);
                layer.scroll_y = lerp(c.start_b.f, c.b.f, h);
                break;
            case kind::colour:
                if (starting) c.start_a.i = std::int32_t(layer.colour);
                // Blends alpha along with the colour, so this kind and an alpha command running
                // together overwrite each other's alpha.
                layer.colour = lerp_colour(std::uint32_t(c.start_a.i), std::uint32_t(c.a.i), h);
                layer.flags |= graphics::D3DPlane::colour_due;
                break;
            default: return act_once(commands(), c, starting);
        }
        return outcome_t::go_on;
    }
};

struct sprite_runner_t {
    CSprite& sprite;

    AnimationCommandList& commands() { return sprite.commands; }

    // The sprite's counterpart of the layer runner, with the same saving of start values. It sets
    // no renewal flags.
    outcome_t apply(AnimationCommand& c, float h, bool starting) {
        auto& p = sprite.position;
        switch (c.kind) {
            case kind::position:
            case kind::move_by: {
                if (starting) c.start_a.f = p.x, c.start_b.f = p.y;
                const bool by = c.kind == kind::move_by;
                p.x = sprite.base_x = by ? c.start_a.f + h * c.a.f : lerp(c.start_a.f, c.a.f, h);
                p.y = sprite.base_y = by ? c.start_b.f + h * c.b.f : lerp(c.start_b.f, c.b.f, h);
                // The sprite may have slid under or away from a resting mouse pointer.
                RefreshHoverAfterMove(sprite);
                break;
            }
            case kind::alpha:
                if (starting) c.start_a.i = std::int32_t(sprite.colour >> 24);
                sprite.colour = with_alpha(sprite.colour, c, h);
                break;
            case kind::scale: {
                // Commands give scales relative to the display scale: at a display scale of 1.5, a
                // target of 2 is stored as 3.
                const float s = float(DisplayScale);
                if (starting) c.start_a.f = sprite.scale.x / s, c.start_b.f = sprite.scale.y / s;
                sprite.scale.x = lerp(c.start_a.f, c.a.f, h) * s;
                sprite.scale.y = lerp(c.start_b.f, c.b.f, h) * s;
                sprite.scale_set = 1.0f;
                break;
            }
            case kind::shake:
                if (starting) c.start_a.f = sprite.shake_x, c.start_b.f = sprite.shake_y;
                sprite.shake_x = lerp(c.start_a.f, c.a.f, h);
                sprite.shake_y = lerp(c.start_b.f, c.b.f, h);
                // As on layers, the end of a shake must put the sprite back, since shake no longer
                // touches it.
                if (sprite.shake_x == 0.0f && sprite.shake_y == 0.0f) p.x = sprite.base_x, p.y = sprite.base_y;
                break;
            case kind::blend:
                if (starting) sprite.draw_mode = c.a.i;
                break;
            case kind::play:
                // Started once only; calling Play on each frame of a timed command would start the
                // animation over and over.
                if (starting) {
                    const std::string name = platform::text::utf16_to_utf8(c.text);
                    sprite.Play(name.c_str(), c.a.i != 0 ? 25u : 9u, 0.0);
                }
                break;
            case kind::priority:
                if (!starting) break;
                // Every scene object that shows this sprite gets the priority.
                for (SceneObject& o : SceneObjects())
                    if (o.sprite == &sprite) o.priority = c.a.i;
                break;
            case kind::colour:
                if (starting) c.start_a.i = std::int32_t(sprite.colour);
                sprite.colour = lerp_colour(std::uint32_t(c.start_a.i), std::uint32_t(c.a.i), h);
                break;
            default: return act_once(commands(), c, starting);
        }
        return outcome_t::go_on;
    }
};

// Steps the commands in order. An active barrier holds back the rest; one
// that completed hands its overshoot on as the step of the rest. The
// outcome of a removal or rewind ends the walk at once.
template <class Runner>
outcome_t walk(Runner& runner, double step) {
    auto& commands = runner.commands();
    bool any_active = false;
    const bool skipping = SkipInEffect();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        AnimationCommand& c = commands[i];
        if (!(c.state & AnimationCommand::active)) continue;
        // Read before Progress, which may change the mark; otherwise the first call could not be
        // told from later ones.
        const bool was_started = c.started != 0;
        const float h = c.Progress(step, skipping);
        const bool starting = c.duration == 0.0 || h == 0.0f || !was_started;
        // Cleared before apply, because a rewind inside apply may make this very command active
        // again and that must last.
        if (h >= 1.0f) c.state &= ~AnimationCommand::active;
        const outcome_t outcome = runner.apply(c, h, starting);
        // After a rewind the list must not be walked further or cleared, and stopping here also
        // keeps a looping list to one pass per frame.
        if (outcome != outcome_t::go_on) return outcome;
        if (c.state & AnimationCommand::active) {
            any_active = true;
            // Commands behind a running barrier get no time at all in this frame.
            if (c.state & AnimationCommand::barrier) break;
        } else if (c.state & AnimationCommand::barrier) {
            // A barrier of 1.0 s that has reached 1.02 s passes 0.02 s on. On later frames it is
            // inactive and skipped above, so the rest then gets the full step.
            step = c.elapsed - c.duration;
        }
    }
    // Finished commands stay in the list while another is still active, so that a later rewind can
    // revive them. The list is emptied only once nothing in it is left to run.
    if (!any_active) commands.clear();
    return outcome_t::go_on;
}

// The layer's named page animation: the page whose span holds the time.
void run_pages(CLayer& layer, double step) {
    if (layer.current_animation.empty()) return;
    const std::vector<AnimePage>& pages = layer.animations[layer.current_animation];
    double total = 0.0;
    for (const AnimePage& p : pages) total += p.duration;
    // Time stops at the total length, which leaves the last page standing.
    layer.current_animation_time = std::min(layer.current_animation_time + step, total);
    double end = 0.0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        end += pages[i].duration;
        // The last page is exempt because the time may equal the total and would then match no
        // span. With two pages of 0.5 s, a time of 0.7 picks the second, and so does 1.0.
        if (layer.current_animation_time >= end && i + 1 < pages.size()) continue;
        const AnimePage& page = pages[i];
        // A page already on display is not shown again on each frame.
        if (page.kind == 0 && page.page != layer.current_step) {
            ShowAnimePage(layer, page.page);
        } else if (page.kind == 2 && !page.names.empty()) {
            // Jumps to one of the named animations at random. The name is copied before the
            // current one is replaced, and the new animation's first page appears on the next
            // call.
            const std::string next = page.names[xorshift128_next() % page.names.size()];
            layer.current_animation = next;
            layer.current_animation_time = 0.0;
        }
        return;
    }
}

// Moves the texture coordinates by the scroll; an axis that left [-1, 1]
// is brought back by the whole part of its extreme value.
void scroll(CLayer& layer, double step) {
    // Two floats at byte offset 20 end at byte 28, so a shorter vertex has no texture coordinates
    // to move.
    if ((layer.scroll_x == 0.0f && layer.scroll_y == 0.0f) || layer.stride < 28 || layer.vertex_copy.empty()) return;
    constexpr std::size_t u_offset = 20;
    const float move[2] = {float(layer.scroll_x * step), float(layer.scroll_y * step)};
    for (int axis = 0; axis < 2; ++axis) {
        float extreme = 0.0f;
        for (std::uint32_t v = 0; v < layer.vertex_count; ++v) {
            float* t = reinterpret_cast<float*>(layer.vertex_copy.data() + std::size_t(v) * layer.stride + u_offset) + axis;
            *t += move[axis];
            if (std::fabs(*t) > std::fabs(extreme)) extreme = *t;
        }
        if (std::fabs(extreme) <= 1.0f) continue;
        // One whole number is taken from all vertices alike, so the distances between them stay:
        // 0.25 and 1.25 become -0.75 and 0.25. This keeps the coordinates from growing without
        // end.
        const float whole = std::trunc(extreme);
        for (std::uint32_t v = 0; v < layer.vertex_count; ++v)
            reinterpret_cast<float*>(layer.vertex_copy.data() + std::size_t(v) * layer.stride + u_offset)[axis] -= whole;
    }
    (void)layer.UpdateVertices(true);
}

}  // namespace

// Returns 0 when the layer is to be removed and 1 otherwise. After a removal or rewind the shake,
// scroll and filter steps are left out for this frame.
std::int32_t RunObjectAnimation(CLayer& layer, double step) {
    run_pages(layer, step);
    layer_runner_t runner{layer};
    switch (walk(runner, step)) {
        case outcome_t::remove: return 0;
        case outcome_t::rewound: return 1;
        case outcome_t::go_on: break;
    }
    // Comes after the walk, so that it uses the amplitudes and resting position the commands have
    // just set.
    shake(layer.shake_x, layer.shake_y, layer.shake_clock, step, layer.base_x, layer.base_y, layer.position[0],
          layer.position[1]);
    if (layer.shake_x != 0.0f || layer.shake_y != 0.0f) layer.flags |= graphics::D3DPlane::transform_due;
    scroll(layer, step);
    // Point sampling keeps a picture sharp when its pixels fall one to one on the screen. Scaling,
    // rotation, a fractional pivot or a move in this frame calls for linear filtering; a layer
    // that stops moving returns to point on the next frame.
    const bool still = !runner.moved && DisplayScale == 1.0 && layer.scale[0] == 1.0f && layer.scale[1] == 1.0f &&
                       layer.rotation == 0.0f && layer.pivot[0] == std::floor(layer.pivot[0]) &&
                       layer.pivot[1] == std::floor(layer.pivot[1]);
    layer.filter = still ? gpu::texf::point : gpu::texf::linear;
    return 1;
}

// Same results as RunObjectAnimation, but a sprite has no page animation or scroll here.
std::int32_t RunSpriteAnimation(CSprite& sprite, double step) {
    sprite_runner_t runner{sprite};
    switch (walk(runner, step)) {
        case outcome_t::remove: return 0;
        case outcome_t::rewound: return 1;
        case outcome_t::go_on: break;
    }
    shake(sprite.shake_x, sprite.shake_y, sprite.shake_clock, step, sprite.base_x, sprite.base_y, sprite.position.x,
          sprite.position.y);
    sprite.texture_filter = sprite.IsTransformed() ? gpu::texf::linear : gpu::texf::point;
    return 1;
}

namespace {
// The program clock at the wait clock's previous step.
std::optional<double>& wait_clock_stamp() {
    // Empty until the clock is first stepped or restarted, so the first step is the caller's own
    // and not the whole time the program has run.
    static std::optional<double> previous;
    return previous;
}

// The layers and their command lists lie scattered over the heap, and the
// frame's walk waits mostly on reaching them: while one entry runs, the layer
// of the entry two on is fetched ahead, and the commands of the next one,
// whose layer was fetched the step before.
void fetch_ahead(SceneObjectList::iterator it, SceneObjectList::iterator end) {
    // The iterators are copies, so moving ahead here leaves the caller's place in the list alone.
    if (it == end || ++it == end) return;
    if (const CLayer* next = it->layer) {
        const char* at = reinterpret_cast<const char*>(next->commands.data());
        // At most eight steps of 64 bytes are fetched, so a long command list does not crowd out
        // other data. This is only a hint and changes no results.
        const std::size_t bytes = std::min<std::size_t>(next->commands.size() * sizeof(AnimationCommand), 512);
        for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(at + offset);
    }
    if (++it == end) return;
    if (const CLayer* layer = it->layer) {
        const char* at = reinterpret_cast<const char*>(layer);
        for (std::size_t offset = 0; offset < sizeof(CLayer); offset += 64) __builtin_prefetch(at + offset);
    }
}
}  // namespace

// Time that passed before this call is left out of the next real-time step, which would otherwise
// make the animations jump.
void RestartWaitClock() { wait_clock_stamp() = GetTimeSeconds(); }

void UpdateWaitClock(double step) {
    // The program clock's step while real-time scenes are on: the time since
    // the previous call, however long the frame was.
    std::optional<double>& previous = wait_clock_stamp();
    const double now = GetTimeSeconds();
    if (GetSystemFlag(system_flag::enable_realtime_scene) && previous) step = now - *previous;
    // Stamped even while real-time scenes are off, so that switching them on does not count the
    // time since they were last used.
    previous = now;

    SortSceneObjects();
    auto& list = SceneObjects();
    for (auto it = list.begin(); it != list.end();) {
        fetch_ahead(it, list.end());
        // An entry with neither layer nor sprite is kept.
        const std::int32_t keep = it->layer    ? RunObjectAnimation(*it->layer, step)
                                  : it->sprite ? RunSpriteAnimation(*it->sprite, step)
                                               : 1;
        // Removal waits until the runner has returned, since the walk still uses the object's
        // command list. The entry is released before erase destroys it, and erase supplies the
        // next position.
        if (keep == 0) {
            ReleaseStandObject(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    // Gets the step chosen above, so the fade keeps pace with the animations in real-time scenes
    // too.
    AdvanceCaptureFade(step);
}

void AppendAnimationCommands(CLayer& layer, AnimationCommandList& commands, std::int32_t mode) {
    // Only the new commands are looked at, not those the layer already has.
    const bool moves = std::any_of(commands.begin(), commands.end(), [](const AnimationCommand& c) {
        return c.kind == kind::position || c.kind == kind::move_by;
    });
    // Other modes still merge the commands but leave the marker as it was.
    if (moves && mode >= 0 && mode <= 2) layer.move_marker = 1;
    MergeAnimationCommands(layer.commands, commands, mode);
}

// Posts a mouse move at the pointer's present position, so the usual mouse handling decides again
// what lies under it although the mouse stood still. Sprites that are not links are passed over,
// as is the case where the position cannot be read.
void RefreshHoverAfterMove(CSprite& sprite) {
    if (!IsLinkSprite(sprite)) return;
    std::int32_t x = 0, y = 0;
    if (!GetCursorClientPosition(x, y)) return;
    PostMessageToWindow(MainWindowHandle, platform::window::wm::mousemove, shell::GetMouseButtonState(),
                        platform::window::make_point_lparam(x, y));
}

}  // namespace adv
