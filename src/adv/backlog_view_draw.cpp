#include "adv/backlog_view.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "adv/message_font.h"
#include "adv/message_windows.h"
#include "graphics/d3d_font.h"
#include "graphics/d3d_plane.h"
#include "graphics/sprite.h"

#include "app/d3d_application.h"
#include "app/platform_helpers.h"
#include "app/settings.h"
#include "files/file_names.h"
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

struct plane_vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

using plane_ptr = std::shared_ptr<graphics::D3DPlane>;

std::uint32_t with_alpha(std::uint32_t rgb, std::int32_t alpha) {
    return (std::uint32_t(std::clamp(alpha, 0, 255)) << 24) | (rgb & 0x00FFFFFFu);
}

// One quad, four pre-transformed white vertices as a triangle strip.
hresult_t quad(graphics::D3DPlane& plane, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
               float v1) {
    const std::array<plane_vertex_t, 4> v{{{x0, y0, 0, 1, white, u0, v0},
                                           {x1, y0, 0, 1, white, u1, v0},
                                           {x0, y1, 0, 1, white, u0, v1},
                                           {x1, y1, 0, 1, white, u1, v1}}};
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
    if (gpu::failed(plane->LoadTexture(path, 0, 0, 0, gpu::pool::managed)) || !plane->texture) return nullptr;
    return plane;
}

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

struct cached_font_t {
    std::shared_ptr<graphics::D3DFont> font;
    double last_use = 0.0;
};
std::function<double()>& font_clock() {
    static std::function<double()> clock;
    return clock;
}
double font_now() { return font_clock() ? font_clock()() : GetTimeSeconds(); }

// The global text alpha (0-255) of the view's texts: the fade of the view.
std::int32_t text_alpha = 255;

std::vector<cached_font_t>& font_cache() {
    static std::vector<cached_font_t> cache;
    return cache;
}

}  // namespace

// ------------------------------------------------------------ the view object

BacklogView::BacklogView() {
    close_fade = ProcessSettings().AdvEffectEnable ? backlog_fade_seconds : 0.0;
    ClearBacklogFontCache();
    const auto& screen = GameViewportRect;
    const std::int32_t w = screen.right - screen.left, h = screen.bottom - screen.top;
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device || w <= 0 || h <= 0) return;
    plane_ptr plane = make_plane(u"BACK MSG MESSAGE");
    if (gpu::failed(plane->CreateTexture(std::uint32_t(w), std::uint32_t(h), gpu::usage::rendertarget,
                                         device->present_parameters().back_buffer_format, true)) ||
        !plane->texture)
        return;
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
    snapshot_rendered = nullptr;
    background_plane.reset();
    highlight_plane.reset();
    for (auto& sprite : voice_sprites) sprite.reset();
}

// ------------------------------------------------------------ scroll buttons

void BacklogScrollButton::SetVisible(bool on) {
    if (on == visible) return;
    visible = on;
    if (!on || plane) return;
    plane_ptr made = load_frame_picture(is_up ? u"up button" : u"down button");
    if (!made) return;
    const auto& screen = GameViewportRect;
    const std::int32_t w = made->width, t = made->height;
    left = screen.right - w / 2;
    right = screen.right;
    top = is_up ? screen.top : screen.bottom - t / 2;
    bottom = is_up ? screen.top + t / 2 : screen.bottom;
    const graphics::D3DTexture& texture = *made->texture;
    // Texel coordinates over the texture's size, which may be padded.
    const float su = float(w) / float(std::max<std::uint32_t>(texture.level_width, 1));
    const float sv = float(t) / float(std::max<std::uint32_t>(texture.level_height, 1));
    const float u0 = float(is_up ? w / 2 + 1 : 1) / float(w) * su;
    const float u1 = float(is_up ? w - 1 : w / 2 - 1) / float(w) * su;
    const float v0 = float(t / 2 + 1) / float(t) * sv, v1 = float(t - 1) / float(t) * sv;
    if (gpu::failed(quad(*made, float(left + 1) - 0.5f, float(top + 1) - 0.5f, float(right - 1) - 0.5f,
                         float(bottom - 1) - 0.5f, u0, v0, u1, v1)))
        return;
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
    const std::int32_t r = std::max(new_range, 1);
    const std::int32_t p = std::max(std::min(new_position, r), 0);
    if (r != range) {
        Release();
        position = -1;
        range = r;
        const auto& screen = GameViewportRect;
        std::int32_t w = 0, h = 0;
        thumb = load_frame_picture(u"scroll-bar thumb");
        if (thumb) {
            w = thumb->width;
            h = thumb->height;
            const float su = float(w) / float(std::max<std::uint32_t>(thumb->texture->level_width, 1));
            const float sv = float(h) / float(std::max<std::uint32_t>(thumb->texture->level_height, 1));
            const float x0 = float(screen.right - w / 2);
            if (gpu::failed(quad(*thumb, x0 + 1.5f, -0.5f, float(screen.right) + 1.5f, float(h / 2) - 0.5f,
                                 float(w / 2) / float(w) * su, 1.0f / float(h) * sv, su,
                                 float(h / 2 - 1) / float(h) * sv)))
                thumb.reset();
        }
        const std::int32_t half = h / 2, quarter = half / 2;
        track_top = screen.top + half;
        track_length = screen.bottom - track_top - 2 * half;
        if (thumb) {
            MakeCap(true);
            MakeCap(false);
        }
        const std::int32_t x0 = screen.right - w / 2;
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
    cap->texture->AddRef();
    cap->width = thumb->width;
    cap->height = thumb->height;
    const std::int32_t w = thumb->width, h = thumb->height, half = h / 2, quarter = half / 2;
    const float su = float(w) / float(std::max<std::uint32_t>(thumb->texture->level_width, 1));
    const float sv = float(h) / float(std::max<std::uint32_t>(thumb->texture->level_height, 1));
    const float x0 = float(GameViewportRect.right - w / 2) + 1.5f, x1 = float(GameViewportRect.right) + 1.5f;
    const float u1 = float(w / 2) / float(w) * su;
    const auto v = [&](std::int32_t texel) { return float(texel) / float(h) * sv; };
    const hresult_t hr = top ? quad(*cap, x0, float(1 - quarter) - 0.5f, x1, -0.5f, 0, v(0), u1, v(quarter - 1))
                             : quad(*cap, x0, float(half) - 0.5f, x1, float(half + quarter) - 1.5f, 0,
                                    v(quarter + 1), u1, v(half));
    if (gpu::failed(hr)) cap.reset();
}

void BacklogScrollBar::PlaceThumb() {
    if (!shown) return;
    std::int32_t y = 0;
    if (!dragging()) {
        y = track_top + std::int32_t((std::int64_t(track_length) * position) / std::max(range, 1));
    } else {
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
    drag_origin = backlog_no_drag;
}

// ------------------------------------------------------------ text drawing

TextRenderStateScope::TextRenderStateScope() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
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
    const std::int32_t a = std::clamp(text_alpha, 0, 255);
    std::uint32_t alpha_ref = 0;
    (void)device->get_render_state(gpu::rs::alpharef, alpha_ref);
    (void)device->set_render_state(gpu::rs::alpharef, 1);
    const std::uint32_t style = font->draw_flags, default_colour = font->default_color;

    // The drop shadow, colour tags ignored.
    font->draw_flags = (style & ~font_option_bits) | shadow_style;
    font->default_color = with_alpha(shadow_rgb, a);
    font->pending_color = 0;
    (void)font->Draw(x + shadow_offset, y + shadow_offset, s);

    // A faint outline, fainter still while fading.
    static constexpr graphics::offset_t outline[4] = {{0, 0}, {-1, -1}, {-1, 0}, {0, -1}};
    const double share = double(a) / 255.0;
    font->default_color = with_alpha(shadow_rgb, std::int32_t(share * share * 255.0));
    font->pending_color = 0;
    (void)font->Draw(x, y, s, outline, 4);

    // The text in its own style and colour.
    font->draw_flags = style;
    font->default_color = with_alpha(colour, a);
    font->pending_color = edge && *edge ? with_alpha(*edge, a) : 0;
    (void)font->Draw(x, y, s);
    if (edge) *edge = font->current_color;
    font->default_color = default_colour;

    (void)device->set_render_state(gpu::rs::alpharef, alpha_ref);
}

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

void AddBacklogFont(std::shared_ptr<graphics::D3DFont> font) {
    if (!font) return;
    font_cache().push_back({std::move(font), font_now()});
}

void TrimBacklogFontCache() {
    auto& cache = font_cache();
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
