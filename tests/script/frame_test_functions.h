// The recording host functions of bindings/frame_test.pkg.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace frame_test {

// The defaults equal what a call with zero or false would store, so calls is what tells such a
// call from none.
struct record_t {
    int calls = 0;
    int number = 0;
    double real = 0;
    float single = 0;
    std::optional<std::u16string> text;  // none: no text (nil)
    bool flag = false;
};
// Gives the shared instance by reference; assigning record_t{} through it resets the whole record.
record_t& record();

void FrameNumber(int value);
void FrameReal(double value, float single);
void FrameText(const char* text);
void FrameFlag(bool flag);
void FrameNothing();
const char* FrameEcho(const char* text);
bool FrameNot(bool flag);

}  // namespace frame_test

struct lua_State;
int tolua_frame_test_open(lua_State* L);

using namespace frame_test;
