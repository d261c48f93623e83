#include "script_fixture.h"

namespace script_test {
namespace {

// Records what the failure service is told.
struct failures_t final : script_failure_service_t {
    std::vector<ScriptFailure> told;
    void story_stopped(const ScriptFailure& failure) override { told.push_back(failure); }
};

// The clock a watch reads in these tests: each look moves it a second on,
// so that the time limit passes after a few thousand instructions.
double g_fake_now = 0.0;
double fake_clock() { return g_fake_now += 1.0; }

// A label "top" that calls the label "top" of the named script, so that
// the failures come from inside a running label as in the game.
const char* const caller_script = R"(
function _caller_jump_(label) end
function _caller_loop_(label) return "c", target, "top" end
function _caller_exist_(label) return label == "top" end
)";

class FailureTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        auto failures = std::make_shared<failures_t>();
        failures_ = failures.get();
        ScriptFailureService.install(std::move(failures));
        write_script("caller", caller_script);
        host_ = make_host();
        host_->watch.clock = fake_clock;
        g_fake_now = 0.0;
    }
    void TearDown() override {
        ScriptFailureService.uninstall();
        ScriptTest::TearDown();
    }

    // Enters caller's "top" and steps it once into the target's "top".
    bool step_into(const char* target) {
        EXPECT_EQ(run(std::string("target = '") + target + "'"), "");
        EXPECT_TRUE(CallScriptLabel(host_, file("caller"), "top", u": CallScript:"));
        return RunScript();
    }

    ScriptHost* host_ = nullptr;
    failures_t* failures_ = nullptr;
};

TEST_F(FailureTest, ASyntaxErrorIsNamedWithItsScriptAndLineNotAsMissing) {
    write_script("typo", "function _typo_jump_(label)\n  local greeting \"hello\"\nend\n");
    EXPECT_FALSE(step_into("typo"));
    const std::string log = log_text();
    EXPECT_NE(log.find("loading buffer : SCRIPT SYNTAX ERROR : [string \""), std::string::npos) << log;
    EXPECT_NE(log.find("]:2: unexpected symbol near '\"hello\"'\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\\script\\typo.scb[top]"), std::string::npos) << log;
    // Every line that names the file says it could not be run, none that it is missing.
    for (std::size_t at = log.find("typo.scb[top]"); at != std::string::npos; at = log.find("typo.scb[top]", at + 1)) {
        const std::size_t start = log.rfind('\n', at);
        const std::string line = log.substr(start + 1, at - start - 1);
        EXPECT_EQ(line.find("error: CallScript: script could not be run. "), 0u) << line;
    }
    ASSERT_EQ(failures_->told.size(), 1u);
    EXPECT_EQ(failures_->told[0].script_name, u"typo");
    EXPECT_EQ(failures_->told[0].line, 2);
    EXPECT_EQ(failures_->told[0].message, "unexpected symbol near '\"hello\"'");
    // Stopped: the runner stays so, and says nothing more.
    EXPECT_FALSE(RunScript());
    EXPECT_EQ(failures_->told.size(), 1u);
}

TEST_F(FailureTest, RunTimeErrorsAreToldWithTheScriptLineAndMessage) {
    struct case_t {
        const char* code;  // the third line of the target's loop function
        const char* message;
    };
    const case_t cases[] = {
        {"NoSuchHostFunction(1)", "attempt to call global 'NoSuchHostFunction' (a nil value)"},
        // Raised by the host function itself: the line is its caller's.
        {"SetVar('x', 'abc')", "error in function 'SetVar'.\n     argument #2 is 'string'; 'number' expected."},
        {"error('out of tea')", "out of tea"},
    };
    for (const case_t& c : cases) {
        DestroyScriptHost();
        host_ = make_host();
        failures_->told.clear();
        write_script("faulty", std::string("function _faulty_jump_(label) end\n"
                                           "function _faulty_loop_(label)\n  ") +
                                   c.code + "\nend\nfunction _faulty_exist_(label) return true end\n");
        EXPECT_FALSE(step_into("faulty")) << c.code;
        ASSERT_EQ(failures_->told.size(), 1u) << c.code;
        EXPECT_EQ(failures_->told[0].script_name, u"faulty") << c.code;
        EXPECT_EQ(failures_->told[0].line, 3) << c.code;
        EXPECT_EQ(failures_->told[0].message, c.message) << c.code;
    }
}

TEST_F(FailureTest, AMissingScriptOrFunctionIsLoggedAndNotToldAsAnError) {
    EXPECT_FALSE(step_into("absent"));
    const std::string log = log_text();
    EXPECT_NE(log.find("error: CallScript: script is not found. "), std::string::npos) << log;
    EXPECT_NE(log.find("\\script\\absent.scb[top]"), std::string::npos) << log;
    // A script that does not have its label functions yet.
    write_script("bare", "-- to be written");
    DestroyScriptHost();
    host_ = make_host();
    EXPECT_FALSE(step_into("bare"));
    EXPECT_NE(log_text().find("calling function<_bare_jump_> : the function not found."), std::string::npos);
    EXPECT_TRUE(failures_->told.empty());
    // Nor is an error of an earlier operation told again for it.
    ClearScriptErrorCount();
    write_script("faulty", "function _faulty_jump_(label) error('once') end");
    EXPECT_FALSE(CallScriptLabel(host_, file("faulty"), "top", u": CallScript:"));
    ASSERT_EQ(failures_->told.size(), 1u);
    ClearScriptErrorCount();
    EXPECT_FALSE(ExecScript(host_, file("absent"), "top"));
    EXPECT_EQ(failures_->told.size(), 1u);
}

TEST_F(FailureTest, AnEndlessLabelIsStoppedAtTheTimeLimit) {
    // The second loop hides in a pcall of the script's own, which the stop
    // gets out of all the same.
    write_script("endless", R"(
function _endless_jump_(label) end
function _endless_loop_(label)
  if label == "guarded" then
    while true do pcall(function() while true do end end) end
  end
  while true do end
end
function _endless_exist_(label) return true end
)");
    const std::pair<const char*, std::int32_t> cases[] = {{"top", 7}, {"guarded", 5}};
    for (const auto& [label, line] : cases) {
        DestroyScriptHost();
        host_ = make_host();
        host_->watch.clock = fake_clock;
        failures_->told.clear();
        ASSERT_TRUE(CallScriptLabel(host_, file("endless"), label, u": CallScript:"));
        const double armed = g_fake_now;
        EXPECT_FALSE(RunScript()) << label;
        // Stopped at the first look past the limit.
        EXPECT_EQ(g_fake_now, armed + 1.0 + script_label_time_limit) << label;
        ASSERT_EQ(failures_->told.size(), 1u) << label;
        EXPECT_EQ(failures_->told[0].script_name, u"endless") << label;
        EXPECT_EQ(failures_->told[0].line, line) << label;
        const std::string stop = "the label has run for more than 4 seconds without returning";
        EXPECT_EQ(failures_->told[0].message, stop) << label;
        const std::string log = log_text();
        EXPECT_NE(log.find("calling function<_endless_loop_> : SCRIPT RUNTIME ERROR : [string \""), std::string::npos)
            << log;
        EXPECT_NE(log.find("]:" + std::to_string(line) + ": " + stop), std::string::npos) << log;
    }
}

TEST_F(FailureTest, TheLimitCountsFromTheOutermostOperationAndIsLetGoAfterIt) {
    write_script("busy", R"(
function _busy_jump_(label) end
function _busy_loop_(label)
  for i = 1, rounds do end
  if label == "deeper" then return nil end
  return "c", "", "deeper"
end
function _busy_exist_(label) return true end
)");
    host_->watch.limit = 25.0;
    // Some 15 looks at the clock in each label: "deeper" alone stays below
    // the limit ...
    ASSERT_EQ(run("rounds = 150000"), "");
    ASSERT_TRUE(CallScriptLabel(host_, file("busy"), "deeper", u": CallScript:"));
    EXPECT_TRUE(RunScript());
    EXPECT_TRUE(failures_->told.empty());
    // ... but "top" calling it in one operation passes it: the nested call
    // has no limit of its own.
    ASSERT_TRUE(CallScriptLabel(host_, file("busy"), "top", u": CallScript:"));
    EXPECT_FALSE(RunScript());
    ASSERT_EQ(failures_->told.size(), 1u);
    EXPECT_EQ(failures_->told[0].line, 4);
    EXPECT_EQ(failures_->told[0].message, "the label has run for more than 25 seconds without returning");
    // The next operation runs in full, at the ordinary pace.
    ClearScriptErrorCount();
    ASSERT_EQ(run("rounds = 1"), "");
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(failures_->told.size(), 1u);
    EXPECT_EQ(lua_gethookcount(state()), script_label_watch_instructions);
}

}  // namespace
}  // namespace script_test
