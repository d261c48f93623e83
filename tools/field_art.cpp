// field_art: draws the sample field's pictures, so the demo needs no binary
// sources. `field_art <folder>` writes, 32 by 32 each:
//   ground00.png … ground03.png  the shore's earth, its tint cycling (@anime)
//   ground_detail.png            a grain laid over the earth (@multi)
//   water.png                    the pool's colour
//   water_normal.png             its ripples as a normal map (@normalmap)
//   meadow.png                   grass blades over transparency (@grass)
//   shadow.png                   a round blob shadow, dark in the middle, clear at the rim
//   fur.png                      the noise the fur shells thin out by (@fur)
//   veil.png                     the see-through veil's cloth (@trans)
//   sky_cube.dds                 a sky of six faces for the crystal (@cubemap)
//   sky01.png                    the evening sky the reflections show (@sky)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "tool_io.h"

namespace {

constexpr std::uint32_t size = 32;
constexpr double pi = 3.14159265358979;

std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

platform::image::picture_t pixels(const std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)>& colour) {
    auto p = platform::image::picture_t::make(size, size, platform::gpu::fmt::a8r8g8b8);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            const std::uint32_t c = colour(x, y);
            std::memcpy(p.pixels.data() + y * p.pitch + x * 4, &c, 4);
        }
    return p;
}

std::vector<std::uint8_t> picture(const std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)>& colour) {
    const auto p = pixels(colour);
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(p, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// A cube map: the plain DDS of the first face with the header's cube bits
// set and the other five faces after it, each face `colour(face, x, y)`.
std::vector<std::uint8_t> cube(const std::function<std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t)>& colour) {
    std::vector<std::uint8_t> bytes;
    const auto face = [&](std::uint32_t f) { return pixels([&](std::uint32_t x, std::uint32_t y) { return colour(f, x, y); }); };
    if (!platform::image::encode_dds(face(0), bytes) || bytes.size() != 128 + size * size * 4)
        throw std::runtime_error("cannot encode the cube");
    constexpr std::uint32_t caps_complex = 0x8, caps2_cube_all_faces = 0x200 | 0xFC00;
    const auto add_bits = [&](std::size_t at, std::uint32_t bits) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + at, 4);
        word |= bits;
        std::memcpy(bytes.data() + at, &word, 4);
    };
    add_bits(108, caps_complex);
    add_bits(112, caps2_cube_all_faces);
    for (std::uint32_t f = 1; f < 6; ++f) {
        const auto p = face(f);
        for (std::uint32_t y = 0; y < size; ++y)
            bytes.insert(bytes.end(), p.pixels.begin() + std::ptrdiff_t(y * p.pitch),
                         p.pixels.begin() + std::ptrdiff_t(y * p.pitch + size * 4));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc != 2) {
            std::fprintf(stderr, "usage: field_art <folder>\n");
            return 2;
        }
        const std::filesystem::path folder = argv[1];
        for (std::uint32_t frame = 0; frame < 4; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "ground%02u.png", frame);
            tools::write_output(folder / name, picture([frame](std::uint32_t x, std::uint32_t y) {
                                    const std::uint32_t patch = ((x / 8) + (y / 8)) % 2 ? 20 : 0;
                                    return argb(255, 110 + patch + frame * 10, 90 + patch, 50);
                                }));
        }
        tools::write_output(folder / "ground_detail.png", picture([](std::uint32_t x, std::uint32_t y) {
                                const std::uint32_t v = 96 + (x * 7 + y * 13) % 64;
                                return argb(255, v, v, v);
                            }));
        tools::write_output(folder / "water.png", picture([](std::uint32_t, std::uint32_t y) {
                                return argb(180, 40, 80 + y, 160 + y);
                            }));
        tools::write_output(folder / "water_normal.png", picture([](std::uint32_t x, std::uint32_t y) {
                                // Ripples along x: the normal leans with the slope of a sine.
                                const double slope = 0.4 * std::cos(2 * pi * (x + y / 2.0) / size);
                                const double length = std::sqrt(1 + slope * slope);
                                const auto encode = [](double n) { return std::uint32_t((n * 0.5 + 0.5) * 255 + 0.5); };
                                return argb(255, encode(-slope / length), encode(0), encode(1 / length));
                            }));
        tools::write_output(folder / "meadow.png", picture([](std::uint32_t x, std::uint32_t y) {
                                // A blade every fourth column, tapering toward the top.
                                const bool blade = x % 4 == 0 || (x % 4 == 1 && y > size / 2);
                                return blade ? argb(255, 60, 140 + y * 2, 40) : argb(0, 0, 0, 0);
                            }));
        tools::write_output(folder / "sky01.png", picture([](std::uint32_t x, std::uint32_t y) {
                                // Soft clouds: two waves crossing over an evening blue.
                                const double c = 0.5 + 0.25 * std::sin(x * 0.39) + 0.25 * std::sin((x + 2 * y) * 0.2);
                                const std::uint32_t w = std::uint32_t(c * 90);
                                return argb(255, 60 + w, 70 + w, 120 + w);
                            }));
        tools::write_output(folder / "shadow.png", picture([](std::uint32_t x, std::uint32_t y) {
                                // Opaque black out to half the radius, then fading; clear past it.
                                const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
                                const double r = std::sqrt(dx * dx + dy * dy);
                                const double a = r <= 0.5 ? 1.0 : r >= 1.0 ? 0.0 : (1.0 - r) / 0.5;
                                return argb(std::uint32_t(a * 255 + 0.5), 0, 0, 0);
                            }));
        tools::write_output(folder / "fur.png", picture([](std::uint32_t x, std::uint32_t y) {
                                // Hashed noise: each texel a fixed grey of its own.
                                std::uint32_t h = x * 374761393u + y * 668265263u;
                                h = (h ^ (h >> 13)) * 1274126177u;
                                const std::uint32_t v = (h >> 24) & 0xFF;
                                return argb(v, v, v, v);
                            }));
        tools::write_output(folder / "veil.png", picture([](std::uint32_t x, std::uint32_t y) {
                                // Woven threads, a little lighter where they cross.
                                const std::uint32_t v = 150 + (x % 4 == 0 ? 40 : 0) + (y % 4 == 0 ? 40 : 0);
                                return argb(255, v, v, std::min<std::uint32_t>(255, v + 30));
                            }));
        tools::write_output(folder / "sky_cube.dds", cube([](std::uint32_t face, std::uint32_t, std::uint32_t y) {
                                // +x -x +y -y +z -z: the top bright, the bottom dark, the sides a gradient.
                                if (face == 2) return argb(255, 200, 220, 255);
                                if (face == 3) return argb(255, 40, 50, 60);
                                const std::uint32_t v = 230 - y * 4;
                                return argb(255, v / 2, v * 3 / 4, v);
                            }));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "field_art: %s\n", e.what());
        return 1;
    }
    return 0;
}
