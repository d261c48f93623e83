/*
 * Checks how the dialog parameter objects turn a text, a text id or a maximum count into the
 * values a dialog starts with. Expected texts come from a small in-memory label service that the
 * fixture installs for each test, so the results do not depend on game data. The splitting tests
 * need neither that service nor the palettes and run without the fixture.
 */
#include "ui/screens/dialog_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "olib/program_globals.h"
#include "ui/battle_texts.h"

namespace {

using namespace orvik::UI;
using orvik::shared_wstring_t;

// Copies each line into an owning string, so comparisons go by characters and not by shared
// storage.
std::vector<std::u16string> texts_of(const std::vector<shared_wstring_t>& lines) {
    std::vector<std::u16string> out;
    for (const shared_wstring_t& line : lines) out.emplace_back(line.view());
    return out;
}

TEST(SplitTextLines, SlashesAndLineFeedsEndLines) {
    struct case_t {
        const char16_t* text;
        std::vector<std::u16string> lines;
    };
    // A separator ends a line and does not open a new one: "a/" gives one line, while "/a" gives
    // an empty line and then "a". Empty and null texts still give one empty line, so the result
    // has at least one entry in each case here.
    const std::vector<case_t> cases = {
        {u"a/b\nc", {u"a", u"b", u"c"}},
        {u"a//b", {u"a", u"", u"b"}},
        {u"a/", {u"a"}},
        {u"/a", {u"", u"a"}},
        {u"\n\n", {u"", u""}},
        {u"", {u""}},
        {nullptr, {u""}},
    };
    for (const case_t& c : cases) {
        // The null case needs its own label because taking the length of a null pointer is
        // undefined. Narrowing each unit to char is enough for these ASCII texts.
        SCOPED_TRACE(c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "null");
        EXPECT_EQ(texts_of(split_text_lines(shared_wstring_t(c.text))), c.lines);
    }
}

TEST(SplitTextLines, ATextWithoutSeparatorsIsSharedNotCopied) {
    const shared_wstring_t text(u"one line");
    const std::vector<shared_wstring_t> lines = split_text_lines(text);
    ASSERT_EQ(lines.size(), 1u);
    // Compares storage, so an equal text in a fresh copy would fail here.
    EXPECT_TRUE(lines[0].same_block(text));
}

// The interface labels the dialogs read: only group 0.
struct label_texts_t final : battle_text_service_t {
    // The returned pointers refer to members of this object, so they hold only while the service
    // lives. An unknown id such as 41 gives null, which the missing-notice check relies on.
    const orvik::text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        if (group != interface_text_group || index != 0) return nullptr;
        switch (id) {
        case notice_id: return &notice;
        case text_id_yes: return &yes;
        case text_id_no: return &no;
        default: return nullptr;
        }
    }
    static constexpr std::int32_t notice_id = 40;
    orvik::text_holder_t notice{orvik::shared_string_t("Saved./OK")};
    orvik::text_holder_t yes{orvik::shared_string_t("Yes")};
    orvik::text_holder_t no{orvik::shared_string_t("No")};
};

class DialogParamsTest : public ::testing::Test {
protected:
    // Both steps must come before a test builds a parameter object, since the constructors pick up
    // colours and label texts at that moment.
    void SetUp() override {
        orvik::globals::InitInterfacePalettes();
        BattleTextService.install(std::make_shared<label_texts_t>());
    }
    void TearDown() override { BattleTextService.uninstall(); }
};

// The default text palette's labels (entry 0) and values (entry 1).
constexpr std::uint32_t label_green = 0xFF66FFB2u;
constexpr std::uint32_t value_white = 0xFFFFFFFFu;

TEST_F(DialogParamsTest, NoticeSplitsItsTextAndStartsWithTheDefaults) {
    const notice_param_t from_id(label_texts_t::notice_id);
    EXPECT_EQ(texts_of(from_id.lines), (std::vector<std::u16string>{u"Saved.", u"OK"}));
    EXPECT_EQ(from_id.colour, value_white);
    EXPECT_EQ(from_id.vertical_position, 0.5f);
    EXPECT_EQ(from_id.response, RESPONSE_ID{1});
    EXPECT_TRUE(from_id.keep_list.empty());

    const notice_param_t missing(label_texts_t::notice_id + 1);
    EXPECT_EQ(texts_of(missing.lines), std::vector<std::u16string>{u""}) << "a missing text is one empty line";

    const shared_wstring_t text(u"Done");
    const notice_param_t from_text(text);
    ASSERT_EQ(from_text.lines.size(), 1u);
    EXPECT_TRUE(from_text.lines[0].same_block(text));
    EXPECT_EQ(from_text.colour, value_white);
}

TEST_F(DialogParamsTest, YesNoTakesTheLabelsAndTheAnswers) {
    const yes_no_param_t by_text(shared_wstring_t(u"Sell?"), RESPONSE_ID{5}, RESPONSE_ID{6});
    EXPECT_EQ(by_text.question.view(), u"Sell?");
    EXPECT_EQ(by_text.question_colour, label_green);
    EXPECT_EQ(by_text.yes_response, RESPONSE_ID{5});
    EXPECT_EQ(by_text.no_response, RESPONSE_ID{6});
    EXPECT_EQ(by_text.yes_text.view(), u"Yes");
    EXPECT_EQ(by_text.no_text.view(), u"No");
    EXPECT_EQ(by_text.yes_colour, value_white);
    EXPECT_EQ(by_text.no_colour, value_white);
    EXPECT_EQ(by_text.cursor, 0);

    // With only the yes answer given, the no answer falls back to response_no.
    const yes_no_param_t by_id(label_texts_t::notice_id, RESPONSE_ID{3});
    EXPECT_EQ(by_id.question.view(), u"Saved./OK") << "the question is not split";
    EXPECT_EQ(by_id.no_response, response_no);

    // Comes last because the checks above need the labels. Without a service the texts are empty
    // and construction still succeeds. TearDown then uninstalls a second time.
    BattleTextService.uninstall();
    const yes_no_param_t without_texts(label_texts_t::notice_id, RESPONSE_ID{3});
    EXPECT_TRUE(without_texts.question.view().empty());
    EXPECT_TRUE(without_texts.yes_text.view().empty());
    EXPECT_TRUE(without_texts.no_text.view().empty());
}

TEST_F(DialogParamsTest, CountRangeAndNumberWidthFollowTheMaximum) {
    struct case_t {
        std::uint16_t maximum_argument;
        std::uint16_t minimum, maximum;
        float width;
    };
    // The width is 0.5 for each decimal digit of the maximum: 999 has three digits and gives 1.5,
    // 65535 has five and gives 2.5. A maximum of 0 becomes the range 0 to 1. These widths are
    // exact in binary, so plain equality works.
    const std::vector<case_t> cases = {
        {4, 1, 4, 0.5f}, {12, 1, 12, 1.0f}, {999, 1, 999, 1.5f}, {0xFFFF, 1, 0xFFFF, 2.5f}, {0, 0, 1, 0.5f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.maximum_argument);
        const count_param_t p({100.0f, 200.0f}, c.maximum_argument);
        EXPECT_EQ(p.minimum, c.minimum);
        EXPECT_EQ(p.maximum, c.maximum);
        EXPECT_EQ(p.initial_value, c.minimum);
        EXPECT_EQ(p.number_width, c.width);
        EXPECT_EQ(p.position.x, 100.0f);
        EXPECT_EQ(p.position.y, 200.0f);
        EXPECT_TRUE(p.suffix.is_null());
        EXPECT_FALSE(p.highlight_callback);
    }
}

}  // namespace
