// Device-state guards: each reads one piece of device state when made and,
// only when the read succeeded, sets the new value it was given and writes
// the value it read back when destroyed. A failed read leaves a guard inert.
// Failures of the writes are ignored. Guards nest (an inner one restores what
// the outer one set) and are neither copied nor moved. Two snapshots bundle
// guards for 2D drawing and for the 3D scene and restore in reverse order.
// Drawing thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "olib/graphic_state.h"
#include "olib/pre_shared.h"

namespace orvik::graphic {

// The common shape: Access::get(value&) -> result, Access::set(value).
template <typename Access>
class state_guard_t : noncopyable {
public:
    using value_type = typename Access::value_type;

    ~state_guard_t() {
        if (read_) access_.set(saved_);
    }
    bool read() const noexcept { return read_; }
    const value_type& saved() const noexcept { return saved_; }

protected:
    explicit state_guard_t(Access access) : access_(access) { read_ = !platform::gpu::failed(access_.get(saved_)); }
    state_guard_t(Access access, const value_type& value) : state_guard_t(access) {
        if (read_) access_.set(value);
    }

private:
    Access access_;
    value_type saved_{};
    bool read_ = false;
};

namespace detail {
struct render_state_access_t {
    using value_type = std::uint32_t;
    std::uint32_t state;
    result_t get(value_type& v) const;
    void set(value_type v) const;
};
struct sampler_state_access_t {
    using value_type = std::uint32_t;
    std::uint32_t sampler, state;
    result_t get(value_type& v) const;
    void set(value_type v) const;
};
struct texture_stage_state_access_t {
    using value_type = std::uint32_t;
    std::uint32_t stage, state;
    result_t get(value_type& v) const;
    void set(value_type v) const;
};
struct fvf_access_t {
    using value_type = std::uint32_t;
    result_t get(value_type& v) const;
    void set(value_type v) const;
};
struct texture_access_t {
    using value_type = std::shared_ptr<platform::gpu::texture_t>;
    result_t get(value_type& v) const;
    void set(const value_type& v) const;
};
struct stream_source_t {
    std::shared_ptr<platform::gpu::vertex_buffer_t> buffer;
    std::uint32_t offset = 0, stride = 0;
};
struct stream_source_access_t {
    using value_type = stream_source_t;
    result_t get(value_type& v) const;
    void set(const value_type& v) const;
};
struct index_buffer_access_t {
    using value_type = std::shared_ptr<platform::gpu::index_buffer_t>;
    result_t get(value_type& v) const;
    void set(const value_type& v) const;
};
struct light_access_t {
    using value_type = light_t;
    std::uint32_t index;
    result_t get(value_type& v) const;
    void set(const value_type& v) const;
};
struct light_enable_access_t {
    using value_type = bool;
    std::uint32_t index;
    result_t get(value_type& v) const;
    void set(value_type v) const;
};
// Restores through the cache-keeping setters (view 2, projection 3, world
// 256), so the device owner's copy follows.
struct transform_access_t {
    using value_type = matrix_t;
    std::uint32_t state;
    result_t get(value_type& v) const;
    void set(const value_type& v) const;
};
}  // namespace detail

class render_state_guard_t : public state_guard_t<detail::render_state_access_t> {
public:
    // Reads only.
    explicit render_state_guard_t(std::uint32_t state) : state_guard_t({state}) {}
    render_state_guard_t(std::uint32_t state, std::uint32_t value) : state_guard_t({state}, value) {}
};

class sampler_state_guard_t : public state_guard_t<detail::sampler_state_access_t> {
public:
    sampler_state_guard_t(std::uint32_t sampler, std::uint32_t state) : state_guard_t({sampler, state}) {}
    sampler_state_guard_t(std::uint32_t sampler, std::uint32_t state, std::uint32_t value)
        : state_guard_t({sampler, state}, value) {}
};

class texture_stage_state_guard_t : public state_guard_t<detail::texture_stage_state_access_t> {
public:
    texture_stage_state_guard_t(std::uint32_t stage, std::uint32_t state) : state_guard_t({stage, state}) {}
    texture_stage_state_guard_t(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
        : state_guard_t({stage, state}, value) {}
};

// Asks a guard to read only: whatever is set meanwhile, the value read
// comes back at the end.
struct keep_t {};
inline constexpr keep_t keep{};

class fvf_guard_t : public state_guard_t<detail::fvf_access_t> {
public:
    explicit fvf_guard_t(std::uint32_t format) : state_guard_t({}, format) {}
    explicit fvf_guard_t(keep_t) : state_guard_t(detail::fvf_access_t{}) {}
};

// Texture of stage 0, set to none (or only kept).
class texture_guard_t : public state_guard_t<detail::texture_access_t> {
public:
    texture_guard_t() : state_guard_t({}, nullptr) {}
    explicit texture_guard_t(keep_t) : state_guard_t(detail::texture_access_t{}) {}
};

// Stream 0, set to no buffer.
class stream_source_guard_t : public state_guard_t<detail::stream_source_access_t> {
public:
    stream_source_guard_t() : state_guard_t({}, detail::stream_source_t{}) {}
};

// The index buffer, set to none.
class index_buffer_guard_t : public state_guard_t<detail::index_buffer_access_t> {
public:
    index_buffer_guard_t() : state_guard_t({}, nullptr) {}
};

// Read only: the light and its enable flag come back when the guard ends.
class light_guard_t : public state_guard_t<detail::light_access_t> {
public:
    explicit light_guard_t(std::uint32_t index = 0) : state_guard_t({index}) {}
};
class light_enable_guard_t : public state_guard_t<detail::light_enable_access_t> {
public:
    explicit light_enable_guard_t(std::uint32_t index = 0) : state_guard_t({index}) {}
};

// Read only; the caller sets the new matrix (set_view, set_projection,
// SetWorldTransform) when read() is true. The restore keeps the device
// owner's cached copy equal.
class transform_guard_t : public state_guard_t<detail::transform_access_t> {
public:
    explicit transform_guard_t(std::uint32_t state) : state_guard_t({state}) {}
};

// Sampler 0's minification and magnification filters, each read and set on
// its own; magnification is restored first.
class sampler_filter_guard_t : noncopyable {
public:
    explicit sampler_filter_guard_t(std::uint32_t filter);
    ~sampler_filter_guard_t();

private:
    std::uint32_t min_ = 0, mag_ = 0;
    bool min_read_ = false, mag_read_ = false;
};

// The extended blend, captured (always succeeds); a preset is applied when
// given; the captured record is applied again at the end.
class blend_ex_guard_t : noncopyable {
public:
    explicit blend_ex_guard_t(std::optional<int> preset = std::nullopt);
    ~blend_ex_guard_t();
    const raw_blend_ex_t& captured() const noexcept { return *captured_; }

private:
    std::shared_ptr<const raw_blend_ex_t> captured_;
};

// The plain blend, captured; the preset of the index is applied.
class blend_guard_t : noncopyable {
public:
    explicit blend_guard_t(int preset);
    ~blend_guard_t();
    const raw_blend_t& captured() const noexcept { return *captured_; }

private:
    std::shared_ptr<const raw_blend_t> captured_;
};

// The device owner's cached camera block, copied back whole at the end.
class camera_cache_guard_t : noncopyable {
public:
    camera_cache_guard_t();
    ~camera_cache_guard_t();

private:
    camera_block_t saved_;
};

// The state of 2D drawing: pre-transformed coloured vertices, no texture,
// stream or indices, stage 0 modulating the texture by the vertex colour,
// no culling, lighting, fog or depth test, alpha test and blending on,
// clamped point or linear sampling, extended preset 1.
class device_state_snapshot_t : noncopyable {
public:
    device_state_snapshot_t();

private:
    fvf_guard_t fvf_;
    texture_guard_t texture_;
    stream_source_guard_t stream_;
    index_buffer_guard_t indices_;
    render_state_guard_t states_[13];
    sampler_state_guard_t samplers_[6];
    // Stage 0 modulates the texture by the vertex colour, so an untextured
    // shape takes its colour and alpha from its vertices.
    texture_stage_state_guard_t stages_[6];
    blend_ex_guard_t blend_;
};

// The state of the 3D scene. The fog, ambient, specular, filter and
// anisotropy states are only read, so the scene may change them freely;
// after the guards the user's texture filters are applied to sampler 0.
class scene_state_snapshot_t : noncopyable {
public:
    scene_state_snapshot_t();

private:
    texture_guard_t texture_;
    stream_source_guard_t stream_;
    index_buffer_guard_t indices_;
    render_state_guard_t states_[20];
    sampler_state_guard_t samplers_[4];
    blend_ex_guard_t blend_;
    light_guard_t light_;
    light_enable_guard_t light_enable_;
};

// While it lives, texture stages 0 to 2 give white minus the colour of
// texture 0 (with its alpha), times the vertex colour, and shaders are off.
class auto_invert_texture01_t : noncopyable {
public:
    auto_invert_texture01_t();
    ~auto_invert_texture01_t();

private:
    texture_stage_state_guard_t stages_[14];
    std::int32_t saved_shader_switch_;
};

}  // namespace orvik::graphic

// Saves the device world transform and sets the default world matrix
// (keeping the device owner's copy); the saved matrix comes back at the end.
class WorldTransformSaver : orvik::noncopyable {
public:
    WorldTransformSaver();

private:
    orvik::graphic::transform_guard_t guard_;
};
