/*
 * Runs two timed impacts whose sprites are handed to CVertexMgr and then play out on their own.
 * CCrush is driven from both sides: Draw places the mesh, fires the bursts and releases the mesh
 * at the end, while Update plays the opening cues, advances the crack clock and reports whether a
 * mesh is still held. Its mesh slot starts empty, so LoadCrushMesh has to run between construction
 * and the first Update. CCriticalHit has no drawing of its own; Update calls Strike at two fixed
 * times, and the strike counter both selects the look and ends the effect.
 */
#include "effects/skills/crush.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/render_states.h"
#include "effects/engine/screen_context.h"
#include "graphics/d3d_object.h"
#include "platform/gpu.h"

namespace efEffect {

namespace crush_detail {

// The rise time + 0.8 and + 1.8, written out so that 0.95 s itself counts.
constexpr double second_burst_at = 0.95;
// Draw's fade takes half a second from here, so alpha reaches zero at 2.45 s, exactly
// CCrush::release_time. Moving either one alone would cut the fade short or keep an invisible
// mesh.
constexpr double fade_from = 1.95;
constexpr double degree = parts::pi_f / 180;

// The raised centre the crush builds around.
void Raised(const float* c, float* out) {
    out[0] = c[0];
    out[1] = c[1] + 1;
    out[2] = c[2];
}

}  // namespace crush_detail

// ------------------------------------------------------------------- crush

CCrush::CCrush(const float* c, const float* v)
    : CEffect(0, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{c[0], c[1], c[2]},
      size{v[0], v[1], v[2]},
      turn(float(parts::two_pi_f) * parts::Unit()),
      sink_depth(-2 * v[1]) {
    using namespace parts;
    float q[3];
    crush_detail::Raised(c, q);
    (void)SpawnSpreadPlane(u"circle_18", q, 1.5, 5 * v[0], 0xF0C86432u, sprite_kind);
    // Each band starts with no width and its full height h, then widens to w / 3 while sinking to
    // h / 2. For v[0] = 1, w is 9, the three heights start at 9, 7.2 and 5.4 and end at 4.5, 3.6
    // and 2.7, and all three reach a horizontal scale of 3.
    for (int g = 0; g < 3; ++g) {
        const float r = float(two_pi_f) * Unit();
        const float w = 9 * v[0];
        const float h = float(5 - g) / 5 * w;
        EffectModelInit init;
        std::copy_n(q, 3, init.position);
        init.scale[0] = init.scale[2] = 0;
        init.scale[1] = h;
        init.rotation = r;
        init.top_color = init.bottom_color = 0x64C85032u;
        init.rect[2] = 4;
        CEffectModel* band = RingModel(init, 1.5, 12, 1.3f + g / 15.0f, 1.0f, u"effect09");
        if (!band) continue;
        band->cull = 0;
        // The top edge gets alpha zero while the bottom keeps its own, so the band thins out
        // upward. This has to come before RampColours, which is given both end colours.
        band->base.top_color = band->top_color = WithAlpha(0x64C85032u, 0);
        RampColours(*band, band->top_color, band->bottom_color);
        const float widened[3] = {w / 3, h / 2, w / 3};
        Toward(band->scale_track, TrackLerp3, EaseRoot4, widened);
        const float turned = r + float(pi_f / 20);
        Toward(band->rotation_track, TrackLerp1, EaseLinear, &turned);
        band->alpha_track.interpolator = TrackFadeInOut;
        band->alpha_track.curve = EaseSquare;
        band->alpha_track.first[0] = 0.2f;
        band->alpha_track.second[0] = 0.6f;
    }
}

CCrush::~CCrush() { ReleaseModelRef(mesh); }

bool LoadCrushMesh(CCrush& crush) { return LoadEffectObject(crush.mesh, u"crush_break", u"crush_break"); }

bool CCrush::Update(double dt) {
    // True only in the step that carries the clock across 0.01 s, with time read as the value
    // after the step. With steps of 0.016 the first has time 0.016 and a previous value of 0, so
    // it fires; the second has a previous value of 0.016 and does not.
    if (time >= 0.01 && time - dt < 0.01) {
        parts::Cue(u"ef073");
        parts::Cue(u"ef060");
    }
    // Draw sets second_burst, so the breaking animation stays at its start until the first Update
    // after that draw.
    if (mesh && second_burst) crack_clock += dt;
    return mesh != nullptr;
}

void CCrush::Burst(std::int32_t count, bool offset, float lift_base) {
    using namespace parts;
    float q[3];
    crush_detail::Raised(centre, q);
    for (std::int32_t i = 0; i < count; ++i) {
        // Each random value gets its own statement, which fixes the order of the draws; inside one
        // argument list C++ would leave that order open.
        const double a = two_pi_f * Unit();
        const float r = Unit() * size[0];
        const float z = (Unit() * 0.35f + 0.15f) * size[0];
        const std::uint32_t alpha = 140 + xorshift128_next() % 115;
        const double life = RandomUnit() * 0.4 + 0.8;
        float at[3] = {q[0] + r * float(std::cos(a)), q[1], q[2] + r * float(std::sin(a))};
        // The first point lies less than size[0] from the centre. The extra shift of 1.6 size[0]
        // in a fresh direction then leaves the ball between 0.6 and 2.6 size[0] away, so the
        // middle stays clear.
        if (offset) {
            const double b = two_pi_f * Unit();
            at[0] += 1.6f * size[0] * float(std::cos(b));
            at[2] += 1.6f * size[0] * float(std::sin(b));
        }
        auto* ball = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(at, z, z, WithAlpha(0xC86432u, alpha)), life, sprite_kind));
        if (!ball) continue;
        float d[3];
        Direction(d);
        const float g = 1.8f - Unit() * 1.4f;
        const float m = Unit() + 1;
        // Gives lift_base up to twice that: 6 to 12 for the first burst, 8 to 16 for the second.
        // The launch velocity scales with size[0], but the downward pull of -30 does not, so
        // larger crushes throw their balls disproportionately high.
        const float j = Unit() * lift_base + lift_base;
        const float velocity[3] = {size[0] * g * d[0] * m, size[0] * (j + g * d[1]), size[0] * g * d[2] * m};
        Toward(ball->position_track, TrackAccel3, EaseLinear, velocity);
        ball->position_track.second[0] = 0;
        ball->position_track.second[1] = -30;
        ball->position_track.second[2] = 0;
        Fade(*ball, 0, 0.7f);
    }
}

bool CCrush::Draw() {
    namespace gpu = platform::gpu;
    if (time >= release_time) {
        ReleaseModelRef(mesh);
        return false;
    }
    if (mesh) {
        // The offset 1 - u * u makes the slab start slowly and arrive at full speed. In units of
        // size[1] it sits at -2.6 for u = 0, at -2 * 0.75 - 0.6 = -2.1 for u = 0.5 and at -0.6 for
        // u = 1, where the clamp holds it.
        const double u = std::min(1.0, time / rise);
        mesh->position = {centre[0], float(centre[1] + sink_depth * (1 - u * u) - 0.6 * size[1]), centre[2]};
        mesh->scale = {1.2f * size[0], 1.2f * size[1], 1.2f * size[2]};
        mesh->rotation = {0, turn, 0};
        mesh->flags |= graphics::D3DObject::transform_changed;
    }
    // The flags make each burst happen once however many draws follow, and neither burst depends
    // on the mesh.
    if (!first_burst && time >= rise) {
        first_burst = 1;
        Burst(24, true, 6);
    }
    if (!second_burst && time >= crush_detail::second_burst_at) {
        second_burst = 1;
        float q[3];
        crush_detail::Raised(centre, q);
        (void)SpawnSpreadPlane(u"circle_11", q, 0.7, 8 * size[0], 0xC8C86432u, parts::sprite_kind);
        Burst(12, false, 8);
        parts::Cue(u"ef060");
        parts::Cue(u"ef061");
    }
    if (!mesh) return true;
    (void)mesh->SetAnimation(0, 0);
    (void)mesh->UpdateTransform(crack_clock);
    if (time >= crush_detail::fade_from) {
        // At 2.2 s this is 1 - 2 * 0.25 = 0.5, giving a hierarchy alpha of 127. The clamp keeps
        // the byte in range.
        const double a = std::clamp(1 - 2 * (time - crush_detail::fade_from), 0.0, 1.0);
        (void)graphics::SetHierarchyAlpha(mesh->root_frame, std::int32_t(255 * a));
        // The savers must stay named locals of this block: each one restores its state when it
        // goes out of scope, which has to be after Render.
        const RenderStateSaver blend(gpu::rs::alphablendenable, 1);
        const RenderStateSaver source(gpu::rs::srcblend, gpu::blend::srcalpha);
        const RenderStateSaver destination(gpu::rs::destblend, gpu::blend::invsrcalpha);
        const RenderStateSaver test(gpu::rs::alphatestenable, 0);
        const RenderStateSaver writes(gpu::rs::zwriteenable, 0);
        (void)mesh->Render();
    } else {
        (void)graphics::SetHierarchyAlpha(mesh->root_frame, 255);
        (void)mesh->Render();
    }
    return true;
}

// ------------------------------------------------------------ critical hit

CCriticalHit::CCriticalHit(const float* c, std::uint32_t slash, std::uint32_t ring, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{c[0], c[1], c[2]},
      size(s),
      slash_colour(slash),
      ring_colour(ring) {
    (void)held.HoldTexture(u"recite_0");
    new CConcentrate(40 * s, 0.2f, c, 0x786464C8u, parts::sprite_kind, 0.15, 0.005);
}

CCriticalHit::~CCriticalHit() = default;

bool CCriticalHit::Update(double dt) {
    for (const double mark : {0.01, 0.15})
        if (time >= mark && time - dt < mark) Strike();
    return strikes < 2;
}

void CCriticalHit::Strike() {
    using namespace parts;
    namespace math = platform::math;
    const ScreenContext::context_t& camera = ScreenContext::Context();
    const bool first = strikes == 0;
    // The first strike leans 25 degrees off the camera pitch and the second 15, each with up to 5
    // degrees of jitter. The roll below adds 45 degrees to one side for the first strike only,
    // then up to 15 degrees of jitter for both.
    const double tilt = camera.pitch + (first ? -25 : -15) * crush_detail::degree +
                        (2 * Unit() - 1) * 5 * crush_detail::degree;
    const math::vector3_t side{camera.right.x, camera.right.y, camera.right.z};
    const math::matrix_t orientation = math::rotation_y(camera.yaw) * math::rotation_axis(side, float(tilt));
    double roll = 0;
    if (first) roll = (xorshift128_next() & 1) ? 45 * crush_detail::degree : -45 * crush_detail::degree;
    roll += (2 * Unit() - 1) * 15 * crush_detail::degree;
    // The up vector is rolled about z first and only then turned by the camera orientation, so the
    // roll is relative to the view. The result is the axis the flat marks are built on.
    const math::vector3_t n =
        math::transform_normal(math::transform_normal({0, 1, 0}, math::rotation_z(float(roll))), orientation);
    const float axis[3] = {n.x, n.y, n.z};
    const float s = first ? size : 1.2f * size;
    // For size 1 the first slash reaches 40.5 to 49.5 and the second, enlarged by 1.2, reaches
    // 48.6 to 59.4.
    const float l = (Unit() * 0.2f + 0.9f) * 45 * s;

    const auto flat = [&](const char16_t* picture, const float* rect, float reach) {
        auto* mark = new CPrimitive(Init(centre, 0, 0, slash_colour, 0, rect), sprite_kind, 1, axis, 0.5);
        if (!(mark = CVertexMgr::AdoptWithTexture(picture, mark))) return;
        const float grown[2] = {reach, reach};
        Toward(mark->size_track, TrackLerp2, EaseRoot4, grown);
        Fade(*mark, 0, 0.7f);
        mark->depth_test = 0;
    };
    const float slash_rect[4] = {0.6f, 0.1f, 0.9f, 0.4f};
    flat(u"recite_0", slash_rect, l);
    flat(u"circle_01", whole_picture, 0.87f * l);

    struct ring_t {
        std::int32_t kind;
        double duration;
        std::uint32_t colour;
        float rect[4];
        float reach;
    };
    // The reaches use size rather than s, so the rings are equally large in both strikes. The last
    // one has its own kind and a fixed colour instead of ring_colour.
    const ring_t rings[3] = {{sprite_kind, 0.4, ring_colour, {0.5f, 0.5f, 1, 1}, 7.5f * size},
                             {sprite_kind, 0.28, ring_colour, {0, 0.5f, 0.5f, 1}, 12 * size},
                             {6, 0.4, 0x3CFFFFFFu, {0.5f, 0.5f, 1, 1}, 12 * size}};
    for (const ring_t& r : rings) {
        auto* ring = CVertexMgr::AdoptWithTexture(
            u"recite_0", new CBillboard(Init(centre, 0, 0, r.colour, 0, r.rect), r.duration, r.kind));
        if (!ring) continue;
        const float grown[2] = {r.reach, r.reach};
        Toward(ring->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*ring, 0, 0.7f);
        ring->depth_test = 0;
    }
    SpawnSparkBurst24(centre, 0xFFC86432u, 8 * size);
    // Counted last, because the code above reads strikes to tell the first strike from the second;
    // Update ends the effect when it reaches two.
    ++strikes;
}

void SpawnSparkBurst24(const float* c, std::uint32_t colour, float size) {
    using namespace parts;
    for (int i = 0; i < 24; ++i) {
        const double life = Unit() * 0.2 + 0.3;
        const float z = (Unit() * 0.4f + 0.3f) * 0.7f;
        // WithAlpha puts this in place of the caller's alpha, so only the RGB of colour matters.
        const std::uint32_t alpha = 128 + xorshift128_next() % 127;
        auto* spark = CVertexMgr::AdoptWithTexture(
            u"ball_03", new CBillboard(Init(c, z, z, WithAlpha(colour, alpha)), life, sprite_kind));
        if (!spark) continue;
        spark->color &= 0x00FFFFFFu;  // nothing shows before its first update
        const float d = (Unit() * 0.6f + 0.6f) * size;
        float v[3];
        Direction(v);
        const float to[3] = {c[0] + 1.5f * d * v[0], c[1] + 1.5f * d * v[1], c[2] + 1.5f * d * v[2]};
        Toward(spark->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*spark, 0.2f, 0.8f);
        spark->depth_test = 0;
    }
}

}  // namespace efEffect
