// The scripts' title functions, called by Lua chunks in a real script host:
// what they hand the title service, and the gallery scripts they call.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "adv/adv_start.h"
#include "app/sound_fixture.h"
#include "files/file_names.h"
#include "olib/title_services.h"
#include "script/script_call.h"
#include "script/script_fixture.h"
#include "script/script_host.h"

namespace {

// Stands in for the title behind the script functions. It writes down what they hand over and
// answers from fields a test sets, while calls it doesn't override keep the behaviour of
// null_title_service_t.
struct fake_title_t : null_title_service_t {
    std::vector<std::string> added;  // "definition|animation"
    bool add_answer = true;
    std::vector<std::string> entries;
    // At -1 no entry is open: name_entry refuses a negative index, so _MeCall finds no names to
    // run.
    std::int32_t me_entry = -1;
    // Starts at a value no test hands over, so a menu call that never came can't pass for one with
    // entry 4.
    std::int32_t menu_entry = -2;
    std::array<std::string, title_entry_names> menu_labels;

    bool add_item(std::string_view image, std::string_view name) override {
        added.push_back(std::string(image) + "|" + std::string(name));
        return add_answer;
    }
    bool me_menu(std::int32_t entry, const std::array<std::string, title_entry_names>& labels) override {
        menu_entry = entry;
        menu_labels = labels;
        return true;
    }
    std::optional<std::string> name_entry(std::int32_t entry) override {
        // Negative and past-the-end entries get the same answer. With two entries stored, both 2
        // and -1 name nothing.
        if (entry < 0 || std::size_t(entry) >= entries.size()) return std::nullopt;
        return entries[std::size_t(entry)];
    }
    std::int32_t me_menu_entry() override { return me_entry; }
};

// Each label entered leaves its script's name and the label in `called`.
std::string script_text(const std::string& name, const std::string& labels) {
    // The name becomes part of three Lua function names, so it must be a valid piece of an
    // identifier. The labels are pasted in as Lua source and need their own quotes, as in
    // "'normal', 'cg01'".
    return "function _" + name + "_jump_(label) called = '" + name + ":' .. label end\n" +
           "function _" + name + "_loop_(label) end\n" + "function _" + name +
           "_exist_(label) for _, l in ipairs({" + labels + "}) do if l == label then return true end end return false end\n";
}

// Runs Lua chunks in a real script host with only the title faked. The adv services go in first,
// then the fake, then a fresh host, and a "story" script is started so that a script is already
// loaded when a test calls a title function.
class HostTitleTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        std::filesystem::create_directories(program_ / "script");
        adv::InstallAdvServices();
        title_ = std::make_shared<fake_title_t>();
        TitleService.install(title_);
        // A host left from before would keep its Lua globals, and an old `called` could satisfy a
        // check.
        DestroyScriptHost();
        ASSERT_TRUE(CreateScriptHost());
        add_script("story", "'top'");
        ASSERT_TRUE(ExecScript(GetScriptHost(), CreateFileName(DataFileNames, 6, u"story"), "top"));
    }
    void TearDown() override {
        DestroyScriptHost();
        // TitleService is global and outlives the fixture, so the fake has to be taken out again.
        TitleService.install(nullptr);
        SoundTest::TearDown();
    }

    // Writes the generated Lua source under the .scb name the host looks for. A test must do this
    // before the call that is to run the script.
    void add_script(const std::string& name, const std::string& labels) {
        const std::string text = script_text(name, labels);
        write("script/" + name + ".scb", std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    lua_State* state() { return GetScriptHost()->state; }
    std::string run(const std::string& code) { return script_test::run_chunk(state(), code); }
    std::string value(const std::string& expression) { return script_test::expression_text(state(), expression); }

    std::shared_ptr<fake_title_t> title_;
};

TEST_F(HostTitleTest, ItemNamesAreFormattedWithTheNumberOrTakenAsTheyAre) {
    struct row_t {
        std::string call;
        const char* handed;  // null: refused before the title
    };
    const row_t rows[] = {
        {"_AddTitleItem('page%02d', 3, 'anim%d')", "page03|anim3"},
        {"_AddTitleItem('page%02d', -1, 'anim%d')", "page%02d|anim%d"},  // negative: as they are
        {"_AddTitleItem('menu', 2, '')", "menu|"},                    // no conversion: as it is
        {"_AddTitleItem('menu', 2, nil)", "menu|"},
        {"_AddTitleItem('item%s', 1, '')", nullptr},      // not an integer conversion
        {"_AddTitleItem('item%d%d', 1, '')", nullptr},    // two conversions
        {"_AddTitleItem('item%n', 1, '')", nullptr},      // writes, converts nothing
        {"_AddTitleItem('item', 1, 'a%d%s')", nullptr},   // a text conversion after the number
        {"_AddTitleItem('x', 1, '" + std::string(263, 'y') + "%d')", nullptr},  // 264 bytes formatted
        {"_AddTitleItem('x', -1, '" + std::string(264, 'y') + "')", nullptr},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.call);
        // Emptied per row, so that a refused call can't be judged by the item of the row before
        // it.
        title_->added.clear();
        EXPECT_EQ(value(row.call), row.handed ? "true" : "false");
        if (row.handed)
            EXPECT_EQ(title_->added, std::vector<std::string>({row.handed}));
        else
            EXPECT_TRUE(title_->added.empty());
    }
    // The arguments are valid here. The refusal comes from the title itself, and it must reach the
    // script as false and leave a log line.
    title_->add_answer = false;
    EXPECT_EQ(value("_AddTitleItem('menu', -1, '')"), "false");
    EXPECT_NE(log_text().find(u"Title: AddItem error."), std::u16string::npos);
}

TEST_F(HostTitleTest, TheExtraMenuGetsItsEightLabelsWithMissingOnesEmpty) {
    ASSERT_EQ(run("_MeMenu(4, 'a', 'b', nil, 'd', nil, nil, nil, nil)"), "");
    EXPECT_EQ(title_->menu_entry, 4);
    EXPECT_EQ(title_->menu_labels, (std::array<std::string, title_entry_names>{"a", "b", "", "d", "", "", "", ""}));
}

TEST_F(HostTitleTest, GalleryCallsRunTheLabelNamedByTheEntry) {
    // The names of an entry are joined by '+'. _CallVisual takes the first as a label of title_cg,
    // and _MeCall counts from 0: cg01 is 0, cg01b is 1 and extra is 2.
    title_->entries = {"cg01+cg01b+extra", "cg02"};
    add_script("title_cg", "'normal', 'cg01'");
    add_script("extra", "'scene'");

    ASSERT_EQ(run("_CallVisual(0, '', '', '')"), "");
    EXPECT_EQ(value("called"), "title_cg:cg01");
    ASSERT_EQ(run("_CallVisual(1, '', '', '')"), "");  // no label "cg02"
    EXPECT_EQ(value("called"), "title_cg:normal");
    // `called` is set to nil first, since the calls above left a value in it. Entries 2 and -1 lie
    // outside the two stored.
    ASSERT_EQ(run("called = nil _CallVisual(2, '', '', '') _CallVisual(-1, '', '', '')"), "");
    EXPECT_EQ(value("called"), "nil");

    // The extra menu's entry names the script of each part.
    ASSERT_EQ(run("_MeCall(2, 'scene')"), "");  // no open entry
    EXPECT_EQ(value("called"), "nil");
    title_->me_entry = 0;
    ASSERT_EQ(run("_MeCall(3, 'scene') _MeCall(-1, 'scene')"), "");  // no such part
    EXPECT_EQ(value("called"), "nil");
    ASSERT_EQ(run("_MeCall(2, 'scene')"), "");
    EXPECT_EQ(value("called"), "extra:scene");

    // An entry has at most eight names: a ninth names no script.
    title_->entries = {"a+b+c+d+e+f+extra+extra+ninth"};
    // This script does exist, so the nil below comes from the limit of eight names and not from a
    // missing file. Part 8 is "ninth", part 7 the second "extra".
    add_script("ninth", "'scene'");
    ASSERT_EQ(run("called = nil _MeCall(8, 'scene')"), "");
    EXPECT_EQ(value("called"), "nil");
    ASSERT_EQ(run("_MeCall(7, 'scene')"), "");
    EXPECT_EQ(value("called"), "extra:scene");
}

// The title's items are pictures: ending an item set has no cached label
// fonts to release, and no stand-in says it would.
TEST_F(HostTitleTest, EndingAnItemSetReleasesNoLabelFonts) {
    orvik::service::forget_reports();
    ASSERT_EQ(run("EndAddTitleItem()"), "");
    EXPECT_EQ(log_text().find(u"font texture sets"), std::u16string::npos);
}

TEST_F(HostTitleTest, WithoutTheTitleEveryFunctionAnswersNothingAndSaysSo) {
    // The host keeps its functions while the service behind them is gone. The empty text from run
    // shows that none of them raises a Lua error.
    TitleService.install(nullptr);
    orvik::service::forget_reports();
    ASSERT_EQ(run("InitTitle() _ExecTitle() CaptureTitle() ActiveMouse() NextTitlePage()"), "");
    EXPECT_EQ(value("CheckFlag('cg01')"), "false");
    EXPECT_EQ(value("GetSave99Flag(0)"), "0");
    EXPECT_EQ(value("GetTitlePage()"), "-1");
    EXPECT_EQ(value("LoadTitleFlagData()"), "false");
    EXPECT_NE(log_text().find(u"Service not installed: title, call capture."), std::u16string::npos);
}

}  // namespace
