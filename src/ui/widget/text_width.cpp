#include "ui/widget/text_width.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "files/grapheme.h"
#include "files/text_cleanup.h"
#include "graphics/shared_font.h"
#include "olib/program_globals.h"
#include "olib/shell_services.h"

namespace orvik::widget {

namespace {

// A cluster of one UTF-16 unit below this is a half-width column.
constexpr char16_t half_width_limit = 128;
constexpr float half_width_columns = 1.0f, full_width_columns = 2.0f;
// Pixels of the measured wide part to columns: √8 × width / pixel height.
const float wide_pixels_to_columns = std::sqrt(8.0f);
// The font texts' faces by kind.
constexpr std::int32_t kind_1 = 1, kind_2 = 2;
constexpr std::int32_t face_of_kind_1 = 1, face_of_kind_2 = 3, face_otherwise = 2;
// Measuring fonts take no weight: the regular description of the face.
constexpr std::int32_t regular_style = 0;

// The printable clusters with the colour tags removed and the icon codes as
// two spaces; both tag patterns are applied once per call to the whole
// text, colour tags first.
std::u16string columns_text(const shared_wstring_t& text) {
    if (text.empty()) return {};
    const std::u16string printable = TRANS_CODE::ConvertWide(text.c_str(), text.length());
    return globals::StripMeasureTags(printable);
}

bool is_half_width(std::u16string_view cluster) { return cluster.size() == 1 && cluster[0] < half_width_limit; }

// Calls f(cluster) for every cluster of the text.
template <typename F>
void for_each_cluster(const std::u16string& text, F&& f) {
    if (text.empty()) return;
    (void)GRAPHEME::ForEachSegment(text.data(), std::int32_t(text.size()), [&](const GRAPHEME::SSEGMENT& s) {
        f(std::u16string_view(text.data() + s.begin, std::size_t(s.end - s.begin)));
        return true;
    });
}

std::int32_t text_width_font_pixel_height(const graphics::D3DFont& font) {
    return font.shared ? std::abs(font.shared->description.font.lfHeight) : 0;
}

graphics::shared_font_t measuring_font(std::int32_t font_kind, std::uint32_t size) {
    return graphics::AcquireSharedFont(std::int32_t(size), font_face_of_kind(font_kind), regular_style,
                                       graphics::InterfaceGlyphTextureSize(DisplayScale));
}

std::int32_t measure_range(graphics::D3DFont& font, std::u16string_view text) {
    if (text.empty()) return 0;
    return font.MeasureText(text).cx;
}

}  // namespace

std::int32_t font_face_of_kind(std::int32_t font_kind) {
    return font_kind == kind_1 ? face_of_kind_1 : font_kind == kind_2 ? face_of_kind_2 : face_otherwise;
}

float measure_text(const shared_wstring_t& text) {
    float columns = 0.0f;
    for_each_cluster(columns_text(text), [&](std::u16string_view cluster) {
        columns += is_half_width(cluster) ? half_width_columns : full_width_columns;
    });
    return columns;
}

float measure_text_wrapped(graphics::D3DFont& font, const shared_wstring_t& text) {
    const std::int32_t h = text_width_font_pixel_height(font);
    if (h == 0) return measure_text(text);
    float ascii = 0.0f;
    std::u16string wide;
    for_each_cluster(columns_text(text), [&](std::u16string_view cluster) {
        if (is_half_width(cluster))
            ascii += half_width_columns;
        else
            wide.append(cluster);
    });
    const auto w = static_cast<std::uint32_t>(measure_range(font, wide));
    return ascii + wide_pixels_to_columns * float(w) / float(static_cast<std::uint32_t>(h));
}

float measure_text_for(std::int32_t font_kind, std::uint32_t size, const shared_wstring_t& text) {
    if (const graphics::shared_font_t font = measuring_font(font_kind, size)) return measure_text_wrapped(*font, text);
    return measure_text(text);
}

float measure_text_auto(graphics::D3DFont* font, const shared_wstring_t& text) {
    return font ? measure_text_wrapped(*font, text) : measure_text(text);
}

std::int32_t text_width(graphics::D3DFont& font, const shared_wstring_t& text, std::int32_t length) {
    // -1: up to the terminating zero.
    const std::u16string_view all = length < 0 ? std::u16string_view(text.c_str()) : text.view();
    const std::size_t n = length < 0 ? all.size() : std::min(all.size(), std::size_t(length));
    return measure_range(font, all.substr(0, n));
}

std::int32_t text_width_for(std::int32_t font_kind, std::uint32_t size, const shared_wstring_t& text,
                            std::int32_t length) {
    if (const graphics::shared_font_t font = measuring_font(font_kind, size)) return text_width(*font, text, length);
    return 0;
}

}  // namespace orvik::widget
