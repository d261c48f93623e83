#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/turn_order.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "olib/update_v2.h"

namespace {

using namespace battle_unit_test;
using Logic::turn_entry_t;

constexpr gameid::RACE_ID speed_0 = 0x20000300;
constexpr gameid::RACE_ID speed_60 = 0x20000360;
constexpr gameid::RACE_ID speed_100 = 0x20000400;
constexpr gameid::RACE_ID speed_140 = 0x20000440;

Info::raceinf_t race_with_speed(gameid::RACE_ID id, std::int32_t speed) {
    auto r = race_record(id);
    r.base_value_74 = speed;
    return r;
}

turn_entry_t turn(Logic::unit_t* unit) { return {turn_entry_t::unit_turn, unit, 0}; }
turn_entry_t round_start(std::int32_t round) { return {turn_entry_t::round_start, nullptr, round}; }

class TurnOrderTest : public ::testing::Test {
protected:
    TurnOrderTest() {
        w.races = {race_with_speed(speed_0, 0), race_with_speed(speed_60, 60), race_with_speed(speed_100, 100),
                   race_with_speed(speed_140, 140)};
        w.load();
    }
    ~TurnOrderTest() override { orvik::btConfig::table().set_needs_load(); }

    // The tuning document with group 0 holding the values.
    void config(const nlohmann::json& group0) {
        w.records.folder.write_bytes("data/btConfig.dat", orvik::binvalue::json_to_document({{"0", group0}}));
        orvik::btConfig::table().set_needs_load();
    }

    unit_world_t w;
    // The units attach to it as they are made, as in a running battle.
    std::shared_ptr<orvik::suicider::container_t> box = orvik::suicider::container_registry_get(0x57B);
};

// A step adds ((speed - 100) / 4 + 100) x step, kept in whole 64ths; a
// charge that is not finite stays; an out unit does not charge.
TEST_F(TurnOrderTest, AdvancingAddsTheSpeedsShareInWhole64ths) {
    const double inf = std::numeric_limits<double>::infinity();
    struct row_t {
        gameid::RACE_ID race;
        double before, step, after;
    };
    const row_t rows[] = {
        {speed_100, 0.0, 1.0, 100.0},     {speed_140, 0.0, 1.0, 110.0},  {speed_60, 0.0, 1.0, 90.0},
        {speed_0, 0.0, 1.0, 75.0},        {speed_0, 12.3, 1.0, 87.296875}, {speed_100, -30.0, 0.5, 20.0},
        {speed_100, 0.01, 1.0, 100.0},    {speed_100, inf, 1.0, inf},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << "race " << r.race << " from " << r.before);
        auto u = w.add_enemy(r.race, {0, 0});
        u->charge = r.before;
        Logic::advance_charge(*u, r.step);
        EXPECT_EQ(u->charge, r.after);
    }
    auto out = w.add_enemy(speed_100, {1, 0});
    out->set_down_state(2);
    Logic::advance_charge(*out, 1.0);
    EXPECT_EQ(out->charge, 0.0);
    auto left = w.add_enemy(speed_100, {2, 0});
    ASSERT_TRUE(left->suicide());
    Logic::advance_charge(*left, 1.0);
    EXPECT_EQ(left->charge, 0.0);
}

TEST_F(TurnOrderTest, ATurnTakesAHundredAndAlwaysLowersTheCharge) {
    auto u = w.add_enemy(speed_100, {0, 0});
    u->charge = 250.0;
    Logic::take_turn(*u);
    EXPECT_EQ(u->charge, 150.0);
    u->charge = 1e300;
    Logic::take_turn(*u);
    EXPECT_EQ(u->charge, std::nextafter(1e300, 0.0));
}

// Nobody is ready at 0.0: a round begins (100, 100, 110), then the highest
// charge, then the equal ones by key. The charges are left as they were.
TEST_F(TurnOrderTest, APredictionBeginsARoundThenOrdersByCharge) {
    auto a = w.add_enemy(speed_100, {0, 0});
    auto b = w.add_enemy(speed_100, {1, 0});
    auto c = w.add_enemy(speed_140, {2, 0});
    const std::vector<Logic::unit_t*> units {a.get(), b.get(), c.get()};
    EXPECT_EQ(Logic::predict_turn_order(units, 3, nullptr, 7),
              (std::vector {round_start(8), turn(c.get()), turn(a.get()), turn(b.get())}));
    for (auto* u : units) EXPECT_EQ(u->charge, 0.0);

    // Further turns run into the next round (C at 10, A and B at 0 gain
    // 110, 100 and 100).
    EXPECT_EQ(Logic::predict_turn_order(units, 5, nullptr, 7),
              (std::vector {round_start(8), turn(c.get()), turn(a.get()), turn(b.get()), round_start(9),
                            turn(c.get()), turn(a.get())}));

    // A charge of exactly 100.0 is ready: no round before it.
    b->charge = 100.0;
    EXPECT_EQ(Logic::predict_turn_order(units, 1, nullptr, 7), std::vector {turn(b.get())});
    EXPECT_EQ(b->charge, 100.0);
}

// The unit that has just acted comes first again, its own charge untouched,
// even when it is not in the list; an out one, or no units, predict nothing.
TEST_F(TurnOrderTest, ThePreviousActorIsPredictedFirstAgain) {
    auto a = w.add_enemy(speed_100, {0, 0});
    auto b = w.add_enemy(speed_100, {1, 0});
    b->charge = 150.0;
    a->charge = 20.0;
    const std::vector<Logic::unit_t*> units {a.get(), b.get()};
    EXPECT_EQ(Logic::predict_turn_order(units, 2, a.get(), 1), (std::vector {turn(a.get()), turn(b.get())}));
    EXPECT_EQ(a->charge, 20.0);
    auto outside = w.add_enemy(speed_100, {2, 0});
    outside->charge = 3.5;
    EXPECT_EQ(Logic::predict_turn_order(units, 1, outside.get(), 1), std::vector {turn(outside.get())});
    EXPECT_EQ(outside->charge, 3.5);

    ASSERT_TRUE(outside->suicide());
    EXPECT_TRUE(Logic::predict_turn_order(units, 3, outside.get(), 1).empty());
    a->set_down_state(2);
    EXPECT_TRUE(Logic::predict_turn_order(units, 3, a.get(), 1).empty());
    EXPECT_TRUE(Logic::predict_turn_order({}, 3, nullptr, 1).empty());
    EXPECT_TRUE(Logic::predict_turn_order(units, 0, nullptr, 1).empty());
}

// A step that is missing is 1.0; one that is not a positive finite number
// would freeze or break every gauge, so it is logged and 1.0 is used.
TEST_F(TurnOrderTest, ABadChargeStepIsLoggedAndTakenAsOne) {
    config({{"64", 2}, {"65", 0.5}});
    EXPECT_EQ(Logic::charge_step(true), 2.0);
    EXPECT_EQ(Logic::charge_step(false), 0.5);

    olib_test::log_capture_t log;
    for (const double bad : {0.0, -2.5, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        config({{"65", bad}});
        EXPECT_EQ(Logic::charge_step(false), 1.0);
        EXPECT_EQ(Logic::charge_step(true), 1.0);
    }
    EXPECT_NE(log.debug_text().find(u"Charge step 65"), std::u16string::npos);
    EXPECT_EQ(log.debug_text().find(u"Charge step 64"), std::u16string::npos);
}

// Gauges that cannot fill in any reasonable number of rounds end the
// prediction instead of running it for ever; the idle rounds are dropped.
TEST_F(TurnOrderTest, APredictionWhereNobodyGetsReadyEnds) {
    olib_test::log_capture_t log;
    auto a = w.add_enemy(speed_100, {0, 0});
    auto b = w.add_enemy(speed_100, {1, 0});
    a->charge = -1e12;
    b->charge = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Logic::unit_t*> units {a.get(), b.get()};
    EXPECT_TRUE(Logic::predict_turn_order(units, 2, nullptr, 1).empty());
    EXPECT_EQ(a->charge, -1e12);
    EXPECT_TRUE(std::isnan(b->charge));
    EXPECT_NE(log.debug_text().find(u"No unit becomes ready"), std::u16string::npos);
}

}  // namespace
