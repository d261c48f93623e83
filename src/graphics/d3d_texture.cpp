/*
 * Creates textures from sizes, picture files or memory, shares loaded ones by path, draws them as
 * quads and carries them across device resets. Every live D3DTexture sits in a registry, and one
 * with a non-empty source path is also in a path cache; both hold plain pointers and are used
 * under the device lock. A load looks in the cache, otherwise reads the file, decodes it, picks a
 * format and pool and records the sizes that the drawing code later needs to work out texture
 * coordinates. Around a device reset BackupAllTextures has to run first and RestoreAllTextures
 * after it, as the second relies on the sizes, format and pool kept in each object.
 */
#include "graphics/d3d_texture.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "app/d3d_application.h"
#include "files/debug_print.h"
#include "files/hresult_name.h"
#include "olib/log_stream.h"
#include "platform/image.h"
#include "platform/math.h"

namespace graphics {
namespace gpu = platform::gpu;
namespace {

// Holds no references: the constructor adds each texture and the destructor takes it out, so an
// entry is valid for as long as it is listed.
std::unordered_set<D3DTexture*>& d3d_texture_registry() {
    static std::unordered_set<D3DTexture*> r;
    return r;
}
// Keyed by the upper-cased path. A multimap, because a load that bypasses the cache still
// registers its texture, so several can share one path.
std::unordered_multimap<std::u16string, D3DTexture*>& texture_cache() {
    static std::unordered_multimap<std::u16string, D3DTexture*> c;
    return c;
}


// These two codes alone trigger the second attempt in system memory; other creation failures go
// straight to the caller.
bool out_of_memory(hresult_t hr) { return hr == gpu::out_of_video_memory || hr == gpu::e_outofmemory; }

}  // namespace

void LogObjectFailure(hresult_t hr, const std::u16string& name) { DebugPrintW(u"%S: %S \"%s\"", "", HResultName(hr), name); }
std::u16string NameOrNill(const char16_t* name) { return name ? std::u16string(name) : std::u16string(u"(NILL)"); }

// Steps down until the device accepts a format, writing each candidate back through the reference.
// A8R8G8B8 goes to A4R4G4B4, then by the default case to X8R8G8B8, then to R5G6B5. R5G6B5 ends the
// chain, so the loop cannot run forever; when even that is refused, its error is returned and
// format is left at R5G6B5.
hresult_t FallBackFormat(gpu::device_t& device, std::uint32_t resource_type, std::uint32_t& format) {
    for (;;) {
        const hresult_t hr = device.check_device_format(0, resource_type, format);
        if (!gpu::failed(hr)) return gpu::ok;
        switch (format) {
        case gpu::fmt::a8r8g8b8: format = gpu::fmt::a4r4g4b4; break;
        case gpu::fmt::x8r8g8b8: format = gpu::fmt::r5g6b5; break;
        case gpu::fmt::r5g6b5: return hr;
        default: format = gpu::fmt::x8r8g8b8; break;
        }
    }
}

namespace {

// Null or zero-sized data gives false without reaching the decoder. The decoder's error text is
// dropped, so callers report a general result code.
bool decode_picture(const std::uint8_t* data, std::uint32_t size, platform::image::picture_t& out) {
    std::string error;
    return data && size && platform::image::decode(data, size, out, error);
}

// Copies level 0 of one face without filtering. Whether the cube or the plain accessors are used
// is decided by the source alone, so both textures must be of the same kind and size; face is
// ignored for a plain texture.
hresult_t copy_level0(gpu::texture_t& from, gpu::texture_t& to, std::uint32_t face) {
    std::shared_ptr<gpu::surface_t> src, dst;
    const bool is_cube = from.is_cube();
    hresult_t hr = is_cube ? from.cube_map_surface(face, 0, src) : from.surface_level(0, src);
    if (!gpu::failed(hr)) hr = is_cube ? to.cube_map_surface(face, 0, dst) : to.surface_level(0, dst);
    if (!gpu::failed(hr)) hr = gpu::load_surface_from_surface(*dst, nullptr, *src, nullptr, gpu::load::filter_none, 0);
    return hr;
}

hresult_t copy_faces(gpu::texture_t& from, gpu::texture_t& to) {
    const std::uint32_t faces = from.is_cube() ? 6 : 1;
    for (std::uint32_t face = 0; face < faces; ++face)
        if (const hresult_t hr = copy_level0(from, to, face); gpu::failed(hr)) return hr;
    return gpu::ok;
}

}  // namespace

// Returned by reference so that the setting can be changed in place. It is read at each file load
// and does not alter textures that already exist.
std::uint32_t& TextureMipLevels() {
    static std::uint32_t levels = 1;
    return levels;
}
// Divides the width and height of pictures at load. Both 0 and 1 mean full size, since the loaders
// raise 0 to 1 before dividing.
std::uint32_t& TextureLoadDivisor() {
    static std::uint32_t divisor = 1;
    return divisor;
}

// Folds only the letters a to z, and leaves separators alone, so "art/sky.png" and "art\sky.png"
// are different cache keys. A null path gives an empty key, which SetSourcePath treats as not
// cached.
std::u16string ToUpperPath(const char16_t* path) {
    std::u16string key = path ? path : u"";
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return key;
}

// Returns a pointer into the given string, so it lives only as long as that string.
// "C:\art\sky.png" gives "sky.png", and a path ending in a separator gives an empty string.
const char16_t* FileNamePart(const char16_t* path) {
    if (!path) return nullptr;
    const char16_t* part = path;
    for (const char16_t* p = path; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') part = p + 1;
    return part;
}

// The old name goes in either case: a null value leaves the object unnamed and returns a failure
// code.
hresult_t SetObjectName(std::optional<std::u16string>& name, const char16_t* value) {
    name.reset();
    if (!value) return gpu::e_outofmemory;
    name = value;
    return gpu::ok;
}
hresult_t SetObjectName(D3DTexture* texture, const char16_t* value) {
    if (!texture) return gpu::e_invalidarg;
    return SetObjectName(texture->name, value);
}

D3DTexture::D3DTexture() {
    std::lock_guard guard(shell::DeviceLock());
    d3d_texture_registry().insert(this);
}

// RemoveFromCache takes the device lock again while it is held here, so the lock must allow the
// same thread to enter twice. Leaving both containers before the memory goes keeps their plain
// pointers valid.
D3DTexture::~D3DTexture() {
    std::lock_guard guard(shell::DeviceLock());
    texture.reset();
    backup.reset();
    RemoveFromCache();
    d3d_texture_registry().erase(this);
    pending_region_loads.clear();
}

// The last release deletes the object, so textures must come from new and must not be touched once
// this returns 0.
std::int32_t D3DTexture::Release() {
    const std::int32_t left = --reference_count;
    if (left == 0) delete this;
    return left;
}

std::u16string D3DTexture::log_name() const { return name ? *name : std::u16string(u"no name"); }

// Needs a device texture to be present. Asks for the real size of level 0, which can differ from
// the size requested at creation.
hresult_t D3DTexture::take_level_size() {
    gpu::surface_desc_t desc;
    const hresult_t hr = texture->level_desc(0, desc);
    if (gpu::failed(hr)) return hr;
    level_width = desc.width;
    level_height = desc.height;
    return gpu::ok;
}

// Adopts a finished device texture and records three sizes: the picture's own, the real level's,
// and the content, which is the part of the level the picture covers. A 512-wide picture loaded at
// half size has image 512, level 256 and content 256; a 100-wide one placed in a 128-wide level
// has image 100 and content 100. If the level size cannot be read, the texture is dropped and the
// other fields stay as they were.
hresult_t D3DTexture::take_file_texture(std::shared_ptr<gpu::texture_t> made, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t usage_, std::uint32_t format_,
                                        std::uint32_t pool_, std::uint32_t filter_) {
    texture = std::move(made);
    if (const hresult_t hr = take_level_size(); gpu::failed(hr)) {
        texture.reset();
        return hr;
    }
    image_width = std::int32_t(width);
    image_height = std::int32_t(height);
    content_width = std::min(std::int32_t(level_width), image_width);
    content_height = std::min(std::int32_t(level_height), image_height);
    usage = usage_;
    format = format_;
    pool = pool_;
    filter = filter_;
    return gpu::ok;
}

// Makes a one-level texture with undefined contents apart from what the device provides, trying
// the default pool first and system memory when that is full.
hresult_t D3DTexture::Create(std::uint32_t width, std::uint32_t height, std::uint32_t usage_, std::uint32_t format_,
                             std::uint32_t pool_) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    texture.reset();
    // Replaces all earlier flags. FindCachedTexture uses this one to keep textures without picture
    // content out of normal loads.
    flags = created_empty;
    if (format_ == gpu::fmt::unknown) format_ = shell::PresentParameters().back_buffer_format;
    // Managed requests are turned into default-pool ones, so such textures depend on the Backup
    // and Restore pair to survive a reset.
    if (pool_ == gpu::pool::managed) pool_ = gpu::pool::default_;
    hresult_t hr = device->create_texture(width, height, 1, usage_, format_, pool_, texture);
    if (out_of_memory(hr) && pool_ == gpu::pool::default_) {
        pool_ = gpu::pool::systemmem;
        hr = device->create_texture(width, height, 1, usage_, format_, pool_, texture);
    }
    if (!gpu::failed(hr)) hr = take_level_size();
    if (gpu::failed(hr)) {
        texture.reset();
        DebugPrintf("%s: %s", "D3DTexture::Create", HResultName(hr));
        return hr;
    }
    content_width = image_width = std::int32_t(width);
    content_height = image_height = std::int32_t(height);
    usage = usage_;
    format = format_;
    // Stores the pool actually used, not the one asked for. BackupAllTextures and
    // RestoreAllTextures skip everything outside the default pool, so a texture that ended up in
    // system memory is left in place.
    pool = pool_;
    return gpu::ok;
}

// Reads the picture's information and decodes it, settles the format, then creates the texture at
// the divided size. Each stage runs only if hr is still good, which also guarantees that info
// holds a value wherever it is used after the first check. The path argument serves the failure
// log only.
hresult_t D3DTexture::CreateFromFileInMemory(const std::uint8_t* data, std::uint32_t size, std::uint32_t usage_,
                                             std::uint32_t format_, std::uint32_t pool_, const char16_t* log_name_) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    platform::image::picture_t picture;
    const auto info = data ? platform::image::read_info(data, size) : std::nullopt;
    hresult_t hr = info && decode_picture(data, size, picture) ? gpu::ok : gpu::invalid_call;
    if (!gpu::failed(hr)) {
        // The file's own format, as the image information names it: the
        // decoder hands every picture over as A8R8G8B8.
        if (format_ == gpu::fmt::unknown) format_ = info->format;
        hr = FallBackFormat(*device, gpu::rtype::texture, format_);
    }
    if (!gpu::failed(hr)) {
        const std::uint32_t divisor = std::max<std::uint32_t>(TextureLoadDivisor(), 1);
        // Integer division with a floor of 1, so small pictures do not vanish: with a divisor of
        // 4, 1023 becomes 255 and 2 becomes 1.
        const std::uint32_t width = std::max<std::uint32_t>(info->width / divisor, 1);
        const std::uint32_t height = std::max<std::uint32_t>(info->height / divisor, 1);
        // At full size the texels are copied as they are; a reduced load needs filtering to blend
        // the texels it drops.
        const std::uint32_t filter_ = TextureLoadDivisor() < 2 ? gpu::load::filter_none : gpu::load::filter_linear;
        if (pool_ == gpu::pool::managed) pool_ = gpu::pool::default_;
        std::shared_ptr<gpu::texture_t> made;
        hr = gpu::create_texture_from_picture(*device, picture, width, height, TextureMipLevels(), usage_, format_,
                                              pool_, filter_, gpu::load::filter_default, 0, made);
        if (out_of_memory(hr) && pool_ == gpu::pool::default_) {
            pool_ = gpu::pool::systemmem;
            hr = gpu::create_texture_from_picture(*device, picture, width, height, TextureMipLevels(), usage_,
                                                  format_, pool_, filter_, gpu::load::filter_default, 0, made);
        }
        // Passes the picture's undivided size, because source rectangles are given in those pixels
        // and the drawing code scales them down itself.
        if (!gpu::failed(hr)) hr = take_file_texture(std::move(made), info->width, info->height, usage_, format_, pool_, filter_);
        if (!gpu::failed(hr)) return gpu::ok;
    }
    LogObjectFailure(hr, NameOrNill(log_name_));
    return hr;
}

// The cube counterpart of CreateFromFileInMemory: a picture that decodes but is not a cube is
// refused as an invalid call. Format, usage and pool are not the caller's choice here.
hresult_t D3DTexture::CreateCubeTex(const std::uint8_t* data, std::uint32_t size) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    platform::image::picture_t picture;
    const auto info = data ? platform::image::read_info(data, size) : std::nullopt;
    hresult_t hr = info && decode_picture(data, size, picture) && picture.is_cube() ? gpu::ok : gpu::invalid_call;
    std::uint32_t format_ = info ? info->format : gpu::fmt::unknown;
    if (!gpu::failed(hr)) hr = FallBackFormat(*device, gpu::rtype::cubetexture, format_);
    if (!gpu::failed(hr)) {
        const std::uint32_t divisor = std::max<std::uint32_t>(TextureLoadDivisor(), 1);
        // Cube faces are square, so the width alone gives the edge length.
        const std::uint32_t edge = std::max<std::uint32_t>(info->width / divisor, 1);
        const std::uint32_t filter_ = TextureLoadDivisor() < 2 ? gpu::load::filter_none : gpu::load::filter_linear;
        std::uint32_t pool_ = gpu::pool::default_;
        std::shared_ptr<gpu::texture_t> made;
        hr = gpu::create_cube_texture_from_picture(*device, picture, edge, TextureMipLevels(), 0, format_, pool_,
                                                   filter_, gpu::load::filter_default, made);
        if (out_of_memory(hr)) {
            pool_ = gpu::pool::systemmem;
            hr = gpu::create_cube_texture_from_picture(*device, picture, edge, TextureMipLevels(), 0, format_, pool_,
                                                       filter_, gpu::load::filter_default, made);
        }
        if (!gpu::failed(hr)) hr = take_file_texture(std::move(made), info->width, info->height, 0, format_, pool_, filter_);
        if (!gpu::failed(hr)) {
            // Set only after success. Backup and Restore look at this flag to decide whether to
            // create a cube or a plain texture.
            flags |= cube;
            return gpu::ok;
        }
    }
    DebugPrintf("%s: %s", "D3DTexture::CreateCubeTex(memory)", HResultName(hr));
    return hr;
}

// Decodes a picture into level 0 of the existing texture, at rect. No filtering is asked for, so
// the rectangle should have the picture's own size, as region_of makes it.
hresult_t D3DTexture::Load(const std::uint8_t* data, std::uint32_t size, const gpu::rect_t* rect) {
    platform::image::picture_t picture;
    std::shared_ptr<gpu::surface_t> level;
    hresult_t hr = texture ? texture->surface_level(0, level) : gpu::invalid_call;
    if (!gpu::failed(hr) && !decode_picture(data, size, picture)) hr = gpu::invalid_call;
    if (!gpu::failed(hr)) hr = gpu::load_surface_from_picture(*level, rect, picture, nullptr, gpu::load::filter_none, 0);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3DTexture::Load", HResultName(hr));
    return hr;
}

namespace {
// The picture's rectangle at (x, y), or nothing when it cannot be read.
bool region_of(const ImageData& image, std::int32_t x, std::int32_t y, gpu::rect_t& rect) {
    const auto info = platform::image::read_info(image.bytes(), image.size);
    if (!info) return false;
    // The right and bottom edges are exclusive: a 64 by 32 picture at (10, 20) gives 10, 20, 74,
    // 52.
    rect = {x, y, x + std::int32_t(info->width), y + std::int32_t(info->height)};
    return true;
}
}  // namespace

hresult_t D3DTexture::LoadRegion(const char16_t* path, std::int32_t x, std::int32_t y) {
    ImageData image = ReadImageFile(path, ImageCacheInUse());
    gpu::rect_t rect;
    if (!image || !region_of(image, x, y, rect)) return gpu::e_fail;
    return Load(image.bytes(), image.size, &rect);
}

// Queues the region on the texture instead of copying it now. The file is read before the device
// lock is taken, so disk access does not hold up other users of the lock.
hresult_t D3DTexture::LoadRegionLocked(const char16_t* path, std::int32_t x, std::int32_t y) {
    ImageData image = ReadImageFile(path, ImageCacheInUse());
    gpu::rect_t rect;
    if (!image || !region_of(image, x, y, rect)) return gpu::e_fail;
    std::lock_guard guard(shell::DeviceLock());
    // Taken before the move: the braces below are evaluated left to right, so image.size would
    // otherwise be read from an object already moved from.
    const std::uint32_t size = image.size;
    pending_region_loads.push_back({std::move(image), size, rect});
    return gpu::ok;
}

hresult_t D3DTexture::ClearToBlack() {
    gpu::device_t* device = shell::GetD3DDevice();
    std::shared_ptr<gpu::surface_t> level;
    hresult_t hr = device && texture ? texture->surface_level(0, level) : gpu::e_fail;
    const gpu::rect_t rect{0, 0, std::int32_t(level_width), std::int32_t(level_height)};
    // Opaque black: the alpha byte is FF and the colour bytes are zero.
    if (!gpu::failed(hr)) hr = device->color_fill(*level, &rect, 0xFF000000u);
    return hr;
}

// Copies level 0, or all six faces of a cube, to a system memory texture that survives a device
// reset. The backup texture is created once and then reused, so a later call overwrites the
// earlier contents.
hresult_t D3DTexture::Backup() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device || !texture) return gpu::e_fail;
    hresult_t hr = gpu::ok;
    if (!backup)
        hr = (flags & cube) ? device->create_cube_texture(level_width, 1, 0, format, gpu::pool::systemmem, backup)
                            : device->create_texture(level_width, level_height, 1, 0, format, gpu::pool::systemmem,
                                                     backup);
    if (!gpu::failed(hr)) hr = copy_faces(*texture, *backup);
    if (gpu::failed(hr)) LogObjectFailure(hr, log_name());
    return hr;
}

// Recreates the device texture if it is gone, using the recorded size, usage, format and pool,
// then fills it from the backup. Without a backup it is filled with opaque black, so no undefined
// contents are shown.
hresult_t D3DTexture::Restore() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    hresult_t hr = gpu::ok;
    if (!texture)
        hr = (flags & cube) ? device->create_cube_texture(level_width, 1, usage, format, pool, texture)
                            : device->create_texture(level_width, level_height, 1, usage, format, pool, texture);
    if (!gpu::failed(hr)) {
        if (backup) {
            hr = copy_faces(*backup, *texture);
        } else if (flags & cube) {
            for (std::uint32_t face = 0; face < 6 && !gpu::failed(hr); ++face) {
                std::shared_ptr<gpu::surface_t> s;
                hr = texture->cube_map_surface(face, 0, s);
                if (!gpu::failed(hr)) hr = device->color_fill(*s, nullptr, 0xFF000000u);
            }
        } else {
            hr = ClearToBlack();
        }
    }
    if (gpu::failed(hr)) LogObjectFailure(hr, log_name());
    return hr;
}

// Moves the texture to the cache key of the new path. A null path removes it from the cache and
// returns false; an empty one is kept as the source path but not cached. A path differing only in
// letter case gives the same key, so the entry and its serial stay.
bool D3DTexture::SetSourcePath(const char16_t* path) {
    std::lock_guard guard(shell::DeviceLock());
    source_path.reset();
    if (path) source_path = std::u16string(path);
    const std::u16string key = source_path ? ToUpperPath(source_path->c_str()) : std::u16string();
    if (key != cache_key) {
        // Must come before the new key is stored, since the old entry is found through cache_key.
        RemoveFromCache();
        cache_key = key;
        static std::uint64_t next_serial = 0;
        // Rises with each change of key, under the lock, so a smaller serial means an earlier
        // registration; FindCachedTexture depends on this.
        serial = ++next_serial;
        if (!cache_key.empty()) texture_cache().emplace(cache_key, this);
    }
    return source_path.has_value();
}

// Several textures can share the key, so the entry is matched by pointer and only this texture's
// own one is erased. Clearing the key makes a second call harmless.
void D3DTexture::RemoveFromCache() {
    std::lock_guard guard(shell::DeviceLock());
    if (cache_key.empty()) return;
    auto [first, last] = texture_cache().equal_range(cache_key);
    for (auto it = first; it != last; ++it)
        if (it->second == this) {
            texture_cache().erase(it);
            break;
        }
    cache_key.clear();
}

// Returns the matching texture with the smallest serial, or null, and adds no reference; the
// caller must do that while still holding the lock. Bit 1 of flags leaves out textures made empty,
// and a format of 0 matches any.
D3DTexture* FindCachedTexture(const char16_t* path, std::uint32_t flags, std::uint32_t format) {
    std::lock_guard guard(shell::DeviceLock());
    const std::u16string key = ToUpperPath(path);
    // Entries under one key are walked oldest first: a normal load finds
    // the first texture of a path.
    std::vector<D3DTexture*> found;
    auto [first, last] = texture_cache().equal_range(key);
    for (auto it = first; it != last; ++it) found.push_back(it->second);
    D3DTexture* best = nullptr;
    for (D3DTexture* t : found) {
        if ((flags & 1) && (t->flags & D3DTexture::created_empty)) continue;
        // Compares with the format the texture ended up with, which may be a fallback from the one
        // first requested.
        if (format != 0 && format != t->format) continue;
        if (!best || t->serial < best->serial) best = t;
    }
    return best;
}

namespace {

// Shared path of the file loaders: create receives the new texture and the file's bytes and builds
// the device texture. On success the caller owns one reference, whether the texture came from the
// cache or was just made; on failure *out is null.
template <typename Create>
hresult_t load_file_texture(const char16_t* path, D3DTexture** out, std::uint32_t flags, std::uint32_t format,
                            Create create) {
    if (!out) return gpu::e_invalidarg;
    *out = nullptr;
    if (!shell::GetD3DDevice()) return gpu::e_fail;
    // Bit 1 of flags asks for a separate texture and skips the lookup. The lock covers both the
    // search and AddRef, so the cache cannot change between them.
    if (!(flags & 1)) {
        std::lock_guard guard(shell::DeviceLock());
        if (D3DTexture* hit = FindCachedTexture(path, 1, format)) {
            hit->AddRef();
            *out = hit;
            return gpu::ok;
        }
    }
    D3DTexture* texture = new (std::nothrow) D3DTexture();
    if (!texture) return gpu::e_outofmemory;
    ImageData image = ReadImageFile(path, ImageCacheInUse());
    hresult_t hr = gpu::ok;
    if (!image) {
        hr = gpu::e_fail;
        DebugPrintW(u"%S: %S \"%s\"", "", HResultName(hr), NameOrNill(path));
    } else {
        texture->texture.reset();
        if (!texture->SetSourcePath(path)) {
            hr = gpu::e_outofmemory;
            DebugPrintW(u"%S: %S \"%s\"", "", HResultName(hr), NameOrNill(path));
        } else {
            // A texture without its device texture would be shared by every
            // later load of the path; the failure goes to the caller instead.
            hr = create(*texture, image);
            // Gives the texture the bare file name for log messages, unless create has already
            // named it.
            if (!gpu::failed(hr) && !texture->name) SetObjectName(texture, FileNamePart(path));
        }
    }
    if (gpu::failed(hr)) {
        // Drops the only reference, so the destructor also takes out the cache entry that
        // SetSourcePath made.
        texture->Release();
        return hr;
    }
    *out = texture;
    return gpu::ok;
}

}  // namespace

hresult_t LoadTexture(const char16_t* path, D3DTexture** out, std::uint32_t flags, std::uint32_t usage,
                      std::uint32_t format, std::uint32_t pool) {
    return load_file_texture(path, out, flags, format, [&](D3DTexture& t, const ImageData& image) {
        return t.CreateFromFileInMemory(image.bytes(), image.size, usage, format, pool, path);
    });
}

// Flags and format of 0 mean that the cache is searched and a texture of any format is accepted.
hresult_t LoadCubeTexture(const char16_t* path, D3DTexture** out) {
    return load_file_texture(path, out, 0, 0, [&](D3DTexture& t, const ImageData& image) {
        return t.CreateCubeTex(image.bytes(), image.size);
    });
}

namespace {
// Like load_file_texture, but with no path, so nothing is looked up or entered in the cache and
// each call gives a new texture with one reference.
template <typename Create>
hresult_t make_texture(D3DTexture** out, Create create) {
    if (!out) return gpu::e_invalidarg;
    *out = nullptr;
    if (!shell::GetD3DDevice()) return gpu::e_fail;
    D3DTexture* texture = new (std::nothrow) D3DTexture();
    if (!texture) return gpu::e_outofmemory;
    const hresult_t hr = create(*texture);
    if (gpu::failed(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return hr;
}
}  // namespace

hresult_t CreateEmptyTexture(std::uint32_t width, std::uint32_t height, std::uint32_t usage, std::uint32_t format,
                             std::uint32_t pool, D3DTexture** out) {
    return make_texture(out, [&](D3DTexture& t) { return t.Create(width, height, usage, format, pool); });
}

hresult_t CreateTextureFromMemory(const std::uint8_t* data, std::uint32_t size, std::uint32_t format,
                                  D3DTexture** out) {
    return make_texture(out, [&](D3DTexture& t) {
        return t.CreateFromFileInMemory(data, size, 0, format, gpu::pool::default_, nullptr);
    });
}

// Draws two triangles straight from the caller's memory, so vertices must hold four entries laid
// out as fvf describes, stride bytes apart. A null texture unbinds stage 0. A failure to bind is
// logged and drawing goes on, while a refused vertex format ends the call.
hresult_t DrawTexturedStrip(D3DTexture* texture, std::uint32_t fvf, const void* vertices, std::uint32_t stride) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    hresult_t hr = device->set_texture(0, texture ? texture->texture : nullptr);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
    const std::u16string name = texture ? texture->log_name() : std::u16string(u"no name");
    hr = device->set_fvf(fvf);
    if (gpu::failed(hr)) {
        LogObjectFailure(hr, name);
        return hr;
    }
    hr = device->draw_primitive_up(gpu::pt::trianglestrip, 2, vertices, stride);
    if (gpu::failed(hr)) LogObjectFailure(hr, name);
    return hr;
}

namespace {
// The member order must match the vertex format passed in DrawTextureQuad: position with rhw, then
// colour, then one texture coordinate pair, 28 bytes in all.
struct quad_vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
}  // namespace

// Builds four screen-space vertices and hands them to DrawTexturedStrip. Without a source, or
// without a texture, the coordinates run from 0 to 1 over the whole level.
hresult_t DrawTextureQuad(D3DTexture* texture, const float_rect_t& destination, const float_rect_t* source,
                          gpu::color_t colour, float rotation) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    float uL = 0, vT = 0, uR = 1, vB = 1;
    if (source && texture) {
        // Turns a position in picture pixels into a texture coordinate, first scaling to the
        // content, then dividing by the level. For a 512-wide picture loaded at half size, 256
        // becomes 256 * 256 / 512 = 128, and 128 / 256 = 0.5. The two zero checks prevent a
        // division by zero on a texture whose sizes were not set.
        auto map = [](float value, std::int32_t content, std::int32_t image, std::uint32_t level) {
            if (content != image && image != 0) value *= float(content) / float(image);
            return level ? value / float(level) : 0.0f;
        };
        uL = map(source->left, texture->content_width, texture->image_width, texture->level_width);
        uR = map(source->right, texture->content_width, texture->image_width, texture->level_width);
        vT = map(source->top, texture->content_height, texture->image_height, texture->level_height);
        vB = map(source->bottom, texture->content_height, texture->image_height, texture->level_height);
    }
    const float z = shell::QuadDepth();
    // Direct3D 9 puts pixel centres at whole coordinates, so the quad moves by half a pixel to
    // line texels up with pixels: 0 to 256 becomes -0.5 to 255.5. Without it an unscaled picture
    // would be blurred under linear filtering.
    const float l = destination.left - 0.5f, t = destination.top - 0.5f, r = destination.right - 0.5f,
                b = destination.bottom - 0.5f;
    // Top left, top right, bottom left, bottom right, the order a strip needs to cover the
    // rectangle. An rhw of 1 means no perspective.
    quad_vertex_t v[4] = {{l, t, z, 1.0f, colour, uL, vT},
                          {r, t, z, 1.0f, colour, uR, vT},
                          {l, b, z, 1.0f, colour, uL, vB},
                          {r, b, z, 1.0f, colour, uR, vB}};
    if (rotation != 0.0f) {
        namespace math = platform::math;
        const float cx = (destination.left + destination.right) / 2, cy = (destination.top + destination.bottom) / 2;
        // The products apply from left to right: the centre is moved to the origin, the quad is
        // turned there, and then it is moved back. Only positions change, so the texture turns
        // with the quad.
        const math::matrix_t m = math::translation(-cx, -cy, 0) * math::rotation_z(rotation) * math::translation(cx, cy, 0);
        for (quad_vertex_t& q : v) {
            const math::vector2_t p = math::transform_coord(math::vector2_t{q.x, q.y}, m);
            q.x = p.x;
            q.y = p.y;
        }
    }
    const hresult_t hr = device->set_texture(0, texture ? texture->texture : nullptr);
    if (gpu::failed(hr)) {
        DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
        return hr;
    }
    return DrawTexturedStrip(texture, gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1, v, sizeof v[0]);
}

// Whole-pixel form of DrawTextureQuad. With no source it passes the picture's full size rather
// than null, since null would stretch the whole level, including any part beyond the picture, over
// the destination.
hresult_t DrawTextureQuadV(D3DTexture* texture, const gpu::rect_t& destination, const gpu::rect_t* source,
                           gpu::color_t colour, float rotation) {
    const float_rect_t d{float(destination.left), float(destination.top), float(destination.right),
                         float(destination.bottom)};
    float_rect_t s;
    if (source) {
        s = {float(source->left), float(source->top), float(source->right), float(source->bottom)};
    } else if (texture) {
        // Source rectangles are in picture pixels, so the whole picture is
        // its own size, also when it was loaded at a fraction of it.
        s = {0, 0, float(texture->image_width), float(texture->image_height)};
    }
    return DrawTextureQuad(texture, d, (source || texture) ? &s : nullptr, colour, rotation);
}

std::size_t RegisteredTextureCount() {
    std::lock_guard guard(shell::DeviceLock());
    return d3d_texture_registry().size();
}
// Counts entries, not distinct paths: two textures loaded from one file count as two.
std::size_t CachedTextureCount() {
    std::lock_guard guard(shell::DeviceLock());
    return texture_cache().size();
}

// Saves each default-pool texture and lets go of its device copy, since the device cannot be reset
// while default-pool resources exist. The D3DTexture objects stay, so pointers to them remain
// valid across the reset.
void BackupAllTextures() {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DTexture* t : d3d_texture_registry()) {
        if (!t->texture || t->pool != gpu::pool::default_) continue;
        t->Backup();
        t->texture.reset();
    }
}

hresult_t RestoreAllTextures() {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DTexture* t : d3d_texture_registry()) {
        // A level width of 0 means that no device texture was ever made, so there is no size to
        // restore it with. Textures that already have one are skipped, so a repeated call
        // continues with the rest.
        if (t->texture || t->pool != gpu::pool::default_ || t->level_width == 0) continue;
        if (const hresult_t hr = t->Restore(); gpu::failed(hr)) return hr;
    }
    return gpu::ok;
}

// Frees every texture whatever its reference count, so pointers still held elsewhere are invalid
// afterwards.
void DestroyAllTextures() {
    std::lock_guard guard(shell::DeviceLock());
    while (!d3d_texture_registry().empty()) {
        // Takes the first entry afresh each time, because the release below erases it from the
        // registry and would invalidate a kept iterator.
        D3DTexture* t = *d3d_texture_registry().begin();
        // Forcing the count to 1 makes the next Release the last one, which runs the destructor.
        t->reference_count = 1;
        t->Release();
    }
}

// Textures stay alive but later loads no longer find them. Their keys are cleared along with the
// map; otherwise SetSourcePath with the same path would see an unchanged key and not enter the
// texture again.
void ClearTextureCache() {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DTexture* t : d3d_texture_registry()) t->cache_key.clear();
    texture_cache().clear();
}

}  // namespace graphics
