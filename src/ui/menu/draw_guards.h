// The device state the menu toolkit draws in: the fixed 2D state of the
// registry's draw, the states of the stencil layers and of the balloon, and
// the clip guard menus use to keep their content inside a rectangle. Every
// guard reads its state first and writes back only what it read; a bundle
// restores in the reverse order of its making. Main thread only.
#pragma once

#include <cstdint>

#include "olib/device_guards.h"
#include "platform/gpu.h"

namespace menu2 {

using orvik::graphic::render_state_guard_t;
using orvik::graphic::sampler_state_guard_t;

// The registry's 2D drawing: culling 3, no lighting, depth on but always
// passing and unwritten, source-alpha blending, no alpha test, scissor or
// stencil, wrapped point sampling, no stream or indices; texture stage 0
// and the vertex format are only kept.
class C2DDrawState : orvik::noncopyable {
public:
    C2DDrawState();

private:
    render_state_guard_t states_[21];
    sampler_state_guard_t samplers_[2];
    orvik::graphic::sampler_filter_guard_t filter_;
    orvik::graphic::stream_source_guard_t stream_;
    orvik::graphic::index_buffer_guard_t indices_;
    orvik::graphic::texture_guard_t texture_;
    orvik::graphic::fvf_guard_t fvf_;
};

// The stencil layers' write pass: alpha above 0 only, the depth test always
// failing so only the stencil buffer takes the reference. The colour pass
// changes the depth function and stencil operations under these guards.
class CStencilLayerState : orvik::noncopyable {
public:
    CStencilLayerState();

private:
    render_state_guard_t states_[14];
};

// The balloon over everything: no depth test, alpha above 0, point sampling.
class CBalloonDrawState : orvik::noncopyable {
public:
    CBalloonDrawState();

private:
    render_state_guard_t states_[6];
    orvik::graphic::sampler_filter_guard_t filter_;
};

// Clips a menu's drawing to a rectangle: by the scissor test when the
// device has one and its state could be read, else by a viewport over the
// rectangle (depth range 0 to 1000). What it changed is put back on
// Restore and at the end, each only when it was read and is in force.
class CClipGuard : orvik::noncopyable {
public:
    explicit CClipGuard(const platform::gpu::rect_t& clip);
    ~CClipGuard();
    // Restores, then clips to the new rectangle.
    void Set(const platform::gpu::rect_t& clip);
    void Restore();

    const platform::gpu::rect_t& clip() const noexcept { return clip_; }
    bool by_scissor() const noexcept { return by_scissor_; }
    bool by_viewport() const noexcept { return by_viewport_; }

private:
    void Apply();

    std::uint32_t saved_enable_ = 0;
    platform::gpu::rect_t saved_scissor_;
    platform::gpu::viewport_t saved_viewport_;
    bool scissor_read_ = false, viewport_read_ = false;
    platform::gpu::rect_t clip_;
    bool by_scissor_ = false, by_viewport_ = false;
};

// How many groups the registry's last draw layered with the stencil buffer;
// 0 when it drew plainly.
std::uint32_t LastStencilLayerCount();

// The whole client area, taken from the shell once, on first use: every
// menu's clip rectangles start as this.
platform::gpu::rect_t DefaultClipRect();

}  // namespace menu2
