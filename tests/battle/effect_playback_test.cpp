// The battle's effect playback: btEffect records of a table of the test's
// own played at units, targets, cells and points into recorded outputs, and
// through the battle's start-up with its real outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/hud/invert_field.h"
#include "battle/effect_test_outputs.h"
#include "battle/system/effect_playback.h"
#include "battle/system/resident_effects.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "effects/blocks/pulse.h"
#include "effects/engine/effect.h"
#include "files/bt_config.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "script/script_vars.h"

namespace {

namespace Battle = orvik::Battle;
using Battle::effect_cell_t;
using Battle::effect_record_t;
using Battle::effect_target_t;
using platform::math::vector3_t;

// Single precision like the request's orientation floats, so expected angles such as pi / 2 are
// computed at the precision they are compared in.
constexpr float pi = 3.14159265f;
// Stands for an absent parameter value: the camera focus test puts it into a record to get the
// camera's source settings instead of a number.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The file bytes of a record.
orvik::Info::effectinf_t to_file(const effect_record_t& r) {
    orvik::Info::effectinf_t out;
    // Zeroed first, so cue units beyond the record's text read as zero in the file bytes.
    unsigned char b[sizeof out] = {};
    // Copies exactly four bytes whatever the pointer's type, so it suits four-byte fields; the
    // one-byte fields below are assigned directly.
    const auto put = [&](std::size_t at, const void* v) { std::memcpy(b + at, v, 4); };
    put(0, &r.key);
    put(4, &r.spawn_id);
    for (int i = 0; i < 2; ++i) {
        // Two 16-byte locators start at bytes 8 and 24; the second ends at byte 39, right before
        // the scale at 40.
        const std::size_t at = 8 + 16 * static_cast<std::size_t>(i);
        const Battle::effect_locator_t& l = r.locators[i];
        put(at, &l.offset[0]);
        put(at + 4, &l.offset[1]);
        put(at + 8, &l.height);
        b[at + 12] = l.point_kind;
        b[at + 13] = l.slot;
        b[at + 14] = l.point_flags;
        b[at + 15] = l.extra_flags;
    }
    put(40, &r.scale);
    put(44, &r.angle);
    put(48, &r.variant);
    put(52, &r.param_kind[0]);
    put(56, &r.param_value[0]);
    put(60, &r.param_kind[1]);
    put(64, &r.param_value[1]);
    // At most eight UTF-16 units fit, low byte first: the eighth takes bytes 82 and 83, and a
    // longer cue is cut so that it cannot run into the flags at 84.
    for (std::size_t c = 0; c < r.cue.size() && c < 8; ++c) {
        b[68 + 2 * c] = static_cast<unsigned char>(r.cue[c] & 0xFF);
        b[69 + 2 * c] = static_cast<unsigned char>(r.cue[c] >> 8);
    }
    // The last four bytes end the layout at byte 87, so the file struct has to hold at least 88
    // bytes for these writes to stay inside the buffer.
    b[84] = r.placement_flags;
    b[85] = r.target_flags;
    b[86] = r.sign_flags;
    b[87] = r.repeat;
    std::memcpy(&out, b, sizeof out);
    return out;
}

// A record at the actor (point kind 1) into the position, spawning id 5.
effect_record_t at_actor(std::int32_t key) {
    effect_record_t r;
    r.key = key;
    r.spawn_id = 5;
    r.locators[0].point_kind = Battle::point_kind::actor;
    // Equal locators resolve to one point. A test that changes the first one copies it again or
    // changes the second as well, otherwise the two differ.
    r.locators[1] = r.locators[0];
    return r;
}

// Reads one of the request's plain float arrays as a vector; taking the array by reference makes
// the compiler reject any length but three.
vector3_t v(const float (&p)[3]) { return {p[0], p[1], p[2]}; }

::testing::AssertionResult near(vector3_t a, vector3_t b, float eps = 1e-4f) {
    // The tolerance applies to each axis separately, not to the distance between the points.
    if (std::fabs(a.x - b.x) > eps || std::fabs(a.y - b.y) > eps || std::fabs(a.z - b.z) > eps)
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                             << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

// Plays records through recorded outputs: records() fills the table, a play call runs, and the
// test reads what outputs collected. Nodes kept for a resident owner advance when step() walks the
// core.
class EffectPlaybackTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        // Playback reaches its outputs through this global, so the recorder has to be in place
        // before a test plays anything.
        Battle::EffectOutputs.install(outputs);
    }
    void TearDown() override {
        // Teardown runs against the order of set-up: the outputs go first, then the core with its
        // nodes, and the effect table is cleared before the scene closes.
        Battle::EffectOutputs.uninstall();
        core.reset();
        RunClearEffects();
        scene_test_t::TearDown();
    }
    // Makes the list the btEffect table. Loops call it once per row with the same key, so a row
    // plays its own version of record 1.
    void records(const std::vector<effect_record_t>& list) {
        std::vector<orvik::Info::effectinf_t> file;
        for (const auto& r : list) file.push_back(to_file(r));
        files.put("btEffect", file);
        // The reload makes the table take up the file just put; a play after it finds the new
        // records.
        files.reload(orvik::Info::effect_table());
    }
    // Advances the fixture's own core by one frame. It needs that core alive, so the battle tests,
    // which drop it, walk the battle system's container instead.
    void step(double seconds = 1.0 / 59.0) {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = seconds;
        core->advancers().walk_sorted(s);
    }
    static effect_target_t unit(std::int32_t x, std::int32_t y, std::uint8_t kind_flag = 0, float size = 1) {
        // The 9 comes back as parameter kind 4 and the 2.5 as kind 2. A kind flag of 1 marks the
        // unit both as mirrored for parameter signs and as one that skip_set leaves out.
        return Battle::make_effect_target(9, size, {x, y, 0}, 2.5, kind_flag, 0);
    }

    battle_data_test::record_fixture_t files;
    // Shared with the installed global, so the recorded lists stay readable after playback lets go
    // of its outputs.
    std::shared_ptr<battle_test::recorded_outputs_t> outputs = std::make_shared<battle_test::recorded_outputs_t>();
    std::shared_ptr<olib_test::test_core_t> core;
};

TEST_F(EffectPlaybackTest, AMissingRecordPlaysNothing) {
    records({at_actor(1)});
    // The result counts the plays, so an unknown key gives 0 and spawns nothing even though the
    // table holds another record.
    EXPECT_EQ(Battle::play_effect(2, unit(0, 0), 0), 0);
    EXPECT_TRUE(outputs->spawns.empty());
}

TEST_F(EffectPlaybackTest, TheRequestCarriesTheRecordsValues) {
    effect_record_t r = at_actor(1);
    r.scale = 2;
    r.angle = 90;
    r.variant = 0x1234;
    r.cue = u"ef001";
    r.target_flags = Battle::target_flag::absolute;
    r.locators[0].height = 1;
    // The flag lets the unit's size multiply the record's scale; the locator's height stays
    // unscaled, as the expected y of 1 below shows for a unit of size 8.
    r.locators[0].point_flags = Battle::point_flag::scale_size;
    r.locators[1] = r.locators[0];
    r.locators[1].slot = 1;  // the same point, into the target slot
    records({r});
    // Both locators feed one request, so the count is 1 and not 2. The ASSERTs guard the index
    // into spawns that follows.
    ASSERT_EQ(Battle::play_effect(1, unit(2, 3, 0, 8), 0), 1);
    ASSERT_EQ(outputs->spawns.size(), 1u);
    const EffectRequest& q = outputs->spawns[0].request;
    EXPECT_EQ(q.id, 5);
    EXPECT_EQ(q.start_time, 0);
    // Cell (2, 3): world x 12.5, z -17.5; one above the unit.
    EXPECT_TRUE(near(v(q.position), {12.5f, 1, -17.5f}));
    EXPECT_TRUE(near(v(q.target), {12.5f, 1, -17.5f})) << "one point fills both slots its locators name";
    // The record's angle is in degrees and the request's in radians: 90 becomes pi / 2.
    EXPECT_FLOAT_EQ(q.orientation[0], pi / 2) << "absolute: the facing is not added";
    // Size 8: the size height 2 * 8^(2/3) = 8 scales the record's 2.
    EXPECT_FLOAT_EQ(q.scale[0], 16);
    EXPECT_FLOAT_EQ(q.scale[2], 16);
    EXPECT_EQ(q.variant, 0x1234);
    // Comparing the whole list also shows that the cue played exactly once, although the record
    // has two locators.
    EXPECT_EQ(outputs->cues, std::vector<std::u16string>{u"ef001"});
}

TEST_F(EffectPlaybackTest, AnglesPointAlongSinCosAndGridRowsRunAgainstWorldZ) {
    // A grid offset of one cell to the side (x) and one forward (y) from
    // the actor, turned with its facing.
    effect_record_t r = at_actor(1);
    r.locators[0].offset[0] = 1;
    r.locators[1] = r.locators[0];
    effect_record_t ahead = at_actor(2);
    ahead.locators[0].offset[1] = 1;
    ahead.locators[1] = ahead.locators[0];
    effect_record_t vector = at_actor(3);
    // With this flag the orientation holds a direction vector instead of an angle in its first
    // element.
    vector.target_flags = Battle::target_flag::direction;
    records({r, ahead, vector});
    // A cell is 5 world units wide and the facing counts quarter turns a. An x offset of one cell
    // lands at (5 cos a, 0, -5 sin a): facing 1 gives (0, 0, -5). Facing 7 wraps to 3, which is
    // -pi / 2, and gives (0, 0, 5).
    struct row_t {
        std::int32_t key, facing;
        vector3_t moved;  // from the cell's centre
        float orientation;
    } rows[] = {
        {1, 0, {5, 0, 0}, 0},        // facing -y: an x offset is world +x
        {1, 1, {0, 0, -5}, pi / 2},  // facing +x: turned a quarter
        {2, 0, {0, 0, -5}, 0},       // a y offset is world -z
        {2, 2, {0, 0, 5}, pi},
        {1, 7, {0, 0, 5}, -pi / 2},  // 7 is direction 3
    };
    for (const row_t& row : rows) {
        // The recorder appends, so it is emptied before a play whose spawns are counted or indexed
        // from 0.
        outputs->spawns.clear();
        effect_target_t actor = unit(0, 0);
        actor.facing = row.facing;
        Battle::play_effect(row.key, actor, 0);
        ASSERT_EQ(outputs->spawns.size(), 1u);
        const EffectRequest& q = outputs->spawns[0].request;
        // The expected move is relative to the actor's cell centre, so a row shows just the turned
        // offset.
        EXPECT_TRUE(near(v(q.position), actor.world + row.moved)) << row.key << " facing " << row.facing;
        EXPECT_NEAR(q.orientation[0], row.orientation, 1e-5f) << row.key << " facing " << row.facing;
    }
    effect_target_t actor = unit(0, 0);
    actor.facing = 1;
    outputs->spawns.clear();
    Battle::play_effect(3, actor, 0);
    EXPECT_TRUE(near(v(outputs->spawns[0].request.orientation), {1, 0, 0})) << "(sin a, 0, cos a)";
}

TEST_F(EffectPlaybackTest, ParametersByKindWithTheMirrorSign) {
    // The sign flips when the record's bit and the unit's mirroring are both set; one alone
    // changes nothing. Kind 1 turns a mirrored -2.7 into 2, dropping the fraction toward zero.
    // Kind 5 takes the larger of time and value: 2.0 against 1.5 gives 2.0, 1.0 gives 1.5, and a
    // NaN time counts as 0 against -1.
    struct row_t {
        std::int32_t kind;
        float value;
        bool sign_bit, mirrored;
        double time;
        float expected;       // as a float, unless whole
        bool whole = false;   // the word holds an integer
        std::int32_t expected_whole = 0;
    } rows[] = {
        {0, 1.5f, true, true, 0, -1.5f},
        {0, 1.5f, true, false, 0, 1.5f},
        {0, 1.5f, false, true, 0, 1.5f},
        {1, -2.7f, true, true, 0, 0, true, 2},
        {2, 0, true, true, 0, -2.5f},  // the actor's value
        {3, 0, false, false, 0, 0, true, 2},
        {4, 0, false, false, 0, 9},  // the model value
        {5, 1.5f, false, false, 2.0, 2.0f},
        {5, 1.5f, false, false, 1.0, 1.5f},
        {5, -1.0f, false, false, std::nan(""), 0.0f},
        {6, 0.5f, false, false, 0, 0.5f},  // both slots at one height
        {9, 1.25f, false, false, 0, 1.25f},
    };
    for (const row_t& row : rows) {
        effect_record_t r = at_actor(1);
        r.param_kind[0] = row.kind;
        r.param_value[0] = row.value;
        // Bit 0 is the sign bit of the first parameter, the one read back here as param_a.
        r.sign_flags = row.sign_bit ? 1 : 0;
        records({r});
        outputs->spawns.clear();
        Battle::play_effect(1, unit(0, 0, row.mirrored ? 1 : 0), row.time);
        ASSERT_EQ(outputs->spawns.size(), 1u);
        const float word = outputs->spawns[0].request.param_a;
        if (row.whole) {
            // Whole kinds store an integer's bits in the float field. The bits are copied out,
            // because read as a float the integer 2 would be a tiny number near zero and not 2.0.
            std::int32_t got;
            std::memcpy(&got, &word, 4);
            EXPECT_EQ(got, row.expected_whole) << "kind " << row.kind;
        } else {
            EXPECT_FLOAT_EQ(word, row.expected) << "kind " << row.kind << " value " << row.value;
        }
    }
}

TEST_F(EffectPlaybackTest, TargetsAreSkippedByKindOrJoinedIntoOneGroupEffect) {
    // Without group or skip flags a record at the target point plays once for each target, in the
    // order of the list.
    effect_record_t each = at_actor(1);
    each.locators[0].point_kind = each.locators[1].point_kind = Battle::point_kind::target;
    effect_record_t skip = each;
    skip.key = 2;
    skip.target_flags = Battle::target_flag::skip_set;
    effect_record_t group = each;
    group.key = 3;
    group.target_flags = Battle::target_flag::group;
    records({each, skip, group});
    // The middle target carries the kind flag, and it also lies at the mean of cells 1, 3 and 5,
    // so its position serves as the expected group point below.
    const effect_target_t targets[] = {unit(1, 0), unit(3, 0, 1), unit(5, 0)};
    const effect_target_t actor = unit(0, 0);

    EXPECT_EQ(Battle::play_effect_on(1, actor, {1, 0, 0}, targets, 0), 3);
    EXPECT_TRUE(near(v(outputs->spawns[1].request.position), targets[1].world));
    outputs->spawns.clear();
    EXPECT_EQ(Battle::play_effect_on(2, actor, {1, 0, 0}, targets, 0), 2) << "the flagged target is skipped";
    // The second spawn now belongs to the third target: skipping closes the gap and leaves no
    // empty request.
    EXPECT_TRUE(near(v(outputs->spawns[1].request.position), targets[2].world));
    outputs->spawns.clear();
    ASSERT_EQ(Battle::play_effect_on(3, actor, {1, 0, 0}, targets, 0), 1) << "once for the whole group";
    EXPECT_TRUE(near(v(outputs->spawns[0].request.position), targets[1].world)) << "the targets' mean";
    outputs->spawns.clear();
    // An empty target list still plays a group record once. The point is the actor's cell (0, 0),
    // not the cell (1, 0) passed along with the request.
    EXPECT_EQ(Battle::play_effect_on(3, actor, {1, 0, 0}, {}, 0), 1);
    EXPECT_TRUE(near(v(outputs->spawns[0].request.position), actor.world)) << "no targets: the request's point";
}

TEST_F(EffectPlaybackTest, TwoLocatorsSpanFromTheActorToEachTarget) {
    effect_record_t r = at_actor(1);
    r.locators[1].point_kind = Battle::point_kind::target;
    // The first locator fills the position from the actor and the second the target slot from the
    // target, so one request spans both points.
    r.locators[1].slot = 1;
    r.placement_flags = Battle::placement_flag::face_cell;
    effect_record_t second_only = r;
    second_only.key = 2;
    // An indexed point kind carries the target's index on top of its base: + 1 picks targets[1]
    // and ends the repetition over the list.
    second_only.locators[1].point_kind = Battle::point_kind::indexed + 1;
    records({r, second_only});
    // The first target lies off the line to cell (3, 0), so equal orientations in both requests
    // show that the facing comes from the cell and not from the target.
    const effect_target_t targets[] = {unit(0, 2), unit(3, 0)};
    const effect_target_t actor = unit(0, 0);

    ASSERT_EQ(Battle::play_effect_on(1, actor, {3, 0, 0}, targets, 0), 2);
    for (int i = 0; i < 2; ++i) {
        const EffectRequest& q = outputs->spawns[static_cast<std::size_t>(i)].request;
        EXPECT_TRUE(near(v(q.position), actor.world));
        EXPECT_TRUE(near(v(q.target), targets[i].world));
        EXPECT_FLOAT_EQ(q.orientation[0], pi / 2) << "facing the request's cell, along +x";
    }
    outputs->spawns.clear();
    ASSERT_EQ(Battle::play_effect_on(2, actor, {3, 0, 0}, targets, 0), 1) << "only the indexed target";
    EXPECT_TRUE(near(v(outputs->spawns[0].request.target), targets[1].world));
}

TEST_F(EffectPlaybackTest, TheUpdateGroupIsTheSpawnFlagOnlyWhileSpawning) {
    // Flag 0x80 alone selects group 0. With 0x40 set as well, as in 0xC0, or with neither, the
    // group is 1.
    struct row_t {
        std::uint8_t target_flags;
        std::uint8_t group;
    } rows[] = {{0x00, 1}, {0x40, 1}, {0x80, 0}, {0xC0, 1}};
    for (const row_t& row : rows) {
        effect_record_t r = at_actor(1);
        r.target_flags = row.target_flags;
        records({r});
        outputs->spawns.clear();
        // A value that is neither expected group, so a play that left the flag alone, or failed to
        // restore it, would show.
        EffectSpawnGroup2 = 7;
        Battle::play_effect(1, unit(0, 0), 0);
        ASSERT_EQ(outputs->spawns.size(), 1u);
        EXPECT_EQ(outputs->spawns[0].group, row.group) << int(row.target_flags);
        EXPECT_EQ(EffectSpawnGroup2, 7) << "put back";
    }
    // The flag is global and outlives the test, so it goes back to 0 for those that follow.
    EffectSpawnGroup2 = 0;
}

TEST_F(EffectPlaybackTest, HandedOverEffectsLiveOnlyWithAResidentOwner) {
    effect_record_t pulse = at_actor(1);
    // This id is built in: it goes to make_pulse with the variant as its colour and does not reach
    // spawn.
    pulse.spawn_id = Battle::pulse_ring_id;
    pulse.variant = 11;
    pulse.target_flags = 0x80;  // the ordinary group
    effect_record_t plain = at_actor(2);
    records({pulse, plain});
    // Makes spawn return an effect for the plain record too; otherwise it returns null and there
    // would be one deletion to count instead of two.
    outputs->hand_over = true;

    Battle::play_effect(1, unit(0, 0), 0);
    Battle::play_effect(2, unit(0, 0), 0);
    ASSERT_EQ(outputs->pulses.size(), 1u);
    EXPECT_EQ(outputs->pulses[0].colour, 11);
    EXPECT_EQ(outputs->log->deleted, 2) << "without an owner both are gone at once";

    auto owner = std::make_shared<Battle::Effect::resident_t>();
    // With a live owner the effects are kept, so the deletion count stays at the 2 from the
    // ownerless plays.
    Battle::play_effect(1, unit(0, 0), 0, {owner, {}});
    Battle::play_effect(2, unit(0, 0), 0, {owner, {}});
    EXPECT_EQ(outputs->log->deleted, 2);
    // The command is posted once to the owner that both nodes share, which is why one colour is
    // recorded for two living effects.
    owner->post(std::make_unique<Battle::Effect::resident_t::color_t>(10));
    step();
    EXPECT_EQ(outputs->log->colours.size(), 1u) << "the first node to step takes the commands";
    owner.reset();
    // The nodes find the owner gone when they next step, and their two effects bring the count
    // from 2 to 4.
    step();
    EXPECT_EQ(outputs->log->deleted, 4);
}

TEST_F(EffectPlaybackTest, ARepeatingRecordPulsesForItsOwner) {
    effect_record_t r = at_actor(1);
    // 0xE4 is 1110 0100 in binary and its low five bits give 4. At 0.05 s a unit that makes the
    // 0.2 s interval.
    r.repeat = 0xE4;  // only the low five bits count: 4, 0.2 s
    records({r});
    Battle::play_effect(1, unit(0, 0), 0);
    EXPECT_EQ(outputs->spawns.size(), 1u) << "without an owner: once";
    auto owner = std::make_shared<Battle::Effect::resident_t>();
    Battle::play_effect(1, unit(0, 0), 0, {owner, {}});
    EXPECT_EQ(outputs->spawns.size(), 2u) << "at once";
    // Eleven steps reach 11 / 59 = 0.186 s, short of 0.2 s; the twelfth reaches 0.203 s and fires.
    for (int i = 0; i < 11; ++i) step();
    EXPECT_EQ(outputs->spawns.size(), 2u);
    step();
    EXPECT_EQ(outputs->spawns.size(), 3u) << "the 12th step of 1/59 s";
}

TEST_F(EffectPlaybackTest, ThePlayCallbackAdjustsEachRequest) {
    records({at_actor(1)});
    // The callback gets the request by reference before it is spawned, so its change shows in the
    // recorded copy. It works without an owner.
    Battle::play_effect(1, unit(0, 0), 0, {nullptr, [](EffectRequest& q) { q.variant = 42; }});
    ASSERT_EQ(outputs->spawns.size(), 1u);
    EXPECT_EQ(outputs->spawns[0].request.variant, 42);
}

TEST_F(EffectPlaybackTest, PointsAndCellsMeetAtHalfEvenLevels) {
    records({at_actor(1)});
    // x and y are in cells and are floored, so -0.5 falls into cell -1 and not 0. The height is in
    // world units of 1.25 a level: 2.5 is level 2, 1.875 is 1.5 levels and goes to 2, 0.625 is 0.5
    // and goes to 0.
    struct row_t {
        float x, y, height;
        effect_cell_t cell;
    } rows[] = {
        {2.9f, 3.1f, 2.5f, {2, 3, 2}},
        {-0.5f, 0, 1.875f, {-1, 0, 2}},  // 1.5 levels: to even
        {0, 0, 0.625f, {0, 0, 0}},       // 0.5 levels: to even
    };
    for (const row_t& row : rows) {
        outputs->spawns.clear();
        Battle::play_effect_at_point(1, row.x, row.y, row.height, 0);
        ASSERT_EQ(outputs->spawns.size(), 1u);
        // The effect is placed at the centre of the cell found, not at the exact point given.
        const vector3_t centre = Battle::cell_centre(row.cell);
        EXPECT_TRUE(near(v(outputs->spawns[0].request.position), centre)) << row.x << " " << row.height;
        // The way back must give the same cell, or conversions between points and cells would
        // drift.
        EXPECT_EQ(Battle::cell_of_point(centre), row.cell);
    }
}

// Over a running battle: a 4 by 3 field whose cell (1, 0) is water.
class EffectPlaybackBattleTest : public EffectPlaybackTest {
protected:
    void SetUp() override {
        EffectPlaybackTest::SetUp();
        core.reset();  // the battle's own core keeps the nodes
        // The terrain table is dropped so that the battle reads the small field put in next.
        orvik::Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [4, 3], [1, 0]]})")));
        auto level = battle_data_test::zero_record<orvik::Info::levelinf_t>();
        files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
        files.reload(orvik::Info::level_table());
        files.config(R"({"0": {}})");
        // Marks the configuration for loading again, so that the battle starts with the one just
        // put.
        orvik::btConfig::table().set_needs_load();
        // The system has to be installed before the battle starts. It also installs the real
        // outputs, so the recorder goes in again after the start.
        Battle::InstallBattleSystem();
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
        ASSERT_NE(Battle::current_system(), nullptr);
        Battle::EffectOutputs.install(outputs);  // over the start-up's
    }
    void TearDown() override {
        // The battle ends while the recorder is still installed and before the base class clears
        // the effect table and the scene.
        battle_test::end_test_battles();
        EffectPlaybackTest::TearDown();
    }
};

TEST_F(EffectPlaybackBattleTest, AGroundImpactActsWhereItsParameterSays) {
    // 1 acts on land, 2 on water, and 3 is tried on land, where it acts too. Cell 1 is the water
    // and cell 2 is land. An impact 0.25 above the ground still counts and one at 0.3 does not.
    struct row_t {
        float where;  // parameter 0
        std::int32_t cell_x;
        float height;
        const char16_t* cue;  // null: nothing at all
        bool dust;
    } rows[] = {
        {2, 1, 0, u"sc179b", false},  // water
        {1, 1, 0, nullptr, false},    // land only, on water
        {1, 2, 0, u"sc033", true},
        {3, 2, 0.25f, u"sc033", true},
        {1, 2, 0.3f, nullptr, false},  // too far above the ground
        {2, 2, 0, nullptr, false},     // water only, on land
    };
    for (const row_t& row : rows) {
        effect_record_t r = at_actor(1);
        r.spawn_id = Battle::ground_impact_id;
        r.param_value[0] = row.where;
        // Both locators are raised together, so the two slots of the impact share one height.
        r.locators[0].height = r.locators[1].height = row.height;
        records({r});
        outputs->cues.clear();
        outputs->dust.clear();
        Battle::play_effect(1, unit(row.cell_x, 0), 0);
        if (row.cue) {
            EXPECT_EQ(outputs->cues, std::vector<std::u16string>{row.cue}) << row.where << " at " << row.cell_x;
        } else {
            EXPECT_TRUE(outputs->cues.empty()) << row.where << " at " << row.cell_x;
        }
        ASSERT_EQ(outputs->dust.size(), row.dust ? 1u : 0u) << row.where << " at " << row.cell_x;
        // This matters for the row at height 0.25, whose dust still has to start at 0.
        if (row.dust) EXPECT_EQ(outputs->dust[0].point.y, 0) << "put down to the ground";
    }
}

TEST_F(EffectPlaybackBattleTest, GroundImpactDustDriftsFromTheFirstSlotToTheSecond) {
    effect_record_t r = at_actor(1);
    r.spawn_id = Battle::ground_impact_id;
    r.param_value[0] = 1;
    r.param_kind[1] = 0;
    // The second parameter is the drift length in cells. From cell 2 to cell 3 the direction is
    // (1, 0, 0), and 2 cells of 5 units make (10, 0, 0), whatever the distance between the slots.
    r.param_value[1] = 2;
    r.locators[1].point_kind = Battle::point_kind::target;
    r.locators[1].slot = 1;
    effect_record_t same = r;
    same.key = 2;
    // Both slots now hold the actor's point, so the difference has length zero and there is no
    // direction to normalise.
    same.locators[1].point_kind = Battle::point_kind::actor;
    records({r, same});
    const effect_target_t target = unit(3, 0);
    Battle::play_effect_on(1, unit(2, 0), {3, 0, 0}, std::span(&target, 1), 0);
    ASSERT_EQ(outputs->dust.size(), 1u);
    ASSERT_TRUE(outputs->dust[0].drift.has_value());
    EXPECT_TRUE(near(*outputs->dust[0].drift, {10, 0, 0})) << "unit direction times 2 cells";

    Battle::play_effect_on(2, unit(2, 0), {3, 0, 0}, std::span(&target, 1), 0);
    ASSERT_EQ(outputs->dust.size(), 2u);
    ASSERT_TRUE(outputs->dust[1].drift.has_value());
    EXPECT_EQ(*outputs->dust[1].drift, (vector3_t{0, 0, 0})) << "coinciding slots drift nowhere, not NaN";
}

TEST_F(EffectPlaybackBattleTest, ACameraFocusMovesTheBattleCamera) {
    effect_record_t r = at_actor(1);
    r.spawn_id = Battle::camera_focus_id;
    r.param_value[0] = 120;
    effect_record_t defaults = r;
    defaults.key = 2;
    // A NaN distance falls back to the camera's source values, which also undoes the zoom limit
    // the first record set.
    defaults.param_value[0] = nan;
    records({r, defaults});
    orvik::core::environment_block_t& block = Battle::current_system()->camera_3d()->block();

    Battle::play_effect(1, unit(2, 1), 0);
    ASSERT_TRUE(block.target_camera);
    const auto& target = *block.target_camera;
    // Cell (2, 1) has its centre at x 12.5 and z -7.5 on the ground.
    EXPECT_TRUE(near({target.x, target.y, target.z}, {12.5f, 5, -7.5f})) << "the point raised by 5";
    EXPECT_EQ(target.distance, 120);
    // The lower zoom limit is set to the focus distance as well.
    EXPECT_EQ(block.current.camera_zoom_min, 120);

    Battle::play_effect(2, unit(2, 1), 0);
    EXPECT_EQ(block.target_camera->distance, block.source.camera.distance);
    EXPECT_EQ(block.current.camera_zoom_max, block.source.camera_zoom_max);
    EXPECT_TRUE(outputs->spawns.empty()) << "built-ins never reach the dispatcher";
}

TEST_F(EffectPlaybackBattleTest, AnOrdinaryPulseStandsStillWhileTheLayerHoldsTime) {
    effect_record_t ordinary = at_actor(1);
    ordinary.repeat = 1;
    // 0x80 puts this pulse into group 0, which follows the layer's time. The other record keeps
    // its default flags and so group 1, which goes on in real time.
    ordinary.target_flags = 0x80;
    effect_record_t real_time = at_actor(2);
    real_time.repeat = 1;
    records({ordinary, real_time});
    auto owner = std::make_shared<Battle::Effect::resident_t>();
    Battle::play_effect(1, unit(0, 0), 0, {owner, {}});
    Battle::play_effect(2, unit(0, 0), 0, {owner, {}});
    // Both records play at once when started, so later counts build on 2.
    ASSERT_EQ(outputs->spawns.size(), 2u);
    auto hold = std::make_shared<int>(0);
    Battle::current_system()->has_3d()->layer->set_effect_pause_token(hold);
    orvik::inputter::state_t s;
    s.running = true;
    // Longer than the 0.05 s interval of a repeat of 1, so a single walk makes a pulse that is
    // running due.
    s.elapsed = 0.06;
    Battle::current_system()->advancer_container().walk_sorted(s);
    ASSERT_EQ(outputs->spawns.size(), 3u) << "only the real-time pulse";
    EXPECT_EQ(outputs->spawns[2].group, 1);
    // Dropping the last owner of the token ends the hold. The next walk fires both pulses, taking
    // the count from 3 to 5.
    hold.reset();
    Battle::current_system()->advancer_container().walk_sorted(s);
    EXPECT_EQ(outputs->spawns.size(), 5u);
}

// The field inversion, once what it waits for is over, holds the layer's
// time and inversion and silences the music; the second one made while the
// first lives shares the layer's objects. Let go, all of it comes back.
TEST_F(EffectPlaybackBattleTest, TheFieldInversionHoldsTheLayersTimeWhileItLives) {
    orvik::core::has_3d_t::implement_t& layer = *Battle::current_system()->has_3d()->layer;
    // A known music number, so that the value read at the end shows it was put back.
    SetScriptVar("MusicNo", 4);
    orvik::inputter::state_t s;
    s.running = true;
    s.elapsed = 0.06;
    auto field = orvik::UI::make_invert_field();
    auto motion = std::make_shared<int>(0);
    // The field waits while this object lives, so the list must not own it: the test's reset has
    // to be what ends the wait.
    field->wait_for.push_back(motion);
    field->advance(s);
    EXPECT_FALSE(layer.holds_time()) << "waiting for the motion";
    motion.reset();
    field->advance(s);
    ASSERT_EQ(field->effects.size(), 3u);
    EXPECT_TRUE(layer.holds_time());
    EXPECT_FALSE(field->attached()) << "done advancing";
    // Made without anything to wait for, so a single advance is enough to start it.
    auto second = orvik::UI::make_invert_field();
    second->advance(s);
    ASSERT_EQ(second->effects.size(), 3u);
    EXPECT_EQ(second->effects[0], field->effects[0]) << "the same inversion";
    EXPECT_EQ(second->effects[1], field->effects[1]) << "the same time marker";
    second.reset();
    EXPECT_TRUE(layer.holds_time()) << "the first still holds it";
    // The field has left its advancing list, so this was the last owner of the shared objects, and
    // releasing it lets the layer's time run again.
    field.reset();
    EXPECT_FALSE(layer.holds_time());
    EXPECT_EQ(GetScriptVar("MusicNo"), 4) << "the music is back";
    // Script variables are global, so the one set here is removed.
    EraseScriptVar("MusicNo");
}

// The battle's own start-up installs the real outputs: a pulse ring of a
// resident owner is a pulse in the effect table until the battle ends.
TEST_F(EffectPlaybackBattleTest, TheStartUpsOutputsMakeARealPulseRing) {
    // Takes out the recorder that set-up installed; installing the system again then brings in the
    // real outputs while the battle keeps running.
    Battle::EffectOutputs.uninstall();
    Battle::InstallBattleSystem();
    effect_record_t r = at_actor(1);
    r.spawn_id = Battle::pulse_ring_id;
    r.variant = 10;
    records({r});
    auto owner = std::make_shared<Battle::Effect::resident_t>();
    Battle::play_effect(1, unit(1, 1), 0, {owner, {}});
    efEffect::CPulse* pulse = nullptr;
    // The table holds effects of several types, so the pulse is found by its dynamic type.
    for (CEffect* e : Effects().entries)
        if (auto* p = dynamic_cast<efEffect::CPulse*>(e)) pulse = p;
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->colour_code, 10);
    EXPECT_EQ(pulse->update_mask, 2) << "group 1 + 1";
    // Column 1 has its centre at (1 + 0.5) * 5 = 7.5.
    EXPECT_FLOAT_EQ(pulse->position[0], 7.5f);

    // The owner is still alive here, so it is the battle's end that removes the pulse. The pointer
    // found above dangles from now on, and the table is searched afresh.
    battle_test::end_test_battles();
    for (CEffect* e : Effects().entries) EXPECT_EQ(dynamic_cast<efEffect::CPulse*>(e), nullptr);
}

}  // namespace
