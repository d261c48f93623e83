// sprite_art: draws the sample game's sprite pictures and sound cue, so the
// demo needs no binary sources:
//   sprite_art gem <output.png>     four 32 by 32 frames of a turning gem
//   sprite_art chime <output.wav>   a short 16-bit mono chime
//   sprite_art message <output.png> the message window's top rule, 256 by 8,
//                                   over the message buttons' four plates
//   sprite_art tilo <output.png>    six 24 by 24 frames of the mode icon
//   sprite_art voice <output.png>   two 24 by 24 frames of the backlog's
//                                   voice mark
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/image.h"
#include "tool_io.h"

namespace {

// Each frame: a diamond whose width follows the turn, lit on one side.
std::vector<std::uint8_t> gem_png() {
    constexpr std::uint32_t cell = 32, frames = 4;
    auto picture = platform::image::picture_t::make(cell * frames, cell, platform::gpu::fmt::a8r8g8b8);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double half_width = 4 + 11 * std::fabs(std::cos(f * 3.14159265 / frames));
        for (std::uint32_t y = 0; y < cell; ++y)
            for (std::uint32_t x = 0; x < cell; ++x) {
                const double dx = (double(x) + 0.5 - 16) / half_width, dy = (double(y) + 0.5 - 16) / 15;
                std::uint32_t argb = 0;
                if (std::fabs(dx) + std::fabs(dy) <= 1) {
                    const std::uint32_t light = dx < 0 ? 255 : 170;
                    argb = 0xFF000000u | (light / 4) << 16 | (light * 3 / 4) << 8 | light;
                }
                std::memcpy(picture.pixels.data() + y * picture.pitch + (f * cell + x) * 4, &argb, 4);
            }
    }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// A light rule fading out to both ends, drawn along the window's top edge
// (rows 0-7), and below it the message buttons' 40 by 20 plates side by
// side: normal, hovered (brighter), pressed (brightest, with a dark rim)
// and disabled (faint).
std::vector<std::uint8_t> message_png() {
    constexpr std::uint32_t width = 256, rule_height = 8, height = 32;
    constexpr std::uint32_t plate_width = 40, plate_height = 20;
    auto picture = platform::image::picture_t::make(width, height, platform::gpu::fmt::a8r8g8b8);
    for (std::uint32_t y = 0; y < rule_height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const double edge = std::min(double(x) + 0.5, width - double(x) - 0.5) / 32.0;
            const double row = 1.0 - std::fabs(double(y) + 0.5 - rule_height / 2.0) / (rule_height / 2.0);
            const auto alpha = std::uint32_t(255 * std::min(1.0, edge) * row);
            const std::uint32_t argb = alpha << 24 | 0xE0F0FFu;
            std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &argb, 4);
        }
    const std::uint32_t looks[4] = {0xA0607090u, 0xD090A8D0u, 0xF0C0D8FFu, 0x50404850u};
    for (std::uint32_t look = 0; look < 4; ++look)
        for (std::uint32_t y = 0; y < plate_height; ++y)
            for (std::uint32_t x = 0; x < plate_width; ++x) {
                const bool rim = x == 0 || y == 0 || x + 1 == plate_width || y + 1 == plate_height;
                const std::uint32_t argb = rim ? (look == 2 ? 0xFF202830u : 0xFFE0F0FFu) : looks[look];
                const std::uint32_t px = look * plate_width + x, py = rule_height + y;
                std::memcpy(picture.pixels.data() + py * picture.pitch + px * 4, &argb, 4);
            }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// The mode icon's frames: a downward marker, white and full or shrunk
// (standard), green half and full (automatic), and two stacked orange
// markers half and full (skip).
std::vector<std::uint8_t> tilo_png() {
    constexpr std::uint32_t cell = 24, frames = 6;
    struct frame_t {
        std::uint32_t rgb;
        double size;  // of the marker's half width, in pixels
        bool doubled;
    };
    constexpr frame_t look[frames] = {{0xFFFFFF, 9, false}, {0xFFFFFF, 7, false}, {0x60E070, 6, false},
                                      {0x60E070, 9, false}, {0xFFA040, 6, true},  {0xFFA040, 9, true}};
    auto picture = platform::image::picture_t::make(cell * frames, cell, platform::gpu::fmt::a8r8g8b8);
    // A downward triangle whose top edge is at `top`, `half` wide each side.
    auto inside = [](double x, double y, double top, double half) {
        const double depth = half * 1.2;
        return y >= top && y <= top + depth && std::fabs(x - 12) <= half * (1 - (y - top) / depth);
    };
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t y = 0; y < cell; ++y)
            for (std::uint32_t x = 0; x < cell; ++x) {
                const double px = double(x) + 0.5, py = double(y) + 0.5, h = look[f].size;
                const bool lit = look[f].doubled ? inside(px, py, 12 - h * 1.2, h) || inside(px, py, 12, h)
                                                 : inside(px, py, 22 - h * 1.2, h);
                const std::uint32_t argb = lit ? 0xFF000000u | look[f].rgb : 0u;
                std::memcpy(picture.pixels.data() + y * picture.pitch + (f * cell + x) * 4, &argb, 4);
            }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// The backlog's voice mark: a yellow speaker, alone and with two sound
// waves, so the mark pulses while it is shown.
std::vector<std::uint8_t> voice_png() {
    constexpr std::uint32_t cell = 24, frames = 2;
    constexpr std::uint32_t yellow = 0xFFFFE040u;
    auto picture = platform::image::picture_t::make(cell * frames, cell, platform::gpu::fmt::a8r8g8b8);
    auto speaker = [](double x, double y) {
        const double dy = std::fabs(y - 12);
        if (x >= 3 && x <= 7) return dy <= 3;                     // the box
        if (x > 7 && x <= 12) return dy <= 3 + (x - 7) * 1.2;    // the cone
        return false;
    };
    auto waves = [](double x, double y) {
        const double r = std::hypot(x - 10, y - 12);
        const bool ahead = x > 13 && std::fabs(y - 12) < (x - 10) * 1.1;
        return ahead && ((r >= 5.5 && r <= 7) || (r >= 9 && r <= 10.5));
    };
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t y = 0; y < cell; ++y)
            for (std::uint32_t x = 0; x < cell; ++x) {
                const double px = double(x) + 0.5, py = double(y) + 0.5;
                const bool lit = speaker(px, py) || (f == 1 && waves(px, py));
                const std::uint32_t argb = lit ? yellow : 0u;
                std::memcpy(picture.pixels.data() + y * picture.pitch + (f * cell + x) * 4, &argb, 4);
            }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// 0.15 s of two falling tones.
std::vector<std::uint8_t> chime_wav() {
    constexpr std::uint32_t rate = 22050, frames = rate * 15 / 100;
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + frames * 2, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate, fade = 1.0 - double(i) / frames;
        const double tone = t < 0.06 ? std::sin(2 * 3.14159265 * 1320 * t) : std::sin(2 * 3.14159265 * 990 * t);
        put(std::uint32_t(std::int16_t(tone * fade * 9000)) & 0xFFFF, 2);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc != 3) {
            std::fprintf(stderr, "usage: sprite_art gem|chime|message|tilo|voice <output>\n");
            return 2;
        }
        const std::string what = argv[1];
        if (what == "gem") tools::write_output(argv[2], gem_png());
        else if (what == "chime") tools::write_output(argv[2], chime_wav());
        else if (what == "message") tools::write_output(argv[2], message_png());
        else if (what == "tilo") tools::write_output(argv[2], tilo_png());
        else if (what == "voice") tools::write_output(argv[2], voice_png());
        else throw std::runtime_error("no such picture or sound: " + what);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sprite_art: %s\n", e.what());
        return 1;
    }
    return 0;
}
