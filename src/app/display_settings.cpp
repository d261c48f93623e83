/*
 * Turns the stored display settings into the present parameters, the shell's screen size and the
 * lines of the resolution list. LoadDisplaySettings drives it: it reads the settings, fixes window
 * or fullscreen mode, has FillPresentParameters choose the formats, lists the modes that fit them,
 * settles on a size and builds the lines. Each step relies on the one before, and the results lie
 * in objects shared by the process. A separate chooser picks the default window size for large
 * desktops and feeds both the settings reader and the list. The service at the end offers the
 * chooser and the loader to other modules.
 */
#include "app/display_settings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

#include "app/d3d_application.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/ui_text_tables.h"
#include "platform/format.h"

namespace shell {
namespace gpu = platform::gpu;
namespace {

std::function<std::u16string(std::uint32_t)>& text_source() {
    static std::function<std::u16string(std::uint32_t)> t;
    return t;
}
// Without a source the text is empty, and the line builder then adds no label.
std::u16string display_settings_ui_text(std::uint32_t n) { return text_source() ? text_source()(n) : std::u16string(); }

std::u16string format_line(std::u16string_view pattern, std::initializer_list<platform::fmt_arg_t> args) {
    std::u16string out;
    platform::vformat_append(out, pattern, std::span<const platform::fmt_arg_t>(args.begin(), args.size()));
    return out;
}

// Has to run again whenever the shell's screen size changes; a height of 0 gives 16:9 instead of a
// division by zero.
void recompute_aspect(display_lists_t& d) {
    const shell_state_t& s = Shell();
    d.screen_aspect = s.screen_height == 0 ? 16.0 / 9.0 : double(s.screen_width) / double(s.screen_height);
}

}  // namespace

display_lists_t& DisplayLists() {
    static display_lists_t d;
    return d;
}

void SetDisplayTextSource(std::function<std::u16string(std::uint32_t)> text) { text_source() = std::move(text); }

desktop_candidate_t MakeDesktopCandidate(std::int32_t width, std::int32_t height) {
    desktop_candidate_t c;
    c.width = width;
    c.height = height;
    c.aspect = height ? double(width) / double(height) : 0;
    // The smaller ratio is the largest scale at which 1280 by 720 still fits inside the size.
    c.scale = std::min(width / 1280.0, height / 720.0);
    // The added 0.1 lets a scale just short of a whole number count as it: 2460 by 1384 has scale
    // 1.92 and counts as 2, while 1920 by 1080 with 1.5 stays at 1.
    c.whole_scale = std::int32_t(std::floor(c.scale + 0.1));
    // The area divided by the area the scaled 1280 by 720 picture covers: 1 for 2560 by 1440,
    // about 1.11 for 2560 by 1600. The lower bound on the divisor keeps a zero side from dividing
    // by zero.
    c.waste = double(width) * double(height) / std::max(DBL_EPSILON, (c.scale * 1280) * (c.scale * 720));
    return c;
}

// Moves the candidates whose scale lies within the tolerance of a multiple of one half to the
// front and returns how many there are. A scale of 1.9 is 0.1 away from 2, so it passes at 0.1 or
// more, rounding aside. The order inside the two groups is not kept.
std::size_t PartitionModesByHalfScale(std::vector<desktop_candidate_t>& candidates, double tolerance) {
    const auto end = std::partition(candidates.begin(), candidates.end(), [tolerance](const desktop_candidate_t& c) {
        return std::fabs(std::round(c.scale * 2) * 0.5 - c.scale) <= tolerance;
    });
    return std::size_t(end - candidates.begin());
}

// Picks a size smaller than the desktop whose scale is near a half step, then the highest whole
// scale, then the least waste. For a 3840 by 2160 desktop with modes 1920 by 1080, 2560 by 1440
// and 2560 by 1600, the first falls out with whole scale 1, the others tie at 2, and 2560 by 1440
// wins with waste 1 against 1.11. A desktop narrower than 2560, or one without candidates, gets
// 1280 by 720.
std::pair<std::int32_t, std::int32_t> ChooseDesktopScreenSize(std::int32_t desktop_width, std::int32_t desktop_height,
                                                              const std::vector<display_mode_t>& modes) {
    std::pair<std::int32_t, std::int32_t> result{1280, 720};
    if (desktop_width < 2560) return result;
    // The set merges modes that differ only in refresh rate or format, so each size is weighed
    // once.
    std::set<std::pair<std::int32_t, std::int32_t>> sizes;
    for (const display_mode_t& m : modes) sizes.insert({std::int32_t(m.width), std::int32_t(m.height)});
    std::vector<desktop_candidate_t> candidates;
    for (const auto& [w, h] : sizes) {
        if (w >= desktop_width || h >= desktop_height || w <= 1280) continue;
        const desktop_candidate_t c = MakeDesktopCandidate(w, h);
        if (c.whole_scale > 1) candidates.push_back(c);
    }
    std::size_t count = candidates.size();
    // The tolerance widens by 0.05 until some candidate passes, so the closest fits are preferred.
    // No scale is more than 0.25 from a half step, so a non-empty list passes well before the last
    // round.
    for (int step = 1; step <= 10; ++step) {
        const std::size_t front = PartitionModesByHalfScale(candidates, step * 0.05);
        if (front > 0) {
            count = front;
            break;
        }
    }
    if (count == 0) return result;
    candidates.resize(count);
    std::int32_t best_whole = 0;
    for (const auto& c : candidates) best_whole = std::max(best_whole, c.whole_scale);
    // The maximum was taken from these same candidates, so at least one matches and the pointer is
    // set before it is read. On equal waste the earlier one stays.
    const desktop_candidate_t* best = nullptr;
    for (const auto& c : candidates)
        if (c.whole_scale == best_whole && (!best || c.waste < best->waste)) best = &c;
    return {best->width, best->height};
}

// Keeps its answer until the primary screen's size changes; the impossible size -1 by -1 makes the
// first call compute it. The adapter's modes are queried only from a width of 2560 on, as below
// that the answer does not depend on them.
std::pair<std::int32_t, std::int32_t> GetDesktopModeList() {
    static std::pair<std::int32_t, std::int32_t> desktop{-1, -1}, last{1280, 720};
    const platform::window::rect_t screen = platform::window::primary_screen_rect();
    const std::pair<std::int32_t, std::int32_t> now{screen.width(), screen.height()};
    if (now == desktop) return last;
    last = ChooseDesktopScreenSize(now.first, now.second, now.first >= 2560 ? AdapterModes(0) : std::vector<display_mode_t>{});
    desktop = now;
    return last;
}

// Expects the windowed flag to be set already. The back buffer format is chosen before the depth
// format and the multisample type, because both are checked against it.
void FillPresentParameters() {
    gpu::present_parameters_t& p = PresentParameters();
    const Settings& s = ProcessSettings();
    display_lists_t& d = DisplayLists();
    const D3DApplication* owner = GetD3DApplication();
    d.present_adapter = p.windowed ? 0 : d.fullscreen_adapter;
    // Before a device exists discard is assumed; with one, the copy effect is used when the
    // capability bit is absent.
    const bool discard = !owner || !owner->device ||
                         (owner->caps.caps3 & gpu::caps3::alpha_fullscreen_flip_or_discard) != 0;
    p.swap_effect = discard ? gpu::swap_effect::discard : gpu::swap_effect::copy;
    std::uint32_t fullcolor = s.Fullcolor;
    // A device without support flag 1 gets the 16-bit format whatever the setting says.
    if (owner && owner->device && !(owner->support_flags & 1)) fullcolor = 0;
    p.back_buffer_format = fullcolor ? gpu::fmt::x8r8g8b8 : gpu::fmt::r5g6b5;
    // In a window the desktop's format replaces the choice made from the settings.
    if (p.windowed) p.back_buffer_format = AdapterDesktopMode(0).format;
    if (p.enable_auto_depth_stencil) {
        std::uint32_t depth = s.DepthFormat;
        // A stored depth format survives only if it matches the back buffer; otherwise the two
        // 24-bit formats are tried in order, and D15S1 is taken unchecked when neither matches.
        if (depth != 0 && gpu::failed(gpu::check_depth_stencil_match(p.back_buffer_format, p.back_buffer_format, depth)))
            depth = 0;
        if (depth == 0) {
            depth = gpu::fmt::d15s1;
            for (const std::uint32_t f : {gpu::fmt::d24s8, gpu::fmt::d24x4s4})
                if (!gpu::failed(gpu::check_depth_stencil_match(p.back_buffer_format, p.back_buffer_format, f))) {
                    depth = f;
                    break;
                }
        }
        p.auto_depth_stencil_format = depth;
    }
    p.full_screen_refresh_rate = p.windowed ? 0 : d.fullscreen_refresh;
    p.presentation_interval = s.Vsync ? gpu::present_interval::default_ : gpu::present_interval::immediate;
    // Multisampling in Direct3D 9 needs the discard swap effect, and the colour and the depth
    // buffer must both support the type; if any condition fails it is turned off.
    if (!discard ||
        gpu::failed(gpu::check_multisample_type(p.back_buffer_format, p.windowed, p.multisample_type, nullptr)) ||
        (p.enable_auto_depth_stencil &&
         gpu::failed(gpu::check_multisample_type(p.auto_depth_stencil_format, p.windowed, p.multisample_type, nullptr))))
        p.multisample_type = gpu::multisample::none;
}

void LoadDisplaySettings() {
    Settings& s = ProcessSettings();
    display_lists_t& d = DisplayLists();
    gpu::present_parameters_t& p = PresentParameters();
    shell_state_t& shell = Shell();
    // There is no 9-on-12 device here: the choice is always off.
    s.D3D9On12 = 0;
    if (d.d3d9on12) {
        d.window_sizes.clear();
        d.fullscreen_modes.clear();
        d.d3d9on12 = false;
    }
    const auto desktop_size = GetDesktopModeList();
    ReadDisplaySettings(s, true, p.enable_auto_depth_stencil, std::uint32_t(desktop_size.first),
                        std::uint32_t(desktop_size.second));
    // The shell's parameters (buffer count, lockable back buffer) under
    // what the settings choose.
    p = ShellPresentParameters(s.ScreenWidth, s.ScreenHeight, s.Fullscreen == 0, s.Vsync != 0);
    D3DApplication* owner = GetD3DApplication();
    const bool usable = owner && owner->direct3d && !gpu::failed(owner->CheckAdapter(0, s.DevType));
    // Without support flag 2 the adapter is run in fullscreen, so this must come before the
    // windowed flag is derived from the setting.
    if (usable && !(owner->support_flags & 2)) s.Fullscreen = 1;
    p.windowed = s.Fullscreen == 0;
    // Must precede the listing below, which keeps only modes of the back buffer format chosen
    // here.
    FillPresentParameters();

    const display_mode_t desktop = AdapterDesktopMode(0);
    std::uint32_t adapter = s.DisplayAdapter, refresh = s.RefreshRate;
    // A stored adapter that is no longer there falls back to the first, and its refresh rate is
    // dropped with it, so that the desktop's is used instead.
    if (adapter >= AdapterCount()) {
        adapter = 0;
        refresh = 0;
    }
    if (p.windowed) {
        adapter = 0;
        refresh = desktop.refresh_rate;
    } else if (refresh == 0) {
        refresh = desktop.refresh_rate;
    }
    shell.screen_width = std::int32_t(s.ScreenWidth);
    shell.screen_height = std::int32_t(s.ScreenHeight);
    recompute_aspect(d);

    ListMonitorDisplayModes(d.fullscreen_modes, false, desktop.width, desktop.height);
    std::sort(d.fullscreen_modes.begin(), d.fullscreen_modes.end(), CompareDisplayModes);
    auto has_size = [](const std::vector<display_mode_t>& list, std::int32_t w, std::int32_t h) {
        return std::any_of(list.begin(), list.end(), [&](const display_mode_t& m) {
            return std::int32_t(m.width) == w && std::int32_t(m.height) == h;
        });
    };
    if (p.windowed) {
        ListMonitorDisplayModes(d.window_sizes, true, desktop.width, desktop.height);
        if (usable || !d.window_sizes.empty()) {
            if (!has_size(d.window_sizes, 1280, 720)) {
                if (desktop.width >= 1280 && desktop.height >= 720) {
                    d.window_sizes.push_back({1280, 720, desktop.refresh_rate, p.back_buffer_format, 0});
                } else {
                    d.window_sizes.push_back({800, 600, desktop.refresh_rate, p.back_buffer_format, 0});
                    // On a desktop too small for 1280 by 720, a stored size that reaches either of
                    // these limits becomes 800 by 600, which has an entry in the list and can be
                    // selected.
                    if (shell.screen_width >= 1280 || shell.screen_height >= 720) {
                        shell.screen_width = 800;
                        shell.screen_height = 600;
                        d.screen_aspect = 4.0 / 3.0;
                    }
                }
            }
            if (!has_size(d.window_sizes, desktop_size.first, desktop_size.second))
                d.window_sizes.push_back({std::uint32_t(desktop_size.first), std::uint32_t(desktop_size.second),
                                          desktop.refresh_rate, p.back_buffer_format, 0});
            std::sort(d.window_sizes.begin(), d.window_sizes.end(), CompareDisplayModes);
        }
    } else {
        d.window_sizes = d.fullscreen_modes;
        const bool stored = std::any_of(d.window_sizes.begin(), d.window_sizes.end(), [&](const display_mode_t& m) {
            return std::int32_t(m.width) == shell.screen_width && std::int32_t(m.height) == shell.screen_height &&
                   m.refresh_rate == refresh && m.adapter == adapter;
        });
        // The stored mode is not offered, so the ordered list is walked upwards until both sides
        // reach the wanted size. With 1920 by 1080 stored at 144 Hz and offered only at 60 Hz, the
        // walk climbs through the smaller sizes, stops changing at 1920 by 1080 and takes over its
        // 60 Hz.
        if (!stored) {
            const std::uint32_t want_w = std::uint32_t(shell.screen_width), want_h = std::uint32_t(shell.screen_height);
            display_mode_t best{};
            for (const display_mode_t& m : d.window_sizes) {
                if (best.width < want_w && (m.width > best.width || m.width >= want_w)) best = m;
                else if (best.height < want_h && (m.height > best.height || m.height >= want_h)) best = m;
            }
            // The width is still 0 only when no mode was listed; the desktop's own mode then
            // stands in.
            if (best.width == 0) best = {desktop.width, desktop.height, desktop.refresh_rate, desktop.format, 0};
            shell.screen_width = std::int32_t(best.width);
            shell.screen_height = std::int32_t(best.height);
            refresh = best.refresh_rate;
            adapter = best.adapter;
            recompute_aspect(d);
        }
    }

    d.lines.clear();
    d.selected = -1;
    // On an empty list the test is never called, so front() is not touched, and the result is
    // true.
    const bool one_adapter = std::all_of(d.fullscreen_modes.begin(), d.fullscreen_modes.end(),
                                         [&](const display_mode_t& m) { return m.adapter == d.fullscreen_modes.front().adapter; });
    for (const display_mode_t& m : d.window_sizes) {
        resolution_line_t line;
        line.mode = m;
        if (p.windowed) {
            line.text = format_line(u"%4d x %4d", {int(m.width), int(m.height)});
            // A window size is marked when the first adapter has no fullscreen mode of the same
            // width and height, whatever the refresh rate.
            line.marked = !std::any_of(d.fullscreen_modes.begin(), d.fullscreen_modes.end(), [&](const display_mode_t& f) {
                return f.adapter == 0 && f.width == m.width && f.height == m.height;
            });
        } else if (one_adapter) {
            line.text = format_line(u"%4d x %4d %dHz", {int(m.width), int(m.height), int(m.refresh_rate)});
        } else {
            line.text = format_line(u"#%d  %4d x %4d %dHz", {int(m.adapter + 1), int(m.width), int(m.height), int(m.refresh_rate)});
        }
        const float aspect = float(m.width) / float(m.height);
        auto label = [&](std::uint32_t n) {
            const std::u16string t = display_settings_ui_text(n);
            if (!t.empty()) line.text += format_line(u" (%s)", {t});
        };
        // The margin of 0.01 absorbs near misses: 1366 by 768 is about 1.779 and gets no label,
        // 2560 by 1080 (2.37) gets text 78 and 1920 by 1200 (1.6) text 79.
        if (aspect > 16.0f / 9.0f + 0.01f) label(78);
        else if (aspect < 16.0f / 9.0f - 0.01f) label(79);
        if (line.marked) label(93);
        const bool in_use = std::int32_t(m.width) == shell.screen_width && std::int32_t(m.height) == shell.screen_height &&
                            m.format == p.back_buffer_format &&
                            (p.windowed || (m.refresh_rate == refresh && m.adapter == adapter));
        // Only the first match is selected, and its index is taken before the line is appended, so
        // it equals the line's position. The mode is also stored as the fullscreen adapter and
        // refresh that FillPresentParameters reads on its next call. Without a match the selection
        // stays -1.
        if (in_use && d.selected < 0) {
            d.selected = int(d.lines.size());
            p.back_buffer_width = std::uint32_t(shell.screen_width);
            p.back_buffer_height = std::uint32_t(shell.screen_height);
            p.full_screen_refresh_rate = p.windowed ? 0 : m.refresh_rate;
            d.present_adapter = p.windowed ? 0 : m.adapter;
            d.fullscreen_refresh = m.refresh_rate;
            d.fullscreen_adapter = m.adapter;
        }
        d.lines.push_back(std::move(line));
    }
}

namespace {

class display_settings_service_t final : public display_service_t {
public:
    void choose_screen_size(std::int32_t& width, std::int32_t& height) override {
        std::tie(width, height) = GetDesktopModeList();
    }
    bool load_display_settings() override {
        LoadDisplaySettings();
        return true;
    }
};

}  // namespace

void InstallDisplayServices() {
    DisplayService.install(std::make_shared<display_settings_service_t>());
    // The resolution lines' labels in the current language.
    SetDisplayTextSource([](std::uint32_t number) {
        // The text is looked up each time the lines are built, so lines already built keep their
        // wording until the next load. A null text becomes an empty one, which adds no label.
        const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
        return text ? std::u16string(text) : std::u16string();
    });
}

}  // namespace shell
