// Sprites: one shown instance of a sprite-animation file. Every instance
// shares its file's `SpriteData` and has its own position, scale, rotation,
// colour, play state and hooks. The player runs the compiled commands by
// elapsed time: a pattern per step, moves, labels and sound cues. Drawing
// puts the current pattern's cells on the screen as pre-transformed quads
// (2D) or as screen-facing quads standing at a world point (3D).
//
// Owners hold a sprite through `std::shared_ptr` (`CreateSprite`); every live
// sprite is in the sprite list, which the frame tick advances once a frame.
// Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graphics/sprite_file.h"
#include "platform/gpu.h"

namespace graphics {

class ISprite;

namespace sprite_flag {
constexpr std::uint32_t auto_draw = 0x1, mirror_x = 0x2, mirror_y = 0x4, playing = 0x8, loop = 0x10,
                        ground = 0x400, lit = 0x800, point_mip = 0x1000, no_depth_clip = 0x10000,
                        position_depth = 0x20000, keep_fractions = 0x40000;
}

// The blend kinds of textures; `blend_override_none` leaves each cell's own.
namespace sprite_blend {
constexpr std::int32_t add = 2, multiply = 3, invert = 4, override_none = 5;
}

// Hooks a sprite calls while it advances; a zero result ends the advance
// with false. The time hooks get seconds (the advance: the scaled frame
// time; the end: the time carried past the end), the label hook the
// letter's index (0 for "a").
struct sprite_time_hook_t {
    std::int32_t (*function)(ISprite* sprite, double seconds, void* data) = nullptr;
    void* data = nullptr;
};
struct sprite_label_hook_t {
    std::int32_t (*function)(ISprite* sprite, std::int32_t label, void* data) = nullptr;
    void* data = nullptr;
};

struct sprite_vector3_t {
    float x = 0, y = 0, z = 0;
};

// One cell's quad as the 3D drawing sends it: screen x, y, depth, rhw,
// colour, u, v; four vertices (TL, TR, BL, BR) or six in three rows.
struct sprite_vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
struct sprite_quad_3d_t {
    sprite_vertex_t vertices[6];
    std::uint32_t count = 0;
    float point_depth = 0;  // the depth of the sprite's point
};

class ISprite {
public:
    static constexpr std::uint32_t no_command = 0xFFFFFFFFu;

    // Defaults, not opened, appended to the sprite list.
    ISprite();
    virtual ~ISprite();
    ISprite(const ISprite&) = delete;
    ISprite& operator=(const ISprite&) = delete;

    // Shares the cached data of the name or loads it ("sprite\NAME.spr").
    // Each instance is opened once.
    bool Open(const char16_t* sprite_name, std::uint32_t mip_levels);
    static bool LoadFile(const char16_t* path, SpriteData* data, std::uint32_t mip_levels,
                         const char16_t* sprite_name);

    // -1 when the name or the data is null or the name is unknown.
    std::int32_t FindAnimation(const char* name, std::int32_t length = -1) const;
    const SpriteAnimation* GetAnimation(const char* name, std::int32_t length) const;
    const SpriteAnimation* GetAnimationByName(const std::string& name) const;

    // Starts the named animation; false (nothing changed) for an unknown one.
    bool Play(const char* name, std::uint32_t flags, double start_seconds);
    // Replaces the flags and runs the player once for the start seconds.
    bool StartAnimation(const SpriteAnimation* animation, std::uint32_t flags, double start_seconds);
    // False without data or when a hook answered 0.
    bool Advance(double seconds);
    // The locator points of the current animation (the one whose commands
    // play); empty without data, before the first start, for the empty
    // animation, or when its file gives it none.
    std::span<const sprite_point_t> LocatorPoints() const;

    void Draw(bool set_blend_states);
    // (0, 0, -1, -1) before opening.
    void GetBounds(platform::gpu::rect_t& out) const;
    bool IsTransformed() const;

    // 3D: draws the current pattern's cells of the blend selector (5: every
    // kind below 5) at the world point position + offset; sets no blend
    // states. Needs opened data.
    void Draw3D(std::uint32_t selector);
    // Appends the screen rectangles of the selected cells to the screen
    // rectangle list; the largest depth among them (0 for none).
    float CollectScreenRects3D(std::uint32_t selector);
    // The quad Draw3D sends for a cell that is the k-th of the current
    // pattern; false when the cell is skipped (no texture, a depth out of
    // range with clipping on). The pivot is fixed by the first cell that
    // needs it and kept in `pivot` across the cells of one call.
    struct pivot_t {
        bool fixed = false;
        float y = 0;
    };
    bool Quad3D(const SpriteCell& cell, std::int32_t k, pivot_t& pivot, sprite_quad_3d_t& out) const;

    // What every frame's advance reads comes first, so that it shares as
    // few cache lines as it can.
    SpriteData* data = nullptr;
    std::uint32_t flags = 0;
    std::int32_t held = 0;
    float speed = 1.0f;
    std::int32_t drawn = 0;
    std::uint32_t command_start = no_command, list_position = 0, read_position = 0;  // word indices
    std::int32_t current_pattern = -1;
    std::int32_t step_duration = sprite_default_step_ms;
    std::int32_t move_steps = 0, move_steps_done = 0;
    std::int32_t in_list = 0;
    double total_time = 0, list_duration = 0, list_time = 0, step_time = 0;
    sprite_vector3_t offset, position, move_step;
    sprite_time_hook_t advance_hook, end_hook;
    sprite_label_hook_t label_hook;

    float rotation = 0;
    float rotation_pivot_height = std::nanf("");
    std::string animation_name;
    platform::gpu::rect_t bounds;
    std::int32_t blend_override = sprite_blend::override_none;
    sprite_vector3_t scale{1, 1, 1};
    std::uint32_t colour = 0xFFFFFFFFu;
    float light_intensity = 1.0f;
    std::uint32_t texture_filter = 0;
    float units_per_pixel = 64.0f;
    float depth_spacing = 1.0f;
    std::int32_t sound_count = 0;
    std::uint32_t serial = 0;

private:
    void apply_moves(std::int32_t steps);
    // Runs a label or plays a cue at the list position; false when the
    // label hook answered 0.
    bool fire_label(std::uint16_t label);
    void play_cue(std::uint16_t index);
    // The cell's effective blend kind under the override.
    std::int32_t effective_kind(const SpriteCell& cell) const;
    // The texture of a cell, or null when the data has none there.
    D3DTexture* cell_texture(const SpriteCell& cell) const;
    friend struct sprite_3d_access_t;
};

// A sprite opened with the name, held by its owner; null when it cannot be
// opened.
std::shared_ptr<ISprite> CreateSprite(const char16_t* sprite_name, std::uint32_t mip_levels);

// Advances every sprite that is not held (0: only clears the drawn flags).
// A sprite destroyed during the pass is skipped; one created during it
// waits for the next frame.
void AdvanceAllSprites(double seconds);
// The frame tick's drawing: every sprite with flag 0x1 that is not held,
// with blend states.
void DrawAutoSprites();

// The live sprites in construction order.
std::size_t SpriteCount();
std::vector<ISprite*> LiveSprites();
// Set while a start runs the player for the first time.
bool SpriteStarting();

// The one normal that lights a 3D sprite's quads at the point: the enabled
// lights' half vectors between light and eye, blended by weight; the view
// vector when no light reaches it.
platform::math::vector3_t SpriteLightingNormal(platform::gpu::device_t& device, platform::math::vector3_t point,
                                               platform::math::vector3_t eye);

// The screen rectangle list of `ISprite::CollectScreenRects3D`: its caller
// empties it before the calls and reads it afterwards.
struct screen_rect_t {
    float left = 0, top = 0, right = 0, bottom = 0;
};
std::vector<screen_rect_t>& ScreenRectList();

}  // namespace graphics
