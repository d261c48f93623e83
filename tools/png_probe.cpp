// png_probe: what the shell tests read from a shot, by rectangle.
//   png_probe <shot.png> <left> <top> <right> <bottom>
//     prints "pixels N colours C mean R G B" for the rectangle;
//   png_probe <first.png> <second.png> <left> <top> <right> <bottom>
//     prints "changed K of N": the pixels whose colour differs by more
//     than 8 in any channel between the two shots.
// The rectangle is in pixels, right and bottom excluded, and is clipped to
// the picture.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/image.h"
#include "tool_io.h"

namespace {

// Reads one or two pictures and prints a single line of figures about a rectangle of them to
// standard output. The argument count picks the mode: five arguments measure one shot, six compare
// two. Both modes load through the same decoder settings, clip the rectangle against the loaded
// size and then visit its pixels row by row. The exit code is 0 after a result, 1 after an
// exception and 2 for a wrong argument count; differing pixels alone do not make it fail.
platform::image::picture_t load(const std::string& path) {
    std::string bytes = tools::read_text(path);
    platform::image::picture_t picture;
    std::string error;
    platform::image::decode_options_t options;
    // pixel() reads four bytes a pixel in one fixed order, so both shots have to be brought to
    // that layout whatever their files hold.
    options.to_argb = true;
    if (!platform::image::decode(bytes.data(), bytes.size(), picture, error, options))
        throw std::runtime_error(path + ": " + error);
    return picture;
}

struct rect_t {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Takes the four arguments starting at argv and needs the decoded picture for its bounds. A
// rectangle outside the picture becomes empty instead of failing: with a width of 100, left 120
// and right 150 both end as 100.
rect_t parse_rect(char** argv, const platform::image::picture_t& picture) {
    long values[4];
    for (int i = 0; i < 4; ++i) {
        std::size_t used = 0;
        values[i] = std::stol(argv[i], &used);
        // stol stops at the first character it cannot use, so the length is compared to refuse
        // input such as "12px".
        if (used != std::string(argv[i]).size() || values[i] < 0)
            throw std::runtime_error(std::string("not a pixel coordinate: ") + argv[i]);
    }
    rect_t r;
    r.left = static_cast<std::uint32_t>(std::min<long>(values[0], picture.width));
    r.top = static_cast<std::uint32_t>(std::min<long>(values[1], picture.height));
    // Left and top must be set first, as they are the lower bounds here. They never exceed the
    // picture's size, which keeps clamp's bounds in order, and right < left gives an empty span.
    r.right = static_cast<std::uint32_t>(std::clamp<long>(values[2], r.left, picture.width));
    r.bottom = static_cast<std::uint32_t>(std::clamp<long>(values[3], r.top, picture.height));
    return r;
}

// A8R8G8B8 as stored: blue, green, red, alpha in memory.
std::uint32_t pixel(const platform::image::picture_t& picture, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = picture.pixels.data() + y * picture.pitch + x * 4;
    // Alpha is left out, so pixels that differ only in transparency count as one colour and as
    // unchanged.
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// The result is a signed int so that the difference of two channels can go below zero before abs.
int channel(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 6) {
            auto picture = load(argv[1]);
            rect_t r = parse_rect(argv + 2, picture);
            std::set<std::uint32_t> colours;
            double sum[3] = {0, 0, 0};
            std::uint64_t count = 0;
            for (std::uint32_t y = r.top; y < r.bottom; ++y)
                for (std::uint32_t x = r.left; x < r.right; ++x) {
                    std::uint32_t c = pixel(picture, x, y);
                    colours.insert(c);
                    // The shifts run 16, 8, 0, which puts red, green and blue in sum[0] to sum[2].
                    for (int i = 0; i < 3; ++i) sum[i] += channel(c, 16 - 8 * i);
                    ++count;
                }
            // An empty rectangle divides by 1 and so reports means of 0 instead of dividing by
            // zero.
            double n = count ? static_cast<double>(count) : 1.0;
            // Adding 0.5 before the cast rounds to the nearest whole number: a mean of 127.5
            // prints as 128.
            std::printf("pixels %llu colours %zu mean %d %d %d\n", static_cast<unsigned long long>(count),
                        colours.size(), static_cast<int>(sum[0] / n + 0.5), static_cast<int>(sum[1] / n + 0.5),
                        static_cast<int>(sum[2] / n + 0.5));
            return 0;
        }
        if (argc == 7) {
            auto first = load(argv[1]);
            auto second = load(argv[2]);
            // One rectangle, clipped to the first shot, indexes both pictures, so their sizes must
            // match before any pixel is read.
            if (first.width != second.width || first.height != second.height)
                throw std::runtime_error("the two shots differ in size");
            rect_t r = parse_rect(argv + 3, first);
            std::uint64_t changed = 0, count = 0;
            for (std::uint32_t y = r.top; y < r.bottom; ++y)
                for (std::uint32_t x = r.left; x < r.right; ++x) {
                    std::uint32_t a = pixel(first, x, y), b = pixel(second, x, y);
                    bool differs = false;
                    // A difference of exactly 8 still counts as equal: 100 against 108 is
                    // unchanged, 100 against 109 is changed.
                    for (int shift : {16, 8, 0}) differs |= std::abs(channel(a, shift) - channel(b, shift)) > 8;
                    changed += differs;
                    ++count;
                }
            std::printf("changed %llu of %llu\n", static_cast<unsigned long long>(changed),
                        static_cast<unsigned long long>(count));
            return 0;
        }
        std::fprintf(stderr,
                     "usage: png_probe <shot.png> <left> <top> <right> <bottom>\n"
                     "       png_probe <first.png> <second.png> <left> <top> <right> <bottom>\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "png_probe: %s\n", e.what());
        return 1;
    }
}
