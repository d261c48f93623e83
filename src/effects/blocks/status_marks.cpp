/*
 * Emitters that mark a unit by spawning short-lived sprites and models around it. Each Update
 * turns the clock step into a number of interval crossings and spawns one batch per crossing, then
 * returns whether the emitter goes on. The parts run on their own clocks and no pointer to them is
 * kept, so moving or ending an emitter leaves those already made as they are. The SpawnBatStatus
 * functions start a status cloud with fixed colours, and SkillColorByVariant is a plain lookup.
 */
#include "effects/blocks/status_marks.h"

#include <cmath>

#include "effects/engine/maker_parts.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sound_cues.h"

namespace efEffect {

namespace {

using namespace parts;

constexpr std::int32_t part_kind = 5;

}  // namespace

// The point is copied, so the cloud stays where it was made even if the caller's array changes.
CBatStatus::CBatStatus(const float* at, std::uint32_t smoke, std::uint32_t bubble, std::int32_t kind_of_bubble)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      smoke_color(smoke),
      bubble_color(bubble),
      bubble_kind(kind_of_bubble) {
    (void)held.HoldTexture(u"smoke_00");
    (void)PlayEffectSound(u"ef072", 100, 0);
    (void)PlayEffectSound(u"ef098", 100, 0);
}

bool CBatStatus::Update(double dt) {
    // A long step catches up by spawning several batches: 0.1 s crosses two or three marks of 0.04
    // s.
    const std::int32_t crossings = IntervalCrossings(time, dt, interval);
    for (std::int32_t i = 0; i < crossings; ++i) {
        float d[3];
        Direction(d);
        // The clock does not move inside the loop, so all crossings of one step fall in the same
        // phase.
        if (time < smoke_until) {
            // The random draws are separate statements in a fixed order: direction, distance, then
            // size. Reordering them gives different values for the same random sequence.
            const float m = 3 - 2 * Unit();
            const float puff_size = 1 + Unit();
            const float at[3] = {position[0] + m * d[0], position[1] + m * d[1] + 5, position[2] + m * d[2]};
            // The sideways part points back to the centre: with m = 2 and d = (1, 0, 0) the puff
            // starts 2 units out in X and moves at -1, while it also sinks.
            const float velocity[3] = {-m * d[0] / 2, -3 - 2 * Unit(), -m * d[2] / 2};
            (void)SpawnSmokeTrio(at, smoke_color, puff_size, velocity, 0, 1.0);
            continue;
        }
        const float m = 6 - 4 * Unit();
        const float s = 0.3f + 0.2f * Unit();
        const float at[3] = {position[0] + m * d[0], position[1] + m * d[1] + 2.5f, position[2] + m * d[2]};
        auto* bubble = Adopt(u"bubble_00", new CBBSprite(Init(at, s, s, bubble_color), 1.0, bubble_kind), 0);
        // A refused bubble is skipped, and the remaining crossings still spawn theirs.
        if (!bubble) continue;
        bubble->anim.mode = 2;
        bubble->anim.period = 1.0;
        // Half the picture per cell in each direction makes four cells; over a period of 1 s that
        // is 0.25 s for each, and the period equals the bubble's duration.
        bubble->anim.cell_width = bubble->anim.cell_height = 0.5f;
        bubble->anim.columns = bubble->anim.rows = 2;
        bubble->anim.count = 4;
        bubble->anim.first = 0;
        // Only Y changes, so the bubble rises straight up by 1.5 plus a random part.
        const float end[3] = {at[0], at[1] + 1.5f + Unit(), at[2]};
        Toward(bubble->position_track, TrackLerp3, EaseLinear, end);
        Fade(*bubble, 0.1f, 0.7f);
    }
    // This ends the emission only. A bubble made just before 1.2 s still lives its own second, so
    // the cloud clears at about 2.2 s.
    return time < ends_at;
}

// A height of 0 or less leaves out the smoke ring but still starts the cloud.
void SpawnBatStatus(const float* position, std::uint32_t smoke_color, float height, float radius,
                    std::uint32_t bubble_color, std::int32_t bubble_kind) {
    if (height > 0) {
        const float above[3] = {position[0], position[1] + height, position[2]};
        auto* smoke = new CSmoke(height, 0, above, radius, smoke_color, nullptr, 0.012);
        // Begins the smoke 0.2 s into its run instead of at its start radius of 0.
        smoke->time = 0.2;
    }
    new CBatStatus(position, smoke_color, bubble_color, bubble_kind);
}

// These differ in colour, alpha and, for one, bubble kind. A size of 6 gives a smoke height of 2
// and a radius of 6.
void SpawnBatStatus492(const float* p, float s) { SpawnBatStatus(p, 0xA032C832u, s / 3, s, 0x7832C832u, 5); }
void SpawnBatStatus493(const float* p, float s) { SpawnBatStatus(p, 0xA0C86496u, s / 3, s, 0x78C86496u, 5); }
void SpawnBatStatus494(const float* p, float s) { SpawnBatStatus(p, 0xA0C86432u, s / 3, s, 0x78C86432u, 5); }
void SpawnBatStatus495(const float* p, float s) { SpawnBatStatus(p, 0x78FFFFFFu, s / 3, s, 0x5AFFFFFFu, 5); }
void SpawnBatStatus498(const float* p, float s) { SpawnBatStatus(p, 0xA0C83232u, s / 3, s, 0x78C83232u, 5); }
// Black, with bubbles more opaque (F0) than the smoke (78) and drawn in kind 2 where the others
// use 5.
void SpawnBatStatus499(const float* p, float s) { SpawnBatStatus(p, 0x78000000u, s / 3, s, 0xF0000000u, 2); }
void SpawnBatStatus500(const float* p, float s) { SpawnBatStatus(p, 0xA0969632u, s / 3, s, 0x78969632u, 5); }

// The square starts out released, so without a SetVisible call it ends by itself once its duration
// has passed.
CMagicSquare::CMagicSquare(float size_, const float* at, std::uint32_t color_, float spin_, double duration_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      position{at[0], at[1], at[2]},
      size(size_),
      color(color_),
      spin(spin_) {}

void CMagicSquare::SetPosition(const float* point) {
    for (int i = 0; i < 3; ++i) position[i] = point[i];
}

// Hiding does not remove the square at once: before its duration is over it goes on making rings
// until then.
void CMagicSquare::SetVisible(std::int32_t shown) { released = shown == 0 ? 1 : 0; }

bool CMagicSquare::Update(double dt) {
    // Both conditions are needed, so a held square runs on without limit. The last rings fade out
    // by themselves within 0.5 s.
    if (released && time >= duration) return false;
    const std::int32_t crossings = IntervalCrossings(time, dt, interval);
    for (std::int32_t i = 0; i < crossings; ++i) {
        const float at[3] = {position[0], position[1] + 0.3f, position[2]};
        // Each new ring starts at the angle the pattern has reached. With spin 1, a ring made at
        // 1.0 s turns from 1.0 to 1.2 radians while about five rings overlap.
        const float turn = float(time) * spin;
        auto* ring = CVertexMgr::AdoptWithTexture(
            u"s_ring0", new CPrimitive(Init(at, size, size, color, turn), part_kind, 0, up_axis, 0.5));
        if (!ring) continue;
        const float to = turn + 0.2f * spin;
        Toward(ring->rotation_track, TrackLerp1, EaseLinear, &to);
        Fade(*ring, 0.1f, 0.7f);
    }
    return true;
}

CSkill::CSkill(float size_, float height_, const float* at, std::uint32_t color_, double speed_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      size(size_),
      height(height_),
      color(color_),
      speed(speed_) {}

void CSkill::SetPosition(const float* point) {
    for (int i = 0; i < 3; ++i) position[i] = point[i];
}

// Unlike the square's, this flag ends the mark outright at the next Update, whatever its clock
// says.
void CSkill::SetVisible(std::int32_t shown) { hidden = shown == 0 ? 1 : 0; }

bool CSkill::Update(double dt) {
    if (hidden) return false;
    // Guards the divisions by speed. At speed 0 nothing is spawned and the ring count never rises,
    // so the mark lasts until it is hidden.
    if (speed != 0) {
        const std::int32_t streaks = IntervalCrossings(time, dt, 0.02 / speed);
        for (std::int32_t i = 0; i < streaks; ++i) Streak();
        const std::int32_t rings = IntervalCrossings(time, dt, 0.1 / speed);
        // The limit is tested before each ring, because one long step may cross more marks than
        // there are rings left.
        for (std::int32_t i = 0; i < rings && ring_count < ring_limit; ++i) Ring();
    }
    return ring_count < ring_limit;
}

void CSkill::Streak() {
    // At speed 1 a streak lasts 0.12 s plus a random part of up to about 0.06 s; a higher speed
    // shortens it in proportion.
    const double seconds = 0.3 * (0.4 + 0.2 * Unit()) / speed;
    const float w = (0.02f + 0.04f * Unit()) * size;
    const float h = (0.8f + 0.8f * Unit()) * size;
    const float rho = (0.7f + 0.2f * Unit()) * size;
    const float t = float(two_pi_f * Unit());
    const float start[3] = {position[0] + rho * std::cos(t), position[1], position[2] + rho * std::sin(t)};
    // The streak leans outward as it rises: with size 2 and rho 1.6 it goes from radius 1.6 to 2.0
    // and climbs at least 4 units.
    const float end[3] = {position[0] + 1.25f * rho * std::cos(t), position[1] + (2 + Unit()) * size,
                          position[2] + 1.25f * rho * std::sin(t)};
    auto* streak = CVertexMgr::AdoptWithTexture(
        u"effect06", new CPrimitive(Init(start, w, h, WithAlpha(color, 0x78)), part_kind, 1, up_axis, seconds));
    if (!streak) return;
    Toward(streak->position_track, TrackLerp3, EaseLinear, end);
    float along[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float length = std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
    // Start and end coincide when size is 0; the axis then stays at the up axis instead of
    // dividing by zero.
    if (length > 0)
        for (int i = 0; i < 3; ++i) streak->axis[i] = along[i] / length;
    streak->orientation_mode = 1;
    streak->face_camera = 1;
    Fade(*streak, 0.2f, 0.8f);
}

void CSkill::Ring() {
    const float at[3] = {position[0], position[1] + 0.3f, position[2]};
    const double seconds = 0.3 / speed;
    (void)SpawnSpreadPlane(u"circle_18", at, seconds, 1.6f * size, WithAlpha(color, 0x78), part_kind);
    EffectModelInit init;
    for (int i = 0; i < 3; ++i) init.position[i] = at[i];
    // The band starts at 0.7 of the size and full height, then widens as its height falls to 0.
    // With size 2 the lower edge goes from radius 1.4 to 2 and the upper from 2.1 to 3.
    init.scale[0] = init.scale[2] = 0.7f * size;
    init.scale[1] = height;
    const float t = float(two_pi_f * Unit());
    init.rotation = t;
    init.top_color = init.bottom_color = WithAlpha(color, 0x64);
    init.rect[2] = 3.0f;
    auto* band = new CEffectModel(init, seconds, part_kind);
    if (band->model.BuildRing(12, 1.5f, 1.0f)) {
        (void)band->model.SetColor(init.top_color);
        (void)LoadEffectTexture(band->texture, u"effect09");
        const float flat[3] = {size, 0, size};
        Toward(band->scale_track, TrackLerp3, EaseLinear, flat);
        // A turn of 9 degrees over the band's life, from a random start angle.
        const float turned = t + float(pi_f / 20);
        Toward(band->rotation_track, TrackLerp1, EaseLinear, &turned);
        band->alpha_track.interpolator = TrackFadeInOut;
        band->alpha_track.curve = EaseSquare;
        band->alpha_track.first[0] = 0.2f;
        band->alpha_track.second[0] = 0.6f;
        band->cull = 0;
    } else {
        delete band;
    }
    // Counted even when the band could not be built; otherwise Update might never reach the limit
    // and the mark would not end.
    ++ring_count;
}

// Variants count from 1, hence the index minus one; 0, negative values and those above 7 give
// white. Variants 2 and 7 share a colour. CSkill replaces the alpha with its own.
std::uint32_t SkillColorByVariant(std::int32_t variant) {
    static constexpr std::uint32_t colors[7] = {0xC8C85032u, 0xC86464C8u, 0xA064FA14u, 0xC8969632u,
                                                0xC8643296u, 0xC8C86432u, 0xC86464C8u};
    return variant >= 1 && variant <= 7 ? colors[variant - 1] : 0xC8FFFFFFu;
}

}  // namespace efEffect
