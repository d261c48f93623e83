// The self-ending viewers over a unit: the ability names and the life gauge,
// stepped on a fake step clock under a still camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/hud/ability_viewer.h"
#include "battle/hud/life_gauge_viewer.h"
#include "battle/hud/unit_hud_registry.h"
#include "battle/presentation/view_unit.h"
#include "battle_hud/still_unit.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "data/skill_records.h"
#include "files/binvalue_json.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "ui/widget/font_text.h"
#include "ui/widget/image_box.h"

namespace {

namespace UI = orvik::UI;
namespace AV = orvik::UI::ABILITY_VIEWER;
namespace LG = orvik::UI::LIFE_GAUGE_VIEWER;
using platform::math::vector3_t;

// Ages the viewers by hand: step walks the core's advancers once with a made-up input state, and a
// viewer's time is the seconds given there. show_ability and show_life_gauge file their viewer
// under the unit's key in a registry that is global, so it is cleared around each test. The tests
// take the viewer from there and mostly hold it weakly, since an owning pointer would keep it
// alive and hide its end. What is on show is then compared with fades and slides worked out from
// the step length.
constexpr double step_seconds = 1.0 / 59.0;
constexpr gameid::UNIT_ID unit_key = 0x31000009;

using battle_hud_test::still_unit_t;

class UnitViewersTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        UI::clear_unit_hud_registry();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        unit = std::make_shared<still_unit_t>(unit_key);
    }
    // Undoes SetUp backwards: the suiciders are drained while the core still exists, then the core
    // goes, then the registry, and the base's part comes last.
    void TearDown() override {
        core->suiciders().drain();
        core.reset();
        UI::clear_unit_hud_registry();
        scene_test_t::TearDown();
    }
    void step(double seconds = step_seconds) {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = seconds;
        core->advancers().walk_sorted(s);
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<orvik::Battle::Unit::unit_world_i> unit;
};

// --- ability names ---------------------------------------------------------------

orvik::Info::Passive::passiveinf_t colour_passive(std::int32_t owner, std::int32_t efficacy, std::int32_t flags,
                                                  std::uint32_t text, std::uint32_t edge) {
    orvik::Info::Passive::passiveinf_t r{};
    r.owner = owner;
    r.efficacy = static_cast<orvik::Info::Passive::EFFICACY_ID>(efficacy);
    r.a = flags;
    r.b = static_cast<std::int32_t>(text);
    r.c = static_cast<std::int32_t>(edge);
    return r;
}

class AbilityViewerTest : public UnitViewersTest {
protected:
    void SetUp() override {
        UnitViewersTest::SetUp();
        // Names 11, 12 and 13 alone, so that 99 can serve as an ability without a name. The texts
        // are marked for loading once the bytes are in place, and again in TearDown, so that a
        // later test does not go on with these.
        f.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                  R"({"2": {"11": "Ward", "12": "Rally", "13": "Mend"}})")));
        orvik::Info::set_bt_text_needs_load();
        f.put("btPassive", std::vector{colour_passive(12, 63, 2, 0xFF112233u, 0xFF445566u),
                                       colour_passive(13, 63, 1, 0xFF00FF00u, 0xFF0000FFu),
                                       colour_passive(13, 5, 3, 0xFFFFFFFFu, 0xFFFFFFFFu),
                                       colour_passive(13, 63, 2, 0, 0xFFABCDEFu)});
        f.reload(orvik::Info::Passive::passive_table());
    }
    void TearDown() override {
        UnitViewersTest::TearDown();
        orvik::Info::set_bt_text_needs_load();
    }
    std::u16string shown() const {
        const auto viewer = UI::unit_hud_entry(unit_key).ability.lock();
        return viewer && viewer->name_text && viewer->name_text->text() ? *viewer->name_text->text() : u"";
    }
    battle_data_test::record_fixture_t f;
};

TEST_F(AbilityViewerTest, ThreeNamesInOneStepShareOneViewerAndFollowEachOther) {
    for (const std::int32_t id : {11, 12, 13}) (void)AV::show_ability(unit, id);
    const std::weak_ptr<AV::ability_viewer_t> viewer = UI::unit_hud_entry(unit_key).ability;
    ASSERT_FALSE(viewer.expired());
    EXPECT_EQ(viewer.lock()->queue.size(), 3u);
    // (time, name, alpha) in steps of 1/8 s: the fade-in ends in the third
    // step, each name holds 1.0 s, the fade-out takes 0.5 s.
    constexpr double dt = 0.125;
    struct row_t {
        double at;
        const char16_t* name;
        double alpha;
    } rows[] = {
        {0.125, u"Ward", dt / 0.3}, {0.375, u"Ward", 1.0},  {1.25, u"Ward", 1.0},   {1.375, u"Rally", 1.0},
        {2.25, u"Rally", 1.0},      {2.375, u"Mend", 1.0},  {3.25, u"Mend", 1.0},   {3.375, u"Mend", 0.75},
        {3.625, u"Mend", 0.25},
    };
    // An eighth of a second is exact in binary, so t meets the rows' times without drift. The
    // fade-in takes 0.3 s: one step gives 0.125 / 0.3. Ward holds from 0.375 to 1.375, Rally to
    // 2.375 and Mend to 3.375, where the first fade-out step already counts: 1 - 0.125 / 0.5 =
    // 0.75.
    double t = 0.0;
    for (const row_t& row : rows) {
        while (t < row.at) step(dt), t += dt;
        ASSERT_FALSE(viewer.expired()) << row.at;
        EXPECT_EQ(shown(), row.name) << row.at;
        EXPECT_NEAR(viewer.lock()->name_text->get_alpha(), row.alpha, 1e-12) << row.at;
    }
    step(dt);
    EXPECT_TRUE(viewer.expired()) << "gone after its 0.5 s fade-out";
}

// Ability 11 has no passive and keeps black text with a white edge. The flags choose what a record
// sets: 1 the text, 2 the edge. For 13 the first record sets the text, the one with efficacy 5 is
// passed over, and the last sets the edge alone, so its text of 0 is ignored.
TEST_F(AbilityViewerTest, ColoursComeFromTheEfficacy63PassivesInTableOrder) {
    struct row_t {
        std::int32_t id;
        std::uint32_t text, edge;
    } rows[] = {{11, 0xFF000000u, 0xFFFFFFFFu}, {12, 0xFF000000u, 0xFF445566u}, {13, 0xFF00FF00u, 0xFFABCDEFu}};
    for (const row_t& row : rows) {
        const AV::name_colours_t c = AV::ability_name_colours(row.id);
        EXPECT_EQ(c.text, row.text) << row.id;
        EXPECT_EQ(c.edge, row.edge) << row.id;
    }
}

TEST_F(AbilityViewerTest, ANamelessAbilityEndsInItsFirstStepAndNoUnitDoesNothing) {
    EXPECT_EQ(AV::show_ability(nullptr, 11), nullptr);
    EXPECT_TRUE(UI::unit_hud_registry().empty());
    (void)AV::show_ability(unit, 99);
    const std::weak_ptr<AV::ability_viewer_t> viewer = UI::unit_hud_entry(unit_key).ability;
    ASSERT_FALSE(viewer.expired());
    EXPECT_TRUE(viewer.lock()->queue.empty());
    step();
    EXPECT_TRUE(viewer.expired());
}

TEST_F(AbilityViewerTest, AHeldTokenKeepsTheLastNameAndANewNameFadesBackIn) {
    std::shared_ptr<std::int32_t> token = AV::show_ability(unit, 11);
    const std::weak_ptr<AV::ability_viewer_t> viewer = UI::unit_hud_entry(unit_key).ability;
    for (int i = 0; i < 30; ++i) step(0.1);
    ASSERT_FALSE(viewer.expired());
    EXPECT_EQ(viewer.lock()->name_text->get_alpha(), 1.0);
    token.reset();
    for (int i = 0; i < 3; ++i) step(0.1);
    // Three steps of 0.1 s out of a 0.5 s fade-out leave 1 - 0.6 = 0.4. The next name fades in
    // from there, not from 0, and reaches about 0.733 after one step.
    EXPECT_NEAR(viewer.lock()->name_text->get_alpha(), 0.4, 1e-9);
    (void)AV::show_ability(unit, 12);
    EXPECT_EQ(UI::unit_hud_entry(unit_key).ability.lock(), viewer.lock()) << "a fading viewer is reused";
    step(0.1);
    EXPECT_EQ(shown(), u"Rally");
    EXPECT_NEAR(viewer.lock()->name_text->get_alpha(), 0.4 + 0.1 / 0.3, 1e-9);
}

TEST_F(AbilityViewerTest, AViewerWhoseUnitIsGoneIsReplaced) {
    std::shared_ptr<std::int32_t> token = AV::show_ability(unit, 11);
    const std::weak_ptr<AV::ability_viewer_t> first = UI::unit_hud_entry(unit_key).ability;
    // The fixture owns the unit, so this ends it while the token holds its viewer. A unit with the
    // same key must then get a viewer of its own; the first leaves the registry but lives on.
    unit.reset();
    auto other = std::make_shared<still_unit_t>(unit_key);
    (void)AV::push_ability(unit_key, other, 12);
    EXPECT_FALSE(first.expired());
    EXPECT_NE(UI::unit_hud_entry(unit_key).ability.lock(), first.lock());
}

// --- the life gauge --------------------------------------------------------------

TEST(LifeRatio, IsTheShareOfHitPointsWithASliverAndNoUndefinedQuotient) {
    // The cut is made on hit points, not on the ratio: 0.3 of 100 gives 0, while 1 of 1000 is kept
    // as the smaller 0.001. The ends are not clamped, so -5 of 100 is -0.05 and 150 of 100 is 1.5.
    // A maximum of 0 gives 0 whatever the hit points.
    struct row_t {
        double hit_points, maximum, ratio;
    } rows[] = {{10, 100, 0.1}, {0.3, 100, 0.0}, {1, 1000, 0.001}, {0, 100, 0.0}, {-5, 100, -0.05},
                {150, 100, 1.5}, {0, 0, 0.0},     {5, 0, 0.0},      {-5, 0, 0.0}};
    for (const row_t& row : rows)
        EXPECT_EQ(LG::life_ratio(row.hit_points, row.maximum), row.ratio) << row.hit_points << "/" << row.maximum;
}

using LifeGaugeTest = UnitViewersTest;

auto keep_nothing = [](LG::life_gauge_viewer_t&) {};

TEST_F(LifeGaugeTest, AHitSlidesDownIn0_4SecondsTurnsLowAtStep21AndEndsASecondLater) {
    (void)LG::show_life_gauge(unit, 0, 10, 100, keep_nothing);
    const std::weak_ptr<LG::life_gauge_viewer_t> gauge = UI::unit_hud_entry(unit_key).life_gauge;
    ASSERT_FALSE(gauge.expired());
    EXPECT_EQ(gauge.lock()->bar->value, 1.0);
    EXPECT_EQ(UI::unit_hud_entry(unit_key).life_ratio, 0.1);
    // Owned here so that the old image cannot be freed and its address taken by the new one, which
    // would make the comparison below wrongly equal.
    std::shared_ptr<orvik::widget::image_gauge_t> first_bar = gauge.lock()->bar;
    // The slide from 1.0 to 0.1 is linear over 0.4 s, or 23.6 steps, so step 24 is the first at
    // the target. Step 20 stands at about 0.237 and step 21 at about 0.199, where the gauge turns
    // low.
    for (int k = 1; k <= 24; ++k) {
        step();
        const auto g = gauge.lock();
        EXPECT_EQ(g->low, k >= 21 ? 1 : 0) << k;
        EXPECT_EQ(g->bar == first_bar, k < 21) << "a new bar image at the low mark, step " << k;
        if (k >= 24) EXPECT_EQ(g->bar->value, 0.1) << k;
    }
    // One second is 59 steps, give or take the rounding of their sum.
    for (int k = 25; k <= 58; ++k) step();
    ASSERT_FALSE(gauge.expired());
    step();
    step();
    EXPECT_TRUE(gauge.expired());
    EXPECT_EQ(UI::unit_hud_registry().count(unit_key), 1u) << "a gauge above 0 keeps its entry";
}

TEST_F(LifeGaugeTest, ASecondHitSlidesFromTheFirstTargetAndAnEmptyEndForgetsTheUnit) {
    std::shared_ptr<int> payload = std::make_shared<int>(7);
    (void)LG::show_life_gauge(unit, 0, 50, 100, [&](LG::life_gauge_viewer_t& v) { v.keep_list.push_back(payload); });
    const std::weak_ptr<int> watched = payload;
    payload.reset();
    const std::weak_ptr<LG::life_gauge_viewer_t> gauge = UI::unit_hud_entry(unit_key).life_gauge;
    for (int k = 0; k < 5; ++k) step(0.1);
    EXPECT_TRUE(watched.expired()) << "the keep list empties once the slide is over";
    (void)LG::show_life_gauge(unit, 0, 0, 100, keep_nothing);
    EXPECT_EQ(UI::unit_hud_entry(unit_key).life_gauge.lock(), gauge.lock());
    EXPECT_EQ(gauge.lock()->start, 0.5);
    step(0.2);
    EXPECT_NEAR(gauge.lock()->shown, 0.25, 1e-12);
    // With the 0.2 s step this makes 1.0 s since the second hit, though 1.5 s since the first, so
    // a hit restarts the time to the end.
    for (int k = 0; k < 8; ++k) step(0.1);
    ASSERT_FALSE(gauge.expired()) << "a second after the second hit it stays";
    step(0.1);
    EXPECT_TRUE(gauge.expired());
    EXPECT_EQ(UI::unit_hud_registry().count(unit_key), 0u);
    (void)LG::show_life_gauge(unit, 0, 50, 100, keep_nothing);
    EXPECT_EQ(UI::unit_hud_entry(unit_key).life_gauge.lock()->start, 1.0) << "the next gauge starts full";
}

// An end at 0 hit points would drop the registry entry; the flag keeps it, so one is still counted
// after 1.2 s, when the gauge itself has gone.
TEST_F(LifeGaugeTest, KeepFlagAndSecondPairChooseTheEntryAndTheImages) {
    (void)LG::show_life_gauge(unit, LG::keep_entry_flag | 0x100u, 0, 100, keep_nothing);
    const std::weak_ptr<LG::life_gauge_viewer_t> weak = UI::unit_hud_entry(unit_key).life_gauge;
    EXPECT_EQ(weak.lock()->low, 0);
    for (int k = 0; k < 12; ++k) step(0.1);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(UI::unit_hud_registry().count(unit_key), 1u);
}

TEST_F(LifeGaugeTest, HitPointsAboveTheMaximumDrawAFullBar) {
    // The ratio left in the entry is where the next gauge starts, so this one rises from 0.5 to
    // 1.5. The bar's value stops at 1.0 while shown keeps the full 1.5.
    UI::unit_hud_entry(unit_key).life_ratio = 0.5;
    (void)LG::show_life_gauge(unit, 0, 150, 100, keep_nothing);
    const auto gauge = UI::unit_hud_entry(unit_key).life_gauge.lock();
    step(0.4);
    EXPECT_EQ(gauge->bar->value, 1.0);
    EXPECT_EQ(gauge->shown, 1.5) << "the rising slide ends once the bar is full";
}

}  // namespace
