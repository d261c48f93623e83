// The glyph cells of a shared font object and the quads every glyph is
// drawn with.
#include <algorithm>
#include <cmath>
#include <cwctype>
#include <mutex>
#include <string>

#include "app/d3d_application.h"
#include "app/log_lines.h"
#include "files/hresult_name.h"
#include "graphics/d3d_font.h"
#include "platform/text.h"

namespace graphics {

namespace gpu = platform::gpu;
namespace pf = platform::font;

namespace {

// The age a cell gets when it is filled. It drops by one with each later rasterisation, and a cell
// at 0 counts as free.
constexpr std::int32_t fresh_age = 32766;

// The 32-bit FNV-1a hash over both bytes of each UTF-16 unit, low byte first. The multiplication
// is meant to wrap.
std::uint32_t Fnv1a(std::u16string_view text) {
    std::uint32_t h = 0x811C9DC5u;
    for (char16_t c : text) {
        h = (h ^ std::uint8_t(c & 0xFF)) * 0x01000193u;
        h = (h ^ std::uint8_t(c >> 8)) * 0x01000193u;
    }
    return h;
}

// Code points of UTF-16 text; unpaired surrogates stand for themselves.
std::vector<char32_t> CodePoints(std::u16string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The length is tested before the next unit is read, so a high surrogate at the end is
        // kept as it is. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the low
        // half is skipped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

// The field order must match the vertex format set in DrawQuadList: transformed position, diffuse
// colour, one texture coordinate pair.
struct quad_vertex_t {
    float x, y, z, rhw;
    std::uint32_t color;
    float u, v;
};
// The size is passed to the device as the vertex stride, so padding would shift every vertex after
// the first.
static_assert(sizeof(quad_vertex_t) == 28);

// Kept between draws so that the memory is reused; one pair per thread, so threads do not share
// it.
thread_local std::vector<quad_vertex_t> quad_vertices;
thread_local std::vector<std::uint16_t> quad_indices;

// One quad per offset in one indexed draw.
HRESULT DrawQuadList(gpu::device_t& device, const offset_t* offsets, std::int32_t offset_count, float left, float top,
                     float right, float bottom, const float s[4], std::uint32_t color, float angle,
                     const texture_ptr& texture, const gpu::surface_desc_t& td);

}  // namespace

D3DFont::SGlyphKey D3DFont::SGlyphKey::Make(std::u16string_view text, bool small) {
    SGlyphKey key;
    key.text = std::u16string(text);
    key.hash = Fnv1a(text);
    // Only the first UTF-16 unit is looked at, and only when small is set.
    key.ascii = small && !text.empty() && text[0] >= 32 && text[0] <= 126;
    return key;
}

// The hash rejects most cells cheaply; the text comparison decides, so two texts with the same
// hash do not share a cell.
std::int32_t D3DFont::SSharedObject::FindCell(const SGlyphKey& key) const {
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].hash == key.hash && cells[i].text == key.text) return std::int32_t(i);
    return -1;
}

namespace {

// A glyph that cannot be drawn leaves its cell empty and is tried again on
// its next use; the first failure of each kind is written to the log, so
// that missing text has a cause to show.
enum class glyph_step { open, rasterise, write };

void ReportGlyphFailure(glyph_step step, const LOGFONTW& font, const char* what) {
    // One flag per glyph_step, indexed by its value; a further step needs a further flag.
    static std::once_flag flags[3];
    std::call_once(flags[static_cast<int>(step)], [&] {
        const std::string face = platform::text::utf16_to_utf8(FaceName(font));
        ::LogPrintfA("Glyph cache: %s (face \"%s\", height %d).", what, face.c_str(), int(font.lfHeight));
    });
}

}  // namespace

// Chooses a cell, draws the text into a byte buffer in memory, then writes that buffer to the
// texture. The cell's rectangle, text and hash are stored last, so after a failure FindCell does
// not find the new text and the next use tries again. Returns the cell's index, also after a
// failure, or -1 when there are no cells.
std::int32_t D3DFont::SSharedObject::RasterizeGlyph(const SGlyphKey& key) {
    if (cells.empty()) return -1;
    // Ages count rasterisations, not draws: three glyphs after it was filled, a cell stands at
    // 32763. Zero stays zero.
    for (auto& c : cells)
        if (c.age != 0) --c.age;
    std::size_t chosen = 0;
    auto free_cell = std::find_if(cells.begin(), cells.end(), [](const SGlyphCell& c) { return c.age == 0; });
    // The first free cell is taken; with none free, the one with the lowest age, which is the one
    // filled longest ago. Finding a cell through FindCell does not renew its age.
    if (free_cell != cells.end())
        chosen = std::size_t(free_cell - cells.begin());
    else
        chosen = std::size_t(std::min_element(cells.begin(), cells.end(), [](const SGlyphCell& a, const SGlyphCell& b) {
                                 return a.age < b.age;
                             }) - cells.begin());
    SGlyphCell& cell = cells[chosen];
    // Cells fill the texture row by row. With a texture size of 256 and cells of 20 by 24 there
    // are 12 columns, so cell 27 is at x = 60, y = 48. A cell wider than the texture would give 0
    // columns and a division by zero.
    const std::int32_t columns = texture_size / cell_width;
    const std::int32_t x = std::int32_t(chosen) % columns * cell_width;
    const std::int32_t y = std::int32_t(chosen) / columns * cell_height;

    font_cache_entry_t cached;
    if (!GetCachedFont(description.font, cached)) {
        ReportGlyphFailure(glyph_step::open, description.font, "opening the face failed");
        return std::int32_t(chosen);
    }
    baseline_offset = cached.baseline_offset;
    const pf::font_t& font = *cached.font;
    const std::int32_t ascent = font.metrics().ascent;

    // Lay the grapheme out into the cell: its code points one after another
    // from the cell's left edge on the face's baseline.
    std::vector<std::uint8_t> pixels(std::size_t(cell_width) * cell_height);
    float advance = float(default_advance);
    // Decided by the first unit alone. White space skips the drawing, but its blank cell is still
    // written and stored like any other.
    const bool space = std::iswspace(wint_t(key.text.empty() ? 0 : key.text[0])) != 0;
    float pen = 0.0f;
    bool drawn = true;
    for (char32_t c : CodePoints(key.text)) {
        if (space) break;
        pf::glyph_t glyph;
        const pf::font_t* from = &font;
        // Owns the replacement face that from may point to, so it has to live until the glyph is
        // rasterised.
        std::shared_ptr<pf::font_t> fallback;
        if (!font.has_glyph(c)) {
            // Text the face lacks comes from a face that has it, at the same size.
            pf::match_t match;
            pf::description_t d;
            d.family = FaceName(description.font);
            // In LOGFONT terms a negative height is the character height without internal leading,
            // a positive one the cell height; the sign is forced to negative here.
            d.height = -std::abs(description.font.lfHeight);
            d.weight = description.font.lfWeight;
            d.italic = description.font.lfItalic != 0;
            d.charset = description.font.lfCharSet;
            d.quality = description.font.lfQuality;
            // If no other face is found or it cannot be opened, from stays with the original face.
            if (pf::lookup_for_character(d, c, match) == pf::status_t::ok &&
                pf::font_t::open(match.face, d, fallback) == pf::status_t::ok)
                from = fallback.get();
        }
        if (from->rasterise(c, glyph) != pf::status_t::ok) {
            // One code point that fails gives up the whole text, so a half-drawn cluster is not
            // stored.
            ReportGlyphFailure(glyph_step::rasterise, description.font, "rasterising a glyph failed");
            drawn = false;
            break;
        }
        const std::int32_t x0 = std::int32_t(pen) + glyph.metrics.origin_x;
        // origin_y counts upwards from the baseline and rows count downwards: ascent 20 and
        // origin_y 15 put the top row at 5.
        const std::int32_t y0 = ascent - glyph.metrics.origin_y;
        for (std::uint32_t gy = 0; gy < glyph.metrics.black_box_y; ++gy)
            for (std::uint32_t gx = 0; gx < glyph.metrics.black_box_x; ++gx) {
                const std::int32_t px = x0 + std::int32_t(gx), py = y0 + std::int32_t(gy);
                // Parts outside the cell are cut off; writing them would hit a neighbouring row or
                // leave the buffer.
                if (px < 0 || py < 0 || px >= cell_width || py >= cell_height) continue;
                auto& t = pixels[std::size_t(py) * cell_width + px];
                // The larger coverage wins, so a combining mark does not erase the letter it
                // overlaps.
                t = std::max(t, glyph.coverage[gy * glyph.metrics.black_box_x + gx]);
            }
        pen += float(glyph.metrics.cell_inc_x);
    }
    if (space) {
        if (proportional()) {
            pf::extent_t extent;
            // The measured width is rounded down and limited to the default advance; if measuring
            // fails, the default stays.
            if (font.text_extent(key.text, extent) == pf::status_t::ok)
                advance = std::min(std::floor(float(extent.cx)), float(default_advance));
        } else if (key.text == u" ") {
            // In a font that is not proportional only a single plain space is halved; other white
            // space keeps the full default advance.
            advance = advance / 2;
        }
    } else if (drawn) {
        // Limited to the default advance: with a default of 16, a pen at 20 gives 16.
        advance = std::min(pen, float(default_advance));
    }
    // Stored before the remaining exits, so text keeps its spacing when the glyph cannot be drawn
    // or written.
    cell.advance = advance;
    if (!drawn) return std::int32_t(chosen);

    // With a staging texture the glyph is written there and DrawGlyph copies it across; without
    // one it goes straight into the texture that is drawn from.
    const texture_ptr& holder = glyph_staging ? glyph_staging : glyph_texture;
    if (!holder || !holder->texture) {
        ReportGlyphFailure(glyph_step::write, description.font, "writing a glyph failed: no glyph texture");
        return std::int32_t(chosen);
    }
    const auto& target = holder->texture;
    const gpu::rect_t area{x, y, x + cell_width, y + cell_height};
    gpu::locked_rect_t locked;
    if (gpu::failed(target->lock_rect(0, locked, &area, 0))) {
        ReportGlyphFailure(glyph_step::write, description.font, "writing a glyph failed: the texture cannot be locked");
        return std::int32_t(chosen);
    }
    // The whole cell is written, blank pixels included, which wipes out the glyph it held before.
    // The result is tested only after the unlock, so the texture is not left locked.
    const bool written = WriteCoverage(target->format(), pixels.data(), cell_width, cell_width, cell_height, locked, gamma);
    target->unlock_rect(0);
    if (!written) {
        ReportGlyphFailure(glyph_step::write, description.font, "writing a glyph failed: unknown texture format");
        return std::int32_t(chosen);
    }
    if (glyph_staging) {
        dirty_cells.push_back(area);
        glyphs_dirty = true;
    }
    cell.left = x, cell.top = y, cell.right = x + cell_width, cell.bottom = y + cell_height;
    cell.age = fresh_age;
    cell.text = key.text;
    cell.hash = key.hash;
    return std::int32_t(chosen);
}

// The reference points into cells, so a later call that reuses the cell changes what it shows. The
// empty static cell stands in when there are no cells at all.
const D3DFont::SGlyphCell& D3DFont::SSharedObject::CellFor(const SGlyphKey& key) {
    std::int32_t i = FindCell(key);
    if (i < 0) i = RasterizeGlyph(key);
    static const SGlyphCell none{};
    return i < 0 ? none : cells[std::size_t(i)];
}

HRESULT D3DFont::SSharedObject::DrawGlyph(float x, float y, const offset_t* offsets, std::int32_t offset_count,
                                          const SGlyphKey& key, std::uint32_t color, offset_t scale,
                                          const float clip[4], float* advance, const rotation_spec_t* rotation) {
    const SGlyphCell& cell = CellFor(key);
    // Handed out before drawing, so the caller can move on even when the quad is clipped away or
    // the draw fails.
    if (advance) *advance = cell.advance;
    if (glyphs_dirty) {
        glyphs_dirty = false;
        // Only the cells filled since the last draw go to the device.
        gpu::device_t* d = shell::GetD3DDevice();
        std::shared_ptr<gpu::surface_t> from, to;
        if (d && glyph_staging && glyph_texture && glyph_staging->texture && glyph_texture->texture &&
            !gpu::failed(glyph_staging->texture->surface_level(0, from)) &&
            !gpu::failed(glyph_texture->texture->surface_level(0, to))) {
            // Must happen before DrawQuads below, which samples glyph_texture. The list can hold
            // cells from several rasterisations, not just this glyph's.
            for (const gpu::rect_t& r : dirty_cells) d->update_surface(*from, &r, *to, &r);
        }
        dirty_cells.clear();
    }
    const float source[4] = {float(cell.left), float(cell.top), float(cell.right), float(cell.bottom)};
    return DrawQuads(offsets, offset_count, x, y, source, color, scale, clip, glyph_texture, rotation);
}

// Places the quad, clips it, sets the texture states it needs, draws, and puts those states back.
// There is no return between saving and restoring, so a failed draw restores them too.
HRESULT D3DFont::DrawQuads(const offset_t* offsets, std::int32_t offset_count, float x, float y,
                           const float source_in[4], std::uint32_t color, offset_t k, const float clip[4],
                           const texture_ptr& texture, const rotation_spec_t* rotation) {
    gpu::device_t* d = shell::GetD3DDevice();
    if (!d || !texture || !texture->texture) return gpu::invalid_call;
    float s[4] = {source_in[0], source_in[1], source_in[2], source_in[3]};
    float left = x, top = y;
    if (rotation) left += rotation->dx, top += rotation->dy;
    float right = left + (s[2] - s[0]) * k.x, bottom = top + (s[3] - s[1]) * k.y;
    // Clipping works on the rectangle before it is rotated, and before the offsets are added.
    if (clip) {
        if (left >= clip[2] || top >= clip[3] || clip[0] >= right || clip[1] >= bottom) return gpu::ok;
        // The source shrinks along with the screen edge, divided by the scale: left 10, clip 16
        // and scale 2 move the source by 3 texels. The source has to be changed first, while left
        // still holds its old value.
        if (left < clip[0]) s[0] += (clip[0] - left) / k.x, left = clip[0];
        if (top < clip[1]) s[1] += (clip[1] - top) / k.y, top = clip[1];
        if (right > clip[2]) s[2] -= (right - clip[2]) / k.x, right = clip[2];
        if (bottom > clip[3]) s[3] -= (bottom - clip[3]) / k.y, bottom = clip[3];
    }
    const bool unit = k.x == 1.0f && k.y == 1.0f;
    // Unscaled glyphs are moved to whole pixels so that texels and pixels line up; scaled ones
    // keep their fractions.
    if (unit) left = std::trunc(left), top = std::trunc(top), right = std::trunc(right), bottom = std::trunc(bottom);

    gpu::surface_desc_t td;
    texture->texture->level_desc(0, td);
    std::uint32_t saved_arg = 0, saved_constant = 0, saved_min = 0, saved_mag = 0;
    // An alpha-only texture supplies no colour, and sampling it gives black. A white constant
    // takes the texture's place as first colour argument, while the alpha still comes from the
    // glyph.
    const bool alpha_only = texture->texture->format() == gpu::fmt::a8;
    if (alpha_only) {
        d->get_texture_stage_state(0, gpu::tss::colorarg1, saved_arg);
        d->get_texture_stage_state(0, gpu::tss::constant, saved_constant);
        d->set_texture_stage_state(0, gpu::tss::colorarg1, gpu::ta::constant);
        d->set_texture_stage_state(0, gpu::tss::constant, 0xFFFFFFFFu);
    }
    // Unscaled, unrotated glyphs keep the filter that is already set; linear filtering is needed
    // only when texels no longer fall on pixels.
    const bool filtered = rotation || !unit;
    const float angle = rotation ? rotation->angle : 0.0f;
    if (filtered) {
        d->get_sampler_state(0, gpu::samp::minfilter, saved_min);
        d->get_sampler_state(0, gpu::samp::magfilter, saved_mag);
        d->set_sampler_state(0, gpu::samp::minfilter, gpu::texf::linear);
        d->set_sampler_state(0, gpu::samp::magfilter, gpu::texf::linear);
    }

    static const offset_t origin{};
    // A null list or a count below 1 means a single quad at no offset.
    if (!offsets || offset_count < 1) offsets = &origin, offset_count = 1;
    HRESULT r = gpu::ok;
    if (offset_count == 1 && offsets[0].x == 0.0f && offsets[0].y == 0.0f) {
        const float_rect_t from{s[0], s[1], s[2], s[3]};
        r = DrawTextureQuad(texture.get(), {left, top, right, bottom}, &from, color, angle);
    } else {
        r = DrawQuadList(*d, offsets, offset_count, left, top, right, bottom, s, color, angle, texture, td);
    }
    if (filtered) {
        d->set_sampler_state(0, gpu::samp::minfilter, saved_min);
        d->set_sampler_state(0, gpu::samp::magfilter, saved_mag);
    }
    if (alpha_only) {
        d->set_texture_stage_state(0, gpu::tss::colorarg1, saved_arg);
        d->set_texture_stage_state(0, gpu::tss::constant, saved_constant);
    }
    return r;
}

namespace {
HRESULT DrawQuadList(gpu::device_t& device, const offset_t* offsets, std::int32_t offset_count, float left, float top,
                     float right, float bottom, const float s[4], std::uint32_t color, float angle,
                     const texture_ptr& texture, const gpu::surface_desc_t& td) {
    gpu::device_t* d = &device;
    const float z = shell::QuadDepth();
    // A size of zero is taken as 1 to avoid dividing by zero in the texture coordinates.
    const float tw = float(td.width ? td.width : 1), th = float(td.height ? td.height : 1);
    quad_vertices.resize(std::size_t(offset_count) * 4);
    const float c = std::cos(angle), sn = std::sin(angle);
    for (std::int32_t q = 0; q < offset_count; ++q) {
        // Direct3D 9 has pixel centres on whole coordinates, so the half-pixel shift is needed to
        // map texels exactly onto pixels.
        const float l = offsets[q].x + left - 0.5f, t = offsets[q].y + top - 0.5f;
        const float r = offsets[q].x + right - 0.5f, b = offsets[q].y + bottom - 0.5f;
        quad_vertex_t* v = &quad_vertices[std::size_t(q) * 4];
        // The corners run top left, top right, bottom left, bottom right; the index pattern below
        // relies on this order.
        v[0] = {l, t, z, 1.0f, color, s[0] / tw, s[1] / th};
        v[1] = {r, t, z, 1.0f, color, s[2] / tw, s[1] / th};
        v[2] = {l, b, z, 1.0f, color, s[0] / tw, s[3] / th};
        v[3] = {r, b, z, 1.0f, color, s[2] / tw, s[3] / th};
        if (angle != 0.0f) {
            // The added 0.5 undoes the shift: edges at 9.5 and 29.5 give a centre of 20. Each quad
            // turns about its own centre, not about a common one.
            const float cx = (l + r) * 0.5f + 0.5f, cy = (t + b) * 0.5f + 0.5f;
            for (int i = 0; i < 4; ++i) {
                // Both differences are taken before x is overwritten.
                const float px = v[i].x - cx, py = v[i].y - cy;
                // Row vectors and a left-handed rotation about z, as the matrix helpers have it.
                v[i].x = px * c - py * sn + cx;
                v[i].y = px * sn + py * c + cy;
            }
        }
    }
    const std::size_t wanted = std::size_t(offset_count) * 6;
    // The list only grows, because the indices of a given quad never change; q starts at the first
    // quad not yet covered. Quad 2 gets 8, 9, 11, 11, 10, 8. Sixteen-bit indices reach 65536
    // vertices, so one call can draw at most 16384 quads.
    for (std::size_t q = quad_indices.size() / 6; quad_indices.size() < wanted; ++q)
        for (int i : {0, 1, 3, 3, 2, 0}) quad_indices.push_back(std::uint16_t(q * 4 + i));
    HRESULT r = d->set_texture(0, texture->texture);
    // A texture that cannot be set is only logged; drawing goes on and the draw's own result is
    // returned.
    if (gpu::failed(r)) ::LogPrintfA("%s: %s", "D3D_SetTexture", HResultName(r));
    d->set_fvf(gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1);
    // Four vertices and two triangles per offset. The counts come from offset_count, as
    // quad_indices may be longer than this draw needs.
    r = d->draw_indexed_primitive_up(gpu::pt::trianglelist, 0, std::uint32_t(offset_count) * 4,
                                     std::uint32_t(offset_count) * 2, quad_indices.data(), gpu::fmt::index16,
                                     quad_vertices.data(), sizeof(quad_vertex_t));
    return r;
}
}  // namespace

}  // namespace graphics
