// The shadow copy of the device state: every set is kept, every get answers
// from it, and a change marks what OpenGL must be told before the next draw.
// A set that changes nothing costs a comparison.
#include <cstring>

#include "platform/gpu_internal.h"

namespace platform::gpu {

using detail::core_t;

namespace {

// Each render state is kept as a 32-bit integer, so a float is stored by its bit pattern, not
// converted: 1.0f becomes 0x3f800000, not 1. The memcpy does this without breaking the aliasing
// rules.
std::uint32_t float_bits(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Both ends belong to the range. A state inside it is used unchanged as the key into the worlds
// map, while texture transforms are turned into an array index by subtracting ts::texture0.
bool is_world(std::uint32_t state) { return state >= ts::world && state <= ts::world_last; }
bool is_texture_transform(std::uint32_t state) { return state >= ts::texture0 && state <= ts::texture7; }

}  // namespace

namespace detail {

// Writes the shadow directly instead of through the setters, so nothing is compared, flushed or
// deferred on the way. It reads params, caps, back_buffer and auto_depth, which must therefore
// hold their final values before the call.
void core_t::set_default_state() {
    shadow_t& s = state;
    std::memset(s.render, 0, sizeof s.render);
    auto& r = s.render;
    r[rs::zenable] = params.enable_auto_depth_stencil ? zb::true_ : zb::false_;
    r[rs::fillmode] = fill::solid;
    r[rs::shademode] = shade::gouraud;
    r[rs::zwriteenable] = 1;
    r[rs::lastpixel] = 1;
    r[rs::srcblend] = blend::one;
    r[rs::destblend] = blend::zero;
    r[rs::cullmode] = cull::ccw;
    r[rs::zfunc] = cmp::lessequal;
    r[rs::alphafunc] = cmp::always;
    r[rs::fogend] = float_bits(1.0f);
    r[rs::fogdensity] = float_bits(1.0f);
    r[rs::stencilfail] = r[rs::stencilzfail] = r[rs::stencilpass] = stencilop::keep;
    r[rs::stencilfunc] = cmp::always;
    r[rs::stencilmask] = r[rs::stencilwritemask] = 0xffffffffu;
    r[rs::texturefactor] = 0xffffffffu;
    r[rs::clipping] = 1;
    r[rs::lighting] = 1;
    r[rs::colorvertex] = 1;
    r[rs::localviewer] = 1;
    r[rs::diffusematerialsource] = mcs::color1;
    r[rs::specularmaterialsource] = mcs::color2;
    r[rs::pointsize] = float_bits(1.0f);
    r[rs::pointsize_min] = float_bits(1.0f);
    r[rs::pointscale_a] = float_bits(1.0f);
    r[rs::multisampleantialias] = 1;
    r[rs::multisamplemask] = 0xffffffffu;
    r[rs::debugmonitortoken] = 0xbaadcafeu;
    r[rs::pointsize_max] = float_bits(caps.max_point_size);
    r[rs::colorwriteenable] = r[rs::colorwriteenable1] = r[rs::colorwriteenable2] = r[rs::colorwriteenable3] = 0xf;
    r[rs::blendop] = r[rs::blendopalpha] = blendop::add;
    r[rs::positiondegree] = 3;  // cubic
    r[rs::normaldegree] = 1;    // linear
    r[178] = r[179] = float_bits(1.0f);  // minimum and maximum tessellation level
    r[rs::ccw_stencilfail] = r[rs::ccw_stencilzfail] = r[rs::ccw_stencilpass] = stencilop::keep;
    r[rs::ccw_stencilfunc] = cmp::always;
    r[rs::blendfactor] = 0xffffffffu;
    r[rs::srcblendalpha] = blend::one;
    r[rs::destblendalpha] = blend::zero;
    for (std::uint32_t i = 0; i < tss::stages; ++i) {
        auto& t = s.stage[i];
        std::memset(t, 0, sizeof t);
        // Only stage 0 starts active: it multiplies texture by current for colour and takes the
        // texture's alpha. The later stages start disabled, and each stage i reads texture
        // coordinate set i.
        t[tss::colorop] = i == 0 ? top::modulate : top::disable;
        t[tss::alphaop] = i == 0 ? top::selectarg1 : top::disable;
        t[tss::colorarg1] = t[tss::alphaarg1] = ta::texture;
        t[tss::colorarg2] = t[tss::alphaarg2] = ta::current;
        t[tss::colorarg0] = t[tss::alphaarg0] = t[tss::resultarg] = ta::current;
        t[tss::texcoordindex] = i;
    }
    for (auto& smp : s.sampler) {
        std::memset(smp, 0, sizeof smp);
        smp[samp::addressu] = smp[samp::addressv] = smp[samp::addressw] = taddress::wrap;
        smp[samp::magfilter] = smp[samp::minfilter] = texf::point;
        smp[samp::mipfilter] = texf::none;
        smp[samp::maxanisotropy] = 1;
    }
    s.view = s.projection = matrix_t::identity();
    for (auto& t : s.texture) t = matrix_t::identity();
    // An empty map stands for identity in every world matrix, because get_transform and
    // set_transform treat an absent key as identity.
    s.worlds.clear();
    for (auto& t : s.textures) t.reset();
    s.lights.clear();
    s.material = material_t{};
    std::memset(s.clip_planes, 0, sizeof s.clip_planes);
    s.fvf = 0;
    s.declaration.reset();
    s.stream.reset();
    s.stream_offset = s.stream_stride = 0;
    s.indices.reset();
    for (auto& t : s.render_targets) t.reset();
    // The target and depth buffer are put back before the viewport and scissor, which are sized to
    // the whole back buffer.
    s.render_targets[0] = back_buffer;
    s.depth_stencil = params.enable_auto_depth_stencil ? auto_depth : nullptr;
    const surface_desc_t bb = back_buffer ? back_buffer->desc() : surface_desc_t{};
    s.viewport = {0, 0, bb.width, bb.height, 0.0f, 1.0f};
    s.scissor = {0, 0, std::int32_t(bb.width), std::int32_t(bb.height)};
    // The values above were written without the setters' dirty marks, so everything is marked
    // here. 0xffff sets bits 0 to 15, one for each sampler index, in the same form as the 1u <<
    // sampler used by set_sampler_state.
    key_dirty = constants_dirty = gl_state_dirty = target_dirty = true;
    sampler_dirty = 0xffff;
    // The recorded old values are forgotten, so swap_deferred can no longer bring back the state
    // from before the reset.
    deferred_count = 0;
}

namespace {

// Gives a reference into the shadow, so callers can both read the slot and swap it. The unit is
// ignored for render states. The indices are not checked here; the device setters refuse values
// out of range before a record is made.
std::uint32_t& slot_of(shadow_t& s, const deferred_state_t& d) {
    switch (d.kind) {
    case deferred_state_t::render: return s.render[d.index];
    case deferred_state_t::stage: return s.stage[d.unit][d.index];
    case deferred_state_t::sampler: break;
    }
    return s.sampler[d.unit][d.index];
}

}  // namespace

// Lets a state change while draws are still gathered, by recording the value those draws were made
// under. It must run before the new value is written, since it reads the old one from the shadow.
// For example, with draws gathered, a state going 1, 2, 3 is recorded once, with 1; if it then
// returns to 1, settle_deferred drops the record and the batch has lost nothing.
void core_t::defer_change(deferred_state_t::kind_t kind, std::uint32_t unit, std::uint32_t index) {
    if (batch.empty()) return;
    // The unit and index are narrowed to the record's field types first, so the search below
    // compares like with like.
    const deferred_state_t wanted{kind, std::uint8_t(unit), std::uint16_t(index), 0};
    for (std::size_t i = 0; i < deferred_count; ++i) {
        const deferred_state_t& d = deferred[i];
        if (d.kind == kind && d.unit == wanted.unit && d.index == wanted.index) return;  // the first value stands
    }
    // When the list is full, records whose state has returned to its old value are thrown out
    // first. Only if that frees no place are the gathered draws sent, and then the old value no
    // longer needs recording.
    if (deferred_count == deferred.size()) {
        settle_deferred();
        if (deferred_count == deferred.size()) {
            flush();
            return;
        }
    }
    deferred[deferred_count] = wanted;
    deferred[deferred_count].value = slot_of(state, wanted);
    ++deferred_count;
}

// Keeps only the records whose state now differs from the recorded value, and returns true if none
// is left, meaning the shadow matches what the gathered draws expect. Records are packed in place:
// kept never passes i, so no unread record is overwritten. With three records of which the second
// has reverted, the first and third remain and the result is false.
bool core_t::settle_deferred() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < deferred_count; ++i)
        if (slot_of(state, deferred[i]) != deferred[i].value) deferred[kept++] = deferred[i];
    deferred_count = kept;
    return kept == 0;
}

// Exchanges the current values with the recorded ones, so one call brings back the state the
// gathered draws were made under and a second call restores the newer state. The order of the
// records does not matter, because defer_change never lists the same slot twice. The dirty marks
// are needed because the shadow changes here without passing through a setter.
void core_t::swap_deferred() {
    for (std::size_t i = 0; i < deferred_count; ++i) {
        deferred_state_t& d = deferred[i];
        std::swap(slot_of(state, d), d.value);
        if (d.kind == deferred_state_t::sampler) sampler_dirty |= 1u << d.unit;
        else key_dirty = constants_dirty = gl_state_dirty = true;
    }
}

}  // namespace detail

// Render states are not sorted by what they affect: a real change marks the key, the constants and
// the GL state together. The old value must go to defer_change before it is overwritten.
result_t device_t::set_render_state(std::uint32_t state, std::uint32_t value) {
    if (state >= rs::count) return invalid_call;
    auto& c = *core_;
    if (c.state.render[state] == value) return ok;
    c.defer_change(detail::deferred_state_t::render, 0, state);
    c.state.render[state] = value;
    c.key_dirty = c.constants_dirty = c.gl_state_dirty = true;
    return ok;
}

result_t device_t::get_render_state(std::uint32_t state, std::uint32_t& value) const {
    // The range test comes first, so get_fails is asked only about states that exist. On failure
    // the caller's value is left untouched, as in the other getters here.
    if (state >= rs::count || core_->get_fails(get_kind_t::render_state, state, 0)) return invalid_call;
    value = core_->state.render[state];
    return ok;
}

result_t device_t::set_texture_stage_state(std::uint32_t stage, std::uint32_t state, std::uint32_t value) {
    if (stage >= tss::stages || state >= tss::count) return invalid_call;
    auto& c = *core_;
    if (c.state.stage[stage][state] == value) return ok;
    c.defer_change(detail::deferred_state_t::stage, stage, state);
    c.state.stage[stage][state] = value;
    c.key_dirty = true;
    // The stage constant is a value as well as part of the stage setup, so it marks the constants
    // too; the other stage states mark only the key.
    if (state == tss::constant) c.constants_dirty = true;
    return ok;
}

result_t device_t::get_texture_stage_state(std::uint32_t stage, std::uint32_t state, std::uint32_t& value) const {
    if (stage >= tss::stages || state >= tss::count || core_->get_fails(get_kind_t::texture_stage_state, stage, state))
        return invalid_call;
    value = core_->state.stage[stage][state];
    return ok;
}

result_t device_t::set_sampler_state(std::uint32_t sampler, std::uint32_t state, std::uint32_t value) {
    if (sampler >= samp::samplers || state >= samp::count) return invalid_call;
    auto& c = *core_;
    if (c.state.sampler[sampler][state] == value) return ok;
    c.defer_change(detail::deferred_state_t::sampler, sampler, state);
    c.state.sampler[sampler][state] = value;
    // Only this sampler's bit is set, so changing sampler 3 adds 0x8 and leaves the other
    // samplers' marks alone.
    c.sampler_dirty |= 1u << sampler;
    return ok;
}

result_t device_t::get_sampler_state(std::uint32_t sampler, std::uint32_t state, std::uint32_t& value) const {
    if (sampler >= samp::samplers || state >= samp::count || core_->get_fails(get_kind_t::sampler_state, sampler, state))
        return invalid_call;
    value = core_->state.sampler[sampler][state];
    return ok;
}

// Matrices are not among the kinds that can be deferred, so a real change sends the gathered draws
// first, while the old matrix still stands. A null target after the chain means a world matrix,
// which lives in the map instead of a fixed field.
result_t device_t::set_transform(std::uint32_t state, const matrix_t& matrix) {
    auto& c = *core_;
    matrix_t* target = nullptr;
    if (state == ts::view) target = &c.state.view;
    else if (state == ts::projection) target = &c.state.projection;
    else if (is_texture_transform(state)) target = &c.state.texture[state - ts::texture0];
    else if (!is_world(state)) return invalid_call;
    if (target && *target == matrix) return ok;
    if (!target) {
        auto it = c.state.worlds.find(state);
        // A world matrix that was never set counts as identity, so setting identity on it changes
        // nothing, adds no map entry and does not end the batch.
        const bool same = it != c.state.worlds.end() ? it->second == matrix : matrix == matrix_t::identity();
        if (same) return ok;
        c.flush();
        c.state.worlds[state] = matrix;
    } else {
        c.flush();
        *target = matrix;
    }
    c.constants_dirty = true;
    return ok;
}

result_t device_t::get_transform(std::uint32_t state, matrix_t& out) const {
    const auto& c = *core_;
    if (c.get_fails(get_kind_t::transform, state, 0)) return invalid_call;
    if (state == ts::view) out = c.state.view;
    else if (state == ts::projection) out = c.state.projection;
    else if (is_texture_transform(state)) out = c.state.texture[state - ts::texture0];
    else if (is_world(state)) {
        auto it = c.state.worlds.find(state);
        // A world matrix that was never set answers identity and succeeds, unlike a light that was
        // never set, which get_light refuses.
        out = it != c.state.worlds.end() ? it->second : matrix_t::identity();
    } else {
        return invalid_call;
    }
    return ok;
}

// A null texture is accepted and clears the stage. One from the systemmem or scratch pool is
// refused before anything is flushed or changed.
result_t device_t::set_texture(std::uint32_t stage, const std::shared_ptr<texture_t>& texture) {
    if (stage >= samp::samplers) return invalid_call;
    auto& c = *core_;
    if (texture && (texture->pool() == pool::systemmem || texture->pool() == pool::scratch)) return invalid_call;
    auto& slot = c.state.textures[stage];
    if (slot == texture) return ok;
    c.flush();
    // The key depends on whether a stage has a texture and whether it is a cube, not on which
    // texture it is. Replacing one flat texture with another therefore leaves the key alone. This
    // must be worked out before the slot is overwritten.
    const bool kind_changed = !slot || !texture || slot->is_cube() != texture->is_cube();
    slot = texture;
    if (kind_changed) c.key_dirty = true;
    return ok;
}

result_t device_t::get_texture(std::uint32_t stage, std::shared_ptr<texture_t>& out) const {
    if (stage >= samp::samplers || core_->get_fails(get_kind_t::texture, stage, 0)) return invalid_call;
    out = core_->state.textures[stage];
    return ok;
}

result_t device_t::set_light(std::uint32_t index, const light_t& light) {
    if (light.type < light_type::point || light.type > light_type::directional) return invalid_call;
    // The range is tested only for lights that have a position; a directional light may carry a
    // negative one.
    if (light.type != light_type::directional && light.range < 0) return invalid_call;
    auto& c = *core_;
    auto it = c.state.lights.find(index);
    // The comparison is by bytes, so two lights that are equal in value but differ in bytes, such
    // as 0.0f against -0.0f, cost an extra flush but never lose a change.
    if (it != c.state.lights.end() && std::memcmp(&it->second.light, &light, sizeof light) == 0) return ok;
    c.flush();
    // The map's operator makes the slot if it is absent. Only the light part is assigned, so a
    // light that was enabled stays enabled when its values are replaced.
    c.state.lights[index].light = light;
    c.constants_dirty = true;
    c.key_dirty = true;
    return ok;
}

result_t device_t::get_light(std::uint32_t index, light_t& out) const {
    const auto& c = *core_;
    if (c.get_fails(get_kind_t::light, index, 0)) return invalid_call;
    auto it = c.state.lights.find(index);
    if (it == c.state.lights.end()) return invalid_call;
    out = it->second.light;
    return ok;
}

// The early return needs an existing slot, so disabling a light that was never set also creates
// it, and get_light succeeds afterwards. The iterator is used again after the flush, so flush must
// not remove entries from the light map.
result_t device_t::light_enable(std::uint32_t index, bool enable) {
    auto& c = *core_;
    auto it = c.state.lights.find(index);
    if (it != c.state.lights.end() && it->second.enabled == enable) return ok;
    c.flush();
    if (it == c.state.lights.end()) {
        // Enabling a light never set gives the default white light along +z.
        detail::light_slot_t slot;
        slot.light.type = light_type::directional;
        slot.light.diffuse = {1, 1, 1, 0};
        slot.light.direction = {0, 0, 1};
        it = c.state.lights.emplace(index, slot).first;
    }
    it->second.enabled = enable;
    c.key_dirty = c.constants_dirty = true;
    return ok;
}

result_t device_t::get_light_enable(std::uint32_t index, bool& out) const {
    const auto& c = *core_;
    if (c.get_fails(get_kind_t::light_enable, index, 0)) return invalid_call;
    auto it = c.state.lights.find(index);
    if (it == c.state.lights.end()) return invalid_call;
    out = it->second.enabled;
    return ok;
}

result_t device_t::set_material(const material_t& material) {
    auto& c = *core_;
    // Compared by bytes, as for lights: a needless difference costs a flush, and a real one is
    // never missed.
    if (std::memcmp(&c.state.material, &material, sizeof material) == 0) return ok;
    c.flush();
    c.state.material = material;
    c.constants_dirty = true;
    return ok;
}

result_t device_t::get_material(material_t& out) const {
    if (core_->get_fails(get_kind_t::material, 0, 0)) return invalid_call;
    out = core_->state.material;
    return ok;
}

result_t device_t::set_clip_plane(std::uint32_t index, const float plane[4]) {
    // There are eight planes, 0 to 7, each of four floats; the caller's array must hold all four.
    if (index >= 8 || !plane) return invalid_call;
    auto& c = *core_;
    if (std::memcmp(c.state.clip_planes[index], plane, sizeof(float) * 4) == 0) return ok;
    c.flush();
    std::memcpy(c.state.clip_planes[index], plane, sizeof(float) * 4);
    c.constants_dirty = true;
    return ok;
}

result_t device_t::get_clip_plane(std::uint32_t index, float plane[4]) const {
    if (index >= 8 || !plane || core_->get_fails(get_kind_t::clip_plane, index, 0)) return invalid_call;
    std::memcpy(plane, core_->state.clip_planes[index], sizeof(float) * 4);
    return ok;
}

result_t device_t::set_fvf(std::uint32_t fvf) {
    auto& c = *core_;
    if (fvf != 0 && !detail::layout_of(fvf).valid) return invalid_call;
    // Setting the same code is a no-op only if no declaration is bound. Otherwise the call still
    // has work to do, because a vertex format replaces the declaration. Zero passes without a
    // layout check.
    if (c.state.fvf == fvf && !c.state.declaration) return ok;
    c.flush();
    c.state.fvf = fvf;
    c.state.declaration.reset();
    c.key_dirty = true;
    return ok;
}

result_t device_t::get_fvf(std::uint32_t& out) const {
    if (core_->get_fails(get_kind_t::fvf, 0, 0)) return invalid_call;
    out = core_->state.fvf;
    return ok;
}

// The stream and the indices are read at draw time: gathered draws copy
// their vertices, so changing them does not end a batch.
result_t device_t::set_stream_source(std::uint32_t stream, const std::shared_ptr<vertex_buffer_t>& buffer,
                                     std::uint32_t offset, std::uint32_t stride) {
    if (stream != 0) return invalid_call;  // the game draws from one stream
    auto& s = core_->state;
    // A null buffer is stored like any other, and the offset and stride are not checked against
    // the buffer's size here.
    s.stream = buffer;
    s.stream_offset = offset;
    s.stream_stride = stride;
    return ok;
}

result_t device_t::get_stream_source(std::uint32_t stream, std::shared_ptr<vertex_buffer_t>& buffer,
                                     std::uint32_t& offset, std::uint32_t& stride) const {
    if (stream != 0 || core_->get_fails(get_kind_t::stream_source, stream, 0)) return invalid_call;
    const auto& s = core_->state;
    buffer = s.stream;
    offset = s.stream_offset;
    stride = s.stream_stride;
    return ok;
}

result_t device_t::set_indices(const std::shared_ptr<index_buffer_t>& buffer) {
    core_->state.indices = buffer;
    return ok;
}

result_t device_t::get_indices(std::shared_ptr<index_buffer_t>& out) const {
    if (core_->get_fails(get_kind_t::indices, 0, 0)) return invalid_call;
    out = core_->state.indices;
    return ok;
}

result_t device_t::set_viewport(const viewport_t& viewport) {
    auto& c = *core_;
    const auto& rt = c.state.render_targets[0];
    const surface_desc_t d = rt ? rt->desc() : surface_desc_t{};
    // The viewport must lie wholly inside render target 0 and must not be empty. The sums are made
    // in 64 bits because they could wrap in 32: x = 4294967295 with width 2 would come to 1 and
    // pass.
    if (std::uint64_t(viewport.x) + viewport.width > d.width || std::uint64_t(viewport.y) + viewport.height > d.height ||
        viewport.width == 0 || viewport.height == 0)
        return invalid_call;
    if (c.state.viewport == viewport) return ok;
    c.flush();
    c.state.viewport = viewport;
    // The viewport feeds the constants as well as the GL state, while the scissor rectangle marks
    // only the latter.
    c.constants_dirty = c.gl_state_dirty = true;
    return ok;
}

result_t device_t::get_viewport(viewport_t& out) const {
    if (core_->get_fails(get_kind_t::viewport, 0, 0)) return invalid_call;
    out = core_->state.viewport;
    return ok;
}

result_t device_t::set_scissor_rect(const rect_t& rect) {
    // Only inverted rectangles are refused. An empty one, with right equal to left, is accepted,
    // and the rectangle is not compared with the target's size.
    if (rect.right < rect.left || rect.bottom < rect.top) return invalid_call;
    auto& c = *core_;
    if (c.state.scissor == rect) return ok;
    c.flush();
    c.state.scissor = rect;
    c.gl_state_dirty = true;
    return ok;
}

result_t device_t::get_scissor_rect(rect_t& out) const {
    if (core_->get_fails(get_kind_t::scissor_rect, 0, 0)) return invalid_call;
    out = core_->state.scissor;
    return ok;
}

void device_t::set_get_failure(get_failure_t fail) { core_->get_failure = std::move(fail); }
void device_t::set_format_refusal(format_refusal_t refuse) { core_->format_refusal = std::move(refuse); }

}  // namespace platform::gpu
