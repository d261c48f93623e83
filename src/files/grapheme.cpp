/*
 * Cuts UTF-16 and UTF-8 text into grapheme clusters and, at the end, converts text of a named
 * charset to UTF-8. A walk first tries an ICU break iterator and falls back to a built-in rule of
 * base plus combining marks when the session cannot be opened. Segments are half-open offset pairs
 * in units of the input, and a callback that returns false ends the walk with walk_stopped. The
 * layout walk sits on top of the cluster walk and sorts its clusters into plain ones, line breaks
 * and delimited runs.
 */
#include "files/grapheme.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "files/trans_code.h"
#include "files/work_buffer.h"
#include "platform/icu_runtime.h"

namespace GRAPHEME {

namespace icu = platform::icu;
namespace hr = platform::hr;

namespace {

constexpr char16_t cr = 13;
constexpr char16_t lf = 10;

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at p and its length in units; a pair is joined only when
// its low half lies before end (a null end: the text is zero-terminated).
std::uint32_t read_utf16(const char16_t* p, const char16_t* end, int& units) {
    // With a null end, reading p[1] is still within the text: p[0] is not zero here, so at worst
    // p[1] is the terminator. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (is_high(p[0]) && (!end || p + 1 < end) && is_low(p[1])) {
        units = 2;
        return 0x10000u + ((static_cast<std::uint32_t>(p[0]) - 0xD800u) << 10) + (p[1] - 0xDC00u);
    }
    units = 1;
    return p[0];
}

// One well-formed UTF-8 sequence at p, or a single byte for anything else.
std::uint32_t read_utf8(const unsigned char* p, const unsigned char* end, int& units) {
    // Each early return leaves units at 1, so a malformed sequence is passed one byte at a time.
    // Such a byte is below 0x300 and thus never counts as a combining mark. E3 81 82 goes 3, 0xC1,
    // 0x3042.
    units = 1;
    const unsigned char b = p[0];
    int n = 0;
    std::uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) n = 1, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 2, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 3, cp = b & 0x07, min = 0x10000;
    else return b;
    if (end - p <= n) return b;
    for (int i = 1; i <= n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return b;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // min refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must
    // reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return b;
    units = n + 1;
    return cp;
}

// The built-in rule: one code point, whatever it is, then every combining
// mark after it. A null end reads up to the first zero unit; inside a
// bounded range a zero unit is an ordinary code point, so it becomes a
// cluster of its own and never stalls a walk.
template <typename Unit, typename Read>
const Unit* skip_cluster(const Unit* p, const Unit* end, Read read) {
    // The first code point is taken without a test, so callers must not pass an empty range or a
    // pointer to the terminator. This also means that every call moves forward.
    int n = 0;
    read(p, end, n);
    p += n;
    while (end ? p < end : *p != 0) {
        if (!IsCombiningMark(read(p, end, n))) break;
        p += n;
    }
    return p;
}

const char16_t* fallback_next(const char16_t* p, const char16_t* end) { return skip_cluster(p, end, read_utf16); }

const unsigned char* fallback_next_utf8(const unsigned char* p, const unsigned char* end) {
    return skip_cluster(p, end, read_utf8);
}

template <typename Unit, typename Next>
HRESULT fallback_walk(const Unit* text, std::int32_t length, Next next, const segment_callback_t& callback) {
    // next gets the real end of the text, so a cluster cannot run past length. Each segment begins
    // where the one before it ended, leaving no gaps.
    std::int32_t b = 0;
    while (b < length) {
        const std::int32_t e = static_cast<std::int32_t>(next(text + b, text + length) - text);
        if (!callback(SSEGMENT{b, e})) return walk_stopped;
        b = e;
    }
    return hr::s_ok;
}

// Opening a character break iterator loads its rules (the costly part of a
// short walk), so each thread keeps the iterators it opened and hands them
// out again; a walk nested in a callback takes another one.
class iterator_pool_t {
public:
    // Runs when the thread ends and closes the iterators that lie in the pool; those taken out are
    // returned by their sessions.
    ~iterator_pool_t() {
        for (icu::break_iter_t* it : free_) icu::break_iteration().close(it);
    }
    icu::break_iter_t* take() {
        if (free_.empty()) return nullptr;
        icu::break_iter_t* it = free_.back();
        free_.pop_back();
        return it;
    }
    void give(icu::break_iter_t* it) { free_.push_back(it); }

private:
    std::vector<icu::break_iter_t*> free_;
};
// Being per thread, the pool needs no lock, and an iterator is never shared between threads.
thread_local iterator_pool_t iterator_pool;

// A text and a character break iterator over it; the text is closed and the
// iterator goes back to the thread's pool.
class break_session_t {
public:
    break_session_t() : ta_(icu::text_access()), bi_(icu::break_iteration()) {}
    ~break_session_t() {
        if (it_) iterator_pool.give(it_);
        if (ut_) ta_.close(ut_);
    }
    // A copy would give the same iterator back twice and close the same text twice.
    break_session_t(const break_session_t&) = delete;
    break_session_t& operator=(const break_session_t&) = delete;

    // E_NOTIMPL without the library, E_FAIL when a call fails.
    HRESULT open_utf16(const char16_t* text, std::int64_t length) {
        if (!usable()) return hr::e_notimpl;
        icu::error_t st = icu::zero_error;
        // ut_ is stored before the status is looked at, so the destructor releases whatever was
        // opened even if attach then fails. A length of -1 means zero-terminated text.
        ut_ = ta_.open_uchars(nullptr, text, length, &st);
        return attach(st);
    }
    HRESULT open_utf8(const char* text, std::int64_t length) {
        if (!usable()) return hr::e_notimpl;
        icu::error_t st = icu::zero_error;
        ut_ = ta_.open_utf8(nullptr, text, length, &st);
        return attach(st);
    }
    std::int32_t first() { return bi_.first(it_); }
    std::int32_t next() { return bi_.next(it_); }
    std::int32_t last() { return bi_.last(it_); }
    std::int32_t previous() { return bi_.previous(it_); }

private:
    bool usable() const { return ta_.available() && bi_.available(); }
    HRESULT attach(icu::error_t st) {
        if (icu::is_failure(st) || !ut_) return hr::e_fail;
        it_ = iterator_pool.take();
        // The root locale keeps the boundaries independent of the user's language.
        if (!it_) it_ = bi_.open(icu::break_character, "root", nullptr, 0, &st);
        if (icu::is_failure(st) || !it_) return hr::e_fail;
        // A pooled iterator was last used on another text, so it must get this one before first or
        // last is called.
        bi_.set_utext(it_, ut_, &st);
        return icu::is_failure(st) ? hr::e_fail : hr::s_ok;
    }

    const icu::text_access_t& ta_;
    const icu::break_iteration_t& bi_;
    icu::text_t* ut_ = nullptr;
    icu::break_iter_t* it_ = nullptr;
};

// Has no failure result of its own: once a session is open, the walk ends with s_ok or
// walk_stopped. The walkers that fall back depend on this.
HRESULT library_segments(break_session_t& s, const segment_callback_t& callback) {
    std::int32_t b = s.first();
    for (std::int32_t e = s.next(); e != icu::break_done; e = s.next()) {
        if (!callback(SSEGMENT{b, e})) return walk_stopped;
        b = e;
    }
    return hr::s_ok;
}

HRESULT library_walk_utf16(const char16_t* text, std::int32_t length, const segment_callback_t& callback) {
    break_session_t s;
    const HRESULT r = s.open_utf16(text, length);
    return hr::failed(r) ? r : library_segments(s, callback);
}

HRESULT library_walk_utf8(const char* text, std::int32_t length, const segment_callback_t& callback) {
    break_session_t s;
    const HRESULT r = s.open_utf8(text, length);
    return hr::failed(r) ? r : library_segments(s, callback);
}

std::int32_t measure(const char16_t* text) {
    std::int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

HRESULT cluster_walk(const char16_t* text, std::int32_t length, const segment_callback_t& callback) {
    // A result other than these two can only come from opening the session, before the first
    // callback, so the fallback starts from the beginning without reporting a cluster twice.
    const HRESULT r = library_walk_utf16(text, length, callback);
    if (r == hr::s_ok || r == walk_stopped) return r;
    return fallback_walk(text, length, fallback_next, callback);
}

// The layout walk's state: a window of three clusters in which the middle
// one is classified once its successor is known.
class layout_walk_t {
public:
    layout_walk_t(const char16_t* text, std::int32_t length, segment_callback_t on_cluster,
                  segment_callback_t on_line_break, selector_t selector, run_callback_t on_run)
        : text_(text),
          length_(length),
          on_cluster_(std::move(on_cluster)),
          on_line_break_(std::move(on_line_break)),
          selector_(std::move(selector)),
          on_run_(std::move(on_run)) {}

    HRESULT run() {
        HRESULT r = cluster_walk(text_, length_, [this](const SSEGMENT& s) { return step(s); });
        if (r != hr::s_ok) return r;
        // The cluster walk ends with its last cluster still waiting for a successor. An empty one
        // at length pushes it into the middle, where next_is then finds nothing after it.
        const std::int32_t begin = w_.segment.end;
        slide(SSEGMENT{length_, length_});
        if (begin < length_ && !classify()) return walk_stopped;
        // A group still open at the end of the text is reported up to length. The callback's
        // answer is not used, since the walk is over; walk_open_run tells the caller that the
        // closer was missing.
        if (closer_ != 0) {
            on_run_(closer_, SSEGMENT{run_begin_, length_});
            return walk_open_run;
        }
        return hr::s_ok;
    }

private:
    // segment is the cluster to classify, and context reaches from the start of its predecessor to
    // the end of its successor. After clusters [0,1), [1,2) and [2,3) have come in, segment is
    // [1,2) and context is [0,3).
    void slide(const SSEGMENT& s) {
        w_.context.begin = w_.segment.begin;
        w_.segment.begin = w_.segment.end;
        w_.segment.end = s.begin;
        w_.context.end = s.end;
    }

    bool step(const SSEGMENT& s) {
        slide(s);
        // The first cluster only fills the successor's place; there is nothing in the middle to
        // classify yet.
        if (first_) {
            first_ = false;
            return true;
        }
        return classify();
    }

    // The next cluster is the single unit c.
    bool next_is(char16_t c) const { return w_.context.end - w_.segment.end == 1 && text_[w_.segment.end] == c; }

    bool classify() {
        const SSEGMENT cur = w_.segment;
        const std::int32_t n = cur.end - cur.begin;
        // ch is 0 for any cluster longer than one unit, so a delimiter that carries a combining
        // mark is not taken for a delimiter.
        const char16_t ch = n == 1 ? text_[cur.begin] : 0;
        if (n == 0) return true;
        // The flags set by the previous cluster come first, because they decide about this one
        // whatever it contains.
        if (skip_) {
            skip_ = false;
            return true;
        }
        if (literal_) {
            literal_ = false;
            return on_cluster_(cur);
        }
        // A real zero unit is dropped here, so further down ch == 0 can only mean a longer
        // cluster.
        if (n == 1 && ch == 0) return true;
        // ICU keeps CR LF in one cluster. This comes before the group test, so the pair is
        // reported as a break inside a group too.
        if (n == 2 && text_[cur.begin] == cr && text_[cur.begin + 1] == lf) return on_line_break_(cur);
        if (closer_ != 0) {
            // The built-in rule cuts CR LF in two; inside a group the pair is
            // still the one break it is under ICU.
            if (ch == cr && next_is(lf)) {
                skip_ = true;
                return on_line_break_(SSEGMENT{cur.begin, w_.context.end});
            }
            // Other clusters in a group are passed over, lone CR or LF included, since the run
            // callback gets the whole stretch at once.
            if (ch != closer_) return true;
            // In a row of closers the last one ends the group: if '{' selects '}', the text "{a}}"
            // gives the run [1,3).
            if (next_is(ch)) return true;
            const int closer = closer_;
            // Cleared before the callback, so the group counts as closed even if the callback
            // stops the walk. The run leaves out both delimiters.
            closer_ = 0;
            return on_run_(closer, SSEGMENT{run_begin_, cur.begin});
        }
        if (ch == 0) return on_cluster_(cur);
        if (ch == lf) return on_line_break_(cur);
        if (ch == cr) {
            if (next_is(lf)) {
                // Under the built-in rule LF arrives as a cluster of its own; skip_ swallows it.
                // In "a\r\nb" the break is reported once, as [1,3).
                skip_ = true;
                return on_line_break_(SSEGMENT{cur.begin, w_.context.end});
            }
            return on_line_break_(cur);
        }
        if (selector_) {
            // The selector returns the closing unit for an opener and 0 for an ordinary unit.
            if (const int m = selector_(ch); m != 0) {
                // A doubled opener stands for itself: the first is swallowed and the second goes
                // to on_cluster_ without asking the selector again, so "{{" yields the one cluster
                // [1,2).
                if (next_is(ch)) {
                    literal_ = true;
                    return true;
                }
                closer_ = m;
                run_begin_ = cur.end;
                return true;
            }
        }
        return on_cluster_(cur);
    }

    const char16_t* text_;
    std::int32_t length_;
    segment_callback_t on_cluster_;
    segment_callback_t on_line_break_;
    selector_t selector_;
    run_callback_t on_run_;
    SGRAPHEMEEX w_;
    bool first_ = true;
    bool skip_ = false;
    bool literal_ = false;
    int closer_ = 0;
    std::int32_t run_begin_ = 0;
};

}  // namespace

// Takes whole code points, not UTF-16 units, as the last range lies beyond 0xFFFF. U+304B followed
// by U+3099 is thus one cluster under the built-in rule.
bool IsCombiningMark(std::uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x180B && c <= 0x180D) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || c == 0x3099 || c == 0x309A ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xE0100 && c <= 0xE01EF);
}

const char16_t* FallbackNextBoundary(const char16_t* p) {
    // At the terminator the pointer comes back unchanged, so a caller's loop must test for the end
    // itself.
    if (!p || *p == 0) return p;
    return fallback_next(p, nullptr);
}

const char16_t* FallbackPrevBoundary(const char16_t* first, const char16_t* last) {
    if (!first || first >= last) return first;
    const char16_t* p = last;
    // Steps back over marks until a code point that is not one. From the end of "a" plus U+0301 it
    // passes the mark and returns the "a"; if the range holds nothing but marks, it returns first.
    while (p > first) {
        const char16_t* q = p - 1;
        // The test against first comes before q[-1] is read, so nothing ahead of the range is
        // touched.
        if (is_low(*q) && q > first && is_high(q[-1])) --q;
        int n = 0;
        if (!IsCombiningMark(read_utf16(q, last, n))) return q;
        p = q;
    }
    return first;
}

HRESULT ForEachSegment(const char16_t* text, std::int32_t length, const segment_callback_t& callback) {
    if (!text) return hr::e_invalidarg;
    // A negative length asks for measuring, which needs zero-terminated text; with an explicit
    // length, zero units inside the text are walked like others.
    if (length < 0) length = measure(text);
    if (length == 0) return hr::s_ok;
    return cluster_walk(text, length, callback);
}

HRESULT ForEachSegmentUtf8(const char* begin, const char* end, const segment_callback_t& callback) {
    if (!begin || !end || end < begin) return hr::e_invalidarg;
    // Offsets given to the callback are bytes from begin, so U+3042 at the start is [0,3).
    const std::int32_t length = static_cast<std::int32_t>(end - begin);
    if (length == 0) return hr::s_ok;
    const HRESULT r = library_walk_utf8(begin, length, callback);
    if (r == hr::s_ok || r == walk_stopped) return r;
    return fallback_walk(reinterpret_cast<const unsigned char*>(begin), length, fallback_next_utf8, callback);
}

HRESULT ForEachGraphemeEx(const char16_t* text, std::int32_t length, segment_callback_t on_cluster,
                          segment_callback_t on_line_break, selector_t selector, run_callback_t on_run) {
    if (!text) return hr::e_invalidarg;
    if (length < 0) length = measure(text);
    // Missing callbacks become ones that accept, so the walk can call them untested. The selector
    // may stay empty, because classify checks it; then no groups are opened.
    auto accept = [](const SSEGMENT&) { return true; };
    if (!on_cluster) on_cluster = accept;
    if (!on_line_break) on_line_break = accept;
    if (!on_run) on_run = [](int, const SSEGMENT&) { return true; };
    layout_walk_t walk(text, length, std::move(on_cluster), std::move(on_line_break), std::move(selector),
                       std::move(on_run));
    return walk.run();
}

const char16_t* NextGraphemeBoundary(const char16_t* text) {
    if (!text || *text == 0) return text;
    break_session_t s;
    if (hr::succeeded(s.open_utf16(text, -1))) {
        // Sets the iterator to the start, so that next yields the end of the first cluster. If ICU
        // finds no boundary the result is null, not the fallback's answer.
        s.first();
        const std::int32_t e = s.next();
        return e == icu::break_done ? nullptr : text + e;
    }
    return FallbackNextBoundary(text);
}

const char16_t* PrevGraphemeBoundary(const char16_t* first, const char16_t* last) {
    if (!first || first >= last) return first;
    break_session_t s;
    if (hr::succeeded(s.open_utf16(first, last - first))) {
        // Starting from the end of the range, one step back gives the beginning of its last
        // cluster.
        s.last();
        const std::int32_t b = s.previous();
        return b == icu::break_done ? nullptr : first + b;
    }
    return FallbackPrevBoundary(first, last);
}

base_code_point_t GetBaseCodePoint(const char16_t* cluster, std::int32_t length) {
    if (!cluster || length < 0) return {0, hr::e_invalidarg};
    if (length == 0) return {0, hr::e_fail};
    // A single unit is returned as it is, even a lone surrogate or a combining mark.
    if (length == 1) return {cluster[0], hr::s_ok};
    int n = 0;
    const std::uint32_t cp = read_utf16(cluster, cluster + length, n);
    // s_ok means the code point fills the cluster, as a surrogate pair of length 2 does. When more
    // follows, a leading mark has no base and fails, while a base comes back with walk_stopped:
    // U+304B U+3099 gives 0x304B.
    if (n == length) return {cp, hr::s_ok};
    if (IsCombiningMark(cp)) return {0, hr::e_fail};
    return {cp, walk_stopped};
}

}  // namespace GRAPHEME

int CodePageFromCharsetName(std::string_view name) {
    std::string lower(name);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct entry_t {
        const char* name;
        int code_page;
    };
    static constexpr entry_t table[] = {
        {"utf-8", 65001},      {"us-ascii", 20127},  {"ascii", 20127},      {"iso-8859-1", 28591},
        {"iso-8859-15", 28605}, {"windows-1252", 1252}, {"shift_jis", 932},   {"sjis", 932},
        {"cp932", 932},        {"euc-jp", 20932},    {"gb2312", 20936},     {"gbk", 936},
        {"gb18030", 54936},    {"big5", 950},        {"big5-hkscs", 951},   {"utf-16", 1200},
        {"utf-16be", 1201},
    };
    if (lower.empty()) return -1;
    for (const entry_t& e : table)
        if (lower == e.name) return e.code_page;
    return -1;
}

int TRANS_CODE::GetCodePageOfCharset(const char* charset) {
    // A null name is caught here, since a string_view cannot be built from one.
    return charset ? CodePageFromCharsetName(charset) : -1;
}

namespace {

constexpr std::uint64_t max_buffer = 0x7FFFFFFF;

charset_text_t convert_with_library(const platform::icu::conversion_t& c, const char* charset, const char* bytes,
                                    std::int32_t length) {
    // Starts with four output bytes per input byte, at least 1 and at most what a signed 32-bit
    // length can express.
    std::uint64_t size = std::min<std::uint64_t>(std::max<std::uint64_t>(4ull * static_cast<std::uint64_t>(length), 1),
                                                 max_buffer);
    for (;;) {
        const auto buffer = TRANS_CODE::GetWorkBufferA(static_cast<std::uint32_t>(size));
        if (!buffer.data || buffer.capacity == 0) return {};
        // One byte is held back, so the converted length stays below the buffer's capacity.
        const auto room = static_cast<std::int32_t>(std::min<std::uint64_t>(buffer.capacity - 1, max_buffer));
        platform::icu::error_t st = platform::icu::zero_error;
        const std::int32_t n = c.convert("utf-8", charset, buffer.data, room, bytes, length, &st);
        if (!platform::icu::is_failure(st)) return {buffer.data, n};
        if (st != platform::icu::buffer_overflow_error) return {};
        // Grows from the larger of the request and the buffer received, so each retry asks for
        // more than was just too small: 400 wanted and 1024 received leads to 2048.
        size = 2 * std::max<std::uint64_t>(size, buffer.capacity);
        if (size > max_buffer) return {};
    }
}

charset_text_t convert_with_code_pages(const char* charset, const char* bytes, std::int32_t length) {
    const int source = TRANS_CODE::GetCodePageOfCharset(charset);
    const int target = TRANS_CODE::GetCodePageOfCharset("utf-8");
    // Charsets that the name table does not list end here with an empty result.
    if (source < 0 || target < 0) return {};
    const auto r = TRANS_CODE::ConvertCodePageWork(std::string_view(bytes, static_cast<std::size_t>(length)),
                                                   static_cast<TRANS_CODE::cp_t>(source),
                                                   static_cast<TRANS_CODE::cp_t>(target));
    if (platform::hr::failed(r.hr) || !r.chars) return {};
    return {r.chars, r.count};
}

}  // namespace

charset_text_t ConvertCharsetToUtf8(const char* charset, const void* bytes, std::int32_t length) {
    if (!charset || !bytes || length < 0) return {};
    const char* source = static_cast<const char*>(bytes);
    const platform::icu::conversion_t& c = platform::icu::conversion();
    // The choice depends only on the library being present. If its conversion fails, the result is
    // empty and the code pages are not tried, unlike the cluster walks, which do fall back.
    return c.available() ? convert_with_library(c, charset, source, length)
                         : convert_with_code_pages(charset, source, length);
}
