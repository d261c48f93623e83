// The battle texts as the battle screens read them, and the texts used as
// patterns, which come from data and so go through the checked formatter.
#include "battle/command/battle_texts_access.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "battle/command/resource_path.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "files/binvalue_json.h"
#include "files/file_names.h"
#include "olib/log_capture.h"
#include "platform/text.h"

namespace {

using namespace orvik;

// Writes a small table of battle texts and reads it back as plain lookups, as characters of a list
// entry, and as patterns filled with arguments; a last test builds resource paths and needs none
// of these texts. The fixture's constructor writes the table anew for each test, and this type
// gives records.reload() an object whose call marks the texts for loading.
struct bt_text_table_t {
    void set_needs_load() { Info::set_bt_text_needs_load(); }
};

class BattleTextsAccessTest : public ::testing::Test {
public:
    BattleTextsAccessTest() {
        records.reload(table);
        // The outer key is the group and the inner one the text id: battle_text_first(15) finds
        // Yes in group 0, battle_text_third(15) finds Rin in group 2. Id 59 holds a list, and 122
        // to 124 are patterns.
        records.put_bytes("btText", binvalue::json_to_document(nlohmann::json::parse(R"({
            "0": {"15": "Yes", "122": "%s of %d", "123": "%d%n", "124": "%s",
                  "59": ["Help", "List one", "Third line"]},
            "2": {"15": "Rin", "536870928": "Ember"}})")));
    }
    static std::u16string text(const shared_wstring_t& s) { return std::u16string(s.view()); }

    battle_data_test::record_fixture_t records;
    bt_text_table_t table;
};

TEST_F(BattleTextsAccessTest, GroupsAndListTextsAnswerTheirTextOrEmpty) {
    EXPECT_EQ(text(Battle::battle_text_first(15)), u"Yes");
    EXPECT_EQ(text(Battle::battle_text_third(15)), u"Rin");
    EXPECT_EQ(text(Battle::battle_text_third(536870928)), u"Ember");
    EXPECT_TRUE(Battle::battle_text_first(16).is_null());
    EXPECT_TRUE(Battle::battle_text_third(122).is_null()) << "group 0 only";

    EXPECT_EQ(std::u16string(Battle::battle_text_chars(59)), u"Help");
    EXPECT_EQ(std::u16string(Battle::battle_text_chars(59, 2)), u"Third line");
    // Index 3 is one past the three entries. It gives an empty string, as does id 16, which the
    // table lacks.
    EXPECT_EQ(std::u16string(Battle::battle_text_chars(59, 3)), u"");
    EXPECT_EQ(std::u16string(Battle::battle_text_chars(16)), u"");
    // The wide form is made once: the same characters every time.
    EXPECT_EQ(Battle::battle_text_chars(59), Battle::battle_text_chars(59));
    EXPECT_EQ(Battle::battle_text_first(15).c_str(), Battle::battle_text_first(15).c_str());
}

TEST_F(BattleTextsAccessTest, ATextThatDoesNotFitItsArgumentsGivesEmptyAndALogLine) {
    EXPECT_EQ(text(Battle::format_battle_text(122, u"Rin", 3)), u"Rin of 3");

    struct case_t {
        const char* what;
        std::int32_t id;
        bool (*call)(std::int32_t);
    };
    // The lambdas capture nothing, so each converts to the plain function pointer in call, and
    // different argument lists can share one loop.
    const case_t cases[] = {
        {"%n in the text", 123, [](std::int32_t id) { return Battle::format_battle_text(id, 1, nullptr).is_null(); }},
        {"a number for text", 124, [](std::int32_t id) { return Battle::format_battle_text(id, 5).is_null(); }},
        {"arguments missing", 122, [](std::int32_t id) { return Battle::format_battle_text(id, u"Rin").is_null(); }},
        {"text for a number", 122,
         [](std::int32_t id) { return Battle::format_battle_text(id, u"Rin", u"three").is_null(); }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture per case keeps a line logged by one case from passing the next.
        olib_test::log_capture_t log;
        EXPECT_TRUE(c.call(c.id));
        EXPECT_NE(log.debug_text().find(u"Text format refused"), std::u16string::npos);
    }
    // A missing text is the empty pattern: empty, and nothing to complain of.
    EXPECT_TRUE(Battle::format_battle_text(999).is_null());
}

TEST_F(BattleTextsAccessTest, ResourcePathsWidenTheNameAndUseTheDataTable) {
    const std::u16string motion = Battle::make_resource_path_w(4, "btMotion");
    // Only the tail is fixed here; the next check compares the whole path with CreateFileName()
    // for the same index 4.
    EXPECT_TRUE(motion.ends_with(u"\\data\\btMotion.dat")) << platform::text::utf16_to_utf8(motion);
    EXPECT_EQ(motion, std::u16string(CreateFileName(DataFileNames, 4, u"btMotion")));
    EXPECT_TRUE(std::u16string(Battle::make_resource_path_w(20, "bone")).ends_with(u"\\mesh\\bone.x"));
}

}  // namespace
