/*
 * Reads and writes the pieces of device state that the guards save and put back. A guard's
 * constructor calls its access object's get and, if that succeeds, set with any new value; its
 * destructor calls set with the saved one. Guards held as members take effect in declaration order
 * and are undone in reverse, without further code. The blend, camera block and shader switch have
 * their own save and restore steps here.
 */
#include "olib/device_guards.h"

namespace orvik::graphic {

namespace gpu = platform::gpu;

namespace detail {

namespace {
// A read without a device fails, so a guard made then stays inert.
template <typename F>
result_t read_with(F&& f) {
    // The device is looked up on each call and not kept, so a restore goes to whatever device
    // exists at that moment.
    gpu::device_t* d = Device();
    return d ? f(*d) : result_fail;
}
template <typename F>
void write_with(F&& f) {
    // With no device left the write is dropped, so a guard may outlive the device; the call's
    // result is discarded.
    if (gpu::device_t* d = Device()) f(*d);
}
}  // namespace

result_t render_state_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_render_state(state, v); });
}
void render_state_access_t::set(value_type v) const {
    write_with([&](gpu::device_t& d) { d.set_render_state(state, v); });
}

result_t sampler_state_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_sampler_state(sampler, state, v); });
}
void sampler_state_access_t::set(value_type v) const {
    write_with([&](gpu::device_t& d) { d.set_sampler_state(sampler, state, v); });
}

result_t texture_stage_state_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_texture_stage_state(stage, state, v); });
}
void texture_stage_state_access_t::set(value_type v) const {
    write_with([&](gpu::device_t& d) { d.set_texture_stage_state(stage, state, v); });
}

result_t fvf_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_fvf(v); });
}
void fvf_access_t::set(value_type v) const {
    write_with([&](gpu::device_t& d) { d.set_fvf(v); });
}

// Stage 0 only. The value is a shared pointer, so the guard's saved copy keeps the old texture
// alive until it is bound again.
result_t texture_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_texture(0, v); });
}
void texture_access_t::set(const value_type& v) const {
    write_with([&](gpu::device_t& d) { d.set_texture(0, v); });
}

// Buffer, offset and stride are read in one call and restored in one, since the offset and stride
// describe that particular buffer.
result_t stream_source_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_stream_source(0, v.buffer, v.offset, v.stride); });
}
void stream_source_access_t::set(const value_type& v) const {
    write_with([&](gpu::device_t& d) { d.set_stream_source(0, v.buffer, v.offset, v.stride); });
}

result_t index_buffer_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_indices(v); });
}
void index_buffer_access_t::set(const value_type& v) const {
    write_with([&](gpu::device_t& d) { d.set_indices(v); });
}

result_t light_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_light(index, v); });
}
void light_access_t::set(const value_type& v) const {
    write_with([&](gpu::device_t& d) { d.set_light(index, v); });
}

result_t light_enable_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_light_enable(index, v); });
}
void light_enable_access_t::set(value_type v) const {
    write_with([&](gpu::device_t& d) { d.light_enable(index, v); });
}

result_t transform_access_t::get(value_type& v) const {
    return read_with([&](gpu::device_t& d) { return d.get_transform(state, v); });
}
void transform_access_t::set(const value_type& v) const {
    switch (state) {
        case transform_view: set_view(v); break;
        case transform_projection: set_projection(v); break;
        case transform_world: SetWorldTransform(v); break;
        // Any other transform has no cache-keeping setter here and goes straight to the device.
        default: write_with([&](gpu::device_t& d) { d.set_transform(state, v); }); break;
    }
}

}  // namespace detail

// --- sampler filter ---

sampler_filter_guard_t::sampler_filter_guard_t(std::uint32_t filter) {
    gpu::device_t* d = Device();
    // Both flags stay false here, so the destructor restores nothing even if a device exists by
    // then.
    if (!d) return;
    min_read_ = !gpu::failed(d->get_sampler_state(0, gpu::samp::minfilter, min_));
    mag_read_ = !gpu::failed(d->get_sampler_state(0, gpu::samp::magfilter, mag_));
    if (min_read_) d->set_sampler_state(0, gpu::samp::minfilter, filter);
    if (mag_read_) d->set_sampler_state(0, gpu::samp::magfilter, filter);
}

sampler_filter_guard_t::~sampler_filter_guard_t() {
    gpu::device_t* d = Device();
    if (!d) return;
    if (mag_read_) d->set_sampler_state(0, gpu::samp::magfilter, mag_);
    if (min_read_) d->set_sampler_state(0, gpu::samp::minfilter, min_);
}

// --- blends ---

blend_ex_guard_t::blend_ex_guard_t(std::optional<int> preset) : captured_(raw_blend_ex_t::capture()) {
    // The capture ran in the initialiser list, so it holds the blend from before the preset.
    if (preset) blend_ex_preset(*preset)->apply();
}

blend_ex_guard_t::~blend_ex_guard_t() { captured_->apply(); }

// The order matters: current_blend is taken before the preset is applied, otherwise the destructor
// would put the preset back.
blend_guard_t::blend_guard_t(int preset) : captured_(current_blend()) { apply_depth_blend_state(preset); }

blend_guard_t::~blend_guard_t() { captured_->apply(); }

// --- camera cache ---

camera_cache_guard_t::camera_cache_guard_t() : saved_(DeviceCache().camera) {}

// Only the cached block is assigned; this sends nothing to the device, whose matrices need a
// transform_guard_t of their own.
camera_cache_guard_t::~camera_cache_guard_t() { DeviceCache().camera = saved_; }

// --- snapshots ---

device_state_snapshot_t::device_state_snapshot_t()
    : fvf_(gpu::fvf::xyzrhw | gpu::fvf::diffuse),
      states_{
          {gpu::rs::cullmode, gpu::cull::ccw},
          {gpu::rs::lighting, 0},
          {gpu::rs::specularenable, 0},
          {gpu::rs::fogenable, 0},
          {gpu::rs::zenable, 0},
          {gpu::rs::zwriteenable, 1},
          {gpu::rs::zfunc, gpu::cmp::lessequal},
          {gpu::rs::depthbias, 0},
          {gpu::rs::slopescaledepthbias, 0},
          {gpu::rs::alphatestenable, 1},
          {gpu::rs::alphafunc, gpu::cmp::greater},
          {gpu::rs::alpharef, 0},
          {gpu::rs::alphablendenable, 1},
      },
      samplers_{
          {0, gpu::samp::minfilter, static_cast<std::uint32_t>(default_draw_filter())},
          {0, gpu::samp::magfilter, static_cast<std::uint32_t>(default_draw_filter())},
          {0, gpu::samp::mipfilter, gpu::texf::none},
          {0, gpu::samp::addressu, gpu::taddress::clamp},
          {0, gpu::samp::addressv, gpu::taddress::clamp},
          {0, gpu::samp::bordercolor, 0},
      },
      stages_{
          {0, gpu::tss::colorop, gpu::top::modulate},
          {0, gpu::tss::colorarg1, gpu::ta::texture},
          {0, gpu::tss::colorarg2, gpu::ta::diffuse},
          {0, gpu::tss::alphaop, gpu::top::modulate},
          {0, gpu::tss::alphaarg1, gpu::ta::texture},
          {0, gpu::tss::alphaarg2, gpu::ta::diffuse},
      },
      blend_(1) {}

// Entries with a value are read and then set; those without are only read, and changes the scene
// makes to them are undone too. The guard type is spelled out because its one-argument constructor
// is explicit, so bare braces would not compile. The alpha test, greater than 0, drops pixels with
// alpha 0 and keeps the rest.
scene_state_snapshot_t::scene_state_snapshot_t()
    : states_{
          render_state_guard_t{gpu::rs::cullmode, gpu::cull::ccw},
          render_state_guard_t{gpu::rs::lighting, 1},
          render_state_guard_t{gpu::rs::ambient},
          render_state_guard_t{gpu::rs::specularenable},
          render_state_guard_t{gpu::rs::zenable, 1},
          render_state_guard_t{gpu::rs::zwriteenable, 1},
          render_state_guard_t{gpu::rs::zfunc, gpu::cmp::lessequal},
          render_state_guard_t{gpu::rs::depthbias, 0},
          render_state_guard_t{gpu::rs::slopescaledepthbias, 0},
          render_state_guard_t{gpu::rs::alphatestenable, 1},
          render_state_guard_t{gpu::rs::alphafunc, gpu::cmp::greater},
          render_state_guard_t{gpu::rs::alpharef, 0},
          render_state_guard_t{gpu::rs::alphablendenable, 1},
          render_state_guard_t{gpu::rs::fogenable},
          render_state_guard_t{gpu::rs::fogvertexmode},
          render_state_guard_t{gpu::rs::fogtablemode},
          render_state_guard_t{gpu::rs::fogcolor},
          render_state_guard_t{gpu::rs::rangefogenable},
          render_state_guard_t{gpu::rs::fogstart},
          render_state_guard_t{gpu::rs::fogend},
      },
      samplers_{
          sampler_state_guard_t{0, gpu::samp::minfilter},
          sampler_state_guard_t{0, gpu::samp::magfilter},
          sampler_state_guard_t{0, gpu::samp::mipfilter, gpu::texf::none},
          sampler_state_guard_t{0, gpu::samp::maxanisotropy},
      } {
    // Runs after the sampler guards have read sampler 0, so they hold the earlier filters. Called
    // sooner, the filters applied here would be saved and restored instead.
    ApplyTextureFilters(0, TextureFilterMin, TextureFilterMag);
}

// --- inverted texture colour ---

auto_invert_texture01_t::auto_invert_texture01_t()
    : stages_{
          {0, gpu::tss::constant, 0xFFFFFFFFu},
          {0, gpu::tss::colorarg1, gpu::ta::constant},
          {0, gpu::tss::colorop, gpu::top::subtract},
          {0, gpu::tss::colorarg2, gpu::ta::texture},
          {0, gpu::tss::alphaarg1, gpu::ta::texture},
          {0, gpu::tss::alphaop, gpu::top::selectarg1},
          {1, gpu::tss::colorarg1, gpu::ta::current},
          {1, gpu::tss::colorop, gpu::top::modulate},
          {1, gpu::tss::colorarg2, gpu::ta::diffuse},
          {1, gpu::tss::alphaarg1, gpu::ta::current},
          {1, gpu::tss::alphaop, gpu::top::modulate},
          {1, gpu::tss::alphaarg2, gpu::ta::diffuse},
          {2, gpu::tss::colorop, gpu::top::disable},
          {2, gpu::tss::alphaop, gpu::top::disable},
      },
      saved_shader_switch_(ShaderSwitch) {
    // Texture stage states act only in the fixed-function pipeline, so shaders must be off. Stage
    // 0 subtracts the texture from white, stage 1 multiplies by the vertex colour and stage 2 ends
    // the chain: a texture channel of 0.25 with a vertex channel of 0.5 gives (1 - 0.25) * 0.5 =
    // 0.375. The old switch value was saved in the initialiser list.
    ShaderSwitch = 0;
}

// The switch returns first; the stage guards then restore their states from the last to the first
// as members are destroyed.
auto_invert_texture01_t::~auto_invert_texture01_t() { ShaderSwitch = saved_shader_switch_; }

}  // namespace orvik::graphic

WorldTransformSaver::WorldTransformSaver() : guard_(orvik::graphic::transform_world) {
    // If the read failed the matrix is left alone, since nothing would put it back. No destructor
    // is needed: the guard's own restores the matrix through SetWorldTransform.
    if (guard_.read()) orvik::graphic::SetWorldTransform(*orvik::graphic::default_world_transform());
}
