// Appearances: the drawable looks of a menu widget's parts (frame, cursor,
// scroll bars, buttons). An owner keeps each appearance through a shared
// pointer and a placement by value, and draws it with Render, which
// rebuilds the local geometry only when a setter marked it dirty. Drawing
// is in back-buffer pixels with pre-transformed vertices; quad corners sit
// on .5 coordinates so pictures land pixel-exact. Main thread only, except
// LoadFrameImage, which takes the device lock itself.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "graphics/bokeh.h"
#include "graphics/d3d_font.h"
#include "graphics/d3d_texture.h"
#include "olib/device_guards.h"
#include "platform/gpu.h"
#include "platform/math.h"
#include "ui/widget/widget_base.h"

namespace menu2 {

using matrix_t = platform::math::matrix_t;
using point3_t = platform::math::vector3_t;
using point2_t = platform::math::vector2_t;
using rect_f = graphics::float_rect_t;
using texture_ptr = graphics::texture_ptr;
using device_texture_ptr = std::shared_ptr<platform::gpu::texture_t>;
using textured_vertex_t = orvik::widget::textured_vertex_t;
using orvik::widget::fvf_textured_vertex;

// An override that is not given.
inline constexpr std::int32_t unset = INT_MIN;

// The one identity matrix every untransformed placement points at.
const matrix_t& SharedIdentity();

// Where one appearance is drawn. Whoever changes x, y or scale clears
// matrix_pointer so the next GetMatrix builds it again.
struct SPlacement {
    float x = 0, y = 0;
    float scale = 1.0f;
    float alpha = 1.0f;
    mutable const matrix_t* matrix_pointer = &SharedIdentity();
    mutable matrix_t matrix;

    SPlacement() = default;
    // A copy points at its own cached matrix, never at the source's.
    SPlacement(const SPlacement& other);
    SPlacement& operator=(const SPlacement& other);

    // The shared identity at (0, 0) and scale 1, else scaling(scale, scale,
    // 1) times translation(x, y, 0) in the row-vector order; cached.
    const matrix_t* GetMatrix() const;
    // (ox, oy, ox + w, oy + h); off the identity both corners are
    // transformed as points and kept in their order, not sorted.
    rect_f TransformRect(point2_t origin, point2_t size) const;
};

// The vertex colour of a placement alpha: white with alpha 0 at or below
// 0, 255 at or above 1, else trunc(alpha × 255 + 0.5).
std::uint32_t VertexAlphaColor(float alpha);

// Quads drawn with one indexed call from user memory: corners in local
// pixels (Rebuild), vertices filled by Draw through the placement.
void DrawQuadBatch(const texture_ptr& texture, std::int32_t count, const point3_t* corners,
                   textured_vertex_t* vertices, const std::uint16_t* indices, const SPlacement& placement);

template <int N>
struct SQuadBatch {
    static_assert(N == 1 || N == 2 || N == 4);
    static constexpr int capacity = N;

    std::int32_t count = 0;
    texture_ptr texture;
    std::array<std::uint16_t, 6 * N> indices{};
    std::array<point3_t, 4 * N> corners{};
    std::array<textured_vertex_t, 4 * N> vertices{};

    SQuadBatch() {
        for (int n = 0; n < N; ++n) {
            const std::uint16_t b = static_cast<std::uint16_t>(4 * n);
            const std::uint16_t quad[6] = {b, std::uint16_t(b + 1), std::uint16_t(b + 2),
                                           std::uint16_t(b + 2), std::uint16_t(b + 3), b};
            for (int i = 0; i < 6; ++i) indices[6 * n + i] = quad[i];
        }
    }
    // Nothing without quads, without a device texture or at alpha 0 or below.
    void Draw(const SPlacement& placement) {
        DrawQuadBatch(texture, count, corners.data(), vertices.data(), indices.data(), placement);
    }
};

// The base of every appearance. Serials count from 1 while any appearance
// lives and start again at 1 once the last one is gone.
class CAppearance {
public:
    CAppearance();
    CAppearance(const CAppearance&) = delete;
    CAppearance& operator=(const CAppearance&) = delete;
    virtual ~CAppearance();

    // Local corners, texture coordinates and colours.
    virtual void Rebuild() = 0;
    virtual void Draw(const SPlacement& placement) = 0;

    // Rebuilds once when dirty, then draws; the way every owner draws.
    void Render(const SPlacement& placement);

    static std::int32_t LiveCount();
    static std::int32_t LastSerial();

    std::int32_t serial;
    bool dirty = true;
};

// One region of one picture, drawn as one quad. Whoever writes x, y or the
// source rectangle sets dirty.
class CImageAppearance : public CAppearance {
public:
    CImageAppearance() = default;
    ~CImageAppearance() override;

    // True when the texture has a device texture and a size: the region
    // (the whole picture without one) and the texel scale are taken. False
    // otherwise, with the whole-image source (0, 0, 0, 0) and texel scale 1.
    bool SetImage(const texture_ptr& image, const rect_f* source = nullptr);
    // SetImage with the current source; a refused texture drops both.
    void SetTexture(const texture_ptr& image);

    void Rebuild() override;
    void Draw(const SPlacement& placement) override;

    texture_ptr texture;
    device_texture_ptr device_texture;
    bool whole_image = true;
    rect_f source;
    float texel_u = 1.0f, texel_v = 1.0f;
    float x = 0, y = 0;
    std::array<point3_t, 4> corners{};
    std::array<textured_vertex_t, 4> vertices{};
};

// A frame around a content rectangle whose top-left is the local origin.
// The setters store and mark dirty only on a change (exact comparison, so
// a NaN always counts as one) or while already dirty.
class CFrameAppearance : public CAppearance {
public:
    // The scale starts at the display scale.
    CFrameAppearance(float width, float height);

    virtual void SetScale(float value);
    virtual void SetAlpha(float value);
    // (0, 0, width, height) through the placement.
    virtual void GetInnerRect(rect_f& out, const SPlacement& placement) const;
    virtual void GetOuterRect(rect_f& out, const SPlacement& placement) const = 0;
    virtual void SetSize(float w, float h);

    float width, height;
    float scale;
    float alpha = 1.0f;
    // Set by the owner before each draw: no blurred background this time.
    bool suppress_blur = false;
};

// The frame pictures by role.
enum frame_picture_t : int {
    frame_centre = 0,
    frame_sides = 1,
    frame_top_bottom = 2,
    frame_corners = 3,
    frame_scroll_bar = 4,
    frame_scroll_button = 5,
};
inline constexpr int frame_picture_count = 6;

// The "mainFrame" table: sixteen signed 32-bit entries in picture pixels.
inline constexpr std::uint32_t main_frame_bytes = 64;
inline constexpr int main_frame_entries = 16;
using main_frame_table_t = std::array<std::int32_t, main_frame_entries>;
enum main_frame_entry_t : int {
    mf_border_width = 0,
    mf_border_height = 1,
    mf_margin_left = 2,
    mf_margin_top = 3,
    mf_margin_right = 4,
    mf_margin_bottom = 5,
    mf_bar_offset_across = 6,
    mf_bar_offset_along = 7,
    mf_up_button_x = 8,
    mf_up_button_y = 9,
    mf_down_button_x = 10,
    mf_down_button_y = 11,
    mf_left_button_x = 12,
    mf_left_button_y = 13,
    mf_right_button_x = 14,
    mf_right_button_y = 15,
};

// A nine-piece picture frame: tiled centre, repeated edges, four corners,
// and optionally the blurred scene under the centre.
class CStandardFrameAppearance : public CFrameAppearance {
public:
    struct border_size_t {
        std::int32_t x = unset, y = unset;
    };
    struct insets_t {
        float left = 0, top = 0, right = 0, bottom = 0;
    };

    // The shared pictures 0 to 3.
    CStandardFrameAppearance(float width, float height);
    CStandardFrameAppearance(texture_ptr centre_picture, texture_ptr sides_picture, texture_ptr top_bottom_picture,
                             texture_ptr corners_picture, float width, float height);
    ~CStandardFrameAppearance() override;

    // With a prefix, fills each empty output with "<prefix><n>" (n = 0..3)
    // as a new texture of its own; outputs already set are kept. A null
    // prefix takes the shared pictures.
    static void LoadFrameImages(texture_ptr& centre_picture, texture_ptr& sides_picture,
                                texture_ptr& top_bottom_picture, texture_ptr& corners_picture,
                                const char16_t* prefix);
    static void AcquireSharedFrameImages(texture_ptr& centre_picture, texture_ptr& sides_picture,
                                         texture_ptr& top_bottom_picture, texture_ptr& corners_picture);

    // The overrides, else the table's non-zero entries 0 and 1, else unset.
    border_size_t GetBorderSize() const;
    // How far the frame reaches beyond the content on each side.
    insets_t GetInsets() const;

    void Rebuild() override;
    void Draw(const SPlacement& placement) override;
    void GetOuterRect(rect_f& out, const SPlacement& placement) const override;

    std::int32_t border_width = unset, border_height = unset;
    std::int32_t margin_left = unset, margin_top = unset, margin_right = unset, margin_bottom = unset;
    SQuadBatch<1> centre;
    SQuadBatch<2> sides;       // left, right
    SQuadBatch<2> top_bottom;  // top, bottom
    SQuadBatch<4> corners;     // top-left, top-right, bottom-left, bottom-right
    bool blurred_background = false;
    // The frame belongs to a widget menu of the draw tree.
    bool widget_frame = false;
    // Holds the bokeh_t the blurred background makes on its first draw.
    std::shared_ptr<CVirtual> blur;
    // The metrics table this frame reads; the process-wide one unless a
    // caller (a test) hands it another.
    const std::int32_t* main_frame;
};

// The bytes of "data\mainFrame.dat"; none when the file is missing. The
// frame table and the widget menus' frame margins both read it.
std::optional<std::vector<std::uint8_t>> ReadMainFrameFile();
// The process-wide "mainFrame" table, read once on first use.
const std::int32_t* GetMainFrameTable();
// Reads "data\mainFrame.dat": 64 bytes become the table; any other size is
// logged ("error: mainFrame size error. 64 != <size>") and, like a missing
// file, gives zeros.
main_frame_table_t LoadMainFrameTable();

// "frame0" to "frame5", shared while any holder keeps one (held weakly
// here), loaded again when asked for after the last holder let go. Empty
// when the picture cannot be loaded or the index is out of range.
texture_ptr GetSharedFrameImage(int index);
// A picture at its full size (divisor 1 under the device lock) through the
// texture cache: a relative name from the "bmp" folder as ".png", else
// ".jpg". Null for a null name, a failed load or a texture without a
// device texture. The caller owns the reference.
graphics::D3DTexture* LoadFrameImage(const char16_t* name);

// Float to int32 cutting toward zero; out-of-range values, infinities
// included, saturate and a NaN gives 0, where a plain cast would be
// undefined.
std::int32_t TruncToInt(double x);
// Halves away from zero: trunc(x - 0.5) below 0, else trunc(x + 0.5).
std::int32_t RoundHalfAway(float x);
point2_t RoundPointHalfAway(point2_t p);
// trunc(x + 0.5) - 0.5: the pixel edge for a corner at x.
float Snap(float x);

// Stage 0's minification and magnification filters set to one mode (point
// or linear) for a scope; each put back only when it could be read.
using CTextureFilterScope = orvik::graphic::sampler_filter_guard_t;

}  // namespace menu2
