/*
 * Plays sprite animations by elapsed time and draws their current pattern flat on the screen.
 * Opening ties a sprite to file data shared through a cache; a start points its word indices at an
 * animation's commands, and each advance reads on from there, leaving a pattern and a position for
 * the next draw. A global list holds the sprites from construction to destruction, and the
 * frame-wide passes walk it. Hooks run inside these passes and may create or destroy sprites, so
 * emptied entries are removed only when the outermost pass ends. The order is open, start,
 * advance, draw.
 */
#include "graphics/sprite.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/d3d_application.h"
#include "app/ds_sound.h"
#include "app/settings.h"
#include "app/sound_front.h"
#include "files/debug_print.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"
#include "olib/log_stream.h"
#include "platform/math.h"

namespace graphics {
namespace gpu = platform::gpu;
namespace math = platform::math;
namespace cmd = sprite_command;

namespace {

// The live sprites. While a pass of AdvanceAllSprites runs, a destroyed
// sprite leaves a null in its place, so the pass never reaches it and the
// indices of the others stay put; the nulls go when the pass ends.
struct sprite_list_t {
    std::vector<ISprite*> sprites;
    // Depth of the running passes, since a hook may start another one inside; nulls are erased
    // only when it is back at 0.
    int passes = 0;
    // Nulls now in the vector, kept so that counting needs no scan and a pass without losses skips
    // the erase.
    std::size_t holes = 0;
    // Only ever rises, so a serial is not handed out again after its sprite dies.
    std::uint32_t constructed = 0;
};
// Built on first use, so a sprite constructed during static initialisation finds it ready, and it
// outlives such a sprite at exit.
sprite_list_t& sprite_list() {
    static sprite_list_t list;
    return list;
}

// One flag for all sprites: while it is set, Advance reads one command group even when no time has
// passed.
bool starting_flag = false;

struct starting_scope_t {
    starting_scope_t() { starting_flag = true; }
    ~starting_scope_t() { starting_flag = false; }
};

// Copies two neighbouring words into a float. Reading through a cast pointer would break the
// aliasing rules, and the words need not lie on a float's alignment.
float from_words(const std::uint16_t* w) {
    float f;
    std::memcpy(&f, w, 4);
    return f;
}

// Length of a move command with its opcode: 1 + 3 floats of 2 words = 7 for 3D data, 1 + 2 signed
// words = 3 for 2D.
std::size_t move_words(bool spx) { return spx ? 7 : 3; }

}  // namespace

// Enters the list at once, opened or not; a running pass is not disturbed, as it goes by index up
// to a count taken at its start.
ISprite::ISprite() {
    auto& list = sprite_list();
    serial = ++list.constructed;
    // Right below left and bottom below top stand for an empty rectangle.
    bounds = {0, 0, -1, -1};
    list.sprites.push_back(this);
}

ISprite::~ISprite() {
    if (data) data->Release();
    auto& list = sprite_list();
    for (ISprite*& s : list.sprites) {
        if (s != this) continue;
        s = nullptr;
        ++list.holes;
    }
    // Inside a pass the null stays: erasing would move later sprites down one index, and the pass
    // would step over one of them.
    if (list.passes == 0 && list.holes) {
        std::erase(list.sprites, nullptr);
        list.holes = 0;
    }
}

bool ISprite::LoadFile(const char16_t* path, SpriteData* into, std::uint32_t mip_levels, const char16_t* sprite_name) {
    return into && LoadSpriteFile(path, *into, mip_levels, sprite_name);
}

// The upper-cased name is the cache key, so spellings that differ only in case share one copy. The
// sprite ends up owning one reference, which its destructor gives back.
bool ISprite::Open(const char16_t* sprite_name, std::uint32_t mip_levels) {
    const std::u16string key = ToUpperCopy(sprite_name);
    SpriteData* found = FindCachedSpriteData(key);
    if (found) {
        found->AddRef();
    } else {
        found = new SpriteData();
        CacheSpriteData(key, found);
        const std::u16string path = CreateFileName(DataFileNames, 5, sprite_name ? sprite_name : u"");
        if (!LoadFile(path.c_str(), found, mip_levels, sprite_name)) {
            found->Release();  // leaves the cache and frees what it loaded
            return false;
        }
    }
    // Reached only with loaded data; after a failed open the pointer stays null, which Advance and
    // Draw test before anything else is read.
    data = found;
    scale = {1, 1, 1};
    colour = 0xFFFFFFFFu;
    texture_filter = gpu::texf::point;
    held = 0;
    sound_count = data->sound_count;
    return true;
}

std::shared_ptr<ISprite> CreateSprite(const char16_t* sprite_name, std::uint32_t mip_levels) {
    auto sprite = std::make_shared<ISprite>();
    if (!sprite->Open(sprite_name, mip_levels)) return nullptr;
    return sprite;
}

// Raises ASCII letters to upper case before the lookup, so the map is matched by upper-case keys.
// A negative length reads up to the terminating zero, any other takes exactly that many
// characters: "walk" with length 3 looks up "WAL". Longer names are cut at 255 characters.
std::int32_t ISprite::FindAnimation(const char* name, std::int32_t length) const {
    if (!name || !data) return -1;
    char upper[256];
    std::size_t n = 0;
    for (; n < sizeof upper - 1 && (length < 0 ? name[n] != 0 : std::int32_t(n) < length); ++n)
        upper[n] = name[n] >= 'a' && name[n] <= 'z' ? char(name[n] - 'a' + 'A') : name[n];
    const auto it = data->name_map.find(std::string(upper, n));
    return it == data->name_map.end() ? -1 : it->second;
}

// The pointer reaches into the shared data, so it must not be kept beyond the life of that data.
const SpriteAnimation* ISprite::GetAnimation(const char* name, std::int32_t length) const {
    const std::int32_t i = FindAnimation(name, length);
    return i < 0 ? nullptr : &data->animations[std::size_t(i)];
}

const SpriteAnimation* ISprite::GetAnimationByName(const std::string& name) const {
    return GetAnimation(name.c_str(), std::int32_t(name.size()));
}

bool ISprite::Play(const char* name, std::uint32_t new_flags, double start_seconds) {
    return StartAnimation(GetAnimation(name, -1), new_flags, start_seconds);
}

std::span<const sprite_point_t> ISprite::LocatorPoints() const {
    if (!data || command_start == no_command) return {};
    // The parts lie in file order, so their first commands rise.
    const auto& animations = data->animations;
    // With first commands 0, 12 and 30, a start of 12 finds the second part. A start of 13 would
    // land on 30, which the exact comparison below refuses.
    const auto it = std::lower_bound(animations.begin(), animations.end(), command_start,
                                     [](const SpriteAnimation& a, std::uint32_t at) { return a.first_command < at; });
    if (it == animations.end() || it->first_command != command_start) return {};
    return it->points;
}

// Puts the player at the head of the animation and runs one advance, so the first pattern shows
// even for 0 seconds. The animation must come from this sprite's own data, because its first
// command is an index into that data's words. Without the playing flag the advance leaves at once
// and no pattern is set. Position, offset and scale stay as they were, and a hook that ends the
// first advance does not change the result.
bool ISprite::StartAnimation(const SpriteAnimation* animation, std::uint32_t new_flags, double start_seconds) {
    if (!data || !animation) return false;
    animation_name = animation->name;
    move_step = {};
    current_pattern = -1;
    step_duration = sprite_default_step_ms;
    speed = 1.0f;
    command_start = read_position = list_position = animation->first_command;
    total_time = list_duration = list_time = step_time = 0;
    move_steps = move_steps_done = in_list = 0;
    flags = new_flags;
    {
        // The scope clears the flag on whichever path the advance returns.
        starting_scope_t starting;
        Advance(start_seconds);
    }
    return true;
}

// 3D data moves the offset in floats and ignores mirroring; 2D data moves the position itself,
// with the sign turned on a mirrored axis.
void ISprite::apply_moves(std::int32_t steps) {
    if (steps <= 0) return;
    const float k = float(steps);
    if (data->is_3d) {
        offset.x += move_step.x * k;
        offset.y += move_step.y * k;
        offset.z += move_step.z * k;
        return;
    }
    // Whole pixels: the steps are multiplied before the cut toward zero.
    const float sx = (flags & sprite_flag::mirror_x) ? -1.0f : 1.0f;
    const float sy = (flags & sprite_flag::mirror_y) ? -1.0f : 1.0f;
    // With a step of 1.5, three steps in one call move trunc(4.5) = 4 pixels, while three calls of
    // one step move 1 + 1 + 1 = 3.
    position.x += std::trunc(sx * k * move_step.x);
    position.y += std::trunc(sy * k * move_step.y);
}

bool ISprite::fire_label(std::uint16_t label) {
    // A zero answer ends the advance; the sprite stays with its owners, who
    // alone may destroy it.
    return !label_hook.function || label_hook.function(this, label, label_hook.data) != 0;
}

void ISprite::play_cue(std::uint16_t index) {
    if (index >= sound_count || index >= std::int32_t(sprite_max_sounds)) return;
    // Held from the registration test through the play call, so code that takes the same lock
    // cannot remove the sound in between.
    std::lock_guard lock(shell::SoundLock());
    shell::DirectSound* sound_device = shell::GetDirectSound();
    shell::DSSound* sound = data->sounds[index];
    // A cue that cannot sound is dropped quietly and the animation goes on. The volume is set
    // afresh for each cue: a ducked level of 10000 becomes 0 and a level of 0 becomes -10000, the
    // two ends of DirectSound's range.
    if (!sound_device || !sound || !sound_device->IsRegistered(sound)) return;
    (void)sound->SetVolume(ApplySoundDucking(ProcessSettings().sound_level) - 10000);
    (void)sound->Play(0);
}

// Works in two halves. The first loop reads command groups for as long as the time lies beyond the
// current list, running through the steps it missed; the second shows the steps that are due in
// the list it ended on. The list, step and total clocks share the scaled time but restart at
// different points.
bool ISprite::Advance(double seconds) {
    if (!data) return false;
    drawn = 0;
    if ((!starting_flag && seconds == 0) || command_start == no_command || !(flags & sprite_flag::playing)) return true;
    const double d = double(speed) * seconds;
    total_time += d;
    list_time += d;
    step_time += d;
    bool started = false;
    const std::uint16_t* w = data->commands.data();
    const bool spx = data->is_3d != 0;
    int ends_without_time = 0;

    // The test is strict, so a list keeps its last pattern at exactly its full duration. After a
    // start the duration is 0, so the first positive time reads on.
    while (starting_flag || list_time > list_duration) {
        // The list ran out with steps unshown. They are passed in order, so their labels still
        // fire, their moves still count and the last pattern stands.
        if (in_list) {
            std::uint32_t p = list_position;
            while (w[p] != cmd::list_end) {
                if (w[p] == cmd::label) {
                    if (!fire_label(w[p + 1])) return false;
                    p += 2;
                } else if (w[p] == cmd::sound_cue) {
                    p += 2;  // a skipped step plays no sound
                } else {
                    current_pattern = w[p++];
                    if (move_steps_done < move_steps) {
                        apply_moves(1);
                        ++move_steps_done;
                    }
                }
            }
            list_position = p;
        }
        if (move_steps_done < move_steps) apply_moves(move_steps - move_steps_done);
        move_steps_done = 0;
        // The overshoot is carried on: 0.25 s into a list of 0.2 s leaves 0.05 s for the next one.
        if (seconds > 0) {
            list_time -= list_duration;
            step_time = list_time;
        }

        // A group is an optional step duration, an optional pattern list and an optional move,
        // read in that order.
        std::uint32_t p = read_position;
        if (w[p] == cmd::end) {
            if (end_hook.function && end_hook.function(this, list_time, end_hook.data) == 0) return false;
            // The step duration goes back to its default with the rewind, so a second turn begins
            // under the same conditions as the first.
            read_position = p = command_start;
            step_duration = sprite_default_step_ms;
            total_time = step_time = list_time;
            list_duration = 0;
            if (!(flags & sprite_flag::loop)) {
                // The pattern is left alone, so an animation that does not loop keeps showing its
                // last picture.
                flags &= ~sprite_flag::playing;
                return true;
            }
            // A looping stream that shows nothing for any time would turn
            // here for ever: the rest of the time waits for the next frame.
            if (++ends_without_time > 1) return true;
        }
        std::int32_t listed = -1;  // patterns of this group's list, -1 without a list
        if (w[p] == cmd::step_duration) {
            // In milliseconds; it holds for later groups until another one changes it or the
            // stream ends.
            step_duration = w[p + 1];
            p += 2;
        }
        if (w[p] == cmd::pattern_list) {
            // Only counts here; the list itself is played later from this position. Labels and
            // cues carry an argument word, which must be stepped over lest it be taken for a
            // pattern or the list's end.
            list_position = ++p;
            listed = 0;
            for (; w[p] != cmd::list_end; ++p) {
                if (w[p] == cmd::label || w[p] == cmd::sound_cue) ++p;
                else ++listed;
            }
            ++p;
            // Four patterns of 50 ms give 50 * 4 / 1000 = 0.2 s.
            list_duration = double(step_duration) * listed / 1000.0;
            in_list = 1;
            // A list without a move of its own goes on with the step of the group before; a move
            // of zeros stops that.
            const bool moving = move_step.x != 0 || move_step.y != 0 || move_step.z != 0;
            move_steps = moving ? listed : 0;
            // A list that takes time shows the stream is getting on, so the guard against endless
            // turns starts over.
            if (list_duration > 0) ends_without_time = 0;
        }
        if (w[p] == cmd::move) {
            float x, y, z = 0;
            if (spx) {
                x = from_words(w + p + 1);
                y = from_words(w + p + 3);
                z = from_words(w + p + 5);
            } else {
                // The cast makes the word signed: 0xFFFE is -2.
                x = float(std::int16_t(w[p + 1]));
                y = float(std::int16_t(w[p + 2]));
            }
            p += std::uint32_t(move_words(spx));
            // A move with no list before it has no steps to share it out.
            if (listed > 0) {
                // The command gives the distance of the whole list: 12 pixels over 4 patterns make
                // 3 a step.
                move_step = {x / float(listed), y / float(listed), z / float(listed)};
                move_steps = (x == 0 && y == 0 && z == 0) ? 0 : listed;
            } else {
                move_step = {};
                move_steps = 0;
            }
        }
        read_position = p;
        started = true;
        // A start reads one group whatever its seconds; without this break the flag would keep the
        // loop running.
        if (starting_flag) break;
    }

    if (d > 0 && advance_hook.function && advance_hook.function(this, d, advance_hook.data) == 0) return false;

    // Only a list has steps: a stream that read no list (a step duration or
    // a move alone, or an emptied animation) shows nothing new.
    if (!in_list) return true;
    const double step_seconds = step_duration / 1000.0;
    for (;;) {
        // The first step of a fresh list is due at once. With 50 ms steps and 0.12 s on the clock,
        // the first pattern shows without charge, the second leaves 0.07 s, the third 0.02 s, and
        // there it rests.
        if (!started && step_time <= step_seconds) return true;
        std::uint32_t p = list_position;
        // Labels and cues stand before the pattern they belong to, so they go off just as it
        // appears.
        while (w[p] == cmd::label || w[p] == cmd::sound_cue) {
            if (w[p] == cmd::label) {
                if (!fire_label(w[p + 1])) return false;
            } else {
                play_cue(w[p + 1]);
            }
            p += 2;
        }
        if (!started) step_time -= step_seconds;
        if (w[p] != cmd::list_end) {
            current_pattern = w[p++];
            if (move_steps_done < move_steps) {
                apply_moves(1);
                ++move_steps_done;
            }
        }
        list_position = p;
        started = false;
        if (w[p] == cmd::list_end) {
            // Marks the steps as used up, so they are not run again while the last pattern waits
            // out the list's duration.
            in_list = 0;
            return true;
        }
    }
}

void AdvanceAllSprites(double seconds) {
    auto& list = sprite_list();
    // Held sprites have their drawn flag cleared here too.
    if (seconds == 0) {
        for (ISprite* s : list.sprites)
            if (s) s->drawn = 0;
        return;
    }
    // Only those alive when the pass began; a later one is appended beyond n.
    const std::size_t n = list.sprites.size();
    ++list.passes;
    // Goes by index because a sprite created by a hook may make the vector move its storage. A
    // hook that ends one sprite's advance does not stop the pass.
    for (std::size_t i = 0; i < n; ++i) {
        ISprite* s = list.sprites[i];
        // Only a hint to the processor to fetch the sprite four places ahead; it changes no
        // result.
        if (i + 4 < n && list.sprites[i + 4]) __builtin_prefetch(list.sprites[i + 4]);
        if (s && !s->held) s->Advance(seconds);
    }
    // An inner pass must leave the nulls, or the indices of the outer one would shift under it.
    if (--list.passes == 0 && list.holes) {
        std::erase(list.sprites, nullptr);
        list.holes = 0;
    }
}

// Draws in construction order, and counts as a pass so that the list keeps its places meanwhile.
void DrawAutoSprites() {
    auto& list = sprite_list();
    ++list.passes;
    for (std::size_t i = 0, n = list.sprites.size(); i < n; ++i) {
        ISprite* s = list.sprites[i];
        if (s && !s->held && (s->flags & sprite_flag::auto_draw)) s->Draw(true);
    }
    if (--list.passes == 0 && list.holes) {
        std::erase(list.sprites, nullptr);
        list.holes = 0;
    }
}

std::size_t SpriteCount() {
    const auto& list = sprite_list();
    return list.sprites.size() - list.holes;
}
// A snapshot of plain pointers that own nothing; each is good only while its sprite lives.
std::vector<ISprite*> LiveSprites() {
    std::vector<ISprite*> live;
    for (ISprite* s : sprite_list().sprites)
        if (s) live.push_back(s);
    return live;
}
bool SpriteStarting() { return starting_flag; }

// Textures that add or multiply keep their kind; the override replaces the others. The modulo
// keeps the table index in range for a texture number that cell_texture refuses.
std::int32_t ISprite::effective_kind(const SpriteCell& cell) const {
    const std::int32_t kind = data->blend_kinds[cell.texture % sprite_max_textures];
    if (blend_override != sprite_blend::override_none && kind != sprite_blend::add && kind != sprite_blend::multiply)
        return blend_override;
    return kind;
}

D3DTexture* ISprite::cell_texture(const SpriteCell& cell) const {
    return cell.texture < std::uint32_t(data->texture_count) && cell.texture < sprite_max_textures
               ? data->textures[cell.texture]
               : nullptr;
}

namespace {
constexpr std::uint32_t fvf_screen = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1;  // 0x144

// With the usual additive blend operation, the default gives source * alpha + screen * (1 -
// alpha), add gives source * alpha + screen, multiply gives screen * (1 - source) and invert gives
// screen * (1 - screen). Under multiply a black source therefore leaves the screen as it is.
void set_blend_kind(gpu::device_t& d, std::int32_t kind) {
    std::uint32_t src = gpu::blend::srcalpha, dest = gpu::blend::invsrcalpha;
    if (kind == sprite_blend::add) dest = gpu::blend::one;
    else if (kind == sprite_blend::multiply) src = gpu::blend::zero, dest = gpu::blend::invsrccolor;
    else if (kind == sprite_blend::invert) src = gpu::blend::zero, dest = gpu::blend::invdestcolor;
    d.set_render_state(gpu::rs::srcblend, src);
    d.set_render_state(gpu::rs::destblend, dest);
}
}  // namespace

void ISprite::Draw(bool set_blend_states) {
    // Inside out, so the first drawn cell replaces all four sides.
    bounds = {0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF, -0x7FFFFFFF};
    gpu::device_t* device = shell::GetD3DDevice();
    if (!data || !device) return;
    const float depth = (flags & sprite_flag::position_depth) ? position.z : 0.0f;
    const bool mirror_x = flags & sprite_flag::mirror_x, mirror_y = flags & sprite_flag::mirror_y;
    const bool fractions = flags & sprite_flag::keep_fractions;
    // Fixed by the first cell that needs it and shared by the rest, so that the pattern turns as
    // one piece.
    bool pivot_fixed = false;
    float pivot_y = 0;
    for (const SpriteCell& cell : data->cells) {
        if (cell.pattern != current_pattern) continue;
        D3DTexture* texture = cell_texture(cell);
        if (!texture) continue;
        if (set_blend_states) set_blend_kind(*device, effective_kind(cell));

        float_rect_t source{float(cell.source.left), float(cell.source.top), float(cell.source.right),
                            float(cell.source.bottom)};
        const float w = source.right - source.left, h = source.bottom - source.top;
        float ox = float(cell.offset_x), oy = float(cell.offset_y);
        // Reflects the cell about the sprite's point: offset 10 and width 30 span 10 to 40, and
        // the new offset -40 spans -40 to -10.
        if (mirror_x) {
            std::swap(source.left, source.right);
            ox = -w - ox;
        }
        if (mirror_y) {
            std::swap(source.top, source.bottom);
            oy = -h - oy;
        }
        float_rect_t screen;
        // Point and edge are cut separately, so cells do not shift against each other as the
        // sprite moves: 10.6 and 7.5 give 10 + 7 = 17, with fractions kept 18.1.
        auto place = [&](float at, float edge, float s) {
            return fractions ? at + edge * s : std::trunc(at) + std::trunc(edge * s);
        };
        screen.left = place(position.x, ox, scale.x);
        screen.right = place(position.x, w + ox, scale.x);
        screen.top = place(position.y, oy, scale.y);
        screen.bottom = place(position.y, h + oy, scale.y);

        if (texture_filter != 0) {
            device->set_sampler_state(0, gpu::samp::magfilter, texture_filter);
            device->set_sampler_state(0, gpu::samp::minfilter, texture_filter);
        }
        // The mip filter is put back after each cell; the two filters above stay set.
        std::uint32_t saved_mip = gpu::texf::none;
        device->get_sampler_state(0, gpu::samp::mipfilter, saved_mip);
        // Opening sets the point filter, so mip levels come into play only once the filter has
        // been raised.
        const std::uint32_t mip = ProcessSettings().MipMap && texture_filter > gpu::texf::point
                                      ? ((flags & sprite_flag::point_mip) ? gpu::texf::point : gpu::texf::linear)
                                      : gpu::texf::none;
        device->set_sampler_state(0, gpu::samp::mipfilter, mip);

        const bool cell_rotated = cell.rotation[0] != 0 || cell.rotation[1] != 0 || cell.rotation[2] != 0;
        if (rotation == 0 && !cell_rotated) {
            const float saved_depth = shell::QuadDepth();
            shell::QuadDepth() = depth;
            (void)DrawTextureQuad(texture, screen, &source, colour, 0.0f);
            shell::QuadDepth() = saved_depth;
        } else {
            if (!pivot_fixed) {
                pivot_fixed = true;
                // NaN stands for no pivot given and takes the cell's middle. Otherwise the height
                // counts upward from the point, and screen y grows downward, hence the minus.
                if (std::isnan(rotation_pivot_height)) pivot_y = (screen.top + screen.bottom) / 2;
                else
                    pivot_y = mirror_y ? position.y + rotation_pivot_height * scale.y
                                       : position.y - rotation_pivot_height * scale.y;
            }
            // Factors apply from left to right: the cell turns about its own middle first, then
            // with the whole sprite about its point.
            math::matrix_t m = math::matrix_t::identity();
            if (cell_rotated) {
                const float cx = (screen.left + screen.right) / 2, cy = (screen.top + screen.bottom) / 2;
                const float yaw = mirror_y ? -cell.rotation[1] : cell.rotation[1];
                const float pitch = mirror_x ? cell.rotation[0] : -cell.rotation[0];
                // Mirroring one axis reverses the sense of the roll; mirroring both cancels out.
                const float roll = (mirror_x != mirror_y) ? cell.rotation[2] : -cell.rotation[2];
                m = math::translation(-cx, -cy, 0) * math::rotation_yaw_pitch_roll(yaw, pitch, roll) *
                    math::translation(cx, cy, 0);
            }
            if (rotation != 0)
                m = m * math::translation(-position.x, -pivot_y, 0) * math::rotation_z(rotation) *
                    math::translation(position.x, pivot_y, 0);
            const float tw = texture->level_width ? float(texture->level_width) : 1.0f;
            const float th = texture->level_height ? float(texture->level_height) : 1.0f;
            sprite_vertex_t v[4] = {{screen.left, screen.top, depth, 1, colour, source.left / tw, source.top / th},
                                  {screen.right, screen.top, depth, 1, colour, source.right / tw, source.top / th},
                                  {screen.left, screen.bottom, depth, 1, colour, source.left / tw, source.bottom / th},
                                  {screen.right, screen.bottom, depth, 1, colour, source.right / tw, source.bottom / th}};
            for (sprite_vertex_t& q : v) {
                const math::vector2_t p = math::transform_coord(math::vector2_t{q.x, q.y}, m);
                q.x = p.x;
                q.y = p.y;
            }
            const hresult_t hr = device->set_texture(0, texture->texture);
            if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
            device->set_fvf(fvf_screen);
            device->draw_primitive_up(gpu::pt::trianglestrip, 2, v, sizeof v[0]);
        }
        device->set_sampler_state(0, gpu::samp::mipfilter, saved_mip);

        // Taken from the rectangle before any rotation, so a turned sprite reports its upright
        // extent.
        bounds.left = std::min(bounds.left, std::int32_t(screen.left));
        bounds.top = std::min(bounds.top, std::int32_t(screen.top));
        bounds.right = std::max(bounds.right, std::int32_t(screen.right));
        bounds.bottom = std::max(bounds.bottom, std::int32_t(screen.bottom));
    }
    drawn = 1;
}

void ISprite::GetBounds(gpu::rect_t& out) const { out = data ? bounds : gpu::rect_t{0, 0, -1, -1}; }

// A fractional position counts as well, 10.5 but not 10; rotations of single cells are not looked
// at.
bool ISprite::IsTransformed() const {
    return rotation != 0 || scale.x != 1 || scale.y != 1 || position.x != std::trunc(position.x) ||
           position.y != std::trunc(position.y);
}

}  // namespace graphics
