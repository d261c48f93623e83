/*
 * Drives the script runner with small Lua scripts and checks the trace they leave, the host's
 * frame stack, the callback messages and the log. Entering a label pushes a frame and calls the
 * script's jump function; RunScript then calls the loop function of the top frame and acts on the
 * code, file and label it returns. The Lua tables plan and trace are shared by the scripts of one
 * host: a test fills plan before RunScript and reads trace afterwards. The later tests call the
 * host functions directly, without a plan.
 */
#include "script_fixture.h"

namespace script_test {
namespace {

// A script file whose loop function plays back a plan: for each label a
// list of results, one list entry per loop call.
const char* const story_script = R"(
trace = {}
plan = {}
function _story_jump_(label) trace[#trace + 1] = "jump " .. label end
function _story_loop_(label)
  trace[#trace + 1] = "loop " .. label
  local steps = plan[label]
  if steps == nil or #steps == 0 then return nil end
  local step = table.remove(steps, 1)
  if step.fail then helper() end
  return step[1], step[2], step[3]
end
function _story_exist_(label) return label == "top" or label == "sub" end
function helper() not_defined() end
)";

// Appends to the trace table that the story script creates, so story has to be loaded in the same
// state before a label here is entered. Its only label is "start", which tells its answers apart
// from story's.
const char* const other_script = R"(
function _other_jump_(label) trace[#trace + 1] = "other jump " .. label end
function _other_loop_(label) trace[#trace + 1] = "other loop " .. label end
function _other_exist_(label) return label == "start" end
)";

class CallTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        write_script("story", story_script);
        write_script("other", other_script);
        host_ = make_host();
        // Loaded before any test sets a plan, because running the file creates the empty plan and
        // trace tables. Entering a label later does not run the file again, or the plan would be
        // lost.
        ASSERT_TRUE(LoadScript(host_, file("story")));
    }
    void TearDown() override {
        // The record is a local of the test body, so the global pointer must not be carried over
        // into the next test.
        g_callback_record = nullptr;
        ScriptTest::TearDown();
    }

    // Pushes the frame and runs the jump function only; the loop waits for RunScript.
    bool enter(const char* label = "top") { return CallScriptLabel(host_, file("story"), label, u": CallScript:"); }
    void plan(const std::string& lua) { ASSERT_EQ(run(lua), ""); }
    std::string trace() { return run_value("table.concat(trace, ',')"); }
    // Evaluates a Lua expression by way of the global value_ and returns it as text.
    std::string run_value(const std::string& expression) {
        EXPECT_EQ(run("value_ = " + expression), "");
        return text("value_");
    }
    // Lists the frames from the outermost to the running one, as in "story/top", "story/sub" after
    // a call.
    std::vector<std::string> frame_labels() {
        std::vector<std::string> labels;
        for (const ScriptFrame& f : host_->frames) labels.push_back(platform::text::utf16_to_utf8(f.script_name) + "/" + f.label);
        return labels;
    }
    // Keeps a pointer to r, so r must live as long as scripts run. The callback belongs to the
    // host and has to be set again after a new one is made.
    void record(callback_record_t& r) {
        g_callback_record = &r;
        host_->callback = record_callback;
    }

    ScriptHost* host_ = nullptr;
};

using Messages = std::vector<std::pair<int, int>>;

// With no plan for "top" the loop returns nil. That leaves the frame in place, and each RunScript
// calls the loop again without another jump.
TEST_F(CallTest, ALoopWithoutResultKeepsItsLabel) {
    ASSERT_TRUE(enter());
    EXPECT_TRUE(RunScript());
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(trace(), "jump top,loop top,loop top");
    EXPECT_EQ(frame_labels(), std::vector<std::string>({"story/top"}));
}

TEST_F(CallTest, ACallPushesAFrameAndRunsItsLoopAtOnce) {
    // An empty file name means the script that is running, and 'call' works like the 'c' of the
    // other plans.
    plan("plan.top = {{'call', '', 'sub'}}");
    ASSERT_TRUE(enter());
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(trace(), "jump top,loop top,jump sub,loop sub");
    EXPECT_EQ(frame_labels(), std::vector<std::string>({"story/top", "story/sub"}));
    EXPECT_EQ(std::u16string(GetFrameScriptName(0, true)), u"story");
    EXPECT_EQ(std::u16string(GetFrameScriptName(1, false)), u"story");
    // With two frames only the indexes 0 and 1 are valid; one past the end and a negative one give
    // null.
    EXPECT_EQ(GetFrameScriptName(2, false), nullptr);
    EXPECT_EQ(GetFrameScriptName(-1, true), nullptr);
}

TEST_F(CallTest, AReturnFromTheOnlyFrameEmptiesTheStack) {
    plan("plan.top = {{'r'}}");
    ASSERT_TRUE(enter());
    EXPECT_TRUE(RunScript());
    EXPECT_TRUE(host_->frames.empty());
}

TEST_F(CallTest, AReturnTheCallbackStopsLeavesTheCallerAsItWas) {
    // One RunScript does it all: top's loop calls sub, whose loop runs at once and returns. The
    // answer 0 to message 3 then stops the runner from entering top again, so the trace has no
    // second "jump top".
    plan("plan.top = {{'c', '', 'sub'}}; plan.sub = {{'r'}}");
    ASSERT_TRUE(enter());
    callback_record_t r;
    r.answer_3 = 0;
    record(r);
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(trace(), "jump top,loop top,jump sub,loop sub");
    EXPECT_EQ(frame_labels(), std::vector<std::string>({"story/top"}));
    EXPECT_EQ(r.messages, (Messages {{4, 1}, {1, 1}, {5, 0}, {3, 0}}));
}

TEST_F(CallTest, AReturnEntersTheCallersLabelAgainQuietly) {
    // The story loop removes each step as it plays it. When the return enters top again its plan
    // is empty, so the second "loop top" gives nil and the run ends; a step that stayed would call
    // sub again and again.
    plan("plan.top = {{'c', '', 'sub'}}; plan.sub = {{'r'}}");
    ASSERT_TRUE(enter());
    callback_record_t r;
    record(r);
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(trace(), "jump top,loop top,jump sub,loop sub,jump top,loop top");
    EXPECT_EQ(frame_labels(), std::vector<std::string>({"story/top"}));
    // The jump back is nested: the callback hears the pop and the push only.
    EXPECT_EQ(r.messages, (Messages {{4, 1}, {1, 1}, {5, 0}, {3, 0}, {5, 0}, {4, 1}}));
}

TEST_F(CallTest, ExecAndJumpReplaceTheTopFrame) {
    plan("plan.top = {{'e', 'other', 'start'}}");
    ASSERT_TRUE(enter());
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(frame_labels(), std::vector<std::string>({"other/start"}));
    EXPECT_EQ(trace(), "jump top,loop top,other jump start,other loop start");

    // A new host gives new Lua tables, so the second trace starts from nothing.
    DestroyScriptHost();
    host_ = make_host();
    ASSERT_TRUE(LoadScript(host_, file("story")));
    // A jump takes no file and stays in the running script. "second" is not a label that
    // _story_exist_ knows, yet the jump succeeds: the runner calls the jump function without
    // asking first.
    plan("plan.top = {{'j', nil, 'second'}}");
    ASSERT_TRUE(enter());
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(frame_labels(), std::vector<std::string>({"story/second"}));
    EXPECT_EQ(trace(), "jump top,loop top,jump second,loop second");
}

TEST_F(CallTest, AnUnknownResultStopsTheRunner) {
    plan("plan.top = {{'x', '', ''}}");
    ASSERT_TRUE(enter());
    EXPECT_FALSE(RunScript());
    const std::string log = log_text();
    EXPECT_NE(log.find("error: RunScript: result code error. x\r\nx\r\n-- Script call stack\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("story.scb[top]:\r\n--\r\n"), std::string::npos) << log;
    // The error count is what holds the runner: while it is above zero RunScript returns false at
    // once. The step with 'x' was already removed from the plan, so after clearing the count the
    // loop returns nil and the run succeeds.
    EXPECT_GT(ScriptErrorCount(), 0);
    // Stopped: the loop is not called again until the count is cleared.
    EXPECT_FALSE(RunScript());
    EXPECT_EQ(trace(), "jump top,loop top");
    ClearScriptErrorCount();
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(trace(), "jump top,loop top,loop top");
}

TEST_F(CallTest, ResultsTheRunnerCannotUseFailLikeAnUnknownCode) {
    // Each plan gets a host of its own, so neither a used plan nor a leftover frame reaches the
    // next one. The frame check shows that a result is refused before any frame is popped or
    // pushed.
    const char* const plans[] = {
        "plan.top = {{''}}",          // empty code
        "plan.top = {{5}}",           // not a text
        "plan.top = {{'j'}}",         // no label to jump to
        "plan.top = {{'c', 7, 'x'}}", // a file that is not a text
    };
    for (const char* p : plans) {
        DestroyScriptHost();
        host_ = make_host();
        ASSERT_TRUE(LoadScript(host_, file("story")));
        plan(p);
        ASSERT_TRUE(enter());
        EXPECT_FALSE(RunScript()) << p;
        EXPECT_NE(log_text().find("error: RunScript: result code error."), std::string::npos) << p;
        EXPECT_EQ(frame_labels(), std::vector<std::string>({"story/top"})) << p;
        ClearScriptErrorCount();
    }
}

TEST_F(CallTest, ACallIntoAMissingFileFailsWithTheFrameStack) {
    // A failed call leaves the caller's frame alone, unlike a failed exec, which has popped it by
    // then.
    plan("plan.top = {{'c', 'nofile', 'here'}}");
    ASSERT_TRUE(enter());
    EXPECT_FALSE(RunScript());
    const std::string log = log_text();
    EXPECT_NE(log.find("error: CallScript: script is not found. "), std::string::npos) << log;
    EXPECT_NE(log.find("nofile.scb[here]\r\n-- Script call stack\r\n"), std::string::npos) << log;
    EXPECT_EQ(frame_labels(), std::vector<std::string>({"story/top"}));
}

TEST_F(CallTest, ANestedMissingFunctionFailsTheRunWithTheCallStack) {
    // The failing step makes the loop call helper, which calls a global that does not exist. The
    // error therefore starts one level below the function the host called, and the log has to show
    // both levels.
    plan("plan.top = {{fail = true}}");
    ASSERT_TRUE(enter());
    EXPECT_FALSE(RunScript());
    const std::string log = log_text();
    EXPECT_NE(log.find("script\\LuaScript.cpp : calling function<_story_loop_> : SCRIPT RUNTIME ERROR : "), std::string::npos)
        << log;
    EXPECT_NE(log.find("attempt to call global 'not_defined' (a nil value)\r\n-- Lua call stack\r\n"), std::string::npos)
        << log;
    // The levels from the one that failed outward, with the label as a local
    // of the loop function (called from the host, so without a name).
    const std::size_t helper = log.find(": helper()\r\n");
    // steps is printed as empty because the loop had removed the step before helper failed.
    const std::size_t loop = log.find("): label=\"top\" steps={} step={\"fail\"=true}\r\n--\r\n");
    EXPECT_NE(helper, std::string::npos) << log;
    EXPECT_NE(loop, std::string::npos) << log;
    EXPECT_LT(helper, loop);
    EXPECT_GT(ScriptErrorCount(), 0);
    EXPECT_FALSE(RunScript());
}

TEST_F(CallTest, LabelTests) {
    // A null file stands for the script of the top frame, so without a frame there is nothing to
    // ask.
    EXPECT_FALSE(IsScriptLabel(host_, nullptr, "top"));  // no frame yet
    ASSERT_TRUE(enter());
    EXPECT_TRUE(IsScriptLabel(host_, nullptr, "top"));
    EXPECT_FALSE(IsScriptLabel(host_, nullptr, "elsewhere"));
    // Turns the lower-case ASCII letters of the path into capitals, 'a' (97) becoming 'A' (65), to
    // show that scripts are found whatever the case of their path.
    std::u16string upper = file("story");
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    EXPECT_TRUE(IsScriptLabel(host_, &upper, "sub"));
    const std::u16string other = file("other");
    EXPECT_TRUE(IsScriptLabel(host_, &other, "start"));
    EXPECT_FALSE(IsScriptLabel(host_, &other, "top"));
    const std::u16string missing = file("missing");
    EXPECT_FALSE(IsScriptLabel(host_, &missing, "top"));
}

TEST_F(CallTest, AFileIsAskedForItsLabelWithoutAnyFrame) {
    // "other" has not been run yet: asking runs it first.
    EXPECT_TRUE(ScriptFileHasLabel(host_, file("other"), "start"));
    EXPECT_FALSE(ScriptFileHasLabel(host_, file("other"), "top"));
    // Asking runs the file but enters no label, so no frame appears.
    EXPECT_TRUE(host_->frames.empty());
    EXPECT_FALSE(ScriptFileHasLabel(host_, file("missing"), "start"));
    EXPECT_FALSE(ScriptFileHasLabel(nullptr, file("other"), "start"));
}

TEST_F(CallTest, AnArgumentTextReachesTheJumpFunctionAsText) {
    write_script("args", R"(
function _args_jump_(label, text) trace[#trace + 1] = label .. "[" .. tostring(text) .. "]" end
function _args_loop_(label) end
function _args_exist_(label) return label == "top" end
)");
    // Text that would do something if it were run.
    const std::string argument = "x_ran = true";
    ASSERT_TRUE(CallScriptLabel(host_, file("args"), "top", u": CallScript:", &argument));
    // An empty argument is still an argument: the jump function gets "" and traces top[], while a
    // null pointer gives it nil and traces top[nil]. x_ran stays nil because the text is handed
    // over as a value and not run.
    const std::string empty;
    ASSERT_TRUE(CallScriptLabel(host_, file("args"), "top", u": CallScript:", &empty));
    // Without one the jump function sees the label alone.
    ASSERT_TRUE(CallScriptLabel(host_, file("args"), "top", u": CallScript:"));
    EXPECT_EQ(trace(), "top[x_ran = true],top[],top[nil]");
    EXPECT_EQ(text("x_ran"), "(nil)");
}

TEST_F(CallTest, CallbackMessagesOfEntryExecAndJump) {
    callback_record_t r;
    record(r);
    // Message 4 goes with a push and 5 with a pop; the message after them names the operation, 0
    // for exec, 1 for call and 2 for jump. Its second number tells whether the operation
    // succeeded, as the failed exec below shows with {0, 0}.
    EXPECT_TRUE(ExecScript(host_, file("story"), "top"));  // nothing to pop: no message 5
    EXPECT_EQ(r.messages, (Messages {{4, 1}, {0, 1}}));
    r.messages.clear();
    EXPECT_TRUE(JumpScript(host_, "sub"));
    EXPECT_EQ(r.messages, (Messages {{5, 0}, {4, 1}, {2, 1}}));
    r.messages.clear();
    EXPECT_TRUE(enter("top"));
    EXPECT_EQ(r.messages, (Messages {{4, 1}, {1, 1}}));
    r.messages.clear();
    // A failed exec has popped the frame all the same.
    EXPECT_FALSE(ExecScript(host_, file("missing"), "top"));
    EXPECT_EQ(r.messages, (Messages {{5, 0}, {0, 0}}));
    EXPECT_EQ(frame_labels(), std::vector<std::string>({"story/sub"}));
}

TEST_F(CallTest, AJumpWithoutFramesIsLogged) {
    // JumpScript takes only a label and finds the script through the top frame, so it fails when
    // the stack is empty.
    EXPECT_FALSE(JumpScript(host_, "top"));
    EXPECT_NE(log_text().find("error: JumpScript: script is not found. [top]"), std::string::npos);
}

TEST_F(CallTest, FunctionResultsKeepTheirTypeAndCount) {
    ASSERT_EQ(run("function one() return 1 end\n"
                  "function mixed() return true, 'a\\0b', {} end\n"
                  "function types(...) local t = {} for i = 1, select('#', ...) do t[i] = type((select(i, ...))) end "
                  "return table.concat(t, ',') end"),
              "");
    ScriptValueList results;
    // Three results are wanted and one is returned; the list still gets three entries, the missing
    // ones as nil.
    EXPECT_TRUE(CallScriptFunction(host_, "one", &results, 3, nullptr));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].type, ScriptValue::number);
    EXPECT_EQ(results[0].value, 1.0);
    EXPECT_EQ(results[1].type, ScriptValue::nil);
    EXPECT_EQ(results[2].type, ScriptValue::nil);

    results.clear();
    // The doubled backslash lets Lua see the escape, so its string is three characters long with a
    // zero in the middle. The text that arrives ends at that zero, and the table arrives as nil.
    EXPECT_TRUE(CallScriptFunction(host_, "mixed", &results, 3, nullptr));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].type, ScriptValue::boolean);
    EXPECT_TRUE(results[0].flag);
    EXPECT_EQ(results[1].type, ScriptValue::string);
    EXPECT_EQ(results[1].text, "a");
    EXPECT_EQ(results[2].type, ScriptValue::nil);

    ScriptValueList arguments;
    AddScriptNumberArg(arguments, 2.5);
    AddScriptBoolArg(arguments, false);
    AddScriptStringArg(arguments, "s");
    // A value made without a type is nil. Though last, it is still passed as an argument:
    // select('#') counts four.
    arguments.emplace_back();
    results.clear();
    EXPECT_TRUE(CallScriptFunction(host_, "types", &results, 1, &arguments));
    EXPECT_EQ(results.at(0).text, "number,boolean,string,nil");
}

TEST_F(CallTest, AMissingFunctionFailsAndLeavesTheStack) {
    const int top = lua_gettop(state());
    EXPECT_FALSE(CallScriptFunction(host_, "absent", nullptr, 0, nullptr));
    EXPECT_EQ(lua_gettop(state()), top);
    EXPECT_EQ(ScriptErrorCount(), 1);
    EXPECT_NE(log_text().find("script\\LuaScript.cpp : calling function<absent> : the function not found.\r\n"),
              std::string::npos);
    ASSERT_EQ(run("function fails() error('no') end"), "");
    EXPECT_FALSE(CallScriptFunction(host_, "fails", nullptr, 0, nullptr));
    EXPECT_EQ(lua_gettop(state()), top);
    // Every call starts with a clear count.
    ASSERT_EQ(run("function fine() end"), "");
    // The count left by the failed call does not block this one, unlike RunScript, which stays
    // stopped until the count is cleared.
    EXPECT_TRUE(CallScriptFunction(host_, "fine", nullptr, 0, nullptr));
    EXPECT_EQ(ScriptErrorCount(), 0);
}

TEST_F(CallTest, TheFrameDumpFollowsTheLogSwitch) {
    ASSERT_TRUE(enter());
    // The dump is silent while this switch is 0. Turning it back on shows that the first check
    // failed to find the dump because of the switch and not for want of a frame.
    orvik::LOG::set_thread_log_switch(0);
    DumpScriptCallStack(host_);
    EXPECT_EQ(log_text().find("-- Script call stack"), std::string::npos);
    orvik::LOG::set_thread_log_switch(1);
    DumpScriptCallStack(host_);
    EXPECT_NE(log_text().find("-- Script call stack\r\n"), std::string::npos);
}

}  // namespace
}  // namespace script_test
