/*
 * Checks how a list of variable names is parsed from a text file and shown in a list view beside
 * each variable's current value. The viewer tests write script/_variable.esc into a temporary
 * folder, set script variables, open the viewer and read the cells back. Opening parses the file,
 * while a refresh only looks the values up again, so the file must be written before open() is
 * called. The script variables and the one viewer are global, and the fixture clears both around
 * each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/scenario_joins.h"
#include "adv/variable_viewer.h"
#include "app/modal_dialog.h"
#include "files/data_fixture.h"
#include "script/script_vars.h"

namespace {

constexpr std::u16string_view marker = u"Global variable index";

// names and comments run in parallel: comments[i] belongs to names[i] and is an empty string when
// that name has none.
struct parse_case_t {
    const char* what;
    std::u16string text;
    std::vector<std::u16string> names, comments;
};

// In the last case a 9 cannot start a name, so 9c yields the name c. In "Code x // c" only the
// first word is a name, and x is passed over on the way to the comment.
TEST(VariableList, NamesAndCommentsFollowTheMarker) {
    const parse_case_t cases[] = {
        {"no marker lists nothing", u"Result // r\nCode // c\n", {}, {}},
        {"the marker is a whole token", u"xGlobal variable index\nResult // r\n", {}, {}},
        {"names after the marker, each with its comment",
         u"Before // not listed\nGlobal variable index\nResult // the answer\r\n\tCode\t//\tthe link\r\n",
         {u"Result", u"Code"},
         {u"the answer", u"the link"}},
        {"a slash line between names is skipped", u"Global variable index\n/ Hidden // h\nMusicNo // m\n",
         {u"MusicNo"},
         {u"m"}},
        {"end stops the list", u"Global variable index\nResult // r\nend\nCode // c\n", {u"Result"}, {u"r"}},
        {"a name may run into its slashes", u"Global variable index\tResult//r", {u"Result"}, {u"r"}},
        {"a name at the end of the text", u"Global variable index\nResult", {u"Result"}, {u""}},
        // The comment search stays on the name's line: the next name is
        // listed, and does not lend its comment.
        {"a name without a comment keeps the next name", u"Global variable index\nResult\nCode // c\n",
         {u"Result", u"Code"},
         {u"", u"c"}},
        // Within its line the search still runs to the next slash: a name
        // before the comment lends the first name its comment.
        {"a comment later on the name's line", u"Global variable index\nResult  \r\nCode x // c\n",
         {u"Result", u"Code"},
         {u"", u"c"}},
        {"names are letters, digits and _", u"Global variable index\n_a1\nb2 // k\n9c\n",
         {u"_a1", u"b2", u"c"},
         {u"", u"k", u""}},
    };
    for (const parse_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const adv::variable_list_t list = adv::ParseVariableList(c.text, marker);
        EXPECT_EQ(list.names, c.names);
        EXPECT_EQ(list.comments, c.comments);
    }
}

class VariableViewer : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptLocalVars().clear();
        adv::CloseVariableViewer();
    }
    void TearDown() override {
        adv::CloseVariableViewer();
        ScriptLocalVars().clear();
    }
    void write_list(const std::string& text) { folder_.write("script/_variable.esc", text); }
    // Fatal gtest assertions need a void function, so failures here are only recorded and the
    // caller still needs a view to go on with. The empty one is static so that the reference
    // outlives the call.
    platform::list_view_t& open() {
        adv::OpenVariableViewer();
        EXPECT_TRUE(adv::VariableViewer().open);
        dialog_ = adv::VariableViewer().dialog;
        EXPECT_NE(dialog_, nullptr);
        platform::list_view_t* view = dialog_ ? dialog_->list_view(adv::variable_list_control) : nullptr;
        EXPECT_NE(view, nullptr);
        static platform::list_view_t none(0, platform::window_class::list_view, 0, u"");
        return view ? *view : none;
    }

    // Declared before program_ because members are built in this order and program_ takes its
    // path; it is also destroyed after program_.
    files_test::temp_folder_t folder_;
    files_test::program_folder_t program_{folder_.path()};
    platform::dialog_t* dialog_ = nullptr;
};

TEST_F(VariableViewer, ListsEachNameWithItsValueInDecimalAndHex) {
    write_list("Global variable index\nResult // answer\nCode // link\nMissing\n");
    SetScriptVar("Result", -1);
    SetScriptVar("Code", 255);
    platform::list_view_t& view = open();
    EXPECT_EQ(dialog_->text(), u"Value List");
    const std::vector<std::pair<std::u16string, std::int32_t>> columns = {
        {u"No.", 0}, {u"Name", 120}, {u"Dec", 40}, {u"Hex", 80}, {u"Comment", 200}};
    ASSERT_EQ(view.column_count(), 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(view.column(i)->header, columns[i].first);
        EXPECT_EQ(view.column(i)->width, columns[i].second);
    }
    ASSERT_EQ(view.item_count(), 3);
    // Hex is the 32-bit two's complement value padded to eight digits: -1 gives ffffffff and 255
    // gives 000000ff. Missing was never set and is still listed, with 0.
    const std::vector<std::vector<std::u16string>> rows = {
        {u"0", u"Result", u"-1", u"ffffffff", u"answer"},
        {u"1", u"Code", u"255", u"000000ff", u"link"},
        {u"2", u"Missing", u"0", u"00000000", u""},
    };
    for (std::int32_t r = 0; r < 3; ++r)
        for (std::int32_t c = 0; c < 5; ++c) EXPECT_EQ(view.item_text(r, c), rows[r][c]) << r << "," << c;
    EXPECT_EQ(adv::VariableViewerNames(), (std::vector<std::string>{"Result", "Code", "Missing"}));
}

TEST_F(VariableViewer, ARefreshRewritesOnlyTheValues) {
    write_list("Global variable index\nResult // answer\n");
    platform::list_view_t& view = open();
    // Marks the name and comment cells by hand, so a refresh that rebuilt the whole row would be
    // caught by wiping the marks.
    view.set_item_text(0, 1, u"renamed");
    view.set_item_text(0, 4, u"recommented");
    SetScriptVar("Result", 16);
    adv::RefreshVariableViewer();
    EXPECT_EQ(view.item_text(0, 2), u"16");
    EXPECT_EQ(view.item_text(0, 3), u"00000010");
    EXPECT_EQ(view.item_text(0, 1), u"renamed");
    EXPECT_EQ(view.item_text(0, 4), u"recommented");
    EXPECT_EQ(view.item_text(0, 0), u"0");
}

TEST_F(VariableViewer, AMissingFileStillOpensAnEmptyViewer) {
    platform::list_view_t& view = open();
    EXPECT_EQ(view.item_count(), 0);
    EXPECT_EQ(view.column_count(), 5);
}

// The codepage line stands before the marker, so it is not taken as a name. The single byte E9
// must become U+00E9 in the comment cell.
TEST_F(VariableViewer, TheFileNamesItsCodePage) {
    // "é" as code page 1252 writes it: read as UTF-8 it would not convert.
    write_list("// codepage 1252\r\nGlobal variable index\nResult // caf\xE9\n");
    platform::list_view_t& view = open();
    ASSERT_EQ(view.item_count(), 1);
    EXPECT_EQ(view.item_text(0, 4), u"caf\u00E9");
}

TEST_F(VariableViewer, ClosingClearsTheViewerSoTheNextOpeningReadsAgain) {
    write_list("Global variable index\nResult // r\n");
    open();
    adv::OpenVariableViewer();  // one viewer at a time
    EXPECT_EQ(shell::ModelessDialogs().size(), 1u);
    // Closing empties the dialog pointer and the list of open dialogs at once, but the dialog
    // object goes in the sweep. From then on dialog_ is stale until open() sets it again.
    EXPECT_EQ(dialog_->send(platform::dm::close), 1);
    EXPECT_FALSE(adv::VariableViewer().open);
    EXPECT_EQ(adv::VariableViewer().dialog, nullptr);
    EXPECT_TRUE(shell::ModelessDialogs().empty());
    shell::SweepModelessDialogs();  // destroyed: the viewer's state is emptied
    EXPECT_TRUE(adv::VariableViewerNames().empty());

    write_list("Global variable index\nResult // r\nCode // c\n");
    // Two rows instead of one show that the file was read anew.
    EXPECT_EQ(open().item_count(), 2);
}

}  // namespace
