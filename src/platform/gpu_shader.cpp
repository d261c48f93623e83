// The fixed-function stages emulated by generated GLSL programs: one program
// per combination of the states that change the code, built on first use
// and kept.
#include <cstdio>
#include <string>

#include "platform/gpu_internal.h"

namespace platform::gpu::detail {

// Describes fixed-function state as a plain-byte key, writes a vertex and a fragment shader from
// that key, and links the pair on a cache miss. A vertex format is decoded into offsets first, and
// the key then gathers every state choice the two generators branch on. Values that merely vary,
// such as matrices, colours and the alpha reference, stay in a uniform block, so changing them
// builds nothing. The generators meet in the names and qualifiers of the varyings and in that
// block, so a change to one usually needs the same change in the other. Building a program needs
// the GL context current and leaves the new program in use.
vertex_layout_t layout_of(std::uint32_t fvf) {
    vertex_layout_t l;
    const std::uint32_t known = fvf::reserved0 | fvf::position_mask | fvf::normal | fvf::psize | fvf::diffuse |
                                fvf::specular | fvf::texcount_mask | fvf::lastbeta_ubyte4 | fvf::lastbeta_d3dcolor |
                                0xffff0000u;
    // Each early return from here down leaves before the valid flag is set at the end, so a caller
    // has to test that flag before it trusts any offset.
    if (fvf & ~known) return l;
    if (fvf & fvf::reserved0) return l;
    const std::uint32_t position = fvf & fvf::position_mask;
    std::uint32_t offset = 0;
    switch (position) {
    case fvf::xyz: l.position_floats = 3; break;
    case fvf::xyzrhw: l.position_floats = 4; l.pretransformed = true; break;
    case fvf::xyzw: l.position_floats = 4; break;
    case fvf::xyzb1: case fvf::xyzb2: case fvf::xyzb3: case fvf::xyzb4: case fvf::xyzb5:
        l.position_floats = 3;
        // The codes step by two from xyzrhw (0x4): xyzb3 is 0xa, and (0xa - 0x4) / 2 gives 3
        // weights.
        l.weights = int((position - fvf::xyzrhw) / 2);  // xyzb1 (0x6) carries one beta
        break;
    default: return l;  // no position, or bits that name none
    }
    // From here on, offset is the byte position of the next element, and the order of the tests
    // below is the order of the elements in the vertex. For example xyz, normal, diffuse and one
    // two-float texture set give normal 12, diffuse 24, texture 28 and stride 36.
    offset = std::uint32_t(l.position_floats + l.weights) * 4;
    if (fvf & fvf::normal) {
        if (l.pretransformed) return l;  // transformed vertices have no normal
        l.normal = int(offset);
        offset += 12;
    }
    if (fvf & fvf::psize) { l.psize = int(offset); offset += 4; }
    if (fvf & fvf::diffuse) { l.diffuse = int(offset); offset += 4; }
    if (fvf & fvf::specular) { l.specular = int(offset); offset += 4; }
    l.tex_count = int((fvf & fvf::texcount_mask) >> fvf::texcount_shift);
    // Must come before the loop: the size codes take two bits per set from bit 16 up, so the
    // 32-bit word has room for eight sets and no more.
    if (l.tex_count > 8) return l;
    for (int i = 0; i < l.tex_count; ++i) {
        // Indexed by the two-bit code, which is not the float count: code 0 means two floats, and
        // code 3 means one.
        static const int sizes[4] = {2, 3, 4, 1};
        l.tex_size[i] = sizes[(fvf >> (16 + 2 * i)) & 3];
        l.tex_offset[i] = int(offset);
        offset += std::uint32_t(l.tex_size[i]) * 4;
    }
    l.stride = offset;
    l.valid = true;
    return l;
}

// Hashes the raw bytes of the key, padding included, by xor and multiply. Two equal states hash
// alike only because make_key clears the whole struct before it fills it.
std::size_t program_key_hash::operator()(const program_key_t& k) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&k);
    std::size_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof k; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Compares the same bytes the hash reads, so keys that compare equal also hash equal. A key built
// without clearing its padding would miss the cache.
bool program_key_equal::operator()(const program_key_t& a, const program_key_t& b) const {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reduces the device state to what changes the shader text. States with no effect are left at
// zero, for instance the lighting sources while lighting is off, so that they do not split the
// cache into programs with the same code.
program_key_t core_t::make_key() const {
    program_key_t k;
    // Clears padding as well as fields, which the bytewise hash and comparison depend on.
    std::memset(&k, 0, sizeof k);
    const auto& r = state.render;
    const vertex_layout_t l = input_layout();
    k.layout = key_of(l);
    // True when the vertices still have to go through the matrices; pretransformed ones skip
    // lighting, clip planes and generated coordinates.
    const bool transformed = !l.pretransformed;
    if (transformed && r[rs::lighting]) {
        k.lighting = 1;
        k.specular_enable = r[rs::specularenable] ? 1 : 0;
        k.normalize = r[rs::normalizenormals] ? 1 : 0;
        k.local_viewer = r[rs::localviewer] ? 1 : 0;
        // Enabled lights are packed into the first slots whatever their index: with lights 2 and 5
        // enabled, they become slots 0 and 1. The shader reads lights[slot], so the constants must
        // be filled in this same order. Enabled lights past the eighth are ignored.
        int n = 0;
        for (const auto& [index, slot] : state.lights) {
            if (!slot.enabled || n >= 8) continue;
            k.light_types[n++] = std::uint8_t(slot.light.type);
        }
        // A vertex colour the vertex does not have falls back to the material.
        auto source = [&](std::uint32_t s) -> std::uint8_t {
            if (!r[rs::colorvertex]) return mcs::material;
            if (s == mcs::color1 && l.diffuse >= 0) return mcs::color1;
            if (s == mcs::color2 && l.specular >= 0) return mcs::color2;
            return mcs::material;
        };
        k.diffuse_source = source(r[rs::diffusematerialsource]);
        k.ambient_source = source(r[rs::ambientmaterialsource]);
        k.specular_source = source(r[rs::specularmaterialsource]);
        k.emissive_source = source(r[rs::emissivematerialsource]);
    } else {
        k.specular_enable = r[rs::specularenable] ? 1 : 0;
    }
    // At most one of the two fog fields is set, and table fog wins. A table mode that is none or
    // out of range falls through to the vertex choices.
    if (r[rs::fogenable]) {
        if (r[rs::fogtablemode] != fog::none && r[rs::fogtablemode] <= fog::linear) {
            k.fog_table = std::uint8_t(r[rs::fogtablemode]);
        } else if (l.pretransformed) {
            k.fog_vertex = 0xff;  // the fog factor is the specular alpha
        } else if (r[rs::fogvertexmode] != fog::none && r[rs::fogvertexmode] <= fog::linear) {
            k.fog_vertex = std::uint8_t(r[rs::fogvertexmode]);
            k.range_fog = r[rs::rangefogenable] ? 1 : 0;
        }
    }
    if (r[rs::alphatestenable] && r[rs::alphafunc] != cmp::always) {
        // An unknown comparison counts as always, and always is stored as 0, so these states share
        // the program that has no alpha test.
        k.alpha_func = std::uint8_t(r[rs::alphafunc] >= cmp::never && r[rs::alphafunc] <= cmp::always ? r[rs::alphafunc] : cmp::always);
        if (k.alpha_func == cmp::always) k.alpha_func = 0;
    }
    k.flat = r[rs::shademode] == shade::flat ? 1 : 0;
    k.clip_planes = transformed ? std::uint8_t(r[rs::clipplaneenable] & 0xff) : 0;
    k.point_sprite = r[rs::pointspriteenable] ? 1 : 0;
    int count = 0;
    for (; count < 8; ++count) {
        const auto* s = state.stage[count];
        // The first disabled or unknown colour operation ends the chain, even if later stages are
        // set up. With stages 0 and 1 active and stage 2 disabled, stage_count is 2 and the
        // settings of stage 3 do not reach the key.
        if (s[tss::colorop] == top::disable || s[tss::colorop] > top::lerp) break;
        stage_key_t& st = k.stages[count];
        st.colorop = std::uint8_t(s[tss::colorop]);
        st.colorarg0 = std::uint8_t(s[tss::colorarg0]);
        st.colorarg1 = std::uint8_t(s[tss::colorarg1]);
        st.colorarg2 = std::uint8_t(s[tss::colorarg2]);
        // An unknown alpha operation does not end the chain as a colour one does; it becomes
        // disable, which passes the alpha through unchanged.
        st.alphaop = std::uint8_t(s[tss::alphaop] > top::lerp ? top::disable : s[tss::alphaop]);
        st.alphaarg0 = std::uint8_t(s[tss::alphaarg0]);
        st.alphaarg1 = std::uint8_t(s[tss::alphaarg1]);
        st.alphaarg2 = std::uint8_t(s[tss::alphaarg2]);
        st.result_temp = (s[tss::resultarg] & ta::selectmask) == ta::temp ? 1 : 0;
        const auto& tex = state.textures[count];
        // The kind of texture is part of the key because it decides the sampler type declared in
        // the shader; which texture is bound is not.
        st.tex_type = tex ? (tex->is_cube() ? 2 : 1) : 0;
        st.coord_index = std::uint8_t(s[tss::texcoordindex] & 7);
        st.coord_gen = transformed ? std::uint8_t((s[tss::texcoordindex] >> 16) & 0xf) : 0;
        const std::uint32_t flags = s[tss::texturetransformflags];
        // The low byte is the component count and the projected flag lies outside it. A count of 3
        // with the flag gives transform 3 and projected 1; a count above 4 turns the transform
        // off.
        st.transform = std::uint8_t(flags & 0xff) <= 4 ? std::uint8_t(flags & 0xff) : 0;
        st.projected = flags & ttff::projected ? 1 : 0;
    }
    k.stage_count = std::uint8_t(count);
    return k;
}

namespace {

// Shared by both stages, and it must match the buffer bound at point 0 byte for byte. All members
// are vec4 or mat4, so std140 adds no padding: a light takes 112 bytes and the block 2096. As the
// shaders use them, misc holds the specular exponent, the alpha reference and the default point
// size, and zparams the depth origin, the depth scale and the half-pixel shift.
const char* uniform_block = R"(
struct light_t { vec4 diffuse; vec4 specular; vec4 ambient; vec4 position; vec4 direction; vec4 attenuation; vec4 spot; };
layout(std140) uniform ff_constants {
    mat4 world_view; mat4 projection; mat4 world; mat4 normal_matrix;
    mat4 texture_matrix[8];
    vec4 material_diffuse; vec4 material_ambient; vec4 material_specular; vec4 material_emissive;
    vec4 global_ambient; vec4 misc; vec4 viewport; vec4 zparams;
    vec4 fog_color; vec4 fog_params; vec4 tfactor;
    vec4 stage_constant[8]; vec4 clip_plane[8];
    light_t lights[8];
};
)";

// Returns a GLSL expression that is 1 with no fog and 0 in full fog. For linear fog with
// fog_params.y = 100 and fog_params.w = 0.02, a distance of 75 gives 25 * 0.02 = 0.5. The distance
// text is pasted in, and snprintf would cut a result longer than the buffer, so it has to stay
// short.
std::string fog_factor(int mode, const char* d) {
    char buf[200];
    switch (mode) {
    case fog::linear: std::snprintf(buf, sizeof buf, "clamp((fog_params.y - (%s)) * fog_params.w, 0.0, 1.0)", d); break;
    case fog::exp: std::snprintf(buf, sizeof buf, "clamp(exp(-fog_params.z * (%s)), 0.0, 1.0)", d); break;
    default: std::snprintf(buf, sizeof buf, "clamp(exp(-pow(fog_params.z * (%s), 2.0)), 0.0, 1.0)", d); break;
    }
    return buf;
}

// Writes the vertex stage for one key and layout. Attribute locations follow a fixed numbering (0
// position, 1 normal, 2 diffuse, 3 specular, 4 point size, 5 and up texture sets), the same one
// create_program binds by name, so one vertex setup can serve both kinds of program.
std::string vertex_source(const program_key_t& k, const vertex_layout_t& l) {
    std::string s = "#version 330 core\n";
    s += uniform_block;
    // The fragment stage must put the same qualifier on the same varyings. Flat shading covers the
    // two colours; fog and coordinates are interpolated either way.
    const char* interp = k.flat ? "flat " : "";
    s += "layout(location = 0) in vec4 a_position;\n";
    if (l.normal >= 0) s += "layout(location = 1) in vec3 a_normal;\n";
    if (l.diffuse >= 0) s += "layout(location = 2) in vec4 a_diffuse;\n";
    if (l.specular >= 0) s += "layout(location = 3) in vec4 a_specular;\n";
    if (l.psize >= 0) s += "layout(location = 4) in float a_psize;\n";
    for (int i = 0; i < l.tex_count; ++i) s += "layout(location = " + std::to_string(5 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
    s += std::string(interp) + "out vec4 v_diffuse;\n" + interp + "out vec4 v_specular;\n";
    s += "out float v_fog;\n";
    // One output per stage, not per texture set, because two stages can read the same set through
    // different matrices.
    for (int i = 0; i < k.stage_count; ++i) s += "out vec4 v_coord" + std::to_string(i) + ";\n";
    if (k.clip_planes) s += "out float gl_ClipDistance[8];\n";
    s += "void main() {\n";
    s += "    vec4 diffuse = " + std::string(l.diffuse >= 0 ? "a_diffuse" : "vec4(1.0)") + ";\n";
    s += "    vec4 specular = " + std::string(l.specular >= 0 ? "a_specular" : "vec4(0.0)") + ";\n";
    s += "    v_fog = 1.0;\n";
    // With a 640 pixel wide viewport at 0, x = 319.5 gives 320 / 640 * 2 - 1 = 0, the centre.
    // Multiplying the whole position by w cancels in the hardware's divide but leaves w for
    // interpolation. The zero eye and n keep the names declared for the code further down.
    if (l.pretransformed) {
        // Screen pixels as the game gives them; pixel centres are whole
        // numbers there and half numbers here. w = 1 / rhw keeps the
        // perspective of the texture coordinates.
        s += "    float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n"
             "    vec2 ndc = (a_position.xy + 0.5 - viewport.xy) / viewport.zw * 2.0 - 1.0;\n"
             "    float z = zparams.y != 0.0 ? (a_position.z - zparams.x) * zparams.y * 2.0 - 1.0 : 0.0;\n"
             "    gl_Position = vec4(ndc, z, 1.0) * w;\n"
             "    vec3 eye = vec3(0.0); vec3 n = vec3(0.0);\n";
        if (k.fog_vertex == 0xff) s += l.specular >= 0 ? "    v_fog = a_specular.a;\n" : "    v_fog = 1.0;\n";
        // With table fog v_fog carries a depth and not a factor; the fragment stage turns it into
        // a factor at each pixel.
        if (k.fog_table) s += "    v_fog = a_position.z;\n";
    } else {
        // Depth is remapped from 0..w to GL's -w..w: with c.w = 4, a c.z of 0, 2 and 4 becomes -4,
        // 0 and 4.
        s += "    vec4 position = vec4(a_position.xyz, 1.0);\n"
             "    vec4 eye4 = world_view * position;\n"
             "    vec3 eye = eye4.xyz;\n"
             "    vec4 c = projection * eye4;\n"
             // Clip y points up in the game's convention and rows go down in
             // ours; the half-pixel shift puts pixel centres where the game
             // expects them.
             "    gl_Position = vec4(c.x + c.w * zparams.z, -c.y + c.w * zparams.w, 2.0 * c.z - c.w, c.w);\n";
        // Without a normal, n is the zero vector, so each light's diffuse and specular terms
        // vanish and the ambient and emissive terms remain. The length test below keeps normalize
        // from dividing by zero.
        s += std::string("    vec3 n = ") + (l.normal >= 0 ? "mat3(normal_matrix) * a_normal" : "vec3(0.0)") + ";\n";
        if (k.normalize) s += "    if (dot(n, n) > 0.0) n = normalize(n);\n";
        // Planes are tested in world space. GL leaves an unwritten clip distance undefined, so a
        // plane whose bit is clear here must not be enabled in GL while this program draws.
        if (k.clip_planes) {
            s += "    vec4 world_position = world * position;\n";
            for (int i = 0; i < 8; ++i)
                if (k.clip_planes & (1 << i))
                    s += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(world_position, clip_plane[" + std::to_string(i) + "]);\n";
        }
        if (k.lighting) {
            auto src = [&](int source, const char* material) -> std::string {
                if (source == mcs::color1) return "diffuse";
                if (source == mcs::color2) return "specular";
                return material;
            };
            // The four sources are copied before the lighting result overwrites diffuse and
            // specular, so they still hold the vertex's own colours.
            s += "    vec4 m_diffuse = " + src(k.diffuse_source, "material_diffuse") + ";\n";
            s += "    vec4 m_ambient = " + src(k.ambient_source, "material_ambient") + ";\n";
            s += "    vec4 m_specular = " + src(k.specular_source, "material_specular") + ";\n";
            s += "    vec4 m_emissive = " + src(k.emissive_source, "material_emissive") + ";\n";
            s += "    vec3 ambient_sum = vec3(0.0), diffuse_sum = vec3(0.0), specular_sum = vec3(0.0);\n";
            s += "    vec3 to_viewer = " + std::string(k.local_viewer ? "-normalize(eye)" : "vec3(0.0, 0.0, 1.0)") + ";\n";
            for (int i = 0; i < 8; ++i) {
                const int type = k.light_types[i];
                // Type 0 marks an unused slot. Each used slot gets its own block of code, unrolled
                // for its type, so the shader does not branch on light types.
                if (!type) continue;
                const std::string L = "lights[" + std::to_string(i) + "]";
                s += "    {\n        vec3 L; float att = 1.0;\n";
                if (type == light_type::directional) {
                    // The direction is used as it comes, so it must have unit length in the
                    // constants for the dot product below to be a cosine.
                    s += "        L = -" + L + ".direction.xyz;\n";
                } else {
                    // Attenuation (1, 0, 0.25) at distance 2 gives den = 1 + 0.25 * 4 = 2 and att
                    // = 0.5. Past the range in position.w the light gives nothing, and the tests
                    // on dist and den avoid a division by zero.
                    s += "        vec3 d = " + L + ".position.xyz - eye; float dist = length(d);\n"
                         "        L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n"
                         "        float den = dot(" + L + ".attenuation.xyz, vec3(1.0, dist, dist * dist));\n"
                         "        att = dist > " + L + ".position.w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
                    if (type == light_type::spot) {
                        // rho is the cosine of the angle off the spot's axis, so larger means
                        // closer to the centre. With spot.x = 0.9 and spot.y = 0.7, a rho of 0.8
                        // gives 0.5, raised to the falloff in direction.w. The max guards against
                        // equal cone limits.
                        s += "        float rho = dot(-L, " + L + ".direction.xyz);\n"
                             "        float spot = rho > " + L + ".spot.x ? 1.0 : (rho <= " + L + ".spot.y ? 0.0 :\n"
                             "            pow(clamp((rho - " + L + ".spot.y) / max(" + L + ".spot.x - " + L + ".spot.y, 1e-6), 0.0, 1.0), " + L + ".direction.w));\n"
                             "        att *= spot;\n";
                    }
                }
                s += "        float ndl = max(dot(n, L), 0.0);\n"
                     "        ambient_sum += " + L + ".ambient.rgb * att;\n"
                     "        diffuse_sum += " + L + ".diffuse.rgb * ndl * att;\n";
                // The highlight uses the half vector between light and viewer, and is dropped for
                // surfaces facing away from the light.
                if (k.specular_enable)
                    s += "        if (ndl > 0.0) specular_sum += " + L + ".specular.rgb * pow(max(dot(n, normalize(to_viewer + L)), 0.0), misc.x) * att;\n";
                s += "    }\n";
            }
            // Alpha comes from the diffuse material source alone; lights do not change it. The
            // next line likewise keeps the vertex's own specular alpha.
            s += "    diffuse = vec4(clamp(m_emissive.rgb + m_ambient.rgb * (global_ambient.rgb + ambient_sum) + m_diffuse.rgb * diffuse_sum, 0.0, 1.0), m_diffuse.a);\n";
            s += "    specular = vec4(clamp(m_specular.rgb * specular_sum, 0.0, 1.0), specular.a);\n";
        }
        if (k.fog_vertex && k.fog_vertex != 0xff)
            s += "    v_fog = " + fog_factor(k.fog_vertex, k.range_fog ? "length(eye)" : "abs(eye.z)") + ";\n";
        // Table fog reads the eye depth with a perspective projection, the
        // depth value with an orthographic one.
        if (k.fog_table) s += "    v_fog = projection[2][3] != 0.0 ? c.w : c.z / c.w;\n";
    }
    s += "    v_diffuse = diffuse;\n    v_specular = specular;\n";
    s += std::string("    gl_PointSize = max(") + (l.psize >= 0 ? "a_psize" : "misc.z") + ", 1.0);\n";
    for (int i = 0; i < k.stage_count; ++i) {
        const stage_key_t& st = k.stages[i];
        const std::string out = "v_coord" + std::to_string(i);
        std::string in;
        // coord_gen is the generation mode already shifted down by 16, hence the shifts in the
        // labels. It is 0 for pretransformed vertices, which therefore take the default branch.
        switch (st.coord_gen) {
        case tci::cameraspacenormal >> 16: in = "vec4(n, 1.0)"; break;
        case tci::cameraspaceposition >> 16: in = "vec4(eye, 1.0)"; break;
        case tci::cameraspacereflectionvector >> 16: in = "vec4(reflect(normalize(eye), n), 1.0)"; break;
        default: {
            // A stage that names a set the vertex lacks reads a constant coordinate; the attribute
            // is not declared in that case, so naming it would not compile.
            if (st.coord_index >= l.tex_count) {
                in = "vec4(0.0, 0.0, 0.0, 1.0)";
                break;
            }
            const std::string a = "a_tex" + std::to_string(st.coord_index);
            // Coordinates are padded with 1 after their last component, so a
            // two-component transform keeps its translation in the third row.
            switch (l.tex_size[st.coord_index]) {
            case 1: in = "vec4(" + a + ".x, 1.0, 0.0, 0.0)"; break;
            case 2: in = "vec4(" + a + ".xy, 1.0, 0.0)"; break;
            case 3: in = "vec4(" + a + ".xyz, 1.0)"; break;
            default: in = a; break;
            }
        }
        }
        if (st.transform) {
            s += "    " + out + " = texture_matrix[" + std::to_string(i) + "] * " + in + ";\n";
            if (st.projected) {
                // The count picks the divisor, the last component in use: a count of 3 gives index
                // 2, which is z. The enclosing test ensures the count is at least 1, and a zero
                // divisor is replaced by 1 in the shader.
                const char* comp = &"xyzw"[st.transform - 1];
                s += "    " + out + " = " + out + " / (" + out + "." + std::string(1, *comp) + " != 0.0 ? " + out + "." + std::string(1, *comp) + " : 1.0);\n";
            }
        } else {
            s += "    " + out + " = " + in + ";\n";
        }
    }
    s += "}\n";
    return s;
}

// Gives the GLSL text of one stage argument. The text ends in .rgb or .a, which op_expr relies on
// when it cuts the suffix off to reach another component. Complements are parenthesised so that
// operators can be put around the result.
std::string arg_expr(std::uint8_t arg, int stage, bool alpha) {
    std::string v;
    switch (arg & ta::selectmask) {
    case ta::diffuse: v = "diffuse"; break;
    // No stage has written a result before stage 0, so current means the diffuse colour there.
    case ta::current: v = stage == 0 ? "diffuse" : "current"; break;
    case ta::texture: v = "tex" + std::to_string(stage); break;
    case ta::tfactor: v = "tfactor"; break;
    case ta::specular: v = "specular"; break;
    case ta::temp: v = "temp"; break;
    case ta::constant: v = "stage_constant[" + std::to_string(stage) + "]"; break;
    default: v = "current"; break;
    }
    // Replication is applied before the complement: stage 1's texture with both flags gives
    // (vec4(1.0) - vec4(tex1.a)).rgb. For the alpha channel it would change nothing and is
    // skipped.
    if ((arg & ta::alphareplicate) && !alpha) v = "vec4(" + v + ".a)";
    if (arg & ta::complement) v = "(vec4(1.0) - " + v + ")";
    return v + (alpha ? ".a" : ".rgb");
}

// One operation on three arguments; `c` is ".rgb" or ".a".
std::string op_expr(std::uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2, int stage,
                    bool alpha) {
    const std::string c = alpha ? ".a" : ".rgb";
    const std::string one = alpha ? "1.0" : "vec3(1.0)";
    const std::string half = alpha ? "0.5" : "vec3(0.5)";
    const std::string cur = stage == 0 ? "diffuse" : "current";
    // Results may leave the range 0 to 1, as 0.8 * 0.9 * 2 = 1.44 does for modulate2x; the stage's
    // assignment in fragment_source clamps them.
    switch (op) {
    case top::selectarg1: return a1;
    case top::selectarg2: return a2;
    case top::modulate: return a1 + " * " + a2;
    case top::modulate2x: return a1 + " * " + a2 + " * 2.0";
    case top::modulate4x: return a1 + " * " + a2 + " * 4.0";
    case top::add: return a1 + " + " + a2;
    case top::addsigned: return a1 + " + " + a2 + " - " + half;
    case top::addsigned2x: return "(" + a1 + " + " + a2 + " - " + half + ") * 2.0";
    case top::subtract: return a1 + " - " + a2;
    case top::addsmooth: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // In the blends the factor is the share of the first argument: 0.25 gives a quarter of a1 and
    // three quarters of a2.
    case top::blenddiffusealpha: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case top::blendtexturealpha: return "mix(" + a2 + ", " + a1 + ", tex" + std::to_string(stage) + ".a)";
    case top::blendfactoralpha: return "mix(" + a2 + ", " + a1 + ", tfactor.a)";
    case top::blendtexturealphapm: return a1 + " + " + a2 + " * (1.0 - tex" + std::to_string(stage) + ".a)";
    case top::blendcurrentalpha: return "mix(" + a2 + ", " + a1 + ", " + cur + ".a)";
    // Cutting four characters removes ".rgb", so tex0.rgb becomes tex0 and its alpha can be read.
    // This holds for the colour channel alone, so the alpha channel returns a1 first.
    case top::modulatealpha_addcolor: return alpha ? a1 : a1 + " + " + a1.substr(0, a1.size() - 4) + ".a * " + a2;
    case top::modulatecolor_addalpha: return alpha ? a1 : a1 + " * " + a2 + " + " + a1.substr(0, a1.size() - 4) + ".a";
    case top::modulateinvalpha_addcolor: return alpha ? a1 : "(1.0 - " + a1.substr(0, a1.size() - 4) + ".a) * " + a2 + " + " + a1;
    case top::modulateinvcolor_addalpha: return alpha ? a1 : "(vec3(1.0) - " + a1 + ") * " + a2 + " + " + a1.substr(0, a1.size() - 4) + ".a";
    // Both channels use the rgb of the arguments, with 0.5 standing for zero. Two colours of (1,
    // 0.5, 0.5) give 0.5 * 0.5 * 4 = 1.
    case top::dotproduct3: {
        const std::string x = a1.substr(0, a1.size() - c.size()), y = a2.substr(0, a2.size() - c.size());
        const std::string d = "clamp(dot(" + x + ".rgb - vec3(0.5), " + y + ".rgb - vec3(0.5)) * 4.0, 0.0, 1.0)";
        return alpha ? d : "vec3(" + d + ")";
    }
    case top::multiplyadd: return a0 + " + " + a1 + " * " + a2;
    case top::lerp: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return cur + c;  // bump mapping and premodulate pass the colour on
    }
}

// Writes the fragment stage: the texture stages in order, then specular, fog and the alpha test.
// Varyings and their qualifiers must repeat what vertex_source declares for the same key.
std::string fragment_source(const program_key_t& k) {
    std::string s = "#version 330 core\n";
    s += uniform_block;
    const char* interp = k.flat ? "flat " : "";
    s += std::string(interp) + "in vec4 v_diffuse;\n" + interp + "in vec4 v_specular;\nin float v_fog;\n";
    for (int i = 0; i < k.stage_count; ++i) {
        s += "in vec4 v_coord" + std::to_string(i) + ";\n";
        if (k.stages[i].tex_type == 1) s += "uniform sampler2D s" + std::to_string(i) + ";\n";
        if (k.stages[i].tex_type == 2) s += "uniform samplerCube s" + std::to_string(i) + ";\n";
    }
    s += "out vec4 frag_colour;\nvoid main() {\n";
    s += "    vec4 diffuse = v_diffuse, specular = v_specular;\n";
    s += "    vec4 current = diffuse, temp = vec4(0.0);\n";
    for (int i = 0; i < k.stage_count; ++i) {
        const stage_key_t& st = k.stages[i];
        const std::string n = std::to_string(i);
        std::string coord = "v_coord" + n;
        if (k.point_sprite) coord = "vec4(gl_PointCoord, 0.0, 1.0)";
        if (st.tex_type == 1) s += "    vec4 tex" + n + " = texture(s" + n + ", " + coord + ".xy);\n";
        else if (st.tex_type == 2) s += "    vec4 tex" + n + " = texture(s" + n + ", " + coord + ".xyz);\n";
        else s += "    vec4 tex" + n + " = vec4(1.0);\n";  // no texture reads as opaque white
        const std::string rgb = op_expr(st.colorop, arg_expr(st.colorarg0, i, false), arg_expr(st.colorarg1, i, false),
                                        arg_expr(st.colorarg2, i, false), i, false);
        const std::string a = st.alphaop == top::disable
                                  ? std::string(i == 0 ? "diffuse.a" : "current.a")
                                  : op_expr(st.alphaop, arg_expr(st.alphaarg0, i, true), arg_expr(st.alphaarg1, i, true),
                                            arg_expr(st.alphaarg2, i, true), i, true);
        // Colour and alpha are assigned in one statement, so both read the values from before this
        // stage. A stage that writes temp leaves current as it was for the next one.
        const char* target = st.result_temp ? "temp" : "current";
        s += std::string("    ") + target + " = clamp(vec4(" + rgb + ", " + a + "), 0.0, 1.0);\n";
    }
    // The output is current, so a last stage that writes temp does not show.
    s += "    vec4 colour = current;\n";
    if (k.specular_enable) s += "    colour.rgb = clamp(colour.rgb + specular.rgb, 0.0, 1.0);\n";
    // Table fog still has a depth in v_fog and computes the factor here; vertex fog arrives as a
    // finished factor and needs just a clamp.
    if (k.fog_table) s += "    float fog = " + fog_factor(k.fog_table, "v_fog") + ";\n";
    else if (k.fog_vertex) s += "    float fog = clamp(v_fog, 0.0, 1.0);\n";
    if (k.fog_table || k.fog_vertex) s += "    colour.rgb = mix(fog_color.rgb, colour.rgb, fog);\n";
    if (k.alpha_func) {
        // Indexed by the comparison, from never at 1 to always at 8; key value 0 emits no test.
        // Alpha is rounded to a byte first, so 0.5 becomes int(128.0) = 128. The reference is a
        // uniform, so changing it needs no new program.
        static const char* ops[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        s += "    int alpha = int(colour.a * 255.0 + 0.5);\n";
        if (k.alpha_func == cmp::never) s += "    discard;\n";
        else s += std::string("    if (!(alpha ") + ops[k.alpha_func] + " int(misc.y))) discard;\n";
    }
    s += "    frag_colour = colour;\n}\n";
    return s;
}

// Turns a failed compile into an exception that carries the log and the whole source.
// create_program calls compile_stage directly instead, because there the source comes from outside
// and a failure is returned as a result.
GLuint compile(GLenum type, const std::string& source) {
    std::string log;
    const GLuint shader = compile_stage(type, source, log);
    // A generated program that does not compile is a fault of this layer.
    if (!shader) throw std::logic_error("gpu: generated shader does not compile: " + log + "\n" + source);
    return shader;
}

}  // namespace

// Compiles one stage; 0 with the compiler's text in `log` on failure.
GLuint compile_stage(GLenum type, const std::string& source, std::string& log) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating zero in the length and may report 0 for an empty log, so the
    // buffer has at least one byte. The resize below drops the terminator and anything after it.
    std::string text_log(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, GLsizei(text_log.size()), nullptr, text_log.data());
    text_log.resize(std::strlen(text_log.c_str()));
    log = std::string(type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + text_log;
    glDeleteShader(shader);
    return 0;
}

// Finds the program for a key or builds it on the spot, so the first draw with a new combination
// of states pays for compiling and linking.
const program_t* core_t::program_for(const program_key_t& k) {
    auto it = programs.find(k);
    if (it != programs.end()) return &it->second;
    // The layout is decoded again from the key and not taken from the device, so the program
    // depends on nothing but the key it is stored under.
    const vertex_layout_t l = layout_of(k.layout);
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex_source(k, l));
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source(k));
    program_t p;
    p.program = glCreateProgram();
    glAttachShader(p.program, vs);
    glAttachShader(p.program, fs);
    glLinkProgram(p.program);
    // GL keeps an attached shader until its program is deleted, so these calls drop our own hold
    // and the program stays usable.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[2048] = {};
        glGetProgramInfoLog(p.program, sizeof log, nullptr, log);
        glDeleteProgram(p.program);
        throw std::logic_error(std::string("gpu: generated program does not link: ") + log);
    }
    const GLuint block = glGetUniformBlockIndex(p.program, "ff_constants");
    // The binding is stored in the program, so doing it once here is enough. Point 0 is where the
    // constants buffer has to be bound.
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(p.program, block, 0);
    // glUniform1i writes to the program in use, so this must precede the loop. Sampler sN reads
    // unit N; a stage without a texture has no such uniform, and its location is -1.
    glUseProgram(p.program);
    for (int i = 0; i < 8; ++i) {
        const GLint loc = glGetUniformLocation(p.program, ("s" + std::to_string(i)).c_str());
        if (loc >= 0) glUniform1i(loc, i);
    }
    // Records the glUseProgram above. With a stale value, a later draw could take another program
    // for the current one and skip its own switch.
    applied.program = p.program;
    ++stats.programs_built;
    return &programs.emplace(k, p).first->second;
}

}  // namespace platform::gpu::detail
