/*
 * Mounts packed archives into one in-memory tree of folders and files, and inflates members out of
 * them on request. mount_archive checks the headers and the compressed directory, registers the
 * archive and starts a thread whose merge enters the directory into the tree, where files of the
 * same name compete by priority and then by write time. A read turns its path into a tree key,
 * copies the file's record under tree_lock_, and then works on the archive under archive_lock_.
 * Events tell waiting callers that a mount has been merged or has failed. The mount functions at
 * the end pass their work to one registry for the whole process, which also hooks itself into the
 * file layer's lookups.
 */
#include "files/pak_archive.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/little_endian.h"
#include "files/zip_block.h"
#include "platform/path.h"
#include "platform/text.h"

namespace orvik::pak {

namespace {

// Marks the priority of a folder while the merge runs; never stored.
constexpr std::int32_t ordinary_marker = 0x7FFF;
// Stands for a language folder that is neither the current one nor English: its entries are read
// past and its files are not stored.
constexpr std::int16_t skip_marker = 0x7FFE;

using namespace orvik::le;

bool pak_archive_is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string quoted_path(std::u16string_view path) { return path.empty() ? std::u16string(u"(NULL)") : std::u16string(path); }

void log_damaged(std::u16string_view path, const std::string& why) {
    DebugPrintW(u"Error: The archive cannot be mounted: %S. \"%s\"", why, quoted_path(path));
}

std::u16string name_to_wide(platform::codepage::cp_t cp, std::string_view bytes) {
    std::u16string wide;
    if (cp == platform::codepage::utf8)
        wide = platform::text::utf8_to_utf16(bytes);
    else
        platform::codepage::to_utf16(cp, bytes, wide);
    return wide;
}

}  // namespace

// Needs header_size readable bytes. Bytes 6 and 7 belong to no field and are passed over.
header_t read_header(const std::uint8_t* b) {
    header_t h;
    h.magic = get32(b);
    h.second_offset = get16(b + 4);
    h.names_utf8 = get16(b + 8);
    h.reserved = get16(b + 10);
    return h;
}

// Bytes 4 to 7 belong to no field. directory_offset counts from the start of this second header,
// not from the start of the file.
second_header_t read_second_header(const std::uint8_t* b) {
    second_header_t h;
    h.directory_offset = get32(b);
    h.root_count = get32(b + 8);
    h.directory_size = get32(b + 12);
    h.compressed_size = get32(b + 16);
    return h;
}

// The fields follow each other without padding and end at byte 52, which leaves the 64-bit times
// at 28, 36 and 44 unaligned; get64 puts them together byte by byte. The entry's name comes after
// the record, closed by a zero.
entry_t read_entry(const std::uint8_t* b) {
    entry_t e;
    e.offset = get64(b);
    e.size = get64(b + 8);
    e.compressed = get32(b + 16);
    e.kept = get32(b + 20);
    e.attributes = get32(b + 24);
    e.creation_time = get64(b + 28);
    e.access_time = get64(b + 36);
    e.write_time = get64(b + 44);
    return e;
}

void write_header(std::uint8_t* b, const header_t& h) {
    // Cleared first so that the bytes belonging to no field are written as zeros and not as
    // leftovers of the buffer.
    std::memset(b, 0, header_size);
    put32(b, h.magic);
    put16(b + 4, h.second_offset);
    put16(b + 8, h.names_utf8);
    put16(b + 10, h.reserved);
}

void write_second_header(std::uint8_t* b, const second_header_t& h) {
    std::memset(b, 0, second_header_size);
    put32(b, h.directory_offset);
    put32(b + 8, h.root_count);
    put32(b + 12, h.directory_size);
    put32(b + 16, h.compressed_size);
}

// Needs no clearing beforehand, because the fields cover bytes 0 to 51 without a gap.
void write_entry(std::uint8_t* b, const entry_t& e) {
    put64(b, e.offset);
    put64(b + 8, e.size);
    put32(b + 16, e.compressed);
    put32(b + 20, e.kept);
    put32(b + 24, e.attributes);
    put64(b + 28, e.creation_time);
    put64(b + 36, e.access_time);
    put64(b + 44, e.write_time);
}

// Both the names entered in the tree and the keys looked up pass through here, and the two must
// fold alike or a lookup misses. Only ASCII letters are folded.
std::u16string fold_name(std::u16string_view name) { return platform::text::to_lower_ascii(name); }

// Walks the whole directory without building anything, so that merge can rely on its shape. The
// entries are in preorder: a folder is followed directly by its children, as many as its
// child_count says. why may be null.
bool check_directory(const std::uint8_t* directory, std::size_t size, std::uint32_t root_count, std::uint64_t data_size,
                     std::string* why) {
    auto fault = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    // Entries still to read at each open level.
    std::vector<std::uint32_t> open{root_count};
    std::size_t pos = 0;
    // With two root entries, a folder of one child and then a file, open goes from {2} to {1, 1}
    // at the folder, to {1, 0} at the child, back to {1} and to {0} at the file. The walk is over
    // when the root's count is popped too.
    while (!open.empty()) {
        if (open.back() == 0) {
            open.pop_back();
            continue;
        }
        --open.back();
        // pos does not pass size, so the subtraction cannot wrap, whereas a sum of pos and
        // entry_size could in principle.
        if (size - pos < entry_size) return fault("the directory ends inside an entry");
        const entry_t e = read_entry(directory + pos);
        pos += entry_size;
        const void* zero = std::memchr(directory + pos, 0, size - pos);
        if (!zero) return fault("an entry name runs past the directory");
        // Continues right behind the zero that closes the name.
        pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - directory) + 1;
        if (e.is_folder()) {
            // open holds the root level too: its size is the depth of the folder's children.
            if (open.size() > max_folder_depth) return fault("its folders nest too deep");
            open.push_back(e.child_count());
        } else if (e.offset > data_size || e.compressed > data_size - e.offset) {
            // The test above subtracts instead of adding, as offset plus length could overflow 64
            // bits. With 100 bytes of data, offset 90 and length 20 are refused because 20 is more
            // than the remaining 10.
            return fault("a member's data lies outside the archive");
        } else if (static_cast<std::uint32_t>(e.size) > zip::max_inflated_size(e.compressed)) {
            return fault("a member states more than its data can hold");
        }
    }
    return true;
}

// Takes the tree apart with a list instead of recursion. The default destructor would call itself
// once per nested level and use stack in proportion to the depth.
folder_t::~folder_t() {
    std::vector<std::unique_ptr<folder_t>> pending;
    auto detach = [&pending](folder_t& folder) {
        for (auto& [name, node] : folder.entries)
            if (auto* child = std::get_if<std::unique_ptr<folder_t>>(&node.value); child && *child)
                pending.push_back(std::move(*child));
    };
    detach(*this);
    while (!pending.empty()) {
        // Taken out of the list before detach runs, because detach appends to the same list and
        // may move its storage.
        std::unique_ptr<folder_t> folder = std::move(pending.back());
        pending.pop_back();
        detach(*folder);
        // folder goes here with no folders left below it.
    }
}

// ---- registry ------------------------------------------------------------------

struct registry_t::job_t {
    // The position in archives_, known once the archive is registered. Each file node carries it,
    // so that a reader can get from the tree to the open file.
    std::uint16_t archive = 0;
    platform::codepage::cp_t code_page = platform::codepage::utf8;
    std::u16string path;
    // The inflated directory, which belongs to the job. merge therefore works without the archive
    // and without archive_lock_.
    std::vector<std::uint8_t> directory;
    std::uint32_t root_count = 0;
    // Not owned: it lies in events_ or with the caller, and has to outlive the merge that sets it.
    platform::event_t* event = nullptr;
    std::u16string language;  // folded
};

// One buffer serves the member reads of all archives, which is possible because inflate_member
// holds archive_lock_ from start to end.
registry_t::registry_t() : read_buffer_(new std::uint8_t[read_chunk]) {}

registry_t::~registry_t() {
    clear();
    // The hooks hold a pointer to this registry, so they are taken out before its members go.
    if (lookup_installed_) SetArchiveHooks({});
}

void registry_t::install_lookup() {
    archive_hooks_t hooks;
    // The lambdas capture this, so the registry must stay at its address while the hooks are
    // installed. A null info asks merely whether the member exists.
    hooks.find = [this](std::u16string_view relative, FileInfo* info) {
        member_info_t member;
        if (!find(relative, &member)) return false;
        if (info) {
            info->name = std::move(member.name);
            info->size = member.size;
            info->last_write_time = member.write_time;
        }
        return true;
    };
    hooks.read = [this](std::u16string_view relative, std::uint32_t limit, std::vector<std::uint8_t>& out) {
        return load_member(relative, limit, out);
    };
    SetArchiveHooks(std::move(hooks));
    lookup_installed_ = true;
}

std::size_t registry_t::archive_count() const {
    std::lock_guard lock(archive_lock_);
    return archives_.size();
}

std::vector<mount_failure_t> registry_t::failures() const {
    std::lock_guard lock(archive_lock_);
    return failures_;
}

// Returns 1 if each matching archive was accepted, and 0 if one failed or there was none to mount.
// An accepted archive may still be merging; wait_mounted tells when the merges are done.
int registry_t::mount_archives(std::u16string_view pattern) {
    std::size_t cut = pattern.size();
    while (cut > 0 && !pak_archive_is_separator(pattern[cut - 1])) --cut;
    // The separator stays with the folder, so "data\*.pak" splits into "data\" and "*.pak", and
    // folder + name is a full path again. A pattern with no folder part mounts nothing.
    const std::u16string folder(pattern.substr(0, cut));
    const std::u16string_view file_pattern = pattern.substr(cut);
    if (folder.empty() || file_pattern.empty()) return 0;
    const auto resolved = platform::path::resolve_absolute(folder);
    if (!resolved.found()) return 0;

    std::vector<std::u16string> names;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives an iterator already at its end, so names
    // stays empty and the result is 0.
    for (const auto& entry : std::filesystem::directory_iterator(resolved.path, ec)) {
        std::error_code type_ec;
        if (!entry.is_regular_file(type_ec)) continue;
        // u8string gives UTF-8 whatever the native encoding of paths is.
        const auto u8 = entry.path().filename().u8string();
        std::u16string name = platform::text::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
        if (MatchWildcard(file_pattern, name)) names.push_back(std::move(name));
    }
    if (names.empty()) return 0;
    // The order the archives are listed in decides nothing but ties of equal times.
    std::sort(names.begin(), names.end());

    int result = 1;
    for (const auto& name : names) {
        platform::event_t* event;
        {
            // events_ holds pointers, so the event keeps its address when the vector grows. The
            // lock is let go before mount_archive, which takes it itself.
            std::lock_guard lock(archive_lock_);
            events_.push_back(std::make_unique<platform::event_t>(true, false));
            event = events_.back().get();
        }
        // A damaged archive does not keep the others from mounting.
        if (!mount_archive(folder + name, event)) result = 0;
    }
    return result;
}

// Returns 1 once the archive is registered. Without an event the merge has also finished by then;
// with one, the members can be found only after the event is set.
int registry_t::mount_archive(std::u16string_view path, platform::event_t* event) {
    // Sets the event on failure as well; otherwise a caller waiting for all archives would sit out
    // the timeout because of one damaged file.
    auto fail = [this, event](std::u16string_view p, const std::string& why) {
        log_damaged(p, why);
        {
            std::lock_guard lock(archive_lock_);
            failures_.push_back({std::u16string(p), why});
        }
        if (event) event->set();
        return 0;
    };

    auto archive = std::make_unique<archive_t>();
    archive->path = std::u16string(path);
    if (!archive->file.open(path, CFILE::generic_read, CFILE::share_read, CFILE::open_existing,
                            CFILE::flag_random_access | CFILE::attribute_normal))
        return fail(path, "it cannot be opened");
    std::error_code ec;
    archive->file_size = std::filesystem::file_size(archive->file.native_path(), ec);
    if (ec) return fail(path, "its size cannot be read");

    // An empty file mounts as an archive without entries; a header cut
    // short is damage like any other.
    std::uint8_t head[header_size];
    // Filled with a default header first, so that an empty file, for which nothing is read, passes
    // through the same checks as any other.
    write_header(head, header_t{});
    std::uint32_t n = 0;
    if (archive->file_size != 0) {
        if (!archive->file.read(head, header_size, &n)) return fail(path, "its header cannot be read");
        if (n != header_size) return fail(path, "its header is cut short");
    }
    archive->header = read_header(head);
    if (archive->header.magic != magic || archive->header.reserved != 0) return fail(path, "it is not a packed archive");

    std::uint8_t second[second_header_size];
    write_second_header(second, second_header_t{});
    if (archive->file_size != 0) {
        n = 0;
        if (!archive->file.seek(archive->header.second_offset) || !archive->file.read(second, second_header_size, &n))
            return fail(path, "its second header cannot be read");
        if (n != second_header_size) return fail(path, "its second header is cut short");
    }
    archive->second = read_second_header(second);
    const second_header_t& s = archive->second;

    // Widened before the addition, since a 16-bit and a 32-bit offset together can exceed 32 bits.
    // With the second header at 64, a directory offset of 20 and 300 compressed bytes, the
    // directory begins at 84 and the member data at 384.
    const std::uint64_t directory_at = std::uint64_t{archive->header.second_offset} + s.directory_offset;
    archive->data_start = directory_at + s.compressed_size;

    auto job = std::make_unique<job_t>();
    job->code_page = archive->header.names_utf8 ? platform::codepage::utf8 : platform::codepage::thread_ansi();
    job->path = archive->path;
    job->root_count = s.root_count;
    job->event = event;
    // Fixed at mount time: a later change of the overlay folder does not affect a merge already
    // under way.
    job->language = fold_name(GetOverlayLanguageFolder());

    // When both are zero there is nothing to inflate, and the job keeps an empty directory that
    // merge leaves at once.
    if (s.root_count != 0 || s.compressed_size != 0) {
        // Comes before the allocation, so the buffer for the packed directory cannot be larger
        // than the file itself.
        if (archive->data_start > archive->file_size) return fail(path, "its directory lies outside the file");
        if (s.directory_size > zip::max_inflated_size(s.compressed_size))
            return fail(path, "its directory size is impossible");
        std::vector<std::uint8_t> packed;
        try {
            packed.resize(s.compressed_size);
        } catch (const std::bad_alloc&) {
            return fail(path, "no memory for its directory");
        }
        n = 0;
        if (!archive->file.seek(directory_at) || !archive->file.read(packed.data(), s.compressed_size, &n) || n != s.compressed_size)
            return fail(path, "its directory cannot be read");
        // The directory buffer grows with what inflates, not with what the header states.
        zip::inflater_t inflater(s.directory_size);
        const int r = inflater.feed(packed.data(), packed.size(), true);
        // Both conditions are needed: the stream has to reach its end, and it has to give
        // precisely the number of bytes the second header states.
        if (r != Z_STREAM_END || inflater.produced() != s.directory_size) return fail(path, "its directory does not inflate");
        job->directory = inflater.take();
        std::string why;
        // The subtraction cannot wrap, because data_start was held against file_size above. The
        // difference is the room in which members' data must lie.
        if (!check_directory(job->directory.data(), job->directory.size(), s.root_count, archive->file_size - archive->data_start, &why))
            return fail(path, why);
    }

    {
        std::lock_guard lock(archive_lock_);
        if (archives_.size() > std::numeric_limits<std::uint16_t>::max()) {
            archive.reset();
            return fail(path, "too many archives");
        }
        // Registered before the merge starts, since a reader may follow a node's index as soon as
        // the node is in the tree. Single archives are not removed, so an index keeps its meaning
        // until clear.
        archives_.push_back(std::move(archive));
        job->archive = static_cast<std::uint16_t>(archives_.size() - 1);
    }

    // Passed as a raw pointer so that it is still at hand if the thread cannot be created. run
    // takes ownership of it on either way.
    job_t* raw = job.release();
    auto run = [this](job_t* j) {
        std::unique_ptr<job_t> owned(j);
        {
            std::lock_guard lock(tree_lock_);
            merge(*owned);
        }
        // Set after the tree lock is released, so a thread woken by it finds the archive's entries
        // complete and is not held up by that lock.
        if (owned->event) owned->event->set();
    };
    try {
        std::thread thread(run, raw);
        // With an event the thread runs on and is kept for join_threads. Without one the caller
        // has nothing to wait on, so the merge is awaited here.
        if (event) {
            std::lock_guard lock(threads_lock_);
            threads_.push_back(std::move(thread));
        } else {
            thread.join();
        }
    } catch (const std::system_error&) {
        // No thread to be had: the merge runs here instead.
        run(raw);
    }
    return 1;
}

// Enters one checked directory into the shared tree; the caller holds tree_lock_. The walk is the
// same preorder walk as in check_directory, but each frame also knows the tree folder that takes
// its entries, their priority, and whether its files are skipped.
void registry_t::merge(job_t& job) {
    struct frame_t {
        folder_t* target;
        std::uint32_t remaining;
        std::int32_t priority;
        std::uint32_t depth;
        bool skip;
    };
    const std::u16string english = fold_name(english_folder);
    const std::u16string adult = fold_name(adult_folder);
    // If English is the current language, its folder already ranks as the language folder and must
    // not be ranked a second time as the fallback.
    const bool english_current = job.language == english;

    const std::uint8_t* dir = job.directory.data();
    const std::size_t size = job.directory.size();
    std::size_t pos = 0;
    // Files outside overlay folders get the root frame's priority 0.
    std::vector<frame_t> stack{{&root_, job.root_count, 0, 0, false}};
    while (!stack.empty()) {
        frame_t& f = stack.back();
        if (f.remaining == 0) {
            stack.pop_back();
            continue;
        }
        // Counted down while f is still good; the pushes further below may move the stack's
        // storage.
        --f.remaining;
        // The directory was checked at mount time; these guards only keep a
        // change of that check from ever reading past the buffer.
        if (size - pos < entry_size) return;
        const entry_t e = read_entry(dir + pos);
        pos += entry_size;
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(dir + pos, 0, size - pos));
        if (!zero) return;
        const std::string_view raw(reinterpret_cast<const char*>(dir + pos), static_cast<std::size_t>(zero - (dir + pos)));
        pos = static_cast<std::size_t>(zero - dir) + 1;
        std::u16string name = fold_name(name_to_wide(job.code_page, raw));

        // Copies: pushing below may move the frame.
        folder_t* target = f.target;
        const std::int32_t priority = f.priority;
        const std::uint32_t depth = f.depth;
        const bool skip = f.skip;

        if (!e.is_folder()) {
            // Skipped only at this point, after the record and its name have been consumed, so
            // that the walk stays in step with the directory.
            if (skip) continue;
            file_value_t file{e.offset, e.size, e.compressed, e.kept, e.write_time, static_cast<std::int16_t>(priority)};
            auto [it, inserted] = target->entries.try_emplace(name);
            node_t& node = it->second;
            if (inserted || std::holds_alternative<std::monostate>(node.value)) {
                node.name = std::move(name);
                node.value = file;
                node.archive = job.archive;
            } else if (node.folder()) {
                // The folder stays and the file is dropped. In the opposite order the folder
                // replaces the file further below, so a folder wins over a file of the same name
                // whichever is merged first.
                DebugPrintW(u"Error: You are attempting to overwrite the directory with a file. \"%s\"", quoted_path(job.path));
            } else {
                const file_value_t& old = *node.file();
                // The lower priority number wins whatever the times are. Between equal priorities
                // the later write time wins, and with equal times too the entry already present
                // stays.
                if (file.priority < old.priority || (file.priority == old.priority && old.write_time < file.write_time)) {
                    node.value = file;
                    // Has to change together with the value, because the file's offset means
                    // something only in its own archive.
                    node.archive = job.archive;
                }
            }
            continue;
        }

        std::int32_t p = ordinary_marker;
        // Language folders count only at the top of an archive; deeper down, a name beginning with
        // "lang_" is an ordinary folder. The name is already folded, as are the names it is
        // compared with.
        if (depth == 0 && name.compare(0, 5, u"lang_") == 0) {
            if (name == job.language)
                p = priority_language;
            else if (name == english && !english_current)
                p = priority_english;
            else
                p = skip_marker;
        } else if (depth == 0 && name == adult) {
            p = priority_adult;
        } else if (depth == 1 && (priority == priority_language || priority == priority_english) && name == adult) {
            // Inside the current or the English language folder, the adult folder has a rank of
            // its own, which depends on the language around it.
            p = priority == priority_language ? priority_language_adult : priority_english_adult;
        }

        // With "lang_de" current, the archive's "lang_de\data\a.txt" enters the tree as
        // "data\a.txt" with the priority of the language. It thereby competes with a plain
        // "data\a.txt", and lookups need to know nothing about languages.
        if (p == skip_marker) {
            // Even a skipped folder gets a frame, since its children stand next in the directory
            // and have to be read past.
            stack.push_back({target, e.child_count(), skip_marker, depth + 1, true});
        } else if (p != ordinary_marker) {
            // An overlay folder is not entered in the table: its content joins the level it is in.
            stack.push_back({target, e.child_count(), p, depth + 1, skip});
        } else {
            auto [it, inserted] = target->entries.try_emplace(name);
            node_t& node = it->second;
            if (inserted) node.name = name;
            if (node.file()) {
                DebugPrintW(u"Error: You are attempting to overwrite a file in the directory. \"%s\"", quoted_path(job.path));
                node.value = std::monostate{};
            }
            // A folder already there is used again, which is how the contents of several archives
            // come together in one.
            if (!node.folder()) {
                node.value = std::make_unique<folder_t>();
                node.archive = job.archive;
            }
            // The priority is handed down, so files at any depth below an overlay folder keep its
            // rank.
            stack.push_back({node.folder(), e.child_count(), priority, depth + 1, skip});
        }
    }
}

std::vector<platform::event_t*> registry_t::events() const {
    std::lock_guard lock(archive_lock_);
    std::vector<platform::event_t*> out;
    for (const auto& e : events_) out.push_back(e.get());
    return out;
}

// Waits on a copy of the list, so archive_lock_ is free during the wait and mounts can go on. It
// covers the archives mounted by pattern; an event given to mount_archive directly is its caller's
// to wait on.
bool registry_t::wait_mounted(std::uint32_t timeout_ms) const {
    const auto list = events();
    // The platform's wait takes any number of events, so every archive is
    // waited for however many there are.
    return platform::wait_all(std::span<platform::event_t* const>(list), timeout_ms);
}

// With the program in "C:\Game\", the path "C:/Game/Data/A.txt" becomes "data\a.txt". A relative
// path is merely folded, given backslashes and freed of leading ones.
std::u16string registry_t::tree_key(std::u16string_view path) {
    // Made before the tree lock is taken: the program folder is read under
    // the file layer's own lock, and a thread holding that lock may be
    // waiting for the tree.
    std::u16string p = fold_name(path);
    std::replace(p.begin(), p.end(), u'/', u'\\');
    std::u16string base = fold_name(GetModuleFolder());
    std::replace(base.begin(), base.end(), u'/', u'\\');
    std::u16string_view rest = p;
    if (!base.empty() && rest.substr(0, base.size()) == base) rest.remove_prefix(base.size());
    while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
    return std::u16string(rest);
}

// The caller must hold tree_lock_, and may use the returned pointer only while holding it.
// Wildcards work in the last part of the key; the folders before it must match exactly.
const node_t* registry_t::find_node(std::u16string_view key) const {
    std::u16string_view rest = key;
    const folder_t* folder = &root_;
    std::size_t cut;
    while ((cut = rest.find(u'\\')) != std::u16string_view::npos) {
        const auto it = folder->entries.find(std::u16string(rest.substr(0, cut)));
        if (it == folder->entries.end() || !it->second.folder()) return nullptr;
        folder = it->second.folder();
        rest.remove_prefix(cut + 1);
    }
    const node_t* node = nullptr;
    if (rest.find_first_of(u"?*") == std::u16string_view::npos) {
        const auto it = folder->entries.find(std::u16string(rest));
        if (it != folder->entries.end()) node = &it->second;
    } else {
        // The first match in name order, so the answer does not depend on
        // the order the archives were merged in.
        for (const auto& [name, entry] : folder->entries) {
            const bool has_dot = name.find(u'.') != std::u16string::npos;
            // A name without a dot is matched as if it ended in one, so "*.*" also finds "readme".
            if (!MatchWildcard(rest, has_dot ? name : name + u".")) continue;
            if (!node || name < node->name) node = &entry;
        }
    }
    // Members are files: if the node found is a folder, the answer is the same as for no node at
    // all.
    return node && node->file() ? node : nullptr;
}

bool registry_t::find(std::u16string_view path, member_info_t* info) const {
    const std::u16string key = tree_key(path);
    std::lock_guard lock(tree_lock_);
    const node_t* node = find_node(key);
    if (!node) return false;
    if (info) {
        info->name = node->name;
        info->size = node->file()->size;
        info->write_time = node->file()->write_time;
    }
    return true;
}

// Copies the record and the archive's index, so that the tree lock is free again before the file
// is read and a large member does not hold up other lookups.
bool registry_t::find_member(std::u16string_view path, file_value_t& file, std::uint16_t& index) const {
    const std::u16string key = tree_key(path);
    std::lock_guard lock(tree_lock_);
    const node_t* node = find_node(key);
    if (!node) return false;
    file = *node->file();
    index = node->archive;
    return true;
}

// A null buffer asks for the size alone. For a member of 1000 bytes and a capacity of 100, the
// first 100 bytes are delivered and *size is 100. After a failure *size is 0, but the buffer may
// have been written to.
bool registry_t::read_member(std::u16string_view path, void* buffer, std::uint32_t capacity, std::uint32_t* size) {
    if (size) *size = 0;
    file_value_t file;
    std::uint16_t index;
    if (!find_member(path, file, index)) return false;
    const auto member_size = static_cast<std::uint32_t>(file.size);
    if (!buffer) {
        if (size) *size = member_size;
        return true;
    }
    const std::uint32_t n = std::min(capacity, member_size);
    zip::inflater_t out(buffer, n);
    if (!inflate_member(path, file, index, out, n)) return false;
    if (size) *size = n;
    return true;
}

// Reads at most limit bytes. out is emptied first and filled only on success, so a failed read
// leaves it empty.
bool registry_t::load_member(std::u16string_view path, std::uint32_t limit, std::vector<std::uint8_t>& out) {
    out.clear();
    file_value_t file;
    std::uint16_t index;
    if (!find_member(path, file, index)) return false;
    const std::uint32_t n = std::min(limit, static_cast<std::uint32_t>(file.size));
    zip::inflater_t inflater(n);
    if (!inflate_member(path, file, index, inflater, n)) return false;
    out = inflater.take();
    return true;
}

bool registry_t::inflate_member(std::u16string_view path, const file_value_t& file, std::uint16_t index,
                                zip::inflater_t& out, std::uint32_t wanted) {
    // Held for the whole read, because the position in the file and read_buffer_ are shared by all
    // readers.
    std::lock_guard lock(archive_lock_);
    // clear may have run between the lookup and this point, leaving an index beyond the end.
    if (index >= archives_.size()) return false;
    archive_t& archive = *archives_[index];
    // Read whole, the member's stream must end at its stated size: one that
    // inflates to more is as damaged as one that inflates to less. A part
    // read stops once it is full and does not inflate the rest.
    const bool whole = wanted == file.size;
    if (whole) out.expect_end_at_limit();
    // A part read of nothing is done at once, and so is an empty member without data. An empty
    // member that does have compressed bytes is still inflated, to see that its stream ends at
    // zero.
    if (wanted == 0 && (!whole || file.compressed == 0)) return true;
    auto damaged = [&](const char* why) {
        DebugPrintW(u"Error: The archive member %s %S. \"%s\"", path, why, quoted_path(archive.path));
        return false;
    };
    // A member's offset counts from the end of the compressed directory, not from the start of the
    // file.
    if (!archive.file.seek(archive.data_start + file.offset)) return damaged("cannot be read");
    std::uint32_t left = file.compressed;
    int r = Z_OK;
    // Stops as soon as the output is full: a short read of a large member
    // does not inflate the rest.
    while (r == Z_OK) {
        // A member of two and a half chunks is read as a whole chunk, another whole one and the
        // half. With the half, left reaches 0 and feed learns that no input follows.
        const std::uint32_t chunk = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(read_chunk));
        std::uint32_t got = 0;
        if (!archive.file.read(read_buffer_.get(), chunk, &got) || got != chunk) return damaged("cannot be read");
        left -= chunk;
        r = out.feed(read_buffer_.get(), chunk, left == 0);
    }
    // Damaged or short data never passes for the bytes asked for.
    if (out.produced() != wanted || (whole && r != Z_STREAM_END)) return damaged("is damaged");
    return true;
}

void registry_t::join_threads() {
    // The list is swapped out under the lock and joined without it, so a mount that wants to add
    // its thread is not blocked for the length of a merge.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threads_lock_);
        threads.swap(threads_);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

void registry_t::clear() {
    // Joined before the locks are taken: a running merge needs tree_lock_, so waiting for it with
    // that lock held would not end. It also keeps an outstanding merge from adding nodes whose
    // archive is gone.
    join_threads();
    // Both tables go under both locks, since the nodes refer to the archives by index. The tree
    // lock is taken first; code that ever needs the two together must keep to that order.
    std::lock_guard tree(tree_lock_);
    std::lock_guard archives(archive_lock_);
    // events_ is left as it is, so pointers handed out by events() remain valid.
    root_.entries.clear();
    archives_.clear();
    failures_.clear();
}

registry_t& ArchiveRegistry() {
    // The outer static ties the installation of the hooks to the once-only initialisation: the
    // first caller builds the registry and hooks it in, and other threads wait until both are
    // done.
    static registry_t& registry = [] () -> registry_t& {
        static registry_t r;
        r.install_lookup();
        return r;
    }();
    return registry;
}

}  // namespace orvik::pak

int MountArchives(std::u16string_view pattern) { return orvik::pak::ArchiveRegistry().mount_archives(pattern); }

int MountArchive(std::u16string_view path, platform::event_t* event) { return orvik::pak::ArchiveRegistry().mount_archive(path, event); }

void ClearArchives() { orvik::pak::ArchiveRegistry().clear(); }

bool ArchivesMounted(std::uint32_t timeout_ms) { return orvik::pak::ArchiveRegistry().wait_mounted(timeout_ms); }

std::vector<orvik::pak::mount_failure_t> ArchiveMountFailures() { return orvik::pak::ArchiveRegistry().failures(); }

namespace TRANS_CODE {

result_t ToWideBuffer(cp_t code_page, const char* text, char16_t (&buffer)[wide_buffer_size]) {
    // A null text is treated as an empty one. The length leaves out the closing zero.
    const int length = text ? static_cast<int>(std::strlen(text)) : 0;
    return MultiToWide(code_page, text ? text : "", length, nullptr, buffer, wide_buffer_size);
}

}  // namespace TRANS_CODE
