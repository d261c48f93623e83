/*
 * Host functions for script calls: the void ones count the call and keep their arguments in one
 * process-wide record, while the other two just return a value. Nothing here resets the record, so
 * calls add up.
 */
#include "script/frame_test_functions.h"

#include "script/script_api.h"

namespace frame_test {

record_t& record() {
    static record_t r;
    return r;
}

void FrameNumber(int value) {
    ++record().calls;
    record().number = value;
}

void FrameReal(double value, float single) {
    ++record().calls;
    record().real = value;
    record().single = single;
}

void FrameText(const char* text) {
    ++record().calls;
    const std::u16string_view wide = ScriptArgWide(text);
    // A view without data is stored as nullopt, keeping it apart from an empty string.
    record().text = wide.data() ? std::optional<std::u16string>(std::u16string(wide)) : std::nullopt;
}

void FrameFlag(bool flag) {
    ++record().calls;
    record().flag = flag;
}

void FrameNothing() { ++record().calls; }

const char* FrameEcho(const char* text) { return ScriptResultText(ScriptArgWide(text)); }

bool FrameNot(bool flag) { return !flag; }

}  // namespace frame_test
