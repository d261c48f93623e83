// Raw deflate (zlib, window bits -15: no header, no checksum) for every
// compressed thing the game keeps: archive directories and members, and the
// "ZF" blocks the save slots are stored in.
//
// A ZF block, little-endian: "ZF", version 1 (2 bytes), uncompressed size
// (4 bytes), compressed size (4 bytes), then the raw deflate data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace orvik::zip {

inline constexpr std::size_t block_header_size = 12;
inline constexpr std::uint16_t block_version = 1;
// Deflate cannot expand data more than this per compressed byte (two bits
// for a 258-byte match); a stated size beyond it cannot be genuine.
inline constexpr std::uint64_t max_inflate_ratio = 1032;

// The most that compressed bytes can inflate to: a stated size above this
// is refused before anything is allocated for it.
constexpr std::uint64_t max_inflated_size(std::uint64_t compressed) { return compressed * max_inflate_ratio + 258; }

class inflater_t;

}  // namespace orvik::zip

// One zlib stream: deflate or inflate, raw. The stream can be driven
// directly (set next_in/next_out, then run) or through write/read, which
// collect the output in a queue.
class _CZip {
public:
    enum mode_t : std::int32_t { none = 0, deflating = 1, inflating = 2 };

    // work_size -1 gives 32768 bytes.
    explicit _CZip(std::int32_t work_size = -1);
    ~_CZip();
    _CZip(const _CZip&) = delete;
    _CZip& operator=(const _CZip&) = delete;

    // Ends the current stream and starts a cleared one in deflate mode whose
    // output is the work buffer; the total goes back to 0.
    void reset();
    // zlib's result.
    int begin_deflate(int level);
    int begin_inflate();
    // One deflate or inflate call; produced receives the bytes it wrote.
    // Without a stream nothing is called and the result is Z_OK.
    int run(int flush, std::uint32_t* produced = nullptr);
    // Feeds bytes without flushing; their output goes to the pending queue.
    // -1 without a stream begun.
    int write(const void* data, std::size_t n);
    // Moves pending output into buffer; the count moved.
    std::size_t read(void* buffer, std::size_t capacity);
    // Runs the stream to its end with Z_FINISH, output to the pending queue.
    int finish();

    z_stream& stream() { return stream_; }
    mode_t mode() const { return mode_; }
    int flush_value() const { return flush_; }
    std::uint32_t total() const { return total_; }
    std::size_t pending() const { return pending_.size() - pending_read_; }
    const char* message() const { return stream_.msg ? stream_.msg : ""; }
    std::uint8_t* work_buffer() { return work_.data(); }
    std::size_t work_size() const { return work_.size(); }

private:
    void end_stream();
    void output_to_work();
    void move_work_output();
    int drive(int flush);

    mode_t mode_ = none;
    z_stream stream_{};
    int flush_ = 0;
    std::vector<std::uint8_t> pending_;
    std::size_t pending_read_ = 0;
    std::vector<std::uint8_t> work_;
    std::uint32_t total_ = 0;
};

namespace orvik::zip {

// Inflates raw deflate data handed over in pieces. Its output is either a
// buffer of the caller's, or one of its own that grows with what really
// comes out (from a small start, doubling): a size stated in a file is then
// only the limit, never the allocation, so a file that lies about its size
// costs no more memory than the data it really holds.
class inflater_t {
public:
    // Output into a buffer that grows up to limit bytes.
    explicit inflater_t(std::uint64_t limit);
    // Output into the caller's buffer of capacity bytes.
    inflater_t(void* buffer, std::size_t capacity);
    inflater_t(const inflater_t&) = delete;
    inflater_t& operator=(const inflater_t&) = delete;

    // Feeds the next piece of input; last says that no more follows.
    //   Z_OK          more input is wanted
    //   Z_STREAM_END  the stream is complete
    //   Z_BUF_ERROR   the output reached its limit before the end (full()
    //                 says so), or the input ended before the stream did
    //   other negative zlib results for damaged data
    // Once the stream is complete, full or failed, later calls only repeat
    // that result.
    int feed(const void* data, std::size_t n, bool last);

    // Asks that the stream end exactly at the limit: once the output is
    // full the rest of the input is still inflated, and a byte more makes
    // the result Z_DATA_ERROR, so only Z_STREAM_END says the data is whole.
    // Called before the first feed.
    void expect_end_at_limit() { end_at_limit_ = true; }

    std::size_t produced() const { return produced_; }
    bool full() const { return produced_ == limit_; }
    // The grown output, produced() bytes long.
    std::vector<std::uint8_t> take();

private:
    bool make_room();

    _CZip zip_{0};
    std::uint8_t* fixed_ = nullptr;
    std::vector<std::uint8_t> grown_;
    std::size_t limit_;
    std::size_t produced_ = 0;
    int result_ = Z_OK;
    bool done_ = false;
    bool end_at_limit_ = false;
    std::uint8_t past_limit_ = 0;  // where output past the limit goes to be seen
};

}  // namespace orvik::zip

// "Ok", "Stream end", ... "Unknown error" / "Unknown ok" for other codes.
const char* ZipResultName(int result);

// A new ZF block of data, or nothing (logged) when it cannot be made.
std::optional<std::vector<std::uint8_t>> ByteToZip(int level, const void* data, std::size_t n);
// The data of a ZF block of block_size bytes, or nothing (logged). The
// header is checked against the block's size before anything is allocated,
// and data that does not inflate to exactly the stated size is refused.
std::optional<std::vector<std::uint8_t>> ZipToByte(const void* block, std::size_t block_size);

// Compresses data at zlib's default level and saves it safely with
// write-through; non-zero on success.
int SaveZippedFile(std::u16string_view path, const void* data, std::size_t n);
// The uncompressed content of a zipped file (a resolved path), or nothing.
std::optional<std::vector<std::uint8_t>> LoadZippedFile(std::u16string_view path);
