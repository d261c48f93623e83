// The condition viewers over a unit: the balloon's icons, the anger mark,
// the resident effects placed by turning the projected anchor back into the
// world, and the holder that makes and drops them; beside them the affinity
// number and the resistance rows of an aimed skill.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/hud/affinity_views.h"
#include "battle/hud/condition_viewers.h"
#include "battle_data/record_fixture.h"
#include "battle_hud/hud_scene.h"
#include "battle_hud/still_unit.h"
#include "data/battle_texts.h"
#include "files/binvalue_json.h"
#include "ui/widget/font_text.h"
#include "ui/widget/image_box.h"
#include "ui/widget/image_text.h"

namespace {

namespace UI = orvik::UI;
namespace CV = orvik::UI::Conditions;
namespace Info = orvik::Info;
using battle_hud_test::still_unit_t;

// These two ids link the conditions 21 and 22 to their records in the effect table.
constexpr std::int32_t poison_effect = 0x2A000007;
constexpr std::int32_t sleep_effect = 0x2A000008;

// Starts from a zeroed record, so a condition has no icon, effect or resistance icon unless the
// caller names one. The resistance icon is stored in the group field.
Info::conditioninf_t condition(Info::CONDITION_ID id, std::int32_t image, std::int32_t effect = 0,
                               std::int32_t resist_icon = 0) {
    auto r = battle_data_test::zero_record<Info::conditioninf_t>();
    r.id = id;
    r.image = image;
    r.effect = static_cast<decltype(r.effect)>(effect);
    r.group = resist_icon;
    return r;
}

Info::effectinf_t effect_record(std::int32_t id, float height_fraction) {
    Info::effectinf_t r{};
    r.id = static_cast<decltype(r.id)>(id);
    // The height fraction is written by its byte offset, 16, and not through a field. If the
    // layout of effectinf_t changes, this offset has to change with it.
    std::memcpy(reinterpret_cast<unsigned char*>(&r) + 16, &height_fraction, sizeof height_fraction);
    return r;
}

// Puts a small condition table and effect table in place and keeps the holder between updates, as
// the viewers are meant to be carried from one update to the next.
class ConditionViewers : public battle_hud_test::hud_scene_test_t {
protected:
    void SetUp() override {
        hud_scene_test_t::SetUp();
        for (const std::int32_t id : {10, 11, 12, 13, 253, 481, 482, 70, 71}) images->add(id);
        // The table is built for overlaps: 5 and 20 share icon 10, 21 and 22 have both an icon and
        // an effect, 30 and 31 share resistance icon 70, and 40 has nothing to show. 77 is left
        // out on purpose, for tests of an id without a record.
        records.put("btCondition",
                    std::vector{condition(5, 10), condition(9, 11), condition(12, 12), condition(20, 10),
                                condition(21, 13, poison_effect), condition(22, 13, sleep_effect),
                                condition(30, 0, 0, 70), condition(31, 0, 0, 70), condition(0x29000010, 0, 0, 71),
                                condition(40, 0, 0, 0)});
        // The table is reloaded after its records are put, so that lookups by the viewers find
        // them.
        records.reload(Info::condition_table());
        records.put("btEffect", std::vector{effect_record(poison_effect, 0.5f), effect_record(sleep_effect, 1.0f)});
        records.reload(Info::effect_table());
        unit = std::make_shared<still_unit_t>(0x31000002);
        // Depth 0.5 is inside the view; tests that need the unit out of it move it to 1.5.
        unit->raised = unit->figure = {0.0f, 0.0f, 0.5f};
    }
    std::shared_ptr<UI::conditions_viewer_t> update(const std::vector<Info::CONDITION_ID>& ids) {
        // The previous holder is passed in so that its viewers can be reused, and the result
        // replaces it. A null result therefore drops the fixture's reference to the old holder.
        holder = UI::update_conditions_viewer(unit, ids, holder);
        return holder;
    }
    // Gives the condition id, not the image id: condition 5 with image 10 yields 5. An icon
    // without width counts as not shown and yields -1.
    std::int32_t shown_icon() const {
        return holder && holder->balloon && holder->balloon->icon && holder->balloon->icon->local_rect().right > 0
                   ? static_cast<std::int32_t>(holder->balloon->current)
                   : -1;
    }

    battle_data_test::record_fixture_t records;
    std::shared_ptr<still_unit_t> unit;
    std::shared_ptr<UI::conditions_viewer_t> holder;
};

TEST_F(ConditionViewers, TheBalloonCyclesInConditionOrderAndAnEndedIconGivesWayAtOnce) {
    // Given out of order on purpose; the balloon has to sort them to 5, 9, 12.
    update({12, 5, 9});
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->effect, nullptr);
    EXPECT_EQ(holder->anger, nullptr);
    std::vector<std::int32_t> seen{shown_icon()};
    // Each icon stays for half a second, here two steps of 0.25 s, and after 12 the cycle returns
    // to 5.
    for (int i = 0; i < 3; ++i) {
        step(0.25);
        step(0.25);
        seen.push_back(shown_icon());
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{5, 9, 12, 5}));
    step(0.25);
    step(0.25);
    ASSERT_EQ(shown_icon(), 9);
    // A second reference to compare with after the update: the balloon has to be changed in place,
    // not made anew.
    const auto balloon = holder->balloon;
    update({5, 12});
    EXPECT_EQ(holder->balloon, balloon) << "the same balloon";
    EXPECT_EQ(shown_icon(), 12) << "9 ended while shown: the next icon at once";
    // The icon that replaced the ended one gets a full half second of its own: 12 still shows
    // after 0.25 s and gives way to 5 after 0.5 s.
    step(0.25);
    EXPECT_EQ(shown_icon(), 12);
    step(0.25);
    EXPECT_EQ(shown_icon(), 5);
    // A change that keeps the shown icon keeps it and cuts the wait.
    update({5, 12, 9});
    EXPECT_EQ(shown_icon(), 5);
    EXPECT_LE(holder->balloon->timer, 0.5);
}

TEST_F(ConditionViewers, ConditionsSharingAnIconShowOneIconThatDoesNotCycle) {
    update({5, 20});
    ASSERT_NE(holder, nullptr);
    // Conditions 5 and 20 both use image 10, so they fold into one entry. With nothing to change
    // to, the timer is set to infinity and no step can run it out.
    ASSERT_EQ(holder->balloon->entries.size(), 1u);
    const auto first = holder->balloon->current;
    EXPECT_EQ(holder->balloon->timer, std::numeric_limits<double>::infinity());
    // Long enough for four turns of half a second, if the balloon were cycling.
    step(2.0);
    EXPECT_EQ(holder->balloon->current, first);
}

TEST_F(ConditionViewers, AngerAloneAlternates482And481AndNothingElse) {
    update({CV::anger_condition});
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->balloon, nullptr);
    EXPECT_EQ(holder->effect, nullptr);
    ASSERT_NE(holder->anger, nullptr);
    std::vector<std::int32_t> frames;
    for (int i = 0; i < 3; ++i) {
        // The frame is read before each step, so the first one recorded is what shows at once,
        // 482.
        frames.push_back(holder->anger->frames[holder->anger->index]->id);
        step(0.5);
    }
    EXPECT_EQ(frames, (std::vector<std::int32_t>{482, 481, 482}));
}

TEST_F(ConditionViewers, AnEffectRecordWinsOverTheIconAndDuplicatesMakeOneEffect) {
    // 21 appears twice and makes one effect, 22 makes the second.
    update({21, 21, 22, 40, 77});  // 40 shows nothing, 77 has no record
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->balloon, nullptr) << "conditions with an effect show no icon";
    ASSERT_NE(holder->effect, nullptr);
    EXPECT_EQ(holder->effect->effects.size(), 2u);
    // Effects are grouped by height in hundredths: the fractions 0.5 and 1.0 of the two records
    // become the keys 50 and 100.
    EXPECT_EQ(holder->effect->levels.size(), 2u) << "height keys 50 and 100";
    // A null entry is skipped and the repeated record is taken once. The sleep effect is missing
    // from the new list, so it has to go.
    holder->effect->set_effects({Info::find_effectinf(poison_effect), nullptr, Info::find_effectinf(poison_effect)});
    EXPECT_EQ(holder->effect->effects.size(), 1u);
    EXPECT_EQ(holder->effect->effects.begin()->second.key, 50);
}

TEST_F(ConditionViewers, NothingLeftDropsTheHolderAndEndsEveryViewer) {
    update({5, 9, 21, CV::anger_condition});
    ASSERT_NE(holder, nullptr);
    // Weak references watch the viewers without keeping them alive; shared ones here would make
    // the checks for expiry fail.
    std::weak_ptr<CV::balloon_conditions_viewer_t> balloon = holder->balloon;
    std::weak_ptr<CV::effect_conditions_viewer_t> effect = holder->effect;
    std::weak_ptr<CV::anger_conditions_viewer_t> anger = holder->anger;
    std::weak_ptr<orvik::Battle::Effect::resident_t> resident = holder->effect->effects.begin()->second.holder;
    EXPECT_FALSE(resident.expired());
    // The empty list yields null, which update() stores over the holder; with that the viewers and
    // the resident effect lose their last owner.
    EXPECT_EQ(update({}), nullptr);
    EXPECT_TRUE(balloon.expired());
    EXPECT_TRUE(effect.expired());
    EXPECT_TRUE(anger.expired());
    EXPECT_TRUE(resident.expired()) << "its field effect ends";
    // Without a unit there is nothing to attach to, so even a condition with an icon yields no
    // holder.
    EXPECT_EQ(UI::update_conditions_viewer(nullptr, {5}, nullptr), nullptr);
}

// The effect stands where the anchor at its height key turns back into the
// world; it is moved once per change of the placement.
TEST_F(ConditionViewers, EffectsStandAtTheUnprojectedAnchorOfTheirHeight) {
    update({21});
    const auto viewer = holder->effect;
    viewer->anchor.offset_y = 2.0f;  // a figure two units high
    // The offset was changed directly, so the anchor has to be told to work out its placement
    // again.
    viewer->anchor.invalidate();
    step(0.1);
    auto& entry = viewer->effects.begin()->second;
    ASSERT_NE(entry.holder, nullptr);
    // Taking the commands also empties the queue, which is why the later check for no commands can
    // tell whether a second move was sent.
    const auto commands = entry.holder->take_commands();
    ASSERT_EQ(commands.size(), 1u);
    const auto* world = dynamic_cast<const orvik::Battle::Effect::resident_t::world_t*>(commands[0].get());
    ASSERT_NE(world, nullptr);
    // Height key 50: 0.64 × 36 × 2 × 0.5 = 23.04 design pixels up, 23
    // rounded, back in the world 23 / 36 units up at the same depth.
    EXPECT_NEAR(world->position[0], 0.0f, 1e-5);
    // The design pixels are rounded before they are turned back, so the height is 23 / 36, about
    // 0.6389, and not the 0.64 that 23.04 / 36 would give.
    EXPECT_NEAR(world->position[1], 23.0f / 36.0f, 1e-4);
    EXPECT_NEAR(world->position[2], 0.5f, 1e-5);
    const std::int32_t placed = viewer->placed_count;
    step(0.1);
    EXPECT_EQ(viewer->placed_count, placed) << "nothing moved";
    EXPECT_FALSE(entry.holder->has_commands());
}

TEST_F(ConditionViewers, ADegenerateCameraPlacesNothingAndStartsNoEffect) {
    auto& record = orvik::graphic::view_context();
    // Without an inverse the anchor on screen cannot be turned back into a world position.
    record.screen.projection = platform::math::matrix_t{};  // all zeros: no inverse
    move_camera();
    update({21});
    const auto viewer = holder->effect;
    step(0.1);
    EXPECT_EQ(viewer->placed_count, 0);
    // The entry for the effect exists, but its resident is not started until there is a place to
    // put it.
    EXPECT_EQ(viewer->effects.begin()->second.holder, nullptr) << "no effect without a finite place";
    for (const auto& [key, placement] : viewer->levels) EXPECT_FALSE(placement.placed) << key;
}

TEST_F(ConditionViewers, ADepthOutsideTheFrustumPlacesNothing) {
    // At depth 1.5 the anchor lies beyond the far plane, so the effect stays waiting just as with
    // the unusable camera.
    unit->raised = unit->figure = {0.0f, 0.0f, 1.5f};
    update({21});
    step(0.1);
    EXPECT_EQ(holder->effect->placed_count, 0);
    EXPECT_EQ(holder->effect->effects.begin()->second.holder, nullptr);
}

// --- affinity and resistances ----------------------------------------------------

TEST_F(ConditionViewers, TheAffinityNumberShowsItsSignAndMagnitude) {
    // An affinity of zero has nothing to say, and a view without a unit has nowhere to stand; both
    // yield null.
    EXPECT_EQ(UI::make_affinity_view(0, unit), nullptr);
    EXPECT_EQ(UI::make_affinity_view(20, nullptr), nullptr);
    struct row_t {
        std::int32_t value;
        // The sign comes first, 12 for negative and 11 for positive, then each digit as its own
        // glyph, then 10 as the last glyph. So -35 becomes 12, 3, 5, 10.
        std::vector<std::uint32_t> glyphs;
    } rows[] = {{-35, {12, 3, 5, 10}}, {120, {11, 1, 2, 0, 10}}};
    for (const row_t& row : rows) {
        const auto view = UI::make_affinity_view(row.value, unit);
        ASSERT_NE(view, nullptr);
        view->number->prepare();
        EXPECT_EQ(view->number->glyph_list(), row.glyphs) << row.value;
        // The number starts out transparent and becomes visible with the first step that finds its
        // anchor on screen.
        EXPECT_EQ(view->number->get_alpha(), 0.0);
        step(0.1);
        EXPECT_EQ(view->number->get_alpha(), 1.0) << "on screen";
        EXPECT_EQ(view->number->priority(), 0x7FFE0007);
        EXPECT_FLOAT_EQ(view->number->scale, view->anchor.x_scale() * 5.0f);
    }
}

TEST_F(ConditionViewers, ResistRowsKeepTheGreatestLevelPerIconInIconOrder) {
    using rows_t = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // Conditions 30 and 31 share icon 70, so their levels 1 and 2 merge into one row with the
    // greater, 2.
    EXPECT_EQ(UI::resist_rows({{30, 1}, {31, 2}}), (rows_t{{70, 2}}));
    // The zero has to be dropped before the levels are compared; otherwise 0 would beat -1 and the
    // row would lose its level.
    EXPECT_EQ(UI::resist_rows({{31, -1}, {30, 0}}), (rows_t{{70, -1}})) << "a zero level is skipped";
    // Given with the higher icon first, the rows still come out ordered by icon, 70 before 71.
    EXPECT_EQ(UI::resist_rows({{0x29000011, 1}, {30, 1}}), (rows_t{{70, 1}, {71, 1}}))
        << "0x29000011 uses the icon of 0x29000010";
    EXPECT_TRUE(UI::resist_rows({{40, 2}, {77, 2}}).empty()) << "no icon, no record";
}

TEST_F(ConditionViewers, ResistRowsTakeTurnsOnlyWhileShown) {
    records.put_bytes("btText", orvik::binvalue::json_to_document(
                                    nlohmann::json::parse(R"({"14": {"1": ["weak", "Weak"]}})")));
    // Marks the texts for loading, so the document put just above is what the level names are read
    // from.
    Info::set_bt_text_needs_load();
    EXPECT_EQ(UI::make_resist_conditions_view({}, unit), nullptr);
    const auto view = UI::make_resist_conditions_view({{30, 1}, {0x29000011, 2}}, unit);
    ASSERT_EQ(view->rows.size(), 2u);
    EXPECT_EQ(*view->rows[0].level->text(), u"Weak");
    EXPECT_EQ(view->rows[0].level->color, 0xFF55BBFFu);
    EXPECT_EQ(view->rows[1].level->text()->size(), 0u) << "level 2 has no text";
    EXPECT_EQ(view->rows[1].level->edge_color, 0xFFF0F1DAu);
    // A row is shown for 0.75 s: after 0.5 s the first is still current, and the next 0.25 s
    // brings the second.
    step(0.5);
    EXPECT_EQ(view->current_row, 0u);
    EXPECT_EQ(view->rows[0].icon->get_alpha(), 1.0);
    EXPECT_EQ(view->rows[1].icon->get_alpha(), 0.0);
    step(0.25);
    EXPECT_EQ(view->current_row, 1u);
    EXPECT_EQ(view->rows[1].level->get_alpha(), 1.0);
    // Behind the far plane the timer stands; back on screen it goes on.
    unit->raised = unit->figure = {0.0f, 0.0f, 1.5f};
    step(0.5);
    // Off screen even the current row's icon is transparent, although the row itself stays
    // current.
    EXPECT_EQ(view->rows[1].icon->get_alpha(), 0.0);
    step(1.0);
    unit->raised = unit->figure = {0.0f, 0.0f, 0.5f};
    step(0.5);
    EXPECT_EQ(view->current_row, 1u) << "0.5 s of the row's 0.75 s shown";
    step(0.25);
    // After the last row the turn goes back to the first.
    EXPECT_EQ(view->current_row, 0u);
    // Marks the texts again so that a later test does not go on using the ones loaded here.
    Info::set_bt_text_needs_load();
}

}  // namespace
