// The unit status panel: its frame from the unit's maximum hit points, its
// style by team, the gauge rows' colours and bars, the recovery badges, and
// a recovery preview that leaves every unit as it found it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/active_fixture.h"
#include "battle/command/player_phase.h"
#include "battle/hud/status_panel.h"
#include "battle/logic/action_previews.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "ui/menu/menu_frame.h"
#include "ui/widget/font_text.h"
#include "ui/widget/image_text.h"

namespace {

using namespace active_test;
namespace UI = orvik::UI;

// The right edge stays at 1248 and the frame grows to the left: 1248 - 289 = 959 and 1248 - 329 =
// 919. The two extra cells add 40 pixels, 20 for each. The step comes between 999 and 1000, and a
// maximum of 80 is as wide as one of 999.
TEST(StatusPanelGeometry, FourDigitHitPointsWidenTheFrameByTwoCells) {
    struct row_t {
        float max_life;
        float cells, width, left, top, right, bottom;
    };
    const row_t rows[] = {{999.0f, 15.75f, 289.0f, 959.0f, 618.0f, 1248.0f, 688.0f},
                          {1000.0f, 17.75f, 329.0f, 919.0f, 618.0f, 1248.0f, 688.0f},
                          {80.0f, 15.75f, 289.0f, 959.0f, 618.0f, 1248.0f, 688.0f}};
    for (const row_t& r : rows) {
        const UI::status_panel_geometry_t g = UI::unit_panel_geometry(r.max_life);
        EXPECT_EQ(g.cells, r.cells) << r.max_life;
        EXPECT_EQ(g.width, r.width) << r.max_life;
        EXPECT_EQ(g.height, 70.0f) << r.max_life;
        EXPECT_EQ(g.rect.left, r.left) << r.max_life;
        EXPECT_EQ(g.rect.top, r.top) << r.max_life;
        EXPECT_EQ(g.rect.right, r.right) << r.max_life;
        EXPECT_EQ(g.rect.bottom, r.bottom) << r.max_life;
    }
    // A name of three cells (up to 54 pixels) makes four; a short one two.
    EXPECT_EQ(UI::ley_panel_geometry(54.0f).cells, 4.0f);
    // One pixel over 54 starts another cell. The three values fit 18 pixels to a cell, rounded up,
    // plus one: 55 gives 4 + 1 and 1 gives 1 + 1.
    EXPECT_EQ(UI::ley_panel_geometry(55.0f).cells, 5.0f);
    EXPECT_EQ(UI::ley_panel_geometry(1.0f).cells, 2.0f);
}

TEST(StatusPanelGeometry, TeamsChooseTheFrameAndAFifthOrLessTheLowBar) {
    EXPECT_EQ(UI::frame_style_of_team(0), UI::player_frame_style);
    EXPECT_EQ(UI::frame_style_of_team(1), UI::enemy_frame_style);
    EXPECT_EQ(UI::frame_style_of_team(2), UI::plain_frame_style);
    struct row_t {
        std::int32_t index;
        bool alternate;
        float now, maximum;
        std::int32_t image;
    };
    // A fifth of 80 is 16, so 16 still takes the low image and 17 the normal one. The alternate
    // flag picks another pair with the same limit. A maximum of 0 counts as not low, although 0 is
    // no more than a fifth of 0. The last row shows that the second gauge has images of its own.
    const row_t rows[] = {{0, false, 0.0f, 80.0f, 403},  {0, false, 16.0f, 80.0f, 403}, {0, false, 17.0f, 80.0f, 402},
                          {0, true, 16.0f, 80.0f, 405},  {0, true, 80.0f, 80.0f, 404},  {0, false, 0.0f, 0.0f, 402},
                          {1, false, 0.0f, 20.0f, 407}};
    for (const row_t& r : rows)
        EXPECT_EQ(UI::gauge_bar_image(r.index, r.alternate, r.now, r.maximum), r.image)
            << r.index << " " << r.now << "/" << r.maximum;
}

// --- the recovery preview ------------------------------------------------------

class RecoveryPreviewTest : public ::testing::Test {
protected:
    // The world is loaded before units are added to it. The three values set here are the ones
    // each test expects to find again after a preview, so changing one means changing the
    // expectations too.
    RecoveryPreviewTest() {
        w.world.load();
        hero_unit = w.world.add_human(hero, {1, 1});
        foe_unit = w.world.add_enemy(foe, {3, 3});
        hero_unit->set_life(40.0f);
        hero_unit->set_second_gauge(5.0f);
        foe_unit->set_life(70.0f);
    }
    field_world_t w;
    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::enemy_t> foe_unit;
};

TEST_F(RecoveryPreviewTest, EachSkillStartsFromTheBattleAsItWasAndSmallRisesCountAsOne) {
    struct row_t {
        float life_rise, second_rise;
        std::int32_t life_gain, second_gain;
    };
    // Each gain is the sum over two skills, each rounded by itself. A rise of 0.4 counts as 1 for
    // each skill and gives 2, while 0.05 and 0.1 are too small and give 0. The halves go to the
    // even number: 2.5 counts as 2 and gives 4, 3.5 counts as 4 and gives 8. Rounding the sum
    // instead would give 5 and 7.
    const row_t rows[] = {{0.05f, 0.1f, 0, 0}, {0.4f, 0.2f, 2, 2}, {2.5f, 3.5f, 4, 8}, {10.0f, 0.0f, 20, 0}};
    const gameid::SKILL_ID skills[] = {0x2000101B, 0x2000101A};
    for (const row_t& r : rows) {
        std::vector<float> seen;
        const Logic::recovery_gain_t gain =
            Logic::recovery_preview(*hero_unit, skills, [&](Logic::unit_t& unit, gameid::SKILL_ID) {
                // Notes the life each skill starts from. Two times 40 proves that the first
                // skill's rise was taken back before the second one ran; otherwise the second
                // entry would be 40 plus the rise.
                seen.push_back(unit.life());
                unit.set_life(unit.life() + r.life_rise);
                unit.set_second_gauge(unit.second_gauge() + r.second_rise);
                // A skill's computation may change units other than the one previewed, so the foe
                // is changed as well and must be back at 70 afterwards.
                foe_unit->set_life(1.0f);
            });
        EXPECT_EQ(gain.life, r.life_gain) << r.life_rise;
        EXPECT_EQ(gain.second, r.second_gain) << r.second_rise;
        EXPECT_EQ(seen, (std::vector<float>{40.0f, 40.0f})) << r.life_rise;
        EXPECT_EQ(hero_unit->life(), 40.0f);
        EXPECT_EQ(hero_unit->second_gauge(), 5.0f);
        EXPECT_EQ(foe_unit->life(), 70.0f);
    }
}

TEST_F(RecoveryPreviewTest, AThrowingComputationStillPutsEveryUnitBack) {
    const gameid::SKILL_ID skills[] = {0x2000101B, 0x2000101A};
    EXPECT_THROW((void)Logic::recovery_preview(*hero_unit, skills,
                                               [&](Logic::unit_t& unit, gameid::SKILL_ID skill) {
                                                   unit.set_life(90.0f);
                                                   unit.set_second_gauge(19.0f);
                                                   foe_unit->set_life(2.0f);
                                                   // Only the second skill throws, and only after all
                                                   // three values are changed. By then the first skill
                                                   // has run to its end, so the test covers a failure
                                                   // in the middle of the sequence, with changes still
                                                   // to be undone.
                                                   if (skill == 0x2000101A) throw std::runtime_error("broken row");
                                               }),
                 std::runtime_error);
    EXPECT_EQ(hero_unit->life(), 40.0f);
    EXPECT_EQ(hero_unit->second_gauge(), 5.0f);
    EXPECT_EQ(foe_unit->life(), 70.0f);
}

// --- the panel -------------------------------------------------------------------

class StatusPanelTest : public olib_test::scene_test_t {
protected:
    // The core is made before the world and the panel. Both extra races must be in the list before
    // load, since the units added after it are of these races: big has a maximum of 1000 for the
    // wide frame, scout one of 80.
    void SetUp() override {
        scene_test_t::SetUp();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        w = std::make_unique<field_world_t>();
        w->world.races.push_back(race_record(big, 0, 1000.0f));
        w->world.races.push_back(race_record(scout, 0, 80.0f));
        w->world.load();
        hero_unit = w->world.add_human(hero, {1, 1});
        big_unit = w->world.add_human(big, {2, 1});
        foe_unit = w->world.add_enemy(foe, {3, 3});
        scout_unit = w->world.add_human(scout, {4, 1});
        panel = orvik::pre_shared::make_shared<UI::show_status_t>();
    }
    // The order matters: the panel and the world go while the core still exists, then the core's
    // suiciders are drained, and only then does the core go. The base fixture is taken down last.
    void TearDown() override {
        panel.reset();
        w.reset();
        core->suiciders().drain();
        core.reset();
        scene_test_t::TearDown();
    }
    // Picks the text items out of the panel by their dynamic type and keeps the panel's order;
    // other kinds of item are passed over.
    std::vector<std::shared_ptr<orvik::widget::font_text_t>> texts() const {
        std::vector<std::shared_ptr<orvik::widget::font_text_t>> found;
        for (const auto& item : panel->items)
            if (auto text = std::dynamic_pointer_cast<orvik::widget::font_text_t>(item)) found.push_back(text);
        return found;
    }
    // A digit item without a number is reported as 0xFFFFFFFF, so it cannot be mistaken for a
    // badge that really shows 0.
    std::vector<std::uint32_t> badge_numbers() const {
        std::vector<std::uint32_t> found;
        for (const auto& item : panel->items)
            if (auto digits = std::dynamic_pointer_cast<orvik::widget::image_text_t>(item))
                found.push_back(digits->number() ? digits->number()->number : 0xFFFFFFFFu);
        return found;
    }

    static constexpr gameid::RACE_ID big = 2;
    static constexpr gameid::RACE_ID scout = 3;
    std::shared_ptr<olib_test::test_core_t> core;
    std::unique_ptr<field_world_t> w;
    std::shared_ptr<Logic::human_t> hero_unit, big_unit, scout_unit;
    std::shared_ptr<Logic::enemy_t> foe_unit;
    std::shared_ptr<UI::show_status_t> panel;
};

TEST_F(StatusPanelTest, TheFrameFollowsTheMaximumAndTheTeamAndGoesForNothing) {
    panel->update(hero_unit->key());
    ASSERT_TRUE(panel->frame);
    EXPECT_EQ(panel->frame->rect.left, 959.0f);
    EXPECT_EQ(panel->frame->rect.top, 618.0f);
    EXPECT_EQ(panel->frame->rect.right, 1248.0f);
    EXPECT_EQ(panel->frame->rect.bottom, 688.0f);
    EXPECT_EQ(panel->kind, UI::status_panel_unit);
    EXPECT_EQ(panel->frame_style, UI::player_frame_style);
    // A strong pointer, so that the old frame stays alive and a new frame cannot get the same
    // address. Both comparisons below depend on that.
    const auto first_frame = panel->frame;

    panel->update(foe_unit->key());
    EXPECT_EQ(panel->frame, first_frame) << "the same size keeps the frame";
    EXPECT_EQ(panel->frame_style, UI::enemy_frame_style);

    // The maximum of 1000 needs 17.75 cells, so the frame of 15.75 cells cannot be kept and a new
    // one is built, with its left edge at 919.
    panel->update(big_unit->key());
    ASSERT_TRUE(panel->frame);
    EXPECT_NE(panel->frame, first_frame);
    EXPECT_EQ(panel->frame->rect.left, 919.0f);
    EXPECT_EQ(panel->width_cells, 17.75f);
    EXPECT_EQ(panel->frame_style, UI::player_frame_style);

    // A key that finds no unit clears the panel: the frame and the items must both go, not stay as
    // they were for the last unit.
    panel->update(0x7123);
    EXPECT_FALSE(panel->frame);
    EXPECT_TRUE(panel->items.empty());
}

TEST_F(StatusPanelTest, HalfAPointOfEightyShowsAnOrangeZero) {
    // Half a point is shown as 0, cut down and not raised to 1, while the unit is still alive. The
    // colour follows the low limit of a fifth, which is 16 for a maximum of 80.
    scout_unit->set_life(0.5f);
    panel->update(scout_unit->key());
    // The hit points row (y 30): now ends at x 77, the maximum at x 132.
    std::u16string now, maximum;
    // The colours start at 0 and the strings empty, so a text missing from its expected place
    // fails the checks below instead of passing unnoticed.
    std::uint32_t now_colour = 0, maximum_colour = 0;
    for (const auto& text : texts()) {
        // The row and both columns are found by exact position, so moving the texts in the panel's
        // layout makes this test fail even when the values are right.
        if (!text->text() || text->position.y != 30.0f) continue;
        if (text->position.x == 77.0f) now = *text->text(), now_colour = text->color;
        if (text->position.x == 132.0f) maximum = *text->text(), maximum_colour = text->color;
    }
    EXPECT_EQ(now, u"0");
    EXPECT_EQ(now_colour, UI::panel_low_color);
    EXPECT_EQ(maximum, u"80");
    EXPECT_EQ(maximum_colour, UI::panel_value_color);
}

TEST_F(StatusPanelTest, NoBadgesWhileAnActiveActionRunsElseTheMagicBadgeEvenAtZero) {
    {
        // The action counts as active while this token is held. It is released at the end of the
        // block, so the next update sees no active action.
        const std::shared_ptr<int> token = orvik::Battle::active_action_token();
        panel->update(hero_unit->key());
        EXPECT_TRUE(badge_numbers().empty());
    }
    panel->update(hero_unit->key());
    // Exactly one badge, and it shows 0: a magic gain of nothing still gets its badge, a life gain
    // of nothing gets none.
    EXPECT_EQ(badge_numbers(), (std::vector<std::uint32_t>{0}));
    // The update worked out a preview on the real unit, so its life must be unchanged afterwards.
    EXPECT_EQ(hero_unit->life(), 100.0f);
}

}  // namespace

namespace {

// A key or race of 0 leaves its field out altogether, which differs from a field holding 0. The
// tests use this to make entries with only a race, or with neither.
UI::hot_inf_t entry_of(gameid::UNIT_ID key, gameid::RACE_ID race) {
    UI::hot_inf_t entry(static_cast<UI::HOT_KIND>(3));
    if (key != 0) entry.fields[UI::hot_char] = static_cast<UI::CHAR_ID>(key);
    if (race != 0) entry.fields[UI::hot_race] = race;
    return entry;
}

TEST_F(StatusPanelTest, AHolderFollowsTheHighlightedEntryAndARaceAloneChangesNothing) {
    panel.reset();
    orvik::OBSERVABLE::reactive_value_t<UI::hot_inf_t> source;
    auto holder = UI::show_status_panel(source);
    ASSERT_TRUE(holder && holder->held);
    std::shared_ptr<UI::show_status_t> shown = UI::current_status_panel();
    ASSERT_EQ(holder->held, shown) << "the holder keeps the live panel";
    // Asking again for the same source while a holder lives must give that holder, not a second
    // one.
    EXPECT_EQ(UI::show_status_panel(source), holder) << "a live holder is handed out again";

    (void)source.set(entry_of(foe_unit->key(), foe));
    ASSERT_TRUE(shown->frame);
    EXPECT_EQ(shown->frame_style, UI::enemy_frame_style);
    (void)source.set(entry_of(0, hero));
    // The entry names the hero's race but no unit, so the enemy style of the foe shown before must
    // remain. An entry with neither field, set next, does take the frame away.
    ASSERT_TRUE(shown->frame);
    EXPECT_EQ(shown->frame_style, UI::enemy_frame_style);
    (void)source.set(entry_of(0, 0));
    EXPECT_FALSE(shown->frame);

    // Both strong pointers are dropped below. If the weak one then expires, the link to the source
    // does not own the panel. The source itself lives on and is set once more at the end, which
    // must not reach the panel that is gone.
    const std::weak_ptr<UI::show_status_t> weak = shown;
    shown.reset();
    holder.reset();
    EXPECT_TRUE(weak.expired()) << "the panel lives with its holders";
    (void)source.set(entry_of(hero_unit->key(), hero));
}

}  // namespace
