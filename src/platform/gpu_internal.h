// Inside the GPU layer: resource storage, the shadow state, the shader key
// and the OpenGL bookkeeping shared by the gpu_*.cpp sources.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/gpu.h"
#include "platform/live_registry.h"

namespace platform::gpu::detail {

// How a format lives in OpenGL. `convert`: stored as RGBA8 after a CPU
// conversion (no OpenGL twin).
struct gl_format_t {
    GLenum internal = 0, format = 0, type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool convert = false;
    bool renderable = false;
    bool depth = false, stencil = false;
};
// Null when the format cannot be a texture or surface here.
const gl_format_t* gl_format(std::uint32_t format);

// One face-level image. `cpu` holds the content in the game's layout when
// `cpu_valid`; the OpenGL object holds it when `gl_valid`.
struct image_t {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> cpu;
    bool cpu_valid = false;
    bool gl_valid = false;
    bool locked = false;
    bool lock_readonly = false;
};

enum class store_kind_t { texture, cube, render_target, depth_stencil, offscreen_plain, back_buffer };

struct image_store_t {
    std::weak_ptr<core_t> core;
    std::mutex mutex;
    store_kind_t kind = store_kind_t::texture;
    std::uint32_t format = 0, usage = 0, pool = 0, width = 0, height = 0, levels = 1, faces = 1;
    std::uint32_t multisample_type = 0, multisample_quality = 0;
    bool lockable = true;
    // What the whole stencil of a depth-stencil store holds: nothing defined
    // yet (a new store), one value that clears wrote over all of it, or
    // anything (draws or copies wrote it). A depth-only clear of a store
    // with a known stencil clears the stencil to that value with it, which
    // changes nothing and lets the driver clear both planes at once.
    enum class stencil_t : std::uint8_t { undefined, known, unknown } stencil = stencil_t::undefined;
    std::uint8_t stencil_value = 0;
    std::vector<image_t> images;  // face-major
    GLuint gl_texture = 0, gl_renderbuffer = 0;

    ~image_store_t();
    image_t& image(std::uint32_t face, std::uint32_t level) { return images[face * levels + level]; }
    bool has_gl() const { return pool == pool::default_ || pool == pool::managed; }
    GLenum gl_target() const { return kind == store_kind_t::cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }
    GLenum gl_face_target(std::uint32_t face) const {
        return kind == store_kind_t::cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    }
};

struct buffer_store_t {
    std::weak_ptr<core_t> core;
    std::mutex mutex;
    bool index = false;
    std::uint32_t format = 0, usage = 0, pool = 0, fvf = 0, size = 0;
    std::vector<std::uint8_t> cpu;
    GLuint gl = 0;
    bool gl_valid = false;
    bool locked = false;
    ~buffer_store_t();
};

// Where each part of a vertex is, from its format bits or a declaration.
// A texture coordinate set at offset -1 is absent (a declaration may skip
// sets).
struct vertex_layout_t {
    bool valid = false;
    bool pretransformed = false;
    int position = 0;         // byte offset
    int position_floats = 0;  // 3 or 4
    int weights = 0;          // blend weights after the position (skipped)
    int normal = -1, psize = -1, diffuse = -1, specular = -1;  // byte offsets
    int tangent = -1, binormal = -1;  // read by shader programs only
    int tex_count = 0;
    int tex_offset[8] = {}, tex_size[8] = {};
    std::uint32_t stride = 0;  // the format's own size; declarations take the stream's stride
    bool operator==(const vertex_layout_t&) const = default;
};
vertex_layout_t layout_of(std::uint32_t fvf);
// Compiles one GLSL stage; 0 with "vertex shader: " or "fragment shader: "
// and the compiler's text in `log` on failure.
GLuint compile_stage(GLenum type, const std::string& source, std::string& log);
// False when HALVORINE_SKIP_RASTER asks that draws be counted but not
// rasterised (gpu_draw.cpp).
bool rasterising();
// Stream 0 of the declaration; not valid when the declaration has elements
// in other streams (the device draws from one stream) or no usable position.
vertex_layout_t layout_of(const std::vector<vertex_element_t>& elements);

// A layout as plain 16-bit numbers for the program key, so that layouts with
// the same parts at other offsets never share a cache entry by accident.
struct layout_key_t {
    std::int16_t pretransformed, position, position_floats, normal, psize, diffuse, specular, tex_count;
    std::int16_t tex_offset[8], tex_size[8];
};
layout_key_t key_of(const vertex_layout_t& l);
vertex_layout_t layout_of(const layout_key_t& k);

// The state that chooses a generated program. Plain bytes, compared whole.
struct stage_key_t {
    std::uint8_t colorop, colorarg0, colorarg1, colorarg2;
    std::uint8_t alphaop, alphaarg0, alphaarg1, alphaarg2;
    std::uint8_t result_temp;   // writes TEMP instead of CURRENT
    std::uint8_t tex_type;      // 0 none, 1 2D, 2 cube
    std::uint8_t coord_index;   // which coordinate set
    std::uint8_t coord_gen;     // texture coordinate generator (tci >> 16)
    std::uint8_t transform;     // count (1..4) of the texture transform, 0 off
    std::uint8_t projected;
};
struct program_key_t {
    layout_key_t layout;
    std::uint8_t lighting, specular_enable, normalize, local_viewer;
    std::uint8_t light_types[8];
    std::uint8_t diffuse_source, ambient_source, specular_source, emissive_source;
    std::uint8_t fog_vertex, fog_table, range_fog, alpha_func;
    std::uint8_t flat, clip_planes, point_sprite, stage_count;
    stage_key_t stages[8];
};
struct program_key_hash {
    std::size_t operator()(const program_key_t& k) const;
};
struct program_key_equal {
    bool operator()(const program_key_t& a, const program_key_t& b) const;
};

// The uniform block every generated program reads (std140).
struct light_constants_t {
    float diffuse[4], specular[4], ambient[4];
    float position[4];   // camera space, w = range
    float direction[4];  // camera space, w = falloff
    float attenuation[4];
    float spot[4];       // cos(theta / 2), cos(phi / 2)
};
struct constants_t {
    float world_view[16], projection[16], world[16], normal_matrix[16];
    float texture_matrix[8][16];
    float material_diffuse[4], material_ambient[4], material_specular[4], material_emissive[4];
    float global_ambient[4];
    float misc[4];      // power, alpha reference (0..255), point size, unused
    float viewport[4];  // x, y, width, height
    float zparams[4];   // min z, 1 / (max z - min z), 1 / width, 1 / height
    float fog_color[4];
    float fog_params[4];  // start, end, density, 1 / (end - start)
    float tfactor[4];
    float stage_constant[8][4];
    float clip_plane[8][4];
    light_constants_t lights[8];
};

// Ring of one OpenGL buffer for data written once per draw.
struct ring_t {
    GLuint buffer = 0;
    GLenum target = 0;
    std::size_t size = 0, offset = 0;
    void create(GLenum target, std::size_t size);
    void destroy();
    // Returns the offset the data was written to, aligned to `align`.
    std::size_t write(const void* data, std::size_t bytes, std::size_t align);
};

struct program_t {
    GLuint program = 0;
};

struct light_slot_t {
    light_t light;
    bool enabled = false;
};

// Every state the game can get back.
struct shadow_t {
    std::uint32_t render[rs::count] = {};
    std::uint32_t stage[tss::stages][tss::count] = {};
    std::uint32_t sampler[samp::samplers][samp::count] = {};
    matrix_t view = matrix_t::identity(), projection = matrix_t::identity();
    matrix_t texture[8];
    std::map<std::uint32_t, matrix_t> worlds;  // only those set, identity otherwise
    std::shared_ptr<texture_t> textures[samp::samplers];
    std::map<std::uint32_t, light_slot_t> lights;
    material_t material;
    float clip_planes[8][4] = {};
    std::uint32_t fvf = 0;
    std::shared_ptr<vertex_declaration_t> declaration;  // replaces fvf when set
    std::shared_ptr<vertex_buffer_t> stream;
    std::uint32_t stream_offset = 0, stream_stride = 0;
    std::shared_ptr<index_buffer_t> indices;
    viewport_t viewport;
    rect_t scissor;
    std::shared_ptr<surface_t> render_targets[4];
    std::shared_ptr<surface_t> depth_stencil;
};

// Draws of the same state gathered into one OpenGL draw.
struct batch_t {
    vertex_layout_t layout;
    std::uint32_t stride = 0;
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint32_t> indices;
    std::uint32_t vertex_count = 0;
    bool empty() const { return indices.empty(); }
    void clear() {
        vertices.clear();
        indices.clear();
        vertex_count = 0;
    }
};

// A render, stage or sampler state changed while a batch was gathering,
// with the value the batch was gathered under.
struct deferred_state_t {
    enum kind_t : std::uint8_t { render, stage, sampler };
    kind_t kind = render;
    std::uint8_t unit = 0;
    std::uint16_t index = 0;
    std::uint32_t value = 0;
};

// What is set in OpenGL now, so that unchanged state is not sent again.
struct gl_applied_t {
    GLuint program = ~0u, framebuffer = ~0u;
    GLuint textures[samp::samplers] = {};
    GLenum texture_targets[samp::samplers] = {};
    GLuint attrib_buffer = ~0u;
    vertex_layout_t attrib_layout;
    std::uint32_t attrib_stride = ~0u;
    std::size_t attrib_offset = ~std::size_t(0);
    GLuint element_buffer = ~0u;
    std::uint32_t clip_mask = ~0u;
};

struct core_t {
    void* window = nullptr;
    std::function<void(int, int)> present_overlay;
    std::function<void(int, int)> present_chrome;
    void* context = nullptr;
    std::thread::id gl_thread;
    present_parameters_t params;
    caps_t caps;
    adapter_identifier_t identifier;
    device_t::loss_t loss = device_t::loss_t::none;
    bool in_scene = false;
    bool anisotropic = false;
    // The hardware cursor (an SDL_Cursor*) and whether it is shown.
    void* cursor = nullptr;
    bool cursor_shown = false;

    shadow_t state;
    device_t::get_failure_t get_failure;
    device_t::format_refusal_t format_refusal;

    // Live resources, for reset and for device end.
    std::mutex registry_mutex;
    live_registry_t<image_store_t> images;
    live_registry_t<buffer_store_t> buffers;
    std::vector<GLuint> dead_textures, dead_renderbuffers, dead_buffers;

    std::shared_ptr<surface_t> back_buffer, auto_depth;

    // OpenGL objects of the device.
    GLuint vao = 0;
    // Uploads and read-backs bind here, never on a unit a stage draws with.
    GLuint scratch_unit = 15;
    GLuint samplers[samp::samplers] = {};
    ring_t vertex_ring, index_ring, uniform_ring;
    std::size_t uniform_align = 256;
    std::map<std::array<GLuint, 4>, GLuint> framebuffers;  // colour, level, face, depth
    std::unordered_map<program_key_t, program_t, program_key_hash, program_key_equal> programs;

    // Dirty flags between the shadow and OpenGL.
    bool key_dirty = true, constants_dirty = true, gl_state_dirty = true, target_dirty = true;
    std::uint32_t sampler_dirty = 0xffff;
    program_key_t key{};
    const program_t* current_program = nullptr;
    // A shader program that draws in place of the generated ones.
    std::shared_ptr<shader_program_t> effect_program;
    // What a program's sampler without a texture reads: opaque white, as a
    // generated stage without a texture does (made with the first program).
    std::shared_ptr<texture_t> blank_texture, blank_cube_texture;
    gl_applied_t applied;
    batch_t batch;
    // The states changed since the batch began. A change set back before the
    // next draw leaves the batch going; one that stays ends it, drawn under
    // the values it was gathered with.
    std::array<deferred_state_t, 8> deferred{};
    std::size_t deferred_count = 0;
    std::vector<std::uint32_t> scratch_indices;
    device_t::stats_t stats;

    ~core_t();
    bool on_gl_thread() const { return std::this_thread::get_id() == gl_thread; }
    void make_current() const;
    void set_fixed_gl_state();

    // Registry and deferred deletion.
    void track(const std::shared_ptr<image_store_t>& store);
    void track(const std::shared_ptr<buffer_store_t>& store);
    void delete_dead_objects();

    // States (gpu_state.cpp).
    void set_default_state();
    // Called before a render, stage or sampler state changes: keeps the
    // value the batch was gathered under, or ends the batch when no more
    // changes can be kept.
    void defer_change(deferred_state_t::kind_t kind, std::uint32_t unit, std::uint32_t index);
    // Forgets the kept changes that were set back; true when none is left.
    bool settle_deferred();
    // Exchanges the kept values with the current ones and marks them for
    // OpenGL.
    void swap_deferred();
    bool get_fails(get_kind_t kind, std::uint32_t a, std::uint32_t b) const {
        return get_failure && get_failure(kind, a, b);
    }

    // Textures (gpu_texture.cpp).
    result_t make_store(store_kind_t kind, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                        std::uint32_t faces, std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                        std::shared_ptr<image_store_t>& out);
    void ensure_gl(image_store_t& store);  // lock held by caller
    void upload(image_store_t& store, std::uint32_t face, std::uint32_t level);
    void bind_scratch(const image_store_t& store) const;
    bool read_back(image_store_t& store, std::uint32_t face, std::uint32_t level);
    void drop_gl(image_store_t& store, bool keep_content);

    // A render target, depth-stencil or offscreen plain surface.
    result_t make_surface_store(store_kind_t kind, std::uint32_t width, std::uint32_t height, std::uint32_t usage,
                                std::uint32_t format, std::uint32_t pool, bool lockable,
                                const std::shared_ptr<core_t>& self, std::shared_ptr<surface_t>& out);

    // Render targets (gpu_device.cpp).
    GLuint framebuffer_for(image_store_t* colour, std::uint32_t face, std::uint32_t level, image_store_t* depth);
    void bind_render_target();
    void forget_framebuffers_of(GLuint texture, GLuint renderbuffer);

    // Drawing (gpu_draw.cpp).
    void flush();
    void prepare_draw();
    void prepare_program_draw();  // gpu_program.cpp
    void apply_gl_state();
    void upload_constants();
    void bind_textures();
    // One texture on unit `unit` with that sampler's states.
    void bind_texture_unit(std::uint32_t unit, const texture_t& texture);
    void bind_attributes(GLuint buffer, const vertex_layout_t& layout, std::uint32_t stride, std::size_t offset);
    // The layout draws read now: the declaration's or the format's.
    vertex_layout_t input_layout() const {
        return state.declaration ? *state.declaration->layout_ : layout_of(state.fvf);
    }
    void mark_target_drawn();

    // Programs (gpu_shader.cpp).
    program_key_t make_key() const;
    const program_t* program_for(const program_key_t& key);

    // Access to the storage behind the public objects.
    static core_t& of(const device_t& d) { return *d.core_; }
    static image_store_t& store_of(const surface_t& s) { return *s.store_; }
    static std::uint32_t face_of(const surface_t& s) { return s.face_; }
    static std::uint32_t level_of(const surface_t& s) { return s.level_; }
    static image_store_t& store_of(const texture_t& t) { return *t.store_; }
    static buffer_store_t& store_of(const buffer_t& b) { return *b.store_; }
    static void attach(buffer_t& b, std::shared_ptr<buffer_store_t> s) { b.store_ = std::move(s); }
    static std::shared_ptr<surface_t> make_surface(std::shared_ptr<image_store_t> store,
                                                   std::shared_ptr<texture_t> owner, std::uint32_t face,
                                                   std::uint32_t level) {
        std::shared_ptr<surface_t> s(new surface_t());
        s->store_ = std::move(store);
        s->owner_ = std::move(owner);
        s->face_ = face;
        s->level_ = level;
        return s;
    }
    static std::shared_ptr<texture_t> make_texture(std::shared_ptr<image_store_t> store) {
        std::shared_ptr<texture_t> t(new texture_t());
        t->store_ = std::move(store);
        return t;
    }
    static vertex_buffer_t* new_vertex_buffer() { return new vertex_buffer_t(); }
    static index_buffer_t* new_index_buffer() { return new index_buffer_t(); }
};

surface_desc_t desc_of(const image_store_t& store, std::uint32_t level);
result_t lock_image(image_store_t& store, std::uint32_t face, std::uint32_t level, locked_rect_t& out,
                    const rect_t* rect, std::uint32_t flags);
result_t unlock_image(image_store_t& store, std::uint32_t face, std::uint32_t level);
// Makes the CPU copy valid (reading back on the OpenGL thread). Lock held.
bool ensure_cpu(image_store_t& store, std::uint32_t face, std::uint32_t level);

// cursorcaps::color when the window system makes colour cursors.
std::uint32_t probe_cursor_caps();
// Frees the hardware cursor, giving the pointer the system's back.
void release_cursor(core_t& core);

// The normal matrix of the constants.
bool invert3x3_transpose(const matrix_t& m, matrix_t& out);

inline float as_float(std::uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
inline void argb_to_float4(std::uint32_t c, float out[4]) {
    out[0] = float((c >> 16) & 0xff) / 255.0f;
    out[1] = float((c >> 8) & 0xff) / 255.0f;
    out[2] = float(c & 0xff) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

}  // namespace platform::gpu::detail
