// The effect engine over an empty table with the pass state at rest: on a
// real headless device for the effect tests that draw, or over a program
// folder of small effect pictures for the makers' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/d3d_texture.h"
#include "graphics/program_folder_fixture.h"
#include "olib/device_fixture.h"
#include "olib/effect_services.h"
#include "olib/random.h"
#include "platform/gpu.h"
#include "platform/image.h"
#include "platform/text.h"

namespace effects_test {

// Every group updating and drawing, no spawn group, full volume, the logic
// layer current.
inline void reset_pass_state() {
    EffectUpdateMask = -1;
    EffectSpawnGroup2 = 0;
    EffectVolumePercent = 100;
    EffectDrawMask = -1;
    EffectCurrentLayer = effect_kind_logic;
}

class effect_device_test_t : public olib_test::device_test_t {
protected:
    void SetUp() override {
        device_test_t::SetUp();
        RunClearEffects();
        reset_pass_state();
        InstallEffectEngine();
    }
    void TearDown() override {
        device->set_get_failure({});
        RunClearEffects();
        reset_pass_state();
        EffectService.uninstall();
        device_test_t::TearDown();
    }
};

// A program folder holding a 2 x 2 picture for each name given, so the
// texture a maker loads tells which picture it asked for.
class effect_pictures_test_t : public ProgramFolderTest {
protected:
    void write_pictures(std::initializer_list<const char*> names) {
        std::filesystem::create_directories(program_ / "bmp/effect");
        auto picture = platform::image::picture_t::make(2, 2, platform::gpu::fmt::a8r8g8b8);
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(platform::image::encode_png(picture, png));
        for (const char* name : names)
            std::ofstream(program_ / "bmp/effect" / (std::string(name) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    void SetUp() override {
        ProgramFolderTest::SetUp();
        InstallEffectEngine();
        RunClearEffects();
        reset_pass_state();
    }
    void TearDown() override {
        RunClearEffects();
        reset_pass_state();
        EffectService.uninstall();
        ProgramFolderTest::TearDown();
    }

    // The short name of the picture a texture was loaded from; "" without
    // one.
    static std::string picture_of(const graphics::D3DTexture* texture) {
        if (!texture || !texture->source_path) return "";
        std::string path = platform::text::utf16_to_utf8(*texture->source_path);
        path = path.substr(path.find_last_of("\\/") + 1);
        return path.substr(0, path.rfind('.'));
    }
    static std::string picture_of(const CBillboard* sprite) { return picture_of(sprite->texture); }

    // The effect's clock moved to t and its update run with the step.
    static bool run_to(CEffect& e, double t) {
        const double dt = t - e.time;
        e.time = t;
        return e.Update(dt);
    }
    // The table's effects of one class, in index order.
    template <class effect_t>
    static std::vector<effect_t*> registered() {
        std::vector<effect_t*> out;
        for (CEffect* e : Effects().entries)
            if (auto* x = dynamic_cast<effect_t*>(e)) out.push_back(x);
        return out;
    }

    // The sprites of a kind in the order they were made.
    static std::vector<CBillboard*> made(std::int32_t kind = 5) {
        std::vector<CBillboard*> out;
        if (CVertexMgr* manager = SpriteManagers()[kind])
            for (CBillboard* s : manager->sprites)
                if (s) out.push_back(s);
        return out;
    }
    // A fixed seed for the effect random engine, so a maker's draws can be
    // replayed.
    static void seed() { xorshift128_engine() = {123456789u, 362436069u, 521288629u, 88675123u}; }
    // The next n draws in [0, 1) from the seeded engine, the engine seeded
    // again afterwards.
    static std::vector<float> draws(int n) {
        seed();
        std::vector<float> u;
        for (int i = 0; i < n; ++i) u.push_back(random_float({0, 1}));
        seed();
        return u;
    }
};

}  // namespace effects_test
