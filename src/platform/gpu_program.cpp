// Shader programs that draw in place of the generated ones: compiled from
// the GLSL of shader effects, with their uniforms kept on the CPU side and
// sent when a draw uses them.
#include <algorithm>
#include <cstring>

#include "platform/gpu_internal.h"

namespace platform::gpu {

using detail::core_t;

namespace {

// Bytes of one element of a uniform type, and whether it is sent as ints.
std::uint32_t uniform_size(GLenum type, bool& ints) {
    ints = false;
    switch (type) {
    case GL_FLOAT: return 4;
    case GL_FLOAT_VEC2: return 8;
    case GL_FLOAT_VEC3: return 12;
    case GL_FLOAT_VEC4: return 16;
    case GL_FLOAT_MAT3: return 36;
    case GL_FLOAT_MAT4: return 64;
    case GL_INT: case GL_BOOL: ints = true; return 4;
    case GL_INT_VEC2: case GL_BOOL_VEC2: ints = true; return 8;
    case GL_INT_VEC3: case GL_BOOL_VEC3: ints = true; return 12;
    case GL_INT_VEC4: case GL_BOOL_VEC4: ints = true; return 16;
    case GL_SAMPLER_2D: case GL_SAMPLER_CUBE: ints = true; return 4;
    default: return 0;  // types no effect parameter maps to
    }
}

bool is_sampler(GLenum type) { return type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE; }

// The device's alpha test is fixed state that applies to a program's output
// too: the fragment stage's own `main` runs under another name, and a main
// of ours discards by the comparison and reference the device sets at each
// draw, compared as the generated programs compare (0 to 255, rounded).
constexpr const char* alpha_test_uniform = "gpu_alpha_test";
constexpr const char* alpha_test_main = R"(
#undef main
uniform ivec2 gpu_alpha_test;  // the comparison (0: none) and the reference
void main() {
    gpu_program_main();
    if (gpu_alpha_test.x == 0) return;
    int alpha = int(frag_colour.a * 255.0 + 0.5);
    int ref = gpu_alpha_test.y;
    bool pass;
    switch (gpu_alpha_test.x) {
    case 1: pass = false; break;
    case 2: pass = alpha < ref; break;
    case 3: pass = alpha == ref; break;
    case 4: pass = alpha <= ref; break;
    case 5: pass = alpha > ref; break;
    case 6: pass = alpha != ref; break;
    case 7: pass = alpha >= ref; break;
    default: pass = true; break;
    }
    if (!pass) discard;
}
)";

std::string with_alpha_test(const std::string& fragment_source) {
    // The rename goes after the version line, which must come first; the
    // line numbers of the compiler's log stay those of the given text.
    std::size_t at = 0;
    if (fragment_source.starts_with("#version")) {
        at = fragment_source.find('\n');
        at = at == std::string::npos ? fragment_source.size() : at + 1;
    }
    std::string s = fragment_source.substr(0, at);
    s += "#define main gpu_program_main\n#line " + std::to_string(at ? 2 : 1) + "\n";
    s.append(fragment_source, at);
    s += alpha_test_main;
    return s;
}

// The comparison the alpha test makes now, 0 when it passes everything.
std::int32_t alpha_comparison(const std::uint32_t* render) {
    const std::uint32_t f = render[rs::alphafunc];
    if (!render[rs::alphatestenable] || f < cmp::never || f >= cmp::always) return 0;
    return std::int32_t(f);
}

// Makes the 1 × 1 opaque white texture (six faces for a cube) that an empty
// sampler reads.
void make_blank(device_t& device, bool cube, std::shared_ptr<texture_t>& out) {
    const result_t made = cube ? device.create_cube_texture(1, 1, 0, fmt::a8r8g8b8, pool::managed, out)
                               : device.create_texture(1, 1, 1, 0, fmt::a8r8g8b8, pool::managed, out);
    if (failed(made)) return out.reset();
    for (std::uint32_t face = 0; face < (cube ? 6u : 1u); ++face) {
        locked_rect_t l;
        if (failed(cube ? out->lock_rect(face, 0, l, nullptr, 0) : out->lock_rect(0, l, nullptr, 0))) return out.reset();
        *static_cast<std::uint32_t*>(l.bits) = 0xFFFFFFFFu;
        (void)(cube ? out->unlock_rect(face, 0) : out->unlock_rect(0));
    }
}

void send(const shader_program_t::uniform_t& u, const std::vector<std::uint8_t>& v) {
    const auto* f = reinterpret_cast<const GLfloat*>(v.data());
    const auto* i = reinterpret_cast<const GLint*>(v.data());
    const GLsizei n = GLsizei(u.count);
    switch (u.gl_type) {
    case GL_FLOAT: glUniform1fv(u.location, n, f); break;
    case GL_FLOAT_VEC2: glUniform2fv(u.location, n, f); break;
    case GL_FLOAT_VEC3: glUniform3fv(u.location, n, f); break;
    case GL_FLOAT_VEC4: glUniform4fv(u.location, n, f); break;
    case GL_FLOAT_MAT3: glUniformMatrix3fv(u.location, n, GL_FALSE, f); break;
    case GL_FLOAT_MAT4: glUniformMatrix4fv(u.location, n, GL_FALSE, f); break;
    case GL_INT: case GL_BOOL: glUniform1iv(u.location, n, i); break;
    case GL_INT_VEC2: case GL_BOOL_VEC2: glUniform2iv(u.location, n, i); break;
    case GL_INT_VEC3: case GL_BOOL_VEC3: glUniform3iv(u.location, n, i); break;
    case GL_INT_VEC4: case GL_BOOL_VEC4: glUniform4iv(u.location, n, i); break;
    default: break;  // samplers keep the unit given at link time
    }
}

}  // namespace

shader_program_t::~shader_program_t() {
    if (!gl_) return;
    auto core = core_.lock();
    if (!core) return;  // the context went with its device
    if (core->on_gl_thread()) {
        if (core->effect_program.get() == this) core->effect_program.reset();
        glDeleteProgram(gl_);
        if (core->applied.program == gl_) core->applied.program = ~0u;
    }
}

bool shader_program_t::set_uniform(const std::string& name, const void* data, std::size_t bytes) {
    for (std::size_t k = 0; k < uniforms_.size(); ++k) {
        const uniform_t& u = uniforms_[k];
        if (u.name != name || u.unit >= 0) continue;
        // The compiler may drop array elements past the last one the code
        // reads; what is beyond them has nowhere to go.
        std::memcpy(values_[k].data(), data, std::min<std::size_t>(bytes, u.bytes));
        dirty_ = true;
        return true;
    }
    return false;
}

bool shader_program_t::set_texture(const std::string& name, std::shared_ptr<texture_t> texture) {
    for (std::size_t k = 0; k < uniforms_.size(); ++k) {
        if (uniforms_[k].name != name || uniforms_[k].unit < 0) continue;
        textures_[k] = std::move(texture);
        return true;
    }
    return false;
}

bool shader_program_t::lost() const {
    auto core = core_.lock();
    return !core || !gl_ || !glIsProgram(gl_);
}

result_t device_t::create_program(const std::string& vertex_source, const std::string& fragment_source,
                                  std::shared_ptr<shader_program_t>& out, std::string& log) {
    out.reset();
    log.clear();
    auto& c = *core_;
    if (!c.on_gl_thread()) return invalid_call;
    c.make_current();
    c.flush();
    const GLuint vs = detail::compile_stage(GL_VERTEX_SHADER, vertex_source, log);
    if (!vs) return e_fail;
    const GLuint fs = detail::compile_stage(GL_FRAGMENT_SHADER, with_alpha_test(fragment_source), log);
    if (!fs) {
        glDeleteShader(vs);
        return e_fail;
    }
    const GLuint program = glCreateProgram();
    static const char* inputs[] = {"a_position", "a_normal", "a_diffuse", "a_specular", "a_psize",
                                   "a_tex0",     "a_tex1",   "a_tex2",    "a_tex3",     "a_tex4",
                                   "a_tex5",     "a_tex6",   "a_tex7",    "a_tangent",  "a_binormal"};
    for (GLuint i = 0; i < std::size(inputs); ++i) glBindAttribLocation(program, i, inputs[i]);
    glBindFragDataLocation(program, 0, "frag_colour");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char text[4096] = {};
        glGetProgramInfoLog(program, sizeof text, nullptr, text);
        log = std::string("link: ") + text;
        glDeleteProgram(program);
        return e_fail;
    }
    std::shared_ptr<shader_program_t> p(new shader_program_t());
    p->core_ = core_;
    p->gl_ = program;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glUseProgram(program);
    c.applied.program = program;
    int next_unit = 0;
    for (GLint k = 0; k < count; ++k) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(k), sizeof name, nullptr, &size, &type, name);
        shader_program_t::uniform_t u;
        u.name = name;
        if (u.name.ends_with("[0]")) u.name.resize(u.name.size() - 3);
        u.gl_type = type;
        u.count = std::uint32_t(size);
        bool ints = false;
        u.bytes = uniform_size(type, ints) * u.count;
        u.location = glGetUniformLocation(program, name);
        if (u.location < 0 || u.bytes == 0) continue;  // block members and unknown types
        if (u.name == alpha_test_uniform) {
            p->alpha_test_ = u.location;
            continue;
        }
        if (is_sampler(type)) {
            if (!(type == GL_SAMPLER_CUBE ? c.blank_cube_texture : c.blank_texture))
                make_blank(*this, type == GL_SAMPLER_CUBE, type == GL_SAMPLER_CUBE ? c.blank_cube_texture : c.blank_texture);
            if (next_unit >= int(samp::samplers) - 1) continue;  // the last unit is the layer's scratch unit
            u.unit = next_unit++;
            glUniform1i(u.location, u.unit);
        }
        p->uniforms_.push_back(u);
        p->values_.emplace_back(u.bytes, std::uint8_t(0));
        p->textures_.emplace_back();
    }
    out = std::move(p);
    return ok;
}

result_t device_t::set_program(const std::shared_ptr<shader_program_t>& program) {
    auto& c = *core_;
    if (program && program->core_.lock() != core_) return invalid_call;
    if (c.effect_program == program) return ok;
    c.flush();
    c.effect_program = program;
    if (program) program->dirty_ = true;
    // Going back: the generated program and its constants are set again.
    c.key_dirty = true;
    c.constants_dirty = true;
    return ok;
}

std::shared_ptr<shader_program_t> device_t::program() const { return core_->effect_program; }

namespace detail {

void core_t::prepare_program_draw() {
    shader_program_t& p = *effect_program;
    if (applied.program != p.gl_) {
        glUseProgram(p.gl_);
        applied.program = p.gl_;
    }
    if (target_dirty) bind_render_target();
    // Effect programs write no clip distances.
    if (applied.clip_mask != 0) {
        for (int i = 0; i < 8; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
        applied.clip_mask = 0;
    }
    if (p.dirty_) {
        for (std::size_t k = 0; k < p.uniforms_.size(); ++k) send(p.uniforms_[k], p.values_[k]);
        p.dirty_ = false;
    }
    if (p.alpha_test_ >= 0) {
        const std::int32_t test[2] = {alpha_comparison(state.render), std::int32_t(state.render[rs::alpharef] & 0xff)};
        if (test[0] != p.alpha_test_sent_[0] || test[1] != p.alpha_test_sent_[1]) {
            glUniform2i(p.alpha_test_, test[0], test[1]);
            p.alpha_test_sent_[0] = test[0];
            p.alpha_test_sent_[1] = test[1];
        }
    }
    // An empty sampler reads the blank texture, never what the unit held
    // from an earlier draw.
    for (std::size_t k = 0; k < p.uniforms_.size(); ++k) {
        const auto& u = p.uniforms_[k];
        if (u.unit < 0) continue;
        const texture_t* t = p.textures_[k].get();
        if (!t) t = (u.gl_type == GL_SAMPLER_CUBE ? blank_cube_texture : blank_texture).get();
        if (t) bind_texture_unit(std::uint32_t(u.unit), *t);
    }
    apply_gl_state();
}

}  // namespace detail

}  // namespace platform::gpu
