// The scenario's scene: a flat list of named scene objects (picture layers,
// standing pictures, sprite objects, screen captures), each with a draw
// priority and a list of timed animation commands. Scene commands of the
// scripts create, find and delete entries here; the animation runner moves
// them every frame and the scene drawing draws them in priority order.
// Names are compared without regard to case; creating an object first
// deletes every object of the same name; the default name is "BG". Main
// thread only (frame tick, script calls and the device-reset hook).
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/d3d_effect.h"
#include "graphics/d3d_plane.h"
#include "graphics/d3d_texture.h"
#include "graphics/sprite.h"

namespace adv {

using graphics::hresult_t;

// A 32-bit command value, read as a float (positions, pivot, scale,
// rotation, shake, scroll) or as an integer (alpha, colour, priority, blend
// preset, play mode, volume) by the command's kind. Both are stored.
struct command_value_t {
    float f = 0.0f;
    std::int32_t i = 0;
};

// One timed step of a scene object's animation. A positive duration makes
// the command a barrier for the commands after it; a negative one runs in
// parallel with its absolute value.
struct AnimationCommand {
    static constexpr std::int32_t active = 0x1, barrier = 0x2;

    // Kinds (what each does is the runner's, animation_runner.h).
    enum kind_t : std::int32_t {
        pivot = 1, position = 2, move_by = 3, alpha = 4, scale = 5, rotation = 6, shake = 8, blend = 9,
        remove = 10, play = 11, rewind = 12, priority = 13, scroll = 14, sound = 15, colour = 16, label = 17,
        voice = 18,
    };

    // Float values: a and b as floats (their integer forms truncated).
    AnimationCommand(std::int32_t kind, float a, float b, double duration, std::int32_t easing);
    // An integer value: a as an integer (its float form converted), b 0,
    // easing 0.
    AnimationCommand(std::int32_t kind, std::int32_t a, double duration);

    // 0..1: 1 for a zero duration or while skipping is in effect; a
    // negative step restarts (0); the first step only starts (0); then the
    // eased share of the duration run so far.
    float Progress(double step);
    // The same with the frame's skip state given, for runners that step
    // many commands in one frame.
    float Progress(double step, bool skipping);

    std::int32_t state = active;
    std::int32_t kind = 0;
    command_value_t a, b;
    double duration = 0.0;
    std::int32_t easing = 0;
    std::u16string text;
    command_value_t start_a, start_b;
    std::int32_t started = 0;
    double elapsed = 0.0;
};

using AnimationCommandList = std::vector<AnimationCommand>;

// The summed durations of every command made since the runtime reset:
// `_wait`, `_skip` and the load replay read it.
double& AccumulatedAnimationTime();

// The eased share: t in 0..1 bent by the easing (0 linear; u = 1 - easing
// below 0, 1 / (easing + 1) above).
// Inline: the runner calls it for every running command of every frame.
inline float EaseProgress(float t, std::int32_t easing) {
    if (easing == 0) return t;
    // The ends are exact: with a huge easing, u - 1 rounds to -1 and the
    // formula would divide by 0 at t = 1.
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float u = easing < 0 ? 1.0f - float(easing) : 1.0f / (float(easing) + 1.0f);
    return std::clamp(1.0f - (u / ((u - 1.0f) * t + 1.0f) - 1.0f) / (u - 1.0f), 0.0f, 1.0f);
}

inline float AnimationCommand::Progress(double step, bool skipping) {
    if (duration == 0.0 || skipping) return 1.0f;
    if (step < 0) {
        started = 0;
        elapsed = 0.0;
        return 0.0f;
    }
    elapsed += step;
    if (!started) {
        started = 1;
        return 0.0f;
    }
    if (elapsed >= duration) return 1.0f;
    return EaseProgress(std::min(1.0f, float(elapsed / duration)), easing);
}

// One page entry of a layer's named animation: kind 0 shows the page,
// kind 2 switches to an animation picked at random from the names.
struct AnimePage {
    std::int32_t kind = 0;
    double duration = 0.0;
    std::int32_t page = 0;
    std::vector<std::string> names;
    double minimum = 0.0, maximum = 0.0;  // seconds: the bounds a kind-1 wait is drawn from
};

// A picture layer (also solid-colour layers, standing pictures and
// captures): a quad of pre-transformed vertices over a texture. Reference
// counted through the plane's count; the scene entry holds one reference.
class CLayer : public graphics::D3DPlane {
public:
    CLayer() = default;
    ~CLayer() override;

    std::int32_t captured = 0;  // 1 for layers made by CaptureScreenToLayer
    AnimationCommandList commands;
    float repeat_x = 1.0f, repeat_y = 1.0f;
    float shake_x = 0.0f, shake_y = 0.0f;  // shake amplitude (kind 8), also set by link highlighting
    float base_x = 0.0f, base_y = 0.0f;    // the resting position animations move from
    double shake_clock = 0.0;              // time since the last shake offset
    float scroll_x = 0.0f, scroll_y = 0.0f;  // texture scroll speed per second (kind 14)
    std::int32_t texcoord_refresh = 0;     // positive: the drawing rebuilds the texture coordinates
    std::int32_t mosaic_block = 0;         // mosaic block size (kind 9 with a < 0); above 1 draws a mosaic
    float size_x = 0.0f, size_y = 0.0f;    // drawn size of solid-colour layers; the mosaic area
    graphics::D3DTexture* staging = nullptr;  // one reference; a picture still to be copied to the device
    bool upload_pending = false;
    std::map<std::string, std::vector<AnimePage>> animations;
    std::string current_animation;
    std::int32_t current_step = -1;
    double current_animation_time = 0.0;
    std::int32_t move_marker = 0;
    float scale_factor = 1.0f;
    CLayer* capture_source = nullptr;  // one reference; copied into this layer's texture at draw time
    bool capture_pending = false;
    bool hidden = false;  // a mosaic whose texture could not be made: not drawn
};

// A sprite-animation object.
class CSprite : public graphics::ISprite {
public:
    CSprite() = default;
    ~CSprite() override;

    std::u16string name;
    AnimationCommandList commands;
    std::int32_t changed = 0, spare = 0;
    float base_x = 0.0f, base_y = 0.0f;  // copied from the position when made
    float shake_x = 0.0f, shake_y = 0.0f;
    float shake_clock = 0.0f, scale_set = 0.0f;
    std::int32_t draw_mode = 0;
};

// One entry of the scene list.
struct SceneObject {
    static constexpr std::int32_t picture = 0, stand = 1, sprite_kind = 2, live2d = 3;

    std::int32_t kind = picture;
    std::int32_t priority = 0;
    std::u16string name;
    CLayer* layer = nullptr;    // one reference; null for sprites
    CSprite* sprite = nullptr;  // owned; null for layers
    bool snapshot_exempt = false;
    graphics::D3DEffect* transition_effect = nullptr;  // one reference
    std::int32_t transition_parameter = 0;
    graphics::D3DTexture* transition_mask = nullptr;  // one reference
    float transition_time = 0.0f;
};

using SceneObjectList = std::list<SceneObject>;
// The program's one scene list, in insertion order.
SceneObjectList& SceneObjects();
// The name last named by a scene command; an empty name falls back to it.
std::u16string& CurrentObjectName();

// Appends an entry holding the layer (one reference taken over) or the
// sprite (owned); the entry, at the end of the list.
SceneObject& AppendSceneObject(std::int32_t kind, std::int32_t priority, std::u16string_view name, CLayer* layer,
                               CSprite* sprite);

// Stable sort by ascending priority; of two equal-priority layers the one
// further right (greater x) first.
void SortSceneObjects();

// Case-insensitive lookups: the first entry whose name begins with the
// text (an empty text finds the first entry); the first layer or sprite
// whose name equals the name. Null when none.
SceneObject* FindSceneObjectByPrefix(std::u16string_view text);
CLayer* FindLayer(std::u16string_view name);
CSprite* FindSprite(std::u16string_view name);
// The entry that holds the layer, or null.
SceneObject* FindSceneObjectOfLayer(const CLayer* layer);

// Null deletes every entry; otherwise entries named like the pattern, and
// with a leading "*" every entry not named like the rest as well.
void ClearSceneObjects(const char16_t* pattern);
// Removes that one entry from the list, releasing what it holds.
void RemoveSceneObject(const SceneObject* entry);
// Releases the layer, sprite, transition effect and mask of an entry and
// clears them (the entry stays in the list).
void ReleaseStandObject(SceneObject& object);

// A solid-colour layer of the size in design pixels.
[[nodiscard]] hresult_t CreateLayer(const char16_t* name, std::uint32_t colour, std::int32_t priority,
                                    std::uint32_t width, std::uint32_t height);
// A picture layer (kind 0) or standing picture (kind 1) from a file of the
// picture table; "#name" copies the layer of that name.
[[nodiscard]] hresult_t LoadLayerPicture(std::int32_t kind, const char16_t* name, const char16_t* file,
                                         std::int32_t priority, float repeat_x, float repeat_y, bool deferred);
// A layer holding a picture of the back buffer, or of the layer named by
// source, scaled; 1 when the source layer is missing; a failure code when
// the picture would exceed the device's largest texture.
[[nodiscard]] hresult_t CaptureScreenToLayer(const char16_t* name, const char16_t* source, std::int32_t priority,
                                             float scale);
// Copies the back buffer again into the layer's texture, stretched.
[[nodiscard]] hresult_t RefreshCaptureLayer(CLayer* layer);
// A sprite object (kind 2, priority 110); "#name" clones that sprite; null
// when the file or the source is missing.
CSprite* AddSpriteObject(const char16_t* name, const char16_t* file);

// Mode 0 replaces the target by the source, 1 puts the source in front,
// 2 appends it, any other mode leaves the target; the source ends empty.
void MergeAnimationCommands(AnimationCommandList& target, AnimationCommandList& source, std::int32_t mode);

// Copies the layer's staging picture into its device texture; the upload
// stays pending when the copy fails, and the drawing tries it again.
void UploadStagingTexture(CLayer& layer);
// The device-reset hook: after a reset every staging texture is copied
// into its layer's texture again.
void UploadStagingTextures(bool reset);

}  // namespace adv
