// The two converters the code-page layer stands on. The multi-language
// library binding reports by result code and is preferred; the system
// converter functions report a count and the thread's last error, and serve
// when the library is unavailable or fails. Both are built over the
// platform's code-page converters; they differ in how they report.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codepage.h"
#include "platform/error.h"

namespace TRANS_CODE {

using cp_t = platform::codepage::cp_t;
// Passed through to the library on every call; the conversions without the
// library ignore it.
using mode_state_t = std::uint32_t;

struct MLANG {
    // Counts are in characters of their side. In: source length and
    // destination capacity (ignored without a destination); out: source
    // consumed and characters written, or needed without a destination.
    // S_FALSE when the code page cannot be converted; a destination too
    // small receives what fits and its whole capacity is reported.
    using multi_to_unicode_t = platform::hr::result_t (*)(mode_state_t* mode, cp_t code_page, const char* source,
                                                          int* source_count, char16_t* destination, int* destination_count);
    using unicode_to_multi_t = platform::hr::result_t (*)(mode_state_t* mode, cp_t code_page, const char16_t* source,
                                                          int* source_count, char* destination, int* destination_count);
    using convert_string_t = platform::hr::result_t (*)(mode_state_t* mode, cp_t source_code_page, cp_t destination_code_page,
                                                        const char* source, int* source_count, char* destination,
                                                        int* destination_count);

    multi_to_unicode_t ConvertINetMultiByteToUnicode = nullptr;
    unicode_to_multi_t ConvertINetUnicodeToMultiByte = nullptr;
    convert_string_t ConvertINetString = nullptr;
};

// The process-wide binding, made on first use; null when the library is
// unavailable (no converters at all, or switched off).
std::shared_ptr<const MLANG> GetMLANG();
// Makes the library unavailable (false) or available again (true), so that
// the system converter path can be run on its own.
void SetMultiLanguageLibraryEnabled(bool enabled);

// The system converters, lenient (unmappable input is replaced, never
// refused). With capacity 0 they return the length needed. A result of 0
// is a failure with the thread's last error set: invalid_parameter for an
// empty source, a bad capacity or a code page without a converter,
// insufficient_buffer when the text does not fit.
int SystemMultiToWide(cp_t code_page, const char* source, int length, char16_t* destination, int capacity);
int SystemWideToMulti(cp_t code_page, const char16_t* source, int length, char* destination, int capacity);

}  // namespace TRANS_CODE
