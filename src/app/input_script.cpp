/*
 * Turns a text script of timed input lines into synthetic window and pad input, and logs what the
 * program then read of it. Each line is parsed into a record of frame, action and arguments, and a
 * script loads only if its frames never go backwards. The player walks the records with one index:
 * before a frame it injects the lines that are due, and after the frame it logs their readings and
 * saves screenshots. The two calls share the range of lines just played, so they must alternate
 * around each frame. A separate fixed-step clock can replace the frame clock.
 */
#include "app/input_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <utility>
#include <vector>

#include "app/dialog_presenter.h"
#include "app/frame_tick.h"
#include "app/input_devices.h"
#include "app/screenshot.h"
#include "app/shell_state.h"
#include "olib/shell_services.h"
#include "platform/format.h"
#include "platform/gpu.h"
#include "olib/log_stream.h"
#include "platform/input_inject.h"
#include "platform/text.h"
#include "platform/window.h"

namespace shell {

namespace inject = platform::input_inject;
namespace win = platform::window;

namespace {

// The carriage return counts as a blank because the script is opened in binary mode, so a line
// with a CR LF ending still carries it.
constexpr std::string_view blanks = " \t\r";

// The next word, taken off the front of `rest`.
std::string_view next_word(std::string_view& rest) {
    // An empty result means that no word is left. A remainder of blanks alone is emptied too, so
    // further calls keep returning empty.
    const std::size_t start = rest.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    // find_first_of gives npos when the word runs to the end of the line; the minimum turns that
    // into the remaining length, which remove_prefix needs.
    const std::size_t end = std::min(rest.find_first_of(blanks), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

std::string_view trimmed(std::string_view s) {
    const std::size_t start = s.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    return s.substr(start, s.find_last_not_of(blanks) - start + 1);
}

// Accepts the word only if the number uses all of it: "12" passes, while "12x", "+12" and a value
// too large for T are refused. A refused word may still have changed `out`, so callers must not
// use it then.
template <typename T>
bool whole_number(std::string_view word, T& out) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return !word.empty() && ec == std::errc() && end == word.data() + word.size();
}

bool real_number(std::string_view word, double& out) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    // from_chars also reads "inf" and "nan". The finite test matters for stick axes, because NaN
    // would slip through a check written as "greater than 1".
    return !word.empty() && ec == std::errc() && end == word.data() + word.size() && std::isfinite(out);
}

// Any other word returns false and leaves `down` as it was.
bool up_or_down(std::string_view word, bool& down) {
    if (word == "down") down = true;
    else if (word == "up") down = false;
    else return false;
    return true;
}

struct action_name_t {
    std::string_view name;
    input_action_t action;
};
// Read in both directions: ParseInputLine finds the action for a name, and parse_arguments finds
// the name for its error messages. An action without a row here cannot be written in a script.
constexpr action_name_t action_names[] = {
    {"key", input_action_t::key},     {"text", input_action_t::text},   {"move", input_action_t::move},
    {"button", input_action_t::button}, {"wheel", input_action_t::wheel}, {"pad", input_action_t::pad},
    {"stick", input_action_t::stick}, {"command", input_action_t::command}, {"shot", input_action_t::shot},
    {"close", input_action_t::close},
};

// Returns the error result so that a caller can set the message and leave in one statement.
input_parse_t fail(std::string& error, std::string message) {
    error = std::move(message);
    return input_parse_t::error;
}

// The action's arguments in `rest`, into `out`.
input_parse_t parse_arguments(std::string_view rest, input_line_t& out, std::string& error) {
    const std::string_view action = [&] {
        for (const action_name_t& a : action_names)
            if (a.action == out.action) return a.name;
        return std::string_view();
    }();
    auto missing = [&](std::string_view what) { return fail(error, std::string(action) + " needs " + std::string(what)); };
    switch (out.action) {
    case input_action_t::key:
    case input_action_t::pad: {
        if (out.action == input_action_t::key) {
            // A key name may hold blanks ("Left Shift"): every word before
            // the state, when together they name a key.
            std::vector<std::string_view> words;
            // Works on a copy, so `rest` is still whole for the plain two-word reading below if
            // this attempt fails.
            for (std::string_view copy = rest, word = next_word(copy); !word.empty(); word = next_word(copy))
                words.push_back(word);
            std::string joined;
            // Joins all words but the last with single blanks, so "Left   Shift down" gives the
            // name "Left Shift" however wide the gap was.
            for (std::size_t i = 0; i + 1 < words.size(); ++i) joined += (i ? " " : "") + std::string(words[i]);
            // Two words are left to the common path below. So are longer lines whose joined name
            // is unknown: "A down extra" tries "A down", fails, is then read as key A with state
            // down, and ends at the check for surplus words.
            if (words.size() >= 3 && inject::key_name_known(joined) && up_or_down(words.back(), out.down)) {
                out.name = joined;
                rest = {};
                break;
            }
        }
        // The declarators run from left to right, so the name is taken off `rest` before the
        // state.
        const std::string_view name = next_word(rest), state = next_word(rest);
        if (name.empty() || state.empty()) return missing("a name and down or up");
        const bool known = out.action == input_action_t::key ? inject::key_name_known(name) : inject::pad_button_known(name);
        if (!known) return fail(error, "unknown " + std::string(out.action == input_action_t::key ? "key" : "pad button") +
                                           " \"" + std::string(name) + "\"");
        if (!up_or_down(state, out.down)) return fail(error, "expected down or up, not \"" + std::string(state) + "\"");
        out.name = name;
        break;
    }
    case input_action_t::button: {
        const std::string_view name = next_word(rest), state = next_word(rest);
        if (name.empty() || state.empty()) return missing("left or right and down or up");
        if (name != "left" && name != "right") return fail(error, "unknown button \"" + std::string(name) + "\"");
        if (!up_or_down(state, out.down)) return fail(error, "expected down or up, not \"" + std::string(state) + "\"");
        out.name = name;
        break;
    }
    case input_action_t::text:
    case input_action_t::shot: {
        // The rest of the line as it stands: text may hold spaces.
        const std::string_view value = trimmed(rest);
        if (value.empty()) return missing(out.action == input_action_t::text ? "characters" : "a file name");
        out.name = value;
        // Returns past the check for surplus words, which would refuse any value here since `rest`
        // has not been consumed.
        return input_parse_t::line;
    }
    case input_action_t::move:
    case input_action_t::stick: {
        const std::string_view x = next_word(rest), y = next_word(rest);
        if (x.empty() || y.empty()) return missing("X and Y");
        if (out.action == input_action_t::move) {
            // Points are parsed as integers, so "10.5" is refused, although they are stored in the
            // same floating-point fields as the stick axes. The player's cast back to int
            // therefore loses nothing.
            int ix = 0, iy = 0;
            if (!whole_number(x, ix) || !whole_number(y, iy))
                return fail(error, "bad point \"" + std::string(x) + " " + std::string(y) + "\"");
            out.x = ix;
            out.y = iy;
        } else {
            if (!real_number(x, out.x) || !real_number(y, out.y) || std::fabs(out.x) > 1 || std::fabs(out.y) > 1)
                return fail(error, "a stick axis lies in -1..1, not \"" + std::string(x) + " " + std::string(y) + "\"");
        }
        break;
    }
    case input_action_t::wheel:
    case input_action_t::command: {
        const std::string_view word = next_word(rest);
        if (word.empty()) return missing(out.action == input_action_t::wheel ? "a number of notches" : "a command id");
        if (!whole_number(word, out.value)) return fail(error, "bad number \"" + std::string(word) + "\"");
        // The id travels in the low 16 bits of the message parameter, so a larger one could not
        // arrive intact.
        if (out.action == input_action_t::command && (out.value < 0 || out.value > 0xFFFF))
            return fail(error, "a command id lies in 0..65535, not " + std::string(word));
        break;
    }
    case input_action_t::close: break;
    }
    // Actions with a fixed number of arguments end here; a word left over is an error rather than
    // being silently dropped.
    if (!next_word(rest).empty()) return fail(error, "too many arguments for " + std::string(action));
    return input_parse_t::line;
}

// A step of 0 means that the fixed clock is not in use, and advancing it then does nothing.
struct fixed_clock_t {
    double step = 0;
    double now = 0;
};
// One shared instance, reached through a function so that the captureless clock callback can read
// it too.
fixed_clock_t& fixed_clock() {
    static fixed_clock_t clock;
    return clock;
}

// What the game's input record (polled by the frame) or the window
// procedure holds of a line's input after its frame: the proof that it came
// through the real path.
std::string reading(const input_line_t& line) {
    const CDIApplication& r = DIApplication;
    auto down = [](bool d) { return d ? "down" : "up"; };
    switch (line.action) {
    case input_action_t::key: {
        // A virtual code of 0 is reported as "up" without looking at the key table.
        const std::uint8_t vk = inject::key_virtual_code(line.name);
        return platform::format("key %s reads %s", line.name.c_str(), down(vk && (r.keys[vk] & 0x80)));
    }
    case input_action_t::button:
        return platform::format("button %s reads %s", line.name.c_str(), down(r.mouse.buttons[line.name == "right" ? 1 : 0] & 0x80));
    case input_action_t::move:
        return platform::format("pointer reads (%d, %d)", int(r.mouse_buffer.last_x), int(r.mouse_buffer.last_y));
    case input_action_t::wheel: return platform::format("wheel reads %d", int(r.mouse.wheel));
    case input_action_t::pad:
        return platform::format("pad buttons read 0x%04X", unsigned(r.xinput.gamepad.buttons));
    case input_action_t::stick:
        return platform::format("stick reads (%d, %d)", int(r.xinput.gamepad.thumb_lx), int(r.xinput.gamepad.thumb_ly));
    case input_action_t::text: {
        const std::string& typed = Shell().typed_characters;
        // Shows at most the last 16 bytes. The minimum keeps the start from going below zero: with
        // 5 bytes typed it is 5 - 5 = 0, and the whole string is shown.
        return "typed characters end \"" + typed.substr(typed.size() - std::min(typed.size(), std::size_t(16))) + "\"";
    }
    case input_action_t::command:
    case input_action_t::shot:
    case input_action_t::close: break;
    }
    // An empty reading tells after_frame that there is nothing to log for this action.
    return {};
}

}  // namespace

// For "12 key Left Shift down" the frame is 12, the source is "key Left Shift down", and
// parse_arguments receives "Left Shift down". A blank line, or one whose first word starts with
// '#', is skipped. A '#' further along is ordinary text and starts no comment.
input_parse_t ParseInputLine(std::string_view text, input_line_t& out, std::string& error) {
    out = {};
    std::string_view rest = text;
    const std::string_view frame = next_word(rest);
    if (frame.empty() || frame.front() == '#') return input_parse_t::skipped;
    // Taken before the action word is removed, so the player's log can show the whole instruction.
    out.source = trimmed(rest);
    if (!whole_number(frame, out.frame) || out.frame < 0) return fail(error, "bad frame number \"" + std::string(frame) + "\"");
    const std::string_view action = next_word(rest);
    if (action.empty()) return fail(error, "missing action after the frame");
    for (const action_name_t& a : action_names) {
        if (a.name != action) continue;
        out.action = a.action;
        return parse_arguments(rest, out, error);
    }
    return fail(error, "unknown action \"" + std::string(action) + "\"");
}

// Stops at the first bad line and reports it with file and line number; the lines accepted before
// it are dropped, so a script with a mistake is not half played.
bool LoadInputScript(const std::filesystem::path& file, std::vector<input_line_t>& out, std::string& error) {
    out.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    std::string text;
    // Counts skipped lines as well, so the number in an error matches the line in the file.
    for (int number = 1; std::getline(in, text); ++number) {
        input_line_t line;
        std::string why;
        const input_parse_t parsed = ParseInputLine(text, line, why);
        // The player stops at the first line that is not yet due, so a later line with an earlier
        // frame would be held up behind it. Equal frames are allowed and keep their file order: 5,
        // 5, 9 loads, but 5, 9, 7 fails at the 7.
        if (parsed == input_parse_t::line && !out.empty() && line.frame < out.back().frame) {
            why = "frame " + std::to_string(line.frame) + " comes after frame " + std::to_string(out.back().frame);
        } else if (parsed == input_parse_t::line) {
            out.push_back(std::move(line));
            continue;
        } else if (parsed == input_parse_t::skipped) {
            continue;
        }
        error = file.string() + ":" + std::to_string(number) + ": " + why;
        out.clear();
        return false;
    }
    // getline ends the loop at the end of the file and on a read error alike; only the bad state
    // tells the two apart.
    if (in.bad()) {
        error = file.string() + ": cannot be read";
        return false;
    }
    return true;
}

// ------------------------------------------------------------ player

input_player_t::input_player_t(std::vector<input_line_t> lines) : lines_(std::move(lines)) {}
input_player_t::~input_player_t() = default;

void input_player_t::before_frame(win::window_t& window, std::int64_t frame) {
    // Marks the start of the lines played for this frame; after_frame handles those from here up
    // to next_. Calling this twice without after_frame between would lose the first batch's
    // readings and shots.
    frame_first_ = next_;
    // Takes lines at or before the given frame, so if frame numbers jump from 3 to 6, lines for 4
    // and 5 are played at 6 instead of being lost.
    for (; next_ < lines_.size() && lines_[next_].frame <= frame; ++next_) {
        const input_line_t& line = lines_[next_];
        // Stays true for commands and shots, which yield no result to test here.
        bool done = true;
        switch (line.action) {
        case input_action_t::key: done = inject::push_key(window, line.name, line.down); break;
        case input_action_t::text: done = inject::push_text(window, line.name); break;
        case input_action_t::move:
            done = inject::push_mouse_move(window, static_cast<int>(line.x), static_cast<int>(line.y));
            break;
        case input_action_t::button: done = inject::push_mouse_button(window, line.name == "right", line.down); break;
        case input_action_t::wheel: done = inject::push_wheel(window, line.value); break;
        case input_action_t::pad:
        case input_action_t::stick:
            // The pad is made at the first pad or stick line and kept, so later lines change the
            // same device. The object stays even when attaching fails, so it is not attempted
            // again for each line.
            if (!pad_) {
                pad_ = std::make_unique<inject::virtual_pad_t>();
                if (!pad_->attach()) DebugPrintf("Input script: no virtual pad could be attached");
            }
            done = line.action == input_action_t::pad ? pad_->set_button(line.name, line.down)
                                                      : pad_->set_stick(line.x, line.y);
            break;
        case input_action_t::command:
            // As the menu sends it: the id in the low word, notification 0.
            win::post_message(&window, win::wm::command, win::make_wparam(static_cast<std::uint32_t>(line.value), 0), 0);
            break;
        case input_action_t::close: done = inject::push_close(window); break;
        case input_action_t::shot:
            // A run that skips rasterising still draws the frames it shoots.
            platform::gpu::rasterise_frame(true);
            break;
        }
        // A refused line is only logged; the script goes on with the next one.
        DebugPrintf("Input script: frame %lld: %s%s", static_cast<long long>(frame), line.source.c_str(),
                    done ? "" : " (refused)");
    }
}

void input_player_t::after_frame(std::int64_t frame) {
    for (std::size_t i = frame_first_; i < next_; ++i) {
        const input_line_t& line = lines_[i];
        if (line.action == input_action_t::shot) {
            std::error_code ec;
            // Resolves a relative name against the current directory so that the log shows where
            // the file went. If that fails, the name is used as written.
            const std::filesystem::path native = std::filesystem::absolute(line.name, ec);
            const std::string name = ec ? line.name : native.string();
            // With a modeless dialog over the game, the window as it shows both.
            const std::u16string file = platform::text::utf8_to_utf16(name);
            const bool saved = ModelessOverlayHeld() ? SaveModelessShot(file) : SaveScreenshotAs(file, capture_format_png);
            DebugPrintf("Input script: frame %lld: shot \"%s\" %s", static_cast<long long>(frame), name.c_str(),
                        saved ? "saved" : "failed");
        } else if (const std::string seen = reading(line); !seen.empty()) {
            DebugPrintf("Input script: frame %lld: %s", static_cast<long long>(frame), seen.c_str());
        }
    }
    // Empties the range, so a repeated call neither logs nor shoots the same lines again.
    frame_first_ = next_;
    platform::gpu::rasterise_frame(false);
}

// Detaches from the script for good: the virtual pad is destroyed, and with both indexes at the
// end the lines not yet played are dropped.
void input_player_t::finish() {
    pad_.reset();
    next_ = frame_first_ = lines_.size();
}

void UseFixedFrameStep(double step) {
    fixed_clock_t& c = fixed_clock();
    c.step = step;
    // The clock starts one step in: a time of 0 reads as "never measured".
    c.now = step;
    // The first callback returns the stored time, which stands still until AdvanceFixedFrameClock
    // is called; the second does nothing with its argument. With a step of 0.02 the clock reads
    // 0.02 at first and 0.04 after one advance.
    SetFrameClock({[] { return fixed_clock().now; }, [](std::uint32_t) {}});
}

// Moves time on by one step per call, so the caller sets the pace. Without a positive step from
// UseFixedFrameStep it has no effect.
void AdvanceFixedFrameClock() {
    fixed_clock_t& c = fixed_clock();
    if (c.step > 0) c.now += c.step;
}

}  // namespace shell
