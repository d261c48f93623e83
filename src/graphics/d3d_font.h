// Fonts on the device: a small counted handle over a shared glyph object
// that holds the face's metrics, a pre-rendered atlas of printable ASCII and
// a square texture of glyph cells filled on demand. Objects whose
// description, quality and texture needs match are shared. Text is drawn
// and measured grapheme by grapheme with an inline markup of colour, icon
// and angle tags.
//
// Faces come from the platform font layer (FreeType); the atlas and the
// cells are device textures that survive resets through their system-memory
// copies. Main thread only, except where a lock says otherwise.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/log_lines.h"
#include "files/ui_fonts.h"
#include "graphics/d3d_texture.h"
#include "platform/font.h"
#include "platform/gpu.h"

namespace graphics {

using HRESULT = platform::gpu::result_t;
// A share of a counted texture, given back when the last holder lets go.
using texture_ptr = std::shared_ptr<D3DTexture>;
texture_ptr TakeTexture(D3DTexture* texture);

// The logical font of a description: the fields the cache keys on.
using LOGFONTW = UiText::logfont_t;
// Same face name up to its terminator and same leading 28 bytes.
bool SameLogFont(const LOGFONTW& a, const LOGFONTW& b);
using UiText::SetFaceName;
inline std::u16string FaceName(const LOGFONTW& font) { return std::u16string(font.face()); }

// Creation options (the low three bits of a description's flags).
namespace font_option {
inline constexpr std::uint32_t ascii_atlas = 1, proportional = 2, detect_proportional = 4, mask = 7;
}
// Draw flags (the other bits).
namespace font_flag {
inline constexpr std::uint32_t color_sets_default = 0x100, no_icons = 0x200, icons_at_every_offset = 0x400,
                               grey_icons = 0x800, measure_icons = 0x10000, angle_tags = 0x2000000,
                               no_tags = 0x4000000;
}

struct D3DFontDesc {
    LOGFONTW font;
    std::uint32_t flags = 0;
    float scale = 0.0f;
};

// An icon sheet: cell i at ((i mod columns) * cell size, (i div columns) * cell size).
struct D3DFont_UserIcon {
    texture_ptr texture;
    std::int32_t columns = 16, rows = 16, cell_size = 16;

    void Load(std::u16string_view path, std::int32_t cell_size);
    void DrawCell(const float destination[4], std::int32_t cell, std::uint32_t color) const;
};

struct rotation_spec_t {
    float angle = 0.0f;  // radians
    float dx = 0.0f, dy = 0.0f;
};
struct offset_t {
    float x = 0.0f, y = 0.0f;
};
struct size32_t {
    std::int32_t cx = 0, cy = 0;
};

class D3DFont {
public:
    struct SGlyphKey {
        std::u16string text;
        std::uint32_t hash = 0;
        bool ascii = false;
        // small: the range is one code unit not above 128.
        static SGlyphKey Make(std::u16string_view text, bool small);
    };
    struct SGlyphCell {
        std::int32_t age = 0;
        std::u16string text;
        std::uint32_t hash = 0;
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        float advance = 0.0f;
    };
    struct SSharedObject {
        ~SSharedObject();
        texture_ptr ascii_staging, glyph_staging;
        bool glyphs_dirty = false;
        std::vector<platform::gpu::rect_t> dirty_cells;  // copied to the device texture before the next draw
        texture_ptr ascii_texture, glyph_texture;
        D3DFontDesc description;
        std::int32_t row_height = 0;
        std::int32_t texture_size = 0;
        std::int32_t rendering_hint = 4;  // 1 one bit per pixel, 4 anti-alias
        std::int32_t gamma = 0;           // percent; 0 none
        std::int32_t baseline_offset = INT_MIN;
        std::vector<std::array<std::int32_t, 4>> ascii_rects;  // 95, for 32..126
        std::int32_t cell_width = 0, cell_height = 0;
        std::int32_t default_advance = 0;
        std::int32_t line_height = 0;
        std::uint32_t cell_count = 0;
        std::vector<SGlyphCell> cells;

        bool proportional() const { return (description.flags & font_option::proportional) != 0; }
        // The first cell holding the key, or -1. Ages stay as they are.
        std::int32_t FindCell(const SGlyphKey& key) const;
        // The cell chosen for a new glyph after ageing the others; its index.
        std::int32_t RasterizeGlyph(const SGlyphKey& key);
        HRESULT DrawGlyph(float x, float y, const offset_t* offsets, std::int32_t offset_count, const SGlyphKey& key,
                          std::uint32_t color, offset_t scale, const float clip[4], float* advance,
                          const rotation_spec_t* rotation);
        // The cell a grapheme is in, rasterising it on a miss.
        const SGlyphCell& CellFor(const SGlyphKey& key);
    };

    // Acquires a handle for the description; texture_size 0 picks one. The
    // handle is stored even when its glyph object could not be made.
    static HRESULT Acquire(D3DFontDesc desc, D3DFont** out, std::int32_t texture_size);
    static void ReleaseAll();
    static void OnDeviceReset(std::int32_t stage, std::int32_t result, void* data);
    // The live handles (tests).
    static std::size_t HandleCount();
    // Whether the handle is still alive (not released nor forced down).
    static bool IsLive(const D3DFont* font);

    void AddRef() { ++reference_count; }
    // The count left; at 0 the handle is destroyed.
    std::int32_t Release();

    // Draws at (x, y); the pen moves down by the baseline offset.
    HRESULT Draw(std::int32_t x, std::int32_t y, std::u16string_view text, const offset_t* offsets = nullptr,
                 std::int32_t offset_count = 0);
    size32_t MeasureText(std::u16string_view text, std::int32_t* line_count = nullptr);
    // Text in the language's code page (length -1: up to its terminator);
    // text that does not convert measures as empty.
    size32_t MeasureNarrow(const char* text, std::int32_t length);
    // The text without its tags, line breaks as "\n", at most 4095 units.
    static char16_t* ExpandText(char16_t* out, const char16_t* begin, const char16_t* end);

    static HRESULT DrawQuads(const offset_t* offsets, std::int32_t offset_count, float x, float y,
                             const float source[4], std::uint32_t color, offset_t scale, const float clip[4],
                             const texture_ptr& texture, const rotation_spec_t* rotation);

    std::int32_t reference_count = 1;
    std::shared_ptr<SSharedObject> shared;
    std::uint32_t draw_flags = 0;
    std::uint32_t default_color = 0xFFFFFFFFu;
    std::uint32_t pending_color = 0;
    std::uint32_t current_color = 0xFFFFFFFFu;
    std::shared_ptr<D3DFont_UserIcon> icons;
    float scale_x = 1.0f, scale_y = 1.0f;

private:
    D3DFont() = default;
    ~D3DFont();
    static HRESULT Create(D3DFont* font, const D3DFontDesc& desc, std::int32_t texture_size, std::uint32_t flags);
};

// The colour a tag's content gives over the base colour: a value below
// 0x1000000 is opaque, the tag's alpha is scaled by the base's, an empty tag
// (or the flag color_sets_default) gives the base colour.
std::uint32_t ApplyColorTag(std::u16string_view content, std::uint32_t flags, std::uint32_t default_color);

// The rules of a description, exposed for the layout code and the tests.
// Normalises the height, width, quality and options (without the
// proportional detection, which needs the face).
D3DFontDesc NormalizeFontDesc(D3DFontDesc desc);
std::int32_t AutomaticTextureSize(std::uint32_t options, std::int32_t height);
std::int32_t FontGamma(const LOGFONTW& font);

// One texel of coverage 0..63 in a texture format; false for a format
// without a coverage texel.
bool CoverageTexel(std::uint32_t format, std::uint8_t coverage, std::int32_t gamma, std::uint32_t& texel);
std::uint32_t TexelBytes(std::uint32_t format);
// Coverage rows (row pitch in bytes) written into a locked texture rectangle.
bool WriteCoverage(std::uint32_t format, const std::uint8_t* coverage, std::size_t source_pitch, std::int32_t width,
                   std::int32_t height, const platform::gpu::locked_rect_t& locked, std::int32_t gamma);

// The texture pair for a side: a device texture and its system-memory
// copy, or a dynamic device texture alone.
HRESULT CreateFontTexturePair(std::int32_t side, bool antialiased, texture_ptr& device, texture_ptr& staging);
// Copies the staging texture's content to the device texture.
HRESULT UploadFontTexture(const texture_ptr& staging, const texture_ptr& device);

// The platform face of a logical font at its em height, from the font
// cache (at most 33 kept) with the baseline offset and maximum width.
struct font_cache_entry_t {
    std::shared_ptr<platform::font::font_t> font;
    std::int32_t baseline_offset = 0;
    std::int32_t max_char_width = 0;
};
bool GetCachedFont(const LOGFONTW& font, font_cache_entry_t& out);
void ClearFontCache();

// Start-up and shutdown of the font system.
namespace GDIPLUS {
bool Initialize();
void Finalize();
}  // namespace GDIPLUS

// The first candidate but the last whose face is installed, else the last.
const UiText::font_spec_t& ChooseInstalledFace(const std::vector<UiText::font_spec_t>& candidates);
// The lock the loaders of the battle documents hold while they load.
std::recursive_mutex& GetDocumentLoadLock();
// A narrow printf-style line in the log, only while the calling thread's
// log switch is on.
template <typename... A>
void DebugLogA(const char* format, const A&... args) {
    LogPrintfA(format, args...);
}
// Wide text as UTF-8 in the calling thread's buffer, valid until its next
// call there; null text is empty, length -1 runs to the terminator.
const char* WideToUtf8Buffer(const char16_t* text, std::int32_t length);

bool LoadUserIconSheet(std::u16string_view path, std::int32_t columns, std::int32_t rows, std::int32_t cell_size);
void ReleaseUserIconSheet();
std::shared_ptr<D3DFont_UserIcon> UserIconSheet();

}  // namespace graphics
