// The process locale and the UTF-8 locale handle, both from the current
// language's locale name. A name that this system does not know is
// reported and the default locale is used instead, so start-up goes on.
#pragma once

#include <locale>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace INTERNATIONAL {

// Log lines of this unit name this path and line.
inline constexpr const char* process_locale_source_path = "files\\process_locale";
inline constexpr int line_bad_locale_name = 40;

// A plain locale name: letters, digits and "_.-@", at most 253 bytes.
bool WellFormedLocaleName(std::string_view name);

// The first of the names that makes a locale, else the default locale
// (C.UTF-8 where it exists, else the classic one). A malformed name is
// reported and skipped; a well-formed one this system lacks (the language
// packs name Windows locales) is passed over quietly. `used` receives the
// chosen name.
std::locale MakeLocaleOrDefault(std::span<const std::string> names, std::string& used);

// The language's names for this system: its locale name as given, then
// the POSIX form of its tag ("en-US" to "en_US.UTF-8").
std::vector<std::string> LocaleCandidates(const std::string& name, const std::string& tag);

// The handle the locale-aware formatting and conversion use; the classic
// locale until InitUtf8Locale ran.
const std::locale& Utf8Locale();
void InitUtf8Locale();
// The standard library's global locale and the C runtime's categories.
// Numbers keep the classic format, since files and scripts parse them.
void InitProcessLocale();

}  // namespace INTERNATIONAL
