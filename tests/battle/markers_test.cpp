// The markers under the units and the time stop's inverted units: the
// ley-line view's effects by colour group and kind, its highlight and its
// update by key, and the inversion of every unit that does not keep moving.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "battle/effect_test_outputs.h"
#include "battle/presentation/view_reimyaku.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"
#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "effects/engine/effect.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"

namespace {

namespace Battle = orvik::Battle;
namespace View = orvik::Battle::View;

// A btEffect record spawning its own key at the actor.
orvik::Info::effectinf_t record_at_actor(std::int32_t key) {
    orvik::Info::effectinf_t out;
    unsigned char b[sizeof out] = {};
    const float scale = 1.0f;
    std::memcpy(b + 0, &key, 4);
    std::memcpy(b + 4, &key, 4);
    b[8 + 12] = Battle::point_kind::actor;
    b[24 + 12] = Battle::point_kind::actor;
    std::memcpy(b + 40, &scale, 4);
    std::memcpy(&out, b, sizeof out);
    return out;
}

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

class MarkersTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        Battle::EffectOutputs.install(outputs);
        outputs->hand_over = true;
        std::vector<orvik::Info::effectinf_t> records;
        for (std::int32_t key : {1010, 1016, 1017, 1012}) records.push_back(record_at_actor(key));
        files.put("btEffect", records);
        files.reload(orvik::Info::effect_table());
    }
    void TearDown() override {
        Battle::EffectOutputs.uninstall();
        core.reset();
        RunClearEffects();
        scene_test_t::TearDown();
    }
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = 1.0 / 59.0;
        core->advancers().walk_sorted(s);
    }
    std::vector<std::int32_t> spawned() const {
        std::vector<std::int32_t> ids;
        for (const auto& s : outputs->spawns) ids.push_back(s.request.id);
        return ids;
    }

    battle_data_test::record_fixture_t files;
    std::shared_ptr<battle_test::recorded_outputs_t> outputs = std::make_shared<battle_test::recorded_outputs_t>();
    std::shared_ptr<olib_test::test_core_t> core;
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

}  // namespace
