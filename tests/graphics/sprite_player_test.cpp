/*
 * Drives the sprite player by hand: short animation scripts are built into sprites in memory,
 * started with Play and moved on with Advance or AdvanceAllSprites, with no device and no real
 * clock. The elapsed seconds are chosen so that the pattern, position and time left can be worked
 * out from the script. Unless a script sets another speed, a pattern lasts 0.02 s. Hooks on the
 * sprite show when labels and ends are reached and what happens when a hook stops the advance or
 * changes the set of sprites.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "graphics/sprite.h"
#include "sprite_fixture.h"

using namespace graphics;
using sprite_fixture::file;
using sprite_fixture::sprite_of;

namespace {
constexpr std::uint32_t play = sprite_flag::playing;

// The animation is named "a" but asked for as "A", so each start also relies on the name match
// ignoring letter case.
std::shared_ptr<ISprite> started(const char* script, std::uint32_t flags = play, bool spx = false) {
    auto s = sprite_of(file({{"a", script}}, spx));
    EXPECT_TRUE(s->Play("A", flags, 0));
    return s;
}

std::int32_t count_hook(ISprite*, double, void* data) {
    ++*static_cast<int*>(data);
    return 1;
}
std::int32_t keep_time(ISprite*, double seconds, void* data) {
    *static_cast<double*>(data) = seconds;
    return 1;
}
}  // namespace

TEST(SpritePlayer, StepsPatternsByElapsedTime) {
    auto s = started("p1-4");
    EXPECT_EQ(s->current_pattern, 1) << "the start shows the first pattern";
    // Of the 0.05 s, two steps of 0.02 s are used up, which leads from pattern 1 to 3 and leaves
    // 0.01 s in step_time.
    EXPECT_TRUE(s->Advance(0.05));
    EXPECT_EQ(s->current_pattern, 3);
    EXPECT_NEAR(s->step_time, 0.01, 1e-9);

    // A start with time already gone lands where that time leads.
    auto later = sprite_of(file({{"a", "s50p1-4"}}));
    // At 50 ms a pattern, 0.12 s passes the borders at 0.05 and 0.10 and lands in the third
    // pattern.
    ASSERT_TRUE(later->Play("a", play, 0.12));
    EXPECT_EQ(later->current_pattern, 3);

    EXPECT_FALSE(s->Play("unknown", play, 0));
    EXPECT_EQ(s->current_pattern, 3) << "an unknown animation changes nothing";
}

TEST(SpritePlayer, TheEndCarriesTheTimeLeftAndStopsWithoutLoop) {
    auto s = started("p1-4");
    double carried = -1;
    s->end_hook = {keep_time, &carried};
    // The four patterns take 0.08 s, so 0.92 s of the second is left for the end hook and for
    // total_time.
    EXPECT_TRUE(s->Advance(1.0));
    EXPECT_NEAR(carried, 0.92, 1e-9);
    EXPECT_NEAR(s->total_time, 0.92, 1e-9);
    EXPECT_FALSE(s->flags & sprite_flag::playing);
    EXPECT_EQ(s->current_pattern, 4) << "the last pattern stays";
    EXPECT_TRUE(s->Advance(0.5));
    EXPECT_EQ(s->current_pattern, 4);

    // With loop it starts again and goes on from the carried time:
    // 0.1 s over a 0.08 s list is 0.02 s into the next round.
    auto looping = started("p1-4", play | sprite_flag::loop);
    EXPECT_TRUE(looping->Advance(0.1));
    EXPECT_EQ(looping->current_pattern, 2);
    EXPECT_TRUE(looping->flags & sprite_flag::playing);
}

TEST(SpritePlayer, SpaMovesWholePixelsPerStepAndMirrored) {
    // A move is spread over the list before it: 10 over four patterns is 2.5 a step, cut to 2
    // whole pixels. Mirrored it is -2, so the cut goes toward zero.
    const struct {
        std::uint32_t flags;
        float per_step;
    } cases[] = {{play, 2}, {play | sprite_flag::mirror_x, -2}};
    for (const auto& c : cases) {
        auto s = started("p1-4m10,0", c.flags);
        EXPECT_EQ(s->position.x, c.per_step) << "the first step moves at the start";
        s->Advance(0.021);  // a step passes once its time is exceeded
        EXPECT_EQ(s->position.x, 2 * c.per_step);
        s->Advance(0.04);
        EXPECT_EQ(s->position.x, 4 * c.per_step);
        EXPECT_EQ(s->position.y, 0);
    }
    // Skipped in one frame: four steps in one multiplication, 10 not 8.
    auto skipped = started("p1-4m10,0p5");
    // The start has moved 2 already. 0.09 s passes four steps at once, and 4 * 2 = 8 follows;
    // multiplying the uncut 2.5 would have given 10 more instead.
    skipped->Advance(0.09);
    EXPECT_EQ(skipped->current_pattern, 5);
    EXPECT_EQ(skipped->position.x, 2 + 8);
}

TEST(SpritePlayer, MovesKeepGoingAfterTheirListAndNeverDivideByNothing) {
    // The second list has no move of its own and keeps moving by 2.
    auto s = started("p1-2m4,2p3-4", play);
    // The move 4,2 over two patterns is 2,1 a step. The start and the three steps within 0.07 s
    // make four moves, hence 8,4.
    s->Advance(0.07);
    EXPECT_EQ(s->current_pattern, 4);
    EXPECT_EQ(s->position.x, 8);
    EXPECT_EQ(s->position.y, 4);

    // A move with no list before it moves nothing.
    auto alone = started("m10,10p1-2");
    alone->Advance(0.1);
    EXPECT_EQ(alone->position.x, 0);
    EXPECT_EQ(alone->position.y, 0);

    auto spx = started("p1-2m1,2,3", play, true);
    // In 3D the step is not cut to whole numbers: z moves 3 / 2 = 1.5 at the start and 1.5 again
    // after 0.02 s.
    spx->Advance(0.03);
    EXPECT_FLOAT_EQ(spx->offset.z, 3);
    EXPECT_EQ(spx->position.x, 0) << "3D moves go to the offset";
}

TEST(SpritePlayer, ALoopThatShowsNothingReturns) {
    // These scripts use up no time, so a loop that went round until the time was spent would never
    // end. Reaching the expectation at all is the main check.
    for (const char* script : {"", "s50", "s0p1-3", "p"}) {
        auto s = started(script, play | sprite_flag::loop);
        EXPECT_TRUE(s->Advance(1.0)) << script;
    }
}

TEST(SpritePlayer, ALabelHookAnsweringZeroStopsTheAdvanceAndKeepsTheSprite) {
    auto s = started("p1a2b3");
    std::vector<int> labels;
    struct state_t {
        std::vector<int>* labels;
    } state{&labels};
    s->label_hook = {[](ISprite*, std::int32_t label, void* data) -> std::int32_t {
                         static_cast<state_t*>(data)->labels->push_back(label);
                         return label == 1 ? 0 : 1;
                     },
                     &state};
    std::weak_ptr<ISprite> watch = s;
    EXPECT_FALSE(s->Advance(0.1));
    // Label a arrives as 0 and b as 1. The zero answered at b stops the script before pattern 3,
    // so pattern 2 stays.
    EXPECT_EQ(labels, (std::vector<int>{0, 1}));
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(s->current_pattern, 2);
    // The count is compared with itself a moment earlier, so sprites alive elsewhere do not
    // matter.
    const std::size_t before = SpriteCount();
    s.reset();
    EXPECT_EQ(SpriteCount(), before - 1);
}

TEST(SpritePlayer, AdvanceAllSkipsHeldAndDestroyedSpritesAndWaitsForNewOnes) {
    const std::size_t base = SpriteCount();
    auto first = started("p1a2", play | sprite_flag::loop);
    auto second = started("p1-4", play | sprite_flag::loop);
    auto held = started("p1-4", play | sprite_flag::loop);
    held->held = 1;
    int second_advanced = 0;
    second->advance_hook = {count_hook, &second_advanced};
    std::shared_ptr<ISprite> made;
    struct owners_t {
        std::shared_ptr<ISprite>* second;
        std::shared_ptr<ISprite>* made;
    } owners{&second, &made};
    // The first's label destroys the second and makes a new sprite.
    first->label_hook = {[](ISprite*, std::int32_t, void* data) -> std::int32_t {
                             auto* o = static_cast<owners_t*>(data);
                             o->second->reset();
                             *o->made = started("p1-4", play | sprite_flag::loop);
                             return 1;
                         },
                         &owners};
    // 0.03 s takes the first sprite past its label, and the hook destroys the second before the
    // pass reaches it; its advance hook must therefore stay silent.
    AdvanceAllSprites(0.03);
    EXPECT_EQ(second_advanced, 0);
    // The first, the held and the newly made sprite remain.
    EXPECT_EQ(SpriteCount(), base + 3);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->current_pattern, 1) << "made during the pass: waits for the next frame";
    EXPECT_EQ(held->current_pattern, 1);
    AdvanceAllSprites(0.03);
    EXPECT_EQ(made->current_pattern, 2);

    // 0 only clears the drawn flags.
    made->drawn = 1;
    const double total = made->total_time;
    AdvanceAllSprites(0);
    EXPECT_EQ(made->drawn, 0);
    EXPECT_EQ(made->total_time, total);
}

TEST(SpritePlayer, FindsAnimationsWithoutRegardToCaseAndSerialsCount) {
    auto s = sprite_of(file({{"Walk", "p1"}, {"run", "p2"}}));
    EXPECT_EQ(s->FindAnimation("WALK"), 0);
    // With a length of 3 only "Run" is compared, which matches "run".
    EXPECT_EQ(s->FindAnimation("RunAway", 3), 1);
    EXPECT_EQ(s->FindAnimation(nullptr), -1);
    auto t = std::make_shared<ISprite>();
    // Serials follow creation order, so nothing may create a sprite between these two.
    EXPECT_EQ(t->serial, s->serial + 1);
    EXPECT_EQ(t->FindAnimation("walk"), -1) << "no data";
    // The rectangle starts with other values to show that GetBounds really writes the empty one.
    platform::gpu::rect_t r{1, 1, 1, 1};
    t->GetBounds(r);
    EXPECT_EQ(r, (platform::gpu::rect_t{0, 0, -1, -1}));
    EXPECT_FALSE(t->Advance(0.1));
}
