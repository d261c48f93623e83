// The rows of the status and item ids: what each id builds from its
// request. A row made of recipes is run beside the same recipes called
// with the row's values, both from one seed: the sprites and models made,
// the classes in the table and the cues asked for must agree right after
// the call and after a few updates. Rows that construct their effect are
// checked on the fields they set; the charge ring squares and the talisman
// facing on their geometry. The rows whose recipes are tested elsewhere
// are replayed too, over two seconds, each beside its calls.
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
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/status_marks.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/lightning.h"
#include "effects/engine/sound_cues.h"
#include "effects/skills/charge_ring.h"
#include "effects/skills/crush.h"
#include "effects/skills/drain.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/projectile.h"
#include "effects/skills/rotate_hits.h"
#include "effects/skills/upper_storm.h"
#include "effects/status/blind_downer.h"
#include "effects/status/cure_revival.h"
#include "effects/status/dark_magic.h"
#include "effects/status/explosion.h"
#include "effects/status/fire_spear.h"
#include "effects/status/fireball_byako.h"
#include "effects/status/ice_thunder_fire.h"
#include "effects/status/kyper_curse.h"
#include "effects/status/petals.h"
#include "effects/status/poison.h"
#include "effects/status/reppa.h"
#include "effects/status/set_trap.h"
#include "effects/status/status_lights.h"
#include "effects/status/status_recipes.h"
#include "effects/status/talismans.h"

namespace status_ids_test {

using effects_test::cue_t;
using effects_test::made_t;

constexpr float pi = 3.14159265358979f;

// The request every case starts from: values that tell the row's
// arguments apart.
constexpr float P[3] = {1, 2, 3};
// T differs from P in x and a little in height but not in z, so the horizontal direction from P to
// T is exactly +x. Some expected values below are written out for that direction.
constexpr float T[3] = {6, 2.5f, 3};
// A is also small enough to be truncated to 0 where a whole count is wanted, which is why some
// replayed rows bring an A of 3.7.
constexpr float S = 2, A = 0.5f, B = 0.25f, R = 0.3f;

// Shared ground for both suites: it builds requests, resets the engine's global state and records
// what a build has made as comparable snapshots.
class StatusIdsTest : public effects_test::catalogue_test_t {
protected:
  void SetUp() override {
    // The base fixture goes first, since the picture files are written with its help.
    catalogue_test_t::SetUp();
    write_pictures({"ball_02", "ball_05", "circle_02", "circle_19", "hit1",
                    "hit2", "shine_00", "bubble_00", "s_ring0", "fuda",
                    "thunder_04", "smoke_01", "effect06", "wind_00",
                    "cross_02"});
  }

  static EffectRequest request(std::int32_t id) {
    // The scale is set by request_at from S. The variant is left alone here; the replayed rows set
    // theirs in replay_request.
    EffectRequest r = request_at(id, P, S);
    for (int i = 0; i < 3; ++i)
      r.target[i] = T[i];
    // A single angle in the first component. Rows that read orientation as a vector set all three
    // themselves.
    r.orientation[0] = R;
    r.param_a = A;
    r.param_b = B;
    return r;
  }

  // An empty table and managers, no cues, the engine seeded.
  void fresh() {
    // The managers and the effect table are global, so what the previous build left would
    // otherwise show up in the next snapshot.
    RunClearEffects();
    effects_test::reset_pass_state();
    // Emptied after the effects are cleared, so cues noted up to that point do not count for the
    // next build.
    cues.clear();
    // Seeding comes last, directly before the build: the row and its written-out calls then draw
    // the same random numbers as long as they draw in the same order.
    seed();
  }

  // What two builds are compared on. The members are copies, so later updates do not change a
  // snapshot already taken.
  struct snapshot_t {
    std::vector<made_t> made;
    std::vector<std::string> classes;
    std::vector<cue_t> cues;
  };
  snapshot_t snapshot() const {
    snapshot_t s{made_log(), {}, cues};
    // The table can hold null slots, which are skipped. The classes are noted in table order, so a
    // different order of construction fails the comparison too.
    for (CEffect *e : Effects().entries)
      if (e)
        s.classes.push_back(typeid(*e).name());
    return s;
  }
  // The state right after the build, then after updates of 0, 0.3 and
  // 0.3 s (the first update after registration runs with 0).
  std::vector<snapshot_t> run(const std::function<void()> &build) {
    fresh();
    // Called after the reset, and the first snapshot follows without an update, so effects that
    // make their sprites at their first update show at this point just as a class name.
    build();
    std::vector<snapshot_t> out{snapshot()};
    // The two steps of 0.3 s bring out sprites and cues that effects make while running, which a
    // check straight after the build would miss.
    for (const double dt : {0.0, 0.3, 0.3}) {
      step(dt);
      out.push_back(snapshot());
    }
    return out;
  }
};

void expect_same(const std::vector<made_t> &got,
                 const std::vector<made_t> &want) {
  // A small tolerance, because the row and the test may reach the same float through differently
  // ordered arithmetic.
  effects_test::expect_same_made(got, want, 1e-4f);
}

void expect_same(const std::vector<cue_t> &got,
                 const std::vector<cue_t> &want) {
  // A failed size check returns from this helper before the loop, so got is not indexed past its
  // end.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].name, want[k].name) << k;
    EXPECT_EQ(got[k].percent, want[k].percent) << k;
    // Delays are the result of floating-point products such as 0.1 * k, so they are compared with
    // a tolerance while names and percents must match exactly.
    EXPECT_NEAR(got[k].delay, want[k].delay, 1e-9) << k;
  }
}

// Goes through the same entry as the effects, so the expected cues land in the same list. The
// result has no use here and is dropped.
void cue(const char16_t *name, std::int32_t percent = 100, double delay = 0) {
  (void)PlayEffectSound(name, percent, delay);
}

// A composed row and the calls it stands for, in the row's order, with
// the request's values written out: P (1, 2, 3), S 2.
struct composed_t {
  // The calls are kept as a function and run later, after the reset and the seeding, not when the
  // table is built.
  std::int32_t id;
  std::function<void()> calls;
};

// The order inside each entry matters: sprites, table entries and cues are compared in sequence,
// and a swapped call would also shift the random draws.
const std::vector<composed_t> composed_rows = {
    {9,
     [] {
       cue(u"ef805");
       // The constructor enters the effect in the table, which is how the tests find it again, so
       // the pointer is not kept.
       new efEffect::CMagicSquare(1.3f * S, P, 0x286464C8u, -1, 1);
       new efEffect::CMagicSquare(S, P, 0x506464C8u, 1, 1);
       efEffect::SpawnBallFountain(P, 0xC83232C8u, S, 0);
       efEffect::SpawnBallFountain(P, 0xC86464C8u, S, 0.3);
       // The three fountains start at 0, 0.3 and 0.6; only the first has its own colour.
       efEffect::SpawnBallFountain(P, 0xC86464C8u, S, 0.6);
     }},
    {31, [] { efEffect::SpawnRecipe31(P, S); }},
    {32, [] { efEffect::SpawnSmoke32(P, S); }},
    {35,
     [] {
       // The third argument is 1.1 * 2 + 3.3 = 5.5.
       efEffect::SpawnRecipe35(P, S, 1.1f * S + 3.3f, 0);
       // The recipe asks for the same three cues itself, so each name is expected twice. Leaving
       // this loop out would make the row fail.
       for (const char16_t *name : {u"ef073", u"ef810", u"ef098"})
         cue(name);
     }},
    {47,
     [] {
       efEffect::SpawnFire46(P);
       // The storm has a fixed size of 1.6, whatever scale the request brings.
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
       // The hit and the ball share the position; the ball's radius is 1.1 * 2 + 7 = 9.2 and its
       // duration 0.5.
       efEffect::SpawnFatalHit(P, S, 0xC8969632u);
       (void)MakeThunderBall(1, 0.5, P, 1.1f * S + 7, 0.7f);
       cue(u"ef153");
       cue(u"ef098");
     }},
    {395, [] { efEffect::SpawnSmoke395(P, S); }},
    {409,
     [] {
       (void)efEffect::SpawnChargeRing(P, 1, 0.4f * S, 0.8f * S, 0.3, 0);
       // With S = 2 this is 2.5 / 12, about 0.208. The block is 2c wide and deep and 4c high, and
       // its centre lies c below the position.
       const float c = 1.25f * S / 12;
       const float centre[3] = {P[0], P[1] - c, P[2]},
                   size[3] = {2 * c, 4 * c, 2 * c};
       (void)efEffect::LoadCrushMesh(*new efEffect::CCrush(centre, size));
       cue(u"ef060");
       cue(u"ef061");
     }},
    {412,
     [] {
       // Ids 412 and 413 make the same call but for the second argument, 2 against 4, and 413 adds
       // two more cues.
       efEffect::SpawnLightningVolt412(P, 2, 1.6f, 1, 1, 0.5f, 5, 0, 0);
       cue(u"ef153");
       cue(u"ef931");
     }},
    {413,
     [] {
       efEffect::SpawnLightningVolt412(P, 4, 1.6f, 1, 1, 0.5f, 5, 0, 0);
       cue(u"ef153");
       cue(u"ef931");
       // The one cue of this table below full percent; the comparison would catch a default of 100
       // here.
       cue(u"ef930b", 95);
       cue(u"ef803");
     }},
    {414,
     [] {
       (void)efEffect::SpawnIce48(P, 0.6f, 0.9f, 0, 1, 4, 0);
       // Eight smaller blocks stand on a circle of radius 10 round the first one, 45 degrees
       // apart: k = 0 is at (11, 2, 3), k = 2 at (1, 2, 13). Their first size is 0.3, half that of
       // the centre.
       for (int k = 0; k < 8; ++k) {
         const float at[3] = {P[0] + 10 * std::cos(k * pi / 4), P[1],
                              P[2] + 10 * std::sin(k * pi / 4)};
         (void)efEffect::SpawnIce48(at, 0.3f, 0.9f, 0, 1, 4, 0);
       }
       cue(u"ef806");
       cue(u"ef803");
       // Of these four delayed cues two repeat the names asked for at once, so both the time and
       // the name have to match.
       for (const char16_t *name : {u"ef095", u"ef376", u"ef806", u"ef803"})
         cue(name, 100, 0.8);
     }},
    {543,
     [] {
       // A negative start time is a delay: the first ring starts at once and the second 0.02 s
       // later.
       for (int k = 0; k < 2; ++k)
         (void)efEffect::SpawnChargeRing(P, 0, 3, 6, 0.3, -0.02 * k);
     }},
    {580,
     [] {
       // Sixteen points, 5 apart, along the edge of a square with sides of 20. The walk starts in
       // the middle of the +x side and goes first toward -z.
       constexpr float border[16][2] = {
           {10, 0},    {10, -5},  {10, -10}, {5, -10}, {0, -10},  {-5, -10},
           {-10, -10}, {-10, -5}, {-10, 0},  {-10, 5}, {-10, 10}, {-5, 10},
           {0, 10},    {5, 10},   {10, 10},  {10, 5}};
       // The index wraps at 16, so the edge is walked twice. The delay keeps growing, from 0.04 s
       // for the first ring to 0.04 + 0.016 * 31 = 0.536 s for the last.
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
    // Checked apart from the result, because a null return is also what a filled row of this kind
    // gives.
    EXPECT_TRUE(EffectRowFilled(row.id));
    // These rows hand nothing back to the caller: what they make lives in the table and the
    // managers.
    const auto got =
        run([&] { EXPECT_EQ(SpawnEffectById(request(row.id)), nullptr); });
    const auto want = run(row.calls);
    // Two empty builds would agree with each other, so the calls themselves must have made
    // something for the comparison to mean anything.
    EXPECT_FALSE(want[0].made.empty() && want[0].classes.empty())
        << "the calls make something";
    // Four snapshots: after the build and after each of the three updates. Naming the snapshot in
    // the trace tells a wrong build from a wrong update.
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
  // Order shows the source: the recipe's three names come first, then the row's own three. A row
  // that dropped its cues, or a recipe that did, would leave one set.
  EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef073", "ef810", "ef098",
                                                   "ef073", "ef810", "ef098"}));
}

// The values the composed rows hand to the effects they construct.
TEST_F(StatusIdsTest, TheComposedRowsConstructTheirEffectsWithTheRowsValues) {
  fresh();
  (void)SpawnEffectById(request(9));
  // registered finds the effects of one class in the table, so the checks reach fields that the
  // replayed comparison does not look at.
  const auto squares = registered<efEffect::CMagicSquare>();
  ASSERT_EQ(squares.size(), 2u);
  // 1.3 * 2 = 2.6. The outer square is built first and turns against the inner one.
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
  // Only the storm is looked at; what the other call of this row makes is covered by the
  // comparison above.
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
  // 1.1 * 2 + 7 = 9.2, so the radius grows slowly with the scale.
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
  // The centre is lowered by a quarter of the block's height of 4c.
  EXPECT_FLOAT_EQ(crushes[0]->centre[1], 2 - c);
  EXPECT_FLOAT_EQ(crushes[0]->centre[2], 3);
  EXPECT_FLOAT_EQ(crushes[0]->size[0], 2 * c);
  EXPECT_FLOAT_EQ(crushes[0]->size[1], 4 * c);
  EXPECT_FLOAT_EQ(crushes[0]->size[2], 2 * c);
  // The two cues stand alone, so neither the charge ring nor the crush mesh asks for any at build
  // time.
  EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef060", "ef061"}));
}

// Ids 19, 73 and 68: one projectile of its type from P to T, 16-byte
// aligned, K = 1.5 S, flight time A; 19 and 73 raise the middle by B.
TEST_F(StatusIdsTest, TheShotsFlyFromThePositionToTheTarget) {
  // type, kind and lift are what tell the three rows apart; the other values are expected to be
  // the same for each.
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
    // The row returns null although a projectile was made: the table holds it.
    EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
    const auto shots = registered<efEffect::CProjectile>();
    ASSERT_EQ(shots.size(), 1u);
    const efEffect::CProjectile &p = *shots[0];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&p) % 16, 0u);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.kind, c.kind);
    // The clock stands at 0, so the flight has not begun when the row returns.
    EXPECT_DOUBLE_EQ(p.time, 0);
    EXPECT_DOUBLE_EQ(p.flight_time, A);
    EXPECT_FLOAT_EQ(p.scale, 1.5f * S);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(p.start[i], P[i]);
      EXPECT_FLOAT_EQ(p.end[i], T[i]);
      // The middle is halfway between the ends, with the lift added in y alone. For P and T that
      // is (3.5, 2.25, 3), raised to y = 2.5 for ids 19 and 73 and left at 2.25 for 68.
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
    // A third of the scale, 0.667 for S = 2, while the height next to it is fixed.
    EXPECT_FLOAT_EQ(items[0]->size, S / 3);
    EXPECT_FLOAT_EQ(items[0]->height, 0.8f);
    EXPECT_EQ(items[0]->color, c.colour);
    EXPECT_FLOAT_EQ(items[0]->centre[1], 2);
    // The failed item is silent at build time, unlike the cures below.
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
    // The effect stores a quarter of the size it was given, so 0.5 here stands for a size of 2.
    EXPECT_FLOAT_EQ(cures_made[0]->scale, S / 4) << "the size is S";
    EXPECT_FLOAT_EQ(cures_made[0]->spread, 1);
    EXPECT_FLOAT_EQ(cures_made[0]->centre[2], 3);
    // The cue comes from the effect, so a row that asked for it as well would make the list
    // longer.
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
    // A value of 0 is a valid row setting here: id 416 passes it and still builds its three
    // crosses.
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
    // The counts come from the row. A is 0.5 in this request and would give 0 if it were read as a
    // whole count.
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
  // The kind without a sprite manager: the effect itself is logic, and its sprites belong to other
  // managers.
  EXPECT_EQ(blinds[0]->kind, 16);
  EXPECT_DOUBLE_EQ(blinds[0]->time, 0);
  EXPECT_FLOAT_EQ(blinds[0]->size, S);
  EXPECT_EQ(blinds[0]->color, 0xA0C86432u);
  for (int i = 0; i < 3; ++i)
    EXPECT_FLOAT_EQ(blinds[0]->centre[i], P[i]);
  // Building the effect draws nothing yet, so the counter is still 0.
  EXPECT_EQ(blinds[0]->bursts, 0);
  EXPECT_EQ(cue_names(),
            (std::vector<std::string>{"ef072", "ef103", "ef098", "ef077b"}));
  // An update with dt 0 is enough for the first burst, which shows it is due at time 0. The effect
  // is still alive afterwards, so the pointer stays usable.
  step(0);
  EXPECT_EQ(blinds[0]->bursts, 1);
}

// Id 402 hands back its flower light, in the table, at P of size S.
TEST_F(StatusIdsTest, TheFlowerLightIsHandedBackAtThePosition) {
  fresh();
  // This row returns its effect instead of null, so the test holds it and deletes it when the
  // scope ends.
  std::unique_ptr<CEffect> held(SpawnEffectById(request(402)));
  auto *light = dynamic_cast<efEffect::CFlowerLight *>(held.get());
  ASSERT_NE(light, nullptr);
  // Being handed back does not mean unregistered: this one is in the table too, unlike the ground
  // fires of ids 282 and 283.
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
    // Each charge ring makes one disc with this picture, so collecting the discs counts the rings
    // and gives the start time and place of each.
    std::vector<made_t> out;
    for (const made_t &m : made_log())
      if (m.texture == "circle_02")
        out.push_back(m);
    // Start times are 0 or negative and a more negative clock starts later, so sorting from high
    // to low puts the rings in the order they appear.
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
    // 1.7 * 3 = 5.1, so the ring size is the fixed 3 of the row and does not follow S.
    EXPECT_FLOAT_EQ(two[k].size_target[0], 1.7f * 3) << "ring size 3";
  }
  EXPECT_TRUE(registered<efEffect::CRotateHit>().empty());

  fresh();
  (void)SpawnEffectById(request(580));
  // The expected points are written out again here, so this test checks the places themselves and
  // not just agreement with the calls in the table.
  const float border[16][2] = {{10, 0},  {10, -5},  {10, -10},  {5, -10},
                               {0, -10}, {-5, -10}, {-10, -10}, {-10, -5},
                               {-10, 0}, {-10, 5},  {-10, 10},  {-5, 10},
                               {0, 10},  {5, 10},   {10, 10},   {10, 5}};
  std::vector<made_t> outer, inner;
  for (const made_t &m : discs()) {
    // The larger of the two axis distances is constant along a square: 10 on the outer one and 5
    // on the inner. The limit of 7.5 lies midway, and a corner counts the same as the middle of a
    // side.
    const float reach = std::max(std::fabs(m.position[0] - P[0]),
                                 std::fabs(m.position[2] - P[2]));
    (reach > 7.5f ? outer : inner).push_back(m);
  }
  // Must hold before the loop, which indexes up to 31.
  ASSERT_EQ(outer.size(), 32u);
  for (int k = 0; k < 32; ++k) {
    SCOPED_TRACE(k);
    // The sort gave start order, so index k is also the order of the walk. The last ring starts
    // after 0.536 s.
    EXPECT_NEAR(outer[k].time, -(0.04 + 0.016 * k), 1e-9);
    EXPECT_FLOAT_EQ(outer[k].position[0], P[0] + border[k % 16][0]);
    EXPECT_FLOAT_EQ(outer[k].position[1], P[1]);
    EXPECT_FLOAT_EQ(outer[k].position[2], P[2] + border[k % 16][1]);
  }
  // One full round of 16 steps of 0.016 s is 0.256 s, the time between two rings at the same
  // point.
  EXPECT_NEAR(outer[16].time - outer[0].time, -0.256, 1e-9);
  EXPECT_EQ(inner.size(), 16u) << "the rotating hit's own rings";
  const auto hits = registered<efEffect::CRotateHit>();
  ASSERT_EQ(hits.size(), 1u);
  // The rings add no cues of their own; these four belong to the rotating hit.
  EXPECT_EQ(cue_names(),
            (std::vector<std::string>{"ef060", "ef061", "ef073", "ef810"}));
}

// Id 450 throws one talisman from P to T, turned to the side T lies on;
// with |dx| = |dz| it turns sideways.
TEST_F(StatusIdsTest, TheTalismanAttackFacesTheTarget) {
  // The offsets cover the four sides and both ties. Facing 0 looks toward +z, pi toward -z, and
  // plus or minus pi / 2 along x by the sign of dx.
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
    // The height differs from P's on purpose: it must reach the end point but have no say in the
    // facing.
    r.target[1] = 7;
    r.target[2] = P[2] + c.dz;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto attacks = registered<efEffect::CDravelAttack>();
    ASSERT_EQ(attacks.size(), 1u);
    const efEffect::CDravelAttack &a = *attacks[0];
    // The flight time is fixed at 0.3 and does not follow A, which is 0.5 in this request.
    EXPECT_DOUBLE_EQ(a.duration, 0.3);
    EXPECT_FLOAT_EQ(a.size, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(a.start[i], P[i]);
      EXPECT_FLOAT_EQ(a.end[i], r.target[i]);
    }
    // The sprite is reached through the attack in the next line, so a missing one has to stop the
    // test here.
    ASSERT_NE(a.talisman, nullptr);
    EXPECT_NEAR(a.talisman->base.rotation, c.facing, 1e-6);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef037"}));
  }
}

// The rows whose recipes also have tests of their own, replayed the same
// way but for longer (to 2.1 s, past the late bursts of the revivals and
// the dark magic), with a variant of 2 and, where a row reads them, its
// own A, B or S: an A of 3.7 for the rows that take a whole count, a
// scale of 0 for the rows that stand another size in for it.
constexpr std::int32_t V = 2;

// The trailing members default to the common values, so an entry names them just where its row
// needs others. They are positional: to change b, an entry must write s and a as well.
struct replayed_t {
  std::int32_t id;
  std::function<void()> calls;
  float s = S;
  float a = A;
  float b = B;
};

// Fills each field by itself so that scale, A and B can vary per entry. Unlike the shared request
// it sets a variant.
EffectRequest replay_request(std::int32_t id, float s, float a, float b) {
  EffectRequest r;
  r.id = id;
  for (int i = 0; i < 3; ++i) {
    r.position[i] = P[i];
    r.target[i] = T[i];
    // The same scale on each axis; rows that stand in another size do so when it is 0.
    r.scale[i] = s;
  }
  r.orientation[0] = R;
  r.variant = V;
  r.param_a = a;
  r.param_b = b;
  return r;
}

constexpr std::uint32_t poison_smoke = 0xA0C86496u;

// An id may appear more than once with other values to reach both branches of its row: 52 and 54
// with B set and 0, and 63, 64, 616 and 655 with scale 2 and scale 0.
const std::vector<replayed_t> replayed_rows = {
    {4, [] { (void)efEffect::SpawnSmokeBall(P); }},
    {5, [] { efEffect::SpawnCombo5(P, V, S); }},
    {13, [] { efEffect::SpawnRecipe13(P, S, A); }},
    {14, [] { efEffect::SpawnRecipe14(P, S, A); }},
    {15, [] { efEffect::SpawnRecipe15(P, S, A); }},
    {16, [] { efEffect::SpawnRecipe16(P, S, A); }},
    {17, [] { efEffect::SpawnRecipe17(P, S); }},
    {589,
     [] {
       // Ids 589 and 590 reuse recipes 15 and 16 with 0 where ids 15 and 16 pass A, and add a down
       // hit of half the scale.
       efEffect::SpawnRecipe15(P, S, 0);
       new efEffect::CDownHitEx(P, 0.5f * S);
     }},
    {590,
     [] {
       efEffect::SpawnRecipe16(P, S, 0);
       new efEffect::CDownHitEx(P, 0.5f * S);
     }},
    {20, [] { (void)efEffect::SpawnHealing20(P, S, A); }},
    {23, [] { (void)efEffect::SpawnAreaHealing(P, S, A); }},
    {24, [] { (void)efEffect::SpawnHealing24(P, S, A); }},
    {600, [] { (void)efEffect::SpawnHealing24(P, S, A); }},
    {390, [] { (void)efEffect::SpawnHealing390(P, S, A); }},
    {25, [] { new efEffect::CRevival(P, 3, S, 1, S); }, S, 3.7f},
    {317, [] { new efEffect::CRevival(P, 3, 0, 0, S); }, S, 3.7f},
    {27, [] { (void)efEffect::SpawnCureBadStatus27(P, S); }},
    {28, [] { (void)efEffect::SpawnCureBadStatus28(P, S); }},
    {366, [] { new efEffect::CCureBadStatus(P, S, 0xA032C832u, 1); }},
    {370, [] { new efEffect::CCureBadStatus(P, S, 0xA064FA14u, 1); }},
    {617, [] { new efEffect::CCureBadStatus(P, S, 0xA05050FFu, 1); }},
    {618, [] { new efEffect::CCureBadStatus(P, S, 0xA0C83232u, 1); }},
    {29, [] { (void)efEffect::SpawnBatPoison29(P, S); }},
    {92,
     [] {
       (void)efEffect::SpawnBatPoison29(P, 3 * S);
       // The poison is three times the size id 29 gives, and the drain has P first and T second.
       efEffect::SpawnDrain81(P, T, S, 0);
     }},
    {30, [] { efEffect::SpawnRecipe30(P, S); }},
    {362, [] { efEffect::SpawnRecipe31(P, S); }},
    {33, [] { efEffect::SpawnSmoke32(P, S); }},
    {34,
     [] {
       // Size S / 3 with a fixed 0.6, then the row's own two cues.
       new efEffect::CBatPoison(P, S / 3, 0.6f, poison_smoke, 0x78C86496u, 5);
       cue(u"ef072");
       cue(u"ef098");
     }},
    {581,
     [] {
       // Two clouds at the same place with different colours and counts, 2 and 5. Their order
       // matters for the table and for the random draws.
       new efEffect::CBatPoison(P, S / 3, 0.6f, 0xA0000000u, 0x78000000u, 2);
       new efEffect::CBatPoison(P, S / 3, 0.6f, 0xA0643296u, 0x78643296u, 5);
       for (const char16_t *name :
            {u"ef807z", u"ef063", u"ef064", u"ef098", u"ef103"})
         cue(name);
     }},
    {38, [] { new efEffect::CDowner(P, 3, S + 1, 0xC8969632u); }},
    {357, [] { new efEffect::CDowner(P, 3, S + 1, 0xC8643296u); }},
    {358, [] { new efEffect::CDowner(P, 3, S + 1, 0xC832C832u); }},
    {359, [] { new efEffect::CDowner(P, 3, S + 1, 0xC83232C8u); }},
    {39, [] { (void)efEffect::SpawnDowner39(P, S); }},
    {355, [] { (void)efEffect::SpawnDowner39(P, S); }},
    {40, [] { (void)efEffect::SpawnDowner40(P, S); }},
    {356, [] { (void)efEffect::SpawnDowner40(P, S); }},
    {391, [] { (void)efEffect::SpawnDowner391(P, S); }},
    {46, [] { efEffect::SpawnFire46(P); }},
    {50, [] { efEffect::SpawnRecipe50(P, 1, 0); }},
    {52, [] { efEffect::SpawnRecipe51(P, 3, S, 1); }, S, 3.7f},
    {52, [] { efEffect::SpawnRecipe51(P, 3, S, 0); }, S, 3.7f, 0},
    {54, [] { efEffect::SpawnRecipe53(P, 3, S, 1); }, S, 3.7f},
    {54, [] { efEffect::SpawnRecipe53(P, 3, S, 0); }, S, 3.7f, 0},
    {55, [] { efEffect::SpawnRotateHit55(P, S); }},
    {381, [] { efEffect::SpawnRotateHit55(P, S); }},
    {56, [] { efEffect::SpawnCrush56(P, S); }},
    {63, [] { efEffect::SpawnCircle63(P, T, S, 1, 0, A); }},
    {63, [] { efEffect::SpawnCircle63(P, T, 5, 1, 0, A); }, 0},
    {399,
     [] {
       // The circle takes P first and T second, the drain the other way round. The size is a fixed
       // 5, not S.
       efEffect::SpawnCircle63(P, T, 5, 0, 0, A);
       efEffect::SpawnDrain82(T, P, 1, A);
     }},
    {64,
     [] {
       // The cutting effect stands at the target and the three winds go from P to T, 0.1 s apart.
       // Each wind has its own cue with the same delay.
       new efEffect::CReppa(T, S, A);
       for (int k = 0; k < 3; ++k) {
         efEffect::SpawnWind64(P, T, 0xC86464C8u, 0.8f * S, A, 0.1 * k);
         cue(u"ef907", 100, 0.1 * k);
       }
     }},
    {64,
     [] {
       new efEffect::CReppa(T, 5, A);
       for (int k = 0; k < 3; ++k) {
         efEffect::SpawnWind64(P, T, 0xC86464C8u, 4, A, 0.1 * k);
         cue(u"ef907", 100, 0.1 * k);
       }
     },
     0},
    {616, [] { new efEffect::CReppa(P, S, 0); }},
    {616, [] { new efEffect::CReppa(P, 5, 0); }, 0},
    {77, [] { efEffect::SpawnCircle77(P, 1, S, 0); }},
    {78, [] { efEffect::SpawnFire78(P, T, A); }},
    {79, [] { efEffect::SpawnFire79(P, T, A); }},
    {655, [] { efEffect::SpawnFire655(P, T, S, V, A); }},
    {655, [] { efEffect::SpawnFire655(P, T, 3, V, A); }, 0},
    {80, [] { efEffect::SpawnHeart(P, S); }},
    {87, [] { efEffect::SpawnRecipe87(P, S); }},
    {88, [] { efEffect::SpawnCrush88(P); }},
    {93, [] { efEffect::SpawnRecipe93(P, S); }},
    {94,
     [] {
       // The last argument, 0.9, matches the delay of the five cues below; one further cue is
       // asked for at once.
       efEffect::SpawnBatPoison94(P, S, 4 * S, 6.283185f, 0.9);
       cue(u"ef077c");
       for (const char16_t *name :
            {u"ef807z", u"ef063", u"ef064", u"ef098", u"ef103"})
         cue(name, 100, 0.9);
     }},
    {95, [] { new efEffect::CMorningShot(P, 3); }},
    {280, [] { efEffect::SpawnBall280(P, S, 5); }}, // A / 0.1 rings
    {284, [] { (void)efEffect::SpawnBubble(P, S); }},
    {287,
     [] { efEffect::SpawnBubbleBurst287(replay_request(287, S, A, B)); }},
    {288, [] { efEffect::SpawnExplode288(P, S); }},
    {289, [] { efEffect::SpawnExplode289(P, S); }},
    {345, [] { new efEffect::CDarkMagic(P, 0, 0, 0, 1, 2.5f * S); }},
    {346, [] { new efEffect::CDarkMagic(P, 1, 16, 0, 1, 2.5f * S); }},
    {459, [] { new efEffect::CDarkMagic(P, 1, 16, 0, 1, 2.5f * S); }},
    {347, [] { new efEffect::CDarkMagic(P, 1, 20, 1, 1, 2.5f * S); }},
    {264, [] { efEffect::SpawnCircle264(P, S); }},
    {383, [] { efEffect::SpawnCircle264(P, S); }},
    {387, [] { efEffect::SpawnConcentrate387(P, S); }},
    {400, [] { efEffect::SpawnByako400(P, T, S, V, A); }},
    {401, [] { efEffect::SpawnRecipe401(P, S); }},
    {404,
     [] {
       // The upper effect is 0.8 * 2 = 1.6 in size, and the two cues come after both effects are
       // built.
       efEffect::SpawnRecipe404(P, 0.6f, S, S, 1, 0);
       new efEffect::CUpper(P, 0.8f * S, 0xC864FA14u, 1, false, 5);
       cue(u"ef064");
       cue(u"ef109");
     }},
    {405,
     [] {
       // Three layers, each 0.4 * 2 = 0.8 higher, 0.1 larger and 0.3 s later than the one before:
       // heights 2, 2.8 and 3.6, sizes 2, 2.1 and 2.2.
       for (int k = 0; k < 3; ++k) {
         const float at[3] = {P[0], P[1] + 0.4f * S * k, P[2]};
         efEffect::SpawnRecipe404(at, 0.6f, S + 0.1f * k, S + 0.1f * k, 1,
                                  0.3 * k);
       }
       efEffect::SpawnBall405(P, 0.4f, S, 0);
       new efEffect::CUpper(P, S, 0xC864FA14u, 1, true, 5);
     }},
    {410,
     [] {
       // The recipe runs before the row's four cues, so cues it asked for itself would come first
       // in the list.
       efEffect::SpawnCrush410(P, S, 0);
       for (const char16_t *name : {u"ef073", u"ef810", u"ef803", u"ef806"})
         cue(name);
     }},
    {411, [] { efEffect::SpawnCrush411(P, S); }},
    {718, [] { efEffect::SpawnCrush718(P); }},
    {422, [] { (void)efEffect::SpawnCurseRain(P, S); }},
    {430,
     [] {
       // Five copies in a line along z, from the middle outward and alternating sides. Each is
       // raised by S / 4 = 0.5 and half the size; id 431 makes a single one at full size.
       for (const float z : {0.0f, 5.0f, -5.0f, 10.0f, -10.0f}) {
         const float at[3] = {P[0], P[1] + S / 4, P[2] + z};
         efEffect::SpawnRecipe430(at, 0.5f * S);
       }
       efEffect::SpawnRotateHit430(P, S);
     }},
    {431, [] { efEffect::SpawnRecipe430(P, S); }},
    {432, [] { efEffect::SpawnRotateHit430(P, S); }},
    {566,
     [] {
       // Id 432 plus one more call at half scale, so a change to that recipe shows in both
       // entries.
       efEffect::SpawnRotateHit430(P, S);
       efEffect::SpawnRotateBlow205(P, 0.5f * S);
     }},
    // T lies along +x from P: d = (1, 0, 0).
    {436,
     [] {
       // Takes the one random number the row draws itself. It must come before the spear is built,
       // or both would be reading different places in the seeded sequence.
       const float u = random_float({0, 1});
       // The hold is 5.75 behind P, at x = -4.75, and between 4.5 and 6.5 above it, so at a height
       // from 6.5 to 8.5.
       const float hold[3] = {P[0] - 5.75f, P[1] + 5 * (0.9f + 0.4f * u),
                              P[2]};
       new efEffect::CFireSpear(u"spear_p", P, hold, T, 5, 0, 3, 0.5, 0.5,
                                0.25, -1);
       cue(u"ef075b");
       cue(u"ef109b");
     }},
    {438, [] { efEffect::SpawnFireSpear438(P, S); }},
    {439, [] { efEffect::SpawnFireSpear439(P, T, S); }},
    {440, [] { efEffect::SpawnFireSpear440(P, T, S); }},
    {448, [] { (void)efEffect::SpawnFireSpear448(u"spear_n", P, T); }},
    {449, [] { (void)efEffect::SpawnFireSpear448(u"sword_n", P, T); }},
    {444, [] { efEffect::SpawnConcentrate444(P, A, S); }},
    {445,
     [] {
       // Six holds end on a circle of radius S round T, 60 degrees apart and at the fixed height
       // 3, not T's own 2.5. The first ends at (8, 3, 3).
       for (int k = 0; k < 6; ++k) {
         const float end[3] = {T[0] + S * std::cos(k * pi / 3), 3,
                               T[2] + S * std::sin(k * pi / 3)};
         new efEffect::CDravelHold(P, end, 0, 0.3, 1.5, 1);
       }
       cue(u"ef037");
       cue(u"ef044");
     }},
    {446, [] { efEffect::SpawnDravelSexy(P, S); }},
    // T lies along +x from P: the talismans face pi / 2.
    {447,
     [] {
       // Seven talismans: six on the circle round T and the last, which skips the offset, straight
       // above T. All end at height 12.
       for (int k = 0; k < 7; ++k) {
         float end[3] = {T[0], 12, T[2]};
         if (k < 6) {
           end[0] += S * std::cos(k * pi / 3);
           end[2] += S * std::sin(k * pi / 3);
         }
         new efEffect::CDravelGourai(P, end, pi / 2, 0.3, 1.7, 1);
       }
       cue(u"ef933");
     }},
    // The rotating hit and the cues come 0.2 s after the gathering.
    {456,
     [] {
       // The recipe, the rotating hit and the four cues carry the same 0.2 s, the recipe as an
       // argument, the hit as a negative clock and the cues as a delay.
       efEffect::SpawnConcentrate456(P, 7, 0, 0);
       efEffect::SpawnRecipe456(P, 3, S, 0.2);
       (new efEffect::CRotateHit(P, 0xC8C85032u, 0.3, 1.2f * S))->time = -0.2;
       for (const char16_t *name : {u"ef060", u"ef061", u"ef073", u"ef810"})
         cue(name, 100, 0.2);
     }},
    {457,
     [] {
       // Differs from id 456 in the gathering recipe, in a count of 4 instead of 3 and in two more
       // cues.
       efEffect::SpawnConcentrate387(P, 7);
       efEffect::SpawnRecipe456(P, 4, S, 0.2);
       (new efEffect::CRotateHit(P, 0xC8C85032u, 0.3, 1.2f * S))->time = -0.2;
       for (const char16_t *name : {u"ef060", u"ef061", u"ef073", u"ef810",
                                    u"ef803", u"ef806"})
         cue(name, 100, 0.2);
     }},
    {466, [] { efEffect::SpawnWind466(P, S); }},
    {491, [] { efEffect::SpawnRecipe491(P, S, 0); }},
    {564, [] { efEffect::SpawnRecipe491(P, S, 1); }},
    {554, [] { efEffect::SpawnQuennaSkill7(P, R, S, false); }},
    {609, [] { efEffect::SpawnQuennaSkill7(P, R, S, true); }},
    {608, [] { efEffect::SpawnRecipe608(P, T, S, 1, A); }},
    {697,
     [] {
       // The petals start 2 * 2 = 4 above P, at height 6, and P's own height is passed on as the
       // ground.
       const float from[3] = {P[0], P[1] + 2 * S, P[2]};
       new efEffect::CSakura(u"sakura", from, 0xD2FFFFFFu, 10 * S, 120, P[1],
                             A, B, 0.5f * S);
     }},
    {697,
     [] {
       // The same shower with A = 0, where the row must put in a fall time of 2; a zero fall time
       // would leave nothing to divide by.
       const float from[3] = {P[0], P[1] + 2 * S, P[2]};
       new efEffect::CSakura(u"sakura", from, 0xD2FFFFFFu, 10 * S, 120, P[1],
                             2, B, 0.5f * S);
     },
     S, 0},
    {698,
     [] {
       // Another picture, a slightly more opaque colour and petals of 0.8 * S; spread and count
       // match id 697.
       const float from[3] = {P[0], P[1] + 2 * S, P[2]};
       new efEffect::CSakura(u"maple", from, 0xE1FFFFFFu, 10 * S, 120, P[1],
                             A, B, 0.8f * S);
     }},
    {699, [] { (void)efEffect::SpawnSakura699(P, S, A, B); }},
    {700, [] { (void)efEffect::SpawnSakura700(P, S, A, B); }},
    {704, [] { efEffect::SpawnRecipe704(P, S); }},
    {705, [] { efEffect::SpawnKnifeSkill705(P); }},
    {710, [] { efEffect::SpawnFire710(P, S); }},
    {711, [] { efEffect::SpawnFire711(P); }},
    {713, [] { efEffect::SpawnRecipe713(P, S); }},
    {714, [] { efEffect::SpawnByako714(P, T, A); }},
    {719, [] { efEffect::SpawnRecipe719(P); }},
};

// Adds just the longer run. The reset, the seeding and the snapshots are those of the base suite.
class StatusIdsReplayTest : public StatusIdsTest {
protected:
  std::vector<snapshot_t> run_long(const std::function<void()> &build) {
    fresh();
    build();
    std::vector<snapshot_t> out{snapshot()};
    // The first update after registration runs with 0 in any case, so it gets a step of its own
    // and the six that follow all count in full.
    step(0);
    out.push_back(snapshot());
    // Six steps of 0.35 s make 2.1 s. With the build and the zero step that is eight snapshots per
    // run.
    for (int i = 0; i < 6; ++i) {
      step(0.35);
      out.push_back(snapshot());
    }
    return out;
  }
};

TEST_F(StatusIdsReplayTest, EachRowMakesWhatItsCallsMakeOverTwoSeconds) {
  for (const replayed_t &row : replayed_rows) {
    SCOPED_TRACE(testing::Message() << "id " << row.id << " S " << row.s
                                    << " A " << row.a << " B " << row.b);
    EXPECT_TRUE(EffectRowFilled(row.id));
    // Built once per entry and captured by reference; the lambda runs before this scope ends.
    const EffectRequest r = replay_request(row.id, row.s, row.a, row.b);
    const auto got = run_long([&] { EXPECT_EQ(SpawnEffectById(r), nullptr); });
    // This run resets and seeds again, so it starts from the same state as the row's run and not
    // from what that one left.
    const auto want = run_long(row.calls);
    // Looks at the snapshot straight after the build, so an entry must register or make something
    // at once to count.
    EXPECT_FALSE(want[0].made.empty() && want[0].classes.empty())
        << "the calls make something";
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "snapshot " << i);
      // A failure here or in the cues does not stop the loop, so one run shows each snapshot and
      // row that differs.
      expect_same(got[i].made, want[i].made);
      EXPECT_EQ(got[i].classes, want[i].classes);
      expect_same(got[i].cues, want[i].cues);
    }
  }
}

// The values the constructed effects keep, where they show only late or
// not at all in what is drawn.
TEST_F(StatusIdsReplayTest, TheConstructedEffectsKeepTheRowsValues) {
  struct revival_t {
    std::int32_t id;
    float big_cross;
    std::uint8_t bright;
  };
  // Both ids take the crosses from A and pass S as the size; 317 has no big cross and is not
  // bright.
  for (const revival_t &c : {revival_t{25, S, 1}, revival_t{317, 0, 0}}) {
    SCOPED_TRACE(c.id);
    fresh();
    (void)SpawnEffectById(replay_request(c.id, S, 3.7f, B));
    const auto made = registered<efEffect::CRevival>();
    ASSERT_EQ(made.size(), 1u);
    // 3.7 truncates to 3; rounding would give 4.
    EXPECT_EQ(made[0]->crosses, 3) << "A taken whole";
    EXPECT_FLOAT_EQ(made[0]->big_cross, c.big_cross);
    EXPECT_EQ(made[0]->bright, c.bright);
    EXPECT_FLOAT_EQ(made[0]->size, S);
    EXPECT_FLOAT_EQ(made[0]->centre[2], P[2]);
  }

  // These fields decide what the effect does later on, so a wrong one could pass the first
  // snapshots unseen.
  struct dark_t {
    std::int32_t id;
    std::uint8_t burst_cues;
    std::int32_t holes;
    std::uint8_t grand;
  };
  // Ids 346 and 459 share their values, and 347 differs in its 20 holes and the grand flag.
  for (const dark_t &c : {dark_t{345, 0, 0, 0}, dark_t{346, 1, 16, 0},
                          dark_t{459, 1, 16, 0}, dark_t{347, 1, 20, 1}}) {
    SCOPED_TRACE(c.id);
    fresh();
    (void)SpawnEffectById(replay_request(c.id, S, A, B));
    const auto made = registered<efEffect::CDarkMagic>();
    ASSERT_EQ(made.size(), 1u);
    // 2.5 * 2 = 5, the same factor for the four ids.
    EXPECT_FLOAT_EQ(made[0]->size, 2.5f * S);
    EXPECT_EQ(made[0]->burst_cues, c.burst_cues);
    EXPECT_EQ(made[0]->hole_count, c.holes);
    EXPECT_EQ(made[0]->grand, c.grand);
    EXPECT_DOUBLE_EQ(made[0]->duration, 1);
  }

  // The petal showers: the fall time A (2 for 0), the start delay B.
  struct shower_t {
    std::int32_t id;
    float a;
    const char16_t *texture;
    float petal;
    std::uint32_t colour;
    double fall;
  };
  for (const shower_t &c :
       {shower_t{697, A, u"sakura", 0.5f, 0xD2FFFFFFu, A},
        shower_t{697, 0, u"sakura", 0.5f, 0xD2FFFFFFu, 2},
        shower_t{698, 0, u"maple", 0.8f, 0xE1FFFFFFu, 2}}) {
    SCOPED_TRACE(testing::Message() << c.id << " A " << c.a);
    fresh();
    (void)SpawnEffectById(replay_request(c.id, S, c.a, B));
    const auto made = registered<efEffect::CSakura>();
    ASSERT_EQ(made.size(), 1u);
    const efEffect::CSakura &w = *made[0];
    EXPECT_EQ(w.texture, c.texture);
    // The factor is stored in the table and the scale applied here: 0.5 * 2 = 1 for sakura and 0.8
    // * 2 = 1.6 for maple.
    EXPECT_FLOAT_EQ(w.petal_size, c.petal * S);
    EXPECT_EQ(w.colour, c.colour);
    EXPECT_FLOAT_EQ(w.spread, 10 * S);
    EXPECT_EQ(w.petal_count, 120);
    EXPECT_FLOAT_EQ(w.ground, P[1]);
    // The emitter is at 2 + 4 = 6, with the ground 4 below it.
    EXPECT_FLOAT_EQ(w.emitter[1], P[1] + 2 * S);
    EXPECT_NEAR(w.base_duration, c.fall, 1e-7);
    // The clock starts at -0.25 and has to reach 0 before the shower begins.
    EXPECT_NEAR(w.time, -B, 1e-7) << "starts after B";
  }
}

// Ids 282 and 283 hand back their ground fire unregistered and already
// burning; 702 hands back its yin-yang, registered, turned along the
// request's whole orientation vector.
TEST_F(StatusIdsReplayTest, TheReturnedEffectsCarryTheRowsValues) {
  struct fire_t {
    std::int32_t id;
    float height;
    std::uint32_t colour;
    std::uint8_t variant;
    double age;
  };
  // The heights are 4 * 2 = 8 and 12 * 2 + 15 = 39, so the second keeps a height of 15 even at a
  // tiny scale.
  for (const fire_t &c : {fire_t{282, 4 * S, 0xA0C85032u, 1, 0.6},
                          fire_t{283, 12 * S + 15, 0xA0A0A0A0u, 0, 3}}) {
    SCOPED_TRACE(c.id);
    fresh();
    // The fire is not in the table, so the caller is its owner; without this holder it would leak.
    std::unique_ptr<CEffect> held(
        SpawnEffectById(replay_request(c.id, S, A, B)));
    auto *fire = dynamic_cast<efEffect::CGroundFire *>(held.get());
    ASSERT_NE(fire, nullptr);
    EXPECT_FALSE(in_table(fire));
    EXPECT_FLOAT_EQ(fire->scale, S);
    EXPECT_FLOAT_EQ(fire->height, c.height);
    EXPECT_EQ(fire->colour, c.colour);
    EXPECT_EQ(fire->variant, c.variant);
    // A positive clock: the fire is handed over 0.6 s or 3 s into its life, not waiting to start.
    EXPECT_NEAR(fire->time, c.age, 1e-9);
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(fire->centre[i], P[i]);
  }

  fresh();
  EffectRequest r = replay_request(702, S, A, B);
  // (0, 3, 4) has length 5, so the expected axis is (0, 0.6, 0.8). The first component is cleared
  // because the request put R there.
  r.orientation[0] = 0;
  r.orientation[1] = 3;
  r.orientation[2] = 4;
  std::unique_ptr<CEffect> held(SpawnEffectById(r));
  auto *yinyang = dynamic_cast<efEffect::CYinyang *>(held.get());
  ASSERT_NE(yinyang, nullptr);
  // Registered although it is handed back, in contrast to the two fires above.
  EXPECT_TRUE(in_table(yinyang));
  EXPECT_FLOAT_EQ(yinyang->size, S);
  const float axis[3] = {0, 0.6f, 0.8f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(yinyang->position[i], P[i]);
    EXPECT_NEAR(yinyang->axis[i], axis[i], 1e-6);
  }
}

// The talismans and the cold spear hold their own sprites, which the
// replay does not see: their paths, times and facings.
TEST_F(StatusIdsReplayTest, TheTalismansAndTheColdSpearTakeTheRowsPath) {
  // Point k of six on the circle of radius S round T, at a given height. Both talisman rows are
  // laid out on it.
  const auto ring_point = [](int k, float height, float *out) {
    out[0] = T[0] + S * std::cos(k * pi / 3);
    out[1] = height;
    out[2] = T[2] + S * std::sin(k * pi / 3);
  };

  fresh();
  (void)SpawnEffectById(replay_request(445, S, A, B));
  const auto holds = registered<efEffect::CDravelHold>();
  // The count is asserted because the loop below indexes all six.
  ASSERT_EQ(holds.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(testing::Message() << "hold " << k);
    const efEffect::CDravelHold &h = *holds[k];
    float end[3];
    ring_point(k, 3, end);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(h.start[i], P[i]);
      EXPECT_NEAR(h.end[i], end[i], 1e-4) << i;
    }
    // The angle is 0 for each hold, so these do not turn toward the target as the talismans of id
    // 447 do.
    EXPECT_FLOAT_EQ(h.angle, 0);
    EXPECT_DOUBLE_EQ(h.flight_time, 0.3);
    EXPECT_DOUBLE_EQ(h.hold_time, 1.5);
    EXPECT_FLOAT_EQ(h.size, 1);
  }

  // T lies along +x from P: the gourai face pi / 2.
  fresh();
  (void)SpawnEffectById(replay_request(447, S, A, B));
  const auto strikes = registered<efEffect::CDravelGourai>();
  ASSERT_EQ(strikes.size(), 7u);
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(testing::Message() << "strike " << k);
    const efEffect::CDravelGourai &g = *strikes[k];
    float end[3] = {T[0], 12, T[2]};
    // The first six lie on the circle; the seventh keeps the default end above T.
    if (k < 6)
      ring_point(k, 12, end);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(g.start[i], P[i]);
      EXPECT_NEAR(g.end[i], end[i], 1e-4) << i;
    }
    EXPECT_NEAR(g.facing, pi / 2, 1e-6);
    // The constructor takes the flight and the stay apart, but the effect keeps their sum, 2.0,
    // and the flight's share of it, 0.3 / 2.0 = 0.15.
    EXPECT_NEAR(g.duration, 0.3 + 1.7, 1e-9);
    EXPECT_NEAR(g.flight_fraction, 0.3 / 2.0, 1e-6);
    EXPECT_FLOAT_EQ(g.size, 1);
  }

  // The spear rises from P to a hold 5.75 behind P (away from T) and 4.5
  // to 6.5 above it, then dashes onto T.
  fresh();
  // The row draws one number for the height of the hold. The expected height is worked out from
  // the first number of the seeded sequence, so this must follow the reset.
  const float u = draws(1)[0];
  (void)SpawnEffectById(replay_request(436, S, A, B));
  const auto spears = registered<efEffect::CFireSpear>();
  ASSERT_EQ(spears.size(), 1u);
  const efEffect::CFireSpear &f = *spears[0];
  const float hold[3] = {P[0] - 5.75f, P[1] + 5 * (0.9f + 0.4f * u), P[2]};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(f.start[i], P[i]);
    EXPECT_NEAR(f.hold[i], hold[i], 1e-5) << i;
    EXPECT_FLOAT_EQ(f.end[i], T[i]);
  }
  EXPECT_FLOAT_EQ(f.size, 5);
  EXPECT_FLOAT_EQ(f.blast_size, 0);
  EXPECT_EQ(f.launch_count, 3);
  // The rise of 0.5, the hold of 0.5 and the dash of 0.25 add up to 1.25. The phases are kept as
  // fractions of that: the rise ends at 0.4 and the dash starts at 0.8.
  EXPECT_NEAR(f.duration, 0.5 + 0.5 + 0.25, 1e-9);
  EXPECT_NEAR(f.rise_end, 0.5 / 1.25, 1e-6);
  EXPECT_NEAR(f.dash_start, 1.0 / 1.25, 1e-6);
  EXPECT_DOUBLE_EQ(f.trail_start, -1) << "a cold spear";
}

} // namespace status_ids_test
