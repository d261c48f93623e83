/*
 * Builds the larger sword and thunder effects by layering the planes, hits and rotate attacks of
 * the skill recipes with smoke, standing quads, shock rings and lightning. Two logic effects emit
 * over time: one lays ring bands and smoke until it has counted six rings, the other walks a pair
 * of smoke points along an opening spiral. The free functions place everything in one call and
 * stagger it through negative clocks. The spiral effect takes no constructor arguments, so its
 * maker must fill in the position, radius and puff size before the first update.
 */
#include "effects/skills/sword_thunder.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/screen_context.h"
#include "effects/skills/fire.h"
#include "effects/skills/pillar_eases.h"
#include "effects/skills/skill_hits.h"
#include "effects/skills/upper_storm.h"

namespace efEffect {

namespace sword_thunder_detail {

// An upright world quad of kind 5 on the vertical axis (orientation mode
// 0) of a second, growing to (width, height) on the trapezoid; null when
// refused.
CPrimitive* Standing(const char16_t* picture, const SpriteInit& init, float width, float height) {
    using namespace parts;
    auto* quad = CVertexMgr::AdoptWithTexture(picture, new CPrimitive(init, sprite_kind, 0, up_axis, 1.0));
    if (!quad) return nullptr;
    // Growth starts from the size in init: the beam begins 0 wide at its full height and only
    // widens, while the ball quads begin at 0 by 0.
    const float grown[2] = {width, height};
    Toward(quad->size_track, TrackLerp2, EaseTrapezoid70, grown);
    return quad;
}

// The cues the whirl and the thunder open with, "ef810" twice more later.
void SwirlCues() {
    parts::Cues({u"ef060", u"ef073", u"ef704", u"ef810"});
    parts::Cue(u"ef810", 0.3);
    parts::Cue(u"ef810", 0.6);
}

}  // namespace sword_thunder_detail

// ------------------------------------------------------------ sword skill 4

CSwordSkill04::CSwordSkill04(const float* p, float m)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(m) {
    using namespace parts;
    // The fourth value varies inversely with m, so m = 10 gives 2; m must not be zero.
    const float beam_rect[4] = {0.25f, 0, 0.5f, 20 / m};
    SpriteInit beam_init = Init(p, 0, 40, 0xA0FFFFFFu, 0, beam_rect);
    beam_init.anchor[1] = 1;
    if (CPrimitive* beam = sword_thunder_detail::Standing(u"beam_02", beam_init, m / 4, 40)) {
        beam->face_camera = 1;
        // The second and fourth values change at the same rate, so the picture scrolls along the
        // beam without stretching.
        const float scroll[4] = {0, -5, 0, -5};
        Toward(beam->rect_track, TrackVelocity4, EaseLinear, scroll);
    }
    // Each quad is 1.2 times the previous one: m = 10 gives 10, 12 and 14.4.
    for (float g : {m, 1.2f * m, 1.44f * m}) (void)sword_thunder_detail::Standing(u"ball_02", Init(p, 0, 0, 0xA0C85032u), g, g);
    Cues({u"ef909", u"ef077", u"ef933", u"ef931", u"ef803", u"ef063", u"ef064", u"ef072"});
}

bool CSwordSkill04::Update(double dt) {
    using namespace parts;
    const float m = size;
    const std::int32_t bands = IntervalCrossings(time, dt, 0.1);
    for (std::int32_t i = 0; i < bands; ++i) {
        const float r = float(two_pi_f * Unit());
        EffectModelInit init;
        std::copy_n(position, 3, init.position);
        init.scale[0] = init.scale[2] = 0.3f * m;
        init.scale[1] = 1.2f * m;
        init.rotation = r;
        const float rect[4] = {0, 0, 2, 1};
        std::copy_n(rect, 4, init.rect);
        if (CEffectModel* band = RingModel(init, 0.4, 12, 1.5f, 1.0f, u"effect09")) {
            BaseAlphas(*band, 0x78C85032u, 0x78C85032u, 0, 0x78);
            // The band starts narrow and tall and ends wide and low: for m = 10, radius 3 and
            // height 12 become 10 and 3.
            const float sunk[3] = {m, 0.3f * m, m};
            Toward(band->scale_track, TrackLerp3, EaseLinear, sunk);
            // The track takes an absolute angle, so the turn of a tenth of pi (18 degrees) is
            // added to the random start.
            const float turned = r + 0.3141593f;
            Toward(band->rotation_track, TrackLerp1, EaseLinear, &turned);
            band->alpha_track.interpolator = TrackFadeInOut;
            band->alpha_track.curve = EaseLinear;
            band->alpha_track.first[0] = 0.2f;
            band->alpha_track.second[0] = 0.8f;
            band->cull = 0;
        }
        // The ring count, not the clock, ends the effect, after about 0.6 s. A band that could not
        // be built still counts, and the sixth returns before this update's smoke is made.
        if (++rings >= 6) return false;
    }
    const std::int32_t puffs = IntervalCrossings(time, dt, 0.01);
    for (std::int32_t i = 0; i < puffs; ++i) {
        // r0 lies between 0.32 m and 0.4 m. Each puff then lands between half of r0 and r0 from
        // the centre, leaving the middle open: with m = 10 and r0 = 4, from 2 to 4.
        const float r0 = Uniform(0.4f, 0.5f) * 0.8f * m;
        const double c = two_pi_f * Unit();
        const float radius = Uniform(r0 / 2, r0);
        float at[3];
        AtAngle(position, c, radius, at);
        (void)SpawnSmoke255(at, 0x64C83232u, 0.4, r0 / 3, 4 * m, 10);
    }
    return true;
}

// ------------------------------------------------------------ sword skill 5

CSwordSkill05::CSwordSkill05()
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot) {}

bool CSwordSkill05::Update(double dt) {
    using namespace parts;
    // Dividing by turns keeps the angle between steps independent of the number of turns: it is
    // 0.01 / duration of a circle, or 3.6 degrees for a duration of 1. Both turns and duration
    // must be non-zero.
    const double interval = 0.01 / turns;
    const std::int32_t due = IntervalCrossings(time, dt, interval);
    for (std::int32_t n = 0; n < due; ++n) {
        // Progress comes from the step count and not the clock, so the spacing along the spiral
        // stays even when one update makes several steps.
        const double p = steps * interval / duration;
        // The radius opens from half to full: at p = 0.5 it is 0.75 of radius.
        const float q = float(0.5 + 0.5 * p) * radius;
        const double a = two_pi_f * turns * p;
        // The second point uses the negated offset, so the two arms stay exactly opposite each
        // other.
        const float o[3] = {q * float(std::sin(a)), 0, q * float(std::cos(a))};
        const float out[3] = {position[0] + o[0], position[1], position[2] + o[2]};
        const float in[3] = {position[0] - o[0], position[1], position[2] - o[2]};
        (void)skills::MakeSmoke2(out, 0xC8C85032u, puff_size, 0.5, 0, 0, 5, sprite_kind);
        (void)skills::MakeSmoke2(in, 0xC8C85032u, puff_size, 0.5, 0, 0, 5, sprite_kind);
        ++steps;
    }
    return time < duration;
}

void SpawnSwordSkill05(const float* p, float s) {
    (void)SpawnSkillPlanes(p, s);
    new CRotateAttack(p, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, s / 3, s);
    auto* whirl = new CSwordSkill05();
    std::copy_n(p, 3, whirl->position);
    whirl->radius = s;
    whirl->puff_size = 0.2f * s;
    // The rings start 0.2 s apart, the last one after 1 s.
    for (int i = 0; i < 6; ++i)
        if (CEffectModel* ring = SpawnShockRing2(p, 0x64969632u, 4 * s, 0x64C83232u, 1.0f, 0.5)) ring->time = -0.2 * i;
    sword_thunder_detail::SwirlCues();
    parts::Cues({u"ef933", u"ef063", u"ef064", u"ef072"});
}

// ------------------------------------------------------------------ recipes

void SpawnRecipe605(const float* p, float s, float a) {
    using namespace parts;
    namespace math = platform::math;
    const ScreenContext::context_t& camera = ScreenContext::Context();
    const math::vector3_t side{camera.right.x, camera.right.y, camera.right.z};
    const math::vector3_t view{camera.forward.x, camera.forward.y, camera.forward.z};
    // Yaw, pitch and roll of the camera carry a flat XY direction into the screen plane, so the
    // spiral faces the viewer at the moment of the call. It does not follow later camera movement.
    const math::matrix_t screen = math::rotation_y(camera.yaw) * math::rotation_axis(side, camera.pitch) *
                                  math::rotation_axis(view, camera.roll);
    // The spiral's sense follows the sign of cos a: an angle of 0 gives -1 and pi gives 1.
    const double sigma = std::cos(a) < 0 ? 1 : -1;
    for (int j = 0; j < 40; ++j) {
        const double f = j / 40.0;
        for (int k = 0; k < 4; ++k) {
            // Four arms a quarter turn apart each sweep half a turn as f grows. With sigma = 1, f
            // = 0.5 and k = 1 the angle is pi, so the puff lies straight down the screen at
            // distance s.
            const double alpha = sigma * f * pi_f + k * pi_f / 2;
            const math::vector3_t arm =
                math::transform_normal({float(std::sin(alpha)), float(std::cos(alpha)), 0}, screen);
            const float reach = float(2 * s * f);
            const float at[3] = {p[0] + reach * arm.x, p[1] + reach * arm.y, p[2] + reach * arm.z};
            if (CBillboard* puff = skills::MakeSmoke2(at, 0xC8C85032u, 0.3f * s, 0.3, 0, 0, 5, sprite_kind))
                puff->time = -(0.1 + 0.5 * f);
        }
    }
    // This call must come first: the sparks and the slash hit below both take the value it
    // returns.
    const double e = SpawnHitSparkTriple(p, 0x8CC85032u, s, a, 0xC8C85032u);
    SpawnBallSparks(p, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, e);
    SpawnSlashHit(p, 0xF0C83232u, 1.2f * s, 12, 0.5f, 0.8, e);
    Cues({u"sb020", u"sb023", u"ef063", u"ef064"});
}

void SpawnSmoke61(const float* p, float s) {
    (void)SpawnSkillHit10181(p, s, 0);
    const float raised[3] = {p[0], p[1] + s / 8, p[2]};
    for (int i = 0; i < 2; ++i) {
        auto* column = new CSmoke(1, 0, raised, s, 0x50F0F0F0u, nullptr, 0.012);
        // A positive clock is a head start, not a delay: both columns begin 0.2 s into their run.
        column->time = 0.2;
    }
}

void SpawnEffectThunder(const float* p, float s) {
    using namespace parts;
    (void)SpawnSkillPlanes(p, s, 0x646464C8u);
    new CRotateAttack(p, 0xC83232C8u, 0xC83241C8u, 0xC83232C8u, 1.3, s / 3, s);
    (void)MakeThunderBall(1, 1.5, p, 0.9f * s, 0.7f);
    for (int i = 0; i < 30; ++i) {
        const double life = Uniform(0.2f, 0.35f);
        const float jitter = Uniform(0.1f, 0.2f) * s;
        const float width = Uniform(0.03f, 0.06f) * s;
        float out[3], bend[3];
        Direction(out);
        // Every bolt ends 2 s from the centre, in its own random direction.
        const float end[3] = {p[0] + 2 * s * out[0], p[1] + 2 * s * out[1], p[2] + 2 * s * out[2]};
        Direction(bend);
        // The middle point is pushed off the straight line by s / 4 to s / 3 in a second random
        // direction, which bends the bolt. For s = 12 that is 3 to 4 on a bolt 24 long.
        const float h = s / 3 - Unit() * s / 12;
        const float middle[3] = {(p[0] + end[0]) / 2 + h * bend[0], (p[1] + end[1]) / 2 + h * bend[1],
                                 (p[2] + end[2]) / 2 + h * bend[2]};
        CLightningRun* run = MakeLightningRun(u"thunder_00", p, middle, end, width, jitter, 20, life, 0.4f);
        run->depth_test = 0;
        // Random delays of up to 0.8 s spread the thirty bolts out, so they flicker in turn
        // instead of striking together.
        run->time = -RandomUnit() * 0.8;
    }
    sword_thunder_detail::SwirlCues();
    Cues({u"ef933", u"ef153", u"ef930b"});
}

}  // namespace efEffect
