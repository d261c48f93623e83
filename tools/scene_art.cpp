// scene_art: draws the sample game's scene pictures (backgrounds, stand
// pictures, faces) from a readable description, so the demo needs no binary
// sources:
//   scene_art <description.json> <output folder>
// The description is {"pictures": [PICTURE, ...]}; each PICTURE names its
// "file" (relative to the output folder) and either draws its own
//   "width", "height", "shapes": [SHAPE, ...]   on a transparent canvas
// or copies another picture of the list:
//   "like": "<file>", "mirror": true|false       (mirrored left to right)
// A SHAPE is one of (colours are "AARRGGBB" in hex):
//   {"kind": "gradient", "top": C, "bottom": C}            the whole canvas, top to bottom
//   {"kind": "rect", "x", "y", "w", "h", "colour": C}
//   {"kind": "ellipse", "x", "y", "rx", "ry", "colour": C}  centre and radii
//   {"kind": "polygon", "points": [[x, y], ...], "colour": C}
//   {"kind": "text", "x", "y", "scale", "text": "...", "colour": C}
//       capital letters, digits, space and . , - ! ' : in a 5 × 7 pixel
//       font, each font pixel a square of `scale` pixels; (x, y) is the top
//       left of the first letter and letters advance by 6 × scale
// Shapes are painted in order over each other, their edges smoothed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/image.h"
#include "tool_io.h"

namespace {

using json = nlohmann::json;

// Paints described pictures on canvases of floating-point colours and writes each one as a PNG.
// main walks the list in order: draw_picture either copies an earlier canvas or makes a blank one
// and passes its shapes to draw_shape, encode turns the result into bytes, and the canvas is kept
// for later "like" entries. Gradients blend whole rows directly, while the other shapes go through
// fill, which asks an inside test about points and blends by the share that hit. An error anywhere
// throws and ends the run.
struct colour_t {
    double a = 0, r = 0, g = 0, b = 0;  // 0..1, straight alpha
};

// Exactly eight hex digits are required because stoul alone would also take a sign, a 0x prefix or
// a shorter number. Each byte is then divided by 255: "80FF0000" gives alpha 128/255, about 0.502,
// and red 1.
colour_t parse_colour(const json& value) {
    const std::string text = value.get<std::string>();
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("a colour is 8 hex digits AARRGGBB, not \"" + text + "\"");
    const unsigned long v = std::stoul(text, nullptr, 16);
    return {((v >> 24) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// Pixels are stored row by row from the top, width × height of them, so (x, y) is at y × width +
// x. blend does no bounds check; its callers keep x and y inside the canvas.
struct canvas_t {
    std::uint32_t width = 0, height = 0;
    std::vector<colour_t> pixels;

    // Paints the colour over the pixel with the share `coverage` of it.
    void blend(std::uint32_t x, std::uint32_t y, const colour_t& c, double coverage) {
        colour_t& d = pixels[std::size_t(y) * width + x];
        const double a = c.a * coverage;
        // The old pixel shows through only where the new colour leaves room. Half-transparent
        // white over opaque black has a = 0.5 and out = 0.5 + 1 × 0.5 = 1, so each channel becomes
        // 0.5.
        const double out = a + d.a * (1 - a);
        // Both layers are fully transparent here, and the divisions below would be by zero.
        if (out <= 0) return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
        // Alpha is stored last because the three channel lines still need the old value.
        d.a = out;
    }
};

// Each pixel's coverage by 4 × 4 samples of the inside test, within the box.
template <class Inside>
void fill(canvas_t& canvas, double left, double top, double right, double bottom, const colour_t& c, Inside inside) {
    // The box is widened to whole pixels, so a right edge at 10.25 still includes column 10.
    // Clamping comes before the cast, since a negative double cannot be converted to an unsigned
    // integer; a shape partly off the canvas is simply cut.
    const auto x0 = std::uint32_t(std::clamp(std::floor(left), 0.0, double(canvas.width)));
    const auto x1 = std::uint32_t(std::clamp(std::ceil(right), 0.0, double(canvas.width)));
    const auto y0 = std::uint32_t(std::clamp(std::floor(top), 0.0, double(canvas.height)));
    const auto y1 = std::uint32_t(std::clamp(std::ceil(bottom), 0.0, double(canvas.height)));
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            int hits = 0;
            // Samples lie at 1/8, 3/8, 5/8 and 7/8 of the pixel each way. For a rectangle whose
            // left edge is at 2.5, pixel column 2 has its samples at 2.625 and 2.875 inside,
            // giving 8 hits of 16 and a coverage of 0.5 away from the corners.
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            if (hits) canvas.blend(x, y, c, hits / 16.0);
        }
}

// The text shape's font: seven rows of five pixels a character, the top row
// first and the leftmost pixel in the highest bit.
struct glyph_t {
    char c;
    // The low five bits are used, 0x10 for the left column down to 0x01 for the right. The top row
    // of 'A', 0x0E, sets the three middle columns.
    std::uint8_t rows[7];
};
constexpr glyph_t glyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},                      {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},             {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0, 0x04}},    {'\'', {0x04, 0x04, 0x08, 0, 0, 0, 0}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
};

// The match is exact, so a small letter or a byte of a non-ASCII character throws instead of being
// skipped.
const glyph_t& find_glyph(char c) {
    for (const glyph_t& g : glyphs)
        if (g.c == c) return g;
    throw std::runtime_error(std::string("the text font has no character '") + c + "'");
}

// Every set font pixel becomes its own small square for fill, so positions and scale may be
// fractions and the edges are smoothed like those of other shapes.
void draw_text(canvas_t& canvas, const json& shape) {
    const double x = shape.at("x"), y = shape.at("y"), scale = shape.at("scale");
    if (scale <= 0) throw std::runtime_error("a text needs a positive scale");
    const colour_t c = parse_colour(shape.at("colour"));
    const std::string text = shape.at("text").get<std::string>();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const glyph_t& g = find_glyph(text[i]);
        // Five columns and one empty one make a step of six. With x = 10 and scale = 2 the second
        // letter starts at 22.
        const double left = x + double(i) * 6 * scale;
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                // The mask moves from 0x10 to 0x01 as the column goes from 0 to 4.
                if (!(g.rows[row] & (0x10 >> column))) continue;
                const double px0 = left + column * scale, py0 = y + row * scale;
                fill(canvas, px0, py0, px0 + scale, py0 + scale, c,
                     [&](double px, double py) { return px >= px0 && px < px0 + scale && py >= py0 && py < py0 + scale; });
            }
    }
}

// Picks the drawing by "kind". The keys are read with at(), so a missing one throws, as does an
// unknown kind, instead of leaving a shape out.
void draw_shape(canvas_t& canvas, const json& shape) {
    const std::string kind = shape.at("kind").get<std::string>();
    if (kind == "gradient") {
        const colour_t top = parse_colour(shape.at("top")), bottom = parse_colour(shape.at("bottom"));
        for (std::uint32_t y = 0; y < canvas.height; ++y) {
            // t goes from 0 in the first row to 1 in the last; in a picture five rows high, row 1
            // has 0.25. A picture of one row takes the top colour, which avoids 0/0.
            const double t = canvas.height > 1 ? double(y) / (canvas.height - 1) : 0.0;
            const colour_t c{top.a + (bottom.a - top.a) * t, top.r + (bottom.r - top.r) * t,
                             top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t};
            // The gradient is blended, not assigned, so a translucent one keeps what was painted
            // before it visible.
            for (std::uint32_t x = 0; x < canvas.width; ++x) canvas.blend(x, y, c, 1.0);
        }
    } else if (kind == "rect") {
        const double x = shape.at("x"), y = shape.at("y"), w = shape.at("w"), h = shape.at("h");
        // Left and top edges belong to the rectangle, right and bottom do not, so a sample on an
        // edge shared by two touching rectangles is not painted by both.
        fill(canvas, x, y, x + w, y + h, parse_colour(shape.at("colour")),
             [&](double px, double py) { return px >= x && px < x + w && py >= y && py < y + h; });
    } else if (kind == "ellipse") {
        const double cx = shape.at("x"), cy = shape.at("y"), rx = shape.at("rx"), ry = shape.at("ry");
        if (rx <= 0 || ry <= 0) throw std::runtime_error("an ellipse needs positive radii");
        fill(canvas, cx - rx, cy - ry, cx + rx, cy + ry, parse_colour(shape.at("colour")), [&](double px, double py) {
            // Dividing by the radii turns the ellipse into a circle of radius 1, which is why
            // neither may be zero.
            const double dx = (px - cx) / rx, dy = (py - cy) / ry;
            return dx * dx + dy * dy <= 1.0;
        });
    } else if (kind == "polygon") {
        std::vector<std::pair<double, double>> points;
        for (const json& p : shape.at("points")) points.emplace_back(p.at(0).get<double>(), p.at(1).get<double>());
        if (points.size() < 3) throw std::runtime_error("a polygon needs three points or more");
        // The bounding box limits which pixels fill tests; the shape itself comes from the inside
        // test alone.
        double left = points[0].first, right = left, top = points[0].second, bottom = top;
        for (const auto& [px, py] : points) {
            left = std::min(left, px), right = std::max(right, px);
            top = std::min(top, py), bottom = std::max(bottom, py);
        }
        // Even-odd rule.
        fill(canvas, left, top, right, bottom, parse_colour(shape.at("colour")), [&](double px, double py) {
            bool in = false;
            // j follows one point behind i and starts at the last point, so the closing edge is
            // included without repeating the first point in the source.
            for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
                const auto [xi, yi] = points[i];
                const auto [xj, yj] = points[j];
                // An edge counts only if its ends lie on different sides of the sample's row,
                // which rules out horizontal edges and so a zero divisor. For the edge from (0, 0)
                // to (4, 4) and py = 1 the crossing is at x = 1, so a sample at px = 0.5 flips and
                // one at 1.5 does not.
                if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
            }
            return in;
        });
    } else if (kind == "text") {
        draw_text(canvas, shape);
    } else {
        throw std::runtime_error("unknown shape kind \"" + kind + "\"");
    }
}

// A "like" entry takes its size from the source, and its own width, height or shapes are not read.
// Only pictures already in `done` can be named, so the order of the list matters and a picture
// cannot refer to itself.
canvas_t draw_picture(const json& picture, const std::map<std::string, canvas_t>& done) {
    if (picture.contains("like")) {
        const std::string source = picture.at("like").get<std::string>();
        const auto it = done.find(source);
        if (it == done.end()) throw std::runtime_error("\"like\" names \"" + source + "\", not drawn before it");
        // This must be a copy: mirroring works in place, and the stored canvas may be used again
        // by later entries.
        canvas_t canvas = it->second;
        if (picture.value("mirror", false))
            for (std::uint32_t y = 0; y < canvas.height; ++y)
                std::reverse(canvas.pixels.begin() + std::ptrdiff_t(y) * canvas.width,
                             canvas.pixels.begin() + std::ptrdiff_t(y + 1) * canvas.width);
        return canvas;
    }
    canvas_t canvas;
    canvas.width = picture.at("width").get<std::uint32_t>();
    canvas.height = picture.at("height").get<std::uint32_t>();
    // The size is checked before the pixels are allocated, because a canvas holds four doubles for
    // each of them.
    if (canvas.width == 0 || canvas.height == 0 || canvas.width > 4096 || canvas.height > 4096)
        throw std::runtime_error("a picture is 1 to 4096 pixels wide and high");
    canvas.pixels.assign(std::size_t(canvas.width) * canvas.height, colour_t{});
    for (const json& shape : picture.at("shapes")) draw_shape(canvas, shape);
    return canvas;
}

// Channels stay floating point until this step, so painting many layers does not add up byte
// rounding errors. The canvas itself is left unchanged.
std::vector<std::uint8_t> encode(const canvas_t& canvas) {
    auto picture = platform::image::picture_t::make(canvas.width, canvas.height, platform::gpu::fmt::a8r8g8b8);
    // Rounds to the nearest byte: 0.5 × 255 = 127.5 becomes 128.
    auto byte = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (std::uint32_t y = 0; y < canvas.height; ++y)
        for (std::uint32_t x = 0; x < canvas.width; ++x) {
            const colour_t& c = canvas.pixels[std::size_t(y) * canvas.width + x];
            const std::uint32_t argb = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
            // Rows are placed by the picture's pitch rather than width × 4, as the two need not be
            // equal.
            std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &argb, 4);
        }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scene_art <description.json> <output folder>\n");
        return 2;
    }
    try {
        const json description = json::parse(tools::read_text(argv[1]));
        const std::filesystem::path folder = argv[2];
        // Finished canvases stay here for the whole run, keyed by the "file" text exactly as
        // written, so "like" has to use the same spelling.
        std::map<std::string, canvas_t> done;
        for (const json& picture : description.at("pictures")) {
            const std::string file = picture.at("file").get<std::string>();
            // The test looks for two dots anywhere in the name, so even "a..b.png" is refused.
            if (file.empty() || std::filesystem::path(file).is_absolute() || file.find("..") != std::string::npos)
                throw std::runtime_error("\"" + file + "\" is not a file inside the output folder");
            canvas_t canvas = draw_picture(picture, done);
            // Encoding has to come before the move below, which empties the local canvas.
            tools::write_output(folder / file, encode(canvas));
            done.emplace(file, std::move(canvas));
        }
    } catch (const std::exception& e) {
        // The message names the description file. Pictures ahead of the failing entry have been
        // passed to write_output by then, and nothing here takes them back.
        std::fprintf(stderr, "scene_art: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
