/*
 * Shows a character portrait over the screen with a trail of fading copies behind it. The
 * constructor loads the picture and either builds a keyed flight with speed lines, for characters
 * 10 and 20, or leaves the portrait standing at the given place. Update moves entry 0 of the trail
 * arrays along the keys and shifts older entries back at fixed intervals; Draw then paints the
 * entries from oldest to newest. Both share the flash value, which brightens the picture and then
 * fades it out as it leaves. SpawnCutIn is the entry point that wraps construction in the
 * spawn-group flag.
 */
#include "effects/skills/cut_in.h"

#include <algorithm>
#include <cmath>

#include "app/d3d_application.h"
#include "app/shell_state.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/render_states.h"
#include "effects/engine/screen_context.h"
#include "files/file_names.h"
#include "olib/graphics_services.h"
#include "platform/format.h"

namespace efEffect {

namespace cut_in {

namespace gpu = platform::gpu;
namespace math = platform::math;

constexpr std::int32_t portrait_file_id = 17;  // the picture folder, ".png" then ".jpg"
constexpr std::int32_t cut_in_kind = 8;
constexpr std::int32_t plane_kind = 5;
constexpr double cue_delay = 0.9;

// A tint channel (0..1) as a byte.
std::uint32_t Byte(float v) {
    // The range tests come before the cast, so the conversion stays within a byte. In between it
    // rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    if (v >= 1) return 255;
    if (v <= 0) return 0;
    return static_cast<std::uint32_t>(v * 255 + 0.5f);
}

void Normalised(const float* in, float* out) {
    const float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    // A zero vector stays zero instead of dividing by zero. The direction (-1, -5, 0) has length
    // 5.1 and becomes about (-0.2, -0.98, 0).
    for (int i = 0; i < 3; ++i) out[i] = length > 0 ? in[i] / length : 0;
}

// The portrait from the picture folder, at the pixel format its header
// asks for; null (the loader has said why) when it cannot be had.
graphics::D3DTexture* LoadPortrait(const std::u16string& name) {
    const std::u16string path = CreateFileName(DataFileNames, portrait_file_id, name.c_str());
    if (path.empty()) return nullptr;
    if (graphics::D3DTexture* cached = graphics::FindCachedTexture(path.c_str(), 1, gpu::fmt::unknown)) {
        // The caller owns one reference on either path, and the CCutIn destructor gives it up. A
        // cached texture therefore needs its own reference here.
        cached->AddRef();
        return cached;
    }
    graphics::D3DTexture* loaded = nullptr;
    if (gpu::failed(graphics::LoadTexture(path.c_str(), &loaded, 0, 0, GetEffectImageFormat(path.c_str()),
                                          gpu::pool::managed)))
        return nullptr;
    return loaded;
}

}  // namespace cut_in

// A negative variant selects the plain picture: character 7 gives effect\cut007. Otherwise the
// variant becomes a letter and the number has at least two digits: character 7 with variant 0
// gives effect\cutin07a, and 120 with variant 2 gives effect\cutin120c. Variants past 25 would run
// beyond the letter z.
std::u16string CutInPictureName(std::int32_t character, std::int32_t variant) {
    if (variant < 0) return platform::format(character < 1000 ? u"effect\\cut%03d" : u"effect\\cut%04d", character);
    const char16_t* format = character < 100    ? u"effect\\cutin%02d"
                             : character < 1000 ? u"effect\\cutin%03d"
                                                : u"effect\\cutin%04d";
    std::u16string name = platform::format(format, character);
    name.push_back(static_cast<char16_t>(u'a' + variant));
    return name;
}

// Returned by reference so the drawing function can be exchanged. The one static pointer serves
// all cut-ins.
CCutIn::quad_drawer_t& CCutIn::QuadDrawer() {
    static quad_drawer_t drawer = &graphics::DrawTextureQuadV;
    return drawer;
}

CCutIn::CCutIn(std::int32_t character, std::int32_t variant, float opacity_, const float* position,
               const float* size, bool mirror_, bool voice)
    : CEffect(cut_in::cut_in_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      display_scale(static_cast<float>(shell::Shell().screen_scale)),
      opacity(opacity_),
      mirror(mirror_ ? 1 : 0) {
    // May be null. Draw then paints nothing, but Update still runs the effect to its normal end.
    picture = cut_in::LoadPortrait(CutInPictureName(character, variant));
    if (character == 10 || character == 20) {
        const bool ten = character == 10;
        anchor[0] = ten ? -40.0f : 40.0f;
        anchor[1] = ten ? 100.0f : 150.0f;
        // The tint has to be set before SetupFlight, which packs it into the colour of two planes.
        // In this branch the position and size arguments go unused, since the keys supply both.
        tint[0] = (ten ? 200 : 20) / 255.0f;
        tint[1] = (ten ? 80 : 8) / 255.0f;
        tint[2] = (ten ? 50 : 5) / 255.0f;
        const float across[3] = {1, 0, 0}, upward[3] = {-1, -5, 0};
        SetupFlight(ten ? across : upward, ten ? across : upward);
    } else {
        // Fills the whole trail, so the first draws find valid entries before any shift has taken
        // place.
        for (int i = 0; i < trail_length; ++i) {
            std::copy_n(position, 3, trail_position[i]);
            std::copy_n(size, 2, trail_size[i]);
        }
    }
    if (voice) {
        parts::Cue(u"ef70z2");
        parts::Cue(u"ef906", cut_in::cue_delay);
        parts::Cue(u"ef907", cut_in::cue_delay);
    } else {
        parts::Cue(u"ef720");
    }
}

CCutIn::~CCutIn() {
    // The speed lines belong to this object, which updates, draws and deletes them; they are not
    // handed to CVertexMgr.
    for (C2DPlane*& plane : speed_lines) {
        delete plane;
        plane = nullptr;
    }
    if (picture) picture->Release();
}

void CCutIn::SetupFlight(const float* entry, const float* exit) {
    const platform::math::viewport_t& viewport = orvik::graphic::DeviceCache().viewport;
    const float w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
    const float diag = std::sqrt(w * w + h * h);
    float d[3], e[3];
    cut_in::Normalised(entry, d);
    cut_in::Normalised(exit, e);
    const auto key = [](double duration, ease_curve_t curve, const float* along, float distance, float flash_) {
        key_t k{duration, curve, {0, 0, 0}, {1, 1}, flash_};
        for (int i = 0; i < 3; ++i) k.position[i] = along[i] * distance;
        return k;
    };
    // For an 800 by 600 viewport diag is 1000: the portrait rushes in from -2000 to -40, drifts to
    // 40 over 0.6 s, then speeds out to 2000. Flash rises from 0 to 1 on that last leg. The final
    // key has no curve and holds the end position for ten trail intervals.
    keys = {key(4.0 / 15, EaseSqrt, d, -2 * diag, 0), key(0.6, EaseLinear, d, -40, 0),
            key(4.0 / 15, EaseSquare, d, 40, 0), key(10 * trail_interval, nullptr, e, 2 * diag, 1)};
    for (int i = 0; i < trail_length; ++i) {
        std::copy_n(keys[0].position, 3, trail_position[i]);
        std::copy_n(keys[0].size, 2, trail_size[i]);
    }
    const float cx = static_cast<float>(viewport.x) + w / 2, cy = static_cast<float>(viewport.y) + h / 2;
    const float angle = std::atan2(e[1], e[0]);
    // Leaves out the closing hold, so the lines last 4/15 + 0.6 + 4/15, about 1.13 s.
    const double span = keys[0].duration + keys[1].duration + keys[2].duration;
    const float side = 0.6f * diag;
    for (int i = 0; i < 4; ++i) {
        const float at[3] = {cx, cy, depth_value};
        const float wide[4] = {0, 0, 2, 1}, narrow[4] = {0, 0, 1.5f, 1};
        auto* plane = new C2DPlane(parts::Init(at, side, side, i == 0 ? 0xC8FFFFFFu : 0x64FFFFFFu,
                                               angle + float(parts::pi_f / 2), i == 0 ? wide : narrow),
                                   span, cut_in::plane_kind);
        (void)LoadEffectTexture(plane->texture, u"cutin");
        parts::Fade(*plane, 0.25f + 0.25f * i / 3.0f, 0.75f);
        const float s = 1 + i / 6.0f;
        // Both vertical edges of the picture rectangle move at the same speed, so the texture
        // scrolls without stretching. It soon leaves the 0 to 1 range, which is why Draw sets wrap
        // addressing.
        const float scroll[4] = {0, s, 0, s};
        parts::Toward(plane->rect_track, TrackVelocity4, EaseSquare, scroll);
        plane->time = i / 30.0;
        speed_lines[i] = plane;
    }
    // Opaque colour: for character 10 the channels 200, 80 and 50 pack to 0xFFC85032.
    const std::uint32_t tinted =
        0xFF000000u | cut_in::Byte(tint[0]) << 16 | cut_in::Byte(tint[1]) << 8 | cut_in::Byte(tint[2]);
    for (int i = 0; i < 2; ++i) {
        const float at[3] = {cx, cy, 0};
        const float rect[4] = {0.1f, 0.6f, 0.4f, 1.4f};
        auto* plane = new C2DPlane(parts::Init(at, side, side, tinted, angle + float(parts::pi_f), rect), span,
                                   cut_in::plane_kind);
        // CVertexMgr takes these two planes, so they are not kept in speed_lines and Update and
        // Draw leave them alone.
        if (!CVertexMgr::AdoptWithTexture(u"effect06", plane)) continue;
        parts::Fade(*plane, 0.25f, 0.75f);
    }
}

bool CCutIn::Update(double dt) {
    const double t = time;
    if (!keys.empty()) {
        double start = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const key_t& key = keys[k];
            const double end = start + key.duration;
            // A key without a curve, or the last one, has nothing to move towards: it holds its
            // own values and ends the effect when its time is up.
            if (!key.curve || k + 1 == keys.size()) {
                // The durations add up to the flight's 1.8 s only up to
                // their rounding.
                if (t >= end - 1e-6) return false;
                std::copy_n(key.position, 3, trail_position[0]);
                std::copy_n(key.size, 2, trail_size[0]);
                flash = key.flash;
                break;
            }
            if (t < end) {
                // Position and size follow the eased c, flash the plain u. At t = 0.567 the second
                // key has u = 0.3 / 0.6 = 0.5, so the drift from -40 to 40 is at 0, the middle of
                // the screen.
                const double u = (t - start) / key.duration;
                const float c = key.curve(u);
                const key_t& next = keys[k + 1];
                for (int i = 0; i < 3; ++i)
                    trail_position[0][i] = key.position[i] + (next.position[i] - key.position[i]) * c;
                for (int i = 0; i < 2; ++i) trail_size[0][i] = key.size[i] + (next.size[i] - key.size[i]) * c;
                flash = static_cast<float>(key.flash + (next.flash - key.flash) * u);
                break;
            }
            start = end;
        }
    }
    for (C2DPlane*& plane : speed_lines) {
        if (!plane) continue;
        // The clock is advanced here because no manager does it for these planes. A finished plane
        // is deleted and its slot nulled, which Draw and the destructor rely on.
        plane->time += dt;
        if (plane->time >= 0 && !plane->Update(dt)) {
            delete plane;
            plane = nullptr;
        }
    }
    // Ten shifts or more leave every entry repeating the head.
    const std::int32_t shifts = std::min(IntervalCrossings(t, dt, trail_interval), trail_length);
    // Runs after the head has moved, so entry 1 receives the current position. Copying starts at
    // the old end; going upward from 0 would spread the head over the whole trail in one shift.
    for (std::int32_t n = 0; n < shifts; ++n)
        for (int j = trail_length - 2; j >= 0; --j) {
            std::copy_n(trail_position[j], 3, trail_position[j + 1]);
            std::copy_n(trail_size[j], 2, trail_size[j + 1]);
        }
    // A keyed flight has already returned false above when it is over; only a standing portrait
    // ends by flight_seconds.
    return !keys.empty() || t < flight_seconds;
}

bool CCutIn::Draw() {
    namespace gpu = cut_in::gpu;
    if (opacity == 0 || !picture) return true;
    const platform::math::viewport_t& viewport = orvik::graphic::DeviceCache().viewport;
    const ScreenContext::context_t& context = ScreenContext::Context();
    const platform::math::vector3_t& target = orvik::graphic::DeviceCache().camera.target;
    // Projects a point at depth_value on the camera's target to get the depth the quads are drawn
    // at. A zero w falls back to depth 0.
    const platform::math::vector4_t clip =
        platform::math::transform(platform::math::vector3_t{target.x, target.y, depth_value}, context.view_projection);
    const float z = clip.w != 0 ? clip.z / clip.w : 0;
    // QuadDepth is shared through the shell, so the old value is put back at the end; a return
    // added in between would have to restore it too.
    const float saved_depth = shell::QuadDepth();
    shell::QuadDepth() = z;
    {
        const TextureStageStateSaver colour_op(gpu::tss::colorop, gpu::top::modulate);
        const RenderStateSaver states[] = {
            {gpu::rs::srcblend, gpu::blend::srcalpha},
            {gpu::rs::destblend, gpu::blend::invsrcalpha},
            {gpu::rs::zenable, 0},
            {gpu::rs::zwriteenable, 0},
        };
        for (int pair = 0; pair < 4; pair += 2) {
            // The even line of a pair starts with the earlier clock and so outlasts its partner;
            // when it is gone the pair is finished.
            if (!speed_lines[pair]) continue;
            const SamplerStateSaver address[] = {{gpu::samp::addressu, gpu::taddress::wrap},
                                                 {gpu::samp::addressv, gpu::taddress::wrap}};
            const RenderStateSaver additive[] = {{gpu::rs::srcblend, gpu::blend::srcalpha},
                                                 {gpu::rs::destblend, gpu::blend::one}};
            for (int i = pair; i < pair + 2; ++i)
                if (C2DPlane* plane = speed_lines[i]) {
                    plane->position[2] = z;
                    (void)plane->Draw();
                }
        }
        // Full strength up to flash 0.5, then falling: 0.75 gives 0.5 and 1 gives 0, so during the
        // closing hold all copies have alpha zero.
        const float fade = flash < 0.5f ? 1.0f : 2 - 2 * flash;
        const float aspect = picture->image_height != 0
                                 ? static_cast<float>(picture->image_width) / static_cast<float>(picture->image_height)
                                 : 1.0f;
        // Mirroring negates the source width here and half_w below, so both rectangles run from
        // right to left.
        const platform::gpu::rect_t source{0, 0, mirror ? -picture->image_width : picture->image_width,
                                           picture->image_height};
        const std::uint32_t g = static_cast<std::uint32_t>(flash * 255);
        // Oldest first, so the head lands on top. For the head k is 1, which makes its colour pure
        // white; older copies move towards the tint and weaken. With k = 0.5 and full opacity a
        // copy gets alpha 255 * 0.5 * 0.4 = 51.
        for (int i = trail_length - 1; i >= 0; --i) {
            const float k = static_cast<float>(trail_length - i) / trail_length;
            const float m = i == 0 ? 1.0f : 0.4f;
            const std::uint32_t rgb = cut_in::Byte(tint[0] + (1 - tint[0]) * k) << 16 |
                                      cut_in::Byte(tint[1] + (1 - tint[1]) * k) << 8 |
                                      cut_in::Byte(tint[2] + (1 - tint[2]) * k);
            const std::uint32_t alpha = static_cast<std::uint32_t>(255 * fade * opacity * k * m);
            const float sx = trail_size[i][0] * picture_scale[0] * display_scale;
            const float sy = trail_size[i][1] * picture_scale[1] * display_scale;
            // The quad is 1024 high at scale 1 whatever the picture's resolution; only its aspect
            // counts. A 512 by 1024 picture has half_w 256.
            const float half_h = 512 * sy;
            const float half_w = 512 * sx * (mirror ? -aspect : aspect);
            // Trail positions are relative to the middle of the view, so this adds the half width,
            // the viewport origin and the anchor, which scales with the copy.
            const std::int32_t dx =
                static_cast<std::int32_t>(sx * anchor[0] + context.half_width + static_cast<float>(viewport.x));
            const std::int32_t dy =
                static_cast<std::int32_t>(sy * anchor[1] + context.half_height + static_cast<float>(viewport.y));
            const float x = trail_position[i][0], y = trail_position[i][1];
            const platform::gpu::rect_t destination{static_cast<std::int32_t>(x - half_w) + dx,
                                                    static_cast<std::int32_t>(y - half_h) + dy,
                                                    static_cast<std::int32_t>(x + half_w) + dx,
                                                    static_cast<std::int32_t>(y + half_h) + dy};
            (void)QuadDrawer()(picture, destination, &source, alpha << 24 | rgb, 0);
            // A second, additive pass over the same rectangle whitens the picture as flash grows.
            // Its savers end with this block, so the next copy is blended normally again.
            if (flash > 0) {
                const TextureStageStateSaver brighten(gpu::tss::colorop, gpu::top::modulate4x);
                const RenderStateSaver add(gpu::rs::destblend, gpu::blend::one);
                (void)QuadDrawer()(picture, destination, &source, alpha << 24 | g << 16 | g << 8 | g, 0);
            }
        }
    }
    shell::QuadDepth() = saved_depth;
    return true;
}

CCutIn* SpawnCutIn(std::int32_t character, std::int32_t variant, float scale, std::int32_t mirror_source,
                   bool voice) {
    const float centre[3] = {0, 0, 0};
    const float size[2] = {scale, scale};
    // Set around the construction so that it also covers the effects the constructor creates, then
    // cleared to 0 rather than to its former value.
    EffectSpawnGroup2 = 1;
    auto* made = new CCutIn(character, variant, 1, centre, size, mirror_source < 0, voice);
    EffectSpawnGroup2 = 0;
    return made;
}

}  // namespace efEffect
