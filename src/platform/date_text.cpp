#include "platform/date_text.h"

#include <unicode/udat.h>

#include <clocale>
#include <cstdint>
#include <string>

namespace platform::date_text {

namespace {

// File times count from 1601, ICU's dates from 1970, in milliseconds.
constexpr std::uint64_t file_time_units_per_ms = 10000;
constexpr double ms_from_1601_to_1970 = 11644473600000.0;
// Enough for any locale's date or time pattern.
constexpr std::int32_t text_capacity = 128;

// One of the locale's formats applied to the date; empty on failure.
std::u16string format(UDateFormatStyle time_style, UDateFormatStyle date_style, UDate when,
                      const std::string& locale, const std::u16string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* f = udat_open(time_style, date_style, locale.c_str(), zone.empty() ? nullptr : zone.data(),
                               zone.empty() ? 0 : static_cast<std::int32_t>(zone.size()), nullptr, -1, &status);
    if (U_FAILURE(status) || !f) return {};
    char16_t text[text_capacity] = {};
    const std::int32_t length = udat_format(f, when, text, text_capacity, nullptr, &status);
    udat_close(f);
    if (U_FAILURE(status) || length <= 0 || length >= text_capacity) return {};
    return std::u16string(text, static_cast<std::size_t>(length));
}

}  // namespace

std::string process_time_locale() {
    const char* current = std::setlocale(LC_TIME, nullptr);
    std::string id = current ? current : "";
    // The POSIX form's code set and modifier mean nothing to ICU.
    if (const std::size_t cut = id.find_first_of(".@"); cut != std::string::npos) id.resize(cut);
    if (id.empty() || id == "C" || id == "POSIX") return "en_US_POSIX";
    return id;
}

bool format_file_time(std::uint64_t file_time, local_date_time_t& out, const std::string& locale,
                      const std::u16string& zone) {
    out = {};
    if (file_time > file_time_limit) return false;
    const UDate when = static_cast<double>(file_time / file_time_units_per_ms) - ms_from_1601_to_1970;
    const std::string id = locale.empty() ? process_time_locale() : locale;
    local_date_time_t made{format(UDAT_NONE, UDAT_SHORT, when, id, zone),
                           format(UDAT_MEDIUM, UDAT_NONE, when, id, zone)};
    if (made.date.empty() || made.time.empty()) return false;
    out = std::move(made);
    return true;
}

}  // namespace platform::date_text
