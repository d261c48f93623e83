/*
 * Animates effect sprites and turns them into vertices. Update runs the tracks, which work from
 * the base values at the sprite's clock and leave their results in the current values;
 * BuildVertices then reads only what Update left behind. The caller must advance the clock before
 * Update, and must refresh the ScreenContext before building a sprite that is projected here,
 * because its camera and fog are read as they stand. The derived sprites change one half of that
 * path: afterimages and frame animations extend Update, while screen planes, world quads and
 * triangles replace BuildVertices.
 */
#include "effects/engine/sprites.h"

#include <algorithm>
#include <cmath>

#include "effects/engine/screen_context.h"
#include "effects/engine/vertex_mgr.h"
#include "files/hresult_name.h"
#include "graphics/geometry_helpers.h"
#include "olib/color.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

// Sprites of this kind are drawn with additive-style blending that expects
// colours premultiplied by their alpha.
constexpr std::int32_t premultiplied_kind = 6;

// World quads lie at local y = 0, so +Y is their normal, and turning +Y onto an axis makes the
// quad face along it.
constexpr math::vector3_t unit_y{0, 1, 0};
// Local +Z points to the top edge of a world quad.
constexpr math::vector3_t unit_z{0, 0, 1};

// Applied only while building, so the stored colour stays unmultiplied and the colour and alpha
// tracks never work on a value that already carries its alpha.
std::uint32_t sprite_colour(std::int32_t kind, std::uint32_t argb) {
    return kind == premultiplied_kind ? orvik::graphic::premultiply_argb(argb) : argb;
}

// The colour packing of the graphic state: each channel times 255,
// truncated, low 8 bits kept.
std::uint32_t alpha_byte(float alpha) { return orvik::graphic::color4_to_argb({0, 0, 0, alpha}) >> 24; }

// A track's interpolator on the sprite's clock.
template <int width>
bool run_track(parameter_track_t<width>& track, float* out, const float* start, double time, double duration) {
    // out is both the current value and the destination, while start is the base value. The result
    // says whether the track wants to go on, which CBillboard::Update uses once the duration is
    // over.
    return track.interpolator(out, start, time, duration, track.curve, track.first, track.second);
}

// The local-to-world rotation of a world quad or triangle without the
// face-camera rule: about the axis (mode 0) or about +Y and then +Y onto the
// axis (mode 1).
math::matrix_t oriented_rotation(float rotation, std::uint8_t mode, const float* axis) {
    const math::vector3_t a{axis[0], axis[1], axis[2]};
    // Vectors are rows here, so the left matrix acts first: the quad spins about its own normal
    // and is then tilted onto the axis. Swapping the factors would spin it about the world's +Y
    // instead.
    if (mode == 1) {
        const math::matrix_t onto_axis = RotationBetween(unit_y, a);
        return rotation != 0 ? math::rotation_y(rotation) * onto_axis : onto_axis;
    }
    // Without a rotation the axis has no influence in this mode, and the quad stays in the XZ
    // plane.
    return rotation != 0 ? math::rotation_axis(a, rotation) : math::matrix_t::identity();
}

// Draws what the sprite builds: its format, its texture on stage 0 (a
// failure is logged and drawing goes on), then the primitives from user
// memory.
bool draw_built(CBillboard& sprite, std::uint32_t primitive_type, std::uint32_t primitive_count) {
    // Room for four vertices of the larger layout, 4 * 32 = 128 bytes; the world layout needs 4 *
    // 28 = 112. A subclass that writes more vertices or a larger vertex would overrun it.
    alignas(16) unsigned char vertices[4 * sizeof(screen_vertex_t)];
    if (sprite.BuildVertices(vertices) == 0) return false;
    gpu::device_t* device = orvik::graphic::Device();
    if (!device) return false;
    (void)device->set_fvf(sprite.GetFVF());
    // A sprite without a texture sets null explicitly; otherwise it would be drawn with whatever
    // the previous draw left on the stage.
    const gpu::result_t hr = device->set_texture(0, sprite.texture ? sprite.texture->texture : nullptr);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
    (void)device->draw_primitive_up(primitive_type, primitive_count, vertices, sprite.GetStride());
    return true;
}

}  // namespace

// position, size and rect must point to at least 3, 2 and 4 floats. Every field of out is written,
// so a record can be reused.
void SpriteInit::Make(SpriteInit& out, const float* position, const float* size, std::uint32_t color,
                      const float* rect, float rotation) {
    std::copy_n(position, 3, out.position);
    std::copy_n(size, 2, out.size);
    out.anchor[0] = out.anchor[1] = 0;
    out.rotation = rotation;
    out.color = color;
    std::copy_n(rect, 4, out.rect);
}

std::int32_t SpriteAnimFrame(const SpriteAnim& anim, double time) {
    const std::int32_t count = anim.count;
    // The negated comparison also catches a NaN period, and it keeps the division below from
    // seeing zero.
    if (count <= 0 || !(anim.period > 0)) return std::max(anim.first, 0);
    const double c = anim.curve(time / anim.period);
    std::int32_t frame = 0;
    if (c > 1) {
        if (anim.mode == 1) {
            // With count 4 and c = 2.5, the fraction 0.5 times 3.5 gives 1.75, so frame 1. An
            // infinite c makes the fraction NaN, which fails the range test and shows frame 0.
            const double steps = (c - std::floor(c)) * (count - 0.5);
            frame = steps >= 0 && steps < count ? static_cast<std::int32_t>(steps) : 0;
        } else if (anim.mode == 2) {
            frame = count - 1;
        }
    } else {
        // count + 1 steps over the period, capped at the last frame; a
        // curve below 0 (or NaN) stays on the first.
        const double steps = c * (count + 1.0);
        // With count 4, c = 0.5 gives 2.5 and so frame 2, and from c = 0.6 on the last frame, 3,
        // is held. The cap comes before the cast, so the conversion stays in range.
        if (steps > 0) frame = static_cast<std::int32_t>(std::min(steps, count - 1.0));
    }
    // A negative first frame would index before the sheet.
    return std::max(frame + anim.first, 0);
}

void SpriteAnimRect(const SpriteAnim& anim, double time, const float* tracked, float* out) {
    const std::int32_t frame = SpriteAnimFrame(anim, time);
    const std::int32_t columns = std::max(anim.columns, 1);
    // Cells run left to right, then down: frame 6 in a sheet of 4 columns is column 2, row 1. The
    // frame is never negative, so neither index can be.
    const float column = static_cast<float>(frame % columns), row = static_cast<float>(frame / columns);
    const float cell[4] = {column * anim.cell_width, row * anim.cell_height, column * anim.cell_width + anim.cell_width,
                           row * anim.cell_height + anim.cell_height};
    // With cells of 0.25 by 0.25, that frame 6 spans 0.5, 0.25 to 0.75, 0.5; inside a tracked
    // rectangle of 0, 0, 0.5, 0.5 it becomes 0.25, 0.125 to 0.375, 0.25. Everything is read from
    // tracked before out is written, so both may be the same array.
    const float l = tracked[0], t = tracked[1], w = tracked[2] - tracked[0], h = tracked[3] - tracked[1];
    out[0] = l + w * cell[0];
    out[1] = t + h * cell[1];
    out[2] = l + w * cell[2];
    out[3] = t + h * cell[3];
}

math::matrix_t RotationBetween(const math::vector3_t& a, const math::vector3_t& b) {
    math::vector3_t axis;
    float angle = 0;
    graphics::AxisAngleBetween(&axis, &angle, a, b);
    return math::rotation_axis(axis, angle);
}

// ---------------------------------------------------------------- billboard

CBillboard::CBillboard(const SpriteInit& init, double duration_, std::int32_t kind_)
    : kind(kind_),
      base(init),
      duration(duration_),
      base_alpha(static_cast<float>(init.color >> 24) * (1.0f / 255.0f)),
      update_mask(EffectSpawnGroup2 ? effect_group_real_time : effect_group_ordinary),
      rotation(init.rotation),
      color(init.color) {
    // The current arrays have no default values, so a build before the first update would read
    // uninitialised floats without these copies.
    std::copy_n(init.position, 3, position);
    std::copy_n(init.size, 2, size);
    std::copy_n(init.anchor, 2, anchor);
    std::copy_n(init.rect, 4, rect);
}

// Each member is copied by hand, so a new field must be added here or copies will silently get its
// default. The slot and the flags come along too; a caller that wants an independent sprite has to
// clear the ownership flags itself, as SpawnAfterimage does.
CBillboard::CBillboard(const CBillboard& other)
    : slot(other.slot),
      kind(other.kind),
      base(other.base),
      duration(other.duration),
      base_alpha(other.base_alpha),
      flags(other.flags),
      update_mask(other.update_mask),
      draw_mask(other.draw_mask),
      time(other.time),
      speed(other.speed),
      texture(other.texture),
      depth_test(other.depth_test),
      rotation(other.rotation),
      color(other.color),
      position_track(other.position_track),
      size_track(other.size_track),
      anchor_track(other.anchor_track),
      rotation_track(other.rotation_track),
      color_track(other.color_track),
      alpha_track(other.alpha_track),
      rect_track(other.rect_track),
      continuation(other.continuation) {
    std::copy_n(other.position, 3, position);
    std::copy_n(other.size, 2, size);
    std::copy_n(other.anchor, 2, anchor);
    std::copy_n(other.rect, 4, rect);
    // The pointer was copied as it is; without this reference both destructors would release the
    // same one.
    if (texture) texture->AddRef();
}

CBillboard::~CBillboard() { SetTexture(nullptr); }

void CBillboard::SetTexture(graphics::D3DTexture* texture_to_hold) {
    // The new reference is taken before the old one is dropped, so setting the texture already
    // held cannot destroy it in between.
    if (texture_to_hold) texture_to_hold->AddRef();
    graphics::D3DTexture* old = texture;
    texture = texture_to_hold;
    if (old) old->Release();
}

bool CBillboard::Update(double) {
    // Track n runs while its continuation bit n + 1 is set (all of them
    // before the duration); one that ends after the duration clears its bit.
    const bool running = time < duration;
    // The current values stay as the last update left them. With duration 1 and clock steps 0.98
    // and 1.01, a track without a continuation bit is last evaluated at 0.98, not at its end.
    if (!running && continuation == 0) return false;
    const auto step = [&](std::uint32_t bit, auto&& run) {
        // Before the duration a track's result is ignored, so it cannot end early. Afterwards the
        // bit is tested first, so a track without one is not run at all.
        if (running) {
            (void)run();
        } else if ((continuation & bit) && !run()) {
            continuation &= ~bit;
        }
    };
    step(0x2, [&] { return run_track(position_track, position, base.position, time, duration); });
    step(0x4, [&] { return run_track(size_track, size, base.size, time, duration); });
    step(0x8, [&] { return run_track(anchor_track, anchor, base.anchor, time, duration); });
    step(0x10, [&] { return run_track(rotation_track, &rotation, &base.rotation, time, duration); });
    // An unset track returns before the colour is unpacked, which spares it the truncation of
    // repacking. It also reports true, so a continuation bit set for it never clears and keeps the
    // sprite alive.
    step(0x20, [&] {
        if (color_track.interpolator == TrackNone) return true;
        float start[4], out[4];
        ColorFloats(base.color, start);
        ColorFloats(color, out);
        const bool keep = run_track(color_track, out, start, time, duration);
        color = orvik::graphic::color4_to_argb({out[0], out[1], out[2], out[3]});
        return keep;
    });
    // Must follow the colour step: it replaces only the alpha byte, so the alpha track wins when
    // both are set. An alpha of 0.5 is stored as 127, since 127.5 is truncated.
    step(0x40, [&] {
        if (alpha_track.interpolator == TrackNone) return true;
        float alpha = static_cast<float>(color >> 24) / 255.0f;
        const bool keep = run_track(alpha_track, &alpha, &base_alpha, time, duration);
        color = (color & 0x00FFFFFFu) | alpha_byte(alpha) << 24;
        return keep;
    });
    step(0x80, [&] { return run_track(rect_track, rect, base.rect, time, duration); });
    // When the last continuing track ends in this pass, the sprite ends in the same pass.
    return running || continuation != 0;
}

void CBillboard::TextureRect(float* out) const {
    std::copy_n(rect, 4, out);
    if (!texture) return;
    // The picture may sit in the top-left of a larger texture. A picture
    // shrunk on load fills its texture, hence content (at most the texture)
    // rather than the file's own size.
    if (texture->level_width && texture->content_width > 0) {
        // A picture 200 wide in a texture 256 wide gives 0.78125, so a rectangle from 0 to 1
        // samples only 0 to 0.78125 and never reaches the unused part. A zero texture width skips
        // the scaling and the division.
        const float su = static_cast<float>(texture->content_width) / static_cast<float>(texture->level_width);
        out[0] *= su;
        out[2] *= su;
    }
    if (texture->level_height && texture->content_height > 0) {
        const float sv = static_cast<float>(texture->content_height) / static_cast<float>(texture->level_height);
        out[1] *= sv;
        out[3] *= sv;
    }
}

namespace {

// Writes the four corners (top-left, top-right, bottom-left, bottom-right)
// of a pre-transformed quad around (cx, cy), rotated by r.
void write_screen_quad(screen_vertex_t* v, float cx, float cy, float depth, float rhw, std::uint32_t colour,
                       std::uint32_t specular, float left, float right, float top, float bottom, float r,
                       const float* uv) {
    struct corner_t {
        float ox, oy, u, v;
    } corners[4] = {{left, top, uv[0], uv[1]},
                    {right, top, uv[2], uv[1]},
                    {left, bottom, uv[0], uv[3]},
                    {right, bottom, uv[2], uv[3]}};
    const bool turned = r != 0;
    // Screen y grows downwards, so a positive angle turns clockwise: at a quarter turn the offset
    // (10, 0) becomes (0, 10), below the pivot. The pivot is the sprite's position, not the quad's
    // middle, so the anchor decides what it turns about.
    const float cs = turned ? std::cos(r) : 1, sn = turned ? std::sin(r) : 0;
    for (int i = 0; i < 4; ++i) {
        float ox = corners[i].ox, oy = corners[i].oy;
        if (turned) {
            // Kept in a temporary because the next line still needs the unrotated ox.
            const float x = cs * ox - sn * oy;
            oy = cs * oy + sn * ox;
            ox = x;
        }
        v[i] = {cx + ox, cy + oy, depth, rhw, colour, specular, corners[i].u, corners[i].v};
    }
}

}  // namespace

std::uint32_t CBillboard::BuildVertices(void* out) {
    const ScreenContext::context_t& c = ScreenContext::Context();
    // Only the position is projected; the corners are laid out around it in pixels. The quad
    // therefore always faces the screen, has one depth, and is shown or dropped as a whole.
    const math::vector4_t p = math::transform(math::vector3_t{position[0], position[1], position[2]}, c.view_projection);
    // Nearer than the near plane; a w that is not positive has no screen
    // position either (the division would give infinities).
    if (p.z < 0 || !(p.w > 0)) return 0;
    const std::uint32_t colour = sprite_colour(kind, color);
    // The vertices are already transformed, so the fog is worked out here from the depth w and
    // travels in the specular colour.
    const std::uint32_t specular = c.fog.enabled ? FogState::AlphaAt(c.fog, p.w, 0) : 0;
    const math::vector2_t centre = ScreenContext::ToScreen(c, p);
    // Half sizes in pixels: a scale of 800, a size of 0.5 and a depth of 10 give 40.
    const float pw = c.scale * size[0] / p.w, ph = c.scale * size[1] / p.w;
    float uv[4];
    TextureRect(uv);
    write_screen_quad(static_cast<screen_vertex_t*>(out), centre.x, centre.y, p.z / p.w, 1 / p.w, colour, specular,
                      -(anchor[0] + 1) * pw, (1 - anchor[0]) * pw, -(anchor[1] + 1) * ph, (1 - anchor[1]) * ph,
                      rotation, uv);
    return 4;
}

// The format, the stride and the structure BuildVertices writes must agree; a subclass that
// changes one has to override all three.
std::uint32_t CBillboard::GetFVF() const { return sprite_screen_fvf; }
std::uint32_t CBillboard::GetStride() const { return sizeof(screen_vertex_t); }

// Here y grows upwards, unlike in the built quad: position (10, 20), size (3, 2) and anchor 0 give
// left 7, top 22, right 13, bottom 18. The rotation is not taken into account.
void CBillboard::GetScreenRect(graphics::float_rect_t& out) const {
    const float x = position[0], y = position[1], w = size[0], h = size[1];
    out.left = x - (anchor[0] + 1) * w;
    out.top = y + (anchor[1] + 1) * h;
    out.right = x + (1 - anchor[0]) * w;
    out.bottom = y - (1 - anchor[1]) * h;
}

// The zigzag corner order lets a strip form both triangles from four vertices.
bool CBillboard::Draw() { return draw_built(*this, gpu::pt::trianglestrip, 2); }

// ---------------------------------------------------------------- afterimages

CBBAfter::CBBAfter(const SpriteInit& init, double duration_, std::int32_t kind_)
    : CBillboard(init, duration_, kind_), after_duration(duration_) {}

bool CBBAfter::Update(double dt) {
    if (!CBillboard::Update(dt)) return false;
    // time - dt stands for the previous clock. With interval 0.1, a step from 0.08 to 0.11 changes
    // the quotient from 0 to 1 and spawns. A step across several multiples still spawns one copy,
    // and crossing zero from a start delay spawns none, because truncation gives 0 on both sides.
    if (interval != 0 && std::trunc((time - dt) / interval) != std::trunc(time / interval)) return SpawnAfterimage();
    return true;
}

bool CBBAfter::SpawnAfterimage() {
    const double own_duration = duration;
    // Lent to the copy constructor so the copy gets the afterimage duration, then restored at
    // once.
    duration = after_duration;
    // Copying through the base type makes a plain billboard, which leaves no afterimages of its
    // own.
    auto* copy = new CBillboard(static_cast<const CBillboard&>(*this));
    duration = own_duration;
    // The copied ownership bits describe this sprite, not the new one, which no manager holds yet.
    copy->flags &= ~(in_manager | kept_by_owner);
    // With no continuing tracks the copy ends as soon as its own duration is over.
    copy->continuation = 0;
    // The base values were copied as well, so the restarted tracks begin from the original look,
    // not from the current one.
    copy->time = 0;
    if (!CVertexMgr::AddSprite(copy)) {
        // Nobody took it: it would be lost.
        delete copy;
        return true;
    }
    // It stays where the sprite was; its other tracks run again.
    std::copy_n(position, 3, copy->position);
    copy->position_track.interpolator = TrackNone;
    return true;
}

// ---------------------------------------------------------------- frame animations

CBBSprite::CBBSprite(const SpriteInit& init, double duration_, std::int32_t kind_)
    : CBillboard(init, duration_, kind_) {}

bool CBBSprite::Update(double dt) {
    // The last update left a single cell in rect. Without this reset a sprite with no rectangle
    // track would pick a cell inside that cell, shrinking 0.5 to 0.25 and so on with every update.
    std::copy_n(base.rect, 4, rect);
    if (!CBillboard::Update(dt)) return false;
    const float tracked[4] = {rect[0], rect[1], rect[2], rect[3]};
    SpriteAnimRect(anim, time, tracked, rect);
    return true;
}

// ---------------------------------------------------------------- screen planes

C2DPlane::C2DPlane(const SpriteInit& init, double duration_, std::int32_t kind_)
    : CBillboard(init, duration_, kind_) {}

std::uint32_t C2DPlane::BuildVertices(void* out) {
    float uv[4];
    TextureRect(uv);
    // The position's z is used directly as the depth, with rhw 1 and no fog. The ScreenContext is
    // not read, so a plane is built whatever the camera does.
    write_screen_quad(static_cast<screen_vertex_t*>(out), position[0], position[1], position[2], 1,
                      sprite_colour(kind, color), 0, -(anchor[0] + 1) * size[0], (1 - anchor[0]) * size[0],
                      -(anchor[1] + 1) * size[1], (1 - anchor[1]) * size[1], rotation, uv);
    return 4;
}

// ---------------------------------------------------------------- world quads

CPrimitive::CPrimitive(const SpriteInit& init, std::int32_t kind_, std::uint8_t orientation_mode_,
                       const float* axis_, double duration_)
    : CBillboard(init, duration_, kind_), orientation_mode(orientation_mode_) {
    std::copy_n(axis_, 3, axis);
}

math::matrix_t CPrimitive::WorldMatrix() const {
    const math::matrix_t move = math::translation(position[0], position[1], position[2]);
    // This branch uses neither the rotation nor the orientation mode; only the axis, the position
    // and the eye matter.
    if (face_camera) {
        const math::vector3_t a{axis[0], axis[1], axis[2]};
        const math::vector3_t to_eye =
            math::normalize(orvik::graphic::DeviceCache().camera.eye - math::vector3_t{position[0], position[1], position[2]});
        math::vector3_t d;
        graphics::PerpendicularUnit(&d, a, to_eye);
        math::matrix_t turn;
        // Pairs local +Z with the axis and the quad's normal with d, the direction perpendicular
        // to the axis on the eye's side.
        graphics::RotateTowardDirection(&turn, unit_z, unit_y, a, d);
        return turn * move;
    }
    // The translation comes last, so the quad turns about its own position and not about the world
    // origin.
    return oriented_rotation(rotation, orientation_mode, axis) * move;
}

std::uint32_t CPrimitive::BuildVertices(void* out) {
    const float w = size[0], h = size[1];
    const float l = -(anchor[0] + 1) * w, r = (1 - anchor[0]) * w;
    // The top lies at positive z, so the signs are opposite to those of the screen quads, where y
    // grows downwards.
    const float t = (anchor[1] + 1) * h, b = -(1 - anchor[1]) * h;
    const math::vector3_t local[4] = {{l, 0, t}, {r, 0, t}, {l, 0, b}, {r, 0, b}};
    const math::matrix_t world = WorldMatrix();
    const std::uint32_t colour = sprite_colour(kind, color);
    float uv[4];
    TextureRect(uv);
    const float us[4] = {uv[0], uv[2], uv[0], uv[2]}, vs[4] = {uv[1], uv[1], uv[3], uv[3]};
    auto* v = static_cast<world_vertex_t*>(out);
    for (int i = 0; i < 4; ++i) {
        // The vertices stay in world space, so the device projects and clips them; there is no
        // near-plane test here and the quad is always built.
        const math::vector3_t p = math::transform_coord(local[i], world);
        v[i] = {p.x, p.y, p.z, colour, 0, us[i], vs[i]};
    }
    return 4;
}

std::uint32_t CPrimitive::GetFVF() const { return sprite_world_fvf; }
std::uint32_t CPrimitive::GetStride() const { return sizeof(world_vertex_t); }

bool CPrimitive::Draw() { return draw_built(*this, gpu::pt::trianglestrip, 2); }

CPRSprite::CPRSprite(const SpriteInit& init, std::int32_t kind_, std::uint8_t orientation_mode_, const float* axis_,
                     double duration_)
    : CPrimitive(init, kind_, orientation_mode_, axis_, duration_) {}

bool CPRSprite::Update(double dt) {
    // Undoes the cell stored by the last update, as in CBBSprite::Update.
    std::copy_n(base.rect, 4, rect);
    if (!CPrimitive::Update(dt)) return false;
    const float tracked[4] = {rect[0], rect[1], rect[2], rect[3]};
    SpriteAnimRect(anim, time, tracked, rect);
    return true;
}

// ---------------------------------------------------------------- triangles

CTriangle::CTriangle(const SpriteInit& init, double duration_, std::int32_t kind_, std::uint8_t orientation_mode_,
                     const float* axis_)
    : CBillboard(init, duration_, kind_), orientation_mode(orientation_mode_) {
    std::copy_n(axis_, 3, axis);
}

std::uint32_t CTriangle::BuildVertices(void* out) {
    const ScreenContext::context_t& c = ScreenContext::Context();
    // Read from left to right: a corner is turned about the local origin, moved to the position,
    // then projected. The sprite's size and anchor play no part; the corners carry the dimensions.
    const math::matrix_t to_screen = oriented_rotation(rotation, orientation_mode, axis) *
                                     math::translation(position[0], position[1], position[2]) * c.view_projection;
    math::vector4_t clip[3];
    for (int i = 0; i < 3; ++i) {
        clip[i] = math::transform(math::vector3_t{corners[i][0], corners[i][1], corners[i][2]}, to_screen);
        // One corner in front of the near plane drops the whole triangle, because already
        // transformed vertices cannot be cut at that plane here.
        if (clip[i].z < 0 || !(clip[i].w > 0)) return 0;
    }
    const std::uint32_t alpha = color >> 24;
    float uv[4];
    TextureRect(uv);
    auto* v = static_cast<screen_vertex_t*>(out);
    for (int i = 0; i < 3; ++i) {
        const math::vector4_t& p = clip[i];
        const math::vector2_t s = ScreenContext::ToScreen(c, p);
        const std::uint32_t corner = corner_colors[i];
        // The corner's alpha is scaled by the sprite's, so fading the sprite fades all corners:
        // 128 * 128 / 255 gives 64. The product is at most 255 after the division and cannot spill
        // out of its byte. Premultiplying comes last, so it sees the combined alpha.
        const std::uint32_t colour = sprite_colour(kind, (corner & 0x00FFFFFFu) | ((corner >> 24) * alpha / 255) << 24);
        const std::uint32_t specular = c.fog.enabled ? FogState::AlphaAt(c.fog, p.w, 0) : 0;
        // Only the left and top of the rectangle are used, and the corner offsets are added after
        // it has been scaled to the picture.
        v[i] = {s.x, s.y, p.z / p.w, 1 / p.w, colour, specular, uv[0] + uv_offsets[i][0], uv[1] + uv_offsets[i][1]};
    }
    // Makes the second half of the quad a triangle without area, so drawing it as a quad shows
    // just the one triangle.
    v[3] = v[2];
    return 4;
}

// A list of one triangle reads the first three vertices and ignores the repeated fourth.
bool CTriangle::Draw() { return draw_built(*this, gpu::pt::trianglelist, 1); }
