// The building-block ids of the status clouds, magic squares, wave rings,
// charges, uppers, thunder hits and the god power's glow: what each id
// builds (classes and their fields, sprites and ring models, delays) and
// the cues it asks for. Where a row is a plain sequence of makers, the row
// is replayed against those makers called by hand with the same seed, so a
// wrong argument, a wrong maker, a missing step or a step out of order
// shows as a difference in what was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/hit_recipes.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/blocks/status_marks.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/tracks.h"
#include "effects/skills/rotate_hits.h"
#include "effects/skills/upper_hits.h"
#include "effects/skills/upper_storm.h"
#include "effects/spells/fire_spiral.h"
#include "effects/spells/thunder.h"
#include "effects/status/blind_downer.h"

namespace block_ids2_test {

using effects_test::cue_t;
using effects_test::made_t;

constexpr float at[3] = {1, 2, 3};
constexpr float scale = 2;
constexpr float a_value = 0.5f;
constexpr double start = -0.25;

class BlockIds2Test : public effects_test::catalogue_test_t {
protected:
  void SetUp() override {
    catalogue_test_t::SetUp();
    write_pictures({"hit1", "hit2", "ball_02", "ball_05", "shine_00",
                    "effect06", "s_spiderweb", "s_ring0", "bubble_00",
                    "thunder_00", "thunder_04", "explo_00"});
  }

  // The request every row here runs with: values that tell the row's
  // arguments apart.
  static EffectRequest request(std::int32_t id) {
    EffectRequest r = request_at(id, at, scale);
    r.start_time = start;
    r.target[0] = 6, r.target[1] = 2, r.target[2] = 3;
    r.orientation[0] = 0.7f;
    r.param_a = a_value;
    r.param_b = 0.25f;
    return r;
  }
  // The id run through the dispatcher from an empty table and a seeded
  // engine; it hands nothing back.
  void spawn(std::int32_t id) {
    RunClearEffects();
    cues.clear();
    seed();
    EXPECT_STRNE(EffectRowName(id), "stand-in");
    EXPECT_EQ(SpawnEffectById(request(id)), nullptr);
  }

  // The classes in the effect table with their clocks, in index order.
  static std::vector<std::string> classes() {
    std::vector<std::string> out;
    for (CEffect *e : Effects().entries)
      if (e)
        out.push_back(std::string(typeid(*e).name()) + " at " +
                      std::to_string(e->time));
    return out;
  }
  struct snapshot_t {
    std::vector<made_t> made;
    std::vector<std::string> classes;
    std::vector<cue_t> cues;
  };
  snapshot_t snapshot() const { return {made_log(), classes(), cues}; }
};

bool near(float x, float y) {
  return std::abs(x - y) <= 1e-5f * std::max(1.0f, std::abs(y));
}

// Two runs made the same things when every sprite and model matches.
void expect_same(const std::vector<made_t> &row,
                 const std::vector<made_t> &steps) {
  ASSERT_EQ(row.size(), steps.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "made " << i << " " << steps[i].texture);
    const made_t &x = row[i];
    const made_t &y = steps[i];
    EXPECT_EQ(x.model, y.model);
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.texture, y.texture);
    EXPECT_EQ(x.color, y.color);
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(near(x.position[k], y.position[k])) << "position " << k;
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(near(x.size[k], y.size[k])) << "size " << k;
      EXPECT_TRUE(near(x.size_target[k], y.size_target[k]))
          << "size target " << k;
    }
    EXPECT_TRUE(near(x.rotation, y.rotation));
    EXPECT_NEAR(x.duration, y.duration, 1e-9);
    EXPECT_NEAR(x.time, y.time, 1e-9);
    EXPECT_EQ(x.depth_test, y.depth_test);
    EXPECT_EQ(x.position_track, y.position_track);
    EXPECT_EQ(x.size_track, y.size_track);
  }
}

void cue(const char16_t *name, double delay = 0) {
  efEffect::parts::Cue(name, delay);
}

// The delayed sprite and its start: a step that starts after d seconds.
void after(CBillboard *sprite, double d) {
  if (sprite)
    sprite->time = -d;
}

// ------------------------------------------------------------- replayed rows

struct replay_case_t {
  std::int32_t id;
  std::function<void()> steps; // the row's steps, as listed for the id
};

// P = (1, 2, 3), S = 2, A = 0.5, D = -0.25 throughout.
const std::vector<replay_case_t> replay_cases = {
    {343,
     [] {
       std::uint32_t c1, c2, c3;
       efEffect::PickHitColors297(4, &c1, &c2, &c3, nullptr);
       const float s = 5 * scale / 3;
       efEffect::SpawnBallHit(at, c3, s, a_value);
       efEffect::SpawnBallSparks(at, c1, 0.15f, 1.1f * s, 8, 0.6, a_value);
       efEffect::SpawnCircleRingPair(at, c2, 0.8f * s, a_value);
       cue(u"ef933", a_value);
       cue(u"ef931", a_value);
       new efEffect::CThunderVolt(at, a_value, start, 2 * scale / 3);
     }},
    {396,
     [] {
       for (int i = 0; i < 2; ++i)
         after(efEffect::SpawnSpreadSpriteSqrt(u"circle_11", at, 0.4, 2 * scale,
                                               0x6487CDEBu, 5),
               0.08 * i);
       (void)efEffect::SpawnSpreadSpriteSqrt(u"s_spiderweb", at, 0.6, 8 * scale,
                                             0x28FFFFFFu, 5);
       new efEffect::CConcentrate(8 * scale, 0.2f, at, 0x786464C8u, 5, 0.15,
                                  0.005);
       efEffect::SpawnRecipe93(at, scale);
     }},
    {442,
     [] {
       for (int i = 0; i < 2; ++i)
         after(efEffect::SpawnSpreadSpriteSqrt(u"circle_04", at, 0.4,
                                               3.8f * scale, 0x50FF6446u, 5),
               0.08 * i);
       new efEffect::CConcentrate(9 * scale, 0.2f, at, 0x78FFFFFFu, 5, 0.15,
                                  0.005);
       efEffect::SpawnWind441(at, 0xC8C86432u, scale, 5, 3.2f);
       for (const char16_t *name :
            {u"sb022", u"ef908", u"ef909", u"ef933", u"ef044", u"ef703"})
         cue(name);
     }},
    {588,
     [] {
       for (int i = 0; i < 2; ++i)
         after(efEffect::SpawnSpreadSpriteSqrt(u"circle_11", at, 0.4, 3 * scale,
                                               0x64C86432u, 5),
               0.08 * i);
       (void)efEffect::SpawnSpreadSpriteSqrt(u"circle_04", at, 0.4, 6 * scale,
                                             0x64FFFFFFu, 5);
       efEffect::SpawnHitCombo167(at, scale, 0, 0);
       efEffect::SpawnCircleRings(at, 0xDCC85032u, scale, 2, 1, 0);
       new efEffect::CUpperHitEx2(at, scale, 1, 0);
     }},
    {638,
     [] {
       for (int i = 0; i < 2; ++i)
         after(efEffect::SpawnSpreadSpriteSqrt(u"circle_11", at, 0.4, 3 * scale,
                                               0x646464C8u, 5),
               0.08 * i);
       (void)efEffect::SpawnSpreadSpriteSqrt(u"circle_04", at, 0.4, 6 * scale,
                                             0x64FFFFFFu, 5);
       efEffect::SpawnHitCombo171(at, scale, 0);
       efEffect::SpawnCircleRings(at, 0xC85A5AE6u, scale, 2, 1, 0);
       new efEffect::CUpperHitEx2(at, scale, 1, 1);
     }},
    {596, [] { efEffect::SpawnRecipe596(at, scale, a_value); }},
    {597,
     [] {
       efEffect::SpawnRecipe596(at, scale, a_value);
       efEffect::SpawnSlashSparks(at, 0xF0C85032u, 1.2f * scale, 12, 0.5f, 0.8,
                                  0.2);
     }},
    // The slash ring starts at once, as in 656 and 657.
    {658,
     [] {
       efEffect::SpawnSlashRing12(at, 0xC8FFD700u, 0.1f, 0.7f * scale, 1, 0);
       efEffect::SpawnLightningRun658(at, 0, scale, 0.1, 0.1);
     }},
};

// Each row makes what its steps make, at once and over the next 1.2 s of
// updates (so the effects it built show their arguments in what they make),
// with the same classes in the table and the same cues in the same order.
TEST_F(BlockIds2Test, EachRowMakesWhatItsStepsMake) {
  for (const replay_case_t &c : replay_cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id);
    std::vector<snapshot_t> row, steps;
    spawn(c.id);
    row.push_back(snapshot());
    for (int i = 0; i <= 12; ++i) {
      step(i == 0 ? 0 : 0.1);
      row.push_back(snapshot());
    }
    RunClearEffects();
    cues.clear();
    seed();
    c.steps();
    steps.push_back(snapshot());
    for (int i = 0; i <= 12; ++i) {
      step(i == 0 ? 0 : 0.1);
      steps.push_back(snapshot());
    }
    EXPECT_FALSE(row.front().made.empty());
    for (std::size_t k = 0; k < row.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "after update " << k);
      expect_same(row[k].made, steps[k].made);
      EXPECT_EQ(row[k].classes, steps[k].classes);
      ASSERT_EQ(row[k].cues.size(), steps[k].cues.size());
      for (std::size_t j = 0; j < row[k].cues.size(); ++j) {
        EXPECT_EQ(row[k].cues[j].name, steps[k].cues[j].name) << "cue " << j;
        EXPECT_EQ(row[k].cues[j].percent, steps[k].cues[j].percent)
            << "cue " << j;
        EXPECT_NEAR(row[k].cues[j].delay, steps[k].cues[j].delay, 1e-9)
            << "cue " << j;
      }
    }
  }
}

// ------------------------------------------------------------ status clouds

struct cloud_t {
  std::uint32_t smoke, bubble;
  std::int32_t kind;
};
struct cloud_case_t {
  std::int32_t id;
  float scale;
  std::vector<cloud_t> clouds;
  std::vector<std::uint32_t>
      smoke_rings; // the colours of the CSmoke rings, in order
  std::vector<std::string> cues;
};

const std::vector<std::string> two_clouds = {"ef072", "ef098", "ef072",
                                             "ef098"};

const std::vector<cloud_case_t> cloud_cases = {
    {492,
     2,
     {{0xA032C832u, 0x7832C832u, 5}},
     {0xA032C832u},
     {"ef072", "ef098"}},
    {493,
     2,
     {{0xA0C86496u, 0x78C86496u, 5}},
     {0xA0C86496u},
     {"ef072", "ef098"}},
    {494,
     2,
     {{0xA0C86432u, 0x78C86432u, 5}},
     {0xA0C86432u},
     {"ef072", "ef098"}},
    {495,
     2,
     {{0x78FFFFFFu, 0x5AFFFFFFu, 5}},
     {0x78FFFFFFu},
     {"ef072", "ef098"}},
    {498,
     2,
     {{0xA0C83232u, 0x78C83232u, 5}},
     {0xA0C83232u},
     {"ef072", "ef098"}},
    // The black cloud's bubbles are drawn on layer 2, as its maker gives.
    {499,
     2,
     {{0x78000000u, 0xF0000000u, 2}},
     {0x78000000u},
     {"ef072", "ef098"}},
    {500,
     2,
     {{0xA0969632u, 0x78969632u, 5}},
     {0xA0969632u},
     {"ef072", "ef098"}},
    {496,
     2,
     {{0xA0643296u, 0x78643296u, 5}},
     {0xA0643296u},
     {"ef072", "ef098"}},
    {497,
     2,
     {{0xA0505050u, 0x78505050u, 5}},
     {0xA0505050u},
     {"ef072", "ef098"}},
    {501,
     2,
     {{0xA0C85032u, 0x78C85032u, 5}},
     {0xA0C85032u},
     {"ef072", "ef098"}},
    {502,
     2,
     {{0xA03232C8u, 0x783232C8u, 5}},
     {0xA03232C8u},
     {"ef072", "ef098"}},
    // Five clouds without their own rings, then one black ring over them.
    {503,
     2,
     {{0xA032C832u, 0x7832C832u, 5},
      {0xA0C86496u, 0x78C86496u, 5},
      {0xA0C86432u, 0x78C86432u, 5},
      {0x78FFFFFFu, 0x5AFFFFFFu, 5},
      {0xA0C83232u, 0x78C83232u, 5}},
     {0x78000000u},
     {"ef072", "ef098", "ef072", "ef098", "ef072", "ef098", "ef072", "ef098",
      "ef072", "ef098"}},
    // At scale 0 the black ring has no height and is left out.
    {503,
     0,
     {{0xA032C832u, 0x7832C832u, 5},
      {0xA0C86496u, 0x78C86496u, 5},
      {0xA0C86432u, 0x78C86432u, 5},
      {0x78FFFFFFu, 0x5AFFFFFFu, 5},
      {0xA0C83232u, 0x78C83232u, 5}},
     {},
     {"ef072", "ef098", "ef072", "ef098", "ef072", "ef098", "ef072", "ef098",
      "ef072", "ef098"}},
    {582,
     2,
     {{0x78000000u, 0x5A000000u, 2}, {0x78643296u, 0x5A643296u, 5}},
     {0x78000000u, 0x78643296u},
     {"ef072", "ef098", "ef072", "ef098", "ef807z", "ef063", "ef064", "ef098",
      "ef103"}},
};

// Each cloud at P in its colours and bubble layer; each smoke ring a third
// of the scale above P, a third of the scale thick, the scale wide, its
// clock at 0.2 s and no drift.
TEST_F(BlockIds2Test, TheStatusRowsMakeTheirCloudsAndRings) {
  for (const cloud_case_t &c : cloud_cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " S " << c.scale);
    RunClearEffects();
    cues.clear();
    EffectRequest r = request(c.id);
    r.scale[0] = r.scale[1] = r.scale[2] = c.scale;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto clouds = registered<efEffect::CBatStatus>();
    ASSERT_EQ(clouds.size(), c.clouds.size());
    for (std::size_t i = 0; i < clouds.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(clouds[i]->smoke_color, c.clouds[i].smoke);
      EXPECT_EQ(clouds[i]->bubble_color, c.clouds[i].bubble);
      EXPECT_EQ(clouds[i]->bubble_kind, c.clouds[i].kind);
      for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(clouds[i]->position[k], at[k]);
    }
    const auto rings = registered<efEffect::CSmoke>();
    ASSERT_EQ(rings.size(), c.smoke_rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rings[i]->colour, c.smoke_rings[i]);
      EXPECT_FLOAT_EQ(rings[i]->size_factor, c.scale / 3);
      EXPECT_FLOAT_EQ(rings[i]->start_radius, 0);
      EXPECT_FLOAT_EQ(rings[i]->radius, c.scale);
      EXPECT_FLOAT_EQ(rings[i]->position[0], at[0]);
      EXPECT_FLOAT_EQ(rings[i]->position[1], at[1] + c.scale / 3);
      EXPECT_FLOAT_EQ(rings[i]->position[2], at[2]);
      EXPECT_EQ(rings[i]->has_velocity, 0);
      EXPECT_DOUBLE_EQ(rings[i]->interval, 0.012);
      EXPECT_DOUBLE_EQ(rings[i]->time, 0.2);
    }
    EXPECT_EQ(cue_names(), c.cues);
  }
}

// -------------------------------------------------------------- the charges

struct charge_case_t {
  std::int32_t id;
  const char *glow; // the two glows 0.08 s apart
  std::uint32_t glow_colour;
  float glow_size;
  float length;
  std::uint32_t colour;
};

// The two glows and the charge-up of 396 (blue, with a faint web of 8 S)
// and 442 (red glows, a white charge).
TEST_F(BlockIds2Test, TheChargeRowsMakeTheirGlowsAndCharge) {
  for (const charge_case_t &c :
       {charge_case_t{396, "circle_11", 0x6487CDEBu, 4, 16, 0x786464C8u},
        charge_case_t{442, "circle_04", 0x50FF6446u, 7.6f, 18, 0x78FFFFFFu}}) {
    SCOPED_TRACE(c.id);
    spawn(c.id);
    std::vector<double> delays;
    for (const made_t &m : made_log())
      if (m.texture == c.glow && m.color == c.glow_colour) {
        EXPECT_EQ(m.kind, 5);
        EXPECT_NEAR(m.duration, 0.4, 1e-9);
        EXPECT_FLOAT_EQ(m.size_target[0], c.glow_size);
        delays.push_back(-m.time);
      }
    std::sort(delays.begin(), delays.end());
    ASSERT_EQ(delays.size(), 2u);
    EXPECT_NEAR(delays[0], 0, 1e-9);
    EXPECT_NEAR(delays[1], 0.08, 1e-9);
    const auto charges = registered<efEffect::CConcentrate>();
    ASSERT_EQ(charges.size(), 1u);
    const efEffect::CConcentrate &charge = *charges[0];
    EXPECT_FLOAT_EQ(charge.length, c.length);
    EXPECT_FLOAT_EQ(charge.width, 0.2f);
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(charge.position[k], at[k]);
    EXPECT_EQ(charge.colour, c.colour);
    EXPECT_EQ(charge.sprite_kind, 5);
    EXPECT_DOUBLE_EQ(charge.duration, 0.15);
    EXPECT_DOUBLE_EQ(charge.interval, 0.005);
    if (c.id == 396) {
      // The faint web beside the webs of the flash.
      std::size_t webs = 0;
      for (const made_t &m : made_log())
        webs += m.texture == "s_spiderweb" && m.color == 0x28FFFFFFu &&
                m.kind == 5 && std::abs(m.duration - 0.6) < 1e-9 &&
                m.size_target[0] == 16;
      EXPECT_EQ(webs, 1u);
    } else {
      EXPECT_EQ(cue_names(),
                (std::vector<std::string>{"sb022", "ef908", "ef909", "ef933",
                                          "ef044", "ef703"}));
    }
  }
}

// ---------------------------------------------------------- the thunder hit

// Id 343: the hit of palette 4 at 5 S / 3, everything held back A seconds,
// and a volt of 2 S / 3 at P that waits A and starts from the request's
// start time.
TEST_F(BlockIds2Test, TheThunderHitWaitsAAndStrikesATwoThirdsVolt) {
  spawn(343);
  const auto volts = registered<efEffect::CThunderVolt>();
  ASSERT_EQ(volts.size(), 1u);
  for (int k = 0; k < 3; ++k)
    EXPECT_FLOAT_EQ(volts[0]->point[k], at[k]);
  EXPECT_FLOAT_EQ(volts[0]->size, 4.0f / 3);
  EXPECT_DOUBLE_EQ(volts[0]->delay, a_value);
  EXPECT_DOUBLE_EQ(volts[0]->time, start);

  std::size_t sparks = 0, rings = 0;
  for (const made_t &m : made_log()) {
    if (m.texture == "ball_03" && m.color == 0x64969632u) {
      ++sparks;
      EXPECT_LE(m.time, -a_value + 1e-9);
    }
    if (m.texture == "circle_11" && m.color == 0x64969632u) {
      ++rings;
      EXPECT_FLOAT_EQ(m.size_target[0], 1.5f * 0.8f * 10 / 3);
      EXPECT_LE(m.time, -a_value + 1e-9);
    }
  }
  EXPECT_EQ(sparks, 8u);
  EXPECT_EQ(rings, 2u);
  ASSERT_GE(cues.size(), 2u);
  EXPECT_EQ(cues[0].name, "ef933");
  EXPECT_EQ(cues[1].name, "ef931");
  EXPECT_DOUBLE_EQ(cues[0].delay, a_value);
  EXPECT_DOUBLE_EQ(cues[1].delay, a_value);
}

// ------------------------------------------------------------ magic squares

// Id 512: the cue, then the wide square turning back and the narrow one
// turning on, both a second long.
TEST_F(BlockIds2Test, TheMagicSquareRowMakesTheCounterTurningPair) {
  spawn(512);
  EXPECT_EQ(cue_names(), std::vector<std::string>{"ef805"});
  const auto squares = registered<efEffect::CMagicSquare>();
  ASSERT_EQ(squares.size(), 2u);
  const struct {
    float size, spin;
    std::uint32_t colour;
  } expected[2] = {{2.6f, -1, 0x286464C8u}, {2, 1, 0x506464C8u}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(squares[i]->size, expected[i].size);
    EXPECT_FLOAT_EQ(squares[i]->spin, expected[i].spin);
    EXPECT_EQ(squares[i]->color, expected[i].colour);
    EXPECT_DOUBLE_EQ(squares[i]->duration, 1.0);
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(squares[i]->position[k], at[k]);
  }
}

// --------------------------------------------------------------- wave rings

// Id 550: the cue, then the wave built in place: kind 16 in the ordinary
// groups at clock 0, its first ring made at once and counted, the other
// two at 0.1 s and 0.2 s, then it ends.
TEST_F(BlockIds2Test, TheWaveRowMakesThreeRingsATenthApart) {
  spawn(550);
  EXPECT_EQ(cue_names(), std::vector<std::string>{"ef073"});
  const auto waves = registered<efEffect::CWaveImpact>();
  ASSERT_EQ(waves.size(), 1u);
  const efEffect::CWaveImpact &wave = *waves[0];
  EXPECT_EQ(wave.kind, effect_kind_logic);
  EXPECT_EQ(wave.update_mask, 1);
  EXPECT_EQ(wave.draw_mask, 1);
  EXPECT_DOUBLE_EQ(wave.time, 0);
  EXPECT_DOUBLE_EQ(wave.ring_duration, 0.4);
  EXPECT_DOUBLE_EQ(wave.interval, 0.1);
  for (int k = 0; k < 3; ++k)
    EXPECT_FLOAT_EQ(wave.centre[k], at[k]);
  EXPECT_FLOAT_EQ(wave.size, scale);
  EXPECT_EQ(wave.inner_colour, 0x4B6464C8u);
  EXPECT_EQ(wave.outer_colour, 0x5AC86432u);
  EXPECT_EQ(wave.ring_count, 3);
  EXPECT_EQ(wave.rings_made, 1);

  // The ring made at once is the shock ring of the wave's own values.
  const auto made = made_log();
  ASSERT_EQ(count_models(made), 1u);
  std::vector<made_t> rings;
  for (const made_t &m : made)
    if (m.model)
      rings.push_back(m);
  RunClearEffects();
  (void)efEffect::SpawnShockRing2(at, 0x4B6464C8u, scale, 0x5AC86432u, 1, 0.4);
  std::vector<made_t> ring;
  for (const made_t &m : made_log())
    if (m.model)
      ring.push_back(m);
  expect_same(rings, ring);

  spawn(550);
  step(0);
  step(0.05);
  EXPECT_EQ(count_models(made_log()), 1u);
  step(0.06);
  EXPECT_EQ(count_models(made_log()), 2u);
  step(0.1);
  EXPECT_EQ(count_models(made_log()), 3u);
  EXPECT_TRUE(registered<efEffect::CWaveImpact>().empty())
      << "it ends with its third ring";
}

// ------------------------------------------------------------------- uppers

// Ids 588 and 638 end in one upper straight up at P of the scale, orange
// or blue, with its cues.
TEST_F(BlockIds2Test, TheUpperRowsEndInTheirColouredUpper) {
  for (const auto &[id, colour] : {std::pair{588, 0}, std::pair{638, 1}}) {
    SCOPED_TRACE(id);
    spawn(id);
    const auto uppers = registered<efEffect::CUpperHitEx2>();
    ASSERT_EQ(uppers.size(), 1u);
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(uppers[0]->position[k], at[k]);
    EXPECT_FLOAT_EQ(uppers[0]->scale, scale);
    EXPECT_EQ(uppers[0]->colour, colour);
    EXPECT_FALSE(cues.empty()) << "the upper's cues are asked for";
  }
}

// ---------------------------------------------------------------- god power

// Id 67: a blue glow standing at P, 0.6 S each way, a second long, fading
// in and out at 0.8 and 0.9, then the god power's six gathering rings
// straight up.
TEST_F(BlockIds2Test, TheGodPowerRowStandsAGlowAndGathersSixRings) {
  spawn(67);
  std::vector<CPrimitive *> glows;
  for (CBillboard *s : made(5))
    if (s->base.color == 0xFF6464C8u && picture_of(s) == "ball_03")
      if (auto *p = dynamic_cast<CPrimitive *>(s))
        glows.push_back(p);
  ASSERT_EQ(glows.size(), 1u);
  const CPrimitive &glow = *glows[0];
  EXPECT_EQ(glow.kind, 5);
  for (int k = 0; k < 3; ++k)
    EXPECT_FLOAT_EQ(glow.base.position[k], at[k]);
  EXPECT_FLOAT_EQ(glow.base.size[0], 1.2f);
  EXPECT_FLOAT_EQ(glow.base.size[1], 1.2f);
  const float whole[4] = {0, 0, 1, 1};
  for (int k = 0; k < 4; ++k)
    EXPECT_FLOAT_EQ(glow.base.rect[k], whole[k]);
  const float up[3] = {0, 1, 0};
  for (int k = 0; k < 3; ++k)
    EXPECT_FLOAT_EQ(glow.axis[k], up[k]);
  EXPECT_DOUBLE_EQ(glow.duration, 1.0);
  EXPECT_EQ(glow.alpha_track.interpolator, &TrackFadeInOut);
  EXPECT_EQ(glow.alpha_track.curve.ease, &EaseLinear);
  EXPECT_FLOAT_EQ(glow.alpha_track.first[0], 0.8f);
  EXPECT_FLOAT_EQ(glow.alpha_track.second[0], 0.9f);

  const auto powers = registered<efEffect::CGodPower>();
  ASSERT_EQ(powers.size(), 1u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(powers[0]->position[k], at[k]);
    EXPECT_FLOAT_EQ(powers[0]->direction[k], up[k]);
  }
  EXPECT_FLOAT_EQ(powers[0]->size, scale);
  EXPECT_NEAR(powers[0]->gather_time, 6 * 0.15, 1e-9) << "six rings";
}

} // namespace block_ids2_test
