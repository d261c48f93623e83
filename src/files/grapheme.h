// Grapheme clusters: text is laid out, measured, cut and edited by
// user-perceived characters, never by code units. The clusters come from the
// system's ICU, bound at run time; without it a built-in rule applies (a
// cluster is one code point followed by combining marks from a fixed list),
// so text still works.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/error.h"

namespace GRAPHEME {

using HRESULT = platform::hr::result_t;

// Offsets in code units from the start of the text (UTF-16 units, or bytes
// for UTF-8 text); end is exclusive.
struct SSEGMENT {
    std::int32_t begin = 0;
    std::int32_t end = 0;
};

// A cluster with its neighbours: context runs from the begin of the
// previous cluster to the end of the next one.
struct SGRAPHEMEEX {
    SSEGMENT segment;
    SSEGMENT context;
};

// Return false to stop the walk.
using segment_callback_t = std::function<bool(const SSEGMENT&)>;
// A selector run: the closing character and the text between the brackets.
using run_callback_t = std::function<bool(int, const SSEGMENT&)>;
// The closing character of an opening one, 0 for any other character.
using selector_t = std::function<int(int)>;

// Walk results besides S_OK (the end was reached) and E_INVALIDARG (null text).
inline constexpr HRESULT walk_stopped = 100;   // a callback returned false
inline constexpr HRESULT walk_open_run = 1;    // the text ended inside a selector run

// One call per cluster, in order. length -1: zero-terminated.
HRESULT ForEachSegment(const char16_t* text, std::int32_t length, const segment_callback_t& callback);
// The same over UTF-8 bytes; offsets are bytes.
HRESULT ForEachSegmentUtf8(const char* begin, const char* end, const segment_callback_t& callback);

// The layout walk (the markup walk of message texts): ordinary clusters,
// line breaks and selector runs. An empty callback accepts everything; an
// empty selector opens no run.
// - A single-unit opener starts a run unless the next cluster is the same
//   opener: the pair stands for the opener as an ordinary cluster.
// - Inside a run everything belongs to it up to a closer that is not
//   followed by the same closer (so "[ab]]" is the run "ab]"); the run's
//   inner range goes to on_run. A CR LF pair inside a run is a line break
//   and the run stays open; a lone CR or LF there is part of the run.
// - Outside runs LF, CR LF and a lone CR are line breaks.
// - A run open at the end goes to on_run with its range up to the end.
// - A single NUL unit is skipped.
// Result: S_OK, walk_stopped (an open run is then not handed over),
// walk_open_run, E_INVALIDARG for a null text.
HRESULT ForEachGraphemeEx(const char16_t* text, std::int32_t length, segment_callback_t on_cluster,
                          segment_callback_t on_line_break, selector_t selector, run_callback_t on_run);

// The end of the first cluster of a zero-terminated text; a null or empty
// text is returned as it is.
const char16_t* NextGraphemeBoundary(const char16_t* text);
// The begin of the last cluster of [first, last); first when the range is
// empty or first is null.
const char16_t* PrevGraphemeBoundary(const char16_t* first, const char16_t* last);

struct base_code_point_t {
    std::uint32_t code_point = 0;
    HRESULT status = 0;  // S_OK: the whole cluster; walk_stopped: more follows; E_FAIL, E_INVALIDARG
};
// The code point a cluster is built on.
base_code_point_t GetBaseCodePoint(const char16_t* cluster, std::int32_t length);

bool IsCombiningMark(std::uint32_t code_point);

// The built-in rule on its own, for zero-terminated text.
const char16_t* FallbackNextBoundary(const char16_t* p);
const char16_t* FallbackPrevBoundary(const char16_t* first, const char16_t* last);

}  // namespace GRAPHEME

// A charset name ("Shift_JIS", "utf-8" …) as a code page number, or -1.
int CodePageFromCharsetName(std::string_view name);

namespace TRANS_CODE {
// The same for a zero-terminated name; -1 for null.
int GetCodePageOfCharset(const char* charset);
}  // namespace TRANS_CODE

struct charset_text_t {
    const char* data = nullptr;
    std::int32_t length = 0;
};
// Text in a named charset as UTF-8 in the calling thread's narrow work
// buffer, valid until the thread's next use of it; {nullptr, 0} on any
// failure, for a null name or bytes, or a length of -1.
charset_text_t ConvertCharsetToUtf8(const char* charset, const void* bytes, std::int32_t length);
