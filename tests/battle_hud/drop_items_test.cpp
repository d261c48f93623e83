// The dropped item viewer: pops over a unit timed by the viewer, each pop's
// rise, growth and fade, the centred pop, and the rate number's glyphs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/hud/drop_item_viewer.h"
#include "battle_hud/hud_scene.h"
#include "battle_hud/still_unit.h"
#include "olib/observable.h"
#include "ui/widget/image_box.h"
#include "ui/widget/image_text.h"

namespace {

namespace UI = orvik::UI;
namespace DV = orvik::UI::DROP_ITEM_VIEWER;
using battle_hud_test::still_unit_t;

// An id with no special case of its own: its pops rise at speed 9, grow to scale 4 and last 1.5 s,
// like id 5 in the style table below. The timings in the tests rest on these figures.
constexpr std::int32_t herb_image = 230;

// Sets one still unit in the HUD scene for the pops to appear over, and counts the nodes a test
// adds to the suicider container, so that a viewer or pop that outlives its time shows up as a
// number.
class DropItems : public battle_hud_test::hud_scene_test_t {
protected:
    void SetUp() override {
        hud_scene_test_t::SetUp();
        // Image records must exist before a pop can be made from them; 999 stays out, since tests
        // use it as the missing image.
        for (const std::int32_t id : {herb_image, 206, 208}) images->add(id);
        unit = std::make_shared<still_unit_t>(0x31000004);
        unit->raised = unit->figure = {0.0f, 0.0f, 0.5f};
        // Taken before a test makes a viewer or pop, because owned() subtracts this baseline and
        // would come out too low if it were read later.
        scene_nodes = core->suiciders().size();
    }
    // What the suicider container owns beyond the scene's own nodes.
    std::size_t owned() const { return core->suiciders().size() - scene_nodes; }
    std::size_t scene_nodes = 0;
    // The pops made so far, in order, kept weakly.
    std::vector<std::weak_ptr<DV::popup_image_t>> pops;
    std::shared_ptr<still_unit_t> unit;
};

// The first flag picks the base step, 0.07 instead of 0.175, and the second leaves that step
// unscaled. The exact comparisons pin the factor a hair under 2.25, so rounding it to 2.25 would
// be a change of behaviour.
TEST(DropPopupInterval, IsTheStepTimesJustBelow2_25UnlessPlain) {
    EXPECT_EQ(DV::drop_popup_interval(false, true), 0.175);
    EXPECT_EQ(DV::drop_popup_interval(true, true), 0.07);
    EXPECT_NEAR(DV::drop_popup_interval(false, false), 0.39375, 1e-15);
    EXPECT_EQ(DV::drop_popup_interval(false, false), 0.175 * 2.249999999999999);
    EXPECT_EQ(DV::drop_popup_interval(true, false), 0.07 * 2.249999999999999);
}

TEST(DropPopupStyle, TheImageIdChoosesSpeedScaleAndDuration) {
    struct row_t {
        std::int32_t id;
        double speed, scale, duration;
    } rows[] = {{201, 9, 5, 1.5}, {206, 6, 2, 0.666666666666667}, {207, 80, 4, 1.5}, {208, 80, 4, 1.5}, {5, 9, 4, 1.5}};
    for (const row_t& row : rows) {
        const DV::popup_style_t s = DV::popup_style(row.id);
        EXPECT_EQ(s.rise_speed, row.speed) << row.id;
        EXPECT_EQ(s.scale, row.scale) << row.id;
        EXPECT_EQ(s.duration, row.duration) << row.id;
    }
}

// Each call breaks one condition: no unit, image id zero, a zero count, a negative count, an id
// without a record.
TEST_F(DropItems, NothingToPopMakesNoViewer) {
    EXPECT_EQ(DV::show_drop_items(nullptr, herb_image, 3, nullptr, false), nullptr);
    EXPECT_EQ(DV::show_drop_items(unit, 0, 3, nullptr, false), nullptr);
    EXPECT_EQ(DV::show_drop_items(unit, herb_image, 0, nullptr, false), nullptr);
    EXPECT_EQ(DV::show_drop_items(unit, herb_image, -2, nullptr, false), nullptr);
    EXPECT_EQ(DV::show_drop_items(unit, 999, 3, nullptr, false), nullptr) << "no image record";
}

// Three pops at 0, 0.175 and 0.35 s; the viewer ends at 0.525 s; each pop
// fades over its last third and ends 1.5 s after it appeared.
TEST_F(DropItems, CountThreePopsOneIntervalApartAndEachLivesOneAndAHalfSeconds) {
    std::weak_ptr<DV::drop_item_viewer_t> viewer = DV::show_drop_items(unit, herb_image, 3, nullptr, false);
    ASSERT_FALSE(viewer.expired()) << "its suicider container keeps it";
    EXPECT_EQ(owned(), 1u);
    step(0.0);
    ASSERT_EQ(owned(), 2u) << "the viewer and its first pop";
    constexpr double dt = 0.005;
    std::vector<double> pop_times;
    double ended_at = -1.0;
    // Starts at the full count although step(0.0) has already made the first pop, so the loop's
    // first pass sees the drop to two and records that pop at time 0.
    std::size_t pending = 3;
    // 400 steps of 0.005 s cover 2 s, enough for the last pop to end at 0.35 + 1.5 = 1.85 s. The
    // recorded t runs one step behind the time passed, which the tolerance of just over one step
    // absorbs.
    for (int i = 1; i <= 400; ++i) {
        step(dt);
        const double t = (i - 1) * dt;  // the first step pops at once
        if (auto v = viewer.lock()) {
            if (v->pending.size() != pending) pending = v->pending.size(), pop_times.push_back(t);
        } else if (ended_at < 0.0) {
            ended_at = t;
        }
        // Step 350 is 1.75 s in: the first two pops ended at 1.5 and 1.675 s, leaving the third.
        if (i == 350) EXPECT_EQ(owned(), 1u) << "the last pop, made at 0.35 s, lives to 1.85 s";
    }
    ASSERT_EQ(pop_times.size(), 3u);
    EXPECT_NEAR(pop_times[0], 0.0, 1e-9);
    EXPECT_NEAR(pop_times[1], 0.175, dt * 1.01);
    EXPECT_NEAR(pop_times[2], 0.35, dt * 1.01);
    EXPECT_NEAR(ended_at, 0.525, dt * 1.01) << "one interval after the last pop";
    EXPECT_EQ(owned(), 0u) << "every pop has ended 1.5 s after it appeared";
}

TEST_F(DropItems, APopRisesGrowsAndFadesOverItsLastThird) {
    auto locator = std::make_shared<DV::center_locate_t>(0.5f, 0.75f, 640.0f, 252.0f);
    std::weak_ptr<DV::popup_image_t> pop = DV::make_popup_image(locator, images->find_imageinf(herb_image));
    ASSERT_FALSE(pop.expired());
    // 0.375 of 1.5 s is a quarter of the life. The pop has risen half of its 9 units, from 252 to
    // 247.5, and its scale is 4 times 0.866 times the locator's 0.5.
    step(0.375);  // a quarter
    auto p = pop.lock();
    EXPECT_DOUBLE_EQ(p->rise_eased, 0.5);
    EXPECT_DOUBLE_EQ(p->grow, std::sqrt(1.0 - 0.25));
    EXPECT_EQ(p->alpha, 1.0);
    EXPECT_EQ(p->image->position.y, 252.0f - 0.5f * 9.0f);
    EXPECT_FLOAT_EQ(p->image->scale.x, static_cast<float>(4.0 * p->grow * 0.5));
    EXPECT_EQ(p->image->depth(), 0.75f);
    EXPECT_EQ(p->image->priority(), 0x7FFE0009);
    // At 1.125 s the pop is a quarter of the way through its fade, which runs from 1.0 to 1.5 s,
    // hence the square root of 1 - 0.25.
    step(0.75);  // three quarters: alpha sqrt(0.75)
    EXPECT_DOUBLE_EQ(p->alpha, std::sqrt(0.75));
    EXPECT_EQ(p->image->get_alpha(), p->alpha);
    // The locked pointer would keep the pop alive past its end, so it must go before the expiry
    // check.
    p.reset();
    step(0.375);
    EXPECT_TRUE(pop.expired());
}

TEST_F(DropItems, AHeldTokenKeepsThePopsBackUntilReleased) {
    auto hold = std::make_shared<int>(0);
    std::weak_ptr<DV::drop_item_viewer_t> viewer = DV::show_drop_items(unit, herb_image, 2, hold, true);
    // One second, far longer than an interval, passes without a pop. The token is watched and not
    // owned, since dropping the test's pointer is enough to release the pops.
    for (int i = 0; i < 20; ++i) step(0.05);
    EXPECT_EQ(viewer.lock()->pending.size(), 2u);
    hold.reset();
    step(0.05);
    EXPECT_EQ(viewer.lock()->pending.size(), 1u);
}

// Pops of a unit that leaves the screen vanish and do not come back; a pop
// whose viewer has ended keeps its place.
TEST_F(DropItems, APopOffScreenStaysInvisibleAndOutlivesItsViewer) {
    std::weak_ptr<DV::drop_item_viewer_t> viewer = DV::show_drop_items(unit, 206, 1, nullptr, false);
    step(0.01);
    ASSERT_EQ(viewer.lock()->pending.size(), 0u);
    step(0.01);
    ASSERT_NE(viewer.lock()->locator, nullptr);
    std::shared_ptr<DV::view_unit_locate_t> locator = viewer.lock()->locator;
    EXPECT_TRUE(locator->visible);
    // The viewer ends after its interval; the pop keeps its locator and a
    // copy of the viewer's anchor.
    step(0.2);
    EXPECT_TRUE(viewer.expired());
    // A third owner here would mean the ended viewer still held the locator.
    EXPECT_EQ(locator.use_count(), 2) << "the test and the pop";
    step(0.01);
    EXPECT_EQ(locator->unit, unit);
    // The unit goes behind the far plane: the next step hides the pop.
    locator->visible = false;
    step(0.01);
    EXPECT_EQ(locator.use_count(), 1) << "the pop dropped its locator for good";
    locator->visible = true;
    step(0.01);
    EXPECT_EQ(locator.use_count(), 1);
    // The steps now add up to 0.75 s, past the 0.67 s life, so even a hidden pop runs out its time
    // and leaves the container.
    step(0.5);
    EXPECT_EQ(owned(), 0u) << "image 206 lives 0.67 s";
}

TEST_F(DropItems, TheCentredPopStandsAtTheFixedPointAndAMissingImageMakesNone) {
    std::shared_ptr<DV::popup_image_t> pop = DV::show_popup_image(208);
    ASSERT_NE(pop, nullptr);
    step(0.375);
    EXPECT_EQ(pop->image->position.x, 640.0f);
    // Image 208 rises at 80, so a quarter of its life lifts it by 40, to 212.
    EXPECT_EQ(pop->image->position.y, 252.0f - 0.5f * 80.0f);
    EXPECT_EQ(pop->image->depth(), 0.99999988f);
    EXPECT_FLOAT_EQ(pop->image->scale.x, static_cast<float>(4.0 * pop->grow * 0.33));
    EXPECT_EQ(DV::show_popup_image(999), nullptr);
}

// --- the rate number -------------------------------------------------------------

TEST(RateGlyphs, FiveTimesTheValuePaddedToTwoDigitsWithThePointAndPercent) {
    using glyphs_t = std::vector<std::uint32_t>;
    // Glyph 11 is the point and 10 the percent sign. 25 gives 125, shown as 12.5%; 1 gives 5,
    // padded to 05 and shown as 0.5%; a negative value shows as zero. The largest value times five
    // is 10737418235, which does not fit in 32 bits.
    struct row_t {
        std::int32_t value;
        glyphs_t glyphs;
    } rows[] = {{25, {1, 2, 11, 5, 10}}, {-4, {0, 11, 0, 10}}, {3, {1, 11, 5, 10}},
                {1, {0, 11, 5, 10}},     {0, {0, 11, 0, 10}},  {2147483647, {1, 0, 7, 3, 7, 4, 1, 8, 2, 3, 11, 5, 10}}};
    for (const row_t& row : rows) EXPECT_EQ(UI::rate_glyphs(row.value), row.glyphs) << row.value;
}

TEST_F(DropItems, TheRateNumberFollowsItsSourceWhileHeldAndIsSharedByItsHolders) {
    orvik::OBSERVABLE::reactive_value_t<std::int32_t> source(25);
    std::shared_ptr<UI::alive_t> first = UI::show_rate_counter(source);
    // This pointer keeps the widget readable after both holders are gone, without keeping its
    // subscription to the source.
    auto widget = std::static_pointer_cast<const orvik::widget::image_text_t>(first->held);
    EXPECT_EQ(widget->glyph_list(), (std::vector<std::uint32_t>{1, 2, 11, 5, 10}));
    EXPECT_EQ(widget->number(), nullptr) << "the explicit glyphs drop the number record";
    EXPECT_EQ(widget->priority(), 0x7FFE806F);
    EXPECT_EQ(widget->position.x, 128.0f);
    EXPECT_EQ(widget->position.y, 712.0f);
    std::shared_ptr<UI::alive_t> second = UI::show_rate_counter(source);
    EXPECT_EQ(second->held, first->held) << "one rate number per process";
    (void)source.set(3);
    // No step is needed: setting the source rewrites the glyphs at once.
    EXPECT_EQ(widget->glyph_list(), (std::vector<std::uint32_t>{1, 11, 5, 10}));
    first.reset();
    second.reset();
    (void)source.set(25);
    EXPECT_EQ(widget->glyph_list(), (std::vector<std::uint32_t>{1, 11, 5, 10})) << "no holder, no subscription";
}

}  // namespace
