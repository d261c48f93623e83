// The rows of the status and item ids: what each id builds from its
// request. A row made of recipes is run beside the same recipes called
// with the row's values, both from one seed: the sprites and models made,
// the classes in the table and the cues asked for must agree right after
// the call and after a few updates. Rows that construct their effect are
// checked on the fields they set; the charge ring squares and the talisman
// facing on their geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/status_marks.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/engine/sound_cues.h"
#include "effects/skills/charge_ring.h"
#include "effects/skills/crush.h"
#include "effects/skills/projectile.h"
#include "effects/skills/rotate_hits.h"
#include "effects/skills/upper_storm.h"
#include "effects/status/blind_downer.h"
#include "effects/status/cure_revival.h"
#include "effects/status/dark_magic.h"
#include "effects/status/ice_thunder_fire.h"
#include "effects/status/poison.h"
#include "effects/status/status_lights.h"
#include "effects/status/talismans.h"

namespace status_ids_test {

using effects_test::cue_t;
using effects_test::made_t;

constexpr float pi = 3.14159265358979f;

// The request every case starts from: values that tell the row's
// arguments apart.
constexpr float P[3] = {1, 2, 3};
constexpr float T[3] = {6, 2.5f, 3};
constexpr float S = 2, A = 0.5f, B = 0.25f, R = 0.3f;

class StatusIdsTest : public effects_test::catalogue_test_t {
protected:
  void SetUp() override {
    catalogue_test_t::SetUp();
    write_pictures({"ball_02", "ball_05", "circle_02", "circle_19", "hit1",
                    "hit2", "shine_00", "bubble_00", "s_ring0", "fuda",
                    "thunder_04", "smoke_01", "effect06", "wind_00",
                    "cross_02"});
  }

  static EffectRequest request(std::int32_t id) {
    EffectRequest r = request_at(id, P, S);
    for (int i = 0; i < 3; ++i)
      r.target[i] = T[i];
    r.orientation[0] = R;
    r.param_a = A;
    r.param_b = B;
    return r;
  }

  // An empty table and managers, no cues, the engine seeded.
  void fresh() {
    RunClearEffects();
    effects_test::reset_pass_state();
    cues.clear();
    seed();
  }

  struct snapshot_t {
    std::vector<made_t> made;
    std::vector<std::string> classes;
    std::vector<cue_t> cues;
  };
  snapshot_t snapshot() const {
    snapshot_t s{made_log(), {}, cues};
    for (CEffect *e : Effects().entries)
      if (e)
        s.classes.push_back(typeid(*e).name());
    return s;
  }
  // The state right after the build, then after updates of 0, 0.3 and
  // 0.3 s (the first update after registration runs with 0).
  std::vector<snapshot_t> run(const std::function<void()> &build) {
    fresh();
    build();
    std::vector<snapshot_t> out{snapshot()};
    for (const double dt : {0.0, 0.3, 0.3}) {
      step(dt);
      out.push_back(snapshot());
    }
    return out;
  }
};

bool near(float x, float y) {
  return std::fabs(x - y) <= 1e-4f * std::max(1.0f, std::fabs(x));
}

// Two sprites or models alike in everything their makers set.
bool same(const made_t &g, const made_t &w) {
  bool equal = g.model == w.model && g.kind == w.kind &&
               g.texture == w.texture && g.color == w.color &&
               g.depth_test == w.depth_test &&
               std::fabs(g.duration - w.duration) <= 1e-9 &&
               std::fabs(g.time - w.time) <= 1e-9 &&
               g.position_track == w.position_track &&
               g.size_track == w.size_track && near(g.rotation, w.rotation);
  for (int k = 0; k < 3; ++k)
    equal = equal && near(g.position[k], w.position[k]);
  for (int k = 0; k < 2; ++k)
    equal = equal && near(g.size[k], w.size[k]) &&
            near(g.size_target[k], w.size_target[k]);
  return equal;
}

std::string describe(const made_t &m) {
  std::ostringstream out;
  out << (m.model ? "model" : "sprite") << " \"" << m.texture << "\" kind "
      << m.kind << " colour " << std::hex << m.color << std::dec << " at ("
      << m.position[0] << ", " << m.position[1] << ", " << m.position[2]
      << ") size " << m.size[0] << " x " << m.size[1] << " to "
      << m.size_target[0] << " x " << m.size_target[1] << " rotation "
      << m.rotation << " duration " << m.duration << " time " << m.time
      << " depth " << int(m.depth_test);
  return out.str();
}

// Two logs agree sprite by sprite; the first that differs is shown.
void expect_same(const std::vector<made_t> &got,
                 const std::vector<made_t> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!same(got[i], want[i])) {
      ADD_FAILURE() << "made " << i << ":\n  got  " << describe(got[i])
                    << "\n  want " << describe(want[i]);
      return;
    }
}

void expect_same(const std::vector<cue_t> &got,
                 const std::vector<cue_t> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].name, want[k].name) << k;
    EXPECT_EQ(got[k].percent, want[k].percent) << k;
    EXPECT_NEAR(got[k].delay, want[k].delay, 1e-9) << k;
  }
}

void cue(const char16_t *name, std::int32_t percent = 100, double delay = 0) {
  (void)PlayEffectSound(name, percent, delay);
}

// A composed row and the calls it stands for, in the row's order, with
// the request's values written out: P (1, 2, 3), S 2.
struct composed_t {
  std::int32_t id;
  std::function<void()> calls;
};

const std::vector<composed_t> composed_rows = {
    {9,
     [] {
       cue(u"ef805");
       new efEffect::CMagicSquare(1.3f * S, P, 0x286464C8u, -1, 1);
       new efEffect::CMagicSquare(S, P, 0x506464C8u, 1, 1);
       efEffect::SpawnBallFountain(P, 0xC83232C8u, S, 0);
       efEffect::SpawnBallFountain(P, 0xC86464C8u, S, 0.3);
       efEffect::SpawnBallFountain(P, 0xC86464C8u, S, 0.6);
     }},
    {31, [] { efEffect::SpawnRecipe31(P, S); }},
    {32, [] { efEffect::SpawnSmoke32(P, S); }},
    {35,
     [] {
       efEffect::SpawnRecipe35(P, S, 1.1f * S + 3.3f, 0);
       for (const char16_t *name : {u"ef073", u"ef810", u"ef098"})
         cue(name);
     }},
    {47,
     [] {
       efEffect::SpawnFire46(P);
       new efEffect::CFireStorm(P, false, 1.6f);
     }},
    {48, [] { (void)efEffect::SpawnIce48(P, 0.6f, 0.9f, 0, 1, 4, 0); }},
    {51, [] { efEffect::SpawnRecipe51(P, 3, 1.6f, 1); }},
    {53, [] { efEffect::SpawnRecipe53(P, 3, 2.0f, 1); }},
    {330, [] { efEffect::SpawnFatalHit(P, S, 0xC8C83232u); }},
    {360, [] { (void)efEffect::SpawnBatPoison29(P, S); }},
    {361, [] { efEffect::SpawnRecipe30(P, S); }},
    {363,
     [] {
       efEffect::SpawnSmoke363(P, 0xA0C86496u, S, 60);
       for (const char16_t *name : {u"ef072", u"ef098", u"ef077b"})
         cue(name);
     }},
    {380, [] { efEffect::SpawnCrush56(P, S); }},
    {388, [] { efEffect::SpawnCircle388(P, S); }},
    {634, [] { efEffect::SpawnCircle634(P, S); }},
    {644, [] { efEffect::SpawnCircle644(P, S); }},
    {394,
     [] {
       efEffect::SpawnFatalHit(P, S, 0xC8969632u);
       (void)MakeThunderBall(1, 0.5, P, 1.1f * S + 7, 0.7f);
       cue(u"ef153");
       cue(u"ef098");
     }},
    {395, [] { efEffect::SpawnSmoke395(P, S); }},
    {409,
     [] {
       (void)efEffect::SpawnChargeRing(P, 1, 0.4f * S, 0.8f * S, 0.3, 0);
       const float c = 1.25f * S / 12;
       const float centre[3] = {P[0], P[1] - c, P[2]},
                   size[3] = {2 * c, 4 * c, 2 * c};
       (void)efEffect::LoadCrushMesh(*new efEffect::CCrush(centre, size));
       cue(u"ef060");
       cue(u"ef061");
     }},
    {412,
     [] {
       efEffect::SpawnLightningVolt412(P, 2, 1.6f, 1, 1, 0.5f, 5, 0, 0);
       cue(u"ef153");
       cue(u"ef931");
     }},
    {413,
     [] {
       efEffect::SpawnLightningVolt412(P, 4, 1.6f, 1, 1, 0.5f, 5, 0, 0);
       cue(u"ef153");
       cue(u"ef931");
       cue(u"ef930b", 95);
       cue(u"ef803");
     }},
    {414,
     [] {
       (void)efEffect::SpawnIce48(P, 0.6f, 0.9f, 0, 1, 4, 0);
       for (int k = 0; k < 8; ++k) {
         const float at[3] = {P[0] + 10 * std::cos(k * pi / 4), P[1],
                              P[2] + 10 * std::sin(k * pi / 4)};
         (void)efEffect::SpawnIce48(at, 0.3f, 0.9f, 0, 1, 4, 0);
       }
       cue(u"ef806");
       cue(u"ef803");
       for (const char16_t *name : {u"ef095", u"ef376", u"ef806", u"ef803"})
         cue(name, 100, 0.8);
     }},
    {543,
     [] {
       for (int k = 0; k < 2; ++k)
         (void)efEffect::SpawnChargeRing(P, 0, 3, 6, 0.3, -0.02 * k);
     }},
    {580,
     [] {
       constexpr float border[16][2] = {
           {10, 0},    {10, -5},  {10, -10}, {5, -10}, {0, -10},  {-5, -10},
           {-10, -10}, {-10, -5}, {-10, 0},  {-10, 5}, {-10, 10}, {-5, 10},
           {0, 10},    {5, 10},   {10, 10},  {10, 5}};
       for (int k = 0; k < 32; ++k) {
         const float at[3] = {P[0] + border[k % 16][0], P[1],
                              P[2] + border[k % 16][1]};
         (void)efEffect::SpawnChargeRing(at, 0, 3, 6, 0.3, -(0.04 + 0.016 * k));
       }
       (void)efEffect::SpawnRotateHit542(P);
     }},
    {659, [] { efEffect::SpawnCircle659(P, S); }},
    {707, [] { efEffect::SpawnBatPoison707(P, S); }},
    {709, [] { efEffect::SpawnFortune(P, S); }},
};

TEST_F(StatusIdsTest, EachComposedRowMakesWhatItsCallsMake) {
  for (const composed_t &row : composed_rows) {
    SCOPED_TRACE(testing::Message() << "id " << row.id);
    EXPECT_STRNE(EffectRowName(row.id), "stand-in");
    const auto got =
        run([&] { EXPECT_EQ(SpawnEffectById(request(row.id)), nullptr); });
    const auto want = run(row.calls);
    EXPECT_FALSE(want[0].made.empty() && want[0].classes.empty())
        << "the calls make something";
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "snapshot " << i);
      expect_same(got[i].made, want[i].made);
      EXPECT_EQ(got[i].classes, want[i].classes);
      expect_same(got[i].cues, want[i].cues);
    }
  }
}

// The whirlwind of id 35 asks for its three cues itself and the row asks
// for them again.
TEST_F(StatusIdsTest, TheWhirlwindsCuesComeFromTheRecipeAndTheRow) {
  fresh();
  (void)SpawnEffectById(request(35));
  EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef073", "ef810", "ef098",
                                                   "ef073", "ef810", "ef098"}));
}

// The values the composed rows hand to the effects they construct.
TEST_F(StatusIdsTest, TheComposedRowsConstructTheirEffectsWithTheRowsValues) {
  fresh();
  (void)SpawnEffectById(request(9));
  const auto squares = registered<efEffect::CMagicSquare>();
  ASSERT_EQ(squares.size(), 2u);
  EXPECT_FLOAT_EQ(squares[0]->size, 2.6f);
  EXPECT_EQ(squares[0]->color, 0x286464C8u);
  EXPECT_FLOAT_EQ(squares[0]->spin, -1);
  EXPECT_FLOAT_EQ(squares[1]->size, 2);
  EXPECT_EQ(squares[1]->color, 0x506464C8u);
  EXPECT_FLOAT_EQ(squares[1]->spin, 1);
  for (const auto *q : squares) {
    EXPECT_DOUBLE_EQ(q->duration, 1);
    EXPECT_FLOAT_EQ(q->position[2], 3);
  }
  EXPECT_EQ(cue_names().front(), "ef805") << "the row's cue comes first";

  fresh();
  (void)SpawnEffectById(request(47));
  const auto storms = registered<efEffect::CFireStorm>();
  ASSERT_EQ(storms.size(), 1u);
  EXPECT_FLOAT_EQ(storms[0]->size, 1.6f) << "a fixed size, not the scale";
  EXPECT_FALSE(storms[0]->blue);
  EXPECT_FLOAT_EQ(storms[0]->position[0], 1);

  fresh();
  (void)SpawnEffectById(request(394));
  const auto balls = registered<CThunderBall>();
  ASSERT_EQ(balls.size(), 1u);
  EXPECT_EQ(balls[0]->color_variant, 1);
  EXPECT_DOUBLE_EQ(balls[0]->duration, 0.5);
  EXPECT_FLOAT_EQ(balls[0]->radius, 9.2f);
  EXPECT_FLOAT_EQ(balls[0]->width_factor, 0.7f);
  EXPECT_FLOAT_EQ(balls[0]->centre[1], 2);
  ASSERT_EQ(registered<efEffect::CFatalHit>().size(), 1u);

  fresh();
  (void)SpawnEffectById(request(409));
  const auto crushes = registered<efEffect::CCrush>();
  ASSERT_EQ(crushes.size(), 1u);
  const float c = 2.5f / 12; // 0.104 S
  EXPECT_FLOAT_EQ(crushes[0]->centre[0], 1);
  EXPECT_FLOAT_EQ(crushes[0]->centre[1], 2 - c);
  EXPECT_FLOAT_EQ(crushes[0]->centre[2], 3);
  EXPECT_FLOAT_EQ(crushes[0]->size[0], 2 * c);
  EXPECT_FLOAT_EQ(crushes[0]->size[1], 4 * c);
  EXPECT_FLOAT_EQ(crushes[0]->size[2], 2 * c);
  EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef060", "ef061"}));
}

// Ids 19, 73 and 68: one projectile of its type from P to T, 16-byte
// aligned, K = 1.5 S, flight time A; 19 and 73 raise the middle by B.
TEST_F(StatusIdsTest, TheShotsFlyFromThePositionToTheTarget) {
  struct shot_t {
    std::int32_t id;
    std::int32_t type;
    std::int32_t kind;
    float lift;
  };
  for (const shot_t &c :
       {shot_t{19, 0, 0, B}, shot_t{73, 2, 0, B}, shot_t{68, 1, 5, 0}}) {
    SCOPED_TRACE(c.id);
    fresh();
    EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
    const auto shots = registered<efEffect::CProjectile>();
    ASSERT_EQ(shots.size(), 1u);
    const efEffect::CProjectile &p = *shots[0];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&p) % 16, 0u);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_DOUBLE_EQ(p.time, 0);
    EXPECT_DOUBLE_EQ(p.flight_time, A);
    EXPECT_FLOAT_EQ(p.scale, 1.5f * S);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(p.start[i], P[i]);
      EXPECT_FLOAT_EQ(p.end[i], T[i]);
      EXPECT_FLOAT_EQ(p.middle[i], (P[i] + T[i]) / 2 + (i == 1 ? c.lift : 0))
          << i;
    }
    EXPECT_TRUE(cues.empty())
        << "launch cues wait for the projectile's own update";
  }
}

// The smoke of a failed item (37, 364) and the cures (367 to 371): one
// effect at P of the row's size and colour.
TEST_F(StatusIdsTest, TheFailedItemsAndCuresTakeTheirColours) {
  struct coloured_t {
    std::int32_t id;
    std::uint32_t colour;
  };
  for (const coloured_t &c :
       {coloured_t{37, 0xA0B4B4B4u}, coloured_t{364, 0xA0C86432u}}) {
    SCOPED_TRACE(c.id);
    fresh();
    (void)SpawnEffectById(request(c.id));
    const auto items = registered<efEffect::CBatFailItem>();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FLOAT_EQ(items[0]->size, S / 3);
    EXPECT_FLOAT_EQ(items[0]->height, 0.8f);
    EXPECT_EQ(items[0]->color, c.colour);
    EXPECT_FLOAT_EQ(items[0]->centre[1], 2);
    EXPECT_TRUE(cues.empty());
  }
  for (const coloured_t &c :
       {coloured_t{367, 0xA0C86496u}, coloured_t{368, 0xA0C86432u},
        coloured_t{369, 0xA0969632u}, coloured_t{371, 0x78FFFFFFu}}) {
    SCOPED_TRACE(c.id);
    fresh();
    (void)SpawnEffectById(request(c.id));
    const auto cures_made = registered<efEffect::CCureBadStatus>();
    ASSERT_EQ(cures_made.size(), 1u);
    EXPECT_EQ(cures_made[0]->color, c.colour);
    EXPECT_FLOAT_EQ(cures_made[0]->scale, S / 4) << "the size is S";
    EXPECT_FLOAT_EQ(cures_made[0]->spread, 1);
    EXPECT_FLOAT_EQ(cures_made[0]->centre[2], 3);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef109"}))
        << "the cure's own cue only";
  }
}

// Ids 416 to 418: the revival with fixed cross counts and big crosses,
// bright, of size S.
TEST_F(StatusIdsTest, TheFixedRevivalsTakeTheirCrossCounts) {
  struct revival_t {
    std::int32_t id;
    std::int32_t crosses;
    float big_cross;
  };
  for (const revival_t &c :
       {revival_t{416, 3, 0}, revival_t{417, 4, 2}, revival_t{418, 8, 3}}) {
    SCOPED_TRACE(c.id);
    fresh();
    (void)SpawnEffectById(request(c.id));
    const auto made_revivals = registered<efEffect::CRevival>();
    ASSERT_EQ(made_revivals.size(), 1u);
    const efEffect::CRevival &v = *made_revivals[0];
    EXPECT_EQ(v.crosses, c.crosses);
    EXPECT_FLOAT_EQ(v.big_cross, c.big_cross);
    EXPECT_EQ(v.bright, 1);
    EXPECT_FLOAT_EQ(v.size, S);
    EXPECT_FLOAT_EQ(v.centre[0], 1);
  }
}

// Id 365: the blindness at P of size S in 0xA0C86432, then its four cues;
// its first burst comes with its first update.
TEST_F(StatusIdsTest, TheBlindnessIsBuiltAtThePositionWithItsCues) {
  fresh();
  EXPECT_EQ(SpawnEffectById(request(365)), nullptr);
  const auto blinds = registered<efEffect::CBatBlind>();
  ASSERT_EQ(blinds.size(), 1u);
  EXPECT_EQ(blinds[0]->kind, 16);
  EXPECT_DOUBLE_EQ(blinds[0]->time, 0);
  EXPECT_FLOAT_EQ(blinds[0]->size, S);
  EXPECT_EQ(blinds[0]->color, 0xA0C86432u);
  for (int i = 0; i < 3; ++i)
    EXPECT_FLOAT_EQ(blinds[0]->centre[i], P[i]);
  EXPECT_EQ(blinds[0]->bursts, 0);
  EXPECT_EQ(cue_names(),
            (std::vector<std::string>{"ef072", "ef103", "ef098", "ef077b"}));
  step(0);
  EXPECT_EQ(blinds[0]->bursts, 1);
}

// Id 402 hands back its flower light, in the table, at P of size S.
TEST_F(StatusIdsTest, TheFlowerLightIsHandedBackAtThePosition) {
  fresh();
  std::unique_ptr<CEffect> held(SpawnEffectById(request(402)));
  auto *light = dynamic_cast<efEffect::CFlowerLight *>(held.get());
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(in_table(light));
  EXPECT_EQ(light->kind, 16);
  EXPECT_DOUBLE_EQ(light->time, 0);
  EXPECT_FLOAT_EQ(light->size, S);
  for (int i = 0; i < 3; ++i)
    EXPECT_FLOAT_EQ(light->position[i], P[i]);
}

// Id 543: two rings at P, the second 0.02 s behind. Id 580: 32 rings on
// the 16 points of the square of 20 round P, twice, 0.016 s apart from
// 0.04 s on (the second round 0.256 s behind the first), then the
// rotating hit of id 542 with its 16 rings on the square of 10.
TEST_F(StatusIdsTest, TheChargeRingsRunRoundTheirSquares) {
  // A ring's ground disc tells where and when it starts.
  const auto discs = [] {
    std::vector<made_t> out;
    for (const made_t &m : made_log())
      if (m.texture == "circle_02")
        out.push_back(m);
    std::sort(out.begin(), out.end(),
              [](const made_t &x, const made_t &y) { return x.time > y.time; });
    return out;
  };

  fresh();
  (void)SpawnEffectById(request(543));
  const auto two = discs();
  ASSERT_EQ(two.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(two[k].time, -0.02 * k, 1e-12);
    EXPECT_EQ(two[k].depth_test, 0);
    EXPECT_FLOAT_EQ(two[k].position[0], P[0]);
    EXPECT_FLOAT_EQ(two[k].size_target[0], 1.7f * 3) << "ring size 3";
  }
  EXPECT_TRUE(registered<efEffect::CRotateHit>().empty());

  fresh();
  (void)SpawnEffectById(request(580));
  const float border[16][2] = {{10, 0},  {10, -5},  {10, -10},  {5, -10},
                               {0, -10}, {-5, -10}, {-10, -10}, {-10, -5},
                               {-10, 0}, {-10, 5},  {-10, 10},  {-5, 10},
                               {0, 10},  {5, 10},   {10, 10},   {10, 5}};
  std::vector<made_t> outer, inner;
  for (const made_t &m : discs()) {
    const float reach = std::max(std::fabs(m.position[0] - P[0]),
                                 std::fabs(m.position[2] - P[2]));
    (reach > 7.5f ? outer : inner).push_back(m);
  }
  ASSERT_EQ(outer.size(), 32u);
  for (int k = 0; k < 32; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(outer[k].time, -(0.04 + 0.016 * k), 1e-9);
    EXPECT_FLOAT_EQ(outer[k].position[0], P[0] + border[k % 16][0]);
    EXPECT_FLOAT_EQ(outer[k].position[1], P[1]);
    EXPECT_FLOAT_EQ(outer[k].position[2], P[2] + border[k % 16][1]);
  }
  EXPECT_NEAR(outer[16].time - outer[0].time, -0.256, 1e-9);
  EXPECT_EQ(inner.size(), 16u) << "the rotating hit's own rings";
  const auto hits = registered<efEffect::CRotateHit>();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(cue_names(),
            (std::vector<std::string>{"ef060", "ef061", "ef073", "ef810"}));
}

// Id 450 throws one talisman from P to T, turned to the side T lies on;
// with |dx| = |dz| it turns sideways.
TEST_F(StatusIdsTest, TheTalismanAttackFacesTheTarget) {
  struct facing_t {
    float dx, dz;
    float facing;
  };
  for (const facing_t &c : {facing_t{0, 4, 0}, facing_t{-5, 2, -pi / 2},
                            facing_t{5, -2, pi / 2}, facing_t{1, -4, pi},
                            facing_t{-3, 3, -pi / 2}, facing_t{3, 3, pi / 2}}) {
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dz " << c.dz);
    fresh();
    EffectRequest r = request(450);
    r.target[0] = P[0] + c.dx;
    r.target[1] = 7;
    r.target[2] = P[2] + c.dz;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto attacks = registered<efEffect::CDravelAttack>();
    ASSERT_EQ(attacks.size(), 1u);
    const efEffect::CDravelAttack &a = *attacks[0];
    EXPECT_DOUBLE_EQ(a.duration, 0.3);
    EXPECT_FLOAT_EQ(a.size, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(a.start[i], P[i]);
      EXPECT_FLOAT_EQ(a.end[i], r.target[i]);
    }
    ASSERT_NE(a.talisman, nullptr);
    EXPECT_NEAR(a.talisman->base.rotation, c.facing, 1e-6);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef037"}));
  }
}

} // namespace status_ids_test
