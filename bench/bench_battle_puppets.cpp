// 500 live model puppets of the sample figure advanced one fixed step and
// drawn one frame (requests, timeline events, the model's animation in
// pieces, modifiers, placement and frame update), against a bare loop doing
// the same animation advance, placement and frame update to 500 `CModel`s
// of the same mesh. The goal is at most 1.5 times the bare loop's time.
// The GPU drawing of the meshes is the same for both and left out.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include <unistd.h>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "bench_device.h"
#include "files/file_names.h"
#include "files/pak_archive.h"
#include "graphics/d3d_object.h"
#include "graphics/model.h"
#include "graphics/program_start.h"
#include "olib/layer_3d.h"
#include "olib/transform.h"
#include "platform/math.h"
#include "platform/text.h"

namespace {

namespace puppet = orvik::puppet;
constexpr int count = 500;
constexpr double step_seconds = 1.0 / 60.0;

// The device, the program's start-up and the sample game's packed data,
// once for the run.
void prepare_program() {
    static bool done = [] {
        // The puppets name their meshes through the file-name tables, below
        // the program folder: the sample data is packed there.
        const auto folder = std::filesystem::temp_directory_path() /
                            ("bench_battle_puppets_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const auto pak = folder / "data.pak";
        std::filesystem::copy_file(HALVORINE_DEMO_ARCHIVE, pak, std::filesystem::copy_options::overwrite_existing);
        ClearArchives();
        InitFileNameTables(u"bench_battle_puppets", u"bench_battle_puppets", false);
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = folder;
        SetFileNameRoots(roots);
        static auto window = OpenBenchDevice("bench_battle_puppets", 320, 240);
        graphics::RunProgramStartup();
        MountArchive(platform::text::utf8_to_utf16(pak.string()), nullptr);
        if (!ArchivesMounted(10000)) {
            std::fprintf(stderr, "bench_battle_puppets: the sample data does not mount\n");
            std::exit(1);
        }
        return true;
    }();
    (void)done;
}

orvik::render::render_state_t draw_state() {
    static orvik::graphic::screen_context_t screen = [] {
        orvik::graphic::screen_context_t s;
        s.view = platform::math::translation(0, -1, 20);
        s.projection = platform::math::perspective_fov_lh(0.8f, 4.0f / 3.0f, 0.1f, 200.0f);
        s.viewport.width = 320;
        s.viewport.height = 240;
        return s;
    }();
    orvik::render::render_state_t state;
    state.screen = &screen;
    return state;
}

// Where the i-th figure stands: a grid of 25 by 20.
platform::math::vector3_t place(int i) {
    return {static_cast<float>(i % 25) * 2.0f - 25.0f, 0.0f, static_cast<float>(i / 25) * 2.0f};
}

void BM_LivePuppets(benchmark::State& state) {
    prepare_program();
    std::vector<std::shared_ptr<puppet::implement_t>> puppets;
    std::vector<std::shared_ptr<puppet::passive_t>> walks;
    for (int i = 0; i < count; ++i) {
        auto live = puppet::implement_t::make(nullptr, 'M', orvik::shared_wstring_t(std::u16string_view(u"FIGURE")),
                                              1.0f, 1.0f, true);
        auto* part = dynamic_cast<puppet::model_t*>(live->part());
        if (!part || !part->model) {
            state.SkipWithError("the sample figure does not load");
            return;
        }
        live->base_position = place(i);
        walks.push_back(live->play_animation("WALK", nullptr, 0, true, std::numeric_limits<double>::quiet_NaN()));
        if (!part->playing) {
            state.SkipWithError("the figure does not walk");
            return;
        }
        puppets.push_back(std::move(live));
    }
    orvik::inputter::state_t step;
    step.running = step.advancing = true;
    step.elapsed = step.input_elapsed = step_seconds;
    const orvik::render::render_state_t draw = draw_state();
    for (auto _ : state) {
        for (auto& live : puppets) live->advance(step);
        for (auto& live : puppets) live->prepare(draw);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LivePuppets)->Unit(benchmark::kMillisecond);

void BM_BareModels(benchmark::State& state) {
    prepare_program();
    std::vector<graphics::CModel*> models;
    for (int i = 0; i < count; ++i) {
        auto* model = new graphics::CModel();
        if (platform::gpu::failed(model->Attach(u"mesh\\figure.x", 0, nullptr, true)) || !model->object) {
            state.SkipWithError("the sample figure does not load");
            return;
        }
        (void)model->object->SetAnimation(model->object->FindAnimationSet("WALK"), 0.0);
        models.push_back(model);
    }
    for (auto _ : state) {
        for (graphics::CModel* model : models) (void)model->object->AdvanceAnimation(step_seconds);
        int i = 0;
        for (graphics::CModel* model : models) {
            const platform::math::vector3_t p = place(i++);
            (void)model->SetMatrix(platform::math::scaling(1, 1, 1) * platform::math::rotation_y(3.14159265f) *
                                   platform::math::translation(p.x, p.y, p.z));
            (void)model->UpdateFrames(0, 0);
        }
    }
    for (graphics::CModel* model : models) model->Release();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BareModels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
