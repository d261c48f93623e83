// field_art: draws the sample field's pictures, so the demo needs no binary
// sources. `field_art <folder>` writes, 32 by 32 each:
//   ground00.png … ground03.png  the shore's earth, its tint cycling (@anime)
//   ground_detail.png            a grain laid over the earth (@multi)
//   water.png                    the pool's colour
//   water_normal.png             its ripples as a normal map (@normalmap)
//   meadow.png                   grass blades over transparency (@grass)
//   shadow.png                   a round blob shadow, dark in the middle, clear at the rim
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

std::vector<std::uint8_t> picture(const std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)>& colour) {
    auto p = platform::image::picture_t::make(size, size, platform::gpu::fmt::a8r8g8b8);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            const std::uint32_t c = colour(x, y);
            std::memcpy(p.pixels.data() + y * p.pitch + x * 4, &c, 4);
        }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(p, bytes)) throw std::runtime_error("cannot encode the picture");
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
        tools::write_output(folder / "shadow.png", picture([](std::uint32_t x, std::uint32_t y) {
                                // Opaque black out to half the radius, then fading; clear past it.
                                const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
                                const double r = std::sqrt(dx * dx + dy * dy);
                                const double a = r <= 0.5 ? 1.0 : r >= 1.0 ? 0.0 : (1.0 - r) / 0.5;
                                return argb(std::uint32_t(a * 255 + 0.5), 0, 0, 0);
                            }));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "field_art: %s\n", e.what());
        return 1;
    }
    return 0;
}
