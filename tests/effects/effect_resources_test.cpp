// Effect pictures and mesh objects loaded by short name: the effect picture
// folder, names given as paths kept inside the program folder, the texture
// cache's shared textures, the size divisor of the effect texture level,
// registered mesh objects shared by key, the picture format mapping, and
// the holder effects keep their resources in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/engine/effect_resources.h"
#include "graphics/d3d_object.h"
#include "graphics/d3d_texture.h"
#include "graphics/program_folder_fixture.h"
#include "platform/gpu.h"
#include "platform/text.h"

namespace {

namespace fmt = platform::gpu::fmt;

// Adds to the program folder fixture the settings and files the effect loaders read. The texture
// level and the load divisor are shared values that outlive a test, so they are put back around
// each one.
class EffectResourcesTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        EffectTextureLevel() = 0;
    }
    void TearDown() override {
        EffectTextureLevel() = 0;
        // Reset even though the loader is expected to restore it, so a failed check on the divisor
        // in one test does not shrink textures in the next.
        graphics::TextureLoadDivisor() = 1;
        ProgramFolderTest::TearDown();
    }

    // A w x h picture at the path below `folder`.
    void picture(const std::filesystem::path& folder, const std::string& name, std::uint32_t w, std::uint32_t h,
                 std::uint32_t colour = 0xFF20C040u) {
        // An output stream does not create folders, so the parents must exist before the file is
        // opened.
        std::filesystem::create_directories((folder / name).parent_path());
        auto p = platform::image::picture_t::make(w, h, fmt::a8r8g8b8);
        // Rows are stepped by the pitch and pixels by 4 bytes: with a pitch of 32, pixel (3, 1)
        // starts at byte 1 * 32 + 3 * 4 = 44.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) std::memcpy(p.pixels.data() + y * p.pitch + x * 4, &colour, 4);
        std::vector<std::uint8_t> bytes;
        // A failed ASSERT leaves only this helper; the calling test runs on without the file.
        ASSERT_TRUE(platform::image::encode_png(p, bytes));
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void effect_picture(const std::string& name, std::uint32_t w = 8, std::uint32_t h = 8) {
        picture(program_, "bmp/effect/" + name + ".png", w, h);
    }
    void mesh(const std::string& relative) {
        std::filesystem::create_directories((program_ / relative).parent_path());
        // Each mesh gets the same content, so tests tell objects apart by path or pointer, not by
        // shape.
        std::ofstream(program_ / relative, std::ios::binary) << quad_x_file;
    }
};

// Owns one reference and gives it back at scope end, also when an ASSERT leaves the test early. A
// copy would release that same reference twice, so holders are declared in place and passed by
// their field.
struct texture_holder_t {
    graphics::D3DTexture* texture = nullptr;
    ~texture_holder_t() {
        if (texture) texture->Release();
    }
};
struct object_holder_t {
    graphics::D3DObject* object = nullptr;
    // Runs with a null object too, as after a failed load or an earlier ReleaseModelRef that
    // cleared the field.
    ~object_holder_t() { ReleaseModelRef(object); }
};

TEST_F(EffectResourcesTest, AShortNameLoadsFromTheEffectPictureFolder) {
    // Width and height differ so that swapping them would show.
    effect_picture("ball_03", 8, 4);
    texture_holder_t held;
    ASSERT_TRUE(LoadEffectTexture(held.texture, u"ball_03"));
    ASSERT_NE(held.texture, nullptr);
    EXPECT_EQ(held.texture->image_width, 8);
    EXPECT_EQ(held.texture->image_height, 4);
    ASSERT_TRUE(held.texture->source_path);
    // Both sides are upper case with backslashes, and only the tail is searched for, so neither
    // letter case nor the location of the program folder matters.
    EXPECT_NE(graphics::ToUpperPath(held.texture->source_path->c_str()).find(u"BMP\\EFFECT\\BALL_03.PNG"),
              std::u16string::npos);

    // A missing picture fails and leaves the field as it was.
    graphics::D3DTexture* before = held.texture;
    EXPECT_FALSE(LoadEffectTexture(held.texture, u"missing"));
    EXPECT_EQ(held.texture, before);
    EXPECT_FALSE(LoadEffectTexture(held.texture, u""));
    EXPECT_FALSE(LoadEffectTexture(held.texture, nullptr));
    EXPECT_EQ(held.texture, before);
}

TEST_F(EffectResourcesTest, NamesGivenAsPathsStayInsideTheProgramFolder) {
    effect_picture("ball_03");
    // A picture outside the program folder, which no name may reach.
    const std::filesystem::path outside = home_ / "outside";
    // 4 x 4 against the 8 x 8 of ball_03, so the width check below tells which picture was loaded.
    picture(outside, "secret.png", 4, 4);
    std::u16string absolute = platform::text::utf8_to_utf16((outside / "secret.png").string());
    std::replace(absolute.begin(), absolute.end(), u'/', u'\\');

    struct case_t {
        std::u16string name;
        bool loads;
    };
    // A leading drive letter and colon or a backslash does not lead out: the rest is looked for
    // below the program folder. In the seventh name the first ".." only undoes "bmp"; the second
    // would climb out, so it is refused. A lone backslash names no file.
    const case_t cases[] = {
        {u"\\bmp\\effect\\ball_03.png", true},
        {u"C:\\bmp\\effect\\ball_03.png", true},
        {u"d:bmp\\effect\\ball_03.png", true},
        {absolute, false},                            // "\tmp\...": looked for below the program folder
        {u"C:" + absolute, false},
        {u"\\..\\outside\\secret.png", false},        // refused: it would climb out
        {u"\\bmp\\..\\..\\outside\\secret.png", false},
        {u"\\", false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.name));
        // A fresh holder for each case starts from null, so a pointer left by an earlier case
        // cannot pass for a load.
        texture_holder_t held;
        EXPECT_EQ(LoadEffectTexture(held.texture, c.name.c_str()), c.loads);
        EXPECT_EQ(held.texture != nullptr, c.loads);
        if (held.texture) {
            EXPECT_EQ(held.texture->image_width, 8) << "the program folder's picture";
        }
    }
}

TEST_F(EffectResourcesTest, ACachedTextureIsSharedWithOneMoreReference) {
    effect_picture("effect06");
    texture_holder_t first, second;
    ASSERT_TRUE(LoadEffectTexture(first.texture, u"effect06"));
    // Taken as a base instead of assuming 1, so the test does not depend on how many references
    // are held elsewhere.
    const std::int32_t count = first.texture->reference_count;
    ASSERT_TRUE(LoadEffectTexture(second.texture, u"effect06"));
    EXPECT_EQ(second.texture, first.texture);
    EXPECT_EQ(first.texture->reference_count, count + 1);

    // Loading into a field that holds a texture drops the old reference.
    ASSERT_TRUE(LoadEffectTexture(second.texture, u"effect06"));
    // The reload adds one reference and drops the one the field held, so the total stays put;
    // without the drop it would be count + 2.
    EXPECT_EQ(first.texture->reference_count, count + 1);
}

TEST_F(EffectResourcesTest, TheEffectTextureLevelShrinksLoadsAndTheDivisorIsPutBack) {
    struct case_t {
        std::int32_t level;
        std::uint32_t width;
    };
    // The 16-pixel width is halved once per level: 16, 8, 4. A negative level acts like 0.
    const case_t cases[] = {{0, 16}, {1, 8}, {2, 4}, {-3, 16}};
    int n = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.level);
        // A new name per case makes each load start from its own picture, not from a texture
        // cached at an earlier level.
        const std::string name = "level" + std::to_string(n++);
        effect_picture(name, 16, 16);
        EffectTextureLevel() = c.level;
        texture_holder_t held;
        ASSERT_TRUE(LoadEffectTexture(held.texture, platform::text::utf8_to_utf16(name).c_str()));
        EXPECT_EQ(held.texture->level_width, c.width);
        EXPECT_EQ(held.texture->image_width, 16) << "the picture's own size is kept";
        EXPECT_EQ(graphics::TextureLoadDivisor(), 1u);
    }
    // A failed load puts it back too.
    EffectTextureLevel() = 2;
    texture_holder_t none;
    // The level is 2 here because at level 0 the divisor check would pass even if nothing were
    // restored.
    EXPECT_FALSE(LoadEffectTexture(none.texture, u"missing"));
    EXPECT_EQ(graphics::TextureLoadDivisor(), 1u);
}

TEST_F(EffectResourcesTest, MeshObjectsLoadFromTheObjectThenTheEnemyFolder) {
    // Each name exists in one folder only, so both loads succeed only if both folders are
    // searched.
    mesh("mesh/obj/crate.x");
    mesh("mesh/enemy/slime.x");
    object_holder_t crate, slime, none;
    ASSERT_TRUE(LoadEffectObject(crate.object, u"crate", nullptr));
    EXPECT_NE(graphics::ToUpperPath(crate.object->path.c_str()).find(u"MESH\\OBJ\\CRATE.X"), std::u16string::npos);
    ASSERT_TRUE(LoadEffectObject(slime.object, u"slime", nullptr));
    EXPECT_NE(graphics::ToUpperPath(slime.object->path.c_str()).find(u"MESH\\ENEMY\\SLIME.X"), std::u16string::npos);
    EXPECT_FALSE(LoadEffectObject(none.object, u"nowhere", nullptr));
    EXPECT_EQ(none.object, nullptr);
}

TEST_F(EffectResourcesTest, AKeyedObjectIsRegisteredAndThenSharedWithoutTheDisk) {
    mesh("mesh/obj/crate.x");
    object_holder_t first, second;
    ASSERT_TRUE(LoadEffectObject(first.object, u"crate", u"fx_crate"));
    // Registered in lower case and found in upper case: the letter case of a key does not matter.
    EXPECT_EQ(graphics::FindD3DObject(u"FX_CRATE"), first.object);

    // With the file gone, the key alone finds it, one reference more.
    std::filesystem::remove(program_ / "mesh/obj/crate.x");
    // Read after the lookup above, so only the second load can account for the difference.
    const std::int32_t count = first.object->reference_count;
    ASSERT_TRUE(LoadEffectObject(second.object, u"crate", u"fx_crate"));
    EXPECT_EQ(second.object, first.object);
    EXPECT_EQ(first.object->reference_count, count + 1);

    // Clears the field as well as dropping the reference, so the holder's destructor does not
    // release it again.
    ReleaseModelRef(second.object);
    EXPECT_EQ(second.object, nullptr);
    EXPECT_EQ(first.object->reference_count, count);
}

TEST_F(EffectResourcesTest, EffectResourcesDropWhatTheyHold) {
    effect_picture("ball_03");
    mesh("mesh/obj/crate.x");
    texture_holder_t texture;
    object_holder_t object;
    ASSERT_TRUE(LoadEffectTexture(texture.texture, u"ball_03"));
    ASSERT_TRUE(LoadEffectObject(object.object, u"crate", nullptr));
    EffectResources resources;
    // The lists and the holders each release what they hold, so each needs a reference of its own.
    // The holders' references also keep both alive, so their counts can still be read after Clear.
    texture.texture->AddRef();
    object.object->AddRef();
    resources.textures.push_back(texture.texture);
    resources.objects.push_back(object.object);
    const std::int32_t textures = texture.texture->reference_count, objects = object.object->reference_count;
    resources.Clear();
    EXPECT_TRUE(resources.textures.empty());
    EXPECT_TRUE(resources.objects.empty());
    EXPECT_EQ(texture.texture->reference_count, textures - 1);
    EXPECT_EQ(object.object->reference_count, objects - 1);
    resources.Destroy();
    // Clear is only checked to empty the lists; Destroy must give back their storage too.
    EXPECT_EQ(resources.textures.capacity(), 0u);
}

// A plain TEST, since the mapping depends on two format values alone and needs no device or
// folder.
TEST(EffectImageFormatTest, PicturesMapByTheBackBufferFormat) {
    struct case_t {
        std::uint32_t back_buffer, picture, result;
    };
    // For 16-bit back buffers the exact layout does not matter: opaque 8-bit channels become
    // r5g6b5, pictures with alpha or deep colour a4r4g4b4, and p8 a1r5g5b5. Compressed formats
    // pass through unchanged.
    const case_t cases[] = {
        // 24- and 32-bit back buffers: deep colour and palettes as A8R8G8B8.
        {fmt::x8r8g8b8, fmt::a2b10g10r10, fmt::a8r8g8b8},
        {fmt::a8r8g8b8, fmt::a16b16g16r16, fmt::a8r8g8b8},
        {fmt::r8g8b8, fmt::p8, fmt::a8r8g8b8},
        {fmt::x8b8g8r8, fmt::a8p8, fmt::a8r8g8b8},
        {fmt::a8b8g8r8, fmt::a2r10g10b10, fmt::a8r8g8b8},
        {fmt::x8r8g8b8, fmt::dxt5, fmt::dxt5},
        {fmt::x8r8g8b8, fmt::r5g6b5, fmt::r5g6b5},
        // 16-bit back buffers.
        {fmt::r5g6b5, fmt::x8r8g8b8, fmt::r5g6b5},
        {fmt::x1r5g5b5, fmt::r8g8b8, fmt::r5g6b5},
        {fmt::x4r4g4b4, fmt::x8b8g8r8, fmt::r5g6b5},
        {fmt::a1r5g5b5, fmt::a8r8g8b8, fmt::a4r4g4b4},
        {fmt::a4r4g4b4, fmt::a8b8g8r8, fmt::a4r4g4b4},
        {fmt::r5g6b5, fmt::a8p8, fmt::a4r4g4b4},
        {fmt::r5g6b5, fmt::a16b16g16r16, fmt::a4r4g4b4},
        {fmt::r5g6b5, fmt::p8, fmt::a1r5g5b5},
        {fmt::r5g6b5, fmt::dxt1, fmt::dxt1},
        // Any other back buffer: palettes only.
        {fmt::unknown, fmt::p8, fmt::a8r8g8b8},
        {fmt::a2r10g10b10, fmt::a8p8, fmt::a8r8g8b8},
        {fmt::a2r10g10b10, fmt::a16b16g16r16, fmt::a16b16g16r16},
        // An unreadable picture stays 0.
        {fmt::x8r8g8b8, fmt::unknown, fmt::unknown},
        {fmt::r5g6b5, fmt::unknown, fmt::unknown},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(EffectImageFormatFor(c.back_buffer, c.picture), c.result)
            << "back buffer " << c.back_buffer << ", picture " << c.picture;
}

TEST_F(EffectResourcesTest, TheImageFormatComesFromThePictureHeader) {
    // Asked of the device, so the expected values follow whatever back buffer the fixture sets up.
    const std::uint32_t back_buffer = device().present_parameters().back_buffer_format;
    // Unlike the texture loader's short names, these are full paths with the extension.
    const auto path_of = [&](const std::string& name) {
        return platform::text::utf8_to_utf16((program_ / "bmp/effect" / name).string());
    };
    effect_picture("ball_03");
    EXPECT_EQ(GetEffectImageFormat(path_of("ball_03.png").c_str()), EffectImageFormatFor(back_buffer, fmt::a8r8g8b8));

    // A JPEG whose frame header lies past the first 2048 bytes (behind a long
    // comment) is read whole.
    auto p = platform::image::picture_t::make(4, 4, fmt::a8r8g8b8);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(platform::image::encode_jpeg(p, jpeg));
    const std::uint16_t comment = 3000;
    // A JPEG comment marker, then its length with the high byte first: 3000 is 0x0BB8, so 0x0B,
    // 0xB8. The length counts its own two bytes but not the marker, so the segment is 3002 bytes,
    // 2998 of them filler.
    std::vector<std::uint8_t> segment = {0xFF, 0xFE, std::uint8_t(comment >> 8), std::uint8_t(comment & 0xFF)};
    segment.resize(2 + comment, 'x');
    // Goes in after the two-byte start marker, which must stay first. The original headers then
    // begin at byte 3004.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    ASSERT_FALSE(platform::image::read_info(jpeg.data(), 2048)) << "the header is not in the first 2048 bytes";
    const auto info = platform::image::read_info(jpeg.data(), jpeg.size());
    ASSERT_TRUE(info);
    std::ofstream(program_ / "bmp/effect/long.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    EXPECT_EQ(GetEffectImageFormat(path_of("long.jpg").c_str()), EffectImageFormatFor(back_buffer, info->format));

    // This file exists but cannot be decoded, while the next name has no file at all; both give
    // unknown.
    std::ofstream(program_ / "bmp/effect/broken.png", std::ios::binary) << "not a picture";
    EXPECT_EQ(GetEffectImageFormat(path_of("broken.png").c_str()), fmt::unknown);
    EXPECT_EQ(GetEffectImageFormat(path_of("nowhere.png").c_str()), fmt::unknown);
}

}  // namespace
