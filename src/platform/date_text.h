// Dates and times as the user's locale writes them, through ICU's date
// formats: the short date and the time with seconds, which is what the
// save menus and the slot lists show beside a save. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform::date_text {

// The largest file time the conversion accepts: later values (the top bit
// set) are refused, as the system's own conversion refuses them.
inline constexpr std::uint64_t file_time_limit = 0x7FFFFFFFFFFFFFFFull;

struct local_date_time_t {
    std::u16string date;  // the locale's short date
    std::u16string time;  // the locale's time with seconds
};

// The file time (100-ns intervals since 1601-01-01 UTC) in the locale (an
// ICU or POSIX locale id; empty: the process's time locale) and time zone
// (an ICU zone id; empty: the system's). False, with both texts empty,
// when the time is above file_time_limit or ICU cannot format it.
bool format_file_time(std::uint64_t file_time, local_date_time_t& out, const std::string& locale = {},
                      const std::u16string& zone = {});

// The ICU id of the process's time locale: "en_US.UTF-8" gives "en_US",
// "C" and "POSIX" give "en_US_POSIX".
std::string process_time_locale();

}  // namespace platform::date_text
