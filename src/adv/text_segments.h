// The small pieces every pass over a message text shares: the layout record
// of one grapheme cluster, the ruby split of a brace region, the repeat
// detector of word mode, the queued append of the typewriter effect and the
// cluster tests (equal ranges, digits). The passes themselves (plain text,
// character counts, layout, line flush) are in adv/message_layout.h.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adv/text_speed.h"
#include "files/grapheme.h"

namespace adv {

// One grapheme cluster of the layout (or one ruby region, or one markup
// region drawn by the font's own tag handling). Offsets are UTF-16 units.
struct layout_grapheme_t {
    std::int32_t begin = 0, end = 0;
    std::int32_t ruby_begin = 0, ruby_end = 0;
    bool has_ruby = false;
    bool joined = false;        // no line break before this record
    bool hyphen_point = false;  // a break before it inside a word gets a hyphen
    bool hangs = false;         // may pass the soft limit up to the hard one
};

// A bracket region cut into base and reading. kind 0: not a ruby region
// (another bracket); kind 2: a ruby region, its base and, with has_ruby, a
// reading to place above it.
struct ruby_split_t {
    std::int32_t kind = 0;
    GRAPHEME::SSEGMENT base, ruby;
    bool has_ruby = false;
};
// Splits at the first "/"; the reading is kept only with "MsgUseRuby" on and
// a non-empty reading.
ruby_split_t SplitRubyRegion(int closing, const GRAPHEME::SSEGMENT& region, const char16_t* text);

bool RangesEqual(const char16_t* a, std::int32_t a_length, const char16_t* b, std::int32_t b_length);
// True when the lengths or the contents differ (text b runs to its terminator; null is empty).
bool StringDiffers(const std::u16string& a, const char16_t* b);
// Whether the cluster's leading code point is a digit: ICU's test when the
// library is there, else the C library's for the basic plane (and any code
// point above it counts as one). False for an empty cluster and for a
// cluster led by a combining mark.
bool IsDigitSegment(const char16_t* text, std::int32_t length);

// The repeat detector of word mode. A run of five or more identical clusters
// (a long "Aaaaaaah") may break between its clusters with a hyphen; the
// detector finds those clusters once per text, so only they are marked and
// the rest of the message keeps its words whole.
class repeat_detector_t {
public:
    static constexpr std::int32_t run_length = 5;
    explicit repeat_detector_t(const char16_t* text) : text_(text) {}
    // The walk's cluster callback.
    bool operator()(const GRAPHEME::SSEGMENT& cluster);
    // Ends the walk; the begins of the clusters that follow an identical one
    // inside a long run, in text order.
    std::vector<std::int32_t> finish();

private:
    void close_run();
    const char16_t* text_;
    GRAPHEME::SSEGMENT previous_{-1, -1};
    std::vector<std::int32_t> current_;  // begins of the current run's clusters
    std::vector<std::int32_t> marked_;
};
// The breakable clusters of a whole text (empty for texts under 10 units).
std::vector<std::int32_t> FindRepeatBreaks(const char16_t* text, std::int32_t length);

// Where and how a queued run is drawn.
struct text_run_state_t {
    std::int32_t x = 0, y = 0;
    graphics::D3DFont* font = nullptr;
    std::uint32_t color = 0xFFFFFFFFu;
    glyph_draw_t::draw_t draw = nullptr;
};
// Queues the text at the running time (the segment holds a share of the
// font); with add_time the running time then grows by the per-character
// time. The end-of-text marker follows the text.
void AddTextRun(const text_run_state_t& run, const char16_t* text, std::int32_t length, bool add_time);

}  // namespace adv
