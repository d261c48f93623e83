/*
 * Provides the cluster tests and cuts used on message text, and queues finished runs for the timed
 * reveal. The repeat detector is fed cluster by cluster and must be closed with finish();
 * FindRepeatBreaks does both for a whole text. AddTextRun writes to the shared TextReveal state,
 * where a run's start is the running time left by the runs before it.
 */
#include "adv/text_segments.h"

#include <algorithm>
#include <cwctype>

#include "app/settings.h"
#include "graphics/d3d_font.h"
#include "platform/icu_runtime.h"

namespace adv {

ruby_split_t SplitRubyRegion(int closing, const GRAPHEME::SSEGMENT& region, const char16_t* text) {
    ruby_split_t out;
    if (closing != u'}') return out;
    out.kind = 2;
    out.base = region;
    for (std::int32_t i = region.begin; i < region.end; ++i) {
        if (text[i] != u'/') continue;
        // A region 1 to 7 with the slash at 3 gives the base 1 to 3 and the reading 4 to 7. The
        // base is cut even when readings are switched off, so the reading does not end up in it.
        out.base.end = i;
        out.ruby = {i + 1, region.end};
        out.has_ruby = ProcessSettings().MsgUseRuby != 0 && out.ruby.end > out.ruby.begin;
        break;
    }
    if (!out.has_ruby) out.ruby = {};
    return out;
}

bool RangesEqual(const char16_t* a, std::int32_t a_length, const char16_t* b, std::int32_t b_length) {
    return a_length == b_length && std::equal(a, a + a_length, b);
}

bool StringDiffers(const std::u16string& a, const char16_t* b) {
    const std::u16string_view other = b ? std::u16string_view(b) : std::u16string_view();
    return std::u16string_view(a) != other;
}

bool IsDigitSegment(const char16_t* text, std::int32_t length) {
    if (!text || length <= 0) return false;
    const auto base = GRAPHEME::GetBaseCodePoint(text, length);
    if (base.status != platform::hr::s_ok && base.status != GRAPHEME::walk_stopped) return false;
    const auto& classes = platform::icu::char_classes();
    if (classes.available()) return classes.is_digit(std::int32_t(base.code_point)) != 0;
    // Kept as the fallback has it: beyond the basic plane nothing is known, so it counts.
    if (base.code_point >= 0xFFFF) return true;
    return std::iswdigit(wint_t(base.code_point)) != 0;
}

// ------------------------------------------------------------ repeat detector

bool repeat_detector_t::operator()(const GRAPHEME::SSEGMENT& cluster) {
    const bool same = previous_.begin >= 0 &&
                      RangesEqual(text_ + previous_.begin, previous_.end - previous_.begin, text_ + cluster.begin,
                                  cluster.end - cluster.begin);
    if (!same) close_run();
    current_.push_back(cluster.begin);
    previous_ = cluster;
    return true;
}

// A run with clusters at 4 to 8 marks 5, 6, 7 and 8; a run of four marks nothing.
void repeat_detector_t::close_run() {
    // The first cluster of a run joins its word as usual; the rest may break.
    if (current_.size() >= std::size_t(run_length)) marked_.insert(marked_.end(), current_.begin() + 1, current_.end());
    current_.clear();
}

std::vector<std::int32_t> repeat_detector_t::finish() {
    // The text may end inside a run, with no different cluster after it to close it. The marks are
    // then moved out, so a detector serves for one text.
    close_run();
    return std::move(marked_);
}

std::vector<std::int32_t> FindRepeatBreaks(const char16_t* text, std::int32_t length) {
    if (!text || length < 10) return {};
    repeat_detector_t detector(text);
    // Passed by reference because the detector collects its runs in itself; a copy would keep
    // them, and finish() below would return nothing.
    GRAPHEME::ForEachSegment(text, length, std::ref(detector));
    return detector.finish();
}

// ------------------------------------------------------------ queued runs

void AddTextRun(const text_run_state_t& run, const char16_t* text, std::int32_t length, bool add_time) {
    auto& reveal = TextReveal();
    glyph_draw_t segment;
    segment.start = reveal.running_time;
    segment.text.assign(text, std::size_t(length));
    segment.x = run.x;
    segment.y = run.y;
    segment.font = font_ref_t(run.font);
    segment.color = run.color;
    segment.draw = run.draw;
    reveal.queue.push_back(std::move(segment));
    // The time grows by one character step per run, whatever its length: at 0.03 seconds, three
    // runs start at 0, 0.03 and 0.06. Without add_time the next run starts together with this one.
    if (add_time) reveal.running_time += CharacterDrawTime();
    MoveEndOfTextMarker(run.x, run.y, run.font, length);
}

}  // namespace adv
