// Sound file decoding: canonical WAV, Ogg Vorbis (vorbisfile over memory)
// and MPEG audio (libmpg123 over memory) to PCM. A decoder is also a
// reader, so a caller can stream a long sound instead of decoding it whole;
// WAV music streams straight from its file.
//
// Any thread may decode; one reader belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace platform::audio {

// Format tags, as the game's wave formats carry them.
inline constexpr std::uint16_t wave_format_pcm = 1;
inline constexpr std::uint16_t wave_format_mpeglayer3 = 0x55;

struct wave_format_t {
    std::uint16_t format_tag = wave_format_pcm;
    std::uint16_t channels = 0;
    std::uint32_t samples_per_sec = 0;
    std::uint32_t avg_bytes_per_sec = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;

    bool operator==(const wave_format_t&) const = default;
};

// PCM with block align channels × bits / 8 and the matching byte rate.
wave_format_t pcm_format(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t bits_per_sample);

enum class decode_error_t {
    none,
    empty,               // no bytes at all
    wav_too_short,       // less than the 44-byte canonical header
    wav_bad_format,      // channels, bits or block align that describe no PCM we play
    wav_length_past_end, // the data length runs past the end of the file
    mpeg_bad_header,     // a frame header with a reserved layer or bit rate
    mpeg_reserved_rate,  // a frame header with the reserved sampling index
    mpeg_decoder,        // libmpg123 refused the data (library_code: its error)
    vorbis_open,         // vorbisfile refused the stream (library_code: OV_E…)
    vorbis_format,       // a chained stream changed its channels or rate
    file_open,           // the file could not be opened or read (library_code: errno)
    out_of_memory,
};

struct decode_status_t {
    decode_error_t error = decode_error_t::none;
    int library_code = 0;

    bool ok() const { return error == decode_error_t::none; }
};

// A short English description, for log lines.
const char* describe(decode_status_t status);

enum class container_t { wav, ogg_vorbis, mpeg };

// Where a file's sound starts and what it is: a leading ID3v2 tag is skipped
// by its syncsafe length (+ 10), unless that runs past the data, when the
// data counts as WAV from byte 0; a frame sync (0xFF, then the top three
// bits set) is MPEG audio, "Ogg" is Ogg Vorbis, anything else canonical WAV.
struct probe_t {
    container_t container = container_t::wav;
    std::size_t offset = 0;
};
probe_t probe(std::span<const std::uint8_t> data);

// The canonical 44-byte WAV header: data at byte 44, its length at byte 40,
// channels at 22, rate at 24, block align at 32, bits at 34.
inline constexpr std::size_t wav_header_bytes = 44;
struct wav_header_t {
    wave_format_t format;
    std::uint32_t data_bytes = 0;
};
// head holds at least the first 44 bytes of the file, whose whole size is
// file_size. A length that runs past the file is refused, never trusted.
decode_status_t parse_wav_header(std::span<const std::uint8_t> head, std::uint64_t file_size, wav_header_t& out);

// One MPEG audio frame header and the wave format that describes the
// compressed stream (tag 0x55, byte rate = bit rate × 125).
struct mpeg_header_t {
    int version = 1;          // 1, 2, or 25 for MPEG-2.5
    int layer = 3;            // 1, 2 or 3
    std::uint32_t bitrate_kbps = 0;  // 0 for free format
    std::uint32_t samples_per_sec = 0;
    std::uint16_t channels = 0;
    std::uint32_t block_size = 0;    // bitrate × 144000 / rate
    wave_format_t source_format;
};
// Refuses the reserved layer, the bad bit-rate index 15 and the reserved
// sampling index (whose rate would be 0).
decode_status_t parse_mpeg_header(std::span<const std::uint8_t> frame, mpeg_header_t& out);

// A PCM source: WAV data as stored (8 or 16 bits), Vorbis and MPEG as
// signed 16-bit little-endian.
class pcm_reader_t {
public:
    virtual ~pcm_reader_t() = default;
    virtual const wave_format_t& format() const = 0;
    // PCM bytes of the whole sound when the container says (WAV, Vorbis);
    // 0 when only decoding to the end can tell (MPEG).
    virtual std::uint64_t total_bytes() const = 0;
    // Up to n bytes of whole frames; 0 at the end or after an error.
    virtual std::size_t read(void* out, std::size_t n) = 0;
    // Back to the first frame; false when the source cannot go back.
    virtual bool rewind() = 0;
    // What ended the reading when it was not the end of the data.
    decode_status_t status() const { return status_; }

protected:
    decode_status_t status_;
};

// A reader over a sound file held in memory (the reader keeps the bytes);
// nullptr with the reason in status when the data cannot be decoded.
std::unique_ptr<pcm_reader_t> open_reader(std::vector<std::uint8_t> data, decode_status_t& status);

// A reader over a canonical WAV file on disk, for music that should not sit
// whole in memory: only the header is read at open, and checked against
// the file's real size.
std::unique_ptr<pcm_reader_t> open_wav_file(const std::filesystem::path& path, decode_status_t& status);

struct pcm_t {
    wave_format_t format;
    std::vector<std::uint8_t> data;
};

// Decodes a whole sound file from memory. A Vorbis or MPEG stream that
// breaks off part way keeps what was decoded before it.
decode_status_t decode(std::span<const std::uint8_t> data, pcm_t& out);

}  // namespace platform::audio
