/*
 * Turns a table, a numeric id and arguments into a full path. The public functions pass through
 * create_in or create_in_work_buffer, which find the row, and expand, which joins base folder,
 * placeholder, formatted name and extension and walks the row's fallbacks. Folder names, roots and
 * a cache of computed root folders sit in one shared state behind FileLayerLock, and whatever
 * changes them must also empty that cache. InitFileNameTables has to run first, because both
 * tables are empty until then and no id is found.
 */
#include "files/file_names.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/hresult_name.h"
#include "files/work_buffer.h"
#include "olib/log_stream.h"
#include "platform/folders.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

namespace err = platform::err;
namespace hr = platform::hr;
namespace fs = std::filesystem;

// The rows of the two tables; each ends at the first negative id.
constexpr const char16_t* localized = u"";

// A fallback is another id in this table, tried with the same arguments, so the formats in a chain
// must accept the same ones. Id 8 with "door" gives sound\door.ogg if that file exists, otherwise
// sound\door.wav from row 9.
const file_name_row_t data_rows[] = {
    {0, -1, nullptr, u"%s", nullptr, -1},
    {1, -1, nullptr, u"music\\bgm%02da", u".wav", -1},
    {2, -1, nullptr, u"movie\\%s", u".avi", -1},
    {3, -1, u"doc\\", u"%s", nullptr, -1},
    {4, -1, localized, u"data\\%s", u".dat", -1},
    {5, -1, localized, u"sprite\\%s", u".spr", -1},
    {6, -1, localized, u"script\\%s", u".scb", -1},
    {7, -1, localized, u"script\\%s", u".lua", -1},
    {8, -1, nullptr, u"sound\\%s", u".ogg", 9},
    {9, -1, nullptr, u"sound\\%s", u".wav", -1},
    {10, -1, localized, u"voice\\%s", u".ogg", 11},
    {11, -1, localized, u"voice\\%s", u".wav", -1},
    {12, -1, nullptr, u"shader\\%s", u".fxo", 13},
    {13, -1, nullptr, u"shader\\%s", u".fx", -1},
    {14, -1, localized, u"articulated\\%s", u".sspj", 15},
    {15, -1, localized, u"articulated\\%s", u".bpj", -1},
    {16, -1, localized, u"model\\%s", u".model3.json", -1},
    {17, -1, localized, u"bmp\\%s", u".png", 18},
    {18, -1, localized, u"bmp\\%s", u".jpg", -1},
    {19, -1, localized, u"bmp\\effect\\%s", u".png", -1},
    {20, -1, localized, u"mesh\\%s", u".x", -1},
    {21, -1, nullptr, u"mesh\\map\\%s", u".x", -1},
    {22, -1, nullptr, u"mesh\\map\\%sway", u".x", -1},
    {23, -1, nullptr, u"mesh\\map\\%splane", u".x", -1},
    {24, -1, localized, u"mesh\\obj\\%s", u".x", -1},
    {25, -1, localized, u"mesh\\enemy\\%s", u".x", -1},
    {26, -1, nullptr, u"mesh\\effect\\%s", u".x", -1},
    {27, -1, nullptr, u"mesh\\bmd\\%s", u".bmd", -1},
    {-1, -1, nullptr, nullptr, nullptr, -1},
};

// The second column picks the base folder, so rows with the same format can still name different
// files: with argument 7, row 1 gives save\save007.dat below root 5 and row 2 the same name below
// root 3. Row 3 takes two text arguments.
const file_name_row_t user_rows[] = {
    {0, 5, nullptr, u"%s", nullptr, -1},
    {1, 5, nullptr, u"save\\save%03d", u".dat", -1},
    {2, 3, nullptr, u"save\\save%03d", u".dat", -1},
    {3, 2, nullptr, u"%s\\%s", u".tmp", -1},
    {4, 5, nullptr, u"edit\\%s", nullptr, -1},
    {5, 4, nullptr, u"%s", nullptr, -1},
    {6, 6, nullptr, u"save%03d", u".dat", -1},
    {-1, -1, nullptr, nullptr, nullptr, -1},
};

// Sizes the root cache and bounds the check in GetUserRootFolder; a new root needs a case in
// compute_root as well.
constexpr int root_count = 7;
// The terminator and the localisation placeholder count towards this, so at most 259 characters
// can follow the base folder in a work buffer.
constexpr std::size_t name_room = 260;  // characters a name may take beyond its base folder
constexpr std::u16string_view common_folder_name = u"MorwickWorks\\Common";

// Stands both for an id without a row and for a fallback that names a missing row.
constexpr hr::result_t no_row = hr::from_win32(err::internal_error);
// Used when the fixed parts (base folder, prefix, placeholder) do not fit; a formatted name or
// extension that does not fit gives format_range_error instead.
constexpr hr::result_t file_names_insufficient_buffer = hr::from_win32(err::insufficient_buffer);
// The runtime library's ERANGE and EINVAL, for a name that does not fit or
// cannot be formatted.
constexpr hr::result_t format_range_error = hr::from_win32(34);
constexpr hr::result_t format_argument_error = hr::from_win32(22);
constexpr hr::result_t name_leaves_folder = hr::from_win32(err::invalid_name);

// Read and written only with FileLayerLock held. The root folders are computed from the other
// fields, so a change to any of those makes root_cache stale.
struct naming_state_t {
    bool roots_set = false;
    bool tables_built = false;
    file_roots_t roots;
    std::u16string user_folder;
    std::u16string second_folder;
    bool second_in_saved_games = true;
    // An empty entry means not computed yet, so a root that comes out empty is computed again on
    // each request.
    std::u16string root_cache[root_count];
};

// A function-local static is constructed on first use, whatever the order in which other globals
// are initialised.
naming_state_t& state() {
    static naming_state_t s;
    return s;
}

// Fills in the default folders on first use unless SetFileNameRoots came earlier. The reference
// points into the shared state, so callers keep the lock while they use it.
const file_roots_t& roots() {
    naming_state_t& s = state();
    if (!s.roots_set) {
        s.roots = DefaultFileNameRoots();
        s.roots_set = true;
    }
    return s.roots;
}

// Leading separators dropped, one trailing separator added; empty stays empty.
std::u16string normalised_folder_name(std::u16string_view name) {
    while (!name.empty() && (name.front() == u'\\' || name.front() == u'/')) name.remove_prefix(1);
    std::u16string out(name);
    if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out.push_back(u'\\');
    return out;
}

// A folder of this system as game text with a trailing separator, with a
// game folder name below it ('\' turned to '/').
std::u16string folder_text(const fs::path& base, std::u16string_view below = {}) {
    // An empty base means the folder cannot be had and must stay empty; the separator added below
    // could otherwise turn it into an absolute path.
    if (base.empty()) return {};
    std::u16string out = platform::path::to_game(base);
    if (out.empty() || out.back() != u'/') out.push_back(u'/');
    for (char16_t c : below) out.push_back(c == u'\\' ? u'/' : c);
    return out;
}

// Roots 1, 4 and 5 depend on the user folder name and root 3 on the second folder; until
// InitFileNameTables stores those names they give the bare system folder. With the default roots,
// documents and saved games come from the same call, so roots 1 and 5 coincide.
std::u16string compute_root(std::int32_t root) {
    const naming_state_t& s = state();
    const file_roots_t& r = roots();
    switch (root) {
    case 0: return folder_text(r.program);
    case 1: return folder_text(r.documents, s.user_folder);
    case 2: return folder_text(r.temp);
    case 3: return folder_text(s.second_in_saved_games ? r.saved_games : r.documents, s.second_folder);
    case 4: return folder_text(r.local_app_data, s.user_folder);
    case 5: return folder_text(r.saved_games, s.user_folder);
    case 6: return folder_text(r.saved_games, normalised_folder_name(common_folder_name));
    default: return {};
    }
}

// Whether the last component of the path has an extension.
bool has_extension(std::u16string_view path) {
    // Both separators count because base folders are written with '/' and the row formats with
    // '\'.
    const std::size_t last_separator = path.find_last_of(u"\\/");
    const std::u16string_view name = last_separator == std::u16string_view::npos ? path : path.substr(last_separator + 1);
    // A dot anywhere in the last component counts, so "v1.2" is taken to have an extension, while
    // dots in the folders above it are ignored.
    return name.find(u'.') != std::u16string_view::npos;
}

// Text appended into a caller's buffer, always terminated.
class output_t {
public:
    // The capacity must be at least 1, since clearing writes a terminator at once; expand turns
    // zero away beforehand.
    output_t(char16_t* data, std::size_t capacity) : data_(data), capacity_(capacity) { clear(); }
    void clear() {
        length_ = 0;
        data_[0] = 0;
    }
    bool append(std::u16string_view s) {
        // The comparison keeps one unit for the terminator: with capacity 8 and length 3, four
        // more characters fit and five do not. A refused append leaves the text as it was.
        if (length_ + s.size() >= capacity_) return false;
        std::copy(s.begin(), s.end(), data_ + length_);
        length_ += s.size();
        data_[length_] = 0;
        return true;
    }
    // Formats at the end; the formatter terminates what it writes.
    platform::format_result_t format(std::u16string_view pattern, std::span<const platform::fmt_arg_t> args) {
        const platform::format_result_t r = platform::vformat_to(data_ + length_, capacity_ - length_, pattern, args);
        // After a failure the length still marks the end of the earlier text, though the formatter
        // may have written beyond it; expand clears the buffer in that case.
        if (r.ok()) length_ += r.length;
        return r;
    }
    std::u16string_view view() const { return {data_, length_}; }
    std::size_t length() const { return length_; }

private:
    // Borrowed from the caller, who keeps it alive and frees it.
    char16_t* data_;
    std::size_t capacity_;
    // Stays below capacity_, so the remaining room passed to the formatter is at least 1.
    std::size_t length_ = 0;
};

// The flag decides, not the row's root, because data rows carry -1 there.
std::u16string base_folder(const file_name_row_t& row, bool user) { return user ? GetUserRootFolder(row.root) : GetModuleFolder(); }

// Builds the name of one row at a time in the caller's buffer and stops at the first that exists
// or has no fallback. Success therefore does not prove that the file exists. Every failure past
// the two argument checks leaves an empty string.
hr::result_t expand(const file_name_table_t& table, const file_name_row_t* row, bool user, char16_t* data,
                    std::size_t capacity, std::span<const platform::fmt_arg_t> args) {
    if (!data) return hr::e_invalidarg;
    if (capacity == 0) return file_names_insufficient_buffer;
    output_t out(data, capacity);
    const auto fail = [&](hr::result_t code) {
        out.clear();
        return code;
    };
    // The last row of a fallback chain is never tested; a chain cannot be
    // longer than the table.
    for (int step = 0; step < 64; ++step) {
        // Each row starts afresh, since a fallback may differ in its folder as well as its
        // extension.
        out.clear();
        if (!out.append(base_folder(*row, user))) return fail(file_names_insufficient_buffer);
        // The pointer alone decides: any non-null prefix, whatever its text, is followed by the
        // placeholder.
        if (row->localized_prefix) {
            if (!out.append(row->localized_prefix)) return fail(file_names_insufficient_buffer);
            if (!out.append(localize_placeholder)) return fail(file_names_insufficient_buffer);
        }
        // Marks where the formatted part begins, so that the containment check covers the row's
        // format and arguments but not the base folder, which may be absolute.
        const std::size_t name_start = out.length();
        const platform::format_result_t formatted = out.format(row->format, args);
        if (!formatted.ok())
            return fail(formatted.status == platform::format_status_t::overflow ? format_range_error
                                                                                : format_argument_error);
        // A name argument must stay below the folder it is named in.
        if (!platform::path::is_contained(out.view().substr(name_start))) return fail(name_leaves_folder);
        // An extension given in the argument wins: row 17 with "icon" ends in icon.png, with
        // "icon.jpg" it stays icon.jpg.
        if (row->extension && !has_extension(out.view()) && !out.append(row->extension))
            return fail(format_range_error);
        if (row->fallback < 0 || FileExists(data)) return hr::s_ok;
        row = table.find(row->fallback);
        if (!row) return fail(no_row);
    }
    // Reached only after 64 rows, which also ends a chain that loops; the buffer then holds the
    // last name built.
    return hr::s_ok;
}

// The log lives in root 5 (user row 0), so it follows the user folder name
// and the roots. Called with the file-layer lock held.
void name_log_file() {
    // SetFileNameRoots may run before the tables exist; InitFileNameTables then names the log
    // itself.
    if (!state().tables_built) return;
    std::vector<char16_t> buffer(32768);
    std::u16string path;
    // This takes the lock a second time on the same thread. If no name can be built, path stays
    // empty and is handed on as such.
    if (!hr::failed(CreateUserFileNameTo(buffer.data(), buffer.size(), UserFileNames, 0, orvik::LOG::log_file_name)))
        path = platform::text::utf8_to_utf16(platform::path::to_native(buffer.data()).string());
    orvik::LOG::set_named_log_file(std::move(path));
}

void log_failure(hr::result_t code) {
    // The cast makes %08x print the plain bit pattern, such as 8007054f for no_row.
    DebugPrintW(u"error: CreateFileName: %08x %S", static_cast<std::uint32_t>(code), HResultName(code));
}

// Never returns the static empty text for a name that was built, and never returns its own local
// storage, so callers can test the first character for failure. An id without a row is not logged,
// a failed expansion is.
const char16_t* create_in_work_buffer(const file_name_table_t& table, std::int32_t id, bool user,
                                      std::span<const platform::fmt_arg_t> args) {
    static const char16_t empty[1] = {0};
    const std::lock_guard<std::recursive_mutex> lock(FileLayerLock());
    const file_name_row_t* row = table.find(id);
    if (!row) return empty;
    // Measured on the first row only. That is enough for the tables here: data rows share the
    // program folder, and user rows have no fallback.
    const std::size_t room = base_folder(*row, user).size() + name_room;
    const TRANS_CODE::work_buffer_t<char16_t> buffer =
        TRANS_CODE::GetWorkBufferW(static_cast<std::uint32_t>(std::min<std::size_t>(room, INT32_MAX)));
    // A buffer larger than requested does not raise the limit on the name's length, and a smaller
    // one lowers it.
    const hr::result_t code = expand(table, row, user, buffer.data, std::min(room, buffer.capacity), args);
    if (hr::failed(code)) {
        log_failure(code);
        return empty;
    }
    return buffer.data;
}

// Same path as create_in_work_buffer, but the caller's capacity is the only limit and the result
// code comes back. The row is looked up before the output is touched.
hr::result_t create_in(char16_t* output, std::size_t capacity, const file_name_table_t& table, std::int32_t id,
                       bool user, std::span<const platform::fmt_arg_t> args) {
    const std::lock_guard<std::recursive_mutex> lock(FileLayerLock());
    const file_name_row_t* row = table.find(id);
    if (!row) return no_row;
    const hr::result_t code = expand(table, row, user, output, capacity, args);
    if (hr::failed(code)) log_failure(code);
    return code;
}

}  // namespace

file_name_table_t DataFileNames;
file_name_table_t UserFileNames;

// Stores pointers, not copies, so the rows must outlive the table. With duplicate ids the first
// row wins, and null gives an empty table. The map is filled aside and swapped in, so an exception
// while filling leaves the old content.
void file_name_table_t::assign(const file_name_row_t* rows) {
    std::unordered_map<std::int32_t, const file_name_row_t*> map;
    for (const file_name_row_t* row = rows; row && row->id >= 0; ++row) map.emplace(row->id, row);
    rows_.swap(map);
}

const file_name_row_t* file_name_table_t::find(std::int32_t id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

// Must be recursive: building a user name holds it while GetUserRootFolder takes it again.
std::recursive_mutex& FileLayerLock() {
    static std::recursive_mutex lock;
    return lock;
}

file_roots_t DefaultFileNameRoots() {
    namespace folders = platform::folders;
    file_roots_t r;
    r.program = folders::program_folder();
    r.saved_games = folders::data_home();
    r.documents = folders::data_home();
    r.local_app_data = folders::cache_home();
    r.temp = folders::temp_folder();
    return r;
}

void SetFileNameRoots(const file_roots_t& r) {
    const std::lock_guard<std::recursive_mutex> lock(FileLayerLock());
    naming_state_t& s = state();
    s.roots = r;
    s.roots_set = true;
    // Has to come before the log is named, which would otherwise use a folder computed from the
    // old roots.
    for (std::u16string& cached : s.root_cache) cached.clear();
    name_log_file();
}

void InitFileNameTables(std::u16string_view user_folder_name, std::u16string_view second_folder_name,
                        bool second_in_saved_games) {
    const std::lock_guard<std::recursive_mutex> lock(FileLayerLock());
    DataFileNames.assign(data_rows);
    UserFileNames.assign(user_rows);
    naming_state_t& s = state();
    s.user_folder = normalised_folder_name(user_folder_name);
    for (std::u16string& cached : s.root_cache) cached.clear();
    // A second lock by the thread that already holds it, which only a recursive mutex allows.
    const std::lock_guard<std::recursive_mutex> again(FileLayerLock());
    s.second_folder = normalised_folder_name(second_folder_name);
    s.second_in_saved_games = second_in_saved_games;
    s.root_cache[3].clear();
    // Must precede name_log_file, which returns at once while this is false.
    s.tables_built = true;
    name_log_file();
}

std::u16string GetModuleFolder() {
    const std::lock_guard<std::recursive_mutex> lock(FileLayerLock());
    return folder_text(roots().program);
}

std::u16string GetUserRootFolder(std::int32_t root) {
    // The number becomes an array index below, so it is checked first.
    if (root < 0 || root >= root_count) return {};
    const std::lock_guard<std::recursive_mutex> lock(FileLayerLock());
    std::u16string& cached = state().root_cache[root];
    if (cached.empty()) cached = compute_root(root);
    // Returned as a copy, which stays valid when the cache is emptied later.
    return cached;
}

const char16_t* CreateFileNameV(const file_name_table_t& table, std::int32_t id,
                                std::span<const platform::fmt_arg_t> args) {
    // With false the row's root is ignored, and even a user table expands below the program
    // folder.
    return create_in_work_buffer(table, id, false, args);
}

const char16_t* CreateUserFileNameV(const file_name_table_t& table, std::int32_t id,
                                    std::span<const platform::fmt_arg_t> args) {
    return create_in_work_buffer(table, id, true, args);
}

hr::result_t CreateFileNameToV(char16_t* output, std::size_t capacity, const file_name_table_t& table,
                               std::int32_t id, std::span<const platform::fmt_arg_t> args) {
    return create_in(output, capacity, table, id, false, args);
}

hr::result_t CreateUserFileNameToV(char16_t* output, std::size_t capacity, const file_name_table_t& table,
                                   std::int32_t id, std::span<const platform::fmt_arg_t> args) {
    return create_in(output, capacity, table, id, true, args);
}

// Reuses the first candidate that is a directory, creates the first that is missing, and steps
// past those held by something else. The result has no separator added at its end, unlike the root
// folders.
std::u16string EnsureCommonFolder() {
    static std::u16string common;
    const std::lock_guard<std::recursive_mutex> lock(FileLayerLock());
    // The user folder's sibling "Common" in the local application data.
    const std::u16string user_folder = GetUserRootFolder(4);
    if (user_folder.empty()) {
        err::set_last_error(err::path_not_found);
        common.clear();
        return common;
    }
    // The first parent_path removes the trailing separator and the second the game's own folder:
    // /c/Game/ becomes /c/Game, then /c, giving /c/Common.
    const fs::path base = platform::path::to_native(user_folder).parent_path().parent_path() / "Common";
    fs::path candidate = base;
    for (unsigned counter = 1;; ++counter) {
        std::error_code ec;
        const fs::file_status status = fs::status(candidate, ec);
        // Tested before ec, because a missing path can also be reported through ec.
        if (status.type() == fs::file_type::not_found) {
            // create_directories also returns false when the directory already exists, for
            // instance made by another process since the check, so is_directory settles it.
            if (!fs::create_directories(candidate, ec) && !fs::is_directory(candidate)) {
                err::set_last_error(ec ? err::from_errno(ec.value(), candidate) : err::gen_failure);
                common.clear();
                return common;
            }
            break;
        }
        if (status.type() == fs::file_type::directory) break;
        // The first pass tries the plain name, so the pass with counter 10000 looks at Common_9999
        // and is the last.
        if (ec || counter > 9999) {
            err::set_last_error(ec ? err::from_errno(ec.value(), candidate) : err::already_exists);
            common.clear();
            return common;
        }
        // A file holds the name: try Common_1, Common_2 …
        candidate = base;
        // Appended to a fresh copy of base, so the suffixes do not pile up as _1_2.
        candidate += platform::format(std::string_view("_%u"), counter);
    }
    common = platform::path::to_game(candidate);
    return common;
}
