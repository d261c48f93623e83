/*
 * Checks that the image cache hands out decoded pictures as shared BMP blocks, evicts by last use
 * within a byte budget, and steps aside for raw files. Each fixture test writes small pictures to
 * disk, fetches them, and then reads the entry count and bytes held. Time comes from a clock that
 * the test moves by hand, so the eviction order is exact. Two plain tests cover the budget formula
 * and the BMP encoder.
 */
#include "graphics/image_cache.h"

#include "app/settings.h"
#include "graphics_fixture.h"

using namespace graphics;

namespace {
class ImageCacheTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // Must follow the base SetUp, which resets the clock. The lambda holds this; the base
        // TearDown drops it while the fixture still exists.
        SetImageCacheClock([this] { return now; });
    }
    std::u16string picture(const std::string& name, std::uint32_t side) {
        return write_picture(name, side, side, [](std::uint32_t x, std::uint32_t) { return 0xFF000000u | x; });
    }
    double now = 1.0;
};
}  // namespace

TEST_F(ImageCacheTest, ASecondReadIsTheCachedBmpAndPathsThatDifferInCaseShareIt) {
    const std::u16string path = picture("One.png", 8);
    const ImageData first = FetchCachedImage(path);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first.raw);
    EXPECT_EQ(first.bytes()[0], 'B');  // a BMP file, not the PNG
    std::u16string upper = path;
    // Replaces just the last seven characters, the length of "One.png", so the folder part keeps
    // its case.
    upper.replace(upper.size() - 7, 7, u"ONE.PNG");
    const ImageData second = FetchCachedImage(upper);
    EXPECT_FALSE(second.raw);
    EXPECT_EQ(second.cached, first.cached) << "decoded once";
    EXPECT_EQ(second.size, first.size);
    EXPECT_EQ(ImageCacheEntryCount(), 1u);
    EXPECT_EQ(ImageCacheBytesHeld(), first.size);
    // The bytes held count entries, not living blocks: they fall to 0 although first and second
    // still own the data.
    ClearImageCache();
    EXPECT_EQ(ImageCacheBytesHeld(), 0u);
    EXPECT_EQ(first.bytes()[0], 'B') << "a reader keeps its block after the entry went";
}

TEST_F(ImageCacheTest, TheBudgetEvictsTheLeastRecentlyUsedUntilTheNewPictureFits) {
    const std::u16string a = picture("a.png", 8), b = picture("b.png", 8), c = picture("c.png", 8);
    // Pictures of equal side decode to equal size, so one measurement sets a budget of exactly two
    // entries.
    const std::uint32_t one = FetchCachedImage(a).size;
    ClearImageCache();
    SetImageCacheLimit(2 * one);
    now = 1;
    FetchCachedImage(a);
    now = 2;
    FetchCachedImage(b);
    now = 3;
    FetchCachedImage(a);  // a is now the later one
    now = 4;
    // The stamps are now a = 3 and b = 2, so making room for c drops b.
    FetchCachedImage(c);
    EXPECT_TRUE(ImageCacheHolds(a));
    EXPECT_FALSE(ImageCacheHolds(b));
    EXPECT_TRUE(ImageCacheHolds(c));
    EXPECT_EQ(ImageCacheBytesHeld(), 2u * one);

    // Larger than the whole budget: the cache empties and keeps it alone.
    const std::u16string big = picture("big.png", 32);
    now = 5;
    const ImageData d = FetchCachedImage(big);
    EXPECT_EQ(ImageCacheEntryCount(), 1u);
    EXPECT_TRUE(ImageCacheHolds(big));
    EXPECT_EQ(ImageCacheBytesHeld(), d.size);
    EXPECT_GT(ImageCacheBytesHeld(), ImageCacheLimit());
    // The fixture does not reset the limit, so the small budget would carry over into later tests.
    SetImageCacheLimit(0x8000000);
}

TEST_F(ImageCacheTest, CacheOffBypassAndUndecodableFilesGiveTheFileItself) {
    const std::u16string path = picture("p.png", 4);
    ProcessSettings().EnableImageCache = 0;
    EXPECT_FALSE(ImageCacheInUse());
    ProcessSettings().EnableImageCache = 1;
    EXPECT_TRUE(ImageCacheInUse());
    const std::uint8_t old = GetImageCacheBypass();
    SetImageCacheBypass(1);
    EXPECT_FALSE(ImageCacheInUse());
    const ImageData raw = ReadImageFile(path.c_str(), ImageCacheInUse());
    // Restored before the ASSERT, which leaves the test at once when it fails.
    SetImageCacheBypass(old);
    ASSERT_TRUE(raw.raw);
    EXPECT_EQ(raw.bytes()[1], 'P');  // the PNG's own bytes
    EXPECT_EQ(ImageCacheEntryCount(), 0u);

    // Caching is allowed here, but five bytes that do not decode come back raw and add no entry.
    const std::u16string junk = write_file("junk.png", {1, 2, 3, 4, 5});
    const ImageData j = ReadImageFile(junk.c_str(), true);
    ASSERT_TRUE(j.raw);
    EXPECT_EQ(j.size, 5u);
    EXPECT_EQ(ImageCacheEntryCount(), 0u);
    EXPECT_FALSE(ReadImageFile((path + u"missing").c_str(), true));
}

TEST(ImageCacheLimit, FollowsTheAddressSpaceAndAnEighthOfTheMemory) {
    constexpr std::uint64_t GiB = 1ull << 30, MiB = 1ull << 20;
    // An eighth of 512 MiB would be 64 MiB, yet 128 MiB is wanted, and 24 GiB stops at 512 MiB:
    // the result has a floor and a ceiling. An address space of 0 does not pull it down.
    struct {
        std::uint64_t virt, phys, want;
    } cases[] = {{4 * GiB, 16 * GiB, 512 * MiB}, {2 * GiB, 2 * GiB, 256 * MiB}, {4 * GiB, 512 * MiB, 128 * MiB},
                 {0, 24 * GiB, 512 * MiB}, {4 * GiB, 2 * GiB, 256 * MiB}};
    for (const auto& c : cases) EXPECT_EQ(ComputeImageCacheLimit(c.virt, c.phys), c.want) << c.virt << " " << c.phys;
}

TEST(EncodeBitmap, ClipsConvertsAndKeepsAlphaOnlyWhenAsked) {
    namespace gpu = platform::gpu;
    // 4 by 2 pixels of X8R8G8B8, each one's own colour.
    std::uint32_t px[8];
    for (std::uint32_t i = 0; i < 8; ++i) px[i] = 0x00102030u + i;
    image_block_t bmp;
    // Right and bottom are exclusive, which leaves 2 by 1 pixels. The first is px[1 * 4 + 1],
    // 0x00102035, and its unused top byte must come out as FF.
    const gpu::rect_t clip{1, 1, 3, 2};
    ASSERT_EQ(EncodeBitmapToBmp(px, 16, 4, 2, gpu::fmt::x8r8g8b8, gpu::fmt::a8r8g8b8, &clip, bmp), gpu::ok);
    platform::image::picture_t back;
    std::string error;
    ASSERT_TRUE(platform::image::decode(bmp->data(), bmp->size(), back, error)) << error;
    EXPECT_EQ(back.width, 2u);
    EXPECT_EQ(back.height, 1u);
    std::uint32_t first = 0;
    std::memcpy(&first, back.pixels.data(), 4);
    EXPECT_EQ(first, 0xFF102035u) << "pixel (1, 1), opaque";
    image_block_t small;
    ASSERT_EQ(EncodeBitmapToBmp(px, 16, 4, 2, gpu::fmt::x8r8g8b8, gpu::fmt::r8g8b8, nullptr, small), gpu::ok);
    EXPECT_LT(small->size(), bmp->size() * 2) << "24 bits for the whole picture";
    EXPECT_EQ(EncodeBitmapToBmp(nullptr, 16, 4, 2, gpu::fmt::x8r8g8b8, 0, nullptr, bmp), gpu::e_invalidarg);
}
