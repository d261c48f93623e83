/*
 * Breaks message text into lines and draws it, at once or as queued segments. ShowMessage picks
 * origin, colour and drawing mode; DrawMessageText walks the text and feeds clusters, line breaks
 * and bracketed regions to a layout_pass_t, which buffers them as records. FlushLayoutLine chooses
 * the line ends, and draw_run sends the runs either to the draw callback or to the text queue;
 * both ways end in DrawTextRun, which paints a mask and a colour copy. Stripping and counting
 * reuse the same walk and ruby split, so they agree with the layout on what is markup.
 */
#include "adv/message_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwctype>
#include <map>
#include <sstream>
#include <unordered_map>

#include "adv/message_font.h"
#include "adv/message_frame.h"
#include "adv/message_markup.h"
#include "adv/message_windows.h"
#include "app/d3d_application.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "adv/scenario_joins.h"
#include "files/language.h"
#include "files/ui_text_tables.h"
#include "graphics/d3d_font.h"
#include "olib/log_stream.h"
#include "platform/codepage.h"
#include "platform/icu_runtime.h"
#include "script/script_vars.h"

namespace adv {

using GRAPHEME::SSEGMENT;
namespace gpu = platform::gpu;

namespace {

namespace ui_text_id {
inline constexpr std::uint32_t no_line_start = 10;  // characters that may not start a line
inline constexpr std::uint32_t no_indent = 11;      // characters that open a line unindented
inline constexpr std::uint32_t indent = 223;        // the indentation
}  // namespace ui_text_id

inline constexpr char16_t hyphen = u'\u2010';
// Style bit 1: an unindented line start hangs its opening character left of the indent.
inline constexpr std::uint32_t line_start_hang = 0x2;
// Style bits of the two passes of a drawn run: the font's creation options
// are cleared; the mask sets the outline bits (8 always, 9 and 10 for style 0).
inline constexpr std::uint32_t font_option_bits = 0x7, outline_base = 0x100, outline_full = 0x600,
                               outline_wide = 0x200;
inline constexpr std::uint32_t mask_grey = 0xFFC0C0C0u;
inline constexpr std::uint32_t read_text_colour = 0xFF00C0FFu;

// A missing text becomes an empty view, in which no cluster is found, so the rule that uses the
// list simply does not apply.
std::u16string_view ui_text(std::uint32_t number) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Offsets count UTF-16 units and end must not be below begin, since a negative length would turn
// into a huge size_t.
std::u16string_view range(const char16_t* text, std::int32_t begin, std::int32_t end) {
    return {text + begin, std::size_t(end - begin)};
}

std::int32_t measure(graphics::D3DFont* font, std::u16string_view text) {
    return font && !text.empty() ? font->MeasureText(text).cx : 0;
}

std::uint32_t style_of(const graphics::D3DFont* font) { return font ? font->draw_flags : 0; }

// The ruby line's offset from the base line (negative: above) and the fixed
// text origin share this rounding: 12500 - int(12483.65 * t^0.001) for the
// ruby height t = 4h / 9.
std::int32_t ruby_offset(std::int32_t h) {
    // The division is in integers: for h = 27, t = 12, the product is about 12514.7 and the result
    // 12500 - 12514 = -14, so the ruby starts 14 above its base.
    const double p = std::pow(double(4 * h / 9), 0.001);
    return 12500 - std::int32_t(12483.65 * p);
}

// The window's ruby font: the language's proportional face at the ruby
// height, made on first use and kept with the window.
graphics::D3DFont* ruby_font(std::int32_t h) {
    auto& held = CurrentMessageWindow().ruby_font;
    // The height matters for the first call alone: while the window holds a ruby font, a different
    // h gets the font already made. A failed attempt leaves the pointer null and the next call
    // tries again.
    if (!held) {
        graphics::D3DFontDesc desc;
        desc.font = UiText::proportional_font()[0].logfont;
        desc.font.lfHeight = 4 * h / 9;
        desc.flags = UiText::proportional_font()[0].flags;
        desc.scale = 1.0f;
        held.reset(AcquireMessageFont(desc));
    }
    return held.get();
}

// A stretch of neighbouring records measured and drawn in one piece; build_runs fills in the
// width.
struct run_t {
    std::size_t first = 0, last = 0;  // records, inclusive
    std::int32_t width = 0;
};

// One DrawMessageText call: the records of the current line block, the pen
// and the line counters.
class layout_pass_t {
public:
    // The pass keeps a pointer into context.text, so that string must neither change nor go away
    // until the pass has ended.
    layout_pass_t(message_context_t& context, graphics::D3DFont* font, std::int32_t x, std::int32_t y)
        : ctx_(context), font_(font), text_(context.text.data()), length_(std::int32_t(context.text.size())),
          start_x_(x), x_(x), y_(y), color_(context.color) {}

    // Both limits are x positions in the target, not widths, so they already include the line's
    // start.
    void set_limits(std::int32_t soft, std::int32_t hard) { soft_ = soft, hard_ = hard; }
    void set_animate(bool animate) { animate_ = animate; }

    bool on_cluster(const SSEGMENT& s) {
        AddLayoutGrapheme(s);
        return true;
    }
    bool on_line_break() {
        // The buffered records belong to the line being closed and must be drawn before the pen
        // moves.
        FlushLayoutLine();
        x_ = start_x_;
        y_ += ctx_.line_step;
        // The line is counted when something is drawn on it, so a break at the very end of the
        // text moves the pen but adds nothing to ctx_.lines.
        newline_ = true;
        return true;
    }
    bool on_region(int closer, const SSEGMENT& inner) {
        const ruby_split_t split = SplitRubyRegion(closer, inner, text_);
        if (split.kind == 2) {
            // A region with an empty base leaves no record, and its reading is dropped with it.
            if (split.base.end <= split.base.begin) return true;
            layout_grapheme_t r;
            r.begin = split.base.begin, r.end = split.base.end;
            r.ruby_begin = split.ruby.begin, r.ruby_end = split.ruby.end;
            // The base is one record however many characters it has, so no line end can fall
            // inside it and it adds one to ctx_.graphemes.
            r.has_ruby = split.has_ruby;
            records_.push_back(r);
        } else {
            layout_grapheme_t r;
            r.begin = inner.begin - 1, r.end = inner.end + 1;  // the brackets: the font draws the tag
            records_.push_back(r);
        }
        return true;
    }
    void FlushLayoutLine();

private:
    void AddLayoutGrapheme(const SSEGMENT& s);
    bool in_repeat_run(std::int32_t begin);
    void indent_line_start(const layout_grapheme_t& first, bool first_line);
    std::int32_t build_runs(std::size_t cursor, std::size_t n, std::vector<run_t>& runs);
    void draw_run(const run_t& run, bool hyphenated);
    void place_ruby(const run_t& run);

    message_context_t& ctx_;
    graphics::D3DFont* font_;
    const char16_t* text_;
    std::int32_t length_;
    std::int32_t start_x_, x_, y_;
    std::int32_t soft_ = 0, hard_ = 0;
    bool animate_ = false;
    bool newline_ = false;
    std::uint32_t color_;        // the queued segments' colour, changed by tags
    std::uint32_t carried_ = 0;  // the tag state from drawn run to drawn run
    std::vector<layout_grapheme_t> records_;
    // Keys are record indices, which stand for other text once records_ has been cleared and
    // refilled, so the map is emptied before each line is measured.
    std::map<std::pair<std::size_t, std::size_t>, std::int32_t> widths_;  // of one line's candidate runs
    std::int32_t cluster_width(graphics::D3DFont* font, std::u16string_view g);
    std::unordered_map<std::u16string, std::int32_t> cluster_widths_;  // of the text font, per pass
    bool repeats_found_ = false;
    std::vector<std::int32_t> repeat_breaks_;
};

std::int32_t layout_pass_t::cluster_width(graphics::D3DFont* font, std::u16string_view g) {
    // The cache is keyed by text alone and therefore holds widths of font_ only; another font is
    // measured directly.
    if (font != font_) return measure(font, g);
    auto [it, fresh] = cluster_widths_.try_emplace(std::u16string(g), 0);
    if (fresh) it->second = measure(font, g);
    return it->second;
}

bool layout_pass_t::in_repeat_run(std::int32_t begin) {
    // The repeat breaks are looked up when a long word first needs them, then kept for the pass.
    // The binary search relies on their being in ascending order.
    if (!repeats_found_) {
        repeat_breaks_ = FindRepeatBreaks(text_, length_);
        repeats_found_ = true;
    }
    return std::binary_search(repeat_breaks_.begin(), repeat_breaks_.end(), begin);
}

// Appends a cluster and decides whether a line may end before it: joined forbids that. The three
// rules look at the no-line-start list first, then at word characters or, in a language without
// hyphenation, at digits, so that a number such as 2024 stays whole.
void layout_pass_t::AddLayoutGrapheme(const SSEGMENT& s) {
    layout_grapheme_t r;
    r.begin = s.begin, r.end = s.end;
    records_.push_back(r);
    layout_grapheme_t& current = records_.back();
    const std::u16string_view g = range(text_, s.begin, s.end);
    const auto& language = LayoutLanguage();
    if (language.prohibit_line_start && ui_text(ui_text_id::no_line_start).find(g) != std::u16string_view::npos) {
        // A hanging character that ends a line is measured against the hard limit instead of the
        // soft one, so closing punctuation can stand past the normal edge and need not pull its
        // neighbour down.
        current.joined = current.hangs = true;
        return;
    }
    if (records_.size() < 2) return;
    const layout_grapheme_t& previous = records_[records_.size() - 2];
    const std::u16string_view p = range(text_, previous.begin, previous.end);
    if (language.hyphenate) {
        // A space joins the word before it, but the letter after a space does not join the space.
        // In "ab cd" the b and the space are joined and the c is free, so the line can end after
        // the space.
        if (IsWordCharacter(p) && (IsWordCharacter(g) || g == u" ")) {
            current.joined = true;
            // Inside a repeated run the join is undone, or a long stretch of repeats could never
            // be broken. If a line does end here, FlushLayoutLine sees hyphen_point on the next
            // record and adds a hyphen.
            if (length_ >= 10 && in_repeat_run(s.begin)) {
                current.joined = false;
                current.hyphen_point = true;
            }
        }
    } else if (IsDigitSegment(p.data(), std::int32_t(p.size())) && IsDigitSegment(g.data(), std::int32_t(g.size()))) {
        current.joined = true;
    }
}

void layout_pass_t::indent_line_start(const layout_grapheme_t& first, bool first_line) {
    const std::u16string_view indent = ui_text(ui_text_id::indent);
    const std::u16string_view g = range(text_, first.begin, first.end);
    const bool no_indent = ui_text(ui_text_id::no_indent).find(g) != std::u16string_view::npos;
    // On the first line of a block, text that already begins with the indentation itself is still
    // moved in, even if that character is on the unindented list.
    if (LayoutLanguage().indent && ((first_line && g == indent) || !no_indent)) {
        x_ += measure(font_, indent);
    } else if (style_of(font_) & line_start_hang) {
        // The opening character is placed so that it ends at the indent: with an indent 27 wide
        // and a bracket 10 wide the pen moves 17, and the next character starts at 27.
        x_ += measure(font_, indent) - measure(font_, g);
    }
}

// Groups n records from cursor into runs and returns their total width. The contents of runs are
// replaced, so after trying several lengths the caller must call it again for the one it means to
// draw.
std::int32_t layout_pass_t::build_runs(std::size_t cursor, std::size_t n, std::vector<run_t>& runs) {
    runs.clear();
    std::int32_t total = 0;
    for (std::size_t i = cursor; i < cursor + n; ++i) {
        const layout_grapheme_t& r = records_[i];
        if (!runs.empty()) {
            const layout_grapheme_t& before = records_[runs.back().last];
            // Records merge when their text touches, neither has ruby and both have the same
            // joined flag. "ab cd" gives the runs "a", "b ", "c" and "d"; a base with ruby stays
            // alone, as place_ruby needs its exact width.
            if (before.end == r.begin && !before.has_ruby && !r.has_ruby && before.joined == r.joined) {
                runs.back().last = i;
                continue;
            }
        }
        runs.push_back({i, i, 0});
    }
    for (run_t& run : runs) {
        // Candidates for one line start at the same record and share their leading runs, so trying
        // another length mostly costs one new measurement.
        auto [it, fresh] = widths_.try_emplace({run.first, run.last}, 0);
        if (fresh) it->second = measure(font_, range(text_, records_[run.first].begin, records_[run.last].end));
        run.width = it->second;
        total += run.width;
    }
    return total;
}

// Draws the buffered records as one or more lines. For each line it indents the pen, lists the
// places where the line may end, picks the longest that fits, draws its runs and moves on to the
// next line while records remain.
void layout_pass_t::FlushLayoutLine() {
    std::size_t cursor = 0;
    bool first_line = true;
    std::vector<run_t> runs;
    while (cursor < records_.size()) {
        if (x_ <= start_x_) indent_line_start(records_[cursor], first_line);
        first_line = false;
        widths_.clear();
        // The candidates, longest first: each ends before the last record
        // not joined to its predecessor; the last one left overflows.
        std::vector<std::size_t> candidates{records_.size() - cursor};
        // With "ab cd" the joined flags are no, yes, yes, no, yes. From length 5 the search steps
        // back to the free c and adds 3; from 3 it reaches the first record and stops. The
        // candidates are 5 and 3: the whole text or "ab ".
        for (;;) {
            std::size_t m = candidates.back();
            while (m > 0 && records_[cursor + m - 1].joined) --m;
            if (m < 2) break;
            candidates.push_back(m - 1);
        }
        // Widths only shrink along the list, so every candidate wider than
        // the hard limit is passed over at once; from the first that is not,
        // the longest that fits its own limit is taken. The search gallops
        // from the short end, where a line's worth is, so long candidates
        // are seldom measured.
        const auto too_wide = [&](std::size_t i) {
            // The sum is made in 64 bits because a long unbroken text added to the pen could pass
            // the 32-bit range.
            return std::int64_t(x_) + build_runs(cursor, candidates[i], runs) > hard_;
        };
        const std::size_t last = candidates.size() - 1;
        // If even the shortest candidate is too wide, both bounds stay on it and it is drawn past
        // the limit; that way each round uses up at least one record and the loop ends.
        std::size_t lo = last, hi = last;
        if (!too_wide(last)) {
            lo = 0;
            // The step doubles from the short end: with last = 20 the probes are 19, 17, 13, 5 and
            // 0. The first one too wide closes the interval from below.
            for (std::size_t step = 1; hi > 0; step *= 2) {
                const std::size_t probe = hi > step ? hi - step : 0;
                if (too_wide(probe)) {
                    lo = probe + 1;
                    break;
                }
                hi = probe;
            }
            // Here hi is known to fit the hard limit and what lies before lo is known not to, so
            // the halving ends on the longest candidate within it.
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (too_wide(mid))
                    lo = mid + 1;
                else
                    hi = mid;
            }
        }
        std::size_t n = candidates[lo];
        // The soft limit depends on how a candidate ends, so it is tested one by one from here.
        // This also rebuilds runs, which the search left filled for another length; without a fit
        // the loop ends with the last candidate.
        for (std::size_t i = lo; i < candidates.size(); ++i) {
            n = candidates[i];
            const std::int32_t total = build_runs(cursor, n, runs);
            if (std::int64_t(x_) + total <= (records_[cursor + n - 1].hangs ? hard_ : soft_)) break;
        }
        const bool continues = cursor + n < records_.size();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // The hyphen belongs to the line's last run, when the next record is a hyphen point.
            // It is not part of the run's width, which does no harm as the pen then goes back to
            // start_x_.
            const bool hyphenated = LayoutLanguage().hyphenate && i + 1 == runs.size() && continues &&
                                    records_[cursor + n].hyphen_point;
            draw_run(runs[i], hyphenated);
        }
        ctx_.graphemes += std::int32_t(n);
        // The first line is already counted by DrawMessageText, so the counter rises only for a
        // line opened by a break or a wrap.
        if (newline_) {
            newline_ = false;
            ++ctx_.lines;
        }
        cursor += n;
        if (cursor < records_.size()) {
            x_ = start_x_;
            y_ += ctx_.line_step;
            newline_ = true;
        }
    }
    records_.clear();
}

void layout_pass_t::draw_run(const run_t& run, bool hyphenated) {
    // A copy is needed to append the hyphen; the segment offsets below count from its start, not
    // from the message's.
    std::u16string text(range(text_, records_[run.first].begin, records_[run.last].end));
    if (hyphenated) text.push_back(hyphen);
    const auto length = std::int32_t(text.size());
    if (!animate_) {
        // Text drawn at once while a character time is set, as when skipping, still has to take
        // the end-of-text marker along, so it is moved cluster by cluster.
        if (CharacterDrawTime() > 0.0) {
            std::int32_t pen = x_;
            GRAPHEME::ForEachSegment(text.data(), length, [&](const SSEGMENT& s) {
                MoveEndOfTextMarker(pen, y_, font_, s.end - s.begin);
                pen += cluster_width(font_, range(text.data(), s.begin, s.end));
                return true;
            });
        }
        // The whole run goes out in one call and the font reads the tags in it. carried_ hands the
        // tag state to the next run, so a colour opened in one run goes on in the following ones.
        if (ctx_.draw) ctx_.draw(x_, y_, font_, ctx_.color, &carried_, text.data(), length);
    } else {
        std::int32_t pen = x_;
        const std::uint32_t style = style_of(font_);
        // Queued segments are drawn later one at a time with no carried state, so tags are read
        // here and the resulting colour is stored with each segment. A tag itself moves no pen.
        // Line breaks need no handler, since a break flushes the records before it.
        GRAPHEME::ForEachGraphemeEx(
            text.data(), length,
            [&](const SSEGMENT& s) {
                AddTextRun({pen, y_, font_, color_, ctx_.segment_draw}, text.data() + s.begin, s.end - s.begin, true);
                pen += cluster_width(font_, range(text.data(), s.begin, s.end));
                return true;
            },
            nullptr, Script_QualifySelector(style),
            [&](int closer, const SSEGMENT& inner) {
                if (closer == ']') color_ = MarkupTagColor(range(text.data(), inner.begin, inner.end), style, ctx_.color);
                return true;
            });
    }
    // The ruby is placed from x_, which must still be the base's left edge. A run with ruby holds
    // a single record, so looking at the first is enough.
    if (records_[run.first].has_ruby) place_ruby(run);
    x_ += run.width;
}

void layout_pass_t::place_ruby(const run_t& run) {
    const layout_grapheme_t& r = records_[run.first];
    const std::int32_t h = MessageCellHeight(MessageFontHeightSetting());
    graphics::D3DFont* font = ruby_font(h);
    struct piece_t {
        std::int32_t begin, length, width;
    };
    std::vector<piece_t> pieces;
    std::int32_t reading = 0;
    GRAPHEME::ForEachSegment(text_ + r.ruby_begin, r.ruby_end - r.ruby_begin, [&](const SSEGMENT& s) {
        const std::int32_t w = measure(font, range(text_ + r.ruby_begin, s.begin, s.end));
        reading += w;
        pieces.push_back({r.ruby_begin + s.begin, s.end - s.begin, w});
        return true;
    });
    if (pieces.empty()) return;
    // A reading narrower than its base is spread with equal gaps. Base 54 and three pieces of 12
    // give d = 18 and a gap of 18 / 4 = 4.5, so they start at 4.5, 21 and 37.5. A wider one gets
    // no gaps and overhangs evenly: base 27 and reading 36 start at -4.5.
    const double d = double(run.width - reading);
    const double gap = d > 0 ? d / double(pieces.size() + 1) : 0.0;
    double rx = x_ + gap + 0.5 * std::min(d, 0.0);
    const std::int32_t ry = y_ + ruby_offset(h);
    for (const piece_t& p : pieces) {
        if (animate_)
            AddTextRun({std::int32_t(rx), ry, font, color_, ctx_.segment_draw}, text_ + p.begin, p.length, false);
        else if (ctx_.draw)
            ctx_.draw(std::int32_t(rx), ry, font, ctx_.color, nullptr, text_ + p.begin, p.length);
        rx += p.width + gap;
    }
}

graphics::D3DFont* window_text_font() {
    EnsureMessageFont();
    return CurrentMessageWindow().text_font.get();
}

}  // namespace

// The rules are read from the language data on the first call and then kept; the reference is
// writable, so a change made through it affects later layouts.
layout_language_t& LayoutLanguage() {
    static layout_language_t language = [] {
        const auto& info = INTERNATIONAL::GetLocalizeInfo();
        return layout_language_t{info.wrap[0], info.wrap[1], info.worddivider};
    }();
    return language;
}

bool DrawMessageText(message_context_t& ctx, std::int32_t x, std::int32_t y) {
    // Set before the check for empty text, so a caller reads 1 line and 0 graphemes in that case
    // too.
    ctx.lines = 1;
    ctx.graphemes = 0;
    if (ctx.text.empty()) return true;
    graphics::D3DFont* font = ctx.font ? ctx.font : window_text_font();
    layout_pass_t pass(ctx, font, x, y);
    pass.set_animate(ctx.animate && CharacterDrawTime() > 0.0);
    const std::int32_t line = LayoutLineHeight(font);
    const std::int32_t columns =
        BacklogViewExists() ? 28 : std::clamp(TextReveal().overrides.columns, 1, max_text_columns);
    // The limit leaves two cells and three quarters beyond the columns. With a line height of 27
    // and 28 columns it is ceil(810 + 20.25) = 831; the hard limit then adds 150 * 27 / 100 = 40
    // for hanging characters.
    const auto width = std::int32_t(std::ceil(double(line) * (columns + 2) + 0.75 * line));
    const std::int32_t soft = x + width;
    pass.set_limits(soft, soft + 150 * line / 100);
    const auto result = GRAPHEME::ForEachGraphemeEx(
        ctx.text.data(), std::int32_t(ctx.text.size()), [&](const SSEGMENT& s) { return pass.on_cluster(s); },
        [&](const SSEGMENT&) { return pass.on_line_break(); }, Script_QualifySelector(style_of(font)),
        [&](int closer, const SSEGMENT& inner) { return pass.on_region(closer, inner); });
    // Text after the last break is still buffered and would be lost without this call. It also
    // runs when the walk failed, so what was gathered until then is drawn.
    pass.FlushLayoutLine();
    return result == platform::hr::s_ok || result == GRAPHEME::walk_open_run;
}

bool ShowMessage(const std::u16string& text, bool& new_page, graphics::D3DFont* font) {
    // Called before the test for empty text, so an empty message still begins its output.
    BeginMessageOutput(new_page);
    if (text.empty()) return true;
    MessageWindowRecord& w = CurrentMessageWindow();
    if (!font) font = window_text_font();
    const std::int32_t h = MessageCellHeight(MessageFontHeightSetting());
    const std::int32_t line_step = MessageLineStep(LayoutFontHeight(font), MessageFontHeightSetting());
    const auto& overrides = TextReveal().overrides;
    std::int32_t x = 0, y = 0;
    if (overrides.point_x == text_overrides_t::point_unset) {
        // The origin is one cell left of text_left, and two more when a face stands on the right:
        // with h = 27 and text_left 262 that is 235 or 181.
        x = w.text_left - h - (w.face_plane && w.face_right ? 2 * h : 0);
        // Measured from the window top, with half a cell above. For tops 558 and 584 and h = 27, y
        // is 13 + 26 = 39 on a fresh page; one line already there with a step of 39 makes it 78. A
        // negative page_lines counts as none.
        y = h / 2 + (w.window_top < w.text_top ? w.text_top - w.window_top : 0) +
            std::max(0, w.page_lines) * line_step;
    } else {
        // The fixed origin inside the target; the frame driver moves the word plane to the point.
        x = -(4 * h / 9) - ruby_offset(h);
        y = -ruby_offset(h);
    }
    const bool already_read = ProcessSettings().MsgAlreadyColor != 0 && AdvanceModes().current_text_read;
    message_context_t context;
    context.line_step = line_step;
    context.text = text;
    context.color = already_read ? read_text_colour : w.colour;
    context.draw = &DrawTextRunCallback;
    context.font = font;
    context.animate = !(IsSkipInputActive() || IsWheelAdvance());
    context.segment_draw = &DrawQueuedSegment;
    const bool ok = DrawMessageText(context, x, y);
    // Raised after drawing, because y above was worked out from the lines already on the page; the
    // next call continues below these.
    w.page_lines = std::max(0, w.page_lines) + context.lines;
    auto& modes = AdvanceModes();
    if (!modes.voice_started && ProcessSettings().MsgAutoNoVoiceToSkip != 0) {
        modes.auto_wait = 1;
    } else {
        const double p = INTERNATIONAL::GetLocalizeInfo().density / 100.0;
        // The wait grows with each message of the page and with the square of the density: 20
        // graphemes at a unit of 50 add 1000 at density 100, but 250 at density 50.
        modes.auto_wait += std::int32_t(context.graphemes * double(ProcessSettings().MsgAutoUnit) * p * p);
    }
    return ok;
}

// Draws one run twice into the message target, as a grey outlined mask and, half the target lower,
// in its colour. The font's own fields steer each pass, so their order matters, as does reading
// the tag state right after the colour pass. A missing font, text or device means nothing is
// drawn.
void DrawTextRun(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t color,
                 std::uint32_t* carried, const char16_t* text, std::int32_t length, std::int32_t style) {
    if (!font || !text) return;
    MessageWindowRecord& w = CurrentMessageWindow();
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    // The target is noted before the message layers are touched and put back at the end, so the
    // caller goes on drawing where it did before.
    std::shared_ptr<gpu::surface_t> previous_target;
    (void)device->get_render_target(0, previous_target);
    if (!CreateMessageLayers()) return;
    const std::u16string_view s =
        length < 0 ? std::u16string_view(text) : std::u16string_view(text, std::size_t(length));
    std::uint32_t alpha_ref = 0;
    (void)device->get_render_state(gpu::rs::alpharef, alpha_ref);
    (void)device->set_render_state(gpu::rs::alpharef, 1);
    const std::uint32_t entry_style = font->draw_flags;
    const std::uint32_t entry_colour = font->default_color;

    // The mask, outlined by drawing it at four offsets.
    static constexpr graphics::offset_t outline[4] = {{0, 0}, {-1, -1}, {-1, 0}, {0, -1}};
    std::uint32_t mask_style = (entry_style & ~font_option_bits) | outline_base;
    // With an entry style of 1, style 0 gives 0x700; another style gives 0x100, as bit 9 is
    // cleared and bit 10 is left as the font had it.
    mask_style = style == 0 ? mask_style | outline_full : mask_style & ~outline_wide;
    font->draw_flags = mask_style;
    font->default_color = mask_grey;
    // The mask starts without tag state, so a colour carried from an earlier run reaches the
    // colour pass alone.
    font->pending_color = 0;
    (void)font->Draw(x, y, s, outline, 4);

    // The colour, in the lower half, carrying the tag state of the runs before.
    const std::int32_t half = MessageTargetHalfHeight(w);
    font->draw_flags = entry_style & ~font_option_bits;
    font->default_color = color;
    font->pending_color = carried && *carried ? *carried : 0;
    (void)font->Draw(x, y + half, s);
    // Taken from the colour pass, whose tags set it, and handed back for the caller's next run.
    if (carried) *carried = font->current_color;
    font->default_color = entry_colour;

    (void)device->set_render_state(gpu::rs::alpharef, alpha_ref);
    if (previous_target) (void)device->set_render_target(0, previous_target);
}

void DrawTextRunCallback(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t color,
                         std::uint32_t* carried, const char16_t* text, std::int32_t length) {
    DrawTextRun(x, y, font, color, carried, text, length, 0);
}

// No tag state is passed, because draw_run resolved the colour before it queued the segment.
void DrawQueuedSegment(const glyph_draw_t& segment) {
    DrawTextRun(segment.x, segment.y, segment.font.get(), segment.color, nullptr, segment.text.c_str(),
                std::int32_t(segment.text.size()), 0);
}

// ------------------------------------------------------------ global words

std::u16string GetGlobalWord(std::int32_t number) {
    std::ostringstream out;
    // The classic locale keeps digit grouping and a local decimal sign out of the text: 1234 stays
    // "1234".
    out.imbue(std::locale::classic());
    switch (number) {
    case 0: out << GetScriptVar("Result"); break;
    // The unsigned forms show a negative value as its 32-bit pattern, -1 as 4294967295.
    case 1: out << GetScriptVar("Code"); break;
    case 2: out << std::uint32_t(GetScriptVar("Result")); break;
    case 3: out << std::uint32_t(GetScriptVar("Code")); break;
    case 4: out << GetScriptVarF("Result"); break;
    case 5: out << GetScriptVarF("Code"); break;
    default: DebugPrintf("GetGlobalWord: error. no(%d)", number); return {};
    }
    const std::string s = out.str();
    return std::u16string(s.begin(), s.end());
}

// Replaces each # and the number after it by a global word, copying the rest unchanged. Inserted
// text is not searched again, so a word cannot bring in another one.
std::u16string ExpandGlobalWords(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != u'#') {
            out.push_back(text[i++]);
            continue;
        }
        // Read as a base-10 long of 32 bits would be: blanks, a sign, digits, saturating.
        std::size_t p = i + 1;
        while (p < text.size() && (text[p] == u' ' || (text[p] >= u'\t' && text[p] <= u'\r'))) ++p;
        bool negative = false;
        if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) negative = text[p++] == u'-';
        // The value is held at INT_MAX + 1 while digits are read, so long input cannot overflow
        // and INT_MIN can still be reached with a minus sign; a positive value is cut to INT_MAX
        // afterwards.
        std::int64_t value = 0;
        const std::size_t digits = p;
        while (p < text.size() && text[p] >= u'0' && text[p] <= u'9')
            value = std::min<std::int64_t>(value * 10 + (text[p++] - u'0'), std::int64_t(INT_MAX) + 1);
        // Without digits just the # is used up, and blanks or a sign after it stay in the text: "#
        // x" becomes word 0 followed by " x".
        if (p == digits) {
            out += GetGlobalWord(0);
            i += 1;
            continue;
        }
        value = negative ? -value : std::min<std::int64_t>(value, INT_MAX);
        out += GetGlobalWord(std::int32_t(value));
        i = p;
    }
    return out;
}

// ------------------------------------------------------------ plain text and counts

namespace {

// The const is dropped to share one return type; the callers here read no more than the font's
// style word.
graphics::D3DFont* font_or_window(const graphics::D3DFont* font) {
    return font ? const_cast<graphics::D3DFont*>(font) : window_text_font();
}

}  // namespace

// Keeps plain clusters, turns line breaks into '\n', keeps the base of a ruby region without its
// reading and drops other regions. The font counts because its style word selects which brackets
// are markup.
std::u16string StripMessageMarkup(std::u16string_view text, const graphics::D3DFont* font) {
    std::u16string out;
    const char16_t* t = text.data();
    GRAPHEME::ForEachGraphemeEx(
        t, std::int32_t(text.size()),
        [&](const SSEGMENT& s) {
            out.append(range(t, s.begin, s.end));
            return true;
        },
        [&](const SSEGMENT&) {
            out.push_back(u'\n');
            return true;
        },
        Script_QualifySelector(style_of(font_or_window(font))),
        [&](int closer, const SSEGMENT& inner) {
            const ruby_split_t split = SplitRubyRegion(closer, inner, t);
            if (split.kind == 2) out.append(range(t, split.base.begin, split.base.end));
            return true;
        });
    return out;
}

std::int32_t CountMessageChars(std::int32_t length, const char16_t* text, std::int32_t mode,
                               const graphics::D3DFont* font) {
    if (!text) return 0;
    const std::u16string_view whole =
        length < 0 ? std::u16string_view(text) : std::u16string_view(text, std::size_t(length));
    // Mode 1 counts bytes in the thread's ANSI code page, so it has to build the stripped text
    // first. Mode 2 counts clusters and other modes UTF-16 units: e followed by U+0301 is 1 in
    // mode 2 and 2 in mode 0.
    if (mode == 1) {
        std::string narrow;
        platform::codepage::from_utf16(platform::codepage::thread_ansi(), StripMessageMarkup(whole, font), narrow);
        return std::int32_t(narrow.size());
    }
    std::int32_t count = 0;
    const auto plain = [&](const SSEGMENT& s) {
        count += mode == 2 ? 1 : s.end - s.begin;
        return true;
    };
    GRAPHEME::ForEachGraphemeEx(
        whole.data(), std::int32_t(whole.size()), plain,
        [&](const SSEGMENT&) {
            ++count;
            return true;
        },
        Script_QualifySelector(style_of(font_or_window(font))),
        [&](int closer, const SSEGMENT& inner) {
            const ruby_split_t split = SplitRubyRegion(closer, inner, whole.data());
            // The base goes through the same counter as plain text, so the mode applies inside it
            // too; the reading is not counted.
            if (split.kind == 2)
                GRAPHEME::ForEachSegment(whole.data() + split.base.begin, split.base.end - split.base.begin, plain);
            return true;
        });
    return count;
}

bool IsWordCharacter(std::u16string_view g) {
    // The no-break spaces count as word characters, which keeps the words on both sides joined on
    // one line.
    if (g == u"\u00A0" || g == u"\u2007" || g == u"\u202F") return true;
    const auto base = GRAPHEME::GetBaseCodePoint(g.data(), std::int32_t(g.size()));
    // A stopped walk is accepted because the cluster may hold more than its base character; other
    // results mean there is nothing to classify.
    if (base.status != platform::hr::s_ok && base.status != GRAPHEME::walk_stopped) return false;
    const auto& classes = platform::icu::char_classes();
    if (classes.available()) return classes.is_alnum(std::int32_t(base.code_point)) != 0;
    // Without ICU, code points from 0xFFFF up are taken as word characters, since the C library
    // test may not accept values wider than 16 bits.
    if (base.code_point >= 0xFFFF) return true;
    return std::iswalnum(wint_t(base.code_point)) != 0;
}

}  // namespace adv
