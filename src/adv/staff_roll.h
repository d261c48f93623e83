// The staff roll: text lines and pictures that scroll up over a plain
// background in step with the music that is playing, and pictures that
// stay in place and fade in and out. A script starts it (_BeginStaffroll);
// it runs as its own process "Staffroll" on top of the process stack, and
// when the strip has passed, or the reader skips it, the picture fades to
// the background colour over 4 seconds, is captured into the scene's
// background layer and the process ends.
//
// The roll's clock is the music clock (the playing time of the current
// music in milliseconds, 0 while none plays) plus an extra time the
// process adds each frame: the roll keeps to the music, not to the frame
// count. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "olib/process.h"
#include "platform/format.h"

namespace graphics {
class D3DFont;
class D3DTexture;
}  // namespace graphics

namespace adv {

inline constexpr const char* staff_process_name = "Staffroll";
// The registry value (section "main") that allows skipping and
// fast-forwarding; the first roll ever played writes it as 1.
inline constexpr const char16_t* staff_skip_key = u"StaffSkip";

// The staff-roll file: data file 4 named by the script, records of 265
// bytes, little-endian, without header.
//   0  int32  kind (staff_kind)
//   4  int32  value (by kind)
//   8  char   alignment of a text line: 'C', 'L' or 'R'
//   9  char[256] text, or a picture's name; narrow text, ended by a zero
//                within the field (a field without one ends at the field)
inline constexpr std::int32_t staff_file_id = 4;
inline constexpr std::int32_t staff_picture_file_id = 17;
inline constexpr std::size_t staff_record_size = 265;
inline constexpr std::size_t staff_text_field = 256;

namespace staff_kind {
inline constexpr std::int32_t start = 0;       // value: music time at which the scroll begins (ms)
inline constexpr std::int32_t duration = 1;    // value: time the strip takes to pass (ms)
inline constexpr std::int32_t text_first = 10;  // 10 to 14: a text line in font 0 to 4
inline constexpr std::int32_t text_last = 14;
inline constexpr std::int32_t picture_centre = 20, picture_left = 21, picture_right = 22;  // scrolling
// Fixed pictures (value: fade-in ms), placed centred, at the left edge, at
// the right edge; ended by a kind-26 record of the same name (value:
// fade-out ms).
inline constexpr std::int32_t fixed_centre = 23, fixed_left = 24, fixed_right = 25, fixed_end = 26;
inline constexpr std::int32_t gap = 100;        // value: pixels at the design size
inline constexpr std::int32_t final_gap = 101;  // value: pixels; the strip ends here
}  // namespace staff_kind

inline constexpr std::size_t staff_font_count = 5;
// The design height the lines scroll through: a line enters at the bottom
// edge and leaves this height above the top.
inline constexpr double staff_design_height = 720.0;
// "Not set" for the end time and the exit timer.
inline constexpr double staff_never = std::numeric_limits<double>::max();
// The fade to the background after the roll, in seconds.
inline constexpr double staff_fade_seconds = 4.0;

struct StaffTextItem {
    double start = 0.0, end = 0.0;  // ms of roll time
    std::int32_t font = 0;          // 0 to 4
    std::int32_t x = 0;
    std::string text;  // narrow, the language's code page
};

struct StaffPictureItem {
    double start = 0.0, end = 0.0, fade_in = 0.0, fade_out = 0.0;  // ms
    std::int32_t kind = 0;
    std::int32_t x = 0;
    std::shared_ptr<graphics::D3DTexture> texture;
    std::u16string path;  // the resolved picture path a kind-26 record is matched against
};

class CStaffRoll {
public:
    // Acquires the five fonts (60, 48, 28, 20 and 16 design pixels times
    // the screen scale, from the interface font) and takes the music clock
    // as the roll's start.
    CStaffRoll();
    // The same with the music clock given.
    explicit CStaffRoll(std::uint32_t music_clock);
    ~CStaffRoll();
    CStaffRoll(const CStaffRoll&) = delete;
    CStaffRoll& operator=(const CStaffRoll&) = delete;

    // Reads the staff-roll file of that name and builds its items; false,
    // with its trace line, when the file is missing or its size is not a
    // non-zero multiple of the record size, and when the strip has no
    // length or no duration to scroll over (nothing could move). Bad
    // records (a picture that does not load, an unknown kind, a wrong
    // alignment) write their trace line and are passed over.
    bool Load(std::u16string_view name);
    // Builds the items from the file's bytes (Load without the file).
    bool LoadRecords(std::span<const std::uint8_t> bytes);

    // Advances the roll to the music clock and draws it; true when the
    // strip has ended. The clock form is the process's; the other reads the
    // music clock.
    bool Draw();
    bool Draw(std::uint32_t music_clock);
    // Steps 1 and 2 of Draw: the roll time limited to the end time, the
    // items moved between the lists; finished is the result.
    double Advance(std::uint32_t music_clock, bool& finished);

    std::list<StaffTextItem> pending_texts, active_texts;
    std::list<StaffPictureItem> pending_pictures, active_pictures;
    std::uint32_t music_start = 0;
    double end_time = staff_never;
    double extra_time = 0.0;  // ms added to the music clock
    std::array<graphics::D3DFont*, staff_font_count> fonts {};
    std::array<double, staff_font_count> line_heights {};
};

// Forward declaration for the globals.
class CStaffProcess;

struct staff_roll_state_t {
    std::list<std::unique_ptr<CStaffRoll>> rolls;
    CStaffProcess* process = nullptr;
    bool dark = false;
    bool finished = false;
    double exit_timer = staff_never;  // seconds
    std::int32_t skip_allowed = 0;
};
staff_roll_state_t& StaffRollState();

class CStaffProcess : public CProcess {
public:
    CStaffProcess();
    // Deletes the rolls, stops the exit timer; the process leaves the stack.
    ~CStaffProcess() override;
    // Fast-forward (Ctrl) and skip (Escape, right button) when allowed; the
    // 4-second fade once the roll has finished; then the capture and the
    // end of the process. Always 1.
    std::int32_t Update(double seconds) override;
    // The background, every roll, the fade. Always 1.
    std::int32_t Draw() override;
};

// Starts a staff roll (name in UTF-8): a new process and one roll loaded
// from the file. A roll still running is ended first. False when the file
// cannot be used; the process then shows the background and ends after its
// fade.
bool StartStaffRoll(std::string_view name, bool dark);

// The staff roll's trace: the line (formatted into 4096 bytes) goes to the
// log only while the thread's debug-trace flag (system flag 26) is set.
void StaffRollTraceV(std::string_view format, std::span<const platform::fmt_arg_t> args);
template <typename... A>
void StaffRollTrace(const char* format, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    StaffRollTraceV(format, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}

}  // namespace adv

namespace script_api {

// `_BeginStaffroll`: the roll named by the script's bytes, dark or light;
// its success (a null name is an empty one).
bool BeginStaffroll(const char* name, bool dark);

}  // namespace script_api
