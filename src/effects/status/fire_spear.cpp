/*
 * Runs a thrown spear along a path of three phases, rise, hold and dash, and builds the recipes
 * that throw one or many of them. The constructor turns the phase times into fractions of the
 * duration; Update maps its clock to such a fraction, asks PathPoint for the position and sets off
 * the trail, launch and ending events as a step crosses their times. The sprite belongs to the
 * effect, so Update and Draw drive it by hand. The recipes stagger spears by starting their clocks
 * below zero and set their delayed cues to the start of the dash.
 */
#include "effects/status/fire_spear.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/render_states.h"
#include "effects/skills/fire.h"
#include "effects/skills/rotate_hits.h"
#include "effects/status/status_recipes.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace efEffect {

namespace fire_spear_detail {

constexpr std::int32_t spear_kind = 2;
constexpr std::uint32_t burning_launch = 0x78C85032u;
constexpr std::uint32_t cold_launch = 0x786464C8u;

// One lift draw: 4.5 to 6.5.
float Lift() { return (parts::Unit() * 0.4f + 0.9f) * 5; }

using parts::Along;

// The unit vector of d, or `fallback` when d has no length.
void UnitOr(const float* d, const float* fallback, float* out) {
    const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    const float* from = length > 0 ? d : fallback;
    // The fallback is divided by 1 and so copied as it is, which means it must already have length
    // 1.
    const double k = length > 0 ? length : 1;
    for (int i = 0; i < 3; ++i) out[i] = float(from[i] / k);
}

constexpr float forward[3] = {0, 0, 1};

}  // namespace fire_spear_detail

// ------------------------------------------------------------------ spear

CFireSpear::CFireSpear(const char16_t* texture, const float* a, const float* b, const float* c, float size_,
                       float blast_size_, std::int32_t launch_count_, double rise_time, double hold_time,
                       double dash_time, double trail_start_)
    : CEffect(fire_spear_detail::spear_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(rise_time + hold_time + dash_time),
      trail_start(trail_start_),
      rise_end(float(rise_time / duration)),
      dash_start(float((rise_time + hold_time) / duration)),
      start{a[0], a[1], a[2]},
      hold{b[0], b[1], b[2]},
      end{c[0], c[1], c[2]},
      size(size_),
      blast_size(blast_size_),
      launch_count(launch_count_),
      burning(trail_start_ >= 0) {
    using namespace parts;
    // The dash direction is worked out once and then serves the sprite's axis, the trail and the
    // launch rings. When B and C coincide it becomes up_axis, so no undefined direction reaches
    // them.
    const float dash[3] = {end[0] - hold[0], end[1] - hold[1], end[2] - hold[2]};
    fire_spear_detail::UnitOr(dash, up_axis, dash_direction);
    spear = new CPRSprite(Init(start, width_ratio * size, size, 0xFFFFFFFFu), fire_spear_detail::spear_kind, 0,
                          dash_direction, duration);
    spear->face_camera = 1;
    spear->anim.mode = 1;
    spear->anim.period = 0.7;
    spear->anim.cell_width = 0.125f;
    spear->anim.cell_height = 1;
    spear->anim.columns = 8;
    spear->anim.count = 8;
    spear->anim.first = 0;
    spear->anim.curve = EaseLinear;
    // The fade-in ends with the rise: phases of 0.3, 0.05 and 0.25 s give 0.3 / 0.6 = 0.5 of the
    // lifetime.
    Fade(*spear, rise_end, 0.99f);
    (void)LoadEffectTexture(spear->texture, texture);
}

// The sprite is made with a plain new and handed to no manager, so it has to be freed here.
CFireSpear::~CFireSpear() {
    delete spear;
    spear = nullptr;
}

// With phases 0.3, 0.05 and 0.25 s, rise_end is 0.5 and dash_start about 0.583, so u = 0.25 lies
// halfway from A to B and u = 0.79 about halfway from B to C. A rise of 0 skips the first branch,
// but the dash needs a time above 0 because the last branch divides by 1 - dash_start.
void CFireSpear::PathPoint(float u, float* out) const {
    if (u < rise_end) {
        const float k = u / rise_end;
        for (int i = 0; i < 3; ++i) out[i] = start[i] + (hold[i] - start[i]) * k;
    } else if (u < dash_start) {
        std::copy_n(hold, 3, out);
    } else {
        const float k = (u - dash_start) / (1 - dash_start);
        for (int i = 0; i < 3; ++i) out[i] = hold[i] + (end[i] - hold[i]) * k;
    }
}

bool CFireSpear::Update(double dt) {
    using namespace parts;
    // The clock already includes this step. An event at time x therefore fires once, on the update
    // where t has reached x and t - dt has not.
    const double t = time;
    const float u = float(std::min(1.0, t / duration));
    float at[3];
    PathPoint(u, at);
    if (spear) {
        // The sprite's clock is advanced by hand, and the position is written after its own update
        // so that the path decides where it stands.
        spear->time += dt;
        (void)spear->Update(dt);
        std::copy_n(at, 3, spear->position);
    }

    if (burning && t >= trail_start) {
        if (t - dt < trail_start) Cues({u"ef063", u"ef064"});
        // The trail runs a frame behind the head: this step lays the puffs
        // of the step before it, each as old as if made on time.
        const double interval = u < dash_start ? 0.15 : 0.025;
        // The count is taken for the step that ended at t - dt, with the interval chosen by where
        // the head is now.
        const std::int32_t n = Crossings(t - dt, dt, interval);
        for (std::int32_t j = 0; j < n; ++j) {
            // With dt = 0.05 during the dash, two puff times fall in a step: t - 0.05 and t -
            // 0.025, aged 0.05 and 0.025 s. The trail time stays below t, so ages stay positive.
            const double tau = j * interval + t - dt;
            float q[3];
            PathPoint(float(std::min(1.0, tau / duration)), q);
            for (int i = 0; i < 8; ++i) {
                float puff[3];
                // The eight points cover the spear from the path point to 0.875 of its size; at
                // size 5 they are 0.625 apart.
                fire_spear_detail::Along(q, 0.125f * size * float(i), dash_direction, puff);
                (void)skills::MakeSmoke2(puff, 0xC8C85032u, 0.2f * size, 0.4, 1, t - tau, 5, sprite_kind);
            }
        }
    }

    // Turns the fraction back into seconds so it can be compared with the clock like the trail
    // start.
    const double dash_at = dash_start * duration;
    if (t >= dash_at && t - dt < dash_at) {
        const std::uint32_t colour = burning ? fire_spear_detail::burning_launch : fire_spear_detail::cold_launch;
        for (std::int32_t i = 0; i < launch_count; ++i) SpawnLaunchRings(0.1 * i, colour);
        if (launch_count != 0) Cue(u"ef044");
        Cue(u"ef037");
    }

    if (u < 1) return true;
    // The ending happens on the same update that returns false, so it cannot repeat. A burning
    // blast scales with k / 6: a blast size of 6 gives a fire of 3 by 3.
    if (blast_size > 0) {
        const float k = blast_size;
        if (burning) {
            const float m = k / 6;
            new CFire(end, 3 * m, 3 * m, 0.45f * m, 9 * m, 13, 0xA0C85032u, 0xC8F0321Fu, 1, 0.035, 1.4);
            const float above[3] = {end[0], end[1] + 0.5f * k, end[2]};
            (void)SpawnSpreadSprite(u"circle_11", above, 0.7, 2.5f * k, 0x64C85032u, sprite_kind);
            Cues({u"ef063", u"ef064", u"ef704", u"ef703"});
        } else {
            SpawnRecipe17(end, k);
            Cue(u"sb020");
        }
    }
    return false;
}

bool CFireSpear::Draw() {
    if (!spear) return true;
    return parts::DrawAlone(spear);
}

void CFireSpear::SpawnLaunchRings(double delay, std::uint32_t colour) {
    using namespace parts;
    const float q = 1.5f * size;
    if (CBillboard* disc = SpawnSpreadPlaneSqrt(u"circle_04", hold, 0.6, 3 * q, 0x646464C8u, dash_direction)) {
        disc->depth_test = 0;
        disc->time = -delay;
    }
    // The rings form a short cone along the dash. At size 5 the last one, w = 0.8, sits 2 units
    // ahead of B, starts 0.04 s after the first and grows to 6.9 instead of 7.5.
    for (int m = 0; m < 5; ++m) {
        const float w = float(m) / 5;
        float at[3];
        fire_spear_detail::Along(hold, 0.5f * size * w, dash_direction, at);
        // Drawn before the ring is tested, so a ring that fails to appear uses up its random value
        // all the same.
        const float rotation = Unit() * float(two_pi_f);
        auto* ring = Adopt(u"wind_00",
                           new CPrimitive(Init(at, 0, 0, colour, rotation), sprite_kind, 1, dash_direction, 0.6),
                           delay + 0.05 * w);
        if (!ring) continue;
        const float grown[2] = {q * (1 - 0.1f * w), q * (1 - 0.1f * w)};
        Toward(ring->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*ring, 0, 0.7f);
    }
}

// ---------------------------------------------------------------- recipes

void FireSpearHeading(const float* from, const float* to, float* out) {
    // The height is dropped before scaling, so a target on a slope still gives a full-length
    // horizontal heading.
    const float flat[3] = {to[0] - from[0], 0, to[2] - from[2]};
    fire_spear_detail::UnitOr(flat, fire_spear_detail::forward, out);
}

void FireSpearHold(const float* p, const float* n, float back, float* out) {
    fire_spear_detail::Along(p, -back, n, out);
    out[1] += fire_spear_detail::Lift();
}

// The spear first backs away from the target and up, then darts past its own start onto T. The
// trail start of -1 makes it cold, and with no launch bursts the dash plays only "ef037".
CFireSpear* SpawnFireSpear448(const char16_t* texture, const float* p, const float* target) {
    float n[3], b[3];
    FireSpearHeading(p, target, n);
    FireSpearHold(p, n, 5.75f, b);
    return new CFireSpear(texture, p, b, target, 3, 0, 0, 0.3, 0.05, 0.25, -1);
}

void SpawnFireSpear438(const float* p, float s) {
    using namespace parts;
    for (int i = 0; i < 30; ++i) {
        const bool even = i % 2 == 0;
        const double a = Unit() * two_pi_f;
        // The square root spreads the points evenly over the disc; a plain draw would crowd them
        // at the centre.
        const float rho = std::sqrt(Unit()) * 13;
        const float ca = float(std::cos(a)), sa = float(std::sin(a));
        const float from[3] = {p[0], p[1] + 13, p[2]};
        // The hold point lies 7 further out than the landing point on the same ray, so the spears
        // slant inward as they fall 13. A radius of 5 holds at 13 and lands at 6.
        const float b[3] = {p[0] + (rho + 8) * ca, p[1] + 13, p[2] + (rho + 8) * sa};
        const float c[3] = {p[0] + (rho + 1) * ca, p[1], p[2] + (rho + 1) * sa};
        auto* spear = new CFireSpear(even ? u"spear_n" : u"sword_n", from, b, c, 5, even ? s : 0, even ? 1 : 0,
                                     0.5, 1.0, 0.2, -1);
        spear->time = -0.01 * i;
    }
    Cues({u"ef075", u"ef109b"});
    // 1.5 s is the rise plus the hold, the moment the first spear dashes; the thirtieth follows
    // 0.29 s later.
    Cues({u"ef060", u"ef061", u"ef803"}, 1.5);
}

void SpawnFireSpear439(const float* p, const float* target, float s) {
    static constexpr double delays[9] = {0.4, 0.1, 0.3, 0.2, 0, 0.35, 0.05, 0.25, 0.15};
    float n[3];
    FireSpearHeading(p, target, n);
    for (int i = 0; i < 9; ++i) {
        // From -90 to +90 degrees about the vertical in steps of 22.5.
        const double turn = i * 0.3926991 - 1.5707964;
        const float ct = float(std::cos(turn)), st = float(std::sin(turn));
        // Turns the heading about the vertical. At i = 4 the turn is 0, so v equals n and that
        // spear hangs 11.5 behind P, while the outermost two hang 6.5 to either side and 5 behind.
        const float v[3] = {n[0] * ct + n[2] * st, 0, -n[0] * st + n[2] * ct};
        float b[3];
        for (int k = 0; k < 3; ++k) b[k] = p[k] - 6.5f * v[k] - 5 * n[k];
        b[1] += fire_spear_detail::Lift();
        const double w = 2 * delays[i];
        // The wait w is taken off the trail start and put back by the negative clock. For the
        // first spear w is 0.8: its clock starts at -0.8 and its trail at 0.8, which is 1.6 s
        // after the call. The trail start stays at 0.8 or more, so all nine burn.
        auto* spear = new CFireSpear(u"spear_f", p, b, target, 5, s, 1, 0.5, 1.5, 0.25, 1.6 - w);
        spear->time = -w;
    }
    parts::Cues({u"ef075", u"ef109b"});
}

void SpawnFireSpear440(const float* p, const float* target, float s) {
    using namespace parts;
    float m[3];
    // Unlike FireSpearHeading this keeps the height, so the group hangs back along the full line
    // from T through P.
    const float back[3] = {p[0] - target[0], p[1] - target[1], p[2] - target[2]};
    fire_spear_detail::UnitOr(back, fire_spear_detail::forward, m);
    for (int i = 0; i < 60; ++i) {
        const bool even = i % 2 == 0;
        const double a = Unit() * two_pi_f;
        const float rho = std::sqrt(Unit()) * 14;
        const float ca = float(std::cos(a)), sa = float(std::sin(a));
        const float rise = Unit() * 6.5f + 6.5f;
        // B and C share the same disc offset, so the spears dash side by side and differ only by
        // the drawn rise of 6.5 to 13.
        const float b[3] = {p[0] + 7 * m[0] + rho * ca, p[1] + 7 * m[1] + rise, p[2] + 7 * m[2] + rho * sa};
        const float c[3] = {target[0] + rho * ca, target[1], target[2] + rho * sa};
        auto* spear = new CFireSpear(even ? u"spear_n" : u"sword_n", p, b, c, 5, even ? s : 0, even ? 1 : 0, 0.5,
                                     1.25, 0.25, -1);
        spear->time = -0.01 * i;
    }
    Cues({u"ef075", u"ef109b"});
    for (double delay : {1.75, 2.25}) Cues({u"ef060", u"ef061", u"ef803", u"sb022"}, delay);
}

void SpawnConcentrate444(const float* p, float h, float s) {
    using namespace parts;
    // The rays, discs and shock rings gather around this raised point, while the bands and gusts
    // below stay at P itself.
    const float q[3] = {p[0], p[1] + h, p[2]};
    new CConcentrate(6 * s, 0.2f, q, 0x78FFFFFFu, sprite_kind, 0.15, 0.005);
    new CConcentrate(6 * s, 0.2f, q, 0x78C86432u, sprite_kind, 0.15, 0.005);
    for (int i = 0; i < 3; ++i)
        if (CBillboard* disc = SpawnSpreadPlaneSqrt(u"circle_11", q, 0.4, 3.75f * s, 0x64C86432u, nullptr))
            disc->time = -0.08 * i;
    for (int i = 0; i < 2; ++i)
        if (CBillboard* disc = SpawnSpreadPlaneSqrt(u"circle_04", q, 0.4, 7.5f * s, 0x64FFFFFFu, nullptr))
            disc->time = -0.08 * i;
    const float ring_at[3] = {q[0], q[1] + 0.1f, q[2]};
    for (int i = 0; i < 3; ++i)
        if (CEffectModel* ring = SpawnShockRing2(ring_at, 0x64DC4B4Bu, 8 * s / 3, 0x64964B64u, 0.3f, 0.5))
            ring->time = -0.05 * i;
    SpawnRotateBands(p, 0xC8C83232u, s, 1.2f * s);
    for (int e = 0; e < 10; ++e) (void)SpawnRotateGust(p, s, 0.025 * e);
    Cues({u"ef044", u"ef061", u"ef703", u"ef908", u"ef933"});
}

}  // namespace efEffect
