#include "data/unit_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/unit_records.h"

namespace {

using namespace orvik::Data;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t top = 10;

// Levels 0 to 10 (the last record is the maximum level): level n starts at
// the experience of record n.
class UnitLevelsTest : public ::testing::Test {
protected:
    UnitLevelsTest() {
        std::vector<orvik::Info::levelinf_t> records;
        for (const std::int32_t e : {0, 0, 10, 30, 60, 100, 150, 210, 280, 360, 450}) {
            auto r = zero_record<orvik::Info::levelinf_t>();
            r.experience = e;
            records.push_back(r);
        }
        f.put("btLevel", records);
        f.reload(orvik::Info::level_table());
    }

    // Follows the three levels, noting "raw n", "skill n", "level n".
    void follow() {
        const auto note = [this](const char* name) {
            return [this, name](const std::int32_t& v) { heard.push_back(name + (" " + std::to_string(v))); };
        };
        tokens.push_back(state.raw_level.subject.subscribe(note("raw"), {}));
        tokens.push_back(state.skill_level.subject.subscribe(note("skill"), {}));
        tokens.push_back(state.level.subject.subscribe(note("level"), {}));
    }

    static level_change_t change(std::int32_t level, std::int32_t skill, std::int32_t raw) {
        return {level, level, skill, raw, raw};
    }

    record_fixture_t f;
    level_state_t state;
    std::vector<orvik::OBSERVABLE::token_t> tokens;
    std::vector<std::string> heard;
};

TEST_F(UnitLevelsTest, ExperienceMovesTheLevelsAndTheObserversHearRawSkillLevel) {
    ASSERT_EQ(orvik::Info::max_level(0), top);
    EXPECT_EQ(exp_start(1), 0);
    EXPECT_EQ(exp_start(0), -1);
    EXPECT_EQ(exp_start(3), 30);
    EXPECT_EQ(exp_start(65536), 65536 + std::int64_t {int32_max});

    follow();
    EXPECT_EQ(set_experience(state, 30), change(2, 2, 2));
    EXPECT_EQ(state.raw_level.value, 3);
    EXPECT_EQ(state.skill_level.value, 3);
    EXPECT_EQ(state.level.value, 3);
    EXPECT_EQ(state.experience, 30);
    EXPECT_EQ(heard, (std::vector<std::string> {"raw 3", "skill 3", "level 3"}));

    // The same experience again: nothing changes and nobody hears of it.
    heard.clear();
    EXPECT_EQ(set_experience(state, 30), level_change_t {});
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(remain_exp(state), 30);  // level 4 starts at 60
}

TEST_F(UnitLevelsTest, SetLevelKeepsTheSkillLevelAndPutsExperienceAtTheBandEnd) {
    (void)set_experience(state, 100);
    ASSERT_EQ(state.raw_level.value, 5);
    follow();
    EXPECT_EQ(set_level(state, 1), change(-4, 0, -4));
    EXPECT_EQ(state.raw_level.value, 1);
    EXPECT_EQ(state.level.value, 1);
    EXPECT_EQ(state.skill_level.value, 5);
    EXPECT_EQ(state.experience, 9);  // the last value of level 1's band
    EXPECT_EQ(heard, (std::vector<std::string> {"raw 1", "level 1"}));

    // Upward the experience moves to the start of the band; past the top
    // the level stops there.
    EXPECT_EQ(set_level(state, 7), change(6, 2, 6));
    EXPECT_EQ(state.experience, 210);
    EXPECT_EQ(set_level(state, 99), change(3, 3, 3));
    EXPECT_EQ(state.raw_level.value, top);
    EXPECT_EQ(state.experience, 450);
    EXPECT_EQ(set_level(state, top), level_change_t {});
}

TEST_F(UnitLevelsTest, TheCapLowersTheLevelButNotTheRawLevel) {
    (void)set_experience(state, 100);
    follow();
    EXPECT_EQ(set_level_cap(state, 0), change(-4, 0, 0));
    EXPECT_EQ(state.level_cap, 1);
    EXPECT_EQ(state.level.value, 1);
    EXPECT_EQ(state.raw_level.value, 5);
    EXPECT_EQ(heard, (std::vector<std::string> {"level 1"}));
    // A capped unit shows the experience to the level above its cap.
    EXPECT_EQ(remain_exp(state), 10 - 100);
    // Gaining levels under the cap raises the raw and skill levels only.
    EXPECT_EQ(add_experience(state, 50), change(0, 1, 1));
    EXPECT_EQ(state.level.value, 1);

    EXPECT_EQ(set_level_cap(state, no_level_cap), change(5, 0, 0));
    EXPECT_EQ(state.level.value, 6);
    EXPECT_EQ(state.level_cap, no_level_cap);
}

TEST_F(UnitLevelsTest, AddingExperience) {
    struct case_t {
        const char* what;
        std::int32_t start;  // experience set first
        std::int64_t amount;
        std::int32_t experience, raw, skill, level;
    } cases[] = {
        {"nothing", 100, 0, 100, 5, 5, 5},
        {"up a level", 30, 40, 70, 4, 4, 4},
        {"down lowers raw and level, never the skill level", 100, -80, 20, 2, 5, 2},
        {"at the top experience stays at the top's start", 450, 50, 450, top, top, top},
        // The sum saturates instead of wrapping round into level 1.
        {"the largest 32-bit amount", 100, int32_max, 450, top, top, top},
        {"a 64-bit amount", 100, std::int64_t {1} << 40, 450, top, top, top},
        {"the largest 64-bit amount", 100, std::numeric_limits<std::int64_t>::max(), 450, top, top, top},
        {"a 64-bit loss", 100, -(std::int64_t {1} << 40), 0, 1, 5, 1},
        {"the smallest 64-bit amount", 100, std::numeric_limits<std::int64_t>::min(), 0, 1, 5, 1},
    };
    for (const case_t& c : cases) {
        level_state_t s;
        (void)set_experience(s, c.start);
        (void)add_experience(s, c.amount);
        EXPECT_EQ(s.experience, c.experience) << c.what;
        EXPECT_EQ(s.raw_level.value, c.raw) << c.what;
        EXPECT_EQ(s.skill_level.value, c.skill) << c.what;
        EXPECT_EQ(s.level.value, c.level) << c.what;
    }
}

TEST_F(UnitLevelsTest, TheChangeIsReadAgainAfterObserversQueuedTheirOwnChange) {
    // The first observer caps the level while level 3 is being delivered:
    // its level 2 is queued and reaches both observers after the 3.
    std::vector<std::int32_t> first, second;
    const auto a = state.level.subject.subscribe(
        [&](const std::int32_t& v) {
            first.push_back(v);
            if (v == 3) (void)set_level_cap(state, 2);
        },
        {});
    const auto b = state.level.subject.subscribe([&](const std::int32_t& v) { second.push_back(v); }, {});
    EXPECT_EQ(set_experience(state, 30), change(1, 2, 2));
    EXPECT_EQ(first, (std::vector<std::int32_t> {3, 2}));
    EXPECT_EQ(second, (std::vector<std::int32_t> {3, 2}));
    EXPECT_EQ(state.level.value, 2);
}

TEST_F(UnitLevelsTest, ACompletedLevelStoresButTellsNobody) {
    std::vector<bool> completed;
    const auto token = state.level.subject.subscribe([&](const std::int32_t&) { ADD_FAILURE() << "heard"; },
                                                     [&](const bool& v) { completed.push_back(v); });
    ASSERT_TRUE(state.level.subject.set_and_notify(true));
    EXPECT_EQ(set_experience(state, 60), change(3, 3, 3));
    EXPECT_EQ(state.level.value, 4);
    EXPECT_EQ(completed, std::vector<bool> {true});
}

TEST_F(UnitLevelsTest, LevelsForExperienceComputeWithoutStoring) {
    (void)set_experience(state, 100);
    follow();
    const level_result_t r = levels_for_experience(state, 60);
    EXPECT_EQ(r.experience, 60);
    EXPECT_EQ(r.raw_level, 4);
    EXPECT_EQ(r.skill_level, 5);
    EXPECT_EQ(r.level, 4);
    EXPECT_EQ(state.experience, 100);
    EXPECT_EQ(state.raw_level.value, 5);
    EXPECT_TRUE(heard.empty());
    // Past the top the experience stops at the top level's start.
    EXPECT_EQ(levels_for_experience(state, int32_max).experience, 450);
}

TEST_F(UnitLevelsTest, ARestoredRawLevelAboveTheTopIsKept) {
    // A save may hold a raw level above today's maximum: it is not clamped
    // down by a gain.
    state.raw_level.value = state.level.value = state.skill_level.value = 12;
    state.experience = 460;
    (void)add_experience(state, 1);
    EXPECT_EQ(state.raw_level.value, 12);
    EXPECT_EQ(state.skill_level.value, 12);
}

TEST(UnitLevels, ABandOfATableWhoseExperienceFallsIsItsStart) {
    record_fixture_t f;
    std::vector<orvik::Info::levelinf_t> records;
    for (const std::int32_t e : {0, 0, 50, 20, 80}) {
        auto r = zero_record<orvik::Info::levelinf_t>();
        r.experience = e;
        records.push_back(r);
    }
    f.put("btLevel", records);
    f.reload(orvik::Info::level_table());
    level_state_t state;
    (void)set_level(state, 2);  // band 50 .. 19
    EXPECT_EQ(state.raw_level.value, 2);
    EXPECT_EQ(state.experience, 50);
}

}  // namespace
