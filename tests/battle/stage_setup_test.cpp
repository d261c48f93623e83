// The battle's set-up: placing a stage's units with their starting gauges
// and views, the field loader's refusals, and the delayed units that come
// in when a script brings their group.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/hud/unit_hud_registry.h"
#include "battle/installed_screens.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/stage_views.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/stage_setup.h"
#include "data/terrain.h"
#include "data/unit_registry.h"
#include "data/walk_range.h"
#include "data/walk_units.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"

namespace {

using namespace battle_unit_test;
namespace Battle = orvik::Battle;
namespace T = orvik::Info::Terrain;
using Battle::stage_unit_t;

constexpr gameid::RACE_ID hero = 1;
constexpr gameid::RACE_ID pet = 0x20000101;
constexpr gameid::RACE_ID foe = 0x20000201;
constexpr Info::CONDITION_ID fallen = 0x29000001;

stage_unit_t record_of(std::int32_t kind, gameid::RACE_ID race, Logic::cell_t cell, float life = 1.0f,
                       float second = 1.0f, std::int32_t direction = 2) {
    stage_unit_t r;
    r.kind = kind;
    r.race_id = race;
    r.cell_x = cell.x;
    r.cell_y = cell.z;
    r.direction = direction;
    r.life_fraction = life;
    r.gauge_fraction = second;
    r.level = 1;
    return r;
}

class StageSetupTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        screens = std::make_unique<battle_test::installed_screens_t>();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        w.races = {race_record(hero, 0x01, 50.0f, 20.0f), race_record(pet, 0x0C, 50.0f, 20.0f),
                   race_record(foe, 0x00, 50.0f, 20.0f)};
        w.passives = {passive_record(fallen, EFFICACY_ID::evasion_factor)};
        auto down = condition_record(fallen);
        down.duration[0][1] = 3;
        w.records.put("btCondition", std::vector<Info::conditioninf_t>{down});
        w.records.reload(Info::condition_table());
        w.load();
        orvik::Data::human_table().clear();
        orvik::Data::mark_humans_dirty();
        orvik::Info::Range::WalkUnitsService.install(std::shared_ptr<orvik::Info::Range::walk_units_service_t>(
            std::shared_ptr<void>(), &Logic::battle_walk_units()));
        orvik::UI::clear_unit_hud_registry();
    }
    void TearDown() override {
        // The core's container holds the units and views: they go first.
        core.reset();
        screens.reset();
        orvik::Info::Range::WalkUnitsService.uninstall();
        orvik::Data::human_table().clear();
        orvik::Data::valet_table().clear();
        orvik::Data::mark_humans_dirty();
        orvik::UI::clear_unit_hud_registry();
        scene_test_t::TearDown();
    }

    // A 6 x 6 field of land.
    static T::terraininf_t& field() {
        static T::terraininf_t t = [] {
            T::terraininf_t made;
            made.width = 6;
            made.height = 6;
            made.cells.assign(36, T::terrain_land);
            return made;
        }();
        return t;
    }

    unit_world_t w;
    std::shared_ptr<olib_test::test_core_t> core;
    std::unique_ptr<battle_test::installed_screens_t> screens;
};

// The starting gauges: below a whole share the gauge is rounded half to
// even and kept at 1 or more; only a human placed with no life starts down.
TEST_F(StageSetupTest, StartingGaugesFollowTheFractions) {
    struct row_t {
        const char* what;
        std::int32_t kind;
        float life, second;
        float want_life, want_second;
        std::int32_t want_down;
    };
    const row_t rows[] = {
        {"a sliver of life is still one point", Battle::stage_enemy, 0.001f, 1.0f, 1.0f, 20.0f, 0},
        {"no life for an enemy leaves it one point", Battle::stage_enemy, 0.0f, 1.0f, 1.0f, 20.0f, 0},
        {"a half of 25 goes to the even 12", Battle::stage_enemy, 0.25f, 0.5f, 12.0f, 10.0f, 0},
        {"a whole share leaves the gauges", Battle::stage_enemy, 1.0f, 2.0f, 50.0f, 20.0f, 0},
        {"a human with no life is fallen", Battle::stage_human, 0.0f, 0.001f, 0.0f, 1.0f, 1},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        const auto unit = Battle::create_stage_unit(record_of(r.kind, r.kind == Battle::stage_human ? hero : foe,
                                                              {1, 1}, r.life, r.second),
                                                    0);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->life(), r.want_life);
        EXPECT_EQ(unit->second_gauge(), r.want_second);
        EXPECT_EQ(unit->down_state(), r.want_down);
        EXPECT_EQ(unit->has_condition(fallen), r.want_down == 1);
        const auto view = unit->view.lock();
        ASSERT_TRUE(view) << "the battle's container keeps the view";
        if (r.want_down == 1) {
            EXPECT_EQ(view->life.get(), (Info::now_max_t{0, 50}));
            EXPECT_EQ(orvik::UI::unit_hud_entry(unit->key()).life_ratio, 0.0);
        }
        core->suiciders().drain();
    }
}

TEST_F(StageSetupTest, AUnitThatWasNotMadeIsLogged) {
    olib_test::log_capture_t log;
    EXPECT_FALSE(Battle::create_unit(nullptr, record_of(Battle::stage_enemy, foe, {0, 0})));
    EXPECT_NE(log.debug_text().find(u"(1751): error: Logical unit creation failure. #20000201 : "),
              std::u16string::npos);
}

// A human placed again is moved, with its view; a valet command finds the
// first valet of the race not yet in the battle, and none when all are.
TEST_F(StageSetupTest, PlacedAgainAHumanMovesAndValetsAreNotDoubled) {
    const auto first = Battle::create_stage_unit(record_of(Battle::stage_human, hero, {1, 1}), 0);
    ASSERT_TRUE(first);
    const auto again = Battle::create_stage_unit(record_of(Battle::stage_human, hero, {3, 2}, 1.0f, 1.0f, 1), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Logic::list_human_units().size(), 1u);
    EXPECT_EQ(first->cell(), (Logic::cell_t{3, 2}));
    const auto view = first->view.lock();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->grid_position().x, 3);
    EXPECT_EQ(view->grid_position().y, 2);
    EXPECT_EQ(view->direction(), 1);

    ASSERT_TRUE(orvik::Data::add_valet(pet, 1));
    const auto valet = Battle::create_stage_unit(record_of(Battle::stage_valet, pet, {4, 4}), 0);
    ASSERT_TRUE(valet);
    EXPECT_EQ(static_cast<std::uint32_t>(valet->key()) >> 24, 0x30u) << "a battle-only id";
    EXPECT_FALSE(Battle::create_stage_unit(record_of(Battle::stage_valet, pet, {5, 5}), 0));
    EXPECT_EQ(Logic::list_valet_units().size(), 1u);
}

// A delayed unit comes in on its own cell when it can, else behind itself,
// else ahead, the sides, then the nearest free cell before it; with none
// free it stays out. A group without records brings nothing.
TEST_F(StageSetupTest, DelayedUnitsComeInOnAFreeCell) {
    const T::terrain_ref_t terrain(&field());
    const auto& race = *Info::find_raceinf(foe);
    // Facing south (2): behind is north.
    stage_unit_t r = record_of(Battle::stage_enemy, foe, {2, 2});
    EXPECT_EQ(Battle::place_delayed_unit(r, terrain, race).cell, (T::grid_cell_t{2, 2}));
    w.add_enemy(foe, {2, 2});
    EXPECT_EQ(Battle::place_delayed_unit(r, terrain, race).cell, (T::grid_cell_t{2, 1})) << "behind";
    w.add_enemy(foe, {2, 1});
    EXPECT_EQ(Battle::place_delayed_unit(r, terrain, race).cell, (T::grid_cell_t{2, 3})) << "ahead";
    w.add_enemy(foe, {2, 3});
    // Side k = -1 of south is east.
    EXPECT_EQ(Battle::place_delayed_unit(r, terrain, race).cell, (T::grid_cell_t{3, 2}));
    w.add_enemy(foe, {3, 2});
    EXPECT_EQ(Battle::place_delayed_unit(r, terrain, race).cell, (T::grid_cell_t{1, 2}));
    w.add_enemy(foe, {1, 2});
    // Boxed in: the cells rank by whole units of distance from (2.375, 2.0)
    // for a unit facing south. The free cells less than two units away all
    // rank equal, and row order puts (1, 0) first among them.
    EXPECT_EQ(Battle::place_delayed_unit(r, terrain, race).cell, (T::grid_cell_t{1, 0}));

    // A full field: nowhere to go, and the unit is not made.
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            if (!Logic::cell_occupied({x, y})) w.add_enemy(foe, {x, y});
    EXPECT_FALSE(Battle::place_delayed_unit(r, terrain, race).free);
    Battle::delayed_units_t delayed;
    EXPECT_NE(delayed.add_stage_unit(Battle::stage_enemy, {2, 2}, 2, foe, {}, 1, 7, 0), 0);
    const std::size_t before = Logic::count_enemies();
    olib_test::log_capture_t log;
    EXPECT_TRUE(delayed.register_units(7, 0.5, terrain, 0).empty());
    EXPECT_EQ(Logic::count_enemies(), before);
    EXPECT_NE(log.debug_text().find(u"no free cell for the delayed unit #20000201"), std::u16string::npos);
    EXPECT_TRUE(delayed.waiting().empty()) << "the group's records are gone";

    EXPECT_TRUE(delayed.register_units(3, 0.5, terrain, 0).empty());
}

// Brought in, a delayed unit is made on its cell with a battle-only id, its
// view starts fading in, and the record leaves the group.
TEST_F(StageSetupTest, ShownDelayedUnitsAreMadeAndFadeIn) {
    const T::terrain_ref_t terrain(&field());
    Battle::delayed_units_t delayed;
    const gameid::UNIT_ID id = delayed.add_stage_unit(Battle::stage_enemy, {4, 1}, 3, foe, {}, 1, 1, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(id) >> 24, 0x30u);
    EXPECT_EQ(Logic::count_enemies(), 0) << "held back until shown";
    ASSERT_EQ(delayed.waiting().count(1), 1u);

    const std::size_t advancers = core->advancers().size();
    const std::vector<gameid::UNIT_ID> made = delayed.register_units(1, 0.5, terrain, 0);
    ASSERT_EQ(made, std::vector<gameid::UNIT_ID>{id});
    Logic::unit_t* unit = Logic::find_unit(id);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->cell(), (Logic::cell_t{4, 1}));
    EXPECT_EQ(unit->facing(), 3);
    EXPECT_TRUE(delayed.waiting().empty());

    EXPECT_TRUE(unit->view.lock());
    EXPECT_EQ(core->advancers().size(), advancers + 1) << "the view's fader";
}

TEST_F(StageSetupTest, AFadeInRisesOverItsTimeAndEnds) {
    const std::size_t advancers = core->advancers().size();
    auto fade = std::make_shared<double>(0.0);
    Battle::start_fade_in(fade, 0.5);
    ASSERT_EQ(core->advancers().size(), advancers + 1);
    orvik::inputter::state_t step;
    step.running = true;
    step.elapsed = 0.25;
    core->advancers().walk_sorted(step);
    EXPECT_DOUBLE_EQ(*fade, 0.5);
    core->advancers().walk_sorted(step);
    EXPECT_DOUBLE_EQ(*fade, 1.0);
    core->advancers().walk_sorted(step);
    EXPECT_DOUBLE_EQ(*fade, 1.0) << "it stops at full";
    EXPECT_EQ(core->advancers().size(), advancers) << "and leaves";
}

// A preloaded model is held for its group (and by the core for a while)
// until the group comes in.
TEST_F(StageSetupTest, PreloadsAreHeldUntilTheirGroupComesIn) {
    Battle::delayed_units_t delayed;
    (void)delayed.add_stage_unit(Battle::stage_enemy, {1, 1}, 2, foe, {}, 1, 2, 0);
    delayed.preload(5, *core);
    EXPECT_TRUE(core->timed_list().empty()) << "no records, nothing to load";
    delayed.preload(2, *core);
    EXPECT_EQ(delayed.preload_count(2), 1u);
    ASSERT_EQ(core->timed_list().size(), 1u);
    EXPECT_EQ(core->timed_list()[0].remaining, Battle::preload_keep_seconds);
    (void)delayed.register_units(2, 0.0, T::terrain_ref_t(&field()), 0);
    EXPECT_EQ(delayed.preload_count(2), 0u);
}

// The field's name reaches the data folder only through the file-name
// table: a name that would leave it loads nothing, the definition keeps
// its defaults and both failures are logged.
TEST_F(StageSetupTest, AFieldNameThatLeavesTheDataFolderIsRefused) {
    orvik::core::environment_t environment;
    environment.block().source.camera.distance = 123.0f;
    std::shared_ptr<CFieldMap> map;
    std::vector<CModel*> models;
    orvik::core::field_work_t work{environment.block(), map, models};
    olib_test::log_capture_t log;
    EXPECT_FALSE(Battle::load_field(work, u"..\\x"));
    EXPECT_TRUE(models.empty());
    EXPECT_EQ(environment.block().source.camera.distance, ::FieldDefinition().camera.distance);
    const std::u16string text = log.debug_text();
    EXPECT_NE(text.find(u"(643): warning: field information loading failure \"..\\x_env.txt\""), std::u16string::npos);
    EXPECT_NE(text.find(u"(668): error: field loading failure \"..\\x\""), std::u16string::npos);
}

}  // namespace
