// Units an action brings in or takes: the summon and the call with their
// refusals and the one-call rule, and the capture by efficacy and on defeat
// with the no-room limit, the boss rule and the messages' names.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "battle/hit_fixture.h"
#include "battle/logic/appearance_joins.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/unit_registry.h"
#include "data/battle_texts.h"
#include "data/party.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "platform/text.h"

namespace {

using namespace hit_test;
using Info::Active::EFFICACY_ID;
namespace flags = Info::Active::flags;

// The tests run summons, calls and captures over a small battle world and read the outcome from
// places such as the cell index, a unit's work record, the stored valets and the log. The
// fixture's constructor adds the races, `start` must follow to load them with the config and texts
// and to place the hero, and `summoner` then gives the computer whose compute calls are tested.
// The view joins, stored units, texts and config are global state, so the destructor resets them
// for the next test.
constexpr gameid::RACE_ID shard = 0x00800001;      // capturable
constexpr gameid::RACE_ID warden = 0x00800002;     // boss-class
constexpr gameid::RACE_ID outsider = 0x00900003;   // outside the capturable group

// Makes a view for every unit unless told not to; the debug mode as set.
class joins_t final : public Logic::appearance_joins_t {
public:
    // Counts the attempt before answering, so a refused view shows up in `views` as well.
    bool make_view(Logic::unit_t&, std::uint8_t flag) override {
        ++views;
        last_flag = flag;
        return views_work;
    }
    bool debug_mode() override { return debug; }
    int views = 0;
    std::uint8_t last_flag = 0;
    bool views_work = true;
    bool debug = false;
};

class SummonsCaptureTest : public ::testing::Test {
public:
    SummonsCaptureTest() {
        w.world.races.push_back(race_record(shard, Info::race_valet & 0x04));
        w.world.races.push_back(race_record(warden, Info::race_boss));
        w.world.races.push_back(race_record(outsider, 0x04));
        Logic::AppearanceJoins.install(joins);
    }
    // The body runs before the members are destroyed, so the joins are uninstalled while the
    // object is still alive.
    ~SummonsCaptureTest() override {
        Logic::AppearanceJoins.install(nullptr);
        orvik::Data::reset_units();
        Info::set_bt_text_needs_load();
        orvik::btConfig::table().set_needs_load();
    }

    // May run more than once in a test: both tables are marked for loading again, so that a second
    // call's config and texts take effect instead of those already read.
    void start(const char* config = R"({"0": {}})") {
        w.world.records.config(config);
        orvik::btConfig::table().set_needs_load();
        // The keys of group 2 are the race ids in decimal: 8388609 is 0x00800001, the shard. Its
        // name is "%s%n" on purpose: a name used as a format string would not come out unchanged,
        // while one passed as an argument does.
        w.world.records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(R"json({
            "0": {"264": "%s%s joins.", "265": "%s%s got away.", "266": "%s%s cannot be taken.",
                  "270": "No room."},
            "2": {"8388609": "%s%n", "8388610": "Warden", "9437187": "Stray"}})json")));
        Info::set_bt_text_needs_load();
        w.load();
        hero_unit = w.world.add_human(hero, {2, 2});
    }
    // A computer of the actor aimed at the cell with a summon choice.
    std::shared_ptr<Logic::active_computer_t> summoner(Logic::unit_t& actor, cell_t aim, gameid::UNIT_ID key,
                                                       float life_rate = 1.0f) {
        auto c = w.computer_for(actor, aim);
        // A key of 0 sets no summon choice, which is how the capture tests get a computer that is
        // only aimed.
        if (key != 0) w.input->set_summon_choice(key, 1, 0, life_rate, {});
        w.input->set_target(aim);
        return c;
    }
    std::string log() const { return platform::text::utf16_to_utf8(capture.debug_text()); }
    // A computer without rewards gives an empty list, so a test can compare the messages without
    // checking the pointer first.
    std::vector<std::string> messages(const Logic::active_computer_t& c) const {
        std::vector<std::string> out;
        if (c.rewards)
            for (const auto& text : c.rewards->items_list) out.push_back(platform::text::utf16_to_utf8(text.view()));
        return out;
    }

    // Declared before the world, so it is built first and destroyed last and the log is captured
    // for the world's whole life.
    olib_test::log_capture_t capture;
    hit_world_t w;
    std::shared_ptr<joins_t> joins = std::make_shared<joins_t>();
    std::shared_ptr<Logic::human_t> hero_unit;
};

TEST_F(SummonsCaptureTest, AnEnemySummonStandsOnAFreeCellFacingTheNearestPlayer) {
    start();
    auto caster = w.world.add_enemy(foe, {4, 2});
    auto c = summoner(*caster, {4, 4}, shard);
    std::vector<gameid::UNIT_ID> told;
    // Subscribed before the summon, because the new unit is announced during that call; one key in
    // `told` at the end means one announcement.
    w.input->subscriptions.push_back(w.input->watched_unit().subscribe(
        [&told](const std::shared_ptr<Logic::unit_t>& u) { told.push_back(u->key()); }, {}));
    c->compute_summon(7);
    Logic::unit_t* made = Logic::cell_index_find({4, 4});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->race(), shard);
    // The hero at (2, 2) lies exactly between north and west: half a
    // quarter turn rounds to even, north.
    EXPECT_EQ(made->facing(), 0);
    EXPECT_NE(dynamic_cast<Logic::enemy_t*>(made), nullptr);
    work_t& record = *c->work_of(*made);
    EXPECT_EQ(record.result, 1);
    EXPECT_EQ(record.appeared, 1);
    // The step is the number handed to `compute_summon`, kept in the record of the unit it made.
    EXPECT_EQ(record.step, 7);
    EXPECT_EQ(c->action_flags[0] & 0x1u, 0x1u) << "the units changed";
    EXPECT_EQ(told, std::vector<gameid::UNIT_ID>{made->key()});
    EXPECT_GE(static_cast<std::uint32_t>(made->key()), 0x30000002u);

    // Onto an occupied cell: nothing is made.
    auto again = summoner(*caster, {4, 4}, shard);
    const auto before = Logic::all_units().size();
    again->compute_summon(1);
    EXPECT_EQ(Logic::all_units().size(), before);
    EXPECT_NE(log().find("There is no place to summon."), std::string::npos) << log();
}

TEST_F(SummonsCaptureTest, APlayerSummonNeedsAValetUnlessTheDebugModeIsOn) {
    start();
    auto c = summoner(*hero_unit, {2, 4}, shard);
    c->compute_summon(1);
    EXPECT_EQ(Logic::cell_index_find({2, 4}), nullptr);
    EXPECT_NE(log().find("There is no information to be summoned."), std::string::npos) << log();

    // Only the debug mode differs from the refused attempt: actor, cell and race are the same, so
    // it alone lets the summon through.
    joins->debug = true;
    auto d = summoner(*hero_unit, {2, 4}, shard);
    d->compute_summon(1);
    // A dynamic_cast of a null pointer gives null, so the assertion below catches both an empty
    // cell and a unit of another type.
    auto* valet = dynamic_cast<Logic::valet_t*>(Logic::cell_index_find({2, 4}));
    ASSERT_NE(valet, nullptr);
    EXPECT_EQ(valet->race(), shard);
    EXPECT_EQ(valet->master.lock().get(), hero_unit.get());
}

TEST_F(SummonsCaptureTest, AUnitWithoutAViewLeavesTheFieldAsItWas) {
    start();
    joins->views_work = false;
    auto caster = w.world.add_enemy(foe, {4, 2});
    auto c = summoner(*caster, {4, 4}, shard);
    c->compute_summon(1);
    // One attempt proves that the summon got as far as the view and was not turned away by an
    // earlier check, such as the one for a free cell.
    EXPECT_EQ(joins->views, 1);
    EXPECT_EQ(Logic::cell_index_find({4, 4}), nullptr);
    EXPECT_EQ(c->works.size(), 1u) << "only the acting unit's record";
    EXPECT_NE(log().find("View unit creation failure."), std::string::npos) << log();
}

// One unit however many call rows; its life at least 1, its second gauge
// at least 0.
TEST_F(SummonsCaptureTest, TwoCallRowsMakeOneUnitWithItsGaugeFloors) {
    start();
    auto caster = w.world.add_enemy(foe, {4, 2});
    // The life rate of 0 would give a unit with no life, and the remembered ratio of -0.5 a
    // negative gauge; both are raised to their floors, 1 and 0.
    auto c = summoner(*caster, {4, 4}, shard, 0.0f);
    Logic::remember_ratio(shard, -0.5f);
    // Passed by reference: the first call clears it and the second then makes nothing. That is why
    // the called unit's step stays 3 and does not become 4.
    std::uint8_t pending = 1;
    c->compute_call(3, pending);
    EXPECT_EQ(pending, 0);
    c->compute_call(4, pending);
    EXPECT_EQ(Logic::units_of_race(shard).size(), 1u);
    Logic::unit_t* called = Logic::cell_index_find({4, 4});
    ASSERT_NE(called, nullptr);
    EXPECT_EQ(called->life(), 1.0f);
    EXPECT_EQ(called->second_gauge(), 0.0f);
    // A called unit takes the caster's facing, whereas a summoned one is turned towards the
    // nearest player.
    EXPECT_EQ(called->facing(), caster->facing());
    EXPECT_EQ(c->work_of(*called)->step, 3);

    // The pending flag is the action's: dispatched rows share it.
    const auto row = row_of(EFFICACY_ID::call);
    auto d = summoner(*caster, {5, 5}, shard, 0.5f);
    Logic::prepare_cover(*d, false);
    // No flag is passed here, so the computer itself has to remember that the call is done. Two
    // dispatches add one unit to the one from above, which makes two.
    Logic::dispatch_row(*d, row, {}, 0, true);
    Logic::dispatch_row(*d, row, {}, 0, true);
    EXPECT_EQ(Logic::units_of_race(shard).size(), 2u);
    ASSERT_NE(Logic::cell_index_find({5, 5}), nullptr);
    Logic::unit_t* half = Logic::cell_index_find({5, 5});
    EXPECT_FLOAT_EQ(half->life(), 0.5f * half->status()[0]);
}

TEST_F(SummonsCaptureTest, AForecastBringsNobodyInAndCapturesNobody) {
    start();
    auto caster = w.world.add_enemy(foe, {4, 2});
    auto target = w.world.add_enemy(shard, {2, 3});
    target->set_life(1.0f);
    const auto before = Logic::all_units().size();
    // The scope object must stay alive to the end of the test, since everything computed below has
    // to count as a forecast.
    const auto scope = Logic::open_forecast_scope();
    auto c = summoner(*caster, {4, 4}, shard);
    c->compute_summon(1);
    std::uint8_t pending = 1;
    c->compute_call(1, pending);
    auto h = summoner(*hero_unit, {2, 3}, 0);
    // With always_hit a miss cannot explain the missing capture, so the result of 0 comes from the
    // forecast. The next line tries the other way in, the capture on defeat.
    h->compute_capture(row_of(EFFICACY_ID::capture, flags::always_hit), {h->work_of(*target)}, 1);
    h->capture_on_defeat(*h->acting, *h->work_of(*target));
    EXPECT_EQ(Logic::all_units().size(), before);
    EXPECT_EQ(joins->views, 0);
    EXPECT_EQ(orvik::Data::count_available_valets(), 0u);
    EXPECT_EQ(h->work_of(*target)->capture_result, 0);
    EXPECT_FALSE(h->rewards);
}

TEST_F(SummonsCaptureTest, ACaptureTakesTheEnemyAndNamesItOnlyAsAnArgument) {
    start(R"({"0": {"50": 100.0}})");
    auto target = w.world.add_enemy(shard, {2, 3});
    target->set_life(1.0f);
    auto c = summoner(*hero_unit, {2, 3}, 0);
    work_t& t = *c->work_of(*target);
    // The row is not always_hit, so the outcome depends on the chance, with key 50 set to 100.0
    // and the target's life lowered to 1.
    c->compute_capture(row_of(EFFICACY_ID::capture, flags::hostile), {&t}, 4);
    EXPECT_EQ(t.result, 2);
    EXPECT_EQ(t.capture_result, -1) << "the efficacy's sign";
    ASSERT_NE(t.capture_key(), 0u);
    EXPECT_EQ(t.step, 4);
    // Set by the capture through the efficacy only; a unit that joins on defeat keeps 0 here.
    EXPECT_EQ(target->captured, 1);
    const auto valet = orvik::Data::find_valet(t.capture_key());
    ASSERT_TRUE(valet);
    EXPECT_TRUE(orvik::Data::is_in_party(valet->id()));
    EXPECT_EQ(messages(*c), std::vector<std::string>{"%s%n joins."});
}

// Key 58 is the largest count of valets, unsigned: by default no limit, at
// 0 no room at all.
TEST_F(SummonsCaptureTest, TheValetLimitDecidesBetweenACaptureAndTheNoRoomMessages) {
    struct case_t {
        const char* config;
        bool captured;
    };
    for (const case_t& k : {case_t{R"({"0": {}})", true}, case_t{R"({"0": {"58": 0}})", false},
                            case_t{R"({"0": {"58": 1}})", true}}) {
        SCOPED_TRACE(k.config);
        // All cases share one fixture. Without this reset the valet of the first case would still
        // be stored in the third and use up its limit of 1.
        orvik::Data::reset_units();
        start(k.config);
        auto target = w.world.add_enemy(shard, {2, 3});
        auto c = summoner(*hero_unit, {2, 3}, 0);
        work_t& t = *c->work_of(*target);
        c->compute_capture(row_of(EFFICACY_ID::capture, flags::always_hit), {&t}, 1);
        // The result is -1 even when there is no room; whether the unit was really taken shows in
        // the key, and the refusal in the flag.
        EXPECT_EQ(t.capture_result, -1);
        EXPECT_EQ(t.capture_flag(), k.captured ? 0 : 1);
        EXPECT_EQ(t.capture_key() != 0, k.captured);
        EXPECT_EQ(orvik::Data::count_available_valets(), k.captured ? 1u : 0u);
        // The no-room message follows the joining message and does not replace it.
        if (k.captured)
            EXPECT_EQ(messages(*c), std::vector<std::string>{"%s%n joins."});
        else
            EXPECT_EQ(messages(*c), (std::vector<std::string>{"%s%n joins.", "No room."}));
    }
}

TEST_F(SummonsCaptureTest, BossesAndStrangersAreNeverCapturedNorThoseHurtInTheAction) {
    start();
    auto boss = w.world.add_enemy(warden, {2, 3});
    auto stray = w.world.add_enemy(outsider, {1, 2});
    auto hurt = w.world.add_enemy(shard, {3, 2});
    auto c = summoner(*hero_unit, {2, 3}, 0);
    work_t& h = *c->work_of(*hurt);
    // The entry is keyed by the address of the unit's view and marks the shard as hurt in this
    // action, which bars a race that could otherwise be captured.
    c->life_records[&h.view()] = {50, 100};
    for (work_t* t : {c->work_of(*boss), c->work_of(*stray), &h}) {
        // A chance of -1 means that no capture is possible at all. It leads to the "cannot be
        // taken" message and leaves the capture result at 0, unlike a miss, which shows the
        // escape.
        EXPECT_EQ(c->capture_chance(row_of(EFFICACY_ID::capture), *c->acting, *t), -1);
        c->compute_capture(row_of(EFFICACY_ID::capture), {t}, 1);
        EXPECT_EQ(t->capture_result, 0);
    }
    EXPECT_EQ(messages(*c), (std::vector<std::string>{"Warden cannot be taken.", "Stray cannot be taken.",
                                                      "%s%n cannot be taken."}));
    EXPECT_EQ(orvik::Data::count_available_valets(), 0u);

    // At full life with no flat chance the capture misses, and the
    // capturable target shows the escape.
    auto fresh = w.world.add_enemy(shard, {1, 3});
    // A new computer starts with no messages, so the three refusals above do not appear in the
    // list compared below.
    auto d = summoner(*hero_unit, {1, 3}, 0);
    d->compute_capture(row_of(EFFICACY_ID::capture), {d->work_of(*fresh)}, 1);
    EXPECT_EQ(d->work_of(*fresh)->result, -1);
    EXPECT_EQ(messages(*d), std::vector<std::string>{"%s%n got away."});
}

TEST_F(SummonsCaptureTest, ADefeatedEnemyJoinsWithTheSmallestLifeAboveZero) {
    start();
    auto target = w.world.add_enemy(shard, {2, 3});
    auto c = summoner(*hero_unit, {2, 3}, 0);
    work_t& t = *c->work_of(*target);
    target->set_life(0.0f);
    Logic::down_reaction(*c, t, true);
    EXPECT_EQ(t.capture_result, 1) << "on defeat the sign is positive";
    const auto valet = orvik::Data::find_valet(t.capture_key());
    ASSERT_TRUE(valet);
    // This is DBL_MIN, the smallest normal positive double: the valet is stored just above zero
    // life although its unit was defeated with 0. The comparison is exact, so the value must be
    // stored without rounding.
    EXPECT_EQ(valet->for_battle().factor_1, 2.2250738585072014e-308);
    EXPECT_EQ(target->captured, 0);

    // No room: the flag instead of a key.
    orvik::Data::reset_units();
    start(R"({"0": {"58": 0}})");
    auto other = w.world.add_enemy(shard, {2, 3});
    auto d = summoner(*hero_unit, {2, 3}, 0);
    work_t& o = *d->work_of(*other);
    other->set_life(0.0f);
    Logic::down_reaction(*d, o, true);
    // As with the efficacy, the result keeps its sign when there is no room, so code that needs
    // the valet must look at the key and not at the result.
    EXPECT_EQ(o.capture_result, 1);
    EXPECT_EQ(o.capture_flag(), 1);
    EXPECT_EQ(o.capture_key(), 0u);
}

}  // namespace
