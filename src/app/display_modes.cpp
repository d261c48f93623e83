/*
 * Gathers the display modes of each adapter, filters and orders them for the resolution list, and
 * reads and writes the stored pad choice. Mode, count and rectangle queries go through one
 * replaceable source shared by the process, each falling back to the platform when its function is
 * empty. The listing builds on those queries and also reads the shared present parameters, so
 * their back buffer format must be settled before a list is asked for. Listing does not sort; the
 * caller does that with the comparison given here.
 */
#include "app/display_modes.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "app/d3d_application.h"
#include "app/registry_settings.h"
#include "platform/display.h"

namespace shell {
namespace gpu = platform::gpu;
namespace {

display_mode_source_t& source() {
    static display_mode_source_t s;
    return s;
}

// 15- and 16-bit modes are R5G6B5; every other depth (and an unknown one) X8R8G8B8.
std::uint32_t format_of_bits(std::uint32_t bits) {
    return bits == 15 || bits == 16 ? gpu::fmt::r5g6b5 : gpu::fmt::x8r8g8b8;
}

}  // namespace

void SetDisplayModeSource(display_mode_source_t s) { source() = std::move(s); }

std::uint32_t AdapterCount() {
    return source().adapter_count ? source().adapter_count() : platform::display::display_count();
}

std::vector<display_mode_t> AdapterModes(std::uint32_t adapter) {
    if (source().modes) return source().modes(adapter);
    std::vector<display_mode_t> out;
    for (const platform::display::mode_t& m : platform::display::display_modes(adapter))
        out.push_back({m.width, m.height, m.refresh_rate, format_of_bits(m.bits_per_pixel), adapter});
    return out;
}

display_mode_t AdapterDesktopMode(std::uint32_t adapter) {
    if (source().desktop_mode) return source().desktop_mode(adapter);
    const platform::display::mode_t m = platform::display::desktop_mode(adapter);
    return {m.width, m.height, m.refresh_rate, format_of_bits(m.bits_per_pixel), adapter};
}

platform::window::rect_t GetMonitorRect(int display) {
    // A replaced source is asked for every non-negative index; the check against the adapter count
    // guards only the platform's call.
    if (display >= 0 && source().monitor_rect) return source().monitor_rect(std::uint32_t(display));
    if (display >= 0 && std::uint32_t(display) < AdapterCount()) return platform::window::monitor_rect(display);
    return platform::window::primary_screen_rect();
}

void ListMonitorDisplayModes(std::vector<display_mode_t>& out, bool window_mode, std::uint32_t desktop_width,
                             std::uint32_t desktop_height) {
    out.clear();
    // The asked mode stands in the shared parameters while the modes are listed and the former
    // value is put back at the end, so an early return added in between must restore it too.
    gpu::present_parameters_t& params = PresentParameters();
    const bool windowed = params.windowed;
    params.windowed = window_mode;
    const std::uint32_t adapters = window_mode ? std::min<std::uint32_t>(AdapterCount(), 1) : AdapterCount();
    for (std::uint32_t adapter = 0; adapter < adapters; ++adapter) {
        std::uint32_t limit_w = UINT32_MAX, limit_h = UINT32_MAX;
        if (adapter != 0 && !window_mode) {
            const platform::window::rect_t r = GetMonitorRect(int(adapter));
            // A negative extent becomes 0 before the cast; unsigned, it would turn into a huge
            // limit that lets every mode through. With 0 no mode of this adapter fits. Adapter 0
            // keeps the unlimited values.
            limit_w = std::uint32_t(std::max(r.width(), 0));
            limit_h = std::uint32_t(std::max(r.height(), 0));
        }
        const std::vector<display_mode_t> modes = AdapterModes(adapter);
        // Entries must also have the back buffer format, so at most one of the two passes adds
        // modes.
        for (const std::uint32_t format : {gpu::fmt::x8r8g8b8, gpu::fmt::r5g6b5}) {
            for (const display_mode_t& m : modes) {
                if (m.format != format || m.width < 800 || m.height < 600 || m.format != params.back_buffer_format)
                    continue;
                if (window_mode) {
                    // Both sides must be strictly smaller: on a 1920 by 1080 desktop, 1920 by 800
                    // is left out as well as 1920 by 1080.
                    if (m.width >= desktop_width || m.height >= desktop_height) continue;
                    // Modes that differ only in refresh rate collapse into the first one met,
                    // whose rate is kept.
                    const bool seen = std::any_of(out.begin(), out.end(), [&](const display_mode_t& o) {
                        return o.width == m.width && o.height == m.height;
                    });
                    if (seen) continue;
                } else if (m.width > limit_w || m.height > limit_h) {
                    continue;
                }
                out.push_back({m.width, m.height, m.refresh_rate, m.format, adapter});
            }
        }
    }
    params.windowed = windowed;
}

bool CompareDisplayModes(const display_mode_t& a, const display_mode_t& b) {
    auto key = [](const display_mode_t& m) {
        std::uint32_t bits = 0;
        D3DFormatName(m.format, &bits);
        // The scale is compared as a whole number of ten-thousandths, so 1600 by 900 and 1600 by
        // 1200 both give 12500 and the height decides, 900 first.
        const auto s = std::int64_t(std::min(m.width / 1280.0, m.height / 720.0) * 10000.0);
        return std::make_tuple(bits, s, m.width, m.height, m.refresh_rate, m.adapter);
    };
    return key(a) < key(b);
}

pad_settings_t ReadPadSettings() {
    pad_settings_t s;
    std::uint32_t value = 0;
    if (RegReadValue(u"main", u"PadEnable", value)) s.enabled = value != 0;
    value = 0;
    if (RegReadValue(u"main", u"PadState", value) && value != 0) s.mode = 1;
    return s;
}

pad_identity_t ReadPadIdentity(std::int32_t mode) {
    pad_identity_t id;
    if (mode < 1) return id;
    id.kind = 1;
    std::array<std::byte, 16> bytes{};
    std::uint32_t size = 0;
    // The stored size tells the two forms apart: 4 bytes are an index, 16 an identity. A failed
    // read or another size leaves kind at 1.
    if (RegReadValue(u"main", u"PadIdentity", std::span<std::byte>(bytes), 16, &size)) {
        std::memcpy(id.identity.data(), bytes.data(), 16);
        if (size == 4) {
            id.kind = 2;
            std::memcpy(&id.index, bytes.data(), 4);
        } else if (size == 16) {
            id.kind = 3;
        }
    }
    return id;
}

void WritePadState(std::uint32_t value) {
    // Zero is not written where no value exists, as ReadPadSettings takes a missing value and a
    // zero alike.
    if (value == 0 && !RegValueExists(u"main", u"PadState")) return;
    RegWriteDword(u"main", u"PadState", value);
}

}  // namespace shell
