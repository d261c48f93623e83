/*
 * Finds the system's ICU library, works out how its functions are named and fills tables of
 * function pointers from it. The first use of a table triggers the load through module(), and the
 * result, found or not, is kept for the rest of the process. Function-local statics make that
 * first use happen once even when threads meet there. A table counts as found only when all its
 * names resolved, and the test switch is consulted separately on each availability check.
 */
#include "platform/icu_runtime.h"

#include <dlfcn.h>
#include <link.h>
#include <unicode/ubrk.h>
#include <unicode/utypes.h>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace platform::icu {

// The header repeats these ICU values and types by hand; the build stops here if they differ from
// ICU's own headers.
static_assert(U_BUFFER_OVERFLOW_ERROR == buffer_overflow_error);
static_assert(U_ZERO_ERROR == zero_error);
static_assert(UBRK_DONE == break_done);
static_assert(UBRK_CHARACTER == break_character);
static_assert(sizeof(UChar) == sizeof(char16_t));
static_assert(sizeof(UBool) == sizeof(boolean_t));

namespace {

constexpr const char* base_name = "libicuuc.so";

// A lone flag that guards no other data, so relaxed order is enough.
std::atomic<bool> absent_switch{false};

// The major version in "libicuuc.so.72.1", or -1.
int major_of(const std::string& file) {
    // Only the file's name counts, not its folder. "libicuuc.so.72.1" gives 72, as reading stops
    // at the second dot, while a bare "libicuuc.so" gives -1.
    const std::string name = std::filesystem::path(file).filename().string();
    const std::string prefix = std::string(base_name) + ".";
    if (name.compare(0, prefix.size(), prefix) != 0) return -1;
    int v = 0;
    std::size_t i = prefix.size();
    if (i >= name.size() || name[i] < '0' || name[i] > '9') return -1;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        v = v * 10 + (name[i] - '0');
        // Stops long before the int could overflow on a long run of digits.
        if (v > 100000) return -1;
    }
    return v;
}

// Follows symbolic links, since the versioned name is often only on the link's target. A path that
// can't be resolved is returned as it came.
std::string real_path(const std::string& p) {
    std::error_code ec;
    auto r = std::filesystem::canonical(p, ec);
    return ec ? p : r.string();
}

// The ICU the process already has mapped (the code-page converters link it).
std::string find_mapped() {
    std::string found;
    // The callback captures nothing, so the result travels through the data pointer. Returning 1
    // ends the walk at the first match; the main program's entry has an empty name and is passed
    // over.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            std::string name = info->dlpi_name;
            if (major_of(real_path(name)) < 0) return 0;
            *static_cast<std::string*>(data) = name;
            return 1;
        },
        &found);
    return found;
}

// The newest libicuuc.so.NN in the usual library folders.
std::string find_on_disk() {
    static const char* const folders[] = {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                                          "/usr/lib64",                "/usr/lib",              "/lib",
                                          "/usr/local/lib"};
    std::string best;
    int best_major = -1;
    for (const char* folder : folders) {
        std::error_code ec;
        // A folder that is missing or can't be read sets ec and is simply skipped.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string p = it->path().string();
            const int m = major_of(p);
            // Compares numbers, not text, so 100 beats 72. Among files of the same major the first
            // one met stays.
            if (m > best_major) {
                best_major = m;
                best = p;
            }
        }
    }
    return best;
}

// The number in the file name is only a hint: the suffix is accepted when u_getVersion exists
// under it, for example as "u_getVersion_72".
std::string suffix_for(void* handle, const std::string& path) {
    const int major = major_of(real_path(path));
    if (major >= 0) {
        const std::string s = "_" + std::to_string(major);
        if (dlsym(handle, ("u_getVersion" + s).c_str())) return s;
    }
    return std::string();  // a build that keeps the plain names
}

// Tries the copy already in the process, then the loader's own search for the unversioned name,
// then the folders. Staying with the mapped copy avoids a second ICU version beside it.
module_t load() {
    module_t m;
    std::string path = find_mapped();
    void* h = nullptr;
    if (!path.empty()) h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        h = dlopen(base_name, RTLD_NOW | RTLD_LOCAL);
        if (h) {
            link_map* lm = nullptr;
            // The loader chose the file, so its link map is asked for the real path; the major
            // version is read from that.
            path = (dlinfo(h, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name) ? lm->l_name : base_name;
        }
    }
    if (!h) {
        path = find_on_disk();
        if (!path.empty()) h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!h) return m;
    m.suffix = suffix_for(h, path);
    // An empty suffix is good only if the plain name exists. Otherwise no entry point could be
    // found, and the library is let go.
    if (m.suffix.empty() && !dlsym(h, "u_getVersion")) {
        dlclose(h);
        return m;
    }
    // Kept open for good, as the tables hold addresses inside the library.
    m.handle = h;
    m.path = real_path(path);
    return m;
}

// Looks up name + suffix; clears ok when it is missing.
template <typename F>
void bind(F& slot, const char* name, bool& ok) {
    // The ok flag is only ever cleared, so one missing name among many is remembered to the end of
    // the table. With no library, every slot becomes null.
    const module_t& m = module();
    void* p = m.loaded() ? dlsym(m.handle, (std::string(name) + m.suffix).c_str()) : nullptr;
    slot = reinterpret_cast<F>(p);
    if (!p) ok = false;
}

}  // namespace

const module_t& module() {
    static const module_t m = load();
    return m;
}

// Leaves the tables untouched, so it can be switched either way at any time, before or after they
// are made.
void force_absent(bool absent) { absent_switch.store(absent, std::memory_order_relaxed); }
bool forced_absent() { return absent_switch.load(std::memory_order_relaxed); }

// If a name is missing, the other slots may still be set, so callers go by available() and not by
// single pointers.
const text_access_t& text_access() {
    static const text_access_t r = [] {
        text_access_t t;
        bool ok = true;
        bind(t.close, "utext_close", ok);
        bind(t.open_utf8, "utext_openUTF8", ok);
        bind(t.open_uchars, "utext_openUChars", ok);
        t.found = ok;
        return t;
    }();
    return r;
}

const break_iteration_t& break_iteration() {
    static const break_iteration_t r = [] {
        break_iteration_t b;
        bool ok = true;
        bind(b.open, "ubrk_open", ok);
        bind(b.close, "ubrk_close", ok);
        bind(b.set_utext, "ubrk_setUText", ok);
        bind(b.first, "ubrk_first", ok);
        bind(b.next, "ubrk_next", ok);
        bind(b.last, "ubrk_last", ok);
        bind(b.previous, "ubrk_previous", ok);
        b.found = ok;
        return b;
    }();
    return r;
}

// A table of its own, so that a missing converter doesn't make the other tables unavailable.
const conversion_t& conversion() {
    static const conversion_t r = [] {
        conversion_t c;
        bool ok = true;
        bind(c.convert, "ucnv_convert", ok);
        c.found = ok;
        return c;
    }();
    return r;
}

const char_classes_t& char_classes() {
    static const char_classes_t r = [] {
        char_classes_t c;
        bool ok = true;
        bind(c.is_lower, "u_islower", ok);
        bind(c.is_upper, "u_isupper", ok);
        bind(c.is_title, "u_istitle", ok);
        bind(c.is_digit, "u_isdigit", ok);
        bind(c.is_alpha, "u_isalpha", ok);
        bind(c.is_alnum, "u_isalnum", ok);
        bind(c.is_xdigit, "u_isxdigit", ok);
        bind(c.is_punct, "u_ispunct", ok);
        bind(c.is_graph, "u_isgraph", ok);
        bind(c.is_blank, "u_isblank", ok);
        bind(c.is_space, "u_isspace", ok);
        bind(c.is_cntrl, "u_iscntrl", ok);
        bind(c.is_print, "u_isprint", ok);
        c.found = ok;
        return c;
    }();
    return r;
}

const normalization_t& normalization() {
    static const normalization_t r = [] {
        normalization_t n;
        bool ok = true;
        bind(n.nfc_instance, "unorm2_getNFCInstance", ok);
        bind(n.normalize, "unorm2_normalize", ok);
        n.found = ok;
        return n;
    }();
    return r;
}

}  // namespace platform::icu
