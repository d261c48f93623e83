/*
 * Builds WAV, Ogg Vorbis and MP3 data in memory, runs it through the decoder and compares the PCM
 * format and bytes with what went in. Most tests take the whole-file route, where decode() fills a
 * pcm_t, while others open a reader that hands out pieces and can be rewound. Damaged input is
 * judged by its exact error code, so a refusal for the wrong reason also fails. The header parsers
 * and probe() are called directly where the result depends on single bits or on the file's size.
 * Only the last test touches the disk, in a temporary folder named after the process id.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/audio_decode.h"
#include "common/audio_fixtures.h"

using namespace platform::audio;
using audio_fixtures::make_mp3;
using audio_fixtures::make_ogg;
using audio_fixtures::make_wav;
using audio_fixtures::ramp16;

namespace {

// The size field holds seven bits per byte, high byte first, and does not count the 10-byte
// header. A body of 300 gives 0, 0, 2, 44, since 2 * 128 + 44 = 300, and the returned tag is 310
// bytes long.
std::vector<std::uint8_t> id3v2(std::size_t body) {
    std::vector<std::uint8_t> tag {'I', 'D', '3', 4, 0, 0};
    tag.push_back(static_cast<std::uint8_t>((body >> 21) & 0x7F));
    tag.push_back(static_cast<std::uint8_t>((body >> 14) & 0x7F));
    tag.push_back(static_cast<std::uint8_t>((body >> 7) & 0x7F));
    tag.push_back(static_cast<std::uint8_t>(body & 0x7F));
    tag.resize(10 + body, 0);
    return tag;
}

// This older tag has a fixed length of 128 bytes and sits at the end of a file, known only by its
// three opening letters.
std::vector<std::uint8_t> id3v1() {
    std::vector<std::uint8_t> tag(128, 0);
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    return tag;
}

// The first argument is taken by value, so the caller's vector stays as it was and calls can be
// nested to put data both before and after a sound.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(AudioDecode, WavKeepsItsFormatAndData) {
    struct case_t {
        int channels, rate, bits, frames;
    };
    for (const case_t c : {case_t {1, 22050, 16, 1000}, case_t {2, 44100, 16, 4410}, case_t {2, 11025, 8, 333}}) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(c.frames) * c.channels * c.bits / 8);
        // Since 31 is odd, the pattern runs through all 256 byte values before it repeats, so a
        // shifted or swapped byte shows up in the comparison.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
        pcm_t pcm;
        ASSERT_TRUE(decode(make_wav(c.channels, c.rate, c.bits, data), pcm).ok()) << c.channels << " " << c.bits;
        EXPECT_EQ(pcm.format, pcm_format(c.channels, c.rate, c.bits));
        EXPECT_EQ(pcm.format.avg_bytes_per_sec, static_cast<std::uint32_t>(c.rate * c.channels * c.bits / 8));
        EXPECT_EQ(pcm.data, data);
    }
}

TEST(AudioDecode, BadWavHeadersAreRefused) {
    const std::vector<std::uint8_t> pcm = ramp16(1, 100);
    // Overwrites one byte of an otherwise good 16-bit mono header: offset 22 holds the channels,
    // 32 the block align and 34 the bits per sample.
    auto with = [&](std::size_t at, std::uint8_t v) {
        auto w = make_wav(1, 8000, 16, pcm);
        w[at] = v;
        return w;
    };
    struct case_t {
        const char* name;
        std::vector<std::uint8_t> file;
        decode_error_t error;
    };
    // Each row breaks one thing. 43 bytes is one short of the 44-byte header, and a block align of
    // 4 contradicts the 2 bytes that one 16-bit channel needs. The 4 GB length matters because
    // adding 44 to 0xFFFFFFFF in 32 bits wraps to 43, which would look like a length that fits.
    const case_t cases[] = {
        {"shorter than the header", [] {
             auto w = make_wav(1, 8000, 16, {});
             w.resize(43);
             return w;
         }(), decode_error_t::wav_too_short},
        {"length one byte past the end", make_wav(1, 8000, 16, pcm, pcm.size() + 1), decode_error_t::wav_length_past_end},
        {"length of 4 GB", make_wav(1, 8000, 16, pcm, 0xFFFFFFFFll), decode_error_t::wav_length_past_end},
        {"no channels", with(22, 0), decode_error_t::wav_bad_format},
        {"12 bits", with(34, 12), decode_error_t::wav_bad_format},
        {"block align that does not match", with(32, 4), decode_error_t::wav_bad_format},
        {"rate 0", make_wav(1, 0, 16, pcm), decode_error_t::wav_bad_format},
        {"nothing at all", {}, decode_error_t::empty},
    };
    for (const case_t& c : cases) {
        pcm_t out;
        decode_status_t s = decode(c.file, out);
        EXPECT_EQ(s.error, c.error) << c.name;
        // Every refusal must also have a text that can be shown.
        EXPECT_STRNE(describe(s), "") << c.name;
    }
    // A header with a data length of 0 is a sound of no bytes, not an error.
    pcm_t out;
    ASSERT_TRUE(decode(make_wav(2, 44100, 16, {}), out).ok());
    EXPECT_TRUE(out.data.empty());
}

TEST(AudioDecode, WavHeaderIsCheckedAgainstTheWholeFile) {
    // Only the start of a long file read: the length is judged by the file's size.
    auto file = make_wav(1, 8000, 16, ramp16(1, 1000));
    // The parser sees only the 44 header bytes and gets the full size as a separate argument. With
    // 2,000 data bytes the size 2,044 just fits, and 2,043 is refused although the header bytes
    // are the same.
    std::span<const std::uint8_t> head(file.data(), 44);
    wav_header_t h;
    EXPECT_TRUE(parse_wav_header(head, file.size(), h).ok());
    EXPECT_EQ(h.data_bytes, 2000u);
    EXPECT_EQ(parse_wav_header(head, file.size() - 1, h).error, decode_error_t::wav_length_past_end);
}

TEST(AudioDecode, OggVorbisDecodesToItsSampleCount) {
    for (int channels : {1, 2}) {
        const int frames = 12345;
        auto file = make_ogg(channels, 44100, frames);
        pcm_t pcm;
        ASSERT_TRUE(decode(file, pcm).ok());
        EXPECT_EQ(pcm.format, pcm_format(channels, 44100, 16));
        // Two bytes per sample: 12,345 frames are 24,690 bytes in mono and 49,380 in stereo, with
        // nothing added at the end.
        EXPECT_EQ(pcm.data.size(), static_cast<std::size_t>(frames) * channels * 2);

        // Streamed in small pieces, and again after a rewind: the same bytes.
        decode_status_t status;
        auto reader = open_reader(file, status);
        ASSERT_TRUE(reader) << describe(status);
        EXPECT_EQ(reader->total_bytes(), pcm.data.size());
        for (int pass = 0; pass < 2; ++pass) {
            // 1001 is a multiple of neither the 2-byte nor the 4-byte frame, so the reader has to
            // stop short of the space offered, at 1,000 bytes or fewer, to keep its frames whole.
            std::vector<std::uint8_t> streamed, piece(1001);
            while (std::size_t got = reader->read(piece.data(), piece.size())) {
                EXPECT_EQ(got % pcm.format.block_align, 0u);
                streamed.insert(streamed.end(), piece.begin(), piece.begin() + got);
            }
            EXPECT_EQ(streamed, pcm.data) << "pass " << pass;
            // Rewinding after the first pass is what makes the second one start at the first byte
            // again; read() had come to its end by returning 0.
            ASSERT_TRUE(reader->rewind());
        }
    }
}

TEST(AudioDecode, OggThatIsNotVorbisIsRefusedWithTheLibraryCode) {
    // The capture pattern of an Ogg page followed by filler: enough to be taken for Ogg, so the
    // failure comes from opening the Vorbis stream and brings the library's own negative code
    // along.
    std::vector<std::uint8_t> junk {'O', 'g', 'g', 'S'};
    junk.resize(200, 0x5A);
    pcm_t pcm;
    decode_status_t s = decode(junk, pcm);
    EXPECT_EQ(s.error, decode_error_t::vorbis_open);
    EXPECT_LT(s.library_code, 0);
}

TEST(AudioDecode, Mp3DecodesToItsSampleCountThroughTags) {
    // An MPEG-1 layer III frame holds 1,152 samples, and 11,025 is no multiple of that. The exact
    // count therefore comes out only if the encoder's padding is trimmed.
    const int frames = 11025;
    for (int channels : {1, 2}) {
        auto mp3 = make_mp3(channels, 44100, frames);
        ASSERT_EQ(probe(mp3).container, container_t::mpeg);
        struct case_t {
            const char* name;
            std::vector<std::uint8_t> file;
        };
        // A body of 300 needs two bytes of the tag's size field and one of 17 a single byte, so
        // the skipping is tried with both.
        const case_t cases[] = {
            {"bare", mp3},
            {"ID3v2 in front", concat(id3v2(300), mp3)},
            {"ID3v2 and a trailing TAG", concat(concat(id3v2(17), mp3), id3v1())},
        };
        for (const case_t& c : cases) {
            pcm_t pcm;
            decode_status_t s = decode(c.file, pcm);
            ASSERT_TRUE(s.ok()) << c.name << ": " << describe(s);
            EXPECT_EQ(pcm.format, pcm_format(channels, 44100, 16)) << c.name;
            EXPECT_EQ(pcm.data.size(), static_cast<std::size_t>(frames) * channels * 2) << c.name;
        }
    }
}

TEST(AudioDecode, AnId3TagLongerThanTheFileLeavesTheDataToTheWavReader) {
    auto file = concat(id3v2(0), make_mp3(1, 44100, 2000));
    // Byte 6 is the highest of the four size bytes, so the claim becomes 127 << 21, about 266
    // million bytes. The probe then ignores the tag and reports offset 0, and decoding fails
    // because the data is no WAV either.
    file[6] = 0x7F;  // the tag claims more bytes than there are
    probe_t p = probe(file);
    EXPECT_EQ(p.container, container_t::wav);
    EXPECT_EQ(p.offset, 0u);
    pcm_t pcm;
    EXPECT_FALSE(decode(file, pcm).ok());
}

TEST(AudioDecode, MpegFrameHeaders) {
    struct case_t {
        std::uint8_t b1, b2, b3;
        decode_error_t error;
        int version, layer;
        std::uint32_t kbps, rate;
        std::uint16_t channels;
        std::uint32_t block;
    };
    // In the accepted rows the block is 144 * bit rate / sampling rate, cut to a whole number,
    // whatever the layer or version: 144 * 128000 / 44100 = 417.96 gives 417. Version 25 stands
    // for MPEG-2.5. The zeros in refused rows are never compared.
    const case_t cases[] = {
        {0xFB, 0x90, 0x44, decode_error_t::none, 1, 3, 128, 44100, 2, 417},  // MPEG-1 layer III, joint stereo
        {0xFB, 0x94, 0xC4, decode_error_t::none, 1, 3, 128, 48000, 1, 384},  // mono
        {0xFD, 0x40, 0x00, decode_error_t::none, 1, 2, 64, 44100, 2, 208},   // layer II
        {0xFF, 0xE0, 0x00, decode_error_t::none, 1, 1, 448, 44100, 2, 1462}, // layer I
        {0xF3, 0x80, 0xC0, decode_error_t::none, 2, 3, 64, 22050, 1, 417},   // MPEG-2 layer III
        {0xF7, 0x80, 0x00, decode_error_t::none, 2, 1, 128, 22050, 2, 835},  // MPEG-2 layer I
        {0xE3, 0x18, 0x00, decode_error_t::none, 25, 3, 8, 8000, 2, 144},    // MPEG-2.5
        {0xFB, 0x9C, 0x44, decode_error_t::mpeg_reserved_rate, 0, 0, 0, 0, 0, 0},  // sampling index 3
        {0xE3, 0x1C, 0x00, decode_error_t::mpeg_reserved_rate, 0, 0, 0, 0, 0, 0},
        {0xF9, 0x90, 0x44, decode_error_t::mpeg_bad_header, 0, 0, 0, 0, 0, 0},     // reserved layer
        {0xFB, 0xF0, 0x44, decode_error_t::mpeg_bad_header, 0, 0, 0, 0, 0, 0},     // bit-rate index 15
    };
    for (const case_t& c : cases) {
        const std::uint8_t frame[] = {0xFF, c.b1, c.b2, c.b3};
        mpeg_header_t h;
        decode_status_t s = parse_mpeg_header(frame, h);
        EXPECT_EQ(s.error, c.error) << std::hex << int(c.b1) << " " << int(c.b2);
        // After a refusal only the error code counts; the header's fields are not looked at.
        if (!s.ok()) continue;
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.bitrate_kbps, c.kbps);
        EXPECT_EQ(h.samples_per_sec, c.rate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.block_size, c.block);
        EXPECT_EQ(h.source_format.format_tag, wave_format_mpeglayer3);
        // Kilobits per second to bytes per second is 1000 / 8, so 128 kbit/s gives 16,000.
        EXPECT_EQ(h.source_format.avg_bytes_per_sec, c.kbps * 125);
    }
}

TEST(AudioDecode, AFileWithAReservedSamplingIndexIsRefused) {
    auto mp3 = make_mp3(1, 44100, 4000);
    // Bits 2 and 3 of the third header byte hold the sampling index. Setting both gives the
    // reserved value 3, and decode() and open_reader() must refuse it with the same code.
    mp3[2] |= 0x0C;  // the first frame's sampling index becomes 3
    pcm_t pcm;
    EXPECT_EQ(decode(mp3, pcm).error, decode_error_t::mpeg_reserved_rate);
    decode_status_t status;
    EXPECT_FALSE(open_reader(mp3, status));
    EXPECT_EQ(status.error, decode_error_t::mpeg_reserved_rate);
}

TEST(AudioDecode, WavFileStreamsFromDisk) {
    const auto dir = std::filesystem::temp_directory_path() / ("halvorine_wav_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the returned path is opened.
    auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    };
    const auto data = ramp16(2, 5000);
    auto good = write("music.wav", make_wav(2, 44100, 16, data));
    decode_status_t status;
    auto reader = open_wav_file(good, status);
    ASSERT_TRUE(reader) << describe(status);
    EXPECT_EQ(reader->total_bytes(), data.size());
    // An odd piece size that does not divide the 4-byte frames, so the joined pieces match only if
    // the reader loses nothing between calls.
    std::vector<std::uint8_t> got, piece(777);
    while (std::size_t n = reader->read(piece.data(), piece.size())) got.insert(got.end(), piece.begin(), piece.begin() + n);
    EXPECT_EQ(got, data);
    ASSERT_TRUE(reader->rewind());
    EXPECT_EQ(reader->read(piece.data(), 8), 8u);
    EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + 8, data.begin()));

    auto truncated = make_wav(2, 44100, 16, data);
    // One stereo frame is cut off while the header keeps its old length, which now reaches 4 bytes
    // past the end.
    truncated.resize(truncated.size() - 4);
    EXPECT_FALSE(open_wav_file(write("cut.wav", truncated), status));
    EXPECT_EQ(status.error, decode_error_t::wav_length_past_end);
    EXPECT_FALSE(open_wav_file(dir / "missing.wav", status));
    EXPECT_EQ(status.error, decode_error_t::file_open);
    std::filesystem::remove_all(dir);
}
