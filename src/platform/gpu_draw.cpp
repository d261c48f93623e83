// Drawing: the vertex input of each format, the uniform constants, the
// OpenGL state of the render states, and the batch that turns runs of small
// draws with the same state into one OpenGL draw.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gpu_internal.h"
#include "platform/gpu_observer.h"

namespace platform::gpu {

using detail::core_t;

namespace {
// The observer lives in a function-local static, built on first use, so the setter may run at any
// time, even while other globals are still being constructed. The draw methods test it before
// calling, and an unset one is skipped.
draw_observer_t& draw_observer() {
    static draw_observer_t observer;
    return observer;
}
}  // namespace

// One observer is held at a time: a new one replaces the old, and an empty one switches the
// notifications off.
void set_draw_observer(draw_observer_t observe) { draw_observer() = std::move(observe); }

namespace detail {

// HALVORINE_SKIP_RASTER set (and not "0"): every draw is prepared, checked
// and counted as usual but not handed to OpenGL, and neither are clears,
// copies between surfaces and the present's copy to the window (the
// software renderer's time goes as much to clearing the field's render
// targets every frame as to drawing), so nothing is rasterised, except in
// the frames marked for a shot (rasterise_frame). For runs that
// only look at what the program does, not at its pixels (the sanitized CI
// runs of the program, whose time otherwise goes to the software
// rasteriser).
bool skip_requested() {
    // The environment is read once, on the first call, and the answer is kept, so changing the
    // variable later in the run has no effect. An empty value counts as not set, just like "0".
    static const bool skip = [] {
        const char* v = std::getenv("HALVORINE_SKIP_RASTER");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return skip;
}

// The mark stays as it was last set until rasterise_frame changes it; nothing here resets it at
// the end of a frame.
bool& frame_marked() {
    static bool marked = false;
    return marked;
}

bool rasterising() { return !skip_requested() || frame_marked(); }

// Works on the upper-left 3x3 part by cofactors and leaves the fourth row and column as identity.
// The later rows read m after out has been written, so the two must not be the same object.
// Example: a scale of (2, 1, 1) gives c00 = 1 and det = 2, so out.m[0][0] is 0.5 and the other two
// diagonal entries stay 1.
bool invert3x3_transpose(const matrix_t& m, matrix_t& out) {
    const auto& a = m.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    out = matrix_t::identity();
    // A singular matrix, or one with an infinite or NaN determinant, leaves the identity already
    // stored in out. The caller may therefore ignore the result and still have a usable matrix.
    if (det == 0 || !std::isfinite(det)) return false;
    const float inv = 1.0f / det;
    // inverse = adjugate / det; its transpose is the cofactor matrix / det.
    out.m[0][0] = c00 * inv;
    out.m[0][1] = c01 * inv;
    out.m[0][2] = c02 * inv;
    out.m[1][0] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    out.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    out.m[1][2] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    out.m[2][0] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    out.m[2][1] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    out.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    return true;
}

// Needs a current OpenGL context and leaves the new buffer bound to its target. The storage starts
// without contents; write fills it piece by piece.
void ring_t::create(GLenum t, std::size_t s) {
    target = t;
    size = s;
    offset = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
}

// The name is set to 0 so that a second call deletes nothing.
void ring_t::destroy() {
    if (buffer) glDeleteBuffers(1, &buffer);
    buffer = 0;
}

// Copies the data behind what was written before and returns its byte position in the buffer. The
// align value must not be zero, but need not be a power of two: draws pass the vertex stride, so
// that the position divided by the stride is a whole vertex number. Example: offset 100 with align
// 24 gives 123 / 24 * 24 = 120.
std::size_t ring_t::write(const void* data, std::size_t bytes, std::size_t align) {
    std::size_t at = (offset + align - 1) / align * align;
    glBindBuffer(target, buffer);
    // Writing starts over at 0 when the data doesn't fit in the rest. The size only grows when the
    // data is larger than the whole ring: 1500 bytes into a ring of 1000 make it 2000. The buffer
    // name stays the same, so attribute pointers and cached bindings that refer to it still hold.
    if (at + bytes > size) {
        // Orphan the storage: draws still queued keep the old one.
        if (bytes > size) size = std::max(bytes, size * 2);
        glBufferData(target, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
        at = 0;
    }
    // Unsynchronized mapping spares the wait for draws still in flight. It depends on the offset
    // only moving forward within one storage: a range that a queued draw may read is not written
    // again until the storage has been replaced above.
    void* p = glMapBufferRange(target, GLintptr(at), GLsizeiptr(bytes),
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (p) {
        std::memcpy(p, data, bytes);
        glUnmapBuffer(target);
    } else {
        // When mapping fails, the slower copying call puts the same bytes at the same place, so
        // callers see no difference.
        glBufferSubData(target, GLintptr(at), GLsizeiptr(bytes), data);
    }
    offset = at + bytes;
    return at;
}

namespace {

// Values outside the list compare as "always", so an unknown function lets every fragment pass.
GLenum gl_compare(std::uint32_t f) {
    switch (f) {
    case cmp::never: return GL_NEVER;
    case cmp::less: return GL_LESS;
    case cmp::equal: return GL_EQUAL;
    case cmp::lessequal: return GL_LEQUAL;
    case cmp::greater: return GL_GREATER;
    case cmp::notequal: return GL_NOTEQUAL;
    case cmp::greaterequal: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The two constant factors read the colour that apply_gl_state sets with glBlendColor. Unknown
// values become GL_ONE.
GLenum gl_blend(std::uint32_t b) {
    switch (b) {
    case blend::zero: return GL_ZERO;
    case blend::one: return GL_ONE;
    case blend::srccolor: return GL_SRC_COLOR;
    case blend::invsrccolor: return GL_ONE_MINUS_SRC_COLOR;
    case blend::srcalpha: return GL_SRC_ALPHA;
    case blend::invsrcalpha: return GL_ONE_MINUS_SRC_ALPHA;
    case blend::destalpha: return GL_DST_ALPHA;
    case blend::invdestalpha: return GL_ONE_MINUS_DST_ALPHA;
    case blend::destcolor: return GL_DST_COLOR;
    case blend::invdestcolor: return GL_ONE_MINUS_DST_COLOR;
    case blend::srcalphasat: return GL_SRC_ALPHA_SATURATE;
    case blend::blendfactor: return GL_CONSTANT_COLOR;
    case blend::invblendfactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum gl_blend_op(std::uint32_t op) {
    switch (op) {
    case blendop::subtract: return GL_FUNC_SUBTRACT;
    case blendop::revsubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case blendop::min: return GL_MIN;
    case blendop::max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// The saturating forms map to the plain OpenGL names, which clamp at the ends, and the plain forms
// to the WRAP names. Swapping them would change what happens at 0 and at the maximum. Unknown
// values keep the stencil.
GLenum gl_stencil_op(std::uint32_t op) {
    switch (op) {
    case stencilop::zero: return GL_ZERO;
    case stencilop::replace: return GL_REPLACE;
    case stencilop::incrsat: return GL_INCR;
    case stencilop::decrsat: return GL_DECR;
    case stencilop::invert: return GL_INVERT;
    case stencilop::incr: return GL_INCR_WRAP;
    case stencilop::decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// The two blend factors of a pair, with the "both" forms that set both.
void blend_pair(std::uint32_t src, std::uint32_t dst, GLenum& s, GLenum& d) {
    // In the two "both" forms the dst argument is ignored, whatever it holds.
    if (src == blend::bothsrcalpha) {
        s = GL_SRC_ALPHA;
        d = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == blend::bothinvsrcalpha) {
        s = GL_ONE_MINUS_SRC_ALPHA;
        d = GL_SRC_ALPHA;
    } else {
        s = gl_blend(src);
        d = gl_blend(dst);
    }
}

// A list needs new vertices for each primitive, while a strip or fan shares them: 4 triangles take
// 12 vertices as a list and 6 as a strip. Zero primitives would still give 2 for a strip, which is
// why the draw methods return before asking.
std::uint32_t vertex_count_of(std::uint32_t type, std::uint32_t primitives) {
    switch (type) {
    case pt::pointlist: return primitives;
    case pt::linelist: return primitives * 2;
    case pt::linestrip: return primitives + 1;
    case pt::trianglelist: return primitives * 3;
    case pt::trianglestrip:
    case pt::trianglefan: return primitives + 2;
    default: return 0;
    }
}

// A fan has no case of its own and comes out as GL_TRIANGLES, so it must have been turned into a
// list of indices before this mode is used for it.
GLenum gl_mode(std::uint32_t type) {
    switch (type) {
    case pt::pointlist: return GL_POINTS;
    case pt::linelist: return GL_LINES;
    case pt::linestrip: return GL_LINE_STRIP;
    case pt::trianglestrip: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
    }
}

// Triangle indices of a strip or fan as a list; strips keep the winding of
// each triangle as the original draws it.
template <typename Index>
void triangles_of(std::uint32_t type, std::uint32_t primitives, Index index, std::vector<std::uint32_t>& out) {
    // Appends to out without clearing it, which lets the batch collect several draws in one list.
    // The index function turns a position in the draw into the vertex number to store.
    for (std::uint32_t i = 0; i < primitives; ++i) {
        if (type == pt::trianglelist) {
            out.push_back(index(i * 3));
            out.push_back(index(i * 3 + 1));
            out.push_back(index(i * 3 + 2));
        } else if (type == pt::trianglestrip) {
            // Each odd triangle of a strip runs the other way round, so its last two corners are
            // swapped: triangle 0 is 0, 1, 2 and triangle 1 is 1, 3, 2. Without the swap, culling
            // would drop every second triangle.
            if (i & 1) {
                out.push_back(index(i));
                out.push_back(index(i + 2));
                out.push_back(index(i + 1));
            } else {
                out.push_back(index(i));
                out.push_back(index(i + 1));
                out.push_back(index(i + 2));
            }
        } else {  // fan
            // The shared vertex 0 comes last: 1, 2, 0, then 2, 3, 0. This is a rotation of 0, 1,
            // 2, so the winding doesn't change.
            out.push_back(index(i + 1));
            out.push_back(index(i + 2));
            out.push_back(index(0));
        }
    }
}

// The limit is for the vertices of a single draw, not for the batch, which may grow well past it.
// Above it, copying the vertices each time gives way to drawing them directly.
constexpr std::uint32_t batch_vertex_limit = 256;

}  // namespace

// Sets everything below anew from the render states whenever the flag is up, without comparing
// with what OpenGL already has. Whoever changes one of these OpenGL settings or render states
// elsewhere has to raise gl_state_dirty, or the next draw keeps the old setting.
void core_t::apply_gl_state() {
    if (!gl_state_dirty) return;
    gl_state_dirty = false;
    const auto& r = state.render;
    // Blending.
    if (r[rs::alphablendenable]) {
        glEnable(GL_BLEND);
        GLenum s, d, sa, da;
        blend_pair(r[rs::srcblend], r[rs::destblend], s, d);
        // Without separate alpha blending, the alpha channel takes the factors of the colour, and
        // below also its operation.
        if (r[rs::separatealphablendenable]) blend_pair(r[rs::srcblendalpha], r[rs::destblendalpha], sa, da);
        else sa = s, da = d;
        glBlendFuncSeparate(s, d, sa, da);
        glBlendEquationSeparate(gl_blend_op(r[rs::blendop]),
                                gl_blend_op(r[rs::separatealphablendenable] ? r[rs::blendopalpha] : r[rs::blendop]));
        float f[4];
        argb_to_float4(r[rs::blendfactor], f);
        glBlendColor(f[0], f[1], f[2], f[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Depth and stencil, only with a depth surface to test against.
    const auto& ds = state.depth_stencil;
    // Stays null without a depth surface, which also keeps the stencil test off further down.
    const gl_format_t* dsf = ds ? gl_format(store_of(*ds).format) : nullptr;
    // OpenGL writes no depth while the depth test is disabled, so switching off zenable stops both
    // the test and the writes, whatever zwriteenable says.
    if (ds && r[rs::zenable]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(gl_compare(r[rs::zfunc]));
        glDepthMask(r[rs::zwriteenable] ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    const float bias = as_float(r[rs::depthbias]), slope = as_float(r[rs::slopescaledepthbias]);
    if (bias != 0 || slope != 0) {
        // The render state gives the bias as a part of the depth range, but glPolygonOffset counts
        // in the smallest steps of the depth buffer, so it is scaled by 2^16 - 1 or 2^24 - 1.
        // Example: 0.0001 becomes about 6.55 units with d16 and about 1678 otherwise.
        const float units = dsf && store_of(*ds).format == fmt::d16 ? 65535.0f : 16777215.0f;
        // Offset is enabled for lines and points as well, because fillmode can have triangles
        // drawn as either.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glEnable(GL_POLYGON_OFFSET_POINT);
        glPolygonOffset(slope, bias * units);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_POINT);
    }
    if (dsf && dsf->stencil && r[rs::stencilenable]) {
        glEnable(GL_STENCIL_TEST);
        // Clockwise triangles of the game are front faces here.
        glStencilFuncSeparate(GL_FRONT, gl_compare(r[rs::stencilfunc]), GLint(r[rs::stencilref] & 0xff), r[rs::stencilmask]);
        glStencilOpSeparate(GL_FRONT, gl_stencil_op(r[rs::stencilfail]), gl_stencil_op(r[rs::stencilzfail]),
                            gl_stencil_op(r[rs::stencilpass]));
        // Unless the two-sided mode is on, back faces get the same function and operations as
        // front faces. The reference value and both masks are shared in either mode.
        const bool two = r[rs::twosidedstencilmode];
        glStencilFuncSeparate(GL_BACK, gl_compare(r[two ? rs::ccw_stencilfunc : rs::stencilfunc]),
                              GLint(r[rs::stencilref] & 0xff), r[rs::stencilmask]);
        glStencilOpSeparate(GL_BACK, gl_stencil_op(r[two ? rs::ccw_stencilfail : rs::stencilfail]),
                            gl_stencil_op(r[two ? rs::ccw_stencilzfail : rs::stencilzfail]),
                            gl_stencil_op(r[two ? rs::ccw_stencilpass : rs::stencilpass]));
        glStencilMask(r[rs::stencilwritemask]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    // Culling: the game's clockwise is OpenGL's counter-clockwise once rows
    // run downwards, so the front face stays counter-clockwise.
    if (r[rs::cullmode] == cull::cw) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    } else if (r[rs::cullmode] == cull::ccw) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glPolygonMode(GL_FRONT_AND_BACK, r[rs::fillmode] == fill::point ? GL_POINT
                                     : r[rs::fillmode] == fill::wireframe ? GL_LINE : GL_FILL);
    const std::uint32_t mask = r[rs::colorwriteenable];
    glColorMask(mask & colorwrite::red ? GL_TRUE : GL_FALSE, mask & colorwrite::green ? GL_TRUE : GL_FALSE,
                mask & colorwrite::blue ? GL_TRUE : GL_FALSE, mask & colorwrite::alpha ? GL_TRUE : GL_FALSE);
    // The y of the viewport, like that of the scissor below, is passed on without being flipped,
    // which fits the rows running downwards in the targets.
    const viewport_t& vp = state.viewport;
    glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));
    glDepthRange(vp.min_z, vp.max_z);
    if (r[rs::scissortestenable]) {
        const rect_t& s = state.scissor;
        glEnable(GL_SCISSOR_TEST);
        // A negative width or height would be an OpenGL error and leave the former rectangle in
        // force. Clamped to 0, a reversed rectangle such as left 100 and right 80 lets nothing
        // through instead.
        glScissor(s.left, s.top, std::max(0, s.right - s.left), std::max(0, s.bottom - s.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

// Builds the whole block again when any constant has changed and writes it to a new place in the
// ring, so draws already queued keep reading their own copy.
void core_t::upload_constants() {
    if (!constants_dirty) return;
    constants_dirty = false;
    constants_t c;
    // Light slots past the last enabled light keep these zeros.
    std::memset(&c, 0, sizeof c);
    const auto world_it = state.worlds.find(ts::world);
    const matrix_t world = world_it != state.worlds.end() ? world_it->second : matrix_t::identity();
    // Vectors are rows multiplied from the left, so world comes before view in the product, and
    // the translation sits in row 3, as the light positions below also assume.
    const matrix_t world_view = math::multiply(world, state.view);
    std::memcpy(c.world_view, world_view.m, 64);
    std::memcpy(c.projection, state.projection.m, 64);
    std::memcpy(c.world, world.m, 64);
    matrix_t normal;
    // Normals need the inverse transpose to stay perpendicular to surfaces under uneven scaling.
    // When world_view can't be inverted, the identity is uploaded.
    invert3x3_transpose(world_view, normal);
    std::memcpy(c.normal_matrix, normal.m, 64);
    for (int i = 0; i < 8; ++i) std::memcpy(c.texture_matrix[i], state.texture[i].m, 64);
    const material_t& m = state.material;
    auto put4 = [](float* d, const color4_t& v) { d[0] = v.r; d[1] = v.g; d[2] = v.b; d[3] = v.a; };
    put4(c.material_diffuse, m.diffuse);
    put4(c.material_ambient, m.ambient);
    put4(c.material_specular, m.specular);
    put4(c.material_emissive, m.emissive);
    const auto& r = state.render;
    argb_to_float4(r[rs::ambient], c.global_ambient);
    c.misc[0] = m.power;
    // Only the low eight bits count, and the value goes up as 0 to 255, not as 0 to 1.
    c.misc[1] = float(r[rs::alpharef] & 0xff);
    c.misc[2] = std::clamp(as_float(r[rs::pointsize]), as_float(r[rs::pointsize_min]), as_float(r[rs::pointsize_max]));
    const viewport_t& vp = state.viewport;
    c.viewport[0] = float(vp.x);
    c.viewport[1] = float(vp.y);
    // A viewport of zero width or height counts as 1 here, which keeps the reciprocals in zparams
    // finite.
    c.viewport[2] = float(std::max(1u, vp.width));
    c.viewport[3] = float(std::max(1u, vp.height));
    c.zparams[0] = vp.min_z;
    // The reciprocal of the depth range, or 0 when the range is flat: from 0 to 0.5 gives 2.
    c.zparams[1] = vp.max_z != vp.min_z ? 1.0f / (vp.max_z - vp.min_z) : 0.0f;
    c.zparams[2] = 1.0f / c.viewport[2];
    c.zparams[3] = 1.0f / c.viewport[3];
    argb_to_float4(r[rs::fogcolor], c.fog_color);
    const float start = as_float(r[rs::fogstart]), end = as_float(r[rs::fogend]);
    c.fog_params[0] = start;
    c.fog_params[1] = end;
    c.fog_params[2] = as_float(r[rs::fogdensity]);
    // Equal start and end give 0 rather than a division by zero. With start 10 and end 60 the
    // factor is 0.02.
    c.fog_params[3] = end != start ? 1.0f / (end - start) : 0.0f;
    argb_to_float4(r[rs::texturefactor], c.tfactor);
    for (int i = 0; i < 8; ++i) argb_to_float4(state.stage[i][tss::constant], c.stage_constant[i]);
    std::memcpy(c.clip_plane, state.clip_planes, sizeof c.clip_plane);
    // Lights go to camera space with the view of this draw.
    int n = 0;
    for (const auto& [index, slot] : state.lights) {
        // Enabled lights are packed without gaps: if slots 0 and 3 are on and slot 1 is off, they
        // fill lights[0] and lights[1]. Once eight are in, the others are passed over, since the
        // block has no room for them.
        if (!slot.enabled || n >= 8) continue;
        const light_t& l = slot.light;
        light_constants_t& o = c.lights[n++];
        put4(o.diffuse, l.diffuse);
        put4(o.specular, l.specular);
        put4(o.ambient, l.ambient);
        const auto& v = state.view.m;
        const float p[3] = {l.position.x, l.position.y, l.position.z};
        const float d[3] = {l.direction.x, l.direction.y, l.direction.z};
        float dir[3];
        for (int j = 0; j < 3; ++j) {
            // A position also takes the translation in row 3 of the view. A direction must not, or
            // it would turn as the camera moves.
            o.position[j] = p[0] * v[0][j] + p[1] * v[1][j] + p[2] * v[2][j] + v[3][j];
            dir[j] = d[0] * v[0][j] + d[1] * v[1][j] + d[2] * v[2][j];
        }
        const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        // The view may scale, so the length is brought back to 1. A zero direction stays zero
        // instead of turning into NaN.
        for (int j = 0; j < 3; ++j) o.direction[j] = len > 0 ? dir[j] / len : 0.0f;
        o.position[3] = l.range;
        o.direction[3] = l.falloff;
        o.attenuation[0] = l.attenuation0;
        o.attenuation[1] = l.attenuation1;
        o.attenuation[2] = l.attenuation2;
        // Theta and phi are full cone angles, and the block holds the cosines of their halves. A
        // theta of 60 degrees gives cos 30, about 0.866.
        o.spot[0] = std::cos(l.theta * 0.5f);
        o.spot[1] = std::cos(l.phi * 0.5f);
    }
    // OpenGL accepts only certain multiples as the offset of a uniform range, which is why the
    // write is aligned to uniform_align.
    const std::size_t at = uniform_ring.write(&c, sizeof c, uniform_align);
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, uniform_ring.buffer, GLintptr(at), sizeof c);
}

void core_t::bind_textures() {
    // The stage count and texture types come from key, so the key must be up to date before this
    // runs. A stage without a texture or a type is skipped, and its unit keeps what was bound
    // before.
    for (std::uint32_t i = 0; i < key.stage_count; ++i) {
        const auto& t = state.textures[i];
        if (!t || !key.stages[i].tex_type) continue;
        bind_texture_unit(i, *t);
    }
}

void core_t::bind_texture_unit(std::uint32_t i, const texture_t& t) {
    {
        image_store_t& store = store_of(t);
        {
            // ensure_gl has to come before the store's gl_texture is read below. The lock covers
            // that step only.
            std::lock_guard lock(store.mutex);
            ensure_gl(store);
        }
        const GLenum target = store.gl_target();
        if (applied.textures[i] != store.gl_texture || applied.texture_targets[i] != target) {
            // Unit 0 is made active again after each bind, so the active unit is the same whether
            // or not a texture had to be bound.
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(target, store.gl_texture);
            glActiveTexture(GL_TEXTURE0);
            applied.textures[i] = store.gl_texture;
            applied.texture_targets[i] = target;
        }
        // Each unit has its own bit, cleared only when the unit is really used. A sampler change
        // on a unit without a texture therefore waits until one is drawn with there.
        if (sampler_dirty & (1u << i)) {
            sampler_dirty &= ~(1u << i);
            const auto* s = state.sampler[i];
            const GLuint g = samplers[i];
            auto address = [](std::uint32_t a) -> GLint {
                switch (a) {
                case taddress::mirror: return GL_MIRRORED_REPEAT;
                case taddress::clamp: return GL_CLAMP_TO_EDGE;
                case taddress::border: return GL_CLAMP_TO_BORDER;
                case taddress::mirroronce: return GL_MIRROR_CLAMP_TO_EDGE;
                default: return GL_REPEAT;
                }
            };
            glSamplerParameteri(g, GL_TEXTURE_WRAP_S, address(s[samp::addressu]));
            glSamplerParameteri(g, GL_TEXTURE_WRAP_T, address(s[samp::addressv]));
            glSamplerParameteri(g, GL_TEXTURE_WRAP_R, address(s[samp::addressw]));
            float border[4];
            argb_to_float4(s[samp::bordercolor], border);
            glSamplerParameterfv(g, GL_TEXTURE_BORDER_COLOR, border);
            // Filters from linear upwards all count as linear here; anisotropy is added separately
            // below.
            const bool mag_linear = s[samp::magfilter] >= texf::linear;
            const bool min_linear = s[samp::minfilter] >= texf::linear;
            glSamplerParameteri(g, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
            GLint min = min_linear ? GL_LINEAR : GL_NEAREST;
            // The OpenGL name joins two choices, the filter within a level and the one between
            // levels: linear minification with a point mip filter is GL_LINEAR_MIPMAP_NEAREST. A
            // mip filter below point leaves out the mipmaps altogether.
            if (s[samp::mipfilter] == texf::point) min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            if (s[samp::mipfilter] >= texf::linear) min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(g, GL_TEXTURE_MIN_FILTER, min);
            glSamplerParameterf(g, GL_TEXTURE_LOD_BIAS, as_float(s[samp::mipmaplodbias]));
            // The state names the most detailed level allowed, which is the lowest LOD in OpenGL:
            // 2 keeps levels 0 and 1 from being used.
            glSamplerParameterf(g, GL_TEXTURE_MIN_LOD, float(s[samp::maxmiplevel]));
            if (anisotropic) {
                const bool aniso = s[samp::minfilter] == texf::anisotropic || s[samp::magfilter] == texf::anisotropic;
                // The value 1 is set when neither filter is anisotropic, because the sampler
                // object would otherwise keep the amount of an earlier setting.
                const float amount = aniso ? float(std::clamp<std::uint32_t>(s[samp::maxanisotropy], 1, caps.max_anisotropy)) : 1.0f;
                glSamplerParameterf(g, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount);
            }
        }
    }
}

void core_t::bind_attributes(GLuint buffer, const vertex_layout_t& l, std::uint32_t stride, std::size_t offset) {
    // Returns early when buffer, layout, stride and offset all match the last call. This works
    // only as long as attribute pointers are not changed without updating applied.
    if (applied.attrib_buffer == buffer && applied.attrib_layout == l && applied.attrib_stride == stride &&
        applied.attrib_offset == offset)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // With a buffer bound, OpenGL takes the pointer argument as a byte position in that buffer.
    // Each pointer remembers its buffer, so binding another one to GL_ARRAY_BUFFER later doesn't
    // disturb it.
    auto at = [&](int bytes) { return reinterpret_cast<const void*>(offset + std::size_t(bytes)); };
    const GLsizei s = GLsizei(stride);
    glVertexAttribPointer(0, l.position_floats, GL_FLOAT, GL_FALSE, s, at(l.position));
    glEnableVertexAttribArray(0);
    auto optional = [&](GLuint index, int where, GLint size, GLenum type, GLboolean norm) {
        // A negative position means the format lacks this element. Its array has to be disabled,
        // or the pointer of an earlier layout would still be read.
        if (where >= 0) {
            glVertexAttribPointer(index, size, type, norm, s, at(where));
            glEnableVertexAttribArray(index);
        } else {
            glDisableVertexAttribArray(index);
        }
    };
    optional(1, l.normal, 3, GL_FLOAT, GL_FALSE);
    // A 32-bit ARGB colour lies in memory as blue, green, red, alpha on a little-endian machine.
    // GL_BGRA puts the channels in order, and normalizing turns 0 to 255 into 0 to 1.
    optional(2, l.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    optional(3, l.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    optional(4, l.psize, 1, GL_FLOAT, GL_FALSE);
    // Texture coordinates take attributes 5 to 12. Sets past tex_count pass -1 and are disabled.
    for (int i = 0; i < 8; ++i) optional(GLuint(5 + i), i < l.tex_count ? l.tex_offset[i] : -1, l.tex_size[i], GL_FLOAT, GL_FALSE);
    optional(13, l.tangent, 3, GL_FLOAT, GL_FALSE);
    optional(14, l.binormal, 3, GL_FLOAT, GL_FALSE);
    applied.attrib_buffer = buffer;
    applied.attrib_layout = l;
    applied.attrib_stride = stride;
    applied.attrib_offset = offset;
}

// After a draw the newest pixels of this face and level are in the OpenGL texture, so the copy in
// memory is marked stale.
void core_t::mark_target_drawn() {
    auto mark = [](const std::shared_ptr<surface_t>& s) {
        if (!s) return;
        auto& img = store_of(*s).image(face_of(*s), level_of(*s));
        img.gl_valid = true;
        img.cpu_valid = false;
    };
    mark(state.render_targets[0]);
}

// Brings OpenGL in line with the current state just before a draw. The key comes first, because
// the program, the clip planes and the textures are all chosen from it.
void core_t::prepare_draw() {
    delete_dead_objects();
    // A draw under the stencil test may write the stencil.
    if (state.render[rs::stencilenable] && state.depth_stencil)
        store_of(*state.depth_stencil).stencil = image_store_t::stencil_t::unknown;
    // Drawing with an effect program has its own preparation, and none of the steps below run for
    // it.
    if (effect_program) {
        prepare_program_draw();
        return;
    }
    if (key_dirty) {
        key = make_key();
        key_dirty = false;
        current_program = program_for(key);
    }
    if (applied.program != current_program->program) {
        glUseProgram(current_program->program);
        applied.program = current_program->program;
    }
    if (target_dirty) bind_render_target();
    // Bit i of the mask stands for clip plane i: a mask of 5 enables planes 0 and 2 and disables
    // the other six.
    if (applied.clip_mask != key.clip_planes) {
        for (int i = 0; i < 8; ++i) {
            if (key.clip_planes & (1 << i)) glEnable(GL_CLIP_DISTANCE0 + i);
            else glDisable(GL_CLIP_DISTANCE0 + i);
        }
        applied.clip_mask = key.clip_planes;
    }
    upload_constants();
    bind_textures();
    apply_gl_state();
}

// Draws everything gathered so far as one indexed triangle list, then empties the batch. With an
// empty batch it returns before touching any state.
void core_t::flush() {
    if (batch.empty()) return;
    // The batch is drawn under the states it was gathered with.
    const bool swapped = !settle_deferred();
    // The swap must come before prepare_draw, which reads the state. The second swap after the
    // draw brings back the states that were current when flush was called.
    if (swapped) swap_deferred();
    prepare_draw();
    // Aligned to the stride, the position becomes a whole base vertex: byte 2400 with stride 24 is
    // vertex 100. The attributes can then stay bound at offset 0, and batches with the same layout
    // need no new pointers.
    const std::size_t vat = vertex_ring.write(batch.vertices.data(), batch.vertices.size(), batch.stride);
    const std::size_t iat = index_ring.write(batch.indices.data(), batch.indices.size() * 4, 4);
    bind_attributes(vertex_ring.buffer, batch.layout, batch.stride, 0);
    if (applied.element_buffer != index_ring.buffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_ring.buffer);
        applied.element_buffer = index_ring.buffer;
    }
    if (rasterising())
        glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(batch.indices.size()), GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(iat), GLint(vat / batch.stride));
    ++stats.gl_draws;
    mark_target_drawn();
    if (swapped) swap_deferred();
    deferred_count = 0;
    batch.clear();
}

}  // namespace detail

// Tells what the environment setting asks for and ignores a marked frame, so the answer is the
// same for the whole run.
bool draws_rasterised() { return !detail::skip_requested(); }

// Only makes a difference when skipping was requested. The caller has to turn it off again after
// the frame.
void rasterise_frame(bool on) { detail::frame_marked() = on; }

namespace {

// Checks shared by the draws: a vertex format to draw with and a device
// that is not lost.
result_t draw_checks(core_t& c, std::uint32_t type, std::uint32_t primitives, detail::vertex_layout_t& l) {
    // The range test relies on the primitive types being numbered without gaps from pointlist to
    // trianglefan. The format is checked before the count, so an empty draw with an unusable
    // format still fails, while an empty draw without a render target succeeds. Loss of the device
    // is handled later, in submit.
    if (type < pt::pointlist || type > pt::trianglefan) return invalid_call;
    l = c.input_layout();
    if (!l.valid) return invalid_call;
    if (primitives == 0) return ok;
    if (!c.state.render_targets[0]) return invalid_call;
    return ok;
}

bool is_triangles(std::uint32_t type) {
    return type == pt::trianglelist || type == pt::trianglestrip || type == pt::trianglefan;
}

// A draw sent to OpenGL at once from vertex data in the stream ring.
void draw_now(core_t& c, std::uint32_t type, std::uint32_t primitives, const std::uint8_t* vertices,
              std::uint32_t vertex_count, std::uint32_t stride, const std::uint32_t* indices, std::size_t index_count) {
    // The batch holds earlier draws and must reach OpenGL first, or the drawing order would
    // change. Only then is the state prepared for this draw.
    c.flush();
    c.prepare_draw();
    const std::size_t vat = c.vertex_ring.write(vertices, std::size_t(vertex_count) * stride, stride);
    c.bind_attributes(c.vertex_ring.buffer, c.input_layout(), stride, 0);
    const GLint base = GLint(vat / stride);
    if (type == pt::trianglefan && !indices) {
        // Fans become lists so that every profile draws them alike.
        c.scratch_indices.clear();
        // The fan's vertices are already in order, so a position serves as its own index.
        detail::triangles_of(type, primitives, [](std::uint32_t i) { return i; }, c.scratch_indices);
        indices = c.scratch_indices.data();
        index_count = c.scratch_indices.size();
    }
    if (indices) {
        const std::size_t iat = c.index_ring.write(indices, index_count * 4, 4);
        if (c.applied.element_buffer != c.index_ring.buffer) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c.index_ring.buffer);
            c.applied.element_buffer = c.index_ring.buffer;
        }
        // A fan reaching this point has list indices, made either just above or by submit, so it
        // is drawn as triangles.
        const GLenum mode = type == pt::trianglefan ? GL_TRIANGLES : detail::gl_mode(type);
        if (detail::rasterising())
            glDrawElementsBaseVertex(mode, GLsizei(index_count), GL_UNSIGNED_INT, reinterpret_cast<const void*>(iat),
                                     base);
    } else if (detail::rasterising()) {
        glDrawArrays(detail::gl_mode(type), base, GLsizei(vertex_count));
    }
    ++c.stats.gl_draws;
    c.mark_target_drawn();
}

// The OpenGL copy of a buffer, sent again after each unlock. Lock held.
GLuint buffer_object(detail::buffer_store_t& b, GLenum target) {
    // The OpenGL buffer is created on first use, and its whole contents are uploaded only while
    // gl_valid is false. Repeated draws from an unchanged buffer send no data.
    if (!b.gl) glGenBuffers(1, &b.gl);
    if (!b.gl_valid) {
        glBindBuffer(target, b.gl);
        glBufferData(target, GLsizeiptr(b.size), b.cpu.data(), GL_STATIC_DRAW);
        b.gl_valid = true;
    }
    return b.gl;
}

// A large draw from the game's own buffers: their OpenGL copies are drawn
// from where they are, without copying the vertices each time.
void draw_from_buffers(core_t& c, std::uint32_t type, std::uint32_t primitives, detail::buffer_store_t& vb,
                       std::uint32_t first_vertex, detail::buffer_store_t* ib, std::uint32_t start_index,
                       std::int32_t base_vertex) {
    // Earlier batched draws go first to keep the order. The caller holds the locks of both buffers
    // and has checked the ranges, excluded fans and made sure the device isn't lost; none of that
    // is tested here.
    c.flush();
    c.prepare_draw();
    const GLuint vbo = buffer_object(vb, GL_ARRAY_BUFFER);
    c.bind_attributes(vbo, c.input_layout(), c.state.stream_stride, c.state.stream_offset);
    const std::uint32_t count = detail::vertex_count_of(type, primitives);
    if (ib) {
        const GLuint ibo = buffer_object(*ib, GL_ELEMENT_ARRAY_BUFFER);
        if (c.applied.element_buffer != ibo) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
            c.applied.element_buffer = ibo;
        }
        // OpenGL wants the start as a byte position: start index 300 is byte 600 with 16-bit
        // indices and byte 1200 with 32-bit ones.
        const bool wide = ib->format == fmt::index32;
        if (detail::rasterising())
            glDrawElementsBaseVertex(detail::gl_mode(type), GLsizei(count),
                                     wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(std::size_t(start_index) * (wide ? 4 : 2)),
                                     base_vertex);
    } else if (detail::rasterising()) {
        glDrawArrays(detail::gl_mode(type), GLint(first_vertex), GLsizei(count));
    }
    ++c.stats.gl_draws;
    c.mark_target_drawn();
}

// Adds a small triangle draw to the batch, or draws it at once.
result_t submit(core_t& c, std::uint32_t type, std::uint32_t primitives, const std::uint8_t* vertices,
                std::uint32_t first, std::uint32_t vertex_count, std::uint32_t stride, const void* indices,
                bool wide_indices, std::uint32_t index_base) {
    // Counted before the loss test, so draws on a lost device appear in draw_calls but not in
    // gl_draws.
    ++c.stats.draw_calls;
    if (c.loss != device_t::loss_t::none) return ok;  // a lost device draws nothing
    const std::uint32_t index_count = detail::vertex_count_of(type, primitives);
    // Without indices a position stands for itself, counted from the first vertex of the draw.
    auto index = [&](std::uint32_t i) -> std::uint32_t {
        if (!indices) return i;
        return wide_indices ? static_cast<const std::uint32_t*>(indices)[i] : static_cast<const std::uint16_t*>(indices)[i];
    };
    // A shader program's uniforms may change between draws: no batching.
    if (is_triangles(type) && vertex_count <= detail::batch_vertex_limit && !c.effect_program) {
        auto& b = c.batch;
        const detail::vertex_layout_t layout = c.input_layout();
        // A batch has one state, one layout and one stride. If any of them differs for this draw,
        // what was gathered goes out first and this draw starts a new batch.
        if (!b.empty() && (!c.settle_deferred() || !(b.layout == layout) || b.stride != stride)) c.flush();
        b.layout = layout;
        b.stride = stride;
        // Read after the possible flush, since the new vertices are numbered from the end of those
        // still in the batch.
        const std::uint32_t base = b.vertex_count;
        b.vertices.insert(b.vertices.end(), vertices + std::size_t(first) * stride,
                          vertices + std::size_t(first + vertex_count) * stride);
        b.vertex_count += vertex_count;
        // Each index is moved from the game's numbering to the batch's. Example: base_vertex 100
        // arrives as index_base 0 - 100, and with a lowest index of 5 first is 105. Index 5
        // becomes 5 + 100 - 105 = 0, plus 40 if the batch already held 40 vertices. The unsigned
        // arithmetic wraps on the way, and the result comes out right.
        detail::triangles_of(type, primitives, [&](std::uint32_t i) { return (indices ? index(i) - index_base - first : i) + base; }, b.indices);
        // The target is marked when the draw is queued, so its copy in memory already counts as
        // stale before the flush.
        c.mark_target_drawn();
        return ok;
    }
    // Draws that aren't batched get their indices widened to 32 bits and counted from the first
    // copied vertex. A fan turned into a list has three indices per triangle, so the list's own
    // size is passed on, not index_count.
    std::vector<std::uint32_t> list;
    if (indices) {
        list.reserve(index_count);
        if (type == pt::trianglefan) detail::triangles_of(type, primitives, [&](std::uint32_t i) { return index(i) - index_base - first; }, list);
        else for (std::uint32_t i = 0; i < index_count; ++i) list.push_back(index(i) - index_base - first);
    }
    draw_now(c, type, primitives, vertices + std::size_t(first) * stride, vertex_count, stride,
             indices ? list.data() : nullptr, list.size());
    return ok;
}

}  // namespace

result_t device_t::draw_primitive(std::uint32_t type, std::uint32_t start_vertex, std::uint32_t primitive_count) {
    auto& c = *core_;
    detail::vertex_layout_t l;
    if (result_t r = draw_checks(c, type, primitive_count, l); r != ok) return r;
    // These errors come before the test for zero primitives, so an empty draw without a stream is
    // still an invalid call.
    if (!c.state.stream || c.state.stream_stride == 0) return invalid_call;
    if (primitive_count == 0) return ok;
    // The observer runs before the buffer is locked and before the range is checked, so it also
    // hears of draws that are then turned down.
    if (const draw_observer_t& observe = draw_observer()) observe(*this, type, primitive_count);
    auto& vb = core_t::store_of(*c.state.stream);
    const std::uint32_t count = detail::vertex_count_of(type, primitive_count);
    // Computed in 64 bits so that large arguments can't wrap round and slip under the size.
    // Example: start 100 and 2 listed triangles with stride 24 end at 106 * 24 = 2544 bytes after
    // the stream offset.
    const std::uint64_t end = c.state.stream_offset + std::uint64_t(start_vertex + std::uint64_t(count)) * c.state.stream_stride;
    if (end > vb.size) return invalid_call;
    // Held until the draw is done, because both ways below read the buffer's memory.
    std::lock_guard lock(vb.mutex);
    // Fans go through submit because they need an index list, and so do draws on a lost device
    // because submit is what drops them. Since this way bypasses submit, it counts the call
    // itself.
    if (count > detail::batch_vertex_limit && type != pt::trianglefan && c.loss == loss_t::none) {
        ++c.stats.draw_calls;
        draw_from_buffers(c, type, primitive_count, vb, start_vertex, nullptr, 0, 0);
        return ok;
    }
    return submit(c, type, primitive_count, vb.cpu.data() + c.state.stream_offset, start_vertex, count,
                  c.state.stream_stride, nullptr, false, 0);
}

result_t device_t::draw_indexed_primitive(std::uint32_t type, std::int32_t base_vertex, std::uint32_t min_index,
                                          std::uint32_t vertex_count, std::uint32_t start_index,
                                          std::uint32_t primitive_count) {
    auto& c = *core_;
    detail::vertex_layout_t l;
    if (result_t r = draw_checks(c, type, primitive_count, l); r != ok) return r;
    if (!c.state.stream || !c.state.indices || c.state.stream_stride == 0) return invalid_call;
    if (primitive_count == 0) return ok;
    if (const draw_observer_t& observe = draw_observer()) observe(*this, type, primitive_count);
    auto& vb = core_t::store_of(*c.state.stream);
    auto& ib = core_t::store_of(*c.state.indices);
    const bool wide = ib.format == fmt::index32;
    const std::uint32_t index_size = wide ? 4 : 2;
    const std::uint32_t count = detail::vertex_count_of(type, primitive_count);
    if ((std::uint64_t(start_index) + count) * index_size > ib.size) return invalid_call;
    std::lock_guard lock(vb.mutex);
    // The index buffer stays locked too: its indices are scanned here and read again by the draw.
    std::lock_guard lock2(ib.mutex);
    const std::uint8_t* indices = ib.cpu.data() + std::size_t(start_index) * index_size;
    // The range the indices really use, checked against the buffer.
    std::uint32_t lo = ~0u, hi = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = wide ? reinterpret_cast<const std::uint32_t*>(indices)[i] : reinterpret_cast<const std::uint16_t*>(indices)[i];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    (void)min_index;
    (void)vertex_count;
    // Signed 64-bit values, because base_vertex may be negative: a base of -10 with indices from
    // 12 to 20 uses vertices 2 to 10.
    const std::int64_t first = std::int64_t(base_vertex) + lo, last = std::int64_t(base_vertex) + hi;
    const std::uint32_t stride = c.state.stream_stride;
    if (first < 0 || c.state.stream_offset + std::uint64_t(last + 1) * stride > vb.size) return invalid_call;
    // What counts is the span between the lowest and highest vertex, not the number of indices,
    // since submit would copy the whole span. A single triangle with indices 0, 1 and 1000 spans
    // 1001 vertices and is drawn from the buffers.
    if (std::uint64_t(last - first + 1) > detail::batch_vertex_limit && type != pt::trianglefan &&
        c.loss == loss_t::none) {
        ++c.stats.draw_calls;
        draw_from_buffers(c, type, primitive_count, vb, 0, &ib, start_index, base_vertex);
        return ok;
    }
    // Indices are relative to `first` once the base is folded in.
    return submit(c, type, primitive_count, vb.cpu.data() + c.state.stream_offset, std::uint32_t(first),
                  std::uint32_t(last - first + 1), stride, indices, wide, 0u - std::uint32_t(base_vertex));
}

result_t device_t::draw_primitive_up(std::uint32_t type, std::uint32_t primitive_count, const void* vertices,
                                     std::uint32_t stride) {
    auto& c = *core_;
    detail::vertex_layout_t l;
    if (result_t r = draw_checks(c, type, primitive_count, l); r != ok) return r;
    if (!vertices || stride == 0) return invalid_call;
    if (primitive_count == 0) return ok;
    if (const draw_observer_t& observe = draw_observer()) observe(*this, type, primitive_count);
    // Drawing from user memory unbinds the stream, as the original does.
    c.state.stream.reset();
    // This happens only once all checks have passed, so a rejected or empty call leaves the stream
    // bound. Afterwards a draw from buffers is an invalid call until a stream is set again.
    c.state.stream_offset = c.state.stream_stride = 0;
    // The vertices are copied into the batch or the ring before this returns, so the caller may
    // reuse its memory at once.
    return submit(c, type, primitive_count, static_cast<const std::uint8_t*>(vertices), 0,
                  detail::vertex_count_of(type, primitive_count), stride, nullptr, false, 0);
}

result_t device_t::draw_indexed_primitive_up(std::uint32_t type, std::uint32_t min_index, std::uint32_t vertex_count,
                                             std::uint32_t primitive_count, const void* indices,
                                             std::uint32_t index_format, const void* vertices, std::uint32_t stride) {
    auto& c = *core_;
    detail::vertex_layout_t l;
    if (result_t r = draw_checks(c, type, primitive_count, l); r != ok) return r;
    if (!vertices || !indices || stride == 0 || (index_format != fmt::index16 && index_format != fmt::index32))
        return invalid_call;
    if (primitive_count == 0) return ok;
    const bool wide = index_format == fmt::index32;
    const std::uint32_t count = detail::vertex_count_of(type, primitive_count);
    // Here the caller's range is enforced, since the size of its memory is unknown: with min_index
    // 10 and 4 vertices, only indices 10 to 13 are accepted. One index outside rejects the whole
    // draw before the observer is called or a binding changed.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = wide ? static_cast<const std::uint32_t*>(indices)[i] : static_cast<const std::uint16_t*>(indices)[i];
        if (v < min_index || v >= min_index + vertex_count) return invalid_call;
    }
    if (const draw_observer_t& observe = draw_observer()) observe(*this, type, primitive_count);
    c.state.stream.reset();
    c.state.stream_offset = c.state.stream_stride = 0;
    c.state.indices.reset();
    // The vertex pointer is the start of the array, so min_index also serves as the first vertex
    // to copy. Index 12 with min_index 10 becomes 2 within the copied range.
    return submit(c, type, primitive_count, static_cast<const std::uint8_t*>(vertices), min_index, vertex_count, stride,
                  indices, wide, 0);
}

// Sends the batched triangles to OpenGL now instead of waiting for a draw or state that forces it.
void device_t::flush() { core_->flush(); }

// Returns a copy. Draws still waiting in the batch are already in draw_calls but reach gl_draws
// only with the flush, which adds one for the whole batch.
device_t::stats_t device_t::stats() const { return core_->stats; }

}  // namespace platform::gpu
