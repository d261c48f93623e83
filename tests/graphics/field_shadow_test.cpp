// The shadow map and the field effect: receiver bounds, the target format
// the adapter allows, the light camera (also looking along the light), the
// lights as the field effect reads them, technique choice and the values
// each technique gets, and a caster darkening a receiver on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <set>

#include "files/pak_archive.h"
#include "files/pak_writer.h"
#include "graphics/field_map.h"
#include "graphics/field_render.h"
#include "graphics/model.h"
#include "graphics_fixture.h"

namespace {

namespace gpu = platform::gpu;
namespace pm = platform::math;
using graphics::FieldShared;
using platform::math::matrix_t;
using platform::math::vector3_t;

constexpr const char* quad_file = quad_x_file;

// A shadow effect that does the work: the caster pass writes light-space
// depth, the receiver pass compares against it and multiplies the frame by
// LightAmbient where something nearer the light was drawn.
constexpr const char* shadow_effect = R"(effect 1
param float4x4 mP
param float4x4 mLVP
param float4x4 mWVP
param float4x4 mWV
param float4x4 mTex0
param texture SceneTex
param float LightAmbient 0.5
param texture ShadowTex
param float TexSize 1
param float Bias 0.01
technique RenderShadowScene
pass Caster
vertex
out float v_depth;
void main() {
  vec4 p = mWVP * vec4(a_position.xyz, 1.0);
  v_depth = p.z / p.w;
  gl_Position = clip_position(p);
}
end vertex
fragment
in float v_depth;
void main() { frag_colour = vec4(v_depth, v_depth, v_depth, 1.0); }
end fragment
pass Receiver
vertex
out vec4 v_light;
void main() {
  v_light = mLVP * vec4(a_position.xyz, 1.0);
  gl_Position = clip_position(mP * (mWV * vec4(a_position.xyz, 1.0)));
}
end vertex
fragment
in vec4 v_light;
void main() {
  vec3 l = v_light.xyz / v_light.w;
  vec2 uv = vec2(l.x * 0.5 + 0.5, 0.5 - l.y * 0.5);
  float lit = l.z - Bias > texture(ShadowTex, uv).r ? LightAmbient : 1.0;
  frag_colour = vec4(lit, lit, lit, 1.0);
}
end fragment
)";

// The field effect's parameters, and every technique but "FurMap".
std::string field_effect_text() {
    // The LightObj block is 832 bytes, which is eight lights of 104 bytes, and the value test
    // reads it back into an array of eight PackedLight records. A change to that record or to the
    // slot count must be matched here.
    std::string text = R"(effect 1
param float4x4 mWV
param float4x4 mP
param float4 vEyePos
param float4 AmbientColor
param block 832 LightObj
param int LightCount
param int LightSlots
param block 68 Material
param float4 LightSpecular
param float Power
param float4 vFog
param texture DecaleTex
param float4x4 mTex0
param float4x4 mTex1
param texture MultiMap
param bool MultiEnable
param float Time
param float GrassU
param float GrassV
param float GrassSpeed
param float GrassRand
param bool FurEnable
param float FurAlpha
param float FurLength
param texture NormalMap
param float WaterWave
param texture ReflectMap
param float Aspect
param bool ReflectEnable
param texturecube CubeMap
param bool CubeEnable
param texture UnderMap
param float UnderWave
param float HeightScale
)";
    // The techniques come from the table the code under test uses, so a name added there is
    // declared here too. They share one trivial shader because the tests read the parameters back
    // and do not look at its pixels. "FurMap" is left out so that selecting id 3 meets a technique
    // the file lacks.
    for (const char* name : graphics::FieldTechniqueNames) {
        if (std::string(name) == "FurMap") continue;
        text += std::string("technique ") + name + R"(
pass P0
vertex
void main() { gl_Position = clip_position(mP * (mWV * vec4(a_position.xyz, 1.0))); }
end vertex
fragment
void main() { frag_colour = texture(DecaleTex, vec2(0.5)); }
end fragment
)";
    }
    return text;
}

// Catches NaN and infinity, which a normalisation or division by nearly zero would leave in a
// matrix when the view runs along the light.
void expect_finite(const matrix_t& m) {
    for (const auto& row : m.m)
        for (float e : row) EXPECT_TRUE(std::isfinite(e));
}

// Drives the shadow map and field effect against the fixture's device, with effect files built in
// memory and mounted as an archive. Tests call mount_effects before creating either object, and
// TearDown undoes the shared state they leave behind.
class FieldShadowTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // The callback captures this, so TearDown has to replace it before the fixture is
        // destroyed.
        orvik::LOG::set_debug_output(
            [this](std::u16string_view line) { debug_lines += platform::text::utf16_to_utf8(std::u16string(line)); });
    }
    // The shadow map and the field effect hold references to device objects and effects, so they
    // go before the general release calls. The base TearDown comes last because the steps above it
    // still use device().
    void TearDown() override {
        orvik::LOG::set_debug_output({});
        graphics::DestroyShadowMap();
        graphics::DestroyFieldEffect();
        // Also covers a test that stopped early at an ASSERT: its refusal callback may refer to
        // locals that no longer exist.
        device().set_format_refusal({});
        device().set_get_failure({});
        graphics::ReleaseAllD3DObjects();
        graphics::DestroyAllEffects();
        GraphicsTest::TearDown();
    }
    // The effect files in an archive, mounted in place of every other.
    void mount_effects(bool with_shadow = true) {
        // Builds one folder, "shader", holding the effect files. With with_shadow false the shadow
        // effect is absent while the field effect stays, which lets a test make CreateShadowMap
        // fail for that reason alone.
        std::vector<orvik::pak::source_entry_t> files;
        auto add = [&](const std::string& name, const std::string& text) {
            orvik::pak::source_entry_t file;
            file.name = name;
            file.data.assign(text.begin(), text.end());
            files.push_back(std::move(file));
        };
        add("NormalMap.fx", field_effect_text());
        if (with_shadow) add("ShadowMap.fx", shadow_effect);
        orvik::pak::source_entry_t folder;
        folder.name = "shader";
        folder.folder = true;
        folder.children = std::move(files);
        const std::u16string pak = write_file("effects.pak", orvik::pak::build_archive({folder}));
        // The old archives are dropped first, so a second call in the same test cannot find a
        // ShadowMap.fx from the first mount.
        ClearArchives();
        MountArchive(pak, nullptr);
        // The effects are looked up right after this helper, so the mount has to be finished here.
        // A failed ASSERT leaves this helper but not the calling test, which then fails at its own
        // first check.
        ASSERT_TRUE(ArchivesMounted(10000));
    }
    std::u16string write_quad(const std::string& name) {
        const std::string text(quad_file);
        return write_file(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Follows the pointers without checking them, so CreateFieldEffect must have succeeded first.
    // The reference must not be kept past DestroyFieldEffect.
    platform::effect::effect_t& field_fx() { return *FieldShared().field_effect->effect->effect; }
    // The fixture owns the reference handed out here and gives it back in release_textures, so
    // callers must not release the pointer themselves. EXPECT is used because ASSERT cannot stand
    // in a function that returns a value.
    graphics::D3DTexture* texture(std::uint32_t size) {
        graphics::D3DTexture* t = nullptr;
        EXPECT_EQ(graphics::CreateEmptyTexture(size, size, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, &t), gpu::ok);
        textures_.push_back(t);
        return t;
    }
    // The list is emptied after the releases, so calling this twice does not drop a reference
    // twice.
    void release_textures() {
        for (graphics::D3DTexture* t : textures_) t->Release();
        textures_.clear();
    }
    std::vector<graphics::D3DTexture*> textures_;
    std::string debug_lines;
};

TEST_F(FieldShadowTest, ReceiverBoundsComeFromReceivingSolidPiecesAndGrowByTheEye) {
    mount_effects();
    graphics::CFieldMap map;
    const std::u16string path = write_quad("board.x");
    ASSERT_NE(map.Load(path.c_str(), nullptr, nullptr, nullptr, false), nullptr);
    // Passing the map makes creation measure its receivers at once, which is why the bounds are
    // already filled before MeasureShadowReceivers is called below.
    ASSERT_EQ(graphics::CreateShadowMap(64, &map), gpu::ok) << log_utf8();
    graphics::ShadowMapObject& shadow = *FieldShared().shadow_map;
    graphics::MeshDrawRecord& record = map.model->object->root_frame->container()->draw_records.at(0);
    ASSERT_NE(record.mask & 0x2000, 0u) << "the board receives by default";
    EXPECT_EQ(shadow.receiver_max, (vector3_t{1, 1, 0})) << "measured as the map was made";
    // No `@receiver` piece: nothing measured.
    record.mask &= ~0x2000u;
    graphics::MeasureShadowReceivers(shadow, map.model);
    // Empty bounds are kept inverted, minimum at FLT_MAX and maximum at -FLT_MAX. The first point
    // merged in then becomes both ends: min(FLT_MAX, 3) and max(-FLT_MAX, 3) are both 3.
    EXPECT_EQ(shadow.receiver_min, (vector3_t{FLT_MAX, FLT_MAX, FLT_MAX}));
    EXPECT_EQ(shadow.receiver_max, (vector3_t{-FLT_MAX, -FLT_MAX, -FLT_MAX}));

    // The bounds then hold only the eye positions of the scenes.
    shell::SetViewLookAt({3, 2, -5}, {0, 0, 0}, {0, 1, 0});
    // Beginning the scene adds the eye of the current view to the bounds, so the view has to be
    // set before this call.
    ASSERT_EQ(graphics::BeginShadowScene(), gpu::ok);
    ASSERT_EQ(graphics::EndShadowScene(), gpu::ok);
    EXPECT_EQ(shadow.receiver_min, (vector3_t{3, 2, -5}));
    EXPECT_EQ(shadow.receiver_max, (vector3_t{3, 2, -5}));
    shell::SetViewLookAt({-1, 4, -2}, {0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(graphics::BeginShadowScene(), gpu::ok);
    ASSERT_EQ(graphics::EndShadowScene(), gpu::ok);
    // The second eye widens the box and does not replace it. Axis by axis, x covers 3 and -1, y
    // covers 2 and 4, z covers -5 and -2, giving (-1, 2, -5) to (3, 4, -2).
    EXPECT_EQ(shadow.receiver_min, (vector3_t{-1, 2, -5}));
    EXPECT_EQ(shadow.receiver_max, (vector3_t{3, 4, -2}));

    // A receiving piece counts in the solid blend groups only.
    record.mask |= 0x2000;
    // Groups 9 and 5 come after the solid ones on purpose: the bounds are full from group 7 by
    // then, so finding them empty shows that measuring starts afresh. The eye positions gathered
    // above are gone for the same reason.
    for (const std::int32_t pass : {1, 2, 3, 4, 7, 9, 5}) {
        SCOPED_TRACE(pass);
        record.pass = pass;
        graphics::MeasureShadowReceivers(shadow, map.model);
        const bool solid = pass != 9 && pass != 5;
        EXPECT_EQ(shadow.receiver_min, solid ? (vector3_t{0, 0, 0}) : (vector3_t{FLT_MAX, FLT_MAX, FLT_MAX}));
        EXPECT_EQ(shadow.receiver_max, solid ? (vector3_t{1, 1, 0}) : (vector3_t{-FLT_MAX, -FLT_MAX, -FLT_MAX}));
    }
}

TEST_F(FieldShadowTest, TheTargetIsR16FElseR32FElseThereIsNoShadowMap) {
    mount_effects();
    // One case: the formats refused as render targets, the result expected from CreateShadowMap,
    // and the format the target should end up with. A format of 0 goes with the failing case and
    // is not compared.
    struct row_t {
        std::set<std::uint32_t> refused;
        gpu::result_t result;
        std::uint32_t format;
    };
    for (const row_t& row : {row_t{{}, gpu::ok, gpu::fmt::r16f}, row_t{{gpu::fmt::r16f}, gpu::ok, gpu::fmt::r32f},
                             row_t{{gpu::fmt::r16f, gpu::fmt::r32f}, gpu::not_available, 0}}) {
        SCOPED_TRACE(row.format);
        // Refuses a format only when it is asked for as a render target, so the d16 depth surface
        // can still be made. The callback refers to row and must be replaced before the loop
        // variable is gone.
        device().set_format_refusal([&](std::uint32_t usage, std::uint32_t, std::uint32_t format) {
            return (usage & gpu::usage::rendertarget) && row.refused.count(format);
        });
        // 0x30000000 are the shadow bits that failure must clear, and 0x20 is an unrelated bit
        // that must survive.
        FieldShared().feature_mask = 0x30000000 | 0x20;
        // Counted before creation so that both a failed attempt and a destroyed shadow map can be
        // shown to leave no surface registered.
        const std::size_t surfaces = shell::RegisteredSurfaceCount();
        // Creation also works without a map, in which case there are no receivers to measure.
        EXPECT_EQ(graphics::CreateShadowMap(128, nullptr), row.result);
        graphics::ShadowMapObject* shadow = FieldShared().shadow_map;
        if (row.result == gpu::ok) {
            ASSERT_NE(shadow, nullptr);
            EXPECT_EQ(shadow->target->texture->format(), row.format);
            EXPECT_EQ(shadow->target->name, u"SHADOWMAP");
            EXPECT_EQ(shadow->target->level_width, 128u);
            EXPECT_EQ(shadow->depth->name, u"SHADOWDEPTH");
            EXPECT_EQ(shadow->depth->surface->desc().format, gpu::fmt::d16);
            EXPECT_EQ(shadow->depth->surface->desc().width, 128u);
            EXPECT_EQ(FieldShared().feature_mask, 0x30000020u);
        } else {
            EXPECT_EQ(shadow, nullptr);
            EXPECT_EQ(FieldShared().feature_mask, 0x20u) << "only the shadow bits go";
            EXPECT_EQ(shell::RegisteredSurfaceCount(), surfaces);
        }
        // Runs after the refused case as well, where shadow_map is null, so destroying a shadow
        // map that was never made has to be harmless.
        graphics::DestroyShadowMap();
        EXPECT_EQ(shell::RegisteredSurfaceCount(), surfaces);
    }
    // Without the effect file there is no shadow map either.
    device().set_format_refusal({});
    // With the formats allowed again and the same archive minus ShadowMap.fx, the missing file is
    // what makes creation fail.
    mount_effects(false);
    FieldShared().feature_mask = 0x30000000;
    EXPECT_TRUE(gpu::failed(graphics::CreateShadowMap(128, nullptr)));
    EXPECT_EQ(FieldShared().shadow_map, nullptr);
    EXPECT_EQ(FieldShared().feature_mask, 0u);
    // The passes refuse to run without one.
    EXPECT_EQ(graphics::BeginShadowScene(), gpu::e_fail);
    EXPECT_EQ(graphics::BeginCasterPass(), gpu::e_fail);
    EXPECT_EQ(graphics::BeginReceiverPass(), gpu::e_fail);
}

// Cuts the view frustum with a box and fits a light camera round the result, for lights that range
// from oblique to exactly along the view. What must hold is that the body stays in the box and
// that its points land inside the light's clip volume.
TEST(FieldLightCamera, TheBodyIsTheClippedFrustumAndLandsInsideTheLightProjection) {
    const matrix_t view = pm::look_at_lh({0, 6, -8}, {0, 0, 0}, {0, 1, 0});
    const matrix_t projection = pm::perspective_fov_lh(0.8f, 16.0f / 9.0f, 1.0f, 100.0f);
    // V is the unit vector from the eye to the origin: (0, -6, 8) has length 10, so V is (0, -0.6,
    // 0.8).
    const vector3_t eye{0, 6, -8}, V = pm::normalize(vector3_t{0, -6, 8});
    // The far plane lies well outside the box, so the box cuts the frustum.
    const vector3_t lo{-10, -1, -8}, hi{10, 6, 10};
    struct row_t {
        vector3_t light;
        const char* what;
    };
    // The last three directions are the delicate ones. Along and nearly along the view, the part
    // of the light across the view is zero or about 1e-5, too short to give a stable axis. The
    // upward light comes from under the scene.
    for (const row_t& row : {row_t{{0.3f, -1, 0.2f}, "oblique"}, row_t{{1, -0.2f, 0}, "low, from the side"},
                             row_t{V, "along the view"}, row_t{pm::normalize(V + vector3_t{1e-5f, 0, 0}), "nearly along"},
                             row_t{{0, 1, 0}, "from below"}}) {
        SCOPED_TRACE(row.what);
        const vector3_t L = pm::normalize(row.light);
        const std::vector<vector3_t> body = graphics::BuildShadowBody(view * projection, lo, hi, L);
        // An uncut frustum has eight corners, so fewer points would mean that clipping lost part
        // of the body.
        ASSERT_GE(body.size(), 8u);
        bool reaches_far_side = false;
        for (const vector3_t& p : body) {
            EXPECT_TRUE(p.x >= lo.x - 1e-3f && p.x <= hi.x + 1e-3f && p.y >= lo.y - 1e-3f && p.y <= hi.y + 1e-3f &&
                        p.z >= lo.z - 1e-3f && p.z <= hi.z + 1e-3f);
            reaches_far_side |= std::fabs(p.z - hi.z) < 1e-3f;
        }
        EXPECT_TRUE(reaches_far_side) << "the cut by the box's far face is closed";

        matrix_t light_view, light_projection;
        graphics::FitLightCamera(eye, V, L, body, light_view, light_projection);
        expect_finite(light_view);
        expect_finite(light_projection);
        // Points are row vectors here, so the view matrix stands on the left and is applied first.
        const matrix_t to_clip = light_view * light_projection;
        for (const vector3_t& p : body) {
            const pm::vector4_t c = pm::transform(p, to_clip);
            // Checked before the divisions by w below. The absolute value lets a negative w pass,
            // because the tests that follow look at the quotient.
            ASSERT_GT(std::fabs(c.w), 0.0f);
            // Comparing a value with its own clamp tests the range with a tolerance: 1.0005 clamps
            // to 1 and passes, while 1.002 is off by 0.002 and fails. Depth runs from 0 to 1,
            // unlike x and y.
            EXPECT_NEAR(std::clamp(c.x / c.w, -1.0f, 1.0f), c.x / c.w, 1e-3f);
            EXPECT_NEAR(std::clamp(c.y / c.w, -1.0f, 1.0f), c.y / c.w, 1e-3f);
            EXPECT_NEAR(std::clamp(c.z / c.w, 0.0f, 1.0f), c.z / c.w, 1e-3f);
        }
    }
}

TEST(FieldLightCamera, AViewAlongTheLightKeepsThePlainOrthographicFit) {
    const vector3_t eye{0, 10, 0}, down{0, -1, 0};
    const std::vector<vector3_t> body = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 10, 0}};
    // The second view is tilted by about 1e-4 and must still count as parallel to the light, so
    // that the camera does not switch to a perspective fit with an unstable axis.
    for (const vector3_t view : {down, pm::normalize(vector3_t{1e-4f, -1, 0})}) {
        matrix_t light_view, light_projection;
        graphics::FitLightCamera(eye, view, down, body, light_view, light_projection);
        expect_finite(light_view);
        expect_finite(light_projection);
        // No perspective along y: an orthographic projection.
        EXPECT_EQ(light_projection.m[1][3], 0.0f);
        // With row vectors, w is the sum of the coordinates times the fourth column. A 0 at [1][3]
        // and a 1 at [3][3] mean that y has no part in w.
        EXPECT_EQ(light_projection.m[3][3], 1.0f);
        // Seen along y the body spans -1 to 1 in x and z, so a tight fit puts the corner (1, 0, 1)
        // on the edge of clip space. Absolute values are taken because the fit may flip either
        // axis.
        const pm::vector4_t corner = pm::transform(vector3_t{1, 0, 1}, light_view * light_projection);
        EXPECT_NEAR(std::fabs(corner.x), 1.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(corner.y), 1.0f, 1e-4f);
    }
}

// Sets up eight device lights and checks how PackFieldLights writes them: moved into the piece's
// space, with fields that do not apply to a kind reset to fixed values, and with unusable slots
// marked off in place.
TEST_F(FieldShadowTest, LightsReachTheEffectPackedByTheirKind) {
    gpu::device_t& d = device();
    shell::GetD3DApplication()->caps.max_active_lights = 4;
    // The world turns about y by a quarter and moves: lights come into the
    // piece's own space.
    const matrix_t world = pm::rotation_y(1.5707964f) * pm::translation(10, 0, 0);
    d.set_transform(gpu::ts::world, world);
    gpu::light_t directional;
    directional.type = gpu::light_type::directional;
    directional.diffuse = {0.5f, 0.6f, 0.7f, 1};
    directional.specular = {0.2f, 0.2f, 0.2f, 1};
    // Length 2 on purpose, so the packed direction shows whether it was normalised. The position,
    // range and attenuation set next mean nothing to a directional light and must come out as 0, 0
    // and (1, 0).
    directional.direction = {2, 0, 0};
    directional.position = {5, 5, 5};
    directional.range = 9;
    directional.attenuation1 = 3;
    // Copies the directional light, so the point light also carries a direction that packing has
    // to drop, and a range of 9 that has to come out as 1.
    gpu::light_t point = directional;
    point.type = gpu::light_type::point;
    point.position = {10, 0, 4};
    point.theta = 0.5f;
    gpu::light_t spot = point;
    spot.type = gpu::light_type::spot;
    spot.range = 7;
    spot.theta = 0.5f;
    spot.phi = 0.8f;
    const gpu::light_t lights[8] = {directional, point, spot, directional, directional, directional, point, point};
    for (std::uint32_t i = 0; i < 8; ++i) {
        d.set_light(i, lights[i]);
        // Lights 4 to 7 are enabled, yet the limit of 4 active lights set above must keep them
        // out.
        d.light_enable(i, i != 3);  // 3 disabled; 4 and beyond past the limit
    }
    for (const bool lighting : {true, false}) {
        SCOPED_TRACE(lighting);
        d.set_render_state(gpu::rs::lighting, lighting);
        graphics::PackedLight packed[8];
        graphics::PackFieldLights(packed);

        const graphics::PackedLight& dl = packed[0];
        EXPECT_EQ(dl.type, gpu::light_type::directional);
        EXPECT_NEAR(dl.direction[0], 0, 1e-5f);
        // The quarter turn sends the piece's z axis to the world's x axis, so undoing it turns (2,
        // 0, 0) into (0, 0, 2), and normalising gives (0, 0, 1).
        EXPECT_NEAR(dl.direction[2], 1, 1e-5f) << "x of the world is z of the piece, normalised";
        EXPECT_EQ(dl.position[0], 0);
        EXPECT_EQ(dl.range, 0);
        EXPECT_EQ(dl.attenuation[0], 1);
        EXPECT_EQ(dl.attenuation[1], 0);
        // For a directional light these two fields follow the lighting state: theta 1 and phi 0
        // with lighting on, the reverse with it off. With it off the light also turns white and
        // loses its specular part.
        EXPECT_EQ(dl.theta, lighting ? 1 : 0);
        EXPECT_EQ(dl.phi, lighting ? 0 : 1);
        EXPECT_EQ(dl.diffuse[0], lighting ? 0.5f : 1.0f);
        EXPECT_EQ(dl.specular[0], lighting ? 0.2f : 0.0f);

        const graphics::PackedLight& pl = packed[1];
        EXPECT_EQ(pl.type, gpu::light_type::point);
        // Taking away the world's move turns (10, 0, 4) into (0, 0, 4). Undoing the quarter turn
        // then gives (-4, 0, 0).
        EXPECT_NEAR(pl.position[0], -4, 1e-4f);
        EXPECT_NEAR(pl.position[2], 0, 1e-4f);
        EXPECT_EQ(pl.direction[0], 0);
        EXPECT_EQ(pl.range, 1);
        EXPECT_EQ(pl.theta, 0);
        EXPECT_EQ(pl.attenuation[1], 3) << "a point light keeps its attenuation";

        const graphics::PackedLight& sl = packed[2];
        EXPECT_EQ(sl.type, gpu::light_type::spot);
        EXPECT_EQ(sl.range, 7);
        EXPECT_EQ(sl.phi, 0.8f);
        // The spot light was given an attenuation1 of 3 through its copy of the point light, but
        // packing resets it, unlike the point light's.
        EXPECT_EQ(sl.attenuation[0], 1);
        EXPECT_EQ(sl.attenuation[1], 0);

        for (const int off : {3, 4, 5, 6, 7}) {
            SCOPED_TRACE(off);
            const graphics::PackedLight& o = packed[off];
            // This type value marks a slot as off. The slot stays in the array, so the lights
            // after it keep their index.
            EXPECT_EQ(o.type, 0x7FFFFFFFu);
            EXPECT_EQ(o.diffuse[0], 0);
            EXPECT_EQ(o.direction[0], 0);
            EXPECT_EQ(o.attenuation[0], 1);
            EXPECT_EQ(o.attenuation[1], 0);
        }
    }
    // A light the device cannot answer for is off too.
    d.set_get_failure([](gpu::get_kind_t kind, std::uint32_t a, std::uint32_t) {
        // For lights, a is the index, so just light 1 fails. Light 2 must still be packed into
        // slot 2, which shows that a failed read neither stops the loop nor shifts the slots.
        return kind == gpu::get_kind_t::light && a == 1;
    });
    graphics::PackedLight packed[8];
    graphics::PackFieldLights(packed);
    EXPECT_EQ(packed[1].type, 0x7FFFFFFFu);
    EXPECT_EQ(packed[2].type, gpu::light_type::spot);
}

TEST_F(FieldShadowTest, TechniquesAreChosenByIdAndAMissingOneIsSaidOnce) {
    mount_effects();
    FieldShared().feature_mask = 0x100 | 0x200000 | 0x400000;
    EXPECT_EQ(graphics::SelectFieldTechnique(0), gpu::e_fail) << "no field effect yet";
    ASSERT_TRUE(graphics::CreateFieldEffect()) << log_utf8();
    graphics::FieldEffect& holder = *FieldShared().field_effect;
    // A fresh holder starts at technique 4, which gives the refused ids below a known value to
    // leave untouched.
    EXPECT_EQ(holder.technique, 4);

    for (const std::int32_t id : {-1, 10}) {
        EXPECT_EQ(graphics::SelectFieldTechnique(id), gpu::e_fail);
        EXPECT_EQ(holder.technique, 4) << "an id outside the table is not taken";
    }
    EXPECT_EQ(graphics::SelectFieldTechnique(6), gpu::ok);
    EXPECT_EQ(holder.technique, 6);
    EXPECT_EQ(field_fx().technique(field_fx().current_technique()).name, "ReflectMap");
    // Selecting makes the effect current and ending clears it again, so the two calls have to be
    // paired.
    EXPECT_EQ(graphics::CurrentEffect(), holder.effect);
    EXPECT_EQ(graphics::EndFieldEffect(), gpu::ok);
    EXPECT_EQ(graphics::CurrentEffect(), nullptr);

    // "FurMap" is not in the file: every frame asks, the log says it once.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(graphics::SelectFieldTechnique(3), gpu::e_fail);
        EXPECT_EQ(holder.technique, 3) << "the id is taken before the lookup";
        EXPECT_EQ(graphics::CurrentEffect(), nullptr);
    }
    const std::string log = log_utf8();
    const std::string line = "SelectFieldTechnique: ";
    std::size_t count = 0;
    // Counts the occurrences, restarting one character past the last hit, so a message repeated
    // per frame would show up as 3.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << log;
    EXPECT_NE(log.find("\"FurMap\""), std::string::npos) << log;

    // A second holder finds the loaded effect and shares it.
    graphics::D3DEffect* effect = holder.effect;
    // This extra reference keeps the effect alive when its holder is destroyed: the count goes
    // from 2 to 1 and does not reach zero. The pointer was copied beforehand because the holder
    // reference is dead after DestroyFieldEffect.
    effect->AddRef();
    graphics::DestroyFieldEffect();
    EXPECT_EQ(effect->reference_count, 1);
    ASSERT_TRUE(graphics::CreateFieldEffect());
    EXPECT_EQ(FieldShared().field_effect->effect, effect);
    // One reference belongs to the new holder and one to this test, which gives its own back on
    // the next line.
    EXPECT_EQ(effect->reference_count, 2);
    effect->Release();
}

TEST_F(FieldShadowTest, WithoutTheEffectFileTheFieldEffectBitsGo) {
    ClearArchives();
    // The first three bits depend on the field effect and are cleared when it cannot be made. The
    // fourth does not, so 0x20 remains.
    FieldShared().feature_mask = 0x100 | 0x200000 | 0x400000 | 0x20;
    EXPECT_FALSE(graphics::CreateFieldEffect());
    EXPECT_EQ(FieldShared().field_effect, nullptr);
    EXPECT_EQ(FieldShared().feature_mask, 0x20u);
}

// Follows the calling order of a draw: select a technique, set the material values, which also
// begins the pass, read the parameters back, then end the effect. The effect keeps values between
// techniques, so several checks rely on what an earlier section left there.
TEST_F(FieldShadowTest, EachTechniqueGetsItsOwnValues) {
    mount_effects();
    ASSERT_TRUE(graphics::CreateFieldEffect()) << log_utf8();
    graphics::D3DTexture *decal = texture(4), *second = texture(4), *reflect = texture(8), *under = texture(4);
    gpu::device_t& d = device();
    d.set_viewport({0, 0, 200, 100, 0, 1});
    d.set_render_state(gpu::rs::lighting, 1);
    d.set_render_state(gpu::rs::ambient, 0xFF336699);
    d.set_render_state(gpu::rs::fogenable, 1);
    const float fog_start = 10, fog_end = 50;
    // Render states are 32-bit integers, so the fog distances travel as the bit pattern of the
    // float and not as a converted number.
    d.set_render_state(gpu::rs::fogstart, std::bit_cast<std::uint32_t>(fog_start));
    d.set_render_state(gpu::rs::fogend, std::bit_cast<std::uint32_t>(fog_end));
    gpu::material_t material;
    material.specular = {0.25f, 0.5f, 0.75f, 1};
    material.power = 12;
    d.set_material(material);
    d.set_transform(gpu::ts::world, pm::translation(0, 0, 3));
    d.set_transform(gpu::ts::view, matrix_t::identity());
    const matrix_t scroll = pm::translation(0.25f, 0.5f, 0);
    d.set_transform(gpu::ts::texture0, scroll);
    // The texture matrix counts only when the stage's transform flags turn it on. Stage 0
    // therefore sends scroll, and stage 1, given the same matrix without flags, sends the
    // identity.
    d.set_texture_stage_state(0, gpu::tss::texturetransformflags, gpu::ttff::count2);
    d.set_transform(gpu::ts::texture0 + 1, scroll);  // stage 1's transform is off
    // Lights 2 and 6 on, the rest off: the effect is told those two.
    shell::GetD3DApplication()->caps.max_active_lights = 8;
    gpu::light_t light;
    light.type = gpu::light_type::directional;
    light.direction = {0, 0, 1};
    for (const std::uint32_t i : {2u, 6u}) {
        d.set_light(i, light);
        d.light_enable(i, true);
    }

    auto& fx = field_fx();
    auto texture_of = [&](const char* name) {
        std::shared_ptr<gpu::texture_t> t;
        fx.get_texture(name, t);
        return t;
    };
    auto float_of = [&](const char* name) {
        // A failed read leaves v alone, so -99 tells a parameter that could not be read as a float
        // from one that holds 0.
        float v = -99;
        fx.get_float(name, v);
        return v;
    };
    auto bool_of = [&](const char* name) {
        bool v = false;
        // The result is checked because an unread value would look like a genuine false.
        EXPECT_EQ(fx.get_bool(name, v), gpu::ok) << name;
        return v;
    };

    // Plain and two-layer: the second texture as the multi layer.
    for (const std::int32_t id : {0, 1}) {
        ASSERT_EQ(graphics::SelectFieldTechnique(id), gpu::ok);
        graphics::SetFieldMaterialParams(decal, second, nullptr, nullptr, nullptr, 0.06f, 0.02f, 0.03f, 0, 2.5);
        EXPECT_TRUE(FieldShared().field_effect->pass_begun);
        EXPECT_TRUE(fx.in_pass());
        EXPECT_EQ(texture_of("DecaleTex"), decal->texture);
        EXPECT_EQ(texture_of("MultiMap"), second->texture);
        EXPECT_TRUE(bool_of("MultiEnable"));
        // The call passes 0.06 as its first number, but that argument feeds GrassU for the grass
        // technique only, so the parameter keeps its 0.
        EXPECT_EQ(float_of("GrassU"), 0) << "not a grass technique";
        matrix_t m;
        fx.get_matrix("mTex0", m);
        EXPECT_EQ(m, scroll);
        fx.get_matrix("mTex1", m);
        EXPECT_EQ(m, matrix_t::identity());
        EXPECT_EQ(graphics::EndFieldEffect(), gpu::ok);
        EXPECT_FALSE(FieldShared().field_effect->pass_begun);
        EXPECT_FALSE(fx.in_pass());
    }
    ASSERT_EQ(graphics::SelectFieldTechnique(0), gpu::ok);
    graphics::SetFieldMaterialParams(decal, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    // The loop above left this true, so a missing second texture has to write false and not merely
    // skip the parameter.
    EXPECT_FALSE(bool_of("MultiEnable"));
    graphics::EndFieldEffect();

    // Grass: the sway values and the time.
    ASSERT_EQ(graphics::SelectFieldTechnique(2), gpu::ok);
    graphics::SetFieldMaterialParams(decal, nullptr, nullptr, nullptr, nullptr, 0.01f, 0.002f, 0.8f, 1.6f, 7.5);
    EXPECT_EQ(float_of("Time"), 7.5f);
    EXPECT_EQ(float_of("GrassU"), 0.01f);
    EXPECT_EQ(float_of("GrassV"), 0.002f);
    EXPECT_EQ(float_of("GrassSpeed"), 0.8f);
    EXPECT_EQ(float_of("GrassRand"), 1.6f);
    EXPECT_FALSE(bool_of("FurEnable"));
    graphics::EndFieldEffect();

    // Water under and reflecting: the normal map, both images and waves.
    ASSERT_EQ(graphics::SelectFieldTechnique(9), gpu::ok);
    // The same arguments mean other things here: second becomes the normal map, and the first
    // three numbers become WaterWave, UnderWave and HeightScale, where technique 2 read them as
    // sway values.
    graphics::SetFieldMaterialParams(decal, second, reflect, nullptr, under, 0.06f, 0.02f, 1.0f, 0, 3.25);
    EXPECT_EQ(float_of("Time"), 3.25f) << "the ripples move with the clock";
    EXPECT_EQ(texture_of("NormalMap"), second->texture);
    EXPECT_EQ(texture_of("ReflectMap"), reflect->texture);
    EXPECT_EQ(texture_of("UnderMap"), under->texture);
    EXPECT_TRUE(bool_of("ReflectEnable"));
    EXPECT_FALSE(bool_of("CubeEnable"));
    EXPECT_EQ(float_of("WaterWave"), 0.06f);
    EXPECT_EQ(float_of("UnderWave"), 0.02f);
    EXPECT_EQ(float_of("HeightScale"), 1.0f);
    EXPECT_EQ(float_of("Aspect"), 0.5f) << "the viewport's height to width";
    EXPECT_EQ(float_of("MultiEnable") , -99) << "a bool, not set as a float";
    graphics::EndFieldEffect();
    // Parallax without images: no wave, nothing to reflect.
    fx.set_float("WaterWave", -1);
    ASSERT_EQ(graphics::SelectFieldTechnique(5), gpu::ok);
    // Without images the 0.3 must not reach WaterWave, so the -1 written beforehand survives.
    // ReflectEnable was left true by technique 9 and has to be written back to false.
    graphics::SetFieldMaterialParams(decal, second, nullptr, nullptr, nullptr, 0.3f, 0.4f, 0.05f, 0, 0);
    EXPECT_EQ(float_of("WaterWave"), -1) << "set only with an image to move";
    EXPECT_FALSE(bool_of("ReflectEnable"));
    EXPECT_EQ(float_of("HeightScale"), 0.05f);

    // The common values, with lighting and fog on.
    matrix_t m;
    fx.get_matrix("mWV", m);
    EXPECT_EQ(m, pm::translation(0, 0, 3));
    float v[4];
    fx.get_vector("vEyePos", v, 4);
    // The world moves the piece to z = 3 and the view is the identity, so the eye at the world's
    // origin lies at z = -3 as seen from the piece.
    EXPECT_FLOAT_EQ(v[2], -3) << "the eye in the piece's space";
    EXPECT_FLOAT_EQ(v[3], 1);
    fx.get_vector("AmbientColor", v, 4);
    // The ambient state is 0xFF336699 with alpha in the top byte, so red is 0x33 and blue is 0x99.
    // The alpha is not passed on, and the fourth component is 0.
    EXPECT_FLOAT_EQ(v[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(v[2], 0x99 / 255.0f);
    EXPECT_EQ(v[3], 0);
    fx.get_vector("vFog", v, 4);
    EXPECT_FLOAT_EQ(v[0], 50.0f / 40.0f);
    EXPECT_FLOAT_EQ(v[1], -1.0f / 40.0f);
    fx.get_vector("LightSpecular", v, 4);
    EXPECT_EQ(v[1], 0.5f);
    EXPECT_EQ(float_of("Power"), 12);
    graphics::PackedLight expected[8], sent[8];
    graphics::PackFieldLights(expected);
    ASSERT_EQ(fx.get_value("LightObj", sent, sizeof sent), gpu::ok);
    // The comparison is byte for byte, so PackFieldLights must give the same bytes for the same
    // device state, unused fields included.
    EXPECT_EQ(std::memcmp(expected, sent, sizeof sent), 0);
    std::int32_t count = -1, slots = -1;
    fx.get_int("LightCount", count);
    fx.get_int("LightSlots", slots);
    EXPECT_EQ(count, 2);
    // Slots are packed four bits apiece, the first in the lowest bits: 2 | 6 << 4 is 0x62.
    EXPECT_EQ(slots, 0x62) << "slot 2 first, then 6";
    graphics::EndFieldEffect();

    // Lighting and fog off: zeros.
    d.set_render_state(gpu::rs::lighting, 0);
    d.set_render_state(gpu::rs::fogenable, 0);
    // Called on its own, after the effect has ended: the common values can be refreshed without
    // selecting a technique again.
    graphics::SetFieldCommonParams();
    fx.get_vector("AmbientColor", v, 4);
    EXPECT_EQ(v[0], 0);
    fx.get_vector("vFog", v, 4);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(float_of("Power"), 0);
    release_textures();
}

}  // namespace
