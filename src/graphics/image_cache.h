// Reading picture files for texture loads, with a cache of decoded copies.
//
// With the cache on, a picture file is decoded once and kept as an
// uncompressed BMP file in memory; later loads of the same file get that
// BMP instead of decompressing the source again. The cache has a byte
// budget fixed from the machine's memory and evicts the least recently used
// pictures. Everything here runs under the device lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu.h"

namespace graphics {

using hresult_t = platform::gpu::result_t;
// A BMP file in memory, shared between the cache and the readers.
using image_block_t = std::shared_ptr<const std::vector<std::uint8_t>>;

// What reading one picture file gave: either the file's own bytes (raw) or
// a share of a cached BMP. An `ImageData` may outlive its cache entry.
struct ImageData {
    std::unique_ptr<std::uint8_t[]> raw;  // the file's bytes when not from the cache
    image_block_t cached;                 // the cached BMP
    std::uint32_t size = 0;
    // The bytes to use: the raw block when there is one, else the BMP.
    const std::uint8_t* bytes() const { return raw ? raw.get() : cached ? cached->data() : nullptr; }
    explicit operator bool() const { return bytes() != nullptr && size != 0; }
};

// Reads a picture: the path is resolved for the current language and
// overlay; with `use_cache` through `FetchCachedImage`, else the whole file.
// An unreadable file gives an empty record.
ImageData ReadImageFile(const char16_t* path, bool use_cache);
// Whether texture loads go through the cache now: "EnableImageCache" is on
// and the bypass flag is clear.
bool ImageCacheInUse();
// A resolved path through the cache (see the header comment).
ImageData FetchCachedImage(const std::u16string& resolved_path);
// Forgets every entry; blocks that readers still hold stay alive.
void ClearImageCache();

// Decodes a picture file into a BMP file in memory (32 bits, alpha kept).
hresult_t DecodeImageToBmp(const std::uint8_t* data, std::uint32_t size, image_block_t& out);

// Raw pixels (rows `stride` bytes apart in the GPU layer's source format)
// into a BMP file in memory, cut to the clip rectangle when its width and
// height are not negative and it lies inside the picture. The BMP keeps
// alpha when the target format (or, for 0, the source format) has it.
hresult_t EncodeBitmapToBmp(const void* pixels, std::uint32_t stride, std::uint32_t width, std::uint32_t height,
                            std::uint32_t source_format, std::uint32_t target_format,
                            const platform::gpu::rect_t* clip, image_block_t& out);

// The bypass flag the scenario's scripts set around some loads; callers
// keep the old value and put it back.
std::uint8_t GetImageCacheBypass();
void SetImageCacheBypass(std::uint8_t value);

// The byte budget from the memory figures: 512 MiB when the address space
// is at least 0xA0000000 bytes (or unlimited, 0), else 256 MiB; at most an
// eighth of the physical memory, at least 128 MiB.
std::uint64_t ComputeImageCacheLimit(std::uint64_t total_virtual, std::uint64_t total_physical);
// Sets the budget once from the machine's memory (start-up).
void InitImageCacheLimit();

// State for the tests and the log.
std::uint64_t ImageCacheLimit();
void SetImageCacheLimit(std::uint64_t bytes);
std::uint64_t ImageCacheBytesHeld();
std::size_t ImageCacheEntryCount();
bool ImageCacheHolds(const std::u16string& resolved_path);
// The clock of the last-use times; empty: the shell's clock.
void SetImageCacheClock(std::function<double()> clock);

}  // namespace graphics
