// Textures: formats as they draw, locks, copies, pictures into surfaces,
// and what a lost device and a reset do to them.
#include <thread>

#include "gpu_test_fixture.h"
#include "platform/image.h"

namespace gpu_test {
namespace {

// Each format is written through a lock and drawn; what comes out is the
// colour the format can hold.
TEST_F(gpu_fixture, TextureFormatsDrawTheirColours) {
    // Both colours are ARGB words. They differ where the format loses something: the green 0x80 of
    // r5g6b5 rounds to 32 of 63 and comes back as 0x82, a format without alpha reads as opaque,
    // and a8 keeps alpha alone with black for the colour.
    struct case_t {
        std::uint32_t format;
        std::uint32_t written, drawn;
    } cases[] = {
        {fmt::a8r8g8b8, 0x80406080, 0x80406080}, {fmt::x8r8g8b8, 0x80406080, 0xff406080},
        {fmt::r5g6b5, 0xffff8000, 0xffff8200},   {fmt::a1r5g5b5, 0x00ff0000, 0x00ff0000},
        {fmt::a4r4g4b4, 0x8844cc00, 0x8844cc00}, {fmt::a8, 0x7f123456, 0x7f000000},
        {fmt::l8, 0x00808080, 0xff808080},       {fmt::a8l8, 0x40c0c0c0, 0x40c0c0c0},
        {fmt::a4l4, 0x88888888, 0x88888888},     {fmt::x1r5g5b5, 0x00ff0000, 0xffff0000},
    };
    for (const case_t& c : cases) {
        auto t = texture(2, 2, {c.written}, c.format);
        ASSERT_TRUE(t) << c.format;
        ASSERT_EQ(device->set_texture(0, t), ok);
        clear(0x00000000);
        // The white vertex colour lets the texel through unchanged. Each texture is one flat
        // colour, so stretching 2 texels over 4 pixels cannot alter the result.
        textured_quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xffffffff);
        EXPECT_TRUE(near_colour(pixel(1, 1), c.drawn, 4)) << format_name(c.format);
    }
}

// Follows one lock at a time through its rules: where the pointer lands, that a second lock or a
// second unlock is refused, and that rectangles and levels outside the texture are refused as
// well.
TEST_F(gpu_fixture, LockedRectanglesUsePitchAndOffsets) {
    std::shared_ptr<texture_t> t;
    ASSERT_EQ(device->create_texture(8, 4, 1, 0, fmt::r5g6b5, pool::managed, t), ok);
    locked_rect_t all;
    ASSERT_EQ(t->lock_rect(0, all, nullptr, 0), ok);
    // 8 pixels of 2 bytes.
    EXPECT_EQ(all.pitch, 16);
    std::memset(all.bits, 0, 16 * 4);
    ASSERT_EQ(t->unlock_rect(0), ok);
    // Left, top, right, bottom. The lock should point at column 2 of row 1, which is one pitch of
    // 16 plus 2 pixels of 2 bytes, 20 bytes from the start.
    const rect_t r{2, 1, 4, 3};
    locked_rect_t part;
    ASSERT_EQ(t->lock_rect(0, part, &r, 0), ok);
    // all.bits comes from a lock that has ended and serves only as an address here, so the texture
    // must give the same memory to both locks.
    EXPECT_EQ(static_cast<std::uint8_t*>(part.bits) - static_cast<std::uint8_t*>(all.bits), 16 + 4);
    EXPECT_EQ(t->lock_rect(0, part, &r, 0), invalid_call);  // already locked
    ASSERT_EQ(t->unlock_rect(0), ok);
    EXPECT_EQ(t->unlock_rect(0), invalid_call);
    // The right edge 9 lies past the width of 8, though the left edge is inside.
    const rect_t outside{6, 0, 9, 1};
    EXPECT_EQ(t->lock_rect(0, part, &outside, 0), invalid_call);
    EXPECT_EQ(t->lock_rect(1, part, nullptr, 0), invalid_call);  // one level only
}

TEST_F(gpu_fixture, MipLevelsAreSampledBySize) {
    std::shared_ptr<texture_t> t;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 pixels, hence the four levels
    // below.
    ASSERT_EQ(device->create_texture(8, 8, 0, 0, fmt::a8r8g8b8, pool::managed, t), ok);
    ASSERT_EQ(t->level_count(), 4u);
    // A different colour for each level, so that the drawn colour tells which level was sampled.
    const std::uint32_t colours[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    for (std::uint32_t level = 0; level < 4; ++level) {
        surface_desc_t d;
        ASSERT_EQ(t->level_desc(level, d), ok);
        EXPECT_EQ(d.width, 8u >> level);
        locked_rect_t l;
        ASSERT_EQ(t->lock_rect(level, l, nullptr, 0), ok);
        for (std::uint32_t y = 0; y < d.height; ++y)
            for (std::uint32_t x = 0; x < d.width; ++x)
                std::memcpy(static_cast<std::uint8_t*>(l.bits) + y * l.pitch + x * 4, &colours[level], 4);
        ASSERT_EQ(t->unlock_rect(level), ok);
    }
    ASSERT_EQ(device->set_texture(0, t), ok);
    // Point filtering between levels picks a single one, so the colours are not blended and can be
    // compared exactly.
    device->set_sampler_state(0, samp::mipfilter, texf::point);
    clear(0);
    // That is 4 texels to a pixel, and log2(4) = 2.
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);  // 8 texels over 2 pixels: level 2
    EXPECT_EQ(pixel(0, 0), 0xff0000ffu);
    // Placed on rows 10 to 17, clear of the first quad, so no second clear is needed.
    textured_quad(-0.5f, 9.5f, 7.5f, 17.5f, 0xffffffff);  // one to one: level 0
    EXPECT_EQ(pixel(3, 13), 0xffff0000u);
}

TEST_F(gpu_fixture, CubeTextureFacesAreSampledByDirection) {
    std::shared_ptr<texture_t> cube;
    ASSERT_EQ(device->create_cube_texture(2, 1, 0, fmt::a8r8g8b8, pool::managed, cube), ok);
    ASSERT_TRUE(cube->is_cube());
    // In face order: +x, -x, +y, -y, +z, -z. The directions in dirs below keep the same order, so
    // one index serves both.
    const std::uint32_t colours[6] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00, 0xff00ffff, 0xffff00ff};
    for (std::uint32_t face = 0; face < 6; ++face) {
        locked_rect_t l;
        ASSERT_EQ(cube->lock_rect(face, 0, l, nullptr, 0), ok);
        // i / 2 is the row and i % 2 the column, so i = 3 lands at one pitch plus 4 bytes.
        for (int i = 0; i < 4; ++i) std::memcpy(static_cast<std::uint8_t*>(l.bits) + (i / 2) * l.pitch + (i % 2) * 4, &colours[face], 4);
        ASSERT_EQ(cube->unlock_rect(face, 0), ok);
    }
    // Like the fixture's textured vertex but with three texture coordinates, which
    // texcoordsize3(0) announces. Without that flag the layout would not match the 32-byte stride.
    struct v_t {
        float x, y, z, rhw;
        std::uint32_t c;
        float u, v, w;
    };
    ASSERT_EQ(device->set_texture(0, cube), ok);
    ASSERT_EQ(device->set_fvf(fvf::xyzrhw | fvf::diffuse | fvf::tex1 | fvf::texcoordsize3(0)), ok);
    // The component of largest magnitude chooses the face. The other two are 0.1, which keeps the
    // choice clear of any tie.
    const float dirs[6][3] = {{1, 0.1f, 0.1f}, {-1, 0.1f, 0.1f}, {0.1f, 1, 0.1f}, {0.1f, -1, 0.1f}, {0.1f, 0.1f, 1}, {0.1f, 0.1f, -1}};
    for (int face = 0; face < 6; ++face) {
        const float* d = dirs[face];
        // All four corners carry the same direction, so the whole quad samples a single spot of
        // one face.
        const v_t v[4] = {{-0.5f, -0.5f, 0, 1, 0xffffffff, d[0], d[1], d[2]}, {3.5f, -0.5f, 0, 1, 0xffffffff, d[0], d[1], d[2]},
                          {-0.5f, 3.5f, 0, 1, 0xffffffff, d[0], d[1], d[2]}, {3.5f, 3.5f, 0, 1, 0xffffffff, d[0], d[1], d[2]}};
        clear(0);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
        EXPECT_EQ(pixel(1, 1), colours[face]) << "face " << face;
    }
}

// Managed content survives a reset; default-pool textures come back empty
// for their owner to fill, and the back buffer takes the new size.
TEST_F(gpu_fixture, ResetKeepsManagedContentAndRemakesDefaultPool) {
    // Four different pixels, so that the checks after the reset can tell rows and columns apart.
    auto managed = texture(2, 2, {0xff112233, 0xff445566, 0xff778899, 0xffaabbcc});
    auto in_default = texture(2, 2, {0xffabcdef}, fmt::a8r8g8b8, pool::default_);
    ASSERT_TRUE(managed && in_default);
    ASSERT_EQ(device->set_texture(0, managed), ok);
    clear(0);
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);  // both now live in OpenGL
    ASSERT_EQ(device->set_texture(0, in_default), ok);
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);
    ASSERT_EQ(pixel(0, 0), 0xffabcdefu);
    // Moved away from its default of 1, so that the check after the reset shows the state being
    // restored.
    ASSERT_EQ(device->set_render_state(rs::lighting, 0), ok);

    // Loss has two stages. While the device is lost even reset() is refused; once it is ready,
    // test_cooperative_level() answers device_not_reset and a reset can succeed.
    device->simulate_loss(device_t::loss_t::lost);
    EXPECT_EQ(device->test_cooperative_level(), device_lost);
    EXPECT_EQ(device->present(), device_lost);
    EXPECT_EQ(device->reset(nullptr), device_lost);
    device->simulate_loss(device_t::loss_t::ready_for_reset);
    EXPECT_EQ(device->test_cooperative_level(), device_not_reset);
    // Starts from the current parameters and changes only the size, so the lockable back buffer
    // flag is kept for the reads below.
    present_parameters_t p = device->present_parameters();
    p.back_buffer_width = 32;
    p.back_buffer_height = 16;
    ASSERT_EQ(device->reset(&p), ok);
    EXPECT_EQ(device->test_cooperative_level(), ok);

    // Fetched after the reset, so this is the surface with the new size.
    std::shared_ptr<surface_t> bb;
    ASSERT_EQ(device->get_back_buffer(0, bb), ok);
    EXPECT_EQ(bb->desc().width, 32u);
    std::uint32_t lighting = 0;
    device->get_render_state(rs::lighting, lighting);
    EXPECT_EQ(lighting, 1u);  // states are back at their defaults
    std::shared_ptr<texture_t> bound;
    device->get_texture(0, bound);
    EXPECT_FALSE(bound);

    locked_rect_t l;
    ASSERT_EQ(managed->lock_rect(0, l, nullptr, lock::readonly), ok);
    std::uint32_t px[2];
    // One pitch in is the second row, and 8 bytes are its two pixels.
    std::memcpy(px, static_cast<std::uint8_t*>(l.bits) + l.pitch, 8);
    managed->unlock_rect(0);
    EXPECT_EQ(px[0], 0xff778899u);
    EXPECT_EQ(px[1], 0xffaabbccu);
    ASSERT_EQ(in_default->lock_rect(0, l, nullptr, lock::readonly), ok);
    // Only the first pixel is copied; px[1] still holds the managed texture's value.
    std::memcpy(px, l.bits, 4);
    in_default->unlock_rect(0);
    EXPECT_EQ(px[0], 0u);  // content lost with the reset
    // Both draw again: the managed one as before.
    ASSERT_EQ(device->set_texture(0, managed), ok);
    clear(0);
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);
    // Read through bb and not pixel(), which counts 64 pixels to a row while this buffer is 32
    // wide.
    ASSERT_EQ(bb->lock_rect(l, nullptr, lock::readonly), ok);
    std::memcpy(px, l.bits, 4);
    bb->unlock_rect();
    EXPECT_EQ(px[0], 0xff112233u);
}

TEST_F(gpu_fixture, LostDeviceDrawsNothingAndSaysSo) {
    // Opaque black, so that a white quad drawn by mistake would show.
    clear(0xff000000);
    device->simulate_loss(device_t::loss_t::lost);
    // A lost device still checks its arguments: a draw with no primitives and no vertices is
    // refused, while the valid one below returns ok.
    EXPECT_EQ(device->draw_primitive_up(pt::trianglelist, 0, nullptr, 20), invalid_call);
    quad(-0.5f, -0.5f, 9.5f, 9.5f, 0xffffffff);  // accepted, drawn nowhere
    // The loss is lifted without a reset, so the back buffer still holds the clear from before it.
    device->simulate_loss(device_t::loss_t::none);
    EXPECT_EQ(pixel(1, 1), 0xff000000u);
}

TEST_F(gpu_fixture, UpdateTextureAndSurfaceCopyFromSystemMemory) {
    auto source = texture(4, 4, {0xff204080}, fmt::a8r8g8b8, pool::systemmem);
    std::shared_ptr<texture_t> target;
    ASSERT_EQ(device->create_texture(4, 4, 1, 0, fmt::a8r8g8b8, pool::default_, target), ok);
    EXPECT_EQ(device->set_texture(0, source), invalid_call);  // system memory is not drawn
    // Works only from system memory to the default pool; the opposite direction is tried below and
    // refused.
    ASSERT_EQ(device->update_texture(*source, *target), ok);
    ASSERT_EQ(device->set_texture(0, target), ok);
    clear(0);
    textured_quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xffffffff);
    EXPECT_EQ(pixel(2, 2), 0xff204080u);
    EXPECT_EQ(device->update_texture(*target, *source), invalid_call);
    // UpdateSurface of a rectangle to a point.
    std::shared_ptr<surface_t> plain, src_level, dst_level;
    ASSERT_EQ(device->create_offscreen_plain_surface(2, 2, fmt::a8r8g8b8, pool::systemmem, plain), ok);
    locked_rect_t l;
    ASSERT_EQ(plain->lock_rect(l, nullptr, 0), ok);
    const std::uint32_t red = 0xffff0000;
    for (int i = 0; i < 4; ++i) std::memcpy(static_cast<std::uint8_t*>(l.bits) + (i / 2) * l.pitch + (i % 2) * 4, &red, 4);
    plain->unlock_rect();
    ASSERT_EQ(target->surface_level(0, dst_level), ok);
    // The first texel of the red surface goes to the last texel of the target.
    const rect_t one{0, 0, 1, 1}, at{3, 3, 4, 4};
    ASSERT_EQ(device->update_surface(*plain, &one, *dst_level, &at), ok);
    // The target is still bound, so this draw must pick up the texel changed since the last one.
    // The neighbour at 2,2 shows that nothing else was overwritten.
    textured_quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xffffffff);
    EXPECT_EQ(pixel(3, 3), 0xffff0000u);
    EXPECT_EQ(pixel(2, 2), 0xff204080u);
}

// A DXT1 block made by hand: two end colours and a pattern of indices.
TEST_F(gpu_fixture, Dxt1TexturesAreDecodedForDrawing) {
    std::shared_ptr<texture_t> t;
    ASSERT_EQ(device->create_texture(4, 4, 1, 0, fmt::dxt1, pool::managed, t), ok);
    locked_rect_t l;
    ASSERT_EQ(t->lock_rect(0, l, nullptr, 0), ok);
    // Pitch counts a row of blocks: 4 pixels are one block of 8 bytes.
    EXPECT_EQ(l.pitch, 8);
    // c0 = red (0xf800) > c1 = blue (0x001f): four colours. Row 0 all c0,
    // row 1 all c1, rows 2 and 3 the two thirds.
    const std::uint8_t block[8] = {0x00, 0xf8, 0x1f, 0x00, 0x00, 0x55, 0xaa, 0xff};
    std::memcpy(l.bits, block, 8);
    ASSERT_EQ(t->unlock_rect(0), ok);
    ASSERT_EQ(device->set_texture(0, t), ok);
    clear(0);
    textured_quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xffffffff);
    EXPECT_EQ(pixel(0, 0), 0xffff0000u);
    EXPECT_EQ(pixel(0, 1), 0xff0000ffu);
    // Two thirds red and one third blue: 255 * 2 / 3 = 170 (0xaa) and 255 / 3 = 85 (0x55). The
    // next row has the shares swapped.
    EXPECT_TRUE(near_colour(pixel(0, 2), 0xffaa0055, 1));
    EXPECT_TRUE(near_colour(pixel(0, 3), 0xff5500aa, 1));
}

// Pictures into textures with the resizing filters.
TEST_F(gpu_fixture, PicturesLoadWithTheirFilter) {
    auto picture = platform::image::picture_t::make(4, 2, fmt::a8r8g8b8);
    // Columns alternate black and white, so halving the width either mixes the two or has to
    // choose one.
    const std::uint32_t px[8] = {0xff000000, 0xffffffff, 0xff000000, 0xffffffff, 0xff000000, 0xffffffff, 0xff000000, 0xffffffff};
    std::memcpy(picture.pixels.data(), px, sizeof px);
    std::shared_ptr<texture_t> halved;
    ASSERT_EQ(create_texture_from_picture(*device, picture, 2, 1, 1, 0, fmt::a8r8g8b8, pool::managed, load::filter_linear,
                                          load::filter_box, 0, halved),
              ok);
    std::shared_ptr<surface_t> level;
    ASSERT_EQ(halved->surface_level(0, level), ok);
    platform::image::picture_t back;
    ASSERT_EQ(read_surface(*level, nullptr, back), ok);
    std::uint32_t got[2];
    std::memcpy(got, back.pixels.data(), 8);
    // Each target pixel covers 2 by 2 source pixels, two black and two white: 510 / 4 = 127.5,
    // hence the tolerance of 1.
    EXPECT_TRUE(near_colour(got[0], 0xff808080, 1));  // black and white averaged
    std::shared_ptr<texture_t> pointed;
    ASSERT_EQ(create_texture_from_picture(*device, picture, 2, 1, 1, 0, fmt::a8r8g8b8, pool::managed, load::filter_point,
                                          load::filter_box, 0, pointed),
              ok);
    ASSERT_EQ(pointed->surface_level(0, level), ok);
    ASSERT_EQ(read_surface(*level, nullptr, back), ok);
    std::memcpy(got, back.pixels.data(), 8);
    // Point filtering takes one source pixel unmixed. Which one is left open, but grey would be
    // wrong.
    EXPECT_TRUE(got[0] == 0xff000000u || got[0] == 0xffffffffu);
    // Full chain, colour key to transparent black, and format conversion.
    std::shared_ptr<texture_t> chain;
    // The default sizes give the picture's own 4 by 2 and a full chain: 4 by 2, 2 by 1, 1 by 1.
    // Opaque black is the colour key.
    ASSERT_EQ(create_texture_from_picture(*device, picture, load::default_size, load::default_size, load::default_size, 0,
                                          fmt::a4r4g4b4, pool::managed, load::filter_none, load::filter_box, 0xff000000, chain),
              ok);
    EXPECT_EQ(chain->level_count(), 3u);
    EXPECT_EQ(chain->format(), fmt::a4r4g4b4);
    ASSERT_EQ(chain->surface_level(0, level), ok);
    ASSERT_EQ(read_surface(*level, nullptr, back), ok);
    std::memcpy(got, back.pixels.data(), 8);
    // The first pixel matched the key and lost its alpha too. The white one beside it is
    // untouched, and 15 in four bits reads back as exactly 255.
    EXPECT_EQ(got[0], 0x00000000u);
    EXPECT_EQ(got[1], 0xffffffffu);
}

// Loads run on worker threads: a texture made and filled there is sent to
// OpenGL at its first use on the main thread.
TEST_F(gpu_fixture, TexturesMadeOnAnotherThreadDraw) {
    std::shared_ptr<texture_t> t;
    // A failed ASSERT in here leaves only the lambda, which is why the main thread checks the
    // texture again after the join.
    std::thread worker([&] {
        ASSERT_EQ(device->create_texture(2, 2, 1, 0, fmt::a8r8g8b8, pool::managed, t), ok);
        locked_rect_t l;
        ASSERT_EQ(t->lock_rect(0, l, nullptr, 0), ok);
        const std::uint32_t c = 0xff336699;
        for (int i = 0; i < 4; ++i) std::memcpy(static_cast<std::uint8_t*>(l.bits) + (i / 2) * l.pitch + (i % 2) * 4, &c, 4);
        ASSERT_EQ(t->unlock_rect(0), ok);
    });
    // The worker writes t by reference, so t must not be read before this.
    worker.join();
    ASSERT_TRUE(t);
    ASSERT_EQ(device->set_texture(0, t), ok);
    clear(0);
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);
    EXPECT_EQ(pixel(1, 1), 0xff336699u);
}

// A picture the device cannot take gives an error and no texture, never an
// empty one.
TEST_F(gpu_fixture, PictureThatCannotBeMadeLeavesNoTexture) {
    auto paletted = platform::image::picture_t::make(4, 4, fmt::p8);
    // Starts null and is passed to all three calls, so each check also shows that the failed call
    // stored nothing.
    std::shared_ptr<texture_t> t;
    EXPECT_EQ(create_texture_from_picture(*device, paletted, 0, 0, 1, 0, 0, pool::managed, load::filter_none,
                                          load::filter_box, 0, t),
              invalid_call);
    EXPECT_FALSE(t);
    platform::image::picture_t empty;
    EXPECT_EQ(create_texture_from_picture(*device, empty, 0, 0, 1, 0, 0, pool::managed, load::filter_none,
                                          load::filter_box, 0, t),
              invalid_call);
    EXPECT_FALSE(t);
    // The picture itself is only 4 by 4; it is the requested width, one past the device's limit,
    // that must be refused.
    auto big = platform::image::picture_t::make(4, 4, fmt::a8r8g8b8);
    EXPECT_EQ(create_texture_from_picture(*device, big, device->caps().max_texture_width + 1, 4, 1, 0, 0, pool::managed,
                                          load::filter_none, load::filter_box, 0, t),
              invalid_call);
    EXPECT_FALSE(t);
}

}  // namespace
}  // namespace gpu_test
