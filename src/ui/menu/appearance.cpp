/*
 * Draws menu pictures and frames as textured quads whose positions are worked out on the CPU.
 * Setters mark an appearance dirty; Render then rebuilds its local corners and texture coordinates
 * once and calls Draw, which puts the corners through a placement's matrix into the vertices,
 * writes the alpha and submits them. Because the local corners survive a draw, one built look can
 * be drawn again at another place without a rebuild. The appearances share one identity matrix
 * recognised by its address, one metrics table read on first use, and a weak cache of frame
 * pictures. Draw relies on Rebuild having run, and a changed placement needs its matrix pointer
 * cleared first.
 */
#include "ui/menu/appearance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

#include "app/d3d_application.h"
#include "files/binvalue.h"
#include "files/file_names.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"

namespace menu2 {

namespace gpu = platform::gpu;
namespace pmath = platform::math;

namespace {

constexpr std::int32_t main_frame_file_id = 4;
constexpr std::int32_t frame_picture_file_id = 17;
constexpr std::uint32_t white = 0xFFFFFFFFu;

// Both counters are plain integers changed without a lock, so appearances have to be created and
// destroyed on one thread.
std::int32_t live_appearances = 0;
std::int32_t last_serial = 0;

// Goes through int32, so a huge value saturates and a NaN becomes 0. The cut is toward zero:
// Trunc(x + 0.5f) turns 7.6 into 8 but -7.6 into -7.
float Trunc(float x) { return static_cast<float>(TruncToInt(x)); }

// Writes the corners in the order top-left, top-right, bottom-right, bottom-left. The batch
// indices (0, 1, 2, 2, 3, 0) and the image's triangle fan both depend on that order. Vertex
// positions are left alone here, because TransformCorners fills them at each draw.
void SetQuad(point3_t* corners, textured_vertex_t* vertices, float x0, float y0, float x1, float y1, float u0,
             float v0, float u1, float v1) {
    const point3_t c[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    const float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        corners[i] = c[i];
        vertices[i].u = u[i];
        vertices[i].v = v[i];
        vertices[i].color = white;
    }
}

// Local corners into the vertices' positions; rhw, colour and texture
// coordinates stay.
void TransformCorners(const point3_t* corners, textured_vertex_t* vertices, std::size_t count,
                      const SPlacement& placement) {
    const matrix_t& m = *placement.GetMatrix();
    // Compares addresses, not values: an equal matrix stored elsewhere takes the multiplying path
    // and ends at the same positions.
    const bool identity = &m == &SharedIdentity();
    for (std::size_t i = 0; i < count; ++i) {
        const point3_t p = identity ? corners[i] : pmath::transform_coord(corners[i], m);
        vertices[i].x = p.x;
        vertices[i].y = p.y;
        vertices[i].z = p.z;
    }
}

// Overwrites the whole colour at each draw, so the white set by SetQuad lasts only until then and
// no alpha carries over from the previous draw.
void SetVertexAlpha(textured_vertex_t* vertices, std::size_t count, float alpha) {
    const std::uint32_t colour = VertexAlphaColor(alpha);
    for (std::size_t i = 0; i < count; ++i) vertices[i].color = colour;
}

// A handle can exist without a device texture inside it, so both are tested before anything is
// bound.
bool HasDeviceTexture(const texture_ptr& t) { return t && t->texture; }

// Dereferences without a test, like PictureHeight; callers check the pointer first.
float PictureWidth(const texture_ptr& t) { return static_cast<float>(t->image_width); }
float PictureHeight(const texture_ptr& t) { return static_cast<float>(t->image_height); }

}  // namespace

// --- placement ---

const matrix_t& SharedIdentity() {
    // Built on first call, so a placement constructed during static initialisation can already
    // point at it. Its address is the mark of "no transform", which is why callers take a
    // reference and must not copy it when they want that shortcut.
    static const matrix_t identity = matrix_t::identity();
    return identity;
}

SPlacement::SPlacement(const SPlacement& other)
    : x(other.x), y(other.y), scale(other.scale), alpha(other.alpha), matrix(other.matrix) {
    // Without the redirect the copy would point into the source and dangle once the source is
    // gone. Other pointers, such as the shared identity or null, are copied as they are; null
    // makes the copy build its matrix on demand.
    matrix_pointer = other.matrix_pointer == &other.matrix ? &matrix : other.matrix_pointer;
}

SPlacement& SPlacement::operator=(const SPlacement& other) {
    if (this == &other) return *this;
    x = other.x;
    y = other.y;
    scale = other.scale;
    alpha = other.alpha;
    matrix = other.matrix;
    matrix_pointer = other.matrix_pointer == &other.matrix ? &matrix : other.matrix_pointer;
    return *this;
}

// Returns the cached pointer without looking at x, y or scale, so a change to them goes unnoticed
// until matrix_pointer is cleared. The result may point into this placement and is valid no longer
// than it. The cache is written from a const method, so one placement must not be used from two
// threads at once.
const matrix_t* SPlacement::GetMatrix() const {
    if (matrix_pointer != nullptr) return matrix_pointer;
    if (x == 0 && y == 0 && scale == 1.0f) {
        matrix_pointer = &SharedIdentity();
    } else {
        // Scales first and moves second: with scale 2 and x 10, a corner at 3 lands at 3 * 2 + 10
        // = 16. The offset itself is not scaled.
        matrix = pmath::scaling(scale, scale, 1.0f) * pmath::translation(x, y, 0.0f);
        matrix_pointer = &matrix;
    }
    return matrix_pointer;
}

rect_f SPlacement::TransformRect(point2_t origin, point2_t size) const {
    const matrix_t& m = *GetMatrix();
    // The address test is the cheap one; the value test also catches an identity held in another
    // matrix. For the other path, origin (0, 0) and size (100, 50) at scale 2, x 10, y 20 give
    // (10, 20, 210, 120).
    if (&m == &SharedIdentity() || m == SharedIdentity())
        return {origin.x, origin.y, origin.x + size.x, origin.y + size.y};
    const point3_t a = pmath::transform_coord(point3_t{origin.x, origin.y, 0}, m);
    const point3_t b = pmath::transform_coord(point3_t{origin.x + size.x, origin.y + size.y, 0}, m);
    return {a.x, a.y, b.x, b.y};
}

std::uint32_t VertexAlphaColor(float alpha) {
    // Written as a negated comparison so that a NaN also ends here and counts as fully
    // transparent.
    if (!(alpha > 0.0f)) return 0x00FFFFFFu;
    if (alpha >= 1.0f) return white;
    // An alpha of 0.5 gives trunc(127.5 + 0.5) = 128, so the colour becomes 0x80FFFFFF.
    const std::int32_t a = std::clamp(TruncToInt(alpha * 255.0f + 0.5f), 0, 255);
    // The cast to unsigned comes before the shift, because an alpha of 128 or more would reach the
    // sign bit of a signed integer.
    return static_cast<std::uint32_t>(a) << 24 | 0xFFFFFFu;
}

void DrawQuadBatch(const texture_ptr& texture, std::int32_t count, const point3_t* corners,
                   textured_vertex_t* vertices, const std::uint16_t* indices, const SPlacement& placement) {
    // A negative count, an empty texture and a NaN alpha all stop here, before the device is
    // touched. The count must not exceed what the caller's arrays hold, since nothing below checks
    // it.
    if (count <= 0 || !(placement.alpha > 0.0f) || !HasDeviceTexture(texture)) return;
    gpu::device_t* d = orvik::graphic::Device();
    if (d == nullptr) return;
    // Four vertices and two triangles per quad: a count of 2 sends 8 vertices and 4 triangles,
    // read through 12 indices. The vertex format is not set here, so the caller sets it first, as
    // the frame's Draw does.
    const std::size_t n = 4 * static_cast<std::size_t>(count);
    d->set_texture(0, texture->texture);
    TransformCorners(corners, vertices, n, placement);
    SetVertexAlpha(vertices, n, placement.alpha);
    d->draw_indexed_primitive_up(gpu::pt::trianglelist, 0, static_cast<std::uint32_t>(n),
                                 2 * static_cast<std::uint32_t>(count), indices, gpu::fmt::index16, vertices,
                                 sizeof(textured_vertex_t));
}

// --- base ---

CAppearance::CAppearance() : serial(++last_serial) { ++live_appearances; }

CAppearance::~CAppearance() {
    // Numbers restart only when nothing lives, so living appearances keep distinct serials. With
    // serials 1 to 3 given out and two of them destroyed, the next one still gets 4.
    if (--live_appearances == 0) last_serial = 0;
}

void CAppearance::Render(const SPlacement& placement) {
    if (dirty) {
        // Cleared before the rebuild, so a Rebuild that marks the appearance dirty again gets
        // another one at the next Render.
        dirty = false;
        Rebuild();
    }
    Draw(placement);
}

std::int32_t CAppearance::LiveCount() { return live_appearances; }
std::int32_t CAppearance::LastSerial() { return last_serial; }

// --- image ---

CImageAppearance::~CImageAppearance() = default;

bool CImageAppearance::SetImage(const texture_ptr& image, const rect_f* source_rect) {
    // A texture of no size has no texel scale; it is refused like one
    // without a device texture.
    if (HasDeviceTexture(image) && image->level_width > 0 && image->level_height > 0) {
        device_texture = image->texture;
        texture = image;
        // Texture coordinate per picture pixel, so that source rectangles can be given in picture
        // pixels. A 100 pixel wide picture whose content fills 128 of 256 level texels gives 128 /
        // 256 / 100 = 0.005; its right edge at 100 then maps to 0.5, where the content ends.
        const float u = static_cast<float>(image->content_width) / static_cast<float>(image->level_width) /
                        PictureWidth(image);
        const float v = static_cast<float>(image->content_height) / static_cast<float>(image->level_height) /
                        PictureHeight(image);
        // A content size of 0 would make the scale 0; the smallest normal float keeps it positive.
        texel_u = std::max(u, FLT_MIN);
        texel_v = std::max(v, FLT_MIN);
        dirty = true;
        if (source_rect != nullptr) {
            source = *source_rect;
            whole_image = false;
        } else {
            source = {0, 0, PictureWidth(image), PictureHeight(image)};
            whole_image = true;
        }
        return true;
    }
    // A refused null image leaves the device texture as it was, while any other refused image
    // drops it. Neither case touches texture or dirty; SetTexture clears both pointers itself.
    if (image) device_texture.reset();
    whole_image = true;
    source = {};
    texel_u = texel_v = 1.0f;
    return false;
}

void CImageAppearance::SetTexture(const texture_ptr& image) {
    dirty = true;
    const rect_f current = source;
    // Passing null for a whole image lets the region follow the new picture's size. A chosen
    // region is kept in pixels even if the new picture has another size. A refusal resets
    // whole_image, so the chosen region is lost and the next accepted picture is shown whole.
    if (!SetImage(image, whole_image ? nullptr : &current)) {
        device_texture.reset();
        texture.reset();
    }
}

void CImageAppearance::Rebuild() {
    if (!device_texture) return;
    const float px = Trunc(x + 0.5f), py = Trunc(y + 0.5f);
    // The quad takes the source region's size in pixels, one to one; any scaling comes from the
    // placement. With x 10 and a region 32 wide, px is 10, the left edge is 9.5 and the right edge
    // is Snap(42) = 41.5, exactly 32 apart.
    SetQuad(corners.data(), vertices.data(), px - 0.5f, py - 0.5f, Snap(source.right - source.left + px),
            Snap(source.bottom - source.top + py), texel_u * source.left, texel_v * source.top,
            texel_u * source.right, texel_v * source.bottom);
}

void CImageAppearance::Draw(const SPlacement& placement) {
    if (!device_texture || !(placement.alpha > 0.0f)) return;
    gpu::device_t* d = orvik::graphic::Device();
    if (d == nullptr) return;
    // Sets the vertex format itself, unlike DrawQuadBatch, but leaves filter and addressing modes
    // as the device has them.
    d->set_fvf(fvf_textured_vertex);
    d->set_texture(0, device_texture);
    TransformCorners(corners.data(), vertices.data(), 4, placement);
    SetVertexAlpha(vertices.data(), 4, placement.alpha);
    d->draw_primitive_up(gpu::pt::trianglefan, 2, vertices.data(), sizeof(textured_vertex_t));
}

// --- frame ---

CFrameAppearance::CFrameAppearance(float w, float h)
    : width(w), height(h), scale(static_cast<float>(DisplayScale)) {}

void CFrameAppearance::SetScale(float value) {
    if (dirty || value != scale) {
        scale = value;
        dirty = true;
    }
}

void CFrameAppearance::SetAlpha(float value) {
    if (dirty || value != alpha) {
        alpha = value;
        dirty = true;
    }
}

// Applies the placement but not the frame's own scale, which affects the border and not the
// content size.
void CFrameAppearance::GetInnerRect(rect_f& out, const SPlacement& placement) const {
    out = placement.TransformRect({0, 0}, {width, height});
}

void CFrameAppearance::SetSize(float w, float h) {
    if (dirty || w != width || h != height) {
        width = w;
        height = h;
        dirty = true;
    }
}

// --- standard frame ---

CStandardFrameAppearance::CStandardFrameAppearance(float w, float h)
    : CFrameAppearance(w, h), main_frame(GetMainFrameTable()) {
    AcquireSharedFrameImages(centre.texture, sides.texture, top_bottom.texture, corners.texture);
}

CStandardFrameAppearance::CStandardFrameAppearance(texture_ptr centre_picture, texture_ptr sides_picture,
                                                   texture_ptr top_bottom_picture, texture_ptr corners_picture,
                                                   float w, float h)
    : CFrameAppearance(w, h), main_frame(GetMainFrameTable()) {
    // Any picture may be empty; Rebuild then gives that piece a count of 0. Replacing a batch's
    // texture later needs dirty set, since the texture coordinates are derived from the picture's
    // size.
    centre.texture = std::move(centre_picture);
    sides.texture = std::move(sides_picture);
    top_bottom.texture = std::move(top_bottom_picture);
    corners.texture = std::move(corners_picture);
}

CStandardFrameAppearance::~CStandardFrameAppearance() = default;

void CStandardFrameAppearance::LoadFrameImages(texture_ptr& centre_picture, texture_ptr& sides_picture,
                                               texture_ptr& top_bottom_picture, texture_ptr& corners_picture,
                                               const char16_t* prefix) {
    if (prefix == nullptr) {
        AcquireSharedFrameImages(centre_picture, sides_picture, top_bottom_picture, corners_picture);
        return;
    }
    texture_ptr* outputs[4] = {&centre_picture, &sides_picture, &top_bottom_picture, &corners_picture};
    for (int n = 0; n < 4; ++n) {
        if (*outputs[n]) continue;
        // The digit is the picture's role: the prefix "a" loads the top and bottom edges from
        // "a2". A failed load leaves the output empty.
        const std::u16string name = std::u16string(prefix) + static_cast<char16_t>(u'0' + n);
        if (graphics::D3DTexture* loaded = LoadFrameImage(name.c_str())) *outputs[n] = graphics::TakeTexture(loaded);
    }
}

void CStandardFrameAppearance::AcquireSharedFrameImages(texture_ptr& centre_picture, texture_ptr& sides_picture,
                                                        texture_ptr& top_bottom_picture,
                                                        texture_ptr& corners_picture) {
    // Replaces whatever the outputs held, even with an empty pointer when a picture fails to load,
    // unlike the prefix path of LoadFrameImages.
    centre_picture = GetSharedFrameImage(frame_centre);
    sides_picture = GetSharedFrameImage(frame_sides);
    top_bottom_picture = GetSharedFrameImage(frame_top_bottom);
    corners_picture = GetSharedFrameImage(frame_corners);
}

CStandardFrameAppearance::border_size_t CStandardFrameAppearance::GetBorderSize() const {
    border_size_t b;
    // Width and height are settled separately. An override of 0 counts as given, whereas a table
    // entry of 0 means "not given" and leaves the value unset, so that callers fall back to half
    // the picture.
    if (border_width != unset)
        b.x = border_width;
    else if (main_frame[mf_border_width] != 0)
        b.x = main_frame[mf_border_width];
    if (border_height != unset)
        b.y = border_height;
    else if (main_frame[mf_border_height] != 0)
        b.y = main_frame[mf_border_height];
    return b;
}

CStandardFrameAppearance::insets_t CStandardFrameAppearance::GetInsets() const {
    const border_size_t b = GetBorderSize();
    float bx = static_cast<float>(b.x), by = static_cast<float>(b.y);
    if (b.x == unset) {
        // Without a given border, half the picture is used, since one picture holds both opposite
        // borders. The corner picture is preferred and the edge picture stands in for it.
        const texture_ptr& t = corners.texture ? corners.texture : sides.texture;
        bx = t ? PictureWidth(t) * 0.5f : 0.0f;
    }
    if (b.y == unset) {
        const texture_ptr& t = corners.texture ? corners.texture : top_bottom.texture;
        by = t ? PictureHeight(t) * 0.5f : 0.0f;
    }
    // Unlike a border entry, a margin of 0 in the table is used as it is.
    auto margin = [&](std::int32_t override_value, int entry) {
        return static_cast<float>(override_value != unset ? override_value : main_frame[entry]);
    };
    // With border 16 and margin 4 on each side, scale 1 gives 12 - 1 = 11 on the left and 12 on
    // the right; scale 2 gives 23 and 24. The one pixel is taken off after scaling and does not
    // grow with it.
    const float s = scale;
    // Only the left and top give up one pixel: the corners sit on .5
    // coordinates, so the frame's first column and row start a pixel early.
    return {(bx - margin(margin_left, mf_margin_left)) * s - 1.0f,
            (by - margin(margin_top, mf_margin_top)) * s - 1.0f, (bx - margin(margin_right, mf_margin_right)) * s,
            (by - margin(margin_bottom, mf_margin_bottom)) * s};
}

void CStandardFrameAppearance::GetOuterRect(rect_f& out, const SPlacement& placement) const {
    const insets_t in = GetInsets();
    // The insets already contain the frame scale, so it is not applied again. Width 200 with
    // insets 11 and 12 starts at -11 and is 223 wide, ending at 212.
    out = placement.TransformRect({-in.left, -in.top},
                                  {width + in.left + in.right, height + in.top + in.bottom});
}

void CStandardFrameAppearance::Rebuild() {
    const float s = scale;
    // Whole content sizes keep the right and bottom pieces on the same pixel grid as the left and
    // top ones.
    const float w = static_cast<float>(RoundHalfAway(width)), h = static_cast<float>(RoundHalfAway(height));
    const insets_t in = GetInsets();
    const border_size_t b = GetBorderSize();

    // Each batch's count is zeroed before its conditions are tested, so a piece that no longer
    // applies is not drawn from old corners.
    centre.count = 0;
    if (centre.texture) {
        const float tw = PictureWidth(centre.texture), th = PictureHeight(centre.texture);
        const float cw = w + in.left + in.right, ch = h + in.top + in.bottom;
        if (cw > 0 && ch > 0) {
            // The centre spans the content plus the insets, reaching under the border. Its picture
            // repeats every s * tw pixels: 256 pixels of a 64 pixel picture at scale 2 give a
            // coordinate of 2, so two repeats, which need wrap addressing.
            const float ix = Trunc(-in.left + 0.5f), iy = Trunc(-in.top + 0.5f);
            SetQuad(centre.corners.data(), centre.vertices.data(), ix - 0.5f, iy - 0.5f, Snap(ix + cw),
                    Snap(iy + ch), 0, 0, cw / (s * tw), ch / (s * th));
            centre.count = 1;
        }
    }

    // The edges repeat their picture at its own pixel size (without the
    // frame scale), unlike the centre; kept as the look was made for it.
    sides.count = 0;
    if (sides.texture && h > 0) {
        const float tw = PictureWidth(sides.texture), th = PictureHeight(sides.texture);
        // The border is measured in picture pixels: times the scale it is the thickness on screen,
        // divided by the picture's width it is the share of the picture to show.
        const float tb = b.x != unset ? static_cast<float>(b.x) : tw * 0.5f;
        const float thick = tb * s, ue = tb / tw;
        for (int k = 0; k < 2; ++k) {
            // k is 0 for the left edge, which ends at the content, and 1 for the right edge, which
            // starts at it. With thickness 16 and width 200, the left one gets Trunc(-15.5) = -15
            // and spans -15.5 to 0.5; the right one gets 200 and spans 199.5 to 215.5.
            const float x0 = Trunc(static_cast<float>(k - 1) * thick + (k ? w : 0.0f) + 0.5f);
            const float y0 = Trunc(0.5f);
            // The left edge reads the start of the picture and the right edge its end. A border of
            // 16 in a picture 64 wide gives ue 0.25, so the ranges are 0 to 0.25 and 0.75 to 1.
            const float u0 = (1.0f - ue) * static_cast<float>(k);
            // The edge starts half a pixel below its origin so it does not
            // overlap the top corner's last row.
            SetQuad(&sides.corners[4 * k], &sides.vertices[4 * k], x0 - 0.5f, y0 + 0.5f, Snap(x0 + thick),
                    Snap(y0 + h), u0, 0, u0 + ue, h / th);
        }
        sides.count = 2;
    }

    top_bottom.count = 0;
    if (top_bottom.texture && w > 0) {
        const float tw = PictureWidth(top_bottom.texture), th = PictureHeight(top_bottom.texture);
        const float tb = b.y != unset ? static_cast<float>(b.y) : th * 0.5f;
        const float thick = tb * s, ve = tb / th;
        for (int k = 0; k < 2; ++k) {
            // The same scheme turned by a quarter: k picks top or bottom, the thickness runs along
            // y and the picture repeats along x. A border of 8 in a picture 32 high shows v from 0
            // to 0.25 at the top and 0.75 to 1 at the bottom.
            const float y0 = Trunc(static_cast<float>(k - 1) * thick + (k ? h : 0.0f) + 0.5f);
            const float x0 = Trunc(0.5f);
            const float v0 = (1.0f - ve) * static_cast<float>(k);
            SetQuad(&top_bottom.corners[4 * k], &top_bottom.vertices[4 * k], x0 + 0.5f, y0 - 0.5f, Snap(x0 + w),
                    Snap(y0 + thick), 0, v0, w / tw, v0 + ve);
        }
        top_bottom.count = 2;
    }

    corners.count = 0;
    // Corners need no positive width or height, so a frame of size 0 still shows its four corners
    // while its edges are left out.
    if (corners.texture) {
        const float tw = PictureWidth(corners.texture), th = PictureHeight(corners.texture);
        const float cxb = b.x != unset ? static_cast<float>(b.x) : tw * 0.5f;
        const float cyb = b.y != unset ? static_cast<float>(b.y) : th * 0.5f;
        const float cx = cxb * s, cy = cyb * s, ue = cxb / tw, ve = cyb / th;
        // Column first, then row. It fixes which quad of the batch is which corner.
        const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int q = 0; q < 4; ++q) {
            const int kx = order[q][0], ky = order[q][1];
            const float x0 = Trunc(static_cast<float>(kx - 1) * cx + (kx ? w : 0.0f) + 0.5f);
            const float y0 = Trunc(static_cast<float>(ky - 1) * cy + (ky ? h : 0.0f) + 0.5f);
            const float u0 = (1.0f - ue) * static_cast<float>(kx), v0 = (1.0f - ve) * static_cast<float>(ky);
            SetQuad(&corners.corners[4 * q], &corners.vertices[4 * q], x0 - 0.5f, y0 - 0.5f, Snap(x0 + cx),
                    Snap(y0 + cy), u0, v0, u0 + ue, v0 + ve);
        }
        corners.count = 4;
    }
}

void CStandardFrameAppearance::Draw(const SPlacement& placement) {
    gpu::device_t* d = orvik::graphic::Device();
    if (d == nullptr) return;
    // The centre and the edges tile their pictures.
    orvik::graphic::sampler_state_guard_t address_u(0, gpu::samp::addressu, gpu::taddress::wrap);
    orvik::graphic::sampler_state_guard_t address_v(0, gpu::samp::addressv, gpu::taddress::wrap);
    // The quad batches rely on this format, as they do not set one themselves.
    d->set_fvf(fvf_textured_vertex);

    // Both scales count together: a frame scale of 2 under a placement scale of 0.5 is 1 and stays
    // unscaled. The comparison is exact, so a product slightly off 1 counts as scaled.
    const bool scaled = placement.scale * scale != 1.0f;
    SPlacement faded;
    const SPlacement* p = &placement;
    if (alpha != 1.0f) {
        // The caller's placement is const, so the frame's own alpha goes into a copy. Clearing the
        // pointer makes the copy build its matrix from x, y and scale, whatever matrix the
        // incoming placement pointed at.
        faded = placement;
        faded.alpha *= alpha;
        faded.matrix_pointer = nullptr;
        p = &faded;
    }

    if (blurred_background && !suppress_blur) {
        // The blur covers the centre's pixels, whole pixels outward.
        gpu::rect_t box;
        // With no centre quad or no visible alpha, the box keeps its default value and the blur's
        // Draw is still called.
        if (centre.count > 0 && p->alpha > 0.0f) {
            TransformCorners(centre.corners.data(), centre.vertices.data(), 4, *p);
            // Takes the extremes of all four corners, because a transform may swap their order. A
            // left edge of -10.5 is floored to -11 and a right edge of 212.5 is raised to 213, so
            // partly covered pixels are included.
            float l = centre.vertices[0].x, t = centre.vertices[0].y, r = l, b = t;
            for (int i = 1; i < 4; ++i) {
                l = std::min(l, centre.vertices[i].x);
                t = std::min(t, centre.vertices[i].y);
                r = std::max(r, centre.vertices[i].x);
                b = std::max(b, centre.vertices[i].y);
            }
            box = {TruncToInt(std::floor(l)), TruncToInt(std::floor(t)), TruncToInt(std::ceil(r)),
                   TruncToInt(std::ceil(b))};
        }
        bokeh_t::Draw(blur, box, p->alpha);
    }

    // Drawn after the blur and before the border, because it covers the whole outer area and the
    // edges and corners must lie on top.
    centre.Draw(*p);
    {
        // Edges and corners are pixel-exact only at a total scale of 1.
        CTextureFilterScope filter(scaled ? gpu::texf::linear : gpu::texf::point);
        sides.Draw(*p);
        top_bottom.Draw(*p);
        corners.Draw(*p);
    }
}

// --- shared resources ---

std::optional<std::vector<std::uint8_t>> ReadMainFrameFile() {
    const char16_t* named = CreateFileName(DataFileNames, main_frame_file_id, u"mainFrame");
    if (named == nullptr || *named == 0) return std::nullopt;
    const std::u16string path(named);
    const file_data_t data = orvik::LoadFile(path.c_str());
    if (!data) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data.get());
    // Copies the bytes, since the loaded file's buffer belongs to a local that ends with this
    // function.
    return std::vector<std::uint8_t>(bytes, bytes + data.size);
}

main_frame_table_t LoadMainFrameTable() {
    main_frame_table_t table{};
    const std::optional<std::vector<std::uint8_t>> data = ReadMainFrameFile();
    if (!data) return table;
    // The exact size check keeps the copy within both buffers. In the other cases the table stays
    // zero, which GetBorderSize reads as no border given and GetInsets as margins of 0.
    if (data->size() == main_frame_bytes) {
        std::memcpy(table.data(), data->data(), main_frame_bytes);
    } else {
        DebugPrintf("error: mainFrame size error. %d != %d", static_cast<std::int32_t>(main_frame_bytes),
                    static_cast<std::int32_t>(data->size()));
    }
    return table;
}

const std::int32_t* GetMainFrameTable() {
    // The first result stays for the life of the process, zeros from a failed read included, so
    // frames may keep the returned pointer.
    static const main_frame_table_t table = LoadMainFrameTable();
    return table.data();
}

texture_ptr GetSharedFrameImage(int index) {
    static constexpr const char16_t* names[frame_picture_count] = {u"frame0", u"frame1", u"frame2",
                                                                    u"frame3", u"frame4", u"frame5"};
    static std::weak_ptr<graphics::D3DTexture> entries[frame_picture_count];
    if (index < 0 || index >= frame_picture_count) return {};
    // An expired entry locks to empty and falls through to a new load, which keeps unused pictures
    // from staying in memory.
    if (texture_ptr live = entries[index].lock()) return live;
    graphics::D3DTexture* loaded = LoadFrameImage(names[index]);
    // A failure is not remembered, so the next request tries the file again.
    if (loaded == nullptr) return {};
    texture_ptr shared = graphics::TakeTexture(loaded);
    // The weak entry is set from the owning pointer and does not keep the picture alive; the
    // returned pointer does.
    entries[index] = shared;
    return shared;
}

graphics::D3DTexture* LoadFrameImage(const char16_t* name) {
    if (name == nullptr) return nullptr;
    std::u16string path;
    // A leading slash or backslash marks a finished path, which skips the folder lookup.
    if (name[0] == u'/' || name[0] == u'\\') {
        path = name;
    } else {
        const char16_t* named = CreateFileName(DataFileNames, frame_picture_file_id, name);
        if (named == nullptr || *named == 0) return nullptr;
        path = named;
    }
    graphics::D3DTexture* loaded = nullptr;
    gpu::result_t hr;
    {
        // Frame pictures are cut by texel, so they load at full size
        // whatever the global reduction is.
        std::lock_guard lock(shell::DeviceLock());
        // A reference to the setting that other loads share, so changing it is confined to the
        // device lock and undone before the lock is released.
        std::uint32_t& divisor = graphics::TextureLoadDivisor();
        const std::uint32_t previous = divisor;
        divisor = 1;
        hr = graphics::LoadTexture(path.c_str(), &loaded, 0, 0, gpu::fmt::unknown, gpu::pool::managed);
        // Puts the old divisor back, raising a stored 0 to 1.
        divisor = std::max<std::uint32_t>(previous, 1);
    }
    if (gpu::failed(hr) || loaded == nullptr) return nullptr;
    if (!loaded->texture) {
        // The reference is given back here, because the caller gets null and could not release it.
        loaded->Release();
        return nullptr;
    }
    return loaded;
}

std::int32_t TruncToInt(double x) {
    // Tested first, because a NaN fails both range comparisons and would reach the cast.
    if (std::isnan(x)) return 0;
    // The parameter is a double because int32's upper limit is exact there, while a float would
    // round it up to 2147483648.
    if (x >= 2147483647.0) return INT_MAX;
    if (x <= -2147483648.0) return INT_MIN;
    return static_cast<std::int32_t>(x);
}

std::int32_t RoundHalfAway(float x) { return x < 0 ? TruncToInt(x - 0.5f) : TruncToInt(x + 0.5f); }

point2_t RoundPointHalfAway(point2_t p) {
    return {static_cast<float>(RoundHalfAway(p.x)), static_cast<float>(RoundHalfAway(p.y))};
}

// Snap(10) is 9.5. Below zero the cut goes toward zero, so Snap(-3) is trunc(-2.5) - 0.5 = -2.5.
float Snap(float x) { return Trunc(x + 0.5f) - 0.5f; }

}  // namespace menu2
