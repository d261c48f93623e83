// Textures: the one texture object of the program, shared by file name
// through the texture cache, kept across device resets, and drawn as
// screen-space quads.
//
// A texture is reference counted by hand (not atomically) and registered
// while it lives, so the device owner can back it up and restore it around
// a reset and destroy what is left at shutdown. The registry, the cache and
// the pending region loads are guarded by the device lock; the rest of a
// load runs on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/image_cache.h"
#include "platform/gpu.h"

namespace graphics {

// A picture queued for a rectangle of level 0, applied later with `Load`.
struct PendingRegionLoad {
    ImageData image;
    std::uint32_t size = 0;
    platform::gpu::rect_t rect;
};

class D3DTexture {
public:
    static constexpr std::uint32_t created_empty = 0x1, cube = 0x2;

    // Registered, count 1, not in the cache.
    D3DTexture();
    D3DTexture(const D3DTexture&) = delete;
    D3DTexture& operator=(const D3DTexture&) = delete;

    void AddRef() { ++reference_count; }
    // The count left; at 0 the texture is destroyed.
    std::int32_t Release();

    hresult_t Create(std::uint32_t width, std::uint32_t height, std::uint32_t usage, std::uint32_t format,
                     std::uint32_t pool);
    hresult_t CreateFromFileInMemory(const std::uint8_t* data, std::uint32_t size, std::uint32_t usage,
                                     std::uint32_t format, std::uint32_t pool, const char16_t* log_name);
    hresult_t CreateCubeTex(const std::uint8_t* data, std::uint32_t size);
    // A picture file into level 0, at the rectangle (the whole level when null).
    hresult_t Load(const std::uint8_t* data, std::uint32_t size, const platform::gpu::rect_t* rect);
    hresult_t LoadRegion(const char16_t* path, std::int32_t x, std::int32_t y);
    hresult_t LoadRegionLocked(const char16_t* path, std::int32_t x, std::int32_t y);
    hresult_t ClearToBlack();
    // The reset pair: content to system memory, and back into a new texture.
    hresult_t Backup();
    hresult_t Restore();
    // Re-keys the texture in the cache; false when no path is stored.
    bool SetSourcePath(const char16_t* path);
    void RemoveFromCache();

    std::int32_t reference_count = 1;
    std::uint32_t flags = 0;
    std::optional<std::u16string> source_path;
    std::optional<std::u16string> name;
    std::u16string cache_key;
    std::shared_ptr<platform::gpu::texture_t> texture;
    std::shared_ptr<platform::gpu::texture_t> backup;
    std::uint32_t usage = 0, format = 0, pool = 0;
    std::uint32_t filter = platform::gpu::load::filter_none;
    std::vector<PendingRegionLoad> pending_region_loads;
    std::uint32_t level_width = 0, level_height = 0;
    std::int32_t content_width = 0, content_height = 0;
    std::int32_t image_width = 0, image_height = 0;
    std::uint64_t serial = 0;  // order of entering the cache

    // "no name" when none is set.
    std::u16string log_name() const;

private:
    ~D3DTexture();
    hresult_t take_level_size();
    // Stores a texture made from a picture file of that size, and its facts.
    hresult_t take_file_texture(std::shared_ptr<platform::gpu::texture_t> made, std::uint32_t width,
                                std::uint32_t height, std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                                std::uint32_t filter);
};

// Frees the old display name and stores a copy; null stores none and
// answers E_OUTOFMEMORY.
hresult_t SetObjectName(std::optional<std::u16string>& name, const char16_t* value);
hresult_t SetObjectName(D3DTexture* texture, const char16_t* value);

// The texture cache and the load parameters.
D3DTexture* FindCachedTexture(const char16_t* path, std::uint32_t flags, std::uint32_t format);
hresult_t LoadTexture(const char16_t* path, D3DTexture** out, std::uint32_t flags, std::uint32_t usage,
                      std::uint32_t format, std::uint32_t pool);
hresult_t LoadCubeTexture(const char16_t* path, D3DTexture** out);
hresult_t CreateEmptyTexture(std::uint32_t width, std::uint32_t height, std::uint32_t usage, std::uint32_t format,
                             std::uint32_t pool, D3DTexture** out);
hresult_t CreateTextureFromMemory(const std::uint8_t* data, std::uint32_t size, std::uint32_t format,
                                  D3DTexture** out);
std::u16string ToUpperPath(const char16_t* path);
// The file-name part of a path (after the last separator).
const char16_t* FileNamePart(const char16_t* path);
// Mip levels of textures made from files, and the divisor of their size;
// both 1 at start. Callers set them around a load and put them back.
std::uint32_t& TextureMipLevels();
std::uint32_t& TextureLoadDivisor();

// The three-field failure line of device objects: an empty operation, the
// result's name and the object's name in double quotes.
void LogObjectFailure(hresult_t hr, const std::u16string& name);
// The name, or "(NILL)" for none.
std::u16string NameOrNill(const char16_t* name);
// Where the device refuses a format for the resource type, the nearby one it
// takes: A8R8G8B8 to A4R4G4B4, X8R8G8B8 to R5G6B5, others to X8R8G8B8;
// R5G6B5 refused ends it with the device's answer.
hresult_t FallBackFormat(platform::gpu::device_t& device, std::uint32_t resource_type, std::uint32_t& format);

// Screen-space quads.
struct float_rect_t {
    float left = 0, top = 0, right = 0, bottom = 0;
};
hresult_t DrawTexturedStrip(D3DTexture* texture, std::uint32_t fvf, const void* vertices, std::uint32_t stride);
hresult_t DrawTextureQuad(D3DTexture* texture, const float_rect_t& destination, const float_rect_t* source,
                          platform::gpu::color_t colour, float rotation);
hresult_t DrawTextureQuadV(D3DTexture* texture, const platform::gpu::rect_t& destination,
                           const platform::gpu::rect_t* source, platform::gpu::color_t colour, float rotation);

// What the device owner does with every texture.
std::size_t RegisteredTextureCount();
std::size_t CachedTextureCount();
void BackupAllTextures();
hresult_t RestoreAllTextures();
void DestroyAllTextures();
void ClearTextureCache();

}  // namespace graphics
