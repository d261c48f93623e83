// Through the program's start-up, an effect id spawned through the engine
// core's entry reaches the dispatcher: id 1 registers its explosion, whose
// fire puffs the 3D layer's frame advances and draws in layer 5.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/engine/effect.h"
#include "effects/engine/effect_service.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/development_view.h"
#include "graphics/program_start.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/shell_services.h"
#include "program/program_services.h"

namespace {

using DispatcherStartupTest = DemoProgramTest;

struct seen_t {
    bool looked = false;
    bool engine_installed = false;
    bool returned_null = false;
    std::int32_t explosions = 0;
    std::int32_t puffs = 0;          // sprites held by the layer-5 manager
    std::int32_t textured_puffs = 0;
    std::int32_t other_sprites = 0;  // sprites held by any other manager
    std::uint64_t other_draws = 0;
    std::uint64_t draws = 0;
};

std::int32_t held(const CVertexMgr* manager) {
    std::int32_t n = 0;
    if (manager)
        for (const CBillboard* s : manager->sprites) n += s != nullptr;
    return n;
}

// At the first input poll with a device the start-up is done: id 1 is
// spawned through the engine core's entry, a 3D layer of the test's own
// advances it four times, and the effect layers are drawn under a camera.
struct spawn_probe_t final : null_input_service_t {
    seen_t seen;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (seen.looked || !orvik::graphic::Device()) return;
        seen.looked = true;
        seen.engine_installed = dynamic_cast<effect_engine_service_t*>(&EffectService.get()) != nullptr;
        EffectRequest request;
        request.id = 1;
        request.position[1] = 1.0f;
        request.scale[0] = request.scale[1] = request.scale[2] = 2.0f;
        seen.returned_null = SpawnRequestedEffect(request) == nullptr;
        for (CEffect* e : Effects().entries) seen.explosions += dynamic_cast<efEffect::CExplode*>(e) != nullptr;

        using implement_t = orvik::core::has_3d_t::implement_t;
        auto layer = orvik::pre_shared::make_shared<implement_t>(0);
        orvik::inputter::state_t state;
        state.elapsed = state.input_elapsed = 0.1;
        // The explosion's first step makes nothing, its second its first
        // puffs; they start from size 0 and their first update is a step
        // of 0, so they grow from the fourth.
        for (int step = 0; step < 4; ++step) layer->advance(state);
        const auto& managers = SpriteManagers();
        for (std::int32_t kind = 0; kind < CVertexMgr::kind_count; ++kind)
            if (kind != 5) seen.other_sprites += held(managers[std::size_t(kind)]);
        seen.puffs = held(managers[5]);
        if (managers[5])
            for (const CBillboard* s : managers[5]->sprites) seen.textured_puffs += s && s->texture;
        // The start-up sets no camera; the development views' one looks at
        // the origin from 10 units back.
        graphics::SetViewCamera({0, 2, -10}, {0, 1, 0}, 0.1f, 100.0f);
        // The engine core's layer draws, as the 3D frame makes them: the
        // other sprite layers draw nothing, layer 5 the puffs.
        std::uint64_t before = SpriteDrawCount();
        for (std::int32_t kind : {0, 2, 6}) DrawEffectLayer(kind, all_effect_groups);
        seen.other_draws = SpriteDrawCount() - before;
        before = SpriteDrawCount();
        DrawEffectLayer(5, all_effect_groups);
        seen.draws = SpriteDrawCount() - before;
        layer.reset();
    }
};

}  // namespace

TEST_F(DispatcherStartupTest, IdOneSpawnedThroughTheEngineCoreDrawsItsPuffsInLayerFive) {
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto probe = std::make_shared<spawn_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 4;
    EXPECT_EQ(shell::ShellMain(options), 0);
    const seen_t& seen = probe->seen;
    ASSERT_TRUE(seen.looked);

    EXPECT_TRUE(seen.engine_installed);
    EXPECT_TRUE(seen.returned_null) << "id 1 hands nothing over";
    EXPECT_EQ(seen.explosions, 1);
    // A spherical explosion puffs four times per 0.05 s crossed.
    EXPECT_GT(seen.puffs, 0);
    EXPECT_EQ(seen.textured_puffs, seen.puffs) << "\"explo_00\" found in the sample game's effect pictures";
    EXPECT_EQ(seen.other_sprites, 0);
    EXPECT_EQ(seen.other_draws, 0u);
    EXPECT_GT(seen.draws, 0u);

    const std::string log = log_utf8();
    EXPECT_EQ(log.find("Service not installed: effects,"), std::string::npos);
}
