#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/d3d_application.h"
#include "app/startup.h"
#include "common/service_fakes.h"
#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "graphics/collision_ground.h"
#include "graphics/program_start.h"
#include "olib/puppet.h"
#include "olib/shell_services.h"
#include "olib/waft.h"
#include "program/program_services.h"

namespace {

using TerrainStartupTest = DemoProgramTest;
using namespace orvik::Info::Terrain;
using orvik::vector3_t;

// A puppet's live part that only keeps its position.
struct still_puppet_t final : orvik::puppet::implement_i {
    vector3_t at;
    void attach_to_current_containers() override {}
    vector3_t position() const override { return at; }
    void set_position(const vector3_t& p) override { at = p; }
    void start_animation(float) override {}
    void set_model_value(float) override {}
    void set_fade_setting(float) override {}
    void give_shadow(float) override {}
    std::shared_ptr<orvik::puppet::height_holder_t> height_holder(int) override { return nullptr; }
};

// The ground straight under a point, from the field's own collision mesh.
float ground_under(const orvik::Collision::collision_t& ground, float x, float z) {
    std::pair<const orvik::Collision::intersection_t*, const orvik::Collision::intersection_t*> hits{};
    ground.intersect_all(hits, {x, ground.top_y + 10.0f, z}, {0, -1.0f, 0});
    return hits.first != hits.second ? hits.first->point.y : NAN;
}

// What the running program answered at the first input poll of the frame
// tick that has a device (the walk mesh loads through it), when the start-up
// has mounted the sample game's data and installed every service: stage 1's
// field is prepared as a battle set-up would.
struct terrain_probe_t final : null_input_service_t {
    bool looked = false;
    int polls = 0;
    bool default_before = false;
    terraininf_t* terrain = nullptr;
    bool is_current = false;
    std::shared_ptr<walk_mesh_i> mesh;
    std::vector<TERRAIN_ID> kinds;
    vector3_t placed, landed;
    float ground = NAN, ground_landed = NAN;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        ++polls;
        if (looked || !shell::GetD3DDevice()) return;
        looked = true;
        default_before = &current_terrain() == &default_terrain();
        auto [ref, walk_mesh] = select_terrain(1);
        if (ref.is_default()) return;
        terrain = ref.get();
        mesh = walk_mesh;
        is_current = &current_terrain() == terrain;
        for (const grid_cell_t& c : {grid_cell_t{0, 0}, grid_cell_t{2, 0}, grid_cell_t{2, 3}, grid_cell_t{4, 4},
                                     grid_cell_t{4, 0}, grid_cell_t{5, 5}, grid_cell_t{6, 0}})
            kinds.push_back(terrain->cell_at(c));
        const auto ground_object = mesh ? mesh->collision() : nullptr;
        if (!ground_object || !ground_object->mesh) return;

        // A puppet set down where the grid says cell (2, 4)'s centre is, then
        // lifted and landed again on the ground under it.
        test_services::puppets().make = [](std::uint32_t, const orvik::shared_wstring_t&, std::int32_t, std::int32_t,
                                           float, float, std::uint32_t) {
            return std::make_shared<still_puppet_t>();
        };
        const auto puppet = orvik::puppet::make_effect_puppet(orvik::puppet_record_t{'M', "stone"},
                                                              orvik::Battle::grid_to_world({2.5f, 4.5f, 0}), 1, 0);
        if (!puppet || !puppet->implement()) return;
        placed = puppet->implement()->position();
        ground = ground_under(*ground_object, placed.x, placed.z);
        puppet->implement()->set_position({-12.0f, 9.0f, -3.0f});
        orvik::Battle::Actor::place_puppet(*puppet, {});
        landed = puppet->implement()->position();
        ground_landed = ground_under(*ground_object, landed.x, landed.z);
    }
};

}  // namespace

// The sample field's grid is 6 by 6 cells over its walk mesh, with water, a
// bridge, a pit only fliers reach and the hole the mesh leaves out.
TEST_F(TerrainStartupTest, TheSampleFieldIsPreparedAndPuppetsStandOnIt) {
    drop_terrain_table();
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto probe = std::make_shared<terrain_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 4;
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->looked) << probe->polls;
    EXPECT_TRUE(probe->default_before) << "before any battle the default terrain is current";
    ASSERT_NE(probe->terrain, nullptr);
    const terraininf_t& t = *probe->terrain;
    EXPECT_TRUE(probe->is_current);
    EXPECT_EQ(t.name.view(), u"field01");
    EXPECT_EQ(t.width, 6);
    EXPECT_EQ(t.height, 6);
    EXPECT_EQ(t.origin_x, -30.0f);
    EXPECT_EQ(t.origin_z, 0.0f);
    EXPECT_EQ(t.base, 0.0f);
    EXPECT_EQ(t.top, 10.0f);
    EXPECT_EQ(t.geometry.size(), 36u);
    EXPECT_EQ(probe->kinds, (std::vector<TERRAIN_ID>{terrain_land, terrain_water, terrain_bridge, terrain_fly,
                                                     terrain_none, terrain_land, terrain_none}));

    EXPECT_NEAR(probe->placed.x, -17.5f, 1e-4f);
    EXPECT_NEAR(probe->placed.z, -22.5f, 1e-4f);
    EXPECT_NEAR(probe->placed.y, probe->ground, 1e-4f) << "the puppet stands on the field";
    EXPECT_NEAR(probe->landed.x, -12.0f, 1e-4f);
    EXPECT_NEAR(probe->landed.y, probe->ground_landed, 1e-4f) << "and lands on it again";
    drop_terrain_table();
}
