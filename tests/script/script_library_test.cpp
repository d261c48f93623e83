/*
 * Checks the functions that scripts get beyond plain Lua, bit32, flag32 and coroutine_resume,
 * together with print as the host provides it. Most checks go through evaluate, which runs an
 * expression in the host's state and gives back either its value or its error as one text, so a
 * table of cases can hold both kinds. A host has to be made before the first evaluation. The print
 * test reads the caught log instead, since its result is what was written there.
 */
#include "script_fixture.h"

namespace script_test {
namespace {

using LibraryTest = ScriptTest;

// One row of a case table. Results are compared as text, which also tells a signed result from an
// unsigned one: -1 and 4294967295 are the same 32 bits.
struct bit_case_t {
    const char* expression;
    const char* expected;  // the value as tostring gives it, or the error text after the position
};

// tostring of the result, or "error: <message without its position>".
std::string evaluate(ScriptTest& t, const std::string& expression) {
    // The value travels through the global result_, so it is read back only when the chunk ran;
    // after a failure the global could still hold an earlier result.
    const std::string error = t.run("result_ = tostring(" + expression + ")");
    if (error.empty()) return t.text("result_");
    // The chunk is named "test" and has one line, so Lua puts this position before a message
    // raised at script level. A message that starts otherwise is kept whole.
    const std::string position = "[string \"test\"]:1: ";
    return "error: " + (error.rfind(position, 0) == 0 ? error.substr(position.size()) : error);
}

TEST_F(LibraryTest, Bit32) {
    make_host();
    // The sign of the result depends on the function: bit 31 alone is 2147483648 from lshift but
    // -2147483648 from replace. A negative count shifts the other way, so lshift(8, -2) is 2.
    // Shifts of 32 or more empty the word, but arshift to the right fills it with the sign bit.
    // Rotations take the count modulo 32: lrotate(2147483649, 33) turns by 1, and the top bit
    // comes round to give 3.
    const bit_case_t cases[] = {
        {"bit32.bnot(0)", "-1"},
        {"bit32.bnot('5')", "-6"},
        {"bit32.bnot(1, 2)", "error: bit32.bnot: invalid arguments."},
        {"bit32.bnot('x')", "error: bit32.bnot: invalid arguments."},
        {"bit32.band(4294967295)", "4294967295"},
        {"bit32.band(-1, 255)", "255"},
        {"bit32.band()", "error: bit32.band: invalid arguments."},
        {"bit32.bor(1, 2, 4)", "7"},
        {"bit32.bor(1, {})", "error: bit32.bor: invalid arguments."},
        {"bit32.bxor(5, 1)", "4"},
        {"bit32.bxor()", "error: bit32.bxor: invalid arguments."},
        {"bit32.btest(1, 2)", "false"},
        {"bit32.btest(3, 2)", "true"},
        {"bit32.btest()", "error: bit32.btest: invalid arguments."},
        {"bit32.lshift(1, 32)", "0"},
        {"bit32.lshift(1, -32)", "0"},
        {"bit32.lshift(1, 31)", "2147483648"},
        {"bit32.lshift(8, -2)", "2"},
        {"bit32.lshift(1)", "error: bit32.lshift: invalid arguments."},
        {"bit32.rshift(8, 2)", "2"},
        {"bit32.rshift(1, -3)", "8"},
        {"bit32.rshift(-1, 0)", "4294967295"},
        {"bit32.rshift(-1, 40)", "0"},
        {"bit32.lrotate(2147483649, 33)", "3"},
        {"bit32.lrotate(2147483649, 1)", "3"},
        {"bit32.lrotate(1, -1)", "2147483648"},
        {"bit32.rrotate(1, 1)", "2147483648"},
        {"bit32.rrotate(1, 32)", "1"},
        {"bit32.rrotate(1, 2, 3)", "error: bit32.rrotate: invalid arguments."},
        {"bit32.arshift(2147483648, 1)", "3221225472"},
        {"bit32.arshift(2147483648, 40)", "4294967295"},
        {"bit32.arshift(1, 40)", "0"},
        {"bit32.arshift(2147483648, -40)", "0"},
        {"bit32.arshift(1, -1)", "2"},
        {"bit32.arshift(8, 0)", "8"},
        {"bit32.extract(305419896, 0, 32)", "305419896"},
        {"bit32.extract(-1, 0, 32)", "-1"},
        {"bit32.extract(240, 4, 4)", "15"},
        {"bit32.extract(2, 1)", "1"},
        {"bit32.extract(5, 3, 0)", "0"},
        {"bit32.extract(5, 31, 2)", "error: bit32.extract: out of range. (field + width) >= 32"},
        {"bit32.extract(5, 0, 0)", "error: bit32.extract: out of range. (field + width) >= 32"},
        {"bit32.extract(5, 32)", "error: bit32.extract: out of range. field >= 32"},
        // A negative width would wrap the 32-bit sum back into range.
        {"bit32.extract(5, 4, -1)", "error: bit32.extract: out of range. (field + width) >= 32"},
        {"bit32.extract(5)", "error: bit32.extract: invalid arguments."},
        {"bit32.replace(0, 1, 31)", "-2147483648"},
        {"bit32.replace(255, 0, 4, 4)", "15"},
        {"bit32.replace(0, 15, 28, 4)", "-268435456"},
        {"bit32.replace(0, 3, 30, 3)", "error: bit32.replace: out of range. (field + width) >= 32"},
        {"bit32.replace(0, 3, 40)", "error: bit32.replace: out of range. field >= 32"},
        {"bit32.replace(0, 3)", "error: bit32.replace: invalid arguments."},
    };
    // The expression is added to a failure's message, since every row fails on this same line.
    for (const bit_case_t& c : cases) EXPECT_EQ(evaluate(*this, c.expression), c.expected) << c.expression;
}

TEST_F(LibraryTest, Flag32) {
    make_host();
    // up sets flags and down clears them: 1 | 6 is 7, and 7 without 2 is 5. set does one or the
    // other by its second argument, and the flags follow that, so set(7, nil) has no flag and is
    // an error. test(5, 2) is false because 5 is binary 101 and bit 1 is clear.
    const bit_case_t cases[] = {
        {"flag32.up(1, 6)", "7"},
        {"flag32.up(1, 2, 4, 8)", "15"},
        {"flag32.up(-1, 0)", "-1"},
        {"flag32.up(1, 'x')", "1"},  // the first flag is not checked: it counts 0
        {"flag32.up(1, 2, 'x')", "error: flag32.up: invalid arguments."},
        {"flag32.up(1)", "error: flag32.up: invalid arguments."},
        {"flag32.up('x', 1)", "error: flag32.up: invalid arguments."},
        {"flag32.down(7, 2)", "5"},
        {"flag32.down(7)", "error: flag32.down: invalid arguments."},
        {"flag32.set(7, false, 2)", "5"},
        {"flag32.set(0, true, 1, 2)", "3"},
        {"flag32.set(0, 0, 4)", "4"},  // any value but nil and false is true
        {"flag32.set(7, nil)", "error: flag32.set: invalid arguments."},
        {"flag32.test(5, 2)", "false"},
        {"flag32.test(5, 4)", "true"},
        {"flag32.test(5)", "error: flag32.test: invalid arguments."},
    };
    for (const bit_case_t& c : cases) EXPECT_EQ(evaluate(*this, c.expression), c.expected) << c.expression;
}

TEST_F(LibraryTest, PrintWritesTabsAndALineEndWhateverTheSwitch) {
    make_host();
    // Making the host already logs, for example that _global.scb is absent, so only the text added
    // after these two sizes is compared.
    const std::size_t debug_before = log_.debug_text().size();
    const std::size_t file_before = log_.file_text().size();
    // With the thread's switch at 0, print must still reach both the debug text and the file text.
    // The fixture's TearDown puts the switch back to 1.
    orvik::LOG::set_thread_log_switch(0);
    ASSERT_EQ(run("print(1, 'two', true)"), "");
    ASSERT_EQ(run("print()"), "");
    ASSERT_EQ(run("print(nil, '\xe6\x97\xa5')"), "");
    const std::u16string expected = u"1\ttwo\ttrue\r\n\r\nnil\t\u65e5\r\n";
    EXPECT_EQ(log_.debug_text().substr(debug_before), expected);
    EXPECT_EQ(log_.file_text().substr(file_before), expected);
}

TEST_F(LibraryTest, CoroutineResume) {
    make_host();
    // The first resume passes 1 as a and yields 1 + 1 = 2. The second makes 5 the result of yield,
    // so b * 2 returns 10 and the coroutine ends. The third finds it dead.
    ASSERT_EQ(run("co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
                  "ok1, v1 = coroutine_resume(co, 1)\n"
                  "ok2, v2 = coroutine_resume(co, 5)\n"
                  "ok3, v3 = coroutine_resume(co)"),
              "");
    // "ok1 and v1" gives v1 only when ok1 is true, so one comparison checks both.
    EXPECT_EQ(evaluate(*this, "ok1 and v1"), "2");
    EXPECT_EQ(evaluate(*this, "ok2 and v2"), "10");
    EXPECT_EQ(evaluate(*this, "ok3"), "false");
    EXPECT_EQ(text("v3"), "cannot resume dead coroutine");
    // An argument that is no coroutine raises an error in the caller, whereas a dead coroutine
    // answers false and a message.
    EXPECT_NE(evaluate(*this, "coroutine_resume(5)").find("coroutine expected"), std::string::npos);
}

TEST_F(LibraryTest, AFailedCoroutineReportsItsOwnStack) {
    make_host();
    // The error stays inside the coroutine: coroutine_resume answers false and the report, and the
    // chunk itself runs to its end.
    ASSERT_EQ(run("co = coroutine.create(function(x)\n"
                  "  local secret = x * 2\n"
                  "  error('bad/path')\n"
                  "end)\n"
                  "ok, message = coroutine_resume(co, 21)"),
              "");
    EXPECT_EQ(evaluate(*this, "ok"), "false");
    const std::string message = text("message");
    EXPECT_EQ(message.rfind("[string \"test\"]:3: bad\\path\r\n-- Lua call stack\r\n", 0), 0u) << message;
    EXPECT_NE(message.find("\"[string \"test\"]\"(3): x=21 secret=42\r\n--\r\n"), std::string::npos) << message;
}

}  // namespace
}  // namespace script_test
