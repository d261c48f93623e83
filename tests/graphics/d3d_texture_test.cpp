/*
 * Exercises textures from loading to release: the cache that shares them, their sizes and formats,
 * drawing as quads, and their return after a device reset. A load looks in the cache by upper-case
 * path first and otherwise makes a texture and enters it there, so two loads of one path may give
 * the same pointer with a higher count. Each successful load therefore needs its own Release. The
 * cache, the registry of textures, the load divisor and the settings are global, which is why
 * tests check the counts for zero and put the divisor back.
 */
#include "graphics/d3d_texture.h"

#include "files/hresult_name.h"
#include "app/settings.h"
#include "graphics_fixture.h"
#include "olib/graphic_state.h"
#include "platform/text.h"

using namespace graphics;
namespace gpu = platform::gpu;

namespace {
class TextureTest : public GraphicsTest {};

// Ignores the coordinates, so any texel read back should be opaque red.
std::uint32_t red(std::uint32_t, std::uint32_t) { return 0xFFFF0000u; }
}  // namespace

TEST_F(TextureTest, PathsThatDifferOnlyInCaseShareOneTexture) {
    const std::u16string path = write_picture("Face.png", 4, 4, red);
    std::u16string upper = path;
    // Replaces just the eight characters of the file name and leaves the folder as it is.
    upper.replace(upper.size() - 8, 8, u"FACE.PNG");
    D3DTexture *a = nullptr, *b = nullptr, *own = nullptr, *again = nullptr;
    ASSERT_EQ(LoadTexture(path.c_str(), &a, 0, 0, 0, gpu::pool::managed), gpu::ok);
    ASSERT_EQ(LoadTexture(upper.c_str(), &b, 0, 0, 0, gpu::pool::managed), gpu::ok);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->reference_count, 2);
    EXPECT_EQ(a->pool, gpu::pool::default_) << "managed becomes default";
    EXPECT_EQ(a->name, std::u16string(u"Face.png"));

    // Flag bit 0 makes a texture of its own; later plain loads find the first.
    ASSERT_EQ(LoadTexture(path.c_str(), &own, 1, 0, 0, 0), gpu::ok);
    // Bit 0 skips the lookup, so the same path gives a second texture beside the first.
    EXPECT_NE(own, a);
    ASSERT_EQ(LoadTexture(upper.c_str(), &again, 0, 0, 0, 0), gpu::ok);
    EXPECT_EQ(again, a);
    EXPECT_EQ(FindCachedTexture(upper.c_str(), 0, 0), a);

    // A format no cached texture has loads anew.
    D3DTexture* other = nullptr;
    ASSERT_EQ(LoadTexture(path.c_str(), &other, 0, 0, gpu::fmt::r5g6b5, 0), gpu::ok);
    EXPECT_NE(other, a);
    EXPECT_EQ(other->format, gpu::fmt::r5g6b5);
    // Three textures stand behind five pointers: a, own and other.
    EXPECT_EQ(CachedTextureCount(), 3u);

    // The pointers a, b and again are the same texture, released three times for its three
    // references.
    for (D3DTexture* t : {a, b, own, again, other}) t->Release();
    EXPECT_EQ(CachedTextureCount(), 0u);
    EXPECT_EQ(RegisteredTextureCount(), 0u);
}

// A texture created empty becomes findable once it is given a source path. A lookup with bit 0 set
// passes over it, and one without the bit returns it, in both cases whatever the case of the path.
TEST_F(TextureTest, FlagBitZeroNeverFindsAnEmptyTexture) {
    D3DTexture* empty = nullptr;
    ASSERT_EQ(CreateEmptyTexture(4, 4, 0, gpu::fmt::a8r8g8b8, gpu::pool::default_, &empty), gpu::ok);
    EXPECT_EQ(empty->flags & D3DTexture::created_empty, 1u);
    ASSERT_TRUE(empty->SetSourcePath(u"pic\\made.png"));
    EXPECT_EQ(FindCachedTexture(u"PIC\\MADE.PNG", 1, 0), nullptr);
    EXPECT_EQ(FindCachedTexture(u"PIC\\MADE.PNG", 0, 0), empty);
    empty->Release();
}

// Loads a 40 by 20 picture at half size and draws it at exactly that size, so that each pixel
// shows one texel. The quad must take its texture coordinates from the reduced picture, or the
// right edge would not be blue.
TEST_F(TextureTest, ADivisorHalvesThePictureWithLinearFilteringAndTheQuadShowsAllOfIt) {
    // Left half: black and white columns; right half: blue.
    const std::u16string path = write_picture("half.png", 40, 20, [](std::uint32_t x, std::uint32_t) {
        return x >= 20 ? 0xFF0000FFu : (x % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    });
    TextureLoadDivisor() = 2;
    D3DTexture* t = nullptr;
    const gpu::result_t hr = LoadTexture(path.c_str(), &t, 0, 0, 0, 0);
    // Set back before the assertion, so that a failed load cannot leave the divisor at 2 for the
    // tests that follow.
    TextureLoadDivisor() = 1;
    ASSERT_EQ(hr, gpu::ok);
    EXPECT_EQ(t->level_width, 20u);
    EXPECT_EQ(t->level_height, 10u);
    EXPECT_EQ(t->content_width, 20);
    // The image size stays that of the file, while the level and content sizes are the halved
    // ones.
    EXPECT_EQ(t->image_width, 40);
    EXPECT_EQ(t->filter, gpu::load::filter_linear);
    // Texel 3 is made of source columns 6 and 7, one black and one white, which average to about
    // 0x80.
    EXPECT_TRUE(near_argb(texel(*t->texture, 3, 5), 0xFF808080u, 2)) << "columns averaged";

    clear(0xFF00FF00u);
    ASSERT_EQ(device().set_render_state(gpu::rs::alphablendenable, 0), gpu::ok);
    ASSERT_EQ(DrawTextureQuadV(t, {10, 10, 30, 20}, nullptr, 0xFFFFFFFFu, 0.0f), gpu::ok);
    EXPECT_TRUE(near_argb(pixel(12, 15), 0xFF808080u));
    EXPECT_TRUE(near_argb(pixel(29, 15), 0xFF0000FFu)) << "the right edge shows the picture's right edge";
    // The right edge of the rectangle is exclusive: 29 is the last column drawn.
    EXPECT_EQ(pixel(30, 15), 0xFF00FF00u);
    t->Release();

    D3DTexture* plain = nullptr;
    // Bit 0 keeps this load from getting the half-size texture out of the cache. With the divisor
    // at 1 there is nothing to scale, so no filter is used.
    ASSERT_EQ(LoadTexture(path.c_str(), &plain, 1, 0, 0, 0), gpu::ok);
    EXPECT_EQ(plain->filter, gpu::load::filter_none);
    EXPECT_EQ(plain->level_width, 40u);
    plain->Release();
}

// Covers three kinds of texture: one loaded from a file, one filled only by drawing, which no file
// could restore, and one in system memory, which a reset does not touch.
TEST_F(TextureTest, AResetKeepsEveryTexturesContent) {
    const std::u16string path = write_picture("keep.png", 8, 8, [](std::uint32_t x, std::uint32_t y) {
        return (x + y) % 2 ? 0xFF112233u : 0xFFCC8844u;
    });
    D3DTexture *file = nullptr, *empty = nullptr, *system = nullptr;
    ASSERT_EQ(LoadTexture(path.c_str(), &file, 0, 0, 0, gpu::pool::managed), gpu::ok);
    ASSERT_EQ(CreateEmptyTexture(8, 8, 0, gpu::fmt::a8r8g8b8, gpu::pool::default_, &empty), gpu::ok);
    // Loaded with bit 0, because a plain load could return the file texture that is already
    // cached.
    ASSERT_EQ(LoadTexture(path.c_str(), &system, 1, 0, 0, gpu::pool::systemmem), gpu::ok);
    std::shared_ptr<gpu::surface_t> level;
    ASSERT_EQ(empty->texture->surface_level(0, level), gpu::ok);
    ASSERT_EQ(device().color_fill(*level, nullptr, 0xFF445566u), gpu::ok);
    // Kept so that the pointer can be compared after the reset; equal pointers mean that the
    // texture was not made anew.
    const auto system_texture = system->texture;

    ASSERT_EQ(shell::GetD3DApplication()->Reset(nullptr), gpu::ok);
    ASSERT_TRUE(file->texture && empty->texture);
    EXPECT_TRUE(file->backup);
    // The coordinates of texel 0, 0 add up to an even number and those of 1, 0 to an odd one, so
    // the two probes see both colours of the checker pattern.
    EXPECT_EQ(texel(*file->texture, 0, 0), 0xFFCC8844u);
    EXPECT_EQ(texel(*file->texture, 1, 0), 0xFF112233u);
    EXPECT_EQ(texel(*empty->texture, 5, 5), 0xFF445566u);
    EXPECT_EQ(system->texture, system_texture) << "system-memory textures are left alone";

    // The backup is kept and refreshed at the next reset.
    ASSERT_EQ(empty->texture->surface_level(0, level), gpu::ok);
    ASSERT_EQ(device().color_fill(*level, nullptr, 0xFF0000FFu), gpu::ok);
    ASSERT_EQ(shell::GetD3DApplication()->Reset(nullptr), gpu::ok);
    // Blue, not the earlier 0xFF445566, shows that the second reset saved the current content
    // first.
    EXPECT_EQ(texel(*empty->texture, 0, 0), 0xFF0000FFu);
    for (D3DTexture* t : {file, empty, system}) t->Release();
}

// The engine core's handle reaches the device texture through the cache's entry and asks for it
// anew each time. Callers should therefore not keep the device texture across a reset.
TEST_F(TextureTest, TheEngineCoresFileTexturesComeFromTheCacheAndFollowAReset) {
    const std::u16string path = write_picture("core.png", 8, 8, red);
    orvik::graphic::file_texture_t picture{orvik::shared_wstring_t(path), 4};
    MipMap = 1;
    picture.load();
    ASSERT_TRUE(picture.texture);
    EXPECT_EQ(CachedTextureCount(), 1u);
    // An 8 by 8 picture has four levels down to a single texel: 8, 4, 2 and 1.
    EXPECT_EQ(picture.texture->device_texture()->level_count(), 4u) << "the core's level count";
    EXPECT_EQ(texel(*picture.texture->device_texture(), 3, 3), 0xFFFF0000u);

    // A reset makes the cache's texture anew; the core's handle sees the new one.
    const auto before = picture.texture->device_texture();
    ASSERT_EQ(shell::GetD3DApplication()->Reset(nullptr), gpu::ok);
    EXPECT_NE(picture.texture->device_texture(), before);
    EXPECT_EQ(texel(*picture.texture->device_texture(), 3, 3), 0xFFFF0000u);

    // The handle holds one reference of the cache's entry and gives it back.
    picture.texture.reset();
    ClearTextureCache();
    EXPECT_EQ(RegisteredTextureCount(), 0u);

    orvik::graphic::file_texture_t missing{orvik::shared_wstring_t(u"none.png")};
    missing.load();
    // A missing file leaves the handle empty, so code that uses it has to check.
    EXPECT_FALSE(missing.texture);
}

// Neither a missing file nor an unreadable picture may leave an entry, or later loads would find a
// texture without content.
TEST_F(TextureTest, AFailedLoadLeavesNothingInTheCache) {
    const std::u16string missing = (home_ / "data" / "none.png").u16string();
    // Starts as a non-null value that is never followed, to prove that a failed load writes null
    // and does not just leave the pointer alone.
    D3DTexture* t = reinterpret_cast<D3DTexture*>(1);
    EXPECT_EQ(LoadTexture(missing.c_str(), &t, 0, 0, 0, 0), gpu::e_fail);
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(log_utf8().find(std::string(": ") + HResultName(gpu::e_fail) + " \"" + (home_ / "data" / "none.png").string() + "\""), std::string::npos) << log_utf8();

    // A file that is there but holds no picture: no device texture, so no
    // texture at all, and the next load tries again.
    const std::u16string junk = write_file("junk.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    EXPECT_TRUE(gpu::failed(LoadTexture(junk.c_str(), &t, 0, 0, 0, 0)));
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(CachedTextureCount(), 0u);
    EXPECT_EQ(RegisteredTextureCount(), 0u);
    EXPECT_EQ(FindCachedTexture(junk.c_str(), 0, 0), nullptr);
}

// Covers the small helpers and their null input. A null name is reported as e_outofmemory and also
// removes the name set before, after which the log falls back to "no name".
TEST_F(TextureTest, NamesAndUpperCaseKeys) {
    D3DTexture* t = nullptr;
    ASSERT_EQ(CreateEmptyTexture(2, 2, 0, 0, 0, &t), gpu::ok);
    EXPECT_EQ(t->format, shell::PresentParameters().back_buffer_format) << "format 0 is the back buffer's";
    EXPECT_EQ(SetObjectName(t, u"x"), gpu::ok);
    EXPECT_EQ(SetObjectName(t, nullptr), gpu::e_outofmemory);
    EXPECT_FALSE(t->name);
    EXPECT_EQ(t->log_name(), u"no name");
    t->Release();
    // Only the letters change; separators and other characters stay, and a null path becomes an
    // empty key.
    EXPECT_EQ(ToUpperPath(u"data\\pic\\Ab_c.png"), u"DATA\\PIC\\AB_C.PNG");
    EXPECT_EQ(ToUpperPath(nullptr), u"");
    // Both kinds of slash count as separators, even when mixed in one path.
    EXPECT_EQ(std::u16string(FileNamePart(u"a\\b/c.png")), u"c.png");
}

// The bar's centre is 120, 120, so after the turn it covers x 118 to 122 and y 100 to 140. The
// first two probes lie near its new ends; the third was inside the bar before the turn and must
// now be black.
TEST_F(TextureTest, ARotatedQuadTurnsAboutItsCentre) {
    D3DTexture* t = nullptr;
    ASSERT_EQ(CreateEmptyTexture(4, 4, 0, gpu::fmt::a8r8g8b8, 0, &t), gpu::ok);
    std::shared_ptr<gpu::surface_t> level;
    ASSERT_EQ(t->texture->surface_level(0, level), gpu::ok);
    ASSERT_EQ(device().color_fill(*level, nullptr, 0xFFFF0000u), gpu::ok);
    clear(0xFF000000u);
    ASSERT_EQ(device().set_render_state(gpu::rs::alphablendenable, 0), gpu::ok);
    // A 40 by 4 bar turned a quarter round stands 4 wide and 40 high.
    ASSERT_EQ(DrawTextureQuadV(t, {100, 118, 140, 122}, nullptr, 0xFFFFFFFFu, 3.14159265f / 2), gpu::ok);
    EXPECT_EQ(pixel(120, 102), 0xFFFF0000u);
    EXPECT_EQ(pixel(120, 138), 0xFFFF0000u);
    EXPECT_EQ(pixel(102, 120), 0xFF000000u);
    t->Release();
}

// Loads a 2 by 2 picture into part of a texture in two ways: LoadRegion writes at once, while
// LoadRegionLocked only queues the bytes and their target for a later Load.
TEST_F(TextureTest, RegionsLoadIntoLevelZeroNowOrLater) {
    const std::u16string dot = write_picture("dot.png", 2, 2, red);
    D3DTexture* t = nullptr;
    ASSERT_EQ(CreateEmptyTexture(8, 8, 0, gpu::fmt::a8r8g8b8, 0, &t), gpu::ok);
    ASSERT_EQ(t->ClearToBlack(), gpu::ok);
    ASSERT_EQ(t->LoadRegion(dot.c_str(), 3, 4), gpu::ok);
    // The picture placed at 3, 4 covers the texels up to 4, 5; the two black probes lie directly
    // right and left of it.
    EXPECT_EQ(texel(*t->texture, 3, 4), 0xFFFF0000u);
    EXPECT_EQ(texel(*t->texture, 4, 5), 0xFFFF0000u);
    EXPECT_EQ(texel(*t->texture, 5, 5), 0xFF000000u);
    EXPECT_EQ(texel(*t->texture, 2, 4), 0xFF000000u);
    EXPECT_EQ(t->LoadRegion((dot + u"x").c_str(), 0, 0), gpu::e_fail);

    ASSERT_EQ(t->LoadRegionLocked(dot.c_str(), 0, 0), gpu::ok);
    ASSERT_EQ(t->pending_region_loads.size(), 1u);
    // A reference into the vector, so nothing may be added to or removed from the list before the
    // Load below has used it.
    const PendingRegionLoad& pending = t->pending_region_loads[0];
    // The rectangle comes from the picture's own size, placed at the given corner.
    EXPECT_EQ(pending.rect, (gpu::rect_t{0, 0, 2, 2}));
    EXPECT_EQ(texel(*t->texture, 0, 0), 0xFF000000u) << "not before it is applied";
    ASSERT_EQ(t->Load(pending.image.bytes(), pending.size, &pending.rect), gpu::ok);
    EXPECT_EQ(texel(*t->texture, 1, 1), 0xFFFF0000u);
    t->Release();
}

// The setting is switched on before the load, which then leaves one entry in the image cache and
// still gives the right picture.
TEST_F(TextureTest, LoadsGoThroughTheImageCacheWhenItIsOn) {
    const std::u16string path = write_picture("cached.png", 4, 4, red);
    ProcessSettings().EnableImageCache = 1;
    D3DTexture* t = nullptr;
    ASSERT_EQ(LoadTexture(path.c_str(), &t, 0, 0, 0, 0), gpu::ok);
    EXPECT_EQ(ImageCacheEntryCount(), 1u);
    EXPECT_EQ(texel(*t->texture, 0, 0), 0xFFFF0000u);
    t->Release();
}

// An extra reference does not keep the texture alive when the device goes. Its pointer is invalid
// from then on, which is why no Release follows.
TEST_F(TextureTest, ReleasingTheDeviceOwnerDestroysWhatIsLeft) {
    const std::u16string path = write_picture("left.png", 4, 4, red);
    D3DTexture* t = nullptr;
    ASSERT_EQ(LoadTexture(path.c_str(), &t, 0, 0, 0, 0), gpu::ok);
    t->AddRef();
    ProcessSettings().EnableImageCache = 1;
    // Puts an entry into the image cache, since the load above ran before the setting was switched
    // on; the last check needs something to clear.
    ReadImageFile(path.c_str(), true);
    close_device();
    EXPECT_EQ(RegisteredTextureCount(), 0u);
    EXPECT_EQ(CachedTextureCount(), 0u);
    EXPECT_EQ(ImageCacheEntryCount(), 0u);
}

// Builds a cube map file in memory, loads it twice and resets the device. Each face has its own
// shade of blue, so a face restored in the wrong place would show.
TEST_F(TextureTest, ACubeMapLoadsSharesAndSurvivesAReset) {
    // An uncompressed 32-bit DDS cube of 2 by 2 faces, face n blue n * 40.
    std::vector<std::uint8_t> file(128, 0);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(&file[at], &v, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    // Pairs of a byte offset from the start of the file and the value stored there. Four bytes of
    // magic and a 124-byte header make up the 128 bytes, and fields not listed stay zero.
    const std::uint32_t header[][2] = {{4, 124}, {8, 0x1007}, {12, 2}, {16, 2}, {28, 1}, {76, 32}, {80, 0x41}, {88, 32},
                                       {92, 0xff0000}, {96, 0xff00}, {100, 0xff}, {104, 0xff000000u}, {108, 0x1008},
                                       {112, 0xfe00}};
    for (const auto& [at, v] : header) put(at, v);
    // The faces follow one another with no gap, 16 bytes each, in the order blue, green, red,
    // alpha. Face 5 gets 5 * 40 = 200, which still fits in a byte.
    for (std::uint8_t face = 0; face < 6; ++face)
        for (int px = 0; px < 4; ++px) file.insert(file.end(), {std::uint8_t(face * 40), 0, 0, 255});
    const std::u16string path = write_file("sky.dds", file);

    D3DTexture *cube = nullptr, *again = nullptr;
    ASSERT_EQ(LoadCubeTexture(path.c_str(), &cube), gpu::ok);
    ASSERT_EQ(LoadCubeTexture(path.c_str(), &again), gpu::ok);
    EXPECT_EQ(cube, again);
    EXPECT_EQ(cube->flags & D3DTexture::cube, D3DTexture::cube);
    ASSERT_TRUE(cube->texture && cube->texture->is_cube());
    ASSERT_EQ(shell::GetD3DApplication()->Reset(nullptr), gpu::ok);
    for (std::uint32_t face = 0; face < 6; ++face) {
        std::shared_ptr<gpu::surface_t> s;
        ASSERT_EQ(cube->texture->cube_map_surface(face, 0, s), gpu::ok);
        std::uint32_t w = 0;
        // Index 3 is the last texel of a 2 by 2 face, and blue is the lowest byte of the colour,
        // so the face value can be put in directly.
        EXPECT_EQ(pixels(*s, w)[3], 0xFF000000u | (face * 40)) << face;
    }
    cube->Release();
    again->Release();
}

// With format 0 the file decides: a JPEG gives 32 bits without alpha, a PNG with alpha keeps it
// and a 24-bit bitmap stays at 24 bits.
TEST_F(TextureTest, FormatZeroTakesTheFilesOwnFormat) {
    auto bmp24 = [this] {
        auto picture = platform::image::picture_t::make(4, 4, gpu::fmt::a8r8g8b8);
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(platform::image::encode_bmp(picture, bytes));
        return write_file("plain.bmp", bytes);
    };
    struct {
        std::u16string path;
        std::uint32_t format;
    } const cases[] = {
        {write_jpeg("photo.jpg", 8, 8, 0xFF2080C0u), gpu::fmt::x8r8g8b8},
        {write_picture("alpha.png", 4, 4, red), gpu::fmt::a8r8g8b8},
        {bmp24(), gpu::fmt::r8g8b8},
    };
    for (const auto& c : cases) {
        D3DTexture* t = nullptr;
        // Bit 0 gives each case a texture of its own, so the format comes from the file and not
        // from a cached texture.
        ASSERT_EQ(LoadTexture(c.path.c_str(), &t, 1, 0, 0, 0), gpu::ok);
        EXPECT_EQ(t->format, c.format) << platform::text::utf16_to_utf8(c.path);
        gpu::surface_desc_t level;
        ASSERT_EQ(t->texture->level_desc(0, level), gpu::ok);
        // The format recorded in the object has to agree with that of the device texture itself.
        EXPECT_EQ(level.format, c.format);
        t->Release();
    }
}
