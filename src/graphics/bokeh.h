// The blurred backdrop behind windows: the rectangle of the back buffer
// copied into one shared texture (scaled down when the rectangle is larger)
// and drawn back nine times with small offsets and falling opacity, so a
// window shows a softened, darkened copy of what lies behind it.
//
// The frame appearances of the menu toolkit and the popup menus both draw
// it; it needs only the device and textures. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/gpu.h"

namespace graphics {
class D3DTexture;
}

namespace menu2 {

// The common base of objects a widget keeps for a drawing helper without
// knowing its type; the helper finds its own object again by dynamic cast.
class CVirtual {
public:
    virtual ~CVirtual() = default;
};

class bokeh_t : public CVirtual {
public:
    // One copy texture for every backdrop: it grows with the largest window
    // drawn and never shrinks, is dropped on every device reset and made
    // again by the next draw.
    struct shared_t {
        shared_t();
        virtual ~shared_t();
        shared_t(const shared_t&) = delete;
        shared_t& operator=(const shared_t&) = delete;

        std::shared_ptr<graphics::D3DTexture> texture;
        bool recreate = true;
        std::int32_t needed_width = 0, needed_height = 0;

        // The device owner's reset hook: releases the texture and asks for a
        // new one.
        static void OnDeviceReset(std::int32_t phase, std::int32_t restored, void* data);
    };

    // One offset and vertex colour of the nine draws.
    struct tap_t {
        float x = 0, y = 0;
        std::uint32_t colour = 0;  // ARGB
    };
    static constexpr std::size_t tap_count = 9;
    static constexpr std::size_t vertex_count = tap_count * 6;
    static constexpr std::uint32_t vertex_format = 0x144;  // XYZRHW | DIFFUSE | TEX1

    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(vertex_t) == 28);

    // Takes the living shared object, or makes one.
    bokeh_t();
    ~bokeh_t() override;

    // Draws the backdrop of `rect` (back-buffer pixels) at `opacity` 0 to 1.
    // When `holder` holds no bokeh_t, a new one is made and stored in it.
    // False when nothing was drawn or a step failed; what was changed on the
    // device is back as it was either way.
    static bool Draw(std::shared_ptr<CVirtual>& holder, const platform::gpu::rect_t& rect, float opacity);

    // The taps, made once on first use with the display scale of that
    // moment (later scale changes keep them, as the offsets did first).
    static const std::array<tap_t, tap_count>& Taps();

    const std::shared_ptr<shared_t>& shared() const noexcept { return shared_; }
    // The shared object while any bokeh_t lives, else null.
    static std::shared_ptr<shared_t> CurrentShared();

private:
    bool DrawRect(const platform::gpu::rect_t& rect, float opacity);

    std::shared_ptr<shared_t> shared_;
};

}  // namespace menu2
