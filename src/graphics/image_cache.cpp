/*
 * Turns picture files into bytes for texture loads, either as read from disk or as a BMP kept in a
 * map under the lower-cased resolved path. A cached read looks the key up; on a miss it loads and
 * decodes the file, evicts until the new block fits, then stores it. The map, its byte total, the
 * budget, the clock and the bypass flag sit in one function-local object. Fetching holds the
 * device lock and decoding takes it again, so that lock has to let one thread enter twice.
 */
#include "graphics/image_cache.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "app/d3d_application.h"
#include "app/platform_helpers.h"
#include "app/settings.h"
#include "files/file_lookup.h"
#include "platform/image.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace graphics {
namespace {

struct entry_t {
    image_block_t block;
    std::uint32_t size = 0;
    double last_use = 0;
};

// `bytes_held` is the sum of the entries' sizes and must change together with the map. The budget
// starts at 128 MiB and holds until a limit is set.
struct image_cache_t {
    std::uint64_t bytes_held = 0;
    std::uint64_t byte_limit = 0x8000000;
    std::unordered_map<std::u16string, entry_t> entries;
    std::function<double()> clock;
    std::uint8_t bypass = 0;
};

image_cache_t& cache() {
    static image_cache_t c;
    return c;
}

double now() {
    const image_cache_t& c = cache();
    return c.clock ? c.clock() : ::GetTimeSeconds();
}

// Copies only the shared pointer, so evicting the entry later does not free a block that a reader
// still holds.
ImageData shared_record(const image_block_t& block, std::uint32_t size) {
    ImageData d;
    d.cached = block;
    d.size = size;
    return d;
}

}  // namespace

ImageData ReadImageFile(const char16_t* path, bool use_cache) {
    if (!path) return {};
    const std::u16string resolved = ResolveLocalizedPathCopy(path);
    if (use_cache) return FetchCachedImage(resolved);
    file_data_t file = LoadFileData(resolved.c_str());
    ImageData d;
    if (!file || file.size == 0) return d;
    d.size = file.size;
    d.raw = std::move(file.data);
    return d;
}

// Only reports the state: `ReadImageFile` goes by its own argument and does not ask here.
bool ImageCacheInUse() { return ProcessSettings().EnableImageCache != 0 && cache().bypass == 0; }

ImageData FetchCachedImage(const std::u16string& resolved_path) {
    std::lock_guard guard(shell::DeviceLock());
    image_cache_t& c = cache();
    // The key ignores ASCII case, so two spellings of one path share an entry, while the file is
    // opened with the spelling given.
    const std::u16string key = platform::text::to_lower_ascii(resolved_path);
    if (auto it = c.entries.find(key); it != c.entries.end()) {
        it->second.last_use = now();
        return shared_record(it->second.block, it->second.size);
    }
    file_data_t file = LoadFileData(resolved_path.c_str());
    if (!file || file.size == 0) return {};
    image_block_t bmp;
    // A picture that cannot become a BMP is not stored, so each later request reads its file
    // again.
    if (platform::gpu::failed(DecodeImageToBmp(file.data.get(), file.size, bmp))) {
        // Served from the file's own bytes; the texture loader reads it directly.
        ImageData d;
        d.size = file.size;
        d.raw = std::move(file.data);
        return d;
    }
    const auto bmp_size = static_cast<std::uint32_t>(bmp->size());
    // Evicts before inserting. With a limit of 100, blocks of 60 (oldest) and 30 held and 40
    // wanted, 130 is too much; dropping the 60 leaves 30 + 40 = 70, which fits.
    while (c.bytes_held + bmp_size > c.byte_limit) {
        // A picture larger than the whole budget empties the cache and is stored anyway; without
        // this exit the loop would never end.
        if (c.entries.empty()) {
            c.bytes_held = 0;
            break;
        }
        auto oldest = c.entries.begin();
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
            if (it->second.last_use < oldest->second.last_use) oldest = it;
        c.bytes_held -= oldest->second.size;
        c.entries.erase(oldest);
    }
    // The lookup missed under the same lock, so this adds a new key and its size is counted once.
    c.entries[key] = entry_t{bmp, bmp_size, now()};
    c.bytes_held += bmp_size;
    return shared_record(bmp, bmp_size);
}

void ClearImageCache() {
    std::lock_guard guard(shell::DeviceLock());
    cache().entries.clear();
    cache().bytes_held = 0;
}

// `out` is null after every failure. Cube maps and pictures with several levels are refused, which
// makes `FetchCachedImage` hand out the file's own bytes for them.
hresult_t DecodeImageToBmp(const std::uint8_t* data, std::uint32_t size, image_block_t& out) {
    out.reset();
    if (!data) return platform::gpu::e_invalidarg;
    std::lock_guard guard(shell::DeviceLock());
    platform::image::picture_t picture;
    std::string error;
    if (!platform::image::decode(data, size, picture, error, {.to_argb = true}) || picture.is_cube() ||
        picture.levels > 1)
        return platform::gpu::e_fail;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (!platform::image::encode_bmp(picture, *bytes, true)) return platform::gpu::e_fail;
    if (bytes->size() >= 0x100000000ull) return hresult_t(0x8007007Au);  // too large for a 32-bit size
    out = std::move(bytes);
    return platform::gpu::ok;
}

hresult_t EncodeBitmapToBmp(const void* pixels, std::uint32_t stride, std::uint32_t width, std::uint32_t height,
                            std::uint32_t source_format, std::uint32_t target_format, const platform::gpu::rect_t* clip,
                            image_block_t& out) {
    namespace gpu = platform::gpu;
    out.reset();
    if (!pixels) return gpu::e_invalidarg;
    // Block-compressed formats are refused because the row address below needs a fixed number of
    // bytes per pixel.
    const gpu::format_info_t* source = gpu::find_format(source_format);
    if (!source || !source->convertible || source->block) return gpu::e_invalidarg;
    std::lock_guard guard(shell::DeviceLock());
    gpu::rect_t area{0, 0, std::int32_t(width), std::int32_t(height)};
    // A clip that fails any test is ignored, not trimmed: on a 64-pixel-wide picture, a right edge
    // of 72 gives the whole picture.
    if (clip && clip->right - clip->left >= 0 && clip->bottom - clip->top >= 0 && clip->left >= 0 && clip->top >= 0 &&
        clip->right <= area.right && clip->bottom <= area.bottom)
        area = *clip;
    const auto w = std::uint32_t(area.right - area.left), h = std::uint32_t(area.bottom - area.top);
    auto picture = platform::image::picture_t::make(w, h, gpu::fmt::a8r8g8b8);
    std::vector<std::uint8_t> rgba(std::size_t(w) * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        // With a stride of 256, 4 bytes per pixel and a clip at left 8, top 2, the first row
        // starts at 2 × 256 + 8 × 4 = 544.
        const auto* row = static_cast<const std::uint8_t*>(pixels) + std::size_t(area.top + std::int32_t(y)) * stride +
                          std::size_t(area.left) * source->bytes;
        if (!gpu::decode_row(source_format, row, rgba.data(), w) ||
            !gpu::encode_row(gpu::fmt::a8r8g8b8, rgba.data(), picture.pixels.data() + y * picture.pitch, w))
            return gpu::e_fail;
    }
    // The target format decides only whether alpha is kept; the pixels pass through a8r8g8b8 in
    // either case.
    const std::uint32_t target = target_format ? target_format : source_format;
    const bool keep_alpha = target == gpu::fmt::a8r8g8b8 || target == gpu::fmt::a8b8g8r8;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (!platform::image::encode_bmp(picture, *bytes, keep_alpha)) return gpu::e_fail;
    out = std::move(bytes);
    return gpu::ok;
}

std::uint8_t GetImageCacheBypass() { return cache().bypass; }
void SetImageCacheBypass(std::uint8_t value) { cache().bypass = value; }

std::uint64_t ComputeImageCacheLimit(std::uint64_t total_virtual, std::uint64_t total_physical) {
    const std::uint64_t cap = (total_virtual == 0 || total_virtual >= 0xA0000000ull) ? 0x20000000ull : 0x10000000ull;
    // The floor is applied last and so wins: 512 MiB of physical memory gives 64 MiB, raised to
    // 128 MiB.
    return std::max<std::uint64_t>(std::min(cap, total_physical / 8), 0x8000000ull);
}

void InitImageCacheLimit() {
    const auto memory = platform::sysinfo::read_memory();
    // When the memory figures cannot be read, the zeros give an eighth of nothing, so the budget
    // is the 128 MiB floor.
    SetImageCacheLimit(memory ? ComputeImageCacheLimit(memory->total_virtual, memory->total_phys)
                              : ComputeImageCacheLimit(0, 0));
}

std::uint64_t ImageCacheLimit() { return cache().byte_limit; }
// Lowering the limit evicts nothing at once; the next miss that decodes does.
void SetImageCacheLimit(std::uint64_t bytes) {
    std::lock_guard guard(shell::DeviceLock());
    cache().byte_limit = bytes;
}
std::uint64_t ImageCacheBytesHeld() { return cache().bytes_held; }
std::size_t ImageCacheEntryCount() { return cache().entries.size(); }
bool ImageCacheHolds(const std::u16string& resolved_path) {
    std::lock_guard guard(shell::DeviceLock());
    return cache().entries.count(platform::text::to_lower_ascii(resolved_path)) != 0;
}
// Stored last-use times are not rewritten, so a clock with another starting point should be set
// while the cache is empty.
void SetImageCacheClock(std::function<double()> clock) { cache().clock = std::move(clock); }

}  // namespace graphics
