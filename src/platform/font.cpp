// Faces, sizes and glyphs over FreeType.
#include "platform/font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include "platform/text.h"

namespace platform::font {

namespace {

// One FreeType library for the process. Opening and closing faces goes
// through its lock; everything else locks the face it works on.
struct library_t {
    FT_Library ft = nullptr;
    std::mutex mutex;
    // Faces share ownership of this object, so the library is closed after the last of them is
    // gone, whatever order statics are torn down in.
    ~library_t() {
        if (ft) FT_Done_FreeType(ft);
    }
};

std::shared_ptr<library_t> library() {
    // Initialised once, on the first call, even when threads race for it. A failed start is
    // remembered as a null ft, which face_t::load reports as open_failed for the rest of the
    // process.
    static const std::shared_ptr<library_t> lib = [] {
        auto l = std::make_shared<library_t>();
        if (FT_Init_FreeType(&l->ft) != 0) l->ft = nullptr;
        return l;
    }();
    return lib;
}

// Slant of drawn-in italics: about 12 degrees, 16.16.
constexpr FT_Fixed oblique_shear = 0x0366A;

constexpr std::int32_t panose_family_latin_text = 2;
constexpr std::int32_t panose_family_script = 3;
constexpr std::int32_t panose_family_decorative = 4;
constexpr std::int32_t panose_proportion_monospaced = 9;

}  // namespace

// The state behind a face: the FreeType handle with its lock, and the design metrics, which
// read_design_metrics fills once before the face is shared. The metrics are read without the lock
// because they stay put from then on.
struct face_t::impl_t {
    std::shared_ptr<library_t> lib;
    FT_Face ft = nullptr;
    // Serialises everything that touches ft: size activation, glyph loads,
    // character lookups.
    mutable std::mutex mutex;

    std::string file;
    int index = 0;
    std::u16string family, style;
    std::int32_t weight = FW_NORMAL;
    bool italic = false;
    bool fixed = false;
    bool truetype = false;
    std::uint8_t family_bits = FF_DONTCARE;

    // Design units of the metrics.
    std::int32_t units_per_em = 1000;
    // Both count away from the baseline, so a descent below it is positive. After
    // read_design_metrics their sum is above 0, which font_t::open needs because it divides by it.
    std::int32_t win_ascent = 0, win_descent = 0;
    std::int32_t external_leading = 0;
    std::int32_t average_width = 0;  // 0: not given
    std::int32_t max_advance = 0;

    // Closing a face changes the library's list of faces, hence the library lock and not the
    // face's own. The body runs before lib is released, so the library is still there. A load that
    // failed leaves ft null and nothing to close.
    ~impl_t() {
        if (!ft) return;
        std::lock_guard lock(lib->mutex);
        FT_Done_Face(ft);
    }
};

face_t::face_t(std::unique_ptr<impl_t> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete impl_t to delete it.
face_t::~face_t() = default;

const std::string& face_t::file() const { return impl_->file; }
int face_t::index() const { return impl_->index; }
const std::u16string& face_t::family() const { return impl_->family; }
const std::u16string& face_t::style() const { return impl_->style; }
std::int32_t face_t::weight() const { return impl_->weight; }
bool face_t::italic() const { return impl_->italic; }
bool face_t::fixed_pitch() const { return impl_->fixed; }

namespace {

// Surrogates and values past U+10FFFF are no characters; glyph_index turns them into glyph 0, the
// face's default glyph.
bool valid_code_point(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Caller holds the face's lock.
FT_UInt glyph_index(FT_Face ft, char32_t c) { return valid_code_point(c) ? FT_Get_Char_Index(ft, c) : 0; }

// Runs while load still holds the only reference to the face, so it takes no lock. The general
// FreeType fields are read first, and the font's own tables then overrule them where they say
// more.
void read_design_metrics(face_t::impl_t& f) {
    FT_Face ft = f.ft;
    f.units_per_em = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
    f.italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    f.fixed = FT_IS_FIXED_WIDTH(ft);
    // A first guess from the bold flag; the OS/2 weight class below replaces it unless that is 0.
    f.weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
    f.max_advance = ft->max_advance_width;
    // FreeType may give no name for the format, so null is tested before the comparison.
    const char* format = FT_Get_Font_Format(ft);
    f.truetype = format && std::strcmp(format, "TrueType") == 0;

    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    // FreeType marks an OS/2 table that the font does not have with version 0xFFFF, so a non-null
    // pointer alone is not enough.
    if (os2 && os2->version != 0xFFFF) {
        // A class of 4 becomes 400, while 350 is kept as it is.
        if (os2->usWeightClass >= 1 && os2->usWeightClass <= 9)  // the early 1-to-9 scale
            f.weight = os2->usWeightClass * 100;
        else if (os2->usWeightClass > 0)
            f.weight = os2->usWeightClass;
        f.average_width = std::max<std::int32_t>(os2->xAvgCharWidth, 0);
        // Catches monospaced faces that declare it in their PANOSE digits but not through the flag
        // FreeType looks at.
        if (os2->panose[0] == panose_family_latin_text && os2->panose[3] == panose_proportion_monospaced)
            f.fixed = true;
    }
    // The cell the platform measured: the Windows ascent and descent when
    // the face gives them, else the horizontal header's.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        f.win_ascent = os2->usWinAscent;
        f.win_descent = os2->usWinDescent;
    } else {
        // FreeType's descender is negative below the baseline; the sign is turned to match the
        // Windows descent.
        f.win_ascent = ft->ascender;
        f.win_descent = -ft->descender;
    }
    // A face whose cell is empty or negative gets one em of ascent, which keeps the divisions by
    // the cell height in font_t::open away from zero.
    if (f.win_ascent + f.win_descent <= 0) {
        f.win_ascent = f.units_per_em;
        f.win_descent = 0;
    }
    // What the line gap adds beyond the Windows cell.
    if (hhea) {
        // With a Windows cell of 1200 units, an Ascender of 900, a Descender of -250 and a
        // Line_Gap of 200, the cell already takes 50 units more than the 1150 of the header, so
        // 150 of the gap remain. A cell that swallows the whole gap gives 0.
        const std::int32_t cell = f.win_ascent + f.win_descent;
        const std::int32_t gap = hhea->Line_Gap - (cell - (hhea->Ascender - hhea->Descender));
        f.external_leading = std::max(gap, 0);
    }

    // Fixed pitch decides before the PANOSE digits do. Otherwise, for a Latin text face, a serif
    // digit of 11 gives FF_SWISS, 2 gives FF_ROMAN and 0 leaves FF_DONTCARE; kinds not tested here
    // keep FF_DONTCARE too.
    if (f.fixed) {
        f.family_bits = FF_MODERN;
    } else if (os2 && os2->version != 0xFFFF) {
        const int kind = os2->panose[0], serif = os2->panose[1];
        if (kind == panose_family_latin_text)
            f.family_bits = (serif >= 11 && serif <= 13) ? FF_SWISS : (serif >= 2 ? FF_ROMAN : FF_DONTCARE);
        else if (kind == panose_family_script)
            f.family_bits = FF_SCRIPT;
        else if (kind == panose_family_decorative)
            f.family_bits = FF_DECORATIVE;
    }
}

}  // namespace

// Sets out only on success. On a later failure, such as a bitmap-only face, the unique_ptr closes
// the FreeType face again.
status_t face_t::load(const std::string& file, int index, std::shared_ptr<face_t>& out) {
    auto lib = library();
    if (!lib->ft) return status_t::open_failed;
    auto f = std::make_unique<impl_t>();
    f->lib = lib;
    {
        // The lock ends with this block. It must be free before f can be destroyed on an early
        // return, since ~impl_t takes the same non-recursive mutex.
        std::lock_guard lock(lib->mutex);
        if (FT_New_Face(lib->ft, file.c_str(), index, &f->ft) != 0) {
            f->ft = nullptr;
            return status_t::open_failed;
        }
    }
    if (!FT_IS_SCALABLE(f->ft)) return status_t::not_scalable;
    f->file = file;
    f->index = index;
    if (f->ft->family_name) f->family = text::utf8_to_utf16(f->ft->family_name);
    if (f->ft->style_name) f->style = text::utf8_to_utf16(f->ft->style_name);
    read_design_metrics(*f);
    out = std::make_shared<face_t>(std::move(f));
    return status_t::ok;
}

bool face_t::has_glyph(char32_t c) const {
    std::lock_guard lock(impl_->mutex);
    return glyph_index(impl_->ft, c) != 0;
}

// The state of one sized font. Several fonts may share a face, each with its own FT_Size, so the
// size has to be activated under the face's lock before each use.
struct font_t::impl_t {
    face_ptr face;
    FT_Size size = nullptr;
    text_metrics_t metrics;
    bool antialiased = true;
    bool bold = false;
    bool italic = false;
    // Applied three times over: to the outline and advance in render, and to the average and
    // maximum widths in the text metrics.
    std::int32_t bold_pixels = 0;  // how much wider drawn-in bold makes a glyph
    double scale = 1;              // pixels per design unit
    FT_Int32 load_flags = 0;

    struct cached_t {
        glyph_metrics_t metrics;
        bool missing = false;
    };
    // Separate from the face's lock, so cached metrics can be read while another font draws from
    // the face. Where both are held, the face's lock is taken first; glyph_metrics lets go of this
    // one before it asks for the other.
    mutable std::mutex cache_mutex;
    // Grows with each new character and is not trimmed while the font lives. Characters the face
    // lacks are kept as well, with missing set.
    mutable std::unordered_map<char32_t, cached_t> cache;

    // The size hangs on the face's own list, so it is released under the face's lock. The face
    // member is destroyed after this body and so outlives the size.
    ~impl_t() {
        if (!size) return;
        std::lock_guard lock(face->impl_->mutex);
        FT_Done_Size(size);
    }

    // Loads, shapes and renders c into the face's glyph slot. Caller holds
    // the face's lock.
    status_t render(char32_t c, FT_GlyphSlot& slot, glyph_metrics_t& m, bool& missing) const;
};

font_t::font_t(std::unique_ptr<impl_t> impl) : impl_(std::move(impl)) {}
font_t::~font_t() = default;

const face_ptr& font_t::face() const { return impl_->face; }
const text_metrics_t& font_t::metrics() const { return impl_->metrics; }
bool font_t::antialiased() const { return impl_->antialiased; }
bool font_t::synthetic_bold() const { return impl_->bold; }
bool font_t::synthetic_italic() const { return impl_->italic; }

// On success slot points into the face, and its contents last until the next glyph load there; a
// caller that wants the pixels must copy them before it drops the lock. A character without a
// glyph is no failure: glyph 0 is drawn and missing is set.
status_t font_t::impl_t::render(char32_t c, FT_GlyphSlot& slot, glyph_metrics_t& m, bool& missing) const {
    FT_Face ft = face->impl_->ft;
    const FT_UInt index = glyph_index(ft, c);
    missing = index == 0;
    // Another font on the same face may have been the last to draw, so the size is switched back
    // before the load.
    if (FT_Activate_Size(size) != 0 || FT_Load_Glyph(ft, index, load_flags) != 0) return status_t::glyph_failed;
    slot = ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return status_t::glyph_failed;

    // Smoothed text advances by the design width scaled exactly (a full-width
    // glyph is the em, not a hair under it); grid-fitted text by the hinted
    // whole pixels.
    double advance = slot->advance.x / 64.0;
    if (antialiased) {
        FT_Fixed units = 0;
        // Unscaled, FreeType gives the advance in design units: 2048 units in a 2048-unit em at 16
        // pixels make exactly 16.
        if (FT_Get_Advance(ft, index, FT_LOAD_NO_SCALE, &units) != 0) return status_t::glyph_failed;
        advance = units * scale;
    }
    if (italic) {
        // x grows by about 0.21 times y: a point 10 pixels above the baseline moves some 2 pixels
        // right, one on the baseline stays and one below it moves left. The advance is left alone.
        FT_Matrix shear {0x10000, oblique_shear, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    // Bold drawn in widens the stems only, rightwards (the left edge stays),
    // and the advance by as much.
    if (bold) {
        if (FT_Outline_EmboldenXY(&slot->outline, bold_pixels * 64, 0) != 0) return status_t::glyph_failed;
        advance += bold_pixels;
    }
    // The box stays zero for a glyph without pixels, while its advance is still filled in. The
    // advance is set before the early return below for that reason.
    m = {};
    m.advance = static_cast<float>(advance);
    m.cell_inc_x = static_cast<std::int32_t>(std::lround(advance));
    // A glyph without contours (a space) has no black box; the one-bit
    // renderer would still give it a pixel.
    if (slot->outline.n_points == 0) return status_t::ok;
    if (FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
        return status_t::glyph_failed;
    // An outline can also render to an empty bitmap; it then keeps the zero box, like a space.
    if (slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
        m.black_box_x = slot->bitmap.width;
        m.black_box_y = slot->bitmap.rows;
        m.origin_x = slot->bitmap_left;
        m.origin_y = slot->bitmap_top;
    }
    return status_t::ok;
}

// Works in two stages: sizes the face under its lock, then derives the text metrics by arithmetic
// from the design units. The lock must be dropped before the last step, because measuring the 'x'
// goes through glyph_metrics, which takes it again.
status_t font_t::open(const face_ptr& face, const description_t& d, std::shared_ptr<font_t>& out) {
    if (!face) return status_t::no_match;
    // Held in 64 bits so that the smallest 32-bit height can be negated and compared without
    // overflow.
    const std::int64_t asked = d.height == 0 ? default_height : d.height;
    if (std::llabs(asked) > max_height) return status_t::bad_height;
    const auto& f = *face->impl_;
    const std::int64_t cell_units = f.win_ascent + f.win_descent;

    // A negative height is the em; a positive one the cell, whose em is
    // the cell scaled down to the face's em square.
    std::int32_t em = 0;
    // For a cell of 1900 + 500 units in a 2048-unit em, a height of 16 gives 16 * 2048 / 2400 =
    // 13.65, so an em of 14; a height of -16 gives an em of 16. The floor of 1 keeps tiny cells
    // from rounding to no size.
    if (asked < 0)
        em = static_cast<std::int32_t>(-asked);
    else
        em = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::llround(static_cast<double>(asked) * f.units_per_em / cell_units)));
    const double scale = static_cast<double>(em) / f.units_per_em;

    auto impl = std::make_unique<impl_t>();
    impl->face = face;
    impl->scale = scale;
    impl->antialiased = d.quality != NONANTIALIASED_QUALITY;
    // Drawn in only across the semibold line: a face of weight 500 asked for 700 is thickened, one
    // of 600 asked for 900 is used as it is.
    impl->bold = d.weight >= FW_SEMIBOLD && f.weight < FW_SEMIBOLD;
    impl->italic = d.italic && !f.italic;
    // One pixel for each 24 of em, rounded and at least 1: an em of 16 gives 1, an em of 48 gives
    // 2.
    impl->bold_pixels = impl->bold ? std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(em / 24.0))) : 0;
    // Smoothed text is drawn from the unhinted outline; plain text is
    // grid-fitted, one bit a pixel.
    impl->load_flags = FT_LOAD_NO_BITMAP | (impl->antialiased ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_MONO);
    {
        std::lock_guard lock(f.mutex);
        if (FT_New_Size(f.ft, &impl->size) != 0) {
            impl->size = nullptr;
            return status_t::open_failed;
        }
        // Sizes are in 1/64 pixel; with both resolutions 0 FreeType takes them as pixels, not
        // points.
        FT_Size_RequestRec request {FT_SIZE_REQUEST_TYPE_NOMINAL, em * 64, em * 64, 0, 0};
        // The request changes whichever size is active on the face, so the new one is activated
        // first. On failure the lock goes before impl does, which lets ~impl_t take it to release
        // the size.
        if (FT_Activate_Size(impl->size) != 0 || FT_Request_Size(f.ft, &request) != 0) return status_t::open_failed;
    }

    text_metrics_t& m = impl->metrics;
    m.em = em;
    // An em height rounds ascent and descent apart and adds them: in the 1900 + 500 face at -16
    // they are 15 and 4, so the height is 19.
    if (asked < 0) {
        m.ascent = static_cast<std::int32_t>(std::lround(f.win_ascent * scale));
        m.descent = static_cast<std::int32_t>(std::lround(f.win_descent * scale));
        m.height = m.ascent + m.descent;
    } else {
        // A cell height is kept exactly as asked: only the ascent is rounded and the descent takes
        // the rest. At 16 the same face gives 13 and 3, where rounding each from the em could miss
        // 16.
        m.height = static_cast<std::int32_t>(asked);
        m.ascent = static_cast<std::int32_t>(std::llround(static_cast<double>(asked) * f.win_ascent / cell_units));
        m.descent = m.height - m.ascent;
    }
    m.internal_leading = m.height - em;
    m.external_leading = static_cast<std::int32_t>(std::lround(f.external_leading * scale));
    m.line_spacing = static_cast<float>((cell_units + f.external_leading) * scale);
    m.max_char_width = static_cast<std::int32_t>(std::lround(f.max_advance * scale)) + impl->bold_pixels;
    // A thickened font reports the weight asked for, any other the face's own, even when the
    // request was lighter or heavier.
    m.weight = impl->bold ? d.weight : f.weight;
    m.italic = f.italic || impl->italic;
    // A variable-pitch TrueType face of the FF_SWISS family gives 0x27, a fixed one 0x36.
    m.pitch_and_family = static_cast<std::uint8_t>((f.fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR |
                                                   (f.truetype ? TMPF_TRUETYPE : 0) | f.family_bits);

    auto font = std::make_shared<font_t>(std::move(impl));
    if (f.average_width > 0) {
        font->impl_->metrics.ave_char_width =
            static_cast<std::int32_t>(std::lround(f.average_width * scale)) + font->impl_->bold_pixels;
    } else {
        // No average in the face: the width of an 'x' stands in.
        glyph_metrics_t x;
        // The advance already holds the bold pixels, so none are added here. If the glyph fails,
        // the average stays 0 and the font still opens.
        if (font->glyph_metrics(U'x', x) == status_t::ok) font->impl_->metrics.ave_char_width = x.cell_inc_x;
    }
    out = std::move(font);
    return status_t::ok;
}

// out is set once the font is open, and taken is filled last, so a failure leaves both as they
// were.
status_t font_t::open(const description_t& d, std::shared_ptr<font_t>& out, match_t* taken) {
    match_t m;
    if (auto s = lookup(d, m); s != status_t::ok) return s;
    if (auto s = open(m.face, d, out); s != status_t::ok) return s;
    if (taken) *taken = std::move(m);
    return status_t::ok;
}

bool font_t::has_glyph(char32_t c) const { return impl_->face->has_glyph(c); }

// Answers from the cache when it can, else renders the glyph, since the exact box is known only
// from the bitmap. Failures are not cached and are tried again on the next call.
status_t font_t::glyph_metrics(char32_t c, glyph_metrics_t& out, bool* missing) const {
    {
        std::lock_guard lock(impl_->cache_mutex);
        if (auto it = impl_->cache.find(c); it != impl_->cache.end()) {
            out = it->second.metrics;
            if (missing) *missing = it->second.missing;
            return status_t::ok;
        }
    }
    impl_t::cached_t entry;
    {
        std::lock_guard lock(impl_->face->impl_->mutex);
        FT_GlyphSlot slot = nullptr;
        if (auto s = impl_->render(c, slot, entry.metrics, entry.missing); s != status_t::ok) return s;
    }
    {
        std::lock_guard lock(impl_->cache_mutex);
        // Two threads may have rendered the same character at once; emplace keeps the first entry,
        // and both hold the same values.
        impl_->cache.emplace(c, entry);
    }
    out = entry.metrics;
    if (missing) *missing = entry.missing;
    return status_t::ok;
}

status_t font_t::rasterise(char32_t c, glyph_t& out) const {
    glyph_t g;
    // Held to the end of the copy: the bitmap belongs to the face's slot, which another font's
    // glyph load would overwrite.
    std::lock_guard lock(impl_->face->impl_->mutex);
    FT_GlyphSlot slot = nullptr;
    if (auto s = impl_->render(c, slot, g.metrics, g.missing); s != status_t::ok) return s;

    const FT_Bitmap& bm = slot->bitmap;
    const std::uint32_t w = g.metrics.black_box_x, h = g.metrics.black_box_y;
    // Sized by the metrics and not by the bitmap, so a space gets an empty vector and the loop
    // below does not run.
    g.coverage.assign(static_cast<std::size_t>(w) * h, 0);
    const std::size_t stride = static_cast<std::size_t>(std::abs(bm.pitch));
    for (std::uint32_t y = 0; y < h; ++y) {
        // A negative pitch stores the bottom row first.
        const unsigned char* row = bm.buffer + (bm.pitch >= 0 ? y : h - 1 - y) * stride;
        std::uint8_t* dst = g.coverage.data() + static_cast<std::size_t>(y) * w;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Eight pixels a byte, leftmost in the top bit: x = 10 reads byte 1 with mask 0x20.
            for (std::uint32_t x = 0; x < w; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? coverage_max : 0;
        } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // Rescales to 0..63 with rounding: with 256 grays, 128 gives (128 * 63 + 127) / 255 =
            // 32 and 255 gives 63.
            const unsigned levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
            for (std::uint32_t x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>((row[x] * coverage_max + levels / 2) / levels);
        } else {
            return status_t::glyph_failed;
        }
    }
    {
        std::lock_guard cache_lock(impl_->cache_mutex);
        // Leaves the metrics for later glyph_metrics calls; an entry already there is kept.
        impl_->cache.try_emplace(c, impl_t::cached_t {g.metrics, g.missing});
    }
    out = std::move(g);
    return status_t::ok;
}

status_t font_t::text_extent(std::u16string_view text, extent_t& out) const {
    extent_t e {0, impl_->metrics.height};
    // next_code_point moves i forward, past both halves of a surrogate pair. Empty text gives a
    // width of 0 and the full line height, and a glyph that fails ends the measuring with out
    // unchanged.
    for (std::size_t i = 0; i < text.size();) {
        glyph_metrics_t m;
        if (auto s = glyph_metrics(text::next_code_point(text, i), m); s != status_t::ok) return s;
        e.cx += m.cell_inc_x;
    }
    out = e;
    return status_t::ok;
}

std::uint32_t coverage_alpha(std::uint8_t coverage, int bits, int gamma_percent) {
    if (bits < 1 || bits > 6) throw std::invalid_argument("coverage_alpha: bits must be 1 to 6");
    // Values above 63 count as full coverage.
    const std::uint32_t g = std::min<std::uint32_t>(coverage, coverage_max);
    if (g == 0) return 0;
    const std::uint32_t t = g >> (6 - bits);
    if (gamma_percent == 0) return t;
    const double levels = static_cast<double>(1u << bits);
    // Coverage 40 in 4 bits is 40 >> 2 = 10; a gamma of 50 makes it sqrt(10 / 16) * 16 = 12.6, cut
    // to 12. The division is by 16, not 15, and the cap holds the result to what the bits can
    // store.
    const double a = std::pow(t / levels, gamma_percent / 100.0) * levels;
    return std::min<std::uint32_t>((1u << bits) - 1, static_cast<std::uint32_t>(a));
}

const char* status_name(status_t status) {
    switch (status) {
        case status_t::ok: return "ok";
        case status_t::no_match: return "no matching face";
        case status_t::open_failed: return "face could not be opened";
        case status_t::not_scalable: return "face has no outlines";
        case status_t::bad_height: return "height out of range";
        case status_t::glyph_failed: return "glyph could not be drawn";
    }
    // Reached by a value outside the enum; without a default case the compiler can still warn when
    // a new status is left out above.
    return "unknown status";
}

}  // namespace platform::font
