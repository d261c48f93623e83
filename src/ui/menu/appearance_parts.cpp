/*
 * Lays out, draws and hit-tests the cursor, scroll bar and scroll arrows of a menu. Rebuild
 * computes quads in local pixels; Draw transforms them by the placement on each call and sends
 * them to the device from the member vertex arrays. The bar's quads and its four rectangles both
 * start from Measure, but a changed length or position reaches the quads only through Rebuild,
 * while the rectangles read it at once. Hits go through one helper that calls the virtual
 * rectangle query. The arrows keep no quads of their own: they set up three images and let one
 * render.
 */
#include "ui/menu/appearance_parts.h"

#include <algorithm>
#include <cmath>

#include "olib/device_guards.h"
#include "olib/graphics_services.h"

namespace menu2 {

namespace gpu = platform::gpu;
namespace math = platform::math;

namespace {

// Truncates before clamping, so a caller that wants rounding adds 0.5 first; 255.5 still ends as
// 255.
std::uint32_t clamp_byte(double v) { return std::uint32_t(std::clamp(std::trunc(v), 0.0, 255.0)); }

// The alpha byte scaled by a factor in 0..1, rounded to nearest.
std::uint32_t scale_alpha(std::uint32_t colour, double factor) {
    // Full alpha at factor 0.5 gives 127.5 + 0.5 = 128, so 0xFF0000A0 becomes 0x800000A0. The
    // colour bits pass through unchanged.
    return clamp_byte(double(colour >> 24) / 255.0 * factor * 255.0 + 0.5) << 24 | (colour & 0xFFFFFFu);
}

// Two triangles per quad, for all three quads a bar can have.
constexpr std::array<std::uint16_t, 18> bar_indices{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 8, 9, 10, 10, 11, 8};

// Whether the point lies in the rectangle the (virtual) query answers: left
// and top inclusive, right and bottom exclusive.
template <typename T>
bool hit(T& self, void (T::*query)(rect_f&, const SPlacement&), const point2_t& p, const SPlacement& placement) {
    rect_f r;
    (self.*query)(r, placement);
    // The half-open test means a rectangle with no width or height is never hit, and two
    // rectangles sharing an edge do not both claim a point on it.
    return r.left <= p.x && r.top <= p.y && p.x < r.right && p.y < r.bottom;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursor

CCursorAppearance::CCursorAppearance(float w, float h) : width(w), height(h) {}

void CCursorAppearance::SetSize(float w, float h) {
    if (dirty || width != w || height != h) {
        width = w;
        height = h;
        dirty = true;
    }
}

CStandardCursorAppearance::CStandardCursorAppearance(float w, float h) : CCursorAppearance(w, h) {}

CStandardCursorAppearance::~CStandardCursorAppearance() {
    // Out of the registry before the bases go, so no frame advances a
    // half-destroyed cursor.
    CAdvancables::Instance().Unregister(this);
}

std::uint32_t CStandardCursorAppearance::StateColour() const {
    // The fallback 0 has no alpha, which makes Draw return early, so an unknown state hides the
    // cursor instead of reading past the array.
    return state >= 0 && state < std::int32_t(state_colours.size()) ? state_colours[std::size_t(state)] : 0u;
}

void CStandardCursorAppearance::Rebuild() {
    const float r = Snap(width), b = Snap(height);
    // Edges lie half a pixel before whole coordinates because Direct3D 9 style rasterising puts
    // pixel centres on whole numbers. The corners run round the rectangle from the top left, the
    // order the triangle fan in Draw needs.
    corners = {{{-0.5f, -0.5f, 0}, {r, -0.5f, 0}, {r, b, 0}, {-0.5f, b, 0}}};
}

// Needed after a change of state or of the steady flag: while steady, Draw reuses these corner
// colours and does not refill them. A steady cursor that was never restarted still has zero
// colours and draws nothing.
void CStandardCursorAppearance::Restart() {
    pulse_time = 0;
    corner_colours.fill(StateColour());
}

// The look repeats every π/2 seconds, about 1.57, because Draw takes the absolute value of the
// cosine. It first fades out completely at π/4, about 0.79 seconds.
void CStandardCursorAppearance::Advance(double dt) { pulse_time += dt; }

void CStandardCursorAppearance::Draw(const SPlacement& placement) {
    const std::uint32_t c = StateColour();
    // Written as a negated comparison so that a NaN alpha is rejected along with zero and negative
    // ones.
    if (!(placement.alpha > 0) || (c >> 24) == 0) return;
    if (!steady) corner_colours.fill(scale_alpha(c, std::fabs(std::cos(2.0 * pulse_time))));
    // Both places that set the corner colours fill all four alike, so the first corner speaks for
    // the rest. Leaving here at the bottom of a pulse spares the device calls.
    if ((corner_colours[0] >> 24) == 0) return;
    gpu::device_t* device = orvik::graphic::Device();
    if (!device) return;

    // Must stay in scope until the draw call below has been made.
    orvik::graphic::render_state_guard_t blend(gpu::rs::destblend, dest_blend);
    device->set_fvf(orvik::widget::fvf_vertex);
    device->set_texture(0, nullptr);
    const math::matrix_t& m = *placement.GetMatrix();
    for (std::size_t k = 0; k < 4; ++k) {
        const math::vector3_t p = math::transform_coord(corners[k], m);
        vertices[k].x = p.x;
        vertices[k].y = p.y;
        vertices[k].z = p.z;
        // Fades the pulsed colour a second time by the placement: alpha 128 at 0.5 gives 64. From
        // 1 upwards the colour is taken as it is, so a larger alpha cannot brighten the cursor.
        vertices[k].color = placement.alpha < 1 ? scale_alpha(corner_colours[k], placement.alpha) : corner_colours[k];
    }
    device->draw_primitive_up(gpu::pt::trianglefan, 2, vertices.data(), sizeof(orvik::widget::vertex_t));
}

// ---------------------------------------------------------------------------
// Scroll bar

CScrollBarAppearance::CScrollBarAppearance(float l, std::int32_t o) : orientation(o), length(l) {}

bool CScrollBarAppearance::HitThumb(const point2_t& point, const SPlacement& placement) {
    return hit(*this, &CScrollBarAppearance::GetThumbRect, point, placement);
}
bool CScrollBarAppearance::HitTrack(const point2_t& point, const SPlacement& placement) {
    return hit(*this, &CScrollBarAppearance::GetTrackRect, point, placement);
}
// With the thumb at the start of the track this rectangle has no extent along the bar, so no point
// hits it.
bool CScrollBarAppearance::HitBeforeThumb(const point2_t& point, const SPlacement& placement) {
    return hit(*this, &CScrollBarAppearance::GetBeforeThumbRect, point, placement);
}
bool CScrollBarAppearance::HitAfterThumb(const point2_t& point, const SPlacement& placement) {
    return hit(*this, &CScrollBarAppearance::GetAfterThumbRect, point, placement);
}

CStandardScrollBarAppearance::CStandardScrollBarAppearance(float l, std::int32_t o, point2_t off,
                                                           std::array<float, 4> m)
    : CScrollBarAppearance(l, o), offset(off), margins(m), picture(GetSharedFrameImage(frame_scroll_bar)) {}

// For length 200, fraction 0.25, range 0..100 and position 40, the thumb is 50 long, 150 stays
// free and the thumb starts at 40 × 150 / 100 = 60. The position is not clamped here, so one
// outside the range puts the thumb outside the track.
SScrollBarMeasures CStandardScrollBarAppearance::Measure() const {
    SScrollBarMeasures s;
    s.thumb_length = length * thumb_fraction;
    s.free_length = length - s.thumb_length;
    // Widened first, since the difference of two 32-bit limits can overflow 32 bits.
    const std::int64_t range = std::int64_t(range_maximum) - range_minimum;
    // An empty range has nowhere to scroll: the thumb stays at the start.
    if (range != 0) s.thumb_start = float(std::int64_t(position) - range_minimum) * s.free_length / float(range);
    if (picture) {
        s.half_width = float(picture->image_width) * 0.5f;
        s.half_height = float(picture->image_height) * 0.5f;
    }
    return s;
}

// Called by both the rectangles and Rebuild, so hits are right even before the first Rebuild.
// Whoever changes the orientation must also set the flag, or the old turn stays in use.
void CStandardScrollBarAppearance::UpdateRotation() {
    if (!orientation_changed) return;
    orientation_changed = false;
    rotation = orientation == 1 ? math::rotation_z(-1.5707964f) : math::matrix_t::identity();
}

void CStandardScrollBarAppearance::AlongRect(rect_f& out, const SPlacement& placement, float a0,
                                             float a1) {
    UpdateRotation();
    const SScrollBarMeasures s = Measure();
    // The bar's own turn comes first and the placement second, so the bar turns about its own
    // origin and not about the screen's.
    const math::matrix_t m = rotation * *placement.GetMatrix();
    const math::vector3_t p0 = math::transform_coord(math::vector3_t{-s.half_width * margins[0], a0, 0}, m);
    const math::vector3_t p1 = math::transform_coord(math::vector3_t{s.half_width * margins[2], a1, 0}, m);
    // The quarter turn of a horizontal bar can swap the order of the two corners, hence the
    // minimum and maximum.
    out.left = std::min(p0.x, p1.x);
    out.top = std::min(p0.y, p1.y);
    out.right = std::max(p0.x, p1.x);
    out.bottom = std::max(p0.y, p1.y);
}

void CStandardScrollBarAppearance::GetThumbRect(rect_f& out, const SPlacement& placement) {
    const SScrollBarMeasures s = Measure();
    AlongRect(out, placement, s.thumb_start - s.half_height * margins[1],
              s.thumb_start + s.thumb_length + s.half_height * margins[3]);
}
void CStandardScrollBarAppearance::GetTrackRect(rect_f& out, const SPlacement& placement) {
    const SScrollBarMeasures s = Measure();
    AlongRect(out, placement, -s.half_height * margins[1], length + s.half_height * margins[3]);
}
// Uses the same edge expression as the thumb's start, and GetAfterThumbRect the one for its end,
// so the three pieces tile the track without gaps. In the Measure example with half height 8 and
// margins of 1 they are -8..52, 52..118 and 118..208.
void CStandardScrollBarAppearance::GetBeforeThumbRect(rect_f& out, const SPlacement& placement) {
    const SScrollBarMeasures s = Measure();
    AlongRect(out, placement, -s.half_height * margins[1], s.thumb_start - s.half_height * margins[1]);
}
void CStandardScrollBarAppearance::GetAfterThumbRect(rect_f& out, const SPlacement& placement) {
    const SScrollBarMeasures s = Measure();
    AlongRect(out, placement, s.thumb_start + s.thumb_length + s.half_height * margins[3],
              length + s.half_height * margins[3]);
}

void CStandardScrollBarAppearance::Rebuild() {
    // Cleared before the early return, so a bar without a picture has nothing left over for Draw.
    quad_count = 0;
    if (!picture || !picture->texture) return;
    const SScrollBarMeasures s = Measure();
    const float tw = float(picture->image_width), th = float(picture->image_height);
    const float hw = tw * 0.5f, hh = th * 0.5f;
    // Centred across the axis on the offset.
    const float ox = offset.x - std::trunc(hw * 0.5f), oy = offset.y;

    // Appends one upright quad with its texture coordinates. Vertex positions are left to Draw,
    // which fills them from the corners. The arrays hold twelve entries, so a Rebuild may call
    // this three times at most.
    auto quad = [&](float a, float w, float along, float uo, float vo, float du, float dv) {
        const float x0 = std::trunc(ox + 0.5f), y0 = std::trunc(a + oy + 0.5f);
        const float l = x0 - 0.5f, r = Snap(x0 + w), t = y0 - 0.5f, b = Snap(y0 + along);
        const std::size_t n = std::size_t(quad_count) * 4;
        corners[n + 0] = {l, t, 0};
        corners[n + 1] = {r, t, 0};
        corners[n + 2] = {r, b, 0};
        corners[n + 3] = {l, b, 0};
        const float uv[4][2] = {{uo, vo}, {uo + du, vo}, {uo + du, vo + dv}, {uo, vo + dv}};
        for (std::size_t k = 0; k < 4; ++k) {
            vertices[n + k].u = uv[k][0];
            vertices[n + k].v = uv[k][1];
            vertices[n + k].color = 0xFFFFFFFFu;
        }
        ++quad_count;
    };

    float t = 0;
    // A thumb that rounds to zero pixels is skipped: 0.4 gives none, 0.5 gives one pixel. Then t
    // stays 0 and the two caps meet at the thumb's start. The texture height used is capped: in a
    // 64-texel picture a 10-pixel thumb takes 11 rows, while a 50-pixel one takes 30 and is
    // stretched.
    if (s.thumb_length > 0 && std::trunc(s.thumb_length + 0.5f) > 0) {
        t = std::trunc(s.thumb_length + 0.5f);
        // The right half from texel row 1, stretched over the thumb.
        quad(s.thumb_start, hw, t, 0.5f, 1.0f / th, 0.5f, std::min(std::trunc(hh - 2.5f) / th, t / th) + 1.0f / th);
    }
    // A quarter of the picture's height, the same share the caps take in texture space, so they
    // are not stretched along the bar. They lie outside the thumb: with 64 texels and the thumb at
    // 0, the head cap covers -16..0.
    const float q = hh * 0.5f;
    quad(s.thumb_start - q, hw, q, 0, 0, 0.5f, 0.25f);  // head cap, ending at the thumb
    quad(s.thumb_start + t, hw, q, 0, 0.25f, 0.5f, 0.25f);  // tail cap, after it

    // The turn comes last because the quads are laid out and snapped upright. The corners then
    // stay in local space, ready for any placement.
    UpdateRotation();
    for (std::size_t k = 0; k < std::size_t(quad_count) * 4; ++k) corners[k] = math::transform_coord(corners[k], rotation);
}

void CStandardScrollBarAppearance::Draw(const SPlacement& placement) {
    if (quad_count == 0 || !(placement.alpha > 0) || !picture || !picture->texture) return;
    gpu::device_t* device = orvik::graphic::Device();
    if (!device) return;
    device->set_texture(0, picture->texture);
    device->set_fvf(orvik::widget::fvf_textured_vertex);
    const math::matrix_t& m = *placement.GetMatrix();
    const std::uint32_t colour = VertexAlphaColor(placement.alpha);
    const std::size_t n = std::size_t(quad_count) * 4;
    // Texture coordinates remain from Rebuild; position and colour are rewritten on each draw,
    // leaving the corners untouched for the next one.
    for (std::size_t k = 0; k < n; ++k) {
        const math::vector3_t p = math::transform_coord(corners[k], m);
        vertices[k].x = p.x;
        vertices[k].y = p.y;
        vertices[k].z = p.z;
        vertices[k].color = colour;
    }
    // Quads are stored from the front, so a shorter bar uses just the first indices: two quads
    // mean 8 vertices and 4 triangles.
    device->draw_indexed_primitive_up(gpu::pt::trianglelist, 0, std::uint32_t(n), std::uint32_t(quad_count) * 2,
                                      bar_indices.data(), gpu::fmt::index16, vertices.data(),
                                      sizeof(orvik::widget::textured_vertex_t));
}

// ---------------------------------------------------------------------------
// Buttons

bool CButtonAppearance::HitTest(const point2_t& point, const SPlacement& placement) {
    return hit(*this, &CButtonAppearance::GetRect, point, placement);
}

CStandardButtonAppearance::CStandardButtonAppearance(std::int32_t kind) { SetKind(kind); }

void CStandardButtonAppearance::Draw(const SPlacement& placement) {
    if (state_index >= 0 && state_index < std::int32_t(images.size())) images[std::size_t(state_index)].Render(placement);
}

void CStandardButtonAppearance::GetRect(rect_f& out, const SPlacement& placement) {
    // Measured on look 0, which is not nudged, so the area that can be hit stays put while another
    // look is shown.
    const CImageAppearance& i = images[0];
    out = placement.TransformRect({i.x, i.y}, {i.source.right - i.source.left, i.source.bottom - i.source.top});
}

void CStandardButtonAppearance::SetKind(std::int32_t kind) {
    // Relies on up and right being the lowest and highest kinds.
    if (kind < up || kind > right) return;
    texture_ptr picture = GetSharedFrameImage(kind == up || kind == down ? frame_scroll_bar : frame_scroll_button);
    if (!picture) return;
    const float tw = float(picture->image_width), th = float(picture->image_height);
    const float hw = tw * 0.5f, hh = th * 0.5f;
    // Each region inset by one texel, so the filter never reaches a neighbour.
    rect_f source;
    // For a 64 × 64 picture, down gives {1, 33, 31, 63}, a 30 × 30 arrow placed at -15, -15 below.
    // Left and right take the full height, so theirs is 30 × 62.
    switch (kind) {
    case up: source = {hw + 1, hh + 1, tw - 1, th - 1}; break;
    case down: source = {1, hh + 1, hw - 1, th - 1}; break;
    case left: source = {1, 1, hw - 1, th - 1}; break;
    default: source = {hw + 1, 1, tw - 1, th - 1}; break;
    }
    for (CImageAppearance& i : images) {
        i.SetTexture(picture);
        i.dirty = true;
        i.whole_image = false;
        i.source = source;
    }
    const float ox = -(source.right - source.left) * 0.5f, oy = -(source.bottom - source.top) * 0.5f;
    // Look 1 one pixel right and two down, look 2 one left and two up.
    const point2_t positions[3] = {{ox, oy}, {ox + 1, oy + 2}, {ox - 1, oy - 2}};
    for (std::size_t k = 0; k < images.size(); ++k) {
        CImageAppearance& i = images[k];
        if (i.dirty || i.x != positions[k].x || i.y != positions[k].y) {
            i.x = positions[k].x;
            i.y = positions[k].y;
            i.dirty = true;
        }
    }
}

}  // namespace menu2
