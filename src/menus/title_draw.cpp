// Drawing one title item: its animation records through the easing table,
// the drop shadow, the picture quad, the dimming, the additive highlight and
// the balloon of a hovered item.
#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"
#include "menus/title_process.h"
#include "olib/graphic_state.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"

namespace menus {

namespace {

namespace gpu = platform::gpu;

// 2π as the single-precision value the angles are made with.
constexpr float full_turn = 6.2831855f;
// The shadow lies this many design pixels right of and below the item, at
// this share of the item's colour.
constexpr double shadow_offset = 6.0;
constexpr float shadow_level = 0.625f;
// The highlight is blue at this share of the item's blue.
constexpr float highlight_level = 0.625f;
constexpr float dim_level = 0.5f;
constexpr float channel_max = static_cast<float>(title_full_alpha);
// Off the exact scale, linear sampling needs the far edges half a pixel out
// so that the last texel row and column are not lost.
constexpr float widened_edge = 0.5f;
constexpr float pixel_centre = 0.5f;
constexpr double milliseconds = 1000.0;
constexpr char16_t no_balloon_mark = u'*';

struct vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
static_assert(sizeof(vertex_t) == 28);
constexpr std::uint32_t vertex_format = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1;

struct colour_t {
    float r = 1, g = 1, b = 1, a = 1;
};

std::uint32_t Channel(float value) {
    if (value >= 1.0f) return title_full_alpha;
    if (value <= 0.0f) return 0;
    return static_cast<std::uint32_t>(value * channel_max + 0.5f);
}

std::uint32_t Pack(float a, float r, float g, float b) {
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

void SetDestBlend(gpu::device_t& d, std::uint32_t blend) { (void)d.set_render_state(gpu::rs::destblend, blend); }

}  // namespace

void DrawTitleQuad(graphics::D3DTexture* texture, const TitleQuadRect& rect, const TitleRect* sourceRect,
                   std::uint32_t colour, float scaleX, float scaleY, float angle) {
    gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;

    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (texture && sourceRect && texture->level_width != 0 && texture->level_height != 0) {
        const float w = static_cast<float>(texture->level_width), h = static_cast<float>(texture->level_height);
        u0 = static_cast<float>(sourceRect->left) / w;
        v0 = static_cast<float>(sourceRect->top) / h;
        u1 = static_cast<float>(sourceRect->right) / w;
        v1 = static_cast<float>(sourceRect->bottom) / h;
    }

    // Top-left, top-right, bottom-left, bottom-right: one strip of two triangles.
    vertex_t v[4] = {{0, 0, 0, 1, colour, u0, v0},
                     {0, 0, 0, 1, colour, u1, v0},
                     {0, 0, 0, 1, colour, u0, v1},
                     {0, 0, 0, 1, colour, u1, v1}};
    if (scaleX == 1.0f && scaleY == 1.0f && angle == 0.0f) {
        const float l = rect.left - pixel_centre, t = rect.top - pixel_centre;
        const float r = rect.right - pixel_centre, b = rect.bottom - pixel_centre;
        v[0].x = l, v[0].y = t;
        v[1].x = r, v[1].y = t;
        v[2].x = l, v[2].y = b;
        v[3].x = r, v[3].y = b;
    } else {
        const float hw = (rect.right - rect.left) * 0.5f * scaleX;
        const float hh = (rect.bottom - rect.top) * 0.5f * scaleY;
        const float cx = (rect.left + rect.right) * 0.5f - pixel_centre;
        const float cy = (rect.top + rect.bottom) * 0.5f - pixel_centre;
        const float c = std::cos(angle), s = std::sin(angle);
        const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
        for (int i = 0; i < 4; ++i) {
            const float x = corners[i][0], y = corners[i][1];
            // y points down: a positive angle turns clockwise on screen.
            v[i].x = x * c - y * s + cx;
            v[i].y = x * s + y * c + cy;
        }
    }

    const std::shared_ptr<gpu::texture_t> none;
    const gpu::result_t hr = d->set_texture(0, texture ? texture->texture : none);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
    (void)d->set_fvf(vertex_format);
    (void)d->draw_primitive_up(gpu::pt::trianglestrip, 2, v, sizeof(vertex_t));
}

void TitleItem::Draw(std::int32_t state, double time, std::int32_t highlightAlpha, TitleScreen* title) {
    // The requested state's picture, else the nearest lower one, which then
    // counts as the drawn state.
    std::int32_t drawn = std::clamp(state, title_state_normal, title_state_pressed);
    while (drawn > title_state_normal && !pictures[std::size_t(drawn)]) --drawn;
    graphics::D3DTexture* picture = pictures[std::size_t(drawn)].get();
    if (!picture) return;
    gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;

    // The animation records, from neutral values. Of a run of records of one
    // type only the first unfinished one acts; the next takes over when it
    // finishes.
    float dx = 0, dy = 0, sx = 1, sy = 1, turn = 0;
    colour_t c;
    const std::uint32_t wanted = state == title_state_pressed ? title_anim_pressed : title_anim_normal;
    for (std::size_t i = 0; i < animations.size();) {
        const TitleAnimationRecord& record = animations[i];
        ++i;
        if (record.duration == 0 || !(record.flags & wanted) || record.curve >= title_easing_count) continue;
        float t = std::clamp((record.elapsed - record.delay) / record.duration, 0.0f, 1.0f);
        if (record.reverse) t = record.type == title_anim_rotate || record.type == title_anim_curve ? -t : 1.0f - t;
        const float f = TitleEasing(record.curve, t);
        switch (record.type) {
        case title_anim_move:
            dx = record.p0 * f, dy = record.p1 * f;
            break;
        case title_anim_scale:
            sx = 1 + (record.p0 - 1) * f, sy = 1 + (record.p1 - 1) * f;
            break;
        case title_anim_rotate:
            // The added whole turn leaves the picture as it is.
            turn = record.p0 * f + 1;
            break;
        case title_anim_color:
            c = {1 + (record.p0 - 1) * f, 1 + (record.p1 - 1) * f, 1 + (record.p2 - 1) * f, 1 + (record.p3 - 1) * f};
            break;
        default:
            break;  // the curve alone: evaluated, its value unused
        }
        while (i < animations.size() && animations[i].type == record.type) ++i;
    }
    const float angle = full_turn * turn;

    const double s = DisplayScale;
    float L = static_cast<float>(rect.left + s * dx), T = static_cast<float>(rect.top + s * dy);
    float R = static_cast<float>(rect.right + s * dx), B = static_cast<float>(rect.bottom + s * dy);

    if (flags & title_item_shadow) {
        if (const auto offset = static_cast<std::int32_t>(s * shadow_offset); offset != 0) {
            const float o = static_cast<float>(offset);
            // Each shadow darkens what lies beneath it by its own item's colour.
            const std::uint32_t shade = Pack(c.a, shadow_level * c.r, shadow_level * c.g, shadow_level * c.b);
            (void)d->set_render_state(gpu::rs::srcblend, gpu::blend::zero);
            SetDestBlend(*d, gpu::blend::srccolor);
            DrawTitleQuad(nullptr, {R, T + o, R + o, B}, nullptr, shade, sx, sy, angle);
            DrawTitleQuad(nullptr, {L + o, B, R + o, B + o}, nullptr, shade, sx, sy, angle);
            (void)d->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
            SetDestBlend(*d, gpu::blend::invsrcalpha);
        }
    }

    if ((flags & title_item_dim) && drawn == title_state_normal) c.r *= dim_level, c.g *= dim_level, c.b *= dim_level;

    if (s != title_exact_scale) R += widened_edge, B += widened_edge;
    DrawTitleQuad(picture, {L, T, R, B}, &sourceRects[std::size_t(drawn)], Pack(c.a, c.r, c.g, c.b), sx, sy, angle);

    if ((flags & title_item_highlight) && drawn != title_state_normal) {
        SetDestBlend(*d, gpu::blend::one);
        const float alpha = static_cast<float>(highlightAlpha) / channel_max * c.a;
        DrawTitleQuad(nullptr, {L, T, R, B}, nullptr, Pack(alpha, 0, 0, highlight_level * c.b), sx, sy, angle);
        SetDestBlend(*d, gpu::blend::invsrcalpha);
    }

    if (drawn != title_state_hover || flagIndex == -1 || !title) return;
    const std::vector<std::u16string>& texts = TitleFlags().balloonTexts;
    if (texts.empty() || TitleBalloon()) return;
    const std::u16string text =
        static_cast<std::size_t>(flagIndex) < texts.size() ? texts[std::size_t(flagIndex)] : std::u16string(1, no_balloon_mark);
    if (static_cast<std::int64_t>(time * milliseconds) < static_cast<std::int64_t>(ProcessSettings().BalloonTime)) return;
    if (text.empty() || text.front() == no_balloon_mark) return;
    TitleBalloon().reset(ui::CreateBalloon(static_cast<std::int32_t>((L + R) * 0.5f), static_cast<std::int32_t>(T),
                                           text.c_str(), nullptr, 0));
}

}  // namespace menus
