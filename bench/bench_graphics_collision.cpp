// One stepped body move on a walk mesh of 20,000 faces (a 100 by 100 grid of
// unit cells, gently rolling) against one whole-mesh scan for the floor
// face under a point on the same mesh. A move floods only the faces within
// its reach, so the goal is at most 0.1 times the scan.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_device.h"
#include "app/d3d_application.h"
#include "app/main_window.h"
#include "app/shell_state.h"
#include "graphics/collision_mesh.h"
#include "platform/mesh.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace {

namespace gpu = platform::gpu;
namespace pm = platform::mesh;
constexpr int cells = 100;  // two faces each: 20,000 faces

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_graphics_collision: %s\n", what);
    std::exit(1);
}

float height(int x, int z) { return 0.2f * std::sin(0.3f * float(x)) * std::cos(0.2f * float(z)); }

struct world_t {
    std::unique_ptr<platform::window::window_t> window;
    std::unique_ptr<graphics::CollisionMesh> mesh;

    world_t() {
        window = OpenBenchDevice("bench_collision", 64, 64);

        const std::uint32_t side = cells + 1, vertices = side * side, faces = cells * cells * 2;
        std::shared_ptr<pm::mesh_t> m;
        if (gpu::failed(pm::create_mesh_fvf(faces, vertices, pm::mesh_option::systemmem, gpu::fvf::xyz,
                                            *shell::GetD3DDevice(), m)))
            fail("no mesh");
        void* p = nullptr;
        m->lock_vertex_buffer(0, p);
        for (std::uint32_t z = 0; z < side; ++z)
            for (std::uint32_t x = 0; x < side; ++x) {
                const float v[3] = {float(x), height(int(x), int(z)), float(z)};
                std::memcpy(static_cast<std::uint8_t*>(p) + (z * side + x) * m->vertex_size(), v, sizeof v);
            }
        m->unlock_vertex_buffer();
        m->lock_index_buffer(0, p);
        auto* index = static_cast<std::uint16_t*>(p);
        for (std::uint32_t z = 0; z < cells; ++z)
            for (std::uint32_t x = 0; x < cells; ++x) {
                const auto at = [&](std::uint32_t i, std::uint32_t j) { return std::uint16_t(j * side + i); };
                const std::uint16_t face_pair[6] = {at(x, z),     at(x, z + 1), at(x + 1, z),
                                                    at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)};
                std::memcpy(index, face_pair, sizeof face_pair);
                index += 6;
            }
        m->unlock_index_buffer();
        const pm::attribute_range_t range{0, 0, faces, 0, vertices};
        m->set_attribute_table(&range, 1);
        pm::x_material_t material;
        material.material.diffuse = {0.5f, 0.5f, 0.5f, 1};
        mesh = std::make_unique<graphics::CollisionMesh>();
        if (gpu::failed(mesh->SetCollisionFromMesh(*m, &material, 1))) fail("no collision mesh");
    }
};

// Never destroyed: closing the window at exit would reach the shell's
// services after they are gone.
world_t& world() {
    static world_t* w = new world_t;
    return *w;
}

// Back and forth across the middle of the grid, one step (0.9 × radius)
// per iteration, turning at the ends.
void BM_MoveBodyStepped(benchmark::State& state) {
    graphics::CollisionMesh& mesh = *world().mesh;
    graphics::CollisionBody body;
    body.radius = 0.5f;
    body.height = 1.0f;
    if (mesh.PlaceBody(body, {40.3f, 0, 50.2f}) < 0) fail("body not placed");
    float dx = 0.45f;
    for (auto _ : state) {
        if (body.position.x > 60 || body.position.x < 40) dx = -dx;
        benchmark::DoNotOptimize(graphics::Collision_MoveBodyStepped(&mesh, body, {dx, 0, 0.05f * dx}));
    }
}
BENCHMARK(BM_MoveBodyStepped);

void BM_FloorFaceBelow(benchmark::State& state) {
    graphics::CollisionMesh& mesh = *world().mesh;
    float x = 40.3f;
    for (auto _ : state) {
        x = x > 60 ? 40.3f : x + 0.45f;
        benchmark::DoNotOptimize(mesh.FloorFaceBelow({x, 0, 50.2f}));
    }
}
BENCHMARK(BM_FloorFaceBelow);

}  // namespace

BENCHMARK_MAIN();
