// The rows of the hit bursts, the ring charge, the shock rings, the
// falling ball circles and the coloured uppers: what each id builds
// (pictures, colours, layers, sizes, delays) and the cues it asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <algorithm>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/skills/upper_storm.h"

namespace {

using effects_test::made_t;

// Spawns catalogue rows by id and compares what they leave in the log of made sprites and models,
// the cue list and the effect list with expected values. One table-driven test checks pictures,
// colours, layers and cues for many ids, and the tests after it check timing and placement for a
// few of them. A delayed sprite carries a negative time, so its delay is read as minus that time.
// The log, the cues and the effects build up across spawns, so a loop over ids has to clear what
// it counts before each one.
class TableRowsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"hit1", "hit2", "ball_02", "shine_00", "effect06"});
    }
    // The three coordinates differ, so a row that swaps axes or ignores the point does not pass by
    // chance.
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale) { return request_at(id, at, scale); }
};

// A group of what a row makes: sprites (or ring models) of one picture,
// colour and layer, and how many.
struct group_t {
    const char* texture;
    // Alpha is in the top byte: 0x64000000 is a half-clear black, not an empty colour.
    std::uint32_t colour;
    std::int32_t kind;
    // A count of 0 states that the group must be absent, as with the second "hit2" colour of id
    // 606, which 607 does make.
    std::size_t count;
};
struct row_case_t {
    std::int32_t id;
    std::int32_t variant;
    // Goes into param_b, which picks the entry for id 572. The value 3e9 is there because it does
    // not fit a 32-bit integer, so converting it before the range check would be undefined.
    float b;
    // Only the listed groups are counted; a sprite that matches none of them goes unnoticed, so a
    // new picture in a row needs its own group here.
    std::vector<group_t> groups;
    // Compared as a whole and in order, so an empty list means that the row asks for no cue.
    std::vector<std::string> cues;
    // Zero can mean "none" because even the black upper of id 85 is 0xC8000000, which is not zero.
    std::uint32_t upper = 0;  // the colour of the one upper, 0 for none
};

std::size_t count_of(const std::vector<made_t>& log, const group_t& g) {
    std::size_t n = 0;
    // Each comparison chain adds 1 or 0. All three values must match exactly, so the same picture
    // in another layer belongs to another group.
    for (const made_t& m : log) n += m.texture == g.texture && m.color == g.colour && m.kind == g.kind;
    return n;
}

// A NaN compares false with every bound, so a check such as b < 0 or b > 7 would let it through;
// its row expects entry 0 all the same.
const float nan = std::numeric_limits<float>::quiet_NaN();

// One row a case, at scale 2 with A = 0.5.
const std::vector<row_case_t> row_cases = {
    {6, 3, 0, {{"circle_11", 0x5064FA14u, 5, 4}, {"circle_04", 0x64FFFFFFu, 5, 2}}, {}},
    {6, 9, 0, {{"circle_11", 0x64FFFFFFu, 5, 4}}, {}},
    {139, 0, 0, {{"smoke", 0xA0F0F0F0u, 2, 2}}, {}},
    {320, 0, 0, {{"effect06", 0x4664FA14u, 5, 8}}, {"ef70z2", "ef933"}},
    {373, 0, 0, {{"hit2", 0xC8FFFFFFu, 5, 12}, {"circle_30", 0x64FFFFFFu, 5, 2}}, {"sc015"}},
    {437, 0, 0, {{"hit2", 0xC8C86496u, 5, 12}, {"hit2", 0xF028143Cu, 5, 12}, {"shine_00", 0xC8C86496u, 5, 2},
                 {"circle_11", 0x78643296u, 5, 2}}, {}},
    {606, 0, 0, {{"hit2", 0xC83232C8u, 5, 12}, {"hit2", 0xF03232C8u, 5, 0}, {"shine_00", 0xC86464C8u, 5, 2},
                 {"circle_11", 0x786464C8u, 5, 1}}, {}},
    {607, 0, 0, {{"hit2", 0xC86464C8u, 5, 12}, {"hit2", 0xF03232C8u, 5, 12}, {"shine_00", 0xC86464C8u, 5, 2},
                 {"circle_11", 0x786464C8u, 5, 2}}, {}},
    {635, 0, 0, {{"hit2", 0xC832C832u, 5, 12}, {"shine_00", 0xC864FA14u, 5, 2}, {"circle_11", 0x7864FA14u, 5, 1}},
     {}},
    {636, 0, 0, {{"hit2", 0xC864FA14u, 5, 12}, {"hit2", 0xF032C832u, 5, 12}, {"shine_00", 0xC864FA14u, 5, 2},
                 {"circle_11", 0x7864FA14u, 5, 2}}, {}},
    {454, 0, 0, {{"ball_03", 0x8C32C832u, 5, 1}, {"hit1", 0xC832C832u, 5, 1}, {"hit2", 0x6432C832u, 5, 2},
                 {"ball_03", 0x8C64FA14u, 5, 8}, {"hit2", 0xF0145014u, 5, 12}, {"circle_11", 0x6432C832u, 5, 2}},
     {"sb021"}},
    {455, 0, 0, {{"ball_03", 0xA0C85032u, 5, 5}, {"hit1", 0xDCC85032u, 5, 5}, {"ball_03", 0x8CC86432u, 5, 40},
                 {"circle_11", 0x6EC85032u, 5, 5}}, {"sb020", "sb020", "sb020", "sb020", "sb020"}},
    {461, 3, 0, {{"ball_03", 0xC864FA14u, 5, 16}, {"circle_11", 0x78145014u, 5, 2}, {"hit2", 0xF0145014u, 5, 12}},
     {}},
    {461, 0, 0, {{"ball_03", 0xC8C86432u, 5, 16}, {"circle_11", 0x78C83232u, 5, 2}, {"hit2", 0xF0C83232u, 5, 12}},
     {}},
    {504, 0, 0, {{"ball_03", 0xC86464C8u, 5, 16}, {"hit2", 0xC86464C8u, 5, 0}}, {}},
    {505, 0, 0, {{"ball_03", 0xC8C86432u, 5, 16}, {"hit2", 0xC8C86432u, 5, 12}}, {"sb005"}},
    {506, 0, 0, {{"ball_03", 0xC86464C8u, 5, 16}, {"hit2", 0xC86464C8u, 5, 12}}, {"sb005"}},
    {568, 0, 0, {{"ball_02", 0x3CC85032u, 5, 10}}, {}},
    {570, 0, 0, {{"ball_02", 0x506464C8u, 5, 10}}, {}},
    {571, 0, 0, {{"ball_02", 0x643232C8u, 2, 10}, {"ball_02", 0x1E3232C8u, 5, 10}}, {}},
    {572, 0, 3, {{"ball_02", 0x78643296u, 5, 10}}, {}},
    {572, 0, 5.9f, {{"ball_02", 0x64000000u, 2, 10}}, {}},
    {572, 0, 7, {{"ball_02", 0x78C85032u, 5, 10}}, {}},
    // B outside 0 to 7, or NaN, takes entry 0.
    {572, 0, 8, {{"ball_02", 0, 5, 10}}, {}},
    {572, 0, -1, {{"ball_02", 0, 5, 10}}, {}},
    {572, 0, nan, {{"ball_02", 0, 5, 10}}, {}},
    {572, 0, 3e9f, {{"ball_02", 0, 5, 10}}, {}},
    {682, 2, 0, {{"ball_02", 0x503232C8u, 5, 10}}, {}},
    {682, 12, 0, {{"ball_02", 0x3C000000u, 2, 10}}, {}},
    {682, 8, 0, {{"ball_02", 0x32FFFFFFu, 5, 10}}, {}},
    {42, 0, 0, {}, {"ef064", "ef109", "ef802"}, 0xC8C83232u},
    {43, 0, 0, {}, {"ef064", "ef109", "ef802"}, 0xC8643296u},
    {44, 0, 0, {}, {"ef064", "ef109", "ef802"}, 0xC83232C8u},
    {85, 0, 0, {}, {"ef064", "ef109", "ef802"}, 0xC8000000u},
};

TEST_F(TableRowsTest, EachRowMakesItsGroupsInItsColoursWithItsCues) {
    for (const row_case_t& c : row_cases) {
        // The checks below share their lines between all rows, so the trace is what tells which
        // row failed.
        SCOPED_TRACE(testing::Message() << "id " << c.id << " V " << c.variant << " B " << c.b);
        RunClearEffects();
        // RunClearEffects leaves the cue list alone, so without this the cues of earlier rows
        // would be compared too.
        cues.clear();
        EffectRequest r = request(c.id, 2);
        r.variant = c.variant;
        r.param_a = 0.5f;
        r.param_b = c.b;
        EXPECT_TRUE(EffectRowFilled(c.id));
        // Null is the expected result: these rows hand no effect back, and what they built is
        // found through the log and the effect list.
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto log = made_log();
        for (const group_t& g : c.groups)
            EXPECT_EQ(count_of(log, g), g.count) << g.texture << " " << std::hex << g.colour << " kind " << g.kind;
        EXPECT_EQ(cue_names(), c.cues);
        const auto uppers = registered<efEffect::CUpper>();
        // This must stop the test before uppers[0] is read from an empty list. As an ASSERT it
        // also ends the loop, so later rows are not run.
        ASSERT_EQ(uppers.size(), c.upper ? 1u : 0u);
        if (c.upper) {
            EXPECT_EQ(uppers[0]->colour, c.upper);
            EXPECT_FLOAT_EQ(uppers[0]->size, 2);
            EXPECT_EQ(uppers[0]->layer, 5);
        }
    }
}

// Id 6 runs its rings and ray charge twice, 0.1 s apart, the second ring
// of each pass 0.08 s behind the first; the charge is 40 long whatever the
// scale.
TEST_F(TableRowsTest, TheRingChargeRunsTwoPassesATenthApart) {
    (void)SpawnEffectById(request(6, 5));
    std::vector<double> rings;
    for (const made_t& m : made_log())
        if (m.texture == "circle_11") rings.push_back(-m.time);
    std::sort(rings.begin(), rings.end());
    ASSERT_EQ(rings.size(), 4u);
    // Pass p and ring r start at 0.1 p + 0.08 r, so the last one is at 0.1 + 0.08 = 0.18 s.
    const double expected[4] = {0, 0.08, 0.1, 0.18};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rings[i], expected[i], 1e-9);
    const auto charges = registered<efEffect::CConcentrate>();
    ASSERT_EQ(charges.size(), 2u);
    std::vector<double> times = {charges[0]->time, charges[1]->time};
    // Ascending order puts the later charge first, as its clock is the more negative one.
    std::sort(times.begin(), times.end());
    EXPECT_NEAR(times[0], -0.1, 1e-9);
    EXPECT_NEAR(times[1], 0, 1e-9);
    for (const auto* c : charges) {
        EXPECT_FLOAT_EQ(c->length, 40);
        EXPECT_EQ(c->colour, 0x786464C8u);
    }
}

// Id 320's eight shock rings follow 0.07 s apart, three scales wide.
TEST_F(TableRowsTest, TheShockRingsFollowEachOtherBySeventyMilliseconds) {
    (void)SpawnEffectById(request(320, 2));
    std::vector<double> delays;
    for (const made_t& m : made_log())
        if (m.model) {
            delays.push_back(-m.time);
            EXPECT_FLOAT_EQ(m.size_target[0], 6) << "outer radius 3 S";
        }
    // Sorted, the k-th delay can be compared with 0.07 k whatever order the rings were made in;
    // the eighth starts at 0.49 s.
    std::sort(delays.begin(), delays.end());
    ASSERT_EQ(delays.size(), 8u);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(delays[k], 0.07 * k, 1e-9);
}

// Id 455's five hits: the first at P, the others a scale away, each 0.07 s
// after the last, with its cue as late.
TEST_F(TableRowsTest, TheFiveHitsSpreadAScaleAwayInTime) {
    (void)SpawnEffectById(request(455, 2));
    std::vector<made_t> flashes;
    for (const made_t& m : made_log())
        if (m.texture == "ball_03" && m.color == 0xA0C85032u) flashes.push_back(m);
    ASSERT_EQ(flashes.size(), 5u);
    // Clocks run from 0 down to -0.28, so descending order gives the flashes in the order they
    // start, and index k matches both the delay and the first hit at P.
    std::sort(flashes.begin(), flashes.end(), [](const made_t& x, const made_t& y) { return x.time > y.time; });
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(flashes[k].time, -0.07 * k, 1e-9);
        const float d = std::hypot(flashes[k].position[0] - at[0], flashes[k].position[1] - at[1],
                                   flashes[k].position[2] - at[2]);
        EXPECT_NEAR(d, k == 0 ? 0 : 2, 1e-4);
        // Guards the index below. The cues are not sorted, so they must have been asked for in
        // order of delay.
        ASSERT_EQ(cues.size(), 5u);
        EXPECT_NEAR(cues[k].delay, 0.07 * k, 1e-9);
    }
}

// The falling balls stand on the circle of radius S about P (571's 0.6
// higher), sized by A.
TEST_F(TableRowsTest, TheFallingBallsStandOnTheCircleOfTheScale) {
    // Id 571 is the odd one: it makes ten balls in each of two layers, hence 20 entries and the
    // raised height.
    for (const std::int32_t id : {568, 571, 682}) {
        SCOPED_TRACE(id);
        RunClearEffects();
        EffectRequest r = request(id, 3);
        r.param_a = 2;
        (void)SpawnEffectById(r);
        const auto log = made_log();
        ASSERT_EQ(log.size(), id == 571 ? 20u : 10u);
        for (const made_t& m : log) {
            // Only x and z are measured, so the circle lies flat and the height is checked on its
            // own.
            EXPECT_NEAR(std::hypot(m.position[0] - at[0], m.position[2] - at[2]), 3, 1e-4);
            EXPECT_FLOAT_EQ(m.position[1], at[1] + (id == 571 ? 0.6f : 0));
            // With A = 2 the sizes lie between 0.8 A = 1.6 and A = 2.0. They are checked as a
            // range, since the balls need not be equal.
            EXPECT_GE(m.size[0], 1.6f);
            EXPECT_LE(m.size[0], 2.0f);
        }
    }
}

}  // namespace
