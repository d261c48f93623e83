// The views of ley-line cells: the resident effect chosen by level and view
// kind, played at the cell's point and kept while the view lives, its
// colour refresh, and the map that finds a view by its key.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "battle/effect_test_outputs.h"
#include "battle/ley_line_fixture.h"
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

using battle_test::record_at_actor;

TEST(ReimyakuViewKeyTest, TheLevelAndViewKindChooseTheEffect) {
    struct case_t {
        std::int32_t view_kind, level;
        std::int32_t key;
    } cases[] = {
        {0, 1, 1002}, {1, 1, 1003}, {2, 1, 1004}, {0, 0, 1002},  {1, -3, 1003}, {0, 2, 1005}, {2, 2, 1007},
        {1, 3, 1009}, {0, 4, 1011}, {2, 4, 1013}, {1, 99, 1012}, {3, 2, 1005},  {-1, 3, 1008},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(View::reimyaku_effect_key(c.view_kind, c.level), c.key) << c.view_kind << " " << c.level;
}

class ReimyakuViewTest : public battle_test::ley_line_view_test_t {
protected:
    void SetUp() override { set_up_with_effects({1009}); }
};

// The effect plays once at the point's cell and stays while the view
// lives; the refresh recolours it; the drained container ends both.
TEST_F(ReimyakuViewTest, TheViewKeepsItsResidentEffectAtThePoint) {
    const std::size_t before = core->suiciders().size();
    std::weak_ptr<View::reimyaku_t> weak = View::make_reimyaku(0x90003F, 2.0f, 3.0f, 1, 3);
    ASSERT_FALSE(weak.expired()) << "the container keeps it";
    auto view = weak.lock();
    EXPECT_GT(core->suiciders().size(), before);
    EXPECT_EQ(view->key(), 0x90003Fu);
    EXPECT_FLOAT_EQ(view->x(), 2.0f);
    EXPECT_FLOAT_EQ(view->y(), 3.0f);
    EXPECT_EQ(view->level(), 3);
    EXPECT_EQ(view->effect_key(), 1009);

    ASSERT_EQ(outputs->spawns.size(), 1u);
    EXPECT_EQ(outputs->spawns[0].request.id, 1009);
    const auto centre = Battle::cell_centre({2, 3, 0});
    EXPECT_FLOAT_EQ(outputs->spawns[0].request.position[0], centre.x);
    EXPECT_FLOAT_EQ(outputs->spawns[0].request.position[1], 0.0f);
    EXPECT_FLOAT_EQ(outputs->spawns[0].request.position[2], centre.z);

    step();
    EXPECT_EQ(outputs->log->deleted, 0);
    view->set_color(2);
    step();
    EXPECT_EQ(outputs->log->colours, (std::vector<std::uint32_t>{11u}));
    view->set_color(1);
    step();
    view->set_color(5);
    step();
    EXPECT_EQ(outputs->log->colours, (std::vector<std::uint32_t>{11u, 10u, 0u}));

    view.reset();
    core.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(outputs->log->deleted, 1);
}

// A second view of a key takes the map's entry while the older one lives on
// in its container; the older one leaving its container leaves the newer
// entry in place, the newer one leaving takes its entry along.
TEST_F(ReimyakuViewTest, TheMapKeepsTheNewestViewOfAKey) {
    std::shared_ptr<View::reimyaku_t> first = View::make_reimyaku(0x900020, 1.0f, 1.0f, 0, 2);
    std::shared_ptr<View::reimyaku_t> second = View::make_reimyaku(0x900020, 1.0f, 1.0f, 2, 2);
    EXPECT_EQ(View::find_under(0x900020), second.get());
    EXPECT_EQ(second->effect_key(), 1007);

    EXPECT_TRUE(first->suicide());
    first.reset();
    EXPECT_EQ(View::find_under(0x900020), second.get());
    const std::size_t entries = View::under_registry_size();
    core.reset();
    EXPECT_EQ(View::under_registry_size(), entries - 1) << "drained, the newer view leaves the map";
    EXPECT_EQ(View::find_under(0x900020), nullptr);
}

}  // namespace
