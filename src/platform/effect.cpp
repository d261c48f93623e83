// The effect text format and the effect object (see effect.h).
#include "platform/effect.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

namespace platform::effect {

namespace {

// One row ties a word of the text format to its type, its storage size and its GLSL type. The size
// is 0 for textures, which hold no bytes, and for a block, whose size is given in the text.
struct type_row_t {
    const char* word;
    param_type_t type;
    std::uint32_t bytes;
    const char* glsl;
};
constexpr type_row_t type_rows[] = {
    {"float", param_type_t::float1, 4, "float"},       {"float2", param_type_t::float2, 8, "vec2"},
    {"float3", param_type_t::float3, 12, "vec3"},      {"float4", param_type_t::float4, 16, "vec4"},
    {"float4x4", param_type_t::float4x4, 64, "mat4"},  {"bool", param_type_t::boolean, 4, "bool"},
    {"int", param_type_t::integer, 4, "int"},          {"texture", param_type_t::texture, 0, "sampler2D"},
    {"texturecube", param_type_t::texture_cube, 0, "samplerCube"}, {"block", param_type_t::block, 0, "vec4"},
};

// Null for a type without a row. The uniform declarations use the result unchecked, which holds
// because a param's type is itself taken from this table.
const type_row_t* row_of(param_type_t t) {
    for (const auto& r : type_rows)
        if (r.type == t) return &r;
    return nullptr;
}

struct state_name_t {
    const char* name;
    std::uint32_t state;
};
// The render states a pass may name; any other is given by number.
constexpr state_name_t state_names[] = {
    {"ZENABLE", gpu::rs::zenable}, {"FILLMODE", gpu::rs::fillmode}, {"SHADEMODE", gpu::rs::shademode},
    {"ZWRITEENABLE", gpu::rs::zwriteenable}, {"ALPHATESTENABLE", gpu::rs::alphatestenable},
    {"SRCBLEND", gpu::rs::srcblend}, {"DESTBLEND", gpu::rs::destblend}, {"CULLMODE", gpu::rs::cullmode},
    {"ZFUNC", gpu::rs::zfunc}, {"ALPHAREF", gpu::rs::alpharef}, {"ALPHAFUNC", gpu::rs::alphafunc},
    {"ALPHABLENDENABLE", gpu::rs::alphablendenable}, {"FOGENABLE", gpu::rs::fogenable},
    {"STENCILENABLE", gpu::rs::stencilenable}, {"STENCILFUNC", gpu::rs::stencilfunc},
    {"STENCILREF", gpu::rs::stencilref}, {"STENCILPASS", gpu::rs::stencilpass},
    {"COLORWRITEENABLE", gpu::rs::colorwriteenable}, {"BLENDOP", gpu::rs::blendop},
    {"DEPTHBIAS", gpu::rs::depthbias}, {"SLOPESCALEDEPTHBIAS", gpu::rs::slopescaledepthbias},
};

// Splits on runs of white space, so indentation does not matter and a blank line gives an empty
// list.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Takes decimal, 0x hex and the two truth words. The whole word must be used up, so "0x1F" gives
// 31 while "12a", "-1" and a number past 32 bits fail. On failure out may already hold the leading
// digits.
bool parse_u32(const std::string& w, std::uint32_t& out) {
    if (w == "TRUE" || w == "true") return out = 1, true;
    if (w == "FALSE" || w == "false") return out = 0, true;
    const char* end = w.data() + w.size();
    int base = 10;
    const char* at = w.data();
    // from_chars does not accept the prefix itself, so it is stepped over. A bare "0x" is too
    // short for this branch and fails as decimal with the x left over.
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) at += 2, base = 16;
    auto r = std::from_chars(at, end, out, base);
    return r.ec == std::errc() && r.ptr == end;
}

// As with the integers, leftovers make it fail: "1.5" is good, "1.5f" is not.
bool parse_float(const std::string& w, float& out) {
    auto r = std::from_chars(w.data(), w.data() + w.size(), out);
    return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// Builds the declarations put before both stages of a pass, so the GLSL code uses params by name
// without declaring them. fog_colour is there in addition to the params and is filled from a
// render state.
std::string uniform_declarations(const std::vector<param_t>& params) {
    std::string s = "uniform vec4 fog_colour;\n";
    for (const auto& p : params) {
        const type_row_t* r = row_of(p.type);
        s += std::string("uniform ") + r->glsl + " " + p.name;
        // A block is seen by GLSL as an array of vec4, rounded up: 20 bytes give (20 + 15) / 16 =
        // 2 elements. send_params pads the data by the same formula, so the two must change
        // together.
        if (p.type == param_type_t::block) s += "[" + std::to_string((p.bytes + 15) / 16) + "]";
        s += ";\n";
    }
    return s;
}

// Goes before the vertex stage, not the fragment stage. In clip_position a depth of 0 becomes -w
// and a depth of w becomes w, which is the range OpenGL clips to.
constexpr const char* vertex_inputs =
    "in vec4 a_position;\nin vec3 a_normal;\nin vec4 a_diffuse;\nin vec4 a_specular;\nin float a_psize;\n"
    "in vec4 a_tex0;\nin vec4 a_tex1;\nin vec4 a_tex2;\nin vec4 a_tex3;\nin vec4 a_tex4;\nin vec4 a_tex5;\n"
    "in vec4 a_tex6;\nin vec4 a_tex7;\nin vec3 a_tangent;\nin vec3 a_binormal;\n"
    // The game's clip space (y up, depth 0 to 1) to the device's targets,
    // whose rows run downwards.
    "vec4 clip_position(vec4 c) { return vec4(c.x, -c.y, 2.0 * c.z - c.w, c.w); }\n";

// What the parser gathers before the programs are built.
struct source_t {
    std::string text;
    // Line of the effect text, counted from 1, on which this piece of GLSL begins.
    int first_line = 0;
};
struct parsed_pass_t {
    std::string name;
    // State and value pairs in text order. Repeats are kept, and as they are set in this order the
    // last one wins.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> states;
    source_t vertex, fragment;
};
// The techniques are pairs of a name and its passes. While parsing, the last technique and its
// last pass are the ones being filled.
struct parsed_t {
    std::vector<param_t> params;
    source_t common;
    std::vector<std::pair<std::string, std::vector<parsed_pass_t>>> techniques;
};

// The version line has to come before the other GLSL, so it leads. The #line directives make the
// compiler count in lines of the effect text, so its messages point there and not into the joined
// source.
std::string stage_source(const std::string& head, const source_t& common, const source_t& own) {
    std::string s = "#version 330 core\n" + head;
    if (!common.text.empty()) s += "#line " + std::to_string(common.first_line) + "\n" + common.text;
    s += "#line " + std::to_string(own.first_line) + "\n" + own.text;
    return s;
}

// Reads "param type name values...", or "param block bytes name" for a block. For "param float3
// tint 1 0 0" the name is at index 2 and the three words from index 3 are the default. On failure
// p may be partly filled and why holds the reason.
bool parse_param(const std::vector<std::string>& w, param_t& p, std::string& why) {
    if (w.size() < 3) return why = "param needs a type and a name", false;
    const type_row_t* row = nullptr;
    for (const auto& r : type_rows)
        if (w[1] == r.word) row = &r;
    if (!row) return why = "unknown type \"" + w[1] + "\"", false;
    p.type = row->type;
    p.bytes = row->bytes;
    std::size_t at = 2;
    if (p.type == param_type_t::block) {
        if (w.size() < 4 || !parse_u32(w[2], p.bytes) || p.bytes == 0 || p.bytes % 4 != 0)
            return why = "block needs a size in bytes, a multiple of 4", false;
        at = 3;
    }
    p.name = w[at++];
    // The value gets its full size here, zeros included, because set_param and get_param copy
    // p.bytes bytes without resizing it.
    p.value.assign(p.bytes, 0);
    const std::size_t values = w.size() - at;
    if (values == 0) {
        if (p.type == param_type_t::float4x4) {  // identity unless given
            const auto id = gpu::matrix_t::identity();
            std::memcpy(p.value.data(), &id, 64);
        }
        return true;
    }
    if (p.type == param_type_t::texture || p.type == param_type_t::texture_cube || p.type == param_type_t::block)
        return why = "no default for " + w[1], false;
    // Each component takes 4 bytes, so a float3 needs 12 / 4 = 3 values and a float4x4 needs 16.
    // Giving some of them is an error, not a partial default.
    if (values != p.bytes / 4) return why = "default of " + p.name + " needs " + std::to_string(p.bytes / 4) + " values", false;
    for (std::size_t i = 0; i < values; ++i) {
        const std::string& v = w[at + i];
        if (p.type == param_type_t::boolean || p.type == param_type_t::integer) {
            std::int32_t n = 0;
            if (v == "true") n = 1;
            else if (v == "false") n = 0;
            else if (auto r = std::from_chars(v.data(), v.data() + v.size(), n); r.ec != std::errc() || r.ptr != v.data() + v.size())
                return why = "bad value \"" + v + "\"", false;
            // A bool is held as a 32-bit 0 or 1, so a default of 5 is stored as 1.
            if (p.type == param_type_t::boolean) n = n != 0;
            std::memcpy(p.value.data() + i * 4, &n, 4);
        } else {
            float f = 0;
            if (!parse_float(v, f)) return why = "bad value \"" + v + "\"", false;
            std::memcpy(p.value.data() + i * 4, &f, 4);
        }
    }
    return true;
}

// Cuts the text into lines, then walks them once, adding to out as it goes. What a line may be
// depends on what out already holds: params and common come before the first technique, a pass
// needs a technique, and states and stages need a pass. On failure error is set and out is left
// half filled.
bool parse(std::string_view text, parsed_t& out, std::string& error) {
    std::vector<std::string_view> lines;
    // The <= lets a text that ends in a newline give one last empty line, which is skipped later.
    // For "a\n" the starts are 0 and 2, then 3 ends the loop.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(at, end - at);
        // Texts with CRLF line ends parse the same as those with LF.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        at = end + 1;
    }
    bool header = false;
    // Turns the index, counted from 0, into a line number counted from 1. It returns false so that
    // a caller can fail in one statement.
    auto fail = [&](std::size_t i, const std::string& why) {
        error = "line " + std::to_string(i + 1) + ": " + why;
        return false;
    };
    // GLSL up to "end <word>"; `i` ends on that line.
    auto block = [&](std::size_t& i, const std::string& word, source_t& src) {
        // Kept so that a missing end is reported at the line that opened the block, not at the end
        // of the text.
        const std::size_t start = i;
        src.first_line = int(i + 2);
        for (++i; i < lines.size(); ++i) {
            // The words are compared, not the raw line, so the end line may be indented.
            if (words_of(lines[i]) == std::vector<std::string>{"end", word}) return true;
            // Blank lines and lines starting with # are copied too. The GLSL needs its directives,
            // and dropping a line would shift the numbers that #line sets up.
            src.text.append(lines[i]).push_back('\n');
        }
        return fail(start, "\"" + word + "\" without \"end " + word + "\""), false;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto w = words_of(lines[i]);
        // Outside the GLSL blocks a # starts a comment. These lines may also stand before the
        // header.
        if (w.empty() || w[0][0] == '#') continue;
        if (!header) {
            if (w.size() != 2 || w[0] != "effect" || w[1] != "1") return fail(i, "not an effect text of version 1");
            header = true;
            continue;
        }
        if (w[0] == "param") {
            // A param applies to the whole effect: its uniform is declared in the stages of every
            // pass.
            if (!out.techniques.empty()) return fail(i, "param after a technique");
            param_t p;
            std::string why;
            if (!parse_param(w, p, why)) return fail(i, why);
            // Names must be unique, since lookups go by name and two equal uniforms would clash in
            // the GLSL.
            for (const auto& q : out.params)
                if (q.name == p.name) return fail(i, "param \"" + p.name + "\" given twice");
            out.params.push_back(std::move(p));
        } else if (w[0] == "common" && w.size() == 1) {
            if (!out.techniques.empty() || !out.common.text.empty()) return fail(i, "common belongs before the techniques, once");
            if (!block(i, "common", out.common)) return false;
        } else if (w[0] == "technique" && w.size() == 2) {
            out.techniques.push_back({w[1], {}});
        } else if (w[0] == "pass" && w.size() == 2) {
            if (out.techniques.empty()) return fail(i, "pass outside a technique");
            out.techniques.back().second.push_back({w[1], {}, {}, {}});
        } else if (w[0] == "state" || w[0] == "vertex" || w[0] == "fragment") {
            if (out.techniques.empty() || out.techniques.back().second.empty()) return fail(i, w[0] + " outside a pass");
            // This reference holds just for the current line; adding a pass later may move the
            // vector's elements.
            parsed_pass_t& pass = out.techniques.back().second.back();
            if (w[0] == "state") {
                if (w.size() != 3) return fail(i, "state needs a name and a value");
                std::uint32_t state = 0, value = 0;
                const auto named = std::find_if(std::begin(state_names), std::end(state_names),
                                                [&](const state_name_t& s) { return w[1] == s.name; });
                // A known name is tried first, then a number, which must be below the count of
                // render states.
                if (named != std::end(state_names)) state = named->state;
                else if (!parse_u32(w[1], state) || state >= gpu::rs::count) return fail(i, "unknown render state \"" + w[1] + "\"");
                if (!parse_u32(w[2], value)) return fail(i, "bad value \"" + w[2] + "\"");
                pass.states.emplace_back(state, value);
            } else {
                // An earlier body is recognised by its text, so a stage block without lines does
                // not count as given; the check after the loop then reports the stage as missing.
                source_t& src = w[0] == "vertex" ? pass.vertex : pass.fragment;
                if (w.size() != 1 || !src.text.empty()) return fail(i, w[0] + " given twice or with words after it");
                if (!block(i, w[0], src)) return false;
            }
        } else {
            return fail(i, "unknown line \"" + std::string(lines[i]) + "\"");
        }
    }
    if (!header) return error = "empty effect text", false;
    if (out.techniques.empty()) return error = "no technique", false;
    // Makes sure that each technique has a pass and each pass has both stages. With the check
    // above, technique 0 and its pass 0 exist in whatever is built from out.
    for (const auto& [name, passes] : out.techniques) {
        if (passes.empty()) return error = "technique " + name + " has no pass", false;
        for (const auto& p : passes)
            if (p.vertex.text.empty() || p.fragment.text.empty())
                return error = "technique " + name + " pass " + p.name + " needs a vertex and a fragment stage", false;
    }
    return true;
}

}  // namespace

// Parses the text and builds the programs of all passes at once, so a GLSL error shows here and
// not while drawing. out is cleared first and set as the last step: after a failure it is null and
// error says why, naming the technique and pass for a program that did not build.
result_t create_effect(gpu::device_t& device, std::string_view text, std::unique_ptr<effect_t>& out,
                       std::string& error) {
    out.reset();
    error.clear();
    if (text.empty()) return error = "empty effect text", gpu::e_invalidarg;
    parsed_t parsed;
    if (!parse(text, parsed, error)) return gpu::e_fail;
    auto e = std::make_unique<effect_t>();
    // The effect keeps the address and uses it in later calls, so the device must outlive the
    // effect.
    e->device_ = &device;
    e->params_ = std::move(parsed.params);
    // One flag per param, at the same index as in params_. They start set, as no program has had
    // the defaults yet.
    e->changed_.assign(e->params_.size(), true);
    const std::string uniforms = uniform_declarations(e->params_);
    for (auto& [name, passes] : parsed.techniques) {
        technique_t t;
        t.name = name;
        for (auto& p : passes) {
            pass_t pass;
            pass.name = p.name;
            pass.states = p.states;
            // The full sources stay in the pass because on_reset_device builds lost programs from
            // them again.
            pass.vertex_source = stage_source(uniforms + vertex_inputs, parsed.common, p.vertex);
            pass.fragment_source = stage_source(uniforms + "out vec4 frag_colour;\n", parsed.common, p.fragment);
            std::string log;
            if (gpu::failed(device.create_program(pass.vertex_source, pass.fragment_source, pass.program, log))) {
                error = "technique " + name + " pass " + p.name + ": " + log;
                return gpu::e_fail;
            }
            t.passes.push_back(std::move(pass));
        }
        e->techniques_.push_back(std::move(t));
    }
    out = std::move(e);
    return gpu::ok;
}

// Gives the index of the first match, or -1. The parser accepts two techniques of one name, and
// then the later one can be reached by index alone.
int effect_t::find_technique(std::string_view name) const {
    for (std::size_t i = 0; i < techniques_.size(); ++i)
        if (techniques_[i].name == name) return int(i);
    return -1;
}

// An index out of range is refused and the current technique stays.
result_t effect_t::set_technique(std::uint32_t index) {
    if (index >= techniques_.size()) return gpu::invalid_call;
    current_ = index;
    return gpu::ok;
}

result_t effect_t::set_technique(std::string_view name) {
    const int i = find_technique(name);
    // The -1 is caught before the cast, which would make it a huge index.
    return i < 0 ? gpu::invalid_call : set_technique(std::uint32_t(i));
}

// Opens the effect and reports how many passes to run. It changes no render state itself: it
// records the present value of each state that the technique's passes set, so that end can put
// them back. A second begin without an end is refused, as it would overwrite that record.
result_t effect_t::begin(std::uint32_t& passes) {
    if (begun_) return gpu::invalid_call;
    const technique_t& t = techniques_[current_];
    saved_states_.clear();
    for (const auto& p : t.passes)
        for (const auto& pass_state : p.states) {
            const std::uint32_t state = pass_state.first;
            // A state set by several passes is saved once.
            if (std::any_of(saved_states_.begin(), saved_states_.end(), [&](auto& s) { return s.first == state; })) continue;
            std::uint32_t old = 0;
            // A state that cannot be read is left out of the record, so end will not touch it.
            if (gpu::failed(device_->get_render_state(state, old))) continue;
            saved_states_.emplace_back(state, old);
        }
    begun_ = true;
    passes = std::uint32_t(t.passes.size());
    return gpu::ok;
}

// Sends params to the program of the current pass. The changed flags are shared by all passes, so
// a clear flag does not tell whether this particular program has the value; begin_pass therefore
// asks for everything, and commit_changes for the changed ones.
void effect_t::send_params(bool all) {
    auto& program = *techniques_[current_].passes[pass_].program;
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (!all && !changed_[i]) continue;
        const param_t& p = params_[i];
        if (p.type == param_type_t::texture || p.type == param_type_t::texture_cube) {
            program.set_texture(p.name, p.texture);
        } else if (p.type == param_type_t::block) {
            // The GLSL array is whole vec4s: the tail past the block is zero.
            std::vector<std::uint8_t> padded(p.value);
            // A block of 20 bytes grows to 32 here, in the copy; the stored value keeps its own
            // size.
            padded.resize((p.bytes + 15) / 16 * 16, 0);
            program.set_uniform(p.name, padded.data(), padded.size());
        } else {
            program.set_uniform(p.name, p.value.data(), p.value.size());  // unused by the code: nothing to send
        }
        changed_[i] = false;
    }
}

// Valid between begin and end, with no other pass open. The states and params go first and the
// program is bound last; if binding fails, the pass does not count as open, and end still restores
// the states.
result_t effect_t::begin_pass(std::uint32_t pass) {
    if (!begun_ || in_pass_) return gpu::invalid_call;
    const technique_t& t = techniques_[current_];
    if (pass >= t.passes.size()) return gpu::invalid_call;
    // Must be set before the two send calls below, which find their program through it.
    pass_ = pass;
    const pass_t& p = t.passes[pass];
    // A state the device refuses does not stop the pass.
    for (const auto& [state, value] : p.states) (void)device_->set_render_state(state, value);
    send_params(true);
    send_fog_colour();
    if (result_t r = device_->set_program(p.program); gpu::failed(r)) return r;
    in_pass_ = true;
    return gpu::ok;
}

// For params changed while a pass is open: without this call they would wait for the next
// begin_pass. The fog colour is read again as well, since it is a render state and has no changed
// flag.
result_t effect_t::commit_changes() {
    if (!in_pass_) return gpu::invalid_call;
    send_params(false);
    send_fog_colour();
    return gpu::ok;
}

// Unpacks the colour from ARGB into red, green, blue, alpha from 0 to 1: 0x80FF0000 gives 1, 0, 0
// and about 0.5. If the state cannot be read, the uniform keeps what it had.
void effect_t::send_fog_colour() {
    std::uint32_t argb = 0;
    if (gpu::failed(device_->get_render_state(gpu::rs::fogcolor, argb))) return;
    const float c[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                        float(argb >> 24) / 255.0f};
    (void)techniques_[current_].passes[pass_].program->set_uniform("fog_colour", c, sizeof c);
}

result_t effect_t::end_pass() {
    if (!in_pass_) return gpu::invalid_call;
    // Cleared before the program is unbound, so the pass is closed even if that call fails.
    in_pass_ = false;
    return device_->set_program(nullptr);
}

// Closes a pass that is still open, then writes the saved states back, undoing what the passes
// set. Failures on the way are ignored, so the effect can be begun again afterwards.
result_t effect_t::end() {
    if (!begun_) return gpu::invalid_call;
    if (in_pass_) (void)end_pass();
    for (auto it = saved_states_.rbegin(); it != saved_states_.rend(); ++it)
        (void)device_->set_render_state(it->first, it->second);
    saved_states_.clear();
    begun_ = false;
    return gpu::ok;
}

// Writing through this pointer does not set the changed flag, so commit_changes would not send the
// new value; the setters here set the flag themselves.
param_t* effect_t::find_param(std::string_view name) {
    for (auto& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

const param_t* effect_t::find_param(std::string_view name) const {
    for (const auto& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

// The one way values other than textures are stored. Type and size must match the param exactly,
// since the copy relies on it, and a mismatch changes nothing. The program sees the value at the
// next begin_pass or commit_changes.
result_t effect_t::set_param(std::string_view name, param_type_t type, const void* data, std::uint32_t bytes) {
    param_t* p = find_param(name);
    if (!p || p->type != type || bytes != p->bytes) return gpu::invalid_call;
    std::memcpy(p->value.data(), data, bytes);
    // p points into params_, so its distance from the start is the index of its flag.
    changed_[std::size_t(p - params_.data())] = true;
    return gpu::ok;
}

// Reads the effect's own copy, so a value comes back even if it has not been sent yet.
result_t effect_t::get_param(std::string_view name, param_type_t type, void* out, std::uint32_t bytes) const {
    const param_t* p = find_param(name);
    if (!p || p->type != type || bytes != p->bytes) return gpu::invalid_call;
    std::memcpy(out, p->value.data(), bytes);
    return gpu::ok;
}

result_t effect_t::set_matrix(std::string_view name, const gpu::matrix_t& value) {
    return set_param(name, param_type_t::float4x4, &value, 64);
}

// The count picks the type: 3 floats fit a float3 of 12 bytes and are refused for a float4.
result_t effect_t::set_vector(std::string_view name, const float* value, std::uint32_t count) {
    if (count < 1 || count > 4) return gpu::invalid_call;
    static constexpr param_type_t types[] = {param_type_t::float1, param_type_t::float2, param_type_t::float3,
                                             param_type_t::float4};
    return set_param(name, types[count - 1], value, count * 4);
}

result_t effect_t::set_float(std::string_view name, float value) { return set_param(name, param_type_t::float1, &value, 4); }

result_t effect_t::set_bool(std::string_view name, bool value) {
    // Widened to 32 bits, because a bool param takes 4 bytes and a C++ bool is usually smaller.
    const std::int32_t v = value ? 1 : 0;
    return set_param(name, param_type_t::boolean, &v, 4);
}

result_t effect_t::set_int(std::string_view name, std::int32_t value) { return set_param(name, param_type_t::integer, &value, 4); }

// Textures are held by shared pointer and not as bytes, so they go round set_param. The effect
// shares ownership until another texture, or null, replaces this one.
result_t effect_t::set_texture(std::string_view name, std::shared_ptr<gpu::texture_t> texture) {
    param_t* p = find_param(name);
    if (!p || (p->type != param_type_t::texture && p->type != param_type_t::texture_cube)) return gpu::invalid_call;
    p->texture = std::move(texture);
    changed_[std::size_t(p - params_.data())] = true;
    return gpu::ok;
}

// Replaces the whole block. bytes is the size given in the text, without the padding added when
// sending.
result_t effect_t::set_value(std::string_view name, const void* data, std::uint32_t bytes) {
    return set_param(name, param_type_t::block, data, bytes);
}

result_t effect_t::get_matrix(std::string_view name, gpu::matrix_t& out) const {
    return get_param(name, param_type_t::float4x4, &out, 64);
}

result_t effect_t::get_vector(std::string_view name, float* out, std::uint32_t count) const {
    if (count < 1 || count > 4) return gpu::invalid_call;
    static constexpr param_type_t types[] = {param_type_t::float1, param_type_t::float2, param_type_t::float3,
                                             param_type_t::float4};
    return get_param(name, types[count - 1], out, count * 4);
}

result_t effect_t::get_float(std::string_view name, float& out) const { return get_param(name, param_type_t::float1, &out, 4); }

result_t effect_t::get_bool(std::string_view name, bool& out) const {
    std::int32_t v = 0;
    const result_t r = get_param(name, param_type_t::boolean, &v, 4);
    // out is left as it was when the param is missing or of another type.
    if (!gpu::failed(r)) out = v != 0;
    return r;
}

result_t effect_t::get_int(std::string_view name, std::int32_t& out) const { return get_param(name, param_type_t::integer, &out, 4); }

result_t effect_t::get_texture(std::string_view name, std::shared_ptr<gpu::texture_t>& out) const {
    const param_t* p = find_param(name);
    if (!p || (p->type != param_type_t::texture && p->type != param_type_t::texture_cube)) return gpu::invalid_call;
    // The caller gets a share in the texture, which then outlives a later set_texture.
    out = p->texture;
    return gpu::ok;
}

result_t effect_t::get_value(std::string_view name, void* out, std::uint32_t bytes) const {
    return get_param(name, param_type_t::block, out, bytes);
}

// Ends an effect caught between begin and end, so no saved states or open pass carry over to the
// reset device.
result_t effect_t::on_lost_device() {
    if (begun_) (void)end();
    return gpu::ok;
}

// Builds again the programs that are missing or lost, from the kept sources. Param values live in
// the effect and survive. The first failure stops the loop and is returned, without the compiler's
// log.
result_t effect_t::on_reset_device() {
    for (auto& t : techniques_)
        for (auto& p : t.passes) {
            if (p.program && !p.program->lost()) continue;
            std::string log;
            if (result_t r = device_->create_program(p.vertex_source, p.fragment_source, p.program, log); gpu::failed(r))
                return r;
        }
    // A new program has none of the values, so all of them are marked to be sent again.
    changed_.assign(params_.size(), true);
    return gpu::ok;
}

}  // namespace platform::effect
