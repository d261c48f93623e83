/*
 * Checks how enumeration values, icons, name characters and option choices are turned into text.
 * The icon tests put image and race records into tables and look tags up by code, item, element,
 * race and skill rows, while the name and option tests write a document member by member and read
 * it back through the functions under test. Those functions answer from tables that outlive a
 * single call, so a test first writes its data, then has the table reloaded, marked or dropped,
 * and only then asks for a value.
 */
#include "data/enum_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/battle_texts.h"
#include "data/name_table.h"
#include "files/binvalue_writer.h"
#include "record_fixture.h"

namespace {

using namespace orvik::Info;
using battle_data_test::zero_record;
using orvik::shared_wstring_t;

// A value without a name is written as its kind with the signed decimal number in brackets:
// 0x32100022 gives "range(839909410)", and 0x80000000 has the sign bit set and gives
// "range(-2147483648)". Negative values can have names too, as direction -2 and difficulty -2 do.
TEST(EnumTexts, FixedNamesAndNumberedValues) {
    // All cases share this buffer, so each text has to be compared before the next call can write
    // over it.
    enum_text_buffer_t buffer;
    const struct {
        // Each generic lambda has a type of its own; std::function gives them one type for the
        // array and delays the call until the loop passes the buffer in.
        std::function<const char*(enum_text_buffer_t&)> text;
        const char* expected;
    } cases[] = {
        {[](auto& b) { return range_text(b, 0); }, "none"},
        {[](auto& b) { return range_text(b, 0x32000001); }, "it"},
        {[](auto& b) { return range_text(b, 0x32000002); }, "infinity"},
        {[](auto& b) { return range_text(b, 0x32100021); }, "near"},
        {[](auto& b) { return range_text(b, 0x32100022); }, "range(839909410)"},
        {[](auto& b) { return range_text(b, static_cast<RANGE_ID>(0x80000000u)); }, "range(-2147483648)"},
        {[](auto& b) { return dir_text(b, -2); }, "all"},
        {[](auto& b) { return dir_text(b, -1); }, "unknown"},
        {[](auto& b) { return dir_text(b, 0); }, "north"},
        {[](auto& b) { return dir_text(b, 3); }, "west"},
        {[](auto& b) { return dir_text(b, 4); }, "dir(4)"},
        {[](auto& b) { return dir_text(b, -3); }, "dir(-3)"},
        {[](auto& b) { return difficulty_text(b, -2); }, "veryeasy"},
        {[](auto& b) { return difficulty_text(b, 1); }, "hard"},
        {[](auto& b) { return difficulty_text(b, 2); }, "difficulty(2)"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.text(buffer), c.expected);
}

// The middle write with a null text must leave no trace, so the texts around it end up side by
// side in the sink.
TEST(EnumTexts, NarrowTextIsWrittenWidenedAndNullWritesNothing) {
    std::basic_stringbuf<char16_t> sink;
    orvik::LOG::logstream stream(&sink);
    enum_text_buffer_t buffer;
    write_narrow_text(stream, dir_text(buffer, 7));
    write_narrow_text(stream, nullptr);
    write_narrow_text(stream, "|north");
    // The stream may still hold characters back, so it is flushed before the sink is read.
    stream.flush();
    EXPECT_EQ(sink.str(), u"dir(7)|north");
}

orvik::imageinf_t image(orvik::IMAGE_ID id, std::int32_t code) {
    auto r = zero_record<orvik::imageinf_t>();
    r.id = id;
    r.code = code;
    return r;
}

raceinf_t race(gameid::RACE_ID id, std::int32_t element) {
    auto r = zero_record<raceinf_t>();
    r.id = id;
    r.element = element;
    return r;
}

// Icons 1 (item category 19), 2 (18) and 53 (element 3), and races of
// element 3, 9 (none), -1 and 5 (whose image is missing).
class IconTagsTest : public ::testing::Test {
protected:
    // The records have to be in place before the reload, which makes both tables take them up.
    // Element icons sit at image 50 plus the element, so element 3 finds image 53 and element 5
    // would need image 55, which is left out on purpose.
    IconTagsTest() {
        f.put("btImage", std::vector<orvik::imageinf_t>{image(1, 171), image(2, 7), image(53, 0x35)});
        f.put("btRace", std::vector<raceinf_t>{race(10, 3), race(11, 9), race(12, -1), race(13, 5)});
        f.reload(orvik::image_table());
        f.reload(race_table());
    }
    static std::u16string tag(const shared_wstring_t& s) { return std::u16string(s.view()); }

    battle_data_test::record_fixture_t f;
};

// A tag is the image's code in lower-case hex between braces, padded to two digits but not cut: 7
// gives {07}, 171 gives {ab} and 0x1234 keeps all four digits. An item's category is the top byte
// of its id, so 0x13000005 is category 19 and takes image 1.
TEST_F(IconTagsTest, TagsOfCodesItemsElementsAndRaces) {
    EXPECT_EQ(tag(icon_tag(image(9, 7))), u"{07}");
    EXPECT_EQ(tag(icon_tag(image(9, 171))), u"{ab}");
    EXPECT_EQ(tag(icon_tag(image(9, 0x1234))), u"{1234}");

    // Race 20 is not in the race table, so a tag obtained through it shows that the record passed
    // in was used, without a lookup by id.
    const raceinf_t of_element_3 = race(20, 3);
    const struct {
        const char* what;
        shared_wstring_t tag;
        std::u16string_view expected;
    } cases[] = {
        {"item of category 19", item_icon_tag(0x13000005), u"{ab}"},
        {"item of category 18", item_icon_tag(0x12000001), u"{07}"},
        {"item of category 17, image 3 missing", item_icon_tag(0x11000001), u""},
        {"item of category 21", item_icon_tag(0x15000001), u""},
        {"element 3", icon_of_element(3, nullptr), u"{35}"},
        {"element 5, image 55 missing", icon_of_element(5, nullptr), u""},
        {"element 6", icon_of_element(6, &of_element_3), u""},
        {"element -1 without a race", icon_of_element(-1, nullptr), u""},
        {"element -1 of a race of element 3", icon_of_element(-1, &of_element_3), u"{35}"},
        {"element -1 of a race of element -1", icon_of_element(-1, find_raceinf(12)), u""},
        {"race of element 3", element_icon_tag(10), u"{35}"},
        {"race of element 9", element_icon_tag(11), u""},
        {"race of element 5, image missing", element_icon_tag(13), u""},
        {"race without a record", element_icon_tag(99), u""},
        {"race 0", element_icon_tag(0), u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.tag.view(), c.expected) << c.what;
        // Text alone can't tell a null string from an empty one, so this pins down that a missing
        // icon gives a null tag.
        EXPECT_EQ(c.tag.is_null(), c.expected.empty()) << c.what;
    }
}

// Only the first row decides. With a moving flag the row's id is read as an item id and its
// element is ignored: 0x13000001 gives {ab} although element 3 would give {35}. Without such a
// flag the element picks the icon, and -1 falls back to the race passed in. No rows give a null
// tag even when a race is there.
TEST_F(IconTagsTest, ASkillShowsItsFirstRowsIcon) {
    const auto row = [](gameid::SKILL_ID id, std::int32_t element, std::uint32_t flags) {
        auto r = zero_record<Active::activeinf_t>();
        r.id = id;
        r.element = element;
        r.flags = flags;
        return r;
    };
    const raceinf_t of_element_3 = race(20, 3);
    const std::vector<Active::activeinf_t> moving = {row(0x13000001, 3, Active::flags::moving), row(0x13000001, 1, 0)};
    const std::vector<Active::activeinf_t> moving_2 = {row(0x12000001, 3, Active::flags::moving_2)};
    const std::vector<Active::activeinf_t> own_element = {row(0x20000001, -1, 0)};
    // The second row's element 1 has no image in the table, so reading that row by mistake would
    // lose the {35}.
    const std::vector<Active::activeinf_t> element_3 = {row(0x20000002, 3, Active::flags::hostile), row(0x20000002, 1, 0)};
    EXPECT_EQ(skill_icon_tag(moving, nullptr).view(), u"{ab}");  // the row's id as an item of category 19
    EXPECT_EQ(skill_icon_tag(moving_2, nullptr).view(), u"{07}");
    EXPECT_EQ(skill_icon_tag(own_element, &of_element_3).view(), u"{35}");
    EXPECT_TRUE(skill_icon_tag(own_element, nullptr).is_null());
    EXPECT_EQ(skill_icon_tag(element_3, nullptr).view(), u"{35}");
    EXPECT_TRUE(skill_icon_tag({}, &of_element_3).is_null());
}

// "btName2" and "btText" written member by member; both tables are read
// again after the test.
class NameAndOptionTest : public ::testing::Test {
protected:
    ~NameAndOptionTest() override {
        name_characters::drop_name_table();
        set_bt_text_needs_load();
    }
    // The callback writes only the members, each as a key followed by its value; the enclosing
    // object is opened and closed here. The bytes are complete only after finish, so they are
    // stored last.
    void put(const char* document, const std::function<void(orvik::binvalue::writer_t&)>& members) {
        orvik::binvalue::writer_t w;
        w.begin_object();
        members(w);
        w.end();
        std::vector<std::uint8_t> bytes;
        w.finish(bytes);
        f.put_bytes(document, bytes);
    }

    battle_data_test::record_fixture_t f;
};

// Entries are filed under the first character of their key, and texts of the same character are
// joined: "a1" with "xy" and "a2" with "z" make "xyz" under 'a'. Values that are neither text nor
// number, such as null, true or an array, add no entry.
TEST_F(NameAndOptionTest, NameCharactersGatherUnderTheirKeyInDocumentOrder) {
    put("btName2", [](orvik::binvalue::writer_t& w) {
        w.put_string("b");
        w.put_string("bcd");
        w.put_string("a1");
        w.put_string("xy");
        w.put_string("");  // no key character: skipped
        w.put_string("never");
        w.put_string("a2");
        w.put_string("z");
        w.put_string("c");  // no text: skipped
        w.put_null();
        w.put_string("d");
        w.put_bool(true);
        w.put_string("e");
        w.begin_array();
        w.end();
        w.put_string("f");  // an empty text is a text: the key is offered
        w.put_string("");
        w.put_string("\xC3\xA4");  // a two-byte UTF-8 key
        w.put_string("\xC3\xA4\xC3\xB6");
        w.put_string("9");  // a number gives its text
        w.put_int(std::int32_t{42});
    });
    // Dropped after the document is written, or a table built earlier would go on answering.
    name_characters::drop_name_table();
    const name_characters::name_table_t& table = name_characters::name_table();
    std::vector<std::pair<char16_t, std::u16string>> entries;
    // Copied in the table's own order, so the comparison also proves that the characters come out
    // ascending although the document starts with "b".
    for (const auto& [k, v] : table) entries.emplace_back(k, std::u16string(v.view()));
    EXPECT_EQ(entries, (std::vector<std::pair<char16_t, std::u16string>>{
                           {u'9', u"42"}, {u'a', u"xyz"}, {u'b', u"bcd"}, {u'f', u""}, {u'\u00E4', u"\u00E4\u00F6"}}));

    // Built once: a changed document is not read again.
    put("btName2", [](orvik::binvalue::writer_t& w) {
        w.put_string("q");
        w.put_string("q");
    });
    // The size is checked along with the address, because a table rebuilt in the same place would
    // hold one entry instead of five.
    EXPECT_EQ(&name_characters::name_table(), &table);
    EXPECT_EQ(name_characters::name_table().size(), 5u);
}

TEST_F(NameAndOptionTest, NoObjectRootGivesAnEmptyNameTable) {
    // The null entry stands for no document at all and has to come first, since the array stored
    // for the second one stays in the fixture.
    for (const char* json : std::initializer_list<const char*>{nullptr, R"(["a", "abc"])"}) {
        if (json) f.put_bytes("btName2", orvik::binvalue::json_to_document(nlohmann::json::parse(json)));
        name_characters::drop_name_table();
        EXPECT_TRUE(name_characters::name_table().empty()) << (json ? json : "missing");
    }
}

// The choices come out as 0, 1, 2 and 4 whatever the document's order. Choice 2 has no text there
// and is still offered with an empty one, while 3 is left out although it has a text.
TEST_F(NameAndOptionTest, OptionChoicesFillTheComboBox) {
    put("btText", [](orvik::binvalue::writer_t& w) {
        w.put_string("11");
        w.begin_object();
        w.put_string("4");
        w.put_string("None");
        w.put_string("3");
        w.put_string("Not offered");
        w.put_string("0");
        w.put_string("All");
        w.put_string("1");
        w.put_string("Mine");
        w.end();
    });
    set_bt_text_needs_load();
    const std::vector<option_entry_t> choices = battle_option_choices();
    std::vector<std::pair<std::int32_t, std::u16string>> seen;
    for (const auto& c : choices) seen.emplace_back(c.id, c.text);
    EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::u16string>>{
                        {0, u"All"}, {1, u"Mine"}, {2, u""}, {4, u"None"}}));

    constexpr std::int32_t box_id = 1010, button_id = 1011;
    static const platform::control_template_t controls[] = {
        {box_id, platform::window_class::combo_box, u"", platform::ws::visible},
        {button_id, platform::window_class::button, u"OK", platform::ws::visible},
    };
    const auto dialog = platform::build_dialog({140, platform::ws::popup, u"Options", u"", 9.0f, {}, controls});
    platform::combo_box_t* box = dialog->combo_box(box_id);
    (void)box->add_string(u"left over");
    // Filling replaces the box's contents: the line added before is gone and four remain.
    ASSERT_TRUE(fill_choice_box(*dialog, box_id, choices, 2));
    ASSERT_EQ(box->count(), 4);
    for (std::int32_t line = 0; line < 4; ++line) {
        EXPECT_EQ(box->line_text(line), seen[static_cast<std::size_t>(line)].second);
        // The item data is the box's control id plus the choice id, so choice 4 is stored as 1014.
        EXPECT_EQ(box->item_data(line), box_id + seen[static_cast<std::size_t>(line)].first);
    }
    EXPECT_EQ(box->cur_sel(), 2);
    ASSERT_TRUE(fill_choice_box(*dialog, box_id, choices, 4));
    EXPECT_EQ(box->count(), 4);
    EXPECT_EQ(box->cur_sel(), 3);
    ASSERT_TRUE(fill_choice_box(*dialog, box_id, choices, 3));  // not offered: nothing selected
    EXPECT_EQ(box->cur_sel(), platform::combo_box_t::no_selection);

    // A control id that is not in the dialog and a control that is not a combo box are both
    // refused.
    EXPECT_FALSE(fill_choice_box(*dialog, 99, choices, 0));
    EXPECT_FALSE(fill_choice_box(*dialog, button_id, choices, 0));
}

}  // namespace
