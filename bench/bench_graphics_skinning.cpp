// Software skinning of 16 skinned objects (4,096 vertices each, every vertex
// moved by two bones) through the mesh objects' pool, queued inside a model
// update and flushed, against the same jobs one after another on the main
// thread. The goal is at most 0.6 times the one-thread time with 4 or more
// cores.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/d3d_object.h"
#include "graphics/skinning_pool.h"
#include "platform/mesh.h"
#include "platform/skin.h"
#include "platform/window.h"

namespace {

namespace gpu = platform::gpu;
namespace mesh = platform::mesh;
constexpr int object_count = 16;
// Position and normal make six floats per vertex, the layout make_object relies on when it writes
// rows of six.
constexpr std::uint32_t vertex_count = 4096, fvf = gpu::fvf::xyz | gpu::fvf::normal;

// The device is made on the first call and shared by every later one. The window is a static
// declared ahead of the device, so the initialiser can store into it and the device is destroyed
// before the window at exit.
gpu::device_t& bench_device() {
    static std::unique_ptr<platform::window::window_t> window;
    static std::unique_ptr<gpu::device_t> device = [] {
        platform::window::create_params_t p;
        p.class_name = "halvorine_bench_skinning";
        p.title = u"bench";
        p.rect = {0, 0, 64, 64};
        p.procedure = [](platform::window::window_t&, std::uint32_t, platform::window::wparam_t,
                         platform::window::lparam_t) -> platform::window::lresult_t { return 0; };
        std::string error;
        window = platform::window::window_t::create(p, error);
        std::unique_ptr<gpu::device_t> d;
        // A failed window leaves d null with its message in error, so the single check below
        // covers both failures.
        if (window) {
            gpu::present_parameters_t params;
            params.back_buffer_width = params.back_buffer_height = 64;
            d = gpu::device_t::create(window->native_handle(), params, error);
        }
        if (!d) {
            std::fprintf(stderr, "no device: %s\n", error.c_str());
            std::exit(1);
        }
        return d;
    }();
    return *device;
}

// A strip of vertices along Y, each moved by both bones with weights that
// change along it; the bones are two frames of the object.
graphics::D3DObject* make_object(int index) {
    auto* object = new graphics::D3DObject();
    auto* root = new graphics::D3DObjFrame();
    auto* bone = new graphics::D3DObjFrame();
    // These names are repeated in the set_bone_name calls below and must stay equal to them, since
    // they tie each bone to its frame.
    root->name = "Hip";
    bone->name = "Arm";
    root->first_child = bone;
    root->transformation = platform::math::translation(float(index), 0, 0);
    bone->transformation = platform::math::rotation_z(0.3f);
    object->root_frame = root;

    auto* c = new graphics::D3DObjMeshContainer();
    root->mesh_container = c;
    gpu::device_t& device = bench_device();
    // A strip of n vertices holds n - 2 triangles, here 4,094.
    const std::uint32_t faces = vertex_count - 2;
    mesh::create_mesh_fvf(faces, vertex_count, mesh::mesh_option::systemmem, fvf, device, c->source_mesh);
    void* p = nullptr;
    c->source_mesh->lock_vertex_buffer(0, p);
    auto* v = static_cast<float*>(p);
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        // Vertices alternate between x = 0 and x = 1 and climb 0.01 per pair: i = 5 gives (1,
        // 0.02, 0), with the normal along -Z.
        const float row[6] = {float(i % 2), float(i / 2) * 0.01f, 0, 0, 0, -1};
        std::memcpy(v + i * 6, row, sizeof row);
    }
    c->source_mesh->unlock_vertex_buffer();
    // Cloned only after the fill, so that both meshes start with the same vertices.
    c->source_mesh->clone_mesh_fvf(mesh::mesh_option::systemmem, fvf, device, c->mesh);
    mesh::create_skin_info_fvf(vertex_count, fvf, 2, c->skin_info);
    std::vector<std::uint32_t> vertices(vertex_count);
    std::vector<float> weights(vertex_count), rest(vertex_count);
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        vertices[i] = i;
        // The two weights of a vertex add up to 1: i = 1024 gives 0.25 to "Arm" and 0.75 to "Hip",
        // while i = 0 gives "Arm" nothing.
        weights[i] = float(i) / vertex_count;
        rest[i] = 1 - weights[i];
    }
    c->skin_info->set_bone_name(0, "Hip");
    c->skin_info->set_bone_name(1, "Arm");
    c->skin_info->set_bone_influence(0, vertex_count, vertices.data(), rest.data());
    c->skin_info->set_bone_influence(1, vertex_count, vertices.data(), weights.data());
    graphics::BindBoneMatrices(root);
    // The transformations were written straight into the frames, so the change flag is raised by
    // hand before the update. The timed loops never repeat this, so each iteration skins the same
    // pose.
    object->flags |= graphics::D3DObject::transform_changed;
    object->UpdateTransform(0);
    return object;
}

// Each benchmark function builds its own scene before its timed loop, and the destructor releases
// the objects after it, so neither cost is measured.
struct scene_t {
    std::vector<graphics::D3DObject*> objects;
    scene_t() {
        for (int i = 0; i < object_count; ++i) objects.push_back(make_object(i));
    }
    ~scene_t() {
        for (graphics::D3DObject* o : objects) o->Release();
        graphics::ReleaseAllD3DObjects();
    }
};

void BM_PoolSkinning(benchmark::State& state) {
    scene_t scene;
    graphics::skinning_pool_t& pool = graphics::MeshSkinningPool();
    for (auto _ : state) {
        // Raising the count puts the queueing inside a model update. It is lowered again before
        // the flush, which leaves it balanced for the next iteration.
        ++pool.nesting;
        for (graphics::D3DObject* o : scene.objects)
            graphics::D3DObject::QueueSkinUpdate(o, o->root_frame->container());
        --pool.nesting;
        // Flushing within the timed loop charges the queued skinning to the iteration that queued
        // it.
        graphics::FlushPendingSkinUpdates();
    }
    state.counters["workers"] = double(pool.PoolSize());
    state.SetItemsProcessed(state.iterations() * object_count);
}
// Wall-clock time is needed because the default processor time covers the main thread alone and
// would miss work done by the pool's threads.
BENCHMARK(BM_PoolSkinning)->UseRealTime();

void BM_OneThreadSkinning(benchmark::State& state) {
    scene_t scene;
    for (auto _ : state)
        for (graphics::D3DObject* o : scene.objects) graphics::SkinMeshContainerNow(o->root_frame->container());
    state.SetItemsProcessed(state.iterations() * object_count);
}
// Timed by the same clock as the pool run, so that the two can be divided.
BENCHMARK(BM_OneThreadSkinning)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
