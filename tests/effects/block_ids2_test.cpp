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
#include <sstream>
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
#include "effects/engine/random_helpers.h"
#include "effects/skills/fire.h"
#include "effects/skills/ice_thrust.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/machine_gun.h"
#include "effects/skills/pillar_sparks.h"
#include "effects/skills/skill_hits.h"
#include "effects/skills/sword_thunder.h"
#include "effects/spells/capture.h"
#include "effects/spells/fire_shots.h"
#include "effects/status/explosion.h"
#include "effects/status/reppa.h"
#include "olib/random.h"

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
    EXPECT_TRUE(EffectRowFilled(id));
    EXPECT_EQ(SpawnEffectById(request(id)), nullptr);
  }

};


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
      effects_test::expect_same_made(row[k].made, steps[k].made);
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
  effects_test::expect_same_made(rings, ring);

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

// ------------------------------------------- rows replayed with own requests

// The rows that read the variant, a count in A or a scale of their own, and
// the rows that hand back their main effect, replayed like the rows above
// against their steps written out by hand. Each case may change the
// request first; its steps get the request as the row saw it and give back
// what the row should hand over.
class BlockIds2RowsTest : public BlockIds2Test {
protected:
  void SetUp() override {
    BlockIds2Test::SetUp();
    write_pictures({"circle_02", "circle_17", "ice_01", "effect01", "beam_02",
                    "blood_00", "spark_ball", "ring00", "fire_00"});
  }
};

using tweak_t = std::function<void(EffectRequest &)>;
using steps_t = std::function<CEffect *(const EffectRequest &)>;

struct row_case_t {
  const char *what;
  std::int32_t id;
  tweak_t tweak; // may be empty: the request as it stands
  steps_t steps;
};

tweak_t with_variant(std::int32_t v) {
  return [v](EffectRequest &r) { r.variant = v; };
}
tweak_t with_scale(float s) {
  return [s](EffectRequest &r) { r.scale[0] = r.scale[1] = r.scale[2] = s; };
}
tweak_t with_a(float a) {
  return [a](EffectRequest &r) { r.param_a = a; };
}

float scale_of(const EffectRequest &r) { return r.scale[0]; }

// A sprite ring of the given picture that starts `d` late.
void ring(const char16_t *texture, const float *p, double duration, float size,
          std::uint32_t colour, std::int32_t kind, double d = 0) {
  after(efEffect::SpawnSpreadSpriteSqrt(texture, p, duration, size, colour,
                                        kind),
        d);
}
void plane(const char16_t *texture, const float *p, float size,
           std::uint32_t colour, double d = 0) {
  after(efEffect::SpawnSpreadPlaneSqrt(texture, p, 0.4, size, colour, nullptr),
        d);
}

// Ids 114 to 117 and 158: the shine burst, then the fire shot it hands
// over.
steps_t fire_shot(std::uint32_t shine, std::uint32_t fade, std::uint32_t fire,
                  bool lob) {
  return [=](const EffectRequest &r) -> CEffect * {
    efEffect::SpawnShineBurst(r.position, shine, 2 * scale_of(r), fade, 0.5, 0);
    return efEffect::SpawnFireShoot(r, fire, lob);
  };
}

// Ids 176, 451, 452, 603 and 604: the triple spark, the ball sparks and the
// slash held back by the delay it gives.
steps_t triple_spark(std::uint32_t first, std::uint32_t second,
                     std::uint32_t balls, std::uint32_t slash) {
  return [=](const EffectRequest &r) -> CEffect * {
    const float s = scale_of(r);
    const double d = efEffect::SpawnHitSparkTriple(r.position, first, s,
                                                   r.param_a, second);
    efEffect::SpawnBallSparks(r.position, balls, 0.15f, 1.1f * s, 8, 0.6, d);
    efEffect::SpawnSlashHit(r.position, slash, 1.2f * s, 12, 0.5f, 0.8, d);
    cue(u"sb020");
    cue(u"sb023");
    return nullptr;
  };
}

// Ids 285 and 286: the ball hit and sparks (286 with slash sparks), the
// ring pair, the low smoke and the spark explosion.
steps_t burst285(bool slashes) {
  return [=](const EffectRequest &r) -> CEffect * {
    const float s = scale_of(r);
    const float *p = r.position;
    efEffect::SpawnBallHit(p, 0xDCC83232u, s, 0);
    efEffect::SpawnBallSparks(p, 0x8CC85032u, 0.15f, 1.1f * s, 8, 0.6, 0);
    if (slashes)
      efEffect::SpawnSlashSparks(p, 0xF0C83232u, 1.2f * s, 12, 0.5f, 0.8, 0);
    efEffect::SpawnCircleRingPair(p, 0xC8C85032u, 0.8f * s, 0);
    const float low[3] = {p[0], p[1] - 0.15f * s, p[2]};
    efEffect::SpawnRecipe285(low, 0.3f * s, 0.5, 0.3);
    efEffect::SpawnExplosion285(p, 0.6f * s);
    for (const char16_t *name : {u"sb002", u"sb005", u"ef064"})
      cue(name);
    if (slashes)
      cue(u"ef060");
    return nullptr;
  };
}

// Ids 437, 606, 607, 635 and 636: the slash ring (thin and of reach S for
// the strong form, wide otherwise), two shine bursts, slash sparks for the
// strong form and one or two circle rings.
steps_t slash_burst(std::uint32_t ring_colour, std::uint32_t shine,
                    std::uint32_t fade, std::uint32_t sparks,
                    std::uint32_t circles, bool strong) {
  return [=](const EffectRequest &r) -> CEffect * {
    const float s = scale_of(r);
    const float *p = r.position;
    if (strong)
      efEffect::SpawnSlashRing12(p, ring_colour, 0.1f, s, 1, 0);
    else
      efEffect::SpawnSlashRing12(p, ring_colour, 0.15f, 1.4f * s, 0.6, 0);
    efEffect::SpawnShineBurst(p, shine, 1.5f * s, fade, 0.2, 0);
    efEffect::SpawnShineBurst(p, shine, 2 * s, fade, 0.2, 0);
    if (strong)
      efEffect::SpawnSlashSparks(p, sparks, 1.2f * s, 12, 1, 0.8, 0);
    efEffect::SpawnCircleRings(p, circles, s, strong ? 2 : 1, 1, 0);
    return nullptr;
  };
}

// Ids 480 to 490: the flat explosion of the id's maker and radius.
steps_t explode(efEffect::CExplode *(*maker)(const float *, float),
                float radius) {
  return [=](const EffectRequest &r) -> CEffect * {
    (void)maker(r.position, radius);
    return nullptr;
  };
}

// Id 510 and 511: the cue, then the skill mark of at least size 3.
steps_t skill_mark(const char16_t *name, std::uint32_t colour, double speed) {
  return [=](const EffectRequest &r) -> CEffect * {
    cue(name);
    const float size = std::max(3.0f, scale_of(r));
    new efEffect::CSkill(size, 4 * size, r.position, colour, speed);
    return nullptr;
  };
}

// Id 613 with s the scale, or 6 for scale 0.
steps_t peradi613(float s) {
  return [=](const EffectRequest &r) -> CEffect * {
    const float *p = r.position;
    for (int i = 0; i < 2; ++i)
      ring(u"circle_11", p, 0.4, 3 * s, 0x64C86432u, 5, 0.08 * i);
    ring(u"circle_04", p, 0.4, 6 * s, 0x64FFFFFFu, 5);
    for (int k = 0; k < 5; ++k) {
      const double a = 2 * 3.14159265358979 * k / 5;
      const float q[3] = {p[0] + s * float(std::cos(a)), p[1],
                          p[2] + s * float(std::sin(a))};
      new efEffect::CPeradiSkill7(q, 0, 0.2, s);
    }
    new efEffect::CPeradiSkill7(p, 0, 0, 1.5f * s);
    return nullptr;
  };
}

// Id 615 with s the scale, or 7 for scale 0.
steps_t concentrate615(float s) {
  return [=](const EffectRequest &r) -> CEffect * {
    const float *p = r.position;
    for (int i = 0; i < 2; ++i)
      ring(u"circle_04", p, 0.4, 3.8f * s, 0x50FF6446u, 5, 0.08 * i);
    new efEffect::CConcentrate(9 * s, 0.2f, p, 0x78FFFFFFu, 5, 0.15, 0.005);
    efEffect::SpawnSlashSparks(p, 0xF0502814u, 1.5f * s, 16, 0.7f, 0.8, 0);
    efEffect::SpawnSlashSparks(p, 0xF0502814u, 2.1f * s, 16, 0.7f, 0.8, 0);
    efEffect::SpawnConcentrate456(p, s, 1, 1);
    return nullptr;
  };
}

const std::vector<row_case_t> row_cases = {
    {"explosion puffs of 1.3 at scale 2", 1, {},
     [](const EffectRequest &r) -> CEffect * {
       new efEffect::CExplode(1.3f, 0, r.position, 2, 1, 0x8CC85032u, 1, 0,
                              0.5);
       return nullptr;
     }},
    {"explosion puffs of 3 at scale 10", 1, with_scale(10),
     [](const EffectRequest &r) -> CEffect * {
       new efEffect::CExplode(3, 0, r.position, 10, 1, 0x8CC85032u, 1, 0, 0.5);
       return nullptr;
     }},
    {"ring charge in the purple of variant 5", 6, with_variant(5),
     [](const EffectRequest &r) -> CEffect * {
       for (int j = 0; j < 2; ++j) {
         for (int i = 0; i < 2; ++i)
           ring(u"circle_11", r.position, 0.4, 40, 0x78643296u, 5,
                0.08 * i + 0.1 * j);
         ring(u"circle_04", r.position, 0.4, 80, 0x64FFFFFFu, 5, 0.1 * j);
         auto *rays = new efEffect::CConcentrate(40, 0.2f, r.position,
                                                 0x786464C8u, 5, 0.15, 0.005);
         rays->time = -0.1 * j;
       }
       return nullptr;
     }},
    {"blue lob", 114, {},
     fire_shot(0x006464C8u, 0x003232C8u, 0xC86464C8u, true)},
    {"yellow lob", 115, {},
     fire_shot(0x00969632u, 0x00C86432u, 0xC8969632u, true)},
    {"purple lob", 116, {},
     fire_shot(0x00C86496u, 0x00643296u, 0xC8643296u, true)},
    // The shot takes no fourth value, so 117 throws the lob of 116.
    {"purple lob as 116", 117, {},
     fire_shot(0x00C86496u, 0x00643296u, 0xC8643296u, true)},
    {"purple straight shot", 158, {},
     fire_shot(0x00C86496u, 0x00643296u, 0xC8643296u, false)},
    {"puff drifting by A", 139, {},
     [](const EffectRequest &r) -> CEffect * {
       const float drift[3] = {r.param_a, 0, 0};
       (void)efEffect::SpawnSmokePuff(r.position, 0xA0F0F0F0u, scale_of(r),
                                      drift, 0);
       return nullptr;
     }},
    {"smoke ring drifting by A", 140, {},
     [](const EffectRequest &r) -> CEffect * {
       const float drift[3] = {r.param_a, 0, 0};
       (void)efEffect::SpawnSmoke140(r.position, 0xA0F0F0F0u, scale_of(r),
                                     drift, 0.4);
       return nullptr;
     }},
    // A = 3.7: the flash at P and two more scattered about it, 0.05 s
    // apart, each of the request with A 90 and B 3.
    {"three directed flashes", 154, with_a(3.7f),
     [](const EffectRequest &r) -> CEffect * {
       EffectRequest copy = r;
       copy.param_a = 90;
       copy.param_b = 3;
       efEffect::SpawnRecipe154(copy, 0);
       cue(u"sb024");
       const float s = scale_of(r);
       for (int k = 1; k < 3; ++k) {
         const float u = random_float({-0.5f, 0.5f});
         const float v = random_float({-1, 1});
         copy.position[0] = r.position[0] + s * u;
         copy.position[1] = r.position[1] + s * v;
         copy.position[2] = r.position[2];
         efEffect::SpawnRecipe154(copy, 0.05 * k);
         cue(u"sb024", 0.05 * k);
       }
       return nullptr;
     }},
    {"pink triple spark", 176, {},
     triple_spark(0x8CDC4669u, 0xC8DC4669u, 0x8CC86432u, 0xF0C83232u)},
    {"green triple spark", 451, {},
     triple_spark(0x8C32C832u, 0xC832C832u, 0x8C64FA14u, 0xF0145014u)},
    {"yellow triple spark", 452, {},
     triple_spark(0x8C969632u, 0xC8969632u, 0x8CC86432u, 0xF03C3C14u)},
    {"blue triple spark", 603, {},
     triple_spark(0x8C6464C8u, 0xC86464C8u, 0x8C87CDEBu, 0xF03232C8u)},
    {"orange triple spark", 604, {},
     triple_spark(0x8CC85032u, 0xC8C85032u, 0x8CC86432u, 0xF0C83232u)},
    {"slash ring and skill hit", 185, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnSlashRing12(r.position, 0xC8C86432u, 0.2f, s, 1, 0);
       new efEffect::CSkillHit1(r.position, 0.15f * s);
       cue(u"ef044");
       cue(u"ef073");
       return nullptr;
     }},
    {"glows and the sword skill", 197, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       for (int i = 0; i < 2; ++i)
         ring(u"circle_11", r.position, 0.4, 2 * s, 0x64C85032u, 5, 0.08 * i);
       ring(u"circle_04", r.position, 0.4, 4 * s, 0x64FFFFFFu, 5);
       new efEffect::CSwordSkill04(r.position, s);
       return nullptr;
     }},
    {"skill hit and the ground rings of 222", 223, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       (void)efEffect::SpawnSkillHit10181(r.position, s, 0);
       for (int i = 0; i < 2; ++i)
         plane(u"circle_11", r.position, 2 * s, 0x64C86432u, 0.08 * i);
       plane(u"circle_04", r.position, 4 * s, 0x64FFFFFFu);
       return nullptr;
     }},
    // The thrusts all along the yaw, each half a scale out from P in a
    // direction (cos a cos b, sin b, sin a cos b), 0.1 s apart.
    {"ten thrusts along the yaw", 249, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       const float yaw = r.orientation[0];
       const float along[3] = {std::sin(yaw), 0, std::cos(yaw)};
       for (int k = 0; k < 10; ++k) {
         const double a = 2 * 3.14159265358979 * random_float({0, 1});
         const double b = 2 * 3.14159265358979 * random_float({0, 1});
         const float u[3] = {float(std::cos(a) * std::cos(b)),
                             float(std::sin(b)),
                             float(std::sin(a) * std::cos(b))};
         const float q[3] = {r.position[0] + 0.5f * s * u[0],
                             r.position[1] + 0.5f * s * u[1],
                             r.position[2] + 0.5f * s * u[2]};
         (void)efEffect::SpawnHitThrust390(q, s, along, 0.1 * k);
       }
       return nullptr;
     }},
    {"ball hit explosion", 285, {}, burst285(false)},
    {"ball hit explosion with slash sparks", 286, {}, burst285(true)},
    // A = 1: spray 0xc8c85032, so the two glows are 0x64c85032.
    {"spray, slash and half-alpha glows", 296, with_a(1),
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnBallSpray295(r.position, 0xC8C85032u, s, 0x00C85032u,
                                   0x00C83232u);
       efEffect::SpawnSlashHit(r.position, 0xC8C85032u, 1.2f * s, 12, 1, 1, 0);
       cue(u"sb006");
       for (int i = 0; i < 2; ++i)
         ring(u"circle_11", r.position, 0.4, 1.5f * s, 0x64C85032u, 5,
              0.05 * i);
       return nullptr;
     }},
    {"eight shock rings", 320, {},
     [](const EffectRequest &r) -> CEffect * {
       for (int k = 0; k < 8; ++k)
         if (CEffectModel *m = efEffect::SpawnShockRing(
                 r.position, 0x3C6464C8u, 3 * scale_of(r), 0x4664FA14u, 1, 0.7))
           m->time = -0.07 * k;
       cue(u"ef70z2");
       cue(u"ef933");
       return nullptr;
     }},
    {"ground rings and the big fire bomb", 335, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       for (int i = 0; i < 2; ++i)
         plane(u"circle_11", r.position, 4.2f * s, 0x64C85032u, 0.08 * i + 0.1);
       plane(u"circle_04", r.position, 6 * s, 0x64FFFFFFu, 0.1);
       for (const char16_t *name : {u"ef063", u"ef064", u"ef704", u"ef703"})
         cue(name);
       new efEffect::CMolotov(r.position, s, s, s / 20 + 0.3f, 3 * s, 18, 0.03,
                              1.6);
       return nullptr;
     }},
    {"white slash and two glows", 373, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnSlashHit(r.position, 0xC8FFFFFFu, 0.6f * s, 12, 1, 0.8, 0);
       cue(u"sc015");
       for (int i = 0; i < 2; ++i)
         ring(u"circle_30", r.position, 0.32, 1.8f * s, 0x64FFFFFFu, 5,
              0.04 * i);
       return nullptr;
     }},
    {"poison spiral and its late flash", 397, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnBatPoison94(r.position, s, 6 * s, 12.56637f, 1.3);
       ring(u"circle_04", r.position, 0.4, 4 * s, 0xA0F0F0F0u, 6, 1.3);
       for (int k = 0; k < 6; ++k) {
         ring(u"circle_11", r.position, 0.6, 3 * s, 0xA0C8C8C8u, 6, 1.3 + 0.1 * k);
         ring(u"circle_11", r.position, 0.6, 3 * s, 0xA0643296u, 2, 1.3 + 0.1 * k);
       }
       cue(u"ef077c");
       for (const char16_t *name :
            {u"ef807z", u"ef063", u"ef064", u"ef098", u"ef103"})
         cue(name, 1.3);
       return nullptr;
     }},
    {"crossed knives and a dark charge", 398, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnCircle159(r.position, s);
       ring(u"circle_04", r.position, 0.4, 4 * s, 0xA0F0F0F0u, 6);
       new efEffect::CConcentrate(8 * s, 0.2f, r.position, 0xA0000000u, 2,
                                  0.15, 0.005);
       return nullptr;
     }},
    // The knife flash is laid twice over itself, as the knife skill's own
    // table of ids gives it.
    {"rings, glows and the knife flash", 435, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       for (int k = 0; k < 4; ++k) {
         ring(u"circle_11", r.position, 0.4, 3 * s, 0x50644BC8u, 5, 0.05 * k);
         ring(u"circle_02", r.position, 0.4, 3 * s, 0x80808080u, 6, 0.05 * k);
       }
       for (int i = 0; i < 2; ++i)
         ring(u"circle_04", r.position, 0.4, 4.6f * s, 0x50FFFFFFu, 5, 0.08 * i);
       for (int i = 0; i < 2; ++i)
         (void)efEffect::SpawnKnifeSkill435(r.position, 0xC8643296u, s, 7.5f * s,
                                            -1.570796f);
       for (const char16_t *name : {u"ef908", u"ef909", u"ef933", u"ef044"})
         cue(name);
       return nullptr;
     }},
    {"violet slash burst", 437, {},
     slash_burst(0xC8C86496u, 0x00C86496u, 0x00C83232u, 0xF028143Cu,
                 0xF0643296u, true)},
    {"wide blue slash burst", 606, {},
     slash_burst(0xC83232C8u, 0x006464C8u, 0x003232C8u, 0, 0xF06464C8u, false)},
    {"blue slash burst", 607, {},
     slash_burst(0xC86464C8u, 0x006464C8u, 0x003232C8u, 0xF03232C8u,
                 0xF06464C8u, true)},
    {"wide green slash burst", 635, {},
     slash_burst(0xC832C832u, 0x0064FA14u, 0x0032C832u, 0, 0xF064FA14u, false)},
    {"green slash burst", 636, {},
     slash_burst(0xC864FA14u, 0x0064FA14u, 0x0032C832u, 0xF032C832u,
                 0xF064FA14u, true)},
    {"green hit at a fixed angle", 454, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnHitSpark(r.position, 0x8C32C832u, s, 2.199115f,
                               0xC832C832u, 1, 1, 0);
       efEffect::SpawnBallSparks(r.position, 0x8C64FA14u, 0.15f, 1.1f * s, 8,
                                 0.6, 0);
       efEffect::SpawnSlashSparks(r.position, 0xF0145014u, 1.2f * s, 12, 0.5f,
                                  0.8, 0);
       efEffect::SpawnCircleRings(r.position, 0xC832C832u, s, 2, 1, 0);
       cue(u"sb021");
       return nullptr;
     }},
    {"five hits spreading in time", 455, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       for (int k = 0; k < 5; ++k) {
         const double d = 0.07 * k;
         float q[3] = {r.position[0], r.position[1], r.position[2]};
         if (k > 0) {
           float u[3];
           RandomUnitVector(u);
           for (int i = 0; i < 3; ++i)
             q[i] += s * u[i];
         }
         const float turn = 2 * 3.14159265f * random_float({0, 1});
         efEffect::SpawnHitSpark(q, 0xA0C85032u, s, turn, 0xDCC85032u, 1.2f, 1,
                                 d);
         efEffect::SpawnBallSparks(q, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, d);
         efEffect::SpawnCircleRings(q, 0xDCC85032u, s, 1, 1, d);
         cue(u"sb020", d);
       }
       return nullptr;
     }},
    {"scatter, rings and sparks of variant 4", 461, with_variant(4),
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnBallScatter16(r.position, 0xC8969632u, s);
       efEffect::SpawnCircleRings(r.position, 0xF03C3C14u, s, 2, 1.4f, 0);
       efEffect::SpawnSlashSparks(r.position, 0xF03C3C14u, 1.2f * s, 12, 1, 0.8,
                                  0);
       return nullptr;
     }},
    {"orange explosion of 3", 480, {}, explode(efEffect::SpawnExplode480, 3)},
    {"orange explosion of 8", 481, {}, explode(efEffect::SpawnExplode480, 8)},
    {"orange explosion of 13", 482, {}, explode(efEffect::SpawnExplode480, 13)},
    {"orange explosion of 4", 486, {}, explode(efEffect::SpawnExplode480, 4)},
    {"purple explosion of 3", 483, {}, explode(efEffect::SpawnExplode483, 3)},
    {"purple explosion of 8", 484, {}, explode(efEffect::SpawnExplode483, 8)},
    {"purple explosion of 13", 485, {}, explode(efEffect::SpawnExplode483, 13)},
    {"yellow explosion of 3", 489, {}, explode(efEffect::SpawnExplode489, 3)},
    {"yellow explosion of 5", 490, {}, explode(efEffect::SpawnExplode489, 5)},
    {"blue ball burst", 504, {},
     [](const EffectRequest &r) -> CEffect * {
       efEffect::SpawnBallBurst16(r.position, 0xC86464C8u, scale_of(r), 0);
       return nullptr;
     }},
    {"orange ball burst and slash", 505, {},
     [](const EffectRequest &r) -> CEffect * {
       efEffect::SpawnBallBurst16(r.position, 0xC8C86432u, scale_of(r), 0);
       efEffect::SpawnSlashHit(r.position, 0xC8C86432u, scale_of(r), 12, 1, 1,
                               0);
       cue(u"sb005");
       return nullptr;
     }},
    {"blue ball burst and slash", 506, {},
     [](const EffectRequest &r) -> CEffect * {
       efEffect::SpawnBallBurst16(r.position, 0xC86464C8u, scale_of(r), 0);
       efEffect::SpawnSlashHit(r.position, 0xC86464C8u, scale_of(r), 12, 1, 1,
                               0);
       cue(u"sb005");
       return nullptr;
     }},
    // Scale 1: the mark is 3 wide and 12 high.
    {"green skill mark of variant 3", 510,
     [](EffectRequest &r) {
       r.variant = 3;
       r.scale[0] = r.scale[1] = r.scale[2] = 1;
     },
     skill_mark(u"ef802", 0xA064FA14u, 1.2)},
    {"white skill mark of variant 9", 510, with_variant(9),
     skill_mark(u"ef802", 0xC8FFFFFFu, 1.2)},
    {"blue skill mark of scale 5", 511, with_scale(5),
     skill_mark(u"ef107", 0x006464C8u, 1)},
    {"glows and the wide slash of 6", 546, {},
     [](const EffectRequest &r) -> CEffect * {
       for (int i = 0; i < 2; ++i)
         ring(u"circle_11", r.position, 0.4, 18, 0x646464C8u, 5, 0.08 * i);
       ring(u"circle_04", r.position, 0.4, 36, 0x64FFFFFFu, 5);
       new efEffect::CHoumeizan(r.position, 6);
       return nullptr;
     }},
    {"shock ring and smoke above", 578, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       const float *p = r.position;
       const float low[3] = {p[0], p[1] + 0.3f, p[2]};
       (void)efEffect::SpawnShockRing2(low, 0xA06464C8u, 3 * s, 0xC8C85032u, 1,
                                       0.7);
       const float high[3] = {p[0], p[1] + 3, p[2]};
       (void)efEffect::SpawnSmoke578(high, 0xA0C8C8C8u, s);
       cue(u"sb006");
       return nullptr;
     }},
    {"resonance and two ground rings", 583, {},
     [](const EffectRequest &r) -> CEffect * {
       new efEffect::CResonance(r.position, scale_of(r));
       for (int i = 0; i < 2; ++i)
         plane(u"circle_11", r.position, 4 * scale_of(r), 0x64FFFFFFu, 0.08 * i);
       for (const char16_t *name :
            {u"ef109", u"ef805", u"ef910", u"ef911", u"ef060", u"ef073"})
         cue(name);
       return nullptr;
     }},
    {"five pillars round a wide one", 613, {}, peradi613(scale)},
    {"five pillars of 6 at scale 0", 613, with_scale(0), peradi613(6)},
    {"red charge of the scale", 615, {}, concentrate615(scale)},
    {"red charge of 7 at scale 0", 615, with_scale(0), concentrate615(7)},
    {"three waves of rings and knife pieces", 637, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       for (int k = 0; k < 3; ++k) {
         const double d = 0.15 * k;
         for (int i = 0; i < 3; ++i)
           ring(u"circle_11", r.position, 0.4, 2.2f * s, 0x50644BC8u, 5,
                0.05 * i + d);
         for (int i = 0; i < 2; ++i)
           ring(u"circle_04", r.position, 0.4, 2.6f * s, 0x50FFFFFFu, 5,
                0.08 * i + d);
         for (const char16_t *name : {u"ef909", u"ef933", u"ef044", u"ef703"})
           cue(name, d);
         efEffect::SpawnCircle637(r.position, s, d);
       }
       return nullptr;
     }},
    // The slash rings of 656 and 657 start at once, as in 658.
    {"slash ring and smoke spiral", 656, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnSlashRing12(r.position, 0xC8C83232u, 0.1f, 0.7f * s, 1, 0);
       efEffect::SpawnRecipe656(r.position, 0xC8DC4669u, s, 0, 1.5f * s, 0.1);
       return nullptr;
     }},
    {"slash ring and two ice scatters", 657, {},
     [](const EffectRequest &r) -> CEffect * {
       const float s = scale_of(r);
       efEffect::SpawnSlashRing12(r.position, 0xC85A5AE6u, 0.1f, 0.7f * s, 1, 0);
       for (int k = 0; k < 2; ++k)
         efEffect::SpawnIce657(r.position, s, 0.1 * k);
       return nullptr;
     }},
};

// What a handed-over fire shot holds, to compare the row's with the steps'.
std::string shot_of(const CEffect *e) {
  const auto *shot = dynamic_cast<const efEffect::CFireShoot *>(e);
  if (!shot)
    return e ? typeid(*e).name() : "nothing";
  const efEffect::fire_flight_t &f = shot->flight;
  std::ostringstream out;
  out << "shot " << std::hex << f.color << std::dec << " size " << f.size
      << " for " << f.duration << " from " << f.start[0] << "," << f.start[1]
      << "," << f.start[2] << " to " << f.end[0] << "," << f.end[1] << ","
      << f.end[2] << " at " << shot->time << " kind " << shot->kind;
  return out.str();
}

// A clock set to -0 (a step held back by no time) reads as 0.
std::vector<std::string> unsigned_zero(std::vector<std::string> classes) {
  for (std::string &c : classes) {
    const std::size_t at = c.rfind(" at -0.000000");
    if (at != std::string::npos && at + 13 == c.size())
      c.replace(at, 13, " at 0.000000");
  }
  return classes;
}

// Each row makes what its steps make, at once and over the next 1.2 s, with
// the same classes, the same cues in the same order, and hands over what
// its steps hand over (the fire shot of the lobs, else nothing).
TEST_F(BlockIds2RowsTest, EachRowMakesWhatItsStepsMakeForItsRequest) {
  for (const row_case_t &c : row_cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << ": " << c.what);
    EffectRequest r = request(c.id);
    if (c.tweak)
      c.tweak(r);
    EXPECT_TRUE(EffectRowFilled(c.id));
    std::string handed[2];
    std::vector<snapshot_t> runs[2];
    for (int run = 0; run < 2; ++run) {
      RunClearEffects();
      cues.clear();
      seed();
      CEffect *out = run == 0 ? SpawnEffectById(r) : c.steps(r);
      handed[run] = shot_of(out);
      runs[run].push_back(snapshot());
      for (int i = 0; i <= 12; ++i) {
        step(i == 0 ? 0 : 0.1);
        runs[run].push_back(snapshot());
      }
      if (out && !in_table(out))
        delete out;
    }
    EXPECT_EQ(handed[0], handed[1]);
    const bool shoots = c.id == 114 || c.id == 115 || c.id == 116 ||
                        c.id == 117 || c.id == 158;
    EXPECT_EQ(handed[0].rfind("shot ", 0) == 0, shoots) << handed[0];
    EXPECT_FALSE(runs[1].front().made.empty() &&
                 runs[1].front().classes.empty())
        << "the steps build something";
    for (std::size_t k = 0; k < runs[0].size(); ++k) {
      SCOPED_TRACE(testing::Message() << "after update " << k);
      effects_test::expect_same_made(runs[0][k].made, runs[1][k].made);
      EXPECT_EQ(unsigned_zero(runs[0][k].classes),
                unsigned_zero(runs[1][k].classes));
      ASSERT_EQ(runs[0][k].cues.size(), runs[1][k].cues.size());
      for (std::size_t j = 0; j < runs[0][k].cues.size(); ++j) {
        EXPECT_EQ(runs[0][k].cues[j].name, runs[1][k].cues[j].name) << j;
        EXPECT_EQ(runs[0][k].cues[j].percent, runs[1][k].cues[j].percent) << j;
        EXPECT_NEAR(runs[0][k].cues[j].delay, runs[1][k].cues[j].delay, 1e-9)
            << j;
      }
    }
  }
}

} // namespace block_ids2_test
