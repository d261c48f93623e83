// The field's ground object and its blob shadows, on small way meshes
// written as X texts into the test's field folder and drawn on the headless
// device seen from straight above.
#include "graphics/collision_ground.h"
#include "olib/ground_ray.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "files/file_names.h"
#include "files/pak_archive.h"
#include "graphics/development_view.h"
#include "graphics/program_start.h"
#include "graphics_fixture.h"
#include "olib/device_guards.h"
#include "olib/log_stream.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;
using graphics::CollisionBody;
using graphics::float3;
using orvik::Collision::collision_t;
using orvik::Collision::intersection_t;
using orvik::Collision::shadow_t;

// A way mesh: squares of `side` on a grid at height y, each square two
// floor faces; materials give the diffuse alpha of each face's material id.
struct way_t {
    std::vector<float3> positions;
    std::vector<std::array<int, 3>> faces;
    std::vector<int> material_of_face;
    std::vector<float> material_alphas{1.0f};

    // The square's faces are (x0 z0, x0 z1, x1 z0) and (x1 z0, x0 z1, x1 z1).
    void square(float x, float z, float side, float y, int material = 0) {
        const int base = static_cast<int>(positions.size());
        positions.insert(positions.end(), {{x, y, z}, {x, y, z + side}, {x + side, y, z}, {x + side, y, z + side}});
        faces.push_back({base, base + 1, base + 2});
        faces.push_back({base + 2, base + 1, base + 3});
        material_of_face.insert(material_of_face.end(), {material, material});
    }
    // Squares sharing their vertices, so the faces are adjacent.
    void strip(int count, float side, const std::vector<int>& materials) {
        for (int i = 0; i <= count; ++i) {
            positions.push_back({i * side, 0, 0});
            positions.push_back({i * side, 0, side});
        }
        for (int i = 0; i < count; ++i) {
            const int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
            faces.push_back({a, b, c});
            faces.push_back({c, b, d});
            material_of_face.insert(material_of_face.end(), {materials[std::size_t(i)], materials[std::size_t(i)]});
        }
    }
    std::string text() const {
        std::string s = "xof 0303txt 0032\nMesh Way {\n " + std::to_string(positions.size()) + ";\n";
        for (std::size_t i = 0; i < positions.size(); ++i)
            s += " " + std::to_string(positions[i].x) + "; " + std::to_string(positions[i].y) + "; " +
                 std::to_string(positions[i].z) + ";" + (i + 1 < positions.size() ? ",\n" : ";\n");
        s += " " + std::to_string(faces.size()) + ";\n";
        for (std::size_t i = 0; i < faces.size(); ++i)
            s += " 3;" + std::to_string(faces[i][0]) + "," + std::to_string(faces[i][1]) + "," +
                 std::to_string(faces[i][2]) + ";" + (i + 1 < faces.size() ? ",\n" : ";\n");
        s += " MeshMaterialList {\n  " + std::to_string(material_alphas.size()) + "; " +
             std::to_string(material_of_face.size()) + "; ";
        for (std::size_t i = 0; i < material_of_face.size(); ++i)
            s += std::to_string(material_of_face[i]) + (i + 1 < material_of_face.size() ? ", " : ";\n");
        for (float alpha : material_alphas)
            s += "  Material { 0.5; 0.5; 0.5; " + std::to_string(alpha) +
                 ";; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }\n";
        return s + " }\n}\n";
    }
};

class CollisionGroundTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "mesh" / "map");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
        watch_log();
    }
    // Keeps each logged line, without its line end.
    void watch_log() {
        orvik::LOG::set_debug_output([this](std::u16string_view line) {
            while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.remove_suffix(1);
            lines.emplace_back(line);
        });
    }
    void TearDown() override {
        graphics::Collision_Release(nullptr);
        SetFileNameRoots(DefaultFileNameRoots());
        GraphicsTest::TearDown();
    }

    std::shared_ptr<collision_t> ground(const std::string& field, const way_t& way) {
        std::ofstream(program_ / "mesh" / "map" / (field + "_way.x")) << way.text();
        auto made = orvik::pre_shared::make_shared<collision_t>(platform::text::utf8_to_utf16(field).c_str());
        EXPECT_NE(made->mesh, nullptr) << "the way mesh of " << field << " did not load";
        return made;
    }
    bool logged(const std::u16string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }

    // Looks straight down at (cx, cz), `span` world units across the
    // height of the frame, x to the right and z up; cleared to white.
    void top_view(float cx, float cz, float span) {
        orvik::graphic::set_view(math::look_at_lh({cx, 50, cz}, {cx, 0, cz}, {0, 0, 1}));
        orvik::graphic::set_projection(math::ortho_lh(span * 1280.0f / 720.0f, span, 1.0f, 100.0f));
        span_ = span, cx_ = cx, cz_ = cz;
        auto& d = device();
        d.set_render_state(gpu::rs::lighting, 0);
        d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
        d.set_render_state(gpu::rs::alphablendenable, 0);
        ASSERT_EQ(d.begin_scene(), gpu::ok);
        clear(0xFFFFFFFFu);
    }
    // The frame's pixel over the ground point (x, z).
    std::uint32_t ground_pixel(float x, float z) {
        const float scale = 720.0f / span_;
        return pixel(static_cast<std::uint32_t>(640.0f + (x - cx_) * scale),
                     static_cast<std::uint32_t>(360.0f - (z - cz_) * scale)) & 0x00FFFFFFu;
    }

    std::filesystem::path program_;
    std::vector<std::u16string> lines;
    float span_ = 1, cx_ = 0, cz_ = 0;
};

constexpr std::uint32_t white = 0xFFFFFF, black = 0x000000;

}  // namespace

TEST_F(CollisionGroundTest, AFieldWithoutAWayMeshKeepsTheDefaultExtentAndSaysSo) {
    auto missing = orvik::pre_shared::make_shared<collision_t>(u"nowhere");
    EXPECT_EQ(missing->mesh, nullptr);
    EXPECT_EQ(missing->min_x, 0.0f);
    EXPECT_EQ(missing->min_z, 0.0f);
    EXPECT_EQ(missing->max_x, FLT_MIN);
    EXPECT_EQ(missing->max_z, FLT_MIN);
    EXPECT_EQ(missing->top_y, 1000.0f);
    EXPECT_TRUE(logged(u"olib\\odlCollision(84): error: collision loading failure \"nowhere_way\""));
    std::pair<const intersection_t*, const intersection_t*> hits{};
    missing->intersect_all(hits, {0, 5, 0}, {0, -1, 0});
    EXPECT_EQ(hits.first, hits.second);

    // No name: no mesh and nothing to say.
    lines.clear();
    EXPECT_EQ(orvik::pre_shared::make_shared<collision_t>(nullptr)->mesh, nullptr);
    EXPECT_TRUE(lines.empty());

    // A way mesh sets the extent from its positions.
    way_t way;
    way.square(-3, 2, 4, 0.5f);
    way.square(1, -6, 2, 1.5f);
    auto field = ground("extent", way);
    EXPECT_EQ(field->min_x, -3.0f);
    EXPECT_EQ(field->max_x, 3.0f);
    EXPECT_EQ(field->min_z, -6.0f);
    EXPECT_EQ(field->max_z, 6.0f);
    EXPECT_EQ(field->top_y, 1.5f);
}

TEST_F(CollisionGroundTest, RayQueriesKeepEightSlotsPerThread) {
    // Two floors over one square: a ray down hits the upper face first.
    way_t way;
    way.square(0, 0, 2, 0);
    way.square(0, 0, 2, 1);
    auto field = ground("stacked", way);
    using span_t = std::pair<const intersection_t*, const intersection_t*>;
    const auto query = [&](float height) {
        span_t s{};
        field->intersect_all(s, {0.5f, height, 0.5f}, {0, -1, 0});
        return s;
    };
    const auto distances = [](span_t s) {
        std::vector<float> d;
        for (auto* i = s.first; i != s.second; ++i) d.push_back(i->distance);
        return d;
    };

    const span_t first = query(5);
    ASSERT_EQ(first.second - first.first, 2);
    EXPECT_EQ(first.first[0].point.y, 1.0f);
    EXPECT_EQ(first.first[1].point.y, 0.0f);
    EXPECT_EQ(first.first[0].face, field->mesh->RayHit(nullptr, {0.5f, 5, 0.5f}, {0, -1, 0}));
    EXPECT_EQ(distances(first), (std::vector<float>{4, 5}));

    // Another thread's queries use its own slots.
    std::thread([&] {
        for (int i = 0; i < 20; ++i) query(50.0f + static_cast<float>(i));
    }).join();
    EXPECT_EQ(distances(first), (std::vector<float>{4, 5}));

    // Seven more on this thread leave the first alone; the ninth takes its slot.
    for (int i = 0; i < 7; ++i) query(10.0f + static_cast<float>(i));
    EXPECT_EQ(distances(first), (std::vector<float>{4, 5}));
    const span_t ninth = query(30);
    EXPECT_EQ(ninth.first, first.first);
    EXPECT_EQ(distances(first), (std::vector<float>{29, 30}));
}

TEST_F(CollisionGroundTest, TheNewestGroundAnswersTheEngineCoresGroundRays) {
    way_t low;
    low.square(0, 0, 2, 0);
    auto first = ground("first", low);
    way_t high;
    high.square(0, 0, 2, 1);
    auto second = ground("second", high);
    orvik::core::ground_hit_t hit = orvik::core::ground_ray({0.5f, 100, 0.5f}, {0, -200, 0});
    ASSERT_TRUE(hit.hit);
    for (const auto& corner : hit.triangle) EXPECT_EQ(corner.y, 1.0f);
    EXPECT_FALSE(orvik::core::ground_ray({50, 100, 50}, {0, -200, 0}).hit) << "outside the newest ground";
    second.reset();
    hit = orvik::core::ground_ray({0.5f, 100, 0.5f}, {0, -200, 0});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.triangle[0].y, 0.0f);
}

TEST_F(CollisionGroundTest, ShadowsSkipAlphaZeroFacesButSpreadAcrossThem) {
    // Three squares in a row; the middle one's material has alpha 0. The
    // last square touches the first only through the middle one.
    way_t way;
    way.material_alphas = {1.0f, 0.0f};
    way.strip(3, 2, {0, 1, 0});
    auto field = ground("strip", way);
    graphics::CollisionMesh& mesh = *field->mesh;
    // An attribute id without a material is drawn like any other face.
    for (const float3 at : {float3{4.5f, 0, 0.5f}, float3{5.5f, 0, 1.5f}}) {
        const std::int32_t face = mesh.FloorFaceBelow(at);
        ASSERT_GE(face, 0);
        mesh.face_materials[std::size_t(face)] = 99;
    }

    top_view(3, 1, 8);
    orvik::graphic::SetWorldTransform(math::matrix_t::identity());
    CollisionBody body({1, 0, 0.5f}, 1.0f, 1.0f);
    body.face = mesh.FloorFaceBelow(body.position);
    const float size[2] = {4, 4};  // the decal reaches 4 units to either side
    EXPECT_EQ(mesh.DrawShadow(body, 0xFF000000u, size, 0, 0.1f), body.face);
    ASSERT_EQ(device().end_scene(), gpu::ok);
    EXPECT_EQ(ground_pixel(1, 0.5f), black);
    EXPECT_EQ(ground_pixel(3, 1), white) << "the alpha-0 square";
    EXPECT_EQ(ground_pixel(4.5f, 1), black) << "the square beyond it";
}

TEST_F(CollisionGroundTest, ABodyWithoutAFaceStandsOnTheCentroidOfTheFloorBelowFirst) {
    way_t way;
    way.square(0, 0, 2, 0);
    auto field = ground("centroid", way);
    graphics::CollisionMesh& mesh = *field->mesh;
    const float size[2] = {1, 1};
    CollisionBody body({0.5f, 3, 0.5f}, 0.5f, 1.0f);
    const std::int32_t below = mesh.FloorFaceBelow(body.position);
    ASSERT_GE(below, 0);
    EXPECT_EQ(mesh.DrawShadow(body, 0xFF000000u, size, 0, 0.1f), below);
    EXPECT_EQ(body.face, below);
    EXPECT_EQ(body.position, mesh.centroids[std::size_t(below)]);

    // Off the ground: nothing drawn, the body untouched.
    CollisionBody off({5, 0, 5}, 0.5f, 1.0f);
    EXPECT_EQ(mesh.DrawShadow(off, 0xFF000000u, size, 0, 0.1f), -1);
    EXPECT_EQ(off.position, (float3{5, 0, 5}));
    EXPECT_EQ(off.face, -1);
}

TEST_F(CollisionGroundTest, ABodyInTheMiddleOfAWideFaceKeepsItsShadow) {
    // One 100 by 100 square; its diagonal runs from (0, 100) to (100, 0).
    // Far from every edge the face is still drawn: its edges' ranges cover
    // the decal.
    way_t way;
    way.square(0, 0, 100, 0);
    auto field = ground("wide", way);
    const float size[2] = {1, 1};
    struct case_t {
        float x, z;
        std::uint32_t under_body;
    } cases[] = {
        {30, 30, black},      // far from every edge
        {49.5f, 49.5f, black},  // the decal square reaches the diagonal
    };
    for (const case_t& c : cases) {
        top_view(c.x, c.z, 8);
        orvik::graphic::SetWorldTransform(math::matrix_t::identity());
        CollisionBody body({c.x, 0, c.z}, 1.0f, 1.0f);
        body.face = field->mesh->FloorFaceBelow(body.position);
        ASSERT_GE(body.face, 0);
        EXPECT_EQ(field->mesh->DrawShadow(body, 0xFF000000u, size, 0, 0.1f), body.face);
        ASSERT_EQ(device().end_scene(), gpu::ok);
        EXPECT_EQ(ground_pixel(c.x, c.z), c.under_body) << c.x;
    }
}

TEST_F(CollisionGroundTest, TheShadowDrawsEachQueueOncePerPassAndRestoresTheDevice) {
    way_t way;
    way.square(0, 0, 4, 0);
    auto field = ground("pass", way);
    write_picture("shadow.png", 8, 8, [](std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; });
    const std::u16string picture = platform::text::utf8_to_utf16((home_ / "data" / "shadow.png").string());
    auto shadow = orvik::pre_shared::make_shared<shadow_t>(picture.c_str(), field);
    ASSERT_TRUE(shadow->texture->texture) << "the picture loads through the texture cache";
    EXPECT_EQ(shadow->frame_counter, -1);
    EXPECT_FALSE(shadow->expired());

    CollisionBody body;
    shadow->place(body, {0.5f, 3, 0.5f}, 0.5f);
    EXPECT_EQ(body.radius, 0.5f);
    EXPECT_EQ(body.position, (float3{0.5f, 0, 0.5f})) << "placed on the ground under it";
    ASSERT_GE(body.face, 0);

    auto& d = device();
    d.set_render_state(gpu::rs::zwriteenable, 1);
    orvik::render::render_state_t state;
    struct step_t {
        std::int32_t pass, draw;
        std::uint32_t expected;
    } steps[] = {{1, 7, black}, {1, 7, white}, {2, 7, black}, {2, 8, black} /* the next frame's pass */};
    for (const step_t& step : steps) {
        top_view(0.5f, 0.5f, 4);
        shadow->requests.push_back({&body, 0xFF000000u});
        state.pass = step.pass;
        state.draw_counter = step.draw;
        shadow->draw(state);
        ASSERT_EQ(d.end_scene(), gpu::ok);
        EXPECT_EQ(ground_pixel(0.5f, 0.5f), step.expected) << "pass " << step.pass;
        EXPECT_TRUE(shadow->requests.empty());
    }
    EXPECT_EQ(shadow->frame_counter, 3);
    std::uint32_t z_write = 0;
    EXPECT_EQ(d.get_render_state(gpu::rs::zwriteenable, z_write), gpu::ok);
    EXPECT_EQ(z_write, 1u);
    std::shared_ptr<gpu::texture_t> stage0;
    EXPECT_EQ(d.get_texture(0, stage0), gpu::ok);
    EXPECT_EQ(stage0, nullptr);

    // Without its ground the shadow is expired and only empties its queue.
    field.reset();
    EXPECT_TRUE(shadow->expired());
    shadow->requests.push_back({&body, 0xFF000000u});
    state.pass = 3;
    shadow->draw(state);
    EXPECT_TRUE(shadow->requests.empty());
    EXPECT_EQ(shadow->frame_counter, 4);
}

// The running program's field view: the start-up's texture cache loads the
// sample field's shadow picture for the ground of its way mesh.
TEST_F(CollisionGroundTest, TheFieldViewLoadsTheSampleGroundAndItsShadowPicture) {
    file_roots_t roots = DefaultFileNameRoots();
    roots.program = home_;
    SetFileNameRoots(roots);
    mount_demo_archive(home_);
    graphics::RunProgramStartup();
    graphics::InstallDevelopmentView();
    watch_log();
    ASSERT_TRUE(graphics::StartDevelopmentView(u"field"));
    EXPECT_TRUE(logged(u"view field: ground \"field01_way\", shadow picture 32 by 32"));
    EXPECT_FALSE(logged(u"olib\\odlCollision(84): error: collision loading failure \"field01_way\""));
    graphics::EndDevelopmentView();
    ClearArchives();
}
