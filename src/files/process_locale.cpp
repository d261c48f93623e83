/*
 * Chooses the locales the program runs with. InitUtf8Locale and InitProcessLocale each turn the
 * current language's names into a candidate list and let MakeLocaleOrDefault take the first that
 * can be built. The former stores its result in the handle that Utf8Locale returns, the latter
 * sets the C++ global locale and the C runtime. The handle is replaced without a lock, so
 * InitUtf8Locale must run before other threads read it.
 */
#include "files/process_locale.h"

#include <clocale>
#include <stdexcept>
#include <vector>

#include "files/language.h"
#include "olib/log_stream.h"

namespace INTERNATIONAL {

namespace {

std::locale& utf8_handle() {
    static std::locale handle = std::locale::classic();
    return handle;
}

bool try_make(const std::string& name, std::locale& out) {
    if (name.empty()) return false;
    try {
        // The constructor throws for an unknown name before the assignment happens, so out keeps
        // its old value on failure.
        out = std::locale(name);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string posix_name(const std::string& tag) {
    // Without this an empty tag would become the bare candidate ".UTF-8".
    if (tag.empty()) return {};
    std::string name = tag;
    for (char& c : name)
        if (c == '-') c = '_';
    return name + ".UTF-8";
}

}  // namespace

std::vector<std::string> LocaleCandidates(const std::string& name, const std::string& tag) {
    std::vector<std::string> out;
    if (!name.empty()) out.push_back(name);
    const std::string posix = posix_name(tag);
    // A name already in POSIX form is not listed twice, so it is neither tried nor reported again.
    if (!posix.empty() && posix != name) out.push_back(posix);
    return out;
}

bool WellFormedLocaleName(std::string_view name) {
    // The runtime reads a name with a slash as a path to locale files.
    if (name.empty() || name.size() > 253) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-' || c == '@';
        if (!ok) return false;
    }
    return true;
}

std::locale MakeLocaleOrDefault(std::span<const std::string> names, std::string& used) {
    std::locale made;
    for (const std::string& name : names) {
        if (!WellFormedLocaleName(name)) {
            orvik::LOG::write_line(process_locale_source_path, line_bad_locale_name, orvik::LOG::level_t::warning,
                                   "bad locale name \"" + name + "\"; the default locale is used");
            continue;
        }
        if (try_make(name, made)) {
            used = name;
            return made;
        }
    }
    for (const char* fallback : {"C.UTF-8", "C.utf8"}) {
        if (try_make(fallback, made)) {
            used = fallback;
            return made;
        }
    }
    // setlocale accepts "C" on every system, and InitProcessLocale passes the chosen name on to
    // it.
    used = "C";
    return std::locale::classic();
}

const std::locale& Utf8Locale() { return utf8_handle(); }

void InitUtf8Locale() {
    const LocalizeInfoEx& info = GetLocalizeInfo();
    std::string used;
    utf8_handle() = MakeLocaleOrDefault(LocaleCandidates(info.locale_name_utf8, info.tag), used);
}

void InitProcessLocale() {
    const LocalizeInfoEx& info = GetLocalizeInfo();
    std::string used;
    const std::locale made = MakeLocaleOrDefault(LocaleCandidates(info.locale_name, info.tag), used);
    // An unnamed combination: the global locale takes the language's
    // categories but keeps the classic number format.
    std::locale::global(std::locale(made, std::locale::classic(), std::locale::numeric));
    std::setlocale(LC_ALL, used.c_str());
    // Must follow the LC_ALL call, which sets the numeric category too.
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace INTERNATIONAL
