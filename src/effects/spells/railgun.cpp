/*
 * Builds the railgun spell in one call and then keeps only the muzzle effects going.
 * SpawnLightningRun104 plays the cues, creates the bursts and all lightning runs at once, delaying
 * the runs through negative clocks, and ends by creating the CRailgun. Its constructor hands the
 * beam to the sprite manager and keeps one held sprite, which supplies the screen rectangle and
 * decides when the effect ends. Each update steps that sprite first and then emits a ring and a
 * tube for each tick that passed.
 */
#include "effects/spells/railgun.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/sound_cues.h"
#include "effects/spells/held_sprites.h"

namespace efEffect {

namespace {

using namespace parts;

constexpr double ring_tick = 0.05;
constexpr float degree = 0.017453292f;


}  // namespace

float EaseRise5Fall10(double u) {
    // With a duration of 2 s the beam takes 0.1 s to open and 0.2 s to close; at u = 0.95 it is at
    // half width.
    if (u < 0.05) return float(u / 0.05);
    if (u > 0.9) return float((1 - u) / 0.1);
    return 1;
}

CRailgun::CRailgun(const float* muzzle, float thickness_, std::uint8_t variant_, double duration_, float direction_,
                   float length_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      position{muzzle[0], muzzle[1], muzzle[2]},
      direction(direction_),
      length(length_),
      thickness(thickness_),
      variant(variant_) {
    const bool back = direction < 0;
    held = MakeHeldSprite(position, length, 0, duration, back ? 1.0f : -1.0f, 0);
    // The length is there from the start; only the height opens and closes, on the same curve as
    // the visible beam.
    const float held_to[2] = {length, 0.35f * thickness};
    Toward(held->size_track, TrackLerp2, EaseRise5Fall10, held_to);

    // The texture repeats along the beam in proportion to its length, so a long beam is not
    // stretched: length 150 at thickness 5 gives 150 / 20 = 7.5 repeats.
    const float rect[4] = {0.75f, 0, 1.0f, length / (4 * thickness)};
    // Built upright, with the length as its height, and then turned a quarter round to lie
    // sideways.
    auto* beam = new CBillboard(Init(position, 0, length, 0xFFFFFFFFu, (back ? 90 : -90) * degree, rect), duration,
                                sprite_kind);
    // Moves the anchor to one end, so the beam extends from the muzzle instead of being centred on
    // it.
    beam->base.anchor[1] = beam->anchor[1] = -1;
    // The assignment is intended: beam takes Adopt's result, and the tracks are set only if that
    // is not null.
    if ((beam = Adopt(variant ? u"beam_00" : u"beam_02", beam, 0))) {
        const float size_to[2] = {thickness / 2, length};
        Toward(beam->size_track, TrackLerp2, EaseRise5Fall10, size_to);
        // Both v edges move at the same rate, so the picture slides along the beam and keeps its
        // repeat count.
        const float rate[4] = {0, -5, 0, -5};
        Toward(beam->rect_track, TrackVelocity4, EaseLinear, rate);
    }
}

CRailgun::~CRailgun() {
    // Only the held sprite is owned here. The beam, rings and tubes are not kept in the object and
    // run out by themselves.
    delete held;
    held = nullptr;
}

bool CRailgun::Update(double dt) {
    if (!held) return false;
    const double step = HeldSpriteStep(*this, dt);
    // The held sprite is in no manager, so its clock is advanced by hand, before the Update that
    // checks whether its time is out.
    held->time += step;
    if (!held->Update(step)) return false;
    const double before = time - dt;
    const double last = 0.9 * duration;
    // Past 90 % nothing new is emitted, but the effect stays alive until the held sprite ends,
    // while the beam closes.
    if (!(before < last)) return true;
    const std::int32_t n = IntervalCrossings(time, dt, ring_tick);
    const float m = 0.8f * thickness;
    for (std::int32_t g = 0; g < n; ++g) {
        // A long frame can reach past the limit. With duration 1, before = 0.88 and two ticks, the
        // first counts as 0.88 and is emitted, the second as 0.93 and is dropped.
        if (before + ring_tick * g > last) break;
        auto* ring = Adopt(u"circle_02",
                           new CPrimitive(Init(position, 0, 0, variant ? 0x78643296u : 0x78C86432u), sprite_kind,
                                          0, up_axis, 0.3),
                           0);
        if (ring) {
            const float to[2] = {1.1f * m, 1.1f * m};
            Toward(ring->size_track, TrackLerp2, EaseRoot4, to);
            Fade(*ring, 0, 0.7f);
            ring->axis[0] = direction;
            ring->axis[1] = 1;
            ring->axis[2] = 0;
            ring->orientation_mode = 1;
        }
        EffectModelInit init;
        for (int i = 0; i < 3; ++i) init.position[i] = position[i];
        init.scale[0] = init.scale[2] = 0.7f * m;
        init.scale[1] = 4 * m;
        // A random yaw keeps successive tubes from showing the same seam.
        const float turn = float(two_pi_f) * Unit();
        init.rotation = turn;
        init.top_color = init.bottom_color = variant ? 0x64643296u : 0x64C86432u;
        const float rect[4] = {0, 0, 3, 1};
        std::copy_n(rect, 4, init.rect);
        auto* tube = new CEffectModel(init, 0.3, sprite_kind);
        // A tube whose band cannot be built runs on bare.
        if (!tube->model.BuildRing(12, 1.5f, 1.0f)) continue;
        (void)LoadEffectTexture(tube->texture, u"effect09");
        // The top rim is clear.
        tube->base.top_color &= 0x00FFFFFFu;
        tube->top_color = tube->base.top_color;
        float top[4], bottom[4];
        // Read after the top alpha was cleared, so the ramp runs from a clear rim to the bottom
        // colour.
        ColorFloats(tube->base.top_color, top);
        ColorFloats(tube->base.bottom_color, bottom);
        (void)tube->model.SetColorRamp(top, bottom, EaseLinear);
        // The height goes from 4 m to 0 while the radius widens from 0.7 m to m, which flattens
        // the tube. Thickness 5 gives m = 4: from 2.8 wide and 16 high to 4 and 0.
        const float flat[3] = {m, 0, m};
        Toward(tube->scale_track, TrackLerp3, EaseLinear, flat);
        // Adds 9 degrees over the tube's 0.3 s, a slow spin.
        const float turned = turn + 0.15708f;
        Toward(tube->rotation_track, TrackLerp1, EaseLinear, &turned);
        tube->alpha_track.interpolator = TrackFadeInOut;
        tube->alpha_track.curve = EaseSquare;
        tube->alpha_track.first[0] = 0.2f;
        tube->alpha_track.second[0] = 0.6f;
        tube->axis[0] = direction;
        tube->tilt_to_axis = 1;
        tube->cull = 0;
        tube->depth_test = 0;
    }
    return true;
}

void CRailgun::CollectRects(std::vector<effect_rect_t>& rects) { CollectHeldSpriteRectTall(held, rects); }

CRailgun* SpawnLightningRun104(const EffectRequest& request) {
    const bool b = request.param_b != 0;
    const float* p = request.position;
    const float s = request.scale[0];
    const float x = request.orientation[0];
    const double t = request.param_a;
    Cue(b ? u"ef925c" : u"ef925b");
    Cue(b ? u"ef077d" : u"ef077c");
    for (const char16_t* name : {u"ef048", u"ef082", u"ef153", u"ef810", u"ef931"}) Cue(name);
    for (int i = 0; i < 2; ++i) SpawnShineBurst(p, b ? 0x643296u : 0xC86432u, 3 * s, b ? 0x3232C8u : 0xC83232u, 1.5 * t, 0);
    // Request data decides the count: a NaN or huge T is held to the cap.
    const std::int32_t waves = std::max(1, RequestCount(request.id, float(0.9 * t / 0.2)));
    // The range test comes before the conversion, because a float that does not fit the integer
    // would be undefined behaviour. NaN fails the test too and gives 0; s = 5 gives 15.
    const auto segments = std::int32_t(std::trunc(std::abs(s) < 1e8f ? 3 * s : 0));
    for (std::int32_t i = 0; i < waves; ++i) {
        for (int h = 0; h < 4; ++h) {
            const double f = double(h + 1) * 22.5 * pi_f / 180;
            for (int j = 0; j < 2; ++j) {
                // The four angles are 22.5 to 90 degrees, and j mirrors them above and below.
                // Adding 0.7 pushes every run toward the firing side: for x = 1 the first pair is
                // (1.62, +-0.38) and the last (0.7, +-1).
                const float v[3] = {float(x * (std::cos(f) + 0.7)), float((j == 1 ? 1 : -1) * std::sin(f)), 0};
                const float q = s * (4 + 2 * Unit());
                const float end[3] = {p[0] + q * v[0], p[1] + q * v[1], p[2] + q * v[2]};
                const float middle[3] = {p[0] + q / 2 * v[0], p[1] + q / 2 * v[1], p[2] + q / 2 * v[2]};
                CLightningRun* run = MakeLightningRun(b ? u"thunder_00" : u"thunder_04", p, middle, end, 0.2f * s,
                                                      0.8f * s, segments, 0.3, 0.7f * s);
                run->depth_test = 0;
                // A negative clock is the delay. Wave 2, angle 3 waits 0.4 + 0.06 = 0.46 s, so the
                // pairs of a wave open one after another.
                run->time = -(0.2 * i + 0.02 * h);
            }
        }
    }
    const float muzzle[3] = {p[0], p[1], p[2] - 1};
    return new CRailgun(muzzle, s, b ? 1 : 0, t, x, 150);
}

}  // namespace efEffect
