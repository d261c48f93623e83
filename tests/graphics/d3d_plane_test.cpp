/*
 * Checks textured planes by drawing them and reading the result back from the target or from the
 * locked vertex buffer. Most tests share one picture, red on the left and green on the right, so a
 * pixel's colour tells which part of it was drawn. A test writes a plane's public fields, sets the
 * matching due flag and calls Draw, which acts on the flags and not on the changed fields. Planes
 * are also entered in a global list, so tests release what they create, except where closing the
 * device has to do it.
 */
#include "graphics/d3d_plane.h"

#include <cmath>

#include "graphics_fixture.h"

using namespace graphics;
namespace gpu = platform::gpu;

namespace {
class PlaneTest : public GraphicsTest {
protected:
    // The base set-up comes first because the picture folder and the device used below come from
    // it. Blending is switched on here so that the blend factors of a plane have an effect.
    void SetUp() override {
        GraphicsTest::SetUp();
        // Left half red, right half green.
        halves = write_picture("halves.png", 8, 4, [](std::uint32_t x, std::uint32_t) {
            return x < 4 ? 0xFFFF0000u : 0xFF00FF00u;
        });
        clear(0xFF000000u);
        device().set_render_state(gpu::rs::alphablendenable, 1);
    }
    // Makes a plane that draws through a vertex buffer; the true argument selects that, and false
    // would give a surface plane instead. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    D3DPlane* plane_of(const std::u16string& path) {
        D3DPlane* p = nullptr;
        EXPECT_EQ(CreatePlane(path.c_str(), &p, true, 0, 0, gpu::pool::managed), gpu::ok);
        return p;
    }
    std::u16string halves;
};

// Matches the first 28 bytes of a plane's vertex: four floats of position, four bytes of colour
// and one texture coordinate pair. The order and sizes must stay as they are, since vertices are
// copied into it byte by byte.
struct vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
// Copies the vertices out and unlocks, so the caller holds no pointer into the buffer.
std::vector<vertex_t> vertices_of(D3DPlane& p) {
    void* data = nullptr;
    EXPECT_EQ(p.vertex_buffer->lock(0, 0, &data, gpu::lock::readonly), gpu::ok);
    std::vector<vertex_t> out(p.vertex_count);
    // Steps by the plane's stride and not by the struct's size, so vertices with extra data at
    // their end are read correctly too.
    for (std::uint32_t i = 0; i < p.vertex_count; ++i) std::memcpy(&out[i], static_cast<char*>(data) + i * p.stride, sizeof(vertex_t));
    p.vertex_buffer->unlock();
    return out;
}
}  // namespace

// The pivot lands on the position: 20 - 4 = 16 and 30 - 2 = 28, so the 8 by 4 picture covers x 16
// to 23 and y 28 to 31. The three black probes lie just outside the left, right and bottom edges.
TEST_F(PlaneTest, APlaneDrawsAtItsPositionAboutItsPivot) {
    D3DPlane* p = plane_of(halves);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 8);
    EXPECT_EQ(p->name, std::u16string(u"halves.png"));
    EXPECT_EQ(p->flags & D3DPlane::has_vertex_buffer, D3DPlane::has_vertex_buffer);
    p->position = {20, 30, 0};
    p->pivot = {4, 2};
    p->flags |= D3DPlane::transform_due;
    ASSERT_EQ(p->Draw(true), gpu::ok);
    EXPECT_EQ(pixel(16, 28), 0xFFFF0000u);  // top-left of the picture
    EXPECT_EQ(pixel(23, 31), 0xFF00FF00u);  // bottom-right
    EXPECT_EQ(pixel(15, 28), 0xFF000000u);
    EXPECT_EQ(pixel(24, 28), 0xFF000000u);
    EXPECT_EQ(pixel(16, 32), 0xFF000000u);
    // The edges are half a pixel lower than the whole numbers, 16 - 0.5 and 24 - 0.5, which lines
    // texel centres up with pixel centres.
    EXPECT_EQ(p->bounds[0], 15.5f);
    EXPECT_EQ(p->bounds[2], 23.5f);
    p->Release();
}

// A negative x scale swaps red and green about the pivot. A negative y scale shows no change
// because every row of the picture is alike; it still has to draw in the same place.
TEST_F(PlaneTest, NegativeScalesMirrorAboutThePivotAndZStaysInRange) {
    struct {
        float sx, sy;
        std::uint32_t left, right;
    } cases[] = {{1, 1, 0xFFFF0000u, 0xFF00FF00u}, {-1, 1, 0xFF00FF00u, 0xFFFF0000u}, {1, -1, 0xFFFF0000u, 0xFF00FF00u},
                 {-2, 1, 0xFF00FF00u, 0xFFFF0000u}};
    for (const auto& c : cases) {
        clear(0xFF000000u);
        device().set_render_state(gpu::rs::cullmode, gpu::cull::none);  // a mirror turns the winding round
        D3DPlane* p = plane_of(halves);
        p->position = {40, 40, 0};
        p->pivot = {4, 2};
        p->scale = {c.sx, c.sy};
        p->flags |= D3DPlane::transform_due;
        ASSERT_EQ(p->Draw(true), gpu::ok);
        // Half the drawn width. For a scale of -2 it is 8, so the picture covers x 32 to 47 and
        // the probes are at 33 and 46 inside and at 49 outside.
        const float w = 4 * std::fabs(c.sx);
        EXPECT_EQ(pixel(std::uint32_t(40 - w + 1), 40), c.left) << c.sx << " " << c.sy;
        EXPECT_EQ(pixel(std::uint32_t(40 + w - 2), 40), c.right) << c.sx << " " << c.sy;
        EXPECT_EQ(pixel(std::uint32_t(40 + w + 1), 40), 0xFF000000u) << c.sx << " " << c.sy;
        for (const vertex_t& v : vertices_of(*p)) EXPECT_TRUE(v.z >= 0.0f && v.z <= 1.0f);
        p->Release();
    }
}

TEST_F(PlaneTest, BlendStatesAndColourFlags) {
    D3DPlane* p = plane_of(halves);
    // Makes the vertex alpha part of the stage's result; the 0x80 set below could not reach the
    // blending otherwise.
    ASSERT_EQ(device().set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate), gpu::ok);
    ASSERT_EQ(device().set_texture_stage_state(0, gpu::tss::alphaarg2, gpu::ta::diffuse), gpu::ok);
    clear(0xFF0000FFu);
    // Alpha only: the vertices keep their own colour.
    p->colour = 0x80000000u;
    p->flags |= D3DPlane::alpha_due;
    ASSERT_EQ(p->Draw(true), gpu::ok);
    // Only the alpha byte was taken over. The red texel at alpha 0x80 over blue then gives about
    // 0x80 red and 0x7F blue.
    EXPECT_EQ(vertices_of(*p)[0].colour, 0x80FFFFFFu);
    EXPECT_TRUE(near_argb(pixel(1, 1) & 0x00FFFFFFu, 0x0080007Fu, 2));

    // Additive blend: red over blue is magenta.
    clear(0xFF0000FFu);
    p->source_blend = gpu::blend::one;
    p->destination_blend = gpu::blend::one;
    p->colour = 0xFFFFFFFFu;
    p->flags |= D3DPlane::colour_due;
    ASSERT_EQ(p->Draw(true), gpu::ok);
    EXPECT_EQ(pixel(1, 1) & 0x00FFFFFFu, 0x00FF00FFu);
    std::uint32_t src = 0;
    device().get_render_state(gpu::rs::srcblend, src);
    // Draw(true) has written the plane's own factors to the device.
    EXPECT_EQ(src, gpu::blend::one);

    // The whole colour, and the states left alone when not asked.
    clear(0xFF0000FFu);
    p->colour = 0xFF00FF00u;
    p->flags |= D3DPlane::colour_due;
    // These factors differ from the plane's one and one, so the result tells which were used. With
    // a destination of zero the blue background vanishes; additive blending would have kept it.
    device().set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    device().set_render_state(gpu::rs::destblend, gpu::blend::zero);
    ASSERT_EQ(p->Draw(false), gpu::ok);
    EXPECT_EQ(pixel(6, 1) & 0x00FFFFFFu, 0x0000FF00u) << "green texel times green";
    EXPECT_EQ(pixel(1, 1) & 0x00FFFFFFu, 0x00000000u) << "red texel times green";
    p->Release();
}

// The count is taken after creation, so the work done there is left out. Two draws without a flag
// add nothing, and after the rotation only the first of two draws adds one, because it clears the
// flag.
TEST_F(PlaneTest, VerticesAreTransformedOnlyWhenSomethingChanged) {
    D3DPlane* p = plane_of(halves);
    const auto before = p->transform_count;
    ASSERT_EQ(p->Draw(true), gpu::ok);
    ASSERT_EQ(p->Draw(true), gpu::ok);
    EXPECT_EQ(p->transform_count, before);
    p->rotation = 0.5f;
    p->flags |= D3DPlane::transform_due;
    ASSERT_EQ(p->Draw(true), gpu::ok);
    ASSERT_EQ(p->Draw(true), gpu::ok);
    EXPECT_EQ(p->transform_count, before + 1);
    p->Release();
}

// The format is refused before anything is built: no buffer exists and the flag that announces one
// stays clear, so the plane is left as it was.
TEST_F(PlaneTest, AnInvalidVertexFormatIsRefusedAndLogged) {
    D3DPlane p0;
    const float v[4 * 7] = {};
    EXPECT_EQ(p0.CreateVB(gpu::pt::trianglestrip, 0x142, v, 4, 0, gpu::pool::systemmem), gpu::e_invalidarg);
    EXPECT_FALSE(p0.vertex_buffer);
    EXPECT_EQ(p0.flags & D3DPlane::has_vertex_buffer, 0u);
    EXPECT_NE(log_utf8().find("D3DPlane::CreateVB: invalid fvf format."), std::string::npos);
}

// The second pair adds two floats, which takes the stride from 28 to 36 bytes.
TEST_F(PlaneTest, TwoCoordinateSetsCopyTheFirst) {
    D3DPlane* p = plane_of(halves);
    ASSERT_EQ(p->ConvertToTwoTexCoords(), gpu::ok);
    EXPECT_EQ(p->fvf, 0x244u);
    EXPECT_EQ(p->stride, 36u);
    void* data = nullptr;
    ASSERT_EQ(p->vertex_buffer->lock(0, 0, &data, gpu::lock::readonly), gpu::ok);
    for (std::uint32_t i = 0; i < 4; ++i) {
        float uv[4];
        // The pairs start at byte 20, after 16 bytes of position and 4 of colour; uv[0] and uv[1]
        // are the first set, uv[2] and uv[3] the second.
        std::memcpy(uv, static_cast<char*>(data) + i * 36 + 20, sizeof uv);
        EXPECT_EQ(uv[0], uv[2]);
        EXPECT_EQ(uv[1], uv[3]);
    }
    p->vertex_buffer->unlock();
    // A plane that already has two sets reports success, while one without a vertex buffer fails.
    EXPECT_EQ(p->ConvertToTwoTexCoords(), gpu::ok);
    D3DPlane empty;
    EXPECT_EQ(empty.ConvertToTwoTexCoords(), gpu::e_fail);
    p->Release();
}

// The content width is cut to 3, yet the pixel at x = 5 is still drawn: a plane made from a whole
// texture takes its size from level zero, 6 by 2.
TEST_F(PlaneTest, APlaneFromAWholeTextureShowsAllOfLevelZero) {
    D3DTexture* t = nullptr;
    ASSERT_EQ(CreateEmptyTexture(6, 2, 0, gpu::fmt::a8r8g8b8, 0, &t), gpu::ok);
    t->content_width = 3;  // as if the picture filled only part of it
    std::shared_ptr<gpu::surface_t> level;
    ASSERT_EQ(t->texture->surface_level(0, level), gpu::ok);
    ASSERT_EQ(device().color_fill(*level, nullptr, 0xFF0000FFu), gpu::ok);
    D3DPlane* p = nullptr;
    ASSERT_EQ(CreatePlaneFromRect(t, &p, nullptr), gpu::ok);
    // The plane holds a reference of its own and gives it back on release, so the caller must
    // still release the texture.
    EXPECT_EQ(t->reference_count, 2);
    EXPECT_EQ(p->flags & D3DPlane::rect_texture, D3DPlane::rect_texture);
    ASSERT_EQ(p->Draw(true), gpu::ok);
    EXPECT_EQ(pixel(5, 1), 0xFF0000FFu);
    EXPECT_EQ(pixel(6, 1), 0xFF000000u);
    p->Release();
    EXPECT_EQ(t->reference_count, 1);
    t->Release();
}

// A surface asked for in the managed pool ends up in the default pool, whose contents do not
// outlive a device reset. The staging surface exists beside it, and the picture must be back
// afterwards.
TEST_F(PlaneTest, ASurfaceFromAFileSurvivesAReset) {
    D3DPlane* p = nullptr;
    ASSERT_EQ(CreatePlane(halves.c_str(), &p, false, 0, 0, gpu::pool::managed), gpu::ok);
    EXPECT_EQ(p->surface_pool, gpu::pool::default_);
    EXPECT_TRUE(p->staging_surface);
    EXPECT_EQ(p->flags & D3DPlane::has_surface, D3DPlane::has_surface);
    ASSERT_EQ(shell::GetD3DApplication()->Reset(nullptr), gpu::ok);
    ASSERT_TRUE(p->surface);
    std::uint32_t w = 0;
    const auto px = pixels(*p->surface, w);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    // Index 7 is the last pixel of the first row, in the green half.
    EXPECT_EQ(px[7], 0xFF00FF00u);
    p->Release();

    D3DPlane* bad = nullptr;
    EXPECT_EQ(CreatePlane((halves + u"x").c_str(), &bad, false, 0, 0, 0), gpu::e_fail);
    // Unlike a failed texture load, this failure still hands out a plane, without a surface, and
    // the caller has to release it.
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->flags & D3DPlane::has_surface, 0u);
    bad->Release();
}

// Each hook gets its own counter through the data pointer, because a lambda passed as a plain
// function pointer cannot capture. Both hooks run once, whatever they answer.
TEST_F(PlaneTest, FrameHooksRunOncePerPlaneAndOverlayPlanesDraw) {
    struct counter_t {
        int calls = 0;
        std::int32_t answer = 1;
    } one, two;
    auto hook = [](D3DPlane*, double, void* data) -> std::int32_t {
        auto* c = static_cast<counter_t*>(data);
        ++c->calls;
        return c->answer;
    };
    D3DPlane* a = plane_of(halves);
    D3DPlane* b = plane_of(halves);
    a->frame_hook = hook;
    a->frame_hook_data = &one;
    b->frame_hook = hook;
    b->frame_hook_data = &two;
    two.answer = 0;
    // Only this plane is marked, so it alone accounts for the red pixel after DrawOverlayPlanes.
    b->flags |= D3DPlane::draw_every_frame;
    RunPlaneCallbacks(0.016);
    EXPECT_EQ(one.calls, 1);
    EXPECT_EQ(two.calls, 1);
    EXPECT_EQ(b->DrawCustom(0), gpu::e_fail);
    DrawOverlayPlanes();
    EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
    a->Release();
    b->Release();
    EXPECT_TRUE(PlaneList().empty());
}

// Leaves one plane of each kind unreleased on purpose. Closing the device destroys them along with
// their textures, so the pointers must not be used after that.
TEST_F(PlaneTest, ReleasingTheDeviceOwnerDestroysEveryPlane) {
    plane_of(halves);
    D3DPlane* b = nullptr;
    ASSERT_EQ(CreatePlane(halves.c_str(), &b, false, 0, 0, 0), gpu::ok);
    EXPECT_EQ(PlaneList().size(), 2u);
    close_device();
    EXPECT_TRUE(PlaneList().empty());
    EXPECT_EQ(RegisteredTextureCount(), 0u);
}

// A JPEG has no alpha channel, so the surface gets the format without one.
TEST_F(PlaneTest, ASurfaceFromAJpegKeepsTheFilesFormat) {
    const std::u16string photo = write_jpeg("photo.jpg", 8, 4, 0xFF2080C0u);
    D3DPlane* p = nullptr;
    ASSERT_EQ(CreatePlane(photo.c_str(), &p, false, 0, 0, 0), gpu::ok);
    ASSERT_TRUE(p->surface);
    EXPECT_EQ(p->surface->desc().format, gpu::fmt::x8r8g8b8);
    p->Release();
}
