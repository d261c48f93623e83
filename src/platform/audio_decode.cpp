/*
 * Turns the bytes of a WAV, Ogg Vorbis or MPEG sound into PCM behind one reader interface. probe
 * picks the container, make_reader checks the header and builds the matching reader, and the
 * caller then pulls whole frames with read until it returns 0, or starts again with rewind. There
 * are three ways in: open_reader keeps the file's bytes inside the reader, open_wav_file streams
 * from disk, and decode borrows the caller's bytes and unpacks the sound in one go. Failures
 * travel as a decode_status_t, an error kind plus a code from the library or the system.
 */
#include "platform/audio_decode.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace platform::audio {

namespace {

// Both helpers build the number byte by byte, so they work at unaligned addresses and on hosts of
// either byte order. The caller must have checked the length first.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    // Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of
    // int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The size test comes first, so a tag that would run past the end counts as absent and memcmp
// stays inside the span.
bool starts_with(std::span<const std::uint8_t> data, std::size_t at, const char* tag) {
    std::size_t n = std::strlen(tag);
    return data.size() >= at + n && std::memcmp(data.data() + at, tag, n) == 0;
}

// The meaning of code depends on e: an mpg123 or vorbisfile error number, an errno value for
// file_open, or 0 when there is nothing to add.
decode_status_t failure(decode_error_t e, int code = 0) { return {e, code}; }

// ---------------------------------------------------------------- WAV

class wav_memory_reader_t final : public pcm_reader_t {
public:
    // data may point into owned: moving a vector hands over its storage without relocating the
    // bytes, so the span stays valid. The subspan needs h to have passed parse_wav_header against
    // this same data, which proves that the length fits.
    wav_memory_reader_t(std::vector<std::uint8_t>&& owned, std::span<const std::uint8_t> data, const wav_header_t& h)
        : owned_(std::move(owned)), pcm_(data.subspan(wav_header_bytes, h.data_bytes)), format_(h.format) {}

    const wave_format_t& format() const override { return format_; }
    std::uint64_t total_bytes() const override { return pcm_.size(); }
    std::size_t read(void* out, std::size_t n) override {
        std::size_t take = std::min(n, pcm_.size() - pos_);
        // Cuts the request to whole frames. With 4-byte frames, a request for 10 bytes gives 8,
        // and one for 3 gives 0.
        if (format_.block_align) take -= take % format_.block_align;
        if (take) std::memcpy(out, pcm_.data() + pos_, take);
        pos_ += take;
        return take;
    }
    bool rewind() override {
        pos_ = 0;
        return true;
    }

private:
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> pcm_;
    wave_format_t format_;
    std::size_t pos_ = 0;
};

class wav_file_reader_t final : public pcm_reader_t {
public:
    // Takes over f and closes it in the destructor. The file must already stand just behind the
    // header, because read goes on from wherever it is.
    wav_file_reader_t(std::FILE* f, const wav_header_t& h) : file_(f), header_(h) {}
    ~wav_file_reader_t() override { std::fclose(file_); }

    const wave_format_t& format() const override { return header_.format; }
    std::uint64_t total_bytes() const override { return header_.data_bytes; }
    std::size_t read(void* out, std::size_t n) override {
        // The limit is the data length from the header, so chunks that follow the samples in the
        // file are not played as sound.
        std::size_t take = std::min<std::uint64_t>(n, header_.data_bytes - pos_);
        take -= take % header_.format.block_align;
        if (take == 0) return 0;
        std::size_t got = std::fread(out, 1, take, file_);
        // A short read alone is taken as the end of the data; only a stream error is recorded in
        // the status.
        if (got < take && std::ferror(file_)) status_ = failure(decode_error_t::file_open, EIO);
        got -= got % header_.format.block_align;
        pos_ += got;
        return got;
    }
    bool rewind() override {
        if (std::fseek(file_, static_cast<long>(wav_header_bytes), SEEK_SET) != 0) return false;
        pos_ = 0;
        return true;
    }

private:
    std::FILE* file_;
    wav_header_t header_;
    std::uint64_t pos_ = 0;
};

// ---------------------------------------------------------------- Ogg Vorbis

struct memory_source_t {
    std::span<const std::uint8_t> data;
    // Stays within 0 to data.size(): memory_read advances by items that fit, and memory_seek
    // clamps. The unsigned subtraction in memory_read depends on this and would wrap otherwise.
    std::size_t pos = 0;
};

// Copies whole items only, as the stream reader expects of fread.
std::size_t memory_read(void* out, std::size_t size, std::size_t count, void* source) {
    auto* s = static_cast<memory_source_t*>(source);
    if (size == 0) return 0;
    // With 10 bytes left, size 4 and count 5, this gives 2 items: 8 bytes are copied and 2 stay
    // unread.
    std::size_t items = std::min(count, (s->data.size() - s->pos) / size);
    std::memcpy(out, s->data.data() + s->pos, items * size);
    s->pos += items * size;
    return items;
}

// Returns 0 on success and -1 for an unknown whence or a target before the start, in which case
// the position is unchanged.
int memory_seek(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<memory_source_t*>(source);
    ogg_int64_t base = 0;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<ogg_int64_t>(s->pos); break;
        case SEEK_END: base = static_cast<ogg_int64_t>(s->data.size()); break;
        default: return -1;
    }
    ogg_int64_t target = base + offset;
    if (target < 0) return -1;
    // A target past the end stops at the end. For 100 bytes, SEEK_END with -20 gives 80, and with
    // +10 gives 100 rather than 110.
    s->pos = static_cast<std::size_t>(std::min<ogg_int64_t>(target, static_cast<ogg_int64_t>(s->data.size())));
    return 0;
}

// vorbisfile seeks to the end and asks for the position to learn the length of the stream, so this
// has to agree with memory_seek.
long memory_tell(void* source) { return static_cast<long>(static_cast<memory_source_t*>(source)->pos); }

// ov_clear calls this, but there is nothing to release: the bytes belong to the reader or to the
// caller of decode.
int memory_close(void*) { return 0; }

// An opened reader must stay at its address, since vorbisfile keeps the pointer to source_ for its
// callbacks. make_reader therefore creates it on the heap and passes on only the pointer.
class vorbis_reader_t final : public pcm_reader_t {
public:
    vorbis_reader_t(std::vector<std::uint8_t>&& owned, std::span<const std::uint8_t> data)
        : owned_(std::move(owned)) {
        source_.data = data;
    }
    ~vorbis_reader_t() override {
        // Runs before the members are destroyed, so the source and its bytes still exist while
        // vorbisfile shuts down.
        if (open_) ov_clear(&file_);
    }

    decode_status_t open() {
        ov_callbacks callbacks {memory_read, memory_seek, memory_close, memory_tell};
        int r = ov_open_callbacks(&source_, &file_, nullptr, 0, callbacks);
        if (r < 0) return failure(decode_error_t::vorbis_open, r);
        // Set before the layout is checked, so that the destructor also clears the file when the
        // check below fails. After a failed ov_open_callbacks it stays false and ov_clear is not
        // called.
        open_ = true;
        vorbis_info* info = ov_info(&file_, -1);
        if (!info || info->channels <= 0 || info->rate <= 0 || info->channels > 0xFFFF)
            return failure(decode_error_t::vorbis_open, OV_EBADHEADER);
        format_ = pcm_format(static_cast<std::uint16_t>(info->channels), static_cast<std::uint32_t>(info->rate), 16);
        ogg_int64_t samples = ov_pcm_total(&file_, -1);
        // ov_pcm_total counts samples per channel, so one sample is one frame: 1000 samples of
        // 16-bit stereo are 4000 bytes. A negative result means an error and becomes 0, which
        // decode handles by reading until the end.
        total_ = samples > 0 ? static_cast<std::uint64_t>(samples) * format_.block_align : 0;
        return {};
    }

    const wave_format_t& format() const override { return format_; }
    std::uint64_t total_bytes() const override { return total_; }
    std::size_t read(void* out, std::size_t n) override {
        auto* dst = static_cast<char*>(out);
        std::size_t done = 0;
        n -= n % format_.block_align;
        while (done < n) {
            int section = 0;
            // ov_read takes an int length, hence the cap of 1 MiB per call. The last arguments ask
            // for little-endian, 2-byte, signed samples, matching the 16 bits in format_. One call
            // often returns less than was asked for, so the loop repeats.
            long got = ov_read(&file_, dst + done, static_cast<int>(std::min<std::size_t>(n - done, 1 << 20)), 0, 2, 1,
                               &section);
            if (got < 1) {
                if (got < 0) status_ = failure(decode_error_t::vorbis_open, static_cast<int>(got));
                break;
            }
            // A chained stream may change its layout; what follows would
            // play as noise, so the sound ends here.
            vorbis_info* info = ov_info(&file_, section);
            if (!info || info->channels != format_.channels ||
                static_cast<std::uint32_t>(info->rate) != format_.samples_per_sec) {
                status_ = failure(decode_error_t::vorbis_format);
                break;
            }
            // Only a piece that passed the layout check is counted. The bytes of a rejected one
            // lie in out beyond the returned length.
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    bool rewind() override {
        // Clears an earlier decoding error, so that the next pass starts with a clean status.
        status_ = {};
        return ov_pcm_seek(&file_, 0) == 0;
    }

private:
    std::vector<std::uint8_t> owned_;
    memory_source_t source_;
    OggVorbis_File file_ {};
    bool open_ = false;
    wave_format_t format_;
    std::uint64_t total_ = 0;
};

// ---------------------------------------------------------------- MPEG audio

void init_mpg123() {
    // Readers may be created on several threads; call_once runs the library's setup a single time
    // and makes the other threads wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class mpeg_reader_t final : public pcm_reader_t {
public:
    mpeg_reader_t(std::vector<std::uint8_t>&& owned, std::span<const std::uint8_t> data)
        : owned_(std::move(owned)), data_(data) {}
    ~mpeg_reader_t() override {
        if (handle_) mpg123_delete(handle_);
    }

    decode_status_t open() {
        init_mpg123();
        int err = MPG123_OK;
        handle_ = mpg123_new(nullptr, &err);
        if (!handle_) return failure(decode_error_t::mpeg_decoder, err);
        // Keeps mpg123 from printing its own messages to stderr; errors are reported through the
        // status instead.
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Always signed 16-bit, at whatever rate and channels the stream has.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        // The accepted output formats must be set before the stream is opened and its first frame
        // chooses one of them.
        if (!restart()) return status_;
        long rate = 0;
        int channels = 0, encoding = 0;
        int r;
        // A fresh feed holds no data, so the format is unknown at first. The loop feeds pieces
        // until a frame header has been found or the data runs out.
        while ((r = mpg123_getformat(handle_, &rate, &channels, &encoding)) == MPG123_NEED_MORE)
            if (!feed_more()) break;
        if (r != MPG123_OK || rate <= 0 || channels <= 0)
            return failure(decode_error_t::mpeg_decoder, r == MPG123_OK ? MPG123_BAD_RATE : mpg123_errcode(handle_));
        format_ = pcm_format(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate), 16);
        return {};
    }

    const wave_format_t& format() const override { return format_; }
    // 0 stands for an unknown length: the bytes are not scanned in advance, so the caller has to
    // read until nothing more comes.
    std::uint64_t total_bytes() const override { return 0; }
    // Loops over mpg123_read, feeding input whenever it asks for more, until n bytes are filled or
    // ended_ is set. ended_ outlasts the call, so later reads return 0 until rewind.
    std::size_t read(void* out, std::size_t n) override {
        auto* dst = static_cast<unsigned char*>(out);
        std::size_t done = 0;
        n -= n % format_.block_align;
        while (done < n && !ended_) {
            std::size_t got = 0;
            int r = mpg123_read(handle_, dst + done, n - done, &got);
            done += got;
            if (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
                // A format report that matches the opened format is harmless and decoding goes on.
                // A different one ends the sound, because the caller was promised the layout in
                // format_ for the whole stream.
                if (r == MPG123_NEW_FORMAT && !same_format()) {
                    status_ = failure(decode_error_t::mpeg_decoder, MPG123_BAD_OUTFORMAT);
                    ended_ = true;
                }
                continue;
            }
            if (r == MPG123_NEED_MORE) {
                // The decoder wants more but the input is used up, which is a normal end and sets
                // no error.
                if (!feed_more()) ended_ = true;
                continue;
            }
            if (r != MPG123_DONE) status_ = failure(decode_error_t::mpeg_decoder, r == MPG123_ERR ? mpg123_errcode(handle_) : r);
            ended_ = true;
        }
        return done - done % format_.block_align;
    }
    bool rewind() override {
        status_ = {};
        return restart();
    }

private:
    // Shared by open and rewind. Opening the feed again drops the decoder's stream state, and with
    // fed_ at 0 the same bytes go in from the start; the format choices made in open stay with the
    // handle.
    bool restart() {
        fed_ = 0;
        ended_ = false;
        if (mpg123_open_feed(handle_) != MPG123_OK) {
            status_ = failure(decode_error_t::mpeg_decoder, mpg123_errcode(handle_));
            return false;
        }
        return true;
    }
    // The data goes in by pieces, so a long sound is never copied whole.
    bool feed_more() {
        if (fed_ >= data_.size()) return false;
        std::size_t n = std::min<std::size_t>(data_.size() - fed_, 64 * 1024);
        if (mpg123_feed(handle_, data_.data() + fed_, n) != MPG123_OK) return false;
        fed_ += n;
        return true;
    }
    bool same_format() {
        long rate = 0;
        int channels = 0, encoding = 0;
        return mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK &&
               static_cast<std::uint32_t>(rate) == format_.samples_per_sec && channels == format_.channels;
    }

    // Empty when the reader was made by decode; data_ then points at the caller's bytes, which
    // must outlive the reader.
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> data_;
    mpg123_handle* handle_ = nullptr;
    std::size_t fed_ = 0;
    bool ended_ = false;
    wave_format_t format_;
};

// data is what gets decoded, and owned is either the vector behind it or empty. Returns null with
// the reason in status, or a reader that is ready for read. A reader whose open fails is destroyed
// here together with the bytes it took over.
std::unique_ptr<pcm_reader_t> make_reader(std::vector<std::uint8_t>&& owned, std::span<const std::uint8_t> data,
                                          decode_status_t& status) {
    status = {};
    if (data.empty()) {
        status = failure(decode_error_t::empty);
        return nullptr;
    }
    try {
        probe_t p = probe(data);
        // probe never sets an offset beyond the data, so the subspan is valid; it may be empty,
        // and then the header check rejects it.
        std::span<const std::uint8_t> body = data.subspan(p.offset);
        switch (p.container) {
            case container_t::mpeg: {
                mpeg_header_t header;
                // Run for its checks alone: a reserved layer, bit rate or sampling rate gets its
                // own error before a decoder is created. The playing format comes from mpg123
                // later.
                status = parse_mpeg_header(body, header);
                if (!status.ok()) return nullptr;
                // A trailing ID3v1 block is no audio.
                if (body.size() >= 128 && starts_with(body, body.size() - 128, "TAG")) body = body.first(body.size() - 128);
                auto reader = std::make_unique<mpeg_reader_t>(std::move(owned), body);
                status = reader->open();
                if (!status.ok()) return nullptr;
                return reader;
            }
            case container_t::ogg_vorbis: {
                auto reader = std::make_unique<vorbis_reader_t>(std::move(owned), body);
                status = reader->open();
                if (!status.ok()) return nullptr;
                return reader;
            }
            case container_t::wav: {
                wav_header_t header;
                status = parse_wav_header(body, body.size(), header);
                if (!status.ok()) return nullptr;
                return std::make_unique<wav_memory_reader_t>(std::move(owned), body, header);
            }
        }
    } catch (const std::bad_alloc&) {
        status = failure(decode_error_t::out_of_memory);
    }
    return nullptr;
}

}  // namespace

// Derives the dependent fields. Two channels of 16 bits at 44,100 Hz give a block_align of 4 and
// 176,400 bytes per second.
wave_format_t pcm_format(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t bits_per_sample) {
    wave_format_t f;
    f.format_tag = wave_format_pcm;
    f.channels = channels;
    f.samples_per_sec = samples_per_sec;
    f.bits_per_sample = bits_per_sample;
    f.block_align = static_cast<std::uint16_t>(channels * bits_per_sample / 8);
    f.avg_bytes_per_sec = samples_per_sec * f.block_align;
    return f;
}

// The text is a constant of the program or of mpg123, so the caller must not free it. library_code
// is looked up in the table of the library that belongs to the error kind.
const char* describe(decode_status_t status) {
    switch (status.error) {
        case decode_error_t::none: return "no error";
        case decode_error_t::empty: return "the sound file is empty";
        case decode_error_t::wav_too_short: return "the WAV file is shorter than its header";
        case decode_error_t::wav_bad_format: return "the WAV header describes no playable PCM";
        case decode_error_t::wav_length_past_end: return "the WAV data length runs past the end of the file";
        case decode_error_t::mpeg_bad_header: return "the MPEG frame header has a reserved layer or bit rate";
        case decode_error_t::mpeg_reserved_rate: return "the MPEG frame header has the reserved sampling rate";
        case decode_error_t::mpeg_decoder: return mpg123_plain_strerror(status.library_code);
        case decode_error_t::vorbis_open:
            switch (status.library_code) {
                case OV_EREAD: return "a read from media returned an error";
                case OV_EFAULT: return "internal logic fault in the Vorbis decoder";
                case OV_ENOTVORBIS: return "the bitstream does not contain any Vorbis data";
                case OV_EBADHEADER: return "invalid Vorbis bitstream header";
                case OV_EVERSION: return "Vorbis version mismatch";
                case OV_EBADLINK: return "invalid stream section in the Vorbis data";
                case OV_HOLE: return "the Vorbis data is interrupted";
                default: return "the Vorbis data cannot be decoded";
            }
        case decode_error_t::vorbis_format: return "a chained Vorbis stream changes its channels or rate";
        case decode_error_t::file_open: return "the sound file cannot be read";
        case decode_error_t::out_of_memory: return "out of memory";
    }
    return "unknown error";
}

// Looks at the first bytes only, after skipping an ID3v2 tag. WAV is the fallback for whatever is
// neither MPEG nor Ogg, so unknown data is left for parse_wav_header to refuse.
probe_t probe(std::span<const std::uint8_t> data) {
    probe_t p;
    if (data.size() >= 10 && starts_with(data, 0, "ID3")) {
        // The tag size is stored in four bytes of 7 bits each and leaves out the 10-byte tag
        // header. Bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the sound starts at offset 267.
        std::size_t tag = ((data[6] & 0x7Fu) << 21) | ((data[7] & 0x7Fu) << 14) | ((data[8] & 0x7Fu) << 7) |
                          (data[9] & 0x7Fu);
        tag += 10;
        // A tag that claims more than the data holds is not skipped, and the offset stays 0.
        if (tag <= data.size()) p.offset = tag;
    }
    // An MPEG frame starts with 11 set bits: a byte of 0xFF and the top three bits of the next.
    if (data.size() >= p.offset + 2 && data[p.offset] == 0xFF && (data[p.offset + 1] & 0xE0) == 0xE0)
        p.container = container_t::mpeg;
    else if (starts_with(data, p.offset, "Ogg"))
        p.container = container_t::ogg_vorbis;
    else
        p.container = container_t::wav;
    return p;
}

// head needs to hold just the header, while file_size is the length of the whole file, so a file
// on disk can be checked without loading it. out is written only on success.
decode_status_t parse_wav_header(std::span<const std::uint8_t> head, std::uint64_t file_size, wav_header_t& out) {
    if (head.size() < wav_header_bytes || file_size < wav_header_bytes) return failure(decode_error_t::wav_too_short);
    const std::uint8_t* h = head.data();
    wav_header_t w;
    std::uint16_t channels = le16(h + 22);
    std::uint32_t rate = le32(h + 24);
    std::uint16_t align = le16(h + 32);
    std::uint16_t bits = le16(h + 34);
    // The readers rely on this check: align equals channels * bits / 8 and is at least 1, so they
    // can divide by block_align, and the value fits its 16-bit field.
    if (channels == 0 || rate == 0 || (bits != 8 && bits != 16) || align != channels * bits / 8)
        return failure(decode_error_t::wav_bad_format);
    w.format = pcm_format(channels, rate, bits);
    w.data_bytes = le32(h + 40);
    // The size test at the top ensures that this unsigned subtraction cannot wrap.
    if (w.data_bytes > file_size - wav_header_bytes) return failure(decode_error_t::wav_length_past_end);
    out = w;
    return {};
}

// Reads the four header bytes by bit fields. FF FB 90 00, for example, is MPEG-1 (row 0) with
// layer bits 1, so layer III; bit rate index 9 gives 128 kbit/s, rate index 0 gives 44,100 Hz, and
// the top bits of the last byte give two channels.
decode_status_t parse_mpeg_header(std::span<const std::uint8_t> frame, mpeg_header_t& out) {
    if (frame.size() < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0) return failure(decode_error_t::mpeg_bad_header);
    static constexpr std::uint16_t bitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 layers II and III
    };
    static constexpr std::uint32_t rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

    const std::uint8_t b1 = frame[1], b2 = frame[2], b3 = frame[3];
    int row = (b1 & 0x10) ? ((b1 & 0x08) ? 0 : 1) : 2;  // MPEG-1, MPEG-2, MPEG-2.5
    int layer_bits = (b1 >> 1) & 3;
    if (layer_bits == 0) return failure(decode_error_t::mpeg_bad_header);
    // The field counts backwards: 3 is layer I, 2 is layer II and 1 is layer III. The value 0 is
    // reserved and was refused above.
    int layer = 4 - layer_bits;
    int bitrate_index = b2 >> 4;
    if (bitrate_index == 15) return failure(decode_error_t::mpeg_bad_header);
    int rate_index = (b2 >> 2) & 3;
    if (rate_index == 3) return failure(decode_error_t::mpeg_reserved_rate);

    int table = row == 0 ? layer - 1 : (layer == 1 && row == 1 ? 3 : 4);
    mpeg_header_t m;
    m.version = row == 0 ? 1 : (row == 1 ? 2 : 25);
    m.layer = layer;
    // Index 0, the free format, is accepted and leaves the bit rate, and the sizes derived from
    // it, at 0.
    m.bitrate_kbps = bitrates[table][bitrate_index];
    m.samples_per_sec = rates[row][rate_index];
    m.channels = (b3 >> 6) == 3 ? 1 : 2;
    // For 128 kbit/s at 44,100 Hz this is 18,432,000 / 44,100, cut down to 417 bytes.
    m.block_size = m.bitrate_kbps * 144000u / m.samples_per_sec;
    m.source_format.format_tag = wave_format_mpeglayer3;
    m.source_format.channels = m.channels;
    m.source_format.samples_per_sec = m.samples_per_sec;
    // 1 kbit/s is 125 bytes per second, so 128 kbit/s gives 16,000.
    m.source_format.avg_bytes_per_sec = m.bitrate_kbps * 125u;
    m.source_format.block_align = 1;
    m.source_format.bits_per_sample = 0;
    out = m;
    return {};
}

// The reader takes over the file's bytes, so it does not depend on the caller's memory afterwards.
std::unique_ptr<pcm_reader_t> open_reader(std::vector<std::uint8_t> data, decode_status_t& status) {
    std::span<const std::uint8_t> view(data.data(), data.size());  // stays valid when the vector moves
    return make_reader(std::move(data), view, status);
}

// Reads just the header here; the samples come from disk as the reader is used, which keeps a long
// sound out of memory.
std::unique_ptr<pcm_reader_t> open_wav_file(const std::filesystem::path& path, decode_status_t& status) {
    status = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        status = failure(decode_error_t::file_open, errno);
        return nullptr;
    }
    std::uint8_t head[wav_header_bytes];
    std::size_t got = std::fread(head, 1, sizeof head, f);
    std::error_code ec;
    std::uint64_t size = std::filesystem::file_size(path, ec);
    // Without a known file size only the header bytes are vouched for, so a header that announces
    // any data is then refused.
    if (ec) size = got;
    wav_header_t header;
    status = parse_wav_header(std::span<const std::uint8_t>(head, got), size, header);
    if (!status.ok()) {
        std::fclose(f);
        return nullptr;
    }
    // The header read left the file at the first sample, so no seek is needed. From here on the
    // reader closes f.
    return std::make_unique<wav_file_reader_t>(f, header);
}

// Decodes the whole sound into out, which is left untouched when an error is returned. The reader
// borrows data and is gone before the call returns, hence the empty owned vector.
decode_status_t decode(std::span<const std::uint8_t> data, pcm_t& out) {
    decode_status_t status;
    auto reader = make_reader({}, data, status);
    if (!reader) return status;
    try {
        pcm_t pcm;
        pcm.format = reader->format();
        std::uint64_t total = reader->total_bytes();
        if (total) {
            pcm.data.resize(total);
            // The total is an upper bound for the buffer; the second resize cuts it to what was
            // really decoded.
            pcm.data.resize(reader->read(pcm.data.data(), pcm.data.size()));
        } else {
            // About one second of sound per step, for example 176,400 bytes for 16-bit stereo at
            // 44,100 Hz. A WAV with no samples also reports 0 and comes here; its first read
            // returns 0 and the result is empty.
            std::size_t chunk = std::max<std::size_t>(pcm.format.avg_bytes_per_sec, 4096);
            for (;;) {
                std::size_t at = pcm.data.size();
                pcm.data.resize(at + chunk);
                std::size_t got = reader->read(pcm.data.data() + at, chunk);
                pcm.data.resize(at + got);
                if (got == 0) break;
            }
        }
        pcm.data.shrink_to_fit();
        out = std::move(pcm);
    } catch (const std::bad_alloc&) {
        return failure(decode_error_t::out_of_memory);
    }
    return {};
}

}  // namespace platform::audio
