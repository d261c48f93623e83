/*
 * Builds and shares the textures that text is drawn from: an atlas of the printable ASCII
 * characters and a grid of cells for other glyphs. Acquire normalises a description, makes a
 * handle and lets Create either attach it to a live shared object that matches or build a new one.
 * Glyph coverage is turned into texels of whichever format the device accepts, and written to a
 * staging texture that is uploaded, or straight into a dynamic one. Handles own the shared
 * objects, while a registry of weak pointers finds them again for reuse and after a device reset.
 * Opened fonts are cached apart from this, and icon sheets are loaded and drawn here too.
 */
#include "graphics/d3d_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>

#include "app/d3d_application.h"
#include "app/log_lines.h"
#include "app/platform_helpers.h"
#include "app/settings.h"
#include "files/hresult_name.h"
#include "platform/format.h"
#include "platform/text.h"
#include <stdexcept>

namespace graphics {

namespace gpu = platform::gpu;
namespace pf = platform::font;

namespace {

// Recursive because it is taken again while held: ReleaseAll deletes handles under it, and the
// destructors of the handle and of its shared object both lock it.
std::recursive_mutex& FontLock() {
    static std::recursive_mutex lock;
    return lock;
}
std::mutex& StartLock() {
    static std::mutex lock;
    return lock;
}
bool& Started() {
    static bool started = false;
    return started;
}
// Raw pointers that own nothing: Acquire adds a handle and the destructor removes it, so
// membership tells whether a handle still exists.
std::list<D3DFont*>& FontList() {
    static std::list<D3DFont*> list;
    return list;
}
// Weak pointers, so the registry keeps no textures alive; an object dies with its last handle and
// Create clears out the expired entries.
std::vector<std::weak_ptr<D3DFont::SSharedObject>>& Registry() {
    static std::vector<std::weak_ptr<D3DFont::SSharedObject>> registry;
    return registry;
}
// Holds a sheet at all times: releasing swaps in an empty one, so users need not test the pointer
// for null.
std::shared_ptr<D3DFont_UserIcon>& UserIcons() {
    static std::shared_ptr<D3DFont_UserIcon> sheet = std::make_shared<D3DFont_UserIcon>();
    return sheet;
}

struct cached_font_t {
    LOGFONTW key;
    font_cache_entry_t entry;
    double last_use = 0.0;
};
std::vector<cached_font_t>& FontCache() {
    static std::vector<cached_font_t> cache;
    return cache;
}
// Tested with > before an insertion, so the cache reaches 33 entries before the one unused for
// longest is dropped.
constexpr std::size_t font_cache_limit = 32;

pf::description_t PlatformDescription(const LOGFONTW& font) {
    pf::description_t d;
    d.family = FaceName(font);
    // By the LOGFONT convention a negative height asks for the em height, a positive one for the
    // cell height; either sign in the description ends up as the former.
    d.height = -std::abs(font.lfHeight);
    d.weight = font.lfWeight;
    d.italic = font.lfItalic != 0;
    d.charset = font.lfCharSet;
    d.quality = font.lfQuality;
    d.pitch_and_family = font.lfPitchAndFamily;
    return d;
}

void LogResult(const char* operation, HRESULT result) {
    ::LogPrintfA("%s: %s", operation, HResultName(result));
}

// Skips a null texture, which is the normal state of the staging half when a single dynamic
// texture is used.
template <typename... A>
void NameFontTexture(const texture_ptr& texture, const char16_t* pattern, const A&... args) {
    if (!texture) return;
    SetObjectName(texture.get(), platform::format(pattern, args...).c_str());
}

// Lays the printable ASCII characters out in rows on a side x side atlas;
// with `pixels` the coverage is drawn as well. more_data when it does not fit.
HRESULT LayoutAtlas(const pf::font_t& font, std::int32_t side, std::vector<std::array<std::int32_t, 4>>& rects,
                    std::int32_t& row_height, std::vector<std::uint8_t>* pixels) {
    // Called twice for one atlas, first without pixels to find a side that fits and then with them
    // to draw; the same font and side give the same rectangles. A fixed-pitch face uses its
    // average width for each cell, so all cells are equally wide.
    const std::int32_t fixed_width = font.face()->fixed_pitch() ? font.metrics().ave_char_width : 0;
    const std::int32_t spacing = side / 40 + 2;
    const std::int32_t height = font.metrics().height;
    std::int32_t pen_x = 0, pen_y = 0;
    row_height = 0;
    rects.assign(95, {0, 0, 0, 0});
    for (int c = 32; c <= 126; ++c) {
        pf::glyph_t glyph;
        const bool draw = pixels && c != 32;
        if (draw ? font.rasterise(char32_t(c), glyph) != pf::status_t::ok
                 : font.glyph_metrics(char32_t(c), glyph.metrics) != pf::status_t::ok)
            return gpu::e_fail;
        // The two extra pixels are the transparent columns to the left and right of the ink, which
        // keep a neighbour from showing when the texture is filtered.
        const std::int32_t cell_width = (fixed_width ? fixed_width : glyph.metrics.cell_inc_x) + 2;
        row_height = std::max(row_height, height);
        if (pen_x + spacing + cell_width > side) {
            pen_y += row_height;
            pen_x = 0;
        }
        if (pen_y + row_height > side) return gpu::more_data;
        auto& r = rects[c - 32];
        r = {pen_x, pen_y, pen_x + cell_width, pen_y + height};
        if (draw) {
            // One transparent column on each side; ink outside the cell is cut.
            const std::int32_t x0 = r[0] + 1 + glyph.metrics.origin_x;
            // Places the baseline `ascent` rows below the cell's top. With ascent 20 and ink
            // rising 15 above the baseline, drawing starts 5 rows down.
            const std::int32_t y0 = r[1] + font.metrics().ascent - glyph.metrics.origin_y;
            for (std::uint32_t gy = 0; gy < glyph.metrics.black_box_y; ++gy)
                for (std::uint32_t gx = 0; gx < glyph.metrics.black_box_x; ++gx) {
                    const std::int32_t px = x0 + std::int32_t(gx), py = y0 + std::int32_t(gy);
                    if (px < r[0] || px >= r[2] || py < r[1] || py >= r[3] || px >= side || py >= side) continue;
                    auto& t = (*pixels)[std::size_t(py) * side + px];
                    t = std::max(t, glyph.coverage[gy * glyph.metrics.black_box_x + gx]);
                }
        }
        pen_x += spacing + cell_width;
    }
    return gpu::ok;
}

}  // namespace

// ---- logical fonts ----

bool SameLogFont(const LOGFONTW& a, const LOGFONTW& b) {
    // The fields before the face name are compared as bytes, the name only up to its terminator,
    // so leftover characters behind the terminator do not make equal fonts differ.
    if (std::memcmp(&a, &b, offsetof(LOGFONTW, lfFaceName)) != 0) return false;
    for (int i = 0; i < 32; ++i) {
        if (a.lfFaceName[i] != b.lfFaceName[i]) return false;
        if (a.lfFaceName[i] == 0) return true;
    }
    return true;
}

// ---- description rules ----

D3DFontDesc NormalizeFontDesc(D3DFontDesc desc) {
    desc.flags &= font_option::mask;
    LOGFONTW& f = desc.font;
    // Order matters: the height loses its sign, is scaled, and only then gives a missing width.
    // Height -24 at scale 1.5 becomes 36 with width 18; a width already given is not scaled. The
    // scale stays in the description, so normalising the result again would scale it again.
    f.lfHeight = std::abs(f.lfHeight);
    if (desc.scale > 0.0f) f.lfHeight = std::int32_t(float(f.lfHeight) * desc.scale);
    if (f.lfWidth == 0) f.lfWidth = std::max(f.lfHeight / 2, 1);
    // Only two qualities remain, so requests that differ merely in the kind of smoothing can share
    // one object and one cache entry.
    if (f.lfQuality != pf::NONANTIALIASED_QUALITY) f.lfQuality = pf::ANTIALIASED_QUALITY;
    return desc;
}

std::int32_t AutomaticTextureSize(std::uint32_t options, std::int32_t height) {
    // Height 40 gives 40 / 25 + 0.5 = 2.1, so 2 × 512 = 1024 for a proportional font, and 40 / 20
    // + 0.6 = 2.6, so 2 × 256 = 512 otherwise. Both stop at 2048.
    if ((options & 3) == font_option::proportional)
        return std::clamp(std::int32_t(double(height) / 25 + 0.5), 1, 4) * 512;
    return std::clamp(std::int32_t(double(height) / 20 + 0.6), 1, 8) * 256;
}

std::int32_t FontGamma(const LOGFONTW& font) {
    // Expects the positive height of a normalised description. Height 25 or less gives 60, height
    // 30 gives 0.5 × 0.4 + 0.6 = 0.8 and so 80, and from 35 on the result is 0, as it is for heavy
    // or unsmoothed fonts.
    if (font.lfQuality == pf::NONANTIALIASED_QUALITY || font.lfWeight >= 600) return 0;
    const std::int32_t t = std::max(font.lfHeight - 25, 0);
    const float g = float(t / 10.0f) * 0.4f + 0.6f;
    if (g >= 1.0f) return 0;
    return std::int32_t(std::max(g, 0.6f) * 100.0f);
}

// ---- coverage texels ----

std::uint32_t TexelBytes(std::uint32_t format) {
    // Must know the same formats as CoverageTexel; 0 marks one that cannot hold glyphs and makes
    // WriteCoverage refuse it.
    switch (format) {
    case gpu::fmt::a8r8g8b8:
    case gpu::fmt::a2b10g10r10: return 4;
    case gpu::fmt::a8l8:
    case gpu::fmt::a8r3g3b2:
    case gpu::fmt::a4r4g4b4:
    case gpu::fmt::a1r5g5b5: return 2;
    case gpu::fmt::a8:
    case gpu::fmt::a4l4: return 1;
    default: return 0;
    }
}

bool CoverageTexel(std::uint32_t format, std::uint8_t coverage, std::int32_t gamma, std::uint32_t& texel) {
    int bits = 0;
    std::uint32_t shift = 0, rest = 0;
    // Coverage goes into the topmost alpha bits and `rest` fills everything below with ones,
    // giving white glyphs. In a4r4g4b4 an alpha of 8 becomes 0x8000 | 0x0FFF = 0x8FFF. Eight-bit
    // alpha takes six bits here, its two lowest being part of `rest`.
    switch (format) {
    case gpu::fmt::a8r8g8b8: bits = 6, shift = 26, rest = 0x03FFFFFFu; break;
    case gpu::fmt::a8: bits = 6, shift = 2, rest = 3; break;
    case gpu::fmt::a8l8:
    case gpu::fmt::a8r3g3b2: bits = 6, shift = 10, rest = 0x03FF; break;
    case gpu::fmt::a4r4g4b4: bits = 4, shift = 12, rest = 0x0FFF; break;
    case gpu::fmt::a4l4: bits = 4, shift = 4, rest = 0x0F; break;
    case gpu::fmt::a2b10g10r10: bits = 2, shift = 30, rest = 0x3FFFFFFFu; break;
    case gpu::fmt::a1r5g5b5: bits = 1, shift = 15, rest = 0x7FFF; break;
    default: return false;
    }
    // Zero coverage gives a texel of all zero bits, not white with alpha 0, because for the
    // eight-bit alpha formats `rest` would leave the alpha at 3.
    texel = coverage == 0 ? 0 : (pf::coverage_alpha(coverage, bits, gamma) << shift) | rest;
    return true;
}

// Writes coverage rows (width x height, row pitch `source_pitch`) into a locked texture rectangle.
bool WriteCoverage(std::uint32_t format, const std::uint8_t* coverage, std::size_t source_pitch, std::int32_t width,
                   std::int32_t height, const gpu::locked_rect_t& locked, std::int32_t gamma) {
    const std::uint32_t bytes = TexelBytes(format);
    if (!bytes) return false;
    // Converts the 64 coverage levels once, so a large atlas costs one lookup per texel. Greater
    // coverage values are clamped to 63 to stay inside the table.
    std::uint32_t table[64];
    for (int c = 0; c < 64; ++c) CoverageTexel(format, std::uint8_t(c), gamma, table[c]);
    for (std::int32_t y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(locked.bits) + std::size_t(y) * locked.pitch;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t t = table[std::min<std::uint8_t>(coverage[y * source_pitch + x], 63)];
            // Copies the low bytes of the 32-bit texel, which relies on little-endian order. Rows
            // are stepped by the locked pitch, since that may be wider than the visible texels.
            std::memcpy(row + std::size_t(x) * bytes, &t, bytes);
        }
    }
    return true;
}

// ---- texture pairs ----

texture_ptr TakeTexture(D3DTexture* texture) {
    // Takes over the caller's reference without adding one; the last copy of the pointer releases
    // it.
    return texture ? texture_ptr(texture, [](D3DTexture* t) { t->Release(); }) : nullptr;
}

HRESULT UploadFontTexture(const texture_ptr& staging, const texture_ptr& device) {
    gpu::device_t* d = shell::GetD3DDevice();
    if (!d || !staging || !device || !staging->texture || !device->texture) return gpu::invalid_call;
    return d->update_texture(*staging->texture, *device->texture);
}

namespace {
HRESULT MakeTexture(std::int32_t side, std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                    texture_ptr& out) {
    D3DTexture* made = nullptr;
    HRESULT r = CreateEmptyTexture(std::uint32_t(side), std::uint32_t(side), usage, format, pool, &made);
    // Ownership is taken before the result is examined, so a texture handed back together with a
    // failure is still released.
    out = TakeTexture(made);
    if (gpu::failed(r)) {
        out.reset();
        return r;
    }
    // The format is read back from the created level, because the texel writer depends on getting
    // exactly the one asked for.
    gpu::surface_desc_t d;
    if (!out || !out->texture || gpu::failed(out->texture->level_desc(0, d)) || d.format != format) {
        out.reset();
        return gpu::wrong_texture_format;
    }
    return gpu::ok;
}

HRESULT TryPair(std::int32_t side, std::uint32_t format, texture_ptr& out_device, texture_ptr& out_staging) {
    texture_ptr dev, staging;
    HRESULT r = MakeTexture(side, 0, format, gpu::pool::default_, dev);
    // A wrong format ends the attempt at once, so the caller goes on to the next format. Other
    // failures fall through to a single dynamic texture, which is written directly and is
    // recognised later by its empty staging pointer.
    if (r == gpu::wrong_texture_format) return r;
    if (!gpu::failed(r)) {
        r = MakeTexture(side, 0, format, gpu::pool::systemmem, staging);
        if (r == gpu::wrong_texture_format) return r;
        if (!gpu::failed(r)) {
            out_device = dev;
            out_staging = staging;
            return gpu::ok;
        }
    }
    r = MakeTexture(side, gpu::usage::dynamic, format, gpu::pool::default_, dev);
    if (gpu::failed(r)) return r;
    out_device = dev;
    out_staging.reset();
    return gpu::ok;
}
}  // namespace

// A8 needs the texture-stage constant to give the glyphs their white, so it
// is tried first only where the device has per-stage constants.
HRESULT CreateFontTexturePair(std::int32_t side, bool antialiased, texture_ptr& device, texture_ptr& staging) {
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    if (!owner || !owner->device) return gpu::invalid_call;
    std::vector<std::uint32_t> formats;
    if (owner->caps.primitive_misc_caps & gpu::pmisccaps::perstageconstant) formats.push_back(gpu::fmt::a8);
    // Smoothed text prefers a8l8, which keeps six bits of coverage against the four of a4l4;
    // unsmoothed text loses nothing with the smaller a4l4. The remaining formats are fallbacks,
    // and if none works the last error is returned.
    if (antialiased)
        formats.insert(formats.end(), {gpu::fmt::a8l8, gpu::fmt::a4l4});
    else
        formats.insert(formats.end(), {gpu::fmt::a4l4, gpu::fmt::a8l8});
    formats.insert(formats.end(), {gpu::fmt::a4r4g4b4, gpu::fmt::a8r8g8b8, gpu::fmt::a2b10g10r10, gpu::fmt::a1r5g5b5});
    HRESULT r = gpu::e_fail;
    for (std::uint32_t format : formats) {
        r = TryPair(side, format, device, staging);
        if (!gpu::failed(r)) return r;
    }
    return r;
}

// ---- the font cache ----

bool GetCachedFont(const LOGFONTW& font, font_cache_entry_t& out) {
    auto& cache = FontCache();
    for (auto& c : cache)
        if (SameLogFont(c.key, font)) {
            // A hit renews the time stamp that decides which entry is dropped when the cache is
            // full.
            c.last_use = ::GetTimeSeconds();
            out = c.entry;
            return true;
        }
    if (cache.size() > font_cache_limit)
        cache.erase(std::min_element(cache.begin(), cache.end(),
                                     [](const cached_font_t& a, const cached_font_t& b) { return a.last_use < b.last_use; }));
    cached_font_t c{font, {}, ::GetTimeSeconds()};
    // A font that does not open is not stored, so the next request tries again.
    if (pf::font_t::open(PlatformDescription(font), c.entry.font) != pf::status_t::ok) return false;
    const auto& m = c.entry.font->metrics();
    // With descent 6, height 32 and internal leading 4 the offset is 6 - 32 / 8 - 4 = -2.
    c.entry.baseline_offset = m.descent - m.height / 8 - m.internal_leading;
    c.entry.max_char_width = m.max_char_width;
    cache.push_back(c);
    out = c.entry;
    return true;
}

void ClearFontCache() { FontCache().clear(); }

// ---- start and stop ----

bool GDIPLUS::Initialize() {
    std::lock_guard<std::mutex> lock(StartLock());
    // True only for the call that starts the module; later calls get false until Finalize clears
    // the flag.
    if (Started()) return false;
    Started() = true;
    return true;
}

void GDIPLUS::Finalize() {
    std::lock_guard<std::mutex> lock(StartLock());
    ClearFontCache();
    Started() = false;
}

// ---- handles ----

D3DFont::SSharedObject::~SSharedObject() {
    // Can run on a thread that already holds the lock, for instance when ReleaseAll deletes the
    // last handle that used the object.
    std::lock_guard<std::recursive_mutex> lock(FontLock());
    ascii_staging.reset();
    glyph_staging.reset();
    ascii_texture.reset();
    glyph_texture.reset();
}

HRESULT D3DFont::Acquire(D3DFontDesc desc, D3DFont** out, std::int32_t texture_size) {
    if (!out) return gpu::e_invalidarg;
    // The bits outside the mask belong to the single handle, not to the shared object. They must
    // be saved here because normalising strips them.
    const std::uint32_t draw_flags = desc.flags & ~font_option::mask;
    desc = NormalizeFontDesc(desc);
    if (desc.flags & font_option::detect_proportional) {
        // The detection bit is removed whatever the outcome, so that a detected proportional font
        // compares equal in Create to one requested as proportional. The texture size is chosen
        // afterwards, since it depends on that result.
        desc.flags &= ~font_option::detect_proportional;
        if (!(desc.flags & font_option::proportional)) {
            font_cache_entry_t e;
            // Variable pitch (the bit set) makes the font proportional.
            if (GetCachedFont(desc.font, e) && (e.font->metrics().pitch_and_family & pf::TMPF_FIXED_PITCH))
                desc.flags |= font_option::proportional;
        }
    }
    if (texture_size == 0) texture_size = AutomaticTextureSize(desc.flags, desc.font.lfHeight);
    D3DFont* font = new (std::nothrow) D3DFont();
    *out = font;
    // *out is already set here and stays set if Create fails; the handle is then in the list as
    // well.
    if (!font) return gpu::e_outofmemory;
    {
        std::lock_guard<std::recursive_mutex> lock(FontLock());
        FontList().push_back(font);
    }
    return Create(font, desc, texture_size, draw_flags);
}

HRESULT D3DFont::Create(D3DFont* font, const D3DFontDesc& desc, std::int32_t texture_size, std::uint32_t flags) {
    font->draw_flags = flags;
    // Filled in privately first: its description, hint and gamma serve as the search key, and the
    // object is dropped when a live one matches.
    auto object = std::make_shared<SSharedObject>();
    object->description = desc;
    object->ascii_rects.assign(95, {0, 0, 0, 0});
    const LOGFONTW& lf = desc.font;
    object->rendering_hint = lf.lfQuality == pf::NONANTIALIASED_QUALITY ? 1 : 4;
    object->gamma = FontGamma(lf);
    {
        std::lock_guard<std::recursive_mutex> lock(FontLock());
        bool dead = false;
        for (auto& weak : Registry()) {
            auto live = weak.lock();
            if (!live) {
                dead = true;
                continue;
            }
            // A live object with a larger glyph texture will do, a smaller one will not: a request
            // for 512 accepts 1024, but a request for 1024 does not accept 512.
            if ((live->description.flags & font_option::mask) == (desc.flags & font_option::mask) &&
                SameLogFont(live->description.font, lf) && live->rendering_hint == object->rendering_hint &&
                live->gamma == object->gamma && live->texture_size >= texture_size) {
                font->shared = live;
                return gpu::ok;
            }
        }
        // Expired entries are removed after the loop, as erasing inside it would invalidate the
        // iteration.
        if (dead)
            std::erase_if(Registry(), [](const std::weak_ptr<SSharedObject>& w) { return w.expired(); });
    }
    object->texture_size = texture_size;
    // Attached before the build is finished, so after a failure the handle still has an object,
    // though one that no other handle can find.
    font->shared = object;
    font_cache_entry_t cached;
    if (!GetCachedFont(lf, cached)) {
        LogResult("D3DFont::Create", gpu::e_fail);
        return gpu::e_fail;
    }
    object->baseline_offset = cached.baseline_offset;
    const pf::font_t& face = *cached.font;
    const std::u16string face_name = FaceName(lf);
    std::int32_t greatest_ascii_height = 0;

    if (desc.flags & font_option::ascii_atlas) {
        // Doubles the side until all 95 characters fit. With height 24 and cells 14 wide, side 128
        // has spacing 5, hence 6 cells in each of 5 rows, only 30; side 256 has spacing 8, hence
        // 11 per row, and 9 rows take 216 pixels.
        std::int32_t side = 128;
        HRESULT r;
        while ((r = LayoutAtlas(face, side, object->ascii_rects, object->row_height, nullptr)) == gpu::more_data)
            side *= 2;
        bool made = false;
        if (!gpu::failed(r) &&
            !gpu::failed(CreateFontTexturePair(side, lf.lfQuality != pf::NONANTIALIASED_QUALITY,
                                               object->ascii_texture, object->ascii_staging))) {
            std::vector<std::uint8_t> pixels(std::size_t(side) * side);
            NameFontTexture(object->ascii_texture, u"ANSI:%s(%d)", face_name, lf.lfHeight);
            NameFontTexture(object->ascii_staging, u"ANSI(Tmp):%s(%d)", face_name, lf.lfHeight);
            // The staging texture is the one written when there is a pair; otherwise the dynamic
            // texture is locked itself and no upload follows.
            const auto& target = (object->ascii_staging ? object->ascii_staging : object->ascii_texture)->texture;
            gpu::locked_rect_t locked;
            if (!gpu::failed(LayoutAtlas(face, side, object->ascii_rects, object->row_height, &pixels)) &&
                !gpu::failed(target->lock_rect(0, locked, nullptr, 0))) {
                made = WriteCoverage(target->format(), pixels.data(), side, side, side, locked, object->gamma);
                target->unlock_rect(0);
                if (made && object->ascii_staging)
                    made = !gpu::failed(UploadFontTexture(object->ascii_staging, object->ascii_texture));
            }
        }
        // Both halves go if any step failed, because from here on ascii_texture alone tells
        // whether there is an atlas.
        if (!made) {
            object->ascii_texture.reset();
            object->ascii_staging.reset();
        }
    }
    if (!object->ascii_texture) {
        // Without an atlas the rectangles only carry each character's size, all at the origin; an
        // advance of 12 gives {0, 0, 14, height}. Rectangles left by a failed layout are
        // overwritten.
        object->ascii_rects.assign(95, {0, 0, 0, 0});
        for (int c = 32; c <= 126; ++c) {
            pf::glyph_metrics_t m;
            face.glyph_metrics(char32_t(c), m);
            const std::int32_t h = face.metrics().height;
            object->ascii_rects[c - 32] = {0, 0, m.cell_inc_x + 2, h};
            greatest_ascii_height = std::max(greatest_ascii_height, h);
        }
    }

    // Only an ANSI font whose atlas was made does without the cell texture; any other charset, or
    // a missing atlas, needs it, and failing to create it fails the whole font.
    if (!(lf.lfCharSet == pf::ANSI_CHARSET && object->ascii_texture)) {
        HRESULT r = CreateFontTexturePair(texture_size, lf.lfQuality != pf::NONANTIALIASED_QUALITY,
                                          object->glyph_texture, object->glyph_staging);
        if (gpu::failed(r)) {
            LogResult("D3DFont::Create", r);
            return r;
        }
        NameFontTexture(object->glyph_texture, u"SJIS:%s(%d,%d)", face_name, lf.lfWidth, lf.lfHeight);
        NameFontTexture(object->glyph_staging, u"SJIS(Tmp):%s(%d,%d)", face_name, lf.lfWidth, lf.lfHeight);
        // The em height stands for the font size, the line spacing for its height.
        object->default_advance = std::int32_t(float(face.metrics().em) + 0.99f);
        // Adding 0.99 before truncating rounds up: a spacing of 28.3 gives 29, and 28 stays 28.
        const std::int32_t height = std::int32_t(face.metrics().line_spacing + 0.99f);
        const std::int32_t cell_height = height > greatest_ascii_height ? height : greatest_ascii_height;
        object->cell_height = object->line_height = cell_height;
        if (lf.lfWeight >= 600) object->default_advance += 1;
        // Faces with very wide symbols (CJK faces report up to three ems)
        // would waste most of every cell: the widest ink kept is one and a
        // half advances, which is more than any advance a glyph may take.
        const std::int32_t widest = std::min(cached.max_char_width, object->default_advance * 3 / 2);
        // With advance 24 and a widest character of 72, the width is min(72, 36) = 36. A slanted
        // font with average width 12 gets 3 more for its overhang, making 39.
        object->cell_width = std::max(object->default_advance, widest);
        if (lf.lfItalic) object->cell_width += std::int32_t(0.25f * float(face.metrics().ave_char_width));
        // The lower limit of 1 for both sizes keeps the divisions below from dividing by zero.
        object->cell_width = std::max(object->cell_width, 1);
        object->cell_height = std::max(object->cell_height, 1);
        // Only whole cells count: a 512 texture with cells of 36 × 29 holds 14 × 17 = 238.
        object->cell_count = std::uint32_t((texture_size / object->cell_width) * (texture_size / object->cell_height));
        object->cells.assign(object->cell_count, SGlyphCell{});
        // The taller of atlas row and glyph cell, so that one row height covers text using both
        // textures.
        object->row_height = std::max(object->row_height, object->cell_height);
    }
    {
        // Registered last, so other handles and the device reset never meet a half-built object,
        // and a failed one is never shared.
        std::lock_guard<std::recursive_mutex> lock(FontLock());
        Registry().push_back(object);
    }
    return gpu::ok;
}

std::int32_t D3DFont::Release() {
    const std::int32_t left = --reference_count;
    if (left == 0) delete this;
    return left;
}

D3DFont::~D3DFont() {
    {
        std::lock_guard<std::recursive_mutex> lock(FontLock());
        icons.reset();
        // Leaves the list before the memory goes, so that IsLive and ReleaseAll cannot come across
        // a destroyed handle.
        FontList().remove(this);
    }
    shared.reset();
}

void D3DFont::ReleaseAll() {
    std::lock_guard<std::recursive_mutex> lock(FontLock());
    // Each pass takes one reference from the first handle, which stays in front until its count is
    // used up; the destructor then removes it from the list. References held elsewhere do not keep
    // a handle alive through this.
    while (!FontList().empty()) {
        D3DFont* first = FontList().front();
        if (--first->reference_count <= 0) delete first;
    }
    ReleaseUserIconSheet();
}

std::size_t D3DFont::HandleCount() {
    std::lock_guard<std::recursive_mutex> lock(FontLock());
    return FontList().size();
}

bool D3DFont::IsLive(const D3DFont* font) {
    std::lock_guard<std::recursive_mutex> lock(FontLock());
    // Compares addresses without reading through the pointer, so a pointer to a destroyed handle
    // may be passed.
    return std::find(FontList().begin(), FontList().end(), font) != FontList().end();
}

void D3DFont::OnDeviceReset(std::int32_t, std::int32_t, void*) {
    std::lock_guard<std::recursive_mutex> lock(FontLock());
    for (auto& weak : Registry()) {
        auto object = weak.lock();
        if (!object) continue;
        // Staging textures live in system memory and so still have their contents to refill the
        // device texture; an object with a single dynamic texture has no such copy and is passed
        // over.
        if (object->ascii_staging) UploadFontTexture(object->ascii_staging, object->ascii_texture);
        if (object->glyph_staging) {
            UploadFontTexture(object->glyph_staging, object->glyph_texture);
            // The upload covered the whole texture, so cells waiting for their own upload are no
            // longer pending.
            object->glyphs_dirty = false;
            object->dirty_cells.clear();
        }
    }
}

// ---- process-wide helpers ----

const UiText::font_spec_t& ChooseInstalledFace(const std::vector<UiText::font_spec_t>& candidates) {
    // The last candidate is the fallback and is returned without being looked up, so a list of one
    // is never tested. The result refers into the caller's vector and is valid only as long as
    // that is.
    if (candidates.empty()) throw std::invalid_argument("ChooseInstalledFace: no candidates");
    for (std::size_t i = 0; i + 1 < candidates.size(); ++i)
        if (pf::family_installed(UiText::FaceText(candidates[i]))) return candidates[i];
    return candidates.back();
}

std::recursive_mutex& GetDocumentLoadLock() {
    static std::recursive_mutex lock;
    return lock;
}

const char* WideToUtf8Buffer(const char16_t* text, std::int32_t length) {
    // One buffer per thread: the returned text lasts until the next call on the same thread, so
    // two results cannot be used in one expression. A negative length means zero-terminated text,
    // and null gives an empty string.
    thread_local std::string buffer;
    if (!text) {
        buffer.clear();
    } else {
        const std::u16string_view view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, std::size_t(length));
        buffer = platform::text::utf16_to_utf8(view);
    }
    return buffer.c_str();
}

// ---- icon sheets ----

namespace {
texture_ptr LoadIconTexture(std::u16string_view path) {
    if (path.empty() || !shell::GetD3DDevice()) return nullptr;
    const std::u16string p(path);
    // The mip level setting is changed only around this load and restored before the result is
    // examined, so a failed load does not leave it altered for other textures.
    const std::uint32_t saved = TextureMipLevels();
    if (ProcessSettings().MipMap) TextureMipLevels() = 3;
    D3DTexture* loaded = nullptr;
    const HRESULT r = LoadTexture(p.c_str(), &loaded, 0, 0, gpu::fmt::unknown, gpu::pool::default_);
    TextureMipLevels() = saved;
    texture_ptr texture = TakeTexture(loaded);
    return gpu::failed(r) || !texture || !texture->texture ? nullptr : texture;
}
}  // namespace

void D3DFont_UserIcon::Load(std::u16string_view path, std::int32_t size) {
    cell_size = size;
    texture = LoadIconTexture(path);
    // Only whole cells count: 256 pixels at size 32 give 8 columns, and a remainder at the edge is
    // ignored. Without a texture the grid is 1 × 1 and DrawCell draws nothing.
    if (texture && size > 0) {
        columns = std::int32_t(texture->level_width) / size;
        rows = std::int32_t(texture->level_height) / size;
    } else {
        columns = rows = 1;
    }
}

bool LoadUserIconSheet(std::u16string_view path, std::int32_t columns, std::int32_t rows, std::int32_t cell_size) {
    // Loaded before the lock is taken, so font work does not wait for the file. The new sheet
    // replaces the old even if loading failed; whoever still holds the old one keeps it alive.
    texture_ptr texture = LoadIconTexture(path);
    std::lock_guard<std::recursive_mutex> lock(FontLock());
    auto sheet = std::make_shared<D3DFont_UserIcon>();
    *sheet = {texture, columns, rows, cell_size};
    UserIcons() = sheet;
    return texture != nullptr;
}

void ReleaseUserIconSheet() {
    std::lock_guard<std::recursive_mutex> lock(FontLock());
    UserIcons() = std::make_shared<D3DFont_UserIcon>();
}

std::shared_ptr<D3DFont_UserIcon> UserIconSheet() {
    // Returns a shared copy, so the sheet stays valid for the caller even if it is replaced
    // meanwhile.
    std::lock_guard<std::recursive_mutex> lock(FontLock());
    return UserIcons();
}

void D3DFont_UserIcon::DrawCell(const float destination[4], std::int32_t cell, std::uint32_t color) const {
    gpu::device_t* d = shell::GetD3DDevice();
    // The column test also protects the division and remainder by `columns` below.
    if (!d || !texture || columns <= 0) return;
    const float width = destination[2] - destination[0];
    // At exactly the cell's own width texels map one to one and point sampling keeps them sharp;
    // any other width is smoothed. Only the width is compared.
    const std::uint32_t filter = float(cell_size) == width ? gpu::texf::point : gpu::texf::linear;
    // The sampler states are read first and put back after the quad, so drawing an icon does not
    // change how the caller's next textures are filtered.
    std::uint32_t min = 0, mag = 0, mip = 0;
    d->get_sampler_state(0, gpu::samp::minfilter, min);
    d->get_sampler_state(0, gpu::samp::magfilter, mag);
    d->get_sampler_state(0, gpu::samp::mipfilter, mip);
    d->set_sampler_state(0, gpu::samp::minfilter, filter);
    d->set_sampler_state(0, gpu::samp::magfilter, filter);
    d->set_sampler_state(0, gpu::samp::mipfilter,
                         filter == gpu::texf::point || !ProcessSettings().MipMap ? gpu::texf::none : gpu::texf::linear);
    // Cells are numbered row by row from the top left. With 8 columns of size 32, cell 10 is
    // column 2, row 1, so its corner is at (64, 32).
    const float left = float((cell % columns) * cell_size), top = float((cell / columns) * cell_size);
    const float source[4] = {left, top, left + float(cell_size), top + float(cell_size)};
    const float_rect_t from{source[0], source[1], source[2], source[3]};
    DrawTextureQuad(texture.get(), {destination[0], destination[1], destination[2], destination[3]}, &from, color,
                    0.0f);
    d->set_sampler_state(0, gpu::samp::minfilter, min);
    d->set_sampler_state(0, gpu::samp::magfilter, mag);
    d->set_sampler_state(0, gpu::samp::mipfilter, mip);
}

}  // namespace graphics
