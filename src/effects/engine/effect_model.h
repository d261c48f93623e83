// Effect models and meshes.
//
// A C3DModel is a generated shape (ring, cone, tube, sphere band): a grid of
// (columns + 1) x (rows + 1) vertices, ring by ring, in a device vertex
// buffer with a matching 16-bit index buffer, 6 indices per cell. The
// buffers live in the default pool and are locked with read-back, so a ramp
// rewrites colours and keeps positions; the GPU layer keeps buffer content
// across a device reset (only its OpenGL copy is made again), so a model
// needs no part in the device owner's reset list.
//
// CEffectModel is the effect that owns one C3DModel and animates it through
// parameter tracks (tracks.h): position, scale, rotation, texture rectangle,
// top and bottom colour and an alpha factor. Its vertex buffer is rewritten
// only when a colour or alpha actually changes.
//
// EffectMesh holds an X-file scene loaded through a field map (the effect
// meshes, "mesh\effect\<name>.x"), with its bounding box and the alpha last
// applied, uniform or as a gradient along an axis.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/engine/effect.h"
#include "effects/engine/tracks.h"
#include "platform/gpu.h"
#include "platform/math.h"

namespace graphics {
class D3DTexture;
class CFieldMap;
}  // namespace graphics

// Vertex of a generated shape: position, diffuse ARGB, one texture
// coordinate pair.
struct model_vertex_t {
    float x, y, z;
    std::uint32_t diffuse;
    float u, v;
};
constexpr std::uint32_t model_vertex_fvf = 0x142;  // XYZ | DIFFUSE | TEX1
static_assert(sizeof(model_vertex_t) == 24, "model vertex layout");

// A device vertex buffer with its count and layout.
struct CBasicVertexBuffer {
    std::shared_ptr<platform::gpu::vertex_buffer_t> buffer;
    std::uint32_t count = 0;
    std::uint32_t fvf = model_vertex_fvf;
    std::uint32_t stride = sizeof(model_vertex_t);
};
// A device index buffer with its count and layout.
struct CBasicIndexBuffer {
    std::shared_ptr<platform::gpu::index_buffer_t> buffer;
    std::uint32_t count = 0;
    std::uint32_t format = platform::gpu::fmt::index16;
    std::uint32_t element_size = 2;
};
// The buffers of one model.
struct model_buffers_t {
    std::uint32_t primitive_type = platform::gpu::pt::trianglelist;
    CBasicVertexBuffer vertices;
    CBasicIndexBuffer indices;
};

class C3DModel {
public:
    C3DModel() = default;
    // Releases the buffers.
    virtual ~C3DModel();
    C3DModel(const C3DModel&) = delete;
    C3DModel& operator=(const C3DModel&) = delete;

    // Releases the old buffers and makes new ones for the grid, filling the
    // indices (cell at row r, column c: i, i + 1, j, i + 1, j + 1, j with
    // i = r (columns + 1) + c, j = i + columns + 1); the vertices are left
    // for the caller. False, with no buffers, when there is no device, a
    // buffer cannot be made or locked, or the grid is empty or has more
    // vertices than 16-bit indices reach.
    bool Build(std::int32_t columns, std::int32_t rows);
    // Build(segments, 1): ring 0 at height 1 with the top radius, ring 1 at
    // height 0 with the bottom radius; vertex c at angle 2 pi c / segments -
    // pi / 2, texture coordinates (c / segments, ring). A top radius of 0
    // makes a cone, equal radii a tube.
    bool BuildRing(std::int32_t segments, float top_radius, float bottom_radius);
    // Build(columns, rows): a band of the unit sphere, ring r at latitude
    // angle_from + pi / 2 + (angle_to - angle_from) r / rows, texture
    // coordinates (c / columns, r / rows). 0 to pi is the whole sphere from
    // its top down.
    bool BuildBands(std::int32_t columns, std::int32_t rows, float angle_from, float angle_to);

    // Ring r takes top + (bottom - top) curve(r / rows) per component (red,
    // green, blue, alpha in 0..1, each made a byte by ColorByte); the model
    // colour becomes the top colour. False when the buffer cannot be locked.
    bool SetColorRamp(const float* top, const float* bottom, ease_curve_t curve);
    // Ring r takes alpha top + trunc(curve(r / rows) (bottom - top)),
    // clamped to 0..255; red, green and blue stay. False when the buffer
    // cannot be locked.
    bool SetAlphaRamp(std::int32_t top, std::int32_t bottom, ease_curve_t curve);
    // Every vertex and the model colour take the colour.
    bool SetColor(std::uint32_t argb);
    // Every vertex and the model colour take the alpha (clamped to 0..255).
    bool SetAlpha(std::int32_t alpha);

    // The indexed triangle list from the buffers (index count / 3
    // triangles). False without buffers or a device, or when the draw fails.
    bool Draw();
    // Draw with LIGHTING off around it (restored), unless the format
    // carries normals.
    bool DrawUnlit();
    // Drops the buffers.
    void Release();

    std::unique_ptr<model_buffers_t> buffers;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::uint32_t color = 0;  // ARGB

private:
    // Locks the whole vertex buffer with read-back; null when it cannot.
    model_vertex_t* LockVertices();
    void UnlockVertices();
};

// What a CEffectModel starts from.
struct EffectModelInit {
    float position[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float rotation = 0;  // radians
    std::uint32_t top_color = 0xFFFFFFFFu;
    std::uint32_t bottom_color = 0xFFFFFFFFu;
    float rect[4] = {0, 0, 1, 1};  // texture rectangle left, top, right, bottom
};

class CEffectModel : public CEffect {
public:
    // Called once the clock passes the duration: true keeps the model.
    using end_callback_t = bool (*)(CEffectModel* model);

    // Update mask 1 (2 while EffectSpawnGroup2 is set), draw mask 1,
    // registered by kind (kinds 1 and 2 appended, others in a free slot).
    // The model is empty; the creator builds it and sets the texture.
    CEffectModel(const EffectModelInit& init, double duration, std::int32_t kind);
    // Drops the texture, releases the model's buffers, unregisters.
    ~CEffectModel() override;

    // The end at the duration (the end callback decides), then the tracks:
    // position, scale, rotation, rectangle, the two colours and the alpha
    // factor; the vertex buffer only when a colour or alpha changed.
    bool Update(double dt) override;
    // The model with its texture at the world matrix, with the texture
    // rectangle as the texture transform, the cull, depth test and address
    // modes and the clip plane; every state put back afterwards. True.
    bool Draw() override;
    // Scale, then the rotation (about the axis; or, tilted, about +Y and
    // then +Y turned onto the axis; then, facing the camera, +Y turned
    // toward the camera), then the translation to the position.
    platform::math::matrix_t GetWorldMatrix() const;
    // Holds one reference of the texture (the old one dropped); null clears.
    void SetTexture(graphics::D3DTexture* texture_to_hold);

    EffectModelInit base;
    double duration;
    C3DModel model;
    graphics::D3DTexture* texture = nullptr;  // one reference while set
    float position[3];
    float scale[3];
    float axis[3] = {0, 1, 0};
    float rotation;
    std::uint32_t top_color;
    std::uint32_t bottom_color;
    float rect[4];
    ease_curve_t color_curve = EaseLinear;
    ease_curve_t alpha_curve = EaseLinear;
    std::uint8_t face_camera = 0;
    std::uint8_t tilt_to_axis = 0;
    std::uint8_t cull = 0;        // 1: cull counter-clockwise faces
    std::uint8_t depth_test = 1;  // ZENABLE while drawing
    std::uint32_t clip_plane_on = 0;
    float clip_plane[4] = {0, 0, 0, 0};
    std::uint32_t address_mode = platform::gpu::taddress::wrap;
    end_callback_t end_callback = nullptr;
    std::uint32_t end_data = 0;

    parameter_track_t<3> position_track;
    parameter_track_t<3> scale_track;
    parameter_track_t<1> rotation_track;
    parameter_track_t<4> rect_track;
    parameter_track_t<4> top_color_track;     // red, green, blue, alpha in 0..1
    parameter_track_t<4> bottom_color_track;  // red, green, blue, alpha in 0..1
    parameter_track_t<1> alpha_track;         // factor on both alphas, from 1

    // What the colour tracks gave last, before the alpha factor: a change is
    // told against these, so colours stored with a faded alpha do not read
    // as a new colour every frame.
    std::uint32_t tracked_top_color;
    std::uint32_t tracked_bottom_color;
};

// An effect mesh and the alpha last applied to it.
struct EffectMesh {
    EffectMesh() = default;
    // Drops the field map's reference.
    ~EffectMesh();
    EffectMesh(const EffectMesh&) = delete;
    EffectMesh& operator=(const EffectMesh&) = delete;

    std::int32_t axis = 1;  // gradient axis: 0 x, 1 y, 2 z
    graphics::CFieldMap* map = nullptr;  // one reference while set
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
    // The alphas last applied (top and bottom of a gradient); a loaded mesh
    // is opaque, so they start at 1.
    float a = 1, b = 1;
    ease_curve_t curve = nullptr;  // none: one alpha for the whole mesh
};

// The effect mesh category of the file-name table ("mesh\effect\%s", ".x").
inline constexpr std::int32_t effect_mesh_category = 26;

// Loads the mesh `name` of the file-name table's category into the holder,
// dropping the map it held: a map already loaded from that path is shared
// unless `force_new`. Then the bounding box of the map's meshes. True when
// a map is held.
bool LoadEffectMesh(EffectMesh& holder, std::int32_t category, const char16_t* name, bool force_new);
// One alpha (0..1) for every mesh container, when it differs from what the
// holder last applied.
void SetEffectMeshAlpha(EffectMesh& holder, float alpha);
// Vertex alpha from `bottom` at the box's lowest y to `top` at its highest,
// when either differs from what the holder last applied. Meshes without
// vertex colours are cloned with a diffuse colour first.
void SetEffectMeshAlphaGradient(EffectMesh& holder, float top, float bottom);
