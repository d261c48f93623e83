/*
 * Makes fire effects whose smoke puffs are strewn along a path as the clock advances. A breath is
 * a short-lived emitter travelling from start to end, and its spawners create several, staggered
 * by negative clocks. The burst and the ground flame instead hold their main billboards
 * themselves: they step them in Update, report their rectangles in CollectRects and delete them in
 * the destructor. The smoke, winds and small flames they give off are not kept in those lists.
 */
#include "effects/spells/fire_breath.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/request_values.h"
#include "effects/catalogue/upper.h"
#include "effects/engine/random_helpers.h"
#include "effects/spells/fire_shots.h"
#include "effects/spells/spell_parts.h"
#include "effects/spells/wind.h"
#include "platform/math.h"

namespace efEffect {

namespace {

using namespace parts;
namespace math = platform::math;

// Used for the burst and the ground flame themselves, and for the winds and flame smoke, so that
// they share one kind.
constexpr std::int32_t field_kind = 5;
// Used only for the smoke of a breath.
constexpr std::int32_t low_layer_kind = 3;

// Sets EffectSpawnGroup2 for a scope and puts the caller's value back.
class spawn_group_t {
public:
    explicit spawn_group_t(bool group2) : saved_(EffectSpawnGroup2) { EffectSpawnGroup2 = group2 ? 1 : 0; }
    ~spawn_group_t() { EffectSpawnGroup2 = saved_; }
    // Copying is ruled out because each copy's destructor would write the saved value back again,
    // possibly in the middle of another scope.
    spawn_group_t(const spawn_group_t&) = delete;
    spawn_group_t& operator=(const spawn_group_t&) = delete;

private:
    std::uint8_t saved_;
};

// The repeats of a breath lasting `total` seconds, 0.2 s apart.
std::int32_t BreathCount(std::int32_t id, float total) { return RequestCount(id, std::max(total / 0.2f, 1.0f)); }

}  // namespace

// Rises as a square root over the first quarter and then stays at 1: x of 0.0625 gives 0.5, and
// 0.25 gives 1. x must not be negative, or the root is NaN.
float EaseSqrtTo025(double x) { return x < 0.25 ? float(std::sqrt(4 * x)) : 1.0f; }

CBillboard* breath::MakeSmoke2(const float* position, std::uint32_t color, float size, std::int32_t kind,
                               double duration) {
    return MakeFireSmoke(position, color, size, nullptr, duration, kind, 2);
}

// --- CFireBreath ---

CFireBreath::CFireBreath(const float* from, const float* to, float s, std::uint32_t c, double delay)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, -delay, register_by_kind),
      start{from[0], from[1], from[2]},
      end{to[0], to[1], to[2]},
      size(s),
      color(c) {
    // The breath travels 100 units per second, so a path of 50 takes 0.5 s.
    duration = std::hypot(double(to[0] - from[0]), double(to[1] - from[1]), double(to[2] - from[2])) / 100;
}

bool CFireBreath::Update(double dt) {
    // A breath of no length has no way to go: nothing to place along it.
    if (!(duration > 0)) return false;
    const std::int32_t puffs = IntervalCrossings(time, dt, 0.01);
    for (std::int32_t i = 0; i < puffs; ++i) {
        // The clock has already advanced by dt, so the puffs are placed from the start of the step
        // onward. With time 0.25, dt 0.02 and duration 0.5, two puffs fall at 0.46 and 0.48 of the
        // way instead of on one spot.
        const double f = ((time - dt) + 0.01 * i) / duration;
        float q[3];
        for (int k = 0; k < 3; ++k) q[k] = float(start[k] + (end[k] - start[k]) * f);
        // Puffs grow along the path from a fifth of their size to the full size; halfway the
        // factor is 0.6.
        const float s = float((0.2 + 0.8 * f) * (0.7f + 0.1f * Unit()) * size);
        (void)breath::MakeSmoke2(q, color, s, low_layer_kind, 0.4);
    }
    return time < duration;
}

void SpawnFireBreath(const float* from, const float* to, float size, std::int32_t selector, float total) {
    static constexpr std::uint32_t colors[] = {0xC8C85032u, 0xC8C85032u, 0xC86464C8u, 0xA064FA14u,
                                               0xC8969632u, 0xC8643296u, 0xC8C86432u};
    // Entry 0 doubles as the colour for a selector outside 1 to 6.
    const std::uint32_t color = selector >= 1 && selector <= 6 ? colors[selector] : colors[0];
    // A total of 1 s asks for 5 repeats, and a total of 0 still asks for one.
    const std::int32_t m = BreathCount(462, total);
    const math::vector3_t v{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    for (int j = 0; j < 5; ++j) {
        // Fans five directions out in steps of 18 degrees, from -36 to 36. Turning about y keeps
        // the length and the height difference, so the five breaths take equally long.
        const math::vector3_t vj = math::transform_normal(v, math::rotation_y(float((j - 2) * pi_f / 10)));
        const float end[3] = {from[0] + vj.x, from[1] + vj.y, from[2] + vj.z};
        // Repeat k starts with its clock at -0.2 * k, so the whole series is created here at once.
        for (std::int32_t k = 0; k < m; ++k) (void)new CFireBreath(from, end, size, color, 0.2 * k);
    }
    // Played once for the whole fan, not per breath.
    Cue(u"ef064");
    Cue(u"ef063");
}

// The single-direction form: the repeats follow the same line to the request's target, and param_a
// is the total time in seconds.
void SpawnFireBreaths(const EffectRequest& r, std::uint32_t color) {
    const std::int32_t m = BreathCount(r.id, r.param_a);
    for (std::int32_t j = 0; j < m; ++j) (void)new CFireBreath(r.position, r.target, r.scale[0], color, 0.2 * j);
    Cue(u"ef064");
    Cue(u"ef063");
}

// --- CFireBurst ---

CFireBurst::CFireBurst(const EffectRequest& r, std::uint32_t c)
    : CEffect(field_kind, effect_group_ordinary, effect_group_ordinary, r.start_time, 0),
      position{r.position[0], r.position[1], r.position[2] - 1},
      size(r.scale[0]),
      color(c) {
    double q = -pi_f * r.param_a;
    // Mirrors the fall left to right: the cosine changes sign and the sine stays. A param_a of
    // 0.25 gives -45 degrees, or 225 degrees when mirrored, which still points down.
    if (r.orientation[0] < 0) q = pi_f - q;
    angle = float(q);
    const double h = r.position[1];
    double length = std::sqrt(std::pow(h * std::fabs(std::cos(q) / std::sin(q)), 2) + std::pow(h * std::sin(q), 2));
    // The time depends on the height alone: from 18 units up the fall takes 1 s at any slant.
    double fall = std::fabs(h) / 18;
    // A level fall (sin q = 0) never meets the ground: it bursts where it
    // starts, at once.
    if (!std::isfinite(length)) length = fall = 0;
    // Owned by this effect until Update deletes it at the burst or the destructor does.
    ball = MakeFireBurstBall(position, color, angle, float(length), size, fall);
}

// Covers an end in either phase: before the burst the list is empty, after it the ball is null,
// and deleting null does nothing.
CFireBurst::~CFireBurst() {
    delete ball;
    for (CBillboard* spark : sparks) delete spark;
}

// Runs in two phases told apart by the ball pointer: while it is set the ball falls, and once it
// is null the sparks fly until none is left.
bool CFireBurst::Update(double dt) {
    // Sprites made during the update must join the group this effect itself runs in, whatever the
    // global flag holds at that moment.
    const spawn_group_t group((update_mask & effect_group_real_time) != 0);
    if (ball && !spell::StepHeld(*ball, *this, dt)) {
        (void)SpawnShockRing(ball->position, 0x8CFFFFFFu, 6 * size, color, 1.0f, 0.7);
        // Half of the bursts are turned by pi/8, half the spacing between sparks, so that they do
        // not all look alike.
        const double o = RandomIntRange() % 2 == 0 ? pi_f / 8 : 0;
        for (int i = 0; i < 8; ++i)
            sparks.push_back(MakeFireBurstBall(ball->position, color, float(i * pi_f / 4 + o), 30, 0.3f * size, 1.5));
        for (const char16_t* cue : {u"ef060", u"ef061", u"ef064", u"ef063"}) Cue(cue);
        delete ball;
        // The position was needed for the ring and the sparks, so the ball goes only now; the null
        // switches the phase.
        ball = nullptr;
    }
    // Not an else branch: new sparks take their first step in the same update as the burst.
    if (!ball) {
        // The predicate deletes a finished spark itself. It is called once per element, and
        // erase_if then drops the pointer without reading through it.
        std::erase_if(sparks, [&](CBillboard* spark) {
            if (spell::StepHeld(*spark, *this, dt)) return false;
            delete spark;
            return true;
        });
        if (sparks.empty()) return false;
    }
    // Comes after the stepping, so the smoke appears at the new positions and not around sprites
    // that have just been deleted.
    const std::int32_t puffs = IntervalCrossings(time, dt, 0.025);
    for (std::int32_t i = 0; i < puffs; ++i) {
        const auto puff = [&](const CBillboard& at) {
            CBillboard* smoke = MakeSmoke1(at.position, color, (0.7f + 0.1f * Unit()) * size, nullptr, 0.4);
            if (smoke) smoke->depth_test = 0;
        };
        if (ball) {
            puff(*ball);
        } else {
            for (const CBillboard* spark : sparks) puff(*spark);
        }
    }
    return true;
}

// Only one of the two phases contributes at a time, since the ball is gone once the sparks exist.
void CFireBurst::CollectRects(std::vector<effect_rect_t>& rects) {
    if (ball) spell::AppendRect(rects, *ball, 0.2f);
    for (const CBillboard* spark : sparks) spell::AppendRect(rects, *spark, 0.2f);
}

CFireBurst* SpawnFireBurst(const EffectRequest& r, std::uint32_t color) {
    CFireBurst* burst;
    {
        // The inner scope limits the request's group to the construction, ball included; the
        // caller's value is back before the cues play.
        const spawn_group_t group(r.param_b != 0);
        burst = new CFireBurst(r, color);
    }
    Cue(u"ef064");
    Cue(u"ef063");
    return burst;
}

// --- CGroundFlame, CFlame ---

CGroundFlame::CGroundFlame(const EffectRequest& r, std::uint32_t c, bool big_)
    : CEffect(field_kind, effect_group_ordinary, effect_group_ordinary, r.start_time, 0),
      position{r.position[0], r.position[1], r.position[2]},
      size(r.scale[0]),
      color(c),
      big(big_ ? 1 : 0) {
    const std::int32_t n = WholeOf(r.param_a);
    // The sign gives the direction and the size gives the number: -3 asks for 3 columns running
    // against the orientation. Going through float avoids negating the lowest integer, which would
    // overflow.
    count = RequestCount(r.id, std::fabs(float(n)));
    facing = n < 0 ? -r.orientation[0] : r.orientation[0];
}

CGroundFlame::~CGroundFlame() {
    for (CBillboard* column : columns) delete column;
    resources.Destroy();
}

// Existing columns are stepped before new ones are added, so a new column is not advanced a second
// time in the update that makes it.
bool CGroundFlame::Update(double dt) {
    spell::StepHeldList(columns, *this, dt);
    if (made < count) {
        const std::int32_t due = IntervalCrossings(time, dt, interval);
        for (std::int32_t i = 0; i < due && made < count; ++i) {
            // Columns stand 1.5 sizes apart in the facing direction: with a size of 2 they lie at
            // 0, 3 and 6.
            const float q[3] = {position[0] + 1.5f * size * facing * float(made), position[1] + 0.3f, position[2]};
            const float m = big ? 1.2f : 1.0f;
            CBillboard* column =
                spell::HeldColumn(q, size, 1, flame_duration, EaseSqrtTo025, m * size, 1.5f * m * size);
            // Starts the column's clock at the moment it was due, not at the end of the step. If
            // the interval were 0.1, the third column made at 0.25 s would begin at 0.05.
            column->time = time - made * interval;
            columns.push_back(column);
            (void)new CFlame(q, 1.5f * size, 3 * size, color);
            Cue(u"ef064");
            // Two rounds with their own random size make four winds per column, a wider and a
            // narrower one each time.
            for (int pair = 0; pair < 2; ++pair) {
                const float z = 2.8f * size * (0.8f + 0.4f * Unit());
                (void)SpawnWind464(q, color, flame_duration, 0.4f * z, z, field_kind);
                (void)SpawnWind464(q, color, flame_duration, 0.2f * z, 0.7f * z, field_kind);
            }
            if (big) MakeUpper(q, 1.2f * size, 0xC8C85032u, 1.0f, false, field_kind);
            // The increment comes last because the position and clock above use the old count. The
            // big form plays this cue once, with its final column.
            if (++made == count && big) Cue(u"ef063");
        }
    }
    // The last column starts after count - 1 intervals and then needs its full flame time.
    return time < (count - 1) * interval + flame_duration;
}

// The list may contain null entries, so they are skipped here.
void CGroundFlame::CollectRects(std::vector<effect_rect_t>& rects) {
    for (const CBillboard* column : columns)
        if (column) spell::AppendRect(rects, *column, 0);
}

CGroundFlame* SpawnGroundFlame(const EffectRequest& r, std::uint32_t color, bool big) {
    return new CGroundFlame(r, color, big);
}

CFlame::CFlame(const float* q, float w, float h, std::uint32_t c)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{q[0], q[1], q[2]},
      width(w),
      height(h),
      color(c) {}

// Each puff has its own duration, so the smoke made last outlives the flame.
bool CFlame::Update(double dt) {
    const std::int32_t puffs = IntervalCrossings(time, dt, interval);
    for (std::int32_t i = 0; i < puffs; ++i) (void)MakeFlameSmoke(position, color, width, height, puff_duration);
    return time < duration;
}

// Throws a puff upward with a random sideways drift, letting it grow and fade on the way.
CBillboard* MakeFlameSmoke(const float* q, std::uint32_t color, float w, float h, double d) {
    const float s0 = (0.4f + 0.2f * Unit()) * w;
    CBillboard* puff =
        CVertexMgr::AdoptWithTexture(u"smoke_00", new CBillboard(Init(q, s0, s0, color), d, field_kind));
    if (!puff) return nullptr;
    const double a = two_pi_f * Unit();
    const float r = 5 * Unit();
    const float vx = float(r * std::cos(a) * w), vz = float(r * std::sin(a) * w);
    const float g = -1.3f - 0.3f * Unit();
    float push[3];
    RandomUnitVector(push);
    // Only the sideways parts of the random push are used, so the upward speed depends on h alone.
    const float velocity[3] = {vx + w * push[0], 0.8f * h, vz + w * push[2]};
    // The sideways pull is g times the drift, against its direction, so the drift alone is used up
    // after 1/|g| seconds: about 0.77 s at -1.3 and 0.63 s at -1.6.
    const float acceleration[3] = {g * vx, (2 + 0.5f * Unit()) * w, g * vz};
    spell::Throw(*puff, velocity, acceleration, d);
    const float grown[2] = {2.4f * s0, 2.4f * s0};
    Toward(puff->size_track, TrackLerp2, EaseLinear, grown);
    Fade(*puff, 0.2f, 0.6f);
    puff->depth_test = 1;
    return puff;
}

}  // namespace efEffect
