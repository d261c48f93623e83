// The views of battle units: the description taken of a battle unit, the
// view made from it with its puppet, its reactions to its own observed
// values, and the registry that finds a view by its unit key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/effect_test_outputs.h"
#include "battle/hud/viewer_base.h"
#include "battle/logic/unit.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/unit_operations.h"
#include "battle/presentation/view_unit.h"
#include "olib/layer_3d.h"
#include "olib/log_capture.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/puppet.h"
#include "olib/scene_fixture.h"
#include "olib/transform.h"
#include "olib/unbuilt.h"
#include "olib/waft.h"

namespace {

using namespace battle_unit_test;
namespace View = orvik::Battle::View;
namespace puppet = orvik::puppet;
using Info::CONDITION_ID;

constexpr gameid::RACE_ID hero = 7;
constexpr gameid::RACE_ID bird = 8;
constexpr gameid::RACE_ID tall = 9;  // life 99.9
constexpr CONDITION_ID low = 0x29000100;
constexpr CONDITION_ID high = 0x29000200;  // two passive rows

struct live_service_t final : puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

Info::actorinf_t actor_record(gameid::RACE_ID race, const char* name, float size, float scale) {
    auto a = zero_record<Info::actorinf_t>();
    a.id = race;
    a.kind = 'A';
    std::memcpy(a.sprite, name, std::strlen(name));
    a.size = size;
    a.scale = scale;
    return a;
}

class ViewUnitTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        // No battle terrain: a battle run earlier in this process leaves its
        // field's surface current, which would move the cells.
        orvik::Info::current_terrain().reset();
        puppet::Service.install(std::make_shared<live_service_t>());
        // The puppets' data, kept while the test runs: STAND and FAINT play
        // ten seconds each on a part without animations of its own (STOP too).
        puppets = puppet::get_shared();
        for (const char* name : {"HERO", "BIRD", "TALL"}) {
            puppet::puppet_inf_t& record =
                puppets->record('A', orvik::shared_wstring_t(std::u16string(name, name + std::strlen(name))));
            for (const char* animation : {"STAND", "FAINT", "STOP"}) {
                auto anime = std::make_shared<puppet::anime_inf_t>();
                puppet::anime_part_t part;
                part.flags = puppet::part_has_duration;
                part.set_duration(10.0);
                anime->source->parts->push_back(part);
                record.animations[puppet::upper_name(animation)] = anime;
            }
        }
        w.races = {race_record(hero, 0, 50.0f), race_record(bird, 0, 40.0f), race_record(tall, 0, 99.9f)};
        w.passives = {passive_record(bird, EFFICACY_ID::flies), passive_record(low, EFFICACY_ID::evasion),
                      passive_record(high, EFFICACY_ID::evasion_factor), passive_record(high, EFFICACY_ID::damage_bonus)};
        w.load();
        w.records.put("btActor", std::vector<Info::actorinf_t>{actor_record(hero, "hero", 2.0f, 1.5f),
                                                               actor_record(bird, "bird", 1.0f, 1.0f),
                                                               actor_record(tall, "tall", 1.0f, 1.0f)});
        w.records.reload(Info::actor_table());
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        orvik::unbuilt::forget_reports();
    }
    void TearDown() override {
        core.reset();
        test_services::uninstall_all_services();
        scene_test_t::TearDown();
    }

    static puppet::implement_t& live(const View::unit_t& view) {
        puppet::implement_t* l = puppet::live_of(view.raw_puppet());
        EXPECT_NE(l, nullptr);
        return *l;
    }
    static std::string playing(puppet::implement_t& l) {
        auto request = l.playback().current_request();
        return request ? std::string(request->name.view()) : std::string();
    }

    std::shared_ptr<puppet::shared_t> puppets;
    unit_world_t w;
    std::shared_ptr<olib_test::test_core_t> core;
};

// The gauges as the view shows them: the maximum truncated, the current 0
// below 1 and never above the maximum.
TEST_F(ViewUnitTest, TheViewShowsTheGaugesCappedAndTruncated) {
    struct case_t {
        gameid::RACE_ID race;
        float life;
        orvik::Info::now_max_t shown;
    } cases[] = {
        {hero, 60.0f, {50, 50}},  // the maximum dropped under the current life
        {hero, 0.5f, {0, 50}},
        {hero, 1.0f, {1, 50}},
        {hero, 49.9f, {49, 50}},
        {tall, 99.9f, {99, 99}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.life);
        auto unit = w.add_enemy(c.race, {0, 0});
        unit->set_life(c.life);
        EXPECT_EQ(View::describe_unit(*unit, 0).life, c.shown);
        EXPECT_EQ(View::make_unit(*unit)->life.get(), c.shown);
    }
}

// A HUD viewer over a view unit: its key, its figure height (the actor
// record's height × size × scale) and its anchor on the unit's raised cell.
TEST_F(ViewUnitTest, AHudViewerTakesTheFigureHeightAndCellOfItsView) {
    auto tall_actor = actor_record(hero, "hero", 2.0f, 1.5f);
    tall_actor.height = 3.0f;
    w.records.put("btActor", std::vector<Info::actorinf_t>{tall_actor});
    w.records.reload(Info::actor_table());
    auto unit = w.add_human(hero, {3, 4}, 1);
    const std::shared_ptr<View::unit_t> view = View::make_unit(*unit);
    EXPECT_EQ(orvik::UI::figure_height_of(view.get()), 9.0f);
    EXPECT_EQ(orvik::UI::figure_height_of(nullptr), 0.0f);

    struct viewer_t final : orvik::UI::unit_with_any_viewer_t {
        viewer_t(const std::shared_ptr<viewer_t>& self, const std::shared_ptr<View::unit_t>& unit)
            : orvik::UpdateV2::node_t(self), unit_with_any_viewer_t(self, unit, 0.25f) {}
        void show(const platform::math::vector2_t&, float, float) override {}
        void hide() override {}
    };
    const auto viewer = orvik::pre_shared::make_shared<viewer_t>(view);
    EXPECT_EQ(viewer->unit_key, unit->key());
    EXPECT_EQ(viewer->anchor.offset_y, 9.0f);
    EXPECT_EQ(viewer->anchor.multiplier_y, 0.25f);
    const platform::math::vector3_t raised = view->raised_position();
    EXPECT_EQ(viewer->anchor.world_point.x, raised.x);
    EXPECT_EQ(viewer->anchor.world_point.y, raised.y);
    EXPECT_EQ(viewer->anchor.world_point.z, raised.z);
}

TEST_F(ViewUnitTest, MakeUnitBuildsTheViewFromTheUnit) {
    auto unit = w.add_human(hero, {3, 4}, 1);
    const std::size_t before = core->suiciders().size();
    const std::shared_ptr<View::unit_t> view = View::make_unit(*unit);
    ASSERT_TRUE(view);

    EXPECT_EQ(view->unit_key(), hero);
    EXPECT_EQ(view->given_race(), hero);
    EXPECT_EQ(view->race.get(), hero);
    EXPECT_EQ(view->race_record_id(), hero);
    EXPECT_EQ(view->grid_position(), (orvik::Battle::Unit::grid_position_t{3, 4, 0}));
    EXPECT_EQ(view->direction(), 1);
    EXPECT_EQ(view->height_level.get(), 0);
    EXPECT_EQ(view->level.get(), unit->level());
    EXPECT_EQ(view->second_gauge.get(), (orvik::Info::now_max_t{20, 20}));
    EXPECT_EQ(view->gauges[0], &view->life);
    EXPECT_EQ(view->gauges[1], &view->second_gauge);
    // Every value holds the counter as it stood: the next write is newer.
    EXPECT_EQ(view->life.serial(), orvik::OBSERVABLE::current_serial());
    EXPECT_EQ(view->race.serial(), view->height_level.serial());

    // The puppet exists once make_unit returns, from the race's actor
    // record at scale 1.0, standing at the cell and facing the direction.
    EXPECT_EQ(view->enlarged(), 0);
    ASSERT_NE(view->puppet(), nullptr);
    EXPECT_EQ(view->weak_puppet().lock(), view->puppet());
    puppet::implement_t& l = live(*view);
    EXPECT_EQ(l.name().view(), u"HERO");
    EXPECT_FLOAT_EQ(l.scale_x(), 2.0f * 1.5f);
    EXPECT_FLOAT_EQ(view->size(), 3.0f * 3.0f * 3.0f);
    const auto centre = orvik::Battle::cell_centre({3, 4, 0});
    EXPECT_FLOAT_EQ(l.base_position.x, centre.x);
    EXPECT_FLOAT_EQ(l.base_position.z, centre.z);
    EXPECT_FLOAT_EQ(l.part()->facing, static_cast<float>(std::numbers::pi / 2));
    EXPECT_EQ(playing(l), "STAND");

    // In the current container, found by key.
    EXPECT_EQ(core->suiciders().size(), before + 1);
    EXPECT_EQ(View::find_unit(hero), view.get());

    // A summoned unit's view may be enlarged: its puppet at scale 1.5.
    auto enlarged = orvik::pre_shared::make_shared<View::unit_t>(View::describe_unit(*unit, 1));
    EXPECT_EQ(enlarged->enlarged(), 1);
    EXPECT_FLOAT_EQ(live(*enlarged).scale_x(), 2.0f * 1.5f * 1.5f);
}

// A new race remakes the puppet from its actor record (a fallen unit
// faints again on it); a race the table lacks keeps the puppet.
TEST_F(ViewUnitTest, ARaceChangeRemakesThePuppet) {
    auto unit = w.add_enemy(hero, {1, 2});
    unit->set_life(0.0f);
    auto view = View::make_unit(*unit);
    ASSERT_TRUE(view->race.write(bird));
    EXPECT_EQ(view->race_record_id(), bird);
    EXPECT_EQ(live(*view).name().view(), u"BIRD");
    EXPECT_EQ(view->actor_record()->id, bird);
    EXPECT_TRUE(view->fainting());
    EXPECT_EQ(playing(live(*view)), "FAINT");

    const puppet::puppet_t* kept = view->raw_puppet();
    ASSERT_TRUE(view->race.write(77));
    EXPECT_EQ(view->raw_puppet(), kept);
    EXPECT_EQ(view->race_record_id(), bird);
}

TEST_F(ViewUnitTest, PlacePuppetShowsTheGridPosition) {
    auto unit = w.add_enemy(hero, {0, 0});
    auto view = View::make_unit(*unit);
    view->set_grid_position({5, 2, 0}, 3);
    view->place_puppet();
    EXPECT_EQ(view->grid_position(), (orvik::Battle::Unit::grid_position_t{5, 2, 0}));
    EXPECT_EQ(view->direction(), 3);
    puppet::implement_t& l = live(*view);
    const auto centre = orvik::Battle::cell_centre({5, 2, 0});
    EXPECT_FLOAT_EQ(l.base_position.x, centre.x);
    EXPECT_FLOAT_EQ(l.base_position.z, centre.z);
    EXPECT_FLOAT_EQ(l.part()->facing, static_cast<float>(3 * std::numbers::pi / 2));
}

// The conditions in ascending order and once each, also for a condition
// carried by two passive rows and given after a higher one.
TEST_F(ViewUnitTest, TheConditionsAreAscendingAndOnceEach) {
    auto unit = w.add_enemy(hero, {0, 0});
    const auto high_record = condition_record(high);
    const auto low_record = condition_record(low);
    ASSERT_TRUE(unit->add_condition(&high_record, 3));
    ASSERT_TRUE(unit->add_condition(&low_record, 3));
    EXPECT_EQ(View::describe_unit(*unit, 0).conditions, (std::vector<CONDITION_ID>{low, high}));

    // The condition display is the HUD's: its absence is said once, and
    // only for a unit that shows conditions.
    olib_test::log_capture_t log;
    const std::u16string line = u"Not built yet: condition display of the battle HUD.";
    auto plain = View::make_unit(*w.add_enemy(bird, {1, 1}));
    EXPECT_EQ(log.debug_text().find(line), std::u16string::npos);
    auto view = View::make_unit(*unit);
    EXPECT_EQ(view->conditions.get(), (std::vector<CONDITION_ID>{low, high}));
    (void)view->conditions.write({high});
    const std::u16string text = log.debug_text();
    const auto first = text.find(line);
    ASSERT_NE(first, std::u16string::npos);
    EXPECT_EQ(text.find(line, first + 1), std::u16string::npos);
}

// A flying unit stands one level up; the flag reaction copies a newer flag
// into height_level with the flag's serial and leaves an older one alone.
TEST_F(ViewUnitTest, TheFlyingFlagSetsTheHeightLevelWhenNewer) {
    auto view = View::make_unit(*w.add_enemy(bird, {2, 2}));
    EXPECT_TRUE(view->efficacy_1.get());
    EXPECT_EQ(view->height_level.get(), 1);
    EXPECT_EQ(view->grid_position().level, 1);

    std::vector<std::int32_t> heard;
    auto token = view->height_level.subscribe([&](const std::int32_t& v) { heard.push_back(v); }, {});
    heard.clear();

    const std::uint32_t older = view->height_level.serial() - 1;
    EXPECT_FALSE(view->efficacy_1.write(false, older));
    EXPECT_EQ(view->height_level.get(), 1);

    ASSERT_TRUE(view->efficacy_1.write(false));
    EXPECT_EQ(view->height_level.get(), 0);
    EXPECT_EQ(view->height_level.serial(), view->efficacy_1.serial());
    EXPECT_EQ(heard, (std::vector<std::int32_t>{0}));

    // A flag written with the serial the height level already holds is
    // newer than the flag's but not than the level's: nothing is copied.
    ASSERT_TRUE(view->height_level.write(0));
    const std::uint32_t level_serial = view->height_level.serial();
    EXPECT_TRUE(view->efficacy_1.write(true, level_serial));
    EXPECT_EQ(view->height_level.get(), 0);
}

// FAINT plays while the life shown is below 1: at once for a unit made
// fallen, ended by a newer write of 1 or more, not by an older one.
TEST_F(ViewUnitTest, TheLifeReactionFaintsBelowOne) {
    auto unit = w.add_enemy(hero, {0, 0});
    unit->set_life(0.0f);
    auto view = View::make_unit(*unit);
    EXPECT_TRUE(view->fainting());
    EXPECT_EQ(playing(live(*view)), "FAINT");

    EXPECT_FALSE(view->life.write({30, 50}, view->life.serial()));
    EXPECT_TRUE(view->fainting());

    view->write_life({30, 50});
    EXPECT_EQ(view->life.get(), (orvik::Info::now_max_t{30, 50}));
    EXPECT_FALSE(view->fainting());
    orvik::inputter::state_t step;
    step.running = true;
    step.elapsed = step.input_elapsed = 0.01;
    live(*view).advance(step);  // the released request gives way at the next step
    EXPECT_EQ(playing(live(*view)), "STAND");

    view->write_life({0, 50});
    EXPECT_EQ(playing(live(*view)), "FAINT");
}

TEST_F(ViewUnitTest, AddOpacityHoldsAnOpacityOfThePuppet) {
    auto view = View::make_unit(*w.add_enemy(hero, {0, 0}));
    orvik::graphic::screen_context_t screen;
    screen.view = screen.projection = platform::math::matrix_t::identity();
    screen.viewport.min_z = 0;
    screen.viewport.max_z = 1;
    orvik::render::render_state_t state;
    state.screen = &screen;

    std::shared_ptr<double> progress = view->add_opacity(0.0);
    ASSERT_TRUE(progress);
    EXPECT_EQ(*progress, 0.0);
    live(*view).prepare(state);
    EXPECT_EQ(live(*view).alpha(), 0);
    *progress = 0.5;
    live(*view).prepare(state);
    EXPECT_EQ(live(*view).alpha(), 128);
    progress.reset();  // the fader lets go at 1.0
    live(*view).prepare(state);
    EXPECT_EQ(live(*view).alpha(), 255);
}

// A second view of a key takes the registry entry; the older one lives on
// in its container, and when it goes the newer entry stays. A view outside
// any container lives only with its creator and takes its entry along.
TEST_F(ViewUnitTest, TheRegistryKeepsTheNewestViewOfAKey) {
    auto unit = w.add_enemy(hero, {0, 0});
    std::weak_ptr<View::unit_t> first = View::make_unit(*unit);
    const std::shared_ptr<View::unit_t> second = View::make_unit(*unit);
    EXPECT_FALSE(first.expired()) << "the container keeps it";
    EXPECT_EQ(View::find_unit(unit->key()), second.get());

    const std::size_t entries = View::view_unit_registry_size();
    core.reset();  // drains the container: only the creator's view remains
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(View::view_unit_registry_size(), entries);
    EXPECT_EQ(View::find_unit(unit->key()), second.get());

    std::weak_ptr<View::unit_t> loose = View::make_unit(*w.add_enemy(bird, {1, 0}));
    EXPECT_TRUE(loose.expired());
    EXPECT_EQ(View::view_unit_registry_size(), entries);
    EXPECT_EQ(View::find_unit(w.units.back()->key()), nullptr);
}

// A change applies only when its serial is newer by the signed difference,
// also across the wrap; a dropped one leaves value and observers alone.
TEST_F(ViewUnitTest, TheLifeTakesOnlyNewerSerials) {
    struct case_t {
        std::uint32_t held, offered;
        bool applied;
    } cases[] = {
        {100, 101, true},
        {100, 100, false},
        {100, 99, false},
        {0xFFFFFFF0u, 2, true},   // past the wrap: newer
        {2, 0xFFFFFFF0u, false},  // before the wrap: older
    };
    auto unit = w.add_enemy(hero, {0, 0});
    const std::uint32_t saved = orvik::OBSERVABLE::current_serial();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.offered);
        // A view made now holds the counter's value as its serials.
        orvik::OBSERVABLE::set_serial_for_testing(c.held);
        auto view = View::make_unit(*unit);
        ASSERT_EQ(view->life.serial(), c.held);
        const orvik::Info::now_max_t before = view->life.get();
        std::int32_t heard = 0;
        auto token = view->life.subscribe([&](const orvik::Info::now_max_t&) { ++heard; }, {});
        heard = 0;
        EXPECT_EQ(view->life.write({1, 50}, c.offered), c.applied);
        EXPECT_EQ(view->life.get(), c.applied ? orvik::Info::now_max_t(1, 50) : before);
        EXPECT_EQ(heard, c.applied ? 1 : 0);
    }
    orvik::OBSERVABLE::set_serial_for_testing(saved);
}

TEST_F(ViewUnitTest, FacingIsAQuarterTurnPerDirectionAndNoneFromFour) {
    auto view = View::make_unit(*w.add_enemy(hero, {0, 0}));
    const float quarter = static_cast<float>(std::numbers::pi / 2);
    for (std::int32_t d = 0; d < 4; ++d) {
        view->set_grid_position(view->grid_position(), d);
        EXPECT_FLOAT_EQ(view->facing(), d * quarter) << d;
    }
    for (std::int32_t d : {4, 7}) {
        view->set_grid_position(view->grid_position(), d);
        EXPECT_TRUE(std::isnan(view->facing())) << d;
    }
}

// A hovering unit sways; clearing the flag with a newer serial lands the
// sway node and lets it go, setting it again makes a new one.
TEST_F(ViewUnitTest, TheHoverFlagSwaysThePuppet) {
    auto view = View::make_unit(*w.add_enemy(bird, {2, 2}));
    ASSERT_TRUE(view->swaying());
    ASSERT_TRUE(view->efficacy_1.write(false));
    EXPECT_EQ(view->height_level.get(), 0);
    EXPECT_FALSE(view->swaying());
    ASSERT_TRUE(view->efficacy_1.write(true));
    EXPECT_TRUE(view->swaying());

    // A race change keeps the unit swaying with the new puppet.
    const puppet::puppet_t* old = view->raw_puppet();
    ASSERT_TRUE(view->race.write(hero));
    EXPECT_NE(view->raw_puppet(), old);
    EXPECT_TRUE(view->swaying());

    // A unit on the ground never sways.
    EXPECT_FALSE(View::make_unit(*w.add_enemy(hero, {3, 3}))->swaying());
}

// Inverted and in "STOP" exactly while the caller keeps the two handles.
TEST_F(ViewUnitTest, InvertHoldsThePuppetInvertedWhileTheHandlesLive) {
    auto view = View::make_unit(*w.add_enemy(hero, {0, 0}));
    std::vector<std::shared_ptr<void>> handles;
    view->invert(handles);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_TRUE(live(*view).is_inverted());
    EXPECT_EQ(playing(live(*view)), "STOP");
    handles.clear();
    EXPECT_FALSE(live(*view).is_inverted());
}

// The HUD's viewers as the view units ask for them.
struct recorded_viewers_t final : View::unit_viewers_i {
    std::shared_ptr<void> make_conditions_viewer(const std::shared_ptr<View::unit_t>& unit,
                                                 const std::vector<CONDITION_ID>& list,
                                                 std::shared_ptr<void> previous) override {
        conditions.push_back({unit->unit_key(), list, previous != nullptr});
        return std::make_shared<int>(0);
    }
    std::shared_ptr<void> make_ability_viewer(const std::shared_ptr<View::unit_t>& unit, std::int32_t value) override {
        abilities.push_back({unit->unit_key(), value});
        return std::make_shared<int>(0);
    }
    struct conditions_t {
        gameid::UNIT_ID key;
        std::vector<CONDITION_ID> list;
        bool had_previous;
    };
    std::vector<conditions_t> conditions;
    std::vector<std::pair<gameid::UNIT_ID, std::int32_t>> abilities;
};

// The condition viewer is made again from the previous one on every new
// list and dropped with the last condition.
TEST_F(ViewUnitTest, ConditionsReachTheHudsViewer) {
    auto viewers = std::make_shared<recorded_viewers_t>();
    View::UnitViewers.install(viewers);
    auto view = View::make_unit(*w.add_enemy(hero, {0, 0}));
    EXPECT_TRUE(viewers->conditions.empty());
    ASSERT_TRUE(view->conditions.write({low}));
    ASSERT_TRUE(view->conditions.write({low, high}));
    ASSERT_EQ(viewers->conditions.size(), 2u);
    EXPECT_FALSE(viewers->conditions[0].had_previous);
    EXPECT_TRUE(viewers->conditions[1].had_previous);
    EXPECT_EQ(viewers->conditions[1].list, (std::vector<CONDITION_ID>{low, high}));
    EXPECT_TRUE(view->condition_viewer());
    ASSERT_TRUE(view->conditions.write({}));
    EXPECT_FALSE(view->condition_viewer());
    View::UnitViewers.uninstall();
}

// The related unit's abilities in the list's order; units that are not
// view units and empty references show nothing.
TEST_F(ViewUnitTest, ShowRelatedUnitShowsEachAbilityInOrder) {
    auto viewers = std::make_shared<recorded_viewers_t>();
    View::UnitViewers.install(viewers);
    std::shared_ptr<View::unit_t> view = View::make_unit(*w.add_enemy(hero, {0, 0}));
    View::show_related_unit({5, 3}, view, 2);
    View::show_related_unit({9}, nullptr, 2);
    View::show_ability(4, nullptr);
    EXPECT_EQ(viewers->abilities,
              (std::vector<std::pair<gameid::UNIT_ID, std::int32_t>>{{view->unit_key(), 5}, {view->unit_key(), 3}}));
    View::UnitViewers.uninstall();
}

// The puppet on the cell's ground: a hovering unit keeps level 1 in its
// grid position but stands as low as one that does not hover.
TEST_F(ViewUnitTest, SetUnitPlacePutsThePuppetOnTheGround) {
    auto flyer = View::make_unit(*w.add_enemy(bird, {0, 0}));
    auto walker = View::make_unit(*w.add_enemy(hero, {0, 1}));
    View::set_unit_place(flyer->unit_key(), 4, 3, 1);
    View::set_unit_place(walker->unit_key(), 4, 4, 1);
    View::set_unit_place(0x7777, 1, 1, 1);  // no view of the key: nothing
    EXPECT_EQ(flyer->grid_position(), (orvik::Battle::Unit::grid_position_t{4, 3, 1}));
    EXPECT_EQ(flyer->direction(), 1);
    EXPECT_FLOAT_EQ(live(*flyer).base_position.y, live(*walker).base_position.y);
    EXPECT_FLOAT_EQ(live(*flyer).base_position.y, flyer->ground_position().y);
    EXPECT_FLOAT_EQ(live(*flyer).part()->facing, static_cast<float>(std::numbers::pi / 2));
    EXPECT_LT(flyer->ground_position().y, flyer->raised_position().y);

    // A gone puppet and a key without a view do nothing.
    View::look_at_unit(0x7777, 1.0f);
    flyer.reset();
    View::set_unit_place(bird, 1, 1, 1);
}

// A number pop-up plays the effect of its kind at the unit's cell (or the
// given cell) carrying the value; other kinds and empty units show nothing.
TEST_F(ViewUnitTest, ShowNumberLaunchesTheEffectOfItsKind) {
    auto outputs = std::make_shared<battle_test::recorded_outputs_t>();
    orvik::Battle::EffectOutputs.install(outputs);
    std::vector<orvik::Info::effectinf_t> effects;
    for (const std::int32_t id : {1018, 1019, 1020, 1021, 1022}) {
        orvik::Info::effectinf_t record {};
        record.id = id;
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&record);
        const std::int32_t spawn = id - 1000;
        const std::int32_t value_kind = 2;  // the actor's value
        std::memcpy(bytes + 4, &spawn, 4);
        bytes[20] = orvik::Battle::point_kind::actor;
        bytes[36] = orvik::Battle::point_kind::actor;
        std::memcpy(bytes + 52, &value_kind, 4);
        effects.push_back(record);
    }
    w.records.put("btEffect", effects);
    w.records.reload(orvik::Info::effect_table());

    std::shared_ptr<View::unit_t> view = View::make_unit(*w.add_enemy(hero, {3, 4}));
    View::show_number(3, 120, view);
    ASSERT_EQ(outputs->spawns.size(), 1u);
    EXPECT_EQ(outputs->spawns[0].request.id, 20);
    EXPECT_FLOAT_EQ(outputs->spawns[0].request.param_a, 120.0f);
    const auto at_unit = orvik::Battle::cell_centre({3, 4, 0});
    EXPECT_NEAR(outputs->spawns[0].request.position[0], at_unit.x, 1e-3);

    View::show_number(7, 120, view);
    View::show_number(3, 120, nullptr);
    EXPECT_EQ(outputs->spawns.size(), 1u);

    View::make_number_callback(6, 40, view, orvik::Battle::Unit::grid_position_t{1, 1, 0})->start();
    ASSERT_EQ(outputs->spawns.size(), 2u);
    EXPECT_EQ(outputs->spawns[1].request.id, 18);
    EXPECT_NEAR(outputs->spawns[1].request.position[0], orvik::Battle::cell_centre({1, 1, 0}).x, 1e-3);
    orvik::Battle::EffectOutputs.uninstall();
}

// The serial counter: newer by signed difference, also across the wrap,
// and it never hands out 0xFFFFFFFF (nor 0).
TEST(ObservedSerialTest, WritesTakeEffectOnlyWithANewerSerial) {
    using orvik::OBSERVABLE::serial_is_newer;
    EXPECT_TRUE(serial_is_newer(5, 4));
    EXPECT_FALSE(serial_is_newer(4, 4));
    EXPECT_FALSE(serial_is_newer(3, 4));
    EXPECT_TRUE(serial_is_newer(2, 0xFFFFFFF0u));
    EXPECT_FALSE(serial_is_newer(0xFFFFFFF0u, 2));

    const std::uint32_t saved = orvik::OBSERVABLE::current_serial();
    orvik::OBSERVABLE::set_serial_for_testing(0xFFFFFFFDu);
    EXPECT_EQ(orvik::OBSERVABLE::next_serial(), 0xFFFFFFFEu);
    EXPECT_EQ(orvik::OBSERVABLE::next_serial(), 1u);
    EXPECT_EQ(orvik::OBSERVABLE::current_serial(), 1u);

    orvik::OBSERVABLE::set_serial_for_testing(0xFFFFFFF0u);
    orvik::OBSERVABLE::reactive_serialed_value_t<int> value(3);
    std::vector<int> heard;
    auto token = value.subscribe([&](const int& v) { heard.push_back(v); }, {});
    EXPECT_TRUE(value.write(3));  // an equal value is published too
    value.set_hold(true);
    EXPECT_TRUE(value.write(4));  // stored, not published
    value.set_hold(false);
    orvik::OBSERVABLE::set_serial_for_testing(0xFFFFFFFDu);
    (void)orvik::OBSERVABLE::next_serial();
    EXPECT_TRUE(value.write(5));  // after the wrap, still newer
    EXPECT_FALSE(value.write(6, 0xFFFFFFF0u));
    EXPECT_EQ(value.get(), 5);
    EXPECT_EQ(heard, (std::vector<int>{3, 3, 5}));
    orvik::OBSERVABLE::set_serial_for_testing(saved);
}

}  // namespace
