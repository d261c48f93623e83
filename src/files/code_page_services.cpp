/*
 * Offers the same code-page converters through two calling styles. Either way the whole text is
 * first converted into a temporary string and only then copied, so a failed conversion leaves the
 * destination untouched. The library functions, reached through the table from GetMLANG(), return
 * result codes and cut a text that is too long; the system functions return a count and refuse
 * such a text, with the reason in the thread's last error.
 */
#include "files/code_page_services.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>
#include <string>
#include <string_view>

namespace TRANS_CODE {

namespace {

namespace cp = platform::codepage;
namespace err = platform::err;
namespace hr = platform::hr;

// What fits of a converted text goes to the destination; the count says
// how much was written, or how much is needed without a destination.
template <typename C>
hr::result_t hand_over(const std::basic_string<C>& converted, C* destination, int* destination_count) {
    // The counts are ints, so a longer result could not be reported.
    if (converted.size() > static_cast<std::size_t>(INT_MAX)) return hr::e_fail;
    const int size = static_cast<int>(converted.size());
    if (!destination) {
        *destination_count = size;
        return hr::s_ok;
    }
    // A negative capacity counts as 0. Five characters into room for three copies three, reports 3
    // and still succeeds. The cut is by units, so a multi-byte character can be split.
    const int n = std::min(size, std::max(*destination_count, 0));
    std::copy_n(converted.data(), n, destination);
    *destination_count = n;
    return hr::s_ok;
}

// The library's checks and reporting around one conversion into a string.
template <typename C, typename Convert>
hr::result_t library_convert(const int* source_count, int* destination_count, bool supported, C* destination,
                             Convert convert) {
    // The length must be given; a negative one does not mean a terminated string. The source count
    // is never rewritten, so after success it stands for the whole input as consumed.
    if (!source_count || !destination_count || *source_count < 0) return hr::e_invalidarg;
    // The counts stay as they were. This code differs from s_ok without being an error, so callers
    // must compare with s_ok to know that text was converted.
    if (!supported) return hr::s_false;
    // Running out of memory becomes a result code here, since callers of the function table expect
    // codes, not exceptions.
    try {
        std::basic_string<C> converted;
        if (!convert(converted)) return hr::e_fail;
        return hand_over(converted, destination, destination_count);
    } catch (const std::bad_alloc&) {
        return hr::e_outofmemory;
    }
}

hr::result_t library_multi_to_unicode(mode_state_t*, cp_t code_page, const char* source, int* source_count,
                                      char16_t* destination, int* destination_count) {
    return library_convert(source_count, destination_count, cp::is_supported(code_page), destination,
                           [&](std::u16string& wide) {
                               // Built only after the counts were checked, so the cast never sees
                               // a negative length. The source pointer itself is not checked and
                               // must be readable for that many bytes.
                               const std::string_view text(source, static_cast<std::size_t>(*source_count));
                               return cp::to_utf16(code_page, text, wide).ok;
                           });
}

hr::result_t library_unicode_to_multi(mode_state_t*, cp_t code_page, const char16_t* source, int* source_count,
                                      char* destination, int* destination_count) {
    return library_convert(source_count, destination_count, cp::is_supported(code_page), destination,
                           [&](std::string& bytes) {
                               const std::u16string_view text(source, static_cast<std::size_t>(*source_count));
                               return cp::from_utf16(code_page, text, bytes).ok;
                           });
}

hr::result_t library_convert_string(mode_state_t*, cp_t source_code_page, cp_t destination_code_page,
                                     const char* source, int* source_count, char* destination, int* destination_count) {
    // Both ends are checked first, because the text travels through UTF-16 and needs a converter
    // for each half.
    const bool supported = cp::is_supported(source_code_page) && cp::is_supported(destination_code_page);
    return library_convert(source_count, destination_count, supported, destination, [&](std::string& bytes) {
        const std::string_view text(source, static_cast<std::size_t>(*source_count));
        std::u16string wide;
        // The second half runs only if the first succeeded; a failure in either gives e_fail.
        return cp::to_utf16(source_code_page, text, wide).ok && cp::from_utf16(destination_code_page, wide, bytes).ok;
    });
}

// Relaxed access is enough: the flag guards no other data, and the binding is published by its own
// static initialization.
std::atomic<bool> library_enabled{true};

// The system functions' reporting: the count, or 0 with the last error.
template <typename C>
int system_result(const cp::result_t& r, const std::basic_string<C>& converted, C* destination, int capacity) {
    if (!r.ok) {
        // A converter may fail without naming an error; the substitute keeps a 0 result from going
        // out with no reason set.
        err::set_last_error(r.error != 0 ? r.error : err::invalid_parameter);
        return 0;
    }
    if (converted.size() > static_cast<std::size_t>(INT_MAX)) {
        err::set_last_error(err::insufficient_buffer);
        return 0;
    }
    const int size = static_cast<int>(converted.size());
    // Capacity 0 asks for the length, so the destination is not touched and may be null.
    if (capacity == 0) return size;
    // All or nothing, unlike hand_over(): five characters into room for three gives 0 and copies
    // none.
    if (size > capacity) {
        err::set_last_error(err::insufficient_buffer);
        return 0;
    }
    std::copy_n(converted.data(), size, destination);
    return size;
}

bool system_arguments_ok(const void* source, int length, const void* destination, int capacity) {
    // A length of -1 for a terminated string is refused like any other that is not positive. A
    // null destination passes only with capacity 0.
    if (!source || length <= 0 || capacity < 0 || (capacity > 0 && !destination)) {
        err::set_last_error(err::invalid_parameter);
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const MLANG> GetMLANG() {
    // Bound once: when the converters cannot even do UTF-8 there is no
    // library, and it is not looked for again.
    static const std::shared_ptr<const MLANG> binding = []() -> std::shared_ptr<const MLANG> {
        // The null result is kept in the static as well, so enabling the library later does not
        // bring it back.
        if (!cp::is_supported(cp::utf8)) return nullptr;
        auto b = std::make_shared<MLANG>();
        b->ConvertINetMultiByteToUnicode = library_multi_to_unicode;
        b->ConvertINetUnicodeToMultiByte = library_unicode_to_multi;
        b->ConvertINetString = library_convert_string;
        return b;
    }();
    // The switch hides the binding without destroying it: a caller that already holds the pointer
    // can go on using it, and enabling again returns the same table.
    return library_enabled.load(std::memory_order_relaxed) ? binding : nullptr;
}

void SetMultiLanguageLibraryEnabled(bool enabled) { library_enabled.store(enabled, std::memory_order_relaxed); }

int SystemMultiToWide(cp_t code_page, const char* source, int length, char16_t* destination, int capacity) {
    if (!system_arguments_ok(source, length, destination, capacity)) return 0;
    try {
        std::u16string wide;
        // The length bounds the source, so it needs no terminator, and none is added to the output
        // by the copy.
        const cp::result_t r = cp::to_utf16(code_page, std::string_view(source, static_cast<std::size_t>(length)), wide);
        return system_result(r, wide, destination, capacity);
    } catch (const std::bad_alloc&) {
        err::set_last_error(err::not_enough_memory);
        return 0;
    }
}

// Length counts UTF-16 units but capacity counts bytes: U+00E9 is one unit and needs two bytes in
// UTF-8. Callers should size the buffer from a call with capacity 0, not from the length.
int SystemWideToMulti(cp_t code_page, const char16_t* source, int length, char* destination, int capacity) {
    if (!system_arguments_ok(source, length, destination, capacity)) return 0;
    try {
        std::string bytes;
        const cp::result_t r =
            cp::from_utf16(code_page, std::u16string_view(source, static_cast<std::size_t>(length)), bytes);
        return system_result(r, bytes, destination, capacity);
    } catch (const std::bad_alloc&) {
        // Keeps the exception inside, so that a caller sees every allocation failure as 0 with a
        // last error.
        err::set_last_error(err::not_enough_memory);
        return 0;
    }
}

}  // namespace TRANS_CODE
