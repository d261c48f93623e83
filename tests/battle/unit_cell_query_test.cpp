// The scripts' query of a battle unit's cell, called from real Lua: the
// cell of a human (by race) and of an enemy (by key) of the running battle;
// nothing for a key without a unit and without a battle.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "battle/battle_teardown.h"
#include "battle/hit_fixture.h"
#include "battle/plain_battle.h"
#include "battle/system/query_functions.h"
#include "olib/scene_fixture.h"
#include "script/script_fixture.h"

namespace {

using namespace hit_test;
using script_test::expression_text;

class UnitCellQueryTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        L = luaL_newstate();
        luaL_openlibs(L);
        orvik::Battle::bind_battle_lua_functions(L);
    }
    void TearDown() override {
        lua_close(L);
        w.reset();
        battle_test::end_test_battles();
        scene_test_t::TearDown();
    }

    lua_State* L = nullptr;
    std::unique_ptr<hit_world_t> w;
};

TEST_F(UnitCellQueryTest, TheCellOfABattleUnit) {
    EXPECT_EQ(expression_text(L, "select('#', BTL_GetUnitCell(1))"), "0") << "no battle";
    bool started = false;
    const auto files = battle_test::start_plain_battle(started);
    ASSERT_TRUE(started);
    w = std::make_unique<hit_world_t>();
    w->load();
    const auto human = w->world.add_human(hero, {1, 4});
    ASSERT_EQ(human->key(), static_cast<gameid::UNIT_ID>(hero)) << "a human's key is its race";
    const auto enemy = w->world.add_enemy(foe, {5, 2});
    EXPECT_EQ(expression_text(L, "table.concat({BTL_GetUnitCell(1)}, ',')"), "1,4");
    EXPECT_EQ(expression_text(L, "table.concat({BTL_GetUnitCell(" + std::to_string(enemy->key()) + ")}, ',')"),
              "5,2");
    EXPECT_EQ(expression_text(L, "select('#', BTL_GetUnitCell(7))"), "0") << "no unit of that key";
}

}  // namespace
