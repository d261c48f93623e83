// The markers under the units and the time stop's inverted units: the
// ley-line view's effects by colour group and kind, its highlight and its
// update by key, and the inversion of every unit that does not keep moving.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "battle/effect_test_outputs.h"
#include "battle/ley_line_fixture.h"
#include "battle/presentation/invert_units.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/view_reimyaku.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"
#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "effects/engine/effect.h"
#include "olib/puppet.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"

namespace {

namespace Battle = orvik::Battle;
namespace View = orvik::Battle::View;

using battle_test::record_at_actor;

TEST(LeyLineEffectsTest, GroupAndKindChooseTheBaseAndTheHighlight) {
    struct case_t {
        std::int32_t group, kind, base, highlight;
    } cases[] = {
        {3, 2, 1010, 1016}, {0, 0, 1002, 1014}, {7, 1, 1012, 1017}, {2, 0, 1005, 1015}, {1, 5, 1002, 1014},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(View::reimyaku_effect_key(c.kind, c.group), c.base) << c.group << " " << c.kind;
        EXPECT_EQ(View::reimyaku_highlight_key(c.group), c.highlight) << c.group;
    }
}

class MarkersTest : public battle_test::ley_line_view_test_t {
protected:
    void SetUp() override { set_up_with_effects({1010, 1016, 1017, 1012}); }
};

// The highlight is held once however often it is switched on; off drops
// its effect; the update by key sets the colour and switches the highlight
// only for a state that is not 0.
TEST_F(MarkersTest, TheHighlightIsHeldOnceAndTheUpdateFindsTheViewByKey) {
    std::shared_ptr<View::reimyaku_t> view = View::make_reimyaku(0x900051, 2.0f, 3.0f, 2, 3);
    EXPECT_EQ(spawned(), std::vector<std::int32_t>{1010});

    view->set_highlight(false);  // none held: nothing
    view->set_highlight(true);
    view->set_highlight(true);
    EXPECT_EQ(spawned(), (std::vector<std::int32_t>{1010, 1016}));
    EXPECT_TRUE(view->highlighted());
    step();

    View::update_reimyaku(0x900051, 2, 0);
    step();
    EXPECT_EQ(outputs->log->colours, std::vector<std::uint32_t>{11u});
    EXPECT_TRUE(view->highlighted()) << "state 0 leaves the highlight";
    const std::int32_t deleted = outputs->log->deleted;
    View::update_reimyaku(0x900051, 1, -1);
    EXPECT_FALSE(view->highlighted());
    step();
    EXPECT_EQ(outputs->log->deleted, deleted + 1) << "its effect ends";
    View::update_reimyaku(0x900051, 0, 1);
    EXPECT_TRUE(view->highlighted());
    step();
    EXPECT_EQ(outputs->log->colours, (std::vector<std::uint32_t>{11u, 10u, 0u}));

    // A group of 4 and more highlights with 1017.
    std::shared_ptr<View::reimyaku_t> far = View::make_reimyaku(0x900052, 0.0f, 0.0f, 1, 7);
    View::update_reimyaku(0x900052, 0, 1);
    EXPECT_EQ(spawned().back(), 1017);

    // A key whose view has gone does nothing.
    EXPECT_TRUE(far->suicide());
    far.reset();
    const std::size_t before = outputs->spawns.size();
    View::update_reimyaku(0x900052, 2, 1);
    View::update_reimyaku(0x7777, 2, 1);
    EXPECT_EQ(outputs->spawns.size(), before);
}

// --- the time stop -----------------------------------------------------------------

struct live_service_t final : orvik::puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

class InvertUnitsTest : public olib_test::scene_test_t {
protected:
    static constexpr gameid::RACE_ID hero = 7;

    void SetUp() override {
        scene_test_t::SetUp();
        orvik::puppet::Service.install(std::make_shared<live_service_t>());
        puppets = orvik::puppet::get_shared();
        orvik::puppet::puppet_inf_t& record = puppets->record('A', orvik::shared_wstring_t(std::u16string_view(u"hero")));
        for (const char* name : {"STAND", "STOP"}) {
            auto anime = std::make_shared<orvik::puppet::anime_inf_t>();
            orvik::puppet::anime_part_t part;
            part.flags = orvik::puppet::part_has_duration;
            part.set_duration(10.0);
            anime->source->parts->push_back(part);
            record.animations[orvik::puppet::upper_name(name)] = anime;
        }
        orvik::Info::actorinf_t actor {};
        actor.id = hero;
        actor.kind = 'A';
        std::memcpy(actor.sprite, "hero", 4);
        actor.size = 1.0f;
        actor.scale = 1.0f;
        files.put("btActor", std::vector<orvik::Info::actorinf_t>{actor});
        files.reload(orvik::Info::actor_table());
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        for (gameid::UNIT_ID key : {1, 2, 3}) {
            View::unit_init_t init;
            init.key = key;
            init.race = hero;
            init.given_race = hero;
            init.cell_x = key;
            init.life = {10, 10};
            views.push_back(orvik::pre_shared::make_shared<View::unit_t>(std::move(init)));
        }
    }
    void TearDown() override {
        views.clear();
        core.reset();
        scene_test_t::TearDown();
    }
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = 1.0 / 59.0;
        core->advancers().walk_sorted(s);
    }
    // The keys of the units drawn inverted.
    std::vector<gameid::UNIT_ID> inverted() const {
        std::vector<gameid::UNIT_ID> keys;
        for (const auto& view : views) {
            auto* live = orvik::puppet::live_of(view->puppet().get());
            if (!live) continue;
            if (live->is_inverted()) keys.push_back(view->unit_key());
        }
        return keys;
    }

    std::shared_ptr<orvik::puppet::shared_t> puppets;
    battle_data_test::record_fixture_t files;
    std::shared_ptr<olib_test::test_core_t> core;
    std::vector<std::shared_ptr<View::unit_t>> views;
};

// Nothing is inverted while a wait lives; then every unit but the moving
// ones; a new list returns exactly its units to normal and keeps the rest
// inverted throughout; letting the node go restores every unit.
TEST_F(InvertUnitsTest, TheTimeStopInvertsAllButTheMovingUnitsAndRestoresThem) {
    ASSERT_TRUE(views[0]->puppet());
    auto node = View::make_invert_units();
    auto wait = std::make_shared<int>(0);
    node->add_wait(wait);
    node->set_moving({1});
    step();
    step();
    EXPECT_FALSE(node->applied());
    EXPECT_TRUE(inverted().empty());

    wait.reset();
    step();
    EXPECT_TRUE(node->applied());
    EXPECT_EQ(inverted(), (std::vector<gameid::UNIT_ID>{2, 3}));
    node->set_moving({3, 1});
    EXPECT_EQ(node->moving(), (std::vector<gameid::UNIT_ID>{1, 3}));
    EXPECT_EQ(inverted(), (std::vector<gameid::UNIT_ID>{2}));

    node.reset();
    EXPECT_TRUE(inverted().empty());
    for (const auto& view : views) EXPECT_FALSE(orvik::puppet::live_of(view->puppet().get())->is_inverted());
}

// With every unit moving the node still counts as applied and leaves the
// advancer container, so it does not try again on every step.
TEST_F(InvertUnitsTest, ANodeThatInvertsNobodyStillAppliesOnce) {
    auto node = View::make_invert_units();
    node->set_moving({3, 2, 1});
    step();
    EXPECT_TRUE(node->applied());
    EXPECT_TRUE(inverted().empty());

    // A unit that comes later is left alone: the node does not try again.
    View::unit_init_t init;
    init.key = 4;
    init.race = hero;
    init.life = {10, 10};
    views.push_back(orvik::pre_shared::make_shared<View::unit_t>(std::move(init)));
    step();
    step();
    EXPECT_TRUE(inverted().empty());
}

}  // namespace
