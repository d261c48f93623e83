/*
 * Draws the field's shadow map and feeds the field effect; both hang off FieldShared() until they
 * are destroyed. BeginShadowScene saves states and fits the light camera to the points the view
 * can see, the caster pass draws through that camera into the shadow target, the receiver pass
 * multiplies the result into the frame, and EndShadowScene puts the states back.
 * SetShadowMeshParams works with the camera copies left by the pass that began last. For the field
 * effect, SelectFieldTechnique comes first, SetFieldMaterialParams opens the pass when needed, and
 * EndFieldEffect closes both.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "files/debug_print.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "graphics/field_material.h"
#include "graphics/field_render.h"
#include "graphics/geometry_helpers.h"
#include "platform/text.h"

namespace graphics {

namespace gpu = platform::gpu;
namespace pm = platform::math;

// The position in the table is the technique id, and SetFieldMaterialParams branches on that
// number (0 to 2 take the multi-map parameters, 2 the grass ones as well), so reordering the names
// would send parameters to the wrong technique.
const char* const FieldTechniqueNames[10] = {"DefaultMap", "DefaultMap2", "GrassMap",  "FurMap",   "NormalMap",
                                             "ParallaxMap", "ReflectMap", "WaterMap", "UnderMap", "WaterUnderMap"};

namespace {

// The states a shadow scene changes, in the order they are saved.
constexpr std::uint32_t shadow_scene_states[11] = {
    gpu::rs::fogenable,       gpu::rs::specularenable,  gpu::rs::lighting,         gpu::rs::ditherenable,
    gpu::rs::zenable,         gpu::rs::zwriteenable,    gpu::rs::alphatestenable,  gpu::rs::alphablendenable,
    gpu::rs::srcblend,        gpu::rs::destblend,       gpu::rs::cullmode};

// Below this sine of the angle between view and light the perspective
// along the light view's y axis has no finite near plane (a = 10 / sin γ),
// so the light camera keeps the plain orthographic fit.
constexpr float parallel_sine = 1e-3f;

// The feature bits CreateFieldEffect clears when the effect cannot be loaded, so that they do not
// stay set without an effect behind them.
constexpr std::uint32_t field_effect_bits = 0x100 | 0x200000 | 0x400000;

// Null as soon as one link of the chain is missing, so callers need a single test before they
// touch the effect; a non-null answer also proves that s itself is not null.
platform::effect::effect_t* shadow_effect(ShadowMapObject* s) {
    return s && s->effect && s->effect->effect ? s->effect->effect.get() : nullptr;
}

platform::effect::effect_t* field_shadow_field_effect() {
    FieldEffect* f = FieldShared().field_effect;
    return f && f->effect && f->effect->effect ? f->effect->effect.get() : nullptr;
}

std::uint32_t field_shadow_render_state(gpu::device_t& d, std::uint32_t state) {
    std::uint32_t v = 0;
    d.get_render_state(state, v);
    return v;
}

matrix_t device_transform(gpu::device_t& d, std::uint32_t state) {
    matrix_t m = matrix_t::identity();
    d.get_transform(state, m);
    return m;
}

// The texture transform of the stage, identity while the stage's transform
// is off.
matrix_t stage_texture_transform(gpu::device_t& d, std::uint32_t stage) {
    // Starting from disable means that a read which writes nothing gives the identity matrix and
    // not a stale transform.
    std::uint32_t flags = gpu::ttff::disable;
    d.get_texture_stage_state(stage, gpu::tss::texturetransformflags, flags);
    if (flags == gpu::ttff::disable) return matrix_t::identity();
    return device_transform(d, gpu::ts::texture0 + stage);
}

std::shared_ptr<gpu::texture_t> device_texture(D3DTexture* t) { return t ? t->texture : nullptr; }

// Direct3D keeps float render states such as the fog distances as raw bits in a 32-bit word; a
// plain cast would convert the number instead of reinterpreting it. Example: 0x3F800000 gives 1.0.
float float_bits(std::uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// ----------------------------------------------------------------- the body

struct box_plane_t {
    // Planes are axis-aligned, so one coordinate and a sign are enough to tell the sides apart.
    int axis;    // 0 x, 1 y, 2 z
    float value;
    float sign;  // +1: inside where coordinate >= value; -1: where <= value
};

float coordinate(const vector3_t& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Zero or more inside, negative outside, for both kinds of plane. Example: against a maximum of 10
// with sign -1, a coordinate of 12 gives (12 - 10) * -1 = -2, outside by 2.
float inside_distance(const box_plane_t& plane, const vector3_t& p) {
    return (coordinate(p, plane.axis) - plane.value) * plane.sign;
}

// Keeps the part of the convex polygon on the inner side of the plane; the
// two points where it was cut go to `cut` when it was cut.
std::vector<vector3_t> clip_polygon(const std::vector<vector3_t>& polygon, const box_plane_t& plane,
                                    std::vector<std::vector<vector3_t>>& cuts) {
    // Walks the edges a to b, the last one wrapping to the first point. Each inner a is kept and
    // each crossing point is added in passing, so the output keeps the order of the outline. A
    // polygon wholly outside comes back empty.
    std::vector<vector3_t> out, cut;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const vector3_t& a = polygon[i];
        const vector3_t& b = polygon[(i + 1) % polygon.size()];
        const float da = inside_distance(plane, a), db = inside_distance(plane, b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            // The signs differ here, so da - db cannot be zero. Example: da = 3 and db = -1 give 3
            // / 4, the point three quarters of the way from a to b.
            const vector3_t p = a + (b - a) * (da / (da - db));
            out.push_back(p);
            cut.push_back(p);
        }
    }
    // A convex outline that is cut crosses the plane twice; those two points are the edge this
    // face shares with the cap that close_cuts builds.
    if (cut.size() == 2) cuts.push_back(std::move(cut));
    return out;
}

// The cut segments chained into closed outlines.
void close_cuts(std::vector<std::vector<vector3_t>>& cuts, std::vector<std::vector<vector3_t>>& faces) {
    // Each round takes one segment and grows it end to end until no remaining segment touches its
    // tail. Every step removes a segment, so the loops end.
    while (!cuts.empty()) {
        std::vector<vector3_t> outline = cuts.back();
        cuts.pop_back();
        for (;;) {
            // The result is used as the number of the touching end, 0 or 1, and the segment itself
            // is read from the back of the list, so this depends on FindTouchingSegment leaving
            // the match there. The other end, 1 - index, becomes the new tail.
            const std::int32_t index = FindTouchingSegment(cuts, outline.back());
            if (index < 0) break;
            outline.push_back(cuts.back()[1 - index]);
            cuts.pop_back();
        }
        // Example: four segments around a square collect five points, the fifth equal to the
        // first, and dropping it leaves four. Fewer than three points enclose no area and are not
        // kept as a face.
        if (outline.size() > 3) outline.pop_back();  // back at its start
        if (outline.size() >= 3) faces.push_back(std::move(outline));
    }
}

// Where the ray from p along `direction` leaves the box (slab test); false
// when it does not meet it ahead.
bool ray_exit(const vector3_t& p, const vector3_t& direction, const vector3_t& lo, const vector3_t& hi,
              vector3_t& out) {
    // near_t starts at 0 so that a box lying wholly behind p is refused: its far_t is negative and
    // falls below near_t.
    float near_t = 0, far_t = FLT_MAX;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = coordinate(p, axis), d = coordinate(direction, axis);
        const float a = coordinate(lo, axis), b = coordinate(hi, axis);
        // A ray parallel to this pair of sides never crosses them, so it only has to start between
        // them; this also keeps the division below away from zero.
        if (d == 0) {
            if (o < a || o > b) return false;
            continue;
        }
        // Example: sides 0 and 10, start 4, direction -1 give t1 = 4 and t2 = -6; after the swap
        // the ray leaves this pair at t = 4, which is coordinate 0.
        float t1 = (a - o) / d, t2 = (b - o) / d;
        if (t1 > t2) std::swap(t1, t2);
        near_t = std::max(near_t, t1);
        far_t = std::min(far_t, t2);
    }
    // far_t is still FLT_MAX only when no axis bounded it, as with a zero direction, and then
    // there is no exit point.
    if (far_t < near_t || far_t == FLT_MAX) return false;
    out = p + direction * far_t;
    return true;
}

void bounds_of(const std::vector<vector3_t>& points, const matrix_t& m, vector3_t& lo, vector3_t& hi) {
    // An empty list yields a box of zeros; otherwise the first point replaces the zeros, so the
    // origin does not get into the bounds by accident.
    lo = {0, 0, 0};
    hi = {0, 0, 0};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const vector3_t p = pm::transform_coord(points[i], m);
        if (i == 0) {
            lo = hi = p;
            continue;
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
}

// Siblings are walked by the loop and children by recursion, so the depth of the calls follows the
// depth of the tree and not the number of frames.
void walk_frames(D3DObjFrame* frame, ShadowMapObject& shadow) {
    for (; frame; frame = frame->sibling_frame()) {
        for (D3DObjMeshContainer* c = frame->container(); c; c = c->next_container()) {
            for (MeshDrawRecord& r : c->draw_records) {
                // A record counts as a receiver only if its pass is one of these five, it carries
                // a field extension and bit 0x2000 is set in its mask; other records leave the box
                // alone.
                const bool solid = r.pass == 1 || r.pass == 7 || r.pass == 4 || r.pass == 3 || r.pass == 2;
                if (!solid || !FieldExtension(&r) || !(r.mask & 0x2000)) continue;
                vector3_t lo, hi;
                // A record whose box cannot be measured is skipped, so lo and hi are not read
                // unset.
                if (gpu::failed(VertexListBoundingBox(c, r.vertex_list, &lo, &hi))) continue;
                ShadowMapObject& s = shadow;
                s.receiver_min = {std::min(s.receiver_min.x, lo.x), std::min(s.receiver_min.y, lo.y),
                                  std::min(s.receiver_min.z, lo.z)};
                s.receiver_max = {std::max(s.receiver_max.x, hi.x), std::max(s.receiver_max.y, hi.y),
                                  std::max(s.receiver_max.z, hi.z)};
            }
        }
        walk_frames(frame->child_frame(), shadow);
    }
}

}  // namespace

// ----------------------------------------------------------------- shadow map

hresult_t CreateShadowMap(std::uint32_t size, CFieldMap* map) {
    field_shared_state_t& shared = FieldShared();
    // The old map goes first, so a repeated call, for instance with another size, does not leak it
    // and a failure does not leave it in use.
    DestroyShadowMap();
    auto* s = new (std::nothrow) ShadowMapObject();
    hresult_t hr = s ? gpu::ok : gpu::e_outofmemory;
    if (s) {
        // Published before it is filled, so that DestroyShadowMap on the failure path finds the
        // object and releases whatever part was already made.
        shared.shadow_map = s;
        const std::u16string path = CreateFileName(DataFileNames, 12, u"ShadowMap");
        hr = LoadEffect(&s->effect, path.c_str());
        if (!gpu::failed(hr)) hr = CreateShadowTargets(*s, size, size);
    }
    if (gpu::failed(hr)) {
        DestroyShadowMap();
        shared.feature_mask &= ~field_feature::shadow_map;
        return hr;
    }
    // Without a map the first live one is measured; with none at all the model is null and the
    // receiver box stays inverted.
    if (!map && !shared.maps.empty()) map = shared.maps.front();
    MeasureShadowReceivers(*s, map ? map->model : nullptr);
    return hr;
}

hresult_t CreateShadowTargets(ShadowMapObject& shadow, std::uint32_t width, std::uint32_t height) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    std::uint32_t format = gpu::fmt::r16f;
    hresult_t hr = device->check_device_format(gpu::usage::rendertarget, gpu::rtype::texture, format);
    if (gpu::failed(hr)) {
        format = gpu::fmt::r32f;
        hr = device->check_device_format(gpu::usage::rendertarget, gpu::rtype::texture, format);
        if (gpu::failed(hr)) return hr;
    }
    // The texture goes straight into the shadow object, so if a later step fails it is released
    // with that object by the caller and not here.
    hr = CreateEmptyTexture(width, height, gpu::usage::rendertarget, format, gpu::pool::default_, &shadow.target);
    if (gpu::failed(hr)) return hr;
    SetObjectName(shadow.target, u"SHADOWMAP");

    shell::D3DSurface* depth = shell::D3DSurface::Create(u"SHADOWDEPTH");
    if (!depth) return gpu::e_outofmemory;
    // The description is filled in by hand and must agree with the arguments of the create call
    // below. The size matches the colour target, because the depth buffer is used together with
    // it.
    depth->description.width = width;
    depth->description.height = height;
    depth->description.format = gpu::fmt::d16;
    depth->description.usage = gpu::usage::depthstencil;
    depth->description.pool = gpu::pool::default_;
    depth->discard = 1;
    hr = device->create_depth_stencil_surface(width, height, gpu::fmt::d16, gpu::multisample::none, 0, true,
                                              depth->surface);
    if (gpu::failed(hr)) {
        DebugPrintf("%s: %s", "D3DSurface::CreateDepthStencilSurface", HResultName(hr));
        // The depth object is not stored in the shadow map yet, so DestroyShadowMap would not find
        // it and it has to be released here.
        depth->Release();
        return hr;
    }
    shadow.depth = depth;
    return hr;
}

void DestroyShadowMap() {
    // A reference to the shared pointer and not a copy, so that setting it to null at the end is
    // seen by every other user of FieldShared(). A second call finds null and does nothing.
    ShadowMapObject*& s = FieldShared().shadow_map;
    if (!s) return;
    if (s->target) s->target->Release();
    if (s->depth) s->depth->Release();
    if (s->effect) s->effect->Release();
    delete s;
    s = nullptr;
}

void MeasureShadowReceivers(ShadowMapObject& shadow, CModel* model) {
    // The box starts inside out, so the first receiver's box replaces it completely. If there are
    // no receivers it stays that way until BeginShadowScene merges the eye, which makes it the
    // single point of the eye.
    shadow.receiver_min = {FLT_MAX, FLT_MAX, FLT_MAX};
    shadow.receiver_max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (model && model->object) walk_frames(model->object->root_frame, shadow);
}

std::vector<vector3_t> BuildShadowBody(const matrix_t& view_projection, const vector3_t& box_min,
                                       const vector3_t& box_max, const vector3_t& light_direction) {
    std::vector<vector3_t> body;
    matrix_t inverse;
    // A matrix that cannot be inverted gives an empty body.
    if (!pm::inverse(view_projection, inverse)) return body;
    // Corner (x, y, z) of clip space: index bit 0 x, bit 1 y, bit 2 z.
    vector3_t corner[8];
    // Depth runs from 0 to 1 in Direct3D clip space, while x and y run from -1 to 1. Example:
    // index 5 has bits 0 and 2 set and stands for (1, -1, 1), a corner on the far plane.
    for (int i = 0; i < 8; ++i)
        corner[i] = pm::transform_coord({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f}, inverse);
    // The six faces, each an outline around the face.
    static constexpr int face_corners[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4},
                                               {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}};
    std::vector<std::vector<vector3_t>> faces;
    for (const auto& f : face_corners) faces.push_back({corner[f[0]], corner[f[1]], corner[f[2]], corner[f[3]]});

    const box_plane_t planes[6] = {{0, box_min.x, 1}, {0, box_max.x, -1}, {1, box_min.y, 1},
                                   {1, box_max.y, -1}, {2, box_min.z, 1}, {2, box_max.z, -1}};
    for (const box_plane_t& plane : planes) {
        std::vector<std::vector<vector3_t>> kept, cuts;
        for (const auto& face : faces) {
            std::vector<vector3_t> inner = clip_polygon(face, plane, cuts);
            if (inner.size() >= 3) kept.push_back(std::move(inner));
        }
        // The cap closes the hole the plane has cut, so the body is a closed solid again before
        // the next plane. Without it the next plane would not cut the new side, and corners of the
        // box inside the frustum would be lost.
        close_cuts(cuts, kept);
        faces = std::move(kept);
    }

    for (const auto& face : faces) body.insert(body.end(), face.begin(), face.end());
    // The count is fixed before the loop because the loop appends to the same list; exit points
    // must not be traced again.
    const std::size_t clipped = body.size();
    for (std::size_t i = 0; i < clipped; ++i) {
        vector3_t exit;
        // Going back towards the light adds the space in which something may cast a shadow onto a
        // visible point without being in view itself. Points whose ray misses the box add nothing.
        if (ray_exit(body[i], -light_direction, box_min, box_max, exit)) body.push_back(exit);
    }
    return body;
}

void FitLightCamera(const vector3_t& eye, const vector3_t& view_direction, const vector3_t& light_direction,
                    const std::vector<vector3_t>& body, matrix_t& light_view, matrix_t& light_projection) {
    const vector3_t& L = light_direction;
    const float cos_gamma = pm::dot(view_direction, L);
    // Rounding can push the cosine of two unit vectors slightly past 1; the clamp keeps the square
    // root from getting a negative number.
    const float sin_gamma = std::sqrt(std::max(0.0f, 1.0f - cos_gamma * cos_gamma));
    vector3_t up;
    if (sin_gamma >= parallel_sine) {
        // The double cross product gives the part of the view direction that is perpendicular to
        // the light, so the light view's y axis runs along the view as it appears from the light.
        up = pm::normalize(pm::cross(pm::cross(L, view_direction), L));
    } else {
        // Looking along the light: L × V vanishes, so any up across the
        // light keeps the look-at well made.
        PerpendicularUnit(&up, L, {0, 1, 0});
    }
    light_view = pm::look_at_lh(eye, eye + L, up);

    matrix_t P = matrix_t::identity();
    if (sin_gamma >= parallel_sine && !body.empty()) {
        vector3_t lo, hi;
        // Measured with the unmoved light view, because the depth d along y is needed before the
        // distance of the near plane can be chosen.
        bounds_of(body, light_view, lo, hi);
        const float d = std::fabs(hi.y - lo.y);
        const float a = 10.0f / sin_gamma;
        // Example with sin_gamma = 1 and d = 30: a = 10, the root of (30 + 10) * 10 is 20, so n =
        // 30 and f = 60. A smaller angle makes n larger and so weakens the perspective.
        const float n = (std::sqrt((d * sin_gamma + a) * a) + a) / sin_gamma;
        const float f = n + d;
        if (f > n) {  // a body without depth along y has no perspective to give
            // The camera steps back along up, so that the old eye lies at y = n - 10 in the new
            // view; with n = 30 that is a step of 20.
            const vector3_t moved = eye - up * (n - 10.0f);
            light_view = pm::look_at_lh(moved, moved + L, up);
            // A perspective along y instead of z: w becomes y, y = n maps to -1 and y = f to 1.
            // With n = 30 and f = 60 the terms are 3 and -120, so y = 30 gives (90 - 120) / 30 =
            // -1 and y = 60 gives (180 - 120) / 60 = 1.
            P.m[1][1] = (f + n) / (f - n);
            P.m[1][3] = 1;
            P.m[3][1] = -2 * f * n / (f - n);
            P.m[3][3] = 0;
        }
    }
    vector3_t lo, hi;
    // Measured again after the perspective, with light_view possibly moved, so that the
    // orthographic step stretches the warped body over the whole shadow map. With P still the
    // identity this is the plain fit.
    bounds_of(body, light_view * P, lo, hi);
    light_projection = P * pm::ortho_off_center_lh(lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
}

hresult_t BeginShadowScene() {
    ShadowMapObject* s = FieldShared().shadow_map;
    gpu::device_t* device = shell::GetD3DDevice();
    shell::D3DApplication* app = shell::GetD3DApplication();
    platform::effect::effect_t* fx = shadow_effect(s);
    if (!fx || !device || !app) return gpu::e_fail;
    // Saved before any pass changes them, for EndShadowScene to restore. The cull mode is among
    // them although the pass functions here do not set it.
    for (int i = 0; i < 11; ++i) s->saved_states[i] = field_shadow_render_state(*device, shadow_scene_states[i]);
    s->states_saved = true;
    fx->set_technique("RenderShadowScene");
    // Light 0 as the scene begins: what the casters are seen from.
    gpu::light_t light;
    // If light 0 cannot be read, the light of the previous scene stays in use.
    if (!gpu::failed(device->get_light(0, light))) s->light = light;

    const vector3_t eye = app->eye;
    const vector3_t V = pm::normalize(app->target - app->eye);
    const vector3_t L = pm::normalize(s->light.direction);
    // The box is stretched to hold the eye, so that clipping does not cut away the part of the
    // view between the eye and the receivers. The wider box is stored in the shadow object.
    s->receiver_min = {std::min(s->receiver_min.x, eye.x), std::min(s->receiver_min.y, eye.y),
                       std::min(s->receiver_min.z, eye.z)};
    s->receiver_max = {std::max(s->receiver_max.x, eye.x), std::max(s->receiver_max.y, eye.y),
                       std::max(s->receiver_max.z, eye.z)};
    const std::vector<vector3_t> body = BuildShadowBody(app->view * app->projection, s->receiver_min,
                                                        s->receiver_max, L);
    FitLightCamera(eye, V, L, body, s->light_view, s->light_projection);
    return s->effect->Begin();
}

hresult_t EndShadowScene() {
    ShadowMapObject* s = FieldShared().shadow_map;
    gpu::device_t* device = shell::GetD3DDevice();
    if (!s || !s->effect || !device) return gpu::e_fail;
    // Restored only if a scene has saved them, so a stray call does not write old values to the
    // device; the flag is cleared to make a second call harmless to the states.
    if (s->states_saved)
        for (int i = 0; i < 11; ++i) device->set_render_state(shadow_scene_states[i], s->saved_states[i]);
    s->states_saved = false;
    return s->effect->End();
}

hresult_t BeginCasterPass() {
    ShadowMapObject* s = FieldShared().shadow_map;
    gpu::device_t* device = shell::GetD3DDevice();
    platform::effect::effect_t* fx = shadow_effect(s);
    if (!fx || !s->target || !s->target->texture || !s->depth || !device) return gpu::e_fail;
    // A caster pass still open is closed first. Otherwise the shadow target itself would be saved
    // as the target to return to, and the frame's own target would be lost.
    if (s->pass_saved) EndCasterPass();
    device->get_viewport(s->saved_viewport);
    hresult_t hr = device->get_render_target(0, s->saved_target);
    if (gpu::failed(hr)) return hr;
    hr = device->get_depth_stencil_surface(s->saved_depth);
    if (gpu::failed(hr)) {
        // Drops the reference just taken; with pass_saved still false, EndCasterPass would not
        // release it.
        s->saved_target.reset();
        return hr;
    }
    s->pass_saved = true;
    shell::D3D_SetRenderTarget(s->target->texture.get());
    device->set_depth_stencil_surface(s->depth->surface);
    gpu::surface_desc_t desc;
    s->target->texture->level_desc(0, desc);
    shell::D3D_SetViewport({0, 0, desc.width, desc.height, 0.0f, 1.0f});
    // White puts 1.0 in the red channel, the only one an R16F or R32F target has, so texels no
    // caster reaches hold the largest value, the same as the cleared depth.
    device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0x00FFFFFF, 1.0f, 0);
    for (std::uint32_t state : {gpu::rs::fogenable, gpu::rs::specularenable, gpu::rs::lighting, gpu::rs::ditherenable,
                                gpu::rs::alphatestenable, gpu::rs::alphablendenable})
        device->set_render_state(state, 0);
    device->set_render_state(gpu::rs::zenable, 1);
    device->set_render_state(gpu::rs::zwriteenable, 1);
    device->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    device->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    // The copies hold the light camera during this pass, so SetShadowMeshParams transforms the
    // casters as seen from the light; BeginReceiverPass replaces them with the device's own
    // camera.
    s->projection_copy = s->light_projection;
    fx->set_matrix("mP", s->light_projection);
    s->view_copy = s->light_view;
    s->view_projection = s->view_copy * s->projection_copy;
    return fx->begin_pass(0);
}

hresult_t EndCasterPass() {
    ShadowMapObject* s = FieldShared().shadow_map;
    gpu::device_t* device = shell::GetD3DDevice();
    if (!s || !s->pass_saved || !device) return gpu::e_fail;
    // The target goes back before the viewport, because Direct3D 9 resets the viewport whenever
    // render target 0 is set. The saved references are then dropped so that they do not keep the
    // surfaces alive.
    device->set_render_target(0, s->saved_target);
    device->set_depth_stencil_surface(s->saved_depth);
    shell::D3D_SetViewport(s->saved_viewport);
    s->saved_target.reset();
    s->saved_depth.reset();
    s->pass_saved = false;
    platform::effect::effect_t* fx = shadow_effect(s);
    return fx ? fx->end_pass() : gpu::e_fail;
}

hresult_t BeginReceiverPass() {
    ShadowMapObject* s = FieldShared().shadow_map;
    gpu::device_t* device = shell::GetD3DDevice();
    platform::effect::effect_t* fx = shadow_effect(s);
    if (!fx || !s->target || !s->target->texture || !device) return gpu::e_fail;
    // Depth writes are off but the depth test stays on: the receivers are compared with the depth
    // already in the frame without changing it.
    for (std::uint32_t state : {gpu::rs::fogenable, gpu::rs::specularenable, gpu::rs::lighting, gpu::rs::ditherenable,
                                gpu::rs::zwriteenable, gpu::rs::alphatestenable})
        device->set_render_state(state, 0);
    device->set_render_state(gpu::rs::zenable, 1);
    // The receivers' output multiplies the frame.
    device->set_render_state(gpu::rs::alphablendenable, 1);
    // Source times zero plus frame times source. Example: an output of 0.5 over a frame value of
    // 0.8 leaves 0.4, and an output of 1 leaves the frame as it was.
    device->set_render_state(gpu::rs::srcblend, gpu::blend::zero);
    device->set_render_state(gpu::rs::destblend, gpu::blend::srccolor);
    gpu::surface_desc_t desc;
    s->target->texture->level_desc(0, desc);
    fx->set_texture("ShadowTex", s->target->texture);
    // The width alone is passed as the size, which holds because CreateShadowMap makes the target
    // square.
    fx->set_float("TexSize", float(desc.width));
    // Set here without a world matrix; SetShadowMeshParams overwrites it with the world included
    // when with_light_matrix is asked for.
    fx->set_matrix("mLVP", s->light_view * s->light_projection);
    s->view_copy = device_transform(*device, gpu::ts::view);
    s->projection_copy = device_transform(*device, gpu::ts::projection);
    fx->set_matrix("mP", s->projection_copy);
    s->view_projection = s->view_copy * s->projection_copy;
    fx->set_float("Bias", s->bias);
    return fx->begin_pass(1);
}

hresult_t EndReceiverPass() {
    // The render states of the receiver pass stay set after this; EndShadowScene restores them.
    platform::effect::effect_t* fx = shadow_effect(FieldShared().shadow_map);
    return fx ? fx->end_pass() : gpu::e_fail;
}

hresult_t SetShadowMeshParams(bool receiver_form, bool with_light_matrix) {
    ShadowMapObject* s = FieldShared().shadow_map;
    gpu::device_t* device = shell::GetD3DDevice();
    platform::effect::effect_t* fx = shadow_effect(s);
    if (!fx || !device) return gpu::e_fail;
    // The world matrix is read from the device at each call, so the piece's transform must be set
    // before this, and a Begin pass must have filled the camera copies.
    const matrix_t world = device_transform(*device, gpu::ts::world);
    if (with_light_matrix) fx->set_matrix("mLVP", world * s->light_view * s->light_projection);
    if (receiver_form)
        fx->set_matrix("mWV", world * s->view_copy);
    else
        fx->set_matrix("mWVP", world * s->view_copy * s->projection_copy);
    fx->set_matrix("mTex0", stage_texture_transform(*device, 0));
    return gpu::ok;
}

// ----------------------------------------------------------------- field effect

bool CreateFieldEffect() {
    field_shared_state_t& shared = FieldShared();
    if (shared.field_effect) return true;
    const std::u16string path = CreateFileName(DataFileNames, 12, u"NormalMap");
    D3DEffect* effect = FindEffect(path.c_str());
    if (effect) {
        // FindEffect's result gets a reference of its own here, so both paths leave the holder
        // with the one reference that DestroyFieldEffect releases.
        effect->AddRef();
    } else if (gpu::failed(LoadEffect(&effect, path.c_str()))) {
        shared.feature_mask &= ~field_effect_bits;
        return false;
    }
    shared.field_effect = new FieldEffect();
    shared.field_effect->effect = effect;
    return true;
}

void DestroyFieldEffect() {
    FieldEffect*& f = FieldShared().field_effect;
    if (!f) return;
    if (f->effect) {
        // An effect that is still current is ended first, so that no pass or Begin stays open on
        // an object about to be released.
        if (CurrentEffect() == f->effect) EndFieldEffect();
        f->effect->Release();
    }
    delete f;
    f = nullptr;
}

void PackFieldLights(PackedLight (&out)[8]) {
    for (PackedLight& p : out) p = PackedLight{};
    gpu::device_t* device = shell::GetD3DDevice();
    const bool lighting = device && field_shadow_render_state(*device, gpu::rs::lighting) != 0;
    // The device owner's copy of the capabilities, as the rest of the
    // drawing code reads them.
    const shell::D3DApplication* app = shell::GetD3DApplication();
    // Lights at or beyond this limit are marked unused below without asking the device for them.
    const std::uint32_t limit = app && app->caps_read ? app->caps.max_active_lights
                                : device                ? device->caps().max_active_lights
                                                        : 0;
    matrix_t inverse_world = matrix_t::identity();
    // Lights are moved into the space of the piece's own vertices, so the result holds for the
    // current world matrix alone and must be packed again for every piece.
    if (device) pm::inverse(device_transform(*device, gpu::ts::world), inverse_world);
    for (std::uint32_t i = 0; i < 8; ++i) {
        PackedLight& p = out[i];
        bool enabled = false;
        gpu::light_t l;
        const bool readable = device && i < limit && !gpu::failed(device->get_light_enable(i, enabled)) && enabled &&
                              !gpu::failed(device->get_light(i, l));
        p.attenuation[0] = 1;  // every unused or rewritten light attenuates by 1
        if (!readable) {
            // Lies outside the range of real light types, so SetFieldCommonParams leaves the slot
            // out of its count.
            p.type = 0x7FFFFFFF;
            continue;
        }
        p.type = l.type;
        const auto colour = [](float (&to)[4], const gpu::color4_t& c) { to[0] = c.r, to[1] = c.g, to[2] = c.b, to[3] = c.a; };
        // With lighting off the light's own colours are ignored: diffuse is white, while specular
        // and ambient stay zero.
        if (lighting) {
            colour(p.diffuse, l.diffuse);
            colour(p.specular, l.specular);
            colour(p.ambient, l.ambient);
        } else {
            p.diffuse[0] = p.diffuse[1] = p.diffuse[2] = p.diffuse[3] = 1;
        }
        // Normalised after the transform, because a scaled world changes the length: with a world
        // scaled by 2 the inverse halves the direction.
        const vector3_t direction = pm::normalize(pm::transform_normal(l.direction, inverse_world));
        const vector3_t position = pm::transform_coord(l.position, inverse_world);
        p.position[0] = position.x, p.position[1] = position.y, p.position[2] = position.z;
        p.direction[0] = direction.x, p.direction[1] = direction.y, p.direction[2] = direction.z;
        p.range = l.range;
        p.falloff = l.falloff;
        p.attenuation[0] = l.attenuation0, p.attenuation[1] = l.attenuation1, p.attenuation[2] = l.attenuation2;
        p.theta = l.theta;
        p.phi = l.phi;
        // Fields that mean nothing for a light type get fixed values here, overriding the copies
        // above. Only a point light keeps its own attenuation, and only a spot keeps both position
        // and direction.
        switch (l.type) {
            case gpu::light_type::point:
                p.direction[0] = p.direction[1] = p.direction[2] = 0;
                p.range = 1;
                p.falloff = p.theta = p.phi = 0;
                break;
            case gpu::light_type::spot:
                p.attenuation[0] = 1, p.attenuation[1] = p.attenuation[2] = 0;
                break;
            case gpu::light_type::directional:
                p.position[0] = p.position[1] = p.position[2] = 0;
                p.range = p.falloff = 0;
                p.attenuation[0] = 1, p.attenuation[1] = p.attenuation[2] = 0;
                // A directional light has no cone, so theta and phi carry the lighting state
                // instead: 1 and 0 when it is on, 0 and 1 when it is off.
                p.theta = lighting ? 1.0f : 0.0f;
                p.phi = lighting ? 0.0f : 1.0f;
                break;
            default:
                break;
        }
    }
}

hresult_t SelectFieldTechnique(std::int32_t id) {
    FieldEffect* f = FieldShared().field_effect;
    platform::effect::effect_t* fx = field_shadow_field_effect();
    if (!fx || id < 0 || id > 9) return gpu::e_fail;
    // Stored before the lookup, because SetFieldMaterialParams picks its parameters by this
    // number; it therefore changes even when the effect lacks the technique.
    f->technique = id;
    const int index = fx->find_technique(FieldTechniqueNames[id]);
    if (index < 0) {
        // Asked for again with every piece of every frame: said once per
        // effect file and technique.
        static std::set<std::u16string> said;
        const std::u16string name = platform::text::utf8_to_utf16(FieldTechniqueNames[id]);
        if (said.insert(f->effect->source_path.value_or(u"") + u"|" + name).second)
            DebugPrintW(u"%S: %S \"%s\"", "SelectFieldTechnique", HResultName(gpu::e_fail), name);
        return gpu::e_fail;
    }
    // The technique must be chosen before Begin, which starts the one that is current.
    // EndFieldEffect is the matching end.
    fx->set_technique(std::uint32_t(index));
    return f->effect->Begin();
}

void SetFieldCommonParams() {
    platform::effect::effect_t* fx = field_shadow_field_effect();
    gpu::device_t* device = shell::GetD3DDevice();
    if (!fx || !device) return;
    const matrix_t world_view = device_transform(*device, gpu::ts::world) * device_transform(*device, gpu::ts::view);
    fx->set_matrix("mWV", world_view);
    fx->set_matrix("mP", device_transform(*device, gpu::ts::projection));
    matrix_t inverse = matrix_t::identity();
    pm::inverse(world_view, inverse);
    // The camera sits at the origin of view space, so the inverse of world and view takes it into
    // the piece's own space, where the packed lights are too. Example: an identity world and a
    // view that shifts z by 10 put the eye at (0, 0, -10).
    const pm::vector4_t eye = pm::transform(pm::vector4_t{0, 0, 0, 1}, inverse);
    fx->set_vector("vEyePos", &eye.x, 4);

    const bool lighting = field_shadow_render_state(*device, gpu::rs::lighting) != 0;
    float ambient[4] = {0, 0, 0, 0};
    if (lighting) {
        const std::uint32_t c = field_shadow_render_state(*device, gpu::rs::ambient);
        // The state is a packed ARGB colour. Example: 0xFF804020 gives about 0.50, 0.25 and 0.13;
        // the alpha byte is not used and the fourth value stays 0.
        ambient[0] = float((c >> 16) & 0xFF) / 255.0f;
        ambient[1] = float((c >> 8) & 0xFF) / 255.0f;
        ambient[2] = float(c & 0xFF) / 255.0f;
    }
    fx->set_vector("AmbientColor", ambient, 4);

    PackedLight lights[8];
    PackFieldLights(lights);
    // Copied as raw bytes, so the field order and the 104-byte size of PackedLight must match the
    // layout the effect declares.
    fx->set_value("LightObj", lights, sizeof lights);
    // The slots of the lights that are on, so that the effect loops over
    // them alone.
    std::int32_t count = 0;
    // One hexadecimal digit per light that is on, lowest first. Example: lights 0, 2 and 5 give
    // 0x520 with a count of 3. Eight digits fill the 32 bits exactly. The count is needed because
    // slot 0 looks the same as an empty digit.
    std::uint32_t slots = 0;
    for (std::uint32_t i = 0; i < 8; ++i)
        if (lights[i].type >= gpu::light_type::point && lights[i].type <= gpu::light_type::directional)
            slots |= i << (4 * count++);
    fx->set_int("LightCount", count);
    fx->set_int("LightSlots", std::int32_t(slots));

    gpu::material_t material;
    device->get_material(material);
    // The material also goes over as raw bytes: four colours of 16 bytes and the power make 68,
    // and a changed layout should stop the build.
    static_assert(sizeof(gpu::material_t) == 68);
    fx->set_value("Material", &material, sizeof material);
    float specular[4] = {0, 0, 0, 0};
    float power = 0;
    if (lighting) {
        specular[0] = material.specular.r, specular[1] = material.specular.g, specular[2] = material.specular.b;
        power = material.power;
    }
    fx->set_vector("LightSpecular", specular, 4);
    fx->set_float("Power", power);

    float fog[4] = {0, 0, 0, 0};
    if (field_shadow_render_state(*device, gpu::rs::fogenable)) {
        const float start = float_bits(field_shadow_render_state(*device, gpu::rs::fogstart));
        const float end = float_bits(field_shadow_render_state(*device, gpu::rs::fogend));
        // Linear fog as a sum: the factor at depth z is fog[0] + fog[1] * z. Example: start 100
        // and end 300 give 1.5 and -0.005, so the factor is 1 at 100, 0.5 at 200 and 0 at 300.
        // With fog off all four values stay 0.
        fog[0] = end / (end - start);
        fog[1] = -1.0f / (end - start);
    }
    fx->set_vector("vFog", fog, 4);
}

void SetFieldMaterialParams(D3DTexture* texture, D3DTexture* second, D3DTexture* reflection, D3DTexture* cube,
                            D3DTexture* under, float a, float b, float c, float d, double time) {
    FieldEffect* f = FieldShared().field_effect;
    platform::effect::effect_t* fx = field_shadow_field_effect();
    gpu::device_t* device = shell::GetD3DDevice();
    if (!fx || !device) return;
    // The pass opens with the first piece after SelectFieldTechnique and stays open for later
    // ones, so several pieces can share one technique; EndFieldEffect closes it.
    if (!f->pass_begun) {
        f->pass_begun = true;
        fx->begin_pass(0);
    }
    SetFieldCommonParams();
    fx->set_texture("DecaleTex", device_texture(texture));
    fx->set_matrix("mTex0", stage_texture_transform(*device, 0));
    fx->set_matrix("mTex1", stage_texture_transform(*device, 1));
    // The meaning of a to d depends on the technique: for grass they are the two sways, speed and
    // randomness, while techniques 3 to 9 read a as the reflection wave, b as the under-water wave
    // and c as the height scale, and leave d unused.
    switch (f->technique) {
        case 0:
        case 1:
        case 2:
            if (second) fx->set_texture("MultiMap", second->texture);
            // A missing texture is not cleared in the effect, which may still hold the one from an
            // earlier piece; the flag tells it whether to use the map.
            fx->set_bool("MultiEnable", second != nullptr);
            if (f->technique == 2) {
                fx->set_float("Time", float(time));
                fx->set_float("GrassU", a);
                fx->set_float("GrassV", b);
                fx->set_float("GrassSpeed", c);
                fx->set_float("GrassRand", d);
                fx->set_bool("FurEnable", false);
            }
            break;
        default: {
            // The water's ripples scroll with the model clock.
            fx->set_float("Time", float(time));
            if (second) fx->set_texture("NormalMap", second->texture);
            if (reflection || cube) fx->set_float("WaterWave", a);
            if (reflection) {
                fx->set_texture("ReflectMap", reflection->texture);
                // The ratio the reflection image is read with: the viewport's
                // height to width, kept in the holder's size words.
                gpu::viewport_t viewport;
                device->get_viewport(viewport);
                f->words[2] = viewport.width;
                f->words[3] = viewport.height;
                // Example: a viewport of 1024 by 768 gives 0.75. A width of zero gives 1 and
                // avoids the division.
                fx->set_float("Aspect", f->words[2] ? float(f->words[3]) / float(f->words[2]) : 1.0f);
            }
            fx->set_bool("ReflectEnable", reflection != nullptr);
            if (cube) fx->set_texture("CubeMap", cube->texture);
            fx->set_bool("CubeEnable", cube != nullptr);
            if (under) {
                fx->set_texture("UnderMap", under->texture);
                fx->set_float("UnderWave", b);
            }
            fx->set_float("HeightScale", c);
            break;
        }
    }
    // The pass is already open, and parameters changed inside an open pass reach the device only
    // through this call; without it the piece would be drawn with the values of the one before.
    fx->commit_changes();
}

hresult_t EndFieldEffect() {
    FieldEffect* f = FieldShared().field_effect;
    platform::effect::effect_t* fx = field_shadow_field_effect();
    if (!fx) return gpu::e_fail;
    // The pass must end before the effect does. Clearing the flag makes the next
    // SetFieldMaterialParams open a new pass; End is called even when no pass was opened, to match
    // the Begin in SelectFieldTechnique.
    if (f->pass_begun) {
        f->pass_begun = false;
        fx->end_pass();
    }
    return f->effect->End();
}

}  // namespace graphics
