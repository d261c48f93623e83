/*
 * Builds complete sound files in memory, with WAV headers laid out by hand and Ogg Vorbis and MP3
 * made by their encoders. Both encoders are fed from tone(), so their channels carry different
 * pitches, while the WAV builder takes ready PCM such as the output of ramp16. The encoder calls
 * keep a fixed order: settings, headers or tag request, samples, end of stream, clean-up. Encoder
 * settings that are refused end in std::runtime_error.
 */
#include "common/audio_fixtures.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace audio_fixtures {

namespace {

// Writes little-endian in place, so the vector must already reach at + 1. Bits above the low 16
// are dropped.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

// Channel 0 is 440 Hz and channel 1 is 660 Hz, so swapped channels can be told apart. The frame
// counts from the start of the sound, which keeps the wave unbroken across encoder blocks.
float tone(int channel, int frame, int rate) {
    return 0.4f * static_cast<float>(std::sin(2.0 * M_PI * (440.0 + 220.0 * channel) * frame / rate));
}

}  // namespace

std::vector<std::uint8_t> make_wav(int channels, int rate, int bits, const std::vector<std::uint8_t>& data,
                                   long long data_bytes) {
    std::vector<std::uint8_t> out(44);
    std::memcpy(out.data(), "RIFF", 4);
    // The RIFF size is everything after the first 8 bytes. It follows the real data even when
    // data_bytes puts another length into the data chunk.
    put32(out, 4, static_cast<std::uint32_t>(36 + data.size()));
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    put32(out, 16, 16);
    put16(out, 20, 1);
    put16(out, 22, static_cast<std::uint32_t>(channels));
    put32(out, 24, static_cast<std::uint32_t>(rate));
    // Bytes per second and, below, bytes per frame: 8000 Hz, mono, 16-bit gives 16000 and 2.
    put32(out, 28, static_cast<std::uint32_t>(rate * channels * bits / 8));
    put16(out, 32, static_cast<std::uint32_t>(channels * bits / 8));
    put16(out, 34, static_cast<std::uint32_t>(bits));
    std::memcpy(out.data() + 36, "data", 4);
    put32(out, 40, static_cast<std::uint32_t>(data_bytes >= 0 ? data_bytes : static_cast<long long>(data.size())));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> ramp16(int channels, int frames) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(channels) * frames * 2);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // Values run from -15000 to 14999 and wrap. Frame 0 is -15000 on channel 0 and -14000
            // on channel 1.
            auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>((f * 7 + c * 1000) % 30000 - 15000));
            put16(out, (static_cast<std::size_t>(f) * channels + c) * 2, v);
        }
    return out;
}

std::vector<std::uint8_t> make_ogg(int channels, int rate, int frames) {
    std::vector<std::uint8_t> out;
    auto write_page = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) throw std::runtime_error("vorbis_encode_init_vbr");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    // The three header packets are flushed onto pages of their own, because Vorbis audio has to
    // begin on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) write_page(page);

    int done = 0;
    bool eos = false;
    // Runs until the page marked as last is written, not until the samples run out, as the encoder
    // still holds blocks then. 2500 frames go in as 1024, 1024 and 452.
    while (!eos) {
        int n = std::min(1024, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i) buffer[c][i] = tone(c, done + i, rate);
            vorbis_analysis_wrote(&vd, n);
            done += n;
        } else {
            // Submitting 0 samples tells the encoder that the input has ended. Without it no
            // packet would carry the end mark and the loop would not finish.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is taken here, since the bitrate manager hands the packets out below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    write_page(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::vector<std::uint8_t> make_mp3(int channels, int rate, int frames) {
    lame_global_flags* gf = lame_init();
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(gf, 64);
    lame_set_bWriteVbrTag(gf, 1);  // the tag that carries the exact length
    if (lame_init_params(gf) < 0) throw std::runtime_error("lame_init_params");
    std::vector<short> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        left[i] = static_cast<short>(tone(0, i, rate) * 32767);
        right[i] = static_cast<short>(tone(1, i, rate) * 32767);
    }
    // LAME's worst case is 1.25 bytes per sample plus 7200; the rest is room for the flush. 1000
    // frames give 24834 bytes.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frames) * 5 / 4 + 7200 + 16384);
    int n = lame_encode_buffer(gf, left.data(), channels == 2 ? right.data() : nullptr, frames, out.data(),
                               static_cast<int>(out.size()));
    if (n < 0) throw std::runtime_error("lame_encode_buffer");
    int m = lame_encode_flush(gf, out.data() + n, static_cast<int>(out.size()) - n);
    if (m < 0) throw std::runtime_error("lame_encode_flush");
    out.resize(static_cast<std::size_t>(n + m));
    // The first frame was written as a placeholder for the tag.
    std::vector<std::uint8_t> tag(4096);
    // The tag is complete only after the flush, and has to be fetched before lame_close frees the
    // encoder.
    std::size_t t = lame_get_lametag_frame(gf, tag.data(), tag.size());
    if (t > 0 && t <= out.size()) std::memcpy(out.data(), tag.data(), t);
    lame_close(gf);
    return out;
}

std::vector<std::uint8_t> silent_wav(std::uint32_t seconds, std::uint32_t rate) {
    // Two bytes per sample, so 3 seconds at 8000 Hz are 48000 zero bytes.
    return make_wav(1, int(rate), 16, std::vector<std::uint8_t>(std::size_t(rate) * 2 * seconds, 0));
}

}  // namespace audio_fixtures
