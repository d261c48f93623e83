// Sound files made by the tests: a WAV written by hand, Ogg Vorbis through
// libvorbisenc and MP3 through LAME, all from a known number of frames.
#pragma once

#include <cstdint>
#include <vector>

namespace audio_fixtures {

// A canonical 44-byte header and the data; data_bytes overrides the length
// field when it is not -1.
std::vector<std::uint8_t> make_wav(int channels, int rate, int bits, const std::vector<std::uint8_t>& data,
                                   long long data_bytes = -1);
// A 16-bit mono PCM WAV of silence, whole seconds long.
std::vector<std::uint8_t> silent_wav(std::uint32_t seconds, std::uint32_t rate = 8000);
// 16-bit PCM of a ramp that differs per channel, frames long.
std::vector<std::uint8_t> ramp16(int channels, int frames);

std::vector<std::uint8_t> make_ogg(int channels, int rate, int frames);
std::vector<std::uint8_t> make_mp3(int channels, int rate, int frames);

}  // namespace audio_fixtures
