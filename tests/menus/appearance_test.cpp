/*
 * Checks the menu appearances from plain arithmetic up to pixels read back from the back buffer.
 * The first tests need no device: they cover rounding, vertex colours, cached placement matrices,
 * serial numbers and dirty flags. The fixture tests write small pictures into a temporary program
 * folder, load them as textures and inspect insets, vertices and the drawn result. Several checks
 * depend on state that outlives one call, namely the live appearance count, the texture cache and
 * the global load divisor, so statement order within a test matters. Fields written directly do
 * not pass through the setters, so those tests set dirty or call Rebuild themselves.
 */
#include "ui/menu/appearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <set>
#include <vector>

#include "files/file_names.h"
#include "files/pak_archive.h"
#include "graphics/program_folder_fixture.h"

namespace gpu = platform::gpu;
using menu2::CStandardFrameAppearance;
using menu2::SPlacement;

namespace {

// The two results differ by half a pixel, in a direction that depends on the sign: zero and
// positive integers lose a half, negative ones gain it. So 2.5 rounds to 3 and snaps to 2.5, while
// -2.4 rounds to -2 and snaps to -1.5. NaN counts as 0 and values beyond the integer range
// saturate. 0.49999997 gives 1 because adding 0.5 in single precision already yields 1.
TEST(AppearanceRounding, HalvesGoAwayFromZeroAndSnapLandsOnPixelEdges) {
    struct row_t {
        float x;
        std::int32_t rounded;
        float snapped;
    } rows[] = {
        {0.0f, 0, -0.5f},          {0.5f, 1, 0.5f},   {-0.5f, -1, -0.5f},   {1.49f, 1, 0.5f},
        {-1.5f, -2, -1.5f},        {2.5f, 3, 2.5f},   {-2.4f, -2, -1.5f},   {0.49999997f, 1, 0.5f},
        {std::nanf(""), 0, -0.5f}, {3e9f, INT32_MAX, float(INT32_MAX) - 0.5f},
    };
    for (const row_t& r : rows) {
        EXPECT_EQ(menu2::RoundHalfAway(r.x), r.rounded) << r.x;
        EXPECT_EQ(menu2::Snap(r.x), r.snapped) << r.x;
    }
    const auto p = menu2::RoundPointHalfAway({-0.5f, 1.5f});
    EXPECT_EQ(p.x, -1.0f);
    EXPECT_EQ(p.y, 2.0f);
}

// The colour stays white and only the top byte varies. 0.5 x 255 = 127.5 rounds up to 128 (0x80),
// and 0.998 x 255 = 254.49 rounds down to 254 (0xFE). NaN ends up fully transparent.
TEST(AppearanceVertexAlpha, ClampsAndRoundsTheAlphaByte) {
    const std::pair<float, std::uint32_t> rows[] = {
        {-1.0f, 0x00FFFFFFu}, {0.0f, 0x00FFFFFFu}, {0.5f, 0x80FFFFFFu}, {0.998f, 0xFEFFFFFFu},
        {1.0f, 0xFFFFFFFFu},  {2.0f, 0xFFFFFFFFu}, {std::nanf(""), 0x00FFFFFFu},
    };
    for (const auto& [alpha, colour] : rows) EXPECT_EQ(menu2::VertexAlphaColor(alpha), colour) << alpha;
}

TEST(AppearancePlacement, BuildsScaleThenTranslationAndCachesUntilCleared) {
    SPlacement p;
    // A fresh placement points at one identity matrix shared by address, so an unmoved placement
    // needs no matrix of its own.
    EXPECT_EQ(p.GetMatrix(), &menu2::SharedIdentity());
    const auto same = p.TransformRect({-3, 4}, {10, 20});
    EXPECT_EQ(same.left, -3);
    EXPECT_EQ(same.bottom, 24);

    // A null pointer is the request to build: the next GetMatrix fills the placement's own matrix
    // from x, y and scale and points at it.
    p.x = 10, p.y = 20, p.scale = 2, p.matrix_pointer = nullptr;
    EXPECT_EQ(p.GetMatrix(), &p.matrix);
    const auto r = p.TransformRect({1, 1}, {3, -4});
    // Scaled about the origin, then moved; corners keep their order.
    EXPECT_EQ(r.left, 12);
    // The second argument is a size, not a corner. Vertically, 1 x 2 + 20 = 22 and (1 - 4) x 2 +
    // 20 = 14, so a negative height leaves bottom above top instead of being swapped.
    EXPECT_EQ(r.top, 22);
    EXPECT_EQ(r.right, 18);
    EXPECT_EQ(r.bottom, 14);

    // A change without clearing the pointer is not seen: the owner clears it.
    p.x = 100;
    EXPECT_EQ(p.TransformRect({0, 0}, {0, 0}).left, 10);

    // A copy keeps its own matrix, valid after the original is gone.
    auto original = std::make_unique<SPlacement>(p);
    // The pointer has to be redirected to the copy's matrix, since a plain memberwise copy would
    // point into the freed original. The cached contents travel along: x is 100 by now, yet the
    // copy still transforms with the old 10.
    const SPlacement copy(*original);
    original.reset();
    EXPECT_EQ(copy.GetMatrix(), &copy.matrix);
    EXPECT_EQ(copy.TransformRect({0, 0}, {0, 0}).left, 10);
}

// A frame without pictures: the setters and the serials need no device.
std::shared_ptr<CStandardFrameAppearance> bare_frame(float w, float h) {
    return std::make_shared<CStandardFrameAppearance>(nullptr, nullptr, nullptr, nullptr, w, h);
}

TEST(AppearanceBase, SerialsStartAgainAfterTheLastAppearance) {
    // The serials below are exact only if nothing created earlier in the process is still alive,
    // so the test stops here otherwise.
    ASSERT_EQ(menu2::CAppearance::LiveCount(), 0);
    auto a = bare_frame(1, 1), b = bare_frame(1, 1);
    EXPECT_EQ(a->serial, 1);
    EXPECT_EQ(b->serial, 2);
    a.reset();
    // The temporary dies at the end of this statement, which leaves b as the only live appearance
    // before its reset.
    EXPECT_EQ(bare_frame(1, 1)->serial, 3);  // b still lives
    b.reset();
    EXPECT_EQ(menu2::CAppearance::LiveCount(), 0);
    EXPECT_EQ(bare_frame(1, 1)->serial, 1);
}

TEST(AppearanceFrame, SettersMarkDirtyOnlyOnAChange) {
    auto f = bare_frame(10, 20);
    f->dirty = false;
    f->SetSize(10, 20);
    EXPECT_FALSE(f->dirty);
    f->SetSize(10, 21);
    EXPECT_TRUE(f->dirty);
    EXPECT_EQ(f->height, 21);
    f->dirty = false;
    f->SetSize(10, 21);
    EXPECT_FALSE(f->dirty);

    // NaN never equals itself, so it counts as a change every time.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first call only stores the NaN. The flag is cleared after it, so the second call is
    // tested with an equal-looking value already in place.
    f->SetSize(nan, 21);
    f->dirty = false;
    f->SetSize(nan, 21);
    EXPECT_TRUE(f->dirty);

    f->dirty = false;
    // Setting the values already held must be silent; this also fixes 1 as the alpha a new frame
    // starts with.
    f->SetScale(f->scale);
    f->SetAlpha(1.0f);
    EXPECT_FALSE(f->dirty);
    f->SetAlpha(0.5f);
    EXPECT_TRUE(f->dirty);
    EXPECT_EQ(f->alpha, 0.5f);
}

// A program folder of the test's own: pictures in "bmp", tables in "data".
class AppearanceTest : public ProgramFolderTest {
protected:
    void picture(const std::string& name, std::uint32_t w, std::uint32_t h,
                 const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& colour) {
        // The picture is first written by the base fixture and then copied to the folder that the
        // image loader reads. Overwriting lets a test reuse a name with other contents.
        const std::u16string path = write_picture(name + ".png", w, h, colour);
        std::filesystem::copy_file(platform::text::utf16_to_utf8(path), program_ / "bmp" / (name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void solid(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
        picture(name, w, h, [colour](std::uint32_t, std::uint32_t) { return colour; });
    }
    menu2::texture_ptr load(const std::string& name) {
        const std::u16string wide = platform::text::utf8_to_utf16(name);
        // The loader hands back a raw pointer, which is wrapped at once so that the texture has a
        // holder. A failed load stays null for the caller to assert on.
        graphics::D3DTexture* t = menu2::LoadFrameImage(wide.c_str());
        return t ? graphics::TakeTexture(t) : nullptr;
    }

};

TEST_F(AppearanceTest, MainFrameTableTakesExactly64Bytes) {
    for (std::size_t size : {std::size_t(63), std::size_t(64), std::size_t(65)}) {
        std::vector<std::uint8_t> bytes(size);
        // Only the lowest byte of each four is set, so read as little-endian 32-bit integers the
        // table holds 1 to 16. The sizes 63 and 65 catch both a short file and one with a byte too
        // many.
        for (std::size_t i = 0; i < size; i += 4) bytes[i] = static_cast<std::uint8_t>(i / 4 + 1);
        std::ofstream(program_ / "data" / "mainFrame.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
        const menu2::main_frame_table_t table = menu2::LoadMainFrameTable();
        // The log is searched as a whole and still holds the earlier rounds, so the actual size in
        // the message is what ties it to this round.
        const std::string message = "error: mainFrame size error. 64 != " + std::to_string(size);
        if (size == 64) {
            for (int i = 0; i < 16; ++i) EXPECT_EQ(table[i], i + 1);
            EXPECT_EQ(log_utf8().find("mainFrame size error. 64 != 64"), std::string::npos);
        } else {
            EXPECT_NE(log_utf8().find(message), std::string::npos) << size;
            EXPECT_EQ(table, menu2::main_frame_table_t{}) << size;
        }
    }
    // A missing file gives the same all-zero table as a file of the wrong size.
    std::filesystem::remove(program_ / "data" / "mainFrame.dat");
    EXPECT_EQ(menu2::LoadMainFrameTable(), menu2::main_frame_table_t{});
}

// With a table, left = table[0] - table[2] - 1 and right = table[0] - table[4], and likewise top
// and bottom from entries 1, 3 and 5: 10 - 1 - 1 = 8 and 10 - 3 = 7. Scale multiplies the entries
// but not the final 1, so at scale 2 left is 20 - 2 - 1 = 17. A zero table falls back to half the
// corner picture, or for the width half the side picture. An override of 0 is a real value,
// distinct from unset.
TEST_F(AppearanceTest, InsetsFromTableOverridesAndPictures) {
    solid("corners", 64, 64, 0xFF808080u);
    solid("sides", 20, 8, 0xFF808080u);
    const auto corners = load("corners"), sides = load("sides");
    menu2::main_frame_table_t zeros{}, table{};
    table[0] = 10, table[1] = 12, table[2] = 1, table[3] = 2, table[4] = 3, table[5] = 4;

    struct row_t {
        const char* what;
        const menu2::main_frame_table_t* table;
        bool with_corners, with_sides;
        float scale;
        std::int32_t border_width, margin_right;
        menu2::CStandardFrameAppearance::insets_t expected;
    } rows[] = {
        {"zeros, 64x64 corners", &zeros, true, true, 1.0f, menu2::unset, menu2::unset, {31, 31, 32, 32}},
        {"zeros, sides only: width from sides", &zeros, false, true, 1.0f, menu2::unset, menu2::unset, {9, -1, 10, 0}},
        {"no pictures", &zeros, false, false, 1.0f, menu2::unset, menu2::unset, {-1, -1, 0, 0}},
        {"table", &table, true, true, 1.0f, menu2::unset, menu2::unset, {8, 9, 7, 8}},
        {"table at scale 2", &table, true, true, 2.0f, menu2::unset, menu2::unset, {17, 19, 14, 16}},
        {"overrides", &table, true, true, 1.0f, 6, 0, {4, 9, 6, 8}},
    };
    for (const row_t& r : rows) {
        auto f = std::make_shared<CStandardFrameAppearance>(nullptr, r.with_sides ? sides : nullptr, nullptr,
                                                            r.with_corners ? corners : nullptr, 0.0f, 0.0f);
        // The frame keeps a pointer into the table, so the table must outlive the frame's use of
        // it.
        f->main_frame = r.table->data();
        f->SetScale(r.scale);
        f->border_width = r.border_width;
        f->margin_right = r.margin_right;
        const auto in = f->GetInsets();
        EXPECT_EQ(in.left, r.expected.left) << r.what;
        EXPECT_EQ(in.top, r.expected.top) << r.what;
        EXPECT_EQ(in.right, r.expected.right) << r.what;
        EXPECT_EQ(in.bottom, r.expected.bottom) << r.what;
    }
}

TEST_F(AppearanceTest, ZeroSizedFrameKeepsCornersAndCentreOnly) {
    solid("c", 8, 8, 0xFF808080u);
    const auto pic = load("c");
    menu2::main_frame_table_t zeros{};
    CStandardFrameAppearance f(pic, pic, pic, pic, 0, 0);
    f.main_frame = zeros.data();
    f.SetScale(1.0f);
    // Called directly, so the geometry can be examined without drawing a scene.
    f.Rebuild();
    EXPECT_EQ(f.sides.count, 0);
    EXPECT_EQ(f.top_bottom.count, 0);
    ASSERT_EQ(f.corners.count, 4);
    ASSERT_EQ(f.centre.count, 1);  // insets (3, 3, 4, 4) add up to 7 each way
    // Top-left corner ends at the origin, bottom-right starts there.
    EXPECT_EQ(f.corners.corners[0].x, -3.5f);
    // The pieces are half the 8-pixel picture, 4 by 4. The left edge -4 snaps to -3.5, and 4
    // pixels further is 0.5. Four points belong to each piece, so index 12 begins the fourth one.
    EXPECT_EQ(f.corners.corners[2].x, 0.5f);
    EXPECT_EQ(f.corners.corners[12].x, -0.5f);
    EXPECT_EQ(f.corners.corners[14].y, 3.5f);
    // The left inset of 3 snaps from -3 to -2.5, and the 3 + 4 = 7 pixels of width lead to 4.5.
    EXPECT_EQ(f.centre.corners[0].x, -2.5f);
    EXPECT_EQ(f.centre.corners[2].x, 4.5f);

    // Insets that cancel out leave no centre.
    f.margin_left = f.margin_right = f.margin_top = f.margin_bottom = 4;
    // Left and top become 4 - 4 - 1 = -1, right and bottom 4 - 4 = 0, so the centre's extent is -1
    // and it is dropped. The corners do not depend on the margins.
    f.Rebuild();
    EXPECT_EQ(f.centre.count, 0);
    EXPECT_EQ(f.corners.count, 4);
}

TEST_F(AppearanceTest, SetImageTakesTheWholePictureAndDrawsItPixelExact) {
    solid("image", 100, 50, 0xFF20C040u);
    menu2::CImageAppearance image;
    ASSERT_TRUE(image.SetImage(load("image")));
    EXPECT_TRUE(image.whole_image);
    EXPECT_EQ(image.source.right, 100);
    EXPECT_EQ(image.source.bottom, 50);
    const graphics::D3DTexture& t = *image.texture;
    // One source pixel's step in texture coordinates. The level may be larger than the picture it
    // holds, so the used share of the width is divided by the 100 pixels.
    EXPECT_FLOAT_EQ(image.texel_u, float(t.content_width) / float(t.level_width) / 100.0f);

    // Fractional positions are rounded before drawing: 10.4 becomes 10 and 19.6 becomes 20. The
    // picture must then cover exactly columns 10 to 109 and rows 20 to 69, which the corner pixels
    // and their outside neighbours below confirm.
    image.x = 10.4f, image.y = 19.6f;
    begin_text_scene();
    SPlacement at;
    image.Render(at);
    device().end_scene();
    EXPECT_FALSE(image.dirty);
    std::uint32_t w = 0;
    const auto px = back_buffer(w);
    auto at_xy = [&](int x, int y) { return px[std::size_t(y) * w + std::size_t(x)]; };
    EXPECT_EQ(at_xy(10, 20), 0xFF20C040u);
    EXPECT_EQ(at_xy(109, 69), 0xFF20C040u);
    EXPECT_EQ(at_xy(9, 20), 0xFF000000u);
    EXPECT_EQ(at_xy(10, 19), 0xFF000000u);
    EXPECT_EQ(at_xy(110, 69), 0xFF000000u);
    EXPECT_EQ(at_xy(109, 70), 0xFF000000u);
}

TEST_F(AppearanceTest, SetImageRefusesWhatHasNoTexelScale) {
    solid("image", 16, 16, 0xFFFFFFFFu);
    menu2::CImageAppearance image;
    const auto good = load("image");
    const menu2::rect_f part{2, 2, 6, 6};
    // A partial source turns whole_image off, so the refusals below have a visible state to reset.
    ASSERT_TRUE(image.SetImage(good, &part));
    EXPECT_FALSE(image.whole_image);

    // No texture: both held references stay, the rest resets.
    EXPECT_FALSE(image.SetImage(nullptr));
    EXPECT_EQ(image.texture, good);
    EXPECT_TRUE(image.device_texture);
    EXPECT_TRUE(image.whole_image);
    EXPECT_EQ(image.source.right, 0);
    EXPECT_EQ(image.texel_u, 1.0f);

    // A texture whose size is 0 would divide by zero: refused, and the
    // device texture let go as for one without a device texture.
    solid("other", 16, 16, 0xFFFFFFFFu);
    const auto empty = load("other");
    empty->level_width = 0;
    // The previous refusal already left 1 here, so another value is needed to show that this
    // refusal resets it too.
    image.texel_u = 7;
    EXPECT_FALSE(image.SetImage(empty));
    EXPECT_EQ(image.texel_u, 1.0f);
    EXPECT_FALSE(image.device_texture);
    EXPECT_EQ(image.texture, good);

    // SetTexture drops both on a refusal.
    image.SetTexture(empty);
    EXPECT_FALSE(image.texture);
    EXPECT_FALSE(image.device_texture);
    image.SetTexture(good);
    EXPECT_EQ(image.texture, good);
    EXPECT_TRUE(image.whole_image);
}

TEST_F(AppearanceTest, FramePicturesAreSharedWeaklyAndLoadedAtFullSize) {
    solid("frame1", 32, 32, 0xFF0000FFu);
    auto a = menu2::GetSharedFrameImage(1), b = menu2::GetSharedFrameImage(1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // A weak reference observes the texture without keeping it alive: if the shared store held a
    // strong one, it would not expire after both resets.
    const std::weak_ptr<graphics::D3DTexture> held = a;
    a.reset();
    b.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(menu2::GetSharedFrameImage(1));
    EXPECT_FALSE(menu2::GetSharedFrameImage(2));  // no such picture
    EXPECT_FALSE(menu2::GetSharedFrameImage(6));
    EXPECT_EQ(menu2::LoadFrameImage(nullptr), nullptr);

    // The divisor is global and would shrink ordinary loads. Frame pictures must ignore it and put
    // the caller's value back afterwards.
    graphics::TextureLoadDivisor() = 2;
    solid("big", 64, 32, 0xFF0000FFu);
    auto big = load("big");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->content_width, 64);
    EXPECT_EQ(graphics::TextureLoadDivisor(), 2u);
    // Zero is not restored as it was but comes back as 1, which also leaves later tests with an
    // undivided size.
    graphics::TextureLoadDivisor() = 0;
    big.reset();
    // Both the last holder and the cache entry are dropped first, so that the next load cannot be
    // answered by the texture from above.
    graphics::ClearTextureCache();
    ASSERT_TRUE(load("big"));
    EXPECT_EQ(graphics::TextureLoadDivisor(), 1u);


    // A prefix fills only the empty outputs.
    solid("pfx0", 8, 8, 0xFF0000FFu);
    solid("pfx2", 8, 8, 0xFF0000FFu);
    menu2::texture_ptr c, s = load("big"), tb, k;
    const auto kept = s;
    // The outputs take the numbers 0 to 3 after the prefix. Pictures 0 and 2 exist, so c and tb
    // are filled; s already has a texture and keeps it, and k stays empty for want of a picture 3.
    CStandardFrameAppearance::LoadFrameImages(c, s, tb, k, u"pfx");
    EXPECT_TRUE(c);
    EXPECT_EQ(s, kept);
    EXPECT_TRUE(tb);
    EXPECT_FALSE(k);
}

// Four pictures of their own colours; the corner picture has one colour
// per quadrant.
class FrameDrawTest : public AppearanceTest {
protected:
    static constexpr std::uint32_t centre_colour = 0xFF303030u, side_colour = 0xFF00A000u,
                                   edge_colour = 0xFF0000A0u;
    static constexpr std::uint32_t quadrant[4] = {0xFFA00000u, 0xFFA0A000u, 0xFFA000A0u, 0xFF00A0A0u};

    void SetUp() override {
        AppearanceTest::SetUp();
        solid("centre", 8, 8, centre_colour);
        solid("side", 16, 16, side_colour);
        solid("edge", 16, 16, edge_colour);
        // Rows choose the pair and columns the member: pixel (20, 3) gives 0 x 2 + 1, the second
        // colour, top right.
        picture("corner", 32, 32, [](std::uint32_t x, std::uint32_t y) { return quadrant[(y / 16) * 2 + x / 16]; });
        frame = std::make_shared<CStandardFrameAppearance>(load("centre"), load("side"), load("edge"),
                                                           load("corner"), 100.0f, 60.0f);
        frame->main_frame = zeros.data();
        frame->SetScale(1.0f);
    }
    // Its textures go before the device does.
    void TearDown() override {
        frame.reset();
        AppearanceTest::TearDown();
    }
    // Renders one whole scene and keeps its pixels, so at() reads the most recent draw only.
    void draw(const SPlacement& at) {
        begin_text_scene();
        frame->Render(at);
        device().end_scene();
        pixels_ = back_buffer(width_);
    }
    std::uint32_t at(int x, int y) const { return pixels_[std::size_t(y) * width_ + std::size_t(x)]; }

    menu2::main_frame_table_t zeros{};
    std::shared_ptr<CStandardFrameAppearance> frame;
    std::vector<std::uint32_t> pixels_;
    std::uint32_t width_ = 0;
};

TEST_F(FrameDrawTest, DrawsNinePiecesAroundTheContentAndPutsTheSamplerBack) {
    auto& d = device();
    // Recognisable states are set before the draw so that the read-back afterwards can tell
    // whether Render restored them.
    d.set_sampler_state(0, gpu::samp::addressu, gpu::taddress::clamp);
    d.set_sampler_state(0, gpu::samp::minfilter, gpu::texf::linear);
    SPlacement p;
    p.x = 200, p.y = 100, p.matrix_pointer = nullptr;
    draw(p);

    // Content (200..299, 100..159); edges 8 pixels thick, corners 16, the
    // centre under all of them out to the insets.
    EXPECT_EQ(at(250, 130), centre_colour);
    // The side picture is 16 wide and each side uses half of it, which gives the 8-pixel strip
    // next to the content.
    EXPECT_EQ(at(195, 130), side_colour);
    EXPECT_EQ(at(300, 130), side_colour);
    EXPECT_EQ(at(250, 95), edge_colour);
    EXPECT_EQ(at(250, 160), edge_colour);
    EXPECT_EQ(at(192, 92), quadrant[0]);
    EXPECT_EQ(at(307, 92), quadrant[1]);
    EXPECT_EQ(at(192, 167), quadrant[2]);
    EXPECT_EQ(at(307, 167), quadrant[3]);
    // The centre's left edge, -15, snaps to -14.5 and lands at 185.5, so 186 is the first pixel
    // covered. Its width of 100 + 31 puts the right edge at 316.5, making 316 the last one. The
    // outer rectangle below reports whole numbers and so starts one pixel earlier, at 185.
    EXPECT_EQ(at(186, 130), centre_colour);
    EXPECT_EQ(at(185, 130), 0xFF000000u);
    EXPECT_EQ(at(316, 130), centre_colour);
    EXPECT_EQ(at(317, 130), 0xFF000000u);

    std::uint32_t v = 0;
    d.get_sampler_state(0, gpu::samp::addressu, v);
    EXPECT_EQ(v, gpu::taddress::clamp);
    d.get_sampler_state(0, gpu::samp::minfilter, v);
    EXPECT_EQ(v, gpu::texf::linear);

    menu2::rect_f outer;
    frame->GetOuterRect(outer, p);
    EXPECT_EQ(outer.left, 185);  // insets (15, 15, 16, 16)
    EXPECT_EQ(outer.right, 316);
    EXPECT_EQ(outer.bottom, 176);
}

TEST_F(FrameDrawTest, EdgesArePointSampledOnlyAtATotalScaleOfOne) {
    // One-texel checks: point sampling shows only black and white, linear
    // filtering greys.
    picture("check", 32, 32, [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    // With the other pieces emptied, only the corners are drawn and no solid colour can be
    // mistaken for a filtered one.
    frame->corners.texture = load("check");
    frame->centre.texture = frame->sides.texture = frame->top_bottom.texture = nullptr;
    frame->dirty = true;
    // Counts pixels whose blue byte is neither 0 nor 255. The black background is not counted, so
    // a nonzero result can come only from blended texels.
    auto greys_in_corner = [&](int x0, int y0, int size) {
        int greys = 0;
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x) {
                const std::uint32_t c = at(x, y) & 0xFFu;
                greys += c != 0 && c != 0xFF;
            }
        return greys;
    };

    // The frame's scale and the placement's cancel out, so a corner is again 16 pixels on screen
    // with one texel per pixel. Neither factor alone would reveal that.
    frame->SetScale(2.0f);
    SPlacement half;
    half.x = 400, half.y = 300, half.scale = 0.5f, half.matrix_pointer = nullptr;
    draw(half);  // 2 × 0.5: point
    EXPECT_EQ(greys_in_corner(400 - 16, 300 - 16, 16), 0);

    // Here the corner is stretched to 32 pixels, so linear filtering has to produce values between
    // neighbouring texels.
    frame->SetScale(1.0f);
    SPlacement twice;
    twice.x = 400, twice.y = 300, twice.scale = 2.0f, twice.matrix_pointer = nullptr;
    draw(twice);  // 1 × 2: linear
    EXPECT_GT(greys_in_corner(400 - 32, 300 - 32, 32), 0);
}

TEST_F(FrameDrawTest, FrameAlphaFadesTheVerticesNotTheOwnersPlacement) {
    frame->SetAlpha(0.5f);
    SPlacement p;
    p.x = 50, p.y = 50, p.matrix_pointer = nullptr;
    draw(p);
    EXPECT_EQ(frame->corners.vertices[0].color, 0x80FFFFFFu);
    EXPECT_EQ(frame->centre.vertices[0].color, 0x80FFFFFFu);
    EXPECT_EQ(p.alpha, 1.0f);
    EXPECT_EQ(p.matrix_pointer, nullptr);  // never built: the copy was drawn
    // Half of the centre's grey over black.
    EXPECT_NEAR(int(at(100, 80) & 0xFFu), 0x30 / 2, 1);
}

TEST_F(FrameDrawTest, BlurredBackgroundDrawsUnderTheCentreUnlessSuppressed) {
    // A fully transparent centre lets whatever lies beneath it reach the back buffer unchanged.
    solid("clear", 8, 8, 0x00000000u);
    frame->centre.texture = load("clear");
    frame->dirty = true;
    SPlacement p;
    p.x = 300, p.y = 200, p.matrix_pointer = nullptr;
    // The frame is reused between calls and keeps its blur object, so the two cases that must not
    // create one have to run before the case that does.
    auto centre_after = [&](bool blurred, bool suppressed) {
        frame->blurred_background = blurred;
        frame->suppress_blur = suppressed;
        begin_text_scene(0xFFFFFFFFu);
        frame->Render(p);
        device().end_scene();
        pixels_ = back_buffer(width_);
        return at(350, 230);
    };
    EXPECT_EQ(centre_after(false, false), 0xFFFFFFFFu);
    EXPECT_FALSE(frame->blur);
    EXPECT_EQ(centre_after(true, true), 0xFFFFFFFFu);
    EXPECT_FALSE(frame->blur);
    // The backdrop is a darkened copy of the white scene.
    EXPECT_LT(centre_after(true, false) & 0xFFu, 0xFFu);
    EXPECT_TRUE(std::dynamic_pointer_cast<menu2::bokeh_t>(frame->blur));
}

}  // namespace
