/*
 * Packs data into ZF blocks with raw deflate, unpacks it again, and saves or loads such blocks as
 * files. _CZip owns one zlib stream: a caller either points the stream at its own memory and calls
 * run, or uses write, finish and read, where output passes from the work buffer into a queue.
 * inflater_t builds on a _CZip without a work buffer and steers the output into a growing or
 * caller-owned buffer that stops at a limit. ByteToZip takes the direct path and ZipToByte the
 * inflater. The classes report zlib codes, while the free functions turn failure into an empty
 * optional or 0.
 */
#include "files/zip_block.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "files/file_lookup.h"
#include "files/little_endian.h"
#include "files/save_file.h"
#include "olib/log_stream.h"
#include "platform/error.h"

namespace {

// The size decides how many rounds drive needs, not how much can come out, since each round
// empties the buffer into the queue.
constexpr std::size_t default_work_size = 32768;

using orvik::le::get16;
using orvik::le::get32;
using orvik::le::put16;
using orvik::le::put32;

}  // namespace

// Any negative size selects the default, not just -1. Size 0 leaves the buffer empty, for users
// that set next_out themselves before calling run.
_CZip::_CZip(std::int32_t work_size) : work_(work_size < 0 ? default_work_size : static_cast<std::size_t>(work_size)) {}

_CZip::~_CZip() { end_stream(); }

// mode_ tells which zlib call releases the stream's state, so it has to match the init that
// succeeded. Setting it to none afterwards makes a second call do nothing.
void _CZip::end_stream() {
    if (mode_ == deflating)
        deflateEnd(&stream_);
    else if (mode_ == inflating)
        inflateEnd(&stream_);
    mode_ = none;
}

void _CZip::output_to_work() {
    // zlib refuses a null output pointer even for no room, so an empty work
    // buffer still points somewhere.
    static std::uint8_t no_room;
    stream_.next_out = work_.empty() ? &no_room : work_.data();
    // The whole buffer is offered each time, which lets move_work_output work out the output as
    // the size minus what is left.
    stream_.avail_out = static_cast<uInt>(work_.size());
}

void _CZip::reset() {
    // This must come before the stream is zeroed below: zlib's state hangs on a pointer inside it
    // and would leak once that is overwritten.
    end_stream();
    mode_ = deflating;
    // Zeroed allocator fields make zlib use its own default allocator. Until an init call has run,
    // zlib answers such a stream with Z_STREAM_ERROR.
    stream_ = z_stream{};
    flush_ = 0;
    pending_.clear();
    pending_read_ = 0;
    output_to_work();
    total_ = 0;
}

int _CZip::begin_deflate(int level) {
    reset();
    mode_ = deflating;
    const int r = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // After a failed init there is nothing to release, and mode none keeps both run and end_stream
    // away from the stream.
    if (r != Z_OK) mode_ = none;
    output_to_work();
    return r;
}

int _CZip::begin_inflate() {
    reset();
    // reset leaves deflate mode; the inflater is not begun until its init succeeds.
    mode_ = none;
    const int r = inflateInit2(&stream_, -15);
    if (r == Z_OK) mode_ = inflating;
    output_to_work();
    return r;
}

int _CZip::run(int flush, std::uint32_t* produced) {
    if (produced) *produced = 0;
    if (mode_ == none) return Z_OK;
    // Output is measured by how far avail_out falls: 32768 before and 30000 after means 2768 bytes
    // made. next_out and avail_out must therefore be set before the call.
    const uInt before = stream_.avail_out;
    const int r = mode_ == deflating ? deflate(&stream_, flush) : inflate(&stream_, flush);
    const std::uint32_t made = before - stream_.avail_out;
    total_ += made;
    if (produced) *produced = made;
    flush_ = flush;
    return r;
}

// Valid only while the output points into the work buffer; with a caller's own next_out the
// subtraction would not give a byte count.
void _CZip::move_work_output() {
    const std::size_t made = work_.size() - stream_.avail_out;
    if (made) {
        // Once everything queued has been read, the old bytes are dropped before new ones are
        // appended, so the consumed front does not keep growing.
        if (pending_read_ == pending_.size()) {
            pending_.clear();
            pending_read_ = 0;
        }
        pending_.insert(pending_.end(), work_.data(), work_.data() + made);
    }
    output_to_work();
}

// Repeats run and empties the work buffer after each call, until zlib reports an error, the end or
// a dictionary request, or until nothing moves any more.
int _CZip::drive(int flush) {
    int r = Z_OK;
    for (;;) {
        std::uint32_t made = 0;
        const uInt in_before = stream_.avail_in;
        r = run(flush, &made);
        move_work_output();
        if (r < 0 || r == Z_STREAM_END || r == Z_NEED_DICT) break;
        const bool progress = made != 0 || stream_.avail_in != in_before;
        // A round that neither took input nor made output would repeat the same way forever.
        if (!progress) break;
        // Without a flush, consumed input is the end of the job; bytes zlib still holds back come
        // out in a later call.
        if (flush == Z_NO_FLUSH && stream_.avail_in == 0) break;
    }
    return r;
}

int _CZip::write(const void* data, std::size_t n) {
    if (mode_ == none) {
        stream_.msg = const_cast<char*>("Call deflate/inflate first.");
        return -1;
    }
    static const std::uint8_t nothing = 0;
    const auto* p = n ? static_cast<const std::uint8_t*>(data) : &nothing;
    int r = Z_OK;
    // avail_in is 32-bit: feed larger inputs in slices.
    while (true) {
        // For 5 GiB of input on a 64-bit build the first slice is 4294967295 bytes and the second
        // the remaining 1073741825, provided zlib takes the first one whole.
        const std::size_t slice = std::min<std::size_t>(n, std::numeric_limits<uInt>::max());
        stream_.next_in = const_cast<Bytef*>(p);
        stream_.avail_in = static_cast<uInt>(slice);
        r = drive(Z_NO_FLUSH);
        // Only what zlib consumed is skipped. Bytes behind the end of a stream stay unconsumed,
        // and the Z_STREAM_END result then ends the loop.
        const std::size_t used = slice - stream_.avail_in;
        p += used;
        n -= used;
        if (r < 0 || r == Z_STREAM_END || r == Z_NEED_DICT || n == 0 || used == 0) break;
    }
    if (r == Z_BUF_ERROR) r = Z_OK;  // no progress possible without more input is not an error here
    return r;
}

// Reading moves a position instead of shifting the queue: with 100 bytes pending and a capacity of
// 40, it returns 40 and leaves 60 pending.
std::size_t _CZip::read(void* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, pending());
    if (n) {
        std::memcpy(buffer, pending_.data() + pending_read_, n);
        pending_read_ += n;
    }
    if (pending_read_ == pending_.size()) {
        pending_.clear();
        pending_read_ = 0;
    }
    return n;
}

int _CZip::finish() {
    if (mode_ == none) return Z_OK;
    static const std::uint8_t nothing = 0;
    // After a write, next_in still points into the caller's memory, which may be gone by now, so
    // with no input left it is moved to a byte that lives on.
    if (stream_.avail_in == 0) stream_.next_in = const_cast<Bytef*>(&nothing);
    return drive(Z_FINISH);
}

namespace orvik::zip {

namespace {

// The first room a growing output gets; it doubles from there.
constexpr std::size_t first_room = 64 * 1024;

}  // namespace

inflater_t::inflater_t(std::uint64_t limit) : limit_(static_cast<std::size_t>(limit)) {
    result_ = zip_.begin_inflate();
    // If the init failed, the inflater counts as finished from the start, and feed returns the
    // init's error without touching zlib.
    done_ = result_ != Z_OK;
    static std::uint8_t no_room;
    zip_.stream().next_out = &no_room;
    // No room at all forces the first feed through make_room, which picks the real buffer.
    zip_.stream().avail_out = 0;
}

// The buffer's capacity becomes the limit. Setting fixed_ after the delegated constructor is early
// enough, as no output is placed before the first feed.
inflater_t::inflater_t(void* buffer, std::size_t capacity) : inflater_t(std::uint64_t{capacity}) {
    fixed_ = static_cast<std::uint8_t*>(buffer);
}

// Makes sure zlib has somewhere to write. False means either that the limit is reached or that
// memory ran out; feed tells the two apart with full().
bool inflater_t::make_room() {
    z_stream& z = zip_.stream();
    if (z.avail_out != 0 || produced_ == limit_) return z.avail_out != 0;
    std::uint8_t* base = fixed_;
    std::size_t size = limit_;
    if (!fixed_) {
        // With a limit of 200000 the buffer grows to 65536, then 131072, then 200000, where the
        // limit cuts off the doubling.
        size = std::min(limit_, std::max(first_room, grown_.size() * 2));
        try {
            grown_.resize(size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        base = grown_.data();
    }
    // Resizing can move the vector, so the write position is rebuilt from the base and the count
    // instead of being carried over.
    z.next_out = base + produced_;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(size - produced_, std::numeric_limits<uInt>::max()));
    return true;
}

int inflater_t::feed(const void* data, std::size_t n, bool last) {
    if (done_) return result_;
    static const std::uint8_t nothing = 0;
    z_stream& z = zip_.stream();
    const auto* in = n ? static_cast<const std::uint8_t*>(data) : &nothing;
    for (;;) {
        // avail_in is 32-bit: larger input goes in slices.
        if (z.avail_in == 0) {
            const std::size_t slice = std::min<std::size_t>(n, std::numeric_limits<uInt>::max());
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(slice);
            in += slice;
            n -= slice;
        }
        const bool room = make_room();
        // Below the limit, the only way to get no room is a failed allocation.
        if (!room && !full()) {
            result_ = Z_MEM_ERROR;
            break;
        }
        // Taken before the run, because produced_ may reach the limit during it, and those bytes
        // still belong to the output.
        const bool past_limit = full();
        if (past_limit && end_at_limit_ && z.avail_out == 0) {
            z.next_out = &past_limit_;
            z.avail_out = 1;
        }
        const uInt in_before = z.avail_in;
        std::uint32_t made = 0;
        int r = zip_.run(Z_NO_FLUSH, &made);
        if (past_limit && made != 0) {
            result_ = Z_DATA_ERROR;  // the stream holds more than the limit
            break;
        }
        // The probe byte never gets here: a run past the limit that wrote something has already
        // left the loop, so produced_ cannot exceed limit_.
        produced_ += made;
        if (r == Z_BUF_ERROR && made == 0 && z.avail_in == in_before && z.avail_in != 0 && z.avail_out != 0) {
            result_ = r;  // no progress with room on both sides: never expected, never looped on
            break;
        }
        // A raw stream has no dictionary id: asking for one is damage.
        if (r == Z_NEED_DICT) r = Z_DATA_ERROR;
        // Z_BUF_ERROR is let through because it may only mean that input or room ran out, which
        // the checks below or the next round deal with.
        if (r == Z_STREAM_END || (r < 0 && r != Z_BUF_ERROR)) {
            result_ = r;
            break;
        }
        if (z.avail_out == 0 && full() && !end_at_limit_) {
            result_ = Z_BUF_ERROR;
            break;
        }
        // Spare output room shows that zlib is not holding bytes back for lack of space. On Z_OK
        // the whole piece has been consumed, so the caller may reuse its memory.
        if (z.avail_in == 0 && n == 0 && z.avail_out != 0) {
            if (!last) return Z_OK;
            result_ = Z_BUF_ERROR;  // the input ended inside the stream
            break;
        }
    }
    // Reached only through a break, so a Z_OK for more input leaves the stream open while every
    // other outcome is final.
    done_ = true;
    return result_;
}

std::vector<std::uint8_t> inflater_t::take() {
    // Cuts off the unused part of the last doubling, for example 131072 bytes down to 70000
    // produced. With a caller's buffer the result is empty. The vector is moved out, so take
    // belongs after the last feed.
    grown_.resize(fixed_ ? 0 : produced_);
    return std::move(grown_);
}

}  // namespace orvik::zip

const char* ZipResultName(int result) {
    switch (result) {
        case Z_OK: return "Ok";
        case Z_STREAM_END: return "Stream end";
        case Z_NEED_DICT: return "Need dict";
        case Z_ERRNO: return "Errno";
        case Z_STREAM_ERROR: return "Stream error";
        case Z_DATA_ERROR: return "Data error";
        case Z_MEM_ERROR: return "Mem error";
        case Z_BUF_ERROR: return "Buf error";
        case Z_VERSION_ERROR: return "Version error";
        default: return result < 0 ? "Unknown error" : "Unknown ok";
    }
}

std::optional<std::vector<std::uint8_t>> ByteToZip(int level, const void* data, std::size_t n) {
    // The room the compressed data gets; stored blocks of incompressible
    // data need a few bytes more than the data, never a thousandth.
    const double bound_d = static_cast<double>(n + 12) * 1.001;
    std::vector<std::uint8_t> block;
    // The size fields in the block and zlib's avail_in and avail_out are all 32 bits wide, so
    // neither the input nor the finished block may exceed that.
    if (n > std::numeric_limits<std::uint32_t>::max() || bound_d + 12 > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        DebugPrintf("ByteToZip:LocalAlloc: error. %lu", platform::err::not_enough_memory);
        return std::nullopt;
    }
    const auto bound = static_cast<std::uint32_t>(bound_d);
    try {
        // For 1000 bytes the bound is 1012 * 1.001, cut to 1013, and the block is first made 1025
        // bytes long with its header.
        block.resize(static_cast<std::size_t>(bound) + 12);
    } catch (const std::bad_alloc&) {
        DebugPrintf("ByteToZip:LocalAlloc: error. %lu", platform::err::not_enough_memory);
        return std::nullopt;
    }
    block[0] = 'Z';
    block[1] = 'F';
    put16(&block[2], orvik::zip::block_version);
    put32(&block[4], static_cast<std::uint32_t>(n));

    // The output goes straight into the block, so the work buffer is not used.
    _CZip zip(0);
    int r = zip.begin_deflate(level);
    if (r == Z_OK) {
        static const std::uint8_t nothing = 0;
        z_stream& s = zip.stream();
        s.next_in = const_cast<Bytef*>(n ? static_cast<const Bytef*>(data) : &nothing);
        s.avail_in = static_cast<uInt>(n);
        s.next_out = block.data() + 12;
        s.avail_out = bound;
        r = zip.run(Z_FINISH);
        // Output that did not fit would make a block that cannot be read back.
        if (r == Z_OK) r = Z_BUF_ERROR;
    }
    if (r < 0) {
        DebugPrintf("ByteToZip:_CZip::flush: error. %s(%d)", ZipResultName(r), r);
        return std::nullopt;
    }
    // avail_out started at bound, so the difference is the compressed length. It is known only
    // now, which is why this header field is filled in last.
    const std::uint32_t compressed = bound - zip.stream().avail_out;
    put32(&block[8], compressed);
    block.resize(static_cast<std::size_t>(compressed) + 12);
    return block;
}

std::optional<std::vector<std::uint8_t>> ZipToByte(const void* block_data, std::size_t block_size) {
    const auto* block = static_cast<const std::uint8_t*>(block_data);
    // The null and length tests come first, since the tests after them read header bytes.
    if (!block || block_size < orvik::zip::block_header_size || block[0] != 'Z' || block[1] != 'F' ||
        get16(block + 2) != orvik::zip::block_version) {
        DebugPrintf("ZipToByte:header: error. --");
        return std::nullopt;
    }
    const std::uint32_t size = get32(block + 4);
    const std::uint32_t compressed = get32(block + 8);
    // The subtraction cannot wrap, as the length was checked above. Bytes behind the compressed
    // data are ignored. Ten compressed bytes may claim at most 10 * 1032 + 258 = 10578 bytes of
    // content.
    if (compressed > block_size - orvik::zip::block_header_size ||
        size > orvik::zip::max_inflated_size(compressed)) {
        DebugPrintf("ZipToByte:header: error. --");
        return std::nullopt;
    }
    orvik::zip::inflater_t inflater(size);
    // All input is passed as the last piece, so the result is either Z_STREAM_END or negative.
    // Data longer than the stated size ends as Z_BUF_ERROR here, and shorter data is caught by the
    // comparison below.
    const int r = inflater.feed(block + orvik::zip::block_header_size, compressed, true);
    if (r < 0) {
        DebugPrintf("ZipToByte:_CZip::flush: error. %s(%d)", ZipResultName(r), r);
        return std::nullopt;
    }
    if (inflater.produced() != size) {
        // The data ended before the stated size: a damaged block, not a short save.
        DebugPrintf("ZipToByte:size: error. %lu", static_cast<unsigned long>(inflater.produced()));
        return std::nullopt;
    }
    return inflater.take();
}

int SaveZippedFile(std::u16string_view path, const void* data, std::size_t n) {
    const auto block = ByteToZip(Z_DEFAULT_COMPRESSION, data, n);
    if (!block) {
        DebugPrintf("SaveZippedFile:ByteToZip: error. --");
        return 0;
    }
    // The cast loses nothing, because ByteToZip refuses blocks whose size would not fit 32 bits.
    if (!SaveFile(path, block->data(), static_cast<std::uint32_t>(block->size()), true)) {
        DebugPrintf("SaveZippedFile:SaveFile: error. --");
        return 0;
    }
    return 1;
}

std::optional<std::vector<std::uint8_t>> LoadZippedFile(std::u16string_view path) {
    // A string_view need not end in a zero character, but the loader is given a plain pointer, so
    // a terminated copy is made.
    const std::u16string terminated(path);
    const file_data_t file = LoadFileData(terminated.c_str());
    // Less than a header is no zipped file at all, and not worth a line.
    if (!file || file.size < orvik::zip::block_header_size) return std::nullopt;
    return ZipToByte(file.data.get(), file.size);
}
