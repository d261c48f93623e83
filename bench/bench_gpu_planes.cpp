// 2,000 textured planes a frame at 1280x720: through the GPU layer the way
// the plane code draws (a small vertex buffer per plane, stream, format,
// texture, strip), next to a bare OpenGL loop that draws the same quads from
// one buffer with one call. The two take turns frame by frame, each frame
// finished before the next, so that both see the same load of the machine;
// the ratio of their frame rates is reported.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gpu.h"
#include "platform/window.h"

namespace {

using namespace platform::gpu;

// The atlas is a grid of 4 by 4 cells, each 64 texels or 0.25 of the texture wide, and a plane
// shows one cell scaled to 48 pixels.
constexpr int plane_count = 2000, width = 1280, height = 720, plane_size = 48, atlas_size = 256;

// x and y are the top left corner in window pixels, y pointing down; u and v are the top left
// corner of the plane's atlas cell.
struct plane_t {
    float x, y, u, v;
};

// The field order and the 28-byte size must agree with the vertex format 0x144 and the stride that
// layer_t passes to the device.
struct vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

platform::window::window_t& bench_window() {
    // Created once and kept until exit, so repeated calls of the benchmark share one window.
    // Without a window nothing can be measured, and the process ends with code 1.
    static std::unique_ptr<platform::window::window_t> window = [] {
        platform::window::create_params_t p;
        p.class_name = "halvorine_bench_gpu_planes";
        p.title = u"bench";
        p.rect = {0, 0, width, height};
        p.procedure = [](platform::window::window_t&, std::uint32_t, platform::window::wparam_t,
                         platform::window::lparam_t) -> platform::window::lresult_t { return 0; };
        std::string error;
        auto w = platform::window::window_t::create(p, error);
        if (!w) {
            std::fprintf(stderr, "no window: %s\n", error.c_str());
            std::exit(1);
        }
        return w;
    }();
    return *window;
}

const std::vector<plane_t>& planes() {
    static const std::vector<plane_t> list = [] {
        std::mt19937 rng(7);
        std::vector<plane_t> out;
        // Positions are drawn below 1280 - 48 = 1232 and 720 - 48 = 672, so each quad lies wholly
        // inside the window. u and v are at most 0.75, so adding 0.25 stays within the atlas.
        for (int i = 0; i < plane_count; ++i)
            out.push_back({float(rng() % (width - plane_size)), float(rng() % (height - plane_size)),
                           float(rng() % 4) * 0.25f, float(rng() % 4) * 0.25f});
        return out;
    }();
    return list;
}

// Pixels are 0xAARRGGBB with x as red and y as green. The first 4 texels of each 64 are half
// transparent, which gives blending something to do. At x = 70, y = 10 the remainders are 6 and
// 10, so the pixel is opaque: 0xff460a40.
std::vector<std::uint32_t> atlas_pixels() {
    std::vector<std::uint32_t> px(atlas_size * atlas_size);
    for (int y = 0; y < atlas_size; ++y)
        for (int x = 0; x < atlas_size; ++x)
            px[y * atlas_size + x] = (x % 64 < 4 || y % 64 < 4 ? 0x80000000u : 0xff000000u) | std::uint32_t(x) << 16 | std::uint32_t(y) << 8 | 0x40;
    return px;
}

const char* vertex_shader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 v_uv;
void main() { v_uv = uv; gl_Position = vec4(position, 0.0, 1.0); }
)";
// The discard is the counterpart of the alpha test that layer_t switches on, so both sides do this
// work per pixel.
const char* fragment_shader = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D atlas;
out vec4 colour;
void main() { colour = texture(atlas, v_uv); if (colour.a <= 0.0) discard; }
)";

GLuint compile(GLenum type, const char* source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

// The same quads in one buffer, drawn with one call.
struct bare_t {
    GLuint program = 0, vao = 0, vbo = 0, tex = 0;
    bare_t() {
        program = glCreateProgram();
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex_shader), fs = compile(GL_FRAGMENT_SHADER, fragment_shader);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // The program still holds the attached shaders, so this only marks them; they go when the
        // program is deleted.
        glDeleteShader(vs);
        glDeleteShader(fs);
        std::vector<float> data;
        for (const plane_t& q : planes()) {
            // Pixels become clip coordinates, with y flipped because OpenGL's points up. For x =
            // 320 the left edge is 320 / 1280 * 2 - 1 = -0.5 and the right edge, at 368, is
            // -0.425.
            const float l0 = q.x / width * 2 - 1, r0 = (q.x + plane_size) / width * 2 - 1;
            const float t0 = 1 - q.y / height * 2, b0 = 1 - (q.y + plane_size) / height * 2;
            const float corners[6][4] = {{l0, t0, q.u, q.v}, {r0, t0, q.u + 0.25f, q.v}, {l0, b0, q.u, q.v + 0.25f},
                                         {l0, b0, q.u, q.v + 0.25f}, {r0, t0, q.u + 0.25f, q.v}, {r0, b0, q.u + 0.25f, q.v + 0.25f}};
            for (const auto& c : corners) data.insert(data.end(), c, c + 4);
        }
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        // A vertex is four floats, 16 bytes: the position first, then the texture coordinates at
        // byte 8.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glGenTextures(1, &tex);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        const auto px = atlas_pixels();
        // GL_BGRA with byte components matches how 0xAARRGGBB words lie in memory on a
        // little-endian machine.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, atlas_size, atlas_size, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    ~bare_t() {
        glDeleteTextures(1, &tex);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    void frame(platform::window::window_t& w) {
        // Its own state each frame, as the layer's was set before it.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(program);
        glBindVertexArray(vao);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        // A sampler object left on unit 0 would override the filters set on the texture itself.
        glBindSampler(0, 0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        // glClear obeys the scissor test and the colour mask, so both must be reset before the
        // clear below.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glViewport(0, 0, w.drawable_width(), w.drawable_height());
        // The same background as the layer's 0xff203040, as fractions of 256: 0x20 is 0.125, 0x30
        // is 0.1875 and 0x40 is 0.25.
        glClearColor(0.125f, 0.1875f, 0.25f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, plane_count * 6);
        w.present();
    }
};

// The planes through the layer: one vertex buffer per plane in system
// memory, as planes keep them.
struct layer_t {
    std::unique_ptr<device_t> device;
    std::shared_ptr<texture_t> atlas;
    std::vector<std::shared_ptr<vertex_buffer_t>> buffers;
    // If the device can't be created, device stays null, error is filled for the caller and
    // nothing else is set up. The caller must check device before calling frame.
    explicit layer_t(platform::window::window_t& w, std::string& error) {
        present_parameters_t p;
        p.back_buffer_width = width;
        p.back_buffer_height = height;
        // Presenting without waiting for the display's refresh; otherwise the frame rate would
        // measure the monitor.
        p.presentation_interval = present_interval::immediate;
        device = device_t::create(w.native_handle(), p, error);
        if (!device) return;
        device->create_texture(atlas_size, atlas_size, 1, 0, fmt::a8r8g8b8, pool::managed, atlas);
        locked_rect_t l;
        atlas->lock_rect(0, l, nullptr, 0);
        const auto px = atlas_pixels();
        // Copied row by row, because the locked texture's pitch may be larger than the 1,024 bytes
        // of an atlas row.
        for (int y = 0; y < atlas_size; ++y)
            std::memcpy(static_cast<std::uint8_t*>(l.bits) + y * l.pitch, &px[y * atlas_size], atlas_size * 4);
        atlas->unlock_rect(0);
        for (const plane_t& q : planes()) {
            std::shared_ptr<vertex_buffer_t> vb;
            device->create_vertex_buffer(4 * sizeof(vertex_t), 0, 0x144, pool::systemmem, vb);
            void* data = nullptr;
            vb->lock(0, 0, &data, 0);
            // Direct3D 9 puts pixel centres at whole coordinates, so corners move by half a pixel
            // to line texels up with pixels: x = 100 gives an edge at 99.5. The corners then
            // follow in strip order, two at the top and two at the bottom.
            const float l0 = q.x - 0.5f, t0 = q.y - 0.5f, r0 = l0 + plane_size, b0 = t0 + plane_size;
            const vertex_t v[4] = {{l0, t0, 0, 1, 0xffffffff, q.u, q.v}, {r0, t0, 0, 1, 0xffffffff, q.u + 0.25f, q.v},
                                   {l0, b0, 0, 1, 0xffffffff, q.u, q.v + 0.25f},
                                   {r0, b0, 0, 1, 0xffffffff, q.u + 0.25f, q.v + 0.25f}};
            std::memcpy(data, v, sizeof v);
            vb->unlock();
            buffers.push_back(vb);
        }
        // Set once only: frame sets just the blend factors again, so it depends on the device
        // keeping these states from frame to frame.
        device->set_render_state(rs::zenable, 0);
        device->set_render_state(rs::lighting, 0);
        device->set_render_state(rs::alphablendenable, 1);
        device->set_render_state(rs::alphatestenable, 1);
        device->set_render_state(rs::alphafunc, cmp::greater);
        device->set_sampler_state(0, samp::minfilter, texf::linear);
        device->set_sampler_state(0, samp::magfilter, texf::linear);
    }
    void frame() {
        device->forget_gl_state();  // the bare loop drew in between
        device->begin_scene();
        device->clear(0, nullptr, clear::target, 0xff203040, 1, 0);
        for (const auto& vb : buffers) {
            // What each plane's draw sets, every time.
            device->set_render_state(rs::srcblend, blend::srcalpha);
            device->set_render_state(rs::destblend, blend::invsrcalpha);
            device->set_stream_source(0, vb, 0, sizeof(vertex_t));
            device->set_fvf(0x144);
            device->set_texture(0, atlas);
            device->draw_primitive(pt::trianglestrip, 0, 2);
        }
        device->end_scene();
        device->present();
    }
};

// Set by the benchmark and read by main for the summary line. They stay 0 if the benchmark was
// filtered out or skipped.
double layer_fps = 0, bare_fps = 0;

void BM_planes_layer_and_bare(benchmark::State& state) {
    auto& w = bench_window();
    // The context must be current before layer_t and bare_t are built, as both constructors create
    // GL objects.
    w.make_current();
    std::string error;
    layer_t layer(w, error);
    if (!layer.device) {
        state.SkipWithError(error.c_str());
        return;
    }
    bare_t bare;
    using clock = std::chrono::steady_clock;
    double layer_seconds = 0, bare_seconds = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        layer.frame();
        // Waits until the GPU has finished the layer's frame. Without it, queued work would run on
        // into the bare loop's time.
        glFinish();
        auto t1 = clock::now();
        bare.frame(w);
        glFinish();
        auto t2 = clock::now();
        layer_seconds += std::chrono::duration<double>(t1 - t0).count();
        bare_seconds += std::chrono::duration<double>(t2 - t1).count();
        ++frames;
    }
    // The library may call this function several times while it looks for an iteration count, so
    // the values of the last call remain.
    layer_fps = frames / layer_seconds;
    bare_fps = frames / bare_seconds;
    state.counters["layer_fps"] = layer_fps;
    state.counters["bare_fps"] = bare_fps;
    // Equal to bare time over layer time, since both sides drew the same number of frames: 0.50
    // means the layer takes twice as long.
    state.counters["ratio"] = layer_fps / bare_fps;
    // The draw count is a running total over the device's life, hence the division. One GL draw
    // per plane would give 2,000.
    state.counters["gl_draws_per_frame"] = double(layer.device->stats().gl_draws) / double(frames ? frames : 1);
}

// Iterations are chosen by wall clock, because time spent waiting for the GPU in glFinish need not
// count as CPU time.
BENCHMARK(BM_planes_layer_and_bare)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the summary line can be printed after the run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (layer_fps > 0 && bare_fps > 0)
        std::printf("layer %.1f fps, bare OpenGL %.1f fps, ratio %.2f (target above 0.50)\n", layer_fps, bare_fps,
                    layer_fps / bare_fps);
    return 0;
}
