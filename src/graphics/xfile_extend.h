// Mesh extension texts: the keyword text beside an X file ("@texture" and
// "@material" entries) that gives a mesh's materials what the X format
// cannot say: blend mode, draw layer, depth and cull settings, shadows and
// effects. The field map loads one per mesh and copies the entry of each
// material into its draw record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/text_loader.h"

namespace graphics {
class D3DTexture;
}

// A material's extension values. Its texture references are released with
// it; Assign takes a reference of its own on each texture it copies, so a
// copied record and its source never release one texture twice.
struct MaterialExtendRecord {
    static constexpr std::int32_t not_specified = 0x7FFFFFFF;

    // The defaults, with fresh random grass values from the effect engine.
    MaterialExtendRecord();
    ~MaterialExtendRecord();
    MaterialExtendRecord(MaterialExtendRecord&& other) noexcept;
    MaterialExtendRecord(const MaterialExtendRecord&) = delete;
    MaterialExtendRecord& operator=(const MaterialExtendRecord&) = delete;
    // Copies every field; each texture copied gains a reference.
    void Assign(const MaterialExtendRecord& other);
    // The four grass values' defaults, drawn anew.
    void ResetGrass();

    std::int32_t depth_test = not_specified;   // 1 true, 0 false, 2 usew
    std::int32_t depth_write = not_specified;  // 1 true, 0 false, 2 only
    std::int32_t cull = not_specified;         // 1 none, 2 cw, 3 ccw, 12 cw_ccw, 13 ccw_cw
    float depth_bias = 0;                      // 0 to 16
    std::u16string bump_texture;
    std::int32_t bump_value = 255;
    std::u16string normal_map_texture;
    float normal_map_value = 0;
    std::u16string multi_layer_texture;
    float multi_layer_values[2] = {1, 1};
    std::int32_t scroll_mode = 0;  // 0, 1 or 2
    float scroll_values[3] = {0, 0, 0};
    std::int32_t transparency_value2 = 0;
    std::uint32_t unused_words[8] = {};
    float transparency_value1 = 4.0f;
    float unused_float1 = 1.0f;
    float transparency_alpha = 0.4f;
    float unused_float2 = 1.0f;
    std::vector<graphics::D3DTexture*> animation_frames;  // filled by the field map
    float animation_value = 0;
    float grass_values[4] = {};
    std::int32_t fur_count = 6;
    float fur_value = 1.0f;
    float water_values[2] = {0.06f, 0.02f};
    std::u16string cube_map_texture;
    graphics::D3DTexture* texture = nullptr;  // loaded by the field map

private:
    void ReleaseTextures();
};

// The base of the material extensions a draw record owns.
struct _SMaterialExtend {
    virtual ~_SMaterialExtend() = default;
};

// What the field map's material hook hangs on a draw record.
struct SFieldMaterialExtend : _SMaterialExtend {
    std::int32_t count = 1;
    std::unique_ptr<std::uint32_t[]> owned;  // freed with it
    std::uint32_t word = 0;
    MaterialExtendRecord record;
};

struct XFileExtendEntry {
    static constexpr std::int32_t kind_texture = 1, kind_material = 2;
    static constexpr std::uint32_t default_flags = 0x3001;

    std::int32_t kind = kind_texture;
    std::string name;  // compared letter case aside
    std::int32_t blend = 1;  // "copy"
    std::int32_t layer = 0;  // 0 to 15
    std::uint32_t flags = default_flags;
    MaterialExtendRecord record;
};

// The flag bits of an entry.
namespace xfile_flag {
inline constexpr std::uint32_t plain = 0x1, poket = 0x2, clip = 0x4, trans = 0x8, water = 0x10, reflect = 0x20,
                               multi = 0x40, bump = 0x80, normal_map = 0x100, reflect_caster = 0x200,
                               reflect_not_caster = 0x400, cube_map = 0x800, caster = 0x1000, receiver = 0x2000,
                               effect_only = 0x4000, normal_light = 0x8000, fog_disable = 0x10000,
                               trace1 = 0x20000, trace2 = 0x40000, trace3 = 0x80000, light_disable = 0x100000,
                               grass = 0x200000, fur = 0x400000, water_wave = 0x4000000;
}

class CXFileExtend : public CTextLoader {
public:
    CXFileExtend();
    ~CXFileExtend() override;
    bool ParseToken(char* first) override;

    // The first entry of the kind whose name equals the given one, letter
    // case aside; null when none.
    const XFileExtendEntry* FindEntry(std::int32_t kind, const char* name) const;

    std::vector<XFileExtendEntry> entries;  // in file order

private:
    bool ParseBody(char* token);
};
