// Textures, surfaces and buffers: storage in the game's own layout on the
// CPU where the pool keeps one, OpenGL objects made and filled lazily on the
// main thread, locks with pitch, and the moves between the two.
#include <algorithm>
#include <cstring>

#include "platform/gpu_internal.h"

namespace platform::gpu {

using detail::core_t;
using detail::image_store_t;
using detail::buffer_store_t;
using detail::store_kind_t;

namespace detail {

// The table is built once, on the first call, and is not changed afterwards, so the returned
// pointers stay valid for the life of the program. An unknown format gives null. make_store
// refuses such formats, which is why the functions working on a finished store use the result
// without testing it.
const gl_format_t* gl_format(std::uint32_t format) {
    struct row_t { std::uint32_t format; gl_format_t gl; };
    static const auto table = [] {
        std::vector<row_t> t;
        // The swizzle says what a shader reads from each channel, which lets a format with fewer
        // channels in storage answer with the right constants for the others.
        auto add = [&](std::uint32_t f, GLenum internal, GLenum fmt_, GLenum type, bool renderable,
                       std::array<GLint, 4> swizzle = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}) {
            gl_format_t g;
            g.internal = internal;
            g.format = fmt_;
            g.type = type;
            std::copy(swizzle.begin(), swizzle.end(), g.swizzle);
            g.renderable = renderable;
            t.push_back({f, g});
        };
        // For formats whose bytes are not handed to OpenGL as they are: the texture is RGBA8,
        // upload decodes the CPU bytes into it, and read_back encodes them again unless the format
        // is made of blocks.
        auto converted = [&](std::uint32_t f) {
            gl_format_t g;
            g.internal = GL_RGBA8;
            g.format = GL_RGBA;
            g.type = GL_UNSIGNED_BYTE;
            g.convert = true;
            t.push_back({f, g});
        };
        // Depth formats get no transfer format or type, because ensure_gl makes them renderbuffers
        // and their pixels are not uploaded or read back.
        auto depth = [&](std::uint32_t f, GLenum internal, bool stencil) {
            gl_format_t g;
            g.internal = internal;
            g.depth = true;
            g.stencil = stencil;
            g.renderable = true;
            t.push_back({f, g});
        };
        // The format's name goes from the highest byte of a little-endian 32-bit word to the
        // lowest: 0xAARRGGBB lies in memory as BB GG RR AA, which is GL_BGRA read by bytes.
        add(fmt::a8r8g8b8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true);
        // No alpha in storage, so a blend that reads the target's alpha reads 1.
        add(fmt::x8r8g8b8, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, true);
        add(fmt::r8g8b8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
        add(fmt::r5g6b5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true);
        // The _REV types put the first component in the lowest bits. With GL_BGRA, blue takes bits
        // 0 to 4, green 5 to 9, red 10 to 14 and the top bit is alpha, matching the 16-bit layout
        // without conversion.
        add(fmt::x1r5g5b5, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true);
        add(fmt::a1r5g5b5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true);
        add(fmt::a4r4g4b4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true);
        add(fmt::x4r4g4b4, GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false);
        add(fmt::a8b8g8r8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        add(fmt::x8b8g8r8, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        add(fmt::a2b10g10r10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, true);
        add(fmt::a2r10g10b10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, true);
        add(fmt::a16b16g16r16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, true);
        add(fmt::g16r16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, true, {GL_RED, GL_GREEN, GL_ONE, GL_ONE});
        // One-channel data sits in red, and the swizzle moves it: here to alpha with black colour,
        // and for the luminance formats below to all three colours, with alpha 1 or taken from the
        // second channel.
        add(fmt::a8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED});
        add(fmt::l8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {GL_RED, GL_RED, GL_RED, GL_ONE});
        add(fmt::a8l8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false, {GL_RED, GL_RED, GL_RED, GL_GREEN});
        add(fmt::l16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, false, {GL_RED, GL_RED, GL_RED, GL_ONE});
        // Channels the format does not store read as 1, not as the 0 OpenGL would give for green
        // and blue.
        add(fmt::r16f, GL_R16F, GL_RED, GL_HALF_FLOAT, true, {GL_RED, GL_ONE, GL_ONE, GL_ONE});
        add(fmt::g16r16f, GL_RG16F, GL_RG, GL_HALF_FLOAT, true, {GL_RED, GL_GREEN, GL_ONE, GL_ONE});
        add(fmt::a16b16g16r16f, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, true);
        add(fmt::r32f, GL_R32F, GL_RED, GL_FLOAT, true, {GL_RED, GL_ONE, GL_ONE, GL_ONE});
        add(fmt::g32r32f, GL_RG32F, GL_RG, GL_FLOAT, true, {GL_RED, GL_GREEN, GL_ONE, GL_ONE});
        add(fmt::a32b32g32r32f, GL_RGBA32F, GL_RGBA, GL_FLOAT, true);
        for (std::uint32_t f : {fmt::a4l4, fmt::r3g3b2, fmt::a8r3g3b2, fmt::dxt1, fmt::dxt2, fmt::dxt3, fmt::dxt4, fmt::dxt5})
            converted(f);
        depth(fmt::d16, GL_DEPTH_COMPONENT16, false);
        depth(fmt::d16_lockable, GL_DEPTH_COMPONENT16, false);
        depth(fmt::d24x8, GL_DEPTH_COMPONENT24, false);
        depth(fmt::d24s8, GL_DEPTH24_STENCIL8, true);
        depth(fmt::d24x4s4, GL_DEPTH24_STENCIL8, true);
        // Stored with more depth and stencil bits than the format names: 24 and 8 in place of 15
        // and 1.
        depth(fmt::d15s1, GL_DEPTH24_STENCIL8, true);
        depth(fmt::d24fs8, GL_DEPTH32F_STENCIL8, true);
        return t;
    }();
    for (const auto& row : table)
        if (row.format == format) return &row.gl;
    return nullptr;
}

// The last owner may let go on a thread without the OpenGL context, so no GL call is made here.
// The names are queued under registry_mutex and delete_dead_objects deletes them later. If the
// core is already gone, there is no queue left to put them in.
image_store_t::~image_store_t() {
    if (!gl_texture && !gl_renderbuffer) return;
    if (auto c = core.lock()) {
        std::lock_guard lock(c->registry_mutex);
        if (gl_texture) c->dead_textures.push_back(gl_texture);
        if (gl_renderbuffer) c->dead_renderbuffers.push_back(gl_renderbuffer);
    }
}

// Queues the buffer's name in the same way as the image store does, for the same reason.
buffer_store_t::~buffer_store_t() {
    if (!gl) return;
    if (auto c = core.lock()) {
        std::lock_guard lock(c->registry_mutex);
        c->dead_buffers.push_back(gl);
    }
}

void core_t::track(const std::shared_ptr<image_store_t>& store) {
    std::lock_guard lock(registry_mutex);
    images.add(store);
}

void core_t::track(const std::shared_ptr<buffer_store_t>& store) {
    std::lock_guard lock(registry_mutex);
    buffers.add(store);
}

// Must run on the thread that owns the OpenGL context. The lists are swapped out under the lock
// and worked through after it is released, so a destructor on another thread does not wait for the
// driver.
void core_t::delete_dead_objects() {
    std::vector<GLuint> textures, renderbuffers, gl_buffers;
    {
        std::lock_guard lock(registry_mutex);
        textures.swap(dead_textures);
        renderbuffers.swap(dead_renderbuffers);
        gl_buffers.swap(dead_buffers);
    }
    // OpenGL may give a deleted name to a new object. Framebuffers and cached bindings that
    // mention the old name must go first, or the new object could be taken for one already bound.
    // A deleted texture's binding falls back to 0, so 0 is recorded; for buffers ~0u is recorded,
    // which matches no name in these lists.
    for (GLuint t : textures) {
        forget_framebuffers_of(t, 0);
        for (std::uint32_t u = 0; u < samp::samplers; ++u)
            if (applied.textures[u] == t) applied.textures[u] = 0;
    }
    for (GLuint r : renderbuffers) forget_framebuffers_of(0, r);
    for (GLuint b : gl_buffers) {
        if (applied.attrib_buffer == b) applied.attrib_buffer = ~0u;
        if (applied.element_buffer == b) applied.element_buffer = ~0u;
    }
    if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
    if (!renderbuffers.empty()) glDeleteRenderbuffers(GLsizei(renderbuffers.size()), renderbuffers.data());
    if (!gl_buffers.empty()) glDeleteBuffers(GLsizei(gl_buffers.size()), gl_buffers.data());
}

result_t core_t::make_surface_store(store_kind_t kind, std::uint32_t width, std::uint32_t height, std::uint32_t usage,
                                   std::uint32_t format, std::uint32_t pool_, bool lockable,
                                   const std::shared_ptr<core_t>& self, std::shared_ptr<surface_t>& out) {
    std::shared_ptr<image_store_t> store;
    if (result_t r = make_store(kind, width, height, 1, 1, usage, format, pool_, store); r != ok) return r;
    // The core is set before the store can get OpenGL objects, because the destructor reaches the
    // deletion lists through it. The surface gets no owning texture, so its container is null.
    store->core = self;
    store->lockable = lockable;
    track(store);
    out = make_surface(store, nullptr, 0, 0);
    return ok;
}

// Describes the images and, for CPU-only stores, allocates them. It makes no OpenGL call;
// ensure_gl does that at first use. The caller must still set the core and track the store. On
// failure out is left as it was.
result_t core_t::make_store(store_kind_t kind, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t faces, std::uint32_t usage, std::uint32_t format, std::uint32_t pool_,
                            std::shared_ptr<image_store_t>& out) {
    const format_info_t* info = find_format(format);
    const gl_format_t* gl = gl_format(format);
    if (!info || !gl) return invalid_call;
    if (width == 0 || height == 0 || width > caps.max_texture_width || height > caps.max_texture_height)
        return invalid_call;
    if (pool_ > pool::scratch) return invalid_call;
    // Block-compressed formats are accepted only for textures, cubes and plain offscreen surfaces,
    // not for render targets or depth surfaces.
    if (info->block && kind != store_kind_t::texture && kind != store_kind_t::cube &&
        kind != store_kind_t::offscreen_plain)
        return invalid_call;
    // Counts the halvings of the longer side down to 1, plus the top level: 256 by 64 halves eight
    // times and gives 9 levels. A request for more than that is cut to the full chain, not
    // refused.
    std::uint32_t max_levels = 1;
    for (std::uint32_t s = std::max(width, height); s > 1; s >>= 1) ++max_levels;
    if (levels == 0 || levels > max_levels) levels = max_levels;  // 0: the whole chain
    auto store = std::make_shared<image_store_t>();
    store->kind = kind;
    store->format = format;
    store->usage = usage;
    store->pool = pool_;
    store->width = width;
    store->height = height;
    store->levels = levels;
    store->faces = faces;
    store->images.resize(std::size_t(faces) * levels);
    for (std::uint32_t f = 0; f < faces; ++f) {
        std::uint32_t w = width, h = height;
        for (std::uint32_t l = 0; l < levels; ++l) {
            auto& img = store->image(f, l);
            img.width = w;
            img.height = h;
            // A CPU-only image starts zero-filled; others start empty and
            // are zero-filled when OpenGL first makes them.
            if (!store->has_gl()) {
                img.cpu.assign(image_size(format, w, h), 0);
                img.cpu_valid = true;
            }
            // Each side stops at 1 by itself, so an 8 by 2 image goes to 4 by 1, 2 by 1 and 1 by
            // 1.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    out = std::move(store);
    return ok;
}

// Brings the OpenGL side up to date and must run on the OpenGL thread. The object is made at the
// first call; after that, a call only uploads the images whose gl_valid was cleared, for instance
// by unlock_image. Stores without an OpenGL side are left alone.
void core_t::ensure_gl(image_store_t& store) {
    if (!store.has_gl()) return;
    const gl_format_t* gl = gl_format(store.format);
    if (gl->depth) {
        if (!store.gl_renderbuffer) {
            glGenRenderbuffers(1, &store.gl_renderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, store.gl_renderbuffer);
            glRenderbufferStorage(GL_RENDERBUFFER, gl->internal, GLsizei(store.width), GLsizei(store.height));
        }
        return;
    }
    const GLenum target = store.gl_target();
    if (!store.gl_texture) {
        glGenTextures(1, &store.gl_texture);
        bind_scratch(store);
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        // OpenGL's default maximum level is 1000. Without this limit a texture with a shortened
        // chain would count as incomplete when sampled with mipmaps.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(store.levels - 1));
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, gl->swizzle);
        for (std::uint32_t f = 0; f < store.faces; ++f)
            for (std::uint32_t l = 0; l < store.levels; ++l) {
                auto& img = store.image(f, l);
                // The null pointer only reserves storage, with undefined content. Clearing
                // gl_valid makes the loop at the end fill each image from its CPU copy, or with
                // zeros.
                glTexImage2D(store.gl_face_target(f), GLint(l), GLint(gl->internal), GLsizei(img.width),
                             GLsizei(img.height), 0, gl->convert ? GL_RGBA : gl->format,
                             gl->convert ? GL_UNSIGNED_BYTE : gl->type, nullptr);
                img.gl_valid = false;
            }
        glActiveTexture(GL_TEXTURE0);
    }
    for (std::uint32_t f = 0; f < store.faces; ++f)
        for (std::uint32_t l = 0; l < store.levels; ++l)
            if (!store.image(f, l).gl_valid) upload(store, f, l);
}

// Sends one whole level, whatever part of it was locked, and leaves both copies valid. The texture
// object must already exist.
void core_t::upload(image_store_t& store, std::uint32_t face, std::uint32_t level) {
    auto& img = store.image(face, level);
    const gl_format_t* gl = gl_format(store.format);
    if (!img.cpu_valid) {
        // Content lost or never written: zeros, as a fresh resource has.
        img.cpu.assign(image_size(store.format, img.width, img.height), 0);
        img.cpu_valid = true;
    }
    bind_scratch(store);
    const void* data = img.cpu.data();
    // Declared outside the branch because data may point into it until glTexSubImage2D has read
    // the pixels.
    std::vector<std::uint8_t> rgba;
    // Converted pixels go to a tightly packed buffer of 4 bytes each. Block formats are decoded as
    // a whole image, since a block spans several rows; the others go row by row, stepping through
    // the source by its own pitch.
    if (gl->convert) {
        rgba.resize(std::size_t(img.width) * img.height * 4);
        const format_info_t* info = find_format(store.format);
        if (info->block) {
            decode_blocks(store.format, img.cpu.data(), row_pitch(store.format, img.width), img.width, img.height,
                          rgba.data(), std::size_t(img.width) * 4);
        } else {
            const std::size_t pitch = row_pitch(store.format, img.width);
            for (std::uint32_t y = 0; y < img.height; ++y)
                decode_row(store.format, img.cpu.data() + y * pitch, rgba.data() + std::size_t(y) * img.width * 4, img.width);
        }
        data = rgba.data();
    }
    glTexSubImage2D(store.gl_face_target(face), GLint(level), 0, 0, GLsizei(img.width), GLsizei(img.height),
                    gl->convert ? GL_RGBA : gl->format, gl->convert ? GL_UNSIGNED_BYTE : gl->type, data);
    glActiveTexture(GL_TEXTURE0);
    img.gl_valid = true;
}

// Binding for uploads and reads happens on scratch_unit. That unit is left active, so ensure_gl,
// upload and read_back each select GL_TEXTURE0 again when done.
void core_t::bind_scratch(const image_store_t& store) const {
    glActiveTexture(GL_TEXTURE0 + scratch_unit);
    glBindTexture(store.gl_target(), store.gl_texture);
}

// Copies a level from OpenGL over the CPU copy, which is why callers first check that the CPU copy
// is not valid. It returns false without touching the image if there is no texture, the format is
// depth, or the caller is not on the OpenGL thread. Success leaves gl_valid as it was, so nothing
// needs uploading afterwards.
bool core_t::read_back(image_store_t& store, std::uint32_t face, std::uint32_t level) {
    auto& img = store.image(face, level);
    const gl_format_t* gl = gl_format(store.format);
    if (!store.gl_texture || gl->depth || !on_gl_thread()) return false;
    // Gathered draws have not reached OpenGL yet, so the glFinish below would not wait for them
    // unless they are sent first.
    flush();
    // Every pass that draws into the image must be done before it is read.
    // The read alone does not wait reliably: Mesa's software renderer (the
    // headless runs' driver) may hand back a back buffer whose frame is
    // still being drawn on its threads once the present has moved on to the
    // window, with 64-pixel tiles of it missing, more often on a busy
    // machine. A read-back stalls anyway; here it stalls until the end.
    glFinish();
    img.cpu.resize(image_size(store.format, img.width, img.height));
    bind_scratch(store);
    // The reverse of upload: the pixels are read as RGBA8 and packed back into the format's own
    // rows. On the refusal for block formats cpu_valid stays false, though the bytes have already
    // been resized.
    if (gl->convert) {
        if (find_format(store.format)->block) {  // never rendered to
            glActiveTexture(GL_TEXTURE0);
            return false;
        }
        std::vector<std::uint8_t> rgba(std::size_t(img.width) * img.height * 4);
        glGetTexImage(store.gl_face_target(face), GLint(level), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        const std::size_t pitch = row_pitch(store.format, img.width);
        for (std::uint32_t y = 0; y < img.height; ++y)
            encode_row(store.format, rgba.data() + std::size_t(y) * img.width * 4, img.cpu.data() + y * pitch, img.width);
    } else {
        glGetTexImage(store.gl_face_target(face), GLint(level), gl->format, gl->type, img.cpu.data());
        if (store.format == fmt::x8r8g8b8 || store.format == fmt::x8b8g8r8) {
            // The unused byte reads back as opaque, as a locked X8 surface shows.
            for (std::size_t i = 3; i < img.cpu.size(); i += 4) img.cpu[i] = 0xff;
        }
    }
    glActiveTexture(GL_TEXTURE0);
    img.cpu_valid = true;
    return true;
}

// Deletes the OpenGL objects but keeps the store, so ensure_gl can make them again. With
// keep_content, images held only by OpenGL are read back first, which has to happen before the
// deletion. Without it the CPU copies are freed too, and the next upload or lock starts from
// zeros.
void core_t::drop_gl(image_store_t& store, bool keep_content) {
    for (auto& img : store.images) {
        // The images lie face after face, so the position gives both numbers: with 3 levels,
        // position 4 is face 1, level 1.
        if (keep_content && !img.cpu_valid && img.gl_valid) read_back(store, std::uint32_t(&img - store.images.data()) / store.levels,
                                                                      std::uint32_t(&img - store.images.data()) % store.levels);
        if (!keep_content) {
            img.cpu.clear();
            img.cpu.shrink_to_fit();
            img.cpu_valid = false;
        }
        img.gl_valid = false;
    }
    if (store.gl_texture) {
        forget_framebuffers_of(store.gl_texture, 0);
        glDeleteTextures(1, &store.gl_texture);
        store.gl_texture = 0;
        // Every unit's cached binding is made unknown, not just those that held this texture, so
        // none can match the deleted name if OpenGL hands it out again.
        for (auto& t : applied.textures) t = ~0u;
    }
    if (store.gl_renderbuffer) {
        forget_framebuffers_of(0, store.gl_renderbuffer);
        glDeleteRenderbuffers(1, &store.gl_renderbuffer);
        store.gl_renderbuffer = 0;
    }
}

surface_desc_t desc_of(const image_store_t& store, std::uint32_t level) {
    surface_desc_t d;
    d.format = store.format;
    d.type = rtype::surface;
    d.usage = store.usage;
    d.pool = store.pool;
    d.multisample_type = store.multisample_type;
    d.multisample_quality = store.multisample_quality;
    // Indexing by level alone reads face 0, which is enough because all faces share the same
    // sizes. A level past the end gives the last one.
    const auto& img = store.images[std::min<std::size_t>(level, store.levels - 1)];
    d.width = img.width;
    d.height = img.height;
    return d;
}

// Makes the CPU bytes usable in one of three ways: they already are, neither side has content and
// zeros are made, or the content is only in OpenGL and is read back. The last way fails when the
// core is gone or the caller is on another thread.
bool ensure_cpu(image_store_t& store, std::uint32_t face, std::uint32_t level) {
    auto& img = store.image(face, level);
    if (img.cpu_valid) return true;
    if (!img.gl_valid) {
        img.cpu.assign(image_size(store.format, img.width, img.height), 0);
        img.cpu_valid = true;
        return true;
    }
    auto c = store.core.lock();
    return c && c->read_back(store, face, level);
}

// Hands out a pointer into the CPU copy, after fetching the content if needed. An image can be
// locked once at a time, but other levels and faces of the store may be locked meanwhile. The
// pointer holds only as long as img.cpu keeps its memory.
result_t lock_image(image_store_t& store, std::uint32_t face, std::uint32_t level, locked_rect_t& out,
                    const rect_t* rect, std::uint32_t flags) {
    if (face >= store.faces || level >= store.levels) return invalid_call;
    const gl_format_t* gl = gl_format(store.format);
    if (gl->depth && store.format != fmt::d16_lockable) return invalid_call;
    if (!store.lockable) return invalid_call;
    // Draws still gathered may write this image: send them first.
    if (auto c = store.core.lock(); c && c->on_gl_thread()) c->flush();
    std::lock_guard lock(store.mutex);
    auto& img = store.image(face, level);
    if (img.locked) return invalid_call;
    const format_info_t* info = find_format(store.format);
    rect_t r = rect ? *rect : rect_t{0, 0, std::int32_t(img.width), std::int32_t(img.height)};
    if (r.left < 0 || r.top < 0 || r.right > std::int32_t(img.width) || r.bottom > std::int32_t(img.height) ||
        r.left >= r.right || r.top >= r.bottom)
        return invalid_call;
    // A lock on a block format must start on a block corner. Or-ing the two tests both at once:
    // left 4 and top 6 give 6, whose low two bits are not zero, so it is refused. The right and
    // bottom edges are not tested.
    if (info->block && ((r.left | r.top) & 3)) return invalid_call;
    const bool whole = r.left == 0 && r.top == 0 && r.right == std::int32_t(img.width) && r.bottom == std::int32_t(img.height);
    // When the whole image is to be thrown away, reading it back would be wasted work. Starting
    // from zeros also lets such a lock succeed away from the OpenGL thread.
    if ((flags & lock::discard) && whole && !img.cpu_valid) {
        img.cpu.assign(image_size(store.format, img.width, img.height), 0);
        img.cpu_valid = true;
    } else if (!ensure_cpu(store, face, level)) {
        return invalid_call;  // content only on the GPU, and not on its thread
    }
    const std::size_t pitch = row_pitch(store.format, img.width);
    // For block formats the offset counts blocks, and info->bytes is the size of one block. With
    // left 4 and top 8 the pointer lands at 2 * pitch + info->bytes: third row of blocks, second
    // block.
    const std::size_t row = info->block ? std::size_t(r.top / 4) : std::size_t(r.top);
    const std::size_t column = info->block ? std::size_t(r.left / 4) * info->bytes : std::size_t(r.left) * info->bytes;
    out.pitch = std::int32_t(pitch);
    out.bits = img.cpu.data() + row * pitch + column;
    img.locked = true;
    // Remembered for unlock_image, which is not given the flags.
    img.lock_readonly = flags & lock::readonly;
    return ok;
}

// After a writable lock the CPU copy is the current one and the OpenGL copy is stale. A read-only
// lock leaves gl_valid alone, so nothing is uploaded again, and bytes written under such a lock
// may never reach OpenGL.
result_t unlock_image(image_store_t& store, std::uint32_t face, std::uint32_t level) {
    if (face >= store.faces || level >= store.levels) return invalid_call;
    std::lock_guard lock(store.mutex);
    auto& img = store.image(face, level);
    if (!img.locked) return invalid_call;
    img.locked = false;
    if (!img.lock_readonly) img.gl_valid = false;  // sent again at the next use
    return ok;
}

}  // namespace detail

using detail::lock_image;
using detail::unlock_image;

// Surfaces.
surface_desc_t surface_t::desc() const { return detail::desc_of(*store_, level_); }
result_t surface_t::lock_rect(locked_rect_t& out, const rect_t* rect, std::uint32_t flags) {
    return lock_image(*store_, face_, level_, out, rect, flags);
}
result_t surface_t::unlock_rect() { return unlock_image(*store_, face_, level_); }
// Null for a surface made by make_surface_store, which belongs to no texture.
std::shared_ptr<texture_t> surface_t::container() const { return owner_; }

// Textures.
bool texture_t::is_cube() const { return store_->kind == store_kind_t::cube; }
std::uint32_t texture_t::level_count() const { return store_->levels; }
std::uint32_t texture_t::format() const { return store_->format; }
std::uint32_t texture_t::pool() const { return store_->pool; }
std::uint32_t texture_t::usage() const { return store_->usage; }

result_t texture_t::level_desc(std::uint32_t level, surface_desc_t& out) const {
    if (level >= store_->levels) return invalid_call;
    out = detail::desc_of(*store_, level);
    return ok;
}

result_t texture_t::surface_level(std::uint32_t level, std::shared_ptr<surface_t>& out) {
    // Cubes must name a face, so they are refused here; a flat texture is passed on as face 0.
    if (is_cube()) return invalid_call;
    return cube_map_surface(0, level, out);
}

result_t texture_t::cube_map_surface(std::uint32_t face, std::uint32_t level, std::shared_ptr<surface_t>& out) {
    if (face >= store_->faces || level >= store_->levels) return invalid_call;
    // The surface is given the texture as its owner, which container() returns. shared_from_this
    // needs the texture to be held by a shared_ptr already.
    out = core_t::make_surface(store_, shared_from_this(), face, level);
    return ok;
}

result_t texture_t::lock_rect(std::uint32_t level, locked_rect_t& out, const rect_t* rect, std::uint32_t flags) {
    if (is_cube()) return invalid_call;
    return lock_image(*store_, 0, level, out, rect, flags);
}
result_t texture_t::unlock_rect(std::uint32_t level) {
    if (is_cube()) return invalid_call;
    return unlock_image(*store_, 0, level);
}
// This overload takes a face and does not ask whether the texture is a cube: a flat texture works
// with face 0, and lock_image refuses faces past the end.
result_t texture_t::lock_rect(std::uint32_t face, std::uint32_t level, locked_rect_t& out, const rect_t* rect,
                              std::uint32_t flags) {
    return lock_image(*store_, face, level, out, rect, flags);
}
result_t texture_t::unlock_rect(std::uint32_t face, std::uint32_t level) { return unlock_image(*store_, face, level); }

// Buffers.
buffer_desc_t buffer_t::desc() const {
    const buffer_store_t& b = *store_;
    return {b.format, b.index ? rtype::indexbuffer : rtype::vertexbuffer, b.usage, b.pool, b.size, b.fvf};
}

// Flags do not matter: locks hand out the CPU copy, which draws have
// already copied from.
result_t buffer_t::lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t) {
    buffer_store_t& b = *store_;
    if (!data) return invalid_call;
    std::lock_guard lock(b.mutex);
    if (b.locked) return invalid_call;
    // Offset 0 with size 0 means the whole buffer. With any other offset, size 0 stays an empty
    // range.
    if (offset == 0 && size == 0) size = b.size;
    // Added in 64 bits, because in 32 bits offset 0xfffffff0 plus size 0x20 would wrap to 0x10 and
    // pass.
    if (std::uint64_t(offset) + size > b.size) return invalid_call;
    *data = b.cpu.data() + offset;
    b.locked = true;
    return ok;
}

result_t buffer_t::unlock() {
    buffer_store_t& b = *store_;
    std::lock_guard lock(b.mutex);
    if (!b.locked) return invalid_call;
    b.locked = false;
    // The lock does not keep its flags, so each unlock counts as a write and marks the OpenGL copy
    // stale.
    b.gl_valid = false;
    return ok;
}

// Creation on the device.
result_t device_t::create_texture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage_,
                                  std::uint32_t format, std::uint32_t pool_, std::shared_ptr<texture_t>& out) {
    // Cleared before the checks, so each failure below leaves the caller with null, not with an
    // older texture.
    out.reset();
    if (check_device_format(usage_ & (usage::rendertarget | usage::depthstencil), rtype::texture, format) != ok)
        return invalid_call;
    // Textures that are rendered to are accepted only in the default pool.
    if ((usage_ & (usage::rendertarget | usage::depthstencil)) && pool_ != pool::default_) return invalid_call;
    if (usage_ & usage::depthstencil) return invalid_call;  // depth lives in depth-stencil surfaces here
    std::shared_ptr<image_store_t> store;
    if (result_t r = core_->make_store(store_kind_t::texture, width, height, levels, 1, usage_, format, pool_, store); r != ok)
        return r;
    store->core = core_;
    core_->track(store);
    out = core_t::make_texture(store);
    return ok;
}

result_t device_t::create_cube_texture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage_, std::uint32_t format,
                                       std::uint32_t pool_, std::shared_ptr<texture_t>& out) {
    out.reset();
    // Only the render-target bit is passed to the format check; depth usage is refused by its own
    // test below.
    if (check_device_format(usage_ & usage::rendertarget, rtype::cubetexture, format) != ok) return invalid_call;
    if ((usage_ & usage::rendertarget) && pool_ != pool::default_) return invalid_call;
    if (usage_ & usage::depthstencil) return invalid_call;
    std::shared_ptr<image_store_t> store;
    // One edge length serves for both sides, and the store gets six faces, each with its own chain
    // of levels.
    if (result_t r = core_->make_store(store_kind_t::cube, edge, edge, levels, 6, usage_, format, pool_, store); r != ok)
        return r;
    store->core = core_;
    core_->track(store);
    out = core_t::make_texture(store);
    return ok;
}

namespace {

template <typename T>
result_t make_buffer(const std::shared_ptr<core_t>& core, bool index, std::uint32_t length, std::uint32_t usage_,
                     std::uint32_t format, std::uint32_t fvf_, std::uint32_t pool_, std::shared_ptr<T>& out,
                     T* fresh) {
    // Takes ownership of the new object at once, so each early return below frees it.
    std::unique_ptr<T> holder(fresh);
    if (length == 0 || pool_ > pool::scratch) return invalid_call;
    auto store = std::make_shared<buffer_store_t>();
    store->core = core;
    store->index = index;
    store->format = format;
    store->usage = usage_;
    store->pool = pool_;
    store->fvf = fvf_;
    store->size = length;
    // The caller chooses this size, so running out of memory here is turned into a result code
    // instead of an exception.
    try {
        store->cpu.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return e_outofmemory;
    }
    core->track(store);
    // The store is attached before the object is handed over, so the caller never sees a buffer
    // without one.
    core_t::attach(*holder, store);
    out.reset(holder.release());
    return ok;
}

}  // namespace

result_t device_t::create_vertex_buffer(std::uint32_t length, std::uint32_t usage_, std::uint32_t fvf_, std::uint32_t pool_,
                                        std::shared_ptr<vertex_buffer_t>& out) {
    out.reset();
    if (fvf_ != 0) {
        const auto l = detail::layout_of(fvf_);
        // A buffer with a vertex format must hold at least one whole vertex: with a stride of 32,
        // a length of 24 is refused. A format of 0 skips the check.
        if (!l.valid || length < l.stride) return invalid_call;
    }
    return make_buffer(core_, false, length, usage_, fmt::vertexdata, fvf_, pool_, out, core_t::new_vertex_buffer());
}

result_t device_t::create_index_buffer(std::uint32_t length, std::uint32_t usage_, std::uint32_t format, std::uint32_t pool_,
                                       std::shared_ptr<index_buffer_t>& out) {
    out.reset();
    // Only the 16-bit and 32-bit index formats are accepted. The length need not be a multiple of
    // the index size.
    if (format != fmt::index16 && format != fmt::index32) return invalid_call;
    return make_buffer(core_, true, length, usage_, format, 0, pool_, out, core_t::new_index_buffer());
}

}  // namespace platform::gpu
