// 200 sprite puppets drawn through one frame's field passes (0, 2, 4, 7
// and 8: the occlusion drawing with its stencil marks, the two-step alpha,
// the placement against the ground, the sprite's own modes) against the same
// sprites drawn bare in modes 0 and 1, in the same run, each frame ended by
// sending the draws to the GPU. The goal is at most 4 times the bare drawing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "battle/presentation/puppet_parts.h"
#include "battle/presentation/sprite_pass.h"
#include "bench_device.h"
#include "files/file_names.h"
#include "graphics/graphics_services.h"
#include "graphics/sprite.h"
#include "graphics/sprite_file.h"
#include "olib/graphics_services.h"
#include "olib/ground_ray.h"
#include "olib/transform.h"
#include "platform/image.h"
#include "platform/math.h"

namespace {

namespace puppet = orvik::puppet;
namespace gpu = platform::gpu;
namespace math = platform::math;
constexpr int count = 200;

// The live puppet's side: an active render parameter with its record.
class live_t : public puppet::render_param_t {
public:
    float picking_depth() const override { return 0; }
    const puppet::screen_record_t* screen_record() const override { return &record; }
    puppet::screen_record_t record;
};

// A flat ground under the whole field.
class ground_t : public orvik::core::ground_source_i {
public:
    bool ray_triangle(const math::vector3_t&, const math::vector3_t&, math::vector3_t (&t)[3]) const override {
        t[0] = {-500, 0, -500};
        t[1] = {-500, 0, 500};
        t[2] = {500, 0, 0};
        return true;
    }
};

struct puppet_t {
    std::shared_ptr<graphics::ISprite> sprite;
    puppet::placement_cache_t cache;
    std::int32_t rect[4] = {0, 0, 0, 0};
    live_t live;
    puppet::render_parameter_t render;
    puppet::sprite_pass_source_t source;
};

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The device, a sprite file of two 32 by 48 cells (kinds 0 and 1) below a
// program folder of the bench's own, the camera and the ground, once.
void prepare() {
    static bool done = [] {
        const auto folder =
            std::filesystem::temp_directory_path() / ("bench_battle_sprite_passes_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "sprite");
        InitFileNameTables(u"bench_battle_sprite_passes", u"bench_battle_sprite_passes", false);
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = folder;
        SetFileNameRoots(roots);
        // Kept to the end of the process and never destroyed: closing the
        // window at exit would reach services already torn down.
        static platform::window::window_t* window =
            OpenBenchDevice("bench_battle_sprite_passes", 1280, 720).release();
        (void)window;
        graphics::InstallGraphicsServices();

        graphics::sprite_file_t f;
        f.version = 4;
        f.animations = {{"show", "p1"}};
        for (int kind = 0; kind < 2; ++kind) {
            const std::string name = "cells" + std::to_string(kind) + ".png";
            auto picture = platform::image::picture_t::make(32, 48, gpu::fmt::a8r8g8b8);
            const std::uint32_t colour = kind == 0 ? 0xFFC08040u : 0x80FFFFFFu;
            for (std::uint32_t y = 0; y < 48; ++y)
                for (std::uint32_t x = 0; x < 32; ++x)
                    std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &colour, 4);
            std::vector<std::uint8_t> png;
            platform::image::encode_png(picture, png);
            write_bytes(folder / "sprite" / name, png);
            f.textures.push_back({name, kind});
            f.cells.push_back({std::uint16_t(kind), 1, 0, 0, 32, 48, -16, -48});
        }
        std::string error;
        const auto bytes = graphics::WriteSpriteFile(f, error);
        if (!bytes) {
            std::fprintf(stderr, "bench_battle_sprite_passes: %s\n", error.c_str());
            std::exit(1);
        }
        write_bytes(folder / "sprite" / "bench.spr", *bytes);

        orvik::graphic::set_viewport({0, 0, 1280, 720, 0, 1});
        orvik::graphic::set_view(math::look_at_lh({0, 30, -60}, {0, 0, 0}, {0, 1, 0}));
        orvik::graphic::set_projection(math::perspective_fov_lh(0.8f, 1280.0f / 720, 1, 500));
        orvik::graphic::DeviceCache().camera.eye = {0, 30, -60};
        orvik::graphic::DeviceCache().camera.target = {0, 0, 0};
        orvik::graphic::UpdateCameraDerived();
        orvik::graphic::view_context().refresh();
        static auto ground = std::make_shared<ground_t>();
        orvik::core::register_ground_source(ground);
        return true;
    }();
    (void)done;
}

// Sprites in a grid of 20 by 10 on the ground, each with its screen
// rectangle measured as the sprite part's drawing does.
std::vector<std::unique_ptr<puppet_t>> make_puppets() {
    prepare();
    std::vector<std::unique_ptr<puppet_t>> out;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<puppet_t>();
        p->sprite = graphics::CreateSprite(u"bench", 1);
        if (!p->sprite || !p->sprite->Play("show", graphics::sprite_flag::playing, 0)) {
            std::fprintf(stderr, "bench_battle_sprite_passes: the sprite does not open\n");
            std::exit(1);
        }
        graphics::ISprite& s = *p->sprite;
        s.units_per_pixel = 16;
        s.position = {float(i % 20) * 4 - 38, 0, float(i / 20) * 4 - 18};
        auto& rects = graphics::ScreenRectList();
        rects.clear();
        (void)s.CollectScreenRects3D(0);
        if (!rects.empty()) {
            p->rect[0] = std::int32_t(rects[0].left);
            p->rect[1] = std::int32_t(rects[0].top);
            p->rect[2] = std::int32_t(rects[0].right) + 1;
            p->rect[3] = std::int32_t(rects[0].bottom) + 1;
        }
        rects.clear();
        p->live.record.position = {s.position.x, s.position.y, s.position.z};
        p->render.own_depth_bias = 1.0f;
        p->render.active = true;
        puppet::sprite_pass_source_t& source = p->source;
        source.sprite = &s;
        source.cache = &p->cache;
        source.screen_rect = p->rect;
        source.on_screen = true;
        source.position = p->live.record.position;
        source.render_param = &p->live;
        source.render = &p->render;
        out.push_back(std::move(p));
    }
    return out;
}

void end_frame(gpu::device_t& device) {
    device.end_scene();
    device.flush();
    device.begin_scene();
}

// Sprites per second, and the draws the game made and those sent to OpenGL
// per frame.
void report(benchmark::State& state, gpu::device_t& device, const gpu::device_t::stats_t& before) {
    const gpu::device_t::stats_t after = device.stats();
    const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["draws"] = double(after.draw_calls - before.draw_calls) / frames;
    state.counters["gl_draws"] = double(after.gl_draws - before.gl_draws) / frames;
}

// A scene with the depth test and depth writes on, as the field draws in.
gpu::device_t& begin_depth_scene() {
    gpu::device_t& device = *orvik::graphic::Device();
    device.begin_scene();
    device.set_render_state(gpu::rs::zenable, 1);
    device.set_render_state(gpu::rs::zwriteenable, 1);
    return device;
}

void BM_SpritePasses(benchmark::State& state) {
    auto puppets = make_puppets();
    gpu::device_t& device = begin_depth_scene();
    const gpu::device_t::stats_t before = device.stats();
    for (auto _ : state) {
        for (const std::int32_t kind : {0, 2, 4, 7, 8}) {
            puppet::render_callback_param_t pass;
            pass.pass_kind = kind;
            for (auto& p : puppets) puppet::draw_sprite_pass(pass, 200, p->source);
        }
        end_frame(device);
    }
    device.end_scene();
    report(state, device, before);
}
BENCHMARK(BM_SpritePasses)->Unit(benchmark::kMillisecond);

void BM_BareSprites(benchmark::State& state) {
    auto puppets = make_puppets();
    gpu::device_t& device = begin_depth_scene();
    const gpu::device_t::stats_t before = device.stats();
    for (auto _ : state) {
        for (auto& p : puppets) {
            p->sprite->Draw3D(0);
            p->sprite->Draw3D(1);
        }
        end_frame(device);
    }
    device.end_scene();
    report(state, device, before);
}
BENCHMARK(BM_BareSprites)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
