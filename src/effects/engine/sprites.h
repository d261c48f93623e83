// Effect sprites: the short-lived textured quads most effects are made of
// (glows, sparks, rings, smoke puffs, shards, portraits).
//
// A sprite is not an effect: it belongs to the sprite manager of its kind
// (vertex_mgr.h), which advances its clock, calls Update, and gathers what
// BuildVertices writes into batched draws. A sprite holds its base values
// (the SpriteInit it was made from), its current values, and seven
// parameter tracks (tracks.h) that recompute the current values from the
// clock. Every build writes four vertices, top-left, top-right, bottom-left,
// bottom-right (a triangle writes its third corner twice), so the manager
// can draw every sprite as a quad.
//
// Fields are public: the makers set tracks, masks and flags right after
// construction. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/tracks.h"
#include "graphics/d3d_texture.h"
#include "platform/math.h"

namespace graphics {
class D3DTexture;
}

// Pre-transformed vertex: x, y, z, rhw, diffuse, specular, u, v.
struct screen_vertex_t {
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u, v;
};
// World-space vertex: x, y, z, diffuse, specular, u, v.
struct world_vertex_t {
    float x, y, z;
    std::uint32_t diffuse, specular;
    float u, v;
};
constexpr std::uint32_t sprite_screen_fvf = 452;  // XYZRHW | DIFFUSE | SPECULAR | TEX1
constexpr std::uint32_t sprite_world_fvf = 450;   // XYZ | DIFFUSE | SPECULAR | TEX1
static_assert(sizeof(screen_vertex_t) == 32 && sizeof(world_vertex_t) == 28, "sprite vertex layouts");

// The values a sprite starts from.
struct SpriteInit {
    float position[3] = {0, 0, 0};  // world position; screen pixels for C2DPlane
    float size[2] = {0, 0};         // half width and half height
    float anchor[2] = {0, 0};       // -1 the position is the left (top) edge, 0 centred, 1 right (bottom)
    float rotation = 0;             // radians
    std::uint32_t color = 0;        // ARGB; its alpha byte is the base alpha too
    float rect[4] = {0, 0, 1, 1};   // texture rectangle left, top, right, bottom in 0..1 of the picture

    // Copies position, size, colour and rectangle, anchor 0, 0, and the
    // rotation.
    static void Make(SpriteInit& out, const float* position, const float* size, std::uint32_t color,
                     const float* rect, float rotation);
};

// A frame animation over a sheet of cells.
struct SpriteAnim {
    std::int32_t mode = 1;  // 1 loop, 2 hold the last frame, others: back to the first frame past the period
    double period = 1;      // seconds
    float cell_width = 1, cell_height = 1;  // in 0..1 of the sheet
    std::int32_t columns = 1;
    std::int32_t rows = 1;  // not read by the picker
    std::int32_t count = 1;
    std::int32_t first = 0;
    ease_curve_t curve = EaseLinear;
};
// The frame shown at the clock, first frame added. c = curve(time /
// period); up to c = 1 the frame is trunc(c (count + 1)) capped at the last
// one, so the first frame shows a little shorter than the rest; past 1,
// mode 1 loops (trunc(frac(c) (count - 0.5))), mode 2 holds the last frame
// and other modes show the first. An animation without frames or with a
// period that is not positive, and a curve below 0, show its first frame;
// the result is never negative.
std::int32_t SpriteAnimFrame(const SpriteAnim& anim, double time);
// The frame's cell mapped into the rectangle `tracked` (what the tracks
// produced), written to out (4 floats). Columns below 1 count as 1.
void SpriteAnimRect(const SpriteAnim& anim, double time, const float* tracked, float* out);

// The rotation that turns unit vector a onto unit vector b (axis a x b,
// angle the arcsine of its length, pi minus that when they point apart;
// parallel vectors use a fallback axis). Shared by world quads and effect
// models.
platform::math::matrix_t RotationBetween(const platform::math::vector3_t& a, const platform::math::vector3_t& b);

// A camera-facing quad at a 3D position, projected to the screen and sized
// by its distance.
class CBillboard {
public:
    // flags
    static constexpr std::uint32_t in_manager = 0x1;     // held by a sprite manager
    static constexpr std::uint32_t updated = 0x2;        // updated at least once
    static constexpr std::uint32_t kept_by_owner = 0x4;  // the manager removes it but never deletes it

    // Copies the record into the base and current values. Not added
    // anywhere: the creator hands it to CVertexMgr::AddSprite.
    CBillboard(const SpriteInit& init, double duration, std::int32_t kind);
    // A copy holds one more reference of the texture.
    CBillboard(const CBillboard& other);
    CBillboard& operator=(const CBillboard&) = delete;
    // Drops the texture reference.
    virtual ~CBillboard();

    // Runs the tracks (the manager has advanced the clock; dt is not read).
    // False when the sprite has ended.
    virtual bool Update(double dt);
    // Builds and draws this sprite alone; false when nothing was built.
    virtual bool Draw();
    // Writes 4 vertices of GetFVF's layout to out; 0 when the sprite is not
    // shown this frame (behind the near plane).
    virtual std::uint32_t BuildVertices(void* out);
    virtual std::uint32_t GetFVF() const;
    virtual std::uint32_t GetStride() const;
    // The unprojected rectangle of the current position, size and anchor.
    virtual void GetScreenRect(graphics::float_rect_t& out) const;

    // Holds one reference of texture (the old one is dropped); null clears.
    void SetTexture(graphics::D3DTexture* texture_to_hold);

    std::int32_t slot = -1;
    std::int32_t kind = 0;
    SpriteInit base;
    double duration = 0;
    float base_alpha = 0;
    std::uint32_t flags = 0;
    std::int32_t update_mask = 1;
    std::int32_t draw_mask = 1;
    double time = 0;  // negative: start delay
    double speed = 1.0;
    graphics::D3DTexture* texture = nullptr;  // one reference held while set
    std::uint8_t depth_test = 1;

    float position[3];
    float size[2];
    float anchor[2];
    float rotation;
    std::uint32_t color;
    float rect[4];

    parameter_track_t<3> position_track;
    parameter_track_t<2> size_track;
    parameter_track_t<2> anchor_track;
    parameter_track_t<1> rotation_track;
    parameter_track_t<4> color_track;  // red, green, blue, alpha in 0..1
    parameter_track_t<1> alpha_track;
    parameter_track_t<4> rect_track;
    // Bit n + 1 set: track n (in the order above) keeps running after the
    // duration.
    std::uint32_t continuation = 0;

protected:
    // The texture rectangle scaled by picture over texture size (the
    // picture may sit in a larger texture); unscaled without a texture.
    void TextureRect(float* out) const;
};

// A billboard that leaves a fading copy of itself every interval.
class CBBAfter : public CBillboard {
public:
    CBBAfter(const SpriteInit& init, double duration, std::int32_t kind);
    // The billboard's update; then an afterimage whenever the clock passes
    // a multiple of the interval (none for interval 0).
    bool Update(double dt) override;
    // Hands the sprite manager a plain copy that stays where this sprite is
    // and runs its other tracks again over the afterimage duration; a copy
    // no manager takes is deleted. True.
    virtual bool SpawnAfterimage();

    double interval = 0.1f;
    double after_duration;
};

// A billboard playing a frame animation from a sheet.
class CBBSprite : public CBillboard {
public:
    CBBSprite(const SpriteInit& init, double duration, std::int32_t kind);
    bool Update(double dt) override;

    SpriteAnim anim;
};

// A quad in screen pixels, not projected.
class C2DPlane : public CBillboard {
public:
    C2DPlane(const SpriteInit& init, double duration, std::int32_t kind);
    std::uint32_t BuildVertices(void* out) override;

    // Not read: the plane is always placed in screen pixels.
    std::uint8_t projection = 0;
};

// A quad in world space lying in its local XZ plane, oriented by an axis.
class CPrimitive : public CBillboard {
public:
    CPrimitive(const SpriteInit& init, std::int32_t kind, std::uint8_t orientation_mode, const float* axis,
               double duration);
    bool Draw() override;
    std::uint32_t BuildVertices(void* out) override;
    std::uint32_t GetFVF() const override;
    std::uint32_t GetStride() const override;
    // The quad's world matrix at the current values.
    platform::math::matrix_t WorldMatrix() const;

    float axis[3];
    std::uint8_t orientation_mode;
    std::uint8_t face_camera = 0;
};

// A world-space quad with a frame animation.
class CPRSprite : public CPrimitive {
public:
    CPRSprite(const SpriteInit& init, std::int32_t kind, std::uint8_t orientation_mode, const float* axis,
              double duration);
    bool Update(double dt) override;

    SpriteAnim anim;
};

// A textured triangle in world space with per-corner colours and texture
// offsets, projected like a billboard.
class CTriangle : public CBillboard {
public:
    CTriangle(const SpriteInit& init, double duration, std::int32_t kind, std::uint8_t orientation_mode,
              const float* axis);
    bool Draw() override;
    std::uint32_t BuildVertices(void* out) override;

    float corners[3][3] = {};     // local to the position
    float uv_offsets[3][2] = {};  // added to the rectangle's left-top
    std::uint32_t corner_colors[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::uint8_t orientation_mode;
    float axis[3];
};
