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
    const GLuint fs = detail::compile_stage(GL_FRAGMENT_SHADER, fragment_source, log);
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
        if (is_sampler(type)) {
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
    for (std::size_t k = 0; k < p.uniforms_.size(); ++k)
        if (p.uniforms_[k].unit >= 0 && p.textures_[k])
            bind_texture_unit(std::uint32_t(p.uniforms_[k].unit), *p.textures_[k]);
    apply_gl_state();
}

}  // namespace detail

}  // namespace platform::gpu
