/*
 * Draws sprites on a graphics device and reads back pixels, render states and computed quads to
 * pin how cells are blended, selected, layered, placed and lit. A shared fixture writes a row of
 * coloured cells to files, loads it as a sprite and starts its animation, and can install a flat
 * camera under which expected pixels can be worked out by hand. The usual path is to load, set the
 * camera, change the sprite's public fields, draw, then examine the back buffer. Camera, lights
 * and the screen rectangle list live outside the sprite, so a test sets those it relies on first.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/settings.h"
#include "graphics/d3d_texture.h"
#include "graphics/sprite.h"
#include "olib/graphics_services.h"
#include "platform/math.h"
#include "sprite_fixture.h"

using namespace graphics;
namespace gpu = platform::gpu;
namespace math = platform::math;
using sprite_fixture::file;

namespace {

// Indexed by a texture's place in the row, so a row can hold at most five kinds. None of them is
// opaque black, which shown() takes to mean that nothing was drawn.
constexpr std::uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu};

class SpriteDrawTest : public SpriteDeviceTest {
protected:
    // One texture per blend kind given, each of its own colour, with a 16 by
    // 16 cell of pattern 1, the cells 20 pixels apart from offset (0, 0).
    std::shared_ptr<ISprite> row_of_kinds(const std::string& name, std::vector<std::int32_t> kinds, bool spx) {
        // The fixture's own texture list is dropped first, so that texture i, cell i and
        // colours[i] belong together.
        sprite_file_t f = file({{"show", "p1"}}, spx);
        f.textures.clear();
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const std::string texture = name + std::to_string(i) + ".png";
            write_texture(texture, 16, 16, colours[i]);
            f.textures.push_back({texture, kinds[i]});
            f.cells.push_back({std::uint16_t(i), 1, 0, 0, 16, 16, std::int16_t(20 * i), 0});
        }
        write_sprite(name, f);
        auto s = CreateSprite(platform::text::utf8_to_utf16(name).c_str(), 1);
        EXPECT_TRUE(s);
        if (s) {
            // The script "p1" makes pattern 1 current, the pattern given to the cells above. A
            // failed load has already been reported by the EXPECT, and the null sprite is returned
            // for the caller's ASSERT_TRUE to stop on.
            EXPECT_TRUE(s->Play("show", sprite_flag::playing, 0));
        }
        return s;
    }

    // World units are screen pixels: world (x, y, z) lands on screen
    // (x, y + 100) at depth z, with one pixel per cell pixel.
    void flat_camera(float y_offset = 100) {
        // The values go straight into the device cache instead of through set_view and
        // set_projection, so the inverse is marked invalid by hand; one left from an earlier
        // camera would not match this matrix.
        auto& cache = orvik::graphic::DeviceCache();
        cache.camera.screen_matrix = math::translation(0, y_offset, 0);
        cache.camera.projection_pixel_scale = 64;
        cache.camera.camera_direction = {0, 0, 1};
        cache.camera.eye = {0, 0, -10};
        cache.camera.inverse_valid = false;
        cache.viewport = {0, 0, 1280, 720, 0, 1};
    }

    // Which cells of a row of_kinds were drawn, seen at their middles.
    std::vector<bool> shown(float x, float y, std::size_t count) {
        // For x = 100 and y = 100 the samples are taken at (108, 108), (128, 108), (148, 108) and
        // so on: the 20 pixel step is the cell spacing, and 8 is half a cell.
        std::uint32_t w = 0;
        const auto frame = back_buffer(w);
        std::vector<bool> out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(frame[std::size_t(y + 8) * w + std::size_t(x + 20 * i + 8)] != 0xFF000000u);
        return out;
    }
};

}  // namespace

// The blend factors are read from the device after a draw, so they are those the last drawn cell
// left behind. That is why each case leaves just one cell in the pattern being played.
TEST_F(SpriteDrawTest, BlendOverrideKeepsAddAndMultiplyAndReplacesTheRest) {
    auto s = row_of_kinds("kinds", {2, 4, 0}, false);
    ASSERT_TRUE(s);
    const struct {
        std::int32_t override_, kind_index;
        std::uint32_t src, dest;
    } cases[] = {
        {3, 0, gpu::blend::srcalpha, gpu::blend::one},           // kind 2 stays 2
        {3, 1, gpu::blend::zero, gpu::blend::invsrccolor},       // kind 4 draws as 3
        {3, 2, gpu::blend::zero, gpu::blend::invsrccolor},       // kind 0 draws as 3
        {5, 1, gpu::blend::zero, gpu::blend::invdestcolor},      // no override: 4
        {1, 2, gpu::blend::srcalpha, gpu::blend::invsrcalpha},   // any other kind
    };
    for (const auto& c : cases) {
        // Only the cell of that texture: its pattern alone.
        for (std::size_t i = 0; i < s->data->cells.size(); ++i) s->data->cells[i].pattern = i == std::size_t(c.kind_index) ? 1 : 2;
        // Set for each case, because the same sprite serves them all and would otherwise keep the
        // override of the case before.
        s->blend_override = c.override_;
        s->Draw(true);
        std::uint32_t src = 0, dest = 0;
        device().get_render_state(gpu::rs::srcblend, src);
        device().get_render_state(gpu::rs::destblend, dest);
        EXPECT_EQ(src, c.src) << c.override_ << " " << c.kind_index;
        EXPECT_EQ(dest, c.dest) << c.override_ << " " << c.kind_index;
    }
}

// The unmirrored bounds follow from the position with its fraction dropped: 100 - 4 = 96 and 50 -
// 16 = 34, then 16 more each way. Mirroring turns the offset round the position, so the right edge
// is 100 + 4 = 104 and the left is 88. Rounding 100.7 up to 101 would move both by one pixel.
TEST_F(SpriteDrawTest, DrawsTheCellsAtThePositionMirroredAndRotated) {
    sprite_file_t f = file({{"show", "p1"}});
    f.cells = {{0, 1, 0, 0, 16, 16, -4, -16}};
    write_texture("cells.png", 16, 16, 0xFFFF0000u);
    write_sprite("Plain", f);
    auto s = CreateSprite(u"Plain", 1);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Play("show", sprite_flag::playing, 0));
    s->position = {100.7f, 50.2f, 0};
    // A filter value set beforehand lets the check at the end of each case tell whether drawing
    // restored the caller's state or left its own.
    device().set_sampler_state(0, gpu::samp::mipfilter, gpu::texf::anisotropic);

    // Each red point lies inside the drawn cell and each black one outside. In the rotated case
    // the cell's middle, 3.3 right of the pivot, swings to 3.3 below it, so the cell covers about
    // x 92.7 to 108.7 and y 37.3 to 53.3. That holds (94, 52) and not (110, 40); a turn the other
    // way would end near y 46.7 and miss the red point.
    const struct {
        std::uint32_t flags;
        float rotation;
        gpu::rect_t bounds;
        int red_x, red_y, black_x, black_y;
    } cases[] = {
        {0, 0, {96, 34, 112, 50}, 110, 40, 94, 40},
        {sprite_flag::mirror_x, 0, {88, 34, 104, 50}, 90, 40, 106, 40},
        // A quarter turn about (position x, the cell's middle) = (100.7, 42);
        // the bounds leave out the rotation.
        {0, std::numbers::pi_v<float> / 2, {96, 34, 112, 50}, 94, 52, 110, 40},
    };
    for (const auto& c : cases) {
        begin_text_scene();
        // The flags are assigned whole, so that mirroring does not carry over into the rotated
        // case.
        s->flags = sprite_flag::playing | c.flags;
        s->rotation = c.rotation;
        s->Draw(true);
        device().end_scene();
        gpu::rect_t r;
        s->GetBounds(r);
        EXPECT_EQ(r, c.bounds) << c.flags;
        // This reads 1 after each of the three draws, so drawn does not add up from one call to
        // the next.
        EXPECT_EQ(s->drawn, 1);
        EXPECT_TRUE(near_argb(pixel(c.red_x, c.red_y), 0xFFFF0000u)) << c.flags;
        EXPECT_TRUE(near_argb(pixel(c.black_x, c.black_y), 0xFF000000u)) << c.flags;
        std::uint32_t mip = 0;
        device().get_sampler_state(0, gpu::samp::mipfilter, mip);
        EXPECT_EQ(mip, gpu::texf::anisotropic) << "put back after each cell";
    }
}

// The selector is compared with the kind after the override. With an override of 1, kinds 0 to 4
// count as 1, 1, 2, 3, 1: selector 1 therefore takes the first, second and last cells, selector 0
// finds none, and 5 takes the whole row.
TEST_F(SpriteDrawTest, Draw3DSelectsCellsByKindAndOverride) {
    auto s = row_of_kinds("select", {0, 1, 2, 3, 4}, true);
    ASSERT_TRUE(s);
    flat_camera();
    s->scale.z = 0;
    s->position = {100, 0, 0.5f};
    s->blend_override = 1;
    s->depth_spacing = 0.01f;  // every layer in the depth range
    // With the depth test off, a missing cell can be put down to the selector and not to its
    // layer.
    device().set_render_state(gpu::rs::zenable, 0);
    const struct {
        std::uint32_t selector;
        std::vector<bool> drawn;
    } cases[] = {
        {1, {true, true, false, false, true}},
        {0, {false, false, false, false, false}},
        {2, {false, false, true, false, false}},
        {3, {false, false, false, true, false}},
        {5, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        begin_text_scene();
        s->Draw3D(c.selector);
        device().end_scene();
        EXPECT_EQ(shown(100, 100, 5), c.drawn) << c.selector;
    }
    // Alpha 0 draws nothing and still counts as drawn.
    s->colour = 0x00FFFFFFu;
    // Cleared so that the 1 expected below can come only from the transparent draw.
    s->drawn = 0;
    begin_text_scene();
    s->Draw3D(5);
    device().end_scene();
    EXPECT_EQ(shown(100, 100, 5), std::vector<bool>(5, false));
    EXPECT_EQ(s->drawn, 1);
}

// The three cells have depths 0.5, 0.325 and 0.15. The first pass draws them all with selector 5.
// The second selects kind 0 alone, which leaves out the two cells of kind 2; the third must still
// take layer 2, since as layer 0 it would lie at 0.5 and fail the depth test.
TEST_F(SpriteDrawTest, TheThirdCellIsLayeredByItsPlaceAmongAllCellsOfThePattern) {
    // Depth of a cell's top edge here: 0.5 - 1.75 k × spacing; with spacing
    // 0.1 and the depth buffer at 0.2 only the third (0.15) passes.
    for (const auto& kinds : {std::vector<std::int32_t>{0, 0, 0}, std::vector<std::int32_t>{2, 2, 0}}) {
        // Each pass has a name of its own, so its sprite and texture files are not those of the
        // other.
        const std::string name = kinds[0] == 0 ? "layers" : "skipped";
        auto s = row_of_kinds(name, kinds, true);
        ASSERT_TRUE(s);
        flat_camera();
        s->scale.z = 0;
        s->position = {100, 0, 0.5f};
        s->depth_spacing = 0.1f;
        begin_text_scene();
        // The depth state and the clear to 0.2 come after begin_text_scene and before the draw, so
        // that they are what the cells are tested against.
        device().set_render_state(gpu::rs::zenable, 1);
        device().set_render_state(gpu::rs::zfunc, gpu::cmp::less);
        ASSERT_EQ(device().clear(0, nullptr, gpu::clear::zbuffer, 0, 0.2f, 0), gpu::ok);
        s->Draw3D(kinds[0] == 0 ? 5 : 0);
        device().end_scene();
        EXPECT_EQ(shown(100, 100, 3), (std::vector<bool>{false, false, true})) << name;

        ISprite::pivot_t pivot;
        sprite_quad_3d_t quad;
        // The layer is passed in by the caller: 3.5 × 0.1 is the shift for layer 2, which puts the
        // top vertex at 0.15 and the bottom one slightly nearer, at 0.14625.
        ASSERT_TRUE(s->Quad3D(s->data->cells[2], 2, pivot, quad));
        EXPECT_NEAR(quad.vertices[0].z, 0.5f - 3.5f * 0.1f, 1e-5);
        EXPECT_NEAR(quad.vertices[2].z, 0.5f - 0.25f * 0.015f - 3.5f * 0.1f, 1e-5);
    }
}

// A ground cell that reaches below its point gets a third row of vertices: the part above stands
// upright and the part below is laid toward the eye. This makes 6 vertices where a plain quad has
// 4.
TEST_F(SpriteDrawTest, GroundCellsLieOnAStripBelowThePoint) {
    auto s = row_of_kinds("ground", {0}, true);
    ASSERT_TRUE(s);
    flat_camera();
    s->scale.z = 0;
    s->position = {100, 0, 0.5f};
    s->depth_spacing = 0.1f;
    // A reference into the sprite's shared data, so the edits made for each case are what Quad3D
    // works from.
    SpriteCell& cell = s->data->cells[0];
    const struct {
        std::uint32_t flags;
        std::int32_t offset_y, height;
        float camera_y;
        std::uint32_t count;
    } cases[] = {
        {sprite_flag::ground, -16, 16, 0, 4},      // ends at the point
        {sprite_flag::ground, -8, 16, 0, 6},       // reaches below it
        {sprite_flag::ground, -8, 16, -1, 6},      // looking straight down: no strip
        {sprite_flag::ground, 0, 0, 0, 4},         // no height
        {0, -8, 16, 0, 4},                         // upright
    };
    for (const auto& c : cases) {
        s->flags = sprite_flag::playing | c.flags;
        cell.offset_y = c.offset_y;
        cell.source.bottom = cell.source.top + c.height;
        // Either level along z or straight down, so the direction keeps length 1 in both settings.
        orvik::graphic::DeviceCache().camera.camera_direction = {0, c.camera_y, c.camera_y == 0 ? 1.0f : 0.0f};
        ISprite::pivot_t pivot;
        sprite_quad_3d_t quad;
        ASSERT_TRUE(s->Quad3D(cell, 0, pivot, quad));
        ASSERT_EQ(quad.count, c.count) << c.offset_y << " " << c.height;
        // The case without height and the view straight down are the ones where a division could
        // give a value that is not finite.
        for (std::uint32_t i = 0; i < quad.count; ++i) EXPECT_TRUE(std::isfinite(quad.vertices[i].z) && std::isfinite(quad.vertices[i].v));
        if (c.count == 6) {
            EXPECT_FLOAT_EQ(quad.vertices[2].y, 100) << "the middle row at the point";
            // The cell is 16 high and starts 8 above the point, so the point falls at 8/16 of the
            // texture.
            EXPECT_FLOAT_EQ(quad.vertices[2].v, 0.5f);
            // The strip runs toward the eye (smaller z), by π × 8/64 for a
            // level camera, not at all looking down.
            const float strip = c.camera_y == 0 ? std::numbers::pi_v<float> * 8 / 64 : 0;
            EXPECT_NEAR(quad.vertices[4].z, quad.vertices[2].z - strip, 1e-4);
        }
    }
}

// The sprite is built from a description in memory, with no texture loaded. Both ways of drawing
// must pass over the cell yet leave the sprite marked as drawn, and Quad3D reports the lack by
// returning false.
TEST_F(SpriteDrawTest, ACellWithoutATextureIsSkipped) {
    auto s = sprite_fixture::sprite_of([] {
        sprite_file_t f = file({{"show", "p1"}}, true);
        f.cells = {{0, 1, 0, 0, 16, 16, 0, 0}};
        return f;
    }());
    ASSERT_TRUE(s->Play("show", sprite_flag::playing, 0));
    flat_camera();
    s->scale.z = 0;
    s->position = {100, 0, 0.5f};
    begin_text_scene();
    s->Draw3D(5);
    s->Draw(true);
    device().end_scene();
    EXPECT_EQ(s->drawn, 1);
    ISprite::pivot_t pivot;
    sprite_quad_3d_t quad;
    EXPECT_FALSE(s->Quad3D(s->data->cells[0], 0, pivot, quad));
}

// Draws two cells in perspective and compares the pixels covered by each colour with the rectangle
// collected for that cell. Drawing and collecting must see the same camera, position and scales,
// so nothing is changed between them.
TEST_F(SpriteDrawTest, APerspectiveQuadLiesInsideItsCollectedRectangle) {
    auto s = row_of_kinds("perspective", {0, 0}, true);
    ASSERT_TRUE(s);
    s->data->cells[1].scale[0] = s->data->cells[1].scale[1] = 0.5f;  // both scale it about its middle
    orvik::graphic::set_viewport({0, 0, 1280, 720, 0, 1});
    orvik::graphic::set_view(math::look_at_lh({0, 2, -6}, {0, 1, 0}, {0, 1, 0}));
    orvik::graphic::set_projection(math::perspective_fov_lh(0.8f, 1280.0f / 720, 0.5f, 100));
    // Runs after the viewport, view and projection are set, since the pixel scale checked next is
    // derived from them.
    orvik::graphic::UpdateCameraDerived();
    ASSERT_GT(orvik::graphic::DeviceCache().camera.projection_pixel_scale, 0);
    s->position = {0.2f, 1, 0};
    s->units_per_pixel = 32;

    begin_text_scene();
    device().set_render_state(gpu::rs::zenable, 0);
    s->Draw3D(5);
    device().end_scene();
    // The list is shared and collecting appends to it, so it is emptied before each collection.
    ScreenRectList().clear();
    const float depth = s->CollectScreenRects3D(0);
    ASSERT_EQ(ScreenRectList().size(), 2u);
    EXPECT_GT(depth, 0);
    EXPECT_LT(depth, 1);

    std::uint32_t w = 0;
    const auto frame = back_buffer(w);
    for (std::size_t i = 0; i < 2; ++i) {
        const screen_rect_t r = ScreenRectList()[i];
        // The starting extremes are reversed, so that the first matching pixel replaces all four.
        // If no pixel matches, right stays at -1 and the assertion below catches it.
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        for (std::size_t p = 0; p < frame.size(); ++p)
            if (near_argb(frame[p], colours[i], 40)) {
                const int x = int(p % w), y = int(p / w);
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
        ASSERT_GE(right, 0) << "cell " << i << " drawn";
        EXPECT_GE(left, r.left - 1) << i;
        EXPECT_LE(right, r.right + 1) << i;
        EXPECT_GE(top, r.top - 1) << i;
        EXPECT_LE(bottom, r.bottom + 1) << i;
        // The containment checks alone would pass for a rectangle far too big. The 3 pixels of
        // slack cover edge rounding and the fact that right - left is one less than the number of
        // columns.
        EXPECT_GT(right - left, (r.right - r.left) - 3) << "the rectangle is the quad's, not a larger one";
    }

    // A cell scale of (0, 0) leaves the rectangle as the cell's.
    const screen_rect_t halved = ScreenRectList()[1];
    s->data->cells[1].scale[0] = s->data->cells[1].scale[1] = 0;
    ScreenRectList().clear();
    s->CollectScreenRects3D(0);
    EXPECT_NEAR(ScreenRectList()[1].right - ScreenRectList()[1].left, 2 * (halved.right - halved.left), 1e-3);

    // Out of the depth range: nothing appended, whatever the flag.
    s->position.z = -100;
    s->flags |= sprite_flag::no_depth_clip;
    ScreenRectList().clear();
    // A depth of 0 is the answer for a sprite that is out of range; here it sits at z = -100, far
    // behind the eye at z = -6.
    EXPECT_EQ(s->CollectScreenRects3D(0), 0.0f);
    EXPECT_TRUE(ScreenRectList().empty());
}

// Lights are added one step at a time on the same device, and the normal is computed again after
// each step, so later expectations build on the lights already set.
TEST_F(SpriteDrawTest, TheLightingNormalBlendsTheLightsTowardTheEye) {
    const math::vector3_t point{0, 0, 0}, eye{0, 0, -10};
    // Lights enabled earlier on the device would otherwise enter the first result, which is meant
    // to have none.
    for (std::uint32_t i = 0; i < 8; ++i) device().light_enable(i, false);
    math::vector3_t n = SpriteLightingNormal(device(), point, eye);
    EXPECT_NEAR(n.z, -1, 1e-6) << "no light: toward the eye";

    gpu::light_t sun;
    sun.type = gpu::light_type::directional;
    sun.direction = {1, 0, 0};
    sun.diffuse = {1, 1, 1, 1};
    device().set_light(0, sun);
    device().light_enable(0, true);
    n = SpriteLightingNormal(device(), point, eye);
    // Averages the sun's direction with the direction from the point to the eye, then normalises
    // and negates: about (-0.707, 0, 0.707).
    const math::vector3_t want = -math::normalize((math::vector3_t{1, 0, 0} + math::vector3_t{0, 0, -1}) * 0.5f);
    EXPECT_NEAR(n.x, want.x, 1e-6);
    EXPECT_NEAR(n.z, want.z, 1e-6);

    // A point light out of its range and a dark one add nothing.
    gpu::light_t lamp;
    lamp.type = gpu::light_type::point;
    lamp.position = {0, 50, 0};
    lamp.range = 10;
    lamp.attenuation0 = 1;
    lamp.diffuse = {1, 1, 1, 1};
    device().set_light(1, lamp);
    device().light_enable(1, true);
    // The lamp is 50 units away with a range of 10, and the copy of the sun has black diffuse
    // light. With both enabled the result must equal that of the sun alone.
    gpu::light_t dark = sun;
    dark.diffuse = {0, 0, 0, 1};
    device().set_light(2, dark);
    device().light_enable(2, true);
    const math::vector3_t same = SpriteLightingNormal(device(), point, eye);
    EXPECT_NEAR(same.x, want.x, 1e-6);

    // A second light of equal weight pulls the normal half way toward its own.
    lamp.range = 100;
    // Slot 1 is already enabled, so setting the light again is enough to bring it within range. It
    // shines down from y = 50, which gives the normal an upward part.
    device().set_light(1, lamp);
    const math::vector3_t both = SpriteLightingNormal(device(), point, eye);
    EXPECT_GT(both.y, 0.1f);
    for (std::uint32_t i = 0; i < 3; ++i) device().light_enable(i, false);
}
