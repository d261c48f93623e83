/*
 * Turns a folder tree into the bytes of one archive. A tree read from disk, or one built by the
 * caller, is walked depth first into two growing buffers, directory records and compressed member
 * data; the directory is then deflated and both are joined behind the two headers. The whole
 * archive is held in memory, and failures are reported by exceptions, so no partial result is
 * returned.
 */
#include "files/pak_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "files/pak_archive.h"
#include "files/zip_block.h"

namespace orvik::pak {

namespace {

// The stream is finished before the output is sized, because deflate may hold data back until
// then.
std::vector<std::uint8_t> deflate_raw(const void* data, std::size_t n, int level) {
    _CZip zip;
    if (zip.begin_deflate(level) != Z_OK) throw std::runtime_error("deflate cannot start");
    if (zip.write(data, n) < 0 || zip.finish() != Z_STREAM_END) throw std::runtime_error("deflate failed");
    std::vector<std::uint8_t> out(zip.pending());
    zip.read(out.data(), out.size());
    return out;
}

// 0xFFFFFFFF itself still passes. Called ahead of the narrowing casts, which would otherwise drop
// the high bits silently.
void check_32(std::uint64_t v, const char* what) {
    if (v > 0xFFFFFFFFu) throw std::length_error(std::string("packed archive: ") + what + " does not fit in 32 bits");
}

// Appends the directory records of entries (depth-first pre-order) and
// their members' data.
void add_entries(const std::vector<source_entry_t>& entries, int level, std::vector<std::uint8_t>& directory,
                 std::vector<std::uint8_t>& data) {
    for (const auto& e : entries) {
        entry_t record;
        record.write_time = e.write_time;
        record.creation_time = e.write_time;
        record.access_time = e.write_time;
        if (e.folder) {
            check_32(e.children.size(), "a folder's child count");
            record.attributes = folder_attribute;
            // The child count is what tells a reader where the folder's records end, as nothing
            // marks the end in the directory.
            record.size = e.children.size();
        } else {
            const auto packed = deflate_raw(e.data.data(), e.data.size(), level);
            check_32(packed.size(), "a member's compressed size");
            record.attributes = 0x20;  // archive bit, as files carry it
            // Taken before the data is appended and counted from the start of the data area, so it
            // doesn't depend on the directory's size. Two members packing to 10 and 7 bytes get
            // offsets 0 and 10.
            record.offset = data.size();
            record.size = e.data.size();
            record.compressed = static_cast<std::uint32_t>(packed.size());
            data.insert(data.end(), packed.begin(), packed.end());
        }
        // A zero ends the name in the directory, so one inside it would make a reader take the
        // rest as the next record.
        if (e.name.empty() || e.name.find('\0') != std::string::npos)
            throw std::invalid_argument("packed archive: an entry name is empty or holds a zero byte");
        const std::size_t at = directory.size();
        directory.resize(at + entry_size);
        // The address is formed after the resize, which may move the buffer.
        write_entry(directory.data() + at, record);
        directory.insert(directory.end(), e.name.begin(), e.name.end());
        directory.push_back(0);
        // Children follow their folder's own record directly, which gives the pre-order.
        if (e.folder) add_entries(e.children, level, directory, data);
    }
}

}  // namespace

// Converts nanoseconds to 100 ns ticks and moves the epoch: one second after 1970 began is
// 10000000 ticks, giving 116444736010000000.
std::uint64_t filetime_of(std::filesystem::file_time_type time) {
    using namespace std::chrono;
    const auto since_1970 = duration_cast<nanoseconds>(file_clock::to_sys(time).time_since_epoch()).count();
    // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
    return static_cast<std::uint64_t>(since_1970 / 100 + 116444736000000000LL);
}

std::vector<source_entry_t> entries_from_folder(const std::filesystem::path& folder) {
    std::vector<source_entry_t> out;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        source_entry_t e;
        const auto u8 = item.path().filename().u8string();
        e.name.assign(reinterpret_cast<const char*>(u8.data()), u8.size());
        e.write_time = filetime_of(item.last_write_time());
        if (item.is_directory()) {
            e.folder = true;
            e.children = entries_from_folder(item.path());
        } else if (item.is_regular_file()) {
            std::ifstream in(item.path(), std::ios::binary);
            e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + item.path().string());
        } else {
            // Whatever is neither a folder nor a regular file is left out, so it isn't counted as
            // a child either.
            continue;
        }
        out.push_back(std::move(e));
    }
    // Directory iteration has no specified order; sorting by the names' bytes keeps the entry
    // order repeatable.
    std::sort(out.begin(), out.end(), [](const source_entry_t& a, const source_entry_t& b) { return a.name < b.name; });
    return out;
}

std::vector<std::uint8_t> build_archive(const std::vector<source_entry_t>& root, int level) {
    check_32(root.size(), "the root's entry count");
    std::vector<std::uint8_t> directory, data;
    add_entries(root, level, directory, data);
    check_32(directory.size(), "the directory");
    const auto packed = deflate_raw(directory.data(), directory.size(), level);
    check_32(packed.size(), "the compressed directory");

    header_t h;
    // Declares the names as UTF-8, so callers that build their own entries must supply them that
    // way.
    h.names_utf8 = 1;
    second_header_t s;
    s.root_count = static_cast<std::uint32_t>(root.size());
    s.directory_size = static_cast<std::uint32_t>(directory.size());
    s.compressed_size = static_cast<std::uint32_t>(packed.size());

    // The default offsets in both headers, 16 and 24, match these sizes, so the directory starts
    // at byte 40; if it packs to 100 bytes, the data area starts at 140.
    std::vector<std::uint8_t> out(header_size + second_header_size);
    write_header(out.data(), h);
    write_second_header(out.data() + header_size, s);
    out.reserve(out.size() + packed.size() + data.size());
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace orvik::pak
