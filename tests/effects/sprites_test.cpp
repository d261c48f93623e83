// Effect sprites: the tracks a billboard runs and when it ends, the frame
// picker of sheet animations, the projected and screen quads, the world
// quads' orientation rules and the triangle's corners.
#include "effects/engine/sprites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/screen_context.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/graphics_services.h"

namespace {

namespace math = platform::math;

constexpr float pi = std::numbers::pi_v<float>;
// Left, top, right and bottom in texture coordinates. Corner checks can then expect plain 0 and 1.
constexpr float whole[4] = {0, 0, 1, 1};

// w and h end up as half extents: in the billboard test a w of 3 at depth 3 gives a quad 20 pixels
// wide, 10 on each side of the centre.
SpriteInit make_init(float x, float y, float z, float w, float h, std::uint32_t colour) {
    SpriteInit init;
    const float position[3] = {x, y, z}, size[2] = {w, h};
    SpriteInit::Make(init, position, size, colour, whole, 0);
    return init;
}

// A projection with the near plane at depth 1: clip = (x, y, z - 1, z), on
// a 128 x 72 viewport at the origin, 10 pixels per unit at depth 1.
void set_test_context() {
    // A reference to the one shared context, so the assignments below change what the sprites read
    // when they build vertices.
    ScreenContext::context_t& c = ScreenContext::Context();
    // Starting from a default context drops fog or matrix changes an earlier test made.
    c = ScreenContext::context_t{};
    math::matrix_t m = math::matrix_t::identity();
    // Points multiply as row vectors, so row 2, column 3 copies z into w, and row 3, column 2 adds
    // -1 to clip z. A point at depth 3 becomes (x, y, 2, 3).
    m.m[2][3] = 1;
    m.m[3][3] = 0;
    m.m[3][2] = -1;
    c.view_projection = m;
    c.half_width = 64;
    c.half_height = 36;
    // Screen x is (clip x / w + 1) * 64, so clip x 0 lands on pixel 64, and x = 1 at depth 3 lands
    // on 64 + 64 / 3.
    c.offset_x = c.offset_y = 1;
    // Billboard half extents are multiplied by scale / w: 3 units at w = 3 give 3 * 10 / 3 = 10
    // pixels.
    c.scale = 10;
}

// Tests that project need the context filled before each case. The plain TEST cases further down
// use no projection and go without this fixture.
class SpriteBuildTest : public ::testing::Test {
protected:
    void SetUp() override { set_test_context(); }
    // The context outlives the test, so it goes back to its defaults instead of leaving this
    // projection to later tests.
    void TearDown() override { ScreenContext::Context() = ScreenContext::context_t{}; }
};

// ---------------------------------------------------------------- tracks

TEST(BillboardUpdate, AllTracksNoneKeepsTheBaseAndEndsExactlyAtTheDuration) {
    // The base alpha is taken from the top byte of the colour: 0x80 is 128, stored as 128 / 255.
    CBillboard b(make_init(1, 2, 3, 4, 5, 0x80FF0000u), 0.5, 3);
    EXPECT_FLOAT_EQ(b.base_alpha, 128 / 255.0f);
    EXPECT_EQ(b.update_mask, 1);
    EXPECT_EQ(b.draw_mask, 1);
    EXPECT_EQ(b.depth_test, 1);
    // The tests place the clock by hand and pass a dt of 0, so Update judges the time as it
    // stands. Just under 0.5 the sprite lives on.
    b.time = 0.49999;
    EXPECT_TRUE(b.Update(0));
    EXPECT_EQ(b.position[2], 3.0f);
    EXPECT_EQ(b.color, 0x80FF0000u);
    // Reaching the duration exactly already ends the sprite; false is the signal for that.
    b.time = 0.5;
    EXPECT_FALSE(b.Update(0));
}

TEST(BillboardUpdate, NewSpritesJoinUpdateGroupTwoWhileItIsSet) {
    // The switch is global and read while the sprite is constructed, so it must be set before the
    // constructor runs.
    EffectSpawnGroup2 = 1;
    CBillboard b(make_init(0, 0, 0, 1, 1, 0), 1, 0);
    // Reset before the check, so that a failing expectation cannot leave later sprites joining
    // group two.
    EffectSpawnGroup2 = 0;
    EXPECT_EQ(b.update_mask, 2);
}

TEST(BillboardUpdate, TracksRunFromTheBaseWithTheAlphaTrackAfterTheColourTrack) {
    // With a duration of 2 and the clock at 1, each linear track below stands at u = 0.5, halfway
    // between its base and its first value.
    CBillboard b(make_init(0, 0, 0, 1, 1, 0xFF000000u), 2, 3);
    b.position_track.interpolator = TrackLerp3;
    b.position_track.curve = EaseLinear;
    // From the base x of 0 toward 10, halfway is 5. The other two components keep a target equal
    // to their base of 0.
    b.position_track.first[0] = 10;
    b.size_track.interpolator = TrackLerp2;
    b.size_track.curve = EaseLinear;
    // The base size is 1 and the target 3, so halfway gives 2.
    b.size_track.first[0] = b.size_track.first[1] = 3;
    b.rotation_track.interpolator = TrackLerp1;
    b.rotation_track.curve = EaseLinear;
    b.rotation_track.first[0] = 4;
    // Colour toward opaque red; the alpha track then toward 0 from the
    // base alpha 1, replacing the alpha byte the colour track wrote.
    b.color_track.interpolator = TrackColorLerp;
    b.color_track.curve = EaseLinear;
    const float red[4] = {1, 0, 0, 1};
    // The colour target is four floats in the order red, green, blue, alpha, unlike the packed
    // ARGB word of the sprite's colour.
    std::memcpy(b.color_track.first, red, sizeof red);
    b.alpha_track.interpolator = TrackLerp1;
    b.alpha_track.curve = EaseLinear;
    b.alpha_track.first[0] = 0;
    b.rect_track.interpolator = TrackLerp4;
    b.rect_track.curve = EaseLinear;
    const float half[4] = {0.5f, 0.5f, 1, 1};
    // The left edge moves from 0 to 0.5, so 0.25 is expected at the middle; right and bottom
    // already stand at their targets.
    std::memcpy(b.rect_track.first, half, sizeof half);

    b.time = 1;
    ASSERT_TRUE(b.Update(0));
    b.time = 1;  // run again: from the base, not from the last values
    ASSERT_TRUE(b.Update(0));
    EXPECT_FLOAT_EQ(b.position[0], 5);
    EXPECT_FLOAT_EQ(b.size[1], 2);
    EXPECT_FLOAT_EQ(b.rotation, 2);
    EXPECT_FLOAT_EQ(b.rect[0], 0.25f);
    // Red 0.5 * 255 truncated; alpha 0.5 from the alpha track, not 1.
    EXPECT_EQ(b.color, 0x7F7F0000u);
}

// A lob from the origin to (10, 2, 0) raised by 4: it comes down through
// height 0 at u = 1.125.
void set_lob(CBillboard& b) {
    // The heights expected below fit y = 2u + 16u(1 - u): the straight climb to 2 plus a parabola
    // that peaks at the lift of 4. That is 18u - 16u squared, which is 0 at u = 18 / 16 = 1.125.
    b.position_track.interpolator = TrackArc3;
    const float to[3] = {10, 2, 0}, lift[3] = {0, 4, 0};
    std::memcpy(b.position_track.first, to, sizeof to);
    std::memcpy(b.position_track.second, lift, sizeof lift);
}

TEST(BillboardUpdate, AContinuedPositionTrackKeepsTheSpriteFlyingUntilTheGround) {
    CBillboard b(make_init(0, 0, 0, 1, 1, 0xFFFFFFFFu), 1, 3);
    set_lob(b);
    b.size_track.interpolator = TrackLerp2;
    b.size_track.curve = EaseLinear;
    b.size_track.first[0] = b.size_track.first[1] = 5;
    // Bit 0x2 belongs to the position track. It lets that one track run on past u = 1, while the
    // size track has no bit.
    b.continuation = 0x2;

    // At u = 1.1 the height is 19.8 - 19.36 = 0.44, still above 0, and x has gone on to 11.
    b.time = 1.1;
    EXPECT_TRUE(b.Update(0)) << "still above the ground past the duration";
    EXPECT_GT(b.position[1], 0.0f);
    EXPECT_GT(b.position[0], 10.0f);
    // This is the first update and it comes after the duration, so the size track has not run at
    // all and the size is still the one built, not 5.
    EXPECT_EQ(b.size[0], 1.0f) << "a track without its bit stops at the duration";
    // At u = 1.15 the height is 20.7 - 21.16 = -0.46. Falling below 0 ends the flight and clears
    // the continuation bit.
    b.time = 1.15;
    EXPECT_FALSE(b.Update(0));
    EXPECT_EQ(b.continuation, 0u);

    // The same lob without the bit is still at height 2 when u reaches 1, yet it ends there: the
    // ground check matters just to continued tracks.
    CBillboard plain(make_init(0, 0, 0, 1, 1, 0xFFFFFFFFu), 1, 3);
    set_lob(plain);
    plain.time = 1.0;
    EXPECT_FALSE(plain.Update(0)) << "no bit: ends at the duration";
}

// ---------------------------------------------------------------- afterimages

class AfterimageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Managers and their sprites are global, so each test begins with none and counts just its
        // own.
        RunClearEffects();
        // All bits set, so sprites of either update group are advanced.
        EffectUpdateMask = -1;
    }
    // Removes the sprites a failed assertion may have left in the managers.
    void TearDown() override { RunClearEffects(); }

    // The sprites of the kind's manager other than `except`.
    static std::vector<CBillboard*> others(std::int32_t kind, const CBillboard* except) {
        // A kind without live sprites has no manager, so the pointer is checked first. Slots in
        // the sprite list can be null as well.
        std::vector<CBillboard*> found;
        if (CVertexMgr* m = SpriteManagers()[static_cast<std::size_t>(kind)])
            for (CBillboard* s : m->sprites)
                if (s && s != except) found.push_back(s);
        return found;
    }
};

// A flight from x = 0 to x = 10 over 1 s, fading out.
CBBAfter* make_flier(std::int32_t kind) {
    // Allocated on the heap because the sprite manager takes it over once AddSprite returns it;
    // the test does not delete it.
    auto* flier = new CBBAfter(make_init(0, 0, 0, 1, 1, 0xFFFFFFFFu), 1, kind);
    flier->position_track.interpolator = TrackLerp3;
    flier->position_track.curve = EaseLinear;
    flier->position_track.first[0] = 10;
    flier->alpha_track.interpolator = TrackLerp1;
    flier->alpha_track.curve = EaseLinear;
    flier->alpha_track.first[0] = 0;
    return flier;
}

TEST_F(AfterimageTest, LeavesACopyEveryTenthOfASecondWhereTheSpriteWas) {
    CBBAfter* flier = make_flier(3);
    auto* texture = new graphics::D3DTexture;
    flier->SetTexture(texture);
    // Drops the reference the test got from creating the texture. The sprite's own is then the one
    // left, which makes the count below readable.
    texture->Release();
    // AddSprite hands the sprite back when a manager took it, so this also proves the
    // registration.
    ASSERT_EQ(CVertexMgr::AddSprite(flier), flier);
    // Its copies last 0.5 s.
    CBBAfter* short_lived = make_flier(4);
    short_lived->after_duration = 0.5;
    ASSERT_EQ(CVertexMgr::AddSprite(short_lived), short_lived);

    // The manager's first update runs with dt 0, so 96 steps move the clock 95 times: 0.95 s,
    // halfway between two afterimages.
    for (int step = 0; step < 96; ++step) RunEffectUpdates(0.01);  // to 0.95 s
    std::vector<CBillboard*> copies = others(3, flier);
    ASSERT_EQ(copies.size(), 9u) << "one at each tenth so far";
    // One reference for the flier and one for each of its nine copies.
    EXPECT_EQ(texture->reference_count, 10) << "each copy holds the texture";
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const CBillboard* c = copies[i];
        SCOPED_TRACE(i);
        // The flier covers 10 units in 1 s, so the copy of 0.1 s stands at x = 1. The tolerance of
        // 0.15 allows for one step of 0.01 s, which is 0.1 units.
        EXPECT_NEAR(c->position[0], float(i + 1), 0.15) << "where the sprite was at its spawn";
        // The copy must not inherit the flight, or it would travel along instead of marking a
        // place.
        EXPECT_EQ(c->position_track.interpolator, &TrackNone);
        EXPECT_EQ(c->duration, 1.0);
        EXPECT_EQ(c->flags & CBillboard::kept_by_owner, 0u);
        // Without a continuation bit the copy ends at its own duration, whatever the flier was set
        // to.
        EXPECT_EQ(c->continuation, 0u);
        // Its alpha runs again from the start, over 1 s.
        EXPECT_NEAR(double(c->color >> 24), (1 - c->time) * 255, 1.5);
        // Copies are listed oldest first: the first was left at 0.1 s and is 0.85 s old, the ninth
        // 0.05 s.
        EXPECT_NEAR(c->time, 0.95 - 0.1 * double(i + 1), 0.02);
    }
    EXPECT_EQ(short_lived->duration, 1.0) << "its own duration is kept";
    const std::vector<CBillboard*> short_copies = others(4, short_lived);
    // At 0.95 s the copy of 0.4 s would be 0.55 s old and has ended; those of 0.5, 0.6, 0.7, 0.8
    // and 0.9 s are under 0.5 s old.
    ASSERT_EQ(short_copies.size(), 5u) << "those from 0.5 s on";
    for (const CBillboard* c : short_copies) EXPECT_EQ(c->duration, 0.5);

    // This runs to 2.05 s. The fliers end at 1 s and a copy left at the very end lasts until 2 s,
    // so the managers have emptied and been removed.
    for (int step = 0; step < 110; ++step) RunEffectUpdates(0.01);
    EXPECT_EQ(SpriteManagers()[3], nullptr) << "all gone";
    EXPECT_EQ(SpriteManagers()[4], nullptr);
}

TEST_F(AfterimageTest, ACopyNoManagerTakesIsNotLeft) {
    // Kind 16 has no sprite manager.
    CBBAfter logic_only(make_init(0, 0, 0, 1, 1, 0xFFFFFFFFu), 1, effect_kind_logic);
    auto* texture = new graphics::D3DTexture;
    logic_only.SetTexture(texture);
    texture->Release();
    // Clock 0.1 with a dt of 0.05 means the last update was at 0.05 s, so this one crosses the
    // first tenth.
    logic_only.time = 0.1;
    EXPECT_TRUE(logic_only.Update(0.05));
    // Copying a sprite adds a texture reference, so a copy that was not deleted would leave the
    // count at 2.
    EXPECT_EQ(texture->reference_count, 1) << "the copy was deleted with its reference";

    // With a dt of 0.2 up to 0.3 s, an interval of a tenth would be crossed. An interval of 0 must
    // switch the copies off and still let Update return.
    logic_only.interval = 0;  // no afterimages at all
    logic_only.time = 0.3;
    EXPECT_TRUE(logic_only.Update(0.2));
}

// ---------------------------------------------------------------- frame animations

TEST(SpriteAnimFrame, PicksFramesByCurveModeAndCount) {
    // Within the first period the expected frames fit u * (count + 1), truncated and capped at
    // count - 1. With four frames 0.39 gives 1.95, so 1, and 1.0 gives 5, capped to 3.
    SpriteAnim four;
    four.mode = 2;
    four.count = 4;
    four.period = 1;
    SpriteAnim loop = four;
    // Mode 1 starts over after the period. The later passes divide time differently from the
    // first: 0.5 s shows frame 2, but 0.5 s into the second pass shows frame 1.
    loop.mode = 1;
    SpriteAnim back = four;
    // Past the period, mode 2 holds the last frame and mode 1 loops; mode 0 and unknown modes such
    // as 7 fall back to the first frame.
    back.mode = 0;
    SpriteAnim other = four;
    other.mode = 7;
    SpriteAnim offset = four;
    // The first frame is added after the cap, so holding gives 2 + 3 = 5 although the count is 4.
    offset.first = 2;
    SpriteAnim slow = four;
    slow.period = 2;
    SpriteAnim no_period = four;
    // A period of 0 cannot be divided by, and a negative one would run the clock backwards; both
    // give frame 0.
    no_period.period = 0;
    SpriteAnim negative_period = four;
    negative_period.period = -1;
    SpriteAnim no_frames = four;
    no_frames.count = 0;
    SpriteAnim falling = four;
    // The curve's result can leave the range 0 to 1. A negative value must clamp to frame 0 and
    // not index before the sheet.
    falling.curve = [](double u) { return static_cast<float>(-u); };

    const struct {
        const char* what;
        const SpriteAnim& anim;
        double time;
        std::int32_t frame;
    } cases[] = {
        {"start", four, 0, 0},
        {"just before 0.2", four, 0.199, 0},
        {"0.2", four, 0.2, 1},
        {"0.39", four, 0.39, 1},
        {"0.4", four, 0.4, 2},
        {"0.59", four, 0.59, 2},
        {"0.6", four, 0.6, 3},
        {"end of the period, capped", four, 1.0, 3},
        {"hold after the period", four, 1.5, 3},
        {"hold long after", four, 40.0, 3},
        {"loop before its period ends", loop, 0.5, 2},
        {"loop, half into the second period", loop, 1.5, 1},
        {"loop, late in the second period", loop, 1.99, 3},
        {"loop, early in the third period", loop, 2.1, 0},
        {"mode 0 past the period", back, 1.5, 0},
        {"other modes past the period", other, 1.5, 0},
        {"first frame added", offset, 0.5, 4},
        {"first frame added when holding", offset, 3, 5},
        {"the period scales the clock", slow, 0.5, 1},
        {"period 0", no_period, 0.5, 0},
        {"negative period", negative_period, 0.5, 0},
        {"no frames", no_frames, 0.5, 0},
        {"a curve below 0", falling, 0.5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SpriteAnimFrame(c.anim, c.time), c.frame) << c.what;
}

TEST(SpriteAnimRect, MapsTheFrameCellIntoTheTrackedRectangle) {
    // The period is not set here; the frames noted below are those of a period of 1 s.
    SpriteAnim sheet;
    sheet.mode = 2;
    sheet.count = 4;
    sheet.columns = 2;
    sheet.rows = 2;
    sheet.cell_width = sheet.cell_height = 0.5f;
    float out[4];
    SpriteAnimRect(sheet, 0.9, whole, out);  // frame 3: column 1, row 1
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], 1);
    EXPECT_FLOAT_EQ(out[3], 1);

    // The cell is scaled by the tracked size of 0.4 by 0.4 and moved to its corner: left is 0.2 +
    // 0.5 * 0.4 = 0.4, bottom is 0.4 + 0.5 * 0.4 = 0.6.
    const float tracked[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    SpriteAnimRect(sheet, 0.3, tracked, out);  // frame 1: column 1, row 0
    EXPECT_FLOAT_EQ(out[0], 0.4f);
    EXPECT_FLOAT_EQ(out[1], 0.4f);
    EXPECT_FLOAT_EQ(out[2], 0.6f);
    EXPECT_FLOAT_EQ(out[3], 0.6f);

    // The column count is a divisor, so 0 must be replaced. With one column, frame 1 is the second
    // row and its top is 0.5.
    sheet.columns = 0;  // a broken sheet reads as one column
    SpriteAnimRect(sheet, 0.3, whole, out);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
}

TEST(SpriteAnimUpdate, SheetSpritesStartEachUpdateFromTheBaseRectangle) {
    SpriteAnim sheet;
    sheet.mode = 2;
    sheet.count = 4;
    sheet.columns = 2;
    sheet.cell_width = sheet.cell_height = 0.5f;

    CBBSprite billboard(make_init(0, 0, 0, 1, 1, 0xFFFFFFFFu), 1, 3);
    const float axis[3] = {0, 1, 0};
    CPRSprite quad(make_init(0, 0, 0, 1, 1, 0xFFFFFFFFu), 3, 0, axis, 1);
    billboard.anim = quad.anim = sheet;
    // Both classes are driven through the base pointer, so the virtual Update of each is what
    // runs.
    for (CBillboard* s : {static_cast<CBillboard*>(&billboard), static_cast<CBillboard*>(&quad)}) {
        s->time = 0.3;  // frame 1
        ASSERT_TRUE(s->Update(0));
        // Working from the last rectangle would put the left edge at 0.5 + 0.5 * 0.5 = 0.75 on
        // this second run.
        ASSERT_TRUE(s->Update(0));
        EXPECT_FLOAT_EQ(s->rect[0], 0.5f) << "not the cell of the cell";
        EXPECT_FLOAT_EQ(s->rect[2], 1);
        EXPECT_FLOAT_EQ(s->rect[3], 0.5f);
        s->time = 1;
        EXPECT_FALSE(s->Update(0));
    }
}

// ---------------------------------------------------------------- billboards

TEST_F(SpriteBuildTest, BillboardProjectsItsCornersAroundTheScreenPosition) {
    // At depth 3: clip (0, 0, 2, 3), the screen centre, 10 pixels per unit
    // over 3.
    const struct {
        const char* what;
        float anchor_x, anchor_y, rotation;
        float tl_x, tl_y, br_x, br_y;
    } cases[] = {
        {"centred", 0, 0, 0, 54, 31, 74, 41},
        {"anchor -1, -1: the top-left corner at the position", -1, -1, 0, 64, 36, 84, 46},
        {"anchor 1, 1", 1, 1, 0, 44, 26, 64, 36},
        {"a quarter turn", 0, 0, pi / 2, 69, 26, 59, 46},
    };
    // Size (3, 1.5) becomes half extents of 10 and 5 pixels around (64, 36). The anchor shifts the
    // quad by its half extents, and the quarter turn takes the corner offset (-10, -5) to (5,
    // -10), giving (69, 26).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBillboard b(make_init(0, 0, 3, 3, 1.5f, 0xFF102030u), 1, 3);
        b.anchor[0] = c.anchor_x;
        b.anchor[1] = c.anchor_y;
        b.rotation = c.rotation;
        screen_vertex_t v[4];
        ASSERT_EQ(b.BuildVertices(v), 4u);
        EXPECT_NEAR(v[0].x, c.tl_x, 1e-4);
        EXPECT_NEAR(v[0].y, c.tl_y, 1e-4);
        EXPECT_NEAR(v[3].x, c.br_x, 1e-4);
        EXPECT_NEAR(v[3].y, c.br_y, 1e-4);
        for (const screen_vertex_t& corner : v) {
            // Depth is clip z / w = 2 / 3 and rhw is 1 / w, shared by all four corners since the
            // quad faces the screen.
            EXPECT_FLOAT_EQ(corner.z, 2.0f / 3);
            EXPECT_FLOAT_EQ(corner.rhw, 1.0f / 3);
            EXPECT_EQ(corner.diffuse, 0xFF102030u);
            EXPECT_EQ(corner.specular, 0u) << "no fog";
        }
        // Top-left, top-right, bottom-left, bottom-right.
        EXPECT_EQ(v[1].u, 1.0f);
        EXPECT_EQ(v[1].v, 0.0f);
        EXPECT_EQ(v[2].u, 0.0f);
        EXPECT_EQ(v[2].v, 1.0f);
    }
}

TEST_F(SpriteBuildTest, BillboardBehindTheNearPlaneWritesNothing) {
    CBillboard b(make_init(0, 0, 0.5f, 1, 1, 0xFFFFFFFFu), 1, 3);
    screen_vertex_t v[4];
    // A recognisable fill pattern: if any part of the first vertex's colour is written, the check
    // below sees it.
    std::memset(v, 0xAB, sizeof v);
    EXPECT_EQ(b.BuildVertices(v), 0u);
    EXPECT_EQ(v[0].diffuse, 0xABABABABu) << "nothing written";
    EXPECT_FALSE(b.Draw());
    // Depth 1 gives clip z = 0. The near plane itself counts as visible, so the test is for below
    // 0, not for 0.
    b.position[2] = 1;  // on the near plane
    EXPECT_EQ(b.BuildVertices(v), 4u);

    // A projection that leaves w at 0: no screen position to divide out.
    ScreenContext::Context().view_projection.m[2][3] = 0;
    // Depth 3 keeps clip z at 2, so the near plane test passes and the zero w is the reason for
    // writing nothing.
    b.position[2] = 3;
    std::memset(v, 0xAB, sizeof v);
    EXPECT_EQ(b.BuildVertices(v), 0u);
    EXPECT_EQ(v[0].diffuse, 0xABABABABu);
    const float up[3] = {0, 1, 0};
    CTriangle t(make_init(0, 0, 3, 1, 1, 0xFFFFFFFFu), 1, 3, 0, up);
    EXPECT_EQ(t.BuildVertices(v), 0u);
}

TEST_F(SpriteBuildTest, KindSixPremultipliesAndFogGoesToTheSpecularAlpha) {
    // Linear fog leaves (end - distance) / (end - start): 3 / 6 = 0.5 at distance 3, stored as 127
    // in the specular alpha. Beyond 6 it clamps to 0.
    ScreenContext::Context().fog.enabled = 1;
    ScreenContext::Context().fog.mode = 3;  // linear
    ScreenContext::Context().fog.start = 0;
    ScreenContext::Context().fog.end = 6;
    const struct {
        std::int32_t kind;
        float depth;
        std::uint32_t diffuse, specular;
    } cases[] = {
        {6, 3, 0x80804020u, 0x7F000000u},  // fog factor 0.5 at distance 3
        {3, 3, 0x80FF8040u, 0x7F000000u},
        {3, 7, 0x80FF8040u, 0x00000000u},  // beyond the fog's end
    };
    // Kind 6 multiplies each colour by alpha 0x80 / 255 and truncates: 0xFF becomes 0x80, 0x80
    // becomes 0x40 and 0x40 becomes 0x20. Kind 3 passes the colour through.
    for (const auto& c : cases) {
        CBillboard b(make_init(0, 0, c.depth, 1, 1, 0x80FF8040u), 1, c.kind);
        C2DPlane plane(make_init(10, 10, 0.5f, 1, 1, 0x80FF8040u), 1, c.kind);
        screen_vertex_t v[4], p[4];
        ASSERT_EQ(b.BuildVertices(v), 4u);
        ASSERT_EQ(plane.BuildVertices(p), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i].diffuse, c.diffuse) << c.kind;
            EXPECT_EQ(v[i].specular, c.specular) << c.depth;
            EXPECT_EQ(p[i].diffuse, c.diffuse) << "screen planes premultiply too";
            EXPECT_EQ(p[i].specular, 0u) << "and take no fog";
        }
    }
}

TEST_F(SpriteBuildTest, TextureCoordinatesScaleByPictureOverTextureSize) {
    // A 100 x 50 picture in a 128 x 64 texture, as the loader records it.
    auto* texture = new graphics::D3DTexture;
    // The texture is larger than the picture, so the sprite must stop at 100 / 128 = 50 / 64 =
    // 0.78125 to keep the unused border out.
    texture->level_width = 128;
    texture->level_height = 64;
    texture->image_width = texture->content_width = 100;
    texture->image_height = texture->content_height = 50;
    CBillboard b(make_init(0, 0, 3, 1, 1, 0xFFFFFFFFu), 1, 3);
    b.SetTexture(texture);
    texture->Release();
    EXPECT_EQ(texture->reference_count, 1) << "the sprite holds one";

    screen_vertex_t v[4];
    ASSERT_EQ(b.BuildVertices(v), 4u);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[3].u, 0.78125f);
    EXPECT_FLOAT_EQ(v[3].v, 0.78125f);

    {
        // Copying a sprite takes its own texture reference and the end of the scope returns it, so
        // neither sprite can free a texture the other still uses.
        CBillboard copy(b);
        EXPECT_EQ(texture->reference_count, 2);
    }
    EXPECT_EQ(texture->reference_count, 1);

    // Shrunk on load, the picture fills its texture though the file was
    // larger.
    texture->image_width = 200;
    // The ratio uses the content size, 128 / 128 = 1. The file's width would give 200 / 128 and
    // read past the picture.
    texture->content_width = 128;
    ASSERT_EQ(b.BuildVertices(v), 4u);
    EXPECT_FLOAT_EQ(v[3].u, 1.0f);
}

TEST(BillboardScreenRect, FollowsPositionSizeAndAnchorUnprojected) {
    CBillboard b(make_init(10, 20, 99, 2, 3, 0), 1, 3);
    // Height grows upward in this rectangle: anchor y = 1 puts the bottom at y = 20 and the top
    // two half heights above, at 26, so top is greater than bottom. The depth of 99 has no effect.
    b.anchor[0] = -1;
    b.anchor[1] = 1;
    graphics::float_rect_t r;
    b.GetScreenRect(r);
    EXPECT_EQ(r.left, 10.0f);
    EXPECT_EQ(r.top, 26.0f);
    EXPECT_EQ(r.right, 14.0f);
    EXPECT_EQ(r.bottom, 20.0f);
}

TEST_F(SpriteBuildTest, ScreenPlaneSitsInPixelsWithoutDistanceScaling) {
    C2DPlane plane(make_init(100, 50, 0.25f, 10, 5, 0xFF00FF00u), 1, 3);
    // Anchor x = -1 puts the left edge at the position, so x runs from 100 to 120, while y stays
    // centred at 45 to 55.
    plane.anchor[0] = -1;
    screen_vertex_t v[4];
    ASSERT_EQ(plane.BuildVertices(v), 4u);
    EXPECT_EQ(v[0].x, 100.0f);
    EXPECT_EQ(v[0].y, 45.0f);
    EXPECT_EQ(v[3].x, 120.0f);
    EXPECT_EQ(v[3].y, 55.0f);
    // The z given is passed on as the depth value and rhw is 1, because nothing is projected.
    EXPECT_EQ(v[3].z, 0.25f);
    EXPECT_EQ(v[3].rhw, 1.0f);
}

// ---------------------------------------------------------------- world quads

TEST(WorldQuad, OrientationRulesInOrder) {
    // A 2 x 2 quad at (5, 0, 0); its local top-left corner is (-1, 0, 1) and
    // top-right (1, 0, 1).
    const struct {
        const char* what;
        bool face_camera;
        std::uint8_t mode;
        float rotation;
        math::vector3_t axis, top_left, top_right;
    } cases[] = {
        {"translation only", false, 0, 0, {0, 0, 1}, {4, 0, 1}, {6, 0, 1}},
        {"a quarter turn about the axis", false, 0, pi / 2, {0, 1, 0}, {6, 0, 1}, {6, 0, -1}},
        {"+Y onto the axis", false, 1, 0, {0, 0, 1}, {4, -1, 0}, {6, -1, 0}},
        {"+Y onto itself", false, 1, 0, {0, 1, 0}, {4, 0, 1}, {6, 0, 1}},
        {"+Y onto -Y turns half round", false, 1, 0, {0, -1, 0}, {4, 0, -1}, {6, 0, -1}},
        {"about +Y first, then onto the axis", false, 1, pi / 2, {0, 0, 1}, {6, -1, 0}, {6, 1, 0}},
        {"facing the camera beats the rotation", true, 1, 0.7f, {0, 1, 0}, {5, 1, -1}, {5, 1, 1}},
    };
    // The eye lies along +x from the quad, so a quad facing it stands in the plane x = 5.
    orvik::graphic::DeviceCache().camera.eye = {15, 0, 0};
    // The quad lies flat with its normal along +Y. Mode 0 turns it about the axis; mode 1 first
    // turns it about +Y, then tips +Y onto the axis. Onto -Y any perpendicular axis would do, and
    // the expected corners fix the choice: a half turn about x.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float axis[3] = {c.axis.x, c.axis.y, c.axis.z};
        CPrimitive q(make_init(5, 0, 0, 1, 1, 0xFFFFFFFFu), 3, c.mode, axis, 1);
        q.rotation = c.rotation;
        // Facing the camera replaces both the mode and the rotation, which is why the last case
        // has a rotation of 0.7 that must leave no trace.
        q.face_camera = c.face_camera;
        world_vertex_t v[4];
        ASSERT_EQ(q.BuildVertices(v), 4u);
        EXPECT_NEAR(v[0].x, c.top_left.x, 1e-5);
        EXPECT_NEAR(v[0].y, c.top_left.y, 1e-5);
        EXPECT_NEAR(v[0].z, c.top_left.z, 1e-5);
        EXPECT_NEAR(v[1].x, c.top_right.x, 1e-5);
        EXPECT_NEAR(v[1].y, c.top_right.y, 1e-5);
        EXPECT_NEAR(v[1].z, c.top_right.z, 1e-5);
        EXPECT_EQ(v[3].specular, 0u);
    }
    // The cached camera is shared by the process, so it is put back before other tests read it.
    orvik::graphic::DeviceCache() = orvik::graphic::device_cache_t{};

    const float up[3] = {0, 1, 0};
    CPrimitive q(make_init(0, 0, 0, 1, 1, 0x80FF8040u), 6, 0, up, 1);
    EXPECT_EQ(q.GetFVF(), 450u);
    // 28 bytes hold three position floats, two packed colours and one pair of texture coordinates.
    // The format and the stride must describe the same layout.
    EXPECT_EQ(q.GetStride(), 28u);
    world_vertex_t v[4];
    ASSERT_EQ(q.BuildVertices(v), 4u);
    EXPECT_EQ(v[2].diffuse, 0x80804020u) << "kind 6 premultiplies";
}

// ---------------------------------------------------------------- triangles

TEST_F(SpriteBuildTest, TriangleCornersTakeTheirAlphaTimesTheSpritesAndRepeatTheThird) {
    const float up[3] = {0, 1, 0};
    SpriteInit init = make_init(0, 0, 3, 1, 1, 0x80FFFFFFu);
    const float rect[4] = {0.25f, 0.5f, 1, 1};
    std::memcpy(init.rect, rect, sizeof rect);
    CTriangle t(init, 1, 3, 0, up);
    // Corners are offsets from the sprite's position, so the third one lies at depth 3 + 1 = 4.
    const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};
    std::memcpy(t.corners, corners, sizeof corners);
    t.corner_colors[0] = 0xFF112233u;
    t.corner_colors[1] = 0x80445566u;
    t.corner_colors[2] = 0x00778899u;
    // These are added to the rectangle's top-left (0.25, 0.5): the second corner gets u = 0.75 and
    // the third v = 0.75.
    t.uv_offsets[1][0] = 0.5f;
    t.uv_offsets[2][1] = 0.25f;

    screen_vertex_t v[4];
    ASSERT_EQ(t.BuildVertices(v), 4u);
    EXPECT_EQ(v[0].diffuse, 0x80112233u);
    // Corner alpha 0x80 times sprite alpha 0x80 over 255 is 64, or 0x40. The colour bytes stay as
    // they are for this kind.
    EXPECT_EQ(v[1].diffuse, 0x40445566u);
    EXPECT_EQ(v[2].diffuse, 0x00778899u);
    // Repeating the third corner lets a triangle go out as four vertices like a quad: the second
    // half has no area.
    EXPECT_EQ(std::memcmp(&v[3], &v[2], sizeof v[2]), 0);
    EXPECT_FLOAT_EQ(v[0].x, 64);
    EXPECT_FLOAT_EQ(v[1].x, 64 + 64.0f / 3);
    EXPECT_FLOAT_EQ(v[2].rhw, 0.25f) << "the third corner is a unit deeper";
    EXPECT_FLOAT_EQ(v[1].u, 0.75f);
    EXPECT_FLOAT_EQ(v[1].v, 0.5f);
    EXPECT_FLOAT_EQ(v[2].v, 0.75f);

    t.kind = 6;
    ASSERT_EQ(t.BuildVertices(v), 4u);
    // With alpha 0x40 the colour 0x445566 becomes 68 * 64 / 255 = 17, 85 * 64 / 255 = 21 and 102 *
    // 64 / 255 = 25, each truncated.
    EXPECT_EQ(v[1].diffuse, 0x40111519u) << "premultiplied by the corner's alpha";

    // That corner is now at depth 0.5. The triangle is dropped whole instead of being clipped at
    // the near plane.
    t.corners[2][2] = -2.5f;  // that corner behind the near plane
    EXPECT_EQ(t.BuildVertices(v), 0u);
}

}  // namespace
