// The device: made over the window's current OpenGL context, with a back
// buffer of its own that present copies to the window. Rows run downwards in
// every target, as the game's pictures do, so locks, uploads and render
// targets share one orientation; present flips once.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/gpu_internal.h"
#include "platform/gpu_chrome.h"
#include "platform/window_menu_bar.h"

namespace platform::gpu {

using detail::core_t;
using detail::image_store_t;
using detail::store_kind_t;

namespace detail {

// Teardown runs in a fixed order. The context is made current before the first delete, the batch
// is dropped without being drawn, and the stores give up their OpenGL side before the caches and
// rings go. Resetting the state releases the bound surfaces and other resources it holds.
core_t::~core_t() {
    release_cursor(*this);
    make_current();
    batch.clear();
    // The registry lock is held just long enough to copy the shared pointers. These copies keep
    // each store alive while its own mutex is taken below, so the registry mutex and a store's
    // mutex are not held together here.
    std::vector<std::shared_ptr<image_store_t>> live_images;
    std::vector<std::shared_ptr<buffer_store_t>> live_buffers;
    {
        std::lock_guard lock(registry_mutex);
        live_images = images.live();
        live_buffers = buffers.live();
    }
    // Objects the game still holds keep their CPU content and lose their
    // OpenGL side with the device.
    for (auto& s : live_images) {
        std::lock_guard lock(s->mutex);
        drop_gl(*s, true);
    }
    for (auto& b : live_buffers) {
        std::lock_guard lock(b->mutex);
        if (b->gl) glDeleteBuffers(1, &b->gl);
        b->gl = 0;
        b->gl_valid = false;
    }
    state = shadow_t{};
    back_buffer.reset();
    auto_depth.reset();
    // This list may hold the last reference to a store, such as that of the back buffer, so it is
    // emptied before the dead objects are deleted.
    live_images.clear();
    delete_dead_objects();
    for (auto& [k, fb] : framebuffers) glDeleteFramebuffers(1, &fb);
    framebuffers.clear();
    for (auto& [k, p] : programs) glDeleteProgram(p.program);
    glDeleteSamplers(GLsizei(samp::samplers), samplers);
    vertex_ring.destroy();
    index_ring.destroy();
    uniform_ring.destroy();
    // The vertex array is unbound before it is deleted, and the window's own framebuffer is bound
    // again, so the context is left without bindings to objects of this device.
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// What the layer sets once and relies on.
void core_t::set_fixed_gl_state() {
    glBindVertexArray(vao);
    // A sampler object bound to a unit overrides the texture's own sampling parameters, so
    // filtering and addressing are set per unit here and not per texture.
    for (std::uint32_t i = 0; i < samp::samplers; ++i) glBindSampler(i, samplers[i]);
    // An alignment of 1 means rows are packed tightly. With OpenGL's default of 4, a row of five
    // 3-byte pixels would be read as 16 bytes instead of 15 and each later row would shift.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex
    // With this on, the point size comes from what the vertex program writes, and glPointSize has
    // no effect.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glFrontFace(GL_CCW);
    glActiveTexture(GL_TEXTURE0);
}

// Asks SDL first, so the common case, where the context is already current, costs no switch.
// Methods that issue OpenGL calls call this before they flush.
void core_t::make_current() const {
    if (SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window), context);
}

// Returns a cached framebuffer for this pair of images, or makes one. A cached one is returned
// without being bound, while a new one is left bound to both the draw and read targets and noted
// in applied. Callers therefore have to bind the result themselves or compare it with
// applied.framebuffer. Either image may be null.
GLuint core_t::framebuffer_for(image_store_t* colour, std::uint32_t face, std::uint32_t level, image_store_t* depth) {
    // The images need their OpenGL objects first, since the object names form the cache key.
    if (colour) ensure_gl(*colour);
    if (depth) ensure_gl(*depth);
    // Face and level share one word of the key: face 2, level 3 gives 2 << 16 | 3 = 0x20003. An
    // absent image counts as 0, a name OpenGL never hands out for a texture or renderbuffer.
    const std::array<GLuint, 4> key{colour ? colour->gl_texture : 0, colour ? (face << 16 | level) : 0,
                                    colour && colour->kind == store_kind_t::cube ? 1u : 0u,
                                    depth ? depth->gl_renderbuffer : 0};
    auto it = framebuffers.find(key);
    if (it != framebuffers.end()) return it->second;
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    if (colour) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colour->gl_face_target(face), colour->gl_texture,
                               GLint(level));
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        // A new framebuffer draws to and reads from colour attachment 0 by default. With no colour
        // image that attachment is missing, so both are set to none for a depth-only framebuffer.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    if (depth) {
        const gl_format_t* f = gl_format(depth->format);
        // A format with stencil bits is attached to both points at once; a pure depth format
        // leaves the stencil point empty.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, f->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depth->gl_renderbuffer);
    }
    applied.framebuffer = fb;
    framebuffers.emplace(key, fb);
    return fb;
}

// Drops the cached framebuffers that use a texture or renderbuffer. OpenGL may reuse a deleted
// name, so an entry left behind could match the key of a later, unrelated image. A zero argument
// matches nothing, which keeps depth-only entries, whose texture word is 0, from being swept away.
void core_t::forget_framebuffers_of(GLuint texture, GLuint renderbuffer) {
    for (auto it = framebuffers.begin(); it != framebuffers.end();) {
        if ((texture && it->first[0] == texture) || (renderbuffer && it->first[3] == renderbuffer)) {
            // Deleting the bound framebuffer makes OpenGL fall back to framebuffer 0. The value
            // ~0u stands for no known binding, so the next comparison fails and a real bind
            // follows.
            if (applied.framebuffer == it->second) applied.framebuffer = ~0u;
            glDeleteFramebuffers(1, &it->second);
            it = framebuffers.erase(it);
            target_dirty = true;
        } else {
            ++it;
        }
    }
}

// Turns the render target and depth surface of the shadow state into a bound framebuffer. Setters
// merely raise target_dirty; the binding itself happens here.
void core_t::bind_render_target() {
    target_dirty = false;
    const auto& rt = state.render_targets[0];
    const auto& ds = state.depth_stencil;
    image_store_t* colour = rt ? &store_of(*rt) : nullptr;
    image_store_t* depth = ds ? &store_of(*ds) : nullptr;
    std::unique_lock<std::mutex> a, b;
    if (colour) a = std::unique_lock(colour->mutex);
    // If both surfaces share one store, its mutex is already held, and locking a std::mutex twice
    // from one thread is undefined.
    if (depth && depth != colour) b = std::unique_lock(depth->mutex);
    const GLuint fb = framebuffer_for(colour, rt ? face_of(*rt) : 0, rt ? level_of(*rt) : 0, depth);
    // A framebuffer made just now is already bound and recorded in applied, so this bind runs only
    // for a cached one that is not current.
    if (applied.framebuffer != fb) {
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        applied.framebuffer = fb;
    }
    gl_state_dirty = true;  // the depth and stencil tests depend on the target
}

}  // namespace detail

namespace {

// The size is in pixels, which on a high-density display can exceed the window size in points. It
// is raised to at least 1, so a window reporting zero still gives a size a surface can be made
// with.
std::uint32_t drawable_width(void* window) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window), &w, &h);
    return std::uint32_t(std::max(w, 1));
}
std::uint32_t drawable_height(void* window) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window), &w, &h);
    return std::uint32_t(std::max(h, 1));
}

// Makes the back buffer and, if asked, the automatic depth surface from the core's parameters.
// Zero sizes and an unknown format are replaced in the parameters themselves, so
// present_parameters reports the real values. A later reset without new parameters then reuses
// those numbers and does not measure the window again.
result_t make_back_buffer(const std::shared_ptr<core_t>& c) {
    auto& p = c->params;
    if (p.back_buffer_width == 0) p.back_buffer_width = drawable_width(c->window);
    if (p.back_buffer_height == 0) p.back_buffer_height = drawable_height(c->window);
    if (p.back_buffer_format == fmt::unknown) p.back_buffer_format = fmt::x8r8g8b8;
    const auto* gl = detail::gl_format(p.back_buffer_format);
    // The back buffer has to be a colour format OpenGL can draw into; a depth format is refused
    // even though it has an entry in the table.
    if (!gl || !gl->renderable || gl->depth) return invalid_call;
    if (result_t r = c->make_surface_store(store_kind_t::back_buffer, p.back_buffer_width, p.back_buffer_height,
                                           usage::rendertarget, p.back_buffer_format, pool::default_,
                                           p.flags & present_flag::lockable_backbuffer, c, c->back_buffer);
        r != ok)
        return r;
    // The old depth surface goes first, so when the parameters no longer ask for one, none is left
    // over from before.
    c->auto_depth.reset();
    if (p.enable_auto_depth_stencil) {
        const auto* dgl = detail::gl_format(p.auto_depth_stencil_format);
        if (!dgl || !dgl->depth) return invalid_call;
        return c->make_surface_store(store_kind_t::depth_stencil, p.back_buffer_width, p.back_buffer_height,
                                     usage::depthstencil, p.auto_depth_stencil_format, pool::default_, false, c,
                                     c->auto_depth);
    }
    return ok;
}

// Starts from the fixed answers of adapter_caps and overwrites those that depend on the context.
// The whole structure is replaced, so anything set in the caps earlier is lost; create fills in
// the cursor caps after this call for that reason.
void read_caps(core_t& c) {
    caps_t& k = c.caps;
    k = adapter_caps();
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    k.max_texture_width = k.max_texture_height = std::uint32_t(v);
    k.max_texture_repeat = std::uint32_t(v);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &v);
    k.max_volume_extent = std::uint32_t(v);
    k.max_texture_aspect_ratio = 0;  // no limit
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &v);
    // The driver's count is capped at 8: a driver with 32 units reports 8 here, and one with 4
    // would report 4.
    k.max_simultaneous_textures = std::min<std::uint32_t>(std::uint32_t(v), 8);
    k.max_texture_blend_stages = 8;
    k.max_active_lights = 8;
    glGetIntegerv(GL_MAX_CLIP_DISTANCES, &v);
    k.max_user_clip_planes = std::min<std::uint32_t>(std::uint32_t(v), 8);
    k.max_vertex_blend_matrices = 0;
    k.max_primitive_count = 0xffffff;
    k.max_vertex_index = 0xffffff;
    k.max_streams = 1;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIB_STRIDE, &v);
    k.max_stream_stride = v > 0 ? std::uint32_t(v) : 2048;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &v);
    k.num_simultaneous_rts = 1;  // one colour target is drawn to
    GLfloat range[2] = {1, 1};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
    k.max_point_size = range[1];
    c.anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                    epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    // The anisotropy limit exists only with the extension. Without it the query would be an OpenGL
    // error, and the filter and raster bits stay unset so the game is not offered the mode.
    if (c.anisotropic) {
        GLfloat a = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
        k.max_anisotropy = std::uint32_t(a);
    }
    if (c.anisotropic) {
        k.raster_caps |= rastercaps::anisotropy;
        k.texture_filter_caps |= ptfiltercaps::minfanisotropic | ptfiltercaps::magfanisotropic;
    }
}

// Fills the adapter's texts from OpenGL's strings and derives a 64-bit driver version of four
// 16-bit fields, the first number in the highest bits.
void read_identifier(core_t& c) {
    auto text = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        // glGetString may return null, and a std::string must not be built from null, so that case
        // becomes an empty text.
        return std::string(s ? s : "");
    };
    c.identifier.description = text(GL_RENDERER);
    c.identifier.driver = text(GL_VENDOR);
    c.identifier.device_name = text(GL_VERSION);
    // "4.5 (Core Profile) Mesa 22.3.6": the numbers after the vendor name
    // are the driver's version; else the OpenGL version.
    std::uint64_t parts[4] = {};
    const std::string& v = c.identifier.device_name;
    // Takes the last word of the version text. If it does not start with a digit, parsing goes
    // back to the start of the text, where OpenGL puts its own version.
    std::size_t at = v.find_last_of(' ');
    at = at == std::string::npos ? 0 : at + 1;
    if (at >= v.size() || !std::isdigit(static_cast<unsigned char>(v[at]))) at = 0;
    // For "22.3.6" the loop stores 22, 3 and 6 and stops at the end of the text, which leaves the
    // fourth part 0. The first character that is neither a digit nor a dot ends it too.
    for (int i = 0; i < 4 && at < v.size(); ++i) {
        std::uint64_t n = 0;
        while (at < v.size() && std::isdigit(static_cast<unsigned char>(v[at]))) n = n * 10 + std::uint64_t(v[at++] - '0');
        // Each part keeps its low 16 bits, so a large number cannot spill into the neighbouring
        // field: 70000 is stored as 4464.
        parts[i] = n & 0xffff;
        if (at < v.size() && v[at] == '.') ++at;
        else break;
    }
    c.identifier.driver_version = parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
}

// Immediate presentation turns off waiting for the display's refresh; every other interval value
// is treated as one refresh per swap. SDL's offscreen driver is left alone.
void apply_swap_interval(const core_t& c) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string(driver) == "offscreen") return;
    SDL_GL_SetSwapInterval(c.params.presentation_interval == present_interval::immediate ? 0 : 1);
}

}  // namespace

device_t::device_t() = default;

// Checks the window, context, version and multisampling before anything is created, so those
// failures have nothing to undo. On failure it returns null with a reason in error. The caller
// must have made the window's context current on this thread, which is recorded as the OpenGL
// thread.
std::unique_ptr<device_t> device_t::create(void* sdl_window, const present_parameters_t& params, std::string& error) {
    if (!sdl_window) {
        error = "no window for the device";
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    if (!context || SDL_GL_GetCurrentWindow() != sdl_window) {
        error = "the window's OpenGL context is not current";
        return nullptr;
    }
    // epoxy gives the version as ten times the major number plus the minor, so 33 means 3.3.
    if (epoxy_gl_version() < 33) {
        error = "the OpenGL context is older than 3.3";
        return nullptr;
    }
    if (params.multisample_type != multisample::none) {
        error = "multisampled back buffers are not offered";
        return nullptr;
    }
    std::unique_ptr<device_t> d(new device_t());
    auto c = std::make_shared<core_t>();
    c->window = sdl_window;
    c->context = context;
    c->gl_thread = std::this_thread::get_id();
    c->params = params;
    read_caps(*c);
    c->caps.cursor_caps = detail::probe_cursor_caps();
    read_identifier(*c);
    glGenVertexArrays(1, &c->vao);
    glGenSamplers(GLsizei(samp::samplers), c->samplers);
    // The rings start at 4 MiB for vertices and 1 MiB each for indices and uniforms.
    c->vertex_ring.create(GL_ARRAY_BUFFER, 4u << 20);
    c->index_ring.create(GL_ELEMENT_ARRAY_BUFFER, 1u << 20);
    c->uniform_ring.create(GL_UNIFORM_BUFFER, 1u << 20);
    GLint align = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    // Uniform ranges have to start at multiples of the driver's alignment. It is kept at 16 or
    // more, which is also the size of a vec4.
    c->uniform_align = std::size_t(std::max(align, 16));
    GLint units = 16;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // The scratch unit is the highest one: with 48 combined units it is 47. The low units remain
    // for the textures that draws sample.
    c->scratch_unit = GLuint(std::max(units, 16) - 1);
    c->set_fixed_gl_state();
    if (result_t r = make_back_buffer(c); r != ok) {
        error = "the back buffer format or size cannot be made";
        // The core is handed over before the return, so the device's destructor also runs its
        // flush on this path and the core is then released with it.
        d->core_ = c;
        return nullptr;
    }
    apply_swap_interval(*c);
    c->set_default_state();
    d->core_ = std::move(c);
    return d;
}

// Only draws still waiting in the batch are sent here. The OpenGL objects belong to the core,
// whose destructor frees them once the last shared owner is gone.
device_t::~device_t() {
    if (core_) core_->flush();
}

const caps_t& device_t::caps() const { return core_->caps; }
// Overrides the reported texture caps alone; the format checks do not look at this value.
void device_t::set_texture_caps(std::uint32_t texture_caps) { core_->caps.texture_caps = texture_caps; }
const adapter_identifier_t& device_t::adapter_identifier() const { return core_->identifier; }
const present_parameters_t& device_t::present_parameters() const { return core_->params; }

// Reports the mode of the display the window is on. If SDL cannot tell, the back buffer's size
// stands in and the refresh rate keeps its default. The format is the same in both cases.
display_mode_t device_t::display_mode() const {
    display_mode_t m;
    SDL_DisplayMode mode;
    const int index = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(core_->window));
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0) {
        m.width = std::uint32_t(mode.w);
        m.height = std::uint32_t(mode.h);
        m.refresh_rate = std::uint32_t(std::max(mode.refresh_rate, 0));
    } else {
        m.width = core_->params.back_buffer_width;
        m.height = core_->params.back_buffer_height;
    }
    m.format = fmt::x8r8g8b8;
    return m;
}

result_t device_t::check_device_format(std::uint32_t usage_, std::uint32_t resource_type, std::uint32_t format) const {
    // An installed refusal hook is asked first and can only take formats away: whatever it lets
    // through still has to pass check_format.
    if (core_->format_refusal && core_->format_refusal(usage_, resource_type, format)) return not_available;
    return check_format(usage_, resource_type, format);
}

// The part of the caps that needs no context, so it can be answered before a device exists.
// read_caps uses it as the base for a device's own caps.
caps_t adapter_caps() {
    caps_t k;
    k.dev_caps = devcaps::executesystemmemory | devcaps::texturesystemmemory | devcaps::texturevideomemory |
                 devcaps::drawprimtlvertex | devcaps::canrenderafterflip | devcaps::drawprimitives2 |
                 devcaps::drawprimitives2ex | devcaps::hwtransformandlight | devcaps::hwrasterization;
    k.caps3 = caps3::alpha_fullscreen_flip_or_discard | caps3::copy_to_vidmem | caps3::copy_to_systemmem;
    k.texture_caps = ptexturecaps::perspective | ptexturecaps::alpha | ptexturecaps::projected | ptexturecaps::cubemap |
                     ptexturecaps::mipmap | ptexturecaps::mipcubemap;
    k.raster_caps = rastercaps::fogvertex | rastercaps::fogtable | rastercaps::mipmaplodbias | rastercaps::fogrange |
                    rastercaps::wfog | rastercaps::zfog | rastercaps::scissortest | rastercaps::slopescaledepthbias |
                    rastercaps::depthbias;
    k.texture_filter_caps = ptfiltercaps::minfpoint | ptfiltercaps::minflinear | ptfiltercaps::mipfpoint |
                            ptfiltercaps::mipflinear | ptfiltercaps::magfpoint | ptfiltercaps::magflinear;
    // The generated stage programs read each stage's constant colour.
    k.primitive_misc_caps = pmisccaps::perstageconstant;
    k.vertex_processing_caps = vtxpcaps::texgen | vtxpcaps::materialsource7 | vtxpcaps::directionallights |
                               vtxpcaps::positionallights | vtxpcaps::localviewer;
    // GLSL 3.30 programs do what shader model 3 programs do.
    k.vertex_shader_version = shader_version::vs(3, 0);
    k.pixel_shader_version = shader_version::ps(3, 0);
    return k;
}

// Answers from the format table alone, without a device. Usage and format must agree on depth in
// both directions: a depth format without depth usage is refused, and so is a colour format with
// it. Depth formats are offered for plain surfaces and not for textures.
result_t check_format(std::uint32_t usage_, std::uint32_t resource_type, std::uint32_t format) {
    const auto* gl = detail::gl_format(format);
    if (!gl) return not_available;
    const bool depth_use = usage_ & usage::depthstencil;
    if (gl->depth != depth_use) return not_available;
    if ((usage_ & usage::rendertarget) && !gl->renderable) return not_available;
    if (gl->depth && resource_type != rtype::surface) return not_available;
    if (resource_type != rtype::surface && resource_type != rtype::texture && resource_type != rtype::cubetexture)
        return not_available;
    return ok;
}

// An unknown format is an invalid call, while a known format with multisampling is merely not
// available. Without multisampling there is one quality level, written only if the caller passed a
// place for it.
result_t check_multisample_type(std::uint32_t surface_format, bool, std::uint32_t multisample_type,
                                std::uint32_t* quality_levels) {
    if (!detail::gl_format(surface_format)) return invalid_call;
    if (multisample_type != multisample::none) return not_available;
    if (quality_levels) *quality_levels = 1;
    return ok;
}

// Any renderable colour format pairs with any depth format in the table, so each is checked on its
// own. The adapter format only has to be known.
result_t check_depth_stencil_match(std::uint32_t adapter_format, std::uint32_t render_target_format,
                                   std::uint32_t depth_stencil_format) {
    if (check_format(usage::rendertarget, rtype::surface, render_target_format) != ok ||
        !detail::gl_format(adapter_format) || check_format(usage::depthstencil, rtype::surface, depth_stencil_format) != ok)
        return not_available;
    return ok;
}

std::uint64_t device_t::available_texture_mem() const {
    // The memory-info extensions answer in KiB; a software renderer has
    // none and shares the system's memory.
    GLint kib[4] = {};
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        glGetIntegerv(0x9049 /* current available */, kib);
        return std::uint64_t(kib[0]) * 1024;
    }
    if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        glGetIntegerv(0x87FC /* texture free memory */, kib);
        return std::uint64_t(kib[0]) * 1024;
    }
    // SDL reports the memory in MiB and half of it is offered: 8192 MiB gives 4 GiB. Widening to
    // 64 bits before multiplying keeps the product from overflowing.
    return std::uint64_t(SDL_GetSystemRAM()) * 1024 * 1024 / 2;
}

result_t device_t::test_cooperative_level() const {
    switch (core_->loss) {
    case loss_t::lost: return device_lost;
    case loss_t::ready_for_reset: return device_not_reset;
    default: return ok;
    }
}

// Puts the device into a chosen loss state. Waiting draws are sent first and the batch is emptied,
// so nothing recorded before the loss is left to run after it. From then on present reports the
// loss, while clear, stretch_rect and color_fill accept valid calls and draw nothing.
void device_t::simulate_loss(loss_t loss) {
    core_->flush();
    core_->batch.clear();
    core_->loss = loss;
}

// Rebuilds the device's OpenGL storage, back buffer and default state. A lost device must first
// become ready for reset. Bad multisampling is refused before anything is touched, but later
// failures leave the old back buffer gone and the new parameters stored.
result_t device_t::reset(const present_parameters_t* params) {
    auto& c = *core_;
    if (c.loss == loss_t::lost) return device_lost;
    if (params && params->multisample_type != multisample::none) return invalid_call;
    c.make_current();
    c.flush();
    c.batch.clear();
    std::vector<std::shared_ptr<image_store_t>> live;
    std::vector<std::shared_ptr<detail::buffer_store_t>> buffers;
    {
        std::lock_guard lock(c.registry_mutex);
        live = c.images.live();
        buffers = c.buffers.live();
    }
    // Managed resources keep their content; default-pool ones get fresh
    // empty storage for their owner to fill again.
    for (auto& s : live) {
        if (!s->has_gl()) continue;
        std::lock_guard lock(s->mutex);
        // The flag says whether the CPU copy survives: true for managed images, false for those of
        // the other pools that have an OpenGL side.
        c.drop_gl(*s, s->pool == pool::managed);
    }
    // Buffers keep their content across a reset, as the game expects of its
    // vertex buffers; only their OpenGL copies are made again.
    for (auto& b : buffers) {
        std::lock_guard lock(b->mutex);
        if (b->gl) glDeleteBuffers(1, &b->gl);
        b->gl = 0;
        b->gl_valid = false;
    }
    // The shadow state holds references to the bound surfaces, so it is cleared before the back
    // buffer and depth surface are released.
    c.state = detail::shadow_t{};
    if (params) c.params = *params;  // a zero size takes the window's
    c.back_buffer.reset();
    c.auto_depth.reset();
    const result_t made = make_back_buffer(core_);
    // The record of what OpenGL has bound and the current program are forgotten, since they may
    // name objects dropped above.
    c.applied = detail::gl_applied_t{};
    c.current_program = nullptr;
    c.effect_program.reset();
    c.set_default_state();
    // The cleanup above runs either way, but on failure the loss state stays as it was, so a
    // device that was ready for reset still says so and the game can try again.
    if (made != ok) return made;
    apply_swap_interval(c);
    c.loss = loss_t::none;
    return ok;
}

// Scenes do not nest: a second begin without an end fails, as does an end without a begin.
result_t device_t::begin_scene() {
    if (core_->in_scene) return invalid_call;
    core_->in_scene = true;
    core_->make_current();
    return ok;
}

result_t device_t::end_scene() {
    if (!core_->in_scene) return invalid_call;
    core_->in_scene = false;
    // Draws batched during the scene are sent at its end, so none wait for a later call to push
    // them out.
    core_->flush();
    return ok;
}

// Sends waiting draws, copies the back buffer to the window, lets the overlay and the chrome draw
// on top, then swaps. A device that is ready for reset still counts as lost here; only a
// successful reset clears that.
result_t device_t::present() {
    auto& c = *core_;
    if (c.loss != loss_t::none) return device_lost;
    c.make_current();
    c.flush();
    c.delete_dead_objects();
    image_store_t& bb = core_t::store_of(*c.back_buffer);
    GLuint fb;
    {
        std::lock_guard lock(bb.mutex);
        fb = c.framebuffer_for(&bb, 0, 0, nullptr);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would cut both the clear and the blit, and the clear also obeys the colour
    // mask, so whatever the game last set is put aside.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLint w = GLint(drawable_width(c.window)), h = GLint(drawable_height(c.window));
    const GLint bw = GLint(bb.width), bh = GLint(bb.height);
    // The picture fills the client area: the window less its menu bar at
    // the top (the bottom of OpenGL's rows).
    const GLint bar = std::clamp(GLint(window::menu_bar_height_of(c.window)), 0, h);
    const GLint ch = h - bar;
    if (bar > 0) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Rows of the back buffer run down, the window's run up.
    if (detail::rasterising())
        glBlitFramebuffer(0, 0, bw, bh, 0, ch, w, 0, GL_COLOR_BUFFER_BIT, bw == w && bh == ch ? GL_NEAREST : GL_LINEAR);
    if (c.present_overlay) {
        // The overlay is given the client area's height and the chrome below the whole window's,
        // so only the chrome is told of the menu bar's rows. Both may change any OpenGL state,
        // hence the reset after each.
        c.present_overlay(w, ch);
        forget_gl_state();
    }
    if (c.present_chrome) {
        c.present_chrome(w, h);
        forget_gl_state();
    }
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(c.window));
    // The read and draw bindings were set apart from each other, so no single framebuffer
    // describes them. Marking the binding unknown makes the next draw bind its target again.
    c.applied.framebuffer = ~0u;
    c.target_dirty = c.gl_state_dirty = true;
    return ok;
}

namespace {

// A rectangle clipped to a size; false when nothing is left.
bool clip(rect_t& r, std::int32_t width, std::int32_t height) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    return r.left < r.right && r.top < r.bottom;
}

// Cuts r down to the part shared with the other rectangle and returns false if that is empty.
// Spans 0 to 640 and 600 to 700 leave 600 to 640; edges that merely touch leave nothing.
bool intersect(rect_t& r, const rect_t& with) {
    r.left = std::max(r.left, with.left);
    r.top = std::max(r.top, with.top);
    r.right = std::min(r.right, with.right);
    r.bottom = std::min(r.bottom, with.bottom);
    return r.left < r.right && r.top < r.bottom;
}

// glClear obeys the write masks, so a game that had turned depth writes off would otherwise get no
// depth clear. This goes behind the tracked state, and callers have to set gl_state_dirty
// afterwards.
void full_write_masks() {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
}

}  // namespace

// Clears the chosen buffers inside the viewport, the scissor if enabled, and the given rectangles.
// Arguments are checked before the loss state, so a wrong call fails on a lost device too, while a
// right one succeeds and does nothing.
result_t device_t::clear(std::uint32_t count, const rect_t* rects, std::uint32_t flags, color_t color, float z,
                         std::uint32_t stencil) {
    auto& c = *core_;
    if (flags == 0 || (flags & ~(clear::target | clear::zbuffer | clear::stencil))) return invalid_call;
    if (count && !rects) return invalid_call;
    const auto& ds = c.state.depth_stencil;
    if ((flags & (clear::zbuffer | clear::stencil)) && !ds) return invalid_call;
    // The depth surface is known to exist at this point because the line before refused a stencil
    // clear without one.
    if ((flags & clear::stencil) && !detail::gl_format(core_t::store_of(*ds).format)->stencil) return invalid_call;
    if (c.loss != loss_t::none) return ok;
    c.make_current();
    c.flush();
    c.bind_render_target();
    const viewport_t& vp = c.state.viewport;
    rect_t area{std::int32_t(vp.x), std::int32_t(vp.y), std::int32_t(vp.x + vp.width), std::int32_t(vp.y + vp.height)};
    // With a viewport of 640 by 480 and a scissor from 100 to 200 both ways, the area becomes that
    // 100 by 100 square. An empty overlap is a success with nothing to clear.
    if (c.state.render[rs::scissortestenable] && !intersect(area, c.state.scissor)) return ok;
    GLbitfield bits = 0;
    if (flags & clear::target) {
        float f[4];
        detail::argb_to_float4(color, f);
        glClearColor(f[0], f[1], f[2], f[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & clear::zbuffer) {
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & (clear::zbuffer | clear::stencil)) {
        image_store_t& store = core_t::store_of(*ds);
        using stencil_t = image_store_t::stencil_t;
        if (flags & clear::stencil) {
            // The store remembers one value for its whole stencil. That stays true if the clear
            // covers the entire surface, or if a partial clear writes the value already there. Any
            // other partial clear mixes values, so the record becomes unknown.
            const bool whole = count == 0 && area.left <= 0 && area.top <= 0 &&
                               area.right >= std::int32_t(store.width) && area.bottom >= std::int32_t(store.height);
            const bool same = store.stencil == stencil_t::known && store.stencil_value == (stencil & 0xff);
            if (whole || same) {
                store.stencil = stencil_t::known;
                store.stencil_value = std::uint8_t(stencil & 0xff);
            } else {
                store.stencil = stencil_t::unknown;
            }
            glClearStencil(GLint(stencil & 0xff));
            bits |= GL_STENCIL_BUFFER_BIT;
        } else if (detail::gl_format(store.format)->stencil && store.stencil != stencil_t::unknown) {
            // A stencil nothing has defined yet may take any value: 0.
            if (store.stencil == stencil_t::undefined) {
                store.stencil = stencil_t::known;
                store.stencil_value = 0;
            }
            // The game asked for depth only, but the stencil holds one known value throughout.
            // Writing that same value again changes nothing and lets the combined depth and
            // stencil buffer be cleared as one.
            glClearStencil(store.stencil_value);
            bits |= GL_STENCIL_BUFFER_BIT;
        }
    }
    full_write_masks();
    glEnable(GL_SCISSOR_TEST);
    // Each rectangle is cut to the area by value, so the caller's array stays untouched. One that
    // falls outside is skipped without ending the clear.
    auto clear_rect = [&](rect_t r) {
        if (!intersect(r, area)) return;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (detail::rasterising()) glClear(bits);
    };
    // No rectangles means the whole area. The loop then does not run, and rects may be null.
    if (count == 0) clear_rect(area);
    for (std::uint32_t i = 0; i < count; ++i) clear_rect(rects[i]);
    c.gl_state_dirty = true;
    if (flags & clear::target) c.mark_target_drawn();
    return ok;
}

// Requests for multisampling are not available, while a format that cannot be a render target is
// an invalid call. The output is emptied first, so a failure here never leaves the caller with an
// old surface.
result_t device_t::create_render_target(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                        std::uint32_t multisample_type, std::uint32_t, bool lockable,
                                        std::shared_ptr<surface_t>& out) {
    out.reset();
    if (multisample_type != multisample::none) return not_available;
    if (check_device_format(usage::rendertarget, rtype::surface, format) != ok) return invalid_call;
    return core_->make_surface_store(store_kind_t::render_target, width, height, usage::rendertarget, format,
                                     pool::default_, lockable, core_, out);
}

result_t device_t::create_depth_stencil_surface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                                std::uint32_t multisample_type, std::uint32_t, bool,
                                                std::shared_ptr<surface_t>& out) {
    out.reset();
    if (multisample_type != multisample::none) return not_available;
    if (check_device_format(usage::depthstencil, rtype::surface, format) != ok) return invalid_call;
    // A depth surface can be locked only if its format is the lockable 16-bit one.
    return core_->make_surface_store(store_kind_t::depth_stencil, width, height, usage::depthstencil, format,
                                     pool::default_, format == fmt::d16_lockable, core_, out);
}

// Plain surfaces take colour formats in any pool but the managed one, need not be renderable, and
// are lockable in every case.
result_t device_t::create_offscreen_plain_surface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                                  std::uint32_t pool_, std::shared_ptr<surface_t>& out) {
    out.reset();
    if (pool_ == pool::managed) return invalid_call;
    const auto* gl = detail::gl_format(format);
    if (!gl || gl->depth) return invalid_call;
    return core_->make_surface_store(store_kind_t::offscreen_plain, width, height, 0, format, pool_, true, core_, out);
}

result_t device_t::get_back_buffer(std::uint32_t index, std::shared_ptr<surface_t>& out) {
    if (index != 0 || !core_->back_buffer) return invalid_call;
    out = core_->back_buffer;
    return ok;
}

// Indices 1 to 3 accept only null, which clears the slot; index 0 accepts only a surface with
// render target usage, never null.
result_t device_t::set_render_target(std::uint32_t index, const std::shared_ptr<surface_t>& surface) {
    auto& c = *core_;
    if (index >= 4) return invalid_call;
    if (index == 0 && !surface) return invalid_call;
    if (index > 0) {
        // One colour target is drawn to; others are kept for the get.
        if (surface) return invalid_call;
        c.state.render_targets[index].reset();
        return ok;
    }
    const image_store_t& s = core_t::store_of(*surface);
    if (!(s.usage & usage::rendertarget)) return invalid_call;
    // Draws already batched belong to the old target, so they are sent before the state changes.
    // Setting the same surface again is not skipped, because the viewport and scissor still have
    // to be reset.
    c.flush();
    c.state.render_targets[0] = surface;
    // A new target resets the viewport and the scissor to its size.
    const surface_desc_t d = surface->desc();
    c.state.viewport = {0, 0, d.width, d.height, 0.0f, 1.0f};
    c.state.scissor = {0, 0, std::int32_t(d.width), std::int32_t(d.height)};
    c.target_dirty = c.constants_dirty = c.gl_state_dirty = true;
    return ok;
}

result_t device_t::get_render_target(std::uint32_t index, std::shared_ptr<surface_t>& out) const {
    // The index is checked before it is used on the array. An empty slot gives not_found, a
    // different result from a bad index, and out is left as it was in both cases.
    if (index >= 4 || core_->get_fails(get_kind_t::render_target, index, 0)) return invalid_call;
    if (!core_->state.render_targets[index]) return not_found;
    out = core_->state.render_targets[index];
    return ok;
}

// Null is allowed and removes the depth buffer. The viewport is untouched here, so setting the
// same surface again can return at once, without a flush.
result_t device_t::set_depth_stencil_surface(const std::shared_ptr<surface_t>& surface) {
    auto& c = *core_;
    if (surface && !(core_t::store_of(*surface).usage & usage::depthstencil)) return invalid_call;
    if (c.state.depth_stencil == surface) return ok;
    c.flush();
    c.state.depth_stencil = surface;
    c.target_dirty = c.gl_state_dirty = true;
    return ok;
}

result_t device_t::get_depth_stencil_surface(std::shared_ptr<surface_t>& out) const {
    if (core_->get_fails(get_kind_t::depth_stencil_surface, 0, 0)) return invalid_call;
    if (!core_->state.depth_stencil) return not_found;
    out = core_->state.depth_stencil;
    return ok;
}

// Copies a rectangle from a system memory surface into the CPU copy of a default-pool one and
// marks the OpenGL copy stale. Nothing is scaled: only the left and top of the destination
// rectangle count, and the size comes from the source.
result_t device_t::update_surface(surface_t& source, const rect_t* source_rect, surface_t& destination,
                                  const rect_t* destination_rect) {
    image_store_t& s = core_t::store_of(source);
    image_store_t& d = core_t::store_of(destination);
    // Refusing one store as both source and destination also keeps the scoped lock below from
    // taking the same mutex twice.
    if (&s == &d || s.pool != pool::systemmem || d.pool != pool::default_ || s.format != d.format) return invalid_call;
    const std::uint32_t sf = core_t::face_of(source), sl = core_t::level_of(source);
    const std::uint32_t df = core_t::face_of(destination), dl = core_t::level_of(destination);
    auto& si = s.image(sf, sl);
    auto& di = d.image(df, dl);
    rect_t sr = source_rect ? *source_rect : rect_t{0, 0, std::int32_t(si.width), std::int32_t(si.height)};
    if (sr.left < 0 || sr.top < 0 || sr.right > std::int32_t(si.width) || sr.bottom > std::int32_t(si.height) ||
        sr.left >= sr.right || sr.top >= sr.bottom)
        return invalid_call;
    const std::int32_t dx = destination_rect ? destination_rect->left : 0, dy = destination_rect ? destination_rect->top : 0;
    if (dx < 0 || dy < 0 || dx + (sr.right - sr.left) > std::int32_t(di.width) || dy + (sr.bottom - sr.top) > std::int32_t(di.height))
        return invalid_call;
    const format_info_t* info = find_format(s.format);
    // Block formats store 4 by 4 pixels together, so a copy must start on a block corner. Joining
    // the four offsets with OR tests them at once: 8, 4, 0 and 6 leave bit 1 set from the 6, and
    // the call is refused.
    if (info->block && ((sr.left | sr.top | dx | dy) & 3)) return invalid_call;
    core_->flush();
    std::scoped_lock lock(s.mutex, d.mutex);
    // The whole level is marked stale in OpenGL afterwards, so the CPU copy has to be complete
    // first, or the pixels outside the rectangle would be lost.
    if (!detail::ensure_cpu(d, df, dl)) return invalid_call;
    const std::size_t sp = row_pitch(s.format, si.width), dp = row_pitch(d.format, di.width);
    const std::uint32_t div = info->block ? 4 : 1;
    const std::size_t bytes = row_pitch(s.format, std::uint32_t(sr.right - sr.left));
    // Rows are counted in blocks for block formats, rounded up: a height of 6 gives (6 + 3) / 4 =
    // 2 rows of blocks. For other formats div is 1 and this is the plain height.
    for (std::int32_t y = 0; y < (sr.bottom - sr.top + std::int32_t(div) - 1) / std::int32_t(div); ++y)
        std::memcpy(di.cpu.data() + std::size_t(dy / std::int32_t(div) + y) * dp + row_pitch(d.format, std::uint32_t(dx)),
                    si.cpu.data() + std::size_t(sr.top / std::int32_t(div) + y) * sp + row_pitch(s.format, std::uint32_t(sr.left)), bytes);
    di.gl_valid = false;
    return ok;
}

// Replaces every face and level of the destination with the matching one of the source. The pools
// and formats must fit as in update_surface, and both textures must be of the same kind.
result_t device_t::update_texture(texture_t& source, texture_t& destination) {
    image_store_t& s = core_t::store_of(source);
    image_store_t& d = core_t::store_of(destination);
    if (&s == &d || s.pool != pool::systemmem || d.pool != pool::default_ || s.format != d.format ||
        s.kind != d.kind || s.levels < d.levels)
        return invalid_call;
    // Levels pair by size: the source may hold more levels above.
    std::uint32_t offset = 0;
    while (offset < s.levels && s.image(0, offset).width != d.width) ++offset;
    if (offset + d.levels > s.levels || s.image(0, offset).height != d.height) return invalid_call;
    core_->flush();
    std::scoped_lock lock(s.mutex, d.mutex);
    for (std::uint32_t f = 0; f < d.faces; ++f)
        for (std::uint32_t l = 0; l < d.levels; ++l) {
            auto& di = d.image(f, l);
            di.cpu = s.image(f, l + offset).cpu;
            di.cpu_valid = true;
            di.gl_valid = false;
        }
    return ok;
}

// Copies a render target into a system memory surface of the same size and format, with no
// conversion or scaling.
result_t device_t::get_render_target_data(surface_t& render_target, surface_t& destination) {
    image_store_t& s = core_t::store_of(render_target);
    image_store_t& d = core_t::store_of(destination);
    if (&s == &d || d.pool != pool::systemmem || s.format != d.format) return invalid_call;
    auto& si = s.image(core_t::face_of(render_target), core_t::level_of(render_target));
    auto& di = d.image(core_t::face_of(destination), core_t::level_of(destination));
    if (si.width != di.width || si.height != di.height) return invalid_call;
    core_->make_current();
    // Waiting draws have to reach the target before it is read back, or the copy would show an
    // earlier picture.
    core_->flush();
    std::scoped_lock lock(s.mutex, d.mutex);
    if (!detail::ensure_cpu(s, core_t::face_of(render_target), core_t::level_of(render_target))) return invalid_call;
    di.cpu = si.cpu;
    di.cpu_valid = true;
    di.gl_valid = false;
    return ok;
}

// Copies between two images inside OpenGL, scaling colour if the rectangles differ in size. The
// source must have an OpenGL side and a format that is drawn without conversion. A colour
// destination needs render target usage, and colour and depth cannot be mixed.
result_t device_t::stretch_rect(surface_t& source, const rect_t* source_rect, surface_t& destination,
                                const rect_t* destination_rect, std::uint32_t filter) {
    auto& c = *core_;
    image_store_t& s = core_t::store_of(source);
    image_store_t& d = core_t::store_of(destination);
    if (!s.has_gl() || d.pool != pool::default_ || &s == &d) return invalid_call;
    const auto* sf = detail::gl_format(s.format);
    const auto* df = detail::gl_format(d.format);
    if (sf->depth != df->depth) return invalid_call;
    if (!df->depth && !(d.usage & usage::rendertarget)) return invalid_call;
    if (sf->convert || !sf->renderable) return invalid_call;
    const std::uint32_t sface = core_t::face_of(source), slevel = core_t::level_of(source);
    const std::uint32_t dface = core_t::face_of(destination), dlevel = core_t::level_of(destination);
    const auto& si = s.image(sface, slevel);
    const auto& di = d.image(dface, dlevel);
    rect_t sr = source_rect ? *source_rect : rect_t{0, 0, std::int32_t(si.width), std::int32_t(si.height)};
    rect_t dr = destination_rect ? *destination_rect : rect_t{0, 0, std::int32_t(di.width), std::int32_t(di.height)};
    rect_t sc = sr, dc = dr;
    // The clipped rectangle has to equal the original, so one that is empty, reversed or partly
    // outside the image is refused and not trimmed.
    if (!clip(sc, std::int32_t(si.width), std::int32_t(si.height)) || !(sc == sr)) return invalid_call;
    if (!clip(dc, std::int32_t(di.width), std::int32_t(di.height)) || !(dc == dr)) return invalid_call;
    if (sf->depth && (source_rect || destination_rect)) return invalid_call;  // depth copies whole surfaces
    if (c.loss != loss_t::none) return ok;
    c.make_current();
    c.flush();
    {
        std::scoped_lock lock(s.mutex, d.mutex);
        c.ensure_gl(s);
        c.ensure_gl(d);
    }
    // Both framebuffers are fetched before either is bound, since making a new one binds it to the
    // read and draw targets together.
    const GLuint read = sf->depth ? c.framebuffer_for(nullptr, 0, 0, &s) : c.framebuffer_for(&s, sface, slevel, nullptr);
    const GLuint draw = df->depth ? c.framebuffer_for(nullptr, 0, 0, &d) : c.framebuffer_for(&d, dface, dlevel, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    glDisable(GL_SCISSOR_TEST);
    full_write_masks();
    const GLbitfield bits = sf->depth ? (GL_DEPTH_BUFFER_BIT | (sf->stencil && df->stencil ? GL_STENCIL_BUFFER_BIT : 0))
                                      : GL_COLOR_BUFFER_BIT;
    const bool scaled = (sr.right - sr.left) != (dr.right - dr.left) || (sr.bottom - sr.top) != (dr.bottom - dr.top);
    // Depth has to be copied with nearest filtering, as OpenGL rejects linear for it. Colour uses
    // linear only if the size changes and the caller asked for at least that.
    const GLenum f = !sf->depth && scaled && filter >= texf::linear ? GL_LINEAR : GL_NEAREST;
    if (detail::rasterising())
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, bits, f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    c.applied.framebuffer = ~0u;
    c.target_dirty = c.gl_state_dirty = true;
    auto& dimg = d.image(dface, dlevel);
    dimg.gl_valid = true;
    // The new pixels exist only in OpenGL now, so the CPU copy is stale and a later read has to
    // fetch them.
    dimg.cpu_valid = false;
    // The copied stencil may hold any mix of values, so a later depth-only clear must not rewrite
    // it with a remembered one.
    if (df->stencil && (bits & GL_STENCIL_BUFFER_BIT)) d.stencil = image_store_t::stencil_t::unknown;
    return ok;
}

// Fills a rectangle with one colour, through an OpenGL clear if the format can be drawn to and
// this is the OpenGL thread, and otherwise by writing pixels through a lock. Depth formats and
// rectangles not wholly inside the image are refused.
result_t device_t::color_fill(surface_t& surface, const rect_t* rect, color_t color) {
    auto& c = *core_;
    image_store_t& s = core_t::store_of(surface);
    const std::uint32_t face = core_t::face_of(surface), level = core_t::level_of(surface);
    const auto* gl = detail::gl_format(s.format);
    if (gl->depth) return invalid_call;
    auto& img = s.image(face, level);
    rect_t r = rect ? *rect : rect_t{0, 0, std::int32_t(img.width), std::int32_t(img.height)};
    rect_t clipped = r;
    if (!clip(clipped, std::int32_t(img.width), std::int32_t(img.height)) || !(clipped == r)) return invalid_call;
    if (c.loss != loss_t::none) return ok;
    if (s.has_gl() && gl->renderable && c.on_gl_thread()) {
        c.make_current();
        c.flush();
        {
            std::lock_guard lock(s.mutex);
            c.ensure_gl(s);
        }
        const GLuint fb = c.framebuffer_for(&s, face, level, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        float f[4];
        detail::argb_to_float4(color, f);
        glClearColor(f[0], f[1], f[2], f[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glClear(GL_COLOR_BUFFER_BIT);
        // Here one framebuffer is bound for both reading and drawing, so it can be recorded
        // exactly. The target is still marked dirty, as it may not be the one the game draws to.
        c.applied.framebuffer = fb;
        c.target_dirty = c.gl_state_dirty = true;
        img.gl_valid = true;
        img.cpu_valid = false;
        return ok;
    }
    // Formats OpenGL cannot draw into are filled on the CPU side.
    std::uint8_t packed[16];
    // A block format has no single pixel to repeat, so it cannot be filled this way, nor can a
    // format the colour does not pack into.
    if (find_format(s.format)->block || !pack_color(s.format, color, packed)) return invalid_call;
    locked_rect_t locked;
    if (result_t res = detail::lock_image(s, face, level, locked, &r, 0); res != ok) return res;
    const std::size_t bytes = find_format(s.format)->bytes;
    for (std::int32_t y = 0; y < r.bottom - r.top; ++y) {
        // The locked bits start at the rectangle's own corner, so x and y count from 0. Rows
        // advance by the pitch, which can be larger than the rectangle's width in bytes.
        auto* row = static_cast<std::uint8_t*>(locked.bits) + std::size_t(y) * std::size_t(locked.pitch);
        for (std::int32_t x = 0; x < r.right - r.left; ++x) std::memcpy(row + std::size_t(x) * bytes, packed, bytes);
    }
    return detail::unlock_image(s, face, level);
}

void device_t::make_current() { core_->make_current(); }

// An empty function removes the overlay, because present tests it before calling.
void device_t::set_present_overlay(present_overlay_t overlay) { core_->present_overlay = std::move(overlay); }
void set_present_chrome(device_t& device, device_t::present_overlay_t chrome) {
    core_t::of(device).present_chrome = std::move(chrome);
}
bool has_present_overlay(const device_t& device) { return static_cast<bool>(core_t::of(device).present_overlay); }

// To be called after other code has used the context. The fixed state is set again, the record of
// applied state is dropped and the dirty flags are raised, so the next draw sends its state anew
// and does not rely on what was bound before.
void device_t::forget_gl_state() {
    auto& c = *core_;
    c.make_current();
    c.flush();
    c.set_fixed_gl_state();
    c.applied = detail::gl_applied_t{};
    c.key_dirty = c.constants_dirty = c.gl_state_dirty = c.target_dirty = true;
    c.sampler_dirty = 0xffff;
}

}  // namespace platform::gpu
