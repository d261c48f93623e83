/*
 * Runs Lua expressions against a fresh host and compares their printed values, errors and side
 * effects with fixed expectations. Fakes for the account and font services are installed in
 * process-wide slots and record what the script side asks of them; tear-down empties those slots.
 * The text input tests add a real window: a script call leaves a request, draining the message
 * queue brings up the dialog, a presenter types and clicks in it, and a later script call fetches
 * the answer.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/modal_dialog.h"
#include "app/net_service.h"
#include "app/shell_state.h"
#include "app/text_input_dialog.h"
#include "app/window_proc.h"
#include "files/product_identity.h"
#include "olib/service.h"
#include "platform/path.h"
#include "platform/window.h"
#include "script/global_helpers.h"
#include "script_fixture.h"

namespace script_test {
namespace {

namespace win = platform::window;

// Fixture for the whole file: the base set-up runs before make_host, and tear-down removes the
// services before the base class takes its state apart.
class GlobalHelpersTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        orvik::service::forget_reports();
        make_host();
    }
    void TearDown() override {
        // Both services live in process-wide slots that some tests fill. Emptying them here keeps
        // a fake from answering in a later test; the test for a missing account service depends on
        // it.
        NetService::Service.uninstall();
        ScriptFontService.uninstall();
        ScriptTest::TearDown();
        // "init" runs once per process: later tests start as a new one.
        ForgetScriptInitForTesting();
    }

    // The elements of the array an expression gives, joined with "|".
    std::string joined(const std::string& expression) {
        // The expression must give a table. An empty array joins to "", which is how the list
        // tests below recognise that nothing was found.
        return expression_text(state(), "table.concat(" + expression + ", '|')");
    }
};

// The rules the argument utilities, number tests and text splitters fix,
// one expression and its printed value a row.
TEST_F(GlobalHelpersTest, TheUtilitiesAnswerAsTheirRulesSay) {
    // _argv counts from 1, or from the end when negative: of three values -3 is 'a', while -4, 0
    // and 4 fall outside and give nil. _reduce drops values from the front, or from the back for a
    // negative count, so 1 leaves 'b' and -1 leaves 'a' of the two. Wrapping a call in select('#')
    // tells no result from a nil result. ToCharacterArray splits into bytes, so one CJK character
    // gives 3 elements of length 1.
    const struct {
        const char* expression;
        const char* value;
    } rows[] = {
        {"_argc()", "0"},
        {"_argc(1, nil, 3, nil)", "4"},
        {"_argv(2, 'a', 'b', 'c')", "b"},
        {"_argv(-1, 'a', 'b', 'c')", "c"},
        {"_argv(-3, 'a', 'b', 'c')", "a"},
        {"_argv(-4, 'a', 'b', 'c')", "nil"},
        {"_argv(0, 'a', 'b', 'c')", "nil"},
        {"_argv(4, 'a', 'b', 'c')", "nil"},
        {"_argv(1/0, 'a')", "nil"},
        {"_argv('1', 'a')", "a"},
        {"table.concat({_reduce(1, 'a', 'b')}, ',')", "b"},
        {"table.concat({_reduce(-1, 'a', 'b')}, ',')", "a"},
        {"select('#', _reduce(-5, 'a'))", "0"},
        {"select('#', _reduce(9, 'a', 'b'))", "0"},
        {"table.concat({_reduce(0, 'a', 'b')}, ',')", "a,b"},
        {"_nil_coalescing(nil, false, 1)", "false"},
        {"_nil_coalescing(nil, nil, 'x', 'y')", "x"},
        {"select('#', _nil_coalescing(1, 2, 3))", "1"},
        {"IsFinite(1.5)", "true"},
        {"IsFinite(1/0)", "false"},
        {"IsFinite()", "false"},
        {"IsInfinite(-1/0)", "true"},
        {"IsInfinite('abc')", "false"},
        {"IsInfinite(0/0)", "false"},
        {"IsNaN(0/0)", "true"},
        {"IsNaN('x')", "false"},
        {"IsNaN(1)", "false"},
        {"IsFinite('12')", "true"},
        {"#ToCharacterArray('\xE6\xBC\xA2')", "3"},
        {"#ToCharacterArray('\xE6\xBC\xA2')[1]", "1"},
        {"#ToCharacterArray()", "0"},
        {"#ToGraphemeArray('')", "0"},
        {"#ToGraphemeArray()", "0"},
        {"_inputed_text()", "-2"},
        // Bytes that are no UTF-8 are split, never dropped.
        {"table.concat(ToGraphemeArray('\\255ab'), '|')", "\xFF|a|b"},
    };
    for (const auto& row : rows) EXPECT_EQ(expression_text(state(), row.expression), row.value) << row.expression;
    // A base letter with its combining accent is one cluster; CJK
    // characters are one each.
    EXPECT_EQ(joined("ToGraphemeArray('e\xCC\x81x\xE6\xBC\xA2')"), "e\xCC\x81|x|\xE6\xBC\xA2");
    EXPECT_EQ(joined("ToCharacterArray('ab')"), "a|b");
}

// run gives the error text, or "" when the chunk succeeds. The message is searched for inside that
// text, so whatever surrounds it does not matter.
TEST_F(GlobalHelpersTest, EmptyArgumentListsRaiseTheirErrors) {
    EXPECT_NE(run("_reduce()").find("There is nothing in the arguments."), std::string::npos);
    EXPECT_NE(run("_nil_coalescing()").find("There is no non-nil arguments."), std::string::npos);
    EXPECT_NE(run("_nil_coalescing(nil, nil)").find("There is no non-nil arguments."), std::string::npos);
    // false is a value like any other here; nil alone is passed over.
    EXPECT_EQ(run("_nil_coalescing(false)"), "");
}

// Colour and empty tags go, ruby and tags with other characters stay;
// leading codes go only when asked.
TEST_F(GlobalHelpersTest, MarkupRemovalKeepsTheTextAroundTheTags) {
    // Removal is a single pass: "[[ff]]" loses its inner tag and the "[]" left over stays. A tag
    // of plain letters such as [red] goes as well, while the space in [ff 00] keeps that one. With
    // leading set, "&+x" goes together with the character after its sign, and the first ordinary
    // character ends the run: "&+xA&-yB&zC" keeps everything from A on.
    const struct {
        std::u16string text;
        bool leading;
        std::u16string expected;
    } rows[] = {
        {u"a[FF00ff]b[]c", false, u"abc"},
        {u"x{}y{ab12}z", false, u"xyz"},
        {u"{漢字/かんじ}です", false, u"{漢字/かんじ}です"},
        {u"[ff 00]a[漢]", false, u"[ff 00]a[漢]"},
        {u"[[ff]]", false, u"[]"},
        {u"*@+!text", false, u"*@+!text"},
        {u"*@+!text", true, u"text"},
        {u"&+xA&-yB&zC", true, u"A&-yB&zC"},
        {u"&-漢text", true, u"text"},
        {u"!&+", true, u""},
        {u"&\ntext", true, u"&\ntext"},
        {u"*[red]&", true, u"&"},
        {u"", true, u""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RemoveNoPrintChar(row.text, row.leading), row.expected) << platform::text::utf16_to_utf8(row.text);
    EXPECT_EQ(expression_text(state(), "_remove_no_print_char('*a[00ff00]b', true)"), "ab");
    // Leaving out the second argument acts like false: the colour tag goes but the leading code
    // stays.
    EXPECT_EQ(expression_text(state(), "_remove_no_print_char('*a[00ff00]b')"), "*ab");
}

// The lists look only below the program folder, through the file layer's
// resolver: no absolute name, no "..", no hidden entry, never "." or "..".
TEST_F(GlobalHelpersTest, FileAndFolderListsStayInsideTheProgramFolder) {
    folder_.write("data/alpha.txt", "a");
    folder_.write("data/Beta.TXT", "b");
    folder_.write("data/gamma.dat", "c");
    folder_.write("data/.secret.txt", "s");
    folder_.write("data/sub/inner.txt", "i");
    folder_.write("data/.hidden/inner.txt", "h");
    folder_.write("top.txt", "t");
    // Something beside the program folder that must never be listed.
    const std::filesystem::path outside = folder_.path().parent_path() / "global_helpers_outside.txt";
    { std::ofstream(outside) << "o"; }
    // A link inside that leads out of the program folder.
    std::filesystem::create_directory_symlink(folder_.path().parent_path(), folder_.path() / "data" / "way_out");

    // The pattern is unescaped twice, by C++ and then by Lua, so the function receives data\*.txt.
    // Upper case sorts before lower case in the result, and the hidden .secret.txt is left out.
    EXPECT_EQ(joined("_find_file('data\\\\*.txt')"), "Beta.TXT|alpha.txt");
    // Folder and file names match without regard to case, and "?" stands for one character, here
    // the B of Beta.TXT.
    EXPECT_EQ(joined("_find_file('DATA/?eta.txt')"), "Beta.TXT");
    EXPECT_EQ(joined("_find_file('data\\\\*')"), "Beta.TXT|alpha.txt|gamma.dat");
    // The link is listed by its own name, since it is an entry of data; listing through it is
    // refused further down.
    EXPECT_EQ(joined("_find_dir('data\\\\*')"), "sub|way_out");
    // "*.*" names every entry, also one without a dot.
    EXPECT_EQ(joined("_find_dir('data\\\\*.*')"), "sub|way_out");
    EXPECT_EQ(joined("_find_file('data\\\\*.*')"), "Beta.TXT|alpha.txt|gamma.dat");
    EXPECT_EQ(joined("_find_dir('data\\\\.*')"), "");
    // The result comes from the second argument; the first adds nothing.
    EXPECT_EQ(joined("_find_file('ignored', 'data\\\\g*')"), "gamma.dat");
    // Without a pattern the program folder itself is listed.
    EXPECT_NE(joined("_find_file()").find("top.txt"), std::string::npos);
    // This looks for a dot anywhere in the joined names, so a fixture folder with a dot in its
    // name would fail it too.
    EXPECT_EQ(joined("_find_dir()").find("."), std::string::npos);

    // An absolute name for the data folder, which does hold files, so an empty list comes from the
    // form of the pattern and not from a lack of matches.
    const std::string absolute = platform::text::utf16_to_utf8(platform::path::to_game(folder_.path())) + "/data/*";
    for (const std::string& pattern :
         {std::string("..\\*"), std::string("../*"), std::string("data\\..\\..\\*"), std::string("/*"),
          std::string("C:\\*"), absolute, std::string("data\\nothing\\*"), std::string("data\\"),
          std::string("data\\way_out\\*")}) {
        // Passed as a global rather than pasted into the Lua source, where the single backslashes
        // would be read as escapes.
        lua_pushlstring(state(), pattern.data(), pattern.size());
        lua_setglobal(state(), "pattern_");
        EXPECT_EQ(joined("_find_file(pattern_)"), "") << pattern;
        EXPECT_EQ(joined("_find_dir(pattern_)"), "") << pattern;
    }
    EXPECT_NE(run("_find_file({})").find("bad argument #1 to '_find_file'"), std::string::npos);
    // The file lies beside the program folder, not in it, so the test removes it itself.
    std::filesystem::remove(outside);
}

// A window whose procedure hands message 1047 to the main window's
// procedure, so the dialog comes up as in the running program.
class TextInputTest : public GlobalHelpersTest {
protected:
    void SetUp() override {
        GlobalHelpersTest::SetUp();
        win::create_params_t params;
        params.class_name = "halvorine_text_input_test";
        params.procedure = [](win::window_t& w, std::uint32_t m, win::wparam_t wp, win::lparam_t lp) {
            // Everything but the text input message gets default handling, so no other part of the
            // main window's procedure runs in these tests.
            if (m == shell::user_message::text_input) return shell::MainWndProc(w, m, wp, lp);
            return win::def_window_proc(w, m, wp, lp);
        };
        std::string error;
        window_ = win::window_t::create(params, error);
        ASSERT_TRUE(window_) << error;
        // The shell gets a plain pointer while window_ keeps ownership, so the pointer has to be
        // cleared before the window is destroyed.
        shell::Shell().main_window = window_.get();
    }
    // The order matters: the presenter captures this and goes first, the shell then lets go of the
    // window, and queued messages are drained while the window still exists. The host is taken
    // down last.
    void TearDown() override {
        shell::SetDialogPresenter({});
        shell::Shell().main_window = nullptr;
        drain();
        window_.reset();
        GlobalHelpersTest::TearDown();
    }
    // Empties the queue, including messages posted by the ones being dispatched. Dialogs come up
    // inside this call.
    static void drain() {
        win::message_t m;
        while (win::peek_message(m, true)) win::dispatch_message(m);
    }
    // Answers each dialog 136 by typing (unless null) and pressing a button.
    void answer(const char16_t* typed, std::int32_t button) {
        // The presenter stays in place until it is replaced and runs later, during drain, so typed
        // must still be valid then; the tests pass literals. Its return value of 0 is not the
        // dialog's result, which comes from the button pressed.
        shell::SetDialogPresenter([this, typed, button](const shell::dialog_request_t& r) -> std::intptr_t {
            if (!r.dialog) return 0;
            shown.push_back(r.dialog->item_text(shell::text_input_title_control));
            caption = r.dialog->text();
            if (const platform::edit_t* e = r.dialog->edit(shell::text_input_edit_control)) limit = e->limit();
            position = r.dialog->requested_position();
            // With null the edit field keeps the default text of the request, and OK then answers
            // that default.
            if (typed) (void)platform::dialog_input::type_text(*r.dialog, shell::text_input_edit_control, typed);
            (void)platform::dialog_input::click(*r.dialog, button);
            return 0;
        });
    }

    std::unique_ptr<win::window_t> window_;
    // Grows by one entry for each dialog, whereas caption, limit and position hold the values of
    // the latest.
    std::vector<std::u16string> shown;
    std::u16string caption;
    std::size_t limit = 0;
    std::optional<platform::dialog_t::position_t> position;
};

TEST_F(TextInputTest, OkAnswersTheTypedTextOnceAndCancelTheDefault) {
    answer(u"Morwen", platform::dlgid::ok);
    ASSERT_EQ(run("_input_text('Your name?', 'Tilo')"), "");
    drain();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], u"Your name?");
    EXPECT_EQ(caption, UiText::product_info());
    EXPECT_EQ(limit, 2147483647u);
    ASSERT_TRUE(position.has_value());
    EXPECT_TRUE(position->less_half_client);
    // Reading takes the answer away: the first call gives 1 and the text, the second -2, the same
    // as when no dialog was ever answered.
    ASSERT_EQ(run("r1, t1 = _inputed_text(); r2 = _inputed_text()"), "");
    EXPECT_EQ(text("r1"), "1");
    EXPECT_EQ(text("t1"), "Morwen");
    EXPECT_EQ(text("r2"), "-2");

    answer(u"ignored", platform::dlgid::cancel);
    ASSERT_EQ(run("_input_text('Again?', 'kept')"), "");
    drain();
    ASSERT_EQ(run("r1, t1 = _inputed_text()"), "");
    // Cancel gives 0 with the default 'kept', although "ignored" had been typed into the field.
    EXPECT_EQ(text("r1"), "0");
    EXPECT_EQ(text("t1"), "kept");

    answer(u"", platform::dlgid::ok);
    ASSERT_EQ(run("_input_text('Empty?', 'default')"), "");
    drain();
    ASSERT_EQ(run("r1, t1 = _inputed_text()"), "");
    // An empty text confirmed with OK is an answer of its own and does not fall back to the
    // default.
    EXPECT_EQ(text("r1"), "1");
    EXPECT_EQ(text("t1"), "");
}

// A request replaced before the window took it is never shown: one dialog,
// the newer request's.
TEST_F(TextInputTest, ANewerRequestReplacesOneNotYetShown) {
    answer(nullptr, platform::dlgid::ok);
    // Both requests are made in one chunk, so no message is dispatched between them.
    ASSERT_EQ(run("_input_text('first', 'a'); _input_text('second', 'b')"), "");
    drain();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], u"second");
    ASSERT_EQ(run("r1, t1 = _inputed_text()"), "");
    EXPECT_EQ(text("r1"), "1");
    EXPECT_EQ(text("t1"), "b");
}

// The dialog's procedure alone: OK without a request keeps it open.
TEST_F(TextInputTest, OkWithoutARequestKeepsTheDialogOpen) {
    // Starts as true so that the final check also fails if the presenter never ran.
    bool ended = true;
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) -> std::intptr_t {
        (void)platform::dialog_input::click(*r.dialog, platform::dlgid::ok);
        // Read between the two clicks: OK must have left the dialog open, and cancel then ends it
        // so that RunModalDialog returns.
        ended = r.dialog->ended();
        (void)platform::dialog_input::click(*r.dialog, platform::dlgid::cancel);
        return 0;
    });
    EXPECT_EQ(shell::RunModalDialog(shell::text_input_dialog, nullptr, 0, shell::InputTextDialogProc),
              platform::dlgid::cancel);
    EXPECT_FALSE(ended);
}

// An account service with settable answers: a device authorization when give_source is true,
// otherwise code, which may be empty to stand for no answer.
class fake_net_t final : public NetService::service_t {
public:
    NetService::LoginResult Login() override {
        NetService::LoginResult r;
        if (give_source) {
            r.source = std::make_unique<NetService::AuthSource>();
            r.source->device_code = "DEVICE-1";
            r.source->verification_uri_complete = u"https://example.invalid/verify?c=1";
        } else {
            r.code = code;
        }
        return r;
    }
    std::int32_t ShowDialogLogin(const NetService::AuthSource& source, win::window_t* owner) override {
        // Noting the device code lets a test see that the source came back intact from its trip
        // through a Lua userdata.
        shown.push_back(source.device_code);
        owner_given = owner != nullptr;
        return 1;
    }
    bool ReleaseLogin() override { return false; }
    std::int32_t AuthState() override { return 0; }
    bool give_source = true;
    std::optional<std::int32_t> code;
    std::vector<std::string> shown;
    bool owner_given = false;
};

TEST_F(GlobalHelpersTest, WithoutTheOnlineServicesNetworkAccessIsOff) {
    EXPECT_EQ(expression_text(state(), "NET2_DoSilentLogin()"), "46");
    EXPECT_NE(log_text().find("account service, call Login"), std::string::npos) << log_text();
}

TEST_F(GlobalHelpersTest, ASilentLoginHandsTheDeviceAuthorizationToTheDialog) {
    const auto net = std::make_shared<fake_net_t>();
    NetService::Service.install(net);
    ASSERT_EQ(run("code, source = NET2_DoSilentLogin()"), "");
    // The fake leaves its code unset when it gives a source, so 42 comes from the script function
    // itself.
    EXPECT_EQ(text("code"), "42");
    EXPECT_EQ(expression_text(state(), "type(source)"), "userdata");
    EXPECT_EQ(expression_text(state(), "NET2_ShowDialogLogin(source)"), "1");
    EXPECT_EQ(net->shown, std::vector<std::string>{"DEVICE-1"});
    // This fixture sets no main window, so the dialog has no owner.
    EXPECT_FALSE(net->owner_given);

    // A code alone, or no answer at all (40).
    net->give_source = false;
    net->code = 45;
    // A code alone comes back as exactly one value, without a trailing nil for the source.
    EXPECT_EQ(expression_text(state(), "select('#', NET2_DoSilentLogin())"), "1");
    EXPECT_EQ(expression_text(state(), "NET2_DoSilentLogin()"), "45");
    net->code.reset();
    EXPECT_EQ(expression_text(state(), "NET2_DoSilentLogin()"), "40");

    EXPECT_NE(run("NET2_ShowDialogLogin(5)").find("bad argument #1 to 'NET2_ShowDialogLogin'"), std::string::npos);
    // io.stdout is a userdata too, so the argument check has to tell its own type from others, not
    // just userdata from numbers.
    EXPECT_NE(run("NET2_ShowDialogLogin(io.stdout)").find("bad argument #1"), std::string::npos);
}

// The collector reached by hand twice destroys the copy once; the object
// then answers 40, and the real collection after it does nothing more.
TEST_F(GlobalHelpersTest, TheAuthSourceCollectorRunsOnlyOnce) {
    const auto net = std::make_shared<fake_net_t>();
    NetService::Service.install(net);
    // The source is a local of this chunk, so nothing in the script holds it afterwards and the
    // full collection below can reach it. The result goes to a global to outlive the chunk.
    ASSERT_EQ(run("local _, s = NET2_DoSilentLogin(); local gc = getmetatable(s).__gc; gc(s); gc(s); "
                  "after = NET2_ShowDialogLogin(s)"),
              "");
    EXPECT_EQ(text("after"), "40");
    // The login dialog must not be reached with a source that has been destroyed.
    EXPECT_TRUE(net->shown.empty());
    EXPECT_EQ(run("collectgarbage('collect')"), "");
}

// Counts the requests for the message font record and keeps the texts to measure. An empty
// choice_width stands for a choice menu without a font.
class fake_fonts_t final : public script_font_service_t {
public:
    graphics::D3DFontDesc message_font_record() override {
        ++record_asked;
        return {};
    }
    std::optional<std::int32_t> choice_menu_text_width(std::u16string_view text) override {
        asked.emplace_back(text);
        return choice_width;
    }
    int record_asked = 0;
    std::vector<std::u16string> asked;
    std::optional<std::int32_t> choice_width;
};

// Flag 0x10 measures with the choice menu's font when there is one; kind 1
// takes the scenario's message font record; an empty text is 0 wide.
TEST_F(GlobalHelpersTest, PixelLengthFlagsChooseTheFont) {
    const auto fonts = std::make_shared<fake_fonts_t>();
    ScriptFontService.install(fonts);
    fonts->choice_width = 77;
    EXPECT_EQ(expression_text(state(), "_GetPixelLength('\xE6\xBC\xA2x', 0x10)"), "77");
    ASSERT_EQ(fonts->asked.size(), 1u);
    EXPECT_EQ(fonts->asked[0], u"漢x");
    // The choice menu gave a width, so the message font record was not needed.
    EXPECT_EQ(fonts->record_asked, 0);

    fonts->choice_width.reset();
    // 0x11 is 0x10 plus kind 1: the choice menu is asked first, raising its count to 2, and as it
    // has no width the message font record is fetched once.
    EXPECT_EQ(expression_text(state(), "_GetPixelLength('', 0x11)"), "0");
    EXPECT_EQ(fonts->asked.size(), 2u);
    EXPECT_EQ(fonts->record_asked, 1);
    EXPECT_EQ(expression_text(state(), "_GetPixelLength('', 2)"), "0");
    EXPECT_EQ(expression_text(state(), "_GetPixelLength('')"), "0");
    // Neither kind 2 nor a missing flag argument asks the service for anything, so both counts
    // stand still.
    EXPECT_EQ(fonts->asked.size(), 2u);
    EXPECT_EQ(fonts->record_asked, 1);
}

TEST_F(GlobalHelpersTest, TheGlobalsAreSetWithTheHostsState) {
    for (const char* name :
         {"_find_file", "_find_dir", "_input_text", "_inputed_text", "_argc", "_argv", "_reduce", "_nil_coalescing",
          "_remove_no_print_char", "IsFinite", "IsInfinite", "IsNaN", "ToCharacterArray", "ToGraphemeArray",
          "_GetPixelLength", "_GetWebSiteInfomations", "NET2_DoSilentLogin", "NET2_ShowDialogLogin"})
        EXPECT_EQ(expression_text(state(), std::string("type(") + name + ")"), "function") << name;
    EXPECT_EQ(expression_text(state(), "type(_GetWebSiteInfomations(7))"), "table");
    // The metatable is registered together with the globals, before any login has made an object
    // that needs it.
    lua_getfield(state(), LUA_REGISTRYINDEX, auth_source_metatable);
    EXPECT_TRUE(lua_istable(state(), -1));
    lua_pop(state(), 1);
}

}  // namespace
}  // namespace script_test
