/*
 * Flies glowing orbs from one point to another and scatters the motes that go with them. A recipe
 * turns its scale into an orb size and calls Orbs, which builds CDrain objects, sets their colours
 * and speed and puts each clock below zero by its wait. The first Update builds the trail from
 * those settings, so they must be in place by then. Each update moves the head before it adds a
 * trail point or mote.
 */
#include "effects/skills/drain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"

namespace efEffect {

namespace drain_detail {

constexpr std::uint32_t blue_set[3] = {0xC82828B4u, 0x78283CFFu, 0xA05050B4u};
constexpr std::uint32_t magenta_set[3] = {0xC8B428B4u, 0x78FF3CFFu, 0xA0B450B4u};
constexpr std::uint32_t green_set[3] = {0xC828B428u, 0x7828FF3Cu, 0xA050B450u};

// Whether the scaled clock passed a multiple of `period` going from
// `before` to `now`.
bool Passes(double before, double now, double period) {
    // A yes or no, not a count: with a period of 1/60, going from 0.010 to 0.020 takes the
    // quotient from 0.6 to 1.2, so the floors 0 and 1 differ.
    return std::floor(now / period) != std::floor(before / period);
}

// n orbs, orb i delayed 0.1 i + d with its "ef048"; null green keeps the
// constructor's colours.
void Orbs(const float* start, const float* end, float size, bool blue, std::int32_t n, double delay,
          const std::uint32_t* colours = nullptr, double speed = 1.0) {
    for (std::int32_t i = 0; i < n; ++i) {
        auto* orb = new CDrain(start, end, size, blue);
        if (colours) {
            orb->beam_colour = colours[0];
            orb->glow_colour = colours[1];
            orb->mote_colour = colours[2];
        }
        orb->speed_factor = speed;
        const double wait = 0.1 * i + delay;
        orb->time = -wait;
        parts::Cue(u"ef048", wait);
    }
}

}  // namespace drain_detail

CDrain::CDrain(const float* start, const float* end, float size, bool blue)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      head{start[0], start[1], start[2]},
      target{end[0], end[1], end[2]},
      orb_size(size) {
    const std::uint32_t* set = blue ? drain_detail::blue_set : drain_detail::magenta_set;
    beam_colour = set[0];
    glow_colour = set[1];
    mote_colour = set[2];
    float d[3];
    parts::Direction(d);
    // The added height points the launch upward and keeps the length above 0. With size 0.3 a
    // level draw (1, 0, 0) becomes (1, 2.6, 0) and, normalised, about (0.36, 0.93, 0).
    d[1] = std::fabs(d[1]) + 2 + 2 * orb_size;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) launch[i] = d[i] / length;
}

// Call it before the first Update: the beam and glow colours are read once there, while the mote
// colour is read for each new mote.
void SetDrainGreen(CDrain& drain) {
    drain.beam_colour = drain_detail::green_set[0];
    drain.glow_colour = drain_detail::green_set[1];
    drain.mote_colour = drain_detail::green_set[2];
}

bool CDrain::Update(double dt) {
    using namespace parts;
    // Steering and emission run on this scaled clock, but the distance covered below uses plain
    // dt. A factor of 2 therefore turns the orb to its target in half the time without raising its
    // top speed.
    const double m = speed_factor * time;
    if (!beam) {
        const float w = 0.7f * orb_size;
        beam = new CEffectBeam(beam_colour, false, 1.6f * w, 1.0f, fade_time);
        (void)LoadEffectTexture(beam->texture, u"beam_00");
        beam->u_left = 0;
        beam->u_right = 0.25f;
        beam->AddPoint(head);
        const float quarter[4] = {0, 0.5f, 0.5f, 1};
        auto* glow = new CBillboard(Init(head, 6 * w, 6 * w, glow_colour, 0, quarter),
                                    double(std::numeric_limits<float>::max()), sprite_kind);
        (void)LoadEffectTexture(glow->texture, u"par01");
        beam->heads.push_back(glow);
    }
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = target[i] - head[i];
    const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // At the target (dist 0) this direction is never used: the orb arrives.
    for (float& c : d) c /= dist;
    // Share of homing in the velocity, full after 1 s of scaled clock. At m = 0.25 the orb moves
    // by 0.25 of the target direction plus 0.75 x 0.6 = 0.45 of the launch direction.
    const float s = float(std::min(1.0, m));
    if (!arrived) {
        // The longest step this update allows, 1 unit at dt = 1/60. A target no farther than this
        // counts as reached, so the head does not shoot past it.
        const double reach = 60 * dt;
        if (dist > reach) {
            for (int i = 0; i < 3; ++i) head[i] += float((d[i] * s + launch[i] * (1 - s) * 0.6f) * reach);
        } else {
            if (!beam->heads.empty() && beam->heads[0]) {
                CBillboard* glow = beam->heads[0];
                glow->duration = m + fade_time;
                glow->alpha_track.interpolator = TrackFadeInOut;
                glow->alpha_track.curve = EaseLinear;
                glow->alpha_track.first[0] = 0;
                glow->alpha_track.second[0] = float(m / (m + fade_time));
            }
            arrived = true;
        }
    }
    if (arrived) std::copy_n(target, 3, head);
    // The boundaries since the last update's scaled clock, so an orb on a
    // faster clock loses no point or mote.
    const double before = m - speed_factor * dt;
    if (drain_detail::Passes(before, m, 1.0 / 60)) beam->AddPoint(head);
    if (drain_detail::Passes(before, m, 1.0 / 45)) {
        const double life = Uniform(0.4f, 0.6f);
        const float z = Uniform(1, 3) * orb_size;
        const double c = two_pi_f * Unit();
        const float r = Uniform(0, 3) * orb_size;
        const float at[3] = {head[0] + r * float(std::cos(c)), head[1], head[2] + r * float(std::sin(c))};
        // This fifth and last draw comes before the mote is handed over, so a refused mote uses up
        // as many random values as an accepted one.
        const float drop = Uniform(8, 12) * orb_size;
        auto* mote = CVertexMgr::AdoptWithTexture(u"ball_02",
                                                  new CBillboard(Init(at, z, z, mote_colour), life, sprite_kind));
        if (mote) {
            const float to[3] = {at[0], at[1] - drop, at[2]};
            Toward(mote->position_track, TrackLerp3, EaseSquare, to);
        }
    }
    return !arrived;
}

// ----------------------------------------------------------------- recipes

void SpawnDrain315(const float* start, const float* end, float scale) {
    drain_detail::Orbs(start, end, 0.3f * scale, true, 3, 0);
    parts::Cue(u"ef104");
}

void SpawnDrain72(const float* start, const float* end, float scale) {
    drain_detail::Orbs(start, end, 0.3f * scale, false, 3, 0);
    parts::Cue(u"ef104");
}

void SpawnDrain81(const float* start, const float* end, float scale, double delay) {
    drain_detail::Orbs(start, end, 0.3f * scale, true, 3, delay);
    parts::Cues({u"ef098", u"ef103"}, delay);
}

void SpawnDrain82(const float* start, const float* end, float scale, double delay) {
    drain_detail::Orbs(start, end, 0.3f * scale, false, 3, delay);
    parts::Cues({u"ef098", u"ef103"}, delay);
}

void SpawnDrain565(const float* start, const float* end, float scale, double delay) {
    drain_detail::Orbs(start, end, 0.3f * scale, false, 3, delay, drain_detail::green_set);
    parts::Cues({u"ef098", u"ef103"}, delay);
}

void SpawnDrain155(const EffectRequest& r) {
    // The orbs fly to the request position, so the start is the shifted point. The sign of
    // orientation[0] picks the side: param_a 4 with -1 starts 4 units toward negative x.
    const float start[3] = {r.position[0] + r.param_a * r.orientation[0], r.position[1] + r.param_b, r.position[2]};
    drain_detail::Orbs(start, r.position, 0.15f * r.scale[0], false, 6, 0, nullptr, 2.0);
    parts::Cues({u"ef098", u"ef103"});
}

void SpawnBall83(const float* p, std::uint32_t colour, float scale, std::int32_t layer) {
    using namespace parts;
    const std::uint32_t a = colour >> 24;
    // The integer division comes first: alpha 200 gives 40000 / 255 = 156, and 0.6 x 156 = 93.6 is
    // cut to 93.
    const std::uint32_t alpha = std::uint32_t(std::trunc(0.6 * double(a * a / 255)));
    const std::uint32_t faded = WithAlpha(colour, alpha);
    for (int i = 0; i < 120; ++i) {
        const double c = two_pi_f * Unit();
        // The square root spreads the motes evenly over the disc's area; a plain draw would crowd
        // them at the centre.
        const float radius = scale * std::sqrt(Unit());
        const float at[3] = {p[0] + radius * float(std::cos(c)), p[1], p[2] + radius * float(std::sin(c))};
        const float k = Uniform(0.2f, 0.4f) * scale;
        const float rise = Uniform(1, 1.25f) * scale;
        auto* mote = CVertexMgr::AdoptWithTexture(u"ball_02", new CBillboard(Init(at, k, 2 * k, faded), 1.0, layer));
        if (!mote) continue;
        // Mote 119 starts at -1.19, so with a life of 1 s the column is over after about 2.19 s.
        mote->time = -0.01 * i;
        const float to[3] = {at[0], at[1] + rise, at[2]};
        Toward(mote->position_track, TrackLerp3, EaseLinear, to);
        Fade(*mote, 0.1f, 0.7f);
    }
    Cue(u"ef077b");
}

void SpawnRecipe314(const float* p, float scale) { SpawnBall83(p, 0xC8643296u, scale, 5); }

}  // namespace efEffect
