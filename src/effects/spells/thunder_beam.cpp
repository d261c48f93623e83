/*
 * Winds two mirrored ribbons out along a spiral and surrounds them with bolts and glitter. Each
 * update first runs the ribbons, then lays new spiral points, moves the tips to the current time,
 * and finally spawns bolts and sparks on a slower tick. ArmPoint turns a time into a position, so
 * ribbon points, tips and bolts agree on the path. Once winding is done, only the ribbon upkeep
 * continues until both ribbons have run out.
 */
#include "effects/spells/thunder_beam.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"

namespace efEffect {

namespace {

using namespace parts;

constexpr double point_tick = 0.03, bolt_tick = 0.06;
constexpr std::int32_t glitter_pairs = 5;
// The spiral's constants as they were tuned, in single precision.
constexpr double quarter_turn = 1.5707963705062866, turns = 9.42477798461914;

}  // namespace

// Both conditions matter. Before the first point is laid, the head sprites added in the
// constructor keep a new ribbon from counting as finished.
bool BeamFinished(const CEffectBeam& beam) { return beam.all_expired && beam.heads.empty(); }

CThunderBeam::CThunderBeam(float width_, float reach_, const float* at, float start_angle_, std::uint8_t variant_,
                           std::uint8_t own_texture_, double duration_)
    : CEffect(sprite_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      centre{at[0], at[1], at[2]},
      width(width_),
      reach(reach_),
      start_angle(start_angle_),
      variant(variant_),
      own_texture(own_texture_) {
    const std::uint32_t color = variant ? 0xFF6464C8u : 0xFF969632u;
    for (CEffectBeam*& beam : beams) {
        beam = new CEffectBeam(0x96FFFFFFu, true, width, -20, 0.7);
        // The destructor deletes the ribbons, so nothing else may free them. Unregister below
        // belongs with this: a ribbon that was also driven from elsewhere would advance twice a
        // frame.
        beam->flags |= effect_owner_keeps;
        (void)LoadEffectTexture(beam->texture, variant ? u"beam_00" : u"beam_02");
        // Each variant uses its own quarter of the texture's width: 0.5 to 0.75 or 0.75 to 1.
        beam->u_left = variant ? 0.5f : 0.75f;
        beam->u_right = beam->u_left + 0.25f;
        beam->depth_test = 0;
        beam->Unregister();
        for (const char16_t* picture : {u"shine_00", u"ball_02"}) {
            // The heads outlive the winding. With a duration of 2 s they last 3 s and start to
            // fade at 0.8 of that, 2.4 s, shortly after the arms reach their end.
            auto* head = new CBillboard(Init(centre, 8 * width, 8 * width, color), 1.5 * duration, sprite_kind);
            (void)LoadEffectTexture(head->texture, picture);
            Fade(*head, 0.1f, 0.8f);
            head->depth_test = 0;
            beam->heads.push_back(head);
        }
    }
}

CThunderBeam::~CThunderBeam() {
    for (CEffectBeam*& beam : beams) {
        delete beam;
        beam = nullptr;
    }
}

void CThunderBeam::ArmPoint(std::int32_t arm, double x, float* out) const {
    // Capping u at 1 parks the arm at its end point for later times. With start_angle 0 and u =
    // 1/3 the angle is -pi/2, so arm 0 lies reach / 3 from the centre along -z.
    const double u = std::min(1.0, x / duration);
    const double g = quarter_turn - turns * u + start_angle;
    const double r = reach * u;
    const double sign = arm == 0 ? 1 : -1;
    out[0] = float(centre[0] + sign * r * std::cos(g));
    out[1] = centre[1];
    out[2] = float(centre[2] + sign * r * std::sin(g));
}

bool CThunderBeam::Update(double dt) {
    bool finished = true;
    for (CEffectBeam* beam : beams) {
        if (!beam) return false;
        if (BeamFinished(*beam)) continue;
        // The ribbons are unregistered, so their clocks must be advanced by hand before their
        // update.
        beam->time += dt;
        (void)beam->Update(dt);
        if (!BeamFinished(*beam)) finished = false;
    }
    if (finished) return false;
    if (done) return true;

    // The effect's clock already includes dt, so this is the start of the frame. Ticks are spread
    // from here, which keeps points evenly spaced when a long frame covers several.
    const double before = time - dt;
    const std::int32_t points = IntervalCrossings(time, dt, point_tick);
    for (std::int32_t j = 0; j < points; ++j) {
        const double x = before + point_tick * j;
        float point[3];
        for (std::int32_t arm = 0; arm < 2; ++arm) {
            ArmPoint(arm, x, point);
            beams[arm]->AddPoint(point);
        }
        // Tested after adding, so the end point itself is laid, but not repeated within a frame.
        if (std::min(1.0, x / duration) >= 1) break;
    }
    // Points come only every 0.03 s. Moving the newest one to the current time makes the tip glide
    // between ticks.
    for (std::int32_t arm = 0; arm < 2; ++arm) {
        float point[3];
        ArmPoint(arm, time, point);
        beams[arm]->MoveLastPoint(point);
    }

    const std::uint32_t color = variant ? 0xFF6464C8u : 0xFF969632u;
    const std::int32_t steps = IntervalCrossings(time, dt, bolt_tick);
    for (std::int32_t j = 0; j < steps; ++j) {
        const double x = before + bolt_tick * j;
        const double a = two_pi_f * random_float(below_one);
        const double b = two_pi_f * random_float(below_one);
        // The two angles give a direction of length 1, so the bend is always 6 * width away from
        // the arm.
        const float offset[3] = {float(6 * width * std::cos(a) * std::cos(b)), float(6 * width * std::sin(a)),
                                 float(6 * width * std::sin(b) * std::cos(a))};
        const float bolt_width = width / 0.4f * (0.3f + 0.9f * Unit());
        const float jitter = 2 + 2 * Unit();
        const auto segments = std::int32_t(4 + 4 * Unit());
        for (std::int32_t arm = 0; arm < 2; ++arm) {
            float from[3], middle[3], to[3];
            // The bolt follows the last 0.12 s of the arm. Early steps ask for negative times,
            // which ArmPoint accepts: the radius turns negative and the point falls on the other
            // side of the centre.
            ArmPoint(arm, x, from);
            ArmPoint(arm, x - bolt_tick, middle);
            ArmPoint(arm, x - 2 * bolt_tick, to);
            // The offset is the same on both arms, not mirrored.
            for (int i = 0; i < 3; ++i) middle[i] += offset[i];
            for (int k = 0; k < 2; ++k) {
                auto* bolt = new ::CLightningVolt(from, middle, to, bolt_width, jitter, segments, 0.7);
                if (!own_texture) (void)LoadEffectTexture(bolt->texture, u"thunder_04");
                bolt->depth_test = 0;
                bolt->pointed_tips = 1;
            }
        }
        // Declared outside the pair loop because the last pair's value decides below whether
        // winding is done.
        double c = 0;
        for (std::int32_t pair = 0; pair < glitter_pairs; ++pair) {
            // Glitter trails the tip by up to 0.6 s, so it can go on for about that long after the
            // arms are wound out. With a duration of 2 s, x = 2.3 and a draw of 0.5 give c = 1.
            c = std::min(1.0, (x - 0.6 * Unit()) / duration);
            const double e = quarter_turn - turns * c + start_angle;
            const double q = (0.9 + 0.2 * Unit()) * reach * c;
            const double life = 0.2 + 0.1 * RandomUnit();
            const float h = (1.2f + 2.4f * Unit()) * width;
            // Both sparks of a pair share one set of draws and lie opposite each other through the
            // centre.
            for (const double sign : {1.0, -1.0}) {
                const float at[3] = {float(centre[0] + sign * q * std::cos(e)), centre[1],
                                     float(centre[2] + sign * q * std::sin(e))};
                auto* glitter = Adopt(u"ball_02", new CBillboard(Init(at, h, h, color), life, sprite_kind), 0);
                if (glitter) Fade(*glitter, 0, 1.0f, EaseRandomBlink);
            }
        }
        // Skips the remaining steps of this frame. Later updates return right after the upkeep, so
        // no new points, bolts or glitter appear.
        if (c >= 1) {
            done = 1;
            return true;
        }
    }
    return true;
}

bool CThunderBeam::Draw() {
    // This is the only place that draws the ribbons. A missing one ends the drawing with false.
    for (CEffectBeam* beam : beams) {
        if (!beam) return false;
        if (!BeamFinished(*beam)) (void)beam->Draw();
    }
    return true;
}

}  // namespace efEffect
