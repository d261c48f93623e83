#include "platform/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <type_traits>
#include <string>

#include "platform/error.h"

namespace platform::codepage {

static_assert(std::is_same_v<UChar, char16_t>);

namespace {

struct entry_t {
    cp_t cp;
    const char* name;
    bool unicode;  // can carry every code point: a lone surrogate becomes U+FFFD, not '?'
};

// Canonical ICU names, so that no alias is ambiguous. 932 is Microsoft's
// Shift-JIS (ICU's "windows-932"), with the NEC and IBM extensions and
// 0x8160 for U+FF5E; 1252 is Microsoft's table with 0x80-0x9F filled.
constexpr std::array<entry_t, 12> table = {{
    {utf8, "UTF-8", true},
    {utf7, "UTF-7", true},
    {us_ascii, "US-ASCII", false},
    {latin1, "ISO-8859-1", false},
    {windows_1252, "ibm-5348_P100-1997", false},
    {shift_jis, "ibm-943_P15A-2003", false},
    {euc_jp, "euc-jp-2007", false},
    {gbk, "windows-936-2000", false},
    {gb18030, "gb18030", true},
    {big5, "windows-950-2000", false},
    {utf16le, "UTF-16LE", true},
    {utf16be, "UTF-16BE", true},
}};

int index_of(cp_t cp) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].cp == cp) return static_cast<int>(i);
    }
    return -1;
}

// ICU converters keep state and are not thread-safe: each thread opens its
// own, once, and closes them when it ends.
class converters_t {
public:
    ~converters_t() {
        for (UConverter* c : open_) {
            if (c) ucnv_close(c);
        }
    }
    UConverter* get(int index) {
        UConverter*& c = open_[static_cast<std::size_t>(index)];
        if (!c && !failed_[static_cast<std::size_t>(index)]) {
            UErrorCode e = U_ZERO_ERROR;
            c = ucnv_open(table[static_cast<std::size_t>(index)].name, &e);
            if (U_FAILURE(e)) {
                c = nullptr;
                failed_[static_cast<std::size_t>(index)] = true;
            }
        }
        return c;
    }

private:
    std::array<UConverter*, table.size()> open_{};
    std::array<bool, table.size()> failed_{};
};

UConverter* converter_for(cp_t cp, int& index) {
    thread_local converters_t converters;
    index = index_of(cp);
    return index < 0 ? nullptr : converters.get(index);
}

struct callback_state_t {
    bool strict = false;
    bool unicode = false;
    bool replaced = false;
};

bool is_conversion_fault(UConverterCallbackReason reason) {
    return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

// ICU's own substitute is U+001A for a few single-byte tables; we always
// want U+FFFD, and we need to know that something was replaced.
void to_utf16_callback(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
    if (!is_conversion_fault(reason)) return;
    auto* state = static_cast<callback_state_t*>(const_cast<void*>(context));
    if (state->strict) return;  // *err stays the fault: the conversion stops
    state->replaced = true;
    *err = U_ZERO_ERROR;
    const UChar sub = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &sub, 1, 0, err);
}

// Best fit stays off (ICU's default): what has no exact mapping becomes '?'
// as on the original with best fit off, and not the table's own double-byte
// substitute (0xFCFC in 932).
void from_utf16_callback(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                         UConverterCallbackReason reason, UErrorCode* err) {
    if (!is_conversion_fault(reason)) return;
    auto* state = static_cast<callback_state_t*>(const_cast<void*>(context));
    if (state->strict) return;
    state->replaced = true;
    *err = U_ZERO_ERROR;
    if (state->unicode) {
        const UChar sub = 0xFFFD;
        const UChar* from = &sub;
        ucnv_cbFromUWriteUChars(args, &from, &sub + 1, 0, err);
    } else {
        ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
    }
}

result_t failure(std::uint32_t error) { return {false, error, false}; }

// The two directions: how to arm a converter and how to step it.
struct toward_utf16_t {
    using in_t = char;
    using out_t = char16_t;
    static void arm(UConverter* c, callback_state_t* state, UErrorCode* e) {
        ucnv_resetToUnicode(c);
        ucnv_setToUCallBack(c, to_utf16_callback, state, nullptr, nullptr, e);
    }
    static void step(UConverter* c, out_t** target, const out_t* limit, const in_t** source, const in_t* end, UErrorCode* e) {
        ucnv_toUnicode(c, target, limit, source, end, nullptr, true, e);
    }
};

struct toward_bytes_t {
    using in_t = char16_t;
    using out_t = char;
    static void arm(UConverter* c, callback_state_t* state, UErrorCode* e) {
        ucnv_resetFromUnicode(c);
        ucnv_setFromUCallBack(c, from_utf16_callback, state, nullptr, nullptr, e);
    }
    static void step(UConverter* c, out_t** target, const out_t* limit, const in_t** source, const in_t* end, UErrorCode* e) {
        ucnv_fromUnicode(c, target, limit, source, end, nullptr, true, e);
    }
};

// One whole conversion, appended to out in chunks; a strict failure puts
// out back as it was.
template <typename Dir>
result_t convert(cp_t cp, std::basic_string_view<typename Dir::in_t> in, std::basic_string<typename Dir::out_t>& out, bool strict) {
    using out_t = typename Dir::out_t;
    int index = 0;
    UConverter* cnv = converter_for(cp, index);
    if (!cnv) return failure(err::invalid_parameter);
    callback_state_t state{strict, table[static_cast<std::size_t>(index)].unicode, false};
    UErrorCode e = U_ZERO_ERROR;
    Dir::arm(cnv, &state, &e);
    if (U_FAILURE(e)) return failure(err::invalid_parameter);
    const std::size_t old_size = out.size();
    out.reserve(old_size + in.size());
    const typename Dir::in_t* source = in.data();
    const typename Dir::in_t* const source_end = source + in.size();
    out_t chunk[1024];
    do {
        e = U_ZERO_ERROR;
        out_t* target = chunk;
        Dir::step(cnv, &target, chunk + sizeof chunk / sizeof chunk[0], &source, source_end, &e);
        out.append(chunk, target);
    } while (e == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(e)) {
        out.resize(old_size);
        return failure(err::no_unicode_translation);
    }
    return {true, err::success, state.replaced};
}

}  // namespace

bool is_supported(cp_t cp) {
    int index = 0;
    return converter_for(cp, index) != nullptr;
}

const char* converter_name(cp_t cp) {
    const int index = index_of(cp);
    return index < 0 ? nullptr : table[static_cast<std::size_t>(index)].name;
}

result_t to_utf16(cp_t cp, std::string_view bytes, std::u16string& out, bool strict) {
    return convert<toward_utf16_t>(cp, bytes, out, strict);
}

result_t from_utf16(cp_t cp, std::u16string_view text, std::string& out, bool strict) {
    return convert<toward_bytes_t>(cp, text, out, strict);
}

namespace {

std::atomic<cp_t> process_default{utf8};
// 0: the thread has not chosen one and follows the process default.
thread_local cp_t thread_choice = 0;

void require_supported(cp_t cp, const char* who) {
    if (!is_supported(cp)) throw std::invalid_argument(std::string(who) + ": unsupported code page " + std::to_string(cp));
}

}  // namespace

cp_t thread_ansi() {
    return thread_choice != 0 ? thread_choice : process_default.load(std::memory_order_relaxed);
}

void set_thread_ansi(cp_t cp) {
    require_supported(cp, "platform::codepage::set_thread_ansi");
    thread_choice = cp;
}

void clear_thread_ansi() { thread_choice = 0; }

cp_t process_ansi() { return process_default.load(std::memory_order_relaxed); }

void set_process_ansi(cp_t cp) {
    require_supported(cp, "platform::codepage::set_process_ansi");
    process_default.store(cp, std::memory_order_relaxed);
}

namespace {

// Bytes in the character that starts with lead byte b (1 when it leads no
// sequence in the code page).
std::size_t sequence_length(cp_t cp, unsigned char b, unsigned char second) {
    switch (cp) {
    case shift_jis: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    case gbk:
    case big5: return b >= 0x81 && b <= 0xFE ? 2 : 1;
    case gb18030:
        if (b < 0x81 || b > 0xFE) return 1;
        return second >= 0x30 && second <= 0x39 ? 4 : 2;
    case euc_jp:
        if (b == 0x8F) return 3;
        return b == 0x8E || (b >= 0xA1 && b <= 0xFE) ? 2 : 1;
    case utf8:
        if (b >= 0xF0 && b <= 0xF4) return 4;
        if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
        return b >= 0xC2 ? 2 : 1;
    default: return 1;
    }
}

}  // namespace

const char* next_char(cp_t cp, const char* text) {
    if (*text == '\0') return text;
    const std::size_t length = sequence_length(cp, static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]));
    std::size_t step = 1;
    while (step < length && text[step] != '\0') ++step;
    return text + step;
}

}  // namespace platform::codepage
