/*
 * Grows crystal needles from the ground and breaks them apart. CIceNeedle's update makes clusters
 * as its clock crosses the interval; each needle model carries MakeNeedleShatter as its end hook
 * and a fragment count in end_data, which is how the cluster size reaches the shatter. The columns
 * serve CollectRects and belong to the effect, which steps and deletes them, while the needles,
 * glows and winds are let go once set up. SpawnIceSpecial builds its pillar from the same class,
 * one cluster per object, staggered through negative clocks.
 */
#include "effects/spells/ice_needles.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/ice_shards.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/random_helpers.h"
#include "effects/spells/spell_parts.h"
#include "effects/spells/wind.h"
#include "platform/math.h"

namespace efEffect {

namespace {

using namespace parts;
namespace math = platform::math;

constexpr std::int32_t ice_kind = 5;

// Needle j's axis: the lean with its x replaced, turned about z by -0.3 a.
math::vector3_t NeedleAxis(const float* lean, float facing, int j) {
    // The factors pair with the heights in Update: 0 is the tallest needle, -1 and 1 the middle
    // pair, -2 and 2 the short outer pair. For facing 1 the lean is proportional to (1, 3, 0), so
    // before the turn the needles stand 0, 18.4 and 33.7 degrees off the vertical. For facing 0
    // the lean has no x and all five share one upright axis.
    static constexpr float x_factor[5] = {0, -1, 1, -2, 2};
    const math::vector3_t axis{x_factor[j] * lean[0], lean[1], lean[2]};
    return math::normalize(math::transform_normal(axis, math::rotation_z(-0.3f * facing)));
}

}  // namespace

// The square root makes growth start fast: x = 0.05 already gives sqrt(0.25) = 0.5. Over a
// needle's 0.8 s life, full size is reached after 0.16 s.
float EaseSqrtTo02(double x) { return x < 0.2 ? float(std::sqrt(x / 0.2)) : 1.0f; }
float EaseSqrtTo04(double x) { return x < 0.4 ? float(std::sqrt(x / 0.4)) : 1.0f; }

// --- CIceNeedle ---

CIceNeedle::CIceNeedle(const float* p, float a, float s, std::int32_t n, bool self_register, double start)
    : CEffect(ice_kind, effect_group_ordinary, effect_group_ordinary, start, self_register ? register_by_kind : 0),
      position{p[0], p[1], p[2]},
      facing(a),
      size(s),
      count(std::max(n, 1)) {
    // The fixed 3 keeps the vector from having zero length, so facing 0 can be normalised too.
    const math::vector3_t lean = math::normalize(math::vector3_t{a, 3, 0});
    direction[0] = lean.x;
    direction[1] = lean.y;
    direction[2] = lean.z;
    spell::Hold(resources, u"ice_00");
    spell::Hold(resources, u"cross_00");
    spell::Hold(resources, u"wind_00");
}

CIceNeedle::~CIceNeedle() {
    for (CBillboard* column : columns) delete column;
    resources.Destroy();
}

bool CIceNeedle::Update(double dt) {
    // Standing columns are stepped before new ones are added: a new column gets its full age from
    // due_clock below and would otherwise be advanced twice in its first update.
    spell::StepHeldList(columns, *this, dt);
    if (made < count) {
        std::int32_t due = IntervalCrossings(time, dt, interval);
        // The first cluster does not wait for a crossing, so it is made in the first update even
        // while the clock is still negative, as it can be for the pillar's lower levels.
        if (made == 0) due = std::max(due, 1);
        for (std::int32_t i = 0; i < due && made < count; ++i) {
            const std::int32_t k = made;
            // With count 4 the clusters get 5/8, 6/8, 7/8 and 8/8 of size; with count 1 the single
            // cluster gets all of it. The step in x uses the cluster's own u, so the gaps widen
            // along the row, and facing 0 puts every cluster on one spot.
            const float u = size * float(k + count + 1) / float(2 * count);
            const float q[3] = {position[0] + 1.5f * facing * u * float(k), position[1] + 0.3f, position[2]};
            // Cluster k belongs at k * interval, so one made late starts at the age it should
            // have: k = 2 is due at 0.36 s, and at time 0.40 its column and needles start at 0.04
            // s. Long frames therefore do not delay their end.
            const double due_clock = time - k * interval;

            float at[3] = {q[0], q[1], q[2]};
            // A cluster with a facing spreads and tips along x, so its column is moved 0.8 u that
            // way and made wider, 2.1 u instead of 1.5 u.
            if (facing != 0) at[0] += 0.8f * facing * u;
            CBillboard* column = spell::HeldColumn(at, u, 1, needle_duration, EaseSqrtTo02,
                                        facing == 0 ? 1.5f * u : 2.1f * u, 3.45f * u);
            column->time = due_clock;
            columns.push_back(column);

            static constexpr float heights[5] = {6.9f, 4.5f, 4.5f, 3.0f, 3.0f};
            for (int j = 0; j < 5; ++j) {
                EffectModelInit init;
                for (int c = 0; c < 3; ++c) init.position[c] = q[c];
                init.scale[0] = u;
                // The height starts at 0 and the scale track below raises it; the width has its
                // final u from the start.
                init.scale[1] = 0;
                init.scale[2] = u;
                init.top_color = init.bottom_color = 0x006464C8u;
                init.rect[2] = 2;
                init.rect[3] = 3;
                auto* needle = new CEffectModel(init, needle_duration, ice_kind);
                const std::int32_t segments = spell::RandomBit() ? 4 : 3;
                // A needle without a mesh is dropped alone: the rest of the cluster is still made
                // and counted.
                if (!needle->model.BuildBands(segments, 2, 0, float(pi_f))) {
                    delete needle;
                    continue;
                }
                (void)LoadEffectTexture(needle->texture, u"ice_00");
                (void)needle->model.SetColor(0x006464C8u);
                (void)needle->model.SetAlphaRamp(255, 15, EaseLinear);
                const math::vector3_t axis = NeedleAxis(direction, facing, j);
                needle->axis[0] = axis.x;
                needle->axis[1] = axis.y;
                needle->axis[2] = axis.z;
                needle->tilt_to_axis = 1;
                needle->depth_test = 1;
                const float tall[3] = {u, heights[j] * u, u};
                Toward(needle->scale_track, TrackLerp3, EaseSqrtTo02, tall);
                // The last two values repeat the starting 2 and 3, so only the first two slide.
                // MakeNeedleShatter reads the rectangle as it stands at the end, so the shards
                // keep the texture where the needle left it.
                const float moved[4] = {0.1f * u, 0.1f + 0.2f * u, 2, 3};
                Toward(needle->rect_track, TrackColorLerp, EaseLinear, moved);
                const float full = 1;
                Toward(needle->alpha_track, TrackLerp1, EaseOne, &full);
                needle->end_callback = MakeNeedleShatter;
                // A count of 0 turns off the crosses and fragments: u = 0.4 gives trunc(0.8) = 0,
                // u = 1 gives 2. The clamp comes before the cast because converting a negative
                // float to unsigned is undefined.
                needle->end_data = std::uint32_t(std::max(0.0f, std::trunc(2 * u)));
                needle->time = due_clock;
            }
            for (std::uint32_t glow_color : {0xA0643296u, 0xA06464C8u}) {
                auto* glow = Adopt(u"ball_02",
                                   new CBillboard(Init(q, 1.4f * u, 1.4f * u, glow_color), needle_duration, ice_kind), 0);
                if (glow) Fade(*glow, 0.1f, 0.9f);
            }
            const float z = 2.8f * u * (0.8f + 0.4f * Unit());
            (void)SpawnWind464(q, 0xB4FFFFFFu, needle_duration, 0.4f * z, z, 2);
            (void)SpawnWind464(q, 0xB4FFFFFFu, needle_duration, 0.2f * z, 0.7f * z, 2);
            Cue(u"ef051");
            ++made;
        }
    }
    if (time >= needle_duration) Cue(u"ef095");
    // Leaves the last cluster its full life: four clusters end at 0.8 + 3 * 0.18 = 1.34 s.
    return time < needle_duration + (count - 1) * interval;
}

void CIceNeedle::CollectRects(std::vector<effect_rect_t>& rects) {
    for (const CBillboard* column : columns)
        if (column) spell::AppendRect(rects, *column, 0);
}

CIceNeedle* SpawnIceNeedle(const EffectRequest& r) {
    // The sign of param_a picks the direction and its size the count: -3.7 gives n = -3, so three
    // clusters on the negated facing.
    const std::int32_t n = WholeOf(r.param_a);
    const float a = n < 0 ? -r.orientation[0] : r.orientation[0];
    return new CIceNeedle(r.position, a, r.scale[0], RequestCount(r.id, std::fabs(float(n))), false, r.start_time);
}

bool MakeNeedleShatter(CEffectModel* needle) {
    // Both matrices come from the needle as it stands at its end, so the shards start where its
    // triangles were.
    const math::matrix_t texture = ShardTextureMatrix(needle->rect);
    const math::matrix_t world = needle->GetWorldMatrix();
    (void)SpawnIceShards(&needle->model, u"ice_00", 13.0f, needle->kind, &world, &texture, 1.0);
    const float c = float(needle->end_data);
    if (c > 0) {
        for (int i = 0; i < 2; ++i) {
            const double d = 0.7 + 0.4 * Unit();
            const float s = 0.6f + 0.6f * Unit();
            const std::uint32_t alpha = 80 + xorshift128_next() % 100;
            const float length = c * (0.7f + 0.6f * Unit());
            float dir[3];
            RandomUnitVector(dir);
            // The extra length on y outweighs a downward direction: dir[1] lies between -1 and 1,
            // so the cross ends 0 to 2 lengths above its start, never below it.
            const float end[3] = {needle->position[0] + length * dir[0], needle->position[1] + length * dir[1] + length,
                                  needle->position[2] + length * dir[2]};
            CBBAfter* cross = MakeCrossAfter(needle->position, s, end, alpha << 24 | 0x6464C8u, d);
            if (cross) cross->after_duration = d / 3;
        }
        static constexpr float lift[4] = {2, 2, 1, 1};
        for (int i = 0; i < 4; ++i) {
            const float z = (0.1f - 0.06f * Unit()) * c;
            // One draw feeds both the life and the value handed to Adopt, so the two vary
            // together: v = 0.5 gives 0.45 and 0.075.
            const double v = RandomUnit();
            const float rotation = float(two_pi_f * Unit());
            auto* shard = new CBillboard(Init(needle->position, z, z, 0xC86464C8u, rotation), 0.4 + 0.1 * v, ice_kind);
            shard = Adopt(u"ice_01", shard, 0.15 * v);
            if (!shard) continue;
            const double q = two_pi_f * Unit();
            const float r = c * (0.7f + 0.6f * Unit());
            // Each fragment ends at horizontal distance r from the needle; the first two rise 2 r
            // and the last two r.
            const float to[3] = {float(needle->position[0] + r * std::cos(q)), needle->position[1] + r * lift[i],
                                 float(needle->position[2] + r * std::sin(q))};
            Toward(shard->position_track, TrackLerp3, EaseSqrt, to);
            Fade(*shard, 0.1f, 0.7f);
        }
    }
    return false;
}

// --- CIceSpecial ---

CIceSpecial::CIceSpecial(const float* t, float l, float w, double start)
    : CEffect(ice_kind, effect_group_ordinary, effect_group_ordinary, start, 0),
      top{t[0], t[1], t[2]},
      length(l),
      width(w) {}

CIceSpecial::~CIceSpecial() {
    for (CBillboard* column : columns) delete column;
}

bool CIceSpecial::Update(double dt) {
    spell::StepHeldList(columns, *this, dt);
    // True only until the first push: an ended column leaves a null entry, so the list does not
    // become empty again and no second column is made.
    if (columns.empty()) {
        const float at[3] = {top[0], top[1] + 0.3f, top[2]};
        columns.push_back(spell::HeldColumn(at, 1.5f * width, -1, duration, EaseSqrtTo04, 3 * width, length / 2));
    }
    return time < duration;
}

void CIceSpecial::CollectRects(std::vector<effect_rect_t>& rects) {
    for (const CBillboard* column : columns)
        if (column) spell::AppendRect(rects, *column, 0);
}

CIceSpecial* SpawnIceSpecial(const EffectRequest& r) {
    const float s = 1.5f * r.scale[0];
    const float w = 1.5f * s;
    const float h = 20 * s;
    const float* p = r.position;
    for (int i = 0; i < 6; ++i) {
        // Levels go from the top down: at request scale 1, s = 1.5 and h = 30, so they sit 30, 24,
        // 18, 12, 6 and 0 above P.
        const float y = p[1] + h * float(5 - i) / 5;
        const float sides[3][3] = {{p[0] + w, y, p[2]}, {p[0] - w, y, p[2]}, {p[0], y, p[2]}};
        const float facings[3] = {1, -1, 0};
        for (int j = 0; j < 3; ++j) {
            auto* needle = new CIceNeedle(sides[j], facings[j], j == 2 ? w : s, 1, true, r.start_time);
            // Set after construction, this replaces the start clock. Level i begins at -0.04 i,
            // the bottom one at -0.2, and due_clock passes the negative value on to the cluster's
            // column and needles.
            needle->time = -0.04 * i;
        }
    }
    // Height above P and column length are the same sum, 52.5 at request scale 1, so the column
    // spans from above the top level down to P.
    const float t[3] = {p[0], p[1] + h + 15 * s, p[2]};
    return new CIceSpecial(t, 15 * s + h, w, r.start_time);
}

}  // namespace efEffect
