/*
 * Converts text between wide, UTF-8 and the thread's ANSI code page by measuring first and
 * converting second. The orvik functions go through to_std_string or to_shared, which build one
 * work_t and call convert twice: with no destination for the count, then into a buffer of that
 * size. convert checks the limits, picks the code-page call through the cast_t specialisation for
 * the two types, and turns a failed result into a count of 0. The source is read on both calls, so
 * it must stay alive and unchanged between them.
 */
#include "files/string_cast.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "files/trans_code.h"

namespace {

namespace cp = platform::codepage;

// A length past the 32-bit limit becomes negative, which the converter refuses.
std::int32_t source_length(std::size_t n) { return n > static_cast<std::size_t>(INT32_MAX) ? -1 : static_cast<std::int32_t>(n); }

template <typename C>
std::size_t terminated_length(const C* s) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Ask for the count, convert with room for it and the terminator.
template <typename To, typename From>
std::string to_std_string(const From* source, std::size_t length) {
    const typename string_cast_t<To, From>::work_t work(source, source_length(length));
    // 0 stands for empty text and for a failed conversion alike; both end as an empty string.
    const std::int32_t n = work.convert(nullptr, 0);
    // A result of 5 bytes gets a string of 7, and convert is told 6: the five bytes and their
    // terminator. A capacity of 5 would be refused, since the layer wants the count strictly below
    // the capacity.
    std::string out(static_cast<std::size_t>(n) + 2, '\0');
    std::int32_t count = work.convert(reinterpret_cast<To*>(out.data()), n + 1);
    if (count < 0) count = static_cast<std::int32_t>(std::strlen(out.c_str()));
    out.resize(static_cast<std::size_t>(count));
    return out;
}

// Unlike to_std_string, this must give the null string for an empty or failed result, not an
// allocated one of length 0.
template <typename Shared, typename To, typename From>
Shared to_shared(const From* source, std::int32_t length) {
    const typename string_cast_t<To, From>::work_t work(source, length);
    const std::int32_t n = work.convert(nullptr, 0);
    if (n <= 0) return Shared();
    // The allocation is asked for n characters, yet convert is told n + 1, so this relies on
    // allocate leaving room for the terminator.
    Shared out = Shared::allocate(n);
    std::int32_t count = work.convert(reinterpret_cast<To*>(out.data()), n + 1);
    if (count < 0) count = static_cast<std::int32_t>(terminated_length(out.c_str()));
    // The string was allocated for the first count, so a different second count means copying the
    // text into one of the right length.
    if (count == n) return out;
    if (count == 0) return Shared();
    return Shared::from_chars(out.c_str(), count);
}

}  // namespace

namespace {

// What each instance converts with, and its name in the limit messages.
template <typename To, typename From>
struct cast_t;

// The primary template has no definition, so a pair of types without a specialisation does not
// compile.
template <>
struct cast_t<char16_t, char> {
    static constexpr const char* name = "string_cast_t<wchar_t,char>";
    static TRANS_CODE::result_t run(const char* s, int n, char16_t* d, int size, TRANS_CODE::mode_state_t* mode) {
        return TRANS_CODE::MultiToWide(TRANS_CODE::CP_THREAD_ACP, s, n, mode, d, size);
    }
};

template <>
struct cast_t<char, char16_t> {
    static constexpr const char* name = "string_cast_t<char,wchar_t>";
    static TRANS_CODE::result_t run(const char16_t* s, int n, char* d, int size, TRANS_CODE::mode_state_t* mode) {
        return TRANS_CODE::WideToMulti(mode, d, size, cp::thread_ansi(), s, n);
    }
};

template <>
struct cast_t<char16_t, char8_t> {
    static constexpr const char* name = "string_cast_t<wchar_t,char8_t>";
    static TRANS_CODE::result_t run(const char8_t* s, int n, char16_t* d, int size, TRANS_CODE::mode_state_t* mode) {
        return TRANS_CODE::Utf8ToWideTo(reinterpret_cast<const char*>(s), n, mode, d, size);
    }
};

template <>
struct cast_t<char8_t, char16_t> {
    static constexpr const char* name = "string_cast_t<char8_t,wchar_t>";
    static TRANS_CODE::result_t run(const char16_t* s, int n, char8_t* d, int size, TRANS_CODE::mode_state_t* mode) {
        return TRANS_CODE::WideToMulti(mode, reinterpret_cast<char*>(d), size, cp::utf8, s, n);
    }
};

template <>
struct cast_t<char8_t, char> {
    static constexpr const char* name = "string_cast_t<char8_t,char>";
    // When the thread's page is itself UTF-8, ConvertCodePage finds both pages equal and copies
    // the bytes unchanged.
    static TRANS_CODE::result_t run(const char* s, int n, char8_t* d, int size, TRANS_CODE::mode_state_t* mode) {
        return TRANS_CODE::ConvertCodePage(TRANS_CODE::GetMLANG(), mode, reinterpret_cast<char*>(d), size, cp::utf8, s,
                                           n, cp::thread_ansi());
    }
};

template <>
struct cast_t<char, char8_t> {
    static constexpr const char* name = "string_cast_t<char,char8_t>";
    static TRANS_CODE::result_t run(const char8_t* s, int n, char* d, int size, TRANS_CODE::mode_state_t* mode) {
        return TRANS_CODE::ConvertCodePage(TRANS_CODE::GetMLANG(), mode, d, size, cp::thread_ansi(),
                                           reinterpret_cast<const char*>(s), n, cp::utf8);
    }
};

}  // namespace

template <typename To, typename From>
std::int32_t string_cast_t<To, From>::work_t::convert(To* destination, std::int32_t size) const {
    using cast = cast_t<To, From>;
    // source_length gives -1 for an oversized text, so that limit shows up here, on the measuring
    // call, before anything is allocated.
    if (length_ < 0)
        throw std::length_error(std::string(cast::name) + "::work_t<R> length limit is std::numeric_limits<int>::max().");
    if (size < 0)
        throw std::length_error(std::string(cast::name) + "::work_t<R> size limit is std::numeric_limits<int>::max().");
    // Each call starts with a fresh state, so the measuring call cannot influence the converting
    // one.
    TRANS_CODE::mode_state_t mode = 0;
    const TRANS_CODE::result_t r = cast::run(source_, length_, destination, size, &mode);
    return r.ok() ? r.count : 0;
}

// The header declares these extern and cast_t is visible only in this file, so an instance removed
// here leaves its users failing to link.
template class string_cast_t<char16_t, char>;
template class string_cast_t<char, char16_t>;
template class string_cast_t<char16_t, char8_t>;
template class string_cast_t<char8_t, char16_t>;
template class string_cast_t<char8_t, char>;
template class string_cast_t<char, char8_t>;

namespace orvik {

std::string ansi_to_utf8(const char* text) {
    if (!text) return {};
    return to_std_string<char8_t, char>(text, std::strlen(text));
}

std::string ansi_to_utf8(const char* begin, const char* end) {
    // Equal pointers are a valid empty range. A reversed range is stopped before the subtraction,
    // whose negative result would become a huge length.
    if (!begin || end < begin) return {};
    return to_std_string<char8_t, char>(begin, static_cast<std::size_t>(end - begin));
}

std::string wide_to_utf8(const char16_t* text) {
    if (!text) return {};
    return to_std_string<char8_t, char16_t>(text, terminated_length(text));
}

std::string wide_to_utf8(const char16_t* begin, const char16_t* end) {
    if (!begin || end < begin) return {};
    return to_std_string<char8_t, char16_t>(begin, static_cast<std::size_t>(end - begin));
}

shared_wstring_t string_cast(const shared_string_t& ansi) {
    if (ansi.empty()) return {};
    return to_shared<shared_wstring_t, char16_t, char>(ansi.c_str(), ansi.length());
}

shared_string_t utf8_to_ansi_shared(const shared_string_t& utf8) {
    if (utf8.empty()) return {};
    return to_shared<shared_string_t, char, char8_t>(reinterpret_cast<const char8_t*>(utf8.c_str()), utf8.length());
}

shared_string_t wide_to_ansi_shared(const shared_wstring_t& wide) {
    if (wide.empty()) return {};
    return to_shared<shared_string_t, char, char16_t>(wide.c_str(), wide.length());
}

shared_wstring_t text_holder_t::make_wide() const {
    if (text_.empty()) return {};
    // The char8_t source type is what selects UTF-8; with char the same bytes would be read as
    // ANSI.
    return to_shared<shared_wstring_t, char16_t, char8_t>(reinterpret_cast<const char8_t*>(text_.c_str()),
                                                          text_.length());
}

const shared_wstring_t& text_holder_t::wide() const {
    // An empty or failed conversion is kept too, as a null string behind a non-null pointer, so it
    // is not tried again.
    if (!wide_) wide_ = std::make_unique<shared_wstring_t>(make_wide());
    return *wide_;
}

void write_shared_string(std::ostream& out, const shared_string_t& text) {
    if (!text.empty()) out.write(text.c_str(), text.length());
}

}  // namespace orvik
