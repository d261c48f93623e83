// Through the program's own start-up over the sample game: enemies made by
// the factory while the battle runs sit in its suicider container and are
// found by key; once the battle is aborted no look-up finds them. The
// sample's passives give its human a second action and a second move each
// turn, and its valet a wider reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "script/host_battle.h"

namespace {

using UnitStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;

struct unit_probe_t final : null_input_service_t {
    bool looked = false, made = false, aborted = false;
    std::vector<gameid::UNIT_ID> keys;
    std::size_t in_container = 0, found = 0, found_after = 0, listed_after = 0;
    gameid::RACE_ID race = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        made = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
        Battle::system_t* const system = Battle::current_system();
        if (!system) return;
        // Any race of the sample data that is not a playable character.
        auto& races = orvik::Info::race_table();
        for (const auto* r = races.begin(); r != races.begin() + races.size(); ++r) {
            if ((r->flags & orvik::Info::race_human) == 0 && (r->id >> 24) != 0) {
                race = r->id;
                break;
            }
        }
        if (race == 0) return;
        std::vector<std::shared_ptr<Logic::enemy_t>> held;
        for (std::int32_t i = 0; i < 2; ++i) {
            held.push_back(orvik::pre_shared::make_shared<Logic::enemy_t>(
                Logic::make_enemy_init(race, 1, {i, 0}, 0)));
            keys.push_back(held.back()->key());
        }
        for (const auto& e : held) {
            if (e->orvik::suicider::node_t::container() == &system->suicider_container()) ++in_container;
            if (Logic::find_unit_by_any_key(static_cast<std::int32_t>(e->key())) == e.get()) ++found;
        }
        // The battle's container is what keeps them.
        held.clear();
        aborted = script_api::BTL_Abort();
        for (const auto key : keys) {
            if (Logic::find_unit(key) || Logic::find_unit_by_any_key(static_cast<std::int32_t>(key))) ++found_after;
        }
        listed_after = Logic::list_enemy_units().size();
    }
};

// The sample human's default attack through one turn's checks, and the
// sample valet's reach.
struct turn_probe_t final : null_input_service_t {
    bool looked = false, made = false;
    std::vector<std::int32_t> attack_checks, move_checks;
    std::int32_t valet_extension = -1;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        (void)orvik::Data::add_valet(0x20000101, 1);
        made = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
        const std::vector<Logic::human_t*> humans = Logic::list_human_units();
        if (!humans.empty()) {
            Logic::human_t& human = *humans.front();
            const Logic::default_attack_t& attack = human.normal_attack();
            if (!attack.empty()) {
                for (int i = 0; i < 3; ++i) {
                    attack_checks.push_back(human.can_use_skill(attack.skill.first, {}, false));
                    human.count_skill_use(*attack.skill.first);
                }
            }
            for (int i = 0; i < 3; ++i) {
                move_checks.push_back(human.check_usable());
                human.count_move();
            }
        }
        for (Logic::valet_t* valet : Logic::list_valet_units())
            if (valet->race() == 0x20000101) valet_extension = valet->efficacy_52_total();
        (void)script_api::BTL_Abort();
    }
};

}  // namespace

TEST_F(UnitStartupTest, TheSampleHumanActsAndMovesTwiceATurn) {
    const auto probe = RunProgramWithProbe<turn_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->made);
    const std::int32_t used = Logic::reason::actions_used;
    EXPECT_EQ(probe->attack_checks, (std::vector<std::int32_t> {0, 0, used}));
    const std::int32_t moved = Logic::reason::moves_used;
    EXPECT_EQ(probe->move_checks, (std::vector<std::int32_t> {0, 0, moved}));
    EXPECT_EQ(probe->valet_extension, 1) << "the valet race's range extension";
}

TEST_F(UnitStartupTest, FactoryEnemiesLiveInTheBattleAndGoWithIt) {
    const auto probe = RunProgramWithProbe<unit_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->made);
    ASSERT_NE(probe->race, 0) << "the sample data has an enemy race";
    EXPECT_EQ(probe->keys.size(), 2u);
    EXPECT_EQ(probe->in_container, 2u);
    EXPECT_EQ(probe->found, 2u);
    EXPECT_TRUE(probe->aborted);
    EXPECT_EQ(probe->found_after, 0u);
    EXPECT_EQ(probe->listed_after, 0u);
}
