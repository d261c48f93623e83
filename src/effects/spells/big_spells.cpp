/*
 * Plays three area spells as timelines: each Update compares the effect's clock with fixed moments
 * and windows, and spawns stones, sprites, rings, bolts and sounds as the step passes them. Single
 * events go through At and repeated ones through Marks; both expect the clock to include dt
 * already, so the number of spawns does not depend on the frame rate. What is spawned is not kept
 * here and plays out by itself. The two mesh spells also own a mesh, and their Update returns
 * false at once if it did not load. All three destructors start the field's fade to full light.
 */
#include "effects/spells/big_spells.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/fades_lights.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/screen_context.h"
#include "effects/spells/spell_parts.h"
#include "effects/spells/stones_fire.h"
#include "graphics/field_map.h"

namespace efEffect {

namespace big_spells {

using namespace parts;

// True only in the step that crosses the moment: for 2.0, a step from 1.99 to 2.01 fires and the
// next one does not. A step of zero length never fires.
bool At(double t, double dt, double moment) { return t >= moment && t - dt < moment; }

// The multiples of `interval` passed in the step from t - dt to t that lie
// in the window (from, to]: one long step makes the marks many short ones
// make. `first` is the index of the mark before the first one counted.
std::int32_t Marks(double t, double dt, double from, double to, double interval, std::int32_t* first = nullptr) {
    // Clamping both ends to the window lets callers shift a bound by 1e-9 to take in or leave out
    // a mark lying exactly on it: from 2.2 - 1e-9 counts the mark at 2.2, and to 4.3 - 1e-9 drops
    // the one at 4.3.
    const double low = std::max(t - dt, from), high = std::min(t, to);
    if (!(high > low)) return 0;
    // The marks are multiples of the interval on the clock, not steps counted from the window's
    // start: 2.25 to 2.47 at 0.1 gives 22 and 24, so two marks. The 1e-9 keeps a quotient such as
    // 0.3 / 0.1, which comes out just under 3, from being floored to 2.
    const double a = std::floor(low / interval + 1e-9), z = std::floor(high / interval + 1e-9);
    // Not written when the window is missed, so callers set it to 0 first; mark j of the step then
    // lies at (first + j) * interval.
    if (first) *first = std::int32_t(a);
    return std::int32_t(std::max(0.0, z - a));
}

// The point at a uniformly random angle and distance `reach` from the centre.
void AroundCentre(const float* centre, float reach, float* out) { AtAngle(centre, two_pi_f * Unit(), reach, out); }

// A rock of size k and height factor m rising out of the ground by
// `depth` m + `lift`; then "ef073" or "ef060".
void RisingStone(const float* centre, float reach, float k, float m, float depth, float lift) {
    const double duration = 3 * (0.8 + 0.4 * Unit());
    const char16_t* name = spell::RandomBit() ? u"space_stone02" : u"space_stone01";
    const float scale[3] = {k, m, k};
    float start[3];
    AroundCentre(centre, reach, start);
    // A taller rock starts deeper, and the same depth is added to the rise, so the rise ends
    // `lift` above the centre's height whatever m is. With depth 22.5, lift 112.5 and m 2 it
    // starts 45 below and is given a rise of 157.5.
    start[1] -= depth * m;
    const float spin = float((2.4 * Unit() - 1.2) * pi_f);
    new CCatasStone(duration, name, scale, start, depth * m + lift, spin);
    Cue(spell::RandomBit() ? u"ef073" : u"ef060");
}

// Places the mesh by scale and position, selects animation 0 and brings it
// up to date.
void PlaceMesh(EffectMesh& mesh, const float* scale, const float* at) {
    namespace math = platform::math;
    if (!mesh.map || !mesh.map->model) return;
    graphics::D3DObject* object =
        mesh.map->model->SetMatrix(math::transformation({scale[0], scale[1], scale[2]}, math::quaternion_t{0, 0, 0, 1},
                                                        {at[0], at[1], at[2]}));
    if (object) (void)object->SetAnimation(0, 0);
    mesh.map->model->PlaceObject();
}

bool MeshLoaded(const EffectMesh& mesh) { return mesh.map && mesh.map->model; }

// v turned by the rotation that carries the vertical onto the direction
// toward the camera.
void TowardCamera(const float* v, float* out) {
    const auto& forward = ScreenContext::Context().forward;
    const float d[3] = {-forward.x, -forward.y, -forward.z};
    // For a unit d the length of this cross product is the sine of the angle between the vertical
    // and d.
    float axis[3] = {d[2], 0, -d[0]};  // (0, 1, 0) x d
    const float length = std::sqrt(axis[0] * axis[0] + axis[2] * axis[2]);
    for (int i = 0; i < 3; ++i) out[i] = v[i];
    // The camera looks straight up or down, so there is no axis to divide by; v is passed on
    // unturned.
    if (length < 1e-6f) return;
    // The arcsine only yields 0 to 90 degrees, so a direction pointing below the horizon takes the
    // supplement: d = (0, -0.6, 0.8) has sine 0.8 and turns by 126.9 degrees, not 53.1. The min
    // keeps a length rounded to just above 1 from giving NaN.
    double angle = std::asin(std::min(1.0f, length));
    if (d[1] < 0) angle = pi_f - angle;
    for (float& a : axis) a /= length;
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    const float dot = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
    const float cross[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                            axis[0] * v[1] - axis[1] * v[0]};
    // Rodrigues' rotation of v about the unit axis.
    for (int i = 0; i < 3; ++i) out[i] = v[i] * c + cross[i] * s + axis[i] * dot * (1 - c);
}

// A shard's flight out of `from`: a random direction, its vertical made
// positive, turned toward the camera, times `distance`.
void ShardTarget(const float* from, float distance, float* out) {
    float u[3], turned[3];
    RandomUnitVector(u);
    // Folding the direction into the upper half before the turn makes it end in the half facing
    // the camera, so no shard flies away from the viewer.
    u[1] = std::fabs(u[1]);
    TowardCamera(u, turned);
    for (int i = 0; i < 3; ++i) out[i] = from[i] + turned[i] * distance;
}

// The alpha is drawn from 160 to 239, so pieces in the one ice colour differ in strength.
std::uint32_t IceAlpha() { return WithAlpha(0x6464C8u, 160 + std::uint32_t(RandomIntRange() % 80)); }

}  // namespace big_spells

// ---------------------------------------------------------------- catastrophe

CCatastrophe::CCatastrophe(const float* at, float scale_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      scale(scale_) {
    // The picture stays held until the destructor's Destroy, across all the explosion groups.
    spell::Hold(resources, u"explo_16");
}

CCatastrophe::~CCatastrophe() {
    (void)MakeFieldFade(1.0, 1.0f, 0);
    resources.Destroy();
}

bool CCatastrophe::Update(double dt) {
    using namespace big_spells;
    const float s = scale;
    {
        // The last stone comes at mark 146, 4.38 s, since 4.4 is not a multiple of 0.03.
        for (std::int32_t n = Marks(time, dt, -1, 4.4 - 1e-9, 0.03); n > 0; --n) {
            const float k = s * (1.2f + 0.6f * Unit());
            const float m = k * (0.7f + 0.7f * Unit());
            // The square root spreads the stones evenly over the disc; a plain random reach, as
            // the explosion groups below use, crowds them toward the centre.
            RisingStone(position, 45 * s * std::sqrt(Unit()), k, m, 22.5f, 112.5f);
        }
    }
    {
        // Marks are multiples of 0.1 on the clock, so the first group falls at 0.6 s and the last
        // at 5.9 s, 54 in all.
        for (std::int32_t n = Marks(time, dt, 0.55 - 1e-9, 6 - 1e-9, 0.1); n > 0; --n) {
            float at[3];
            AroundCentre(position, 45 * s * Unit(), at);
            const double duration = 0.5 + 0.4 * Unit();
            const float width = 45 * s * (0.2f + 0.2f * Unit());
            const float tall = 45 * s * (0.4f + 0.4f * Unit());
            // The low bit of the counter alternates the burst's second argument between 0 and 1
            // from group to group. The counter is a member, so the alternation carries on across
            // updates.
            SpawnExplosionBurst(at, group_count & 1, duration, width, tall, 1);
            ++group_count;
            for (int e = 0; e < 3; ++e) {
                float spot[3];
                AroundCentre(position, 54 * s * std::sqrt(Unit()), spot);
                (void)SpawnExplosion667(spot, 1, 1.0, 45 * s * (0.2f + 0.2f * Unit()), 0);
            }
            Cue(spell::RandomBit() ? u"ef061" : u"ef803");
        }
    }
    for (double moment : {2.0, 4.0})
        if (At(time, dt, moment))
            for (const char16_t* name : {u"ef077b", u"ef147", u"ef148"}) Cue(name);
    return time < 7.5;
}

// ---------------------------------------------------------------- tempest

CTempest::CTempest(const float* at, float scale_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      scale(scale_) {
    using namespace big_spells;
    // After a failed load the radius and height stay 0 and no cue sounds; the first Update then
    // returns false.
    if (!LoadEffectMesh(mesh, effect_mesh_category, u"eftest_tornad", false) || !MeshLoaded(mesh)) return;
    SetEffectMeshAlpha(mesh, 0);
    const float uniform[3] = {scale, scale, scale};
    PlaceMesh(mesh, uniform, position);
    const float width = mesh.maximum[0] - mesh.minimum[0], depth = mesh.maximum[2] - mesh.minimum[2];
    // Half the diagonal of the mesh's ground rectangle, scaled: a box of 6 by 8 at scale 1 gives
    // 5. The strikes are placed within this radius.
    radius = scale * 0.5f * std::sqrt(width * width + depth * depth);
    height = scale * (mesh.maximum[1] - mesh.minimum[1]);
    Cue(u"ef077b");
}

// Also runs when the mesh failed to load, so the fade to level 1 starts even if Update never began
// the one to 0.
CTempest::~CTempest() { (void)MakeFieldFade(1.0, 1.0f, 0); }

bool CTempest::Update(double dt) {
    using namespace big_spells;
    if (!MeshLoaded(mesh)) return false;
    if (time >= 7) return false;
    if (time < 0.8) return true;
    // u is the clock of the visible funnel, 0.8 s behind the effect's own; u_before is its value
    // at the start of this step.
    const double u = time - 0.8, u_before = u - dt;
    (void)u_before;
    if (At(time, dt, 0.8)) {
        Cue(u"ef117b");
        Cue(u"ef940b");
    }
    if (At(time, dt, 3.1333) || At(time, dt, 5.4667)) Cue(u"ef077b");
    if (At(time, dt, 4.3)) Cue(u"ef940b");
    if (u < 2 || u >= 5) {
        // x climbs from 0 to 1 over the first 2 s and falls again from u = 5. The first alpha is
        // full by x = 1/3 and the second only starts at x = 2/3, so the edge travels along the
        // funnel: at u = 1, x is 0.5 and the alphas are 1 and 0.
        const float x = float(u < 2 ? u / 2 : (7 - u) / 2);
        SetEffectMeshAlphaGradient(mesh, std::clamp(3 * x, 0.0f, 1.0f), std::clamp(3 * x - 2, 0.0f, 1.0f));
    } else {
        SetEffectMeshAlpha(mesh, 1);
    }
    // The darkening begins at 1.5 s on the effect's clock; the destructor brings the light back.
    if (u >= 0.7 && u_before < 0.7) (void)MakeFieldFade(1.0, 0.0f, 0);
    {
        // This window is on u: 18 strikes, from 2.2 to 5.6 s of the effect's clock.
        for (std::int32_t n = Marks(u, dt, 1.4 - 1e-9, 4.9 - 1e-9, 0.2); n > 0; --n) {
            float ground[3];
            AroundCentre(position, radius * (0.1f + 0.6f * Unit()), ground);
            const float top[3] = {ground[0], ground[1] + height, ground[2]};
            const float middle[3] = {ground[0], ground[1] + height / 2, ground[2]};
            // Two bolts of different width share the same three points, a thin one within a thick
            // one.
            for (float width : {1.0f, 0.5f}) new ::CLightningVolt(top, middle, ground, width, 0, 0, 0.7);
        }
    }
    {
        // Here the window is on the effect's clock, giving 21 stones from 2.2 to 4.2 s. Their
        // sizes and reach are fixed numbers that the spell's scale does not change.
        for (std::int32_t n = Marks(time, dt, 2.2 - 1e-9, 4.3 - 1e-9, 0.1); n > 0; --n) {
            const float k = 0.6f + 0.3f * Unit();
            const float m = k * (0.7f + 0.7f * Unit());
            const float v = 80 - 32 * Unit();
            RisingStone(position, v * std::sqrt(Unit()), k, m, 40, 120);
        }
    }
    return true;
}

// ---------------------------------------------------------------- iceberg

CIceberg::CIceberg(const float* at, const float* mesh_scale, float size_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      size(size_),
      radius(70 * mesh_scale[0]),
      height(60 * mesh_scale[1]) {
    using namespace big_spells;
    if (LoadEffectMesh(mesh, effect_mesh_category, u"ice04", false) && MeshLoaded(mesh))
        PlaceMesh(mesh, mesh_scale, position);
    // Sounds whether or not the mesh loaded. The radius and height come from the scale argument,
    // so they too are set either way.
    Cue(u"ef077b");
}

CIceberg::~CIceberg() { (void)MakeFieldFade(1.0, 1.0f, 0); }

bool CIceberg::Update(double dt) {
    using namespace big_spells;
    // Besides ending a spell without its mesh, this check is what allows the model to be
    // dereferenced unchecked at the end of this method.
    if (!MeshLoaded(mesh)) return false;
    const float b = size, g = 30 * b;
    constexpr std::uint32_t C = 0xFF6464C8u, C2 = 0xA0643296u;
    const float top[3] = {position[0], position[1] + height, position[2]};
    if (At(time, dt, 0.5)) {
        (void)SpawnSpreadSprite(u"circle_11", position, 1.0, 0.8f * g, C, sprite_kind);
        (void)SpawnShockRing(position, C2, 0.7f * g, C, 1.0f, 1.2);
        (void)SpawnShockRing2(position, C2, 1.6f * g, C, 1.0f, 1.2);
        // Two flashes, both turned by 45 degrees, open into a cross: with b = 1 one grows from 12
        // by 0 to 12 by 48 and the other from 0 by 12 to 48 by 12.
        for (int c = 0; c < 2; ++c) {
            const float w = c == 0 ? 0.4f * g : 0, h = c == 0 ? 0 : 0.4f * g;
            auto* flash = Adopt(u"cross_01", new CBillboard(Init(position, w, h, C, float(pi_f / 4)), 1.0, sprite_kind), 0);
            if (!flash) continue;
            const float to[2] = {c == 0 ? 0.4f * g : 1.6f * g, c == 0 ? 1.6f * g : 0.4f * g};
            Toward(flash->size_track, TrackLerp2, EaseSqrt, to);
            Fade(*flash, 0.1f, 0.8f);
        }
        for (const char16_t* name : {u"ef933", u"ef075", u"ef805"}) Cue(name);
    }
    {
        std::int32_t first = 0;
        const std::int32_t sparks = Marks(time, dt, -1, 1.27 + 1e-9, 0.01, &first);
        for (std::int32_t j = 1; j <= sparks; ++j) {
            // Each spark uses the time of its own mark, not the frame's, so a long step still
            // leaves an evenly timed trail. The cube makes the source creep and then rush:
            // halfway, at 0.635 s, f is only 0.125. The source climbs from 10 b below the ground
            // to the full height at 1.27 s.
            const double k = 0.01 * (first + j);
            const float f = float(std::pow(k / 1.27, 3));
            const float S = 1 + f * b;
            const float from[3] = {position[0], position[1] + (height + 10 * b) * f - 10 * b, position[2]};
            float d[3], at[3];
            const double duration = 1.0 + 0.2 * Unit();
            const float sparkle_size = (0.5f + 0.5f * Unit()) * S;
            RandomUnitVector(d);
            const float spread = 10 * S * Unit();
            for (int i = 0; i < 3; ++i) at[i] = from[i] + d[i] * spread;
            const float turn = float(two_pi_f * Unit());
            if (auto* sparkle = Adopt(u"cross_00",
                                      new CBillboard(Init(at, sparkle_size, sparkle_size, IceAlpha(), turn), duration,
                                                     sprite_kind),
                                      0)) {
                // The fall is 4 to 6 times the sprite's own size, so large sparkles drop faster
                // than small ones.
                const float fall[3] = {0, -(4 + 2 * Unit()) * sparkle_size, 0};
                Toward(sparkle->position_track, TrackVelocity3, EaseSquare, fall);
                Fade(*sparkle, 0, 1, EaseRandomBlink);
            }
            const float spark_size = (0.5f + Unit()) * S;
            RandomUnitVector(d);
            const float reach = 6 * S * Unit();
            for (int i = 0; i < 3; ++i) at[i] = from[i] + d[i] * reach;
            if (auto* spark = Adopt(u"ball_02", new CBillboard(Init(at, spark_size, spark_size, IceAlpha()), duration,
                                                               sprite_kind),
                                    0)) {
                const float fall[3] = {0, -(4 + 2 * Unit()) * spark_size, 0};
                Toward(spark->position_track, TrackVelocity3, EaseSquare, fall);
            }
        }
    }
    if (At(time, dt, 2.0)) {
        (void)SpawnShockRing(top, C2, 3.6f * g, C, 1.0f, 0.5);
        (void)SpawnSpreadSprite(u"circle_11", top, 0.7, 2 * g, C, sprite_kind);
        new CConcentrate(40 * b, 0.3f, top, 0x786464C8u, sprite_kind, 0.15, 0.005);
        for (const char16_t* name : {u"ef051", u"ef093", u"ef095"}) Cue(name);
    }
    if (At(time, dt, 2.7)) (void)SpawnSpreadSprite(u"circle_11", top, 0.7, 1.5f * g, C, sprite_kind);
    {
        // Sixteen rings, from 2.7 to 3.45 s, scattered over a disc at the top of the ice.
        for (std::int32_t n = Marks(time, dt, 2.7 - 1e-9, 3.5 - 1e-9, 0.05); n > 0; --n) {
            float at[3];
            AroundCentre(top, radius * Unit(), at);
            (void)SpawnSpreadSprite(u"circle_11", at, 0.7, (0.9f + 0.6f * Unit()) * g, C, sprite_kind);
            Cue(u"ef933");
        }
    }
    if (At(time, dt, 2.9)) Cue(u"ef806");
    for (std::int32_t n = Marks(time, dt, 2.9 - 1e-9, 3.7 - 1e-9, 0.05); n > 0; --n) Cue(u"ef005");
    if (At(time, dt, 4.9)) {
        ++bursts;
        const float P[3] = {position[0], position[1] + 3 * b, position[2]};
        const float w = 2 * b;
        // The rings' clocks start at 0, -0.05 and -0.1 s, so three equal rings run one behind the
        // other. A ring that could not be made is skipped.
        for (int i = 0; i < 3; ++i)
            if (CEffectModel* ring = SpawnShockRing(P, 0xC8643296u, 64 * b, 0xC86464C8u, 0.3f, 0.5))
                ring->time = -0.05 * i;
        for (std::uint32_t colour : {0x78FFFFFFu, 0x786464C8u})
            new CConcentrate(24 * w, 0.2f, P, colour, sprite_kind, 0.15, 0.005);
        for (int n = 0; n < 64; ++n) {
            const double D = 0.7 + 0.4 * Unit();
            const float shard = (2 + 2 * Unit()) * b;
            // The shard starts with alpha 0 and the alpha track below leads it to its peak, so it
            // is not visible until that track acts.
            auto* after = new CBBAfter(Init(position, shard, shard, 0x006464C8u), D, sprite_kind);
            after->interval = 0.1;
            after->after_duration = D / 3;
            // On failure the pointer must not be used again, so the tracks are set only after this
            // check.
            if (!Adopt(u"cross_00", after, 0)) continue;
            float to[3];
            ShardTarget(position, (0.7f + 0.6f * Unit()) * 50 * b, to);
            Toward(after->position_track, TrackLerp3, EaseSqrt, to);
            const float peak = 0.7f + 0.2f * Unit();
            Toward(after->alpha_track, TrackLerp1, EaseRandomBlink, &peak);
        }
        for (int n = 0; n < 64; ++n) {
            const bool fifth = RandomIntRange() % 2 == 1;
            // The rectangle picks one quarter of the picture: always the one at (0.5, 0.5) for
            // "ice_04", and one of three for "ice_05", where the quarter at (0, 0.5) is never
            // chosen. Corner (0.5, 0) gives 0.5, 0, 1, 0.5.
            float rect[4] = {0.5f, 0.5f, 1, 1};
            if (fifth) {
                static constexpr float corners[3][2] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}};
                const auto& c = corners[RandomIntRange() % 3];
                rect[0] = c[0];
                rect[1] = c[1];
                rect[2] = c[0] + 0.5f;
                rect[3] = c[1] + 0.5f;
            }
            const double duration = 0.9 + 0.5 * Unit();
            const float shard = (4 + 4 * Unit()) * b;
            const float turn = float(two_pi_f * Unit());
            auto* ice = Adopt(fifth ? u"ice_05" : u"ice_04",
                              new CBillboard(Init(position, shard, shard, IceAlpha(), turn, rect), duration, sprite_kind),
                              0);
            if (!ice) continue;
            float to[3];
            // These pieces fly 45.5 b to 84.5 b, farther on the whole than the 35 b to 65 b of the
            // trailing shards above.
            ShardTarget(position, (0.7f + 0.6f * Unit()) * 65 * b, to);
            Toward(ice->position_track, TrackLerp3, EaseSqrt, to);
            const float rate = float(two_pi_f * Unit() - pi_f);
            Toward(ice->rotation_track, TrackVelocity1, EaseLinear, &rate);
            Fade(*ice, 0.1f, 0.8f);
        }
        for (const char16_t* name : {u"ef093", u"ef095", u"ef376"}) Cue(name);
        (void)PlayEffectSound(u"ef382", 95, 0);
        Cue(u"ef806");
    }
    {
        std::int32_t first = 0;
        // The lower bound is raised by 1e-9 to leave out the mark at 4.9 itself, so the marks run
        // from 4.91 to 5.49 s.
        const std::int32_t marks = Marks(time, dt, 4.9 + 1e-9, 5.5 - 1e-9, 0.01, &first);
        for (std::int32_t j = 1; j <= marks; ++j) {
            const double k = 0.01 * (first + j);
            // The square root sends the front out fast and then slows it: at 5.05 s, a quarter of
            // the 0.6 s, it has reached half the radius. The max keeps a rounding error below 4.9
            // from giving the root of a negative number.
            const float q = radius * float(std::sqrt(std::max(0.0, (k - 4.9) / 0.6)));
            for (int e = 1; e <= 2; ++e) {
                // The second streak of each mark is drawn from twice the size range, 4 to 8
                // against 2 to 4.
                const float M = (2 + 2 * Unit()) * e;
                const double duration = 0.7 + 0.1 * Unit();
                float d[3], at[3];
                RandomUnitVector(d);
                const float reach = q * Unit();
                for (int i = 0; i < 3; ++i) at[i] = position[i] + d[i] * reach;
                auto* streak = Adopt(u"ball_02", new CBillboard(Init(at, 0.4f * M, M, IceAlpha()), duration, sprite_kind),
                                     0);
                if (!streak) continue;
                const float rise[3] = {0, (2 + 2 * Unit()) * M, 0};
                Toward(streak->position_track, TrackVelocity3, EaseLinear, rise);
                // The streak thins while it stretches: with M = 2 it goes from 0.8 by 2 to 0.2 by
                // 10.
                const float thin[2] = {0.1f * M, 5 * M};
                Toward(streak->size_track, TrackLerp2, EaseLinear, thin);
                Fade(*streak, 0.1f, 0.7f);
            }
        }
    }
    // Clears only the drawn bit and leaves the other flags alone. The effect runs on for 0.6 s
    // with the mesh hidden, and the field's light returns only after that, from the destructor.
    if (time >= 6.2) mesh.map->model->flags &= std::uint8_t(~graphics::CModel::drawn);
    return time < 6.8;
}

}  // namespace efEffect
