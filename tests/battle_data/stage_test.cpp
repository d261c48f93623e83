#include "data/stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle_data/record_fixture.h"
#include "battle_data/stage_recorder.h"
#include "files/binvalue_json.h"
#include "files/binvalue_writer.h"
#include "files/log_lines.h"
#include "files/pak_archive.h"
#include "files/pak_writer.h"
#include "olib/puppet.h"

namespace {

using namespace orvik::Info::Stage;
using battle_data_test::recording_receiver_t;
using battle_data_test::scripted_tester_t;
using json = nlohmann::json;

// Stage documents in a program folder of the test's own; the log watched.
struct StageTest : ::testing::Test {
    battle_data_test::record_fixture_t files;
    files_test::log_lines_t log;
    recording_receiver_t receiver;
    scripted_tester_t tester;

    void put_stage(std::uint32_t stage, const json& root) {
        char name[16];
        std::snprintf(name, sizeof name, "bt%08x", stage);
        files.put_bytes(name, orvik::binvalue::json_to_document(root));
    }
    std::shared_ptr<stageinf_t> stage_of(const json& root, std::int32_t bonus = 0, bool substitution = false) {
        put_stage(1, root);
        return load_stage(1, bonus, substitution);
    }
    bool run(stageinf_t& stage) { return stage.run(receiver, tester, u"initialize."); }
    // The one error line of the reader holding text, whole.
    std::string error_line(const std::string& text) const {
        for (const auto& line : log.lines())
            if (line.find(text) != std::string::npos) return line;
        return {};
    }
};

orvik::Info::difficultyinf_t setup_with_extra(float percent) {
    auto record = battle_data_test::zero_record<orvik::Info::difficultyinf_t>();
    record.unassigned_4 = std::bit_cast<std::uint32_t>(percent);
    return record;
}

// A bag as the pick builds it, for comparison: two copies of the races in
// list order, then for i from 1 up a partner j below i + 1 from a 32-bit
// draw, drawn again while it lies in the last, partial bucket of the draw
// range (none when the buckets split the range evenly), and a swap when j
// is not i. Counts the draws it takes.
std::vector<gameid::RACE_ID> reference_bag(const std::vector<gameid::RACE_ID>& races, orvik::random_t& engine,
                                           std::size_t& draws) {
    std::vector<gameid::RACE_ID> bag = races;
    bag.insert(bag.end(), races.begin(), races.end());
    constexpr std::uint64_t range = 0xffffffffu;
    for (std::uint64_t i = 1; i < bag.size(); ++i) {
        const std::uint64_t buckets = i + 1;
        std::uint64_t r = engine.next();
        ++draws;
        if (range % buckets != i) {
            while (r / buckets >= range / buckets) {
                r = engine.next();
                ++draws;
            }
        }
        const std::uint64_t j = r % buckets;
        if (j != i) std::swap(bag[i], bag[j]);
    }
    return bag;
}

TEST_F(StageTest, UnitsArePlacedWithTheirFieldsAndEnteredUnderTheirMarks) {
    const auto stage = stage_of(json::parse(R"([
        [1, -1, 3, 4, 2, 5],
        [3, -2, 0, 0, 0, 7],
        [51, 12],
        [3, -3, 0, 0, 0, 7],
        [2, -4, 1, 1, 1, 9, 0.5, 2.0, 3, 6],
        [4, -5, 6, 7],
        [3, -6, 2, 2, 0, 7, 1, 1, 0, 4]
    ])"),
                                4);
    EXPECT_TRUE(run(*stage));
    ASSERT_EQ(receiver.placed.size(), 6u);
    const auto& human = receiver.placed[0];
    EXPECT_EQ(human.kind, 'h');
    EXPECT_EQ(std::vector<std::int32_t>({human.x, human.y, human.direction, human.race, human.level, human.group}),
              std::vector<std::int32_t>({3, 4, 2, 5, 0, 0}));
    EXPECT_EQ(human.first, 1.0f);
    EXPECT_EQ(human.second, 1.0f);
    // Enemies: level 1 before any level command, 12 after it, plus the bonus.
    EXPECT_EQ(receiver.placed[1].level, 1 + 4);
    EXPECT_EQ(receiver.placed[2].level, 12 + 4);
    EXPECT_EQ(receiver.placed[5].level, 4 + 4);
    // A valet's level takes no bonus; its factors and group as written.
    const auto& valet = receiver.placed[3];
    EXPECT_EQ(valet.kind, 'v');
    EXPECT_EQ(valet.first, 0.5f);
    EXPECT_EQ(valet.second, 2.0f);
    EXPECT_EQ(valet.group, 3);
    EXPECT_EQ(valet.level, 6);
    // A reimyaku without a race has 0x00900010.
    EXPECT_EQ(receiver.placed[4].kind, 'r');
    EXPECT_EQ(receiver.placed[4].race, 0x00900010);

    const auto& locals = stage->data().locals;
    ASSERT_EQ(locals.size(), 6u);
    EXPECT_EQ(locals.at(-1).unit, human.unit);
    EXPECT_EQ(locals.at(-1).race, 5);
    EXPECT_EQ(locals.at(-5).race, 0x00900010);
    EXPECT_EQ(stage->stage_level(), 12 + 4);
    EXPECT_EQ(stage->level_bonus(), 4);
    EXPECT_TRUE(log.lines().empty());

    // Everything ran once: a second run places nothing more.
    EXPECT_TRUE(run(*stage));
    EXPECT_EQ(receiver.placed.size(), 6u);
}

// A unit the battle makes nothing for stays out of the locals; one with a
// reported mark still goes in under it.
TEST_F(StageTest, LocalsFollowWhatTheBattleMade) {
    receiver.refused = {8};
    const auto stage = stage_of(json::parse(R"([[3, -1, 0, 0, 0, 8], [1, 0, 0, 0, 0, 5]])"));
    run(*stage);
    EXPECT_EQ(stage->data().locals.count(-1), 0u);
    EXPECT_EQ(stage->data().locals.count(0), 1u);
    EXPECT_TRUE(log.has("battle\\btStage("));
    EXPECT_TRUE(log.has("): error: Unit No abnormality. 0"));
}

TEST_F(StageTest, AMissingOrUnreadableStageIsTheDefaultStage) {
    put_stage(2, json::parse(R"({"1": [[1, -1, 3, 4, 2, 5]]})"));
    for (const std::uint32_t number : {0x99u, 2u}) {
        const auto stage = load_stage(number, 7, true);
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->level_bonus(), 0) << number;
        EXPECT_EQ(stage->stage_level(), 1) << number;
        EXPECT_EQ(stage->karma_values().small_zako, 1);
        EXPECT_EQ(stage->karma_values().large_zako, 1);
        EXPECT_EQ(stage->karma_values().boss, 1);
        EXPECT_TRUE(stage->rewards().empty());
        EXPECT_FALSE(stage->stage_option());
        EXPECT_EQ(stage->debug_settings().value, 0);
        EXPECT_FALSE(stage->debug_settings().flag);
        EXPECT_TRUE(run(*stage));
        EXPECT_TRUE(receiver.placed.empty());
        EXPECT_EQ(stage->check_popup(10, [] { return 2; }, setup_with_extra(100.0f)), 0);
        EXPECT_FALSE(stage->next_script_call());
    }
    EXPECT_FALSE(log.has("btStage"));  // the file layer notes the missing file itself
}

// The sample game's stage, cut short anywhere, is refused whole with an
// error line naming it, as an unreadable document is: the parse alone
// would keep what it could and place some of the units.
TEST_F(StageTest, TheSampleStageCutShortIsRefusedWhole) {
    std::ifstream in(HALVORINE_DEMO_STAGE, std::ios::binary);
    const std::vector<std::uint8_t> whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(whole.empty());
    const std::string refused = "): error: The stage document does not hold one whole value. bt00000001";
    files.put_bytes("bt00000001", whole);
    run(*load_stage(1, 0, false));
    EXPECT_FALSE(receiver.placed.empty());
    EXPECT_FALSE(log.has(refused));
    receiver.placed.clear();

    // Each load goes through the file layer's look-up, so the cuts are a
    // spread over the document rather than every byte: its first and last
    // bytes, and every eleventh between.
    std::set<std::size_t> cuts;
    for (std::size_t cut = 0; cut < whole.size(); cut += 11) cuts.insert(cut);
    for (std::size_t edge = 0; edge < 4 && edge < whole.size(); ++edge) {
        cuts.insert(edge);
        cuts.insert(whole.size() - 1 - edge);
    }
    std::size_t whole_levels = 0;
    for (const std::size_t cut : cuts) {
        files.put_bytes("bt00000001", std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut));
        const auto stage = load_stage(1, 0, false);
        run(*stage);
        if (stage->stage_level() != 1) ++whole_levels;
    }
    EXPECT_TRUE(receiver.placed.empty());
    EXPECT_EQ(whole_levels, 0u);
    // The empty file is refused as well, with the rest.
    EXPECT_EQ(log.count(refused), cuts.size());
    EXPECT_TRUE(log.has("battle\\btStage("));
}

// The stage number names the file in eight lower-case hexadecimal digits.
TEST_F(StageTest, TheStageNumberNamesItsDocument) {
    put_stage(0x1a2b, json::parse(R"([[57, 3]])"));
    const auto stage = load_stage(0x1a2b, 0, false);
    run(*stage);
    ASSERT_EQ(stage->rewards().size(), 1u);
    EXPECT_EQ(stage->rewards()[0], 3);
}

// Items that are no element, empty elements and unknown kinds are skipped;
// a block whose commands are no array goes with its conditions.
TEST_F(StageTest, ElementsThatAreNoCommandAreSkipped) {
    const auto stage = stage_of(json::parse(R"([
        7, [], [5, 1], [49, 2], "text", [50, [5, 1]], [50, [5, 1], 3], [57, 8]
    ])"));
    EXPECT_EQ(stage->command_count(), 1u);
    run(*stage);
    ASSERT_EQ(stage->rewards().size(), 1u);
    EXPECT_TRUE(log.lines().empty());
}

// The conditions of a block latch and are joined by and, in either shape:
// a block of round 3 and at most 2 enemies opens in the first run that
// meets the second, however long ago the first was met.
TEST_F(StageTest, BlocksOpenOnceEveryConditionHasBeenMet) {
    struct step_t {
        std::int32_t round, enemies;
        bool opens;
    };
    const std::vector<step_t> steps = {{1, 5, false}, {3, 5, false}, {4, 5, false}, {5, 2, true}};
    for (const char* document : {
             // one list of two conditions
             R"([[50, [[[5, 3], [3, 2]]], [[57, 11]]]])",
             // a list whose stray item is skipped
             R"([[50, [[[5, 3], 9, [3, 2]]], [[57, 11]]]])",
             // single conditions, the second in a nested block
             R"([[50, [5, 3], [[50, [3, 2], [[57, 11]]]]]])",
         }) {
        recording_receiver_t fresh;
        receiver = fresh;
        const auto stage = stage_of(json::parse(document));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            tester.round = steps[i].round;
            tester.enemies = steps[i].enemies;
            const bool done = run(*stage);
            EXPECT_EQ(done, steps[i].opens) << document << " run " << i;
            EXPECT_EQ(stage->rewards().size(), steps[i].opens ? 1u : 0u) << document << " run " << i;
        }
    }
    EXPECT_TRUE(log.lines().empty());
}

// In the list shape a condition met once stays met: the enemies fell to 2
// in round 1 and came back, and round 3 opens the block.
TEST_F(StageTest, AConditionMetOnceIsNotAskedAgain) {
    const auto stage = stage_of(json::parse(R"([[50, [[[5, 3], [3, 2]]], [[57, 11]]]])"));
    tester.enemies = 2;
    EXPECT_FALSE(run(*stage));
    tester.enemies = 6;
    tester.round = 3;
    EXPECT_TRUE(run(*stage));
    EXPECT_EQ(stage->rewards().size(), 1u);
}

// A block inside a closed block is not asked anything: its condition, met
// while the parent was closed, has not latched when the parent opens.
TEST_F(StageTest, NestedBlocksWaitForTheirParent) {
    const auto stage = stage_of(json::parse(R"([[50, [5, 3], [[50, [3, 2], [[57, 11]]]]]])"));
    tester.round = 1;
    tester.enemies = 2;
    EXPECT_FALSE(run(*stage));
    EXPECT_TRUE(tester.count_questions.empty());
    tester.round = 3;
    tester.enemies = 6;
    EXPECT_FALSE(run(*stage));
    EXPECT_TRUE(stage->rewards().empty());
    EXPECT_EQ(tester.count_questions, std::vector<std::int32_t>({2}));
    tester.enemies = 2;
    EXPECT_TRUE(run(*stage));
    EXPECT_EQ(stage->rewards().size(), 1u);
}

TEST_F(StageTest, BlocksWithoutConditionsOpenAtOnce) {
    for (const char* document : {R"([[50, [], [[57, 11]]]])", R"([[50, 4, [[57, 11]]]])", R"([[50, [77, 1], [[57, 11]]]])",
                                 R"([[50, [[5, 9]], [[57, 11]]]])"}) {
        const auto stage = stage_of(json::parse(document));
        EXPECT_TRUE(run(*stage)) << document;
        EXPECT_EQ(stage->rewards().size(), 1u) << document;
    }
}

// A dead or turn condition on a mark whose unit a later block creates is
// not met, nor asked of the battle, until that unit exists.
TEST_F(StageTest, MarkConditionsWaitForTheirUnit) {
    const auto stage = stage_of(json::parse(R"([
        [50, [6, 2, -5], [[57, 21]]],
        [50, [4, -6], [[57, 22]]],
        [50, [5, 2], [[3, -5, 1, 1, 0, 7], [3, -6, 2, 1, 0, 7]]]
    ])"));
    EXPECT_FALSE(run(*stage));
    tester.round = 2;
    EXPECT_FALSE(run(*stage));  // the units appear at the end of this run
    EXPECT_TRUE(tester.turn_questions.empty());
    ASSERT_EQ(receiver.placed.size(), 2u);
    const gameid::UNIT_ID fifth = receiver.placed[0].unit, sixth = receiver.placed[1].unit;
    tester.turns[fifth] = 1;
    EXPECT_FALSE(run(*stage));
    tester.turns[fifth] = 2;
    tester.dead.insert(sixth);
    EXPECT_TRUE(run(*stage));
    EXPECT_EQ(std::vector<gameid::RACE_ID>(stage->rewards().begin(), stage->rewards().end()),
              std::vector<gameid::RACE_ID>({21, 22}));
    ASSERT_FALSE(tester.turn_questions.empty());
    EXPECT_EQ(tester.turn_questions.front(), std::make_pair(2, fifth));
}

TEST_F(StageTest, PopupBagsHoldEachCandidateTwice) {
    const auto stage = stage_of(json::parse(R"([[100, 11], [51, 6], [100, 12, 4], [100, 13], [100, 0], [102, 2, 0.5, 9]])"), 3);
    run(*stage);
    ASSERT_EQ(stage->data().popups.size(), 3u);  // race 0 adds nothing
    EXPECT_EQ(stage->data().popups[0].level, 1 + 3);
    EXPECT_EQ(stage->data().popups[1].level, 4 + 3);
    EXPECT_EQ(stage->data().popups[2].level, 6 + 3);
    const std::map<gameid::RACE_ID, std::int32_t> levels = {{11, 4}, {12, 7}, {13, 9}};
    for (int bag = 0; bag < 2; ++bag) {
        std::map<gameid::RACE_ID, int> seen;
        for (int i = 0; i < 6; ++i) {
            const pop_entry_t e = stage->pick_popup();
            ++seen[e.race];
            ASSERT_TRUE(levels.count(e.race)) << e.race;
            EXPECT_EQ(e.level, levels.at(e.race) + 2);  // the power-up's level added
            EXPECT_EQ(e.life, 0.5f);
            EXPECT_EQ(e.value, 9);
        }
        EXPECT_EQ(seen, (std::map<gameid::RACE_ID, int>{{11, 2}, {12, 2}, {13, 2}})) << "bag " << bag;
        EXPECT_TRUE(stage->bag().empty());
    }
}

// The bag's shuffle, draw for draw. The seed's first draw is 0xffffffff,
// which the first swap keeps (two buckets split the range evenly), and its
// seventh lies in the partial last bucket of seven and is drawn again; the
// second bag goes on with the same engine.
TEST_F(StageTest, TheBagIsShuffledWithoutBias) {
    const auto stage = stage_of(json::parse(R"([[100, 11], [100, 12], [100, 13], [100, 14], [100, 15], [100, 16]])"));
    run(*stage);
    const std::vector<gameid::RACE_ID> races = {11, 12, 13, 14, 15, 16};
    constexpr std::uint64_t seed = 0xe7cfcb98f0af54d6u;
    ASSERT_EQ(orvik::random_t(seed).next(), 0xffffffffu);
    stage->data().shuffle_engine = orvik::random_t(seed);
    orvik::random_t reference(seed);
    for (int bag = 0; bag < 2; ++bag) {
        std::size_t draws = 0;
        std::vector<gameid::RACE_ID> expected = reference_bag(races, reference, draws);
        std::reverse(expected.begin(), expected.end());  // taken from the back
        if (bag == 0) {
            EXPECT_EQ(draws, 2 * races.size());  // one draw more than swaps
        }
        std::vector<gameid::RACE_ID> picked;
        for (std::size_t i = 0; i < 2 * races.size(); ++i) picked.push_back(stage->pick_popup().race);
        EXPECT_EQ(picked, expected) << "bag " << bag;
        EXPECT_EQ(stage->data().shuffle_engine.state(), reference.state()) << "bag " << bag;
    }
}

// Without candidates a pick finds an empty bag and answers the empty entry.
TEST_F(StageTest, APickWithoutCandidatesIsEmpty) {
    const auto stage = stage_of(json::parse(R"([[102, 2, 0.5, 9]])"));
    run(*stage);
    const pop_entry_t e = stage->pick_popup();
    EXPECT_EQ(e.race, 0);
    EXPECT_EQ(e.level, 0);
    EXPECT_TRUE(stage->bag().empty());
}

TEST_F(StageTest, PopupChecksFollowTheRules) {
    struct case_t {
        const char* rules;
        std::int32_t rounds;
        std::int32_t room;
        float extra_percent;
        std::int32_t expected;
        bool asks_room;
    };
    const case_t cases[] = {
        // rate 0 fails every draw before the maximum; from it on, no draw
        {R"([101, 0.0, 0.0, 1, 3])", 2, 1, 0.0f, 0, false},
        {R"([101, 0.0, 0.0, 1, 3])", 3, 1, 0.0f, 1, true},
        {R"([101, 0.0, 0.0, 1, 3])", 9, 1, 0.0f, 1, true},
        {R"([101, 0.0, 0.0, 1, 3])", 0, 1, 0.0f, 0, false},   // before the minimum
        {R"([101, 0.0, 0.0, 1, 3])", 3, 0, 0.0f, 0, true},    // no room
        {R"([101, 0.0, 0.0, 1, 3])", 3, 5, 0.0f, 1, true},    // the twin draw fails
        {R"([101, 0.0, 1.0, 1, 3])", 3, 2, 0.0f, 2, true},    // and succeeds
        {R"([101, 0.0, 1.0, 1, 3])", 3, -1, 0.0f, 0, true},
        // the battle's extra percent is added before the maximum
        {R"([101, 0.0, 0.0, 1, 3])", 1, 1, 100.0f, 1, true},
        {R"([101, 1.0, 0.0, 1, 3])", 1, 1, 0.0f, 1, true},
        // with no pop-rate command every check pops
        {R"([7])", 0, 1, 0.0f, 1, true},
    };
    for (const auto& c : cases) {
        json document = json::array({json::array({100, 11}), json::parse(c.rules)});
        const auto stage = stage_of(document);
        run(*stage);
        bool asked = false;
        const auto room = [&] {
            asked = true;
            return c.room;
        };
        EXPECT_EQ(stage->check_popup(c.rounds, room, setup_with_extra(c.extra_percent)), c.expected)
            << c.rules << " rounds " << c.rounds << " room " << c.room;
        EXPECT_EQ(asked, c.asks_room) << c.rules << " rounds " << c.rounds;
    }
}

// The chance tables keep their runs per twentieth of the chance, halves
// rounded to even. The battle's extra percent is a 32-bit real, scaled in
// 32 bits: 7.5 percent comes to 0.07499999, step 1, where 0.075 would be
// step 2. The record of the step holds the outcome the check answered.
TEST_F(StageTest, PopupChancesKeepTheirRunsPerTwentieth) {
    struct case_t {
        double rate;
        float extra_percent;
        std::int32_t key;
    };
    const case_t cases[] = {{0.5, 0.0f, 10}, {0.0, 7.5f, 1}, {0.125, 0.0f, 2}, {0.375, 0.0f, 8}};
    constexpr std::int32_t steps = orvik::Battle::chance_table_t::twentieths;
    for (const auto& c : cases) {
        const auto stage = stage_of(json::array({json::array({100, 11}), json::array({101, c.rate, 0.625, 1, 3})}));
        run(*stage);
        const std::int32_t answer = stage->check_popup(1, [] { return 1; }, setup_with_extra(c.extra_percent));
        for (std::int32_t key = 0; key <= steps; ++key)
            EXPECT_EQ(stage->data().popup_chances.find(key) != nullptr, key == c.key) << c.rate << " key " << key;
        const orvik::streak_t* record = stage->data().popup_chances.find(c.key);
        ASSERT_NE(record, nullptr) << c.rate;
        EXPECT_EQ(record->streak, 1);
        EXPECT_EQ(record->last, answer != 0) << c.rate;
        EXPECT_EQ(stage->data().twin_chances.find(12), nullptr);  // one enemy at most: no twin draw
    }
}

// At the maximum turns the popup chance is not drawn; the twin chance
// (0.625, step 12.5 to 12) is drawn only with room for two.
TEST_F(StageTest, TheTwinChanceIsDrawnOnlyWithRoomForTwo) {
    constexpr std::int32_t steps = orvik::Battle::chance_table_t::twentieths;
    for (const std::int32_t room : {1, 2, 3}) {
        const auto stage = stage_of(json::parse(R"([[100, 11], [101, 0.5, 0.625, 1, 3]])"));
        run(*stage);
        const std::int32_t answer = stage->check_popup(3, [room] { return room; }, setup_with_extra(0.0f));
        for (std::int32_t key = 0; key <= steps; ++key) {
            EXPECT_EQ(stage->data().popup_chances.find(key), nullptr) << key;
            EXPECT_EQ(stage->data().twin_chances.find(key) != nullptr, room >= 2 && key == 12) << "room " << room << " key " << key;
        }
        if (room == 1) {
            EXPECT_EQ(answer, 1);
            continue;
        }
        const orvik::streak_t* record = stage->data().twin_chances.find(12);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->streak, 1);
        EXPECT_EQ(record->last, answer == 2) << "room " << room;
        EXPECT_NE(answer, 0);
    }
}

TEST_F(StageTest, CameraFieldsAndDefaults) {
    const auto stage = stage_of(json::parse(R"([[53], [53, 2, 0.25, 0.5, 30.0, 1.5, 4, 6]])"));
    run(*stage);
    ASSERT_EQ(receiver.cameras.size(), 2u);
    const auto& d = receiver.cameras[0];
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.angles.axis, 0.0f);
    EXPECT_FLOAT_EQ(d.angles.angle, 0.78539816f);
    EXPECT_EQ(d.angles.distance, 50.0f);
    EXPECT_EQ(d.hi, 0.0f);
    EXPECT_EQ(d.cell.x, -32768);
    EXPECT_EQ(d.cell.z, -32768);
    const auto& w = receiver.cameras[1];
    EXPECT_EQ(w.kind, 2);
    EXPECT_EQ(w.angles.axis, 0.25f);
    EXPECT_EQ(w.angles.angle, 0.5f);
    EXPECT_EQ(w.angles.distance, 30.0f);
    EXPECT_EQ(w.hi, 1.5f);
    EXPECT_EQ(w.cell.x, 4);
    EXPECT_EQ(w.cell.z, 6);
    EXPECT_TRUE(log.lines().empty());
}

// Each check writes one error line, message then value, and the element
// stays as read.
TEST_F(StageTest, ChecksReportTheValueAsRead) {
    struct case_t {
        const char* element;
        const char* line;
    };
    const case_t cases[] = {
        {R"([1, 0, 0, 0, 0, 5])", "Unit No abnormality. 0"},
        {R"([2, -1, -3, 2, 0, 5])", "Position anomaly. (-3,2)"},
        {R"([1, -1, 0, 0, 4, 5])", "An abnormal direction. dir(4)"},
        {R"([1, -1, 0, 0, 0, 0])", "Race ID abnormality. 0"},
        {R"([3, -1, 0, 0, 0, 7, 1, 1, 0, 0])", "Level anomaly. 0"},
        {R"([4, -1, 0, 0, 0])", "Race ID abnormality. 0"},
        {R"([4, 3, 0, 0])", "Unit No abnormality. 3"},
        {R"([51, -2])", "Level anomaly. -2"},
        {R"([52, -1, 1, 1])", "small zako karma anomaly. -1"},
        {R"([52, 1, -2, 1])", "large zako karma anomaly. -2"},
        {R"([52, 1, 1, -3])", "boss karma anomaly. -3"},
        {R"([53, 0, 0, 1.6])", "Angle anomaly. 91.67"},
        {R"([53, 0, 0, 0.5, 0])", "Distance anomaly. 0"},
        {R"([54, true, -1, 2])", "Unit No abnormality. 2"},
        {R"([55, 0, 9])", "Race ID abnormality. 0"},
        {R"([55, 7, -9])", "Race ID abnormality. -9"},
        {R"([57, 0])", "Race ID abnormality. 0"},
        {R"([100, -4])", "Race ID abnormality. -4"},
        {R"([100, 7, 0])", "Level anomaly. 0"},
        {R"([101, -0.5])", "Popup rate anomaly. -0.5"},
        {R"([101, 0.5, -0.25])", "Popup twin rate anomaly. -0.25"},
        {R"([101, 0.5, 0.1, 0, 3])", "Minimum number of turns anomaly. 0"},
        {R"([101, 0.5, 0.1, 4, 2])", "The maximum number of turns is less than the minimum number of turns.4 2"},
        {R"([102, -1])", "Level anomaly. -1"},
        {R"([102, 1, -2.5])", "Life anomaly. -2.5"},
    };
    for (const auto& c : cases) {
        log.clear();
        const auto stage = stage_of(json::array({json::parse(c.element)}));
        const std::string line = error_line(c.line);
        EXPECT_NE(line, "") << c.element;
        EXPECT_EQ(line.rfind("battle\\btStage(", 0), 0u) << line;
        EXPECT_NE(line.find("): error: "), std::string::npos) << line;
        EXPECT_EQ(log.lines().size(), 1u) << c.element;
        EXPECT_EQ(stage->command_count(), 1u) << c.element;
    }
}

// Blocks are read in document order, depth first: the nested enemy is read
// after the substitution and before its cancelling.
TEST_F(StageTest, ReplaceSubstitutesRacesReadAfterItWhenSwitchedOn) {
    const json document = json::parse(R"([
        [3, -1, 1, 1, 0, 7], [55, 7, 9], [3, -2, 1, 1, 0, 7], [100, 7],
        [50, [5, 1], [[3, -3, 1, 1, 0, 7]]],
        [55, 7, 0], [3, -4, 1, 1, 0, 7]
    ])");
    for (const bool on : {true, false}) {
        recording_receiver_t fresh;
        receiver = fresh;
        const auto stage = stage_of(document, 0, on);
        run(*stage);
        std::vector<gameid::RACE_ID> races;
        for (const auto& p : receiver.placed) races.push_back(p.race);
        EXPECT_EQ(races, on ? std::vector<gameid::RACE_ID>({7, 9, 9, 7}) : std::vector<gameid::RACE_ID>({7, 7, 7, 7}));
        ASSERT_EQ(stage->data().popups.size(), 1u);
        EXPECT_EQ(stage->data().popups[0].race, on ? 9 : 7);
    }
}

TEST_F(StageTest, ActivateResolvesMarksInOrderAndItsResolverOutlivesNothing) {
    auto stage = stage_of(json::parse(R"([[1, -1, 3, 4, 2, 5], [54, false, -1, -2], [54]])"));
    run(*stage);
    ASSERT_EQ(receiver.activations.size(), 2u);
    EXPECT_EQ(receiver.activations[0].mark, -1);
    EXPECT_EQ(receiver.activations[0].resolved, receiver.placed[0].unit);
    EXPECT_FALSE(receiver.activations[0].active);
    EXPECT_EQ(receiver.activations[0].label, "initialize.");
    EXPECT_EQ(receiver.activations[1].mark, -2);
    EXPECT_EQ(receiver.activations[1].resolved, 0);

    const mark_resolver resolver = receiver.kept_resolver;
    EXPECT_EQ(resolver(-1), receiver.placed[0].unit);
    stage.reset();
    EXPECT_EQ(resolver(-1), 0);
}

TEST_F(StageTest, SettingsCommands) {
    orvik::puppet::battle_shadow_strength = orvik::Battle::default_shadow_value;
    const auto stage = stage_of(json::parse(R"([[8, 2], [52, 2, 5, 20], [57, 4], [57, 6], [6, 3], [7, 5], [56, 12.5]])"));
    run(*stage);
    EXPECT_FALSE(stage->stage_option());
    EXPECT_EQ(stage->karma_values().small_zako, 2);
    EXPECT_EQ(stage->karma_values().large_zako, 5);
    EXPECT_EQ(stage->karma_values().boss, 20);
    EXPECT_EQ(std::vector<gameid::RACE_ID>(stage->rewards().begin(), stage->rewards().end()), std::vector<gameid::RACE_ID>({4, 6}));
    EXPECT_EQ(receiver.phases, std::vector<std::int32_t>({3}));
    EXPECT_EQ(orvik::puppet::battle_shadow_strength, 12.5f);
    EXPECT_EQ(stage->debug_settings().value, 0);

    const auto second = stage_of(json::parse(R"([[8, 1], [56]])"));
    run(*second);
    EXPECT_TRUE(second->stage_option());
    EXPECT_EQ(orvik::puppet::battle_shadow_strength, 30.0f);
}

// Only a plain function name in a game script whose file exists is queued;
// the others are reported and dropped.
TEST_F(StageTest, ScriptCallsQueueCallableFunctionsInDocumentOrder) {
    files.folder.write("script/battle.scb", "-- battle hooks\n");
    files.folder.write("script/camp.scb", "-- camp hooks\n");
    const auto stage = stage_of(json::parse(R"([
        [9, "on_start"],
        [9, "bad name"],
        [9, "1st"],
        [9],
        [9, "on_end", "camp"],
        [9, "hook", "missing"],
        [9, "hook", "..\\battle"],
        [9, "hook", "script\\battle"],
        [9, "_later", null]
    ])"));
    EXPECT_EQ(stage->command_count(), 3u);
    EXPECT_EQ(log.count("Script name abnormality. "), 3u);
    EXPECT_EQ(log.count("Script module abnormality. "), 3u);
    EXPECT_TRUE(log.has("battle\\btStage("));
    EXPECT_FALSE(stage->next_script_call());  // nothing before the run
    run(*stage);
    std::vector<std::pair<std::string, std::string>> calls;
    while (auto call = stage->next_script_call())
        calls.emplace_back(std::string(call->script.view()), platform::text::utf16_to_utf8(call->module.view()));
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{
                         {"on_start", "battle"}, {"on_end", "camp"}, {"_later", "battle"}}));
}

// A script kept in the packed archive is a game script as a loose one is:
// a call with the default module queues when "battle" is packed.
TEST_F(StageTest, ScriptCallsFindTheirScriptInThePackedArchive) {
    using orvik::pak::source_entry_t;
    const std::string text = "-- battle hooks\n";
    const source_entry_t script{"battle.scb", false, 0, std::vector<std::uint8_t>(text.begin(), text.end()), {}};
    files.folder.write_bytes("packed/data.pak", orvik::pak::build_archive({{"script", true, 0, {}, {script}}}));
    orvik::pak::registry_t archives;
    archives.install_lookup();
    ASSERT_EQ(archives.mount_archive(files.folder.game() + u"packed\\data.pak", nullptr), 1);
    const auto stage = stage_of(json::parse(R"([[9, "on_start"], [9, "on_end", "battle"]])"));
    EXPECT_EQ(stage->command_count(), 2u);
    EXPECT_FALSE(log.has("Script module abnormality. "));
}

// Fields left out take their defaults: the pop rate's turns 1 and 3 and
// rates 0; karma 1 each (over the values set before); conditions of round
// 1 and of at most 2147483647 enemies; a unit at (-1, -1), reported; a
// script call in "battle" when its module item is a flag, and in the
// number's text when it is a number.
TEST_F(StageTest, MissingFieldsTakeTheirDefaults) {
    files.folder.write("script/battle.scb", "-- battle hooks\n");
    files.folder.write("script/7.scb", "-- hooks of script 7\n");
    const auto stage = stage_of(json::parse(R"([
        [101], [52, 4, 5, 6], [52], [1, -1],
        [50, [[[5], [3]]], [[57, 11]]],
        [9, "f", false], [9, "g", true], [9, "h", 7]
    ])"));
    tester.round = 1;
    tester.enemies = 2147483647;
    EXPECT_TRUE(run(*stage));

    const popup_rules_t& rules = stage->data().popup_rules;
    EXPECT_EQ(rules.minimum_turns, 1);
    EXPECT_EQ(rules.maximum_turns, 3);
    EXPECT_EQ(rules.rate, 0.0);
    EXPECT_EQ(rules.twin_rate, 0.0);
    EXPECT_EQ(stage->karma_values().small_zako, 1);
    EXPECT_EQ(stage->karma_values().large_zako, 1);
    EXPECT_EQ(stage->karma_values().boss, 1);
    EXPECT_EQ(tester.round_questions, std::vector<std::int32_t>({1}));
    EXPECT_EQ(tester.count_questions, std::vector<std::int32_t>({2147483647}));
    EXPECT_EQ(stage->rewards().size(), 1u);

    ASSERT_EQ(receiver.placed.size(), 1u);
    EXPECT_EQ(receiver.placed[0].x, -1);
    EXPECT_EQ(receiver.placed[0].y, -1);
    EXPECT_NE(error_line("Position anomaly. (-1,-1)"), "");
    EXPECT_NE(error_line("Race ID abnormality. 0"), "");
    EXPECT_EQ(log.lines().size(), 2u);

    std::vector<std::pair<std::string, std::string>> calls;
    while (auto call = stage->next_script_call())
        calls.emplace_back(std::string(call->script.view()), platform::text::utf16_to_utf8(call->module.view()));
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{"f", "battle"}, {"g", "battle"}, {"h", "7"}}));
}

}  // namespace

