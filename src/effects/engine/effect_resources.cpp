#include "effects/engine/effect_resources.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "files/binvalue.h"
#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"
#include "platform/image.h"
#include "platform/path.h"

namespace {

namespace gpu = platform::gpu;
namespace fmt = platform::gpu::fmt;

// "bmp\effect\%s" with ".png".
constexpr std::int32_t effect_picture_file_id = 19;
// "mesh\obj\%s" and "mesh\enemy\%s" with ".x".
constexpr std::int32_t object_mesh_file_id = 24;
constexpr std::int32_t enemy_mesh_file_id = 25;
// How much of a picture file the format is first read from.
constexpr std::uint32_t header_bytes = 2048;
// Beyond this the divisor would shrink every picture to one pixel anyway.
constexpr std::int32_t highest_texture_level = 15;

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// The loader's size divisor for effect pictures and meshes while the object
// lives, 1 again afterwards (as every loader leaves it).
class effect_divisor_t {
public:
    effect_divisor_t() {
        const std::int32_t level = std::clamp(EffectTextureLevel(), 0, highest_texture_level);
        graphics::TextureLoadDivisor() = 1u << level;
    }
    ~effect_divisor_t() { graphics::TextureLoadDivisor() = 1; }
    effect_divisor_t(const effect_divisor_t&) = delete;
    effect_divisor_t& operator=(const effect_divisor_t&) = delete;
};

// A name given as a path ("\bmp\effect\x.png", "C:\bmp\x.png") names a file
// of the game's data: the drive and leading separators go, and the rest is
// taken below the program folder, so no such name reaches a file outside
// the data. A rest that would climb out ("..") is refused.
std::optional<std::u16string> raw_texture_path(std::u16string_view name) {
    if (name.size() >= 2 && name[1] == u':') name.remove_prefix(2);
    while (!name.empty() && is_separator(name.front())) name.remove_prefix(1);
    if (name.empty() || !platform::path::is_contained(name)) return std::nullopt;
    return GetModuleFolder() + std::u16string(name);
}

bool names_a_path(std::u16string_view name) {
    return (!name.empty() && name[0] == u'\\') || (name.size() >= 2 && name[1] == u':');
}

// What the picture's header says its format is; unknown when unreadable.
std::optional<std::uint32_t> header_format(const char16_t* path, std::uint32_t limit) {
    const file_data_t file = orvik::LoadFile(path, limit);
    if (!file || file.size == 0) return std::nullopt;
    const auto info = platform::image::read_info(file.data.get(), file.size);
    if (!info) return std::nullopt;
    return info->format;
}

bool is_one_of(std::uint32_t format, std::initializer_list<std::uint32_t> formats) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

}  // namespace

std::int32_t& EffectTextureLevel() {
    static std::int32_t level = 0;
    return level;
}

bool LoadEffectTexture(graphics::D3DTexture*& field, const char16_t* name) {
    if (!name || !*name) return false;
    std::u16string path;
    if (names_a_path(name)) {
        const std::optional<std::u16string> raw = raw_texture_path(name);
        if (!raw) {
            const std::u16string said = u"refused texture name \"" + std::u16string(name) + u"\"";
            DebugPrintW(u"%s: %s", u"LoadEffectTexture", said.c_str());
            return false;
        }
        path = *raw;
    } else {
        path = CreateFileName(DataFileNames, effect_picture_file_id, name);
    }
    if (path.empty()) return false;

    // The field holds one reference: a new texture replaces the old one
    // (dropping its reference); a failed load leaves the field as it was.
    graphics::D3DTexture* loaded = graphics::FindCachedTexture(path.c_str(), 1, fmt::unknown);
    if (loaded) {
        loaded->AddRef();
    } else {
        const effect_divisor_t divisor;
        if (gpu::failed(graphics::LoadTexture(path.c_str(), &loaded, 0, 0, fmt::unknown, gpu::pool::managed)) ||
            !loaded)
            return false;
    }
    if (field) field->Release();
    field = loaded;
    return true;
}

std::uint32_t EffectImageFormatFor(std::uint32_t back_buffer, std::uint32_t picture) {
    const bool deep = is_one_of(back_buffer, {fmt::r8g8b8, fmt::a8r8g8b8, fmt::x8r8g8b8, fmt::a8b8g8r8, fmt::x8b8g8r8});
    const bool shallow =
        is_one_of(back_buffer, {fmt::r5g6b5, fmt::x1r5g5b5, fmt::a1r5g5b5, fmt::a4r4g4b4, fmt::x4r4g4b4});
    if (deep) {
        if (is_one_of(picture, {fmt::a2b10g10r10, fmt::a2r10g10b10, fmt::a16b16g16r16, fmt::a8p8, fmt::p8}))
            return fmt::a8r8g8b8;
    } else if (shallow) {
        if (is_one_of(picture, {fmt::r8g8b8, fmt::x8r8g8b8, fmt::x8b8g8r8})) return fmt::r5g6b5;
        if (is_one_of(picture, {fmt::a8r8g8b8, fmt::a2b10g10r10, fmt::a8b8g8r8, fmt::a2r10g10b10, fmt::a16b16g16r16,
                                fmt::a8p8}))
            return fmt::a4r4g4b4;
        if (picture == fmt::p8) return fmt::a1r5g5b5;
    } else if (is_one_of(picture, {fmt::a8p8, fmt::p8})) {
        return fmt::a8r8g8b8;
    }
    return picture;
}

std::uint32_t GetEffectImageFormat(const char16_t* path) {
    if (!path || !*path) return fmt::unknown;
    std::optional<std::uint32_t> picture = header_format(path, header_bytes);
    if (!picture) picture = header_format(path, 0);
    const gpu::device_t* device = orvik::graphic::Device();
    const std::uint32_t back_buffer = device ? device->present_parameters().back_buffer_format : fmt::unknown;
    return EffectImageFormatFor(back_buffer, picture.value_or(fmt::unknown));
}

bool LoadEffectObject(graphics::D3DObject*& field, const char16_t* name, const char16_t* key) {
    const bool keyed = key && *key;
    graphics::D3DObject* loaded = nullptr;
    if (keyed) {
        loaded = graphics::FindD3DObject(key);
        if (loaded) loaded->AddRef();
    }
    if (!loaded) {
        if (!name || !*name) return false;
        std::u16string path = CreateFileName(DataFileNames, object_mesh_file_id, name);
        if (path.empty() || !FileExists(path.c_str())) path = CreateFileName(DataFileNames, enemy_mesh_file_id, name);
        if (path.empty()) return false;
        const effect_divisor_t divisor;
        if (gpu::failed(graphics::CreateD3DObject(loaded, path.c_str(), 0)) || !loaded) return false;
        if (keyed) (void)loaded->SetName(key);
    }
    if (field) field->Release();
    field = loaded;
    return true;
}

void ReleaseModelRef(graphics::D3DObject*& field) {
    if (field) field->Release();
    field = nullptr;
}

void EffectResources::Clear() {
    for (graphics::D3DTexture* texture : textures)
        if (texture) texture->Release();
    for (graphics::D3DObject* object : objects)
        if (object) object->Release();
    textures.clear();
    objects.clear();
}

void EffectResources::Destroy() {
    Clear();
    std::vector<graphics::D3DTexture*>().swap(textures);
    std::vector<graphics::D3DObject*>().swap(objects);
}
