// The scattered hits of an area skill: as many hits as the area has cells,
// spread at random, an occupied cell drawing them k times as readily; a
// unit is listed once per hit, the units never hit miss, and a hit on an
// empty cell leaves a view record of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "battle/active_fixture.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/samidare.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "platform/text.h"

namespace {

using namespace active_test;

constexpr gameid::SKILL_ID rain = 0x20000030;
constexpr Info::RANGE_ID square_range = 0x32100004;  // the 3 x 3 square

// The constructor puts one skill row and a small range table in place. A test then sets a weight
// if k matters, calls place() to load the world and put units on it, and calls computer_for() for
// each cast. The actor is null until place() has run, so computer_for() must come after it.
class ScatteredHitsTest : public ::testing::Test {
public:
    ScatteredHitsTest() {
        auto row = skill_row(rain, cross_range, square_range);
        // Flag 0x40 and the damage efficacy are needed for scatter_flag, and cost flag 0x01 for a
        // sequence when make_scattered_hits is passed false. The case table further down drops
        // each of them in turn.
        row.flags = 0x40;
        row.cost_flags = 0x01;
        row.efficacy = Info::Active::EFFICACY_ID::damage;
        w.world.actives.push_back(row);
        Range::drop_table();
        // The keys are decimal because JSON object keys are strings: 839909380 is 0x32100004, the
        // square_range above. Its 18 numbers are nine offset pairs around the aimed cell, centre
        // included, which is where the nine hits expected throughout come from.
        w.world.records.put_bytes(
            "btRange", orvik::binvalue::json_to_document(nlohmann::json::parse(
                           R"({"839909378": [[0, -1, -1, 0, 1, 0, 0, 1], 1],
                               "839909379": [[0, -1, -1, 0, 0, 0, 1, 0, 0, 1], 1],
                               "839909380": [[-1, -1, 0, -1, 1, -1, -1, 0, 0, 0, 1, 0, -1, 1, 0, 1, 1, 1], 1]})")));
    }
    // The config table is reached through a static accessor and outlives the fixture, so a weight
    // set here could carry over into the next test unless the table is marked for reading again.
    ~ScatteredHitsTest() override { orvik::btConfig::table().set_needs_load(); }

    // Key 79 of row 0 holds k. Marking the table for reading again lets a new weight take effect
    // after place() as well, which the share test relies on when it changes k between casts.
    void weight(std::int32_t k) {
        w.world.records.config(("{\"0\": {\"79\": " + std::to_string(k) + "}}").c_str());
        orvik::btConfig::table().set_needs_load();
    }

    // Each input is kept in the fixture, because the computer is built from a reference to it and
    // a test may hold the computer longer than this call. The final 0 selects the charging run;
    // the flags test passes 1 to get the other one.
    std::shared_ptr<Logic::active_computer_t> computer_for(gameid::SKILL_ID skill, cell_t aim) {
        inputs.push_back(w.input_for(*actor, skill, aim));
        return Logic::make_active_computer(*inputs.back(), 0);
    }

    // The actor west of a 3 x 3 area centred on (3, 3).
    void place(std::initializer_list<cell_t> foes) {
        // Loading comes before any unit is added, so that the units are made in a world that
        // already has its rows.
        w.world.load();
        actor = w.world.add_human(hero, {0, 3});
        for (const cell_t c : foes) targets.push_back(w.world.add_enemy(foe, c));
    }

    // Members are destroyed in reverse order, so the inputs, targets and actor are released before
    // the world they came from.
    field_world_t w;
    std::shared_ptr<Logic::unit_t> actor;
    std::vector<std::shared_ptr<Logic::unit_t>> targets;
    std::vector<std::shared_ptr<Logic::action_input_t>> inputs;
};

// No exact draw is pinned. For each seed the hits are counted from the sequence itself, and the
// unit results and view records must agree with those counts.
TEST_F(ScatteredHitsTest, EveryCellOfTheAreaGivesOneHitAndEachHitIsPlayed) {
    place({{2, 2}, {3, 3}, {4, 4}});
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        Logic::set_scatter_seed(seed);
        auto computer = computer_for(rain, {3, 3});
        // The square around (3, 3) runs from 2 to 4 on both axes and lies wholly on the grid, so
        // none of its nine cells is lost.
        ASSERT_EQ(computer->effect_cells(*computer->skill_rows->record(), &w.field).size(), 9u);
        ASSERT_TRUE(Logic::scatter_flag(*computer));
        auto sequence = Logic::make_scattered_hits(*computer, true);
        ASSERT_TRUE(sequence);
        ASSERT_EQ(sequence->hits.size(), 9u) << seed;

        std::map<Logic::ActiveWork::unit_t*, std::size_t> by_unit;
        std::size_t empty = 0;
        for (const auto& hit : sequence->hits) {
            if (hit.work) {
                EXPECT_EQ(hit.work->unit->cell(), hit.cell);
                // Only units with at least one hit get an entry, which is what the contains()
                // check on the results depends on.
                ++by_unit[hit.work];
            } else {
                EXPECT_FALSE(Logic::cell_occupied(hit.cell));
                ++empty;
            }
        }
        // Hit units are listed in play order, once per hit.
        Logic::work_list_t played;
        for (const auto& hit : sequence->hits)
            if (hit.work) played.push_back(hit.work);
        // The lists are compared as sequences, so both the order and the repeats must match: a
        // unit hit twice has to appear twice.
        EXPECT_EQ(sequence->hit_works, played);
        for (const auto& target : targets) {
            Logic::ActiveWork::unit_t* record = computer->works.at(target->key()).get();
            // The result is 2 however many hits a unit took, and -1 if it took none.
            EXPECT_EQ(record->result, by_unit.contains(record) ? 2 : -1) << seed;
        }
        // One view record per hit: kind 1 at scale 8 for an empty cell.
        ASSERT_TRUE(computer->pending_view_records());
        const auto& views = *computer->pending_view_records();
        ASSERT_EQ(views.size(), 9u);
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(views.begin(), views.end(), [](const auto& v) {
                      return v.unit_key == 1 && v.scale == 8;
                  })),
                  empty);
    }
}

TEST_F(ScatteredHitsTest, AUnitHitThreeTimesIsListedThreeTimes) {
    // With k at 8 the unit's cell weighs 8 against 8 for the eight empty cells together, so about
    // half of the nine hits should land on it. A seed giving exactly three is then easy to find
    // among 200.
    weight(8);
    place({{3, 3}});
    bool seen = false;
    for (std::uint64_t seed = 1; seed <= 200 && !seen; ++seed) {
        Logic::set_scatter_seed(seed);
        auto computer = computer_for(rain, {3, 3});
        auto sequence = Logic::make_scattered_hits(*computer, true);
        ASSERT_TRUE(sequence);
        Logic::ActiveWork::unit_t* record = computer->works.at(targets[0]->key()).get();
        if (sequence->hit_works.size() != 3) continue;
        seen = true;
        EXPECT_EQ(sequence->hit_works, (Logic::work_list_t{record, record, record}));
        EXPECT_EQ(record->result, 2);
    }
    // Without this check the test would pass without comparing anything if no seed gave three
    // hits.
    EXPECT_TRUE(seen);
}

TEST_F(ScatteredHitsTest, AnOccupiedCellDrawsHitsMoreReadilyByTheWeight) {
    // Over the same seeds, a lone unit's share of the hits grows with k.
    auto share = [this](std::int32_t k) {
        // The weight is set before any computer is made, so that all 40 casts of one call use the
        // same k.
        weight(k);
        std::size_t on_unit = 0;
        std::size_t total = 0;
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            Logic::set_scatter_seed(seed);
            auto computer = computer_for(rain, {3, 3});
            auto sequence = Logic::make_scattered_hits(*computer, true);
            on_unit += sequence->hit_works.size();
            total += sequence->hits.size();
        }
        return static_cast<double>(on_unit) / static_cast<double>(total);
    };
    // The lambda uses the actor only when called, so placing the units here, before the first
    // call, is early enough.
    place({{3, 3}});
    const double even = share(1);
    const double weighted = share(8);
    // Forty seeds of nine hits make 360. At k = 1 about 40 should fall on the unit, and the limit
    // allows fewer than 90. At k = 8 about 180 should, and more than 144 are required, so both
    // limits leave room for chance.
    EXPECT_LT(even, 0.25);   // about 1 in 9
    EXPECT_GT(weighted, 0.4);  // about 8 in 16
}

TEST_F(ScatteredHitsTest, TheWeightIsCappedAndTheCapLogged) {
    // The capture has to be open before the cast, or the message about the cap would be missed.
    olib_test::log_capture_t log;
    weight(1000000);
    place({{3, 3}});
    Logic::set_scatter_seed(7);
    auto computer = computer_for(rain, {3, 3});
    auto sequence = Logic::make_scattered_hits(*computer, true);
    ASSERT_TRUE(sequence);
    EXPECT_EQ(sequence->hits.size(), 9u);
    const std::string text = platform::text::utf16_to_utf8(log.debug_text());
    // The expected text takes the cap from the constant, so changing the cap needs no change here.
    EXPECT_NE(text.find("tuning key 79 (1000000) is lowered to " + std::to_string(Logic::scatter_weight_cap)),
              std::string::npos)
        << text;
}

TEST_F(ScatteredHitsTest, NoSequenceWithoutTheFlagOrCellsAndTheFlagsConditions) {
    place({{3, 3}});
    // An area wholly off the grid has no cells, so no sequence.
    EXPECT_EQ(Logic::make_scattered_hits(*computer_for(rain, {-9, -9}), true), nullptr);
    // This refers to the row inside the world's list, so no further row may be added while it is
    // in use.
    auto& row = w.world.actives.back();
    // The two outcomes are listed separately because they depend on different fields: clearing
    // flag 0x40 ends the scatter flag but still leaves a sequence, while clearing the cost flag
    // does the reverse.
    struct case_t {
        std::uint32_t flags;
        std::uint8_t units;
        std::uint8_t cost_flags;
        Info::Active::EFFICACY_ID efficacy;
        bool scatter;
        bool sequence;
    };
    using E = Info::Active::EFFICACY_ID;
    const case_t cases[] = {
        {0x40, 0x24, 0x01, E::damage, true, true},
        {0x00, 0x24, 0x01, E::damage, false, true},      // not hostile
        {0x40, 0x25, 0x01, E::damage, false, true},      // a self row
        {0x40, 0x20, 0x01, E::damage, false, true},      // not an area of units
        {0x40, 0x24, 0x01, E::exchange_places, false, true},
        {0x40, 0x24, 0x00, E::damage, true, false},      // the cost flag asks for none
    };
    for (const case_t& c : cases) {
        row.flags = c.flags;
        row.target[0] = c.units;
        row.cost_flags = c.cost_flags;
        row.efficacy = c.efficacy;
        // The edited row is loaded again before the computer is made, so that each case is judged
        // by its own values.
        w.world.load();
        auto computer = computer_for(rain, {3, 3});
        EXPECT_EQ(Logic::scatter_flag(*computer), c.scatter) << c.flags << " " << int(c.units);
        EXPECT_EQ(Logic::make_scattered_hits(*computer, false) != nullptr, c.sequence) << int(c.cost_flags);
    }
    // Not while forecasting, nor in a run that does not charge.
    auto forecast = computer_for(rain, {3, 3});
    // The row still holds the last case, for which scatter_flag was true, so the false result
    // comes from open alone.
    forecast->open = 0;
    EXPECT_FALSE(Logic::scatter_flag(*forecast));
    inputs.push_back(w.input_for(*actor, rain, {3, 3}));
    EXPECT_FALSE(Logic::scatter_flag(*Logic::make_active_computer(*inputs.back(), 1)));
}

TEST_F(ScatteredHitsTest, AResolvedActionPlaysItsRowsOverTheHitsAndMissesTheRest) {
    place({{2, 2}, {3, 3}, {4, 4}});
    Logic::set_scatter_seed(3);
    inputs.push_back(w.input_for(*actor, rain, {3, 3}));
    const auto output = Logic::run_active(*inputs.back(), std::make_shared<Logic::flow_shared_t>(), 0);
    ASSERT_TRUE(output);
    // The cast is unchecked, so it holds only as long as run_active returns an active computer.
    const auto& computer = static_cast<Logic::active_computer_t&>(*output);
    ASSERT_TRUE(computer.pending_view_records());
    EXPECT_EQ(computer.pending_view_records()->size(), 9u);
    std::size_t hit = 0;
    for (const auto& target : targets) {
        const Logic::ActiveWork::unit_t& record = *computer.works.at(target->key());
        EXPECT_TRUE(record.result == 2 || record.result == -1) << record.result;
        // This counts distinct units, not hits: a unit hit three times adds one.
        hit += record.result == 2 ? 1 : 0;
    }
    // One row dispatched per row of the skill, over the units hit.
    EXPECT_EQ(computer.step, 1);
    // This depends on the seed. One that sent all nine hits to empty cells would fail here, so
    // check this line when changing the seed.
    EXPECT_GT(hit, 0u);
}

TEST(ScatterDrawTest, DrawsStayInRangeAndShufflesKeepEveryItem) {
    orvik::random_t engine(0x1234567890ABCDEFull);
    std::vector<std::size_t> seen(6, 0);
    // The bound is inclusive: 5 allows the six values 0 to 5. A draw of 6 or more makes at()
    // throw, and an even spread puts about 100 of the 600 draws in each slot, well above the floor
    // of 50.
    for (int i = 0; i < 600; ++i) ++seen.at(Logic::draw_up_to(engine, 5));
    for (const std::size_t n : seen) EXPECT_GT(n, 50u);
    EXPECT_EQ(Logic::draw_up_to(engine, 0), 0u);
    std::vector<int> items{1, 2, 3, 4, 5, 6, 7, 8};
    Logic::scatter_shuffle(items, engine);
    // Sorting undoes the shuffle, so the comparison finds lost or doubled items and says nothing
    // about the order produced.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
