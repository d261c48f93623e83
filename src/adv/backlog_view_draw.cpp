/*
 * Draws the backlog view and owns its planes, render states and row fonts. DrawBacklogView runs
 * once a frame: it turns close_fade into a fade share f, renders the rows into the snapshot plane
 * when that is out of date, then lays highlight, scroll bar, buttons and voice marks on top, each
 * with its alpha taken from f. If no snapshot can be made, the rows are drawn straight to the
 * screen instead. Text goes through DrawShadowedText, which takes its alpha from the shared
 * text_alpha, so that must be set before rows or marks are drawn. Fonts come from a cache that
 * lives outside the view object.
 */
#include "adv/backlog_view.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "adv/backlog.h"
#include "adv/message_font.h"
#include "adv/message_layout.h"
#include "adv/message_windows.h"
#include "adv/speaker_names.h"
#include "adv/text_speed.h"
#include "graphics/d3d_font.h"
#include "graphics/d3d_plane.h"
#include "graphics/sprite.h"

#include "app/d3d_application.h"
#include "app/platform_helpers.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/ui_text_tables.h"
#include "olib/service.h"
#include "olib/shell_services.h"

namespace adv {

namespace gpu = platform::gpu;
using hresult_t = gpu::result_t;

namespace {

constexpr std::uint32_t plane_fvf = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1;
constexpr std::uint32_t white = 0xFFFFFFFFu;
constexpr std::int32_t picture_table_id = 17;     // pictures in the data file-name table
constexpr const char16_t* frame_picture = u"frame4";
constexpr std::int32_t font_cache_limit = 4;      // fonts kept after a trim
constexpr std::uint32_t font_option_bits = graphics::font_option::mask;
constexpr std::uint32_t shadow_style = graphics::font_flag::color_sets_default | graphics::font_flag::no_icons;
constexpr std::uint32_t shadow_rgb = 0x101010u;
constexpr std::int32_t shadow_offset = 2;

// The member order must match plane_fvf: position with rhw, then the diffuse colour, then one
// texture coordinate pair, because the array is handed to CreateVB as raw vertex data.
struct plane_vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

using plane_ptr = std::shared_ptr<graphics::D3DPlane>;

// Replaces whatever alpha rgb already carries, so callers may pass full ARGB colours. Alpha is
// clamped first, as a value above 255 would lose its upper bits in the shift.
std::uint32_t backlog_view_draw_with_alpha(std::uint32_t rgb, std::int32_t alpha) {
    return (std::uint32_t(std::clamp(alpha, 0, 255)) << 24) | (rgb & 0x00FFFFFFu);
}

// One quad, four pre-transformed vertices of one colour as a triangle strip.
hresult_t quad(graphics::D3DPlane& plane, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
               float v1, std::uint32_t colour = white) {
    // Strip order is top left, top right, bottom left, bottom right. With rhw 1 the coordinates
    // are screen pixels and bypass the world, view and projection transforms.
    const std::array<plane_vertex_t, 4> v{{{x0, y0, 0, 1, colour, u0, v0},
                                           {x1, y0, 0, 1, colour, u1, v0},
                                           {x0, y1, 0, 1, colour, u0, v1},
                                           {x1, y1, 0, 1, colour, u1, v1}}};
    return plane.CreateVB(gpu::pt::trianglestrip, plane_fvf, v.data(), 4, 0, gpu::pool::systemmem);
}

// Planes keep their own reference count; the last holder gives it back.
plane_ptr make_plane(const char16_t* name) {
    plane_ptr plane(new graphics::D3DPlane(), [](graphics::D3DPlane* p) { p->Release(); });
    (void)graphics::SetObjectName(plane.get(), name);
    return plane;
}

// The picture "frame4" in a new named plane, or null when it cannot be loaded.
plane_ptr load_frame_picture(const char16_t* name) {
    const char16_t* path = CreateFileName(DataFileNames, picture_table_id, frame_picture);
    if (!path || !*path) return nullptr;
    plane_ptr plane = make_plane(name);
    // On failure the local plane pointer releases the half-made plane, so a caller sees either
    // null or a plane with a texture and never has to test the texture itself.
    if (gpu::failed(plane->LoadTexture(path, 0, 0, 0, gpu::pool::managed)) || !plane->texture) return nullptr;
    return plane;
}

// Moves a scroll-bar part vertically without rebuilding its quad. The x coordinates are already
// screen positions in the vertices and the y coordinates are relative to 0, so only y is set here.
// A new position needs the transform_due flag raised with it.
void place(graphics::D3DPlane* plane, std::int32_t y) {
    if (!plane) return;
    plane->position = {0.0f, float(y), 0.0f};
    plane->flags |= graphics::D3DPlane::transform_due;
}

// The states text is drawn with, set in order and restored in reverse.
struct text_state_t {
    bool sampler;
    std::uint32_t state, value;
};
// Entry i pairs with saved_[i] in TextRenderStateScope, so the table may not grow beyond the ten
// slots of that array.
constexpr std::array<text_state_t, 9> text_states{{
    {true, gpu::samp::minfilter, gpu::texf::point},
    {true, gpu::samp::magfilter, gpu::texf::point},
    {false, gpu::rs::alphablendenable, 1},
    {false, gpu::rs::srcblend, gpu::blend::srcalpha},
    {false, gpu::rs::destblend, gpu::blend::invsrcalpha},
    {false, gpu::rs::separatealphablendenable, 0},
    {false, gpu::rs::alphatestenable, 0},
    {false, gpu::rs::zwriteenable, 0},
    {false, gpu::rs::zenable, 0},
}};

// last_use is refreshed by each FindBacklogFont hit and decides which font TrimBacklogFontCache
// drops first.
struct cached_font_t {
    std::shared_ptr<graphics::D3DFont> font;
    double last_use = 0.0;
};
// The clock sits in a function-local static, made on first use, so it does not depend on the
// initialisation order of other globals. An empty function makes font_now fall back to
// GetTimeSeconds.
std::function<double()>& font_clock() {
    static std::function<double()> clock;
    return clock;
}
double font_now() { return font_clock() ? font_clock()() : GetTimeSeconds(); }

// The global text alpha (0-255) of the view's texts: the fade of the view.
std::int32_t text_alpha = 255;

// This vector holds the references that keep the cached fonts alive. The raw pointers returned by
// FindBacklogFont are good only while their entry stays in it or another owner holds the font.
std::vector<cached_font_t>& font_cache() {
    static std::vector<cached_font_t> cache;
    return cache;
}

}  // namespace

// ------------------------------------------------------------ the view object

BacklogView::BacklogView() {
    // A shown view computes its fade as 1 - close_fade / backlog_fade_seconds. Starting at the
    // full time therefore begins invisible, while 0 makes the view opaque from its first frame.
    close_fade = ProcessSettings().AdvEffectEnable ? backlog_fade_seconds : 0.0;
    // The cache outlives the view objects, so each opening starts with no fonts left over from an
    // earlier one.
    ClearBacklogFontCache();
    const auto& screen = GameViewportRect;
    const std::int32_t w = screen.right - screen.left, h = screen.bottom - screen.top;
    gpu::device_t* device = shell::GetD3DDevice();
    // Each early return leaves snapshot_plane null, which is a supported state: DrawBacklogView
    // then draws the rows directly every frame.
    if (!device || w <= 0 || h <= 0) return;
    plane_ptr plane = make_plane(u"BACK MSG MESSAGE");
    if (gpu::failed(plane->CreateTexture(std::uint32_t(w), std::uint32_t(h), gpu::usage::rendertarget,
                                         device->present_parameters().back_buffer_format, true)) ||
        !plane->texture)
        return;
    // The texture is only as large as the scene, so the plane is moved to the scene's corner on
    // the screen. Inside the texture the scene starts at (0, 0), which is why render_snapshot
    // draws the rows with shifted origins.
    plane->position = {float(screen.left), float(screen.top), 0.0f};
    plane->flags |= graphics::D3DPlane::transform_due;
    snapshot_plane = std::move(plane);
}

BacklogView::~BacklogView() { ReleaseGraphics(); }

void BacklogView::ReleaseGraphics() {
    up_button.Release();
    down_button.Release();
    scroll_bar.Release();
    snapshot_plane.reset();
    // This pointer is compared by address only. Left set, it could match a later plane allocated
    // at the same address and pass an empty texture off as up to date.
    snapshot_rendered = nullptr;
    background_plane.reset();
    highlight_plane.reset();
    for (auto& sprite : voice_sprites) sprite.reset();
}

// ------------------------------------------------------------ scroll buttons

void BacklogScrollButton::SetVisible(bool on) {
    if (on == visible) return;
    visible = on;
    // Hiding keeps the plane, so showing the button again needs no loading. When loading failed
    // the plane is still null, and the next change from hidden to shown tries again.
    if (!on || plane) return;
    plane_ptr made = load_frame_picture(is_up ? u"up button" : u"down button");
    if (!made) return;
    const auto& screen = GameViewportRect;
    const std::int32_t w = made->width, t = made->height;
    // The button takes a quarter of the picture at its original size. For a 64 x 64 picture and a
    // scene ending at x = 1280, left is 1280 - 32 = 1248 and an up button is 32 pixels high.
    left = screen.right - w / 2;
    right = screen.right;
    top = is_up ? screen.top : screen.bottom - t / 2;
    bottom = is_up ? screen.top + t / 2 : screen.bottom;
    const graphics::D3DTexture& texture = *made->texture;
    // Texel coordinates over the texture's size, which may be padded.
    const float su = float(w) / float(std::max<std::uint32_t>(texture.level_width, 1));
    // Example for the width: a picture 48 texels wide in a texture padded to 64 gives su = 0.75,
    // so picture coordinate 1.0 maps to the last used texel column and not into the padding. The
    // max with 1 avoids dividing by zero.
    const float sv = float(t) / float(std::max<std::uint32_t>(texture.level_height, 1));
    // The up arrow is the right half of the lower picture half, the down arrow the left half. One
    // texel is left off at each side to keep the neighbouring quarter from bleeding in when
    // sampled; at w = 64 the up button spans texels 33 to 63.
    const float u0 = float(is_up ? w / 2 + 1 : 1) / float(w) * su;
    const float u1 = float(is_up ? w - 1 : w / 2 - 1) / float(w) * su;
    const float v0 = float(t / 2 + 1) / float(t) * sv, v1 = float(t - 1) / float(t) * sv;
    // The quad is inset by one pixel on each side to match the texels left off, so the picture
    // keeps its scale. The half-pixel shift puts texel centres on pixel centres, as Direct3D 9
    // needs for pre-transformed vertices.
    if (gpu::failed(quad(*made, float(left + 1) - 0.5f, float(top + 1) - 0.5f, float(right - 1) - 0.5f,
                         float(bottom - 1) - 0.5f, u0, v0, u1, v1)))
        return;
    // The plane is stored only once the quad exists. HitTest and drawing test the plane pointer,
    // so a failed button is ignored by both.
    plane = std::move(made);
}

bool BacklogScrollButton::HitTest(std::int32_t x, std::int32_t y) const {
    return visible && plane && x >= left && x < right && y >= top && y < bottom;
}

void BacklogScrollButton::Release() {
    plane.reset();
    visible = false;
}

// ------------------------------------------------------------ scroll bar

void BacklogScrollBar::SetPosition(std::int32_t new_position, std::int32_t new_range) {
    // A range of at least 1 keeps the division in PlaceThumb valid, and also means the released
    // value -1 always differs from r, so the first call builds the planes.
    const std::int32_t r = std::max(new_range, 1);
    const std::int32_t p = std::max(std::min(new_position, r), 0);
    if (r != range) {
        // Release also ends a drag in progress and sets range to -1, so range must be assigned
        // after it.
        Release();
        // No clamped position equals -1, so the comparison below is sure to fail and the new
        // planes get placed even when the position itself did not change.
        position = -1;
        range = r;
        const auto& screen = GameViewportRect;
        std::int32_t w = 0, h = 0;
        // When the picture cannot be loaded, w and h stay 0, no cap is made and shown becomes
        // false. The range is kept all the same, so loading is not tried again until the range
        // changes or the bar is released.
        thumb = load_frame_picture(u"scroll-bar thumb");
        if (thumb) {
            w = thumb->width;
            h = thumb->height;
            const float su = float(w) / float(std::max<std::uint32_t>(thumb->texture->level_width, 1));
            const float sv = float(h) / float(std::max<std::uint32_t>(thumb->texture->level_height, 1));
            const float x0 = float(screen.right - w / 2);
            // The thumb is the right half of the upper picture half, less its first and last texel
            // rows. It is built around y = 0 and moved later by PlaceThumb.
            if (gpu::failed(quad(*thumb, x0 + 1.5f, -0.5f, float(screen.right) + 1.5f, float(h / 2) - 0.5f,
                                 float(w / 2) / float(w) * su, 1.0f / float(h) * sv, su,
                                 float(h / 2 - 1) / float(h) * sv)))
                thumb.reset();
        }
        const std::int32_t half = h / 2, quarter = half / 2;
        track_top = screen.top + half;
        // Example with h = 64 and a scene from 0 to 720: half is 32, quarter 16, track_top 32 and
        // track_length 720 - 32 - 64 = 624. The thumb origin then runs from 32 to 656.
        track_length = screen.bottom - track_top - 2 * half;
        if (thumb) {
            // The caps borrow the thumb's texture and size, so they can be made only after the
            // thumb has succeeded.
            MakeCap(true);
            MakeCap(false);
        }
        const std::int32_t x0 = screen.right - w / 2;
        // The shape includes both caps, reaching a quarter above the origin and a quarter below
        // the thumb. In the example above it is -16 to 48, so the thumb covers 16 to 80 at the top
        // and 640 to 704 at the end, exactly the ends of the track.
        thumb_shape = {x0, -quarter, screen.right, quarter + half};
        track = {x0, screen.top + quarter, screen.right, screen.bottom - quarter};
        shown = thumb || top_cap || bottom_cap;
    }
    if (p != position) {
        position = p;
        PlaceThumb();
    }
}

void BacklogScrollBar::MakeCap(bool top) {
    plane_ptr& cap = top ? top_cap : bottom_cap;
    cap.reset();
    if (!thumb || !thumb->texture) return;
    cap = make_plane(top ? u"scroll-bar thumb top" : u"scroll-bar thumb bottom");
    cap->texture = thumb->texture;
    // The texture pointer is a plain counted one, copied by hand, so the cap needs its own
    // reference. Without it the texture would be released once more than it was acquired when
    // thumb and cap go.
    cap->texture->AddRef();
    cap->width = thumb->width;
    cap->height = thumb->height;
    const std::int32_t w = thumb->width, h = thumb->height, half = h / 2, quarter = half / 2;
    const float su = float(w) / float(std::max<std::uint32_t>(thumb->texture->level_width, 1));
    const float sv = float(h) / float(std::max<std::uint32_t>(thumb->texture->level_height, 1));
    const float x0 = float(GameViewportRect.right - w / 2) + 1.5f, x1 = float(GameViewportRect.right) + 1.5f;
    const float u1 = float(w / 2) / float(w) * su;
    const auto v = [&](std::int32_t texel) { return float(texel) / float(h) * sv; };
    // Both caps come from the left half of the upper picture half: the top cap from its first
    // quarter of rows, the bottom cap from the second. The top cap ends where the thumb begins at
    // y = 0 and the bottom cap starts at half, so one common y offset moves all three as a unit.
    const hresult_t hr = top ? quad(*cap, x0, float(1 - quarter) - 0.5f, x1, -0.5f, 0, v(0), u1, v(quarter - 1))
                             : quad(*cap, x0, float(half) - 0.5f, x1, float(half + quarter) - 1.5f, 0,
                                    v(quarter + 1), u1, v(half));
    if (gpu::failed(hr)) cap.reset();
}

void BacklogScrollBar::PlaceThumb() {
    if (!shown) return;
    std::int32_t y = 0;
    if (!dragging()) {
        // The product is formed in 64 bits so that a long track and a large position cannot
        // overflow. With track_top 32, track_length 624, range 10 and position 5, y is 32 + 312 =
        // 344.
        y = track_top + std::int32_t((std::int64_t(track_length) * position) / std::max(range, 1));
    } else {
        // During a drag the thumb follows the mouse offset and not the entry position, so it moves
        // smoothly between entries. The inner max keeps the upper bound from falling below the
        // lower one, which std::clamp requires, when the scene is too short for a track.
        y = std::clamp(drag_origin + drag_offset, track_top, track_top + std::max(track_length, 0));
    }
    thumb_rect = {thumb_shape.left, thumb_shape.top + y, thumb_shape.right, thumb_shape.bottom + y};
    place(thumb.get(), y);
    place(top_cap.get(), y);
    place(bottom_cap.get(), y);
}

void BacklogScrollBar::Release() {
    top_cap.reset();
    thumb.reset();
    bottom_cap.reset();
    shown = false;
    position = 0;
    range = -1;
    // Clearing the origin is enough to end a drag, since dragging() looks at nothing else.
    drag_origin = backlog_no_drag;
}

// ------------------------------------------------------------ text drawing

TextRenderStateScope::TextRenderStateScope() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    // Each old value is read before the new one is set, and stored under the index of its table
    // entry for the destructor.
    for (std::size_t i = 0; i < text_states.size(); ++i) {
        const text_state_t& t = text_states[i];
        if (t.sampler) {
            (void)device->get_sampler_state(0, t.state, saved_[i]);
            (void)device->set_sampler_state(0, t.state, t.value);
        } else {
            (void)device->get_render_state(t.state, saved_[i]);
            (void)device->set_render_state(t.state, t.value);
        }
    }
}

TextRenderStateScope::~TextRenderStateScope() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    for (std::size_t i = text_states.size(); i-- > 0;) {
        const text_state_t& t = text_states[i];
        if (t.sampler)
            (void)device->set_sampler_state(0, t.state, saved_[i]);
        else
            (void)device->set_render_state(t.state, saved_[i]);
    }
}


void DrawShadowedText(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t colour,
                      std::uint32_t* edge, const char16_t* text, std::int32_t length) {
    if (!font || !text) return;
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    const std::u16string_view s =
        length < 0 ? std::u16string_view(text) : std::u16string_view(text, std::size_t(length));
    // The view's fade decides the alpha of all three passes. The alpha byte of colour and of *edge
    // is replaced below, so callers cannot fade a single text through its colour.
    const std::int32_t a = std::clamp(text_alpha, 0, 255);
    std::uint32_t alpha_ref = 0;
    (void)device->get_render_state(gpu::rs::alpharef, alpha_ref);
    (void)device->set_render_state(gpu::rs::alpharef, 1);
    // The font object is shared with other users, so its flags and default colour are saved here.
    // The flags go back before the last pass and the default colour after it.
    const std::uint32_t style = font->draw_flags, default_colour = font->default_color;

    // The drop shadow, colour tags ignored.
    font->draw_flags = (style & ~font_option_bits) | shadow_style;
    // The shadow and outline passes start with pending_color 0, so an edge colour carried over
    // from earlier text affects only the final pass.
    font->default_color = backlog_view_draw_with_alpha(shadow_rgb, a);
    font->pending_color = 0;
    (void)font->Draw(x + shadow_offset, y + shadow_offset, s);

    // A faint outline, fainter still while fading.
    static constexpr graphics::offset_t outline[4] = {{0, 0}, {-1, -1}, {-1, 0}, {0, -1}};
    // Squaring the share makes the outline fade faster than the text. At a = 128 the share is
    // about 0.502 and the outline alpha 64; at 255 both are 255.
    const double share = double(a) / 255.0;
    font->default_color = backlog_view_draw_with_alpha(shadow_rgb, std::int32_t(share * share * 255.0));
    font->pending_color = 0;
    (void)font->Draw(x, y, s, outline, 4);

    // The text in its own style and colour.
    font->draw_flags = style;
    font->default_color = backlog_view_draw_with_alpha(colour, a);
    // A zero edge means that no colour is carried in. Any other value gets the fade's alpha, as it
    // may have been written back at a different one.
    font->pending_color = edge && *edge ? backlog_view_draw_with_alpha(*edge, a) : 0;
    (void)font->Draw(x, y, s);
    // Read after the last pass, so a caller drawing a text in pieces can hand the colour in effect
    // on to the next piece.
    if (edge) *edge = font->current_color;
    font->default_color = default_colour;

    (void)device->set_render_state(gpu::rs::alpharef, alpha_ref);
}

// ------------------------------------------------------------ drawing

namespace {

constexpr std::uint32_t background_colour = 0x80000000u;  // black, half alpha
constexpr std::uint32_t highlight_colour = 0xC00000A0u;
constexpr std::int32_t background_alpha_full = 128;
constexpr std::int32_t highlight_alpha_full = 192;
constexpr std::int32_t text_alpha_full = 255;
constexpr std::uint32_t name_colour = 0xFFFFFFFFu;
constexpr std::uint32_t voice_glyph_rgb = 0xFFFF00u;
constexpr std::uint32_t voice_glyph_text = 12;          // interface text of the voice mark
constexpr std::int32_t sprite_file_table = 5;           // "sprite\\%s.spr" in the data file-name table
constexpr const char16_t* voice_sprite_name = u"voice";
constexpr const char* voice_animation = "VOICE";
constexpr std::uint32_t voice_play = graphics::sprite_flag::auto_draw | graphics::sprite_flag::playing |
                                     graphics::sprite_flag::loop;  // 25
constexpr std::int32_t text_block_columns = 28;
constexpr double font_height_factor = 1.1;
constexpr double line_height_factor = 1.45;
constexpr double first_line_gap = 4.0;  // pixels at screen scale 1 between the name and the text
constexpr std::uint32_t icon_style_clear = graphics::font_option::mask;

// Whether the "voice" sprite file exists: −1 not yet looked at.
std::int32_t voice_sprite_file = -1;

// The view's layout in screen pixels for the current screen.
struct view_geometry_t {
    std::int32_t h = 0;   // font height
    std::int32_t L = 0;   // line height
    std::int32_t R = 0;   // row height
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t x0 = 0;  // text block left
    // Top of row i when the rows start at y0 (the scene's top on screen).
    std::int32_t row_y(std::int32_t y0, std::int32_t i) const { return y0 + (R - backlog_view_rows * L) / 2 + i * R; }
};

// Example with base_text_height 24 and a 1280 x 720 scene at (0, 0): h = 26, L = 37, R = 180 and
// x0 = (1280 - 28 * 26) / 2 = 276. Four lines take 148 of the 180 pixels, so row_y adds 16 and row
// 2 starts at 376.
view_geometry_t view_geometry() {
    view_geometry_t g;
    const std::int32_t s = shell::Shell().base_text_height;
    g.h = std::int32_t(s * font_height_factor);
    g.L = std::int32_t(g.h * line_height_factor);
    const auto& screen = GameViewportRect;
    g.left = screen.left;
    g.top = screen.top;
    g.right = screen.right;
    g.bottom = screen.bottom;
    g.R = (g.bottom - g.top) / backlog_view_rows;
    g.x0 = g.left + (g.right - g.left - text_block_columns * g.h) / 2;
    return g;
}

std::int32_t fade_level(double f, std::int32_t full) {
    // The inner clamp works on the double, because converting a value outside the int range is
    // undefined. A share of 0.5 with full 128 gives 64, and with full 255 it gives 127.
    return std::clamp(std::int32_t(std::clamp(f * full, -1.0, 256.0)), 0, 255);
}

void set_plane_alpha(graphics::D3DPlane& plane, std::int32_t alpha) {
    // Only the alpha byte of the plane's colour changes. The alpha_due flag has to be raised with
    // it, or the plane is not told of the new value.
    plane.colour = backlog_view_draw_with_alpha(plane.colour, alpha);
    plane.flags |= graphics::D3DPlane::alpha_due;
}

void draw_with_alpha(graphics::D3DPlane* plane, std::int32_t alpha) {
    if (!plane) return;
    set_plane_alpha(*plane, alpha);
    (void)plane->Draw(true);
}

// A plane of one untextured quad in the given colour, or null when the quad
// cannot be made.
plane_ptr coloured_quad(const char16_t* name, gpu::rect_t area, std::uint32_t colour) {
    plane_ptr plane = make_plane(name);
    if (gpu::failed(quad(*plane, float(area.left), float(area.top), float(area.right), float(area.bottom), 0, 0, 0,
                         0, colour)))
        return nullptr;
    return plane;
}

// Renders the rows over a copy of the scene into the snapshot plane, so the
// shown view costs one quad a frame until the rows change.
void render_snapshot(BacklogView& view, const view_geometry_t& g) {
    gpu::device_t* device = shell::GetD3DDevice();
    graphics::D3DPlane& snapshot = *view.snapshot_plane;
    // Every early return in this function leaves snapshot_rendered as it was, so the caller sees
    // the snapshot as out of date, draws the rows directly and tries again next frame.
    if (!device || !snapshot.texture || !snapshot.texture->texture) return;
    std::shared_ptr<gpu::surface_t> previous, level, back;
    (void)device->get_render_target(0, previous);
    if (gpu::failed(snapshot.texture->texture->surface_level(0, level)) || !level ||
        gpu::failed(device->set_render_target(0, level)))
        return;
    const gpu::rect_t area{g.left, g.top, g.right, g.bottom};
    // The copy takes what the back buffer holds at this moment, so the scene must already have
    // been drawn in this frame. If copying fails the rows get an opaque black ground, not
    // undefined texture contents.
    if (gpu::failed(device->get_back_buffer(0, back)) || !back ||
        gpu::failed(device->stretch_rect(*back, &area, *level, nullptr, gpu::texf::point)))
        (void)device->clear(0, nullptr, gpu::clear::target, 0xFF000000u, 1.0f, 0);
    {
        TextRenderStateScope scope;
        if (view.background_plane) {
            // The background is needed at full strength here because the fade is applied later to
            // the snapshot as a whole. Its colour is put back afterwards, since background_alpha
            // still records the fade value that colour belongs to.
            const std::uint32_t colour = view.background_plane->colour;
            draw_with_alpha(view.background_plane.get(), background_alpha_full);
            view.background_plane->colour = colour;
            view.background_plane->flags |= graphics::D3DPlane::alpha_due;
        }
        // Text is rendered opaque for the same reason. The caller sets text_alpha to the current
        // fade again after this function.
        text_alpha = text_alpha_full;
        // The origin is relative to the texture and not the screen: the scene's left edge is
        // subtracted from x0 and the rows start at 0.
        DrawBacklogRows(g.x0 - g.left, 0);
    }
    // Marks the picture as current only after everything was drawn.
    view.snapshot_rendered = view.snapshot_plane.get();
    (void)device->set_render_target(0, previous ? previous : back);
}

// The highlight over the selected row, remade when the selection moved.
void draw_highlight(BacklogView& view, const view_geometry_t& g, double f) {
    // Returning here leaves dirty set, so a pending rebuild is still done once a row is selected
    // again.
    if (view.selected_row < 0) return;
    if (!view.highlight_plane) {
        view.highlight_plane = make_plane(u"BACK MSG HILIGHT");
        view.highlight_plane->source_blend = gpu::blend::srcalpha;
        view.highlight_plane->destination_blend = gpu::blend::one;  // additive
        view.dirty = true;
    }
    graphics::D3DPlane& plane = *view.highlight_plane;
    if (view.dirty) {
        // The highlight covers the full row height R from the scene's top, without the centring
        // offset that row_y gives the text.
        const std::int32_t y = g.top + view.selected_row * g.R;
        (void)quad(plane, float(g.left), float(y), float(g.right), float(y + g.R), 0, 0, 0, 0, highlight_colour);
        view.dirty = false;
        view.highlight_alpha = std::numeric_limits<double>::max();  // the new quad takes the fade again
    }
    if (f != view.highlight_alpha) {
        view.highlight_alpha = f;
        // The fade is applied only when it changed, so a fully open view does not touch the
        // plane's alpha every frame.
        set_plane_alpha(plane, fade_level(f, highlight_alpha_full));
    }
    // A failed quad can leave the plane without vertices, in which case there is nothing to draw.
    if (plane.vertex_count > 0) (void)plane.Draw(true);
}

// The file lookup happens once and its answer is kept for all later frames and views, until
// ForgetBacklogVoiceSpriteTest resets it to -1.
bool voice_sprite_exists() {
    if (voice_sprite_file < 0) {
        const char16_t* path = CreateFileName(DataFileNames, sprite_file_table, voice_sprite_name);
        voice_sprite_file = path && *path && FileExists(path) ? 1 : 0;
    }
    return voice_sprite_file == 1;
}

// The marks are drawn every frame over the snapshot and not into it. They can therefore animate,
// and a change in BacklogRowHasVoice shows without rendering the rows again.
void draw_voice_marks(BacklogView& view, const view_geometry_t& g, std::int32_t alpha) {
    const bool sprite_file = voice_sprite_exists();
    const double scale = shell::Shell().screen_scale;
    for (std::int32_t i = 0; i < backlog_view_rows; ++i) {
        auto& sprite = view.voice_sprites[std::size_t(i)];
        if (view.rows[std::size_t(i)] < 0) {
            sprite.reset();
            continue;
        }
        const bool voice = BacklogRowHasVoice(i);
        // One line height below the row's top, level with the start of the text and not with the
        // name.
        const std::int32_t y = g.row_y(g.top, i) + g.L;
        if (sprite_file) {
            if (!voice) {
                sprite.reset();
                continue;
            }
            if (!sprite) {
                // The sprite belongs to the row, not the entry. It is created and started once and
                // keeps looping while the row has a voice, even when scrolling puts another voiced
                // entry there. If creation fails, the next frame tries again.
                sprite = graphics::CreateSprite(voice_sprite_name, 0);
                if (!sprite) continue;
                (void)sprite->Play(voice_animation, voice_play, 0.0);
            }
            sprite->position = {float(g.x0 - g.h), float(y), 0.0f};
            sprite->scale = {float(scale), float(scale), float(scale)};
            // Point sampling keeps the picture sharp at its original size; any other scale needs
            // linear filtering to look smooth.
            sprite->texture_filter = scale == 1.0 ? gpu::texf::point : gpu::texf::linear;
            sprite->colour = backlog_view_draw_with_alpha(sprite->colour, alpha);
            sprite->Draw(true);
        } else if (voice) {
            DrawBacklogVoiceMark(g.x0 - 3 * g.h, y, backlog_view_draw_with_alpha(voice_glyph_rgb, alpha));
        }
    }
}

}  // namespace

void DrawBacklogView() {
    MessageBacklog& backlog = GetBacklog();
    BacklogView* view = backlog.view.get();
    if (!view) return;
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    double f = view->close_fade / backlog_fade_seconds;
    // close_fade counts down both ways, so it is inverted while the view is shown. With 0.1
    // seconds left of an opening, f is about 0.5, which gives the background alpha 64 and the text
    // alpha 127.
    if (view->shown) f = 1.0 - f;

    if (!view->background_plane) {
        const auto& screen = GameViewportRect;
        view->background_plane = coloured_quad(
            u"BACK MSG BACK", {0, 0, screen.back_buffer_width, screen.back_buffer_height}, background_colour);
    }
    // Closing has ended. (Checked whatever the last fade value was, so a
    // fade that was already 0 still ends the view.)
    if (!view->shown && f <= 0.0) {
        // This destroys the object view points to, so nothing may use it after this line.
        backlog.view.reset();
        return;
    }
    if (f != view->background_alpha) {
        // The value is recorded even without a plane. In the snapshot path this alpha is not seen
        // on screen, as the dimming is already part of the picture; it matters when the rows are
        // drawn directly.
        view->background_alpha = f;
        if (view->background_plane) set_plane_alpha(*view->background_plane, fade_level(f, background_alpha_full));
    }
    // Comes before any row drawing, because names and entries without a font of their own use the
    // window's text font.
    EnsureMessageFont();
    const view_geometry_t g = view_geometry();
    if (view->snapshot_plane && view->snapshot_rendered != view->snapshot_plane.get()) render_snapshot(*view, g);

    const std::int32_t alpha = fade_level(f, text_alpha_full);
    // Must follow render_snapshot, which leaves text_alpha at 255. Both the direct row drawing and
    // the voice glyphs below depend on it.
    text_alpha = alpha;
    // Tested a second time because render_snapshot may have failed; then this path gives the same
    // rows at the cost of drawing all the text each frame.
    if (!view->snapshot_plane || view->snapshot_rendered != view->snapshot_plane.get()) {
        TextRenderStateScope scope;
        if (view->background_plane) (void)view->background_plane->Draw(true);
        DrawBacklogRows(g.x0, g.top);
    } else {
        // The snapshot's alpha is the fade; its colour's own alpha channel
        // must not punch through what the frame has written.
        (void)device->set_render_state(gpu::rs::alphablendenable, 1);
        (void)device->set_render_state(gpu::rs::separatealphablendenable, 1);
        (void)device->set_render_state(gpu::rs::srcblendalpha, gpu::blend::srccolor);
        (void)device->set_render_state(gpu::rs::destblendalpha, gpu::blend::invsrccolor);
        draw_with_alpha(view->snapshot_plane.get(), alpha);
        (void)device->set_render_state(gpu::rs::separatealphablendenable, 0);
    }

    (void)device->set_render_state(gpu::rs::alphablendenable, 1);
    draw_highlight(*view, g, f);
    if (view->scroll_bar.shown) {
        draw_with_alpha(view->scroll_bar.top_cap.get(), alpha);
        draw_with_alpha(view->scroll_bar.thumb.get(), alpha);
        draw_with_alpha(view->scroll_bar.bottom_cap.get(), alpha);
    }
    for (BacklogScrollButton* button : {&view->up_button, &view->down_button})
        if (button->visible) draw_with_alpha(button->plane.get(), alpha);
    draw_voice_marks(*view, g, alpha);
}

void DrawBacklogRows(std::int32_t x0, std::int32_t y0) {
    const BacklogView* view = CurrentBacklogView();
    if (!view) return;
    const view_geometry_t g = view_geometry();
    graphics::D3DFont* window_font = CurrentMessageWindow().text_font.get();
    const MessageBacklog& backlog = GetBacklog();
    for (std::int32_t i = 0; i < backlog_view_rows; ++i) {
        const std::int32_t index = view->rows[std::size_t(i)];
        // The rows hold indices, so the entry is looked up at each drawing. An empty row (-1) or
        // an index without an entry is skipped and its space stays blank.
        const BacklogEntry* entry = index >= 0 ? backlog.At(std::size_t(index)) : nullptr;
        if (!entry) continue;
        const std::int32_t y = g.row_y(y0, i);
        if (!entry->name.empty()) {
            const speaker_name_t& record = FindSpeakerName(entry->name.c_str());
            const std::u16string name = FormatSpeakerName(record, entry->name);
            if (!name.empty())
                DrawShadowedText(x0 + record.indent * g.h, y, window_font, name_colour, nullptr, name.c_str(), -1);
        }
        graphics::D3DFont* font = FindBacklogFont(entry->font);
        if (!font) {
            // The reference that comes with the acquired font passes to the cache, whose deleter
            // gives it back through Release. The cache is not trimmed here, so it may exceed its
            // limit until TrimBacklogFontCache is called.
            if (graphics::D3DFont* made = AcquireFontForRecord(entry->font)) {
                AddBacklogFont(std::shared_ptr<graphics::D3DFont>(made, [](graphics::D3DFont* p) { p->Release(); }));
                font = made;
            }
        }
        if (!font) font = window_font;
        if (!font) continue;
        // Keeps the gap between lines the same for every font size. With L = 37 and h = 26 the gap
        // is 11, so a font 40 high steps by 51.
        const std::int32_t step = LayoutFontHeight(font) + g.L - g.h;
        // The text starts one line below the row's top even when the entry has no name, so the
        // texts of all rows line up.
        std::int32_t line_y = y + g.L + std::int32_t(first_line_gap * shell::Shell().screen_scale);
        for (const std::u16string& line : entry->lines) {
            message_context_t context;
            context.line_step = step;
            context.text = line;
            context.draw = &DrawShadowedText;
            context.font = font;
            context.animate = false;
            (void)DrawMessageText(context, x0 - g.h, line_y);
            // context.lines is read after DrawMessageText has run, so a stored line that takes
            // several screen lines pushes the next one down by as many steps.
            line_y += context.lines * step;
        }
    }
}

void DrawBacklogVoiceMark(std::int32_t x, std::int32_t y, std::uint32_t colour) {
    MessageWindowRecord& w = CurrentMessageWindow();
    graphics::D3DFont* font = w.text_font.get();
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, voice_glyph_text);
    if (!font || !text) return;
    TextRenderStateScope scope;
    // The glyph is an icon code: drawn from the system icons when the
    // window has them, else as the font's own fallback.
    const std::shared_ptr<graphics::D3DFont_UserIcon> icons = font->icons;
    const std::uint32_t style = font->draw_flags;
    std::uint32_t flags = style & ~icon_style_clear;
    if (w.icon_font) {
        // The icons appear only in the last pass of DrawShadowedText, which uses these flags; its
        // shadow and outline passes set no_icons themselves.
        flags = (flags & ~graphics::font_flag::no_icons) | graphics::font_flag::icons_at_every_offset;
        font->icons = w.icon_font;
    } else {
        flags |= graphics::font_flag::no_icons;
    }
    font->draw_flags = flags;
    // The alpha in colour is replaced by text_alpha inside this call, so the glyph fades with the
    // rest of the view's text.
    DrawShadowedText(x, y, font, colour, nullptr, text, -1);
    font->icons = icons;
    font->draw_flags = style;
}

void ForgetBacklogVoiceSpriteTest() { voice_sprite_file = -1; }

// ------------------------------------------------------------ font cache

graphics::D3DFont* FindBacklogFont(const font_record_t& record) {
    for (cached_font_t& cached : font_cache()) {
        if (cached.font && FontMatchesStyle(record, FontRecordOf(*cached.font))) {
            cached.last_use = font_now();
            return cached.font.get();
        }
    }
    graphics::D3DFont* window_font = CurrentMessageWindow().text_font.get();
    if (window_font && FontMatchesStyle(record, FontRecordOf(*window_font))) return window_font;
    return nullptr;
}

// Does not look for an equal font already present, so call it only after FindBacklogFont has found
// none.
void AddBacklogFont(std::shared_ptr<graphics::D3DFont> font) {
    if (!font) return;
    font_cache().push_back({std::move(font), font_now()});
}

void TrimBacklogFontCache() {
    auto& cache = font_cache();
    // One font goes per pass. With last uses 5, 2, 9, 2, 7 and 8, the first 2 goes, then the
    // other, and four remain. Erasing drops the cache's reference, so no raw pointer from
    // FindBacklogFont may be in use at this point.
    while (cache.size() > std::size_t(font_cache_limit)) {
        // min_element keeps the first of equal uses.
        const auto oldest = std::min_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
            return a.last_use < b.last_use;
        });
        cache.erase(oldest);
    }
}

void ClearBacklogFontCache() { font_cache().clear(); }

void SetBacklogFontClock(std::function<double()> clock) { font_clock() = std::move(clock); }

}  // namespace adv
