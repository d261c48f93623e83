// Fonts: faces found by family and description through fontconfig, sized
// and rasterised by FreeType the way the game's text code expects of the
// platform's own font services. A negative height is the em height in
// pixels, a positive one the cell height (ascent + descent); metrics come in
// whole pixels, glyphs as 6-bit coverage of their black box.
//
// Every call is safe on any thread: the caches of matches and opened faces
// are locked, and a face serialises the sizes that draw from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::font {

// Weights.
inline constexpr std::int32_t FW_DONTCARE = 0;
inline constexpr std::int32_t FW_THIN = 100;
inline constexpr std::int32_t FW_EXTRALIGHT = 200;
inline constexpr std::int32_t FW_LIGHT = 300;
inline constexpr std::int32_t FW_NORMAL = 400;
inline constexpr std::int32_t FW_MEDIUM = 500;
inline constexpr std::int32_t FW_SEMIBOLD = 600;
inline constexpr std::int32_t FW_BOLD = 700;
inline constexpr std::int32_t FW_EXTRABOLD = 800;
inline constexpr std::int32_t FW_HEAVY = 900;

// Qualities. Only NONANTIALIASED_QUALITY draws without smoothing.
inline constexpr std::uint8_t DEFAULT_QUALITY = 0;
inline constexpr std::uint8_t DRAFT_QUALITY = 1;
inline constexpr std::uint8_t PROOF_QUALITY = 2;
inline constexpr std::uint8_t NONANTIALIASED_QUALITY = 3;
inline constexpr std::uint8_t ANTIALIASED_QUALITY = 4;
inline constexpr std::uint8_t CLEARTYPE_QUALITY = 5;
inline constexpr std::uint8_t CLEARTYPE_NATURAL_QUALITY = 6;

// Pitch (low two bits) and family (high nibble) of a description.
inline constexpr std::uint8_t DEFAULT_PITCH = 0x00;
inline constexpr std::uint8_t FIXED_PITCH = 0x01;
inline constexpr std::uint8_t VARIABLE_PITCH = 0x02;
inline constexpr std::uint8_t FF_DONTCARE = 0x00;
inline constexpr std::uint8_t FF_ROMAN = 0x10;
inline constexpr std::uint8_t FF_SWISS = 0x20;
inline constexpr std::uint8_t FF_MODERN = 0x30;
inline constexpr std::uint8_t FF_SCRIPT = 0x40;
inline constexpr std::uint8_t FF_DECORATIVE = 0x50;

// Pitch bits of text metrics. TMPF_FIXED_PITCH set means variable pitch.
inline constexpr std::uint8_t TMPF_FIXED_PITCH = 0x01;
inline constexpr std::uint8_t TMPF_VECTOR = 0x02;
inline constexpr std::uint8_t TMPF_TRUETYPE = 0x04;

// Character sets.
inline constexpr std::uint8_t ANSI_CHARSET = 0;
inline constexpr std::uint8_t DEFAULT_CHARSET = 1;
inline constexpr std::uint8_t SYMBOL_CHARSET = 2;
inline constexpr std::uint8_t MAC_CHARSET = 77;
inline constexpr std::uint8_t SHIFTJIS_CHARSET = 128;
inline constexpr std::uint8_t HANGUL_CHARSET = 129;
inline constexpr std::uint8_t JOHAB_CHARSET = 130;
inline constexpr std::uint8_t GB2312_CHARSET = 134;
inline constexpr std::uint8_t CHINESEBIG5_CHARSET = 136;
inline constexpr std::uint8_t GREEK_CHARSET = 161;
inline constexpr std::uint8_t TURKISH_CHARSET = 162;
inline constexpr std::uint8_t VIETNAMESE_CHARSET = 163;
inline constexpr std::uint8_t HEBREW_CHARSET = 177;
inline constexpr std::uint8_t ARABIC_CHARSET = 178;
inline constexpr std::uint8_t BALTIC_CHARSET = 186;
inline constexpr std::uint8_t RUSSIAN_CHARSET = 204;
inline constexpr std::uint8_t THAI_CHARSET = 222;
inline constexpr std::uint8_t EASTEUROPE_CHARSET = 238;
inline constexpr std::uint8_t OEM_CHARSET = 255;

// The language a character set asks the face to cover ("ja" for
// SHIFTJIS_CHARSET), or "" for the sets that ask none (ANSI, default,
// symbol, OEM, Mac).
std::string_view charset_language(std::uint8_t charset);

enum class status_t {
    ok,
    no_match,      // no installed face fits (or none holds the asked character)
    open_failed,   // the face's file could not be opened by FreeType
    not_scalable,  // a bitmap-only face: the game draws outlines only
    bad_height,    // |height| beyond max_height
    glyph_failed,  // FreeType could not load or render the glyph
};
const char* status_name(status_t status);

// The largest em or cell height accepted, in pixels.
inline constexpr std::int32_t max_height = 2048;
// The cell height taken for a height of 0.
inline constexpr std::int32_t default_height = 16;

// What a font is asked for by. An empty family lets the charset, pitch and
// family choose.
struct description_t {
    std::u16string family;
    std::int32_t height = 0;  // < 0 em height, > 0 cell height, 0 default_height
    std::int32_t weight = FW_DONTCARE;
    bool italic = false;
    std::uint8_t charset = DEFAULT_CHARSET;
    std::uint8_t quality = DEFAULT_QUALITY;
    std::uint8_t pitch_and_family = DEFAULT_PITCH | FF_DONTCARE;
};

// One face of a font file, opened once and shared.
class face_t {
public:
    struct impl_t;
    explicit face_t(std::unique_ptr<impl_t> impl);
    ~face_t();
    face_t(const face_t&) = delete;
    face_t& operator=(const face_t&) = delete;

    const std::string& file() const;
    int index() const;
    const std::u16string& family() const;
    const std::u16string& style() const;
    std::int32_t weight() const;  // its own weight, FW_* scale
    bool italic() const;          // italic or oblique by design
    bool fixed_pitch() const;
    bool has_glyph(char32_t c) const;

private:
    friend class font_t;
    friend status_t open_face(const std::string& file, int index, std::shared_ptr<face_t>& out);
    // Opens the face itself; open_face keeps what this makes.
    static status_t load(const std::string& file, int index, std::shared_ptr<face_t>& out);

    std::unique_ptr<impl_t> impl_;
};
using face_ptr = std::shared_ptr<face_t>;

// The face at index of a font file, from the cache of opened faces.
status_t open_face(const std::string& file, int index, face_ptr& out);

// The face a lookup took.
struct match_t {
    face_ptr face;
    std::u16string family;     // the family name it answers to
    bool substituted = false;  // the asked family is not installed, or lacks the charset's language
};

// The face for a description: its family when installed and covering the
// charset's language, else the best face for the charset, pitch and family
// (the installed CJK and Latin faces on a plain system).
status_t lookup(const description_t& description, match_t& out);
// A face like the description's that holds c, for text its own face lacks;
// no_match when no installed face holds it.
status_t lookup_for_character(const description_t& description, char32_t c, match_t& out);

// Whether a family of that name is installed (compared without case).
bool family_installed(std::u16string_view family);
// The installed scalable families, sorted, each once.
std::vector<std::u16string> installed_families();

// One scalable face of a family as a font chooser lists it: its style name
// ("Bold Italic"), its weight on the FW_* scale and whether it slants.
struct style_entry_t {
    std::u16string style;
    std::int32_t weight = FW_NORMAL;
    bool italic = false;
};
// The scalable faces of an installed family, by weight then slant then
// name, each style once; empty for a family that is not installed.
std::vector<style_entry_t> family_styles(std::u16string_view family);

// Drops the cached matches and the faces no font holds any more.
void clear_caches();

// Text metrics in whole pixels.
struct text_metrics_t {
    std::int32_t height = 0;  // ascent + descent
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t internal_leading = 0;  // height - em
    std::int32_t external_leading = 0;
    std::int32_t ave_char_width = 0;
    std::int32_t max_char_width = 0;
    std::int32_t weight = 0;  // the weight drawn, synthesis included
    bool italic = false;
    std::uint8_t pitch_and_family = 0;  // TMPF_* bits and the FF_* family
    std::int32_t em = 0;                // em height in pixels
    float line_spacing = 0;             // height + external leading, unrounded
};

// One glyph's box and advance. The origin is the top-left of the black
// box relative to the pen on the baseline, y up.
struct glyph_metrics_t {
    std::uint32_t black_box_x = 0;
    std::uint32_t black_box_y = 0;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    std::int32_t cell_inc_x = 0;  // advance in whole pixels
    float advance = 0;            // unrounded advance
};

// Coverage runs 0 (empty) to 63 (full), the 6 bits the texture conversion
// reads from a white-on-black rasterisation.
inline constexpr std::uint8_t coverage_max = 63;

struct glyph_t {
    glyph_metrics_t metrics;
    // The face has no glyph for the character: metrics and coverage are
    // those of its default glyph, so a caller may draw that or look for
    // another face.
    bool missing = false;
    // black_box_y rows of black_box_x values, top row first.
    std::vector<std::uint8_t> coverage;
};

struct extent_t {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

// A face at one size, with bold or italic drawn in when asked for and the
// face has none.
class font_t {
public:
    struct impl_t;
    explicit font_t(std::unique_ptr<impl_t> impl);
    ~font_t();
    font_t(const font_t&) = delete;
    font_t& operator=(const font_t&) = delete;

    // Sizes a face by the description's height, weight, italic and quality
    // (its family, charset and pitch are the lookup's business).
    static status_t open(const face_ptr& face, const description_t& description, std::shared_ptr<font_t>& out);
    // lookup, then open; taken (when given) says which face was used.
    static status_t open(const description_t& description, std::shared_ptr<font_t>& out, match_t* taken = nullptr);

    const face_ptr& face() const;
    const text_metrics_t& metrics() const;
    bool antialiased() const;
    bool synthetic_bold() const;
    bool synthetic_italic() const;

    bool has_glyph(char32_t c) const;
    // The glyph's box and advance, without its coverage; missing tells
    // whether the default glyph stood in.
    status_t glyph_metrics(char32_t c, glyph_metrics_t& out, bool* missing = nullptr) const;
    status_t rasterise(char32_t c, glyph_t& out) const;
    // Width (sum of whole-pixel advances, no kerning) and height of one
    // line of UTF-16 text; unpaired surrogates measure as U+FFFD.
    status_t text_extent(std::u16string_view text, extent_t& out) const;

private:
    std::unique_ptr<impl_t> impl_;
};
using font_ptr = std::shared_ptr<font_t>;

// The alpha of an n-bit channel (1 to 6) for a coverage 0..63: its top n
// bits, raised to gamma / 100 when gamma is not 0. No coverage is always 0.
std::uint32_t coverage_alpha(std::uint8_t coverage, int bits, int gamma_percent);

}  // namespace platform::font
