/*
 * Wraps system and platform calls, turning the failures it checks for into a null handle, a zero
 * or an empty text; only a null text given to TrimmedCopy throws. LoadSystemLibrary also sets the
 * last error to tell its causes apart. NarrowToWideString goes through NarrowToWideWorkBuffer, and
 * TrimmedCopy through TrimWhitespace, which asks IsRegexSpace what counts as white space.
 */
#include "app/platform_helpers.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "files/file_lookup.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

// A failed exchange reloads seen, so the loop stops once another thread has stored a value at
// least as large. With 5.0 stored, a raw 4.8 returns 5.0, while 5.2 is stored and returned.
double monotonic_seconds_t::next(double raw) {
    double seen = largest_.load(std::memory_order_relaxed);
    while (raw > seen && !largest_.compare_exchange_weak(seen, raw, std::memory_order_relaxed)) {
    }
    return raw > seen ? raw : seen;
}

// GetTimeSeconds is defined once, beneath the shell, in the engine core's
// shell services: the platform clock it reads never goes back.

void* LoadSystemLibrary(const char16_t* file_name) {
    if (!file_name || !*file_name) {
        platform::err::set_last_error(error_bad_arguments);
        return nullptr;
    }
    const std::string name = platform::text::utf16_to_utf8(file_name);
    // A slash could lead the joined path out of the system folder, and an absolute name would
    // replace the folder altogether.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        platform::err::set_last_error(platform::err::invalid_name);
        return nullptr;
    }
    for (const auto& folder : platform::sysinfo::system_library_folders()) {
        const auto path = folder / name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        // A file that exists but fails to load does not end the search; the next folder is tried.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    }
    platform::err::set_last_error(error_mod_not_found);
    return nullptr;
}

std::uint64_t GetMemoryStatus() {
    if (auto m = platform::sysinfo::read_memory()) return m->total_phys;
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, hence the sign tests. Widening before the product lets
    // 1,048,576 pages of 4096 bytes give 4 GiB even where long has 32 bits.
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

bool IsRegexSpace(char16_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

void TrimWhitespace(std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    bool pending_blank = false;
    for (char16_t c : text) {
        if (IsRegexSpace(c)) {
            // A blank is owed, not written, until another character follows, so a trailing run
            // vanishes and a leading run never counts: " a \t b " becomes "a b".
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out.push_back(u' ');
        pending_blank = false;
        out.push_back(c);
    }
    text = std::move(out);
}

void TrimmedCopy(std::u16string& out, const char16_t* text) {
    if (!text) throw std::invalid_argument("TrimmedCopy: null text");
    out = text;
    TrimWhitespace(out);
}

void NarrowToWideString(std::u16string& out, const char* text) { out = NarrowToWideWorkBuffer(text, -1); }

void WideToNarrowString(std::string& out, const char16_t* text) {
    out.clear();
    if (!text) return;
    if (!platform::codepage::from_utf16(platform::codepage::thread_ansi(), text, out).ok) out.clear();
}

std::u16string NarrowToWideWorkBuffer(const char* text, std::ptrdiff_t length) {
    std::u16string out;
    if (!text) return out;
    // A negative length reads up to the terminator; otherwise exactly length bytes are taken,
    // embedded zeros included.
    const std::string_view narrow = length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(length));
    if (!platform::codepage::to_utf16(platform::codepage::thread_ansi(), narrow, out).ok) out.clear();
    return out;
}

void LoadTextFileToString(std::u16string& out, const char16_t* path, std::uint32_t code_page_hint,
                          const std::regex* code_page_pattern) {
    const FilePath resolved = ResolveLocalizedPath(path);
    out = resolved.path() ? LoadTextFile(resolved.path(), code_page_hint, code_page_pattern) : std::u16string();
}
