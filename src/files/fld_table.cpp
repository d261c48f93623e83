/*
 * Turns the bytes of a record-table file into a pointer range over its records, and builds such
 * files. load reads the file and hands it to load_bytes, which tests the header step by step and
 * returns at the first error, so later reads can rely on earlier tests. The records stay in the
 * file's buffer, which the result owns and fld_t then works on in place. make_file writes the two
 * headed layouts that load_bytes reads.
 */
#include "files/fld_table.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "files/file_names.h"
#include "files/little_endian.h"
#include "olib/log_stream.h"
#include "platform/text.h"

namespace orvik {

namespace {

// The reader's source name and lines, as the game's log has always shown them.
constexpr const char* source_path = "olib\\odlFLD";
// Fixed numbers rather than __LINE__, so edits to this file leave the logged positions as they
// are.
constexpr int line_format = 139;
constexpr int line_file_size = 144;
constexpr int line_header_size = 164;
constexpr int line_element_size = 172;
constexpr int line_element_count = 177;
constexpr int line_version = 185;

using le::get32;
using le::put32;

std::u16string number(long long v) { return platform::text::from_int(v); }

void report(int line, LOG::level_t level, const std::u16string& message) { LOG::write_line(source_path, line, level, message); }

}  // namespace

namespace FLD {

loaded_t load(std::u16string_view base_name, bool header, std::size_t record_size) {
    const std::u16string name(base_name);
    const char16_t* path = CreateFileName(DataFileNames, 4, name);
    return load_bytes(load_named_file(path), base_name, header, record_size);
}

loaded_t load_bytes(file_data_t file, std::u16string_view base_name, bool header, std::size_t record_size) {
    loaded_t result;
    // A zero record size must stop here, since the counts below divide by it. Nothing is logged
    // for these cases.
    if (!file || file.size == 0 || record_size == 0) return result;
    const std::u16string name(base_name);
    const std::uint8_t* bytes = file.data.get();
    const std::size_t size = file.size;
    // Sizes in the lines are the game's 32-bit numbers.
    const auto read_size = static_cast<std::int32_t>(size);
    std::size_t offset = 0;
    // Without a header a last partial record is dropped silently: 50 bytes of 12-byte records give
    // 4, with 2 bytes unused.
    std::size_t count = size / record_size;

    if (header) {
        if (size < header0_size) {
            report(line_format, LOG::level_t::error, u"unknown file format. " + name);
            return result;
        }
        const std::uint32_t file_size = get32(bytes + 4);
        // The field counts the whole file, header included, so a truncated file is refused before
        // its records are used.
        if (file_size != size) {
            report(line_file_size, LOG::level_t::error,
                   u"file size. read size:" + number(read_size) + u" wrote size:" + number(file_size) + u" " + name);
            return result;
        }
        if (std::memcmp(bytes, "FLD0", 4) == 0) {
            offset = header0_size;
            count = (size - header0_size) / record_size;
            // Version 0 states no record size: records that do not fill the
            // file exactly are read with the wrong size, and every one would
            // be misaligned.
            if ((size - header0_size) % record_size != 0) {
                report(line_element_size, LOG::level_t::error,
                       u"element size. request size:" + number(static_cast<long long>(record_size)) + u" read size:" +
                           number(static_cast<std::int32_t>(size - header0_size)) + u" " + name);
                return result;
            }
        } else if (std::memcmp(bytes, "FLD1", 4) == 0) {
            // So far only 8 bytes are known to exist; the fields at offsets 8 and 12 need all 16.
            if (size < header1_size) {
                report(line_header_size, LOG::level_t::error,
                       u"header size. read size:" + number(read_size) + u" header size:" + number(header1_size) + u" " + name);
                return result;
            }
            offset = header1_size;
            count = (size - header1_size) / record_size;
            const std::uint32_t recorded_size = get32(bytes + 8);
            // When not even one record fits, a differing size does not matter, as the result is
            // empty anyway.
            if (recorded_size != record_size && count != 0) {
                report(line_element_size, LOG::level_t::error,
                       u"element size. request size:" + number(static_cast<long long>(record_size)) + u" recorded size:" +
                           number(recorded_size) + u" " + name);
                return result;
            }
            const std::uint32_t recorded_count = get32(bytes + 12);
            if (recorded_count != count) {
                report(line_element_count, LOG::level_t::warning,
                       u"element count. read count:" + number(static_cast<std::int32_t>(count)) + u" recorded count:" +
                           number(static_cast<std::int32_t>(recorded_count)) + u" " + name);
                // The smaller count wins, so the range never passes the buffer's end: with 5
                // records present, a recorded 3 gives 3 and a recorded 9 gives 5.
                count = std::min<std::size_t>(count, recorded_count);
            }
        } else {
            report(line_version, LOG::level_t::error, u"unknown file version. " + name);
            return result;
        }
    }
    if (count == 0) return result;
    // The pointers are taken from the buffer's new owner, so they are good for as long as that
    // buffer is kept.
    result.buffer = std::move(file);
    result.first = result.buffer.data.get() + offset;
    result.last = result.first + count * record_size;
    return result;
}

std::vector<std::uint8_t> make_file(int version, std::uint32_t record_size, const void* records, std::uint32_t count) {
    const std::size_t head = version == 0 ? header0_size : header1_size;
    const std::size_t body = static_cast<std::size_t>(record_size) * count;
    // The size field has 32 bits and could not state a larger length. Version 1 with 3 records of
    // 12 bytes needs 16 + 36 = 52.
    if (head + body > 0xFFFFFFFFu) throw std::length_error("FLD::make_file: a record table holds less than 4 GiB");
    std::vector<std::uint8_t> file(head + body);
    std::memcpy(file.data(), version == 0 ? "FLD0" : "FLD1", 4);
    put32(file.data() + 4, static_cast<std::uint32_t>(file.size()));
    if (version != 0) {
        put32(file.data() + 8, record_size);
        put32(file.data() + 12, count);
    }
    // With no records the pointer is not read, so it may be null.
    if (body) std::memcpy(file.data() + head, records, body);
    return file;
}

}  // namespace FLD

}  // namespace orvik
