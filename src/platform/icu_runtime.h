// The ICU common library bound at run time. The system's libicuuc.so.NN is
// found and loaded on first use and its entry points are looked up by name
// with the library's own version suffix ("ubrk_open_72"), so the program
// runs against whatever ICU the system has, and still works (through the
// callers' own fallback rules) when it has none.
//
// Each record below is made once, on first use, and says whether every one
// of its entry points was found. force_absent() makes every record report
// itself unavailable, so that the fallback rules can be exercised on a
// system that has ICU. All of it may be used from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform::icu {

// Opaque library objects; only pointers to them pass through here.
struct text_t;          // UText
struct break_iter_t;    // UBreakIterator
struct normalizer2_t;   // UNormalizer2

using error_t = std::int32_t;  // UErrorCode
using boolean_t = std::int8_t;  // UBool

inline constexpr error_t zero_error = 0;
inline constexpr error_t buffer_overflow_error = 15;
// Warnings are negative and count as success.
constexpr bool is_failure(error_t e) { return e > 0; }

inline constexpr std::int32_t break_done = -1;
inline constexpr std::int32_t break_character = 0;  // grapheme clusters

struct module_t {
    void* handle = nullptr;
    std::string path;    // the file that was loaded
    std::string suffix;  // "_72", or empty for a build without renamed entry points
    bool loaded() const { return handle != nullptr; }
};

// The loaded library; not loaded when the system has none.
const module_t& module();

// Test switch: while on, every record reports itself unavailable.
void force_absent(bool absent);
bool forced_absent();

struct text_access_t {
    text_t* (*close)(text_t* ut) = nullptr;
    text_t* (*open_utf8)(text_t* ut, const char* s, std::int64_t length, error_t* status) = nullptr;
    text_t* (*open_uchars)(text_t* ut, const char16_t* s, std::int64_t length, error_t* status) = nullptr;
    bool found = false;
    bool available() const { return found && !forced_absent(); }
};

struct break_iteration_t {
    break_iter_t* (*open)(std::int32_t type, const char* locale, const char16_t* text, std::int32_t length,
                          error_t* status) = nullptr;
    void (*close)(break_iter_t* bi) = nullptr;
    void (*set_utext)(break_iter_t* bi, text_t* text, error_t* status) = nullptr;
    std::int32_t (*first)(break_iter_t* bi) = nullptr;
    std::int32_t (*next)(break_iter_t* bi) = nullptr;
    std::int32_t (*last)(break_iter_t* bi) = nullptr;
    std::int32_t (*previous)(break_iter_t* bi) = nullptr;
    bool found = false;
    bool available() const { return found && !forced_absent(); }
};

struct conversion_t {
    std::int32_t (*convert)(const char* to_name, const char* from_name, char* target, std::int32_t target_capacity,
                            const char* source, std::int32_t source_length, error_t* status) = nullptr;
    bool found = false;
    bool available() const { return found && !forced_absent(); }
};

// The character-class tests, in the library's order.
struct char_classes_t {
    using test_t = boolean_t (*)(std::int32_t c);
    test_t is_lower = nullptr;
    test_t is_upper = nullptr;
    test_t is_title = nullptr;
    test_t is_digit = nullptr;
    test_t is_alpha = nullptr;
    test_t is_alnum = nullptr;
    test_t is_xdigit = nullptr;
    test_t is_punct = nullptr;
    test_t is_graph = nullptr;
    test_t is_blank = nullptr;
    test_t is_space = nullptr;
    test_t is_cntrl = nullptr;
    test_t is_print = nullptr;
    bool found = false;
    bool available() const { return found && !forced_absent(); }
};

struct normalization_t {
    const normalizer2_t* (*nfc_instance)(error_t* status) = nullptr;
    std::int32_t (*normalize)(const normalizer2_t* n, const char16_t* src, std::int32_t length, char16_t* dest,
                              std::int32_t capacity, error_t* status) = nullptr;
    bool found = false;
    bool available() const { return found && !forced_absent(); }
};

const text_access_t& text_access();
const break_iteration_t& break_iteration();
const conversion_t& conversion();
const char_classes_t& char_classes();
const normalization_t& normalization();

}  // namespace platform::icu
