// Skill sets, linked skills, the choice among candidate skills and the
// action caption, over small tables of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/logic/action_caption.h"
#include "battle/logic/skill_set.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "data/skill_records.h"
#include "files/binvalue_json.h"

namespace {

using orvik::Info::Active::activeinf_t;
using orvik::Info::Active::EFFICACY_ID;
using namespace orvik::Logic;

activeinf_t row(std::int32_t id, std::int32_t amount, EFFICACY_ID efficacy = EFFICACY_ID::damage,
                std::int32_t condition = 0) {
    auto r = battle_data_test::zero_record<activeinf_t>();
    r.id = id;
    r.amount = amount;
    r.efficacy = efficacy;
    r.condition = condition;
    return r;
}

constexpr auto link = EFFICACY_ID::queued_follow_up;

class SkillSetTest : public ::testing::Test {
public:
    // Rows in file order; the table sorts them by id, keeping file order
    // within an id, and numbers them by file position.
    void put(const std::vector<activeinf_t>& rows) {
        f.put("btActive", rows);
        f.reload(orvik::Info::Active::active_table());
    }
    static std::vector<std::int32_t> amounts(const skill_set_t& set) {
        std::vector<std::int32_t> out;
        for (const activeinf_t& r : set) out.push_back(r.amount);
        return out;
    }
    static std::vector<std::int32_t> extra_ids(const skill_set_t& set) {
        std::vector<std::int32_t> out;
        for (const extra_skill_t& e : set.extra()) out.push_back(e.record.id);
        return out;
    }
    battle_data_test::record_fixture_t f;
};

TEST_F(SkillSetTest, CursorWalksTheRunThenTheExtraRows) {
    put({row(7, 1), row(8, 9), row(7, 2)});
    skill_set_t set = make_skill_set(7);
    ASSERT_EQ(set.run().size(), 2u);
    EXPECT_EQ(set.record()->amount, 1);
    set.add_extra(row(30, 3), 0x30000005, 0x30000006);
    set.add_extra(row(31, 4));
    EXPECT_EQ(amounts(set), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(set.extra_count(), 2);

    auto c = set.begin();
    EXPECT_EQ(c.extra(), nullptr);
    ++c;
    ++c;
    ASSERT_NE(c.extra(), nullptr);
    EXPECT_EQ(c.extra()->user_key, 0x30000005);
    EXPECT_EQ(c.extra()->target_key, 0x30000006);

    // A copy owns its extra rows; its cursors are its own.
    skill_set_t copy = set;
    copy.add_extra(row(32, 5));
    EXPECT_EQ(set.extra_count(), 2);
    EXPECT_EQ(amounts(copy), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_NE(copy.begin(), set.begin());
}

TEST_F(SkillSetTest, RecordFallsBackToTheExtraRowsAndEmptySetsNameNothing) {
    put({row(7, 1)});
    skill_set_t none = make_skill_set(99);
    EXPECT_FALSE(none.names_skill());
    EXPECT_EQ(none.begin(), none.end());

    none.add_extra(row(40, 6));
    ASSERT_TRUE(none.names_skill());
    EXPECT_EQ(none.record()->amount, 6);
    EXPECT_EQ(amounts(none), (std::vector<std::int32_t>{6}));

    none.clear();
    EXPECT_FALSE(none.names_skill());
    EXPECT_EQ(none.extra_count(), 0);

    const skill_use_t use = make_skill_use(7);
    EXPECT_TRUE(use.skill.names_skill());
    EXPECT_EQ(use.cost.item_index, -1);
    EXPECT_EQ(use.cost.gauge, 0);
}

TEST_F(SkillSetTest, LinkedSkillsAreAddedOnceEvenInCycles) {
    // 10 and 11 link each other; 12 links 13, which links itself and 12.
    put({row(10, 1, link, 11), row(11, 2, link, 10), row(11, 3), row(12, 4, link, 13), row(13, 5, link, 13),
         row(13, 6, link, 12)});
    skill_set_t pair = make_skill_set(10);
    expand_linked_skills(pair);
    EXPECT_EQ(extra_ids(pair), (std::vector<std::int32_t>{11, 11, 10}));
    for (const extra_skill_t& e : pair.extra()) {
        EXPECT_EQ(e.user_key, 0);
        EXPECT_EQ(e.target_key, 0);
    }

    skill_set_t chain = make_skill_set(12);
    expand_linked_skills(chain);
    EXPECT_EQ(extra_ids(chain), (std::vector<std::int32_t>{13, 13, 12}));

    // A set of extra rows alone expands from them; a link to a skill
    // without rows adds nothing.
    skill_set_t loose;
    loose.add_extra(row(50, 7, link, 77));
    expand_linked_skills(loose);
    EXPECT_EQ(loose.extra_count(), 1);
}

TEST_F(SkillSetTest, ChooseSkillPrefersTheLatestRowAndRanksMissingIdsLast) {
    // File positions: 5 -> 1, 6 -> 2, 4 -> 3.
    put({row(5, 0), row(6, 0), row(4, 0)});
    struct case_t {
        std::vector<std::pair<std::int32_t, std::int32_t>> candidates;
        std::int32_t chosen;
    } cases[] = {
        {{}, 0},
        {{{0, 1}}, 0},
        {{{5, 1}, {5, 2}, {0, 3}}, 5},
        {{{99, 0}}, 99},            // alone it is the answer
        {{{5, 0}, {6, 0}}, 6},      // later in the file
        {{{6, 0}, {4, 0}}, 4},
        {{{98, 0}, {5, 0}}, 5},     // no rows: never over one that has some
        {{{99, 0}, {98, 0}}, 98},   // all without rows: the smaller id
        {{{6, 1000}, {5, -1}}, 6},  // carried values do not count
    };
    for (const auto& c : cases) EXPECT_EQ(choose_skill(c.candidates), c.chosen) << ::testing::PrintToString(c.candidates);
}

// The caption format and names from a text document of the test's own.
struct bt_text_table_t {
    void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
};

class ActionCaptionTest : public ::testing::Test {
public:
    ActionCaptionTest() { f.reload(texts); }
    void put(const char* json) {
        f.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(json)));
    }
    static std::u16string text(const orvik::shared_wstring_t& s) { return std::u16string(s.view()); }

    battle_data_test::record_fixture_t f;
    bt_text_table_t texts;
};

TEST_F(ActionCaptionTest, JoinsCaptionAndNameAsTextsOnly) {
    put(R"({"0": {"243": "%s - %s"}, "2": {"7": "Ember", "1": "Rin %s%n"}})");
    const auto skill = skill_caption(7);
    EXPECT_EQ(text(skill), u"Ember");
    EXPECT_EQ(text(chosen_name(1)), u"Rin %s%n");
    EXPECT_EQ(text(join_caption(skill, chosen_name(1))), u"Ember - Rin %s%n");
    EXPECT_EQ(text(join_caption(skill, {})), u"Ember");
    EXPECT_EQ(text(join_caption({}, chosen_name(1))), u"Rin %s%n");
    EXPECT_TRUE(skill_caption(8).empty());
    // Neither a missing valet nor a key of another kind has a name.
    EXPECT_TRUE(chosen_name(0x35000001).empty());
    EXPECT_TRUE(chosen_name(0x30000002).empty());
    EXPECT_TRUE(chosen_name(0).empty());
}

TEST_F(ActionCaptionTest, AFormatThatDoesNotTakeTwoTextsGivesTheCaption) {
    for (const char* format : {R"("%s")", R"("%s %s %s")", R"("%d %s")", R"("%s %n")"}) {
        put((std::string(R"({"0": {"243": )") + format + R"(}, "2": {"7": "Ember", "1": "Rin"}})").c_str());
        orvik::Info::set_bt_text_needs_load();
        EXPECT_EQ(text(join_caption(skill_caption(7), chosen_name(1))), u"Ember") << format;
    }
    put(R"({"2": {"7": "Ember", "1": "Rin"}})");
    orvik::Info::set_bt_text_needs_load();
    EXPECT_EQ(text(join_caption(skill_caption(7), chosen_name(1))), u"Ember");
}

}  // namespace
