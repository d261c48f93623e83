// Shader effects: techniques of passes, each pass a GLSL program with the
// render states it sets, and parameters set by name, as the game uses its
// effect files.
//
// The effect text format ("halvorine effect", version 1). Lines; '#' starts
// a comment line outside GLSL; blank lines are skipped. In order:
//
//   effect 1
//   param <type> <name> [default]        any number, before the first technique
//   common                               optional GLSL put before every stage
//   ...GLSL...
//   end common
//   technique <name>                     one or more
//   pass <name>                          one or more per technique
//   state <RENDERSTATE> <value>          any number, per pass
//   vertex
//   ...GLSL...
//   end vertex
//   fragment
//   ...GLSL...
//   end fragment
//
// Types and their GLSL uniforms: float (float), float2 (vec2), float3
// (vec3), float4 (vec4), float4x4 (mat4), bool (bool), int (int), texture
// (sampler2D), texturecube (samplerCube), and "block <bytes>" for a raw
// block of that many bytes (a multiple of 4), seen in GLSL as
// `vec4 <name>[(bytes + 15) / 16]` with the tail zero (integers in it are
// read with floatBitsToInt). Defaults: numbers separated by spaces (16 for
// float4x4, row by row), true/false for bool; none for textures and blocks,
// which start zero.
//
// Each stage is compiled as "#version 330 core", the uniform declarations
// of every parameter, the stage's inputs, the common GLSL and then the
// stage's own GLSL, numbered by its lines in the file. Vertex inputs are
// those of gpu::shader_program_t (a_position, a_normal, a_diffuse, ...); the
// fragment stage writes `out vec4 frag_colour`, declared for it. The vertex
// stage gives its position in the game's clip space through the declared
// `vec4 clip_position(vec4)`: gl_Position = clip_position(mWVP * p).
// Every stage also sees `uniform vec4 fog_colour`, the device's FOGCOLOR at
// each begin_pass and commit_changes: effects fog by a factor of their own,
// and the colour stays the device's, as fixed-function fog would take it.
// Matrices are row-vector matrices: `m * v` in GLSL is the game's `v × m`.
//
// Render states are named as the device's without the prefix (ZENABLE,
// CULLMODE, ALPHABLENDENABLE, SRCBLEND ...) or given by number; values are
// numbers or TRUE/FALSE. begin() remembers every state its technique's
// passes set and end() puts them back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu.h"

namespace platform::effect {

using gpu::result_t;

enum class param_type_t { float1, float2, float3, float4, float4x4, boolean, integer, texture, texture_cube, block };

struct param_t {
    std::string name;
    param_type_t type = param_type_t::float1;
    std::uint32_t bytes = 0;           // size of the value: floats, 32-bit ints, or the block
    std::vector<std::uint8_t> value;   // current value (not for textures)
    std::shared_ptr<gpu::texture_t> texture;
};

struct pass_t {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> states;  // render state, value
    std::string vertex_source, fragment_source;                   // as compiled
    std::shared_ptr<gpu::shader_program_t> program;
};

struct technique_t {
    std::string name;
    std::vector<pass_t> passes;
};

// One loaded effect over a device. Setters and getters fail with
// invalid_call for an unknown name or a value of another type or size;
// programs and draws run on the device's thread.
class effect_t {
public:
    // Techniques.
    std::uint32_t technique_count() const { return std::uint32_t(techniques_.size()); }
    const technique_t& technique(std::uint32_t index) const { return techniques_.at(index); }
    int find_technique(std::string_view name) const;  // -1 when absent
    result_t set_technique(std::uint32_t index);
    result_t set_technique(std::string_view name);
    std::uint32_t current_technique() const { return current_; }

    // Drawing. begin answers the pass count and remembers the states the
    // passes set; begin_pass(i) sets pass i's states and program with every
    // parameter; commit_changes sends parameters changed since; end_pass
    // goes back to the device's own programs; end restores the states.
    result_t begin(std::uint32_t& passes);
    result_t begin_pass(std::uint32_t pass);
    result_t commit_changes();
    result_t end_pass();
    result_t end();
    bool begun() const { return begun_; }
    bool in_pass() const { return in_pass_; }

    // Parameters.
    const std::vector<param_t>& params() const { return params_; }
    result_t set_matrix(std::string_view name, const gpu::matrix_t& value);
    result_t set_vector(std::string_view name, const float* value, std::uint32_t count);  // 1 to 4 floats
    result_t set_float(std::string_view name, float value);
    result_t set_bool(std::string_view name, bool value);
    result_t set_int(std::string_view name, std::int32_t value);
    result_t set_texture(std::string_view name, std::shared_ptr<gpu::texture_t> texture);
    // A raw block: `bytes` must be the declared size.
    result_t set_value(std::string_view name, const void* data, std::uint32_t bytes);
    result_t get_matrix(std::string_view name, gpu::matrix_t& out) const;
    result_t get_vector(std::string_view name, float* out, std::uint32_t count) const;
    result_t get_float(std::string_view name, float& out) const;
    result_t get_bool(std::string_view name, bool& out) const;
    result_t get_int(std::string_view name, std::int32_t& out) const;
    result_t get_texture(std::string_view name, std::shared_ptr<gpu::texture_t>& out) const;
    result_t get_value(std::string_view name, void* out, std::uint32_t bytes) const;

    // Device resets: lost ends an open pass and begin (states restored);
    // reset makes again the programs the device lost (none while it keeps
    // its context) and sends every parameter at the next pass.
    result_t on_lost_device();
    result_t on_reset_device();

private:
    friend result_t create_effect(gpu::device_t&, std::string_view, std::unique_ptr<effect_t>&, std::string&);
    param_t* find_param(std::string_view name);
    const param_t* find_param(std::string_view name) const;
    result_t set_param(std::string_view name, param_type_t type, const void* data, std::uint32_t bytes);
    result_t get_param(std::string_view name, param_type_t type, void* out, std::uint32_t bytes) const;
    void send_params(bool all);
    void send_fog_colour();

    gpu::device_t* device_ = nullptr;
    std::vector<param_t> params_;
    std::vector<technique_t> techniques_;
    std::vector<bool> changed_;  // by parameter, since the last send
    std::uint32_t current_ = 0;
    std::uint32_t pass_ = 0;
    bool begun_ = false, in_pass_ = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> saved_states_;
};

// Parses the effect text and compiles and links every pass. ok with the
// effect; e_fail with `error` naming the line of a format error, or the
// technique and pass with the GLSL log of a program that does not build;
// e_invalidarg for empty data.
result_t create_effect(gpu::device_t& device, std::string_view text, std::unique_ptr<effect_t>& out,
                       std::string& error);

}  // namespace platform::effect
