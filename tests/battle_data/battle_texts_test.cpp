#include "data/battle_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/binvalue_writer.h"
#include "files/log_lines.h"
#include "record_fixture.h"

namespace {

using orvik::Info::find_bt_text;
using orvik::Info::find_bt_text_entry;
using orvik::binvalue::writer_t;

// The text table as the record fixture's reload wants it: read again on the
// next look-up, now and after the test.
struct bt_text_table_t {
    void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
};
bt_text_table_t bt_text_table;

// "btText" written member by member, in the order the test gives.
class BattleTextsTest : public ::testing::Test {
public:
    BattleTextsTest() { f.reload(bt_text_table); }

    void put(const std::function<void(writer_t&)>& members, bool intern = true) {
        writer_t w(intern);
        w.begin_object();
        members(w);
        w.end();
        std::vector<std::uint8_t> bytes;
        w.finish(bytes);
        f.put_bytes("btText", bytes);
    }
    static void key(writer_t& w, const char* name) { w.put_string(name); }

    // The text of an entry, or nullopt for none.
    static std::optional<std::string> text(std::int32_t group, std::int32_t id, std::uint32_t index) {
        const orvik::text_holder_t* e = find_bt_text_entry(group, id, index);
        if (!e) return std::nullopt;
        return std::string(e->text().view());
    }

    // The table's own log lines (the file layer says itself when a file is
    // missing).
    std::vector<std::string> table_lines() const {
        std::vector<std::string> out;
        for (const std::string& line : log.lines())
            if (line.starts_with("battle\\btText(")) out.push_back(line);
        return out;
    }

    battle_data_test::record_fixture_t f;
    files_test::log_lines_t log;
};

TEST_F(BattleTextsTest, EntriesAnswerTheirMainTextAndTheirList) {
    put([](writer_t& w) {
        key(w, "0");
        w.begin_object();
        key(w, "1");  // three texts
        w.begin_array();
        w.put_string("first");
        w.put_string("second");
        w.put_string("third");
        w.end();
        key(w, "2");  // a single text
        w.put_string("single");
        key(w, "3");  // an array of one item
        w.begin_array();
        w.put_string("alone");
        w.end();
        key(w, "4");  // numbers and null in text positions
        w.begin_array();
        w.put_int(std::int32_t{42});
        w.put_null();
        w.put_int(std::int32_t{-7});
        w.end();
        key(w, "5");  // an empty array is skipped
        w.begin_array();
        w.end();
        key(w, "01");  // id 1 again: its text replaced, its list extended
        w.begin_array();
        w.put_string("again");
        w.put_string("fifth");
        w.end();
        key(w, "+2xyz");  // id 2 again: the main text replaced
        w.put_string("replaced");
        w.end();
        key(w, "-3");
        w.begin_object();
        key(w, " 9");
        w.put_string("minus three, nine");
        w.end();
        key(w, "names");  // no number: group 0
        w.begin_object();
        key(w, "6");
        w.put_string("from a named group");
        w.end();
    });
    const struct {
        std::int32_t group, id;
        std::uint32_t index;
        std::optional<std::string> expected;
    } cases[] = {
        {0, 1, 0, "again"},  {0, 1, 1, "second"}, {0, 1, 2, "third"}, {0, 1, 3, "again"}, {0, 1, 4, "fifth"},
        {0, 1, 5, std::nullopt},
        {0, 2, 0, "replaced"}, {0, 2, 1, std::nullopt},  // a single text has no list
        {0, 3, 0, "alone"},    {0, 3, 1, std::nullopt},  // nor has an array of one
        {0, 4, 0, "42"},       {0, 4, 1, ""},            {0, 4, 2, "-7"}, {0, 4, 3, std::nullopt},
        {0, 5, 0, std::nullopt},
        {-3, 9, 0, "minus three, nine"},
        {0, 6, 0, "from a named group"},
        {0, 7, 0, std::nullopt}, {1, 1, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.group, c.id, c.index), c.expected) << c.group << "/" << c.id << "[" << c.index << "]";
    EXPECT_EQ(find_bt_text(0, 1), find_bt_text_entry(0, 1, 0));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BattleTextsTest, BadGroupsAndEntriesAreWarnedAndSkipped) {
    put([](writer_t& w) {
        key(w, "0");
        w.begin_object();
        key(w, "1");
        w.put_string("kept");
        key(w, "2");
        w.put_int(std::int32_t{12});  // a bare number is no text
        key(w, "3");
        w.begin_object();
        w.end();
        key(w, "4");
        w.put_bool(true);
        w.end();
        key(w, "1");
        w.put_string("a group that is a text");
        key(w, "2");
        w.begin_object();
        key(w, "5");
        w.put_string("after the bad group");
        w.end();
    });
    EXPECT_EQ(text(0, 1, 0), "kept");
    EXPECT_EQ(text(2, 5, 0), "after the bad group");
    for (const std::int32_t id : {2, 3, 4}) EXPECT_EQ(find_bt_text(0, id), nullptr) << id;
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "battle\\btText(172): warning: btText unknown value type. 2",
                               "battle\\btText(172): warning: btText unknown value type. 3",
                               "battle\\btText(172): warning: btText unknown value type. 4",
                               "battle\\btText(181): warning: btText unknown group type.",
                           }));
}

TEST_F(BattleTextsTest, AnUnreadableDocumentOrABadRootLeavesTheTableEmpty) {
    const struct {
        const char* name;
        std::function<void(BattleTextsTest&)> write;
        const char* warning;
    } cases[] = {
        {"missing", [](BattleTextsTest&) {}, "battle\\btText(190): warning: btText load error."},
        {"array root",
         [](BattleTextsTest& t) { t.f.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(R"([{"0": {"1": "x"}}])"))); },
         "battle\\btText(186): warning: btText unknown root type."},
        {"empty root", [](BattleTextsTest& t) { t.put([](writer_t&) {}); },
         "battle\\btText(186): warning: btText unknown root type."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(f.folder.path() / "data" / "btText.dat");
        c.write(*this);
        orvik::Info::set_bt_text_needs_load();
        log.clear();
        EXPECT_EQ(find_bt_text(0, 1), nullptr) << c.name;
        EXPECT_EQ(find_bt_text_entry(0, 1, 1), nullptr) << c.name;
        EXPECT_EQ(table_lines(), std::vector<std::string>{c.warning}) << c.name;
    }
}

TEST_F(BattleTextsTest, TheDocumentIsReadOnceAndItsEntriesLiveOn) {
    // Equal texts written apart in the file are stored once.
    put(
        [](writer_t& w) {
            key(w, "2");
            w.begin_object();
            key(w, "1");
            w.put_string("Tilo");
            key(w, "2");
            w.begin_array();
            w.put_string("Tilo");
            w.put_string("T\xC3\xAFlo");
            w.end();
            w.end();
        },
        /*intern=*/false);
    const orvik::text_holder_t* name = find_bt_text(2, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().same_block(find_bt_text(2, 2)->text()));
    EXPECT_TRUE(name->text().same_block(find_bt_text_entry(2, 2, 0)->text()));
    const orvik::shared_wstring_t& wide = find_bt_text_entry(2, 2, 1)->wide();
    EXPECT_EQ(wide.view(), u"T\u00EFlo");
    EXPECT_EQ(&find_bt_text_entry(2, 2, 1)->wide(), &wide);  // made once and kept

    // Later look-ups read no file: a changed or removed document goes unseen.
    put([](writer_t& w) {
        key(w, "2");
        w.begin_object();
        key(w, "1");
        w.put_string("Changed");
        w.end();
    });
    EXPECT_EQ(text(2, 1, 0), "Tilo");
    std::filesystem::remove(f.folder.path() / "data" / "btText.dat");
    EXPECT_EQ(text(2, 2, 1), "T\xC3\xAFlo");
    EXPECT_TRUE(log.lines().empty());

    // Read again (as tests ask), the old entries stay valid.
    put([](writer_t& w) {
        key(w, "2");
        w.begin_object();
        key(w, "1");
        w.put_string("Changed");
        w.end();
    });
    orvik::Info::set_bt_text_needs_load();
    EXPECT_EQ(text(2, 1, 0), "Changed");
    EXPECT_EQ(find_bt_text(2, 2), nullptr);
    EXPECT_EQ(name->text().view(), "Tilo");
}

TEST_F(BattleTextsTest, ThreadsThatLookUpAtOnceReadTheDocumentOnce) {
    // A missing document warns once per read, so the warnings count the reads.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { (void)find_bt_text(0, 59); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(log.count("btText load error."), 1u);
}

}  // namespace
