// The skinning pool: 16 skinned models (6,000 vertices and 24 bones each,
// two bones per vertex, normals moved too) skinned once a frame through the
// pool — queued while the model update's nesting is raised, then flushed —
// against the same jobs one after another on the calling thread. The goal
// is at most 0.6 times the one-thread time on a machine of 4 or more
// physical cores (fewer cores give the pool its two workers all the same,
// and little to gain).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "graphics/skinning_pool.h"
#include "platform/gpu.h"
#include "platform/math.h"
#include "platform/mesh.h"
#include "platform/skin.h"
#include "platform/sysinfo.h"
#include "platform/window.h"

namespace {

using namespace platform::gpu;
namespace mesh = platform::mesh;
namespace math = platform::math;

constexpr int model_count = 16, vertex_count = 6000, bone_count = 24;
constexpr std::uint32_t layout = fvf::xyz | fvf::normal | fvf::tex1;

struct vertex_t {
    float x, y, z, nx, ny, nz, u, v;
};

// One model's container: the source mesh, the mesh that receives the
// skinned vertices, the skin and the bones' transforms.
struct model_t {
    std::shared_ptr<mesh::mesh_t> source, target;
    std::shared_ptr<mesh::skin_info_t> skin;
    std::vector<matrix_t> bones;
};

platform::hr::result_t skin(const void* container, std::vector<math::matrix_t>& matrices) {
    const auto& m = *static_cast<const model_t*>(container);
    matrices.assign(m.bones.begin(), m.bones.end());
    void* src = nullptr;
    void* dst = nullptr;
    if (failed(m.source->lock_vertex_buffer(lock::readonly, src))) return e_fail;
    if (failed(m.target->lock_vertex_buffer(0, dst))) {
        (void)m.source->unlock_vertex_buffer();
        return e_fail;
    }
    const platform::hr::result_t r = m.skin->update_skinned_mesh(matrices.data(), nullptr, src, dst);
    (void)m.target->unlock_vertex_buffer();
    (void)m.source->unlock_vertex_buffer();
    return r;
}

platform::hr::result_t skin_now(const void* container) {
    static std::vector<math::matrix_t> matrices;
    return skin(container, matrices);
}

struct scene_t {
    std::unique_ptr<platform::window::window_t> window;
    std::unique_ptr<device_t> device;
    std::vector<std::unique_ptr<model_t>> models;

    scene_t() {
        platform::window::create_params_t p;
        p.class_name = "halvorine_bench_skinning";
        p.title = u"skinning bench";
        p.rect = {0, 0, 64, 64};
        p.procedure = [](platform::window::window_t&, std::uint32_t, platform::window::wparam_t,
                         platform::window::lparam_t) -> platform::window::lresult_t { return 0; };
        std::string error;
        window = platform::window::window_t::create(p, error);
        if (!window) throw std::runtime_error("no window: " + error);
        window->make_current();
        present_parameters_t pp;
        pp.back_buffer_width = 64;
        pp.back_buffer_height = 64;
        device = device_t::create(window->native_handle(), pp, error);
        if (!device) throw std::runtime_error("no device: " + error);
        for (int i = 0; i < model_count; ++i) models.push_back(make_model(i));
    }

    std::unique_ptr<model_t> make_model(int seed) {
        auto m = std::make_unique<model_t>();
        const std::uint32_t faces = vertex_count - 2;
        if (failed(mesh::create_mesh_fvf(faces, vertex_count, mesh::mesh_option::systemmem, layout, *device, m->source)) ||
            failed(mesh::create_mesh_fvf(faces, vertex_count, mesh::mesh_option::systemmem, layout, *device, m->target)) ||
            failed(mesh::create_skin_info_fvf(vertex_count, layout, bone_count, m->skin)))
            throw std::runtime_error("no mesh");
        void* data = nullptr;
        (void)m->source->lock_vertex_buffer(0, data);
        auto* v = static_cast<vertex_t*>(data);
        for (int i = 0; i < vertex_count; ++i) {
            const float a = float(i) * 0.01f + float(seed);
            v[i] = {std::cos(a), float(i) / vertex_count * 10.0f, std::sin(a), std::cos(a), 0, std::sin(a), 0, 0};
        }
        (void)m->source->unlock_vertex_buffer();
        // Each bone moves a band of vertices, overlapping the next band by
        // half, so every vertex has two bones.
        const int band = vertex_count / bone_count;
        for (int b = 0; b < bone_count; ++b) {
            std::vector<std::uint32_t> vertices;
            std::vector<float> weights;
            for (int i = b * band - band / 2; i < (b + 1) * band + band / 2; ++i) {
                const int k = (i + vertex_count) % vertex_count;
                vertices.push_back(std::uint32_t(k));
                weights.push_back(0.5f);
            }
            (void)m->skin->set_bone_influence(std::uint32_t(b), std::uint32_t(vertices.size()), vertices.data(),
                                              weights.data());
            m->bones.push_back(math::rotation_y(0.1f * float(b)) * math::translation(0, 0.01f * float(b), 0));
        }
        return m;
    }
};

scene_t& scene() {
    static scene_t s;
    return s;
}

void BM_SkinOnOneThread(benchmark::State& state) {
    scene_t& s = scene();
    std::vector<math::matrix_t> matrices;
    for (auto _ : state)
        for (auto& m : s.models) benchmark::DoNotOptimize(skin(m.get(), matrices));
    state.SetItemsProcessed(state.iterations() * model_count);
}
BENCHMARK(BM_SkinOnOneThread)->UseRealTime();

void BM_SkinThroughThePool(benchmark::State& state) {
    scene_t& s = scene();
    const std::uint32_t cores = platform::sysinfo::physical_cores();
    graphics::skinning_pool_t pool({&skin, &skin_now}, graphics::skinning_pool_size(cores));
    for (auto _ : state) {
        ++pool.nesting;
        for (auto& m : s.models) (void)pool.QueueSkinUpdate(m.get(), true, nullptr);
        --pool.nesting;
        pool.FlushSkinUpdates();
    }
    state.counters["workers"] = double(pool.PoolSize());
    state.counters["cores"] = double(cores);
    state.SetItemsProcessed(state.iterations() * model_count);
}
BENCHMARK(BM_SkinThroughThePool)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
